/*
 * Implements a link in a chain of handlers: callbacks are passed on to the next handler of their
 * kind if there is one, and picture elements are also parsed and checked on the way. Header
 * metadata has to come before the essence, because it selects the D-10 or long-GOP mode and stores
 * the descriptor's values. Picture elements of the selected mode then have their sequence header
 * compared with fixed parameters and those stored values, while their picture headers feed the GOP
 * statistics. The end of the stream compares the statistics with the descriptor. Names already
 * reported are remembered, so a deviation that runs through the clip gives one finding.
 */
#include "core/essence/mpeg2/mpeg2_bitstream_validator.h"

#include <boost/format.hpp>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"
#include "truv/HeaderMetadata.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// isModeKey compares both keys without regard to the version byte, so the version written here
// does not restrict what matches.
const truv::KLVKey kLongGopPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00}};
const truv::KLVKey kD10PictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00}};

// Matched against essenceContainerKind in headerMetadata; a file of another kind gets neither mode
// and its pictures are only passed on.
constexpr std::uint16_t kD10Kind = 0x0101;
constexpr std::uint16_t kMpegFrameWrappedKind = 0x0203;
// Used when no family is known. It sets the lower limit of a frame to 150000 bytes at 25 Hz and to
// 125125 bytes at 30000/1001 Hz.
constexpr std::uint64_t kLowestD10BitRate = 30000000;
constexpr truv::FindingKind kIllegalPicture = truv::FindingKind::IllegalPicture;

// A D-10 line standard: its pictures' rate and lines, the most bytes a frame may have, and the
// vbv_delay of its pictures.
struct D10LineStandard {
    truv::MXFRational rate;
    std::uint32_t height;
    std::uint64_t mostFrameBytes;
    std::uint16_t vbvDelay;
};
// The byte limits are one frame at 50 Mbit/s: 50000000 / 8 / 25 = 250000, and 50000000 * 1001 /
// 240000 = 208541 after rounding down. The vbv_delay values are one frame period in 90 kHz ticks:
// 90000 / 25 = 3600 and 90000 * 1001 / 30000 = 3003. Heights count the lines of the whole frame,
// not of a field.
constexpr D10LineStandard k625{{25, 1}, 608, 250000, 3600};
constexpr D10LineStandard k525{{30000, 1001}, 512, 208541, 3003};

// The chroma subsampling of a long-GOP profile and level; none for a profile without a test.
std::optional<std::pair<std::uint32_t, std::uint32_t>> chromaOfProfileAndLevel(std::uint8_t profileAndLevel) {
    // Pairs are horizontal then vertical subsampling, the order of m_subsampling: (2, 2) is 4:2:0
    // and (2, 1) is 4:2:2.
    switch (profileAndLevel) {
    case 0x44:
    case 0x46: return std::make_pair(2u, 2u);
    case 0x82: return std::make_pair(2u, 1u);
    default: return std::nullopt;
    }
}

// The result points at one of the two constants, so it stays valid and needs no release. A rate
// that equals neither gives null, which checkD10Sequence reports as an unexpected frame rate.
const D10LineStandard* d10LineStandardOfRate(const truv::MXFRational& rate) {
    for (const D10LineStandard* standard : {&k625, &k525})
        if (rationalsEqual(rate, standard->rate)) return standard;
    return nullptr;
}

// 06.0e.2b.34.04.01.01.vv.04.01.02.02.01.xx.yy.zz, or 0e.06.41.02.01 in bytes 8 to 12 for half height.
truv::KLVKey codingLabel(std::uint8_t version, bool halfHeight, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    if (halfHeight) return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, version, 0x0e, 0x06, 0x41, 0x02, 0x01, b13, b14, b15}};
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, version, 0x04, 0x01, 0x02, 0x02, 0x01, b13, b14, b15}};
}

}  // namespace

truv::KLVKey mpeg2EssenceCodingForProfileLevel(std::uint8_t profileAndLevel, bool halfHeight) {
    // The version bytes differ between labels, but checkMPEG2CodingLabel ignores them when it
    // compares. Two of the profiles have a label for full height only; with halfHeight set they
    // break out of the switch and end in the assertion like an unknown value.
    switch (profileAndLevel) {
    case 0x44: return halfHeight ? codingLabel(0x03, true, 0x03, 0x03, 0x01) : codingLabel(0x03, false, 0x03, 0x03, 0x00);
    case 0x46: return halfHeight ? codingLabel(0x03, true, 0x05, 0x03, 0x01) : codingLabel(0x08, false, 0x05, 0x03, 0x00);
    case 0x48: if (!halfHeight) return codingLabel(0x03, false, 0x01, 0x11, 0x00); break;
    case 0x82: return halfHeight ? codingLabel(0x03, true, 0x04, 0x03, 0x01) : codingLabel(0x03, false, 0x04, 0x03, 0x00);
    case 0x85: if (!halfHeight) return codingLabel(0x03, false, 0x02, 0x03, 0x00); break;
    default: break;
    }
    util::assert_true(false, "recognized profileAndLevel");
    // Not reached, since the assertion above throws; it only gives the function a return value on
    // this path.
    return {};
}

MPEG2BitstreamValidator::MPEG2BitstreamValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                                                 truv::MXFGCStructureHandler* nextGCStructure,
                                                 truv::MXFStructureHandler* nextStructure)
    : m_nextMetadata(nextMetadata), m_nextEssence(nextEssence), m_nextGCStructure(nextGCStructure), m_nextStructure(nextStructure) {}

void MPEG2BitstreamValidator::setErrorHandler(truv::ErrorHandler* handler) {
    m_errorHandler = handler;
    // The comparisons made in endStream report through m_gop, so it needs the same handler.
    m_gop.setErrorHandler(handler);
}

void MPEG2BitstreamValidator::startHeaderMetadata() {
    // With both modes off no picture is checked until headerMetadata turns one on. Only the modes
    // are cleared here: stored descriptor values, counters and reported names carry over to the
    // next set of metadata.
    m_longGopMode = false;
    m_d10Mode = false;
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}

void MPEG2BitstreamValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}

void MPEG2BitstreamValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}

void MPEG2BitstreamValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    // A root that is not a Preface is passed on but changes neither the modes nor the stored
    // values.
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return;
    const std::uint16_t kind = essenceContainerKind(root);
    // D-10 mode depends on the container kind alone, so D-10 pictures are checked against the
    // fixed parameters even without a picture descriptor. Long-GOP mode is set further down and
    // does need one.
    m_d10Mode = kind == kD10Kind;
    if (kind != kD10Kind && kind != kMpegFrameWrappedKind) return;
    m_d10Family.reset();
    // The first label that names a family wins; the labels after it are skipped.
    for (const truv::KLVKey& label : preface->getEssenceContainers())
        if (!m_d10Family) m_d10Family = d10FamilyOfContainer(label);

    const auto storage = preface->getContentStorage();
    const auto source = findFirstOfType<truv::SourcePackage>(storage, &truv::ContentStorage::getPackage,
                                                             &truv::ContentStorage::getPackagesCount);
    const auto descriptor = source ? source->getDescriptor() : nullptr;
    std::shared_ptr<truv::PictureDescriptor> picture;
    // A file with several kinds of essence has a MultipleDescriptor, of which the first picture
    // descriptor is used. Otherwise the package's own descriptor must be the picture descriptor,
    // or the cast leaves picture null.
    if (const auto multiple = std::dynamic_pointer_cast<truv::MultipleDescriptor>(descriptor)) {
        for (std::size_t i = 0; i < multiple->getFileDescriptorsCount() && !picture; ++i)
            picture = std::dynamic_pointer_cast<truv::PictureDescriptor>(multiple->getFileDescriptor(i));
    } else {
        picture = std::dynamic_pointer_cast<truv::PictureDescriptor>(descriptor);
    }

    if (picture) {
        if (picture->hasPictureEssenceCoding()) m_pictureEssenceCoding = picture->getPictureEssenceCoding();
        if (!m_d10Family && m_pictureEssenceCoding) m_d10Family = d10FamilyOfCoding(*m_pictureEssenceCoding);
        // MPEG-4 studio profile pictures can come in the same kind of container. Their coding
        // label keeps the mode off, so they are not handed to the MPEG-2 parser.
        m_longGopMode = kind == kMpegFrameWrappedKind &&
                        !(m_pictureEssenceCoding && isMpeg4StudioProfileCoding(*m_pictureEssenceCoding));
        if (picture->hasAspectRatio()) m_aspectRatio = picture->getAspectRatio();
        const auto mpeg = std::dynamic_pointer_cast<truv::MPEGVideoDescriptor>(picture);
        // For D-10 these fields are not read, so their comparisons in checkSequence and endStream
        // have no declared value to work with.
        if (m_longGopMode && mpeg) {
            // Goes through the setter so that the declared value becomes the reference: the first
            // sequence header is then compared with it instead of setting it.
            if (mpeg->hasProfileAndLevel()) setProfileAndLevel(mpeg->getProfileAndLevel());
            if (mpeg->hasBitRate()) m_bitRate = mpeg->getBitRate();
            if (mpeg->hasConstantBFrames()) m_constantBFrames = mpeg->getConstantBFrames();
            if (mpeg->hasClosedGOP()) m_closedGOP = mpeg->getClosedGOP();
            if (mpeg->hasIdenticalGOP()) m_identicalGOP = mpeg->getIdenticalGOP();
            if (mpeg->hasMaxGOP()) m_maxGOP = mpeg->getMaxGOP();
            if (mpeg->hasBPictureCount()) m_bPictureCount = mpeg->getBPictureCount();
            if (mpeg->hasLowDelay()) setLowDelay(mpeg->getLowDelay());
        }
        if (const auto cdci = std::dynamic_pointer_cast<truv::CDCIPictureDescriptor>(picture)) {
            if (cdci->hasComponentDepth()) m_componentDepth = cdci->getComponentDepth();
            // A missing vertical value is stored as 0. The pair (2, 0) equals neither 4:2:0 nor
            // 4:2:2, so a picture of either kind is reported as inconsistent.
            if (cdci->hasHorizontalSubsampling())
                m_subsampling = std::make_pair(cdci->getHorizontalSubsampling(),
                                               cdci->hasVerticalSubsampling() ? cdci->getVerticalSubsampling() : 0u);
        }
        // Has to precede the display height, because the half-height test below depends on the
        // layout.
        if (picture->hasFrameLayout()) m_fullFrame = picture->getFrameLayout() == 0;
        if (picture->hasDisplayWidth()) m_displayWidth = picture->getDisplayWidth();
        if (picture->hasDisplayHeight()) {
            m_displayHeight = picture->getDisplayHeight();
            // Half height means 540 lines when the descriptor counts a full frame and 270 when it
            // counts a field. With separate fields, 540 lines belong to a 1080-line frame and give
            // false; an absent layout is treated like separate fields.
            m_halfHeight = *m_displayHeight == (m_fullFrame.value_or(false) ? 540u : 270u);
        }
        if (picture->hasStoredWidth()) m_storedWidth = picture->getStoredWidth();
        if (picture->hasStoredHeight()) m_storedHeight = picture->getStoredHeight();
    }

    const auto material = findFirstOfType<truv::MaterialPackage>(storage, &truv::ContentStorage::getPackage,
                                                                 &truv::ContentStorage::getPackagesCount);
    // Each timeline track with an edit rate overwrites the one before, so the last such track
    // decides.
    if (material)
        for (std::size_t i = 0; i < material->getTracksCount(); ++i)
            if (const auto track = std::dynamic_pointer_cast<truv::TimelineTrack>(material->getTrack(i)))
                if (track->hasEditRate()) m_editRate = track->getEditRate();
}

bool MPEG2BitstreamValidator::isModeKey(const truv::KLVKey& key) const {
    return (m_longGopMode && key.equalsIgnoringVersion(kLongGopPictureKey)) ||
           (m_d10Mode && key.equalsIgnoringVersion(kD10PictureKey));
}

bool MPEG2BitstreamValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The next handler is asked first and on its own line, so that it sees the call even for a key
    // this validator wants anyway.
    const bool wanted = m_nextEssence && m_nextEssence->acceptElement(key, length);
    return wanted || isModeKey(key);
}

void MPEG2BitstreamValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
    if (!isModeKey(key)) return;
    if (m_locator) {
        // The locator stands behind the element just read, so its start is the position less the
        // length: 5000 after an element of 1200 bytes gives 3800. The scope object must live
        // through checkElement for findings to carry that position.
        const std::streampos start = m_locator->streampos() - std::streamoff(length);
        truv::TRUVOverridableLocator::Scope scope(m_locator.get(), start);
        checkElement(data, length);
    } else {
        checkElement(data, length);
    }
}

void MPEG2BitstreamValidator::checkElement(const std::uint8_t* data, std::uint64_t length) {
    MPEG2FrameInfo info;
    try {
        // A parse failure is reported for each element it occurs in, with its frame number, and
        // ends the checks of that element. Such an element adds nothing to the GOP statistics or
        // to m_pictures.
        info = parseMPEG2Frame(data, length);
    } catch (const util::assertion_failure& failure) {
        // What a D-10 element holds is a picture of the family or no picture the clip can hold.
        if (m_errorHandler)
            m_errorHandler->finding(E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR, 2,
                                    (boost::format("error parsing MPEG2 bitstream for frame %d: %s") % m_frameIndex %
                                     failure.what())
                                        .str(),
                                    m_d10Mode ? kIllegalPicture : truv::FindingKind::Plain);
        return;
    }
    // In long-GOP mode a picture without a sequence header is normal, so only D-10 reports its
    // absence.
    if (info.sequence.present)
        checkSequence(info, length);
    else if (m_d10Mode)
        // Every D-10 picture opens with its sequence header: without one the element holds no picture.
        reportUnexpectedValue("coded frame size", false, kIllegalPicture);
    if (info.picture.present) checkPicture(info);
    // Unlike the parameter checks this is not limited to one report: each element with an end code
    // gives an error.
    if (info.sequenceEndCode && m_errorHandler)
        m_errorHandler->error(E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE, "bitstream should not contain sequence end code");
}

void MPEG2BitstreamValidator::checkSequence(const MPEG2FrameInfo& info, std::uint64_t length) {
    const MPEG2SequenceInfo& s = info.sequence;
    // Must run before the long-GOP checks: checkVbvBufferAndChroma returns early without
    // m_profileAndLevel and dereferences m_clipProfileAndLevel, and this call fills both if they
    // are empty.
    setProfileAndLevel(s.profile_and_level_indication);
    checkMPEG2CodingLabel(s.profile_and_level_indication, m_halfHeight);
    if (m_longGopMode) {
        checkVbvBufferAndChroma(s);
        if (info.picture.present) checkPictureStructure(s, info.picture);
    }
    if (m_d10Mode) checkD10Sequence(info, length);

    // Full-frame layout requires a progressive sequence and any other layout an interlaced one. No
    // layout in the descriptor means no comparison.
    if (m_fullFrame) reportInconsistency("progressive_sequence", "PictureDescriptor.FrameLayout", s.progressive_sequence == *m_fullFrame);
    // A long-GOP picture of another chroma or size than the descriptor's, or a D-10 one of another
    // height or rate, is none the clip can hold.
    const truv::FindingKind longGopPicture = m_longGopMode ? kIllegalPicture : truv::FindingKind::Plain;
    const truv::FindingKind d10Picture = m_d10Mode ? kIllegalPicture : truv::FindingKind::Plain;
    if (m_subsampling)
        reportInconsistency("chroma_format", "PictureDescriptor.Subsampling", *m_subsampling == s.chroma_subsampling,
                            longGopPicture);
    // The descriptor's height is taken as that of a field when the sequence is interlaced: 1080
    // coded lines are compared as 540, and the 608 of a D-10 picture as 304.
    const std::uint32_t fieldHeight = s.progressive_sequence ? s.height : s.height / 2;
    const auto width = m_d10Mode ? m_storedWidth : m_displayWidth;
    const auto height = m_d10Mode ? m_storedHeight : m_displayHeight;
    // In D-10 mode a mismatch here stays a plain finding; the width that makes a D-10 picture
    // illegal is tested against 720 in checkD10Sequence.
    if (width)
        reportInconsistency("video_object_layer_width", m_d10Mode ? "PictureDescriptor.StoredWidth" : "PictureDescriptor.DisplayWidth",
                            *width == s.width, longGopPicture);
    if (height)
        reportInconsistency("video_object_layer_height",
                            m_d10Mode ? "PictureDescriptor.StoredHeight" : "PictureDescriptor.DisplayHeight", *height == fieldHeight,
                            m_d10Mode ? d10Picture : longGopPicture);
    if (m_editRate)
        reportInconsistency("frame_rate_code", "TimelineTrack.EditRate", rationalsEqual(s.frame_rate, *m_editRate), d10Picture);
    if (m_bitRate) reportInconsistency("bit_rate", "MPEGDescriptor.BitRate", s.bit_rate == *m_bitRate);

    // A D-10 descriptor's value is not read, so there the first sequence header sets the reference
    // for the later ones.
    setLowDelay(s.low_delay);
    if (m_aspectRatio)
        reportInconsistency("aspect_ratio_information", "PictureDescriptor.AspectRatio", rationalsEqual(s.aspect_ratio, *m_aspectRatio));
}

void MPEG2BitstreamValidator::checkD10Sequence(const MPEG2FrameInfo& info, std::uint64_t length) {
    const MPEG2SequenceInfo& s = info.sequence;
    reportUnexpectedValue("profile_and_level_indication", s.profile_and_level_indication == 0x85, kIllegalPicture);
    reportUnexpectedValue("chroma_format", s.chroma_subsampling == std::make_pair(2u, 1u), kIllegalPicture);
    reportUnexpectedValue("progressive_sequence", !s.progressive_sequence);
    reportUnexpectedValue("video_object_layer_width", s.width == 720, kIllegalPicture);
    // The clip's family names its line standard: a picture of the other one, or of any other
    // rate, is not the clip's, whatever its own header says. Without a family named, the
    // picture's own rate picks the line standard.
    const D10LineStandard* standard =
        m_d10Family ? (m_d10Family->at625 ? &k625 : &k525) : d10LineStandardOfRate(s.frame_rate);
    // Null is possible only without a family, when the picture's rate is neither standard's. No
    // height, size or delay can be expected then, so the rest is skipped.
    if (!standard) {
        reportUnexpectedValue("frame_rate_code", false, kIllegalPicture);
        return;
    }
    // Can fail only when the family chose the standard; otherwise the standard was picked by this
    // very rate.
    reportUnexpectedValue("frame_rate_code", rationalsEqual(s.frame_rate, standard->rate), kIllegalPicture);
    reportUnexpectedValue("video_object_layer_height", s.height == standard->height, kIllegalPicture);
    // A D-10 picture is stuffed to the bytes its family's bit rate gives a frame: a shorter element
    // is cut or of another family, whatever its own header says. Without a family named, the
    // lowest rate of them all.
    const std::uint64_t bitRate = m_d10Family ? m_d10Family->bitRate : kLowestD10BitRate;
    // Bytes per frame, bit rate / 8 / frame rate, rounded down. At 50 Mbit/s and 25 Hz this is
    // 50000000 * 1 / 200 = 250000, equal to the upper limit, so exactly one length passes. The
    // arithmetic has to be 64-bit: 30000000 * 1001 already exceeds 32 bits.
    const std::uint64_t fewest = bitRate * std::uint64_t(standard->rate.denominator) /
                                 (8 * std::uint64_t(standard->rate.numerator));
    reportUnexpectedValue("coded frame size", length <= standard->mostFrameBytes && length >= fewest, kIllegalPicture);
    if (info.picture.present) reportUnexpectedValue("vbv_delay", info.picture.vbv_delay == standard->vbvDelay);
}

void MPEG2BitstreamValidator::checkPicture(const MPEG2FrameInfo& info) {
    const MPEG2PictureInfo& p = info.picture;
    // D-10 pictures are independent intra frames, so the fields have fixed values. Only a wrong
    // coding type marks the picture as illegal; the other deviations are plain findings.
    if (m_d10Mode) {
        reportUnexpectedValue("temporal_reference", p.temporal_reference == 0);
        reportUnexpectedValue("picture_coding_type", p.picture_coding_type == 1, kIllegalPicture);
        reportUnexpectedValue("picture_structure", p.picture_structure == 3);
        reportUnexpectedValue("intra_dc_precision", p.intra_dc_precision == 2);
        reportUnexpectedValue("frame_pred_frame_dct", !p.frame_pred_frame_dct);
        reportUnexpectedValue("q_scale_type", p.q_scale_type);
        reportUnexpectedValue("intra_vlc_format", p.intra_vlc_format);
        reportUnexpectedValue("alternate_scan", !p.alternate_scan);
        reportUnexpectedValue("top_field_first", p.top_field_first);
        reportUnexpectedValue("repeat_first_field", !p.repeat_first_field);
        reportUnexpectedValue("progressive_frame", !p.progressive_frame);
    }
    if (info.gop.present && p.picture_coding_type == 1) {
        if (!info.gop.closed_gop) m_gop.setNotClosed();
        if (!m_gop.currentGop().empty()) m_gop.endGop(false);
    }
    m_gop.addPicture(p.picture_coding_type);
    ++m_pictures;
}

void MPEG2BitstreamValidator::setProfileAndLevel(std::uint8_t value) {
    if (!m_clipProfileAndLevel) m_clipProfileAndLevel = value;
    // Gives at most one warning. With 0x44 declared and pictures of 0x46, the first picture warns
    // and leaves 0x44 in place; from the second on, the set flag leads into this branch, which
    // takes over the new value silently and keeps the flag. m_clipProfileAndLevel stays at 0x44
    // throughout.
    if (!m_profileAndLevel || m_profileAndLevelReported) {
        m_profileAndLevel = value;
        return;
    }
    m_profileAndLevelReported = value != *m_profileAndLevel;
    if (m_profileAndLevelReported && m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, "inconsistent MPEG2 profile and level");
}

void MPEG2BitstreamValidator::setLowDelay(bool value) {
    // Works like setProfileAndLevel: the first value is the reference, the first deviation warns,
    // and after that the latest value is stored without a report.
    if (!m_lowDelay || m_lowDelayReported) {
        m_lowDelay = value;
        return;
    }
    m_lowDelayReported = value != *m_lowDelay;
    if (m_lowDelayReported && m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, "inconsistent low delay indicator");
}

void MPEG2BitstreamValidator::checkMPEG2CodingLabel(std::uint8_t profileAndLevel, bool halfHeight) {
    // Repeated for each sequence header until the first mismatch, which sets the flag and ends the
    // comparison for good.
    if (!m_longGopMode || !m_pictureEssenceCoding || m_codingLabelReported) return;
    const truv::KLVKey expected = mpeg2EssenceCodingForProfileLevel(profileAndLevel, halfHeight);
    m_codingLabelReported = !expected.equalsIgnoringVersion(*m_pictureEssenceCoding);
    if (m_codingLabelReported && m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
                                "inconsistent pictureEssenceCoding and MPEG2 profile and level");
}

void MPEG2BitstreamValidator::checkVbvBufferAndChroma(const MPEG2SequenceInfo& s) {
    if (!m_profileAndLevel) return;
    // This is the descriptor's bit rate, not the picture's. Without one, 0 matches none of the
    // rates below, so only the profile with a fixed size still has its buffer tested.
    const std::uint32_t bitRate = m_bitRate.value_or(0);
    std::optional<std::uint32_t> size;
    switch (*m_profileAndLevel) {
    case 0x44:
        // editRateEquals is false for an absent edit rate, so these cases then fall through to the
        // next rate, and size may stay empty.
        if (bitRate == 18300000 && editRateEquals({50, 1}, m_editRate)) size = 361;
        else if (bitRate == 18300000 && editRateEquals({60000, 1001}, m_editRate)) size = 301;
        else if (bitRate == 35000000) size = 597;
        break;
    case 0x46:
        if (bitRate == 18300000 && editRateEquals({25, 1}, m_editRate)) size = 361;
        else if (bitRate == 18300000 && (editRateEquals({24000, 1001}, m_editRate) || editRateEquals({30000, 1001}, m_editRate)))
            size = 301;
        else if (bitRate == 25000000) size = 448;
        break;
    case 0x82: size = 1088; break;
    default: break;
    }
    // The header splits the size into a low part of 10 bits and an extension above it: 1088
    // arrives as extension 1 and value 64, while 597 has extension 0.
    if (size) reportUnexpectedValue("vbv_buffer_size", std::uint32_t(s.vbv_buffer_size_extension) * 1024 + s.vbv_buffer_size_value == *size);
    // The chroma format both the clip's profile (the first one seen) and the picture's own have:
    // a picture may name another profile than the clip's, and its chroma must be one that
    // profile has too.
    const auto hasChroma = [&s](std::uint8_t profileAndLevel) {
        const auto chroma = chromaOfProfileAndLevel(profileAndLevel);
        // A profile without a known chroma accepts any. If the clip's profile needs (2, 1) and the
        // picture's own needs (2, 2), no chroma satisfies both and the picture is reported
        // whatever it holds.
        return !chroma || s.chroma_subsampling == *chroma;
    };
    reportUnexpectedValue("chroma_format",
                          hasChroma(*m_clipProfileAndLevel) && hasChroma(s.profile_and_level_indication), kIllegalPicture);
}

void MPEG2BitstreamValidator::checkPictureStructure(const MPEG2SequenceInfo& s, const MPEG2PictureInfo& p) {
    bool expectProgressive = true;
    bool anyProgressive = false;
    // These three rates allow progressive pictures only. At 25 and 30000/1001 Hz the stream's own
    // flag decides, so the last check below cannot fail there and the flag only determines the
    // expected field order.
    if (rationalsEqual(s.frame_rate, {24000, 1001}) || rationalsEqual(s.frame_rate, {50, 1}) ||
        rationalsEqual(s.frame_rate, {60000, 1001})) {
        expectProgressive = true;
    } else if (rationalsEqual(s.frame_rate, {25, 1}) || rationalsEqual(s.frame_rate, {30000, 1001})) {
        anyProgressive = true;
    } else {
        reportUnexpectedValue("frame_rate_code", false);
        // Without a known rate there is no expected scan type, so the remaining checks are left
        // out.
        return;
    }
    const bool progressive = anyProgressive ? s.progressive_sequence : expectProgressive;
    reportUnexpectedValue("picture_structure", p.picture_structure == 3);
    // Interlaced pictures must have the top field first and progressive ones must have the flag
    // clear.
    reportUnexpectedValue("topfield_first", p.top_field_first == !progressive);
    reportUnexpectedValue("repeat_first_field", !p.repeat_first_field);
    reportUnexpectedValue("progressive_sequence", s.progressive_sequence == progressive);
}

void MPEG2BitstreamValidator::reportUnexpectedValue(const std::string& name, bool condition, truv::FindingKind kind) {
    // Returning here without a handler also keeps the name out of the set, so a report that nobody
    // received does not use it up.
    if (condition || !m_errorHandler) return;
    // insert tells whether the name is new, so one name is reported once for the validator's
    // lifetime, with the kind of its first failure. A D-10 element without a sequence header and a
    // later one of wrong length share the name "coded frame size" and give a single finding.
    if (m_reportedNames.insert(name).second)
        m_errorHandler->finding(E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, 2, "unexpected " + name + " value",
                                kind);
}

void MPEG2BitstreamValidator::reportInconsistency(const std::string& bitstreamName, const std::string& headerName, bool condition,
                                                  truv::FindingKind kind) {
    if (condition || !m_errorHandler) return;
    // The joined key keeps this apart from reportUnexpectedValue, which uses the same set: a wrong
    // chroma_format can be reported once against the fixed parameters and once against the
    // descriptor.
    if (m_reportedNames.insert(bitstreamName + "&&" + headerName).second)
        m_errorHandler->finding(E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, 1,
                                bitstreamName + " inconsistent with header metadata " + headerName, kind);
}

void MPEG2BitstreamValidator::endStream() {
    // Forwarded before the early returns, so the next handler gets the end of the stream in any
    // mode. It therefore comes ahead of the GOP findings below.
    if (m_nextStructure) m_nextStructure->endStream();
    if (!m_longGopMode && !m_d10Mode) return;
    m_gop.finish(false);
    // Without a single picture header read the statistics describe nothing.
    if (m_pictures == 0) return;
    const util::uuid& id = E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA;
    // Each comparison needs a declared value; a property the descriptor leaves out is not checked.
    if (m_constantBFrames) m_gop.checkConstantB(*m_constantBFrames, id, "MPEGDescriptor.ConstantBFrames");
    if (m_closedGOP) m_gop.checkClosedGop(*m_closedGOP, id, "MPEGDescriptor.ClosedGOP");
    if (m_identicalGOP) m_gop.checkIdenticalGop(*m_identicalGOP, id, "MPEGDescriptor.IdenticalGOP");
    if (m_maxGOP) m_gop.checkMaxGop(*m_maxGOP, id, "MPEGDescriptor.MaxGOP");
    if (m_bPictureCount) m_gop.checkMaxBPictures(*m_bPictureCount, id, "MPEGDescriptor.BPictureCount");
}

// Sound, data and compound elements are passed on unexamined; only pictureElement leads to the
// checks.
void MPEG2BitstreamValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
}
void MPEG2BitstreamValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
}
void MPEG2BitstreamValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}
void MPEG2BitstreamValidator::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}

void MPEG2BitstreamValidator::startGenericContainer(std::uint32_t bodySID) {
    if (m_nextGCStructure) m_nextGCStructure->startGenericContainer(bodySID);
}
void MPEG2BitstreamValidator::endGenericContainer() {
    if (m_nextGCStructure) m_nextGCStructure->endGenericContainer();
}
void MPEG2BitstreamValidator::startContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->startContentPackage();
    // Counts from -1, so the first content package has index 0 and a parse error names the package
    // its element is in. A picture needs its package started first to get the right number.
    ++m_frameIndex;
}
void MPEG2BitstreamValidator::endContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->endContentPackage();
}
void MPEG2BitstreamValidator::startSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->startSystemItem();
}
void MPEG2BitstreamValidator::endSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->endSystemItem();
}
void MPEG2BitstreamValidator::startEssenceItem(std::uint8_t itemType) {
    if (m_nextGCStructure) m_nextGCStructure->startEssenceItem(itemType);
}
void MPEG2BitstreamValidator::endEssenceItem() {
    if (m_nextGCStructure) m_nextGCStructure->endEssenceItem();
}
void MPEG2BitstreamValidator::fillItem(std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->fillItem(length);
}
void MPEG2BitstreamValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->unknownItem(key, length);
}

void MPEG2BitstreamValidator::runIn(std::int64_t headerPosition) {
    if (m_nextStructure) m_nextStructure->runIn(headerPosition);
}
// Passed on without resetting anything: the statistics, frame index and reported names belong to
// one run of the object, so a second stream would continue them.
void MPEG2BitstreamValidator::startStream() {
    if (m_nextStructure) m_nextStructure->startStream();
}
void MPEG2BitstreamValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    if (m_nextStructure) m_nextStructure->partition(key, pack, packSize);
}
void MPEG2BitstreamValidator::endPartition() {
    if (m_nextStructure) m_nextStructure->endPartition();
}
void MPEG2BitstreamValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_nextStructure) m_nextStructure->randomIndexPack(entries);
}

}  // namespace veridane
}  // namespace velk
