#pragma once
// Diagnostics of the engine: "MetaErr" through the metadata library's error callback and traces
// through its trace callback, both naming the engine module they come from.

#include <cstdint>

#include "metalib/meta_log.h"

template <typename T>
inline std::uint32_t mehfV(T v) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(v));
}
inline std::uint32_t mehfV(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::uint32_t mehfV(std::uint32_t v) { return v; }
inline std::uint32_t mehfV(std::int64_t v) { return static_cast<std::uint32_t>(v); }
inline std::uint32_t mehfV(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
inline std::uint32_t mehfV(std::uint8_t v) { return v; }

#define MEHF_ERR(a, b, c) metaErrorLog("MetaErr", mehfV(a), mehfV(b), mehfV(c), kMehfModule, __LINE__)
#define MEHF_TRACE(msg, a, b, c, d, e) \
    metaTraceLog((msg), mehfV(a), mehfV(b), mehfV(c), mehfV(d), mehfV(e), kMehfModule, __LINE__)
