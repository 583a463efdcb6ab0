/*
 * Writes an NrtMeta record as a NonRealTimeMeta XML document. nrtSrlzNrtMetaWithVersion settles
 * the two namespace versions and hands the record to NrtWriter, whose write() emits the elements
 * in a fixed order through the shared output o. The version v, for example 140 or 200, decides
 * which elements and attributes appear, and frame counts pass through accessors that take the
 * frame rate f. Lists are walked on copies of their MetaLL, so that the cached position in the
 * record stays as it was.
 */
#include "writer/metalib/meta_nrt_xml.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <vector>

#include "writer/metalib/meta_cdl.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_ll.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_srlz.h"
#include "writer/metalib/meta_title.h"

namespace {

// N is deduced from the table, so the bound follows when an entry is added. A code past the end
// gives an empty text, and the attribute is still written.
template <std::size_t N>
const char* textOf(const char* const (&table)[N], std::uint32_t code) {
    return code < N ? table[code] : "";
}

// write() uses codes 2 to 4 only, so the two "none" texts do not reach the output; they keep the
// index equal to the code.
const char* const kTargetStatus[] = {"none", "none", "OK", "NG", "KEEP"};
// Code 0 writes "UNKNOWN", a code past the table nothing.
const char* statusOf(NrtStatusKind kind, std::int32_t code) {
    // Must come first: metaNrtStatusText has no text for 0 and returns null.
    if (code == 0) return "UNKNOWN";
    const char* text = metaNrtStatusText(kind, code);
    return text ? text : "";
}
const char* const kScanSuffix[] = {"", "i", "p", ""};
// In these tables the position is the stored code, so a new text may only go at the end; one put
// in the middle would change the meaning of the codes after it.
const char* const kVideoPort[] = {"UNKNOWN", "NONE", "ANALOG-COMPOSITE", "ANALOG-COMPONENT", "DIGITAL-COMPOSITE",
                                  "DIGITAL-COMPONENT", "SDTI-CP", "ZELBUS", "SDTI", "DIRECT", "MXF", "OTHERS"};
// Codes 2 to 9 are single channels and 10 to 13 pairs: 10 is "CH1;CH2". Video and audio ports
// share this table.
const char* const kTrackDst[] = {"NONE", "UNKNOWN", "CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7",
                                 "CH8", "CH1;CH2", "CH3;CH4", "CH5;CH6", "CH7;CH8"};
const char* const kAspect[] = {"UNKNOWN", "NONE", "4:3", "16:9", "mixed", "256:135", "512:389"};
const char* const kFlip[] = {"UNKNOWN", "none", "horizontal", "vertical", "rotational"};
const char* const kPullDown[] = {"UNKNOWN", "1-1", "2-2", "2-3", "2-3-3-2", "24-25", "other"};
const char* const kAudioPort[] = {"UNKNOWN", "NONE", "ANALOG", "AES-EBU", "SDI", "SDTI-CP",
                                  "ZELBUS", "SDTI", "MXF", "OTHERS", "DIRECT", "DIGITAL-KTX"};
const char* const kAudioCodec[] = {"UNKNOWN", "NONE", "LPCM16", "LPCM24", "NonLPCM16", "NonLPCM24", "A-Law"};
const char* const kSampling[] = {"NONE", "unknown", "48000", "96000"};
const char* const kRecMode[] = {"UNKNOWN", "normal", "intervalRec", "frameRec", "slowAndQuickMotion", "speedRamp"};
const char* const kBool[] = {"UNKNOWN", "false", "true"};

const char* fpsText(std::uint32_t code) {
    // The unsigned comparison comes before the cast, so a huge code cannot turn into a negative
    // one.
    const char* t = code <= 12 ? metaFpsText(static_cast<std::int32_t>(code)) : nullptr;
    return t ? t : "";
}

const char* codecText(std::uint32_t code) {
    const char* t = code <= 68 ? metaVideoCodecText(static_cast<std::int32_t>(code)) : nullptr;
    return t ? t : "";
}

// The change tables use this to treat a value marked with 0xFF bytes as absent and leave its
// attribute out.
bool allFF(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

bool hasText(const char* t) { return t && t[0]; }

// Element chains are built by the parser within its entry limits; this only stops a broken link.
constexpr int kMaxElements = 1 << 16;

// Lives for one serialisation and owns nothing: o and m are references that must outlive it. f is
// the frame rate handed to the accessors, v the NonRealTimeMeta version and lib the version of the
// lib namespace.
class NrtWriter {
public:
    NrtWriter(MetaSrlzOut& out, const NrtMeta& meta, std::int32_t fps, std::int32_t v, std::int32_t lib)
        : o(out), m(meta), f(fps), v(v), lib(lib) {}
    void write();

private:
    void root();
    void ltcTable();
    void basicTable(const NrtChgTable& t);
    void whenTable(const NrtChgTable& t);
    void whereWhoTable(const NrtChgTable& t);
    void klvTable(const NrtChgTable& t);
    void lengthValue(const KlvPacket& p);
    void videoFormat();
    void videoLayout(const VideoLayout& layout);
    void audioFormat();
    void extCamera();
    void equipment(const char* name, const NrtEquipment& e, bool manufacturerAlways, bool modelOnly);
    void title();
    void acquisition();
    void relevantFiles();
    void userMeta();
    void extendedContents();

    MetaSrlzOut& o;
    const NrtMeta& m;
    std::int32_t f, v, lib;
};

// The two namespaces carry separate versions. ns is filled a second time for the lib namespace, so
// attr must be done with the text when it returns.
void NrtWriter::root() {
    o.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    o.start(0, "NonRealTimeMeta");
    char ns[96];
    std::snprintf(ns, sizeof ns, "urn:schemas-lumbraMedia:nonRealTimeMeta%s", metaNsGetVersionSuffix(v, 0));
    o.attr("xmlns", ns);
    o.attr("xmlns:velk", "urn:schemas-velk-com:pro:nrtExtention:2003");
    std::snprintf(ns, sizeof ns, "urn:schemas-lumbraMedia:lib%s", metaNsGetVersionSuffix(lib, 0));
    o.attr("xmlns:lib", ns);
    o.attrField("lastUpdate", m.lastUpdate);
    o.endStart();
}

// The successor, frame count, timecode and status come from accessors that take the table and f,
// since the entries to write can differ from the stored ones; reading the fields of e directly
// would bypass that.
void NrtWriter::ltcTable() {
    const LtcChangeTable& t = m.ltcChangeTable;
    o.start(1, "LtcChangeTable");
    o.attrU("tcFps", t.tcFps);
    if (t.halfStep == 2) o.attr("halfStep", "true");
    o.endStart();
    std::uint32_t guard = 0;
    // The guard ends the walk if the chain is linked in a circle: with a count of 2 it allows 4
    // passes, which leaves room for entries beyond the stored count.
    for (const LtcChange* e = t.first; e && guard <= t.count + 1; e = metaGetNextLtcChange(e, &t, f), ++guard) {
        o.start(2, "LtcChange");
        o.attrU("frameCount", metaGetLtcChangeFrmCnt(e, &t, f));
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", metaGetLtcChangeTc(e, &t, f));
        o.attr("value", hex);
        o.attr("status", statusOf(NrtStatusKind::Ltc, static_cast<std::int32_t>(metaGetLtcChangeStatus(e, &t, f))));
        o.endEmpty();
    }
    o.endTag(1, "LtcChangeTable");
}

void NrtWriter::basicTable(const NrtChgTable& t) {
    o.start(1, "BodyUmidBasicChangeTable");
    o.endStart();
    std::uint32_t n = 0;
    for (auto* e = static_cast<const BodyUmidBasicChange*>(t.first); e && n <= t.count; e = e->next, ++n) {
        o.start(2, "BodyUmidBasicChange");
        o.attrU("frameCount", metaGetUBasicChangeFrmCnt(e, &t, f));
        // Entries with status 1, or with a value marked by 0xFF bytes, are written without the
        // attribute; their frame count and status still appear.
        if (e->status != 1 && !allFF(e->value, 16)) o.attrHex("value", e->value, 32);
        o.attr("status", statusOf(NrtStatusKind::Umid, static_cast<std::int32_t>(e->status)));
        o.endEmpty();
    }
    o.endTag(1, "BodyUmidBasicChangeTable");
}

void NrtWriter::whenTable(const NrtChgTable& t) {
    o.start(1, "BodyUmidWhenChangeTable");
    o.endStart();
    std::uint32_t guard = 0;
    for (auto* e = static_cast<const BodyUmidWhenChange*>(t.first); e && guard <= t.count + 1;
         e = metaGetNextWhenChange(e, &t, f), ++guard) {
        o.start(2, "BodyUmidWhenChange");
        o.attrU("frameCount", metaGetUWhenChangeFrmCnt(e, &t, f));
        // The status comes from the accessor, as it can differ from the stored one. The same
        // result decides on the value and is written below, so the two attributes agree.
        const std::uint32_t status = metaGetWhenChangeStatus(e, &t, f);
        if (status != 1 && !allFF(e->value, 4)) o.attrHex("value", e->value, 8);
        o.attr("status", statusOf(NrtStatusKind::When, static_cast<std::int32_t>(status)));
        o.endEmpty();
    }
    o.endTag(1, "BodyUmidWhenChangeTable");
}

void NrtWriter::whereWhoTable(const NrtChgTable& t) {
    // Where and who entries share one record layout, so kind chooses only the element names. A
    // kind other than NRT_CHG_WHERE is written as who.
    const char* table = t.kind == NRT_CHG_WHERE ? "BodyUmidWhereChangeTable" : "BodyUmidWhoChangeTable";
    const char* entry = t.kind == NRT_CHG_WHERE ? "BodyUmidWhereChange" : "BodyUmidWhoChange";
    o.start(1, table);
    o.endStart();
    std::uint32_t n = 0;
    for (auto* e = static_cast<const BodyUmidWreWhoChange*>(t.first); e && n <= t.count; e = e->next, ++n) {
        o.start(2, entry);
        o.attrU("frameCount", metaGetUWreWhoChangeFrmCnt(e, &t, f));
        if (e->status != 1 && !allFF(e->value, 6)) o.attrHex("value", e->value, 12);
        o.attr("status", statusOf(NrtStatusKind::Umid, static_cast<std::int32_t>(e->status)));
        o.endEmpty();
    }
    o.endTag(1, table);
}

// Writes the BER length field and the bytes it announces as hex. A null or empty value gives an
// empty attribute, as does a first byte of 0x80, which announces no length bytes.
void NrtWriter::lengthValue(const KlvPacket& p) {
    // The BER length says how many bytes follow; never more than the packet holds.
    std::uint64_t total = 0;
    if (p.value && p.length > 0) {
        std::uint8_t b = p.value[0];
        if (!(b & 0x80)) {
            total = 1u + b;
        } else if ((b & 0x7F) != 0) {
            // Long form: 0x82 0x01 0x00 has n = 2 and len = 256, so total is 3 + 256 = 259, cut to
            // p.length if the packet is shorter.
            std::uint32_t n = b & 0x7F;
            std::uint64_t len = 0;
            // Eight bytes fill len, so more would shift the first ones out; the test against
            // p.length keeps the reads inside the packet.
            for (std::uint32_t i = 0; i < n && i < 8 && 1 + i < p.length; ++i) len = len << 8 | p.value[1 + i];
            // More than eight length bytes do not fit in len, so the maximum makes the clamp below
            // choose the entire packet.
            total = n > 8 ? UINT64_MAX : 1 + n + len;
        }
    }
    if (total > p.length) total = p.length;
    o.raw(" lengthValue=\"");
    char hex[2 * 64 + 1];
    // The hex goes out in pieces through a fixed buffer: 259 bytes make four pieces of 64 and one
    // of 3.
    for (std::uint64_t i = 0; i < total; i += 64) {
        std::int32_t chunk = static_cast<std::int32_t>(total - i < 64 ? total - i : 64);
        metaBytesToHex(p.value + i, chunk, hex);
        o.raw(hex, 2 * chunk);
    }
    o.raw("\"");
}

void NrtWriter::klvTable(const NrtChgTable& t) {
    o.start(1, "KlvPacketTable");
    o.endStart();
    std::uint32_t n = 0;
    for (auto* e = static_cast<const KlvPacket*>(t.first); e && n <= t.count; e = e->next, ++n) {
        o.start(2, "KlvPacket");
        o.attrU("frameCount", metaGetKlvPacketFrmCnt(e, &t, f));
        if (e->status != 1) {
            o.attrHex("key", e->key, 16);
            lengthValue(*e);
        }
        o.attr("status", statusOf(NrtStatusKind::Klv, static_cast<std::int32_t>(e->status)));
        o.endEmpty();
    }
    o.endTag(1, "KlvPacketTable");
}

// A port the text names: "UNKNOWN" and "NONE" are not written, and a reader takes nothing else.
bool writtenPort(const VideoRecPort* p) {
    return p && p->port >= 2 && p->port < std::size(kVideoPort);
}

// The ports a VideoFormat writes: all of them from 2.00 on, else only the first one written.
std::int32_t writtenPorts(const VideoFormat& vf, std::int32_t v) {
    MetaLL list = vf.videoRecPort;  // a copy, so that the cached position of the record stays
    std::int32_t n = 0;
    // Below version 200 the count stops at 1: the ports MXF, NONE and SDTI give 2 at 200 but 1 at
    // 140.
    for (std::int32_t i = 0; i < metaLLGetSize(&list) && (v >= 200 || n == 0); ++i)
        if (writtenPort(static_cast<const VideoRecPort*>(metaLLGetData(&list, i)))) ++n;
    return n;
}

// An entry names its file by UMID or by name; one with neither says nothing.
bool writtenRelatedTo(const RelatedTo* r) { return r && (r->umid[0] || r->file[0]); }

// Lets write() leave out a RelevantFiles element that would have no children.
bool anyRelatedTo(MetaLL list) {
    for (std::int32_t i = 0; i < metaLLGetSize(&list); ++i)
        if (writtenRelatedTo(static_cast<const RelatedTo*>(metaLLGetData(&list, i)))) return true;
    return false;
}

void NrtWriter::videoFormat() {
    const VideoFormat& vf = *m.videoFormat;
    // The channel count is the count of the ports written, so that a reader finds as many.
    const std::int32_t ports = writtenPorts(vf, v);
    o.start(1, "VideoFormat");
    if (v >= 200 && ports >= 2) o.attrI("numOfChannel", ports);
    o.endStart();
    MetaLL list = vf.videoRecPort;
    // i runs over the list and n over the ports written, so skipped ports do not use up the limit;
    // below 200 the loop ends after the first port written.
    for (std::int32_t i = 0, n = 0; i < metaLLGetSize(&list) && n < ports; ++i) {
        auto* p = static_cast<const VideoRecPort*>(metaLLGetData(&list, i));
        if (!writtenPort(p)) continue;
        ++n;
        o.start(2, "VideoRecPort");
        o.attr("port", textOf(kVideoPort, p->port));
        // A destination is given only when there are several ports, and codes 0 and 1, "NONE" and
        // "UNKNOWN", are left out.
        if (v >= 200 && ports >= 2 && p->trackDst >= 2) o.attr("trackDst", textOf(kTrackDst, p->trackDst));
        if (v >= 200 && p->angle[0]) o.attrField("angle", p->angle);
        o.endEmpty();
    }
    o.start(2, "VideoFrame");
    o.attr("videoCodec", codecText(vf.videoCodec));
    if (const CaptureFps* c = vf.captureFps) {
        // Kind 2 is a variable rate; below 200 the attribute is left out altogether.
        if (c->kind == 2) {
            if (v >= 200) o.attr("captureFps", "variable");
        } else {
            // Leaves room for one scan suffix and the terminator. The precision keeps the read
            // within the field even if the text fills it without a terminator; "59.94" with suffix
            // code 2 gives "59.94p".
            char text[kNrtCaptureFpsTextSize + 2];
            std::snprintf(text, sizeof text, "%.*s%s", kNrtCaptureFpsTextSize, c->text, textOf(kScanSuffix, c->scanSuffix));
            o.attrText("captureFps", text);
        }
    }
    // A variable rate below 200 falls through to the second test, which asks for kind 1, so
    // nothing is written.
    if (vf.recFpsKind == 2 && v >= 200)
        o.attr("recFps", "variable");
    else if (vf.recFpsKind == 1 && vf.recFps && std::strlen(vf.recFps) < 55)
        o.attrText("recFps", vf.recFps);
    o.attr("formatFps", fpsText(vf.formatFps));
    o.endEmpty();
    if (vf.videoLayout) videoLayout(*vf.videoLayout);
    o.endTag(1, "VideoFormat");
}

void NrtWriter::videoLayout(const VideoLayout& l) {
    if (!l.pixel || !l.numOfVerticalLine) return;
    // Below 200 a layout outside these limits is dropped as a whole: 3840 by 2160 is written at
    // 200 but not at 140.
    if (v < 200 && (l.pixel > 2048 || l.numOfVerticalLine < 480 || l.numOfVerticalLine > 1080)) return;
    o.start(2, "VideoLayout");
    o.attrI("pixel", l.pixel);
    o.attrI("numOfVerticalLine", l.numOfVerticalLine);
    // Codes 5 and 6, "256:135" and "512:389", are written from 200 on only.
    if (l.aspectRatio != 0 && (v >= 200 || l.aspectRatio <= 4)) o.attr("aspectRatio", textOf(kAspect, l.aspectRatio));
    if (v >= 140 && hasText(l.pixelAspect)) o.attrText("pixelAspect", l.pixelAspect);
    if (v >= 200 && l.flip != 0) o.attr("flip", textOf(kFlip, l.flip));
    const PullDownSetting* pd = l.pullDownSetting;
    // The child needs both a kind and a phase. The branches finish the start tag differently,
    // endStart for an element with a child and endEmpty for one without, so exactly one of them
    // may run.
    if (pd && pd->pullDownKind != 0 && pd->aFramePhase[0]) {
        o.endStart();
        o.start(3, "PullDownSetting");
        o.attr("pullDownKind", textOf(kPullDown, pd->pullDownKind));
        o.attrField("aFramePhase", pd->aFramePhase);
        o.endEmpty();
        o.endTag(2, "VideoLayout");
    } else {
        o.endEmpty();
    }
}

void NrtWriter::audioFormat() {
    const AudioFormat& a = *m.audioFormat;
    o.start(1, "AudioFormat");
    o.attrU("numOfChannel", a.numOfChannel);
    o.endStart();
    // The second bound keeps the index inside ports when numOfChannel is larger than the array.
    for (std::uint32_t i = 0; i < a.numOfChannel && i < static_cast<std::uint32_t>(kNrtAudioPorts); ++i) {
        const AudioRecPort& p = a.ports[i];
        o.start(2, "AudioRecPort");
        o.attr("port", textOf(kAudioPort, p.port));
        o.attr("audioCodec", textOf(kAudioCodec, p.audioCodec));
        o.attr("trackDst", textOf(kTrackDst, p.trackDst));
        // Code 0 is left out; the range test also makes the direct index valid.
        if (v >= 200 && p.samplingRate >= 1 && p.samplingRate <= 3) o.attr("samplingRate", kSampling[p.samplingRate]);
        o.endEmpty();
    }
    o.endTag(1, "AudioFormat");
}

void NrtWriter::extCamera() {
    const ExtCamera& c = *m.extCamera;
    o.start(1, "velk:Camera");
    o.endStart();
    o.start(2, "velk:CameraLayout");
    o.attrI("pixel", c.pixel);
    o.attrI("numOfVerticalLine", c.numOfVerticalLine);
    // Only code 2 is true; any other value comes out as "false", with no "UNKNOWN" as in kBool.
    o.attr("ImageRev", c.imageRev == 2 ? "true" : "false");
    o.attrI("blackSetUpLevel", c.blackSetUpLevel);
    o.endEmpty();
    if (c.lenz[0]) {
        o.start(2, "velk:Lenz");
        o.attrField("value", c.lenz);
        o.endEmpty();
    }
    if (c.firstElement) {
        o.start(2, "velk:CamDevice");
        o.endStart();
        int guard = 0;
        for (const CamElement* e = c.firstElement; e && guard < kMaxElements; e = e->next, ++guard) {
            o.start(3, "velk:CamElement");
            o.attrField("hardware", e->hardware);
            o.attrField("software", e->software);
            o.endEmpty();
        }
        o.endTag(2, "velk:CamDevice");
    }
    o.endTag(1, "velk:Camera");
}

// Shared by Device, Camera and Lens. With manufacturerAlways the manufacturer and serialNo are
// passed on even when empty; otherwise both depend on the manufacturer being set, so a serial
// number alone is not written. modelOnly leaves just modelName and no Element children.
void NrtWriter::equipment(const char* name, const NrtEquipment& e, bool manufacturerAlways, bool modelOnly) {
    o.start(1, name);
    bool manufacturer = manufacturerAlways || e.manufacturer[0];
    if (!modelOnly && manufacturer) o.attrField("manufacturer", e.manufacturer);
    o.attrField("modelName", e.modelName);
    if (!modelOnly && manufacturer) o.attrField("serialNo", e.serialNo);
    if (modelOnly) {
        o.endEmpty();
        return;
    }
    o.endStart();
    int guard = 0;
    for (const NrtElement* el = e.firstElement; el && guard < kMaxElements; el = el->next, ++guard) {
        o.start(2, "Element");
        o.attrField("hardware", el->hardware);
        o.attrField("software", el->software);
        o.endEmpty();
    }
    o.endTag(1, name);
}

void NrtWriter::title() {
    const MetaTitle& t = *metaTitle(m.title);
    if (!t.usAscii[0] && !t.alias[0]) return;
    o.start(1, "Title");
    o.attrField("usAscii", t.usAscii);
    // An empty alias text means no child elements, so the start tag is finished by hand and closed
    // inline.
    if (!t.alias[0]) {
        o.raw(">");
        o.closeInline("Title");
        return;
    }
    o.endStart();
    metaWriteTitleAlias(o, t, 2);
    o.endTag(1, "Title");
}

void NrtWriter::acquisition() {
    const AcquisitionRecord& a = *m.acquisitionRecord;
    o.start(1, "AcquisitionRecord");
    o.endStart();
    MetaLL packages = a.packages, groups = a.groups;
    for (std::int32_t i = 0; i < metaLLGetSize(&packages); ++i) {
        auto* p = static_cast<const AcqPackage*>(metaLLGetData(&packages, i));
        if (!p) continue;
        o.start(2, "Package");
        o.attrField("type", p->type);
        if (p->file[0]) o.attrField("file", p->file);
        o.attrField("name", p->name);
        o.endEmpty();
    }
    // Null list entries are skipped, and a group without items is still written with its name.
    for (std::int32_t i = 0; i < metaLLGetSize(&groups); ++i) {
        auto* g = static_cast<const AcqGroup*>(metaLLGetData(&groups, i));
        if (!g) continue;
        o.start(2, "Group");
        o.attrField("name", g->name);
        o.endStart();
        MetaLL items = g->items;
        for (std::int32_t j = 0; j < metaLLGetSize(&items); ++j) {
            auto* it = static_cast<const AcqItem*>(metaLLGetData(&items, j));
            if (!it) continue;
            o.start(3, "Item");
            o.attrField("name", it->name);
            o.attrField("value", it->value);
            o.endEmpty();
        }
        o.endTag(2, "Group");
    }
    o.endTag(1, "AcquisitionRecord");
}

void NrtWriter::relevantFiles() {
    MetaLL list = *m.relevantFiles;
    o.start(1, "RelevantFiles");
    o.endStart();
    for (std::int32_t i = 0; i < metaLLGetSize(&list); ++i) {
        auto* r = static_cast<const RelatedTo*>(metaLLGetData(&list, i));
        if (!writtenRelatedTo(r)) continue;
        o.start(2, "RelatedTo");
        if (r->umid[0]) o.attrHex("umid", r->umid, 32);
        if (r->file[0]) o.attrField("file", r->file);
        if (r->rel[0]) o.attrField("rel", r->rel);
        o.endEmpty();
    }
    o.endTag(1, "RelevantFiles");
}

// A collection holds at most a few hundred escaped texts; its text is made aside, in a scratch
// area that grows to at most kCdlTextMax, so that a measuring call counts it too.
constexpr std::size_t kCdlTextFirst = 1 << 16;
// Doubling from 64 KiB to 32 MiB gives at most ten attempts for one collection.
constexpr std::size_t kCdlTextMax = 1 << 25;

void NrtWriter::extendedContents() {
    MetaLL list = *m.extendedContents;
    o.start(1, "ExtendedContents");
    o.endStart();
    // One escape buffer serves all the entries. After this point the loop is left by break and not
    // by return, so that xmlMemFree is reached on failure too.
    char* work = static_cast<char*>(xmlMemAlloc(kMetaEscapeBufferSize));
    if (!work) {
        o.fail();
        return;
    }
    std::vector<char> text;
    for (std::int32_t i = 0; i < metaLLGetSize(&list) && o.ok(); ++i) {
        auto* e = static_cast<const ExtXmlContent*>(metaLLGetData(&list, i));
        if (!e || e->kind != 1 || !e->collection) continue;
        char prefix[sizeof e->reserved];
        // The field may be full without a terminator, so the copy gets one before it is used as a
        // prefix.
        std::memcpy(prefix, e->reserved, sizeof prefix);
        prefix[sizeof prefix - 1] = 0;
        std::int32_t n = -1;
        for (std::size_t size = kCdlTextFirst; n < 0 && size <= kCdlTextMax; size *= 2) {
            text.resize(size);
            n = cdlSrlzColorCorrectionCollection(e->collection, text.data(), static_cast<std::int32_t>(size), prefix,
                                                 work);
            // META_FAIL is final and ends the attempts; other negative results go round again with
            // twice the size. When the sizes run out, n is still negative and the output is marked
            // as failed.
            if (n == META_FAIL) break;
        }
        if (n < 0) {
            o.fail();
            break;
        }
        o.raw(text.data(), n);
    }
    xmlMemFree(work);
    o.endTag(1, "ExtendedContents");
}

void NrtWriter::userMeta() {
    MetaLL list = *m.userDescriptiveMetadata;
    o.start(1, "UserDescriptiveMetadata");
    o.endStart();
    for (std::int32_t i = 0; i < metaLLGetSize(&list); ++i) {
        auto* u = static_cast<const UserMeta*>(metaLLGetData(&list, i));
        if (!u) continue;
        o.start(2, "Meta");
        o.attrField("name", u->name);
        o.attrField("content", u->content);
        o.endEmpty();
    }
    o.endTag(1, "UserDescriptiveMetadata");
}

// The helpers take their parts of the record as present, so the null tests here must stay ahead of
// the calls.
void NrtWriter::write() {
    root();
    o.start(1, "TargetMaterial");
    o.attrHex("umidRef", m.targetMaterialUmidRef, 32);
    if (m.targetMaterialStatus >= 2 && m.targetMaterialStatus <= 4)
        o.attr("status", kTargetStatus[m.targetMaterialStatus]);
    o.endEmpty();
    o.start(1, "Duration");
    o.attrU("value", metaGetNrtMetaDuration(&m, f));
    o.endEmpty();
    ltcTable();
    o.start(1, "CreationDate");
    o.attrField("value", m.creationDate);
    o.endEmpty();
    if (hasText(m.lastUpdateElement)) {
        o.start(1, "LastUpdate");
        // The explicit size bounds the read in case the text fills its block without a terminator.
        o.attrTextN("value", m.lastUpdateElement, kNrtLastUpdateSize);
        o.endEmpty();
    }
    if (m.typicalUbit) {
        o.start(1, "TypicalUbit");
        o.attrHex("value", m.typicalUbit, 8);
        o.endEmpty();
    }
    if (m.keyFrame) {
        o.start(1, "KeyFrame");
        o.attrU("frameCount", metaGetNrtMetaKeyframe(&m, f));
        o.endEmpty();
    }
    // A change table holds at least one entry in the format; one without entries is left out.
    const auto filled = [](const NrtChgTable* t) { return t && t->first; };
    // A reader drops the when, where and who tables of a document without the basic one.
    if (filled(m.bodyUmidBasicChangeTable)) {
        basicTable(*m.bodyUmidBasicChangeTable);
        if (filled(m.bodyUmidWhenChangeTable)) whenTable(*m.bodyUmidWhenChangeTable);
        if (filled(m.bodyUmidWhereChangeTable)) whereWhoTable(*m.bodyUmidWhereChangeTable);
        if (filled(m.bodyUmidWhoChangeTable)) whereWhoTable(*m.bodyUmidWhoChangeTable);
    }
    if (filled(m.klvPacketTable)) klvTable(*m.klvPacketTable);
    if (const VideoFormat* vf = m.videoFormat) {
        // old is true below 200 when the rate or codec is outside the ranges written there, say
        // formatFps 10 or videoCodec 31. The entire VideoFormat is then left out, as it is when
        // there is no port to write.
        bool old = v < 200 && !(vf->formatFps >= 2 && vf->formatFps <= 9 && vf->videoCodec >= 1 && vf->videoCodec <= 30);
        if (writtenPorts(*vf, v) >= 1 && !old) videoFormat();
    }
    if (m.audioFormat) audioFormat();
    if (m.subStream && (v >= 200 || m.subStream->codec == kNrtSubStreamCodec)) {
        o.start(1, "SubStream");
        o.attr("codec", codecText(m.subStream->codec));
        o.endEmpty();
    }
    if (m.extCamera) extCamera();
    if (m.device) equipment("Device", *m.device, true, false);
    if (v >= 200 && m.camera) equipment("Camera", *m.camera, false, false);
    if (m.lens) equipment("Lens", *m.lens, false, v < 200);
    if (hasText(m.creator)) {
        o.start(1, "Creator");
        o.attrText("name", m.creator);
        o.endEmpty();
    }
    if (m.title) title();
    if (m.description) o.textElement(1, "Description", m.description);
    if (m.gps && m.gps->text[0]) {
        o.start(1, "velk:Gps");
        o.attrField("ref", m.gps->text);
        o.endEmpty();
    }
    // Type 5 is "speedRamp", which is left out below 200.
    if (m.recordingMode && !(m.recordingMode->type == 5 && v < 200)) {
        o.start(1, "RecordingMode");
        o.attr("type", textOf(kRecMode, m.recordingMode->type));
        o.attr("cacheRec", textOf(kBool, m.recordingMode->cacheRec));
        o.endEmpty();
    }
    if (v >= 140 && m.acquisitionRecord) acquisition();
    if (v >= 140 && m.stereoscopic3D) {
        o.start(1, "Stereoscopic3D");
        o.attrField("eye", m.stereoscopic3D->eye);
        if (m.stereoscopic3D->pairWith[0]) o.attrHex("pairWith", m.stereoscopic3D->pairWith, 32);
        o.endEmpty();
    }
    if (v >= 200 && m.originalMaterial) {
        o.start(1, "OriginalMaterial");
        o.attrHex("umidRef", m.originalMaterial->umidRef, 32);
        if (m.originalMaterial->clipBegin) o.attrU("clipBegin", m.originalMaterial->clipBegin);
        o.endEmpty();
    }
    if (v >= 200 && m.relevantFiles && anyRelatedTo(*m.relevantFiles)) relevantFiles();
    if (v >= 140 && m.planningMetadataRef) {
        o.start(1, "PlanningMetadataRef");
        o.attrField("file", m.planningMetadataRef->file);
        o.attrField("assignId", m.planningMetadataRef->assignId);
        o.endEmpty();
    }
    if (v >= 140 && m.userDescriptiveMetadata) userMeta();
    if (v >= 200 && m.extendedContents) extendedContents();
    o.endTag(0, "NonRealTimeMeta");
}

}  // namespace

// Returns the result of finish, which also fills outLength. INT32_MAX for either version means the
// one stored in the record. A null buffer is accepted and makes this a measuring call.
std::int32_t nrtSrlzNrtMetaWithVersion(char* buffer, std::int32_t size, NrtMeta* meta, std::int32_t* outLength,
                                       std::int32_t fps, std::int32_t nrtVersion, std::int32_t libVersion) {
    if (size < 0 || !meta || !outLength) return META_INVALIDARG;
    std::int32_t v = nrtVersion == INT32_MAX ? meta->nrtNamespaceVersion : nrtVersion;
    std::int32_t lib = libVersion == INT32_MAX ? meta->libNamespaceVersion : libVersion;
    MetaSrlzOut out(buffer, size, MetaSrlzOut::Fit::Whole);
    if (out.workAreaMissing()) {
        *outLength = 0;
        // The caller gets an empty text with length 0 instead of whatever the buffer held before.
        if (buffer && size > 0) buffer[0] = 0;
        return META_OUTOFMEMORY;
    }
    NrtWriter(out, *meta, fps, v, lib).write();
    std::int32_t result = out.finish(outLength);
    // The record takes over the version only after a successful write to a real buffer; a
    // measuring call leaves it alone, and libVersion is never stored.
    if (result == META_OK && buffer && nrtVersion != INT32_MAX) meta->nrtNamespaceVersion = nrtVersion;
    return result;
}
