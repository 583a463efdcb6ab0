/*
 * Builds the same preset with and without a defect and compares the two, so that each kind of
 * defect is shown to be present and to leave the rest of the file alone. The first test compares
 * bytes around the recorded changes, the second looks at the result through the KLV walk, and the
 * third covers defects that must fit into the header's fill. The last one covers defects that name
 * something the file does not have. A defect takes effect through the description's defects list
 * when build is called.
 */
#include "testing/mxfsynth/klv_walk.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mxfsynth;

namespace {

// True when `bad` equals `clean` everywhere except the listed changes (offsets in `bad`).
bool equalOutside(const Bytes& clean, const Bytes& bad, const std::vector<Layout::Change>& changes)
{
    // The cursors c and b mark how far the clean and the defective file have been compared. The
    // changes must come in file order, as applyDefects records them, or the difference below would
    // wrap.
    uint64_t c = 0, b = 0;
    for (const Layout::Change& ch : changes) {
        // The stretch before a change has the same length in both files, so it can be measured in
        // the defective one and used for the clean one.
        const uint64_t same = ch.offset - b;
        if (c + same > clean.size() || ch.offset > bad.size())
            return false;
        if (!std::equal(clean.begin() + std::ptrdiff_t(c), clean.begin() + std::ptrdiff_t(c + same),
                        bad.begin() + std::ptrdiff_t(b)))
            return false;
        // Each cursor skips its own side of the change: the replaced bytes in the clean file, the
        // new bytes in the other.
        c += same + ch.cleanLength;
        b = ch.offset + ch.length;
    }
    // The tails must have equal length before they are compared, because std::equal with three
    // iterators does not check the end of the second range.
    return clean.size() - c == bad.size() - b &&
           std::equal(clean.begin() + std::ptrdiff_t(c), clean.end(), bad.begin() + std::ptrdiff_t(b));
}

size_t countKey(const walk::File& f, const UL& key)
{
    return size_t(std::count_if(f.klvs.begin(), f.klvs.end(), [&](const walk::Klv& k) { return k.key == key; }));
}

// Flips one bit in key byte 13, which alters a single byte of the file. For a set target the
// caller must also fill in setName, as the partition is not used to find sets.
Defect wrongKey(TargetKind target, size_t partition, size_t item = 0, size_t element = 0)
{
    Defect d;
    d.kind = DefectKind::WrongKey;
    d.target = target;
    d.partition = partition;
    d.item = item;
    d.element = element;
    d.byteIndex = 13;
    d.xorMask = 0x40;
    return d;
}

Defect onSet(DefectKind kind, const std::string& set)
{
    Defect d;
    d.kind = kind;
    d.target = TargetKind::Set;
    d.setName = set;
    return d;
}

struct DefectCase {
    const char* name;
    Defect defect;
    size_t changedBytes; // bytes of the clean file the defect replaces (SIZE_MAX: any)
};

// The cases are written for the D10 preset, where partition 0 holds the header, index and essence
// and partition 1 is the footer. Their item and element numbers are valid only for that layout.
std::vector<DefectCase> defectCases()
{
    std::vector<DefectCase> cases;
    // The lambda is called at once, so the set name can be added within the list entry.
    cases.push_back({"wrong set key", [] { Defect d = wrongKey(TargetKind::Set, 0); d.setName = "Preface"; return d; }(), 1});
    cases.push_back({"wrong footer pack key", wrongKey(TargetKind::PartitionPack, 1), 1});
    cases.push_back({"wrong element key", wrongKey(TargetKind::Element, 0, 2, 2), 1});
    cases.push_back({"wrong index key", wrongKey(TargetKind::IndexSegment, 0), 1});
    {
        // The 4 expected below is the size of the length field in the clean file. It is replaced
        // by nine bytes, so the file grows by five.
        Defect d = onSet(DefectKind::WrongLengthForm, "CDCIEssenceDescriptor");
        d.berSize = 9;
        cases.push_back({"9-byte BER on a set", d, 4});
    }
    {
        // wrongKey serves here only to fill in the target. Once the kind is changed, the key byte
        // and mask have no effect.
        Defect d = wrongKey(TargetKind::Element, 0, 1, 3);
        d.kind = DefectKind::WrongLengthForm;
        d.berSize = 8;
        cases.push_back({"8-byte BER on a sound element", d, 4});
    }
    cases.push_back({"missing identification", onSet(DefectKind::MissingSet, "Identification"), SIZE_MAX});
    {
        Defect d = onSet(DefectKind::ExtraSet, "ContentStorage");
        d.extraSet.name = "Dark";
        d.extraSet.key = ulFromHex("060e2b34025301010d01010101017f00");
        d.extraSet.properties.push_back({0x3C0A, tables::setKey("Preface"), Bytes(16, 0x5A)});
        // Zero clean bytes are replaced, because this is a pure insertion after the named set.
        cases.push_back({"extra set", d, 0});
    }
    {
        Defect d = onSet(DefectKind::WrongPropertyValue, "CDCIEssenceDescriptor");
        d.tag = 0x3209; // DisplayWidth
        d.value = be32(704);
        cases.push_back({"wrong display width", d, SIZE_MAX});
    }
    {
        Defect d = onSet(DefectKind::WrongPropertyValue, "MaterialPackage");
        d.tag = 0x4402;
        // Each character takes two bytes, so the new value has another size than the old one and
        // the bytes behind the set move. This exercises the shifted tail in equalOutside.
        d.value = utf16("a much longer material package name");
        cases.push_back({"longer package name", d, SIZE_MAX});
    }
    {
        Defect d;
        d.kind = DefectKind::MisplacedIndex;
        d.partition = 0;
        cases.push_back({"index before the header metadata", d, SIZE_MAX});
    }
    {
        Defect d;
        d.kind = DefectKind::Truncate;
        // The cut must lie inside the preset's file, or the defect would be refused.
        d.truncateAt = 1000000;
        cases.push_back({"truncated", d, SIZE_MAX});
    }
    return cases;
}

} // namespace

// Each defect switch changes only the bytes it names; everything else matches the clean preset.
TEST(MxfSynthDefects, EachDefectChangesOnlyWhatItNames)
{
    const FileDescription clean = makePreset(PresetId::D10_50_625i25);
    const BuildResult good = build(clean);
    for (const DefectCase& c : defectCases()) {
        SCOPED_TRACE(c.name);
        FileDescription d = clean;
        d.defects = {c.defect};
        const BuildResult bad = build(d);
        // One defect gives one splice, even where a whole region is rewritten.
        ASSERT_EQ(bad.layout.changes.size(), 1u);
        // Guards against a defect that does nothing, which would also pass the comparison outside
        // the changes.
        EXPECT_NE(good.bytes, bad.bytes);
        EXPECT_TRUE(equalOutside(good.bytes, bad.bytes, bad.layout.changes));
        if (c.changedBytes != SIZE_MAX) {
            EXPECT_EQ(bad.layout.changes[0].cleanLength, c.changedBytes);
        }
    }
}

// The defects are really there, as a plain walk sees them.
TEST(MxfSynthDefects, DefectsShowInAPlainWalk)
{
    const FileDescription clean = makePreset(PresetId::D10_50_625i25);
    const walk::File good = walk::walkFile(build(clean).bytes);
    // Builds from a fresh copy each time, so the defects do not add up from one check to the next.
    auto walkWith = [&](const Defect& defect) {
        FileDescription d = clean;
        d.defects = {defect};
        return walk::walkFile(build(d).bytes);
    };
    const UL ident = tables::setKey("Identification");
    EXPECT_EQ(countKey(good, ident), 1u);
    EXPECT_EQ(countKey(walkWith(onSet(DefectKind::MissingSet, "Identification")), ident), 0u);

    const walk::File noFooter = walkWith(wrongKey(TargetKind::PartitionPack, 1));
    // With its key altered the footer pack is no longer recognised as a pack, so the walk counts
    // one fewer.
    EXPECT_EQ(noFooter.packs.size(), good.packs.size() - 1);

    Defect ber = onSet(DefectKind::WrongLengthForm, "CDCIEssenceDescriptor");
    ber.berSize = 9;
    const walk::File longForm = walkWith(ber);
    const auto cdci = std::find_if(longForm.klvs.begin(), longForm.klvs.end(), [](const walk::Klv& k) {
        return k.key == tables::setKey("CDCIEssenceDescriptor");
    });
    ASSERT_NE(cdci, longForm.klvs.end());
    EXPECT_EQ(cdci->berSize, 9u);

    Defect misplaced;
    misplaced.kind = DefectKind::MisplacedIndex;
    const walk::File moved = walkWith(misplaced);
    ASSERT_GE(moved.klvs.size(), 3u);
    EXPECT_EQ(moved.klvs[2].key, tables::klvKey("IndexTableSegment")); // pack, fill, then the index

    Defect cut;
    cut.kind = DefectKind::Truncate;
    cut.truncateAt = 1000000;
    // The cut falls within a KLV, so its stated length runs past the end of the data and the walk
    // reports an error.
    EXPECT_NE(walkWith(cut).error, "");
}

// Dark KLVs, private sets and repeated tags take their room from the header's closing fill: the
// file keeps its size, every pack keeps its counts and offsets, and the walk still ends cleanly.
TEST(MxfSynthDefects, HeaderInsertsKeepCountsAndOffsets)
{
    FileDescription clean = makePreset(PresetId::D10_50_625i25);
    // The extra padding gives the header enough fill for the largest insert below, 541 items of 4
    // bytes or 2164 bytes, plus the key and length of the fill that remains.
    clean.partitions[0].headerPadding = 4096;
    const BuildResult good = build(clean);
    const walk::File goodWalk = walk::walkFile(good.bytes);
    // Serves as the key of both the dark KLV and the private set, so one count can check either of
    // them.
    const UL foreign = ulFromHex("8053080036210804b3b398a51c9011d4");

    Defect dark = onSet(DefectKind::DarkKlv, "ContentStorage");
    dark.darkKey = foreign;
    dark.value = Bytes(300, 0x11);
    Defect priv = onSet(DefectKind::PrivateSet, "Identification");
    priv.extraSet.name = "Private";
    priv.extraSet.key = foreign;
    priv.extraSet.properties.push_back({0x3C0A, UL{}, Bytes(16, 0x5A)});
    Defect repeated = onSet(DefectKind::RepeatedTag, "SourceClip");
    repeated.tag = 0x0000;
    repeated.repeat = 541;

    for (const Defect& defect : {dark, priv, repeated}) {
        SCOPED_TRACE(int(defect.kind));
        FileDescription d = clean;
        d.defects = {defect};
        const BuildResult bad = build(d);
        EXPECT_EQ(bad.bytes.size(), good.bytes.size());
        EXPECT_TRUE(equalOutside(good.bytes, bad.bytes, bad.layout.changes));
        const walk::File w = walk::walkFile(bad.bytes);
        EXPECT_EQ(w.error, "");
        ASSERT_EQ(w.packs.size(), goodWalk.packs.size());
        for (size_t i = 0; i < w.packs.size(); ++i) {
            EXPECT_EQ(w.packs[i].offset, goodWalk.packs[i].offset);
            EXPECT_EQ(w.packs[i].headerByteCount, goodWalk.packs[i].headerByteCount);
        }
        // A repeated tag makes an existing set longer and adds no KLV of its own, so it is checked
        // by length instead of by key.
        if (defect.kind != DefectKind::RepeatedTag) {
            EXPECT_EQ(countKey(w, foreign), 1u);
        } else {
            const auto clip = std::find_if(w.klvs.begin(), w.klvs.end(),
                                           [](const walk::Klv& k) { return k.key == tables::setKey("SourceClip"); });
            const auto cleanClip = std::find_if(goodWalk.klvs.begin(), goodWalk.klvs.end(),
                                                [](const walk::Klv& k) { return k.key == tables::setKey("SourceClip"); });
            ASSERT_NE(clip, w.klvs.end());
            // With an empty value each copy takes just its 2-byte tag and 2-byte length, which
            // makes the set 2164 bytes longer.
            EXPECT_EQ(clip->length, cleanClip->length + 541 * 4);
        }
    }
    // Without room in the fill the defect is refused, not laid out wrongly.
    FileDescription tight = makePreset(PresetId::D10_50_625i25);
    // 25000 copies of 4 bytes need 100000 bytes, far more than the fill of this preset without
    // extra padding.
    repeated.repeat = 100000 / 4;
    tight.defects = {repeated};
    EXPECT_THROW(build(tight), std::invalid_argument);
}

// Covers three ways to miss: a set name that is not written, a content package number past the
// end, and a cut at 2^40 bytes, beyond the end of the file. Each must throw while the splice is
// worked out, before any byte is changed.
TEST(MxfSynthDefects, DefectsNamingNothingAreRefused)
{
    FileDescription d = makePreset(PresetId::D10_50_625i25);
    d.defects = {onSet(DefectKind::MissingSet, "NoSuchSet")};
    EXPECT_THROW(build(d), std::invalid_argument);
    d.defects = {wrongKey(TargetKind::Element, 0, 9999)};
    EXPECT_THROW(build(d), std::invalid_argument);
    Defect cut;
    cut.kind = DefectKind::Truncate;
    cut.truncateAt = uint64_t(1) << 40;
    d.defects = {cut};
    EXPECT_THROW(build(d), std::invalid_argument);
}
