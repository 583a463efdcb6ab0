// Clips of other writers: the external samples and ffmpeg-made files import to a code, never a crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testing/writeraccess/metalib_access.h"
#include "testing/samples/external_samples.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/samples/temp_dir.h"
#include "writer/metalib/mxf_platform.h"
#include "testing/samples/read_whole.h"

namespace {

using mehftest::ClipImport;

// With UMID kind 1, the default of runImport, the Opt tag stored here puts mehfJudgeClipFormat in
// its mode 2, so the expected codes below hold for that mode only.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        mehftest::Diagnostics::install();
        MetaLibTestAccess::resetPlatformInfo();
        mehftest::storeOptPlatform();
    }
    // The platform parameters belong to the process and not to the fixture, so they are cleared
    // again for the tests that follow.
    void TearDown() override { MetaLibTestAccess::resetPlatformInfo(); }
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
};

// Reads the whole file first, because the entry points work on addresses inside r.bytes. The
// result owns both the bytes and the record, and a stage that was not reached keeps its code 1.
ClipImport importFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    ClipImport r;
    r.bytes = vdntest::restOfBytes(in);
    mehftest::runImport(r);
    return r;
}

// The name is both the label in failure messages and the file name: whole for the external
// samples, without the extension for the clips made here.
struct Expected {
    const char* name;
    std::int32_t hpp, hdr, fpp;  // 1: not reached
    std::int32_t codec;          // after the header metadata
};

// The codec is read from the copy taken after the header metadata, since the footer pack import
// writes its own codec over the common area. It stays 0 when the import stops at the header pack.
void expectImport(const Expected& e, const ClipImport& r) {
    EXPECT_EQ(r.hpp, e.hpp) << e.name;
    EXPECT_EQ(r.hdr, e.hdr) << e.name;
    EXPECT_EQ(r.fpp, e.fpp) << e.name;
    EXPECT_EQ(r.afterHeader.videoCodec, e.codec) << e.name;
}

TEST_F(Files, ExternalSamples) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const Expected samples[] = {
        // Their sets carry items outside the engine's item table (-40028); the footers hold no metadata.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", 0, MEHF_W_UNKNOWN_TAG, 0, 20},
        {"d10_50mbps_625i25_4ch24.mxf", 0, MEHF_W_UNKNOWN_TAG, 0, 8},
        // KAG 1: the pack and its fill take 1,322 bytes, more than the 512-byte pack area.
        {"op1a_avci100_1080i25_4xmono24.mxf", MEHF_E_LENGTH, 1, 1, 0},
    };
    // A warning such as MEHF_W_UNKNOWN_TAG lets runImport go on to the footer pack, hence the 0
    // there. The length error of the third sample ends the run at once and leaves both later codes
    // at 1.
    for (const Expected& e : samples) expectImport(e, importFile(vdntest::externalSample(e.name)));
}

struct Recipe {
    Expected expected;
    const char* format;
    const char* args;
};

// Splits on white space alone and knows no quotes, so no single argument in a recipe may contain a
// space.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST_F(Files, FfmpegMadeClips) {
    if (mxfsynth::runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-version"}, "/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // The d10 row shows the judge at work: codec 8 in mode 2 needs four or eight channels and gets
    // one. Its codec is still reported, because the results are copied before the judge runs.
    const Recipe recipes[] = {
        // Minor version 3 (-40011); one sound channel, which the judge refuses (-40909).
        {{"d10", MEHF_W_VERSION, MEHF_J_AUDIO_LAYOUT, 1, 8}, "mxf_d10",
         "-map 0:v -map 1:a -vf scale=720:608,setsar=1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M "
         "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 3 "
         "-g 1 -flags:v +ildct+ilme+low_delay+bitexact -dc 10 -ps 1 -top 1 -threads 2 -c:a pcm_s16le -ar 48000"},
        // MaxGOP 0 in the MPEG-2 descriptor (-40132).
        {{"mpeg2_hd", 0, MEHF_E_ITEM_VALUE, 1, 0}, "mxf",
         "-map 0:v -map 1:a -map 1:a -vf scale=1920:1080,setsar=1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 "
         "-threads 1 -flags:v +ildct+ilme+bitexact -c:a pcm_s24le -ar 48000"},
        // One sound channel where DV takes four of 16 bits (-40026); minor version 3 in both packs.
        {{"dv", MEHF_W_VERSION, MEHF_W_AUDIO, MEHF_W_FOOTER_INCOMPLETE, 5}, "mxf", "-map 0:v -map 1:a -vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000"},
        // No SignalStandard in the picture descriptor (-40132).
        {{"avc_intra", 0, MEHF_E_ITEM_VALUE, 1, 0}, "mxf",
         "-map 0:v -map 1:a -vf scale=1920:1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -c:a pcm_s24le "
         "-ar 48000"},
    };
    const TempDir dir("mehf_files");
    for (const Recipe& rc : recipes) {
        const std::string out = dir.path + "/" + rc.expected.name + ".mxf";
        // The picture is input 0 and the tone input 1, which the -map options of the recipes count
        // on. At 25 frames per second, 0.48 seconds make 12 frames.
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                         "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                                         "sine=frequency=1000:sample_rate=48000", "-t", "0.48", "-fflags", "+bitexact"};
        for (const std::string& w : words(rc.args)) argv.push_back(w);
        // ffmpeg applies options to the file named after them, so the output path has to come
        // last.
        for (const std::string& w : {std::string("-f"), std::string(rc.format), out}) argv.push_back(w);
        ASSERT_EQ(mxfsynth::runProgram(argv), 0) << rc.expected.name;
        expectImport(rc.expected, importFile(out));
    }
}

}  // namespace
