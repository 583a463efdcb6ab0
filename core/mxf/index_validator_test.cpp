// The index, header metadata and acquisition metadata validators on whole files read through the
// validator chain: synthesised files with one defect each, ffmpeg-made files and the external samples.
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include "core/api/message_ids.h"
#include "core/mxf/mxf_file_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "testing/samples/temp_dir.h"

namespace velk {
namespace veridane {
namespace {

struct Finding {
    int level;
    util::uuid id;
    std::string text;
};

// Keeps warnings and everything above them in the order they arrive, so tests can compare whole
// lists. The base class still gets each message, including the lower levels that are not kept.
class RecordingLogger : public ErrorLogger {
public:
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        if (level >= Warning) findings.push_back({level, id, text});
    }
    // Goes through report(), so a fatal error shows up among the findings like any other.
    void fatalError(const util::uuid& id, const std::string& text) override { report(id, Fatal, text); }
    std::vector<Finding> findings;
};

// The path is only a name here; the content comes from the stream. Each call makes a new
// validator, so findings limited to one per file start afresh.
std::vector<Finding> check(const std::shared_ptr<std::istream>& stream) {
    auto logger = std::make_shared<RecordingLogger>();
    MXFFileValidator validator("");
    validator.validate("/clips/C0001.MXF", stream, 0, logger);
    return logger->findings;
}

// The string is built from a range, not from a C string, so zero bytes in the file do not cut it
// short.
std::vector<Finding> checkBytes(const mxfsynth::Bytes& bytes) {
    return check(std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())));
}

// A file that cannot be opened raises nothing here; the validator is then given a stream in a
// failed state.
std::vector<Finding> checkFile(const std::string& path) {
    return check(std::make_shared<std::ifstream>(path, std::ios::binary));
}

// The text must match in full, so a changed number inside a message counts as a different finding.
int count(const std::vector<Finding>& findings, const std::string& text) {
    int n = 0;
    for (const auto& f : findings) n += f.text == text;
    return n;
}

// Counts by message id, whatever the text: it shows that no second finding of the same kind hides
// behind another wording.
int count(const std::vector<Finding>& findings, const util::uuid& id) {
    int n = 0;
    for (const auto& f : findings) n += f.id == id;
    return n;
}

std::string listed(const std::vector<Finding>& findings) {
    std::string out;
    for (const auto& f : findings) out += "  " + std::to_string(f.level) + " " + f.text + "\n";
    return out;
}

mxfsynth::Property& propertyOf(mxfsynth::MetadataSet& set, const std::string& name) {
    auto* property = set.find(mxfsynth::tables::property(name).tag);
    // A mistyped or absent property ends the test with its name instead of a null dereference.
    if (!property) throw std::logic_error("no property " + name);
    return *property;
}

// The synthesiser's UMIDs say "material type not identified"; the clips checked here say 0x0d.
void useClipUmids(mxfsynth::FileDescription& d) {
    // Byte 10 of the UMID holds the material type. Both kinds of package are changed, since the
    // validator has a finding for source and material UMIDs alike.
    for (auto& set : d.headerSets)
        if (set.name == "MaterialPackage" || set.name == "SourcePackage")
            propertyOf(set, "GenericPackage.PackageUID").value[10] = 0x0d;
}

mxfsynth::FileDescription preset(mxfsynth::PresetId id, const mxfsynth::PresetOptions& options = {}) {
    auto d = mxfsynth::makePreset(id, options);
    useClipUmids(d);
    return d;
}

// The synthesiser writes the Preface right after the primer, off the 512-byte grid.
void withoutKag(mxfsynth::FileDescription& d) {
    // Partitions can carry a grid of their own, so those are cleared too. With a grid of 1 the
    // alignment checks have nothing to test: they return for any size below 2.
    d.kag = 1;
    for (auto& partition : d.partitions) partition.kag.reset();
}

// Describes one defect for the builder: the property is named by its tag, and the occurrence tells
// sets of the same name apart, counted from 0. The value replaces the bytes as given, so it must
// already be in file byte order.
mxfsynth::Defect wrongValue(const std::string& setName, const std::string& property, mxfsynth::Bytes value,
                            std::size_t occurrence = 0) {
    mxfsynth::Defect defect;
    defect.kind = mxfsynth::DefectKind::WrongPropertyValue;
    defect.setName = setName;
    defect.occurrence = occurrence;
    defect.tag = mxfsynth::tables::property(property).tag;
    defect.value = std::move(value);
    return defect;
}

// Worked out before main() runs, whether or not the folder has any samples; the tests that use it
// call the sample macro first.
const std::string kExternal = vdntest::externalSamplesFolder() + "/";

// The synthesised file is checked ahead of the sample macro, so that half does not depend on the
// samples.
TEST(IndexAndHeaderValidators, CleanD10FilesPass) {
    auto d = preset(mxfsynth::PresetId::D10_50_625i25);
    withoutKag(d);
    const auto synthesised = checkBytes(mxfsynth::build(d).bytes);
    EXPECT_TRUE(synthesised.empty()) << listed(synthesised);
    // The external D-10 clip's UMIDs carry material type 0x0f ("not identified"): nothing else.
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const auto external = checkFile(kExternal + "d10_50mbps_625i25_4ch24.mxf");
    // Two texts found once each and a total of two findings together leave no room for a third.
    EXPECT_EQ(count(external, "unexpected source UMID material type"), 1) << listed(external);
    EXPECT_EQ(count(external, "unexpected material UMID material type"), 1);
    EXPECT_EQ(external.size(), 2u) << listed(external);
}

TEST(IndexAndHeaderValidators, ExternalSamplesGiveOnlyTheirTrueFindings) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    // The lists are complete and in order of report. 22 frames at 25 a second last 0.88 s, which
    // gives the duration finding. The index finding of the second file comes from endStream(),
    // which allows body segments only for the formats it names.
    const struct {
        const char* file;
        std::vector<std::string> findings;
    } cases[] = {
        // 22 frames at 25 a second; bmx UMIDs of material type 0x0f; the encoder's vbv buffer of
        // 1087 units and a 12-picture GOP against MaxGOP 10.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf",
         {"unexpected source UMID material type", "unexpected material UMID material type",
          "duration is less than 2 seconds", "unexpected vbv_buffer_size value",
          "MPEGDescriptor.MaxGOP (10) inconsistent with bitstream (12)"}},
        // AVC-Intra with wave audio is no format of the placement table: no index in body partitions.
        // x264 writes neither overscan nor signal type in its VUI, and the wrapper no colour labels.
        {"op1a_avci100_1080i25_4xmono24.mxf",
         {"unexpected source UMID material type", "unexpected material UMID material type",
          "duration is less than 2 seconds", "unexpected overscan_info_present_flag value",
          "unexpected video_signal_type_present_flag value", "expected no index segments in body partition packs",
          "unexpected combination of MXF header metadata, Acquisition metadata and AVC bitstream Colour "
          "Primaries, Transfer Characteristics and Coding Equations"}},
    };
    // Comparing the vectors as a whole makes a missing, an extra, a repeated and a reordered
    // finding fail alike.
    for (const auto& c : cases) {
        const auto findings = checkFile(kExternal + c.file);
        std::vector<std::string> texts;
        for (const auto& f : findings) texts.push_back(f.text);
        EXPECT_EQ(texts, c.findings) << c.file;
    }
}

// Encoding is the slow part, so the suite encodes once and shares the stream. Each test takes its
// own file description from file() and may damage it freely.
class LongGop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder object lives only as long as this function, so the stream that is kept must
        // not rely on the files in it.
        const TempDir dir("veridane_index");
        s_stream = new mxfsynth::ElementaryStream(
            mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, kFrames, dir.path));
    }
    static void TearDownTestSuite() {
        delete s_stream;
        s_stream = nullptr;
    }
    // The options carry a plain pointer to the shared stream, so a description is for use within a
    // test, before the suite is torn down.
    static mxfsynth::FileDescription file() {
        mxfsynth::PresetOptions options;
        options.essence = s_stream;
        options.frames = kFrames;
        return preset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    }
    // Takes the last partition for the footer and its first segment; at() throws if the footer has
    // no index.
    static mxfsynth::IndexSegment& footerSegment(mxfsynth::FileDescription& d) { return d.partitions.back().index.at(0); }

    // ffmpeg's closed first GOP, an open one and the open I B B that ends 25 frames: the leading
    // B pictures need the I before theirs, and an open GOP's I is no random access point.
    static constexpr int kFrames = 25;
    static mxfsynth::ElementaryStream* s_stream;
};
mxfsynth::ElementaryStream* LongGop::s_stream = nullptr;

// Leaves out findings that have nothing to do with the index. The 25 frames last one second, for
// example, and the header rules object to less than two. The tests can then demand an exact number
// of findings.
std::vector<Finding> indexFindings(const std::vector<Finding>& findings) {
    std::vector<Finding> out;
    for (const auto& f : findings)
        if (f.id == E_MXF_INDEX_CONSISTENT || f.id == E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS ||
            f.id == E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_KEY_FRAME_OFFSET ||
            f.id == E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_TEMPORAL_OFFSET || f.id == E_MXFVALIDATOR_INDEX_VELK_ORIGIN ||
            f.id == E_MXFVALIDATOR_INVALID_GOP_STRUCTURE || f.id == E_MXFVALIDATOR_INCORRECT_INDEX_SEGMENT_LENGTH ||
            f.id == E_MXFVALIDATOR_KAG_EDIT_UNIT || f.id == E_MXFVALIDATOR_KAG_INDEX)
            out.push_back(f);
    return out;
}

// The reference for the tests below: the expected index is rebuilt from the pictures themselves,
// so builder and validator must agree on each entry before a damaged one proves anything.
TEST_F(LongGop, CleanFileMatchesTheExpectedIndex) {
    const auto findings = indexFindings(checkBytes(mxfsynth::build(file()).bytes));
    EXPECT_TRUE(findings.empty()) << listed(findings);
}

TEST_F(LongGop, WrongTemporalOffsetsAreReportedOncePerPair) {
    auto d = file();
    // Collects pointers to the frames of all partitions in stored order. They point into the
    // description, so its partitions and packages must not be added to or removed while they are
    // in use.
    std::vector<mxfsynth::FrameIndexInfo*> frames;
    for (auto& partition : d.partitions)
        for (auto& package : partition.packages) frames.push_back(&package.frame);
    int changed = 0;
    // not the last: pointing it past the end would also leave the final edit unit undecodable
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        if (frames[i]->temporalOffset == -2) {
            // Each changed frame gives the same pair of values, expected -2 and actual 1.
            frames[i]->temporalOffset = 1;
            ++changed;
        }
    // With a single changed frame, one finding would not show that equal pairs are merged.
    ASSERT_GT(changed, 1);
    const auto findings = indexFindings(checkBytes(mxfsynth::build(d).bytes));
    EXPECT_EQ(count(findings, "index temporal offset is incorrect, expected '-2', actual '1'"), 1) << listed(findings);
    EXPECT_EQ(findings.size(), 1u) << listed(findings);
}

// The second GOP indexed as if it were closed: its I as a random access point, its leading B
// pictures keyed to that I instead of the one before. The independent writer's sample indexes
// the same encoding as expected here.
TEST_F(LongGop, OpenGopIndexedAsClosedIsReported) {
    auto d = file();
    std::vector<mxfsynth::FrameIndexInfo*> frames;
    for (auto& partition : d.partitions)
        for (auto& package : partition.packages) frames.push_back(&package.frame);
    ASSERT_EQ(frames.size(), 25u);
    ASSERT_EQ(frames[10]->flags, 0x40);
    frames[10]->flags = 0xC0;
    frames[11]->keyFrameOffset = -1;
    frames[12]->keyFrameOffset = -2;
    const auto findings = indexFindings(checkBytes(mxfsynth::build(d).bytes));
    EXPECT_EQ(count(findings, "index entry flags are incorrect, expected '40', actual 'C0'"), 1) << listed(findings);
    EXPECT_EQ(count(findings, "index key frame offset is incorrect, expected '-11', actual '-1'"), 1);
    EXPECT_EQ(count(findings, "index key frame offset is incorrect, expected '-12', actual '-2'"), 1);
    // One flag and two offsets were changed, each with its own pair of values, so nothing is
    // merged and nothing else may follow from them.
    EXPECT_EQ(findings.size(), 3u) << listed(findings);
    for (const auto& f : findings) EXPECT_EQ(f.level, ErrorLogger::Error) << f.text;
}

TEST_F(LongGop, ShortIndexGivesItsDurationFindingOnce) {
    auto d = file();
    // 25 - 3 = 22. The index is measured once against the essence and once against the metadata,
    // and the three edit units it no longer covers must not add findings of their own.
    footerSegment(d).duration -= 3;
    const auto findings = indexFindings(checkBytes(mxfsynth::build(d).bytes));
    EXPECT_EQ(count(findings, "index duration (22) doesn't match essence duration (25)"), 1) << listed(findings);
    EXPECT_EQ(count(findings, "index duration (22) is less than metadata duration (25) + origin (0)"), 1);
    EXPECT_EQ(findings.size(), 2u) << listed(findings);
}

TEST(IndexAndHeaderValidators, IndexPlacementFollowsTheFormat) {
    using mxfsynth::IndexPlacement;
    using mxfsynth::PresetId;
    // The texts endStream() uses for placement. Other findings of these short files, such as their
    // duration, are not the subject and are filtered out below.
    const std::vector<std::string> placementTexts = {
        "expected full index in header partition pack", "expected full index in body partition packs",
        "expected full index repetition in footer partition pack", "expected no index segments in body partition packs",
        "expected no index segments in header partition packs"};
    // The last three rows show one format under both rules. With the index in the header and the
    // essence in the body, three counts are wrong at once: none in the body, none in the footer,
    // one too many in the header. The expected texts stand in the order in which endStream() tests
    // them.
    const struct {
        const char* name;
        PresetId id;
        IndexPlacement placement;
        std::vector<std::string> expected;
    } cases[] = {
        {"D-10 in the header", PresetId::D10_50_625i25, IndexPlacement::HeaderCBE, {}},
        {"D-10 in a body partition", PresetId::D10_50_625i25, IndexPlacement::OwnPartitionCBE,
         {"expected no index segments in body partition packs"}},
        {"long GOP in the footer", PresetId::Mpeg2HD_1080i25, IndexPlacement::FooterVBE, {}},
        {"long GOP in the header", PresetId::Mpeg2HD_1080i25, IndexPlacement::HeaderVBE,
         {"expected no index segments in header partition packs"}},
        {"AVC-Intra with its essence in the header", PresetId::AvcIntra100_1080i25, IndexPlacement::HeaderCBE, {}},
        {"AVC-Intra with its essence in a body partition", PresetId::AvcIntra100_1080i25,
         IndexPlacement::HeaderCBEBodyEssence,
         {"expected full index in body partition packs", "expected full index repetition in footer partition pack",
          "expected no index segments in header partition packs"}},
        {"AVC-Intra indexed in its first body partition and in the footer", PresetId::AvcIntra100_1080i25,
         IndexPlacement::BodyAndFooterCBE, {}},
    };
    for (const auto& c : cases) {
        mxfsynth::PresetOptions options;
        options.index = c.placement;
        const auto findings = checkBytes(mxfsynth::build(preset(c.id, options)).bytes);
        std::vector<std::string> placement;
        // Keeps the order of report and any repeats, so the comparison also catches a finding
        // given twice.
        for (const auto& f : findings)
            if (std::find(placementTexts.begin(), placementTexts.end(), f.text) != placementTexts.end())
                placement.push_back(f.text);
        EXPECT_EQ(placement, c.expected) << c.name << "\n" << listed(findings);
    }
}

TEST(IndexAndHeaderValidators, ChangeInTheThirdRepetitionIsOneError) {
    mxfsynth::PresetOptions options;
    // Eight frames at four per body partition make two of those; with header and footer that is at
    // least four partitions, each told to carry the metadata.
    options.frames = 8;
    options.bodyPartitionFrames = 4;
    auto d = preset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    for (auto& partition : d.partitions) partition.headerMetadata = true;
    ASSERT_GE(d.partitions.size(), 4u);
    // The change is made in the finished bytes: the description holds the header sets once for all
    // repetitions, so a change there would reach every copy and leave nothing inconsistent.
    auto built = mxfsynth::build(d);
    // The third descriptor's BitRate item (tag, length 4, value) gets another value.
    std::vector<mxfsynth::KlvPlace> descriptors;
    for (const auto& partition : built.layout.partitions)
        for (const auto& set : partition.sets)
            if (set.name == "MPEGVideoDescriptor") descriptors.push_back(set.klv);
    ASSERT_GE(descriptors.size(), 3u);
    const std::uint16_t tag = mxfsynth::tables::property("MPEGVideoDescriptor.BitRate").tag;
    // A local set item starts with a two-byte tag and a two-byte length, both high byte first: a
    // tag 0x1234 with a 4-byte value would begin 12 34 00 04.
    const mxfsynth::Bytes item = {std::uint8_t(tag >> 8), std::uint8_t(tag), 0, 4};
    const auto begin = built.bytes.begin() + std::ptrdiff_t(descriptors[2].valueOffset);
    // The search stays within the third descriptor's value, so an equal byte sequence in another
    // set cannot be hit. Its end means not found and is ruled out before the write.
    const auto at = std::search(begin, begin + std::ptrdiff_t(descriptors[2].length), item.begin(), item.end());
    ASSERT_NE(at, begin + std::ptrdiff_t(descriptors[2].length));
    // Four bytes of tag and length come first, so this is the high byte of the value. Flipping a
    // bit always changes it, and the length stays, so no offset in the file moves.
    at[4] ^= 0x01;
    const auto findings = checkBytes(built.bytes);
    // Copies after the third still hold the old value, and the count has to be 1 all the same.
    EXPECT_EQ(count(findings, E_MXFVALIDATOR_INCONSISTENT_REPEAT), 1) << listed(findings);
    EXPECT_EQ(count(findings, "VideoDescriptor.BitRate inconsistent with previous instance"), 1);
}

// High byte first, as MXF stores integers: 101 becomes seven zero bytes and 0x65.
mxfsynth::Bytes be64(std::uint64_t v) {
    mxfsynth::Bytes out;
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

TEST(IndexAndHeaderValidators, HeaderRulesWarnOncePerFile) {
    using mxfsynth::PresetId;
    // Each row breaks one rule. Other findings are allowed, since some presets are too short for
    // the duration rule anyway. The start timecode 101 is odd: at 50 frames a second it is 2
    // seconds and 1 frame, the second of a pair, which is reported as a field.
    const struct {
        const char* name;
        PresetId id;
        std::vector<mxfsynth::Defect> defects;
        bool unidentifiedMaterial;  // the material package's UMID says material type 0x0f
        std::string expected;
        // Last and with a default, so just the row about the grid has to name it.
        bool prefaceAligned = true;
    } cases[] = {
        {"KAG", PresetId::D10_50_625i25, {}, false, "preface is not KAG aligned", false},
        {"UMID material type", PresetId::D10_50_625i25, {}, true, "unexpected material UMID material type"},
        {"duration", PresetId::AvcIntra100_1080i25, {}, false, "duration is less than 2 seconds"},
        {"start timecode field", PresetId::AvcLongGop4K_2160p50,
         {wrongValue("TimecodeComponent", "TimecodeComponent.StartTimecode", be64(101))}, false,
         "field in start timecode is not 0"},
    };
    for (const auto& c : cases) {
        auto d = preset(c.id);
        d.alignPreface = c.prefaceAligned;
        // Has to follow preset(), which has just set this byte to 0x0d. The source package keeps
        // that value, so the finding is about the material UMID alone.
        if (c.unidentifiedMaterial)
            for (auto& set : d.headerSets)
                if (set.name == "MaterialPackage") propertyOf(set, "GenericPackage.PackageUID").value[10] = 0x0f;
        d.defects = c.defects;
        const auto findings = checkBytes(mxfsynth::build(d).bytes);
        EXPECT_EQ(count(findings, c.expected), 1) << c.name << "\n" << listed(findings);
        // The counter-check: the grid warning must come from the misplaced preface and not turn up
        // in the rows that keep it aligned.
        if (c.prefaceAligned) {
            EXPECT_EQ(count(findings, "preface is not KAG aligned"), 0) << c.name;
        }
    }
}

TEST(IndexAndHeaderValidators, MaterialInstanceNumberIsWarnedAbout) {
    auto d = preset(mxfsynth::PresetId::D10_50_625i25);
    withoutKag(d);
    for (auto& set : d.headerSets)
        if (set.name == "MaterialPackage") propertyOf(set, "GenericPackage.PackageUID").value[15] = 1;
    const auto findings = checkBytes(mxfsynth::build(d).bytes);
    EXPECT_EQ(count(findings, "non-zero material UMID instance number"), 1) << listed(findings);
    EXPECT_EQ(findings.size(), 1u) << listed(findings);
}

}  // namespace
}  // namespace veridane
}  // namespace velk

namespace velk {
namespace veridane {
namespace {

// Files of Debian's ffmpeg run through the chain: no exception, and the findings listed for review.
TEST(IndexAndHeaderValidators, FfmpegFilesRunThrough) {
    // Codecs and wrappings the presets do not cover. The findings are printed and not compared, as
    // they may change with the encoder; what is tested is that each file can be made and read to
    // its end.
    const struct {
        const char* name;
        const char* format;
        const char* args;
    } recipes[] = {
        {"mpeg2 long GOP", "mxf",
         "-map 0:v -map 1:a -map 1:a -c:v mpeg2video -pix_fmt yuv422p -b:v 20M -g 12 -bf 2 -threads 1 -flags:v +bitexact "
         "-c:a pcm_s16le -ar 48000"},
        {"d10", "mxf_d10",
         "-map 0:v -map 1:a -vf scale=720:608,setsar=1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
         "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 3 -g 1 "
         "-flags:v +ildct+ilme+low_delay+bitexact -dc 10 -ps 1 -top 1 -threads 2 -c:a pcm_s16le -ar 48000"},
        {"dv", "mxf", "-map 0:v -map 1:a -vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000"},
        {"dnxhd", "mxf",
         "-map 0:v -map 1:a -vf scale=1920:1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -ar 48000"},
        {"avc-intra", "mxf",
         "-map 0:v -map 1:a -vf scale=1920:1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -c:a pcm_s24le "
         "-ar 48000"},
    };
    const TempDir dir("veridane_ffmpeg");
    for (const auto& r : recipes) {
        // Several recipes share the format name, so the row number keeps the file names apart.
        const std::string file = dir.path + "/" + r.format + "_" + std::to_string(&r - recipes) + ".mxf";
        // The arguments go in unquoted for the shell to split, while the path is quoted. 1.2
        // seconds at 25 frames a second make 30 frames, and 2>&1 puts the encoder's errors into
        // the test output.
        const std::string make =
            std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 ") +
            "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 1.2 -fflags +bitexact " + r.args + " -f " + r.format +
            " '" + file + "' 2>&1";
        // A failed or absent ffmpeg ends the whole test here, since there would be no file to
        // check.
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::vector<Finding> findings;
        // The list is declared outside the macro so that it can be printed afterwards; after an
        // exception it is simply empty.
        EXPECT_NO_THROW(findings = checkFile(file)) << r.name;
        std::cout << "[ findings ] " << r.name << "\n" << listed(findings);
        std::remove(file.c_str());
    }
}

// A partition pack value forged to 2^63: the positions it gives are no file positions, and the
// index validator says so with the value instead of computing with it.
TEST(IndexAndHeaderValidators, ForgedPartitionValuesAreFindingsWithTheirValue) {
    // Two 2-byte versions and the 4-byte KAG size come before ThisPartition, which gives 8. Three
    // 8-byte partition offsets later, at 8 + 24 = 32, stands HeaderByteCount.
    constexpr std::size_t kThisPartition = 8, kHeaderByteCount = 32;  // within the pack's value
    const std::string forged = "partition pack value out of range: ThisPartition 9223372036854775808";
    // The number of findings depends on what the partition holds. An index segment in the forged
    // partition is tested for alignment as it arrives and gives the first text; the check of the
    // whole table gives the other. The body partitions here hold no segment, so one finding
    // remains.
    const struct {
        const char* name;
        mxfsynth::PresetId id;
        mxfsynth::IndexPlacement placement;
        std::size_t partition, field;
        std::vector<std::string> expected;
    } cases[] = {
        {"ThisPartition of the header, which holds the index and the essence", mxfsynth::PresetId::D10_50_625i25,
         mxfsynth::IndexPlacement::HeaderCBE, 0, kThisPartition, {forged, "index table not checked: " + forged}},
        {"ThisPartition of a body partition that holds essence", mxfsynth::PresetId::AvcIntra100_1080i25,
         mxfsynth::IndexPlacement::HeaderCBEBodyEssence, 1, kThisPartition, {"index table not checked: " + forged}},
        {"HeaderByteCount of a body partition that holds essence", mxfsynth::PresetId::AvcIntra100_1080i25,
         mxfsynth::IndexPlacement::HeaderCBEBodyEssence, 1, kHeaderByteCount,
         {"index table not checked: partition pack values out of range: essence offset 0 with ThisPartition 12800, "
          "HeaderByteCount 9223372036854775808, IndexByteCount 0, BodyOffset 0"}},
    };
    for (const auto& c : cases) {
        mxfsynth::PresetOptions options;
        options.index = c.placement;
        auto built = mxfsynth::build(preset(c.id, options));
        const std::uint64_t at = built.layout.partitions.at(c.partition).pack.valueOffset + c.field;
        // 0x80 and seven zero bytes are 2^63 with the high byte first, one more than a signed
        // 64-bit position can hold.
        for (int b = 0; b < 8; ++b) built.bytes[at + b] = b == 0 ? 0x80 : 0x00;
        const auto findings = checkBytes(built.bytes);
        std::vector<std::string> ranges;
        for (const auto& f : findings) {
            // A negative position in a message would mean that the forged value had been taken for
            // a signed number and used.
            EXPECT_EQ(f.text.find("@ -"), std::string::npos) << f.text;
            if (f.text.find("out of range") != std::string::npos) ranges.push_back(f.text);
        }
        // Compares number and order as well, so the same complaint repeated for each element would
        // fail.
        EXPECT_EQ(ranges, c.expected) << c.name << "\n" << listed(findings);
    }
}

// 100 000 distinct index segments: each one is kept, and the repeats of the footer are found
// among them without comparing every pair.
TEST(IndexAndHeaderValidators, OneHundredThousandSegmentsAreKeptOnce) {
    mxfsynth::PresetOptions options;
    options.frames = 2;
    auto d = preset(mxfsynth::PresetId::D10_50_625i25, options);
    withoutKag(d);
    auto& index = d.partitions.front().index;
    // The loop adds 99,999 segments, so there must be exactly one to begin with to reach 100,000.
    ASSERT_EQ(index.size(), 1u);
    const mxfsynth::IndexSegment first = index.front();
    for (std::int64_t i = 1; i < 100000; ++i) {
        mxfsynth::IndexSegment next = first;
        // The builder is to write the numbers set here and not work them out from the essence.
        next.derive = false;
        next.editUnitByteCount = 1;
        // The two frames of the first segment are edit units 0 and 1, so the added ones start at 2
        // and go up by 1. None repeats another and none is out of order, which keeps those two
        // rules out of the result.
        next.startPosition = i + 1;
        next.duration = 1;
        index.push_back(next);
    }
    const auto findings = checkBytes(mxfsynth::build(d).bytes);
    // One finding for the table as a whole; the second count makes sure that the same id is not
    // reported again for single segments.
    EXPECT_EQ(count(findings, "CBE index should only have one segment"), 1) << listed(findings);
    EXPECT_EQ(count(findings, E_MXF_INDEX_CONSISTENT), 1) << listed(findings);
}

}  // namespace
}  // namespace veridane
}  // namespace velk
