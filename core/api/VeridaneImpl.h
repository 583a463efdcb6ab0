#pragma once
// The checker: runs one check at a time on the caller's thread and, during the full read, is
// the outermost kit handler for its own stream checks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/VeridaneCallBack.h"
#include "truv/handlers.h"
#include "truv/records.h"

namespace velk {
namespace veridane {

class MXFStatistics;
class NORLHandler;
struct DetectedFormat;
class ValidatorHandler;

// What the checker's own stream checks carry from one callback to the next.
struct StreamCheckState {
    std::uint32_t itemKind = 0;
    bool packageEnded = false;
    std::int64_t packageIndex = -1;
    std::uint64_t elementIndex = 0;
    std::uint8_t lengthForm = 0x83;
    std::uint64_t lastPosition = 0;
    std::uint64_t packageStart = 0;
    bool systemItemSizeReported = false;
    bool dataElementsReported = false;
    bool dataLargerThanFirstReported = false;
    bool editUnitSizeReported = false;
    bool audioElementSizeReported = false;
    bool essenceElementsReported = false;
    bool pictureSizeVaries = false;
    std::vector<std::uint64_t> firstPackageSizes;
    std::vector<std::uint32_t> firstPackageKinds;
    bool cbeIndex = false;
    std::vector<truv::IndexTableSegment> distinctIndexSegments;  // kept without their entries
    std::vector<std::uint64_t> distinctIndexDigests;             // of each segment's values and entries
    std::unordered_multimap<std::uint64_t, std::size_t> distinctIndexByDigest;  // digest -> place
};

class VeridaneImpl : public Veridane,
                     public truv::MXFSDTICPSystemHandler,
                     public truv::MXFGCEssenceHandler,
                     public truv::MXFGCStructureHandler,
                     public truv::MXFStructureHandler,
                     public truv::MXFIndexHandler {
public:
    VeridaneImpl();
    ~VeridaneImpl() override;

    int check(const char* utf8Path, const CheckOptions* options) override;
    void setCallback(CheckCallback* callback) override;
    void setLanguage(const char* code) override;

    const CheckOptions& options() const { return m_options; }

private:
    // Phases of one check; each reports its own failures and never throws.
    bool initialiseCheck(const std::string& path, const CheckOptions& options);
    std::optional<int> detectFormatAndApplyRules(const std::string& path);
    int validateFile(const std::string& path);
    int readAndValidate(const std::string& path);
    // The reading of the whole file (full_read.cpp).
    // False when a fatal finding or a read error ended the read early.
    bool readWholeFile(const std::string& path, const std::shared_ptr<NORLHandler>& writerRelay);

    void resetCheckState();
    bool checkOptions(const CheckOptions& options);
    bool determineFileFormat(const std::string& path);
    bool readFileFormat(const std::string& path);
    bool applyFormatRules(const std::string& path);
    void reportCancelled();
    void reportCheckError();
    // After a full read of 4K deck material (step of the full read).
    void checkIndexStartPositions();

    // Stream checks (stream_checks.cpp): the checker is the outermost handler of the full read.
    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;
    void startContentPackage() override;
    void endContentPackage() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;

    // The item that began at the last position ends at `position`; structural: at a partition
    // or the end of the stream rather than at the next element.
    void trackItem(std::uint64_t position, bool structural);
    void endDataElement(std::uint64_t size, bool structural);
    void endEssenceElement(std::uint64_t size);
    void endPackage(std::uint64_t position);
    void reportEssenceElementCount(std::size_t recorded);
    void recordFirstPackageElement(std::uint64_t size, std::uint32_t kind);
    std::uint64_t dataItemLimit() const;
    void checkContentPackageRate(const truv::SystemMetadataPack& pack);
    void checkSystemEssenceContainer(const truv::SystemMetadataPack& pack);
    std::uint64_t locatorPosition() const;
    // The key of the KLV whose value starts at the locator position.
    std::uint64_t keyPosition() const;
    bool streamIs4K() const;
    const DetectedFormat& streamFormat() const;
    void reportStreamFinding(CheckResult::Enum level, const util::uuid& id, std::uint32_t status,
                             const std::string& message);

    std::shared_ptr<VeridaneCallBack> m_callBack;
    std::shared_ptr<MXFStatistics> m_statistics;
    CheckOptions m_options{7, 3, 0};
    std::optional<std::uint32_t> m_systemClass;
    std::optional<std::uint32_t> m_resolutionClass;
    std::shared_ptr<ValidatorHandler> m_validatorHandler;
    StreamCheckState m_streamChecks;
};

}  // namespace veridane
}  // namespace velk
