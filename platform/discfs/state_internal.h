#pragma once
// What the parts of the volume state share: the text format's rules, the per-root locks, the
// state's storage and its journal. For platform/discfs itself only.

#include <sys/stat.h>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include "platform/discfs/discfs.h"

namespace discfs::detail {

// ---- The text format (state.cpp)
bool parseNumber(const std::string& token, std::uint64_t limit, std::uint64_t& value);

template <typename T>
bool takeNumber(std::istringstream& in, T& out, std::uint64_t limit) {
    std::string token;
    std::uint64_t v = 0;
    if (!(in >> token) || !parseNumber(token, limit, v)) return false;
    out = static_cast<T>(v);
    return true;
}

bool validRelativePath(const std::string& path);
const Zone* findZone(const State& state, std::uint32_t id);
// Sorted, without overlaps or touching neighbours.
void normalize(std::vector<Area>& runs);
// One line of the state text (or of a journal record) into the state.
std::uint32_t parseLine(const std::string& key, std::istringstream& in, const std::string& line, State& s,
                        std::size_t& runCount);
// The rules of the format on the values of a state, whether it was read or is to be stored.
bool keepsTheRules(const State& s);
// Whether a parse of the state's text gives the state back as it is.
bool readsBackAsItIs(const State& s);
void writeScalars(std::ostream& out, const State& s);
void writeFaults(std::ostream& out, const State& s);
bool usableRoot(const std::string& root);
std::string statePath(const std::string& root);
std::string journalPath(const std::string& root);

// ---- Locks (locks.cpp)
// What tells one version of the journal file from another, short of reading it.
struct JournalStamp {
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const JournalStamp& o) const {
        return inode == o.inode && size == o.size && modified == o.modified && changed == o.changed;
    }
};
JournalStamp stampOf(const struct stat& st);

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
    // The journal as it was when its tail, no whole record, was read last: read again only once
    // the file changes.
    JournalStamp tailSeen;
};

RootEntry& rootEntry(const struct stat& folder);
int openRoot(const std::string& root, std::uint32_t& error, struct stat& st);
std::uint32_t takeFlock(int fd, int how);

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

// ---- Storage (state.cpp)
// Reads the file at the path from offset (at most the state's bound); false when it is no
// regular file. `size` tells the file's length.
bool readFrom(const std::string& path, std::uint64_t offset, std::string& text, std::uint64_t& size);
// With the root's lock held: the state as the files hold it now, valid until the lock ends.
std::uint32_t loadLocked(const std::string& root, RootEntry& entry, const State*& state);
void keepAsRead(RootEntry& entry, State&& state);
// With the root's lock held: replaces the state file by the state's text under a new journal.
std::uint32_t storeLocked(int rootFd, RootEntry& entry, State&& state);

// ---- The journal (journal.cpp)
// Beyond this the next change stores the whole state again: replaying a journal costs what
// storing the state does once it is twice as long.
inline constexpr std::size_t kJournalMinimum = 1u << 20;
// The record that turns a into b; false when only the whole state can say it (zones, defects).
bool journalRecord(const State& a, const State& b, std::string& record);
// Applies the journal's whole records from `text` (read from the journal at `offset`); answers
// the bytes taken.
std::size_t applyJournal(State& state, const std::string& text, std::uint64_t offset);
// With the root's lock held: appends the record that makes the state; a journal another name
// shares (a volume copied with hard links) is left to it, and the state stored whole instead.
std::uint32_t appendLocked(int rootFd, RootEntry& entry, const std::string& record, State&& state, bool sync);
// Whether the journal's name holds anything but a file of the volume's own with whole records
// only: a folder, a file another name shares, a tail that is no record.
bool journalUntidy(int rootFd, const RootEntry& entry);
// The change of updateState, the state stored whole where the journal is untidy, which puts it
// right: the repair's.
std::uint32_t tidyState(const std::string& root, const std::function<std::uint32_t(State&)>& change);
// What the check reports of the journal's name at root (empty: nothing).
std::string journalFinding(const std::string& root);

}  // namespace discfs::detail
