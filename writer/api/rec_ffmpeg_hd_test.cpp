// MPEG-2 HD MXF files of another writer (Debian's ffmpeg, from streams it makes at test time): the
// sound ones are recorded through the exported clip writer onto a stand-in volume with their own
// pictures and sound, and the public check keeps exactly its findings when it re-wraps them; the
// ones the recording format cannot take end refused with the writer's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/Veridane.h"
#include "writer/base/error_points.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/api/rec_record_support.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/read_whole.h"

using namespace NorlWriter;

namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ffmpeg(Args argv) {
    const std::string what = argv.back();
    argv.insert(argv.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + what);
}

const Args kHd422 = {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-profile:v", "0", "-level:v", "2", "-b:v", "50M",
                     "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-bf", "2", "-threads", "1"};
const Args kHd35 = {"-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-profile:v", "4", "-level:v", "4", "-aspect", "16:9",
                    "-b:v", "35M", "-minrate", "35M", "-maxrate", "35M", "-bufsize", "9781248", "-bf", "2",
                    "-threads", "1"};
const Args kInterlaced = {"-flags:v", "+ildct+ilme+bitexact", "-top", "1"};
const Args kProgressive = {"-flags:v", "+bitexact"};

struct Made {
    const char* name;
    const char* size;
    const char* rate;
    int frames;
    Args encode;  // what follows the lavfi source
    int tracks;   // mono tracks of sine
    const char* sound;
};

// ffmpeg's -f mxf over an elementary stream it made, as ffmpeg users re-wrap a stream.
std::string make(const TempDir& dir, const Made& m) {
    const std::string base = dir.path + "/" + m.name;
    ffmpeg(Args{"-f", "lavfi", "-i", std::string("testsrc2=size=") + m.size + ":rate=" + m.rate, "-frames:v",
                std::to_string(m.frames), "-fflags", "+bitexact"} +
           m.encode + Args{"-f", "mpeg2video", base + ".es"});
    const std::string rate(m.rate);
    const std::size_t slash = rate.find('/');
    const double fps = slash == std::string::npos ? std::stod(rate)
                                                  : std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", std::to_string(m.frames / fps), "-ac",
            "1", "-fflags", "+bitexact", "-c:a", m.sound, base + ".wav"});
    Args maps = {"-map", "0:v"};
    for (int i = 0; i < m.tracks; ++i) maps = maps + Args{"-map", "1:a"};
    ffmpeg(Args{"-r", m.rate, "-i", base + ".es", "-i", base + ".wav"} + maps +
           Args{"-c", "copy", "-fflags", "+bitexact", "-f", "mxf", base + ".mxf"});
    return base + ".mxf";
}

// Every check in the scope re-wraps through the writer library's own clip writer.
class LibraryWriters {
public:
    LibraryWriters() : m_previous(velk::veridane::clipWriterFactory()) {
        velk::veridane::setClipWriterFactoryForTesting(
            [this](const std::wstring& root, const std::wstring& name, const _Clip_Param& p) {
                ++made;
                return velk::veridane::libraryClipWriterFactory()(root, name, p);
            });
    }
    ~LibraryWriters() { velk::veridane::setClipWriterFactoryForTesting(m_previous); }
    std::atomic<int> made{0};

private:
    velk::veridane::ClipWriterFactory m_previous;
};

std::vector<std::string> checkedWithoutWriter(const std::string& path) {
    const velk::veridane::ClipWriterFactory previous = velk::veridane::clipWriterFactory();
    velk::veridane::setClipWriterFactoryForTesting({});
    auto events = velk::veridane::checkedEvents(path);
    velk::veridane::setClipWriterFactoryForTesting(previous);
    return events;
}

struct Sound {
    Made made;
    std::int32_t fps;  // the clip's frame-rate type
};

// ffmpeg's MXF muxer writes the lengths of its short header sets in the short form, which the
// disc layout's framing refuses; so does the check's re-wrap, beside the check's own findings.
TEST(FfmpegMpeg2Hd, SoundFilesOfTheMuxerAreRefusedForTheirLengthForm) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("ffmpeg_hd");
    const Sound files[] = {
        {{"hd422_1080i25", "1920x1080", "25", 60, kHd422 + Args{"-g", "12"} + kInterlaced, 8, "pcm_s24le"}, 1},
        {{"hd422_720p5994", "1280x720", "60000/1001", 144, kHd422 + Args{"-g", "12"} + kProgressive, 8, "pcm_s24le"},
         5},
        {{"hd35_1080i25", "1440x1080", "25", 60, kHd35 + Args{"-g", "12"} + kInterlaced, 4, "pcm_s16le"}, 1},
    };
    for (const Sound& f : files) {
        SCOPED_TRACE(f.made.name);
        const std::string path = make(dir, f.made);
        const intaketest::IntakeResult source = intaketest::runIntake(rectest::readFile(path));
        ASSERT_TRUE(source.raised);
        EXPECT_EQ(source.code, kBadLengthForm) << source.message;
        EXPECT_EQ(source.point, errorpoint::klvLengthForm);

        std::vector<std::string> before = checkedWithoutWriter(path);
        LibraryWriters writers;
        std::vector<std::string> after = velk::veridane::checkedEvents(path);
        EXPECT_EQ(writers.made, 1);
        const std::vector<std::string> refusal = {
            "result 1 8e550304-929a-11e5-801b-00237d535bd8 Syntax error MXF File Body",
            "message ERROR: 8e550304-929a-11e5-801b-00237d535bd8 NORL_NOREPAIR : Body Length not 4-byte BER long-form.",
            "message the primer pack at byte 512 has its length in a 3-byte form (0x82); the disc layout reads "
            "only the 4-byte BER long form (0x83)"};
        const auto at = std::search(after.begin(), after.end(), refusal.begin(), refusal.end());
        ASSERT_NE(at, after.end()) << ::testing::PrintToString(after);
        after.erase(at, at + 3);
        EXPECT_EQ(after, before);
    }
}

// The source's SignalStandard must be there and be a standard the format knows.
TEST(FfmpegMpeg2Hd, ASignalStandardMustBeThereAndKnown) {
    const struct {
        const char* what;
        std::optional<std::uint8_t> value;  // none: the item is left out
        bool recorded;
    } cases[] = {{"absent", std::nullopt, false}, {"SMPTE 274M", 4, true}, {"SMPTE 296M at 1080", 3, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        mxfsynth::PresetOptions o;
        o.frames = 60;
        o.systemItem = true;
        o.mpeg2Syntax = true;
        mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, o);
        for (mxfsynth::MetadataSet& set : d.headerSets) {
            auto& props = set.properties;
            for (auto it = props.begin(); it != props.end(); ++it)
                if (it->tag == 0x3215) {
                    if (k.value) it->value = {*k.value};
                    else props.erase(it);
                    break;
                }
        }
        const mxfsynth::BuildResult r = mxfsynth::build(d);
        const std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.end());
        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        const rectest::Written w = rectest::record(rectest::wide(volume.root()), L"C0001", bytes);
        if (!k.recorded) {
            ASSERT_TRUE(w.raised);
            EXPECT_EQ(w.code, kHeaderAnalysisFailed) << w.message;
            EXPECT_EQ(w.point, errorpoint::headerMetadataImport);
            continue;
        }
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        const std::string video = volume.get("QARIN/CLPR/C0001/C0001V01.MXF");
        const std::string item = {'\x32', '\x15', '\x00', '\x01', '\x04'};
        EXPECT_NE(video.find(item), std::string::npos) << "the written descriptor states SMPTE 274M";
    }
}

// ffmpeg files the format cannot take: the writer refuses them at their length form already; the
// header analysis alone refuses each for its picture descriptor, which carries no SignalStandard
// (an odd duration at 50p, a BitRate of 0 come after it). A GOP of four P pictures at 59.94p,
// wrapped as the layout asks, is refused by the picture book when its picture is queued.
TEST(FfmpegMpeg2Hd, FilesTheFormatCannotTakeEndRefusedWhereTheirRuleIs) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("ffmpeg_hd_refused");
    const struct {
        Made made;
        std::int32_t headerCode;  // of the header analysis alone
        std::uint32_t code;
        util::uuid point;
    } cases[] = {
        {{"odd_720p50", "1280x720", "50", 121, kHd422 + Args{"-g", "12"} + kProgressive, 8, "pcm_s24le"},
         MEHF_E_ITEM_VALUE, kBadLengthForm, errorpoint::klvLengthForm},
        {{"no_bitrate", "1920x1080", "25", 60,
          Args{"-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "35M", "-maxrate", "35M", "-bufsize", "9000000",
               "-g", "12", "-bf", "2", "-threads", "1"} +
              kInterlaced,
          8, "pcm_s24le"},
         MEHF_E_ITEM_VALUE, kBadLengthForm, errorpoint::klvLengthForm},
        {{"gop15_720p5994", "1280x720", "60000/1001", 144, kHd422 + Args{"-g", "15"} + kProgressive, 8, "pcm_s24le"},
         MEHF_E_ITEM_VALUE, kBadLengthForm, errorpoint::klvLengthForm},
    };
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.made.name);
        files.push_back(rectest::readFile(make(dir, k.made)));
        takeErrorPoint(true);  // what the previous clip's worker recorded after its refusal
        const rectest::Written w = rectest::record(L"", L"C0001", files.back());
        ASSERT_TRUE(w.raised);
        EXPECT_EQ(w.code, k.code) << w.message;
        EXPECT_EQ(w.point, k.point);
    }
    {
        // The GOP stream of the last case in the layout's own wrapping: 144 pictures of which the
        // 13th is the GOP's fourth P picture (coding order).
        const std::string es = dir.path + "/gop15_720p5994.es";
        std::ifstream in(es, std::ios::binary);
        const mxfsynth::Bytes stream = vdntest::restOfBytes<mxfsynth::Bytes>(in);
        const mxfsynth::ElementaryStream essence = mxfsynth::splitMpeg2(stream);
        mxfsynth::PresetOptions o;
        o.frames = static_cast<std::int64_t>(essence.frames.size());
        o.essence = &essence;
        o.systemItem = true;
        o.editRate = mxfsynth::Rational{60000, 1001};
        const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_720p50, o));
        takeErrorPoint(true);
        const rectest::Written w = rectest::record(L"", L"C0001", std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end()));
        ASSERT_TRUE(w.raised);
        EXPECT_EQ(w.code, 0x85000004u) << w.message;
        EXPECT_EQ(w.message, "PictureManager::setPicture() error : result=0x85000004");
        EXPECT_EQ(w.point, errorpoint::A(18, 2));
    }
    // The header analysis alone names the rule; last, as its diagnostics stay installed.
    MetaLibArea lib;
    mehftest::Diagnostics diag;
    mehftest::storeOptPlatform();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].made.name);
        mehftest::ClipImport import;
        import.bytes = files[i];
        mehftest::runImport(import);
        EXPECT_EQ(import.hdr, cases[i].headerCode);
    }
}

}  // namespace
