#pragma once
// Whole frames a second from an edit rate read from a file. A rate whose denominator is not
// positive fails the assertion "valid edit rate" instead of dividing by zero.

#include <cstdint>
#include "truv/types.h"

namespace util {

// ceil(numerator / denominator), in 64 bits.
std::int64_t editRateCeiling(const truv::MXFRational& rate);

}  // namespace util
