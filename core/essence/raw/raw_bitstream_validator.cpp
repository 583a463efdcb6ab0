/*
 * Recognises a RAW picture from its 16-byte header and element length, and compares the result
 * with the header metadata and with the camera type in the acquisition metadata.
 * readHeaderMetadata must come first, because it enables the data-element checks and stores the
 * descriptor values to compare with. checkFrame then parses each picture into a RAWFrameInfo,
 * whose type code is turned into a coding label. Camera identifiers from checkFrame and
 * inspectDataElement meet in checkCameraType, which holds the first one as the reference for the
 * rest of the run.
 */
#include "core/essence/raw/raw_bitstream_validator.h"

#include <algorithm>
#include <cstring>
#include "core/api/message_ids.h"
#include "core/essence/anc_acquisition.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey kRAWPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00}};
const truv::KLVKey kCameraTypePattern{{0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c, 0x20, 0x50, 0x00, 0x00, 0xf0, 0xc0, 0x11, 0x81}};

// Puts the kind into byte 11, which is zero in the pattern; the other fifteen bytes stay as they
// are.
truv::KLVKey cameraType(std::uint8_t kind) {
    truv::KLVKey key = kCameraTypePattern;
    key.bytes[11] = kind;
    return key;
}

// Bytes 3, 7, 10 and 11 may differ. Byte 11 has to be free because it carries the kind that
// cameraType writes.
bool matchesCameraTypePattern(const truv::KLVKey& key) {
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 3 && i != 7 && i != 10 && i != 11 && key[i] != kCameraTypePattern[i]) return false;
    return true;
}

// Maps a two-bit code to a weight: 0 gives 1, 1 and 2 give 2, 3 gives 4.
unsigned componentWeight(unsigned code) { return code == 0 ? 1 : code == 3 ? 4 : 2; }

struct LengthRow {
    std::uint64_t length;
    std::uint32_t width;  // 0: not tested
    std::uint32_t type;
};

// Width alone does not settle the type: 2064 occurs with 737256 bytes as 0x431 and with 1228776
// bytes as 0x421. Each length occurs once, so the length picks the row and the width confirms it.
const LengthRow kSbrLengths[] = {
    {511976, 1312, 0x421}, {737256, 2064, 0x431}, {1228776, 2064, 0x421}, {2949096, 4128, 0x431}, {4915176, 4128, 0x421},
};
const LengthRow k4kLengths[] = {{6012904, 0, 0x331}, {10190824, 0, 0x321}, {20381672, 0, 0x311}};
const LengthRow k4kHalfLengths[] = {{5091304, 0, 0x322}};

// Finds the row by exact length. An unlisted length and a listed one with the wrong width both
// throw, so the final return is never reached and just satisfies the signature.
template <std::size_t N>
std::uint32_t typeOfLength(const LengthRow (&rows)[N], std::uint64_t length, std::uint32_t width) {
    for (const auto& row : rows)
        if (row.length == length) {
            util::assert_true(row.width == 0 || row.width == width, "valid RAW picture size");
            return row.type;
        }
    util::assert_true(false, "valid RAW picture size");
    return 0;
}

}  // namespace

// Code 0 stands for 801. The accepted codes are hexadecimal digits written in decimal, and the
// digits become the last three label bytes: 801 is 0x321 and gives 03, 02, 01. The types in the
// length tables are all accepted, so a successfully parsed frame does not throw here.
truv::KLVKey rawCodingLabel(std::uint32_t typeCode) {
    if (typeCode == 0) typeCode = 801;
    static const std::uint32_t accepted[] = {785, 786, 801, 802, 817, 818, 833, 834, 1057, 1073};
    util::assert_true(std::find(std::begin(accepted), std::end(accepted), typeCode) != std::end(accepted), "recognized profileAndLevel");
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0e, 0x06, 0x04, 0x01, 0x02,
                         static_cast<std::uint8_t>(typeCode >> 8), static_cast<std::uint8_t>((typeCode >> 4) & 0xf),
                         static_cast<std::uint8_t>(typeCode & 0xf)}};
}

RAWFrameInfo parseRAWFrame(const std::uint8_t* bytes, std::uint64_t length) {
    // Must come before the other tests, which read up to bytes[15].
    util::assert_true(length >= 16, "valid RAW bitstream");
    util::assert_true((bytes[4] >> 4) == 0, "valid RAW bitstream");
    RAWFrameInfo info;
    // Both sizes are big-endian: 0x08 0x10 is 2064.
    info.width = std::uint32_t(bytes[8]) << 8 | bytes[9];
    const std::uint32_t coded = std::uint32_t(bytes[10]) << 8 | bytes[11];
    static const struct {
        char tag[5];
        std::uint8_t camera;
    } kSbrTags[] = {{"SBRa", 0x02}, {"SBRb", 0x01}, {"SBRc", 0x03}, {"SBRe", 0x06}};
    for (const auto& t : kSbrTags) {
        if (std::memcmp(bytes, t.tag, 4) != 0) continue;
        info.cameraType = cameraType(t.camera);
        // The header holds half the height for these tags, so a coded 1080 means 2160 lines.
        info.height = coded * 2;
        info.typeCode = typeOfLength(kSbrLengths, length, info.width);
        return info;
    }
    const bool zeroTag = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
    util::assert_true(zeroTag || std::memcmp(bytes, "4KDR", 4) == 0, "valid RAW bitstream");
    // Bytes 14 and 15 hold three two-bit codes in bits 9 to 4 of the combined value. 0x61 0xD0
    // gives codes 1, 3, 1 and weights 2 + 4 + 2 = 8; 0x60 0x40 gives 0, 1, 0 and 1 + 2 + 1 = 4.
    // Only the sum is tested, not which component has which weight.
    const unsigned codes = (bytes[14] & 3u) << 8 | bytes[15];
    const unsigned sum = componentWeight((codes >> 8) & 3) + componentWeight((codes >> 6) & 3) + componentWeight((codes >> 4) & 3);
    util::assert_true((bytes[14] >> 5) == 3 && (sum == 8 || sum == 4), "valid RAW bitstream");
    info.cameraType = cameraType(0x00);
    if (sum == 8) {
        info.height = coded;
        info.typeCode = typeOfLength(k4kLengths, length, info.width);
    } else {
        // With a sum of 4 the coded height is half the picture height; with 8 it is the full
        // height.
        info.height = coded * 2;
        info.typeCode = typeOfLength(k4kHalfLengths, length, info.width);
    }
    return info;
}

void RAWBitstreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (essenceContainerKind(root) != 0x0205) return;
    // Set before the descriptor is looked up, so camera types are still compared if there is none.
    // Values that the descriptor lacks stay empty and their comparisons are skipped.
    m_enabled = true;
    const auto picture = sourcePictureDescriptor(root);
    if (!picture) return;
    if (picture->hasPictureEssenceCoding()) m_pictureEssenceCoding = picture->getPictureEssenceCoding();
    if (picture->hasStoredWidth()) m_storedWidth = picture->getStoredWidth();
    if (picture->hasStoredHeight()) m_storedHeight = picture->getStoredHeight();
}

bool RAWBitstreamValidator::isPictureKey(const truv::KLVKey& key) const { return key.equalsIgnoringVersion(kRAWPictureKey); }
bool RAWBitstreamValidator::isOtherWantedKey(const truv::KLVKey& key) const { return isAncDataElementKey(key); }
const util::uuid& RAWBitstreamValidator::inconsistencyId() const { return E_MXFVALIDATOR_INCONSISTENT_RAW_BITSTREAM_METADATA; }

void RAWBitstreamValidator::checkFrame(const std::uint8_t* data, std::uint64_t length) {
    RAWFrameInfo info;
    try {
        info = parseRAWFrame(data, length);
    } catch (const util::assertion_failure& failure) {
        reportParseError(E_MXFVALIDATOR_RAW_BITSTREAM_ERROR, "RAW", failure.what());
        // Without a complete header there is nothing to compare, and a partly known camera type
        // must not become the reference.
        return;
    }
    if (m_pictureEssenceCoding && !m_codingLabelReported && !m_pictureEssenceCoding->equalsIgnoringVersion(rawCodingLabel(info.typeCode))) {
        m_codingLabelReported = true;
        warning(E_MXFVALIDATOR_INCONSISTENT_RAW_BITSTREAM_METADATA, "inconsistent pictureEssenceCoding and RAW Camera type");
    }
    checkCameraType(info.cameraType, CameraTypeSource::Frame);
    if (m_storedWidth) reportInconsistency(info.width == *m_storedWidth, "width", "PictureDescriptor.StoredWidth");
    if (m_storedHeight) reportInconsistency(info.height == *m_storedHeight, "height", "PictureDescriptor.StoredHeight");
}

void RAWBitstreamValidator::inspectDataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (!m_enabled || !isAncDataElementKey(key)) return;
    try {
        for (const auto& set :
             decodeAncAcquisitionMetadata(data, length, truv::createMXFAcquisitionMetadataModelParser())) {
            // Sets of other classes give a null pointer and are passed over. The first matching
            // identifier ends the search, so one element contributes at most one camera type.
            const auto user = std::dynamic_pointer_cast<truv::UserDefinedAcquisitionMetadata>(set);
            if (user && user->hasUDAMSetIdentifier() && matchesCameraTypePattern(user->getUDAMSetIdentifier())) {
                checkCameraType(user->getUDAMSetIdentifier(), CameraTypeSource::Metadata);
                break;
            }
        }
    } catch (const std::exception&) {
        // Damaged acquisition metadata is another validator's finding.
    }
}

// The first identifier, from either source, becomes the reference and is never replaced; a single
// mismatch is reported and later ones are ignored. The text depends on the source of the
// reference, not of the previous identifier: after a frame and matching metadata, different
// metadata is reported as a conflict between bitstream and metadata.
void RAWBitstreamValidator::checkCameraType(const truv::KLVKey& identifier, CameraTypeSource source) {
    if (m_cameraTypeReported) return;
    if (!m_cameraType) {
        m_cameraType = identifier;
        m_cameraTypeSource = source;
        return;
    }
    if (m_cameraType->equalsIgnoringVersion(identifier)) return;
    m_cameraTypeReported = true;
    if (source == CameraTypeSource::Frame && m_cameraTypeSource == CameraTypeSource::Frame)
        warning(E_MXFVALIDATOR_RAW_BITSTREAM_ERROR, "inconsistent camera types in RAW bitstream");
    else if (source != m_cameraTypeSource)
        warning(E_MXFVALIDATOR_INCONSISTENT_RAW_BITSTREAM_METADATA, "inconsistent camera types between bitstream and RDD18 metadata");
    else
        warning(E_MXFVALIDATOR_INCONSISTENT_RAW_BITSTREAM_METADATA, "inconsistent camera types in RDD18 metadata");
}

}  // namespace veridane
}  // namespace velk
