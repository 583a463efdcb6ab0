#include "bench/fullread_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>
#include "core/api/Veridane.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace fullread {

namespace {

class QuietCallback : public velk::veridane::CheckCallback {
public:
    explicit QuietCallback(bool verbose) : verbose(verbose) {}
    bool reportResult(const char*, velk::veridane::CheckResult::Enum level, const util::uuid*,
                      const char* text) override {
        if (verbose) std::fprintf(stderr, "result %d: %s\n", static_cast<int>(level), text ? text : "");
        return true;
    }
    bool reportMessage(const char*, const char* text) override {
        if (verbose) std::fprintf(stderr, "%s\n", text ? text : "");
        ++messages;
        return true;
    }
    bool reportProgress(const char*, std::uint64_t current, std::uint64_t total) override {
        lastProgress = current;
        lastTotal = total;
        return true;
    }
    std::uint64_t lastProgress = 0;
    std::uint64_t lastTotal = 0;
    int messages = 0;
    bool verbose;
};

mxfsynth::ElementaryStream cycled(const mxfsynth::ElementaryStream& source, std::int64_t frames) {
    mxfsynth::ElementaryStream out;
    out.frames.reserve(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        out.frames.push_back(source.frames[static_cast<std::size_t>(i) % source.frames.size()]);
    return out;
}

// Laid out as the formats lay out long files: long GOP in body partitions of 240 frames, each with
// the VBE segment of its frames (the segment length the format wants); AVC-Intra with its CBE index
// in the first body partition and repeated in the footer, with a system item in every edit unit.
mxfsynth::FileDescription describe(Material material, const mxfsynth::ElementaryStream& essence) {
    mxfsynth::PresetOptions options;
    options.essence = &essence;
    if (material == Material::Mpeg2LongGop) {
        options.bodyPartitionFrames = 240;
        options.index = mxfsynth::IndexPlacement::BodyVBE;
        return mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    }
    if (material == Material::Mpeg2LongGop2997) {
        options.bodyPartitionFrames = 300;
        options.index = mxfsynth::IndexPlacement::BodyVBE;
        options.systemItem = true;
        options.editRate = mxfsynth::Rational{30000, 1001};
        options.frames = static_cast<std::int64_t>(essence.frames.size());
        return mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    }
    options.bodyPartitionFrames = 1000;
    options.index = mxfsynth::IndexPlacement::BodyAndFooterCBE;
    options.systemItem = true;  // the disc layout records one in every edit unit
    options.frames = static_cast<std::int64_t>(essence.frames.size());
    return mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options);
}

// Two closed GOPs of 15 at 1080i29.97, as ffmpeg makes them for a user who wraps its stream.
mxfsynth::ElementaryStream mpeg2At2997(const std::string& dir) {
    const std::string out = dir + "/mpeg2_1080i2997.m2v";
    const std::vector<std::string> argv = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001",
        "-frames:v", "30", "-fflags", "+bitexact", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-profile:v", "0",
        "-level:v", "2", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-g", "15",
        "-bf", "2", "-sc_threshold", "1000000000", "-flags:v", "+ildct+ilme+bitexact+cgop", "-top", "1", "-threads", "1", "-f", "mpeg2video", out};
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + out);
    std::ifstream in(out, std::ios::binary);
    const mxfsynth::Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return mxfsynth::splitMpeg2(stream);
}

// Real ffmpeg frames, cycled to the length that makes at least `bytes`, measured from the growth
// of two small files so that the big one is built once.
void build(Material material, const std::string& path, std::uint64_t bytes) {
    const std::string dir = path + ".frames";
    std::filesystem::create_directories(dir);
    // A second of long GOP: ffmpeg closes 25 frames with a whole GOP (an I picture and its two
    // leading B pictures), so the copies keep the B-picture runs constant and each copy decodes on
    // its own. A second of intra pictures.
    const auto source = material == Material::Mpeg2LongGop
                            ? mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir)
                        : material == Material::AvcIntra100
                            ? mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 25, dir)
                            : mpeg2At2997(dir);
    std::filesystem::remove_all(dir);
    const auto step = static_cast<std::int64_t>(source.frames.size());
    auto sizeOf = [&](std::int64_t frames) {
        const auto essence = cycled(source, frames);
        return mxfsynth::build(describe(material, essence)).bytes.size();
    };
    const std::uint64_t small = sizeOf(step);
    const std::uint64_t perStep = std::max<std::uint64_t>(1, sizeOf(2 * step) - small);
    const auto frames = step * static_cast<std::int64_t>(2 + (bytes - std::min(bytes, small)) / perStep);
    const auto essence = cycled(source, frames);
    mxfsynth::buildFile(describe(material, essence), path);
}

void print(const char* name, const Run& run, std::uint64_t bytes) {
    std::printf("%-14s %8.3f s  %8.2f GB/s  peak RSS %7.1f MiB  exit %d\n", name, run.seconds,
                bytes / run.seconds / 1e9, run.peakRssKiB / 1024.0, WEXITSTATUS(run.status));
}

}  // namespace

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

bool makeFile(Material material, const std::string& path, std::uint64_t minimumSize) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) >= minimumSize && !error) return false;
    // In a child so that the synthesiser's memory is not the checker's.
    const Run made = inChild([&] {
        try {
            build(material, path, minimumSize + minimumSize / 16);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), e.what());
            return 1;
        }
    });
    return WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0;
}

int check(const std::string& path, bool verbose) {
    velk::veridane::Veridane* checker = createVelkVeridane();
    QuietCallback callback(verbose);
    checker->setCallback(&callback);
    const velk::veridane::CheckOptions options{7, 3, 0};
    const int level = checker->check(path.c_str(), &options);
    destroyVelkVeridane(checker);
    std::printf("check: level %d, read to byte %llu of %llu, %d messages\n", level,
                static_cast<unsigned long long>(callback.lastProgress),
                static_cast<unsigned long long>(callback.lastTotal), callback.messages);
    std::fflush(stdout);
    return callback.lastTotal > 0 && callback.lastProgress == callback.lastTotal ? 0 : 1;
}

void warmPageCache(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

void compareWithFfmpeg(const std::string& path, int runs) {
    const std::uint64_t bytes = std::filesystem::file_size(path);
    std::printf("file %s, %.2f GiB\n", path.c_str(), bytes / double(1ull << 30));
    warmPageCache(path);
    // Alternating runs; the fastest of each counts (other work shares the machine).
    Run ours, ffmpeg;
    for (int i = 0; i < runs; ++i) {
        const Run own = inChild([&path] { return check(path); });
        const Run demux = inChild([&path] {
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-i", path.c_str(), "-map", "0", "-c", "copy", "-f", "null", "-",
                   nullptr);
            return 127;
        });
        if (i == 0 || own.seconds < ours.seconds) ours = own;
        if (i == 0 || demux.seconds < ffmpeg.seconds) ffmpeg = demux;
    }
    print("check", ours, bytes);
    print("ffmpeg demux", ffmpeg, bytes);
    std::printf("check / ffmpeg time ratio %.2f\n", ours.seconds / ffmpeg.seconds);
}

}  // namespace fullread
