// A whole check of a D-10 clip whose open-ended CBE index says an edit unit is one byte (every
// byte of the essence an edit unit), beside the same clip with its own index: the index walk
// must not take a step per byte, so the two times stay close. CBE_FRAMES="a,b" sets the frame
// counts (default 4000,40000; 64 000 bytes a frame).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "bench/fullread_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace {

void makeClip(const std::string& path, long frames, bool byteUnits) {
    mxfsynth::ElementaryStream essence;
    essence.frames.assign(std::size_t(frames), mxfsynth::EssenceFrame{mxfsynth::Bytes(1000, 0), {}});
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.essence = &essence;
    auto d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, options);
    if (byteUnits) {
        const auto written = mxfsynth::build(d).layout;
        for (std::size_t p = 0; p < d.partitions.size(); ++p)
            for (std::size_t i = 0; i < d.partitions[p].index.size(); ++i) {
                auto& segment = d.partitions[p].index[i];
                segment = written.partitions.at(p).index.at(i).segment;
                segment.derive = false;
                segment.editUnitByteCount = 1;
                segment.duration = 0;
            }
    }
    mxfsynth::buildFile(d, path);
}

double timedCheck(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    fullread::check(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<long> counts() {
    std::vector<long> out;
    const char* text = std::getenv("CBE_FRAMES");
    std::stringstream list(text ? text : "4000,40000");
    for (std::string item; std::getline(list, item, ',');) out.push_back(std::stol(item));
    return out;
}

}  // namespace

int main() {
    const std::string dir = std::filesystem::temp_directory_path() / "cbe_byte_units_bench";
    std::filesystem::create_directories(dir);
    std::printf("%10s %12s %12s %12s %8s\n", "frames", "bytes", "sound s", "1-byte s", "ratio");
    for (long frames : counts()) {
        const std::string path = dir + "/C0001.MXF";
        makeClip(path, frames, false);
        const double sound = timedCheck(path);
        makeClip(path, frames, true);
        const double byteUnits = timedCheck(path);
        std::printf("%10ld %12ju %12.2f %12.2f %8.2f\n", frames, std::uintmax_t(std::filesystem::file_size(path)),
                    sound, byteUnits, byteUnits / sound);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
