#pragma once
// File I/O for files outside the clip essence: a virtual file (pointer, virtual size,
// allocated size) over a disc file, extended and truncated with zero filling. Requests run
// on the caller's thread; a failure is kept as the last error for the next synchronising call.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include "api/Util.h"
#include "volume/usb_manager.h"
#include "volume/zyma_file.h"

namespace AnnulusFileIO {

class UserDataFileIOImpl {
public:
    static constexpr std::int64_t kUnit = 65536;  // allocation unit, 32 blocks

    UserDataFileIOImpl(std::wstring qarinPath, int mode, bool flushPolicy);
    UserDataFileIOImpl(const UserDataFileIOImpl&) = delete;
    UserDataFileIOImpl& operator=(const UserDataFileIOImpl&) = delete;
    ~UserDataFileIOImpl() = default;

    std::uint32_t setup(std::uint32_t maxStep, int clipType, bool tesk, std::int64_t discMargin);
    std::uint32_t open(std::shared_ptr<ZYMAFile> file);
    // Writes the bytes at the file pointer, or keeps the failure as the last error.
    std::uint32_t write(const void* data, std::uint32_t size);
    std::uint32_t writeSynchronize();
    std::uint32_t read(void* dest, std::uint32_t bytesToRead, std::uint32_t& bytesRead);
    std::uint32_t seek(std::int64_t pointer);
    std::int64_t getFilePointer();  // the last error in place of the value when there is one
    std::int64_t getFileSize();
    std::uint32_t setEndOfFile();
    std::uint32_t close();

    std::int64_t allocatedSize() const { return m_fileAllocatedSize; }

private:
    std::uint32_t writeImpl(const void* data, std::uint32_t size);
    std::uint32_t zeroFilledSetEndOfFile();
    std::uint32_t realFileSize(std::int64_t& size);
    std::int64_t remainingBytes();
    void setLastError(std::uint32_t error);

    std::int64_t m_fileAllocatedSize = 0;
    std::int64_t m_currentFilePointer = 0;
    std::int64_t m_virtualFileSize = 0;
    std::int64_t m_openedFileSize = 0;
    std::shared_ptr<ZYMAFile> m_file;
    std::uint32_t m_maxStep = kUnit;
    std::wstring m_qarinPath;
    std::shared_ptr<ZYMAVolume> m_volume;
    std::shared_ptr<USBManager> m_manager;
    bool m_flushPolicy;
    Util::CriticalSection m_errorLock;
    std::uint32_t m_lastError = 0;
    int m_mode;
};

}  // namespace AnnulusFileIO
