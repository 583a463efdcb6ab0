/*
 * Builds MXF files from presets and reads them back to check that they hold what the presets
 * promise. A test takes a PresetId, with PresetOptions where it needs a variant, through
 * makePreset to a FileDescription, then through build for bytes in memory or buildFile for a file
 * on disk. The result is parsed by walk::walkFile, by ffprobe or by mediainfo, or inspected
 * through the layout that the builder returns. Expected values come from presetFacts, from the
 * description itself or from literal numbers. Tests that run a tool create a TempDir first,
 * because the media file and the tool's captured output both go into it.
 */
#include "testing/mxfsynth/klv_walk.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include "testing/samples/read_whole.h"

using namespace mxfsynth;

namespace {

// A fresh directory, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    // The object owns the directory, so it has to outlive every use of a file below it; the tests
    // declare it before anything that writes there.
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // Returns a reference into this object. Tests bind it to a local reference, which stays valid
    // just as long as the TempDir.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TempDir::TempDir()
{
    // mkdtemp requires the name to end in six X characters and overwrites them in place, hence the
    // writable, NUL-terminated copy in buf.
    std::string pattern = ::testing::TempDir() + "mxfsynth_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* dir = mkdtemp(buf.data());
    // Throwing here leaves the object unconstructed, so the destructor does not run and remove_all
    // is not called with an empty path.
    if (!dir)
        throw std::runtime_error("mkdtemp failed");
    m_path = dir;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return vdntest::restOf(in);
}

using Fields = std::map<std::string, std::string>;

// ffprobe's compact output: one line a stream (or the format), key=value separated by '|'.
std::vector<Fields> ffprobe(const std::string& file, const std::string& dir, const std::string& entries)
{
    // Every call in a test uses this same file name, so the output is parsed into independent
    // strings before returning and earlier rows survive a second probe.
    const std::string out = dir + "/probe.txt";
    // -count_packets makes ffprobe read through the file and fill nb_read_packets. p=0 drops the
    // section name from the front of each line, so the first field is already a key=value pair.
    const int rc = runProgram({"ffprobe", "-v", "error", "-count_packets", "-show_entries", entries, "-of",
                               "compact=p=0", file},
                              out);
    // The fatal ASSERT macros need a function returning void, so a failed run is recorded here and
    // parsing goes on; the callers' checks on the row count then stop the test.
    EXPECT_EQ(rc, 0) << "ffprobe failed on " << file;
    std::vector<Fields> rows;
    std::istringstream lines(readText(out));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        Fields f;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            // Splits at the first '=', so "width=1920" gives the key "width" and the value "1920",
            // and a later '=' stays in the value. A part without '=' is dropped, and the caller's
            // at() throws if a field it needs is absent.
            const auto eq = part.find('=');
            if (eq != std::string::npos)
                f[part.substr(0, eq)] = part.substr(eq + 1);
        }
        rows.push_back(f);
    }
    return rows;
}

struct RealEssenceCase {
    PresetId preset;
    EssenceKind essence;
    // Number of pictures to encode; the test insists that makeEssence delivers exactly this many.
    int frames;
};

class PresetWithRealEssence : public ::testing::TestWithParam<RealEssenceCase> {};

} // namespace

// ffprobe demuxes what the preset declares: streams, codec, size, rate, duration, packets.
TEST_P(PresetWithRealEssence, FfprobeSeesWhatThePresetDeclares)
{
    const RealEssenceCase c = GetParam();
    const TempDir temp;
    const std::string& dir = temp.path();
    const ElementaryStream es = makeEssence(c.essence, c.frames, dir);
    ASSERT_EQ(es.frames.size(), size_t(c.frames));
    PresetOptions options;
    // The options hold a pointer to es, not the stream itself, so es has to stay in scope for as
    // long as the options are used.
    options.essence = &es;
    const PresetFacts facts = presetFacts(c.preset, options);
    const std::string file = dir + "/" + facts.name + ".mxf";
    buildFile(makePreset(c.preset, options), file);

    const auto streams = ffprobe(file, dir, "stream=codec_type,codec_name,width,height,r_frame_rate,channels,nb_read_packets");
    // One video stream plus one stream per sound track. This is fatal because streams[0] is read
    // next, and the loop below takes everything after it as audio.
    ASSERT_EQ(streams.size(), 1 + facts.soundTracks);
    const Fields& video = streams[0];
    EXPECT_EQ(video.at("codec_type"), "video");
    EXPECT_EQ(video.at("codec_name"), facts.videoCodec);
    EXPECT_EQ(video.at("width"), std::to_string(facts.width));
    EXPECT_EQ(video.at("height"), std::to_string(facts.height));
    // ffprobe prints the rate as a fraction, so numerator and denominator are compared as text; an
    // equal rate written with other terms would not match.
    EXPECT_EQ(video.at("r_frame_rate"),
              std::to_string(facts.frameRate.numerator) + "/" + std::to_string(facts.frameRate.denominator));
    EXPECT_EQ(video.at("nb_read_packets"), std::to_string(facts.frames));
    for (size_t i = 1; i < streams.size(); ++i) {
        EXPECT_EQ(streams[i].at("codec_type"), "audio");
        EXPECT_EQ(streams[i].at("channels"), std::to_string(facts.channelsPerTrack));
        // A sound track is expected to give one packet per frame, the same count as the video.
        EXPECT_EQ(streams[i].at("nb_read_packets"), std::to_string(facts.frames));
    }
    const auto format = ffprobe(file, dir, "format=duration");
    ASSERT_EQ(format.size(), 1u);
    // The cast comes first so that the division is not done in integers: 10 frames at 25/1 give 10
    // * 1 / 25 = 0.4 seconds. The comparison allows a millisecond for the rounding of the printed
    // value.
    const double expected = double(facts.frames) * facts.frameRate.denominator / facts.frameRate.numerator;
    EXPECT_NEAR(std::stod(format[0].at("duration")), expected, 1e-3);
}

// The lambda names each case after its preset. GoogleTest needs these names to be unique within
// the suite, so a second case for the same preset would need a different naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Essence, PresetWithRealEssence,
    ::testing::Values(RealEssenceCase{PresetId::D10_50_625i25, EssenceKind::D10_50_625i25, 10},
                      RealEssenceCase{PresetId::Mpeg2HD_1080i25, EssenceKind::Mpeg2LongGop1080i25, 24},
                      RealEssenceCase{PresetId::AvcIntra100_1080i25, EssenceKind::AvcIntra100_1080i25, 6},
                      RealEssenceCase{PresetId::AvcIntra50_1080i25, EssenceKind::AvcIntra50_1080i25, 6},
                      RealEssenceCase{PresetId::Dv_625i25, EssenceKind::Dv625i25, 10}),
    [](const auto& info) { return std::string(presetName(info.param.preset)); });

// The long-GOP index follows the real stream: true sizes, I/P/B flags and display order. ffmpeg's
// 25 frames are a closed GOP of 10 pictures, an open one of 12 and the open I B B that ends them;
// the flags and key frame offsets are those the independent writer's sample gives for its first 22
// pictures of the same encoding: only a closed GOP's I is a random access point, and an open GOP's
// leading B pictures need the I before it.
TEST(MxfSynthEssence, Mpeg2LongGopIndexCarriesTheStreamsGopOrder)
{
    const TempDir temp;
    const std::string& dir = temp.path();
    const ElementaryStream es = makeEssence(EssenceKind::Mpeg2LongGop1080i25, 25, dir);
    PresetOptions options;
    options.essence = &es;
    const BuildResult r = build(makePreset(PresetId::Mpeg2HD_1080i25, options));
    const walk::File f = walk::walkFile(r.bytes);
    ASSERT_EQ(f.segments.size(), 1u);
    const walk::Segment& s = f.segments[0];
    ASSERT_EQ(s.entryValues.size(), 25u);
    const std::vector<unsigned> flags = {0xC0, 0x22, 0x33, 0x33, 0x22, 0x33, 0x33, 0x22, 0x33, 0x33,
                                         0x40, 0x33, 0x33, 0x22, 0x33, 0x33, 0x22, 0x33, 0x33, 0x22,
                                         0x33, 0x33, 0x40, 0x33, 0x33};
    const std::vector<int> keyFrameOffsets = {0,   -1, -2, -3, -4, -5, -6, -7, -8, -9, 0,   -11, -12,
                                              -3,  -4, -5, -6, -7, -8, -9, -10, -11, 0, -13, -14};
    std::vector<unsigned> actualFlags;
    std::vector<int> actualKeys, actualTemporal;
    for (const auto& e : s.entryValues) {
        // An entry is read as temporal offset, key frame offset, flags and stream offset. The
        // int8_t casts give the first two their sign, so a byte of 0xFE counts as -2.
        actualTemporal.push_back(int8_t(e[0]));
        actualKeys.push_back(int8_t(e[1]));
        actualFlags.push_back(unsigned(e[2]));
    }
    EXPECT_EQ(actualFlags, flags);
    EXPECT_EQ(actualKeys, keyFrameOffsets);
    // Entry i tells how far the picture displayed at i lies from position i in the stream. With I
    // P B B stored, the B shown at 1 is stored at 2 (+1), the B shown at 2 is stored at 3 (+1) and
    // the P shown at 3 is stored at 1 (-2). Eight such triples after the first 0 make 25 entries.
    std::vector<int> temporal = {0}; // display order I B B P ..., each anchor stored before its B pictures
    while (temporal.size() < 25)
        temporal.insert(temporal.end(), {1, 1, -2});
    EXPECT_EQ(actualTemporal, temporal);
    // stream offset differences are the content package sizes, picture sizes as encoded
    std::vector<uint64_t> pictureSizes;
    // Walking partitions, packages and elements in file order yields the picture sizes in stored
    // order, the same order as es.frames.
    for (const auto& part : r.layout.partitions)
        for (const auto& cp : part.packages)
            for (const auto& e : cp.elements)
                if (e.kind == ItemKind::Picture)
                    pictureSizes.push_back(e.klv.length);
    for (size_t i = 0; i < es.frames.size(); ++i)
        EXPECT_EQ(pictureSizes[i], es.frames[i].data.size());
    // Starts at 1 because each difference needs a predecessor: offset i minus offset i - 1 must be
    // the full size of package i - 1, with its sound and other items. Packages are taken from
    // partitions[1] alone, so that partition has to hold at least the first 24.
    for (size_t i = 1; i < s.entryValues.size(); ++i)
        EXPECT_EQ(s.entryValues[i][3] - s.entryValues[i - 1][3],
                  r.layout.partitions[1].packages[i - 1].size);
}

namespace {

// What our own walk says about operational pattern, wrapping and partition/index layout.
struct WalkedLayout {
    std::string pattern;
    std::vector<std::string> partitions; // e.g. "header:4:hm", "body:4:index", "body:4:essence"
    // CBE means one constant size for every edit unit, VBE a table of entries; the string stays
    // empty when the walk finds no index segment.
    std::string indexKind;               // "CBE" / "VBE" / ""
    size_t indexPartition = SIZE_MAX;
};

WalkedLayout describeWalk(const walk::File& f)
{
    WalkedLayout w;
    // p.kind indexes this table directly, with 2 for header, 3 for body and 4 for footer. The
    // first two slots are padding, and a value above 4 has no entry.
    static const char* kinds[] = {"", "", "header", "body", "footer"};
    for (size_t i = 0; i < f.packs.size(); ++i) {
        const walk::Pack& p = f.packs[i];
        std::string s = std::string(kinds[p.kind]) + ":" + std::to_string(p.status);
        // The suffixes are added in a fixed order, so a partition holding both index and essence
        // reads "body:4:index:essence".
        if (p.headerByteCount)
            s += ":hm";
        if (p.indexByteCount)
            s += ":index";
        if (p.bodySID)
            s += ":essence";
        w.partitions.push_back(s);
    }
    if (!f.packs.empty())
        w.pattern = f.packs[0].op == tables::label("OP1a")        ? "OP1a"
                    : f.packs[0].op == tables::label("PrivateOP") ? "PrivateOP"
                                                                  : "other";
    for (const walk::Segment& s : f.segments) {
        // A nonzero edit unit byte count identifies a constant-size index. With several segments
        // the last one decides.
        w.indexKind = s.editUnitByteCount ? "CBE" : "VBE";
        for (size_t i = 0; i < f.packs.size(); ++i)
            if (f.packs[i].offset < s.offset)
                w.indexPartition = i;
    }
    return w;
}

} // namespace

// For every preset: clean walk to the end, its operational pattern, a RIP that lists every
// partition, and the layout word the checker's summary would print.
TEST(MxfSynthPresets, EveryPresetWalksToItsDeclaredLayout)
{
    for (PresetId id : allPresets()) {
        SCOPED_TRACE(presetName(id));
        const FileDescription d = makePreset(id);
        const BuildResult r = build(d);
        const walk::File f = walk::walkFile(r.bytes);
        // A fatal failure ends the whole loop, so presets after a broken one are not checked in
        // that run.
        ASSERT_EQ(f.error, "");
        const WalkedLayout w = describeWalk(f);
        const PresetFacts facts = presetFacts(id);
        EXPECT_EQ(w.pattern, facts.operationalPattern);
        // The counts of packs, described partitions and random index entries must agree before the
        // loop below uses one index for all three.
        ASSERT_EQ(f.packs.size(), d.partitions.size());
        ASSERT_EQ(f.rip.size(), f.packs.size());
        for (size_t i = 0; i < f.packs.size(); ++i) {
            EXPECT_EQ(f.rip[i].second, f.packs[i].offset);
            EXPECT_EQ(f.packs[i].kind, uint8_t(d.partitions[i].kind));
            EXPECT_EQ(f.packs[i].headerByteCount > 0, d.partitions[i].headerMetadata);
            EXPECT_EQ(f.packs[i].indexByteCount > 0, !d.partitions[i].index.empty());
            EXPECT_EQ(f.packs[i].thisPartition, f.packs[i].offset);
            // Every pack, the header's included, has to carry the final footer position, which is
            // known only once everything before the footer has been laid out.
            EXPECT_EQ(f.packs[i].footerPartition, f.packs.back().offset);
            // The chain runs backwards through the file and ends with 0 in the first pack, which
            // has no predecessor.
            EXPECT_EQ(f.packs[i].previousPartition, i ? f.packs[i - 1].offset : 0);
        }
        ASSERT_FALSE(f.packs[0].essenceContainers.empty());
        EXPECT_EQ(f.packs[0].essenceContainers[0], d.essenceContainers[0]);
        // layout word, from the walk alone
        const bool cbe = w.indexKind == "CBE";
        // An empty partitionLayout is how the facts express a constant-size index; a variable-size
        // index always comes with a layout word.
        EXPECT_EQ(cbe, facts.partitionLayout.empty());
        // Counts one element per frame by leaving out item types 0x16 and 0x06 and the data type
        // 0x17, which would otherwise add one for every extra track in a package.
        int64_t elements = 0;
        for (const walk::Klv& k : f.klvs)
            if (walk::isEssenceElement(k.key) && k.key[12] != 0x16 && k.key[12] != 0x06 && k.key[12] != 0x17)
                ++elements;
        EXPECT_EQ(elements, facts.frames);
    }
}

TEST(MxfSynthPresets, LayoutWordsOfTheMainFormats)
{
    // The nonempty words begin with a space, which is part of the expected string.
    EXPECT_EQ(presetFacts(PresetId::D10_50_625i25).partitionLayout, "");
    EXPECT_EQ(presetFacts(PresetId::AvcIntra100_1080i25).partitionLayout, "");
    EXPECT_EQ(presetFacts(PresetId::AvcLongGop4K_2160p50).partitionLayout, " SinglePartition");
    EXPECT_EQ(presetFacts(PresetId::Mpeg2HD_1080i25).partitionLayout, " SegmentedBody");
    PresetOptions bodyIndex;
    bodyIndex.index = IndexPlacement::BodyVBE;
    EXPECT_EQ(presetFacts(PresetId::Mpeg2HD_1080i25, bodyIndex).partitionLayout, " SinglePartition");
    // This builds on the options above: the body index stays selected, and splitting the body
    // every 12 frames is what turns the single partition back into a segmented one.
    bodyIndex.bodyPartitionFrames = 12;
    EXPECT_EQ(presetFacts(PresetId::Mpeg2HD_1080i25, bodyIndex).partitionLayout, " SegmentedBody");
}

namespace {

// Returns the first set of that name as a reference into d, so d must outlive the result. A
// missing set throws, which fails the test with the name in the message.
const MetadataSet& setNamed(const FileDescription& d, const std::string& name)
{
    for (const MetadataSet& s : d.headerSets)
        if (s.name == name)
            return s;
    throw std::runtime_error("no set " + name);
}

uint64_t beValue(const Bytes& b)
{
    // Reads the bytes as a big-endian number: {0x01, 0x02} gives 1 * 256 + 2 = 258. Empty input
    // gives 0, and beyond eight bytes the leading ones are shifted out.
    uint64_t v = 0;
    for (uint8_t x : b)
        v = (v << 8) | x;
    return v;
}

} // namespace

// Edit-rate variants: the 4K deck bit rate follows ceil(rate) x 10002432, AVC-Intra HD takes the
// 60 Hz family's frame size and coding label, sound follows the 48 kHz sample sequence.
TEST(MxfSynthPresets, EditRateVariantsFollowTheirFormatRules)
{
    PresetOptions at5994;
    at5994.editRate = Rational{60000, 1001};
    const FileDescription fourK = makePreset(PresetId::AvcIntra4K_2160p50, at5994);
    // 60000/1001 is about 59.94 and rounds up to 60, so the expected value is 600145920, which
    // still fits the 32-bit product.
    EXPECT_EQ(beValue(setNamed(fourK, "AVCSubDescriptor").find(0x8104)->value), 60u * 10002432u);
    EXPECT_EQ(presetFacts(PresetId::AvcIntra4K_2160p50, at5994).frameRate, (Rational{60000, 1001}));

    PresetOptions at2997;
    at2997.editRate = Rational{30000, 1001};
    at2997.frames = 5;
    const FileDescription hd = makePreset(PresetId::AvcIntra100_1080i25, at2997);
    EXPECT_EQ(setNamed(hd, "CDCIEssenceDescriptor").find(0x3201)->value,
              ulBytes(tables::label("PEC.AVCI100_1080i2997")));
    const BuildResult r = build(hd);
    uint64_t samples = 0;
    for (const auto& part : r.layout.partitions)
        for (const auto& cp : part.packages) {
            // In this preset the picture is element 0 and the first sound track element 1, with no
            // system item in front of them.
            EXPECT_EQ(cp.elements[0].klv.length, 472576u); // whole AVC-Intra 100 frames at 29.97
            // Each sample takes three bytes, so the element length divided by 3 is the sample
            // count of one track in this frame.
            samples += cp.elements[1].klv.length / 3;
        }
    // One frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so packages alternate between 1602
    // and 1601 and come out whole after five: 3 * 1602 + 2 * 1601 = 8008.
    EXPECT_EQ(samples, 8008u); // five 29.97 frames of 48 kHz audio
}

// Broadcast-wave mono tracks in place of AES3: the labels, keys and descriptors change with them.
TEST(MxfSynthPresets, BroadcastWaveAudioVariant)
{
    PresetOptions wave;
    wave.audio = AudioWrapping::BroadcastWave;
    const FileDescription d = makePreset(PresetId::Mpeg2HD_1080i25, wave);
    EXPECT_EQ(presetFacts(PresetId::Mpeg2HD_1080i25, wave).essenceFormat, 0x403);
    EXPECT_EQ(d.essenceContainers.at(1), tables::label("EC.BWFFrame"));
    size_t waveDescriptors = 0;
    for (const MetadataSet& s : d.headerSets)
        waveDescriptors += s.name == "WaveAudioDescriptor" ? 1 : 0;
    // One descriptor for each of the eight mono tracks.
    EXPECT_EQ(waveDescriptors, 8u);
    // The last element of a package is the eighth sound track, whose number in the key is 7
    // because counting starts at 0.
    const auto& sound = d.partitions[1].packages[0].elements.back();
    EXPECT_EQ(sound.key, tables::elementKey(0x16, 8, 0x01, 7));
}

// The system metadata pack names the essence container as the checker expects: D-10 its own
// label, every other format the multiple wrapping.
TEST(MxfSynthPresets, SystemItemsNameTheirEssenceContainer)
{
    const std::pair<PresetId, const char*> cases[] = {
        {PresetId::D10_50_625i25, "EC.D10_50_625"},
        {PresetId::D10_30_625i25, "EC.D10_30_625"},
        {PresetId::Mpeg2HD_1080i25, "EC.Multiple"},
        {PresetId::Mpeg2HD_720p50, "EC.Multiple"},
    };
    for (const auto& [id, label] : cases) {
        SCOPED_TRACE(presetName(id));
        const FileDescription d = makePreset(id);
        size_t packs = 0;
        for (const Partition& p : d.partitions)
            for (const ContentPackage& cp : p.packages)
                for (const Element& e : cp.elements)
                    if (e.key == tables::klvKey("SystemMetadataPack")) {
                        ++packs;
                        // Kept in a named variable because begin and end below must come from the
                        // same object.
                        const UL expected = tables::label(label);
                        // The container label begins at byte 7 of the pack's value, so the
                        // comparison skips what precedes it.
                        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), e.value.begin() + 7));
                    }
        // Without this check a preset that wrote no system metadata pack would pass, since the
        // loops above would compare nothing.
        EXPECT_GT(packs, 0u);
    }
}

// What the clip writer expects of a source clip: KAG a multiple of 512, 4-byte BER lengths, the
// header pack and its fill ending at byte 512, no header metadata in the footer, and a 512-byte
// header index for the D-10 and AVC containers.
TEST(MxfSynthPresets, PresetsSuitTheClipWriter)
{
    for (PresetId id : allPresets()) {
        SCOPED_TRACE(presetName(id));
        const Bytes bytes = build(makePreset(id)).bytes;
        const walk::File f = walk::walkFile(bytes);
        ASSERT_EQ(f.error, "");
        for (const walk::Pack& p : f.packs)
            EXPECT_TRUE(p.kag != 0 && p.kag % 512 == 0);
        // The RAW picture element is the exception to the 4-byte rule and uses an 8-byte length
        // field.
        for (const walk::Klv& k : f.klvs)
            EXPECT_EQ(k.berSize, k.key == tables::klvKey("RAWPicture") ? 8u : 4u) << k.offset;
        // Guards the access to klvs[1], which must be the fill that follows the header partition
        // pack.
        ASSERT_GE(f.klvs.size(), 2u);
        EXPECT_TRUE(walk::isFill(f.klvs[1].key));
        EXPECT_EQ(f.klvs[1].end(), 512u);
        EXPECT_EQ(f.packs.back().kind, 4);
        EXPECT_EQ(f.packs.back().headerByteCount, 0u);
        // The low byte of essenceFormat holds the video part: 0x403 gives 3, so that format is not
        // held to the 512-byte index, while 1 and 6 are.
        const uint16_t video = presetFacts(id).essenceFormat & 0xFF;
        if (video == 1 || video == 6) {
            EXPECT_EQ(f.packs[0].indexByteCount, 512u);
        }
    }
}

namespace {

std::string mediainfo(const std::string& file, const std::string& dir, const std::vector<std::string>& options)
{
    // Successive calls reuse this file; the text is returned as a string of its own, so a later
    // call does not change an earlier result.
    const std::string out = dir + "/mediainfo.txt";
    std::vector<std::string> argv{"mediainfo"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    EXPECT_EQ(runProgram(argv, out), 0) << "mediainfo failed on " << file;
    return readText(out);
}

// The structural lines of mediainfo's trace: "OFFSET Name (n bytes)" at the top level.
struct TraceItem {
    uint64_t offset = 0;
    std::string name;
};

// editUnitByteCount is written only when the trace has such a line, and the last one wins, so the
// caller sets the starting value.
std::vector<TraceItem> mediainfoTrace(const std::string& trace, uint64_t& editUnitByteCount)
{
    std::vector<TraceItem> items;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        // Keeps lines whose first word is an offset of at least four uppercase hexadecimal digits.
        // "0200 Name" passes, while a line starting with a word or with spaces is skipped.
        if (space == std::string::npos || space < 4 || line.find_first_not_of("0123456789ABCDEF") != space)
            continue;
        const std::string rest = line.substr(space + 1);
        const auto cbe = rest.find("Edit Unit Byte Count - ");
        // 23 is the length of the searched text, so the number starts right after it; stoull stops
        // at the first character that is not a digit.
        if (cbe != std::string::npos)
            editUnitByteCount = std::stoull(rest.substr(cbe + 23));
        // rfind with position 0 tests whether the line starts with the text, while a partition
        // pack is searched for anywhere because its status and kind come first. The name is cut at
        // the last " (", so "Index Table (Segment) (n bytes)" keeps its "(Segment)".
        if (rest.find("Partition Pack (") != std::string::npos || rest.rfind("Index Table (Segment)", 0) == 0 ||
            rest.rfind("Random Index Pack", 0) == 0)
            items.push_back({std::stoull(line.substr(0, space), nullptr, 16), rest.substr(0, rest.rfind(" ("))});
    }
    return items;
}

std::string packName(const PartitionPlace& p)
{
    // Both tables are indexed by the enum values, status from 1 and kind from 2, with empty
    // strings filling the slots below. Status 4 and kind 4 give "Closed and Complete Footer
    // Partition Pack", worded as in mediainfo's trace.
    static const char* status[] = {"", "Open and Incomplete", "Closed and Incomplete", "Open and Complete",
                                   "Closed and Complete"};
    static const char* kind[] = {"", "", "Header", "Body", "Footer"};
    return std::string(status[int(p.status)]) + " " + kind[int(p.kind)] + " Partition Pack";
}

} // namespace

// mediainfo reports the operational pattern, the wrapping and the partition and index layout the
// preset's description declares (the expectation comes from the description, not from our walk).
TEST(MxfSynthPresets, MediainfoSeesTheDeclaredLayout)
{
    const TempDir temp;
    for (PresetId id : allPresets()) {
        SCOPED_TRACE(presetName(id));
        const FileDescription d = makePreset(id);
        const PresetFacts facts = presetFacts(id);
        // All presets share one directory, so the preset's name keeps their files apart.
        const std::string file = temp.path() + "/" + facts.name + ".mxf";
        const Layout layout = buildFile(d, file);

        // The template joins two values with '|': the text before it is the profile, and the
        // search for "|Closed / Complete" below ties that text to the start of the settings.
        const std::string general =
            mediainfo(file, temp.path(), {"--Inform=General;%Format_Profile%|%Format_Settings%"});
        if (d.operationalPattern == tables::label("OP1a")) {
            EXPECT_EQ(general.substr(0, general.find('|')), "OP-1a");
        } else {
            EXPECT_EQ(general.find("OP-1a"), std::string::npos);
        }
        if (d.partitions.back().status == PartitionStatus::ClosedComplete) {
            EXPECT_NE(general.find("|Closed / Complete"), std::string::npos) << general;
        }
        const std::string wrapping = mediainfo(file, temp.path(), {"--Inform=Video;%Format_Settings_Wrapping%"});
        // mediainfo names the wrapping of the public (SMPTE) container labels only
        if (d.essenceContainers.at(0)[8] == 0x0d) {
            EXPECT_EQ(wrapping.substr(0, 5) == "Frame", facts.frameWrapped) << wrapping;
        }

        // Filled in file order, each pack followed by its index segments and the random index pack
        // last, because the trace is compared position by position.
        std::vector<TraceItem> expected;
        // Stays 0 for a variable-size index or none at all, matching reportedCbe, which also
        // starts at 0.
        uint32_t cbe = 0;
        for (const PartitionPlace& p : layout.partitions) {
            expected.push_back({p.pack.offset, packName(p)});
            for (const IndexSegmentPlace& s : p.index) {
                expected.push_back({s.klv.offset, "Index Table (Segment)"});
                cbe = s.segment.editUnitByteCount;
            }
        }
        if (layout.randomIndexPack)
            expected.push_back({layout.randomIndexPack->offset, "Random Index Pack"});
        uint64_t reportedCbe = 0;
        const std::vector<TraceItem> seen = mediainfoTrace(mediainfo(file, temp.path(), {"--Details=1"}), reportedCbe);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].offset, expected[i].offset) << i;
            EXPECT_EQ(seen[i].name, expected[i].name) << i;
        }
        EXPECT_EQ(reportedCbe, cbe);
    }
}

// The proxy is the disc's sub stream and RAW uses the private container, with the keys, lengths
// and sound descriptors of their formats.
TEST(MxfSynthPresets, ProxyAndRawCarryTheirFormatsLabels)
{
    const FileDescription proxy = makePreset(PresetId::Proxy);
    EXPECT_EQ(proxy.operationalPattern, tables::label("PrivateOP"));
    ASSERT_EQ(proxy.essenceContainers.size(), 2u);
    EXPECT_EQ(proxy.essenceContainers[0], tables::label("EC.MPEGClosedGOP"));
    EXPECT_EQ(proxy.essenceContainers[1], tables::label("EC.ALawCustom"));
    size_t alaw = 0;
    for (const MetadataSet& s : proxy.headerSets) {
        if (s.name != "GenericSoundEssenceDescriptor")
            continue;
        // Counted so that the checks in this loop cannot pass merely because no sound descriptor
        // was found.
        ++alaw;
        EXPECT_EQ(s.find(0x3004)->value, ulBytes(tables::label("EC.ALawCustom")));
        EXPECT_EQ(s.find(0x3D06)->value, ulBytes(tables::label("SEC.ALaw")));
        EXPECT_EQ(beValue(s.find(0x3D07)->value), 2u);
        EXPECT_EQ(beValue(s.find(0x3D01)->value), 8u);
        EXPECT_EQ(s.find(0x3D03)->value, rationalBytes({8000, 1}));
    }
    EXPECT_EQ(alaw, 4u);
    const BuildResult r = build(proxy);
    // The proxy's packages are read from the first partition, unlike the other presets here whose
    // essence is taken from partitions[1].
    const ContentPackagePlace& first = r.layout.partitions[0].packages.at(0);
    // One system item, one picture and four sound elements, in the order checked below.
    ASSERT_EQ(first.elements.size(), 6u);
    EXPECT_EQ(first.elements[0].klv.key, tables::klvKey("ProxySystemItem"));
    EXPECT_EQ(first.elements[1].klv.key, tables::elementKey(0x15, 1, 0x07, 0));
    for (uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first.elements[2 + i].klv.key, tables::elementKey(0x16, 4, 0x0a, i));
        // 8000 / 25 = 320 samples, times the 2 found under 0x3D07 above, makes 640 bytes at 8 bits
        // a sample.
        EXPECT_EQ(first.elements[2 + i].klv.length, 8000u / 25 * 2);
    }
    const PresetFacts facts = presetFacts(PresetId::Proxy);
    EXPECT_EQ(facts.essenceFormat, 0x304);
    EXPECT_FALSE(facts.frameWrapped);

    const FileDescription raw = makePreset(PresetId::Raw);
    EXPECT_EQ(raw.essenceContainers[0], tables::label("EC.PrivateRAW"));
    EXPECT_EQ(presetFacts(PresetId::Raw).essenceFormat, 0x205);
    const walk::File f = walk::walkFile(build(raw).bytes);
    size_t pictures = 0;
    for (const walk::Klv& k : f.klvs)
        if (k.key == tables::klvKey("RAWPicture")) {
            ++pictures;
            EXPECT_EQ(k.berSize, 8u);
        }
    EXPECT_EQ(int64_t(pictures), presetFacts(PresetId::Raw).frames);
}

// A derived CBE index over 29.97 AES3 audio (1602/1601 samples): every edit unit is padded to
// one size, so EditUnitByteCount and the delta entries hold for every package, aligned or not.
TEST(MxfSynthPresets, CbeIndexHoldsForEveryEditUnitAt2997)
{
    PresetOptions at2997;
    at2997.editRate = Rational{30000, 1001};
    at2997.frames = 5;
    // 512 exercises alignment to the grid and 1 leaves elements where they fall; the index has to
    // be exact in both cases.
    for (uint32_t kag : {512u, 1u}) {
        SCOPED_TRACE(kag);
        FileDescription d = makePreset(PresetId::AvcIntra100_1080i25, at2997);
        d.kag = kag;
        const BuildResult r = build(d);
        const walk::File f = walk::walkFile(r.bytes);
        ASSERT_EQ(f.error, "");
        ASSERT_EQ(f.segments.size(), 1u);
        // The index segment sits in the header partition but describes the packages of
        // partitions[1].
        const IndexSegment& s = r.layout.partitions[0].index.at(0).segment;
        EXPECT_EQ(f.segments[0].editUnitByteCount, s.editUnitByteCount);
        std::set<uint64_t> soundLengths;
        for (const ContentPackagePlace& cp : r.layout.partitions[1].packages) {
            EXPECT_EQ(cp.size, s.editUnitByteCount);
            ASSERT_EQ(cp.elements.size(), s.deltas.size());
            // A delta is the element's distance from the start of its package, so one list of
            // deltas can serve every package only if padding keeps these distances equal.
            for (size_t e = 0; e < cp.elements.size(); ++e)
                EXPECT_EQ(cp.elements[e].klv.offset - cp.offset, s.deltas[e].elementDelta);
            soundLengths.insert(cp.elements[1].klv.length);
        }
        // Both 4803 and 4806 bytes must occur. This shows that the equal package sizes above come
        // from padding and not from sound elements of equal length.
        EXPECT_EQ(soundLengths, (std::set<uint64_t>{1601 * 3, 1602 * 3}));
    }
}

// The ANC option adds a data track and one SMPTE 436M element a package with an RDD 18 packet.
TEST(MxfSynthPresets, AncDataTrackCarriesAcquisitionPackets)
{
    PresetOptions anc;
    anc.ancData = true;
    const FileDescription d = makePreset(PresetId::AvcIntra4K_2160p50, anc);
    EXPECT_EQ(d.essenceContainers.back(), tables::label("EC.ANC"));
    EXPECT_EQ(setNamed(d, "ANCDataDescriptor").find(0x3004)->value, ulBytes(tables::label("EC.ANC")));
    EXPECT_EQ(presetFacts(PresetId::AvcIntra4K_2160p50, anc).dataTracks, 1u);
    const BuildResult r = build(d);
    for (const auto& part : r.layout.partitions)
        for (const ContentPackagePlace& cp : part.packages) {
            const ElementPlace& data = cp.elements.back();
            ASSERT_EQ(data.kind, ItemKind::Data);
            EXPECT_EQ(data.klv.key, tables::elementKey(0x17, 1, 0x02, 1));
            // valueOffset counts from the start of the file, so it can be added directly to the
            // start of the built bytes.
            const uint8_t* v = r.bytes.data() + data.klv.valueOffset;
            EXPECT_EQ(v[0] << 8 | v[1], 1);                           // one packet
            // The 16-bit big-endian count at bytes 6 and 7 covers everything after the first 16
            // bytes of the value, which is why the packet's own bytes are read from v[16] on.
            EXPECT_EQ(v[6] << 8 | v[7], int(data.klv.length) - 16);   // its payload samples
            EXPECT_EQ(v[16], 0x43);                                    // DID
            EXPECT_EQ(v[17], 0x05);                                    // SDID
            EXPECT_EQ(v[19], 0x01);                                    // first packet of the set
        }
}
