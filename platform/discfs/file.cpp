#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include "platform/discfs/control_codes.h"
#include "platform/discfs/discfs.h"
#include "platform/discfs/state_internal.h"
#include "platform/win32/last_error.h"

namespace discfs {

namespace {

struct Place {
    std::string path;      // lexically normal, absolute
    std::string root;      // empty: on no volume
    std::string relative;
};

std::string normalised(const std::string& path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool inside(const std::string& path, const std::string& root) {
    return root == "/" || path == root || path.rfind(root + "/", 0) == 0;
}

// The part of a path before its first "." or ".." step: where the path starts out.
std::string startOf(const std::string& path) {
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string step = path.substr(at, end - at);
        if (step == "." || step == "..") return at <= 1 ? "/" : path.substr(0, at - 1);
        at = end + 1;
    }
    return path;
}

std::uint32_t locate(const std::string& path, Place& place) {
    if (path.empty() || path.front() != '/' || path.size() > 4096) return kErrorPathNotFound;
    place.path = normalised(path);
    // A path that starts on a volume stays on it, whatever its ".." steps say.
    const std::string start = startOf(path);
    if (start != path) {
        const std::string startRoot = volumeRootOf(normalised(start) + "/");
        if (!startRoot.empty() && !inside(place.path, startRoot)) return kErrorAccessDenied;
    }
    place.root = volumeRootOf(place.path);
    place.relative.clear();
    if (!place.root.empty()) {
        const std::size_t skip = place.root == "/" ? 1 : place.root.size() + 1;
        if (place.path.size() <= skip) return kErrorAccessDenied;  // the root itself
        place.relative = place.path.substr(skip);
        // The state belongs to the driver alone.
        if (place.relative.rfind(kStateFileName, 0) == 0) return kErrorAccessDenied;
        // A root reached through a link on another volume is a way off that volume.
        struct stat st{};
        if (place.root != "/" && ::lstat(place.root.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
            !volumeRootOf(place.root).empty())
            return kErrorAccessDenied;
    }
    return 0;
}

// A name the books cannot hold (a control character, a path past their bound) is refused where
// a file or folder is opened or made under it, so that no booking ever stores it.
std::uint32_t holdable(const Place& place) {
    return place.root.empty() || detail::validRelativePath(place.relative) ? 0 : win32::kErrorInvalidName;
}

// A descriptor closed with its scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The folder that holds the place's last step, and that step's name. On a volume the walk goes
// down from the root one step at a time and follows no link on the way, so nothing the volume
// holds can lead a call off it.
std::uint32_t openParent(const Place& place, Fd& folder, std::string& leaf) {
    const std::size_t slash = place.path.rfind('/');
    leaf = place.path.substr(slash + 1);
    if (place.root.empty()) {
        folder.fd = ::open(parentOf(place.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.fd < 0) return errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : win32::errorFromErrno(errno);
        return 0;
    }
    folder.fd = ::open(place.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) return kErrorPathNotFound;
    std::size_t at = 0;
    for (std::size_t end; (end = place.relative.find('/', at)) != std::string::npos; at = end + 1) {
        const std::string step = place.relative.substr(at, end - at);
        const int next = ::openat(folder.fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat st{};
            if (::fstatat(folder.fd, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return kErrorAccessDenied;
            return error == ENOENT || error == ENOTDIR ? kErrorPathNotFound : win32::errorFromErrno(error);
        }
        ::close(folder.fd);
        folder.fd = next;
    }
    return 0;
}

// What a failed call on the last step answers: a link there is refused like one on the way.
std::uint32_t leafError(int error, int folder, const std::string& leaf) {
    struct stat st{};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return kErrorAccessDenied;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNotRegularFile;
    }
    return win32::errorFromErrno(error);
}

std::uint64_t blocksOf(const std::vector<Area>& areas) {
    std::uint64_t n = 0;
    for (const Area& a : areas) n += a.count;
    return n;
}

// The file's extents, or the one a file without any reports from its length.
std::vector<Area> extentsOf(const State& s, const std::string& relative, std::uint64_t length) {
    const auto it = s.extents.find(relative);
    if (it != s.extents.end() && !it->second.empty()) return it->second;
    const std::uint64_t blocks = (length + kBlockSize - 1) / kBlockSize;
    if (blocks == 0) return {};
    return {{1, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, 0xFFFFFFFFu))}};
}

std::uint32_t getAllocation(const State& s, const std::string& relative, std::uint64_t length, void* out,
                            std::uint32_t outSize, std::uint32_t& returned) {
    if (!out || outSize < 4) return kErrorInsufficientBuffer;
    const std::vector<Area> areas = extentsOf(s, relative, length);
    const auto count = static_cast<std::uint32_t>(areas.size());
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::memcpy(bytes, &count, 4);
    returned = 4;
    // A short buffer gets the count and the areas that fit.
    for (const Area& a : areas) {
        if (outSize - returned < sizeof(ZYMA_ALLOCATION_AREA)) break;
        const ZYMA_ALLOCATION_AREA area{a.zone, a.start, a.count};
        std::memcpy(bytes + returned, &area, sizeof area);
        returned += sizeof area;
    }
    return 0;
}

std::uint32_t addAllocation(State& s, const std::string& relative, const void* in, std::uint32_t inSize) {
    ZYMA_ADD_FILE_ALLOCATION_INPUT input{};
    if (!in || inSize < sizeof input) return kErrorInvalidParameter;
    std::memcpy(&input, in, sizeof input);
    const std::uint32_t zone = input.First >> kAllocationZoneShift;
    const Area area{zone == 0 ? 1u : zone, input.First & ((1u << kAllocationZoneShift) - 1), input.Second};
    if (input.One != 1 || input.Zero != 0 || !areaInZone(s, area)) return kErrorInvalidParameter;
    auto& list = s.extents[relative];
    if (list.size() >= kMaxRuns) return kErrorDiskFull;
    allocate(s, area);
    list.push_back(area);
    return 0;
}

std::uint32_t reallocate(State& s, const std::string& relative, std::uint64_t length, const void* in,
                         std::uint32_t inSize) {
    ZYMA_REALLOCATE_FILE_RANGE_INPUT input{};
    if (!in || inSize < sizeof input) return kErrorInvalidParameter;
    std::memcpy(&input, in, sizeof input);
    const Area target{input.ZoneId, input.BlockOffset, input.NumberOfBlocks};
    const std::vector<Area> old = extentsOf(s, relative, length);
    const std::uint64_t from = input.blockOffsetInFile, to = from + input.NumberOfBlocks;
    if (!areaInZone(s, target) || to > blocksOf(old)) return kErrorInvalidParameter;
    std::vector<Area> next;
    std::uint64_t at = 0;
    bool placed = false;
    for (const Area& a : old) {
        const std::uint64_t b = at, e = at + a.count;
        at = e;
        if (e <= from || b >= to) {
            if (b >= to && !placed) {
                next.push_back(target);
                placed = true;
            }
            next.push_back(a);
            continue;
        }
        if (b < from) next.push_back({a.zone, a.start, static_cast<std::uint32_t>(from - b)});
        const std::uint64_t cutBegin = std::max(b, from), cutEnd = std::min(e, to);
        release(s, {a.zone, static_cast<std::uint32_t>(a.start + (cutBegin - b)), static_cast<std::uint32_t>(cutEnd - cutBegin)});
        if (!placed) {
            next.push_back(target);
            placed = true;
        }
        if (e > to) next.push_back({a.zone, static_cast<std::uint32_t>(a.start + (to - b)), static_cast<std::uint32_t>(e - to)});
    }
    if (!placed) next.push_back(target);
    allocate(s, target);
    s.extents[relative] = std::move(next);
    return 0;
}

}  // namespace

File::~File() { close(); }

std::uint32_t File::fault(const char* op) const { return m_root.empty() ? 0 : faultFor(m_root, op); }

std::uint32_t File::open(const std::string& path, unsigned access, Disposition disposition) {
    close();
    Place place;
    if (const std::uint32_t error = locate(path, place)) return error;
    if (const std::uint32_t error = holdable(place)) return error;
    const bool creates = disposition == Disposition::CreateAlways || disposition == Disposition::CreateNew ||
                         disposition == Disposition::CreateFresh ||
                         disposition == Disposition::OpenAlways;
    if (!place.root.empty())
        if (const std::uint32_t injected = faultFor(place.root, creates ? "create" : "open")) return injected;
    // Never blocks on a FIFO or a device; the file type is checked before anything is read.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= (access & kWrite) ? ((access & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::CreateNew:
    case Disposition::CreateFresh: flags |= O_CREAT | O_EXCL; break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::TruncateExisting: flags |= O_TRUNC; break;
    case Disposition::OpenExisting: break;
    }
    if ((flags & O_TRUNC) && !(access & kWrite)) return kErrorInvalidParameter;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(place, folder, leaf)) return error;
    bool replaced = false;
    if (disposition == Disposition::CreateFresh) {
        // Whatever holds the name goes (a link itself, never what it names), so the new file
        // is one this call made.
        if (::unlinkat(folder.fd, leaf.c_str(), 0) == 0) replaced = true;
        else if (errno != ENOENT) return leafError(errno, folder.fd, leaf);
    }
    // The cut waits until the file is known to be the volume's own.
    const bool truncates = (flags & O_TRUNC) != 0;
    int fd = ::openat(folder.fd, leaf.c_str(), flags & ~O_TRUNC, 0644);
    if (fd < 0) {
        if (errno == ENOENT) return kErrorFileNotFound;
        return leafError(errno, folder.fd, leaf);
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folderThere = S_ISDIR(st.st_mode);
        ::close(fd);
        return folderThere ? kErrorAccessDenied : kErrorNotRegularFile;
    }
    if (!place.root.empty() && (access & kWrite)) {
        // A read-only file takes no write, as on a disc's file system.
        if ((st.st_mode & S_IWUSR) == 0) {
            ::close(fd);
            return kErrorAccessDenied;
        }
        // Another name shares the file (a hard link, maybe off the volume): nothing is written
        // into it. A file made anew gets a fresh one under this name; one whose bytes are kept
        // is refused.
        if (st.st_nlink > 1) {
            ::close(fd);
            if (!truncates) return kErrorAccessDenied;
            if (::unlinkat(folder.fd, leaf.c_str(), 0) != 0) return win32::errorFromErrno(errno);
            fd = ::openat(folder.fd, leaf.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return leafError(errno, folder.fd, leaf);
            replaced = true;
        }
    }
    if (truncates && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return win32::errorFromErrno(error);
    }
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || ::fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return win32::errorFromErrno(errno);
    }
    // A file made afresh has no blocks yet: books left under its name by a lost update go back.
    if (((flags & (O_TRUNC | O_EXCL)) || replaced) && !place.root.empty())
        followBooks(place.root, [&](State& s) { dropFile(s, place.relative); });
    m_fd = fd;
    m_booked = 0;
    m_unbuffered = (access & kUnbuffered) != 0;
    m_path = place.path;
    m_root = place.root;
    m_relative = place.relative;
    return 0;
}

std::uint32_t File::close() {
    if (m_fd < 0) return kErrorInvalidHandle;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : win32::errorFromErrno(errno);
}

std::uint32_t File::write(const void* data, std::uint64_t size, std::uint64_t& done) {
    done = 0;
    if (m_fd < 0) return kErrorInvalidHandle;
    if (size > 0 && !data) return kErrorInvalidParameter;
    std::uint64_t want = size;
    const std::uint32_t injected = fault("write");
    // A failing write gets half of the bytes to the file first, as a torn write would.
    if (injected) want = size / 2;
    // The file system books the blocks a file grows into before a byte goes there.
    if (want > 0 && !m_root.empty()) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        if (at < 0) return win32::errorFromErrno(errno);
        if (const std::uint32_t error = book(blocksFor(static_cast<std::uint64_t>(at) + want))) return error;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (done < want) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(want - done, 1u << 30));
        const ssize_t n = ::write(m_fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return win32::errorFromErrno(errno);
        if (n == 0) return kErrorDiskFull;
        done += static_cast<std::uint64_t>(n);
    }
    // Only a start: what fails on the way to the medium, a flush reports.
    if (m_unbuffered && done > 0) ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return injected;
}

std::uint32_t File::read(void* data, std::uint64_t size, std::uint64_t& done) {
    done = 0;
    if (m_fd < 0) return kErrorInvalidHandle;
    if (size > 0 && !data) return kErrorInvalidParameter;
    if (const std::uint32_t injected = fault("read")) return injected;
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (done < size) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        const ssize_t n = ::read(m_fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return win32::errorFromErrno(errno);
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return 0;
}

std::uint32_t File::flush() {
    if (m_fd < 0) return kErrorInvalidHandle;
    if (const std::uint32_t injected = fault("flush")) return injected;
    if (::fdatasync(m_fd) != 0) return win32::errorFromErrno(errno);
    // The books of what was written go to the medium with it.
    return m_root.empty() ? 0 : syncBooks(m_root);
}

std::uint32_t File::book(std::uint64_t blocks) {
    if (blocks <= m_booked) return 0;
    return updateBooks(m_root, [&](State& s) -> std::uint32_t {
        const std::uint32_t error = bookFile(s, m_relative, blocks);
        m_booked = bookedBlocks(s, m_relative);
        return error;
    });
}

std::uint32_t File::seek(std::uint64_t offset) {
    if (m_fd < 0) return kErrorInvalidHandle;
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return kErrorInvalidParameter;
    if (const std::uint32_t injected = fault("seek")) return injected;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? win32::errorFromErrno(errno) : 0;
}

std::uint32_t File::position(std::uint64_t& offset) {
    if (m_fd < 0) return kErrorInvalidHandle;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0) return win32::errorFromErrno(errno);
    offset = static_cast<std::uint64_t>(at);
    return 0;
}

std::uint32_t File::setEnd() {
    if (m_fd < 0) return kErrorInvalidHandle;
    if (const std::uint32_t injected = fault("setend")) return injected;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0) return win32::errorFromErrno(errno);
    // A longer end takes its blocks first; a shorter one gives back those behind it.
    const std::uint64_t blocks = blocksFor(static_cast<std::uint64_t>(at));
    if (!m_root.empty())
        if (const std::uint32_t error = book(blocks)) return error;
    if (::ftruncate(m_fd, at) != 0) return win32::errorFromErrno(errno);
    if (!m_root.empty())
        followBooks(m_root, [&](State& s) {
            trimFile(s, m_relative, blocks);
            m_booked = bookedBlocks(s, m_relative);
        });
    return 0;
}

std::uint32_t File::size(std::uint64_t& bytes) {
    if (m_fd < 0) return kErrorInvalidHandle;
    if (const std::uint32_t injected = fault("size")) return injected;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) return win32::errorFromErrno(errno);
    bytes = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

std::uint32_t File::setTimes(const Time* lastAccess, const Time* lastWrite) {
    if (m_fd < 0) return kErrorInvalidHandle;
    if (const std::uint32_t injected = fault("times")) return injected;
    struct timespec times[2];
    const Time* given[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        if (!given[i]) {
            times[i] = {0, UTIME_OMIT};
            continue;
        }
        if (given[i]->nanoseconds >= 1000000000u) return kErrorInvalidParameter;
        times[i].tv_sec = static_cast<time_t>(given[i]->seconds);
        times[i].tv_nsec = static_cast<long>(given[i]->nanoseconds);
    }
    return ::futimens(m_fd, times) == 0 ? 0 : win32::errorFromErrno(errno);
}

std::uint32_t File::control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                            std::uint32_t outSize, std::uint32_t& returned) {
    returned = 0;
    if (m_fd < 0) return kErrorInvalidHandle;
    if (m_root.empty()) return kErrorInvalidFunction;
    if (code != ZYMACTL_GET_FILE_ALLOCATION && code != ZYMACTL_ADD_FILE_ALLOCATION &&
        code != ZYMACTL_REALLOCATE_FILE_RANGE)
        return kErrorInvalidFunction;
    const int mode = ::fcntl(m_fd, F_GETFL);
    if (code != ZYMACTL_GET_FILE_ALLOCATION && (mode < 0 || (mode & O_ACCMODE) == O_RDONLY)) return kErrorAccessDenied;
    std::uint64_t length = 0;
    struct stat st{};
    if (::fstat(m_fd, &st) == 0) length = static_cast<std::uint64_t>(st.st_size);
    return updateBooks(m_root, [&](State& s) -> std::uint32_t {
        if (!s.mounted) return kErrorNotReady;
        if (const std::uint32_t injected = countFault(s, controlName(code))) return injected;
        if (code == ZYMACTL_GET_FILE_ALLOCATION) return getAllocation(s, m_relative, length, out, outSize, returned);
        const std::uint32_t error = code == ZYMACTL_ADD_FILE_ALLOCATION ? addAllocation(s, m_relative, in, inSize)
                                                                        : reallocate(s, m_relative, length, in, inSize);
        m_booked = bookedBlocks(s, m_relative);
        return error;
    });
}

namespace {

// The books of the entry at from, and of all it holds, under the name to.
void moveBooks(State& s, const std::string& from, const std::string& to) {
    std::map<std::string, std::vector<Area>> moved;
    for (auto it = s.extents.begin(); it != s.extents.end();) {
        const std::string& key = it->first;
        if (key == from || key.rfind(from + "/", 0) == 0) {
            moved[to + key.substr(from.size())] = std::move(it->second);
            it = s.extents.erase(it);
        } else {
            ++it;
        }
    }
    // The target was not there: books under its name are stale (a lost update), and go back.
    for (auto& [key, areas] : moved) {
        dropFile(s, key);
        s.extents[key] = std::move(areas);
    }
}

}  // namespace

std::uint32_t renameFile(const std::string& from, const std::string& to) {
    Place a, b;
    if (const std::uint32_t error = locate(from, a)) return error;
    if (const std::uint32_t error = locate(to, b)) return error;
    if (const std::uint32_t error = holdable(b)) return error;
    if (!a.root.empty())
        if (const std::uint32_t injected = faultFor(a.root, "rename")) return injected;
    Fd fromFolder, toFolder;
    std::string fromLeaf, toLeaf;
    if (const std::uint32_t error = openParent(a, fromFolder, fromLeaf)) return error;
    if (const std::uint32_t error = openParent(b, toFolder, toLeaf)) return error;
    // Only files and folders move: a link or a FIFO is never put under a document's name.
    struct stat st{};
    if (::fstatat(fromFolder.fd, fromLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kErrorFileNotFound : win32::errorFromErrno(errno);
    if (!a.root.empty() && S_ISLNK(st.st_mode)) return kErrorAccessDenied;
    if (!a.root.empty() && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNotRegularFile;
    // A folder's files move with it: none may land under a name the books cannot hold.
    if (S_ISDIR(st.st_mode) && a.root == b.root && !b.root.empty()) {
        State s;
        if (const std::uint32_t error = readState(b.root, s)) return error;
        for (auto it = s.extents.lower_bound(a.relative + "/"); it != s.extents.end() && it->first.rfind(a.relative + "/", 0) == 0; ++it)
            if (!detail::validRelativePath(b.relative + it->first.substr(a.relative.size())))
                return win32::kErrorInvalidName;
    }
    if (::renameat2(fromFolder.fd, fromLeaf.c_str(), toFolder.fd, toLeaf.c_str(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? win32::kErrorAlreadyExists : win32::errorFromErrno(errno);
    if (!a.root.empty() && a.root == b.root)
        followBooks(a.root, [&](State& s) { moveBooks(s, a.relative, b.relative); });
    return 0;
}

std::uint32_t removeFile(const std::string& path) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    if (!p.root.empty())
        if (const std::uint32_t injected = faultFor(p.root, "remove")) return injected;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(p, folder, leaf)) return error;
    struct stat st{};
    const bool there = ::fstatat(folder.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(st.st_mode)) return kErrorAccessDenied;
    // A read-only file stays, as a disc's file system keeps it.
    if (there && !p.root.empty() && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return kErrorAccessDenied;
    if (::unlinkat(folder.fd, leaf.c_str(), 0) != 0)
        return errno == ENOENT ? kErrorFileNotFound : win32::errorFromErrno(errno);
    if (!p.root.empty())
        followBooks(p.root, [&](State& s) { dropFile(s, p.relative); });
    return 0;
}

std::uint32_t makeFolder(const std::string& path) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    if (const std::uint32_t error = holdable(p)) return error;
    if (!p.root.empty())
        if (const std::uint32_t injected = faultFor(p.root, "mkdir")) return injected;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(p, folder, leaf)) return error;
    if (::mkdirat(folder.fd, leaf.c_str(), 0755) == 0) return 0;
    // A link at the name is no folder that is there already.
    return errno == EEXIST && !p.root.empty() ? leafError(errno, folder.fd, leaf) : win32::errorFromErrno(errno);
}

std::uint32_t makeFolders(const std::string& path) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    if (const std::uint32_t error = holdable(p)) return error;
    // Off a volume: each step as the system finds it.
    const std::string& steps = p.root.empty() ? p.path : p.relative;
    Fd folder(::open(p.root.empty() ? "/" : p.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return kErrorPathNotFound;
    const int noFollow = p.root.empty() ? 0 : O_NOFOLLOW;
    std::size_t at = p.root.empty() ? 1 : 0;
    while (at < steps.size()) {
        const std::size_t end = std::min(steps.find('/', at), steps.size());
        const std::string step = steps.substr(at, end - at);
        at = end + 1;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | noFollow;
        int next = ::openat(folder.fd, step.c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            if (!p.root.empty())
                if (const std::uint32_t injected = faultFor(p.root, "mkdir")) return injected;
            if (::mkdirat(folder.fd, step.c_str(), 0755) != 0 && errno != EEXIST) return win32::errorFromErrno(errno);
            next = ::openat(folder.fd, step.c_str(), flags);
        }
        if (next < 0) {
            const int error = errno;
            struct stat st{};
            if (::fstatat(folder.fd, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) && noFollow)
                return kErrorAccessDenied;
            return error == ENOTDIR ? kErrorPathNotFound : win32::errorFromErrno(error);
        }
        ::close(folder.fd);
        folder.fd = next;
    }
    return 0;
}

std::uint32_t listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    int fd = -1;
    if (p.root.empty() && p.path == "/") {
        fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        Fd parent;
        std::string leaf;
        if (const std::uint32_t error = openParent(p, parent, leaf)) return error;
        const int noFollow = p.root.empty() ? 0 : O_NOFOLLOW;
        fd = ::openat(parent.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | noFollow);
        if (fd < 0) {
            const int error = errno;
            struct stat st{};
            if (::fstatat(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kErrorPathNotFound;
            if (S_ISLNK(st.st_mode) && noFollow) return kErrorAccessDenied;
            return error == ENOTDIR ? kErrorPathNotFound : win32::errorFromErrno(error);
        }
    }
    if (fd < 0) return kErrorPathNotFound;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return win32::errorFromErrno(errno);
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        FolderEntry entry{name, FolderEntry::Other};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) entry.kind = FolderEntry::File;
            else if (S_ISDIR(st.st_mode)) entry.kind = FolderEntry::Folder;
            else if (S_ISLNK(st.st_mode)) entry.kind = FolderEntry::Link;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return 0;
}

std::uint32_t removeFolder(const std::string& path) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    if (!p.root.empty())
        if (const std::uint32_t injected = faultFor(p.root, "rmdir")) return injected;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(p, folder, leaf)) return error;
    if (::unlinkat(folder.fd, leaf.c_str(), AT_REMOVEDIR) == 0) return 0;
    if (errno == ENOTDIR) return leafError(errno, folder.fd, leaf);
    return errno == ENOENT ? kErrorFileNotFound : win32::errorFromErrno(errno);
}


namespace {

// The folder itself, reached by the volume's walk: never through a link.
int openFolder(const std::string& path) {
    Place p;
    if (locate(path, p) != 0) return -1;
    Fd parent;
    std::string leaf;
    if (openParent(p, parent, leaf) != 0) return -1;
    return ::openat(parent.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

WritingMark::WritingMark(const std::string& folder) {
    m_fd = openFolder(folder);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH) != 0) release();
}

void WritingMark::release() {
    if (m_fd < 0) return;
    ::close(m_fd);  // drops the flock
    m_fd = -1;
}

bool isBeingWritten(const std::string& folder) {
    Fd probe(openFolder(folder));
    if (probe.fd < 0) return false;
    // Every open of the folder is a lock of its own, so a mark of this process counts too.
    if (::flock(probe.fd, LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

std::uint32_t setFolderWritable(const std::string& path, bool writable) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(p, folder, leaf)) return error;
    const Fd target(::openat(folder.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.fd < 0) return errno == ENOENT ? kErrorFileNotFound : leafError(errno, folder.fd, leaf);
    struct stat st{};
    if (::fstat(target.fd, &st) != 0) return win32::errorFromErrno(errno);
    const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~static_cast<mode_t>(S_IWUSR));
    return ::fchmod(target.fd, mode & 07777) == 0 ? 0 : win32::errorFromErrno(errno);
}

namespace {

// The entry at path as its own name shows it, reached through the walk; a link there is refused.
struct Named {
    Place place;
    Fd folder;
    std::string leaf;
    struct stat st{};
};

std::uint32_t lookUp(const std::string& path, Named& n) {
    if (const std::uint32_t error = locate(path, n.place)) return error;
    if (const std::uint32_t error = openParent(n.place, n.folder, n.leaf)) return error;
    if (::fstatat(n.folder.fd, n.leaf.c_str(), &n.st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kErrorFileNotFound : win32::errorFromErrno(errno);
    return S_ISLNK(n.st.st_mode) ? kErrorAccessDenied : 0;
}

}  // namespace

std::uint32_t setWritable(const std::string& path, bool writable) {
    Named n;
    if (const std::uint32_t error = lookUp(path, n)) return error;
    const Fd& folder = n.folder;
    const std::string& leaf = n.leaf;
    struct stat& st = n.st;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNotRegularFile;
    // Opened without following a link, so what changes is what the name holds.
    const Fd target(::openat(folder.fd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (target.fd < 0) return leafError(errno, folder.fd, leaf);
    if (::fstat(target.fd, &st) != 0) return win32::errorFromErrno(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNotRegularFile;
    // A file that another name shares (a hard link) is not changed through this one.
    if (!n.place.root.empty() && S_ISREG(st.st_mode) && st.st_nlink > 1) return kErrorAccessDenied;
    const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    return ::fchmod(target.fd, mode & 07777) == 0 ? 0 : win32::errorFromErrno(errno);
}

std::uint32_t isWritable(const std::string& path, bool& writable) {
    Named n;
    if (const std::uint32_t error = lookUp(path, n)) return error;
    writable = (n.st.st_mode & S_IWUSR) != 0;
    return 0;
}

std::uint32_t readWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
    bytes.clear();
    File file;
    if (const std::uint32_t error = file.open(path, kRead, Disposition::OpenExisting)) return error;
    std::uint64_t size = 0;
    if (const std::uint32_t error = file.size(size)) return error;
    if (size > limit) return kErrorFileTooLarge;
    bytes.resize(static_cast<std::size_t>(size));
    std::uint64_t done = 0;
    if (const std::uint32_t error = file.read(bytes.data(), size, done)) return error;
    bytes.resize(static_cast<std::size_t>(done));
    return 0;
}

std::uint32_t writeWholeFile(const std::string& path, const void* data, std::uint64_t size) {
    File file;
    if (const std::uint32_t error = file.open(path, kWrite, Disposition::CreateFresh)) return error;
    std::uint64_t done = 0;
    static const char kNothing = 0;
    if (const std::uint32_t error = file.write(size ? data : &kNothing, size, done)) return error;
    if (const std::uint32_t error = file.flush()) return error;
    return file.close();
}

namespace {

// The names a folder holds, "." and ".." aside; false when it cannot be read.
bool namesIn(int folder, std::vector<std::string>& names) {
    names.clear();
    const int fd = ::dup(folder);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    return true;
}

// Moves the folder name of from into top under a name top does not hold yet; next counts the
// names tried.
std::uint32_t hoist(int from, const std::string& name, int top, std::uint64_t& next, std::string& placed) {
    for (;;) {
        placed = ".removing." + std::to_string(next++);
        if (::renameat2(from, name.c_str(), top, placed.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EEXIST) return win32::errorFromErrno(errno);
    }
}

// What a removal did below the root: the files that lost their names, and the folders it moved
// up into the top folder and left there when it stopped short (from, to).
struct Removal {
    std::vector<std::string> files;
    std::map<std::string, std::string> moved;
};

// Removes the entry leaf of the folder parent, a folder with what it holds; no link is followed
// and every removal passes the volume's fault table. The sub-folders of a folder being emptied
// are first moved up into the top folder, so that the walk never goes more than two folders deep
// and takes each entry once, however deep the tree: its time follows the entries, never their
// depth, and it holds two descriptors at most.
std::uint32_t removeEntryAt(int parent, const std::string& leaf, const std::string& root, const std::string& relative,
                            Removal& done) {
    struct stat st{};
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kErrorFileNotFound : win32::errorFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (const std::uint32_t injected = faultFor(root, "remove")) return injected;
        if (::unlinkat(parent, leaf.c_str(), 0) != 0) return win32::errorFromErrno(errno);
        done.files.push_back(relative);
        return 0;
    }
    const Fd top(::openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.fd < 0) return win32::errorFromErrno(errno);
    // The folders still to empty: their names in top and their paths below the root.
    std::vector<std::pair<std::string, std::string>> folders;
    std::uint64_t next = 0;
    std::vector<std::string> names;
    const auto empty = [&](int folder, const std::string& at) -> std::uint32_t {
        if (!namesIn(folder, names)) return win32::errorFromErrno(errno);
        for (const std::string& name : names) {
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return win32::errorFromErrno(errno);
            const std::string path = at + "/" + name;
            if (S_ISDIR(st.st_mode)) {
                std::string placed = name;
                if (folder != top.fd) {
                    if (const std::uint32_t error = hoist(folder, name, top.fd, next, placed)) return error;
                    done.moved[path] = relative + "/" + placed;
                }
                folders.emplace_back(placed, path);
                continue;
            }
            if (const std::uint32_t injected = faultFor(root, "remove")) return injected;
            if (::unlinkat(folder, name.c_str(), 0) != 0) return win32::errorFromErrno(errno);
            done.files.push_back(path);
        }
        return 0;
    };
    if (const std::uint32_t error = empty(top.fd, relative)) return error;
    while (!folders.empty()) {
        const auto [name, at] = folders.back();
        folders.pop_back();
        {
            const Fd sub(::openat(top.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) return win32::errorFromErrno(errno);
            if (const std::uint32_t error = empty(sub.fd, at)) return error;
        }
        if (const std::uint32_t injected = faultFor(root, "rmdir")) return injected;
        if (::unlinkat(top.fd, name.c_str(), AT_REMOVEDIR) != 0) return win32::errorFromErrno(errno);
        done.moved.erase(at);
    }
    if (const std::uint32_t injected = faultFor(root, "rmdir")) return injected;
    return ::unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) == 0 ? 0 : win32::errorFromErrno(errno);
}

}  // namespace

std::uint32_t removeEntry(const std::string& path) {
    Place p;
    if (const std::uint32_t error = locate(path, p)) return error;
    // A whole tree goes only below a volume's root, never anywhere a caller names.
    if (p.root.empty()) return kErrorAccessDenied;
    Fd folder;
    std::string leaf;
    if (const std::uint32_t error = openParent(p, folder, leaf)) return error;
    Removal done;
    const std::uint32_t error = removeEntryAt(folder.fd, leaf, p.root, p.relative, done);
    if (!done.files.empty() || !done.moved.empty())
        followBooks(p.root, [&](State& s) {
            for (const std::string& relative : done.files) dropFile(s, relative);
            // A folder's own books move after those of the folders moved out of it.
            for (auto it = done.moved.rbegin(); it != done.moved.rend(); ++it) moveBooks(s, it->first, it->second);
        });
    return error;
}

std::uint32_t removeStrayEntryAt(int folderFd, const std::string& leaf) {
    Removal done;
    return removeEntryAt(folderFd, leaf, std::string(), std::string(), done);
}

}  // namespace discfs
