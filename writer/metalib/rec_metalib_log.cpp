/*
 * Turns the metadata library's three diagnostic callbacks into debug lines of the writer's log.
 * routeMetaLibLog registers them as one table; trace and error messages then arrive with their
 * option words and source position, while log text arrives as a printf format and is expanded here
 * first.
 */
#include "writer/metalib/rec_metalib_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include "writer/base/NorlLogger.h"
#include "writer/metalib/meta_log.h"

namespace NorlWriter {

namespace {

constexpr const wchar_t* kFile = L"MetaLibInitializer";

std::int32_t traceToLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, std::uint32_t v4,
                        std::uint32_t v5, const char* file, int line) {
    // A null string is replaced by an empty one, because null is not a valid argument for %s.
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, kFile, L"metaLibTraceCallback", __LINE__,
                         L"%s opt0:%08x opt1:%08x opt2:%08x opt3:%08x opt4:%08x File:%s Line:%d", msg ? msg : "", v1,
                         v2, v3, v4, v5, file ? file : "", line);
    return 0;
}

std::int32_t errorToLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, const char* file,
                        int line) {
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, kFile, L"metaLibErrorCallback", __LINE__,
                         L"%s opt0:%08x opt1:%08x opt2:%08x File:%s Line:%d", msg ? msg : "", v1, v2, v3,
                         file ? file : "", line);
    return 0;
}

std::int32_t metaLibLogCallback(const char* format, va_list args) {
    char text[1024];
    // Text beyond 1023 characters is cut, yet n is the full length: a 1500-character message logs
    // its first 1023 and returns 1500.
    const int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
    if (n < 0) {
        NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, kFile, L"metaLibLogCallback", __LINE__,
                             L"MetaLib LOG:Error:VSPRINTF()%d", -1);
        return -1;
    }
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, kFile, L"metaLibLogCallback", __LINE__, L"MetaLib LOG:%s",
                         text);
    return n;
}

}  // namespace

void routeMetaLibLog() {
    // Once: a later installation would race with a clip's worker reading the callbacks.
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the address handed over stays valid after this lambda returns.
        static const MetaDebugCallbacks callbacks{traceToLog, errorToLog, metaLibLogCallback};
        metaSetDebugCallbacks(&callbacks);
    });
}

}  // namespace NorlWriter
