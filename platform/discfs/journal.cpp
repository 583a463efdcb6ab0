// The journal: the changes since the state text was stored, one record a change, each closed by a
// check of its bytes, so a record cut short by a kill or a crash is no record.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <tuple>
#include "platform/discfs/state_internal.h"
#include "platform/win32/last_error.h"

namespace discfs::detail {

namespace {

// The head line is this word, a space and the state's journal number. applyJournal compares that
// line whole, so another word here would make journals already on a medium read as none.
constexpr const char* kJournalMagic = "discfs-journal";

// Each byte is xored in before the multiplication, which wraps modulo 2^64. The cast keeps bytes
// above 0x7F from being sign-extended, so a path in UTF-8 gives the same sum whether char is
// signed or not.
std::uint64_t checksum(const char* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

// The reader rebuilds this line from the body and compares it as text, so the sixteen zero-padded
// digits are part of the format. The line takes 24 characters and its terminator, within the 40.
std::string commitLine(const std::string& body) {
    char line[40];
    std::snprintf(line, sizeof line, "commit %016llx\n", static_cast<unsigned long long>(checksum(body.data(), body.size())));
    return line;
}

// Compares the count too, which lessArea does not: a run that only changed its length must count
// as another run in the set differences below.
bool fullLess(const Area& a, const Area& b) { return std::tie(a.zone, a.start, a.count) < std::tie(b.zone, b.start, b.count); }

}  // namespace

// The record that turns a into b; false when only the whole state can say it (zones, defects).
bool journalRecord(const State& a, const State& b, std::string& record) {
    const auto zones = [](const Zone& x, const Zone& y) { return x.id == y.id && x.blocks == y.blocks; };
    if (a.defects != b.defects || !std::equal(a.zones.begin(), a.zones.end(), b.zones.begin(), b.zones.end(), zones))
        return false;
    std::ostringstream out;
    {
        // One changed value writes all the scalar lines. The journal number is not among them, so
        // a record never carries it.
        std::ostringstream x, y;
        writeScalars(x, a);
        writeScalars(y, b);
        if (x.str() != y.str()) out << y.str();
    }
    // Sorted copies, because set_difference needs both lists in the order it compares by, and a
    // change may have left the runs in another.
    std::vector<Area> was = a.freeRuns, now = b.freeRuns;
    std::sort(was.begin(), was.end(), fullLess);
    std::sort(now.begin(), now.end(), fullLess);
    std::vector<Area> taken, given;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(taken), fullLess);
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(given), fullLess);
    // Takes go ahead of gives because the two can overlap: a free run 0 0 100 that became 0 10 90
    // is written as take 0 0 100, then give 0 10 90.
    for (const Area& r : taken) out << "take " << r.zone << ' ' << r.start << ' ' << r.count << '\n';
    for (const Area& r : given) out << "give " << r.zone << ' ' << r.start << ' ' << r.count << '\n';
    // The path comes last on its line, so it may hold spaces: the reader takes the rest of the
    // line for it.
    const auto append = [&](const std::string& path, const std::vector<Area>& areas, std::size_t from) {
        for (std::size_t i = from; i < areas.size(); ++i)
            out << "extent " << areas[i].zone << ' ' << areas[i].start << ' ' << areas[i].count << ' ' << path << '\n';
    };
    // Walks both maps side by side, which relies on both being in path order: the smaller path is
    // the one the other side lacks.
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
            // Only what follows the common beginning is written. From A B C to A D, n is 1: keep 1
            // cuts the list to A, then one extent line appends D. A list that only grew needs no
            // keep line.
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
        // This line empties the list on replay and the whole new list follows, so the line alone
        // says that no fault is left.
        out << "faults\n";
        writeFaults(out, b);
    }
    const std::string body = out.str();
    record = body + commitLine(body);
    return true;
}

namespace {

// Refuses an area of no blocks, one past its zone's end, and a line with a further word behind the
// count.
bool takeArea(std::istringstream& in, const State& s, Area& a) {
    std::string rest;
    return takeNumber(in, a.zone, 0xFFFFFFFFu) && takeNumber(in, a.start, 0xFFFFFFFFu) &&
           takeNumber(in, a.count, 0xFFFFFFFFu) && areaInZone(s, a) && !(in >> rest);
}

// Applies one record's lines; false on a line no record holds.
bool applyRecord(State& s, const std::string& text, std::size_t begin, std::size_t end) {
    std::istringstream in;
    // Counts the extent lines of this record alone; the bound on all runs together is checked by
    // keepsTheRules once the records are applied.
    std::size_t runs = 0;
    for (std::size_t at = begin; at < end;) {
        // Always found: the body ends where a commit line begins, so each of its lines has its
        // newline.
        const std::size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        // The line before usually leaves the stream at its end, and str() does not reset that
        // state.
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
            // The entry goes rather than staying with an empty list, which readsBackAsItIs does
            // not accept.
            if (n == 0) s.extents.erase(it);
            else if (n < it->second.size()) it->second.resize(static_cast<std::size_t>(n));
        } else if (key == "faults") {
            s.faults.clear();
        } else if (key == "fsname" || key == "mounted" || key == "generation" || key == "mount" || key == "rotation" ||
                   key == "privileged" || key == "isolated" || key == "dirty" || key == "fsversion" ||
                   key == "reserved" || key == "fault" || key == "extent") {
            // The keys zone, free, defect and journal are known to parseLine but not let through
            // here, so a record cannot change the zones or name another journal.
            if (parseLine(key, in, line, s, runs) != 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Applies the journal's whole records from `text` (read from the journal at `offset`) to the
// state; answers the bytes taken. At offset 0 the text starts with the head line, which must
// name the state's journal.
std::size_t applyJournal(State& state, const std::string& text, std::uint64_t offset) {
    std::size_t at = 0;
    if (offset == 0) {
        const std::size_t eol = text.find('\n');
        std::ostringstream head;
        head << kJournalMagic << ' ' << state.journal;
        // Zero stands for a state without a journal. Answering 0 leaves the caller's journal
        // length at 0, so the next append begins the journal afresh.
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
            // The first commit line that does not match its body ends the scan; nothing behind it
            // is looked at, since later records build on earlier ones.
            if (text.compare(line, eol + 1 - line, commitLine(body)) != 0) break;
            records.emplace_back(begin, line);
            begin = end = eol + 1;
        }
        line = eol + 1;
    }
    if (records.empty()) return at;
    // Works on a copy, so the caller's state stays as it was if the outcome breaks a rule.
    State work = state;
    std::size_t applied = 0;
    for (; applied < records.size(); ++applied)
        if (!applyRecord(work, text, records[applied].first, records[applied].second)) break;
    if (applied < records.size()) {
        // A record that checks but says nothing a record says: what came before it holds.
        work = state;
        // The refused record may have been applied in part, so the good ones are replayed on a
        // fresh copy.
        for (std::size_t i = 0; i < applied; ++i) applyRecord(work, text, records[i].first, records[i].second);
        end = applied ? text.find('\n', records[applied - 1].second) + 1 : at;
    }
    if (!keepsTheRules(work)) return at;
    normalize(work.freeRuns);
    state = std::move(work);
    return end;
}

// With the root's lock held: appends the record that makes the state. A journal not yet begun
// for this text is made afresh (whatever held its name removed), as the state's temporary is.
std::uint32_t appendLocked(int rootFd, RootEntry& entry, const std::string& record, State&& state, bool sync) {
    std::string bytes;
    std::uint64_t at = entry.journalLength;
    int fd = -1;
    if (at == 0) {
        // A missing file is the usual case here. The name must be free, as O_EXCL fails on
        // anything that holds it.
        if (const std::uint32_t error = removeStrayEntryAt(rootFd, kJournalFileName); error && error != kErrorFileNotFound)
            return error;
        fd = ::openat(rootFd, kJournalFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        std::ostringstream head;
        head << kJournalMagic << ' ' << state.journal << '\n';
        bytes = head.str();
    } else {
        // O_NONBLOCK keeps the open from waiting for a reader when a FIFO holds the name.
        fd = ::openat(rootFd, kJournalFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st{};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return kErrorInvalidData;
        }
        // Another name shares the file: a record written through it would change that volume's books.
        if (fd >= 0 && st.st_nlink > 1) {
            ::close(fd);
            return storeLocked(rootFd, entry, std::move(state));
        }
        // A record cut short by a kill is dropped before the next one goes behind the whole ones.
        if (fd >= 0 && static_cast<std::uint64_t>(st.st_size) != at && ::ftruncate(fd, static_cast<off_t>(at)) != 0) {
            // Read before close, which may set errno itself.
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
        // A write may take only part of the bytes; the next one goes on from at + done.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? win32::errorFromErrno(errno) : kErrorDiskFull;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0 && sync && ::fdatasync(fd) != 0) error = win32::errorFromErrno(errno);
    if (error != 0) {
        // Cuts the half-written record off again. If that fails too, the next load parses the
        // state text anew and reads the journal from its start.
        if (::ftruncate(fd, static_cast<off_t>(at)) != 0) entry.readValid = false;
        ::close(fd);
        return error;
    }
    ::close(fd);
    // Moved only now, so a failed append leaves the length at the end of the last whole record.
    entry.journalLength = at + bytes.size();
    // Tells syncBooks that there is something to put on the medium.
    if (!sync) entry.journalUnsynced = true;
    keepAsRead(entry, std::move(state));
    return 0;
}

std::string journalPath(const std::string& root) { return root + "/" + kJournalFileName; }

JournalStamp stampOf(const struct stat& st) {
    const auto ns = [](const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return {st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// Compares with the length loadLocked last found, so it must run under the same lock, after the
// load. A link counts as untidy, whatever it points to.
bool journalUntidy(int rootFd, const RootEntry& entry) {
    struct stat st{};
    if (::fstatat(rootFd, kJournalFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !S_ISREG(st.st_mode) || st.st_nlink > 1 || static_cast<std::uint64_t>(st.st_size) != entry.journalLength;
}

std::string journalFinding(const std::string& root) {
    struct stat st{};
    if (::lstat(journalPath(root).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return std::string("something other than a file at the journal's name ") + kJournalFileName;
}

}  // namespace discfs::detail
