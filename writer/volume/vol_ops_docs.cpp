#include "writer/volume/vol_ops_docs.h"

#include <cstring>
#include <functional>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/zyma_ctrl_volume.h"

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

std::uint32_t VolDocImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    m_stored = 0;
    if (!volume.exists(layoutPath)) return kErrNoIndexFile;
    return guardedCall([&] { parse(volume, layoutPath); });
}

std::uint32_t VolDocImpl::loadText(const std::uint8_t* bytes, std::size_t length) {
    m_stored = 0;
    if (length > kMaxDocumentBytes) return kErrParse;
    return guardedCall([&] { parse(bytes, length); });
}

std::uint32_t VolDocImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t code = guardedCall([&] {
        serialize(m_output, m_documentKind);
    });
    if (code == 0) m_stored = 1;
    return code;
}

namespace {
TableNames aliasNames(Table t) {
    switch (t) {
        case Table::Clips: return {L"clipTable", L"alias", L"clipId"};
        case Table::Editlists: return {L"editlistTable", L"alias", L"editlistId"};
        default: return {L"componentTable", L"alias", L"componentId"};
    }
}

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
    if (text.size() >= N) return false;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return true;
}

template <class Record, class IdField>
bool fillAlias(Record& r, IdField& idField, const std::wstring& id, const std::uint8_t* umid32,
               const std::wstring& value) {
    std::memcpy(r.umid, umid32 + 10, sizeof r.umid);
    return copyField(idField, id) && copyField(r.value, value);
}
}  // namespace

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

std::uint32_t VolNrtMetaDoc::getTargetMaterial(std::uint8_t out[32]) const {
    if (!loaded()) return kErrNoDocument;
    const DOMElement* e = findChild(doc().document()->getDocumentElement(), L"TargetMaterial");
    return e && hexToBytes(attributeText(e, L"umidRef"), out, 32) ? 0 : kErrBindRequired;
}

std::uint32_t VolNrtMetaDoc::getDuration(std::uint64_t& out) const {
    if (!loaded()) return kErrNoDocument;
    const DOMElement* e = findChild(doc().document()->getDocumentElement(), L"Duration");
    return e && decimalToU64(attributeText(e, L"value"), out) ? 0 : kErrBindRequired;
}

std::uint32_t VolFileSet::open(const ProviderTarget& target, std::int32_t contentsKind, std::uint32_t flags,
                               const std::wstring& idText) {
    close();
    m_target = target;
    NRTMetaFileProviderRecord record;
    record.target = &m_target;
    record.contentsKind = contentsKind;
    for (std::size_t i = 0; i < idText.size() && i < 5; ++i)
        record.idBytes[2 * i] = static_cast<std::uint8_t>(idText[i]);
    m_provider = createNRTMetaFileProvider(record);
    if (!m_provider) return kErrNoProvider;
    const auto add = [&](std::uint32_t bit, auto& slot, auto make) -> std::uint32_t {
        if (!(flags & bit)) return 0;
        auto w = make();
        const std::uint32_t rc = w->create(m_provider);
        if (rc != 0) return rc;
        slot = w;
        m_writers.push_back(w);
        return 0;
    };
    std::uint32_t rc = 0;
    if ((rc = add(kFlagIndex, m_index, [] { return std::make_shared<IndexStreamWriter>(); })) != 0) return rc;
    if ((rc = add(kFlagAlias, m_alias, [] { return std::make_shared<VolAliasDoc>(); })) != 0) return rc;
    if ((rc = add(kFlagClipInfo, m_clipInfo, [] { return std::make_shared<ClipInfoStreamWriter>(); })) != 0) return rc;
    if ((rc = add(kFlagEditlist, m_editlist, [] { return std::make_shared<EditlistStreamWriter>(); })) != 0) return rc;
    // An edit list written or rewritten builds its M01.XML; a commit of one re-reads it.
    if (contentsKind == 4 || contentsKind == 7) {
        if ((rc = add(kFlagEditlistNrt, m_editlistNrtBuilder,
                      [] { return std::make_shared<EditlistNRTMetaStreamWriter>(); })) != 0)
            return rc;
    } else if ((rc = add(kFlagEditlistNrt, m_editlistNrt,
                         [] { return std::make_shared<VolNrtMetaDoc>(kEditlistNrtMetaWriter); })) != 0) {
        return rc;
    }
    if ((rc = add(kFlagDiscMeta, m_discMeta, [] { return std::make_shared<DiscMetaStreamWriter>(); })) != 0) return rc;
    if ((rc = add(kFlagClipNrt, m_clipNrt, [] { return std::make_shared<VolNrtMetaDoc>(kClipNrtMetaWriter); })) != 0)
        return rc;
    // The disc information writer is not opened: no operation here stores that document.
    if ((rc = add(kFlagGeneralMeta, m_generalMeta, [] { return std::make_shared<GeneralMetaStreamWriter>(); })) != 0)
        return rc;
    return 0;
}

std::uint32_t VolFileSet::loadIndex() {
    if (!m_index || !files()) return kErrNoDocument;
    return m_index->loadFromVolume(*files(), m_target.qarinPath);
}

std::uint32_t VolFileSet::loadAlias() {
    if (!m_alias || !files()) return kErrNoDocument;
    return m_alias->loadFile(*files(), m_target.qarinPath + L"\\ALIAS.XML");
}

std::uint32_t VolFileSet::loadDiscMeta() {
    if (!m_discMeta || !files()) return kErrNoDocument;
    const std::wstring path = m_target.qarinPath + L"\\DISCMETA.XML";
    // A blank disc has no disc metadata yet: no key frame to follow, as with no index file.
    if (!files()->exists(path)) return kErrNoIndexFile;
    return m_discMeta->load(*files(), path);
}

std::uint32_t VolFileSet::loadClipInfo(const std::wstring& path) {
    if (!m_clipInfo || !files()) return kErrNoDocument;
    return m_clipInfo->load(*files(), path);
}

std::uint32_t VolFileSet::commit() {
    m_owner.setVolumeTouched();
    if (m_volume) {
        const std::uint32_t rc = m_owner.markVolumeDirty(*m_volume);
        if (rc != 0) return rc;
    }
    if (!m_provider) return kErrNoProvider;
    if (!files()) return kErrCreate;
    const std::uint32_t rc = m_provider->flush(m_steps);
    m_steps = CommitSteps();
    return rc;
}

void VolFileSet::close() {
    m_steps = CommitSteps();
    // The operation may have changed the index: no later reader gets the cached old one, also
    // not one whose volume object comes to the same address.
    IndexFile::clear();
    for (auto& w : m_writers) w->close();
    m_writers.clear();
    m_index.reset();
    m_alias.reset();
    m_discMeta.reset();
    m_clipInfo.reset();
    m_clipNrt.reset();
    m_editlistNrt.reset();
    m_editlist.reset();
    m_editlistNrtBuilder.reset();
    m_generalMeta.reset();
    if (m_provider) {
        destroyNRTMetaFileProvider();
        m_provider = nullptr;
    }
}

}  // namespace VolumeOps
