// The AVC links of the chain on whole files: the external AVC-Intra sample and files wrapped
// by the synthesiser around ffmpeg/x264 streams. A sound file gives no AVC finding.
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>
#include "core/api/message_ids.h"
#include "core/essence/avc/avc_test_writer.h"
#include "core/mxf/mxf_file_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "core/util/cmd.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace {

struct Finding {
    int level;
    util::uuid id;
    std::string text;
};

class Recorder : public ErrorLogger {
public:
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        findings.push_back({level, id, text});
    }
    void fatalError(const util::uuid& id, const std::string& text) override { report(id, Fatal, text); }
    std::vector<Finding> findings;
};

bool isAvcFinding(const util::uuid& id) {
    for (const auto& own :
         {E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA, E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS,
          E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PICTURE_SIZE, E_MXFVALIDATOR_AVC_BITSTREAM_ERROR,
          E_MXFVALIDATOR_AVC_WRAPPING, E_MXFVALIDATOR_AVC_BITSTREAM_END_OF_SEQ,
          E_MXFVALIDATOR_AVC_BITSTREAM_NAL_STRUCTURE, E_MXFVALIDATOR_UNEXPECTED_HDR_WCG_SIGNALLING,
          E_MXFVALIDATOR_NOT_RECOMMENDED_HDR_WCG_SIGNALLING})
        if (own == id) return true;
    return false;
}

std::vector<Finding> findingsOf(const std::string& path) {
    auto logger = std::make_shared<Recorder>();
    MXFFileValidator validator("");
    validator.validate(path, 0, logger);
    return logger->findings;
}

std::vector<std::string> avcFindings(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& f : findingsOf(path))
        if (isAvcFinding(f.id)) out.push_back(std::to_string(f.level) + " " + f.text);
    return out;
}

std::string tempDir() {
    static const TempDir dir("avc_files");
    return dir.path;
}

std::string wrapped(mxfsynth::PresetId preset, mxfsynth::EssenceKind kind, int frames, const std::string& name) {
    mxfsynth::ElementaryStream es = mxfsynth::makeEssence(kind, frames, tempDir());
    mxfsynth::PresetOptions options;
    options.frames = static_cast<std::int64_t>(es.frames.size());
    options.essence = &es;
    const std::string path = tempDir() + "/" + name;
    mxfsynth::buildFile(mxfsynth::makePreset(preset, options), path);
    return path;
}

// x264's default AVC-Intra flavour (which the external sample's encoding used) writes no overscan
// information and no video signal type, which the AVC-Intra HD rules ask for.
const std::vector<std::string> kX264Deviations = {
    "1 unexpected overscan_info_present_flag value",
    "1 unexpected video_signal_type_present_flag value",
};
// The external sample's wrapper writes no colour primaries, transfer characteristic or coding
// equations, and the accepted combinations all name at least a transfer characteristic.
const std::string kNoColourLabels =
    "1 unexpected combination of MXF header metadata, Acquisition metadata and AVC bitstream Colour Primaries, "
    "Transfer Characteristics and Coding Equations";

TEST(AVCFiles, ExternalAvcIntra100SampleHasOnlyEncoderAndWrapperFindings) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string path = vdntest::externalSample("op1a_avci100_1080i25_4xmono24.mxf");
    auto expected = kX264Deviations;
    expected.push_back(kNoColourLabels);
    EXPECT_EQ(expected, avcFindings(path));
}

TEST(AVCFiles, SynthesisedAvcIntraHasOnlyTheClass50HeaderFindings) {
    const struct {
        mxfsynth::PresetId preset;
        mxfsynth::EssenceKind kind;
        const char* name;
    } cases[] = {
        {mxfsynth::PresetId::AvcIntra100_1080i25, mxfsynth::EssenceKind::AvcIntra100_1080i25, "avci100.mxf"},
        {mxfsynth::PresetId::AvcIntra50_1080i25, mxfsynth::EssenceKind::AvcIntra50_1080i25, "avci50.mxf"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        // The synthesiser's class-50 header says level 4.1 and 4:2:2 (as the format rules know the
        // format); the class-50 stream x264 makes is level 4 and 4:2:0.
        if (c.preset == mxfsynth::PresetId::AvcIntra50_1080i25)
            expected = {"1 inconsistent AVC level",
                        "1 chroma_format_idc inconsistent with header metadata CDCIPictureDescriptor.Subsampling"};
        EXPECT_EQ(expected, avcFindings(wrapped(c.preset, c.kind, 6, c.name))) << c.name;
    }
}

// A long-GOP High 4:2:2 10-bit stream (IBBP, open GOPs of 24) in the 4K long-GOP preset at 25/1.
// 49 frames, so that the last GOP is the lone closing I with its two leading B pictures (GOPs
// count in decoding order, where an open GOP's leading pictures follow its I).
TEST(AVCFiles, SynthesisedLongGopHigh422IsClean) {
    const std::string stream = tempDir() + "/longgop.h264";
    ASSERT_EQ(0, mxfsynth::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=3840x2160:rate=25", "-frames:v", "49", "-fflags", "+bitexact",
                                       "-vf", "setsar=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                       "yuv422p10le", "-profile:v", "high422", "-level:v", "5.1", "-g", "24", "-bf",
                                       "2", "-refs", "2", "-x264-params", "open-gop=1:scenecut=0:b-adapt=0:b-pyramid=none:force-cfr=1",
                                       "-flags:v", "+bitexact", "-threads", "1", "-f", "h264", stream}));
    std::ifstream in(stream, std::ios::binary);
    mxfsynth::Bytes bytes = vdntest::restOfBytes<mxfsynth::Bytes>(in);
    mxfsynth::ElementaryStream es = mxfsynth::splitAvc(bytes);
    mxfsynth::PresetOptions options;
    options.frames = static_cast<std::int64_t>(es.frames.size());
    options.essence = &es;
    options.editRate = mxfsynth::Rational{25, 1};
    const std::string path = tempDir() + "/longgop.mxf";
    mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::AvcLongGop4K_2160p50, options), path);
    EXPECT_EQ(std::vector<std::string>{}, avcFindings(path));
}

// A long-GOP file whose pictures are the given access units (all flagged as I frames).
std::string hostileFile(const std::vector<mxfsynth::Bytes>& units, const std::string& name) {
    mxfsynth::ElementaryStream es;
    for (const auto& unit : units) es.frames.push_back({unit, {}});
    mxfsynth::PresetOptions options;
    options.frames = static_cast<std::int64_t>(es.frames.size());
    options.essence = &es;
    options.editRate = mxfsynth::Rational{25, 1};
    const std::string path = tempDir() + "/" + name;
    mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::AvcLongGop4K_2160p50, options), path);
    return path;
}

std::vector<std::string> bitstreamErrors(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& f : findingsOf(path))
        if (f.id == E_MXFVALIDATOR_AVC_BITSTREAM_ERROR) out.push_back(f.text);
    return out;
}

// An exp-Golomb code with a prefix of 64 zeros: the reader gives its largest value.
void hugeUe(avctest::BitWriter& w) {
    w.u(0, 32);
    w.u(0, 32);
    w.u(1, 1);
}

// The picture parameter set with slice groups of a box-out map whose change rate wraps to 0.
mxfsynth::Bytes wrappingChangeRatePps() {
    avctest::BitWriter w;
    w.ue(0);  // pic_parameter_set_id
    w.ue(0);  // seq_parameter_set_id
    w.flag(false);
    w.flag(false);
    w.ue(1);  // num_slice_groups_minus1
    w.ue(3);  // slice_group_map_type
    w.flag(false);
    hugeUe(w);  // slice_group_change_rate_minus1
    w.ue(0);
    w.ue(0);
    w.flag(false);
    w.u(0, 2);
    w.se(0);
    w.se(0);
    w.se(0);
    w.flag(true);  // deblocking_filter_control_present_flag
    w.flag(false);
    w.flag(false);
    w.trailing();
    return avctest::nal(3, 8, w.bytes());
}

// A sequence parameter set of picture order count type 1 whose offset_for_ref_frame has a
// 64-zero prefix, the rest as basicSps() gives it.
mxfsynth::Bytes hugeOffsetSps() {
    const auto s = avctest::basicSps();
    avctest::BitWriter w;
    w.u(66, 8);  // profile without the chroma block
    w.u(0, 8);
    w.u(41, 8);
    w.ue(0);
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(1);  // pic_order_cnt_type
    w.flag(false);
    w.se(0);
    w.se(0);
    w.ue(1);
    hugeUe(w);  // offset_for_ref_frame[0]
    w.ue(1);
    w.flag(false);
    w.ue(s.pic_width_in_mbs_minus1);
    w.ue(s.pic_height_in_map_units_minus1);
    w.flag(true);
    w.flag(true);
    w.flag(false);
    w.flag(false);
    w.trailing();
    return avctest::nal(3, 7, w.bytes());
}

mxfsynth::Bytes unit(std::initializer_list<mxfsynth::Bytes> nals) {
    mxfsynth::Bytes out = avctest::aud();
    for (const auto& n : nals) avctest::append(out, n);
    return out;
}

// Streams made to break the parser's arithmetic or memory: each ends the parse of its access
// unit with one finding, and the check runs to its end.
TEST(AVCFiles, HostileParameterSetsAreFindings) {
    using namespace avctest;
    const auto s = basicSps();
    const auto p = basicPps();
    const std::string prefix = "error parsing AVC bitstream: assertion failure: ";

    // Slices that divide by the wrapped change rate, three pictures.
    std::vector<mxfsynth::Bytes> groups(3, unit({sps(s), wrappingChangeRatePps(), slice(Slice{}, s, p)}));

    // Sequence parameter sets with every id from 0 on, 4096 in each of 64 pictures.
    mxfsynth::Bytes floodPicture = aud();
    for (std::uint64_t id = 0; id < 4096; ++id) {
        auto many = s;
        many.seq_parameter_set_id = id;
        append(floodPicture, sps(many));
    }
    const std::vector<mxfsynth::Bytes> flood(64, floodPicture);

    // Offsets of 2^31 - 1: the third picture's count is 2^32 - 2.
    auto type1 = s;
    type1.pic_order_cnt_type = 1;
    type1.offset_for_ref_frame = {2147483647};
    std::vector<mxfsynth::Bytes> counts{unit({sps(type1), pps(p), slice(Slice{}, type1, p)})};
    for (std::uint64_t n = 1; n <= 2; ++n) {
        Slice next;
        next.nalType = 1;
        next.sliceType = 5;
        next.frameNum = n;
        counts.push_back(unit({slice(next, type1, p)}));
    }

    const struct {
        const char* name;
        std::vector<mxfsynth::Bytes> units;
        std::vector<std::string> findings;
    } cases[] = {
        {"slice group change rate wrapping to zero", groups,
         std::vector<std::string>(3, prefix + "valid slice_group_change_rate_minus1")},
        {"sequence parameter set ids beyond 31", flood,
         std::vector<std::string>(64, prefix + "valid seq_parameter_set_id")},
        {"offset_for_ref_frame beyond 31 bits", {unit({hugeOffsetSps()})}, {prefix + "valid offset_for_ref_frame"}},
        {"picture order count beyond 32 bits", counts, {prefix + "valid picture order count"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.findings, bitstreamErrors(hostileFile(c.units, "hostile.mxf"))) << c.name;
}

}  // namespace
}  // namespace veridane
}  // namespace velk
