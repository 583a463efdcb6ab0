// The NonRealTimeMeta texts the checker meets (the core's sample documents, the text embedded in
// a synthesised clip and in any external sample that carries one) read by the writer's builder,
// and each valid against the core library's embedded schema, so the two readers cannot drift.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/samples/external_samples.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/xml/xml_nrt_test_support.h"
#include "testing/samples/read_whole.h"

// Declared by hand, so that no header of the core library has to be included here. The parameter
// types must match the definition, or the test no longer links.
bool validAgainstEmbeddedSchema(const std::string& text, std::string* findings);

namespace {

// Binary mode matters for the clips: text mode could translate line ends on some platforms and
// change their bytes.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOf(in);
}

// Every NonRealTimeMeta document inside a file's bytes.
std::vector<std::string> embeddedNrt(const std::string& bytes) {
    std::vector<std::string> found;
    const std::string open = "<NonRealTimeMeta", close = "</NonRealTimeMeta>";
    // The search goes by plain bytes and needs no knowledge of the container. A closing tag is not
    // taken for a start, because its slash follows the bracket.
    for (std::size_t at = bytes.find(open); at != std::string::npos; at = bytes.find(open, at + 1)) {
        const std::size_t end = bytes.find(close, at);
        // Without a closing tag after this start there is none after a later start either, so the
        // search can end.
        if (end == std::string::npos) break;
        // The copy runs from the start tag to the end of the closing tag. With the start at 100
        // and the closing tag, 18 characters long, at 500, it takes 418 bytes. An XML declaration
        // in front of the start tag is left out.
        found.push_back(bytes.substr(at, end + close.size() - at));
    }
    return found;
}

// The values agree with each other and with the clip built in the test. Duration is 12 like
// options.frames, and the last LtcChange is at frame 11, the twelfth counted from 0. The loop
// writes four ports, CH1 to CH4, for numOfChannel="4". Change these together.
std::string synthesisedNrt() {
    std::string ports;
    for (int i = 1; i <= 4; ++i)
        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i) + "\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + std::string(nrttest::kUmid) + "\"/>\n"
           "<Duration value=\"12\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"11\" value=\"11000010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n"
           "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + nrttest::kUmid +
           "\" status=\"start\"/></BodyUmidBasicChangeTable>\n"
           "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
           "<VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L41\" formatFps=\"50i\"/>\n"
           "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n</VideoFormat>\n"
           "<AudioFormat numOfChannel=\"4\">\n" + ports + "</AudioFormat>\n"
           "</NonRealTimeMeta>\n";
}

// The element names of the handlers the library does not have yet, among those in text.
std::string missingHandlers(const std::string& text) {
    struct Named {
        std::int32_t id;
        const char* name;
    } named[] = {{NRT_ID_TARGET_MATERIAL, "TargetMaterial"}, {NRT_ID_DURATION, "Duration"},
                 {NRT_ID_CREATION_DATE, "CreationDate"},     {NRT_ID_LAST_UPDATE, "LastUpdate"},
                 {NRT_ID_VIDEO_FORMAT, "VideoFormat"},       {NRT_ID_AUDIO_FORMAT, "AudioFormat"},
                 {NRT_ID_SUB_STREAM, "SubStream"},           {NRT_ID_DEVICE, "Device"},
                 {NRT_ID_LENS, "Lens"},                      {NRT_ID_TITLE, "Title"},
                 {NRT_ID_CREATOR, "Creator"},                {NRT_ID_DESCRIPTION, "Description"},
                 {NRT_ID_RECORDING_MODE, "RecordingMode"},   {NRT_ID_ACQUISITION, "AcquisitionRecord"},
                 {NRT_ID_EXTENDED_CONTENTS, "ExtendedContents"}};
    // A handler counts as absent when its slot in the table is null. The text is searched for the
    // bracket and the name only, so a longer element name with the same beginning matches too.
    std::string missing;
    for (const Named& n : named)
        if (!nrtLibraryHandlers().byId[n.id] && text.find(std::string("<") + n.name) != std::string::npos)
            missing += std::string(missing.empty() ? "" : ", ") + n.name;
    return missing;
}

TEST(NrtFixtures, EveryFixtureDocumentIsValidAndReadsWithoutFinding) {
    std::vector<std::pair<std::string, std::string>> documents;  // name, text
    for (const char* name : {"C0001M01.XML", "C0001M01_V220.XML"})
        documents.emplace_back(name, readFile(std::string(VERIDANE_SOURCE_DIR) + "/core/sidecar/testdata/" + name));

    mxfsynth::PresetOptions options;
    // Must stay equal to the Duration in synthesisedNrt.
    options.frames = 12;
    options.nrtXml = synthesisedNrt();
    const mxfsynth::Bytes clip = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options)).bytes;
    const auto inClip = embeddedNrt(std::string(clip.begin(), clip.end()));
    // Stops the test here if the clip does not carry exactly one document, as front() on an empty
    // vector would be undefined.
    ASSERT_EQ(inClip.size(), 1u);
    documents.emplace_back("synthesised clip", inClip.front());

    std::size_t external = 0;
    // The external clips are optional: if some are missing, the test goes on with the other
    // documents.
    if (vdntest::externalSamplesMissing().empty()) {
        for (const char* name : {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "op1a_avci100_1080i25_4xmono24.mxf",
                                 "d10_50mbps_625i25_4ch24.mxf"})
            for (const std::string& text : embeddedNrt(readFile(vdntest::externalSample(name)))) {
                documents.emplace_back(name, text);
                ++external;
            }
    }
    // Puts the number in the test report, so a run that read external documents can be told from
    // one that read none.
    RecordProperty("external_nrt_documents", static_cast<int>(external));

    // Created before the loop, so one area is in place for the parsing of all the documents.
    MetaLibArea area(4 << 20);
    std::string skipped;
    for (const auto& [name, text] : documents) {
        // An empty text ends the test, whereas the EXPECT checks below let the remaining documents
        // run.
        ASSERT_FALSE(text.empty()) << name;
        std::string findings;
        EXPECT_TRUE(validAgainstEmbeddedSchema(text, &findings)) << name << ": " << findings;

        // With stand-ins for the three descriptive handlers the root's checks need.
        const nrttest::Parsed standIn = nrttest::parse(text);
        EXPECT_EQ(standIn.result, META_OK) << name << " status " << standIn.status << " line " << standIn.line;

        const nrttest::Parsed library = nrttest::parse(text, nrtLibraryHandlers());
        if (library.result == META_OK) continue;
        // Separates the two causes of a failed library reading: with every needed handler present
        // it is a real failure, otherwise the document is noted as skipped.
        const std::string missing = missingHandlers(text);
        if (missing.empty())
            ADD_FAILURE() << name << " status " << library.status << " line " << library.line;
        else
            skipped += name + std::string(" needs the handlers of ") + missing + "; ";
    }
    // Comes after the loop so that each document has been checked first. A failure recorded
    // earlier still makes the test fail, since a skip does not override it.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
