/*
 * Builds KLV packets (a 16-byte key, a BER length and the data) for picture elements, DV data
 * items and fill items, and passes header and footer requests to the maker set for them. For
 * elements, headers and footers the wrapper classes forward to an implementation object, which
 * picks the key from the codec type of the attached master metadata. The metadata therefore has to
 * be attached before an element is written, and the makers set before a header or footer is asked
 * for. A separate function strips a DV frame to its video and auxiliary payloads.
 */
#include "writer/recording/rec_klv_wrap.h"

#include <cstring>
#include "writer/base/NorlLogger.h"
#include "writer/base/annulus_buffers.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

namespace {

constexpr std::uint32_t kBadLength = 0x85000012;
// The first length that no longer fits three length bytes, so the checks refuse it with >=;
// 0xFFFFFF is the largest that passes.
constexpr std::uint64_t kBer3Limit = 1ull << 24;

// A macro rather than a function, so that __LINE__ gives the line of the failing check.
#define WRAP_LOG(function, ...) \
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"MXFWrapper.cpp", function, __LINE__, __VA_ARGS__)

const std::uint8_t kDvPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0E, 0x06, 0x03, 0x01, 0x15, 0x01, 0x40, 0x00};
const std::uint8_t kD10PictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
// The HD MPEG-2 and TESK kinds share one picture key.
const std::uint8_t kHdPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};

// Shared by picture elements and data items. The checks come before the first write, so a refused
// call leaves out untouched; otherwise out needs room for 20 bytes plus *length. A zero length is
// allowed even with null data and gives a bare head.
std::uint32_t writeElement(const std::uint8_t* key, const std::uint8_t* data, const std::uint32_t* length,
                           std::uint8_t* out) {
    if (!length || !out || (*length != 0 && !data)) return kBadLength;
    if (*length >= kBer3Limit) return kBadLength;
    std::memcpy(out, key, kKlvKeySize);
    MXFWrapper::writeBerLength(out + kKlvKeySize, *length);
    if (*length != 0) AnnulusFileIO::copyIntoPages(out + kKlvHeadSize, data, *length);
    return kWrapOk;
}

// Without a record the type is 0, which has no picture key and is no data item type, so both
// callers refuse instead of dereferencing null.
std::int32_t codecTypeOf(const MasterMetadata::TRUVKOBMasterMetadataEx* meta) {
    return meta ? static_cast<std::int32_t>(meta->getType()) : 0;
}

}  // namespace

const std::uint8_t kFillItemKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                       0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
const std::uint8_t kDvDataItemKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0E, 0x06, 0x03, 0x01, 0x17, 0x01, 0x40, 0x00};

// Types are first grouped by stream kind, so several share a key: types 1 and 2 take the DV key, 3
// and 5 the D10 key. The result points to static storage and must not be freed.
const std::uint8_t* getVideoElementKey(std::int32_t codecType) {
    switch (MasterMetadata::getVideoStreamKind(codecType)) {
    case 0: return kDvPictureKey;
    case 1: return kD10PictureKey;
    case 2:
    case 3: return kHdPictureKey;
    default: return nullptr;
    }
}

// Takes ownership and destroys the makers set before. Either may be null; its header and footer
// slots then answer kWrapNoMaker.
void MXFWrapperImpl::setMakers(std::unique_ptr<HeaderFooterMaker> clip, std::unique_ptr<HeaderFooterMaker> component) {
    m_clipMaker = std::move(clip);
    m_componentMaker = std::move(component);
}

// Without a maker, size stays as it was, so callers must check the code before using it. The same
// holds for the three slots below.
std::uint32_t MXFWrapperImpl::clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                         std::uint64_t& size) {
    return m_clipMaker ? m_clipMaker->header(kind, channel, buffer, size) : kWrapNoMaker;
}
std::uint32_t MXFWrapperImpl::componentHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                              std::uint64_t& size) {
    return m_componentMaker ? m_componentMaker->header(kind, channel, buffer, size) : kWrapNoMaker;
}
std::uint32_t MXFWrapperImpl::clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                         std::uint64_t& size) {
    return m_clipMaker ? m_clipMaker->footer(kind, channel, buffer, size) : kWrapNoMaker;
}
std::uint32_t MXFWrapperImpl::componentFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                              std::uint64_t& size) {
    return m_componentMaker ? m_componentMaker->footer(kind, channel, buffer, size) : kWrapNoMaker;
}

// The key is looked up before the length and buffers are checked, so a codec type without a key
// gives kWrapNoKey even when the length is bad too.
std::uint32_t MXFWrapperImpl::pictureElement(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out) {
    const std::uint8_t* key = getVideoElementKey(codecTypeOf(m_meta));
    if (!key) {
        WRAP_LOG(L"NorlWriter::VideoMXFWrapperImpl::pictureElement", L"key_ptr:%d\n", 0);
        return kWrapNoKey;
    }
    return writeElement(key, data, length, out);
}

std::uint32_t MXFWrapperImpl::dataItem(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out) {
    const std::int32_t type = codecTypeOf(m_meta);
    if (type != 1 && type != 2) {
        WRAP_LOG(L"NorlWriter::VideoMXFWrapperImpl::dataItem", L"m_ptMasterMetadataEx->masterMeta.getType():%d\n",
                 type);
        return kWrapNoKey;
    }
    return writeElement(kDvDataItemKey, data, length, out);
}

MXFWrapper::MXFWrapper() : m_impl(std::make_unique<MXFWrapperImpl>()) {}
MXFWrapper::~MXFWrapper() = default;

// The base class runs its slots on m_impl. A subclass with a second implementation has to override
// each slot that should run on that one instead.
void MXFWrapper::attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) { m_impl->attachMasterMetadata(meta); }
void MXFWrapper::attachComponentInfo(const void* info) { m_impl->attachComponentInfo(info); }
std::uint32_t MXFWrapper::clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) {
    return m_impl->clipHeader(kind, channel, buffer, size);
}
std::uint32_t MXFWrapper::componentHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size) {
    return m_impl->componentHeader(kind, channel, buffer, size);
}
std::uint32_t MXFWrapper::clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) {
    return m_impl->clipFooter(kind, channel, buffer, size);
}
std::uint32_t MXFWrapper::componentFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size) {
    return m_impl->componentFooter(kind, channel, buffer, size);
}

// A gap under 20 bytes cannot hold a key and length, so a whole further alignment is added. For
// count 2030 and alignment 2048 the gap is 18 and the result 2066, ending at 4096; for count 2028
// the gap of 20 is used as it is.
std::uint64_t MXFWrapper::calcFillerSize(std::uint64_t count, std::uint64_t alignment) {
    if (alignment == 0) return 0;
    const std::uint64_t rest = count % alignment;
    if (rest == 0) return 0;
    const std::uint64_t gap = alignment - rest;
    return gap >= kFillItemMinimum ? gap : gap + alignment;
}

// Big-endian, with the number of length bytes in the low bits of the first byte. A lengthBytes
// other than 8 gives the 3-byte form. Higher bytes that do not fit are dropped, so callers check
// the range first.
std::uint32_t MXFWrapper::writeBerLength(std::uint8_t* out, std::uint64_t length, std::uint32_t lengthBytes) {
    const std::uint32_t n = lengthBytes == 8 ? 7 : 3;
    out[0] = static_cast<std::uint8_t>(0x80 | n);
    for (std::uint32_t i = 0; i < n; ++i) out[1 + i] = static_cast<std::uint8_t>(length >> (8 * (n - 1 - i)));
    return n + 1;
}

// The guard covers a fill item of exactly 20 bytes, whose value is empty.
void MXFWrapper::zeroFill(std::uint8_t* out, std::uint64_t n) {
    if (n != 0) std::memset(out, 0, static_cast<std::size_t>(n));
}

// size counts the whole item, head included, so the length field holds size - 20: a size of 150
// gives 130, followed by 130 zero bytes.
std::uint32_t MXFWrapper::setFiller(std::uint64_t size, std::uint8_t* buffer) {
    if (size == 0) return kWrapOk;
    // Has to precede the subtractions below, which would wrap around for a size under 20.
    if (size < kFillItemMinimum) {
        NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"MXFWrapper.cpp", L"NorlWriter::MXFWrapper::setFiller",
                             __LINE__, L"unFillerSize:%d\n", static_cast<int>(size));
        return kWrapBadFiller;
    }
    // Fillers stay inside one annulus, far below the 3-byte length limit.
    if (size - kKlvHeadSize >= kBer3Limit) return kWrapBadFiller;
    std::memcpy(buffer, kFillItemKey, kKlvKeySize);
    writeBerLength(buffer + kKlvKeySize, size - kKlvHeadSize);
    zeroFill(buffer + kKlvHeadSize, size - kKlvHeadSize);
    return kWrapOk;
}

AudioMXFWrapper::AudioMXFWrapper() : m_own(std::make_unique<MXFWrapperImpl>()) {}
AudioMXFWrapper::~AudioMXFWrapper() = default;
// The header and footer slots run on the base implementation, so it sees the record too.
void AudioMXFWrapper::attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) {
    m_own->attachMasterMetadata(meta);
    m_impl->attachMasterMetadata(meta);
}

VideoMXFWrapper::VideoMXFWrapper() : m_own(std::make_unique<MXFWrapperImpl>()) {}
VideoMXFWrapper::~VideoMXFWrapper() = default;
// The clip slots and both element writers run on m_own, so the record goes there. The component
// slots are still inherited and run on m_impl, so a component maker belongs in impl() and a clip
// maker in ownImpl().
void VideoMXFWrapper::attachMasterMetadata(MasterMetadata::TRUVKOBMasterMetadataEx* meta) {
    m_own->attachMasterMetadata(meta);
}
std::uint32_t VideoMXFWrapper::clipHeader(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size) {
    return m_own->clipHeader(kind, channel, buffer, size);
}
std::uint32_t VideoMXFWrapper::clipFooter(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                          std::uint64_t& size) {
    return m_own->clipFooter(kind, channel, buffer, size);
}
std::uint32_t VideoMXFWrapper::pictureElement(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out) {
    return m_own->pictureElement(data, length, out);
}
std::uint32_t VideoMXFWrapper::dataItem(const std::uint8_t* data, const std::uint32_t* length, std::uint8_t* out) {
    return m_own->dataItem(data, length, out);
}

// No slot is overridden, so requests run on the base implementation and m_own is reached through
// ownImpl() alone.
ComponentMXFWrapper::ComponentMXFWrapper() : m_own(std::make_unique<MXFWrapperImpl>()) {}
ComponentMXFWrapper::~ComponentMXFWrapper() = default;

std::uint32_t extractDvVideo(const std::uint8_t* frame, std::uint64_t length, std::int32_t fpsType,
                             std::uint8_t video[kDvVideoBufferSize], std::uint32_t& videoLength,
                             std::uint8_t aux[kDvAuxBufferSize], std::uint32_t& auxLength) {
    // A sequence is 150 blocks of 80 bytes, each a 3-byte ID and 77 payload bytes; the largest
    // frame holds 12 sequences.
    constexpr std::uint64_t kMaxFrame = 144000, kSequenceBytes = 12000, kBlock = 80, kPayload = 77;
    // Cleared first, so a refused frame reports zero lengths.
    videoLength = auxLength = 0;
    if (!frame || length == 0 || length > kMaxFrame) {
        WRAP_LOG(L"NorlWriter::DVVideoAnnulusStreamWriterImpl::extractVideo", L"len:%d\n", static_cast<int>(length));
        return kWrapBadDvFrame;
    }
    // With both length checks passed, n cannot exceed 12, which is what the output buffers are
    // sized for: 12 x 135 x 77 = 124740 and 12 x 3 x 77 = 2772 bytes.
    const std::int32_t n = MasterMetadata::getDvDifSequenceCount(fpsType);
    if (n <= 0) {
        WRAP_LOG(L"NorlWriter::DVVideoAnnulusStreamWriterImpl::extractVideo", L"N:%d\n", n);
        return kWrapBadDvFrame;
    }
    // Every sequence is read whole: a shorter frame would be read past its end.
    if (length < kSequenceBytes * static_cast<std::uint64_t>(n)) {
        WRAP_LOG(L"NorlWriter::DVVideoAnnulusStreamWriterImpl::extractVideo", L"len:%d\n", static_cast<int>(length));
        return kWrapBadDvFrame;
    }
    std::uint8_t* v = video;
    std::uint8_t* a = aux;
    for (std::int32_t s = 0; s < n; ++s) {
        // After these three blocks come 3 auxiliary blocks and 9 groups of one audio and 15 video
        // blocks: 3 + 3 + 9 x 16 = 150.
        const std::uint8_t* block = frame + kSequenceBytes * s + 3 * kBlock;  // past header and subcode
        for (int k = 0; k < 3; ++k, block += kBlock, a += kPayload) std::memcpy(a, block + 3, kPayload);
        for (int group = 0; group < 9; ++group) {
            block += kBlock;  // the audio block
            for (int k = 0; k < 15; ++k, block += kBlock, v += kPayload) std::memcpy(v, block + 3, kPayload);
        }
    }
    // The pointers moved 77 bytes per block copied, so 10 sequences give 103950 video and 2310
    // auxiliary bytes.
    videoLength = static_cast<std::uint32_t>(v - video);
    auxLength = static_cast<std::uint32_t>(a - aux);
    return kWrapOk;
}

}  // namespace NorlWriter
