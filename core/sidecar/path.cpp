/*
 * Provides file system helpers on POSIX calls for UTF-8 paths whose letter case may differ from
 * the names on disk. Lookups try the path as written first and then let resolve search folder by
 * folder for a name that matches without regard to ASCII case. Creating and removing use the path
 * exactly as given. Absence is an ordinary answer for the queries (false, -1 or an empty string),
 * while other failures end in an assertion or, for create_directory, an exception.
 */
#include "core/sidecar/path.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ios>
#include <system_error>
#include <vector>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/util/assertion.h"
#include "core/util/text_conversion.h"

namespace util {
namespace path {
namespace {


// Every path crosses as UTF-8; an invalid one fails as its conversion would.
void requireUtf8(const std::string& path) { (void)util::widen(path); }

// Folds only A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Splits at either slash and drops empty parts: "/a//b\c" gives a, b and c. Whether the path was
// absolute is lost, so callers check that themselves.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// A path with an embedded zero byte is refused first, because c_str() would end there and stat
// would answer for a shorter path.
bool statPath(const std::string& path, struct stat& info) {
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

// Answers of the file system that mean "there is nothing at that path".
bool meansAbsent(int error) {
    switch (error) {
    // Errors outside this list, such as EACCES, do not prove absence, and exists asserts on them.
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EINVAL: case EILSEQ:
        return true;
    default:
        return false;
    }
}

// One entry of folder whose name equals wanted ignoring case; empty when none.
std::string findIgnoringCase(const std::string& folder, const std::string& wanted) {
    // A folder that cannot be opened is treated like one without a match.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir))
        if (names_equal_ignoring_case(entry->d_name, wanted)) matches.emplace_back(entry->d_name);
    ::closedir(dir);
    if (matches.empty()) return {};
    // Several entries may differ only in case. Taking the smallest makes the answer independent of
    // the order readdir returns: of "Clip" and "CLIP" it picks "CLIP".
    return *std::min_element(matches.begin(), matches.end());
}

bool statResolved(const std::string& path, struct stat& info) {
    if (statPath(path, info)) return true;
    const std::string actual = resolve(path);
    return !actual.empty() && statPath(actual, info);
}

}  // namespace

bool names_equal_ignoring_case(const std::string& a, const std::string& b) {
    // The size check must come first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string current() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    util::assert_true(!error, "GetCurrentDirectoryW() succeeded");
    return here.string();
}

bool is_relative(const std::string& path) {
    requireUtf8(path);
    // Only a leading slash makes a path absolute; an empty path or one starting with a backslash
    // is relative.
    return path.empty() || path[0] != '/';
}

// Works on the text alone, without asking the file system, so symbolic links are not followed.
// "/a/b" with "../c" gives "/a/c", and a name that starts with a slash replaces the directory.
std::string combine(const std::string& directory, const std::string& name) {
    util::assert_true(!is_relative(directory), "is absolute");
    requireUtf8(name);
    const std::string joined = !name.empty() && name[0] == '/' ? name : directory + "/" + name;
    std::vector<std::string> kept;
    for (const std::string& part : components(joined)) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root there is nothing left to remove, so further ".." parts have no effect.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (const std::string& part : kept) result += "/" + part;
    return result.empty() ? "/" : result;
}

// Returns the path as it exists on disk, or an empty string when some part has no match. An exact
// name is preferred at each level.
std::string resolve(const std::string& path) {
    requireUtf8(path);
    struct stat info {};
    if (statPath(path, info)) return path;
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    // An absolute path starts empty because each part brings its own slash. A relative one starts
    // at ".", and that "./" is cut off again at the end.
    std::string resolved = path[0] == '/' ? "" : ".";
    for (const std::string& part : components(path)) {
        std::string candidate = resolved + "/" + part;
        if (part == "." || part == ".." || statPath(candidate, info)) {
            resolved = candidate;
            continue;
        }
        const std::string actual = findIgnoringCase(resolved.empty() ? "/" : resolved, part);
        if (actual.empty()) return {};
        resolved += "/" + actual;
    }
    if (path[0] != '/') resolved.erase(0, 2);
    return resolved;
}

bool exists(const std::string& path) {
    requireUtf8(path);
    struct stat info {};
    if (path.find('\0') != std::string::npos) return false;
    if (::stat(path.c_str(), &info) == 0) return true;
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    util::assert_true(meansAbsent(error), "GetFileAttributesW() succeeded");
    return !resolve(path).empty();
}

std::int64_t file_size(const std::string& path) {
    requireUtf8(path);
    struct stat info {};
    // Returns -1 when nothing is found, so that an empty file with size 0 stays distinguishable.
    return statResolved(path, info) ? static_cast<std::int64_t>(info.st_size) : -1;
}

std::int64_t last_write_time(const std::string& path) {
    requireUtf8(path);
    struct stat info {};
    return statResolved(path, info) ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : -1;
}

bool is_directory(const std::string& path) {
    requireUtf8(path);
    struct stat info {};
    return statResolved(path, info) && S_ISDIR(info.st_mode);
}

void create_directory(const std::string& path) {
    requireUtf8(path);
    if (path.find('\0') == std::string::npos && ::mkdir(path.c_str(), 0777) == 0) return;
    // For a zero byte mkdir was never called and errno would be stale, so EINVAL is supplied
    // instead.
    const int error = path.find('\0') == std::string::npos ? errno : EINVAL;
    throw std::ios_base::failure("Cannot create directory: " + path,
                                 std::error_code(error, std::system_category()));
}

void remove_all(const std::string& path) {
    util::assert_true(!is_relative(path), "remove_all path is absolute");
    std::error_code error;
    // Looks at the link itself, so a dangling symbolic link counts as present. The check is needed
    // because std::filesystem::remove_all reports no error for a missing path.
    const bool present = std::filesystem::symlink_status(path, error).type() !=
                         std::filesystem::file_type::not_found;
    util::assert_true(present && !error, "SHFileOperationW succeeded");
    std::filesystem::remove_all(path, error);
    util::assert_true(!error, "SHFileOperationW succeeded");
}

// One listing in progress; the handle is closed once the listing is exhausted or abandoned.
struct file_list::const_iterator::impl {
    DIR* handle = nullptr;
    std::string name;

    ~impl() { close(); }
    void close() {
        if (handle) ::closedir(handle);
        handle = nullptr;
        name.clear();
    }
    // Moves to the next entry other than "." and ".."; closes at the end.
    void advance() {
        while (handle) {
            errno = 0;
            const dirent* entry = ::readdir(handle);
            if (!entry) {
                close();
                return;
            }
            name = entry->d_name;
            if (name != "." && name != "..") return;
        }
    }
};

file_list::const_iterator file_list::begin() const {
    requireUtf8(m_directory);
    std::string folder = resolve(m_directory);
    auto state = std::make_shared<const_iterator::impl>();
    state->handle = folder.empty() ? nullptr : ::opendir(folder.c_str());
    util::assert_true(state->handle != nullptr, "directory opened");
    state->advance();
    // An empty directory is already exhausted after the first advance.
    if (!state->handle) return end();
    return const_iterator(state);
}

bool file_list::const_iterator::exhausted() const { return !m_state || !m_state->handle; }

const std::string& file_list::const_iterator::operator*() const {
    util::assert_true(m_state != nullptr, "valid iterator");
    // The reference points into the shared state, and the next increment overwrites the name; copy
    // it to keep it.
    return m_state->name;
}

file_list::const_iterator& file_list::const_iterator::operator++() {
    util::assert_true(!exhausted(), "valid iterator");
    m_state->advance();
    return *this;
}

bool file_list::const_iterator::operator==(const const_iterator& other) const {
    if (m_state == other.m_state) return true;
    // This ends a loop: once advance has closed the handle, the iterator equals end() although it
    // still holds its state.
    if (exhausted() && other.exhausted()) return true;
    return m_state && other.m_state && m_state->handle == other.m_state->handle;
}

}  // namespace path
}  // namespace util
