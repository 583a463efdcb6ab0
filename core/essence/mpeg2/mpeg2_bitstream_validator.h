/*
 * Declares a validator that takes part in four callback interfaces at once, so one object can see
 * a file's metadata, structure and essence in the order they are read. It remembers what the
 * metadata declares and holds it against what the pictures say. Values that may be missing are
 * optionals, and an empty one switches its comparison off. Most of the state lasts as long as the
 * object, which makes an instance fit for a single clip.
 */
#pragma once
// Checks the MPEG-2 headers of every picture element of a D-10 or frame-wrapped long-GOP file
// against the format's fixed parameters, the header metadata and themselves over time.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include "core/essence/gop_statistics.h"
#include "core/essence/mpeg2/mpeg2_parser.h"
#include "core/mxf/mxf_helpers.h"
#include "truv/ErrorHandler.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// The picture coding label that a profile and level calls for; throws util::assertion_failure
// for one that has none.
truv::KLVKey mpeg2EssenceCodingForProfileLevel(std::uint8_t profileAndLevel, bool halfHeight);

class MPEG2BitstreamValidator : public truv::TRUVMetadataHandler,
                                public truv::MXFGCEssenceHandler,
                                public truv::MXFGCStructureHandler,
                                public truv::MXFStructureHandler {
public:
    // The next handlers are kept as plain pointers and not owned, so they must outlive this
    // object. Any of them may be null, which ends the chain for that interface.
    MPEG2BitstreamValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                            truv::MXFGCStructureHandler* nextGCStructure, truv::MXFStructureHandler* nextStructure);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;
    virtual void setErrorHandler(truv::ErrorHandler* handler);
    // Optional: without a locator the elements are checked all the same, but findings are not tied
    // to the start of their element.
    virtual void setOverridableLocator(std::shared_ptr<truv::TRUVOverridableLocator> locator) {
        m_locator = std::move(locator);
    }

    // True if either the next handler or this validator wants the element, so pictures can be
    // checked even with no handler behind.
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    void startGenericContainer(std::uint32_t bodySID) override;
    void endGenericContainer() override;
    void startContentPackage() override;
    void endContentPackage() override;
    void startSystemItem() override;
    void endSystemItem() override;
    void startEssenceItem(std::uint8_t itemType) override;
    void endEssenceItem() override;
    void fillItem(std::uint64_t length) override;
    void unknownItem(const truv::KLVKey& key, std::uint64_t length) override;

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

private:
    bool isModeKey(const truv::KLVKey& key) const;
    void checkElement(const std::uint8_t* data, std::uint64_t length);
    void checkSequence(const MPEG2FrameInfo& info, std::uint64_t length);
    void checkD10Sequence(const MPEG2FrameInfo& info, std::uint64_t length);
    void checkPicture(const MPEG2FrameInfo& info);
    // Called for the descriptor's value and then for those of the sequence headers, so the same
    // comparison covers header against stream and picture against picture.
    void setProfileAndLevel(std::uint8_t value);
    void setLowDelay(bool value);
    void checkMPEG2CodingLabel(std::uint8_t profileAndLevel, bool halfHeight);
    void checkVbvBufferAndChroma(const MPEG2SequenceInfo& sequence);
    void checkPictureStructure(const MPEG2SequenceInfo& sequence, const MPEG2PictureInfo& picture);
    // `kind` IllegalPicture: a picture of this value is one the clip cannot hold.
    void reportUnexpectedValue(const std::string& name, bool condition,
                               truv::FindingKind kind = truv::FindingKind::Plain);
    // Both report functions take the condition that should hold and report when it is false.
    void reportInconsistency(const std::string& bitstreamName, const std::string& headerName, bool condition,
                             truv::FindingKind kind = truv::FindingKind::Plain);

    truv::ErrorHandler* m_errorHandler = nullptr;
    std::shared_ptr<truv::TRUVOverridableLocator> m_locator;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFGCStructureHandler* m_nextGCStructure;
    truv::MXFStructureHandler* m_nextStructure;

    // The reference for the next comparison; after a reported mismatch it follows the latest
    // value, unlike the clip's value below.
    std::optional<std::uint8_t> m_profileAndLevel;
    std::optional<std::uint8_t> m_clipProfileAndLevel;  // the first, never replaced
    // Declared by the MPEG descriptor, except that m_lowDelay is also set from sequence headers.
    std::optional<bool> m_constantBFrames, m_lowDelay, m_closedGOP, m_identicalGOP;
    std::optional<std::uint16_t> m_maxGOP, m_bPictureCount;
    std::optional<truv::KLVKey> m_pictureEssenceCoding;
    // Long-GOP pictures are compared with the display size, D-10 pictures with the stored size.
    std::optional<std::uint32_t> m_displayHeight, m_displayWidth, m_storedHeight, m_storedWidth;
    std::optional<bool> m_fullFrame;
    // Selects the half-height coding label; stays false when no display height is declared.
    bool m_halfHeight = false;
    std::optional<truv::MXFRational> m_editRate;
    std::optional<std::uint32_t> m_componentDepth;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_subsampling;
    std::optional<std::uint32_t> m_bitRate;
    std::optional<D10Family> m_d10Family;  // from the D-10 container label, else the picture coding
    std::optional<truv::MXFRational> m_aspectRatio;
    GopStatistics m_gop;
    // Picture headers read; while it is 0, endStream makes no GOP comparison.
    std::uint64_t m_pictures = 0;
    // Once set, these three flags stay set, which limits each of their warnings to one.
    bool m_profileAndLevelReported = false;
    bool m_codingLabelReported = false;
    bool m_lowDelayReported = false;
    // Holds plain names for unexpected values and pairs joined with && for inconsistencies.
    std::set<std::string> m_reportedNames;
    bool m_longGopMode = false;
    bool m_d10Mode = false;
    // Raised at the start of a content package, hence -1 before the first.
    std::int64_t m_frameIndex = -1;
};

}  // namespace veridane
}  // namespace velk
