#pragma once
// The control object of one disc volume: the process's handle on the volume with its use and
// privileged-mode counts (one handle per volume root, which serves that root alone), the mounted
// medium's facts and the drive settings. Usable from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "platform/discfs/control_codes.h"

namespace discfs {
class Volume;
}

using _NORL_DRIVE_TYPE = std::int32_t;
using VolumeHandle = std::shared_ptr<discfs::Volume>;

class ZymaCtrlVolume {
public:
    enum PRIVILEGEDMODE_TYPE : std::int32_t { PRIVILEGEDMODE_NORMAL = 0, PRIVILEGEDMODE_SHARED = 1 };
    enum FILESYSTEMNAME_STATUS : std::int32_t { FILESYSTEM_DISC = 0, FILESYSTEM_OTHER = 1, FILESYSTEM_QUERY_FAILED = 2 };
    enum DiscLayerType : std::int32_t { TWO_ZONES = 0, THREE_ZONES = 1, WRITE_ONCE = 3, TRIPLE_LAYER_RE = 4 };

    struct MountInfo {
        bool writeProtected = false;
        bool writeOnce = false;
        bool mountValid = false;
    };

    explicit ZymaCtrlVolume(const std::wstring& volumePath);
    ZymaCtrlVolume(const ZymaCtrlVolume& other);
    ZymaCtrlVolume& operator=(const ZymaCtrlVolume& other);
    ~ZymaCtrlVolume();

    const std::wstring& getVolumePath() const { return m_volumePath; }

    bool openVolumeHandle();
    void closeVolumeHandle();
    VolumeHandle getVolumeHandle() const;
    std::uint32_t openVolumeHandleAndEnterPrivilegedMode();
    // The volume's one change guard, the open that precedes a change of its files: 0x88000010
    // when the volume does not open (unmounted, unrecognised), 0x88000013 when it is
    // write-protected, 0x87000007 when a failed repair isolated it. Writers reach it through their
    // target object (OBase), the volume functions at the start of each changing operation.
    std::uint32_t openVolumeHandleForChange();

    std::uint32_t enterPrivilegedMode(bool mountCheck);
    std::uint32_t enterPrivilegedModeShared();
    void exitPrivilegedMode();
    bool isEnterPrivilegedMode() const;

    FILESYSTEMNAME_STATUS fileSystemNameCheck();
    std::uint32_t getVolumeMountInformation(discfs::ZYMA_MOUNT_INFORMATION& info);
    std::uint32_t getVolumeZoneInformation(discfs::MY_ZYMA_ZONE_INFORMATION_BUFFER& info);
    std::uint32_t setupVolumeMountStatus(MountInfo& info);
    std::optional<DiscLayerType> getDiscLayerType();
    static std::optional<DiscLayerType> getDiscLayerType(const std::wstring& volumePath);
    // The medium facts (write-once, triple-layer rewritable) of this object's volume root, or of
    // the root given, as its last mount check read them; a root not yet checked is opened once.
    bool writeOnce() const;
    bool tripleLayer() const;
    static bool writeOnceOf(const std::string& nativeRoot);
    static bool tripleLayerOf(const std::string& nativeRoot);
    static std::optional<bool> isRMedia(const std::wstring& volumePath);

    bool reserveFileCreartion(std::int32_t numberOfFiles, std::int32_t numberOfDirectories);
    bool markVolumeIsolated();
    // The isolated mark as the mount record reports it, and its removal.
    bool isVolumeIsolated();
    bool clearVolumeIsolated();
    bool incrementWriteRotationCounter();
    static bool incrementWriteRotationCounter(const VolumeHandle& handle);
    bool setVolumeFsVersion10();
    bool setVolumeFsVersion15();

    static bool readSECDeleteMode();
    static void reloadRefOP();
    static _NORL_DRIVE_TYPE getDriveType();
    static std::uint32_t getMaxWriteRetryR();
    static bool readTESKMode();

    // The plain drive settings.
    static std::uint32_t getFwVersion();
    static void setFwVersion(std::uint32_t version);
    static std::int32_t getRefOP();
    static void setRefOP(std::int32_t refOP);
    static void setDriveType(_NORL_DRIVE_TYPE type);
    static void setMaxWriteRetryR(std::uint32_t retries);
    static bool isSECDeleteMode();
    static void setSECDeleteMode(bool mode);
    static void reloadSECDeleteMode();
    static bool isTESKMode();
    static void setTESKMode(bool mode);
    static void reloadTESKMode();
    static bool isNorl23Mode();
    static void setNorl23Mode(bool mode);
    static bool isCreateVolume();
    static void setCreateVolume(bool creating);
    static bool isNewAllocatedVolume();
    static void setNewAllocatedVolume(bool allocated);
    static bool isSerializedNRTFilesModified();
    static void setSerializedNRTFilesModified(bool modified);
    bool isEnableFSVerUpdate() const;

private:
    // Tests only, through testing/writeraccess/zyma_ctrl_volume_access.h.
    friend struct ZymaCtrlVolumeTestAccess;
    static int openCounter();
    static int privilegedCounter();
    static std::uint32_t executionState();
    static void resetForTest();

    std::uint32_t enterPrivilegedModeImpl(PRIVILEGEDMODE_TYPE type, bool mountCheck);
    std::uint32_t setupDiscLayerType(const discfs::ZYMA_MOUNT_INFORMATION& info, bool writeOnce);
    void checkRMedia();
    bool setVolumeFsVersion(unsigned char version);
    std::string rootPath() const;

    std::wstring m_volumePath;
    bool m_privileged = false;
    bool m_opened = false;
    // The roots this object's counts were taken on (its path may be reassigned meanwhile).
    std::string m_privilegedRoot;
    std::string m_openedRoot;
    std::optional<DiscLayerType> m_discLayerType;
};
