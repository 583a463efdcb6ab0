#pragma once
// The checker: runs one check at a time on the caller's thread and, during the full read, is
// the outermost kit handler for its own stream checks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "api/Veridane.h"
#include "api/VeridaneCallBack.h"
#include "truv/handlers.h"
#include "truv/records.h"

namespace velk {
namespace veridane {

class MXFStatistics;
class NORLHandler;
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
    std::vector<truv::IndexTableSegment> distinctIndexSegments;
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
    // The reading of the whole file (full_read.cpp).
    void readWholeFile(const std::string& path, const std::shared_ptr<NORLHandler>& writerRelay);

    void resetCheckState();
    bool checkOptions(const CheckOptions& options);
    bool determineFileFormat(const std::string& path);
    bool readFileFormat(const std::string& path);
    bool applyFormatRules(const std::string& path);
    void reportCancelled();
    void reportCheckError();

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
