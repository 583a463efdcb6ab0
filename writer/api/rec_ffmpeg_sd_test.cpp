// Standard-definition clips of another writer (Debian's ffmpeg: D-10 from its D-10 muxer, DV from its
// MXF muxer) through the exported clip writer, and D-10 headers whose MPEG video descriptor says
// something other than D-10 refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_synth_edits.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/rec_volume_check_support.h"
#include "testing/samples/temp_dir.h"

using namespace NorlWriter;

namespace {

using Args = std::vector<std::string>;

bool have(const char* tool) { return std::system((std::string(tool) + " -version >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::uint8_t> ffmpegFile(const std::string& path, const Args& args) {
    Args argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + path);
    return rectest::readFile(path);
}

Args sources(const std::string& size, const std::string& rate, int frames, int tracks, int channels) {
    Args a = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
              "sine=frequency=1000:sample_rate=48000", "-frames:v", std::to_string(frames), "-fflags", "+bitexact",
              "-map", "0:v"};
    for (int t = 0; t < tracks; ++t) a.insert(a.end(), {"-map", "1:a"});
    a.insert(a.end(), {"-ac", std::to_string(channels), "-ar", "48000", "-shortest"});
    return a;
}

// D-10 as the muxer takes it: intra 4:2:2 pictures of exactly the rate's frame size.
Args d10(const std::string& size, const std::string& rate, int frames, int mbps, const std::string& pcm, int channels) {
    const std::string bits = std::to_string(mbps) + "M";
    // The VBV buffer holds one frame: bits a second over frames a second, rounded up.
    const long long frame = rate == "25" ? mbps * 40000LL : (mbps * 1001000LL + 29) / 30;
    Args a = sources(size, rate, frames, 1, channels);
    a.insert(a.end(), {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-profile:v", "0",
                       "-level:v", "5", "-b:v", bits, "-minrate", bits, "-maxrate", bits, "-bufsize",
                       std::to_string(frame), "-rc_init_occupancy", std::to_string(frame), "-dc", "10", "-intra_vlc",
                       "1", "-non_linear_quant", "1", "-qmax", "12", "-ps", "1", "-flags:v", "+ildct+ilme+bitexact",
                       "-top", "1", "-threads", "2", "-c:a", pcm, "-f", "mxf_d10"});
    return a;
}

// The picture descriptor of every such set in the header becomes an MPEG video descriptor (its CDCI
// items stay: the MPEG video descriptor extends the CDCI one).
void describeAsMpeg(std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t cdci[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                          0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
    int changed = 0;
    for (std::size_t i = 0; i + 16 <= bytes.size() && i < (1u << 20); ++i)
        if (std::equal(cdci, cdci + 16, bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
            bytes[i + 14] = 0x51;
            ++changed;
        }
    ASSERT_GT(changed, 0);
}

// ffmpeg's muxers write the lengths of their short header sets in the short form; the disc
// layout's framing takes 4-byte lengths only, so each of their files is refused before a frame.
void expectLengthFormRefused(const std::vector<std::uint8_t>& bytes) {
    const rectest::Written w = rectest::record(L"", L"C0001", bytes);
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, kBadLengthForm) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.message, "Body Length not 4-byte BER long-form.");
    EXPECT_EQ(w.point, errorpoint::klvLengthForm);
}

TEST(FfmpegSd, D10OfTheMuxerIsRefusedForItsLengthFormWhicheverDescriptorCarriesIt) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("ffmpeg_d10");
    const struct {
        const char* name;
        Args args;
        bool asMpeg = false;
    } cases[] = {
        {"50 625 4x24", d10("720x608", "25", 110, 50, "pcm_s24le", 4)},
        {"40 625 8x16", d10("720x608", "25", 60, 40, "pcm_s16le", 8)},
        {"30 625 4x24", d10("720x608", "25", 60, 30, "pcm_s24le", 4)},
        // Debian's ffmpeg makes 525 D-10 at 30 Mbit/s only: at 40 and 50 its pictures are a byte
        // longer than the muxer's frame.
        {"30 525 8x16", d10("720x512", "30000/1001", 130, 30, "pcm_s16le", 8)},
        {"50 625 4x24 MPEG video descriptor", d10("720x608", "25", 60, 50, "pcm_s24le", 4), true},
        {"30 525 4x24 MPEG video descriptor", d10("720x512", "30000/1001", 70, 30, "pcm_s24le", 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = ffmpegFile(dir.path + "/d10.mxf", c.args);
        if (c.asMpeg) describeAsMpeg(bytes);
        expectLengthFormRefused(bytes);
    }
}

// D-10 as a writer describes it in an MPEG video descriptor, with the intra-only MPEG items.
void mpegD10(mxfsynth::PictureTrack& p, std::uint32_t bitRate) {
    p.kind = mxfsynth::PictureDescriptorKind::MPEG;
    p.signalStandard = 1;
    mxfsynth::MpegProperties m;
    m.lowDelay = false;
    m.closedGOP = true;
    m.identicalGOP = true;
    m.maxGOP = 1;
    m.maxBPictureCount = 0;
    m.bitRate = bitRate;
    m.profileAndLevel = 0x85;
    p.mpeg = m;
}

// Under a D-10 label an MPEG video descriptor is taken when it describes D-10, and refused as any
// header the analysis cannot take when it does not; under an HD label its HD rules stand.
TEST(FfmpegSd, AnMpegVideoDescriptorCarriesD10OnlyWhenItDescribesD10) {
    using mxfsynth::PresetId;
    const struct {
        const char* what;
        PresetId preset;
        std::function<void(mxfsynth::PictureTrack&)> edit;
        bool recorded;
    } cases[] = {
        {"D-10 50", PresetId::D10_50_625i25, [](mxfsynth::PictureTrack& p) { mpegD10(p, 50000000); }, true},
        {"D-10 30", PresetId::D10_30_625i25, [](mxfsynth::PictureTrack& p) { mpegD10(p, 30000000); }, true},
        {"D-10 50, 16:9", PresetId::D10_50_625i25,
         [](mxfsynth::PictureTrack& p) {
             mpegD10(p, 50000000);
             p.aspectRatio = {16, 9};
         },
         true},
        {"D-10 50, 1920 wide", PresetId::D10_50_625i25,
         [](mxfsynth::PictureTrack& p) {
             mpegD10(p, 50000000);
             p.storedWidth = 1920;
         },
         false},
        {"D-10 50, height 0", PresetId::D10_50_625i25,
         [](mxfsynth::PictureTrack& p) {
             mpegD10(p, 50000000);
             p.storedHeight = 0;
         },
         false},
        {"D-10 50 625, 525's height", PresetId::D10_50_625i25,
         [](mxfsynth::PictureTrack& p) {
             mpegD10(p, 50000000);
             p.storedHeight = 256;
         },
         false},
        {"D-10 30 label, 50 Mbit/s", PresetId::D10_30_625i25, [](mxfsynth::PictureTrack& p) { mpegD10(p, 50000000); },
         false},
        {"D-10 50, bit rate 0", PresetId::D10_50_625i25, [](mxfsynth::PictureTrack& p) { mpegD10(p, 0); }, false},
        {"MPEG-2 HD label, 720 wide", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::PictureTrack& p) { p.storedWidth = p.sampledWidth = p.displayWidth = 720; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mxfsynth::PresetOptions o;
        o.frames = 60;
        o.systemItem = true;
        o.mpeg2Syntax = true;
        o.editClip = mehftest::forPicture(c.edit);
        const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(c.preset, o));
        const std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.end());
        const rectest::Written w = rectest::record(L"", L"C0001", bytes);
        if (c.recorded) {
            EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
            continue;
        }
        ASSERT_TRUE(w.raised);
        EXPECT_EQ(w.code, kHeaderAnalysisFailed) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.point, errorpoint::headerMetadataImport) << w.message;
    }
}

// DV as the MXF muxer writes it: one mono sound track each, of 16-bit samples unless asked otherwise.
Args dv625(int frames, int tracks, const std::string& pcm) {
    Args a = sources("720x576", "25", frames, tracks, 1);
    a.insert(a.end(), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-flags:v", "+bitexact", "-c:a", pcm, "-f", "mxf"});
    return a;
}

// DV of the MXF muxer, whatever its sound, is refused for its length form too.
TEST(FfmpegSd, DvOfTheMuxerIsRefusedForItsLengthForm) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("ffmpeg_dv");
    const struct {
        const char* name;
        Args args;
    } cases[] = {
        {"625 4x16", dv625(110, 4, "pcm_s16le")},
        {"625 2x16", dv625(60, 2, "pcm_s16le")},
        {"625 4x24", dv625(60, 4, "pcm_s24le")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLengthFormRefused(ffmpegFile(dir.path + "/dv.mxf", c.args));
    }
}

}  // namespace
