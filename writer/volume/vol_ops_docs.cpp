#include "volume/vol_ops_docs.h"

#include <cstring>
#include <functional>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "metafiles/mf_disc_paths.h"
#include "metafiles/mf_enum_texts.h"
#include "metafiles/mf_index_file.h"
#include "volume/vol_manager.h"
#include "volume/zyma_ctrl_volume.h"

namespace VolumeOps {

using namespace NorlWriter;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

struct X {
    explicit X(const std::wstring& s) : text(toXmlText(s)) {}
    operator const XMLCh*() const { return reinterpret_cast<const XMLCh*>(text.c_str()); }
    std::u16string text;
};

std::wstring attr(const DOMElement* e, const std::wstring& name) {
    const xercesc::DOMAttr* a = findAttribute(e, name);
    return a ? fromXmlText(a->getValue()) : std::wstring();
}
void setAttr(DOMElement* e, const std::wstring& name, const std::wstring& value) { e->setAttribute(X(name), X(value)); }

bool isElement(const DOMNode* n, const std::wstring& name) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && fromXmlText(n->getLocalName() ? n->getLocalName()
                                                                                         : n->getNodeName()) == name;
}

template <typename F>
void forEachChild(const DOMNode* parent, const std::wstring& name, F f) {
    if (!parent) return;
    for (DOMNode* n = parent->getFirstChild(); n; n = n->getNextSibling())
        if (isElement(n, name) && !f(static_cast<DOMElement*>(n))) return;
}

struct TableNames {
    const wchar_t* table;
    const wchar_t* entry;
    const wchar_t* idAttr;
};
TableNames indexNames(Table t) {
    switch (t) {
        case Table::Clips: return {L"clipTable", L"clip", L"clipId"};
        case Table::Editlists: return {L"editlistTable", L"editlist", L"editlistId"};
        default: return {L"componentTable", L"component", L"componentId"};
    }
}

DOMElement* rootChild(const XMLImpl& doc, const std::wstring& name) {
    if (!doc.document()) return nullptr;
    return findChild(doc.document()->getDocumentElement(), name);
}

DOMElement* findEntry(const XMLImpl& doc, Table t, const std::wstring& id) {
    const TableNames n = indexNames(t);
    DOMElement* found = nullptr;
    forEachChild(rootChild(doc, n.table), n.entry, [&](DOMElement* e) {
        if (attr(e, n.idAttr) != id) return true;
        found = e;
        return false;
    });
    return found;
}

DOMElement* addChildLike(DOMElement* parent, const std::wstring& name) {
    DOMElement* e = parent->getOwnerDocument()->createElementNS(parent->getNamespaceURI(), X(name));
    parent->appendChild(e);
    return e;
}

void replaceFirst(std::wstring& s, const std::wstring& from, const std::wstring& to) {
    const auto pos = s.find(from);
    if (pos != std::wstring::npos) s.replace(pos, from.size(), to);
}

void renameFiles(DOMElement* e, const std::wstring& oldId, const std::wstring& newId) {
    if (const xercesc::DOMAttr* a = findAttribute(e, L"file")) {
        std::wstring v = fromXmlText(a->getValue());
        replaceFirst(v, oldId, newId);
        setAttr(e, L"file", v);
    }
    for (DOMNode* n = e->getFirstChild(); n; n = n->getNextSibling())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) renameFiles(static_cast<DOMElement*>(n), oldId, newId);
}

std::vector<std::wstring> splitSpaces(const std::wstring& s) {
    std::vector<std::wstring> out;
    std::wstring cur;
    for (wchar_t c : s) {
        if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::wstring hexText(const std::uint8_t* bytes, std::size_t count) {
    static const wchar_t* digits = L"0123456789ABCDEF";
    std::wstring s;
    for (std::size_t i = 0; i < count; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Serialises a document the store does not know the form of, as it is.
void serializePlain(const xercesc::DOMDocument& document, SharedByteBuffer& out) {
    static const std::u16string ls = u"LS";
    xercesc::DOMImplementation* impl =
        xercesc::DOMImplementationRegistry::getDOMImplementation(reinterpret_cast<const XMLCh*>(ls.c_str()));
    if (!impl) throw ImplException(kErrSerialize);
    auto* lsImpl = static_cast<xercesc::DOMImplementationLS*>(impl);
    std::unique_ptr<xercesc::DOMLSSerializer, void (*)(xercesc::DOMLSSerializer*)> writer(
        lsImpl->createLSSerializer(), [](xercesc::DOMLSSerializer* w) { w->release(); });
    std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> output(
        lsImpl->createLSOutput(), [](xercesc::DOMLSOutput* o) { o->release(); });
    if (writer->getDomConfig()->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true))
        writer->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    xercesc::MemBufFormatTarget target(1023);
    static const std::u16string utf8 = u"UTF-8";
    output->setEncoding(reinterpret_cast<const XMLCh*>(utf8.c_str()));
    output->setByteStream(&target);
    bool written = false;
    try {
        written = writer->write(&document, output.get());
    } catch (...) {
        written = false;
    }
    if (!written) throw ImplException(kErrSerialize);
    out.assign(target.getRawBuffer(), target.getLen());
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

bool hexToBytes(const std::wstring& text, std::uint8_t* out, std::size_t count) {
    if (text.size() != 2 * count) return false;
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool decimalToU64(const std::wstring& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - L'0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

std::uint32_t VolDocImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    m_stored = 0;
    if (!volume.exists(layoutPath)) return kErrNoIndexFile;
    return guardedCall([&] { parse(volume, layoutPath); });
}

std::uint32_t VolIndexDoc::loadIndex(MetaVolumeFiles& volume, const std::wstring& qarinPath) {
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume, qarinPath + L"\\");
    if (!file) return recordResult(kErrNoIndexFile);
    return recordResult(doc().loadText(file->getBuffer(), file->getSize()));
}

std::uint32_t VolDocImpl::loadText(const std::uint8_t* bytes, std::size_t length) {
    m_stored = 0;
    if (length > kMaxDocumentBytes) return kErrParse;
    return guardedCall([&] { parse(bytes, length); });
}

std::uint32_t VolDocImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t code = guardedCall([&] {
        if (m_documentKind == 0)
            serializePlain(*document(), m_output);
        else
            serialize(m_output, m_documentKind);
    });
    if (code == 0) m_stored = 1;
    return code;
}

const IndexEntry* IndexData::find(Table t, const std::wstring& id) const {
    for (const auto& e : table(t))
        if (e.id == id) return &e;
    return nullptr;
}

bool VolIndexDoc::getIndexData(IndexData& out) const {
    out = IndexData();
    const VolDocImpl& d = doc();
    if (!d.document()) return false;
    const DOMElement* root = d.document()->getDocumentElement();
    out.qarinIdValid = hexToBytes(attr(root, L"qarinId"), out.qarinId, 16);
    for (Table t : {Table::Clips, Table::Editlists, Table::Components}) {
        const TableNames n = indexNames(t);
        auto& list = t == Table::Clips ? out.clips : t == Table::Editlists ? out.editlists : out.components;
        forEachChild(rootChild(d, n.table), n.entry, [&](DOMElement* e) {
            IndexEntry entry;
            entry.id = attr(e, n.idAttr);
            hexToBytes(attr(e, L"umid"), entry.umid + 10, 22);
            entry.durValid = decimalToU64(attr(e, L"dur"), entry.dur);
            entry.referer = splitSpaces(attr(e, L"referer"));
            forEachChild(e, L"meta", [&](DOMElement* m) {
                entry.metaTypes.push_back(attr(m, L"type"));
                entry.metaFiles.push_back(attr(m, L"file"));
                return true;
            });
            list.push_back(std::move(entry));
            return true;
        });
    }
    return true;
}

std::uint32_t VolIndexDoc::deleteEntry(Table t, const std::wstring& id) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findEntry(doc(), t, id);
        if (!e) throw ImplException(kErrNotFound);
        e->getParentNode()->removeChild(e)->release();
    }));
}

std::uint32_t VolIndexDoc::renameEntry(Table t, const std::wstring& oldId, const std::wstring& newId) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findEntry(doc(), t, oldId);
        if (!e) throw ImplException(kErrNotFound);
        setAttr(e, indexNames(t).idAttr, newId);
        renameFiles(e, oldId, newId);
    }));
}

std::uint32_t VolIndexDoc::setReferer(Table t, const std::wstring& id, const std::vector<std::wstring>& referer) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findEntry(doc(), t, id);
        if (!e) throw ImplException(kErrNotFound);
        if (referer.empty()) {
            if (findAttribute(e, L"referer")) e->removeAttribute(X(L"referer"));
            return;
        }
        std::wstring text;
        for (const auto& r : referer) text += (text.empty() ? L"" : L" ") + r;
        setAttr(e, L"referer", text);
    }));
}

std::uint32_t VolIndexDoc::removeMeta(const std::wstring& clipId, const std::wstring& type) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findEntry(doc(), Table::Clips, clipId);
        if (!e) throw ImplException(kErrNotFound);
        DOMElement* meta = nullptr;
        forEachChild(e, L"meta", [&](DOMElement* m) {
            if (attr(m, L"type") != type) return true;
            meta = m;
            return false;
        });
        if (!meta) throw ImplException(kErrNotFound);
        e->removeChild(meta)->release();
    }));
}

std::uint32_t VolIndexDoc::addMeta(const std::wstring& clipId, const std::wstring& file, const std::wstring& type) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findEntry(doc(), Table::Clips, clipId);
        if (!e) throw ImplException(kErrNotFound);
        DOMElement* meta = e->getOwnerDocument()->createElementNS(e->getNamespaceURI(), X(L"meta"));
        setAttr(meta, L"file", file);
        setAttr(meta, L"type", type);
        DOMNode* before = nullptr;
        forEachChild(e, L"rtmeta", [&](DOMElement* r) {
            before = r;
            return false;
        });
        e->insertBefore(meta, before);
    }));
}

std::uint32_t VolIndexDoc::addEditlist(const IndexEditlistEntry& entry) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        const TableNames n = indexNames(Table::Editlists);
        DOMElement* root = doc().document()->getDocumentElement();
        DOMElement* table = findChild(root, n.table);
        if (!table) {
            table = doc().document()->createElementNS(root->getNamespaceURI(), X(n.table));
            setAttr(table, L"path", L"/QARIN/EDTR/");
            // Schema order: after the clip table, before the component table.
            root->insertBefore(table, findChild(root, L"componentTable"));
        }
        const auto codes = [](const std::vector<std::int32_t>& list, std::wstring (*text)(std::int32_t)) {
            std::wstring out;
            for (std::int32_t c : list) {
                try {
                    out += (out.empty() ? L"" : L" ") + text(c);
                } catch (const EnumTextError&) {
                }
            }
            return out;
        };
        DOMElement* e = addChildLike(table, n.entry);
        setAttr(e, n.idAttr, entry.id);
        setAttr(e, L"umid", hexText(entry.umid + 10, 22));
        setAttr(e, L"file", entry.id + L"E01.SMI");
        const std::wstring fps = codes(entry.fps, fpsText);
        if (!fps.empty()) setAttr(e, L"fps", fps);
        setAttr(e, L"dur", std::to_wstring(entry.dur));
        setAttr(e, L"ch", std::to_wstring(entry.ch));
        if (!entry.aspectRatio.empty()) setAttr(e, L"aspectRatio", entry.aspectRatio);
        const std::wstring video = codes(entry.videoCodecs, videoCodecText);
        if (!video.empty()) setAttr(e, L"videoCodec", video);
        DOMElement* meta = addChildLike(e, L"meta");
        setAttr(meta, L"file", entry.id + L"M01.XML");
        setAttr(meta, L"type", L"LM-Meta");
    }));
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
    forEachChild(rootChild(doc, n.table), n.entry, [&](DOMElement* e) {
        if (attr(e, attribute) != value) return true;
        found = e;
        return false;
    });
    return found;
}
}  // namespace

bool VolAliasDoc::findById(Table t, const std::wstring& id, std::wstring& value) const {
    const DOMElement* e = findAlias(doc(), t, aliasNames(t).idAttr, id);
    if (e) value = attr(e, L"value");
    return e != nullptr;
}

bool VolAliasDoc::findByValue(Table t, const std::wstring& value, std::wstring& id) const {
    const DOMElement* e = findAlias(doc(), t, L"value", value);
    if (e) id = attr(e, aliasNames(t).idAttr);
    return e != nullptr;
}

std::uint32_t VolAliasDoc::add(Table t, const std::wstring& id, const std::uint8_t* umid32, const std::wstring& value) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        const TableNames n = aliasNames(t);
        DOMElement* root = doc().document()->getDocumentElement();
        DOMElement* table = findChild(root, n.table);
        if (!table) table = addChildLike(root, n.table);
        DOMElement* e = addChildLike(table, n.entry);
        setAttr(e, n.idAttr, id);
        setAttr(e, L"umid", hexText(umid32 + 10, 22));
        setAttr(e, L"value", value);
    }));
}

std::uint32_t VolAliasDoc::renameValue(Table t, const std::wstring& oldValue, const std::wstring& newValue) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findAlias(doc(), t, L"value", oldValue);
        if (!e) throw ImplException(kErrNotFound);
        setAttr(e, L"value", newValue);
    }));
}

std::uint32_t VolAliasDoc::deleteValue(Table t, const std::wstring& value) {
    if (!loaded()) return recordResult(kErrNoDocument);
    return recordResult(guardedCall([&] {
        DOMElement* e = findAlias(doc(), t, L"value", value);
        if (!e) throw ImplException(kErrNotFound);
        e->getParentNode()->removeChild(e)->release();
    }));
}

std::uint32_t VolAliasDoc::initFromIndex(const IndexData& index) {
    if (!index.qarinIdValid) return recordResult(kErrTableUnreadable);
    return recordResult(guardedCall([&] {
        doc().createDocument(L"urn:schemas-lumbraMedia:aliasList:ver.1.10", L"aliasList");
        DOMElement* root = doc().document()->getDocumentElement();
        setAttr(root, L"qarinIdRef", hexText(index.qarinId, 16));
        addChildLike(root, L"clipTable");
        addChildLike(root, L"editlistTable");
    }));
}

std::uint32_t VolNrtMetaDoc::getTargetMaterial(std::uint8_t out[32]) const {
    if (!loaded()) return kErrNoDocument;
    const DOMElement* e = findChild(doc().document()->getDocumentElement(), L"TargetMaterial");
    return e && hexToBytes(attr(e, L"umidRef"), out, 32) ? 0 : kErrBindRequired;
}

std::uint32_t VolNrtMetaDoc::getDuration(std::uint64_t& out) const {
    if (!loaded()) return kErrNoDocument;
    const DOMElement* e = findChild(doc().document()->getDocumentElement(), L"Duration");
    return e && decimalToU64(attr(e, L"value"), out) ? 0 : kErrBindRequired;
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
    if ((rc = add(kFlagIndex, m_index, [] { return std::make_shared<VolIndexDoc>(); })) != 0) return rc;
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
    return m_index->loadIndex(*files(), m_target.qarinPath);
}

std::uint32_t VolFileSet::loadAlias() {
    if (!m_alias || !files()) return kErrNoDocument;
    return m_alias->load(*files(), m_target.qarinPath + L"\\ALIAS.XML");
}

std::uint32_t VolFileSet::loadDiscMeta() {
    if (!m_discMeta || !files()) return kErrNoDocument;
    return m_discMeta->load(*files(), m_target.qarinPath + L"\\DISCMETA.XML");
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
