#pragma once
// The writer library's one log call and its process-wide logger.

#include <cstdint>
#include <functional>
#include <string>

namespace NorlLogger {

enum LogLevelKind : std::int32_t { LOG_DEBUG = 1, LOG_INFO = 2, LOG_WARN = 3, LOG_ERROR = 4 };

// Logger kinds: 2 utility, 3 the library's own; any other value the service kind.
inline constexpr std::int32_t kKindUtility = 2;
inline constexpr std::int32_t kKindLibrary = 3;

// Takes effect only before the logger exists.
void setLoggerKind(std::int32_t kind);
std::int32_t loggerKind();

// format is a wide printf format (%ls for wide strings); file, function may be null.
void logWrite(std::int32_t category, std::int32_t level, bool lowNibbleOnly, const wchar_t* file,
              const wchar_t* function, std::int32_t line, const wchar_t* format, ...);

// The latest installation replaces the earlier one; each line arrives as UTF-8.
void addCallbackAppender(std::function<void(std::string)> receiver);

// The settings the logger runs with (read once, when it is created).
struct Settings {
    std::wstring folder;
    std::uint32_t maxLogFileNum = 32;
    std::uint32_t logLevel = 1;
    std::uint32_t maxLogFileSize = 10485760;
    std::wstring version;
};
Settings currentSettings();

// Tests only, through testing/writeraccess/logger_access.h.
class LoggerTestHooks {
    friend struct LoggerTestAccess;
    // Forgets the logger so the next call creates it anew from the settings.
    static void reset();
    // The library logger kind's family lock, and whether the last configuration held it.
    static std::string familyLockPath();
    static bool lastConfigurationLocked();
};

}  // namespace NorlLogger
