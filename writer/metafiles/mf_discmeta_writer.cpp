/*
 * Creates, loads, edits and serializes the DiscMeta document, which holds the disc's id reference,
 * its initialization date, an optional user disc id and the key-frame entry. A document has to
 * come from init, load or parse first; the editing calls and store() answer kErrNoDocument without
 * one. Work on the DOM runs inside guardedCall, whose code is handed back to the caller. store()
 * serializes into m_output and marks the document as stored, a mark that the three entry calls
 * clear again.
 */
#include "writer/metafiles/mf_discmeta_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <xercesc/util/XMLUni.hpp>

#include "writer/metafiles/mf_guard.h"
#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_store.h"

namespace NorlWriter {

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

const wchar_t kRoot[] = L"DiscMeta";

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes of the UTF-8 form; false for a broken surrogate pair.
bool utf8Bytes(const std::u16string& text, std::size_t& bytes) {
    bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHigh(c)) {
            if (i + 1 >= text.size() || !isLow(text[i + 1])) return false;
            // A surrogate pair is one code point of four UTF-8 bytes, and the low half is skipped
            // so that it is not taken for a lone one.
            bytes += 4;
            ++i;
        } else if (isLow(c)) {
            return false;
        } else {
            // For example, U+00E9 takes 2 bytes and U+20AC takes 3.
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return true;
}

// A missing attribute and an empty one both give an empty string; a caller that must tell them
// apart has to look with findAttribute itself.
std::wstring attributeValue(const DOMElement* element, const wchar_t* name) {
    const xercesc::DOMAttr* a = findAttribute(element, name);
    return a ? fromXmlText(a->getValue()) : std::wstring();
}

}  // namespace

std::uint32_t DiscMetaStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    m_stored = 0;
    // The qualified name is needed because this class declares its own parse, which hides the one
    // of the base.
    return guardedCall([&] { XMLImpl::parse(volume, layoutPath); });
}

std::uint32_t DiscMetaStreamWriterImpl::init(const std::uint8_t discId[16]) {
    m_stored = 0;
    return guardedCall([&] {
        // The store puts the namespaces of the file-access mode in place of these.
        const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
        createDocument(wide(defaultNamespaceFor(kDiscMetaDocument, false)), kRoot);
        DOMElement* root = document()->getDocumentElement();
        const std::u16string lib = toXmlText(wide(libNamespaceFor(kDiscMetaDocument, false)));
        // A prefix declaration has to be created in the reserved xmlns namespace; as a plain
        // attribute the DOM would not treat it as binding lib.
        root->setAttributeNS(xercesc::XMLUni::fgXMLNSURIName, reinterpret_cast<const XMLCh*>(u"xmlns:lib"),
                             reinterpret_cast<const XMLCh*>(lib.c_str()));
        const std::pair<const char16_t*, std::wstring> values[] = {
            {u"QarinIdRef", XMLTemplate::hexText(discId, 16)},
            {u"InitializedDate", XMLTemplate::localDateText(XMLTemplate::utcNow())},
        };
        for (const auto& [name, value] : values) {
            // The new elements take the root's namespace. Created without one, they would not
            // belong to the document's default namespace.
            DOMElement* element =
                document()->createElementNS(root->getNamespaceURI(), reinterpret_cast<const XMLCh*>(name));
            XMLTemplate::setAttribute(*element, L"value", value);
            root->appendChild(element);
        }
    });
}

std::uint32_t DiscMetaStreamWriterImpl::parse(const NRTMetaFileProvider& provider, const std::uint8_t* text,
                                              std::size_t length) {
    m_stored = 0;
    return guardedCall([&] { reparse(provider, text, length); });
}

std::uint32_t DiscMetaStreamWriterImpl::getQarinIdRef(std::uint8_t out[16]) {
    // Clearing first means that every early return leaves zeros. A document without the reference
    // or its value attribute is not an error: the result is 0 with out zeroed.
    std::fill(out, out + 16, 0);
    if (!document()) return kErrNoDocument;
    DOMElement* ref = findElement({kRoot, L"QarinIdRef"});
    if (!ref || !findAttribute(ref, L"value")) return 0;
    // Decoded into a local buffer first, so text of the wrong form cannot leave a partly filled id
    // in out.
    std::uint8_t bytes[16];
    if (!XMLTemplate::decodeHex(attributeValue(ref, L"value"), bytes, 16)) return kErrHexLength;
    std::copy(bytes, bytes + 16, out);
    return 0;
}

std::uint32_t DiscMetaStreamWriterImpl::setUserDiscId(const std::u16string& text) {
    if (!document()) return kErrNoDocument;
    std::size_t bytes = 0;
    // The limit counts UTF-8 bytes, not characters: ten times U+20AC counts as 30. Text and root
    // are checked before the DOM is changed, so a refused id leaves the old one in place.
    if (!utf8Bytes(text, bytes) || bytes > kMaxUserDiscIdBytes) return kErrConvert;
    DOMElement* root = findElement({kRoot});
    if (!root) return kErrNotFound;
    return guardedCall([&] {
        DOMElement* id = findChild(root, L"UserDiscId");
        // At most one element is kept by this call: an existing one just gets a new value, and
        // only a missing one is appended, with a line break after it.
        if (!id) {
            id = document()->createElementNS(root->getNamespaceURI(), reinterpret_cast<const XMLCh*>(u"UserDiscId"));
            root->appendChild(id);
            root->appendChild(document()->createTextNode(reinterpret_cast<const XMLCh*>(u"\n")));
        }
        id->setAttribute(reinterpret_cast<const XMLCh*>(u"value"), reinterpret_cast<const XMLCh*>(text.c_str()));
    });
}

std::uint32_t DiscMetaStreamWriterImpl::setUserDiscId(const std::wstring& text) {
    // Wide text holds code points; a surrogate among them is as broken as a lone UTF-16 one.
    std::u16string units;
    for (wchar_t c : text) {
        const auto v = static_cast<std::uint32_t>(c);
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return kErrConvert;
        if (v >= 0x10000) {
            // Splits a code point above U+FFFF into its pair: U+1F600 less 0x10000 is 0xF600,
            // whose upper bits give D83D and whose lower ten bits give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(v));
        }
    }
    return setUserDiscId(units);
}

std::uint32_t DiscMetaStreamWriterImpl::deleteUserDiscId() {
    if (!document()) return kErrNoDocument;
    DOMElement* id = findElement({kRoot, L"UserDiscId"});
    // Nothing to delete counts as success, so the call can be repeated.
    if (!id) return 0;
    // removeChild only detaches the node; release() then gives it up, which Xerces allows once it
    // has no parent.
    return guardedCall([&] { id->getParentNode()->removeChild(id)->release(); });
}

std::uint32_t DiscMetaStreamWriterImpl::renameKeyFrameClip(const std::wstring& oldClipId,
                                                           const std::wstring& newClipId) {
    if (!document()) return kErrNoDocument;
    DOMElement* root = findElement({kRoot});
    if (!root) return kErrNotFound;
    for (DOMNode* n = root->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE || fromXmlText(n->getNodeName()) != L"DiscKeyFrame" ||
            !n->hasAttributes())
            continue;
        const xercesc::DOMNamedNodeMap* map = n->getAttributes();
        // The attributes can come in any order, so the decision waits until the loop ends. An
        // entry qualifies when its clipId equals the old id and it has no umid; one that also
        // carries a umid is passed over.
        bool marked = false, disqualified = false;
        for (XMLSize_t i = 0; i < map->getLength() && !disqualified; ++i) {
            const DOMNode* a = map->item(i);
            const std::wstring name = fromXmlText(a->getNodeName());
            if (name == L"umid")
                disqualified = true;
            else if (name == L"clipId")
                (fromXmlText(a->getNodeValue()) == oldClipId ? marked : disqualified) = true;
        }
        // The first qualifying entry ends the search, and any later one with the same id keeps it.
        if (marked && !disqualified)
            return guardedCall([&] { XMLTemplate::setAttribute(*static_cast<DOMElement*>(n), L"clipId", newClipId); });
    }
    return kErrNotFound;
}

std::uint32_t DiscMetaStreamWriterImpl::deleteDiscKeyFrame(const NRTMetaFileProvider& provider,
                                                           const std::wstring& clipId) {
    if (!document()) return kErrNoDocument;
    // Without the qualification this would call itself, as the base method has the same name and
    // arguments.
    return guardedCall([&] { XMLImpl::deleteDiscKeyFrame(provider, clipId); });
}

std::uint32_t DiscMetaStreamWriterImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t r = guardedCall([&] { serialize(m_output, kDiscMetaDocument); });
    // The mark is set only after serialization succeeded.
    if (r == 0) m_stored = 1;
    return r;
}

void DiscMetaStreamWriterImpl::close(std::uint32_t& code) {
    code = 0;
    release();
}

std::uint32_t DiscMetaStreamWriter::deleteDiscKeyFrame(MetaVolumeFiles& volume, const std::wstring& qarinFolder,
                                                       const std::wstring& clipId) {
    // The provider is built from locals: record points at target and target at the caller's
    // volume, so it serves only for the length of this call and must not be kept.
    ProviderTarget target;
    target.qarinPath = qarinFolder;
    target.volume = &volume;
    NRTMetaFileProviderRecord record;
    record.target = &target;
    const NRTMetaFileProvider local(record);
    return recordResult(impl().deleteDiscKeyFrame(local, clipId));
}

}  // namespace NorlWriter
