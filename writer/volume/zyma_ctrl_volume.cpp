/*
 * Opens a disc volume, finds out what medium it holds, and sends it device controls such as
 * entering privileged mode, reserving file creation or raising the write rotation counter. The
 * device handle, the open and privileged counts, the media facts and the recording settings sit in
 * one process-wide record, while an object itself keeps its path, its layer type and marks for
 * what it has taken. The first open stores the handle and queries the mount status, which fills in
 * the media facts that later calls rely on. Privileged mode is entered after the open and left
 * before the close, because both controls travel through the shared handle. Methods mostly return
 * a bool or a result code and hand the device's own error to the last-error manager.
 */
#include "volume/zyma_ctrl_volume.h"

#include <sys/stat.h>
#include <cstring>
#include "api/UtilFiles.h"
#include "discfs.h"
#include "settings_store.h"
#include "volume/volume_common.h"

namespace {

const wchar_t* const kFile = L"ZymaCtrlVolume";
const wchar_t* const kSettingsKey = L"SOFTWARE\\Velk Corporation\\QORVA Drive\\Settings";

// Result codes returned to callers. When a device call fails, its own error code goes separately
// to the last-error manager, so the two are not interchangeable.
constexpr std::uint32_t kOpenFailed = 0x88000010;
constexpr std::uint32_t kPrivilegedRefused = 0x88000011;
constexpr std::uint32_t kWriteProtected = 0x88000013;
constexpr std::uint32_t kMountNotValid = 0x8800001C;
// Held from just before the privileged mode control until the mode is left or refused; kContinuous
// is the resting value.
constexpr std::uint32_t kStayAwake = 0x80000041;
constexpr std::uint32_t kContinuous = 0x80000000;

// State common to all ZymaCtrlVolume objects in the process. Closing the volume drops only the
// handle: media facts and settings stay until they are set again or the record is reset.
struct Shared {
    VolumeHandle volumeHandle;
    int openCounter = 0;
    int enterPrivilegedModeCounter = 0;
    // Empty until a mount query has succeeded, which openVolumeHandle uses to tell whether the
    // medium could be read at all.
    std::optional<bool> isRMedia;
    bool isTL_RE = false;
    _NORL_DRIVE_TYPE driveType = 0;
    std::uint32_t maxWriteRetryR = 0;
    std::uint32_t fwVersion = 0;
    std::int32_t refOP = 0;
    bool secDeleteMode = false;
    bool teskMode = false;
    bool norl23Mode = false;
    bool createVolume = false;
    bool isNewAllocatedVolume = true;
    bool isSerializedNRTFilesModified = false;
    std::uint32_t executionState = kContinuous;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Shared& shared() {
    static Shared s;
    return s;
}

// Linux has no sleep request to make; the state is kept so its changes can be seen.
void setThreadExecutionState(std::uint32_t state) { shared().executionState = state; }

// Without an open volume this yields kErrorInvalidHandle, so each control sent before an open
// fails like a device error instead of dereferencing an empty handle. The returned byte count is
// dropped; callers learn only success or failure.
std::uint32_t sendControl(const VolumeHandle& handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                          void* out, std::uint32_t outSize) {
    if (!handle) return discfs::kErrorInvalidHandle;
    std::uint32_t returned = 0;
    return handle->control(code, in, inSize, out, outSize, returned);
}

// Any type not listed counts as rewritable, including codes this layer does not know. 0xC3 is
// absent here and gets its own branch in setupDiscLayerType.
bool isWriteOnceMedium(std::uint8_t type) {
    return type == 0x52 || type == 0x56 || type == 0x5A || type == 0xC2 || type == 0xD2;
}

const wchar_t* mediaText(bool writeOnce) { return writeOnce ? L"R Media" : L"RE Media"; }

}  // namespace

ZymaCtrlVolume::ZymaCtrlVolume(const std::wstring& volumePath) : m_volumePath(volumePath) {}

// The opened and privileged marks are not copied: a copy has taken no counts, and with the marks
// its destructor would give back counts that belong to the original.
ZymaCtrlVolume::ZymaCtrlVolume(const ZymaCtrlVolume& other)
    : m_volumePath(other.m_volumePath), m_discLayerType(other.m_discLayerType) {}

ZymaCtrlVolume& ZymaCtrlVolume::operator=(const ZymaCtrlVolume& other) {
    // The counts stay with the object that took them.
    if (this != &other) {
        m_volumePath = other.m_volumePath;
        m_discLayerType = other.m_discLayerType;
    }
    return *this;
}

// Privileged mode goes first, because its exit control needs the handle that closing may drop. The
// marks are flags, not counts, so at most one open and one entry are given back here; an object
// that opened twice must close once itself.
ZymaCtrlVolume::~ZymaCtrlVolume() {
    if (m_privileged) exitPrivilegedMode();
    if (m_opened) closeVolumeHandle();
}

std::string ZymaCtrlVolume::rootPath() const { return AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(m_volumePath)); }

// Only the open that raises the count from 0 to 1 touches the device. Later ones join the handle
// already held, whatever their own path, and skip the media check. Each successful open needs one
// close.
bool ZymaCtrlVolume::openVolumeHandle() {
    Shared& s = shared();
    if (s.openCounter++ != 0) {
        m_opened = true;
        return true;
    }
    std::uint32_t error = 0;
    // An empty root is no volume: the stand-in refuses it, as an empty drive would.
    VolumeHandle handle = discfs::Volume::open(rootPath(), error);
    if (!handle) {
        // The count was raised before the attempt, so it must drop again, or the next open would
        // take the missing handle for an open one.
        --s.openCounter;
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::openVolumeHandle", L"::CreateFile error GetLastError()=0x%08X", error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    // Stored before checkRMedia runs, since the mount query reads the shared handle and not this
    // local one.
    s.volumeHandle = handle;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::openVolumeHandle", 1, L"CreateFile path=%ls m_volumeHandle=%p",
               m_volumePath.c_str(), static_cast<void*>(handle.get()));
    m_opened = true;
    checkRMedia();
    if (!s.isRMedia) {
        NorlWriterLastError::NorlLastErrorManager::set(discfs::kErrorNotReady);
        // A failed open gives its count back, so the next open tries the device again.
        closeVolumeHandle();
        return false;
    }
    return true;
}

// With two opens outstanding, the first close takes the count from 2 to 1 and keeps the handle;
// the second reaches 0 and drops it.
void ZymaCtrlVolume::closeVolumeHandle() {
    Shared& s = shared();
    m_opened = false;
    // A surplus close, or one after resetForTest, must not push the count below zero, or the next
    // open would see a non-zero count and skip the device.
    if (s.openCounter <= 0) return;
    if (--s.openCounter == 0) {
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::closeVolumeHandle", 1, L"CloseHandle m_volumeHandle=%p",
                   static_cast<void*>(s.volumeHandle.get()));
        s.volumeHandle.reset();
    }
}

VolumeHandle ZymaCtrlVolume::getVolumeHandle() const { return shared().volumeHandle; }

// If privileged mode is refused the volume stays open, and the caller or the destructor still has
// to close it.
std::uint32_t ZymaCtrlVolume::openVolumeHandleAndEnterPrivilegedMode() {
    if (!openVolumeHandle()) return kOpenFailed;
    return enterPrivilegedModeImpl(PRIVILEGEDMODE_NORMAL, true);
}

std::uint32_t ZymaCtrlVolume::enterPrivilegedMode(bool mountCheck) {
    return enterPrivilegedModeImpl(PRIVILEGEDMODE_NORMAL, mountCheck);
}

std::uint32_t ZymaCtrlVolume::enterPrivilegedModeShared() { return enterPrivilegedModeImpl(PRIVILEGEDMODE_SHARED, false); }

// Only the entry that raises the count to 1 runs the mount check and sends the control. A nested
// entry succeeds at once, its type and mountCheck ignored, so a shared request inside a normal one
// leaves the mode as it was. Without an open volume the first entry fails with kMountNotValid when
// checking the mount, otherwise with kPrivilegedRefused.
std::uint32_t ZymaCtrlVolume::enterPrivilegedModeImpl(PRIVILEGEDMODE_TYPE type, bool mountCheck) {
    Shared& s = shared();
    if (++s.enterPrivilegedModeCounter != 1) {
        m_privileged = true;
        return 0;
    }
    if (mountCheck) {
        MountInfo info;
        const std::uint32_t result = setupVolumeMountStatus(info);
        // The first reason wins: a failed query, then write protection, then an invalid mount. A
        // write-protected disc with an invalid mount therefore reports kWriteProtected.
        std::uint32_t refusal = result;
        if (!refusal && info.writeProtected) refusal = kWriteProtected;
        if (!refusal && !info.mountValid) refusal = kMountNotValid;
        if (refusal) {
            --s.enterPrivilegedModeCounter;
            return refusal;
        }
        s.isRMedia = info.writeOnce;
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", 1, L"Media type = %ls", mediaText(info.writeOnce));
    }
    setThreadExecutionState(kStayAwake);
    // This local hides the shared() function for the rest of the method, so the record has to be
    // reached through s.
    const bool shared = type == PRIVILEGEDMODE_SHARED;
    const wchar_t* name = shared ? L"ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED" : L"ZYMACTL_ENTER_PRIVILEGED_MODE";
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", 1, L"%ls", name);
    const std::uint32_t error = sendControl(
        s.volumeHandle, shared ? discfs::ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED : discfs::ZYMACTL_ENTER_PRIVILEGED_MODE,
        nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", L"%ls error : GetLastError()=0x%X", name, error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        // Both the count and the execution state go back, so the next entry counts as a first one
        // and sends the control again.
        --s.enterPrivilegedModeCounter;
        setThreadExecutionState(kContinuous);
        return kPrivilegedRefused;
    }
    m_privileged = true;
    return 0;
}

// Only the last exit sends the control. An error there is just logged: the count is already down
// and the execution state returns to kContinuous regardless.
void ZymaCtrlVolume::exitPrivilegedMode() {
    Shared& s = shared();
    m_privileged = false;
    if (s.enterPrivilegedModeCounter <= 0) return;
    if (--s.enterPrivilegedModeCounter != 0) return;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::exitPrivilegedMode", 1, L"ZYMACTL_EXIT_PRIVILEGED_MODE");
    const std::uint32_t error = sendControl(s.volumeHandle, discfs::ZYMACTL_EXIT_PRIVILEGED_MODE, nullptr, 0, nullptr, 0);
    if (error)
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::exitPrivilegedMode", L"ZYMACTL_EXIT_PRIVILEGED_MODE error : GetLastError()=0x%X",
                     error);
    setThreadExecutionState(kContinuous);
}

bool ZymaCtrlVolume::isEnterPrivilegedMode() const { return shared().enterPrivilegedModeCounter != 0; }

// Opens a handle of its own and leaves the shared handle and counts alone, so it works before
// openVolumeHandle. The last error is set only when the open or the query fails, not for a foreign
// file system.
ZymaCtrlVolume::FILESYSTEMNAME_STATUS ZymaCtrlVolume::fileSystemNameCheck() {
    std::uint32_t error = 0;
    std::string name;
    const VolumeHandle volume = discfs::Volume::open(rootPath(), error);
    if (volume) error = volume->fileSystemName(name);
    if (!volume || error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return FILESYSTEM_QUERY_FAILED;
    }
    // The names compared below are all shorter than 15 characters, so the cut cannot turn a longer
    // name into one of them.
    name.resize(std::min<std::size_t>(name.size(), 15));  // the 16-character buffer
    return (name == "LMUDFS" || name == "LumbraVFS" || name == "LMUDFSR") ? FILESYSTEM_DISC : FILESYSTEM_OTHER;
}

// On failure info is left as the caller passed it.
std::uint32_t ZymaCtrlVolume::getVolumeMountInformation(discfs::ZYMA_MOUNT_INFORMATION& info) {
    const VolumeHandle& handle = shared().volumeHandle;
    discfs::MountRecord record;
    const std::uint32_t error = handle ? handle->mountInformation(record) : discfs::kErrorInvalidHandle;
    if (error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return kMountNotValid;
    }
    // Filled by position, so the order here must follow the structure's member order.
    info = {record.mountStatus, record.writeProtectReasonFlags, record.accessMode, record.mediumType,
            record.mediaStatus, record.volumeStatus, 0};
    return 0;
}

std::uint32_t ZymaCtrlVolume::getVolumeZoneInformation(discfs::MY_ZYMA_ZONE_INFORMATION_BUFFER& info) {
    info = {};
    const std::uint32_t error = sendControl(shared().volumeHandle, discfs::ZYMACTL_GET_VOLUME_ZONE_INFORMATION, nullptr,
                                            0, &info, sizeof info);
    if (error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return kMountNotValid;
    }
    return 0;
}

// Fills info and refreshes the shared media facts. An invalid mount or write protection is
// reported through info, not through the return value; an error comes from the mount query or from
// finding the layer type.
std::uint32_t ZymaCtrlVolume::setupVolumeMountStatus(MountInfo& info) {
    discfs::ZYMA_MOUNT_INFORMATION mount{};
    if (const std::uint32_t result = getVolumeMountInformation(mount)) return result;
    Shared& s = shared();
    info.writeProtected = mount.WriteProtectReasonFlags != 0;
    info.writeOnce = isWriteOnceMedium(mount.MediumType);
    s.isRMedia = info.writeOnce;
    // Rewritable media always pass. Write-once media need type 0xD2 and the exact states below: a
    // VolumeStatus of 0x80 passes, 0x81 fails on the low four bits, and 0x00 fails because the top
    // bit is missing. Type 0x52 counts as write-once but never as a valid mount.
    info.mountValid = !info.writeOnce ||
                      (mount.MountStatus == 0 && mount.AccessMode == 0 && mount.MediumType == 0xD2 &&
                       mount.MediaStatus == 1 && (mount.VolumeStatus & 0x0F) == 0 && (mount.VolumeStatus & 0x80) != 0);
    if (!info.mountValid)
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::setupVolumeMountStatus", 3,
                   L"invalid volume !! MountStatus=0x%08X WriteProtectReasonFlags=0x%08X AccessMode=0x%08X "
                   L"MediumType=0x%02X MediaStatus=0x%02X VolumeStatus=0x%02X ",
                   mount.MountStatus, mount.WriteProtectReasonFlags, mount.AccessMode, mount.MediumType,
                   mount.MediaStatus, mount.VolumeStatus);
    return setupDiscLayerType(mount, info.writeOnce);
}

// The medium type decides first, and the zone count is asked for only when the disc is neither
// 0xC3 nor write-once. Two zones give TWO_ZONES and three give THREE_ZONES; any other count
// returns kMountNotValid and leaves m_discLayerType unchanged.
std::uint32_t ZymaCtrlVolume::setupDiscLayerType(const discfs::ZYMA_MOUNT_INFORMATION& mount, bool writeOnce) {
    Shared& s = shared();
    // Cleared first, so that a 0xC3 disc seen earlier does not leave its mark on the present one.
    s.isTL_RE = false;
    DiscLayerType type = TWO_ZONES;
    if (mount.MediumType == 0xC3) {
        s.isTL_RE = true;
        type = TRIPLE_LAYER_RE;
    } else if (writeOnce) {
        type = WRITE_ONCE;
    } else {
        discfs::MY_ZYMA_ZONE_INFORMATION_BUFFER zones{};
        if (const std::uint32_t result = getVolumeZoneInformation(zones)) return result;
        if (zones.TotalZoneCount == 2) {
            type = TWO_ZONES;
        } else if (zones.TotalZoneCount == 3) {
            type = THREE_ZONES;
        } else {
            VOLUME_LOG(kFile, L"ZymaCtrlVolume::setupDiscLayerType", 3, L"unknown DiscLayerType!!");
            return kMountNotValid;
        }
    }
    m_discLayerType = type;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::setupDiscLayerType", 1, L"DiscLayerType=%d", static_cast<int>(type));
    return 0;
}

// The result is dropped on purpose of the caller's test: openVolumeHandle looks at isRMedia
// instead. That value is set before the layer type is worked out, so a disc with an unexpected
// zone count can still be opened.
void ZymaCtrlVolume::checkRMedia() {
    MountInfo info;
    setupVolumeMountStatus(info);
    const auto& media = shared().isRMedia;
    if (media) VOLUME_LOG(kFile, L"ZymaCtrlVolume::checkRMedia", 1, L"Media type = %ls", mediaText(*media));
}

// A known type is returned from the member without asking the device again. While it is empty each
// call repeats the query, which needs an open volume; empty comes back if that fails.
std::optional<ZymaCtrlVolume::DiscLayerType> ZymaCtrlVolume::getDiscLayerType() {
    if (!m_discLayerType) {
        MountInfo info;
        setupVolumeMountStatus(info);
    }
    return m_discLayerType;
}

// The temporary object gives its open back in its destructor, after the return value has been
// made, so counts end where they began.
std::optional<ZymaCtrlVolume::DiscLayerType> ZymaCtrlVolume::getDiscLayerType(const std::wstring& volumePath) {
    ZymaCtrlVolume volume(volumePath);
    if (!volume.openVolumeHandle()) return std::nullopt;
    return volume.getDiscLayerType();
}

// An unknown medium answers false, the same as a rewritable one; the overload taking a path
// returns an empty optional when the open fails.
bool ZymaCtrlVolume::isRMedia() { return shared().isRMedia.value_or(false); }

std::optional<bool> ZymaCtrlVolume::isRMedia(const std::wstring& volumePath) {
    ZymaCtrlVolume volume(volumePath);
    if (!volume.openVolumeHandle()) return std::nullopt;
    return shared().isRMedia;
}

bool ZymaCtrlVolume::isTL_RE() { return shared().isTL_RE; }

bool ZymaCtrlVolume::reserveFileCreartion(std::int32_t numberOfFiles, std::int32_t numberOfDirectories) {
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::reserveFileCreartion", 1,
               L"ZYMACTL_RESERVE_FILE_CREATION NumberOfFiles=%d, NumberOfDirectories=%d\n", numberOfFiles,
               numberOfDirectories);
    // The control takes both numbers as one 8-byte block, files first.
    const std::int32_t input[2] = {numberOfFiles, numberOfDirectories};
    const std::uint32_t error =
        sendControl(shared().volumeHandle, discfs::ZYMACTL_RESERVE_FILE_CREATION, input, sizeof input, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::reserveFileCreartion", L"ZYMACTL_RESERVE_FILE_CREATION error GetLastError()=0x%08X",
                     error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::markVolumeIsolated() {
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::markVolumeIsolated", 1, L"ZYMACTL_MARK_VOLUME_ISOLATED...");
    const std::uint32_t error = sendControl(shared().volumeHandle, discfs::ZYMACTL_MARK_VOLUME_ISOLATED, nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::markVolumeIsolated", L"ZYMACTL_MARK_VOLUME_ISOLATED error GetLastError()=0x%08X",
                     error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::incrementWriteRotationCounter() { return incrementWriteRotationCounter(shared().volumeHandle); }

bool ZymaCtrlVolume::incrementWriteRotationCounter(const VolumeHandle& handle) {
    // Write-once media count as success without a control being sent. While the medium is still
    // unknown isRMedia is false, so the control does go out.
    if (isRMedia()) return true;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::incrementWriteRotationCounter", 1, L"ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER ");
    const std::uint32_t error = sendControl(handle, discfs::ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER, nullptr, 0, nullptr, 0);
    // Logged only; unlike reserveFileCreartion, this does not set the last error.
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::incrementWriteRotationCounter",
                     L"ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER error GetLastError()=0x%08X", error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::setVolumeFsVersion(unsigned char version) {
    // The version travels in the first of four bytes, the rest zero: setVolumeFsVersion15 sends 6,
    // 0, 0, 0.
    const std::uint8_t input[4] = {version, 0, 0, 0};
    const std::uint32_t error =
        sendControl(shared().volumeHandle, discfs::ZYMACTL_SET_VOLUME_FS_VERSION, input, sizeof input, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::setVolumeFsVersion", L"ZYMACTL_SET_VOLUME_FS_VERSION error GetLastError()=0x%08X",
                     error);
        return false;
    }
    return true;
}

// A volume that already has a QARIN/USERDATA folder keeps its present version, and the call still
// reports success. A plain file of that name does not count.
bool ZymaCtrlVolume::setVolumeFsVersion10() {
    const std::string root = rootPath();
    struct stat st{};
    // The empty check matters: without it the path would become /QARIN/USERDATA on the host's own
    // root, and a folder there would decide the answer.
    if (!root.empty() && ::stat((root + "/QARIN/USERDATA").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return setVolumeFsVersion(0);
}

bool ZymaCtrlVolume::setVolumeFsVersion15() { return setVolumeFsVersion(6); }

// Only a stored 1 turns the mode on; a missing value, 0 or 2 all read as off.
bool ZymaCtrlVolume::readSECDeleteMode() {
    const auto value = win32::readSettingsDword(kSettingsKey, L"SECDeleteMode");
    return value && *value == 1;
}

// A missing setting keeps the current value, whereas reloadSECDeleteMode falls back to off. The
// stored value is unsigned and is taken as signed, so 0xFFFFFFFF becomes -1.
void ZymaCtrlVolume::reloadRefOP() {
    if (const auto value = win32::readSettingsDword(kSettingsKey, L"RefOP"))
        shared().refOP = static_cast<std::int32_t>(*value);
}

// The plain getters and setters from here on touch only the shared record and send nothing to the
// device, so a value set for one volume also holds for the next.
_NORL_DRIVE_TYPE ZymaCtrlVolume::getDriveType() { return shared().driveType; }
std::uint32_t ZymaCtrlVolume::getMaxWriteRetryR() { return shared().maxWriteRetryR; }
// No setting is consulted, so reloadTESKMode turns the mode on whatever setTESKMode chose before.
bool ZymaCtrlVolume::readTESKMode() { return true; }

std::uint32_t ZymaCtrlVolume::getFwVersion() { return shared().fwVersion; }
void ZymaCtrlVolume::setFwVersion(std::uint32_t version) { shared().fwVersion = version; }
std::int32_t ZymaCtrlVolume::getRefOP() { return shared().refOP; }
void ZymaCtrlVolume::setRefOP(std::int32_t refOP) { shared().refOP = refOP; }
void ZymaCtrlVolume::setDriveType(_NORL_DRIVE_TYPE type) { shared().driveType = type; }
void ZymaCtrlVolume::setMaxWriteRetryR(std::uint32_t retries) { shared().maxWriteRetryR = retries; }
bool ZymaCtrlVolume::isSECDeleteMode() { return shared().secDeleteMode; }
void ZymaCtrlVolume::setSECDeleteMode(bool mode) { shared().secDeleteMode = mode; }
void ZymaCtrlVolume::reloadSECDeleteMode() { shared().secDeleteMode = readSECDeleteMode(); }
bool ZymaCtrlVolume::isTESKMode() { return shared().teskMode; }
void ZymaCtrlVolume::setTESKMode(bool mode) { shared().teskMode = mode; }
void ZymaCtrlVolume::reloadTESKMode() { shared().teskMode = readTESKMode(); }
bool ZymaCtrlVolume::isNorl23Mode() { return shared().norl23Mode; }
void ZymaCtrlVolume::setNorl23Mode(bool mode) { shared().norl23Mode = mode; }
bool ZymaCtrlVolume::isCreateVolume() { return shared().createVolume; }
void ZymaCtrlVolume::setCreateVolume(bool creating) { shared().createVolume = creating; }
bool ZymaCtrlVolume::isNewAllocatedVolume() { return shared().isNewAllocatedVolume; }
void ZymaCtrlVolume::setNewAllocatedVolume(bool allocated) { shared().isNewAllocatedVolume = allocated; }
bool ZymaCtrlVolume::isSerializedNRTFilesModified() { return shared().isSerializedNRTFilesModified; }
void ZymaCtrlVolume::setSerializedNRTFilesModified(bool modified) { shared().isSerializedNRTFilesModified = modified; }
// Both facts come from the last mount query. Before any query both are false, and the answer is
// true.
bool ZymaCtrlVolume::isEnableFSVerUpdate() { return !isRMedia() && !isTL_RE(); }

int ZymaCtrlVolume::openCounter() { return shared().openCounter; }
int ZymaCtrlVolume::privilegedCounter() { return shared().enterPrivilegedModeCounter; }
std::uint32_t ZymaCtrlVolume::executionState() { return shared().executionState; }
// Drops the shared handle and zeroes the counts without sending an exit control. Objects still
// alive keep their marks, but their later exit and close find counts of zero and return early.
void ZymaCtrlVolume::resetForTest() { shared() = Shared{}; }
