// The AVC access-unit parser over one element, as the essence parser reads it: one access unit,
// then a second field's when a delimiter follows. The parser state carries across inputs, as it
// carries across the elements of a long-GOP file.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>
#include "essence/avc/avc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk::veridane;
    static AVCParser parser;
    try {
        AVCParser::BitStream bits(data, size);
        std::unique_ptr<AVCSequenceParameterSet> sps;
        std::unique_ptr<AVCPictureParameterSet> pps;
        AVCAccessUnitInfo info;
        std::vector<std::int32_t> types;
        parser.parseAccessUnit(bits, sps, pps, info, types);
        if (bits.find_pattern(0x00000109, 0xFFFFFFFF)) {
            bits.seek(-4);
            parser.parseAccessUnit(bits, sps, pps, info, types);
        }
    } catch (const std::exception&) {
        // A finding for the element in a check.
    }
    return 0;
}
