/*
 * Routes diagnostics to the installed callbacks and prints them to standard output when the
 * matching callback is null. Error and trace calls go straight to their callback, while formatted
 * text passes through metaDebugPrintf and vDebugPrintf. xmlDebugLogTraceAt builds a bounded line
 * from prefix, error mark and message, then sends it down that same path. The callbacks and levels
 * are shared by the whole process.
 */
#include "writer/metalib/meta_log.h"

#include <cstdio>
#include <cstring>

namespace {
MetaDebugCallbacks g_callbacks{nullptr, nullptr, nullptr};
MetaTraceLevels g_levels{0, 0, 0, 0};
}  // namespace

// Copies the structure, so the caller's object may go away afterwards; a null argument restores
// the printed fallbacks.
void metaSetDebugCallbacks(const MetaDebugCallbacks* callbacks) {
    g_callbacks = callbacks ? *callbacks : MetaDebugCallbacks{nullptr, nullptr, nullptr};
}

// Hands out a reference so that callers can change the levels in place.
MetaTraceLevels& metaTraceLevels() { return g_levels; }

std::int32_t metaErrorLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, const char* file,
                          int line) {
    if (g_callbacks.error) return g_callbacks.error(msg, v1, v2, v3, file, line);
    std::printf("%s opt0:%08lx opt1:%08lx opt2:%08lx File:%s Line:%d \n", msg ? msg : "",
                static_cast<unsigned long>(v1), static_cast<unsigned long>(v2), static_cast<unsigned long>(v3),
                file ? file : "", line);
    return -1;
}

std::int32_t metaTraceLog(const char* msg, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, std::uint32_t v4,
                          std::uint32_t v5, const char* file, int line) {
    if (g_callbacks.trace) return g_callbacks.trace(msg, v1, v2, v3, v4, v5, file, line);
    std::printf("%s opt0:%08lx opt1:%08lx opt2:%08lx opt3:%08lx opt4:%08lx File:%s Line:%d \n", msg ? msg : "",
                static_cast<unsigned long>(v1), static_cast<unsigned long>(v2), static_cast<unsigned long>(v3),
                static_cast<unsigned long>(v4), static_cast<unsigned long>(v5), file ? file : "", line);
    return -1;
}

static std::int32_t vDebugPrintf(const char* file, int line, const char* format, va_list args) {
    if (!g_callbacks.debugLog) {
        std::printf("<no log func specified>");
        std::vprintf(format, args);
        return -1;
    }
    // The callback may consume args, so nothing after this call can read them again.
    std::int32_t r = g_callbacks.debugLog(format, args);
    if (r < 0) std::printf("Error:%d File:%s Line%d\n", r, file ? file : "", line);
    return r;
}

std::int32_t metaDebugPrintf(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::int32_t r = vDebugPrintf(file, line, format, args);
    va_end(args);
    return r;
}

std::int32_t metaSnprintf(char* buffer, std::size_t size, std::int32_t count, const char* format, ...) {
    if (!buffer || count <= 1 || size == 0) return -1;
    // The smaller bound wins: size 16 with count 8 writes at most 7 characters and a terminator.
    // The result is vsnprintf's, so a value of limit or more means the text was cut.
    std::size_t limit = static_cast<std::size_t>(count) < size ? static_cast<std::size_t>(count) : size;
    va_list args;
    va_start(args, format);
    int r = std::vsnprintf(buffer, limit, format, args);
    va_end(args);
    return r;
}

namespace {
// Bounded append; the line is cut at 127 characters by design.
void appendTo(char* out, std::size_t& pos, const char* text) {
    while (*text && pos + 1 < 128) out[pos++] = *text++;
    out[pos] = 0;
}
}  // namespace

void xmlDebugLogTraceAt(std::uint32_t level, bool errorDump, const char* file, const char* function, int line,
                        const char* format, ...) {
    if (level == 0) return;
    char message[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char prefix[128];
    const char* f = file ? file : "";
    const char* fn = function ? function : "";
    const char* sep = errorDump ? ",\t" : ", ";
    // Error lines at level 4 or above carry no prefix and level 3 leaves out the file. Otherwise
    // short names give 20+1+20+1+4+2 = 48 characters, and the error mark takes 15 more, leaving 64
    // for the message.
    if (errorDump && level >= 4)
        prefix[0] = 0;
    else if (level == 3)
        std::snprintf(prefix, sizeof prefix, "%-20s,%4d%s", fn, line, sep);
    else
        std::snprintf(prefix, sizeof prefix, "%-20s,%-20s,%4d%s", f, fn, line, sep);
    char out[128];
    std::size_t pos = 0;
    out[0] = 0;
    appendTo(out, pos, prefix);
    if (errorDump) appendTo(out, pos, "*** Error ***  ");
    appendTo(out, pos, message);
    // Passing the line as an argument keeps percent signs in it literal, and the newline survives
    // even when the text was cut.
    metaDebugPrintf(f, line, "%s\n", out);
}
