#pragma once
// The rules that decide, before the full read, whether the product takes a file at all and
// whether it suits what the user selected: format, options, file name, audio channels, duration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/api/MXFStatistics.h"
#include "core/api/Veridane.h"
#include "core/api/VeridaneCallBack.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

inline constexpr util::uuid resolutionNotSelectedId = util::uuid::parse("a7d70102-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid frameRateNotSelectedId = util::uuid::parse("a7d70103-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid audioChannelCountId = util::uuid::parse("a7d70301-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid unsupportedAudioId = util::uuid::parse("a7d70302-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid audioChannelsAddedId = util::uuid::parse("a7d70401-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid audioChannelsRemovedId = util::uuid::parse("a7d70402-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid fileExtensionId = util::uuid::parse("a7d70601-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid fileNameCharacterId = util::uuid::parse("a7d70602-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid fileNameLengthId = util::uuid::parse("a7d70603-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid fileNameStartId = util::uuid::parse("a7d70605-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid unsupportedVideoId = util::uuid::parse("a7d70901-83e6-11e5-a800-00237d535bd8");

// The file classes the rules copy from the statistics into the checker.
struct FileClasses {
    std::optional<std::uint32_t> system;
    std::optional<std::uint32_t> resolution;
};

class FormatRules {
public:
    FormatRules(VeridaneCallBack& callBack, const CheckOptions& options, MXFStatistics& statistics)
        : m_callBack(callBack), m_options(options), m_statistics(statistics) {}

    // False stops the check. A cancellation is reported here and answers false.
    bool apply(const std::string& path, FileClasses& classes);
    // After the full read of 4K deck material without a constant-bytes index: the distinct index
    // table segments must start every segment length, give or take a GOP.
    void checkIndexStartPositions(const std::vector<truv::IndexTableSegment>& segments, bool cbeIndex);

private:
    bool applyRules(const std::string& path, FileClasses& classes);
    bool formatDetermined(const DetectedFormat& format);
    bool formatAccepted(const DetectedFormat& format);
    bool avcAccepted(const DetectedFormat& format);
    void reportOptionMismatch();
    bool audioChannelsAccepted(const DetectedFormat& format);
    bool channelCountAllowed(std::uint32_t count);
    void reportDurationAndGop(const DetectedFormat& format);
    void reportAvcParameter(const char* text, unsigned value);

    bool refuse(const char* message, const util::uuid& id, std::uint32_t status);
    void report(CheckResult::Enum level, const util::uuid& id, std::uint32_t status, const std::string& message);
    bool fourK() const;

    VeridaneCallBack& m_callBack;
    const CheckOptions& m_options;
    MXFStatistics& m_statistics;
};

// Nil when the name passes; otherwise the message is sent and its identifier returned.
util::uuid fileNameCheck(VeridaneCallBack& callBack, bool fourKServer, const std::string& path);

}  // namespace veridane
}  // namespace velk
