// Three synthesiser presets, each with the callback trace that the contract in README.md gives for
// the layout the synthesiser records of its own bytes (offsets, sizes, fills); the reader's trace
// must match it kind by kind and position by position.
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "platform/truv/src/stream/test_util.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace test {
namespace {

using Trace = std::vector<std::pair<std::string, std::int64_t>>;
using mxfsynth::ItemKind;

// The trace the contract gives for a file, from the synthesiser's record of what it wrote.
class ExpectedTrace {
public:
    // Walks the partitions in file order and appends events as it goes, so the trace is complete
    // once the constructor returns. The random index pack has an event only where the layout
    // records one, and endStream takes the file size as its position.
    explicit ExpectedTrace(const mxfsynth::Layout& layout) : layout_(layout) {
        for (const auto& p : layout.partitions) partition(p);
        if (layout.randomIndexPack) ev("randomIndexPack", layout.randomIndexPack->end());
        ev("endStream", layout.fileSize);
    }

    Trace events;
    // Pack sizes sit beside the events because a Trace entry has room for a kind and a position
    // only; the test compares them with the `a` value of the reader's partition events.
    std::vector<std::uint64_t> packSizes;

private:
    void ev(const char* kind, std::uint64_t at) { events.emplace_back(kind, static_cast<std::int64_t>(at)); }

    // The fill KLV that starts at `at`, if any.
    const mxfsynth::KlvPlace* fillAt(std::uint64_t at) const {
        // The offset must match exactly: fill that starts even one byte later does not count as
        // following the KLV. The pointer points into the layout and is null when nothing matches.
        for (const auto& f : layout_.fills)
            if (f.offset == at) return &f;
        return nullptr;
    }

    // `at` is the running position within the partition. Fill directly behind the pack counts as
    // part of it: with a pack at 0 that ends at 144 and fill up to 512, the pack size is 512 and
    // the partition event stands at 512.
    void partition(const mxfsynth::PartitionPlace& p) {
        std::uint64_t at = p.pack.end();
        if (const auto* f = fillAt(at)) at = f->end();
        packSizes.push_back(at - p.pack.offset);
        ev("partition", at);
        if (p.primer) {
            // The primer's end gives the start event its position, but the header byte count runs
            // from behind the pack and its fill, so `at` is advanced from there and not from the
            // primer.
            ev("startHeaderMetadata", p.primer->end());
            at += p.headerByteCount;
            ev("headerMetadata", at);
            ev("endHeaderMetadata", at);
        }
        if (!p.index.empty()) {
            ev("startIndexTable", at);
            for (const auto& s : p.index) ev("indexTableSegment", s.klv.end());
            // The end comes from the declared byte count rather than from the last segment's end,
            // so fill that the count includes is passed over as well.
            at += p.indexByteCount;
            ev("endIndexTable", at);
        }
        for (const auto& cp : p.packages) {
            // Set before the elements so that the first one closes the package before it and opens
            // a new one. A package without elements leaves no event.
            newPackage_ = true;
            for (const auto& e : cp.elements) element(e);
        }
        // Brackets still open at the end of the partition close here, innermost first, at the end
        // of the last element and not behind its fill. A partition without elements opened none,
        // so nothing is closed. form_ is left as it is, so the next partition reports a length
        // form only if it differs.
        if (inContainer_) {
            ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
            ev("endContentPackage", lastEnd_);
            ev("endGenericContainer", lastEnd_);
            inContainer_ = false;
        }
        ev("endPartition", p.end);
    }

    static const char* callback(const mxfsynth::ElementPlace& e) {
        // The keys are compared before the kind, because the three system KLVs have callbacks of
        // their own that the item kind alone would not tell apart.
        if (e.klv.key == mxfsynth::tables::klvKey("SystemMetadataPack")) return "systemMetadataPack";
        if (e.klv.key == mxfsynth::tables::klvKey("PackageMetadataSet")) return "packageMetadataSet";
        if (e.klv.key == mxfsynth::tables::klvKey("ProxySystemItem")) return "proxySystemItem";
        switch (e.kind) {
        case ItemKind::Sound: return "soundElement";
        case ItemKind::Data: return "dataElement";
        default: return "pictureElement";
        }
    }

    // One element or system KLV of a package, with the item brackets of the contract.
    void element(const mxfsynth::ElementPlace& e) {
        const bool system = e.kind == ItemKind::SystemItem;
        const int type = e.klv.key[12];
        const std::uint64_t v = e.klv.valueOffset;
        const std::uint64_t berBytes = v - e.klv.offset - 16;
        // What lies between the 16-byte key and the value is the BER length. One byte gives form
        // 1; four bytes give 0x80 + 4 - 1 = 0x83, the first byte of a long form with three length
        // bytes.
        const int form = berBytes == 1 ? 1 : static_cast<int>(0x80 + berBytes - 1);
        // The opening events stand at the value offset, since the key and length have been read by
        // then. Their order matters to the comparison: container, length form, content package,
        // item, acceptElement.
        if (!inContainer_) ev("startGenericContainer", v);
        if (form_ != form) ev("setLengthForm", v), form_ = form;
        if (!inContainer_ || newPackage_) {
            if (inContainer_) {
                // The previous package ends where its last element ended, so these two events
                // carry an earlier position than the startContentPackage that follows them.
                ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
                ev("endContentPackage", lastEnd_);
            }
            ev("startContentPackage", v);
            // Forgetting the item state makes the first element of the new package open an item
            // even if it has the same type as the last element of the old one.
            system_ = false;
            type_ = -1;
        }
        inContainer_ = true;
        newPackage_ = false;
        if (system && !system_) ev("startSystemItem", v), system_ = true;
        if (!system) {
            if (system_) ev("endSystemItem", lastEnd_), system_ = false;
            // Neighbouring elements of one type share an item. For a picture followed by two
            // sounds, the first sound closes the picture item and opens its own, and the second
            // adds just its acceptElement and soundElement.
            if (type_ != type) {
                if (type_ >= 0) ev("endEssenceItem", lastEnd_);
                ev("startEssenceItem", v);
                type_ = type;
            }
            ev("acceptElement", v);
        }
        ev(callback(e), e.klv.end());
        // Recorded without the fill, as the closing brackets use this position; the fill gets its
        // own event at its value offset.
        lastEnd_ = e.klv.end();
        if (const auto* f = fillAt(e.klv.end())) ev("fillItem", f->valueOffset);
    }

    // Held by reference, so the layout must outlive the constructor call that walks it.
    const mxfsynth::Layout& layout_;
    bool inContainer_ = false, newPackage_ = false, system_ = false;
    int type_ = -1;
    // The length form last reported. No real form equals -1, so the first element of the file is
    // sure to report one.
    int form_ = -1;
    std::uint64_t lastEnd_ = 0;
};

struct Preset {
    const char* name;
    mxfsynth::PresetId id;
    std::int64_t frames;
};

// The names become the suffixes of the test names, where GoogleTest accepts letters, digits and
// underscores, and must differ from each other.
const Preset kPresets[] = {
    {"hd_mpeg2_longgop_vbe_8audio", mxfsynth::PresetId::Mpeg2HD_1080i25, 15},
    {"d10_cbe_in_header", mxfsynth::PresetId::D10_50_625i25, 6},
    {"avc_intra_body_partition", mxfsynth::PresetId::AvcIntra100_1080i25, 5},
    {"proxy_sub_stream", mxfsynth::PresetId::Proxy, 4},
};

class PresetTrace : public ::testing::TestWithParam<Preset> {};

TEST_P(PresetTrace, MatchesTheTraceOfTheDeclaredLayout) {
    mxfsynth::PresetOptions options;
    options.frames = GetParam().frames;
    const mxfsynth::FileDescription description = mxfsynth::makePreset(GetParam().id, options);
    const mxfsynth::BuildResult built = mxfsynth::build(description);
    // Built from the layout alone and never from the bytes, so the expectation does not depend on
    // any parsing.
    const ExpectedTrace expected(built.layout);

    FullRead r = readBytes(std::string(built.bytes.begin(), built.bytes.end()), true);
    EXPECT_TRUE(r.errors->findings.empty()) << r.errors->dump();
    Trace actual;
    std::vector<std::uint64_t> packSizes;
    for (const auto& e : r.trace->events) {
        // ExpectedTrace does not produce these two; they are checked on their own below.
        if (e.kind == "runIn" || e.kind == "startStream") continue;
        actual.emplace_back(e.kind, e.position);
        if (e.kind == "partition") packSizes.push_back(e.a);
    }
    // The sizes must agree before the loop indexes both lists. The loop then stops at the first
    // difference, as one missing or extra event would shift the ones behind it.
    ASSERT_EQ(actual.size(), expected.events.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected.events[i]) << "event " << i;
    EXPECT_EQ(packSizes, expected.packSizes);
    ASSERT_GE(r.trace->events.size(), 2u);
    EXPECT_EQ(r.trace->events[0].kind, "runIn");
    EXPECT_EQ(r.trace->events[1].kind, "startStream");

    // what the preset declares: UMIDs in the package metadata sets, the index kind and its values
    const auto facts = mxfsynth::presetFacts(GetParam().id, options);
    // Taken from the KLVs the synthesiser wrote, so a preset without package metadata sets skips
    // the check instead of failing it.
    bool packageSets = false;
    for (const auto& p : built.layout.partitions)
        for (const auto& cp : p.packages)
            for (const auto& e : cp.elements)
                packageSets |= e.klv.key == mxfsynth::tables::klvKey("PackageMetadataSet");
    if (packageSets) {
        ASSERT_EQ(r.trace->packageSets.size(), static_cast<std::size_t>(facts.frames));
        EXPECT_EQ(r.trace->packageSets[0][0].tag, 0x83);
        EXPECT_EQ(r.trace->packageSets[0][0].value.size(), 32u);
    }
    const mxfsynth::IndexSegment* declared = nullptr;
    for (const auto& p : built.layout.partitions)
        for (const auto& s : p.index) declared = &s.segment;
    // The loop above keeps the last segment it meets; the check for exactly one segment read makes
    // that the one to compare with.
    ASSERT_TRUE(declared);
    ASSERT_EQ(r.trace->segments.size(), 1u);
    const IndexTableSegment& read = r.trace->segments[0];
    EXPECT_EQ(read.editUnitByteCount, declared->editUnitByteCount);
    EXPECT_EQ(read.indexDuration, declared->duration);
    EXPECT_EQ(read.deltaEntries.size(), declared->deltas.size());
    // Guards the indexing in the loop, which does nothing for a segment that declares no entries.
    ASSERT_EQ(read.indexEntries.size(), declared->entries.size());
    for (std::size_t i = 0; i < declared->entries.size(); ++i) {
        EXPECT_EQ(read.indexEntries[i].streamOffset, declared->entries[i].streamOffset) << i;
        EXPECT_EQ(read.indexEntries[i].temporalOffset, declared->entries[i].temporalOffset) << i;
        EXPECT_EQ(read.indexEntries[i].flags, declared->entries[i].flags) << i;
    }
    EXPECT_EQ(r.trace->count("pictureElement"), facts.frames);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTrace, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<Preset>& i) { return std::string(i.param.name); });

// What other writers put in header metadata, and the damage that must still end the read.
struct HeaderCase {
    const char* name;
    mxfsynth::Defect defect;
    int fatal;       // fatal findings of the full read
    // Where no fatal finding is expected, this is also the full number of level 2 findings
    // allowed.
    int unique;      // repeated-tag findings
    bool preface;    // a header metadata root reaches the handler
};

// One Defect is reused for the four cases: push_back stores a copy, and `d = {}` clears it so that
// no field of one case leaks into the next.
std::vector<HeaderCase> headerCases() {
    // A UL starts with 06.0e.2b.34 and this key does not. It serves both the dark KLV and the
    // private set.
    const mxfsynth::UL foreign = mxfsynth::ulFromHex("8053080036210804b3b398a51c9011d4");
    std::vector<HeaderCase> cases;
    mxfsynth::Defect d;
    d.kind = mxfsynth::DefectKind::DarkKlv;
    d.setName = "ContentStorage";
    d.darkKey = foreign;
    d.value = mxfsynth::Bytes(1000, 0xB3);
    cases.push_back({"dark KLV with a key that is no UL", d, 0, 0, true});
    d = {};
    d.kind = mxfsynth::DefectKind::PrivateSet;
    d.setName = "Preface";
    d.extraSet.key = foreign;
    d.extraSet.properties.push_back({0x3C0A, mxfsynth::UL{}, mxfsynth::Bytes(16, 0x77)});
    d.extraSet.properties.push_back({0x8001, mxfsynth::UL{}, mxfsynth::Bytes(3, 0x01)});
    cases.push_back({"private set with a key that is no UL", d, 0, 0, true});
    d = {};
    d.kind = mxfsynth::DefectKind::RepeatedTag;
    d.setName = "SourceClip";
    d.tag = 0x0000;
    // However often the tag comes back, the set must give one finding and not one for each repeat.
    d.repeat = 540;
    cases.push_back({"set with one tag repeated", d, 0, 1, true});
    d = {};
    d.kind = mxfsynth::DefectKind::DarkKlv;
    d.setName = "ContentStorage";
    d.darkKey = mxfsynth::UL{};  // a zeroed region is damage, not a key
    cases.push_back({"all-zero key", d, 1, 0, true});  // the sets before it still make a root
    return cases;
}

TEST(HeaderTolerance, ForeignKeysAreSteppedOverAndRepeatedTagsReportedOnce) {
    mxfsynth::FileDescription clean = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25);
    clean.partitions[0].headerPadding = 4096;
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the file holds a single defect.
        mxfsynth::FileDescription d = clean;
        d.defects = {c.defect};
        const mxfsynth::Bytes b = mxfsynth::build(d).bytes;
        const std::string bytes(b.begin(), b.end());
        FullRead r;
        r.factory = nullptr;
        auto reader = createTRUVReader(std::make_shared<std::istringstream>(bytes), TRUVValidationMode::Standard);
        auto factory = createTRUVDefaultMetadataFactory();
        // The factory and the reader report to the same handler, so the counts below cover
        // findings from both. The factory gets a plain pointer, while `r` keeps the handler alive.
        factory->setErrorHandler(r.errors.get());
        reader->setMetadataFactory(factory);
        reader->setErrorHandler(r.errors);
        reader->setStructureHandler(r.trace);
        reader->setMetadataHandler(r.trace);
        reader->read();
        EXPECT_EQ(r.errors->count(3), c.fatal) << r.errors->dump();
        int unique = 0;
        for (const auto& f : r.errors->findings) unique += f.id == E_MXF_ITEM_UNIQUE;
        EXPECT_EQ(unique, c.unique) << r.errors->dump();
        // Left out for the fatal case, where the damage may bring level 2 findings besides.
        if (c.fatal == 0) {
            EXPECT_EQ(r.errors->count(2), c.unique) << r.errors->dump();
        }
        EXPECT_EQ(r.trace->count("headerMetadata") > 0, c.preface);

        // The partial reader agrees, and says in its exception why it stopped.
        auto partial = createTRUVPartialReader(std::make_shared<std::istringstream>(bytes));
        // No error handler is set on this reader; what stops it is seen as an exception.
        if (c.fatal) {
            try {
                partial->readHeaderPartition();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                // rfind with position 0 tests for a prefix, so the rest of the message is free to
                // change.
                EXPECT_EQ(std::string(e.what()).rfind("invalid KLV key 00.00", 0), 0u) << e.what();
            }
        } else {
            EXPECT_NO_THROW(partial->readHeaderPartition());
        }
    }
}

// A file cut in its essence: one fatal finding, and the brackets still close.
TEST(HeaderTolerance, CutFileEndsOnOneFatalFinding) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25);
    mxfsynth::Defect cut;
    cut.kind = mxfsynth::DefectKind::Truncate;
    cut.truncateAt = 1000000;
    d.defects = {cut};
    const mxfsynth::Bytes b = mxfsynth::build(d).bytes;
    FullRead r = readBytes(std::string(b.begin(), b.end()));
    ASSERT_EQ(r.errors->count(3), 1) << r.errors->dump();
    // The fatal finding must also be the last one: nothing is reported after the read has given
    // up.
    EXPECT_EQ(r.errors->findings.back().level, 3) << r.errors->dump();
    EXPECT_EQ(r.trace->count("partition"), r.trace->count("endPartition"));
}

// Body partitions that all name a wrong footer: the first hundred each get their finding, the rest
// one count, and the reader keeps no record of each.
TEST(PartitionOffsets, ManyPartitionsNamingAnotherFooterEndInACount) {
    mxfsynth::PresetOptions options;
    options.frames = 10;
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, options);
    mxfsynth::Partition empty;
    empty.kind = mxfsynth::PartitionKind::Body;
    empty.fillAfterPack = false;
    // Inserted before the last partition, so that the footer stays at the end.
    d.partitions.insert(d.partitions.end() - 1, 250, empty);
    auto built = mxfsynth::build(d);
    std::uint64_t footer = 0;
    for (const auto& p : built.layout.partitions) {
        if (p.kind == mxfsynth::PartitionKind::Footer) {
            footer = p.thisPartition;
            continue;
        }
        // Writes the true footer offset plus 512, highest byte first. For an offset of 0x1200 the
        // sum is 0x1400, so byte 6 becomes 0x14 and byte 7 becomes 0. Only the bytes change; the
        // layout keeps the true values.
        for (int i = 0; i < 8; ++i)  // FooterPartition, 8 bytes at value offset 24
            built.bytes[p.pack.valueOffset + 24 + i] = static_cast<std::uint8_t>((p.footerPartition + 512) >> (56 - 8 * i));
    }
    FullRead r = readBytes(std::string(built.bytes.begin(), built.bytes.end()));
    std::vector<std::string> texts;
    for (const auto& f : r.errors->findings)
        if (f.id == E_MXF_PARTITION_FOOTER_OFFSET) texts.push_back(f.text);
    // A hundred single findings and the closing count.
    ASSERT_EQ(texts.size(), 101u) << r.errors->dump();
    // Every partition but the footer makes a wrong claim. With 252 partitions that is 251 claims,
    // and the last text would begin with "151 more partitions".
    const std::size_t claims = built.layout.partitions.size() - 1;
    EXPECT_EQ(texts.back(), std::to_string(claims - 100) + " more partitions name another FooterPartition than " +
                                std::to_string(footer) +
                                ", the footer partition's offset");
}

}  // namespace
}  // namespace test
}  // namespace truv
