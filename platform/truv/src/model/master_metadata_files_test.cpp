// Master metadata of whole files read by the kit's reader: the three external samples against
// their peer's reading, and ffmpeg-made files against ffprobe.

// libstdc++'s <regex> gives a false -Wmaybe-uninitialized at -O1 with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include "platform/truv/src/model/test_header_builder.h"
#include "truv/HeaderMetadata.h"
#include "truv/MasterMetadata.h"
#include "truv/TRUVReader.h"
#include "truv/TimecodeCalculator.h"

namespace truv {
namespace {

// master stays null when no preface could be read. errors is created up front, so the findings
// remain available in that case too.
struct ReadResult {
    std::shared_ptr<TRUVMasterMetadata> master;
    std::shared_ptr<testing::RecordingErrorHandler> errors = std::make_shared<testing::RecordingErrorHandler>();
};

// The file is opened in binary mode because the reader needs its bytes unchanged. An exception
// from createTRUVMasterMetadata passes through to the test.
ReadResult readMaster(const std::string& path) {
    ReadResult r;
    if (auto preface = testing::readLastPreface(std::make_shared<std::ifstream>(path, std::ios::binary), r.errors))
        r.master = createTRUVMasterMetadata(preface);
    return r;
}

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// The first capture of a pattern in the peer's text; the test fails when it is missing.
std::string field(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        ADD_FAILURE() << "peer reading lacks " << pattern;
        // Lets a number conversion on the result go on without throwing. ADD_FAILURE has already
        // failed the test, and the remaining checks still run.
        return "0";
    }
    return m[1];
}

// Reads two hex digits a byte and steps over the dots between groups, so "060a.2b" gives 06, 0a,
// 2b. Each group must hold an even number of digits, and a lone digit at the end is dropped.
std::vector<std::uint8_t> umidBytes(const std::string& urn) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < urn.size();) {
        if (urn[i] == '.') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(urn.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Expected values written down by hand rather than taken from the peer's text; the other
// expectations are mostly parsed from that text.
struct External {
    const char* name;
    std::uint32_t essenceFormat;
    std::uint32_t audioTracks;
    std::uint16_t maxGOP;
    std::uint32_t bitRate;
};

TEST(MasterMetadataFiles, ExternalSamplesAgreeWithPeerReading) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    // 0x203 is MPEG video with AES3, 0x406 AVC with BWF, and 0x101 D-10 with its own sound. The
    // audio track number counts sound descriptors, not channels, which is why the four-channel
    // D-10 sample has one.
    const External files[] = {
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24", 0x203, 8, 10, 50000000},
        {"op1a_avci100_1080i25_4xmono24", 0x406, 4, 1, 0},
        {"d10_50mbps_625i25_4ch24", 0x101, 1, 0, 50000000},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string base = vdntest::externalSample(f.name);
        const std::string peer = fileText(base + ".info.txt");
        // Stops here when the peer reading is absent, before each field() call reports its own
        // failure.
        ASSERT_FALSE(peer.empty());
        auto r = readMaster(base + ".mxf");
        ASSERT_TRUE(r.master);
        const auto& m = *r.master;
        // Findings below level 2 are tolerated; anything higher fails the sample.
        for (const auto& finding : r.errors->findings)
            EXPECT_LT(finding.level, 2) << finding.text;

        EXPECT_EQ(m.getEssenceFormat(), f.essenceFormat);
        EXPECT_EQ(m.getMaxGOP(), f.maxGOP);
        EXPECT_EQ(m.getBitRate(), f.bitRate);
        const auto rate = field(peer, R"(edit_rate\s*: (\d+/\d+))");
        EXPECT_EQ(std::to_string(m.getEditRate().numerator) + "/" + std::to_string(m.getEditRate().denominator), rate);
        EXPECT_EQ(m.getDuration(), std::stoll(field(peer, R"(duration\s*: \S+ \(count='(\d+)'\))")));
        const bool fields = field(peer, R"(frame_layout\s*: (\w+))") == "Separate_Fields";
        EXPECT_EQ(m.isProgressive(), !fields);
        // The model keeps the height of one field for separate fields, while the peer reports the
        // full frame: 540 lines times 2 has to equal 1080. Widths need no factor.
        const std::uint32_t factor = fields ? 2 : 1;
        EXPECT_EQ(m.getDisplaySize().first, std::stoul(field(peer, R"(display_width\s*: (\d+))")));
        EXPECT_EQ(m.getDisplaySize().second * factor, std::stoul(field(peer, R"(display_height\s*: (\d+))")));
        EXPECT_EQ(m.getStoredSize().first, std::stoul(field(peer, R"(stored_width\s*: (\d+))")));
        EXPECT_EQ(m.getStoredSize().second * factor, std::stoul(field(peer, R"(stored_height\s*: (\d+))")));
        const auto aspect = field(peer, R"(aspect_ratio\s*: (\d+/\d+))");
        EXPECT_EQ(std::to_string(m.getAspectRatio().numerator) + "/" + std::to_string(m.getAspectRatio().denominator), aspect);
        EXPECT_EQ(m.getSubsampling().first, std::stoul(field(peer, R"(horiz_subsamp\s*: (\d+))")));
        EXPECT_EQ(m.getComponentDepth(), std::stoul(field(peer, R"(component_depth\s*: (\d+))")));

        const auto tc = field(peer, R"(material\s*: (\d\d:\d\d:\d\d:\d\d))");
        // The rate of 25 suits the three samples listed, where 00:00:01:00 is frame 25. A sample
        // with another frame rate would need its own calculator.
        auto calc = createTimecodeCalculator(25, false, false);
        EXPECT_EQ(m.getStartTimecode(), calc->toFrameNumber(std::uint8_t(std::stoi(tc.substr(0, 2))),
                                                            std::uint8_t(std::stoi(tc.substr(3, 2))),
                                                            std::uint8_t(std::stoi(tc.substr(6, 2))),
                                                            std::uint8_t(std::stoi(tc.substr(9, 2)))));
        EXPECT_FALSE(m.isDropFrame());

        // Adds up every channel_count in the text, since field() would return just the first and
        // the model's count is a sum over all sound descriptors.
        std::uint32_t channels = 0;
        const std::regex channel(R"(channel_count\s*: (\d+))");
        for (auto it = std::sregex_iterator(peer.begin(), peer.end(), channel); it != std::sregex_iterator(); ++it)
            channels += std::stoul((*it)[1]);
        EXPECT_EQ(m.getChannelCount(), channels);
        EXPECT_EQ(m.getAudioTrackCount(), f.audioTracks);
        // field() takes the first match, in step with the model, which keeps the bit depth of the
        // first sound descriptor.
        EXPECT_EQ(m.getQuantizationBits(), std::stoul(field(peer, R"(bits_per_sample\s*: (\d+))")));
        EXPECT_EQ(m.getAudioSamplingRate(0).numerator, 48000);

        EXPECT_EQ(m.getMaterialPackageUID().bytes,
                  umidBytes(field(peer, R"(MaterialPackage #0:\s*package_uid\s*: urn:smpte:umid:([0-9a-f.]+))")));
        // Package #0 is compared because the builder takes the first source package in the content
        // storage.
        EXPECT_EQ(m.getSourcePackageUID().bytes,
                  umidBytes(field(peer, R"(FileSourcePackage #0:\s*package_uid\s*: urn:smpte:umid:([0-9a-f.]+))")));
        const std::string product = field(peer, R"(product_name\s*: (\S+))");
        // The pattern stops at the first blank and the text is widened byte by byte, so this
        // comparison suits one-word ASCII product names.
        EXPECT_EQ(m.getProductIdentification().productName, std::wstring(product.begin(), product.end()));
    }
}

// Gives each test a scratch directory and removes it with its contents afterwards, whether the
// test passed or failed.
class FfmpegFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes running at the same time out of each other's files.
        m_dir = std::filesystem::temp_directory_path() / ("truv_model_ffmpeg_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Returns what the command wrote to standard output, or nothing if it could not be started.
    // The exit status is not reported, so callers must check the result itself. pclose waits for
    // the command to end, so a file it writes is finished on return.
    static std::string run(const std::string& command) {
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        return out;
    }

    std::filesystem::path m_dir;
};

// Needs ffmpeg and ffprobe on the path. ffmpeg makes each file, and ffprobe's reading of it then
// serves as the expected result.
TEST_F(FfmpegFiles, AgreeWithFfprobe) {
    struct Case {
        const char* name;
        const char* options;
    };
    // Between them the cases cover interlaced MPEG-2 with stereo sound, H.264 at 50 frames a
    // second with mono sound, and DV with no sound at all.
    const Case cases[] = {
        {"mpeg2_1080i", "-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 1 -c:v mpeg2video "
                        "-pix_fmt yuv422p -b:v 50M -flags:v +bitexact+ildct+ilme -threads 1 -c:a pcm_s24le -ac 2"},
        {"h264_720p50", "-f lavfi -i testsrc2=size=1280x720:rate=50 -f lavfi -i sine=r=48000 -t 1 -c:v libx264 "
                        "-pix_fmt yuv422p10le -flags:v +bitexact -threads 1 -c:a pcm_s16le -ac 1"},
        {"dv_pal", "-f lavfi -i testsrc2=size=720x576:rate=25 -t 1 -c:v dvvideo -pix_fmt yuv420p -flags:v +bitexact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (m_dir / (std::string(c.name) + ".mxf")).string();
        run(std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +bitexact ") + c.options + " -f mxf '" + file + "'");
        // The one check that ffmpeg worked, as run() does not report a failed command.
        ASSERT_TRUE(std::filesystem::exists(file));
        auto r = readMaster(file);
        ASSERT_TRUE(r.master);
        const auto& m = *r.master;
        const std::string video = run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate,nb_frames "
                                      "-of default=nw=1 '" + file + "'");
        const std::string audio = run("ffprobe -v error -select_streams a -show_entries stream=channels -of csv=p=0 '" + file + "'");
        // ffprobe prints key=value lines here, and field() picks the value up to the next blank or
        // line end.
        auto value = [&](const std::string& key) { return field(video, key + "=(\\S+)"); };
        // Doubles a field height to the frame height that ffprobe prints, as in the test above.
        const auto frames = m.isProgressive() ? 1u : 2u;
        EXPECT_EQ(std::to_string(m.getDisplaySize().first), value("width"));
        EXPECT_EQ(std::to_string(m.getDisplaySize().second * frames), value("height"));
        EXPECT_EQ(std::to_string(m.getEditRate().numerator) + "/" + std::to_string(m.getEditRate().denominator), value("r_frame_rate"));
        // ffprobe prints N/A when the container gives it no frame count, and then there is nothing
        // to compare the duration with.
        if (value("nb_frames") != "N/A") {
            EXPECT_EQ(std::to_string(m.getDuration()), value("nb_frames"));
        }
        std::uint32_t channels = 0;
        std::istringstream lines(audio);
        // One line comes for each audio stream. Blank lines are skipped because std::stoul throws
        // on empty text; the DV case has no streams, so its expected sum is 0.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) channels += std::stoul(line);
        EXPECT_EQ(m.getChannelCount(), channels);
    }
}

}  // namespace
}  // namespace truv
