// The whole check on a file made of the input: detection, format rules, the full read and every
// validator of the chain, with the re-wrap through the writer's intake beside the full read.
#include <cstddef>
#include <cstdint>
#include "fuzz/check_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::checkBytes(data, size);
    return 0;
}
