// The file validator on synthesised files: the chain's info texts, the embedded NRT from the
// text-based DM track, and the hand-off of a schema-valid NRT document.
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <libxml/tree.h>
#include "core/api/message_ids.h"
#include "core/mxf/mxf_file_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "core/util/assertion.h"
#include "core/util/cmd.h"
#include "core/util/text_conversion.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace {

// The order of the fields matters because report() fills them by position.
struct Entry {
    int level;
    util::uuid id;
    std::string text;
};

// Keeps the reports in the order they arrive and counts the stream brackets, so that a test can
// check both the findings and the state left behind.
class RecordingLogger : public ErrorLogger {
public:
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        entries.push_back({level, id, text});
    }
    void fatalError(const util::uuid& id, const std::string& text) override {
        // With throwOnFatal set, the base version runs first and is expected to throw. The
        // cut-file test still looks for a fatal entry after catching, so the base version has to
        // go through report() before it throws.
        if (throwOnFatal) ErrorLogger::fatalError(id, text);
        report(id, Fatal, text);
    }
    void startStream() override {
        // Rises at each start and falls at each end, so 0 after a run means that the brackets were
        // balanced, also when the read ended in an exception.
        ++depth;
        ErrorLogger::startStream();
    }
    void endStream() override {
        --depth;
        ErrorLogger::endStream();
    }
    std::vector<std::string> infos() const {
        std::vector<std::string> out;
        // Matches the one level exactly, so warnings and errors never mix with the progress texts
        // that tests compare as a whole list.
        for (const auto& e : entries)
            if (e.level == Info) out.push_back(e.text);
        return out;
    }
    int count(const util::uuid& id) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : entries) n += e.id == id;
        return n;
    }
    // Findings of the header and index rules are left out: these tests are about the read and the NRT.
    int countAtLeast(int level) const {
        // These ids are left out whatever their level, so a fatal report under one of them would
        // not be counted either.
        static const util::uuid fileRules[] = {
            E_VELK_ITEM_VALUE, E_MXFVALIDATOR_INVALID_DURATION, E_MXF_INDEX_CONSISTENT, E_MXFVALIDATOR_KAG_PREFACE,
            E_MXFVALIDATOR_KAG_INDEX, E_MXFVALIDATOR_KAG_EDIT_UNIT, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS,
            E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_KEY_FRAME_OFFSET, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_TEMPORAL_OFFSET,
            E_MXFVALIDATOR_INDEX_VELK_ORIGIN, E_MXFVALIDATOR_INVALID_GOP_STRUCTURE, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE,
            E_MXFVALIDATOR_INCORRECT_INDEX_SEGMENT_LENGTH, E_MXFVALIDATOR_VBE_VIDEO_AT_END_OF_EDIT_UNIT,
            E_MXFVALIDATOR_INCORRECT_SET_ORDER};
        int n = 0;
        for (const auto& e : entries)
            n += e.level >= level && std::find(std::begin(fileRules), std::end(fileRules), e.id) == std::end(fileRules);
        return n;
    }
    std::string texts() const {
        // Gives one line per entry, the level number and then the text, to be shown when an
        // expectation fails.
        std::string out;
        for (const auto& e : entries) out += std::to_string(e.level) + " " + e.text + "\n";
        return out;
    }

    std::vector<Entry> entries;
    int depth = 0;
    bool throwOnFatal = false;
};

// Records what the NRT-against-clip checks would receive.
class RecordingNRTChecks : public EmbeddedNRTChecks {
public:
    // Keeps the arguments of the latest call while the call count goes on rising, so a test should
    // check the count before it trusts the rest.
    void validate(const std::string& documentName, const std::shared_ptr<xmlDoc>& document,
                  const std::string& mxfPath, const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& mxfData,
                  truv::ErrorHandler* handler) override {
        ++calls;
        name = documentName;
        path = mxfPath;
        // Sharing ownership keeps the data usable after the validation that produced it has ended.
        data = mxfData;
        hadHandler = handler != nullptr;
        xmlChar* text = nullptr;
        int size = 0;
        // The document is turned into text at once, which lets tests compare plain strings.
        // libxml2 allocates the buffer, so it has to be released with xmlFree, and the length
        // comes from size and not from a terminator.
        xmlDocDumpMemory(document.get(), &text, &size);
        xml.assign(reinterpret_cast<const char*>(text), size);
        xmlFree(text);
    }

    int calls = 0;
    std::string name, path, xml;
    std::shared_ptr<lumbra::NonRealtimeMetaMXFData> data;
    bool hadHandler = false;
};

// This path is never opened: the tests that use it pass a stream, and the path serves to derive
// the name of the NRT document.
const char* const kClipPath = "/clips/C0001.MXF";

// A minimal valid NRT document; the comment holds text beyond Latin-1.
std::string nrtXml(const std::string& body = "") {
    // The body goes in just before the closing tag, so a test can add an element without touching
    // the rest. The duration of 3 and the last LtcChange at frame 2 fit the three frames that
    // nrtFile() asks for, counting from 0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac -->\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" lastUpdate=\"\">\n"
           "<TargetMaterial umidRef=\"060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1\" status=\"OK\"/>\n"
           "<Duration value=\"3\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"2\" value=\"02000010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n" +
           body + "</NonRealTimeMeta>\n";
}

mxfsynth::Bytes bigEndianUtf16(const std::string& utf8) {
    mxfsynth::Bytes out;
    // Each 16-bit unit gives its high byte first, so '<' (0x003c) becomes 00 3c. A character
    // outside the 16-bit range arrives as two units and takes four bytes. No byte order mark is
    // written.
    for (char16_t unit : util::utf8_to_u16string(utf8)) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit & 0xff));
    }
    return out;
}

mxfsynth::Property& propertyOf(mxfsynth::MetadataSet& set, const std::string& name) {
    auto* property = set.find(mxfsynth::tables::property(name).tag);
    // Throwing stops a test whose preset lacks the property, where a silent miss would leave the
    // file unchanged and the test meaningless.
    if (!property) throw std::logic_error("no property " + name);
    // The reference points into the set, so adding properties to the set may invalidate it.
    return *property;
}

mxfsynth::MetadataSet newSet(const std::string& name, std::uint8_t uidByte) {
    mxfsynth::MetadataSet set;
    set.name = name;
    set.key = mxfsynth::tables::setKey(name);
    const auto& def = mxfsynth::tables::property("InterchangeObject.InstanceUID");
    // The instance UID is one byte repeated 16 times and is added as the first property, where
    // uidOf() in addTwoComponentDMTrackFirst() looks for it. Each new set in a file needs its own
    // byte, because sets refer to each other by this value.
    set.properties.push_back({def.tag, mxfsynth::ulFromHex(def.ul), mxfsynth::Bytes(16, uidByte)});
    return set;
}

void addProperty(mxfsynth::MetadataSet& set, const std::string& name, mxfsynth::Bytes value) {
    const auto& def = mxfsynth::tables::property(name);
    set.properties.push_back({def.tag, mxfsynth::ulFromHex(def.ul), std::move(value)});
}

mxfsynth::Bytes uidBatch(const std::vector<mxfsynth::Bytes>& uids) {
    // A batch starts with a four-byte count and a four-byte item size. Two UIDs give 00 00 00 02
    // 00 00 00 10 and then 32 bytes of items. The count is written in its lowest byte alone, which
    // limits a batch to 255 items, and each item must be 16 bytes long.
    mxfsynth::Bytes out = {0, 0, 0, static_cast<std::uint8_t>(uids.size()), 0, 0, 0, 16};
    for (const auto& uid : uids) out.insert(out.end(), uid.begin(), uid.end());
    return out;
}

// Puts a DM track whose sequence has two components ahead of the text-based DM track.
void addTwoComponentDMTrackFirst(mxfsynth::FileDescription& d) {
    const mxfsynth::UL dd = mxfsynth::tables::label("DD.DescriptiveMetadata");
    const mxfsynth::Bytes ddBytes(dd.begin(), dd.end());
    // Relies on the instance UID being the first property, both in the sets made here and in the
    // preset's StaticTrack.
    auto uidOf = [](const mxfsynth::MetadataSet& set) { return set.properties.front().value; };
    mxfsynth::MetadataSet first = newSet("DMSegment", 0xa1), second = newSet("DMSegment", 0xa2);
    addProperty(first, "StructuralComponent.DataDefinition", ddBytes);
    addProperty(second, "StructuralComponent.DataDefinition", ddBytes);
    mxfsynth::MetadataSet sequence = newSet("Sequence", 0xa3);
    addProperty(sequence, "StructuralComponent.DataDefinition", ddBytes);
    // The sequence refers to both segments, and this pair of components is what sets the track
    // apart from the text-based one.
    addProperty(sequence, "Sequence.StructuralComponents", uidBatch({uidOf(first), uidOf(second)}));
    mxfsynth::MetadataSet track = newSet("StaticTrack", 0xa4);
    // The ID is 999 in big-endian form, 0x03e7.
    addProperty(track, "GenericTrack.TrackID", {0, 0, 0x03, 0xe7});
    addProperty(track, "GenericTrack.TrackNumber", {0, 0, 0, 0});
    addProperty(track, "GenericTrack.Sequence", uidOf(sequence));

    mxfsynth::Bytes textTrack;
    // The new track is not in the header sets yet, so this finds the preset's own. If there were
    // several, the last would be taken. The preset must have one, because an empty UID would
    // compare equal to the first entry below.
    for (const auto& set : d.headerSets)
        if (set.name == "StaticTrack") textTrack = uidOf(set);
    for (auto& set : d.headerSets) {
        if (set.name != "MaterialPackage") continue;
        auto& tracks = propertyOf(set, "GenericPackage.Tracks").value;
        // Starts at 8 to skip the count and the item size, then steps from one 16-byte UID to the
        // next. The bound keeps a whole UID within the value.
        for (std::size_t at = 8; at + 16 <= tracks.size(); at += 16) {
            if (!std::equal(textTrack.begin(), textTrack.end(), tracks.begin() + at)) continue;
            const mxfsynth::Bytes uid = uidOf(track);
            // Inserting at the match puts the new track directly ahead of the text-based one, so a
            // reader going through the tracks in order meets it first.
            tracks.insert(tracks.begin() + at, uid.begin(), uid.end());
            // The count has to follow the insertion. Only its lowest byte is raised, which is
            // enough while there are fewer than 255 tracks.
            tracks[3] += 1;
            // The insertion moves the matching UID 16 bytes on, so without leaving here the next
            // step would match it again and the loop would not end.
            break;
        }
    }
    // Added after the loops, because growing the list while it is being walked could invalidate
    // the iteration.
    for (auto* set : {&first, &second, &sequence, &track}) d.headerSets.push_back(*set);
}

// MXF leaves tags from 0x8000 up to dynamic use, with the primer giving their labels, so this
// value just must not clash with another tag in the file.
constexpr std::uint16_t kSchemeIdOtherTag = 0x82f0;

// The defaults describe a file whose text is accepted as NRT. Tests also fill this by position, as
// in {true} for utf16, so new fields belong at the end.
struct NRTOptions {
    bool utf16 = false;
    bool twoComponentTrackFirst = false;
    std::uint8_t schemeVersion = 0x10;
    bool nrtScheme = true;
};

// A short HD file whose material package carries `xml` in a text-based DM track.
mxfsynth::BuildResult nrtFile(const std::string& xml, const NRTOptions& nrt = {}) {
    mxfsynth::PresetOptions options;
    options.frames = 3;
    options.nrtXml = xml;
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    for (auto& set : d.headerSets) {
        if (set.name != "UTF8TextBasedSet") continue;
        // The version goes into the twelfth byte, index 11. Changing the byte at index 3 instead
        // gives an identifier of a different scheme, with the version left as it was.
        mxfsynth::UL scheme = {0x8a, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c,
                               0x78, 0x6d, 0x4d, nrt.schemeVersion, 0x82, 0x80, 0x11, 0xde};
        if (!nrt.nrtScheme) scheme[3] = 0x01;
        auto& property = propertyOf(set, "TextBasedObject.TextBasedMetadataPayloadSchemaID");
        property.value.assign(scheme.begin(), scheme.end());
        // The same value under the other element label in use for this property, so that the
        // test holds whichever of the two the kit's dictionary knows.
        mxfsynth::Property other = property;
        other.tag = kSchemeIdOtherTag;
        // Switches the byte at index 11 to the other of the two values: 0x06 becomes 0x01, and
        // anything else becomes 0x06. The copy therefore differs from the original whichever one
        // the table holds.
        other.ul[11] = other.ul[11] == 0x06 ? 0x01 : 0x06;
        // This may invalidate the reference named property, so it is not used after this point and
        // the text property is looked up afresh.
        set.properties.push_back(other);
        if (nrt.utf16) {
            const auto& def = mxfsynth::tables::property("UTF16TextBasedSet.UTF16TextData");
            auto& text = propertyOf(set, "UTF8TextBasedSet.UTF8TextData");
            // Tag, label and value are replaced together, and the set key follows. Changing just
            // some of them would describe a set that does not match its content. The set's name
            // stays as it was.
            text = {def.tag, mxfsynth::ulFromHex(def.ul), bigEndianUtf16(xml)};
            set.key = mxfsynth::tables::setKey("UTF16TextBasedSet");
        }
    }
    if (nrt.twoComponentTrackFirst) addTwoComponentDMTrackFirst(d);
    return mxfsynth::build(d);
}

std::shared_ptr<std::istream> streamOf(const mxfsynth::Bytes& bytes) {
    // The stream holds its own copy of the bytes, so callers can pass a temporary.
    return std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end()));
}

// The logger and the checks outlive run(), so their records can be examined after the validator is
// gone, even when run() throws.
struct Validation {
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<RecordingNRTChecks> checks = std::make_shared<RecordingNRTChecks>();

    void run(const mxfsynth::Bytes& bytes, const std::string& dump = "") {
        // The validator is local, so it is destroyed by the time run() returns and a test can go
        // on to read the dump file.
        MXFFileValidator validator(dump);
        validator.setEmbeddedNRTChecks(checks);
        validator.validate(kClipPath, streamOf(bytes), 0, logger);
    }
};

const std::vector<std::string> kReadInfos = {"Validating sequential read", "Validating index tables"};

TEST(MXFFileValidator, FileWithoutNRTGoesFromIndexTablesToComplete) {
    Validation v;
    v.run(mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25)).bytes);
    // Comparing the whole list also proves that no NRT step was announced between the index tables
    // and the end.
    EXPECT_EQ(v.logger->infos(), (std::vector<std::string>{"Validating sequential read", "Validating index tables",
                                                           "Validation complete"}));
    EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Warning), 0);
    EXPECT_EQ(v.logger->depth, 0);
    EXPECT_EQ(v.checks->calls, 0);
}

TEST(MXFFileValidator, ValidEmbeddedNRTReachesTheClipChecks) {
    Validation v;
    const auto file = nrtFile(nrtXml());
    v.run(file.bytes);
    EXPECT_EQ(v.logger->infos(),
              (std::vector<std::string>{"Validating sequential read", "Validating index tables",
                                        "Validating embedded NRT metadata", "XSD Validation successful",
                                        "Validation complete"}));
    EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Warning), 0) << v.logger->texts();
    EXPECT_EQ(v.logger->depth, 0);
    ASSERT_EQ(v.checks->calls, 1);
    // The name comes from the clip path: C0001.MXF loses its extension and gains M01.XML, in the
    // same folder.
    EXPECT_EQ(v.checks->name, "/clips/C0001M01.XML");
    EXPECT_EQ(v.checks->path, kClipPath);
    EXPECT_TRUE(v.checks->hadHandler);
    EXPECT_NE(v.checks->xml.find("<Duration value=\"3\"/>"), std::string::npos);
    // The MXF facts the NRT is checked against: one frame a content package, the header's summary.
    ASSERT_TRUE(v.checks->data);
    // The packages are summed over all partitions, since the essence may be spread over more than
    // one.
    std::size_t packages = 0;
    for (const auto& partition : file.layout.partitions) packages += partition.packages.size();
    EXPECT_EQ(v.checks->data->frames.size(), packages);
    EXPECT_TRUE(v.checks->data->masterMetadata);
}

TEST(MXFFileValidator, UTF16AndUTF8TextGiveTheSameDocument) {
    Validation utf8, utf16;
    utf8.run(nrtFile(nrtXml()).bytes);
    // The UTF-16 set holds the same XML, including a declaration that still says UTF-8, and must
    // nevertheless lead to an identical document.
    utf16.run(nrtFile(nrtXml(), {true}).bytes);
    ASSERT_EQ(utf8.checks->calls, 1);
    ASSERT_EQ(utf16.checks->calls, 1);
    EXPECT_EQ(utf16.checks->xml, utf8.checks->xml);
    // Guards against both forms losing the characters beyond Latin-1 in the same way, which the
    // comparison above would not notice.
    EXPECT_NE(utf8.checks->xml.find("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac"), std::string::npos);
}

TEST(MXFFileValidator, SchemeVersionOutsideTheSupportedRangeIsReportedAndTheTextStillTaken) {
    // The values sit on the edges: 0x10 and 0x2f are accepted while their outer neighbours 0x0f
    // and 0x30 are refused, and 0x7f is accepted while 0x80 is refused. The checks are called in
    // all six cases, because a refused version is an error and does not discard the text.
    const struct {
        std::uint8_t version;
        bool supported;
    } cases[] = {{0x10, true}, {0x2f, true}, {0x7f, true}, {0x0f, false}, {0x30, false}, {0x80, false}};
    for (const auto& c : cases) {
        Validation v;
        NRTOptions options;
        options.schemeVersion = c.version;
        v.run(nrtFile(nrtXml(), options).bytes);
        EXPECT_EQ(v.logger->count(E_MXFVALIDATOR_UNSUPPORTED_NRT_DM_SCHEMA_VERSION), c.supported ? 0 : 1)
            << int(c.version);
        EXPECT_EQ(v.checks->calls, 1) << int(c.version);
    }
    Validation v;
    NRTOptions options;
    options.schemeVersion = 0x30;
    v.run(nrtFile(nrtXml(), options).bytes);
    // Without this the loop below would pass without testing anything if there were no such
    // finding.
    ASSERT_EQ(v.logger->count(E_MXFVALIDATOR_UNSUPPORTED_NRT_DM_SCHEMA_VERSION), 1);
    for (const auto& e : v.logger->entries)
        if (e.id == E_MXFVALIDATOR_UNSUPPORTED_NRT_DM_SCHEMA_VERSION) {
            EXPECT_EQ(e.level, ErrorLogger::Error);
            EXPECT_EQ(e.text, "invalid NRT DM schema version");
        }
}

TEST(MXFFileValidator, TextOfAnotherPayloadSchemeIsNotNRT) {
    Validation v;
    NRTOptions options;
    options.nrtScheme = false;
    v.run(nrtFile(nrtXml(), options).bytes);
    EXPECT_EQ(v.logger->infos().back(), "Validation complete");
    // Three texts are the two of the read and the closing one, so the NRT step did not start
    // although the XML is in the file.
    EXPECT_EQ(v.logger->infos().size(), 3u);
    EXPECT_EQ(v.checks->calls, 0);
}

// The text-based track is still in the file behind the added one, so finding no NRT shows that the
// search stopped and did not skip to the next track.
TEST(MXFFileValidator, DMSequenceOfTwoComponentsEndsTheSearch) {
    Validation v;
    NRTOptions options;
    options.twoComponentTrackFirst = true;
    v.run(nrtFile(nrtXml(), options).bytes);
    EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Warning), 0) << v.logger->texts();
    EXPECT_EQ(v.logger->infos().size(), 3u);
    EXPECT_EQ(v.checks->calls, 0);
}

TEST(MXFFileValidator, DocumentOfAnotherSchemaIsUnrecognised) {
    Validation v;
    v.run(nrtFile("<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\"/>").bytes);
    ASSERT_EQ(v.logger->count(E_XMLVALIDATOR_XSD_UNRECOGNISED), 1);
    // A count of one means that the unrecognised schema is the only finding, with no schema errors
    // on top of it.
    EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Warning), 1);
    EXPECT_EQ(v.logger->entries.back().text, "Validation complete");
    for (const auto& e : v.logger->entries) {
        if (e.id == E_XMLVALIDATOR_XSD_UNRECOGNISED) {
            EXPECT_EQ(e.text, "unrecognised XML document schema");
        }
    }
    EXPECT_EQ(v.checks->calls, 0);
    EXPECT_EQ(v.logger->depth, 0);
}

TEST(MXFFileValidator, SchemaInvalidNRTReportsOnlyTheSchemaErrors) {
    Validation v;
    // The extra element is well-formed, so the document parses and fails only against the schema.
    v.run(nrtFile(nrtXml("<Unknown/>\n")).bytes);
    // One wrong element may lead to several schema messages, so the number is left open, while the
    // next line demands that nothing else was found.
    EXPECT_GE(v.logger->count(E_XML_SCHEMA), 1);
    EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Warning), v.logger->count(E_XML_SCHEMA));
    const auto infos = v.logger->infos();
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "XSD Validation successful"), 0);
    EXPECT_EQ(infos.back(), "Validation complete");
    EXPECT_EQ(v.checks->calls, 0);
}

// A document that does not parse ends the NRT step, not the validation, whether or not the
// logger throws on its fatal finding.
TEST(MXFFileValidator, UnparseableNRTEndsOnlyTheNRTStep) {
    for (const bool throwOnFatal : {false, true}) {
        SCOPED_TRACE(throwOnFatal);
        Validation v;
        v.logger->throwOnFatal = throwOnFatal;
        // The root element is never closed, so parsing itself fails and no schema check can take
        // place. With throwOnFatal set, an exception that left the validation would fail the test
        // here.
        v.run(nrtFile("<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\">").bytes);
        EXPECT_GE(v.logger->countAtLeast(ErrorLogger::Fatal), 1);
        EXPECT_EQ(v.logger->depth, 0);
        EXPECT_EQ(v.logger->infos().back(), "Validation complete");
        EXPECT_EQ(v.checks->calls, 0);
    }
}

TEST(MXFFileValidator, CutFilesEndOnTheKitsFatalFindingOrNormally) {
    const auto file = nrtFile(nrtXml());
    const auto& header = file.layout.partitions.front();
    ASSERT_FALSE(header.sets.empty());
    // The fixed cuts cover an empty file, a key cut short at 10 bytes, a complete 16-byte key
    // without a length, and one byte more. The others end the file one byte before the end of the
    // partition pack, three bytes after it, halfway through and one byte before the end.
    std::vector<std::uint64_t> cuts = {0, 10, 16, 17, header.pack.end() - 1, header.pack.end() + 3,
                                       file.bytes.size() / 2, file.bytes.size() - 1};
    for (const auto& set : header.sets) {
        if (set.name != "UTF8TextBasedSet" && set.name != "Preface") continue;
        // Eight bytes in is the middle of the set's 16-byte key, and the next cut falls in the
        // middle of its value.
        cuts.push_back(set.klv.offset + 8);
        cuts.push_back(set.klv.valueOffset + set.klv.length / 2);
    }
    for (const std::uint64_t cut : cuts) {
        const mxfsynth::Bytes bytes(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Validation v;
        v.logger->throwOnFatal = true;
        // Both endings are accepted, but each has its proof: a normal return must have logged the
        // closing text, and a throw must have left a fatal entry. An exception of another type is
        // not caught and fails the test.
        try {
            v.run(bytes);
            EXPECT_EQ(v.logger->infos().back(), "Validation complete") << cut;
        } catch (const ErrorLogger::FatalErrorException&) {
            EXPECT_GE(v.logger->countAtLeast(ErrorLogger::Fatal), 1) << cut;
        }
        // Holds after a throw too, because validate() closes the open bracket before it passes the
        // exception on.
        EXPECT_EQ(v.logger->depth, 0) << cut;
        // Without a logger the kit's read ends by itself.
        MXFFileValidator quiet("");
        EXPECT_NO_THROW(quiet.validate(kClipPath, streamOf(bytes), 0, nullptr)) << cut;
    }
}

TEST(MXFFileValidator, WithoutALoggerTheReadAndTheNRTStepStillRun) {
    RecordingNRTChecks* checks = nullptr;
    auto recording = std::make_shared<RecordingNRTChecks>();
    checks = recording.get();
    MXFFileValidator validator("");
    validator.setEmbeddedNRTChecks(recording);
    validator.validate(kClipPath, streamOf(nrtFile(nrtXml()).bytes), 0, nullptr);
    ASSERT_EQ(checks->calls, 1);
    // The error handler is made from the logger, so without one the checks receive a null pointer
    // and have to cope with it.
    EXPECT_FALSE(checks->hadHandler);
}

TEST(MXFFileValidator, OneValidatorChecksSeveralStreamsInTurn) {
    Validation v;
    MXFFileValidator validator("");
    validator.setEmbeddedNRTChecks(v.checks);
    const auto bytes = nrtFile(nrtXml()).bytes;
    validator.validate(kClipPath, streamOf(bytes), 0, v.logger);
    // The second run also uses another mode. With three frames in the file, records carried over
    // from the first run would show up as 6.
    validator.validate(kClipPath, streamOf(bytes), 12, v.logger);
    EXPECT_EQ(v.checks->calls, 2);
    EXPECT_EQ(v.checks->data->frames.size(), 3u);  // a new record for each read
}

TEST(MXFFileValidator, MissingFileIsBadUsageAfterTheOpeningText) {
    auto logger = std::make_shared<RecordingLogger>();
    MXFFileValidator validator("");
    const std::string path = scratchFolder() + "/no_such_clip.mxf";
    try {
        validator.validate(path, 0, logger);
        FAIL() << "no exception";
    } catch (const util::cmd::bad_usage& e) {
        EXPECT_STREQ(e.what(), "cannot open MXF file for reading");
    }
    // The opening text is logged before the file is opened, and the exception prevents the texts
    // of the read from following.
    EXPECT_EQ(logger->infos(), std::vector<std::string>{"Opening " + path});
}

TEST(MXFFileValidator, FileOverloadReadsTheFile) {
    const std::string path = scratchFolder() + "/validator_file.mxf";
    const auto bytes = nrtFile(nrtXml()).bytes;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the validator opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Validation v;
    MXFFileValidator validator("");
    validator.setEmbeddedNRTChecks(v.checks);
    validator.validate(path, 0, v.logger);
    // Removed before the expectations, so that a failed one does not leave the file behind.
    std::remove(path.c_str());
    EXPECT_EQ(v.logger->infos().front(), "Opening " + path);
    EXPECT_EQ(v.logger->infos().back(), "Validation complete");
    EXPECT_EQ(v.checks->calls, 1);
}

TEST(MXFFileValidator, ExternalSamplesAreReadToTheEnd) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    // The long-GOP sample's two errors are true of it: vbv_buffer_size and MaxGOP.
    for (const auto& [name, errors] : {std::pair<const char*, int>{"d10_50mbps_625i25_4ch24.mxf", 0},
                                       {"op1a_avci100_1080i25_4xmono24.mxf", 0},
                                       {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", 2}}) {
        const std::string path = vdntest::externalSample(name);
        ASSERT_TRUE(std::ifstream(path).good()) << "missing fixture " << path;
        Validation v;
        v.logger->throwOnFatal = true;
        MXFFileValidator validator("");
        validator.setEmbeddedNRTChecks(v.checks);
        validator.validate(path, 0, v.logger);
        // The list has no NRT texts, so these samples must carry no embedded NRT that the
        // validator finds. Since the logger throws on fatal findings, reaching this point also
        // means that there were none.
        EXPECT_EQ(v.logger->infos(), (std::vector<std::string>{"Opening " + path, "Validating sequential read",
                                                               "Validating index tables", "Validation complete"}))
            << name;
        EXPECT_EQ(v.logger->countAtLeast(ErrorLogger::Error), errors) << name;
        EXPECT_EQ(v.checks->calls, 0) << name;
    }
}

TEST(MXFFileValidator, DumpHoldsThePictureValuesBackToBack) {
    const auto file = nrtFile(nrtXml());
    std::string expected;
    // Walks the layout in file order and takes the value of each picture element without its key
    // and length, which is what the dump should contain.
    for (const auto& partition : file.layout.partitions)
        for (const auto& package : partition.packages)
            for (const auto& element : package.elements)
                if (element.kind == mxfsynth::ItemKind::Picture)
                    expected.append(reinterpret_cast<const char*>(file.bytes.data()) + element.klv.valueOffset,
                                    element.klv.length);
    // An empty expectation would match an empty dump and prove nothing.
    ASSERT_FALSE(expected.empty());
    const std::string dump = scratchFolder() + "/validator_dump.bin";
    Validation v;
    v.run(file.bytes, dump);
    std::ifstream in(dump, std::ios::binary);
    const std::string written = vdntest::restOf(in);
    std::remove(dump.c_str());
    // The sizes are compared separately because the plain true or false of the next line keeps
    // binary data out of the failure text but says little about the cause.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(MXFFileValidator, DumpThatCannotBeCreatedFailsBeforeTheRead) {
    Validation v;
    try {
        v.run(nrtFile(nrtXml()).bytes, scratchFolder() + "/no_such_dir/dump.bin");
        FAIL() << "no exception";
    } catch (const util::assertion_failure& e) {
        // The failure is an assertion and not the bad_usage of an unreadable input.
        EXPECT_STREQ(e.what(), "assertion failure: dump stream opened");
    }
    // No progress text was logged, which shows that the dump is opened while the chain is being
    // set up, before the read is announced.
    EXPECT_TRUE(v.logger->infos().empty());
}

}  // namespace
}  // namespace veridane
}  // namespace velk
