#pragma once
// A file on the recording media written through the user-data file I/O, with a sticky last
// error: once an operation failed, reads and writes are refused until the file is opened again.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "recording/annulus_buffers.h"
#include "volume/user_data_io.h"
#include "volume/zyma_file.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kRMediaNotOpen = 0x82000006;
inline constexpr std::uint32_t kRMediaOpenFailed = 0x82000005;
inline constexpr std::uint32_t kRMediaInvalidHandle = 0x82000027;
// The fill buffer could not be made for a write.
inline constexpr std::uint32_t kRMediaNoBuffer = 0x82000028;

class RMediaFile {
public:
    explicit RMediaFile(std::wstring path);
    virtual ~RMediaFile();
    RMediaFile(const RMediaFile&) = delete;
    RMediaFile& operator=(const RMediaFile&) = delete;

    // a: the disc margin in bytes the I/O keeps free (negative: none); b: not used by this disc layer.
    bool createFile(const std::wstring& path, std::int64_t a, std::int64_t b);
    bool openFile(const std::wstring& path);
    bool closeFile();
    // length: in, the bytes to write (at most 64 MiB are taken at once); out, the bytes taken.
    bool writeFile(const void* data, std::uint64_t& length);
    bool readFile(void* buffer, std::uint32_t length, std::uint32_t& count);
    bool getFileSize(std::uint64_t& size);
    std::uint32_t getLastError() const { return m_lastError; }
    bool getAllocationList(std::list<FreeBlockArea>& areas);
    // The stand-in file system allocates nothing on write: the caller places the blocks.
    bool addAllocation(std::uint32_t firstBlock, std::uint32_t blocks);

private:
    std::uint32_t open(const std::wstring& path, std::uint32_t disposition, std::int64_t a, std::int64_t b);
    // The I/O object's stored failure, logged, as the last error; true when there is one.
    bool ioFailed(const wchar_t* function, std::int32_t line);

    std::shared_ptr<BufferUserData> m_fill;
    std::shared_ptr<ZYMAFile> m_file;
    std::shared_ptr<UserDataFileIOImpl> m_io;
    std::wstring m_path;
    std::uint32_t m_lastError = kRMediaNotOpen;
};

}  // namespace AnnulusFileIO
