#pragma once
// The exported writer of one component: a single-essence audio MXF file streamed in chunks and
// recorded as its own entry of the volume's CMPTR folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/api/ClipWriter.h"
#include "writer/api/clip_writer_impl.h"
#include "writer/component/comp_master_meta.h"

namespace NorlWriter {

inline constexpr std::uint32_t kCompInvalidFileSize = 0x94000001;
inline constexpr std::uint32_t kCompHeaderAnalysis = 0x94000002;
inline constexpr std::uint32_t kCompFooterAnalysis = 0x94000003;
inline constexpr std::uint32_t kCompFooterHasHeader = 0x94000005;
inline constexpr std::uint32_t kCompBodyBerTooLong = 0x94000006;
inline constexpr std::uint32_t kCompFillBerTooLong = 0x94000007;
inline constexpr std::uint32_t kCompUnexpectedKey = 0x94000008;
inline constexpr std::uint32_t kCompHeaderImport = 0x94000009;
inline constexpr std::uint32_t kCompKagSize = 0x9400000A;
// A stream closed before its footer partition: the component was never finished.
inline constexpr std::uint32_t kCompIncomplete = 0x9400000B;

// The stream parser: header partition, one body element, an optional fill, footer partition.
class ComponentWriterImpl : public WriterBufferIf {
public:
    ComponentWriterImpl(std::shared_ptr<ComponentSink> driver, const _Component_Param& param);
    ~ComponentWriterImpl() override;
    ComponentWriterImpl(const ComponentWriterImpl&) = delete;
    ComponentWriterImpl& operator=(const ComponentWriterImpl&) = delete;

    void Write(const void* data, std::uint32_t size, std::uint32_t* written);
    void SetFileSize(std::int64_t size);
    void Seek(std::int64_t* position) const;
    std::int64_t GetFileSize() const { return static_cast<std::int64_t>(m_total); }
    void Close();
    void WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool raise) override;

private:
    friend struct ComponentWriterTestAccess;
    [[noreturn]] void fail(const std::string& text, std::uint32_t code, const wchar_t* function, std::int32_t line);
    void rethrowSticky() const;
    void gather(std::uint64_t n);
    void expect(std::int32_t state, std::uint64_t need, bool keep, bool anew);
    void runStep();
    void parseHeaderPack();
    void analyseHeader();
    void startBody(std::uint64_t length);
    bool longLength(std::uint64_t& value);
    void afterKey(bool fillAllowed);
    void parseFooterPack();

    std::shared_ptr<ComponentSink> m_driver;
    ComponentMasterMetadata m_meta;
    WriterBuffer m_buffer;
    std::uint64_t m_total = 0;
    std::int32_t m_umidMode = 1;
    bool m_hasError = false;
    std::unique_ptr<NorlWriterException> m_error;

    std::int32_t m_state = 0;
    const std::uint8_t* m_pos = nullptr;
    std::uint64_t m_need = 512;
    std::uint64_t m_have = 0;
    bool m_keep = true;
    std::vector<std::uint8_t> m_kept;
    const std::uint8_t* m_bodyStart = nullptr;
};

class ComponentWriter : public GenericReaderWriter {
public:
    // Throws NorlWriterException when the target on the volume cannot be made.
    static std::shared_ptr<ComponentWriter> create(const std::wstring& root, const std::wstring& name,
                                                   const _Component_Param& param);
    // Over another consumer of the parsed stream (tests, fuzzing).
    static std::shared_ptr<ComponentWriter> createOver(std::shared_ptr<ComponentSink> sink,
                                                       const _Component_Param& param);

    ~ComponentWriter() override;
    // A copy would share and free one implementation twice.
    ComponentWriter(const ComponentWriter&) = delete;
    ComponentWriter& operator=(const ComponentWriter&) = delete;

    void Close() override;
    using GenericReaderWriter::GetFileSize;
    using GenericReaderWriter::GetFileType;
    void Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) override;
    void Write(const void* data, std::uint32_t size, std::uint32_t* written) override;
    virtual std::int64_t GetFileSize() const;
    virtual _NORL_FILE_TYPE GetFileType() const { return 1; }
    virtual void SetFileSize(std::int64_t size);

private:
    friend struct ComponentWriterTestAccess;
    explicit ComponentWriter(std::unique_ptr<ComponentWriterImpl> impl);
    std::unique_ptr<ComponentWriterImpl> m_impl;
};

}  // namespace NorlWriter
