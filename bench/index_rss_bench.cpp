// Peak RSS of a whole check of synthesised HD long-GOP files (8 mono AES3 tracks, a system item
// with UMIDs in every content package) at two lengths, and its growth per edit unit. The pictures
// are minimal MPEG-2 headers so that the files stay small; the per-frame records are what grow.
// INDEX_RSS_FRAMES="a,b" sets the two lengths (default 10000,40000: the longer file is 1.9 GB).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include "core/api/Veridane.h"
#include "testing/samples/quiet_callback.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace {

long peakRssKiBInChild(const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

int check(const std::string& path) {
    velk::veridane::Veridane* checker = createVelkVeridane();
    QuietCallback callback;
    checker->setCallback(&callback);
    const velk::veridane::CheckOptions options{7, 3, 0};
    const int level = checker->check(path.c_str(), &options);
    destroyVelkVeridane(checker);
    return level < 0 ? 1 : 0;
}

// Closed GOPs of 12 in stored order I2 B0 B1 P5 B3 B4 P8 B6 B7 P11 B9 B10.
mxfsynth::ElementaryStream tinyLongGop(std::int64_t frames) {
    static const int order[12][2] = {{1, 2}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4},
                                     {2, 8}, {3, 6}, {3, 7}, {2, 11}, {3, 9}, {3, 10}};
    mxfsynth::ElementaryStream stream;
    stream.frames.reserve(std::size_t(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        const int type = order[i % 12][0], tr = order[i % 12][1];
        mxfsynth::EssenceFrame frame;
        if (type == 1) frame.data = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x33, 0, 0, 1, 0xB8, 0, 0, 0, 0x40};
        const mxfsynth::Bytes picture = {0, 0, 1, 0x00, std::uint8_t(tr >> 2), std::uint8_t((tr & 3) << 6 | type << 3), 0xff, 0xf8};
        frame.data.insert(frame.data.end(), picture.begin(), picture.end());
        stream.frames.push_back(std::move(frame));
    }
    return stream;
}

void makeFile(std::int64_t frames, const std::string& path) {
    peakRssKiBInChild([&] {
        const auto essence = tinyLongGop(frames);
        mxfsynth::PresetOptions options;
        options.frames = frames;
        options.essence = &essence;
        options.systemItem = true;
        options.index = mxfsynth::IndexPlacement::BodyVBE;
        options.bodyPartitionFrames = 1200;
        mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options), path);
        return 0;
    });
}

}  // namespace

int main() {
    long long lengths[2] = {10000, 40000};
    if (const char* env = std::getenv("INDEX_RSS_FRAMES")) std::sscanf(env, "%lld,%lld", &lengths[0], &lengths[1]);
    long rss[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string path = "/tmp/index_rss_bench_" + std::to_string(lengths[i]) + ".mxf";
        makeFile(lengths[i], path);
        rss[i] = peakRssKiBInChild([&] { return check(path); });
        std::printf("%lld edit units: %.1f MiB file, peak RSS %.1f MiB\n", lengths[i],
                    std::filesystem::file_size(path) / 1048576.0, rss[i] / 1024.0);
        std::filesystem::remove(path);
    }
    const double perEditUnit = (rss[1] - rss[0]) * 1024.0 / double(lengths[1] - lengths[0]);
    std::printf("peak RSS growth: %.1f bytes per edit unit (limit 256)\n", perEditUnit);
    return perEditUnit <= 256 ? 0 : 1;
}
