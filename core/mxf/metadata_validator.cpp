/*
 * Passes MXF metadata and structure events on to the next handlers and checks the header metadata
 * on the way, reporting through the error handler. A wrapping set factory logs the key and
 * position of each set it creates; startHeaderMetadata empties that log, so it has to come before
 * the sets of an instance, and headerMetadata after them. headerMetadata drives the main checks:
 * set order, comparison with the first instance kept, KAG alignment, then the source and material
 * packages. The source package result decides whether some durations are checked at all. The KAG
 * check reads the latest partition record and is skipped while there is none.
 */
#include "core/mxf/metadata_validator.h"

#include <algorithm>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"
#include "core/mxf/mxf_value_helpers.h"
#include "truv/TimecodeCalculator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// Matched with equalsIgnoringVersion, so a set key that differs from this one only in its version
// byte still counts as the framework.
const truv::KLVKey kTextBasedDMFramework = truv::keyFromString("06.0e.2b.34.02.53.01.01.0d.01.04.01.04.01.01.00");
const truv::KLVKey kTimecodeDataDefinition = truv::keyFromString("06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00");

// Byte 5, the set coding, is free; the version byte is compared.
MaskedLabel utf8TextBasedSet() {
    MaskedLabel label;
    label.value = truv::keyFromString("06.0e.2b.34.02.53.01.01.0d.01.04.01.04.02.02.00");
    for (std::size_t i = 0; i < 16; ++i) label.mask.bytes[i] = i == 5 ? 0 : 0xff;
    return label;
}

// Reports carry the set's end position while it is checked.
std::unique_ptr<truv::TRUVOverridableLocator::Scope> overrideLocatorAtSetEnd(
    const truv::MetadataRoot& set, const std::shared_ptr<truv::TRUVOverridableLocator>& locator) {
    // Callers hold the result in a local until they return, because dropping it would end the
    // override at once. A null result is fine: the check still runs, just without an overridden
    // position.
    if (!set.hasEndStreamPosition() || !locator) return nullptr;
    return std::make_unique<truv::TRUVOverridableLocator::Scope>(
        locator.get(), std::streampos(std::streamoff(set.getEndStreamPosition())));
}

}  // namespace

// Makes two independent tests, so one UMID can draw both warnings. The first needs more than 12
// bytes, the fixed ten-byte prefix and 0x33 or 0x13 in byte 12; the second looks only at byte 10.
// A UMID of ten bytes or fewer fails both, and the size tests come first so that no byte past the
// end is read.
void checkUmid(const truv::UMID& umid, const std::string& word, truv::ErrorHandler* handler) {
    static const std::uint8_t prefix[10] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
    const auto& b = umid.bytes;
    const bool valid = b.size() > 12 && std::equal(prefix, prefix + 10, b.begin()) && (b[12] == 0x33 || b[12] == 0x13);
    if (!handler) return;
    if (!valid) handler->warning(E_VELK_ITEM_VALUE, "invalid " + word + " UMID");
    if (b.size() <= 10 || b[10] != 0x0d) handler->warning(E_VELK_ITEM_VALUE, "unexpected " + word + " UMID material type");
}

void MXFMetadataValidator::RecordingMetadataFactory::createSet(const truv::KLVPacket& packet) {
    // The key and position are logged before forwarding, so a set is on record even if the wrapped
    // factory throws. checkSetOrder later works from this log alone.
    m_sets->push_back({packet.key, packet.position});
    m_factory->createSet(packet);
}

// The wrapping factory keeps a raw pointer to m_recordedSets of this very object. Anyone who still
// holds the factory after the validator is gone must not create sets with it, and a copied or
// moved validator would not redirect that pointer.
MXFMetadataValidator::MXFMetadataValidator(truv::TRUVMetadataHandler* metadata, truv::MXFStructureHandler* structure,
                                           std::shared_ptr<truv::MXFMetadataFactory> factory, int mode)
    : m_nextMetadata(metadata),
      m_nextStructure(structure),
      m_factory(std::make_shared<RecordingMetadataFactory>(std::move(factory), &m_recordedSets)),
      m_mode(mode) {}

// Without an error handler the report is dropped silently; the checks themselves still run.
void MXFMetadataValidator::warn(const util::uuid& id, const std::string& text) {
    if (m_errorHandler) m_errorHandler->warning(id, text);
}

void MXFMetadataValidator::error(const util::uuid& id, const std::string& text) {
    if (m_errorHandler) m_errorHandler->error(id, text);
}

void MXFMetadataValidator::startHeaderMetadata() {
    m_nextMetadata->startHeaderMetadata();
    // Each header metadata instance is judged on its own sets. Without this, sets from an earlier
    // instance would remain in the log and upset the end-of-metadata test. m_firstInstance is
    // deliberately not reset here, since it has to outlast the instance.
    m_recordedSets.clear();
}

void MXFMetadataValidator::endHeaderMetadata() { m_nextMetadata->endHeaderMetadata(); }

void MXFMetadataValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    m_nextMetadata->darkNRTMetadata(bytes, length);
    if (length == 0) warn(E_VELK_ITEM_VALUE, "empty Dark NRT metadata");
}

// This and the other structure events go to the next handler first and then to m_initializer, with
// the same arguments. A new structure event needs both calls, or the two receivers would see
// different streams.
void MXFMetadataValidator::runIn(std::int64_t headerPosition) {
    m_nextStructure->runIn(headerPosition);
    m_initializer.runIn(headerPosition);
}
void MXFMetadataValidator::startStream() {
    m_nextStructure->startStream();
    m_initializer.startStream();
}
void MXFMetadataValidator::endStream() {
    m_nextStructure->endStream();
    m_initializer.endStream();
}
void MXFMetadataValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    m_nextStructure->partition(key, pack, packSize);
    m_initializer.partition(key, pack, packSize);
}
void MXFMetadataValidator::endPartition() {
    m_nextStructure->endPartition();
    m_initializer.endPartition();
}
void MXFMetadataValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    m_nextStructure->randomIndexPack(entries);
    m_initializer.randomIndexPack(entries);
}

// Forwards the root first, so the next handler gets it whatever the checks find. Set order needs
// only the log and is checked even when the root is not a Preface; everything after that needs the
// Preface, and the package checks also need its content storage.
void MXFMetadataValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    m_nextMetadata->headerMetadata(root);
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    const std::uint32_t kind = essenceContainerKind(root) & 0xff;
    if (m_mode != 12) checkSetOrder();
    if (!preface) return;
    // The first instance that can be summarised becomes the reference and is never replaced, so a
    // third instance is compared with the first, not the second. If building the summary or
    // comparing throws, the rest of the comparison is dropped, mismatches already reported stand,
    // and the checks below still run.
    try {
        const auto master = truv::createTRUVMasterMetadata(preface);
        if (!m_firstInstance)
            m_firstInstance = master;
        else
            compareWithFirst(*master);
    } catch (const std::exception&) {
    }
    checkKagAlignment(*preface);
    const auto storage = preface->getContentStorage();
    if (!storage) return;
    const bool studioProfile = checkSourcePackage(storage);
    checkMaterialPackage(storage, kind, studioProfile);
}

void MXFMetadataValidator::checkSetOrder() {
    // Sorts by stream position because sets need not be created in file order; sets with equal
    // positions keep their creation order.
    std::stable_sort(m_recordedSets.begin(), m_recordedSets.end(),
                     [](const RecordedSet& a, const RecordedSet& b) { return a.position < b.position; });
    const auto framework = std::find_if(m_recordedSets.begin(), m_recordedSets.end(), [](const RecordedSet& s) {
        return s.key.equalsIgnoringVersion(kTextBasedDMFramework);
    });
    if (framework == m_recordedSets.end()) return;
    static const MaskedLabel utf8Set = utf8TextBasedSet();
    const auto next = framework + 1;
    // The framework must be the second to last set and the UTF-8 set the last. Framework, UTF-8
    // set passes; framework alone, or framework, UTF-8 set, another set, gives the warning.
    // Testing next against end first keeps next->key from being read past the log. Metadata with
    // no framework has already returned.
    const bool atEnd = next != m_recordedSets.end() && utf8Set.matches(next->key) && next + 1 == m_recordedSets.end();
    if (!atEnd)
        warn(E_MXFVALIDATOR_INCORRECT_SET_ORDER, "Text-Based DM framework and UTF-8 text based set not at end of metadata");
}

void MXFMetadataValidator::checkKagAlignment(const truv::Preface& preface) {
    if (!preface.hasStartStreamPosition() || preface.getVersion() < 0x0103) return;
    const auto scope = overrideLocatorAtSetEnd(preface, m_locator);
    if (m_partitionList.records.empty()) return;
    // Takes the most recently added partition record as the one that holds this Preface.
    const PartitionRecord& p = m_partitionList.records.back();
    // The kit's start position is the Preface's key; alignment counts from the partition pack's
    // first byte, which a run-in moves.
    const std::uint64_t start = p.thisPartition + std::uint64_t(std::max<std::int64_t>(m_partitionList.runIn, 0));
    // For example, with thisPartition 0, a run-in of 100 and a KAG size of 512, a Preface at 612
    // has offset 512 and passes, while one at 700 has offset 588, leaves 76 and is an error. A
    // negative run-in counts as zero.
    const std::uint64_t offset = std::uint64_t(preface.getStartStreamPosition()) - start;
    // Testing for at least 2 first also prevents a division by zero; with a KAG size of 1 every
    // offset would be aligned anyway.
    if (p.pack.kagSize >= 2 && offset % p.pack.kagSize != 0) error(E_MXFVALIDATOR_KAG_PREFACE, "preface is not KAG aligned");
}

// Checks the UMID of the first source package and returns whether its picture coding is MPEG-4
// studio profile. No package, no picture descriptor or no coding gives false, which leaves the
// duration checks for kind 3 switched on.
bool MXFMetadataValidator::checkSourcePackage(const std::shared_ptr<truv::ContentStorage>& storage) {
    const auto package = findFirstOfType<truv::SourcePackage>(storage, &truv::ContentStorage::getPackage,
                                                              &truv::ContentStorage::getPackagesCount);
    if (!package) return false;
    const auto scope = overrideLocatorAtSetEnd(*package, m_locator);
    checkUmid(package->getPackageUID(), "source", m_errorHandler);
    const auto picture = pictureDescriptorOf(*package);
    return picture && picture->hasPictureEssenceCoding() && isMpeg4StudioProfileCoding(picture->getPictureEssenceCoding());
}

// Checks the UMID of the first material package, then gathers duration, edit rate and start
// timecode from its timeline tracks for checkDuration.
void MXFMetadataValidator::checkMaterialPackage(const std::shared_ptr<truv::ContentStorage>& storage, std::uint32_t kind,
                                                bool studioProfile) {
    const auto package = findFirstOfType<truv::MaterialPackage>(storage, &truv::ContentStorage::getPackage,
                                                                &truv::ContentStorage::getPackagesCount);
    if (!package) return;
    const auto scope = overrideLocatorAtSetEnd(*package, m_locator);
    const truv::UMID umid = package->getPackageUID();
    checkUmid(umid, "material", m_errorHandler);
    if (umid.bytes.size() >= 16 && (umid.bytes[13] || umid.bytes[14] || umid.bytes[15]))
        warn(E_VELK_ITEM_VALUE, "non-zero material UMID instance number");
    // A duration of -1 and a rate denominator of 0 mean not found; the test after the loop relies
    // on both.
    std::int64_t duration = -1, startTimecode = 0;
    truv::MXFRational rate{0, 0};
    bool dropFrame = false, hasTimecode = false;
    for (std::size_t i = 0; i < package->getTracksCount(); ++i) {
        const auto track = std::dynamic_pointer_cast<truv::TimelineTrack>(package->getTrack(i));
        if (!track) continue;
        const auto segment = track->getSegment();
        if (!segment) {
            // A track without a segment still supplies its edit rate. The rate ends up as that of
            // the last track to set it, while tracks with a segment of another data definition
            // leave it alone.
            rate = track->getEditRate();
            continue;
        }
        if (!segment->getDataDefinition().equalsIgnoringVersion(kTimecodeDataDefinition)) continue;
        if (segment->hasDuration()) duration = segment->getDuration();
        const auto sequence = std::dynamic_pointer_cast<truv::Sequence>(segment);
        // The start timecode is taken only from a sequence with exactly one component that is a
        // TimecodeComponent. Otherwise hasTimecode stays as it was, and the duration limits can
        // still be checked without it.
        if (sequence && sequence->getStructuralComponentsCount() == 1) {
            if (const auto tc = std::dynamic_pointer_cast<truv::TimecodeComponent>(sequence->getStructuralComponent(0))) {
                startTimecode = tc->getStartTimecode();
                dropFrame = tc->getDropFrame();
                hasTimecode = true;
            }
        }
        rate = track->getEditRate();
    }
    // The denominator test protects the division in checkDuration.
    if (duration != -1 && rate.denominator != 0 && (kind == 6 || (kind == 3 && !studioProfile)))
        checkDuration(duration, rate, hasTimecode, startTimecode, dropFrame);
}

void MXFMetadataValidator::checkDuration(std::int64_t duration, const truv::MXFRational& rate, bool hasTimecode,
                                         std::int64_t startTimecode, bool dropFrame) {
    // Rounds the rate up to whole frames: 24000/1001 gives (24000 + 1000) / 1001 = 24, and 25/1
    // stays 25. Plain integer division would turn 24000/1001 into 23 and miss the 24 fps rules.
    const auto fps = static_cast<std::uint16_t>((std::int64_t(rate.numerator) + rate.denominator - 1) / rate.denominator);
    // Duration counts edit units and both limits are inclusive. At 24 fps, 48 up to 518400 units
    // pass, and 47 or 518401 warn.
    if (duration < std::int64_t(fps) * 2) warn(E_MXFVALIDATOR_INVALID_DURATION, "duration is less than 2 seconds");
    if (duration > std::int64_t(fps) * 21600) warn(E_MXFVALIDATOR_INVALID_DURATION, "duration is more than 6 hours");
    if (fps == 24 && duration % 4 != 0) warn(E_MXFVALIDATOR_INVALID_DURATION, "duration is not a multiple of 4");
    if (!hasTimecode) return;
    std::uint16_t base = 0;
    try {
        base = roundedTimecodeBase(rate);
    } catch (const util::assertion_failure&) {
        return;  // a rate without a timecode base has no start-timecode rules
    }
    // Drop-frame counting is taken on only for bases that are multiples of 30, so a base of 24 or
    // 25 flagged as drop frame leaves before a calculator is created.
    if (dropFrame && base % 30 != 0) return;
    const auto calculator =
        truv::createTimecodeCalculator(static_cast<std::uint8_t>(base), dropFrame, isHighFrameRateEditRate(rate));
    // Only the low 32 bits of the start timecode are used, read as unsigned, so timecodeFields
    // never gets a negative count.
    const TimecodeFields fields =
        timecodeFields(std::int64_t(static_cast<std::uint32_t>(startTimecode)), *calculator);
    // A frames field of 12 passes and one of 10 warns, in line with the multiple-of-4 rule for the
    // duration above.
    if (fps == 24 && fields.frames % 4 != 0)
        warn(E_MXFVALIDATOR_INVALID_DURATION, "frames in start timecode is not a multiple of 4");
    if ((fps == 50 || fps == 60) && fields.subFrame != 0)
        warn(E_MXFVALIDATOR_INVALID_DURATION, "field in start timecode is not 0");
}

// Compares the new instance b with the stored first instance a, field by field. A mismatch does
// not stop the run, so one call can report many. m_firstInstance must be set, which headerMetadata
// ensures.
void MXFMetadataValidator::compareWithFirst(const truv::TRUVMasterMetadata& b) {
    const truv::TRUVMasterMetadata& a = *m_firstInstance;
    const auto check = [&](bool same, const char* prefix, bool isError) {
        if (same) return;
        const std::string text = std::string(prefix) + " inconsistent with previous instance";
        if (isError)
            error(E_MXFVALIDATOR_INCONSISTENT_REPEAT, text);
        else
            warn(E_MXFVALIDATOR_INCONSISTENT_REPEAT, text);
    };
    // E reports a mismatch as an error, W as a warning only.
    constexpr bool E = true, W = false;
    check(a.getVersion() == b.getVersion(), "Preface.Version", E);
    const auto pa = a.getProductIdentification(), pb = b.getProductIdentification();
    check(pa.companyName == pb.companyName, "Identification.CompanyName", W);
    check(pa.productName == pb.productName, "Identification.ProductName", W);
    check(pa.productVersion == pb.productVersion, "Identification.ProductVersion", W);
    check(pa.versionString == pb.versionString, "Identification.VersionString", W);
    check(pa.productUID == pb.productUID, "Identification.ProductUID", W);
    check(a.getCreationDate() == b.getCreationDate(), "Identification.CreationDate", W);
    check(a.getLastModifiedDate() == b.getLastModifiedDate(), "Identification.LastModifiedDate", W);
    check(a.getEssenceFormat() == b.getEssenceFormat(), "metadata essenceFormat", E);
    {
        const truv::UMID ua = a.getMaterialPackageUID(), ub = b.getMaterialPackageUID();
        bool same = ua == ub;
        if (!same && ua.bytes.size() > 11) {
            // A new instance number by the instance-number method is not a change of material.
            truv::UMID renumbered = ua;
            renumbered.bytes[11] = static_cast<std::uint8_t>((renumbered.bytes[11] & 0xf3) | 0x03);
            // Accepts b when it equals a except that byte 11 went from low nibble f to 3, for
            // instance 0x2f to 0x23; all other bytes must match. It works one way only: 0x23 first
            // and 0x2f later is an error.
            same = ub == renumbered && (ua.bytes[11] & 0x0f) == 0x0f;
        }
        check(same, "MaterialPackage.PackageUID,", E);
    }
    check(a.getSourcePackageUID() == b.getSourcePackageUID(), "SourcePackage.PackageUID", E);
    check(a.getSourcePackageName() == b.getSourcePackageName(), "SourcePackage.Name", W);
    check(a.getBitRate() == b.getBitRate(), "VideoDescriptor.BitRate", E);
    check(a.isProgressive() == b.isProgressive(), "PictureDescriptor.FrameLayout", E);
    check(a.getDisplaySize().first == b.getDisplaySize().first, "PictureDescriptor.DisplayWidth", E);
    check(a.getDisplaySize().second == b.getDisplaySize().second, "PictureDescriptor.DisplayHeight", E);
    check(a.getActiveSize().first == b.getActiveSize().first, "PictureDescriptor.ActiveWidth", E);
    check(a.getActiveSize().second == b.getActiveSize().second, "PictureDescriptor.ActiveHeight", E);
    check(a.getVideoLineMap() == b.getVideoLineMap(), "PictureDescriptor.VideoLineMap", E);
    check(rationalsEqual(a.getAspectRatio(), b.getAspectRatio()), "PictureDescriptor.AspectRatio", E);
    check(a.isRGBPictureEssence() == b.isRGBPictureEssence(), "metadata isRGBPictureEssence", E);
    check(a.isXYZPictureEssence() == b.isXYZPictureEssence(), "metadata isXYZPictureEssence", E);
    check(a.getComponentDepth() == b.getComponentDepth(), "CDCIDescriptor.ComponentDepth", E);
    check(a.getAlphaSamplingDepth() == b.getAlphaSamplingDepth(), "CDCIDescriptor.AlphaSamplingDepth", E);
    check(a.getSubsampling().first == b.getSubsampling().first, "CDCIDescriptor.HorizontalSubsampling", E);
    check(a.getSubsampling().second == b.getSubsampling().second, "CDCIDescriptor.VerticalSubsampling", E);
    // These three labels are compared without their version byte, so a repeat that merely uses
    // another version of the same label is not an error.
    check(equalsIgnoringVersion(a.getTransferCharacteristic(), b.getTransferCharacteristic()),
          "PictureDescriptor.TransferCharacteristic", E);
    check(equalsIgnoringVersion(a.getColourPrimaries(), b.getColourPrimaries()), "PictureDescriptor.ColourPrimaries", E);
    check(equalsIgnoringVersion(a.getCodingEquations(), b.getCodingEquations()), "PictureDescriptor.CodingEquations", E);
    check(a.isMPEG4StudioProfile() == b.isMPEG4StudioProfile(), "metadata isMPEG4StudioProfile", E);
    check(a.isSingleSequence() == b.isSingleSequence(), "MPEGDescriptor.SingleSequence", E);
    check(a.isConstantBFrames() == b.isConstantBFrames(), "MPEGDescriptor.ConstantBFrames", E);
    check(a.isLowDelay() == b.isLowDelay(), "MPEGDescriptor.LowDelay", E);
    check(a.isClosedGOP() == b.isClosedGOP(), "MPEGDescriptor.ClosedGOP", E);
    check(a.isIdenticalGOP() == b.isIdenticalGOP(), "MPEGDescriptor.IdenticalGOP", E);
    check(a.getMaxGOP() == b.getMaxGOP(), "MPEGDescriptor.MaxGOP", E);
    check(a.getBPictureCount() == b.getBPictureCount(), "MPEGDescriptor.BPictureCount", E);
    check(a.getProfileAndLevel() == b.getProfileAndLevel(), "metadata ProfileAndLevel", E);
    check(a.getProfileConstraint() == b.getProfileConstraint(), "AVCSubDescriptor.ProfileConstraint", E);
    check(a.getDecodingDelay() == b.getDecodingDelay(), "MPEGDescriptor.DecodingDelay", E);
    check(a.getMaximumRefFrames() == b.getMaximumRefFrames(), "AVCSubDescriptor.MaximumRefFrames", E);
    check(a.getSequenceParameterSetFlag() == b.getSequenceParameterSetFlag(),
          "AVCSubDescriptor.SequenceParameterSetFlag", E);
    check(a.getPictureParameterSetFlag() == b.getPictureParameterSetFlag(), "AVCSubDescriptor.PictureParameterSetFlag", E);
    check(a.isHalfVerticalResolution() == b.isHalfVerticalResolution(), "metadata HalfVerticalResolution", E);
    check(a.getChannelCount() == b.getChannelCount(), "metadata ChannelCount", E);
    check(a.getQuantizationBits() == b.getQuantizationBits(), "SoundDescriptor.QuantizationBits", E);
    check(a.getAudioTrackCount() == b.getAudioTrackCount(), "metadata AudioTrackCount", E);
    for (std::uint32_t i = 0; i < b.getAudioTrackCount(); ++i)
        check(a.getAudioTrackChannelCount(i) == b.getAudioTrackChannelCount(i), "SoundDescriptor.ChannelCount", E);
    for (std::uint32_t i = 0; i < b.getChannelCount(); ++i) {
        check(rationalsEqual(a.getAudioSamplingRate(i), b.getAudioSamplingRate(i)), "SoundDescriptor.AudioSamplingRate", E);
        check(a.getFixedChannelStatusData(i) == b.getFixedChannelStatusData(i), "AES3Descriptor.FixedChannelStatusData", E);
    }
    check(a.isDropFrame() == b.isDropFrame(), "TimecodeComponent.DropFrame", E);
    check(a.getStartTimecode() == b.getStartTimecode(), "TimecodeComponent.StartTimecode", E);
    check(a.getOrigin() == b.getOrigin(), "metadata Origin", W);
    // A zero in the first instance means there is no value to hold later ones to. First 0, then
    // 1000 is accepted; first 1000, then 0 warns. The duration below follows the same pattern with
    // -1.
    if (a.getRollOut() != 0) check(a.getRollOut() == b.getRollOut(), "PcitureDescriptor.ContainerDuration", W);
    if (a.getDuration() != -1) check(a.getDuration() == b.getDuration(), "Segment.Duration", W);
    check(a.getIndexSID() == b.getIndexSID(), "EssenceContainerData.IndexSID", E);
    check(a.getBodySID() == b.getBodySID(), "EssenceContainerData.BodySID", E);
}

}  // namespace veridane
}  // namespace velk
