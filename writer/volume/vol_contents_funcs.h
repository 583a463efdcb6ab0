#pragma once
// The per-kind steps that let one delete, lock or rename serve clips and components, and the
// lookups over the volume's index, alias list and folders those operations use.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VolumeManagerImpl;
class ZymaCtrlVolume;
class ContentsFileSet;

namespace NorlWriter {
namespace Index {
struct Clip;
struct Component;
}  // namespace Index
}  // namespace NorlWriter

// One clip, component or edit list as the index lists it, with its alias when ALIAS.XML has one.
struct ContentsEntry {
    std::wstring id;  // C0001, P0001, E0001
    std::uint8_t umid[22] = {};
    std::wstring alias;
    std::vector<std::wstring> referers;  // the edit lists that use it, in id order
    std::int32_t fpsType = 0;            // the master metadata's FpsType of its fps, 0 unknown
    std::int64_t duration = 0;           // frames
};

// The volume's INDEX.XML (INDEX.BUP when the live file holds no index) with the aliases of
// ALIAS.XML applied, read once on first use.
class QarinIndex {
public:
    static constexpr std::uint32_t kErrNoIndex = 0x8400000E;
    static constexpr std::uint32_t kErrIndexParse = 0x8400000F;
    static constexpr std::uint32_t kErrIndexNewer = 0x84000010;
    static constexpr std::uint32_t kErrAliasUnopenable = 0x84000011;
    static constexpr std::uint32_t kErrAliasParse = 0x8400000C;

    explicit QarinIndex(const std::wstring& qarinPath) : m_qarin(qarinPath) {}

    // 0 when the index was read; the codes above otherwise.
    std::uint32_t status();
    bool readable() { return status() == 0; }
    // Empty when the index cannot be read.
    const std::vector<ContentsEntry>& clips() {
        status();
        return m_clips;
    }
    const std::vector<ContentsEntry>& components() {
        status();
        return m_components;
    }
    const std::vector<ContentsEntry>& editlists() {
        status();
        return m_editlists;
    }
    // The index's disc id text.
    const std::string& discId() {
        status();
        return m_discId;
    }
    // The bytes of the index file that was read; empty when neither could be.
    const std::string& indexText() {
        status();
        return m_indexText;
    }
    // The format checks of the whole disc; 0 or kErrIndexParse.
    std::uint32_t discFormatStatus() {
        status();
        return m_formatStatus;
    }
    // Checks the alias list kept in fileName of the QARIN folder against the index.
    std::uint32_t checkAlias(const std::wstring& fileName);

private:
    std::uint32_t load();

    std::wstring m_qarin;
    bool m_loaded = false;
    std::uint32_t m_status = kErrNoIndex;
    std::uint32_t m_formatStatus = 0;
    std::string m_indexText;
    std::int32_t m_clipLimit = 0;  // the index's volume's, set by load()
    std::string m_discId;
    std::vector<ContentsEntry> m_clips, m_components, m_editlists;
};

// The clip or component table of a volume (the entries of one kind in index order).
class ContentsTable {
public:
    enum Kind { kClips, kComponents };
    ContentsTable(std::shared_ptr<QarinIndex> index, Kind kind) : m_index(std::move(index)), m_kind(kind) {}
    ContentsTable(const std::wstring& qarinPath, Kind kind)
        : ContentsTable(std::make_shared<QarinIndex>(qarinPath), kind) {}

    // Null when the index cannot be read.
    const std::vector<ContentsEntry>* entries() const;
    Kind kind() const { return m_kind; }
    QarinIndex& index() const { return *m_index; }

private:
    std::shared_ptr<QarinIndex> m_index;
    Kind m_kind;
};

struct LockState {
    bool exists = false;
    bool locked = false;
};

// {table readable, found}.
using LookupResult = std::pair<bool, bool>;

// False also when the folder cannot be listed.
bool folderHasEntry(const std::wstring& folderPath, const std::wstring& name);
// exists is false also for a file of that name: only a folder has a lock state.
LockState getFolderLockState(const std::wstring& folderPath, const std::wstring& name);
LookupResult findAliasById(const ContentsTable& table, const std::wstring& id, std::wstring& alias);
LookupResult findContents(const ContentsTable& table, const std::wstring& id, ContentsEntry& entry);
inline LookupResult findComponent(const ContentsTable& table, const std::wstring& id, ContentsEntry& entry) {
    return findContents(table, id, entry);
}
// 1 table unreadable, 2 no such entry, else 0 with the entry's referring edit lists appended.
int getReferringEditlists(const ContentsTable& table, const std::wstring& id, std::vector<std::wstring>& list);

class VolumeManagerFuncBase {
public:
    // Which file-system version the finished operation sets.
    enum : int { kFsVersion10 = 0, kFsVersion15 = 1, kFsVersionNone = 2 };
    static constexpr std::uint32_t kErrWriteOnceFull = 0x8700002B;
    static constexpr std::int64_t kWriteOnceMinimum = 524288;

    VolumeManagerFuncBase(VolumeManagerImpl& owner, const std::wstring& qarinPath, const std::wstring& folderPath,
                          int namingMode);
    virtual ~VolumeManagerFuncBase() = default;

    static constexpr std::uint32_t kErrIndexUnreadable = 0x87000008;
    static constexpr std::uint32_t kErrNotInIndex = 0x8700000A;

    // The steps below work on the writers of the set; a writer the set lacks answers 0x84000002.
    virtual std::uint32_t getWriterFlags(int contentsKind, int renameCase) const = 0;
    virtual std::uint32_t loadDiscMeta(ContentsFileSet&) { return 0; }
    virtual std::uint32_t updateDiscKeyFrame(ContentsFileSet&, int, const std::wstring&, const std::wstring&) {
        return 0;
    }
    virtual std::uint32_t prepareRename() { return 0; }
    // umid: the content's 32-byte UMID.
    virtual std::uint32_t addAlias(ContentsFileSet& set, const std::wstring& id, const std::wstring& alias,
                                   const std::uint8_t* umid) = 0;
    virtual std::uint32_t renameAlias(ContentsFileSet& set, const std::wstring& oldAlias,
                                      const std::wstring& newAlias) = 0;
    virtual std::uint32_t deleteAlias(ContentsFileSet& set, const std::wstring& alias) = 0;
    virtual std::uint32_t loadContentsInfo(ContentsFileSet&) { return 0; }
    virtual std::uint32_t renameContentsInfo(ContentsFileSet&, const std::wstring&, const std::wstring&) {
        return 0;
    }
    // The entry is looked up in the set's index writer, so it sees the edits made so far.
    virtual std::uint32_t renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId,
                                           const std::wstring& newId) = 0;
    virtual std::uint32_t deleteIndexEntry(ContentsFileSet& set, const std::wstring& id) = 0;
    // Called before the entry leaves the index.
    virtual void decideFsVersionAfterDelete(const ContentsTable& table, const std::wstring& id) = 0;
    // The same over the ids of the table in index order, as the operation read them.
    virtual void decideFsVersionAfterDelete(const std::vector<std::wstring>& ids, const std::wstring& id) = 0;
    virtual bool isLastClip(const std::wstring& name) const = 0;
    virtual int getLockFsVersionKind() const = 0;

    bool setReadOnly(const std::wstring& folderPath, const std::wstring& name);
    bool clearReadOnly(const std::wstring& folderPath, const std::wstring& name);
    static std::uint32_t checkWriteOnceFreeSpace(ZymaCtrlVolume& volume);
    bool updateFsVersion(ZymaCtrlVolume& volume);

    int fsVersionKind() const { return m_fsVersionKind; }
    void setFsVersionKind(int kind) { m_fsVersionKind = kind; }
    const std::wstring& folderPath() const { return m_folderPath; }
    const std::wstring& qarinPath() const { return m_qarinPath; }
    const std::wstring& rootPath() const { return m_rootPath; }
    int namingMode() const { return m_namingMode; }
    VolumeManagerImpl& owner() const { return m_owner; }

private:
    std::wstring m_folderPath;
    int m_namingMode;
    VolumeManagerImpl& m_owner;
    std::wstring m_rootPath;
    std::wstring m_qarinPath;
    int m_fsVersionKind = kFsVersionNone;
};

class VolumeManagerClipFunc : public VolumeManagerFuncBase {
public:
    VolumeManagerClipFunc(VolumeManagerImpl& owner, int namingMode);
    std::uint32_t getWriterFlags(int contentsKind, int renameCase) const override;
    std::uint32_t loadDiscMeta(ContentsFileSet& set) override;
    std::uint32_t updateDiscKeyFrame(ContentsFileSet& set, int contentsKind, const std::wstring& oldId,
                                     const std::wstring& newId) override;
    std::uint32_t addAlias(ContentsFileSet& set, const std::wstring& id, const std::wstring& alias,
                           const std::uint8_t* umid) override;
    std::uint32_t renameAlias(ContentsFileSet& set, const std::wstring& oldAlias, const std::wstring& newAlias) override;
    std::uint32_t deleteAlias(ContentsFileSet& set, const std::wstring& alias) override;
    std::uint32_t loadContentsInfo(ContentsFileSet& set) override;
    std::uint32_t renameContentsInfo(ContentsFileSet& set, const std::wstring& oldId, const std::wstring& newId) override;
    std::uint32_t renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId, const std::wstring& newId) override {
        return renameIndexEntry(set, oldId, newId, nullptr);
    }
    std::uint32_t renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId, const std::wstring& newId,
                                   NorlWriter::Index::Clip* out);
    std::uint32_t deleteIndexEntry(ContentsFileSet& set, const std::wstring& id) override;
    void decideFsVersionAfterDelete(const ContentsTable& table, const std::wstring& id) override;
    void decideFsVersionAfterDelete(const std::vector<std::wstring>& ids, const std::wstring& id) override;
    bool isLastClip(const std::wstring& name) const override;
    int getLockFsVersionKind() const override { return kFsVersion15; }
};

class VolumeManagerComponentFunc : public VolumeManagerFuncBase {
public:
    VolumeManagerComponentFunc(VolumeManagerImpl& owner, int namingMode);
    std::uint32_t getWriterFlags(int contentsKind, int renameCase) const override;
    std::uint32_t addAlias(ContentsFileSet& set, const std::wstring& id, const std::wstring& alias,
                           const std::uint8_t* umid) override;
    std::uint32_t renameAlias(ContentsFileSet& set, const std::wstring& oldAlias, const std::wstring& newAlias) override;
    std::uint32_t deleteAlias(ContentsFileSet& set, const std::wstring& alias) override;
    std::uint32_t renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId, const std::wstring& newId) override {
        return renameIndexEntry(set, oldId, newId, nullptr);
    }
    std::uint32_t renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId, const std::wstring& newId,
                                   NorlWriter::Index::Component* out);
    std::uint32_t deleteIndexEntry(ContentsFileSet& set, const std::wstring& id) override;
    void decideFsVersionAfterDelete(const ContentsTable&, const std::wstring&) override {
        setFsVersionKind(kFsVersionNone);
    }
    void decideFsVersionAfterDelete(const std::vector<std::wstring>&, const std::wstring&) override {
        setFsVersionKind(kFsVersionNone);
    }
    bool isLastClip(const std::wstring&) const override { return false; }
    int getLockFsVersionKind() const override { return kFsVersionNone; }
};

// Builds a new alias list in the alias writer from the index writer's data.
std::uint32_t initAliasFromIndex(ContentsFileSet& set);
