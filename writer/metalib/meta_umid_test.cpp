/*
 * Checks UMID generation byte for byte against a fixed clock, zone, node and seed, then the header
 * checks and the zone and date arithmetic. The UmidTest fixture installs the fake identity and a
 * library area for each test, so counts and random states do not carry over. The last test leaves
 * the fake out and compares UMIDs from two real processes.
 */
#include "writer/metalib/meta_umid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_timecode.h"
#include "platform/win32/system_identity.h"

namespace {

using Umid32 = std::array<std::uint8_t, 32>;

// Seed 0 keeps both generators at 0, so the count of each second starts at 0 and the expected
// bytes can be worked out by hand. Tests move utcNow or clear hasNode to change the outcome.
class FakeIdentity : public win32::SystemIdentity {
public:
    std::int64_t utcNow = 1797289800;  // 2026-12-14 23:10:00 UTC
    std::int32_t offsetMinutes = 60;   // local 2026-12-15 00:10:00
    bool hasNode = true;
    std::uint32_t seed = 0;
    bool now(std::int64_t& s) override {
        s = utcNow;
        return true;
    }
    bool utcTime(std::int64_t s, std::tm& out) override {
        std::time_t t = static_cast<std::time_t>(s);
        return gmtime_r(&t, &out) != nullptr;
    }
    bool localTime(std::int64_t s, std::tm& out) override { return utcTime(s + offsetMinutes * 60, out); }
    bool nodeAddress(std::uint8_t mac[6]) override {
        static const std::uint8_t node[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        if (hasNode) std::memcpy(mac, node, 6);
        return hasNode;
    }
    std::uint32_t randomSeed() override { return seed; }
};

// Accepts and drops the log lines, as several tests provoke errors on purpose.
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }
std::int32_t quietTrace(const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        const char*, int) {
    return 0;
}

class UmidTest : public ::testing::Test {
protected:
    void SetUp() override {
        // umidGenInit reads its seed through systemIdentity(), so the fake has to be in place
        // before the library starts.
        win32::setSystemIdentity(&fake_);
        area_ = std::make_unique<MetaLibArea>();
        MetaDebugCallbacks cb{quietTrace, quietError, nullptr};
        metaSetDebugCallbacks(&cb);
    }
    void TearDown() override {
        // The area goes while the fake is still installed; the pointer is then dropped before
        // fake_ itself is destroyed.
        area_.reset();
        win32::setSystemIdentity(nullptr);
    }
    FakeIdentity fake_;
    std::unique_ptr<MetaLibArea> area_;
};

// Bytes 16 to 19 hold 23:10:00 UTC as 83400 * 49700 = 4144980000, or 0xF70F6020, lowest byte
// first. Then come day 61388 as 88 13 06 and zone 0x25 with 0x80 set.
constexpr Umid32 kFirst = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D,
                           0x43, 0x13, 0x00, 0x00, 0x00, 0x20, 0x60, 0x0F, 0xF7, 0x88, 0x13,
                           0x06, 0xA5, 0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};

// The fake clock stands still, so the second call falls in the same second and only the count
// moves, from 0x20 to 0x21.
TEST_F(UmidTest, BasicUmidIsByteExactAndCountsWithinTheSecond) {
    Umid32 u{};
    UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(umidGetBasicUmid(1, u.data(), &req), 0);
    EXPECT_EQ(u, kFirst);
    EXPECT_EQ(req.tzCode, 0x25);
    EXPECT_EQ(req.utcOffsetMinutes, 60);
    EXPECT_EQ(req.hour, 0);
    EXPECT_EQ(req.min, 10);
    EXPECT_EQ(req.mday, 15);
    ASSERT_EQ(umidGetBasicUmid(1, u.data(), &req), 0);
    Umid32 second = kFirst;
    second[16] = 0x21;
    EXPECT_EQ(u, second);
}

// The fixed clock puts all calls in one second. Call 49701 exceeds the limit and must also zero
// the buffer that still held the previous UMID.
TEST_F(UmidTest, The49701stInOneSecondFails) {
    Umid32 u{};
    UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 49700; ++i) ASSERT_EQ(umidGetBasicUmid(1, u.data(), &req), 0) << i;
    EXPECT_EQ(umidGetBasicUmid(1, u.data(), &req), -1);
    EXPECT_EQ(u, Umid32{});
    fake_.utcNow += 1;  // the next second starts a new count
    EXPECT_EQ(umidGetBasicUmid(1, u.data(), &req), 0);
}

// Walks the steps by hand in the order they need. 83400 seconds at 25 frames are 2085000 frames,
// and 2085000 * 64 + 4 is 0x07F42204, the first four pack bytes. The result 5 is 1 for made plus 4
// for the source pack.
TEST_F(UmidTest, ExtendedUmidCarriesTheSourcePack) {
    UmidGenContext ctx{};
    ASSERT_EQ(umidGenSetParam(&ctx, 2, 0, 0, 0, 1, 0), 0);
    MetaTime t{};
    ASSERT_EQ(umidGetLocalTimeInfo(&t, &ctx.utcOffsetMinutes, &ctx.tzCode), 0);
    ctx.sec = t.sec, ctx.min = t.min, ctx.hour = t.hour, ctx.mday = t.mday, ctx.mon = t.mon, ctx.year = t.year;
    for (int i = 0; i < 12; ++i) ctx.where[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 12; ++i) ctx.who[i] = static_cast<std::uint8_t>(0xB0 + i);
    ASSERT_EQ(umidGenSnapClock(&ctx), 0);
    std::array<std::uint8_t, 64> u{};
    EXPECT_EQ(umidGenOriExtendedUmid(&ctx, u.data()), 5);
    std::array<std::uint8_t, 64> expected{};
    std::memcpy(expected.data(), kFirst.data(), 32);
    expected[12] = 0x33;
    const std::uint8_t pack[8] = {0x04, 0x22, 0xF4, 0x07, 0x88, 0x13, 0x06, 0xA5};
    std::memcpy(expected.data() + 32, pack, 8);
    std::memcpy(expected.data() + 40, ctx.where, 12);
    std::memcpy(expected.data() + 52, ctx.who, 12);
    EXPECT_EQ(u, expected);
}

// The first derivation returns 2 + 4 because the basic UMID grows to 64 bytes; the second finds it
// extended and returns 2. The instance number goes 0, 1, 2.
TEST_F(UmidTest, DerivedInstancesNumberUpAndGainASourcePack) {
    Umid32 basic{};
    UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(umidGetBasicUmid(1, basic.data(), &req), 0);
    UmidGenContext ctx{};
    ASSERT_EQ(umidGenSetParam(&ctx, 2, 0, 0, 0, 1, 0), 0);
    std::array<std::uint8_t, 64> u{};
    std::memcpy(u.data(), basic.data(), 32);
    EXPECT_EQ(umidGenUpdateUmid(&ctx, u.data()), 6);
    EXPECT_EQ(u[12], 0x33);
    EXPECT_EQ(u[11], 0x43);
    EXPECT_EQ(u[13], 1);
    EXPECT_EQ(umidGenUpdateUmid(&ctx, u.data()), 2);
    EXPECT_EQ(u[13], 2);
    EXPECT_EQ(umidGetUmidLen(u.data()), 64);
}

// The slot's context is cleared when taken, so an unread node shows up as eight zero bytes.
TEST_F(UmidTest, MissingNodeLeavesZerosAndStillMakesTheUmid) {
    fake_.hasNode = false;
    Umid32 u{};
    UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(umidGetBasicUmid(1, u.data(), &req), 0);
    for (int i = 24; i < 32; ++i) EXPECT_EQ(u[i], 0) << i;
    EXPECT_EQ(u[16], 0x20);
}

// Without lock callbacks umidTakeSlot already fails and yields no slot.
TEST_F(UmidTest, LockFailureIsAnError) {
    MetaLockCallbacks none{nullptr, nullptr, nullptr};
    MetaLibTestAccess::setLockCallbacks(&none);
    Umid32 u{};
    UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(umidGetBasicUmid(1, u.data(), &req), -1);
    EXPECT_EQ(umidGenPrs16(1, 0), -1);
}

// Seeds are cut to the generator's width, so 0x10001 and 0x3000001 both load 1. Seed 3 sets two
// bits and must give the XOR of the first two rows.
TEST_F(UmidTest, RandomSequencesStepThroughTheirTables) {
    EXPECT_EQ(umidGenPrs16(-1, 0), 0);  // seed 0 stays 0
    EXPECT_EQ(umidGenPrs16(1, 0), 0);
    EXPECT_EQ(umidGenPrs16(0, 0x10001), 1);
    EXPECT_EQ(umidGenPrs16(1, 0), 0x9B97);
    EXPECT_EQ(umidGenPrs16(0, 0x8000), 0x8000);
    EXPECT_EQ(umidGenPrs16(1, 0), 0xCDCB);
    EXPECT_EQ(umidGenPrs24(0, 0x3000001), 1);
    EXPECT_EQ(umidGenPrs24(1, 0), 0xFE7AAD);
    EXPECT_EQ(umidGenPrs24(0, 3), 3);
    EXPECT_EQ(umidGenPrs24(1, 0), 0xFE7AAD ^ 0xFCF55B);
}

// The edits to u build on one another, so the order of the checks matters: FF stays in byte 13 for
// the later instance check, and bytes 10 and 12 are restored before the next fault is set.
TEST(UmidChecks, HeaderLengthAndInstanceChecks) {
    Umid32 u = kFirst;
    EXPECT_EQ(umidGetUmidLen(u.data()), 32);
    EXPECT_EQ(umidChkUmidHeader(u.data(), 0x0D), 32);
    EXPECT_EQ(umidChkUmidHeader(u.data(), 0x06), -1);
    EXPECT_EQ(umidChkBasicUmidInstance(0, u.data()), 32);
    EXPECT_EQ(umidChkBasicUmidInstance(1, u.data()), -1);
    EXPECT_EQ(umidChkBasicUmidInstance(2, u.data()), 32);
    u[13] = 0xFF;
    EXPECT_EQ(umidChkBasicUmidInstance(1, u.data()), 32);
    EXPECT_EQ(umidChkBasicUmidInstance(2, u.data()), -1);
    u[11] = 0x40;
    EXPECT_EQ(umidChkUmidHeader(u.data(), 0x0D), -2);
    u[11] = 0x4F;
    EXPECT_EQ(umidChkBasicUmidInstance(1, u.data()), -3);
    u[10] = 0;
    EXPECT_EQ(umidGetUmidLen(u.data()), -1);
    u[10] = 0x0D;
    u[12] = 0x20;
    EXPECT_EQ(umidGetUmidLen(u.data()), -1);
    u[12] = 0x13;
    u[0] = 0x07;
    EXPECT_EQ(umidGetUmidLen(u.data()), -1);
}

TEST(UmidChecks, ZoneCodesAndDates) {
    EXPECT_EQ(umidZoneCodeOf(60), 0x25);
    EXPECT_EQ(umidZoneCodeOf(-300), 0x05);
    EXPECT_EQ(umidZoneCodeOf(765), 0x32);
    EXPECT_EQ(umidZoneCodeOf(15), 0x00);  // a tie goes west
    EXPECT_EQ(umidZoneQuarterHours(0x25), 4);
    EXPECT_EQ(umidZoneQuarterHours(0x12), -48);
    EXPECT_EQ(umidZoneQuarterHours(0x7F), 0);
    EXPECT_EQ(umidModifiedJulianDate(2000, 1, 1), 51544);
    // Day 0 stands for the last day of the month before, which umidGenSnapClock needs when UTC
    // falls on the previous day.
    EXPECT_EQ(umidModifiedJulianDate(2024, 3, 0), umidModifiedJulianDate(2024, 2, 29));
}

// Each child starts the library on its own in the same moment, on the host's clock and node.
TEST(UmidProcesses, TwoProcessesStartedAtOnceMakeDifferentUmids) {
    int fds[2][2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(fds[i]), 0);
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            MetaLibArea area;
            MetaDebugCallbacks cb{quietTrace, quietError, nullptr};
            metaSetDebugCallbacks(&cb);
            Umid32 u{};
            UmidRequest req{0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
            int rc = umidGetBasicUmid(1, u.data(), &req);
            ssize_t w = write(fds[i][1], u.data(), u.size());
            // _exit ends the child at once, so it does not run on into the parent's copy of the
            // test program.
            _exit(rc == 0 && w == 32 ? 0 : 1);
        }
        // Closed before the next fork, so the second child does not inherit it and a read after a
        // failed write ends instead of waiting.
        close(fds[i][1]);
    }
    Umid32 got[2]{};
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        // Waiting before reading works because 32 bytes fit in the pipe's buffer, so the child can
        // write and exit unread.
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(read(fds[i][0], got[i].data(), 32), 32);
        close(fds[i][0]);
    }
    EXPECT_NE(got[0], got[1]);
}

}  // namespace
