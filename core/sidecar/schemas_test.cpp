// Hand-written documents of every kind against the embedded schemas.
#include <fstream>
#include <string>
#include <unistd.h>
#include <gtest/gtest.h>
#include "core/api/message_ids.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/schema_registry.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "testing/samples/temp_dir.h"

namespace lumbra {
namespace {

// 64 hexadecimal digits, used wherever a sample needs a UMID. The samples below are built from it
// while the program starts, and globals of one file are initialised in the order they are written,
// so it must stay above them.
const std::string umid = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// Builds a NonRealTimeMeta document from the required elements and puts body after CreationDate.
// The schema fixes the order of elements, so body must follow it too. ns and lib are only the
// version endings of two namespaces: nrt("", "ver.1.40", "ver.1.40") gives the same document under
// other versions.
std::string nrt(const std::string& body, const std::string& ns = "ver.2.10",
                const std::string& lib = "ver.2.00") {
    // Several cases cut or alter pieces of this text by exact match, line ends included, so a new
    // spelling here must be carried over there. Frames count from 0, so the table's entry at 249
    // is the last frame of a Duration of 250.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:" + ns + "\"\n"
           " xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\"\n"
           " xmlns:lib=\"urn:schemas-lumbraMedia:lib:" + lib + "\" lastUpdate=\"\">\n"
           "<TargetMaterial umidRef=\"" + umid + "\" status=\"OK\"/>\n"
           "<Duration value=\"250\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"249\" value=\"24090010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n" + body +
           "</NonRealTimeMeta>\n";
}

// Adds optional elements in the order the schema wants, Creator before Title for example. It also
// holds forms the schema must tolerate: a change with status "none" and no value, an unknown
// samplingRate, and elements from other namespaces. The velk and lib prefixes are declared on the
// root that nrt writes.
const std::string nrtFull = nrt(
    "<LastUpdate value=\"2016-01-25T10:05:00+09:00\"/>\n"
    "<TypicalUbit value=\"0011223344556677\" reading=\"x\"/>\n"
    "<KeyFrame frameCount=\"12\"/>\n"
    "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + umid +
    "\" status=\"start\"/></BodyUmidBasicChangeTable>\n"
    "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" value=\"0011223344556677\" "
    "status=\"increment\"/></BodyUmidWhenChangeTable>\n"
    "<BodyUmidWhereChangeTable><BodyUmidWhereChange frameCount=\"0\" value=\"001122334455667788990011\" "
    "status=\"start\"/></BodyUmidWhereChangeTable>\n"
    "<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"0\" status=\"none\"/></BodyUmidWhoChangeTable>\n"
    "<KlvPacketTable><KlvPacket key=\"060E2B34010101010301020101000000\" frameCount=\"0\" "
    "lengthValue=\"0100\" status=\"spot\"/></KlvPacketTable>\n"
    "<VideoFormat numOfChannel=\"2\">\n"
    "<VideoRecPort port=\"DIRECT\" trackDst=\"CH1\"/><VideoRecPort port=\"DIRECT\" trackDst=\"CH2\" angle=\"L\"/>\n"
    "<VideoFrame videoCodec=\"AVC_1920_1080_HIGH422P@L41\" captureFps=\"50p\" formatFps=\"50i\" avgRate=\"50Mbps\"/>\n"
    "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\">"
    "<PullDownSetting pullDownKind=\"2-3\" aFramePhase=\"0\"/></VideoLayout>\n"
    "</VideoFormat>\n"
    "<AudioFormat numOfChannel=\"2\">\n"
    "<AudioRecPort port=\"DIRECT\" audioCodec=\"LPCM24\" trackDst=\"CH1\" samplingRate=\"48000\"/>\n"
    "<AudioRecPort port=\"DIRECT\" audioCodec=\"LPCM24\" trackDst=\"CH2\" samplingRate=\"unknown\"/>\n"
    "</AudioFormat>\n"
    "<SubStream codec=\"AVC_640_360_MAIN@L30\" numOfAudioCh=\"2\" subStreamUmid=\"" + umid + "\"/>\n"
    "<velk:Camera><velk:CameraLayout pixel=\"1920\"/></velk:Camera>\n"
    "<Device manufacturer=\"M\" modelName=\"D-1\" serialNo=\"1\"><Element hardware=\"1.0\" software=\"2.0\"/></Device>\n"
    "<Camera modelName=\"C-1\"/>\n"
    "<Lens modelName=\"L-1\"/>\n"
    "<Creator name=\"someone &amp; co\"/>\n"
    "<Title usAscii=\"Evening news\"><lib:Alias xml:lang=\"ja\">\xE5\xA4\x95</lib:Alias></Title>\n"
    "<Description>free text</Description>\n"
    "<velk:Gps ref=\"x\"/>\n"
    "<RecordingMode type=\"normal\" cacheRec=\"false\"/>\n"
    "<AcquisitionRecord><Package type=\"t\" name=\"n\"/><Group name=\"g\"><Item name=\"i\" value=\"v\"/></Group></AcquisitionRecord>\n"
    "<Stereoscopic3D eye=\"left\" pairWith=\"" + umid + "\"/>\n"
    "<OriginalMaterial umidRef=\"" + umid + "\" clipBegin=\"10\"/>\n"
    "<RelevantFiles><RelatedTo file=\"C0001.MP4\" rel=\"proxy\"/></RelevantFiles>\n"
    "<PlanningMetadataRef file=\"P.XML\" assignId=\"A1\"/>\n"
    "<UserDescriptiveMetadata><Meta name=\"n\" content=\"c\"/></UserDescriptiveMetadata>\n"
    "<ExtendedContents><ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\"/></ExtendedContents>\n");

// The 32-digit identifier holds both upper and lower case letters, and both must pass. The dates
// carry a zone as an offset or as Z, while the required-only case below leaves it out.
const std::string discMeta =
    "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
    "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n"
    "<QarinIdRef value=\"0123456789ABCDEF0123456789abcdef\"/>\n"
    "<InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>\n"
    "<MainTitle usAscii=\"Disc\"><lib:Alias xml:lang=\"en\">Disc</lib:Alias></MainTitle>\n"
    "<SubTitle usAscii=\"One\"/><SubTitle usAscii=\"Two\"/>\n"
    "<DiscKeyFrame frameCount=\"120\"/>\n"
    "<UserSpecificDate value=\"2016-01-25T10:00:00Z\" type=\"shoot\"/>\n"
    "<UserDiscId value=\"MY DISC\"/>\n"
    "<Description>about</Description>\n"
    "</DiscMeta>\n";

// The three entries cover ftc as a timecode, as a frame count and left out.
const std::string cueup =
    "<cueupinfo xmlns=\"urn:schemas-lumbraMedia:cueupinfo:ver.2.10\">\n"
    "<history>\n"
    "<clip uri=\"Clip/C0001.MXF\" umid=\"" + umid + "\" ftc=\"smpte-30-drop=01:02:03:04\"/>\n"
    "<sequential uri=\"Clip/C0002.MXF\" ftc=\"count=120fr\"/>\n"
    "<sequential uri=\"Clip/C0003.MXF\"/>\n"
    "</history>\n"
    "</cueupinfo>\n";

// The version stands in an attribute here and not in the namespace, so the detection test changes
// version alone. The second Proxy has neither fps nor dur, which shows that both are optional.
const std::string mediaProfile =
    "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2016-01-25T10:00:00+09:00\" "
    "version=\"2.30\">\n"
    "<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
    "<Attached mediaId=\"M1\" mediaKind=\"disc\"/><Metadata type=\"x\">text</Metadata></Properties>\n"
    "<Contents>\n"
    "<Material uri=\"./Clip/C0001.MXF\" type=\"MXF\" fps=\"59.94i\" dur=\"300\" ch=\"4\" umid=\"" + umid +
    "\" status=\"none\" aspectRatio=\"16:9\">\n"
    "<Component uri=\"./Clip/C0001M01.XML\" type=\"NRT\"/>\n"
    "<Proxy uri=\"./Sub/C0001S01.MXF\" type=\"MXF\" fps=\"59.94i\" dur=\"300\"/>\n"
    "<Proxy uri=\"./Sub/C0001S02.MXF\" type=\"MXF\"/>\n"
    "<RelevantInfo uri=\"./Clip/C0001R01.BIM\" type=\"BIM\"/>\n"
    "</Material>\n"
    "</Contents>\n"
    "</MediaProfile>\n";

// Wraps body in a smil root whose namespace carries both version and variant: "takeInfo" with
// "ver.2.00" ends in "edl:ver.2.00:takeInfo". The variant tells the kinds apart, since the root
// element name is the same.
std::string smil(const std::string& variant, const std::string& body, const std::string& version = "ver.2.10") {
    return "<smil xmlns=\"urn:schemas-lumbraMedia:edl:" + version + ":" + variant + "\" umid=\"" +
           umid + "\">\n" + body + "</smil>\n";
}

// Mixes the accepted notations: times as drop-frame timecode or as a count with "frames", "fr" or
// no unit, and sound levels in percent or dB. 00:01:00:02 is the first label of its minute,
// because drop-frame counting skips 00 and 01 there.
const std::string editList = smil("editList",
    "<head><trackBuffer video=\"1\" audio=\"2\"/><meta name=\"n\" content=\"c\"/>"
    "<metadata type=\"t\"><ref src=\"a.xml\"/><ref src=\"b.xml\" type=\"x\"/><o:x xmlns:o=\"urn:other\"/></metadata></head>\n"
    "<body>\n<par systemComponent=\"s\">\n"
    "<ref src=\"urn:smpte:umid:" + umid + "\" clipBegin=\"smpte-30-drop=00:01:00:02\" "
    "clipEnd=\"count=120frames\" begin=\"count=0\" title=\"t\" soundLevel=\"50.25%\">"
    "<animate attributeName=\"soundLevel\" to=\"0%\" begin=\"count=0fr\" end=\"count=10fr\" calcMode=\"discrete\"/></ref>\n"
    "<audio src=\"C0001.MXF\" trackSrc=\"CH1;CH2\" trackDst=\"CH2;CH1\" soundLevel=\"-6dB\"/>\n"
    "<video src=\"C0001.MXF\" aspectRatio=\"16:9\" preDecDur=\"3\"/>\n"
    "<metastream src=\"C0001M01.XML\" type=\"nrt\"/>\n"
    "<switch><par><video src=\"C0002.MXF\"/></par></switch>\n"
    "</par>\n</body>\n");

const std::string clipInfo = smil("clipInfo",
    "<body><par><video src=\"C0001V01.MXF\" clipBegin=\"count=0\"/><audio src=\"C0001A01.MXF\"/></par></body>\n");

// Written at ver.2.00, unlike the other two smil samples. The schema cases first rewrite it to
// ver.2.10, while the detection test passes it as it is. At 25 frames a second 24 is the highest
// frame number, so 00:00:10:24 is on the edge.
const std::string takeInfo = smil("takeInfo",
    "<head><meta name=\"n\" content=\"c\"/></head><body><par><ref src=\"C0001.MXF\" "
    "clipBegin=\"smpte-25=00:00:10:24\"/><ref src=\"C0002.MXF\"/></par></body>\n", "ver.2.00");

const std::string realTimeMeta =
    "<RealTimeMeta xmlns=\"urn:schemas-lumbraMedia:realTimeMeta:cameraMeta:s436m\" targetMaterial=\"" +
    umid + "\"><Frame frameCount=\"0\" ltc=\"00000010\"/><CameraMeta frameCount=\"0\">"
    "<LensUnitMetadataSet><Item tag=\"8000\" value=\"0102\"/></LensUnitMetadataSet></CameraMeta>"
    "<AncillaryPacket frameCount=\"0\" lineNumber=\"9\" did=\"61\" sdid=\"01\"/></RealTimeMeta>";

const std::string as11Base = "http://veridane.example/as11/as/block/";
// The block prefixes are declared on the root whether content uses them or not, so callers can
// pass blocks without declarations. The closing slash is part of each namespace name.
std::string as11(const std::string& content) {
    return "<Programmes_DM xmlns=\"" + as11Base + "DM_Programmes/\"\n"
           " xmlns:id=\"" + as11Base + "DM_Identification/\"\n"
           " xmlns:ds=\"" + as11Base + "DM_Programmes_DomainSpecific/\"\n"
           " xmlns:iv=\"" + as11Base + "DM_InVisionAccessServices/\"\n"
           " xmlns:cd=\"" + as11Base + "DM_ContentDetails/\"\n"
           " xmlns:ex=\"" + as11Base + "DM_Extras/\">\n" + content + "</Programmes_DM>\n";
}
const std::string as11Titles =
    "<SeriesTitle>Series</SeriesTitle><ProgrammeTitle>Programme</ProgrammeTitle>"
    "<EpisodeTitleNumber>1</EpisodeTitleNumber>\n";
// StartOfMaterial has no prefix because it belongs to the programme's own namespace; its value is
// what the bad timecode case replaces.
const std::string as11Full = as11(as11Titles +
    "<id:Identifiers><id:Identifier><id:IdentifierType>ISAN</id:IdentifierType>"
    "<id:IdentifierValue>0000-0001</id:IdentifierValue></id:Identifier></id:Identifiers>\n"
    "<ds:Programmes_DomainSpecific_DM><ds:Genre>News</ds:Genre><ds:CopyrightYear>2016</ds:CopyrightYear>"
    "</ds:Programmes_DomainSpecific_DM>\n"
    "<iv:In_Vision_Access_Services><iv:SigningPresent>false</iv:SigningPresent>"
    "<iv:OpenCaptionsPresent>true</iv:OpenCaptionsPresent><iv:OpenCaptionsLanguage>en</iv:OpenCaptionsLanguage>"
    "</iv:In_Vision_Access_Services>\n"
    "<cd:Content_Details><cd:Synopsis>About</cd:Synopsis><cd:PrimaryAudioLanguage>en</cd:PrimaryAudioLanguage>"
    "<cd:TotalProgrammeDuration>00:30:00:00</cd:TotalProgrammeDuration></cd:Content_Details>\n"
    "<StartOfMaterial>10:00:00:00</StartOfMaterial>\n"
    "<ex:Extras><anything xmlns=\"urn:free\"/></ex:Extras>\n");

// Changes the first match only. A missing match is reported as a failure, because an unchanged
// text would no longer test what its case names. EXPECT is used since ASSERT cannot stand in a
// function that returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// One document and its expected verdict. schema is a registry key, and name only labels failures.
struct Case {
    const char* name;
    std::string schema;
    std::string text;
    bool valid;
};

// Shared by two tests: one checks all rows, the other only the valid ones. The list is built on
// each call, so a failed replacement is reported in the running test.
std::vector<Case> cases() {
    // Rejected rows made with replaced start from an accepted text, so the change itself must be
    // the cause. Status "start" fails in the LTC table though a body UMID table accepts it;
    // halfStep "1" fails although a plain XML Schema boolean would allow it; the bad UMID is two
    // digits short at 62. Rate 12 passes because the schema checks the form of ftc and not the
    // rate.
    return {
        {"nrt required only", "NonRealTimeMetaV210.xsd", nrt(""), true},
        {"nrt every element", "NonRealTimeMetaV210.xsd", nrtFull, true},
        {"nrt without Duration", "NonRealTimeMetaV210.xsd", replaced(nrt(""), "<Duration value=\"250\"/>\n", ""), false},
        {"nrt bad umid", "NonRealTimeMetaV210.xsd", replaced(nrt(""), "umidRef=\"060A", "umidRef=\"0A"), false},
        {"nrt start status in ltc table", "NonRealTimeMetaV210.xsd", replaced(nrt(""), "\"increment\"", "\"start\""), false},
        {"nrt halfStep 1", "NonRealTimeMetaV210.xsd", replaced(nrt(""), "halfStep=\"false\"", "halfStep=\"1\""), false},
        {"nrt empty ltc table", "NonRealTimeMetaV210.xsd",
         replaced(replaced(nrt(""), "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n", ""),
                  "<LtcChange frameCount=\"249\" value=\"24090010\" status=\"end\"/>\n", ""), false},
        {"nrt out of order", "NonRealTimeMetaV210.xsd", nrt("<Title usAscii=\"t\"/><Creator name=\"c\"/>"), false},
        {"nrt title too long", "NonRealTimeMetaV210.xsd", nrt("<Title usAscii=\"" + std::string(64, 'a') + "\"/>"), false},
        {"nrt unknown element", "NonRealTimeMetaV210.xsd", nrt("<Unknown/>"), false},
        {"disc meta", "DiscMetaV200.xsd", discMeta, true},
        {"disc meta required only", "DiscMetaV200.xsd",
         "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\"><QarinIdRef value=\"0123456789ABCDEF0123456789ABCDEF\"/>"
         "<InitializedDate value=\"2016-01-25T10:00:00\"/></DiscMeta>", true},
        {"disc meta short id", "DiscMetaV200.xsd", replaced(discMeta, "0123456789ABCDEF0123456789abcdef", "0123"), false},
        {"cue-up", "cueupinfoV210.xsd", cueup, true},
        {"cue-up bad ftc", "cueupinfoV210.xsd", replaced(cueup, "01:02:03:04", "01:02:03"), false},
        {"cue-up rate 12 is left to the reader", "cueupinfoV210.xsd", replaced(cueup, "smpte-30-drop", "smpte-12"), true},
        {"media profile", "MediaProfileV230.xsd", mediaProfile, true},
        {"media profile bad status", "MediaProfileV230.xsd", replaced(mediaProfile, "\"none\"", "\"BAD\""), false},
        {"media profile without Properties", "MediaProfileV230.xsd",
         "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" version=\"2.30\"/>", false},
        {"edit list", "edl_editlistV210.xsd", editList, true},
        {"edit list bad calcMode", "edl_editlistV210.xsd", replaced(editList, "discrete", "cubic"), false},
        {"edit list without src", "edl_editlistV210.xsd", replaced(editList, "<video src=\"C0001.MXF\"", "<video"), false},
        {"clip info", "edl_clipinfoV210.xsd", clipInfo, true},
        {"take info", "edl_takeinfoV210.xsd", replaced(takeInfo, "ver.2.00", "ver.2.10"), true},
        {"take info holds no video", "edl_takeinfoV210.xsd",
         replaced(replaced(takeInfo, "ver.2.00", "ver.2.10"), "<ref src=\"C0002.MXF\"/>", "<video src=\"C0002.MXF\"/>"), false},
        {"real-time metadata", "RealTimeMetaCameraMetaS436m.xsd", realTimeMeta, true},
        {"as-11 programme", "DM_Programmes.xsd", as11Full, true},
        {"as-11 titles only", "DM_Programmes.xsd", as11(as11Titles), true},
        {"as-11 without series title", "DM_Programmes.xsd",
         as11("<ProgrammeTitle>P</ProgrammeTitle><EpisodeTitleNumber>1</EpisodeTitleNumber>"), false},
        {"as-11 bad timecode", "DM_Programmes.xsd", replaced(as11Full, "10:00:00:00", "25:00:00:00"), false},
    };
}

TEST(Schemas, DocumentsOfEveryKind) {
    registerSchemaInputCallbacks();
    for (const Case& c : cases()) {
        // A new sink for each row, so findings of one document cannot count for the next. It also
        // takes the parser's findings, not just the validator's.
        test::RecordingSink sink;
        const auto doc = makeSharedDoc(readXmlFromMemory(c.text, nullptr, &sink));
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(validateAgainstSchema(doc.get(), c.schema, nullptr, &sink), c.valid) << c.name;
        // An accepted document must give no finding at all, warnings included; a rejected one must
        // give at least one, so that the reason is reported.
        if (c.valid) {
            for (const auto& f : sink.findings) ADD_FAILURE() << c.name << ": " << f.text;
        } else {
            EXPECT_FALSE(sink.findings.empty()) << c.name;
        }
    }
}

// Decoy schema files in the current folder must not be read in place of the embedded ones.
TEST(Schemas, FilesOnDiskAreNeverReadInPlaceOfEmbeddedSchemas) {
    registerSchemaInputCallbacks();
    const TempDir folder("veridane_decoys");
    // Schema names are relative, so a loader that went to disk would look in the current folder.
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    // Skips the xml namespace schema, whose key is a URL and cannot be a file name in this folder.
    // The decoy text is not well-formed, so reading one would break the schema.
    for (const auto& entry : embeddedSchemaRegistry())
        if (entry.first.find('/') == std::string::npos) std::ofstream(entry.first) << "<broken";
    for (const Case& c : cases()) {
        // A rejected document could fail because of a decoy as well, so only accepted ones show a
        // difference.
        if (!c.valid) continue;
        const auto doc = makeSharedDoc(readXmlFromMemory(c.text, nullptr, nullptr));
        EXPECT_TRUE(validateAgainstSchema(doc.get(), c.schema, nullptr, nullptr)) << c.name;
    }
    // Runs before the folder is left, because the names are relative to it.
    for (const auto& entry : embeddedSchemaRegistry())
        if (entry.first.find('/') == std::string::npos) std::remove(entry.first.c_str());
    // The current folder belongs to the whole process, so it is moved off the temporary one before
    // folder is destroyed at the end of the test.
    EXPECT_EQ(chdir("/"), 0);
}

// Older versions validate once detection has brought them to the embedded version.
TEST(Schemas, DetectedDocumentsValidateAgainstTheirKindsSchema) {
    registerSchemaInputCallbacks();
    // Not only lower versions: ver.2.20 is above the schema's 2.10, and clipInfo is already at it.
    // In DiscMeta both namespaces change, as the Alias element uses its own.
    const std::string older[] = {
        nrt("", "ver.1.40", "ver.1.40"),
        nrt("", "ver.2.20", "ver.2.00"),
        replaced(replaced(discMeta, "discMeta:ver.2.00", "discMeta:ver.1.00"), "lib:ver.2.00", "lib"),
        replaced(cueup, "cueupinfo:ver.2.10", "cueupinfo"),
        replaced(mediaProfile, "version=\"2.30\"", "version=\"2.4\""),
        replaced(editList, "ver.2.10", "ver.2.00"),
        clipInfo,
        takeInfo,
    };
    for (const std::string& text : older) {
        test::RecordingSink sink;
        const auto doc = makeSharedDoc(readXmlFromMemory(text, nullptr, &sink));
        ASSERT_NE(doc, nullptr);
        // Must come before validation, which gets the same tree: a schema declares one target
        // namespace, and the version is part of that name for several kinds.
        const XmlFileTypeInfo info = detectXmlFileType(doc.get());
        // Without a kind there is no schema to choose, so this ends the test; the first 80
        // characters tell which text it was.
        ASSERT_NE(info.type, XmlFileType::None) << text.substr(0, 80);
        EXPECT_TRUE(validateAgainstSchema(doc.get(), schemaNameForKind(info.type), nullptr, &sink))
            << info.type;
        for (const auto& f : sink.findings) ADD_FAILURE() << info.type << ": " << f.text;
    }
}

}  // namespace
}  // namespace lumbra
