// The commits of a whole edit list (E01.SMI with its M01.XML and index entry) and of a clip's
// user metadata, and the edit-list references they add to the index.

#include <algorithm>
#include <cstring>
#include <memory>

#include "writer/metafiles/mf_editlist_master.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_timecode.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/volume/vol_file_sets.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_ops_commit.h"
#include "writer/volume/vol_ops_contents.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace VolumeOps {

using namespace NorlWriter;

namespace {

const wchar_t* const kFile = L"VolumeManagerImpl";
const std::wstring kQarin = L"\\QARIN";

// Two UMIDs match on their last 22 bytes; the first ten are ignored. The editlist umid attribute
// in INDEX.XML holds just these 22.
bool tailEquals(const std::uint8_t* a32, const std::uint8_t* b32) { return std::memcmp(a32 + 10, b32 + 10, 22) == 0; }

// Fresh material UMIDs for edit lists, one random material number each.
class FreshUmidGenerator : public UmidGenerator {
public:
    // Keeps the new UMID in m_umid for copyBasicUmid() to hand out, so it has to run first: before
    // it, m_umid has nothing of its own to give.
    std::int32_t generateBasicUmid(std::int32_t) override {
        m_umid = makeFreshUmid(0, 15);
        return 0;
    }
    // Writes 32 bytes or nothing: with a shorter target or UMID the target stays as it was. Byte
    // 12 is set after the copy, so it overrides the generated value.
    void copyBasicUmid(std::uint8_t* target, std::size_t size) override {
        if (size < 32 || m_umid.bytes.size() < 32) return;
        std::copy(m_umid.bytes.begin(), m_umid.bytes.begin() + 32, target);
        target[12] = 0x13;
    }
    void setUmidNode(const std::uint8_t*) override {}
    // Reports a sequence of four zero bytes; like the empty overrides around it, it adds nothing
    // to the basic UMID.
    void getUmidSequence(std::uint8_t out[4]) override { std::fill(out, out + 4, 0); }
    void finalizeUmid(std::uint8_t*, const std::uint8_t*, std::int64_t, std::int32_t, std::int32_t) override {}

private:
    truv::UMID m_umid;
};

// Searches clips, edit lists and components for the same material. The entry of ownId is passed
// over, so a rewrite that keeps its UMID does not clash with its own old entry.
bool umidUsedElsewhere(const IndexData& data, const std::uint8_t* umid32, const std::wstring& ownId) {
    for (Table t : {Table::Clips, Table::Editlists, Table::Components})
        for (const auto& e : data.table(t))
            if (!(t == Table::Editlists && e.id == ownId) && tailEquals(e.umid, umid32)) return true;
    return false;
}

// Stores the document when the step before it returned 0; otherwise passes that error on and
// leaves the document unstored. Callers put the editing call in the first argument, so edit and
// store share one result.
std::uint32_t storeIf(std::uint32_t rc, NRTMetaStreamWriter& doc) { return rc != 0 ? rc : doc.store(); }

// Accepts E0001 to E0099: E0100 fails because its first two digits are not 00. The length is
// tested first, which the indexing and substr() after it rely on.
bool isEditlistId(const std::wstring& id) {
    return id.size() == 5 && id[0] == L'E' &&
           std::all_of(id.begin() + 1, id.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }) &&
           id != L"E0000" && id.substr(1, 2) == L"00";
}

}  // namespace

// Works in two passes: every item is resolved to an index entry first, and only then are referers
// written. An item of unknown kind or material therefore returns kErrRefMaterial with the index
// untouched. Changes are made through setReferer() and are not stored here.
std::uint32_t addEditlistRefs(NorlWriter::IndexStreamWriter& index, const EditlistRecord& list, const std::wstring& editlistId) {
    IndexData data;
    if (!index.getIndexData(data)) return kErrTableUnreadable;
    // The pointers refer to entries held by data, so data must stay alive and unchanged until the
    // second pass is over.
    std::vector<std::pair<Table, const IndexEntry*>> used;
    for (const auto& item : list.items) {
        if (item.kind < kItemRef || item.kind > kItemMetastream) return kErrRefMaterial;
        const IndexEntry* found = nullptr;
        Table table = Table::Clips;
        // Clips come before components, and the first match ends the search.
        for (Table t : {Table::Clips, Table::Components}) {
            for (const auto& e : data.table(t))
                if (tailEquals(e.umid, item.sourceUmid)) {
                    found = &e;
                    table = t;
                    break;
                }
            if (found) break;
        }
        if (!found) return kErrRefMaterial;
        // A clip used by several items is noted once, so it gets one reference.
        if (std::find(used.begin(), used.end(), std::make_pair(table, found)) == used.end())
            used.emplace_back(table, found);
    }
    for (Table t : {Table::Clips, Table::Components})
        for (const auto& [table, entry] : used) {
            // The outer loop writes the clips first, then the components. Entries that already
            // name this edit list are left alone, which keeps referers free of duplicates.
            if (table != t || std::find(entry->referer.begin(), entry->referer.end(), editlistId) != entry->referer.end())
                continue;
            auto refs = entry->referer;
            refs.push_back(editlistId);
            if (const std::uint32_t rc = index.setReferer(t, entry->id, refs)) return rc;
        }
    return 0;
}

// Checks everything and prepares the SMIL, M01.XML, alias and index documents in the file set
// before the folder is marked and the set committed. writeMode 0 makes a new edit list; other
// values rewrite an existing one. The caller must pass the result to finishChange(), as
// closeEditlistFile() does.
std::uint32_t VolumeCommitOps::rewriteEdlFileImpl(const WriterContent& content, const std::string& text,
                                                  int umidMode) {
    const std::wstring& id = content.targetId;
    // The id becomes part of folder and file names below, so it is checked before any path is
    // built.
    if (!isEditlistId(id)) return VolumeNaming::kErrBadName;
    const bool isNew = content.writeMode == 0;
    const bool hasAlias = content.namingMode == 2 && !content.aliasName.empty();
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    ZymaCtrlVolume volume(m_owner.rootPath());
    if (const std::uint32_t open = volume.openVolumeHandleForChange()) return open;
    const std::wstring layout = kQarin + L"\\EDTR";
    // The edit list counts as present when its E01.SMI is there; the folder alone is not enough.
    const bool folderThere = files->exists(layout + L"\\" + id + L"\\" + id + L"E01.SMI");
    if (isNew && folderThere) return kErrInUse;
    if (!isNew && !folderThere) return kErrNoContent;

    VolFileSet set(m_owner, &volume);
    const std::int32_t kind = isNew ? 4 : 7;
    const std::uint32_t flags = (isNew ? 0x061u : 0x161u) | (hasAlias ? std::uint32_t{kFlagAlias} : 0u);
    if (isNew) m_owner.setFlushPolicy(1);
    // A new E0002 is passed with the name ~E0002, a rewritten E0001 with $~E0001.
    std::uint32_t rc = set.open(providerTarget(files.get(), layout, id, isNew ? L"~" + id : L"$~" + id), kind, flags, id);
    if (rc == 0) rc = set.loadIndex();
    if (rc != 0) return rc;
    IndexData data;
    if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
    // The index must agree with the folder check above: a new id must be unlisted, a rewritten one
    // listed.
    if (isNew != (data.find(Table::Editlists, id) == nullptr)) return isNew ? kErrInUse : kErrNoContent;
    if (hasAlias) {
        // If the alias document cannot be loaded, it is built from the index, which is why the
        // index is loaded first.
        if (set.loadAlias() != 0 && (rc = set.alias()->initFromIndex(data)) != 0) return rc;
        // One alias names one edit list.
        std::wstring owner;
        if (set.alias()->findByValue(Table::Editlists, content.aliasName, owner) && owner != id) return kErrInUse;
    }

    EditlistStreamWriter& smil = *set.editlist();
    rc = storeIf(smil.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), smil);
    if (rc != 0) return rc;
    std::uint32_t code = 0;
    const EditlistRecord* list = smil.getEditlistData(code);
    if (!list) return kErrTableUnreadable;
    // Only a UMID brought in by the caller's SMIL is checked; a fresh one replaces it further
    // down.
    if (umidMode == kOwnEditlistUmid && umidUsedElsewhere(data, list->umid, isNew ? std::wstring() : id))
        return kErrUmidUsed;

    FreshUmidGenerator fresh;
    CEditlistMasterMetadata master(m_generator ? *m_generator : fresh);
    std::uint8_t idBytes[12] = {};
    // Spreads the id over two-byte units, low byte first: E0002 gives 45 00 30 00 30 00 30 00 32
    // 00, and the last two bytes stay zero.
    for (std::size_t i = 0; i < id.size() && i < 6; ++i) idBytes[2 * i] = static_cast<std::uint8_t>(id[i]);
    rc = master.createEditMasterMeta(*list, *files, kQarin, idBytes, umidMode);
    if (rc != 0) return rc;
    const EditlistMasterMetadataRecord& record = master.record();
    if (record.fpsCodes.empty()) return kErrNoFrameRate;
    const std::int32_t fps = record.fpsCodes.front();
    // 50p and 59.94p count frame pairs against the day's frames.
    const std::int64_t counted = fps == 4 || fps == 5 ? record.duration / 2 : record.duration;
    const std::int32_t perDay = metaGetFrmPerDay(fps + 1);
    // Exactly one day is allowed. At 29.97 that is 2,589,408 frames; one more is refused.
    if (counted > perDay) {
        VOLUME_ERROR(kFile, L"VolumeManagerImpl::rewriteEdlFileImpl", L"total duration(%lld) is over 24H(%d)",
                     static_cast<long long>(counted), perDay);
        return kErrEdlTooLong;
    }
    rc = storeIf(set.editlistNrt()->init(record), *set.editlistNrt());
    if (rc != 0) return rc;
    // The UMID made for M01.XML goes back into the SMIL, so both files agree. The list is then
    // fetched again, because the alias and index entry below take their UMID from it.
    if (umidMode == kFreshEditlistUmid) {
        rc = storeIf(smil.setUmid(record.umid), smil);
        if (rc != 0) return rc;
        if (!(list = smil.getEditlistData(code))) return kErrTableUnreadable;
    }
    if (hasAlias) {
        std::wstring current;
        // The old alias value is removed before the new one is added, so the edit list does not
        // end up with two.
        if (!isNew && set.alias()->findById(Table::Editlists, id, current)) {
            rc = storeIf(set.alias()->deleteValue(Table::Editlists, current), *set.alias());
            if (rc != 0) return rc;
        }
        rc = storeIf(set.alias()->add(Table::Editlists, id, list->umid, content.aliasName), *set.alias());
        if (rc != 0) return rc;
    }
    NorlWriter::IndexStreamWriter& index = *set.index();
    // The old references and entry go first. addEditlistRefs() only adds, so a clip the new
    // version no longer uses would otherwise keep naming this edit list.
    if (!isNew) {
        rc = removeEditlistRefs(index, id);
        if (rc == 0) rc = storeIf(index.deleteEntry(Table::Editlists, id), index);
        if (rc != 0) return rc;
    }
    IndexEditlistEntry entry{};
    entry.id = id;
    std::copy(list->umid, list->umid + 32, entry.umid);
    entry.fps = record.fpsCodes;
    entry.dur = static_cast<std::uint64_t>(record.duration);
    entry.ch = static_cast<std::uint32_t>(record.channelCount);
    static const wchar_t* const kAspect[] = {L"", L"4:3", L"16:9", L"mixed"};
    // Codes outside 0 to 3 give an empty aspect ratio instead of reading past the table.
    entry.aspectRatio = record.aspectRatio >= 0 && record.aspectRatio <= 3 ? kAspect[record.aspectRatio] : L"";
    entry.videoCodecs = record.videoCodecs;
    rc = addEditlistRefs(index, *list, id);
    if (rc == 0) rc = storeIf(index.addEditlist(entry), index);
    if (rc != 0) return rc;

    ContentsTarget target{m_owner.edtrPath(), id, id, &volume};
    ContentsRenamer renamer(m_owner, target);
    // The folder is marked just before the commit and gets its plain name back only after the
    // commit succeeds. If the commit fails, this method returns without restoring the name and
    // leaves the outcome to finishChange().
    rc = renamer.markFolder(isNew ? ContentsRenamer::kWriting : ContentsRenamer::kRewriting, id);
    if (rc != 0) return rc;
    rc = set.commit();
    if (rc != 0) return rc;
    return renamer.restoreFolderName() ? 0 : kErrFolderOp;
}

// finishChange() runs for refusals as well as successes, and its code is the one returned. The
// disc metadata version is also updated when the repair status is kForward, even if that code is
// not 0.
std::uint32_t VolumeCommitOps::closeEditlistFile(const WriterContent& content, const std::string& text, int umidMode) {
    const std::uint32_t result = rewriteEdlFileImpl(content, text, umidMode);
    const std::uint32_t rc = m_owner.finishChange(result, privilegeHeld());
    if (rc == 0 || m_owner.repairStatus() == VolumeChecker::kForward) updateDiscMetaVersion(content);
    return rc;
}

// Finds the clip, has the text checked against the clip's index data, then writes it as the clip's
// M02.KLV. A rewrite replaces that file alone; a new one is also listed in the index, with the
// folder marked during the commit.
std::uint32_t VolumeCommitOps::rewriteUserMetaFile(const std::wstring& targetName, const WriterContent& content,
                                                   const std::string& text) {
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(m_owner.rootPath()));
    ZymaCtrlVolume volume(m_owner.rootPath());
    if (const std::uint32_t open = volume.openVolumeHandleForChange()) return open;
    const bool isNew = content.writeMode == 0;
    const std::wstring layout = kQarin + L"\\CLPR";

    // The clip: its alias in naming mode 2, else its id.
    std::wstring id = targetName;
    {
        VolAliasDoc alias;
        // The alias looked up is targetName; content.aliasName only decides whether to look. In
        // mode 2 with no alias name, targetName is taken as the id.
        if (content.namingMode == 2 && !content.aliasName.empty() &&
            (alias.loadFile(*files, kQarin + L"\\ALIAS.XML") != 0 || !alias.findByValue(Table::Clips, targetName, id)))
            return kErrNoContent;
    }
    if (id.size() != 5 || id[0] != L'C' || !files->exists(layout + L"\\" + id + L"\\" + id + L"C01.SMI"))
        return kErrNoContent;
    const std::wstring klv = id + L"M02.KLV";

    VolFileSet set(m_owner, &volume);
    if (isNew) m_owner.setFlushPolicy(1);
    std::uint32_t rc = set.open(providerTarget(files.get(), layout, id, isNew ? L"~1" + id : id), isNew ? 11 : 12,
                                isNew ? 0x201 : 0x200, id);
    if (rc != 0) return rc;
    // The clip's entry as the general metadata check compares it.
    IdxIndex* parsed = nullptr;
    if (loadVolumeIndex(*files, kQarin, &parsed) != 0 || !parsed) return kErrTableUnreadable;
    GenMetaIndexClip clip{};
    const IdxClip* entry = nullptr;
    // Index numbers are turned back into ids: 1 becomes 10001, loses its first digit and gives
    // C0001.
    for (const IdxClip* c = parsed->clips; c && !entry; c = c->next)
        if (c->info && L"C" + std::to_wstring(10000 + c->info->number).substr(1) == id) entry = c;
    if (entry) {
        std::copy(entry->umid, entry->umid + 22, clip.umid);
        clip.fps = static_cast<std::int32_t>(entry->info->fps);
        clip.dur = entry->info->dur;
        clip.ch = entry->info->ch;
        clip.aspectRatio = static_cast<std::int32_t>(entry->info->aspectRatio);
        if (entry->info->video) {
            clip.videoType = static_cast<std::int32_t>(entry->info->video->type);
            clip.videoClipBegin = entry->info->video->begin;
        }
        int n = 0;
        // At most eight audio types are taken; further tracks are ignored.
        for (const IdxMaterial* a = entry->info->audio; a && n < 8; a = a->next) clip.audioType[n++] = static_cast<std::int32_t>(a->type);
        if (entry->info->rtMeta) clip.rtMetaType = static_cast<std::int32_t>(entry->info->rtMeta->type);
    }
    // What the check needs has been copied into clip by now. After this, entry is only compared
    // with null, and that comparison waits until here so that a missing clip does not leak the
    // parsed index.
    idxFreeIndex(parsed);
    if (!entry) return kErrNoContent;
    if (text.size() > kMaxDocumentBytes) return kErrParse;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    MasterMetadata::DataArea area;
    // area points into bytes, which must therefore outlive the init() call.
    area.data = bytes.data();
    area.size = static_cast<std::int32_t>(bytes.size());
    rc = storeIf(set.generalMeta()->init(area, clip), *set.generalMeta());
    if (rc != 0) return rc;
    // The clip already lists its metadata, so a rewrite needs no index change and no folder mark.
    if (!isNew) return set.commit();

    rc = set.loadIndex();
    if (rc != 0) return rc;
    IndexData data;
    if (!set.index()->getIndexData(data)) return kErrTableUnreadable;
    const IndexEntry* listed = data.find(Table::Clips, id);
    if (!listed) return kErrNoContent;
    // A clip lists its user metadata once.
    if (std::find(listed->metaFiles.begin(), listed->metaFiles.end(), klv) != listed->metaFiles.end())
        return kErrInUse;
    rc = storeIf(set.index()->addMeta(id, klv, L"LM-Klv"), *set.index());
    if (rc != 0) return rc;
    // An unlisted file left by an earlier delete would read as this one already written.
    if (files->exists(layout + L"\\" + id + L"\\" + klv) && !files->remove(layout + L"\\" + id + L"\\" + klv))
        return kErrFolderOp;
    ContentsTarget target{m_owner.clprPath(), id, id, &volume};
    ContentsRenamer renamer(m_owner, target);
    rc = renamer.markFolder(ContentsRenamer::kAddingUserMeta, id);
    if (rc != 0) return rc;
    rc = set.commit();
    if (rc != 0) return rc;
    return renamer.restoreFolderName() ? 0 : kErrFolderOp;
}

// Passes the result through finishChange() like closeEditlistFile(), but does not update the disc
// metadata version.
std::uint32_t VolumeCommitOps::closeUserMetaFile(const std::wstring& targetName, const WriterContent& content,
                                                 const std::string& text) {
    const std::uint32_t result = rewriteUserMetaFile(targetName, content, text);
    return m_owner.finishChange(result, privilegeHeld());
}

}  // namespace VolumeOps
