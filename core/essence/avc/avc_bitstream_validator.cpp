/*
 * Checks AVC pictures against the header metadata and against each other. Callbacks of the
 * metadata, container, partition and index chains are passed on to the next handler, and a few of
 * them also leave state behind: header facts, the package number and the kind of index. accessUnit
 * then compares each picture with that state and feeds the GOP statistics, which endStream holds
 * against the header at the end. Header metadata and startContentPackage therefore have to arrive
 * before the access units they describe. Marks and a shared set of reported texts keep most faults
 * to one message.
 */
#include "core/essence/avc/avc_bitstream_validator.h"

#include "core/api/message_ids.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

void reportUnexpectedValue(bool ok, const std::string& field, std::set<std::string>& reported,
                           truv::ErrorHandler* handler) {
    // Returns before the set is touched, so a mismatch met without a handler is not remembered as
    // reported.
    if (ok || !handler) return;
    if (reported.insert(field).second)
        handler->warning(E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS, "unexpected " + field + " value");
}

void reportInconsistency(bool ok, const std::string& bitstreamItem, const std::string& headerItem,
                         std::set<std::string>& reported, truv::ErrorHandler* handler, truv::FindingKind kind) {
    if (ok || !handler) return;
    // The key joins both names, so one bitstream item can still be reported against a second
    // header item.
    if (reported.insert(bitstreamItem + "&&" + headerItem).second)
        handler->finding(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA, 1,
                         bitstreamItem + " inconsistent with header metadata " + headerItem, kind);
}

// Interlaced 1080-line pictures are listed with 540 lines, the height of one field, while the
// 720-line sizes are the same in both branches.
bool isAvcHdPictureSize(std::uint32_t essenceKind, bool progressive, PictureSize size, std::uint16_t intraFlag) {
    if (!isAvcKind(essenceKind) || intraFlag != 1) return false;
    const std::uint32_t w = size.width, h = size.height;
    if (progressive)
        return (w == 1920 && h == 1080) || (w == 1440 && h == 1080) || (w == 1280 && h == 720) ||
               (w == 960 && h == 720);
    return (w == 1920 && h == 540) || (w == 1440 && h == 540) || (w == 1280 && h == 720) || (w == 960 && h == 720);
}

std::uint8_t avcIntraClassOfCoding(const truv::KLVKey& coding) {
    static const MaskedLabel c50 =
        MaskedLabel::fromTemplate(truv::keyFromString("06.0e.2b.34.04.01.01.00.04.01.02.02.01.32.21.00"));
    static const MaskedLabel c100 =
        MaskedLabel::fromTemplate(truv::keyFromString("06.0e.2b.34.04.01.01.00.04.01.02.02.01.32.31.00"));
    static const MaskedLabel c200 =
        MaskedLabel::fromTemplate(truv::keyFromString("06.0e.2b.34.04.01.01.00.04.01.02.02.01.32.32.00"));
    // A label that matches none of the three gives 0. checkIntraPicture takes that as no class and
    // skips its comparisons.
    return c50.matches(coding) ? 50 : c100.matches(coding) ? 100 : c200.matches(coding) ? 200 : 0;
}

AVCBitstreamValidator::AVCBitstreamValidator(truv::TRUVMetadataHandler* nextMetadata,
                                             truv::MXFGCStructureHandler* nextGc,
                                             truv::MXFStructureHandler* nextStructure,
                                             truv::MXFIndexHandler* nextIndex, int mode)
    : m_nextMetadata(nextMetadata), m_nextGc(nextGc), m_nextStructure(nextStructure), m_nextIndex(nextIndex),
      m_mode(mode) {}

void AVCBitstreamValidator::setErrorHandler(truv::ErrorHandler* handler) {
    m_errorHandler = handler;
    // The GOP statistics report through the same handler, so both have to be changed together.
    m_gop.setErrorHandler(handler);
}

// ---- pass-through callbacks

void AVCBitstreamValidator::startHeaderMetadata() {
    // Cleared until headerMetadata finds an AVC container again; while it is false, endStream
    // skips the GOP checks. The facts in m_header stay, so a repeated header can be compared with
    // the earlier one.
    m_isAvc = false;
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}
void AVCBitstreamValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}
void AVCBitstreamValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}
void AVCBitstreamValidator::startGenericContainer(std::uint32_t sid) {
    if (m_nextGc) m_nextGc->startGenericContainer(sid);
}
void AVCBitstreamValidator::endGenericContainer() {
    if (m_nextGc) m_nextGc->endGenericContainer();
}
void AVCBitstreamValidator::startContentPackage() {
    if (m_nextGc) m_nextGc->startContentPackage();
    // The count starts at -1, so the first package becomes number 0, the one
    // checkParameterSetLocation treats as the start of the file.
    ++m_contentPackage;
}
void AVCBitstreamValidator::endContentPackage() {
    if (m_nextGc) m_nextGc->endContentPackage();
}
void AVCBitstreamValidator::startSystemItem() {
    if (m_nextGc) m_nextGc->startSystemItem();
}
void AVCBitstreamValidator::endSystemItem() {
    if (m_nextGc) m_nextGc->endSystemItem();
}
void AVCBitstreamValidator::startEssenceItem(std::uint8_t itemType) {
    if (m_nextGc) m_nextGc->startEssenceItem(itemType);
}
void AVCBitstreamValidator::endEssenceItem() {
    if (m_nextGc) m_nextGc->endEssenceItem();
}
void AVCBitstreamValidator::fillItem(std::uint64_t length) {
    if (m_nextGc) m_nextGc->fillItem(length);
}
void AVCBitstreamValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextGc) m_nextGc->unknownItem(key, length);
}
void AVCBitstreamValidator::runIn(std::int64_t position) {
    if (m_nextStructure) m_nextStructure->runIn(position);
}
void AVCBitstreamValidator::startStream() {
    if (m_nextStructure) m_nextStructure->startStream();
}
void AVCBitstreamValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t size) {
    if (m_nextStructure) m_nextStructure->partition(key, pack, size);
}
void AVCBitstreamValidator::endPartition() {
    if (m_nextStructure) m_nextStructure->endPartition();
}
void AVCBitstreamValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_nextStructure) m_nextStructure->randomIndexPack(entries);
}
void AVCBitstreamValidator::startIndexTable() {
    if (m_nextIndex) m_nextIndex->startIndexTable();
}
void AVCBitstreamValidator::endIndexTable() {
    if (m_nextIndex) m_nextIndex->endIndexTable();
}
void AVCBitstreamValidator::indexTableSegment(const truv::IndexTableSegment& segment) {
    if (m_nextIndex) m_nextIndex->indexTableSegment(segment);
    // A byte count of 0 means that edit units vary in size. The latest segment decides, and before
    // the first one the size is taken as variable, so checkPictureSize then tests an upper limit
    // and not an exact length.
    m_vbeIndex = segment.editUnitByteCount == 0;
}

// ---- header metadata

void AVCBitstreamValidator::checkFirstValue(FirstValue& rule, std::uint8_t value, const char* message) {
    // The first value is the reference. With 100, 100, 110 the third call warns and sets the mark;
    // from then on values are stored but no longer compared. Header and bitstream share a rule for
    // the profile, its constraint and the level, so a parameter set is measured against the
    // header's value if there was one, and otherwise against the first parameter set.
    if (!rule.value || rule.mark) {
        rule.value = value;
        return;
    }
    if (*rule.value == value) return;
    if (m_errorHandler) m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA, message);
    rule.mark = true;
}

void AVCBitstreamValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    // Facts are read for an AVC container alone; for other essence m_header keeps what it had.
    m_isAvc = isAvcKind(essenceContainerKind(root));
    if (m_isAvc) readHeader(root);
}

// Runs again for each AVC header met. A property missing from a later header leaves the earlier
// value in place, since most assignments depend on the property being present.
void AVCBitstreamValidator::readHeader(const std::shared_ptr<truv::MetadataRoot>& root) {
    AVCHeaderFacts& h = m_header;
    auto picture = sourcePictureDescriptor(root);
    if (picture) {
        m_pictureDescriptorFound = true;
        if (auto avc = avcSubDescriptor(picture)) {
            if (avc->hasProfile()) checkFirstValue(m_profile, avc->getProfile(), "inconsistent AVC profile");
            if (avc->hasProfileConstraint())
                checkFirstValue(m_profileConstraint, avc->getProfileConstraint(), "inconsistent AVC profile constraint");
            if (avc->hasLevel()) checkFirstValue(m_level, avc->getLevel(), "inconsistent AVC level");
            if (avc->hasSequenceParameterSetFlag()) {
                std::uint8_t v = avc->getSequenceParameterSetFlag();
                // The same first-value rule, written out because the value lives in m_header,
                // where checkParameterSetLocation reads it. The mark is shared as well: once two
                // headers disagree, the location of the sets is no longer checked.
                if (!h.spsFlag || m_spsFlagMark) h.spsFlag = v;
                else if (*h.spsFlag != v) {
                    if (m_errorHandler)
                        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
                                                "inconsistent sequence parameter set flag");
                    m_spsFlagMark = true;
                }
            }
            if (avc->hasPictureParameterSetFlag()) {
                std::uint8_t v = avc->getPictureParameterSetFlag();
                if (!h.ppsFlag || m_ppsFlagMark) h.ppsFlag = v;
                else if (*h.ppsFlag != v) {
                    if (m_errorHandler)
                        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
                                                "inconsistent picture parameter set flag");
                    m_ppsFlagMark = true;
                }
            }
            if (avc->hasConstantBPicture()) h.constantBPicture = avc->getConstantBPicture();
            // endStream compares this value with 0 if the stream turns out to have no B pictures.
            checkFirstValue(m_decodingDelay, avc->getDecodingDelay(), "inconsistent decoding delay");
            if (avc->hasClosedGOP()) h.closedGop = avc->getClosedGOP();
            if (avc->hasIdenticalGOP()) h.identicalGop = avc->getIdenticalGOP();
            if (avc->hasMaxGOP()) h.maxGop = avc->getMaxGOP();
            if (avc->hasBPictureCount()) h.bPictureCount = avc->getBPictureCount();
            if (avc->hasMaximumRefFrames()) h.maximumRefFrames = avc->getMaximumRefFrames();
            if (avc->hasMaximumBitRate()) h.maximumBitRate = avc->getMaximumBitRate();
        } else if (picture->hasPictureEssenceCoding()) {
            // Filled just when there is no AVC sub-descriptor. checkEssenceCoding depends on it,
            // and so does the class table in checkPictureSize through intraClass. codingClass
            // below is set in both cases and serves checkIntraPicture.
            h.pictureEssenceCoding = picture->getPictureEssenceCoding();
            h.intraClass = avcIntraClassOfCoding(*h.pictureEssenceCoding);
        }
        if (picture->hasPictureEssenceCoding())
            h.codingClass = avcIntraClassOfCoding(picture->getPictureEssenceCoding());
        if (picture->hasDisplayWidth()) h.displayWidth = picture->getDisplayWidth();
        if (picture->hasDisplayHeight()) h.displayHeight = picture->getDisplayHeight();
        // Layout 0 is a full frame; any other layout counts as interlaced here, and display
        // heights are then read as field heights.
        h.progressive = picture->getFrameLayout() == 0;
        if (picture->hasCaptureGamma()) h.captureGamma = picture->getCaptureGamma();
        if (auto cdci = std::dynamic_pointer_cast<truv::CDCIPictureDescriptor>(picture)) {
            h.componentDepth = cdci->getComponentDepth();
            h.horizontalSubsampling = cdci->getHorizontalSubsampling();
            h.verticalSubsampling = cdci->getVerticalSubsampling();
        } else if (auto rgba = std::dynamic_pointer_cast<truv::RGBAPictureDescriptor>(picture)) {
            auto layout = rgba->getPixelLayout();
            // The first component's depth stands for all of them, and an empty layout gives 0. RGB
            // has no reduced chroma, hence the 1 and 1 below.
            h.componentDepth = layout.empty() ? 0u : layout.front().second;
            h.horizontalSubsampling = 1;
            h.verticalSubsampling = 1;
        }
    }
    // A header without a material edit rate must not erase a rate found earlier.
    if (auto rate = materialEditRate(root)) h.editRate = rate;
}

// ---- access units

void AVCBitstreamValidator::warnOnce(const std::string& text, const util::uuid& id, bool error) {
    // The text alone is the key, so the same text under another id would be swallowed. Without a
    // handler nothing is inserted.
    if (!m_errorHandler || !m_reported.insert(text).second) return;
    if (error) m_errorHandler->error(id, text);
    else m_errorHandler->warning(id, text);
}

void AVCBitstreamValidator::checkNalLayout(const std::vector<std::int32_t>& first,
                                           const std::vector<std::int32_t>& second) {
    auto has = [](const std::vector<std::int32_t>& v, std::int32_t t) {
        for (auto x : v)
            if (x == t) return true;
        return false;
    };
    // Types 10 and 11 end a sequence or a stream. These two rules look at both access units and
    // hold for any GOP length.
    if (has(first, 10) || has(second, 10))
        warnOnce("bitstream should not contain end_of_seq", E_MXFVALIDATOR_AVC_BITSTREAM_END_OF_SEQ, true);
    if (has(first, 11) || has(second, 11))
        warnOnce("bitstream should not contain end_of_stream", E_MXFVALIDATOR_AVC_BITSTREAM_END_OF_SEQ, true);
    // The layout below is demanded of intra-only streams, which the header declares with a MaxGOP
    // of 1. If the property is absent the rules are skipped. Types 9, 7, 8 followed by eight of
    // type 5 pass, and other types may stand between 8 and the slices.
    if (!m_header.maxGop || *m_header.maxGop != 1) return;
    int nonIdr = 0, idr = 0;
    for (auto t : first) {
        // Type 5 is an IDR slice; 0 to 4 are counted together as the ones that must not occur.
        if (t >= 0 && t <= 4) ++nonIdr;
        if (t == 5) ++idr;
    }
    const auto& id = E_MXFVALIDATOR_AVC_BITSTREAM_NAL_STRUCTURE;
    if (first.empty() || first.front() != 9) warnOnce("bitstream must start with an Access Unit Delimiter", id, true);
    if (!has(first, 7)) warnOnce("bitstream must contain sequence parameter set", id, true);
    if (!has(first, 8)) warnOnce("bitstream must contain picture parameter set", id, true);
    if (idr != 8) warnOnce("bitstream must contain 8 slices", id, true);
    if (nonIdr) warnOnce("bitstream must only contain IDR slices", id, true);
    // The last unit has to be a slice, so even filler data of type 12 after the eighth slice is
    // reported.
    if (first.empty() || first.back() != 5) warnOnce("NALs should not be present after the last slice NAL", id, true);
}

// Compares where parameter sets really occur with what the header flags promise. Presence is
// judged by the first access unit, so a set carried by the second field alone doesn't count.
void AVCBitstreamValidator::checkParameterSetLocation(const AVCAccessUnitInfo& first) {
    auto rule = [&](const std::optional<std::uint8_t>& flag, bool& mark, bool carries, const char* text) {
        if (!flag || mark) return;
        // Three bits of the flag hold the promised location. 0x10 wants the set in package 0 and
        // nowhere else, 0x20 in each picture, 0x30 in pictures of type 1 and no others; other
        // values are accepted as they are. With 0x10, a set found in package 1 gives carries true
        // against false, and a warning.
        std::uint8_t loc = *flag & 0x70;
        bool ok = true;
        if (loc == 0x10) ok = carries == (m_contentPackage == 0);
        else if (loc == 0x20) ok = carries;
        else if (loc == 0x30) ok = carries == (first.pictureType == 1);
        if (ok) return;
        if (m_errorHandler) m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA, text);
        // Set through the reference to the member, so the sps and pps rules fall silent
        // independently of each other.
        mark = true;
    };
    rule(m_header.spsFlag, m_spsFlagMark, first.sps != nullptr, "inconsistent sequence parameter set flag");
    rule(m_header.ppsFlag, m_ppsFlagMark, first.pps != nullptr, "inconsistent picture parameter set flag");
}

void AVCBitstreamValidator::checkEssenceCoding(std::uint8_t profileIdc, std::uint8_t constraints, std::uint8_t) {
    const AVCHeaderFacts& h = m_header;
    // The test asks whether the class is present, not whether it is zero, so a label of no class
    // is still compared.
    if (m_essenceCodingMark || !h.pictureEssenceCoding || !h.displayWidth || !h.displayHeight || !h.progressive ||
        !h.editRate || !h.intraClass)
        return;
    PictureSize size{*h.displayWidth, *h.displayHeight};
    std::int32_t bitRate = expectedAvcIntraFrameSize(*h.intraClass, *h.progressive, size, *h.editRate);
    // Builds the label that the stream's profile, the picture size and the rate call for, using
    // the frame size expected for the header's class. The comparison ignores the version byte,
    // because labels that differ just there mean the same coding.
    truv::KLVKey expected = expectedAvcEssenceCoding(profileIdc, constraints, size, *h.progressive, *h.editRate,
                                                     static_cast<std::uint32_t>(bitRate));
    if (expected.equalsIgnoringVersion(*h.pictureEssenceCoding)) return;
    m_essenceCodingMark = true;
    if (m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
                                "inconsistent pictureEssenceCoding and AVC profile");
}

// Checks the byte length of the whole element, both fields included, against a fixed size for the
// format. It runs for each picture until one fails.
void AVCBitstreamValidator::checkPictureSize(const AVCAccessUnitInfo& first, std::uint64_t elementLength) {
    const AVCHeaderFacts& h = m_header;
    // Constraint set 3 marks the intra-only streams, the ones for which a fixed picture size can
    // be expected.
    if (m_pictureSizeMark || !first.sps || !h.editRate || !h.displayWidth || !h.displayHeight ||
        !first.sps->constraintSet3())
        return;
    const std::uint32_t w = *h.displayWidth, ht = *h.displayHeight;
    const truv::MXFRational& r = *h.editRate;
    auto at = [&](std::int32_t n, std::int32_t d) { return editRateEquals({n, d}, r); };
    const bool r60 = at(30000, 1001) || at(24000, 1001) || at(60000, 1001);
    const bool r2997or2398 = at(30000, 1001) || at(24000, 1001);
    const bool r50 = at(25, 1) || at(50, 1);
    const std::uint8_t profile = first.sps->profile_idc;
    // Zero stands for no known size and ends the check further down without a finding.
    std::uint64_t expected = 0;
    if (h.intraClass) {
        const std::uint8_t c = *h.intraClass;
        // A height of 540 is one field of a 1080-line frame. Both get the same size, because the
        // element holds the full frame either way.
        const bool tall = ht == 540 || ht == 1080;
        if (c == 100 && profile == 122 && w == 1280 && ht == 720 && at(60000, 1001)) expected = 230912;
        else if (c == 100 && profile == 122 && w == 1280 && ht == 720 && at(50, 1)) expected = 279040;
        else if (c == 50 && profile == 110 && w == 1440 && tall && r2997or2398) expected = 223232;
        else if (c == 50 && profile == 110 && w == 1440 && tall && at(25, 1)) expected = 271360;
        else if (c == 100 && profile == 122 && w == 1920 && tall && r60) expected = 462848;
        else if (c == 100 && profile == 122 && w == 1920 && tall && r50) expected = 559104;
        else if (c == 200 && profile == 122 && w == 1920 && tall && r60) expected = 943104;
        else if (c == 200 && profile == 122 && w == 1920 && tall && r50) expected = 1134592;
    }
    // Runs after the class table and replaces its result. The bit rate comes from an AVC
    // sub-descriptor, whereas readHeader sets the class when there is none.
    if (h.maximumBitRate && m_mode != 10 && m_mode != 12) {
        if ((w == 3840 || w == 4096) && ht == 2160) {
            std::int32_t n = rateCeiling(r);
            // Scales the bit rate to 30 pictures a second so that one limit fits all rates. With
            // 250000000 at a ceiling of 25 it gives 300000000, below the limit, so 1250304 is
            // chosen. The product, 7500000000, doesn't fit in 32 bits, hence the wider type. A
            // ceiling of 0 or less gives 0 and so the smaller size.
            std::uint32_t scaled = n > 0 ? static_cast<std::uint32_t>(std::uint64_t(*h.maximumBitRate) * 30 /
                                                                      static_cast<std::uint64_t>(n))
                                         : 0;
            expected = scaled < 310000000u ? 1250304 : 1999872;
        } else if (w == 2048 && ht == 1080) {
            expected = 462848;
        }
    }
    if (expected == 0) return;
    // Added after the test for zero, or an unknown format would end up with a size. Class 100 at
    // 1920 wide and 25/1 comes to 559104 + 9728 = 568832 bytes.
    expected += ht == 720 ? 5632 : 9728;
    // With a variable index the size is an upper limit; with a constant one each element must
    // match it to the byte.
    bool failed = m_vbeIndex ? elementLength > expected : elementLength != expected;
    if (failed && m_errorHandler)
        m_errorHandler->error(E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PICTURE_SIZE, "unexpected picture size");
    m_pictureSizeMark = failed;
}

void AVCBitstreamValidator::checkIntraPicture(const AVCSequenceParameterSet& sps) {
    const AVCHeaderFacts& h = m_header;
    // Class 0 names no AVC-Intra coding, so there is nothing to compare the stream with.
    if (!h.codingClass || *h.codingClass == 0 || !h.displayWidth || !h.displayHeight || !h.progressive) return;
    // An access unit of another class, size or scan than the descriptor's is none the clip can hold.
    const auto compare = [&](bool ok, const char* item, const char* headerItem) {
        reportInconsistency(ok, item, headerItem, m_reported, m_errorHandler, truv::FindingKind::IllegalPicture);
    };
    // In macroblocks: the descriptor gives the picture, the parameter set its coded frame.
    const auto macroblocks = [](std::uint64_t samples) { return (samples + 15) / 16; };
    const bool progressive = *h.progressive;
    // The header gives the field height for interlaced pictures, so 540 becomes 1080, and rounding
    // up to whole macroblocks makes 68.
    const std::uint64_t frameHeight = progressive ? *h.displayHeight : 2ull * *h.displayHeight;
    // Without frame_mbs_only_flag a map unit is two macroblocks high: 1080 interlaced lines are 34
    // units, 2 x 34 = 68. Progressive 1080 has 68 units and factor 1.
    const std::uint64_t fieldFactor = sps.frame_mbs_only_flag ? 1 : 2;
    // Class 50 goes with profile 110; classes 100 and 200 share 122 and can't be told apart here.
    compare(sps.profile_idc == (*h.codingClass == 50 ? 110 : 122), "profile_idc",
            "PictureDescriptor.PictureEssenceCoding");
    compare(sps.pic_width_in_mbs_minus1 + 1 == macroblocks(*h.displayWidth), "pic_width_in_mbs_minus1",
            "PictureDescriptor.DisplayWidth");
    compare(fieldFactor * (sps.pic_height_in_map_units_minus1 + 1) == macroblocks(frameHeight),
            "pic_height_in_map_units_minus1", "PictureDescriptor.DisplayHeight");
    compare(sps.frame_mbs_only_flag == progressive, "frame_mbs_only_flag", "PictureDescriptor.FrameLayout");
}

void AVCBitstreamValidator::checkFields(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second,
                                        bool secondPresent) {
    // A field picture needs a second access unit and a frame picture must not have one, so the two
    // flags have to be equal. Both faults share one key, so whichever comes first is the one
    // reported.
    if (m_errorHandler && first.fieldPicture != secondPresent && m_reported.insert("field count").second)
        m_errorHandler->error(E_MXFVALIDATOR_AVC_WRAPPING, secondPresent ? "unexpected second access unit in frame"
                                                                         : "missing second access unit in frame");
    if (!first.fieldPicture || !secondPresent) return;
    // Widened before adding 1, so the largest picture order count can't overflow.
    reportUnexpectedValue(second.pictureOrderCount == std::int64_t(first.pictureOrderCount) + 1,
                          "second field picture order count", m_reported, m_errorHandler);
    std::uint8_t expected = 0;
    // A second field may be predicted from the first, so a first field of type 1 expects type 2
    // after it. Types 2 and 3 expect their own type again.
    if (first.pictureType == 1) expected = 2;
    else if (first.pictureType == 2 || first.pictureType == 3) expected = first.pictureType;
    else util::assert_true(false, "unexpected picture coding type");
    reportUnexpectedValue(second.pictureType == expected, "second field primary_pic_type", m_reported, m_errorHandler);
}

// Takes one element's pictures through all the checks. Rules that need a sequence parameter set
// are skipped when the unit carries none, while NAL layout, set location, GOP and field checks
// still run.
void AVCBitstreamValidator::accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second,
                                       bool secondPresent, std::vector<std::int32_t> firstNalTypes,
                                       std::vector<std::int32_t> secondNalTypes, std::uint64_t elementLength) {
    checkNalLayout(firstNalTypes, secondNalTypes);
    if (first.sps) {
        const AVCSequenceParameterSet& sps = *first.sps;
        // These come after the header's values in the normal order of calls, so the warning means
        // that the stream differs from the header or from an earlier parameter set.
        checkFirstValue(m_profile, sps.profile_idc, "inconsistent AVC profile");
        checkFirstValue(m_profileConstraint, sps.constraint_flags, "inconsistent AVC profile constraint");
        checkFirstValue(m_level, sps.level_idc, "inconsistent AVC level");
        checkEssenceCoding(sps.profile_idc, sps.constraint_flags, sps.level_idc);
        // Field pictures are expected if the stream allows them and constraint set 3 is off. An
        // interlaced intra-only stream is thus expected to code whole frames.
        bool expectedField = !sps.constraintSet3() && !sps.frame_mbs_only_flag;
        reportUnexpectedValue(first.fieldPicture == expectedField, "field_pic_flag", m_reported, m_errorHandler);
    }
    checkParameterSetLocation(first);
    if (first.sps) {
        checkParameterSets(*first.sps, first.pps);
        checkIntraPicture(*first.sps);
        std::uint64_t refs = first.sps->max_num_ref_frames;
        m_gop.noteRefFrames(static_cast<std::uint16_t>(refs));
    }
    // Type 1 opens a new GOP, so the old one has to be ended before the picture is added, or it
    // would be counted in the wrong one. The test for an empty GOP keeps the very first picture
    // from ending a GOP that has no pictures.
    if (first.pictureType == 1) {
        if (!first.idr) m_gop.setNotClosed();
        if (!m_gop.currentGop().empty()) m_gop.endGop(false);
    }
    // Adds the first access unit alone, so a pair of fields counts as one picture.
    m_gop.addPicture(first.pictureType);
    checkPictureSize(first, elementLength);
    checkFields(first, second, secondPresent);
}

void AVCBitstreamValidator::endStream() {
    if (m_nextStructure) m_nextStructure->endStream();
    if (!m_isAvc) return;
    const AVCHeaderFacts& h = m_header;
    // Has to precede the checks below, which judge the finished statistics. The argument is true
    // just when a picture descriptor was found and its layout is interlaced; an unknown layout
    // gives false.
    m_gop.finish(m_pictureDescriptorFound && h.progressive && !*h.progressive);
    const auto& id = E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA;
    // Each of these checks runs if the header stated the property, so an absent one is no fault.
    if (h.constantBPicture) m_gop.checkConstantB(*h.constantBPicture, id, "AVCSubDescriptor.ConstantBPicture");
    // Without B pictures there is nothing to reorder, so the delay should be 0. A header value of
    // 2 would warn here, unless two headers had already disagreed about it.
    if (m_gop.longestBRun() == 0) checkFirstValue(m_decodingDelay, 0, "inconsistent decoding delay");
    if (h.closedGop) m_gop.checkClosedGop(*h.closedGop, id, "AVCSubDescriptor.ClosedGOP");
    if (h.identicalGop) m_gop.checkIdenticalGop(*h.identicalGop, id, "AVCSubDescriptor.IdenticalGOP");
    if (h.maxGop) m_gop.checkMaxGop(*h.maxGop, id, "AVCSubDescriptor.MaxGOP");
    if (h.bPictureCount) m_gop.checkMaxBPictures(*h.bPictureCount, id, "AVCSubDescriptor.MaxBPictures");
    if (h.maximumRefFrames) m_gop.checkMaxRefFrames(*h.maximumRefFrames, id, "AVCSubDescriptor.MaxRefFrames");
}

}  // namespace veridane
}  // namespace velk
