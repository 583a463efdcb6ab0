// The two accounting pools. Each block carries an 8-byte header ("ZQ7", pool, total
// length big-endian) so that a free needs no size and a foreign pointer is left alone.

#include "core/mp4reader/zq7_internal.h"

namespace {

constexpr uint64_t kHeader = 8;
constexpr uint64_t kNominalPool2 = 131072;
const char kTag[3] = {'Z', 'Q', '7'};

// Treats a number other than 1 as pool 2, so callers have to check the pool number first, as
// zq7_alloc and zq7_block_check do.
uint64_t* inUse(zq7_com_t* c, uint32_t pool) {
  return pool == 1 ? &c->limits.pool1_in_use : &c->limits.pool2_in_use;
}

uint64_t limitOf(zq7_com_t* c, uint32_t pool) {
  return pool == 1 ? c->limits.pool1_limit : c->limits.pool2_limit;
}

}  // namespace

// Returns zeroed memory just behind the header, or null on a bad pool, an oversized request, a
// full pool or a platform failure. The counters change only after success, so a refusal needs no
// undoing.
void* zq7_alloc(zq7_com_t* c, uint32_t pool, uint64_t size) {
  if (!c || (pool != 1 && pool != 2)) return nullptr;
  // Keeps the total within the header's 32-bit length field and stops the addition below from
  // wrapping. The largest accepted size is 0xFFFFFFF7.
  if (size >= (uint64_t(1) << 32) - kHeader) return nullptr;
  uint64_t total = size + kHeader;
  // The header counts towards the limit, and filling a pool exactly is allowed.
  if (c->limits.enforced && limitOf(c, pool) < *inUse(c, pool) + total) return nullptr;
  auto* start = static_cast<uint8_t*>(zq7_mem_alloc_zeroed(c, total));
  if (!start) return nullptr;
  uint8_t header[kHeader];
  zq7_mem_fill(c, header, 0, kHeader);
  zq7_mem_copy(c, header, kHeader, kTag, 3);
  header[3] = uint8_t(pool);
  header[4] = uint8_t(total >> 24);
  header[5] = uint8_t(total >> 16);
  header[6] = uint8_t(total >> 8);
  header[7] = uint8_t(total);
  zq7_mem_copy(c, start, total, header, kHeader);
  if (c->limits.enforced) *inUse(c, pool) += total;
  return start + kHeader;
}

// Reads the eight bytes before the block, so they must be readable. Addresses below 8 are refused
// before the subtraction.
zq7_retcode zq7_block_check(zq7_com_t* c, const void* block, zq7_block_header* out) {
  if (!c || !out || reinterpret_cast<uintptr_t>(block) < kHeader) return ZQ7_ERR_ARGUMENT;
  const uint8_t* start = static_cast<const uint8_t*>(block) - kHeader;
  if (zq7_mem_compare(c, start, kTag, 3) != 0) return ZQ7_ERR_INTERNAL;
  uint8_t pool = start[3];
  uint32_t length = zq7_be32(start + 4);
  if ((pool != 1 && pool != 2) || length < kHeader) return ZQ7_ERR_INTERNAL;
  zq7_block_header h;
  zq7_mem_copy(c, h.tag, sizeof h.tag, start, 3);
  h.pool = pool;
  h.length = length;
  zq7_mem_copy(c, out, sizeof *out, &h, sizeof h);
  return ZQ7_OK;
}

void zq7_free(zq7_com_t* c, void* block) {
  if (!c || !block) return;
  zq7_block_header h;
  if (zq7_block_check(c, block, &h) != ZQ7_OK) return;
  uint8_t* start = static_cast<uint8_t*>(block) - kHeader;
  // The header is wiped before release, so the pool and length for the accounting below come from
  // the copy in h.
  zq7_mem_fill(c, start, 0, kHeader);
  zq7_mem_free_raw(c, start);
  if (c->limits.enforced) *inUse(c, h.pool) -= h.length;
}

// Success resets both in-use counters, so set limits before allocating blocks. A budget of 0 turns
// enforcement off and leaves only a nominal pool 2 figure.
zq7_retcode zq7_set_memory_limits(zq7_com_t* c, uint32_t reserve, uint64_t budget,
                                  uint32_t percent, uint64_t pool1_minimum) {
  if (!c) return ZQ7_ERR_ARGUMENT;
  if (budget == 0) {
    zq7_mem_fill(c, &c->limits, 0, sizeof c->limits);
    c->limits.pool2_limit = reserve ? kNominalPool2 : 0;
    return ZQ7_OK;
  }
  if (percent > 100) return ZQ7_ERR_ARGUMENT;
  uint64_t high = 0, low = 0, qHigh = 0, pool2 = 0, rem = 0;
  // The product may exceed 64 bits, so it is formed in 128. The division truncates and pool 1 gets
  // the remainder: 999 at 50 percent gives 499 and 500.
  zq7_u64_mul(budget, percent, &high, &low);
  zq7_u128_div(high, low, 100, &qHigh, &pool2, &rem);
  if (qHigh != 0 || pool2 > budget) return ZQ7_ERR_INTERNAL;
  uint64_t pool1 = budget - pool2;
  if (pool1 < pool1_minimum) return ZQ7_ERR_ARGUMENT;
  zq7_mem_fill(c, &c->limits, 0, sizeof c->limits);
  c->limits.enforced = 1;
  c->limits.pool1_limit = pool1;
  c->limits.pool2_limit = pool2;
  return ZQ7_OK;
}

zq7_retcode zq7_com_get_memory_usage(zq7_com_t* context, zq7_com_memory_usage* out) {
  if (!context || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_mem_limits& l = context->limits;
  // Checked before the subtractions, which would wrap otherwise; out stays untouched on error.
  if (l.pool1_in_use > l.pool1_limit || l.pool2_in_use > l.pool2_limit) return ZQ7_ERR_INTERNAL;
  zq7_com_memory_usage u;
  u.pool1_limit = l.pool1_limit;
  u.pool1_in_use = l.pool1_in_use;
  u.pool1_free = l.pool1_limit - l.pool1_in_use;
  u.pool2_limit = l.pool2_limit;
  u.pool2_in_use = l.pool2_in_use;
  u.pool2_free = l.pool2_limit - l.pool2_in_use;
  zq7_mem_copy(context, out, sizeof *out, &u, sizeof u);
  return ZQ7_OK;
}
