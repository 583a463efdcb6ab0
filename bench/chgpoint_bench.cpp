// Change-point tracking of a 3-hour 59.94p clip at the caps: LTC jumps, essence marks and
// body-UMID changes often enough to fill every table; time per frame and peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "writer/metalib/meta_rtframe_gen_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/xml_free_list.h"

namespace {
// 10,800 s x 60000/1001 = 647,352.6, cut to whole frames.
constexpr std::uint32_t kFrames = 647352;  // 3 hours at 60000/1001
constexpr std::uint32_t kCap = 11000;
constexpr std::uint32_t kKlvCap = 10803;

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Offers more changes than the caps hold: 25,894 LTC jumps against 11,000 and 16,184 marks against
// 10,803. Marks fall on frames ending in 7, so they never share a frame with a jump. The value
// given to whoAt wraps at 256, but neighbouring values still differ, so each of the 647 calls
// brings a change.
rtgen::FrameStream capStream() {
    rtgen::FrameStream s(30, true);
    s.startAt(1000).umidAt(0, rtgen::UmidMode::Extended);
    for (std::uint32_t f = 25; f < kFrames; f += 25) s.jumpAt(f, 2);
    for (std::uint32_t f = 7; f < kFrames; f += 40) s.markAt(f, f % 80 == 7 ? "_ShotMark1" : "_Flash");
    for (std::uint32_t f = 1000; f < kFrames; f += 1000) s.whoAt(f, static_cast<std::uint8_t>(f / 1000));
    return s;
}

void BM_ChangePointsThreeHours5994p(benchmark::State& state) {
    MetaLibArea area(64u << 20);
    nrtInitEmKindTbl();
    rtgen::FrameStream s = capStream();
    // Taken after the pool area and the frame stream exist, so the growth reported below leaves
    // both out.
    long before = peakRssKiB();
    std::uint32_t ltc = 0, klv = 0, over = 0;
    for (auto _ : state) {
        NrtMeta* meta = nullptr;
        nrtAllocNrtMeta(&meta);
        nrtAllocUmidChgTables(meta);
        nrtResetLtcChgStatus(meta, kCap);
        nrtResetUmidChgStatus(meta, kCap);
        nrtResetKlvChgStatus(meta, kKlvCap);
        rtgen::RecordResult r = rtgen::record(meta, s, kFrames);
        nrtDelExcessChgPoint(meta, 11100);
        nrtSetEmKind(meta);
        // The counts are read before the free below, and each iteration overwrites them, so the
        // counters show the last one.
        ltc = meta->ltcChangeTable.count;
        klv = meta->klvPacketTable ? meta->klvPacketTable->count : 0;
        over = r.klvOver;
        benchmark::DoNotOptimize(meta);
        nrtFreeNrtMeta(meta);
    }
    // Rate with invert gives seconds per frame: 647,352 frames in 65 ms come out as about 100n.
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ltc_entries"] = ltc;
    state.counters["klv_entries"] = klv;
    state.counters["marks_refused"] = over;
    XMLFreeList::Stats pool = XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats();
    state.counters["pool_peak_kib"] = pool.peakInUse / 1024.0;
    // Divided by one clip's frames, not by all iterations, because each iteration frees its
    // metadata before the next allocates.
    state.counters["bytes_per_frame"] = static_cast<double>(pool.peakInUse) / kFrames;
    state.counters["peak_rss_kib"] = static_cast<double>(peakRssKiB());
    // The pool area (64 MiB, zero-filled up front) is in the RSS before the clip starts.
    state.counters["rss_growth_kib"] = static_cast<double>(peakRssKiB() - before);
}
BENCHMARK(BM_ChangePointsThreeHours5994p)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
