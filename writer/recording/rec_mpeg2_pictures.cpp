#include "writer/recording/rec_mpeg2_pictures.h"

#include <algorithm>
#include <cstring>
#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

namespace {

constexpr std::uint64_t kPositionBias = 65536;
// The sizes count from the start code on, its 4 bytes included; of the picture header just the 2
// bytes behind it are needed.
constexpr std::uint64_t kGopHeaderBytes = 8;
constexpr std::uint64_t kPictureHeaderBytes = 6;
constexpr std::uint64_t kSequenceHeaderBytes = 12;
constexpr std::uint64_t kMatrixBytes = 64;

// Violations, each with its error point number in category 10.
enum : std::uint8_t {
    // Numbers 12 and 13 are recorded directly by the final flush and settleBBeforeI(); the others
    // go through violate().
    kNoStartCode = 3, kGopWithoutOneI = 4, kCodingType0 = 5, kSecondI = 6, kTooManyP = 7, kThirdB = 8,
    kCodingType4 = 9, kCodingTypeHigh = 10, kTooManyPictures = 11, kLastGopWithoutOneI = 12, kBCountUnsettled = 13,
};

// Needs pos <= length, or the unsigned difference wraps. Four bytes are asked for because the
// caller reads the code value behind the 3-byte prefix.
bool startCodeAt(const std::uint8_t* data, std::uint64_t length, std::uint64_t pos) {
    return length - pos >= 4 && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1;
}

// Returns length when nothing is found; startCodeAt() then fails there and the walk ends with
// kNoStartCode.
std::uint64_t nextStartCode(const std::uint8_t* data, std::uint64_t length, std::uint64_t from) {
    for (std::uint64_t i = from; i + 3 <= length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return length;
}

std::int32_t maxPOf(std::int32_t fps) {
    if (fps == 4 || fps == 5) return 3;
    if (fps >= 1 && fps <= 7) return 4;
    return -1;
}

}  // namespace

// Little-endian at fixed offsets, independent of the struct's layout; unused bytes stay zero. A
// size of 0x12345 is stored as 45 23 01 00 from byte 4. fromBytes() has to mirror any change here,
// and settleBBeforeI() reads the type at byte 8.
std::array<std::uint8_t, 24> PicturePointerEntry::toBytes() const {
    std::array<std::uint8_t, 24> b{};
    b[0] = gopStart;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(accessUnitSize >> (8 * i));
    b[8] = typeCode;
    for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<std::uint8_t>(position >> (8 * i));
    return b;
}

PicturePointerEntry PicturePointerEntry::fromBytes(const std::array<std::uint8_t, 24>& b) {
    PicturePointerEntry e;
    e.gopStart = b[0];
    for (int i = 0; i < 4; ++i) e.accessUnitSize |= static_cast<std::uint32_t>(b[4 + i]) << (8 * i);
    e.typeCode = b[8];
    for (int i = 0; i < 8; ++i) e.position |= static_cast<std::uint64_t>(b[16 + i]) << (8 * i);
    return e;
}

// Clearing m_maxPSet makes the next walk read the frame rate again. m_table is left alone, since
// walk() and the final flush both set it before use.
void CParseMpeg::reset() {
    m_current = {};
    m_seq = {};
    m_gop = {};
    m_slots = {};
    m_staging = {};
    m_temporalReference = 0;
    m_codingType = 0;
    m_gopSeen = false;
    m_firstGopPending = true;
    m_firstGopClosed = false;
    m_bCountPending = true;
    m_bBeforeI = 0;
    m_maxP = -1;
    m_maxPSet = false;
}

void CParseMpeg::violate(Walk& w, std::uint8_t number) {
    w.ok = false;
    // What the GOP holds against the rule's most, for the refusal's explanation.
    RefusalDetail d;
    d.kind = RefusalDetail::Kind::Gop;
    d.code = number;
    switch (number) {
    case kGopWithoutOneI:
    case kSecondI: d.value = m_gop.iCount; d.value2 = 1; break;
    case kTooManyP: d.value = m_gop.pCount; d.value2 = m_maxP; break;
    case kThirdB: d.value = m_gop.consecutiveB; d.value2 = 2; break;
    case kTooManyPictures: d.value = m_gop.pictureCount; d.value2 = static_cast<std::int64_t>(kSlots); break;
    case kCodingType0:
    case kCodingType4:
    case kCodingTypeHigh: d.value = m_codingType; break;
    default: break;
    }
    if (w.record)
        recordErrorPoint(errorpoint::A(10, number), d);
    else
        recordRefusalDetail(d);
}

// Advances the same GOP state and table as SetPicturePointerData(), so passing one unit through
// both on the same parser would count its picture twice. Without a picture the outputs keep the
// caller's values, and a picture of invalid coding type leaves typeCode alone.
bool CParseMpeg::GetPicturePointerData(const std::uint8_t* data, std::uint64_t length,
                                       MasterMetadata::TRUVKOBMasterMetadataEx& meta, std::uint8_t& typeCode,
                                       std::uint16_t& temporalReference, bool& firstOfGop) {
    Walk w;
    walk(data, length, meta, w);
    if (w.pictureFound) {
        if (m_current.typeCode == kPictureI || m_current.typeCode == kPictureP || m_current.typeCode == kPictureB)
            typeCode = m_current.typeCode;
        temporalReference = m_temporalReference;
        firstOfGop = m_gop.pictureCount == 1;
    }
    return w.ok;
}

bool CParseMpeg::SetPicturePointerData(const std::uint8_t* data, std::uint64_t length,
                                       MasterMetadata::TRUVKOBMasterMetadataEx& meta, std::uint64_t position,
                                       Util::Event* const* event) {
    Walk w;
    // Turns on the error points, the log line for the first GOP and the settling of the B count
    // during the walk.
    w.record = true;
    w.position = position;
    w.event = event;
    walk(data, length, meta, w);
    return w.ok;
}

bool CParseMpeg::FlushPicturePointerData(std::vector<std::array<std::uint8_t, 24>>& table,
                                         MasterMetadata::TRUVKOBMasterMetadataEx& meta, Util::Event* const* event) {
    m_table = &table;
    if (m_gopSeen && m_gop.iCount != 1) {
        recordErrorPoint(errorpoint::A(10, kLastGopWithoutOneI));
        return false;
    }
    // Both steps run before the results are combined, so a failed reorder does not keep the B
    // count from being settled. The order matters, as a clip of one GOP has no table entries until
    // the flush.
    const bool flushed = flushGop();
    const bool settled = settleBBeforeI(meta, event, true);
    return flushed && settled;
}

void CParseMpeg::walk(const std::uint8_t* data, std::uint64_t length, MasterMetadata::TRUVKOBMasterMetadataEx& meta,
                      Walk& w) {
    m_table = &meta.picturePointerTable.entries;
    // Read once, on the first walk after a reset; a later change of the frame rate in meta has no
    // effect until then.
    if (!m_maxPSet) {
        m_maxP = maxPOf(static_cast<std::int32_t>(meta.getFps()));
        m_maxPSet = true;
    }
    // Null data counts as empty, which ends in kNoStartCode without a read.
    if (!data) length = 0;
    std::uint64_t pos = 0;
    for (;;) {
        if (!startCodeAt(data, length, pos)) {
            violate(w, kNoStartCode);
            return;
        }
        const std::uint8_t* p = data + pos;
        const std::uint64_t rest = length - pos;
        bool end = false;
        switch (p[3]) {
        // One call handles one picture and ends at its header; the slice data behind it is not
        // scanned.
        case 0x00:
            end = true;
            if (!picture(p, rest, length, w)) return;
            break;
        case 0xB3: {
            const std::uint64_t n = sequenceHeaderLength(p, rest);
            if (n == 0) {
                violate(w, kNoStartCode);
                return;
            }
            // Moves exactly past the header, so another start code must follow at once.
            pos += n;
            break;
        }
        case 0xB8:
            if (rest < kGopHeaderBytes) {
                violate(w, kNoStartCode);
                return;
            }
            gopHeader(p, w);
            pos += kGopHeaderBytes;
            break;
        case 0xB7: return;
        // Other units are skipped by searching from behind their own start code, which would
        // otherwise be found again.
        default: pos = nextStartCode(data, length, pos + 4); break;
        }
        // Tried after each unit, because the first entries reach the table when the second GOP
        // header flushes the first GOP. A failure here fails the call without an error point.
        if (w.record && !settleBBeforeI(meta, w.event, false)) w.ok = false;
        if (end) return;
    }
}

// Fields of the header from its start code on; 0 when the header is cut short.
std::uint64_t CParseMpeg::sequenceHeaderLength(const std::uint8_t* p, std::uint64_t rest) {
    if (rest < kSequenceHeaderBytes) return 0;
    // The result is 12, 76 or 140 bytes, depending on which of the two 64-byte matrices are
    // present.
    std::uint64_t n = kSequenceHeaderBytes;
    const bool intra = (p[11] & 0x02) != 0;
    bool nonIntra = (p[11] & 0x01) != 0;
    if (intra) {
        n += kMatrixBytes;
        // Must come before the read of p[75]. The intra matrix starts at the last bit of p[11], so
        // with it present the non-intra flag moves on by 64 bytes, from p[11] to p[75].
        if (rest < n) return 0;
        nonIntra = (p[75] & 0x01) != 0;
    }
    if (nonIntra) n += kMatrixBytes;
    if (rest < n) return 0;
    // Stored after the last length check, so a cut header leaves the previous values. Bytes 78 04
    // 38 give 0x780 = 1920 by 0x438 = 1080.
    m_seq.horizontalSize = static_cast<std::uint16_t>((p[4] << 4) | (p[5] >> 4));
    m_seq.verticalSize = static_cast<std::uint16_t>(((p[5] & 0x0F) << 8) | p[6]);
    m_seq.aspectRatio = static_cast<std::uint8_t>(p[7] >> 4);
    m_seq.frameRate = static_cast<std::uint8_t>(p[7] & 0x0F);
    m_seq.bitRate = (static_cast<std::uint32_t>(p[8]) << 10) | (static_cast<std::uint32_t>(p[9]) << 2) | (p[10] >> 6);
    m_seq.read = true;
    return n;
}

void CParseMpeg::gopHeader(const std::uint8_t* p, Walk& w) {
    // Judges the GOP that ends here, so it has to run before iCount is cleared below.
    if (m_gopSeen && m_gop.iCount != 1) violate(w, kGopWithoutOneI);
    const bool closed = (p[7] & 0x40) != 0;
    if (m_firstGopPending) {
        m_firstGopClosed = closed;
        m_firstGopPending = false;
        if (w.record)
            NorlLogger::logWrite(1, NorlLogger::LOG_INFO, false, L"ParseMpeg.cpp", L"CParseMpeg::SetPicturePointerData",
                                 __LINE__, L"First GOP is %s.", closed ? "closed" : "opened");
    }
    // Pictures a failed flush could not place would be missing from the table.
    if (!flushGop()) w.ok = false;
    // The flush above must come first, as it reads the closed flag of the old GOP. Bytes 04 28 62
    // 40 give hour 1, minute 2, second 3, picture 4 and a closed GOP; bit 3 of p[5] is a marker
    // and is skipped.
    m_gop.dropFrame = static_cast<std::uint8_t>(p[4] >> 7);
    m_gop.hours = static_cast<std::uint8_t>((p[4] >> 2) & 0x1F);
    m_gop.minutes = static_cast<std::uint8_t>(((p[4] & 0x03) << 4) | (p[5] >> 4));
    m_gop.seconds = static_cast<std::uint8_t>(((p[5] & 0x07) << 3) | (p[6] >> 5));
    m_gop.pictures = static_cast<std::uint8_t>(((p[6] & 0x1F) << 1) | (p[7] >> 7));
    m_gop.closed = closed;
    m_gop.brokenLink = (p[7] & 0x20) != 0;
    // pictureCount is missing here on purpose of order: flushGop() clears it together with the
    // slots, and after a failed flush both stay.
    m_gop.iCount = m_gop.pCount = m_gop.consecutiveB = 0;
    m_gopSeen = true;
}

bool CParseMpeg::picture(const std::uint8_t* p, std::uint64_t rest, std::uint64_t length, Walk& w) {
    if (rest < kPictureHeaderBytes) {
        violate(w, kNoStartCode);
        return false;
    }
    // A 10-bit reference followed by the 3-bit coding type: bytes 01 50 give reference 5 and type
    // 2, a P picture.
    m_temporalReference = static_cast<std::uint16_t>((p[4] << 2) | (p[5] >> 6));
    m_codingType = static_cast<std::uint8_t>((p[5] >> 3) & 0x07);
    m_current = {};
    // The size is that of the whole unit passed in, headers before the picture included, and is
    // capped at 32 bits.
    m_current.accessUnitSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
    m_current.position = w.position + kPositionBias;
    switch (m_codingType) {
    case 1:
        m_current.typeCode = kPictureI;
        // Too many pictures of a type mark the call as failed, but the picture still takes its
        // slot and the walk goes on.
        if (++m_gop.iCount > 1) violate(w, kSecondI);
        m_gop.consecutiveB = 0;
        break;
    case 2:
        m_current.typeCode = kPictureP;
        if (++m_gop.pCount > m_maxP) violate(w, kTooManyP);
        m_gop.consecutiveB = 0;
        break;
    case 3:
        m_current.typeCode = kPictureB;
        if (++m_gop.consecutiveB > 2) violate(w, kThirdB);
        break;
    default:
        m_current.typeCode = 0xFF;
        violate(w, m_codingType == 0 ? kCodingType0 : m_codingType == 4 ? kCodingType4 : kCodingTypeHigh);
        break;
    }
    w.pictureFound = true;
    ++m_gop.pictureCount;
    // The GOP has room for 15 pictures only.
    if (m_gop.pictureCount > kSlots) {
        violate(w, kTooManyPictures);
        return false;
    }
    // The check above keeps this index inside the slots; a picture beyond the last slot is counted
    // but not stored.
    m_slots[m_gop.pictureCount - 1] = {m_current, true};
    return true;
}

bool CParseMpeg::flushGop() {
    std::array<int, kSlots> pending{};
    int pendingCount = 0;
    int staged = 0;
    auto stage = [&](int slot) { m_staging[staged++] = m_slots[slot].entry; };
    bool any = false;
    for (int i = 0; i < kSlots; ++i) {
        if (!m_slots[i].present) continue;
        any = true;
        pending[pendingCount++] = i;
        if (m_slots[i].entry.typeCode != kPictureP) continue;
        if (pendingCount == 4) {
            stage(pending[1]), stage(pending[2]), stage(pending[0]);
        } else if (pendingCount == 3) {
            stage(pending[1]), stage(pending[0]);
        } else if (pendingCount == 2) {
            stage(pending[0]);
        } else {
            continue;
        }
        pending[0] = i;
        pendingCount = 1;
    }
    if (!any) return true;
    // More than two B pictures behind one reference cannot be placed. Nothing has reached the
    // table yet, and the slots stay filled.
    if (pendingCount > 3) return false;
    if (pendingCount == 3) stage(pending[1]), stage(pending[2]), stage(pending[0]);
    else if (pendingCount == 2) stage(pending[1]), stage(pending[0]);
    else if (pendingCount == 1) stage(pending[0]);

    // Marks the first picture shown, which may be a B and not the I.
    m_staging[0].gopStart = 1;
    if (m_gop.closed) {
        // At most two B pictures can be shown before the I, so three entries are enough; the loop
        // ends at the I, leaving later B pictures as they are.
        for (int k = 0; k < std::min(3, staged); ++k) {
            if (m_staging[k].typeCode == kPictureB) m_staging[k].typeCode = kPictureClosedB;
            else if (m_staging[k].typeCode == kPictureI) break;
        }
    }
    if (m_table)
        for (int k = 0; k < staged; ++k) m_table->push_back(m_staging[k].toBytes());
    for (auto& slot : m_slots) slot.present = false;
    m_gop.pictureCount = 0;
    m_gop.consecutiveB = 0;
    return true;
}

// Counts the B pictures at the head of the table, 0 to 2, once per clip; a closed first GOP gives
// 0. It returns true while there is nothing to judge yet. After a failure the count stays pending,
// so the next call tries again.
bool CParseMpeg::settleBBeforeI(MasterMetadata::TRUVKOBMasterMetadataEx& meta, Util::Event* const* event,
                                bool recordPoint) {
    if (!m_bCountPending || !m_table || m_table->empty()) return true;
    std::int64_t count = 0;
    if (!m_firstGopClosed && (*m_table)[0][8] == kPictureB) {
        count = (m_table->size() > 1 && (*m_table)[1][8] == kPictureB) ? 2 : 1;
        // Leading B pictures need frames before the clip to be shown.
        if (meta.getVideoClipBegin() == 0) {
            if (recordPoint) recordErrorPoint(errorpoint::A(10, kBCountUnsettled));
            return false;
        }
    }
    meta.setBNumBeforeI(count);
    m_bBeforeI = count;
    m_bCountPending = false;
    // Set after the count is stored in meta, so a thread woken by it finds the value in place.
    if (event && *event) (*event)->setEvent();
    return true;
}

bool MpegPictureClassifier::getPicturePointerData(const std::uint8_t* data, std::uint64_t length, std::int32_t,
                                                  MasterMetadata::TRUVKOBMasterMetadataEx& master,
                                                  std::uint8_t& pictureType, std::uint32_t& temporalReference,
                                                  bool& firstOfGop) {
    std::uint16_t reference = 0;
    // Goes through a 16-bit local, as the parser's reference is narrower than the caller's.
    // Without a picture temporalReference becomes 0, while pictureType and firstOfGop keep their
    // old values.
    const bool ok = m_parser.GetPicturePointerData(data, length, master, pictureType, reference, firstOfGop);
    temporalReference = reference;
    return ok;
}

}  // namespace NorlWriter
