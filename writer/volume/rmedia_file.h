#pragma once
// A file on the recording media with a sticky last error. On the disc it is written through the
// user-data file I/O, and once an operation failed, reads and writes are refused until the file
// is opened again. In the write-once form it is a metadata file of the volume's layout, created
// once and then only appended to: its first failure refuses every later write.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "writer/metafiles/mf_volume_files.h"
#include "writer/base/annulus_buffers.h"
#include "writer/volume/user_data_io.h"
#include "writer/volume/zyma_file.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kRMediaNotOpen = 0x82000006;
inline constexpr std::uint32_t kRMediaOpenFailed = 0x82000005;
inline constexpr std::uint32_t kRMediaInvalidHandle = 0x82000027;
// The fill buffer could not be made for a write.
inline constexpr std::uint32_t kRMediaNoBuffer = 0x82000028;
// Codes of the write-once form's steps.
inline constexpr std::uint32_t kRMediaWriteFailed = 0x8200000D;
inline constexpr std::uint32_t kRMediaSizeFailed = 0x8200001C;
inline constexpr std::uint32_t kRMediaReadFailed = 0x8200001F;

class RMediaFile {
public:
    explicit RMediaFile(std::wstring path);
    // The write-once form over the volume's layout paths; reads and sizes still answer after a
    // failed write.
    RMediaFile(NorlWriter::MetaVolumeFiles& layout, std::wstring qarinPath);
    virtual ~RMediaFile();
    RMediaFile(const RMediaFile&) = delete;
    RMediaFile& operator=(const RMediaFile&) = delete;

    // a: the disc margin in bytes the I/O keeps free (negative: none); b: not used by this disc
    // layer. The write-once form reserves nothing.
    bool createFile(const std::wstring& path, std::int64_t a, std::int64_t b);
    bool openFile(const std::wstring& path);
    bool closeFile();
    // length: in, the bytes to write (at most 64 MiB are taken at once on the disc; the
    // write-once form takes all or fails); out, the bytes taken.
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
    bool layoutFailed(std::uint32_t code) {
        if (m_lastError == 0) m_lastError = code;
        return false;
    }

    std::shared_ptr<BufferUserData> m_fill;
    std::shared_ptr<ZYMAFile> m_file;
    std::shared_ptr<UserDataFileIOImpl> m_io;
    std::wstring m_path;
    std::uint32_t m_lastError = kRMediaNotOpen;
    NorlWriter::MetaVolumeFiles* m_layout = nullptr;
    std::unique_ptr<NorlWriter::MetaFileHandle> m_handle;
};

}  // namespace AnnulusFileIO
