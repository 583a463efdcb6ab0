// The checker's full read of a >= 1 GiB synthesised HD file from the page cache, beside
// `ffmpeg -v error -i FILE -map 0 -c copy -f null -` on the same file in the same run, each in a
// child process so that its peak RSS is its own. The file (FULLREAD_BENCH_FILE, default
// /tmp/fullread_bench_hd.mxf) is made by the MXF synthesiser when missing, and removed again. Its
// pictures are real MPEG-2 long-GOP frames from ffmpeg, repeated, so that the bitstream validator
// parses every picture as it would in a real clip.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>
#include "api/Veridane.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/essence.h"
#include "mxfsynth/presets.h"

namespace {

constexpr std::uint64_t kMinimumSize = 1ull << 30;
constexpr int kRuns = 3;

struct Run {
    double seconds = 0;
    long peakRssKiB = 0;
    int status = 0;
};

Run inChild(const std::function<int()>& body) {
    std::fflush(stdout);  // or the child repeats what is buffered
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakRssKiB = usage.ru_maxrss;
    run.status = status;
    return run;
}

class QuietCallback : public velk::veridane::CheckCallback {
public:
    bool reportResult(const char*, velk::veridane::CheckResult::Enum, const util::uuid*, const char*) override {
        return true;
    }
    bool reportMessage(const char*, const char*) override {
        ++messages;
        return true;
    }
    bool reportProgress(const char*, std::uint64_t current, std::uint64_t) override {
        lastProgress = current;
        return true;
    }
    std::uint64_t lastProgress = 0;
    int messages = 0;
};

int check(const std::string& path) {
    velk::veridane::Veridane* checker = createVelkVeridane();
    QuietCallback callback;
    checker->setCallback(&callback);
    const velk::veridane::CheckOptions options{7, 3, 0};
    const int level = checker->check(path.c_str(), &options);
    destroyVelkVeridane(checker);
    // So that a check that stopped early cannot pass for a fast one.
    std::printf("check: level %d, read to byte %llu, %d messages\n", level,
                static_cast<unsigned long long>(callback.lastProgress), callback.messages);
    std::fflush(stdout);
    return level;
}

// 24 ffmpeg frames (two GOPs and a bit) repeated `repeats` times.
mxfsynth::ElementaryStream repeated(const mxfsynth::ElementaryStream& gops, std::int64_t repeats) {
    mxfsynth::ElementaryStream out;
    for (std::int64_t i = 0; i < repeats; ++i) out.frames.insert(out.frames.end(), gops.frames.begin(), gops.frames.end());
    return out;
}

// Long GOP HD in body partitions of 1000 frames, each with its VBE segment (one footer segment
// cannot index that many frames).
mxfsynth::FileDescription benchFile(const mxfsynth::ElementaryStream& essence) {
    mxfsynth::PresetOptions options;
    options.essence = &essence;
    options.index = mxfsynth::IndexPlacement::BodyVBE;
    options.bodyPartitionFrames = 1000;
    return mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
}

// The repeat count that makes a file of at least `bytes`, from the growth of small ones.
std::int64_t repeatsFor(const mxfsynth::ElementaryStream& gops, std::uint64_t bytes) {
    auto sizeOf = [&gops](std::int64_t repeats) {
        const auto essence = repeated(gops, repeats);
        return mxfsynth::build(benchFile(essence)).bytes.size();
    };
    const std::uint64_t small = sizeOf(1);
    const std::uint64_t perRepeat = sizeOf(2) - small;
    return static_cast<std::int64_t>(1 + (bytes - std::min(bytes, small)) / perRepeat + 1);
}

// True when the file was made here (and is to be removed afterwards).
bool makeFile(const std::string& path) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= kMinimumSize) return false;
    // Made in a child so that the synthesiser's memory is not the checker's.
    inChild([&path] {
        const std::string dir = path + ".frames";
        std::filesystem::create_directories(dir);
        const auto gops = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 24, dir);
        std::filesystem::remove_all(dir);
        const auto essence = repeated(gops, repeatsFor(gops, kMinimumSize + kMinimumSize / 16));
        mxfsynth::buildFile(benchFile(essence), path);
        return 0;
    });
    return true;
}

void warmPageCache(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    }
}

void print(const char* name, const Run& run, std::uint64_t bytes) {
    std::printf("%-14s %8.3f s  %8.2f GB/s  peak RSS %7.1f MiB  exit %d\n", name, run.seconds,
                bytes / run.seconds / 1e9, run.peakRssKiB / 1024.0, WEXITSTATUS(run.status));
}

}  // namespace

int main() {
    const char* env = std::getenv("FULLREAD_BENCH_FILE");
    const std::string path = env ? env : "/tmp/fullread_bench_hd.mxf";
    const bool made = makeFile(path);
    const std::uint64_t bytes = std::filesystem::file_size(path);
    std::printf("file %s, %.2f GiB\n", path.c_str(), bytes / double(1ull << 30));
    warmPageCache(path);
    // Alternating runs; the fastest of each counts (other work shares this machine).
    Run ours, ffmpeg;
    for (int i = 0; i < kRuns; ++i) {
        const Run check = inChild([&path] { return ::check(path); });
        const Run demux = inChild([&path] {
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-i", path.c_str(), "-map", "0", "-c", "copy", "-f", "null", "-",
                   nullptr);
            return 127;
        });
        if (i == 0 || check.seconds < ours.seconds) ours = check;
        if (i == 0 || demux.seconds < ffmpeg.seconds) ffmpeg = demux;
    }
    print("check", ours, bytes);
    print("ffmpeg demux", ffmpeg, bytes);
    std::printf("check / ffmpeg time ratio %.2f\n", ours.seconds / ffmpeg.seconds);
    if (made) std::filesystem::remove(path);
    return 0;
}
