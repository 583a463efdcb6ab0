// AVC-Intra clips laid out as other writers lay them out (the index outside the header, a picture
// descriptor without SignalStandard, fields named by another FrameLayout) are recorded through the
// exported clip writer, and the check that re-wraps them reports what it reports without the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/hdrftr/mehf_synth_edits.h"
#include "writer/metafiles/mf_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/api/rec_record_support.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

using namespace NorlWriter;
using mehftest::forPicture;
using mxfsynth::IndexPlacement;
using mxfsynth::PresetId;

using rectest::haveFfmpeg;
using rectest::teskParam;

namespace {

// x264's AVC-Intra 100 1080 at 25 frames a second, one access unit a frame.
mxfsynth::ElementaryStream avci100(int frames, bool interlaced, const std::string& dir) {
    const std::string out = dir + (interlaced ? "/avci100_i.h264" : "/avci100_p.h264");
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(frames), "-c:v",
                                     "libx264", "-avcintra-class", "100", "-pix_fmt", "yuv422p10le", "-threads", "1"};
    if (interlaced) argv.insert(argv.end(), {"-flags:v", "+ildct+ilme", "-top", "1"});
    argv.insert(argv.end(), {"-f", "h264", out});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + out);
    std::ifstream in(out, std::ios::binary);
    return mxfsynth::splitAvc(vdntest::restOfBytes<mxfsynth::Bytes>(in));
}

// Every edit unit carries a system item: the disc layout takes each unit's timecode from it.
std::vector<std::uint8_t> build(mxfsynth::PresetOptions o) {
    o.systemItem = true;
    const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(PresetId::AvcIntra100_1080i25, o));
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// The one-byte value of a local item in the first set that holds it.
int itemByte(const std::string& file, std::uint8_t tagHigh, std::uint8_t tagLow) {
    const char item[4] = {static_cast<char>(tagHigh), static_cast<char>(tagLow), 0, 1};
    const std::size_t at = file.find(std::string(item, 4));
    return at == std::string::npos || at + 4 >= file.size() ? -1 : static_cast<std::uint8_t>(file[at + 4]);
}

// Records the clip onto a stand-in volume and compares the written video and sound essence with
// what the splitter cut from the source, edit unit by edit unit (fps: the clip's frame-rate code).
// Returns the video file.
std::string recordsTheSourcesEssence(const std::vector<std::uint8_t>& bytes, std::int32_t fps = 1) {
    const intaketest::IntakeResult source = intaketest::runIntake(bytes, 0, 4u << 20, teskParam());
    EXPECT_FALSE(source.raised) << source.message;
    const std::size_t frames = source.record->units.size();
    test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
    const rectest::Written w = rectest::record(rectest::wide(volume.root()), L"C0001", bytes, teskParam());
    EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.status, NORL_TRUNCATE_NONE);
    if (w.raised || frames == 0) return {};
    const std::string folder = "QARIN/CLPR/C0001/";
    const std::string video = volume.get(folder + "C0001V01.MXF");
    const std::vector<std::string> pictures = rectest::essenceOf(video);
    EXPECT_EQ(pictures.size(), frames);
    for (std::size_t n = 0; n < std::min(frames, pictures.size()); ++n) {
        const auto& expected = source.record->units[n].picture;
        EXPECT_EQ(pictures[n], std::string(expected.begin(), expected.end())) << "picture " << n;
    }
    EXPECT_EQ(kittest::kitFatal(video), "");
    const std::size_t channels = source.record->units[0].channels.size();
    const std::uint64_t samples = static_cast<std::uint64_t>(getAudioSampleCount(fps, static_cast<std::int64_t>(frames)));
    for (std::size_t ch = 0; ch < channels; ++ch) {
        const std::string audio = volume.get(folder + "C0001A0" + std::to_string(ch + 1) + ".MXF");
        std::string sound, expected;
        for (const std::string& e : rectest::essenceOf(audio)) sound += e;
        for (std::size_t n = 0; n < frames; ++n)
            expected.append(source.record->units[n].channels[ch].begin(), source.record->units[n].channels[ch].end());
        EXPECT_EQ(sound.size(), samples * (source.record->bits / 8)) << "channel " << ch + 1;
        EXPECT_TRUE(sound == expected) << "sound of channel " << ch + 1;
        EXPECT_EQ(kittest::kitFatal(audio), "") << "channel " << ch + 1;
    }
    return video;
}

std::vector<std::string> eventsWithWriter(const std::string& path, bool writer) {
    using namespace velk::veridane;
    const ClipWriterFactory previous = clipWriterFactory();
    setClipWriterFactoryForTesting(writer ? libraryClipWriterFactory() : ClipWriterFactory{});
    auto events = checkedEvents(path);
    setClipWriterFactoryForTesting(previous);
    return events;
}

// The check's events are the same with the writer's re-wrap as without it; a sound clip's check
// finds no fault.
void checksAsWithoutTheWriter(const std::string& path, bool sound = true) {
    const auto without = eventsWithWriter(path, false);
    ASSERT_FALSE(without.empty());
    EXPECT_EQ(without[0].rfind("result 4 ", 0), 0u) << without[0];
    for (std::size_t i = 1; sound && i < without.size(); ++i) {
        EXPECT_NE(without[i].rfind("result ", 0), 0u) << without[i];
        EXPECT_NE(without[i].rfind("message ERROR", 0), 0u) << without[i];
    }
    EXPECT_EQ(eventsWithWriter(path, true), without);
}

// The synthesiser's AVC-Intra 100 1080i25 (its eight-slice pictures, with system items) with its index
// outside the header or a VBE one in it. The check takes the first layout as sound; it finds index
// faults in the others (footer without the index, VBE entries) but still passes them, and the writer
// adds nothing.
TEST(RecordingAvcIntraLayouts, AnIndexOutsideTheHeaderIsRecordedAndChecksAsWithoutTheWriter) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no AVC-Intra pictures";
    const TempDir dir("avci_layout");
    const mxfsynth::ElementaryStream source = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 25, dir.path);
    mxfsynth::ElementaryStream pictures;
    for (int n = 0; n < 50; ++n) pictures.frames.push_back(source.frames[n % 25]);
    const struct {
        const char* what;
        IndexPlacement index;
        std::uint32_t bodyFrames;
        bool sound;
    } layouts[] = {
        {"CBE index in the first of three body partitions and in the footer", IndexPlacement::BodyAndFooterCBE, 20,
         true},
        {"CBE index in a body partition of its own", IndexPlacement::OwnPartitionCBE, 0, false},
        {"VBE index in the footer", IndexPlacement::FooterVBE, 0, false},
        {"VBE index and essence in the header partition", IndexPlacement::HeaderVBE, 0, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        mxfsynth::PresetOptions o;
        o.essence = &pictures;
        o.frames = 50;
        o.index = l.index;
        o.bodyPartitionFrames = l.bodyFrames;
        const std::vector<std::uint8_t> bytes = build(o);
        recordsTheSourcesEssence(bytes);
        const std::string path = dir.path + "/clip.mxf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        checksAsWithoutTheWriter(path, l.sound);
    }
}

// FrameLayout 1 to 4 all carry fields: the clip is recorded as 50i, and only a full-frame source as
// 25p. The written FrameLayout is the source's.
TEST(RecordingAvcIntraLayouts, EveryFieldLayoutStaysInterlaced) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no AVC-Intra pictures";
    const TempDir dir("avci_layout");
    const mxfsynth::ElementaryStream fields = avci100(50, true, dir.path);
    const mxfsynth::ElementaryStream frames = avci100(50, false, dir.path);
    const struct {
        std::uint8_t layout;
        const char* fps;
    } cases[] = {{0, "25p"}, {2, "50i"}, {3, "50i"}, {4, "50i"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        mxfsynth::PresetOptions o;
        o.essence = c.layout == 0 ? &frames : &fields;
        o.frames = 50;
        o.systemItem = true;
        o.editClip = forPicture([&](mxfsynth::PictureTrack& p) {
            p.frameLayout = c.layout;
            if (c.layout == 0) {
                p.pictureEssenceCoding = mxfsynth::tables::label("PEC.AVCI100_1080p25");
                p.storedHeight = p.sampledHeight = p.displayHeight = 1080;
            }
        });
        const std::vector<std::uint8_t> bytes = build(o);
        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        const rectest::Written w = rectest::record(rectest::wide(volume.root()), L"C0001", bytes, teskParam());
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(itemByte(volume.get("QARIN/CLPR/C0001/C0001V01.MXF"), 0x32, 0x0C), c.layout);
        const std::string nrt = volume.get("QARIN/CLPR/C0001/C0001M01.XML");
        EXPECT_NE(nrt.find("formatFps=\"" + std::string(c.fps) + "\""), std::string::npos) << nrt;
    }
}

// Debian ffmpeg's AVC-Intra 100 MXF (CBE index in the header, no SignalStandard in the descriptor)
// writes its short header sets with short-form lengths: refused for them, beside the check's findings.
TEST(RecordingAvcIntraLayouts, FfmpegAvcIntraIsRefusedForItsLengthFormBesideTheChecksFindings) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("avci_layout");
    const struct {
        const char* what;
        const char* rate;
        bool interlaced;
        const char* frames;  // two seconds and more: ffmpeg's sound ends the clip a little early
    } cases[] = {{"1080i25", "25", true, "55"}, {"1080i29.97", "30000/1001", true, "66"}, {"1080p25", "25", false, "55"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path + "/ffmpeg_avci100.mxf";
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         std::string("testsrc2=size=1920x1080:rate=") + c.rate, "-f", "lavfi", "-i",
                                         "sine=frequency=1000:sample_rate=48000", "-frames:v", c.frames, "-map", "0:v"};
        for (int ch = 0; ch < 8; ++ch) argv.insert(argv.end(), {"-map", "1:a"});
        argv.insert(argv.end(), {"-c:v", "libx264", "-avcintra-class", "100", "-pix_fmt", "yuv422p10le", "-threads",
                                 "1", "-c:a", "pcm_s24le", "-ac", "1"});
        if (c.interlaced) argv.insert(argv.end(), {"-flags:v", "+ildct+ilme", "-top", "1"});
        argv.insert(argv.end(), {"-f", "mxf", path});
        ASSERT_EQ(mxfsynth::runProgram(argv), 0);
        const rectest::Written w = rectest::record(L"", L"C0001", rectest::readFile(path), teskParam());
        ASSERT_TRUE(w.raised);
        EXPECT_EQ(w.code, kBadLengthForm) << w.message;
        EXPECT_EQ(w.point, errorpoint::klvLengthForm);
        std::vector<std::string> with = eventsWithWriter(path, true);
        const std::vector<std::string> refusal = {
            "result 1 8e550304-929a-11e5-801b-00237d535bd8 Syntax error MXF File Body",
            "message ERROR: 8e550304-929a-11e5-801b-00237d535bd8 NORL_NOREPAIR : Body Length not 4-byte BER long-form.",
            "message the primer pack at byte 512 has its length in a 3-byte form (0x82); the disc layout reads "
            "only the 4-byte BER long form (0x83)"};
        const auto at = std::search(with.begin(), with.end(), refusal.begin(), refusal.end());
        ASSERT_NE(at, with.end()) << ::testing::PrintToString(with);
        with.erase(at, at + 3);
        EXPECT_EQ(with, eventsWithWriter(path, false));
    }
}

}  // namespace
