/*
 * Builds small fragmented movies in memory and checks the lookups that answer from the side tables
 * of a "traf": "trik" values, auxiliary sizes and offsets, sample groups and subsamples. Children
 * writes one "traf" around the given boxes, reads it in the order the fragment walk uses, and
 * leaves the records in traf.children for the test to query. Several tables are made long and
 * queried out of order, so that windows are refilled both forwards and backwards. Asking past the
 * end of a table is expected to give ZQ7_ERR_ABSENT.
 */
#include "core/mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

// The children of one "traf" read into their records.
struct Children {
  Written w;
  std::unique_ptr<FragFixture> fx;
  zq7_traf_state traf{};
  zq7_frag_budget budget{1 << 20, 0};
  zq7_retcode rc;

  // kids is taken by value because the "tfhd" goes in front of it. The default head has flag 0x01,
  // an explicit base data offset, so auxiliary offsets in the tests count from 1000.
  explicit Children(std::vector<Box> kids, const Box& head = tfhd(1, 0x01, {1000})) {
    std::vector<Box> boxes = fragmentedHead({FragTrack(1)});
    kids.insert(kids.begin(), head);
    boxes.push_back(box("moof", {}, {box("traf", {}, kids)}));
    w = write(boxes);
    fx = std::make_unique<FragFixture>(w.bytes);
    const Placement& p = w.at("moof/traf");
    // Same order as in the fragment walk: bounds and cursor first, then the "tfhd", then the
    // sample descriptions, which the children read takes as an argument.
    traf.box_start = p.start;
    traf.box_end = p.start + p.size;
    traf.child_cursor = traf.first_child = p.payloadOffset;
    EXPECT_EQ(zq7_read_tfhd(c(), s(), &fx->tree.movie, &traf), ZQ7_OK);
    zq7_stsd_table& table = fx->frag(1).stsd;
    EXPECT_EQ(zq7_build_stsd_table(c(), s(), &fx->tree.movie, fx->file.tracks, 1, &table), ZQ7_OK);
    rc = zq7_read_traf_children(c(), s(), &table, &budget, &traf);
  }
  // Runs before the members are destroyed, so the allocator inside fx is still there for the
  // release.
  ~Children() { zq7_release_traf_children(c(), &budget, &traf.children); }
  zq7_com_t* c() { return fx->env.com; }
  void* s() { return fx->env.s(); }
};

Bytes counting(uint32_t n) {
  Bytes b;
  for (uint32_t i = 1; i <= n; ++i) put8(b, i);
  return b;
}

TEST(Zq7FragmentAux, BlockWindowsHoldTwoConsecutiveBlocks) {
  Children ch({fullBox("trik", 0, 0, counting(250))});
  ASSERT_EQ(ch.rc, ZQ7_OK);
  zq7_trik_record* r = ch.traf.children.trik;
  uint8_t pic = 0, level = 0;
  // Blocks are 50 samples long, so 120 falls in 101-150 and 160 in 151-200. The lookup of 130
  // finds both held and changes nothing; 10 lies in 1-50, which does not adjoin them, so one
  // window is refilled and the other left empty, with first 0.
  struct Step {
    uint32_t sample;
    uint32_t firsts[2];  // window first indexes after the lookup, either order
  } steps[] = {{120, {101, 0}}, {160, {101, 151}}, {130, {101, 151}}, {10, {1, 0}}};
  for (const Step& st : steps) {
    ASSERT_EQ(zq7_trik_values(ch.c(), ch.s(), r, st.sample, &pic, &level), ZQ7_OK) << st.sample;
    // Sample i holds byte i: 160 is 0xA0, so the top two bits give 2 and the low six 32.
    EXPECT_EQ(pic, st.sample >> 6) << st.sample;
    EXPECT_EQ(level, st.sample & 0x3F) << st.sample;
    uint32_t lo = std::min(r->windows[0].first, r->windows[1].first);
    uint32_t hi = std::max(r->windows[0].first, r->windows[1].first);
    EXPECT_EQ(lo, std::min(st.firsts[0], st.firsts[1])) << st.sample;
    EXPECT_EQ(hi, std::max(st.firsts[0], st.firsts[1])) << st.sample;
  }
  EXPECT_EQ(zq7_trik_values(ch.c(), ch.s(), r, 251, &pic, &level), ZQ7_ERR_ABSENT);
}

TEST(Zq7FragmentAux, AuxiliarySizesAndOffsets) {
  Box saiz8 = fullBox("saiz", 0, 1, cat({Bytes{'c', 'e', 'n', 'c'}, be32(0), Bytes{8}, be32(5)}));
  // A default size of 0 means that one size byte per sample follows.
  Box saizEach = fullBox("saiz", 0, 1, cat({Bytes{'c', 'e', 'n', 'c'}, be32(0), Bytes{0}, be32(4), Bytes{3, 5, 7, 9}}));
  Box saioOne = fullBox("saio", 0, 1, cat({Bytes{'c', 'e', 'n', 'c'}, be32(0), be32(1), be32(40)}));
  {
    Children ch({saiz8, saioOne});
    zq7_saiz_record* z = ch.traf.children.saiz;
    ASSERT_NE(z, nullptr);
    uint32_t size = 0;
    uint64_t reads = ch.fx->env.stream.reads;
    ASSERT_EQ(zq7_aux_size(ch.c(), ch.s(), z, 5, &size), ZQ7_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(ch.fx->env.stream.reads, reads) << "a default size reads nothing";
    EXPECT_EQ(zq7_aux_size(ch.c(), ch.s(), z, 6, &size), ZQ7_ERR_ABSENT);
  }
  Children ch({saizEach, saioOne, trun(0x300, {{1, 1}, {1, 1}, {1, 1}, {1, 1}})});
  ASSERT_NE(ch.traf.children.saio, nullptr);
  uint64_t offset = 0;
  // The entry's 40 on top of this base would pass 2^64, which has to fail rather than wrap.
  EXPECT_EQ(zq7_aux_offset(ch.c(), ch.s(), ch.traf.children.saio, 1, UINT64_MAX - 10, &offset), ZQ7_ERR_RANGE);
  // Sample 3 of a one-offset "saio": base + offset + size(1) + size(2).
  zq7_fragment_track_state& frag = ch.fx->frag(1);
  zq7_frag_sample s;
  ASSERT_EQ(ch.fx->sample(1, 0, &s), ZQ7_OK) << "a lookup leaves the cached run";
  zq7_aux_info info;
  ASSERT_EQ(zq7_sample_aux_info(ch.c(), ch.s(), true, &frag, 3, &info), ZQ7_OK);
  EXPECT_EQ(info.valid, 2u);
  // 1000 is the "tfhd" base and 40 the single "saio" entry; samples 1 and 2 take 3 + 5 bytes
  // before this one, giving 1048.
  EXPECT_EQ(info.aux_offset, 1000u + 40 + 3 + 5);
  EXPECT_EQ(info.aux_size, 7u);
  EXPECT_EQ(info.rest_of_run, 7u + 9);
  EXPECT_EQ(info.aux_info_type, zq7_fourcc("cenc"));
  EXPECT_EQ(info.aux_flags, 1u);

  // Billions of samples of a default size: the offset is multiplied out, not summed.
  constexpr uint32_t kMany = 0xFFFFFFF0;
  Box saizMany = fullBox("saiz", 0, 1, cat({Bytes{'c', 'e', 'n', 'c'}, be32(0), Bytes{8}, be32(0xFFFFFFFF)}));
  // Default duration 1 and no per-sample fields: decode time kMany - 1 is the start of sample
  // kMany, the last one, so only its own 8 bytes remain in the run.
  Children many({saizMany, saioOne, trun(0, {}, 0, 0, 0, kMany)}, tfhd(1, 0x19, {1000, 0, 1, 1, 0}));
  ASSERT_EQ(many.fx->sample(1, kMany - 1, &s), ZQ7_OK);
  ASSERT_EQ(s.has_aux, 1u);
  EXPECT_EQ(s.aux.aux_offset, 1000u + 40 + 8ull * (kMany - 1));
  ASSERT_EQ(zq7_sample_aux_info(many.c(), many.s(), true, &many.fx->frag(1), kMany, &info), ZQ7_OK);
  EXPECT_EQ(info.rest_of_run, 8u);
}

Box sbgp(std::vector<std::pair<uint32_t, uint32_t>> entries) {
  Bytes b = cat({Bytes{'r', 'o', 'l', 'l'}, be32(entries.size())});
  for (auto& e : entries) b = cat({b, be32(e.first), be32(e.second)});
  return fullBox("sbgp", 0, 0, b);
}

TEST(Zq7FragmentAux, SampleGroupsExpandTheirEntriesThroughTheWindows) {
  // Samples 1-10 get index 1, 11-15 index 0 and 16-35 index 2. Sample 12 is found, although 0
  // means that it belongs to no group; 36 lies past the last entry.
  Children small({sbgp({{10, 1}, {5, 0}, {20, 2}})});
  zq7_traf_group g;
  ASSERT_EQ(zq7_traf_group_of_sample(small.c(), small.s(), small.traf.children.sbgp_head, 1, 12, &g), ZQ7_OK);
  EXPECT_EQ(g.group_description_index, 0u);
  EXPECT_EQ(g.grouping_type, zq7_fourcc("roll"));
  EXPECT_EQ(zq7_traf_group_of_sample(small.c(), small.s(), small.traf.children.sbgp_head, 1, 36, &g), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_traf_group_of_sample(small.c(), small.s(), small.traf.children.sbgp_head, 2, 1, &g), ZQ7_ERR_ABSENT);

  // 120 entries of 2 samples each: group i covers samples 2i - 1 and 2i.
  std::vector<std::pair<uint32_t, uint32_t>> many;
  for (uint32_t i = 1; i <= 120; ++i) many.push_back({2, i});
  Children big({sbgp(many)});
  // 99, 100 and 101 cross from entry 50 to 51; the later steps jump to the end, back and forward
  // again.
  for (uint32_t sample : {1u, 99u, 100u, 101u, 240u, 3u, 150u}) {
    ASSERT_EQ(zq7_traf_group_of_sample(big.c(), big.s(), big.traf.children.sbgp_head, 1, sample, &g), ZQ7_OK) << sample;
    EXPECT_EQ(g.group_description_index, (sample + 1) / 2) << sample;
  }
  EXPECT_EQ(zq7_traf_group_of_sample(big.c(), big.s(), big.traf.children.sbgp_head, 1, 241, &g), ZQ7_ERR_ABSENT);
}

// A "subs" box: each entry is (sample_delta, subsample sizes).
Box subs(const std::vector<std::pair<uint32_t, std::vector<uint16_t>>>& entries, int extraCount = 0) {
  Bytes b = be32(entries.size() + extraCount);
  for (auto& e : entries) {
    b = cat({b, be32(e.first)});
    put16(b, e.second.size());
    for (uint16_t size : e.second) {
      put16(b, size);
      put8(b, 1);
      put8(b, 0);
      put32(b, 0);
    }
  }
  return fullBox("subs", 0, 0, b);
}

TEST(Zq7FragmentAux, SubsampleEntriesAcrossWindowBoundaries) {
  std::vector<uint16_t> sixty;
  for (uint16_t i = 1; i <= 60; ++i) sixty.push_back(i);
  Children ch({subs({{1, {11, 12}}, {2, {}}, {3, sixty}, {4, {44}}})});
  zq7_subs_record* r = ch.traf.children.subs;
  ASSERT_NE(r, nullptr);
  uint32_t n = 0, delta = 0, count = 0;
  ASSERT_EQ(zq7_subs_entry_count(r, &n), ZQ7_OK);
  EXPECT_EQ(n, 4u);
  // Read last to first: entries vary in length, so the place of each depends on those before it.
  struct Row {
    uint32_t entry, delta, count;
  } rows[] = {{4, 4, 1}, {3, 3, 60}, {2, 2, 0}, {1, 1, 2}};
  for (const Row& row : rows) {
    ASSERT_EQ(zq7_subs_entry_info(ch.c(), ch.s(), r, row.entry, &delta, &count), ZQ7_OK) << row.entry;
    EXPECT_EQ(delta, row.delta) << row.entry;
    EXPECT_EQ(count, row.count) << row.entry;
  }
  zq7_subsample_info info;
  for (uint32_t k : {1u, 47u, 48u, 60u, 2u}) {
    ASSERT_EQ(zq7_subs_subsample(ch.c(), ch.s(), r, 3, k, &info), ZQ7_OK) << k;
    EXPECT_EQ(info.size, k) << k;
    EXPECT_EQ(info.priority, 1u);
  }
  ASSERT_EQ(zq7_subs_subsample(ch.c(), ch.s(), r, 4, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.size, 44u);
  EXPECT_EQ(zq7_subs_subsample(ch.c(), ch.s(), r, 2, 1, &info), ZQ7_ERR_ABSENT) << "an entry without subsamples";
  EXPECT_EQ(zq7_subs_subsample(ch.c(), ch.s(), r, 3, 61, &info), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_subs_entry_info(ch.c(), ch.s(), r, 5, &delta, &count), ZQ7_ERR_ABSENT);

  // Entry 3 is within the announced 1000001 but past the end of the box, hence a format error and
  // not "absent".
  Children cut({subs({{1, {5}}}, 1000000)});
  EXPECT_EQ(zq7_subs_entry_info(cut.c(), cut.s(), cut.traf.children.subs, 3, &delta, &count), ZQ7_ERR_FORMAT)
      << "entries announced beyond the box";
}

}  // namespace
