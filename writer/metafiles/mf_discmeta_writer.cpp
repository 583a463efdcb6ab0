#include "metafiles/mf_discmeta_writer.h"

#include <algorithm>
#include <cstring>

#include "api/NorlLogger.h"
#include "metafiles/mf_binding_text.h"
#include "metafiles/mf_index_writer.h"
#include "metafiles/mf_store.h"
#include "metafiles/mf_text.h"
#include "metalib/meta_720p.h"
#include "metalib/meta_keyframes.h"
#include "metalib/meta_list_xml.h"
#include "metalib/meta_records.h"

namespace NorlWriter {

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

const wchar_t kRoot[] = L"DiscMeta";

template <class F>
std::uint32_t guarded(F body) {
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

void logError(const wchar_t* function, const wchar_t* format, std::int32_t value) {
    NorlLogger::logWrite(1, 4, false, L"XMLImpl", function, __LINE__, format, value);
}

struct DiscMetaRecord {
    DmtDiscMeta* meta = nullptr;
    ~DiscMetaRecord() {
        if (meta) dmtFreeDiscMeta(meta);
    }
};

bool accepted(std::int32_t r) { return r == META_OK || r == META_FORMAT_ERROR || r == META_WARNING || r == META_UNSUPPORTED; }

std::int32_t parseText(const std::uint8_t* text, std::size_t length, DiscMetaRecord& out) {
    if (!text || length > kMaxDocumentBytes) return META_INVALIDARG;
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return META_OUTOFMEMORY;
    MetaErrorInfo info{};
    const std::int32_t r = ParseDiscMeta(reinterpret_cast<const char*>(text), static_cast<std::int32_t>(length),
                                         &out.meta, handle, &info);
    metaDestroyParserHandle(handle);
    return r;
}

void versions(std::int32_t& discMeta, std::int32_t& lib) {
    const bool norl23 = isNorl23Mode();
    discMeta = norl23 ? 100 : 200;
    lib = norl23 ? 0 : 200;
}

// The 720p halving and the key-frame checks against the index, then the text.
std::uint32_t normaliseAndWrite(DmtDiscMeta* meta, IdxIndex* index, std::uint8_t* out, std::size_t& size,
                                const wchar_t* function) {
    const std::int32_t t = dmt720pEncodeFrame(meta, index);
    if (t == META_FAIL || t == META_INVALIDARG) {
        logError(function, L"dmt720pEncodeFrame error:%d", t);
        return kErrSerialize;
    }
    const std::int32_t p = dmtParseDiscMetaPostProcess(meta, index);
    if (p != META_OK) {
        logError(function, L"dmtParseDiscMetaPostProcess error:%d", p);
        return kErrSerialize;
    }
    std::int32_t v = 0, lib = 0;
    versions(v, lib);
    std::int32_t written = 0;
    const std::int32_t s = dmtSrlzDiscmetaWithVersion(reinterpret_cast<char*>(out),
                                                      static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                                                      meta, &written, v, lib);
    if (s != META_OK) {
        logError(function, L"dmtSrlzDiscmetaWithVersion error:%d", s);
        return kErrSerialize;
    }
    size = static_cast<std::size_t>(written);
    return 0;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes of the UTF-8 form; false for a broken surrogate pair.
bool utf8Bytes(const std::u16string& text, std::size_t& bytes) {
    bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHigh(c)) {
            if (i + 1 >= text.size() || !isLow(text[i + 1])) return false;
            bytes += 4;
            ++i;
        } else if (isLow(c)) {
            return false;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return true;
}

DOMElement* firstChildElement(DOMNode* parent, const wchar_t* name) { return findChild(parent, name); }

std::wstring attributeValue(const DOMElement* element, const wchar_t* name) {
    const xercesc::DOMAttr* a = findAttribute(element, name);
    return a ? fromXmlText(a->getValue()) : std::wstring();
}

}  // namespace

std::uint32_t rewriteDiscMetaText(IdxIndex* index, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                                  std::size_t& size) {
    const wchar_t* function = L"DiscMetaStreamWriterImpl::parseImpl";
    if (!index) return kCodeNoIndex;
    DiscMetaRecord record;
    const std::int32_t r = parseText(text, length, record);
    if (!accepted(r) || !record.meta) {
        logError(function, L"dmtParseDiscMeta error:%d", r);
        return kCodeLibraryParse;
    }
    return normaliseAndWrite(record.meta, index, out, size, function);
}

std::uint32_t DiscMetaStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    m_stored = 0;
    return guarded([&] { XMLImpl::parse(volume, layoutPath); });
}

std::uint32_t DiscMetaStreamWriterImpl::parse(const std::uint8_t* text, std::size_t length,
                                              const std::uint8_t* indexBytes, std::size_t indexLength) {
    m_stored = 0;
    release();
    IndexRecord index;
    if (const std::uint32_t r = parseIndexBytes(indexBytes, indexLength, index)) return r;
    if (!text || length > kMaxDocumentBytes) return kErrParse;
    std::size_t size = std::max(2 * length, length + 1000);
    std::vector<std::uint8_t> buffer(size);
    if (const std::uint32_t r = rewriteDiscMetaText(index.get(), text, length, buffer.data(), size)) return r;
    return guarded([&] { XMLImpl::parse(buffer.data(), size, "dmy.xml"); });
}

bool DiscMetaStreamWriterImpl::parseDiscmeta(const std::uint8_t* text, std::size_t length,
                                             const std::string& indexDiscId, bool& norl23) {
    DiscMetaRecord record;
    const std::int32_t r = parseText(text, length, record);
    if (r != META_OK) {
        logError(L"DiscMetaStreamWriterImpl::parseDiscmeta", L"dmtParseDiscMeta error:%d", r);
        return false;
    }
    if (!record.meta) return false;
    const std::string ref(record.meta->qarinIdRef, strnlen(record.meta->qarinIdRef, sizeof record.meta->qarinIdRef));
    if (ref != indexDiscId) {
        const std::wstring a = fromUtf8(ref), b = fromUtf8(indexDiscId);
        NorlLogger::logWrite(1, 2, false, L"XMLImpl", L"DiscMetaStreamWriterImpl::parseDiscmeta", __LINE__,
                             L"parseDiscmeta QarinIdRef=%ls not equal INDEX=%ls", a.c_str(), b.c_str());
        return false;
    }
    norl23 = record.meta->discMetaNamespaceVersion == 100 && record.meta->libNamespaceVersion == 0;
    NorlLogger::logWrite(2, 1, false, L"XMLImpl", L"DiscMetaStreamWriterImpl::parseDiscmeta", __LINE__,
                         L"isNORL23Ver=%ls version=%d lib_version=%d", norl23 ? L"true" : L"false",
                         record.meta->discMetaNamespaceVersion, record.meta->libNamespaceVersion);
    return true;
}

std::uint32_t DiscMetaStreamWriterImpl::getQarinIdRef(std::uint8_t out[16]) {
    std::fill(out, out + 16, 0);
    if (!document()) return kErrNoDocument;
    DOMElement* ref = findElement({kRoot, L"QarinIdRef"});
    if (!ref || !findAttribute(ref, L"value")) return 0;
    std::uint8_t bytes[16];
    if (!XMLTemplate::decodeHex(attributeValue(ref, L"value"), bytes, 16)) return kErrHexLength;
    std::copy(bytes, bytes + 16, out);
    return 0;
}

std::uint32_t DiscMetaStreamWriterImpl::setUserDiscId(const std::u16string& text) {
    if (!document()) return kErrNoDocument;
    std::size_t bytes = 0;
    if (!utf8Bytes(text, bytes) || bytes > kMaxUserDiscIdBytes) return kErrConvert;
    DOMElement* root = findElement({kRoot});
    if (!root) return kErrNotFound;
    return guarded([&] {
        DOMElement* id = firstChildElement(root, L"UserDiscId");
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
    if (!id) return 0;
    return guarded([&] { id->getParentNode()->removeChild(id)->release(); });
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
        bool marked = false, disqualified = false;
        for (XMLSize_t i = 0; i < map->getLength() && !disqualified; ++i) {
            const DOMNode* a = map->item(i);
            const std::wstring name = fromXmlText(a->getNodeName());
            if (name == L"umid")
                disqualified = true;
            else if (name == L"clipId")
                (fromXmlText(a->getNodeValue()) == oldClipId ? marked : disqualified) = true;
        }
        if (marked && !disqualified)
            return guarded([&] { XMLTemplate::setAttribute(*static_cast<DOMElement*>(n), L"clipId", newClipId); });
    }
    return kErrNotFound;
}

std::uint32_t DiscMetaStreamWriterImpl::deleteDiscKeyFrame(IdxIndex* index, const std::wstring& clipId) {
    const wchar_t* function = L"DiscMetaStreamWriterImpl::deleteDiscKeyFrame";
    if (!document()) return kErrNoDocument;
    SharedByteBuffer text;
    if (guarded([&] { serialize(text, kDiscMetaDocument); }) != 0) {
        NorlLogger::logWrite(1, 4, false, L"XMLImpl", function, __LINE__, L"theSerializer->writeNode error");
        return kErrSerialize;
    }
    DiscMetaRecord record;
    const std::int32_t r = parseText(text.data(), text.size(), record);
    if (!accepted(r) || !record.meta) {
        logError(function, L"dmtParseDiscMeta error:%d", r);
        return kCodeLibraryParse;
    }
    if (!index) return kCodeNoIndex;
    // The clip's number is the decimal after its letter; anything else names no clip.
    std::uint32_t number = 0;
    if (clipId.size() < 2 || clipId.size() > 5) return kErrNotFound;
    for (std::size_t i = 1; i < clipId.size(); ++i) {
        if (clipId[i] < L'0' || clipId[i] > L'9') return kErrNotFound;
        number = number * 10 + static_cast<std::uint32_t>(clipId[i] - L'0');
    }
    IdxClip* clip = nullptr;
    dmtFindClipByNum(number, index, &clip);
    if (!clip) return kErrNotFound;
    const std::int32_t d = dmtChkAndDltKeyFrameWithUmid(record.meta, number, clip->umid);
    if (d != META_CHANGED) {
        logError(function, L"dmtChkAndDltKeyFrameWithUmid error:%d", d);
        return kErrNotFound;
    }
    std::size_t size = text.size() + 1024;
    std::vector<std::uint8_t> buffer(size);
    if (const std::uint32_t w = normaliseAndWrite(record.meta, index, buffer.data(), size, function)) return w;
    return guarded([&] { XMLImpl::parse(buffer.data(), size, "dmy.xml"); });
}

std::uint32_t DiscMetaStreamWriterImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t r = guarded([&] { serialize(m_output, kDiscMetaDocument); });
    if (r == 0) m_stored = 1;
    return r;
}

void DiscMetaStreamWriterImpl::close(std::uint32_t& code) {
    code = 0;
    release();
}

std::uint32_t DiscMetaStreamWriter::deleteDiscKeyFrame(MetaVolumeFiles& volume, const std::wstring& qarinFolder,
                                                       const std::wstring& clipId) {
    std::vector<std::uint8_t> bytes;
    if (!readIndexFile(volume, qarinFolder, bytes)) return recordResult(kCodeNoIndex);
    IndexRecord index;
    if (const std::uint32_t r = parseIndexBytes(bytes.data(), bytes.size(), index)) return recordResult(r);
    return recordResult(impl().deleteDiscKeyFrame(index.get(), clipId));
}

}  // namespace NorlWriter
