/*
 * Builds NRT records in memory, serializes them with nrtSrlzNrtMetaWithVersion and compares the
 * XML with expected text, schema findings and the record that a parse of the text gives back. The
 * builder functions return a record that the calling test owns and must release with
 * nrtFreeNrtMeta. Each serialization goes through serialize(), which measures before it writes, so
 * these tests exercise both modes of the writer. An explicit version passed to a write stays in
 * the record, which makes the order of calls on one record matter. Round-trip tests serialize,
 * parse and serialize again, and expect the two texts to be equal.
 */
#include "writer/metalib/meta_nrt_xml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_720p_steps.h"
#include "writer/metalib/meta_srlz_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_title.h"
#include "writer/xml/xml_nrt_test_support.h"

namespace {

// Passed as a version, this makes the writer use the one held in the record. A test that wants a
// fixed generation whatever earlier calls stored must pass the number instead.
constexpr std::int32_t kStored = INT32_MAX;

// Measures with a null buffer, then writes into a buffer of exactly length + 1 bytes, so each
// caller also checks that both passes agree on the length and that the tightest buffer is enough.
// The second pass stores an explicit v in the record: after serialize(m, 140) a plain serialize(m)
// writes 1.40 as well. fps 2 is outside the codes that double counts.
std::string serialize(NrtMeta* meta, std::int32_t v = kStored, std::int32_t fps = 2, std::int32_t lib = kStored) {
    std::int32_t length = -1;
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(nullptr, 0, meta, &length, fps, v, lib), META_OK);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 'x');
    std::int32_t written = -1;
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), length + 1, meta, &written, fps, v, lib), META_OK);
    EXPECT_EQ(written, length);
    return std::string(buffer.data(), static_cast<std::size_t>(written));
}

// Clears the whole field before copying at most size - 1 characters, so the last byte stays NUL
// and no bytes of an earlier, longer text remain. Text that is too long is cut without a report.
void setText(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}
// Takes the capacity from sizeof, so the field must be a char array. Given a pointer member such
// as lastUpdateElement, it would use the size of the pointer; those texts are filled with strcpy
// or metaAllocText.
#define SET(field, text) setText(field, sizeof(field), text)

// 64 upper-case hexadecimal digits for the 32 bytes of a UMID. The writer also prints upper case,
// so this constant can be put straight into the expected texts.
const char* const kUmidHex = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// Turns each digit pair of kUmidHex into one byte, high digit first: '2' and 'B' give 2 << 4 | 11
// = 0x2B. The nibble lambda handles 0-9 and A-F, so lower-case digits in the constant would give
// wrong bytes. out must have room for 32 bytes.
void umidBytes(std::uint8_t* out) {
    for (int i = 0; i < 32; ++i) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        out[i] = static_cast<std::uint8_t>(nib(kUmidHex[2 * i]) << 4 | nib(kUmidHex[2 * i + 1]));
    }
}

// A record with one of every part the writer knows, each text carrying a character to escape.
NrtMeta* richRecord() {
    // The created record already holds a video format with one port, an audio format with room for
    // two ports, and a sub-stream: the code below fills these in without allocating them. The
    // other parts need their own allocation call first.
    NrtMeta* m = nullptr;
    EXPECT_EQ(nrtCreateNrtMeta(&m, 1, 2), META_OK);
    SET(m->lastUpdate, "2026-12-16T01:00:00+09:00");
    // Written without a check for missing bytes: a fresh record prints 64 zeros for this
    // reference, whereas a RelatedTo entry with a cleared UMID loses its umid attribute.
    umidBytes(m->targetMaterialUmidRef);
    m->targetMaterialStatus = 2;
    m->duration = 250;
    m->ltcChangeTable.tcFps = 25;
    LtcChange* l0 = nullptr;
    LtcChange* l1 = nullptr;
    // The second argument is the entry that the new one follows, null when the table is still
    // empty. The document lists entries in this linked order.
    nrtAllocLtcChg(&m->ltcChangeTable, nullptr, &l0);
    *l0 = {0, 0x00000010, 1, nullptr, nullptr};
    nrtAllocLtcChg(&m->ltcChangeTable, l0, &l1);
    // The value holds BCD bytes in the order frames, seconds, minutes, hours, so 0x24090010 is
    // 10:00:09:24. That fits the clip: it starts at 10:00:00:00, and frame 249 at 25 frames a
    // second is 9 seconds and 24 frames later. The closing entry sits on the last frame, duration
    // - 1.
    l1->frameCount = 249, l1->value = 0x24090010, l1->status = 3;
    SET(m->creationDate, "2026-12-16T00:00:00Z");
    nrtAllocLastUpdate(&m->lastUpdateElement);
    // Copies into the block that nrtAllocLastUpdate has just provided. This is a pointer member,
    // so SET cannot be used on it.
    std::strcpy(m->lastUpdateElement, "2026-12-16T01:05:00Z");
    m->typicalUbit = static_cast<std::uint8_t*>(xmlMemAlloc(8));
    // Gives the bytes 00, 11, 22 up to 77, printed as 0011223344556677, so a swapped or missing
    // byte shows up in the expected text.
    for (int i = 0; i < 8; ++i) m->typicalUbit[i] = static_cast<std::uint8_t>(0x11 * i);
    m->keyFrame = static_cast<std::uint32_t*>(xmlMemAlloc(4));
    *m->keyFrame = 12;
    // Provides the basic, when, where, who and KLV tables in one call. The entry allocations that
    // follow dereference these tables, so this has to come first.
    nrtAllocUmidChgTables(m);
    BodyUmidBasicChange* b = nullptr;
    nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, nullptr, &b);
    // Status codes are read against a table for each kind of entry: 2 is written as "start" here
    // and for who and KLV entries, but as "increment" for a when entry. LTC entries use 1 for
    // "increment" and 3 for "end".
    b->frameCount = 0, b->status = 2;
    umidBytes(b->value);
    BodyUmidWhenChange* w = nullptr;
    nrtAllocUWhenChg(m->bodyUmidWhenChangeTable, nullptr, &w);
    w->frameCount = 0, w->status = 2;
    for (int i = 0; i < 8; ++i) w->value[i] = static_cast<std::uint8_t>(i);
    BodyUmidWreWhoChange* wh = nullptr;
    // Where and who entries share one type and one allocation function. The last argument goes
    // with the table: 2 for where and 1 for who, here and in the later builders.
    nrtAllocUWreWhoChg(m->bodyUmidWhereChangeTable, nullptr, &wh, 2);
    // Status 1 is "none", and such an entry is written with its frame count and status but no
    // value attribute.
    wh->frameCount = 0, wh->status = 1;
    nrtAllocUWreWhoChg(m->bodyUmidWhoChangeTable, nullptr, &wh, 1);
    wh->frameCount = 0, wh->status = 2;
    std::memset(wh->value, 0xAB, 12);
    KlvPacket* k = nullptr;
    nrtAllocKlvChg(m->klvPacketTable, nullptr, &k);
    k->frameCount = 5, k->status = 3;
    const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 1, 1, 1, 5, 3, 1, 2, 0x0A, 2, 0, 0, 0};
    std::memcpy(k->key, key, 16);
    k->length = 3;
    k->value = static_cast<std::uint8_t*>(xmlMemAlloc(3));
    // The first byte is the length of what follows, here 2 for the letters O and K. Together they
    // are written as lengthValue 024F4B, while k->length counts the whole packet including that
    // length byte.
    k->value[0] = 2, k->value[1] = 'O', k->value[2] = 'K';

    VideoFormat* vf = m->videoFormat;
    auto* p0 = static_cast<VideoRecPort*>(metaLLGetData(&vf->videoRecPort, 0));
    // Track code 2 is written as CH1 and 3 as CH2, so the codes run one ahead of the channel
    // number.
    p0->port = 9, p0->trackDst = 2;
    VideoRecPort* p1 = nullptr;
    nrtAllocVideoRecPort(&vf->videoRecPort, &p1);
    p1->port = 9, p1->trackDst = 3;
    SET(p1->angle, "L&R");
    // Codes, not quantities: formatFps 2 is written as "50i". The capture and record rates, by
    // contrast, are kept as text, which is why they can carry characters to escape.
    vf->videoCodec = 20, vf->formatFps = 2, vf->recFpsKind = 1;
    vf->captureFps = static_cast<CaptureFps*>(xmlMemAlloc(sizeof(CaptureFps)));
    std::memset(vf->captureFps, 0, sizeof(CaptureFps));
    SET(vf->captureFps->text, "50");
    // The scan suffix is kept apart from the rate text: "50" with suffix code 1 becomes captureFps
    // "50i".
    vf->captureFps->scanSuffix = 1;
    // The second argument of metaAllocText is the number of characters without the terminator, so
    // it must be changed together with the literal.
    vf->recFps = metaAllocText("50<", 3);
    VideoLayout* lay = vf->videoLayout;
    lay->pixel = 1920, lay->numOfVerticalLine = 1080, lay->aspectRatio = 3, lay->flip = 1;
    lay->pixelAspect = metaAllocText("1:1", 3);
    nrtAllocPullDownSetting(&lay->pullDownSetting);
    lay->pullDownSetting->pullDownKind = 3;
    SET(lay->pullDownSetting->aFramePhase, "A'");
    // The third value is the track code, 2 + i, which gives CH1 and CH2. Port code 9 comes out as
    // OTHERS here but as DIRECT on a video port, so port codes cannot be carried over between the
    // two kinds.
    for (int i = 0; i < 2; ++i) m->audioFormat->ports[i] = {9, 3, static_cast<std::uint32_t>(2 + i), 2};
    m->subStream->codec = 67;
    nrtAllocExtCamera(m);
    // Yes/no fields hold 1 for false and 2 for true: imageRev 2 is written as ImageRev "true", and
    // cacheRec 1 further down as "false".
    m->extCamera->imageRev = 2, m->extCamera->pixel = 1920, m->extCamera->numOfVerticalLine = 1080;
    // A negative level shows that the attribute is written as a signed number. readableRichRecord
    // replaces it, since the parser checks this value.
    m->extCamera->blackSetUpLevel = -3;
    SET(m->extCamera->lenz, "Z>1");
    CamElement* ce = nullptr;
    nrtAllocCamElement(m->extCamera, nullptr, &ce);
    SET(ce->hardware, "h1"), SET(ce->software, "s1");
    nrtAllocDevice(m);
    SET(m->device->manufacturer, "M&M"), SET(m->device->modelName, "D-1"), SET(m->device->serialNo, "42");
    NrtElement* el = nullptr;
    nrtAllocElement(m->device, nullptr, &el);
    SET(el->hardware, "1.0"), SET(el->software, "2.0");
    nrtAllocCamera(m);
    SET(m->camera->modelName, "C-1");
    nrtAllocLens(m);
    SET(m->lens->manufacturer, "L"), SET(m->lens->modelName, "L-1"), SET(m->lens->serialNo, "7");
    m->creator = metaAllocText("Ann \"A\"", 7);
    nrtAllocTitle(m);
    MetaTitle* t = metaTitle(m->title);
    SET(t->usAscii, "Take <1>"), SET(t->alias, "Prise & un"), SET(t->lang, "fr");
    m->description = metaAllocText("a<b", 3);
    m->gps = static_cast<NrtGps*>(xmlMemAlloc(sizeof(NrtGps)));
    std::memset(m->gps, 0, sizeof(NrtGps));
    SET(m->gps->text, "g1");
    nrtAllocRecordingMode(m);
    // Type 5 is "speedRamp", a mode that just the 2.00 document can express. Older generations
    // drop the whole RecordingMode element for it, while type 2, "intervalRec", is still written
    // there.
    m->recordingMode->type = 5, m->recordingMode->cacheRec = 1;
    nrtAllocAcquisitionRecord(m);
    AcqPackage* pk = nullptr;
    nrtAllocPackage(&m->acquisitionRecord->packages, 0, &pk);
    SET(pk->type, "t"), SET(pk->file, ""), SET(pk->name, "n");
    AcqGroup* g = nullptr;
    nrtAllocGroup(&m->acquisitionRecord->groups, 0, &g);
    SET(g->name, "grp");
    AcqItem* it = nullptr;
    nrtAllocItem(&g->items, 0, &it);
    SET(it->name, "i"), SET(it->value, "v'");
    m->stereoscopic3D = static_cast<Stereoscopic3D*>(xmlMemAlloc(sizeof(Stereoscopic3D)));
    std::memset(m->stereoscopic3D, 0, sizeof(Stereoscopic3D));
    SET(m->stereoscopic3D->eye, "left");
    m->originalMaterial = static_cast<OriginalMaterial*>(xmlMemAlloc(sizeof(OriginalMaterial)));
    std::memset(m->originalMaterial, 0, sizeof(OriginalMaterial));
    umidBytes(m->originalMaterial->umidRef);
    m->originalMaterial->clipBegin = 10;
    nrtAllocRelevantFiles(m);
    RelatedTo* r = nullptr;
    nrtAllocRelatedTo(m->relevantFiles, 0, &r);
    // Clears the entry before its fields are set, because the writer decides from their contents
    // which attributes to write.
    std::memset(r, 0, sizeof *r);
    umidBytes(r->umid);
    SET(r->file, "C0001.MXF"), SET(r->rel, "proxy");
    // Without its UMID an entry is named by its file alone.
    nrtAllocRelatedTo(m->relevantFiles, 1, &r);
    // r now points at the second entry. Its UMID stays cleared on purpose, and the expected line
    // is a RelatedTo with no umid attribute.
    std::memset(r, 0, sizeof *r);
    SET(r->file, "C0002.MXF");
    m->planningMetadataRef = static_cast<PlanningMetadataRef*>(xmlMemAlloc(sizeof(PlanningMetadataRef)));
    std::memset(m->planningMetadataRef, 0, sizeof(PlanningMetadataRef));
    SET(m->planningMetadataRef->file, "P.XML"), SET(m->planningMetadataRef->assignId, "a1");
    nrtAllocUserDescMeta(m);
    UserMeta* um = nullptr;
    nrtAllocMeta(m->userDescriptiveMetadata, 0, &um);
    std::memset(um, 0, sizeof *um);
    SET(um->name, "k"), SET(um->content, "c");
    return m;
}

// gtest builds a new fixture for each test, so area_ is constructed before a test body allocates
// its first record and is destroyed after the body has freed its last one.
class NrtXmlTest : public ::testing::Test {
protected:
    MetaLibArea area_;
};

// Shows which elements do not depend on content: target material, duration, LTC table and creation
// date are written even for a record that nobody has filled in, and the empty table keeps its
// separate closing tag. It also fixes 2.00 as the generation a fresh record starts with, since
// serialize() passes kStored.
TEST_F(NrtXmlTest, FreshRecordGivesTheMinimalDocument) {
    NrtMeta* m = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&m), META_OK);
    const std::string text = serialize(m);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
              "xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\" "
              "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"\">\n"
              "\t<TargetMaterial umidRef=\"" + std::string(64, '0') + "\"/>\n"
              "\t<Duration value=\"0\"/>\n"
              "\t<LtcChangeTable tcFps=\"0\">\n"
              "\t</LtcChangeTable>\n"
              "\t<CreationDate value=\"\"/>\n"
              "</NonRealTimeMeta>\n");
    nrtFreeNrtMeta(m);
}

// Compares the whole document, so element order, attribute order, indentation and escaping are all
// fixed by this one text. A part added to richRecord needs its lines here, and the schema check
// afterwards makes sure the expected text itself is a valid document.
TEST_F(NrtXmlTest, RichRecordAtVersionTwoIsTheGoldenTextAndValid) {
    NrtMeta* m = richRecord();
    const std::string u = kUmidHex;
    const std::string golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
        "xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\" "
        "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-12-16T01:00:00+09:00\">\n"
        "\t<TargetMaterial umidRef=\"" + u + "\" status=\"OK\"/>\n"
        "\t<Duration value=\"250\"/>\n"
        "\t<LtcChangeTable tcFps=\"25\">\n"
        "\t\t<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
        "\t\t<LtcChange frameCount=\"249\" value=\"24090010\" status=\"end\"/>\n"
        "\t</LtcChangeTable>\n"
        "\t<CreationDate value=\"2026-12-16T00:00:00Z\"/>\n"
        "\t<LastUpdate value=\"2026-12-16T01:05:00Z\"/>\n"
        "\t<TypicalUbit value=\"0011223344556677\"/>\n"
        "\t<KeyFrame frameCount=\"12\"/>\n"
        "\t<BodyUmidBasicChangeTable>\n"
        "\t\t<BodyUmidBasicChange frameCount=\"0\" value=\"" + u + "\" status=\"start\"/>\n"
        "\t</BodyUmidBasicChangeTable>\n"
        "\t<BodyUmidWhenChangeTable>\n"
        "\t\t<BodyUmidWhenChange frameCount=\"0\" value=\"0001020304050607\" status=\"increment\"/>\n"
        "\t</BodyUmidWhenChangeTable>\n"
        "\t<BodyUmidWhereChangeTable>\n"
        "\t\t<BodyUmidWhereChange frameCount=\"0\" status=\"none\"/>\n"
        "\t</BodyUmidWhereChangeTable>\n"
        "\t<BodyUmidWhoChangeTable>\n"
        "\t\t<BodyUmidWhoChange frameCount=\"0\" value=\"ABABABABABABABABABABABAB\" status=\"start\"/>\n"
        "\t</BodyUmidWhoChangeTable>\n"
        "\t<KlvPacketTable>\n"
        "\t\t<KlvPacket frameCount=\"5\" key=\"060E2B34010101050301020A02000000\" lengthValue=\"024F4B\" "
        "status=\"spot\"/>\n"
        "\t</KlvPacketTable>\n"
        "\t<VideoFormat numOfChannel=\"2\">\n"
        "\t\t<VideoRecPort port=\"DIRECT\" trackDst=\"CH1\"/>\n"
        "\t\t<VideoRecPort port=\"DIRECT\" trackDst=\"CH2\" angle=\"L&amp;R\"/>\n"
        "\t\t<VideoFrame videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" captureFps=\"50i\" recFps=\"50&lt;\" "
        "formatFps=\"50i\"/>\n"
        "\t\t<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\" pixelAspect=\"1:1\" "
        "flip=\"none\">\n"
        "\t\t\t<PullDownSetting pullDownKind=\"2-3\" aFramePhase=\"A&apos;\"/>\n"
        "\t\t</VideoLayout>\n"
        "\t</VideoFormat>\n"
        "\t<AudioFormat numOfChannel=\"2\">\n"
        "\t\t<AudioRecPort port=\"OTHERS\" audioCodec=\"LPCM24\" trackDst=\"CH1\" samplingRate=\"48000\"/>\n"
        "\t\t<AudioRecPort port=\"OTHERS\" audioCodec=\"LPCM24\" trackDst=\"CH2\" samplingRate=\"48000\"/>\n"
        "\t</AudioFormat>\n"
        "\t<SubStream codec=\"LM-SubStream\"/>\n"
        "\t<velk:Camera>\n"
        "\t\t<velk:CameraLayout pixel=\"1920\" numOfVerticalLine=\"1080\" ImageRev=\"true\" blackSetUpLevel=\"-3\"/>\n"
        "\t\t<velk:Lenz value=\"Z&gt;1\"/>\n"
        "\t\t<velk:CamDevice>\n"
        "\t\t\t<velk:CamElement hardware=\"h1\" software=\"s1\"/>\n"
        "\t\t</velk:CamDevice>\n"
        "\t</velk:Camera>\n"
        "\t<Device manufacturer=\"M&amp;M\" modelName=\"D-1\" serialNo=\"42\">\n"
        "\t\t<Element hardware=\"1.0\" software=\"2.0\"/>\n"
        "\t</Device>\n"
        "\t<Camera modelName=\"C-1\">\n"
        "\t</Camera>\n"
        "\t<Lens manufacturer=\"L\" modelName=\"L-1\" serialNo=\"7\">\n"
        "\t</Lens>\n"
        "\t<Creator name=\"Ann &quot;A&quot;\"/>\n"
        "\t<Title usAscii=\"Take &lt;1&gt;\">\n"
        "\t\t<lib:Alias xml:lang=\"fr\">Prise &amp; un</lib:Alias>\n"
        "\t</Title>\n"
        "\t<Description>a&lt;b</Description>\n"
        "\t<velk:Gps ref=\"g1\"/>\n"
        "\t<RecordingMode type=\"speedRamp\" cacheRec=\"false\"/>\n"
        "\t<AcquisitionRecord>\n"
        "\t\t<Package type=\"t\" name=\"n\"/>\n"
        "\t\t<Group name=\"grp\">\n"
        "\t\t\t<Item name=\"i\" value=\"v&apos;\"/>\n"
        "\t\t</Group>\n"
        "\t</AcquisitionRecord>\n"
        "\t<Stereoscopic3D eye=\"left\"/>\n"
        "\t<OriginalMaterial umidRef=\"" + u + "\" clipBegin=\"10\"/>\n"
        "\t<RelevantFiles>\n"
        "\t\t<RelatedTo umid=\"" + u + "\" file=\"C0001.MXF\" rel=\"proxy\"/>\n"
        "\t\t<RelatedTo file=\"C0002.MXF\"/>\n"
        "\t</RelevantFiles>\n"
        "\t<PlanningMetadataRef file=\"P.XML\" assignId=\"a1\"/>\n"
        "\t<UserDescriptiveMetadata>\n"
        "\t\t<Meta name=\"k\" content=\"c\"/>\n"
        "\t</UserDescriptiveMetadata>\n"
        "</NonRealTimeMeta>\n";
    EXPECT_EQ(serialize(m), golden);
    EXPECT_EQ(schemaFindings(golden), "");
    nrtFreeNrtMeta(m);
}

// Plain substring search, so a piece should carry enough of its surroundings to match in one
// element alone.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST_F(NrtXmlTest, OlderGenerationsLeaveOutWhatTheyDoNotHave) {
    NrtMeta* m = richRecord();
    struct Case {
        std::int32_t version;
        const char* suffix;
        // Several flags stand for a group of parts that arrive together: acquisition also covers
        // the stereoscopic, planning and user metadata elements, and original also covers the
        // relevant files and the flip attribute.
        bool camera, acquisition, original, speedRamp, trackDst, pixelAspect, lensSerial;
    } cases[] = {
        {130, ":ver.1.30", false, false, false, false, false, false, false},
        {140, ":ver.1.40", false, true, false, false, false, true, false},
        {200, ":ver.2.00", true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const std::string text = serialize(m, c.version);
        SCOPED_TRACE(c.version);
        // The closing quote in the searched text ties the suffix to the end of the namespace. The
        // lib namespace is not looked at here, because the library version is left at kStored.
        EXPECT_TRUE(has(text, std::string("nonRealTimeMeta") + c.suffix + "\""));
        EXPECT_EQ(has(text, "<Camera "), c.camera);
        EXPECT_EQ(has(text, "<AcquisitionRecord>"), c.acquisition);
        EXPECT_EQ(has(text, "<Stereoscopic3D "), c.acquisition);
        EXPECT_EQ(has(text, "<PlanningMetadataRef "), c.acquisition);
        EXPECT_EQ(has(text, "<UserDescriptiveMetadata>"), c.acquisition);
        EXPECT_EQ(has(text, "<OriginalMaterial "), c.original);
        EXPECT_EQ(has(text, "<RelevantFiles>"), c.original);
        EXPECT_EQ(has(text, "<RecordingMode "), c.speedRamp);
        // The angle attribute makes this match the second video port. An audio port also has
        // trackDst "CH2", but is followed there by samplingRate.
        EXPECT_EQ(has(text, "trackDst=\"CH2\" angle"), c.trackDst);
        // The following VideoRecPort is part of the search because AudioFormat has a numOfChannel
        // of 2 as well.
        EXPECT_EQ(has(text, "numOfChannel=\"2\">\n\t\t<VideoRecPort"), c.trackDst);
        EXPECT_EQ(has(text, "<VideoRecPort port=\"DIRECT\"/>"), !c.trackDst) << "only the first port, bare";
        EXPECT_EQ(has(text, "pixelAspect="), c.pixelAspect);
        EXPECT_EQ(has(text, "flip="), c.original);
        // Before 2.00 the lens is reduced to its model name in a self-closing element; in 2.00 it
        // also has manufacturer and serial number and a separate closing tag, so the short form is
        // absent there.
        EXPECT_EQ(has(text, "<Lens modelName=\"L-1\"/>"), !c.lensSerial);
        EXPECT_TRUE(has(text, "<SubStream codec=\"LM-SubStream\"/>")) << "the sub-stream codec is in every generation";
        EXPECT_TRUE(has(text, "<Title usAscii="));
    }
    // Code 30 is not written in 1.30, unlike code 67, which the loop found in each generation.
    // Together the two show that the element depends on the codec code as well as on the version.
    m->subStream->codec = 30;
    m->recordingMode->type = 2;
    const std::string text = serialize(m, 130);
    EXPECT_FALSE(has(text, "<SubStream"));
    EXPECT_TRUE(has(text, "<RecordingMode type=\"intervalRec\" cacheRec=\"false\"/>"));
    // The first code past the limit. It costs the older document the complete VideoFormat element,
    // ports and layout included, and not just the codec attribute; the same record still has the
    // element in 2.00.
    m->videoFormat->videoCodec = 31;
    EXPECT_FALSE(has(serialize(m, 130), "<VideoFormat")) << "codecs past 30 are not in the older generations";
    EXPECT_TRUE(has(serialize(m, 200), "<VideoFormat"));
    nrtFreeNrtMeta(m);
}

// Passes the same number for the document and the library namespace, so the two generations match
// in the text that is validated. The loop covers 1.40 and 2.00.
TEST_F(NrtXmlTest, OlderGenerationsAreValidAfterTheCoresVersionNormalisation) {
    NrtMeta* m = richRecord();
    for (std::int32_t v : {140, 200}) EXPECT_EQ(schemaFindings(serialize(m, v, 2, v)), "") << v;
    nrtFreeNrtMeta(m);
}

// Puts one special character into texts that reach the document by different routes: fixed arrays,
// allocated strings and a rate that gets a suffix appended. In captureFps the text is escaped
// first and the suffix follows, so "5>" becomes 5&gt;i.
TEST_F(NrtXmlTest, EveryStoredTextIsEscaped) {
    NrtMeta* m = richRecord();
    SET(m->lastUpdate, "a&b");
    SET(m->creationDate, "c<d");
    // The new text is shorter than the date already stored there, so it fits the existing
    // allocation.
    std::strcpy(m->lastUpdateElement, "e\"f");
    SET(metaTitle(m->title)->lang, "g'h");
    SET(m->videoFormat->captureFps->text, "5>");
    m->videoFormat->videoLayout->pixelAspect[0] = '&';
    const std::string text = serialize(m);
    for (const char* piece : {"lastUpdate=\"a&amp;b\"", "<CreationDate value=\"c&lt;d\"/>",
                              "<LastUpdate value=\"e&quot;f\"/>", "xml:lang=\"g&apos;h\"", "captureFps=\"5&gt;i\"",
                              "pixelAspect=\"&amp;:1\""})
        EXPECT_TRUE(has(text, piece)) << piece;
    // Looks for the well-formedness finding alone. Values such as a&b are not dates, so other
    // schema findings are no failure here.
    EXPECT_EQ(schemaFindings(text).find("not well-formed"), std::string::npos);
    nrtFreeNrtMeta(m);
}

// Pins the size rule at its edge. With a text of n characters, size n must fail because the
// terminator has no room, and size n + 1 must succeed.
TEST_F(NrtXmlTest, BufferMustHoldTheTextAndItsTerminator) {
    NrtMeta* m = richRecord();
    const std::string text = serialize(m);
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    std::vector<char> buffer(text.size() + 1, 'x');
    std::int32_t length = -1;
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), n, m, &length, 2, kStored, kStored), META_OUTOFMEMORY);
    // A failed write leaves an empty string and a length of 0, so a caller that ignores the result
    // does not go on with half a document.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), n + 1, m, &length, 2, kStored, kStored), META_OK);
    // Builds the string from the pointer alone, so it ends at the first NUL; equality therefore
    // also proves that the terminator is in place.
    EXPECT_EQ(std::string(buffer.data()), text);
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), -1, m, &length, 2, kStored, kStored), META_INVALIDARG);
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), n + 1, nullptr, &length, 2, kStored, kStored),
              META_INVALIDARG);
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(buffer.data(), n + 1, m, nullptr, 2, kStored, kStored), META_INVALIDARG);

    // The successful writes above passed kStored and so left the version untouched. This is the
    // starting point for the three steps that follow: measuring with 140 keeps 200, writing with
    // 140 stores 140, and a later write with kStored uses it.
    EXPECT_EQ(m->nrtNamespaceVersion, 200);
    std::int32_t measured = 0;
    nrtSrlzNrtMetaWithVersion(nullptr, 0, m, &measured, 2, 140, kStored);
    EXPECT_EQ(m->nrtNamespaceVersion, 200) << "measuring stores nothing";
    serialize(m, 140);
    EXPECT_EQ(m->nrtNamespaceVersion, 140);
    EXPECT_TRUE(has(serialize(m), ":ver.1.40"));
    nrtFreeNrtMeta(m);
}

// Checks how many bytes of a packet are printed. The count comes from the BER length at the start
// of the value, but is limited by the size of the packet.
TEST_F(NrtXmlTest, KlvLengthValueFollowsItsBerLengthAndNeverPassesThePacket) {
    NrtMeta* m = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&m), META_OK);
    ASSERT_EQ(nrtAllocUmidChgTables(m), META_OK);
    // Traced: 81 20 means one length byte follows, holding 32, so 2 + 32 = 34 bytes are printed.
    // 80 gives an empty lengthValue. 84 FF FF FF FF claims about 4 GB and stops at the 6 bytes
    // present. 05 with two bytes after it prints 3 bytes, and 02 with three bytes after it drops
    // the last one.
    struct Case {
        std::vector<std::uint8_t> value;
        std::string hex;
    } cases[] = {
        {[] {
             std::vector<std::uint8_t> v{0x81, 0x20};
             v.resize(2 + 0x20, 0xAA);
             return v;
         }(),
         "8120" + [] {
             std::string s;
             for (int i = 0; i < 0x20; ++i) s += "AA";
             return s;
         }()},
        {{0x80, 1, 2}, ""},
        {{0x84, 0xFF, 0xFF, 0xFF, 0xFF, 7}, "84FFFFFFFF07"},
        {{0x05, 1, 2}, "050102"},
        {{0x02, 1, 2, 3}, "020102"},
    };
    // Each case puts a single packet into the table and frees it at the end, so the null
    // predecessor given to the allocation and the free is right in each round.
    for (const Case& c : cases) {
        KlvPacket* k = nullptr;
        ASSERT_EQ(nrtAllocKlvChg(m->klvPacketTable, nullptr, &k), META_OK);
        k->status = 2;
        // The packet's own size is the upper limit for the writer; the length bytes inside the
        // value may claim more.
        k->length = static_cast<std::uint32_t>(c.value.size());
        k->value = static_cast<std::uint8_t*>(xmlMemAlloc(c.value.size()));
        std::memcpy(k->value, c.value.data(), c.value.size());
        const std::string text = serialize(m);
        EXPECT_TRUE(has(text, "lengthValue=\"" + c.hex + "\" status=\"start\"")) << c.hex;
        nrtFreeKlvChg(m->klvPacketTable, nullptr, k);
    }
    // A packet with status "none" and no value: key and lengthValue are both left out, not written
    // as empty attributes.
    KlvPacket* k = nullptr;
    nrtAllocKlvChg(m->klvPacketTable, nullptr, &k);
    k->status = 1;
    EXPECT_TRUE(has(serialize(m), "<KlvPacket frameCount=\"0\" status=\"none\"/>"));
    nrtFreeNrtMeta(m);
}

// Covers the two reasons for leaving out a value, status "none" and bytes of FFh, next to a value
// of zeros, which is written like any other.
TEST_F(NrtXmlTest, UmidEntriesWithoutAValueWriteFrameAndStatusOnly) {
    NrtMeta* m = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&m), META_OK);
    ASSERT_EQ(nrtAllocUmidChgTables(m), META_OK);
    BodyUmidBasicChange* a = nullptr;
    BodyUmidBasicChange* b = nullptr;
    nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, nullptr, &a);
    a->status = 1;
    // The value is filled although the status is 1, which shows that the status decides and the
    // bytes are ignored.
    umidBytes(a->value);
    nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, a, &b);
    b->frameCount = 9, b->status = 2;
    // Sets the first 16 of the 32 bytes. That is enough for the value to count as absent, so the
    // check does not need the full length to be FFh.
    std::memset(b->value, 0xFF, 16);
    BodyUmidWhenChange* w = nullptr;
    nrtAllocUWhenChg(m->bodyUmidWhenChangeTable, nullptr, &w);
    // Past the end of the status table for when entries. The attribute is still written, with
    // empty text, and the value beside it is kept.
    w->status = 9;
    const std::string text = serialize(m);
    EXPECT_TRUE(has(text, "<BodyUmidBasicChange frameCount=\"0\" status=\"none\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidBasicChange frameCount=\"9\" status=\"start\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhenChange frameCount=\"0\" value=\"0000000000000000\" status=\"\"/>"))
        << "a status code past the table writes no text";
    nrtFreeNrtMeta(m);
}

// With frame-rate codes 5 and 6 the record counts pairs of frames, and the writer doubles the
// counts in the text: duration 500 becomes 1000 and key frame 7 becomes 14. The record keeps its
// stored counts, as the later write at rate 3, which gives 500 again, shows.
TEST_F(NrtXmlTest, HalvedCountsAreWrittenInFullFramesAt720p) {
    NrtMeta* m = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&m), META_OK);
    m->duration = 500;
    m->keyFrame = static_cast<std::uint32_t*>(xmlMemAlloc(4));
    *m->keyFrame = 7;
    m->ltcChangeTable.tcFps = 25;
    // Marks the LTC table as counted in half steps. Its closing entry then lands on the second
    // frame of the last pair: 2 * 499 + 1 = 999, with the half-step flag 80h added to the hours
    // byte, so 14190010 is written as 14190090.
    m->ltcChangeTable.halfStep = 2;
    LtcChange* a = nullptr;
    LtcChange* b = nullptr;
    nrtAllocLtcChg(&m->ltcChangeTable, nullptr, &a);
    a->value = 0x00000010, a->status = 1;
    nrtAllocLtcChg(&m->ltcChangeTable, a, &b);
    b->frameCount = 499, b->value = 0x14190010, b->status = 3;  // 10:00:19:14
    ASSERT_EQ(nrtAllocUmidChgTables(m), META_OK);
    BodyUmidBasicChange* basic = nullptr;
    nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, nullptr, &basic);
    basic->status = 2;
    umidBytes(basic->value);
    BodyUmidWreWhoChange* who = nullptr;
    nrtAllocUWreWhoChg(m->bodyUmidWhoChangeTable, nullptr, &who, 1);
    // The same stored count of 3 is used for the who and the where entry, so the results can be
    // compared: 6 for the who table and 3 for the where table, whose status is set to 1 below.
    who->frameCount = 3, who->status = 1;
    nrtAllocUWreWhoChg(m->bodyUmidWhereChangeTable, nullptr, &who, 2);
    who->frameCount = 3, who->status = 1;
    m->bodyUmidWhereChangeTable->status = 1;  // left in full frames
    BodyUmidWhenChange* w = nullptr;
    nrtAllocUWhenChg(m->bodyUmidWhenChangeTable, nullptr, &w);
    // A closing when entry alone in its table, at frame 0. It is written as two entries, an
    // "increment" at frame 0 and the "end" at 2 * 0 + 1 = 1, so that both frames of the pair are
    // covered.
    w->status = 4;
    const std::string text = serialize(m, kStored, 5);
    EXPECT_TRUE(has(text, "<Duration value=\"1000\"/>"));
    EXPECT_TRUE(has(text, "<KeyFrame frameCount=\"14\"/>"));
    EXPECT_TRUE(has(text, "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>"));
    EXPECT_TRUE(has(text, "<LtcChange frameCount=\"999\" value=\"14190090\" status=\"end\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhoChange frameCount=\"6\" status=\"none\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhereChange frameCount=\"3\" status=\"none\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhenChange frameCount=\"0\" value=\"0000000000000000\" status=\"increment\"/>\n"
                          "\t\t<BodyUmidWhenChange frameCount=\"1\" value=\"0000000000000000\" status=\"end\"/>"));
    EXPECT_TRUE(has(serialize(m, kStored, 3), "<Duration value=\"500\"/>")) << "other rates write as stored";

    // Removes the closing entry and turns the first one into it, which gives the LTC table the
    // same lone-end case as the when table above. Rate 6 is used here so that both doubling codes
    // are exercised.
    nrtFreeLtcChg(&m->ltcChangeTable, b);
    a->status = 3;
    EXPECT_TRUE(has(serialize(m, kStored, 6),
                    "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
                    "\t\t<LtcChange frameCount=\"1\" value=\"00000090\" status=\"end\"/>"))
        << "a lone end entry gains its closing entry at the following half step";
    nrtFreeNrtMeta(m);
}

// A record with every change table the recording engine fills.
NrtMeta* tablesRecord() {
    // Starts from the full record and strips it down to the dates and tables, so a change to the
    // tables in richRecord also reaches this builder. Parts that own further allocations go
    // through their own free functions.
    NrtMeta* m = richRecord();
    nrtFreeVideoFormat(m), nrtFreeAudioFormat(m), nrtFreeExtCamera(m), nrtFreeDevice(m), nrtFreeCamera(m);
    nrtFreeLens(m), nrtFreeTitle(m), nrtFreeRecordingMode(m), nrtFreeAcquisitionRecord(m);
    nrtFreeRelevantFiles(m), nrtFreeUserDescMeta(m);
    // These parts are single blocks, so freeing the pointer is enough. It must also be set to
    // null: the writer and nrtFreeNrtMeta look at the record later and would otherwise find a
    // pointer to freed memory.
    for (void** p : {reinterpret_cast<void**>(&m->subStream), reinterpret_cast<void**>(&m->creator),
                     reinterpret_cast<void**>(&m->description), reinterpret_cast<void**>(&m->gps),
                     reinterpret_cast<void**>(&m->stereoscopic3D), reinterpret_cast<void**>(&m->originalMaterial),
                     reinterpret_cast<void**>(&m->planningMetadataRef), reinterpret_cast<void**>(&m->lastUpdateElement),
                     reinterpret_cast<void**>(&m->typicalUbit), reinterpret_cast<void**>(&m->keyFrame)}) {
        xmlMemFree(*p);
        *p = nullptr;
    }
    return m;
}

// A fresh record with what the parser requires: the dates and an LTC table with an entry.
NrtMeta* minimalRecord() {
    NrtMeta* m = nullptr;
    EXPECT_EQ(nrtAllocNrtMeta(&m), META_OK);
    SET(m->lastUpdate, "2026-12-16T00:00:00Z");
    SET(m->creationDate, "2026-12-16T00:00:00Z");
    m->ltcChangeTable.tcFps = 25;
    LtcChange* e = nullptr;
    nrtAllocLtcChg(&m->ltcChangeTable, nullptr, &e);
    // The single entry is the closing one at frame 0, which agrees with the duration of 1 set
    // below: the last frame is duration - 1.
    e->status = 3;
    m->duration = 1;
    return m;
}

// A minimal record with one colour-correction collection under the prefix "cdl".
NrtMeta* cdlRecord() {
    // Builds on minimalRecord, so the extended contents are the one optional part of the document.
    // The allocations go from the outside in, as each one hangs its result on the previous object.
    NrtMeta* m = minimalRecord();
    EXPECT_EQ(nrtAllocExtendedContents(m), META_OK);
    ExtXmlContent* e = nullptr;
    EXPECT_EQ(nrtAllocExtXmlContent(m->extendedContents, 0, &e), META_OK);
    // Kind 1 is the colour-correction collection that the writer embeds. An entry with kind 2 is
    // passed over, even with a collection attached.
    e->kind = 1;
    // Despite its name, the field carries the namespace prefix, which is put in front of each
    // element name in the embedded collection and into its xmlns declaration.
    std::strcpy(reinterpret_cast<char*>(e->reserved), "cdl");
    EXPECT_EQ(nrtAllocCdlCollection(&e->collection), META_OK);
    e->collection->description[0] = metaAllocText("Look & feel", 11);
    CdlCorrection* c = nullptr;
    EXPECT_EQ(nrtAllocCdlCorrection(e->collection, &c), META_OK);
    c->id = metaAllocText("cc1", 3);
    CdlSopNode* sop = nullptr;
    EXPECT_EQ(nrtAllocCdlSopNode(c, &sop), META_OK);
    sop->form = 2;
    for (int i = 0; i < 3; ++i) {
        sop->slope[i] = 1.0, sop->offset[i] = 0.0, sop->power[i] = 1.0;
        // The number of decimals is stored next to each number, so a text can be reproduced digit
        // for digit: 1.0 with 4 places is written as 1.0000, and the saturation of 1.5 with 1
        // place as 1.5.
        sop->slopePlaces[i] = sop->offsetPlaces[i] = sop->powerPlaces[i] = 4;
    }
    CdlSatNode* sat = nullptr;
    EXPECT_EQ(nrtAllocCdlSatNode(c, &sat), META_OK);
    sat->form = 1;
    sat->saturation = 1.5;
    sat->saturationPlaces = 1;
    return m;
}

// The rich record with the values the parser checks against its tables made valid; its free texts
// keep the characters that need escaping.
NrtMeta* readableRichRecord() {
    // Replaces three values of the full record: the record rate, the A-frame phase and the black
    // set-up level. The old rate text is freed before its pointer is overwritten, as the record
    // holds the sole reference to it.
    NrtMeta* m = richRecord();
    VideoFormat* vf = m->videoFormat;
    xmlMemFree(vf->recFps);
    vf->recFps = metaAllocText("50", 2);
    SET(vf->videoLayout->pullDownSetting->aFramePhase, "12-1");
    m->extCamera->blackSetUpLevel = 16;
    return m;
}

// Which elements the library's parse can read back yet.
bool libraryReads(std::initializer_list<int> ids) {
    const NrtHandlerTable& t = nrtLibraryHandlers();
    for (int id : ids)
        if (!t.byId[id]) return false;
    return true;
}

// Serializes each record, parses the text and serializes the result again. Equal texts mean that
// the parser kept everything the writer put out, without a field-by-field comparison of two
// records.
TEST_F(NrtXmlTest, SerializedRecordsParseBackToEqualRecords) {
    struct Case {
        const char* name;
        NrtMeta* (*make)();
        std::int32_t version;
        bool needsElementHandlers;
    } cases[] = {
        {"minimal", minimalRecord, 200, false},
        {"change tables", tablesRecord, 200, false},
        {"colour correction", cdlRecord, 200, false},
        {"every part, 2.00", readableRichRecord, 200, true},
        {"every part, 1.40", readableRichRecord, 140, true},
        {"every part, 1.30", readableRichRecord, 130, true},
    };
    const bool handlers = libraryReads({NRT_ID_VIDEO_FORMAT, NRT_ID_AUDIO_FORMAT, NRT_ID_TITLE, NRT_ID_DEVICE,
                                        NRT_ID_EXT_CAMERA, NRT_ID_ACQUISITION, NRT_ID_RECORDING_MODE});
    // GTEST_SKIP returns from the test at once, so the need to skip is remembered and reported
    // after the loop; the rows that can be compared have been checked by then.
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NrtMeta* m = c.make();
        const std::string text = serialize(m, c.version, 2, c.version);
        // The first record is released before parsing, so nothing but the text can carry data into
        // the second one.
        nrtFreeNrtMeta(m);
        nrttest::Parsed p = nrttest::parse(text, nrttest::standInHandlers(), true);
        // A warning is accepted here as long as a record comes back; the comparison of the texts
        // below decides whether anything was lost.
        ASSERT_TRUE(p.result == META_OK || p.result == META_WARNING) << p.result << " status " << p.status
                                                                      << " line " << p.line;
        ASSERT_NE(p.meta, nullptr);
        if (c.needsElementHandlers && !handlers) {
            skipped = true;
        } else {
            // Writes with the stored versions, not with c.version, so the texts agree just when
            // the parse has also put the right generation into the record.
            EXPECT_EQ(serialize(p.meta), text);
        }
        nrtFreeNrtMeta(p.meta);
    }
    if (skipped) GTEST_SKIP() << "whole records wait for the format, descriptive and equipment element handlers";
}

// Whatever a damaged document leaves in the record, the text the library writes of it reads back
// cleanly to a record that writes the same text again: nothing is written that the reader drops.
TEST_F(NrtXmlTest, WrittenTextOfADamagedDocumentIsAFixedPoint) {
    const std::string umid = nrttest::kUmid;
    // Wraps the given ports in a VideoFormat with a valid VideoFrame, so the ports are the one
    // thing that varies between the rows.
    auto video = [](const std::string& ports) {
        return "<VideoFormat>\n" + ports +
               "<VideoFrame videoCodec=\"AVC_1920_1080_H422P@L41\" formatFps=\"59.94i\"/>\n</VideoFormat>\n";
    };
    auto port = [](const std::string& text, const std::string& more = "") {
        return "<VideoRecPort port=\"" + text + "\"" + more + "/>\n";
    };
    auto related = [](const std::string& attrs) { return "<RelevantFiles><RelatedTo" + attrs + "/></RelevantFiles>\n"; };
    // Each row is a document body that the parser accepts in part. With FIBRE beside SDTI one port
    // remains, so numOfChannel is not written; with two known ports it is "2"; with FIBRE alone
    // the whole VideoFormat disappears. Shortening the UMID with substr leaves a RelatedTo with
    // its file name, and an entry with neither UMID nor file is dropped.
    const struct {
        const char* what;
        std::string body;
        const char* kept;  // a text the written document must hold, or null
        const char* gone;  // a text it must not hold, or null
    } rows[] = {
        // A UMID that cannot be read leaves the entry named by its file alone.
        {"RelatedTo with a short UMID", related(" umid=\"" + umid.substr(2) + "\" file=\"A.MXF\""),
         "<RelatedTo file=\"A.MXF\"/>", "umid="},
        {"RelatedTo with a UMID that is not hexadecimal",
         related(" umid=\"" + std::string(64, 'G') + "\" file=\"A.MXF\" rel=\"proxy\""),
         "<RelatedTo file=\"A.MXF\" rel=\"proxy\"/>", "umid="},
        {"a sound RelatedTo beside a damaged one",
         "<RelevantFiles><RelatedTo umid=\"" + umid.substr(1) + "\" file=\"A.MXF\"/><RelatedTo umid=\"" + umid +
             "\" file=\"B.MXF\"/></RelevantFiles>\n",
         "<RelatedTo file=\"A.MXF\"/>\n\t\t<RelatedTo umid=\"060A2B34", nullptr},
        {"an unknown port beside a known one", video(port("FIBRE") + port("SDTI", " trackDst=\"CH2\"")),
         "port=\"SDTI\"", "numOfChannel"},
        {"a known port beside an unknown one", video(port("SDTI", " trackDst=\"CH2\"") + port("FIBRE")),
         "port=\"SDTI\"", "numOfChannel"},
        {"only an unknown port", video(port("FIBRE")), nullptr, "VideoFormat"},
        {"a port of NONE", video(port("NONE")), nullptr, "VideoFormat"},
        {"two known ports", video(port("SDTI", " trackDst=\"CH1\"") + port("MXF", " trackDst=\"CH2\"")),
         "numOfChannel=\"2\"", nullptr},
        {"the other spelling of the Zelbus port", video(port("Z-JACK")), "port=\"ZELBUS\"", "Z-JACK"},
        {"a dropped table taken again",
         nrttest::basicTable(1) +
             "<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"0\" value=\"00\" status=\"start\"/>"
             "</BodyUmidWhoChangeTable><BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"4\" "
             "value=\"ABABABABABABABABABABABAB\" status=\"start\"/></BodyUmidWhoChangeTable>\n",
         "frameCount=\"4\" value=\"ABABABABABABABABABABABAB\"", nullptr},
        {"a KLV table of removed packets",
         "<KlvPacketTable><KlvPacket frameCount=\"1\" status=\"none\"/></KlvPacketTable>\n", nullptr,
         "KlvPacketTable"},
        {"a basic table without entries beside a who table",
         "<BodyUmidBasicChangeTable></BodyUmidBasicChangeTable>\n<BodyUmidWhoChangeTable><BodyUmidWhoChange "
         "frameCount=\"0\" value=\"ABABABABABABABABABABABAB\" status=\"start\"/></BodyUmidWhoChangeTable>\n",
         nullptr, "BodyUmid"},
        {"a RelatedTo without a UMID", related(" file=\"proxy.mp4\" rel=\"proxy\""),
         "\t\t<RelatedTo file=\"proxy.mp4\" rel=\"proxy\"/>\n", "umid=\"0000"},
        {"a RelatedTo naming no file", related(" rel=\"proxy\""), nullptr, "RelatedTo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The first parse may report problems, since the input is damaged on purpose; all that is
        // required is that it still delivers a record.
        nrttest::Parsed damaged = nrttest::parse(nrttest::document(row.body), nrttest::standInHandlers(), true);
        ASSERT_NE(damaged.meta, nullptr) << damaged.result;
        // Both versions are given as 200 here and in the second round, so a difference between the
        // texts can come from the content alone.
        const std::string first = serialize(damaged.meta, 200, 2, 200);
        nrtFreeNrtMeta(damaged.meta);
        if (row.kept) {
            EXPECT_NE(first.find(row.kept), std::string::npos) << first;
        }
        if (row.gone) {
            EXPECT_EQ(first.find(row.gone), std::string::npos) << first;
        }
        nrttest::Parsed again = nrttest::parse(first, nrttest::standInHandlers(), true);
        // Stricter than the first parse: text written by the library must be read without any
        // status, or the writer has put out something that the reader objects to.
        EXPECT_EQ(again.status, 0) << "line " << again.line << "\n" << first;
        ASSERT_NE(again.meta, nullptr);
        EXPECT_EQ(serialize(again.meta, 200, 2, 200), first);
        nrtFreeNrtMeta(again.meta);
    }
}

// Records the builder reads back in part: what the text holds is what a reader keeps, so a second
// round writes the same text, and every text passes the core's schema.
NrtMeta* whenWhereWhoRecord(bool withBasic) {
    // Without the basic table's entry the table is allocated but empty, and the writer then leaves
    // out the when, where and who tables too, although they hold entries. The flag selects between
    // this case and the complete set.
    NrtMeta* m = minimalRecord();
    nrtAllocUmidChgTables(m);
    if (withBasic) {
        BodyUmidBasicChange* b = nullptr;
        nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, nullptr, &b);
        b->status = 2;
        umidBytes(b->value);
    }
    BodyUmidWhenChange* w = nullptr;
    nrtAllocUWhenChg(m->bodyUmidWhenChangeTable, nullptr, &w);
    w->status = 2;
    // Distinct bytes, 01 to 08, so that a change in their order during the round trip would be
    // visible.
    for (int i = 0; i < 8; ++i) w->value[i] = static_cast<std::uint8_t>(i + 1);
    BodyUmidWreWhoChange* e = nullptr;
    nrtAllocUWreWhoChg(m->bodyUmidWhereChangeTable, nullptr, &e, 2);
    e->status = 2;
    std::memset(e->value, 0x12, 12);
    nrtAllocUWreWhoChg(m->bodyUmidWhoChangeTable, nullptr, &e, 1);
    e->status = 2;
    std::memset(e->value, 0xAB, 12);
    return m;
}

// The three arguments cover the combinations that matter to the writer: a UMID or a file name is
// enough for an entry, while a relation alone is not, and then RelevantFiles is left out as well.
// The cleared bytes stay in place when umid is false.
NrtMeta* relatedRecord(bool umid, const char* file, const char* rel) {
    NrtMeta* m = minimalRecord();
    nrtAllocRelevantFiles(m);
    RelatedTo* r = nullptr;
    nrtAllocRelatedTo(m->relevantFiles, 0, &r);
    std::memset(r, 0, sizeof *r);
    if (umid) umidBytes(r->umid);
    SET(r->file, file);
    SET(r->rel, rel);
    return m;
}

// The serializer leaves out values that start with FFh bytes; the when, where and who tables
// stay beside such a basic table.
NrtMeta* allFFRecord() {
    // Overwrites the values after building, which keeps the basic entry in its table. That entry
    // makes the difference from whenWhereWhoRecord(false): it is written without a value, and the
    // other tables remain.
    NrtMeta* m = whenWhereWhoRecord(true);
    std::memset(static_cast<BodyUmidBasicChange*>(m->bodyUmidBasicChangeTable->first)->value, 0xFF, 32);
    std::memset(static_cast<BodyUmidWhenChange*>(m->bodyUmidWhenChangeTable->first)->value, 0xFF, 8);
    return m;
}

// The counterpart of the damaged-document test, starting from records built in memory and not from
// text. The writer has to drop what a reader would not keep, so that the second text equals the
// first.
TEST_F(NrtXmlTest, WrittenRecordsAreFixedPointsOfTheRoundTrip) {
    const struct {
        const char* what;
        // Makes a new record for its row. The loop frees it as soon as the text is written, so a
        // builder must not hand out a shared one.
        std::function<NrtMeta*()> make;
        const char* kept;  // a text the written document must hold, or null
        const char* gone;  // a text it must not hold, or null
    } rows[] = {
        {"when, where and who beside an empty basic table", [] { return whenWhereWhoRecord(false); }, nullptr,
         "BodyUmid"},
        {"when, where and who with the basic table", [] { return whenWhereWhoRecord(true); },
         "\t<BodyUmidWhoChangeTable>\n", nullptr},
        {"a RelatedTo without a UMID", [] { return relatedRecord(false, "proxy.mp4", "proxy"); },
         "\t\t<RelatedTo file=\"proxy.mp4\" rel=\"proxy\"/>\n", "umid="},
        {"a RelatedTo with a UMID and no file", [] { return relatedRecord(true, "", ""); },
         "\t\t<RelatedTo umid=\"", "file="},
        {"a RelatedTo with only a relation", [] { return relatedRecord(false, "", "proxy"); }, nullptr,
         "RelevantFiles"},
        {"every part", readableRichRecord, "<RelatedTo file=\"C0002.MXF\"/>", nullptr},
        {"a body UMID of FFh bytes at start", [] { return allFFRecord(); },
         "<BodyUmidBasicChange frameCount=\"0\" status=\"start\"/>", nullptr},
        {"tab, line feed and carriage return in free texts", [] { return relatedRecord(false, "a\tb.mp4", "x\ny\rz"); },
         "<RelatedTo file=\"a&#x9;b.mp4\" rel=\"x&#xA;y&#xD;z\"/>", "a\tb"},
    };
    // In the row with tab, line feed and carriage return, the characters must be written as
    // references such as &#x9;. An XML parser turns these characters into spaces when they stand
    // literally in an attribute, and the second text would then differ.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NrtMeta* m = row.make();
        const std::string first = serialize(m, 200, 2, 200);
        nrtFreeNrtMeta(m);
        if (row.kept) {
            EXPECT_NE(first.find(row.kept), std::string::npos) << first;
        }
        if (row.gone) {
            EXPECT_EQ(first.find(row.gone), std::string::npos) << first;
        }
        // A stable round trip alone could still be a stable but invalid document, so the first
        // text is also held against the schema.
        EXPECT_EQ(schemaFindings(first), "") << first;
        nrttest::Parsed back = nrttest::parse(first, nrttest::standInHandlers(), true);
        EXPECT_EQ(back.status, 0) << "line " << back.line << "\n" << first;
        ASSERT_NE(back.meta, nullptr);
        EXPECT_EQ(serialize(back.meta, 200, 2, 200), first);
        nrtFreeNrtMeta(back.meta);
    }
}

// Checks that the collection is indented to its depth in the outer document, that its description
// is escaped, and that the extended contents come last, directly before the closing root tag.
TEST_F(NrtXmlTest, ColourCorrectionIsEmbeddedInExtendedContents) {
    NrtMeta* m = cdlRecord();
    const std::string text = serialize(m, 200);
    EXPECT_NE(text.find("\t<ExtendedContents>\n"
                        "\t\t<cdl:ColorCorrectionCollection xmlns:cdl=\"urn:ASC:CDL:v1.01\">\n"
                        "\t\t\t<cdl:Description>Look &amp; feel</cdl:Description>\n"
                        "\t\t\t<cdl:ColorCorrection id=\"cc1\">\n"
                        "\t\t\t\t<cdl:ASC_SOP>\n"
                        "\t\t\t\t\t<cdl:Slope>1.0000 1.0000 1.0000</cdl:Slope>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t\t\t\t\t<cdl:Saturation>1.5</cdl:Saturation>\n"
                        "\t\t\t\t</cdl:SatNode>\n"
                        "\t\t\t</cdl:ColorCorrection>\n"
                        "\t\t</cdl:ColorCorrectionCollection>\n"
                        "\t</ExtendedContents>\n"
                        "</NonRealTimeMeta>\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(schemaFindings(text), "") << text;
    // The 1.40 document has no place for extended contents. This write also leaves 140 in the
    // record, which is why the calls below name version 200 explicitly.
    EXPECT_EQ(serialize(m, 140).find("ExtendedContents"), std::string::npos);
    // Measuring counts the embedded collection, and one byte short fails the whole document.
    std::int32_t length = 0;
    ASSERT_EQ(nrtSrlzNrtMetaWithVersion(nullptr, 0, m, &length, 2, 200, 200), META_OK);
    EXPECT_EQ(static_cast<std::size_t>(length), text.size());
    std::vector<char> shortBuffer(text.size(), 'x');
    // The size is passed by value before the same variable is filled as output, so reusing length
    // is fine. It equals the number of characters without the terminator, one byte too few, and
    // the failure must clear the start of the buffer even though most of the text fitted.
    EXPECT_EQ(nrtSrlzNrtMetaWithVersion(shortBuffer.data(), length, m, &length, 2, 200, 200), META_OUTOFMEMORY);
    EXPECT_EQ(shortBuffer[0], '\0');
    // An entry of another kind is skipped.
    static_cast<ExtXmlContent*>(metaLLGetData(m->extendedContents, 0))->kind = 2;
    // The container is still written, as an empty pair of tags, because its list has an entry even
    // though that entry produces nothing.
    EXPECT_NE(serialize(m, 200).find("\t<ExtendedContents>\n\t</ExtendedContents>\n"), std::string::npos);
    nrtFreeNrtMeta(m);
}

// The closing LTC entry of a halved table is written at the following half step of its value,
// as the library steps it: across midnight, keeping the hours byte's flag, 0 for an unreadable value.
TEST_F(NrtXmlTest, ClosingLtcOfAHalvedTableTakesTheLibrarysHalfStep) {
    // The 80h half flag is in the hours byte at 25 and in the seconds byte at 30. 14190090 is a
    // second half, so the frame moves from 14 to 15 and the flag clears. 100000C1 keeps its 40h
    // bit and ends in 41. 69D90800 is 00:08:59 frame 29, second half, with drop-frame bit 40h; the
    // next step is 00:09:00 frame 02, as drop frame skips 00 and 01, giving 42000900.
    const struct {
        const char* name;
        std::uint32_t tcFps, last;
        const char* written;
    } rows[] = {
        {"first half", 25, 0x14190010, "14190090"},
        {"second half", 25, 0x14190090, "15190010"},
        {"midnight", 25, 0x245959A3, "00000000"},
        {"hours flag kept", 25, 0x100000C1, "11000041"},
        {"unreadable frames", 25, 0x1A000081, "00000000"},
        {"30 drop frame", 30, 0x69D90800, "42000900"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NrtMeta* m = nullptr;
        ASSERT_EQ(nrtAllocNrtMeta(&m), META_OK);
        m->duration = 500;
        m->ltcChangeTable.tcFps = row.tcFps;
        // Needed together with rate code 5 in the call below: the table is marked as halved, and
        // the rate makes the writer double its counts.
        m->ltcChangeTable.halfStep = 2;
        LtcChange* a = nullptr;
        LtcChange* b = nullptr;
        nrtAllocLtcChg(&m->ltcChangeTable, nullptr, &a);
        a->status = 1;
        nrtAllocLtcChg(&m->ltcChangeTable, a, &b);
        // The last stored pair of a clip of 500. It is written at 2 * 499 + 1 = 999 in each row,
        // so the rows differ just in the time code value.
        b->frameCount = 499, b->value = row.last, b->status = 3;
        EXPECT_TRUE(has(serialize(m, kStored, 5),
                        std::string("<LtcChange frameCount=\"999\" value=\"") + row.written + "\" status=\"end\"/>"));
        nrtFreeNrtMeta(m);
    }
}

}  // namespace
