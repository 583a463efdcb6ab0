#pragma once
// Our stand-in for the disc file-system driver. A volume is a directory whose root holds the
// state file; file data stays in ordinary files below it, allocation is bookkeeping in the state.
// Every call answers a Win32 error code (0 = success). The contract is in README.md.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace discfs {

inline constexpr std::uint32_t kBlockSize = 2048;
inline constexpr const char* kStateFileName = ".discfs";
// The new state's name while it is written, under the volume's hold.
inline constexpr const char* kStagingFileName = ".discfs.new";

// Win32 codes the stand-in answers besides those of platform/win32.
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidData = 13;
inline constexpr std::uint32_t kErrorNotReady = 21;
inline constexpr std::uint32_t kErrorCrc = 23;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorUnrecognizedVolume = 1005;
inline constexpr std::uint32_t kErrorMediaChanged = 1110;
// A FIFO, device or socket where a file was asked for: refused before anything is read.
inline constexpr std::uint32_t kErrorNotRegularFile = 1920;
inline constexpr std::uint32_t kErrorFileTooLarge = 223;

// Bounds on what a state file may hold; a file beyond them is refused as damaged.
inline constexpr std::uint32_t kMaxZoneBlocks = 1u << 27;
inline constexpr std::size_t kMaxRuns = 1u << 20;
inline constexpr std::size_t kMaxFaults = 1024;
inline constexpr std::size_t kMaxStateBytes = 64u << 20;
inline constexpr std::size_t kMaxPathBytes = 1024;

struct MountRecord {
    std::uint32_t mountStatus = 0;
    std::uint32_t writeProtectReasonFlags = 0;
    std::uint32_t accessMode = 0;
    std::uint8_t mediumType = 0x53;
    std::uint8_t mediaStatus = 0;
    std::uint8_t volumeStatus = 0;
};

struct Zone {
    std::uint32_t id = 0;
    std::uint32_t blocks = 0;
};

// A run of blocks counted from the start of its zone.
struct Area {
    std::uint32_t zone = 0;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool operator==(const Area& o) const { return zone == o.zone && start == o.start && count == o.count; }
};

// The call of `op` numbered after+1 and the `times` calls after it fail with `error`
// (times 0: every later call). `calls` counts the calls seen so far.
struct Fault {
    std::string op;
    std::uint64_t after = 0;
    std::uint32_t error = 0;
    std::uint64_t times = 1;
    std::uint64_t calls = 0;
};

struct State {
    std::string fsName = "LMUDFS";
    bool mounted = true;
    std::uint64_t generation = 0;  // a new format (another disc) changes it
    MountRecord mount;
    std::vector<Zone> zones;       // 2 or 3, zone 0 first
    std::vector<Area> freeRuns;    // unallocated, sorted by zone and start
    std::vector<Area> defects;
    std::map<std::string, std::vector<Area>> extents;  // by path relative to the root
    std::uint64_t writeRotationCounter = 0;
    std::uint32_t privilegedCount = 0;
    bool privilegedShared = false;
    bool isolated = false;
    bool dirty = false;
    std::uint8_t dirtyPolicy = 0;
    std::uint8_t fsVersion = 0;
    std::uint64_t reservedFiles = 0;
    std::uint64_t reservedDirectories = 0;
    std::vector<Fault> faults;
    // Names the journal that carries the changes made since this text was stored (0: none);
    // storage bookkeeping, left out of sameState.
    std::uint64_t journal = 0;
};

// A fresh state for a rewritable disc: zones 0 and 1 (and 2 when given), all free.
State makeState(std::uint32_t zone0Blocks, std::uint32_t zone1Blocks, std::uint32_t zone2Blocks = 0);

std::string serialize(const State& state);
// kErrorInvalidData when the text breaks any bound or rule of the format.
std::uint32_t parse(const std::string& text, State& state);
// Whether two states are alike in every field that serialize writes.
bool sameState(const State& a, const State& b);
// The state a volume's two files give: the state text, then the journal's whole records that
// name it (an absent, stale or torn journal adds nothing past its last whole record).
std::uint32_t parseVolume(const std::string& stateText, const std::string& journalText, State& state);
inline constexpr const char* kJournalFileName = ".discfs.log";

// Writes the state at root (which must exist); a new generation is drawn when it is 0.
std::uint32_t format(const std::string& root, State state);
// Formats the volume as a blank disc of the layout: the state, then the QARIN tree a disc that
// holds nothing yet has (the clip, edit-list and component folders, INDEX.XML and INDEX.BUP
// listing no content under a disc id drawn from the format, DISCMETA.XML naming that id).
std::uint32_t formatBlankDisc(const std::string& root, State state);
// Reads or changes the state of the volume at root under its lock.
std::uint32_t readState(const std::string& root, State& state);
std::uint32_t updateState(const std::string& root, const std::function<std::uint32_t(State&)>& change);
// The same for the books a file operation changes: appended to the journal like every change, but
// on the medium only with the next flush of a file of the volume (syncBooks), as the file's own
// data is. A process killed in between loses nothing; a lost tail is what the repair reconciles.
std::uint32_t updateBooks(const std::string& root, const std::function<std::uint32_t(State&)>& change);
std::uint32_t syncBooks(const std::string& root);
// The books' side of a change already made on disk (a removal, rename, cut): the fault table's
// `books` op skips it, as a kill between the two would.
std::uint32_t followBooks(const std::string& root, const std::function<void(State&)>& change);

// Free-space bookkeeping on a state.
void allocate(State& state, const Area& area);   // removes the area from the free runs
void release(State& state, const Area& area);    // adds it back, merging neighbours
bool areaInZone(const State& state, const Area& area);

// The books of one file: its blocks in all, blocks booked until it holds `blocks` (those right
// behind its last extent first, then the lowest free ones of zone 1, then of the other zones; kErrorDiskFull and
// nothing booked when the volume has fewer free), the blocks behind `blocks` given back, or all
// of them given back.
std::uint64_t bookedBlocks(const State& state, const std::string& relative);
std::uint64_t freeBlocks(const State& state);
std::uint32_t bookFile(State& state, const std::string& relative, std::uint64_t blocks);
void trimFile(State& state, const std::string& relative, std::uint64_t blocks);
void dropFile(State& state, const std::string& relative);
inline std::uint64_t blocksFor(std::uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }
// Makes the books of the volume at root match its files, made again from them: extents of a file
// the walk saw gone (or no regular file) go back, blocks another file holds or that lie behind the
// file's length are given up, a file holding fewer blocks than its length books the rest, and
// the free runs are every block no file holds. Folders being written (WritingMark) are left
// alone, and so are names the books cannot hold. A journal that is no file of the volume's own,
// or holds a tail that is no record, is put right. `changed` counts the files whose books moved.
std::uint32_t reconcileBooks(const std::string& root, std::size_t* changed = nullptr);
// Where the books of the volume at root part from its files, one line each (none: they agree):
// blocks neither free nor any file's, blocks in two places, books of a file that is gone, the
// journal's name held by anything but a file.
std::uint32_t booksFindings(const std::string& root, std::vector<std::string>& findings);

// The volume is the root a caller named: Volume::open and VolumeHold name their root, and from
// then on it is, for this process, the volume of every path below it, whatever state files lie
// above it (never read, locked or written for it) or further down (stray files of it).
void nameVolumeRoot(const std::string& root);
// The innermost named root that is the path or lies above it and holds a state; empty when none.
std::string namedVolumeRootOf(const std::string& path);
// The root of the volume holding an absolute path: the innermost named root above it; where no
// caller named one, the outermost folder with a state file (a state's name below a root is a
// stray file of that volume). Empty when none does, or the path is empty or relative.
std::string volumeRootOf(const std::string& path);

// Holds the volume at root for one whole operation (a read-modify-write of its documents):
// until the hold ends, other processes' calls on the volume wait, and so do other threads'
// holds; the calls of this process go on. Holds of one thread nest.
class VolumeHold {
public:
    explicit VolumeHold(const std::string& root);
    ~VolumeHold();
    VolumeHold(const VolumeHold&) = delete;
    VolumeHold& operator=(const VolumeHold&) = delete;
    std::uint32_t error() const { return m_error; }

private:
    void* m_entry = nullptr;
    std::uint32_t m_error = 0;
};

// The bit of the mount record's VolumeStatus by which an isolated volume tells it is one.
inline constexpr std::uint8_t kVolumeStatusIsolated = 0x40;

class Volume {
public:
    // An empty or relative root is no volume (kErrorNotReady, nothing resolved against the
    // current folder); a root without a readable state kErrorUnrecognizedVolume; an
    // unmounted state kErrorNotReady.
    static std::shared_ptr<Volume> open(const std::string& root, std::uint32_t& error);

    const std::string& root() const { return m_root; }
    // The state's generation when the handle was opened: another format, another disc.
    std::uint64_t generation() const { return m_generation; }
    // The driver's volume-level control codes, as DeviceIoControl.
    std::uint32_t control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t& returned);
    std::uint32_t mountInformation(MountRecord& record);
    std::uint32_t fileSystemName(std::string& name);

private:
    explicit Volume(std::string root, std::uint64_t generation) : m_root(std::move(root)), m_generation(generation) {}
    std::string m_root;
    std::uint64_t m_generation;
};

// kUnbuffered: the data goes to the medium as it is written, as through an unbuffered handle;
// each write starts its writeback, and a flush waits for what is still on its way.
enum Access : unsigned { kRead = 1, kWrite = 2, kUnbuffered = 4 };
// CreateFresh: whatever holds the name is removed (never a folder; a link, not what it names) and
// the file is created exclusively, as temporaries and replaced documents are.
enum class Disposition { CreateAlways, CreateNew, OpenExisting, OpenAlways, TruncateExisting, CreateFresh };

// An ordinary file; on a volume its calls pass the volume's fault table and it answers the
// per-file control codes. Paths must be absolute. On a volume no link is followed on any step
// of the path (kErrorAccessDenied), only a regular file opens (a folder: kErrorAccessDenied,
// anything else: kErrorNotRegularFile) and no open waits on what it finds. A write open on a
// volume never writes into a file that another name shares (a hard link): created anew or cut to
// nothing, the name gets a fresh file; opened to keep its bytes, it is refused (kErrorAccessDenied),
// and so is any write open of a read-only file.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    std::uint32_t open(const std::string& path, unsigned access, Disposition disposition);
    bool isOpen() const { return m_fd >= 0; }
    std::uint32_t close();
    // Writes the whole count or fails; `done` tells how much reached the file.
    std::uint32_t write(const void* data, std::uint64_t size, std::uint64_t& done);
    std::uint32_t read(void* data, std::uint64_t size, std::uint64_t& done);
    std::uint32_t flush();
    std::uint32_t seek(std::uint64_t offset);
    std::uint32_t position(std::uint64_t& offset);
    std::uint32_t setEnd();
    std::uint32_t size(std::uint64_t& bytes);
    // Seconds and nanoseconds since 1970 of the last access and the last write; a time left
    // empty stays as it is. The stand-in keeps no creation time.
    struct Time {
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
    };
    std::uint32_t setTimes(const Time* lastAccess, const Time* lastWrite);
    std::uint32_t control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t& returned);
    const std::string& path() const { return m_path; }

private:
    std::uint32_t fault(const char* op) const;
    // Books blocks until the file holds that many (kErrorDiskFull: none booked).
    std::uint32_t book(std::uint64_t blocks);
    int m_fd = -1;
    std::uint64_t m_booked = 0;  // blocks the books held for the file when this handle last looked
    bool m_unbuffered = false;
    std::string m_path;
    std::string m_root;      // empty when the file is on no volume
    std::string m_relative;
};

// Plain file-system operations with the volume's faults; a rename never replaces its target.
std::uint32_t renameFile(const std::string& from, const std::string& to);
std::uint32_t removeFile(const std::string& path);
std::uint32_t makeFolder(const std::string& path);
// Every missing folder of the path, down from the volume root through the same walk (a link on
// any step: kErrorAccessDenied, nothing made beyond it).
std::uint32_t makeFolders(const std::string& path);
std::uint32_t removeFolder(const std::string& path);
// Removes whatever holds a name below a volume's root: a file, a FIFO, a link (never what it
// names) or a folder with all it holds, walked without following a link. Each file and folder
// removed passes the fault table as "remove" or "rmdir"; what was removed before a failure stays
// removed. A path on no volume is refused.
std::uint32_t removeEntry(const std::string& path);
// The same for the entry leaf of the folder open at folderFd, with no fault and no change of the
// books: for the stand-in's own staging names.
std::uint32_t removeStrayEntryAt(int folderFd, const std::string& leaf);

// One name of a folder, with what it holds as the name itself shows it (a link is never followed).
struct FolderEntry {
    enum Kind { File, Folder, Link, Other };
    std::string name;
    Kind kind = Other;
};
// The folder's names ("." and ".." left out) through the walk. A folder that cannot be listed
// fails: a link at the folder's name or on the way (kErrorAccessDenied), anything but a folder
// there or nothing (kErrorPathNotFound). What a failed listing means is the caller's to say.
std::uint32_t listFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Marks a folder on a volume as being written, for as long as the mark lives, to this process
// and to every other: a check that finds an unfinished write leaves a marked folder alone. A
// process that dies drops its marks, so its folders read as unfinished again.
class WritingMark {
public:
    explicit WritingMark(const std::string& folder);
    ~WritingMark() { release(); }
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;
    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

// True while a WritingMark of any process lives on the folder.
bool isBeingWritten(const std::string& folder);

// The owner's write permission of a folder (the stand-in's read-only attribute); a link is
// never changed through.
std::uint32_t setFolderWritable(const std::string& path, bool writable);

// The read-only attribute of a file or folder as its owner's write permission, through the walk
// (a link: kErrorAccessDenied, a FIFO or device: kErrorNotRegularFile). On a volume a read-only
// file opens for reading only and is not removed (kErrorAccessDenied), as on a disc.
std::uint32_t setWritable(const std::string& path, bool writable);
std::uint32_t isWritable(const std::string& path, bool& writable);

// A whole small file through File: read (kErrorFileTooLarge beyond limit bytes, nothing read),
// or written afresh (CreateFresh) and flushed to the medium.
std::uint32_t readWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes);
std::uint32_t writeWholeFile(const std::string& path, const void* data, std::uint64_t size);

// The fault check the operations use: counts one call of op on the volume at root and answers
// the error to fail it with (0: go on). Roots without faults for op cost one state read.
std::uint32_t faultFor(const std::string& root, const std::string& op);
// The same count on a state already loaded.
std::uint32_t countFault(State& state, const std::string& op);

}  // namespace discfs
