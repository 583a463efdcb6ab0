/*
 * Edits an alias list directly in its DOM tree and reads it back into records through one shared
 * set of bindings. A document must first come from init, load or parse; until then the other
 * operations, close aside, return kErrNoDocument. Additions find or create a table and write one
 * entry into it, while renames and removals look an entry up by its value within one table. Work
 * that can throw runs inside guardedCall, whose code goes back to the caller. The text is produced
 * only by store.
 */
#include "writer/metafiles/mf_alias_writer.h"

#include <cstring>
#include <memory>

#include "writer/metafiles/mf_guard.h"
#include "writer/metafiles/mf_binding.h"
#include "writer/metafiles/mf_store.h"

namespace NorlWriter {

using xercesc::DOMElement;
namespace XT = XMLTemplate;

namespace {

const wchar_t kRoot[] = L"aliasList";
const wchar_t kNamespace[] = L"urn:schemas-lumbraMedia:aliasList";

// The full tree, read by getAliasData and by the alias store.
struct AliasTree {
    // The lengths 6, 22 and 64 match the arrays in the alias records; change both together.
    XT::AttributeString<Alias::ClipAlias, 6> clipId{L"clipId", &Alias::ClipAlias::clipId};
    XT::AttributeHex<Alias::ClipAlias, 22> clipUmid{L"umid", &Alias::ClipAlias::umid};
    XT::AttributeString<Alias::ClipAlias, 64> clipValue{L"value", &Alias::ClipAlias::value};
    // Elements take the addresses of the bindings below them, so the members run from the
    // attributes up to the root.
    XT::ElementV<Alias::ClipAlias, Alias::ClipTable> clipAlias{
        L"alias", &Alias::ClipTable::aliases, {&clipId, &clipUmid, &clipValue}, {}};

    XT::AttributeString<Alias::EditlistAlias, 6> editlistId{L"editlistId", &Alias::EditlistAlias::editlistId};
    XT::AttributeHex<Alias::EditlistAlias, 22> editlistUmid{L"umid", &Alias::EditlistAlias::umid};
    XT::AttributeString<Alias::EditlistAlias, 64> editlistValue{L"value", &Alias::EditlistAlias::value};
    XT::ElementV<Alias::EditlistAlias, Alias::EditlistTable> editlistAlias{
        L"alias", &Alias::EditlistTable::aliases, {&editlistId, &editlistUmid, &editlistValue}, {}};

    XT::AttributeString<Alias::ComponentAlias, 6> componentId{L"componentId", &Alias::ComponentAlias::componentId};
    XT::AttributeHex<Alias::ComponentAlias, 22> componentUmid{L"umid", &Alias::ComponentAlias::umid};
    XT::AttributeString<Alias::ComponentAlias, 64> componentValue{L"value", &Alias::ComponentAlias::value};
    XT::ElementV<Alias::ComponentAlias, Alias::ComponentTable> componentAlias{
        L"alias", &Alias::ComponentTable::aliases, {&componentId, &componentUmid, &componentValue}, {}};

    XT::ElementS<Alias::ClipTable, Alias::AliasData> clipTable{
        L"clipTable", &Alias::AliasData::clipTable, {}, {&clipAlias}};
    XT::ElementS<Alias::EditlistTable, Alias::AliasData> editlistTable{
        L"editlistTable", &Alias::AliasData::editlistTable, {}, {&editlistAlias}};
    XT::ElementS<Alias::ComponentTable, Alias::AliasData> componentTable{
        L"componentTable", &Alias::AliasData::componentTable, {}, {&componentAlias}};
    XT::AttributeHex<Alias::AliasData, 16> qarinIdRef{L"qarinIdRef", &Alias::AliasData::qarinIdRef};
    // Used for reading only; the add operations use the alias bindings one by one.
    XT::RootElement<Alias::AliasData> root{kRoot, {&qarinIdRef}, {&clipTable, &editlistTable, &componentTable}};

    // A new list: the disc id and the two tables every list has.
    XT::ElementS<Alias::ClipTable, Alias::AliasData> newClipTable{L"clipTable", &Alias::AliasData::clipTable, {}, {}};
    // Without a child binding for the entries, the table is written empty.
    XT::ElementS<Alias::EditlistTable, Alias::AliasData> newEditlistTable{
        L"editlistTable", &Alias::AliasData::editlistTable, {}, {}};
    // The component table is left out here; addComponentAliasName creates it with the first
    // component alias.
    XT::RootElement<Alias::AliasData> newRoot{kRoot, {&qarinIdRef}, {&newClipTable, &newEditlistTable}};
};

// Built once, on first use, and shared by all writers. It is const and never moves, so the
// addresses its bindings took from each other stay good.
const AliasTree& tree() {
    static const AliasTree t;
    return t;
}

// Shared by the three kinds of alias; the binding decides which attributes are written. The table
// must already be in the document.
template <class R, class E>
std::uint32_t addAlias(XMLImpl& doc, DOMElement* table, const E& element, const R& record) {
    return guardedCall([&] { element.toXML(*doc.document(), *table, record, 0); });
}

}  // namespace

void readAliasDocument(const xercesc::DOMDocument& document, Alias::AliasData& out) { tree().root.read(document, out); }

AliasStreamWriterImpl::~AliasStreamWriterImpl() = default;

std::uint32_t AliasStreamWriterImpl::init(const std::uint8_t discId[16]) {
    m_stored = 0;
    return guardedCall([&] {
        // Has to come first: fill below works on the root element of the new document.
        createDocument(kNamespace, kRoot);
        Alias::AliasData data;
        // Copies 16 bytes, so discId must point to at least that many.
        std::memcpy(data.qarinIdRef, discId, sizeof data.qarinIdRef);
        tree().newRoot.fill(*document(), *document()->getDocumentElement(), data, 0);
    });
}

std::uint32_t AliasStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    m_stored = 0;
    return guardedCall([&] { XMLImpl::parse(volume, layoutPath); });
}

std::uint32_t AliasStreamWriterImpl::parse(const NRTMetaFileProvider& provider, const std::uint8_t* text,
                                           std::size_t length) {
    // The flag is cleared before the attempt, so after a failed parse the writer does not count as
    // stored either.
    m_stored = 0;
    return guardedCall([&] { reparse(provider, text, length); });
}

const Alias::AliasData* AliasStreamWriterImpl::getAliasData(std::uint32_t& code) {
    code = 0;
    if (!document()) {
        code = kErrNoDocument;
        return nullptr;
    }
    // Read into a new record and swapped in only on success, so a failed read leaves the record of
    // an earlier call intact. The pointer returned belongs to this object and holds until the next
    // successful call replaces it. A document with another root yields an empty record and code 0.
    auto fresh = std::make_unique<Alias::AliasData>();
    code = guardedCall([&] { readAliasDocument(*document(), *fresh); });
    if (code) return nullptr;
    m_data = std::move(fresh);
    return m_data.get();
}

std::uint32_t AliasStreamWriterImpl::addClipAliasName(const Alias::ClipAlias& alias) {
    if (!document()) return kErrNoDocument;
    DOMElement* table = findElement({kRoot, L"clipTable"});
    if (!table) {
        DOMElement* root = findElement({kRoot});
        if (!root) return kErrBindRequired;
        const std::uint32_t r = guardedCall([&] {
            // Takes the root's namespace so the new table belongs to the same vocabulary. The name
            // is a UTF-16 literal because XMLCh is 16 bits wide, while wchar_t has 32 on Linux.
            table = document()->createElementNS(root->getNamespaceURI(), reinterpret_cast<const XMLCh*>(u"clipTable"));
            // Clip aliases come first among the tables, hence the insertion before the first child
            // element. With no child element the reference is null, and insertBefore then appends.
            root->insertBefore(table, root->getFirstElementChild());
        });
        if (r) return r;
    }
    return addAlias(*this, table, tree().clipAlias, alias);
}

std::uint32_t AliasStreamWriterImpl::addComponentAliasName(const Alias::ComponentAlias& alias) {
    if (!document()) return kErrNoDocument;
    DOMElement* table = findElement({kRoot, L"componentTable"});
    if (!table) {
        DOMElement* root = findElement({kRoot});
        if (!root) return kErrBindRequired;
        const std::uint32_t r = guardedCall([&] {
            table = document()->createElementNS(root->getNamespaceURI(),
                                                reinterpret_cast<const XMLCh*>(u"componentTable"));
            // The component table is the last of the three, so it goes to the end.
            root->appendChild(table);
        });
        if (r) return r;
    }
    return addAlias(*this, table, tree().componentAlias, alias);
}

std::uint32_t AliasStreamWriterImpl::addEditlistAliasName(const Alias::EditlistAlias& alias) {
    if (!document()) return kErrNoDocument;
    DOMElement* table = findElement({kRoot, L"editlistTable"});
    // Unlike the other two, this table is not created on demand: init always writes it, and a
    // document without it is refused.
    if (!table) return kErrBindRequired;
    return addAlias(*this, table, tree().editlistAlias, alias);
}

// The lookup stays within one table, so the same name in another table is not found.
DOMElement* AliasStreamWriterImpl::findAlias(const wchar_t* table, const std::wstring& value) const {
    return findElementWithAttribute({kRoot, table, L"alias"}, L"value", value);
}

std::uint32_t AliasStreamWriterImpl::removeAlias(const wchar_t* table, const std::wstring& value) {
    if (!document()) return kErrNoDocument;
    DOMElement* alias = findAlias(table, value);
    if (!alias) return kErrNotFound;
    // removeChild only detaches the entry and hands it back; release then frees it, as it would
    // otherwise stay in memory as long as the document does.
    return guardedCall([&] { alias->getParentNode()->removeChild(alias)->release(); });
}

std::uint32_t AliasStreamWriterImpl::renameAlias(const wchar_t* table, const std::wstring& oldName,
                                                 const std::wstring& newName) {
    if (!document()) return kErrNoDocument;
    DOMElement* alias = findAlias(table, oldName);
    if (!alias) return kErrNotFound;
    // Only the value changes; the entry keeps its id, its UMID and its place in the table.
    return guardedCall([&] { XT::setAttribute(*alias, L"value", newName); });
}

std::uint32_t AliasStreamWriterImpl::deleteClipAliasName(const std::wstring& name) {
    return removeAlias(L"clipTable", name);
}
std::uint32_t AliasStreamWriterImpl::deleteComponentAliasName(const std::wstring& name) {
    return removeAlias(L"componentTable", name);
}
std::uint32_t AliasStreamWriterImpl::deleteEditlistAliasName(const std::wstring& name) {
    return removeAlias(L"editlistTable", name);
}
std::uint32_t AliasStreamWriterImpl::renameClipAliasName(const std::wstring& o, const std::wstring& n) {
    return renameAlias(L"clipTable", o, n);
}
std::uint32_t AliasStreamWriterImpl::renameComponentAliasName(const std::wstring& o, const std::wstring& n) {
    return renameAlias(L"componentTable", o, n);
}
std::uint32_t AliasStreamWriterImpl::renameEditlistAliasName(const std::wstring& o, const std::wstring& n) {
    return renameAlias(L"editlistTable", o, n);
}

std::uint32_t AliasStreamWriterImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t r = guardedCall([&] { serialize(m_output, kAliasDocument); });
    // Set only after the serializer succeeded, so a failed store leaves the flag as it was.
    if (r == 0) m_stored = 1;
    return r;
}

// Drops the document without storing it; edits made since the last store are lost. The code is
// always 0.
void AliasStreamWriterImpl::close(std::uint32_t& code) {
    code = 0;
    release();
}

}  // namespace NorlWriter
