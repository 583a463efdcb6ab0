/*
 * Parses the start codes and headers of MPEG-4 studio profile frames and compares them with the
 * MXF header metadata. readHeaderMetadata runs first and stores the values that the picture
 * descriptor and the material package's tracks provide; a value that is absent is not compared
 * later. For a frame, checkFrame calls parseQrLmFrame, reports a parse failure and stops there, or
 * else compares the result with the stored values. The profile and level, the coding label and the
 * frame and field sizes have their own state, kept between frames, so that their messages are not
 * repeated.
 */
#include "core/essence/qrlm/qrlm_bitstream_validator.h"

#include <boost/format.hpp>
#include "core/api/message_ids.h"
#include "core/mxf/mxf_helpers.h"
#include "core/util/assertion.h"
#include "core/util/bit_stream.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey kMpegPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00}};

// Maps a frame_rate_code to its rate, so code 3 gives 25/1. Codes outside 1 to 8 give 0/0, and
// checkFrame takes the zero denominator as a sign that there is no rate.
truv::MXFRational frameRateOfCode(unsigned code) {
    static const truv::MXFRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    if (code >= 1 && code <= 8) return rates[code - 1];
    return {0, 0};
}

// Counts the bits needed to write a value: 4079 needs 12, 1 needs 1 and 0 needs none.
unsigned bitsOf(std::uint64_t value) {
    unsigned n = 0;
    for (; value; value >>= 1) ++n;
    return n;
}

}  // namespace

// The labels differ in byte 7 (vv) and the last byte (nn): 0xEB gives 0x0B and 0x05. Byte 7 is the
// version byte, which checkFrame leaves out of its comparison, so there nn decides.
truv::KLVKey qrlmCodingLabel(std::uint8_t profileAndLevel) {
    static const struct {
        std::uint8_t pl, vv, nn;
    } rows[] = {{0xE1, 0x03, 0x01}, {0xE2, 0x03, 0x02}, {0xE3, 0x03, 0x03}, {0xE4, 0x03, 0x04}, {0xEB, 0x0B, 0x05}, {0xEC, 0x0B, 0x06}};
    for (const auto& r : rows)
        if (r.pl == profileAndLevel)
            return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, r.vv, 0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x10, r.nn}};
    util::assert_true(false, "recognized profileAndLevel");
    return {};
}

// Makes one pass over the start codes. The state says what may come next: 0 the VOS, 1 the VO, 2
// the video object with its layer header, 3 the first slice, 4 further slices. Other start codes
// are passed over. A broken rule throws assertion_failure, so the caller gets either a complete
// result or none.
QrLmFrameInfo parseQrLmFrame(const std::uint8_t* bytes, std::uint64_t length) {
    QrLmFrameInfo info;
    int state = 0;
    bool secondField = false;
    bool volRead = false;
    std::int64_t previous = -1;
    std::uint64_t macroblocks = 0;
    unsigned numberBits = 1;
    // Starts as all ones so that no start code can match before four real bytes have been shifted
    // in.
    std::uint32_t reg = 0xFFFFFFFFu;
    std::uint64_t i = 0;
    while (i < length) {
        reg = reg << 8 | bytes[i++];
        // The bytes 00 00 01 B0 make 0x000001B0, which the mask reduces to 0x00000100. At a match
        // i already points to the byte after the code.
        if ((reg & 0xFFFFFF00u) != 0x00000100u) continue;
        const std::uint8_t code = reg & 0xFF;
        const std::uint64_t left = length - i;
        if (code == 0xB0) {
            // In an interlaced frame a new VOS after slices opens the second field. In a
            // progressive frame, or once the second field has begun, the state stays 4 and the
            // assertion below fails.
            if (state == 4 && volRead && !info.progressive_sequence && !secondField) {
                // Steps back over the four code bytes: a second VOS at offset 5000 is seen with i
                // at 5004 and gives a first field of 5000 bytes.
                info.firstFieldSize = i - 4;
                secondField = true;
                previous = -1;
                state = 0;
            }
            util::assert_true(state == 0, "expected start code");
            util::assert_true(left >= 2, "valid VOS start code");
            info.profile_and_level = bytes[i];
            util::assert_true((info.profile_and_level >> 4) == 0xE, "is studio profile and level");
            state = 1;
            ++i;
        } else if (code == 0xB5) {
            util::assert_true(state == 1, "expected start code");
            util::assert_true(left >= 2, "valid VO start code");
            util::assert_true((bytes[i] & 0xF) == 1, "is video visual object type");
            state = 2;
            ++i;
        } else if (code == 0x00) {
            util::assert_true(state == 2, "expected start code");
            util::plain_bit_stream bits(bytes + i, left);
            // Counts the bits taken, because the outer loop must later step over the same bytes.
            std::uint64_t used = 0;
            const auto read = [&](std::uint8_t n) {
                std::uint32_t v = 0;
                bits.read(v, n);
                used += n;
                return v;
            };
            const auto skip = [&](std::uint8_t n) {
                bits.skip(n);
                used += n;
            };
            util::assert_true(read(32) == 0x00000120u, "is video_object_layer_start_code");
            util::assert_true(read(1) == 1, "is random_accessible_vol");
            util::assert_true(read(8) == 0x0E, "video_object_type_indication == 0x0E");
            skip(4);
            util::assert_true(read(2) == 0, "video_object_layer_shape is rectangular");
            skip(4);
            info.progressive_sequence = read(1);
            info.rgb_components = read(1);
            const unsigned chroma = read(2);
            // The pairs are horizontal and vertical subsampling: code 1 is 4:2:0, 2 is 4:2:2 and 3
            // is 4:4:4. Code 0 becomes (0, 0).
            info.chroma = chroma == 1 ? std::make_pair(2u, 2u) : chroma == 2 ? std::make_pair(2u, 1u)
                                                                             : chroma == 3 ? std::make_pair(1u, 1u) : std::make_pair(0u, 0u);
            info.bit_depth = read(4);
            skip(1);
            info.video_object_layer_width = read(14);
            skip(1);
            info.video_object_layer_height = read(14);
            skip(1);
            // Aspect ratio code 15 is followed by 16 more bits for an explicit ratio. If they were
            // not skipped, the frame rate would be read from the wrong place.
            if (read(4) == 15) skip(16);
            info.frameRate = frameRateOfCode(read(4));
            // The 30-bit rate comes as two 15-bit halves with a single bit between them, in units
            // of 400 bits per second. Halves of 33 and 18656 make 1100000 units, or 440000000. The
            // largest values exceed 32 bits, hence the 64-bit types.
            const std::uint64_t firstHalf = read(15);
            skip(1);
            const std::uint64_t latterHalf = read(15);
            skip(1);
            info.bitRate = (firstHalf * 32768 + latterHalf) * 400;
            // Slices are numbered within a field, so interlaced pictures count half the height.
            // For 1920x1080 that is 540 lines, 34 rows of 120 macroblocks, 4080 in all; the
            // highest number, 4079, takes 12 bits. The progressive picture has 8160 and takes 13.
            const std::uint64_t height = info.progressive_sequence ? info.video_object_layer_height : info.video_object_layer_height >> 1;
            macroblocks = (height + 15) / 16 * ((info.video_object_layer_width + 15) / 16);
            numberBits = macroblocks > 1 ? std::max(1u, bitsOf(macroblocks - 1)) : 1u;
            volRead = true;
            state = 3;
            // Steps over the header in whole bytes, rounded up, but not past the end of the data.
            i += std::min<std::uint64_t>(left, (used + 7) / 8);
            // Forgets the bytes before the jump, so that they cannot join with later ones into a
            // false start code.
            reg = 0xFFFFFFFFu;
        } else if (code == 0xB7) {
            util::assert_true(state == 3 || state == 4, "expected start code");
            util::plain_bit_stream bits(bytes + i, left);
            std::uint32_t n = 0;
            bits.read(n, static_cast<std::uint8_t>(numberBits));
            // The first slice of a field must be slice 0, as the later ones must climb.
            util::assert_true((previous == -1 ? n == 0 : std::int64_t(n) > previous) && n < macroblocks, "correct macroblock number");
            previous = n;
            state = 4;
            i += std::min<std::uint64_t>(left, (numberBits + 7) / 8);
            reg = 0xFFFFFFFFu;
        }
    }
    // The second field resets the state to 0, so this also demands slices in that field and not
    // just its headers.
    util::assert_true(state == 4, "found slices");
    util::assert_true(info.progressive_sequence || secondField, "found 2 fields");
    if (info.progressive_sequence) {
        info.firstFieldSize = length;
        info.secondFieldSize = 0;
    } else {
        info.secondFieldSize = length - info.firstFieldSize;
    }
    return info;
}

// Called with the descriptor's value and then with that of each parsed frame. The first value is
// just stored; later ones are compared with the one before until the first difference. With 0xE3
// in the descriptor and frames of 0xE4 and 0xE3, one warning comes.
void QrLmBitstreamValidator::setProfileAndLevel(std::uint8_t value) {
    if (!m_profileAndLevel || m_profileMismatch) {
        m_profileAndLevel = value;
        return;
    }
    if (*m_profileAndLevel != value) {
        warning(E_MXFVALIDATOR_INCONSISTENT_QRLM_BITSTREAM_METADATA, "inconsistent QrLm profile and level");
        m_profileMismatch = true;
    }
    m_profileAndLevel = value;
}

void QrLmBitstreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (essenceContainerKind(root) != 0x0203) return;
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    const auto picture = sourcePictureDescriptor(root);
    if (!picture) return;
    if (picture->hasPictureEssenceCoding()) m_pictureEssenceCoding = picture->getPictureEssenceCoding();
    m_enabled = picture->hasPictureEssenceCoding() && isMpeg4StudioProfileCoding(picture->getPictureEssenceCoding());
    if (m_enabled) {
        // Profile and bit rate: the first MPEG-4 visual sub-descriptor, else an MPEG descriptor.
        std::shared_ptr<truv::MPEG4VisualSubDescriptor> visual;
        for (std::size_t i = 0; i < picture->getSubDescriptorsCount() && !visual; ++i)
            visual = std::dynamic_pointer_cast<truv::MPEG4VisualSubDescriptor>(picture->getSubDescriptor(i));
        if (visual) {
            if (visual->hasProfileAndLevel()) setProfileAndLevel(visual->getProfileAndLevel());
            if (visual->hasBitRate()) m_bitRate = visual->getBitRate();
        } else if (const auto mpeg = std::dynamic_pointer_cast<truv::MPEGVideoDescriptor>(picture)) {
            // Reached when there is no visual sub-descriptor, so values from the two sources are
            // not mixed.
            if (mpeg->hasProfileAndLevel()) setProfileAndLevel(mpeg->getProfileAndLevel());
            if (mpeg->hasBitRate()) m_bitRate = mpeg->getBitRate();
        }
        if (picture->hasDisplayWidth()) m_displayWidth = picture->getDisplayWidth();
        if (picture->hasDisplayHeight()) m_displayHeight = picture->getDisplayHeight();
        if (picture->hasFrameLayout()) m_fullFrame = picture->getFrameLayout() == 0;
        if (const auto cdci = std::dynamic_pointer_cast<truv::CDCIPictureDescriptor>(picture)) {
            if (cdci->hasComponentDepth()) m_componentDepth = cdci->getComponentDepth();
            if (cdci->hasHorizontalSubsampling())
                m_subsampling = std::make_pair(cdci->getHorizontalSubsampling(),
                                               cdci->hasVerticalSubsampling() ? cdci->getVerticalSubsampling() : 0u);
            m_kind = Kind::CDCI;
        } else if (const auto rgba = std::dynamic_pointer_cast<truv::RGBAPictureDescriptor>(picture)) {
            // The first component's depth stands for the whole pixel layout.
            if (rgba->hasPixelLayout() && !rgba->getPixelLayout().empty()) m_componentDepth = rgba->getPixelLayout().front().second;
            m_subsampling = std::make_pair(1u, 1u);
            m_kind = Kind::RGBA;
        }
    }
    const auto material = findFirstOfType<truv::MaterialPackage>(preface->getContentStorage(), &truv::ContentStorage::getPackage,
                                                                 &truv::ContentStorage::getPackagesCount);
    if (material)
        for (std::size_t i = 0; i < material->getTracksCount(); ++i)
            if (const auto track = std::dynamic_pointer_cast<truv::TimelineTrack>(material->getTrack(i)))
                if (track->hasEditRate()) m_editRate = track->getEditRate();
}

bool QrLmBitstreamValidator::isPictureKey(const truv::KLVKey& key) const { return key.equalsIgnoringVersion(kMpegPictureKey); }
const util::uuid& QrLmBitstreamValidator::inconsistencyId() const { return E_MXFVALIDATOR_INCONSISTENT_QRLM_BITSTREAM_METADATA; }

void QrLmBitstreamValidator::checkFrame(const std::uint8_t* data, std::uint64_t length) {
    QrLmFrameInfo info;
    try {
        // After a failure nothing is compared, as info was not filled in.
        info = parseQrLmFrame(data, length);
    } catch (const util::assertion_failure& failure) {
        reportParseError(E_MXFVALIDATOR_QRLM_BITSTREAM_ERROR, "QrLm", failure.what());
        return;
    }
    setProfileAndLevel(info.profile_and_level);
    if (m_pictureEssenceCoding && !m_codingLabelReported &&
        !m_pictureEssenceCoding->equalsIgnoringVersion(qrlmCodingLabel(info.profile_and_level))) {
        m_codingLabelReported = true;
        warning(E_MXFVALIDATOR_INCONSISTENT_QRLM_BITSTREAM_METADATA, "inconsistent pictureEssenceCoding and QrLm profile and level");
    }
    // The first argument is the condition that should hold: a full-frame layout goes with a
    // progressive sequence, other layouts with an interlaced one.
    if (m_fullFrame) reportInconsistency(info.progressive_sequence == *m_fullFrame, "progressive_sequence", "PictureDescriptor.FrameLayout");
    if (m_kind) reportInconsistency(info.rgb_components == (*m_kind == Kind::RGBA), "rgb_components", "RGBAPictureDescriptor");
    if (m_subsampling) reportInconsistency(info.chroma == *m_subsampling, "chroma_format", "PictureDescriptor.Subsampling");
    if (m_componentDepth && m_kind)
        reportInconsistency(info.bit_depth == *m_componentDepth, "bits_per_pixel",
                            *m_kind == Kind::RGBA ? "RGBADescriptor.Components.Size" : "CDCIDescriptor.ComponentDepth");
    if (m_displayWidth) reportInconsistency(info.video_object_layer_width == *m_displayWidth, "video_object_layer_width", "PictureDescriptor.DisplayWidth");
    // For interlaced pictures DisplayHeight is compared as the height of one field, so a coded
    // height of 1080 matches 540.
    if (m_displayHeight)
        reportInconsistency(info.video_object_layer_height / (info.progressive_sequence ? 1 : 2) == *m_displayHeight,
                            "video_object_layer_height", "PictureDescriptor.DisplayHeight");
    if (m_editRate) {
        const auto& e = *m_editRate;
        const auto& f = info.frameRate;
        // Multiplying crosswise makes 50/2 equal to 25/1 without reducing either. The test of the
        // denominators is needed because 0/0 would otherwise equal every rate, both products being
        // 0.
        const bool same = ((e.denominator == 0) == (f.denominator == 0)) &&
                          std::int64_t(e.denominator) * f.numerator == std::int64_t(f.denominator) * e.numerator;
        reportInconsistency(same, "frame_rate_code", "TimelineTrack.EditRate");
    }
    if (m_bitRate) reportInconsistency(info.bitRate == *m_bitRate, "bit_rate", "MPEGDescriptor.BitRate");

    // Without a frame rate there is no frame size to expect; the rate comparison tells of it.
    if (!m_frameSizeReported && info.frameRate.denominator > 0 && info.frameRate.numerator > 0) {
        util::assert_true(info.bitRate != 0, "valid bit rate");
        // Rounds up to whole frames per second: 30000/1001 counts as 30 and 24000/1001 as 24.
        const std::uint64_t fps = (std::uint64_t(info.frameRate.numerator) + info.frameRate.denominator - 1) / info.frameRate.denominator;
        // Bytes per frame, rounded down: 440000000 bits per second at 25 frames gives 2200000. The
        // match must be exact, so a frame one byte longer is reported.
        const std::uint64_t expected = info.bitRate / fps / 8;
        if (expected != length) {
            warning(E_MXFVALIDATOR_QRLM_BITSTREAM_ERROR,
                    (boost::format("unexpected QrLm frame size, expected %1%, actual %2%") % expected % length).str());
            m_frameSizeReported = true;
        }
    }
    // The two fields of an interlaced frame must take the same number of bytes, with the split at
    // the second VOS. A progressive frame has no second field and is left out.
    if (!info.progressive_sequence && !m_fieldSizeReported && info.firstFieldSize != info.secondFieldSize) {
        error(E_MXFVALIDATOR_QRLM_BITSTREAM_ERROR, (boost::format("QrLm odd and even fields are not the same size, first %1%, second %2%") %
                                                    info.firstFieldSize % info.secondFieldSize).str());
        m_fieldSizeReported = true;
    }
}

}  // namespace veridane
}  // namespace velk
