#pragma once
// A component's one file (A01.MXF) written through the annulus file-writer machinery, with no
// writer thread: every finished annulus, the header and the footer are handled on the caller's
// thread and land in the file at their places.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "writer/recording/annulus_file_writer.h"
#include "writer/recording/annulus_records.h"
#include "writer/recording/annulus_writer_thread.h"
#include "writer/volume/zyma_file.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kComponentFileFailed = 0x82000005;

class ComponentWriteManager;

class ComponentFileWriter : public AnnulusFileWriterImpl {
public:
    explicit ComponentFileWriter(std::uint64_t annulusSize) : AnnulusFileWriterImpl(annulusSize) {}
    std::uint32_t rotateBodyBuffer(Buffer& buffer) override;
    std::uint32_t reset() override;
    std::wstring getFileName() override { return L"A01.MXF"; }
    std::int32_t getFileNumber() override { return 0; }
    std::int32_t getFileKind() override { return 4; }
    const std::string& fullName() const { return m_fullName; }

private:
    std::string m_fullName;
};

class WriterComponent : public WriterBase {
public:
    ~WriterComponent() override;
    std::uint32_t initialize(const std::string& folder, const std::string& lastClip, std::int32_t clipType,
                             std::uint64_t& annulusBytes);
    std::uint32_t getBlockFromBytes(std::uint64_t bytes, FreeBlockArea& allocation, bool& flag, bool report) override;
    bool isComponentWriter() override { return true; }
    USBManager* freeSpace() const { return m_freeSpace.get(); }
};

struct ComponentWriteParams {
    std::wstring folderPath;  // the clip folder the free space is read for
    std::wstring basePath;    // the CMPTR folder
    std::wstring componentId;
    std::wstring lastClipId;
    std::int32_t clipType = 0;
};

class ComponentWriteManager : public WriteManagerBase {
public:
    ComponentWriteManager();
    ~ComponentWriteManager() override;
    ComponentWriteManager(const ComponentWriteManager&) = delete;
    ComponentWriteManager& operator=(const ComponentWriteManager&) = delete;

    std::string getFolderPath() override { return m_folder; }
    std::string getFileNamePrefix() override { return m_prefix; }
    std::uint32_t notifyAnnulusComplete(AnnulusFileWriterImpl* fileWriter) override;
    std::uint32_t notifyHeaderComplete(const HeaderData& header, std::int32_t slot) override;
    std::uint32_t notifyFooterComplete(const FooterData& footer, std::int32_t slot) override;
    void setError(std::uint32_t code, const char* sourceFile, std::int32_t line) override;
    std::int32_t getMaxAudioChannel() override { return 0; }

    std::uint32_t setup(const ComponentWriteParams& params);
    std::shared_ptr<ComponentFileWriter> createComponentFileWriter();
    std::uint64_t getRemainBytes();
    // Closes the written file; 0 or the file system's code.
    std::uint32_t closeFile();

    std::uint64_t annulusSize() const { return m_annulusSize; }
    WriterComponent& writer() { return *m_writer; }
    std::int32_t annulusIndex() const { return m_annulusIndex; }
    bool recordInUse(int i) { return m_body[static_cast<std::size_t>(i)]->inUse(); }
    // Bytes of the file on the volume written so far (header area, annuli, footer).
    std::uint64_t fileBytes() const { return m_fileEnd; }
private:
    // Tests use a smaller annulus (testing/writeraccess/comp_write_manager_access.h).
    friend struct ComponentWriteManagerTestAccess;
    std::uint32_t writeAt(std::uint64_t offset, const std::uint8_t* data, std::uint64_t size);

    std::int32_t m_annulusIndex = 0;
    std::shared_ptr<WriterComponent> m_writer;
    std::shared_ptr<ComponentFileWriter> m_file;
    std::uint32_t m_lastError = 0;
    std::array<std::shared_ptr<AnnulusData>, 2> m_body;
    HeaderData m_header;
    FooterData m_footer;
    std::string m_folder;
    std::string m_prefix;
    std::uint64_t m_annulusSize = 0;
    // The written file: the header area first, the annuli after it, the footer last.
    std::unique_ptr<ZYMAFile> m_out;
    std::uint64_t m_headerArea = 0;
    std::uint64_t m_bodyEnd = 0;
    std::uint64_t m_fileEnd = 0;
};

}  // namespace AnnulusFileIO
