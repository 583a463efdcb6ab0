/*
 * Builds the clip's NonRealTimeMeta document from the master metadata and reads the LTC changes
 * and user bits back from it. init first flattens the metadata into a ClipNrtRecord, then takes
 * one of two ways: with a source record, the library's text of that record becomes the document
 * and its clip-dependent parts are replaced; without one, the document is built from nothing. Both
 * ways share the table helpers, so their tables have one form. The read calls work on the DOM
 * document, not on the record.
 */
#include "writer/metafiles/mf_nrt_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cwctype>

#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_dom_build.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_nrt_xml.h"
#include "writer/metalib/meta_result.h"

namespace NorlWriter {

using xercesc::DOMElement;
using xercesc::DOMNode;
using XMLTemplate::hexText;
using XMLTemplate::setAttribute;

namespace {

constexpr std::uint32_t kMaxPorts = 8;
// A source channel count past this is not a channel count.
constexpr std::uint64_t kMaxSourceChannels = 64;


// Copies instead of casting, since the fields can lie at unaligned offsets. The bytes are taken in
// the host's order, so the host has to be little-endian.
template <class T>
T readLe(const std::uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::wstring number(std::uint64_t v) { return std::to_wstring(v); }

// Fixed ASCII fields of the master metadata: up to the first NUL, at most max characters,
// white space trimmed.
std::string fieldText(const std::uint8_t* bytes, std::size_t size) {
    std::size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// max counts wide characters after the conversion, not UTF-8 bytes. The cut precedes the trim, so
// the result can come out shorter than max.
std::wstring deviceText(const std::string& bytes, std::size_t max) {
    std::wstring text = fromUtf8(bytes);
    if (text.size() > max) text.resize(max);
    return XMLTemplate::trimmed(text);
}

void setIf(DOMElement& element, const wchar_t* name, const std::wstring& text) {
    if (!text.empty()) setAttribute(element, name, text);
}

// removeChild only detaches the node, which the document still owns; release gives it back.
void removeFirstChild(DOMElement& root, const wchar_t* name) {
    if (DOMElement* old = findChild(&root, name)) root.removeChild(old)->release();
}

// Null stands for a code without a width, such as 23, and makes buildNew fail.
const wchar_t* pixelText(std::int32_t type) {
    if (type >= 1 && type <= 5) return L"720";
    if ((type >= 6 && type <= 13) || type == 25) return L"1440";
    if ((type >= 14 && type <= 18) || type == 22 || type == 26 || type == 27) return L"1920";
    if ((type >= 19 && type <= 21) || type == 24 || type == 28) return L"1280";
    return nullptr;
}

// Types 3 to 5 take their line count from the rate: type 4 gives 608 at fps 1, 512 at fps 2 and
// null at others. Codes from 1 to 28 not named here give 1080, so a new code needs a look at both
// this switch and pixelText.
const wchar_t* lineText(std::int32_t type, std::int32_t fps) {
    switch (type) {
    case 1: return L"480";
    case 2: return L"576";
    case 3: case 4: case 5: return fps == 1 ? L"608" : fps == 2 ? L"512" : nullptr;
    case 7: case 11: case 12: case 13: case 16: case 18: return L"540";
    case 19: case 20: case 21: case 24: case 28: return L"720";
    case 23: return nullptr;
    default: return type >= 1 && type <= 28 ? L"1080" : nullptr;
    }
}

void writeLtcTable(DOMElement& root, const ClipNrtRecord& r) {
    DOMElement& table = appendLtcChangeTable(root, r.clip.fps);
    for (const NrtLtcPoint& p : r.ltc) {
        // Shifts give the most significant byte first on any host: 0x01020304 becomes 01 02 03 04,
        // which getLtcChangeTable packs back the same way.
        const std::uint8_t be[4] = {static_cast<std::uint8_t>(p.value >> 24), static_cast<std::uint8_t>(p.value >> 16),
                                    static_cast<std::uint8_t>(p.value >> 8), static_cast<std::uint8_t>(p.value)};
        appendLtcChange(table, p.frameCount, be, p.status);
    }
}

void writeUmidTable(DOMElement& root, const wchar_t* tableName, const wchar_t* entryName,
                    const std::vector<NrtUmidPoint>& points, NrtStatusKind status) {
    if (points.empty()) return;
    DOMElement& table = appendChildElement(root, tableName);
    for (const NrtUmidPoint& p : points) {
        DOMElement& e = appendChildElement(table, entryName);
        setAttribute(e, L"frameCount", number(p.frameCount));
        // Status 1 marks a point without a value: only its frame count and the status text are
        // written.
        if (p.status != 1) setAttribute(e, L"value", hexText(p.value.data(), p.value.size()));
        setIf(e, L"status", nrtStatusText(status, p.status));
    }
}

// buildFromSource removes these four tables by name before it calls this; a table added here has
// to be added to that list too, or the source's copy would stay beside the new one.
void writeUmidTables(DOMElement& root, const ClipNrtRecord& r) {
    writeUmidTable(root, L"BodyUmidBasicChangeTable", L"BodyUmidBasicChange", r.basic, NrtStatusKind::Umid);
    writeUmidTable(root, L"BodyUmidWhenChangeTable", L"BodyUmidWhenChange", r.when, NrtStatusKind::When);
    writeUmidTable(root, L"BodyUmidWhereChangeTable", L"BodyUmidWhereChange", r.where, NrtStatusKind::Umid);
    writeUmidTable(root, L"BodyUmidWhoChangeTable", L"BodyUmidWhoChange", r.who, NrtStatusKind::Umid);
}

// The length is written as a BER field: one byte below 80h, else 81h and the byte, so that a
// reader never takes a long value's length byte for a count of length bytes.
void writeKlvPacket(DOMElement& table, const NrtKlvPoint& p) {
    DOMElement& e = appendChildElement(table, L"KlvPacket");
    setAttribute(e, L"frameCount", number(p.frameCount));
    if (p.status != 1) {
        setAttribute(e, L"key", hexText(p.key, 16));
        std::vector<std::uint8_t> lv;
        // A value of 127 bytes gets the length 7F, one of 200 bytes gets 81 C8. One length byte is
        // enough because fillClipNrtRecord cuts values to 236 bytes.
        if (p.value.size() >= 0x80) lv.push_back(0x81);
        lv.push_back(static_cast<std::uint8_t>(p.value.size()));
        lv.insert(lv.end(), p.value.begin(), p.value.end());
        setAttribute(e, L"lengthValue", hexText(lv.data(), lv.size()));
    }
    setIf(e, L"status", nrtStatusText(NrtStatusKind::Klv, p.status));
}

void addAudioPort(DOMElement& format, std::int32_t port, std::int32_t codec, std::uint32_t channel) {
    DOMElement& e = appendChildElement(format, L"AudioRecPort");
    setAttributeIfText(e, L"port", [&] { return recPortText(port); });
    setAttributeIfText(e, L"audioCodec", [&] { return audioCodecText(codec); });
    // buildFromSource finds the ports to remove by this text, so its form and the numbering from 1
    // must agree with the search there.
    setAttribute(e, L"trackDst", L"CH" + number(channel));
}

bool readUnsigned(const DOMElement* element, const wchar_t* name, std::uint64_t max, std::uint64_t& out) {
    return XMLTemplate::scanUnsigned(attributeText(element, name), max, out);
}

// The 720p counts of a source record are doubled on output at these rates (frame-rate text
// numbering, where 5 is "50p").
std::int32_t formatFpsCode(std::int32_t fps) { return fps >= 1 && fps <= 8 ? fps + 1 : 0; }

}  // namespace

std::uint32_t fillClipNrtRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, ClipNrtRecord& out) {
    // Emptied first, because the loops below append and a reused record would keep its old points.
    out = ClipNrtRecord();
    if (const std::uint32_t code = fillClipInfoRecord(meta, out.clip)) return code;
    out.creationDate = meta.getCreationDate();
    out.duration = static_cast<std::uint64_t>(meta.getDuration());
    out.aspectNumerator = static_cast<std::uint32_t>(meta.getAspectRatio().numerator);
    out.aspectDenominator = static_cast<std::uint32_t>(meta.getAspectRatio().denominator);
    // Channels the clip has get code 7, the rest 8: with two channels the codes are 7, 7 and then
    // six times 8.
    for (std::uint32_t k = 0; k < kMaxPorts; ++k) out.audioPort[k] = k < meta.getChNum() ? 7 : 8;
    out.modelName = fieldText(meta.getModelName(), 32);
    out.serialNo = fieldText(meta.getSerialNo(), 64);
    out.softwareVersion = fieldText(meta.getNorlVersion(), 32);
    for (const auto& e : meta.ltcChanges)
        out.ltc.push_back({readLe<std::uint64_t>(&e[0]), readLe<std::uint32_t>(&e[8]), readLe<std::int32_t>(&e[12])});
    std::memcpy(out.typicalUbit, meta.typicalUbit.data(), 8);
    // In the four UMID lists the value starts at 8 and the status follows it directly, so the
    // second pointer and the status offset go together: 32 bytes here, then 8, 12 and 12.
    for (const auto& e : meta.lists.basicUmidChanges)
        out.basic.push_back({readLe<std::uint64_t>(&e[0]), {&e[8], &e[40]}, readLe<std::int32_t>(&e[40])});
    for (const auto& e : meta.lists.umidWhenChanges)
        out.when.push_back({readLe<std::uint64_t>(&e[0]), {&e[8], &e[16]}, readLe<std::int32_t>(&e[16])});
    for (const auto& e : meta.lists.umidWhereChanges)
        out.where.push_back({readLe<std::uint64_t>(&e[0]), {&e[8], &e[20]}, readLe<std::int32_t>(&e[20])});
    for (const auto& e : meta.lists.umidWhoChanges)
        out.who.push_back({readLe<std::uint64_t>(&e[0]), {&e[8], &e[20]}, readLe<std::int32_t>(&e[20])});
    for (const auto& e : meta.klvPackets) {
        NrtKlvPoint p;
        p.frameCount = readLe<std::uint32_t>(&e[0]);
        std::memcpy(p.key, &e[4], 16);
        // The length byte can say up to 255. Cut to 236, the value ends before 21 + 236 = 257 and
        // doesn't run into the status at 260.
        const std::size_t length = std::min<std::size_t>(e[20], 236);
        p.value.assign(&e[21], &e[21] + length);
        p.status = readLe<std::int32_t>(&e[260]);
        out.klv.push_back(std::move(p));
    }
    return 0;
}

std::uint32_t ClipNRTMetaStreamWriterImpl::init(MasterMetadata::TRUVKOBMasterMetadataEx& meta) {
    ClipNrtRecord record;
    if (const std::uint32_t code = fillClipNrtRecord(meta, record)) return code;
    const MasterMetadata::_NrtMetaData source = meta.getNRTMetaData();
    const std::int32_t umidMode = static_cast<std::int32_t>(meta.getUmidMode());
    return guardedCall([&] {
        if (source.record)
            buildFromSource(record, source, umidMode);
        else
            buildNew(record);
    });
}

void ClipNRTMetaStreamWriterImpl::buildFromSource(const ClipNrtRecord& r, const MasterMetadata::_NrtMetaData& source,
                                                  std::int32_t umidMode) {
    // The library writes the source record at the mode's versions and the text is read back.
    nrtMeta(source.record, static_cast<std::size_t>(std::max(source.length, 0)), formatFpsCode(r.clip.fps));

    DOMElement* root = nrtRoot();
    if (!root) throw ImplException(kErrBindRequired);
    // In mode 2 the target material and audio format stay as they were read back from the source.
    if (umidMode != 2) {
        DOMElement* target = findChild(root, L"TargetMaterial");
        if (!target) target = &appendChildElement(*root, L"TargetMaterial");
        setAttribute(*target, L"umidRef", hexText(r.clip.materialUmid, 32));
        if (DOMElement* audio = findChild(root, L"AudioFormat")) {
            std::uint64_t s = 0;
            // A count that is absent, unreadable or above 64 ends the build before it can steer
            // the loops below.
            if (!findAttribute(audio, L"numOfChannel") || !readUnsigned(audio, L"numOfChannel", kMaxSourceChannels, s))
                throw ImplException(kErrBindRequired);
            const std::uint64_t d = r.clip.discChNum;
            // Going from 8 source channels to 4 removes CH5 to CH8; from 2 to 4 the next loop adds
            // CH3 and CH4. With equal counts neither loop runs. A port to be removed that the
            // document lacks fails the build.
            for (std::uint64_t k = d + 1; k <= s; ++k) {
                DOMElement* port = findChildWithAttribute(audio, L"AudioRecPort", L"trackDst", L"CH" + number(k));
                if (!port) throw ImplException(kErrBindRequired);
                audio->removeChild(port)->release();
            }
            for (std::uint64_t k = s + 1; k <= d && k <= kMaxPorts; ++k)
                addAudioPort(*audio, 8, r.clip.audioType[k - 1], static_cast<std::uint32_t>(k));
            if (s != d) setAttribute(*audio, L"numOfChannel", number(d));
        }
    }
    // Removing and appending puts the new element behind the source's remaining children; without
    // the removal a second Duration would stand beside the old one.
    removeFirstChild(*root, L"Duration");
    setAttribute(appendChildElement(*root, L"Duration"), L"value", number(r.duration));
    removeFirstChild(*root, L"LtcChangeTable");
    writeLtcTable(*root, r);
    // Removed even when the record has no points for them, so that changes of the source clip
    // aren't taken for this one's.
    for (const wchar_t* name : {L"BodyUmidBasicChangeTable", L"BodyUmidWhenChangeTable", L"BodyUmidWhereChangeTable",
                                L"BodyUmidWhoChangeTable"})
        removeFirstChild(*root, name);
    writeUmidTables(*root, r);
    // A KLV table from the source is kept and wins over the record. Without one only the record's
    // first packet is written, while buildNew writes them all.
    if (!findChild(root, L"KlvPacketTable") && !r.klv.empty())
        writeKlvPacket(appendChildElement(*root, L"KlvPacketTable"), r.klv.front());
}

void ClipNRTMetaStreamWriterImpl::buildNew(const ClipNrtRecord& r) {
    const wchar_t* pixel = pixelText(r.clip.videoType);
    const wchar_t* lines = lineText(r.clip.videoType, r.clip.fps);
    // Checked before createNrtDocument, so that an unsupported type leaves the document held so
    // far in place. Type 23 fails here, as do types 3 to 5 at a rate other than 1 or 2.
    if (!pixel || !lines) throw ImplException(kErrConvert);
    DOMElement& root = createNrtDocument();

    setAttribute(appendChildElement(root, L"TargetMaterial"), L"umidRef", hexText(r.clip.materialUmid, 32));
    setAttribute(appendChildElement(root, L"Duration"), L"value", number(r.duration));
    writeLtcTable(root, r);
    XMLTemplate::DateTime created;
    created.year = r.creationDate.year;
    created.month = r.creationDate.month, created.day = r.creationDate.day, created.hour = r.creationDate.hour;
    created.minute = r.creationDate.minute, created.second = r.creationDate.second;
    setAttribute(appendChildElement(root, L"CreationDate"), L"value", XMLTemplate::localDateText(created));
    setAttribute(appendChildElement(root, L"TypicalUbit"), L"value", hexText(r.typicalUbit, 8));
    setAttribute(appendChildElement(root, L"KeyFrame"), L"frameCount", L"0");
    writeUmidTables(root, r);
    if (!r.klv.empty()) {
        DOMElement& table = appendChildElement(root, L"KlvPacketTable");
        for (const NrtKlvPoint& p : r.klv) writeKlvPacket(table, p);
    }

    DOMElement& video = appendChildElement(root, L"VideoFormat");
    setAttribute(appendChildElement(video, L"VideoRecPort"), L"port", L"MXF");
    DOMElement& frame = appendChildElement(video, L"VideoFrame");
    setAttributeIfText(frame, L"videoCodec", [&] { return videoCodecText(r.clip.videoType); });
    setAttributeIfText(frame, L"formatFps", [&] { return fpsText(r.clip.fps); });
    DOMElement& layout = appendChildElement(video, L"VideoLayout");
    setAttribute(layout, L"pixel", pixel);
    setAttribute(layout, L"numOfVerticalLine", lines);
    setAttribute(layout, L"aspectRatio", number(r.aspectNumerator) + L":" + number(r.aspectDenominator));

    DOMElement& audio = appendChildElement(root, L"AudioFormat");
    setAttribute(audio, L"numOfChannel", number(r.clip.discChNum));
    // With 10 channels numOfChannel says 10 and the ports end at CH8. k counts from 0 for the
    // arrays, the port name from 1.
    for (std::uint32_t k = 0; k < std::min(r.clip.discChNum, kMaxPorts); ++k)
        addAudioPort(audio, r.audioPort[k], r.clip.audioType[k], k + 1);

    setAttribute(appendChildElement(root, L"SubStream"), L"codec", L"LM-SubStream");
    DOMElement& device = appendChildElement(root, L"Device");
    setAttribute(device, L"manufacturer", L"VELK");
    // The limits are one below the 32 and 64 bytes read from the fields, so an ASCII field filled
    // without a NUL loses its last character.
    setAttribute(device, L"modelName", deviceText(r.modelName, 31));
    setAttribute(device, L"serialNo", deviceText(r.serialNo, 63));
    DOMElement& element = appendChildElement(device, L"Element");
    setAttribute(element, L"hardware", L"WIN");
    std::wstring version = fromUtf8(r.softwareVersion);
    // The limit holds for the version alone; with the eight characters put before it the attribute
    // reaches up to 39.
    if (version.size() > 31) version.resize(31);
    setAttribute(element, L"software", L"Version " + version);
}

std::uint32_t ClipNRTMetaStreamWriterImpl::getLtcChangeTable(std::vector<std::array<std::uint8_t, 16>>& out) const {
    out.clear();
    if (!document()) return kErrNoDocument;
    const DOMElement* table = findChild(nrtRoot(), L"LtcChangeTable");
    if (!table) return 0;
    // Collected aside and swapped in at the end, so that one bad entry leaves out empty rather
    // than half filled.
    std::vector<std::array<std::uint8_t, 16>> entries;
    for (const DOMNode* n = table->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE || !n->getLocalName() ||
            fromXmlText(n->getLocalName()) != L"LtcChange")
            continue;
        const auto* e = static_cast<const DOMElement*>(n);
        std::uint64_t frame = 0;
        std::uint8_t value[4] = {};
        if (!readUnsigned(e, L"frameCount", UINT32_MAX, frame)) return kErrConvert;
        if (!XMLTemplate::decodeHex(attributeText(e, L"value"), value, 4)) return kErrHexLength;
        // A text outside the table reads as 0, as the binding reads any status.
        const std::int32_t status =
            findAttribute(e, L"status") ? parseNrtStatus(NrtStatusKind::Ltc, attributeText(e, L"status")) : 0;
        const std::uint32_t packed = static_cast<std::uint32_t>(value[0]) << 24 | value[1] << 16 | value[2] << 8 | value[3];
        std::array<std::uint8_t, 16> entry{};
        std::memcpy(&entry[0], &frame, 8);
        std::memcpy(&entry[8], &packed, 4);
        std::memcpy(&entry[12], &status, 4);
        entries.push_back(entry);
    }
    out.swap(entries);
    return 0;
}

std::uint32_t ClipNRTMetaStreamWriterImpl::getTypicalUbit(std::uint8_t out[8]) const {
    // All FF is what the caller gets when there are no user bits, and also after a failed decode,
    // as the bytes are decoded aside first.
    std::memset(out, 0xFF, 8);
    if (!document()) return kErrNoDocument;
    const DOMElement* ubit = findChild(nrtRoot(), L"TypicalUbit");
    if (!ubit || !findAttribute(ubit, L"value")) return 0;
    std::uint8_t bytes[8];
    if (!XMLTemplate::decodeHex(attributeText(ubit, L"value"), bytes, 8)) return kErrHexLength;
    std::memcpy(out, bytes, 8);
    return 0;
}

}  // namespace NorlWriter
