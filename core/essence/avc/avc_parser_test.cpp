#include "essence/avc/avc_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velk::veridane::AVCParser;

std::vector<std::uint8_t> filtered(std::vector<std::uint8_t> in) {
    AVCParser::BitStream r(in.data(), in.size());
    std::vector<std::uint8_t> out;
    for (;;) {
        std::uint8_t b = 0;
        r.read(b, 8);
        if (!r.good()) break;
        out.push_back(b);
    }
    return out;
}

TEST(EmulationFilter, RemovesOnlyTheThirdByteAfterTwoZeros) {
    using V = std::vector<std::uint8_t>;
    EXPECT_EQ((V{0, 0, 1}), filtered({0, 0, 3, 1}));
    EXPECT_EQ((V{0, 0, 3}), filtered({0, 0, 3, 3}));
    EXPECT_EQ((V{0, 0, 0, 3}), filtered({0, 0, 0, 3}));
    EXPECT_EQ((V{0, 0, 0, 0, 0, 3}), filtered({0, 0, 3, 0, 0, 3, 0, 3}));
    EXPECT_EQ((V{0x12, 0, 0}), filtered({0x12, 0, 0, 3}));
}

}  // namespace
