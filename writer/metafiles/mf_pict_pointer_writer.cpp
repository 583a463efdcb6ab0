/*
 * Builds the bytes of three small metadata files and passes them to the base stream writer through
 * m_output. For picture pointers and general metadata, init or setData checks the input and keeps
 * a copy, store assigns that copy to m_output and sets m_stored, and close drops it. A store with
 * nothing kept returns kErrNoDocument. Disc information has no kept bytes: its XML document is
 * serialized when store runs. General metadata given to init must also pass a judge that compares
 * it with a description derived from the clip's index entry, whereas setData looks at pointer and
 * size alone.
 */
#include "writer/metafiles/mf_pict_pointer_writer.h"

#include <algorithm>
#include <cstring>

#include "writer/metafiles/rec_gen_meta.h"

namespace NorlWriter {

namespace {
std::uint32_t readLe32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
}  // namespace

// The record's fields are little-endian: size at byte 4, type at 8, a 64-bit offset at 16. Bytes
// 12 to 15 are not carried over. All checks come before the first write, so out is untouched when
// this returns false.
bool packPicturePointerEntry(const std::array<std::uint8_t, 24>& record, std::uint8_t out[8]) {
    const std::uint32_t size = readLe32(&record[4]);
    const std::uint32_t type = readLe32(&record[8]);
    const std::uint64_t offset = static_cast<std::uint64_t>(readLe32(&record[16])) |
                                 static_cast<std::uint64_t>(readLe32(&record[20])) << 32;
    // Bits the file has no room for would silently point at another picture.
    if (type > 3 || offset == 0 || (offset >> 38) != 0) return false;
    out[0] = static_cast<std::uint8_t>(offset);
    out[1] = static_cast<std::uint8_t>(offset >> 8);
    out[2] = static_cast<std::uint8_t>(offset >> 16);
    out[3] = static_cast<std::uint8_t>(offset >> 24);
    // The offset's top six bits share this byte with the type: offset 2^37 + 5 with type 3 gives
    // 0x20 | 0xC0 = 0xE0.
    out[4] = static_cast<std::uint8_t>(((offset >> 32) & 0x3F) | (type << 6));
    out[5] = static_cast<std::uint8_t>(size);
    out[6] = static_cast<std::uint8_t>(size >> 8);
    // Only 23 bits of size are kept, and bit 0 of the record's first byte becomes bit 7: size
    // 150000 (0x0249F0) with that bit set ends in 0x02 | 0x80 = 0x82.
    out[7] = static_cast<std::uint8_t>(((size >> 16) & 0x7F) | ((record[0] & 1u) << 7));
    return true;
}

std::uint32_t PicturePointerStreamWriterImpl::init(const MasterMetadata::PicturePointerTable& table) {
    const std::size_t count = table.entries.size();
    if (count > kMaxPicturePointerEntries) return kErrBadPictureEntry;
    // Built aside so that a refused entry leaves nothing half-written to store.
    SharedByteBuffer encoded;
    encoded.allocate(kPicturePointerHeaderBytes + kPicturePointerEntryBytes * count);
    std::uint8_t* out = encoded.data();
    // Only the header needs clearing, because a packed entry writes all eight of its bytes.
    std::memset(out, 0, kPicturePointerHeaderBytes);
    out[0] = static_cast<std::uint8_t>(table.flag);
    for (std::size_t i = 0; i < count; ++i)
        if (!packPicturePointerEntry(table.entries[i],
                                     out + kPicturePointerHeaderBytes + kPicturePointerEntryBytes * i)) {
            // An earlier table is dropped too, so a store after a refused entry cannot write out
            // stale pointers.
            m_encoded.reset();
            return kErrBadPictureEntry;
        }
    m_encoded = encoded;
    return 0;
}

std::uint32_t PicturePointerStreamWriterImpl::store() {
    // An empty table still encodes to an 8-byte header, so it can be stored.
    if (!m_encoded.data()) return kErrNoDocument;
    m_output.assign(m_encoded.data(), m_encoded.size());
    m_stored = 1;
    return 0;
}

void PicturePointerStreamWriterImpl::close(std::uint32_t& code) {
    m_encoded.reset();
    code = 0;
}

std::uint32_t GeneralMetaStreamWriterImpl::setData(const MasterMetadata::DataArea& area) {
    // Size 0 is accepted even with a null pointer; store is what refuses empty bytes.
    if (area.size < 0 || (area.size > 0 && !area.data)) return kErrGeneralMeta;
    m_bytes.assign(area.data, static_cast<std::size_t>(area.size));
    return 0;
}

namespace {
GenMetaJudge& genMetaJudge() {
    static GenMetaJudge judge = nullptr;
    return judge;
}
}  // namespace

void GenMetaTestHooks::setJudge(GenMetaJudge judge) { genMetaJudge() = judge; }

GenMetaIndexClip genMetaIndexClip(const Index::Clip& clip) {
    GenMetaIndexClip out;
    std::memcpy(out.umid, clip.umid, sizeof out.umid);
    out.fps = clip.fps;
    out.dur = clip.dur;
    // audioType has eight slots, so the clamp keeps the loop below inside it.
    out.ch = std::min<std::uint32_t>(clip.ch, 8);
    out.aspectRatio = clip.aspectRatio;
    out.videoType = clip.video.type;
    out.videoClipBegin = clip.video.clipBegin;
    for (std::uint32_t k = 0; k < out.ch; ++k) out.audioType[k] = clip.audio[k].type;
    out.rtMetaType = clip.rtmeta.type;
    return out;
}

MehfClipParam genMetaDescription(const GenMetaIndexClip& clip) {
    using namespace MasterMetadata;
    MehfClipParam p{};
    p.umidKind = 2;
    // The index entry holds the UMID from byte 10 on, so its 22 bytes go back to that position.
    std::memcpy(p.umid + 10, clip.umid, 22);
    p.fps = toMehfFps(clip.fps);
    // A value above INT64_MAX would turn negative in the cast, so it is capped first.
    p.duration = static_cast<std::int64_t>(std::min<std::uint64_t>(clip.dur, INT64_MAX));
    p.origin = static_cast<std::int64_t>(std::min<std::uint64_t>(clip.videoClipBegin, INT64_MAX));
    p.videoCodec = toMehfVideoCodec(clip.videoType);
    p.aspect = toMehfAspectRatio(clip.aspectRatio);
    // Clamped again because a caller can fill a GenMetaIndexClip without going through
    // genMetaIndexClip.
    p.channels = static_cast<std::int32_t>(std::min<std::uint32_t>(clip.ch, 8));
    for (std::int32_t k = 0; k < p.channels; ++k) p.quant[k] = toMehfAudioQuantization(clip.audioType[k]);
    p.rtMetaType = toMehfRTMetaType(clip.rtMetaType);
    return p;
}

std::uint32_t GeneralMetaStreamWriterImpl::init(const MasterMetadata::DataArea& area, const GenMetaIndexClip& clip) {
    MasterMetadata::DataArea accepted;
    const GenMetaJudge judge = genMetaJudge() ? genMetaJudge() : judgeGenMeta;
    // The bytes kept are those the judge hands back in accepted, so a zero result with an empty
    // area is still a refusal.
    if (judge(area, genMetaDescription(clip), accepted) != 0 || !accepted.data || accepted.size <= 0)
        return kErrGeneralMeta;
    m_bytes.assign(accepted.data, static_cast<std::size_t>(accepted.size));
    return 0;
}

std::uint32_t GeneralMetaStreamWriterImpl::store() {
    if (!m_bytes.data() || m_bytes.size() == 0) return kErrNoDocument;
    m_output.assign(m_bytes.data(), m_bytes.size());
    m_stored = 1;
    return 0;
}

void GeneralMetaStreamWriterImpl::close(std::uint32_t& code) {
    m_bytes.reset();
    code = 0;
}

std::uint32_t DiscInfoStreamWriterImpl::store() {
    // A serialization failure arrives as an exception; it becomes a return code here and m_stored
    // stays unset.
    try {
        serialize(m_output, kDiscInfoDocument);
    } catch (const ImplException& e) {
        return e.code();
    }
    m_stored = 1;
    return 0;
}

void DiscInfoStreamWriterImpl::close(std::uint32_t& code) {
    release();
    code = 0;
}

}  // namespace NorlWriter
