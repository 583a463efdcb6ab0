/*
 * Tracks disc volumes by their root: one shared device handle per root, counts of the objects that
 * hold it open or in privileged mode, and the medium facts last read from it. An object takes at
 * most one count of each kind; the first count on a root does the device work and the last one
 * undoes it. Opening a root reads its mount information, which fills the facts that the write-once
 * and triple-layer questions are answered from. Mode changes, isolation marks and version settings
 * go out as control codes through the open handle. Process-wide settings are kept beside all this.
 */
#include "writer/disc/zyma_ctrl_volume.h"

#include <sys/stat.h>
#include <cstring>
#include <map>
#include <mutex>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "platform/win32/settings_store.h"
#include "writer/disc/volume_common.h"

namespace {

const wchar_t* const kFile = L"ZymaCtrlVolume";
const wchar_t* const kSettingsKey = L"SOFTWARE\\Velk Corporation\\QORVA Drive\\Settings";

// Refusals handed to callers. Where a device call failed, as in getVolumeMountInformation and
// enterPrivilegedModeImpl, the device's own code goes to NorlLastErrorManager instead.
constexpr std::uint32_t kOpenFailed = 0x88000010;
constexpr std::uint32_t kPrivilegedRefused = 0x88000011;
constexpr std::uint32_t kWriteProtected = 0x88000013;
constexpr std::uint32_t kMountNotValid = 0x8800001C;
constexpr std::uint32_t kIsolated = 0x87000007;
constexpr std::uint32_t kStayAwake = 0x80000041;
constexpr std::uint32_t kContinuous = 0x80000000;

// One volume root's handle and its use counts: a handle serves only the root it was opened for.
struct Opened {
    VolumeHandle volumeHandle;
    // Objects holding the handle: the step from 0 to 1 opens the device, the step back to 0 drops
    // the handle.
    int openCounter = 0;
    // Objects in privileged mode: only the steps from 0 to 1 and from 1 to 0 send a control. The
    // entry must stay in the map while either count is above 0.
    int enterPrivilegedModeCounter = 0;
};

struct Shared {
    // The exported functions may run on any thread; every member is read and changed under it.
    std::recursive_mutex lock;
    // Keyed by the root that rootPath() gives, so objects made for different folders of one volume
    // meet in one entry.
    std::map<std::string, Opened> volumes;
    int privilegedRoots = 0;  // roots in privileged mode: the system is kept awake while any is
    // The medium facts of each root, as its last mount check read them: one volume's medium
    // never decides another's rules.
    struct Medium {
        bool writeOnce = false;
        bool tripleLayer = false;
        std::uint64_t generation = 0;  // of the disc they were read from
    };
    // Closing a volume does not remove its facts. mediumOf compares the generation before it
    // relies on them, because another disc may be at the root by then.
    std::map<std::string, Medium> media;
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

using Guard = std::lock_guard<std::recursive_mutex>;

// Linux has no sleep request to make; the state is kept so its changes can be seen.
void setThreadExecutionState(std::uint32_t state) { shared().executionState = state; }

// Returns 0 or the device's error code. A missing handle is answered here without a device call,
// which is how controls on a volume that is not open fail.
std::uint32_t sendControl(const VolumeHandle& handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                          void* out, std::uint32_t outSize) {
    if (!handle) return discfs::kErrorInvalidHandle;
    std::uint32_t returned = 0;
    return handle->control(code, in, inSize, out, outSize, returned);
}

// Type 0xC3 is not in this set; setupDiscLayerType handles it on its own before it looks at
// write-once.
bool isWriteOnceMedium(std::uint8_t type) {
    return type == 0x52 || type == 0x56 || type == 0x5A || type == 0xC2 || type == 0xD2;
}

const wchar_t* mediaText(bool writeOnce) { return writeOnce ? L"R Media" : L"RE Media"; }

}  // namespace

ZymaCtrlVolume::ZymaCtrlVolume(const std::wstring& volumePath) : m_volumePath(volumePath) {}

// The open and privileged marks are not copied: the copy holds no count, so destroying it gives
// nothing back that the source still needs.
ZymaCtrlVolume::ZymaCtrlVolume(const ZymaCtrlVolume& other)
    : m_volumePath(other.m_volumePath), m_discLayerType(other.m_discLayerType) {}

// After taking a new path the object may still hold a count on its old root. m_openedRoot and
// m_privilegedRoot keep naming that root, so a later close or exit reaches the right entry.
ZymaCtrlVolume& ZymaCtrlVolume::operator=(const ZymaCtrlVolume& other) {
    // The counts stay with the object that took them.
    if (this != &other) {
        m_volumePath = other.m_volumePath;
        m_discLayerType = other.m_discLayerType;
    }
    return *this;
}

// Privileged mode is left first, because the exit control needs the handle that closing may drop.
ZymaCtrlVolume::~ZymaCtrlVolume() {
    if (m_privileged) exitPrivilegedMode();
    if (m_opened) closeVolumeHandle();
}

// Worked out anew on each call, so the same path can give another root once a root is named or a
// state file appears. Counts are therefore given back under the remembered root, not under this
// one.
std::string ZymaCtrlVolume::rootPath() const { return AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(m_volumePath)); }

// Takes this object's count on its root and opens the device if it is the first. On failure the
// count is given back, and the error is left in NorlLastErrorManager.
bool ZymaCtrlVolume::openVolumeHandle() {
    Shared& s = shared();
    Guard guard(s.lock);
    const std::string root = rootPath();
    // An object holds at most one count.
    if (m_opened && m_openedRoot == root) return true;
    // The path now leads to another root, so the count on the old one is given back before a new
    // one is taken.
    if (m_opened) closeVolumeHandle();
    // An empty root is no volume: the stand-in refuses it, as an empty drive would.
    if (root.empty()) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::openVolumeHandle", L"::CreateFile error GetLastError()=0x%08X",
                     discfs::kErrorNotReady);
        NorlWriterLastError::NorlLastErrorManager::set(discfs::kErrorNotReady);
        return false;
    }
    Opened& v = s.volumes[root];
    // Somebody already holds the handle: it is shared, and the mount information is not read
    // again. This object's own layer type therefore stays unset until getDiscLayerType asks for
    // it.
    if (v.openCounter++ != 0) {
        m_opened = true;
        m_openedRoot = root;
        return true;
    }
    std::uint32_t error = 0;
    VolumeHandle handle = discfs::Volume::open(root, error);
    if (!handle) {
        --v.openCounter;
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::openVolumeHandle", L"::CreateFile error GetLastError()=0x%08X", error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    v.volumeHandle = handle;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::openVolumeHandle", 1, L"CreateFile path=%ls m_volumeHandle=%p",
               m_volumePath.c_str(), static_cast<void*>(handle.get()));
    // Marked as open before the medium is read, so that closeVolumeHandle can undo the whole open
    // if that read fails.
    m_opened = true;
    m_openedRoot = root;
    checkRMedia();
    // setupVolumeMountStatus creates the entry only after the mount information was read, so a
    // root without one has never been read successfully. A failure in the later layer check does
    // not fail the open.
    if (!s.media.count(root)) {
        NorlWriterLastError::NorlLastErrorManager::set(discfs::kErrorNotReady);
        // A failed open gives its count back, so the next open tries the device again.
        closeVolumeHandle();
        return false;
    }
    return true;
}

// Gives back this object's count; a second call does nothing, because the mark is cleared first.
void ZymaCtrlVolume::closeVolumeHandle() {
    Shared& s = shared();
    Guard guard(s.lock);
    if (!m_opened) return;
    m_opened = false;
    const auto it = s.volumes.find(m_openedRoot);
    if (it == s.volumes.end() || it->second.openCounter <= 0) return;
    if (--it->second.openCounter == 0) {
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::closeVolumeHandle", 1, L"CloseHandle m_volumeHandle=%p",
                   static_cast<void*>(it->second.volumeHandle.get()));
        it->second.volumeHandle.reset();
        // While another object is still in privileged mode the entry stays, since its count lives
        // there; exitPrivilegedMode removes it later.
        if (it->second.enterPrivilegedModeCounter == 0) s.volumes.erase(it);
    }
}

// Looks up by root, not by this object's own mark, so it also finds a handle that another object
// opened. The result is empty when nobody holds the root open.
VolumeHandle ZymaCtrlVolume::getVolumeHandle() const {
    Shared& s = shared();
    Guard guard(s.lock);
    const auto it = s.volumes.find(rootPath());
    return it == s.volumes.end() ? VolumeHandle() : it->second.volumeHandle;
}

// If the mode is refused, the handle stays open and counted until this object closes it or is
// destroyed.
std::uint32_t ZymaCtrlVolume::openVolumeHandleAndEnterPrivilegedMode() {
    if (!openVolumeHandle()) return kOpenFailed;
    return enterPrivilegedModeImpl(PRIVILEGEDMODE_NORMAL, true);
}

// Returns 0 when the volume may be changed. Write protection is tested before isolation, so a
// volume with both reports kWriteProtected. After a refusal the object still holds its open count.
std::uint32_t ZymaCtrlVolume::openVolumeHandleForChange() {
    if (!openVolumeHandle()) return kOpenFailed;
    discfs::ZYMA_MOUNT_INFORMATION info{};
    if (getVolumeMountInformation(info) != 0) return kOpenFailed;
    if (info.WriteProtectReasonFlags != 0) return kWriteProtected;
    // Only the check and repair may still touch a volume that a failed repair isolated.
    return (info.VolumeStatus & discfs::kVolumeStatusIsolated) ? kIsolated : 0;
}

std::uint32_t ZymaCtrlVolume::enterPrivilegedMode(bool mountCheck) {
    return enterPrivilegedModeImpl(PRIVILEGEDMODE_NORMAL, mountCheck);
}

std::uint32_t ZymaCtrlVolume::enterPrivilegedModeShared() { return enterPrivilegedModeImpl(PRIVILEGEDMODE_SHARED, false); }

// Only the first entry on a root checks the mount and sends the control. Later ones just add to
// the count, so their type and mountCheck have no effect. The root must be open already; without a
// handle the first entry is refused.
std::uint32_t ZymaCtrlVolume::enterPrivilegedModeImpl(PRIVILEGEDMODE_TYPE type, bool mountCheck) {
    Shared& s = shared();
    Guard guard(s.lock);
    const std::string root = rootPath();
    if (m_privileged && m_privilegedRoot == root) return 0;
    // Leaves the mode on the old root first, so that the object never holds two privileged counts.
    if (m_privileged) exitPrivilegedMode();
    Opened& v = s.volumes[root];
    // Counted before the checks; every refusal below must therefore run giveBack, or the next
    // caller would take the mode as already entered.
    if (++v.enterPrivilegedModeCounter != 1) {
        m_privileged = true;
        m_privilegedRoot = root;
        return 0;
    }
    // May erase the entry that v refers to, so v must not be used after this call.
    const auto giveBack = [&] {
        if (--v.enterPrivilegedModeCounter == 0 && v.openCounter == 0) s.volumes.erase(root);
    };
    if (mountCheck) {
        MountInfo info;
        const std::uint32_t result = setupVolumeMountStatus(info);
        std::uint32_t refusal = result;
        // A failed read comes first, then write protection, then an invalid mount; the first one
        // found is what the caller gets.
        if (!refusal && info.writeProtected) refusal = kWriteProtected;
        if (!refusal && !info.mountValid) refusal = kMountNotValid;
        if (refusal) {
            giveBack();
            return refusal;
        }
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", 1, L"Media type = %ls", mediaText(info.writeOnce));
    }
    // Set before the control is sent and taken back below if the control is refused.
    setThreadExecutionState(kStayAwake);
    const bool shared = type == PRIVILEGEDMODE_SHARED;
    const wchar_t* name = shared ? L"ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED" : L"ZYMACTL_ENTER_PRIVILEGED_MODE";
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", 1, L"%ls", name);
    const std::uint32_t error = sendControl(
        v.volumeHandle, shared ? discfs::ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED : discfs::ZYMACTL_ENTER_PRIVILEGED_MODE,
        nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::enterPrivilegedModeImpl", L"%ls error : GetLastError()=0x%X", name, error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        giveBack();
        // Another root may still be in privileged mode and need the system awake, so the state is
        // reset only when none is.
        if (s.privilegedRoots == 0) setThreadExecutionState(kContinuous);
        return kPrivilegedRefused;
    }
    ++s.privilegedRoots;
    m_privileged = true;
    m_privilegedRoot = root;
    return 0;
}

// Gives back this object's count, and the last one sends the exit control. A failing control is
// only logged: the counts drop all the same and the caller is not told.
void ZymaCtrlVolume::exitPrivilegedMode() {
    Shared& s = shared();
    Guard guard(s.lock);
    if (!m_privileged) return;
    m_privileged = false;
    const auto it = s.volumes.find(m_privilegedRoot);
    if (it == s.volumes.end() || it->second.enterPrivilegedModeCounter <= 0) return;
    if (--it->second.enterPrivilegedModeCounter != 0) return;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::exitPrivilegedMode", 1, L"ZYMACTL_EXIT_PRIVILEGED_MODE");
    const std::uint32_t error =
        sendControl(it->second.volumeHandle, discfs::ZYMACTL_EXIT_PRIVILEGED_MODE, nullptr, 0, nullptr, 0);
    if (error)
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::exitPrivilegedMode", L"ZYMACTL_EXIT_PRIVILEGED_MODE error : GetLastError()=0x%X",
                     error);
    if (--s.privilegedRoots <= 0) {
        s.privilegedRoots = 0;
        setThreadExecutionState(kContinuous);
    }
    // The handle was closed before the mode was left, so nothing else needs the entry.
    if (it->second.openCounter == 0) s.volumes.erase(it);
}

// True when any object has the root in privileged mode, not only this one.
bool ZymaCtrlVolume::isEnterPrivilegedMode() const {
    Shared& s = shared();
    Guard guard(s.lock);
    const auto it = s.volumes.find(rootPath());
    return it != s.volumes.end() && it->second.enterPrivilegedModeCounter != 0;
}

// Opens a handle of its own and takes no count, so it works before openVolumeHandle. A failed open
// or query is kept apart from a file system with another name.
ZymaCtrlVolume::FILESYSTEMNAME_STATUS ZymaCtrlVolume::fileSystemNameCheck() {
    std::uint32_t error = 0;
    std::string name;
    const VolumeHandle volume = discfs::Volume::open(rootPath(), error);
    if (volume) error = volume->fileSystemName(name);
    if (!volume || error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return FILESYSTEM_QUERY_FAILED;
    }
    name.resize(std::min<std::size_t>(name.size(), 15));  // the 16-character buffer
    return (name == "LMUDFS" || name == "LumbraVFS" || name == "LMUDFSR") ? FILESYSTEM_DISC : FILESYSTEM_OTHER;
}

// Needs the root to be open, by this object or another. On failure info is left as it was, the
// result is kMountNotValid, and the device's code goes to NorlLastErrorManager.
std::uint32_t ZymaCtrlVolume::getVolumeMountInformation(discfs::ZYMA_MOUNT_INFORMATION& info) {
    const VolumeHandle handle = getVolumeHandle();
    discfs::MountRecord record;
    const std::uint32_t error = handle ? handle->mountInformation(record) : discfs::kErrorInvalidHandle;
    if (error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return kMountNotValid;
    }
    info = {record.mountStatus, record.writeProtectReasonFlags, record.accessMode, record.mediumType,
            record.mediaStatus, record.volumeStatus, 0};
    return 0;
}

// Unlike the mount query, this clears info first, so a failed call does not leave old zone counts
// in it.
std::uint32_t ZymaCtrlVolume::getVolumeZoneInformation(discfs::MY_ZYMA_ZONE_INFORMATION_BUFFER& info) {
    info = {};
    const std::uint32_t error = sendControl(getVolumeHandle(), discfs::ZYMACTL_GET_VOLUME_ZONE_INFORMATION, nullptr,
                                            0, &info, sizeof info);
    if (error) {
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return kMountNotValid;
    }
    return 0;
}

// Reads the mount state into info and refreshes the facts kept for the root. A result of 0 means
// only that it could be read: callers must still look at writeProtected and mountValid.
std::uint32_t ZymaCtrlVolume::setupVolumeMountStatus(MountInfo& info) {
    Guard guard(shared().lock);
    discfs::ZYMA_MOUNT_INFORMATION mount{};
    if (const std::uint32_t result = getVolumeMountInformation(mount)) return result;
    Shared& s = shared();
    info.writeProtected = mount.WriteProtectReasonFlags != 0;
    info.writeOnce = isWriteOnceMedium(mount.MediumType);
    Shared::Medium& medium = s.media[rootPath()];
    medium.writeOnce = info.writeOnce;
    // Records which disc the facts came from; mediumOf reads them again once the generation at the
    // root differs.
    if (const VolumeHandle handle = getVolumeHandle()) medium.generation = handle->generation();
    // Rewritable media always pass. Of the write-once types only 0xD2 can, and then only with the
    // exact states listed. For VolumeStatus the low four bits must be clear and 0x80 set: 0x80 and
    // 0x90 pass, 0x81 and 0x10 do not.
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

// Sorts the disc into a layer type: 0xC3 first, then write-once, and by zone count for the rest.
// On failure the type this object already had is kept.
std::uint32_t ZymaCtrlVolume::setupDiscLayerType(const discfs::ZYMA_MOUNT_INFORMATION& mount, bool writeOnce) {
    Shared& s = shared();
    bool& tripleLayer = s.media[rootPath()].tripleLayer;
    // Cleared before anything can fail, so the fact does not carry over from a disc that was there
    // before.
    tripleLayer = false;
    DiscLayerType type = TWO_ZONES;
    if (mount.MediumType == 0xC3) {
        tripleLayer = true;
        type = TRIPLE_LAYER_RE;
    } else if (writeOnce) {
        type = WRITE_ONCE;
    } else {
        // Only the remaining media are asked for zones; 2 and 3 are known counts, and any other
        // number refuses the disc.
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

// The log line asks writeOnce(), which may open the root again through mediumOf. That nested open
// finds the count already above 0 and does not come back here, so the recursion ends.
void ZymaCtrlVolume::checkRMedia() {
    Guard guard(shared().lock);
    MountInfo info;
    if (setupVolumeMountStatus(info) == 0 || shared().media.count(rootPath()))
        VOLUME_LOG(kFile, L"ZymaCtrlVolume::checkRMedia", 1, L"Media type = %ls", mediaText(writeOnce()));
}

std::optional<ZymaCtrlVolume::DiscLayerType> ZymaCtrlVolume::getDiscLayerType() {
    // The type belongs to the object, not to the root, so an object that joined an open handle has
    // none yet and reads it here. It stays empty if the read fails.
    if (!m_discLayerType) {
        MountInfo info;
        setupVolumeMountStatus(info);
    }
    return m_discLayerType;
}

// Uses a short-lived object whose destructor gives the open count back; empty when the volume
// cannot be opened.
std::optional<ZymaCtrlVolume::DiscLayerType> ZymaCtrlVolume::getDiscLayerType(const std::wstring& volumePath) {
    ZymaCtrlVolume volume(volumePath);
    if (!volume.openVolumeHandle()) return std::nullopt;
    return volume.getDiscLayerType();
}

// Empty means the volume could not be opened, which is different from false.
std::optional<bool> ZymaCtrlVolume::isRMedia(const std::wstring& volumePath) {
    ZymaCtrlVolume volume(volumePath);
    if (!volume.openVolumeHandle()) return std::nullopt;
    return volume.writeOnce();
}

namespace {

// The facts held for root, read again through a short open when none are held yet or they were
// read from another disc at that root.
Shared::Medium mediumOf(const std::string& root) {
    // An empty root has both facts false and is never looked up or opened.
    if (root.empty()) return {};
    Shared& s = shared();
    {
        Guard guard(s.lock);
        const auto it = s.media.find(root);
        discfs::State state;
        // The kept facts are used only while the disc's state can be read and still has their
        // generation.
        if (it != s.media.end() && discfs::readState(root, state) == 0 && state.generation == it->second.generation)
            return it->second;
    }
    ZymaCtrlVolume volume(AnnulusFileIO::widePath(root));
    ZymaCtrlVolume::MountInfo info;
    // The open reads the mount only when it is the first on the root. The explicit read refreshes
    // the facts when another object already had it open.
    if (volume.openVolumeHandle()) volume.setupVolumeMountStatus(info);
    Guard guard(s.lock);
    const auto it = s.media.find(root);
    return it == s.media.end() ? Shared::Medium{} : it->second;
}

}  // namespace

bool ZymaCtrlVolume::writeOnceOf(const std::string& root) { return mediumOf(root).writeOnce; }
bool ZymaCtrlVolume::tripleLayerOf(const std::string& root) { return mediumOf(root).tripleLayer; }
bool ZymaCtrlVolume::writeOnce() const { return writeOnceOf(rootPath()); }
bool ZymaCtrlVolume::tripleLayer() const { return tripleLayerOf(rootPath()); }

bool ZymaCtrlVolume::reserveFileCreartion(std::int32_t numberOfFiles, std::int32_t numberOfDirectories) {
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::reserveFileCreartion", 1,
               L"ZYMACTL_RESERVE_FILE_CREATION NumberOfFiles=%d, NumberOfDirectories=%d\n", numberOfFiles,
               numberOfDirectories);
    // The control takes both numbers in one block, files first and directories second.
    const std::int32_t input[2] = {numberOfFiles, numberOfDirectories};
    const std::uint32_t error =
        sendControl(getVolumeHandle(), discfs::ZYMACTL_RESERVE_FILE_CREATION, input, sizeof input, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::reserveFileCreartion", L"ZYMACTL_RESERVE_FILE_CREATION error GetLastError()=0x%08X",
                     error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    return true;
}

// Once marked, openVolumeHandleForChange answers kIsolated for this volume until
// clearVolumeIsolated takes the mark away.
bool ZymaCtrlVolume::markVolumeIsolated() {
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::markVolumeIsolated", 1, L"ZYMACTL_MARK_VOLUME_ISOLATED...");
    const std::uint32_t error = sendControl(getVolumeHandle(), discfs::ZYMACTL_MARK_VOLUME_ISOLATED, nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::markVolumeIsolated", L"ZYMACTL_MARK_VOLUME_ISOLATED error GetLastError()=0x%08X",
                     error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    return true;
}

// Also false when the mount information cannot be read, for instance because nobody has the volume
// open.
bool ZymaCtrlVolume::isVolumeIsolated() {
    discfs::ZYMA_MOUNT_INFORMATION info{};
    return getVolumeMountInformation(info) == 0 && (info.VolumeStatus & discfs::kVolumeStatusIsolated) != 0;
}

bool ZymaCtrlVolume::clearVolumeIsolated() {
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::clearVolumeIsolated", 1, L"ZYMACTL_CLEAR_VOLUME_ISOLATED...");
    const std::uint32_t error = sendControl(getVolumeHandle(), discfs::ZYMACTL_CLEAR_VOLUME_ISOLATED, nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::clearVolumeIsolated",
                     L"ZYMACTL_CLEAR_VOLUME_ISOLATED error GetLastError()=0x%08X", error);
        NorlWriterLastError::NorlLastErrorManager::set(error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::incrementWriteRotationCounter() { return incrementWriteRotationCounter(getVolumeHandle()); }

bool ZymaCtrlVolume::incrementWriteRotationCounter(const VolumeHandle& handle) {
    // A write-once disc gets no control and still counts as success. Without a handle the medium
    // is not asked for, and the control below fails.
    if (handle && writeOnceOf(handle->root())) return true;
    VOLUME_LOG(kFile, L"ZymaCtrlVolume::incrementWriteRotationCounter", 1, L"ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER ");
    const std::uint32_t error = sendControl(handle, discfs::ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER, nullptr, 0, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::incrementWriteRotationCounter",
                     L"ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER error GetLastError()=0x%08X", error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::setVolumeFsVersion(unsigned char version) {
    // The control takes four bytes: the version first, the other three zero.
    const std::uint8_t input[4] = {version, 0, 0, 0};
    const std::uint32_t error =
        sendControl(getVolumeHandle(), discfs::ZYMACTL_SET_VOLUME_FS_VERSION, input, sizeof input, nullptr, 0);
    if (error) {
        VOLUME_ERROR(kFile, L"ZymaCtrlVolume::setVolumeFsVersion", L"ZYMACTL_SET_VOLUME_FS_VERSION error GetLastError()=0x%08X",
                     error);
        return false;
    }
    return true;
}

bool ZymaCtrlVolume::setVolumeFsVersion10() {
    const std::string root = rootPath();
    struct stat st{};
    // A volume that already has the USERDATA folder keeps its version: the answer is true and
    // nothing is sent.
    if (!root.empty() && ::stat((root + "/QARIN/USERDATA").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return setVolumeFsVersion(0);
}

bool ZymaCtrlVolume::setVolumeFsVersion15() {
    Guard guard(shared().lock);
    return setVolumeFsVersion(6);
}

// Only the value 1 turns the mode on; a missing value or any other number gives false.
bool ZymaCtrlVolume::readSECDeleteMode() {
    const auto value = win32::readSettingsDword(kSettingsKey, L"SECDeleteMode");
    return value && *value == 1;
}

// A missing setting leaves the value held so far in place.
void ZymaCtrlVolume::reloadRefOP() {
    if (const auto value = win32::readSettingsDword(kSettingsKey, L"RefOP"))
        shared().refOP = static_cast<std::int32_t>(*value);
}

_NORL_DRIVE_TYPE ZymaCtrlVolume::getDriveType() {
    Guard guard(shared().lock);
    return shared().driveType;
}
std::uint32_t ZymaCtrlVolume::getMaxWriteRetryR() {
    Guard guard(shared().lock);
    return shared().maxWriteRetryR;
}
// Reads no setting, so reloadTESKMode turns the mode on whatever setTESKMode chose before.
bool ZymaCtrlVolume::readTESKMode() { return true; }

std::uint32_t ZymaCtrlVolume::getFwVersion() {
    Guard guard(shared().lock);
    return shared().fwVersion;
}
void ZymaCtrlVolume::setFwVersion(std::uint32_t version) {
    Guard guard(shared().lock);
    shared().fwVersion = version;
}
std::int32_t ZymaCtrlVolume::getRefOP() {
    Guard guard(shared().lock);
    return shared().refOP;
}
void ZymaCtrlVolume::setRefOP(std::int32_t refOP) {
    Guard guard(shared().lock);
    shared().refOP = refOP;
}
void ZymaCtrlVolume::setDriveType(_NORL_DRIVE_TYPE type) {
    Guard guard(shared().lock);
    shared().driveType = type;
}
void ZymaCtrlVolume::setMaxWriteRetryR(std::uint32_t retries) {
    Guard guard(shared().lock);
    shared().maxWriteRetryR = retries;
}
bool ZymaCtrlVolume::isSECDeleteMode() {
    Guard guard(shared().lock);
    return shared().secDeleteMode;
}
void ZymaCtrlVolume::setSECDeleteMode(bool mode) {
    Guard guard(shared().lock);
    shared().secDeleteMode = mode;
}
// Replaces whatever setSECDeleteMode chose with the stored setting, so a missing setting turns the
// mode off.
void ZymaCtrlVolume::reloadSECDeleteMode() {
    Guard guard(shared().lock);
    shared().secDeleteMode = readSECDeleteMode();
}
bool ZymaCtrlVolume::isTESKMode() {
    Guard guard(shared().lock);
    return shared().teskMode;
}
void ZymaCtrlVolume::setTESKMode(bool mode) {
    Guard guard(shared().lock);
    shared().teskMode = mode;
}
void ZymaCtrlVolume::reloadTESKMode() {
    Guard guard(shared().lock);
    shared().teskMode = readTESKMode();
}
bool ZymaCtrlVolume::isNorl23Mode() {
    Guard guard(shared().lock);
    return shared().norl23Mode;
}
void ZymaCtrlVolume::setNorl23Mode(bool mode) {
    Guard guard(shared().lock);
    shared().norl23Mode = mode;
}
bool ZymaCtrlVolume::isCreateVolume() {
    Guard guard(shared().lock);
    return shared().createVolume;
}
void ZymaCtrlVolume::setCreateVolume(bool creating) {
    Guard guard(shared().lock);
    shared().createVolume = creating;
}
bool ZymaCtrlVolume::isNewAllocatedVolume() {
    Guard guard(shared().lock);
    return shared().isNewAllocatedVolume;
}
void ZymaCtrlVolume::setNewAllocatedVolume(bool allocated) {
    Guard guard(shared().lock);
    shared().isNewAllocatedVolume = allocated;
}
bool ZymaCtrlVolume::isSerializedNRTFilesModified() {
    Guard guard(shared().lock);
    return shared().isSerializedNRTFilesModified;
}
void ZymaCtrlVolume::setSerializedNRTFilesModified(bool modified) {
    Guard guard(shared().lock);
    shared().isSerializedNRTFilesModified = modified;
}
// Both facts are looked up by root, which may open the volume for a moment when none are held or
// the disc has changed. A path without a root has both false, so the answer for it is true.
bool ZymaCtrlVolume::isEnableFSVerUpdate() const { return !writeOnce() && !tripleLayer(); }

// Adds up all roots: two objects open on one root and one on another give 3.
int ZymaCtrlVolume::openCounter() {
    Guard guard(shared().lock);
    int n = 0;
    for (const auto& [root, v] : shared().volumes) n += v.openCounter;
    return n;
}

int ZymaCtrlVolume::privilegedCounter() {
    Guard guard(shared().lock);
    int n = 0;
    for (const auto& [root, v] : shared().volumes) n += v.enterPrivilegedModeCounter;
    return n;
}
std::uint32_t ZymaCtrlVolume::executionState() { return shared().executionState; }
// Objects still alive keep their own marks. Their later close or exit finds no entry and does
// nothing, as long as nobody has opened that root again in between.
void ZymaCtrlVolume::resetForTest() {
    Shared& s = shared();
    Guard guard(s.lock);
    s.volumes.clear();
    s.privilegedRoots = 0;
    s.media.clear();
    s.driveType = 0;
    s.maxWriteRetryR = 0;
    s.fwVersion = 0;
    s.refOP = 0;
    s.secDeleteMode = false;
    s.teskMode = false;
    s.norl23Mode = false;
    s.createVolume = false;
    // The one flag that starts as true; these values must stay the same as the initialisers in
    // Shared.
    s.isNewAllocatedVolume = true;
    s.isSerializedNRTFilesModified = false;
    s.executionState = kContinuous;
}
