// The checker's full read of a >= 1 GiB synthesised HD file from the page cache, beside
// `ffmpeg -v error -i FILE -c copy -f null -` on the same file in the same run, each in a child
// process so that its peak RSS is its own. The file (FULLREAD_BENCH_FILE, default
// /tmp/fullread_bench_hd.mxf) is made by the MXF synthesiser when missing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include "api/Veridane.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"

namespace {

struct Run {
    double seconds = 0;
    long peakRssKiB = 0;
    int status = 0;
};

Run inChild(const std::function<int()>& body) {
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
    bool reportMessage(const char*, const char*) override { return true; }
    bool reportProgress(const char*, std::uint64_t, std::uint64_t) override { return true; }
};

int check(const std::string& path) {
    velk::veridane::Veridane* checker = createVelkVeridane();
    QuietCallback callback;
    checker->setCallback(&callback);
    const velk::veridane::CheckOptions options{7, 3, 0};
    const int level = checker->check(path.c_str(), &options);
    destroyVelkVeridane(checker);
    return level;
}

void makeFile(const std::string& path) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= (1ull << 30)) return;
    // Made in a child so that the synthesiser's memory is not the checker's.
    inChild([&path] {
        mxfsynth::PresetOptions options;
        options.frames = 30000;
        mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options), path);
        return 0;
    });
}

void print(const char* name, const Run& run, std::uint64_t bytes) {
    std::printf("%-14s %8.3f s  %8.2f GB/s  peak RSS %7.1f MiB  status %d\n", name, run.seconds,
                bytes / run.seconds / 1e9, run.peakRssKiB / 1024.0, run.status);
}

}  // namespace

int main() {
    const char* env = std::getenv("FULLREAD_BENCH_FILE");
    const std::string path = env ? env : "/tmp/fullread_bench_hd.mxf";
    makeFile(path);
    const std::uint64_t bytes = std::filesystem::file_size(path);
    std::printf("file %s, %.2f GiB\n", path.c_str(), bytes / double(1ull << 30));
    const std::string warm = "cat '" + path + "' > /dev/null";
    std::system(warm.c_str());
    const Run ours = inChild([&path] { return check(path); });
    const Run ffmpeg = inChild([&path] {
        execlp("ffmpeg", "ffmpeg", "-v", "error", "-i", path.c_str(), "-c", "copy", "-f", "null", "-", nullptr);
        return 127;
    });
    print("check", ours, bytes);
    print("ffmpeg demux", ffmpeg, bytes);
    std::printf("check / ffmpeg time ratio %.2f\n", ours.seconds / ffmpeg.seconds);
    return 0;
}
