#pragma once
// Test support: what a call of the writer's interface raised.

#include <cstdint>
#include <functional>

#include "writer/base/NorlWriterException.h"

namespace writertest {

// The code a call raised, 0 when it returned normally.
inline std::uint32_t codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const NorlWriterException& e) {
        return e.code();
    }
    return 0;
}

}  // namespace writertest
