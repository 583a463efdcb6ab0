#include "api/ClipWriter.h"

#include <mutex>
#include <utility>
#include "api/NorlLogger.h"
#include "api/error_points.h"

namespace NorlWriter {

namespace {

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

// The re-wrap engine behind the clip writer is not part of this library yet.
class ClipWriterImpl {};

ClipWriter::ClipWriter() = default;
ClipWriter::~ClipWriter() = default;

std::shared_ptr<ClipWriter> ClipWriter::create(const std::wstring&, const std::wstring&, const _Clip_Param&) {
    throw NorlWriterException("ClipWriterImpl::create() internal error : clip re-wrap not available",
                              kStandardException);
}

void ClipWriter::setLoggerCallBack(std::function<void(std::string)> receiver) {
    {
        LogSink& sink = logSink();
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.receiver = std::move(receiver);
    }
    // The library's lines reach the receiver through the logger's callback appender.
    NorlLogger::addCallbackAppender([](std::string line) { writeLogLine(line); });
}

std::wstring ClipWriter::GetClipId() const { return std::wstring(); }

void ClipWriter::Seek(std::int64_t, std::int64_t* position, _NORL_WHENCE) {
    if (position) *position = GetFileSize();
}

void ClipWriter::Write(const void*, std::uint32_t, std::uint32_t*) {
    throw NorlWriterException("ClipWriter::Write: clip re-wrap not available", kStandardException);
}

std::int64_t ClipWriter::GetFileSize() const { return 0; }
_NORL_FILE_TYPE ClipWriter::GetFileType() const { return 1; }

void ClipWriter::Close(NORL_TRUNCATE_STATUS& status) {
    status = NORL_TRUNCATE_NONE;
}

void ClipWriter::SetFileSize(std::int64_t) {
    throw NorlWriterException("invalid fileSize", kInvalidFileSize);
}

// The receiver is called under the lock, so that a withdrawn receiver is never called afterwards.
void writeLogLine(const std::string& line) {
    LogSink& sink = logSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.receiver) sink.receiver(line);
}

}  // namespace NorlWriter
