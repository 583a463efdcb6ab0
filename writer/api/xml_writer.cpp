/*
 * Edits XML documents of a disc volume in memory and hands the finished bytes to the volume
 * manager. The create and open factories build a writer and run setUp, which gets a target from
 * the virtual getNewOBase, stops on a nonzero status, then sets the path and, for an existing
 * document, loads it into m_content. Read, Write and Seek work on that buffer and share
 * m_position. Edits stay in memory until Close passes the buffer through closeThrough to the
 * commit call for its document kind. The destructor commits nothing, so a writer dropped without
 * Close loses its changes.
 */
#include "writer/api/xml_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/UtilFiles.h"
#include "writer/volume/contents_objects.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/disc/volume_common.h"
#include "platform/discfs/discfs.h"

namespace NorlWriter {

namespace {

const wchar_t kFile[] = L"XMLReaderWriter.cpp";
// Codes this layer raises itself. A refused target or a failed commit carries the status of the
// layer below instead.
constexpr std::uint32_t kReadPastEnd = 0x92000001;
constexpr std::uint32_t kReadFileError = 0x92000002;
constexpr std::uint32_t kUnknownWhence = 0x92000003;
constexpr std::uint32_t kNegativeSeek = 0x92000004;
constexpr std::uint32_t kAliasExists = 0x92000005;
constexpr std::uint32_t kTooLarge = 0x92000006;

std::string hex(std::uint32_t value) {
    // A 32-bit value needs at most 8 digits plus the terminator, so 16 chars suffice. There is no
    // prefix: 255 gives "ff", and callers put "0x" in front.
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

[[noreturn]] void fail(const std::string& message, std::uint32_t code, const wchar_t* function) {
    throw NorlWriterException(message, code, kFile, function, 0, 0);
}

#define XML_LOG(function, ...) NorlLogger::logWrite(2, 1, false, kFile, (function), __LINE__, __VA_ARGS__)

// The volume layer has no commit of this document yet.
constexpr std::uint32_t kNoCommit = 0x87000001;

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// the lock does not depend on start-up order.
std::mutex& glueLock() {
    static std::mutex lock;
    return lock;
}
// Read and replaced under glueLock(). An empty function means the real volume manager calls are
// used.
std::function<VolumeManagerStatus(const XmlCloseCall&)>& glueOverride() {
    static std::function<VolumeManagerStatus(const XmlCloseCall&)> glue;
    return glue;
}

// The clip object leaves the id to its callers: the name itself, or the clip its alias names.
// Only a checked id is joined into the folder path.
class ClipTarget : public OClip {
public:
    // Failures are recorded in m_status instead of thrown; setUp asks the finished target for its
    // status and raises the exception. The id fields are assigned last, so an early return leaves
    // them as OClip set them.
    ClipTarget(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode, WriteMode writeMode,
               Access access)
        : OClip(root, name, namingMode, writeMode, 3, access) {
        if (m_status) return;
        // Mode 2 takes the name as an alias, except when it already has the form of a clip id.
        // Such a name is handled as mode 1 and skips the table lookup below.
        const std::int32_t mode = namingMode == 2 && Util::hasClipIdForm(name) ? 1 : static_cast<std::int32_t>(namingMode);
        if (!Util::isValidContentName(name, mode)) {
            m_status = kObjNameRefused;
            return;
        }
        std::wstring id = name;
        if (mode == 2) {
            ClipTableInfo table(m_qarinPath);
            // The id comes from a table on the volume, so it must pass the mode 1 check before it
            // can become part of a path. A missing alias and an unacceptable id give the same
            // status.
            if (table.findAlias(name, id) != ClipTableInfo::kFound || !Util::isValidContentName(id, 1)) {
                m_status = kObjAliasNotFound;
                return;
            }
            // Set when the name really was resolved as an alias; a name taken directly as an id
            // leaves it alone.
            m_aliasName = name;
        }
        m_targetId = id;
        m_targetFolderName = id;
    }
};

// newLine: the writer's "new O...(%ls)\n" line, or null for a writer that logs nothing.
std::shared_ptr<OBase> loggedTarget(const wchar_t* function, const wchar_t* newLine, const std::wstring& root,
                                    const std::wstring& name, _NORL_NAMING_MODE namingMode, int writeMode,
                                    int fileType, std::shared_ptr<OBase> target) {
    // The target is already constructed when this runs, because callers build it as an argument.
    // The "new" line therefore follows the constructor, and a refused target is still logged with
    // its status before setUp throws.
    if (newLine) {
        wchar_t args[512];
        std::swprintf(args, sizeof args / sizeof args[0], L"\"%ls\",\"%ls\",%d,%d,%d", root.c_str(), name.c_str(),
                      static_cast<int>(namingMode), writeMode, fileType);
        // newLine is itself the format string, so it must contain exactly one %ls, which receives
        // the argument list assembled above.
        XML_LOG(function, newLine, args);
        XML_LOG(function, L"OBase.good()=0x%08X\n", target->good());
    }
    return target;
}

std::string hexOf(std::uint32_t value) { return hex(value); }

}  // namespace

VolumeManagerStatus closeThroughVolumeManager(const XmlCloseCall& call) {
    {
        // The lock stays held while the override runs, so a hook must not call setCloseGlue or
        // close another writer: the mutex is not recursive. The inner scope releases it before the
        // real commit calls start.
        std::lock_guard<std::mutex> guard(glueLock());
        if (glueOverride()) return glueOverride()(call);
    }
    namespace glue = VolumeManagerWrapper;
    const OBase& target = *call.target;
    switch (call.document) {
        case XmlDocument::Alias: return glue::closeAliasFile(call.root, target, call.buffer);
        case XmlDocument::ClipNRTMeta:
            return glue::closeClipNRTMetaFile(call.root, call.name, target, call.buffer, call.namingMode);
        case XmlDocument::DiscMeta: return glue::closeDiscMetaFile(call.root, target, call.buffer);
        case XmlDocument::Editlist:
            return glue::closeEditlistFile(call.root, call.name, target, call.buffer, call.namingMode, call.umidMode);
        case XmlDocument::EdlNRTMeta:
            return glue::closeEdlNRTMetaFile(call.root, call.name, target, call.buffer, call.namingMode);
        case XmlDocument::UserMeta:
            return glue::closeUserMetaFile(call.root, call.name, target, call.buffer, call.namingMode);
    }
    // Reached when the document value matches no case. The nonzero result makes closeThrough throw
    // instead of reporting a commit that did not happen.
    return {kNoCommit, 0};
}

// Passing an empty function restores the real commit calls, since closeThroughVolumeManager tests
// the override before using it.
void XmlCloseTestHooks::setCloseGlue(std::function<VolumeManagerStatus(const XmlCloseCall&)> glue) {
    std::lock_guard<std::mutex> guard(glueLock());
    glueOverride() = std::move(glue);
}

// The next writer must not see a cached index from before this writer's Close.
XMLReaderWriter::~XMLReaderWriter() { IndexFile::clear(); }

// Gives the address and size of the buffer, not its contents. Growing m_content can move it, so
// the text must be made at Close time to match what is handed over.
std::wstring XMLReaderWriter::bufferMessage() const {
    wchar_t text[128];
    std::swprintf(text, sizeof text / sizeof text[0], L"(get()=%p,size()=%lld)",
                  static_cast<const void*>(m_content.data()), static_cast<long long>(m_content.size()));
    return text;
}

// Shared end of the Close methods. An empty logLine silences both the call line and the status
// line; the exception on failure is thrown either way.
void XMLReaderWriter::closeThrough(XmlDocument document, const char* errorText, const std::wstring& logLine,
                                   int umidMode) {
    const wchar_t* fn = L"XMLReaderWriter::Close";
    auto buffer = std::make_shared<TRUVKOB::DataBuffer>(m_content.data(), static_cast<std::int64_t>(m_content.size()));
    if (!logLine.empty()) XML_LOG(fn, L"%ls", logLine.c_str());
    // The name as the caller gave it and the target's id travel separately, because they differ
    // when a clip was opened by its alias.
    XmlCloseCall call{document, m_target->getQarinRootPath(), m_name, m_target->getTargetId(), m_target.get(),
                      buffer, m_namingMode, umidMode};
    const VolumeManagerStatus status = closeThroughVolumeManager(call);
    if (!logLine.empty())
        XML_LOG(fn, L"TRUVKOB::VolumeManagerStatus=kobresult=0x%08X repairStatus=%d\n", status.result,
                static_cast<int>(status.repairStatus));
    if (status.result == 0) return;
    // The exception's repair field takes 0 to 2 unchanged and folds anything else into 3, while
    // the message keeps the raw number. A status of 7 is stored as 3 but still reads
    // KOBREPAIR_STATUS=0x7.
    const std::int32_t repair = status.repairStatus >= 0 && status.repairStatus <= 2 ? status.repairStatus : 3;
    throw NorlWriterException(std::string(errorText) + " : KOB_RESULT=0x" + hexOf(status.result) +
                                  " KOBREPAIR_STATUS=0x" + hexOf(static_cast<std::uint32_t>(status.repairStatus)),
                              status.result, kFile, fn, 0, repair);
}

_NORL_FILE_TYPE XMLReaderWriter::GetFileType() { return static_cast<_NORL_FILE_TYPE>(1); }

// Kept out of the constructor because getNewOBase and pathSetAndReadFile are virtual, and a base
// constructor would not reach the overrides. If it throws, the factory's shared_ptr destroys the
// writer, whose destructor still clears the index cache.
void XMLReaderWriter::setUp(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode,
                            int writeMode, bool readExisting) {
    m_readsAtOpen = readExisting;
    m_target = getNewOBase(root, name, namingMode, writeMode);
    // Must come before the path is built: a target that reports an error may have no usable folder
    // or id.
    if (const std::uint32_t status = m_target->good())
        fail("XMLReaderWriter::setUp: OBase error : KOB_RESULT=0x" + hex(status), status, L"XMLReaderWriter::setUp");
    m_name = name;
    m_namingMode = namingMode;
    if (!pathSetAndReadFile(readExisting))
        fail("XMLReaderWriter::setUp readFile error", kReadFileError, L"XMLReaderWriter::setUp");
}

// Sets m_targetPath even when nothing is read. The two parts are joined without a separator, so
// the folder path has to end with one.
bool XMLReaderWriter::pathSetAndReadFile(bool read) {
    m_targetPath = m_target->getTargetFolderPath() + getTargetFileName();
    return !read || readFile(m_targetPath);
}

// m_content is replaced only after a successful, non-empty read; on failure the old buffer stays.
// m_position is not touched.
bool XMLReaderWriter::readFile(const std::wstring& path) {
    std::string bytes;
    if (discfs::readWholeFile(AnnulusFileIO::nativePath(path), kMaxContentSize, bytes) != 0) {
        NorlLogger::logWrite(2, 1, false, kFile, L"FileBuffer::readFile", __LINE__,
                             L"ERROR : FileBuffer::readFile : open error: path=%ls\n", path.c_str());
        return false;
    }
    // A zero-length file counts as a failed read, so open rejects it and AliasWriter goes on to
    // its backup file. Unlike an open error, this case is not logged.
    if (bytes.empty()) return false;
    m_content.assign(bytes.begin(), bytes.end());
    return true;
}

void XMLReaderWriter::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
    Read(buffer, m_position, size, read);
}

// Reading at the exact end is allowed and yields 0 bytes; starting beyond it throws, which also
// keeps the subtraction below from wrapping. With 10 bytes stored, asking for 5 at position 8
// copies 2 and leaves m_position at 10. The explicit position thus moves the shared one too.
void XMLReaderWriter::Read(void* buffer, std::uint64_t position, std::uint32_t size, std::uint32_t* read) {
    if (position > m_content.size())
        fail("XMLReaderWriter::Read seek offset size over", kReadPastEnd, L"XMLReaderWriter::Read");
    const std::uint64_t n = std::min<std::uint64_t>(size, m_content.size() - position);
    if (n) std::memcpy(buffer, m_content.data() + position, n);
    if (read) *read = static_cast<std::uint32_t>(n);
    m_position = position + n;
}

// The result may lie beyond the end of the buffer: a later Write fills the gap, while a Read there
// throws. With 10 bytes stored, NORL_SEEK_END and offset -4 give position 6. A failed seek leaves
// m_position unchanged.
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

// Overwrites in place and grows the buffer when needed, but never shortens it, so a shorter new
// text leaves the old tail until SetFileSize cuts it off.
void XMLReaderWriter::Write(const void* data, std::uint64_t position, std::uint32_t size, std::uint32_t* written) {
    // The limit is tested by subtraction, after position itself is known to be within it, so
    // neither side can wrap the way position + size could.
    if (position > kMaxContentSize || size > kMaxContentSize - position)
        fail("XMLReaderWriter::Write size over", kTooLarge, L"XMLReaderWriter::Write");
    const std::uint64_t end = position + size;
    // Any gap is filled with spaces. With 10 bytes stored, writing 3 at position 12 resizes to 15:
    // bytes 10 and 11 stay spaces and 12 to 14 receive the data. A zero-size write beyond the end
    // still grows the buffer up to its position.
    if (end > m_content.size()) m_content.resize(static_cast<std::size_t>(end), ' ');
    if (size) std::memcpy(m_content.data() + position, data, size);
    if (written) *written = size;
    m_position = end;
}

void XMLReaderWriter::SetFileSize(std::int64_t size) {
    const std::uint32_t low = static_cast<std::uint32_t>(size);
    if (low > kMaxContentSize) fail("XMLReaderWriter::SetFileSize size over", kTooLarge, L"XMLReaderWriter::SetFileSize");
    // Growth is padded with spaces, as in Write. m_position is not adjusted, so after a cut below
    // it a Read without a Seek throws and a Write pads back up to the old position.
    m_content.resize(low, ' ');
}

// Adds a separator only where the root lacks one: "D:" and "D:\" both give "D:\QARIN\". An empty
// root gives the relative "QARIN\".
std::wstring XMLReaderWriter::qarinFolder() const {
    std::wstring root = m_target->getQarinRootPath();
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return root + L"QARIN\\";
}

// Tries the main file first, then the backup. m_targetPath keeps the last name tried, so after a
// fallback, successful or not, it names ALIAS.BUP.
bool AliasWriter::pathSetAndReadFile(bool read) {
    m_targetPath = qarinFolder() + getTargetFileName();
    if (!read) return true;
    if (readFile(m_targetPath)) return true;
    m_targetPath = qarinFolder() + L"ALIAS.BUP";
    return readFile(m_targetPath);
}

// The file type, 0 here, is given once for the log and once for the target; the two must be
// changed together.
std::shared_ptr<OBase> AliasWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                _NORL_NAMING_MODE namingMode, int writeMode) {
    return loggedTarget(L"AliasWriter::getNewOBase", L"new OBase(%ls)\n", root, name, namingMode, writeMode, 0,
                        std::make_shared<OBase>(root, name, namingMode, writeMode, 0, 0, targetAccess()));
}

namespace {

// The log line before a Close, in the volume manager's call form.
std::wstring closeLine(const wchar_t* format, ...) {
    // The arguments are variadic and get no type conversion, so callers must pass wide C strings
    // for %ls, const void* for %p and int for %d.
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    std::vswprintf(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    return text;
}

}  // namespace

void AliasWriter::Close() {
    // The temporary strings behind these c_str() pointers live until the whole statement ends,
    // which is after closeLine has copied their text.
    closeThrough(XmlDocument::Alias, "AliasWriter::Close: RewriteAliasFile error",
                 closeLine(L"TRUVKOB::RewriteAliasFile(\"%ls\",%p,DataBuffer(%ls))\n", m_target->getQarinRootPath().c_str(),
                           static_cast<const void*>(m_target.get()), bufferMessage().c_str()));
}

// With readExisting false the writer starts with an empty buffer and does not look for the file;
// with true, a missing or empty file makes setUp throw.
std::shared_ptr<DiscMetaWriter> DiscMetaWriter::open(const std::wstring& root, bool readExisting) {
    std::shared_ptr<DiscMetaWriter> writer(new DiscMetaWriter());
    writer->setUp(root, L"", 1, 3, readExisting);
    return writer;
}

std::shared_ptr<OBase> DiscMetaWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                   _NORL_NAMING_MODE namingMode, int writeMode) {
    return loggedTarget(L"DiscMetaWriter::getNewOBase", L"new OBase(%ls)\n", root, name, namingMode, writeMode, 1,
                        std::make_shared<OBase>(root, name, namingMode, writeMode, 1, 0, targetAccess()));
}

// The document lies directly in the QARIN folder, so the base version's target folder is not used.
// There is no backup name to fall back on.
bool DiscMetaWriter::pathSetAndReadFile(bool read) {
    m_targetPath = qarinFolder() + getTargetFileName();
    return !read || readFile(m_targetPath);
}

void DiscMetaWriter::Close() {
    closeThrough(XmlDocument::DiscMeta, "DiscMetaWriter::Close: RewriteDiscMetaFile error",
                 closeLine(L"TRUVKOB::RewriteDiscMetaFile(\"%ls\",%p,DataBuffer(%ls))\n",
                           m_target->getQarinRootPath().c_str(), static_cast<const void*>(m_target.get()),
                           bufferMessage().c_str()));
}

std::shared_ptr<ClipNRTMetaWriter> ClipNRTMetaWriter::open(const std::wstring& root, const std::wstring& name,
                                                           _NORL_NAMING_MODE namingMode) {
    std::shared_ptr<ClipNRTMetaWriter> writer(new ClipNRTMetaWriter());
    // The document is always read, so this writer can be opened only where a non-empty one already
    // exists.
    writer->setUp(root, name, namingMode, 3, true);
    return writer;
}

std::shared_ptr<OBase> ClipNRTMetaWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                      _NORL_NAMING_MODE namingMode, int writeMode) {
    // ClipTarget resolves an alias to the clip's id here, while m_name keeps the alias as given.
    // ClipTarget also passes file type 3 to OClip itself; the 3 in this call serves the log.
    return loggedTarget(L"ClipNRTMetaWriter::getNewOBase", L"new OClip(%ls)\n", root, name, namingMode, writeMode, 3,
                        std::make_shared<ClipTarget>(root, name, namingMode, writeMode, targetAccess()));
}

void ClipNRTMetaWriter::Close() {
    closeThrough(XmlDocument::ClipNRTMeta, "ClipNRTMetaWriter: RewriteClipNRTMetaFile error",
                 closeLine(L"TRUVKOB::RewriteClipNRTMetaFile(\"%ls\",\"%ls\",%p,DataBuffer(%ls),%d )\n",
                           m_target->getQarinRootPath().c_str(), m_name.c_str(),
                           static_cast<const void*>(m_target.get()), bufferMessage().c_str(),
                           static_cast<int>(m_namingMode)));
}

std::shared_ptr<EditlistWriter> EditlistWriter::create(const std::wstring& root, const std::wstring& name,
                                                       _NORL_NAMING_MODE namingMode, int umidMode) {
    std::shared_ptr<EditlistWriter> writer(new EditlistWriter());
    // The opening steps do not use this value; it is kept for Close.
    writer->m_umidMode = umidMode;
    writer->setUp(root, name, namingMode, 0, false);
    return writer;
}

std::shared_ptr<EditlistWriter> EditlistWriter::open(const std::wstring& root, const std::wstring& name,
                                                     _NORL_NAMING_MODE namingMode, int umidMode) {
    std::shared_ptr<EditlistWriter> writer(new EditlistWriter());
    writer->m_umidMode = umidMode;
    // Unlike create, which passes write mode 0 and starts empty, this passes 3 and loads the
    // existing document, throwing if that fails.
    writer->setUp(root, name, namingMode, 3, true);
    return writer;
}

std::shared_ptr<OBase> EditlistWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                   _NORL_NAMING_MODE namingMode, int writeMode) {
    return loggedTarget(L"EditlistWriter::getNewOBase", L"new OEditList(%ls)\n", root, name, namingMode, writeMode, 4,
                        std::make_shared<OEditList>(root, name, namingMode, writeMode, 4, targetAccess()));
}

void EditlistWriter::Close() {
    // m_umidMode goes in twice, once into the log text and once as the argument that reaches the
    // commit call. The other writers leave that argument at its default.
    closeThrough(XmlDocument::Editlist, "EditlistWriter: RewriteEdlFile error",
                 closeLine(L"TRUVKOB::RewriteEdlFile(\"%ls\",\"%ls\",%p,DataBuffer(%ls),%d,%d )\n",
                           m_target->getQarinRootPath().c_str(), m_name.c_str(),
                           static_cast<const void*>(m_target.get()), bufferMessage().c_str(),
                           static_cast<int>(m_namingMode), m_umidMode),
                 m_umidMode);
}

std::shared_ptr<EdlNRTMetaWriter> EdlNRTMetaWriter::open(const std::wstring& root, const std::wstring& name,
                                                         _NORL_NAMING_MODE namingMode) {
    std::shared_ptr<EdlNRTMetaWriter> writer(new EdlNRTMetaWriter());
    writer->setUp(root, name, namingMode, 3, true);
    return writer;
}

std::shared_ptr<OBase> EdlNRTMetaWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                     _NORL_NAMING_MODE namingMode, int writeMode) {
    // The null line turns off logging of the target, matching the empty log line in Close. The
    // target class is the one EditlistWriter uses, told apart by file type 5 instead of 4.
    return loggedTarget(L"EdlNRTMetaWriter::getNewOBase", nullptr, root, name, namingMode, writeMode, 5,
                        std::make_shared<OEditList>(root, name, namingMode, writeMode, 5, targetAccess()));
}

void EdlNRTMetaWriter::Close() {
    closeThrough(XmlDocument::EdlNRTMeta, "EdlNRTMetaWriter: RewriteEdlNRTMetaFile error", std::wstring());
}

std::shared_ptr<UserMetaWriter> UserMetaWriter::create(const std::wstring& root, const std::wstring& name,
                                                       _NORL_NAMING_MODE namingMode) {
    std::shared_ptr<UserMetaWriter> writer(new UserMetaWriter());
    // Write mode 0 and no read: the buffer starts empty and is filled by Write before Close.
    writer->setUp(root, name, namingMode, 0, false);
    return writer;
}

std::shared_ptr<UserMetaWriter> UserMetaWriter::open(const std::wstring& root, const std::wstring& name,
                                                     _NORL_NAMING_MODE namingMode) {
    std::shared_ptr<UserMetaWriter> writer(new UserMetaWriter());
    writer->setUp(root, name, namingMode, 3, true);
    return writer;
}

std::shared_ptr<OBase> UserMetaWriter::getNewOBase(const std::wstring& root, const std::wstring& name,
                                                   _NORL_NAMING_MODE namingMode, int writeMode) {
    // The 7 appears in the log line only; OUserMeta is not given a file type here.
    return loggedTarget(L"UserMetaWriter::getNewOBase", L"new OUserMeta(%ls)\n", root, name, namingMode, writeMode, 7,
                        std::make_shared<OUserMeta>(root, name, namingMode, writeMode, targetAccess()));
}

void UserMetaWriter::Close() {
    closeThrough(XmlDocument::UserMeta, "UserMetaWriter: RewriteUserMetaFile error",
                 closeLine(L"TRUVKOB::RewriteUserMetaFile(\"%ls\",\"%ls\",%p,DataBuffer(%ls),%d)\n",
                           m_target->getQarinRootPath().c_str(), m_name.c_str(),
                           static_cast<const void*>(m_target.get()), bufferMessage().c_str(),
                           static_cast<int>(m_namingMode)));
}

// setUp runs without reading, then the normal load serves as a probe: success means that one of
// the two alias files has content, and creation is refused. Failed probes are the expected outcome
// here, even though readFile may log them as open errors.
std::shared_ptr<AliasWriter> AliasWriter::create(const std::wstring& root) {
    std::shared_ptr<AliasWriter> writer(new AliasWriter());
    writer->setUp(root, L"", 1, 3, false);
    if (writer->pathSetAndReadFile(true))
        fail("AliasWriter::create ALIAS.XML or ALIAS.BUP is already exist", kAliasExists, L"AliasWriter::create");
    writer->m_content.clear();
    // The failed probe left m_targetPath at ALIAS.BUP, so it is pointed back at the main file.
    writer->m_targetPath = writer->qarinFolder() + writer->getTargetFileName();
    return writer;
}

std::shared_ptr<AliasWriter> AliasWriter::open(const std::wstring& root) {
    std::shared_ptr<AliasWriter> writer(new AliasWriter());
    // Through the override above, this also succeeds when only ALIAS.BUP can be read; setUp throws
    // once both files have failed.
    writer->setUp(root, L"", 1, 3, true);
    return writer;
}

}  // namespace NorlWriter
