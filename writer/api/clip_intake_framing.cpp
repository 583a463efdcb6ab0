// The clip writer's intake on the caller's thread: the optional wrapped layer, the header capture and
// the framing walk whose refusals the caller sees before the worker reads the bytes.
#include "writer/api/clip_writer_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include "writer/api/clip_writer_log.h"
#include "writer/base/error_points.h"
#include "writer/base/klv_keys.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/recording/rec_splitter.h"

namespace NorlWriter {

namespace {

// Takes a clip's bytes in chunks of any size and checks their framing before they go into the
// ring. WriteImpl passes a chunk to wrappedLayer, which takes off an outer key-length-value layer
// if the stream begins with one and sends the payload to WriteImplInner. There the first 512 bytes
// are captured and parsed, the walk steps from key to key, the splitter is given header and footer
// bytes, and the chunk is written to the buffer. Progress lives in members, so chunks must come in
// stream order.
const std::uint8_t kWrapKeyHead[8] = {0x06, 0x0E, 0x2B, 0x3E, 0x01, 0x01, 0x01, 0x1F};

// Byte 8 of a key of the wrapped layer, or 0 when the key is not one of them.
std::uint8_t wrapKeyKind(const std::uint8_t* k) {
    if (std::memcmp(k, kWrapKeyHead, 8) != 0) return 0;
    // Byte 8 is left out of the test because it is the answer: 0x10 opens the layer, 0x11 marks
    // side data and 0x12 the payload.
    if (k[9] != 1 || k[10] != 1 || k[11] != 1 || k[12] != 1 || k[13] || k[14] || k[15]) return 0;
    return k[8];
}

std::uint32_t be32(const std::uint8_t* v) {
    return (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) | v[3];
}

// 0 has its own test because 0 % 512 is 0 as well; 512 and 1024 pass, 513 does not.
bool kagOk(std::uint32_t kag) { return kag != 0 && kag % 512 == 0; }

// The header partition pack's area: the pack, its fill, and nothing else.
constexpr std::uint32_t kPackArea = 512;

// The walk reads the footer partition by its first 512 bytes, counted from its key.
constexpr std::uint32_t kFooterArea = 512;

// The KLV that begins inside the header's first 512 bytes after the partition pack and its fill,
// which the analysis reads as the pack's area; `available` bytes from the stream's start are at hand.
RefusalDetail packAreaDetail(const std::uint8_t* area, std::size_t available) {
    // Handed back unchanged when a length cannot be read or the pack and fill reach byte 512, so
    // there is no KLV to report.
    RefusalDetail d;
    std::size_t at = 0;
    for (int klv = 0; klv < 2; ++klv) {  // the pack, then a fill after it
        std::uint32_t ber = 0;
        std::uint64_t len = 0;
        if (at + 17 > available || mxfBerDecode(area + at + 16, available - at - 16, &ber, &len) != 0) return d;
        // Key, length field and value together. A pack with a 4-byte length field and 120 value
        // bytes ends at 140; a fill there with 332 value bytes ends at 140 + 16 + 4 + 332 = 492,
        // and the KLV at 492 is reported. With 352 value bytes the fill would end at 512 and
        // nothing is reported.
        const std::uint64_t next = at + 16 + ber + len;
        if (next >= kPackArea) return d;
        at = static_cast<std::size_t>(next);
        const MxfSetKeyEntry* e = at + 16 <= available ? mxfFindSetKey(area + at) : nullptr;
        if (!e || e->kind != MXF_KIND_FILL) break;
    }
    d.kind = RefusalDetail::Kind::PackArea;
    d.offset = at;
    std::copy(area + at, area + std::min(at + 16, available), d.key.begin());
    return d;
}

}  // namespace

// A plain stream passes each chunk whole into the ring: it can wait there, unseen by the reader.
std::uint8_t* ClipWriterImpl::holdingArea(std::uint32_t length) {
    return m_mode == 1 && m_buffer ? m_buffer->stage(length) : nullptr;
}

void ClipWriterImpl::WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool raise) {
    // Set before the work, so written holds the full length even when a refusal is thrown below.
    if (written) *written = length;
    wrappedLayer(data, length);
    if (raise && m_waitClose.lock(0)) raiseRecorded(L"ClipWriterImpl::WriteImpl");
}

// m_mode 0 decides whether the stream is wrapped, 1 passes a plain stream on; for a wrapped one 2
// collects a key, 3 the first length byte, 4 the further length bytes, and 5 hands on the value.
// An element may be split over several calls: m_collected keeps what has come until it holds
// m_wrapNeed bytes.
void ClipWriterImpl::wrappedLayer(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t p = 0;
    if (m_mode == 0) {
        const std::uint32_t n = std::min(m_wrapNeed - static_cast<std::uint32_t>(m_collected.size()), length);
        m_collected.insert(m_collected.end(), data, data + n);
        p = n;
        if (m_collected.size() < m_wrapNeed) return;
        // Needs the opening key followed by a zero length byte. Index 16 is read, so m_wrapNeed
        // must start at 17 or more.
        const bool wrapped = wrapKeyKind(m_collected.data()) == 0x10 && m_collected[16] == 0x00;
        if (m_splitter) m_splitter->setWrapped(wrapped);
        if (wrapped) {
            m_mode = 2;
            m_wrapNeed = 16;
            m_collected.clear();
        } else {
            m_mode = 1;
            const std::vector<std::uint8_t> first = std::move(m_collected);
            m_collected.clear();
            // The bytes held back for the decision go first, so the inner layer sees the stream
            // from its first byte; the rest of this chunk follows below.
            WriteImplInner(first.data(), static_cast<std::uint32_t>(first.size()));
        }
    }
    if (m_mode == 1) {
        if (p < length) WriteImplInner(data + p, length - p);
        return;
    }
    while (p < length) {
        if (m_mode == 5) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_valueLeft, length - p));
            if (m_kind == 1) WriteImplInner(data + p, n);
            else if (m_splitter) m_splitter->appendSideData(data + p, n);
            p += n;
            m_valueLeft -= n;
            if (m_valueLeft == 0) {
                m_mode = 2;
                m_wrapNeed = 16;
            }
            continue;
        }
        const std::uint32_t n = std::min(m_wrapNeed - static_cast<std::uint32_t>(m_collected.size()), length - p);
        m_collected.insert(m_collected.end(), data + p, data + p + n);
        p += n;
        if (m_collected.size() < m_wrapNeed) return;
        std::uint64_t valueLength = 0;
        bool valueStarts = false;
        if (m_mode == 2) {
            const std::uint8_t kind = wrapKeyKind(m_collected.data());
            if (kind != 0x11 && kind != 0x12) {
                const std::uint8_t* k = m_collected.data();
                CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImpl",
                       L"Key=%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", k[0],
                       k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], k[14], k[15]);
                throw NorlWriterException("Unknown Key for PHI", kUnknownWrappedKey, kFile, L"ClipWriterImpl::WriteImpl",
                                          __LINE__);
            }
            m_kind = kind == 0x11 ? 0 : 1;
            m_mode = 3;
            m_wrapNeed = 1;
        } else if (m_mode == 3) {
            const std::uint8_t b = m_collected[0];
            // With the top bit set, the low seven bits count the length bytes to come: 0x83 asks
            // for three. 0x80 asks for none and is taken as an empty value. Otherwise the byte is
            // the length itself, 0x05 meaning 5.
            if (b & 0x80) {
                m_mode = 4;
                m_wrapNeed = b & 0x7F;
                if (m_wrapNeed == 0) valueStarts = true;
            } else {
                valueLength = b;
                valueStarts = true;
            }
        } else if (m_mode == 4) {
            const std::size_t count = m_collected.size();
            for (std::size_t i = 0; i < count; ++i) {
                // Bytes ahead of the last four must be zero, so the length fits 32 bits: eight
                // bytes 00 00 00 00 00 01 00 00 give 65536, while a 01 in front is refused.
                if (count > 4 && i < count - 4 && m_collected[i] != 0)
                    throw NorlWriterException("BER's Length larger than uint32.", kBadLengthForm, kFile,
                                              L"ClipWriterImpl::WriteImpl", __LINE__);
                valueLength = (valueLength << 8) | m_collected[i];
            }
            valueStarts = true;
        }
        m_collected.clear();
        if (!valueStarts) continue;
        if (valueLength == 0) {
            m_mode = 2;
            m_wrapNeed = 16;
            continue;
        }
        if (m_kind == 0) {
            // Side data is held whole; a length beyond any partition copy is refused, not allocated.
            if (valueLength > kMaxPartitionCopy)
                throw NorlWriterException("BER's Length larger than uint32.", kBadLengthForm, kFile,
                                          L"ClipWriterImpl::WriteImpl", __LINE__);
            if (m_splitter) m_splitter->newSideBuffer(static_cast<std::uint32_t>(valueLength));
        }
        m_valueLeft = valueLength;
        m_mode = 5;
    }
}

void ClipWriterImpl::captureHeader(const std::uint8_t* data, std::uint32_t length) {
    if (m_captureState == 0) {
        // Bytes staged by earlier calls. With chunks of 300 and 400 bytes, before is 300 and n is
        // 212 in the second call; setHeaderSize is given the staging area with the count 300, and
        // WriteImplInner then appends the whole 400-byte chunk.
        const std::uint32_t before = m_stagingFill;
        const std::uint32_t n = std::min(512 - m_stagingFill, length);
        std::memcpy(m_staging + m_stagingFill, data, n);
        m_stagingFill += n;
        if (m_stagingFill < 512) return;
        const HeaderPackFacts f = parseHeaderPack(m_analysisKind, m_staging, m_splitter ? m_splitter->work() : nullptr);
        if (mehfIsError(f.status) || f.videoCodec == 0 || f.videoCodec == 1) {
            CW_LOG(NorlLogger::LOG_ERROR, L"ClipWriterImpl::WriteImplInner", L"mehfAsImportParseHpp error:%d",
                   f.status);
            // The key that straddles byte 512 is read on in the chunk that completed the area.
            std::uint8_t area[kPackArea + 16] = {};
            std::memcpy(area, m_staging, kPackArea);
            const std::uint32_t more = std::min<std::uint32_t>(16, length - n);
            std::memcpy(area + kPackArea, data + n, more);
            recordErrorPoint(errorpoint::headerAnalysis, packAreaDetail(area, kPackArea + more));
            throw NorlWriterException("mxfImpAnaHdrHpp error", kHeaderPackFailed, kFile,
                                      L"ClipWriterImpl::WriteImplInner", __LINE__);
        }
        // The cast looks at the low 32 bits, so the second test catches larger values: 0x100000200
        // has 512 in its low half but is refused.
        if (!kagOk(static_cast<std::uint32_t>(f.kag)) || f.kag > 0xFFFFFFFFu) {
            CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Header KAG_SIZE=%u",
                   static_cast<std::uint32_t>(f.kag));
            recordErrorPoint(errorpoint::headerKagSize);
            throw NorlWriterException("Header KAG_SIZE error.", kBadKagSize, kFile, L"ClipWriterImpl::WriteImplInner",
                                      __LINE__);
        }
        if (!m_splitter || !m_splitter->setHeaderSize(f.headerByteCount + f.indexByteCount + 512, m_staging, before)) {
            recordErrorPoint(errorpoint::headerAnalysis);
            throw NorlWriterException("mxfImpAnaHdrHpp error", kHeaderPackFailed, kFile,
                                      L"ClipWriterImpl::WriteImplInner", __LINE__);
        }
        m_captureState = 1;
    }
}

// m_walkState 0 collects a key, 1 the length form, 2 the three length bytes, 3 the start of a body
// partition's value, 4 the footer's first 512 bytes; 5 passes on the rest of the footer and 6 is
// the end. m_need and m_held say how much of an element is wanted and present, and m_skip how much
// of a value is still to be passed over.
void ClipWriterImpl::framingWalk(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t p = 0;
    auto fail = [](const util::uuid& point, const RefusalDetail& detail, const char* text, std::uint32_t code) {
        recordErrorPoint(point, detail);
        throw NorlWriterException(text, code, kFile, L"ClipWriterImpl::WriteImplInner", __LINE__);
    };
    auto at = [this](RefusalDetail::Kind kind) {
        RefusalDetail d;
        d.kind = kind;
        d.offset = m_keyAt;
        std::copy(m_key, m_key + 16, d.key.begin());
        return d;
    };
    // Past the walk's end the position no longer counts.
    const std::uint64_t chunkAt = m_walkPosition;
    m_walkPosition += length;
    while (p < length && m_walkState != 6) {
        if (m_skip > 0) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_skip, length - p));
            p += n;
            m_skip -= n;
            if (m_skip == 0) m_walkState = 0, m_need = 16, m_held = 0;
            continue;
        }
        if (m_walkState == 5) {
            const std::uint32_t n = length - p;
            if (m_splitter->appendFooter(data + p, n)) m_walkState = 6;
            p = length;
            continue;
        }
        // Collect the element; it is read from the area whether it spanned chunks or not.
        const std::uint32_t n = std::min(m_need - m_held, length - p);
        std::memcpy(m_walkArea + m_held, data + p, n);
        m_held += n;
        p += n;
        if (m_held < m_need) return;
        const std::uint8_t* a = m_walkArea;
        switch (m_walkState) {
        case 0:
            // p is just past the key, so this also holds for a key begun in an earlier chunk: with
            // chunkAt 1000 and p 6 it started at 990.
            m_keyAt = chunkAt + p - 16;
            // Copied because the next element overwrites the walk area and a later refusal still
            // has to name this key.
            std::memcpy(m_key, a, 16);
            m_inBodyPack = isBodyPartitionKey(a);
            if (isFooterPartitionKey(a)) {
                m_walkState = 4;
                m_need = kFooterArea;  // counted from the key's first byte, which is already held
                // Leaves out the reset of m_held, so 16 bytes stay counted and 496 more complete
                // the area.
                continue;
            }
            m_walkState = 1;
            m_need = 1;
            break;
        case 1:
            if (a[0] != kBerLongForm3) {
                RefusalDetail d = at(RefusalDetail::Kind::LengthForm);
                d.form = a[0];
                fail(errorpoint::klvLengthForm, d, "Body Length not 4-byte BER long-form.", kBadLengthForm);
            }
            m_walkState = 2;
            m_need = 3;
            break;
        case 2:
            valueLength((std::uint32_t{a[0]} << 16) | (std::uint32_t{a[1]} << 8) | a[2]);
            if (m_skip > 0) continue;
            break;
        case 3: {
            // The KAG size is bytes 4 to 7 of the value. A value shorter than 8 bytes counts as 0
            // and is refused.
            const std::uint32_t kag = m_need >= 8 ? be32(a + 4) : 0;
            if (!kagOk(kag)) {
                CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Body KAG_SIZE=%u", kag);
                RefusalDetail d = at(RefusalDetail::Kind::BodyKag);
                d.value = kag;
                fail(errorpoint::bodyKagSize, d, "Body KAG_SIZE error.", kBadKagSize);
            }
            m_inBodyPack = false;
            // Eight bytes are read by now, so a 120-byte value leaves 112 to skip. One of exactly
            // 8 leaves 0, and the next key follows at once.
            m_skip = m_bodyValueLength - m_need;
            m_walkState = 0;
            m_need = 16;
            break;
        }
        case 4:
            footerArea(a);
            break;
        default: break;
        }
        m_held = 0;
    }
}

void ClipWriterImpl::valueLength(std::uint64_t len) {
    if (len == 0) {
        m_walkState = 0;
        m_need = 16;
    } else if (m_inBodyPack) {
        m_bodyValueLength = len;
        m_walkState = 3;
        m_need = static_cast<std::uint32_t>(std::min<std::uint64_t>(8, len));
    } else {
        m_walkState = 3;
        // State 3 does not lead to the KAG check here: framingWalk serves m_skip first and then
        // sets the state to 0.
        m_skip = len;
        m_held = 0;
    }
}

void ClipWriterImpl::footerArea(const std::uint8_t* a) {
    auto fail = [this](const util::uuid& point, RefusalDetail::Kind kind, std::int64_t value, std::uint8_t form,
                       const char* text, std::uint32_t code) {
        RefusalDetail d;
        d.kind = kind;
        d.offset = m_keyAt;
        std::copy(m_key, m_key + 16, d.key.begin());
        d.value = value;
        d.form = form;
        recordErrorPoint(point, d);
        throw NorlWriterException(text, code, kFile, L"ClipWriterImpl::WriteImplInner", __LINE__);
    };
    if (a[16] != kBerLongForm3)
        fail(errorpoint::footerLengthForm, RefusalDetail::Kind::FooterLength, 0, a[16],
             "Footer Length not 4-byte BER long-form.", kBadLengthForm);
    // Offsets count from the key: 16 key bytes and 4 of length put the value at 20, so 24 is the
    // same field as in a body partition.
    const std::uint32_t kag = be32(a + 24);
    if (!kagOk(kag)) {
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Footer KAG_SIZE=%u", kag);
        fail(errorpoint::footerKagSize, RefusalDetail::Kind::FooterKag, kag, a[16], "Footer KAG_SIZE error.",
             kBadKagSize);
    }
    const std::uint32_t headerBytes = be32(a + 56);
    if (!m_splitter->beginFooter(a, kFooterArea, headerBytes))
        throw NorlWriterException("footer partition too large", kFooterAnalysisFailed, kFile,
                                  L"ClipWriterImpl::WriteImplInner", __LINE__);
    m_walkState = headerBytes == 0 ? 6 : 5;
}

// The order matters: captureHeader refuses a stream with no splitter, and the walk needs at least
// 512 bytes before it uses the splitter, so it has one by then.
void ClipWriterImpl::WriteImplInner(const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return;
    if (m_captureState == 0) captureHeader(data, length);
    if (m_walkState != 6) framingWalk(data, length);
    // The header copy wakes the worker's analysis only for bytes whose framing was taken, so a
    // framing refusal is the one the caller sees.
    if (m_captureState == 1 && m_splitter->appendHeader(data, length)) m_captureState = 2;
    std::uint32_t written = 0;
    if (!m_buffer->write(data, length, &written, m_writeTimeout)) {
        // The refusal abandons the clip, and kills the engine once the worker has stopped.
        recordErrorPoint(errorpoint::bufferWriteTimeout);
        throw NorlWriterException("DataBuffer write TIMEOUT", kBufferTimeout, kFile, L"ClipWriterImpl::WriteImplInner",
                                  __LINE__);
    }
    // Counted after the write, so a chunk the buffer refused is not added.
    m_lock.lock();
    m_accepted += written;
    m_lock.unlock();
}

}  // namespace NorlWriter
