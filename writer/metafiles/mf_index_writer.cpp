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
    void resetChildren(Index::IndexData& index) const override {
        std::fill(std::begin(index.componentTable.path), std::end(index.componentTable.path), L'\0');
    }
};

using IndexAudioElement = XT::ElementArray<Index::Audio, Index::Clip, 8>;

template <class R>
struct MediaAttributes {
    XT::AttributeHex<R, 22> umid{L"umid", &R::umid};
    XT::AttributeString<R, 13> file{L"file", &R::file};
    XT::AttributeInt64U<R> header{L"header", &R::header};
};

struct IndexTree {
    MediaAttributes<Index::Video> video;
    XT::AttributeEnum<Index::Video> videoType{L"type", &Index::Video::type, videoCodecText, parseVideoCodec};
    XT::AttributeEnum<Index::Video> subStreamType{L"type", &Index::Video::type, subStreamTypeText,
                                                  parseSubStreamType};
    XT::AttributeInt64U<Index::Video> clipBegin{L"clipBegin", &Index::Video::clipBegin};
    XT::ElementS<Index::Video, Index::Clip> videoElement{
        L"video", &Index::Clip::video, {&video.umid, &video.file, &videoType, &video.header, &clipBegin}, {}};
    XT::ElementS<Index::SubStream, Index::Clip> subStreamElement{
        L"subStream", &Index::Clip::subStream, {&video.umid, &video.file, &subStreamType, &video.header, &clipBegin},
        {}};

    MediaAttributes<Index::Audio> audio;
    XT::AttributeEnum<Index::Audio> audioType{L"type", &Index::Audio::type, audioCodecText, parseAudioCodec};
    XT::TrackDstAttribute<Index::Audio> trackDst{L"trackDst", &Index::Audio::trackDst};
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
    ClipElement clip{L"clip",
                     &Index::ClipTable::clips,
                     {&clipId, &clipUmid, &clipFile, &clipFps, &clipDur, &clipCh, &clipAspect, &clipReferer,
                      &clipPlayable},
                     {&videoElement, &clipAudio, &subStreamElement, &clipMeta, &rtmeta}};

    XT::AttributeString<Index::Editlist, 6> editlistId{L"editlistId", &Index::Editlist::editlistId};
    XT::AttributeHex<Index::Editlist, 22> editlistUmid{L"umid", &Index::Editlist::umid};
    XT::AttributeString<Index::Editlist, 13> editlistFile{L"file", &Index::Editlist::file};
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
    XT::AttributeString<Index::ComponentTable, 14> componentTablePath{L"path", &Index::ComponentTable::path};
    ComponentTableElement componentTable{
        L"componentTable", &Index::IndexData::componentTable, {&componentTablePath}, {&component}};
    XT::AttributeHex<Index::IndexData, 16> qarinId{L"qarinId", &Index::IndexData::qarinId};
    XT::RootElement<Index::IndexData> root{
        L"indexFile", {&qarinId}, {&clipTable, &editlistTable, &componentTable}};
};

const IndexTree& tree() {
    static const IndexTree t;
    return t;
}

void copyText(wchar_t* destination, std::size_t size, const std::wstring& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), destination);
    destination[n] = L'\0';
}

std::int32_t aspectRatioCode(const std::wstring& text) {
    if (text == L"4:3") return 1;
    if (text == L"16:9") return 2;
    if (text == L"mixed") return 3;
    return 0;
}

const wchar_t* const kRoot = L"indexFile";
const wchar_t* const kComponentPath = L"/QARIN/CMPTR/";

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

}  // namespace

std::uint32_t IndexStreamWriterImpl::load(const std::uint8_t* bytes, std::size_t length) {
    m_stored = 0;
    return guardedCall([&] { parse(bytes, length, "INDEX.XML"); });
}

const Index::IndexData* IndexStreamWriterImpl::getIndexData(std::uint32_t& code) {
    code = 0;
    if (!document()) {
        code = kErrNoDocument;
        return nullptr;
    }
    auto fresh = std::make_unique<Index::IndexData>();
    code = guardedCall([&] { tree().root.read(*document(), *fresh); });
    if (code) return nullptr;
    m_data = std::move(fresh);
    return m_data.get();
}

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
    return guardedCall([&] {
        xercesc::DOMElement* table = findElement({kRoot, L"editlistTable"});
        if (!table) throw ImplException(kErrBindRequired);
        Index::Editlist e;
        copyText(e.editlistId, std::size(e.editlistId), entry.id);
        std::copy(entry.umid + 10, entry.umid + 32, e.umid);
        copyText(e.file, std::size(e.file), entry.id + L"E01.SMI");
        e.fps = entry.fps;
        e.dur = entry.dur;
        e.ch = entry.ch;
        e.aspectRatio = aspectRatioCode(entry.aspectRatio);
        e.videoCodec = entry.videoCodecs;
        copyText(e.meta.file, std::size(e.meta.file), entry.id + L"M01.XML");
        e.meta.type.code = 1;
        tree().editlist.toXML(*document(), *table, e, 0);
    });
}

std::uint32_t IndexStreamWriterImpl::addClip(const Index::Clip& clip) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        xercesc::DOMElement* table = findElement({kRoot, L"clipTable"});
        if (!table) throw ImplException(kErrBindRequired);
        tree().clip.toXML(*document(), *table, clip, 0);
        // A clip without a sub-stream has no file to name: the index reader refuses an empty entry.
        xercesc::DOMElement* added = table->getLastElementChild();
        xercesc::DOMElement* subStream = added && clip.subStream.file[0] == L'\0' ? findChild(added, L"subStream") : nullptr;
        if (subStream) added->removeChild(subStream)->release();
    });
}

template <class R, class B>
std::uint32_t IndexStreamWriterImpl::replaceEntry(const std::wstring& table, const std::wstring& element,
                                                  const std::wstring& attribute, const std::wstring& id,
                                                  const B& binder, const R& record) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        xercesc::DOMElement* old = findElementWithAttribute({kRoot, table, element}, attribute, id);
        if (!old) throw ImplException(kErrNotFound);
        xercesc::DOMElement* fresh = document()->createElementNS(old->getNamespaceURI(), old->getTagName());
        // Filled next to the old entry, so its children find the document's namespace.
        old->getParentNode()->insertBefore(fresh, old);
        try {
            binder.fill(*document(), *fresh, record, 0);
        } catch (...) {
            fresh->getParentNode()->removeChild(fresh)->release();
            throw;
        }
        old->getParentNode()->removeChild(old)->release();
    });
}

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

std::uint32_t IndexStreamWriterImpl::removeEntry(const std::wstring& table, const std::wstring& element,
                                                 const std::wstring& attribute, const std::wstring& id,
                                                 bool dropEmptyTable) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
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
