/*
 * Feeds hand-built packets to the two set importers and compares slices of the record's block,
 * with the trace texts as proof of which refusal fired. packet wraps local items in a filler key
 * and a two-byte BER length, and the fixture hooks the library's debug callbacks so that
 * recordTrace collects into g_traces. Because the record keeps only the first occurrence of an
 * item, tests that try several packets call SetUp again between them. A last test checks the BER
 * length decoder alone.
 */
#include "writer/metalib/meta_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/metalib/meta_log.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared by the tests through the plain function recordTrace, so SetUp has to clear it before each
// one.
std::vector<std::string> g_traces;
std::int32_t recordTrace(const char* msg, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                         const char*, int) {
    g_traces.emplace_back(msg);
    return 0;
}
// Takes the error lines without keeping them, so only trace texts show up in g_traces comparisons.
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

struct LocalItem {
    std::uint16_t tag;
    Bytes value;
};

// Builds key, length and items in the layout importSet reads. The key bytes can be filler because
// the importer does not compare them; the length field takes three bytes, so the first item starts
// at offset 19.
Bytes packet(const std::vector<LocalItem>& items) {
    Bytes value;
    for (const LocalItem& i : items) {
        value.push_back(static_cast<std::uint8_t>(i.tag >> 8));
        value.push_back(static_cast<std::uint8_t>(i.tag));
        value.push_back(static_cast<std::uint8_t>(i.value.size() >> 8));
        value.push_back(static_cast<std::uint8_t>(i.value.size()));
        value.insert(value.end(), i.value.begin(), i.value.end());
    }
    Bytes p(16, 0x06);
    p.push_back(0x82);  // long-form length
    p.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    p.push_back(static_cast<std::uint8_t>(value.size()));
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

// Sized once and filled: growing the eight-byte head trips a false -Warray-bounds of GCC 12 at -O2.
Bytes label(std::uint8_t b7, std::vector<std::uint8_t> tail) {
    // tail holds bytes 8 to 15, so eight entries make a full 16-byte label; b7 is the byte the
    // label comparison skips.
    const Bytes head = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, b7};
    Bytes l(head.size() + tail.size());
    std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), l.begin()));
    return l;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_traces.clear();
        MetaDebugCallbacks cb{recordTrace, quietError, nullptr};
        metaSetDebugCallbacks(&cb);
        // Zeroed first because rttcInitCameraRecord leaves the set counters alone.
        rec_ = RttcCameraRecord{};
        rttcInitCameraRecord(&rec_);
        // Kept to tell a refused item, whose bytes stay as they were, from a stored one.
        initial_ = Bytes(rec_.block, rec_.block + kRttcBlockSize);
    }
    void TearDown() override { metaSetDebugCallbacks(nullptr); }
    Bytes block(std::size_t at, std::size_t n) const { return Bytes(rec_.block + at, rec_.block + at + n); }
    std::int32_t lens(const Bytes& p) { return rttcImpLensUnitSet(&rec_, p.data(), p.size(), 0); }
    std::int32_t camera(const Bytes& p) { return rttcImpCameraUnitSet(&rec_, p.data(), p.size(), 0); }
    RttcCameraRecord rec_{};
    Bytes initial_;
};

TEST_F(CameraTest, InitialBlockMarksEveryItemAbsent) {
    EXPECT_EQ(initial_, (Bytes{0x08, 0x04, 0, 0, 0, 0x01, 0, 0, 0x08, 0x02, 0x01, 0, 0, 0x80, 0, 0x08, 0x02,
                               0, 0x80, 0, 0x01, 0, 0, 0x01, 0, 0x80, 0, 0x04, 0x80, 0, 0x01, 0, 0x80}));
    EXPECT_EQ(rec_.sizeLimit, 512u);
    EXPECT_EQ(rec_.runningSize, 77u);
}

TEST_F(CameraTest, LensItemsLandInTheirFields) {
    // Tag 0x7777 is in no table, so it is stepped over by its length without a trace; the single
    // trace comes from 0x8006, whose 0x8000 is the first value too large.
    ASSERT_EQ(lens(packet({{0x8000, {0x12, 0x34}},
                           {0x8001, {0x81, 0x22}},
                           {0x8001, {0x99, 0x99}},  // a second occurrence is ignored
                           {0x8003, {0x01}},
                           {0x8004, {0x90, 0x05}},
                           {0x8006, {0x80, 0x00}},  // refused
                           {0x7777, {0x01, 0x02, 0x03}}})),
              0);
    EXPECT_EQ(block(1, 4), (Bytes{0x02, 0x10, 0x12, 0x34}));
    EXPECT_EQ(block(5, 3), (Bytes{0x00, 0x01, 0x22}));
    EXPECT_EQ(block(9, 1), (Bytes{0x01}));
    EXPECT_EQ(block(10, 3), (Bytes{0x00, 0x10, 0x05}));
    EXPECT_EQ(block(13, 2), (Bytes{0x80, 0x00}));
    EXPECT_EQ(g_traces, (std::vector<std::string>{"*Imp OptExMag 1"}));
    EXPECT_EQ(rec_.lensSets, 1u);
}

TEST_F(CameraTest, CameraItemsConvertAndRangeTest) {
    // at is the offset in the block and stored the bytes expected from there; refusal is the one
    // trace expected, null for none.
    struct Case {
        std::uint16_t tag;
        Bytes value;
        std::size_t at;
        Bytes stored;  // empty: refused, initial bytes stay
        const char* refusal;
    } cases[] = {
        {0x8106, {0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9}, 18, {0x0B, 0xB5}, nullptr},  // 30000/1001
        {0x8106, {0, 0, 0, 24, 0, 0, 0, 1}, 18, {0x09, 0x60}, nullptr},
        {0x8106, {0, 0, 0, 24, 0, 0, 0, 2}, 18, {}, "*Imp Frame Rate1"},
        {0x8106, {0, 0, 0x01, 0x48, 0, 0, 0, 1}, 18, {}, "*Imp Frame Rate1"},  // 328 x 100 > 7FFFh
        {0x810A, {0x02, 0x58}, 23, {0x00, 0x86}, nullptr},  // +600
        {0x810A, {0xFE, 0xD4}, 23, {0x00, 0x7D}, nullptr},  // -300
        {0x810A, {0x31, 0x9D}, 23, {}, "*Imp CMGA 1"},      // 12701
        {0x8108, {0, 0, 0x2A, 0x30}, 20, {0x00, 0x01, 0x68}, nullptr},
        {0x8108, {0, 0x1D, 0xFF, 0xE3}, 20, {}, "*Imp SSA 1"},  // 1966051
        {0x8101, {0x00}, 8, {0x02}, nullptr},
        {0x8101, {0x05}, 8, {}, "*Imp FSA Mode 2"},
        {0x810D, {0x00}, 27, {0x03}, nullptr},
        {0x810D, {0x04}, 27, {}, "*Imp AWB Mode 1"},
        {0x8102, {0x06}, 15, {}, "*Imp Cc FWS 1"},
        {0x8103, {0x01, 0xFF}, 16, {0x01, 0xFF}, nullptr},
        {0x8103, {0x02, 0x00}, 16, {}, "*Imp DFWS 1"},
        {0x810F, {0xFB, 0x00}, 30, {0x00, 0x00}, nullptr},  // -1280
        {0x810F, {0x04, 0xF7}, 30, {}, "*Imp CM Blvl 1"},   // 1271
        {0x810E, {0x7F, 0xFF}, 28, {0x7F, 0xFF}, nullptr},
        {0x810C, {0x80, 0x00}, 25, {}, "*Imp EleExtMag 1"},
        {0x8100, label(0x7F, {0x05, 0x10, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00}), 0, {0x03}, nullptr},
        {0x8100, label(0x0B, {0x05, 0x10, 0x01, 0x01, 0x01, 0x06, 0x00, 0x00}), 0, {}, "*Imp AE 1"},
        {0x3210, label(0x01, {0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x09}), 32, {0x35}, nullptr},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x7F}), 32, {0x30}, nullptr},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x06}), 32, {0x36}, nullptr},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x04}), 32, {0x80}, "*Imp Capt Gamma1-1"},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x03, 0x09}), 32, {0x09}, nullptr},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x04, 0x00}), 32, {0x40}, nullptr},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x06, 0x03}), 32, {0x80}, "*Imp Capt Gamma1-6"},
        {0x3210, label(0x06, {0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x07, 0x01}), 32, {0x80}, "*Imp Capt Gamma1-8"},
    };
    for (const Case& c : cases) {
        // A fresh record for each case: tags such as 0x8106 appear several times, and a second
        // occurrence would be ignored.
        SetUp();
        ASSERT_EQ(camera(packet({{c.tag, c.value}})), 0) << std::hex << c.tag;
        // For a refusal the first byte alone is compared, which is where the absent mark sits. The
        // gamma refusals list 0x80 in stored instead, as the importer writes that byte.
        Bytes expected = c.stored.empty() ? Bytes(initial_.begin() + c.at, initial_.begin() + c.at + 1) : c.stored;
        EXPECT_EQ(block(c.at, expected.size()), expected) << std::hex << c.tag << " at " << std::dec << c.at;
        if (c.refusal)
            EXPECT_EQ(g_traces, (std::vector<std::string>{c.refusal})) << std::hex << c.tag;
        else
            EXPECT_TRUE(g_traces.empty()) << std::hex << c.tag;
    }
}

TEST_F(CameraTest, WrongLengthSkipsTheItemAndGoesOn) {
    // 0x810E needs two bytes and gets one, so bytes 28 and 29 keep 0x80 0x00. The walk goes on to
    // 0x810D, whose value 1 maps to code 0 in place of the initial 4.
    ASSERT_EQ(camera(packet({{0x810E, {0x01}}, {0x810D, {0x01}}})), 0);
    EXPECT_EQ(block(28, 2), (Bytes{0x80, 0x00}));
    EXPECT_EQ(block(27, 1), (Bytes{0x00}));
    EXPECT_EQ(g_traces, (std::vector<std::string>{"*ImpSetKeyLensUnit 3"}));
}

TEST_F(CameraTest, StructuralFaultsFailTheSet) {
    Bytes good = packet({{0x8000, {0x12, 0x34}}});
    Bytes overrun = good;
    // Offset 22 is the low byte of the first item's length: 16 key bytes, 3 length bytes and 2 tag
    // bytes come first, then the high byte.
    overrun[22] = 0x09;  // the item claims more than the set holds
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes badBer = good;
    badBer[16] = 0x86;   // six length bytes, the first two not zero
    // 460 value bytes and a 4-byte item head make 464; with 3, 19 and the initial 77 the sum is
    // 563, over the limit of 512.
    Bytes tooBig = packet({{0x8000, Bytes(460, 0)}});
    // Each fault is met before anything is stored, so the whole block must equal the initial one.
    for (const Bytes* p : {&overrun, &truncated, &badBer, &tooBig}) {
        SetUp();
        EXPECT_EQ(lens(*p), -1);
        EXPECT_EQ(block(0, kRttcBlockSize), initial_);
    }
    EXPECT_EQ(rttcImpLensUnitSet(&rec_, good.data(), 10, 0), -1);
    SetUp();
    ASSERT_EQ(lens(good), 0);
    // The 6 is the item's two value bytes with its four-byte head, the 3 the length field.
    EXPECT_EQ(rec_.runningSize, 77u + 6 + 3 + 19);
}

TEST(CameraBer, DecodesShortAndLongForms) {
    std::uint32_t size = 0, value = 0;
    const std::uint8_t shortForm[] = {0x7F};
    EXPECT_EQ(rttcDecodeBerLength(shortForm, 1, &size, &value), 0);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(value, 0x7Fu);
    // 0x80 announces zero length bytes, which the decoder takes as the value 0.
    const std::uint8_t empty[] = {0x80};
    EXPECT_EQ(rttcDecodeBerLength(empty, 1, &size, &value), 0);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(value, 0u);
    // Eight length bytes pass because the first four are zero; the rest still fit 32 bits.
    const std::uint8_t eight[] = {0x88, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(rttcDecodeBerLength(eight, sizeof eight, &size, &value), 0);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(rttcDecodeBerLength(eight, 5, &size, &value), -1);  // runs past the bytes given
    EXPECT_EQ(rttcDecodeBerLength(nullptr, 1, &size, &value), -1);
}

}  // namespace
