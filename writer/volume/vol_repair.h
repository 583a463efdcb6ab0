#pragma once
// Check and repair of a volume left with marked folders or files by an interrupted operation.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ZymaCtrlVolume;

// The ids the index lists; each answers false when the index cannot be read.
class IndexIdSource {
public:
    virtual ~IndexIdSource() = default;
    virtual bool clipIds(std::vector<std::wstring>& ids) const = 0;
    virtual bool componentIds(std::vector<std::wstring>& ids) const = 0;
    virtual bool editlistIds(std::vector<std::wstring>& ids) const = 0;
};

// The volume's documents at the top of the QARIN folder, in the order a roll forward puts their
// new versions in place: the index last.
inline constexpr const wchar_t* kTopDocuments[] = {L"DISCINFO.XML", L"DISCINFO.BUP", L"ALIAS.BUP", L"ALIAS.XML",
                                                   L"DISCMETA.XML", L"INDEX.BUP",    L"INDEX.XML"};

// The marks operations put before an id of a contents folder (by the id's letter: C clips, P
// components, E edit lists): a write, a delete or rename, a clip's user metadata written or
// removed, an edit list rewritten. Any other marked name there is a stray entry.
struct OperationMark {
    wchar_t letter;
    const wchar_t* mark;
};
inline constexpr OperationMark kOperationMarks[] = {{L'C', L"$"}, {L'C', L"~"}, {L'C', L"$1"}, {L'C', L"~1"},
                                                    {L'P', L"$"}, {L'P', L"~"}, {L'E', L"$"},  {L'E', L"~"},
                                                    {L'E', L"$~"}};

// The layout's backslash paths in the form the file utilities take.
std::wstring volumeFsPath(const std::wstring& path);

std::wstring makeWritingName(const std::wstring& prefix, const std::wstring& name);
std::wstring makeDeletingName(const std::wstring& prefix, const std::wstring& name);
std::wstring makeRewritingName(const std::wstring& name);

// Removes a content's folder with whatever it holds (no link followed), its information file
// (id + "C01.SMI" or id + "E01.SMI", of whatever kind) first: a folder left without it reads as
// one to delete, never as one to bring back.
bool removeContentsFolder(const std::wstring& folder, const std::wstring& id);

// Puts the content's information file (id + "C01.SMI" or id + "E01.SMI") first. The repair reads
// a moving or vanishing folder's progress from which information file it finds, so that file is
// renamed or removed before the others, whatever order the file system lists them in.
void informationFileFirst(std::vector<std::wstring>& files, const std::wstring& id);

// What stands at a contents folder's name (CLPR, EDTR, CMPTR): nothing, a folder, or anything
// else, which lists as a folder that cannot be listed.
enum class ContentsFolderState { kAbsent, kFolder, kUnlistable };
ContentsFolderState contentsFolderState(const std::wstring& dir);

class VolumeChecker {
public:
    // Status of a repair: nothing to do, rolled forward, rolled back, failed.
    enum : std::uint32_t { kNothing = 0, kForward = 1, kBack = 2, kFailed = 3 };
    // State of the top-level files.
    enum : std::uint32_t { kTopForward = 0, kTopBack = 1, kTopClean = 2, kTopFailed = 3 };

    VolumeChecker(const std::wstring& rootPath, const IndexIdSource* ids);

    std::uint32_t checkVolume() const;
    // Repairs the first interrupted operation found.
    std::uint32_t checkAndRepair(ZymaCtrlVolume& volume);
    // Repairs every interrupted operation that no live writer holds: failed when marks are left,
    // else rolled forward when any folder rolled forward, else rolled back when any rolled back.
    std::uint32_t checkAndRepairAll(ZymaCtrlVolume& volume);
    std::uint32_t repair();

    std::uint32_t topFilesState() const;
    bool rollForwardTopFiles();
    bool rollBackTopFiles();

    const std::wstring& qarinPath() const { return m_qarin; }

private:
    enum class Fate { kListed, kRenamed, kDropped, kUnknown };
    Fate committedFate(const std::wstring& parent, const std::wstring& name, std::wstring& target) const;
    std::uint32_t repairWith(std::uint32_t (VolumeChecker::*mend)());
    std::uint32_t repairMarked(const std::wstring& parent, const std::wstring& folder);
    std::uint32_t repairFiles();
    std::uint32_t walk();
    std::uint32_t walkAll();
    std::uint32_t finishRepair(ZymaCtrlVolume& volume, std::uint32_t status);
    void restoreCopies(const std::set<std::wstring>& named);
    std::uint32_t checkTopFiles();
    std::uint32_t caseA(const std::wstring& parent, const std::wstring& folder);
    std::uint32_t caseB(const std::wstring& folder);
    std::uint32_t caseUserMeta(const std::wstring& folder, bool deleting);
    std::uint32_t caseD(const std::wstring& parent, const std::wstring& folder, const std::wstring& suffix);
    std::uint32_t caseF(const std::wstring& folder);
    std::uint32_t scanContentsFiles(const std::wstring& parent, const std::vector<std::wstring>& folders,
                                    std::uint32_t state);
    bool resolveDeletedEditlists(bool finish);
    bool finishDelete(const std::wstring& parent, const std::wstring& folder, bool resolveEdl,
                      const std::wstring& suffix);
    bool restoreDeleted(const std::wstring& parent, const std::wstring& folder, bool resolveEdl);
    bool renameForward(const std::wstring& parent, const std::wstring& folder, const std::wstring& to);
    bool renameBack(const std::wstring& parent, const std::wstring& folder, const std::wstring& from);
    bool movePrefix(const std::wstring& dir, const std::wstring& from, const std::wstring& to);
    bool loadIds(const std::wstring& folder, std::vector<std::wstring>& ids) const;
    bool indexLists(const std::wstring& parent, const std::wstring& name) const;
    bool holdsHostileName() const;
    bool holdsUnlistedClip() const;
    bool newBackupComplete(const std::wstring& stem) const;
    std::vector<std::string> strayEntries() const;
    bool booksDisagree() const;
    bool removeStrayEntries(bool& removed);

    std::wstring m_qarin, m_clpr, m_edtr, m_cmptr;
    const IndexIdSource* m_ids;
};
