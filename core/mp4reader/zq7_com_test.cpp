/*
 * Exercises the context, rescaling, the conversion between seconds and dates, wide arithmetic and
 * the stream wrappers, partly through tables of inputs with the expected code and result. Several
 * outputs start with a marker value, so that a refused call can be seen to leave them alone. The
 * stream test adds faults to one stream step by step, so its order matters.
 */
#include "core/mp4reader/zq7_test_support.h"

namespace {

TEST(Zq7Com, CreateCopiesTheTableAndDestroyReleasesTheContext) {
  boxwriter::AllocStats stats;
  zq7_init table = boxwriter::memTable(&stats);
  zq7_com_t* com = nullptr;
  ASSERT_EQ(zq7_com_create(&table, &com), ZQ7_OK);
  EXPECT_EQ(stats.calls, 1u);
  table.read = nullptr;  // the context keeps its own copy
  EXPECT_NE(com->table.read, nullptr);
  EXPECT_EQ(com->limits.enforced, 0u);
  EXPECT_EQ(zq7_com_destroy(com), ZQ7_OK);
  EXPECT_EQ(stats.live, 0u);
  EXPECT_EQ(zq7_com_destroy(nullptr), ZQ7_OK);
  EXPECT_EQ(zq7_com_create(nullptr, &com), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_com_create(&table, nullptr), ZQ7_ERR_ARGUMENT);
  stats.failAfter = 0;
  EXPECT_EQ(zq7_com_create(&table, &com), ZQ7_ERR_MEMORY);
}

// The rows cover rounding down (1 * 2 / 3 = 0), a quotient that needs 65 bits, and products beyond
// 64 bits whose quotient still fits. In the row with 0xFFFFFFFF, (2^64 - 1) / (2^32 - 1) is
// exactly 2^32 + 1, and times 2^32 - 2 that gives 2^64 - 2^32 - 2.
TEST(Zq7Com, RescaleTruncatesAndRefusesOverflow) {
  struct Case {
    uint64_t value;
    uint32_t from, to;
    zq7_retcode rc;
    uint64_t out;
  } cases[] = {
      {1, 3, 2, ZQ7_OK, 0},
      {5, 3, 2, ZQ7_OK, 3},
      {UINT64_MAX, 1, 2, ZQ7_ERR_RANGE, 777},
      {UINT64_MAX, 2, 2, ZQ7_OK, UINT64_MAX},
      {UINT64_MAX, 0xFFFFFFFFu, 0xFFFFFFFEu, ZQ7_OK, 18446744069414584318ull},
      {90000, 90000, 48000, ZQ7_OK, 48000},
      {7, 0, 1, ZQ7_ERR_ARGUMENT, 777},
  };
  for (const Case& c : cases) {
    // 777 must survive the refused rows.
    uint64_t out = 777;
    EXPECT_EQ(zq7_com_rescale(c.value, c.from, c.to, &out), c.rc) << c.value << "/" << c.from;
    EXPECT_EQ(out, c.out) << c.value << "/" << c.from;
  }
  EXPECT_EQ(zq7_com_rescale(1, 1, 1, nullptr), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Com, SecondsToDateOn1904Epoch) {
  Zq7Env env;
  // 1970 is 66 years on: 66 * 365 + 17 leap days = 24107 days, or 2082844800 seconds. Day 59 is 29
  // February because 1904 is itself a leap year.
  struct Case {
    uint64_t seconds;
    zq7_com_date date;
  } cases[] = {
      {0, {1904, 1, 1, 0, 0, 0}},
      {2082844800ull, {1970, 1, 1, 0, 0, 0}},
      {59 * 86400ull, {1904, 2, 29, 0, 0, 0}},
      {60 * 86400ull + 3661, {1904, 3, 1, 1, 1, 1}},
      {(366 + 365 + 365 + 365) * 86400ull - 1, {1907, 12, 31, 23, 59, 59}},
      // 1904 + 400 years lands on 2304-01-01 (a full Gregorian cycle).
      {146097ull * 86400, {2304, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    zq7_com_date d{};
    ASSERT_EQ(zq7_com_seconds_to_date(env.com, c.seconds, &d), ZQ7_OK) << c.seconds;
    EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second}),
              std::vector<int>({c.date.year, c.date.month, c.date.day, c.date.hour,
                                c.date.minute, c.date.second}))
        << c.seconds;
    uint64_t back = 0;
    ASSERT_EQ(zq7_com_date_to_seconds(env.com, &c.date, &back), ZQ7_OK);
    EXPECT_EQ(back, c.seconds);
  }
  // The largest count lies far past year 65535; the nines show whether a refused call touched the
  // year.
  zq7_com_date d{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(zq7_com_seconds_to_date(env.com, UINT64_MAX, &d), ZQ7_ERR_RANGE);
  EXPECT_EQ(d.year, 9);
  EXPECT_EQ(zq7_com_seconds_to_date(nullptr, 0, &d), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Com, DateToSecondsValidatesFields) {
  Zq7Env env;
  // 29 February passes in 1904 and 2000 and fails in 1905 and 2100. The other refused rows each
  // break a single field limit.
  struct Case {
    zq7_com_date date;
    zq7_retcode rc;
  } cases[] = {
      {{1904, 2, 29, 0, 0, 0}, ZQ7_OK},          {{1905, 2, 29, 0, 0, 0}, ZQ7_ERR_ARGUMENT},
      {{1900, 1, 1, 0, 0, 0}, ZQ7_ERR_ARGUMENT}, {{2000, 2, 29, 0, 0, 0}, ZQ7_OK},
      {{2100, 2, 29, 0, 0, 0}, ZQ7_ERR_ARGUMENT}, {{2001, 4, 31, 0, 0, 0}, ZQ7_ERR_ARGUMENT},
      {{2001, 13, 1, 0, 0, 0}, ZQ7_ERR_ARGUMENT}, {{2001, 0, 1, 0, 0, 0}, ZQ7_ERR_ARGUMENT},
      {{2001, 1, 0, 0, 0, 0}, ZQ7_ERR_ARGUMENT},  {{2001, 1, 1, 24, 0, 0}, ZQ7_ERR_ARGUMENT},
      {{2001, 1, 1, 0, 60, 0}, ZQ7_ERR_ARGUMENT}, {{2001, 1, 1, 0, 0, 61}, ZQ7_ERR_ARGUMENT},
      {{65535, 12, 31, 23, 59, 60}, ZQ7_OK},
  };
  for (const Case& c : cases) {
    uint64_t s = 0;
    EXPECT_EQ(zq7_com_date_to_seconds(env.com, &c.date, &s), c.rc)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  // 23:59:60 counts one second past 23:59:59, the same as the following midnight, so such a date
  // does not survive a round trip.
  uint64_t leap = 0, next = 0;
  zq7_com_date sixty{1999, 12, 31, 23, 59, 60}, midnight{2000, 1, 1, 0, 0, 0};
  ASSERT_EQ(zq7_com_date_to_seconds(env.com, &sixty, &leap), ZQ7_OK);
  ASSERT_EQ(zq7_com_date_to_seconds(env.com, &midnight, &next), ZQ7_OK);
  EXPECT_EQ(leap, next);
}

TEST(Zq7Com, WideArithmetic) {
  uint64_t hi = 0, lo = 0, qh = 0, ql = 0, rem = 0;
  // (2^64 - 1)^2 is 2^128 - 2^65 + 1, which splits into high 2^64 - 2 and low 1; dividing by the
  // same factor leaves no remainder.
  ASSERT_EQ(zq7_u64_mul(UINT64_MAX, UINT64_MAX, &hi, &lo), ZQ7_OK);
  EXPECT_EQ(hi, UINT64_MAX - 1);
  EXPECT_EQ(lo, 1u);
  ASSERT_EQ(zq7_u128_div(hi, lo, UINT64_MAX, &qh, &ql, &rem), ZQ7_OK);
  EXPECT_EQ(qh, 0u);
  EXPECT_EQ(ql, UINT64_MAX);
  EXPECT_EQ(rem, 0u);
  EXPECT_EQ(zq7_u128_div(1, 0, 0, &qh, &ql, &rem), ZQ7_ERR_ARGUMENT);

  uint8_t flag = 0;
  // All ones plus 1 wraps to 0 with a carry; the subtraction then starts from that 0, borrows, and
  // brings back all ones.
  uint64_t h = UINT64_MAX, l = UINT64_MAX;
  ASSERT_EQ(zq7_u128_add(&flag, &h, &l, 0, 1), ZQ7_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(h | l, 0u);
  ASSERT_EQ(zq7_u128_sub(&flag, &h, &l, 0, 1), ZQ7_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(h & l, UINT64_MAX);

  // Of the two set bits in 3, bit 0 lands on bit 127 and bit 1 falls off the top.
  ASSERT_EQ(zq7_u64_shl(3, 127, &hi, &lo), ZQ7_OK);
  EXPECT_EQ(hi, uint64_t(1) << 63);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(zq7_u64_shl(1, 128, &hi, &lo), ZQ7_ERR_ARGUMENT);

  uint32_t overflow = 0;
  uint64_t sum = 0;
  ASSERT_EQ(zq7_u64_add_signed(5, -6, &overflow, &sum), ZQ7_OK);
  EXPECT_EQ(overflow, 1u);
  ASSERT_EQ(zq7_u64_add_signed(UINT64_MAX, 1, &overflow, &sum), ZQ7_OK);
  EXPECT_EQ(overflow, 1u);
  ASSERT_EQ(zq7_u64_add_signed(5, INT64_MIN + 1, &overflow, &sum), ZQ7_OK);
  EXPECT_EQ(overflow, 1u);
  ASSERT_EQ(zq7_u64_add_signed(10, -3, &overflow, &sum), ZQ7_OK);
  EXPECT_EQ(overflow, 0u);
  EXPECT_EQ(sum, 7u);
}

TEST(Zq7Com, StreamReadsFailOnSlotFailureAndShortReads) {
  Zq7Env env(boxwriter::Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  uint32_t v = 0;
  ASSERT_EQ(zq7_stream_read_u32be(env.com, env.s(), &v), ZQ7_OK);
  EXPECT_EQ(v, 0x01020304u);
  // A short read has to fail the fixed-width reader just as an error from the read slot does.
  env.stream.faults.shortReadAfter = 1;
  EXPECT_EQ(zq7_stream_read_u32be(env.com, env.s(), &v), ZQ7_ERR_STREAM);
  env.stream.faults.failReadAfter = 0;
  uint64_t done = 0;
  uint8_t b[2];
  EXPECT_EQ(zq7_stream_read(env.com, env.s(), b, 2, &done), ZQ7_ERR_STREAM);
  env.stream.faults.failSize = true;
  EXPECT_EQ(zq7_stream_size(env.com, env.s(), &done), ZQ7_ERR_STREAM);
}

}  // namespace
