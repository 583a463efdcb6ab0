/*
 * Manages files and folders in a volume's user data areas and streams data into them. The path
 * functions each check the relative name, begin a Session on the volume and then call discfs,
 * giving back zero or an error code. For streaming, UserDataFileIO collects writes in buffers,
 * hands full or flushed ones to an engine working on the open file, and tracks the caller's
 * position itself. UserDataWriter sits on top, flushing before operations that need the buffered
 * bytes in the file and turning nonzero codes into NorlWriterException. Data can move only between
 * a successful setup and close.
 */
#include "writer/api/user_data_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/volume/usb_manager.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/zyma_volume.h"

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
constexpr std::uint32_t kFileAttributeReadOnly = 0x1;

// A macro rather than a function, so that __LINE__ gives the line of the call and not one fixed
// line in a helper.
#define USERDATA_LOG(function, ...) NorlLogger::logWrite(2, 1, false, kFile, (function), __LINE__, __VA_ARGS__)

// The control volume of the root in privileged mode for one operation.
struct Session {
    explicit Session(const std::wstring& root) : volume(root) {}
    // Gives zero once the volume is ready for a change, otherwise the code of the first step that
    // refused. Callers must stop on a nonzero code before touching the file system.
    std::uint32_t begin(bool reserveFolder) {
        // Write-protected and isolated volumes are refused by every writer alike.
        if (const std::uint32_t rc = volume.openVolumeHandleForChange()) return rc;
        if (const std::uint32_t rc = volume.enterPrivilegedMode(true)) return rc;
        // Only folder creation asks for a reservation. It needs privileged mode, so it follows
        // that step, and a refusal ends the operation before anything on the volume has changed.
        if (reserveFolder && !volume.reserveFileCreartion(0, 1)) return kReserveRefused;
        // Asked after enterPrivilegedMode because the write-once answer is only known from then
        // on. Such a volume is marked dirty before the change itself, so a failed mark leaves the
        // files untouched.
        if (volume.writeOnce()) {
            AnnulusFileIO::ZYMAVolume disc;
            // Works on the handle the session already holds instead of opening the volume a second
            // time.
            disc.attachHandle(volume.getVolumeHandle());
            if (!disc.markVolumeDirty(0)) return kMarkDirtyFailed;
        }
        return 0;
    }
    // Held by value, so the volume object lives until the calling function returns, which covers
    // the file system call made after begin().
    ZymaCtrlVolume volume;
};

// Records the failure the way a failed system call would and gives the operation's code.
std::uint32_t failed(std::uint32_t error, std::uint32_t code) {
    // Two results reach the caller: the underlying cause through the last-error manager, and the
    // returned code, which only tells which operation failed.
    NorlWriterLastError::NorlLastErrorManager::set(error);
    return code;
}

// Shared entry check of the path functions. A bad name is logged and reported as error 123
// together with the operation's own code, before any Session exists, so the volume is not opened
// for it.
std::uint32_t pathOrRefuse(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path,
                           const wchar_t* function, std::uint32_t code) {
    if (userDataPath(root, name, generalArea, path)) return 0;
    USERDATA_LOG(function, L"refused name [%ls]\n", name.c_str());
    return failed(kErrorInvalidName, code);
}

}  // namespace

// Turns a relative name into a full path below the chosen area and leaves path unchanged when it
// refuses. The rules keep the result under that area: no empty name, no leading separator, no
// drive prefix such as "C:x", and no ".." component.
bool userDataPath(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path) {
    if (name.empty() || name[0] == L'\\' || name[0] == L'/' || (name.size() > 1 && name[1] == L':')) return false;
    std::size_t start = 0;
    // The bound includes name.size() so that the last component, or an empty one after a trailing
    // separator, is handled like the others. For "a\..\b" the pieces are "a", ".." and "b", and
    // the second one refuses the name.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        // Compares the whole component, so "a..b" and "..." are accepted while ".." is not,
        // whichever separator surrounds it.
        if (name.compare(start, end - start, L"..") == 0) return false;
        start = end + 1;
    }
    // The root is joined as it stands and the area prefix brings its own backslash: root "E:" with
    // name "a.txt" gives "E:\QARIN\USERDATA\a.txt", or "E:\Dummies\a.txt" for the general area.
    path = root + (generalArea ? L"\\Dummies\\" : L"\\QARIN\\USERDATA\\") + name;
    return true;
}

// Creates one folder under a session that also reserves room for it. The security pointer is only
// written to the log and has no effect on the folder.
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

// Needs no reservation, as nothing new is created; the session still brings the volume into
// privileged mode and marks write-once media dirty.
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

// Common body of both move functions. withFlags selects the function name and the wording of the
// log, while flags decides whether an existing target is replaced. Both names are checked against
// the same area, so a move cannot cross from one area to the other.
std::uint32_t moveFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                       std::uint32_t flags, bool generalArea, bool withFlags) {
    const wchar_t* fn = withFlags ? L"TRUVKOB::MoveUserDataFileEx" : L"TRUVKOB::MoveUserDataFile";
    std::wstring from, to;
    if (const std::uint32_t rc = pathOrRefuse(root, oldName, generalArea, from, fn, kMoveFailed)) return rc;
    // The second name is checked before the session begins, so a refused target also leaves the
    // volume unopened.
    if (const std::uint32_t rc = pathOrRefuse(root, newName, generalArea, to, fn, kMoveFailed)) return rc;
    Session session(root);
    if (const std::uint32_t rc = session.begin(false)) return rc;
    const std::string target = AnnulusFileIO::nativePath(to);
    std::uint32_t error = 0;
    std::error_code ec;
    // Replacement applies to regular files; a folder at the target is left for renameFile to
    // judge. The error_code overload keeps a failed lookup from throwing and makes it count as no
    // file to replace.
    if ((flags & kMoveReplaceExisting) && std::filesystem::is_regular_file(target, ec))
        error = discfs::removeFile(target);
    // Skipped when removing the old target failed, so the error reported is that of the removal.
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
    // With flags 0 the replace bit is clear, so an existing target is not removed beforehand.
    return moveFile(root, oldName, newName, 0, generalArea, false);
}

std::uint32_t MoveUserDataFileEx(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                                 std::uint32_t flags, bool generalArea) {
    // Of the flags only bit 0x1 changes what happens; the remaining bits just appear in the log.
    return moveFile(root, oldName, newName, flags, generalArea, true);
}

// Same sequence as deleting a file, but through removeFolder and with a code of its own, so the
// caller can tell the two operations apart.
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
    // The read-only attribute is the owner's write permission; the other attributes the stand-in
    // file system does not keep. The change passes the volume's fault table like its own calls.
    const std::string native = AnnulusFileIO::nativePath(path);
    // setWritable is reached only if the fault table gives zero here; any other value is reported
    // just like a failure of the change itself.
    std::uint32_t error = discfs::faultFor(discfs::volumeRootOf(native), "attributes");
    // Only bit 0x1 is looked at: attributes 0x21 make the file read-only, 0x20 makes it writable.
    // Passing 0 therefore clears an earlier read-only state.
    if (!error) error = discfs::setWritable(native, (attributes & kFileAttributeReadOnly) == 0);
    if (error) {
        USERDATA_LOG(fn, L"::SetFileAttributesW(%ls,%lu) error GetLastError()=0x%08X\n", path.c_str(),
                     static_cast<unsigned long>(attributes), error);
        return failed(error, kAttributesFailed);
    }
    return 0;
}

}  // namespace TRUVKOB

namespace TRUVKOB {

namespace {

const wchar_t kIoFile[] = L"UserDataFileIO.cpp";
constexpr std::uint32_t kGenericWrite = AnnulusFileIO::kGenericWrite;
constexpr std::uint32_t kShareDelete = 0x4;
constexpr std::uint32_t kNoBuffering = 0x20000000;
constexpr std::uint64_t kBlockBytes = 2048;
constexpr std::uint64_t kAnnulusBlocks = 32;

#define USERDATA_IO_LOG(kind, level, function, ...) \
    NorlLogger::logWrite(kind, level, false, kIoFile, (function), __LINE__, __VA_ARGS__)

// Gives the size in bytes of one stream buffer, which is also the size the engine is set up with.
std::uint64_t maxAnnulusBytes(bool generalArea) {
    if (generalArea) {
        AnnulusFileIO::AnnulusParam params;
        AnnulusFileIO::USBManager::getDefaultParam(params, AnnulusFileIO::kWriteUserData, 2, false);
        // At least one block is assumed, so a zero or negative parameter still yields 2048 bytes
        // and not an empty or wrapped size.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(params.maxAnnulusSize, 1)) * kBlockBytes;
    }
    const bool large = ZymaCtrlVolume::getDriveType() == 2 && ZymaCtrlVolume::getFwVersion() >= 1100;
    // The factor counts units of 32 blocks of 2048 bytes, that is 65536 bytes each: 269 gives
    // 17,629,184 bytes and 538 gives 35,258,368. Both fit the 32-bit size that setup passes to the
    // engine.
    return (large ? 538 : 269) * kAnnulusBlocks * kBlockBytes;
}

// A lookup error counts as "does not exist", since the error_code overload does not throw.
bool pathExists(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::exists(AnnulusFileIO::nativePath(path), ec);
}

// Asks the medium itself: the process-wide answer is only known once some volume entered privileged mode.
bool writeOnceMedia(const std::wstring& root) {
    ZymaCtrlVolume volume(root);
    ZymaCtrlVolume::MountInfo info;
    // The mount status is trusted only if both the open and the query succeed; otherwise the
    // process-wide answer below decides.
    if (volume.openVolumeHandle() && volume.setupVolumeMountStatus(info) == 0) return info.writeOnce;
    return volume.writeOnce();
}

}  // namespace

UserDataFileIO::UserDataFileIO(std::shared_ptr<OBase> target, std::shared_ptr<AnnulusFileIO::ZYMAFile> file)
    : m_file(std::move(file)), m_target(std::move(target)) {}

UserDataFileIO::~UserDataFileIO() = default;

// Prepares the stream in a fixed order: the write-once check, the buffers, the engine, then the
// file. The file comes late so that a failure to get memory or an engine does not leave a newly
// created or truncated file behind. After a failure from the engine's setup onwards m_engine is
// empty, and later calls answer kErrNotOpened.
std::uint32_t UserDataFileIO::setup(const std::wstring& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                    const void* securityAttributes, std::uint32_t creationDisposition,
                                    std::uint32_t flagsAndAttributes, const void* templateFile, bool generalArea) {
    const wchar_t* fn = L"TRUVKOB::UserDataFileIO::setup";
    USERDATA_IO_LOG(2, 1, fn,
                    L"desiredAccess_=0x%08X, securityAttributes_=%p, creationDisposition_=0x%08X, "
                    L"flagsAndAttributes_=0x%08X, templateFile_=%p\n",
                    desiredAccess, securityAttributes, creationDisposition, flagsAndAttributes, templateFile);
    if (!m_target || !m_file) return kErrOpen;
    // Write-once media cannot rewrite a user file in place: only an empty one may be opened for writing.
    if (!generalArea && writeOnceMedia(m_target->getQarinRootPath()) && (desiredAccess & kGenericWrite) &&
        (creationDisposition == AnnulusFileIO::kOpenExisting || creationDisposition == AnnulusFileIO::kOpenAlways) &&
        pathExists(path)) {
        // A separate file object asks for the size, so m_file stays unopened until the access is
        // accepted. It ends with this block, before the real open.
        AnnulusFileIO::ZYMAFile probe(1);
        if (!probe.openFile(path)) {
            USERDATA_IO_LOG(1, 2, fn, L"error occurred on ZYMAFile::openFile() for query of size of file.");
            return kErrOpen;
        }
        const std::int64_t size = probe.getFileSize();
        if (size < 0) {
            USERDATA_IO_LOG(1, 2, fn, L"error occurred on ZYMAFile::getFileSize().");
            return kErrSize;
        }
        // An empty file passes because nothing in it would be rewritten. Create dispositions and
        // files that do not exist yet skip this test altogether.
        if (size != 0) {
            USERDATA_IO_LOG(1, 2, fn,
                            L"KOB_RESULT_ERROR_INVALID_OPEN : desiredAccess_=0x%08X, securityAttributes_=%p, "
                            L"creationDisposition_=0x%08X, flagsAndAttributes_=0x%08X, templateFile_=%p\n",
                            desiredAccess, securityAttributes, creationDisposition, flagsAndAttributes, templateFile);
            return kErrInvalidOpen;
        }
    }
    m_capacity = maxAnnulusBytes(generalArea);
    USERDATA_IO_LOG(2, 1, fn, L"maxAnnulusSizeBytes=%lld", static_cast<long long>(m_capacity));
    try {
        // All buffers get the full capacity up front, so write() does not allocate for data. If
        // one allocation throws, the catch drops those already made and no half-filled set
        // remains.
        for (auto& buffer : m_buffers) {
            buffer = std::make_shared<AnnulusFileIO::BufferUserData>();
            buffer->setSize(m_capacity);
        }
    } catch (const std::exception&) {
        for (auto& buffer : m_buffers) buffer.reset();
        return kErrNoBuffer;
    }
    std::wstring qarin = m_target->getQarinRootPath();
    // Adds a separator only where one is needed: "E:" and "E:\" both become "E:\QARIN". An empty
    // root path stays relative, as "QARIN".
    if (!qarin.empty() && qarin.back() != L'\\' && qarin.back() != L'/') qarin += L'\\';
    qarin += L"QARIN";
    m_engine = std::make_shared<AnnulusFileIO::UserDataFileIOImpl>(qarin, generalArea ? 1 : 0,
                                                                   m_target->getWriteMode() == 3);
    // The cast narrows the 64-bit capacity to the 32 bits the engine takes, so the capacity has to
    // stay below 4 GiB.
    if (const std::uint32_t rc = m_engine->setup(static_cast<std::uint32_t>(m_capacity), 2, false, -1)) {
        m_engine.reset();
        return rc;
    }
    // The caller's access is only logged: the engine reads back what it writes, and no one else may share it.
    if (!m_file->createFile(path, AnnulusFileIO::kGenericRead | kGenericWrite, shareMode & kShareDelete,
                            const_cast<void*>(securityAttributes), creationDisposition,
                            flagsAndAttributes | kNoBuffering, const_cast<void*>(templateFile)) ||
        !m_file->isOpen()) {
        // Dropping the engine is what marks the stream as not open, because engineError tests
        // exactly this pointer.
        m_engine.reset();
        return kErrOpen;
    }
    // From here on the engine works on the same file object; m_file keeps a share of it for
    // getFileType and until close.
    const std::uint32_t rc = m_engine->open(m_file);
    if (rc) m_engine.reset();
    return rc;
}

// Gate in front of the data calls. It reports a missing engine or the result the engine has
// stored, so while an earlier failure remains stored, further calls return it instead of carrying
// on behind it.
std::uint32_t UserDataFileIO::engineError(const wchar_t* operation) {
    if (!m_engine) return kErrNotOpened;
    const std::uint32_t stored = m_engine->getLastResult();
    if (stored) {
        const std::wstring function = std::wstring(L"TRUVKOB::UserDataFileIO::") + operation;
        USERDATA_IO_LOG(1, 2, function.c_str(), L"already error exist. last error=%d", static_cast<int>(stored));
    }
    return stored;
}

// Gives the buffer being filled, or picks the first one the engine does not hold and makes it
// current. Null means that all are posted. It uses m_engine unchecked, so callers must have made
// sure that the engine exists.
std::shared_ptr<AnnulusFileIO::BufferUserData> UserDataFileIO::takeBuffer() {
    if (m_current) return m_current;
    for (const auto& buffer : m_buffers)
        if (buffer && !m_engine->isPosted(buffer.get())) return m_current = buffer;
    return nullptr;
}

std::uint32_t UserDataFileIO::flush() {
    if (const std::uint32_t rc = engineError(L"flush")) return rc;
    // With no current buffer a free one is taken, so the engine receives a flush request even when
    // nothing was written since the last one.
    auto buffer = takeBuffer();
    if (!buffer) return kErrNoBuffer;
    // Cleared before the hand-over: the buffer now belongs to the engine's work, and the next
    // write must pick another one.
    m_current.reset();
    return m_engine->flush(std::move(buffer));
}

// Sees the size the engine knows, without bytes still in the current buffer; flush first to
// include them. The output is set only on success.
std::uint32_t UserDataFileIO::getFileSize(std::int64_t& size) {
    if (const std::uint32_t rc = engineError(L"getFileSize")) return rc;
    const std::int64_t value = m_engine->getFileSize();
    // The engine answers a failure in place of the size.
    if (const std::uint32_t rc = m_engine->getLastResult()) return rc;
    if (value < 0) return kErrSize;
    size = value;
    return 0;
}

std::uint32_t UserDataFileIO::getFileType(std::uint32_t& type) {
    if (!m_file) return kErrNotOpened;
    type = m_file->getFileType();
    return 0;
}

// Reads through the engine alone, so buffered bytes must be flushed beforehand to be seen. The
// position moves by the count actually read, which may be less than size.
std::uint32_t UserDataFileIO::read(void* buffer, std::uint32_t size, std::uint32_t& read) {
    read = 0;
    if (const std::uint32_t rc = engineError(L"read")) return rc;
    if (const std::uint32_t rc = m_engine->read(buffer, size, read)) return rc;
    m_virtualFilePointer += read;
    return 0;
}

// Copies the data into buffers and posts each one as it fills. With a capacity of 100 and 90 bytes
// already held, a write of 250 takes 10, 100 and 100, posting three buffers, and leaves 40 in the
// fourth. On an error return, written tells how many bytes had been accepted.
std::uint32_t UserDataFileIO::write(const void* data, std::uint32_t size, std::uint32_t& written) {
    written = 0;
    // Comes before the engine check, so an empty write succeeds even on a stream that is closed or
    // holds an error.
    if (size == 0) return 0;
    if (const std::uint32_t rc = engineError(L"write")) return rc;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (written < size) {
        auto buffer = takeBuffer();
        if (!buffer) return kErrNoBuffer;
        std::uint32_t taken = 0;
        buffer->write(bytes + written, size - written, taken);
        written += taken;
        // Advances as bytes are buffered, not as they reach the disc, so the position matches what
        // the caller has written.
        m_virtualFilePointer += taken;
        // A buffer with room left has taken all that remained. It stays current and the next write
        // continues in it.
        if (!buffer->isFull()) break;
        USERDATA_IO_LOG(2, 1, L"TRUVKOB::UserDataFileIO::write", L"BufferFull size=%u", buffer->getWritePosition());
        m_current.reset();
        // The outcome is not examined here; a failure the engine has stored is returned by the
        // next call that passes engineError.
        m_engine->write(std::move(buffer));
        // A zero-capacity buffer would never fill the request: stop instead of spinning.
        if (taken == 0) return kErrNoBuffer;
    }
    return 0;
}

// Works out an absolute target from the start (0), the current position (1) or the end (2).
// Position and stream pointer change only once every step has succeeded.
std::uint32_t UserDataFileIO::seek(std::int64_t offset, std::int64_t& position, int whence) {
    const wchar_t* fn = L"TRUVKOB::UserDataFileIO::seek";
    if (const std::uint32_t rc = engineError(L"seek")) return rc;
    std::int64_t base = 0;
    switch (whence) {
        case 0: base = 0; break;
        case 1: base = m_virtualFilePointer; break;
        case 2: {
            auto buffer = takeBuffer();
            if (!buffer) return kErrNoBuffer;
            const std::int64_t size = m_engine->getFileSize();
            const std::int64_t pointer = m_engine->getFilePointer();
            if (const std::uint32_t rc = m_engine->getLastResult()) return rc;
            // Bytes still in the buffer may lie beyond the size the engine reports. With size
            // 1000, engine pointer 1000 and 200 buffered bytes the end is 1200, so an offset of
            // -50 leads to 1150.
            base = std::max<std::int64_t>(size, pointer + buffer->getWritePosition());
            break;
        }
        default: return kErrWhence;
    }
    std::int64_t target = 0;
    // A sum outside 64 bits is replaced by a limit: 0 when the offset is negative, otherwise half
    // of INT64_MAX, which leaves headroom for later additions. A plain negative result is raised
    // to 0 below.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX / 2;
    if (target < 0) target = 0;
    // Seeking to the current position costs nothing: the buffer stays current and the engine is
    // not called.
    if (target != m_virtualFilePointer) {
        USERDATA_IO_LOG(2, 1, fn, L"seekoffsetTemp=%lld m_virtualFilePointer=%lld To flush()",
                        static_cast<long long>(target), static_cast<long long>(m_virtualFilePointer));
        // The buffered bytes belong at the old position, so they must be handed over before the
        // engine's pointer moves.
        if (const std::uint32_t rc = flush()) return rc;
        if (const std::uint32_t rc = m_engine->seek(target)) return rc;
    }
    position = target;
    m_virtualFilePointer = target;
    return 0;
}

// Goes straight to the engine; bytes still buffered are not considered, so the caller flushes
// first.
std::uint32_t UserDataFileIO::setEndOfFile() {
    if (const std::uint32_t rc = engineError(L"setEndOfFile")) return rc;
    return m_engine->setEndOfFile();
}

std::uint32_t UserDataFileIO::setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite) {
    // Checks only that an engine exists and, unlike the data calls, does not stop at a stored
    // error.
    if (!m_engine) return kErrNotOpened;
    return m_engine->setFileTime(creation, lastAccess, lastWrite);
}

// Ends the stream and returns the first error met, while still closing and releasing everything. A
// second call finds no engine and returns 0.
std::uint32_t UserDataFileIO::close() {
    std::uint32_t result = 0;
    if (m_engine) {
        result = m_engine->getLastResult();
        // After an earlier failure no more data is sent. Otherwise the last buffer is flushed, or,
        // if all buffers are already posted, the engine is asked to synchronize.
        if (result == 0) {
            auto buffer = takeBuffer();
            m_current.reset();
            result = buffer ? m_engine->flush(std::move(buffer)) : m_engine->writeSynchronize();
        }
        // Runs even after an error, so the engine's file is closed in either case; its own code
        // counts only if nothing failed before.
        const std::uint32_t closed = m_engine->close();
        if (result == 0) result = closed;
    }
    // The engine's destruction ends its worker after the requests already posted.
    m_engine.reset();
    // Released after the engine, whose worker may still be using the file for posted requests.
    m_file.reset();
    m_target.reset();
    m_current.reset();
    return result;
}

}  // namespace TRUVKOB

namespace NorlWriter {

namespace {

const wchar_t kWriterFile[] = L"UserDataWriter.cpp";
constexpr std::uint32_t kNoVolume = 0x88000010;

std::string hexCode(std::uint32_t value) {
    // Eight hex digits and the terminator are the most a 32-bit value needs, so 16 characters
    // suffice.
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Bridge from result codes to exceptions: zero returns quietly, anything else throws. Code
// 0x88000010 from createFile reads "UserDataFileIO::createFile error : KOB_RESULT=0x88000010", and
// the number also travels in the exception itself.
void raiseOn(std::uint32_t code, const char* operation, const wchar_t* function) {
    if (code == 0) return;
    throw NorlWriterException(std::string(operation) + " error : KOB_RESULT=0x" + hexCode(code), code, kWriterFile,
                              function, 0, 0);
}

}  // namespace

// Builds the writer in steps, each of which throws on failure, so a returned writer has an open
// file behind it. Objects made before a failing step are released by their shared pointers.
std::shared_ptr<UserDataWriter> UserDataWriter::createFile(const std::wstring& root, const std::wstring& name,
                                                           std::uint32_t desiredAccess, std::uint32_t shareMode,
                                                           const void* securityAttributes,
                                                           std::uint32_t creationDisposition,
                                                           std::uint32_t flagsAndAttributes, const void* templateFile,
                                                           bool generalArea) {
    const wchar_t* fn = L"NorlWriter::UserDataWriter::createFile";
    std::wstring path;
    if (!TRUVKOB::userDataPath(root, name, generalArea, path)) {
        // This constant and pathExists sit in an unnamed namespace of TRUVKOB and can be reached
        // here only within the same source file.
        NorlWriterLastError::NorlLastErrorManager::set(TRUVKOB::kErrorInvalidName);
        raiseOn(TRUVKOB::UserDataFileIO::kErrOpen, "UserDataFileIO::createFile", fn);
    }
    // An empty root is no volume: the area's path would name a folder at the machine's root.
    if (root.empty()) raiseOn(kNoVolume, "UserDataFileIO::createFile", fn);
    // Whether the file exists is looked up before setup, since setup may create it and change the
    // answer.
    auto target = std::make_shared<OBase>(root, name, 1, TRUVKOB::pathExists(path) ? 3 : 0, 6, 0);
    raiseOn(target->good(), "UserDataFileIO::createFile", fn);
    auto disc = std::make_shared<AnnulusFileIO::ZYMAFile>(generalArea ? 1 : 0);
    auto file = std::make_shared<TRUVKOB::UserDataFileIO>(target, disc);
    raiseOn(file->setup(path, desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes,
                        templateFile, generalArea),
            "UserDataFileIO::createFile", fn);
    return std::shared_ptr<UserDataWriter>(new UserDataWriter(std::move(file)));
}

// Hands over whatever is buffered and throws if the flush fails, so the operation that follows
// does not run.
void UserDataWriter::doFlush() const { raiseOn(m_file->flush(), "UserDataFileIO::flush", L"NorlWriter::doFlush"); }

void UserDataWriter::Close() {
    doFlush();
    raiseOn(m_file->close(), "UserDataFileIO::close", L"NorlWriter::UserDataWriter::Close");
}

// The flush comes first so that the size includes bytes the caller has written but that were still
// buffered.
std::int64_t UserDataWriter::GetFileSize() const {
    doFlush();
    std::int64_t size = 0;
    raiseOn(m_file->getFileSize(size), "UserDataFileIO::getFileSize", L"NorlWriter::UserDataWriter::GetFileSize");
    return size;
}

_NORL_FILE_TYPE UserDataWriter::GetFileType() const {
    std::uint32_t type = 0;
    raiseOn(m_file->getFileType(type), "UserDataFileIO::getFileType", L"NorlWriter::UserDataWriter::GetFileType");
    // Values 0 to 3 pass through; anything larger becomes -1.
    return type <= 3 ? type : static_cast<_NORL_FILE_TYPE>(-1);
}

void UserDataWriter::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
    // Without this, a read could miss bytes that were just written and are still in the buffer.
    doFlush();
    std::uint32_t count = 0;
    raiseOn(m_file->read(buffer, size, count), "UserDataFileIO::read", L"NorlWriter::UserDataWriter::Read");
    // The count pointer is optional and is filled only when the read succeeded.
    if (read) *read = count;
}

// Needs no flush of its own, as the stream's seek flushes whenever the position changes.
void UserDataWriter::Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) {
    std::int64_t at = 0;
    raiseOn(m_file->seek(offset, at, static_cast<int>(whence)), "UserDataFileIO::seek",
            L"NorlWriter::UserDataWriter::Seek");
    if (position) *position = at;
}

void UserDataWriter::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
    std::uint32_t count = 0;
    const std::uint32_t rc = m_file->write(data, size, count);
    // Stored before raiseOn can throw, so the caller learns how much of a failed write was
    // accepted.
    if (written) *written = count;
    raiseOn(rc, "UserDataFileIO::write", L"NorlWriter::UserDataWriter::Write");
}

void UserDataWriter::SetEndOfFile() {
    // Pending bytes must reach the engine first, or the end would be set without them.
    doFlush();
    raiseOn(m_file->setEndOfFile(), "UserDataFileIO::setEndOfFile", L"NorlWriter::UserDataWriter::SetEndOfFile");
}

void UserDataWriter::SetFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite) {
    raiseOn(m_file->setFileTime(creation, lastAccess, lastWrite), "UserDataFileIO::setFileTime",
            L"NorlWriter::UserDataWriter::SetFileTime");
}

}  // namespace NorlWriter
