#pragma once
// A value read from a sidecar document together with where it came from, so that a finding
// about the value can name the line.

#include <ios>
#include <utility>

namespace lumbra {

// position holds the line of the source element; 0 when the value has no source.
template <typename T>
struct Positioned {
    // Written out so that a record may hold Positioned members of its own nested types: an
    // implicit constructor would need their member initialisers before the record is complete.
    Positioned() : value() {}
    Positioned(T v, std::streampos p = std::streamoff(0)) : value(std::move(v)), position(p) {}

    T value;
    std::streampos position{std::streamoff(0)};
};

}  // namespace lumbra
