/*
 * Checks the UUID and UMID makers against a fixed clock and a fixed adapter address, so that
 * timestamps and node bytes can be compared exactly. The fixture installs the fake identity, opens
 * a metadata library area and resets the generator's shared clock before each test. The UUID tests
 * cover counting within a second, the fallback without an adapter and the series; the UMID tests
 * build requests from patterned bases and check the bytes each kind changes.
 */
#include "writer/hdrftr/mxf_uid_gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "testing/writeraccess/hdrftr_access.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "platform/win32/system_identity.h"

namespace {

// Stands in for the system's clock and adapter; tests move second or clear hasNode to steer the
// generator.
class FakeIdentity : public win32::SystemIdentity {
public:
    std::int64_t second = 1797289800;
    bool hasNode = true;
    bool now(std::int64_t& s) override {
        s = second;
        return true;
    }
    bool utcTime(std::int64_t s, std::tm& out) override {
        std::time_t t = static_cast<std::time_t>(s);
        return gmtime_r(&t, &out) != nullptr;
    }
    // Local time equals UTC, so results do not depend on the time zone of the machine.
    bool localTime(std::int64_t s, std::tm& out) override { return utcTime(s, out); }
    bool nodeAddress(std::uint8_t mac[6]) override {
        static const std::uint8_t node[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x54};
        // Without a node the caller's buffer is left alone and only the false result tells.
        if (hasNode) std::memcpy(mac, node, 6);
        return hasNode;
    }
    std::uint32_t randomSeed() override { return 7; }
};

class UidGen : public ::testing::Test {
protected:
    void SetUp() override {
        win32::setSystemIdentity(&fake_);
        lib_ = std::make_unique<MetaLibArea>();
        // The generator's clock is a global that outlives a test. Second 0 differs from the fake's
        // second, so the first UUID of each test starts at counter 0.
        HdrFtrTestAccess::setUidClock(0, 0);
    }
    void TearDown() override {
        // The library area goes first, while the fake identity is still installed.
        lib_.reset();
        win32::setSystemIdentity(nullptr);
    }
    FakeIdentity fake_;
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
};

// The fake second as a UUID timestamp: seconds since 1582 in 100 ns ticks, counter 0.
constexpr std::uint64_t kBase = (1797289800ULL + 12219292800ULL) * 10000000ULL;

TEST_F(UidGen, TimestampsCountWithinASecond) {
    std::uint8_t a[16], b[16], c[16];
    ASSERT_EQ(mxfUidGenUuid(a), 1);
    ASSERT_EQ(mxfUidGenUuid(b), 1);
    EXPECT_EQ(mxfUuidTimestamp(a), kBase);
    EXPECT_EQ(mxfUuidTimestamp(b), kBase + 1);
    EXPECT_EQ(a[6] >> 4, 1);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
    const std::uint8_t node[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x54};
    EXPECT_EQ(std::memcmp(a + 10, node, 6), 0);
    // A new second restarts the counter, so the distance from the first UUID is exactly 10,000,000
    // ticks, although two were handed out.
    fake_.second += 1;
    ASSERT_EQ(mxfUidGenUuid(c), 1);
    EXPECT_EQ(mxfUuidTimestamp(c), kBase + 10000000ULL);
    // The next call raises the counter to 10,000,000, the first value refused.
    HdrFtrTestAccess::setUidClock(fake_.second, 9999999);
    EXPECT_EQ(mxfUidGenUuid(c), -1);
}

TEST_F(UidGen, WithoutAdapterTheUuidIsRandomAndMulticast) {
    fake_.hasNode = false;
    std::uint8_t u[16];
    ASSERT_EQ(mxfUidGenUuid(u), 1);
    EXPECT_EQ(u[6] >> 4, 4);
    EXPECT_EQ(u[10] & 1, 1);
}

TEST_F(UidGen, SeriesKeepsTheBaseVersion) {
    std::uint8_t base[16];
    ASSERT_EQ(mxfUidGenUuid(base), 1);
    std::uint8_t series[88 * 16];
    mxfUidGenUuidSeries(series, base, 0);
    EXPECT_EQ(mxfUuidTimestamp(series + 87 * 16), mxfUuidTimestamp(base) + 87);
    EXPECT_EQ(series[87 * 16 + 6] >> 4, 1);
    // From byte 9 on, the last entry still equals the base; byte 8 is left out because the series
    // rewrites its top bits.
    EXPECT_EQ(std::memcmp(series + 87 * 16 + 9, base + 9, 7), 0);
    mxfUidGenUuidSeries(series, base, 5);
    EXPECT_EQ(mxfUuidTimestamp(series), mxfUuidTimestamp(base) + 5);
    // Version nibble 4 in byte 6 and a variant byte of 0xA1: a base that must not turn into
    // version 1.
    std::uint8_t random[16] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x4D, 0xEF, 0xA1, 0, 1, 2, 3, 4, 5, 6};
    mxfUidGenUuidSeries(series, random, 0);
    EXPECT_EQ(series[6] >> 4, 4);
    EXPECT_EQ(series[16 + 6] >> 4, 4);
}

// From byte 16 on, the two bases differ in the top bit, which shows which one a maker started
// from.
MxfUmidRequest request(std::int32_t kind, std::int32_t tracks) {
    MxfUmidRequest r{};
    r.kind = kind;
    r.tracks = tracks;
    const std::uint8_t head[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x20, 0x13};
    std::memcpy(r.base, head, 13);
    std::memcpy(r.base2, head, 13);
    for (int i = 16; i < 32; ++i) {
        r.base[i] = static_cast<std::uint8_t>(i);
        r.base2[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    r.base[13] = 0x01;
    r.base[16] = 0xFE;  // carries into byte 17
    return r;
}

// Reads byte by byte, so the result does not depend on alignment or on the machine's byte order.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST_F(UidGen, PackageUmidsOfEachKind) {
    MxfUmidSet s{};
    MxfUmidRequest r = request(2, 3);
    // Kind 2 gives the same result through either maker, so one set of checks serves both.
    for (auto maker : {mxfUidGenUmids, mxfUidGenUmidsForHeader}) {
        ASSERT_EQ(maker(&r, &s), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.track[i][10], 0x08);
            EXPECT_EQ(le32(s.track[i] + 16), le32(r.base + 16) + 2u * static_cast<std::uint32_t>(i));
        }
        EXPECT_EQ(s.material[10], 0x06);
        EXPECT_EQ(s.file[10], 0x0D);
        EXPECT_EQ(s.file[13], 0xFF);
        EXPECT_EQ(s.file[14], 0x00);
    }
    r = request(1, 2);
    ASSERT_EQ(mxfUidGenUmids(&r, &s), 0);
    EXPECT_EQ(s.material[16], r.base2[16]);  // kinds 1 and 3 start from the second base
    EXPECT_EQ(s.track[0][23], r.base2[23]);
    EXPECT_EQ(s.track[1][23], ((r.base2[23] & 0xC0) | ((r.base2[23] & 0x3F) + 2) | 0x40) & 0xFF);
    r = request(0, 2);
    ASSERT_EQ(mxfUidGenUmidsForHeader(&r, &s), 0);
    // Byte 23 of the base holds 23; material moves one step and track 1 three, each with bit 6
    // set.
    EXPECT_EQ(s.material[23], (23 + 1) | 0x40);
    EXPECT_EQ(s.track[1][23], (23 + 3) | 0x40);
    r = request(3, 2);
    ASSERT_EQ(mxfUidGenUmidsForHeader(&r, &s), 0);
    // Byte 11 goes from 0x20 to 0x23 and byte 13 from 1 to 2.
    EXPECT_EQ(s.material[11], 0x23);
    EXPECT_EQ(s.material[13], 0x02);
    // The number in bytes 14 and 15 comes from the pseudo-random generator, so the test checks how
    // the UMIDs relate and not a fixed value.
    const std::uint16_t c = static_cast<std::uint16_t>(s.material[14] << 8 | s.material[15]);
    EXPECT_NE(c, 0);
    EXPECT_EQ(static_cast<std::uint16_t>(s.track[1][14] << 8 | s.track[1][15]), static_cast<std::uint16_t>(c + 1));
    EXPECT_EQ(static_cast<std::uint16_t>(s.file[14] << 8 | s.file[15]), static_cast<std::uint16_t>(c + 1));
    EXPECT_EQ(s.file[13], 0xFF);
}

TEST_F(UidGen, BadRequestsWriteNothing) {
    MxfUmidSet s{};
    // The 0xAA pattern shows whether a refused request touched the output.
    std::memset(&s, 0xAA, sizeof s);
    MxfUmidRequest nine = request(2, 9), kind4 = request(4, 1);
    EXPECT_EQ(mxfUidGenUmids(&nine, &s), -1);
    EXPECT_EQ(mxfUidGenUmidsForHeader(&kind4, &s), -1);
    EXPECT_EQ(mxfUidGenUmids(nullptr, &s), -1);
    EXPECT_EQ(s.material[0], 0xAA);
}

}  // namespace
