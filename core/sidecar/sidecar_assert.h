#pragma once
// Internal consistency checks of the sidecar layer. Stand-in until the shared utilities land.

#include <stdexcept>
#include <string>

namespace lumbra {

class SidecarAssertionFailure : public std::runtime_error {
public:
    explicit SidecarAssertionFailure(const std::string& what)
        : std::runtime_error("assertion failure: " + what) {}
};

inline void sidecarAssert(bool condition, const char* what) {
    if (!condition) throw SidecarAssertionFailure(what);
}

}  // namespace lumbra
