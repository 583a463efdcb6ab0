#pragma once
// Writers that keep a whole metadata file of a volume in memory: read, seek, write and resize
// the copy; the result goes back to the volume at Close.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "writer/api/ClipWriter.h"
#include "writer/volume/obase.h"
#include "writer/api/volume_functions.h"

namespace NorlWriter {

using VolumeManagerStatus = VolumeManagerWrapper::KobResult;

enum class XmlDocument { Alias, ClipNRTMeta, DiscMeta, Editlist, EdlNRTMeta, UserMeta };

// What a writer's Close hands to the volume manager.
struct XmlCloseCall {
    XmlDocument document;
    std::wstring root;
    std::wstring name;
    std::wstring targetId;
    const OBase* target = nullptr;
    std::shared_ptr<TRUVKOB::DataBuffer> buffer;
    _NORL_NAMING_MODE namingMode = 1;
    int umidMode = 0;
};

// One volume manager per call, made over the root and gone when the call returns.
VolumeManagerStatus closeThroughVolumeManager(const XmlCloseCall& call);
// Tests put a recorder in the volume manager's place (through testing/writeraccess/xml_writer_access.h).
class XmlCloseTestHooks {
    friend struct XmlWriterTestAccess;
    // An empty function restores the volume manager.
    static void setCloseGlue(std::function<VolumeManagerStatus(const XmlCloseCall&)> glue);
};

class XMLReaderWriter : public GenericReaderWriter {
public:
    // Contents larger than this are refused instead of being held in memory.
    static constexpr std::uint64_t kMaxContentSize = 256u << 20;

    ~XMLReaderWriter() override;
    XMLReaderWriter(const XMLReaderWriter&) = delete;
    XMLReaderWriter& operator=(const XMLReaderWriter&) = delete;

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
    // The QARIN folder of the target's volume root, with a trailing separator.
    std::wstring qarinFolder() const;
    // Hands the content to the volume manager; a refusal raises with its code and repair status.
    void closeThrough(XmlDocument document, const char* errorText, const std::wstring& logLine, int umidMode = 0);
    std::wstring bufferMessage() const;
    // An open that reads the document changes nothing until its Close, which asks the volume.
    OBase::Access targetAccess() const { return m_readsAtOpen ? OBase::Access::Read : OBase::Access::Change; }

    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_content;
    std::wstring m_targetPath;
    std::wstring m_name;
    std::shared_ptr<OBase> m_target;
    _NORL_NAMING_MODE m_namingMode = 1;
    bool m_readsAtOpen = false;
};

class AliasWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<AliasWriter> create(const std::wstring& root);
    static std::shared_ptr<AliasWriter> open(const std::wstring& root);
    void Close() override;

protected:
    bool pathSetAndReadFile(bool read) override;
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return L"ALIAS.XML"; }
};

class DiscMetaWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<DiscMetaWriter> open(const std::wstring& root, bool readExisting);
    void Close() override;

protected:
    // Read from the volume's QARIN folder, never the process's current one.
    bool pathSetAndReadFile(bool read) override;
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return L"DISCMETA.XML"; }
};

class ClipNRTMetaWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<ClipNRTMetaWriter> open(const std::wstring& root, const std::wstring& name,
                                                   _NORL_NAMING_MODE namingMode);
    void Close() override;

protected:
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return m_target->getTargetId() + L"M01.XML"; }
};

class EditlistWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<EditlistWriter> create(const std::wstring& root, const std::wstring& name,
                                                  _NORL_NAMING_MODE namingMode, int umidMode);
    static std::shared_ptr<EditlistWriter> open(const std::wstring& root, const std::wstring& name,
                                                _NORL_NAMING_MODE namingMode, int umidMode);
    void Close() override;

protected:
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return m_target->getTargetId() + L"E01.SMI"; }

private:
    int m_umidMode = 0;
};

class EdlNRTMetaWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<EdlNRTMetaWriter> open(const std::wstring& root, const std::wstring& name,
                                                  _NORL_NAMING_MODE namingMode);
    void Close() override;

protected:
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return m_target->getTargetId() + L"M01.XML"; }
};

class UserMetaWriter : public XMLReaderWriter {
public:
    static std::shared_ptr<UserMetaWriter> create(const std::wstring& root, const std::wstring& name,
                                                  _NORL_NAMING_MODE namingMode);
    static std::shared_ptr<UserMetaWriter> open(const std::wstring& root, const std::wstring& name,
                                                _NORL_NAMING_MODE namingMode);
    void Close() override;

protected:
    std::shared_ptr<OBase> getNewOBase(const std::wstring& root, const std::wstring& name,
                                       _NORL_NAMING_MODE namingMode, int writeMode) override;
    std::wstring getTargetFileName() const override { return m_target->getTargetId() + L"M02.KLV"; }
};

}  // namespace NorlWriter
