#pragma once
// Diagnostics of the engine: "MetaErr" through the metadata library's error callback and traces
// through its trace callback, both naming the engine module they come from.

#include <cstdint>
#include <type_traits>

#include "writer/metalib/meta_log.h"

template <typename T>
inline std::uint32_t mehfV(T v) {
    if constexpr (std::is_pointer<T>::value)
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(v));
    else
        return static_cast<std::uint32_t>(v);
}

#define MEHF_ERR(a, b, c) metaErrorLog("MetaErr", mehfV(a), mehfV(b), mehfV(c), kMehfModule, __LINE__)
#define MEHF_TRACE(msg, a, b, c, d, e) \
    metaTraceLog((msg), mehfV(a), mehfV(b), mehfV(c), mehfV(d), mehfV(e), kMehfModule, __LINE__)
// A failure whose values the text names: the "MetaErr" report, then the same values under their names.
#define MEHF_ERR_NAMED(text, a, b, c) (MEHF_ERR(a, b, c), MEHF_TRACE(text, a, b, c, 0, 0))
