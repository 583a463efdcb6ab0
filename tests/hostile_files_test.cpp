// Hostile files through the public checker: each ends with its findings and a result, never with
// undefined behaviour or a walk over every byte of the file.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "api/Veridane.h"
#include "api/recording_callback_test_support.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/essence.h"
#include "mxfsynth/presets.h"
#include "temp_dir.h"
#include "tool_output.h"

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
    EXPECT_EQ(longGop.level, 4);  // neither finding has a summary for an HD file
    EXPECT_EQ(containing(longGop.all, "frame_rate"),
              (Lines{"message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 13332, unexpected "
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
    EXPECT_EQ(intra.level, 4);
    EXPECT_EQ(containing(intra.all, "frame_rate"),
              (Lines{"message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 6676, unexpected "
                     "frame_rate_code value",
                     "message WARN: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 6676, frame_rate_code "
                     "inconsistent with header metadata TimelineTrack.EditRate"}))
        << dump(intra.all);
    EXPECT_EQ(intra.all.back(), "message INFO: Validation complete") << dump(intra.all);
}

}  // namespace
}  // namespace veridane
}  // namespace velk
