// The clip writer's intake over any bytes, behind a fake recording engine: the input is written in
// chunks whose sizes come from its last byte, then closed. Every outcome must be a code.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "testing/intake/clip_intake_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint32_t seed = size ? data[size - 1] : 0;
    intaketest::runIntake(bytes, seed, 1u << 16);
    return 0;
}
