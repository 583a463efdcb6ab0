/*
 * Checks how the pool functions split a budget, charge blocks to it and recognise their own
 * blocks. Each test has its own Zq7Env, whose counters of calls and frees show whether a request
 * reached the platform. Tests that compare usage set a nonzero budget first, because nothing is
 * counted while limits are not enforced.
 */
#include "core/mp4reader/zq7_test_support.h"

namespace {

TEST(Zq7Pool, LimitsSplitTheBudget) {
  Zq7Env env;
  // Pool 1 receives what the percentage leaves over: 30 percent of 1000 gives 300 to pool 2 and
  // 700 to pool 1. A minimum of 701 therefore fails by one. The largest budget at 100 percent
  // shows that the multiplication does not overflow.
  struct Case {
    uint64_t budget;
    uint32_t percent;
    uint64_t minimum;
    zq7_retcode rc;
    uint64_t pool1, pool2;
  } cases[] = {
      {1000, 30, 0, ZQ7_OK, 700, 300},
      {1000, 101, 0, ZQ7_ERR_ARGUMENT, 0, 0},
      {1000, 30, 701, ZQ7_ERR_ARGUMENT, 0, 0},
      {1000, 100, 0, ZQ7_OK, 0, 1000},
      {999, 50, 0, ZQ7_OK, 500, 499},  // truncated
      {UINT64_MAX, 100, 0, ZQ7_OK, 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // A refused call must keep the limits of the preceding case, so they are saved on each round.
    zq7_mem_limits before = env.com->limits;
    EXPECT_EQ(zq7_set_memory_limits(env.com, 1, c.budget, c.percent, c.minimum), c.rc);
    if (c.rc == ZQ7_OK) {
      EXPECT_EQ(env.com->limits.enforced, 1u);
      EXPECT_EQ(env.com->limits.pool1_limit, c.pool1);
      EXPECT_EQ(env.com->limits.pool2_limit, c.pool2);
    } else {
      EXPECT_EQ(env.com->limits.pool1_limit, before.pool1_limit);
    }
  }
  ASSERT_EQ(zq7_set_memory_limits(env.com, 1, 0, 0, 0), ZQ7_OK);
  zq7_com_memory_usage u{};
  ASSERT_EQ(zq7_com_get_memory_usage(env.com, &u), ZQ7_OK);
  EXPECT_EQ(std::vector<uint64_t>({u.pool1_limit, u.pool1_in_use, u.pool1_free, u.pool2_limit,
                                   u.pool2_in_use, u.pool2_free}),
            std::vector<uint64_t>({0, 0, 0, 131072, 0, 131072}));
  ASSERT_EQ(zq7_set_memory_limits(env.com, 0, 0, 0, 0), ZQ7_OK);
  EXPECT_EQ(env.com->limits.pool2_limit, 0u);
  EXPECT_EQ(zq7_set_memory_limits(nullptr, 1, 0, 0, 0), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Pool, AccountingCountsWholeBlocksAndRefusesPastTheLimit) {
  Zq7Env env;
  ASSERT_EQ(zq7_set_memory_limits(env.com, 1, 1000, 30, 0), ZQ7_OK);
  void* fill = zq7_alloc(env.com, 2, 292);  // 300 with its header: fills the pool exactly
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(env.com->limits.pool2_in_use, 300u);
  uint64_t calls = env.stats.calls;
  EXPECT_EQ(zq7_alloc(env.com, 2, 1), nullptr);
  EXPECT_EQ(env.stats.calls, calls) << "a refused block must not reach the platform";
  EXPECT_EQ(env.com->limits.pool2_in_use, 300u);

  // Ten bytes and the header are charged as 18, which leaves 700 - 18 = 682 free.
  void* small = zq7_alloc(env.com, 1, 10);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(env.com->limits.pool1_in_use, 18u);
  zq7_com_memory_usage u{};
  ASSERT_EQ(zq7_com_get_memory_usage(env.com, &u), ZQ7_OK);
  EXPECT_EQ(u.pool1_free, 682u);
  EXPECT_EQ(u.pool2_free, 0u);

  zq7_free(env.com, fill);
  zq7_free(env.com, small);
  EXPECT_EQ(env.com->limits.pool1_in_use, 0u);
  EXPECT_EQ(env.com->limits.pool2_in_use, 0u);

  env.com->limits.pool1_in_use = 701;  // inconsistent counters are reported, not copied
  // A marker value that would be overwritten if the failing call copied its result out.
  u.pool1_limit = 4242;
  EXPECT_EQ(zq7_com_get_memory_usage(env.com, &u), ZQ7_ERR_INTERNAL);
  EXPECT_EQ(u.pool1_limit, 4242u);
  env.com->limits.pool1_in_use = 0;
}

TEST(Zq7Pool, BlocksAreTaggedZeroedAndBounded) {
  Zq7Env env;
  auto* block = static_cast<uint8_t*>(zq7_alloc(env.com, 1, 5));
  ASSERT_NE(block, nullptr);
  // Looks at the header in front of the block too: the length 13 is 5 + 8, stored big-endian.
  EXPECT_EQ(std::vector<uint8_t>(block - 8, block + 5),
            std::vector<uint8_t>({'Z', 'Q', '7', 1, 0, 0, 0, 13, 0, 0, 0, 0, 0}));
  zq7_block_header h{};
  ASSERT_EQ(zq7_block_check(env.com, block, &h), ZQ7_OK);
  EXPECT_EQ(h.pool, 1);
  EXPECT_EQ(h.length, 13u);
  EXPECT_EQ(zq7_block_check(env.com, reinterpret_cast<void*>(4), &h), ZQ7_ERR_ARGUMENT);
  zq7_free(env.com, block);

  // The first size refused, since adding the header would give exactly 2 to the power of 32.
  EXPECT_EQ(zq7_alloc(env.com, 1, 0xFFFFFFF8ull), nullptr);
  EXPECT_EQ(zq7_alloc(env.com, 1, UINT64_MAX), nullptr);
  EXPECT_EQ(zq7_alloc(env.com, 3, 1), nullptr);
  EXPECT_EQ(zq7_alloc(nullptr, 1, 1), nullptr);
  env.stats.failAfter = int64_t(env.stats.calls);
  EXPECT_EQ(zq7_alloc(env.com, 1, 1), nullptr);
}

TEST(Zq7Pool, FreeIgnoresForeignBlocks) {
  Zq7Env env;
  ASSERT_EQ(zq7_set_memory_limits(env.com, 1, 1000, 50, 0), ZQ7_OK);
  struct Damage {
    size_t at;
    uint8_t value;
  } damages[] = {{0, 'X'}, {3, 3}, {3, 0}, {7, 7}};  // tag, pool byte twice, length below 8
  for (const Damage& d : damages) {
    auto* block = static_cast<uint8_t*>(zq7_alloc(env.com, 1, 16));
    ASSERT_NE(block, nullptr);
    uint8_t saved[8];
    // The header is restored after each refused free, so that the block can really be released and
    // the pool returns to 0.
    std::copy(block - 8, block, saved);
    // Clears the whole length field, so writing 7 into its last byte makes the length 7, below the
    // minimum of 8.
    if (d.at == 7) std::fill(block - 4, block, 0);
    block[-8 + int(d.at)] = d.value;
    uint64_t frees = env.stats.frees;
    zq7_free(env.com, block);
    EXPECT_EQ(env.stats.frees, frees) << "damage at " << d.at;
    EXPECT_EQ(env.com->limits.pool1_in_use, 24u);
    std::copy(saved, saved + 8, block - 8);
    zq7_free(env.com, block);
    EXPECT_EQ(env.com->limits.pool1_in_use, 0u);
  }
  uint8_t foreign[32] = {};
  // Starting eight bytes in keeps the header read inside the array.
  zq7_free(env.com, foreign + 8);
  zq7_free(env.com, nullptr);
  // One real free for each of the four damaged blocks, none for the foreign or null pointer.
  EXPECT_EQ(env.stats.frees, 4u);
}

}  // namespace
