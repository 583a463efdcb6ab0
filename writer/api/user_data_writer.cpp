#include "api/user_data_writer.h"

#include <filesystem>
#include "api/NorlLogger.h"
#include "api/UtilFiles.h"
#include "discfs.h"
#include "volume/volume_common.h"
#include "volume/zyma_ctrl_volume.h"
#include "volume/zyma_volume.h"

namespace TRUVKOB {

namespace {

const wchar_t kFile[] = L"UserDataManager.cpp";
constexpr std::uint32_t kFolderCreateFailed = 0x8A000001;
constexpr std::uint32_t kFolderRemoveFailed = 0x8A000002;
constexpr std::uint32_t kMoveFailed = 0x8A000003;
constexpr std::uint32_t kDeleteFailed = 0x8A000004;
constexpr std::uint32_t kAttributesFailed = 0x8A000005;
constexpr std::uint32_t kMarkDirtyFailed = 0x8A000006;
constexpr std::uint32_t kReserveRefused = 0x86000014;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kMoveReplaceExisting = 0x1;

#define USERDATA_LOG(function, ...) NorlLogger::logWrite(2, 1, false, kFile, (function), __LINE__, __VA_ARGS__)

// The control volume of the root in privileged mode for one operation.
struct Session {
    explicit Session(const std::wstring& root) : volume(root) {}
    std::uint32_t begin(bool reserveFolder) {
        if (const std::uint32_t rc = volume.openVolumeHandleAndEnterPrivilegedMode()) return rc;
        if (reserveFolder && !volume.reserveFileCreartion(0, 1)) return kReserveRefused;
        if (ZymaCtrlVolume::isRMedia()) {
            AnnulusFileIO::ZYMAVolume disc;
            disc.attachHandle(volume.getVolumeHandle());
            if (!disc.markVolumeDirty(0)) return kMarkDirtyFailed;
        }
        return 0;
    }
    ZymaCtrlVolume volume;
};

// Records the failure the way a failed system call would and gives the operation's code.
std::uint32_t failed(std::uint32_t error, std::uint32_t code) {
    NorlWriterLastError::NorlLastErrorManager::set(error);
    return code;
}

std::uint32_t pathOrRefuse(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path,
                           const wchar_t* function, std::uint32_t code) {
    if (userDataPath(root, name, generalArea, path)) return 0;
    USERDATA_LOG(function, L"refused name [%ls]\n", name.c_str());
    return failed(kErrorInvalidName, code);
}

}  // namespace

bool userDataPath(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path) {
    if (name.empty() || name[0] == L'\\' || name[0] == L'/' || (name.size() > 1 && name[1] == L':')) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        if (name.compare(start, end - start, L"..") == 0) return false;
        start = end + 1;
    }
    path = root + (generalArea ? L"\\Dummies\\" : L"\\QARIN\\USERDATA\\") + name;
    return true;
}

std::uint32_t CreateUserDataDirectory(const std::wstring& root, const std::wstring& name, const void* security,
                                      bool generalArea) {
    const wchar_t* fn = L"TRUVKOB::CreateUserDataDirectory";
    std::wstring path;
    if (const std::uint32_t rc = pathOrRefuse(root, name, generalArea, path, fn, kFolderCreateFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(true)) return rc;
    if (const std::uint32_t error = discfs::makeFolder(AnnulusFileIO::nativePath(path))) {
        USERDATA_LOG(fn, L"::CreateDirectoryW(%ls,%p) error GetLastError()=0x%08X\n", path.c_str(), security, error);
        return failed(error, kFolderCreateFailed);
    }
    return 0;
}

std::uint32_t DeleteUserDataFile(const std::wstring& root, const std::wstring& name, bool generalArea) {
    const wchar_t* fn = L"TRUVKOB::DeleteUserDataFile";
    std::wstring path;
    if (const std::uint32_t rc = pathOrRefuse(root, name, generalArea, path, fn, kDeleteFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(false)) return rc;
    if (const std::uint32_t error = discfs::removeFile(AnnulusFileIO::nativePath(path))) {
        USERDATA_LOG(fn, L"::DeleteFileW(%ls) error GetLastError()=0x%08X\n", path.c_str(), error);
        return failed(error, kDeleteFailed);
    }
    return 0;
}

namespace {

std::uint32_t moveFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                       std::uint32_t flags, bool generalArea, bool withFlags) {
    const wchar_t* fn = withFlags ? L"TRUVKOB::MoveUserDataFileEx" : L"TRUVKOB::MoveUserDataFile";
    std::wstring from, to;
    if (const std::uint32_t rc = pathOrRefuse(root, oldName, generalArea, from, fn, kMoveFailed)) return rc;
    if (const std::uint32_t rc = pathOrRefuse(root, newName, generalArea, to, fn, kMoveFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(false)) return rc;
    const std::string target = AnnulusFileIO::nativePath(to);
    std::uint32_t error = 0;
    std::error_code ec;
    if ((flags & kMoveReplaceExisting) && std::filesystem::is_regular_file(target, ec))
        error = discfs::removeFile(target);
    if (!error) error = discfs::renameFile(AnnulusFileIO::nativePath(from), target);
    if (!error) return 0;
    if (withFlags)
        USERDATA_LOG(fn, L"::MoveFileExW(%ls,%ls,%lu) error GetLastError()=0x%08X\n", from.c_str(), to.c_str(),
                     static_cast<unsigned long>(flags), error);
    else
        USERDATA_LOG(fn, L"::MoveFileW(%ls,%ls) error GetLastError()=0x%08X\n", from.c_str(), to.c_str(), error);
    return failed(error, kMoveFailed);
}

}  // namespace

std::uint32_t MoveUserDataFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                               bool generalArea) {
    return moveFile(root, oldName, newName, 0, generalArea, false);
}

std::uint32_t MoveUserDataFileEx(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                                 std::uint32_t flags, bool generalArea) {
    return moveFile(root, oldName, newName, flags, generalArea, true);
}

std::uint32_t RemoveUserDataDirectory(const std::wstring& root, const std::wstring& name, bool generalArea) {
    const wchar_t* fn = L"TRUVKOB::RemoveUserDataDirectory";
    std::wstring path;
    if (const std::uint32_t rc = pathOrRefuse(root, name, generalArea, path, fn, kFolderRemoveFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(false)) return rc;
    if (const std::uint32_t error = discfs::removeFolder(AnnulusFileIO::nativePath(path))) {
        USERDATA_LOG(fn, L"::RemoveDirectoryW(%ls) error GetLastError()=0x%08X\n", path.c_str(), error);
        return failed(error, kFolderRemoveFailed);
    }
    return 0;
}

std::uint32_t SetUserDataFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes,
                                        bool generalArea) {
    const wchar_t* fn = L"TRUVKOB::SetUserDataFileAttributes";
    std::wstring path;
    if (const std::uint32_t rc = pathOrRefuse(root, name, generalArea, path, fn, kAttributesFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(false)) return rc;
    // The stand-in file system keeps no attributes: the call only needs the file to exist.
    std::error_code ec;
    if (!std::filesystem::exists(AnnulusFileIO::nativePath(path), ec)) {
        const std::uint32_t error = discfs::kErrorFileNotFound;
        USERDATA_LOG(fn, L"::SetFileAttributesW(%ls,%lu) error GetLastError()=0x%08X\n", path.c_str(),
                     static_cast<unsigned long>(attributes), error);
        return failed(error, kAttributesFailed);
    }
    return 0;
}

}  // namespace TRUVKOB
