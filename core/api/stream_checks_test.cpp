/*
 * Builds small MXF files from presets, makes one value of the stream wrong at a time, runs the
 * checker on them and compares what it reports with the expected lines. Data flows from a
 * FileDescription through an edit, mxfsynth::build and a scratch file to checker->check, whose
 * calls the recording callback keeps as text events. The fixture owns the checker, the callback
 * and the written paths, and each check clears the events first, so assertions see just the latest
 * run. Two plain tests at the end call the lookup and comparison functions directly, with no file
 * involved.
 */
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/catalogue.h"
#include "core/api/message_tables.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/stream_checks.h"
#include "core/api/uuid_output.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "testing/samples/temp_dir.h"

using namespace velk::veridane;
using mxfsynth::ItemKind;
using mxfsynth::PresetId;

namespace {

// Findings are picked out by these identifiers, so a new stream rule stays invisible to
// streamFindings until its identifier is added here.
const util::uuid kStreamIds[] = {headerPartitionSizeId, dataItemId,        editUnitSizeId,
                                 essenceElementId,      systemItemSizeId,  systemEssenceContainerId,
                                 contentPackageRateId};
// Kept apart from kStreamIds, so streamFindings never returns an index segment finding; the tests
// that care about it count it themselves.
const util::uuid kIndexSegmentLengthId = util::uuid::parse("1aa00205-4acf-11e2-bb4c-0800274531c1");

// Description edits: each makes one size (or one value) of the stream wrong.

std::vector<mxfsynth::ContentPackage*> packagesOf(mxfsynth::FileDescription& d) {
    // The pointers reach into the description's own vectors: edits through them change d, and they
    // dangle once a partition or package is added or removed. Positions run through all partitions
    // in file order, so package 3 is the fourth of the whole file, not of one partition.
    std::vector<mxfsynth::ContentPackage*> packages;
    for (auto& p : d.partitions)
        for (auto& cp : p.packages) packages.push_back(&cp);
    return packages;
}

std::vector<mxfsynth::Element*> elementsOf(mxfsynth::ContentPackage& cp, ItemKind kind) {
    // Adding or removing elements of cp invalidates these pointers; changing an element's value
    // does not.
    std::vector<mxfsynth::Element*> elements;
    for (auto& e : cp.elements)
        if (e.kind == kind) elements.push_back(&e);
    return elements;
}

// The kind alone is not enough to find the pack, because the package metadata set is a SystemItem
// too; the key tells them apart.
void forEachSystemPack(mxfsynth::FileDescription& d, const std::function<void(mxfsynth::Bytes&)>& edit) {
    for (auto* cp : packagesOf(d))
        for (auto* e : elementsOf(*cp, ItemKind::SystemItem))
            if (e->key == mxfsynth::tables::klvKey("SystemMetadataPack")) edit(e->value);
}

void setSystemLabel(mxfsynth::FileDescription& d, const char* name) {
    const mxfsynth::UL label = mxfsynth::tables::label(name);
    // The container label sits 7 bytes into the pack's value and is overwritten in place. The
    // value keeps its length, so the system item's size stays right and only the label rule can
    // react.
    forEachSystemPack(d, [&](mxfsynth::Bytes& v) { std::copy(label.begin(), label.end(), v.begin() + 7); });
}

// The generic multiple-wrappings label the checker expects in non-D-10 system items.
void useGenericSystemLabel(mxfsynth::FileDescription& d) { setSystemLabel(d, "EC.Multiple"); }

// Appends one element to each package, so it becomes the last one there and removeLastElement
// takes it off again. Item type 0x17 is one that elementKindOfKey counts as data.
void addDataElements(mxfsynth::FileDescription& d, std::size_t size) {
    for (auto* cp : packagesOf(d))
        cp->elements.push_back({ItemKind::Data, mxfsynth::tables::elementKey(0x17, 1, 0x01, 0),
                                mxfsynth::Bytes(size, 0), false});
}

// Replaces just the first element of that kind with zeros. A package or kind that isn't there
// makes at() throw, so a case that doesn't fit its preset fails instead of passing unedited.
void setElementSize(mxfsynth::FileDescription& d, std::size_t package, ItemKind kind, std::size_t size) {
    elementsOf(*packagesOf(d).at(package), kind).at(0)->value.assign(size, 0);
}

void growPackageMetadataSet(mxfsynth::FileDescription& d, std::size_t package) {
    for (auto* e : elementsOf(*packagesOf(d).at(package), ItemKind::SystemItem)) {
        if (e->key != mxfsynth::tables::klvKey("PackageMetadataSet")) continue;
        const mxfsynth::Bytes item = {0x89, 0x01, 0xf4};  // an item of 500 bytes
        // Tag, two length bytes and content go in together: 0x01f4 is 500, so the set stays well
        // formed and grows by 3 + 500 = 503 bytes.
        e->value.insert(e->value.end(), item.begin(), item.end());
        e->value.resize(e->value.size() + 500, 0);
    }
}

void removeLastElement(mxfsynth::FileDescription& d, std::size_t package) {
    packagesOf(d).at(package)->elements.pop_back();
}

// Fill that large needs lengths of more than three bytes.
void padHeader(mxfsynth::FileDescription& d, std::uint64_t bytes) {
    d.partitions[0].headerPadding = bytes;
    d.berSize = 5;
}

// Must match the text RecordingCallback stores for a result, since the tests compare whole lines.
std::string resultLine(int level, const util::uuid& id, std::uint32_t status) {
    return "result " + std::to_string(level) + " " + util::toString(id) + " " + englishSummaryText(status);
}

struct StreamChecks : testing::Test {
    void SetUp() override {
        setLanguage(English);
        checker = createVelkVeridane();
        checker->setCallback(&callback);
        checker->setLanguage("en");
    }
    void TearDown() override {
        destroyVelkVeridane(checker);
        // Files are removed only here, so a test that loops over many cases keeps all its files on
        // disk until it ends.
        for (const auto& p : paths) std::remove(p.c_str());
    }
    // Checks the file and answers its layout.
    mxfsynth::Layout check(const mxfsynth::FileDescription& d, std::uint32_t format4K) {
        mxfsynth::BuildResult built = mxfsynth::build(d);
        checkPath(writeFile(built.bytes), format4K);
        return built.layout;
    }
    std::string writeFile(const mxfsynth::Bytes& bytes) {
        // ctest runs the tests of this file side by side: each test writes names of its own.
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Twenty characters of the test name plus a running number, for instance
        // EachWrongSizeGivesIt0.MXF. Names of tests that write files must therefore differ within
        // their first twenty characters, or parallel runs would overwrite each other's files.
        const std::string path = scratchFolder() + "/" + test.substr(0, 20) + std::to_string(paths.size()) + ".MXF";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the checker opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        paths.push_back(path);
        return path;
    }
    int checkPath(const std::string& path, std::uint32_t format4K) {
        // Without this, findings of an earlier case in the same test would be counted again. It
        // empties the fixture's callback only, not another one a test has installed.
        callback.events.clear();
        const CheckOptions options{7, 3, format4K};
        return checker->check(path.c_str(), &options);
    }
    // Results with a stream-check identifier, each with the detail line that follows it.
    std::vector<std::string> streamFindings() const {
        std::vector<std::string> found;
        const auto& e = callback.events;
        for (std::size_t i = 0; i < e.size(); ++i)
            for (const util::uuid& id : kStreamIds)
                if (e[i].rfind("result ", 0) == 0 && e[i].find(util::toString(id)) != std::string::npos) {
                    // Takes the result and whatever event comes next, normally its message. A rule
                    // that reports twice thus gives four lines, which is how the exact comparison
                    // in the tests notices a repeat.
                    found.push_back(e[i]);
                    if (i + 1 < e.size()) found.push_back(e[i + 1]);
                }
        return found;
    }

    RecordingCallback callback;
    Veridane* checker = nullptr;
    std::vector<std::string> paths;
};

// One row of the table: preset and options give a valid description, edit spoils it, and the
// remaining fields say which finding must come out.
struct WrongSize {
    const char* name;
    PresetId preset;
    mxfsynth::PresetOptions options;
    std::uint32_t format4K;
    std::function<void(mxfsynth::FileDescription&)> edit;
    int level;  // 0: no finding
    util::uuid id;
    std::uint32_t status;
    // Takes the layout because some sizes are known only after building. It is null when level is
    // 0 and must not be called then, as an empty std::function throws.
    std::function<std::string(const mxfsynth::Layout&)> message;
};

mxfsynth::PresetOptions atRate(int numerator, int denominator) {
    mxfsynth::PresetOptions o;
    o.editRate = mxfsynth::Rational{numerator, denominator};
    return o;
}

mxfsynth::PresetOptions frames(std::int64_t n) {
    mxfsynth::PresetOptions o;
    o.frames = n;
    return o;
}

std::function<std::string(const mxfsynth::Layout&)> text(const std::string& message) {
    // Captures the message by copy, as the table outlives the argument.
    return [message](const mxfsynth::Layout&) { return message; };
}

// Every case but the last few gives exactly one finding; each edit makes one size wrong (twice
// where the rule reports once per file).
const std::vector<WrongSize>& wrongSizes() {
    static const std::vector<WrongSize> cases = {
        {"system item of 1024 bytes, twice", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             // The 503 extra bytes take the item from 512 to 1024 bytes, sizes being measured in
             // whole 512-byte steps. Two packages are wrong, yet one finding is expected.
             growPackageMetadataSet(d, 1);
             growPackageMetadataSet(d, 3);
         },
         1, systemItemSizeId, 9, text("Invalid System Item size - Actual 1024 bytes, Expected 512 bytes")},
        {"data element over the 59.94 maximum", PresetId::Mpeg2HD_720p50, atRate(60000, 1001), 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             // 3000 bytes plus key, length and fill measure 3072, which is 6 x 512 and above the
             // 2560 allowed at this rate.
             addDataElements(d, 3000);
         },
         1, dataItemId, 22, text("Invalid Data Item size - Actual 3072 bytes, Expected maximum 2560 bytes")},
        {"same data element at 25/1 is within 5632", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             // The same 3072 bytes stay under the limit of 5632 at 25/1, which shows that the
             // maximum depends on the edit rate.
             addDataElements(d, 3000);
         },
         0, {}, 0, nullptr},
        {"data element over the 25/1 maximum", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             addDataElements(d, 6000);
         },
         1, dataItemId, 22, text("Invalid Data Item size - Actual 6144 bytes, Expected maximum 5632 bytes")},
        {"data elements larger than the first package's, twice", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             addDataElements(d, 900);
             // The first package's 900 bytes measure 1024 and become the reference; 1400 bytes
             // measure 1536. Both are under 5632, so only the comparison with the first package
             // can fire, at level 3 and once for two offenders.
             setElementSize(d, 2, ItemKind::Data, 1400);
             setElementSize(d, 4, ItemKind::Data, 1400);
         },
         3, dataItemId, 34,
         text("Invalid Data Item size, larger than first edit unit - Actual 1536 bytes, Expected maximum 1024 bytes")},
        {"one data element fewer", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             addDataElements(d, 1000);
             // Takes off the data element just added, leaving 9 of 10 elements.
             removeLastElement(d, 3);
         },
         1, dataItemId, 22, text("Inconsistent number of essence elements 9 expected 10")},
        {"one data element more", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             addDataElements(d, 1000);
             packagesOf(d).at(3)->elements.push_back(packagesOf(d).at(3)->elements.back());
         },
         1, essenceElementId, 22, text("Inconsistent number of data elements 10 expected 10")},
        {"HD: a sound element fewer is not counted", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             useGenericSystemLabel(d);
             // No data element was added here, so one of the preset's own elements goes. The count
             // rule leaves this alone for HD, while the 4K case below reports 8 of 9.
             removeLastElement(d, 3);
         },
         0, {}, 0, nullptr},
        {"4K: a sound element fewer", PresetId::AvcLongGop4K_2160p50, {}, 1,
         [](auto& d) { removeLastElement(d, 1); },
         1, essenceElementId, 21, text("Inconsistent number of essence elements 8 expected 9")},
        {"4K: sound element size not constant", PresetId::AvcLongGop4K_2160p50, {}, 1,
         [](auto& d) { setElementSize(d, 3, ItemKind::Sound, 4000); },
         1, essenceElementId, 21, text("Sound element size is not constant 4096 expected 3072")},
        {"4K: audio element over 6144 bytes", PresetId::AvcLongGop4K_2160p50, {}, 1,
         [](auto& d) {
             // Every package gets the same size, so the rule on constant sound size stays quiet
             // and only the maximum is exceeded. This message quotes the value's own 7000 bytes,
             // not a size rounded up with key and fill.
             for (std::size_t p = 0; p < packagesOf(d).size(); ++p) setElementSize(d, p, ItemKind::Sound, 7000);
         },
         1, essenceElementId, 21, text("Invalid Audio element size - Actual 7000 bytes, Expected maximum 6144 bytes")},
        {"4K deck: data element over 2560", PresetId::AvcIntra4K_2160p50, frames(3), 1,
         [](auto& d) { addDataElements(d, 3000); },
         1, dataItemId, 22, text("Invalid Data Item size - Actual 3072 bytes, Expected maximum 2560 bytes")},
        {"4K server: the same data element is within 11776", PresetId::AvcIntra4K_2160p50, frames(3), 0,
         [](auto& d) { addDataElements(d, 3000); }, 0, {}, 0, nullptr},
        {"4K: edit unit over 8 MiB", PresetId::AvcLongGop4K_2160p50, {}, 1,
         [](auto& d) { setElementSize(d, 2, ItemKind::Picture, 8500000); },
         1, editUnitSizeId, 11,
         [](const mxfsynth::Layout& l) {
             // Reads the size of the very package that was edited. This holds only while the first
             // partition contains at least three packages, since setElementSize counts across
             // partitions.
             return "Invalid Edit Unit size - Actual " + std::to_string(l.partitions[0].packages[2].size) +
                    " bytes, Expected 8388608 bytes";
         }},
        {"4K: last edit unit over 8 MiB, with 8-byte lengths", PresetId::AvcLongGop4K_2160p50, {}, 1,
         [](auto& d) {
             d.berSize = 9;
             // No further package follows the last one, so its size has to be settled by what
             // comes after it; this case covers that ending together with the longer length
             // fields.
             setElementSize(d, packagesOf(d).size() - 1, ItemKind::Picture, 8500000);
         },
         1, editUnitSizeId, 11,
         [](const mxfsynth::Layout& l) {
             return "Invalid Edit Unit size - Actual " + std::to_string(l.partitions[0].packages.back().size) +
                    " bytes, Expected 8388608 bytes";
         }},
        {"4K CBE: picture size varies", PresetId::AvcIntra4K_2160p50, frames(4), 1,
         [](auto& d) { setElementSize(d, 2, ItemKind::Picture, 1250304 + 1000); },
         1, essenceElementId, 21, text("Picture item size is variable in a CBE file")},
        {"4K VBE: picture size may vary", PresetId::AvcIntra4K_2160p50,
         [] {
             mxfsynth::PresetOptions o = frames(4);
             // The index placement is the only difference in options from the case before: the
             // same varying picture size is a finding with constant edit units and none with this
             // index.
             o.index = mxfsynth::IndexPlacement::HeaderVBE;
             return o;
         }(),
         1, [](auto& d) { setElementSize(d, 2, ItemKind::Picture, 1250304 + 1000); }, 0, {}, 0, nullptr},
        {"4K deck: header partition over 31 MiB", PresetId::AvcIntra4K_2160p50, frames(2), 1,
         [](auto& d) { padHeader(d, 32u << 20); },
         1, headerPartitionSizeId, 4,
         [](const mxfsynth::Layout& l) {
             const auto& h = l.partitions[0];
             // The distance from pack to primer covers the partition pack and any fill after it,
             // which headerByteCount leaves out. The 32 MiB of padding alone is 33554432 bytes,
             // already over the limit of 32505856.
             const std::uint64_t total = h.primer->offset - h.pack.offset + h.headerByteCount + h.indexByteCount;
             return "Invalid Header partition size - Actual " + std::to_string(total) +
                    " bytes, Expected maximum 32505856 bytes";
         }},
        {"4K server: no header partition limit", PresetId::AvcIntra4K_2160p50, frames(2), 0,
         [](auto& d) { padHeader(d, 32u << 20); }, 0, {}, 0, nullptr},
        {"D-10 50 at 25/1 with the 525-line label", PresetId::D10_50_625i25, {}, 0,
         [](auto& d) { setSystemLabel(d, "EC.D10_50_525"); },
         1, systemEssenceContainerId, 4,
         text("Invalid System essence container - Actual 06.0E.2B.34.04.01.01.01.0D.01.03.01.02.01.02.01, "
              "Expected 06.0E.2B.34.04.01.01.01.0D.01.03.01.02.01.01.01")},
        {"MPEG-2 HD with its picture container as system label", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) { setSystemLabel(d, "EC.MPEGFrame"); }, 1, systemEssenceContainerId, 4,
         text("Invalid System essence container - Actual 06.0E.2B.34.04.01.01.02.0D.01.03.01.02.04.60.01, "
              "Expected 06.0E.2B.34.04.01.01.03.0D.01.03.01.02.7F.01.00")},
        {"rate byte 0x02 at 25/1", PresetId::Mpeg2HD_1080i25, {}, 0,
         [](auto& d) {
             // The label is corrected first so that the rate byte is the only thing wrong and the
             // exact comparison sees one finding.
             useGenericSystemLabel(d);
             forEachSystemPack(d, [](mxfsynth::Bytes& v) { v[1] = 0x02; });
         },
         1, contentPackageRateId, 29, text("Invalid Content Package Rate - Actual 02, Expected 04")},
    };
    return cases;
}

TEST_F(StreamChecks, EachWrongSizeGivesItsFindingOnce) {
    for (const WrongSize& c : wrongSizes()) {
        SCOPED_TRACE(c.name);
        // A fresh description for each case, so that edits never add up.
        mxfsynth::FileDescription d = mxfsynth::makePreset(c.preset, c.options);
        c.edit(d);
        const mxfsynth::Layout layout = check(d, c.format4K);
        if (c.level == 0) {
            EXPECT_EQ(std::vector<std::string>{}, streamFindings());
        } else {
            // Comparing the whole list checks presence, order and number at once; an extra finding
            // under any of the stream identifiers fails the case too.
            EXPECT_EQ((std::vector<std::string>{resultLine(c.level, c.id, c.status), "message " + c.message(layout)}),
                      streamFindings());
        }
        // The edits must leave a file that can still be read to the end, otherwise a missing
        // finding would prove nothing.
        EXPECT_EQ(0, callback.count("message Error reading file"));
    }
}

TEST_F(StreamChecks, CleanPresetsGiveNone) {
    for (const PresetId id : mxfsynth::allPresets()) {
        SCOPED_TRACE(mxfsynth::presetName(id));
        mxfsynth::FileDescription d = mxfsynth::makePreset(id);
        // The D-10 presets keep their own label, because the checker expects one that depends on
        // bit rate and edit rate there; the rest need the generic label to be free of findings.
        if (id != PresetId::D10_50_625i25 && id != PresetId::D10_40_625i25 && id != PresetId::D10_30_625i25)
            useGenericSystemLabel(d);
        // Both settings are tried on every preset, as the 4K option switches limits such as the
        // data item maximum and the header partition size.
        for (const std::uint32_t format4K : {0u, 1u}) {
            check(d, format4K);
            EXPECT_EQ(std::vector<std::string>{}, streamFindings());
            EXPECT_EQ(0, callback.count("result 1 " + util::toString(kIndexSegmentLengthId)));
            EXPECT_EQ(0, callback.count("message Error reading file"));
        }
    }
}

TEST_F(StreamChecks, ExternalSamplesGiveNone) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    for (const char* name : {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "op1a_avci100_1080i25_4xmono24.mxf",
                             "d10_50mbps_625i25_4ch24.mxf"}) {
        SCOPED_TRACE(name);
        const std::string path = vdntest::externalSample(name);
        // A missing sample has to fail here, because a file that never opens would also give no
        // stream findings.
        ASSERT_TRUE(std::ifstream(path).good()) << "missing fixture " << path;
        checkPath(path, 0);
        // Shows that the check really started, which gives the empty list below its meaning.
        EXPECT_EQ(1, callback.count("message Opening "));
        EXPECT_EQ(std::vector<std::string>{}, streamFindings());
        EXPECT_EQ(0, callback.count("message Error reading file"));
    }
}

// Index segments of 4K deck material should start every 480 edit units at 50/1.
TEST_F(StreamChecks, IndexSegmentsOf4KDeckMaterialStartEverySegmentLength) {
    mxfsynth::PresetOptions o;
    o.frames = 12;
    o.index = mxfsynth::IndexPlacement::BodyVBE;
    // Twelve frames in partitions of six give segments starting at 0 and 6. The second should
    // start near 480, so 6 is the position reported.
    o.bodyPartitionFrames = 6;
    check(mxfsynth::makePreset(PresetId::AvcLongGop4K_2160p50, o), 1);
    const std::string result = resultLine(1, kIndexSegmentLengthId, 25);
    const std::string message = "message Unexpected IndexSegment.indexStartPosition - 6 expected approximately 480";
    EXPECT_EQ(1, callback.count(result));
    EXPECT_EQ(1, callback.count(message));
}

// The footer repeats every body segment: the repeats are the same segments, kept once, so the
// segment that starts at 6 is still the one found out of place.
TEST_F(StreamChecks, RepeatedIndexSegmentsAreKeptOnce) {
    mxfsynth::PresetOptions o;
    o.frames = 12;
    o.index = mxfsynth::IndexPlacement::BodyVBE;
    o.bodyPartitionFrames = 6;
    auto d = mxfsynth::makePreset(PresetId::AvcLongGop4K_2160p50, o);
    // A copy is gathered before the footer's own index is replaced.
    std::vector<mxfsynth::IndexSegment> body;
    for (const auto& partition : d.partitions)
        if (partition.kind == mxfsynth::PartitionKind::Body)
            body.insert(body.end(), partition.index.begin(), partition.index.end());
    // Guards the premise: with a single segment there would be no start at 6 to find.
    ASSERT_EQ(body.size(), 2u);
    ASSERT_EQ(d.partitions.back().kind, mxfsynth::PartitionKind::Footer);
    d.partitions.back().index = body;
    // The footer has to name the same index stream as the segments it now carries.
    d.partitions.back().indexSID = body.front().indexSID;
    check(d, 1);
    // The file now holds starts 0, 6, 0, 6. Were the repeats kept as segments of their own, the
    // count or the reported position could change.
    EXPECT_EQ(1, callback.count(resultLine(1, kIndexSegmentLengthId, 25)));
    EXPECT_EQ(1, callback.count("message Unexpected IndexSegment.indexStartPosition - 6 expected approximately 480"));
}

TEST_F(StreamChecks, AStopAnswerToAFindingCancelsTheCheck) {
    struct StopAtSystemItem : RecordingCallback {
        bool reportResult(const char* file, CheckResult::Enum level, const util::uuid* id, const char* text) override {
            // Recorded before answering, so the finding that triggers the stop can still be
            // counted.
            RecordingCallback::reportResult(file, level, id, text);
            // Returning false asks the checker to stop. The identifier may be null, hence the test
            // before it is compared.
            return !(id && *id == systemItemSizeId);
        }
    } stopper;
    checker->setCallback(&stopper);
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25);
    useGenericSystemLabel(d);
    growPackageMetadataSet(d, 1);
    EXPECT_EQ(CheckResult::Aborted, checkPath(writeFile(mxfsynth::build(d).bytes), 0));
    EXPECT_EQ(1, stopper.count(resultLine(1, systemItemSizeId, 9)));
    // The stop takes effect at once: the message that normally follows this result is no longer
    // sent.
    EXPECT_EQ(0, stopper.count("message Invalid System Item size"));
    EXPECT_EQ(1, stopper.count("result 0 a7d70701-83e6-11e5-a800-00237d535bd8 Check Cancelled"));
}

TEST(StreamCheckTables, ElementKindsContentPackageRatesAndSystemLabels) {
    // The thirteenth byte decides the kind: 0x17 and 0x07 are data, 0x16 and 0x06 sound, and 0x15
    // falls to picture.
    EXPECT_EQ(kItemData, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.17.01.01.00")));
    // The eighth byte is 0x7f here instead of 0x01, so it must not take part in the match.
    EXPECT_EQ(kItemData, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.7f.0d.01.03.01.07.01.01.00")));
    EXPECT_EQ(kItemSound, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.16.08.03.00")));
    EXPECT_EQ(kItemSound, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.06.01.10.00")));
    EXPECT_EQ(kItemPicture, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00")));
    // Not a generic-container element key: a private sound-like key counts as picture.
    EXPECT_EQ(kItemPicture, elementKindOfKey(truv::keyFromString("06.0e.2b.34.01.02.01.01.0e.01.03.01.16.01.01.00")));

    EXPECT_EQ(0x03, contentPackageRateByte({24000, 1001}));
    EXPECT_EQ(0x0D, contentPackageRateByte({60000, 1001}));
    // 100/2 is the same rate as 50/1, so the lookup must go by value and not by the numerator and
    // denominator as written.
    EXPECT_EQ(0x0A, contentPackageRateByte({100, 2}));
    EXPECT_EQ(0x19, contentPackageRateByte({120000, 1001}));
    EXPECT_EQ(0x00, contentPackageRateByte({15, 1}));

    const auto d10 = [](std::uint32_t bitRate, truv::MXFRational rate) {
        const auto label = expectedSystemEssenceContainer(0x101, bitRate, rate);
        // Turns a missing label into text, so that cases with and without a label compare the same
        // way.
        return label ? label->toString() : std::string("none");
    };
    EXPECT_EQ("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01", d10(50000000, {25, 1}));
    EXPECT_EQ("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.04.01", d10(40000000, {30000, 1001}));
    EXPECT_EQ("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.05.01", d10(30000000, {25, 1}));
    // A D-10 bit rate outside 50, 40 and 30 Mbit/s has no label, and the function must say so
    // instead of picking the nearest.
    EXPECT_EQ("none", d10(45000000, {25, 1}));
    EXPECT_EQ("06.0e.2b.34.04.01.01.03.0d.01.03.01.02.7f.01.00",
              expectedSystemEssenceContainer(0x203, 0, {25, 1})->toString());
}

TEST(StreamCheckTables, DistinctIndexSegments) {
    truv::IndexTableSegment a;
    a.indexEditRate = {50, 1};
    a.indexDuration = 12;
    a.indexEntries.resize(2);
    a.indexEntries[1].posTable = {{1, 2}};
    truv::IndexTableSegment b = a;
    // The rate is written differently but has the same value, and the position differs, so the two
    // still count as one segment.
    b.indexEditRate = {100, 2};
    b.streamPosition = std::streampos(4096);  // a repetition elsewhere in the file
    EXPECT_TRUE(sameIndexSegment(a, b));
    // 2/4 equals 1/2, so position table entries are compared as fractions as well; 1/3 below is a
    // real difference.
    b.indexEntries[1].posTable = {{2, 4}};
    EXPECT_TRUE(sameIndexSegment(a, b));
    b.indexEntries[1].posTable = {{1, 3}};
    EXPECT_FALSE(sameIndexSegment(a, b));
    // Starting again from a leaves exactly one difference for each of the remaining checks.
    b = a;
    b.indexEntries[0].streamOffset = 1;
    EXPECT_FALSE(sameIndexSegment(a, b));
    b = a;
    b.deltaEntries.push_back({});
    EXPECT_FALSE(sameIndexSegment(a, b));
}

}  // namespace
