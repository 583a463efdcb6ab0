#pragma once
// Writers that keep a whole metadata file of a volume in memory: read, seek, write and resize
// the copy; the result goes back to the volume at Close.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "api/ClipWriter.h"
#include "api/obase.h"

namespace NorlWriter {

class XMLReaderWriter : public GenericReaderWriter {
public:
    // Contents larger than this are refused instead of being held in memory.
    static constexpr std::uint64_t kMaxContentSize = 256u << 20;

    ~XMLReaderWriter() override;
    XMLReaderWriter(const XMLReaderWriter&) = delete;
    XMLReaderWriter& operator=(const XMLReaderWriter&) = delete;

    // Handing the content back needs the volume manager; until then nothing is claimed done.
    void Close() override;
    std::int64_t GetFileSize() override { return static_cast<std::int64_t>(m_content.size()); }
    _NORL_FILE_TYPE GetFileType() override;
    void Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    void Read(void* buffer, std::uint64_t position, std::uint32_t size, std::uint32_t* read);
    void Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) override;
    void Write(const void* data, std::uint32_t size, std::uint32_t* written) override;
    void Write(const void* data, std::uint64_t position, std::uint32_t size, std::uint32_t* written);
    virtual void SetFileSize(std::int64_t size);

    const std::wstring& targetPath() const { return m_targetPath; }

protected:
    XMLReaderWriter() = default;
    virtual void setUp(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                       int writeMode, bool readExisting);
    virtual bool pathSetAndReadFile(bool read);
    virtual std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                               _NORL_NAMING_MODE namingMode, int writeMode) = 0;
    virtual std::wstring getTargetFileName() const = 0;
    // The whole file into the content; false for a missing, empty or oversized file.
    bool readFile(const std::wstring& path);

    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_content;
    std::wstring m_targetPath;
    std::wstring m_name;
    std::shared_ptr<OBase> m_target;
};

class AliasWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<AliasWriter> create(const std::wstring& root);
    static std::shared_ptr<AliasWriter> open(const std::wstring& root);

protected:
    bool pathSetAndReadFile(bool read) override;
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return L"ALIAS.XML"; }

private:
    // The alias files live in the volume's QARIN folder, never in the process's current one.
    std::wstring folder() const;
};

}  // namespace NorlWriter
