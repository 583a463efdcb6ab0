/*
 * Checks that lookups of sample times, sizes, chunks and sync samples give right answers when only
 * a small part of each table is in memory. Each track is built from hand-made or random boxes, its
 * window capacities are settled when it is constructed, and lookups then move those windows over a
 * stream that logs its reads. The order matters: a test that wants a smaller window changes its
 * capacity after construction and before allocate(), so that the buffer and the capacity agree.
 * Expected values come from arithmetic on the same rows, and in the randomized test from a plain
 * in-memory model.
 */
#include <algorithm>
#include <random>

#include "core/mp4reader/zq7_table_support.h"

namespace {

using namespace zq7test;

std::vector<uint32_t> iota(uint32_t n, uint32_t from = 1) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = from + i;
  return v;
}

TEST(Zq7Windows, BudgetSplit) {
  std::vector<Box> two = {stts({{1, 1}, {1, 1}}), ctts({{1, 0}, {1, 0}}), stsz(0, 2, {1, 2}),
                          stsc({{1, 1, 1}, {2, 1, 1}}), stco({100, 200}), stss({1, 2})};
  // 48 bytes come off the budget before the split; the rest is exactly two decoded entries for
  // each of the six tables, 48 + 2 * 68 = 184.
  const uint64_t B = 48 + 2 * (24 + 12 + 4 + 16 + 8 + 4);
  {
    Track t(two, 2, B);
    ASSERT_EQ(t.setup, ZQ7_OK);
    for (const zq7_window* w : {&t.st->stts, &t.st->ctts, &t.st->size, &t.st->stsc, &t.st->chunk, &t.st->stss})
      EXPECT_EQ(w->capacity, 2u);
  }
  // One byte less must fail outright: setup may not shrink a window to one entry when its table
  // has two.
  EXPECT_EQ(Track(two, 2, B - 1).setup, ZQ7_ERR_MEMORY);
  EXPECT_EQ(Track(two, 2, 47).setup, ZQ7_ERR_MEMORY);

  // Small tables take only what they need, in the order of their counts.
  std::vector<uint32_t> sizes(90000, 7);
  // Needs 90 * 8 = 720 bytes, since chunk offsets are held as 64-bit values even when the file
  // stores 32.
  std::vector<uint64_t> chunks(90, 1000);
  Track big({stts({{30000, 1}, {30000, 2}, {30000, 3}}), stsc({{1, 1000, 1}}), stsz(0, 90000, sizes),
             stco(chunks)},
            0);
  ASSERT_EQ(big.setup, ZQ7_OK);
  EXPECT_EQ(big.st->stsc.capacity, 1u);
  EXPECT_EQ(big.st->stts.capacity, 3u);
  EXPECT_EQ(big.st->chunk.capacity, 90u);
  // The largest table gets what the smaller ones leave: one stsc entry (16), three stts entries
  // (72) and 90 chunk offsets (720) go first, so 130216 / 4 = 32554 of the 90000 sizes fit.
  EXPECT_EQ(big.st->size.capacity, (131072u - 48 - 16 - 72 - 720) / 4);
  EXPECT_EQ(big.st->ctts.capacity, 0u);
  EXPECT_EQ(big.st->stss.capacity, 0u);

  // A constant sample size needs no buffer, hence capacity 0, while the entry count still carries
  // the number of samples.
  Track constant({stts({{90000, 1}}), stsz(4, 90000)}, 0);
  EXPECT_EQ(constant.st->size.capacity, 0u);
  EXPECT_EQ(constant.st->size.entry_count, 90000u);

  // 28 bytes at four per decoded size make 7 entries. Two 4-bit fields share a byte, so an even
  // capacity corresponds to whole bytes in the file.
  Track nibble({stz2(4, std::vector<uint32_t>(100, 3))}, 0, 48 + 28);
  ASSERT_EQ(nibble.setup, ZQ7_OK);
  EXPECT_EQ(nibble.st->size.capacity, 6u) << "split gives 7; an odd stz2 capacity loses one";
}

TEST(Zq7Windows, BlockSizesOfWalks) {
  // Forward over 2500 sizes with capacity 1200: blocks of 1000, 1000 and 500 entries.
  std::vector<uint32_t> sizes = iota(2500);
  Track t({stsz(0, 2500, sizes)}, 0);
  // Set between setup and allocation, so that the buffer is made for 1200 entries and not for what
  // the budget would allow.
  t.st->size.capacity = 1200;
  t.allocate();
  // Clears the log, so that only reads caused by the lookups below are compared.
  t.resetReads();
  for (uint32_t s = 1; s <= 2500; ++s) {
    uint32_t got = 0;
    ASSERT_EQ(zq7_lookup_size(t.args(), s, &got), ZQ7_OK);
    ASSERT_EQ(got, s);
  }
  EXPECT_EQ(t.env.stream.readSizes, (std::vector<uint64_t>{4000, 4000, 2000}));
  // After the third block the window has dropped its oldest entries and keeps the newest 1200:
  // 2501 - 1200 = 1301, with the end exclusive.
  EXPECT_EQ(t.st->size.first, 1301u);
  EXPECT_EQ(t.st->size.end, 2501u);

  // A window that continues from its boundary entry keeps it: 500, then blocks of 499.
  std::vector<std::pair<uint32_t, uint32_t>> ones(2000, {1, 10});
  Track d({stts(ones), stsz(1, 2000)}, 20000);
  d.st->stts.capacity = 500;
  d.allocate();
  d.resetReads();
  // Stops at 999 because 500 + 499 entries cover just that many samples; one more lookup would
  // cause a third read.
  for (uint32_t s = 1; s <= 999; ++s) {
    zq7_stts_hit hit{};
    ASSERT_EQ(zq7_lookup_stts_by_sample(d.args(), s, &hit), ZQ7_OK);
    ASSERT_EQ(hit.first, s);
    ASSERT_EQ(hit.time, (s - 1) * 10ull);
  }
  // Counted in file bytes: an stts row takes 8 bytes in the file although its decoded entry takes
  // 24.
  EXPECT_EQ(d.env.stream.readSizes, (std::vector<uint64_t>{500 * 8, 499 * 8}));
  EXPECT_EQ(d.st->stts.first, 500u);
  EXPECT_EQ(d.st->stts.end, 1000u);

  // Sizes sum over 2500 of 3000 sizes with capacity 1000 reads three blocks.
  Track sum({stsz(0, 3000, iota(3000))}, 0);
  sum.st->size.capacity = 1000;
  sum.allocate();
  sum.resetReads();
  uint64_t total = 0;
  ASSERT_EQ(zq7_lookup_sizes_sum(sum.args(), 1, 2500, &total), ZQ7_OK);
  EXPECT_EQ(total, 2500ull * 2501 / 2);
  EXPECT_EQ(sum.env.stream.reads, 3u);
  // Samples 2999 to 3001 run past the last of 3000, which is a format error, whereas a count of
  // zero is rejected as a bad argument.
  EXPECT_EQ(zq7_lookup_sizes_sum(sum.args(), 2999, 3, &total), ZQ7_ERR_FORMAT);
  EXPECT_EQ(zq7_lookup_sizes_sum(sum.args(), 1, 0, &total), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Windows, BackwardDecodingStartsFromTheSttsSpanWhateverTheMediaHeaderSays) {
  std::vector<std::pair<uint32_t, uint32_t>> rows = {{3, 100}, {2, 50}, {5, 10}};
  std::vector<std::pair<uint32_t, uint32_t>> ten(10, {1, 100});
  // The looked-up sample, the first sample and start time of the entry that must hold it, and the
  // table end time expected after the lookup.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> stts;
    uint64_t mediaDuration;
    uint32_t sample, first;
    uint64_t time, end;
  } cases[] = {
      {"exact", rows, 450, 9, 6, 400, 450},
      {"a media header one step longer", rows, 457, 9, 6, 400, 450},
      {"a media header shorter than the entries", ten, 500, 10, 10, 900, 1000},
      {"no media header duration", ten, 0, 10, 10, 900, 1000},
  };
  for (const Case& c : cases) {
    Track t({stts(c.stts), stsz(1, 10)}, c.mediaDuration);
    t.allocate();
    zq7_stts_hit hit{};
    // An empty window reads the last sample from the table's end.
    ASSERT_EQ(zq7_lookup_stts_by_sample(t.args(), c.sample, &hit), ZQ7_OK) << c.name;
    EXPECT_EQ(hit.first, c.first) << c.name;
    EXPECT_EQ(hit.time, c.time) << c.name;
    // Must be the span of the entries even where the media header gave 457, 500 or 0.
    EXPECT_EQ(t.st->table_end_time, c.end) << c.name;
  }
}

TEST(Zq7Lookups, TableEdgeCases) {
  Track t({stts({{100, 1001}}), stsz(0, 100, std::vector<uint32_t>(100, 5)),
           stsc({{1, 10, 1}, {3, 5, 2}}), stco({1000, 5000, 9000, 12000}),
           stss({1, 31, 61})},
          100100);
  t.allocate();
  auto a = t.args();
  zq7_stts_hit hit{};
  ASSERT_EQ(zq7_lookup_stts_by_sample(a, 100, &hit), ZQ7_OK);
  EXPECT_EQ(hit.first, 1u);
  EXPECT_EQ(hit.time, 0u);
  EXPECT_EQ(zq7_lookup_stts_by_sample(a, 101, &hit), ZQ7_ERR_ABSENT);
  // The covered time range is half-open: 100 * 1001 = 100100, so 100099 is the last time that hits
  // and 100100 is already absent.
  ASSERT_EQ(zq7_lookup_stts_by_time(a, 100099, &hit), ZQ7_OK);
  EXPECT_EQ(hit.count, 100u);
  EXPECT_EQ(zq7_lookup_stts_by_time(a, 100100, &hit), ZQ7_ERR_ABSENT);

  // Runs: chunks 1-2 of 10 samples, chunks 3-4 of 5; the table describes 30 samples.
  zq7_stsc_hit run{};
  ASSERT_EQ(zq7_lookup_stsc(a, 21, &run), ZQ7_OK);
  EXPECT_EQ(run.first_sample, 21u);
  EXPECT_EQ(run.first_chunk, 3u);
  // The last run has no successor to end it, so its length follows from the four chunk offsets:
  // chunks 3 and 4.
  EXPECT_EQ(run.chunks, 2u);
  EXPECT_EQ(run.description, 2u);
  // Sample 20 is the last of the first run (2 * 10 samples), so it must not slip into the run that
  // starts at 21.
  ASSERT_EQ(zq7_lookup_stsc(a, 20, &run), ZQ7_OK);
  EXPECT_EQ(run.first_sample, 1u);
  EXPECT_EQ(run.chunks, 2u);

  struct Sync {
    uint32_t sample;
    uint32_t sync;
  } syncs[] = {{31, 1}, {32, 0}, {1, 1}, {100, 0}, {61, 1}, {60, 0}, {2, 0}};
  for (const Sync& s : syncs) {
    // Preset to a value that is no valid answer, so a lookup that returns success without writing
    // its result is caught.
    uint32_t got = 9;
    ASSERT_EQ(zq7_lookup_sync_test(a, s.sample, &got), ZQ7_OK) << s.sample;
    EXPECT_EQ(got, s.sync) << s.sample;
  }
  uint32_t got = 0;
  EXPECT_EQ(zq7_lookup_sync_test(a, 0, &got), ZQ7_ERR_ARGUMENT);

  // The search is strict in both directions: from sync sample 31 the answers are 61 and 1, not 31
  // itself. Looking back from sample 1 is an argument error, while finding nothing after 61 is
  // merely absent.
  struct Near {
    uint32_t sample;
    int next;
    zq7_retcode rc;
    uint32_t answer;
  } nears[] = {{31, 1, ZQ7_OK, 61}, {31, 0, ZQ7_OK, 1}, {61, 1, ZQ7_ERR_ABSENT, 0},
               {1, 0, ZQ7_ERR_ARGUMENT, 0}, {2, 0, ZQ7_OK, 1}, {30, 1, ZQ7_OK, 31},
               {62, 0, ZQ7_OK, 61}, {100, 0, ZQ7_OK, 61}, {1, 1, ZQ7_OK, 31}};
  for (const Near& n : nears) {
    uint32_t answer = 0;
    EXPECT_EQ(zq7_lookup_nearest_sync(a, n.sample, n.next, &answer), n.rc) << n.sample << " " << n.next;
    if (n.rc == ZQ7_OK) {
      EXPECT_EQ(answer, n.answer) << n.sample << " " << n.next;
    }
  }

  // The second run starts at chunk 5 but there are only four chunk offsets. The lookup must fail
  // although sample 25 would fall into the first run, and the window must be left empty so that no
  // entries of the inconsistent table are reused.
  Track bad({stts({{30, 1}}), stsz(1, 30), stsc({{1, 10, 1}, {5, 5, 2}}), stco({1, 2, 3, 4})}, 30);
  bad.allocate();
  EXPECT_EQ(zq7_lookup_stsc(bad.args(), 25, &run), ZQ7_ERR_FORMAT);
  EXPECT_EQ(bad.st->stsc.end, 0u);

  // A sync table that is present but has no entries marks no sample: the test succeeds with 0, and
  // a search finds nothing.
  Track empty({stts({{3, 1}}), stsz(1, 3), stss({})}, 3);
  empty.allocate();
  ASSERT_EQ(zq7_lookup_sync_test(empty.args(), 2, &got), ZQ7_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(zq7_lookup_nearest_sync(empty.args(), 2, 1, &got), ZQ7_ERR_ABSENT);

  // A lookup in a table the track lacks is a format error, unlike a sample beyond the end of an
  // existing table, which is absent.
  Track none({stsz(1, 3)}, 3);
  none.allocate();
  EXPECT_EQ(zq7_lookup_stts_by_sample(none.args(), 1, &hit), ZQ7_ERR_FORMAT);
  uint32_t count = 0, offset = 0;
  EXPECT_EQ(zq7_lookup_ctts(none.args(), 1, &count, &offset), ZQ7_ERR_FORMAT);
}

TEST(Zq7Lookups, ChunkOffsetsAndCompositionOffsets) {
  const uint64_t above4G = (uint64_t(1) << 32) + 12345;
  // Offsets above 32 bits need the 64-bit chunk table. In a version 1 ctts 0xFFFFFFFE means -2,
  // but the lookup hands out the raw bits, and the version kept in the track context tells the
  // caller how to read them.
  Track large({stsz(1, 2), stco({above4G, above4G + 7}, true), ctts({{1, 0xFFFFFFFE}, {1, 3}}, 1)}, 0);
  large.allocate();
  uint64_t offset = 0;
  ASSERT_EQ(zq7_lookup_chunk_offset(large.args(), 2, &offset), ZQ7_OK);
  EXPECT_EQ(offset, above4G + 7);
  EXPECT_EQ(zq7_lookup_chunk_offset(large.args(), 3, &offset), ZQ7_ERR_ABSENT);
  uint32_t count = 0, value = 0;
  ASSERT_EQ(zq7_lookup_ctts(large.args(), 1, &count, &value), ZQ7_OK);
  EXPECT_EQ(value, 0xFFFFFFFEu);
  EXPECT_EQ(large.x.ctts_version, 1u);

  // An offset with its top bit set in the 32-bit table must be widened without sign extension.
  Track small({stsz(1, 1), stco({0xFFFFFFF0u})}, 0);
  small.allocate();
  ASSERT_EQ(zq7_lookup_chunk_offset(small.args(), 1, &offset), ZQ7_OK);
  EXPECT_EQ(offset, 0xFFFFFFF0u);
}

TEST(Zq7Lookups, CompactSizesEveryFieldWidth) {
  std::vector<uint32_t> v = {3, 15, 0, 7, 9, 1, 4};  // odd count: a padding nibble
  for (uint8_t bits : {4, 8, 16}) {
    std::vector<uint32_t> sizes = v;
    if (bits > 4) {
      // Scaling makes values that need the wider field: 15 becomes 150 for 8 bits and 15000 for 16
      // bits. The modulus keeps them within the field.
      for (uint32_t& s : sizes) s = s * (bits == 16 ? 1000 : 10) % (1u << bits);
    }
    Track t({stz2(bits, sizes)}, 0, 48 + 8);  // capacity 2: every lookup moves the window
    ASSERT_EQ(t.setup, ZQ7_OK);
    t.allocate();
    // First ascending, then descending, so that the window is moved both forward and backward.
    for (uint32_t order : {0, 1}) {
      for (uint32_t i = 0; i < sizes.size(); ++i) {
        uint32_t s = order ? uint32_t(sizes.size()) - i : i + 1, got = 0;
        ASSERT_EQ(zq7_lookup_size(t.args(), s, &got), ZQ7_OK) << int(bits) << " " << s;
        EXPECT_EQ(got, sizes[s - 1]) << int(bits) << " " << s;
      }
    }
    uint64_t sum = 0;
    // Starts at sample 2, the second nibble of a byte for 4-bit fields, and covers five sizes,
    // more than the window holds. For 4 bits the sum is 15 + 0 + 7 + 9 + 1 = 32.
    ASSERT_EQ(zq7_lookup_sizes_sum(t.args(), 2, 5, &sum), ZQ7_OK);
    EXPECT_EQ(sum, uint64_t(sizes[1]) + sizes[2] + sizes[3] + sizes[4] + sizes[5]);
  }
}

TEST(Zq7Lookups, DurationsAndEditLists) {
  // 2000000 * 3003 = 6006000000 does not fit in 32 bits, so a sum kept in a narrower type would
  // show here.
  Track t({stts({{2000000, 3003}}), stsz(4, 2000000)}, 6006000000ull);
  t.allocate();
  uint64_t d = 0;
  ASSERT_EQ(zq7_lookup_decoding_duration(t.args(), &d), ZQ7_OK);
  EXPECT_EQ(d, 6006000000ull);
  ASSERT_EQ(zq7_lookup_sizes_sum(t.args(), 1, 90000, &d), ZQ7_OK);
  EXPECT_EQ(d, 360000u);

  // The time table describes five of the six samples, so no duration can be given.
  Track shortTable({stts({{5, 1}}), stsz(4, 6)}, 6);
  shortTable.allocate();
  EXPECT_EQ(zq7_lookup_decoding_duration(shortTable.args(), &d), ZQ7_ERR_ABSENT);

  // Edit lists are read from the track context's extent.
  Bytes v1 = boxwriter::cat({boxwriter::be32(0), boxwriter::be32(90000), boxwriter::zeros(12),
                             boxwriter::be32(0), boxwriter::be32(90000), boxwriter::zeros(12)});
  // Eight leading bytes give the entries a nonzero offset, so a read that ignored the extent's
  // offset would go wrong.
  Zq7Env env(boxwriter::cat({boxwriter::zeros(8), v1}));
  zq7_track_context x{};
  x.elst_version_flags = 1u << 24;
  x.elst_entry_count = 2;
  x.elst_entries = zq7_extent{8, v1.size()};
  ASSERT_EQ(zq7_lookup_edit_list_duration(env.com, env.s(), &x, &d), ZQ7_OK);
  EXPECT_EQ(d, 180000u);
  // Five entries are claimed but the extent has 50 bytes, which is two whole entries and 10 bytes
  // of a third.
  x.elst_entry_count = 5;
  x.elst_entries.size = v1.size() + 10;  // a cut entry is not counted
  // The stream grows along with the extent, so the cut entry is readable in part and has to be
  // left out by its size.
  env.stream.data.resize(8 + v1.size() + 10);
  ASSERT_EQ(zq7_lookup_edit_list_duration(env.com, env.s(), &x, &d), ZQ7_OK);
  EXPECT_EQ(d, 180000u);
  x.elst_entries = zq7_extent{0, 0};
  EXPECT_EQ(zq7_lookup_edit_list_duration(env.com, env.s(), &x, &d), ZQ7_ERR_ABSENT);

  zq7_track_record r{};
  r.media_header = zq7_extent{1, 1};
  r.media_timescale = 48000;
  r.media_duration = 96000;
  // The edit list extent was just cleared, so the answer comes from the media duration: 96000 /
  // 48000 * 1000 = 2000 movie units.
  ASSERT_EQ(zq7_lookup_track_movie_duration(env.com, env.s(), &x, &r, 1000, &d), ZQ7_OK);
  EXPECT_EQ(d, 2000u);
  r.handler_type = zq7_fourcc("odsm");
  uint32_t counts = 9;
  ASSERT_EQ(zq7_lookup_track_counts(env.com, env.s(), &r, &counts), ZQ7_OK);
  EXPECT_EQ(counts, 0u);
  r.handler_type = zq7_fourcc("vide");
  ASSERT_EQ(zq7_lookup_track_counts(env.com, env.s(), &r, &counts), ZQ7_OK);
  EXPECT_EQ(counts, 1u);
}

// Random tables under tiny windows, looked up in every order, against a plain model.
TEST(Zq7Lookups, AgreeWithAPlainModelUnderTinyWindows) {
  // A fixed seed makes the sequence repeatable, and the trace names the round and sample of a
  // failure.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    // Chunks first: the sample count is what the runs describe.
    std::vector<StscRow> runs;
    std::vector<uint32_t> chunkFirst;  // first sample of each chunk
    std::vector<uint32_t> chunkRun;    // run index of each chunk
    uint32_t s = 1, chunk = 1;
    while (s <= 150) {
      uint32_t per = pick(1, 6), chunks = pick(1, 4);
      // Each run gets its own description number, so two neighbouring runs with equal samples per
      // chunk can still be told apart.
      runs.push_back({chunk, per, uint32_t(runs.size() + 1)});
      for (uint32_t k = 0; k < chunks; ++k, ++chunk, s += per) {
        chunkFirst.push_back(s);
        chunkRun.push_back(uint32_t(runs.size() - 1));
      }
    }
    // s is one past the last sample. The total ends on a whole run, so it may exceed 150, and all
    // other tables below are cut to fit it.
    const uint32_t samples = s - 1;
    std::vector<std::pair<uint32_t, uint32_t>> sttsRows;
    std::vector<uint64_t> dts(samples + 1);
    std::vector<uint32_t> delta(samples + 1);
    uint64_t end = 0;
    for (uint32_t k = 1; k <= samples;) {
      // The count is capped at the samples left. One entry in four, on average, gets a delta of 0,
      // so that its samples share one decode time.
      uint32_t c = std::min(pick(1, 9), samples - k + 1), dl = pick(0, 3) ? pick(1, 50) : 0;
      sttsRows.push_back({c, dl});
      for (uint32_t i = 0; i < c; ++i, ++k) dts[k] = end + uint64_t(i) * dl, delta[k] = dl;
      end += uint64_t(c) * dl;
    }
    std::vector<std::pair<uint32_t, uint32_t>> cttsRows;
    std::vector<uint32_t> ctsOf(samples + 1);
    for (uint32_t k = 1; k <= samples;) {
      uint32_t c = std::min(pick(1, 5), samples - k + 1), o = pick(0, 9999);
      cttsRows.push_back({c, o});
      for (uint32_t i = 0; i < c; ++i) ctsOf[k++] = o;
    }
    std::vector<uint64_t> offsets(chunkFirst.size());
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = 1000 + i * 100000;
    std::vector<uint32_t> sizes(samples), syncList;
    for (uint32_t& z : sizes) z = pick(1, 1000);
    // Sample 1 is always a sync sample, so every later sample has one before it; the backward
    // search below relies on this.
    for (uint32_t k = 1; k <= samples; ++k)
      if (k == 1 || pick(0, 6) == 0) syncList.push_back(k);
    Track t({stts(sttsRows), ctts(cttsRows), stsz(0, samples, sizes), stsc(runs), stco(offsets),
             stss(syncList)},
            end);
    ASSERT_EQ(t.setup, ZQ7_OK);
    // Shrinks the windows to at most 2 to 7 entries before allocation, which forces frequent
    // moves; min() never raises a capacity above what setup chose.
    for (zq7_window* w : {&t.st->stts, &t.st->ctts, &t.st->size, &t.st->stsc, &t.st->chunk, &t.st->stss})
      w->capacity = std::min(w->capacity, pick(2, 7));
    t.allocate();
    auto a = t.args();
    // Ascending, then descending, then 300 random samples, to mix steady walks with jumps in both
    // directions.
    std::vector<uint32_t> order;
    for (uint32_t k = 1; k <= samples; ++k) order.push_back(k);
    for (uint32_t k = samples; k >= 1; --k) order.push_back(k);
    for (int i = 0; i < 300; ++i) order.push_back(pick(1, samples));
    for (uint32_t k : order) {
      SCOPED_TRACE(k);
      zq7_stts_hit hit{};
      ASSERT_EQ(zq7_lookup_stts_by_sample(a, k, &hit), ZQ7_OK);
      ASSERT_EQ(hit.time + uint64_t(k - hit.first) * hit.delta, dts[k]);
      ASSERT_EQ(hit.delta, delta[k]);
      // An entry with delta 0 spans no time, so a time lookup cannot land on it, and the division
      // below needs a nonzero delta. Where such an entry shares its time with the next one, the
      // lookup must pick the one that spans time.
      if (delta[k] != 0 && dts[k] < end) {
        ASSERT_EQ(zq7_lookup_stts_by_time(a, dts[k], &hit), ZQ7_OK);
        ASSERT_EQ(hit.first + (dts[k] - hit.time) / hit.delta, k);
      }
      uint32_t count = 0, cts = 0;
      ASSERT_EQ(zq7_lookup_ctts(a, k, &count, &cts), ZQ7_OK);
      ASSERT_EQ(cts, ctsOf[k]);
      uint32_t size = 0;
      ASSERT_EQ(zq7_lookup_size(a, k, &size), ZQ7_OK);
      ASSERT_EQ(size, sizes[k - 1]);
      zq7_stsc_hit run{};
      ASSERT_EQ(zq7_lookup_stsc(a, k, &run), ZQ7_OK);
      // Whole chunks passed since the start of the run. With a run at sample 21, chunk 3 and 5
      // samples per chunk, sample 27 lies in chunk 3 + 6 / 5 = 4.
      uint32_t c = run.first_chunk + (k - run.first_sample) / run.per_chunk;
      // Zero-based index of the last chunk that starts at or before k, so the chunk number is ci +
      // 1.
      size_t ci = 0;
      while (ci + 1 < chunkFirst.size() && chunkFirst[ci + 1] <= k) ++ci;
      ASSERT_EQ(c, ci + 1);
      ASSERT_EQ(run.description, chunkRun[ci] + 1);
      uint64_t offset = 0;
      ASSERT_EQ(zq7_lookup_chunk_offset(a, c, &offset), ZQ7_OK);
      ASSERT_EQ(offset, offsets[ci]);
      uint64_t before = 0;
      // The sum of the sizes before k is its byte position in the chunk. The first sample of a
      // chunk is skipped because a sum over zero samples is an argument error.
      if (chunkFirst[ci] < k) {
        ASSERT_EQ(zq7_lookup_sizes_sum(a, chunkFirst[ci], k - chunkFirst[ci], &before), ZQ7_OK);
        uint64_t model = 0;
        for (uint32_t j = chunkFirst[ci]; j < k; ++j) model += sizes[j - 1];
        ASSERT_EQ(before, model);
      }
      uint32_t sync = 0;
      ASSERT_EQ(zq7_lookup_sync_test(a, k, &sync), ZQ7_OK);
      bool isSync = std::find(syncList.begin(), syncList.end(), k) != syncList.end();
      ASSERT_EQ(sync, isSync ? 1u : 0u);
      auto after = std::upper_bound(syncList.begin(), syncList.end(), k);
      uint32_t next = 0;
      zq7_retcode rc = zq7_lookup_nearest_sync(a, k, 1, &next);
      if (after == syncList.end()) {
        ASSERT_EQ(rc, ZQ7_ERR_ABSENT);
      } else {
        ASSERT_EQ(rc, ZQ7_OK);
        ASSERT_EQ(next, *after);
      }
      if (k > 1) {
        // lower_bound finds the first sync sample not below k, so the one before it is strictly
        // smaller. It exists because sample 1 is in the list and k is above 1.
        auto below = std::lower_bound(syncList.begin(), syncList.end(), k) - 1;
        uint32_t prev = 0;
        ASSERT_EQ(zq7_lookup_nearest_sync(a, k, 0, &prev), ZQ7_OK);
        ASSERT_EQ(prev, *below);
      }
    }
    uint64_t d = 0;
    ASSERT_EQ(zq7_lookup_decoding_duration(a, &d), ZQ7_OK);
    EXPECT_EQ(d, end);
  }
}

}  // namespace

namespace {

// Tables far larger than the windows: served within the pool budget, never loaded whole.
TEST(Zq7Lookups, BigTablesStayWithinTheBudget) {
  std::vector<std::pair<uint32_t, uint32_t>> rows(250000);
  // Running start times: rowTime[i] is where row i begins, and the last element is the span of the
  // table.
  std::vector<uint64_t> rowTime(rows.size() + 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = {8, uint32_t(1000 + i % 3)};
    rowTime[i + 1] = rowTime[i] + 8ull * rows[i].second;
  }
  // 5 GiB, so every chunk offset lies beyond 32 bits.
  const uint64_t base = 5ull << 30;
  std::vector<uint64_t> offsets(2000);
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = base + i * 1000000;
  Track t({stts(rows), stsz(3, 2000000), stsc({{1, 1000, 1}}), stco(offsets, true)}, rowTime.back());
  ASSERT_EQ(t.setup, ZQ7_OK);
  t.allocate();
  auto a = t.args();
  std::mt19937 rng(3);
  // Far jumps re-read from the nearer table end, so only a few of them.
  for (int i = 0; i < 40300; ++i) {
    // 40000 steps of 50 samples reach 1999951, within the 2000000 samples, and 300 random jumps
    // follow.
    uint32_t s = i < 40000 ? uint32_t(i * 50 + 1) : std::uniform_int_distribution<uint32_t>(1, 2000000)(rng);
    zq7_stts_hit hit{};
    ASSERT_EQ(zq7_lookup_stts_by_sample(a, s, &hit), ZQ7_OK);
    // Zero-based row of eight samples: sample 51 is in row 50 / 8 = 6, at position 50 % 8 = 2.
    size_t row = (s - 1) / 8;
    ASSERT_EQ(hit.time + uint64_t(s - hit.first) * hit.delta, rowTime[row] + ((s - 1) % 8) * uint64_t(rows[row].second));
    zq7_stsc_hit run{};
    ASSERT_EQ(zq7_lookup_stsc(a, s, &run), ZQ7_OK);
    uint32_t chunk = run.first_chunk + (s - run.first_sample) / run.per_chunk;
    uint64_t offset = 0;
    ASSERT_EQ(zq7_lookup_chunk_offset(a, chunk, &offset), ZQ7_OK);
    // The division comes first on purpose: it yields the zero-based chunk, which is then scaled by
    // the chunk spacing.
    ASSERT_EQ(offset, base + (s - 1) / 1000 * 1000000ull);
  }
  uint64_t d = 0;
  ASSERT_EQ(zq7_lookup_decoding_duration(a, &d), ZQ7_OK);
  EXPECT_EQ(d, rowTime.back());

  std::vector<uint32_t> sizes(90000);
  // Neighbouring sizes differ, so an answer off by one sample would be noticed.
  for (uint32_t i = 0; i < sizes.size(); ++i) sizes[i] = i * 7 % 65536;
  Track z({stsz(0, 90000, sizes)}, 0);
  z.allocate();
  uint64_t sum = 0, model = 0;
  // Walking down from the last sample makes the window extend backward over a table of 360000
  // bytes.
  for (uint32_t s = 90000; s >= 1; --s) {
    uint32_t got = 0;
    ASSERT_EQ(zq7_lookup_size(z.args(), s, &got), ZQ7_OK);
    ASSERT_EQ(got, sizes[s - 1]);
    model += got;
  }
  ASSERT_EQ(zq7_lookup_sizes_sum(z.args(), 1, 90000, &sum), ZQ7_OK);
  EXPECT_EQ(sum, model);
  const uint64_t tables = 250000 * 8 + 90000 * 4;
  // The peak must stay under 262144 bytes for each track, although these two tables alone take
  // 2360000 bytes.
  EXPECT_LT(t.env.stats.peak, 256u * 1024) << "of " << tables << " table bytes";
  EXPECT_LT(z.env.stats.peak, 256u * 1024);
}

}  // namespace
