/*
 * Runs the volume control object against a simulated disc, then checks return codes, process-wide
 * counts and what reached the driver. Each test sets the medium up with makeVolume, change or
 * addFault and calls ZymaCtrlVolume on it. Results are read from the object, from state() and from
 * ZymaCtrlVolumeTestAccess. The open and privileged counts are shared by all objects of the
 * process, so the order of opens, exits and destructors decides the expected numbers.
 */
#include "writer/disc/zyma_ctrl_volume.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/base/UtilFiles.h"
#include "platform/win32/settings_store.h"
#include "writer/volume/volume_test_support.h"

namespace {

using volume_test::VolumeTest;

class ZymaCtrlVolumeTest : public VolumeTest {};

TEST_F(ZymaCtrlVolumeTest, HandleIsSharedAndCounted) {
    makeVolume(discfs::makeState(1024, 40000));
    {
        ZymaCtrlVolume a(wroot());
        ZymaCtrlVolume b(wroot() + L"\\QARIN");  // a path on the volume: the same handle
        ZymaCtrlVolume elsewhere(L"/any/other/path");  // the open handle serves its own volume alone
        ASSERT_TRUE(a.openVolumeHandle());
        ASSERT_TRUE(b.openVolumeHandle());
        EXPECT_TRUE(a.openVolumeHandle());  // an object holds one count
        // One count each for a and b; the second open of a returned true without adding, so 1 + 1
        // + 0 = 2.
        EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 2);
        EXPECT_FALSE(elsewhere.openVolumeHandle());
        EXPECT_EQ(elsewhere.getVolumeHandle(), nullptr);
        const auto handle = a.getVolumeHandle();
        EXPECT_EQ(b.getVolumeHandle(), handle);
        // Takes the count from 2 to 1, so the handle has to stay open for a.
        b.closeVolumeHandle();
        EXPECT_EQ(a.getVolumeHandle(), handle);
        // If the copy took over the opened flag without a count, its destructor would give back
        // one it never took and the final zero would fail.
        ZymaCtrlVolume copy(a);  // a copy holds no count
        EXPECT_EQ(copy.getVolumePath(), wroot());
        ASSERT_EQ(a.enterPrivilegedMode(true), 0u);
        EXPECT_EQ(ZymaCtrlVolumeTestAccess::executionState(), 0x80000041u);
        ZymaCtrlVolume c(wroot());
        // c never opened the volume itself; it enters on the handle a holds. The driver still sees
        // one entry, so when c exits, a must remain in privileged mode.
        EXPECT_EQ(c.enterPrivilegedModeShared(), 0u);  // counted only: no second entry
        EXPECT_EQ(state().privilegedCount, 1u);
        c.exitPrivilegedMode();
        EXPECT_TRUE(a.isEnterPrivilegedMode());
        EXPECT_EQ(a.getDiscLayerType(), ZymaCtrlVolume::TWO_ZONES);
        EXPECT_FALSE(a.writeOnce());
    }
    // The destructor left privileged mode, then closed the handle.
    EXPECT_EQ(state().privilegedCount, 0u);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 0);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::privilegedCounter(), 0);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::executionState(), 0x80000000u);
}

TEST_F(ZymaCtrlVolumeTest, FailedOpensGiveTheirCountBack) {
    ZymaCtrlVolume empty(L"");  // no volume: never the current folder
    EXPECT_FALSE(empty.openVolumeHandle());
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 0);
    EXPECT_EQ(empty.openVolumeHandleAndEnterPrivilegedMode(), 0x88000010u);

    discfs::State s = discfs::makeState(1024, 40000);
    s.mounted = false;
    makeVolume(s);
    ZymaCtrlVolume v(wroot());
    EXPECT_EQ(v.openVolumeHandleAndEnterPrivilegedMode(), 0x88000010u);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 0);

    // A handle that opens but whose medium cannot be read is given back as well.
    change([](discfs::State& st) { st.mounted = true; });
    // The fault hits one call only: the last open succeeds without anything removing it.
    addFault("mount-information", 0, discfs::kErrorNotReady);
    // Cleared first so that the error read below can only come from this open.
    NorlWriterLastError::NorlLastErrorManager::clear();
    EXPECT_FALSE(v.openVolumeHandle());
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 0);
    EXPECT_EQ(NorlWriterLastError::NorlLastErrorManager::get(), discfs::kErrorNotReady);
    EXPECT_TRUE(v.openVolumeHandle());  // the next open tries the device again
}

// One medium: the raw mount values fed to the simulated disc, then the results expected from them.
// Layer type and media flags are expected even in rows where entering is refused.
struct MediumCase {
    const char* name;
    std::uint8_t mediumType, mediaStatus, volumeStatus;
    std::uint32_t writeProtect;
    std::uint32_t zone2Blocks;
    std::uint32_t enterResult;
    std::optional<ZymaCtrlVolume::DiscLayerType> layer;
    bool rMedia, tlRE;
};

TEST_F(ZymaCtrlVolumeTest, MediumDecidesLayerTypeAndMountCheck) {
    // Media status 1 makes a medium write-once whatever its type, as the 0x52 row shows, but entry
    // also needs type 0xD2 and volume status 0x80; 0x81 gives 0x8800001C. Type 0xC3 outranks the
    // zone count: with 30000 blocks in zone 2 it is triple layer, while 0x53 with the same blocks
    // is three zones.
    const MediumCase cases[] = {
        {"rewritable 2 zones", 0x53, 0, 0, 0, 0, 0, ZymaCtrlVolume::TWO_ZONES, false, false},
        {"rewritable 3 zones", 0x53, 0, 0, 0, 30000, 0, ZymaCtrlVolume::THREE_ZONES, false, false},
        {"triple layer", 0xC3, 0, 0, 0, 30000, 0, ZymaCtrlVolume::TRIPLE_LAYER_RE, false, true},
        {"write-once valid", 0xD2, 1, 0x80, 0, 0, 0, ZymaCtrlVolume::WRITE_ONCE, true, false},
        {"write-once not D2", 0x52, 1, 0x80, 0, 0, 0x8800001C, ZymaCtrlVolume::WRITE_ONCE, true, false},
        {"write-once dirty volume", 0xD2, 1, 0x81, 0, 0, 0x8800001C, ZymaCtrlVolume::WRITE_ONCE, true, false},
        {"write-protected", 0x53, 0, 0, 4, 0, 0x88000013, ZymaCtrlVolume::TWO_ZONES, false, false},
    };
    for (const MediumCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts and medium facts outlive a single object, so each row has to start without those
        // of the row before.
        ZymaCtrlVolumeTestAccess::reset();
        discfs::State s = discfs::makeState(1024, 40000, c.zone2Blocks);
        s.mount.mediumType = c.mediumType;
        s.mount.mediaStatus = c.mediaStatus;
        s.mount.volumeStatus = c.volumeStatus;
        s.mount.writeProtectReasonFlags = c.writeProtect;
        makeVolume(s);
        {
            ZymaCtrlVolume v(wroot());
            EXPECT_EQ(v.openVolumeHandleAndEnterPrivilegedMode(), c.enterResult);
            EXPECT_EQ(v.getDiscLayerType(), c.layer);
            EXPECT_EQ(v.writeOnce(), c.rMedia);
            EXPECT_EQ(v.tripleLayer(), c.tlRE);
            EXPECT_EQ(v.isEnableFSVerUpdate(), !c.rMedia && !c.tlRE);
            // A refused entry must leave no count behind: the write-protected row expects 0, the
            // triple-layer row 1.
            EXPECT_EQ(ZymaCtrlVolumeTestAccess::privilegedCounter(), c.enterResult == 0 ? 1 : 0);
        }
        // The object is gone by now, so the static queries must find the same facts from the path
        // alone.
        EXPECT_EQ(ZymaCtrlVolume::getDiscLayerType(wroot()), c.layer);
        EXPECT_EQ(ZymaCtrlVolume::isRMedia(wroot()), c.rMedia);
    }
}

TEST_F(ZymaCtrlVolumeTest, StaleOrRefusingDriverGivesTheCodes) {
    makeVolume(discfs::makeState(1024, 40000));
    ZymaCtrlVolume v(wroot());
    ASSERT_TRUE(v.openVolumeHandle());
    addFault("ZYMACTL_ENTER_PRIVILEGED_MODE", 0, discfs::kErrorAccessDenied);
    // The refusal must also undo the count and the execution state, or later entries would be
    // counted on top of one that never happened.
    EXPECT_EQ(v.enterPrivilegedMode(true), 0x88000011u);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::privilegedCounter(), 0);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::executionState(), 0x80000000u);
    EXPECT_FALSE(v.isEnterPrivilegedMode());

    makeVolume(discfs::makeState(1024, 40000));  // another disc: the handle is stale
    // With the mount check the stale handle gives 0x8800001C; the shared entry ends in 0x88000011,
    // the code of a driver refusal.
    EXPECT_EQ(v.enterPrivilegedMode(true), 0x8800001Cu);
    EXPECT_EQ(v.enterPrivilegedModeShared(), 0x88000011u);
    EXPECT_FALSE(v.markVolumeIsolated());
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::privilegedCounter(), 0);
}

TEST_F(ZymaCtrlVolumeTest, VolumeOperationsReachTheDriver) {
    discfs::State s = discfs::makeState(1024, 40000);
    s.fsName = "lmudfs";
    makeVolume(s);
    ZymaCtrlVolume v(wroot());
    // These name checks run before the handle is opened, so they don't depend on it.
    EXPECT_EQ(v.fileSystemNameCheck(), ZymaCtrlVolume::FILESYSTEM_OTHER);  // case matters
    change([](discfs::State& st) { st.fsName = "LumbraVFS"; });
    EXPECT_EQ(v.fileSystemNameCheck(), ZymaCtrlVolume::FILESYSTEM_DISC);
    EXPECT_EQ(ZymaCtrlVolume(L"/no/such/volume").fileSystemNameCheck(), ZymaCtrlVolume::FILESYSTEM_QUERY_FAILED);

    ASSERT_TRUE(v.openVolumeHandle());
    EXPECT_TRUE(v.reserveFileCreartion(15, 1));
    EXPECT_TRUE(v.markVolumeIsolated());
    EXPECT_TRUE(v.incrementWriteRotationCounter());
    EXPECT_TRUE(v.setVolumeFsVersion15());
    // The number in the method name is not the stored value: 15 stores 6 and 10 stores 0.
    EXPECT_EQ(state().fsVersion, 6);
    EXPECT_TRUE(v.setVolumeFsVersion10());
    EXPECT_EQ(state().fsVersion, 0);
    std::filesystem::create_directories(m_root / "QARIN" / "USERDATA");
    ASSERT_TRUE(v.setVolumeFsVersion15());
    // With the USERDATA folder present the call returns true yet the version stays 6, so true does
    // not prove that the version was lowered.
    EXPECT_TRUE(v.setVolumeFsVersion10());  // sends nothing
    EXPECT_EQ(state().fsVersion, 6);
    // A negative count is refused and leaves the earlier reservation of 15 as it was.
    EXPECT_FALSE(v.reserveFileCreartion(-1, 0));
    const discfs::State after = state();
    EXPECT_EQ(after.reservedFiles, 15u);
    EXPECT_TRUE(after.isolated);
    EXPECT_EQ(after.writeRotationCounter, 1u);

    // Write-once media have no rotation counter to count.
    change([](discfs::State& st) {
        st.mount.mediumType = 0xD2;
        st.mount.mediaStatus = 1;
        st.mount.volumeStatus = 0x80;
    });
    ZymaCtrlVolume::MountInfo info;
    // The medium changed under an open handle; this reads the mount facts again before the counter
    // is tried.
    ASSERT_EQ(v.setupVolumeMountStatus(info), 0u);
    EXPECT_TRUE(info.writeOnce && info.mountValid);
    // Returns true though nothing is counted: the counter stays at 1 from the rewritable medium.
    EXPECT_TRUE(v.incrementWriteRotationCounter());
    EXPECT_EQ(state().writeRotationCounter, 1u);
}

TEST_F(ZymaCtrlVolumeTest, DriveSettingsFromTheSettingsFile) {
    const std::string ini = root() + "/settings.ini";
    ::setenv(win32::kSettingsFileVariable, ini.c_str(), 1);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read.
    std::ofstream(ini) << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\Settings]\nSECDeleteMode=1\nRefOP=3\n";
    EXPECT_TRUE(ZymaCtrlVolume::readSECDeleteMode());
    ZymaCtrlVolume::reloadRefOP();
    EXPECT_EQ(ZymaCtrlVolume::getRefOP(), 3);
    std::ofstream(ini) << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\Settings]\nSECDeleteMode=2\nRefOP=\n";
    // A value of 2 does not switch the mode on, while 1 did. This call sees the new file at once;
    // RefOP changes only through its reload.
    EXPECT_FALSE(ZymaCtrlVolume::readSECDeleteMode());
    ZymaCtrlVolume::reloadRefOP();  // an empty value keeps the old one
    EXPECT_EQ(ZymaCtrlVolume::getRefOP(), 3);
    ::unsetenv(win32::kSettingsFileVariable);
    // Reloaded with the settings variable removed, this mode comes out on.
    ZymaCtrlVolume::reloadTESKMode();
    EXPECT_TRUE(ZymaCtrlVolume::isTESKMode());
}

}  // namespace
