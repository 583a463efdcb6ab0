/*
 * Holds the checks that come before a file or folder is written on a volume. Construction settles
 * a status from the naming mode and the volume's change guard, and good() reports it later.
 * fileSystemNameCheck writes its failure into that same status, while the free-space and
 * reservation checks only return their codes, so a caller has to look at both. The space check
 * works through the handle of m_ctrlVolume, so that handle should be open first.
 */
#include "writer/volume/obase.h"

#include <limits>
#include "writer/base/NorlLogger.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/vol_free_space.h"
#include "writer/volume/usb_manager.h"
#include "writer/volume/zyma_volume.h"

namespace {

constexpr std::uint32_t kNamingModeError = 0x86000006;
constexpr std::uint32_t kFileSystemOther = 0x8600000E;
constexpr std::uint32_t kFileSystemQueryFailed = 0x8600000D;
constexpr std::uint32_t kFreeSpaceQueryFailed = 0x86000012;
constexpr std::uint32_t kFreeSpaceShort = 0x86000013;
constexpr std::uint32_t kReserveRefused = 0x86000014;
constexpr std::int64_t kBlockBytes = 2048;
constexpr std::int64_t kWriteOnceMinimum = 1073741824;

}  // namespace

OBase::OBase(const std::wstring& rootPath, const std::wstring&, _NORL_NAMING_MODE namingMode,
             WriteMode writeMode, FILE_TYPE fileType, std::int32_t, Access access)
    : m_ctrlVolume(rootPath),
      m_namingMode(namingMode),
      m_rootPath(rootPath),
      m_writeMode(writeMode),
      m_fileType(fileType) {
    // Tested before the guard, so a bad naming mode is the code good() gives, whatever the state
    // of the volume.
    if (namingMode != 1 && namingMode != 2) {
        m_status = kNamingModeError;
        return;
    }
    // Every writer works through its target object, so this is where each asks the volume's one
    // guard: a write-protected or isolated volume is refused before anything is written. A root
    // that names no place is no volume; the content's own checks refuse it.
    if (access == Access::Read) return;
    const std::string native = AnnulusFileIO::nativePath(rootPath);
    if (!native.empty() && native.front() == '/') m_status = m_ctrlVolume.openVolumeHandleForChange();
}

OBase::~OBase() = default;

std::wstring OBase::getTargetFolderPath() const {
    if (m_targetFolderName.empty()) return m_basePath;
    std::wstring path = m_basePath + m_targetFolderName;
    // back() needs a non-empty path, which the early return on an empty folder name guarantees.
    if (path.back() != L'\\') path += L'\\';
    return path;
}

bool OBase::fileSystemNameCheck() {
    // Success leaves m_status alone, so an earlier refusal from the constructor still shows in
    // good().
    switch (m_ctrlVolume.fileSystemNameCheck()) {
        case ZymaCtrlVolume::FILESYSTEM_OTHER:
            m_status = kFileSystemOther;
            return false;
        case ZymaCtrlVolume::FILESYSTEM_QUERY_FAILED:
            m_status = kFileSystemQueryFailed;
            return false;
        default:
            return true;
    }
}

std::int64_t OBase::getMinimumFreeSpaceSize() const {
    const bool tripleLayer = m_ctrlVolume.tripleLayer();
    std::int64_t result;
    // Modes 1 and 2 need 7 MiB, or 16 MiB on triple-layer media; every other mode needs 21 MiB, or
    // 32 MiB.
    if (m_writeMode == 1 || m_writeMode == 2)
        result = tripleLayer ? 16777216 : 7340032;
    else
        result = tripleLayer ? 33554432 : 22020096;
    NorlLogger::logWrite(0, NorlLogger::LOG_DEBUG, false, nullptr, L"getMinimumFreeSpaceSize", __LINE__,
                         L"getMinimumFreeSpaceSize() result=%lld", static_cast<long long>(result));
    return result;
}

std::uint32_t OBase::checkFreeSpaceSize() {
    const VolumeHandle handle = m_ctrlVolume.getVolumeHandle();
    if (m_ctrlVolume.writeOnce()) {
        auto volume = std::make_shared<AnnulusFileIO::ZYMAVolume>();
        volume->attachHandle(handle);
        auto manager = AnnulusFileIO::USBManager::create(volume, AnnulusFileIO::kWriteClip);
        if (!manager) return kFreeSpaceShort;
        const std::int64_t blocks = manager->getRemainingSize();
        // An unlimited count would overflow when turned into bytes; it is plenty of room.
        if (blocks >= std::numeric_limits<std::int64_t>::max() / kBlockBytes) return 0;
        // The limit is 524288 blocks: that many make exactly 1073741824 bytes and pass, one fewer
        // is short.
        return blocks * kBlockBytes >= kWriteOnceMinimum ? 0 : kFreeSpaceShort;
    }
    // Whole free 32-block units of zone 0, as the driver's bitmap shows them.
    VolumeFreeSpace space;
    space.attachHandle(handle);
    const std::optional<std::uint64_t> freeBytes = space.getFreeSize();
    if (!freeBytes) return kFreeSpaceQueryFailed;
    // Exactly the minimum is enough. The cast loses nothing, since the minimum is one of four
    // positive constants.
    return *freeBytes < static_cast<std::uint64_t>(getMinimumFreeSpaceSize()) ? kFreeSpaceShort : 0;
}

std::uint32_t OBase::reserveFileCreation() {
    const ReserveFileCreationInfo info = getReserveFileCreationInfo();
    // The base class asks for nothing, so only a derived class that overrides
    // getReserveFileCreationInfo gets as far as the volume here.
    if (info.numberOfFiles == 0 && info.numberOfFolders == 0) return 0;
    return m_ctrlVolume.reserveFileCreartion(info.numberOfFiles, info.numberOfFolders) ? 0 : kReserveRefused;
}

std::uint32_t OBase::checkZymaFreeSpaceAndReserve() {
    // The reservation comes first, and its refusal is returned without the free space being looked
    // at.
    if (const std::uint32_t rc = reserveFileCreation(); rc != 0) return rc;
    return checkFreeSpaceSize();
}
