/*
 * Builds small fragmented files in memory and checks the time index made from "tfra" and the
 * lookups that rest on it. The first tests work on the index itself: thinning it to a memory
 * share, searching it, and sorting it, the sort also on bare arrays. The later ones open whole
 * files through the play interface and compare decode times, sample sizes and end times. Those run
 * each case in mode 0 and mode 1, which walk the fragments by different routes but must give the
 * same answers.
 */
#include <algorithm>
#include <functional>
#include <random>

#include "core/mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

// The index must name "moof" offsets that are known only once the file is laid out. The first pass
// writes with zero offsets, the second takes the positions from the first. This holds only while
// make returns boxes of the same sizes both times.
Written twoPass(const std::function<std::vector<Box>(const Written&)>& make) {
  Written first = write(make(Written{}));
  return write(make(first));
}

// Gives 0 in the first pass, when there are no bytes to search yet.
uint64_t startOf(const Written& w, const std::string& path, size_t nth = 1) {
  return w.bytes.empty() ? 0 : w.at(path, nth).start;
}

// Three fragments of four samples of duration 1000 each, from 5000 on; index[k] gives the
// random access time of fragment k + 1 (negative: no entry); cto, every sample's
// composition offset (negative: a signed one); named, when not 0, the moof every entry names.
Written indexed(const std::vector<int64_t>& index, bool tfdts, int32_t cto = 0, size_t named = 0) {
  return twoPass([&](const Written& w) {
    FragTrack t(1);
    // Equals the start of the first fragment, so times run on from 5000 even when no "tfdt" states
    // them.
    t.duration = 5000;
    std::vector<Box> boxes = fragmentedHead({t});
    std::vector<TfraEntry> entries;
    for (size_t k = 1; k <= 3; ++k) {
      std::vector<Box> traf{tfhd(1, 0x01, {64})};
      if (tfdts) traf.push_back(tfdt(5000 + 4000 * (k - 1)));
      // Every sample of fragment k has size k, so the size a lookup returns tells which fragment
      // it came from.
      std::vector<TrunSample> s(4, TrunSample{1000, uint32_t(k), 0, uint32_t(cto)});
      // Flags 0x300 give each sample a duration and a size, and 0xB00 adds the composition offset.
      // Version 1 makes that offset signed, which the negative cases need.
      traf.push_back(trun(cto ? 0xB00 : 0x300, s, 0, 0, cto < 0 ? 1 : 0));
      boxes.push_back(box("moof", {}, {box("traf", {}, traf)}));
      if (index[k - 1] >= 0) entries.push_back({uint64_t(index[k - 1]), startOf(w, "moof", named ? named : k)});
    }
    boxes.push_back(mfra({tfra(1, entries)}));
    return boxes;
  });
}

TEST(Zq7FragmentIndex, TheTimeIndexKeepsAnEvenSpreadOfEntriesWithinItsShare) {
  std::vector<TfraEntry> entries;
  for (uint64_t i = 0; i < 1000; ++i) entries.push_back({i * 10, 1000 + i});
  std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0)})}));
  boxes.push_back(mfra({tfra(1, entries, 0)}));
  Written w = write(boxes);
  struct Case {
    uint64_t share;
    // 32 bytes plus 24 for each entry: 6032 bytes hold 250 of the 1000 entries, and 55 is one byte
    // short of holding a single one.
    uint32_t count;
  } cases[] = {{32 + 250 * 24, 250}, {55, 0}, {1 << 20, 1000}};
  for (const Case& c : cases) {
    FragFixture fx(w.bytes, 1 << 16, c.share);
    zq7_fragment_track_state& f = fx.frag(1);
    ASSERT_EQ(zq7_build_time_index(&fx.file, 1, &f), ZQ7_OK);
    ASSERT_EQ(f.time_index_count, c.count) << c.share;
    EXPECT_EQ(f.time_index_built, 1u);
    // Each kept entry is the last of its group. With 250 kept the step is 4, so entries 3, 7 and
    // so on up to 999 stay, with times 30, 70 and 9990.
    uint32_t step = c.count ? 1000 / c.count : 0;
    for (uint32_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(f.time_index[k].time, ((k + 1) * step - 1) * 10u) << k;
      EXPECT_EQ(f.time_index[k].moof_offset, 1000u + (k + 1) * step - 1) << k;
    }
    if (c.count) {
      // A first entry at time 0 has no earlier time to ask for; subtracting 1 would wrap to the
      // largest value.
      if (f.time_index[0].time) {
        EXPECT_EQ(zq7_search_time_index(&f, f.time_index[0].time - 1), nullptr);
      }
      EXPECT_EQ(zq7_search_time_index(&f, 1e9)->time, f.time_index[c.count - 1].time);
    }
  }
  // With 16 for both sizes the build reports a memory error, while a share of 55 succeeds with an
  // empty index.
  FragFixture tiny(w.bytes, 16, 16);
  EXPECT_EQ(zq7_build_time_index(&tiny.file, 1, &tiny.frag(1)), ZQ7_ERR_MEMORY);
}

TEST(Zq7FragmentIndex, AMillionEntriesSortWithoutOutgrowingTheRangeStack) {
  constexpr uint32_t n = 1000000;
  // The fixed seed repeats the same random order on every run.
  std::mt19937_64 random(7);
  std::vector<std::function<uint64_t(uint32_t)>> orders = {
      [](uint32_t i) { return uint64_t(n - i); },                       // descending
      [](uint32_t) { return uint64_t(5); },                             // all equal
      [](uint32_t i) { return uint64_t(i < n / 2 ? i : n - i); },       // organ pipe
      [](uint32_t i) { return uint64_t(i % 17); },                      // few values
      [&](uint32_t) { return random(); },
  };
  for (size_t o = 0; o < orders.size(); ++o) {
    std::vector<zq7_time_index_entry> e(n);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // The offset doubles as a tag. A sorted result alone would not show an entry overwritten by
      // a copy of another, but that changes the sum of the tags.
      e[i] = zq7_time_index_entry{orders[o](i), i, 0, 0};
      sum += i;
    }
    ASSERT_EQ(zq7_sort_time_index(e.data(), n), ZQ7_OK) << o;
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end(), [](auto& a, auto& b) { return a.time < b.time; })) << o;
    uint64_t after = 0;
    for (auto& x : e) after += x.moof_offset;
    EXPECT_EQ(after, sum) << o << ": entries kept";
  }
}

TEST(Zq7FragmentIndex, AMillionEntryTfraBuildsASortedIndex) {
  constexpr uint32_t n = 1000000;
  std::vector<TfraEntry> entries;
  // Times fall from 3000000 to 3, so the build has to reverse the whole table.
  for (uint32_t i = 0; i < n; ++i) entries.push_back({uint64_t(n - i) * 3, i});
  std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0)})}));
  boxes.push_back(mfra({tfra(1, entries)}));
  // Exactly enough share for n entries, so nothing is thinned out and the count can be compared
  // with n.
  FragFixture fx(write(boxes).bytes, 1 << 16, 32 + 24ull * n);
  ASSERT_EQ(zq7_build_time_index(&fx.file, 1, &fx.frag(1)), ZQ7_OK);
  ASSERT_EQ(fx.frag(1).time_index_count, n);
  EXPECT_EQ(fx.frag(1).time_index[0].time, 3u);
  EXPECT_EQ(fx.frag(1).time_index[n - 1].time, 3ull * n);
}

TEST(Zq7FragmentIndex, IndexEntriesChooseTheFragmentAndCorrectItsDecodeTimes) {
  struct Case {
    const char* name;
    std::vector<int64_t> index;
    bool tfdts;
    int32_t cto;
    uint64_t target;
    zq7_retcode rc;
    uint64_t decodeTime;
    uint32_t size;
    size_t named = 0;
  } cases[] = {
      {"agreeing entries", {5000, 9000, 13000}, true, 0, 13500, ZQ7_OK, 13000, 3},
      {"entries name presentation times", {5500, 9500, 13500}, true, 500, 9700, ZQ7_OK, 9000, 2},
      {"before the first entry walks from the first moof", {-1, 9000, 13000}, false, 0, 6500, ZQ7_OK, 6000, 1},
      {"a later entry shifts the traf forward", {5000, 20000, -1}, false, 0, 21000, ZQ7_OK, 21000, 2},
      // Sound priming and rounding: the tfdt holds either way.
      {"an entry earlier than the tfdt", {5000, 8000, 13000}, true, 0, 9500, ZQ7_OK, 9000, 2},
      {"an entry later than the tfdt", {5000, 10000, 14500}, true, 0, 13500, ZQ7_OK, 13000, 3},
      // Negative composition offsets: the entry of fragment 2 comes before its decode times.
      {"entries before their decode times", {4500, 8500, 12500}, true, -500, 8700, ZQ7_OK, 8000, 1},
      {"entries before their decode times, no tfdt", {4500, 8500, 12500}, false, -500, 8700, ZQ7_OK, 8000, 1},
      {"every entry names the last moof", {4500, 8500, 12500}, true, -500, 8700, ZQ7_OK, 8000, 1, 3},
  };
  // A lookup cannot simply trust the nearest entry. With offsets of -500, fragment 2 is indexed at
  // 8500 but decodes from 9000, so target 8700 still belongs to the last sample of fragment 1, at
  // 8000 with size 1.
  for (const Case& c : cases) {
    for (uint32_t mode : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (mode ? ", own walk" : ", shared walk"));
      FragPlay p(indexed(c.index, c.tfdts, c.cto, c.named).bytes, mode);
      ASSERT_EQ(p.rc, ZQ7_OK);
      uint64_t at = 0;
      zq7_play_sample_info info{};
      ASSERT_EQ(p.lookup(1, c.target, &at, &info), c.rc);
      if (c.rc != ZQ7_OK) continue;
      EXPECT_EQ(at, c.decodeTime);
      EXPECT_EQ(info.size, c.size);
    }
  }
}

TEST(Zq7FragmentIndex, TheFragmentEndTimeComesFromTheLastDecodeTimesWhateverTheIndexSays) {
  struct Case {
    const char* name;
    std::vector<int64_t> index;
    int32_t cto;
    size_t named = 0;
  } cases[] = {
      {"agreeing entries", {5000, 9000, 13000}, 0},
      {"the last entry past the end (a B-frame offset)", {5000, 9000, 17500}, 4500},
      {"entries before their decode times", {4500, 8500, 12500}, -500},
      {"an entry earlier than its tfdt", {5000, 9000, 12000}, 0},
      {"every entry names the first moof", {5000, 9000, 17500}, 4500, 1},
  };
  // Three fragments of four samples of 1000 follow 5000, hence 17000 each time. An entry at 17500
  // lies past every sample, so the search there misses and has to start again from an earlier
  // point.
  for (const Case& c : cases) {
    for (uint32_t mode : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (mode ? ", own walk" : ", shared walk"));
      FragPlay p(indexed(c.index, true, c.cto, c.named).bytes, mode);
      ASSERT_EQ(p.rc, ZQ7_OK);
      uint64_t end = 0;
      ASSERT_EQ(zq7_play_calc_track_media_duration(p.play, 1, 1, &end), ZQ7_OK);
      EXPECT_EQ(end, 17000u);
    }
  }
}

}  // namespace
