#pragma once
// A file on the recording media with a sticky last error. It is written through the user-data
// file I/O, and once an operation failed, reads and writes are refused until the file is opened
// again.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "writer/base/annulus_buffers.h"
#include "writer/disc/rmedia_codes.h"
#include "writer/volume/user_data_io.h"
#include "writer/volume/zyma_file.h"

namespace AnnulusFileIO {

class RMediaFile {
public:
    explicit RMediaFile(std::wstring path);
    virtual ~RMediaFile();
    RMediaFile(const RMediaFile&) = delete;
    RMediaFile& operator=(const RMediaFile&) = delete;

    // a: the disc margin in bytes the I/O keeps free (negative: none); b: not used by this disc
    // layer.
    bool createFile(const std::wstring& path, std::int64_t a, std::int64_t b);
    bool openFile(const std::wstring& path);
    bool closeFile();
    // length: in, the bytes to write (at most 64 MiB are taken at once); out, the bytes taken.
    bool writeFile(const void* data, std::uint64_t& length);
    bool readFile(void* buffer, std::uint64_t length, std::uint64_t& count);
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
