#pragma once
// Compares what the header metadata claims about the AVC essence with what every access unit
// holds: NAL layout, repeated header values, parameter sets, GOP structure and intra frame sizes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include "core/essence/avc/avc_essence_parser_handler.h"
#include "core/essence/avc/avc_intra.h"
#include "core/essence/gop_statistics.h"
#include "truv/ErrorHandler.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// Warning "unexpected <field> value", once per field name.
void reportUnexpectedValue(bool ok, const std::string& field, std::set<std::string>& reported,
                           truv::ErrorHandler* handler);
// Warning "<bitstream> inconsistent with header metadata <header>", once per pair.
void reportInconsistency(bool ok, const std::string& bitstreamItem, const std::string& headerItem,
                         std::set<std::string>& reported, truv::ErrorHandler* handler,
                         truv::FindingKind kind = truv::FindingKind::Plain);

// AVC-Intra HD sizes (interlaced heights in field lines) of an AVC kind with the intra flag 1.
bool isAvcHdPictureSize(std::uint32_t essenceKind, bool progressive, PictureSize size, std::uint16_t intraFlag);

// The AVC-Intra class a picture coding label names: 50, 100, 200, or 0 for a label of no class.
std::uint8_t avcIntraClassOfCoding(const truv::KLVKey& coding);

// What the header says about the AVC picture; every value may be absent.
struct AVCHeaderFacts {
    std::optional<bool> constantBPicture;
    std::optional<bool> closedGop;
    std::optional<bool> identicalGop;
    std::optional<std::uint16_t> maxGop;
    std::optional<std::uint16_t> bPictureCount;
    std::optional<std::uint8_t> maximumRefFrames;
    std::optional<std::uint32_t> maximumBitRate;
    std::optional<std::uint8_t> spsFlag;
    std::optional<std::uint8_t> ppsFlag;
    std::optional<truv::KLVKey> pictureEssenceCoding;
    std::optional<std::uint8_t> intraClass;  // of the coding label: 50, 100, 200 or 0
    // The same class whether or not the descriptor has an AVC sub-descriptor: the clip's class,
    // which every access unit must be of.
    std::optional<std::uint8_t> codingClass;
    std::optional<std::uint32_t> displayWidth;
    std::optional<std::uint32_t> displayHeight;
    std::optional<bool> progressive;
    std::optional<truv::MXFRational> editRate;
    std::optional<std::uint32_t> componentDepth;
    std::optional<std::uint32_t> horizontalSubsampling;
    std::optional<std::uint32_t> verticalSubsampling;
    std::optional<truv::KLVKey> captureGamma;
};

class AVCBitstreamValidator : public truv::TRUVMetadataHandler,
                              public truv::MXFGCStructureHandler,
                              public truv::MXFStructureHandler,
                              public AVCEssenceParserHandler,
                              public truv::MXFIndexHandler {
public:
    AVCBitstreamValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCStructureHandler* nextGc,
                          truv::MXFStructureHandler* nextStructure, truv::MXFIndexHandler* nextIndex, int mode);

    void setErrorHandler(truv::ErrorHandler* handler);

    // TRUVMetadataHandler
    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

    // MXFGCStructureHandler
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

    // MXFStructureHandler
    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

    // MXFIndexHandler
    void startIndexTable() override;
    void endIndexTable() override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;

    void accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent,
                    std::vector<std::int32_t> firstNalTypes, std::vector<std::int32_t> secondNalTypes,
                    std::uint64_t elementLength) override;

    const GopStatistics& gopStatistics() const { return m_gop; }
    // For a caller that has read the header itself: the facts of an AVC picture.
    void useHeaderFacts(const AVCHeaderFacts& facts) {
        m_header = facts;
        m_isAvc = true;
        m_pictureDescriptorFound = true;
    }
    const AVCHeaderFacts& headerFacts() const { return m_header; }

    // One first-value-or-compare rule: the first value is kept, a later different one reported once.
    struct FirstValue {
        std::optional<std::uint8_t> value;
        bool mark = false;
    };

private:
    void readHeader(const std::shared_ptr<truv::MetadataRoot>& root);
    void checkFirstValue(FirstValue& rule, std::uint8_t value, const char* message);
    void checkNalLayout(const std::vector<std::int32_t>& first, const std::vector<std::int32_t>& second);
    void checkParameterSetLocation(const AVCAccessUnitInfo& first);
    void checkEssenceCoding(std::uint8_t profileIdc, std::uint8_t constraints, std::uint8_t levelIdc);
    void checkPictureSize(const AVCAccessUnitInfo& first, std::uint64_t elementLength);
    // An AVC-Intra clip's pictures are of its class, raster and scan.
    void checkIntraPicture(const AVCSequenceParameterSet& sps);
    void checkFields(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent);
    void checkParameterSets(const AVCSequenceParameterSet& sps, const AVCPictureParameterSet* pps);
    void warnOnce(const std::string& text, const util::uuid& id, bool error);

    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCStructureHandler* m_nextGc;
    truv::MXFStructureHandler* m_nextStructure;
    truv::MXFIndexHandler* m_nextIndex;
    int m_mode;
    truv::ErrorHandler* m_errorHandler = nullptr;

    AVCHeaderFacts m_header;
    FirstValue m_profile, m_profileConstraint, m_level, m_decodingDelay;
    bool m_pictureDescriptorFound = false;
    bool m_isAvc = false;
    std::int64_t m_contentPackage = -1;
    bool m_vbeIndex = true;
    GopStatistics m_gop;
    bool m_essenceCodingMark = false, m_spsFlagMark = false, m_ppsFlagMark = false, m_pictureSizeMark = false;
    std::set<std::string> m_reported;
};

}  // namespace veridane
}  // namespace velk
