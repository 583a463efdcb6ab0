/*
 * Builds small clip folders in temporary trees, runs ClipCompanionCheck on them and compares the
 * fields it fills and the findings it reports. The check does its work in its constructor, so a
 * test must lay out the files first and can read the results straight after. One constructor form
 * takes a parsed NRT document together with the clip and its record, the other takes only paths
 * and reads the side files itself. Findings land in a RecordingSink, and comparing the full list
 * of texts also proves that nothing else was reported. The last tests cover the hand-over from the
 * embedded NRT checks and the file name helpers.
 */
#include "core/companion/clip_companion_check.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include "core/api/message_ids.h"
#include "core/mxf/embedded_nrt.h"
#include "core/companion/temp_tree.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "testing/samples/read_whole.h"

namespace lumbra {
namespace {

const char* const kNrtHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40\" "
    "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
    "<TargetMaterial umidRef=\"060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1\" status=\"OK\"/>\n"
    "<Duration value=\"250\"/>\n";
const char* const kNrtTail = "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n</NonRealTimeMeta>\n";
// Goes between kNrtHead and kNrtTail, that is after Duration and before CreationDate. Its presence
// decides whether the check looks for a proxy at all.
const char* const kSubStream =
    "<SubStream codec=\"AVC_640_360_MAIN@L30\" avgRate=\"3Mbps\" formatFps=\"50i\" aspectRatio=\"16:9\"/>\n";

// Joins head, optional sub stream and tail, then parses the result. Tests pass the raw pointer of
// the returned temporary, which lives until the end of that declaration: long enough for the
// check's constructor, but not for later use of the document.
std::shared_ptr<xmlDoc> nrtDocument(bool subStream) {
    const std::string text = std::string(kNrtHead) + (subStream ? kSubStream : "") + kNrtTail;
    auto document = makeSharedDoc(readXmlFromMemory(text, nullptr, nullptr));
    detectXmlFileType(document.get());
    return document;
}

// A schema-valid NRT document without a sub stream.
std::string plainNrt() {
    // The path starts at the source folder from the build, so the test does not depend on the
    // working directory.
    std::ifstream in(std::string(VERIDANE_SOURCE_DIR) + "/core/sidecar/testdata/C0001M01.XML", std::ios::binary);
    return vdntest::restOf(in);
}

// The proxies text is pasted in as children of the one Material element, so an empty string gives
// a material that lists no proxy.
std::string mediaProfile(const std::string& materialUri, const std::string& proxies) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2016-01-25T10:00:00+09:00\" "
           "version=\"2.30\">\n<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
           "</Properties>\n<Contents>\n<Material uri=\"" + materialUri + "\" type=\"MXF\" fps=\"50i\" dur=\"12\">\n" +
           proxies + "</Material>\n</Contents>\n</MediaProfile>\n";
}

// The cut runs from count 10 to count 110, so the list lasts 110 - 10 = 100 units whatever the
// media file holds.
std::string editList(const std::string& src) {
    return "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body><par>"
           "<ref src=\"" + src + "\" begin=\"count=0\" clipBegin=\"count=10\" clipEnd=\"count=110\"/>"
           "</par></body></smil>";
}

// Keeps the order of reporting, so an expected vector fixes the number and the order of the
// findings as well as their words.
std::vector<std::string> texts(const test::RecordingSink& sink) {
    std::vector<std::string> all;
    for (const auto& finding : sink.findings) all.push_back(finding.text);
    return all;
}

TEST(ClipCompanionCheck, ClipInItsOwnFolderFindsTheProfileTwoLevelsUpAndTheFirstProxy) {
    test::TempTree tree;
    const std::string clip = tree.writeMxf("Clip/C0001/C0001.MXF", 12);
    // The clip's name is in lower case here but in upper case on disk, so finding the material
    // depends on a comparison that ignores case.
    tree.writeText("MEDIAPRO.XML", mediaProfile("./Clip/C0001/c0001.mxf",
                                                "<Proxy uri=\"/Sub/C0001S01.MXF\" type=\"MXF\"/>\n"
                                                "<Proxy uri=\"./Sub/C0001S02.MXF\" type=\"MXF\"/>\n"));
    mxfsynth::PresetOptions options;
    options.frames = 4;
    const mxfsynth::Bytes proxyBytes = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Proxy, options)).bytes;
    // The listed uri "/Sub/C0001S01.MXF" is found below Clip, the folder above the clip's own,
    // despite its leading slash. The second listed proxy is never written, so the test also relies
    // on the first being chosen.
    tree.writeText("Clip/Sub/C0001S01.MXF", std::string(proxyBytes.begin(), proxyBytes.end()));

    const auto record = std::make_shared<ClipMediaMetadata>();
    test::RecordingSink sink;
    const std::string nrtPath = tree.path("Clip/C0001/C0001M01.XML");
    const ClipCompanionCheck check(nrtPath, nrtDocument(true).get(), clip, record, &sink);

    EXPECT_EQ(check.clipBaseName, "C0001");
    EXPECT_EQ(check.clipFile, "C0001.MXF");
    EXPECT_EQ(check.companionKind, kCompanionMXF);
    EXPECT_EQ(check.companion, record);  // the clip is not read a second time
    EXPECT_EQ(check.mediaProfilePath, util::path::combine(tree.root, "MEDIAPRO.XML"));
    ASSERT_TRUE(check.mediaProfile);
    ASSERT_TRUE(check.proxy);
    // The proxy has 4 frames and the clip 12, so a duration of 4 shows that the proxy file was the
    // one read.
    EXPECT_EQ(check.proxy->getDuration(), 4);
    EXPECT_EQ(texts(sink), std::vector<std::string>{"Multiple proxies found using the first"});
    EXPECT_EQ(sink.findings.at(0).id, E_XMLVALIDATOR_UNSUPPORTED);
}

// Covers the ways to end without a proxy. With no sub stream the listed proxy does not exist on
// disk and still gives no finding, because nothing looks for it.
TEST(ClipCompanionCheck, ProxyChoiceFindings) {
    const struct {
        const char* name;
        std::string proxies;
        bool subStream;
        std::vector<std::string> texts;
    } cases[] = {
        {"none listed", "", true, {"No appropriate proxy found"}},
        {"no sub stream", "<Proxy uri=\"./Sub/C0001S01.MXF\" type=\"MXF\"/>", false, {}},
        {"leaves the medium", "<Proxy uri=\"../../etc/passwd\" type=\"MXF\"/>", true,
         {"Proxy file '../../etc/passwd' refused - outside the medium"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree;
        const std::string clip = tree.writeMxf("Clip/C0001.MXF", 3);
        tree.writeText("MEDIAPRO.XML", mediaProfile("./Clip/C0001.MXF", c.proxies));
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), nrtDocument(c.subStream).get(), clip,
                                       std::make_shared<ClipMediaMetadata>(), &sink);
        EXPECT_EQ(texts(sink), c.texts);
        EXPECT_FALSE(check.proxy);
        // The media profile is loaded only when the NRT document announces a sub stream, even
        // though MEDIAPRO.XML is there in each case.
        EXPECT_EQ(check.mediaProfile != nullptr, c.subStream);
    }
}

// A ref that points outside the medium is refused but stays in the list with fileFound false. The
// duration still comes out as 110 - 10 = 100, since it is taken from the clip counts and needs no
// media file.
TEST(ClipCompanionCheck, EditListCompanionsAreReadWithTheirMediaObjects) {
    test::TempTree tree;
    tree.writeText("MEDIAPRO.XML", mediaProfile("./Clip/C0001.MXF", ""));
    tree.writeText("Clip/C0001M01.XML", plainNrt());
    tree.writeText("Clip/C0001E01.SMI", editList("../../../../etc/passwd"));
    test::RecordingSink sink;
    const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), tree.path("MEDIAPRO.XML"), "", &sink);
    EXPECT_EQ(check.companionKind, kCompanionSMI);
    ASSERT_TRUE(check.edl);
    ASSERT_EQ(check.edlCalculator.refObjects().size(), 1u);
    EXPECT_FALSE(check.edlCalculator.refObjects()[0].fileFound);
    EXPECT_EQ(check.edlCalculator.duration(), 100u);
    EXPECT_EQ(texts(sink),
              std::vector<std::string>{"editList ref src '../../../../etc/passwd' refused - outside the medium"});
    // Level 2 is an error in the recording sink; a warning is recorded as level 1.
    EXPECT_EQ(sink.findings.at(0).level, 2);
}

TEST(ClipCompanionCheck, UnusableCompanionsGiveFindings) {
    {
        SCOPED_TRACE("unreadable SMI hides the E01 list");
        test::TempTree tree;
        tree.writeText("MEDIAPRO.XML", mediaProfile("./Clip/C0001.MXF", ""));
        tree.writeText("Clip/C0001M01.XML", plainNrt());
        // Broken XML under the plain clip name. It is chosen ahead of the E01 list, and the check
        // does not fall back to that readable list when parsing fails.
        tree.writeText("Clip/C0001.SMI", "<smil");
        tree.writeText("Clip/C0001E01.SMI", editList("C0001.MXF"));
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), tree.path("MEDIAPRO.XML"), "", &sink);
        EXPECT_EQ(check.companionKind, kCompanionSMI);
        EXPECT_FALSE(check.edl);
        ASSERT_FALSE(sink.findings.empty());
        // A result of 0 from rfind with position 0 means "starts with". The rest of the text comes
        // from the XML parser and is left open.
        EXPECT_EQ(sink.findings.back().text.rfind("cannot read SMI file - ", 0), 0u) << sink.findings.back().text;
    }
    {
        SCOPED_TRACE("a FIFO would block the read");
        test::TempTree tree;
        tree.writeText("Clip/C0001M01.XML", plainNrt());
        // Opening a FIFO for reading waits until a writer appears, and none ever does here. If the
        // file type were not checked before opening, this test would hang instead of failing.
        ASSERT_EQ(::mkfifo(tree.path("Clip/C0001E01.SMI").c_str(), 0600), 0);
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), "", "", &sink);
        EXPECT_EQ(check.companionKind, kCompanionSMI);
        EXPECT_FALSE(check.edl);
        EXPECT_EQ(texts(sink), std::vector<std::string>{"cannot read SMI file - C0001E01.SMI is not a regular file"});
    }
    {
        SCOPED_TRACE("a FIFO given as the proxy");
        test::TempTree tree;
        tree.writeText("Clip/C0001M01.XML", plainNrt());
        const std::string fifo = tree.path("Sub/C0001S01.MXF");
        // mkfifo makes no folders, so Sub has to exist by the time it runs.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), "", fifo, &sink);
        EXPECT_FALSE(check.proxy);
        EXPECT_EQ(texts(sink), std::vector<std::string>{"cannot read proxy file '" + fifo + "' - not a regular file"});
    }
    {
        SCOPED_TRACE("a damaged media object");
        test::TempTree tree;
        tree.writeText("MEDIAPRO.XML", mediaProfile("./Clip/C0001.MXF", ""));
        tree.writeText("Clip/C0001M01.XML", plainNrt());
        tree.writeText("Clip/C0001E01.SMI", editList("C0002.MXF"));
        // Media objects are found below the folder above the clip's.
        char damaged[PATH_MAX];
        // The finding names the media file by its resolved path, so the expected text needs
        // realpath in case the temporary folder is reached through a link. The 70000 bytes exceed
        // the 65536 that are searched, so the search ends at its limit and not at the end of the
        // file.
        ASSERT_NE(::realpath(tree.writeText("C0002.MXF", std::string(70000, 'x')).c_str(), damaged), nullptr);
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), tree.path("MEDIAPRO.XML"), "", &sink);
        ASSERT_EQ(check.edlCalculator.refObjects().size(), 1u);
        EXPECT_FALSE(check.edlCalculator.refObjects()[0].media);
        EXPECT_EQ(texts(sink), std::vector<std::string>{"editList ref src 'C0002.MXF' - cannot read media file '" +
                                                        std::string(damaged) + "' - not an MXF file: no header partition pack in "
                                                                  "the first 65536 bytes"});
        EXPECT_EQ(sink.findings[0].level, 2);
    }
    {
        // Without a standard name there is no clip base name to search with. The clip.MXF next to
        // it is not taken as companion, and the absent MEDIAPRO.XML is not reported either.
        SCOPED_TRACE("non-standard name");
        test::TempTree tree;
        tree.writeText("Clip/clip.xml", plainNrt());
        tree.writeMxf("Clip/clip.MXF", 2);
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/clip.xml"), tree.path("MEDIAPRO.XML"), "", &sink);
        EXPECT_EQ(check.clipBaseName, "");
        EXPECT_EQ(check.companionKind, kCompanionNone);
        EXPECT_FALSE(check.mediaProfile);
        EXPECT_EQ(texts(sink), std::vector<std::string>{"Non standard NRT filename"});
    }
}

// The clip file is found by listing the folder, without regard to case and also under a proxy
// style name such as C0001S03.MP4. That file holds MXF bytes, so the kind reported comes from the
// name and not from the content.
TEST(ClipCompanionCheck, FolderScanFindsTheClipFileForASideFile) {
    for (const char* name : {"c0001.mxf", "C0001S03.MP4"}) {
        SCOPED_TRACE(name);
        test::TempTree tree;
        tree.writeText("Clip/C0001M01.XML", plainNrt());
        tree.writeMxf(std::string("Clip/") + name, 2);
        test::RecordingSink sink;
        const ClipCompanionCheck check(tree.path("Clip/C0001M01.XML"), "", "", &sink);
        EXPECT_EQ(check.clipFile, name);
        // Character 5 tells the names apart: "c0001.mxf" has the dot there, "C0001S03.MP4" has an
        // S.
        EXPECT_EQ(check.companionKind, name[1] == '0' && name[5] == '.' ? kCompanionMXF : kCompanionMP4);
    }
}

// Stands in for the real companion checks and copies what it needs during the call, because the
// check arrives only as a reference. Holding the shared pointer keeps the record alive for the
// test.
class CapturingChecks : public velk::veridane::EmbeddedNRTChecks {
public:
    void validateCompanions(const ClipCompanionCheck& check, truv::ErrorHandler*) override {
        ++calls;
        kind = check.companionKind;
        companion = check.companion;
        nrtFileName = check.nrtFileName;
    }
    int calls = 0;
    std::uint32_t kind = 0;
    std::shared_ptr<ClipMediaMetadata> companion;
    std::string nrtFileName;
};

TEST(ClipCompanionCheck, EmbeddedNRTChecksHandTheCheckOnWithTheClipsOwnRecord) {
    test::TempTree tree;
    const std::string clip = tree.writeMxf("Clip/C0001.MXF", 3);
    auto data = std::make_shared<NonRealtimeMetaMXFData>();
    // The frames and the flag are set by hand, so finding them again in the companion shows that
    // the record was filled from this data.
    data->frames.resize(3);
    data->constantBytesPerEditUnit = true;
    CapturingChecks checks;
    test::RecordingSink sink;
    // The side file is named after the clip but never written: the document is handed over already
    // parsed.
    checks.validate(velk::veridane::appendToStem(clip, "M01.XML"), nrtDocument(false), clip, data, &sink);
    EXPECT_TRUE(sink.findings.empty());
    ASSERT_EQ(checks.calls, 1);
    EXPECT_EQ(checks.kind, kCompanionMXF);
    EXPECT_EQ(checks.nrtFileName, "C0001M01.XML");
    ASSERT_TRUE(checks.companion);
    EXPECT_EQ(checks.companion->frames.size(), 3u);
    EXPECT_TRUE(checks.companion->constantEditUnitSize);
}

// A side file suffix is the letter and two digits, compared without regard to case, so "M1" fails
// for its single digit and "R01" for its letter.
TEST(ClipCompanionCheck, NamesAndProfileCandidates) {
    EXPECT_TRUE(matchesSidecarSuffix("C0001M01.XML", 'M'));
    EXPECT_TRUE(matchesSidecarSuffix("c0001m99.xml", 'm'));
    EXPECT_FALSE(matchesSidecarSuffix("C0001M1.XML", 'M'));
    EXPECT_FALSE(matchesSidecarSuffix("C0001R01.XML", 'M'));

    test::TempTree tree;
    tree.writeText("MEDIAPRO.XML", "x");
    // Only a clip in a folder named after it looks two levels up.
    EXPECT_EQ(findMediaProfilePath(tree.path("Clip/C0001/C0001M01.XML")), util::path::combine(tree.root, "MEDIAPRO.XML"));
    // The result is a candidate path, not proof of a file: no MEDIAPRO.XML exists in Clip here.
    EXPECT_EQ(findMediaProfilePath(tree.path("Clip/Other/C0001M01.XML")),
              util::path::combine(tree.root, "Clip/MEDIAPRO.XML"));
}

}  // namespace
}  // namespace lumbra
