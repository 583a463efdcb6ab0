// Buffered stream reads. The stream's own position stays at the end of the buffered block
// between calls, since only refills read it.

#include "core/mp4reader/zq7_buffered.h"

namespace {

// After a failure: keep the last good block position, empty the buffer, re-seek.
void restore(zq7_com_t* c, zq7_buffered_reader* r, uint64_t blockPosition) {
  // Restores the rule that the stream stands at block_position + valid. The failed call may have
  // moved the stream, hence the seek; its result is ignored because the callers report
  // ZQ7_ERR_STREAM anyway.
  r->block_position = blockPosition;
  r->valid = 0;
  r->read_position = 0;
  zq7_stream_seek(c, r->stream, blockPosition, 0);
}

// Joins sizeof(T) bytes, most significant first, so 0x26 and 0x27 give 0x2627. A failed read,
// whatever its code, comes back as ZQ7_ERR_STREAM and leaves *out alone.
template <typename T>
zq7_retcode readFixed(zq7_com_t* c, zq7_buffered_reader* r, T* out) {
  if (!out) return ZQ7_ERR_INTERNAL;
  uint8_t b[sizeof(T)];
  uint64_t got = 0;
  if (zq7_buffered_read(c, r, b, sizeof(T), &got) != ZQ7_OK || got != sizeof(T)) return ZQ7_ERR_STREAM;
  uint64_t v = 0;
  for (uint8_t byte : b) v = (v << 8) | byte;
  *out = T(v);
  return ZQ7_OK;
}

}  // namespace

zq7_retcode zq7_buffered_open(zq7_com_t* c, zq7_buffered_reader* r, void* stream, uint64_t start,
                              uint8_t* buffer, uint64_t capacity) {
  if (!c || !r || !stream || !buffer) return ZQ7_ERR_ARGUMENT;
  if (capacity == 0) return ZQ7_ERR_MEMORY;
  // Nothing is read yet: the reader starts with valid 0, so the first read refills. A failed seek
  // leaves *r unwritten.
  if (zq7_retcode rc = zq7_stream_seek(c, stream, start, 0)) return rc;
  *r = zq7_buffered_reader{stream, start, capacity, 0, buffer, 0};
  return ZQ7_OK;
}

zq7_retcode zq7_buffered_read(zq7_com_t* c, zq7_buffered_reader* r, void* dst, uint64_t n,
                              uint64_t* out_delivered) {
  if (!c || !r || (!dst && n) || !out_delivered) return ZQ7_ERR_ARGUMENT;
  if (r->capacity == 0) return ZQ7_ERR_MEMORY;
  const zq7_buffered_reader good = *r;
  uint64_t delivered = 0;
  while (delivered < n) {
    // The next block begins where the valid bytes end: a block at 2 with 16 valid bytes is
    // followed by one at 18.
    if (r->read_position >= r->valid) {
      r->block_position += r->valid;
      r->read_position = 0;
      r->valid = 0;
      uint64_t got = 0;
      if (zq7_stream_read(c, r->stream, r->buffer, r->capacity, &got) != ZQ7_OK || got == 0) {
        // Falls back to the block that was current on entry, even if refills succeeded since. The
        // offset within it is lost, *out_delivered is not written, and dst may already hold part
        // of the data.
        restore(c, r, good.block_position);
        return ZQ7_ERR_STREAM;
      }
      r->valid = got;
    }
    uint64_t take = r->valid - r->read_position;
    if (take > n - delivered) take = n - delivered;
    zq7_mem_copy(c, static_cast<uint8_t*>(dst) + delivered, n - delivered, r->buffer + r->read_position, take);
    r->read_position += take;
    delivered += take;
  }
  *out_delivered = delivered;
  return ZQ7_OK;
}

zq7_retcode zq7_buffered_read_u16(zq7_com_t* c, zq7_buffered_reader* r, uint16_t* out) {
  return readFixed(c, r, out);
}
zq7_retcode zq7_buffered_read_u32(zq7_com_t* c, zq7_buffered_reader* r, uint32_t* out) {
  return readFixed(c, r, out);
}
zq7_retcode zq7_buffered_read_u64(zq7_com_t* c, zq7_buffered_reader* r, uint64_t* out) {
  return readFixed(c, r, out);
}

zq7_retcode zq7_buffered_seek(zq7_com_t* c, zq7_buffered_reader* r, int64_t offset, uint32_t mode) {
  if (!c || !r || mode > 1) return ZQ7_ERR_ARGUMENT;
  if (r->capacity == 0) return ZQ7_ERR_MEMORY;
  uint64_t current = r->block_position + r->read_position;
  // Unsigned wraparound makes negative offsets work: adding uint64_t(-2) to 6 gives 4.
  uint64_t target = mode == 0 ? uint64_t(offset) : current + uint64_t(offset);
  // A relative move within the block needs no stream call. Landing exactly on valid is allowed,
  // since the next read then refills. Absolute moves go to the stream and drop the buffer.
  if (mode == 1 && target >= r->block_position && target - r->block_position <= r->valid) {
    r->read_position = target - r->block_position;
    return ZQ7_OK;
  }
  uint64_t good = r->block_position;
  if (zq7_stream_seek(c, r->stream, target, 0) != ZQ7_OK) {
    restore(c, r, good);
    return ZQ7_ERR_STREAM;
  }
  r->block_position = target;
  r->valid = 0;
  r->read_position = 0;
  return ZQ7_OK;
}

zq7_retcode zq7_buffered_rewind(zq7_com_t* c, zq7_buffered_reader* r) {
  if (!c || !r) return ZQ7_ERR_ARGUMENT;
  if (r->capacity == 0) return ZQ7_ERR_KIND;
  // Returns to the start of the current block, not of the file; the next read fetches that block
  // again.
  r->valid = 0;
  r->read_position = 0;
  return zq7_stream_seek(c, r->stream, r->block_position, 0);
}

uint8_t* zq7_buffered_alloc(zq7_com_t* c, uint32_t pool, uint64_t size) {
  return static_cast<uint8_t*>(zq7_alloc(c, pool, size));
}

void zq7_buffered_free(zq7_com_t* c, uint8_t* buffer) { zq7_free(c, buffer); }
