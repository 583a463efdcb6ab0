/*
 * Builds synthetic MXF files from presets and reads the bytes back with a plain KLV walk, so that
 * the bytes and the layout returned beside them are checked against each other. A test may change
 * fields of the preset's description before it calls build. Where a walk is used, its error must
 * be empty before its packs and KLVs are compared, because a walk that stopped early would give
 * misleading counts. The final test needs no file: it checks the tables that supply tags, keys and
 * labels.
 */
#include "testing/mxfsynth/klv_walk.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

#include "testing/mxfsynth/mxfsynth/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace mxfsynth;

TEST(MxfSynthBuilder, D10PresetWalksCleanlyAndMatchesItsLayout)
{
    const BuildResult r = build(makePreset(PresetId::D10_50_625i25));
    const walk::File f = walk::walkFile(r.bytes);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.packs.size(), r.layout.partitions.size());
    for (size_t i = 0; i < f.packs.size(); ++i) {
        // Both sides are absolute file offsets here, as this preset is compared without any run-in
        // correction.
        EXPECT_EQ(f.packs[i].offset, r.layout.partitions[i].pack.offset);
        EXPECT_EQ(f.packs[i].headerByteCount, r.layout.partitions[i].headerByteCount);
        EXPECT_EQ(f.packs[i].indexByteCount, r.layout.partitions[i].indexByteCount);
        // Every pack, the header's included, must already name the footer, which is the last
        // partition in the layout.
        EXPECT_EQ(f.packs[i].footerPartition, r.layout.partitions.back().thisPartition);
    }
    ASSERT_EQ(f.segments.size(), 1u);
    // A single segment with one edit unit size describes the whole essence, so that size must
    // equal the bytes of a complete content package, not of the picture element alone.
    EXPECT_EQ(f.segments[0].editUnitByteCount, r.layout.partitions[0].packages[0].size);
}

namespace {

walk::File walkOf(const FileDescription& d)
{
    return walk::walkFile(build(d).bytes);
}

} // namespace

// The layout a reader test derives its trace from: every set, index segment and element at the
// offset and with the key and length the plain walk finds there.
TEST(MxfSynthBuilder, LayoutNamesEveryKlvTheWalkFinds)
{
    for (PresetId id : {PresetId::Mpeg2HD_1080i25, PresetId::AvcIntra100_1080i25, PresetId::AvcLongGop4K_2160p50}) {
        SCOPED_TRACE(presetName(id));
        const BuildResult r = build(makePreset(id));
        const walk::File f = walk::walkFile(r.bytes);
        ASSERT_EQ(f.error, "");
        // Keyed by offset, so each place in the layout can be looked up without relying on the
        // order in which the layout lists it.
        std::map<uint64_t, walk::Klv> byOffset;
        for (const walk::Klv& k : f.klvs)
            byOffset[k.offset] = k;
        // An ASSERT inside this lambda leaves only the lambda, so one missing KLV is reported and
        // the remaining places are still checked. The count is tested before the lookup because
        // operator[] would add an empty entry.
        auto expectAt = [&](const KlvPlace& p) {
            ASSERT_EQ(byOffset.count(p.offset), 1u) << p.offset;
            const walk::Klv& k = byOffset[p.offset];
            EXPECT_EQ(k.key, p.key);
            EXPECT_EQ(k.valueOffset(), p.valueOffset);
            EXPECT_EQ(k.length, p.length);
        };
        size_t named = 0;
        for (const PartitionPlace& part : r.layout.partitions) {
            expectAt(part.pack);
            if (part.primer)
                expectAt(*part.primer);
            for (const SetPlace& s : part.sets)
                expectAt(s.klv);
            for (const IndexSegmentPlace& s : part.index)
                expectAt(s.klv);
            for (const ContentPackagePlace& cp : part.packages)
                for (const ElementPlace& e : cp.elements)
                    expectAt(e.klv);
            // The leading 1 is the partition pack itself. Elements are added per content package
            // below, and fills are counted separately because the layout keeps them in one list
            // for the whole file.
            named += 1 + (part.primer ? 1 : 0) + part.sets.size() + part.index.size();
            for (const ContentPackagePlace& cp : part.packages)
                named += cp.elements.size();
        }
        for (const KlvPlace& fill : r.layout.fills)
            expectAt(fill);
        expectAt(*r.layout.randomIndexPack);
        // The lookups prove that each place in the layout exists in the file. This sum proves the
        // other direction, that the walk finds no KLV the layout leaves out. The final 1 is the
        // random index pack.
        EXPECT_EQ(named + r.layout.fills.size() + 1, f.klvs.size());
        EXPECT_EQ(r.layout.fileSize, r.bytes.size());
    }
}

// Structural switches: run-in, partition status, KAG, BER size, no random index pack.
TEST(MxfSynthBuilder, StructuralSwitches)
{
    FileDescription d = makePreset(PresetId::Mpeg2HD_1080i25);
    d.runIn = Bytes(8, 0xAA);
    d.partitions[0].status = PartitionStatus::OpenIncomplete;
    d.partitions[1].status = PartitionStatus::ClosedIncomplete;
    // Nine bytes is the longest BER form: one marker byte followed by eight length bytes.
    d.berSize = 9;
    d.randomIndexPack = false;
    const BuildResult r = build(d);
    const Bytes& b = r.bytes;
    // the walk starts after the run-in
    const walk::File f = walk::walkFile(Bytes(b.begin() + 8, b.end()));
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.packs.size(), 3u);
    // The walk reports the raw status number: 1 is open and incomplete, 2 is closed and
    // incomplete.
    EXPECT_EQ(f.packs[0].status, 1);
    EXPECT_EQ(f.packs[1].status, 2);
    EXPECT_EQ(f.packs[1].thisPartition + 8, r.layout.partitions[1].pack.offset); // relative to the header
    EXPECT_TRUE(f.rip.empty());
    for (const walk::Klv& k : f.klvs)
        EXPECT_EQ(k.berSize, 9u);
    for (const walk::Pack& p : f.packs)
        EXPECT_EQ((p.offset - 0) % 512, 0u) << "KAG alignment relative to the header partition";
    // This offset comes from the layout, so the run-in has to be subtracted before testing the
    // 512-byte grid.
    const SetPlace& preface = r.layout.partitions[0].sets.front();
    ASSERT_EQ(preface.name, "Preface");
    EXPECT_EQ((preface.klv.offset - 8) % 512, 0u) << "the Preface starts on a KAG boundary";
}

TEST(MxfSynthBuilder, ShortFormBerWhereTheLengthAllows)
{
    FileDescription d = makePreset(PresetId::AvcIntra100_1080i25);
    d.berSize = 1;
    const walk::File f = walkOf(d);
    ASSERT_EQ(f.error, "");
    // Only lengths below 0x80 are constrained, since 0x7F is the largest that fits one byte. For
    // longer values the expected size is the walked size itself.
    for (const walk::Klv& k : f.klvs)
        EXPECT_EQ(k.berSize, k.length < 0x80 ? 1u : k.berSize) << k.offset;
    // Ensures the loop above met at least one short-form length and did not pass merely because
    // every value was long.
    EXPECT_TRUE(std::any_of(f.klvs.begin(), f.klvs.end(), [](const walk::Klv& k) { return k.berSize == 1; }));
}

TEST(MxfSynthBuilder, RefusesADescriptionWithoutHeader)
{
    FileDescription d = makePreset(PresetId::D10_50_625i25);
    // With the first partition gone the list no longer starts with a header. The empty list below
    // is a separate case and must raise the same exception.
    d.partitions.erase(d.partitions.begin());
    EXPECT_THROW(build(d), std::invalid_argument);
    d.partitions.clear();
    EXPECT_THROW(build(d), std::invalid_argument);
}

// Embedded XML as text-based DM: DM scheme in the Preface, a static track, and the text itself.
TEST(MxfSynthBuilder, TextBasedDescriptiveMetadataCarriesTheXml)
{
    PresetOptions options;
    options.nrtXml = "<NonRealTimeMeta xmlns=\"urn:x\"><Duration value=\"10\"/></NonRealTimeMeta>";
    const BuildResult r = build(makePreset(PresetId::AvcIntra100_1080i25, options));
    const auto& sets = r.layout.partitions[0].sets;
    const auto text = std::find_if(sets.begin(), sets.end(), [](const SetPlace& s) { return s.name == "UTF8TextBasedSet"; });
    ASSERT_NE(text, sets.end());
    // The value range runs from valueOffset to the end of the KLV and holds the set's other items
    // as well, so the XML is searched for rather than compared with the whole.
    const std::string value(r.bytes.begin() + std::ptrdiff_t(text->klv.valueOffset),
                            r.bytes.begin() + std::ptrdiff_t(text->klv.end()));
    EXPECT_NE(value.find(*options.nrtXml), std::string::npos);
    for (const char* name : {"StaticTrack", "DMSegment", "TextBasedDMFramework"})
        EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [&](const SetPlace& s) { return s.name == name; })) << name;
    // The layout records where sets lie but not their properties, so the scheme list is read from
    // a freshly made description.
    const auto preface = makePreset(PresetId::AvcIntra100_1080i25, options).headerSets.front();
    const Property* schemes = preface.find(0x3B0B);
    ASSERT_NE(schemes, nullptr);
    // A batch starts with a 4-byte item count and a 4-byte item size, so one 16-byte label gives
    // 24 bytes and begins at byte 8.
    ASSERT_EQ(schemes->value.size(), 8u + 16u);
    EXPECT_TRUE(std::equal(schemes->value.begin() + 8, schemes->value.end(), tables::label("DMS.TextBased").begin()));
}

// Every content package of a preset with system items starts with the SDTI-CP system metadata pack
// (timecode counting from 10:00:00:00) and the package metadata set with a 0x83 UMID item.
TEST(MxfSynthBuilder, SystemItemsCarryTimecodeAndUmid)
{
    const BuildResult r = build(makePreset(PresetId::Mpeg2HD_1080i25));
    const auto& packages = r.layout.partitions[1].packages;
    ASSERT_EQ(packages.size(), 24u);
    // The first and last of the 24 packages are enough to show that the timecode advances by one
    // frame per package, from frame 0 to frame 23.
    for (size_t n : {size_t(0), size_t(23)}) {
        const auto& e = packages[n].elements;
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[0].klv.key, tables::klvKey("SystemMetadataPack"));
        EXPECT_EQ(e[0].klv.length, 57u);
        // The timecode item begins 40 bytes into the value: a type byte, then frames, seconds,
        // minutes and hours, one byte each.
        const uint8_t* user = r.bytes.data() + e[0].klv.valueOffset + 40;
        EXPECT_EQ(user[0], 0x81);
        // In BCD each decimal digit takes four bits, so frame 23 is 0x23, where plain binary would
        // give 0x17.
        EXPECT_EQ(user[1], n == 0 ? 0x00 : 0x23); // frames, BCD
        EXPECT_EQ(user[4], 0x10);                 // hours
        EXPECT_EQ(e[1].klv.key, tables::klvKey("PackageMetadataSet"));
        const uint8_t* item = r.bytes.data() + e[1].klv.valueOffset;
        EXPECT_EQ(item[0], 0x83);
        // After the tag byte comes a big-endian 16-bit length, here the 32 bytes of a basic UMID.
        EXPECT_EQ((item[1] << 8) | item[2], 32);
    }
}

TEST(MxfSynthTables, NoDuplicateNamesTagsOrKeys)
{
    std::set<std::string> names;
    std::set<uint16_t> tags;
    std::set<std::string> uls;
    for (const auto& p : tables::properties()) {
        // The insert reports false when the value is already present, which is how a duplicate
        // shows up along with the row's name.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(tags.insert(p.tag).second) << p.name;
        EXPECT_TRUE(uls.insert(p.ul).second) << p.name;
        EXPECT_NO_THROW(ulFromHex(p.ul)) << p.name;
    }
    for (const auto* table : {&tables::setKeys(), &tables::labels(), &tables::klvKeys()}) {
        // A new set for each table, so uniqueness is required within a table and not across the
        // three.
        std::set<std::string> seen;
        for (const auto& row : *table) {
            EXPECT_TRUE(seen.insert(row.ul).second) << row.name;
            EXPECT_NO_THROW(ulFromHex(row.ul)) << row.name;
        }
    }
}
