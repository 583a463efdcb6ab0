/*
 * Feeds small XML fragments to the NRT parser and compares the status, the result and the record
 * that comes back. String helpers build the fragments, document() wraps them in a complete
 * document, and runAll parses each one, runs its check on the record and then frees it. The rows
 * sit in pairs round a limit where possible, one value that is kept and one that is refused, so
 * they also show how much of the record a bad value takes with it. The last part of the
 * descriptive test works the other way: it replaces text in the complete document instead of
 * adding a fragment.
 */
#include "writer/xml/xml_nrt_elements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_nrt_test_support.h"

namespace {
using nrttest::document;
using nrttest::Parsed;

// Many rows provoke errors on purpose, so both callbacks drop their message and return 0, which
// keeps the test output readable.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// One row of a test table. The body is only the part under test, since document() supplies the
// rest.
struct Fragment {
    const char* name;
    std::string body;
    // Status and result are compared separately. In these tables 0 goes with META_OK, 246 and 18
    // go with META_WARNING, and 3, 4, 5, 7, 33 and 34 go with META_FORMAT_ERROR.
    std::int32_t status;
    std::int32_t result;
    // May be empty for a row where the two codes say enough. It gets the record before it is freed
    // and must not keep pointers into it.
    std::function<void(const NrtMeta&)> check;
};

// Shared set-up and the table runner. The callbacks are registered again before each test, because
// the test framework builds a new fixture object for each one.
class NrtElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
    }
    void runAll(const std::vector<Fragment>& cases) {
        for (const Fragment& f : cases) {
            // Adds the row's name to any failure below, including one inside a check, which would
            // otherwise show just a line of a lambda.
            SCOPED_TRACE(f.name);
            Parsed p = nrttest::parse(document(f.body), nrttest::standInHandlers(), true);
            EXPECT_EQ(p.status, f.status);
            EXPECT_EQ(p.result, f.result);
            // Two conditions are needed: a failed parse may give no record, and calling an empty
            // std::function would throw.
            if (p.meta && f.check) f.check(*p.meta);
            if (p.meta) {
                // The pool use is read just before the release, so the comparison covers this
                // record alone. It proves that some memory came back, not that all of it did.
                const std::uint32_t before = nrttest::sharedPoolInUse();
                nrtFreeNrtMeta(p.meta);
                EXPECT_LT(nrttest::sharedPoolInUse(), before);
            }
        }
    }
    // As a member it is constructed before SetUp runs and destroyed after the test body, so it
    // outlives the records that runAll frees. The size, 4 << 20, is 4,194,304. One area serves all
    // the fragments of a test.
    MetaLibArea m_area{4 << 20};
};

// Builds n recording ports. The track number wraps after eight, so ports(12) runs from CH1 to CH8
// and then from CH1 to CH4, and a long list still has only valid track names. A row with too many
// ports therefore fails for their number and not for a bad name.
std::string ports(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "<AudioRecPort port=\"SDI\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i % 8 + 1) +
             "\" samplingRate=\"48000\"/>\n";
    return s;
}

// The stated channel count and the number of ports are separate arguments so that a row can make
// them disagree, as audio("4", 3) does.
std::string audio(const std::string& channels, int n) {
    return "<AudioFormat numOfChannel=\"" + channels + "\">\n" + ports(n) + "</AudioFormat>\n";
}

// Builds a VideoFormat with its children in the order recording ports, frame, layout. Both
// attribute strings are pasted straight after other text, so a non-empty one must start with a
// space.
std::string video(const std::string& frameAttrs, const std::string& layout = "",
                  const std::string& formatAttrs = "", int recPorts = 1) {
    // formatAttrs lands on VideoFormat itself. The namespace declaration row uses it to show that
    // such an attribute there costs the whole element.
    std::string s = "<VideoFormat" + formatAttrs + ">\n";
    for (int i = 0; i < recPorts; ++i) s += "<VideoRecPort port=\"DIRECT\" angle=\"front\"/>\n";
    s += "<VideoFrame videoCodec=\"AVC_1920_1080_H422P@L41\" formatFps=\"59.94i\"" + frameAttrs + "/>\n";
    return s + layout + "</VideoFormat>\n";
}

// attrs follows the element name directly and needs its leading space. inner is for child elements
// such as PullDownSetting.
std::string layout(const std::string& attrs, const std::string& inner = "") {
    return "<VideoLayout" + attrs + ">" + inner + "</VideoLayout>\n";
}

// A complete set of layout attributes that parses without error, so a row that adds to it can fail
// only through its own addition. The leading space belongs to the text.
const std::string kLayout = " pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"";

// Covers audio, video, sub stream and recording mode. Enumerated attributes are compared with
// their stored numbers, so a change in the order of a value table shows up here. The rows also
// separate two outcomes of a bad value: a refused captureFps or recFps leaves its pointer null
// inside a kept VideoFormat, and a bad clipBegin leaves 0xFFFFFFFF there, while a missing
// VideoFrame or formatFps removes the whole VideoFormat.
TEST_F(NrtElementsTest, FormatElements) {
    runAll({
        {"four channels, four ports", audio("4", 4), 0, META_OK,
         [](const NrtMeta& m) {
             // A failing ASSERT leaves just this lambda, so runAll still frees the record and goes
             // on with the next row.
             ASSERT_NE(m.audioFormat, nullptr);
             EXPECT_EQ(m.audioFormat->numOfChannel, 4u);
             // The stored number is one above the channel: the fourth port has CH4 and gives 5.
             // The twelve-port row below agrees, with CH8 stored as 9.
             EXPECT_EQ(m.audioFormat->ports[3].trackDst, 5u);
             EXPECT_EQ(m.audioFormat->ports[0].audioCodec, 3u);
             EXPECT_EQ(m.audioFormat->ports[0].samplingRate, 2u);
         }},
        {"four channels, three ports", audio("4", 3), 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.audioFormat, nullptr); }},
        {"twelve ports", audio("12", 12), 246, META_WARNING,
         [](const NrtMeta& m) {
             ASSERT_NE(m.audioFormat, nullptr);
             // Twelve ports are cut to eight with a warning, and the stored channel count follows
             // the cut instead of the 12 in the attribute. With 65 ports the element is an error
             // instead.
             EXPECT_EQ(m.audioFormat->numOfChannel, 8u);
             EXPECT_EQ(m.audioFormat->ports[7].trackDst, 9u);
         }},
        {"65 ports", audio("65", 65), 7, META_FORMAT_ERROR, nullptr},
        {"no ports", "<AudioFormat numOfChannel=\"2\"/>\n", 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.audioFormat, nullptr); }},
        {"channel count with letters", "<AudioFormat numOfChannel=\"2x\">\n" + ports(2) + "</AudioFormat>\n", 33,
         META_FORMAT_ERROR, nullptr},
        {"UNKNOWN port", "<AudioFormat numOfChannel=\"1\">\n"
                         "<AudioRecPort port=\"UNKNOWN\" audioCodec=\"LPCM16\" trackDst=\"CH1\"/>\n</AudioFormat>\n",
         246, META_WARNING, [](const NrtMeta& m) { EXPECT_EQ(m.audioFormat->ports[0].port, 9u); }},
        {"bad port is not counted", "<AudioFormat numOfChannel=\"1\">\n"
                                    "<AudioRecPort port=\"USB\" audioCodec=\"LPCM16\" trackDst=\"CH1\"/>\n"
                                    "</AudioFormat>\n",
         33, META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.audioFormat, nullptr); }},
        {"video format", video(" captureFps=\"59.94i\" recFps=\"23.98\" clipBegin=\"000\"", layout(kLayout)), 0,
         META_OK,
         [](const NrtMeta& m) {
             ASSERT_NE(m.videoFormat, nullptr);
             ASSERT_NE(m.videoFormat->captureFps, nullptr);
             // "59.94i" is split: the digits go to text and the scan letter becomes scanSuffix 1.
             // recFps takes no scan letter, which is why "23.98" passes here and "23.98p" is
             // refused further down.
             EXPECT_STREQ(m.videoFormat->captureFps->text, "59.94");
             EXPECT_EQ(m.videoFormat->captureFps->scanSuffix, 1u);
             EXPECT_EQ(m.videoFormat->captureFps->kind, 1u);
             ASSERT_NE(m.videoFormat->recFps, nullptr);
             EXPECT_STREQ(m.videoFormat->recFps, "23.98");
             // This comes from the "59.94i" that video() writes into each frame, not from the
             // attributes of the row.
             EXPECT_EQ(m.videoFormat->formatFps, 3u);
             EXPECT_EQ(m.videoFormat->videoLayout->pixel, 1920);
             EXPECT_EQ(m.videoFormat->videoLayout->aspectRatio, 3u);
             EXPECT_EQ(metaLLGetSize(&m.videoFormat->videoRecPort), 1);
         }},
        {"variable capture rate", video(" captureFps=\"variable\" recFps=\"variable\""), 0, META_OK,
         [](const NrtMeta& m) {
             // The word "variable" is told apart by the kind, 2 here against 1 for the numeric
             // rate above.
             EXPECT_EQ(m.videoFormat->captureFps->kind, 2u);
             EXPECT_EQ(m.videoFormat->recFpsKind, 2u);
         }},
        {"capture rate with one decimal", video(" captureFps=\"59.9i\""), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat->captureFps, nullptr); }},
        {"recording rate with a scan", video(" recFps=\"23.98p\""), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat->recFps, nullptr); }},
        {"bad clip begin", video(" clipBegin=\"12a\""), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat->reserved, 0xFFFFFFFFu); }},
        {"namespace declaration on VideoFormat", video("", "", " xmlns:x=\"urn:x\""), 4, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat, nullptr); }},
        {"VideoFormat without VideoFrame", "<VideoFormat><VideoRecPort port=\"MXF\"/></VideoFormat>\n", 7,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat, nullptr); }},
        {"VideoFrame without formatFps",
         "<VideoFormat><VideoFrame videoCodec=\"AVC_1920_1080_H422P@L41\"/></VideoFormat>\n", 4, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat, nullptr); }},
        {"three recording ports", video("", "", "", 3), 246, META_WARNING,
         [](const NrtMeta& m) { EXPECT_EQ(metaLLGetSize(&m.videoFormat->videoRecPort), 2); }},
        {"long angle", "<VideoFormat><VideoRecPort port=\"MXF\" angle=\"12345678901234567\"/>"
                       "<VideoFrame videoCodec=\"DLQ50\" formatFps=\"50i\"/></VideoFormat>\n",
         0, META_OK,
         [](const NrtMeta& m) {
             // The angle has 17 characters. It ends up empty while the parse still reports 0 and
             // META_OK, unlike the over-long pixelAspect below, which reports 33.
             auto* port = static_cast<VideoRecPort*>(metaLLGetData(&m.videoFormat->videoRecPort, 0));
             EXPECT_STREQ(port->angle, "");
         }},
        {"pixel out of range", video("", layout(" pixel=\"70000\" numOfVerticalLine=\"1080\"")), 33,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // 70000 is refused with 33, yet the layout stays: pixel reads 0 and the line count
             // keeps its 1080. Leaving pixel out altogether is a different error, 4.
             ASSERT_NE(m.videoFormat->videoLayout, nullptr);
             EXPECT_EQ(m.videoFormat->videoLayout->pixel, 0);
             EXPECT_EQ(m.videoFormat->videoLayout->numOfVerticalLine, 1080);
         }},
        {"pixel missing", video("", layout(" numOfVerticalLine=\"1080\"")), 4, META_FORMAT_ERROR, nullptr},
        {"pixel aspect of 32 characters", video("", layout(kLayout + " pixelAspect=\"" + std::string(32, 'a') + "\"")),
         33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat->videoLayout->pixelAspect, nullptr); }},
        {"frame phase 12-1",
         video("", layout(kLayout, "<PullDownSetting pullDownKind=\"2-3\" aFramePhase=\"12-1\"/>")), 0, META_OK,
         [](const NrtMeta& m) {
             // This row and the next two mark the edge of the accepted phases: "12-1" is kept,
             // while "12-2" and the single digit "1" are refused.
             ASSERT_NE(m.videoFormat->videoLayout->pullDownSetting, nullptr);
             EXPECT_STREQ(m.videoFormat->videoLayout->pullDownSetting->aFramePhase, "12-1");
             EXPECT_EQ(m.videoFormat->videoLayout->pullDownSetting->pullDownKind, 3u);
         }},
        {"frame phase 12-2",
         video("", layout(kLayout, "<PullDownSetting pullDownKind=\"2-3\" aFramePhase=\"12-2\"/>")), 33,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // The bad phase removes only the pull-down setting. The layout round it has to
             // survive.
             ASSERT_NE(m.videoFormat->videoLayout, nullptr);
             EXPECT_EQ(m.videoFormat->videoLayout->pullDownSetting, nullptr);
         }},
        {"frame phase of one digit",
         video("", layout(kLayout, "<PullDownSetting pullDownKind=\"2-3\" aFramePhase=\"1\"/>")), 33,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.videoFormat->videoLayout->pullDownSetting, nullptr); }},
        {"two pull-down settings",
         video("", layout(kLayout, "<PullDownSetting pullDownKind=\"2-2\" aFramePhase=\"01\"/>"
                                   "<PullDownSetting pullDownKind=\"2-2\" aFramePhase=\"01\"/>")),
         7, META_FORMAT_ERROR, nullptr},
        {"sub stream", "<SubStream codec=\"LM-SubStream\" clipBegin=\"10\"/>\n", 0, META_OK,
         [](const NrtMeta& m) {
             // The clipBegin value of a sub stream is found in reserved, here 10. With "-1" the
             // whole sub stream is dropped, although a bad clipBegin on a VideoFrame leaves its
             // VideoFormat in place.
             ASSERT_NE(m.subStream, nullptr);
             EXPECT_EQ(m.subStream->codec, 67u);
             EXPECT_EQ(m.subStream->reserved, 10u);
         }},
        {"sub stream with a bad clip begin", "<SubStream codec=\"LM-SubStream\" clipBegin=\"-1\"/>\n", 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.subStream, nullptr); }},
        {"recording mode", "<RecordingMode type=\"intervalRec\" cacheRec=\"true\"/>\n", 0, META_OK,
         [](const NrtMeta& m) {
             // Both attributes are stored as numbers, and "true" is 2 rather than 1. Testing
             // cacheRec for non-zero would therefore not be a test for true.
             ASSERT_NE(m.recordingMode, nullptr);
             EXPECT_EQ(m.recordingMode->type, 2u);
             EXPECT_EQ(m.recordingMode->cacheRec, 2u);
         }},
        {"recording mode UNKNOWN", "<RecordingMode type=\"UNKNOWN\" cacheRec=\"false\"/>\n", 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.recordingMode, nullptr); }},
    });
}

// Wraps the body in the extension camera and declares the vk prefix there, so elements in the body
// can use vk: without a declaration of their own.
std::string ext(const std::string& body) {
    return "<vk:Camera xmlns:vk=\"urn:schemas-velk-com:pro:nrtExtention:2003\">\n" + body +
           "</vk:Camera>\n";
}
// Kept apart because an extension camera without a CameraLayout is deleted with status 7. A row
// that tests another child has to include it.
const std::string kCameraLayout = "<vk:CameraLayout pixel=\"1920\" numOfVerticalLine=\"1080\" blackSetUpLevel=\"16\"/>";

// Item names restart at i0 in each group, so two groups made here share item names. The group name
// is the means of telling them apart.
std::string items(int n, const char* group = "g") {
    std::string s = "<Group name=\"" + std::string(group) + "\">\n";
    for (int i = 0; i < n; ++i) s += "<Item name=\"i" + std::to_string(i) + "\" value=\"v\"/>\n";
    return s + "</Group>\n";
}

// Covers the device, camera, lens, gps, acquisition record and user metadata elements. Several
// rows check what stays when one child of a container is refused or when a list runs over its
// limit.
TEST_F(NrtElementsTest, EquipmentAndAcquisitionElements) {
    std::string elements;
    // Makes 33 elements, one more than a lens keeps. The texts are short, so the number is the
    // sole cause of the warning.
    for (int i = 0; i < 33; ++i) elements += "<Element hardware=\"h" + std::to_string(i) + "\" software=\"s\"/>";
    runAll({
        {"device with elements",
         "<Device manufacturer=\"Velk\" modelName=\"R1\" serialNo=\"0042\">"
         "<Element hardware=\"a\" software=\"1.0\"/><Element hardware=\"b\" software=\"" +
             std::string(40, 's') + "\"/><Element hardware=\"c\" software=\"2.0\"/></Device>\n",
         33, META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // The second element has a software text of 40 characters and is refused with 33. The
             // list must close over the gap, so "a" is followed directly by "c" and the device
             // itself stays.
             ASSERT_NE(m.device, nullptr);
             ASSERT_NE(m.device->firstElement, nullptr);
             EXPECT_STREQ(m.device->firstElement->hardware, "a");
             ASSERT_NE(m.device->firstElement->next, nullptr);
             EXPECT_STREQ(m.device->firstElement->next->hardware, "c");
             EXPECT_EQ(m.device->firstElement->next->next, nullptr);
         }},
        {"device without serial number", "<Device manufacturer=\"Velk\" modelName=\"R1\"/>\n", 4,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.device, nullptr); }},
        {"camera model name of 32 characters", "<Camera modelName=\"" + std::string(32, 'm') + "\"/>\n", 33,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // A name of 32 characters leaves an empty field in a camera that is kept. Compare the
             // device without a serial number above, where a missing attribute removes the
             // element.
             ASSERT_NE(m.camera, nullptr);
             EXPECT_STREQ(m.camera->modelName, "");
         }},
        {"33 lens elements", "<Lens modelName=\"L\">" + elements + "</Lens>\n", 246, META_WARNING,
         [](const NrtMeta& m) {
             // The elements form a chain ended by a null next pointer, so they are counted by
             // walking it. 32 of the 33 are left.
             int n = 0;
             for (NrtElement* e = m.lens->firstElement; e; e = e->next) ++n;
             EXPECT_EQ(n, 32);
         }},
        {"extension camera", ext(kCameraLayout + "<vk:Lenz value=\"Z1\"/><vk:CamDevice>"
                                                 "<vk:CamElement hardware=\"h\" software=\"s\"/></vk:CamDevice>"),
         0, META_OK,
         [](const NrtMeta& m) {
             // The CamElement sits inside CamDevice in the XML, but its record hangs directly on
             // the extension camera.
             ASSERT_NE(m.extCamera, nullptr);
             EXPECT_EQ(m.extCamera->pixel, 1920);
             EXPECT_EQ(m.extCamera->blackSetUpLevel, 16);
             EXPECT_STREQ(m.extCamera->lenz, "Z1");
             ASSERT_NE(m.extCamera->firstElement, nullptr);
         }},
        {"extension camera without CameraLayout", ext("<vk:Lenz value=\"Z1\"/>"), 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.extCamera, nullptr); }},
        {"CameraLayout pixel 4096",
         ext("<vk:CameraLayout pixel=\"4096\" numOfVerticalLine=\"1080\" blackSetUpLevel=\"16\"/>"), 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.extCamera, nullptr); }},
        {"gps", "<vk:Gps xmlns:vk=\"urn:schemas-velk-com:pro:nrtExtention:2003\" vk:ref=\"G1\"/>\n",
         0, META_OK,
         [](const NrtMeta& m) {
             // Here the attribute carries the vk prefix as well as the element, and its value must
             // still be found.
             ASSERT_NE(m.gps, nullptr);
             EXPECT_STREQ(m.gps->text, "G1");
         }},
        {"acquisition record", "<AcquisitionRecord><Package type=\"t\" name=\"n\" file=\"f\"/>" + items(2) +
                                   "</AcquisitionRecord>\n",
         0, META_OK,
         [](const NrtMeta& m) {
             ASSERT_NE(m.acquisitionRecord, nullptr);
             EXPECT_EQ(metaLLGetSize(&m.acquisitionRecord->packages), 1);
             // The lists hand back untyped pointers, so the cast has to match what the list holds:
             // AcqGroup in groups.
             auto* g = static_cast<AcqGroup*>(metaLLGetData(&m.acquisitionRecord->groups, 0));
             EXPECT_EQ(metaLLGetSize(&g->items), 2);
         }},
        {"group without item keeps the record by its package",
         "<AcquisitionRecord><Package type=\"t\" name=\"n\"/><Group name=\"g\"/></AcquisitionRecord>\n", 7,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // The empty group is dropped with status 7, but the package is content enough to keep
             // the record. In the next row there is no package, and the record goes too.
             ASSERT_NE(m.acquisitionRecord, nullptr);
             EXPECT_EQ(metaLLGetSize(&m.acquisitionRecord->groups), 0);
         }},
        {"only group without item", "<AcquisitionRecord><Group name=\"g\"/></AcquisitionRecord>\n", 7,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.acquisitionRecord, nullptr); }},
        {"129 items over two groups", "<AcquisitionRecord>" + items(100, "a") + items(29, "b") + "</AcquisitionRecord>\n",
         246, META_WARNING,
         [](const NrtMeta& m) {
             // The limit runs over all groups together and not per group: 100 items in the first
             // leave room for 28 of the 29 in the second, 128 in total.
             auto* b = static_cast<AcqGroup*>(metaLLGetData(&m.acquisitionRecord->groups, 1));
             EXPECT_EQ(metaLLGetSize(&b->items), 28);
         }},
        {"user metadata", "<UserDescriptiveMetadata><Meta name=\"n\" content=\"c\"/></UserDescriptiveMetadata>\n",
         0, META_OK, [](const NrtMeta& m) { EXPECT_EQ(metaLLGetSize(m.userDescriptiveMetadata), 1); }},
        {"user metadata without Meta", "<UserDescriptiveMetadata/>\n", 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.userDescriptiveMetadata, nullptr); }},
    });
}

// The rows add optional elements to a document that already has a duration of 250, and some limits
// depend on it. A text or number that is refused usually costs just its own element, which the
// checks for null show.
TEST_F(NrtElementsTest, DescriptiveElements) {
    // Two digits make a byte, so 62 digits give 31 bytes. The first row of the table at the end
    // puts this in place of the full value.
    const std::string umid62 = std::string(nrttest::kUmid).substr(0, 62);
    runAll({
        {"descriptive elements",
         "<TypicalUbit value=\"0102030405060708\"/><KeyFrame frameCount=\"249\"/><Creator name=\"Ann\"/>"
         "<Title usAscii=\"Take 1\"><lib:Alias xml:lang=\"ja\">t1</lib:Alias></Title>"
         "<Description>a &amp; b</Description><LastUpdate value=\"2016-01-25T10:00:00Z\"/>"
         "<OriginalMaterial umidRef=\"" + std::string(nrttest::kUmid) + "\" clipBegin=\"25\"/>"
         "<Stereoscopic3D eye=\"left\"/><PlanningMetadataRef file=\"P.XML\" assignId=\"a1\"/>"
         "<RelevantFiles><RelatedTo umid=\"" + std::string(nrttest::kUmid) + "\" file=\"X.MXF\" rel=\"proxy\"/>"
         "</RelevantFiles>\n",
         0, META_OK,
         [](const NrtMeta& m) {
             // The duration and the two target material values come from the surrounding document.
             // The fragment has no elements for them, so these checks show that the additions left
             // them alone.
             EXPECT_EQ(m.duration, 250u);
             EXPECT_EQ(m.targetMaterialStatus, 2);
             EXPECT_EQ(m.targetMaterialUmidRef[0], 0x06);
             ASSERT_NE(m.typicalUbit, nullptr);
             // Sixteen hexadecimal digits become eight bytes, the last pair "08" being byte 7. A
             // row below has 15 digits and is refused.
             EXPECT_EQ(m.typicalUbit[7], 8);
             ASSERT_NE(m.keyFrame, nullptr);
             // Frame counts start at 0, so 249 is the last frame of a duration of 250. The value
             // 250 is refused in a later row.
             EXPECT_EQ(*m.keyFrame, 249u);
             EXPECT_STREQ(m.creator, "Ann");
             ASSERT_NE(m.title, nullptr);
             // The title is one block with three texts at fixed offsets: the language at 0, the
             // alias at 18 and the ASCII title at 146. Between 18 and 146 lie 128 bytes, which
             // hold an alias of 127 characters and its terminator. The rows with 127 and 128
             // characters test just that edge.
             EXPECT_STREQ(reinterpret_cast<const char*>(m.title + 146), "Take 1");
             EXPECT_STREQ(reinterpret_cast<const char*>(m.title + 18), "t1");
             EXPECT_STREQ(reinterpret_cast<const char*>(m.title), "ja");
             // The entity must come out as a single character, with the text on both sides of it
             // joined in one string.
             EXPECT_STREQ(m.description, "a & b");
             EXPECT_STREQ(m.lastUpdateElement, "2016-01-25T10:00:00Z");
             EXPECT_EQ(m.originalMaterial->clipBegin, 25u);
             EXPECT_STREQ(m.stereoscopic3D->eye, "left");
             EXPECT_STREQ(m.planningMetadataRef->assignId, "a1");
             auto* r = static_cast<RelatedTo*>(metaLLGetData(m.relevantFiles, 0));
             EXPECT_STREQ(r->rel, "proxy");
         }},
        {"empty eye", "<Stereoscopic3D eye=\"\"/>\n", 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.stereoscopic3D, nullptr); }},
        {"typical user bits of 15 digits", "<TypicalUbit value=\"010203040506070\"/>\n", 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.typicalUbit, nullptr); }},
        {"key frame at the duration", "<KeyFrame frameCount=\"250\"/>\n", 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.keyFrame, nullptr); }},
        {"creator of 128 characters", "<Creator name=\"" + std::string(128, 'c') + "\"/>\n", 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.creator, nullptr); }},
        {"title with a tab", "<Title usAscii=\"a&#9;b\"><lib:Alias>x</lib:Alias></Title>\n", 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.title, nullptr); }},
        {"two aliases", "<Title usAscii=\"t\"><lib:Alias>x</lib:Alias><lib:Alias>y</lib:Alias></Title>\n", 7,
         META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_STREQ(reinterpret_cast<const char*>(m.title + 18), "x"); }},
        {"alias of 127 characters", "<Title usAscii=\"t\"><lib:Alias>" + std::string(127, 'a') + "</lib:Alias></Title>\n",
         0, META_OK,
         [](const NrtMeta& m) { EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(m.title + 18)), 127u); }},
        {"alias of 128 characters", "<Title usAscii=\"t\"><lib:Alias>" + std::string(128, 'a') + "</lib:Alias></Title>\n",
         34, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_STREQ(reinterpret_cast<const char*>(m.title + 18), ""); }},
        {"description of 2048 characters", "<Description>" + std::string(2048, 'd') + "</Description>\n", 34,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.description, nullptr); }},
        {"ninth RelatedTo", "<RelevantFiles>" + [] {
             // A lambda called on the spot builds nine entries inside the table. Eight are kept,
             // and the ninth is dropped with status 0 and no warning, unlike the ninth colour
             // correction further down.
             std::string s;
             for (int i = 0; i < 9; ++i) s += "<RelatedTo umid=\"" + std::string(nrttest::kUmid) + "\"/>";
             return s;
         }() + "</RelevantFiles>\n",
         0, META_OK, [](const NrtMeta& m) { EXPECT_EQ(metaLLGetSize(m.relevantFiles), 8); }},
    });
    // Documents whose TargetMaterial, Duration or CreationDate fail end the parse.
    struct Fatal {
        const char* name;
        // from must match the text of the complete document character for character, quotes
        // included, and to takes its place.
        std::string from, to;
        // Not each row ends in META_FAIL. The 30th of February and the status "NG" are accepted
        // with 0, and an unknown status text gives META_FORMAT_ERROR.
        std::int32_t status, result;
    } fatal[] = {
        {"62-digit umidRef", std::string(nrttest::kUmid), umid62, 33, META_FAIL},
        {"no zone in the creation date", "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>",
         "<CreationDate value=\"2016-01-25T10:00:00\"/>", 33, META_FAIL},
        {"26-character creation date", "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>",
         "<CreationDate value=\"2016-01-25T10:00:00.0+09:00\"/>", 33, META_FAIL},
        {"30th of February", "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>",
         "<CreationDate value=\"2014-02-30T10:00:00Z\"/>", 0, META_OK},
        {"duration without value", "<Duration value=\"250\"/>", "<Duration/>", 4, META_FAIL},
        // The LTC end entry then no longer lies on the last frame, which ends the parse.
        {"duration 0", "<Duration value=\"250\"/>", "<Duration value=\"0\"/>", 33, META_FAIL},
        {"status NG", "status=\"OK\"", "status=\"NG\"", 0, META_OK},
        {"status text", "status=\"OK\"", "status=\"FINE\"", 33, META_FORMAT_ERROR},
    };
    for (const Fatal& f : fatal) {
        SCOPED_TRACE(f.name);
        // The fragment is empty because the change is made in the surrounding document itself.
        Parsed p = nrttest::parse(nrttest::replaced(document(""), f.from, f.to));
        EXPECT_EQ(p.status, f.status);
        EXPECT_EQ(p.result, f.result);
    }
}

// Wraps corrections in a collection inside ExtendedContents. element and xmlns change together for
// a prefix: "cdl:ColorCorrectionCollection" needs "xmlns:cdl", or the prefix would be undeclared.
// collectionExtra comes before the corrections.
std::string cdl(const std::string& correction, const std::string& collectionExtra = "",
                const std::string& element = "ColorCorrectionCollection", const std::string& xmlns = "xmlns") {
    return "<ExtendedContents>\n<" + element + " " + xmlns + "=\"urn:ASC:CDL:v1.01\">\n" + collectionExtra +
           correction + "</" + element + ">\n</ExtendedContents>\n";
}

// Each argument is the whole text of one element, three numbers when valid. The default offset and
// power are accepted values, so a row can spoil one element at a time. name selects between the
// SOPNode and ASC_SOP spellings.
std::string sop(const std::string& slope, const std::string& offset = "0.0 0.0 0.0",
                const std::string& power = "1.0 1.0 1.0", const std::string& name = "SOPNode") {
    return "<" + name + ">\n<Slope>" + slope + "</Slope>\n<Offset>" + offset + "</Offset>\n<Power>" + power +
           "</Power>\n</" + name + ">\n";
}

// id is the whole attribute with its leading space, not just the value. An empty string therefore
// gives a correction with no id at all, which is status 4.
std::string correction(const std::string& inner, const std::string& id = " id=\"cc01\"") {
    return "<ColorCorrection" + id + ">\n" + inner + "</ColorCorrection>\n";
}

// Returns null unless there is exactly one content entry, so a row that left a second one behind
// would not pass unnoticed.
const CdlCollection* collection(const NrtMeta& m) {
    if (!m.extendedContents || metaLLGetSize(m.extendedContents) != 1) return nullptr;
    return static_cast<ExtXmlContent*>(metaLLGetData(m.extendedContents, 0))->collection;
}

const CdlCorrection* firstCorrection(const NrtMeta& m) {
    const CdlCollection* c = collection(m);
    // The const_cast is there because the list is passed on as a non-const pointer. The checks
    // only read through it.
    return c ? static_cast<CdlCorrection*>(metaLLGetData(const_cast<MetaLL*>(&c->corrections), 0)) : nullptr;
}

const CdlSopNode* sopOf(const NrtMeta& m) {
    const CdlCorrection* c = firstCorrection(m);
    return c ? static_cast<CdlSopNode*>(metaLLGetData(const_cast<MetaLL*>(&c->sopNodes), 0)) : nullptr;
}

// Expects the outermost list to be gone, so it fails if an error leaves an empty collection or
// content entry behind.
void noContents(const NrtMeta& m) { EXPECT_EQ(m.extendedContents, nullptr); }

// A bad or missing part travels upwards: when a node is refused, a correction left with nothing
// goes too, then the collection and the contents, and noContents checks the end of that chain.
// Surplus parts behave differently: a second Slope is reported with 7 while the first one keeps
// its values, and a ninth correction gives just a warning.
TEST_F(NrtElementsTest, ColourCorrectionElements) {
    std::string nine;
    // Each correction gets its own id, c0 to c8, so the nine differ and only their number is
    // tested.
    for (int i = 0; i < 9; ++i) nine += correction(sop("1 1 1"), " id=\"c" + std::to_string(i) + "\"");
    runAll({
        {"one correction with an SOP node", cdl(correction(sop("1.0 1.0 1.0"))), 0, META_OK,
         [](const NrtMeta& m) {
             const CdlSopNode* n = sopOf(m);
             ASSERT_NE(n, nullptr);
             // form records which spelling was read: 1 for SOPNode, and 2 for ASC_SOP in a row
             // below.
             EXPECT_EQ(n->form, 1u);
             EXPECT_DOUBLE_EQ(n->slope[2], 1.0);
             // The number of decimals is kept beside the value, because 1.0 and 1 are equal as
             // doubles. "1.0" has one place, and "1.25" for the saturation below has two.
             EXPECT_EQ(n->slopePlaces[0], 1);
             EXPECT_STREQ(firstCorrection(m)->id, "cc01");
             EXPECT_STREQ(reinterpret_cast<const char*>(
                              static_cast<ExtXmlContent*>(metaLLGetData(m.extendedContents, 0))->reserved),
                          "");
         }},
        {"slope of two numbers deletes node, correction and collection", cdl(correction(sop("1 1"))), 33,
         META_FORMAT_ERROR, noContents},
        {"negative slope", cdl(correction(sop("-0.5 1 1"))), 33, META_FORMAT_ERROR, noContents},
        {"negative offset is kept", cdl(correction(sop("1 1 1", "-0.5 1 1"))), 0, META_OK,
         [](const NrtMeta& m) {
             // The sign rule differs by element: -0.5 is kept as an offset but refused as a slope
             // in the row before.
             ASSERT_NE(sopOf(m), nullptr);
             EXPECT_DOUBLE_EQ(sopOf(m)->offset[0], -0.5);
         }},
        {"power of zero", cdl(correction(sop("1 1 1", "0 0 0", "1.0 0 1.0"))), 33, META_FORMAT_ERROR, noContents},
        {"ASC_SOP and a saturation node",
         cdl(correction(sop("1 1 1", "0 0 0", "1 1 1", "ASC_SOP") +
                        "<ASC_SAT><Saturation> 1.25 </Saturation></ASC_SAT>\n")),
         0, META_OK,
         [](const NrtMeta& m) {
             ASSERT_NE(sopOf(m), nullptr);
             EXPECT_EQ(sopOf(m)->form, 2u);
             auto* sat = static_cast<CdlSatNode*>(metaLLGetData(const_cast<MetaLL*>(&firstCorrection(m)->satNodes), 0));
             ASSERT_NE(sat, nullptr);
             EXPECT_EQ(sat->form, 2u);
             // The source text is " 1.25 ", so the spaces round the number must not matter. A
             // leading plus sign, as in the next row, is refused.
             EXPECT_DOUBLE_EQ(sat->saturation, 1.25);
             EXPECT_EQ(sat->saturationPlaces, 2);
         }},
        {"signed saturation", cdl(correction("<SatNode><Saturation>+1.2</Saturation></SatNode>\n")), 33,
         META_FORMAT_ERROR, noContents},
        {"SOP node without Power", cdl(correction("<SOPNode><Slope>1 1 1</Slope><Offset>0 0 0</Offset></SOPNode>")),
         3, META_FORMAT_ERROR, noContents},
        {"correction without id", cdl(correction(sop("1 1 1"), "")), 4, META_FORMAT_ERROR, noContents},
        {"ninth correction", cdl(nine), 246, META_WARNING,
         [](const NrtMeta& m) { EXPECT_EQ(metaLLGetSize(&collection(m)->corrections), 8); }},
        {"second Slope", cdl(correction("<SOPNode><Slope>1 1 1</Slope><Slope>2 2 2</Slope><Offset>0 0 0</Offset>"
                                        "<Power>1 1 1</Power></SOPNode>")),
         7, META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_DOUBLE_EQ(sopOf(m)->slope[0], 1.0); }},
        {"prefixed collection",
         cdl("<cdl:ColorCorrection id=\"x\"><cdl:SatNode><cdl:Saturation>1</cdl:Saturation></cdl:SatNode>"
             "</cdl:ColorCorrection>\n",
             "", "cdl:ColorCorrectionCollection", "xmlns:cdl"),
         0, META_OK,
         [](const NrtMeta& m) {
             ASSERT_NE(collection(m), nullptr);
             // reserved holds the namespace prefix of the collection. It is empty for the default
             // namespace in the first row, and a prefix of 32 characters is too long, which drops
             // the contents with a warning.
             EXPECT_STREQ(reinterpret_cast<const char*>(
                              static_cast<ExtXmlContent*>(metaLLGetData(m.extendedContents, 0))->reserved),
                          "cdl");
         }},
        {"prefix of 32 characters",
         cdl(correction(sop("1 1 1")), "", std::string(32, 'p') + ":ColorCorrectionCollection",
             "xmlns:" + std::string(32, 'p')),
         246, META_WARNING, noContents},
        {"descriptions", cdl(correction("<Description>a &amp; b</Description>" + sop("1 1 1")),
                             "<Description>one</Description><InputDescription>in</InputDescription>"),
         0, META_OK,
         [](const NrtMeta& m) {
             // Descriptions are stored per level, so the collection and its correction each have
             // their own first entry. In the next row a description of 256 characters is left out
             // with a warning, and the collection stays.
             EXPECT_STREQ(collection(m)->description[0], "one");
             EXPECT_STREQ(collection(m)->inputDescription, "in");
             EXPECT_STREQ(firstCorrection(m)->description[0], "a & b");
         }},
        {"description of 256 characters",
         cdl(correction(sop("1 1 1")), "<Description>" + std::string(256, 'd') + "</Description>"), 246,
         META_WARNING, [](const NrtMeta& m) { EXPECT_EQ(collection(m)->description[0], nullptr); }},
        {"unknown child of ExtendedContents", "<ExtendedContents><Other xmlns=\"urn:x\"/></ExtendedContents>\n", 18,
         META_WARNING, noContents},
        {"unknown CDL child of a correction", cdl(correction("<Grade/>" + sop("1 1 1"))), 5, META_FORMAT_ERROR,
         nullptr},
    });
}
}  // namespace
