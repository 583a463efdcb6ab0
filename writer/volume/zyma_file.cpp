/*
 * Wraps a single file on the disc volume behind Win32-style calls, turning wide paths and Win32
 * parameters into discfs operations. The open and create forms close whatever was open before,
 * call discfs and, on success, hand over to opened(), which stores the names used later for log
 * texts and for the path-based attribute calls. fail() keeps an error code in the object and,
 * where the caller asks, in the shared last-error manager as well. The allocation calls send
 * driver control codes through the same open file. It is closed by doCloseFile(), called directly,
 * by the destructor, or by release() once the open count drops to zero.
 */
#include "writer/volume/zyma_file.h"

#include <cstring>
#include <vector>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/control_codes.h"
#include "writer/disc/volume_common.h"

namespace AnnulusFileIO {

namespace {

const wchar_t* const kFile = L"ZYMAFile";
// More areas than a zone has allocation units cannot be a real answer.
constexpr std::uint32_t kMaxAreas = discfs::kMaxZoneBlocks / 32 * 3;

// Cuts after the last slash or backslash, as paths may use either. A path with neither comes back
// whole, and one that ends in a separator gives an empty name.
std::wstring nameOf(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Callers must look at known before they use the result: for a value outside the five cases, such
// as 9, it is false and the OpenExisting returned with it is a mere filler.
discfs::Disposition dispositionOf(std::uint32_t creation, bool& known) {
    known = true;
    switch (creation) {
    case kCreateNew: return discfs::Disposition::CreateNew;
    case kCreateAlways: return discfs::Disposition::CreateAlways;
    case kOpenExisting: return discfs::Disposition::OpenExisting;
    case kOpenAlways: return discfs::Disposition::OpenAlways;
    case kTruncateExisting: return discfs::Disposition::TruncateExisting;
    default: known = false; return discfs::Disposition::OpenExisting;
    }
}

// Scale and epoch shift between FILETIME ticks and seconds since 1970; setFileTime needs both.
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

ZYMAFile::ZYMAFile(int nonRealTime) : m_nonRealTime(nonRealTime) {}

// Closes regardless of the open count, so an object that goes out of scope gives up its file even
// without release().
ZYMAFile::~ZYMAFile() { doCloseFile(); }

// Reached after a successful open, so after a failed one the names still belong to the previous
// file. The count is set to 1, not raised, since the earlier file has been closed by then; with
// counted false it keeps its old value.
void ZYMAFile::opened(const std::wstring& path, bool counted) {
    m_fullPath = path;
    m_fileName = nameOf(path);
    if (counted) {
        m_lock.lock();
        m_openCount = 1;
        m_lock.unlock();
    }
}

// The result is false in every case, so callers can write return fail(...). With record false the
// shared last-error manager is not told and the error has to be read with errorCode(); the short
// create and open forms, addFileAllocation and the bool getFileSize work that way. A later success
// does not reset the stored code.
bool ZYMAFile::fail(std::uint32_t error, bool record) {
    m_dwErrorCode = error;
    if (record) NorlWriterLastError::NorlLastErrorManager::set(error);
    return false;
}

bool ZYMAFile::createFile(const std::wstring& path) { return m_nonRealTime ? createFileNRT(path) : createFileRT(path); }

bool ZYMAFile::createFileRT(const std::wstring& path) {
    // Closing comes first, so a failed create leaves the object with no open file rather than with
    // the old one.
    doCloseFile();
    VOLUME_LOG(kFile, L"ZYMAFile::createFileRT", 1, L"::CreateFile(%ls)", path.c_str());
    // Linux has no unbuffered mode without aligned buffers: the stand-in writes through the cache
    // and starts each write on its way to the medium.
    const std::uint32_t error =
        m_file.open(nativePath(path), discfs::kWrite | discfs::kUnbuffered, discfs::Disposition::CreateAlways);
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::createFileRT", L"ERROR  ::CreateFile(%ls) m_dwErrorCode==0x%08X\n", path.c_str(), error);
        return fail(error, false);
    }
    VOLUME_LOG(kFile, L"ZYMAFile::createFileRT", 1, L"::CreateFile(%ls) SUCCESS", path.c_str());
    opened(path, true);
    return true;
}

// Unlike createFileRT, this asks for read access too and not for unbuffered writing, so the same
// object can read back what it wrote.
bool ZYMAFile::createFileNRT(const std::wstring& path) {
    doCloseFile();
    VOLUME_LOG(kFile, L"ZYMAFile::createFileNRT", 1, L"::CreateFile(%ls)", path.c_str());
    const std::uint32_t error =
        m_file.open(nativePath(path), discfs::kRead | discfs::kWrite, discfs::Disposition::CreateAlways);
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::createFileNRT", L"ERROR : CreateFile(%ls) m_dwErrorCode=%08x\n", path.c_str(), error);
        return fail(error, false);
    }
    opened(path, true);
    return true;
}

bool ZYMAFile::openFile(const std::wstring& path) { return m_nonRealTime ? openFileNRT(path) : openFileRT(path); }

bool ZYMAFile::openFile(const std::string& path) { return openFile(widePath(path)); }

// Read access is all that is requested, so a writeFile on a file opened this way fails and reports
// 0 bytes.
bool ZYMAFile::openFileRT(const std::wstring& path) {
    doCloseFile();
    VOLUME_LOG(kFile, L"ZYMAFile::openFileRT", 1, L"::CreateFile(%ls)", path.c_str());
    const std::uint32_t error = m_file.open(nativePath(path), discfs::kRead, discfs::Disposition::OpenExisting);
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::openFileRT", L"ERROR  ::CreateFile(%ls) m_dwErrorCode==0x%08X\n", path.c_str(), error);
        return fail(error, false);
    }
    VOLUME_LOG(kFile, L"ZYMAFile::openFileRT", 1, L"::CreateFile(%ls) SUCCESS", path.c_str());
    opened(path, true);
    return true;
}

// Passes counted as false. On a new object the count therefore stays 0 and release() leaves the
// file open; doCloseFile() or the destructor has to close it. An object that still has a count of
// 1 from an earlier createFile keeps it, and then release() does close the file.
bool ZYMAFile::openFileNRT(const std::wstring& path) {
    doCloseFile();
    VOLUME_LOG(kFile, L"ZYMAFile::openFileNRT", 1, L"::CreateFile(%ls)", path.c_str());
    const std::uint32_t error =
        m_file.open(nativePath(path), discfs::kRead | discfs::kWrite, discfs::Disposition::OpenExisting);
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::openFileNRT", L"ERROR : ZYMAFile::openFile CreateFile m_dwErrorCode=%08x\n", error);
        return fail(error, false);
    }
    opened(path, false);
    return true;
}

// shareMode, securityAttributes, flagsAndAttributes and templateFile reach the log line and
// nothing else. Unlike the short forms, this one ignores the real-time flag and also records its
// errors in the last-error manager.
bool ZYMAFile::createFile(const std::wstring& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                          void* securityAttributes, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                          void* templateFile) {
    doCloseFile();
    VOLUME_LOG(kFile, L"ZYMAFile::createFile", 1,
               L"desiredAccess_=0x%08X, shareMode_=0x%08X, securityAttributes_=%p, creationDisposition_=0x%08X"
               L", flagsAndAttributes_=0x%08X, templateFile_=%p)\n",
               desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes, templateFile);
    bool known = false;
    const discfs::Disposition disposition = dispositionOf(creationDisposition, known);
    // The generic rights are mapped bit by bit: 0xC0000000 becomes read plus write, 0x40000000
    // write alone. A request with neither bit, 0 included, is opened for reading.
    unsigned access = 0;
    if (desiredAccess & kGenericRead) access |= discfs::kRead;
    if (desiredAccess & kGenericWrite) access |= discfs::kWrite;
    if (access == 0) access = discfs::kRead;
    // An unknown disposition fails here without a call to open, although the previous file is
    // already closed. The prefix is added for nativePath alone; opened() below stores the path as
    // the caller gave it.
    const std::uint32_t error =
        known ? m_file.open(nativePath(L"\\\\?\\" + path), access, disposition) : discfs::kErrorInvalidParameter;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::createFile", L"ERROR  ::CreateFile(%ls) m_dwErrorCode==0x%08X\n", path.c_str(), error);
        return fail(error, true);
    }
    VOLUME_LOG(kFile, L"ZYMAFile::createFile", 1, L"::CreateFile(%ls) SUCCESS", path.c_str());
    opened(path, true);
    return true;
}

// Returns true even when the close reports an error, which then shows up in errorCode() and the
// log. A second call finds nothing open and does nothing. The open count and the stored names are
// left alone, so the attribute calls still work after closing.
bool ZYMAFile::doCloseFile() {
    if (!m_file.isOpen()) return true;
    const std::uint32_t error = m_file.close();
    if (error) {
        m_dwErrorCode = error;
        VOLUME_ERROR(kFile, L"ZYMAFile::doCloseFile", L" ::CloseHandle(%ls) ERROR m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
    } else {
        VOLUME_LOG(kFile, L"ZYMAFile::doCloseFile", 1, L" ::CloseHandle(%ls) SUCCESS", m_fileName.c_str());
    }
    return true;
}

// Does nothing when the count is already 0. The lock is held across the close, which works because
// doCloseFile() does not take m_lock itself.
bool ZYMAFile::release() {
    m_lock.lock();
    if (m_openCount > 0 && --m_openCount == 0) doCloseFile();
    m_lock.unlock();
    return true;
}

// size goes in as the request and comes back as the number of bytes written, on failure too: 1000
// asked and 500 written gives size 500 and false. A caller that reuses the variable must set it
// again first.
bool ZYMAFile::writeFile(const void* buffer, std::uint64_t& size, bool flush) {
    VOLUME_LOG(kFile, L"ZYMAFile::writeFile", 1, L"::WriteFile [%ls] sizeBytes=%lld\n", m_fileName.c_str(),
               static_cast<long long>(size));
    std::uint64_t done = 0;
    // Every error is a failure, a CRC error too: the caller must not take lost data as written.
    std::uint32_t error = m_file.isOpen() ? m_file.write(buffer, size, done) : discfs::kErrorInvalidHandle;
    // A short write that comes back without an error is turned into a disk-full failure; otherwise
    // the caller would see success with part of the data missing.
    if (!error && done != size) error = discfs::kErrorDiskFull;
    // Set ahead of all returns so that failed calls report their count as well; for a closed file
    // done is still 0.
    size = done;
    // Logged as a warning instead of an error, yet it fails the call all the same.
    if (error == discfs::kErrorCrc) {
        VOLUME_LOG(kFile, L"ZYMAFile::writeFile", 3, L"WARNING : [%ls] ::WriteFile CRC error m_dwErrorCode==0x%08X\n",
                   m_fileName.c_str(), error);
        return fail(error, true);
    }
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::writeFile", L"ERROR : [%ls] ::WriteFile m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
        return fail(error, true);
    }
    if (!flush) return true;
    VOLUME_LOG(kFile, L"ZYMAFile::writeFile", 1, L"::FlushFileBuffers [%ls]", m_fileName.c_str());
    // Runs after all bytes are written, so a failed flush returns false with size equal to the
    // full request.
    if (const std::uint32_t flushError = m_file.flush()) {
        if (flushError == discfs::kErrorCrc) {
            VOLUME_LOG(kFile, L"ZYMAFile::writeFile", 3,
                       L"WARNING : [%ls] ::FlushFileBuffers CRC error m_dwErrorCode==0x%08X\n", m_fileName.c_str(),
                       flushError);
            return fail(flushError, true);
        }
        VOLUME_ERROR(kFile, L"ZYMAFile::writeFile", L"ERROR : [%ls] ::FlushFileBuffers m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), flushError);
        return fail(flushError, true);
    }
    return true;
}

// Fewer bytes than asked still count as success, so callers must check bytesRead: 16 bytes asked
// at offset 4990 of a 5000-byte file give 10. On a closed file bytesRead is not touched.
bool ZYMAFile::readFile(void* buffer, std::uint64_t bytesToRead, std::uint64_t& bytesRead) {
    const std::uint32_t error = m_file.isOpen() ? m_file.read(buffer, bytesToRead, bytesRead) : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::readFile", L"ERROR : ReadFile(%ls) m_dwErrorCode=%08x\n", m_fileName.c_str(), error);
        return fail(error, true);
    }
    VOLUME_LOG(kFile, L"ZYMAFile::readFile", 1, L"::ReadFile(%ls) SUCCESS bytesToRead=%lld, bytesRead=%lld",
               m_fileName.c_str(), static_cast<long long>(bytesToRead), static_cast<long long>(bytesRead));
    return true;
}

// offset counts from the start of the file. On a closed file the call returns false and leaves
// errorCode() as it was.
bool ZYMAFile::seek(std::uint64_t offset) {
    if (!m_file.isOpen()) return false;
    // The offset is split into two halves for the log text alone: 0x100000010 prints as 16 and 1.
    // discfs gets the full 64-bit value.
    VOLUME_LOG(kFile, L"ZYMAFile::seek", 1,
               L"[%ls] ::SetFilePointer(handle=%p, lDistanceToMove=%d, DistanceToMoveHigh=%d, FILE_BEGIN )\n",
               m_fileName.c_str(), static_cast<void*>(this), static_cast<int>(offset & 0xFFFFFFFFu),
               static_cast<int>(offset >> 32));
    if (const std::uint32_t error = m_file.seek(offset)) {
        VOLUME_ERROR(kFile, L"ZYMAFile::seek", L"ERROR : [%ls] ::SetFilePointer() error m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
        return fail(error, true);
    }
    return true;
}

// Failure is -1 because 0 is a valid position.
std::int64_t ZYMAFile::getFilePointer() {
    std::uint64_t offset = 0;
    const std::uint32_t error = m_file.isOpen() ? m_file.position(offset) : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::getFilePointer", L"ERROR : [%ls] ::SetFilePointer() error m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
        fail(error, true);
        return -1;
    }
    return static_cast<std::int64_t>(offset);
}

// The end is put at the current position, so seek first: seek(100) and then this call cuts a
// 5000-byte file to 100 bytes, while a position past the end makes the file longer.
bool ZYMAFile::setEndOfFile() {
    VOLUME_LOG(kFile, L"ZYMAFile::setEndOfFile", 1, L"::SetEndOfFile() [%ls]", m_fileName.c_str());
    const std::uint32_t error = m_file.isOpen() ? m_file.setEnd() : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::setEndOfFile", L"ERROR : [%ls] ::SetEndOfFile() error m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
        return fail(error, true);
    }
    return true;
}

bool ZYMAFile::setFileTime(std::int64_t, std::int64_t lastAccess, std::int64_t lastWrite) {
    if (!m_file.isOpen()) return fail(discfs::kErrorInvalidHandle, true);
    // Checked before the conversion below, where a negative remainder would not fit the unsigned
    // nanosecond field.
    if (lastAccess < 0 || lastWrite < 0) return fail(discfs::kErrorInvalidParameter, true);
    // For 116444736015000000 the division gives 11644473601, less the epoch shift 1 second, and
    // the remainder 5000000 times 100 gives 500000000 ns. The largest remainder yields 999999900,
    // which fits 32 bits. Dates before 1970 come out as negative seconds with a non-negative
    // fraction.
    const auto toTime = [](std::int64_t t) {
        return discfs::File::Time{t / kFileTimeUnitsPerSecond - kSecondsFrom1601To1970,
                                  static_cast<std::uint32_t>(t % kFileTimeUnitsPerSecond) * 100};
    };
    const discfs::File::Time access = toTime(lastAccess), write = toTime(lastWrite);
    // A zero time goes in as a null pointer, so the 1601 date that toTime made from it is not
    // used.
    const std::uint32_t error = m_file.setTimes(lastAccess ? &access : nullptr, lastWrite ? &write : nullptr);
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::setFileTime", L" ERROR ::SetFileTime [%ls] m_dwErrorCode=%08x\n",
                     m_fileName.c_str(), error);
        return fail(error, true);
    }
    return true;
}

// Asks by the stored path and not through the open file, so it needs an earlier successful open
// but works after closing too.
bool ZYMAFile::getFileAttributes(std::uint32_t& attributes) {
    if (m_fullPath.empty()) return fail(discfs::kErrorInvalidHandle, true);
    bool writable = false;
    if (const std::uint32_t error = discfs::isWritable(nativePath(m_fullPath), writable)) return fail(error, true);
    attributes = writable ? kFileAttributeNormal : kFileAttributeReadOnly;
    return true;
}

bool ZYMAFile::setFileAttributes(std::uint32_t attributes) {
    const std::string path = nativePath(m_fullPath);
    // Attribute changes pass the volume's fault table like the stand-in's own calls.
    const std::uint32_t injected = discfs::faultFor(discfs::volumeRootOf(path), "attributes");
    if (injected) return fail(injected, true);
    if (m_fullPath.empty()) return fail(discfs::kErrorFileNotFound, true);
    // Nothing but the read-only bit counts: 0x80 makes the file writable, 0x81 makes it read-only.
    if (const std::uint32_t error = discfs::setWritable(path, (attributes & kFileAttributeReadOnly) == 0))
        return fail(error, true);
    return true;
}

// A closed file gives false with size and errorCode() untouched; the overload below reports the
// same case as -1 and records it.
bool ZYMAFile::getFileSize(std::uint64_t& size) {
    if (!m_file.isOpen()) return false;
    // The whole 64-bit size: a file past 4 GiB must not look small.
    if (const std::uint32_t error = m_file.size(size)) {
        VOLUME_ERROR(kFile, L"ZYMAFile::getFileSize", L"ERROR  ::GetFileSize[%ls] m_dwErrorCode=%08x\n", m_fileName.c_str(),
                     error);
        return fail(error, false);
    }
    return true;
}

std::int64_t ZYMAFile::getFileSize() {
    std::uint64_t size = 0;
    const std::uint32_t error = m_file.isOpen() ? m_file.size(size) : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::getFileSize", L"ERROR : ::GetFileSizeEx() [%ls] m_dwErrorCode==0x%08X\n",
                     m_fileName.c_str(), error);
        fail(error, true);
        return -1;
    }
    VOLUME_LOG(kFile, L"ZYMAFile::getFileSize", 1, L"FileSize=%lld\n", static_cast<long long>(size));
    return static_cast<std::int64_t>(size);
}

// As the areas read back show, first is the start block and second the number of blocks: (64, 32)
// is listed as zone 1, start 64, 32 blocks. Further calls add their area behind the earlier ones.
bool ZYMAFile::addFileAllocation(std::uint32_t first, std::uint32_t second) {
    const discfs::ZYMA_ADD_FILE_ALLOCATION_INPUT input{1, 0, first, second};
    std::uint32_t returned = 0;
    const std::uint32_t error = m_file.isOpen() ? m_file.control(discfs::ZYMACTL_ADD_FILE_ALLOCATION, &input, sizeof input,
                                                                 nullptr, 0, returned)
                                                : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::addFileAllocation", L"ERROR : ZYMACTL_ADD_FILE_ALLOCATION [%ls] m_dwErrorCode=%08x\n",
                     m_fileName.c_str(), error);
        return fail(error, false);
    }
    return true;
}

// Queries twice, first for the number of areas and then for the areas themselves. Results are
// appended to the list, which is not cleared here, so pass an empty one for a fresh result.
bool ZYMAFile::getFileAllocationAll(std::list<FreeBlockArea>& areas) {
    auto query = [&](std::vector<std::uint8_t>& out, std::uint32_t& returned) {
        const std::uint32_t error = m_file.isOpen() ? m_file.control(discfs::ZYMACTL_GET_FILE_ALLOCATION, nullptr, 0, out.data(),
                                                                     static_cast<std::uint32_t>(out.size()), returned)
                                                    : discfs::kErrorInvalidHandle;
        if (error) {
            VOLUME_ERROR(kFile, L"ZYMAFile::getFileAllocationAll",
                         L"ERROR : [%ls] ZYMACTL_GET_FILE_ALLOCATION m_dwErrorCode==0x%08X\n", m_fileName.c_str(), error);
            fail(error, true);
        }
        return error == 0;
    };
    // Room for the 4-byte count and one 12-byte area; the count is all that is used from this
    // first answer.
    std::vector<std::uint8_t> head(16, 0);
    std::uint32_t returned = 0;
    if (!query(head, returned)) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, head.data(), 4);
    // A file without allocation has a count of 0 and is reported as a failure. The upper limit
    // keeps a wild count from sizing a huge buffer. No error code is stored on this path.
    if (count == 0 || count > kMaxAreas) {
        VOLUME_ERROR(kFile, L"ZYMAFile::getFileAllocationAll", L"ERROR : [%ls] TotalSpaceCount<=0", m_fileName.c_str());
        return false;
    }
    // Three areas, for example, need 4 + 3 * 12 = 40 bytes.
    std::vector<std::uint8_t> all(4 + std::size_t{12} * count, 0);
    if (!query(all, returned)) return false;
    // Only the areas the driver filled in, never more than asked for.
    const std::uint32_t filled = std::min<std::uint32_t>(count, returned >= 4 ? (returned - 4) / 12 : 0);
    for (std::uint32_t i = 0; i < filled; ++i) {
        discfs::ZYMA_ALLOCATION_AREA area{};
        // Copied out because the areas lie at offsets 4, 16, 28 and so on in a plain byte buffer.
        std::memcpy(&area, all.data() + 4 + std::size_t{12} * i, sizeof area);
        areas.push_back({area.ZoneId, area.BlockOffset, area.NumberOfBlocks});
    }
    return true;
}

// Puts a stretch of the file's blocks at another place on the disc. blockOffsetInFile counts
// blocks from the start of the file, not bytes, and the length of the stretch is the area's
// m_numBlocks.
bool ZYMAFile::reallocateFileRange(std::uint32_t blockOffsetInFile, const FreeBlockArea& area) {
    VOLUME_LOG(kFile, L"ZYMAFile::reallocateFileRange", 1,
               L"reallocateFileRange() [%ls] blockOffsetInFile=%u, ZoneId=0x%X, BlockOffset=0x%X, NumberOfBlocks=0x%X",
               m_fileName.c_str(), blockOffsetInFile, area.m_zoneId, area.m_startBlock, area.m_numBlocks);
    const discfs::ZYMA_REALLOCATE_FILE_RANGE_INPUT input{blockOffsetInFile, area.m_zoneId, area.m_startBlock,
                                                         area.m_numBlocks};
    std::uint32_t returned = 0;
    const std::uint32_t error = m_file.isOpen() ? m_file.control(discfs::ZYMACTL_REALLOCATE_FILE_RANGE, &input,
                                                                 sizeof input, nullptr, 0, returned)
                                                : discfs::kErrorInvalidHandle;
    if (error) {
        VOLUME_ERROR(kFile, L"ZYMAFile::reallocateFileRange",
                     L"ERROR ZYMACTL_REALLOCATE_FILE_RANGE [%ls] m_dwErrorCode==0x%08X\n", m_fileName.c_str(), error);
        return fail(error, true);
    }
    return true;
}

}  // namespace AnnulusFileIO
