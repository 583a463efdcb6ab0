/*
 * Checks the side-file readers from the outside: which files read, the exact text of each failure,
 * what reaches the sink and which values land in the models. The first tests read fixed files from
 * the testdata folder. The fixture further down writes its own documents into a temporary folder
 * and checks that oversized, deeply nested or entity-laden input is refused without a large growth
 * in memory. The external-entity test also registers a libxml2 input callback that records
 * requested URIs in a namespace-level list.
 */
#include "core/sidecar/sidecar_reader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <libxml/xmlIO.h>
#include "core/api/message_ids.h"
#include "core/sidecar/recording_sink.h"
#include "testing/samples/temp_dir.h"

namespace lumbra {
namespace {

const std::string umidText = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// An empty name gives the folder itself with a trailing slash, which the folder case below relies
// on.
std::string data(const std::string& name) {
    return std::string(VERIDANE_SOURCE_DIR) + "/core/sidecar/testdata/" + name;
}

using Reader = std::function<void(const std::string&, ErrorHandler*)>;

// These wrappers give readers with different return types one signature. They drop the model, so
// the table sees only success or an exception.
const Reader mediaProfile = [](const std::string& p, ErrorHandler* s) { readMediaProfile(p, s); };
const Reader discMeta = [](const std::string& p, ErrorHandler* s) { readDiscMeta(p, s); };
const Reader cueup = [](const std::string& p, ErrorHandler* s) { readCueupInfo(p, s); };
const Reader nrt = [](const std::string& p, ErrorHandler* s) { readNonRealTimeMeta(p, s); };
const Reader edl = [](const std::string& p, ErrorHandler* s) { readEdl(p, s); };

// Empty error: the file reads.
struct Case {
    // Only a label for failure output; the reader that runs is the next member.
    const char* reader;
    // A reference, so it must name an object that outlives the table, as the namespace-level
    // readers above do. A lambda written directly in a row would leave it dangling.
    const Reader& read;
    std::string path;
    std::string error;
};

TEST(SidecarReader, EveryKindReadsOrFailsWithItsText) {
    // Several rows pin the order of the checks. A media profile read as non-real-time metadata
    // fails on its kind before any schema is applied. Read as an edit list, the valid and the
    // invalid non-real-time files give different texts, because validation comes before the
    // edit-list check there. The folder row expects testdata/ because a trailing slash stays with
    // the last component.
    const std::vector<Case> cases = {
        {"media profile", mediaProfile, data("MEDIAPRO.XML"), ""},
        {"media profile 2.4", mediaProfile, data("MEDIAPRO_V24.XML"), ""},
        {"disc meta", discMeta, data("DISCMETA.XML"), ""},
        {"disc meta 1.00", discMeta, data("DISCMETA_V100.XML"), ""},
        {"cue-up", cueup, data("CUEUP.XML"), ""},
        {"nrt 1.40", nrt, data("C0001M01.XML"), ""},
        {"nrt 2.20", nrt, data("C0001M01_V220.XML"), ""},
        {"edit list", edl, data("C0001E01.SMI"), ""},
        {"clip info", edl, data("C0001C01.SMI"), ""},
        {"take info", edl, data("C0001T01.SMI"), ""},
        {"case of the name differs", mediaProfile, data("mediapro.xml"), ""},
        {"missing", nrt, "C:\\clips\\C0001M01_ABSENT.XML", "missing file C0001M01_ABSENT.XML"},
        {"missing, slash", edl, data("NONE/C0001E09.SMI"), "missing file C0001E09.SMI"},
        {"folder", discMeta, data(""), "cannot open XML file for reading: 'testdata/'"},
        {"empty", mediaProfile, data("EMPTY.XML"), "cannot parse XML file: 'EMPTY.XML'"},
        {"wrong kind", nrt, data("MEDIAPRO.XML"), "Not expected file type. Expected 'NonReadTimeMeta'"},
        {"wrong kind for disc meta", discMeta, data("CUEUP.XML"), "Not expected file type. Expected 'DiscMeta'"},
        {"nrt as edit list", edl, data("C0001M01.XML"), "Not an edl file type"},
        {"unknown namespace", edl, data("UNKNOWN.XML"), "unsupported xml file type. 'UNKNOWN.XML'"},
        {"schema-invalid profile", mediaProfile, data("MEDIAPRO_INVALID.XML"),
         "XSD Validation failed 'MediaProfileV230.xsd'"},
        {"schema-invalid nrt", nrt, data("C0001M01_INVALID.XML"),
         "XSD Validation failed 'NonRealTimeMetaV210.xsd'"},
        {"invalid nrt as edit list", edl, data("C0001M01_INVALID.XML"),
         "XSD Validation failed 'NonRealTimeMetaV210.xsd'"},
        // The schema admits the rate; the clock value parser does not.
        {"rate 12", cueup, data("CUEUP_RATE12.XML"), "invalid Smpte-type"},
    };
    for (const Case& c : cases) {
        // A new sink for each row keeps the findings of one file from being charged to the next.
        test::RecordingSink sink;
        try {
            c.read(c.path, &sink);
            // Reached only when the reader did not throw, so a row that expects an error fails
            // here. A file that reads must also leave no findings behind.
            EXPECT_EQ(c.error, "") << c.reader << " read";
            for (const auto& f : sink.findings) ADD_FAILURE() << c.reader << ": " << f.text;
        } catch (const std::exception& error) {
            // The expected side is a std::string, so this compares text and not addresses. A row
            // that should have read fails here too, since its expected text is empty. The base
            // class is caught because the model parsers run outside the loader's conversion to
            // FileReaderException.
            EXPECT_EQ(error.what(), c.error) << c.reader;
        }
    }
}

TEST(SidecarReader, DiagnosticsReachTheSinkBeforeTheFailure) {
    test::RecordingSink sink;
    EXPECT_THROW(readMediaProfile(data("EMPTY.XML"), &sink), FileReaderException);
    // Stops the test when nothing was recorded, because the next line reads the first element.
    ASSERT_FALSE(sink.findings.empty());
    EXPECT_EQ(sink.findings[0].id, E_XML_PARSER);

    test::RecordingSink schemaSink;
    EXPECT_THROW(readMediaProfile(data("MEDIAPRO_INVALID.XML"), &schemaSink), FileReaderException);
    // Two findings show that validation goes on after its first error instead of stopping there.
    ASSERT_EQ(schemaSink.findings.size(), 2u);  // missing fps, bad status
    for (const auto& f : schemaSink.findings) {
        EXPECT_EQ(f.level, 2);
        EXPECT_EQ(f.id, E_XML_SCHEMA);
    }
    // A null sink is allowed.
    EXPECT_THROW(readMediaProfile(data("MEDIAPRO_INVALID.XML"), nullptr), FileReaderException);
}

TEST(SidecarReader, AnExceptionOfTheSinkBecomesTheReadersFailure) {
    test::RecordingSink sink;
    // The sink now throws in the middle of parsing, so the exception has to travel through the
    // loader, which rethrows its text as a FileReaderException.
    sink.throwOnFatal = true;
    try {
        readNonRealTimeMeta(data("EMPTY.XML"), &sink);
        FAIL();
    } catch (const FileReaderException& error) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the text begins with the prefix. The rest of the message is left open.
        EXPECT_EQ(std::string(error.what()).rfind("fatal: ", 0), 0u) << error.what();
    }
}

TEST(SidecarReader, FileNameIsTheLastComponent) {
    EXPECT_EQ(sidecarFileName("C:\\clips\\C0001M01.XML"), "C0001M01.XML");
    EXPECT_EQ(sidecarFileName("/a/b/c.xml"), "c.xml");
    EXPECT_EQ(sidecarFileName("c.xml"), "c.xml");
    EXPECT_EQ(sidecarFileName("/a/b/"), "b/");
    // A lone separator is below the two-character minimum and comes back whole.
    EXPECT_EQ(sidecarFileName("/"), "/");
}

TEST(SidecarReader, MediaProfileModel) {
    const MediaProfile p = readMediaProfile(data("MEDIAPRO.XML"), nullptr);
    // The text is formatted from the detected number, so the trailing zero is part of what is
    // checked.
    EXPECT_EQ(p.version, "2.30");
    EXPECT_EQ(p.createdAt, "2016-01-25T10:00:00+09:00");
    EXPECT_EQ(p.baseUri, "./");
    EXPECT_EQ(p.Properties.position, std::streampos(3));
    EXPECT_EQ(p.Properties.value.System.value.systemKind, "QORVA");
    // Comparing with an engaged optional checks presence and value in one step; an absent
    // attribute would fail without being dereferenced.
    EXPECT_EQ(p.Properties.value.System.value.masterVersion, std::optional<std::string>("1.0"));
    ASSERT_TRUE(p.Properties.value.Attached);
    EXPECT_EQ(p.Properties.value.Attached->value.mediaId, "M1");
    EXPECT_FALSE(p.Properties.value.Attached->value.mediaName);
    ASSERT_EQ(p.Properties.value.Metadata.size(), 1u);
    EXPECT_EQ(p.Properties.value.Metadata[0].value.type, "x");

    ASSERT_EQ(p.Contents.size(), 2u);
    const MediaProfile::Material& m = p.Contents[0].value;
    EXPECT_EQ(p.Contents[0].position, std::streampos(9));
    EXPECT_EQ(m.uri, "./Clip/C0001.MXF");
    EXPECT_EQ(m.fps, "59.94i");
    EXPECT_EQ(m.dur, 300u);
    EXPECT_EQ(m.ch, std::optional<std::uint16_t>(4));
    EXPECT_EQ(m.fileSize, std::optional<std::uint32_t>(1000));
    ASSERT_TRUE(m.date);
    EXPECT_EQ(m.date->hour, 10);
    // This holds only if a status is present and is none. The second material, checked further
    // down, has no status at all, and the model keeps the two apart.
    EXPECT_EQ(m.status, MediaProfile::Status::none);
    ASSERT_TRUE(m.umid && m.original);
    EXPECT_EQ(m.umid->kind, 0u);
    EXPECT_EQ(m.umid->bytes.size(), 32u);
    EXPECT_EQ(m.umid->bytes[0], 0x06);
    EXPECT_EQ(m.Component.size(), 1u);
    ASSERT_EQ(m.Proxy.size(), 2u);
    EXPECT_EQ(m.Proxy[0].value.uri, "./Sub/C0001S01.MXF");
    EXPECT_EQ(m.Proxy[0].value.offset, 2u);
    EXPECT_EQ(m.Proxy[1].value.uri, "./Sub/C0001S02.MXF");
    EXPECT_EQ(m.Proxy[1].value.offset, 0u);
    EXPECT_FALSE(m.Proxy[1].value.dur);
    EXPECT_EQ(m.Proxy[1].position, std::streampos(12));
    ASSERT_EQ(m.RelevantInfo.size(), 1u);
    EXPECT_EQ(m.RelevantInfo[0].value.dur, std::optional<std::uint32_t>(10));
    EXPECT_FALSE(p.Contents[1].value.status);
    EXPECT_FALSE(p.Contents[1].value.umid);

    // A newer version passes through the same call and keeps its own version text. It also shows
    // that an empty contents list and a missing attached entry are accepted.
    const MediaProfile newer = readMediaProfile(data("MEDIAPRO_V24.XML"), nullptr);
    EXPECT_EQ(newer.version, "2.40");
    EXPECT_TRUE(newer.Contents.empty());
    EXPECT_FALSE(newer.Properties.value.Attached);
}

TEST(SidecarReader, DiscMetaModel) {
    const DiscMeta d = readDiscMeta(data("DISCMETA.XML"), nullptr);
    // The mixed letter case shows that the identifier is not normalised.
    EXPECT_EQ(d.QarinIdRef.value, "0123456789ABCDEF0123456789abcdef");
    EXPECT_EQ(d.QarinIdRef.position, std::streampos(3));
    EXPECT_EQ(d.InitializedDate.value, (DateTime{2016, 1, 25, 1, 0, 0, 0}));
    ASSERT_TRUE(d.MainTitle);
    EXPECT_EQ(d.MainTitle->value.usAscii, "Disc");
    ASSERT_EQ(d.SubTitle.size(), 2u);
    EXPECT_EQ(d.SubTitle[1].value.usAscii, "Two");
    ASSERT_TRUE(d.DiscKeyFrame);
    EXPECT_EQ(d.DiscKeyFrame->value.frameCount, 120u);
    // The check fails if any one of the three references is present; the key frame here is given
    // by its frame count alone.
    EXPECT_FALSE(d.DiscKeyFrame->value.clipId || d.DiscKeyFrame->value.uri || d.DiscKeyFrame->value.umid);
    ASSERT_EQ(d.UserSpecificDate.size(), 2u);
    EXPECT_EQ(d.UserSpecificDate[0].value.type, "shoot");
    EXPECT_EQ(d.UserSpecificDate[0].value.value, (DateTime{2016, 1, 25, 10, 0, 0, 0}));
    // Without a value the date is the time of reading.
    EXPECT_GE(d.UserSpecificDate[1].value.value.year, 2024);
    EXPECT_EQ(d.UserDiscId->value, "MY DISC");
    EXPECT_EQ(d.Description->value, "about");

    const DiscMeta old = readDiscMeta(data("DISCMETA_V100.XML"), nullptr);
    EXPECT_EQ(old.InitializedDate.value, (DateTime{2016, 1, 25, 10, 0, 0, 0}));
    // Elements absent from the older document come back as empty optionals and, on the next line,
    // empty lists, not as errors.
    EXPECT_FALSE(old.MainTitle || old.DiscKeyFrame || old.UserDiscId || old.Description);
    EXPECT_TRUE(old.SubTitle.empty() && old.UserSpecificDate.empty());
}

TEST(SidecarReader, CueupInfoModel) {
    const CueupInfo c = readCueupInfo(data("CUEUP.XML"), nullptr);
    EXPECT_EQ(c.position, std::streampos(3));
    ASSERT_EQ(c.clip.size(), 1u);
    ASSERT_EQ(c.sequential.size(), 2u);
    EXPECT_EQ(c.clip[0].value.uri, "Clip/C0001.MXF");
    EXPECT_TRUE(c.clip[0].value.umid);
    // A type of smpte-30-drop gives this rate and the flag on the next line; the frame number is
    // the last of the four colon-separated fields.
    EXPECT_EQ(c.clip[0].value.ftc.type.rate, 30);
    EXPECT_TRUE(c.clip[0].value.ftc.type.dropFrame);
    EXPECT_EQ(c.clip[0].value.ftc.frames, 4);
    EXPECT_FALSE(c.sequential[0].value.umid);
    EXPECT_EQ(c.sequential[0].value.ftc.count, 120u);
    // Equality covers the type and every field, so this holds only if nothing at all was set in
    // the timecode.
    EXPECT_EQ(c.sequential[1].value.ftc, smptetimecode::Timecode{});
    EXPECT_EQ(c.sequential[1].position, std::streampos(6));
}

TEST(SidecarReader, NonRealTimeMetaOfAnOlderVersion) {
    // The table above labels this file 1.40. The schema is chosen by kind and not by version, so
    // an older document must satisfy the same schema before its values arrive here.
    const NonRealTimeMeta meta = readNonRealTimeMeta(data("C0001M01.XML"), nullptr);
    EXPECT_EQ(meta.Duration.value, 250u);
    EXPECT_EQ(meta.lastUpdate, "2016-01-25T10:00:00+09:00");
}

// Hostile documents, made here so that they can be large.
class HostileDocument : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = std::make_unique<TempDir>("veridane_hostile");
        m_folder = m_temp->path;
    }
    void TearDown() override { m_temp.reset(); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = m_folder + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Builds a small disc document around the given parts. They are inserted without escaping, so
    // a caller can pass markup or entity references as the description. With no doctype and an
    // empty description the result is valid, which the external-entity test uses for its clean
    // document. Inside the fixture this name hides the reader of the same name above.
    static std::string discMeta(const std::string& doctype, const std::string& description,
                                const std::string& idValue = "0123456789ABCDEF0123456789ABCDEF") {
        return "<?xml version=\"1.0\"?>\n" + doctype +
               "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\">"
               "<QarinIdRef value=\"" + idValue + "\"/>"
               "<InitializedDate value=\"2016-01-25T10:00:00\"/>"
               "<Description>" + description + "</Description></DiscMeta>\n";
    }

    static long peakKilobytes() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // On Linux this is in kilobytes and is the highest value so far, which never falls. A
        // difference between two calls therefore shows only growth beyond the earlier peak.
        return usage.ru_maxrss;
    }

    std::unique_ptr<TempDir> m_temp;
    std::string m_folder;
};

TEST_F(HostileDocument, DeepNestingIsRefused) {
    std::string nested;
    // This comes to about 300000 bytes, far below the size limit, so the refusal has to come from
    // the parser.
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    const std::string path = write("DEEP.XML", discMeta("", nested));
    test::RecordingSink sink;
    try {
        readDiscMeta(path, &sink);
        FAIL();
    } catch (const FileReaderException& error) {
        EXPECT_STREQ(error.what(), "cannot parse XML file: 'DEEP.XML'");
    }
    EXPECT_FALSE(sink.findings.empty());
}

TEST_F(HostileDocument, DeeplyNestedEditGroupsAreReadWithinTheParsersDepth) {
    std::string open, close;
    for (int i = 0; i < 120; ++i) {
        open += "<switch><par>";
        // Closing tags are put in front, so the innermost pair closes first. With smil, body, the
        // outer par and the video, 120 rounds make 244 element levels.
        close = "</par></switch>" + close;
    }
    const std::string path = write("C0001E01.SMI",
        "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body><par>" + open +
        "<video src=\"X.MXF\"/>" + close + "</par></body></smil>");
    const Edl list = readEdl(path, nullptr);
    // Points into the list and moves one group inwards per round, so the list must stay alive and
    // unchanged during the walk.
    const Edl::ParPrototype* par = &list.smil.value.body.value.par.value;
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(par->switches.size(), 1u);
        par = &par->switches[0].value.pars.at(0).value;
    }
    EXPECT_EQ(par->videos.at(0).value.src, "X.MXF");
}

TEST_F(HostileDocument, HugeAttributeValueIsRefused) {
    const std::string path =
        write("HUGE.XML", discMeta("", "x", std::string(20 * 1024 * 1024, 'A')));
    // Taken after the document has been built and written, so the test's own large strings are
    // already part of the peak.
    const long before = peakKilobytes();
    EXPECT_THROW(readDiscMeta(path, nullptr), FileReaderException);
    EXPECT_LT(peakKilobytes() - before, 512L * 1024);
}

TEST_F(HostileDocument, EntityExpansionIsBounded) {
    std::string doctype = "<!DOCTYPE DiscMeta [\n<!ENTITY e0 \"laugh laugh laugh laugh\">\n";
    // Each entity refers ten times to the one before, so e11 stands for 10^11 copies of the 23
    // characters of e0, about 2.3 trillion characters from a file of a few kilobytes. The size
    // limit cannot catch this; the parser must.
    for (int i = 1; i < 12; ++i) {
        doctype += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doctype += "&e" + std::to_string(i - 1) + ";";
        doctype += "\">\n";
    }
    doctype += "]>\n";
    const std::string path = write("LAUGHS.XML", discMeta(doctype, "&e11;"));
    const long before = peakKilobytes();
    test::RecordingSink sink;
    try {
        readDiscMeta(path, &sink);
        FAIL();
    } catch (const FileReaderException& error) {
        EXPECT_STREQ(error.what(), "cannot parse XML file: 'LAUGHS.XML'");
    }
    EXPECT_FALSE(sink.findings.empty());
    EXPECT_LT(peakKilobytes() - before, 512L * 1024);
}

// Kept outside the test because a libxml2 match callback receives only the URI and no user
// pointer.
std::vector<std::string> openedUris;
int recordUri(const char* uri) {
    if (uri) openedUris.push_back(uri);
    return 0;  // never serves: the other handlers decide
}

TEST_F(HostileDocument, ExternalEntityOpensNoFile) {
    const std::string secret = write("secret.txt", "TOP SECRET");
    // The order matters: libxml2 asks the handler registered last first, so the spy registered
    // next sees a URI before the schema handler can claim it.
    registerSchemaInputCallbacks();
    // The other three callbacks can be null because the match function never accepts a URI.
    xmlRegisterInputCallbacks(&recordUri, nullptr, nullptr, nullptr);
    const std::string doctype =
        "<!DOCTYPE DiscMeta [<!ENTITY s SYSTEM \"file://" + secret + "\">]>\n";
    const std::string path = write("XXE.XML", discMeta(doctype, "&s;"));
    // Refused before its schema check, naming the entity even to a reader without a sink.
    try {
        readDiscMeta(path, nullptr);
        ADD_FAILURE() << "read";
    } catch (const FileReaderException& refusal) {
        const std::string why = refusal.what();
        EXPECT_EQ(why.rfind("'XXE.XML' ", 0), 0u) << why;
        EXPECT_NE(why.find("'&s;'"), std::string::npos) << why;
    }
    // The spy does see what is opened: the schema's own import, when a clean document is checked.
    EXPECT_NO_THROW(readDiscMeta(write("CLEAN.XML", discMeta("", "")), nullptr));
    // Without this proof that the spy was called, the loop below could pass on an empty list.
    EXPECT_NE(std::find(openedUris.begin(), openedUris.end(), "./qarInLibV200.xsd"), openedUris.end());
    for (const std::string& uri : openedUris) EXPECT_EQ(uri.find("secret"), std::string::npos) << uri;
}

}  // namespace
}  // namespace lumbra
