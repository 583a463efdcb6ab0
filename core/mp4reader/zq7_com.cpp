// Context, platform wrappers, 128-bit arithmetic, rescaling and 1904-epoch dates.

#include "core/mp4reader/zq7_internal.h"

namespace {

using u128 = unsigned __int128;

// Gregorian rule: 1904 and 2000 are leap years, 2100 is not.
bool isLeap(uint64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

uint32_t monthLength(uint32_t monthIndex, bool leap) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return monthIndex == 1 && leap ? 29u : kDays[monthIndex];
}

// 400 * 365 days plus 97 leap days. Leap years repeat with this period, so any 400 consecutive
// years have this length.
constexpr uint64_t kDaysPer400Years = 146097;

}  // namespace

// ---- context ----

zq7_retcode zq7_com_create(const zq7_init* table, zq7_com_t** out_context) {
  if (!table || !out_context) return ZQ7_ERR_ARGUMENT;
  auto* c = static_cast<zq7_com_t*>(table->alloc(table->user, sizeof(zq7_com_t)));
  if (!c) return ZQ7_ERR_MEMORY;
  table->fill_memory(table->user, c, 0, sizeof(zq7_com_t));
  // The context keeps its own copy of the table, so later changes to the caller's do not reach it.
  table->copy_memory(table->user, &c->table, sizeof(zq7_init), table, sizeof(zq7_init));
  *out_context = c;
  return ZQ7_OK;
}

zq7_retcode zq7_com_destroy(zq7_com_t* context) {
  if (context) {
    // The context holds the very table that frees it, so the function pointer is taken out before
    // the block goes.
    zq7_free_fn release = context->table.free;
    release(context->table.user, context);
  }
  return ZQ7_OK;
}

// ---- stream wrappers ----

zq7_retcode zq7_stream_read(zq7_com_t* c, void* stream, void* buffer, uint64_t count,
                            uint64_t* out_done) {
  // A short count is still success here; the caller has to compare *out_done with what it asked
  // for. On failure *out_done is not written.
  uint64_t done = 0;
  if (c->table.read(stream, buffer, count, &done) != 0) return ZQ7_ERR_STREAM;
  *out_done = done;
  return ZQ7_OK;
}

// Turns a short read into ZQ7_ERR_STREAM, so the fixed-width readers below can decode their local
// bytes without checking a length.
zq7_retcode zq7_stream_read_exact(zq7_com_t* c, void* stream, void* buffer, uint64_t count) {
  uint64_t done = 0;
  if (zq7_stream_read(c, stream, buffer, count, &done) != ZQ7_OK || done != count)
    return ZQ7_ERR_STREAM;
  return ZQ7_OK;
}

zq7_retcode zq7_stream_read_u16be(zq7_com_t* c, void* stream, uint16_t* out) {
  uint8_t b[2];
  if (zq7_stream_read_exact(c, stream, b, 2) != ZQ7_OK) return ZQ7_ERR_STREAM;
  *out = zq7_be16(b);
  return ZQ7_OK;
}

zq7_retcode zq7_stream_read_u32be(zq7_com_t* c, void* stream, uint32_t* out) {
  uint8_t b[4];
  if (zq7_stream_read_exact(c, stream, b, 4) != ZQ7_OK) return ZQ7_ERR_STREAM;
  *out = zq7_be32(b);
  return ZQ7_OK;
}

zq7_retcode zq7_stream_read_u64be(zq7_com_t* c, void* stream, uint64_t* out) {
  uint8_t b[8];
  if (zq7_stream_read_exact(c, stream, b, 8) != ZQ7_OK) return ZQ7_ERR_STREAM;
  *out = zq7_be64(b);
  return ZQ7_OK;
}

zq7_retcode zq7_stream_seek(zq7_com_t* c, void* stream, uint64_t offset, uint32_t origin) {
  return c->table.seek(stream, offset, origin) == 0 ? ZQ7_OK : ZQ7_ERR_STREAM;
}

zq7_retcode zq7_stream_size(zq7_com_t* c, void* stream, uint64_t* out_size) {
  uint64_t size = 0;
  if (c->table.size(stream, &size) != 0) return ZQ7_ERR_STREAM;
  *out_size = size;
  return ZQ7_OK;
}

// Leaves the stream just past the bytes read; the earlier position is not restored.
zq7_retcode zq7_stream_read_at(zq7_com_t* c, void* stream, uint64_t offset, void* buffer,
                               uint64_t count) {
  if (zq7_stream_seek(c, stream, offset, 0) != ZQ7_OK) return ZQ7_ERR_STREAM;
  return zq7_stream_read_exact(c, stream, buffer, count);
}

// ---- memory wrappers ----

void* zq7_mem_alloc_raw(zq7_com_t* c, uint64_t count) { return c->table.alloc(c->table.user, count); }

void zq7_mem_free_raw(zq7_com_t* c, void* block) { c->table.free(c->table.user, block); }

void* zq7_mem_alloc_zeroed(zq7_com_t* c, uint64_t count) {
  void* block = zq7_mem_alloc_raw(c, count);
  if (block) zq7_mem_fill(c, block, 0, count);
  return block;
}

int zq7_mem_compare(zq7_com_t* c, const void* a, const void* b, uint64_t count) {
  return c->table.compare_memory(c->table.user, a, b, count);
}

void zq7_mem_copy(zq7_com_t* c, void* dst, uint64_t dst_size, const void* src, uint64_t count) {
  c->table.copy_memory(c->table.user, dst, dst_size, src, count);
}

void zq7_mem_move(zq7_com_t* c, void* dst, uint64_t dst_size, const void* src, uint64_t count) {
  c->table.move_memory(c->table.user, dst, dst_size, src, count);
}

void zq7_mem_fill(zq7_com_t* c, void* dst, int value, uint64_t count) {
  c->table.fill_memory(c->table.user, dst, value, count);
}

// The bound is tested before s[n] is read, so a field without a terminator is not overrun and
// yields maximum.
uint64_t zq7_strnlen(const char* s, uint64_t maximum) {
  uint64_t n = 0;
  while (n < maximum && s[n] != 0) ++n;
  return n;
}

// ---- 128-bit arithmetic ----

zq7_retcode zq7_u64_mul(uint64_t a, uint64_t b, uint64_t* out_high, uint64_t* out_low) {
  if (!out_high || !out_low) return ZQ7_ERR_ARGUMENT;
  // Widening a first makes the multiplication itself 128 bits wide; u128(a * b) would already have
  // lost the high half.
  u128 p = u128(a) * b;
  *out_high = uint64_t(p >> 64);
  *out_low = uint64_t(p);
  return ZQ7_OK;
}

zq7_retcode zq7_u128_div(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* out_q_high,
                         uint64_t* out_q_low, uint64_t* out_remainder) {
  if (!out_q_high || !out_q_low || !out_remainder || divisor == 0) return ZQ7_ERR_ARGUMENT;
  if (high == 0) {
    *out_q_high = 0;
    *out_q_low = low / divisor;
    *out_remainder = low % divisor;
    return ZQ7_OK;
  }
  u128 n = (u128(high) << 64) | low;
  u128 q = n / divisor;
  *out_q_high = uint64_t(q >> 64);
  *out_q_low = uint64_t(q);
  *out_remainder = uint64_t(n % divisor);
  return ZQ7_OK;
}

zq7_retcode zq7_u128_add(uint8_t* out_carry, uint64_t* high, uint64_t* low, uint64_t add_high,
                         uint64_t add_low) {
  if (!out_carry || !high || !low) return ZQ7_ERR_ARGUMENT;
  u128 a = (u128(*high) << 64) | *low;
  // The sum wraps modulo 2^128, and a wrapped sum is smaller than either operand, which is how the
  // carry is found.
  u128 s = a + ((u128(add_high) << 64) | add_low);
  *out_carry = s < a ? 1 : 0;
  *high = uint64_t(s >> 64);
  *low = uint64_t(s);
  return ZQ7_OK;
}

zq7_retcode zq7_u128_sub(uint8_t* out_borrow, uint64_t* high, uint64_t* low, uint64_t sub_high,
                         uint64_t sub_low) {
  if (!out_borrow || !high || !low) return ZQ7_ERR_ARGUMENT;
  u128 a = (u128(*high) << 64) | *low;
  u128 b = (u128(sub_high) << 64) | sub_low;
  *out_borrow = b > a ? 1 : 0;
  // On a borrow the difference wraps: 0 - 1 stores all ones in both halves.
  u128 d = a - b;
  *high = uint64_t(d >> 64);
  *low = uint64_t(d);
  return ZQ7_OK;
}

// Bits pushed past bit 127 are dropped. A shift of 128 or more is refused because C++ leaves it
// undefined for this type.
zq7_retcode zq7_u64_shl(uint64_t value, uint32_t shift, uint64_t* out_high, uint64_t* out_low) {
  if (!out_high || !out_low || shift >= 128) return ZQ7_ERR_ARGUMENT;
  u128 r = u128(value) << shift;
  *out_high = uint64_t(r >> 64);
  *out_low = uint64_t(r);
  return ZQ7_OK;
}

zq7_retcode zq7_u64_add_signed(uint64_t a, int64_t b, uint32_t* out_overflow, uint64_t* out_sum) {
  if (!out_overflow || !out_sum) return ZQ7_ERR_ARGUMENT;
  if (b < 0) {
    // Negating as unsigned also works for INT64_MIN, whose magnitude 2^63 does not fit in int64_t.
    // For 5 + (-6) the magnitude 6 exceeds 5, so overflow is 1 and the sum wraps to 2^64 - 1.
    uint64_t magnitude = uint64_t(0) - uint64_t(b);
    *out_overflow = magnitude > a ? 1 : 0;
    *out_sum = a - magnitude;
  } else {
    *out_sum = a + uint64_t(b);
    *out_overflow = *out_sum < a ? 1 : 0;
  }
  return ZQ7_OK;
}

// ---- time ----

zq7_retcode zq7_com_rescale(uint64_t value, uint32_t from_scale, uint32_t to_scale, uint64_t* out) {
  if (from_scale == 0 || !out) return ZQ7_ERR_ARGUMENT;
  uint64_t high = 0, low = 0, qHigh = 0, qLow = 0, rem = 0;
  // Both calls fail only on null outputs or a zero divisor, which are ruled out here, so their
  // codes are not checked.
  zq7_u64_mul(value, to_scale, &high, &low);
  zq7_u128_div(high, low, from_scale, &qHigh, &qLow, &rem);
  if (qHigh != 0) return ZQ7_ERR_RANGE;
  *out = qLow;
  return ZQ7_OK;
}

zq7_retcode zq7_com_seconds_to_date(zq7_com_t* context, uint64_t seconds, zq7_com_date* out) {
  if (!context || !out) return ZQ7_ERR_ARGUMENT;
  zq7_com_date d;
  zq7_mem_fill(context, &d, 0, sizeof d);
  uint64_t days = seconds / 86400;
  // Removing whole 400-year cycles bounds the loop below; rest is then less than one cycle, so the
  // loop breaks before i reaches 400.
  uint64_t cycles = days / kDaysPer400Years;
  uint64_t rest = days % kDaysPer400Years;
  uint64_t i = 0;
  for (; i < 400; ++i) {
    uint64_t len = isLeap(1904 + i) ? 366 : 365;
    if (rest < len) break;
    rest -= len;
  }
  // cycles <= 2^64 / 86400 / 146097, so the product cannot wrap.
  uint64_t year = 1904 + 400 * cycles + i;
  // Checked before the narrowing to uint16_t, which would otherwise cut the year silently. *out is
  // still unwritten here.
  if (year > 65535) return ZQ7_ERR_RANGE;
  bool leap = isLeap(year);
  // With rest 60 in 1904, taking off 31 leaves 29 and taking off 29 leaves 0, so month ends at 2
  // and the date is 1 March.
  uint32_t month = 0;
  while (month < 11 && rest >= monthLength(month, leap)) rest -= monthLength(month++, leap);
  d.year = uint16_t(year);
  d.month = uint16_t(month + 1);
  d.day = uint16_t(rest + 1);
  d.hour = uint16_t((seconds / 3600) % 24);
  d.minute = uint16_t((seconds / 60) % 60);
  d.second = uint16_t(seconds % 60);
  zq7_mem_copy(context, out, sizeof *out, &d, sizeof d);
  return ZQ7_OK;
}

zq7_retcode zq7_com_date_to_seconds(zq7_com_t* context, const zq7_com_date* in,
                                    uint64_t* out_seconds) {
  if (!context || !in || !out_seconds) return ZQ7_ERR_ARGUMENT;
  // Second 60 is accepted and counts as second 0 of the next minute. The month must be checked
  // before monthLength indexes with it; the day gets its real limit only once the leap year is
  // known.
  if (in->year < 1904 || in->month < 1 || in->month > 12 || in->day < 1 || in->day > 31 ||
      in->hour > 23 || in->minute > 59 || in->second > 60)
    return ZQ7_ERR_ARGUMENT;
  uint64_t cycles = (in->year - 1904u) / 400;
  uint64_t days = cycles * kDaysPer400Years;
  for (uint64_t y = 1904 + 400 * cycles; y < in->year; ++y) days += isLeap(y) ? 366 : 365;
  bool leap = isLeap(in->year);
  if (in->day > monthLength(in->month - 1u, leap)) return ZQ7_ERR_ARGUMENT;
  // Adds only the months before this one; 1 March 1904 gives 31 + 29 = 60 days.
  for (uint32_t m = 0; m + 1 < in->month; ++m) days += monthLength(m, leap);
  *out_seconds = (((days + in->day - 1) * 24 + in->hour) * 60 + in->minute) * 60 + in->second;
  return ZQ7_OK;
}
