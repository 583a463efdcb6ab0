/*
 * Checks the exact text of both identifier forms and that writing them leaves the stream's
 * formatting as it was.
 */
#include "core/api/uuid_output.h"

#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>

namespace {

TEST(UuidOutput, LowerCaseZeroFilledEightFourFourFourTwelve) {
    EXPECT_EQ(util::toString(util::uuid::parse("4C4B0003-95D8-11E1-BBB2-109ADD4AC68C")),
              "4c4b0003-95d8-11e1-bbb2-109add4ac68c");
    EXPECT_EQ(util::toString(util::uuid()), "00000000-0000-0000-0000-000000000000");
    util::uuid id;
    // Bytes 4 and 15 open the second group and close the last, so a misplaced dash or lost zero
    // shows.
    id.bytes[4] = 0x0a;
    id.bytes[15] = 0x01;
    EXPECT_EQ(util::toString(id), "00000000-0a00-0000-0000-000000000001");
}

TEST(KeyOutput, UpperCaseDottedBytes) {
    truv::KLVKey key;
    for (std::size_t i = 0; i < 16; ++i) key.bytes[i] = static_cast<std::uint8_t>(i * 0x11);
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), "00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE.FF");
}

TEST(IdOutput, StreamFillAndFlagsAreRestored) {
    std::ostringstream out;
    // Star fill and upper case differ from what the uuid operator sets; "**AB" appears below only
    // if both were put back.
    out << std::setfill('*') << std::uppercase;
    out << util::uuid() << ' ' << truv::KLVKey() << ' ' << std::hex << std::setw(4) << 0xab << ' ' << std::dec
        << std::setw(3) << 7;
    EXPECT_EQ(out.str(),
              "00000000-0000-0000-0000-000000000000 00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00 **AB **7");
}

}  // namespace
