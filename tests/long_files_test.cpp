// Long files laid out as the formats lay them out (and as bench/ makes its large ones): real
// ffmpeg/x264 frames repeated, several body partitions. Such a file is sound and checks OK with no
// finding at all.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"

namespace velk {
namespace veridane {
namespace {

// Copies of a stream that decodes on its own, back to back.
mxfsynth::ElementaryStream repeated(const mxfsynth::ElementaryStream& source, std::size_t frames) {
    mxfsynth::ElementaryStream out;
    for (std::size_t i = 0; i < frames; ++i) out.frames.push_back(source.frames[i % source.frames.size()]);
    return out;
}

std::vector<std::string> clean(const std::string& summary) {
    return {"result 4 00000000-0000-0000-0000-000000000000 " + summary, "message INFO: Validating sequential read",
            "message INFO: Validating index tables", "message INFO: Validation complete"};
}

// 250 frames of long GOP in body partitions of 240, each with the VBE segment of its frames. The
// 25 frames ffmpeg makes end on a whole open GOP, so the copies keep constant B-picture runs, and
// open GOPs test the index entries' key frames and random access flags.
TEST(LongFiles, LongGopInBodyPartitionsChecksOk) {
    const TempDir dir("veridane_long");
    const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir.path);
    const auto essence = repeated(source, 250);
    mxfsynth::PresetOptions options;
    options.essence = &essence;
    options.bodyPartitionFrames = 240;
    options.index = mxfsynth::IndexPlacement::BodyVBE;
    const std::string path = dir.path + "/longgop.mxf";
    mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options), path);
    EXPECT_EQ(checkedEvents(path), clean("1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"));
}

// AVC-Intra 100 in three body partitions, its CBE index in the first and repeated in the footer,
// a system item in every edit unit.
TEST(LongFiles, AvcIntraInBodyPartitionsChecksOk) {
    const TempDir dir("veridane_long");
    const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 25, dir.path);
    const auto essence = repeated(source, 50);
    mxfsynth::PresetOptions options;
    options.essence = &essence;
    options.frames = 50;
    options.bodyPartitionFrames = 20;
    options.index = mxfsynth::IndexPlacement::BodyAndFooterCBE;
    options.systemItem = true;
    const std::string path = dir.path + "/avci100.mxf";
    mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options), path);
    EXPECT_EQ(checkedEvents(path), clean("1920x1080 4:2:2 TESK-I 50i LPCM 8ch"));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
