/*
 * Deletes, locks and renames the clips, components and edit lists of a volume, and deletes a
 * clip's user metadata. Each public call runs its body inside run, which opens the volume for a
 * change and hands the result to the owner's finishChange. A body first checks names and looks up
 * ids and aliases in a read-only snapshot, then edits the documents in a file set, marks the
 * content folder with a $ name, commits the set and finally removes or renames the folder. That
 * order matters, because the state of the marked folder and its information file tells a later
 * repair whether to undo or complete the change. Locking is the exception: it sets attributes
 * directly, without a file set.
 */
#include "writer/volume/vol_ops_contents.h"

#include <algorithm>
#include <functional>
#include <set>

#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_editlist_names.h"
#include "writer/volume/vol_contents_funcs.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/volume/vol_file_sets.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/metafiles/mf_volume_files.h"

namespace VolumeOps {

using namespace NorlWriter;

// A clip or a component: its per-kind rules and where its folders and index entries are.
struct VolumeContentsOps::Flavour {
    // A reference to an object on the public method's stack: a Flavour must not outlive the call
    // that built it. That holds because run executes its body before it returns.
    VolumeManagerFuncBase& funcs;
    bool component;
    Table table;
    std::wstring layoutFolder;  // rooted at the volume, without a trailing backslash
    // Kinds given to VolFileSet::open: 1 and 2 for clips, 15 and 16 for components. Edit lists use
    // 5 and 6 and user metadata 13, passed directly by their own methods.
    std::int32_t deleteKind, renameKind;
    // The owner's path of the kind's folders, ending with a backslash.
    const std::wstring& folder() const { return funcs.folderPath(); }
};

namespace {

// Layout paths start here and are rooted at the volume, while folder(), edtrPath() and clprPath()
// give the owner's paths. The file set and MetaVolumeFiles take the first sort, the folder
// functions the second; the two must not be mixed.
const std::wstring kQarin = L"\\QARIN";

// The ids the content folder holds, marked ones too: a clip being recorded holds its id in its
// writing folder before the index lists it.
std::u16string u16(const std::wstring& s) {
    std::u16string out;
    // Where wchar_t has 32 bits, a character above U+FFFF becomes a single U+FFFD instead of a
    // surrogate pair. The result serves the name checks and is not written anywhere.
    for (wchar_t c : s) out.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(c) > 0xFFFF ? 0xFFFD : c));
    return out;
}

std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// The number of an edit-list id ("E0007": 7); -1 for any other text.
std::int32_t editlistNumber(const std::wstring& id) {
    // Accepts a small e as well, unlike isTableId and isEdlFileName, which want the capital
    // letter.
    if (id.size() != 5 || (id[0] != L'E' && id[0] != L'e')) return -1;
    std::int32_t n = 0;
    for (std::size_t i = 1; i < 5; ++i) {
        if (id[i] < L'0' || id[i] > L'9') return -1;
        n = n * 10 + (id[i] - L'0');
    }
    return n;
}

// A contents id of the table: its letter and four digits.
bool isTableId(Table t, const std::wstring& id) {
    // The letter must be a capital: "C0012" is an id for clips, while "c0012", "C012" and "E0012"
    // are not.
    const wchar_t letter = t == Table::Clips ? L'C' : t == Table::Editlists ? L'E' : L'P';
    return id.size() == 5 && id[0] == letter &&
           std::all_of(id.begin() + 1, id.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A folder's new name survives a crash once this answers.
bool moveFolder(const std::wstring& from, const std::wstring& to) {
    const std::string a = AnnulusFileIO::nativePath(from), b = AnnulusFileIO::nativePath(to);
    // False can also mean that the rename went through and just the sync failed; the folder then
    // already bears its new name, and nothing here moves it back.
    return discfs::renameFile(a, b) == 0 && syncMovedName(a, b);
}

// INDEX.XML and ALIAS.XML as the lookups before a file set read them.
struct ContentsTable {
    // A snapshot for lookups before any change. A failed read is not reported but kept in indexOk
    // or aliasOk, so each caller decides whether it matters. The documents that get edited are
    // loaded separately by the file set.
    NorlWriter::IndexStreamWriter index;
    VolAliasDoc alias;
    IndexData data;
    bool indexOk = false;
    bool aliasOk = false;
    explicit ContentsTable(MetaVolumeFiles& files) {
        indexOk = index.loadFromVolume(files, kQarin) == 0 && index.getIndexData(data);
        aliasOk = alias.loadFile(files, kQarin + L"\\ALIAS.XML") == 0;
    }
    bool findAliasById(Table t, const std::wstring& id, std::wstring& value) const {
        // An unreadable ALIAS.XML gives the same answer as an id without an alias, so callers
        // cannot tell the two apart from this result.
        return aliasOk && alias.findById(t, id, value);
    }
    // The id becomes a folder path: one that is no id of the table's kind counts as not found.
    bool findIdByAlias(Table t, const std::wstring& value, std::wstring& id) const {
        return aliasOk && alias.findByValue(t, value, id) && isTableId(t, id);
    }
};

bool readSmall(MetaVolumeFiles& files, const std::wstring& path, std::string& out) {
    auto file = files.open(path);
    std::uint64_t size = 0;
    // The size is checked before the string is allocated, so an oversized file costs no memory.
    if (!file || !file->getSize(size) || size > kMaxDocumentBytes) return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    std::uint64_t got = 0;
    // A short read counts as a failure, so a caller never gets a text padded with zero bytes. An
    // empty file succeeds with an empty text.
    return file->read(reinterpret_cast<std::uint8_t*>(out.data()), size, got) && got == size;
}

// Stores the document only when the edit before it succeeded; an earlier error passes through
// unchanged. Callers can therefore wrap an edit and its store in one expression without storing a
// half-edited document.
std::uint32_t storeIf(std::uint32_t rc, NRTMetaStreamWriter& doc) { return rc != 0 ? rc : doc.store(); }

// The disc's key frame follows its clip: dropped with it (newId empty) or moved to the new id.
// A disc without a key frame of that clip, or without DISCMETA.XML, needs nothing.
std::uint32_t updateDiscKeyFrame(VolFileSet& set, const std::wstring& oldId, const std::wstring& newId) {
    // The disc metadata counts as optional: callers accept a missing DISCMETA.XML from
    // loadDiscMeta, and this test then turns the step into a success.
    if (!set.discMetaLoaded() || !set.files()) return 0;
    // The key frame of the clip is found by the clip's UMID in the index still on the disc.
    const std::uint32_t rc = newId.empty() ? set.discMeta()->deleteDiscKeyFrame(*set.files(), kQarin, oldId)
                                           : set.discMeta()->renameKeyFrameClip(oldId, newId);
    // A document the metadata library refuses holds no key frame it could drop: the delete goes
    // on as on a disc without one and leaves the file as it is.
    if (rc == kErrNotFound || (newId.empty() && rc == kErrLibraryParse)) return 0;
    return storeIf(rc, *set.discMeta());
}

}  // namespace

// Edits the index in memory and leaves storing to the caller, so an error halfway through must
// make the caller drop the document. Renaming E0002 to E0005 turns the referers E0001, E0002 into
// E0001, E0005: the position in the list is kept.
std::uint32_t updateEditlistRefs(NorlWriter::IndexStreamWriter& index, const std::wstring& editlistId, bool rename,
                                 const std::wstring& newId) {
    IndexData data;
    if (!index.getIndexData(data)) return kErrTableUnreadable;
    for (Table t : {Table::Clips, Table::Components}) {
        // The loop walks its own copy of the data, so setReferer can change the index without
        // disturbing it.
        for (const auto& entry : data.table(t)) {
            auto refs = entry.referer;
            const auto it = std::find(refs.begin(), refs.end(), editlistId);
            // Entries that do not mention the edit list are left alone and not written back.
            if (it == refs.end()) continue;
            if (rename)
                *it = newId;
            else
                refs.erase(it);
            const std::uint32_t rc = index.setReferer(t, entry.id, refs);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

// Takes the edit list out of its table, out of the referers of clips and components and, given an
// alias and an alias document, out of the alias list. Neither document is stored here, so several
// edit lists can be removed before a single store, as deleteContents does.
std::uint32_t deleteEditlistFromIndex(NorlWriter::IndexStreamWriter& index, const std::wstring& editlistId, const std::wstring& alias,
                                      VolAliasDoc* aliasDoc) {
    std::uint32_t rc = index.deleteEntry(Table::Editlists, editlistId);
    if (rc == 0) rc = removeEditlistRefs(index, editlistId);
    if (rc == 0 && !alias.empty() && aliasDoc) rc = aliasDoc->deleteValue(Table::Editlists, alias);
    return rc;
}

// Both members belong to the call that is ending: the pointer leads to a local of run, and the
// files are released before the owner finishes the change. The owner's answer, not the raw result,
// is what the caller gets.
std::uint32_t VolumeContentsOps::finish(std::uint32_t result) {
    m_volume = nullptr;
    m_files.reset();
    return m_owner.finishChange(result, false);
}

// Sets up m_volume and m_files, which the private methods use without checking, so those methods
// may be called only from inside a body. If the volume does not open, the body does not run and
// finishChange is not called either, as nothing has been changed.
std::uint32_t VolumeContentsOps::run(const std::function<std::uint32_t()>& body) {
    ZymaCtrlVolume volume(m_owner.rootPath());
    // A volume that does not open, or is write-protected, is never written.
    if (const std::uint32_t rc = volume.openVolumeHandleForChange()) return rc;
    m_volume = &volume;
    m_files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    // The body runs to its end before finish is entered, and the volume object is destroyed after
    // finishChange has returned.
    return finish(body());
}

std::uint32_t VolumeContentsOps::deleteClipFile(const std::wstring& name, int namingMode) {
    VolumeManagerClipFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, false, Table::Clips, kQarin + L"\\CLPR", 1, 2};
    return run([&] { return deleteContents(f, name, namingMode); });
}

std::uint32_t VolumeContentsOps::deleteComponentFile(const std::wstring& name, int namingMode) {
    VolumeManagerComponentFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, true, Table::Components, kQarin + L"\\CMPTR", 15, 16};
    return run([&] { return deleteContents(f, name, namingMode); });
}

std::uint32_t VolumeContentsOps::lockClipFile(const std::wstring& name, bool lock, int namingMode) {
    VolumeManagerClipFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, false, Table::Clips, kQarin + L"\\CLPR", 1, 2};
    return run([&] { return lockContents(f, name, lock, namingMode); });
}

std::uint32_t VolumeContentsOps::lockComponentFile(const std::wstring& name, bool lock, int namingMode) {
    VolumeManagerComponentFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, true, Table::Components, kQarin + L"\\CMPTR", 15, 16};
    return run([&] { return lockContents(f, name, lock, namingMode); });
}

std::uint32_t VolumeContentsOps::renameClipFile(const std::wstring& oldName, const std::wstring& newName,
                                                int namingMode) {
    VolumeManagerClipFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, false, Table::Clips, kQarin + L"\\CLPR", 1, 2};
    return run([&] { return renameContents(f, oldName, newName, namingMode); });
}

std::uint32_t VolumeContentsOps::renameComponentFile(const std::wstring& oldName, const std::wstring& newName,
                                                     int namingMode) {
    VolumeManagerComponentFunc funcs(m_owner, namingMode);
    const Flavour f{funcs, true, Table::Components, kQarin + L"\\CMPTR", 15, 16};
    return run([&] { return renameContents(f, oldName, newName, namingMode); });
}

std::uint32_t VolumeContentsOps::deleteEdlFile(const std::wstring& name, int namingMode) {
    return run([&] { return deleteEdl(name, namingMode); });
}

std::uint32_t VolumeContentsOps::renameEdlFile(const std::wstring& oldName, const std::wstring& newName,
                                               int namingMode) {
    return run([&] { return renameEdl(oldName, newName, namingMode); });
}

std::uint32_t VolumeContentsOps::deleteUserMetaFile(const std::wstring& name, int namingMode) {
    return run([&] { return deleteUserMeta(name, namingMode); });
}

namespace {

// The id a delete or lock names: an alias is looked up, an id must have its folder.
std::uint32_t resolveId(const VolumeContentsOps::Flavour& f, const ContentsTable& table, const std::wstring& name,
                        int mode, std::wstring& id, std::wstring& alias);

}  // namespace

// Deletes a clip or component together with every edit list that refers to it. If C0001 has the
// referers E0001 and E0002, both lose their index entries, their aliases and their folders in the
// same change. All document edits come before the first folder is marked, so a refusal up to that
// point leaves the folders as they were.
std::uint32_t VolumeContentsOps::deleteContents(const Flavour& f, const std::wstring& name, int mode) {
    std::uint32_t rc = VolumeNaming::checkContentsName(name, mode, f.component);
    if (rc != 0) return rc;
    ContentsTable table(*m_files);
    std::wstring id, alias;
    rc = resolveId(f, table, name, mode, id, alias);
    if (rc != 0) return rc;
    const LockState lock = getFolderLockState(f.folder(), id);
    if (!lock.exists) return kErrTableUnreadable;
    if (lock.locked) return kErrLocked;
    // Remembered before the entry goes, because it decides at the very end whether the write
    // rotation counter moves. It means the last clip in index order, and a component never
    // qualifies.
    const bool lastClip = !f.component && table.indexOk && !table.data.clips.empty() &&
                          table.data.clips.back().id == id;

    VolFileSet set(m_owner, m_volume);
    // The target names the folder as $ plus the id, the name it bears by the time the set is
    // committed.
    rc = set.open(providerTarget(m_files.get(), f.layoutFolder, id, L"$" + id), f.deleteKind,
                  f.funcs.getWriterFlags(f.deleteKind, 0));
    if (rc != 0) return rc;
    if (!table.indexOk) return kErrTableUnreadable;
    std::vector<std::wstring> ids;
    for (const auto& e : table.data.table(f.table)) ids.push_back(e.id);
    // The list still contains the id being deleted. The version is decided here from the old
    // contents, but written by updateFsVersion after the delete has succeeded.
    f.funcs.decideFsVersionAfterDelete(ids, id);
    const IndexEntry* entry = table.data.find(f.table, id);
    if (!entry) return kErrNoContent;
    const std::vector<std::wstring> refs = entry->referer;
    // Each referring edit list's folder is moved and removed with the clip: a reference that is
    // no edit-list id would name another folder.
    if (!std::all_of(refs.begin(), refs.end(), [](const std::wstring& r) { return isTableId(Table::Editlists, r); }))
        return kErrTableUnreadable;

    // The file set loads its own index, and this is the copy that gets edited; table.data keeps
    // showing the state before the delete.
    rc = set.loadIndex();
    if (rc != 0) return rc;
    if (!f.component) {
        rc = set.loadDiscMeta();
        if (rc != 0 && rc != kErrNoIndexFile) return rc;
    }
    // A failed load is held back instead of returned, since it matters only if the deleted item
    // itself has an alias. Edit-list aliases are then treated as absent and ALIAS.XML is not
    // stored.
    const std::uint32_t aliasLoad = set.loadAlias();
    bool aliasChanged = false;
    for (const auto& ref : refs) {
        std::wstring edlAlias;
        const bool hasAlias = aliasLoad == 0 && set.alias()->findById(Table::Editlists, ref, edlAlias);
        rc = deleteEditlistFromIndex(*set.index(), ref, hasAlias ? edlAlias : L"", hasAlias ? set.alias().get() : nullptr);
        if (rc != 0) return rc;
        aliasChanged |= hasAlias;
    }
    // Stored once, after all referring edit lists have gone from the same document.
    rc = storeIf(set.index()->deleteEntry(f.table, id), *set.index());
    if (rc != 0) return rc;
    if (!alias.empty()) {
        rc = aliasLoad != 0 ? aliasLoad : set.alias()->deleteValue(f.table, alias);
        if (rc != 0) return rc;
        aliasChanged = true;
    }
    if (aliasChanged && aliasLoad == 0) {
        rc = set.alias()->store();
        if (rc != 0) return rc;
    }
    // Must come before the commit: the key frame is matched through the UMID that the index on the
    // disc still lists for this clip.
    if (!f.component && (rc = updateDiscKeyFrame(set, id, L"")) != 0) return rc;

    ContentsTarget target{f.folder(), id, id, m_volume};
    ContentsRenamer renamer(m_owner, target);
    // From here on the folder has its $ name, and an early return leaves it that way; the error
    // reaches finishChange through run.
    rc = renamer.markFolder(ContentsRenamer::kDeleting, id);
    if (rc != 0) return rc;
    // The edit lists' folders get their $ names before the commit too, so documents that no longer
    // list them never stand beside folders with ordinary names.
    for (const auto& ref : refs)
        if (!moveFolder(m_owner.edtrPath() + ref, m_owner.edtrPath() + L"$" + ref)) return kErrFolderOp;
    // Without its information file the marked folder reads as deleted whatever the top files say.
    set.addInstallStep(f.layoutFolder + L"\\$" + id + L"\\" + id + L"C01.SMI");
    rc = set.commit();
    if (rc != 0) return rc;
    // Contents are removed only once the commit has succeeded; until then the marked folders still
    // hold what is needed to take the delete back.
    for (const auto& ref : refs)
        if (!removeContentsFolder(m_owner.edtrPath() + L"$" + ref, ref)) return kErrFolderOp;
    if (!renamer.removeMarkedFolder()) return kErrFolderOp;
    f.funcs.updateFsVersion(*m_volume);
    // Clearing the flag keeps a second delete from raising the counter again until something else
    // sets the flag.
    if (lastClip && ZymaCtrlVolume::isNewAllocatedVolume()) {
        m_volume->incrementWriteRotationCounter();
        ZymaCtrlVolume::setNewAllocatedVolume(false);
    }
    return 0;
}

namespace {

// A name outside the id classes is taken as an alias and looked up; any other name is an id and
// must have a folder. If C0001 has the alias "Intro", then "Intro" gives C0001, and "C0001" itself
// is refused in mode 2. In other modes the id is accepted and its alias is returned too, so that a
// delete can drop the alias entry with it.
std::uint32_t resolveId(const VolumeContentsOps::Flavour& f, const ContentsTable& table, const std::wstring& name,
                        int mode, std::wstring& id, std::wstring& alias) {
    const int cls = f.component ? VolumeNaming::classifyComponentName(name) : VolumeNaming::classifyClipName(name);
    if (cls == VolumeNaming::kOtherNameClass) {
        // For an alias the folder is not checked here; a delete finds out from the lock state, a
        // lock from the attribute change.
        if (!table.findIdByAlias(f.table, name, id)) return kErrNoContent;
        alias = name;
        return 0;
    }
    if (!folderHasEntry(f.folder(), name)) return kErrNoContent;
    id = name;
    std::wstring found;
    if (table.findAliasById(f.table, name, found)) {
        if (mode == 2) return kErrHasAlias;
        alias = found;
    }
    return 0;
}

}  // namespace

// Changes attributes in place: there is no marking and no commit, and the index and alias list are
// read for the lookup alone.
std::uint32_t VolumeContentsOps::lockContents(const Flavour& f, const std::wstring& name, bool lock, int mode) {
    std::uint32_t rc = VolumeNaming::checkContentsName(name, mode, f.component);
    if (rc != 0) return rc;
    rc = m_volume->openVolumeHandleAndEnterPrivilegedMode();
    if (rc != 0) return rc;
    rc = VolumeManagerFuncBase::checkWriteOnceFreeSpace(*m_volume);
    if (rc != 0) return rc;
    ContentsTable table(*m_files);
    std::wstring id, alias;
    rc = resolveId(f, table, name, mode, id, alias);
    if (rc != 0) return rc;
    // Comes after the name, space and lookup checks, so a refused request does not mark the volume
    // dirty, and before the first attribute is changed.
    rc = m_owner.markVolumeDirty(*m_volume);
    if (rc != 0) return rc;
    // After a lock a clip's volume gets version 1.5; components and unlocks change no version.
    if (!(lock ? f.funcs.setReadOnly(f.folder(), id) : f.funcs.clearReadOnly(f.folder(), id))) return kErrAttributes;
    f.funcs.updateFsVersion(*m_volume);
    return 0;
}

// Gives a clip or component a new id, for cases 1, 2 and 4 of renameContents. At most one of the
// two alias names is filled: the one to add when an id gives way to an alias, the one to drop when
// an alias gives way to an id.
std::uint32_t VolumeContentsOps::changeId(const Flavour& f, const std::wstring& currentId, const std::wstring& newId,
                                          const std::wstring& addAliasName, const std::wstring& dropAliasName,
                                          std::uint32_t flags) {
    VolFileSet set(m_owner, m_volume);
    // The target combines the new id with the folder's marked old name, since the rewritten files
    // are written into that folder before it gets its final name.
    std::uint32_t rc = set.open(providerTarget(m_files.get(), f.layoutFolder, newId, L"$" + currentId), f.renameKind,
                                flags, newId);
    if (rc != 0) return rc;
    rc = set.loadIndex();
    if (rc != 0) return rc;
    const std::uint32_t aliasLoad = set.loadAlias();
    // A missing alias list can be started from the index when an alias is to be added. When one is
    // to be dropped, the list had to exist, so the load error is returned.
    if (!addAliasName.empty() && aliasLoad != 0) {
        IndexData data;
        if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
        rc = set.alias()->initFromIndex(data);
        if (rc != 0) return rc;
    } else if (!dropAliasName.empty() && aliasLoad != 0) {
        return aliasLoad;
    }
    const std::wstring currentFolder = f.layoutFolder + L"\\" + currentId;
    if (!f.component) {
        // Read under the folder's ordinary name, because marking it comes later.
        rc = set.loadClipInfo(currentFolder + L"\\" + currentId + L"C01.SMI");
        if (rc != 0) return rc;
        rc = set.loadDiscMeta();
        if (rc != 0 && rc != kErrNoIndexFile) return rc;
    }
    if (!dropAliasName.empty()) {
        rc = storeIf(set.alias()->deleteValue(f.table, dropAliasName), *set.alias());
        if (rc != 0) return rc;
    }
    IndexData data;
    if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
    const IndexEntry* entry = data.find(f.table, currentId);
    if (!entry) return kErrNoContent;
    std::uint8_t umid[32];
    // The entry must be looked up under the old id, before renameEntry changes it. The UMID is
    // copied out because the new alias entry needs it further down.
    std::copy(entry->umid, entry->umid + 32, umid);
    rc = storeIf(set.index()->renameEntry(f.table, currentId, newId), *set.index());
    if (rc != 0) return rc;
    if (!f.component) {
        rc = set.clipInfo()->renameMetastream(currentId, newId);
        // Clip information that mentions no metastream under the old id needs no edit, but it is
        // stored all the same: the commit has to put it into the folder under the new name.
        if (rc == kErrNotFound) rc = 0;
        rc = storeIf(rc, *set.clipInfo());
        if (rc != 0) return rc;
    }
    if (!addAliasName.empty()) {
        rc = storeIf(set.alias()->add(f.table, newId, umid, addAliasName), *set.alias());
        if (rc != 0) return rc;
    }
    if (!f.component && (rc = updateDiscKeyFrame(set, currentId, newId)) != 0) return rc;

    ContentsTarget target{f.folder(), currentId, currentId, m_volume};
    ContentsRenamer renamer(m_owner, target);
    rc = renamer.markFolder(ContentsRenamer::kDeleting, currentId);
    if (rc != 0) return rc;
    // The information file under the new name is what tells the repair to roll the rename
    // forward: a clip gets its rewritten one from the commit, a component a copy of its own;
    // the old one goes once both are written.
    const std::wstring marked = f.layoutFolder + L"\\$" + currentId + L"\\";
    if (f.component) {
        // Read from the marked path, since the folder has already been moved at this point.
        std::string info;
        if (!readSmall(*m_files, marked + currentId + L"C01.SMI", info)) return kErrTableUnreadable;
        set.addNewFile(marked + newId + L"C01.SMI", info);
    }
    // A step with one path removes the file; deleteUserMeta gives two paths to move something
    // instead.
    set.addInstallStep(marked + currentId + L"C01.SMI");
    rc = set.commit();
    if (rc != 0) return rc;
    // The documents already name the new id here, so kErrFolderOp means that just the folder's
    // final name is missing.
    if (!renamer.finishRename(f.folder(), currentId, newId)) return kErrFolderOp;
    // A clip's volume gets version 1.5 with a new id; a component's keeps its version.
    if (!f.component) f.funcs.setFsVersionKind(VolumeManagerFuncBase::kFsVersion15);
    f.funcs.updateFsVersion(*m_volume);
    return 0;
}

// Chooses among five cases, whose number also goes to getWriterFlags: 1 an id to another id, 2 a
// user's id to an alias, 3 an automatic id to an alias, 4 an alias to an id, 5 an alias to another
// alias. Cases 1, 2 and 4 move the folder through changeId, while 3 and 5 change the alias list
// and leave the folder's name alone.
std::uint32_t VolumeContentsOps::renameContents(const Flavour& f, const std::wstring& oldName,
                                                const std::wstring& newName, int mode) {
    if (!VolumeNaming::isRenamePermitted(mode, oldName, newName, f.component)) return VolumeNaming::kErrNotPermitted;
    std::uint32_t rc = VolumeNaming::checkContentsName(oldName, mode, f.component);
    if (rc == 0) rc = VolumeNaming::checkContentsName(newName, mode, f.component);
    if (rc != 0) return rc;
    const auto classOf = [&](const std::wstring& n) {
        return f.component ? VolumeNaming::classifyComponentName(n) : VolumeNaming::classifyClipName(n);
    };
    const int oc = classOf(oldName), nc = classOf(newName);
    const bool oldIsId = oc != VolumeNaming::kOtherNameClass, newIsId = nc != VolumeNaming::kOtherNameClass;
    ContentsTable table(*m_files);
    // Gives 0 for a folder that exists and is not locked. In cases 4 and 5 it is asked about the
    // id behind the alias, not about the name the caller gave.
    const auto checkState = [&](const std::wstring& id) -> std::uint32_t {
        const LockState s = getFolderLockState(f.folder(), id);
        return !s.exists ? kErrTableUnreadable : s.locked ? kErrLocked : 0;
    };
    std::wstring found;
    if (oldIsId) {
        if (!folderHasEntry(f.folder(), oldName)) return kErrNoContent;
        if ((rc = checkState(oldName)) != 0) return rc;
        // A new id is checked against what the folder holds rather than the index, a new alias
        // against the alias list of the same kind.
        if (newIsId && VolumeNaming::heldIds(f.folder()).count(newName)) return kErrInUse;
        if (!newIsId && table.findIdByAlias(f.table, newName, found)) return kErrInUse;
        // An item that has an alias must be renamed by that alias: with "Intro" on C0001, the old
        // name "C0001" is refused.
        if (table.findAliasById(f.table, oldName, found)) return kErrHasAlias;
        if (newIsId) return changeId(f, oldName, newName, L"", L"", f.funcs.getWriterFlags(f.renameKind, 1));  // case 1
        if (oc == VolumeNaming::kUserIdClass) {                                                     // case 2
            // With an unreadable index the optional stays without a value, which tells the search
            // something different from an empty set of used numbers.
            std::optional<std::set<int>> used;
            if (table.indexOk) {
                used.emplace();
                for (const auto& e : table.data.table(f.table)) {
                    std::uint64_t n = 0;
                    // "C0012" adds 12. An id of another length, or without a plain number after
                    // its first letter, occupies no automatic number and is skipped.
                    if (e.id.size() == 5 && decimalToU64(e.id.substr(1), n)) used->insert(static_cast<int>(n));
                }
                // Numbers held by folders are added to those of the index, so a clip still being
                // recorded does not lose its number to this one.
                const std::set<int> held = VolumeNaming::heldNumbers(f.folder(), f.component ? L'P' : L'C');
                used->insert(held.begin(), held.end());
            }
            const auto id =
                f.component ? VolumeNaming::findFreeAutoComponentId(used) : VolumeNaming::findFreeAutoClipId(used);
            if (!id) return kErrNoAutoId;
            return changeId(f, oldName, *id, newName, L"", f.funcs.getWriterFlags(f.renameKind, 2));
        }
        // Case 3: the automatic id stays, the alias is added.
        VolFileSet set(m_owner, m_volume);
        // The same name is given as id and as folder, because the folder is not marked in this
        // case.
        rc = set.open(providerTarget(m_files.get(), f.layoutFolder, oldName, oldName), f.renameKind,
                      f.funcs.getWriterFlags(f.renameKind, 3));
        if (rc == 0) rc = set.loadIndex();
        if (rc != 0) return rc;
        // Whatever the reason for the failed load, the list is started again from the index and
        // then gets the new alias.
        if (set.loadAlias() != 0) {
            IndexData data;
            if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
            if ((rc = set.alias()->initFromIndex(data)) != 0) return rc;
        }
        IndexData data;
        if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
        const IndexEntry* entry = data.find(f.table, oldName);
        if (!entry) return kErrNoContent;
        rc = storeIf(set.alias()->add(f.table, oldName, entry->umid, newName), *set.alias());
        return rc != 0 ? rc : set.commit();
    }
    // Cases 4 and 5: the old name is an alias.
    std::wstring current;
    // Here an unreadable alias list ends the rename, since without it the old name leads to no id.
    if (!table.findIdByAlias(f.table, oldName, current)) return kErrNoContent;
    if ((rc = checkState(current)) != 0) return rc;
    if (newIsId) {
        if (VolumeNaming::heldIds(f.folder()).count(newName)) return kErrInUse;
        return changeId(f, current, newName, L"", oldName, f.funcs.getWriterFlags(f.renameKind, 4));  // case 4
    }
    // The old alias itself is still in the list, so a rename to the same name that gets this far
    // is refused as in use.
    if (table.findIdByAlias(f.table, newName, found)) return kErrInUse;  // case 5
    VolFileSet set(m_owner, m_volume);
    rc = set.open(providerTarget(m_files.get(), f.layoutFolder, current, current), f.renameKind,
                  f.funcs.getWriterFlags(f.renameKind, 5));
    if (rc == 0) rc = set.loadIndex();
    // There is no fallback to the index as in case 3: the entry to change exists nowhere but in
    // the alias list.
    if (rc == 0) rc = set.loadAlias();
    if (rc == 0) rc = storeIf(set.alias()->renameValue(f.table, oldName, newName), *set.alias());
    return rc != 0 ? rc : set.commit();
}

namespace {

// Matches names such as "E0007E01". The bare id "E0007" is not one and is treated as an alias by
// the callers. The length test comes first and keeps the later accesses inside the string.
bool isEdlFileName(const std::wstring& name) {
    if (name.size() != 8 || name[0] != L'E' || name.substr(5) != L"E01") return false;
    return std::all_of(name.begin() + 1, name.begin() + 5, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace

std::uint32_t VolumeContentsOps::deleteEdl(const std::wstring& name, int mode) {
    const bool fileName = isEdlFileName(name);
    if (mode == 1 && !fileName) return VolumeNaming::kErrNotPermitted;
    const EditlistNaming naming(false);
    if (fileName ? !naming.isValidFileName(u16(name)) : !naming.isValidName(u16(name), mode))
        return VolumeNaming::kErrBadName;
    ContentsTable table(*m_files);
    std::wstring id, alias;
    if (fileName) {
        id = name.substr(0, 5);
        if (!folderHasEntry(m_owner.edtrPath(), id)) return kErrNoContent;
        // The lookup runs first in every mode because it fills alias, which decides below whether
        // ALIAS.XML has to change; just the refusal is limited to mode 2.
        if (table.findAliasById(Table::Editlists, id, alias) && mode == 2) return kErrHasAlias;
    } else {
        if (!table.findIdByAlias(Table::Editlists, name, id)) return kErrNoContent;
        alias = name;
    }
    const std::wstring layout = kQarin + L"\\EDTR";
    VolFileSet set(m_owner, m_volume);
    std::uint32_t rc = set.open(providerTarget(m_files.get(), layout, id, L"$" + id), 5, 0x105);
    if (rc == 0) rc = set.loadIndex();
    if (rc != 0) return rc;
    // Without an alias the list is not even loaded, so a missing or damaged ALIAS.XML does not
    // stop the delete.
    if (alias.empty()) {
        rc = deleteEditlistFromIndex(*set.index(), id, L"", nullptr);
    } else {
        rc = set.loadAlias();
        // The inner call edits both documents; the alias list is stored here and the index just
        // below, each only if everything before it went well.
        if (rc == 0) rc = storeIf(deleteEditlistFromIndex(*set.index(), id, alias, set.alias().get()), *set.alias());
    }
    rc = storeIf(rc, *set.index());
    if (rc != 0) return rc;
    ContentsTarget target{m_owner.edtrPath(), id, id, m_volume};
    ContentsRenamer renamer(m_owner, target);
    rc = renamer.markFolder(ContentsRenamer::kDeleting, id);
    if (rc != 0) return rc;
    // As with clips, the information file goes within the commit and the folder itself afterwards.
    set.addInstallStep(layout + L"\\$" + id + L"\\" + id + L"E01.SMI");
    rc = set.commit();
    if (rc != 0) return rc;
    return renamer.removeMarkedFolder() ? 0 : kErrFolderOp;
}

// Takes file names such as "E0001E01" and aliases on either side, and mode 1 is refused outright.
// Whether the folder moves depends on the ids: a change that keeps the id edits the alias list
// alone, any other goes through changeEdlId.
std::uint32_t VolumeContentsOps::renameEdl(const std::wstring& oldName, const std::wstring& newName, int mode) {
    if (mode == 1) return VolumeNaming::kErrNotPermitted;
    const bool oldFile = isEdlFileName(oldName), newFile = isEdlFileName(newName);
    const EditlistNaming naming(false);
    for (const auto* n : {&oldName, &newName}) {
        // Comparing addresses, not texts, tells the two names apart even when they are equal.
        const bool file = n == &oldName ? oldFile : newFile;
        if (file ? !naming.isValidFileName(u16(*n)) : !naming.isValidName(u16(*n), mode))
            return VolumeNaming::kErrBadName;
    }
    ContentsTable table(*m_files);
    const std::wstring layout = kQarin + L"\\EDTR";
    std::wstring id, found;
    if (oldFile) {
        id = oldName.substr(0, 5);
        if (!folderHasEntry(m_owner.edtrPath(), id)) return kErrNoContent;
        // The edit list's own id is held too, so renaming a file name to itself is answered with
        // kErrInUse.
        if (newFile && VolumeNaming::heldIds(m_owner.edtrPath()).count(newName.substr(0, 5))) return kErrInUse;
        if (table.findAliasById(Table::Editlists, id, found)) return kErrHasAlias;
        if (!newFile) {
            if (table.findIdByAlias(Table::Editlists, newName, found)) return kErrInUse;
            // A file name given an alias moves to the highest free id, its own counting as free.
            if (!table.indexOk) return kErrTableUnreadable;
            std::vector<std::int32_t> used;
            // An index id that is no edit-list id enters as -1, which matches no real number.
            for (const auto& e : table.data.editlists) used.push_back(editlistNumber(e.id));
            const auto free = findFreeEditlistNumber(used, editlistNumber(id), false);
            if (!free) return kErrNoFreeEditlistId;
            const std::wstring newId = wide(formatEditlistId(*free));
            // The new id and the alias are written in one commit, so the edit list is not left
            // under the new id without its alias.
            if (newId != id) return changeEdlId(id, newId, L"", newName);
            VolFileSet set(m_owner, m_volume);
            std::uint32_t rc = set.open(providerTarget(m_files.get(), layout, id, id), 6, 0x105);
            if (rc == 0) rc = set.loadIndex();
            if (rc != 0) return rc;
            IndexData data;
            if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
            const IndexEntry* entry = data.find(Table::Editlists, id);
            if (!entry) return kErrNoContent;
            // The index data was read just above and serves twice: to start a missing alias list
            // and to supply the UMID of the new entry.
            if (set.loadAlias() != 0 && (rc = set.alias()->initFromIndex(data)) != 0) return rc;
            rc = storeIf(set.alias()->add(Table::Editlists, id, entry->umid, newName), *set.alias());
            return rc != 0 ? rc : set.commit();
        }
        return changeEdlId(id, newName.substr(0, 5), L"");
    }
    if (!table.findIdByAlias(Table::Editlists, oldName, id)) return kErrNoContent;
    if (newFile) {
        // The alias is dropped and the edit list is known by the file name's id.
        const std::wstring newId = newName.substr(0, 5);
        if (newId != id && VolumeNaming::heldIds(m_owner.edtrPath()).count(newId)) return kErrInUse;
        if (newId != id) return changeEdlId(id, newId, oldName);
        VolFileSet set(m_owner, m_volume);
        // Only the alias list changes, so the index is not loaded.
        std::uint32_t rc = set.open(providerTarget(m_files.get(), layout, id, id), 6, 0x104);
        if (rc == 0) rc = set.loadAlias();
        if (rc == 0) rc = storeIf(set.alias()->deleteValue(Table::Editlists, oldName), *set.alias());
        return rc != 0 ? rc : set.commit();
    }
    if (table.findIdByAlias(Table::Editlists, newName, found)) return kErrInUse;
    VolFileSet set(m_owner, m_volume);
    std::uint32_t rc = set.open(providerTarget(m_files.get(), layout, id, id), 6, 0x105);
    if (rc == 0) rc = set.loadIndex();
    if (rc == 0) rc = set.loadAlias();
    if (rc == 0) rc = storeIf(set.alias()->renameValue(Table::Editlists, oldName, newName), *set.alias());
    return rc != 0 ? rc : set.commit();
}

// Moves an edit list to a new id and, in the same commit, drops or adds an alias; callers fill at
// most one of the two names.
std::uint32_t VolumeContentsOps::changeEdlId(const std::wstring& id, const std::wstring& newId,
                                             const std::wstring& dropAlias, const std::wstring& addAlias) {
    const std::wstring layout = kQarin + L"\\EDTR";
    VolFileSet set(m_owner, m_volume);
    // The flags change from 0x101 to 0x105 when either alias name is given, that is, when
    // ALIAS.XML is edited too.
    std::uint32_t rc =
        set.open(providerTarget(m_files.get(), layout, id, L"$" + id), 6, dropAlias.empty() && addAlias.empty() ? 0x101 : 0x105,
                 newId);
    if (rc == 0) rc = set.loadIndex();
    if (rc == 0) rc = set.index()->renameEntry(Table::Editlists, id, newId);
    // Clips and components name the edit list among their referers. Without this step they would
    // keep the old id, and a later delete of such a clip would look for a folder that no longer
    // exists.
    if (rc == 0) rc = updateEditlistRefs(*set.index(), id, true, newId);
    rc = storeIf(rc, *set.index());
    if (rc == 0 && !dropAlias.empty()) {
        rc = set.loadAlias();
        if (rc == 0) rc = storeIf(set.alias()->deleteValue(Table::Editlists, dropAlias), *set.alias());
    }
    if (rc == 0 && !addAlias.empty()) {
        IndexData data;
        // The entry is looked up under the new id because the index in memory has been renamed
        // already; the same data starts the alias list if it cannot be loaded.
        const IndexEntry* entry = set.index()->getIndexData(data) ? data.find(Table::Editlists, newId) : nullptr;
        if (!entry) return kErrNoContent;
        if (set.loadAlias() != 0 && (rc = set.alias()->initFromIndex(data)) != 0) return rc;
        rc = storeIf(set.alias()->add(Table::Editlists, newId, entry->umid, addAlias), *set.alias());
    }
    if (rc != 0) return rc;
    ContentsTarget target{m_owner.edtrPath(), id, id, m_volume};
    ContentsRenamer renamer(m_owner, target);
    rc = renamer.markFolder(ContentsRenamer::kDeleting, id);
    if (rc != 0) return rc;
    // The information file under the new name is what tells the repair to roll the rename
    // forward; it moves while the state still reads as one to undo, since a changed alias list
    // on a volume without ALIAS.BUP reads as complete once it is written.
    const std::wstring marked = layout + L"\\$" + id + L"\\";
    set.addEarlyStep(marked + id + L"E01.SMI", marked + newId + L"E01.SMI");
    rc = set.commit();
    if (rc != 0) return rc;
    // The folder gets its new name last, after the commit has settled index, referers and alias
    // list.
    return renamer.finishRename(m_owner.edtrPath(), id, newId) ? 0 : kErrFolderOp;
}

// Removes the user metadata entry of a clip, while the clip, its id and its alias stay. The folder
// is marked with $1 instead of $, which sets this change apart from the delete of a whole clip.
std::uint32_t VolumeContentsOps::deleteUserMeta(const std::wstring& name, int mode) {
    std::uint32_t rc = VolumeNaming::checkContentsName(name, mode, false);
    if (rc != 0) return rc;
    ContentsTable table(*m_files);
    // In modes other than 2 the name is taken as an id as it stands, and a name the index does not
    // list ends in kErrNoContent below.
    std::wstring id = name;
    if (mode == 2 && VolumeNaming::classifyClipName(name) == VolumeNaming::kOtherNameClass &&
        !table.findIdByAlias(Table::Clips, name, id))
        return kErrNoContent;
    const std::wstring layout = kQarin + L"\\CLPR";
    VolFileSet set(m_owner, m_volume);
    rc = set.open(providerTarget(m_files.get(), layout, id, L"$1" + id), 13, 0x001);
    if (rc == 0) rc = set.loadIndex();
    if (rc != 0) return rc;
    if (!table.indexOk) return kErrTableUnreadable;
    if (!table.data.find(Table::Clips, id)) return kErrNoContent;
    rc = storeIf(set.index()->removeMeta(id, L"LM-Klv"), *set.index());
    if (rc != 0) return rc;
    ContentsTarget target{m_owner.clprPath(), id, id, m_volume};
    ContentsRenamer renamer(m_owner, target);
    rc = renamer.markFolder(ContentsRenamer::kDeletingUserMeta, id);
    if (rc != 0) return rc;
    // The folder gets its name back inside the commit: a marked folder is rolled back whatever
    // the top-level files say, which after the old index is dropped would lose the index.
    set.addInstallStep(layout + L"\\$1" + id, layout + L"\\" + id);
    rc = set.commit();
    // Giving the folder its name back is a rename inside the commit, so a failed rename is
    // reported as a folder error, as in the other operations. Nothing has to follow the commit
    // here.
    return rc == kErrRename ? kErrFolderOp : rc;
}

}  // namespace VolumeOps
