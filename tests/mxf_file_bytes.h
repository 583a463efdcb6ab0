#pragma once
// Reading and patching big-endian values and header-metadata items in the bytes of a whole MXF file,
// for tests that damage a file at a known place.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include "testing/mxfsynth/mxfsynth/builder.h"

namespace mxftest {

using mxfsynth::Bytes;

inline void putBE(Bytes& b, std::size_t at, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i, value >>= 8) b.at(at + i) = static_cast<std::uint8_t>(value);
}

inline std::uint64_t getBE(const Bytes& b, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | b.at(at + i);
    return v;
}

// Where the value of local item `tag` of the first header set whose key ends in `b13 b14` lies
// (a walk of the top-level KLVs of a file without run-in).
inline std::size_t localItem(const Bytes& file, std::uint8_t b13, std::uint8_t b14, std::uint16_t tag) {
    for (std::size_t at = 0; at + 17 <= file.size();) {
        const std::uint8_t form = file[at + 16];
        const int berSize = form < 0x80 ? 1 : 1 + (form & 0x7f);
        const std::uint64_t length = form < 0x80 ? form : getBE(file, at + 17, berSize - 1);
        const std::size_t value = at + 16 + berSize, end = value + length;
        const bool set = file[at + 4] == 0x02 && file[at + 5] == 0x53 && file[at + 13] == b13 && file[at + 14] == b14;
        for (std::size_t item = value; set && item + 4 <= end; item += 4 + getBE(file, item + 2, 2))
            if (getBE(file, item, 2) == tag) return item + 4;
        at = end;
    }
    throw std::runtime_error("no such item");
}

}  // namespace mxftest
