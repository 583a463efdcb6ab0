/*
 * Checks MXF header metadata against the AS-11 rules of two modes, kUKDPPMode and kUHDMode, and in
 * the latter also the AVC sequence parameters. headerMetadata drives the work: it forwards the
 * root, checks the version, collects descriptors from the first source package and a timeline from
 * the first material package. checkFrameworks comes last because it compares both with the
 * descriptive frameworks. Findings go to m_errorHandler, and a failed rule mostly doesn't stop the
 * ones after it. accessUnit works apart from this path and keeps its own flags against repeated
 * messages.
 */
#include "core/mxf/as11_validator.h"

#include <set>
#include <string>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/mxf/mxf_helpers.h"
#include "core/mxf/mxf_value_helpers.h"
#include "core/sidecar/xml_layer.h"
#include "truv/TimecodeCalculator.h"
#include "core/util/locator.h"

namespace velk {
namespace veridane {

namespace {

// These are references to the message identifiers, not copies. They keep the many report calls
// short.
constexpr const util::uuid& INVALID = E_MXFVALIDATOR_AS11_INVALID_VALUE;
constexpr const util::uuid& OPERATING = E_MXFVALIDATOR_AS11_INVALID_OPERATING_POINT;
constexpr const util::uuid& REQUIRED = E_MXFVALIDATOR_AS11_REQUIRED_VALUE;
constexpr const util::uuid& UKDPP = E_MXFVALIDATOR_AS11_UKDPP_INVALID_VALUE;

using Key = truv::KLVKey;

// Key of a Preface property that the metadata model doesn't know by name, so checkVersion has to
// fetch it as a dark property.
const Key kSpecificationIdentifiers{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                                    0x0d, 0x01, 0x08, 0x01, 0x01, 0x01, 0x00, 0x00};
const Key kBlocksFF0{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x08, 0x01, 0x03, 0x01, 0x00, 0x00};
const Key kBlocksFF1{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x08, 0x01, 0x03, 0x02, 0x00, 0x00};
// The data definitions tell collectTimeline what kind of track it has. They are compared without
// the version byte, as files may carry different registry versions.
const Key kTimecodeDataDefinition{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                  0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
const Key kSoundDataDefinition{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                               0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
const Key kProgrammesPayloadScheme{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                   0x0d, 0x01, 0x08, 0x01, 0x04, 0x01, 0x00, 0x00};

// The AVC coding family of the HD operating points; bytes 7 and 15 are free.
bool isAS11AvcCoding(const Key& coding) {
    static const std::uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01};
    static const std::uint8_t middle[] = {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31};
    // One loop covers both halves: i runs over bytes 0 to 6 and 8 + i over bytes 8 to 14.
    for (int i = 0; i < 7; ++i)
        if (coding[i] != prefix[i] || coding[8 + i] != middle[i]) return false;
    return true;
}

bool rateIs(const truv::MXFRational& rate, std::int32_t numerator, std::int32_t denominator) {
    return rationalsEqual(rate, truv::MXFRational{numerator, denominator});
}

// Text lengths of these rules count UTF-16 code units.
std::size_t utf16Length(const std::wstring& text) {
    std::size_t n = 0;
    // Where wchar_t has 32 bits, a character above 0xFFFF takes a surrogate pair in UTF-16 and
    // counts as two. Where it has 16 bits, the pair is already stored as two elements, each
    // counting one.
    for (wchar_t c : text) n += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

// Doubles as a type test: the result is null if the component isn't a DMSegment, has no framework
// or has one of another type. collectTimeline relies on this to try one type after another.
template <class T>
std::shared_ptr<T> frameworkOf(const std::shared_ptr<truv::StructuralComponent>& component) {
    auto segment = std::dynamic_pointer_cast<truv::DMSegment>(component);
    return segment ? std::dynamic_pointer_cast<T>(segment->getDMFramework()) : nullptr;
}

// Null entries are dropped here, so callers can use each element without a test. The size may
// therefore be lower than the descriptor's own count.
std::vector<std::shared_ptr<truv::SubDescriptor>> subDescriptors(const truv::GenericDescriptor& descriptor) {
    std::vector<std::shared_ptr<truv::SubDescriptor>> out;
    for (std::size_t i = 0; i < descriptor.getSubDescriptorsCount(); ++i)
        if (auto sub = descriptor.getSubDescriptor(i)) out.push_back(sub);
    return out;
}

// Closes the error handler's XML stream however the validation ends.
class StreamBracket {
public:
    // A null handler is allowed and makes both ends of the bracket do nothing.
    explicit StreamBracket(truv::ErrorHandler* handler) : m_handler(handler) {
        if (m_handler) m_handler->startStream();
    }
    ~StreamBracket() {
        if (m_handler) m_handler->endStream();
    }
    // A copy would call endStream a second time for the same stream.
    StreamBracket(const StreamBracket&) = delete;
    StreamBracket& operator=(const StreamBracket&) = delete;

private:
    truv::ErrorHandler* m_handler;
};

}  // namespace

// What collectDescriptors found in the source package. A null picture or an empty list is normal
// and means that nothing of that kind was seen.
struct AS11Validator::Descriptors {
    std::shared_ptr<truv::PictureDescriptor> picture;
    std::vector<std::shared_ptr<truv::SoundDescriptor>> sounds;
};

// Result of one pass over the material package's tracks. Fields keep these defaults when the
// matching track is absent, so a null framework means that none was found.
struct AS11Validator::Timeline {
    truv::MXFRational editRate{0, 0};
    bool dropFrame = false;
    // A frame count, not a packed timecode; positions and offsets are added to it before it is
    // turned into hours, minutes, seconds and frames.
    std::int64_t startTimecode = 0;
    int audioTracks = 0;
    std::shared_ptr<truv::AS11CoreFramework> core;
    std::shared_ptr<truv::AS11UKDPPFramework> ukdpp;
    std::shared_ptr<truv::TextBasedDMFramework> textBased;
    // Parts in sequence order, with their positions counted from the start of the track.
    std::vector<AS11SegmentRecord> segments;
};

// The clock function is stored rather than called, so the completion date is compared with the
// time of the check and not with that of construction. The next handler may be null.
AS11Validator::AS11Validator(truv::TRUVMetadataHandler* next, int mode)
    : m_next(next), m_mode(mode), m_now(currentUtcTime) {}

void AS11Validator::startHeaderMetadata() {
    if (m_next) m_next->startHeaderMetadata();
}

void AS11Validator::endHeaderMetadata() {
    if (m_next) m_next->endHeaderMetadata();
}

void AS11Validator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_next) m_next->darkNRTMetadata(bytes, length);
}

// The next handler gets the root before any check, so it sees the header even when a later step
// returns early. The version check needs the preface alone and therefore runs before the content
// storage is required.
void AS11Validator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_next) m_next->headerMetadata(root);
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return;
    checkVersion(*preface);

    const auto storage = preface->getContentStorage();
    if (!storage) return;
    // Stays empty if there is no source package. The material package is still checked then, and
    // checkFrameworks tests the picture for null before using it.
    Descriptors descriptors;
    if (auto source = findFirstOfType<truv::SourcePackage>(storage, &truv::ContentStorage::getPackage,
                                                           &truv::ContentStorage::getPackagesCount)) {
        descriptors = collectDescriptors(*source);
        if (descriptors.picture) checkPicture(*descriptors.picture);
        // Sound descriptors are collected in both modes, but the channel labelling rules apply in
        // UHD mode only.
        if (m_mode == kUHDMode) checkSound(descriptors.sounds);
    }
    if (auto material = findFirstOfType<truv::MaterialPackage>(storage, &truv::ContentStorage::getPackage,
                                                               &truv::ContentStorage::getPackagesCount)) {
        const Timeline timeline = collectTimeline(*material);
        checkFrameworks(*preface, descriptors, timeline);
    }
}

void AS11Validator::checkVersion(const truv::Preface& preface) {
    // 0x0103 is MXF 1.3, with the major number in the high byte. The comparison is exact, so later
    // versions are rejected too.
    reportErrorUnless(preface.getVersion() == 0x0103, INVALID, "invalid MXF version", m_errorHandler);
    if (m_mode != kUHDMode) return;
    // Absence gives one message and ends the method, instead of adding two more about labels that
    // couldn't be there.
    if (!preface.hasDarkProperty(kSpecificationIdentifiers)) {
        reportError(REQUIRED, "missing Preface.SpecificationIdentifiers", m_errorHandler);
        return;
    }
    const auto labels = darkPropertyLabels(preface, kSpecificationIdentifiers);
    // The wanted labels may stand at any place in the list and among others; only their presence
    // counts.
    auto contains = [&](const Key& wanted) {
        for (const auto& label : labels)
            if (equalsIgnoringVersion(label, wanted)) return true;
        return false;
    };
    reportErrorUnless(contains(kBlocksFF0), REQUIRED, "Preface.SpecificationIdentifiers doesn't contain Blocks_FF_0_WIP",
                      m_errorHandler);
    reportErrorUnless(contains(kBlocksFF1), REQUIRED, "Preface.SpecificationIdentifiers doesn't contain Blocks_FF_1_WIP",
                      m_errorHandler);
}

// Handles both shapes of a source package: a multiple descriptor with one entry per stream, or a
// single picture descriptor. The duration rules are reported along the way, as warnings and in UK
// DPP mode only.
AS11Validator::Descriptors AS11Validator::collectDescriptors(const truv::SourcePackage& package) {
    Descriptors out;
    const auto descriptor = package.getDescriptor();
    const bool hd = m_mode == kUKDPPMode;
    if (auto multiple = std::dynamic_pointer_cast<truv::MultipleDescriptor>(descriptor)) {
        if (hd) reportWarningUnless(multiple->hasContainerDuration(), REQUIRED, "missing MultipleDescriptor.ContainerDuration",
                                    m_errorHandler);
        for (std::size_t i = 0; i < multiple->getFileDescriptorsCount(); ++i) {
            const auto sub = multiple->getFileDescriptor(i);
            // The first picture descriptor wins and later ones are ignored, while all sound
            // descriptors are kept. The casts are separate tests because a picture or sound entry
            // may be a file descriptor as well.
            if (auto picture = std::dynamic_pointer_cast<truv::PictureDescriptor>(sub); picture && !out.picture)
                out.picture = picture;
            if (auto file = std::dynamic_pointer_cast<truv::FileDescriptor>(sub); file && hd)
                reportWarningUnless(file->hasContainerDuration(), REQUIRED, "missing FileDescriptor.ContainerDuration",
                                    m_errorHandler);
            if (auto sound = std::dynamic_pointer_cast<truv::SoundDescriptor>(sub)) out.sounds.push_back(sound);
        }
    } else if (auto picture = std::dynamic_pointer_cast<truv::PictureDescriptor>(descriptor)) {
        out.picture = picture;
        if (hd) reportWarningUnless(picture->hasContainerDuration(), REQUIRED, "missing PictureDescriptor.ContainerDuration",
                                    m_errorHandler);
    }
    return out;
}

// The two modes have their own sets of rules, and a failed rule doesn't stop the next, so one
// wrong descriptor can give several messages.
void AS11Validator::checkPicture(const truv::PictureDescriptor& picture) {
    auto* handler = m_errorHandler;
    // An absent coding label isn't a finding here; only a present one is compared.
    if (m_mode == kUKDPPMode && picture.hasPictureEssenceCoding())
        reportErrorUnless(isAS11AvcCoding(picture.getPictureEssenceCoding()), INVALID,
                          "unsupported picture essence coding for AS11 AVC", handler);

    if (m_mode == kUHDMode) {
        reportErrorUnless(picture.getDisplayWidth() == 3840, OPERATING, "display width must be 3840", handler);
        reportErrorUnless(picture.getDisplayHeight() == 2160, OPERATING, "display height must be 2160", handler);
        const auto rate = picture.getSampleRate();
        reportErrorUnless(rateIs(rate, 25, 1) || rateIs(rate, 50, 1), OPERATING, "sample rate must be 25p or 50p", handler);
        // Each failed cast sets avc back to null and the loop stops at the first hit, so avc is
        // non-null afterwards exactly when such a sub-descriptor exists.
        std::shared_ptr<truv::AVCVideoSubDescriptor> avc;
        for (const auto& sub : subDescriptors(picture))
            if ((avc = std::dynamic_pointer_cast<truv::AVCVideoSubDescriptor>(sub))) break;
        if (!avc)
            reportError(REQUIRED, "missing AVCVideoSubDescriptor", handler);
        else
            reportErrorUnless(avc->getProfile() == 122 || avc->getProfile() == 110, INVALID,
                              "valid AVCVideoSubDescriptor.Profile", handler);
        // Absent and 0 are both accepted, so the value is compared only when it is there.
        if (picture.hasSignalStandard())
            reportErrorUnless(picture.getSignalStandard() == 0, INVALID, "PictureDescriptor.SignalStandard must be not set or 0",
                              handler);
        // For these colour properties presence is all that is asked; their values aren't judged.
        reportErrorUnless(picture.hasTransferCharacteristic(), REQUIRED, "missing PictureDescriptor.TransferCharacteristic",
                          handler);
        reportErrorUnless(picture.hasColorPrimaries(), REQUIRED, "missing PictureDescriptor.ColourPrimaries", handler);
        reportErrorUnless(picture.hasCodingEquations(), REQUIRED, "missing PictureDescriptor.CodingEquations", handler);
        // The pointer form of dynamic_cast gives null for another descriptor type, which is
        // reported as a finding. The reference form would throw.
        const auto* cdci = dynamic_cast<const truv::CDCIPictureDescriptor*>(&picture);
        if (!cdci) {
            reportError(REQUIRED, "PictureDescriptor is not a CDCIPictureDescriptor", handler);
        } else if (!cdci->hasVerticalSubsampling()) {
            reportError(REQUIRED, "missing CDCIPictureDescriptor.VerticalSubsampling", handler);
        } else {
            // A horizontal factor of 2 with a vertical factor of 1 is 4:2:2, with 2 it is 4:2:0.
            // Both are allowed, while 4:4:4, with 1 and 1, is not.
            const auto v = cdci->getVerticalSubsampling();
            reportErrorUnless(cdci->getHorizontalSubsampling() == 2 && (v == 1 || v == 2), INVALID,
                              "invalid CDCIPictureDescriptor.Subsampling", handler);
            reportErrorUnless(cdci->getComponentDepth() == 10, INVALID, "invalid CDCIPictureDescriptor.ComponentDepth",
                              handler);
        }
    }

    if (m_mode == kUKDPPMode) {
        const auto rate = picture.getSampleRate();
        // Layout 0 is a full frame and selects the 1280x720 progressive rules. Any other layout
        // selects the interlaced ones, where the height is that of one field: 1080 lines are
        // stored as 540.
        if (picture.getFrameLayout() != 0) {
            reportErrorUnless(picture.getDisplayWidth() == 1920, OPERATING, "display width must be 1920", handler);
            reportErrorUnless(picture.getDisplayHeight() == 540, OPERATING, "display height must be 540", handler);
            // The interlaced rates count frames, not fields: 25/1 is 50i and 30000/1001 is 59.94i.
            // The progressive branch has twice these numbers, as each picture is a frame there.
            reportErrorUnless(rateIs(rate, 25, 1) || rateIs(rate, 30000, 1001), OPERATING,
                              "sample rate must be 50i or 59.94i", handler);
        } else {
            reportErrorUnless(picture.getDisplayWidth() == 1280, OPERATING, "display width must be 1280", handler);
            reportErrorUnless(picture.getDisplayHeight() == 720, OPERATING, "display height must be 720", handler);
            reportErrorUnless(rateIs(rate, 50, 1) || rateIs(rate, 60000, 1001), OPERATING,
                              "sample rate must be 50p or 59.94p", handler);
        }
    }

    // The active format descriptor is forbidden in UHD mode and required in UK DPP mode, so the
    // same property is tested in opposite directions.
    if (m_mode == kUHDMode)
        reportErrorUnless(!picture.hasActiveFormatDescriptor(), REQUIRED, "unexpected PictureDescriptor.ActiveFormatDescriptor",
                          handler);
    if (m_mode == kUKDPPMode)
        reportErrorUnless(picture.hasActiveFormatDescriptor(), REQUIRED, "missing PictureDescriptor.ActiveFormatDescriptor",
                          handler);
}

// Checks each sound descriptor and its channel labels, then the links between labels. The links
// can be resolved only after the loop, because a label may refer to a group that stands in a later
// descriptor.
void AS11Validator::checkSound(const std::vector<std::shared_ptr<truv::SoundDescriptor>>& sounds) {
    auto* handler = m_errorHandler;
    // Two pairs of sets, each with the identifiers defined and the identifiers referred to. They
    // span all descriptors, not just the current one.
    std::set<truv::MXFUID> soundfieldGroups, referencedGroups, groupsOfGroups, referencedGroupsOfGroups;
    for (const auto& sound : sounds) {
        if (auto wave = std::dynamic_pointer_cast<truv::WaveAudioDescriptor>(sound)) {
            reportErrorUnless(wave->getQuantizationBits() == 24, INVALID, "WaveAudioDescriptor.QuantizationBits must be 24",
                              handler);
            const auto rate = wave->getAudioSamplingRate();
            // Cross-multiplied in 64 bits, so 48000/1 and 96000/2 both pass. The denominator is
            // tested because 0/0 would satisfy the product.
            reportErrorUnless(rate.denominator != 0 &&
                                  static_cast<std::int64_t>(rate.denominator) * 48000 == rate.numerator,
                              INVALID, "WaveAudioDescriptor.AudioSamplingRate must be 48 kHz", handler);
        } else {
            reportError(INVALID, "SoundDescriptor is not a WaveDescriptor", handler);
        }

        std::uint32_t channelLabels = 0;
        const auto subs = subDescriptors(*sound);
        for (const auto& sub : subs) {
            if (auto channel = std::dynamic_pointer_cast<truv::AudioChannelLabelSubDescriptor>(sub)) {
                ++channelLabels;
                // A label without a link adds nothing to the references, so it gives this message
                // but no second one about a missing group.
                if (!channel->hasSoundfieldGroupLinkID())
                    reportError(REQUIRED, "missing AudioChannelLabelSubDescriptor.SoundFieldGroup", handler);
                else
                    referencedGroups.insert(channel->getSoundfieldGroupLinkID());
                reportErrorUnless(channel->hasMCATagName(), REQUIRED, "missing AudioChannelLabelSubDescriptor.TagName", handler);
                reportErrorUnless(channel->hasMCAChannelID(), REQUIRED, "missing AudioChannelLabelSubDescriptor.ChannelID",
                                  handler);
                reportErrorUnless(!channel->hasRFC5646SpokenLanguage(), REQUIRED,
                                  "unexpected AudioChannelLabelSubDescriptor.SpokenLanguage", handler);
            } else if (auto group = std::dynamic_pointer_cast<truv::SoundfieldGroupLabelSubDescriptor>(sub)) {
                // insert fails when the identifier is already in the set, so a repeat is noticed
                // even if the first group stood in another descriptor. A group without an
                // identifier can't be the target of any reference.
                if (group->hasMCALinkID())
                    reportErrorUnless(soundfieldGroups.insert(group->getMCALinkID()).second, INVALID,
                                      "duplicate SoundfieldGroupLabelSubDescriptor.LinkID", handler);
                // An absent property and an empty list are treated alike, and both count as
                // missing.
                const auto parents = group->hasGroupOfSoundfieldGroupsLinkID() ? group->getGroupOfSoundfieldGroupsLinkID()
                                                                              : std::vector<truv::MXFUID>{};
                if (parents.empty())
                    reportError(REQUIRED, "missing SoundfieldGroupLabelSubDescriptor.GroupOfSoundfieldGroups", handler);
                referencedGroupsOfGroups.insert(parents.begin(), parents.end());
                reportErrorUnless(group->hasMCATagName(), REQUIRED, "missing SoundfieldGroupLabelSubDescriptor.TagName", handler);
                reportErrorUnless(group->hasRFC5646SpokenLanguage(), REQUIRED,
                                  "missing SoundfieldGroupLabelSubDescriptor.SpokenLanguage", handler);
                reportErrorUnless(!group->hasMCAChannelID(), REQUIRED, "unexpected SoundfieldGroupLabelSubDescriptor.ChannelID",
                                  handler);
            } else if (auto groups = std::dynamic_pointer_cast<truv::GroupOfSoundfieldGroupsLabelSubDescriptor>(sub)) {
                // A repeated identifier isn't reported at this level; the set simply keeps one
                // entry.
                if (groups->hasMCALinkID()) groupsOfGroups.insert(groups->getMCALinkID());
                reportErrorUnless(groups->hasMCATagName(), REQUIRED,
                                  "missing GroupOfSoundfieldGroupsLabelSubDescriptor.TagName", handler);
                reportErrorUnless(!groups->hasMCAChannelID(), REQUIRED,
                                  "unexpected GroupOfSoundfieldGroupsLabelSubDescriptor.ChannelID", handler);
                reportErrorUnless(!groups->hasRFC5646SpokenLanguage(), REQUIRED,
                                  "unexpected GroupOfSoundfieldGroupsLabelSubDescriptor.SpokenLanguage", handler);
            }
        }
        // A descriptor with no sub-descriptors at all is exempt. Otherwise each channel needs its
        // own label, so a two-channel descriptor with one label is reported, as is one that has
        // group labels only.
        if (!subs.empty())
            reportErrorUnless(channelLabels == sound->getChannelCount(), REQUIRED,
                              "incorrect number of AudioChannelLabelSubDescriptor", handler);
    }
    // Stops at the first unresolved reference, so the message appears once however many links are
    // broken. The loop below does the same one level higher.
    for (const auto& id : referencedGroups)
        if (!soundfieldGroups.count(id)) {
            reportError(REQUIRED, "AudioChannelLabelSubDescriptor.SoundFieldGroup references a non-existent sound field group",
                        handler);
            break;
        }
    for (const auto& id : referencedGroupsOfGroups)
        if (!groupsOfGroups.count(id)) {
            reportError(REQUIRED,
                        "SoundfieldGroupLabelSubDescriptor.GroupOfSoundfieldGroups references a non-existent group of sound "
                        "field groups",
                        handler);
            break;
        }
}

// Goes through the tracks once and sorts them by the data definition of their segment. Tracks
// without a segment and those of other kinds are passed over.
AS11Validator::Timeline AS11Validator::collectTimeline(const truv::MaterialPackage& package) {
    auto* handler = m_errorHandler;
    Timeline out;
    bool segmentationTrackSeen = false;
    for (std::size_t t = 0; t < package.getTracksCount(); ++t) {
        const auto track = package.getTrack(t);
        const auto segment = track ? track->getSegment() : nullptr;
        if (!segment) continue;
        const auto definition = segment->getDataDefinition();
        // Null when the track holds a component directly. The timecode branch accepts both forms,
        // but descriptive metadata is read from sequences only.
        const auto sequence = std::dynamic_pointer_cast<truv::Sequence>(segment);

        if (equalsIgnoringVersion(definition, kTimecodeDataDefinition)) {
            const auto timeline = std::dynamic_pointer_cast<truv::TimelineTrack>(track);
            if (!timeline) continue;
            // The edit rate comes from the track, not from the timecode component, so it is set
            // even if no component follows. A later timecode track replaces the values of an
            // earlier one.
            out.editRate = timeline->getEditRate();
            auto timecode = std::dynamic_pointer_cast<truv::TimecodeComponent>(segment);
            // In a non-empty sequence the first component decides, and later ones aren't read. An
            // empty sequence leaves timecode null, so the start and drop-frame values stay as they
            // were.
            if (sequence && sequence->getStructuralComponentsCount() > 0)
                timecode = std::dynamic_pointer_cast<truv::TimecodeComponent>(sequence->getStructuralComponent(0));
            if (timecode) {
                out.dropFrame = timecode->getDropFrame();
                out.startTimecode = timecode->getStartTimecode();
            }
        } else if (equalsIgnoringVersion(definition, kSoundDataDefinition)) {
            ++out.audioTracks;
        } else if (equalsIgnoringVersion(definition, kDescriptiveMetadataDataDefinition) && sequence) {
            // Gathered per track, so that several tracks with parts can be told apart once the
            // sequence has been read.
            std::vector<AS11SegmentRecord> records;
            // Start of the current component, as the sum of the durations before it. A filler of
            // 100, a part of 500, a filler of 50 and another part give the parts positions 100 and
            // 650.
            std::int64_t position = 0;
            for (std::size_t c = 0; c < sequence->getStructuralComponentsCount(); ++c) {
                const auto component = sequence->getStructuralComponent(c);
                if (!component) continue;
                if (auto core = frameworkOf<truv::AS11CoreFramework>(component)) {
                    // A second core framework is reported, yet it replaces the first, so
                    // checkFrameworks works on the last one found. The UK DPP and text-based
                    // frameworks are handled in the same way.
                    reportErrorUnless(!out.core, INVALID, "multiple AS11 core frameworks found", handler);
                    out.core = core;
                } else if (auto part = frameworkOf<truv::AS11SegmentationFramework>(component)) {
                    AS11SegmentRecord record{part->getPartNumber(), part->getPartTotal(), position, 0};
                    // The result of the report call guards the read: a part without a duration is
                    // reported and enters the list with 0, adding nothing to the total compared
                    // later.
                    if (reportErrorUnless(component->hasDuration(), INVALID, "segment doesn't have duration", handler))
                        record.duration = component->getDuration();
                    records.push_back(record);
                } else if (auto ukdpp = frameworkOf<truv::AS11UKDPPFramework>(component)) {
                    reportErrorUnless(!out.ukdpp, INVALID, "multiple AS11 UKDPP frameworks found", handler);
                    out.ukdpp = ukdpp;
                } else if (auto text = frameworkOf<truv::TextBasedDMFramework>(component)) {
                    reportErrorUnless(!out.textBased, INVALID, "multiple Text based frameworks found", handler);
                    out.textBased = text;
                } else if (std::dynamic_pointer_cast<truv::Filler>(component)) {
                    reportErrorUnless(component->hasDuration(), INVALID, "filler segment doesn't have duration", handler);
                }
                // Runs for every kind of component, including frameworks that aren't recognised,
                // since each takes up time on the track. Skipping one would shift the parts behind
                // it.
                if (component->hasDuration()) position += component->getDuration();
            }
            // Only tracks that held at least one part count, so other descriptive tracks neither
            // raise the message nor clear the list. If a second such track turns up, its parts
            // replace the earlier ones.
            if (!records.empty()) {
                reportErrorUnless(!segmentationTrackSeen, INVALID, "multiple AS11 segmentation tracks found", handler);
                segmentationTrackSeen = true;
                out.segments = std::move(records);
            }
        }
    }
    return out;
}

// Compares the frameworks with each other, the track count and the picture. The shim name read in
// the first block sets ukdppFile, which decides whether the segmentation and UK DPP rules further
// down apply.
void AS11Validator::checkFrameworks(const truv::Preface& preface, const Descriptors& descriptors,
                                    const Timeline& timeline) {
    auto* handler = m_errorHandler;
    // Without a timecode track the rate is 0/0 and this fails its assertion, ending the read.
    const auto calculator = truv::createTimecodeCalculator(static_cast<std::uint8_t>(roundedTimecodeBase(timeline.editRate)),
                                                           timeline.dropFrame, isHighFrameRateEditRate(timeline.editRate));
    auto timecodeAt = [&](std::int64_t offset) { return timecodeFields(timeline.startTimecode + offset, *calculator); };

    // Can become true only in UK DPP mode with a core framework present, so core is non-null
    // wherever this flag is set.
    bool ukdppFile = false;
    const truv::AS11CoreFramework* core = timeline.core.get();
    if (m_mode == kUKDPPMode) {
        reportErrorUnless(timeline.audioTracks == 4 || timeline.audioTracks == 16, OPERATING, "4 or 16 audio tracks expected",
                          handler);
        if (!core) {
            reportError(REQUIRED, "missing AS11 core framework", handler);
        } else {
            // An unknown shim name is reported here and leaves the UK DPP rules out, so the file
            // isn't measured against a specification it doesn't claim.
            const std::wstring shim = core->getShimName();
            if (shim == L"UK DPP SD" || shim == L"UK DPP HD") {
                ukdppFile = true;
                reportErrorUnless(core->getShimVersion() == 0x0101, UKDPP, "unsupported AS11CoreFramework.ShimValue", handler);
            } else {
                reportError(INVALID, "unsupported AS11CoreFramework.ShimName", handler);
            }
            reportErrorUnless(!core->getSeriesTitle().empty(), INVALID, "AS11CoreFramework.SeriesTitle must have a value",
                              handler);
            reportErrorUnless(!core->getProgrammeTitle().empty(), INVALID,
                              "AS11CoreFramework.ProgrammeTitle must have a value", handler);
            reportErrorUnless(!core->getEpisodeTitleNumber().empty(), INVALID,
                              "AS11CoreFramework.EpisodeTitleNumber must have a value", handler);
            // Each accepted layout code fixes the number of tracks. With 4 tracks and layout 50
            // the general rule above is met, but this one reports that 16 are expected.
            switch (core->getAudioTrackLayout()) {
            case 3: case 28: case 29:
                reportErrorUnless(timeline.audioTracks == 4, OPERATING, "4 audio tracks expected for specified audio layout",
                                  handler);
                break;
            case 49: case 50: case 52:
                reportErrorUnless(timeline.audioTracks == 16, OPERATING, "16 audio tracks expected for specified audio layout",
                                  handler);
                break;
            default:
                reportError(INVALID, "unsupported AS11CoreFramework.AudioTrackLayout", handler);
            }
            // Tests the length only, so any three characters pass.
            reportErrorUnless(core->getPrimaryAudioLanguage().size() == 3, INVALID,
                              "invalid AS11CoreFramework.PrimaryAudioLanguage value", handler);
            if (ukdppFile && descriptors.picture && descriptors.picture->hasActiveFormatDescriptor()) {
                std::uint8_t afd = descriptors.picture->getActiveFormatDescriptor();
                // The descriptor may hold the format code in the low bits or three bits higher.
                // From version 0x0103 on it is always shifted; in older files only if one of the
                // 0x30 bits is set. So 0x54 becomes 0x0a, code 10, while an old 0x0a stays as it
                // is.
                if (preface.getVersion() >= 0x0103 || (afd & 0x30)) afd = static_cast<std::uint8_t>(afd >> 3);
                const int code = afd & 0x0f;
                reportErrorUnless(code == 9 || code == 10 || code == 14, UKDPP,
                                  "Unsupported PictureDescriptor.ActiveFormatDescriptor value", handler);
            }
        }
    }

    if (m_mode == kUHDMode || ukdppFile) {
        if (timeline.segments.empty()) {
            reportError(INVALID, "missing AS11 segmentation frameworks", handler);
        } else {
            // Ties the part position to the clock. With a start timecode of 09:58:00:00 at 25
            // frames per second, the first part has to lie at position 3000, which is 120 seconds.
            if (ukdppFile)
                reportErrorUnless(timecodeFieldsEqual(timecodeAt(timeline.segments.front().position),
                                                      makeTimecodeFields(10, 0, 0, 0, 0)),
                                  UKDPP, "Start timecode of first material part must be 10:00:00:00", handler);
            std::int64_t total = 0;
            for (const auto& record : timeline.segments) {
                // Parts are tested one by one against their own total; gaps or repeats in the
                // numbering aren't looked for.
                reportErrorUnless(record.partNumber <= record.partTotal, INVALID,
                                  "AS11UKDPPFramework.PartNumber is greater than AS11UKDPPFramework.PartTotal", handler);
                total += record.duration;
            }
            // The totals come from the UK DPP framework, so they are compared whenever it was
            // found, in UHD mode as well. Fillers between the parts don't count towards the sum.
            if (timeline.ukdpp) {
                reportErrorUnless(total == timeline.ukdpp->getTotalProgrammeDuration(), UKDPP,
                                  "AS11UKDPPFramework.TotalProgrammeDuration doesn't match the sum of the part durations",
                                  handler);
                reportErrorUnless(timeline.segments.size() == timeline.ukdpp->getTotalNumberOfParts(), UKDPP,
                                  "AS11UKDPPFramework.TotalNumberOfParts doesn't match the number of segments", handler);
            }
        }
    }

    if (ukdppFile) {
        if (!timeline.ukdpp)
            reportError(REQUIRED, "missing AS11 UK DPP framework", handler);
        else
            checkUKDPP(*timeline.ukdpp, core, timeline, *calculator);
    }

    // The pointer may be null; the called method reports that itself.
    if (m_mode == kUHDMode) checkTextBasedMetadata(timeline.textBased.get());
}

// Goes through the UK DPP framework field by field, reaching the end whatever fails. First come
// the mandatory values, then fields that depend on others, then language and text lengths, and
// last the line-up and clock times.
void AS11Validator::checkUKDPP(const truv::AS11UKDPPFramework& ukdpp, const truv::AS11CoreFramework* core,
                               const Timeline& timeline, const truv::TimecodeCalculator& calculator) {
    auto* h = m_errorHandler;
    auto required = [&](bool condition, const char* text) { reportErrorUnless(condition, UKDPP, text, h); };
    required(!ukdpp.getProductionNumber().empty(), "AS11UKDPPFramework.ProductionNumber must have a value");
    required(!ukdpp.getOriginator().empty(), "AS11UKDPPFramework.Originator must have a value");
    required(!ukdpp.getContactEmail().empty(), "AS11UKDPPFramework.ContactEmail must have a value");
    required(!ukdpp.getContactTelephoneNumber().empty(), "AS11UKDPPFramework.ContactTelephoneNumber must have a value");
    required(ukdpp.getCopyrightYear() != 0, "AS11UKDPPFramework.CopyrightYear must have a value");
    // A date that was never set reads as the moment of the check.
    required(ukdpp.hasCompletionDate() && timestampsDiffer(ukdpp.getCompletionDate(), timestampFromTm(m_now())),
             "AS11UKDPPFramework.CompletionDate must have a value");

    // An empty identifier is treated like an absent one, so the type is asked for only when there
    // is something to describe.
    if (ukdpp.hasOtherIdentifier() && !ukdpp.getOtherIdentifier().empty())
        required(ukdpp.hasOtherIdentifierType(),
                 "AS11UKDPPFramework.OtherIdentifierType must be present when AS11UKDPPFramework.OtherIdentifier is specified");
    if (ukdpp.getThreeD())
        required(ukdpp.hasThreeDType(), "AS11UKDPPFramework.3DType must be present when AS11UKDPPFramework.3D is true");
    // 2 is the value the messages call 'Not tested'. Any other result needs the name and the
    // version of the device.
    if (ukdpp.getPSEPass() != 2) {
        required(ukdpp.hasPSEManufacturer(),
                 "AS11UKDPPFramework.PSEManufacturer must be present when AS11UKDPPFramework.PSEPass is not 'Not tested'");
        required(ukdpp.hasPSEVersion(),
                 "AS11UKDPPFramework.PSEVersion must be present when AS11UKDPPFramework.PSEPass is not 'Not tested'");
    }
    if (ukdpp.getAudioDescriptionPresent())
        required(ukdpp.hasAudioDescriptionType(),
                 "AS11UKDPPFramework.AudioDescriptionType must be present when AS11UKDPPFramework.AudioDescriptionPresent is true");
    if (ukdpp.getOpenCaptionsPresent()) {
        required(ukdpp.hasOpenCaptionsType(),
                 "AS11UKDPPFramework.OpenCaptionsType must be present when AS11UKDPPFramework.OpenCaptionsPresent is true");
        required(ukdpp.hasOpenCaptionsLanguage(),
                 "AS11UKDPPFramework.OpenCaptionsLanguage must be present when AS11UKDPPFramework.OpenCaptionsPresent is true");
    }
    // Value 1 is the one that needs no language; all others do.
    if (ukdpp.getSigningPresent() != 1)
        required(ukdpp.hasSignLanguage(),
                 "AS11UKDPPFramework.SignLanguage must be present when AS11UKDPPFramework.SigningPresent is true");
    // This flag is optional in the framework, so its presence is tested before its value is read.
    if (ukdpp.hasProgrammeHasText() && ukdpp.getProgrammeHasText())
        required(ukdpp.hasProgrammeTextLanguage(),
                 "AS11UKDPPFramework.ProgrammeTextLanguage must be present when AS11UKDPPFramework.ProgrammeHasText is true");

    // -1 stands for a missing core framework. It equals no layout, so the rule for layouts without
    // a second language applies.
    const int layout = core ? core->getAudioTrackLayout() : -1;
    const std::wstring secondary = ukdpp.getSecondaryAudioLanguage();
    // Layout 50 carries a second language as layout 52 does.
    const bool secondaryOk = (layout == 50 || layout == 52) ? secondary.size() == 3 : secondary == L"zxx";
    reportWarningUnless(secondaryOk, UKDPP, "invalid AS11UKDPPFramework.SecondaryAudioLanguage value", h);

    required(ukdpp.getAudioLoudnessStandard() <= 1, "invalid AS11UKDPPFramework.AudioLoudnessStandard");
    // Both limits are included and an empty text fails. A character outside the basic plane counts
    // as two, so 64 of them make 128 and are too long.
    auto between = [](const std::wstring& text) {
        const auto n = utf16Length(text);
        return n >= 1 && n <= 127;
    };
    required(between(ukdpp.getSynopsis()), "AS11UKDPPFramework.Synopsis must be between 1 and 127 characters");
    if (ukdpp.hasVideoComments())
        required(between(ukdpp.getVideoComments()), "AS11UKDPPFramework.VideoComments must be between 1 and 127 characters");
    if (ukdpp.hasAudioComments())
        required(between(ukdpp.getAudioComments()), "AS11UKDPPFramework.AudioComments must be between 1 and 127 characters");

    // The framework stores offsets from the start of the material, so they become clock times only
    // with the start timecode added. An offset of 0 in material starting at 09:58:00:00 gives just
    // that time.
    auto at = [&](std::int64_t offset) { return timecodeFields(timeline.startTimecode + offset, calculator); };
    const auto lineUp = at(ukdpp.getLineUpStart());
    const auto ident = at(ukdpp.getIdentClockStart());
    const auto t0958 = makeTimecodeFields(9, 58, 0, 0, 0);
    const auto t095930 = makeTimecodeFields(9, 59, 30, 0, 0);
    const auto t095950 = makeTimecodeFields(9, 59, 50, 0, 0);
    const bool lineUpEarly = timecodeFieldsEqual(lineUp, t0958);
    const bool lineUpLate = timecodeFieldsEqual(lineUp, t095930);
    required(lineUpEarly || lineUpLate, "Invalid AS11UKDPPFramework.LineupStart value");
    // The clock has to follow the line-up: after 09:58:00 it may start at 09:59:30 or 09:59:50,
    // after 09:59:30 only at 09:59:50. With an invalid line-up there is no rule to choose, and the
    // clock isn't tested.
    if (lineUpEarly)
        required(timecodeFieldsEqual(ident, t095930) || timecodeFieldsEqual(ident, t095950),
                 "Invalid AS11UKDPPFramework.IdentClockStart value");
    else if (lineUpLate)
        required(timecodeFieldsEqual(ident, t095950), "Invalid AS11UKDPPFramework.IdentClockStart value");
}

// A missing framework, object or UTF-8 set ends the method, because each step reads from the one
// before. Wrong type labels are reported but don't keep the text from being parsed.
void AS11Validator::checkTextBasedMetadata(const truv::TextBasedDMFramework* framework) {
    auto* handler = m_errorHandler;
    if (!framework) {
        reportError(REQUIRED, "missing TextBasedDMFramework", handler);
        return;
    }
    const auto object = framework->getTextBasedObject();
    if (!object) {
        reportError(REQUIRED, "missing TextBasedObject", handler);
        return;
    }
    reportErrorUnless(object->getTextMIMEMediaType() == L"application/xml", UKDPP,
                      "incorrect TextBasedObject.TextMIMEMediaType", handler);
    reportErrorUnless(equalsIgnoringVersion(object->getTextBasedMetadataPayloadSchemeID(), kProgrammesPayloadScheme), UKDPP,
                      "incorrect TextBasedObject.TextBasedMetadataPayloadSchemeID", handler);
    // Only this type gives access to the XML text, so an object of another kind can't be examined
    // further.
    const auto utf8 = std::dynamic_pointer_cast<truv::UTF8TextBasedSet>(object);
    if (!utf8) {
        reportError(REQUIRED, "missing UTF8TextBasedSet", handler);
        return;
    }
    XMLLocator locator;
    // The locator is set before the stream opens and is declared before the bracket. It is thus
    // destroyed after endStream has run, and the handler can still use it until then.
    if (handler) handler->setLocator(locator);
    StreamBracket bracket(handler);
    auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(utf8->getUTF8TextData(), &locator, handler));
    // Registered before the validation that has to load the schema.
    lumbra::registerSchemaInputCallbacks();
    // doc is null when no document came out of the parsing, and there is then nothing to validate.
    if (doc) lumbra::validateAgainstSchema(doc.get(), "DM_Programmes.xsd", &locator, handler);
}

// Looks at the sequence parameters of the first argument only, in UHD mode. Each of the three
// rules has its own flag, so a stream that breaks one in every access unit gives a single message.
void AS11Validator::accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo&, bool, std::vector<std::int32_t>,
                               std::vector<std::int32_t>, std::uint64_t) {
    // A unit without sequence parameters is skipped and sets no flag, so a later one that has them
    // is still judged.
    if (m_mode != kUHDMode || !first.sps) return;
    const auto& sps = *first.sps;
    const auto& vui = sps.vui;
    const bool vuiPresent = sps.vui_parameters_present_flag;
    // The video fields have a meaning only if both enclosing presence flags are set. Otherwise the
    // rules below treat them as missing.
    const bool signalType = vuiPresent && vui.video_signal_type_present_flag;
    if (!m_colourDescriptionReported && !(signalType && vui.colour_description_present_flag)) {
        reportError(INVALID, "colour_description_present_flag is missing or not set", m_errorHandler);
        m_colourDescriptionReported = true;
    }
    // Full range has to be ruled out explicitly: an absent video signal type is reported just like
    // a flag that is set.
    if (!m_fullRangeReported && !(signalType && !vui.video_full_range_flag)) {
        reportError(INVALID, "video_full_range_flag is missing or set", m_errorHandler);
        m_fullRangeReported = true;
    }
    // The frame rate flag belongs to the timing information, not to the signal type, so it hangs
    // on a different presence flag from the two rules above.
    if (!m_fixedFrameRateReported && !(vuiPresent && vui.timing_info_present_flag && vui.fixed_frame_rate_flag)) {
        reportError(INVALID, "fixed_frame_rate_flag is missing or not set", m_errorHandler);
        m_fixedFrameRateReported = true;
    }
}

}  // namespace veridane
}  // namespace velk
