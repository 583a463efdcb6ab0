// Peak RSS of a whole check (with the re-wrap) of a D-10 clip whose footer follows many empty body
// partitions (legal MXF: each a partition pack with no essence and no index, and no fill), at two counts,
// and its growth per partition. EMPTY_PARTITIONS="a,b" sets the counts (default 100000,1000000;
// the larger file is about 170 MB); -v prints the check's results and messages on stderr.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "bench/fullread_support.h"
#include "core/api/writer_handoff.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace {

void makeClip(const std::string& path, long partitions) {
    mxfsynth::PresetOptions options;
    options.frames = 100;
    options.systemItem = true;
    auto d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, options);
    mxfsynth::Partition empty;
    empty.kind = mxfsynth::PartitionKind::Body;
    empty.fillAfterPack = false;
    auto footer = d.partitions.end();
    while (footer != d.partitions.begin() && std::prev(footer)->kind == mxfsynth::PartitionKind::Footer) --footer;
    footer = d.partitions.insert(footer, std::size_t(partitions), empty);
    // The footer on the KAG, as the disc writer reads it.
    if (partitions > 0) std::next(footer, partitions - 1)->fillAfterPack = true;
    mxfsynth::buildFile(d, path);
}

std::vector<long> counts() {
    std::vector<long> out;
    const char* text = std::getenv("EMPTY_PARTITIONS");
    std::stringstream list(text ? text : "100000,1000000");
    for (std::string item; std::getline(list, item, ',');) out.push_back(std::stol(item));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
    const std::string dir = std::filesystem::temp_directory_path() / "empty_partitions_rss_bench";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/C0001.MXF";
    std::vector<std::pair<long, long>> rss;
    for (long partitions : counts()) {
        fullread::inChild([&] {
            makeClip(path, partitions);
            return 0;
        });
        const fullread::Run run = fullread::inChild([&] {
            velk::veridane::setClipWriterFactoryForTesting(velk::veridane::libraryClipWriterFactory());
            return fullread::check(path, verbose);
        });
        std::printf("%ld empty partitions: %.1f MB file, %.1f s, peak RSS %.1f MiB\n", partitions,
                    double(std::filesystem::file_size(path)) / 1e6, run.seconds, run.peakRssKiB / 1024.0);
        std::fflush(stdout);
        rss.emplace_back(partitions, run.peakRssKiB);
    }
    if (rss.size() >= 2 && rss.back().first != rss.front().first)
        std::printf("peak RSS growth: %.1f bytes per partition\n",
                    double(rss.back().second - rss.front().second) * 1024.0 /
                        double(rss.back().first - rss.front().first));
    std::filesystem::remove_all(dir);
    return 0;
}
