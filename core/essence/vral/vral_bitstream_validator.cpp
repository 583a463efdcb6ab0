/*
 * Parses the header at the front of a picture element and compares it with the file's picture
 * descriptor. readHeaderMetadata has to run before the frames: it keeps the descriptor's values as
 * optionals, and checkFrame leaves out a comparison whose value is absent. For a frame,
 * parseVRALFrame stops at the first broken rule; after a good parse the descriptor's coding label
 * is turned into a type number, which with the display size gives the one element length accepted.
 */
#include "core/essence/vral/vral_bitstream_validator.h"

#include "core/api/message_ids.h"
#include "core/essence/anc_acquisition.h"
#include "core/util/assertion.h"
#include "core/util/bit_stream.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey kVRALPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00}};

// A coding type with the last three bytes of its label. The first thirteen are common to the rows
// and live in vralCodingLabel, so 1377 gives a label ending 06 05 01.
struct TypeRow {
    std::uint32_t type;
    std::uint8_t xx, yy, zz;
};
const TypeRow kTypes[] = {{1364, 5, 5, 4}, {1377, 6, 5, 1}, {1620, 5, 6, 4}, {1633, 6, 6, 1}, {1889, 6, 7, 1}};

struct LengthRow {
    std::uint32_t width1, width2, height;  // width2 0: one width; height 0: any height
    std::uint64_t length1377, length1633, length1889;  // 0: not made
};
// Width 4096 stands in three rows that differ by height, so width alone does not pick a row.
const LengthRow kLengths[] = {
    {3840, 4096, 2160, 3440616, 2027496, 5027816}, {4096, 0, 3024, 4784104, 2818024, 6989800},
    {4096, 0, 3432, 5437416, 3203048, 7944168},    {5674, 6054, 3192, 7452648, 4390888, 10889192},
    {6048, 0, 2534, 5937128, 3495912, 8673256},    {6048, 0, 4032, 9375720, 5523432, 13701096},
    {6054, 0, 3272, 7639016, 4499432, 11159528},   {2048, 0, 0, 860136, 552936, 0},
};

// Counts what the header read asks for, so a header longer than the element is told apart
// from one that fits exactly.
class HeaderReader {
public:
    HeaderReader(const std::uint8_t* bytes, std::uint64_t length) : m_stream(bytes, length), m_length(length) {}
    std::uint32_t read(std::uint8_t bits) {
        std::uint32_t value = 0;
        m_stream.read(value, bits);
        m_bits += bits;
        return value;
    }
    void skip(std::uint64_t bits) {
        // A skip beyond the end can throw here, before inside() is ever asked.
        m_stream.skip(bits);
        m_bits += bits;
    }
    std::uint64_t bits() const { return m_bits; }
    // An exact fit passes: a 64-byte header needs 512 bits, which a 64-byte element has and a
    // 60-byte one (480) has not.
    bool inside() const { return m_bits <= m_length * 8; }

private:
    util::plain_bit_stream m_stream;
    std::uint64_t m_length;
    std::uint64_t m_bits = 0;
};

}  // namespace

// Compares against labels built by vralCodingLabel, so the two directions cannot drift apart. The
// version byte is ignored in the match.
std::uint32_t vralCodingType(const truv::KLVKey& label) {
    for (const auto& row : kTypes)
        if (label.equalsIgnoringVersion(vralCodingLabel(row.type))) return row.type;
    util::assert_true(false, "recognized profileAndLevel");
    return 0;
}

truv::KLVKey vralCodingLabel(std::uint32_t type) {
    for (const auto& row : kTypes)
        if (row.type == type)
            return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0e, 0x06, 0x04, 0x01, 0x02, row.xx, row.yy, row.zz}};
    util::assert_true(false, "recognized profileAndLevel");
    return {};
}

// Type 1620 is settled by width alone and ignores the height. Type 1364 has a label but no length,
// so it fails the type check.
std::uint64_t vralFrameLength(std::uint32_t type, std::uint32_t displayWidth, std::uint32_t displayHeight) {
    if (type == 1620) {
        if (displayWidth == 3840) return 1904104;
        if (displayWidth == 1920) return 736744;
        util::assert_true(false, "supported 5200 display width");
    }
    util::assert_true(type == 1377 || type == 1633 || type == 1889, "supported VRAL profile and level");
    for (const auto& row : kLengths) {
        // The width2 == 0 test keeps a display width of 0 from matching the rows that have no
        // second width.
        if (displayWidth != row.width1 && (row.width2 == 0 || displayWidth != row.width2)) continue;
        if (row.height != 0 && displayHeight != row.height) continue;
        const std::uint64_t length = type == 1377 ? row.length1377 : type == 1633 ? row.length1633 : row.length1889;
        // A 0 falls through to the failure below, as for type 1889 at width 2048.
        if (length != 0) return length;
    }
    util::assert_true(false, "supported VRAL display width");
    return 0;
}

// The reads depend on their order, as each one moves the stream. 48 bytes come before the groups;
// a group takes 8 + 24 * n bits, 16 bytes for n = 5 and 28 for n = 9.
VRALFrameHeader parseVRALFrame(const std::uint8_t* bytes, std::uint64_t length) {
    HeaderReader r(bytes, length);
    VRALFrameHeader h;
    util::assert_true(r.read(24) == 0x534252, "valid VRAL magic number");  // "SBR"
    r.read(8);
    const std::uint32_t version = r.read(4);
    util::assert_true(version == 1 || version == 2, "valid bitstream version");
    r.read(12);
    r.read(16);
    h.width = r.read(16);
    h.halfHeight = r.read(16);
    r.read(6), r.read(6), r.read(4), r.read(3);
    const std::uint32_t extraGroups = r.read(3);
    const std::uint32_t groupForm = r.read(10);
    bool zeroSeen = false;
    std::uint64_t sum = 0;
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t value = r.read(24);
        // Zeros may stand only at the end of the six: 5, 7, 0, 0, 0, 0 passes and 5, 0, 7 fails.
        util::assert_true(value == 0 || !zeroSeen, "valid rLength");
        if (value == 0) {
            zeroSeen = true;
        } else {
            // Stored in units of 16 bytes, so 100 means 1600.
            h.rLengths.push_back(value * 16);
            sum += value * 16;
        }
    }
    h.auxLength = std::uint64_t(r.read(24)) * 16;
    r.skip(88);
    // One group at least, and nine at most: 7 extra, the fixed one and one for a non-zero
    // groupForm.
    const std::uint32_t groups = extraGroups + 1 + (groupForm != 0 ? 1 : 0);
    const std::uint32_t n = groupForm == 1008 ? 9 : 5;
    for (std::uint32_t g = 0; g < groups; ++g) {
        r.skip(5);
        // The count is checked against n but does not set the size: n slots are read even when it
        // is smaller.
        util::assert_true(r.read(3) <= n, "valid component count");
        for (std::uint32_t i = 0; i < n; ++i) r.read(24);
    }
    // Has to follow the last read, since headerSize is taken from the same bit count.
    util::assert_true(r.inside(), "valid VRAL bitstream");
    util::assert_true(h.auxLength == 0, "unexpected aux data");
    h.headerSize = r.bits() / 8;
    h.totalLength = h.headerSize + h.auxLength + sum;
    // Bytes left over after the data are accepted.
    util::assert_true(h.totalLength <= length, "valid VRAL bitstream length");
    return h;
}

void VRALBitstreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (essenceContainerKind(root) != 0x020A) return;
    // Set before the descriptor is looked up, so without one the optionals stay empty and
    // checkFrame has just the parse to do.
    m_enabled = true;
    const auto picture = sourcePictureDescriptor(root);
    if (!picture) return;
    if (picture->hasPictureEssenceCoding()) m_pictureEssenceCoding = picture->getPictureEssenceCoding();
    if (picture->hasDisplayWidth()) m_displayWidth = picture->getDisplayWidth();
    if (picture->hasDisplayHeight()) m_displayHeight = picture->getDisplayHeight();
    if (picture->hasStoredWidth()) m_storedWidth = picture->getStoredWidth();
    if (picture->hasStoredHeight()) m_storedHeight = picture->getStoredHeight();
}

bool VRALBitstreamValidator::isPictureKey(const truv::KLVKey& key) const { return key.equalsIgnoringVersion(kVRALPictureKey); }
bool VRALBitstreamValidator::isOtherWantedKey(const truv::KLVKey& key) const { return isAncDataElementKey(key); }
const util::uuid& VRALBitstreamValidator::inconsistencyId() const { return E_MXFVALIDATOR_INCONSISTENT_VRAL_BITSTREAM_METADATA; }

void VRALBitstreamValidator::checkFrame(const std::uint8_t* data, std::uint64_t length) {
    VRALFrameHeader header;
    try {
        header = parseVRALFrame(data, length);
    } catch (const util::assertion_failure& failure) {
        reportParseError(E_MXFVALIDATOR_VRAL_BITSTREAM_ERROR, "VRAL", failure.what());
        return;
    }
    if (m_pictureEssenceCoding) {
        // The header read carries no type digit of its own, so the descriptor's stands for the frame.
        const std::uint32_t type = vralCodingType(*m_pictureEssenceCoding);
        if (!m_codingTypeReported && !m_pictureEssenceCoding->equalsIgnoringVersion(vralCodingLabel(type))) {
            m_codingTypeReported = true;
            warning(E_MXFVALIDATOR_INCONSISTENT_VRAL_BITSTREAM_METADATA, "inconsistent pictureEssenceCoding and VRAL bitstream type");
        }
        // Compares the whole element's length, not header.totalLength, and demands equality. It
        // needs both display sizes.
        if (m_displayWidth && m_displayHeight)
            reportInconsistency(length == vralFrameLength(type, *m_displayWidth, *m_displayHeight), "frame length",
                                "PictureDescriptor.PictureEssenceCoding");
    }
    if (m_storedWidth) reportInconsistency(header.width == *m_storedWidth, "width", "PictureDescriptor.StoredWidth");
    // The header holds half the height: 1080 there matches a StoredHeight of 2160.
    if (m_storedHeight) reportInconsistency(2 * header.halfHeight == *m_storedHeight, "height", "PictureDescriptor.StoredHeight");
}

void VRALBitstreamValidator::inspectDataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (!m_enabled || !isAncDataElementKey(key)) return;
    // Decoded for its side effects on the readers only; nothing here depends on it.
    try {
        (void)decodeAncAcquisitionMetadata(data, length, truv::createMXFAcquisitionMetadataModelParser());
    } catch (const std::exception&) {
    }
}

}  // namespace veridane
}  // namespace velk
