#include "api/xml_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include "api/NorlLogger.h"
#include "api/NorlWriterException.h"
#include "volume/volume_common.h"

namespace NorlWriter {

namespace {

const wchar_t kFile[] = L"XMLReaderWriter.cpp";
constexpr std::uint32_t kReadPastEnd = 0x92000001;
constexpr std::uint32_t kReadFileError = 0x92000002;
constexpr std::uint32_t kUnknownWhence = 0x92000003;
constexpr std::uint32_t kNegativeSeek = 0x92000004;
constexpr std::uint32_t kAliasExists = 0x92000005;
constexpr std::uint32_t kTooLarge = 0x92000006;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

[[noreturn]] void fail(const std::string& message, std::uint32_t code, const wchar_t* function) {
    throw NorlWriterException(message, code, kFile, function, 0, 0);
}

}  // namespace

XMLReaderWriter::~XMLReaderWriter() = default;

void XMLReaderWriter::Close() {
    throw SDKException(-6, "NorlWriter::XMLReaderWriter::Close: unsupported operation");
}

_NORL_FILE_TYPE XMLReaderWriter::GetFileType() { return static_cast<_NORL_FILE_TYPE>(1); }

void XMLReaderWriter::setUp(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                            int writeMode, bool readExisting) {
    m_target = getNewOBase(root, name, namingMode, writeMode);
    if (const std::uint32_t status = m_target->good())
        fail("XMLReaderWriter::setUp: OBase error : KOB_RESULT=0x" + hex(status), status, L"XMLReaderWriter::setUp");
    m_name = name;
    if (!pathSetAndReadFile(readExisting))
        fail("XMLReaderWriter::setUp readFile error", kReadFileError, L"XMLReaderWriter::setUp");
}

bool XMLReaderWriter::pathSetAndReadFile(bool read) {
    m_targetPath = m_target->getTargetFolderPath() + getTargetFileName();
    return !read || readFile(m_targetPath);
}

bool XMLReaderWriter::readFile(const std::wstring& path) {
    std::ifstream in(AnnulusFileIO::nativePath(path), std::ios::binary | std::ios::ate);
    if (!in) {
        NorlLogger::logWrite(2, 1, false, kFile, L"FileBuffer::readFile", __LINE__,
                             L"ERROR : FileBuffer::readFile : open error: path=%ls\n", path.c_str());
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxContentSize) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    m_content = std::move(bytes);
    return true;
}

void XMLReaderWriter::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
    Read(buffer, m_position, size, read);
}

void XMLReaderWriter::Read(void* buffer, std::uint64_t position, std::uint32_t size, std::uint32_t* read) {
    if (position > m_content.size())
        fail("XMLReaderWriter::Read seek offset size over", kReadPastEnd, L"XMLReaderWriter::Read");
    const std::uint64_t n = std::min<std::uint64_t>(size, m_content.size() - position);
    if (n) std::memcpy(buffer, m_content.data() + position, n);
    if (read) *read = static_cast<std::uint32_t>(n);
    m_position = position + n;
}

void XMLReaderWriter::Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) {
    std::int64_t base = 0;
    switch (whence) {
        case NORL_SEEK_SET: base = 0; break;
        case NORL_SEEK_CUR: base = static_cast<std::int64_t>(m_position); break;
        case NORL_SEEK_END: base = static_cast<std::int64_t>(m_content.size()); break;
        default: fail("unknown parameter", kUnknownWhence, L"XMLReaderWriter::Seek");
    }
    // Positions stay far below the limits of int64, so only a wrap needs guarding.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        fail("SeekOffset is less than zero", kNegativeSeek, L"XMLReaderWriter::Seek");
    m_position = static_cast<std::uint64_t>(base + offset);
    if (position) *position = base + offset;
}

void XMLReaderWriter::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
    Write(data, m_position, size, written);
}

void XMLReaderWriter::Write(const void* data, std::uint64_t position, std::uint32_t size, std::uint32_t* written) {
    if (position > kMaxContentSize || size > kMaxContentSize - position)
        fail("XMLReaderWriter::Write size over", kTooLarge, L"XMLReaderWriter::Write");
    const std::uint64_t end = position + size;
    if (end > m_content.size()) m_content.resize(static_cast<std::size_t>(end), ' ');
    if (size) std::memcpy(m_content.data() + position, data, size);
    if (written) *written = size;
    m_position = end;
}

void XMLReaderWriter::SetFileSize(std::int64_t size) {
    const std::uint32_t low = static_cast<std::uint32_t>(size);
    if (low > kMaxContentSize) fail("XMLReaderWriter::SetFileSize size over", kTooLarge, L"XMLReaderWriter::SetFileSize");
    m_content.resize(low, ' ');
}

std::wstring AliasWriter::folder() const {
    std::wstring root = m_target->getQarinRootPath();
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return root + L"QARIN\\";
}

bool AliasWriter::pathSetAndReadFile(bool read) {
    m_targetPath = folder() + getTargetFileName();
    if (!read) return true;
    if (readFile(m_targetPath)) return true;
    m_targetPath = folder() + L"ALIAS.BUP";
    return readFile(m_targetPath);
}

std::shared_ptr<OBase> AliasWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                _NORL_NAMING_MODE namingMode, int writeMode) {
    auto target = std::make_shared<OBase>(root, name, namingMode, writeMode, 0, 0);
    NorlLogger::logWrite(2, 1, false, kFile, L"AliasWriter::getNewOBase", __LINE__, L"OBase.good()=0x%08X\n",
                         target->good());
    return target;
}

std::shared_ptr<AliasWriter> AliasWriter::create(const std::wstring& root) {
    std::shared_ptr<AliasWriter> writer(new AliasWriter());
    writer->setUp(root, L"", 1, 3, false);
    if (writer->pathSetAndReadFile(true))
        fail("AliasWriter::create ALIAS.XML or ALIAS.BUP is already exist", kAliasExists, L"AliasWriter::create");
    writer->m_content.clear();
    writer->m_targetPath = writer->folder() + writer->getTargetFileName();
    return writer;
}

std::shared_ptr<AliasWriter> AliasWriter::open(const std::wstring& root) {
    std::shared_ptr<AliasWriter> writer(new AliasWriter());
    writer->setUp(root, L"", 1, 3, true);
    return writer;
}

}  // namespace NorlWriter
