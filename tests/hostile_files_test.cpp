// Hostile files through the public checker: each ends with its findings and a result, never with
// undefined behaviour or a walk over every byte of the file.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"

namespace velk {
namespace veridane {
namespace {

using mxfsynth::Bytes;
using mxfsynth::PresetId;
using Lines = std::vector<std::string>;

struct Outcome {
    int level = -1;
    Lines all;
};

Outcome checkedBytes(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.path + "/" + name + ".mxf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    RecordingCallback callback;
    std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
    checker->setCallback(&callback);
    checker->setLanguage("en");
    CheckOptions options{7, 3, 0};
    Outcome o;
    o.level = checker->check(path.c_str(), &options);
    o.all = callback.steadyEvents();
    return o;
}

Lines containing(const Lines& lines, const std::string& part) {
    Lines out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return out;
}

std::string dump(const Lines& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// After the first picture's sequence extension, seven more whose frame_rate_extension_d is 31, in
// room taken from the zero stuffing at the picture's end (the element keeps its size). Scaled
// again by each, the rate would leave 32 bits.
void repeatFrameRateExtension(Bytes& file, const mxfsynth::Layout& layout) {
    const mxfsynth::ElementPlace* picture = nullptr;
    for (const auto& partition : layout.partitions)
        for (const auto& package : partition.packages)
            for (const auto& element : package.elements)
                if (!picture && element.kind == mxfsynth::ItemKind::Picture) picture = &element;
    ASSERT_NE(picture, nullptr);
    const auto begin = file.begin() + std::ptrdiff_t(picture->klv.valueOffset);
    const auto end = begin + std::ptrdiff_t(picture->klv.length);
    const Bytes code = {0x00, 0x00, 0x01, 0xB5};
    auto at = std::search(begin, end, code.begin(), code.end());
    while (at != end && (at + 4 == end || (at[4] >> 4) != 1)) at = std::search(at + 1, end, code.begin(), code.end());
    ASSERT_NE(at, end) << "no sequence extension";
    Bytes extension(at, at + 10);
    extension[9] |= 0x1F;
    constexpr int kCopies = 7;
    const std::ptrdiff_t room = kCopies * std::ptrdiff_t(extension.size());
    ASSERT_TRUE(std::all_of(end - room, end, [](std::uint8_t b) { return b == 0; })) << "no stuffing at the end";
    Bytes value(begin, end - room);
    Bytes copies;
    for (int i = 0; i < kCopies; ++i) copies.insert(copies.end(), extension.begin(), extension.end());
    value.insert(value.begin() + (at + 10 - begin), copies.begin(), copies.end());
    std::copy(value.begin(), value.end(), begin);
}

// The picture's rate, 25/32 after the extensions, is no rate of the formats: the same findings as
// any picture of another rate, and the check goes on to its end.
TEST(HostileFiles, RepeatedFrameRateExtensionsGiveTheRateAsAFinding) {
    const TempDir dir("veridane_hostile_rate");
    mxfsynth::PresetOptions hd;
    hd.frames = 50;
    hd.mpeg2Syntax = true;
    auto hdFile = mxfsynth::build(mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25, hd));
    repeatFrameRateExtension(hdFile.bytes, hdFile.layout);
    const Outcome longGop = checkedBytes(dir, "mpeg2hd", hdFile.bytes);
    // Neither finding has a summary row of its own: the error leaves the file at Warning.
    const std::string named = "result 3 1aa00503-4acf-11e2-bb4c-0800274531c1 The check found an error in the file: "
                              "unexpected frame_rate_code value";
    EXPECT_EQ(longGop.level, 3);
    EXPECT_EQ(containing(longGop.all, "frame_rate"),
              (Lines{named, "message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 13332, unexpected "
                     "frame_rate_code value",
                     "message WARN: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 13332, frame_rate_code "
                     "inconsistent with header metadata TimelineTrack.EditRate"}))
        << dump(longGop.all);
    EXPECT_EQ(longGop.all.back(), "message INFO: Validation complete") << dump(longGop.all);

    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto essence = mxfsynth::makeEssence(mxfsynth::EssenceKind::D10_50_625i25, 50, dir.path);
    mxfsynth::PresetOptions d10;
    d10.frames = 50;
    d10.essence = &essence;
    auto d10File = mxfsynth::build(mxfsynth::makePreset(PresetId::D10_50_625i25, d10));
    repeatFrameRateExtension(d10File.bytes, d10File.layout);
    const Outcome intra = checkedBytes(dir, "d10", d10File.bytes);
    // A D-10 picture of another rate than its family's is no picture the clip can hold.
    EXPECT_EQ(intra.level, 1);
    EXPECT_EQ(containing(intra.all, "Illegal Video Data Stream"),
              Lines{"result 1 1aa00503-4acf-11e2-bb4c-0800274531c1 Illegal Video Data Stream"})
        << dump(intra.all);
    EXPECT_EQ(containing(intra.all, "frame_rate"),
              (Lines{"message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 6676, unexpected "
                     "frame_rate_code value",
                     "message WARN: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 6676, frame_rate_code "
                     "inconsistent with header metadata TimelineTrack.EditRate"}))
        << dump(intra.all);
    EXPECT_EQ(intra.all.back(), "message INFO: Validation complete") << dump(intra.all);
}

// A D-10 clip of `frames` small pictures whose CBE index, open-ended (IndexDuration 0), says an
// edit unit is one byte: every byte of the essence is an edit unit, and its delta entries point
// between the elements of the clip.
Bytes byteUnitClip(std::int64_t frames, const mxfsynth::ElementaryStream& essence) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.essence = &essence;
    auto d = mxfsynth::makePreset(PresetId::D10_50_625i25, options);
    const auto written = mxfsynth::build(d).layout;
    for (std::size_t p = 0; p < d.partitions.size(); ++p)
        for (std::size_t i = 0; i < d.partitions[p].index.size(); ++i) {
            auto& segment = d.partitions[p].index[i];
            segment = written.partitions.at(p).index.at(i).segment;  // with the element deltas it derived
            segment.derive = false;
            segment.editUnitByteCount = 1;
            segment.duration = 0;
        }
    return mxfsynth::build(d).bytes;
}

mxfsynth::ElementaryStream smallPictures(std::int64_t frames) {
    mxfsynth::ElementaryStream essence;
    essence.frames.assign(std::size_t(frames), mxfsynth::EssenceFrame{Bytes(1000, 0), {}});
    return essence;
}

// 4 000 content packages of 64 000 bytes (system item at +0, picture at +512, sound at +2048) under
// an index whose edit unit is one byte: the walk's findings are those of one step per byte, the
// first hundred lines sent and the rest counted, without a step per byte being taken. None of
// these findings has a summary for an SD file, so the first of them is named in a warning row; the
// clip is refused for its pictures, which are shorter than a D-10 frame.
TEST(HostileFiles, OneByteEditUnitsOfAnOpenEndedIndex) {
    const TempDir dir("veridane_hostile_cbe");
    constexpr std::int64_t kFrames = 4000;
    const auto essence = smallPictures(kFrames);
    const Bytes bytes = byteUnitClip(kFrames, essence);
    const auto layout = [&] {
        mxfsynth::PresetOptions options;
        options.frames = kFrames;
        options.essence = &essence;
        return mxfsynth::build(mxfsynth::makePreset(PresetId::D10_50_625i25, options)).layout;
    }();
    const auto& first = layout.partitions.at(0).packages.at(0);
    const std::uint64_t size = first.size;
    std::vector<std::uint64_t> deltas;
    for (const auto& d : layout.partitions.at(0).index.at(0).segment.deltas) deltas.push_back(d.elementDelta);
    ASSERT_EQ(deltas, (std::vector<std::uint64_t>{0, 512, 2048}));
    ASSERT_EQ(size, 64000u);

    const Outcome o = checkedBytes(dir, "cbe", bytes);
    Lines expected = {"result 4 00000000-0000-0000-0000-000000000000 720x608 4:2:2 DLQ 50i LPCM 4ch",
                      "message INFO: Validating sequential read",
                      "result 1 1aa00503-4acf-11e2-bb4c-0800274531c1 Illegal Video Data Stream",
                      "message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ " +
                          std::to_string(first.offset + 532) + ", unexpected coded frame size value",
                      "message INFO: Validating index tables",
                      "result 3 4c4c0008-95d8-11e1-bbb2-109add4ac68c The check found an error in the file: "
                      "elementDelta is greater than editUnitByteCount",
                      "message ERROR: E_MXF_INDEX_CONSISTENT  elementDelta is greater than editUnitByteCount",
                      "message ERROR: E_MXF_INDEX_CONSISTENT  elementDelta is greater than editUnitByteCount",
                      "message ERROR: E_MXFVALIDATOR_KAG_EDIT_UNIT  @ " + std::to_string(first.offset + 1) +
                          ", edit unit is not KAG aligned"};
    // Each byte after the first package's start, each delta: no key there.
    for (std::uint64_t n = 0; n < 98; ++n)
        expected.push_back("message ERROR: E_MXF_INDEX_CONSISTENT  @ " +
                           std::to_string(first.offset + 1 + n / 3 + deltas[n % 3]) +
                           ", index offset doesn't point to essence Key");
    expected.push_back("message INFO: Validation complete");
    // Every edit unit after the first gives three findings but one per later package, where the
    // sound delta meets its sound element (the system item and picture of that package were met
    // by the sound delta of earlier units, each a finding of its own); the walk ends one byte
    // into the last package with two misses and "index offset points past end of essence".
    const std::uint64_t lines = 2 + 3 * (kFrames - 1) * size - (kFrames - 1) + 3;
    expected.push_back("message E_MXF_INDEX_CONSISTENT: " + std::to_string(lines - 100) +
                       " more lines of this finding left out");
    EXPECT_EQ(o.level, 1);
    EXPECT_EQ(o.all, expected) << dump(Lines(o.all.begin(), o.all.begin() + std::min<std::size_t>(o.all.size(), 12)));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
