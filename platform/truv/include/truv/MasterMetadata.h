/*
 * Separates reading a clip's properties from working them out: consumers see an abstract interface
 * without setters, and a plain value class behind it stores a field for nearly every getter. A
 * writer sets those public fields directly, in whatever order, then passes the object on as the
 * interface. Few answers are computed at the call, namely the half-height test, the track count
 * and the audio lookups, which check their index against the stored vectors. Nothing ties related
 * fields together, so whoever fills the object must keep them consistent.
 */
#pragma once
// Master metadata: the flat description of a clip that the validators and the companion layer
// read. createTRUVMasterMetadata fills it from an MXF header; the movie reader fills a
// TRUVDefaultMetadata itself.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "truv/types.h"

namespace truv {

// Declared only, since a shared_ptr to an incomplete type is enough for the factory declaration
// below. Users of this header therefore need not include the metadata model.
class Preface;

// Essence format code: video kind in the low byte, audio kind in the next one.
struct TRUVEssenceFormat {
    // Nested in a struct so that the names need the TRUVEssenceFormat prefix, yet unscoped so that
    // they convert to std::uint32_t and combine with a bitwise or. AVC | AES3 is 6 | 0x200 =
    // 0x206; masking with 0xFF gives back 6, and with 0xFF00 gives back 0x200. A new kind must
    // stay within its own byte.
    enum Enum : std::uint32_t {
        // Fills both bytes, so masking it yields 0xFF and 0xFF00, which match no listed kind.
        // Compare the whole code with this value before splitting it.
        Unknown = 0xFFFF,
        // video kinds
        D10 = 1, DV = 2, MPEG = 3, Proxy = 4, RAW = 5, AVC = 6, VC3 = 7, ProRes = 8,
        UncompressedSD = 9, VRAL = 10,
        // audio kinds
        D10Audio = 0x100, AES3 = 0x200, ALaw = 0x300, BWF = 0x400,
    };
};

struct ProductIdentification {
    std::wstring companyName;
    std::wstring productName;
    // The braces zero all five numbers; without them a default-initialized struct would hold
    // indeterminate values.
    std::array<std::uint16_t, 5> productVersion{};  // major, minor, patch, build, release
    // Held beside the numbers above, and nothing here derives one from the other, so a writer that
    // changes one has to update the other.
    std::wstring versionString;
    MXFUID productUID;
};

// Results are returned by value, so a caller may keep them after the object is gone. A new pure
// virtual here must also be implemented in TRUVDefaultMetadata, or that class becomes abstract and
// can no longer be created.
class TRUVMasterMetadata {
public:
    virtual ~TRUVMasterMetadata() = default;

    virtual std::uint16_t getVersion() const = 0;
    virtual ProductIdentification getProductIdentification() const = 0;
    virtual MXFTimestamp getCreationDate() const = 0;
    virtual MXFTimestamp getLastModifiedDate() const = 0;
    virtual std::uint32_t getEssenceFormat() const = 0;
    virtual UMID getMaterialPackageUID() const = 0;
    virtual UMID getSourcePackageUID() const = 0;
    virtual std::wstring getSourcePackageName() const = 0;
    virtual MXFRational getEditRate() const = 0;
    virtual std::uint32_t getBitRate() const = 0;
    virtual bool isProgressive() const = 0;
    // (width, height); for interlaced pictures the height of one field.
    virtual std::pair<std::uint32_t, std::uint32_t> getDisplaySize() const = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> getStoredSize() const = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> getActiveSize() const = 0;
    virtual std::pair<std::int32_t, std::int32_t> getVideoLineMap() const = 0;
    virtual MXFRational getAspectRatio() const = 0;
    virtual bool isRGBPictureEssence() const = 0;
    virtual bool isXYZPictureEssence() const = 0;
    virtual std::uint32_t getComponentDepth() const = 0;
    virtual std::uint32_t getAlphaSamplingDepth() const = 0;
    // (horizontal, vertical); (0, 0) when unknown.
    virtual std::pair<std::uint32_t, std::uint32_t> getSubsampling() const = 0;
    // Sixteen zero bytes when the header does not carry the label.
    virtual KLVKey getTransferCharacteristic() const = 0;
    virtual KLVKey getColourPrimaries() const = 0;
    virtual KLVKey getCodingEquations() const = 0;
    virtual KLVKey getPictureEssenceCoding() const = 0;
    virtual bool isMPEG4StudioProfile() const = 0;
    virtual bool isSingleSequence() const = 0;
    virtual bool isConstantBFrames() const = 0;
    virtual bool isLowDelay() const = 0;
    virtual bool isClosedGOP() const = 0;
    virtual bool isIdenticalGOP() const = 0;
    virtual std::uint16_t getMaxGOP() const = 0;
    virtual std::uint16_t getBPictureCount() const = 0;
    // MPEG: the profile-and-level byte; AVC: profile << 8 | level.
    virtual std::uint16_t getProfileAndLevel() const = 0;
    virtual std::uint8_t getProfileConstraint() const = 0;
    virtual std::uint8_t getDecodingDelay() const = 0;
    virtual std::uint8_t getMaximumRefFrames() const = 0;
    virtual std::uint8_t getSequenceParameterSetFlag() const = 0;
    virtual std::uint8_t getPictureParameterSetFlag() const = 0;
    virtual bool isHalfVerticalResolution() const = 0;
    // Audio: tracks are sound descriptors; sampling rate and channel status are per channel.
    virtual std::uint32_t getChannelCount() const = 0;
    virtual std::uint32_t getQuantizationBits() const = 0;
    virtual std::uint32_t getAudioTrackCount() const = 0;
    virtual std::uint32_t getAudioTrackChannelCount(std::uint32_t track) const = 0;
    virtual MXFRational getAudioSamplingRate(std::uint32_t channel) const = 0;
    virtual std::array<std::uint8_t, 24> getFixedChannelStatusData(std::uint32_t channel) const = 0;
    virtual bool isDropFrame() const = 0;
    virtual std::int64_t getStartTimecode() const = 0;
    virtual std::int64_t getOrigin() const = 0;
    // The picture descriptor's ContainerDuration, 0 when absent.
    virtual std::int64_t getRollOut() const = 0;
    // Edit units; -1 when the material package gives none (a growing file).
    virtual std::int64_t getDuration() const = 0;
    virtual std::uint32_t getIndexSID() const = 0;
    virtual std::uint32_t getBodySID() const = 0;
    virtual std::string getNRTDescriptiveMetadata() const = 0;
    virtual bool hasANCData() const = 0;
};

// The settable master metadata. A new one holds essence format 0xFFFF, zero sizes and rates,
// no audio, duration -1 and a progressive picture.
class TRUVDefaultMetadata : public TRUVMasterMetadata {
public:
    struct AudioTrack {
        std::uint32_t channelCount = 0;
    };
    struct AudioChannel {
        MXFRational samplingRate;
        std::array<std::uint8_t, 24> fixedChannelStatus{};
    };

    // The argument has no effect; its default makes this the default constructor too, and explicit
    // stops an int from turning into metadata unnoticed. Because the constructor is user-provided,
    // even empty braces do not zero the members first, so each new number or flag needs its own
    // initializer below.
    explicit TRUVDefaultMetadata(int = 0) {}

    // Every attribute is public storage: the accessors below read it, writers fill it.
    std::uint16_t version = 0;
    ProductIdentification productIdentification;
    // Members without an initializer, such as this one, start as their own type's default
    // construction leaves them.
    MXFTimestamp creationDate;
    MXFTimestamp lastModifiedDate;
    std::uint32_t essenceFormat = TRUVEssenceFormat::Unknown;
    UMID materialPackageUID;
    UMID sourcePackageUID;
    std::wstring sourcePackageName;
    MXFRational editRate;
    std::uint32_t bitRate = 0;
    bool progressive = true;
    // Meaningful only together with progressive, so set both: (1920, 540) describes a 1080-line
    // frame when the flag is false, but a 540-line frame when it is true.
    std::pair<std::uint32_t, std::uint32_t> displaySize{0, 0};
    std::pair<std::uint32_t, std::uint32_t> storedSize{0, 0};
    std::pair<std::uint32_t, std::uint32_t> activeSize{0, 0};
    std::pair<std::int32_t, std::int32_t> videoLineMap{0, 0};
    MXFRational aspectRatio;
    // Independent of xyz: both flags start false, which means neither kind was recorded, and
    // setting one does not clear the other.
    bool rgb = false;
    bool xyz = false;
    std::uint32_t componentDepth = 0;
    std::uint32_t alphaSamplingDepth = 0;
    // The unknown value is a pair of zeros, so test it before dividing a width or height by it.
    std::pair<std::uint32_t, std::uint32_t> subsampling{0, 0};
    KLVKey transferCharacteristic;
    KLVKey colourPrimaries;
    KLVKey codingEquations;
    KLVKey pictureEssenceCoding;
    bool mpeg4StudioProfile = false;
    bool singleSequence = false;
    bool constantBFrames = false;
    bool lowDelay = false;
    bool closedGOP = false;
    bool identicalGOP = false;
    std::uint16_t maxGOP = 0;
    std::uint16_t bPictureCount = 0;
    // Which reading applies depends on the video kind in essenceFormat. For AVC, profile 122 at
    // level 41 is stored as 122 << 8 | 41 = 31273 (0x7A29); shifting right by 8 returns the
    // profile and masking with 0xFF the level.
    std::uint16_t profileAndLevel = 0;
    std::uint8_t profileConstraint = 0;
    std::uint8_t decodingDelay = 0;
    std::uint8_t maximumRefFrames = 0;
    std::uint8_t sequenceParameterSetFlag = 0;
    std::uint8_t pictureParameterSetFlag = 0;
    std::uint32_t quantizationBits = 0;
    // Indexed by track, whereas audioChannels is one flat list for the whole clip. A channel
    // number passed to the getters is therefore not relative to a track.
    std::vector<AudioTrack> audioTracks;
    std::vector<AudioChannel> audioChannels;
    // Stored separately and not summed from the tracks. Two tracks of 2 channels need 4 here and 4
    // entries in audioChannels; with fewer entries, the per-channel getters answer the remaining
    // channels with defaults.
    std::uint32_t channelCount = 0;
    bool dropFrame = false;
    std::int64_t startTimecode = 0;
    std::int64_t origin = 0;
    std::int64_t rollOut = 0;
    // Negative so that an unknown length stays distinct from an empty clip of 0 edit units. Test
    // for it before adding it to a position or using it as a loop bound.
    std::int64_t duration = -1;
    std::uint32_t indexSID = 0;
    std::uint32_t bodySID = 0;
    std::string nrtDescriptiveMetadata;
    bool ancData = false;

    std::uint16_t getVersion() const override { return version; }
    ProductIdentification getProductIdentification() const override { return productIdentification; }
    MXFTimestamp getCreationDate() const override { return creationDate; }
    MXFTimestamp getLastModifiedDate() const override { return lastModifiedDate; }
    std::uint32_t getEssenceFormat() const override { return essenceFormat; }
    UMID getMaterialPackageUID() const override { return materialPackageUID; }
    UMID getSourcePackageUID() const override { return sourcePackageUID; }
    std::wstring getSourcePackageName() const override { return sourcePackageName; }
    MXFRational getEditRate() const override { return editRate; }
    std::uint32_t getBitRate() const override { return bitRate; }
    bool isProgressive() const override { return progressive; }
    std::pair<std::uint32_t, std::uint32_t> getDisplaySize() const override { return displaySize; }
    std::pair<std::uint32_t, std::uint32_t> getStoredSize() const override { return storedSize; }
    std::pair<std::uint32_t, std::uint32_t> getActiveSize() const override { return activeSize; }
    std::pair<std::int32_t, std::int32_t> getVideoLineMap() const override { return videoLineMap; }
    MXFRational getAspectRatio() const override { return aspectRatio; }
    bool isRGBPictureEssence() const override { return rgb; }
    bool isXYZPictureEssence() const override { return xyz; }
    std::uint32_t getComponentDepth() const override { return componentDepth; }
    std::uint32_t getAlphaSamplingDepth() const override { return alphaSamplingDepth; }
    std::pair<std::uint32_t, std::uint32_t> getSubsampling() const override { return subsampling; }
    KLVKey getTransferCharacteristic() const override { return transferCharacteristic; }
    KLVKey getColourPrimaries() const override { return colourPrimaries; }
    KLVKey getCodingEquations() const override { return codingEquations; }
    KLVKey getPictureEssenceCoding() const override { return pictureEssenceCoding; }
    bool isMPEG4StudioProfile() const override { return mpeg4StudioProfile; }
    bool isSingleSequence() const override { return singleSequence; }
    bool isConstantBFrames() const override { return constantBFrames; }
    bool isLowDelay() const override { return lowDelay; }
    bool isClosedGOP() const override { return closedGOP; }
    bool isIdenticalGOP() const override { return identicalGOP; }
    std::uint16_t getMaxGOP() const override { return maxGOP; }
    std::uint16_t getBPictureCount() const override { return bPictureCount; }
    std::uint16_t getProfileAndLevel() const override { return profileAndLevel; }
    std::uint8_t getProfileConstraint() const override { return profileConstraint; }
    std::uint8_t getDecodingDelay() const override { return decodingDelay; }
    std::uint8_t getMaximumRefFrames() const override { return maximumRefFrames; }
    std::uint8_t getSequenceParameterSetFlag() const override { return sequenceParameterSetFlag; }
    std::uint8_t getPictureParameterSetFlag() const override { return pictureParameterSetFlag; }
    // Derived from two fields at each call, so it follows later changes to either. The width plays
    // no part, and the height must match exactly.
    bool isHalfVerticalResolution() const override {
        // Both cases mean 540 lines in a full frame, half of 1080: directly when progressive, or
        // as two fields of 270 when interlaced. An interlaced height of 540 is a full 1080-line
        // picture and gives false, as does the initial height of 0.
        return (progressive && displaySize.second == 540) || (!progressive && displaySize.second == 270);
    }
    std::uint32_t getChannelCount() const override { return channelCount; }
    std::uint32_t getQuantizationBits() const override { return quantizationBits; }
    std::uint32_t getAudioTrackCount() const override { return static_cast<std::uint32_t>(audioTracks.size()); }
    std::uint32_t getAudioTrackChannelCount(std::uint32_t track) const override {
        // A track past the end reports 0 channels rather than throwing, so a loop over its
        // channels simply does not run.
        return track < audioTracks.size() ? audioTracks[track].channelCount : 0;
    }
    MXFRational getAudioSamplingRate(std::uint32_t channel) const override {
        // An index past the end gives the same default rate as a channel whose rate was not set,
        // so check the value before dividing by it.
        return channel < audioChannels.size() ? audioChannels[channel].samplingRate : MXFRational{};
    }
    std::array<std::uint8_t, 24> getFixedChannelStatusData(std::uint32_t channel) const override {
        // The fallback is 24 zero bytes, which a caller cannot tell from a stored entry left at
        // its default. The type is spelled out because both branches of the conditional need a
        // common type.
        return channel < audioChannels.size() ? audioChannels[channel].fixedChannelStatus
                                              : std::array<std::uint8_t, 24>{};
    }
    bool isDropFrame() const override { return dropFrame; }
    std::int64_t getStartTimecode() const override { return startTimecode; }
    std::int64_t getOrigin() const override { return origin; }
    std::int64_t getRollOut() const override { return rollOut; }
    std::int64_t getDuration() const override { return duration; }
    std::uint32_t getIndexSID() const override { return indexSID; }
    std::uint32_t getBodySID() const override { return bodySID; }
    // Returns a fresh copy at each call. Keep it in a variable before taking a pointer to its
    // characters, since a pointer into the temporary dangles once the statement ends.
    std::string getNRTDescriptiveMetadata() const override { return nrtDescriptiveMetadata; }
    bool hasANCData() const override { return ancData; }
};

// The master metadata of an MXF header. Throws std::runtime_error when the header lacks what a
// clip needs (no Preface, content storage or material package).
std::shared_ptr<TRUVMasterMetadata> createTRUVMasterMetadata(const std::shared_ptr<const Preface>& preface);

// The essence format code of a set of essence container labels and a picture coding label.
std::uint32_t essenceFormatOf(const std::vector<KLVKey>& containers, const KLVKey& pictureCoding);

}  // namespace truv
