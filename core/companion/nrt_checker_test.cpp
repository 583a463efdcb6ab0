// The NRT checks end to end: synthesised clips with embedded NRT through the public checker.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include "core/api/Veridane.h"
#include "core/api/message_ids.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/uuid_output.h"
#include "core/companion/temp_tree.h"

namespace lumbra {
namespace {

using velk::veridane::RecordingCallback;

// The defaults describe an NRT that agrees with the ten-frame clip made by clipBytes. A test
// changes the fields it wants findings for and leaves the rest, so an unexpected line points at
// the checker and not at the data.
struct Nrt {
    int duration = 10;
    std::string lastLtc = "09000010";  // 10:00:00:09 at the last frame
    // False leaves the body UMID table out of the NRT, while the clip still carries body UMIDs.
    bool bodyUmids = true;
    std::string videoCodec = "MPEG2HD50CBR_1920_1080_422P@HL";
    std::string extra;
};

// The embedded NRT of a clip as the synthesiser writes it; `umid` is its material package UID.
std::string nrtText(const Nrt& nrt, const std::string& umid) {
    // One line for each of the eight ports. Their number must agree with numOfChannel below and
    // with the channels of the clip.
    std::string ports;
    for (int i = 1; i <= 8; ++i)
        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i) + "\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.10\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + umid + "\"/>\n"
           "<Duration value=\"" + std::to_string(nrt.duration) + "\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"9\" value=\"" + nrt.lastLtc + "\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n" +
           (nrt.bodyUmids ? "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + umid +
                                "\" status=\"start\"/></BodyUmidBasicChangeTable>\n"
                          : std::string()) +
           "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
           "<VideoFrame videoCodec=\"" + nrt.videoCodec + "\" formatFps=\"50i\"/>\n"
           "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n</VideoFormat>\n"
           "<AudioFormat numOfChannel=\"8\">\n" + ports + "</AudioFormat>\n" + nrt.extra +
           "</NonRealTimeMeta>\n";
}

mxfsynth::Bytes clipBytes(const std::string& xml, const std::function<void(mxfsynth::ClipModel&)>& edit) {
    mxfsynth::PresetOptions options;
    // Must equal the default Nrt duration, and the last LtcChange at frame 9 is the last of these
    // frames.
    options.frames = 10;
    options.systemItem = true;
    options.nrtXml = xml;
    // Lets the caller change the clip's model before it is turned into bytes.
    options.editClip = edit;
    return mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options)).bytes;
}

std::string writeClip(const test::TempTree& tree, const std::string& relative, const Nrt& nrt) {
    // The clip's own UMID goes into its NRT once the synthesiser has chosen it.
    const mxfsynth::Bytes bytes = clipBytes(" ", [&](mxfsynth::ClipModel& clip) {
        // Overwrites the single space given as XML. The text needs the clip's own UMID in
        // TargetMaterial, since another one would add a finding to each test.
        clip.textDM->xml = nrtText(nrt, mxfsynth::umidHex(clip.materialPackageUID));
    });
    // The string is built from a range, so zero bytes within the MXF data do not cut it short.
    return tree.writeText(relative, std::string(bytes.begin(), bytes.end()));
}

// The detail lines of the NRT checks among all the checker reported.
std::vector<std::string> nrtLines(const std::string& path, bool* validated = nullptr) {
    velk::veridane::Veridane* checker = createVelkVeridane();
    RecordingCallback callback;
    checker->setCallback(&callback);
    checker->setLanguage("en_GB");
    const velk::veridane::CheckOptions options{7, 3, 0};
    checker->check(path.c_str(), &options);
    // The checker goes first, while the callback it points to still exists; the events belong to
    // the callback and stay readable.
    destroyVelkVeridane(checker);
    std::vector<std::string> lines;
    for (const std::string& event : callback.events) {
        // Only ever set to true, so the caller must start it at false.
        if (event == "message INFO: XSD Validation successful" && validated) *validated = true;
        // rfind from position 0 tests for the prefix; the eight characters of "message " are then
        // cut off.
        if (event.rfind("message ", 0) == 0 && event.find(" E_XMLVALIDATOR_") != std::string::npos)
            lines.push_back(event.substr(8));
    }
    return lines;
}

TEST(NrtChecker, SoundClipGivesNoNrtFinding) {
    test::TempTree tree;
    bool validated = false;
    EXPECT_EQ(nrtLines(writeClip(tree, "C0001.MXF", Nrt{}), &validated), std::vector<std::string>{});
    // An empty list would also result if the NRT had not been looked at, so the schema message has
    // to be there as well.
    EXPECT_TRUE(validated);
}

TEST(NrtChecker, FindingsOfADefectiveNrtReachTheCallbackWithTheirLines) {
    test::TempTree tree;
    Nrt nrt;
    nrt.duration = 12;
    // The table now claims ten timecode frames over nine edit units, from 0 to 9. That is no whole
    // step, so frame 1 cannot be computed, and at frame 9 the NRT says :10 where the clip has :09.
    nrt.lastLtc = "10000010";  // one frame ahead at the end
    nrt.bodyUmids = false;
    nrt.videoCodec = "MPEG2HD35_1920_1080_422P@HL";
    // The vectors are compared in order, so this also fixes the sequence of the checks: duration,
    // timecode, body UMIDs, then video.
    const std::vector<std::string> expected = {
        "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 4, Duration inconsistent with MXF. NRT: '12'. MXF: '10'",
        "WARN: E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE  @ 5, timecode change is not a whole number of ticks",
        "WARN: E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE  @ 5, LtcChangeTable frame: 1 cannot calculate timecode",
        "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 5, LtcChangeTable frame: 9 inconsistent with MXF. NRT: '10:00:00:10'. "
        "MXF: '10:00:00:09'",
        "WARN: E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE  @ 5, BodyUMIDs present in MXF but no BodyUmidChangeTables in NRT",
        "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 12, VideoFrame videoCodec inconsistent with MXF. "
        "NRT: 'MPEG2HD35_1920_1080_422P@HL'. MXF: 'MPEG2HD50CBR_1920_1080_422P@HL'",
    };
    EXPECT_EQ(nrtLines(writeClip(tree, "C0001.MXF", nrt)), expected);
}

TEST(NrtChecker, ClipFolderWithMediaProfileAndProxyGivesTheSubStreamFindings) {
    test::TempTree tree;
    Nrt nrt;
    // Both numbers are wrong on purpose: the proxy has one video channel and four frames.
    nrt.extra = "<SubStream codec=\"LM-SubStream\" numOfVideoCh=\"2\" duration=\"5\"/>\n";
    const std::string clip = writeClip(tree, "Clip/C0001/C0001.MXF", nrt);
    tree.writeText("MEDIAPRO.XML",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2026-01-01T00:00:00Z\" "
                   "version=\"2.30\">\n<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
                   "</Properties>\n<Contents>\n<Material uri=\"./Clip/C0001/C0001.MXF\" type=\"MXF\" fps=\"50i\" dur=\"10\">\n"
                   "<Proxy uri=\"/Sub/C0001S01.MXF\" type=\"MXF\"/>\n</Material>\n</Contents>\n</MediaProfile>\n");
    mxfsynth::PresetOptions options;
    options.frames = 4;
    const mxfsynth::Bytes proxy = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Proxy, options)).bytes;
    // The profile names the proxy as "/Sub/C0001S01.MXF" while the file lies below Clip/, so the
    // findings appear only if the rooted uri is taken from there.
    tree.writeText("Clip/Sub/C0001S01.MXF", std::string(proxy.begin(), proxy.end()));

    const std::vector<std::string> expected = {
        "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 26, SubStream numOfVideoCh inconsistent with Sub Stream. NRT: '2'. "
        "Sub Stream: '1'",
        "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 26, SubStream duration inconsistent with Sub Stream. NRT: '5'. "
        "Sub Stream: '4'",
    };
    EXPECT_EQ(nrtLines(clip), expected);
}

}  // namespace
}  // namespace lumbra
