// MXF files made by Debian's ffmpeg at test time: read without a fatal finding, with the element
// counts ffprobe sees and the partitions the random index pack lists.
#include <gtest/gtest.h>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include "platform/truv/src/stream/test_util.h"
#include "testing/samples/tool_output.h"

namespace truv {
namespace test {
namespace {

struct Recipe {
    const char* name;
    const char* format;
    const char* args;  // everything between the inputs and the output
};

const Recipe kRecipes[] = {
    {"mpeg2_422", "mxf",
     "-map 0:v -map 1:a -map 1:a -c:v mpeg2video -pix_fmt yuv422p -b:v 20M -g 12 -bf 2 -threads 1 -flags:v +bitexact "
     "-c:a pcm_s16le -ar 48000"},
    {"d10", "mxf_d10",
     "-map 0:v -map 1:a -vf scale=720:608,setsar=1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
     "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 3 -g 1 "
     "-flags:v +ildct+ilme+low_delay+bitexact -dc 10 -ps 1 -top 1 -threads 2 -c:a pcm_s16le -ar 48000"},
    {"dv", "mxf", "-map 0:v -map 1:a -vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000"},
    {"dnxhd", "mxf",
     "-map 0:v -map 1:a -vf scale=1920:1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -ar 48000"},
    {"avc_intra", "mxf",
     "-map 0:v -map 1:a -vf scale=1920:1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -c:a pcm_s24le "
     "-ar 48000"},
    // OP-Atom: one picture file and one sound file of a clip.
    {"opatom_dnxhd", "mxf_opatom", "-map 0:v -vf scale=1920:1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p"},
    {"opatom_pcm", "mxf_opatom", "-map 1:a -c:a pcm_s24le -ar 48000 -mxf_audio_edit_rate 25"},
};

class FfmpegFile : public ::testing::TestWithParam<Recipe> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("truv_ffmpeg_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_P(FfmpegFile, ReadsLikeFfprobeAndItsRandomIndexPack) {
    const Recipe& r = GetParam();
    const std::string file = (dir_ / (std::string(r.name) + ".mxf")).string();
    const std::string make = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 ") +
                             "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.48 -fflags +bitexact " + r.args +
                             " -f " + r.format + " '" + file + "' 2>&1";
    const std::string log = vdntest::commandOutput(make);
    ASSERT_TRUE(std::filesystem::exists(file)) << make << "\n" << log;

    FullRead read = readFile(file);
    EXPECT_EQ(read.errors->count(3), 0) << read.errors->dump();
    EXPECT_EQ(read.errors->count(2), 0) << read.errors->dump();
    {
        // The kit's own model reads the header metadata of another writer without findings.
        FullRead model;
        auto reader = createTRUVReader(std::make_shared<std::ifstream>(file, std::ios::binary), TRUVValidationMode::Standard);
        auto factory = createTRUVDefaultMetadataFactory();
        factory->setErrorHandler(model.errors.get());
        reader->setMetadataFactory(factory);
        reader->setErrorHandler(model.errors);
        reader->setMetadataHandler(model.trace);
        reader->read();
        EXPECT_EQ(model.errors->count(3) + model.errors->count(2), 0) << model.errors->dump();
        EXPECT_GT(model.trace->count("headerMetadata"), 0);
    }

    // Element counts per track against ffprobe's packet counts per stream.
    std::map<int, int> probe;
    const std::string packets = vdntest::commandOutput("ffprobe -v error -show_entries packet=stream_index -of csv=p=0 '" + file + "'");
    for (std::size_t pos = 0; pos < packets.size();) {
        const std::size_t eol = packets.find('\n', pos);
        const std::string line = packets.substr(pos, eol - pos);
        if (!line.empty()) ++probe[std::stoi(line)];
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    std::vector<int> ours, theirs;
    for (const auto& [key, n] : read.trace->elementCounts()) ours.push_back(n);
    for (const auto& [stream, n] : probe) theirs.push_back(n);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // ffmpeg's OP-Atom wraps the whole clip in one element that its reader cuts into packets.
    if (std::string(r.format) == "mxf_opatom") EXPECT_EQ(ours, std::vector<int>(theirs.size(), 1));
    else EXPECT_EQ(ours, theirs);
    EXPECT_GT(read.trace->count("startContentPackage"), 0);

    // Partitions found, as (body SID, offset), equal the random index pack's entries.
    std::int64_t runIn = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> found, listed;
    std::size_t packIndex = 0;
    for (const auto& e : read.trace->events) {
        if (e.kind == "runIn") runIn = e.position;
        if (e.kind == "partition")
            found.emplace_back(read.trace->packs[packIndex++].bodySID,
                               static_cast<std::uint64_t>(e.position - static_cast<std::int64_t>(e.a) - runIn));
    }
    for (const auto& x : read.trace->rip) listed.emplace_back(x.bodySID, x.byteOffset);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(found, listed);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegFile, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace test
}  // namespace truv
