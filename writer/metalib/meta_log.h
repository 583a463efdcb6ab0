/*
 * Declares two routes for diagnostics: fixed messages with numeric values, and printf-style text.
 * The META_ macros feed the first and the xmlDebugLog macros feed the second, filtered by the
 * levels from metaTraceLevels. Source files normally use the macros, which fill in the module,
 * line or level.
 */
#pragma once
// Logging and debug trace of the metadata library: installed callbacks, printed fallbacks.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using MetaTraceFn = std::int32_t (*)(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3,
                                     std::uint32_t v4, std::uint32_t v5, const char* file, int line);
using MetaErrorFn = std::int32_t (*)(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3,
                                     const char* file, int line);
using MetaDebugLogFn = std::int32_t (*)(const char* format, va_list args);

// Each member is tested on its own, so a null one falls back to printing while the others stay in
// use.
struct MetaDebugCallbacks {
    MetaTraceFn trace;
    MetaErrorFn error;
    MetaDebugLogFn debugLog;
};

// Debug-trace levels, all 0 (off) at start.
struct MetaTraceLevels {
    std::uint32_t function;
    std::uint32_t errorDump;
    std::uint32_t referId;
    std::uint32_t formatCheck;
};

void metaSetDebugCallbacks(const MetaDebugCallbacks* callbacks);
MetaTraceLevels& metaTraceLevels();

// Returns the callback's result, or -1 after printing the message itself.
std::int32_t metaErrorLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, const char* file,
                          int line);
std::int32_t metaTraceLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, std::uint32_t v4,
                          std::uint32_t v5, const char* file, int line);
std::int32_t metaDebugPrintf(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::int32_t metaSnprintf(char* buffer, std::size_t size, std::int32_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// One trace line of at most 127 characters; level chooses the prefix (0 sends nothing).
void xmlDebugLogTraceAt(std::uint32_t level, bool errorDump, const char* file, const char* function, int line,
                        const char* format, ...) __attribute__((format(printf, 6, 7)));
// The level is tested inside the function, so the arguments are evaluated even when tracing is
// off.
#define xmlDebugLogTrace(file_, function_, line_, ...) \
    xmlDebugLogTraceAt(metaTraceLevels().function, false, file_, function_, line_, __VA_ARGS__)
#define xmlDebugLogError(file_, function_, line_, ...) \
    xmlDebugLogTraceAt(metaTraceLevels().errorDump, true, file_, function_, line_, __VA_ARGS__)

// The expansion uses kMetaModule, so the using source file must define that name; __LINE__ is the
// line of the macro's use.
#define META_ERR(msg, a, b, c) metaErrorLog((msg), (a), (b), (c), kMetaModule, __LINE__)
#define META_TRACE(msg, a, b, c, d, e) metaTraceLog((msg), (a), (b), (c), (d), (e), kMetaModule, __LINE__)
