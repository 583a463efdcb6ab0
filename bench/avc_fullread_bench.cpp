// The checker's full read of a >= 1 GiB AVC-Intra 100 file from the page cache (every picture
// through the AVC parser and validators), beside `ffmpeg -v error -i FILE -map 0 -c copy -f null -`
// on the same file in the same run, each in a child process so that its peak RSS is its own. The
// file (AVC_BENCH_FILE, default /tmp/fullread_bench_avci100.mxf) is made when missing from 25
// x264 frames repeated, wrapped by the MXF synthesiser, and removed again.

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

// AVC-Intra 100 1080i25 in body partitions of 1000 frames; the pictures cycle through a few
// real x264 frames.
mxfsynth::FileDescription benchFile(std::int64_t frames, const mxfsynth::ElementaryStream& source,
                                    mxfsynth::ElementaryStream& repeated) {
    repeated.frames.clear();
    for (std::int64_t i = 0; i < frames; ++i)
        repeated.frames.push_back(source.frames[static_cast<std::size_t>(i) % source.frames.size()]);
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.essence = &repeated;
    options.bodyPartitionFrames = 1000;
    return mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options);
}

// True when the file was made here (and is to be removed afterwards).
bool makeFile(const std::string& path) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= kMinimumSize) return false;
    // Made in a child so that the synthesiser's memory is not the checker's.
    inChild([&path] {
        const std::string dir = path + ".d";
        std::filesystem::create_directories(dir);
        const mxfsynth::ElementaryStream source =
            mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 25, dir);
        std::filesystem::remove_all(dir);
        mxfsynth::ElementaryStream repeated;
        // Each package holds one 559,104-byte picture and eight sound elements.
        const std::int64_t frames = static_cast<std::int64_t>((kMinimumSize + kMinimumSize / 16) / 600000);
        mxfsynth::buildFile(benchFile(frames, source, repeated), path);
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
    const char* env = std::getenv("AVC_BENCH_FILE");
    const std::string path = env ? env : "/tmp/fullread_bench_avci100.mxf";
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
