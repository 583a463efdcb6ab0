// The MPEG-2 header parser over one picture element.
#include <cstddef>
#include <cstdint>
#include <exception>
#include "core/essence/mpeg2/mpeg2_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velk::veridane::parseMPEG2Frame(data, size);
    } catch (const std::exception&) {
        // A finding for the element in a check.
    }
    return 0;
}
