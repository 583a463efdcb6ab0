#pragma once
// Internals shared by the reader's modules: the context record, the wrappers through
// which every stream access and allocation goes, 128-bit helpers and the pools.

#include "core/mp4reader/zq7.h"

struct zq7_mem_limits {
  uint32_t enforced;
  uint64_t pool1_limit;
  uint64_t pool2_limit;
  uint64_t pool1_in_use;
  uint64_t pool2_in_use;
};

struct zq7_com_t {
  zq7_init table;
  zq7_mem_limits limits;
};

// Stream primitives: 257 on slot failure or (for the fixed-width reads) a short read.
zq7_retcode zq7_stream_read(zq7_com_t* c, void* stream, void* buffer, uint64_t count,
                            uint64_t* out_done);
zq7_retcode zq7_stream_read_exact(zq7_com_t* c, void* stream, void* buffer, uint64_t count);
zq7_retcode zq7_stream_read_u16be(zq7_com_t* c, void* stream, uint16_t* out);
zq7_retcode zq7_stream_read_u32be(zq7_com_t* c, void* stream, uint32_t* out);
zq7_retcode zq7_stream_read_u64be(zq7_com_t* c, void* stream, uint64_t* out);
zq7_retcode zq7_stream_seek(zq7_com_t* c, void* stream, uint64_t offset, uint32_t origin);
zq7_retcode zq7_stream_size(zq7_com_t* c, void* stream, uint64_t* out_size);
// Seek to offset and read exactly count bytes.
zq7_retcode zq7_stream_read_at(zq7_com_t* c, void* stream, uint64_t offset, void* buffer,
                               uint64_t count);

void* zq7_mem_alloc_raw(zq7_com_t* c, uint64_t count);
void zq7_mem_free_raw(zq7_com_t* c, void* block);
void* zq7_mem_alloc_zeroed(zq7_com_t* c, uint64_t count);
int zq7_mem_compare(zq7_com_t* c, const void* a, const void* b, uint64_t count);
void zq7_mem_copy(zq7_com_t* c, void* dst, uint64_t dst_size, const void* src, uint64_t count);
void zq7_mem_move(zq7_com_t* c, void* dst, uint64_t dst_size, const void* src, uint64_t count);
void zq7_mem_fill(zq7_com_t* c, void* dst, int value, uint64_t count);
uint64_t zq7_strnlen(const char* s, uint64_t maximum);

// 128-bit arithmetic on (high, low) pairs; 1 for a missing output, a zero divisor or a
// shift of 128 or more.
zq7_retcode zq7_u64_mul(uint64_t a, uint64_t b, uint64_t* out_high, uint64_t* out_low);
zq7_retcode zq7_u128_div(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* out_q_high,
                         uint64_t* out_q_low, uint64_t* out_remainder);
zq7_retcode zq7_u128_add(uint8_t* out_carry, uint64_t* high, uint64_t* low, uint64_t add_high,
                         uint64_t add_low);
zq7_retcode zq7_u128_sub(uint8_t* out_borrow, uint64_t* high, uint64_t* low, uint64_t sub_high,
                         uint64_t sub_low);
zq7_retcode zq7_u64_shl(uint64_t value, uint32_t shift, uint64_t* out_high, uint64_t* out_low);
zq7_retcode zq7_u64_add_signed(uint64_t a, int64_t b, uint32_t* out_overflow, uint64_t* out_sum);

// Pools.
struct zq7_block_header {
  char tag[3];
  uint8_t pool;
  uint32_t length;
};
void* zq7_alloc(zq7_com_t* c, uint32_t pool, uint64_t size);
void zq7_free(zq7_com_t* c, void* block);
zq7_retcode zq7_block_check(zq7_com_t* c, const void* block, zq7_block_header* out);
zq7_retcode zq7_set_memory_limits(zq7_com_t* c, uint32_t reserve, uint64_t budget,
                                  uint32_t percent, uint64_t pool1_minimum);

// Typed pool-1 allocation of a zero-filled record.
template <typename T>
T* zq7_new(zq7_com_t* c, uint32_t pool = 1) {
  return static_cast<T*>(zq7_alloc(c, pool, sizeof(T)));
}

inline uint16_t zq7_be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t zq7_be24(const uint8_t* p) {
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
inline uint32_t zq7_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t zq7_be64(const uint8_t* p) {
  return (uint64_t(zq7_be32(p)) << 32) | zq7_be32(p + 4);
}

constexpr uint32_t zq7_fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
