/*
 * Wraps the disc file system's file and folder calls and adds name checks, UMID byte access, a
 * recording timestamp and a per-thread store for the first error. A path goes through nativePath
 * to become UTF-8 before it reaches discfs, and a failing discfs call leaves its code as the
 * thread's last error for the log line. The list functions share one walk and append to the
 * caller's vector without clearing it. The timestamp is taken once and kept until it is reset, and
 * the error-point functions forward to NorlWriter.
 */
#include "writer/base/UtilFiles.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <utf8.h>
#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "platform/discfs/discfs.h"
#include "platform/win32/last_error.h"

namespace Util {

namespace {

// Wide text to UTF-8; nothing when it holds a value that is no character.
std::optional<std::string> utf8Of(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        // utf8::append throws on a value that is no code point, so surrogates and values above
        // 0x10FFFF are turned away before it is called.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        utf8::append(cp, std::back_inserter(out));
    }
    return out;
}

// Each code point fills one wchar_t, which relies on the 32-bit wchar_t of this platform. Invalid
// UTF-8 gives an empty string.
std::wstring wideOf(const std::string& text) {
    std::wstring out;
    if (utf8::is_valid(text.begin(), text.end())) utf8::utf8to32(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

constexpr const wchar_t* kFile = L"Util.cpp";
// __LINE__ expands where the macro is used, so the logged line is the caller's line in this file,
// under the name held in kFile.
#define UTIL_LOG(function, error, ...)                                                                    \
    NorlLogger::logWrite((error) ? 1 : 2, (error) ? 2 : 1, false, kFile, function, __LINE__, __VA_ARGS__)

// The path as the system takes it; a path that is no text fails as an invalid name.
bool nativePath(const std::wstring& path, std::string& out) {
    auto text = utf8Of(path);
    if (!text || text->empty()) {
        // An empty path converts without trouble but names nothing, so it fails as path not found.
        win32::setLastError(text ? win32::kErrorPathNotFound : win32::kErrorInvalidName);
        return false;
    }
    out = std::move(*text);
    return true;
}

enum class Listed { Files, Folders, Any };

// Through the disc file system's walk: a folder reached through a link does not list, and a
// link in it lists as neither a file nor a folder, only as an entry of any kind.
bool listEntries(const std::wstring& folder, const std::wstring& pattern, Listed kind,
                 std::vector<std::wstring>& names) {
    std::string search;
    // Folder and pattern are joined as they stand and split again at the last slash, so the folder
    // must end in one. "/d/clip/" with "*.bin" lists /d/clip, whereas "/d/clip" would search /d
    // for clip*.bin.
    if (!nativePath(folder + pattern, search)) return false;
    const auto cut = search.find_last_of('/');
    if (cut == std::string::npos) {
        // Nothing is resolved against the process's current folder.
        win32::setLastError(win32::kErrorPathNotFound);
        return false;
    }
    // With the only slash at position 0, substr would give an empty name instead of the root.
    const std::string dir = cut == 0 ? "/" : search.substr(0, cut);
    std::string glob = search.substr(cut + 1);
    if (glob == "*.*") glob = "*";  // matches names without a dot as well
    std::vector<discfs::FolderEntry> entries;
    if (const std::uint32_t error = discfs::listFolder(dir, entries)) {
        win32::setLastError(error);
        return false;
    }
    const auto wanted = kind == Listed::Folders ? discfs::FolderEntry::Folder : discfs::FolderEntry::File;
    for (const discfs::FolderEntry& e : entries) {
        // A name that is no text is no name of the layout; it never lists as an empty one.
        if ((kind != Listed::Any && e.kind != wanted) || !utf8::is_valid(e.name.begin(), e.name.end())) continue;
        // Without flags, fnmatch lets * match a leading dot, so .hidden matches as well.
        if (::fnmatch(glob.c_str(), e.name.c_str(), 0) != 0) continue;
        names.push_back(wideOf(e.name));
    }
    return true;
}

// A call of the disc file system: its error becomes the thread's last error.
bool done(std::uint32_t error) {
    if (error) win32::setLastError(error);
    return error == 0;
}

// The limit counts bytes, not characters: 28 characters of two bytes each make 56 and pass a limit
// of 56, and one more ASCII letter makes 57 and fails. The refused characters are all ASCII, so
// looking at the first byte of each character is enough.
bool validUtf8Walk(const std::string& bytes, std::size_t limit) {
    std::size_t walked = 0;
    for (auto it = bytes.begin(); it != bytes.end();) {
        const auto start = it;
        const auto c = static_cast<unsigned char>(*it);
        if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", static_cast<char>(c))) return false;
        try {
            // Moves the iterator past one whole character and throws on a malformed sequence; the
            // distance from start is that character's length in bytes.
            utf8::next(it, bytes.end());
        } catch (const utf8::exception&) {
            return false;
        }
        walked += static_cast<std::size_t>(it - start);
        if (walked > limit) return false;
    }
    return true;
}

struct TimestampStore {
    std::once_flag once;
    RecordingTimestamp value{};
};
TimestampStore& timestampStore() {
    static TimestampStore s;
    return s;
}
RecordingTimestamp nowUtc() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return RecordingTimestamp{static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint8_t>(tm.tm_mon + 1),
                              static_cast<std::uint8_t>(tm.tm_mday), static_cast<std::uint8_t>(tm.tm_hour),
                              static_cast<std::uint8_t>(tm.tm_min), static_cast<std::uint8_t>(tm.tm_sec), 0};
}

// Not owned: the pointer is handed out as it was set and never deleted here. It is null until
// setCacheReader is called.
NorlWriter::NORLCacheReader* g_cacheReader = nullptr;

}  // namespace

bool createFolder(const std::wstring& path) {
    UTIL_LOG(L"Util::createFolder", false, L"CreateDirectory(%ls) \n", path.c_str());
    std::string p;
    bool ok = nativePath(path, p);
    if (ok) ok = done(discfs::makeFolder(p));
    if (ok) return true;
    // Kept in a variable before logging, so that nothing the log call does can change the result
    // returned below.
    const std::uint32_t error = win32::getLastError();
    UTIL_LOG(L"Util::createFolder", false, L"CreateDirectory(%ls) ERROR GetLastError() = %d\n", path.c_str(),
             static_cast<int>(error));
    // An entry that already exists counts as success, although the failed call has been logged; a
    // missing parent still gives false.
    return error == win32::kErrorAlreadyExists;
}

bool deleteFile(const std::wstring& path) {
    UTIL_LOG(L"Util::deleteFile", false, L"::DeleteFileW(%ls) begin... \n", path.c_str());
    std::string p;
    // Only files: a folder is refused as the system refuses it.
    const bool ok = nativePath(path, p) && done(discfs::removeFile(p));
    if (ok) UTIL_LOG(L"Util::deleteFile", false, L"::DeleteFileW(%ls) success\n", path.c_str());
    else UTIL_LOG(L"Util::deleteFile", true, L"::DeleteFileW(%ls) error GetLastError()=0x%08X\n", path.c_str(),
                  win32::getLastError());
    return ok;
}

// Deletes the files directly in the folder and then the folder itself. Subfolders are not entered,
// so a folder that holds one cannot be removed at the end. Nothing is rolled back: files deleted
// before a failure stay deleted.
bool deleteFolder(const std::wstring& path) {
    std::vector<std::wstring> files;
    if (!getFileList(path + L"/", L"*.*", files)) return false;
    for (const auto& name : files)
        if (!deleteFile(path + L"/" + name)) return false;
    UTIL_LOG(L"Util::deleteFolder", false, L"::RemoveDirectoryW(%ls) begin... \n", path.c_str());
    std::string p;
    const bool ok = nativePath(path, p) && done(discfs::removeFolder(p));
    if (ok) UTIL_LOG(L"Util::deleteFolder", false, L"::RemoveDirectoryW(%ls) success\n", path.c_str());
    else UTIL_LOG(L"Util::deleteFolder", true, L"::RemoveDirectoryW(%ls) error GetLastError()=0x%08X\n",
                  path.c_str(), win32::getLastError());
    return ok;
}

bool renameFile(const std::wstring& oldPath, const std::wstring& newPath) {
    UTIL_LOG(L"Util::renameFile", false, L"::MoveFileW(%ls, %ls) begin... \n", oldPath.c_str(), newPath.c_str());
    std::string from, to;
    // A move never replaces what is already there.
    const bool ok = nativePath(oldPath, from) && nativePath(newPath, to) &&
                    done(discfs::renameFile(from, to));
    if (ok) UTIL_LOG(L"Util::renameFile", false, L"::MoveFileW(%ls, %ls) success\n", oldPath.c_str(), newPath.c_str());
    else UTIL_LOG(L"Util::renameFile", true, L"::MoveFileW(%ls, %ls) error GetLastError()=0x%08X\n", oldPath.c_str(),
                  newPath.c_str(), win32::getLastError());
    return ok;
}

// stat follows links and accepts folders too, so true means that something is there, not that it
// is a regular file. A link whose target is gone gives false.
bool fileExists(const std::wstring& path) {
    std::string p;
    struct stat st {};
    return nativePath(path, p) && ::stat(p.c_str(), &st) == 0;
}

bool getFileList(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& names) {
    return listEntries(folder, pattern, Listed::Files, names);
}

bool getFolderList(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& names) {
    return listEntries(folder, pattern, Listed::Folders, names);
}

bool getEntryList(const std::wstring& folder, std::vector<std::wstring>& names) {
    return listEntries(folder, L"*.*", Listed::Any, names);
}

// A capital C and exactly four ASCII digits. The size is tested first, so the indexes that follow
// stay in range. C0000 has this form without being a valid id.
bool hasClipIdForm(const std::wstring& name) {
    if (name.size() != 5 || name[0] != L'C') return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

bool isValidClipId(const std::wstring& name) { return hasClipIdForm(name) && name != L"C0000"; }

// A name shaped like a clip id has to be a valid one in any naming mode. C0000 is therefore
// refused even where free names are allowed, though it would pass as a file name.
bool isValidContentName(const std::wstring& name, std::int32_t namingMode) {
    if (namingMode == 1 || hasClipIdForm(name)) return isValidClipId(name);
    return isValidFileNameUtf8(name, 56);
}

bool isValidFileNameUtf8(const std::wstring& name, std::size_t byteLimit) {
    // Dots and blanks at either end are allowed: an alias is kept in the alias list, never
    // made a folder or file name.
    if (name.empty() || byteLimit == 0) return false;
    const auto bytes = utf8Of(name);
    return bytes && validUtf8Walk(*bytes, byteLimit);
}

// Converts by the current C locale, unlike wideOf, which takes UTF-8 only. The first mbsrtowcs
// pass counts the characters and the second writes them, so source pointer and state are set back
// in between. Text that does not convert gives an empty string.
std::wstring toWideString(const std::string& text) {
    if (text.empty()) return std::wstring();
    std::mbstate_t state{};
    const char* src = text.c_str();
    const std::size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (n == static_cast<std::size_t>(-1)) return std::wstring();
    std::wstring out(n, L'\0');
    src = text.c_str();
    state = std::mbstate_t{};
    std::mbsrtowcs(&out[0], &src, n, &state);
    return out;
}

void copyUmid(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, kUmidSize); }
void copyUmidTail(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, kUmidTailSize); }
void extractUmidTail(std::uint8_t* dst, const std::uint8_t* umid) {
    std::memcpy(dst, umid + kUmidTailOffset, kUmidTailSize);
}
// Points into the caller's UMID and copies nothing, so the result lives only as long as that
// buffer.
const std::uint8_t* umidTailOf(const std::uint8_t* umid) { return umid ? umid + kUmidTailOffset : nullptr; }
// The arguments differ in kind: the first is a bare tail, the second a whole UMID whose tail is
// compared.
bool umidTailEquals(const std::uint8_t* tail, const std::uint8_t* umid) {
    return std::memcmp(tail, umid + kUmidTailOffset, kUmidTailSize) == 0;
}

RecordingTimestamp getRecordingTimestamp() {
    TimestampStore& s = timestampStore();
    std::call_once(s.once, [&s] { s.value = nowUtc(); });
    return s.value;
}

void resetRecordingTimestamp() {
    TimestampStore& s = timestampStore();
    // The empty call uses up the once flag. Without it, a later first getRecordingTimestamp would
    // run its own initialiser and overwrite the value set here.
    std::call_once(s.once, [] {});
    s.value = nowUtc();
}

NorlWriter::NORLCacheReader* getCacheReader() { return g_cacheReader; }
void setCacheReader(NorlWriter::NORLCacheReader* reader) { g_cacheReader = reader; }

// The annulus I/O library carries no version resource on this platform.
std::string getAnnulusFileIOVersion() { return std::string(); }

// Passes no detail pointer, so the stored detail is discarded along with the point.
util::uuid takeErrorPoint() { return NorlWriter::takeErrorPoint(true); }
bool hasErrorPoint() { return NorlWriter::hasErrorPoint(); }
void recordErrorPoint(const util::uuid& id) { NorlWriter::recordErrorPoint(id); }

}  // namespace Util

namespace NorlWriterLastError {

namespace {
thread_local bool t_has = false;
thread_local std::uint32_t t_value = 0;
}  // namespace

void NorlLastErrorManager::set(std::uint32_t code) {
    // The first code other than 0 holds until clear. A stored 0 gives way to the next code:
    // setting 0, 5 and 6 leaves 5.
    if (!t_has || t_value == 0) {
        t_has = true;
        t_value = code;
    }
}

void NorlLastErrorManager::set() { set(win32::getLastError()); }
std::uint32_t NorlLastErrorManager::get() { return t_has ? t_value : 0; }
void NorlLastErrorManager::clear() {
    if (t_has) t_value = 0;
}

}  // namespace NorlWriterLastError
