// The check re-wraps every SD/HD clip through the writer library while it reads it: sound clips keep
// exactly the findings they have without the re-wrap, a clip the writer cannot record ends refused
// with the writer's reason, and neither a cancelled re-wrap nor a hundred of them leave anything
// behind in the process.
#include <gtest/gtest.h>
#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/VeridaneCallBack.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/writeraccess/engine_access.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "tests/writer_clip_makers.h"
#include "writer/metalib/xml_free_list.h"
#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace velk {
namespace veridane {
namespace {

using mxfsynth::PresetId;

// Every check in these tests re-wraps through the writer library's own clip writer, whatever the
// shipped default; the writers made are counted.
class LibraryWriters {
public:
    LibraryWriters() : m_previous(clipWriterFactory()) {
        setClipWriterFactoryForTesting([this](const std::wstring& root, const std::wstring& name, const _Clip_Param& p) {
            ++made;
            return libraryClipWriterFactory()(root, name, p);
        });
    }
    ~LibraryWriters() { setClipWriterFactoryForTesting(m_previous); }
    std::atomic<int> made{0};

private:
    ClipWriterFactory m_previous;
};

std::vector<std::string> withoutWriter(const std::string& path) {
    const ClipWriterFactory previous = clipWriterFactory();
    setClipWriterFactoryForTesting({});
    auto events = checkedEvents(path);
    setClipWriterFactoryForTesting(previous);
    return events;
}

// The check's events; the check itself writes nothing to standard output or error.
std::vector<std::string> checkedQuietly(const std::string& path, const char* name) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto events = checkedEvents(path);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "") << name;
    EXPECT_EQ(err, "") << name;
    return events;
}

using vdntest::synthesised;

using Args = std::vector<std::string>;

// A file of Debian's ffmpeg: `frames` test pictures of `size` at `rate` encoded as `video`, with
// `tracks` sine tracks of `channels` 24-bit channels, muxed by `muxer`.
std::string ffmpegFile(const TempDir& dir, const std::string& name, const std::string& size, const std::string& rate,
                       int frames, const Args& video, int tracks, int channels, const std::string& muxer) {
    const std::string path = dir.path + "/" + name + ".mxf";
    Args argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-fflags", "+bitexact", "-f", "lavfi", "-i",
                 "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
                 "sine=frequency=1000:sample_rate=48000", "-frames:v", std::to_string(frames), "-shortest",
                 "-map", "0:v"};
    for (int i = 0; i < tracks; ++i) argv.insert(argv.end(), {"-map", "1:a"});
    argv.insert(argv.end(), video.begin(), video.end());
    argv.insert(argv.end(), {"-c:a", "pcm_s24le", "-ac", std::to_string(channels), "-f", muxer, path});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + path);
    return path;
}

mxfsynth::ElementaryStream repeated(const mxfsynth::ElementaryStream& source, std::size_t frames) {
    mxfsynth::ElementaryStream out;
    for (std::size_t i = 0; i < frames; ++i) out.frames.push_back(source.frames[i % source.frames.size()]);
    return out;
}

std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct SoundClip {
    const char* name;
    std::function<std::string()> make;
    bool needsFfmpeg;
};

// Each clip is recorded by one writer and checks with exactly the findings it has without it.
void expectRecordedWithTheirFindings(const std::vector<SoundClip>& clips) {
    const bool ffmpeg = vdntest::haveFfmpeg();
    for (const auto& c : clips) {
        if (c.needsFfmpeg && !ffmpeg) continue;
        const std::string path = c.make();
        const auto before = withoutWriter(path);
        LibraryWriters writers;
        const auto after = checkedQuietly(path, c.name);
        EXPECT_EQ(writers.made, 1) << c.name;
        EXPECT_EQ(after, before) << c.name;
    }
}

// The families, one test each so that they run side by side.
TEST(WriterRewrap, SoundClipsOfEveryFamilyKeepTheirFindingsD10) {
    const TempDir dir("veridane_rewrap");
    expectRecordedWithTheirFindings({
        {"d10_50", [&] { return synthesised(dir, "d10_50", PresetId::D10_50_625i25, 100); }, false},
        {"d10_30", [&] { return synthesised(dir, "d10_30", PresetId::D10_30_625i25, 75); }, false},
        {"d10_50_ffmpeg",
         [&] {
             const auto essence = mxfsynth::makeEssence(mxfsynth::EssenceKind::D10_50_625i25, 60, dir.path);
             return synthesised(dir, "d10_50_ffmpeg", PresetId::D10_50_625i25, 60, &essence);
         },
         true},
    });
}

TEST(WriterRewrap, SoundClipsOfEveryFamilyKeepTheirFindingsMpeg2HD) {
    const TempDir dir("veridane_rewrap");
    expectRecordedWithTheirFindings({
        {"mpeg2_1080i25",
         [&] {
             const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir.path);
             const auto essence = repeated(source, 75);
             return synthesised(dir, "mpeg2_1080i25", PresetId::Mpeg2HD_1080i25, 75, &essence);
         },
         true},
        {"mpeg2_1080i25_parsing", [&] { return synthesised(dir, "mpeg2_parsing", PresetId::Mpeg2HD_1080i25, 60); }, false},
        {"mpeg2_720p50_parsing", [&] { return synthesised(dir, "mpeg2_720p50", PresetId::Mpeg2HD_720p50, 100); }, false},
    });
}

// AVC-Intra 50 (1440x1080) is refused by the format rules before the read, so it is never re-wrapped.
TEST(WriterRewrap, SoundClipsOfEveryFamilyKeepTheirFindingsAvcIntra) {
    const TempDir dir("veridane_rewrap");
    expectRecordedWithTheirFindings({
        {"avci100",
         [&] {
             const auto essence = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 50, dir.path);
             return synthesised(dir, "avci100", PresetId::AvcIntra100_1080i25, 50, &essence);
         },
         true},
    });
}

std::string writerResult(const std::string& point, const std::string& summary) {
    return "result 1 " + point + " " + summary;
}
std::string writerError(const std::string& point, const std::string& reason) {
    return "message ERROR: " + point + " NORL_NOREPAIR : " + reason;
}

const std::string kInvalidAudio = "b9e51302-83c8-11e5-88e9-00237d535bd8";
const std::string kSetPicture = "b9e51202-83c8-11e5-88e9-00237d535bd8";
const std::string kIncompleteUnit = "b9e51402-83c8-11e5-88e9-00237d535bd8";
const std::string kDiscFull = "b9e51502-83c8-11e5-88e9-00237d535bd8";
const std::string kTooShort = "b9e51506-83c8-11e5-88e9-00237d535bd8";
const std::string kLengthForm = "8e550304-929a-11e5-801b-00237d535bd8";

struct Refusal {
    const char* name;
    std::function<std::string()> make;
    std::string result;
    std::string error;
    std::string reason;
    bool needsFfmpeg = false;
};

std::string lengthFormReason(const std::string& klvAndForm) {
    return "message the " + klvAndForm + "; the disc layout reads only the 4-byte BER long form (0x83)";
}
// ffmpeg's MXF muxer writes its primer pack with a 2-byte length.
const std::string kFfmpegLengthForm = lengthFormReason("primer pack at byte 512 has its length in a 3-byte form (0x82)");

// What the writer says of a clip it cannot record comes after the check's own findings, once: the
// refusal with the summary of its error point, its "ERROR:" line and the plain line of why.
void expectRefusedWithTheirReason(const std::vector<Refusal>& cases) {
    const bool ffmpeg = vdntest::haveFfmpeg();
    for (const auto& c : cases) {
        if (c.needsFfmpeg && !ffmpeg) continue;
        const std::string path = c.make();
        const auto before = withoutWriter(path);
        LibraryWriters writers;
        auto after = checkedQuietly(path, c.name);
        EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                [](const std::string& e) { return e.find(" NORL_") != std::string::npos; }),
                  1)
            << c.name;
        const auto result = std::find(after.begin(), after.end(), c.result);
        ASSERT_NE(result, after.end()) << c.name << ::testing::PrintToString(after);
        ASSERT_GE(after.end() - result, 3) << c.name;
        EXPECT_EQ(result[1], c.error) << c.name;
        EXPECT_EQ(result[2], c.reason) << c.name;
        after.erase(result, result + 3);
        EXPECT_EQ(after, before) << c.name;
    }
}

TEST(WriterRewrap, ClipsTheWriterCannotRecordEndRefusedWithItsReason) {
    const TempDir dir("veridane_rewrap");
    expectRefusedWithTheirReason({
        // The header analysis already refuses an odd duration at 50p, before the engine's own
        // duration rule could name it.
        {"odd duration at 50p", [&] { return synthesised(dir, "odd50p", PresetId::Mpeg2HD_720p50, 101); },
         "result 1 b9e50908-83c8-11e5-88e9-00237d535bd8 Problem MXF File Header",
         "message ERROR: b9e50908-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : DataSplitter::close() error "
         "result=0x91000005",
         "message the clip has 101 frames at 50p; the disc layout records an even number"},
        {"under two seconds", [&] { return synthesised(dir, "short", PresetId::D10_50_625i25, 49); },
         writerResult(kTooShort, "Illegal Duration"), writerError(kTooShort, "Duration too short : result=0x8900000f"),
         "message 49 frames: the disc layout records at least 50 at 25 fps"},
        {"98 frames at 50p", [&] { return synthesised(dir, "short50p", PresetId::Mpeg2HD_720p50, 98); },
         writerResult(kTooShort, "Illegal Duration"), writerError(kTooShort, "Duration too short : result=0x8900000f"),
         "message 98 frames: the disc layout records at least 100 at 50 fps"},
        // Frame 37 of track 1 one sample short.
        {"sound one sample short",
         [&] {
             return synthesised(dir, "short_sound", PresetId::Mpeg2HD_1080i25, 50, nullptr,
                                vdntest::soundOneSampleShort());
         },
         writerResult(kInvalidAudio, "Illegal Audio Data Stream"),
         writerError(kInvalidAudio, "PictureManager::notifyInvalidAudio() error : result=0x85000004"),
         "message frame 37 carries 1919 sound samples on channel 1, fewer than the 1920 (48 kHz) a frame at 25 fps "
         "lasts; the disc layout records every frame's sound whole"},
        {"one-byte BER length in the body",
         [&] {
             return synthesised(dir, "short_ber_body", PresetId::D10_50_625i25, 50, nullptr,
                                vdntest::shortBerInTheBody());
         },
         writerResult(kLengthForm, "Syntax error MXF File Body"),
         writerError(kLengthForm, "Body Length not 4-byte BER long-form."),
         lengthFormReason("edit unit's item at byte 944640 has its length in a 1-byte form (0x39)")},
        {"one-byte BER length in the header metadata",
         [&] {
             return synthesised(dir, "short_ber_header", PresetId::D10_50_625i25, 50, nullptr,
                                vdntest::shortBerInTheHeaderMetadata());
         },
         writerResult(kLengthForm, "Syntax error MXF File Body"),
         writerError(kLengthForm, "Body Length not 4-byte BER long-form."),
         lengthFormReason("header metadata set at byte 2524 has its length in a 1-byte form (0x48)")},
        {"no system items",
         [&] {
             return synthesised(dir, "no_system_items", PresetId::Mpeg2HD_1080i25, 50, nullptr,
                                vdntest::withoutSystemItems());
         },
         writerResult(kIncompleteUnit, "Elementary Stream data size disparity"),
         writerError(kIncompleteUnit, "DataSplitter::close() error result=0x91000002"),
         "message the first edit unit, at byte 12800, carries no system item; the disc layout records a system item "
         "in every frame"},
        // Four P pictures in a GOP, one more than the layout takes at 59.94p: refused when the
        // picture is queued.
        {"GOP of 15 at 720p59.94", [&] { return vdntest::gopOf15At5994p(dir); },
         writerResult(kSetPicture, "Illegal Video Data Stream"),
         writerError(kSetPicture, "PictureManager::setPicture() error : result=0x85000004"),
         "message a GOP holds 4 P pictures; the disc layout records at most 3 a GOP at 59.94p", true},
        // ffmpeg's MXF muxer writes some of its header with shorter length forms.
        {"ffmpeg mxf_d10",
         [&] {
             return ffmpegFile(dir, "d10_mxf_d10", "720x608", "25", 60,
                               {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-profile:v", "0",
                                "-level:v", "5", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize",
                                "2000000", "-rc_init_occupancy", "2000000", "-dc", "10", "-intra_vlc", "1",
                                "-non_linear_quant", "1", "-qmax", "12", "-ps", "1", "-flags:v",
                                "+ildct+ilme+bitexact", "-top", "1", "-threads", "2"},
                               1, 4, "mxf_d10");
         },
         writerResult(kLengthForm, "Syntax error MXF File Body"),
         writerError(kLengthForm, "Body Length not 4-byte BER long-form."), kFfmpegLengthForm, true},
        {"ffmpeg mxf MPEG-2 HD",
         [&] {
             return ffmpegFile(dir, "mpeg2hd_mxf", "1920x1080", "25", 60,
                               {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-profile:v", "0", "-level:v", "2",
                                "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-g", "12",
                                "-bf", "2", "-flags:v", "+ildct+ilme+bitexact", "-top", "1", "-threads", "2"},
                               8, 1, "mxf");
         },
         writerResult(kLengthForm, "Syntax error MXF File Body"),
         writerError(kLengthForm, "Body Length not 4-byte BER long-form."), kFfmpegLengthForm, true},
        {"ffmpeg mxf AVC-Intra 100",
         [&] {
             return ffmpegFile(dir, "avci100_mxf", "1920x1080", "25", 60,
                               {"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-avcintra-class", "100", "-flags:v",
                                "+ildct+ilme+bitexact", "-top", "1", "-threads", "2"},
                               8, 1, "mxf");
         },
         writerResult(kLengthForm, "Syntax error MXF File Body"),
         writerError(kLengthForm, "Body Length not 4-byte BER long-form."), kFfmpegLengthForm, true},
    });
}

// Six hours of frames stand in as 50: a longer clip is beyond the recordable maximum.
TEST(WriterRewrap, AClipBeyondTheRecordableFramesEndsRefusedDiscFull) {
    const TempDir dir("veridane_rewrap");
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(50);
    expectRefusedWithTheirReason({
        {"51 frames where 50 are recordable", [&] { return synthesised(dir, "over", PresetId::D10_50_625i25, 51); },
         writerResult(kDiscFull, "Illegal Duration"),
         writerError(kDiscFull, "Disc Full(Over max recordable frame) : result=0x89000007"),
         "message the clip has 51 frames at 25 fps, more than the 50 the disc layout records in one clip"},
    });
    const std::string path = synthesised(dir, "at", PresetId::D10_50_625i25, 50);
    const auto before = withoutWriter(path);
    LibraryWriters writers;
    EXPECT_EQ(checkedQuietly(path, "50 frames"), before);
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(-1);
}

std::size_t threads() { return countEntries("/proc/self/task"); }

// The names of the process's threads, for failure messages.
std::string threadNames() {
    std::string names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += " " + name;
        }
        closedir(d);
    }
    return names;
}
std::size_t handles() { return countEntries("/proc/self/fd"); }
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}
std::uint32_t poolInUse() {
    return XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse +
           XMLFreeList::context(0).stats().bytesInUse;
}

// A caller that stops the check at its `stopAt`th progress report, in the middle of the re-wrap.
class StoppingCallback : public RecordingCallback {
public:
    explicit StoppingCallback(int stopAt) : m_stopAt(stopAt) {}
    bool reportProgress(const char* path, std::uint64_t current, std::uint64_t total) override {
        RecordingCallback::reportProgress(path, current, total);
        if (static_cast<int>(progress.size()) >= m_stopAt) answer = false;
        return answer;
    }

private:
    int m_stopAt;
};

int checkWith(RecordingCallback& callback, const std::string& path) {
    std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
    checker->setCallback(&callback);
    checker->setLanguage("en");
    CheckOptions options{7, 3, 0};
    return checker->check(path.c_str(), &options);
}

TEST(WriterRewrap, CancelledRewrapEndsCleanlyAndTheNextCheckRecords) {
    const TempDir dir("veridane_rewrap");
    LibraryWriters writers;
    const std::string big = synthesised(dir, "big", PresetId::D10_50_625i25, 200);
    const std::string small = synthesised(dir, "small", PresetId::D10_30_625i25, 50);
    const auto sound = withoutWriter(small);
    checkedEvents(small);
    const std::size_t threads0 = threads(), handles0 = handles();

    for (const int stopAt : {1, 2, 40}) {
        StoppingCallback callback(stopAt);
        EXPECT_EQ(checkWith(callback, big), CheckResult::Aborted) << stopAt;
        const auto events = callback.steadyEvents();
        ASSERT_GE(events.size(), 2u) << stopAt;
        EXPECT_EQ(events.end()[-2], "result 0 " + util::toString(cancelId) + " Check Cancelled") << stopAt;
        EXPECT_EQ(events.back(), "message Check Cancelled") << stopAt;
        EXPECT_EQ(threads(), threads0) << stopAt << threadNames();
        EXPECT_EQ(handles(), handles0) << stopAt;
        // The cancelled clip gave its turn back: the next one records at once and checks as before.
        EXPECT_EQ(checkedEvents(small), sound) << stopAt;
    }
}

TEST(WriterRewrap, AHundredChecksLeaveNoThreadHandleOrMemoryBehind) {
    const TempDir dir("veridane_rewrap");
    const std::string path = synthesised(dir, "clip", PresetId::D10_30_625i25, 50);
    LibraryWriters writers;
    const auto first = checkedEvents(path);
    const std::size_t threads0 = threads(), handles0 = handles(), heap0 = heapInUse();
    const std::uint32_t pool0 = poolInUse();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(checkedEvents(path), first) << i;
    EXPECT_EQ(writers.made, 101);
    EXPECT_EQ(threads(), threads0) << threadNames();
    EXPECT_EQ(handles(), handles0);
    EXPECT_EQ(poolInUse(), pool0);
    // Caches filled by the first check may settle a little; a leak per check would be 100 times over.
    EXPECT_LT(heapInUse(), heap0 + (1u << 20));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
