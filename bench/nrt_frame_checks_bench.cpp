// The NRT frame checks (LTC and body UMID, every frame) of 59.94p clips up to 10 hours
// (2.16 M frames), timed, with the peak RSS of one whole run in a child process and its growth
// per frame against a child that builds nothing. NRT_BENCH_HOURS="1,10" sets the lengths.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "core/companion/body_umid_change_table.h"
#include "core/companion/nrt_validator.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "truv/TimecodeCalculator.h"

namespace {

using lumbra::NonRealTimeMeta;
using lumbra::Positioned;
using Bytes = std::vector<std::uint8_t>;

// Builds clips in memory whose per-frame timecode and UMID agree with their change tables, and
// measures how fast and with how much memory the validator goes through them. makeCheck() takes
// the frame values and the table entries from the same functions, ltcOf() and whenAt(), so the two
// agree and a finding points to a mismatch between builder and validator. frameChecks() times the
// validator in this process, then measure() repeats build and check in a forked child to get the
// memory figures.
const truv::MXFRational kRate{60000, 1001};

// Rounded down: one hour gives 215 784 frames, ten hours 2 157 842.
std::int64_t framesOf(double hours) { return static_cast<std::int64_t>(hours * 3600 * 60000 / 1001); }

// Tens in the high four bits, units in the low four: 59 becomes 0x59. Holds for values up to 99.
std::uint8_t bcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// Drop-frame 30 fps timecode counted in fields: the field is the sub-frame flag (seconds bit 7).
std::array<std::uint8_t, 8> ltcOf(const truv::TimecodeCalculator& calculator, std::int64_t frame) {
    const truv::TimecodeFields f = calculator.toTimecode(frame);
    // Frames up to 29 leave bit 6 free for the drop-frame flag, and seconds up to 59 leave bit 7
    // free for the field. Frame 29 in the second field of second 59 gives 0x69, 0xD9.
    return {static_cast<std::uint8_t>(bcd(f.frames) | 0x40), static_cast<std::uint8_t>(bcd(f.seconds) | (f.subFrame ? 0x80 : 0)),
            bcd(f.minutes), bcd(f.hours), 0, 0, 0, 0};
}

// The same 32 bytes for every frame, which is why one entry in the basic change table covers the
// whole clip.
Bytes basicUmid() {
    Bytes u = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x13, 0x00, 0x00, 0x00};
    u.resize(32, 0x5A);
    return u;
}

// Time of day and date come from the same sum, so they roll over together at midnight. From 10:00
// that takes a clip of about 14 hours, so the default lengths stay within one day.
Bytes whenAt(std::int64_t frame) {
    const std::int64_t perDay = static_cast<std::int64_t>(lumbra::umidwhen::unitsPerDay(kRate));
    const std::int64_t start = 10 * 3600 * 60;  // about 10:00 in 59.94 units
    Bytes when(8, 0);
    when[0] = 13;  // 60000/1001 units a second
    lumbra::umidwhen::setUnits(when, (start + frame) % perDay);
    lumbra::umidwhen::setMjd(when, 61000 + (start + frame) / perDay);
    return when;
}

// All entries get the same position, since they are not read from an XML text.
Positioned<NonRealTimeMeta::ChangeEntry> entry(std::uint32_t frame, Bytes value, NonRealTimeMeta::ChangeStatus status) {
    NonRealTimeMeta::ChangeEntry e;
    e.frameCount = frame;
    e.value = std::move(value);
    e.status = status;
    return Positioned<NonRealTimeMeta::ChangeEntry>(e, std::streamoff(1));
}

// A clip whose per-frame LTC and body UMIDs agree with its NRT change tables.
std::unique_ptr<lumbra::ClipCompanionCheck> makeCheck(std::int64_t frames) {
    // Only enough XML to construct the check from; its duration and timecode table are overwritten
    // below.
    const std::string text = "<?xml version=\"1.0\"?>\n<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
                             "lastUpdate=\"\"><Duration value=\"1\"/><LtcChangeTable tcFps=\"30\"><LtcChange frameCount=\"0\" "
                             "value=\"00000000\" status=\"end\"/></LtcChangeTable></NonRealTimeMeta>\n";
    auto document = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, nullptr));
    lumbra::detectXmlFileType(document.get());
    // Neither path has to exist, as the companion's metadata is attached directly at the end.
    auto check = std::make_unique<lumbra::ClipCompanionCheck>("/nonexistent/C0001M01.XML", document.get(),
                                                              "/nonexistent/C0001.MXF", nullptr, nullptr);
    const auto calculator = truv::createTimecodeCalculator(30, true, std::uint8_t{2});
    const Bytes umid = basicUmid();
    auto clip = std::make_shared<lumbra::ClipMediaMetadata>();
    for (std::int64_t i = 0; i < frames; ++i) {
        lumbra::RealtimeFrameMetadata frame;
        frame.userTimecode = ltcOf(*calculator, i);
        Bytes extended = umid;
        const Bytes when = whenAt(i);
        extended.insert(extended.end(), when.begin(), when.end());
        // 32 basic bytes and 8 of time make 40; zeros fill the rest up to the 64 of an extended
        // UMID.
        extended.resize(64, 0);
        frame.umid = lumbra::FrameUmid{1, lumbra::UmidBytes(extended)};
        clip->frames.push_back(frame);
    }
    auto& nrt = check->nrt;
    nrt.Duration.value = static_cast<std::uint32_t>(frames);
    auto& table = nrt.LtcChangeTable.value;
    table.tcFps = 30;
    table.halfStep = true;
    const auto word = [&](std::int64_t i) { const auto w = ltcOf(*calculator, i); return Bytes(w.begin(), w.begin() + 4); };
    // One increment entry at frame 0 describes the whole run and the end entry closes it at the
    // last frame, 215 783 for one hour. This needs at least one frame.
    table.LtcChange = {entry(0, word(0), NonRealTimeMeta::ChangeStatus::increment),
                       entry(static_cast<std::uint32_t>(frames - 1), word(frames - 1), NonRealTimeMeta::ChangeStatus::end)};
    nrt.BodyUmidBasicChangeTable = {entry(0, umid, NonRealTimeMeta::ChangeStatus::start)};
    nrt.BodyUmidWhenChangeTable = {entry(0, whenAt(0), NonRealTimeMeta::ChangeStatus::increment)};
    check->companionKind = lumbra::kCompanionMXF;
    check->companion = clip;
    return check;
}

// Counts warnings, errors and fatal errors alike and prints only the first, so a mismatch in every
// frame does not flood stderr.
class CountingHandler : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string& text) override { note(text); }
    void error(const util::uuid&, const std::string& text) override { note(text); }
    void fatalError(const util::uuid&, const std::string& text) override { note(text); }
    int findings = 0;

private:
    void note(const std::string& text) {
        if (findings++ == 0) std::fprintf(stderr, "unexpected finding: %s\n", text.c_str());
    }
};

// Handler and validator are new for each call, so the result is the count of this run alone.
int runChecks(const lumbra::ClipCompanionCheck& check) {
    CountingHandler handler;
    lumbra::NonRealTimeMetaValidator validator;
    validator.setErrorHandler(&handler);
    validator.validate(check);
    return handler.findings;
}

// The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give 4000
// KiB. Returns 0 when it cannot be read.
long currentRssKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Rss {
    long baseline = 0;     // peak of a child that builds nothing, KiB
    long afterBuild = 0;   // the clip's frames and tables are in memory
    long peak = 0;         // peak of the whole run
};

// Peak RSS counts the pages shared with this process too, hence the baseline child.
Rss measure(std::int64_t frames) {
    Rss rss;
    int channel[2];
    if (pipe(channel) != 0) return rss;
    std::fflush(nullptr);
    // Both children inherit this process's memory, including the clip frameChecks() still holds.
    // Subtracting the first child's peak from the second's cancels that share.
    const auto child = [&](bool build) {
        const pid_t pid = fork();
        if (pid == 0) {
            long values[2] = {0, 0};
            if (build) {
                const auto check = makeCheck(frames);
                values[0] = currentRssKiB();
                runChecks(*check);
            }
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            values[1] = usage.ru_maxrss;
            // Leaves without running destructors or exit handlers, which belong to the parent's
            // copy of the benchmark library.
            _exit(write(channel[1], values, sizeof values) == sizeof values ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        long values[2] = {0, 0};
        if (read(channel[0], values, sizeof values) != sizeof values) values[1] = 0;
        return std::make_pair(values[0], values[1]);
    };
    rss.baseline = child(false).second;
    const auto run = child(true);
    rss.afterBuild = run.first;
    rss.peak = run.second;
    close(channel[0]);
    close(channel[1]);
    return rss;
}

void frameChecks(benchmark::State& state) {
    const std::int64_t frames = state.range(0);
    const auto check = makeCheck(frames);
    int findings = 0;
    for (auto _ : state) findings = runChecks(*check);
    const Rss rss = measure(frames);
    // Turns KiB into bytes per frame: 210 727 KiB over 215 784 frames is about 1000 bytes.
    const double perFrame = 1024.0 / static_cast<double>(frames);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["findings"] = findings;
    // The raw peak, with the pages inherited from this process still in it.
    state.counters["peak_rss_MiB"] = rss.peak / 1024.0;
    // The clip's per-frame records and the checks together, over a child that builds nothing.
    state.counters["bytes_per_frame"] = (rss.peak - rss.baseline) * perFrame;
    // What the checks add to the records while they run.
    state.counters["check_bytes_per_frame"] = (rss.peak - rss.afterBuild) * perFrame;
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> hours = {1, 5, 10};
    if (const char* text = std::getenv("NRT_BENCH_HOURS")) {
        hours.clear();
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, ',');) hours.push_back(std::stod(part));
    }
    for (double h : hours)
        benchmark::RegisterBenchmark(("NrtFrameChecks/" + std::to_string(h).substr(0, 4) + "h").c_str(), frameChecks)
            ->Arg(framesOf(h))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
