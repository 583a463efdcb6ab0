/*
 * Reads an edit list against the volume's index, keeps it as an XML document, and writes the
 * master metadata document of an edit list. Parsing loads the index, lets the metadata library
 * read and rewrite the text, and builds the DOM from the rewritten text; setting the UMID, reading
 * the record and storing all work on that DOM and fail without one. The reading helpers throw
 * ImplException, and their callers run them in guardedCall to return a code. Index, list and
 * parser handle come from the library and are released by hand, so early returns need care.
 */
#include "writer/metafiles/mf_editlist_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_dom_build.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_edl_checks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_smil_clock.h"
#include "platform/win32/system_identity.h"

namespace NorlWriter {

namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

const wchar_t kUmidUrn[] = L"urn:smpte:umid:";
constexpr std::size_t kSoundLevelBytes = 8;
// Has to equal the size of the track arrays in EditlistMediaItem, because readTracks takes them by
// reference with this length.
constexpr int kTracks = 8;

// Xerces returns no local name for nodes made without a namespace; the node name is used then.
std::wstring localName(const DOMNode* node) {
    const XMLCh* local = node->getLocalName();
    return fromXmlText(local ? local : node->getNodeName());
}

// Looks at direct children only and returns the first match. A null parent gives null, so calls
// can be nested without a test in between.
DOMElement* childNamed(const DOMNode* parent, const std::wstring& name) {
    for (DOMNode* n = parent ? parent->getFirstChild() : nullptr; n; n = n->getNextSibling())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE && localName(n) == name) return static_cast<DOMElement*>(n);
    return nullptr;
}

// False means the attribute is absent, and out then keeps its value; an attribute that is present
// but empty gives true.
bool attributeOf(const DOMElement* element, const wchar_t* name, std::wstring& out) {
    const std::u16string n = toXmlText(name);
    const xercesc::DOMAttr* a = element->getAttributeNode(reinterpret_cast<const XMLCh*>(n.c_str()));
    if (!a) return false;
    out = fromXmlText(a->getValue());
    return true;
}

// An absent attribute leaves the default time. A text that cannot be read, or one over 64 bytes,
// stops the reading of the whole document.
void readClock(const DOMElement* element, const wchar_t* name, EditlistTime& out) {
    std::wstring text;
    if (!attributeOf(element, name, text)) return;
    const std::string narrow = toUtf8(text);
    std::int32_t kind = 0;
    std::uint32_t frames = 0;
    const std::int32_t r = narrow.size() > 64 ? META_FAIL
                                              : smiSmpteStrToFrmCnt(narrow.data(), static_cast<std::int32_t>(narrow.size()),
                                                                    &kind, &frames);
    // The library counts in unsigned 32 bits while the record field is signed, so larger counts
    // are refused before the cast.
    if (r != META_OK || frames > static_cast<std::uint32_t>(INT32_MAX)) {
        NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"getEditlistData", __LINE__,
                             L"smiTransSmpteTcToFrame error:%d", r);
        throw ImplException(kErrBindRequired);
    }
    out = {kind, static_cast<std::int32_t>(frames)};
}

// Reads a list such as "CH1;CH2" into {1, 2}. Slots without an entry keep their value, and entries
// after the eighth are not read.
void readTracks(const std::wstring& text, std::int32_t (&out)[kTracks]) {
    std::size_t at = 0;
    int count = 0;
    // at may equal the size, so an empty text or a closing semicolon gives one more, empty token,
    // which is refused: "CH1;" fails at position 4.
    while (at <= text.size() && count < kTracks) {
        std::size_t end = text.find(L';', at);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring token = text.substr(at, end - at);
        std::uint64_t number = 0;
        if (token.size() < 3 || token.compare(0, 2, L"CH") != 0 ||
            !XMLTemplate::scanUnsigned(token.substr(2), INT32_MAX, number))
            throw ImplException(kErrBindRequired);
        out[count++] = static_cast<std::int32_t>(number);
        at = end + 1;
    }
}

// Takes the text-to-code function of the item's kind as an argument. Only an unknown text is
// tolerated; other exceptions pass on to the caller.
template <class Parse>
void readType(const DOMElement* element, std::int32_t& field, Parse parse) {
    std::wstring text;
    if (!attributeOf(element, L"type", text)) return;
    try {
        field = parse(text);
    } catch (const EnumTextError&) {
        // A text without code leaves the field as it was.
    }
}

// Absent attributes leave the item's defaults, but one that is present and malformed throws, apart
// from an unknown type text.
EditlistMediaItem readItem(const DOMElement* element, std::int32_t kind) {
    EditlistMediaItem item;
    item.kind = kind;
    std::wstring text;
    if (attributeOf(element, L"src", text)) {
        const std::size_t prefix = std::wcslen(kUmidUrn);
        // The prefix must match exactly; the rest has to be the 64 hex digits of a 32-byte UMID.
        if (text.compare(0, prefix, kUmidUrn) != 0) throw ImplException(kErrBindRequired);
        if (!XMLTemplate::decodeHex(text.substr(prefix), item.sourceUmid, 32)) throw ImplException(kErrHexLength);
    }
    readClock(element, L"clipBegin", item.clipBegin);
    readClock(element, L"clipEnd", item.clipEnd);
    readClock(element, L"begin", item.begin);
    readClock(element, L"end", item.end);
    // Each kind has its own code table, so a type value can be understood only together with the
    // kind.
    switch (kind) {
    case kItemRef: readType(element, item.type, parseSubStreamType); break;
    case kItemVideo: readType(element, item.type, parseVideoCodec); break;
    case kItemAudio: readType(element, item.type, parseAudioCodec); break;
    case kItemMetastream: readType(element, item.type, parseRtMetaType); break;
    default: break;
    }
    if (kind == kItemAudio) {
        if (attributeOf(element, L"trackSrc", text)) readTracks(text, item.sourceTracks);
        if (attributeOf(element, L"trackDst", text)) readTracks(text, item.destinationTracks);
    }
    // Kept as text and not converted. The limit counts UTF-8 bytes, not characters.
    if ((kind == kItemRef || kind == kItemAudio) && attributeOf(element, L"soundLevel", text)) {
        if (utf8Length(text) > kSoundLevelBytes) throw ImplException(kErrTextTooLong);
        item.soundLevel = toXmlText(text);
    }
    return item;
}

// Names are compared with their case. -1 tells the caller to pass over the element.
std::int32_t itemKind(const std::wstring& name) {
    if (name == L"ref") return kItemRef;
    if (name == L"video") return kItemVideo;
    if (name == L"audio") return kItemAudio;
    if (name == L"metastream") return kItemMetastream;
    return -1;
}

// Results with which work on an edit list goes on, although the library reported something; the
// caller still has to check that a list was returned.
bool accepted(std::int32_t result) {
    return result == META_OK || result == META_FORMAT_ERROR || result == META_WARNING || result == META_UNSUPPORTED;
}

// The metadata library's text of an edit list read against the index.
std::uint32_t normalise(const std::uint8_t* text, std::size_t length, IdxIndex* index, std::int32_t number,
                        std::vector<char>& out, std::int32_t& written) {
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return kErrEditlistParse;
    MetaErrorInfo info{};
    SmiEditlist* list = nullptr;
    const std::int32_t parsed = ParseEditlist(reinterpret_cast<const char*>(text), static_cast<std::int32_t>(length),
                                              &list, handle, &info);
    // The handle is needed for parsing only. Releasing it before the result is looked at covers
    // the failure path as well.
    metaDestroyParserHandle(handle);
    if (!accepted(parsed) || !list) {
        NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"parseImpl", __LINE__,
                             L"smiParseEditlist error:%d", parsed);
        // A refused result can still come with a list, which has to be freed here.
        if (list) smiFreeEditlist(&list);
        return kErrEditlistParse;
    }
    std::uint32_t code = 0;
    IdxEditlist* entry = nullptr;
    std::int32_t r = idxAllocateEditList(index, nullptr, &entry, 0);
    if (r != META_OK) {
        NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"parseImpl", __LINE__,
                             L"idxAllocateEditList error:%d", r);
        code = kErrEditlistParse;
    } else {
        // The written document keeps the edit list's own UMID.
        std::memcpy(entry->umid, list->umid + 10, kIdxUmidSize);
        entry->editlistId = number;
        // The entry needs its UMID and number before this step, which ties the list to the index.
        // The channel flags follow only when it succeeded.
        r = idxParseEditListPostProcess(entry, index, list);
        if (r != META_OK) {
            NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"parseImpl", __LINE__,
                                 L"idxParseEditListPostProcess error:%d", r);
            code = kErrEditlistParse;
        } else if ((r = smiSetEditItemAllChFlag(list)) != META_OK) {
            NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"parseImpl", __LINE__,
                                 L"idxMergeEditListComponent error:%d", r);
            code = kErrEditlistParse;
        }
    }
    // The items a reference may expand into can outgrow twice the text; the room grows to fit.
    std::size_t room = std::max(2 * length, length + 1000);
    // Starts with twice the text or the text plus 1000 bytes, whichever is larger: 300 bytes get
    // 1300, 5000 get 10000. Only a lack of room leads to another try; any other error ends the
    // loop.
    while (code == 0) {
        out.assign(room, 0);
        r = smiSrlzEditlist(out.data(), static_cast<std::int32_t>(room), list, entry->umid, &written);
        if (r == META_OK) break;
        if (r != META_OUTOFMEMORY || room >= kMaxDocumentBytes) {
            NorlLogger::logWrite(1, 4, false, L"EditlistStreamWriterImpl", L"parseImpl", __LINE__,
                                 L"smiSrlzEditlist error:%d", r);
            code = kErrSerialize;
        }
        // The doubling stops at the document limit, so that size gets one try of its own before
        // the call gives up.
        room = std::min<std::size_t>(room * 2, kMaxDocumentBytes);
    }
    // The caller frees the index after the list is gone, so the entry must not keep a pointer to
    // the list.
    if (entry) entry->smil = nullptr;
    smiFreeEditlist(&list);
    return code;
}

// Widens byte by byte, which is right only for ASCII such as the hex digits it is used for.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void set(DOMElement* element, const wchar_t* name, const std::wstring& value) {
    XMLTemplate::setAttribute(*element, name, value);
}

}  // namespace

// The record is reset first, so nothing of an earlier document remains. After an error it may be
// partly filled and should not be used.
std::uint32_t readEditlistDocument(const xercesc::DOMDocument* document, EditlistRecord& out) {
    out = EditlistRecord();
    const DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root || localName(root) != L"smil") return kErrBindRequired;
    return guardedCall([&] {
        std::wstring umid;
        // The list's own UMID is required and stands as bare hex digits, without the urn prefix
        // that src carries.
        if (!attributeOf(root, L"umid", umid) || !XMLTemplate::decodeHex(umid, out.umid, 32))
            throw ImplException(kErrHexLength);
        // A document without body or par gives a record with no items, not an error.
        const DOMElement* par = childNamed(childNamed(root, L"body"), L"par");
        for (const DOMNode* n = par ? par->getFirstChild() : nullptr; n; n = n->getNextSibling()) {
            if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
            // Unknown elements are skipped; the others keep their document order.
            const std::int32_t kind = itemKind(localName(n));
            if (kind >= 0) out.items.push_back(readItem(static_cast<const DOMElement*>(n), kind));
        }
    });
}

// On success the caller owns the index and must release it with idxFreeIndex; on failure the
// pointer is null.
std::uint32_t loadVolumeIndex(MetaVolumeFiles& volume, const std::wstring& qarinPath, IdxIndex** out) {
    *out = nullptr;
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume, qarinPath + L"\\");
    if (!file) return kErrNoIndexDocument;
    const std::vector<std::uint8_t> bytes(file->getBuffer(), file->getBuffer() + file->getSize());
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return kErrIndexParse;
    MetaIndexErrorInfo info{};
    const std::int32_t r = ParseIndex(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<std::int32_t>(bytes.size()), out, handle, &info, file->clipLimit());
    metaDestroyParserHandle(handle);
    // Stricter than for an edit list: here a warning from the library is also a failure. An index
    // returned along with the error is freed at once.
    if (r != META_OK) {
        NorlLogger::logWrite(1, 4, false, L"XMLImpl", L"XMLImpl::IndexParse", __LINE__, L"idxParseIndex error:%d", r);
        if (*out) idxFreeIndex(*out);
        *out = nullptr;
        return kErrIndexParse;
    }
    return 0;
}

std::uint32_t EditlistStreamWriterImpl::parse(const std::uint8_t* text, std::size_t length, MetaVolumeFiles* volume,
                                              const std::wstring& qarinPath, std::int32_t editlistNumber) {
    // The old document goes first, so after a failed parse there is none left to be stored by
    // mistake.
    release();
    m_stored = 0;
    if (!text || length > kMaxDocumentBytes) return kErrParse;
    if (!volume) return kErrNoIndexDocument;
    IdxIndex* index = nullptr;
    std::uint32_t code = loadVolumeIndex(*volume, qarinPath, &index);
    if (code != 0) return code;
    std::vector<char> normalised;
    std::int32_t written = 0;
    code = normalise(text, length, index, editlistNumber, normalised, written);
    // Freed before the code is checked, so success and failure both release it. The rewritten text
    // is a separate buffer and does not depend on it.
    idxFreeIndex(index);
    if (code != 0) return code;
    return guardedCall([&] {
        // Only the written part is parsed; the buffer is larger and filled with zeros behind it.
        XMLImpl::parse(reinterpret_cast<const std::uint8_t*>(normalised.data()), static_cast<std::size_t>(written),
                       "dmy.xml");
    });
}

// Changes the document only. Call store() afterwards to bring the new UMID into the output.
std::uint32_t EditlistStreamWriterImpl::setUmid(const std::uint8_t umid[32]) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* root = document()->getDocumentElement();
        if (!root) throw ImplException(kErrNoDocument);
        set(root, L"umid", wide(toHexText(umid, 32)));
    });
}

// The record is read from the document again on each call, so it reflects a preceding setUmid. The
// pointer refers to a member that the next call overwrites.
const EditlistRecord* EditlistStreamWriterImpl::getEditlistData(std::uint32_t& code) {
    if (!document()) {
        code = kErrNoDocument;
        return nullptr;
    }
    code = readEditlistDocument(document(), m_record);
    return code == 0 ? &m_record : nullptr;
}

// The stored mark is set only when serializing succeeded; parse() clears it again.
std::uint32_t EditlistStreamWriterImpl::store() {
    if (!document()) return kErrNoDocument;
    const std::uint32_t r = guardedCall([&] { serialize(m_output, kEditlistDocument); });
    if (r == 0) m_stored = 1;
    return r;
}

void EditlistStreamWriterImpl::close(std::uint32_t& code) {
    code = 0;
    release();
}

// Takes volume, path and target id from the provider, so one must be set. The number comes from
// the id, with "E0012" giving 12; an id of another length or first letter gives 0.
std::uint32_t EditlistStreamWriter::parse(const std::uint8_t* text, std::size_t length) {
    NRTMetaFileProvider* p = provider();
    if (!p) return recordResult(kErrNoIndexDocument);
    std::int32_t number = 0;
    const std::wstring& id = p->targetId();
    if (id.size() == 5 && id[0] == L'E')
        for (std::size_t i = 1; i < 5 && id[i] >= L'0' && id[i] <= L'9'; ++i) number = number * 10 + (id[i] - L'0');
    return recordResult(impl().parse(text, length, p->volume(), p->qarinPath(), number));
}

std::uint32_t EditlistNRTMetaStreamWriterImpl::init(const EditlistMasterMetadataRecord& record) {
    m_stored = 0;
    // The first rate code is read below with front(), which needs at least one entry.
    if (record.fpsCodes.empty()) return kErrConvert;
    // The elements are appended in the order in which they stand in the document, so moving a step
    // changes the output.
    return guardedCall([&] {
        DOMElement& root = createNrtDocument();
        XMLTemplate::setAttribute(appendChildElement(root, L"TargetMaterial"), L"umidRef",
                                  XMLTemplate::hexText(record.umid, 32));
        XMLTemplate::setAttribute(appendChildElement(root, L"Duration"), L"value",
                                  std::to_wstring(static_cast<std::uint64_t>(record.duration)));
        // The table carries one rate only: the first code counts, even when the record lists
        // several.
        DOMElement& table = appendLtcChangeTable(root, record.fpsCodes.front());
        for (const EditlistLtcChange& c : record.ltcChanges)
            appendLtcChange(table, static_cast<std::uint64_t>(c.frameCount), c.timecode, c.status);
        XMLTemplate::setAttribute(appendChildElement(root, L"CreationDate"), L"value",
                                  XMLTemplate::localDateText(record.creationDate));
    });
}

// Skips the first 10 of the 32 UMID bytes, since the index identifies an edit list by the part
// after them; normalise() uses the same offset when it fills the entry.
std::int32_t EditlistNRTMetaStreamWriterImpl::indexFrameRate(const NrtMeta& record) const {
    return indexEditlistFrameRate(indexRecord(), record.targetMaterialUmidRef + 10);
}

}  // namespace NorlWriter
