#pragma once

// A clip's header metadata in structured form, turned into the set list of a FileDescription.

#include "testing/mxfsynth/mxfsynth/description.h"

namespace mxfsynth {

enum class PictureDescriptorKind { CDCI, MPEG, RGBA };
enum class SoundDescriptorKind { Generic, Wave, AES3 };

struct AvcSubDescriptor {
    uint8_t decodingDelay = 0;
    uint16_t maximumGOPSize = 1;
    uint16_t maximumBPictureCount = 0;
    uint32_t maximumBitrate = 0;
    uint8_t profile = 122;
    uint8_t profileConstraint = 0x10;
    uint8_t level = 41;
    uint8_t maximumRefFrames = 0;
    bool closedGOP = true;
};

// An MPEG-4 visual sub-descriptor of a picture descriptor; unset values are left out.
struct Mpeg4VisualSubDescriptor {
    std::optional<uint8_t> profileAndLevel;
    std::optional<uint32_t> bitRate;
    bool closedGOV = true;
};

struct MpegProperties {
    bool singleSequence = true;
    bool constantBFrames = true;
    uint8_t codedContentType = 2; // interlaced
    bool lowDelay = false;
    bool closedGOP = false;
    bool identicalGOP = false;
    uint16_t maxGOP = 12;
    uint16_t maxBPictureCount = 2;
    uint32_t bitRate = 50000000;
    uint8_t profileAndLevel = 0x82;
};

struct PictureTrack {
    PictureDescriptorKind kind = PictureDescriptorKind::CDCI;
    UL essenceContainer{};
    UL pictureEssenceCoding{};
    uint32_t storedWidth = 0, storedHeight = 0;
    uint32_t sampledWidth = 0, sampledHeight = 0;
    uint32_t displayWidth = 0, displayHeight = 0;
    int32_t displayXOffset = 0, displayYOffset = 0;
    uint8_t frameLayout = 1; // separate fields
    std::vector<int32_t> videoLineMap{21, 584};
    Rational aspectRatio{16, 9};
    uint8_t signalStandard = 4;
    std::optional<uint8_t> fieldDominance = 1;
    uint32_t componentDepth = 8;
    uint32_t horizontalSubsampling = 2;
    uint32_t verticalSubsampling = 1;
    uint8_t colorSiting = 0;
    std::optional<UL> colourPrimaries, transferCharacteristic, codingEquations;
    std::optional<MpegProperties> mpeg;
    std::optional<AvcSubDescriptor> avc;
    std::optional<Mpeg4VisualSubDescriptor> mpeg4Visual;
};

// A multichannel audio label sub-descriptor of a sound descriptor.
enum class McaLabelKind { AudioChannel, SoundfieldGroup, GroupOfSoundfieldGroups };
struct McaLabel {
    McaLabelKind kind = McaLabelKind::AudioChannel;
    UUID linkID{};
    std::optional<std::string> tagName;
    std::optional<std::string> tagSymbol;
    std::optional<uint32_t> channelID;
    std::optional<std::string> spokenLanguage;
    std::optional<UUID> soundfieldGroupLink;           // audio channel labels
    std::optional<std::vector<UUID>> groupOfGroupsLinks; // sound field group labels
    UL dictionaryID{};
};

struct SoundTrack {
    SoundDescriptorKind kind = SoundDescriptorKind::Wave;
    UL essenceContainer{};
    Rational samplingRate{48000, 1};
    uint32_t channelCount = 1;
    uint32_t quantizationBits = 24;
    bool locked = true;
    std::optional<int8_t> audioRefLevel;
    std::optional<UL> soundEssenceCoding;
    std::vector<McaLabel> mcaLabels;
};

struct DataTrack {
    UL essenceContainer{};
};

// One of picture, sound or data is set.
struct EssenceTrack {
    uint32_t trackID = 0;
    uint32_t trackNumber = 0; // the element key's bytes 12-15
    std::optional<PictureTrack> picture;
    std::optional<SoundTrack> sound;
    std::optional<DataTrack> data;
};

struct TextDM {
    std::string xml;
    bool utf16 = false;
    UL payloadScheme{};
    std::string mimeType = "text/xml";
    std::string language = "en";
};

// AS-11 descriptive metadata: the core and UK DPP frameworks on static tracks, the programme parts
// as segmentation frameworks on a timeline track. Property values by their table name (tables.h).
struct AS11Segment {
    uint16_t partNumber = 1;
    uint16_t partTotal = 1;
    int64_t duration = 0;
};

struct AS11DM {
    std::vector<std::pair<std::string, Bytes>> core;  // "AS11Core.*"
    std::vector<std::pair<std::string, Bytes>> ukdpp; // "UKDPP.*"
    std::vector<AS11Segment> segments;
};

// Set order: `Grouped` writes each package's tracks and then the descriptors; `Interleaved`
// follows the external writer of the fixtures: material timecode track, source package and its
// timecode track, the multiple descriptor, then per essence track the material track, the source
// track and the track's descriptor. `InterleavedDescriptorsLast` writes the track pairs first and
// all descriptors after them.
enum class SetOrder { Grouped, Interleaved, InterleavedDescriptorsLast };

struct ClipModel {
    std::string name = "synth clip";
    Rational editRate{25, 1};
    int64_t duration = 0;
    UL operationalPattern{};
    std::vector<UL> essenceContainers;
    UMID materialPackageUID{};
    UMID sourcePackageUID{};
    uint32_t bodySID = 1;
    uint32_t indexSID = 1;
    std::optional<int64_t> startTimecode = 900000; // frames; 10:00:00:00 at 25
    uint16_t timecodeBase = 25;
    bool dropFrame = false;
    bool timecodeOnSourcePackage = true;
    std::vector<EssenceTrack> tracks;
    bool multipleDescriptor = true; // also written for one track when set
    std::optional<TextDM> textDM;
    std::optional<AS11DM> as11;
    SetOrder order = SetOrder::Grouped;
    uint32_t seed = 1; // instance UIDs are derived from it, so builds repeat
};

std::vector<MetadataSet> makeHeaderSets(const ClipModel& clip);

// A SMPTE basic UMID (material number from `n`), repeatable.
UMID makeUmid(uint32_t n);

} // namespace mxfsynth
