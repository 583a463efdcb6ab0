#pragma once
// Public interface of the MP4 box reader. Procedural: every operation returns a
// zq7_retcode, writes its outputs only on success and never throws.

#include <cstddef>
#include <cstdint>

typedef uint32_t zq7_retcode;

enum : zq7_retcode {
  ZQ7_OK = 0,
  ZQ7_ERR_ARGUMENT = 1,
  ZQ7_ERR_KIND = 2,
  ZQ7_ERR_MEMORY = 256,
  ZQ7_ERR_STREAM = 257,
  ZQ7_ERR_ABSENT = 512,
  ZQ7_ERR_RANGE = 513,
  ZQ7_ERR_FORMAT = 4096,
  ZQ7_ERR_INTERNAL = 0x10000000,
};

// Platform primitives. Stream slots return 0 for success.
typedef int (*zq7_read_fn)(void* stream, void* dst, uint64_t count, uint64_t* done);
typedef int (*zq7_seek_fn)(void* stream, uint64_t offset, uint32_t origin);
typedef int (*zq7_tell_fn)(void* stream, uint64_t* position);
typedef int (*zq7_size_fn)(void* stream, uint64_t* size);
typedef void* (*zq7_alloc_fn)(void* user, uint64_t count);
typedef void (*zq7_free_fn)(void* user, void* block);
typedef int (*zq7_compare_string_fn)(void* user, const char* a, const char* b, uint64_t count);
typedef char* (*zq7_copy_string_fn)(void* user, char* dst, uint64_t dst_size, const char* src,
                                     uint64_t count);
typedef int (*zq7_compare_memory_fn)(void* user, const void* a, const void* b, uint64_t count);
typedef void* (*zq7_copy_memory_fn)(void* user, void* dst, uint64_t dst_size, const void* src,
                                    uint64_t count);
typedef void* (*zq7_move_memory_fn)(void* user, void* dst, uint64_t dst_size, const void* src,
                                    uint64_t count);
typedef void* (*zq7_fill_memory_fn)(void* user, void* dst, int value, uint64_t count);

// Fourteen pointer-sized slots, in this order.
struct zq7_init {
  void* user;
  zq7_read_fn read;
  zq7_read_fn read_alt;  // never called
  zq7_seek_fn seek;      // always called with origin 0
  zq7_tell_fn tell;      // never called
  zq7_size_fn size;
  zq7_alloc_fn alloc;
  zq7_free_fn free;
  zq7_compare_string_fn compare_string;  // never called
  zq7_copy_string_fn copy_string;        // never called
  zq7_compare_memory_fn compare_memory;
  zq7_copy_memory_fn copy_memory;
  zq7_move_memory_fn move_memory;
  zq7_fill_memory_fn fill_memory;
};
static_assert(sizeof(zq7_init) == 14 * sizeof(void*), "platform table is fourteen slots");

struct zq7_com_t;

struct zq7_com_date {
  uint16_t year;    // 1904 .. 65535
  uint16_t month;   // 1 .. 12
  uint16_t day;     // 1 .. 31
  uint16_t hour;    // 0 .. 23
  uint16_t minute;  // 0 .. 59
  uint16_t second;  // 0 .. 59, 60 accepted on input
};

struct zq7_com_memory_usage {
  uint64_t pool1_limit;
  uint64_t pool1_in_use;
  uint64_t pool1_free;
  uint64_t pool2_limit;
  uint64_t pool2_in_use;
  uint64_t pool2_free;
};

zq7_retcode zq7_com_create(const zq7_init* table, zq7_com_t** out_context);
zq7_retcode zq7_com_destroy(zq7_com_t* context);
zq7_retcode zq7_com_rescale(uint64_t value, uint32_t from_scale, uint32_t to_scale, uint64_t* out);
zq7_retcode zq7_com_seconds_to_date(zq7_com_t* context, uint64_t seconds, zq7_com_date* out);
zq7_retcode zq7_com_date_to_seconds(zq7_com_t* context, const zq7_com_date* in,
                                    uint64_t* out_seconds);
zq7_retcode zq7_com_get_memory_usage(zq7_com_t* context, zq7_com_memory_usage* out);
