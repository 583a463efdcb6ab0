#pragma once
// What the full-read benchmarks share: the synthesised >= 1 GiB files, a quiet full check through
// the public interface, runs in child processes (so that each peak RSS is its own) and the
// comparison with ffmpeg's demux.

#include <cstdint>
#include <functional>
#include <string>

namespace fullread {

constexpr std::uint64_t kMinimumSize = 1ull << 30;

enum class Material {
    Mpeg2LongGop,  // MPEG-2 4:2:2 1080i25 long GOP, 8 mono AES3 tracks, VBE index in body partitions
    AvcIntra100,   // AVC-Intra 100 1080i25, 8 mono AES3 tracks
    Mpeg2LongGop2997,  // ffmpeg's MPEG-2 4:2:2 1080i29.97 closed GOP of 15, 8 mono AES3, system items
};

struct Run {
    double seconds = 0;
    long peakRssKiB = 0;
    int status = 0;
};

Run inChild(const std::function<int()>& body);

// Makes a file of at least `minimumSize` bytes at `path` (in a child process) unless one is there;
// true when it was made here.
bool makeFile(Material material, const std::string& path, std::uint64_t minimumSize = kMinimumSize);

// The full check with every validator, quiet; prints the level, how far progress went and the
// number of messages, so that a check that stopped early cannot pass for a fast one. Returns 0
// when progress reached the end of the file. Verbose: the results and messages on stderr.
int check(const std::string& path, bool verbose = false);

void warmPageCache(const std::string& path);

// Alternating runs of the check and `ffmpeg -v error -i FILE -map 0 -c copy -f null -`; prints
// the fastest of each with its peak RSS, and their ratio.
void compareWithFfmpeg(const std::string& path, int runs = 3);

}  // namespace fullread
