/*
 * Runs the bit reader over small byte arrays and compares values, flags and positions. Start code
 * searches are also compared with a plain byte window on generated data. A reader keeps its
 * position and end flags, so the calls within a test build on each other, and a fresh reader is
 * made where a case must start from the beginning.
 */
#include "core/util/bit_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Reader = util::plain_bit_stream;

TEST(BitStream, ReadsMostSignificantBitFirstAcrossBytes) {
    const std::uint8_t data[] = {0xA5, 0x3C, 0xFF};
    Reader r(data, sizeof data);
    std::uint8_t zero = 7, a = 0, b = 0;
    std::uint16_t c = 0;
    r.read(zero, 0);
    EXPECT_EQ(0, zero);
    r.read(a, 3);   // 101
    r.read(b, 7);   // 0010100
    r.read(c, 14);  // 11100 11111111 1
    EXPECT_EQ(5, a);
    EXPECT_EQ(0x14, b);
    // The 6 bits left of 0x3C (111100) and the 8 of 0xFF make 0x3CFF.
    EXPECT_EQ(0x3CFF & 0x3FFF, c);
    // All 24 bits are used, yet good() holds: the end shows only when a further byte is fetched.
    EXPECT_TRUE(r.good());
}

TEST(BitStream, ShortReadKeepsWhatWasThereAndTurnsNotGood) {
    const std::uint8_t data[] = {0xFA};
    Reader r(data, sizeof data);
    std::uint8_t high = 0;
    r.read(high, 4);
    std::uint16_t v = 0;
    r.read(v, 12);
    // Only 4 of the 12 bits exist, and they stay right-aligned as 0xA instead of being shifted up
    // to 0xA00.
    EXPECT_EQ(0xA, v);
    EXPECT_FALSE(r.good());
    EXPECT_TRUE(r.at_end());
}

TEST(BitStream, FullWidthReads) {
    const std::uint8_t data[] = {0x81, 0x02, 0x03, 0x04};
    Reader r(data, sizeof data);
    std::uint8_t b = 0;
    r.read(b, 8);
    EXPECT_EQ(0x81, b);
    std::int8_t s = 0;
    r.read(s, 8);
    EXPECT_EQ(2, s);
    std::uint16_t w = 0;
    r.read(w, 16);
    EXPECT_EQ(0x0304, w);
    EXPECT_TRUE(r.good());
    r.read(b, 1);
    EXPECT_FALSE(r.good());
}

TEST(BitStream, FindPatternStopsAfterTheStartCode) {
    const std::uint8_t data[] = {0x00, 0x00, 0x01, 0x09, 0x10};
    Reader r(data, sizeof data);
    ASSERT_TRUE(r.find_pattern(0x000001, 0xFFFFFF));
    EXPECT_EQ(data + 3, r.position());
    std::uint8_t b = 0;
    r.read(b, 8);
    EXPECT_EQ(0x09, b);

    const std::uint8_t none[] = {0x00, 0x02, 0x00, 0x00, 0x00};
    Reader n(none, sizeof none);
    EXPECT_FALSE(n.find_pattern(0x000001, 0xFFFFFF));
    EXPECT_FALSE(n.good());
}

TEST(BitStream, FindPatternWithFullMaskNeedsAllFourBytes) {
    const std::uint8_t data[] = {0x00, 0x00, 0x01, 0x65, 0x00, 0x00, 0x00, 0x01, 0x09};
    Reader r(data, sizeof data);
    // The first start code has code byte 0x65, so the search must pass over it and match at offset
    // 5, ending at 9.
    ASSERT_TRUE(r.find_pattern(0x00000109, 0xFFFFFFFF));
    EXPECT_EQ(data + 9, r.position());
}

TEST(BitStream, FindPatternOnlyCountsBytesFromThePosition) {
    const std::uint8_t data[] = {0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x01, 0x07};
    Reader r(data, sizeof data);
    std::uint16_t skipped = 0;
    r.read(skipped, 16);
    // With two bytes consumed, the 01 at offset 2 has no zeros before it within the search, so the
    // match is the one ending at 8.
    ASSERT_TRUE(r.find_pattern(0x000001, 0xFFFFFF));
    EXPECT_EQ(data + 8, r.position());
    Reader whole(data, sizeof data);
    EXPECT_TRUE(whole.find_pattern(0x00000105, 0xFFFFFFFF));  // bytes before the data count as FF
    Reader a(data, sizeof data);
    std::uint8_t one = 0;
    a.read(one, 8);
    EXPECT_FALSE(a.find_pattern(0x00000105, 0xFFFFFFFF));
}

// Byte-at-a-time window: what the scans must agree with.
const std::uint8_t* naiveFind(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t pattern,
                              std::uint32_t mask) {
    // Starts as all ones so that bytes not yet read cannot pass for the zeros of a pattern.
    std::uint32_t window = 0xFFFFFFFFu;
    while (p < end) {
        window = (window << 8) | *p++;
        if ((window & mask) == pattern) return p;
    }
    return nullptr;
}

// Zero runs, start codes and stray 01s at every alignment of the 16-, 32-, 64- and 128-byte steps.
TEST(BitStream, StartCodeScansAgreeWithTheByteWindow) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> data(1 + random() % 400);
        for (auto& b : data) {
            const unsigned r = random() % 16;
            // Of 16 values, 5 give 00, 2 give 01 and 1 gives 09, since uniform bytes would hardly
            // ever form a start code.
            b = r < 5 ? 0 : r < 7 ? 1 : r < 8 ? 9 : static_cast<std::uint8_t>(random());
        }
        const std::uint8_t* end = data.data() + data.size();
        for (std::size_t from = 0; from < data.size(); from += 1 + random() % 5) {
            const std::uint8_t* begin = data.data() + from;
            const std::uint8_t* want = naiveFind(begin, end, 0x000001, 0xFFFFFF);
            const std::uint8_t* got = util::findStartCodePrefix(begin, end);
            // naiveFind returns the position past the match, the scan that of its first byte or
            // end, hence the 3.
            ASSERT_EQ(want ? want - 3 : end, got) << "round " << round << " from " << from;
            ASSERT_EQ(got, util::start_code_scan::sse2(begin, end)) << "round " << round << " from " << from;
            if (util::start_code_scan::haveAvx2()) {
                ASSERT_EQ(got, util::start_code_scan::avx2(begin, end)) << "round " << round << " from " << from;
            }
            if (util::start_code_scan::haveAvx512()) {
                ASSERT_EQ(got, util::start_code_scan::avx512(begin, end)) << "round " << round << " from " << from;
            }
            for (std::uint32_t pattern : {0x000001u, 0x00000109u}) {
                const std::uint32_t mask = pattern == 1 ? 0xFFFFFF : 0xFFFFFFFFu;
                Reader r(data.data(), data.size());
                r.seek(static_cast<std::int64_t>(from));
                const std::uint8_t* match = naiveFind(begin, end, pattern, mask);
                ASSERT_EQ(match != nullptr, r.find_pattern(pattern, mask)) << "round " << round << " from " << from;
                EXPECT_EQ(match ? match : end, r.position());
            }
        }
    }
}

TEST(BitStream, SeekStaysInsideTheRange) {
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};
    Reader r(data, sizeof data);
    std::uint32_t v = 0;
    r.read(v, 32);
    r.seek(-4);
    EXPECT_EQ(data, r.position());
    r.seek(4);
    // Position 4 minus 5 is below the start. The refused seek leaves the position at 4, so seek(2)
    // then reaches the end, which is allowed.
    EXPECT_THROW(r.seek(-5), util::assertion_failure);
    r.seek(2);
    EXPECT_EQ(data + 6, r.position());
    EXPECT_THROW(r.seek(1), util::assertion_failure);
}

TEST(BitStream, SkipMovesByBitsAndWholeBytes) {
    const std::uint8_t data[] = {0xF0, 0x00, 0x00, 0xAB};
    Reader r(data, sizeof data);
    std::uint8_t b = 0;
    r.read(b, 2);
    // Of these 22 bits, 6 are the rest of the first byte and 16 are two whole bytes, so the next
    // read starts at 0xAB.
    r.skip(2 + 16 + 4);  // rest of the nibble, two bytes, half a byte
    r.read(b, 4);
    EXPECT_EQ(0xA, b);
    // From the heap: with a fixed-size array GCC 12 at -O2 warns of the subscript the refused skip
    // would have formed.
    const std::vector<std::uint8_t> copy(data, data + sizeof data);
    Reader s(copy.data(), copy.size());
    EXPECT_THROW(s.skip(8 * 5), util::assertion_failure);
}

TEST(BitStream, ExpGolombCodes) {
    // 1 010 011 00100 then padding: ue 0, 1, 2, 3 / se 0, 1, -1, 2
    const std::uint8_t data[] = {0xA6, 0x42, 0x00};
    Reader u(data, sizeof data);
    EXPECT_EQ(0u, u.read_ue());
    EXPECT_EQ(1u, u.read_ue());
    EXPECT_EQ(2u, u.read_ue());
    // In 00100 two zeros precede the one and two bits 00 follow it, so the value is (1 << 2) - 1 +
    // 0 = 3.
    EXPECT_EQ(3u, u.read_ue());
    Reader s(data, sizeof data);
    EXPECT_EQ(0, s.read_se());
    EXPECT_EQ(1, s.read_se());
    EXPECT_EQ(-1, s.read_se());
    // Odd codes are positive and even ones negative: 3 gives 3 / 2 + 1 = 2, while 2 gave -1 above.
    EXPECT_EQ(2, s.read_se());

    const std::uint8_t zeros[] = {0x00, 0x00};
    Reader z(zeros, sizeof zeros);
    // A one bit never comes, so the prefix loop has to end through good() turning false.
    z.read_ue();
    EXPECT_FALSE(z.good());

    // 40 leading zeros still decode within 64 bits.
    const std::uint8_t wide[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80};
    Reader w(wide, sizeof wide);
    // The 40 bits after the one, read as 32 and then 8, hold the value 1, so the result is (2^40 -
    // 1) + 1.
    EXPECT_EQ((std::uint64_t(1) << 40), w.read_ue());
    EXPECT_TRUE(w.good());
}

TEST(BitStream, RbspTrailingBits) {
    const std::uint8_t good[] = {0x80};
    Reader g(good, 1);
    EXPECT_NO_THROW(g.rbsp_trailing_bits());
    // 0xA0 is 101 followed by zeros: the stop bit is right, but the 1 two bits later breaks the
    // zero fill.
    const std::uint8_t badAlign[] = {0xA0};
    Reader a(badAlign, 1);
    try {
        a.rbsp_trailing_bits();
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ("assertion failure: valid rbsp_alignment_zero_bit", e.what());
    }
    // 0x40 begins with a 0, so the stop bit check fails before the alignment bits are read.
    const std::uint8_t badStop[] = {0x40};
    Reader s(badStop, 1);
    try {
        s.rbsp_trailing_bits();
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ("assertion failure: valid rbsp_stop_one_bit", e.what());
    }
}

}  // namespace
