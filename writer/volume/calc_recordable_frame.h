#pragma once
// How much can still be recorded on a volume in a given format: one annulus unit's size in
// sectors, the safety margin, the frames already recorded and the table maxima.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The clips a volume's index lists, as the recordable time needs them.
struct RecordedClip {
    std::int32_t fpsType = 0;
    std::int64_t duration = 0;  // frames
};

class RecordedClipTable {
public:
    virtual ~RecordedClipTable() = default;
    // Nothing when the index cannot be read.
    virtual std::optional<std::vector<RecordedClip>> clips() = 0;
};

// The nominal frame rate of a frame-rate type: 25, 24, 50, 60, else 30.
std::int32_t getFrameRateNumber(std::int32_t fpsType);

class CalcRecordableFrame {
public:
    struct ParamErrorException : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct DiscReadError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct CodecSpecificInfo {
        std::int32_t videoType = 0;
        std::int32_t FpsType = 0;
        std::int64_t audioBits = 0;
        std::int64_t audioChannels = 0;
        static std::optional<CodecSpecificInfo> fromOperatingPointType(std::int32_t operatingPoint);
    };

    struct CalculateParameter {
        std::int64_t annulusSize = 0;
        std::int64_t factor = 0;
        std::int64_t margin = 0;
    };

    using ClipTableFactory = std::function<std::unique_ptr<RecordedClipTable>(const std::wstring& qarinPath)>;

    explicit CalcRecordableFrame(const std::wstring& qarinPath);
    CalcRecordableFrame();
    CalcRecordableFrame(const CalcRecordableFrame&) = delete;
    CalcRecordableFrame& operator=(const CalcRecordableFrame&) = delete;
    virtual ~CalcRecordableFrame();

    virtual std::int64_t getWroteFrame();
    virtual std::uint32_t setCodecSpecificInfo(const CodecSpecificInfo* info, std::int32_t* status);

    std::uint32_t getCalculateParameter(const CodecSpecificInfo* info, std::int32_t clipType, bool teskWriting,
                                        CalculateParameter& out);
    static std::optional<std::pair<std::int64_t, std::int64_t>> getMaxRecordableFrame(const std::wstring& path,
                                                                                       std::int32_t fpsType);
    std::int64_t getMaxRecordableFrame();
    std::int64_t getMaxRemainRecordableFrame();
    std::uint32_t getRecordableFrame(std::int32_t& status, std::uint32_t& seconds, std::int32_t clipType,
                                     const CodecSpecificInfo* info);
    std::int64_t getRemainingSize(std::int32_t clipType);

    std::int64_t get1AnnulusSize();
    std::int64_t getNonRubAlignedAnnulusSize();
    std::int64_t get1RTMetaSize();
    std::int64_t get1VideoSize();
    std::int64_t get1AudioSize();
    std::int64_t get1ClipAverage(std::int32_t clipType);
    std::int32_t getVideoSize(std::int64_t& value);

    // Where the clip table of a volume comes from; the default reads the volume's index.
    static void setClipTableFactory(ClipTableFactory factory);

private:
    std::unique_ptr<RecordedClipTable> m_pClipTableInfo;
    std::wstring m_qarinPath;
    std::int64_t m_framesPerAnnulus = 0;
    std::int32_t m_fpsFroMaxRecordable = 0;
    std::wstring m_lastClipName;
    CodecSpecificInfo m_info;
    std::int64_t m_remainingSize = 0;
    bool m_remainingSizeMeasured = false;
};
