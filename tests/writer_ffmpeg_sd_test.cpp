// D-10 files of Debian's ffmpeg through the public check while it re-wraps them through the writer
// library: the muxer writes its short header sets with short-form lengths, which the disc layout's
// framing refuses, so the writer refuses each file once beside the check's own findings.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace {

using Args = std::vector<std::string>;

// D-10 as the muxer takes it: intra 4:2:2 pictures of exactly the rate's frame size, one sound
// track of `channels` channels.
std::string makeD10(const TempDir& dir, const std::string& name, bool ntsc, int mbps, int frames,
                    const std::string& pcm, int channels) {
    const std::string bits = std::to_string(mbps) + "M", path = dir.path + "/" + name + ".mxf";
    // The VBV buffer holds one frame: bits a second over frames a second, rounded up.
    const std::string buffer = std::to_string(ntsc ? (mbps * 1001000LL + 29) / 30 : mbps * 40000LL);
    const Args argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       std::string("testsrc2=size=") + (ntsc ? "720x512:rate=30000/1001" : "720x608:rate=25"), "-f",
                       "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-frames:v", std::to_string(frames),
                       "-shortest", "-fflags", "+bitexact", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video",
                       "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-profile:v", "0", "-level:v", "5", "-b:v", bits,
                       "-minrate", bits, "-maxrate", bits, "-bufsize", buffer, "-rc_init_occupancy", buffer, "-dc",
                       "10", "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "12", "-ps", "1", "-flags:v",
                       "+ildct+ilme+bitexact", "-top", "1", "-threads", "2", "-c:a", pcm, "-ac",
                       std::to_string(channels), "-ar", "48000", "-f", "mxf_d10", path};
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + path);
    return path;
}

// The same file with its picture described by an MPEG video descriptor, which extends the CDCI one.
std::string describedAsMpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes = vdntest::restOf(in);
    const std::string cdci("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x01\x01\x01\x01\x28\x00", 16);
    for (std::size_t at = bytes.find(cdci); at != std::string::npos; at = bytes.find(cdci, at + 16))
        bytes[at + 14] = '\x51';
    const std::string out = path + ".mpeg.mxf";
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

std::vector<std::string> eventsWith(const ClipWriterFactory& factory, const std::string& path) {
    const ClipWriterFactory previous = clipWriterFactory();
    setClipWriterFactoryForTesting(factory);
    auto events = checkedEvents(path);
    setClipWriterFactoryForTesting(previous);
    return events;
}

// Every rate, every sound layout (also those the layout would refuse by their sound) and either
// picture descriptor: refused for the length form, which the writer meets first.
TEST(FfmpegD10Rewrap, FilesOfTheMuxerAreRefusedForTheirLengthFormBesideTheChecksFindings) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("veridane_ffmpeg_d10");
    const std::vector<std::string> refusal = {
        "result 1 8e550304-929a-11e5-801b-00237d535bd8 Syntax error MXF File Body",
        "message ERROR: 8e550304-929a-11e5-801b-00237d535bd8 NORL_NOREPAIR : Body Length not 4-byte BER long-form.",
        "message the primer pack at byte 512 has its length in a 3-byte form (0x82); the disc layout reads only the 4-byte BER long form (0x83)"};
    const std::string d10_50 = makeD10(dir, "d10_50", false, 50, 60, "pcm_s24le", 4);
    const std::string files[] = {
        d10_50,
        makeD10(dir, "d10_40", false, 40, 60, "pcm_s16le", 8),
        makeD10(dir, "d10_30", false, 30, 60, "pcm_s24le", 4),
        // Debian's ffmpeg makes 525 D-10 at 30 Mbit/s only.
        makeD10(dir, "d10_30_525", true, 30, 70, "pcm_s16le", 8),
        describedAsMpeg(d10_50),
        makeD10(dir, "d10_1x24", false, 50, 60, "pcm_s24le", 1),
        makeD10(dir, "d10_4x16", false, 50, 60, "pcm_s16le", 4),
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const auto before = eventsWith({}, path);
        std::atomic<int> made{0};
        auto after = eventsWith(
            [&made](const std::wstring& root, const std::wstring& name, const _Clip_Param& p) {
                ++made;
                return libraryClipWriterFactory()(root, name, p);
            },
            path);
        EXPECT_EQ(made, 1);
        const auto at = std::search(after.begin(), after.end(), refusal.begin(), refusal.end());
        ASSERT_NE(at, after.end()) << ::testing::PrintToString(after);
        after.erase(at, at + 3);
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
