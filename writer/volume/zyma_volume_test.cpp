#include "writer/volume/zyma_volume.h"

#include <gtest/gtest.h>
#include <cstring>
#include "writer/volume/volume_test_support.h"

namespace AnnulusFileIO {
namespace {

using volume_test::VolumeTest;
using Runs = std::vector<FreeBlockArea>;

class ZYMAVolumeTest : public VolumeTest {
protected:
    Runs runsFrom(std::uint32_t start, std::uint32_t zone) {
        ZYMAVolume v;
        EXPECT_TRUE(v.openVolume(root().c_str()));
        ZYMAVolume::AreaList runs;
        EXPECT_TRUE(v.getUnAllocatedSpace(start, zone, runs));
        return Runs(runs.begin(), runs.end());
    }
};

TEST_F(ZYMAVolumeTest, RunsStartAlignedAndDefectsEndThem) {
    discfs::State s = discfs::makeState(256, 1000);
    s.freeRuns = {{1, 5, 36}, {1, 64, 200}, {1, 300, 31}, {1, 384, 33}, {1, 960, 40}};
    s.defects = {{1, 140, 1}};
    makeVolume(s);
    // 5..40 fills no aligned unit, 300..330 neither; the defect at 140 ends a run that goes on
    // at the next unit; 384..416 runs past its unit.
    EXPECT_EQ(runsFrom(0, 1), Runs({{1, 64, 76}, {1, 160, 104}, {1, 384, 33}, {1, 960, 40}}));
    // From block 400: the rest of the zone, then its beginning up to the start.
    EXPECT_EQ(runsFrom(400, 1), Runs({{1, 960, 40}, {1, 64, 76}, {1, 160, 104}, {1, 384, 16}}));
}

TEST_F(ZYMAVolumeTest, StartPastTheZoneEnd) {
    discfs::State s = discfs::makeState(256, 1000, 640);
    s.freeRuns = {{1, 0, 64}, {2, 32, 64}};
    makeVolume(s);
    // Three zones: on in zone 2 from block 0, nothing before the start.
    EXPECT_EQ(runsFrom(1000, 1), Runs({{2, 32, 64}, {1, 0, 64}}));
    EXPECT_EQ(runsFrom(32, 2), Runs({{2, 32, 64}, {1, 0, 64}}));

    makeVolume(discfs::makeState(256, 1000));
    // Two zones: the same zone once more from its start.
    EXPECT_EQ(runsFrom(1000, 1), Runs({{1, 0, 1000}}));
    ZYMAVolume v;
    ASSERT_TRUE(v.openVolume(root().c_str()));
    ZYMAVolume::AreaList runs;
    EXPECT_FALSE(v.getUnAllocatedSpace(0, 7, runs));  // a zone the disc does not have
}

TEST_F(ZYMAVolumeTest, ZoneZeroUnitsAndDirtyMark) {
    discfs::State s = discfs::makeState(200, 1000);
    s.freeRuns = {{0, 0, 40}, {0, 64, 136}, {1, 0, 1000}};
    s.defects = {{0, 70, 1}};  // not consulted for zone 0
    makeVolume(s);
    ZYMAVolume v;
    ASSERT_TRUE(v.openVolume((root() + "/QARIN/INDEX.XML").c_str()));  // a path on the volume
    ZYMAVolume::AreaList units;
    ASSERT_TRUE(v.getUnAllocatedSpace(units));
    EXPECT_EQ(Runs(units.begin(), units.end()), Runs({{0, 0, 32}, {0, 64, 32}, {0, 96, 32}, {0, 128, 32}, {0, 160, 32}}));

    EXPECT_TRUE(v.markVolumeDirty(3));  // rewritable: nothing sent
    EXPECT_FALSE(state().dirty);
    change([](discfs::State& st) {
        st.mount.mediumType = 0xD2;
        st.mount.mediaStatus = 1;
        st.mount.volumeStatus = 0x80;
    });
    ZymaCtrlVolume control(wroot());
    ASSERT_TRUE(control.openVolumeHandle());
    ZYMAVolume borrowed;
    borrowed.attachHandle(control.getVolumeHandle());
    EXPECT_TRUE(borrowed.markVolumeDirty(3));
    EXPECT_TRUE(state().dirty);
    EXPECT_EQ(state().dirtyPolicy, 3);

    addFault("ZYMACTL_GET_DEFECTED_SPACE_BITMAP", 0, discfs::kErrorCrc);
    ZYMAVolume::AreaList runs;
    EXPECT_FALSE(borrowed.getUnAllocatedSpace(0, 1, runs));
    EXPECT_EQ(borrowed.errorCode(), discfs::kErrorCrc);
    ZYMAVolume none;
    EXPECT_FALSE(none.openVolume(""));
    EXPECT_FALSE(none.getUnAllocatedSpace(0, 1, runs));
}

TEST(ZYMAVolumeBitmap, HeadClaimingMoreThanTheBufferIsClamped) {
    std::vector<std::uint8_t> buffer(12 + 8, 0xFF);
    const discfs::ZYMA_SPACE_BITMAP_HEAD head{1, 0xFFFFFFFF, 0};
    std::memcpy(buffer.data(), &head, sizeof head);
    const ZYMAVolume::UnAllocatedInfo info(buffer);
    EXPECT_EQ(info.blocks(), 64u);
    EXPECT_EQ(info.length(), 8u);
    ZYMAVolume::AreaList runs;
    ZYMAVolume::scanRuns(info, 0, 0, runs);
    EXPECT_EQ(Runs(runs.begin(), runs.end()), Runs({{1, 0, 64}}));
    const ZYMAVolume::UnAllocatedInfo tiny(std::vector<std::uint8_t>(3, 0xFF));
    runs.clear();
    ZYMAVolume::scanRuns(tiny, 0, 0, runs);
    EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace AnnulusFileIO
