#pragma once
// The rest of a stream in one piece, for the tests. They build without optimisation, where a read
// through stream iterators costs several calls per byte; this reads in blocks.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vdntest {

inline std::string restOf(std::istream& in) {
    std::string out;
    char block[1 << 16];
    while (in.read(block, sizeof block), in.gcount() > 0) out.append(block, static_cast<std::size_t>(in.gcount()));
    return out;
}

template <typename Bytes = std::vector<std::uint8_t>>
Bytes restOfBytes(std::istream& in) {
    const std::string text = restOf(in);
    const auto* first = reinterpret_cast<const typename Bytes::value_type*>(text.data());
    return Bytes(first, first + text.size());
}

}  // namespace vdntest
