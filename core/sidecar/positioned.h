#pragma once
// A value read from a sidecar document together with where it came from, so that a finding
// about the value can name the line.

#include <ios>

namespace lumbra {

// position holds the line of the source element; 0 when the value has no source.
template <typename T>
struct Positioned {
    T value{};
    std::streampos position{std::streamoff(0)};
};

}  // namespace lumbra
