// Three synthesiser presets, each with the callback trace that the contract in README.md gives for
// the layout the synthesiser records of its own bytes (offsets, sizes, fills); the reader's trace
// must match it kind by kind and position by position.
#include <gtest/gtest.h>
#include <algorithm>
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"
#include "mxfsynth/tables.h"
#include "test_util.h"

namespace truv {
namespace test {
namespace {

using Trace = std::vector<std::pair<std::string, std::int64_t>>;
using mxfsynth::ItemKind;

// The trace the contract gives for a file, from the synthesiser's record of what it wrote.
class ExpectedTrace {
public:
    explicit ExpectedTrace(const mxfsynth::Layout& layout) : layout_(layout) {
        for (const auto& p : layout.partitions) partition(p);
        if (layout.randomIndexPack) ev("randomIndexPack", layout.randomIndexPack->end());
        ev("endStream", layout.fileSize);
    }

    Trace events;
    std::vector<std::uint64_t> packSizes;

private:
    void ev(const char* kind, std::uint64_t at) { events.emplace_back(kind, static_cast<std::int64_t>(at)); }

    // The fill KLV that starts at `at`, if any.
    const mxfsynth::KlvPlace* fillAt(std::uint64_t at) const {
        for (const auto& f : layout_.fills)
            if (f.offset == at) return &f;
        return nullptr;
    }

    void partition(const mxfsynth::PartitionPlace& p) {
        std::uint64_t at = p.pack.end();
        if (const auto* f = fillAt(at)) at = f->end();
        packSizes.push_back(at - p.pack.offset);
        ev("partition", at);
        if (p.primer) {
            ev("startHeaderMetadata", p.primer->end());
            at += p.headerByteCount;
            ev("headerMetadata", at);
            ev("endHeaderMetadata", at);
        }
        if (!p.index.empty()) {
            ev("startIndexTable", at);
            for (const auto& s : p.index) ev("indexTableSegment", s.klv.end());
            at += p.indexByteCount;
            ev("endIndexTable", at);
        }
        for (const auto& cp : p.packages) {
            newPackage_ = true;
            for (const auto& e : cp.elements) element(e);
        }
        if (inContainer_) {
            ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
            ev("endContentPackage", lastEnd_);
            ev("endGenericContainer", lastEnd_);
            inContainer_ = false;
        }
        ev("endPartition", p.end);
    }

    static const char* callback(const mxfsynth::ElementPlace& e) {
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
        const int form = berBytes == 1 ? 1 : static_cast<int>(0x80 + berBytes - 1);
        if (!inContainer_) ev("startGenericContainer", v);
        if (form_ != form) ev("setLengthForm", v), form_ = form;
        if (!inContainer_ || newPackage_) {
            if (inContainer_) {
                ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
                ev("endContentPackage", lastEnd_);
            }
            ev("startContentPackage", v);
            system_ = false;
            type_ = -1;
        }
        inContainer_ = true;
        newPackage_ = false;
        if (system && !system_) ev("startSystemItem", v), system_ = true;
        if (!system) {
            if (system_) ev("endSystemItem", lastEnd_), system_ = false;
            if (type_ != type) {
                if (type_ >= 0) ev("endEssenceItem", lastEnd_);
                ev("startEssenceItem", v);
                type_ = type;
            }
            ev("acceptElement", v);
        }
        ev(callback(e), e.klv.end());
        lastEnd_ = e.klv.end();
        if (const auto* f = fillAt(e.klv.end())) ev("fillItem", f->valueOffset);
    }

    const mxfsynth::Layout& layout_;
    bool inContainer_ = false, newPackage_ = false, system_ = false;
    int type_ = -1;
    int form_ = -1;
    std::uint64_t lastEnd_ = 0;
};

struct Preset {
    const char* name;
    mxfsynth::PresetId id;
    std::int64_t frames;
};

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
    const ExpectedTrace expected(built.layout);

    FullRead r = readBytes(std::string(built.bytes.begin(), built.bytes.end()), true);
    EXPECT_TRUE(r.errors->findings.empty()) << r.errors->dump();
    Trace actual;
    std::vector<std::uint64_t> packSizes;
    for (const auto& e : r.trace->events) {
        if (e.kind == "runIn" || e.kind == "startStream") continue;
        actual.emplace_back(e.kind, e.position);
        if (e.kind == "partition") packSizes.push_back(e.a);
    }
    ASSERT_EQ(actual.size(), expected.events.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected.events[i]) << "event " << i;
    EXPECT_EQ(packSizes, expected.packSizes);
    ASSERT_GE(r.trace->events.size(), 2u);
    EXPECT_EQ(r.trace->events[0].kind, "runIn");
    EXPECT_EQ(r.trace->events[1].kind, "startStream");

    // what the preset declares: UMIDs in the package metadata sets, the index kind and its values
    const auto facts = mxfsynth::presetFacts(GetParam().id, options);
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
    ASSERT_TRUE(declared);
    ASSERT_EQ(r.trace->segments.size(), 1u);
    const IndexTableSegment& read = r.trace->segments[0];
    EXPECT_EQ(read.editUnitByteCount, declared->editUnitByteCount);
    EXPECT_EQ(read.indexDuration, declared->duration);
    EXPECT_EQ(read.deltaEntries.size(), declared->deltas.size());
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

}  // namespace
}  // namespace test
}  // namespace truv
