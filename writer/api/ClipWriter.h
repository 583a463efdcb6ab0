#pragma once
// The writer library's entry for a clip that arrives as an MXF byte stream: create, optionally
// install the log receiver, write the bytes in order, close once, release.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include "writer/base/NorlWriterException.h"
#include "writer/metafiles/clip_param.h"
#include "writer/recording/rec_truncation.h"

using _NORL_FILE_TYPE = std::uint32_t;
enum _NORL_WHENCE : std::uint32_t { NORL_SEEK_SET = 0, NORL_SEEK_CUR = 1, NORL_SEEK_END = 2 };

namespace NorlWriter {

class FileStructureManager;

// Raised by the operations a writer does not support; what() ends with the code in parentheses.
class SDKException : public std::runtime_error {
public:
    SDKException(std::int32_t code, const std::string& text);
    std::int32_t code() const { return m_code; }

private:
    std::int32_t m_code;
};

inline constexpr std::int32_t kUnsupportedOperation = -6;

class GenericReaderWriter {
public:
    virtual ~GenericReaderWriter();
    virtual void Close();
    virtual std::wstring GetClipId() const;
    virtual std::int64_t GetFileSize();
    virtual _NORL_FILE_TYPE GetFileType();
    virtual void Read(void* buffer, std::uint32_t size, std::uint32_t* read);
    virtual void Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence);
    virtual void Write(const void* data, std::uint32_t size, std::uint32_t* written);

protected:
    GenericReaderWriter() = default;
    explicit GenericReaderWriter(const std::shared_ptr<FileStructureManager>& manager) : m_manager(manager) {}

private:
    std::weak_ptr<FileStructureManager> m_manager;
};

class ClipWriterImpl;

class ClipWriter : public GenericReaderWriter {
public:
    // Throws NorlWriterException when the writer cannot be made ready.
    static std::shared_ptr<ClipWriter> create(const std::wstring& root, const std::wstring& clipName,
                                              const _Clip_Param& param);

    ~ClipWriter() override;
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    // One receiver for the whole process: the latest call replaces the previous one for every
    // writer. An empty function withdraws it; lines written then are dropped.
    void setLoggerCallBack(std::function<void(std::string)> receiver);

    using GenericReaderWriter::Close;
    using GenericReaderWriter::GetFileSize;
    using GenericReaderWriter::GetFileType;
    std::wstring GetClipId() const override;
    void Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) override;
    void Write(const void* data, std::uint32_t length, std::uint32_t* written) override;
    virtual std::int64_t GetFileSize() const;
    virtual _NORL_FILE_TYPE GetFileType() const;
    // Ends the data, waits for the worker, rethrows its error; status says why the clip was shortened.
    virtual void Close(NORL_TRUNCATE_STATUS& status);
    virtual void SetFileSize(std::int64_t size);

protected:
    // For writers that stand in for the re-wrap (tests).
    ClipWriter();

private:
    friend struct ClipWriterTestAccess;
    explicit ClipWriter(std::unique_ptr<ClipWriterImpl> impl);
    std::unique_ptr<ClipWriterImpl> m_impl;
};

// The library's log: lines go to the receiver installed last, on the writing thread.
void writeLogLine(const std::string& line);

}  // namespace NorlWriter
