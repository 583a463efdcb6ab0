// A whole check of a D-10 clip whose header holds many distinct index segments, through the
// public interface: the index validator and the checker's own stream checks each keep every
// segment once. Prints the time at each count and per segment, so that a quadratic keep shows
// as a growing figure. INDEX_SEGMENTS="a,b,c" sets the counts (default 25000,50000,100000).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "bench/fullread_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace {

// Two frames; the header's one CBE segment followed by count - 1 more of one edit unit each.
void makeClip(const std::string& path, long count) {
    mxfsynth::PresetOptions options;
    options.frames = 2;
    auto d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, options);
    auto& index = d.partitions.front().index;
    const mxfsynth::IndexSegment first = index.front();
    for (long i = 1; i < count; ++i) {
        mxfsynth::IndexSegment next = first;
        next.derive = false;
        next.editUnitByteCount = 1;
        next.startPosition = i + 1;
        next.duration = 1;
        index.push_back(next);
    }
    mxfsynth::buildFile(d, path);
}

std::vector<long> counts() {
    std::vector<long> out;
    const char* text = std::getenv("INDEX_SEGMENTS");
    std::stringstream list(text ? text : "25000,50000,100000");
    for (std::string item; std::getline(list, item, ',');) out.push_back(std::stol(item));
    return out;
}

}  // namespace

int main() {
    const std::string dir = std::filesystem::temp_directory_path() / "index_segments_bench";
    std::filesystem::create_directories(dir);
    std::printf("%10s %10s %14s\n", "segments", "seconds", "us/segment");
    for (long count : counts()) {
        const std::string path = dir + "/C0001.MXF";
        makeClip(path, count);
        const auto start = std::chrono::steady_clock::now();
        fullread::check(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%10ld %10.2f %14.2f\n", count, seconds, seconds * 1e6 / double(count));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
