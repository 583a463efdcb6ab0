/*
 * Checks the buffered reader against a small in-memory stream whose byte values make positions
 * easy to follow. One test moves a single reader through reads, refills and seeks, so its steps
 * depend on their order. The other forces a refill to fail and then tries a reader that was never
 * opened.
 */
#include "core/mp4reader/zq7_buffered.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

TEST(Zq7Buffered, ReadsAcrossRefillsAndSeeksInsideTheBuffer) {
  boxwriter::Bytes data;
  for (int i = 0; i < 40; ++i) data.push_back(uint8_t(i));
  Zq7Env env(data);
  uint8_t* buf = zq7_buffered_alloc(env.com, 2, 16);
  zq7_buffered_reader r{};
  ASSERT_EQ(zq7_buffered_open(env.com, &r, env.s(), 2, buf, 16), ZQ7_OK);
  uint8_t out[20] = {};
  uint64_t got = 0;
  ASSERT_EQ(zq7_buffered_read(env.com, &r, out, 4, &got), ZQ7_OK);
  EXPECT_EQ(out[3], 5);
  // Four bytes from position 2 put the reader at 6, so this goes back to 4, still inside the block
  // that covers 2 to 17.
  ASSERT_EQ(zq7_buffered_seek(env.com, &r, -2, 1), ZQ7_OK);
  uint64_t reads = env.stream.reads;
  ASSERT_EQ(zq7_buffered_read(env.com, &r, out, 2, &got), ZQ7_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{4, 5})) << "bytes 3 and 4 again";
  EXPECT_EQ(env.stream.reads, reads) << "served from the buffer";
  // Takes the 12 bytes 6 to 17 left in the block, then 18 to 25 from the next one.
  ASSERT_EQ(zq7_buffered_read(env.com, &r, out, 20, &got), ZQ7_OK);
  EXPECT_EQ(out[19], 25) << "across a refill";
  uint32_t v = 0;
  ASSERT_EQ(zq7_buffered_read_u32(env.com, &r, &v), ZQ7_OK);
  EXPECT_EQ(v, 0x1A1B1C1Du);
  ASSERT_EQ(zq7_buffered_seek(env.com, &r, 38, 0), ZQ7_OK);
  uint16_t w = 0;
  ASSERT_EQ(zq7_buffered_read_u16(env.com, &r, &w), ZQ7_OK);
  EXPECT_EQ(w, 0x2627);
  // Position 40 is the end of the data, so the refill yields nothing.
  EXPECT_EQ(zq7_buffered_read_u16(env.com, &r, &w), ZQ7_ERR_STREAM);
  EXPECT_EQ(zq7_buffered_seek(env.com, &r, 0, 2), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_buffered_read_u16(env.com, &r, nullptr), ZQ7_ERR_INTERNAL);
  zq7_buffered_free(env.com, buf);
}

TEST(Zq7Buffered, AFailedRefillLeavesTheReaderAtItsBlockStart) {
  Zq7Env env(boxwriter::Bytes(10, 7));
  uint8_t* buf = zq7_buffered_alloc(env.com, 1, 4096);
  zq7_buffered_reader r{};
  ASSERT_EQ(zq7_buffered_open(env.com, &r, env.s(), 0, buf, 4096), ZQ7_OK);
  uint8_t out[12];
  uint64_t got = 0;
  // The first refill delivers 10 bytes and the second none, so the reader must drop back from
  // block 10 to block 0.
  EXPECT_EQ(zq7_buffered_read(env.com, &r, out, 12, &got), ZQ7_ERR_STREAM);
  EXPECT_EQ(r.block_position, 0u);
  EXPECT_EQ(r.valid, 0u);
  EXPECT_EQ(env.stream.position, 0u);
  zq7_buffered_free(env.com, buf);

  zq7_buffered_reader fresh{};
  EXPECT_EQ(zq7_buffered_read(env.com, &fresh, out, 1, &got), ZQ7_ERR_MEMORY);
  EXPECT_EQ(zq7_buffered_rewind(env.com, &fresh), ZQ7_ERR_KIND);
  EXPECT_EQ(zq7_buffered_open(env.com, &fresh, env.s(), 0, out, 0), ZQ7_ERR_MEMORY);
}

}  // namespace
