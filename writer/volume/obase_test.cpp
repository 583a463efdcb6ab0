/*
 * Tests the status, target path, free-space and reservation rules of the target-object base. Each
 * volume is built by makeVolume from a discfs state, addFault makes a chosen driver call fail, and
 * state() shows what the volume recorded. Reserving fills in the two things the base leaves to
 * derived classes: the reservation counts and the base path.
 */
#include "writer/volume/obase.h"

#include <gtest/gtest.h>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/volume/volume_test_support.h"

namespace {

class OBaseTest : public volume_test::VolumeTest {};

struct Reserving : OBase {
    Reserving(const std::wstring& root, ReserveFileCreationInfo info)
        : OBase(root, L"C0001", 1, 0, 0, 0), m_info(info) {}
    ReserveFileCreationInfo getReserveFileCreationInfo() const override { return m_info; }
    void setBase(const std::wstring& base) { m_basePath = base; }
    ReserveFileCreationInfo m_info;
};

TEST_F(OBaseTest, NamingModeDecidesStatus) {
    // 0 and 3 sit just outside the accepted modes. Modes 1 and 2 go on to the volume's change
    // guard, so their 0 also shows that the guard let this volume through.
    const std::pair<_NORL_NAMING_MODE, std::uint32_t> cases[] = {
        {0, 0x86000006}, {1, 0}, {2, 0}, {3, 0x86000006}};
    makeVolume(discfs::makeState(256, 4096));
    for (const auto& [mode, status] : cases) {
        OBase o(wroot(), L"x", mode, 0, 0, 0);
        EXPECT_EQ(o.good(), status) << mode;
    }
}

TEST_F(OBaseTest, TargetFolderPathEndsInOneBackslash) {
    Reserving o(wroot(), {});
    o.setBase(L"D:\\QARIN\\Clip\\");
    EXPECT_EQ(o.getTargetFolderPath(), L"D:\\QARIN\\Clip\\");
    o.setTargetFolderName(L"C0001");
    EXPECT_EQ(o.getTargetFolderPath(), L"D:\\QARIN\\Clip\\C0001\\");
    // This name already ends in a backslash, so none is added.
    o.setTargetFolderName(L"C0002\\");
    EXPECT_EQ(o.getTargetFolderPath(), L"D:\\QARIN\\Clip\\C0002\\");
}

TEST_F(OBaseTest, MinimumFreeSpaceFollowsWriteModeAndMedium) {
    struct Case {
        std::uint8_t mediumType;
        std::uint32_t zone2;
        OBase::WriteMode mode;
        std::int64_t minimum;
    };
    // Mode 3 takes the same branch as mode 0: only 1 and 2 have the smaller minimum.
    const Case cases[] = {
        {0x53, 0, 1, 7340032},      {0x53, 0, 2, 7340032},      {0x53, 0, 0, 22020096},
        {0x53, 0, 3, 22020096},     {0xC3, 30000, 1, 16777216}, {0xC3, 30000, 2, 16777216},
        {0xC3, 30000, 0, 33554432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ZymaCtrlVolumeTestAccess::reset();
        discfs::State s = discfs::makeState(1024, 40000, c.zone2);
        s.mount.mediumType = c.mediumType;
        makeVolume(s);
        OBase o(wroot(), L"x", 1, c.mode, 0, 0);
        ASSERT_EQ(o.getZymaCtrlVolume().openVolumeHandleAndEnterPrivilegedMode(), 0u);
        EXPECT_EQ(o.getMinimumFreeSpaceSize(), c.minimum);
    }
}

// Only whole free 32-block units of zone 0 count, read through the driver's bitmap.
TEST_F(OBaseTest, FreeSpaceCheckAgainstTheMinimum) {
    // Write mode 2 needs 7 340 032 bytes = 3 584 blocks = 112 units.
    const struct Case {
        const char* what;
        std::vector<discfs::Area> free;
        // 3583 blocks hold 111 whole units and 31 blocks that do not count. 3584 blocks from block
        // 1 also hold only 111, from block 32 to block 3583. Two runs of 1792 blocks are 56 units
        // each and add up to 112.
        std::uint32_t expected;
    } cases[] = {
        {"112 whole units", {{0, 0, 3584}}, 0},
        {"one block short", {{0, 0, 3583}}, 0x86000013},
        {"112 units' worth, not aligned", {{0, 1, 3584}}, 0x86000013},
        {"zone 0 full, zone 1 free", {{1, 0, 40000}}, 0x86000013},
        {"two runs adding up", {{0, 0, 1792}, {0, 2048, 1792}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZymaCtrlVolumeTestAccess::reset();
        discfs::State s = discfs::makeState(8192, 40000);
        s.freeRuns = c.free;
        makeVolume(s);
        OBase o(wroot(), L"x", 1, 2, 0, 0);
        ASSERT_TRUE(o.openVolumeHandle());
        EXPECT_EQ(o.checkFreeSpaceSize(), c.expected);
    }
    // The bitmap query refused: the space cannot be told.
    addFault("ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP", 0, discfs::kErrorNotReady);
    // The last volume of the loop is still in place and has enough room, so the code comes from
    // the fault alone.
    OBase refused(wroot(), L"x", 1, 2, 0, 0);
    ASSERT_TRUE(refused.openVolumeHandle());
    EXPECT_EQ(refused.checkFreeSpaceSize(), 0x86000012u);
    // A root with no volume behind it also gives the failed-query code, not the code for too
    // little room.
    OBase none(L"/no-such-volume", L"x", 1, 2, 0, 0);
    EXPECT_EQ(none.checkFreeSpaceSize(), 0x86000012u);
}

TEST_F(OBaseTest, ReservationCountsFilesAndFolders) {
    makeVolume(discfs::makeState(16384, 40000));  // room for the free-space check
    Reserving nothing(wroot(), {});
    ASSERT_TRUE(nothing.openVolumeHandle());
    EXPECT_EQ(nothing.reserveFileCreation(), 0u);
    // Zero files and zero folders return before the volume is asked.
    EXPECT_EQ(state().reservedFiles, 0u);

    Reserving some(wroot(), {3, 1});
    ASSERT_TRUE(some.openVolumeHandle());
    EXPECT_EQ(some.checkZymaFreeSpaceAndReserve(), 0u);
    EXPECT_EQ(state().reservedFiles, 3u);
    EXPECT_EQ(state().reservedDirectories, 1u);

    addFault("ZYMACTL_RESERVE_FILE_CREATION", 0, 5);
    // The refused reservation alone decides the result of the combined call.
    EXPECT_EQ(some.checkZymaFreeSpaceAndReserve(), 0x86000014u);
}

}  // namespace
