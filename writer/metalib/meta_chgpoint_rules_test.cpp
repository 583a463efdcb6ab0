/*
 * Checks the rules that decide whether frame metadata has changed: timecode steps, UMID presence,
 * When and Where values, and essence mark texts. Each test walks a table of inputs and expected
 * status numbers and calls the rule functions directly, without a metadata record. The only setup
 * is the essence mark kind table, which comes before texts are mapped to kinds.
 */
#include "writer/metalib/meta_chgpoint_rules.h"

#include <gtest/gtest.h>

#include <array>

#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_rtframe_gen_test_support.h"

namespace {
// EXPECT is used because an ASSERT cannot leave a function that returns a value; v starts at zero
// so the result is defined even if the conversion fails.
std::uint32_t at(std::int32_t tcFps, std::int32_t frames, bool drop = false) {
    std::uint32_t v = 0;
    EXPECT_EQ(nrtFrmCntToLtc(tcFps, drop ? 2 : 1, frames, &v), META_OK);
    return v;
}

// Status 1 is the next frame, 2 the same, 4 a jump forward, 5 a jump back. The day is circular: 25
// * 86400 = 2160000 frames at 25, so 2159999 to 0 is one step and distances up to half of that,
// 1080000, count as forward. At 30 frames, 10 to 2591990 is thus 20 back across midnight.
TEST(NrtChangeRules, LtcTransitions) {
    struct Case {
        const char* name;
        std::int32_t fps;
        std::int32_t from, to;
        bool drop;
        std::uint32_t status;
    } cases[] = {
        {"next frame", 25, 100, 101, false, 1},
        {"same frame", 25, 100, 100, false, 2},
        {"midnight at 25", 25, 2159999, 0, false, 1},
        {"midnight at 30 drop", 30, 2589407, 0, true, 1},
        {"midnight at 24", 24, 2073599, 0, false, 1},
        {"ten forward", 25, 100, 110, false, 4},
        {"one back", 25, 100, 99, false, 5},
        {"half a day forward is an increase", 25, 0, 1080000, false, 4},
        {"more than half a day forward is a decrease", 25, 0, 1080001, false, 5},
        {"across midnight backwards", 30, 10, 2591990, false, 5},
        {"drop-frame minute boundary", 30, 1799, 1800, true, 1},
    };
    // The rule gets no drop argument, only the flag inside the words. Drop frame skips 2592
    // numbers a day, so 2592000 - 2592 - 1 = 2589407 is the last count before midnight.
    for (const Case& c : cases)
        EXPECT_EQ(nrtLtcTransition(c.fps, at(c.fps, c.from, c.drop), at(c.fps, c.to, c.drop)), c.status) << c.name;
    // A value without a frame count (non-BCD) is a jump, never an increment.
    EXPECT_EQ(nrtLtcTransition(25, at(25, 5), 0x0000000Au), 4u);
}

TEST(NrtChangeRules, FrameCountToLtc) {
    std::uint32_t v = 0;
    // 23:59:59:24 at 25 frames: frames byte high.
    ASSERT_EQ(nrtFrmCntToLtc(25, 1, 2159999, &v), META_OK);
    EXPECT_EQ(v, 0x24595923u);
    // Two frame numbers are skipped at minute 1, so count 1800 is 00:01:00;02: bytes 02, 00, 01,
    // 00 from frames down to hours, with 0x40000000 as the drop flag.
    ASSERT_EQ(nrtFrmCntToLtc(30, 2, 1800, &v), META_OK);
    EXPECT_EQ(v, 0x02000100u | 0x40000000u);
    ASSERT_EQ(nrtFrmCntToLtc(60, 1, 61, &v), META_OK);
    EXPECT_EQ(v, 0x01010000u);
    EXPECT_EQ(nrtFrmCntToLtc(25, 2, 0, &v), META_FAIL);
    EXPECT_EQ(nrtFrmCntToLtc(29, 1, 0, &v), META_FAIL);
    EXPECT_EQ(nrtFrmCntToLtc(30, 3, 0, &v), META_FAIL);
    EXPECT_EQ(nrtFrmCntToLtc(30, 1, 0, nullptr), META_FAIL);
}

// Both results share one scheme: 0 is present in both frames, 1 in neither, 2 only in the
// previous, 3 only in the current one. The basic part exists for 0x13 and 0x33, the source pack
// for 0x33 alone, so 0x33 to 0x13 gives 0 and 2.
TEST(NrtChangeRules, UmidTransitionOutcomes) {
    struct Case {
        std::uint8_t p, c;
        std::int32_t basic, source;
    } cases[] = {
        {0x13, 0x13, 0, 1}, {0x13, 0x33, 0, 3}, {0x13, 0x00, 2, 1}, {0x33, 0x13, 0, 2}, {0x33, 0x33, 0, 0},
        {0x33, 0x00, 2, 2}, {0x00, 0x13, 3, 1}, {0x00, 0x33, 3, 3}, {0x00, 0x00, 1, 1}, {0x22, 0x21, 1, 1},
    };
    for (const Case& c : cases) {
        NrtUmidOutcome o = nrtUmidTransition(c.p, c.c);
        EXPECT_EQ(o.basic, c.basic) << int(c.p) << "->" << int(c.c);
        EXPECT_EQ(o.source, c.source) << int(c.p) << "->" << int(c.c);
    }
}

// Status 3 is unchanged, 2 the next unit, 6 later, 7 earlier, 5 another rate. A step over midnight
// counts as the next unit only from the day's last unit to the following date: rate 4 has 2160000
// units a day, rate 7 has 2589410. Year 28 has a February 29, so February 28 to March 1 skips a
// day and gives 6.
TEST(NrtChangeRules, WhenComparison) {
    struct Case {
        const char* name;
        std::uint32_t u1, r1;
        int y1, m1, d1;
        std::uint32_t u2, r2;
        int y2, m2, d2;
        std::int32_t result;
        std::uint32_t status;
    } cases[] = {
        {"still", 10, 4, 26, 12, 16, 10, 4, 26, 12, 16, META_OK, 3},
        {"increment", 10, 4, 26, 12, 16, 11, 4, 26, 12, 16, META_OK, 2},
        {"decrease", 10, 4, 26, 12, 16, 9, 4, 26, 12, 16, META_OK, 7},
        {"increase", 10, 4, 26, 12, 16, 12, 4, 26, 12, 16, META_OK, 6},
        {"other rate", 10, 4, 26, 12, 16, 11, 7, 26, 12, 16, META_OK, 5},
        {"over midnight", 2159999, 4, 26, 12, 31, 0, 4, 27, 1, 1, META_OK, 2},
        {"next day, not from the last unit", 2159998, 4, 26, 2, 28, 0, 4, 26, 3, 1, META_OK, 6},
        {"leap day is not the next day's predecessor", 2159999, 4, 28, 2, 28, 0, 4, 28, 3, 1, META_OK, 6},
        {"29.97 units per day", 2589409, 7, 26, 12, 16, 0, 7, 26, 12, 17, META_OK, 2},
        {"earlier date", 5, 4, 26, 12, 17, 5, 4, 26, 12, 16, META_OK, 7},
        {"later date", 5, 4, 26, 12, 16, 5, 4, 26, 12, 18, META_OK, 6},
        {"unsupported rate", 5, 5, 26, 12, 16, 6, 5, 26, 12, 16, META_FAIL, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t a[8], b[8];
        rtgen::putWhen(a, c.u1, c.r1, c.y1, c.m1, c.d1);
        rtgen::putWhen(b, c.u2, c.r2, c.y2, c.m2, c.d2);
        std::uint32_t status = 0;
        EXPECT_EQ(nrtCompareWhen(a, b, &status), c.result) << c.name;
        if (c.result == META_OK) {
            EXPECT_EQ(status, c.status) << c.name;
        }
    }
    std::uint8_t a[8], b[8];
    rtgen::putWhen(a, 1, 4, 26, 12, 16);
    rtgen::putWhen(b, 2, 4, 26, 12, 16);
    b[5] = 0x1A;  // not BCD
    std::uint32_t status = 0;
    EXPECT_EQ(nrtCompareWhen(a, b, &status), META_FAIL);
}

// Altitude, longitude and latitude take four bytes each. 3500000 is 35 degrees, so one unit is
// 0.00001 degree. On the ground longitude shrinks with the cosine of the latitude: two units at 35
// degrees equal about 1.6 latitude units, a move, but 1000 units at 89.995 degrees only about
// 0.09.
TEST(NrtChangeRules, WhereMovement) {
    auto where = [](std::uint32_t alt, std::uint32_t lon, std::uint32_t lat, std::uint8_t latCode = 0) {
        std::array<std::uint8_t, 12> w{};
        rtgen::putCoordinate(w.data(), alt, 0);
        rtgen::putCoordinate(w.data() + 4, lon, 0);
        rtgen::putCoordinate(w.data() + 8, lat, latCode);
        return w;
    };
    struct Case {
        const char* name;
        std::array<std::uint8_t, 12> a, b;
        bool moved;
    } cases[] = {
        {"same place", where(100, 1000, 3500000), where(100, 1000, 3500000), false},
        {"altitude 99 apart", where(100, 1000, 3500000), where(199, 1000, 3500000), false},
        {"altitude 100 apart", where(100, 1000, 3500000), where(200, 1000, 3500000), true},
        {"latitude 1 apart", where(0, 0, 3500000), where(0, 0, 3500001), false},
        {"latitude 2 apart", where(0, 0, 3500000), where(0, 0, 3500002), true},
        {"longitude 1 apart at 35 degrees", where(0, 1000, 3500000), where(0, 1001, 3500000), false},
        {"longitude 2 apart at 35 degrees", where(0, 1000, 3500000), where(0, 1002, 3500000), true},
        {"longitude at the pole", where(0, 1000, 8999500), where(0, 2000, 8999500), false},
    };
    for (const Case& c : cases) EXPECT_EQ(nrtWhereMoved(c.a.data(), c.b.data()), c.moved) << c.name;
    // An altitude with a code nibble: the codes must agree.
    auto a = where(0, 0, 0), b = where(0, 0, 0);
    a[3] = 0xA0;
    b[3] = 0xB0;
    EXPECT_TRUE(nrtWhereMoved(a.data(), b.data()));
    b[3] = 0xA0;
    EXPECT_FALSE(nrtWhereMoved(a.data(), b.data()));
}

// Known kinds are single bits; 0x80000000 means no name matched. Text may follow a name after a
// space, so "_Cut and more" is _Cut, but _Cutting and _ShotMark10 are unknown.
TEST(NrtChangeRules, EssenceMarkKindOfTexts) {
    nrtInitEmKindTbl();
    struct Case {
        const char* text;
        std::uint32_t kind;
    } cases[] = {
        {"_RecStart", 1},         {"_ShotMark1", 128},     {"_ShotMark0", 65536}, {"_Cut", 131072},
        {"_Cut and more", 131072}, {"_Cutting", 0x80000000u}, {"_ShotMark10", 0x80000000u},
        {"Flash", 0x80000000u},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> p = rtgen::essenceMarkPacket(c.text);
        std::uint32_t kind = 7;
        ASSERT_EQ(nrtEmKindOfValue(1, p.data() + 16, static_cast<std::int32_t>(p.size() - 16), &kind), META_OK)
            << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        std::vector<std::uint8_t> u = rtgen::essenceMarkPacket(c.text, true);
        ASSERT_EQ(nrtEmKindOfValue(2, u.data() + 16, static_cast<std::int32_t>(u.size() - 16), &kind), META_OK)
            << c.text;
        EXPECT_EQ(kind, c.kind) << c.text << " (UTF-16)";
    }
    EXPECT_EQ(nrtEmCounterSlot(131072), 17);
    EXPECT_EQ(nrtEmCounterSlot(0x80000000u), 18);
}

TEST(NrtChangeRules, EssenceMarkValuesOutOfRangeOrEncoding) {
    // Sized once and filled: growing a one-byte vector trips a false -Warray-bounds of GCC 12 at -O2.
    auto value = [](std::vector<std::uint8_t> textWithLength) {
        std::vector<std::uint8_t> v(textWithLength.size() + 1);
        v[0] = static_cast<std::uint8_t>(textWithLength.size());
        std::copy(textWithLength.begin(), textWithLength.end(), v.begin() + 1);
        return v;
    };
    // Key kind 1 is ASCII and 2 is UTF-16BE, whose text length counts 16-bit units: a surrogate
    // pair has length 2 and needs four bytes.
    struct Case {
        const char* name;
        std::int32_t keyKind;
        std::vector<std::uint8_t> v;
        std::int32_t result;
    } cases[] = {
        {"empty text", 1, value({0}), META_FAIL},
        {"33 characters", 1, value(std::vector<std::uint8_t>(34, 'a')), META_FAIL},
        {"tab in ASCII", 1, value({2, 'a', '\t'}), META_FAIL},
        {"length beyond the bytes present", 1, value({9, 'a', 'b'}), META_FAIL},
        {"UTF-16 lone low surrogate", 2, value({1, 0xDC, 0x00}), META_FAIL},
        {"UTF-16 reversed pair", 2, value({2, 0xDC, 0x00, 0xD8, 0x00}), META_FAIL},
        {"UTF-16 odd byte count", 2, value({2, 0x00, 0x41, 0x00}), META_FAIL},
        {"UTF-16 over 48 UTF-8 bytes", 2,
         value([] {
             // 17 characters of three bytes make 51, past the limit of 48.
             std::vector<std::uint8_t> t{17};
             for (int i = 0; i < 17; ++i) t.insert(t.end(), {0x30, 0x42});  // three bytes each in UTF-8
             return t;
         }()),
         META_FAIL},
        {"UTF-16 pair", 2, value({2, 0xD8, 0x3D, 0xDE, 0x00}), META_OK},
        {"UTF-16 stops at a zero unit", 2, value({3, 0x00, 0x5F, 0x00, 0x00, 0xDC, 0x00}), META_OK},
        {"BER length of zero", 1, {0x00}, META_FAIL},
        {"long form announcing no value", 1, {0x81, 0x00}, META_FAIL},
    };
    for (const Case& c : cases) {
        std::uint32_t kind = 7;
        EXPECT_EQ(nrtEmKindOfValue(c.keyKind, c.v.data(), static_cast<std::int32_t>(c.v.size()), &kind), c.result)
            << c.name;
    }
    // A text length byte with bit 7 set is not an essence mark at all.
    std::vector<std::uint8_t> flagged{2, 0x81, 'a'};
    // Kind 0, no essence mark, differs from 0x80000000, a mark whose text is unknown.
    std::uint32_t kind = 7;
    EXPECT_EQ(nrtEmKindOfValue(1, flagged.data(), 3, &kind), META_OK);
    EXPECT_EQ(kind, 0u);
}
}  // namespace
