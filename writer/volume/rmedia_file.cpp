/*
 * Creates, opens, writes and reads one file through a UserDataFileIOImpl and keeps a failure in
 * m_lastError. open builds the I/O object and a ZYMAFile and hands the file to the I/O object; the
 * file is also held here, since the allocation calls go straight to it. Reads, writes and size
 * queries check m_lastError first and then the I/O object's own stored result, so a failure that
 * arose between calls is picked up too.
 */
#include "writer/volume/rmedia_file.h"

#include <algorithm>

#include "writer/base/NorlLogger.h"
#include "writer/volume/usb_manager.h"

namespace AnnulusFileIO {

namespace {

constexpr const wchar_t* kSource = L"RMediaFile.cpp";
constexpr std::uint32_t kNoBuffering = 0x20000000;
constexpr std::uint64_t kMaxWrite = 64u << 20;
constexpr std::uint64_t kBlockBytes = 2048;

#define RMEDIA_LOG(level, function, line, ...) \
    NorlLogger::logWrite(1, level, false, kSource, function, line, __VA_ARGS__)

// The I/O object is set up over the folder that holds the file.
std::wstring folderOf(const std::wstring& path) {
    const std::size_t at = path.find_last_of(L"/\\");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

}  // namespace

RMediaFile::RMediaFile(std::wstring path) : m_fill(std::make_shared<BufferUserData>()), m_path(std::move(path)) {}

// The result of this close is lost; a caller that must know whether it succeeded calls closeFile
// itself.
RMediaFile::~RMediaFile() { closeFile(); }

std::uint32_t RMediaFile::open(const std::wstring& path, std::uint32_t disposition, std::int64_t a, std::int64_t) {
    m_lastError = kRMediaNotOpen;
    // closeFile drops the buffer, so opening the same object again needs a new one.
    if (!m_fill) m_fill = std::make_shared<BufferUserData>();
    m_io = std::make_shared<UserDataFileIOImpl>(folderOf(path), 2, false);
    AnnulusParam params;
    USBManager::getDefaultParam(params, 3, 0, false);
    // With 8608 blocks per annulus this is 17629184 bytes, far below the 32-bit limit applied in
    // the setup call.
    const std::uint64_t annulus = static_cast<std::uint64_t>(params.maxAnnulusSize) * kBlockBytes;
    if (const std::uint32_t rc = m_io->setup(static_cast<std::uint32_t>(std::min<std::uint64_t>(annulus, UINT32_MAX)), 0,
                                             false, a >= 0 ? a : 0))
        return rc;
    m_file = std::make_shared<ZYMAFile>(1);
    if (!m_file->createFile(path, kGenericRead | kGenericWrite, 0, nullptr, disposition, kNoBuffering, nullptr))
        return kRMediaOpenFailed;
    if (!m_file->isOpen()) return kRMediaInvalidHandle;
    return m_io->open(m_file);
}

bool RMediaFile::createFile(const std::wstring& path, std::int64_t a, std::int64_t b) {
    m_lastError = open(path, kCreateNew, a, b);
    return m_lastError == 0;
}

bool RMediaFile::openFile(const std::wstring& path) {
    m_lastError = open(path, kOpenExisting, -1, -1);
    return m_lastError == 0;
}

bool RMediaFile::closeFile() {
    if (!m_io) return true;
    // The I/O object is closed only if nothing failed before. After an earlier failure everything
    // is just released, and the old code stays in m_lastError and makes the result false.
    if (m_lastError == 0) {
        m_lastError = m_io->close();
        m_file.reset();
    }
    m_file.reset();
    m_io.reset();
    m_fill.reset();
    return m_lastError == 0;
}

bool RMediaFile::ioFailed(const wchar_t* function, std::int32_t line) {
    // After a successful close m_lastError is 0 but m_io is gone; this turns later calls into
    // kRMediaNotOpen.
    const std::uint32_t stored = m_io ? m_io->getLastResult() : kRMediaNotOpen;
    if (stored == 0) return false;
    m_lastError = stored;
    RMEDIA_LOG(NorlLogger::LOG_INFO, function, line, L"already error exist. last error=0x%08X", stored);
    return true;
}

bool RMediaFile::writeFile(const void* data, std::uint64_t& length) {
    if (m_lastError != 0) return false;
    if (ioFailed(L"AnnulusFileIO::RMediaFile::writeFile", 135)) return false;
    if (!m_fill) {
        m_lastError = kRMediaNotOpen;
        return false;
    }
    // A 100 MiB request is cut to 67108864 bytes, so the caller has to go on from the returned
    // length.
    const std::uint32_t want = static_cast<std::uint32_t>(std::min(length, kMaxWrite));
    std::uint32_t taken = 0;
    try {
        m_fill->setSize(want);
    } catch (const std::exception&) {
        m_lastError = kRMediaNoBuffer;
        return false;
    }
    m_fill->write(data, want, taken);
    m_lastError = m_io->flush(m_fill);
    // Set even when the flush failed, so the result, not length, tells whether the write worked.
    length = taken;
    return m_lastError == 0;
}

bool RMediaFile::readFile(void* buffer, std::uint64_t length, std::uint64_t& count) {
    // Cleared before the checks so that a refused read never leaves an old count behind.
    count = 0;
    if (m_lastError != 0) return false;
    if (ioFailed(L"AnnulusFileIO::RMediaFile::readFile", 166)) return false;
    std::uint32_t got = 0;
    m_lastError = m_io->read(buffer, static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kMaxWrite)), got);
    count = got;
    return m_lastError == 0;
}

bool RMediaFile::getFileSize(std::uint64_t& size) {
    if (m_lastError != 0) {
        RMEDIA_LOG(NorlLogger::LOG_INFO, L"AnnulusFileIO::RMediaFile::getFileSize", 180, L"last_error_ error=0x%08X",
                   m_lastError);
        return false;
    }
    if (ioFailed(L"AnnulusFileIO::RMediaFile::getFileSize", 187)) return false;
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"UserDataFileIOImpl.cpp",
                         L"AnnulusFileIO::UserDataFileIOImpl::getFileSize", 1818, L"getFileSize()");
    if (const std::uint32_t rc = m_io->writeSynchronize()) {
        m_lastError = rc;
        return false;
    }
    const std::int64_t virtualSize = m_io->getFileSize();
    if (virtualSize < 0) {
        // A negative size carries an error code in its low 32 bits: -2130706426 becomes
        // 0x81000006.
        m_lastError = static_cast<std::uint32_t>(virtualSize);
        return false;
    }
    size = static_cast<std::uint64_t>(virtualSize);
    return true;
}

bool RMediaFile::getAllocationList(std::list<FreeBlockArea>& areas) {
    areas.clear();
    // The sticky error is not looked at, so the list can still be asked for after a failed write
    // while the file is held.
    return m_file && m_file->getFileAllocationAll(areas);
}

bool RMediaFile::addAllocation(std::uint32_t firstBlock, std::uint32_t blocks) {
    return m_lastError == 0 && m_file && m_file->addFileAllocation(firstBlock, blocks);
}

}  // namespace AnnulusFileIO
