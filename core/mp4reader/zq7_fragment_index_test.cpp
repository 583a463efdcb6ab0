#include <algorithm>
#include <functional>
#include <random>

#include "mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

Written twoPass(const std::function<std::vector<Box>(const Written&)>& make) {
  Written first = write(make(Written{}));
  return write(make(first));
}

uint64_t startOf(const Written& w, const std::string& path, size_t nth = 1) {
  return w.bytes.empty() ? 0 : w.at(path, nth).start;
}

// Three fragments of four samples of duration 1000 each, from 5000 on; index[k] gives the
// random access time of fragment k + 1 (negative: no entry).
Written indexed(const std::vector<int64_t>& index, bool tfdts) {
  return twoPass([&](const Written& w) {
    FragTrack t(1);
    t.duration = 5000;
    std::vector<Box> boxes = fragmentedHead({t});
    std::vector<TfraEntry> entries;
    for (size_t k = 1; k <= 3; ++k) {
      std::vector<Box> traf{tfhd(1, 0x01, {64})};
      if (tfdts) traf.push_back(tfdt(5000 + 4000 * (k - 1)));
      std::vector<TrunSample> s(4, TrunSample{1000, uint32_t(k)});
      traf.push_back(trun(0x300, s));
      boxes.push_back(box("moof", {}, {box("traf", {}, traf)}));
      if (index[k - 1] >= 0) entries.push_back({uint64_t(index[k - 1]), startOf(w, "moof", k)});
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
    uint32_t count;
  } cases[] = {{32 + 250 * 24, 250}, {55, 0}, {1 << 20, 1000}};
  for (const Case& c : cases) {
    FragFixture fx(w.bytes, 1 << 16, c.share);
    zq7_fragment_track_state& f = fx.frag(1);
    ASSERT_EQ(zq7_build_time_index(&fx.file, 1, &f), ZQ7_OK);
    ASSERT_EQ(f.time_index_count, c.count) << c.share;
    EXPECT_EQ(f.time_index_built, 1u);
    uint32_t step = c.count ? 1000 / c.count : 0;
    for (uint32_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(f.time_index[k].time, ((k + 1) * step - 1) * 10u) << k;
      EXPECT_EQ(f.time_index[k].moof_offset, 1000u + (k + 1) * step - 1) << k;
    }
    if (c.count) {
      if (f.time_index[0].time) {
        EXPECT_EQ(zq7_search_time_index(&f, f.time_index[0].time - 1), nullptr);
      }
      EXPECT_EQ(zq7_search_time_index(&f, 1e9)->time, f.time_index[c.count - 1].time);
    }
  }
  FragFixture tiny(w.bytes, 16, 16);
  EXPECT_EQ(zq7_build_time_index(&tiny.file, 1, &tiny.frag(1)), ZQ7_ERR_MEMORY);
}

TEST(Zq7FragmentIndex, AMillionEntriesSortWithoutOutgrowingTheRangeStack) {
  constexpr uint32_t n = 1000000;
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
  for (uint32_t i = 0; i < n; ++i) entries.push_back({uint64_t(n - i) * 3, i});
  std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0)})}));
  boxes.push_back(mfra({tfra(1, entries)}));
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
    uint64_t target;
    zq7_retcode rc;
    uint64_t decodeTime;
    uint32_t size;
  } cases[] = {
      {"agreeing entries", {5000, 9000, 13000}, true, 13500, ZQ7_OK, 13000, 3},
      {"before the first entry walks from the first moof", {-1, 9000, 13000}, false, 6500, ZQ7_OK, 6000, 1},
      {"a later entry shifts the traf forward", {5000, 20000, -1}, false, 21000, ZQ7_OK, 21000, 2},
      {"an entry earlier than the tfdt", {5000, 8000, 13000}, true, 9500, ZQ7_ERR_FORMAT, 0, 0},
  };
  for (const Case& c : cases) {
    FragFixture fx(indexed(c.index, c.tfdts).bytes);
    ASSERT_EQ(fx.rc, ZQ7_OK) << c.name;
    zq7_frag_sample s{};
    ASSERT_EQ(fx.sample(1, c.target, &s), c.rc) << c.name;
    if (c.rc != ZQ7_OK) continue;
    EXPECT_EQ(s.decode_time, c.decodeTime) << c.name;
    EXPECT_EQ(s.size, c.size) << c.name;
  }
  FragFixture fx(indexed({5000, 9000, 13000}, true).bytes);
  zq7_frag_lookup l = fx.lookup(1);
  uint64_t end = 0;
  ASSERT_EQ(zq7_frag_end_time(&l, 0, &end), ZQ7_OK);
  EXPECT_EQ(end, 17000u) << "from the last entry on";
}

}  // namespace
