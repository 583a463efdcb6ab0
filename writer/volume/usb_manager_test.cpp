/*
 * Runs the free-space manager against a simulated disc whose free runs, file extents and device
 * faults are set by the tests. The usual path is to build a state, mount it with makeVolume,
 * record a last clip where one is wanted, create a manager for one write kind and call initialize.
 * The block list, the cursor's figures or the process-wide positions are then compared with worked
 * values. Those positions outlive a manager, so the fixture clears them before its tests. Expected
 * area starts fall on multiples of 32 blocks, which explains most of the odd-looking numbers.
 */
#include "writer/volume/usb_manager.h"

#include <gtest/gtest.h>
#include <fstream>
#include "testing/writeraccess/usb_manager_access.h"
#include "writer/volume/volume_test_support.h"

namespace AnnulusFileIO {
namespace {

using volume_test::VolumeTest;
using Areas = std::vector<FreeBlockArea>;

// Leaves out m_reservBlocks, so a comparison through this checks where an area lies and how long
// it is, not how many of its blocks are still free.
Areas areasOf(const std::vector<BlockInfo>& list) {
    Areas out;
    for (const BlockInfo& b : list) out.push_back(b.m_deviceFreeBlockArea);
    return out;
}

class USBManagerTest : public VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        // The write positions are static to the process; without this a start left by one test
        // would move the block list of the next.
        USBManagerTestAccess::resetPositions();
    }
    // The cast is unchecked and relies on create() having built a USBManagerRE; the tests need it
    // for blockList(), which the base class lacks.
    std::shared_ptr<USBManagerRE> manager(int kind) {
        auto volume = std::make_shared<ZYMAVolume>();
        EXPECT_TRUE(volume->openVolume(root().c_str()));
        return std::static_pointer_cast<USBManagerRE>(USBManager::create(volume, kind));
    }
    // A last clip C0001 whose video and sub-stream files have the given extents.
    void lastClip(const Areas& video, const Areas& sub) {
        const std::string folder = "QARIN/CLPR/C0001/";
        std::filesystem::create_directories(m_root / folder);
        std::ofstream(m_root / (folder + "C0001V01.MXF"));
        std::ofstream(m_root / (folder + "C0001S01.MXF"));
        // Extents are appended to the state, while the files on the host stay empty: placement
        // comes from the state alone, and a second call for the same state would add to the first.
        change([&](discfs::State& s) {
            for (const auto& a : video) s.extents[folder + "C0001V01.MXF"].push_back({a.m_zoneId, a.m_startBlock, a.m_numBlocks});
            for (const auto& a : sub) s.extents[folder + "C0001S01.MXF"].push_back({a.m_zoneId, a.m_startBlock, a.m_numBlocks});
        });
    }
    std::string clipFolder() const { return root() + "\\QARIN\\CLPR\\"; }
};

TEST(USBManagerParam, DefaultParameters) {
    // The margin depends on the write kind, 0 for user data only. Clip type 1 gets the larger
    // annulus without the tesk flag, type 0 only with it, and type 2 stays at 8608 even with it.
    struct Case {
        int kind, clipType;
        bool tesk;
        std::int64_t annulus, margin;
    } cases[] = {
        {0, 0, false, 8608, 113415}, {0, 0, true, 16384, 113415}, {0, 1, false, 16384, 113415},
        {0, 2, true, 8608, 113415},  {2, 2, false, 8608, 113415}, {1, 0, true, 16384, 0},
        {1, 2, false, 8608, 0},
    };
    for (const Case& c : cases) {
        AnnulusParam p;
        USBManager::getDefaultParam(p, c.kind, c.clipType, c.tesk);
        EXPECT_EQ(p.maxAnnulusSize, c.annulus) << c.kind << c.clipType << c.tesk;
        EXPECT_EQ(p.marginFactor, 15);
        EXPECT_EQ(p.discMargin, c.margin) << c.kind << c.clipType << c.tesk;
    }
    // The largest int64 must come back as it is, since multiplying it by 2048 would overflow.
    EXPECT_EQ(USBManager::blocksToBytes(USBManager::kUnlimited), USBManager::kUnlimited);
    EXPECT_EQ(USBManager::blocksToBytes(3), 6144);
}

// With an annulus of 64 and a factor of 15, the first run needs 64 blocks and later ones 15 * 64 =
// 960. So 64 at block 0 is taken, 896 at 128 is passed over, 960 at 1056 is taken and 63 at 2048
// is dropped.
TEST_F(USBManagerTest, ClipBlockListTakesTheFirstFitThenOnlyLargeRuns) {
    discfs::State s = discfs::makeState(256, 4000);
    s.freeRuns = {{1, 0, 64}, {1, 128, 14 * 64}, {1, 1056, 15 * 64}, {1, 2048, 63}};
    makeVolume(s);
    auto m = manager(kWriteClip);
    ASSERT_EQ(m->initialize({64, 15, 100}, clipFolder(), ""), 0u);
    EXPECT_EQ(areasOf(m->blockList()), (Areas{{1, 0, 64}, {1, 1056, 960}}));
    // What the list holds beyond the margin, not an unlimited figure.
    EXPECT_EQ(m->getRemainingSize(), 64 + 960 - 100);
    // The limit is inclusive: 64 free blocks still hold an annulus of 64, but not a request for
    // 65.
    EXPECT_FALSE(m->chkCurrentBlockEmpty());
    EXPECT_TRUE(m->chkCurrentBlockEmpty(65));
    EXPECT_EQ(m->getCurrentFreeBytes(), 64u * 2048);
    std::uint32_t shortBy = 0;
    EXPECT_TRUE(m->isLeftOfMinimumFreeSpace(100, shortBy));  // another area follows
    ASSERT_TRUE(m->nextBlock());
    EXPECT_FALSE(m->nextBlock());
    EXPECT_EQ(m->getRemainingSize(), 860);
    // On the last area nothing follows to make up the lack, so 1000 wanted against 960 free is
    // reported as 40 short.
    EXPECT_FALSE(m->isLeftOfMinimumFreeSpace(1000, shortBy));
    EXPECT_EQ(shortBy, 40u);
    FreeBlockArea untouched{7, 8, 9};
    // Success here does not mean an area was filled in; a caller has to cope with one left as it
    // was.
    EXPECT_TRUE(m->requestBlock(10, untouched));
    EXPECT_EQ(untouched, (FreeBlockArea{7, 8, 9}));

    auto margin = manager(kWriteClip);
    ASSERT_EQ(margin->initialize({64, 15, 5000}, clipFolder(), ""), 0u);
    EXPECT_EQ(margin->getRemainingSize(), 0);  // never negative
}

// Blocks taken from an area leave it, front first, so the empty checks see what is left.
TEST_F(USBManagerTest, TakenBlocksLeaveTheCurrentArea) {
    discfs::State s = discfs::makeState(256, 4000);
    s.freeRuns = {{1, 0, 64}, {1, 1056, 15 * 64}};
    makeVolume(s);
    auto m = manager(kWriteClip);
    ASSERT_EQ(m->initialize({64, 15, 0}, clipFolder(), ""), 0u);
    FreeBlockArea area;
    ASSERT_TRUE(m->takeBlocks(40, area));
    EXPECT_EQ(area, (FreeBlockArea{1, 0, 40}));
    EXPECT_EQ(m->getCurrentFreeBlocks(), 24u);
    // 24 blocks are less than one annulus of 64, so the area counts as empty, although takeBlocks
    // can still hand out exactly those 24.
    EXPECT_TRUE(m->chkCurrentBlockEmpty());
    EXPECT_FALSE(m->takeBlocks(25, area));
    EXPECT_EQ(area, (FreeBlockArea{1, 0, 40}));
    ASSERT_TRUE(m->takeBlocks(24, area));
    EXPECT_EQ(area, (FreeBlockArea{1, 40, 24}));
    ASSERT_TRUE(m->nextBlock());
    ASSERT_TRUE(m->takeBlocks(10, area));
    EXPECT_EQ(area, (FreeBlockArea{1, 1056, 10}));
    EXPECT_EQ(m->getRemainingSize(), 950);
    EXPECT_FALSE(m->nextBlock());
}

TEST_F(USBManagerTest, WriteOnceRemainingIsUnlimited) {
    discfs::State s = discfs::makeState(256, 4000);
    s.mount = {0, 0, 0, 0xD2, 1, 0x80};
    makeVolume(s);
    ZymaCtrlVolume control(wroot());
    ASSERT_TRUE(control.openVolumeHandle());
    auto m = manager(kWriteClip);
    ASSERT_EQ(m->initialize({64, 15, 100}, clipFolder(), ""), 0u);
    // The margin of 100 is not subtracted from the unlimited figure.
    EXPECT_EQ(m->getRemainingSize(), USBManager::kUnlimited);
    // The bytes a capacity check compares stay unlimited instead of wrapping negative.
    EXPECT_GE(USBManager::blocksToBytes(m->getRemainingSize()), 1073741824);
}

TEST_F(USBManagerTest, StartPositionAfterTheLastClip) {
    struct Case {
        const char* name;
        Areas video, sub;
        FreeBlockArea start;
    } cases[] = {
        {"fewer than 3 extents", {{1, 0, 100}, {1, 1000, 200}}, {{1, 1200, 5}}, {1, 128, 0}},
        {"sub-stream follows V", {{1, 0, 100}, {1, 1000, 200}, {1, 3000, 5}}, {{1, 1500, 1}, {1, 1600, 1}, {1, 1200, 9}},
         {1, 128, 0}},
        {"V runs to the zone end", {{1, 0, 100}, {1, 3800, 200}, {1, 10, 5}}, {{1, 1500, 1}, {1, 1600, 1}, {1, 0, 9}},
         {1, 128, 0}},
        {"elsewhere", {{1, 0, 100}, {1, 1000, 200}, {1, 3000, 5}}, {{1, 1500, 1}, {1, 1600, 1}, {1, 2500, 9}},
         {1, 1216, 0}},
    };
    // Starts are extent ends rounded up to 32 blocks. The first three cases use the end of the
    // first video extent, 100, giving 128; the last uses the end of the middle one, 1000 + 200 =
    // 1200, giving 1216.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeVolume(discfs::makeState(256, 4000));
        lastClip(c.video, c.sub);
        auto m = manager(kWriteClip);
        ASSERT_EQ(m->initialize({64, 15, 0}, clipFolder(), "C0001"), 0u);
        const auto p = USBManager::lastClipPosition();
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.zone, c.start.m_zoneId);
        EXPECT_EQ(p.startBlock, c.start.m_startBlock);
        ASSERT_FALSE(m->blockList().empty());
        // The list begins at the recorded start even though the free space before it is usable
        // too.
        EXPECT_EQ(m->blockList()[0].m_deviceFreeBlockArea.m_startBlock, c.start.m_startBlock);
        std::filesystem::remove_all(m_root / "QARIN");
    }
}

// The clips recorded here have no sub-stream file: the video file alone places the start.
TEST_F(USBManagerTest, StartPositionAfterALastClipWithoutSubStream) {
    makeVolume(discfs::makeState(256, 4000));
    lastClip({{1, 0, 100}, {1, 1000, 200}, {1, 3000, 5}}, {});
    // lastClip creates the sub-stream file even for an empty extent list, so it has to be removed
    // to get a clip without one.
    std::filesystem::remove(m_root / "QARIN/CLPR/C0001/C0001S01.MXF");
    auto m = manager(kWriteClip);
    ASSERT_EQ(m->initialize({64, 15, 0}, clipFolder(), "C0001"), 0u);
    EXPECT_EQ(USBManager::lastClipPosition().startBlock, 128u);
}

TEST_F(USBManagerTest, StartPositionErrors) {
    makeVolume(discfs::makeState(256, 4000));
    auto m = manager(kWriteClip);
    EXPECT_EQ(m->initialize({64, 15, 0}, clipFolder(), "C0001"), 0x82000024u);  // no such clip
    std::filesystem::create_directories(m_root / "QARIN/CLPR/C0001");
    std::ofstream(m_root / "QARIN/CLPR/C0001/C0001V01.MXF");
    std::ofstream(m_root / "QARIN/CLPR/C0001/C0001S01.MXF");
    EXPECT_EQ(m->initialize({64, 15, 0}, clipFolder(), "C0001"), 0x82000025u);  // empty: no allocation
    addFault("ZYMACTL_GET_VOLUME_ZONE_INFORMATION", 0, discfs::kErrorNotReady, 0);
    // An empty clip name skips the last-clip lookup, which would otherwise fail first and hide the
    // zone error.
    EXPECT_EQ(m->initialize({64, 15, 0}, clipFolder(), ""), 0x81000006u);
    EXPECT_EQ(m->reReadUSB(), 0x81000006u);
}

TEST_F(USBManagerTest, PreviousAnnulusPositionMovesTheRereadStart) {
    makeVolume(discfs::makeState(256, 4000));
    lastClip({{1, 0, 1200}}, {{1, 1200, 16}});
    auto m = manager(kWriteClip);
    ASSERT_EQ(m->initialize({64, 15, 0}, clipFolder(), "C0001"), 0u);  // search starts at 1216
    EXPECT_FALSE(m->checkPosition({1, 2000, 64}));                   // not before the start
    EXPECT_TRUE(m->checkPosition({1, 500, 64}));
    EXPECT_FALSE(m->checkPosition({1, 600, 64}));                    // one is held already
    m->updatePrevAnnulusWriteEndPosition();
    ASSERT_EQ(m->reReadUSB(), 0u);
    // From block 500: the rest of the zone; its start up to 500 is too small a jump now.
    EXPECT_EQ(areasOf(m->blockList()), (Areas{{1, 512, 3488}}));
}

TEST_F(USBManagerTest, UserDataKeepsOutOfTheLastClipsRoom) {
    discfs::State s = discfs::makeState(256, 1100000, 10400000);
    s.freeRuns = {{1, 1000000, 2000}, {2, 10265600, 1500}, {2, 10266816, 1024}, {2, 10270208, 1000}};
    makeVolume(s);
    lastClip({{1, 999900, 100}}, {{1, 1000000, 1}});
    auto m = manager(kWriteUserData);
    // Required 128 blocks, reserve 960: the run after the last clip loses its first 960, the
    // zone-2 image of that room (10266815, 3652 blocks) cuts or drops the zone-2 runs.
    ASSERT_EQ(m->initialize({64, 2, 0}, clipFolder(), "C0001"), 0u);
    // The image covers 10266815 up to 10270467. The first zone-2 run is cut to 10266815 - 10265600
    // = 1215 blocks, the second lies inside and goes, and the third restarts at the next multiple
    // of 32, 10270496, keeping 712.
    EXPECT_EQ(areasOf(m->blockList()), (Areas{{1, 1000960, 1040}, {2, 10265600, 1215}, {2, 10270496, 712}}));

    change([](discfs::State& st) { st.freeRuns = {{1, 1000000, 1000}, {1, 1050016, 200}}; });
    ASSERT_EQ(m->initialize({64, 2, 0}, clipFolder(), "C0001"), 0u);
    EXPECT_EQ(areasOf(m->blockList()), (Areas{{1, 1050016, 200}}));  // too small after the clip: skipped

    // A small run is taken only where the previous user-data area ended.
    USBManager::setPrevUserDataComponentArea({1, 1050000, 16});
    change([](discfs::State& st) { st.freeRuns = {{1, 1050016, 100}, {1, 1060000, 100}}; });
    ASSERT_EQ(m->initialize({64, 2, 0}, clipFolder(), ""), 0u);
    // Both runs are under the required 128 blocks; the first survives because 1050000 + 16 is
    // exactly where it starts.
    EXPECT_EQ(areasOf(m->blockList()), (Areas{{1, 1050016, 100}}));
}

TEST(USBManagerRE, ZoneTwoImage) {
    EXPECT_EQ(USBManagerRE::calcL1Address(1000000, 960), (FreeBlockArea{2, 10266815, 3652}));
    // Near the inner edge both ends clamp to the top of the range.
    EXPECT_EQ(USBManagerRE::calcL1Address(128, 500), (FreeBlockArea{2, 11228160, 1}));
}

}  // namespace
}  // namespace AnnulusFileIO
