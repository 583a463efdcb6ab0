/*
 * Gives the volume operations their view of a disc's metadata: alias lookups and edits by table,
 * and a file set whose writers are opened for one target and then loaded from the volume. A caller
 * builds a target, opens the set with the flags of the documents it needs, loads those, and edits
 * them through the typed accessors. A load whose writer is not open, or that has no volume files,
 * ends with kErrNoDocument. Opening and closing both drop the cached index, so what is read next
 * comes from the disc.
 */
#include "writer/volume/vol_ops_docs.h"

#include <cstring>
#include <functional>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/volume/vol_manager.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace VolumeOps {

using namespace NorlWriter;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

struct TableNames {
    const wchar_t* table;
    const wchar_t* entry;
    const wchar_t* idAttr;
};

DOMElement* rootChild(const XMLImpl& doc, const std::wstring& name) {
    if (!doc.document()) return nullptr;
    return findChild(doc.document()->getDocumentElement(), name);
}

}  // namespace

ProviderTarget providerTarget(MetaVolumeFiles* files, const std::wstring& layoutFolder, const std::wstring& id,
                              const std::wstring& folderName) {
    ProviderTarget t;
    t.basePath = layoutFolder + L"\\";
    t.targetId = id;
    t.qarinPath = L"\\QARIN";
    t.targetFolderPath = layoutFolder + L"\\" + folderName;
    t.volume = files;
    return t;
}

namespace {
// Any table other than clips and edit lists counts as components. add, renameValue and deleteValue
// have the same default, so a new table needs its own case in all four, or lookups and edits would
// go to different tables.
TableNames aliasNames(Table t) {
    switch (t) {
        case Table::Clips: return {L"clipTable", L"alias", L"clipId"};
        case Table::Editlists: return {L"editlistTable", L"alias", L"editlistId"};
        default: return {L"componentTable", L"alias", L"componentId"};
    }
}

// Walks the table in document order; the callback returns true to go on and false at the first
// match, so of duplicates the first one counts. The comparison is exact, case included.
DOMElement* findAlias(const XMLImpl& doc, Table t, const std::wstring& attribute, const std::wstring& value) {
    const TableNames n = aliasNames(t);
    DOMElement* found = nullptr;
    forEachChildElement(rootChild(doc, n.table), n.entry, [&](DOMElement* e) {
        if (attributeText(e, attribute) != value) return true;
        found = e;
        return false;
    });
    return found;
}
}  // namespace

std::uint32_t VolAliasDoc::loadFile(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    if (!volume.exists(layoutPath)) return recordResult(kErrNoIndexFile);
    return recordResult(impl().load(volume, layoutPath));
}

// The output is written only on a match; otherwise it keeps what the caller had in it, so the
// return value must be checked first.
bool VolAliasDoc::findById(Table t, const std::wstring& id, std::wstring& value) const {
    const DOMElement* e = findAlias(impl(), t, aliasNames(t).idAttr, id);
    if (e) value = attributeText(e, L"value");
    return e != nullptr;
}

bool VolAliasDoc::findByValue(Table t, const std::wstring& value, std::wstring& id) const {
    const DOMElement* e = findAlias(impl(), t, L"value", value);
    if (e) id = attributeText(e, aliasNames(t).idAttr);
    return e != nullptr;
}

namespace {
// Ids and values the record cannot hold whole are refused rather than cut.
template <std::size_t N>
bool copyField(wchar_t (&out)[N], const std::wstring& text) {
    // The terminator needs a place too: a field of 8 takes at most 7 characters, and a text of 8
    // is refused with the field untouched.
    if (text.size() >= N) return false;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return true;
}

// The three records name their id field differently, so the caller passes it along with the
// record. After false the record may be partly filled and must not be added.
template <class Record, class IdField>
bool fillAlias(Record& r, IdField& idField, const std::wstring& id, const std::uint8_t* umid32,
               const std::wstring& value) {
    // Skips the first 10 bytes, so the source must hold 10 plus the size of r.umid; a 32-byte
    // buffer leaves 22 at most.
    std::memcpy(r.umid, umid32 + 10, sizeof r.umid);
    return copyField(idField, id) && copyField(r.value, value);
}
}  // namespace

// The record is filled completely before the document is touched, so a text that is too long
// changes nothing.
std::uint32_t VolAliasDoc::add(Table t, const std::wstring& id, const std::uint8_t* umid32, const std::wstring& value) {
    if (!loaded()) return recordResult(kErrNoDocument);
    switch (t) {
        case Table::Clips: {
            Alias::ClipAlias r;
            if (!fillAlias(r, r.clipId, id, umid32, value)) return recordResult(kErrTextTooLong);
            return addClipAliasName(r);
        }
        case Table::Editlists: {
            Alias::EditlistAlias r;
            if (!fillAlias(r, r.editlistId, id, umid32, value)) return recordResult(kErrTextTooLong);
            return addEditlistAliasName(r);
        }
        default: {
            Alias::ComponentAlias r;
            if (!fillAlias(r, r.componentId, id, umid32, value)) return recordResult(kErrTextTooLong);
            return addComponentAliasName(r);
        }
    }
}

std::uint32_t VolAliasDoc::renameValue(Table t, const std::wstring& oldValue, const std::wstring& newValue) {
    switch (t) {
        case Table::Clips: return renameClipAliasName(oldValue, newValue);
        case Table::Editlists: return renameEditlistAliasName(oldValue, newValue);
        default: return renameComponentAliasName(oldValue, newValue);
    }
}

// Entries are removed by alias value; a caller that has only the id gets the value from findById
// first.
std::uint32_t VolAliasDoc::deleteValue(Table t, const std::wstring& value) {
    switch (t) {
        case Table::Clips: return deleteClipAliasName(value);
        case Table::Editlists: return deleteEditlistAliasName(value);
        default: return deleteComponentAliasName(value);
    }
}

std::uint32_t VolAliasDoc::initFromIndex(const IndexData& index) {
    if (!index.qarinIdValid) return recordResult(kErrTableUnreadable);
    return init(index.qarinId);
}

VolFileSet::VolFileSet(VolumeManagerImpl& owner, ZymaCtrlVolume* volume)
    : ContentsFileSet(owner, &VolFileSet::makeOpsWriter, volume) {}

// The alias writer must be a VolAliasDoc, as alias() asks for that type. Flags without a case here
// get the base set's writer.
std::shared_ptr<NRTMetaStreamWriter> VolFileSet::makeOpsWriter(std::uint32_t flag) {
    switch (flag) {
        case kAlias: return std::make_shared<VolAliasDoc>();
        case kEditlist: return std::make_shared<EditlistStreamWriter>();
        case kEditlistNrtMeta: return std::make_shared<EditlistNRTMetaStreamWriter>();
        case kClipNrtMeta: return std::make_shared<ClipNRTMetaStreamWriter>();
        default: return makeWriter(flag);
    }
}

std::uint32_t VolFileSet::open(const ProviderTarget& target, std::int32_t contentsKind, std::uint32_t flags,
                               const std::wstring& idText) {
    close();
    // The disc information writer is not opened: no operation here stores that document.
    return openTarget(target, contentsKind, flags & ~kFlagDiscInfo, idText);
}

std::uint32_t VolFileSet::loadIndex() {
    const auto writer = index();
    if (!writer || !files()) return kErrNoDocument;
    return writer->loadFromVolume(*files(), target().qarinPath);
}

std::uint32_t VolFileSet::loadAlias() {
    const auto writer = alias();
    if (!writer || !files()) return kErrNoDocument;
    return writer->loadFile(*files(), target().qarinPath + L"\\ALIAS.XML");
}

std::uint32_t VolFileSet::loadDiscMeta() {
    const auto writer = discMeta();
    if (!writer || !files()) return kErrNoDocument;
    const std::wstring path = target().qarinPath + L"\\DISCMETA.XML";
    // A blank disc has no disc metadata yet: no key frame to follow, as with no index file.
    if (!files()->exists(path)) return kErrNoIndexFile;
    // A damaged one holds no key frame either: the operations go on as on a disc without one,
    // and a new label writes it anew.
    const std::uint32_t rc = writer->load(*files(), path);
    // Only the two parse codes are turned into "no file"; any other failure reaches the caller
    // unchanged, so a failed read does not pass for a blank disc.
    return rc == NorlWriter::kErrParse || rc == NorlWriter::kErrLibraryParse ? kErrNoIndexFile : rc;
}

// Existence is not checked here, so a missing file gives whatever code the writer's load returns.
std::uint32_t VolFileSet::loadClipInfo(const std::wstring& path) {
    const auto writer = clipInfo();
    if (!writer || !files()) return kErrNoDocument;
    return writer->load(*files(), path);
}

// An open writer is not enough: after loadDiscMeta finds no file, the writer is there but has
// loaded nothing.
bool VolFileSet::discMetaLoaded() const {
    const auto meta = discMeta();
    return meta && meta->impl().document();
}

void VolFileSet::close() {
    // The operation may have changed the index: no later reader gets the cached old one, also
    // not one whose volume object comes to the same address.
    IndexFile::clear();
    // The base class must be named here, since a plain close() would call this method again
    // without end.
    ContentsFileSet::close();
}

}  // namespace VolumeOps
