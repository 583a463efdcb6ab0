// The three external samples, described with the synthesiser and rebuilt: partitions, header set
// order, index segments and essence must come out where the samples have them. The descriptions are
// written from the samples' .info.txt; only per-frame sizes and GOP facts are taken from a walk of
// the sample, as a description would state them.

#include "testing/mxfsynth/klv_walk.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/header_model.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"

#include <fstream>
#include <iterator>
#include "testing/samples/read_whole.h"

using namespace mxfsynth;

namespace {

Bytes readFile(const std::string& name)
{
    const std::string path = vdntest::externalSample(name);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing external fixture " + path);
    return vdntest::restOfBytes<Bytes>(in);
}

// What one pass over a sample yields. The KLVs hold offsets rather than bytes, so packagesLike
// needs the same source bytes again to fetch the values.
struct Sample {
    walk::File walk;
    std::vector<std::vector<walk::Klv>> packages; // essence KLVs (and system items) per edit unit
};

// Bytes are counted from zero. Byte 12 is the item type, where 0x04 is the system item of a CP
// wrapping and 0x14 that of a GC wrapping; other item types such as picture and sound fail the
// test.
bool isSystemItem(const UL& key)
{
    return key[4] == 0x02 && key[8] == 0x0d && key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01 &&
           (key[12] == 0x04 || key[12] == 0x14);
}

// Essence and system KLVs grouped into content packages: a package starts at a system item, or at
// a picture element when the file has no system items.
Sample readSample(const std::string& name)
{
    Sample s;
    s.walk = walk::walkFile(readFile(name));
    // A full pass comes first because the rule for starting a package depends on whether the file
    // has system items anywhere.
    bool systemItems = false;
    for (const walk::Klv& k : s.walk.klvs)
        systemItems |= isSystemItem(k.key);
    bool lastWasSystem = false;
    for (const walk::Klv& k : s.walk.klvs) {
        const bool system = isSystemItem(k.key);
        const bool essence = walk::isEssenceElement(k.key);
        // Fill, partition packs and sets are skipped without touching lastWasSystem, so fill
        // between two system KLVs does not split their package.
        if (!system && !essence)
            continue;
        // Only the first of a run of system KLVs opens a package. The sequence system, fill,
        // system, picture, sound, system gives one package of four KLVs and then starts a second.
        const bool starts = systemItems ? system && !lastWasSystem : (essence && (k.key[12] == 0x15 || k.key[12] == 0x05));
        // The empty test gives essence that comes before the first starting KLV a package to go
        // into, so back() is valid.
        if (starts || s.packages.empty())
            s.packages.emplace_back();
        s.packages.back().push_back(k);
        lastWasSystem = system;
    }
    return s;
}

std::vector<UL> headerSetKeys(const walk::File& f)
{
    std::vector<UL> keys;
    // The header ends where the second partition pack begins, which keeps metadata repeated in
    // later partitions out of the list. With a single pack there is no limit.
    const uint64_t end = f.packs.size() > 1 ? f.packs[1].offset : UINT64_MAX;
    for (const walk::Klv& k : f.klvs)
        if (k.offset < end && walk::isSet(k.key))
            keys.push_back(k.key);
    return keys;
}

// Expects a key that readSample has kept. Whatever is neither a system item nor sound (0x16 or
// 0x06) counts as picture.
ItemKind kindOf(const UL& key)
{
    if (isSystemItem(key))
        return ItemKind::SystemItem;
    if (key[12] == 0x16 || key[12] == 0x06)
        return ItemKind::Sound;
    return ItemKind::Picture;
}

// Turns the sample's packages into builder input: essence bytes are copied from source, which must
// be the file that s was walked from, and the per-frame index facts come from its index.
std::vector<ContentPackage> packagesLike(const Bytes& source, const Sample& s)
{
    // An edit unit byte count of zero marks a segment with variable edit unit sizes, which has an
    // entry per frame. If there are several, the last is used; if none, the frame facts keep their
    // defaults.
    const walk::Segment* vbe = nullptr;
    for (const walk::Segment& seg : s.walk.segments)
        if (seg.editUnitByteCount == 0)
            vbe = &seg;
    std::vector<ContentPackage> out;
    for (size_t n = 0; n < s.packages.size(); ++n) {
        ContentPackage cp;
        for (const walk::Klv& k : s.packages[n]) {
            Element e;
            e.kind = kindOf(k.key);
            e.key = k.key;
            e.value.assign(source.begin() + std::ptrdiff_t(k.valueOffset()), source.begin() + std::ptrdiff_t(k.end()));
            cp.elements.push_back(std::move(e));
        }
        // Entry n is taken to describe package n, so the segment has to start at position 0.
        // Packages beyond the last entry keep the defaults.
        if (vbe && n < vbe->entryValues.size()) {
            cp.frame.temporalOffset = int8_t(vbe->entryValues[n][0]);
            cp.frame.keyFrameOffset = int8_t(vbe->entryValues[n][1]);
            cp.frame.flags = uint8_t(vbe->entryValues[n][2]);
        }
        out.push_back(std::move(cp));
    }
    return out;
}

// Header padding that makes the header byte count come out as the sample's.
void padHeaderTo(FileDescription& d, uint64_t headerByteCount)
{
    // Measures the metadata by building a file from the header partition alone, with no padding,
    // index, essence or random index pack. Everything else in d, such as the KAG and the header
    // sets, has to be final by now, since it affects the measured size.
    FileDescription probe = d;
    probe.partitions = {d.partitions[0]};
    probe.partitions[0].headerPadding = 0;
    probe.partitions[0].index.clear();
    probe.partitions[0].packages.clear();
    probe.randomIndexPack = false;
    // from the primer to the end of the last set, with the fill that aligns the Preface
    const PartitionPlace header = build(probe).layout.partitions[0];
    ASSERT_TRUE(header.primer.has_value());
    ASSERT_FALSE(header.sets.empty());
    const uint64_t metadata = header.sets.back().klv.end() - header.primer->offset;
    // A fill item with a 16-byte key and a 4-byte length takes 20 bytes before any content, so the
    // gap must be larger. A failed assertion here leaves only this function; the calling test goes
    // on with the padding unset.
    ASSERT_GT(headerByteCount, metadata + 20);
    // If the sample states 16384 bytes and the metadata takes 9000, the padding becomes 7384.
    d.partitions[0].headerPadding = headerByteCount - metadata;
}

// Compares structure, not content: sets by key and order, essence by key, offset and length.
// Differing property values or essence bytes of equal length are not noticed.
void expectSameLayout(const walk::File& sample, const walk::File& rebuilt)
{
    ASSERT_EQ(rebuilt.error, "");
    // The counts are asserted rather than expected because the loops below index both lists with
    // the sample's size.
    ASSERT_EQ(rebuilt.packs.size(), sample.packs.size());
    for (size_t i = 0; i < sample.packs.size(); ++i) {
        SCOPED_TRACE("partition " + std::to_string(i));
        const walk::Pack& a = sample.packs[i];
        const walk::Pack& b = rebuilt.packs[i];
        EXPECT_EQ(b.offset, a.offset);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.major, a.major);
        EXPECT_EQ(b.minor, a.minor);
        EXPECT_EQ(b.kag, a.kag);
        EXPECT_EQ(b.previousPartition, a.previousPartition);
        EXPECT_EQ(b.footerPartition, a.footerPartition);
        EXPECT_EQ(b.headerByteCount, a.headerByteCount);
        EXPECT_EQ(b.indexByteCount, a.indexByteCount);
        EXPECT_EQ(b.indexSID, a.indexSID);
        EXPECT_EQ(b.bodySID, a.bodySID);
        EXPECT_EQ(b.bodyOffset, a.bodyOffset);
        EXPECT_EQ(b.op, a.op);
        EXPECT_EQ(b.essenceContainers, a.essenceContainers);
    }
    EXPECT_EQ(headerSetKeys(rebuilt), headerSetKeys(sample));
    ASSERT_EQ(rebuilt.segments.size(), sample.segments.size());
    for (size_t i = 0; i < sample.segments.size(); ++i) {
        const walk::Segment& a = sample.segments[i];
        const walk::Segment& b = rebuilt.segments[i];
        EXPECT_EQ(b.offset, a.offset);
        EXPECT_EQ(b.editUnitByteCount, a.editUnitByteCount);
        EXPECT_EQ(b.indexSID, a.indexSID);
        EXPECT_EQ(b.bodySID, a.bodySID);
        EXPECT_EQ(b.startPosition, a.startPosition);
        EXPECT_EQ(b.duration, a.duration);
        EXPECT_EQ(b.deltas, a.deltas);
        EXPECT_EQ(b.entryValues, a.entryValues);
    }
    // every essence and system KLV at the sample's offset with the sample's key and length
    std::vector<walk::Klv> want, got;
    for (const walk::Klv& k : sample.klvs)
        if (walk::isEssenceElement(k.key) || isSystemItem(k.key))
            want.push_back(k);
    for (const walk::Klv& k : rebuilt.klvs)
        if (walk::isEssenceElement(k.key) || isSystemItem(k.key))
            got.push_back(k);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].length, want[i].length) << i;
    }
    EXPECT_EQ(rebuilt.rip, sample.rip);
}

// Gives only the shape of a segment; no entries, deltas or byte counts are filled in here. The
// stream numbers match clipOf and the partitions in the tests: 1 for index, 2 for essence.
IndexSegment indexSegment(int64_t duration, bool cbe, uint8_t slices, bool counts)
{
    IndexSegment s;
    s.duration = duration;
    s.indexSID = 1;
    s.bodySID = 2;
    s.derive = true;
    s.cbe = cbe;
    s.sliceCount = slices;
    s.writeSliceCounts = counts;
    return s;
}

// Display size starts out equal to stored size, and a test that needs another value changes it
// afterwards. Heights are those of one field: the 608 lines of D-10 are given as 304.
PictureTrack picture(PictureDescriptorKind kind, const char* container, const UL& coding, uint32_t w, uint32_t h,
                     uint32_t depth)
{
    PictureTrack p;
    p.kind = kind;
    p.essenceContainer = tables::label(container);
    p.pictureEssenceCoding = coding;
    p.storedWidth = p.displayWidth = w;
    p.storedHeight = h;
    p.displayHeight = h;
    p.componentDepth = depth;
    return p;
}

SoundTrack sound(SoundDescriptorKind kind, const char* container)
{
    SoundTrack s;
    s.kind = kind;
    s.essenceContainer = tables::label(container);
    return s;
}

// Tracks and essence containers are left for the caller. The duration is in edit units and has to
// agree with the number of packages and with the index segment.
ClipModel clipOf(const std::string& name, int64_t duration, SetOrder order)
{
    ClipModel c;
    c.name = name;
    c.duration = duration;
    c.operationalPattern = tables::label("OP1a");
    c.materialPackageUID = makeUmid(101);
    c.sourcePackageUID = makeUmid(102);
    c.bodySID = 2;
    c.indexSID = 1;
    c.order = order;
    return c;
}

} // namespace

// D-10 50 625/25: KAG 512, version 1.2, CBE index and essence in the header partition, SDTI-CP
// system items, 4-channel D-10 sound element, closed complete footer, RIP.
TEST(MxfSynthExternal, D10SampleRebuilds)
{
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string name = "d10_50mbps_625i25_4ch24.mxf";
    const Bytes source = readFile(name);
    const Sample sample = readSample(name);
    ASSERT_EQ(sample.packages.size(), 25u);

    ClipModel clip = clipOf("d10 50mbps 625", 25, SetOrder::InterleavedDescriptorsLast);
    clip.essenceContainers = {tables::label("EC.D10_50_625")};
    EssenceTrack v;
    v.trackID = 2;
    // A track number repeats the last four bytes of the element's key, so its first byte is the
    // item type that readSample and kindOf look at: 0x05 for picture here, 0x06 for sound below.
    v.trackNumber = 0x05010100;
    v.picture = picture(PictureDescriptorKind::CDCI, "EC.D10_50_625", tables::label("PEC.D10_50_625"), 720, 304, 8);
    EssenceTrack a;
    a.trackID = 3;
    a.trackNumber = 0x06011000;
    a.sound = sound(SoundDescriptorKind::Generic, "EC.D10_50_625");
    // The four channels share a single sound element, hence one sound track with a channel count
    // of 4 instead of four tracks.
    a.sound->channelCount = 4;
    clip.tracks = {v, a};

    FileDescription d;
    d.kag = 512;
    d.minorVersion = 2;
    d.fillKeyVersion = 1;
    d.operationalPattern = clip.operationalPattern;
    d.essenceContainers = clip.essenceContainers;
    d.headerSets = makeHeaderSets(clip);
    Partition header;
    header.headerMetadata = true;
    header.bodySID = 2;
    header.indexSID = 1;
    header.index = {indexSegment(25, true, 0, false)};
    header.packages = packagesLike(source, sample);
    Partition footer;
    footer.kind = PartitionKind::Footer;
    d.partitions = {header, footer};
    // Has to follow the assignment of d.partitions, because it reads and changes the copy stored
    // there, not the local header.
    padHeaderTo(d, sample.walk.packs[0].headerByteCount);

    expectSameLayout(sample.walk, walk::walkFile(build(d).bytes));
}

// MPEG-2 422P@HL long GOP 1080i25 (RDD 9 style): KAG 512, header metadata alone, one body
// partition, VBE index with one slice in the footer, 8 AES3 mono tracks, system items.
TEST(MxfSynthExternal, Rdd9SampleRebuilds)
{
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string name = "rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf";
    const Bytes source = readFile(name);
    const Sample sample = readSample(name);
    ASSERT_EQ(sample.packages.size(), 22u);

    ClipModel clip = clipOf("rdd9 1080i25", 22, SetOrder::Interleaved);
    clip.essenceContainers = {tables::label("EC.AES3Frame"), tables::label("EC.MPEGFrame"),
                              tables::label("EC.Multiple")};
    EssenceTrack v;
    v.trackID = 2;
    v.trackNumber = 0x15010500;
    v.picture = picture(PictureDescriptorKind::MPEG, "EC.MPEGFrame", tables::label("PEC.MPEG2_422P_HL_LongGOP"),
                        1920, 544, 8);
    // 1080 lines are coded as 1088, a multiple of 16, so a field stores 544 lines but shows 540.
    v.picture->displayHeight = 540;
    // Having this value present, even with its defaults, is what makes the header maker write the
    // MPEG properties.
    v.picture->mpeg = MpegProperties{};
    clip.tracks = {v};
    for (uint32_t i = 0; i < 8; ++i) {
        EssenceTrack a;
        a.trackID = 4 + i;
        // The last byte numbers the elements, so the eight tracks run from 0x16080300 to
        // 0x16080307 and each matches one sound element of a package.
        a.trackNumber = 0x16080300 + i;
        a.sound = sound(SoundDescriptorKind::AES3, "EC.AES3Frame");
        clip.tracks.push_back(a);
    }

    FileDescription d;
    d.kag = 512;
    d.operationalPattern = clip.operationalPattern;
    d.essenceContainers = clip.essenceContainers;
    d.headerSets = makeHeaderSets(clip);
    Partition header;
    header.headerMetadata = true;
    Partition body;
    body.kind = PartitionKind::Body;
    body.bodySID = 2;
    body.packages = packagesLike(source, sample);
    Partition footer;
    footer.kind = PartitionKind::Footer;
    footer.indexSID = 1;
    // The sound follows a picture of varying size. The one slice gives each index entry an offset
    // to the point after the picture, from which the sound elements lie at fixed distances.
    footer.index = {indexSegment(22, false, 1, true)};
    d.partitions = {header, body, footer};
    padHeaderTo(d, sample.walk.packs[0].headerByteCount);

    expectSameLayout(sample.walk, walk::walkFile(build(d).bytes));
}

// AVC-Intra 100 1080i25: KAG 1, CBE index in a body partition of its own before the essence
// partition, 4 broadcast-wave mono tracks, no system items.
TEST(MxfSynthExternal, AvcIntraSampleRebuilds)
{
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string name = "op1a_avci100_1080i25_4xmono24.mxf";
    const Bytes source = readFile(name);
    const Sample sample = readSample(name);
    ASSERT_EQ(sample.packages.size(), 12u);

    ClipModel clip = clipOf("avci100 1080i25", 12, SetOrder::Interleaved);
    clip.essenceContainers = {tables::label("EC.BWFFrame"), tables::label("EC.Multiple"),
                              tables::label("EC.AVCFrame")};
    EssenceTrack v;
    v.trackID = 1001;
    v.trackNumber = 0x15010500;
    // Uses the MPEG descriptor set but leaves mpeg unset, so the set carries the picture and CDCI
    // properties without the MPEG ones.
    v.picture = picture(PictureDescriptorKind::MPEG, "EC.AVCFrame", tables::label("PEC.AVCI100_1080i25"), 1920, 540,
                        10);
    clip.tracks = {v};
    for (uint32_t i = 0; i < 4; ++i) {
        EssenceTrack a;
        a.trackID = 2001 + i;
        a.trackNumber = 0x16040100 + i;
        a.sound = sound(SoundDescriptorKind::Wave, "EC.BWFFrame");
        clip.tracks.push_back(a);
    }

    FileDescription d;
    d.kag = 1;
    d.operationalPattern = clip.operationalPattern;
    d.essenceContainers = clip.essenceContainers;
    d.headerSets = makeHeaderSets(clip);
    Partition header;
    header.headerMetadata = true;
    // The index partition names only an index stream and the next one only an essence stream,
    // which keeps the two apart as the sample does.
    Partition index;
    index.kind = PartitionKind::Body;
    index.indexSID = 1;
    index.index = {indexSegment(12, true, 0, false)};
    Partition body;
    body.kind = PartitionKind::Body;
    body.bodySID = 2;
    body.packages = packagesLike(source, sample);
    Partition footer;
    footer.kind = PartitionKind::Footer;
    d.partitions = {header, index, body, footer};
    padHeaderTo(d, sample.walk.packs[0].headerByteCount);

    expectSameLayout(sample.walk, walk::walkFile(build(d).bytes));
}
