#pragma once
// Format detection: what the partial read of a file (header partition, random index pack, footer
// and first body partition) tells about it, and the names used in its one-line summary.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "core/api/veridane_handler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"
#include "truv/records.h"
#include "truv/types.h"

namespace velk {
namespace veridane {

// The values of the header's master metadata that detection and the format rules read.
struct DetectedFormat {
    std::uint32_t essenceFormat = 0xFFFF;  // video kind in bits 0-7, audio kind in bits 8-15
    truv::MXFRational editRate;
    std::uint32_t bitRate = 0;
    bool progressive = true;
    std::pair<std::uint32_t, std::uint32_t> displaySize{0, 0};  // interlaced: the field height
    std::pair<std::uint32_t, std::uint32_t> subsampling{0, 0};  // (horizontal, vertical)
    bool mpeg4StudioProfile = false;
    std::uint16_t maxGOP = 0;
    bool halfVerticalResolution = false;
    std::uint32_t channelCount = 0;
    std::int64_t duration = -1;  // -1: a growing file
    bool rgbPictureEssence = false;
    bool xyzPictureEssence = false;
    std::uint8_t decodingDelay = 0;
    std::uint8_t maximumRefFrames = 0;
    std::uint16_t bPictureCount = 0;
    truv::MXFRational pictureSampleRate;  // of the picture descriptor; 0/0 when it has none

    std::uint32_t videoKind() const { return essenceFormat & 0xff; }
    std::uint32_t audioKind() const { return essenceFormat & 0xff00; }
};

DetectedFormat detectedFormatOf(const truv::TRUVMasterMetadata& master);

// What detection found in the file that ends the check: the detail line's reason and the summary
// that says what the file holds, both in the current language.
class FileFault : public std::runtime_error {
public:
    FileFault(const util::uuid& id, const std::string& reason, std::string summary)
        : std::runtime_error(reason), m_id(id), m_summary(std::move(summary)) {}
    const util::uuid& id() const { return m_id; }
    const std::string& summary() const { return m_summary; }

private:
    util::uuid m_id;
    std::string m_summary;
};

inline constexpr std::uint32_t kSystem50 = 1, kSystem60 = 2, kSystem24 = 4;
inline constexpr std::uint32_t kResolutionHD = 1, kResolution4K = 2;

struct PartitionEntry {
    truv::KLVKey key;              // all zero until the pack was read
    std::uint64_t byteOffset = 0;  // as the random index pack lists it
    truv::PartitionPack pack;
    std::uint64_t packSize = 0;
};

class MXFStatistics : public truv::TRUVMetadataHandler,
                      public truv::MXFStructureHandler,
                      public truv::MXFIndexHandler,
                      public ResolutionClassSource {
public:
    void runIn(std::int64_t headerPosition) override { m_headerPosition = headerPosition; }
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;

    // Forgets everything an earlier check on the same checker collected.
    void resetForCheck();

    bool hasHeaderMetadata() const { return m_format != nullptr; }
    // Empty until a header's metadata was delivered.
    std::shared_ptr<truv::TRUVMasterMetadata> masterMetadata() const { return m_master; }
    std::shared_ptr<const DetectedFormat> detectedFormat() const { return m_format; }
    // For tests that judge hand-made values without a file.
    void setDetectedFormat(std::shared_ptr<const DetectedFormat> format) { m_format = std::move(format); }

    // Builds the summary line and sets the AVC flag and both classes; empty for formats the
    // product does not take.
    std::string formatSummary();
    bool isSupportedHD() const;

    bool isAVC() const { return m_avc; }
    std::optional<std::uint32_t> systemClass() const { return m_systemClass; }
    std::optional<std::uint32_t> resolutionClass() const override { return m_resolutionClass; }
    std::int64_t headerPosition() const { return m_headerPosition; }
    // The first two partitions the random index pack lists and its last, or the header's alone;
    // their body SIDs. partitionCount() counts every listed one.
    const std::vector<PartitionEntry>& partitions() const { return m_partitions; }
    const std::vector<std::uint32_t>& bodySIDs() const { return m_bodySIDs; }
    std::uint64_t partitionCount() const { return m_partitions.size() + m_unlistedPartitions; }
    void setPartitionSlot(std::uint64_t slot) { m_partitionSlot = slot; }
    bool cbeIndex() const { return m_cbeIndex; }
    // The partial read found the end of the file inside the header partition.
    void setHeaderPartitionCut() { m_headerPartitionCut = true; }

    // Once-per-file flags of the checker's stream checks.
    bool contentPackageRateReported = false;
    bool systemEssenceContainerReported = false;

private:
    std::string partitionLayout() const;

    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
    std::shared_ptr<const DetectedFormat> m_format;
    bool m_avc = false;
    std::optional<std::uint32_t> m_systemClass;
    std::optional<std::uint32_t> m_resolutionClass;
    std::int64_t m_headerPosition = -1;
    std::vector<PartitionEntry> m_partitions;
    std::uint64_t m_unlistedPartitions = 0;
    std::vector<std::uint32_t> m_bodySIDs;
    std::uint64_t m_partitionSlot = 0;
    bool m_cbeIndex = false;
    bool m_headerPartitionCut = false;
};

// The partial read of format detection over a seekable stream; kit exceptions pass.
void readFormatStatistics(const std::shared_ptr<MXFStatistics>& statistics, std::shared_ptr<std::istream> stream);

// Names used in summaries and option messages.
std::string systemNames(std::optional<std::uint32_t> mask);
std::string resolutionNames(std::optional<std::uint32_t> mask);
std::string codecFamilyName(const DetectedFormat& format);
std::string frameRateText(const truv::MXFRational& editRate, bool progressive);
std::string subsamplingName(const std::pair<std::uint32_t, std::uint32_t>& subsampling);

bool rationalsEqual(const truv::MXFRational& a, const truv::MXFRational& b);
inline bool rationalsDiffer(const truv::MXFRational& a, const truv::MXFRational& b) { return !rationalsEqual(a, b); }
bool isPartitionPackKey(const truv::KLVKey& key);
// The key must be a partition pack key (assertion otherwise).
bool partitionIsBody(const truv::KLVKey& key);

}  // namespace veridane
}  // namespace velk
