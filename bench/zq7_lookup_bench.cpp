// Sample lookups through the MP4 reader's table windows on a one-hour 59.94p video track:
// sequential and random, with the reader's peak memory beside the table sizes.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "testing/boxwriter/box_writer.h"
#include "testing/boxwriter/mem_platform.h"
#include "core/mp4reader/zq7.h"

namespace {

using namespace boxwriter;

// 3600 * 60000 / 1001, rounded down.
constexpr uint32_t kFrames = 215784;  // one hour at 60000/1001
constexpr uint32_t kPerChunk = 30;

// Writes head, then the entry count, then the entries. Only stsz needs a head, for the field that
// precedes its count.
Box fullTable(const char* type, uint32_t count, const Bytes& entries, Bytes head = {}) {
  Bytes p = head;
  put32(p, count);
  putBytes(p, entries);
  return fullBox(type, 0, 0, p);
}

// A long-GOP track shaped like an encoder's: varying sizes, composition offsets, a sync
// sample every 30 frames, 30 frames per chunk at offsets beyond 4 GiB.
Bytes hourMovie(uint64_t* tableBytes) {
  // A fixed seed gives the same sample sizes, and so the same tables, on every run.
  std::mt19937 rng(5);
  Bytes stts, ctts, stsz, stss, co64;
  put32(stts, kFrames), put32(stts, 1001);
  for (uint32_t i = 0; i < kFrames; ++i) {
    // Each sample gets a run of its own, so the table has kFrames entries of 8 bytes; the offsets
    // cycle through 1001, 2002 and 3003.
    put32(ctts, 1), put32(ctts, (i % 3 + 1) * 1001);
    put32(stsz, i % 30 == 0 ? 200000 + rng() % 50000 : 20000 + rng() % 30000);
    // Sync samples are numbered from 1: 1, 31, 61 and so on.
    if (i % 30 == 0) put32(stss, i + 1);
  }
  // Rounds up: 215784 / 30 gives 7193 chunks, the last with 24 samples.
  const uint32_t chunks = (kFrames + kPerChunk - 1) / kPerChunk;
  // Offsets start at 5 GiB, beyond 32 bits, hence co64. The movie holds no sample data at these
  // places; the lookups only work out positions.
  for (uint32_t c = 0; c < chunks; ++c) put64(co64, (5ull << 30) + uint64_t(c) * 1500000);
  Bytes stsc;
  // A single entry from chunk 1 on applies to all chunks; the short last one is bounded by the
  // sample count in stsz.
  put32(stsc, 1), put32(stsc, kPerChunk), put32(stsc, 1);
  *tableBytes = stts.size() + ctts.size() + stsz.size() + stss.size() + co64.size() + stsc.size();
  Bytes stszHead;
  // A common sample size of 0 says that each sample has its own size in the table.
  put32(stszHead, 0);
  Bytes tk = zeros(80), md;
  // The duration, 215784 * 1001 = 215 999 784, fits the 32-bit field of this version 0 box.
  put32(md, 0), put32(md, 0), put32(md, 60000), put32(md, uint64_t(kFrames) * 1001), put32(md, 0);
  Bytes hd;
  put32(hd, 0), putFourcc(hd, "vide"), putBytes(hd, zeros(13));
  Bytes mv = zeros(96);
  mv[11] = 0xE8, mv[10] = 0x03;  // timescale 1000
  Bytes sd;
  put32(sd, 0);
  Box stbl = box("stbl", {}, {fullBox("stsd", 0, 0, sd), fullTable("stts", 1, stts), fullTable("ctts", kFrames, ctts),
                              fullTable("stsc", 1, stsc), fullTable("stsz", kFrames, stsz, stszHead),
                              fullTable("stss", uint32_t(stss.size() / 4), stss), fullTable("co64", chunks, co64)});
  Box trak = box("trak", {}, {fullBox("tkhd", 0, 3, tk),
                              box("mdia", {}, {fullBox("mdhd", 0, 0, md), fullBox("hdlr", 0, 0, hd),
                                               box("minf", {}, {fullBox("vmhd", 0, 1, zeros(8)), stbl})})});
  return write({box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0}), box("moov", {}, {fullBox("mvhd", 0, 0, mv), trak})})
      .bytes;
}

// Builds the movie and opens it for one benchmark run. The stream and the statistics are members
// because the reader gets pointers to them, and they outlive the close calls in the destructor.
struct Opened {
  AllocStats stats;
  MemStream stream;
  zq7_com_t* com = nullptr;
  zq7_play_t* play = nullptr;
  uint64_t tableBytes = 0;
  Opened() {
    stream.data = hourMovie(&tableBytes);
    zq7_init table = memTable(&stats);
    zq7_com_create(&table, &com);
    zq7_play_init_opt o{0, 50, 0, 0};
    uint32_t mask = 0;
    // A nonzero result from either call leaves play null, which every benchmark tests before its
    // loop; the track is not selected when the open fails.
    if (zq7_play_open(com, &stream, &o, &play, &mask) || zq7_play_use_track(play, 1)) play = nullptr;
  }
  ~Opened() {
    // The player closes before the com object it was opened from.
    zq7_play_close(play);
    zq7_com_destroy(com);
  }
};

void report(benchmark::State& state, Opened& o) {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  state.counters["reader_peak_KiB"] = double(o.stats.peak) / 1024;
  // About 2613 KiB, most of it ctts and stsz; a reader peak well below this shows that the tables
  // are not held whole.
  state.counters["tables_KiB"] = double(o.tableBytes) / 1024;
  // Process-wide high-water mark, so it includes the in-memory movie and benchmarks run earlier.
  state.counters["process_maxrss_MiB"] = double(u.ru_maxrss) / 1024;
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SequentialSampleInfo(benchmark::State& state) {
  Opened o;
  if (!o.play) return state.SkipWithError("open failed");
  uint32_t s = 1;
  zq7_play_sample_info info{};
  for (auto _ : state) {
    if (zq7_play_get_sample_info_by_sampleno(o.play, 1, s, state.range(0), &info)) return state.SkipWithError("lookup");
    benchmark::DoNotOptimize(info.offset);
    // Sample numbers run from 1 to kFrames, then start over, however many iterations the library
    // chooses.
    s = s == kFrames ? 1 : s + 1;
  }
  report(state, o);
}
// The argument goes to the lookup as its fourth parameter, so both values are timed.
BENCHMARK(BM_SequentialSampleInfo)->Arg(0)->Arg(1);

void BM_RandomSampleInfo(benchmark::State& state) {
  Opened o;
  if (!o.play) return state.SkipWithError("open failed");
  std::mt19937 rng(9);
  // Both ends are included, so each draw is a valid sample number. The draw itself falls inside
  // the timed loop.
  std::uniform_int_distribution<uint32_t> pick(1, kFrames);
  zq7_play_sample_info info{};
  for (auto _ : state) {
    if (zq7_play_get_sample_info_by_sampleno(o.play, 1, pick(rng), 0, &info)) return state.SkipWithError("lookup");
    benchmark::DoNotOptimize(info.offset);
  }
  report(state, o);
}
BENCHMARK(BM_RandomSampleInfo);

void BM_SequentialByMediaTime(benchmark::State& state) {
  Opened o;
  if (!o.play) return state.SkipWithError("open failed");
  uint64_t t = 0, at = 0;
  zq7_play_sample_info info{};
  for (auto _ : state) {
    if (zq7_play_get_sample_info_by_mediatime(o.play, 1, t, 1, 0, &at, &info)) return state.SkipWithError("lookup");
    benchmark::DoNotOptimize(info.offset);
    // Advances by one frame duration and returns to 0 at the track's end: the last time used is
    // 215783 * 1001.
    t = t + 1001 >= uint64_t(kFrames) * 1001 ? 0 : t + 1001;
  }
  report(state, o);
}
BENCHMARK(BM_SequentialByMediaTime);

void BM_TrackDuration(benchmark::State& state) {
  Opened o;
  if (!o.play) return state.SkipWithError("open failed");
  uint64_t d = 0;
  // One handle serves all iterations, so the cost of opening is not timed.
  for (auto _ : state) {
    if (zq7_play_calc_track_media_duration(o.play, 1, 0, &d)) return state.SkipWithError("duration");
    benchmark::DoNotOptimize(d);
  }
  report(state, o);
}
BENCHMARK(BM_TrackDuration);

}  // namespace

BENCHMARK_MAIN();
