#pragma once
// A file on write-once media: created once, then only appended to; its first failure is kept
// and refuses every later write.

#include <cstdint>
#include <memory>
#include <string>

#include "metafiles/mf_volume_files.h"

namespace NorlWriter {

class RMediaFile {
public:
    // Codes of its steps (the user-data file family).
    static constexpr std::uint32_t kErrNotOpen = 0x82000005;
    static constexpr std::uint32_t kErrWrite = 0x8200000D;
    static constexpr std::uint32_t kErrSize = 0x8200001C;
    static constexpr std::uint32_t kErrRead = 0x8200001F;

    RMediaFile(MetaVolumeFiles& volume, std::wstring qarinPath)
        : m_volume(volume), m_qarinPath(std::move(qarinPath)) {}
    // The margins go to the file's space reservation; -1 keeps the default.
    bool create(const std::wstring& path, std::int64_t discMargin = -1, std::int64_t secondMargin = -1);
    bool openFile(const std::wstring& path);
    // Appends; refused once a failure is kept.
    bool writeFile(const std::uint8_t* bytes, std::uint64_t size);
    bool readFile(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count);
    bool getFileSize(std::uint64_t& size);
    void closeFile() { m_file.reset(); }
    std::uint32_t getLastError() const { return m_lastError; }
    const std::wstring& qarinPath() const { return m_qarinPath; }

private:
    bool fail(std::uint32_t code) {
        if (m_lastError == 0) m_lastError = code;
        return false;
    }
    MetaVolumeFiles& m_volume;
    std::wstring m_qarinPath;
    std::unique_ptr<MetaFileHandle> m_file;
    std::uint32_t m_lastError = 0;
};

}  // namespace NorlWriter
