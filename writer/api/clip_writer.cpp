/*
 * Clip calls pass through here to a ClipWriterImpl, which does the work; a writer without one
 * answers with empty values or throws. A clip starts in create, takes its bytes through Write, may
 * be shortened by SetFileSize and ends with Close. Log lines take a separate path, to one
 * process-wide receiver guarded by a mutex.
 */
#include "writer/api/ClipWriter.h"

#include <mutex>
#include <utility>
#include "writer/base/NorlLogger.h"
#include "writer/api/clip_writer_impl.h"
#include "writer/base/error_points.h"

namespace NorlWriter {

namespace {

// Being noreturn, it lets the callers below with a result type end without a return statement.
[[noreturn]] void unsupported(const char* operation) {
    throw SDKException(kUnsupportedOperation,
                       std::string("NorlWriter::GenericReaderWriter::") + operation + ": unsupported operation");
}

struct LogSink {
    std::mutex mutex;
    std::function<void(std::string)> receiver;
};

LogSink& logSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

SDKException::SDKException(std::int32_t code, const std::string& text)
    : std::runtime_error(text + " (" + std::to_string(code) + ")"), m_code(code) {}

GenericReaderWriter::~GenericReaderWriter() = default;
void GenericReaderWriter::Close() {}
std::wstring GenericReaderWriter::GetClipId() const { unsupported("GetClipId"); }
std::int64_t GenericReaderWriter::GetFileSize() { unsupported("GetFileSize"); }
_NORL_FILE_TYPE GenericReaderWriter::GetFileType() { return 1; }
void GenericReaderWriter::Read(void*, std::uint32_t, std::uint32_t*) { unsupported("Read"); }
void GenericReaderWriter::Seek(std::int64_t, std::int64_t*, _NORL_WHENCE) { unsupported("Seek"); }
void GenericReaderWriter::Write(const void*, std::uint32_t, std::uint32_t*) { unsupported("Write"); }

ClipWriter::ClipWriter() = default;
ClipWriter::ClipWriter(std::unique_ptr<ClipWriterImpl> impl) : m_impl(std::move(impl)) {}
ClipWriter::~ClipWriter() = default;

std::shared_ptr<ClipWriter> ClipWriter::create(const std::wstring& root, const std::wstring& clipName,
                                               const _Clip_Param& param) {
    std::shared_ptr<ClipWriter> writer(new ClipWriter(std::make_unique<ClipWriterImpl>()));
    // If this throws, the shared pointer destroys the writer, so no half-started clip reaches the
    // caller.
    writer->m_impl->create(root, clipName, param);
    return writer;
}

void ClipWriter::setLoggerCallBack(std::function<void(std::string)> receiver) {
    {
        LogSink& sink = logSink();
        // The lock ends before the appender is registered, because writeLogLine takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.receiver = std::move(receiver);
    }
    // The library's lines reach the receiver through the logger's callback appender.
    NorlLogger::addCallbackAppender([](std::string line) { writeLogLine(line); });
}

std::wstring ClipWriter::GetClipId() const { return m_impl ? m_impl->GetClipId() : std::wstring(); }

// The accepted byte count is the const query; the non-const one is the base's unsupported one.
void ClipWriter::Seek(std::int64_t, std::int64_t* position, _NORL_WHENCE) {
    // Nothing moves: offset and origin are ignored, and a null position is allowed.
    if (position) *position = static_cast<const ClipWriter&>(*this).GetFileSize();
}

void ClipWriter::Write(const void* data, std::uint32_t length, std::uint32_t* written) {
    if (!m_impl) throw NorlWriterException("ClipWriter::Write: clip re-wrap not available", kStandardException);
    m_impl->Write(data, length, written);
}

std::int64_t ClipWriter::GetFileSize() const { return m_impl ? m_impl->GetFileSize() : 0; }
_NORL_FILE_TYPE ClipWriter::GetFileType() const { return 1; }

void ClipWriter::Close(NORL_TRUNCATE_STATUS& status) {
    if (!m_impl) {
        status = NORL_TRUNCATE_NONE;
        return;
    }
    // The status is set only on success; when this throws, the caller's value stays as it was.
    m_impl->Close(status);
}

void ClipWriter::SetFileSize(std::int64_t size) {
    if (!m_impl) throw NorlWriterException("invalid fileSize", kInvalidFileSize);
    // Only the last chunk is still held back, so only it can be cut: after first writes of 100 and
    // 50 bytes, sizes from 100 to 150 are accepted.
    m_impl->SetFileSize(size);
}

// The receiver is called under the lock, so that a withdrawn receiver is never called afterwards.
void writeLogLine(const std::string& line) {
    LogSink& sink = logSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // With an empty receiver the line is dropped.
    if (sink.receiver) sink.receiver(line);
}

}  // namespace NorlWriter
