/*
 * Builds small fragmented movies in memory and checks which sample the fragment code finds for a
 * given decode time, with its offset, size and duration. A movie that needs absolute file offsets
 * goes through twoPass, so its boxes are laid out once and then written again with real positions.
 * The first test drives the run and window calls directly on a bare "traf"; the others go through
 * a fixture that looks samples up by track and time. Expected values are recomputed from the
 * regular durations and sizes that samples() hands out, while budget and peak memory are checked
 * alongside.
 */
#include <functional>

#include "core/mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

// A run record as zq7_frag_alloc charges it: its size plus 8 bytes per block. The budgets below
// are computed from it, so it must follow kBlockHeader.
constexpr uint64_t kRecordCost = sizeof(zq7_run) + 8;

// Lays the boxes out once to learn where they land, then writes them with the offsets.
Written twoPass(const std::function<std::vector<Box>(const Written&)>& make) {
  // In this pass at() and payloadAt() return 0. The second pass is right only if make yields boxes
  // of the same sizes whatever the offsets are, so a field may change its value but not its
  // presence.
  Written first = write(make(Written{}));
  return write(make(first));
}

uint64_t at(const Written& w, const std::string& path, size_t nth = 1) {
  if (w.bytes.empty()) return 0;
  return w.at(path, nth).start;
}
uint64_t payloadAt(const Written& w, const std::string& path, size_t nth = 1) {
  if (w.bytes.empty()) return 0;
  return w.at(path, nth).payloadOffset;
}

std::vector<TrunSample> samples(uint32_t n, uint32_t duration, uint32_t firstSize) {
  std::vector<TrunSample> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back({duration, firstSize + i});
  return v;
}

TEST(Zq7FragmentWindows, ALongRunIsLoadedAThousandEntriesAtATimeWithinItsBudget) {
  // Flags 0x300 give each sample a duration and a size, so an entry takes 8 bytes. The samples
  // last 2 ticks each and have sizes 1 to 2500.
  Written w = write({box("moof", {}, {box("traf", {}, {trun(0x300, samples(2500, 2, 1))})})});
  Zq7Env env(w.bytes);
  zq7_box_header h;
  const Placement& p = w.at("moof/traf/trun");
  ASSERT_EQ(zq7_read_box_header(env.com, env.s(), p.start, p.size, &h), ZQ7_OK);
  struct Case {
    uint64_t room;  // entries the budget holds beyond the record
    // The buffer takes the whole run if the budget allows, else as many entries as fit. With room
    // for 1200, the second load of 1000 would make 2000 entries, so 800 are dropped and the window
    // becomes 801 to 2001, end excluded.
    uint32_t capacity;
    uint32_t firstAfterTwo, endAfterTwo, endAfterThree;
  } cases[] = {{100000, 2500, 1, 2001, 2501}, {1200, 1200, 801, 2001, 2501}};
  for (const Case& c : cases) {
    zq7_traf_state traf{};
    traf.box_start = w.at("moof/traf").start;
    traf.box_end = traf.box_start + w.at("moof/traf").size;
    // The limit covers two blocks: the run record, and the entry buffer with its own 8 bytes of
    // block cost.
    zq7_frag_budget budget{kRecordCost + 8 + c.room * 8, 0};
    ASSERT_EQ(zq7_new_run(env.com, env.s(), &h, &budget, &traf), ZQ7_OK);
    zq7_run* r = traf.runs_tail;
    EXPECT_EQ(r->capacity, c.capacity);
    EXPECT_EQ(budget.used, zq7_run_cost(r));
    uint32_t ends[3];
    for (uint32_t& e : ends) {
      ASSERT_EQ(zq7_fill_window(env.com, env.s(), &traf), ZQ7_OK);
      e = r->window_end;
    }
    EXPECT_EQ(ends[0], 1001u);
    EXPECT_EQ(ends[1], c.endAfterTwo);
    EXPECT_EQ(ends[2], c.endAfterThree);
    EXPECT_TRUE(r->exhausted);
    // For the tight case the third load adds the last 500 entries, so first is 2501 - 1200 = 1301.
    // Then 1300 samples are gone, which makes the start offset 1300 * 1301 / 2 = 845650 and the
    // start time 2600.
    uint32_t first = r->window_first;
    EXPECT_EQ(r->window_end - first, c.capacity) << "the window holds what the buffer does";
    // Sizes are 1, 2, 3 ...: the window start offset is the sum of the dropped ones.
    uint64_t dropped = uint64_t(first - 1) * first / 2;
    EXPECT_EQ(r->window_start_offset, dropped);
    EXPECT_EQ(r->window_start_time, uint64_t(first - 1) * 2);
    EXPECT_EQ(r->window_end_time, 5000u);
    zq7_reset_runs(env.com, &budget, &traf);
    EXPECT_EQ(budget.used, 0u);
  }
}

// Three fragments of one track: each "moof" is followed by its "mdat".
Written threeFragments(bool withTfdt) {
  return twoPass([&](const Written& w) {
    std::vector<Box> boxes = fragmentedHead({[] {
      FragTrack t(1);
      t.duration = 5000;
      return t;
    }()});
    for (size_t k = 1; k <= 3; ++k) {
      // The distance from the "moof" start to the "mdat" payload, because the "tfhd" flag 0x020000
      // makes the "moof" the base of data offsets.
      int32_t offset = int32_t(payloadAt(w, "mdat", k) - at(w, "moof", k));
      std::vector<Box> traf{tfhd(1, 0x020000)};
      // These times, 9000 and 13000, equal what the durations of the earlier fragments add up to.
      // Lookups must therefore give the same answers with and without "tfdt".
      if (withTfdt && k > 1) traf.push_back(tfdt(5000 + 4000 * (k - 1)));
      traf.push_back(trun(0x301, samples(k == 3 ? 2 : 4, 1000, uint32_t(10 * k)), offset));
      boxes.push_back(box("moof", {}, {fullBox("mfhd", 0, 0, be32(k)), box("traf", {}, traf)}));
      // The payload is exactly as long as the samples: 10 + 11 + 12 + 13 = 46 for the first
      // fragment, 86 for the second and 30 + 31 = 61 for the third.
      boxes.push_back(box("mdat", zeros(k == 3 ? 61 : 4 * (10 * k) + 6)));
    }
    return boxes;
  });
}

TEST(Zq7FragmentWindows, SamplesAreFoundByDecodeTimeAcrossFragments) {
  for (bool withTfdt : {false, true}) {
    Written w = threeFragments(withTfdt);
    FragFixture fx(w.bytes);
    ASSERT_EQ(fx.rc, ZQ7_OK);
    // Fragment k holds samples of sizes 10k, 10k + 1, ... from its mdat payload on.
    uint64_t t = 5000;
    for (size_t k = 1; k <= 3; ++k) {
      uint64_t offset = w.at("mdat", k).payloadOffset;
      for (uint32_t i = 0; i < (k == 3 ? 2u : 4u); ++i, t += 1000) {
        zq7_frag_sample s;
        // The last tick of the sample, which must still belong to it and not to the next one.
        ASSERT_EQ(fx.sample(1, t + 999, &s), ZQ7_OK) << withTfdt << " " << t;
        EXPECT_EQ(s.decode_time, t);
        EXPECT_EQ(s.offset, offset);
        EXPECT_EQ(s.size, 10 * k + i);
        EXPECT_EQ(s.duration, 1000u);
        offset += s.size;
      }
    }
    zq7_frag_sample s;
    EXPECT_EQ(fx.sample(1, t, &s), ZQ7_ERR_ABSENT) << "after the last sample";
    EXPECT_EQ(fx.sample(1, 4999, &s), ZQ7_ERR_ABSENT) << "before the first fragment";
    ASSERT_EQ(fx.sample(1, 6500, &s), ZQ7_OK) << "back to the first fragment";
    EXPECT_EQ(s.size, 11u);
    zq7_frag_lookup l = fx.lookup(1);
    uint64_t end = 0;
    ASSERT_EQ(zq7_frag_end_time(&l, 5000, &end), ZQ7_OK);
    EXPECT_EQ(end, 15000u);
    ASSERT_EQ(zq7_frag_sample_by_time(&l, 5000, 1, 1, &s), ZQ7_OK);
    // The first sample counts itself, so the rest of the chunk is the whole run of four samples.
    EXPECT_EQ(s.samples_to_chunk_end, 4u);
    EXPECT_EQ(s.bytes_to_chunk_end, 10u + 11 + 12 + 13);
    EXPECT_EQ(s.time_to_chunk_end, 4000u);
    EXPECT_EQ(zq7_frag_sample_by_time(&l, 0, 0, 0, &s), ZQ7_ERR_ARGUMENT) << "exclusive 0";
  }
}

TEST(Zq7FragmentWindows, ATrafWithoutBaseStartsAtTheDataEndOfThePreviousOne) {
  // Audio first, with runs that carry no data offsets; then video with neither a base data
  // offset nor default-base-is-moof, and a third traf of the audio track's kind with the flag.
  for (uint32_t videoFlags : {0u, 0x020000u}) {
    Written w = twoPass([&](const Written& first) {
      std::vector<Box> boxes = fragmentedHead({FragTrack(1, "vide"), FragTrack(2, "soun")});
      uint64_t mdat = payloadAt(first, "mdat");
      int32_t fromMoof = int32_t(mdat - at(first, "moof"));
      // Flag 0x01 puts the absolute "mdat" payload offset into the audio "tfhd". Neither run has a
      // data offset of its own, so the second has to follow the bytes of the first.
      Box audio = box("traf", {}, {tfhd(2, 0x01, {mdat}), trun(0x300, samples(3, 100, 5)),
                                   trun(0x300, samples(2, 100, 50))});
      // With the flag, the video run states its distance from the "moof" and lands on the payload
      // start. Without it, nothing states a position and the data follows the 119 audio bytes.
      Box video = box("traf", {}, {tfhd(1, videoFlags), trun(videoFlags ? 0x301 : 0x300, samples(2, 40, 7), fromMoof)});
      boxes.push_back(box("moof", {}, {audio, video}));
      boxes.push_back(box("mdat", zeros(200)));
      return boxes;
    });
    FragFixture fx(w.bytes);
    ASSERT_EQ(fx.rc, ZQ7_OK);
    zq7_frag_sample s;
    ASSERT_EQ(fx.sample(1, 0, &s), ZQ7_OK);
    uint64_t mdat = w.at("mdat").payloadOffset;
    uint64_t audioBytes = 5 + 6 + 7 + 50 + 51;
    EXPECT_EQ(s.offset, videoFlags ? mdat : mdat + audioBytes) << videoFlags;
    // Audio samples last 100 ticks, so time 450 falls into the fifth, which is the second sample
    // of the second run.
    ASSERT_EQ(fx.sample(2, 450, &s), ZQ7_OK);
    EXPECT_EQ(s.offset, mdat + 5 + 6 + 7 + 50) << "the audio track's second run continues the first";
    EXPECT_EQ(s.size, 51u);
  }
}

TEST(Zq7FragmentWindows, ATightBudgetGivesUpOldRunsAndStillFindsEverySample) {
  Written w = twoPass([&](const Written& first) {
    std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
    uint64_t mdat = payloadAt(first, "mdat");
    std::vector<Box> traf{tfhd(1, 0x01, {mdat})};
    // Sizes 1 to 30 add up to 465 bytes a run, and no run has a data offset. Each start is thus
    // known only from the end of the run before it, even after that run was given up.
    for (int r = 0; r < 6; ++r) traf.push_back(trun(0x300, samples(30, 10, 1)));
    boxes.push_back(box("moof", {}, {box("traf", {}, traf)}));
    boxes.push_back(box("mdat", zeros(6 * 465)));
    return boxes;
  });
  // Room for about two runs of 30 eight-byte entries at a time.
  FragFixture fx(w.bytes, 2 * (kRecordCost + 8 + 240) + 100);
  uint64_t offset = w.at("mdat").payloadOffset;
  for (uint32_t i = 0; i < 180; ++i) {
    zq7_frag_sample s;
    ASSERT_EQ(fx.sample(1, i * 10, &s), ZQ7_OK) << i;
    EXPECT_EQ(s.offset, offset) << i;
    EXPECT_EQ(s.size, 1 + i % 30) << i;
    offset += s.size;
    EXPECT_LE(fx.frag(1).budget.used, fx.frag(1).budget.limit);
  }
  zq7_frag_sample s;
  ASSERT_EQ(fx.sample(1, 5, &s), ZQ7_OK) << "a time before the windows reads the traf again";
  EXPECT_EQ(s.offset, w.at("mdat").payloadOffset);
}

TEST(Zq7FragmentWindows, HostileCountsCostNoMoreThanTheFileDescribes) {
  // Four billion samples of the defaults, and a run announcing four billion entries in 8 bytes.
  constexpr uint32_t kMany = 0xFFFFFFF0;
  // Flags 0x19 supply a base offset of 64, a duration of 3 and a size of 2. The first run has no
  // entry fields, so its count stands; the second has two 4-byte durations, so its count is cut to
  // 2. kMany stays a little below the 32-bit limit to leave sample numbers for the second run.
  Written w = write([] {
    std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
    boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0x19, {64, 0, 3, 2, 0}),
                                                      trun(0, {}, 0, 0, 0, kMany),
                                                      trun(0x100, {{7}, {7}}, 0, 0, 0, 0xFFFFFFFF)})}));
    return boxes;
  }());
  FragFixture fx(w.bytes);
  zq7_frag_sample s;
  // One tick into the last sample of the first run, which lies kMany - 1 samples of 2 bytes after
  // the base.
  ASSERT_EQ(fx.sample(1, 3ull * (kMany - 1) + 1, &s), ZQ7_OK);
  EXPECT_EQ(s.offset, 64 + 2ull * (kMany - 1));
  // The second run starts at 3 * kMany and its samples last 7 ticks, so the second covers +7 to
  // +13 and the track ends at +14.
  ASSERT_EQ(fx.sample(1, 3ull * kMany + 8, &s), ZQ7_OK) << "second sample of the clamped run";
  EXPECT_EQ(s.duration, 7u);
  EXPECT_EQ(fx.sample(1, 3ull * kMany + 14, &s), ZQ7_ERR_ABSENT);
  zq7_frag_lookup l = fx.lookup(1);
  uint64_t end = 0;
  ASSERT_EQ(zq7_frag_end_time(&l, 0, &end), ZQ7_OK);
  EXPECT_EQ(end, 3ull * kMany + 14);
  EXPECT_LT(fx.env.stats.peak, 64u * 1024);
}

TEST(Zq7FragmentWindows, MalformedFragmentsEndTheLookupWithAnError) {
  // The short "trun" announces a data offset but ends after its 8 fixed bytes. The negative offset
  // points before the start of the file. A "moof" without a "traf" is not an error of format: the
  // sample is merely absent, as in the movie without fragments below.
  struct Case {
    const char* name;
    std::vector<Box> moof;
    zq7_retcode rc;
  } cases[] = {
      {"traf without tfhd", {box("traf", {}, {trun(0x100, {{1}})})}, ZQ7_ERR_FORMAT},
      {"tfhd of an unknown track", {box("traf", {}, {tfhd(7, 0)})}, ZQ7_ERR_FORMAT},
      {"trun cut short", {box("traf", {}, {tfhd(1, 0), fullBox("trun", 0, 0x101, be32(1))})}, ZQ7_ERR_FORMAT},
      {"negative data offset", {box("traf", {}, {tfhd(1, 0), trun(0x101, {{1}}, -0x7FFFFFFF)})}, ZQ7_ERR_RANGE},
      {"no traf of the track", {box("free")}, ZQ7_ERR_ABSENT},
  };
  for (const Case& c : cases) {
    std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
    boxes.push_back(box("moof", {}, c.moof));
    FragFixture fx(write(boxes).bytes);
    zq7_frag_sample s;
    EXPECT_EQ(fx.sample(1, 0, &s), c.rc) << c.name;
  }
  FragFixture unfragmented(write(fragmentedHead({FragTrack(1)})).bytes);
  zq7_frag_sample s;
  EXPECT_EQ(unfragmented.sample(1, 0, &s), ZQ7_ERR_ABSENT);
}

}  // namespace
