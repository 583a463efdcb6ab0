/*
 * Edits a disc index as a DOM document and turns it into typed records and back. A writer loads
 * the bytes chosen by IndexFile, changes entries in place and serializes the result with store.
 * Two routes lead through the document: a static binding tree maps whole records to elements,
 * while small helpers handle single attributes and entries directly. The editing methods need a
 * loaded document, and they run inside guardedCall, so helpers report failure by throwing and
 * callers see a return code. Edits after a store need another store to reach the output buffer.
 */
#include "writer/metafiles/mf_index_writer.h"

#include <algorithm>
#include <cstring>

#include "writer/metafiles/mf_guard.h"
#include "writer/metafiles/mf_binding.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metalib/meta_keywords.h"

namespace NorlWriter {

namespace XT = XMLTemplate;

namespace {

class ClipElement : public XT::ElementV<Index::Clip, Index::ClipTable> {
public:
    using ElementV::ElementV;
    // Playable starts at 1 while the counts and codes start at 0, so a clip counts as playable
    // unless something sets it otherwise.
    void initChild(Index::Clip& clip) const override {
        clip.ch = 0;
        clip.playable = 1;
        clip.aspectRatio = 0;
        clip.video = Index::Video{};
        clip.rtmeta = Index::RTMeta{};
    }
};

class ComponentElement : public XT::ElementV<Index::Component, Index::ComponentTable> {
public:
    using ElementV::ElementV;
    void initChild(Index::Component& component) const override {
        component.ch = 0;
        component.playable = 1;
        component.audio = Index::Audio{};
    }
};

class EditlistElement : public XT::ElementV<Index::Editlist, Index::EditlistTable> {
public:
    using ElementV::ElementV;
    void initChild(Index::Editlist& editlist) const override { editlist.aspectRatio = 0; }
};

class ComponentTableElement : public XT::ElementS<Index::ComponentTable, Index::IndexData> {
public:
    using ElementS::ElementS;
    // Clears the whole path array, so an index without a component table leaves no old path in the
    // record.
    void resetChildren(Index::IndexData& index) const override {
        std::fill(std::begin(index.componentTable.path), std::end(index.componentTable.path), L'\0');
    }
};

using IndexAudioElement = XT::ElementArray<Index::Audio, Index::Clip, 8>;

// The attributes that video and audio entries have in common, bound to whichever record type is
// given. A 22-byte umid is 44 hex digits in the file.
template <class R>
struct MediaAttributes {
    XT::AttributeHex<R, 22> umid{L"umid", &R::umid};
    XT::AttributeString<R, 13> file{L"file", &R::file};
    XT::AttributeInt64U<R> header{L"header", &R::header};
};

// Describes the index element by element, from the leaves up to the root. Elements hold pointers
// to attributes and child elements that are members of the same object, so a copied or moved tree
// would point into the old one. Members are initialised in declaration order, so a value that a
// later member is built from has to stay above it.
struct IndexTree {
    MediaAttributes<Index::Video> video;
    XT::AttributeEnum<Index::Video> videoType{L"type", &Index::Video::type, videoCodecText, parseVideoCodec};
    XT::AttributeEnum<Index::Video> subStreamType{L"type", &Index::Video::type, subStreamTypeText,
                                                  parseSubStreamType};
    XT::AttributeInt64U<Index::Video> clipBegin{L"clipBegin", &Index::Video::clipBegin};
    XT::ElementS<Index::Video, Index::Clip> videoElement{
        L"video", &Index::Clip::video, {&video.umid, &video.file, &videoType, &video.header, &clipBegin}, {}};
    // Reuses the video attributes except for the type, which has a table of its own: the same
    // field holds a sub-stream code here and a video codec code in the video element.
    XT::ElementS<Index::SubStream, Index::Clip> subStreamElement{
        L"subStream", &Index::Clip::subStream, {&video.umid, &video.file, &subStreamType, &video.header, &clipBegin},
        {}};

    MediaAttributes<Index::Audio> audio;
    XT::AttributeEnum<Index::Audio> audioType{L"type", &Index::Audio::type, audioCodecText, parseAudioCodec};
    XT::TrackDstAttribute<Index::Audio> trackDst{L"trackDst", &Index::Audio::trackDst};
    // One list serves the audio of clips and of components, so an attribute added here appears in
    // both. It has to stay above the two elements built from it.
    std::vector<const XT::Attribute<Index::Audio>*> audioAttributes{&audio.umid, &audio.file, &audioType,
                                                                     &audio.header, &trackDst};
    IndexAudioElement clipAudio{L"audio", &Index::Clip::audio, &Index::Clip::ch, &Index::Clip::audioRead,
                                audioAttributes, {}};
    XT::ElementS<Index::Audio, Index::Component> componentAudio{L"audio", &Index::Component::audio, audioAttributes,
                                                                 {}};

    XT::AttributeString<Index::Meta, 13> metaFile{L"file", &Index::Meta::file};
    XT::MetaTypeAttribute<Index::Meta> metaType{L"type", &Index::Meta::type};
    XT::ElementV<Index::Meta, Index::Clip> clipMeta{L"meta", &Index::Clip::meta, {&metaFile, &metaType}, {}};
    XT::ElementS<Index::Meta, Index::Editlist> editlistMeta{L"meta", &Index::Editlist::meta, {&metaFile, &metaType},
                                                            {}};

    XT::AttributeString<Index::RTMeta, 13> rtmetaFile{L"file", &Index::RTMeta::file};
    XT::RtmetaTypeAttribute<Index::RTMeta> rtmetaType{L"type", &Index::RTMeta::type};
    XT::AttributeInt64U<Index::RTMeta> rtmetaHeader{L"header", &Index::RTMeta::header};
    XT::ElementS<Index::RTMeta, Index::Clip> rtmeta{
        L"rtmeta", &Index::Clip::rtmeta, {&rtmetaFile, &rtmetaType, &rtmetaHeader}, {}};

    XT::AttributeString<Index::Clip, 6> clipId{L"clipId", &Index::Clip::clipId};
    XT::AttributeHex<Index::Clip, 22> clipUmid{L"umid", &Index::Clip::umid};
    XT::AttributeString<Index::Clip, 13> clipFile{L"file", &Index::Clip::file};
    XT::AttributeFps<Index::Clip> clipFps{L"fps", &Index::Clip::fps};
    XT::AttributeInt64U<Index::Clip> clipDur{L"dur", &Index::Clip::dur};
    XT::AttributeUInt32<Index::Clip> clipCh{L"ch", &Index::Clip::ch};
    XT::AttributeCodeTable<Index::Clip> clipAspect = XT::AspectRatioAttribute(L"aspectRatio", &Index::Clip::aspectRatio);
    XT::AttributeReferer<Index::Clip> clipReferer{L"referer", &Index::Clip::referer};
    XT::AttributeBool<Index::Clip> clipPlayable{L"playable", &Index::Clip::playable};
    // The child list gives the order video, audio, subStream, meta, rtmeta. addMeta relies on it
    // when it places a new meta entry before rtmeta.
    ClipElement clip{L"clip",
                     &Index::ClipTable::clips,
                     {&clipId, &clipUmid, &clipFile, &clipFps, &clipDur, &clipCh, &clipAspect, &clipReferer,
                      &clipPlayable},
                     {&videoElement, &clipAudio, &subStreamElement, &clipMeta, &rtmeta}};

    XT::AttributeString<Index::Editlist, 6> editlistId{L"editlistId", &Index::Editlist::editlistId};
    XT::AttributeHex<Index::Editlist, 22> editlistUmid{L"umid", &Index::Editlist::umid};
    XT::AttributeString<Index::Editlist, 13> editlistFile{L"file", &Index::Editlist::file};
    // An edit list can mix several frame rates and codecs, so these two attributes are lists of
    // codes, while a clip has a single one of each.
    XT::AttributeCodeList<Index::Editlist> editlistFps{L"fps", &Index::Editlist::fps, fpsText, parseFpsText};
    XT::AttributeInt64U<Index::Editlist> editlistDur{L"dur", &Index::Editlist::dur};
    XT::AttributeUInt32<Index::Editlist> editlistCh{L"ch", &Index::Editlist::ch};
    XT::AttributeCodeTable<Index::Editlist> editlistAspect =
        XT::AspectRatioAttribute(L"aspectRatio", &Index::Editlist::aspectRatio);
    XT::AttributeCodeList<Index::Editlist> editlistCodec{L"videoCodec", &Index::Editlist::videoCodec, videoCodecText,
                                                         parseVideoCodec};
    EditlistElement editlist{L"editlist",
                             &Index::EditlistTable::editlists,
                             {&editlistId, &editlistUmid, &editlistFile, &editlistFps, &editlistDur, &editlistCh,
                              &editlistAspect, &editlistCodec},
                             {&editlistMeta}};

    XT::AttributeString<Index::Component, 6> componentId{L"componentId", &Index::Component::componentId};
    XT::AttributeHex<Index::Component, 22> componentUmid{L"umid", &Index::Component::umid};
    XT::AttributeString<Index::Component, 13> componentFile{L"file", &Index::Component::file};
    XT::AttributeInt64U<Index::Component> componentDur{L"dur", &Index::Component::dur};
    XT::AttributeFps<Index::Component> componentFps{L"fps", &Index::Component::fps};
    XT::AttributeUInt32<Index::Component> componentCh{L"ch", &Index::Component::ch};
    XT::AttributeReferer<Index::Component> componentReferer{L"referer", &Index::Component::referer};
    XT::AttributeBool<Index::Component> componentPlayable{L"playable", &Index::Component::playable};
    ComponentElement component{L"component",
                               &Index::ComponentTable::components,
                               {&componentId, &componentUmid, &componentFile, &componentDur, &componentFps,
                                &componentCh, &componentReferer, &componentPlayable},
                               {&componentAudio}};

    XT::AttributeString<Index::ClipTable, 13> clipTablePath{L"path", &Index::ClipTable::path};
    XT::ElementS<Index::ClipTable, Index::IndexData> clipTable{
        L"clipTable", &Index::IndexData::clipTable, {&clipTablePath}, {&clip}};
    XT::AttributeString<Index::EditlistTable, 13> editlistTablePath{L"path", &Index::EditlistTable::path};
    XT::ElementS<Index::EditlistTable, Index::IndexData> editlistTable{
        L"editlistTable", &Index::IndexData::editlistTable, {&editlistTablePath}, {&editlist}};
    // One character longer than the edit list's path: /QARIN/CMPTR/ has 13 characters and needs 14
    // with its terminator, while /QARIN/EDTR/ has 12 and needs 13.
    XT::AttributeString<Index::ComponentTable, 14> componentTablePath{L"path", &Index::ComponentTable::path};
    ComponentTableElement componentTable{
        L"componentTable", &Index::IndexData::componentTable, {&componentTablePath}, {&component}};
    XT::AttributeHex<Index::IndexData, 16> qarinId{L"qarinId", &Index::IndexData::qarinId};
    XT::RootElement<Index::IndexData> root{
        L"indexFile", {&qarinId}, {&clipTable, &editlistTable, &componentTable}};
};

// Built once on first use and then shared by every writer as const. The static object also never
// moves, which its inner pointers need.
const IndexTree& tree() {
    static const IndexTree t;
    return t;
}

const wchar_t* const kRoot = L"indexFile";
const wchar_t* const kComponentPath = L"/QARIN/CMPTR/";


// Gives the new element the namespace of an existing one, or none when like is null. Without it an
// added entry would be serialized outside the document's namespace. The converted name is a
// temporary that lives until the call returns.
xercesc::DOMElement* createElement(xercesc::DOMDocument* document, const xercesc::DOMElement* like,
                                   const std::wstring& name) {
    const XMLCh* ns = like ? like->getNamespaceURI() : nullptr;
    return document->createElementNS(ns, reinterpret_cast<const XMLCh*>(toXmlText(name).c_str()));
}

// Widens character by character, which is right only for ASCII, such as the hex digits and frame
// rate texts passed in here.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Skips the first 10 of the 32 bytes, as the index carries only the last 22, written as 44 hex
// digits.
std::wstring umidText(const std::uint8_t* umid32) { return wide(toHexText(umid32 + 10, 22)); }

using xercesc::DOMElement;
using xercesc::DOMNode;

struct TableNames {
    const wchar_t* table;
    const wchar_t* entry;
    const wchar_t* idAttr;
};
// Components take the default branch, so a new table kind needs its own case or it would be edited
// as a component.
TableNames indexNames(IndexTable t) {
    switch (t) {
        case IndexTable::Clips: return {L"clipTable", L"clip", L"clipId"};
        case IndexTable::Editlists: return {L"editlistTable", L"editlist", L"editlistId"};
        default: return {L"componentTable", L"component", L"componentId"};
    }
}

DOMElement* rootChild(const XMLImpl& doc, const std::wstring& name) {
    if (!doc.document()) return nullptr;
    return findChild(doc.document()->getDocumentElement(), name);
}

DOMElement* findEntry(const XMLImpl& doc, IndexTable t, const std::wstring& id) {
    const TableNames n = indexNames(t);
    DOMElement* found = nullptr;
    // The callback returns false to stop the walk, so the first entry with the id wins.
    forEachChildElement(rootChild(doc, n.table), n.entry, [&](DOMElement* e) {
        if (attributeText(e, n.idAttr) != id) return true;
        found = e;
        return false;
    });
    return found;
}

// Must be called inside guardedCall, which turns the exception into kErrNotFound for the caller.
DOMElement* findEntryOrThrow(const XMLImpl& doc, IndexTable t, const std::wstring& id) {
    DOMElement* e = findEntry(doc, t, id);
    if (!e) throw ImplException(kErrNotFound);
    return e;
}

// Replaces one occurrence only, so a later part of the name that happens to match the old id stays
// as it is.
void replaceFirst(std::wstring& s, const std::wstring& from, const std::wstring& to) {
    const auto pos = s.find(from);
    if (pos != std::wstring::npos) s.replace(pos, from.size(), to);
}

// Walks the whole subtree, because a clip's video, audio and meta children name their own files.
// Renaming C0001 to C0002 turns C0001M01.XML into C0002M01.XML, and elements without a file
// attribute do not gain one.
void renameFiles(DOMElement* e, const std::wstring& oldId, const std::wstring& newId) {
    if (findAttribute(e, L"file")) {
        std::wstring v = attributeText(e, L"file");
        replaceFirst(v, oldId, newId);
        setAttributeText(e, L"file", v);
    }
    for (DOMNode* n = e->getFirstChild(); n; n = n->getNextSibling())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) renameFiles(static_cast<DOMElement*>(n), oldId, newId);
}

// Splits at XML white space. Runs of it and blanks at either end produce no empty parts, so two
// ids with three spaces between them still give two entries.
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

}  // namespace

// Takes exactly two digits per byte in either case: with count 2, 0aFF gives the bytes 0x0A and
// 0xFF. A wrong length leaves out untouched, but a bad digit is found only on reaching it, after
// the earlier bytes were written.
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
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer texts are refused,
    // leading zeros included.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - L'0');
        // Tests before multiplying, since the product itself could wrap. With v at
        // 1844674407370955161 a next digit of 5 still passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // Assigned only after the last digit, so a refused text leaves out as it was.
    out = v;
    return true;
}

// The pointer leads into the listing's own vector and stays valid only until that list changes;
// null means that no entry has the id.
const IndexListingEntry* IndexListing::find(IndexTable t, const std::wstring& id) const {
    for (const auto& e : table(t))
        if (e.id == id) return &e;
    return nullptr;
}

// Reads the disc anew each time, unlike load, which may be served from the cache. The separator is
// added because IndexFile appends the file name directly to the folder.
std::uint32_t IndexStreamWriter::loadFromVolume(MetaVolumeFiles& volume, const std::wstring& qarinPath) {
    const std::shared_ptr<const IndexFile> file = IndexFile::readIndexFile(volume, qarinPath + L"\\");
    if (!file) return recordResult(kErrNoIndexFile);
    return recordResult(impl().load(file->getBuffer(), file->getSize()));
}

// Reads the document directly instead of through the binding tree, so one malformed attribute does
// not cost the whole listing. Flags tell whether the disc id and each duration could be read.
bool IndexStreamWriterImpl::getIndexData(IndexListing& out) const {
    out = IndexListing();
    if (!document()) return false;
    const DOMElement* root = document()->getDocumentElement();
    out.qarinIdValid = hexToBytes(attributeText(root, L"qarinId"), out.qarinId, 16);
    for (IndexTable t : {IndexTable::Clips, IndexTable::Editlists, IndexTable::Components}) {
        const TableNames n = indexNames(t);
        auto& list = t == IndexTable::Clips ? out.clips : t == IndexTable::Editlists ? out.editlists : out.components;
        forEachChildElement(rootChild(*this, n.table), n.entry, [&](DOMElement* e) {
            IndexListingEntry entry;
            entry.id = attributeText(e, n.idAttr);
            // Fills the last 22 of the 32 bytes. The result is not looked at, so an entry with a
            // malformed umid is still listed.
            hexToBytes(attributeText(e, L"umid"), entry.umid + 10, 22);
            entry.durValid = decimalToU64(attributeText(e, L"dur"), entry.dur);
            entry.referer = splitSpaces(attributeText(e, L"referer"));
            forEachChildElement(e, L"meta", [&](DOMElement* m) {
                // Type and file are added together, so the same position in both vectors belongs
                // to one meta entry.
                entry.metaTypes.push_back(attributeText(m, L"type"));
                entry.metaFiles.push_back(attributeText(m, L"file"));
                return true;
            });
            list.push_back(std::move(entry));
            return true;
        });
    }
    return true;
}

std::uint32_t IndexStreamWriterImpl::deleteEntry(IndexTable t, const std::wstring& id) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* e = findEntryOrThrow(*this, t, id);
        DOMNode* table = e->getParentNode();
        // removeChild only detaches the node; release gives its memory back to the document, and e
        // must not be used after that. The table pointer is taken beforehand for this reason.
        table->removeChild(e)->release();
        // An index without components has no component table at all.
        if (t == IndexTable::Components && !findChild(table, indexNames(t).entry))
            table->getParentNode()->removeChild(table)->release();
    });
}

// Changes the id and the file names inside the entry. Referer lists of other entries that mention
// the old id are left alone and are set through setReferer.
std::uint32_t IndexStreamWriterImpl::renameEntry(IndexTable t, const std::wstring& oldId, const std::wstring& newId) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* e = findEntryOrThrow(*this, t, oldId);
        setAttributeText(e, indexNames(t).idAttr, newId);
        renameFiles(e, oldId, newId);
    });
}

// Replaces the complete list. An empty one removes the attribute instead of leaving it blank.
std::uint32_t IndexStreamWriterImpl::setReferer(IndexTable t, const std::wstring& id,
                                                const std::vector<std::wstring>& referer) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* e = findEntryOrThrow(*this, t, id);
        if (referer.empty()) {
            if (findAttribute(e, L"referer")) e->removeAttribute(reinterpret_cast<const XMLCh*>(u"referer"));
            return;
        }
        std::wstring text;
        // Joins with single spaces and none in front, for example E0001 E0002, which splitSpaces
        // takes apart again when listing.
        for (const auto& r : referer) text += (text.empty() ? L"" : L" ") + r;
        setAttributeText(e, L"referer", text);
    });
}

// Removes the first meta entry of that type and leaves others of the same type in place. A missing
// clip and a missing type both give kErrNotFound.
std::uint32_t IndexStreamWriterImpl::removeMeta(const std::wstring& clipId, const std::wstring& type) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* e = findEntryOrThrow(*this, IndexTable::Clips, clipId);
        DOMElement* meta = nullptr;
        forEachChildElement(e, L"meta", [&](DOMElement* m) {
            if (attributeText(m, L"type") != type) return true;
            meta = m;
            return false;
        });
        if (!meta) throw ImplException(kErrNotFound);
        e->removeChild(meta)->release();
    });
}

std::uint32_t IndexStreamWriterImpl::addMeta(const std::wstring& clipId, const std::wstring& file,
                                             const std::wstring& type) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        DOMElement* e = findEntryOrThrow(*this, IndexTable::Clips, clipId);
        DOMElement* meta = createElement(e->getOwnerDocument(), e, L"meta");
        setAttributeText(meta, L"file", file);
        setAttributeText(meta, L"type", type);
        // Stays null when the clip has no rtmeta element, and insertBefore then appends at the
        // end. Either way the order of the clip's children is kept.
        DOMNode* before = nullptr;
        forEachChildElement(e, L"rtmeta", [&](DOMElement* r) {
            before = r;
            return false;
        });
        e->insertBefore(meta, before);
    });
}

std::uint32_t IndexStreamWriterImpl::load(const std::uint8_t* bytes, std::size_t length) {
    // Reset before parsing, so that output stored from an earlier document does not count as the
    // result for this one, even when the parse fails.
    m_stored = 0;
    return guardedCall([&] { parse(bytes, length, "INDEX.XML"); });
}

const Index::IndexData* IndexStreamWriterImpl::getIndexData(std::uint32_t& code) {
    code = 0;
    if (!document()) {
        code = kErrNoDocument;
        return nullptr;
    }
    // The record is read into a new object that replaces the old one only on success. After a
    // failure the earlier record and pointers to it remain valid; after a success pointers from
    // the previous call dangle. The writer owns what it returns.
    auto fresh = std::make_unique<Index::IndexData>();
    code = guardedCall([&] { tree().root.read(*document(), *fresh); });
    if (code) return nullptr;
    m_data = std::move(fresh);
    return m_data.get();
}

// Serializes into the caller's buffer and leaves m_stored alone, so it serves for a copy that is
// not meant to be flushed.
std::uint32_t IndexStreamWriterImpl::store(SharedByteBuffer& out) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] { serialize(out, kIndexDocument); });
}

// Only the writer's own buffer is what a flush puts on the disc.
std::uint32_t IndexStreamWriterImpl::store() {
    const std::uint32_t r = store(m_output);
    if (r == 0) m_stored = 1;
    return r;
}

void IndexStreamWriterImpl::close(std::uint32_t& code) {
    code = 0;
    release();
}

// May be served from the cache, so several writers on one volume can share a single disc read.
// Each still parses the bytes into its own document.
std::uint32_t IndexStreamWriter::load(MetaVolumeFiles& volume, const std::wstring& folder) {
    const std::shared_ptr<const IndexFile> file = IndexFile::loadIndexFile(volume, folder);
    if (!file) return recordResult(kErrNoIndexFile);
    return recordResult(impl().load(file->getBuffer(), file->getSize()));
}

std::uint32_t IndexStreamWriter::loadAndCheck(MetaVolumeFiles& volume, const std::wstring& folder,
                                              const _Clip_Param& param, bool& componentFlag, std::string& discId) {
    const std::shared_ptr<const IndexFile> file = IndexFile::loadIndexFile(volume, folder);
    if (!file) return recordResult(kErrNoIndexFile);
    return recordResult(impl().loadAndCheck(*file, param, componentFlag, discId));
}

std::uint32_t IndexStreamWriterImpl::addComponent(const IndexComponentEntry& entry) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        // The table can be absent, because deleteEntry removes it together with the last
        // component. It is created on demand and appended last, behind the clip and edit list
        // tables.
        xercesc::DOMElement* table = findElement({kRoot, L"componentTable"});
        if (!table) {
            xercesc::DOMElement* root = findElement({kRoot});
            if (!root) throw ImplException(kErrBindRequired);
            table = createElement(document(), root, L"componentTable");
            setAttributeText(table, L"path", kComponentPath);
            root->appendChild(table);
        }
        const char* fps = metaFpsText(entry.fps);
        // The frame rate needs a text and the name exactly five characters. Five characters plus a
        // suffix such as C01.SMI make 12, which with a terminator fills the 13 places the binding
        // tree gives a file name.
        if (!fps || entry.name.size() != 5) throw ImplException(kErrConvert);
        xercesc::DOMElement* c = createElement(document(), table, L"component");
        setAttributeText(c, L"componentId", entry.name);
        setAttributeText(c, L"umid", umidText(entry.umid));
        setAttributeText(c, L"file", entry.name + L"C01.SMI");
        setAttributeText(c, L"dur", std::to_wstring(entry.dur));
        setAttributeText(c, L"fps", wide(fps));
        setAttributeText(c, L"ch", std::to_wstring(entry.ch));
        setAttributeText(c, L"playable", entry.playable ? L"true" : L"false");
        // A component carries a single audio entry here, which is why the destination is always
        // CH1.
        xercesc::DOMElement* a = createElement(document(), table, L"audio");
        setAttributeText(a, L"umid", umidText(entry.audioUmid));
        setAttributeText(a, L"file", entry.name + L"A01.MXF");
        setAttributeText(a, L"type", entry.audioType);
        setAttributeText(a, L"header", std::to_wstring(entry.header));
        setAttributeText(a, L"trackDst", L"CH1");
        c->appendChild(a);
        // Attached last, when the audio child and all attributes are in place.
        table->appendChild(c);
    });
}

std::uint32_t IndexStreamWriterImpl::addEditlist(const IndexEditlistEntry& entry) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        const TableNames n = indexNames(IndexTable::Editlists);
        DOMElement* root = document()->getDocumentElement();
        DOMElement* table = findChild(root, n.table);
        if (!table) {
            table = createElement(document(), root, n.table);
            setAttributeText(table, L"path", L"/QARIN/EDTR/");
            // Schema order: after the clip table, before the component table.
            root->insertBefore(table, findChild(root, L"componentTable"));
        }
        // Builds the space-separated list for a code list attribute and passes over codes without
        // a text. Video codes 5, 23 and 22 give DLQ50 MPEG2HD35_1920_1080_MP@HL, since 23 has
        // none. The catch is needed because guardedCall does not translate EnumTextError, which
        // would otherwise leave this method as an exception.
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
        DOMElement* e = appendChildElement(table, n.entry);
        setAttributeText(e, n.idAttr, entry.id);
        setAttributeText(e, L"umid", umidText(entry.umid));
        setAttributeText(e, L"file", entry.id + L"E01.SMI");
        const std::wstring fps = codes(entry.fps, fpsText);
        // The attribute is left out when no code had a text, as an empty list would name no frame
        // rate. The video codecs below are treated the same way.
        if (!fps.empty()) setAttributeText(e, L"fps", fps);
        setAttributeText(e, L"dur", std::to_wstring(entry.dur));
        setAttributeText(e, L"ch", std::to_wstring(entry.ch));
        if (!entry.aspectRatio.empty()) setAttributeText(e, L"aspectRatio", entry.aspectRatio);
        const std::wstring video = codes(entry.videoCodecs, videoCodecText);
        if (!video.empty()) setAttributeText(e, L"videoCodec", video);
        // Each edit list gets one meta entry for its M01.XML, which is the file
        // makeNrtMetaFilePath names for an id starting with E.
        DOMElement* meta = appendChildElement(e, L"meta");
        setAttributeText(meta, L"file", entry.id + L"M01.XML");
        setAttributeText(meta, L"type", L"LM-Meta");
    });
}

std::uint32_t IndexStreamWriterImpl::addClip(const Index::Clip& clip) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        xercesc::DOMElement* table = findElement({kRoot, L"clipTable"});
        // Unlike the other two tables, the clip table is not created on demand: an index without
        // one is refused.
        if (!table) throw ImplException(kErrBindRequired);
        tree().clip.toXML(*document(), *table, clip, 0);
        // A clip without a sub-stream has no file to name: the index reader refuses an empty entry.
        xercesc::DOMElement* added = table->getLastElementChild();
        // toXML has just appended the clip, so it is the table's last element. An empty file name
        // in the record marks a clip without a sub-stream.
        xercesc::DOMElement* subStream = added && clip.subStream.file[0] == L'\0' ? findChild(added, L"subStream") : nullptr;
        if (subStream) added->removeChild(subStream)->release();
    });
}

// Builds a new element from the record and puts it where the old one stood, so the order of
// entries is kept. Since nothing is merged, whatever the record does not hold is gone from the
// entry afterwards.
template <class R, class B>
std::uint32_t IndexStreamWriterImpl::replaceEntry(const std::wstring& table, const std::wstring& element,
                                                  const std::wstring& attribute, const std::wstring& id,
                                                  const B& binder, const R& record) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        xercesc::DOMElement* old = findElementWithAttribute({kRoot, table, element}, attribute, id);
        if (!old) throw ImplException(kErrNotFound);
        // Takes namespace and tag name from the old entry, so the replacement matches the loaded
        // document.
        xercesc::DOMElement* fresh = document()->createElementNS(old->getNamespaceURI(), old->getTagName());
        // Filled next to the old entry, so its children find the document's namespace.
        old->getParentNode()->insertBefore(fresh, old);
        try {
            binder.fill(*document(), *fresh, record, 0);
        } catch (...) {
            // Takes the half-filled element out again, so a failed update leaves the document with
            // only the old entry. The rethrown exception then goes to guardedCall for its return
            // code.
            fresh->getParentNode()->removeChild(fresh)->release();
            throw;
        }
        // Done only once the new entry is complete; until then both stand side by side in the
        // table.
        old->getParentNode()->removeChild(old)->release();
    });
}

// The clipId argument only finds the old entry. The new element's id is written from the record,
// so the two have to agree unless the id is meant to change.
std::uint32_t IndexStreamWriterImpl::updateClip(const std::wstring& clipId, const Index::Clip& clip) {
    return replaceEntry(L"clipTable", L"clip", L"clipId", clipId, tree().clip, clip);
}

std::uint32_t IndexStreamWriterImpl::updateComponent(const std::wstring& componentId,
                                                     const Index::Component& component) {
    return replaceEntry(L"componentTable", L"component", L"componentId", componentId, tree().component, component);
}

std::uint32_t IndexStreamWriterImpl::updateEditlist(const std::wstring& editlistId, const Index::Editlist& editlist) {
    return replaceEntry(L"editlistTable", L"editlist", L"editlistId", editlistId, tree().editlist, editlist);
}

std::uint32_t IndexStreamWriterImpl::deleteClip(const std::wstring& clipId) {
    return deleteEntry(IndexTable::Clips, clipId);
}

// Deleting the last component also removes the component table, which addComponent creates again
// when needed.
std::uint32_t IndexStreamWriterImpl::deleteComponent(const std::wstring& componentId) {
    return deleteEntry(IndexTable::Components, componentId);
}

std::uint32_t IndexStreamWriterImpl::deleteEditlist(const std::wstring& editlistId) {
    return deleteEntry(IndexTable::Editlists, editlistId);
}

}  // namespace NorlWriter
