/*
 * Reads a volume's table of contents and changes the documents that make it up. The index is
 * parsed once, with aliases applied, into plain entry lists, and the lookup functions search these
 * through a contents table that tells an unreadable index from a missing entry. The clip and
 * component classes work on the writers of a file set instead: they find the writer, change its
 * document and, for renames, store it. Locking, deleting and renaming also choose a file system
 * version, which takes effect when the version update is called afterwards.
 */
#include "writer/volume/vol_contents_funcs.h"

#include <cstdio>
#include <filesystem>
#include "writer/base/UtilFiles.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_discmeta_writer.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metalib/meta_index_checks.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/volume/usb_manager.h"
#include "writer/volume/vol_file_sets.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/zyma_volume.h"
#include "platform/discfs/discfs.h"

namespace {

// The layout's table-of-contents files are far smaller; a larger one is not read.
constexpr std::uint64_t kMaxTocBytes = 16u << 20;
// Highest edit list number asked for when an entry's referring edit lists are gathered.
constexpr int kMaxEditlistNumber = 99;

// Any read error other than the size limit counts as missing, so a file that exists but cannot be
// read looks the same as an absent one.
enum class ReadResult { kOk, kMissing, kTooLarge };

ReadResult readFile(const std::wstring& path, std::string& out) {
    const std::uint32_t error = discfs::readWholeFile(AnnulusFileIO::nativePath(path), kMaxTocBytes, out);
    if (error == discfs::kErrorFileTooLarge) return ReadResult::kTooLarge;
    return error == 0 ? ReadResult::kOk : ReadResult::kMissing;
}

// The library's parser handle and one index record for one parse.
class ParsedIndex {
public:
    // The handle may be null when the library cannot make one; the parse methods test for that, so
    // constructing does not fail.
    ParsedIndex() : m_handle(metaCreateParserHandle()) {}
    // The record is freed before the handle it was parsed with. Either may be null, for instance
    // when no parse was run.
    ~ParsedIndex() {
        if (m_index) idxFreeIndex(m_index);
        if (m_handle) metaDestroyParserHandle(m_handle);
    }
    // Both pointers are owned, so a copy would free them twice.
    ParsedIndex(const ParsedIndex&) = delete;
    ParsedIndex& operator=(const ParsedIndex&) = delete;

    // A record can be left behind even when the result is not META_OK, so callers look at index()
    // as well as at the code.
    std::int32_t parse(const std::string& text, std::int32_t clipLimit) {
        if (!m_handle) return META_OUTOFMEMORY;
        MetaIndexErrorInfo info{};
        return ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &m_index, m_handle, &info, clipLimit);
    }
    // Changes the record made by parse(), which therefore has to run first; without a record it
    // fails.
    std::int32_t applyAliases(const std::string& text) {
        if (!m_handle || !m_index) return META_FAIL;
        MetaErrorInfo info{};
        return ParseAliasList(text.data(), static_cast<std::int32_t>(text.size()), m_index, m_handle, &info);
    }
    // The record stays owned by this object. Whatever must outlive it has to be copied out.
    IdxIndex* index() const { return m_index; }

private:
    MetaParserHandle* m_handle;
    IdxIndex* m_index = nullptr;
};

// The number is cut to five digits, so the text fits the buffer, and padded to at least four: 7
// gives C0007, 12345 gives C12345 and 123456 gives C23456.
std::wstring idText(wchar_t letter, std::uint32_t number) {
    wchar_t b[16];
    std::swprintf(b, 16, L"%lc%04u", letter, static_cast<unsigned>(number % 100000));
    return b;
}

// No alias becomes an empty string, which findAliasById() treats as no alias at all.
std::wstring aliasText(const char* alias) { return alias ? AnnulusFileIO::widePath(alias) : std::wstring(); }

// Copies what it needs out of the parser's record, so the entry stays usable once that is freed.
// Without an info part just the UMID is filled; the id is left unset, so a search by id does not
// find the entry.
ContentsEntry entryOf(const IdxClip& c, wchar_t letter) {
    ContentsEntry e;
    std::copy(c.umid, c.umid + kIdxUmidSize, e.umid);
    if (c.info) {
        e.id = idText(letter, c.info->number);
        e.alias = aliasText(c.info->alias);
        e.fpsType = MasterMetadata::fromMehfFps(static_cast<std::int32_t>(c.info->fps));
        e.duration = c.info->dur;
        // Answer 2 is the one that counts as a reference. Numbers are tried in rising order, so
        // the referring edit lists come out sorted.
        for (int n = 1; n <= kMaxEditlistNumber; ++n)
            if (isReferIdExist(c.info, n) == 2) e.referers.push_back(idText(L'E', static_cast<std::uint32_t>(n)));
    }
    return e;
}

// Adds a separator only where the folder text lacks one, and none for an empty folder. An empty
// name is allowed and yields the folder with its trailing separator.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') return folder + L"\\" + name;
    return folder + name;
}

}  // namespace

std::uint32_t QarinIndex::status() {
    if (!m_loaded) {
        // Marked as loaded before the attempt, so a failure is remembered too and the file is not
        // read again. A change on the disc is not seen by this object; a new one is needed for
        // that.
        m_loaded = true;
        m_status = load();
    }
    return m_status;
}

// Reads the index file, parses it, applies the aliases and copies the entries. A nonzero result
// leaves the lists as they were, because filling them is the last step.
std::uint32_t QarinIndex::load() {
    const auto files = NorlWriter::makeVolumeFiles(AnnulusFileIO::nativePath(m_qarin));
    const auto file = NorlWriter::IndexFile::readIndexFile(*files, L"\\");
    if (!file) {
        m_indexText.clear();
        return kErrNoIndex;
    }
    m_indexText.assign(reinterpret_cast<const char*>(file->getBuffer()), file->getSize());
    // The file's own clip limit goes to the parser, and is kept so that checkAlias() can parse the
    // same text under the same limit.
    m_clipLimit = file->clipLimit();
    ParsedIndex parsed;
    const std::int32_t rc = parsed.parse(m_indexText, m_clipLimit);
    IdxIndex* index = parsed.index();
    // An unsupported index that still gave a record is told apart as newer than this code knows.
    // Without a record it falls through to the general parse error, so this test has to come
    // first.
    if (rc == META_UNSUPPORTED && index) return kErrIndexNewer;
    // Codes not listed here pass as long as there is a record.
    if (!index || rc == META_FAIL || rc == META_FORMAT_ERROR || rc == META_WARNING || rc == META_INVALIDARG ||
        rc == META_OUTOFMEMORY)
        return kErrIndexParse;
    if (index->qarinIdRef) m_discId = index->qarinIdRef;
    const std::int32_t format = idxCheckDiscFormat(index);
    // The format result is kept apart from the load status: a disc with a refused format still has
    // its contents listed, and load() still returns 0.
    m_formatStatus = format == META_OK || format == META_MIX_FORMAT ? 0 : kErrIndexParse;

    std::string aliases;
    // The alias list is applied whole or not at all; a missing or refused one leaves no aliases.
    if (readFile(m_qarin + L"ALIAS.XML", aliases) == ReadResult::kOk && !aliases.empty()) parsed.applyAliases(aliases);

    // Must follow the aliases, since they are written into the record being copied here, and must
    // end before the parsed record goes out of scope.
    for (const IdxClip* c = index->clips; c; c = c->next) m_clips.push_back(entryOf(*c, L'C'));
    for (const IdxComponent* c = index->components; c; c = c->next) m_components.push_back(entryOf(*c, L'P'));
    // Edit lists carry their number and alias directly and have no info part, so frame rate,
    // duration and referrers keep their defaults.
    for (const IdxEditlist* e = index->editlists; e; e = e->next) {
        ContentsEntry entry;
        entry.id = idText(L'E', e->number);
        std::copy(e->umid, e->umid + kIdxUmidSize, entry.umid);
        entry.alias = aliasText(e->alias);
        m_editlists.push_back(std::move(entry));
    }
    return 0;
}

// Tries an alias file against the index without changing the loaded lists. A missing index keeps
// its own code; every other load failure, a newer index included, is reported as a parse error of
// the index.
std::uint32_t QarinIndex::checkAlias(const std::wstring& fileName) {
    const std::uint32_t st = status();
    if (st == kErrNoIndex) return VolumeManagerImpl::kErrNoIndex;
    if (st != 0) return kErrIndexParse;
    std::string text;
    // The name is appended as it is, so the folder path must already end in a separator. A file
    // over the size limit counts as unopenable too.
    if (readFile(m_qarin + fileName, text) != ReadResult::kOk) return kErrAliasUnopenable;
    if (text.empty()) return kErrAliasParse;
    // The aliases are applied to a second record parsed from the kept text, which is thrown away
    // on return.
    ParsedIndex parsed;
    if (parsed.parse(m_indexText, m_clipLimit) != META_OK && !parsed.index()) return kErrIndexParse;
    // Just META_FAIL rejects the list; other results of the alias parser are accepted.
    return parsed.applyAliases(text) == META_FAIL ? kErrAliasParse : 0;
}

// Null means the index could not be read, which is different from an empty list. The pointer leads
// into the index object and is good for as long as that object lives.
const std::vector<ContentsEntry>* ContentsTable::entries() const {
    if (!m_index->readable()) return nullptr;
    return m_kind == kClips ? &m_index->clips() : &m_index->components();
}

// Compares names exactly, including case. A folder that cannot be listed gives false, the same
// answer as a name that is not there.
bool folderHasEntry(const std::wstring& folderPath, const std::wstring& name) {
    std::vector<std::wstring> folders;
    if (!Util::getFolderList(volumeFsPath(joinPath(folderPath, L"")), L"*.*", folders)) return false;
    for (const auto& f : folders)
        if (f == name) return true;
    return false;
}

// The stand-in file system keeps no attributes; the owner's write permission plays read-only.
LockState getFolderLockState(const std::wstring& folderPath, const std::wstring& name) {
    std::error_code ec;
    // A link under a content's name is no folder of the volume.
    const auto st = std::filesystem::symlink_status(AnnulusFileIO::nativePath(joinPath(folderPath, name)), ec);
    // A missing folder, an error and an entry that is no folder all give the default state. For a
    // real folder the first value is true and the second tells whether it is read-only.
    if (ec || !std::filesystem::is_directory(st)) return {};
    return {true, (st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none};
}

// In the result, first says that the table could be read and second that the id was found. The
// entry is written on a match alone, and the first match wins.
LookupResult findContents(const ContentsTable& table, const std::wstring& id, ContentsEntry& entry) {
    const auto* entries = table.entries();
    if (!entries) return {false, false};
    for (const auto& e : *entries)
        if (e.id == id) {
            entry = e;
            return {true, true};
        }
    return {true, false};
}

// An entry without an alias gives the same result as a missing entry, and the caller's string is
// left untouched in both cases.
LookupResult findAliasById(const ContentsTable& table, const std::wstring& id, std::wstring& alias) {
    ContentsEntry entry;
    const LookupResult found = findContents(table, id, entry);
    if (!found.second) return found;
    if (entry.alias.empty()) return {true, false};
    alias = entry.alias;
    return found;
}

// Returns 0 when found, 1 for an unreadable table and 2 for an unknown id. The names are appended,
// so a caller that reuses its list must clear it.
int getReferringEditlists(const ContentsTable& table, const std::wstring& id, std::vector<std::wstring>& list) {
    ContentsEntry entry;
    const LookupResult found = findContents(table, id, entry);
    if (!found.first) return 1;
    if (!found.second) return 2;
    list.insert(list.end(), entry.referers.begin(), entry.referers.end());
    return 0;
}

VolumeManagerFuncBase::VolumeManagerFuncBase(VolumeManagerImpl& owner, const std::wstring& qarinPath,
                                             const std::wstring& folderPath, int namingMode)
    : m_folderPath(folderPath),
      m_namingMode(namingMode),
      m_owner(owner),
      m_rootPath(owner.rootPath()),
      m_qarinPath(qarinPath) {}

namespace {

// The read-only attribute of a folder is its missing owner write permission. The change passes the
// volume's fault table ("attributes") like every other call of the disc file system, so its failure
// can be shown where permissions cannot refuse it.
bool changeWriteBit(const std::wstring& root, const std::wstring& path, bool readOnly) {
    // The fault table is asked first, so an injected failure leaves the folder's permission
    // unchanged.
    if (discfs::faultFor(AnnulusFileIO::nativePath(root), "attributes") != 0) return false;
    return discfs::setFolderWritable(AnnulusFileIO::nativePath(path), !readOnly) == 0;
}

}  // namespace

// The version kind that goes with a lock is chosen after the attribute was really set; a failed
// change keeps the earlier choice. The kind reaches the disc in updateFsVersion().
bool VolumeManagerFuncBase::setReadOnly(const std::wstring& folderPath, const std::wstring& name) {
    if (!changeWriteBit(m_rootPath, joinPath(folderPath, name), true)) return false;
    m_fsVersionKind = getLockFsVersionKind();
    return true;
}

// Unlocking leaves the version kind as it is.
bool VolumeManagerFuncBase::clearReadOnly(const std::wstring& folderPath, const std::wstring& name) {
    return changeWriteBit(m_rootPath, joinPath(folderPath, name), false);
}

// Rewritable media pass at once. For write-once media the remaining room is asked from a
// free-space manager built over the volume's open handle, and less than the minimum is refused.
std::uint32_t VolumeManagerFuncBase::checkWriteOnceFreeSpace(ZymaCtrlVolume& volume) {
    if (!volume.writeOnce()) return 0;
    auto disc = std::make_shared<AnnulusFileIO::ZYMAVolume>();
    disc->attachHandle(volume.getVolumeHandle());
    const auto manager = AnnulusFileIO::USBManager::create(disc, AnnulusFileIO::kWriteClip);
    // A medium whose room cannot be told is not one to write to.
    if (!manager || manager->getRemainingSize() < kWriteOnceMinimum) return kErrWriteOnceFull;
    return 0;
}

// Writes the version chosen by an earlier lock, delete or rename. Write-once and triple-layer
// media are skipped and count as success, as does the case where no version was chosen.
bool VolumeManagerFuncBase::updateFsVersion(ZymaCtrlVolume& volume) {
    if (volume.writeOnce() || volume.tripleLayer()) return true;
    switch (m_fsVersionKind) {
        case kFsVersion10: return volume.setVolumeFsVersion10();
        case kFsVersion15: return volume.setVolumeFsVersion15();
        default: return true;
    }
}

VolumeManagerClipFunc::VolumeManagerClipFunc(VolumeManagerImpl& owner, int namingMode)
    : VolumeManagerFuncBase(owner, owner.qarinPath(), owner.clprPath(), namingMode) {}

// Kind 1 is a delete and kind 2 a rename, as in updateDiscKeyFrame(). Rename cases 3 and 5 take
// the small set 0x005; cases 1, 2 and 4 take 0x187, which is the delete set 0x185 with bit 0x002
// added. Any other pair gives 0.
std::uint32_t VolumeManagerClipFunc::getWriterFlags(int contentsKind, int renameCase) const {
    if (contentsKind == 1) return 0x185;
    if (contentsKind == 2) {
        if (renameCase == 3 || renameCase == 5) return 0x005;
        if (renameCase == 1 || renameCase == 2 || renameCase == 4) return 0x187;
    }
    return 0;
}

// Collects the ids in index order for the overload below, which depends on that order. An
// unreadable index leaves the version kind unchanged.
void VolumeManagerClipFunc::decideFsVersionAfterDelete(const ContentsTable& table, const std::wstring& id) {
    const auto* clips = table.entries();
    if (!clips) return;
    std::vector<std::wstring> ids;
    for (const auto& c : *clips) ids.push_back(c.id);
    decideFsVersionAfterDelete(ids, id);
}

// Deleting the only clip gives version 1.0, any clip but the last-listed one 1.5.
void VolumeManagerClipFunc::decideFsVersionAfterDelete(const std::vector<std::wstring>& ids, const std::wstring& id) {
    // With no clips listed the earlier choice stands.
    if (ids.empty()) return;
    // With a single clip listed, the id is not compared with it.
    if (ids.size() == 1) {
        setFsVersionKind(kFsVersion10);
        return;
    }
    // For C0001, C0002 and C0003, deleting C0002 chooses 1.5, while deleting C0003 keeps the
    // earlier choice. An id that is not in the list also differs from the last one and so chooses
    // 1.5.
    if (ids.back() != id) setFsVersionKind(kFsVersion15);
}

// The volume keeps no record of the last clip written, so no name is the last clip.
bool VolumeManagerClipFunc::isLastClip(const std::wstring&) const { return false; }

VolumeManagerComponentFunc::VolumeManagerComponentFunc(VolumeManagerImpl& owner, int namingMode)
    : VolumeManagerFuncBase(owner, owner.qarinPath(), owner.cmptrPath(), namingMode) {}

// Components use kinds of their own, and the rename case plays no part in the result.
std::uint32_t VolumeManagerComponentFunc::getWriterFlags(int contentsKind, int) const {
    if (contentsKind == 15) return 0x105;
    if (contentsKind == 16) return 0x005;
    return 0;
}

namespace {

using NorlWriter::AliasStreamWriter;
using NorlWriter::ClipInfoStreamWriter;
using NorlWriter::DiscMetaStreamWriter;
using NorlWriter::IndexStreamWriter;
using NorlWriter::kErrNoDocument;
using NorlWriter::kErrNotFound;

// Folder in the file set's own layout, counted from the volume root; it is not a native path and
// is handed to the writers together with the file set.
const wchar_t* const kLayoutQarin = L"\\QARIN";

// Copies text into a fixed wide field, cut to leave room for the terminator.
template <std::size_t N>
void copyField(wchar_t (&field)[N], const std::wstring& text) {
    // A field of 6 holds 5 characters: C0001 fits, while C12345 would be cut to C1234. The rest is
    // filled with zeros so that no part of a longer earlier text remains.
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
    std::fill(field + n, field + N, L'\0');
}

// Stops at the end of the array when there is no terminator, so a completely filled field is read
// without running past it.
template <std::size_t N>
std::wstring fieldText(const wchar_t (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::wstring(field, n);
}

// The first occurrence of the old id in a file name becomes the new id.
template <std::size_t N>
void renameInField(wchar_t (&field)[N], const std::wstring& oldId, const std::wstring& newId) {
    // With C0001 renamed to C0007, C0001C01.SMI becomes C0007C01.SMI. A name without the old id is
    // left alone. The test for an empty old id is needed because an empty text is found at
    // position 0, where the new id would be inserted.
    std::wstring text = fieldText(field);
    const std::size_t at = text.find(oldId);
    if (oldId.empty() || at == std::wstring::npos) return;
    text.replace(at, oldId.size(), newId);
    copyField(field, text);
}

// Serves clip and component records, whose id fields have different names and are therefore passed
// in separately. Just the tail part of the UMID is stored; with a null UMID the record keeps its
// initial one.
template <class Record>
void fillAlias(Record& record, wchar_t (&id)[6], const std::wstring& idText, const std::wstring& alias,
               const std::uint8_t* umid) {
    copyField(id, idText);
    if (umid) std::copy(umid + Util::kUmidTailOffset, umid + Util::kUmidTailOffset + Util::kUmidTailSize, record.umid);
    copyField(record.value, alias);
}

// The member pointer names the id field, so one search serves both tables. The result points into
// the vector and is lost when that changes.
template <class Entry>
const Entry* findById(const std::vector<Entry>& entries, const std::wstring& id, wchar_t (Entry::*field)[6]) {
    for (const auto& e : entries)
        if (fieldText(e.*field) == id) return &e;
    return nullptr;
}

// A missing entry to change is no failure for the documents that only may mention the clip.
std::uint32_t notFoundIsFine(std::uint32_t rc) { return rc == kErrNotFound ? 0 : rc; }

}  // namespace

// Has to run before a key frame rename: that call gets no files and so works on what the writer
// already holds.
std::uint32_t VolumeManagerClipFunc::loadDiscMeta(ContentsFileSet& set) {
    auto* meta = set.writerAs<DiscMetaStreamWriter>(ContentsFileSet::kDiscMeta);
    if (!meta || !set.files()) return kErrNoDocument;
    return meta->load(*set.files(), std::wstring(kLayoutQarin) + L"\\DISCMETA.XML");
}

std::uint32_t VolumeManagerClipFunc::updateDiscKeyFrame(ContentsFileSet& set, int contentsKind,
                                                        const std::wstring& oldId, const std::wstring& newId) {
    // Other kinds of change do not touch the disc's key frame and succeed without needing a
    // writer.
    if (contentsKind != 1 && contentsKind != 2) return 0;
    auto* meta = set.writerAs<DiscMetaStreamWriter>(ContentsFileSet::kDiscMeta);
    if (!meta || !set.files()) return kErrNoDocument;
    const std::uint32_t rc = contentsKind == 1 ? meta->deleteDiscKeyFrame(*set.files(), kLayoutQarin, oldId)
                                               : meta->renameKeyFrameClip(oldId, newId);
    // A key frame that does not mention the clip is accepted, and the document is stored in that
    // case as well.
    if (const std::uint32_t failed = notFoundIsFine(rc)) return failed;
    return meta->store();
}

// Returns the writer's result as it is. Unlike the renames in the index, the alias changes make no
// store call here.
std::uint32_t VolumeManagerClipFunc::addAlias(ContentsFileSet& set, const std::wstring& id, const std::wstring& alias,
                                              const std::uint8_t* umid) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    if (!writer) return kErrNoDocument;
    NorlWriter::Alias::ClipAlias record;
    fillAlias(record, record.clipId, id, alias, umid);
    return writer->addClipAliasName(record);
}

// The entry is found by its old alias text, not by the clip id.
std::uint32_t VolumeManagerClipFunc::renameAlias(ContentsFileSet& set, const std::wstring& oldAlias,
                                                 const std::wstring& newAlias) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    return writer ? writer->renameClipAliasName(oldAlias, newAlias) : kErrNoDocument;
}

std::uint32_t VolumeManagerClipFunc::deleteAlias(ContentsFileSet& set, const std::wstring& alias) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    return writer ? writer->deleteClipAliasName(alias) : kErrNoDocument;
}

std::uint32_t VolumeManagerClipFunc::loadContentsInfo(ContentsFileSet& set) {
    auto* info = set.writerAs<ClipInfoStreamWriter>(ContentsFileSet::kClipInfo);
    if (!info || !set.files() || !set.content()) return kErrNoDocument;
    // The file is named after the set's target id: C0007 gives C0007C01.SMI in the layout folder.
    // The set must therefore have its content chosen before this call.
    return info->load(*set.files(), set.layoutFolder() + L"\\" + set.content()->targetId + L"C01.SMI");
}

std::uint32_t VolumeManagerClipFunc::renameContentsInfo(ContentsFileSet& set, const std::wstring& oldId,
                                                        const std::wstring& newId) {
    auto* info = set.writerAs<ClipInfoStreamWriter>(ContentsFileSet::kClipInfo);
    if (!info) return kErrNoDocument;
    // A document without the old id counts as success and is still stored; any other error returns
    // before the store.
    if (const std::uint32_t rc = notFoundIsFine(info->renameMetastream(oldId, newId))) return rc;
    return info->store();
}

// Gives a clip a new id in the index together with the file names built from it. The steps are
// ordered so that the caller's copy and the version kind change only after the index has been
// stored.
std::uint32_t VolumeManagerClipFunc::renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId,
                                                      const std::wstring& newId, NorlWriter::Index::Clip* out) {
    auto* index = set.writerAs<IndexStreamWriter>(ContentsFileSet::kIndex);
    if (!index) return kErrNoDocument;
    std::uint32_t code = 0;
    const NorlWriter::Index::IndexData* data = index->getIndexData(code);
    // The reader's own code is dropped; callers see one code for every index that cannot be read.
    if (!data) return kErrIndexUnreadable;
    const auto* found = findById(data->clipTable.clips, oldId, &NorlWriter::Index::Clip::clipId);
    if (!found) return kErrNotInIndex;
    // Works on a copy, because the found entry lies in the writer's table, which updateClip() is
    // about to change.
    NorlWriter::Index::Clip entry = *found;
    copyField(entry.clipId, newId);
    renameInField(entry.file, oldId, newId);
    renameInField(entry.video.file, oldId, newId);
    // Audio slots from the channel count on are left as they are, and the array size limits the
    // loop should the count be larger.
    for (std::size_t k = 0; k < entry.audio.size() && k < entry.ch; ++k) renameInField(entry.audio[k].file, oldId, newId);
    renameInField(entry.subStream.file, oldId, newId);
    for (auto& m : entry.meta) renameInField(m.file, oldId, newId);
    renameInField(entry.rtmeta.file, oldId, newId);
    // A refused update returns here, before anything is stored.
    if (const std::uint32_t rc = index->updateClip(oldId, entry)) return rc;
    if (const std::uint32_t rc = index->store()) return rc;
    // The caller may pass null when it has no use for the changed entry.
    if (out) *out = entry;
    // Writing an entry back under the same id is no rename and keeps the version choice.
    if (oldId != newId) setFsVersionKind(kFsVersion15);
    return 0;
}

// Removes the entry from the index and nothing more: aliases and key frame have their own calls,
// and the version choice is made in decideFsVersionAfterDelete().
std::uint32_t VolumeManagerClipFunc::deleteIndexEntry(ContentsFileSet& set, const std::wstring& id) {
    auto* index = set.writerAs<IndexStreamWriter>(ContentsFileSet::kIndex);
    return index ? index->deleteClip(id) : kErrNoDocument;
}

// Same steps as for a clip, with the component's record type and id field.
std::uint32_t VolumeManagerComponentFunc::addAlias(ContentsFileSet& set, const std::wstring& id,
                                                   const std::wstring& alias, const std::uint8_t* umid) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    if (!writer) return kErrNoDocument;
    NorlWriter::Alias::ComponentAlias record;
    fillAlias(record, record.componentId, id, alias, umid);
    return writer->addComponentAliasName(record);
}

std::uint32_t VolumeManagerComponentFunc::renameAlias(ContentsFileSet& set, const std::wstring& oldAlias,
                                                      const std::wstring& newAlias) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    return writer ? writer->renameComponentAliasName(oldAlias, newAlias) : kErrNoDocument;
}

std::uint32_t VolumeManagerComponentFunc::deleteAlias(ContentsFileSet& set, const std::wstring& alias) {
    auto* writer = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    return writer ? writer->deleteComponentAliasName(alias) : kErrNoDocument;
}

// Follows the clip rename, but a component has a single audio file name to change, and the file
// system version is not affected.
std::uint32_t VolumeManagerComponentFunc::renameIndexEntry(ContentsFileSet& set, const std::wstring& oldId,
                                                           const std::wstring& newId,
                                                           NorlWriter::Index::Component* out) {
    auto* index = set.writerAs<IndexStreamWriter>(ContentsFileSet::kIndex);
    if (!index) return kErrNoDocument;
    std::uint32_t code = 0;
    const NorlWriter::Index::IndexData* data = index->getIndexData(code);
    if (!data) return kErrIndexUnreadable;
    const auto* found = findById(data->componentTable.components, oldId, &NorlWriter::Index::Component::componentId);
    if (!found) return kErrNotInIndex;
    NorlWriter::Index::Component entry = *found;
    copyField(entry.componentId, newId);
    renameInField(entry.file, oldId, newId);
    renameInField(entry.audio.file, oldId, newId);
    if (const std::uint32_t rc = index->updateComponent(oldId, entry)) return rc;
    if (const std::uint32_t rc = index->store()) return rc;
    // Filled after the store succeeded, so on an error the caller's record is unchanged.
    if (out) *out = entry;
    return 0;
}

// The version kind is not touched when a component goes.
std::uint32_t VolumeManagerComponentFunc::deleteIndexEntry(ContentsFileSet& set, const std::wstring& id) {
    auto* index = set.writerAs<IndexStreamWriter>(ContentsFileSet::kIndex);
    return index ? index->deleteComponent(id) : kErrNoDocument;
}

// Starts the alias document with the disc id taken from the index, so the index writer must be
// able to deliver its data first. A missing index writer is reported as an unreadable index, a
// missing alias writer as a missing document.
std::uint32_t initAliasFromIndex(ContentsFileSet& set) {
    auto* index = set.writerAs<IndexStreamWriter>(ContentsFileSet::kIndex);
    auto* alias = set.writerAs<AliasStreamWriter>(ContentsFileSet::kAlias);
    if (!alias) return kErrNoDocument;
    std::uint32_t code = 0;
    const NorlWriter::Index::IndexData* data = index ? index->getIndexData(code) : nullptr;
    if (!data) return VolumeManagerFuncBase::kErrIndexUnreadable;
    return alias->init(data->qarinId);
}
