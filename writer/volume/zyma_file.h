#pragma once
// One file on the disc volume, with the driver's per-file allocation codes. Real-time files
// (essence, real-time metadata) and non-real-time files (metadata) differ in how they open.

#include <cstdint>
#include <list>
#include <string>
#include "writer/base/Util.h"
#include "platform/discfs/discfs.h"
#include "writer/volume/zyma_volume.h"

namespace AnnulusFileIO {

// The Win32 parameters of the general open.
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                               kTruncateExisting = 5;
inline constexpr std::uint32_t kFileTypeUnknown = 0, kFileTypeDisk = 1;
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x1, kFileAttributeNormal = 0x80;

class ZYMAFile {
public:
    explicit ZYMAFile(int nonRealTime);
    ZYMAFile(const ZYMAFile&) = delete;
    ZYMAFile& operator=(const ZYMAFile&) = delete;
    ~ZYMAFile();

    bool createFile(const std::wstring& path);  // create or overwrite, by the flag
    bool openFile(const std::wstring& path);
    bool openFile(const std::string& path);
    bool createFile(const std::wstring& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                    void* securityAttributes, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                    void* templateFile);
    bool doCloseFile();
    bool release();
    bool isOpen() const { return m_file.isOpen(); }

    // The whole size is written or the call fails; size is what reached the file.
    bool writeFile(const void* buffer, std::uint64_t& size, bool flush);
    bool readFile(void* buffer, std::uint64_t bytesToRead, std::uint64_t& bytesRead);
    bool seek(std::uint64_t offset);
    std::int64_t getFilePointer();
    bool setEndOfFile();
    bool getFileSize(std::uint64_t& size);
    std::int64_t getFileSize();
    std::uint32_t getFileType() const { return isOpen() ? kFileTypeDisk : kFileTypeUnknown; }

    // FILETIME values (100 ns since 1601); 0 leaves a time as it is. The stand-in keeps no
    // creation time.
    bool setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite);
    // The attributes of the file opened last (read-only is the missing owner write permission).
    bool getFileAttributes(std::uint32_t& attributes);
    bool setFileAttributes(std::uint32_t attributes);

    bool addFileAllocation(std::uint32_t first, std::uint32_t second);
    bool getFileAllocationAll(std::list<FreeBlockArea>& areas);
    bool reallocateFileRange(std::uint32_t blockOffsetInFile, const FreeBlockArea& area);

    std::uint32_t errorCode() const { return m_dwErrorCode; }
    const std::wstring& fullPath() const { return m_fullPath; }
    int openCount() const { return m_openCount; }

private:
    bool createFileRT(const std::wstring& path);
    bool createFileNRT(const std::wstring& path);
    bool openFileRT(const std::wstring& path);
    bool openFileNRT(const std::wstring& path);
    void opened(const std::wstring& path, bool counted);
    bool fail(std::uint32_t error, bool record);

    discfs::File m_file;
    std::uint32_t m_dwErrorCode = 0;
    Util::CriticalSection m_lock;
    int m_openCount = 0;
    std::wstring m_fileName;
    std::wstring m_fullPath;
    int m_nonRealTime;
};

}  // namespace AnnulusFileIO
