// The recording engine end to end: synthesised clips go through the exported clip writer and the
// real stream writers onto a stand-in volume, and the written files are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "writer/api/ClipWriter.h"
#include "writer/base/error_points.h"
#include "testing/samples/external_samples.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/samples/temp_dir.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/metafiles/mf_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/writeraccess/engine_access.h"
#include "testing/writeraccess/pict_manager_access.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_engine_output.h"
#include "testing/samples/tool_output.h"
#include "writer/recording/kit_read_support.h"
#include "writer/api/rec_record_support.h"

using namespace NorlWriter;

namespace {

std::vector<std::uint8_t> synthesise(mxfsynth::PresetId id, std::int64_t frames,
                                     std::optional<mxfsynth::Rational> rate = std::nullopt, int berSize = 4) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    o.editRate = rate;
    o.mpeg2Syntax = true;
    mxfsynth::FileDescription d = mxfsynth::makePreset(id, o);
    d.berSize = berSize;
    const mxfsynth::BuildResult r = mxfsynth::build(d);
    std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.end());
    // Every picture differs, so a unit written in the wrong place shows.
    std::uint32_t x = 12345;
    for (const auto& p : r.layout.partitions)
        for (const auto& cp : p.packages)
            for (const auto& e : cp.elements)
                if (e.kind == mxfsynth::ItemKind::Picture)
                    // Behind the long GOP pictures' headers, which the HD writer parses.
                    for (std::uint64_t i = 96; i < e.klv.length; i += 97) {
                        x = x * 1103515245u + 12345u;
                        bytes[e.klv.valueOffset + i] = static_cast<std::uint8_t>(x >> 16);
                    }
    return bytes;
}

using rectest::essenceOf;
using rectest::probe;
using rectest::readFile;
using rectest::record;
using rectest::wide;
using rectest::Written;

struct Family {
    mxfsynth::PresetId id;
    std::int64_t frames;
    std::optional<mxfsynth::Rational> rate;
    std::int32_t fps;    // the clip's frame-rate code
    std::uint64_t slot;  // bytes a picture takes in the video file
    int berSize = 4;     // the source's BER length size (1: the shortest form of each length)
};

TEST(RecordingEngineOutput, ClipsLandOnTheVolumeWithTheSourcesEssence) {
    const Family families[] = {
        {mxfsynth::PresetId::D10_50_625i25, 120, std::nullopt, 1, 251904},
        {mxfsynth::PresetId::D10_30_625i25, 110, std::nullopt, 1, 151552},
        // The clip ends on an annulus cut.
        {mxfsynth::PresetId::D10_50_625i25, 100, std::nullopt, 1, 251904},
        // 525 lines at 29.97: 60 frames an annulus, the 8008/5 sample cadence.
        {mxfsynth::PresetId::D10_50_625i25, 130, mxfsynth::Rational{30000, 1001}, 2, 208896},
    };
    const bool haveFfprobe = std::system("ffprobe -version >/dev/null 2>&1") == 0;
    for (const Family& f : families) {
        SCOPED_TRACE(std::string(mxfsynth::presetName(f.id)) + " BER " + std::to_string(f.berSize));
        const std::vector<std::uint8_t> bytes = synthesise(f.id, f.frames, f.rate, f.berSize);
        // The units the source holds, as the intake hands them to an engine.
        const intaketest::IntakeResult source = intaketest::runIntake(bytes);
        ASSERT_FALSE(source.raised) << source.message;
        ASSERT_EQ(source.record->units.size(), static_cast<std::size_t>(f.frames));

        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        const Written w = record(wide(volume.root()), L"C0001", bytes);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.status, NORL_TRUNCATE_NONE);
        // An annulus every 50 frames (60 at 29.97), cut on 64 KiB; the last ends with the padded body.
        std::vector<std::int64_t> cuts;
        for (const auto& [n, positions] : PictureManager::instance().annulusPositions())
            if (positions.video >= 0) cuts.push_back(positions.video);
        const std::uint64_t body = (f.slot * static_cast<std::uint64_t>(f.frames) + 65535) / 65536 * 65536;
        const std::int64_t perAnnulus = f.fps == 2 ? 60 : 50;
        std::vector<std::int64_t> expected;
        for (std::int64_t n = perAnnulus; n < f.frames; n += perAnnulus)
            expected.push_back(static_cast<std::int64_t>(f.slot * static_cast<std::uint64_t>(n) / 65536 * 65536));
        expected.push_back(static_cast<std::int64_t>(body));
        if (f.frames % perAnnulus == 0 && f.slot * static_cast<std::uint64_t>(f.frames) % 65536 != 0)
            expected.insert(expected.end() - 1, static_cast<std::int64_t>(f.slot * f.frames / 65536 * 65536));
        EXPECT_EQ(cuts, expected);

        const std::string folder = "QARIN/CLPR/C0001/";
        EXPECT_TRUE(volume.has(folder + "C0001R01.BIM"));
        EXPECT_TRUE(volume.has(folder + "C0001C01.SMI"));
        const std::string nrt = volume.get(folder + "C0001M01.XML");
        EXPECT_NE(nrt.find("<NonRealTimeMeta"), std::string::npos) << nrt.substr(0, 400);
        EXPECT_NE(nrt.find("<Duration value=\"" + std::to_string(f.frames) + "\""), std::string::npos)
            << nrt.substr(0, 2000);
        // The clip's running timecode: a change point at its first frame and the end at its last.
        EXPECT_NE(nrt.find("<LtcChange frameCount=\"0\" status=\"increment\""), std::string::npos) << nrt;
        EXPECT_NE(nrt.find("<LtcChange frameCount=\"" + std::to_string(f.frames - 1) + "\" status=\"end\""),
                  std::string::npos)
            << nrt;
        const std::string video = volume.get(folder + "C0001V01.MXF");
        const std::vector<std::string> pictures = essenceOf(video);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(f.frames));
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const auto& expected = source.record->units[n].picture;
            ASSERT_EQ(pictures[n], std::string(expected.begin(), expected.end())) << "picture " << n;
        }
        EXPECT_EQ(kittest::kitFatal(video), "");
        const std::uint32_t channels = static_cast<std::uint32_t>(source.record->units[0].channels.size());
        const std::uint32_t bytesPerSample = source.record->bits / 8;
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE(ch + 1);
            const std::string name = folder + "C0001A0" + std::to_string(ch + 1) + ".MXF";
            const std::string audio = volume.get(name);
            // One sound element per annulus: the frames' samples one after the other.
            std::string sound;
            for (const std::string& e : essenceOf(audio)) sound += e;
            ASSERT_EQ(sound.size(), static_cast<std::uint64_t>(getAudioSampleCount(f.fps, f.frames)) * bytesPerSample);
            std::size_t at = 0;
            for (std::size_t n = 0; n < source.record->units.size(); ++n) {
                const auto& expected = source.record->units[n].channels[ch];
                ASSERT_EQ(sound.substr(at, expected.size()), std::string(expected.begin(), expected.end()))
                    << "sound of unit " << n;
                at += expected.size();
            }
            EXPECT_EQ(at, sound.size());
            EXPECT_EQ(kittest::kitFatal(audio), "");
            if (!haveFfprobe) continue;
            const std::string out = probe(volume.native(name));
            EXPECT_NE(out.find("audio," + std::to_string(getAudioSampleCount(f.fps, f.frames))), std::string::npos)
                << out;
            EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        }
        if (!haveFfprobe) continue;
        const std::string out = probe(volume.native(folder + "C0001V01.MXF"));
        EXPECT_NE(out.find("video," + std::to_string(f.frames)), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    if (!haveFfprobe) GTEST_SKIP() << "ffprobe is not installed: the files were read by the kit only";
}

TEST(RecordingEngineOutput, AnEmptyRootWritesNothingAnywhere) {
    test::TempVolume volume;
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(volume.root());
    const Written w = record(L"", L"C0001", synthesise(mxfsynth::PresetId::D10_50_625i25, 60));
    std::filesystem::current_path(here);
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(volume.root()))
        if (e.is_regular_file() && e.path().filename().string().rfind(".discfs", 0) != 0) {
            ADD_FAILURE() << e.path();
            ++entries;
        }
    EXPECT_EQ(entries, 0u);
}

// A clip's recording turn ends with its Close, recorded or refused: the next clip does not wait
// for the first writer object to go away.
TEST(RecordingEngineOutput, AClosedClipGivesUpTheRecordingTurn) {
    const std::vector<std::uint8_t> good = synthesise(mxfsynth::PresetId::D10_50_625i25, 50);
    const auto write = [](NorlWriter::ClipWriter& w, const std::vector<std::uint8_t>& bytes) {
        std::uint32_t written = 0;
        w.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    };
    for (bool firstRefused : {false, true}) {
        SCOPED_TRACE(firstRefused);
        auto first = NorlWriter::ClipWriter::create(L"", L"C0001", intaketest::defaultParam());
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        if (firstRefused) {
            // Cut in its body: refused at the end, after the engine had set up.
            write(*first, std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
            EXPECT_THROW(first->Close(status), NorlWriterException);
        } else {
            write(*first, good);
            first->Close(status);
        }
        const auto start = std::chrono::steady_clock::now();
        const Written second = record(L"", L"C0002", good);
        EXPECT_FALSE(second.raised) << std::hex << second.code << " " << second.message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

// Long GOP HD clips whose pictures parse: recorded with their pictures in place; at 50p an odd
// duration and one under two seconds are refused.
TEST(RecordingEngineOutput, HdLongGopClipsAreRecordedAndTheirDurationRulesHold) {
    const bool haveFfprobe = std::system("ffprobe -version >/dev/null 2>&1") == 0;
    for (const auto& [id, frames] : {std::pair{mxfsynth::PresetId::Mpeg2HD_1080i25, std::int64_t{60}},
                                     std::pair{mxfsynth::PresetId::Mpeg2HD_720p50, std::int64_t{100}}}) {
        SCOPED_TRACE(mxfsynth::presetName(id));
        const std::vector<std::uint8_t> bytes = synthesise(id, frames);
        const intaketest::IntakeResult source = intaketest::runIntake(bytes);
        ASSERT_FALSE(source.raised) << source.message;
        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        const Written w = record(wide(volume.root()), L"C0001", bytes);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.status, NORL_TRUNCATE_NONE);
        const std::string name = "QARIN/CLPR/C0001/C0001V01.MXF";
        const std::string video = volume.get(name);
        const std::vector<std::string> pictures = essenceOf(video);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(frames));
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const auto& expected = source.record->units[n].picture;
            ASSERT_EQ(pictures[n], std::string(expected.begin(), expected.end())) << "picture " << n;
        }
        EXPECT_EQ(kittest::kitFatal(video), "");
        if (!haveFfprobe) continue;
        const std::string out = probe(volume.native(name));
        EXPECT_NE(out.find("video," + std::to_string(frames)), std::string::npos) << out;
    }

    // A header that gives an odd duration is refused by the header analysis already; one that
    // leaves it open gets an even duration from the finalisation, and an odd clip's last frame is
    // then an odd overrun, refused before the duration is judged.
    const struct {
        std::int64_t frames;
        bool headerDuration;
        std::uint32_t code;  // 0: any refusal
        const char* text;
    } refusals[] = {
        {99, false, 0x86000101, "Overrun must be even for 50p and 60p"},
        {98, true, 0x8900000f, "Duration too short"},
        {98, false, 0x8900000f, "Duration too short"},
        {99, true, 0, ""},
    };
    for (const auto& k : refusals) {
        SCOPED_TRACE(std::to_string(k.frames) + (k.headerDuration ? " frames, duration in the header" : " frames"));
        mxfsynth::PresetOptions o;
        o.frames = k.frames;
        o.systemItem = true;
        o.mpeg2Syntax = true;
        if (!k.headerDuration) o.editClip = [](mxfsynth::ClipModel& m) { m.duration = 0; };
        const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_720p50, o));
        const Written w = record(L"", L"C0001", std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end()));
        ASSERT_TRUE(w.raised);
        if (k.code == 0) continue;
        EXPECT_EQ(w.code, k.code) << w.message;
        EXPECT_NE(w.message.find(k.text), std::string::npos) << w.message;
    }
}

// A clip the picture bookkeeping ends as cut for annulus size, duration or audio closes with 1, 2
// or 3; the next clip, cut or not, reports its own.
TEST(RecordingEngineOutput, CloseReportsWhyTheBookkeepingCutTheClipThenZero) {
    const std::vector<std::uint8_t> bytes = synthesise(mxfsynth::PresetId::D10_50_625i25, 50);
    const struct {
        std::int32_t outcome;
        NORL_TRUNCATE_STATUS status;
    } cases[] = {{2, NORL_TRUNCATE_ANNULUS}, {0, NORL_TRUNCATE_NONE}, {3, NORL_TRUNCATE_DURATION},
                 {4, NORL_TRUNCATE_AUDIO}, {-1, NORL_TRUNCATE_NONE}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.outcome);
        PictureManagerTestAccess::setResultStatus(k.outcome);
        const Written w = record(L"", L"C0001", bytes);
        PictureManagerTestAccess::setResultStatus(-1);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.status, k.status);
    }
}

// The check runs inside a program whose standard output is its own: a recorded clip, and one the
// header analysis refuses, leave nothing on either stream.
TEST(RecordingEngineOutput, ClipsLeaveStandardOutputAndErrorEmpty) {
    std::vector<std::uint8_t> refused = synthesise(mxfsynth::PresetId::Mpeg2HD_1080i25, 10);
    refused.resize(refused.size() / 2);
    for (const auto& bytes : {synthesise(mxfsynth::PresetId::D10_50_625i25, 10), refused}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        record(L"", L"C0001", bytes);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

TEST(RecordingEngineOutput, TheNrtDocumentGoesThroughItsSeam) {
    int calls = 0;
    EngineTestAccess::setClipNrtDocumentWriter([&](NRTMetaFileProvider&, MasterMetadata::TRUVKOBMasterMetadataEx& master) {
        ++calls;
        EXPECT_EQ(master.getDuration(), 50);
        return std::uint32_t{0x84000042};
    });
    test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
    const Written w = record(wide(volume.root()), L"C0001", synthesise(mxfsynth::PresetId::D10_50_625i25, 50));
    EngineTestAccess::setClipNrtDocumentWriter({});
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, 0x84000042u);
    EXPECT_NE(w.message.find("NRTMetaStreamWriter error"), std::string::npos) << w.message;
}

// What the recording says of clips from every family, from the synthesiser (real pictures where
// the writer parses them), Debian's ffmpeg and the external samples: recorded, or refused with a
// code of the writer; never anything else. The lines printed are the survey of the note.
TEST(RecordingEngineOutput, EveryFamilyEndsRecordedOrRefusedWithACode) {
    struct Input {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Input> inputs;
    TempDir dir("engine_survey");
    const auto synth = [&](mxfsynth::PresetId id, std::int64_t frames, const mxfsynth::ElementaryStream* essence) {
        mxfsynth::PresetOptions o;
        o.frames = frames;
        o.systemItem = true;
        o.essence = essence;
        o.mpeg2Syntax = true;
        const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(id, o));
        inputs.push_back({std::string(mxfsynth::presetName(id)) + (essence ? " (real pictures)" : ""),
                          std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end())});
    };
    for (auto id : mxfsynth::allPresets()) synth(id, 50, nullptr);
    const bool haveFfmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    if (haveFfmpeg) {
        const auto mpeg2 = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 50, dir.path);
        synth(mxfsynth::PresetId::Mpeg2HD_1080i25, 0, &mpeg2);
        const auto avc = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 50, dir.path);
        synth(mxfsynth::PresetId::AvcIntra100_1080i25, 0, &avc);
        const auto avc50 = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra50_1080i25, 50, dir.path);
        synth(mxfsynth::PresetId::AvcIntra50_1080i25, 0, &avc50);
        const auto dv = mxfsynth::makeEssence(mxfsynth::EssenceKind::Dv625i25, 50, dir.path);
        synth(mxfsynth::PresetId::Dv_625i25, 0, &dv);
        const auto d10 = mxfsynth::makeEssence(mxfsynth::EssenceKind::D10_50_625i25, 50, dir.path);
        synth(mxfsynth::PresetId::D10_50_625i25, 0, &d10);
        const std::string file = dir.path + "/ffmpeg_d10.mxf";
        vdntest::commandOutput(
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 2 -fflags +bitexact -map 0:v -map 1:a -vf scale=720:608,setsar=1 "
            "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
            "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 3 -g 1 "
            "-flags:v +ildct+ilme+low_delay+bitexact -dc 10 -ps 1 -top 1 -threads 2 -c:a pcm_s16le -ar 48000 "
            "-f mxf_d10 '" + file + "' 2>&1");
        inputs.push_back({"ffmpeg mxf_d10", readFile(file)});
    }
    if (vdntest::externalSamplesMissing().empty())
        for (const char* name : {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "op1a_avci100_1080i25_4xmono24.mxf",
                                 "d10_50mbps_625i25_4ch24.mxf"})
            inputs.push_back({name, readFile(vdntest::externalSample(name))});
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        ASSERT_FALSE(in.bytes.empty());
        // TESK recording on, as the check asks for AVC clips; the other kinds do not read it.
        _Clip_Param param = intaketest::defaultParam();
        param.recordTESK = true;
        const Written w = record(L"", L"C0001", in.bytes, param);
        std::printf("[ survey ] %s: %s\n", in.name.c_str(), w.raised ? w.message.c_str() : "recorded");
        if (w.raised) {
            const std::uint32_t family = w.code >> 24;
            EXPECT_TRUE(family >= 0x81 && family <= 0x94) << std::hex << w.code;
        }
    }
    if (!haveFfmpeg) GTEST_SKIP() << "ffmpeg is not installed: synthesised clips only";
}

}  // namespace
