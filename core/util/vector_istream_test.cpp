/*
 * Checks the stream over a vector: reading, the limits of seeking, and the empty case. The
 * big-endian readers are then tested on top of it, including input that ends too early. Most tests
 * share the four bytes of kFour and build their own stream, so no read position carries over.
 */
#include "core/util/vector_istream.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/util/big_endian.h"
#include "core/util/assertion.h"

namespace {
const std::vector<std::uint8_t> kFour{0x12, 0x34, 0x56, 0x78};
}

TEST(VectorIstream, ReadsTheBytesInOrder) {
    util::vector_istream in(kFour);
    // in_avail is the distance from the read position to the end of the vector, so it falls by one
    // with each byte read.
    EXPECT_EQ(4, in.rdbuf()->in_avail());
    EXPECT_EQ(0x12, in.get());
    EXPECT_EQ(3, in.rdbuf()->in_avail());
    std::uint8_t b = 0;
    util::read_uint8(in, b);
    EXPECT_EQ(0x34, b);
}

TEST(VectorIstream, SeekWithinZeroToSize) {
    struct Case {
        std::streamoff off;
        std::ios_base::seekdir dir;
        std::streamoff from;  // position before the seek
        std::streamoff expected;  // -1: fails
    };
    // The rule is 0 <= base + off <= 4. From 1, an offset of 3 lands on 4 and passes, while 4
    // lands on 5 and fails. The two extreme offsets would overflow or fall far outside if added,
    // so they are refused before the sum.
    const Case cases[] = {
        {0, std::ios_base::beg, 0, 0},
        {4, std::ios_base::beg, 0, 4},
        {5, std::ios_base::beg, 0, -1},
        {-1, std::ios_base::beg, 0, -1},
        {0, std::ios_base::end, 0, 4},
        {-4, std::ios_base::end, 2, 0},
        {1, std::ios_base::end, 0, -1},
        {2, std::ios_base::cur, 1, 3},
        {-2, std::ios_base::cur, 1, -1},
        {3, std::ios_base::cur, 1, 4},
        {4, std::ios_base::cur, 1, -1},
        {std::numeric_limits<std::streamoff>::max(), std::ios_base::cur, 2, -1},
        {std::numeric_limits<std::streamoff>::min(), std::ios_base::end, 0, -1},
    };
    for (const Case& c : cases) {
        util::vector_istream in(kFour);
        in.seekg(c.from);
        // Asks the buffer directly, so the returned position or -1 is seen without the stream's
        // error state in between.
        const auto pos = in.rdbuf()->pubseekoff(c.off, c.dir, std::ios_base::in);
        EXPECT_EQ(c.expected, std::streamoff(pos)) << c.off << " from " << c.from;
    }
}

TEST(VectorIstream, SeekToTheEndLeavesNothingOneFurtherFails) {
    util::vector_istream in(kFour);
    in.seekg(4);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(0, in.rdbuf()->in_avail());
    // seekg turns the buffer's -1 into failbit.
    in.seekg(5);
    EXPECT_TRUE(in.fail());
}

TEST(VectorIstream, AnySeekOnAnEmptyVectorFails) {
    const std::vector<std::uint8_t> empty;
    util::vector_istream in(empty);
    EXPECT_EQ(0, in.rdbuf()->in_avail());
    // The buffer refuses position 0 when there are no bytes, and the seekg below therefore fails
    // too.
    EXPECT_EQ(-1, std::streamoff(in.rdbuf()->pubseekpos(0)));
    in.seekg(0);
    EXPECT_TRUE(in.fail());
}

TEST(BigEndian, ReadsMostSignificantFirst) {
    util::vector_istream in(kFour);
    std::uint16_t v16 = 0;
    util::read_uint16_be(in, v16);
    EXPECT_EQ(0x1234, v16);
    util::vector_istream in32(kFour);
    std::uint32_t v32 = 0;
    util::read_uint32_be(in32, v32);
    EXPECT_EQ(0x12345678u, v32);
}

TEST(BigEndian, ShortReadFailsSuccessfulGet) {
    // One byte satisfies the first half of the 16-bit read; the second get finds nothing and the
    // assertion fires.
    const std::vector<std::uint8_t> one{0x12};
    util::vector_istream in(one);
    std::uint16_t v = 0;
    try {
        util::read_uint16_be(in, v);
        FAIL() << "no exception";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ("assertion failure: successful get()", e.what());
    }
    util::vector_istream in32(kFour);
    std::uint32_t v32 = 0;
    util::read_uint32_be(in32, v32);
    // The first read used all four bytes, so this one fails on its first get.
    EXPECT_THROW(util::read_uint32_be(in32, v32), util::assertion_failure);
}
