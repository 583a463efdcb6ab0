/*
 * Writes sample table boxes from plain C++ lists and sets up a track's lookup state over them, so
 * that tests can state a table in one line. The box functions return boxes, which the track
 * fixture wraps in one parent, serializes and reads back. Its constructor settles the table end
 * before it sets up the windows; buffers come only with a separate allocation call, which leaves a
 * test room to change capacities first.
 */
#pragma once
// Sample table boxes for the window and lookup tests, and a track whose tables are read
// from them.

#include <vector>

#include "core/mp4reader/zq7_lookup.h"
#include "core/mp4reader/zq7_test_support.h"

namespace zq7test {

using boxwriter::Box;
using boxwriter::Bytes;

inline Box stts(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  Bytes p;
  boxwriter::put32(p, entries.size());
  for (auto [count, delta] : entries) boxwriter::put32(p, count), boxwriter::put32(p, delta);
  return boxwriter::fullBox("stts", 0, 0, p);
}
// Offsets are written as raw 32-bit values, so a negative offset is passed as its two's complement
// pattern.
inline Box ctts(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint8_t version = 0) {
  Bytes p;
  boxwriter::put32(p, entries.size());
  for (auto [count, offset] : entries) boxwriter::put32(p, count), boxwriter::put32(p, offset);
  return boxwriter::fullBox("ctts", version, 0, p);
}
struct StscRow {
  uint32_t first_chunk, per_chunk, description;
};
inline Box stsc(const std::vector<StscRow>& rows) {
  Bytes p;
  boxwriter::put32(p, rows.size());
  for (const StscRow& r : rows)
    boxwriter::put32(p, r.first_chunk), boxwriter::put32(p, r.per_chunk), boxwriter::put32(p, r.description);
  return boxwriter::fullBox("stsc", 0, 0, p);
}
// The count is independent of the list: stsz(100, 5) describes five samples of 100 bytes with no
// size rows at all.
inline Box stsz(uint32_t constant, uint32_t count, const std::vector<uint32_t>& sizes = {}) {
  Bytes p;
  boxwriter::put32(p, constant);
  boxwriter::put32(p, count);
  for (uint32_t s : sizes) boxwriter::put32(p, s);
  return boxwriter::fullBox("stsz", 0, 0, p);
}
// With 4 bits, two sizes share a byte, the first in the high half, and an odd last one is padded
// with zero: {1, 2, 3} gives 0x12, 0x30. Sizes must fit the chosen width, or they spill into the
// neighbour.
inline Box stz2(uint8_t bits, const std::vector<uint32_t>& sizes) {
  Bytes p{0, 0, 0, bits};
  boxwriter::put32(p, sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (bits == 16) boxwriter::put16(p, sizes[i]);
    if (bits == 8) boxwriter::put8(p, sizes[i]);
    if (bits == 4 && i % 2 == 0)
      boxwriter::put8(p, (sizes[i] << 4) | (i + 1 < sizes.size() ? sizes[i + 1] : 0));
  }
  return boxwriter::fullBox("stz2", 0, 0, p);
}
inline Box stco(const std::vector<uint64_t>& offsets, bool large = false) {
  Bytes p;
  boxwriter::put32(p, offsets.size());
  for (uint64_t o : offsets) large ? boxwriter::put64(p, o) : boxwriter::put32(p, o);
  return boxwriter::fullBox(large ? "co64" : "stco", 0, 0, p);
}
inline Box stss(const std::vector<uint32_t>& samples) {
  Bytes p;
  boxwriter::put32(p, samples.size());
  for (uint32_t s : samples) boxwriter::put32(p, s);
  return boxwriter::fullBox("stss", 0, 0, p);
}

// One track's tables over an in-memory stream, with its lookup state set up.
struct Track {
  Zq7Env env;
  zq7_track_context x{};
  zq7_lookup_list list{};
  zq7_lookup_state* st = nullptr;
  // Kept for the test to check rather than expected here, so that a setup meant to fail can be
  // tested too.
  zq7_retcode setup = ZQ7_ERR_INTERNAL;

  // tableEnd is the media header's duration; settled, the "stts" span replaces it, as on selection.
  Track(const std::vector<Box>& tables, uint64_t tableEnd, uint64_t budget = 131072) {
    boxwriter::Written w = boxwriter::write({boxwriter::box("stbl", {}, tables)});
    env.stream.data = w.bytes;
    env.stream.recordReadSizes = true;
    // Reading starts at 8 to step over the header of the enclosing box.
    EXPECT_EQ(zq7_read_sample_table(env.com, env.s(), 8, w.bytes.size() - 8, &x), ZQ7_OK);
    EXPECT_EQ(zq7_lookup_create(env.com, &list, 1, tableEnd, 0, &st), ZQ7_OK);
    zq7_lookup_settle_table_end(env.com, env.s(), &x, st);
    setup = zq7_windows_setup(env.com, 0, -1, &x, budget, st);
  }
  ~Track() {
    zq7_lookup_release_all(env.com, &list);
    zq7_release_track_context(env.com, &x);
  }
  // Buffers for the capacities now set; tests may change capacities first.
  void allocate() { EXPECT_EQ(zq7_windows_allocate(env.com, st), ZQ7_OK); }
  zq7_lookup_args args() { return zq7_lookup_args{env.com, env.s(), &x, st}; }
  void resetReads() {
    env.stream.reads = 0;
    env.stream.readSizes.clear();
  }
};

}  // namespace zq7test
