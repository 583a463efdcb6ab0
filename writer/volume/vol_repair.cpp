#include "writer/volume/vol_repair.h"
#include "writer/volume/vol_contents_naming.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

const wchar_t* const kFile = L"VolumeChecker";
const std::wstring kClipInfo = L"C01.SMI";
const std::wstring kEditlistInfo = L"E01.SMI";
const std::wstring kUserMeta = L"M02.KLV";

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Every listed name becomes a part of a path: one that is a separator away from another folder
// ("..\..\x" once backslashes are read as separators, "..", or ".." under its marks) is hostile.
bool isHostileName(const std::wstring& name) {
    if (name.find_first_of(L"\\/") != std::wstring::npos) return true;
    const auto bare = name.find_first_not_of(L"$~");
    const std::wstring rest = bare == std::wstring::npos ? std::wstring() : name.substr(bare);
    return name == L"." || name == L".." || rest == L"." || rest == L"..";
}

bool anyHostile(const std::vector<std::wstring>& names) {
    return std::any_of(names.begin(), names.end(), isHostileName);
}

// A folder that cannot be opened is a failure, never an empty folder: acting on a false
// "empty" would delete or rename what is still there. A hostile name fails the listing too.
bool listFiles(const std::wstring& dir, std::vector<std::wstring>& names) {
    names.clear();
    if (!Util::getFileList(volumeFsPath(dir), L"*.*", names) || anyHostile(names)) return false;
    std::sort(names.begin(), names.end());
    return true;
}

bool listFolders(const std::wstring& dir, std::vector<std::wstring>& names) {
    names.clear();
    if (!Util::getFolderList(volumeFsPath(dir), L"*.*", names) || anyHostile(names)) return false;
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

// A contents folder (CLPR, EDTR, CMPTR) that is not there holds nothing. Anything but a folder of
// its own at its name (a file, a FIFO, a link of any kind) cannot be listed: what it holds, or
// where it leads, is no content of the volume.
ContentsFolderState contentsFolderState(const std::wstring& dir) {
    std::string native = AnnulusFileIO::nativePath(dir);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    struct stat st{};
    if (::lstat(native.c_str(), &st) != 0)
        return errno == ENOENT ? ContentsFolderState::kAbsent : ContentsFolderState::kUnlistable;
    return S_ISDIR(st.st_mode) ? ContentsFolderState::kFolder : ContentsFolderState::kUnlistable;
}

namespace {

// Of two repairs' statuses, the one the caller must act on: a failure, then a roll forward (the
// disc metadata's version follows it), then a roll back.
std::uint32_t strongerStatus(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t kRank[] = {0, 2, 1, 3};  // nothing, forward, back, failed
    return kRank[b] > kRank[a] ? b : a;
}

bool listContentsFolders(const std::wstring& dir, std::vector<std::wstring>& names) {
    names.clear();
    switch (contentsFolderState(dir)) {
        case ContentsFolderState::kAbsent: return true;
        case ContentsFolderState::kUnlistable: return false;
        case ContentsFolderState::kFolder: break;
    }
    if (!listFolders(dir, names)) return false;
    // Contents being written (a clip recording, a component), here or in another process, are no
    // unfinished write.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::wstring& n) {
                                   return !n.empty() && n[0] == L'~' &&
                                          discfs::isBeingWritten(AnnulusFileIO::nativePath(dir + n));
                               }),
                names.end());
    return true;
}

bool isMarked(const std::wstring& name) { return !name.empty() && (name[0] == L'~' || name[0] == L'$'); }

// The documents the volume keeps a second copy of.
const struct {
    const wchar_t* document;
    const wchar_t* copy;
} kCopiedDocuments[] = {{L"INDEX.XML", L"INDEX.BUP"}, {L"ALIAS.XML", L"ALIAS.BUP"}};

bool isTopDocument(const std::wstring& name) {
    return std::any_of(std::begin(kTopDocuments), std::end(kTopDocuments),
                       [&](const wchar_t* d) { return name == d; });
}

bool isOperationMark(wchar_t letter, const std::wstring& name) {
    return std::any_of(std::begin(kOperationMarks), std::end(kOperationMarks), [&](const OperationMark& m) {
        const std::wstring mark = m.mark;
        return m.letter == letter && name.compare(0, mark.size(), mark) == 0 &&
               VolumeNaming::isContentsId(letter, name.substr(mark.size()));
    });
}

bool exists(const std::wstring& path) { return Util::fileExists(volumeFsPath(path)); }
bool removeFile(const std::wstring& path) { return discfs::removeFile(AnnulusFileIO::nativePath(path)) == 0; }
bool move(const std::wstring& from, const std::wstring& to) {
    return discfs::renameFile(AnnulusFileIO::nativePath(from), AnnulusFileIO::nativePath(to)) == 0;
}
// A folder is removed with whatever it holds: a link, a FIFO or a folder at a file's name would
// otherwise keep it, and its mark, for good.
bool removeFolder(const std::wstring& path) { return discfs::removeEntry(AnnulusFileIO::nativePath(path)) == 0; }
// Anything at the name, of whatever kind.
bool entryAt(const std::wstring& path) {
    struct stat st{};
    return ::lstat(AnnulusFileIO::nativePath(path).c_str(), &st) == 0;
}
// A folder's name that a repair moves it to, held by anything but a folder (a file, a FIFO, a
// link): no operation leaves such a thing there, and it would keep the move from ever ending.
// A folder there is another content's and stays.
bool clearForFolder(const std::wstring& path) {
    const std::string native = AnnulusFileIO::nativePath(path);
    struct stat st{};
    return ::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || discfs::removeEntry(native) == 0;
}
// An entry of a contents folder of whatever kind, when anything holds its name.
bool removeEntryIfPresent(const std::wstring& path) {
    return !entryAt(path) || discfs::removeEntry(AnnulusFileIO::nativePath(path)) == 0;
}
bool deleteIfPresent(const std::wstring& path) { return !exists(path) || removeFile(path); }
bool renameIfPresent(const std::wstring& from, const std::wstring& to) { return !exists(from) || move(from, to); }

bool startsWith(const std::wstring& s, const std::wstring& p) { return s.compare(0, p.size(), p) == 0; }
bool has(const std::vector<std::wstring>& names, const std::wstring& n) {
    return std::binary_search(names.begin(), names.end(), n);
}

const std::wstring* firstWith(const std::vector<std::wstring>& names, wchar_t mark) {
    for (const auto& n : names)
        if (!n.empty() && n[0] == mark) return &n;
    return nullptr;
}

// A contents name of the folder's kind: its letter and four digits, as every contents name has.
bool isIdLike(const std::wstring& id, const std::wstring& name) { return !name.empty() && VolumeNaming::isContentsId(name[0], id); }

// The name X of an information file "X" + suffix (or "~X" + suffix) that is not the folder's
// own. Only a contents name counts: a stray "Copy of C0001C01.SMI" names no other contents.
const std::wstring* otherInfo(const std::vector<std::wstring>& files, const std::wstring& name,
                              const std::wstring& suffix, std::wstring& other) {
    for (const auto& f : files) {
        if (f.size() <= suffix.size() || f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::wstring x = f.substr(0, f.size() - suffix.size());
        const bool pending = !x.empty() && x[0] == L'~';
        if (x != name && isIdLike(pending ? x.substr(1) : x, name)) {
            other = x;
            return &other;
        }
    }
    return nullptr;
}

}  // namespace

std::wstring volumeFsPath(const std::wstring& path) {
    return AnnulusFileIO::widePath(AnnulusFileIO::nativePath(path));
}

std::wstring makeWritingName(const std::wstring& prefix, const std::wstring& name) { return L"~" + prefix + name; }
std::wstring makeDeletingName(const std::wstring& prefix, const std::wstring& name) { return L"$" + prefix + name; }
std::wstring makeRewritingName(const std::wstring& name) { return L"$~" + name; }

VolumeChecker::VolumeChecker(const std::wstring& rootPath, const IndexIdSource* ids)
    : m_qarin(rootPath + L"\\QARIN\\"),
      m_clpr(m_qarin + L"CLPR\\"),
      m_edtr(m_qarin + L"EDTR\\"),
      m_cmptr(m_qarin + L"CMPTR\\"),
      m_ids(ids) {}

std::uint32_t VolumeChecker::topFilesState() const {
    std::vector<std::wstring> names;
    if (!listFiles(m_qarin, names)) return kTopFailed;
    if (names.empty()) return kTopClean;
    // The index is the commit point of a group: once its old file is gone, every member goes forward.
    if (has(names, L"~INDEX.XML") && !has(names, L"INDEX.XML") && !has(names, L"$INDEX.XML")) return kTopForward;
    bool seen = false;
    std::uint32_t listRule = kTopClean;  // what a pending alias or disc-information file alone says
    for (const auto& n : names) {
        if (n.empty() || n[0] != L'~') continue;
        const std::wstring x = n.substr(1);
        if (has(names, x) || has(names, L"$" + x)) {
            seen = true;
            continue;
        }
        // A torn alias backup tells nothing: the list it copies decides.
        if (x == L"ALIAS.BUP" && !newBackupComplete(L"ALIAS")) continue;
        // An index backup the volume did not have is written once its group is in place: with no
        // new index waiting, whole or torn, it shows that group past its commit (a torn one is
        // only to go). Beside a new index it is an older group's, and the index decides.
        if (x == L"INDEX.BUP" && has(names, L"~INDEX.XML")) {
            seen = true;
            continue;
        }
        if (x == L"ALIAS.XML" || x == L"DISCINFO.XML") {
            const std::wstring stem = x.substr(0, x.size() - 4);
            const bool newBackup = has(names, L"~" + stem + L".BUP") && (stem != L"ALIAS" || newBackupComplete(L"ALIAS"));
            const bool backup = has(names, stem + L".BUP") || newBackup;
            if (listRule != kTopForward) listRule = backup ? kTopForward : kTopBack;
            continue;
        }
        // Any other member whose old file is gone: the group is past its point of no return.
        return kTopForward;
    }
    if (listRule != kTopClean) return listRule;
    if (seen) return kTopBack;
    // An index moved aside with no new one begun goes back; one left beside its successor is
    // a finished replacement whose old copy is still to go.
    bool aside = false;
    for (const wchar_t* x : {L"INDEX.XML", L"INDEX.BUP"}) {
        if (!has(names, std::wstring(L"$") + x)) continue;
        if (has(names, x)) return kTopForward;
        aside = true;
    }
    return aside ? kTopBack : kTopClean;
}

// A new backup (of the alias list or the index) counts only when it is whole: the same bytes as
// the document it copies, the new version of it when there is one.
bool VolumeChecker::newBackupComplete(const std::wstring& stem) const {
    const auto files = NorlWriter::makeVolumeFiles(AnnulusFileIO::nativePath(m_qarin));
    const auto read = [&](const std::wstring& name, std::vector<std::uint8_t>& out) {
        return NorlWriter::readVolumeFile(*files, L"\\" + name, NorlWriter::kMaxDocumentBytes, out);
    };
    std::vector<std::uint8_t> backup, document;
    return read(L"~" + stem + L".BUP", backup) &&
           (read(L"~" + stem + L".XML", document) || read(stem + L".XML", document)) && !document.empty() &&
           document == backup;
}

bool VolumeChecker::rollForwardTopFiles() {
    const auto q = [this](const wchar_t* n) { return m_qarin + n; };
    // A torn backup never replaces the one in place.
    for (const wchar_t* stem : {L"ALIAS", L"INDEX"}) {
        const std::wstring torn = m_qarin + L"~" + stem + L".BUP";
        if (exists(torn) && !newBackupComplete(stem) && !removeFile(torn)) return false;
    }
    if (exists(q(L"~DISCINFO.XML")) && !deleteIfPresent(q(L"DISCINFO.XML"))) return false;
    if (exists(q(L"~DISCINFO.BUP")) && !deleteIfPresent(q(L"DISCINFO.BUP"))) return false;
    for (const wchar_t* n : {L"ALIAS.BUP", L"ALIAS.XML", L"DISCMETA.XML"})
        if (exists(q(n)) && exists(m_qarin + L"~" + n) && !removeFile(q(n))) return false;
    if (!deleteIfPresent(q(L"$INDEX.BUP")) || !deleteIfPresent(q(L"$INDEX.XML"))) return false;
    for (const wchar_t* n : kTopDocuments)
        if (!renameIfPresent(m_qarin + L"~" + n, q(n))) return false;
    return true;
}

bool VolumeChecker::rollBackTopFiles() {
    for (const wchar_t* n : kTopDocuments)
        if (!deleteIfPresent(m_qarin + L"~" + n)) return false;
    return renameIfPresent(m_qarin + L"$INDEX.BUP", m_qarin + L"INDEX.BUP") &&
           renameIfPresent(m_qarin + L"$INDEX.XML", m_qarin + L"INDEX.XML");
}

std::uint32_t VolumeChecker::checkTopFiles() {
    const std::uint32_t s = topFilesState();
    if (s == kTopBack && !rollBackTopFiles()) return kTopFailed;
    if (s == kTopForward && !rollForwardTopFiles()) return kTopFailed;
    return s;
}

bool VolumeChecker::resolveDeletedEditlists(bool finish) {
    std::vector<std::wstring> folders;
    if (!listContentsFolders(m_edtr, folders)) return false;
    for (const auto& f : folders) {
        if (f[0] != L'$') continue;
        if (finish ? !removeFolder(m_edtr + f) : !move(m_edtr + f, m_edtr + f.substr(1))) return false;
    }
    return true;
}

// The information file goes first: once it is gone, an interruption at any later step leaves a
// folder that the next repair deletes as well, instead of one it would restore.
bool VolumeChecker::finishDelete(const std::wstring& parent, const std::wstring& folder, bool resolveEdl,
                                 const std::wstring& suffix) {
    return removeEntryIfPresent(parent + folder + L"\\" + folder.substr(1) + suffix) && rollForwardTopFiles() &&
           (!resolveEdl || resolveDeletedEditlists(true)) && removeFolder(parent + folder);
}

bool VolumeChecker::restoreDeleted(const std::wstring& parent, const std::wstring& folder, bool resolveEdl) {
    return rollBackTopFiles() && (!resolveEdl || resolveDeletedEditlists(false)) &&
           move(parent + folder, parent + folder.substr(1));
}

bool removeContentsFolder(const std::wstring& folder, const std::wstring& id) {
    for (const std::wstring* suffix : {&kClipInfo, &kEditlistInfo})
        if (!removeEntryIfPresent(folder + L"\\" + id + *suffix)) return false;
    return removeFolder(folder);
}

void informationFileFirst(std::vector<std::wstring>& files, const std::wstring& id) {
    std::stable_partition(files.begin(), files.end(),
                          [&](const std::wstring& f) { return f == id + kClipInfo || f == id + kEditlistInfo; });
}

bool VolumeChecker::movePrefix(const std::wstring& dir, const std::wstring& from, const std::wstring& to) {
    std::vector<std::wstring> files;
    if (!listFiles(dir, files)) return false;
    informationFileFirst(files, from);
    for (const auto& f : files)
        if (startsWith(f, from) && !move(dir + f, dir + to + f.substr(from.size()))) return false;
    return true;
}

bool VolumeChecker::renameForward(const std::wstring& parent, const std::wstring& folder, const std::wstring& to) {
    const std::wstring name = folder.substr(1);
    return rollForwardTopFiles() && movePrefix(parent + folder + L"\\", name, to) && clearForFolder(parent + to) &&
           move(parent + folder, parent + to);
}

// The files move back before the top-level files do, the information file last: an interruption
// then still shows either the other name's information file or the old one beside a pending
// index, and the next repair goes the same way instead of forward to the new name.
bool VolumeChecker::renameBack(const std::wstring& parent, const std::wstring& folder, const std::wstring& from) {
    const std::wstring name = folder.substr(1);
    const std::wstring dir = parent + folder + L"\\";
    std::vector<std::wstring> files;
    if (!listFiles(dir, files)) return false;
    const std::wstring info = from + kEditlistInfo;
    for (const auto& f : files)
        if (f != info && startsWith(f, from) && !move(dir + f, dir + name + f.substr(from.size()))) return false;
    if (exists(dir + info) && !move(dir + info, dir + name + kEditlistInfo)) return false;
    return rollBackTopFiles() && move(parent + folder, parent + name);
}

std::uint32_t VolumeChecker::caseA(const std::wstring& parent, const std::wstring& folder) {
    const std::wstring name = folder.substr(1);
    const std::wstring dir = parent + folder + L"\\";
    std::vector<std::wstring> files;
    if (!listFiles(dir, files)) return kFailed;
    std::wstring otherName;
    const std::wstring* other = otherInfo(files, name, kClipInfo, otherName);
    // The new id's information file still under its writing mark: the rename's commit was cut
    // short. It is finished with the top-level files or dropped with them.
    if (other && otherName.size() > 1 && otherName[0] == L'~') {
        const std::uint32_t s = topFilesState();
        if (s == kTopFailed) return kFailed;
        const std::wstring pending = dir + otherName + kClipInfo;
        if (s == kTopForward) {
            otherName.erase(0, 1);
            const std::wstring info = dir + otherName + kClipInfo;
            if ((has(files, otherName + kClipInfo) && !removeFile(info)) || !move(pending, info)) return kFailed;
        } else {
            if (!removeFile(pending)) return kFailed;
            other = nullptr;
        }
    }
    if (has(files, name + kClipInfo)) {
        const std::uint32_t s = topFilesState();
        if (s == kTopFailed) return kFailed;
        if (!other) {
            if (s == kTopBack) return restoreDeleted(parent, folder, true) ? kBack : kFailed;
            // Forward or clean top files hold the committed index, and only it tells a delete or a
            // rename that has passed its commit from one that has not.
            if (s == kTopForward && !rollForwardTopFiles()) return kFailed;
            std::wstring target;
            switch (committedFate(parent, name, target)) {
                case Fate::kListed:
                    if (!restoreDeleted(parent, folder, true)) return kFailed;
                    return s == kTopForward ? kForward : kBack;
                case Fate::kRenamed: return renameForward(parent, folder, target) ? kForward : kFailed;
                case Fate::kDropped: return finishDelete(parent, folder, true, kClipInfo) ? kForward : kFailed;
                case Fate::kUnknown: break;
            }
            if (s == kTopForward) return finishDelete(parent, folder, true, kClipInfo) ? kForward : kFailed;
            return restoreDeleted(parent, folder, true) ? kBack : kFailed;
        }
        // Beside clean top-level files the index tells: while it still lists the old name the
        // rename is undone; otherwise its commit had passed its point of no return.
        if (s == kTopForward || (s == kTopClean && !indexLists(parent, name)))
            return removeFile(dir + name + kClipInfo) && renameForward(parent, folder, *other) ? kForward : kFailed;
        return removeFile(dir + *other + kClipInfo) && restoreDeleted(parent, folder, false) ? kBack : kFailed;
    }
    if (other) return renameForward(parent, folder, *other) ? kForward : kFailed;
    return finishDelete(parent, folder, true, kClipInfo) ? kForward : kFailed;
}

// Where the committed index puts a contents folder marked "$" + name: still listed, listed under
// the one id of its kind that has no folder (a rename whose files have not moved yet), or gone.
VolumeChecker::Fate VolumeChecker::committedFate(const std::wstring& parent, const std::wstring& name,
                                                 std::wstring& target) const {
    std::vector<std::wstring> ids, folders;
    if (!m_ids || !(parent == m_clpr ? m_ids->clipIds(ids) : m_ids->componentIds(ids))) return Fate::kUnknown;
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) return Fate::kListed;
    if (!listContentsFolders(parent, folders)) return Fate::kUnknown;
    std::vector<std::wstring> homeless;
    for (const auto& id : ids)
        if (!has(folders, id) && !has(folders, L"$" + id) && !has(folders, L"~" + id)) homeless.push_back(id);
    if (homeless.empty()) return Fate::kDropped;
    // More than one leaves the rename's target a guess, and the target becomes a path: only one
    // id of the folder's own form is taken; otherwise the marks alone decide.
    const std::wstring& id = homeless.front();
    if (homeless.size() > 1 || !isIdLike(id, name)) return Fate::kUnknown;
    target = id;
    return Fate::kRenamed;
}

bool VolumeChecker::indexLists(const std::wstring& parent, const std::wstring& name) const {
    std::vector<std::wstring> ids;
    return m_ids && (parent == m_clpr ? m_ids->clipIds(ids) : m_ids->componentIds(ids)) &&
           std::find(ids.begin(), ids.end(), name) != ids.end();
}

// Any name that would lead out of its folder: the repair then touches nothing at all.
bool VolumeChecker::holdsHostileName() const {
    std::vector<std::wstring> names, files;
    if (Util::getFileList(volumeFsPath(m_qarin), L"*.*", names) && anyHostile(names)) return true;
    for (const std::wstring* parent : {&m_clpr, &m_cmptr, &m_edtr}) {
        if (!Util::getFolderList(volumeFsPath(*parent), L"*.*", names)) continue;
        if (anyHostile(names)) return true;
        for (const auto& f : names)
            if (Util::getFileList(volumeFsPath(*parent + f + L"\\"), L"*.*", files) && anyHostile(files)) return true;
    }
    return false;
}

std::uint32_t VolumeChecker::caseB(const std::wstring& folder) {
    const std::uint32_t s = topFilesState();
    if (s == kTopFailed) return kFailed;
    const std::wstring name = folder.substr(1);
    std::vector<std::wstring> files;
    if (!listFiles(m_edtr + folder + L"\\", files)) return kFailed;
    if (has(files, name + kEditlistInfo)) {
        if (s == kTopForward) return finishDelete(m_edtr, folder, false, kEditlistInfo) ? kForward : kFailed;
        return restoreDeleted(m_edtr, folder, false) ? kBack : kFailed;
    }
    std::wstring otherName;
    if (const std::wstring* other = otherInfo(files, name, kEditlistInfo, otherName)) {
        if (s == kTopBack) return renameBack(m_edtr, folder, *other) ? kBack : kFailed;
        return renameForward(m_edtr, folder, *other) ? kForward : kFailed;
    }
    return finishDelete(m_edtr, folder, false, kEditlistInfo) ? kForward : kFailed;
}

// "$1" + clip (user metadata being removed) or "~1" + clip (being written).
std::uint32_t VolumeChecker::caseUserMeta(const std::wstring& folder, bool deleting) {
    if (folder.size() < 3 || folder[1] != L'1') return kFailed;
    const auto c = folder.find(L'C', 2);
    if (c == std::wstring::npos) return kFailed;
    const std::wstring clip = folder.substr(c);
    std::vector<std::wstring> files;
    if (!listFiles(m_clpr + folder + L"\\", files)) return kFailed;
    const bool klv = has(files, clip + kUserMeta);
    const bool forward = deleting ? !klv : klv;
    if (forward) return rollForwardTopFiles() && move(m_clpr + folder, m_clpr + clip) ? kForward : kFailed;
    return rollBackTopFiles() && move(m_clpr + folder, m_clpr + clip) ? kBack : kFailed;
}

std::uint32_t VolumeChecker::caseD(const std::wstring& parent, const std::wstring& folder, const std::wstring& suffix) {
    const std::wstring name = folder.substr(1);
    std::vector<std::wstring> files;
    if (!listFiles(parent + folder + L"\\", files)) return kFailed;
    bool complete = false;
    if (has(files, name + suffix)) {
        const std::uint32_t s = topFilesState();
        if (s == kTopFailed) return kFailed;
        complete = s != kTopBack;
    }
    if (complete)
        return rollForwardTopFiles() && clearForFolder(parent + name) && move(parent + folder, parent + name) ? kForward
                                                                                                            : kFailed;
    // Without its information file the folder reads as an unfinished write whatever the top files say.
    return removeEntryIfPresent(parent + folder + L"\\" + name + suffix) && rollBackTopFiles() &&
                   removeFolder(parent + folder)
               ? kBack
               : kFailed;
}

std::uint32_t VolumeChecker::caseF(const std::wstring& folder) {
    const std::wstring name = folder.substr(2);
    const std::wstring dir = m_edtr + folder + L"\\";
    std::vector<std::wstring> files;
    if (!listFiles(dir, files)) return kFailed;
    bool forward = true;
    if (has(files, name + kEditlistInfo)) {
        const std::uint32_t s = topFilesState();
        if (s == kTopFailed) return kFailed;
        forward = s == kTopForward;
    }
    if (!(forward ? rollForwardTopFiles() : rollBackTopFiles())) return kFailed;
    for (const auto& f : files) {
        if (!startsWith(f, L"~" + name)) continue;
        const bool ok = forward ? deleteIfPresent(dir + f.substr(1)) && move(dir + f, dir + f.substr(1))
                                : removeFile(dir + f);
        if (!ok) return kFailed;
    }
    if (!move(m_edtr + folder, m_edtr + name)) return kFailed;
    return forward ? kForward : kBack;
}

std::uint32_t VolumeChecker::scanContentsFiles(const std::wstring& parent, const std::vector<std::wstring>& folders,
                                               std::uint32_t state) {
    std::uint32_t r = state;
    for (const auto& folder : folders) {
        const std::wstring dir = parent + folder + L"\\";
        std::vector<std::wstring> files;
        if (!listFiles(dir, files) || files.empty()) return kFailed;
        for (const auto& f : files) {
            if (f[0] != L'~') continue;
            const std::wstring base = f.substr(1);
            if (!has(files, base)) {
                if (!move(dir + f, dir + base)) return kFailed;
                r = kTopForward;
                continue;
            }
            if (state == kTopClean) r = kTopBack;
            if (state == kTopBack || state == kTopClean) {
                if (!removeFile(dir + f)) return kFailed;
            } else if (state == kTopForward) {
                if (!removeFile(dir + base) || !move(dir + f, dir + base)) return kFailed;
            }
        }
    }
    return r;
}

// Entries no operation leaves in that form, which nothing holds and each of which would block the
// operation whose name it takes or keep the check's finding for good: at a contents folder's
// marked name anything but a folder, or a folder whose name is no mark an operation makes; at a
// document's name or its staging names anything but a file, and a file under a writing mark
// that names no document. (The books' own staging name clears itself at the next change of the
// books.)
std::vector<std::string> VolumeChecker::strayEntries() const {
    std::vector<std::string> stray;
    const auto kind = [](const std::string& path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    std::vector<std::wstring> names;
    for (const std::wstring* parent : {&m_clpr, &m_edtr, &m_cmptr}) {
        names.clear();
        if (!Util::getEntryList(volumeFsPath(*parent), names)) continue;
        const wchar_t letter = parent == &m_clpr ? L'C' : parent == &m_edtr ? L'E' : L'P';
        for (const auto& n : names) {
            if (!isMarked(n) || isHostileName(n)) continue;
            const std::string path = AnnulusFileIO::nativePath(*parent + n);
            if (kind(path) != S_IFDIR || !isOperationMark(letter, n)) stray.push_back(path);
        }
    }
    names.clear();
    if (Util::getEntryList(volumeFsPath(m_qarin), names))
        for (const auto& n : names) {
            if (isHostileName(n)) continue;
            const std::string path = AnnulusFileIO::nativePath(m_qarin + n);
            const bool marked = isMarked(n), document = isTopDocument(n);
            if ((marked || document) && kind(path) != S_IFREG)
                stray.push_back(path);
            else if (!document && n[0] == L'~' && !isTopDocument(n.substr(1)))
                stray.push_back(path);
        }
    return stray;
}

// Books that part from the files (blocks lost or in two places, books of files that are gone, a
// journal that is no file) are mended by the repair's reconcile, as a volume in need of repair.
bool VolumeChecker::booksDisagree() const {
    std::vector<std::string> findings;
    const std::uint32_t error =
        discfs::booksFindings(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(m_qarin)), findings);
    for (const std::string& finding : findings)
        VOLUME_LOG(kFile, L"VolumeChecker::checkVolume", 1, L"books: %ls", AnnulusFileIO::widePath(finding).c_str());
    return error == 0 && !findings.empty();
}

bool VolumeChecker::removeStrayEntries(bool& removed) {
    removed = false;
    for (const std::string& path : strayEntries()) {
        if (discfs::removeEntry(path) != 0) return false;
        removed = true;
    }
    return true;
}

std::uint32_t VolumeChecker::repair() { return repairWith(&VolumeChecker::walk); }

std::uint32_t VolumeChecker::repairWith(std::uint32_t (VolumeChecker::*mend)()) {
    if (holdsHostileName()) return kFailed;
    // Which of the copied documents had anything at one of their names.
    std::set<std::wstring> named;
    for (const auto& pair : kCopiedDocuments)
        for (const wchar_t* name : {pair.document, pair.copy})
            for (const wchar_t* mark : {L"", L"~", L"$"})
                if (entryAt(m_qarin + mark + name)) named.insert(name);
    bool cleared = false;
    if (!removeStrayEntries(cleared)) return kFailed;
    std::uint32_t status = (this->*mend)();
    if (status != kFailed && holdsUnlistedClip()) return kFailed;
    if (status == kNothing && cleared) status = kBack;
    if (status != kFailed) restoreCopies(named);
    // A kill between a change on disk and its books leaves blocks booked for files that are gone,
    // or files without books: the repaired volume's books follow its files, before the check
    // that tells whether another pass is due.
    if (status != kFailed) discfs::reconcileBooks(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(m_qarin)));
    return status;
}

// A clip folder that the index does not list is no operation the marks tell how to end, and
// its index entry only its recording knew: the repair reports it instead of answering for a
// sound volume beside it.
bool VolumeChecker::holdsUnlistedClip() const {
    std::vector<std::wstring> folders, ids;
    if (!listContentsFolders(m_clpr, folders)) return false;
    const bool indexed = m_ids && m_ids->clipIds(ids);
    return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) {
        return !isMarked(f) && (!indexed || std::find(ids.begin(), ids.end(), f) == ids.end());
    });
}

// The case of a marked folder of a contents folder (parent), by its marks.
std::uint32_t VolumeChecker::repairMarked(const std::wstring& parent, const std::wstring& folder) {
    // A bare mark names no content: nothing safe can be done with it.
    if (folder.size() < 2) return kFailed;
    const bool deleting = folder[0] == L'$';
    if (parent == m_clpr) {
        if (isDigit(folder[1])) return folder[1] == L'1' ? caseUserMeta(folder, deleting) : kFailed;
        return deleting ? caseA(m_clpr, folder) : caseD(m_clpr, folder, kClipInfo);
    }
    if (parent == m_cmptr) return deleting ? caseA(m_cmptr, folder) : caseD(m_cmptr, folder, kClipInfo);
    if (!deleting) return caseD(m_edtr, folder, kEditlistInfo);
    if (folder[1] != L'~') return caseB(folder);
    return folder.size() < 3 ? kFailed : caseF(folder);
}

// The top-level files, then the files of every clip and edit-list folder, once no marked folder
// is left.
std::uint32_t VolumeChecker::repairFiles() {
    std::vector<std::wstring> clips, edls;
    if (!listContentsFolders(m_clpr, clips) || !listContentsFolders(m_edtr, edls)) return kFailed;
    std::uint32_t s = checkTopFiles();
    if (s == kTopFailed) return kFailed;
    s = scanContentsFiles(m_clpr, clips, s);
    if (s == kTopFailed) return kFailed;
    switch (scanContentsFiles(m_edtr, edls, s)) {
        case kTopForward: return kForward;
        case kTopBack: return kBack;
        case kTopClean: return kNothing;
        default: return kFailed;
    }
}

// The contents folders in the order the walk takes them, and in each the deleting marks first.
std::uint32_t VolumeChecker::walk() {
    for (const std::wstring* parent : {&m_clpr, &m_cmptr, &m_edtr}) {
        std::vector<std::wstring> names;
        if (!listContentsFolders(*parent, names)) return kFailed;
        for (const wchar_t mark : {L'$', L'~'}) {
            const std::wstring* f = firstWith(names, mark);
            if (!f) continue;
            const std::uint32_t c = repairMarked(*parent, *f);
            if (c == kFailed || parent != &m_clpr || mark != L'~' || isDigit((*f)[1])) return c;
            // Other marked folders are operations of their own, left to the next walk.
            std::vector<std::wstring> rest;
            for (const auto& n : names)
                if (&n != f && !isMarked(n)) rest.push_back(n);
            return scanContentsFiles(m_clpr, rest, kTopClean) == kFailed ? kFailed : c;
        }
    }
    return repairFiles();
}

// Every marked folder in the walk's order, each contents folder listed once, then the files: a
// roll forward when any folder rolled forward, else a roll back when any rolled back, else the files'.
std::uint32_t VolumeChecker::walkAll() {
    std::uint32_t status = kNothing;
    for (const std::wstring* parent : {&m_clpr, &m_cmptr, &m_edtr}) {
        std::vector<std::wstring> names;
        if (!listContentsFolders(*parent, names)) return kFailed;
        for (const wchar_t mark : {L'$', L'~'}) {
            for (const auto& n : names) {
                if (n[0] != mark) continue;
                const std::uint32_t mended = repairMarked(*parent, n);
                if (mended == kFailed) return kFailed;
                status = strongerStatus(status, mended);
            }
        }
    }
    const std::uint32_t files = repairFiles();
    return files == kFailed || status == kNothing ? files : status;
}

std::uint32_t VolumeChecker::checkAndRepair(ZymaCtrlVolume& volume) { return finishRepair(volume, repair()); }

std::uint32_t VolumeChecker::finishRepair(ZymaCtrlVolume& volume, std::uint32_t status) {
    VOLUME_LOG(kFile, L"VolumeChecker::checkAndRepair", 1, L"repair status %u", status);
    if (status == kFailed) {
        volume.markVolumeIsolated();
    } else if (status == kForward || status == kBack) {
        std::vector<std::wstring> ids;
        if (m_ids && m_ids->clipIds(ids) && ids.empty() && volume.isEnableFSVerUpdate())
            volume.setVolumeFsVersion10();
    }
    return status;
}

// Writers killed together leave one mark each: one pass mends every marked folder, listing each
// contents folder once. What a pass leaves marked (a step of its own cut short) takes another;
// marks still left after that are beyond the repair, and the volume is not sound. A roll forward
// in any folder is the answer, as its caller must update the disc metadata's version.
std::uint32_t VolumeChecker::checkAndRepairAll(ZymaCtrlVolume& volume) {
    constexpr int kMostPasses = 3;
    std::uint32_t status = kNothing;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        const std::uint32_t next = repairWith(&VolumeChecker::walkAll);
        if (next == kFailed) break;
        status = strongerStatus(status, next);
        if (checkVolume() != kForward) return finishRepair(volume, status);
        if (next == kNothing) break;
    }
    return finishRepair(volume, kFailed);
}

// A repair that took one of a document's two copies away (torn, or no file) writes it again from
// the other, under its writing mark first: an interruption leaves what the next repair finishes.
// Without it the next change would run with one copy, and a list read from its backup alone is
// written anew without what the backup holds. One that cannot be written leaves the volume with
// the one copy, as a full disc at a change does.
void VolumeChecker::restoreCopies(const std::set<std::wstring>& named) {
    for (const auto& pair : kCopiedDocuments) {
        for (const auto& [lost, kept] : {std::pair(pair.document, pair.copy), std::pair(pair.copy, pair.document)}) {
            if (!named.count(lost) || entryAt(m_qarin + lost)) continue;
            const std::string from = AnnulusFileIO::nativePath(m_qarin + kept);
            const std::string staged = AnnulusFileIO::nativePath(m_qarin + L"~" + lost);
            std::string bytes;
            if (discfs::readWholeFile(from, NorlWriter::kMaxDocumentBytes, bytes) != 0 || bytes.empty()) continue;
            if (discfs::writeWholeFile(staged, bytes.data(), bytes.size()) != 0 ||
                discfs::renameFile(staged, AnnulusFileIO::nativePath(m_qarin + lost)) != 0)
                discfs::removeFile(staged);
        }
    }
}

bool VolumeChecker::loadIds(const std::wstring& folder, std::vector<std::wstring>& ids) const {
    if (!m_ids) return false;
    ids.clear();
    const bool ok = folder == m_clpr ? m_ids->clipIds(ids) : m_ids->editlistIds(ids);
    std::sort(ids.begin(), ids.end());
    return ok;
}

std::uint32_t VolumeChecker::checkVolume() const {
    VOLUME_LOG(kFile, L"VolumeChecker::checkVolume", 1, L"CheckVolume start.");
    const auto marked = [](const std::vector<std::wstring>& names, bool dollarToo) {
        for (const auto& n : names)
            if (n[0] == L'~' || (dollarToo && n[0] == L'$')) return true;
        return false;
    };
    std::vector<std::wstring> clips, edls, names;
    if (!listContentsFolders(m_clpr, clips)) return kFailed;
    if (marked(clips, true)) return kForward;
    if (!listContentsFolders(m_edtr, edls)) return kFailed;
    if (marked(edls, true)) return kForward;
    if (!listContentsFolders(m_cmptr, names)) return kFailed;
    if (marked(names, true)) return kForward;
    if (!listFiles(m_qarin, names)) return kFailed;
    if (marked(names, false)) return kForward;
    if (has(names, L"$INDEX.XML") || has(names, L"$INDEX.BUP")) return kForward;
    if (!strayEntries().empty()) return kForward;
    if (booksDisagree()) return kForward;
    for (const auto* set : {&clips, &edls}) {
        const std::wstring& parent = set == &clips ? m_clpr : m_edtr;
        for (const auto& f : *set) {
            if (!listFiles(parent + f + L"\\", names)) return kFailed;
            if (marked(names, false)) return kForward;
        }
    }
    std::vector<std::wstring> ids;
    if (!loadIds(m_clpr, ids)) return kFailed;
    if (ids != clips) return kBack;
    if (!loadIds(m_edtr, ids)) return kFailed;
    return ids == edls ? kNothing : kBack;
}
