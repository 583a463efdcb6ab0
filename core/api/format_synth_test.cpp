#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/catalogue.h"
#include "core/api/format_test_support.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"

using namespace velk::veridane;
using mxfsynth::PresetId;

namespace {

using Calls = std::vector<std::string>;

struct CheckerDeleter {
    void operator()(Veridane* v) const { destroyVelkVeridane(v); }
};

// What reaches the caller between the opening message and the full read (or the end).
class DetectionRun {
public:
    DetectionRun() {
        resetLanguageForTests();
        setLanguage(English);
        m_dir = scratchFolder() + "/detect_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_dir);
        m_checker.reset(createVelkVeridane());
        m_checker->setCallback(&m_recorder);
    }
    ~DetectionRun() { std::filesystem::remove_all(m_dir); }

    std::string write(const mxfsynth::FileDescription& description, const std::string& name) {
        const std::string path = m_dir + "/" + name;
        mxfsynth::buildFile(description, path);
        return path;
    }

    // The calls after "Opening", without the full read's own and the timer's.
    Calls check(const std::string& path, CheckOptions options, int* level = nullptr) {
        m_recorder.calls.clear();
        const int result = m_checker->check(path.c_str(), &options);
        if (level) *level = result;
        Calls calls;
        bool opened = false;
        for (const auto& call : m_recorder.calls) {
            if (call.rfind("M Opening ", 0) == 0) {
                opened = true;
                continue;
            }
            if (!opened || call.rfind("M Completed in ", 0) == 0) continue;
            if (call.rfind("M INFO: ", 0) == 0) continue;  // the validator's step texts
            if (call.rfind("M ", 0) == 0 && RecordingCallback::isWriterLogLine("message " + call.substr(2))) continue;
            // the header and index rules' findings about these files
            if (call.rfind("M WARN: E_VELK_ITEM_VALUE ", 0) == 0 || call.rfind("M WARN: E_MXFVALIDATOR_", 0) == 0 ||
                call.rfind("M ERROR: E_MXFVALIDATOR_", 0) == 0 || call.rfind("M ERROR: E_MXF_INDEX_CONSISTENT ", 0) == 0 ||
                call.rfind("R3 The check found an error in the file: ", 0) == 0)
                continue;
            if (call.rfind("M Error reading file - the full read", 0) == 0) break;
            calls.push_back(call);
        }
        return calls;
    }

    // Everything the last check sent, for failure messages.
    std::string raw() const {
        std::string text;
        for (const auto& call : m_recorder.calls) text += "\n  " + call;
        return text;
    }

private:
    std::string m_dir;
    CallRecorder m_recorder;
    std::unique_ptr<Veridane, CheckerDeleter> m_checker;
};

struct PresetCase {
    const char* name;
    PresetId preset;
    mxfsynth::PresetOptions preset_options;
    CheckOptions options;
    Calls calls;   // up to the start of the full read
    bool refused;  // the rules stop the check: nothing follows
};

TEST(DetectionOfSynthesisedFiles, SummaryOrRefusalByFormat) {
    const std::string badVideo = "R1 Unsupported Video Format";
    const std::string added = "R3 No-signal audio channels will be added during ingest";
    mxfsynth::PresetOptions fourChannels;
    fourChannels.channels = 4;
    mxfsynth::PresetOptions broadcastWave;
    broadcastWave.audio = mxfsynth::AudioWrapping::BroadcastWave;
    mxfsynth::PresetOptions rate5994;
    rate5994.editRate = mxfsynth::Rational{60000, 1001};
    mxfsynth::PresetOptions growing;
    const PresetCase cases[] = {
        {"D-10 50", PresetId::D10_50_625i25, {}, {7, 3, 0}, {"R4 720x608 4:2:2 DLQ 50i LPCM 4ch"}, false},
        {"D-10 30", PresetId::D10_30_625i25, {}, {7, 3, 0}, {"R4 720x608 4:2:2 DLQ 50i LPCM 4ch"}, false},
        {"MPEG-2 HD 1080i25", PresetId::Mpeg2HD_1080i25, {}, {7, 3, 0},
         {"R4 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"}, false},
        {"MPEG-2 HD 1080i25, 60 only", PresetId::Mpeg2HD_1080i25, {}, {2, 3, 0},
         {"R4 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody", "R2 Not selected frame rate",
          "M File not specified frame rate - Actual: 50 Expected: 60"},
         false},
        {"MPEG-2 HD 1080i25, 4 channels", PresetId::Mpeg2HD_1080i25, fourChannels, {7, 3, 0},
         {"R4 1920x1080 4:2:2 MPEG2HD 50i LPCM 4ch SegmentedBody",
          "M Audio channels changed from 4 to 8. Channel(s) will be added", added},
         false},
        {"MPEG-2 HD broadcast wave", PresetId::Mpeg2HD_1080i25, broadcastWave, {7, 3, 0},
         {"R4 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody", "M Unsupported file format, non AES3 audio",
          "R1 Unsupported Audio Format"},
         true},
        {"MPEG-2 720p50", PresetId::Mpeg2HD_720p50, {}, {7, 3, 0},
         {"R4 1280x720 4:2:2 MPEG2HD 50p LPCM 8ch SegmentedBody"}, false},
        {"MPEG-2 4:2:0 1080i25", PresetId::Mpeg2HD420_1080i25, {}, {7, 3, 0},
         {"R4 1920x1080 4:2:0 MPEG2HD 50i LPCM 4ch SegmentedBody"}, false},
        {"AVC-Intra 100", PresetId::AvcIntra100_1080i25, {}, {7, 3, 0}, {"R4 1920x1080 4:2:2 TESK-I 50i LPCM 8ch"},
         false},
        {"AVC-Intra 100, SD/HD not chosen", PresetId::AvcIntra100_1080i25, {}, {7, 2, 0},
         {"R4 1920x1080 4:2:2 TESK-I 50i LPCM 8ch", "R2 Not selected video format",
          "M File not specified resolution - Actual: SD/HD Expected: 4k"},
         false},
        {"AVC-Intra 50 1440", PresetId::AvcIntra50_1080i25, {}, {7, 3, 0},
         {"R4 1440x1080 4:2:2 TESK-I 50i LPCM 8ch", "M Unsupported file format, TESK is not 4K or supported HD",
          badVideo},
         true},
        {"4K intra deck", PresetId::AvcIntra4K_2160p50, {}, {7, 3, 1},
         {"R4 3840x2160 4:2:2 TESK-I 50p LPCM 8ch"}, false},  // CBE index: no layout word
        {"4K intra 59.94 deck", PresetId::AvcIntra4K_2160p50, rate5994, {7, 3, 1},
         {"R4 3840x2160 4:2:2 TESK-I 59.94p LPCM 8ch"}, false},
        {"4K long GOP deck", PresetId::AvcLongGop4K_2160p50, {}, {7, 3, 1},
         {"R4 3840x2160 4:2:2 TESK-L 50p LPCM 8ch SinglePartition"}, false},
        {"4K long GOP server", PresetId::AvcLongGop4K_2160p50, {}, {7, 3, 0},
         {"R4 3840x2160 4:2:2 TESK-L 50p LPCM 8ch SinglePartition", "M Unsupported file format for RJX",
          "R1 Not selected (4K-Server) video format"},
         true},
        {"4K long GOP deck, 4 channels", PresetId::AvcLongGop4K_2160p50, fourChannels, {7, 3, 1},
         {"R4 3840x2160 4:2:2 TESK-L 50p LPCM 4ch SinglePartition",
          "M Audio channels changed from 4 to 8. Channel(s) will be added", added},
         false},
        {"DV", PresetId::Dv_625i25, {}, {7, 3, 0}, {"M Unsupported file format, DV is not supported", badVideo},
         true},
        {"proxy", PresetId::Proxy, {}, {7, 3, 0}, {"M Unsupported file format, Proxy is not supported", badVideo},
         true},
        {"RAW", PresetId::Raw, {}, {7, 3, 0}, {"M Unsupported file format, Velk Raw is not supported", badVideo}, true},
        {"studio profile", PresetId::Mpeg4StudioProfile, {}, {7, 3, 0},
         {"M Unsupported file format, MPEG4 QrLm is not supported", badVideo}, true},
    };
    // One checker for every row: a check must not see the partitions of the one before.
    DetectionRun run;
    for (const auto& c : cases) {
        mxfsynth::PresetOptions options = c.preset_options;
        if (options.frames == 0) options.frames = 3;
        const std::string path = run.write(mxfsynth::makePreset(c.preset, options), "C0001.MXF");
        int level = -1;
        const Calls calls = run.check(path, c.options, &level);
        if (c.refused) {
            EXPECT_EQ(c.calls, calls) << c.name << run.raw();
            EXPECT_EQ(1, level) << c.name;
        } else {
            ASSERT_GE(calls.size(), c.calls.size()) << c.name << run.raw();
            EXPECT_EQ(c.calls, Calls(calls.begin(), calls.begin() + c.calls.size())) << c.name << run.raw();
        }
    }
}

}  // namespace

namespace {

std::string external(const std::string& name) { return vdntest::externalSample(name); }

const std::string kTooShort = "M ERROR: b9e51506-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : Duration too short : result=0x8900000f";

TEST(DetectionOfOtherFiles, ExternalSamples) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::pair<const char*, Calls> cases[] = {
        // D-10 with its own audio element and a CBE index: accepted, no layout word. Its 25 frames
        // are too short for the writer to record.
        {"d10_50mbps_625i25_4ch24.mxf",
         {"R4 720x608 4:2:2 DLQ 50i LPCM 4ch", "R1 Illegal Duration", kTooShort,
          "M 25 frames: the disc layout records at least 50 at 25 fps"}},
        // AVC-Intra whose mono tracks are broadcast wave, not AES3.
        {"op1a_avci100_1080i25_4xmono24.mxf",
         {"R4 1920x1080 4:2:2 TESK-I 50i LPCM 4ch", "M Unsupported file format, non AES3 audio",
          "R1 Unsupported Audio Format"}},
        // MPEG-2 long GOP with AES3 audio and its index only in the footer: accepted (the full
        // read's findings on it are the essence and end-to-end tests' business); 22 frames are too
        // short to record.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf",
         {"R4 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody", "R1 Illegal Duration", kTooShort,
          "M 22 frames: the disc layout records at least 50 at 25 fps"}},
    };
    DetectionRun run;
    for (const auto& [file, expected] : cases) {
        ASSERT_TRUE(std::filesystem::exists(external(file))) << "missing fixture " << file;
        int level = -1;
        const Calls calls = run.check(external(file), {7, 3, 0}, &level);
        EXPECT_EQ(expected, calls) << file << run.raw();
    }
}

int runFfmpeg(const std::string& arguments, const std::string& out) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +bitexact " + arguments +
                                " -flags:v +bitexact -threads 1 -f mxf '" + out + "'";
    return std::system(command.c_str());
}

TEST(DetectionOfOtherFiles, FfmpegMadeFiles) {
    const std::string video = "-f lavfi -i testsrc2=size=SIZE:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                              "-frames:v FRAMES -map 0:v -map 1:a -map 1:a -c:a pcm_s24le ";
    // Files that reach the full read are at least two seconds long (the muxer ends a few frames
    // short of the pictures against endless sound); the writer refuses them all the same, as the
    // muxer writes its short header sets with short-form lengths.
    const std::string lengthForm = "R1 Syntax error MXF File Body";
    const std::string lengthFormError =
        "M ERROR: 8e550304-929a-11e5-801b-00237d535bd8 NORL_NOREPAIR : Body Length not 4-byte BER long-form.";
    const std::string lengthFormReason =
        "M the primer pack at byte 512 has its length in a 3-byte form (0x82); the disc layout reads only the 4-byte BER long form (0x83)";
    const auto sized = [&](const std::string& size, int frames = 3) {
        std::string v = video;
        v.replace(v.find("SIZE"), 4, size);
        v.replace(v.find("FRAMES"), 6, std::to_string(frames));
        return v;
    };
    const std::pair<std::string, Calls> cases[] = {
        // MPEG-2 4:2:2 1080p25 with two AES3 tracks: accepted, channels made up to eight. (The
        // full read also finds what is true of ffmpeg's defaults: a vbv buffer of 868 units, the
        // "variable" bit_rate code against the descriptor's 50 Mbit/s.) B pictures as long GOP
        // has them: the writer takes no GOP of more P pictures.
        {sized("1920x1080", 60) + "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2",
         {"R4 1920x1080 4:2:2 MPEG2HD 25p LPCM 2ch SegmentedBody",
          "M Audio channels changed from 2 to 8. Channel(s) will be added",
          "R3 No-signal audio channels will be added during ingest", lengthForm, lengthFormError, lengthFormReason}},
        {sized("720x576") + "-c:v dvvideo -pix_fmt yuv420p",
         {"M Unsupported file format, DV is not supported", "R1 Unsupported Video Format"}},
        // VC-3, ProRes and JPEG 2000 are other codecs: refused without a message.
        {sized("1920x1080") + "-c:v dnxhd -b:v 120M -pix_fmt yuv422p", {"R1 Unsupported Video Format"}},
        {sized("1920x1080") + "-c:v prores -profile:v 2", {"R1 Unsupported Video Format"}},
        {sized("1280x720") + "-c:v jpeg2000", {"R1 Unsupported Video Format"}},
        // The muxer writes no maximum GOP size, but its High 4:2:2 Intra coding label says intra only.
        // (AVC-Intra 100: the writer records the class's frame sizes only.)
        {sized("1920x1080", 60) + "-c:v libx264 -pix_fmt yuv422p10le -avcintra-class 100",
         {"R4 1920x1080 4:2:2 TESK-I 25p LPCM 2ch",
          "M Audio channels changed from 2 to 8. Channel(s) will be added",
          "R3 No-signal audio channels will be added during ingest", lengthForm, lengthFormError, lengthFormReason}},
    };
    DetectionRun run;
    const std::string dir = scratchFolder() + "/ffmpeg_detect_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& [arguments, expected] : cases) {
        const std::string path = dir + "/F" + std::to_string(n++) + ".MXF";
        ASSERT_EQ(0, runFfmpeg(arguments, path)) << arguments;
        const Calls calls = run.check(path, {7, 3, 0});
        EXPECT_EQ(expected, calls) << arguments << run.raw();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
