// The AVC access-unit parser over one input taken as the elements of a long-GOP stream: access
// unit after access unit, each with the parameter sets and picture order count the ones before
// it left. Every input starts from a fresh parser, so an input that fails reproduces on its own.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>
#include "core/essence/avc/avc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk::veridane;
    AVCParser parser;
    AVCParser::BitStream bits(data, size);
    try {
        while (bits.good()) {
            const std::uint8_t* before = bits.position();
            std::unique_ptr<AVCSequenceParameterSet> sps;
            std::unique_ptr<AVCPictureParameterSet> pps;
            AVCAccessUnitInfo info;
            std::vector<std::int32_t> types;
            parser.parseAccessUnit(bits, sps, pps, info, types);
            if (bits.position() <= before) break;
        }
    } catch (const std::exception&) {
        // A finding for the element in a check.
    }
    return 0;
}
