#pragma once
// A reader over the stream through a caller's buffer, refilled one block at a time.

#include "core/mp4reader/zq7_internal.h"

struct zq7_buffered_reader {
  void* stream;
  uint64_t block_position;  // file position of the buffer's first byte
  uint64_t capacity;        // 0 until opened
  uint64_t valid;
  uint8_t* buffer;
  uint64_t read_position;   // within the buffer
};

zq7_retcode zq7_buffered_open(zq7_com_t* c, zq7_buffered_reader* r, void* stream, uint64_t start,
                              uint8_t* buffer, uint64_t capacity);
zq7_retcode zq7_buffered_read(zq7_com_t* c, zq7_buffered_reader* r, void* dst, uint64_t n,
                              uint64_t* out_delivered);
zq7_retcode zq7_buffered_read_u16(zq7_com_t* c, zq7_buffered_reader* r, uint16_t* out);
zq7_retcode zq7_buffered_read_u32(zq7_com_t* c, zq7_buffered_reader* r, uint32_t* out);
zq7_retcode zq7_buffered_read_u64(zq7_com_t* c, zq7_buffered_reader* r, uint64_t* out);
// mode 0 absolute, 1 relative to the read position.
zq7_retcode zq7_buffered_seek(zq7_com_t* c, zq7_buffered_reader* r, int64_t offset, uint32_t mode);
zq7_retcode zq7_buffered_rewind(zq7_com_t* c, zq7_buffered_reader* r);
uint8_t* zq7_buffered_alloc(zq7_com_t* c, uint32_t pool, uint64_t size);
void zq7_buffered_free(zq7_com_t* c, uint8_t* buffer);
