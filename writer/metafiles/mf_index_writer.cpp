#include "metafiles/mf_index_writer.h"

#include <functional>

#include "metafiles/mf_store.h"
#include "metalib/meta_keywords.h"

namespace NorlWriter {

namespace {

const wchar_t* const kRoot = L"indexFile";
const wchar_t* const kComponentPath = L"/QARIN/CMPTR/";

// DOM and binder failures become the operation's code.
std::uint32_t guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const ImplException& e) {
        return e.code();
    } catch (const xercesc::DOMException&) {
        return kErrDomException;
    } catch (const xercesc::XMLException&) {
        return kErrXmlException;
    }
    return 0;
}

void setAttribute(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& value) {
    element->setAttribute(reinterpret_cast<const XMLCh*>(toXmlText(name).c_str()),
                          reinterpret_cast<const XMLCh*>(toXmlText(value).c_str()));
}

xercesc::DOMElement* createElement(xercesc::DOMDocument* document, const xercesc::DOMElement* like,
                                   const std::wstring& name) {
    const XMLCh* ns = like ? like->getNamespaceURI() : nullptr;
    return document->createElementNS(ns, reinterpret_cast<const XMLCh*>(toXmlText(name).c_str()));
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring umidText(const std::uint8_t* umid32) { return wide(toHexText(umid32 + 10, 22)); }

std::wstring codeList(const std::vector<std::int32_t>& codes, const char* (*text)(std::int32_t)) {
    std::wstring out;
    for (std::int32_t c : codes) {
        const char* t = text(c);
        if (!t) throw ImplException(kErrConvert);
        if (!out.empty()) out += L' ';
        out += wide(t);
    }
    return out;
}

}  // namespace

std::uint32_t IndexStreamWriterImpl::load(const std::uint8_t* bytes, std::size_t length) {
    m_stored = false;
    return guarded([&] { parse(bytes, length, "INDEX.XML"); });
}

std::uint32_t IndexStreamWriterImpl::store(SharedByteBuffer& out) {
    if (!document()) return kErrNoDocument;
    const std::uint32_t r = guarded([&] { serialize(out, kIndexDocument); });
    if (r == 0) m_stored = true;
    return r;
}

std::uint32_t IndexStreamWriterImpl::addComponent(const IndexComponentEntry& entry) {
    if (!document()) return kErrNoDocument;
    return guarded([&] {
        xercesc::DOMElement* table = findElement({kRoot, L"componentTable"});
        if (!table) {
            xercesc::DOMElement* root = findElement({kRoot});
            if (!root) throw ImplException(kErrBindRequired);
            table = createElement(document(), root, L"componentTable");
            setAttribute(table, L"path", kComponentPath);
            root->appendChild(table);
        }
        const char* fps = metaFpsText(entry.fps);
        if (!fps || entry.name.size() != 5) throw ImplException(kErrConvert);
        xercesc::DOMElement* c = createElement(document(), table, L"component");
        setAttribute(c, L"componentId", entry.name);
        setAttribute(c, L"umid", umidText(entry.umid));
        setAttribute(c, L"file", entry.name + L"C01.SMI");
        setAttribute(c, L"dur", std::to_wstring(entry.dur));
        setAttribute(c, L"fps", wide(fps));
        setAttribute(c, L"ch", std::to_wstring(entry.ch));
        setAttribute(c, L"playable", entry.playable ? L"true" : L"false");
        xercesc::DOMElement* a = createElement(document(), table, L"audio");
        setAttribute(a, L"umid", umidText(entry.audioUmid));
        setAttribute(a, L"file", entry.name + L"A01.MXF");
        setAttribute(a, L"type", entry.audioType);
        setAttribute(a, L"header", std::to_wstring(entry.header));
        setAttribute(a, L"trackDst", L"CH1");
        c->appendChild(a);
        table->appendChild(c);
    });
}

std::uint32_t IndexStreamWriterImpl::addEditlist(const IndexEditlistEntry& entry) {
    if (!document()) return kErrNoDocument;
    return guarded([&] {
        xercesc::DOMElement* table = findElement({kRoot, L"editlistTable"});
        if (!table) throw ImplException(kErrBindRequired);
        const std::wstring file = (entry.id + L"E01.SMI").substr(0, 12);
        xercesc::DOMElement* e = createElement(document(), table, L"editlist");
        setAttribute(e, L"editlistId", entry.id);
        setAttribute(e, L"umid", umidText(entry.umid));
        setAttribute(e, L"file", file);
        if (!entry.fps.empty()) setAttribute(e, L"fps", codeList(entry.fps, metaFpsText));
        setAttribute(e, L"dur", std::to_wstring(entry.dur));
        setAttribute(e, L"ch", std::to_wstring(entry.ch));
        if (!entry.aspectRatio.empty()) setAttribute(e, L"aspectRatio", entry.aspectRatio);
        if (!entry.videoCodecs.empty()) setAttribute(e, L"videoCodec", codeList(entry.videoCodecs, metaVideoCodecText));
        xercesc::DOMElement* m = createElement(document(), table, L"meta");
        setAttribute(m, L"file", (entry.id + L"M01.XML").substr(0, 12));
        setAttribute(m, L"type", L"LM-Meta");
        e->appendChild(m);
        table->appendChild(e);
    });
}

std::uint32_t IndexStreamWriterImpl::removeEntry(const std::wstring& table, const std::wstring& element,
                                                 const std::wstring& attribute, const std::wstring& id,
                                                 bool dropEmptyTable) {
    if (!document()) return kErrNoDocument;
    return guarded([&] {
        xercesc::DOMElement* entry = findElementWithAttribute({kRoot, table, element}, attribute, id);
        if (!entry) throw ImplException(kErrNotFound);
        xercesc::DOMNode* parent = entry->getParentNode();
        parent->removeChild(entry)->release();
        if (dropEmptyTable && !findChild(parent, element)) {
            parent->getParentNode()->removeChild(parent)->release();
        }
    });
}

std::uint32_t IndexStreamWriterImpl::deleteClip(const std::wstring& clipId) {
    return removeEntry(L"clipTable", L"clip", L"clipId", clipId, false);
}

std::uint32_t IndexStreamWriterImpl::deleteComponent(const std::wstring& componentId) {
    return removeEntry(L"componentTable", L"component", L"componentId", componentId, true);
}

std::uint32_t IndexStreamWriterImpl::deleteEditlist(const std::wstring& editlistId) {
    return removeEntry(L"editlistTable", L"editlist", L"editlistId", editlistId, false);
}

}  // namespace NorlWriter
