/*
 * Builds a clip's SMIL document from its master metadata and keeps it as a DOM until it is
 * serialised. init() first turns the metadata into a flat record, then a constant tree of element
 * and attribute objects walks that record and writes the XML. Each attribute object names the XML
 * attribute and the record field behind it, so the layout of the document is declared in one
 * place. Renaming and storing work on the document that init() or load() left behind. The document
 * work runs inside guardedCall, whose result is the code returned to the caller.
 */
#include "writer/metafiles/mf_clip_info_writer.h"

#include <algorithm>
#include <limits>

#include "writer/metafiles/mf_binding.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_store.h"

namespace NorlWriter {

using namespace XMLTemplate;
using Record = StructTRUVKOBMasterMetadataEx;

namespace {

const wchar_t kClipInfoNamespace[] = L"urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo";
const wchar_t kSubStreamText[] = L"LM-SubStream";
const wchar_t kMetastreamSuffix[] = L"R01.BIM";
constexpr std::uint32_t kMaxAudioChannels = 8;

// Takes 64 bits so that a sum of two counts can be tested before it is narrowed to the signed
// 32-bit frame of a timecode.
bool isFrameCount(std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::int32_t>::max(); }

// The material package UMID: 32 bytes of its wider field.
class SmilUmidTRUVAttribute : public FieldAttribute<Record, std::uint8_t[33]> {
public:
    using FieldAttribute::FieldAttribute;
    // Reading is left empty here and in the classes below: these attributes are only written, and
    // the record stays untouched.
    void fromXML(const std::wstring&, Record&) const override {}
    void toXML(DOMElement& element, const Record& record, int) const override {
        // Written as 64 bare digits, without the prefix that the src attributes put before their
        // UMID.
        write(element, hexText(fieldOf(record), 32));
    }
};

// The real-time metadata type; a type of its own is written as the basic one.
class MetastreamTypeTRUVAttribute : public Attribute<Record> {
public:
    using Attribute::Attribute;
    void fromXML(const std::wstring&, Record&) const override {}
    void toXML(DOMElement& element, const Record& record, int) const override {
        // A type without a text throws before write() is reached, so the attribute is left out and
        // the rest of the document is still built.
        try {
            write(element, rtMetaTypeText(record.rtMetaType == 0 ? 1 : record.rtMetaType));
        } catch (const EnumTextError&) {
        }
    }
};

// Audio channel item of the record: its UMID and codec.
class AudioSrcTRUVAttribute : public Attribute<Record> {
public:
    using Attribute::Attribute;
    void fromXML(const std::wstring&, Record&) const override {}
    void toXML(DOMElement& element, const Record& record, int item) const override {
        // item indexes the channel arrays unchecked, so it has to stay below the limit set by
        // AudioTRUVElement::childAt.
        write(element, std::wstring(AttributeStrHex<Record>::kPrefix) + hexText(record.audioUmid[item], 32));
    }
};
class AudioTypeTRUVAttribute : public Attribute<Record> {
public:
    using Attribute::Attribute;
    void fromXML(const std::wstring&, Record&) const override {}
    void toXML(DOMElement& element, const Record& record, int item) const override {
        try {
            write(element, audioCodecText(record.audioType[item]));
        } catch (const EnumTextError&) {
        }
    }
};

// One "audio" element per disc channel of the record, at most eight.
class AudioTRUVElement : public Element<Record, Record> {
public:
    using Element::Element;
    Record* newChild(Record&) const override { return nullptr; }
    const Record* childAt(const Record& record, int k) const override {
        // Every channel gets the same record, and only the index tells them apart. With discChNum
        // 2, k of 0 and 1 give the record and 2 gives null; a count of 12 is cut to 8.
        return k >= 0 && static_cast<std::uint32_t>(k) < std::min(record.discChNum, kMaxAudioChannels) ? &record
                                                                                                        : nullptr;
    }
};

// Declares the document from the leaves up. Members are constructed in this order and each element
// takes the addresses of those above it, so a new attribute or child belongs before the element
// that lists it.
struct ClipInfoTree {
    SmilUmidTRUVAttribute umid{L"umid", &Record::materialUmid};

    FileAttribute<Record, 6> metastreamSrc{L"src", &Record::clipId, kMetastreamSuffix};
    // videoBegin and videoEnd are shared by metastream, video and audio, so a change here alters
    // the in and out points of all three.
    AttributeSmpteWrite<Record> videoBegin{L"clipBegin", &Record::videoIn};
    AttributeSmpteWrite<Record> videoEnd{L"clipEnd", &Record::videoOut};
    MetastreamTypeTRUVAttribute metastreamType{L"type"};
    SelfElement<Record> metastream{L"metastream", {&metastreamSrc, &videoBegin, &videoEnd, &metastreamType}, {}};

    AttributeStrHex<Record> subStreamSrc{L"src", &Record::subStreamUmid};
    AttributeFix<Record> subStreamComponent{L"systemComponent", kSubStreamText};
    AttributeSmpteWrite<Record> subStreamBegin{L"clipBegin", &Record::subStreamIn};
    AttributeSmpteWrite<Record> subStreamEnd{L"clipEnd", &Record::subStreamOut};
    AttributeFix<Record> subStreamType{L"type", kSubStreamText};
    SelfElement<Record> ref{L"ref", {&subStreamSrc, &subStreamComponent, &subStreamBegin, &subStreamEnd, &subStreamType}, {}};

    AttributeStrHex<Record> videoSrc{L"src", &Record::videoUmid};
    AttributeEnum<Record> videoType{L"type", &Record::videoType, videoCodecText, nullptr};
    SelfElement<Record> video{L"video", {&videoSrc, &videoBegin, &videoEnd, &videoType}, {}};

    AudioSrcTRUVAttribute audioSrc{L"src"};
    AudioTypeTRUVAttribute audioType{L"type"};
    TrackDstTRUVAttribute<Record> trackDst{L"trackDst"};
    AudioTRUVElement audio{L"audio", {&audioSrc, &videoBegin, &videoEnd, &audioType, &trackDst}, {}};

    AttributeEnum<Record> mediaComponent{L"systemComponent", &Record::videoType, videoCodecText, nullptr};
    SelfElement<Record> media{L"par", {&mediaComponent}, {&video, &audio}};
    // In SMIL a switch plays the first child whose test attributes hold, here systemComponent, so
    // the order matters: the sub stream is offered before the full video and audio.
    SelfElement<Record> choice{L"switch", {}, {&ref, &media}};
    SelfElement<Record> par{L"par", {}, {&metastream, &choice}};
    SelfElement<Record> body{L"body", {}, {&par}};
    RootElement<Record> smil{L"smil", {&umid}, {&body}};
};

const ClipInfoTree& tree() {
    // Built once on first use and shared by all writers. It holds no clip data, which comes in
    // through the record passed to fill().
    static const ClipInfoTree t;
    return t;
}

}  // namespace

std::uint32_t fillClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out) {
    const std::int64_t begin = meta.getVideoClipBegin();
    const std::int64_t duration = meta.getDuration();
    // Each part is checked before the sum, which therefore cannot overflow 64 bits. Begin
    // 2147483600 with duration 50 passes the first two tests, but the end 2147483650 exceeds
    // 2147483647 and gives kErrConvert with out untouched.
    if (!isFrameCount(begin) || !isFrameCount(duration) || !isFrameCount(begin + duration)) return kErrConvert;
    toClipInfoRecord(meta, out);
    return 0;
}

std::uint32_t ClipInfoStreamWriterImpl::init(MasterMetadata::TRUVKOBMasterMetadataEx& meta) {
    StructTRUVKOBMasterMetadataEx record;
    // The record is filled before createDocument, so metadata refused here does not disturb a
    // document that already exists.
    if (const std::uint32_t code = fillClipInfoRecord(meta, record)) return code;
    return guardedCall([&] {
        createDocument(kClipInfoNamespace, L"smil");
        tree().smil.fill(*document(), *document()->getDocumentElement(), record, 0);
    });
}

std::uint32_t ClipInfoStreamWriterImpl::renameMetastream(const std::wstring& oldId, const std::wstring& newId) {
    if (!document()) return kErrNoDocument;
    return guardedCall([&] {
        // Looks for the element by its full path and old file name, "C0001R01.BIM" for id C0001.
        // The video, audio and ref sources are UMIDs, so they do not change with the clip id.
        DOMElement* metastream =
            findElementWithAttribute({L"smil", L"body", L"par", L"metastream"}, L"src", oldId + kMetastreamSuffix);
        if (!metastream) throw ImplException(kErrNotFound);
        // Only the DOM changes here; store() has to run again to bring the new name into m_output.
        setAttribute(*metastream, L"src", newId + kMetastreamSuffix);
    });
}

std::uint32_t ClipInfoStreamWriterImpl::load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    return guardedCall([&] { parse(volume, layoutPath); });
}

std::uint32_t ClipInfoStreamWriterImpl::store() {
    const std::uint32_t code = guardedCall([&] { serialize(m_output, kClipInfoDocument); });
    // Set only after a successful serialisation; a failed store leaves the flag as it was.
    if (code == 0) m_stored = 1;
    return code;
}

void ClipInfoStreamWriterImpl::close(std::uint32_t& code) {
    release();
    code = 0;
}

}  // namespace NorlWriter
