#pragma once
// Checks a file against the AS-11 delivery rules: the UK DPP HD/SD operating points (mode 10) and
// the UHD operating point (mode 12). Header metadata at every delivery, AVC VUI once per rule.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>
#include "core/essence/avc/avc_essence_parser_handler.h"
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/TimecodeCalculator.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

struct AS11SegmentRecord {
    std::uint16_t partNumber = 0;
    std::uint16_t partTotal = 0;
    std::int64_t position = 0;  // edit units from the start of the DM sequence
    std::int64_t duration = 0;
};

class AS11Validator : public truv::TRUVMetadataHandler, public AVCEssenceParserHandler {
public:
    static constexpr int kUKDPPMode = 10;
    static constexpr int kUHDMode = 12;

    AS11Validator(truv::TRUVMetadataHandler* next, int mode);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;
    void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }

    void accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent,
                    std::vector<std::int32_t> firstNalTypes, std::vector<std::int32_t> secondNalTypes,
                    std::uint64_t elementLength) override;

    // The clock of the completion-date rule; UTC now unless a test sets another.
    void setClock(std::function<std::tm()> now) { m_now = std::move(now); }

private:
    struct Descriptors;
    struct Timeline;

    void checkVersion(const truv::Preface& preface);
    Descriptors collectDescriptors(const truv::SourcePackage& package);
    void checkPicture(const truv::PictureDescriptor& picture);
    void checkSound(const std::vector<std::shared_ptr<truv::SoundDescriptor>>& sounds);
    Timeline collectTimeline(const truv::MaterialPackage& package);
    void checkFrameworks(const truv::Preface& preface, const Descriptors& descriptors, const Timeline& timeline);
    void checkUKDPP(const truv::AS11UKDPPFramework& ukdpp, const truv::AS11CoreFramework* core,
                    const Timeline& timeline, const truv::TimecodeCalculator& calculator);
    void checkTextBasedMetadata(const truv::TextBasedDMFramework* framework);

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::TRUVMetadataHandler* m_next;
    int m_mode;
    bool m_colourDescriptionReported = false;
    bool m_fullRangeReported = false;
    bool m_fixedFrameRateReported = false;
    std::function<std::tm()> m_now;
};

}  // namespace veridane
}  // namespace velk
