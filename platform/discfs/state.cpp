#include "platform/discfs/discfs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <tuple>
#include "platform/win32/last_error.h"

namespace discfs {

namespace {

constexpr const char* kMagic = "discfs 1";

bool parseNumber(const std::string& token, std::uint64_t limit, std::uint64_t& value) {
    if (token.empty() || token.size() > 20) return false;
    std::size_t i = 0;
    unsigned base = 10;
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        i = 2;
    }
    std::uint64_t v = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (d > limit || v > (limit - d) / base) return false;
        v = v * base + d;
    }
    value = v;
    return true;
}

template <typename T>
bool takeNumber(std::istringstream& in, T& out, std::uint64_t limit) {
    std::string token;
    std::uint64_t v = 0;
    if (!(in >> token) || !parseNumber(token, limit, v)) return false;
    out = static_cast<T>(v);
    return true;
}

bool validRelativePath(const std::string& path) {
    // A leading space would not come back from a parse, which skips the blanks before the path.
    if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/' || path.front() == ' ') return false;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        begin = end + 1;
    }
    return std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

const Zone* findZone(const State& state, std::uint32_t id) {
    for (const Zone& z : state.zones)
        if (z.id == id) return &z;
    return nullptr;
}

bool lessArea(const Area& a, const Area& b) { return a.zone != b.zone ? a.zone < b.zone : a.start < b.start; }

// Sorted, without overlaps or touching neighbours.
void normalize(std::vector<Area>& runs) {
    std::sort(runs.begin(), runs.end(), lessArea);
    std::vector<Area> out;
    for (const Area& r : runs) {
        if (r.count == 0) continue;
        if (!out.empty() && out.back().zone == r.zone &&
            std::uint64_t{out.back().start} + out.back().count >= r.start) {
            const std::uint64_t end = std::max<std::uint64_t>(std::uint64_t{out.back().start} + out.back().count,
                                                              std::uint64_t{r.start} + r.count);
            out.back().count = static_cast<std::uint32_t>(end - out.back().start);
        } else {
            out.push_back(r);
        }
    }
    runs.swap(out);
}

std::uint32_t parseLine(const std::string& key, std::istringstream& in, const std::string& line, State& s,
                        std::size_t& runCount) {
    constexpr std::uint64_t k32 = 0xFFFFFFFFu, k8 = 0xFF, k64 = ~std::uint64_t{0};
    if (key == "fsname") {
        if (!(in >> s.fsName)) return kErrorInvalidData;
    } else if (key == "mounted") {
        if (!takeNumber(in, s.mounted, 1)) return kErrorInvalidData;
    } else if (key == "generation") {
        if (!takeNumber(in, s.generation, k64)) return kErrorInvalidData;
    } else if (key == "mount") {
        MountRecord& m = s.mount;
        if (!takeNumber(in, m.mountStatus, k32) || !takeNumber(in, m.writeProtectReasonFlags, k32) ||
            !takeNumber(in, m.accessMode, k32) || !takeNumber(in, m.mediumType, k8) ||
            !takeNumber(in, m.mediaStatus, k8) || !takeNumber(in, m.volumeStatus, k8))
            return kErrorInvalidData;
    } else if (key == "zone") {
        Zone z;
        // Bounded here already: a long list of zones is no state, however it ends.
        if (s.zones.size() >= 3 || !takeNumber(in, z.id, k32) || !takeNumber(in, z.blocks, k32))
            return kErrorInvalidData;
        s.zones.push_back(z);
    } else if (key == "free" || key == "defect" || key == "extent") {
        Area a;
        // Zones come before the runs that refer to them.
        if (++runCount > kMaxRuns || !takeNumber(in, a.zone, k32) || !takeNumber(in, a.start, k32) ||
            !takeNumber(in, a.count, k32) || !findZone(s, a.zone))
            return kErrorInvalidData;
        if (key == "extent") {
            std::string path;
            std::getline(in >> std::ws, path);
            s.extents[path].push_back(a);
        } else {
            (key == "free" ? s.freeRuns : s.defects).push_back(a);
        }
    } else if (key == "rotation") {
        if (!takeNumber(in, s.writeRotationCounter, k64)) return kErrorInvalidData;
    } else if (key == "privileged") {
        if (!takeNumber(in, s.privilegedCount, k32) || !takeNumber(in, s.privilegedShared, 1)) return kErrorInvalidData;
    } else if (key == "isolated") {
        if (!takeNumber(in, s.isolated, 1)) return kErrorInvalidData;
    } else if (key == "dirty") {
        if (!takeNumber(in, s.dirty, 1) || !takeNumber(in, s.dirtyPolicy, k8)) return kErrorInvalidData;
    } else if (key == "fsversion") {
        if (!takeNumber(in, s.fsVersion, k8)) return kErrorInvalidData;
    } else if (key == "reserved") {
        if (!takeNumber(in, s.reservedFiles, k64) || !takeNumber(in, s.reservedDirectories, k64))
            return kErrorInvalidData;
    } else if (key == "journal") {
        if (!takeNumber(in, s.journal, k64)) return kErrorInvalidData;
    } else if (key == "fault") {
        Fault f;
        if (s.faults.size() >= kMaxFaults || !(in >> f.op) || !takeNumber(in, f.after, k64) ||
            !takeNumber(in, f.error, k32) || !takeNumber(in, f.times, k64) || !takeNumber(in, f.calls, k64))
            return kErrorInvalidData;
        s.faults.push_back(f);
    } else {
        (void)line;
        return kErrorInvalidData;
    }
    std::string rest;
    return (in >> rest) ? kErrorInvalidData : 0;
}

std::string statePath(const std::string& root) { return root + "/" + kStateFileName; }

// What this process holds of one volume root (told apart by the folder itself, not its
// spelling): `state` serialises the process's own reads and changes of the state, which flock
// alone does not once the process holds the volume; `operation` lets one thread at a time hold
// the volume for a whole operation.
struct RootEntry {
    std::mutex state;
    std::recursive_mutex operation;
    int holds = 0;     // nested holds of the thread that has `operation`
    int holdFd = -1;   // the descriptor whose exclusive flock the hold keeps
    // The text of the state file read last and its parse, under `state`: a recording reads the
    // state at every write and changes it far less often, and parsing is what costs.
    std::string readText;
    State readParsed;
    bool readValid = false;
    // Bytes of the journal (its head line and whole records) readParsed holds; 0: none yet.
    std::uint64_t journalLength = 0;
    bool journalUnsynced = false;  // records this process appended that no flush has synced
};

RootEntry& rootEntry(const struct stat& folder) {
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, std::unique_ptr<RootEntry>> entries;
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = entries[{folder.st_dev, folder.st_ino}];
    if (!entry) entry = std::make_unique<RootEntry>();
    return *entry;
}

int openRoot(const std::string& root, std::uint32_t& error, struct stat& st) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = (errno == ENOENT || errno == ENOTDIR) ? kErrorPathNotFound : win32::errorFromErrno(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        error = win32::errorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t takeFlock(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return win32::errorFromErrno(errno);
    return 0;
}

// Holds flock on the root folder itself, so the state file can be replaced by a rename. While
// this process holds the volume its exclusive flock covers every thread's calls.
class RootLock {
public:
    RootLock(const std::string& root, bool exclusive) {
        struct stat st{};
        m_fd = openRoot(root, m_error, st);
        if (m_fd < 0) return;
        m_entry = &rootEntry(st);
        m_entry->state.lock();
        if (m_entry->holds == 0) m_error = takeFlock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
    }
    ~RootLock() {
        if (m_fd >= 0) ::close(m_fd);
        if (m_entry) m_entry->state.unlock();
    }
    std::uint32_t error() const { return m_error; }
    RootEntry& entry() const { return *m_entry; }
    int folder() const { return m_fd; }

private:
    int m_fd = -1;
    RootEntry* m_entry = nullptr;
    std::uint32_t m_error = 0;
};

bool readsBackAsItIs(const State& s);
bool keepsTheRules(const State& s);
void writeScalars(std::ostream& out, const State& s);
void writeFaults(std::ostream& out, const State& s);

// ---- The journal: the changes since the state text was stored, one record a change, each
// closed by a check of its bytes, so a record cut short by a kill or a crash is no record.
constexpr const char* kJournalMagic = "discfs-journal";
// Beyond this the next change stores the whole state again: replaying a journal costs what
// storing the state does once it is twice as long.
constexpr std::size_t kJournalMinimum = 1u << 20;

std::uint64_t checksum(const char* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

std::string commitLine(const std::string& body) {
    char line[40];
    std::snprintf(line, sizeof line, "commit %016llx\n", static_cast<unsigned long long>(checksum(body.data(), body.size())));
    return line;
}

bool fullLess(const Area& a, const Area& b) { return std::tie(a.zone, a.start, a.count) < std::tie(b.zone, b.start, b.count); }

// The record that turns a into b; false when only the whole state can say it (zones, defects).
bool journalRecord(const State& a, const State& b, std::string& record) {
    const auto zones = [](const Zone& x, const Zone& y) { return x.id == y.id && x.blocks == y.blocks; };
    if (a.defects != b.defects || !std::equal(a.zones.begin(), a.zones.end(), b.zones.begin(), b.zones.end(), zones))
        return false;
    std::ostringstream out;
    {
        std::ostringstream x, y;
        writeScalars(x, a);
        writeScalars(y, b);
        if (x.str() != y.str()) out << y.str();
    }
    std::vector<Area> was = a.freeRuns, now = b.freeRuns;
    std::sort(was.begin(), was.end(), fullLess);
    std::sort(now.begin(), now.end(), fullLess);
    std::vector<Area> taken, given;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(taken), fullLess);
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(given), fullLess);
    for (const Area& r : taken) out << "take " << r.zone << ' ' << r.start << ' ' << r.count << '\n';
    for (const Area& r : given) out << "give " << r.zone << ' ' << r.start << ' ' << r.count << '\n';
    const auto append = [&](const std::string& path, const std::vector<Area>& areas, std::size_t from) {
        for (std::size_t i = from; i < areas.size(); ++i)
            out << "extent " << areas[i].zone << ' ' << areas[i].start << ' ' << areas[i].count << ' ' << path << '\n';
    };
    auto ia = a.extents.begin(), ib = b.extents.begin();
    while (ia != a.extents.end() || ib != b.extents.end()) {
        if (ib == b.extents.end() || (ia != a.extents.end() && ia->first < ib->first)) {
            if (!ia->second.empty()) out << "keep 0 " << ia->first << '\n';
            ++ia;
        } else if (ia == a.extents.end() || ib->first < ia->first) {
            append(ib->first, ib->second, 0);
            ++ib;
        } else {
            const auto& x = ia->second;
            const auto& y = ib->second;
            std::size_t n = 0;
            while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
            if (n < x.size()) out << "keep " << n << ' ' << ia->first << '\n';
            append(ib->first, y, n);
            ++ia;
            ++ib;
        }
    }
    const auto sameFault = [](const Fault& x, const Fault& y) {
        return std::tie(x.op, x.after, x.error, x.times, x.calls) == std::tie(y.op, y.after, y.error, y.times, y.calls);
    };
    if (!std::equal(a.faults.begin(), a.faults.end(), b.faults.begin(), b.faults.end(), sameFault)) {
        out << "faults\n";
        writeFaults(out, b);
    }
    const std::string body = out.str();
    record = body + commitLine(body);
    return true;
}

bool takeArea(std::istringstream& in, const State& s, Area& a) {
    std::string rest;
    return takeNumber(in, a.zone, 0xFFFFFFFFu) && takeNumber(in, a.start, 0xFFFFFFFFu) &&
           takeNumber(in, a.count, 0xFFFFFFFFu) && areaInZone(s, a) && !(in >> rest);
}

// Applies one record's lines; false on a line no record holds.
bool applyRecord(State& s, const std::string& text, std::size_t begin, std::size_t end) {
    std::istringstream in;
    std::size_t runs = 0;
    for (std::size_t at = begin; at < end;) {
        const std::size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        in.clear();
        in.str(line);
        std::string key;
        in >> key;
        if (key == "take" || key == "give") {
            Area a;
            if (!takeArea(in, s, a)) return false;
            if (key == "take") allocate(s, a);
            else release(s, a);
        } else if (key == "keep") {
            std::uint64_t n = 0;
            std::string path;
            if (!takeNumber(in, n, kMaxRuns)) return false;
            std::getline(in >> std::ws, path);
            const auto it = s.extents.find(path);
            if (it == s.extents.end()) continue;
            if (n == 0) s.extents.erase(it);
            else if (n < it->second.size()) it->second.resize(static_cast<std::size_t>(n));
        } else if (key == "faults") {
            s.faults.clear();
        } else if (key == "fsname" || key == "mounted" || key == "generation" || key == "mount" || key == "rotation" ||
                   key == "privileged" || key == "isolated" || key == "dirty" || key == "fsversion" ||
                   key == "reserved" || key == "fault" || key == "extent") {
            if (parseLine(key, in, line, s, runs) != 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Applies the journal's whole records from `text` (read from the journal at `offset`) to the
// state; answers the bytes taken. At offset 0 the text starts with the head line, which must
// name the state's journal.
std::size_t applyJournal(State& state, const std::string& text, std::uint64_t offset) {
    std::size_t at = 0;
    if (offset == 0) {
        const std::size_t eol = text.find('\n');
        std::ostringstream head;
        head << kJournalMagic << ' ' << state.journal;
        if (state.journal == 0 || eol == std::string::npos || text.compare(0, eol, head.str()) != 0) return 0;
        at = eol + 1;
    }
    // The whole records first, then their changes.
    std::vector<std::pair<std::size_t, std::size_t>> records;  // body begin, commit line begin
    std::size_t end = at;
    for (std::size_t begin = at, line = at; line < text.size();) {
        const std::size_t eol = text.find('\n', line);
        if (eol == std::string::npos) break;
        if (text.compare(line, 7, "commit ") == 0) {
            const std::string body = text.substr(begin, line - begin);
            if (text.compare(line, eol + 1 - line, commitLine(body)) != 0) break;
            records.emplace_back(begin, line);
            begin = end = eol + 1;
        }
        line = eol + 1;
    }
    if (records.empty()) return at;
    State work = state;
    std::size_t applied = 0;
    for (; applied < records.size(); ++applied)
        if (!applyRecord(work, text, records[applied].first, records[applied].second)) break;
    if (applied < records.size()) {
        // A record that checks but says nothing a record says: what came before it holds.
        work = state;
        for (std::size_t i = 0; i < applied; ++i) applyRecord(work, text, records[i].first, records[i].second);
        end = applied ? text.find('\n', records[applied - 1].second) + 1 : at;
    }
    if (!keepsTheRules(work)) return at;
    normalize(work.freeRuns);
    state = std::move(work);
    return end;
}

// Reads the file at the path from offset (at most the state's bound); false when it is no
// regular file. `size` tells the file's length.
bool readFrom(const std::string& path, std::uint64_t offset, std::string& text, std::uint64_t& size) {
    text.clear();
    size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t end = std::min<std::uint64_t>(size, kMaxStateBytes);
    if (offset < end) {
        text.resize(static_cast<std::size_t>(end - offset));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::pread(fd, &text[done], text.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    ::close(fd);
    return true;
}

std::string journalPath(const std::string& root) { return root + "/" + kJournalFileName; }

// With the root's lock held: the state as the files hold it now, valid until the lock ends.
std::uint32_t loadLocked(const std::string& root, RootEntry& entry, const State*& state) {
    // Only a regular file is a state: a link, folder or device in its place is no volume.
    const int fd = ::open(statePath(root).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return kErrorUnrecognizedVolume;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrorUnrecognizedVolume;
    }
    std::string text;
    char buffer[65536];
    std::uint32_t result = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { result = win32::errorFromErrno(errno); break; }
        if (n == 0) break;
        // A text beyond the bound is no state, as a damaged one is not.
        if (text.size() + static_cast<std::size_t>(n) > kMaxStateBytes) { result = kErrorUnrecognizedVolume; break; }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (result != 0) return result;
    const auto parseText = [&](std::string&& t) -> std::uint32_t {
        entry.readValid = false;
        if (parse(t, entry.readParsed) != 0) return kErrorUnrecognizedVolume;
        entry.readText = std::move(t);
        entry.readValid = true;
        entry.journalLength = 0;
        return 0;
    };
    if (!entry.readValid || text != entry.readText)
        if (const std::uint32_t error = parseText(std::move(text))) return error;
    // Records are only ever appended behind the whole ones: what was read stays as it was read,
    // unless the journal was made anew.
    // Most reads find nothing appended: the journal's length tells, without opening it.
    struct stat journal{};
    const bool present = ::lstat(journalPath(root).c_str(), &journal) == 0 && S_ISREG(journal.st_mode);
    if ((present ? static_cast<std::uint64_t>(journal.st_size) : 0) == entry.journalLength) {
        state = &entry.readParsed;
        return 0;
    }
    std::string tail;
    std::uint64_t size = 0;
    readFrom(journalPath(root), entry.journalLength, tail, size);
    if (size < entry.journalLength) {
        if (const std::uint32_t error = parseText(std::string(entry.readText))) return error;
        readFrom(journalPath(root), 0, tail, size);
    }
    if (!tail.empty()) entry.journalLength += applyJournal(entry.readParsed, tail, entry.journalLength);
    state = &entry.readParsed;
    return 0;
}

void keepAsRead(RootEntry& entry, State&& state) {
    entry.readValid = readsBackAsItIs(state);
    if (entry.readValid) entry.readParsed = std::move(state);
}

// With the root's lock held: replaces the state file by the state's text under a new journal,
// whose records then start afresh. The process reads next what it stored, so the text and the
// state are kept as the last read's, where a parse would give that state back: otherwise the next
// read parses the text and finds what it breaks.
std::uint32_t storeLocked(int rootFd, RootEntry& entry, State&& state) {
    {
        std::random_device device;
        state.journal = (std::uint64_t{device()} << 32) | device() | 1;
    }
    std::string text = serialize(state);
    const std::string temp = kStagingFileName;
    // Made afresh under the root's lock: a link, FIFO, file or folder left under the name is
    // removed (what a link names stays as it is), never opened.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        fd = ::openat(rootFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return win32::errorFromErrno(errno);
        if (fd < 0)
            if (const std::uint32_t error = removeStrayEntryAt(rootFd, temp)) return error;
    }
    if (fd < 0) return win32::errorFromErrno(EEXIST);
    const auto fail = [&](std::uint32_t error) {
        ::close(fd);
        ::unlinkat(rootFd, temp.c_str(), 0);
        return error;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? win32::errorFromErrno(errno) : kErrorDiskFull);
        done += static_cast<std::size_t>(n);
    }
    // On the medium before its name does: a crash leaves the old state or the whole new one.
    if (::fdatasync(fd) != 0) return fail(win32::errorFromErrno(errno));
    ::close(fd);
    // Swapped in, not renamed over the old file: a rename over a file makes ext4 write the new
    // text out at once and later discard the old one's blocks, two disk operations for every
    // change that the swap, as atomic, spares. A first state, or a file system without swaps, is
    // renamed.
    if (::renameat2(rootFd, temp.c_str(), rootFd, kStateFileName, RENAME_EXCHANGE) == 0) {
        ::unlinkat(rootFd, temp.c_str(), 0);
    } else if ((errno != ENOENT && errno != EINVAL) || ::renameat(rootFd, temp.c_str(), rootFd, kStateFileName) != 0) {
        const std::uint32_t error = win32::errorFromErrno(errno);
        ::unlinkat(rootFd, temp.c_str(), 0);
        return error;
    }
    // The old journal names the old text: left behind by a kill here, it is read as none.
    ::unlinkat(rootFd, kJournalFileName, 0);
    entry.journalLength = 0;
    entry.journalUnsynced = false;
    entry.readText = std::move(text);
    if (entry.readText.size() > kMaxStateBytes) entry.readValid = false;
    else keepAsRead(entry, std::move(state));
    return 0;
}

// With the root's lock held: appends the record that makes the state. A journal not yet begun
// for this text is made afresh (whatever held its name removed), as the state's temporary is.
std::uint32_t appendLocked(int rootFd, RootEntry& entry, const std::string& record, State&& state, bool sync) {
    std::string bytes;
    std::uint64_t at = entry.journalLength;
    int fd = -1;
    if (at == 0) {
        if (::unlinkat(rootFd, kJournalFileName, 0) != 0 && errno != ENOENT) return win32::errorFromErrno(errno);
        fd = ::openat(rootFd, kJournalFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        std::ostringstream head;
        head << kJournalMagic << ' ' << state.journal << '\n';
        bytes = head.str();
    } else {
        fd = ::openat(rootFd, kJournalFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st{};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return kErrorInvalidData;
        }
        // A record cut short by a kill is dropped before the next one goes behind the whole ones.
        if (fd >= 0 && static_cast<std::uint64_t>(st.st_size) != at && ::ftruncate(fd, static_cast<off_t>(at)) != 0) {
            const std::uint32_t error = win32::errorFromErrno(errno);
            ::close(fd);
            return error;
        }
    }
    if (fd < 0) return win32::errorFromErrno(errno);
    bytes += record;
    std::size_t done = 0;
    std::uint32_t error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? win32::errorFromErrno(errno) : kErrorDiskFull;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0 && sync && ::fdatasync(fd) != 0) error = win32::errorFromErrno(errno);
    if (error != 0) {
        if (::ftruncate(fd, static_cast<off_t>(at)) != 0) entry.readValid = false;
        ::close(fd);
        return error;
    }
    ::close(fd);
    entry.journalLength = at + bytes.size();
    if (!sync) entry.journalUnsynced = true;
    keepAsRead(entry, std::move(state));
    return 0;
}

bool usableRoot(const std::string& root) { return !root.empty() && root.front() == '/'; }

}  // namespace

bool areaInZone(const State& state, const Area& area) {
    const Zone* z = findZone(state, area.zone);
    return z && area.count > 0 && std::uint64_t{area.start} + area.count <= z->blocks;
}

State makeState(std::uint32_t zone0Blocks, std::uint32_t zone1Blocks, std::uint32_t zone2Blocks) {
    State s;
    s.zones.push_back({0, zone0Blocks});
    s.zones.push_back({1, zone1Blocks});
    if (zone2Blocks) s.zones.push_back({2, zone2Blocks});
    for (const Zone& z : s.zones)
        if (z.blocks) s.freeRuns.push_back({z.id, 0, z.blocks});
    return s;
}

namespace {

void writeScalars(std::ostream& out, const State& s) {
    out << "fsname " << s.fsName << "\nmounted " << (s.mounted ? 1 : 0) << "\ngeneration " << s.generation << "\nmount "
        << s.mount.mountStatus << ' ' << s.mount.writeProtectReasonFlags << ' ' << s.mount.accessMode << " 0x" << std::hex
        << unsigned{s.mount.mediumType} << std::dec << ' ' << unsigned{s.mount.mediaStatus} << " 0x" << std::hex
        << unsigned{s.mount.volumeStatus} << std::dec << "\nrotation " << s.writeRotationCounter << "\nprivileged "
        << s.privilegedCount << ' ' << (s.privilegedShared ? 1 : 0) << "\nisolated " << (s.isolated ? 1 : 0)
        << "\ndirty " << (s.dirty ? 1 : 0) << ' ' << unsigned{s.dirtyPolicy} << "\nfsversion " << unsigned{s.fsVersion}
        << "\nreserved " << s.reservedFiles << ' ' << s.reservedDirectories << '\n';
}

void writeFaults(std::ostream& out, const State& s) {
    for (const Fault& f : s.faults)
        out << "fault " << f.op << ' ' << f.after << ' ' << f.error << ' ' << f.times << ' ' << f.calls << '\n';
}

}  // namespace

std::string serialize(const State& s) {
    std::ostringstream out;
    out << kMagic << '\n';
    writeScalars(out, s);
    for (const Zone& z : s.zones) out << "zone " << z.id << ' ' << z.blocks << '\n';
    for (const Area& a : s.freeRuns) out << "free " << a.zone << ' ' << a.start << ' ' << a.count << '\n';
    for (const Area& a : s.defects) out << "defect " << a.zone << ' ' << a.start << ' ' << a.count << '\n';
    for (const auto& [path, areas] : s.extents)
        for (const Area& a : areas) out << "extent " << a.zone << ' ' << a.start << ' ' << a.count << ' ' << path << '\n';
    writeFaults(out, s);
    if (s.journal) out << "journal " << s.journal << '\n';
    return out.str();
}

bool sameState(const State& a, const State& b) {
    const auto mount = [](const MountRecord& m) {
        return std::tie(m.mountStatus, m.writeProtectReasonFlags, m.accessMode, m.mediumType, m.mediaStatus,
                        m.volumeStatus);
    };
    const auto zones = [](const Zone& x, const Zone& y) { return x.id == y.id && x.blocks == y.blocks; };
    const auto faults = [](const Fault& x, const Fault& y) {
        return std::tie(x.op, x.after, x.error, x.times, x.calls) == std::tie(y.op, y.after, y.error, y.times, y.calls);
    };
    return std::tie(a.fsName, a.mounted, a.generation, a.freeRuns, a.defects, a.extents, a.writeRotationCounter,
                    a.privilegedCount, a.privilegedShared, a.isolated, a.dirty, a.dirtyPolicy, a.fsVersion,
                    a.reservedFiles, a.reservedDirectories) ==
               std::tie(b.fsName, b.mounted, b.generation, b.freeRuns, b.defects, b.extents, b.writeRotationCounter,
                        b.privilegedCount, b.privilegedShared, b.isolated, b.dirty, b.dirtyPolicy, b.fsVersion,
                        b.reservedFiles, b.reservedDirectories) &&
           mount(a.mount) == mount(b.mount) &&
           std::equal(a.zones.begin(), a.zones.end(), b.zones.begin(), b.zones.end(), zones) &&
           std::equal(a.faults.begin(), a.faults.end(), b.faults.begin(), b.faults.end(), faults);
}

namespace {

// A name written as one word of its line.
bool validWord(const std::string& word, std::size_t limit) {
    return !word.empty() && word.size() <= limit &&
           std::none_of(word.begin(), word.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// The rules of the format on the values of a state, whether it was read or is to be stored.
bool keepsTheRules(const State& s) {
    if (!validWord(s.fsName, 32) || s.zones.size() < 2 || s.zones.size() > 3) return false;
    for (std::size_t i = 0; i < s.zones.size(); ++i)
        if (s.zones[i].blocks == 0 || s.zones[i].blocks > kMaxZoneBlocks || findZone(s, s.zones[i].id) != &s.zones[i])
            return false;
    std::size_t runs = s.freeRuns.size() + s.defects.size();
    const auto inZones = [&](const std::vector<Area>& areas) {
        return std::all_of(areas.begin(), areas.end(), [&](const Area& a) { return areaInZone(s, a); });
    };
    if (!inZones(s.freeRuns) || !inZones(s.defects)) return false;
    for (const auto& [path, areas] : s.extents) {
        runs += areas.size();
        if (!validRelativePath(path) || !inZones(areas)) return false;
    }
    if (runs > kMaxRuns || s.faults.size() > kMaxFaults) return false;
    return std::all_of(s.faults.begin(), s.faults.end(), [](const Fault& f) { return validWord(f.op, 64) && f.error != 0; });
}

// Whether a parse of the state's text gives the state back as it is: it keeps the rules, its
// runs are merged and sorted as a parse leaves them, and no file has an empty list of extents.
bool readsBackAsItIs(const State& s) {
    const auto normal = [](const std::vector<Area>& runs) {
        std::vector<Area> copy = runs;
        normalize(copy);
        return copy == runs;
    };
    return keepsTheRules(s) && normal(s.freeRuns) && normal(s.defects) &&
           std::none_of(s.extents.begin(), s.extents.end(), [](const auto& file) { return file.second.empty(); });
}

}  // namespace

std::uint32_t parse(const std::string& text, State& state) {
    if (text.size() > kMaxStateBytes) return kErrorInvalidData;
    State s;
    s.zones.clear();
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kMagic) return kErrorInvalidData;
    std::size_t runCount = 0;
    // One stream for every line: making a stream costs more than reading a line with it.
    std::istringstream in;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        in.clear();
        in.str(line);
        std::string key;
        in >> key;
        if (const std::uint32_t error = parseLine(key, in, line, s, runCount)) return error;
    }
    if (!keepsTheRules(s)) return kErrorInvalidData;
    normalize(s.freeRuns);
    normalize(s.defects);
    state = std::move(s);
    return 0;
}

void allocate(State& state, const Area& area) {
    const std::uint64_t begin = area.start, end = begin + area.count;
    std::vector<Area> out;
    for (const Area& r : state.freeRuns) {
        const std::uint64_t rb = r.start, re = rb + r.count;
        if (r.zone != area.zone || re <= begin || rb >= end) {
            out.push_back(r);
            continue;
        }
        if (rb < begin) out.push_back({r.zone, r.start, static_cast<std::uint32_t>(begin - rb)});
        if (re > end) out.push_back({r.zone, static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(re - end)});
    }
    state.freeRuns.swap(out);
}

void release(State& state, const Area& area) {
    if (!areaInZone(state, area)) return;
    state.freeRuns.push_back(area);
    normalize(state.freeRuns);
}

std::uint64_t bookedBlocks(const State& state, const std::string& relative) {
    const auto it = state.extents.find(relative);
    std::uint64_t n = 0;
    if (it != state.extents.end())
        for (const Area& a : it->second) n += a.count;
    return n;
}

std::uint64_t freeBlocks(const State& state) {
    std::uint64_t n = 0;
    for (const Area& a : state.freeRuns) n += a.count;
    return n;
}

std::uint32_t bookFile(State& state, const std::string& relative, std::uint64_t blocks) {
    const std::uint64_t have = bookedBlocks(state, relative);
    if (have >= blocks) return 0;
    std::uint64_t need = blocks - have;
    if (freeBlocks(state) < need) return kErrorDiskFull;
    auto& list = state.extents[relative];
    const auto take = [&](const Area& run) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(need, run.count));
        const Area area{run.zone, run.start, n};
        Area* last = list.empty() ? nullptr : &list.back();
        if (last && last->zone == area.zone && std::uint64_t{last->start} + last->count == area.start &&
            std::uint64_t{last->count} + n <= 0xFFFFFFFFu)
            last->count += n;
        else
            list.push_back(area);
        allocate(state, area);
        need -= n;
    };
    // The file grows in place where the blocks behind it are free.
    if (!list.empty()) {
        const Area last = list.back();
        for (const Area& run : state.freeRuns)
            if (run.zone == last.zone && run.start == std::uint64_t{last.start} + last.count) {
                take(run);
                break;
            }
    }
    // Zone 1 first, the zone a file without extents reports; then the others in order.
    while (need > 0 && !state.freeRuns.empty()) {
        const auto inZone1 = std::find_if(state.freeRuns.begin(), state.freeRuns.end(),
                                          [](const Area& r) { return r.zone == 1; });
        take(inZone1 != state.freeRuns.end() ? *inZone1 : state.freeRuns.front());
    }
    return 0;
}

void trimFile(State& state, const std::string& relative, std::uint64_t blocks) {
    const auto it = state.extents.find(relative);
    if (it == state.extents.end()) return;
    std::vector<Area> kept;
    for (const Area& a : it->second) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, a.count));
        if (n > 0) kept.push_back({a.zone, a.start, n});
        if (n < a.count) release(state, {a.zone, a.start + n, a.count - n});
        blocks -= n;
    }
    if (kept.empty()) state.extents.erase(it);
    else it->second = std::move(kept);
}

void dropFile(State& state, const std::string& relative) { trimFile(state, relative, 0); }

namespace {

// What the volume's folders hold, walked down from the root without following a link: each
// regular file's length, and the folders being written.
struct VolumeFiles {
    std::map<std::string, std::uint64_t> files;
    std::vector<std::string> written;  // folders with a writing mark, relative
    std::size_t budget = kMaxRuns;
    bool heldBack(const std::string& path) const {
        return std::any_of(written.begin(), written.end(),
                           [&](const std::string& f) { return path.size() > f.size() && path.rfind(f + "/", 0) == 0; });
    }
};

void walkFolder(int folder, const std::string& prefix, int depth, VolumeFiles& out) {
    DIR* dir = ::fdopendir(::dup(folder));
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || out.budget == 0) continue;
        // The driver's own files at the root are no files of the volume.
        if (prefix.empty() && name.rfind(kStateFileName, 0) == 0) continue;
        --out.budget;
        struct stat st{};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string relative = prefix + name;
        if (S_ISREG(st.st_mode)) {
            out.files[relative] = static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode) && depth < 64) {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            // A mark is a shared flock of the writer's; this probe's own open is a lock apart.
            if (::flock(sub, LOCK_EX | LOCK_NB) != 0) out.written.push_back(relative);
            else ::flock(sub, LOCK_UN);
            walkFolder(sub, relative + "/", depth + 1, out);
            ::close(sub);
        }
    }
    ::closedir(dir);
}

}  // namespace

std::uint32_t reconcileBooks(const std::string& root, std::size_t* changed) {
    std::size_t moved = 0;
    const std::uint32_t error = updateState(root, [&](State& s) -> std::uint32_t {
        struct stat st{};
        std::uint32_t openError = 0;
        const int folder = openRoot(root, openError, st);
        if (folder < 0) return openError;
        VolumeFiles found;
        walkFolder(folder, "", 0, found);
        ::close(folder);
        std::vector<std::string> gone;
        for (const auto& [path, areas] : s.extents)
            if (!found.files.count(path) && !found.heldBack(path)) gone.push_back(path);
        for (const std::string& path : gone) dropFile(s, path);
        moved += gone.size();
        for (const auto& [path, length] : found.files) {
            if (found.heldBack(path)) continue;
            const std::uint64_t want = blocksFor(length), have = bookedBlocks(s, path);
            if (have > want) trimFile(s, path, want);
            // A file the volume has no room for keeps the books it has.
            else if (have == want || bookFile(s, path, want) != 0) continue;
            ++moved;
        }
        return 0;
    });
    if (changed) *changed = moved;
    return error;
}

std::uint32_t format(const std::string& root, State state) {
    if (!usableRoot(root)) return kErrorNotReady;
    if (state.generation == 0) {
        std::random_device device;
        state.generation = (std::uint64_t{device()} << 32) | device() | 1;
    }
    RootLock lock(root, true);
    if (lock.error()) return lock.error();
    return storeLocked(lock.folder(), lock.entry(), std::move(state));
}

std::uint32_t readState(const std::string& root, State& state) {
    if (!usableRoot(root)) return kErrorNotReady;
    RootLock lock(root, false);
    if (lock.error()) return lock.error();
    const State* loaded = nullptr;
    if (const std::uint32_t error = loadLocked(root, lock.entry(), loaded)) return error;
    state = *loaded;
    return 0;
}

namespace {

std::uint32_t changeState(const std::string& root, const std::function<std::uint32_t(State&)>& change, bool sync) {
    if (!usableRoot(root)) return kErrorNotReady;
    RootLock lock(root, true);
    if (lock.error()) return lock.error();
    const State* loaded = nullptr;
    if (const std::uint32_t error = loadLocked(root, lock.entry(), loaded)) return error;
    State state = *loaded;
    const std::uint32_t result = change(state);
    // The lock keeps the loaded state as it was.
    if (!sameState(state, *loaded)) {
        state.journal = loaded->journal;
        RootEntry& entry = lock.entry();
        std::string record;
        // A state that breaks a rule is stored whole, so the next read refuses it as it refuses any.
        const bool append = state.journal != 0 && keepsTheRules(state) && journalRecord(*loaded, state, record) &&
                            entry.journalLength + record.size() <=
                                std::max<std::uint64_t>(kJournalMinimum, 2 * std::uint64_t{entry.readText.size()});
        const std::uint32_t error = append ? appendLocked(lock.folder(), entry, record, std::move(state), sync)
                                           : storeLocked(lock.folder(), entry, std::move(state));
        if (error) return error;
    }
    return result;
}

}  // namespace

std::uint32_t updateState(const std::string& root, const std::function<std::uint32_t(State&)>& change) {
    return changeState(root, change, true);
}

std::uint32_t updateBooks(const std::string& root, const std::function<std::uint32_t(State&)>& change) {
    return changeState(root, change, false);
}

std::uint32_t followBooks(const std::string& root, const std::function<void(State&)>& change) {
    return updateBooks(root, [&](State& s) -> std::uint32_t {
        if (countFault(s, "books") == 0) change(s);
        return 0;
    });
}

std::uint32_t syncBooks(const std::string& root) {
    if (!usableRoot(root)) return kErrorNotReady;
    RootLock lock(root, false);
    if (lock.error()) return lock.error();
    RootEntry& entry = lock.entry();
    if (!entry.journalUnsynced) return 0;
    const int fd = ::openat(lock.folder(), kJournalFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Gone: another process stored the whole state since, on the medium.
    if (fd < 0) return errno == ENOENT ? 0 : win32::errorFromErrno(errno);
    const std::uint32_t error = ::fdatasync(fd) == 0 ? 0 : win32::errorFromErrno(errno);
    ::close(fd);
    if (!error) entry.journalUnsynced = false;
    return error;
}

std::uint32_t parseVolume(const std::string& stateText, const std::string& journalText, State& state) {
    State s;
    if (const std::uint32_t error = parse(stateText, s)) return error;
    applyJournal(s, journalText, 0);
    state = std::move(s);
    return 0;
}

std::string volumeRootOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    std::string folder = path;
    std::string root;
    // The outermost root: one volume per medium, so a state's name further down is a stray file
    // of that volume, never a volume of its own.
    while (!folder.empty()) {
        const std::size_t slash = folder.find_last_of('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
        struct stat st{};
        const std::string probe = (folder.empty() ? std::string() : folder) + "/" + kStateFileName;
        // Anything under the state's name marks a root: one that is no regular file makes the
        // volume unrecognised, never its files plain ones.
        if (::lstat(probe.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) root = folder.empty() ? "/" : folder;
    }
    return root;
}

VolumeHold::VolumeHold(const std::string& root) {
    if (!usableRoot(root)) {
        m_error = kErrorNotReady;
        return;
    }
    struct stat st{};
    const int fd = openRoot(root, m_error, st);
    if (fd < 0) return;
    RootEntry& entry = rootEntry(st);
    entry.operation.lock();
    {
        // The first hold flocks with the state lock held, so no call of this process waits
        // for the process's own flock.
        std::lock_guard<std::mutex> guard(entry.state);
        if (entry.holds == 0) {
            m_error = takeFlock(fd, LOCK_EX);
            if (!m_error) {
                entry.holdFd = fd;
                ++entry.holds;
            }
        } else {
            ++entry.holds;
        }
    }
    if (entry.holdFd != fd) ::close(fd);
    if (m_error) {
        entry.operation.unlock();
        return;
    }
    m_entry = &entry;
}

VolumeHold::~VolumeHold() {
    if (!m_entry) return;
    auto& entry = *static_cast<RootEntry*>(m_entry);
    {
        std::lock_guard<std::mutex> guard(entry.state);
        if (--entry.holds == 0) {
            ::close(entry.holdFd);
            entry.holdFd = -1;
        }
    }
    entry.operation.unlock();
}

std::uint32_t faultFor(const std::string& root, const std::string& op) {
    if (!usableRoot(root)) return 0;
    {
        // Most calls find no fault to count: they look without a copy of the state.
        RootLock lock(root, false);
        const State* peek = nullptr;
        if (lock.error() || loadLocked(root, lock.entry(), peek) != 0) return 0;
        if (std::none_of(peek->faults.begin(), peek->faults.end(), [&](const Fault& f) { return f.op == op; }))
            return 0;
    }
    std::uint32_t injected = 0;
    updateState(root, [&](State& s) -> std::uint32_t {
        injected = countFault(s, op);
        return 0;
    });
    return injected;
}

std::uint32_t countFault(State& state, const std::string& op) {
    std::uint32_t injected = 0;
    for (Fault& f : state.faults) {
        if (f.op != op) continue;
        const std::uint64_t call = ++f.calls;
        if (call > f.after && (f.times == 0 || call - f.after <= f.times) && injected == 0) injected = f.error;
    }
    return injected;
}

}  // namespace discfs
