/*
 * Parses the header of each coding unit in a VC-3 frame and holds the result against the picture
 * descriptor. readHeaderMetadata has to run first: it keeps the descriptor values that are present
 * in optionals, and an empty optional switches its comparison off. checkFrame then hands a frame
 * to parseVC3Frame, which throws at the first broken rule; such a frame is reported and compared
 * no further. A frame that parses is checked for header version, coding label and descriptor
 * values. The compression-ID table underlies all this with the accepted IDs, their frame sizes and
 * expected versions.
 */
#include "core/essence/vc3/vc3_bitstream_validator.h"

#include "core/api/message_ids.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey kVC3PictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x0c, 0x00}};

// Scan line offsets count from the end of this header, and the scan line table must end within it.
constexpr std::size_t kHeaderSize = 640;

// frameSize covers the whole frame, so each unit of a two-unit frame takes half; version is the
// header version checkFrame expects for the ID.
struct CompressionID {
    std::uint16_t id;
    std::uint32_t frameSize;
    std::uint8_t version;
};

const CompressionID kCompressionIDs[] = {
    {1235, 917504, 1},  {1237, 606208, 1}, {1238, 917504, 1}, {1241, 917504, 1}, {1242, 606208, 1},
    {1243, 917504, 1},  {1244, 606208, 1}, {1250, 458752, 1}, {1251, 458752, 1}, {1252, 303104, 1},
    {1253, 188416, 1},  {1256, 1835008, 2}, {1258, 212992, 2}, {1259, 417792, 2}, {1260, 417792, 2},
};

// Takes the full 32 bits, so a large value cannot be cut down to a listed ID. Returns null for an
// ID outside the table, gaps such as 1236 included.
const CompressionID* findCompressionID(std::uint32_t id) {
    for (const auto& c : kCompressionIDs)
        if (c.id == id) return &c;
    return nullptr;
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
// The casts come before the shifts because a byte promoted to int could overflow when shifted left
// by 24.
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | be16(p + 2); }

}  // namespace

std::uint32_t vc3FrameSize(std::uint32_t compressionID) {
    const CompressionID* c = findCompressionID(compressionID);
    util::assert_true(c != nullptr, "supported VC3 profile and level");
    return c->frameSize;
}

// The ID is checked first, so the difference in the label stays between 1 (for 1235) and 26 (for
// 1260) and fits its byte.
truv::KLVKey vc3CodingLabel(std::uint32_t compressionID) {
    util::assert_true(findCompressionID(compressionID) != nullptr, "recognized profileAndLevel");
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71,
                         static_cast<std::uint8_t>(compressionID - 1234), 0x00, 0x00}};
}

VC3FrameInfo parseVC3Frame(const std::uint8_t* bytes, std::uint64_t length) {
    VC3FrameInfo info;
    const std::uint8_t* unit = bytes;
    std::uint64_t left = length;
    for (int u = 0; u < 2; ++u) {
        // With more than 640 bytes left, the fixed header offsets read below lie inside the unit.
        util::assert_true(left > kHeaderSize, "valid VC3 coding unit size");
        util::assert_true(unit[0] == 0 && unit[1] == 0 && unit[2] == 2 && unit[3] == 0x80 && (unit[4] == 1 || unit[4] == 2),
                          "valid VC3 header prefix");
        info.version = unit[4];
        const unsigned ffc = unit[5] & 3;
        // A single-unit frame has FFC 1; a pair must come as 2 and then 3, so swapped or repeated
        // fields fail.
        util::assert_true(u == 0 ? (ffc == 1 || ffc == 2) : ffc == 3, "correct FFC");
        const std::uint32_t alpf = be16(unit + 24), spl = be16(unit + 26);
        if (u == 0) {
            info.alpf = static_cast<std::uint16_t>(alpf);
            info.spl = static_cast<std::uint16_t>(spl);
        } else {
            util::assert_true(spl == info.spl, "SPL consistent between fields");
            util::assert_true(alpf == info.alpf, "ALPF consistent between fields");
        }
        util::assert_true(be16(unit + 29) == alpf, "NAL consistent with ALPF");
        const unsigned sbd = unit[33] >> 5;
        util::assert_true(sbd == 1 || sbd == 2, "valid SBD");
        const std::uint32_t depth = sbd == 1 ? 8 : 10;
        if (u == 0) info.bitDepth = depth;
        else util::assert_true(depth == info.bitDepth, "SBD consistent between fields");
        const bool sst = (unit[34] >> 2) & 1;
        info.progressive = !sst;
        // Halves only the reported value, 1080 to 540 for instance, for comparison with
        // StoredHeight. The local alpf stays whole because the NS rule below needs the coded line
        // count, and FFC 1 means no second unit is compared with the halved value.
        if (u == 0 && ffc == 1 && sst) info.alpf = static_cast<std::uint16_t>(info.alpf >> 1);
        const std::uint32_t cid = be32(unit + 40);
        // Must precede the narrowing to 16 bits: 0x000104D3 would otherwise be stored as 1235.
        util::assert_true(cid <= 0xFFFF, "supported compression ID");
        if (u == 0) {
            info.compressionID = static_cast<std::uint16_t>(cid);
            info.subsampling = cid == 1256 ? std::make_pair(1u, 1u) : std::make_pair(2u, 1u);
        } else {
            util::assert_true(cid == info.compressionID, "Compression ID consistent between fields");
        }
        const bool macf = (unit[6] >> 5) & 1;
        util::assert_true(macf == (cid == 1260), "correct MACF");
        const std::uint64_t frameSize = vc3FrameSize(cid);
        // Only the first unit sees the whole frame in left; at the second, half has already been
        // subtracted.
        if (u == 0) util::assert_true(left == frameSize, "valid frame size");
        const std::uint64_t unitSize = ffc == 1 ? frameSize : frameSize / 2;
        // A second unit of a frame whose size was checked is whole; keep the reads inside it anyway.
        util::assert_true(unitSize <= left && unitSize > kHeaderSize, "valid VC3 coding unit size");
        const bool ffe = unit[44] >> 7;
        // FFE is the opposite of SST, except for 1260, where it must be set in either case.
        util::assert_true(cid == 1260 ? ffe : ffe != sst, "correct FFE");
        util::assert_true(((unit[44] >> 6) & 1) == (cid == 1256), "correct SSC");
        util::assert_true((unit[44] & 7) == (cid == 1256 ? 1u : 0u), "correct CLR");
        // While this bit is clear the user data area, bytes 96 to 355, must be all zero; when it
        // is set the content is not looked at.
        if (((unit[95] >> 6) & 1) == 0) {
            bool zero = true;
            for (std::size_t i = 96; i <= 355; ++i) zero = zero && unit[i] == 0;
            util::assert_true(zero, "valid user data");
        }
        // One table entry per 16 lines, rounded up: 1080 lines need 68 and 540 need 34. 68 is also
        // the most that fits, as 368 + 4 * 68 is exactly 640.
        const unsigned ns = unit[365];
        // The scan-line table must also end inside the header.
        util::assert_true(ns == (alpf + 15) / 16 && 368 + 4 * ns <= kHeaderSize, "valid NS");
        const std::uint32_t msips = be16(unit + 362);
        // MSIPS is the table size plus 4, so 276 for 68 entries. A value below 4 wraps to nearly
        // 65536 and cannot match, as 4 * ns is at most 272.
        util::assert_true(static_cast<std::uint16_t>(msips - 4) == 4 * ns, "valid MSIPS");
        for (unsigned i = 0; i < ns; ++i) {
            // Widened to 64 bits so that a huge offset plus 640 cannot wrap to a small one. The
            // bound below is what keeps the read of unit[at + 1] inside the unit.
            const std::uint64_t at = std::uint64_t(be32(unit + 368 + 4 * i)) + kHeaderSize;
            util::assert_true(at % 4 == 0, "valid macroblock scan line alignment");
            util::assert_true(at < unitSize - 4, "macroblock offset inside coding unit");
            util::assert_true(cid == 1256 || ((unit[at + 1] >> 4) & 1) == 0, "valid macroblock header");
        }
        bool padded = true;
        // Runs from the end of the table to the end of the header: bytes 504 to 639 for 34
        // entries, none for 68.
        for (std::size_t i = 368 + 4 * ns; i < kHeaderSize; ++i) padded = padded && unit[i] == 0;
        util::assert_true(padded, "valid Macroblock Scan Indices Payload padding");
        // The trailer is compared with a fixed four-byte pattern, and only when this bit is clear;
        // nothing is computed over the unit.
        if (((unit[6] >> 4) & 1) == 0) {
            const std::uint8_t* end = unit + unitSize - 4;
            util::assert_true(end[0] == 0x60 && end[1] == 0x0D && end[2] == 0xC0 && end[3] == 0xDE, "valid CRC");
        }
        if (ffc == 1) break;
        unit += unitSize;
        left -= unitSize;
    }
    return info;
}

void VC3BitstreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if ((essenceContainerKind(root) & 0xFF) != 7) return;
    // Set before the descriptor lookup, so it holds without a descriptor too; the optionals then
    // stay empty and checkFrame makes no descriptor comparison.
    m_enabled = true;
    const auto picture = sourcePictureDescriptor(root);
    if (!picture) return;
    if (picture->hasPictureEssenceCoding()) m_pictureEssenceCoding = picture->getPictureEssenceCoding();
    if (picture->hasStoredWidth()) m_storedWidth = picture->getStoredWidth();
    if (picture->hasStoredHeight()) m_storedHeight = picture->getStoredHeight();
    if (picture->hasFrameLayout()) m_fullFrame = picture->getFrameLayout() == 0;
    if (const auto cdci = std::dynamic_pointer_cast<truv::CDCIPictureDescriptor>(picture)) {
        if (cdci->hasComponentDepth()) m_componentDepth = cdci->getComponentDepth();
        // A missing vertical value is stored as 0, which never equals the parsed 1 and so shows up
        // as a subsampling mismatch.
        if (cdci->hasHorizontalSubsampling())
            m_subsampling = std::make_pair(cdci->getHorizontalSubsampling(),
                                           cdci->hasVerticalSubsampling() ? cdci->getVerticalSubsampling() : 0u);
    }
}

bool VC3BitstreamValidator::isPictureKey(const truv::KLVKey& key) const { return key.equalsIgnoringVersion(kVC3PictureKey); }

const util::uuid& VC3BitstreamValidator::inconsistencyId() const { return E_MXFVALIDATOR_INCONSISTENT_VC3_BITSTREAM_METADATA; }

void VC3BitstreamValidator::checkFrame(const std::uint8_t* data, std::uint64_t length) {
    VC3FrameInfo info;
    try {
        info = parseVC3Frame(data, length);
    } catch (const util::assertion_failure& failure) {
        reportParseError(E_MXFVALIDATOR_VC3_BITSTREAM_ERROR, "VC3", failure.what());
        return;
    }
    // The lookup cannot give null here, since parseVC3Frame throws for an ID outside the table. A
    // wrong version is only a warning and the comparisons below still run.
    if (info.version != findCompressionID(info.compressionID)->version)
        warnOnce("vc3Version", E_MXFVALIDATOR_VC3_BITSTREAM_ERROR, "unsupported VC3 bitstream version");
    if (m_pictureEssenceCoding && !m_codingLabelReported &&
        !m_pictureEssenceCoding->equalsIgnoringVersion(vc3CodingLabel(info.compressionID))) {
        // This warning does not go through reportInconsistency, so the flag is what limits it to
        // one per validator.
        m_codingLabelReported = true;
        warning(E_MXFVALIDATOR_INCONSISTENT_VC3_BITSTREAM_METADATA, "inconsistent pictureEssenceCoding and VC3 Compression ID");
    }
    // The first argument states agreement: true means that the values match.
    if (m_fullFrame) reportInconsistency(info.progressive == *m_fullFrame, "SST", "PictureDescriptor.FrameLayout");
    if (m_subsampling) reportInconsistency(info.subsampling == *m_subsampling, "compression ID", "PictureDescriptor.Subsampling");
    if (m_componentDepth) reportInconsistency(info.bitDepth == *m_componentDepth, "SBD", "CDCIDescriptor.ComponentDepth");
    if (m_storedWidth) reportInconsistency(info.spl == *m_storedWidth, "SPL", "PictureDescriptor.StoredWidth");
    if (m_storedHeight) reportInconsistency(info.alpf == *m_storedHeight, "ALPF", "PictureDescriptor.StoredHeight");
}

}  // namespace veridane
}  // namespace velk
