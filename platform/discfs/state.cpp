#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <tuple>
#include "platform/discfs/state_internal.h"
#include "platform/win32/last_error.h"

namespace discfs {

namespace detail {

namespace {

constexpr const char* kMagic = "discfs 1";

}  // namespace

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

bool usableRoot(const std::string& root) { return !root.empty() && root.front() == '/'; }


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
        entry.tailSeen = {};
        return 0;
    };
    if (!entry.readValid || text != entry.readText)
        if (const std::uint32_t error = parseText(std::move(text))) return error;
    // Records are only ever appended behind the whole ones: what was read stays as it was read,
    // unless the journal was made anew.
    // Most reads find nothing appended: the journal's length tells, without opening it. A tail
    // that is no whole record (a kill's torn one, junk) is read once, until the file changes.
    struct stat journal{};
    const bool present = ::lstat(journalPath(root).c_str(), &journal) == 0 && S_ISREG(journal.st_mode);
    const JournalStamp stamp = present ? stampOf(journal) : JournalStamp{};
    if ((present ? static_cast<std::uint64_t>(journal.st_size) : 0) == entry.journalLength ||
        (present && stamp == entry.tailSeen)) {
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
    // Trusted only once the file has kept still for a second: a change within the same tick of
    // the file times could leave them as they were.
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = journal.st_ctim.tv_sec + 1 < now.tv_sec;
    entry.tailSeen = settled && entry.journalLength < size ? stamp : JournalStamp{};
    state = &entry.readParsed;
    return 0;
}

void keepAsRead(RootEntry& entry, State&& state) {
    entry.readValid = readsBackAsItIs(state);
    if (entry.readValid) entry.readParsed = std::move(state);
}

// With the root's lock held: replaces the state file by the state's text under a new journal,
// whose records then start afresh. The process reads next what it stored, so the text and the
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
    // Whatever holds its name goes (a folder too), so the next record starts a journal.
    removeStrayEntryAt(rootFd, kJournalFileName);
    entry.journalLength = 0;
    entry.tailSeen = {};
    entry.journalUnsynced = false;
    entry.readText = std::move(text);
    if (entry.readText.size() > kMaxStateBytes) entry.readValid = false;
    else keepAsRead(entry, std::move(state));
    return 0;
}


}  // namespace detail

using namespace detail;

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

namespace detail {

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

}  // namespace detail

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

namespace detail {

namespace {

// A name written as one word of its line.
bool validWord(const std::string& word, std::size_t limit) {
    return !word.empty() && word.size() <= limit &&
           std::none_of(word.begin(), word.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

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

}  // namespace detail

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

enum class Storing { Record, Synced, Tidy };

std::uint32_t changeState(const std::string& root, const std::function<std::uint32_t(State&)>& change, Storing how) {
    if (!usableRoot(root)) return kErrorNotReady;
    RootLock lock(root, true);
    if (lock.error()) return lock.error();
    const State* loaded = nullptr;
    if (const std::uint32_t error = loadLocked(root, lock.entry(), loaded)) return error;
    State state = *loaded;
    const std::uint32_t result = change(state);
    RootEntry& entry = lock.entry();
    const bool tidy = how == Storing::Tidy && journalUntidy(lock.folder(), entry);
    // The lock keeps the loaded state as it was.
    if (tidy || !sameState(state, *loaded)) {
        state.journal = loaded->journal;
        const bool rules = keepsTheRules(state);
        // A name the books cannot hold would leave a state no read takes: the change is refused.
        if (!rules && keepsTheRules(*loaded) &&
            std::any_of(state.extents.begin(), state.extents.end(),
                        [](const auto& file) { return !validRelativePath(file.first); }))
            return win32::kErrorInvalidName;
        std::string record;
        // A state that breaks a rule is stored whole, so the next read refuses it as it refuses any.
        const bool append = !tidy && state.journal != 0 && rules && journalRecord(*loaded, state, record) &&
                            entry.journalLength + record.size() <=
                                std::max<std::uint64_t>(kJournalMinimum, 2 * std::uint64_t{entry.readText.size()});
        const std::uint32_t error =
            append ? appendLocked(lock.folder(), entry, record, std::move(state), how != Storing::Record)
                   : storeLocked(lock.folder(), entry, std::move(state));
        if (error) return error;
    }
    return result;
}

}  // namespace

std::uint32_t updateState(const std::string& root, const std::function<std::uint32_t(State&)>& change) {
    return changeState(root, change, Storing::Synced);
}

std::uint32_t updateBooks(const std::string& root, const std::function<std::uint32_t(State&)>& change) {
    return changeState(root, change, Storing::Record);
}

namespace detail {

std::uint32_t tidyState(const std::string& root, const std::function<std::uint32_t(State&)>& change) {
    return changeState(root, change, Storing::Tidy);
}

}  // namespace detail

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
