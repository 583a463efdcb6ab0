/*
 * Runs the keyword lookups, the BER length reader, the essence-mark key test and the LTC check
 * against tables of inputs and expected results, plus a few single calls for null arguments. The
 * tests share no fixture and no state. In the table-driven ones a loop makes one call per row and
 * streams the row's name or input into the failure message, so a new case is just a new row.
 */
#include "writer/metalib/meta_nrt_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "writer/metalib/meta_result.h"

namespace {
using Lookup = std::int32_t (*)(const char*, std::int32_t);

struct LookupCase {
    const char* name;
    Lookup fn;
    const char* text;
    std::int32_t length;  // -1: whole text
    std::int32_t code;
};

TEST(NrtKeywords, LookupsMatchWholeTextsOnly) {
    // The same word has its own code in each table: "over" is 6 for LTC but 8 for when, and "end"
    // is 3 for LTC but unknown to KLV. Matching is case-sensitive, as "OK" and "ok" show.
    const LookupCase cases[] = {
        {"ltc end", metaStrToLtcChgStatus, "end", -1, 3},
        {"ltc ends", metaStrToLtcChgStatus, "ends", -1, 0},
        {"ltc end as prefix of length 2", metaStrToLtcChgStatus, "end", 2, 0},
        {"ltc increment", metaStrToLtcChgStatus, "increment", -1, 1},
        {"ltc over", metaStrToLtcChgStatus, "over", -1, 6},
        {"umid start", metaStrToUmidChgStatus, "start", -1, 2},
        {"umid still", metaStrToUmidChgStatus, "still", -1, 0},
        {"when irregular", metaStrToUWhenChgStatus, "irregular", -1, 5},
        {"when over", metaStrToUWhenChgStatus, "over", -1, 8},
        {"when start", metaStrToUWhenChgStatus, "start", -1, 0},
        {"klv spot", metaStrToKlvChgStatus, "spot", -1, 3},
        {"klv end", metaStrToKlvChgStatus, "end", -1, 0},
        {"pull-down 2-3-3-2", metaStrToPullDownKind, "2-3-3-2", -1, 4},
        {"pull-down 2-3 of 2-3-3-2", metaStrToPullDownKind, "2-3-3-2", 3, 3},
        {"pull-down other", metaStrToPullDownKind, "other", -1, 6},
        {"flip rotational", metaStrToFlip, "rotational", -1, 4},
        {"flip None", metaStrToFlip, "None", -1, 0},
        {"target OK", metaStrToTargetStatus, "OK", -1, 2},
        {"target KEEP", metaStrToTargetStatus, "KEEP", -1, 4},
        {"target none", metaStrToTargetStatus, "none", -1, 0},
        {"target ok", metaStrToTargetStatus, "ok", -1, 0},
        {"empty", metaStrToKlvChgStatus, "", -1, 0},
    };
    for (const LookupCase& c : cases) {
        // The length, not the terminator, ends the text: 3 characters of "2-3-3-2" read as "2-3"
        // with code 3, while all 7 give code 4.
        std::int32_t n = c.length < 0 ? static_cast<std::int32_t>(std::strlen(c.text)) : c.length;
        EXPECT_EQ(c.fn(c.text, n), c.code) << c.name;
    }
    EXPECT_EQ(metaStrToLtcChgStatus(nullptr, 3), 0);
}

TEST(NrtKeywords, BerLengthOfKlvValues) {
    // The total is the length field plus the value it announces: 0x82 0x01 0x00 gives 3 + 256 =
    // 259. The count is reported even when the total is 0 for want of bytes, and an available of 0
    // sets no limit.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int32_t available;
        std::int32_t total, count;
    } cases[] = {
        {{0x05}, 0, 6, 1},
        {{0x80}, 0, 0, 0},            // long form without length bytes
        {{0x00}, 0, 0, 0},
        {{0x81, 0x10}, 0, 18, 2},
        {{0x82, 0x01, 0x00}, 2, 0, 3},  // fewer bytes present than the form needs
        {{0x82, 0x01, 0x00}, 3, 259, 3},
        {{0x82, 0x01, 0x00}, 0, 259, 3},
        {{0x85, 0, 0, 0, 0, 1}, 0, 0, 6},  // beyond 31 bits of length
    };
    for (const Case& c : cases) {
        // A start value that no row expects, so a call that leaves the count unwritten fails.
        std::int32_t count = -7;
        EXPECT_EQ(metaGetKlvBerLen(c.bytes.data(), c.available, &count), c.total) << int(c.bytes[0]);
        EXPECT_EQ(count, c.count) << int(c.bytes[0]);
    }
    EXPECT_EQ(metaGetKlvBerLen(nullptr, 0, nullptr), 0);
}

// The key is changed step by step and each check builds on the bytes left by the earlier ones, so
// the order matters. Byte 13 picks the kind and byte 7 is ignored, but a 1 in byte 15 makes the
// key unknown.
TEST(NrtKeywords, EssenceMarkKeysCompareOnlyTheirItemBytes) {
    std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                            0x03, 0x01, 0x02, 0x0A, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(metaGetEmKeyKind(key), 1);
    key[13] = 1;
    EXPECT_EQ(metaGetEmKeyKind(key), 2);
    key[7] = 0x0A;  // another registry version
    EXPECT_EQ(metaGetEmKeyKind(key), 2);
    key[13] = 2;
    EXPECT_EQ(metaGetEmKeyKind(key), 0);
    key[13] = 0;
    key[15] = 1;
    EXPECT_EQ(metaGetEmKeyKind(key), 0);
    EXPECT_EQ(metaGetEmKeyKind(nullptr), -1);
}

// Packed LTC: frames byte high, hours low.
constexpr std::uint32_t ltc(std::uint32_t hh, std::uint32_t mm, std::uint32_t ss, std::uint32_t ff) {
    // The arguments are BCD bytes: ltc(0x10, 0, 0, 0x24) is 0x24000010.
    return ff << 24 | ss << 16 | mm << 8 | hh;
}

TEST(NrtKeywords, LtcValueCheck) {
    struct Case {
        std::int32_t rate;
        std::uint32_t value;
        std::int32_t result;
    } cases[] = {
        {25, ltc(0x10, 0x00, 0x00, 0x24), META_OK},
        {25, ltc(0x10, 0x00, 0x00, 0x25), META_FAIL},
        {24, ltc(0x10, 0x00, 0x00, 0x23), META_OK},
        {24, ltc(0x10, 0x00, 0x00, 0x24), META_FAIL},
        {30, ltc(0x00, 0x01, 0x00, 0x00) | 0x40000000u, META_FAIL},  // dropped frame number
        {30, ltc(0x00, 0x10, 0x00, 0x00) | 0x40000000u, META_OK},
        {30, ltc(0x00, 0x01, 0x00, 0x02) | 0x40000000u, META_OK},
        {30, ltc(0x24, 0x00, 0x00, 0x00), META_FAIL},
        {30, ltc(0x23, 0x59, 0x59, 0x29), META_OK},
        {30, ltc(0x1A, 0x00, 0x00, 0x00), META_FAIL},
        {30, ltc(0x00, 0x60, 0x00, 0x00), META_FAIL},
        {30, ltc(0x00, 0x00, 0x5A, 0x00), META_FAIL},
        {30, ltc(0x00, 0x00, 0x00, 0x30), META_FAIL},
        {25, ltc(0x00, 0x01, 0x00, 0x00) | 0x40000000u, META_OK},  // no drop frame at 25
        {29, ltc(0, 0, 0, 0), META_INVALIDARG},
    };
    for (const Case& c : cases) {
        // The check clears bits in place, so it gets a copy and the message still shows the row's
        // own value.
        std::uint32_t v = c.value;
        EXPECT_EQ(metaChkLtcValue(c.rate, &v), c.result) << c.rate << " " << std::hex << c.value;
    }
    // 0xC1808090 goes in and 0x01000090 comes out.
    std::uint32_t v = ltc(0x80 | 0x10, 0x80, 0x80, 0x80 | 0x40 | 0x01);
    EXPECT_EQ(metaChkLtcValue(25, &v), META_OK);
    // Colour frame, minutes bit 7 and the 30-frame half step go; the 25-frame half step stays.
    EXPECT_EQ(v, ltc(0x90, 0x00, 0x00, 0x01));
    EXPECT_EQ(metaChkLtcValue(25, nullptr), META_INVALIDARG);
}
}  // namespace
