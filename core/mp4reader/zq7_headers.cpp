// Box, descriptor, compact and extended-type header readers and the small routines
// shared by every box loop.

#include "core/mp4reader/zq7_parse.h"

namespace {

// Compared with bytes 4 to 15 of an extended type. The first four bytes are not part of the match
// and differ from box to box within the family.
const uint8_t kMakerSuffix[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88,
                                  0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

// Applies the size rules to a decoded 32-bit size (and 64-bit size when size is 1).
zq7_retcode finishBoxHeader(uint64_t size, uint32_t headerLength, uint32_t type, uint64_t offset,
                            uint64_t available, zq7_box_header* out) {
  // A 32-bit size of 1 has already been replaced by the 64-bit size, so a 1 seen here came from
  // the 64-bit field and is as impossible as 2 to 7.
  if (size >= 1 && size <= 7) return ZQ7_ERR_FORMAT;
  // Zero means that the box runs to the end of the available range.
  if (size == 0) size = available;
  // A 64-bit size of 12 passes the first check but is less than its 16-byte header, and the
  // payload size would wrap below zero.
  if (size < headerLength) return ZQ7_ERR_FORMAT;
  // A box cut off by its parent is shortened, not refused: size 100 with 40 available and an
  // 8-byte header gives a payload of 32. Callers have made sure that the header itself fits.
  if (size > available) size = available;
  zq7_box_header h;
  h.type = type;
  h.start = offset;
  h.size = size;
  h.payload_offset = offset + headerLength;
  h.payload_size = size - headerLength;
  *out = h;
  return ZQ7_OK;
}

zq7_retcode finishCompactHeader(uint64_t size, uint32_t type, uint64_t offset, uint64_t available,
                                zq7_box_header* out) {
  // The header is a 2-byte size and a 4-byte type. Sizes 0 and 1 have no special meaning in this
  // form and are errors.
  if (size < 6) return ZQ7_ERR_FORMAT;
  if (size > available) size = available;
  *out = zq7_box_header{type, offset, size, offset + 6, size - 6};
  return ZQ7_OK;
}

// The payload must have at least 16 bytes, which both callers check, or the size of the rest would
// wrap.
zq7_retcode decodeExtendedType(const uint8_t* b, uint64_t payload_offset, uint64_t payload_size,
                               zq7_extended_type* out) {
  zq7_extended_type t;
  for (int i = 0; i < 4; ++i) t.words[i] = zq7_be32(b + 4 * i);
  t.rest = zq7_extent{payload_offset + 16, payload_size - 16};
  t.maker = 1;
  for (int i = 0; i < 12; ++i)
    if (b[4 + i] != kMakerSuffix[i]) t.maker = 0;
  *out = t;
  return ZQ7_OK;
}

}  // namespace

zq7_retcode zq7_read_box_header(zq7_com_t* c, void* stream, uint64_t offset, uint64_t available,
                                zq7_box_header* out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (available < 8) return ZQ7_ERR_FORMAT;
  uint8_t b[16];
  if (zq7_stream_read_at(c, stream, offset, b, 8) != ZQ7_OK) return ZQ7_ERR_STREAM;
  uint64_t size = zq7_be32(b);
  uint32_t headerLength = 8;
  if (size == 1) {
    if (available < 16) return ZQ7_ERR_FORMAT;
    // Continues from where the first read left the stream, so nothing may seek in between.
    if (zq7_stream_read_exact(c, stream, b + 8, 8) != ZQ7_OK) return ZQ7_ERR_STREAM;
    size = zq7_be64(b + 8);
    headerLength = 16;
  }
  return finishBoxHeader(size, headerLength, zq7_be32(b + 4), offset, available, out);
}

// The caller guarantees that the block holds the available bytes from offset on. Offsets in the
// result count from the start of the block, not from the start of a file.
zq7_retcode zq7_read_box_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                    uint64_t available, zq7_box_header* out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  if (available < 8) return ZQ7_ERR_FORMAT;
  const uint8_t* b = block + offset;
  uint64_t size = zq7_be32(b);
  uint32_t headerLength = 8;
  if (size == 1) {
    if (available < 16) return ZQ7_ERR_FORMAT;
    size = zq7_be64(b + 8);
    headerLength = 16;
  }
  return finishBoxHeader(size, headerLength, zq7_be32(b + 4), offset, available, out);
}

// Reads a tag byte and a length in groups of seven bits, where a set top bit means that another
// byte follows. The length bytes 81 00 give 1, then 1 * 128 + 0 = 128, with a header of 3 bytes
// and a total of 131.
zq7_retcode zq7_read_descriptor_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                           uint64_t available, zq7_box_header* out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  if (available <= 1) return ZQ7_ERR_FORMAT;
  const uint8_t* b = block + offset;
  // At most four length bytes, and no more than remain after the tag: with 3 bytes available only
  // 2 are looked at.
  uint64_t examined = available - 1 < 4 ? available - 1 : 4;
  uint64_t value = 0;
  uint32_t headerLength = 0;
  for (uint64_t i = 0; i < examined; ++i) {
    value = (value << 7) | (b[1 + i] & 0x7F);
    if ((b[1 + i] & 0x80) == 0) {
      headerLength = uint32_t(i + 2);
      break;
    }
  }
  // No length byte ended the chain within the bytes examined.
  if (headerLength == 0) return ZQ7_ERR_FORMAT;
  uint64_t total = value + headerLength;
  if (total > available) total = available;
  *out = zq7_box_header{b[0], offset, total, offset + headerLength, total - headerLength};
  return ZQ7_OK;
}

zq7_retcode zq7_read_compact_header(zq7_com_t* c, void* stream, uint64_t offset,
                                    uint64_t available, zq7_box_header* out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (available <= 5) return ZQ7_ERR_FORMAT;
  uint8_t b[6];
  if (zq7_stream_read_at(c, stream, offset, b, 6) != ZQ7_OK) return ZQ7_ERR_STREAM;
  return finishCompactHeader(zq7_be16(b), zq7_be32(b + 2), offset, available, out);
}

zq7_retcode zq7_read_compact_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                        uint64_t available, zq7_box_header* out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  if (available <= 5) return ZQ7_ERR_FORMAT;
  const uint8_t* b = block + offset;
  return finishCompactHeader(zq7_be16(b), zq7_be32(b + 2), offset, available, out);
}

zq7_retcode zq7_read_extended_type(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_extended_type* out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  // Checked before reading, since the decoder subtracts these 16 bytes from the payload size.
  if (payload_size < 16) return ZQ7_ERR_FORMAT;
  uint8_t b[16];
  if (zq7_stream_read_at(c, stream, payload_offset, b, 16) != ZQ7_OK) return ZQ7_ERR_STREAM;
  return decodeExtendedType(b, payload_offset, payload_size, out);
}

zq7_retcode zq7_read_extended_type_mem(zq7_com_t* c, const uint8_t* block,
                                       uint64_t payload_offset, uint64_t payload_size,
                                       zq7_extended_type* out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  if (payload_size < 16) return ZQ7_ERR_FORMAT;
  return decodeExtendedType(block + payload_offset, payload_offset, payload_size, out);
}

// On success the caller owns the buffer and returns it with zq7_free. An empty payload gives a
// null pointer with ZQ7_OK, so null alone is no sign of failure. After an error the output is left
// untouched.
zq7_retcode zq7_payload_to_memory(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                  uint8_t** out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (length == 0) {
    *out = nullptr;
    return ZQ7_OK;
  }
  auto* buffer = static_cast<uint8_t*>(zq7_alloc(c, 1, length));
  if (!buffer) return ZQ7_ERR_MEMORY;
  if (zq7_stream_read_at(c, stream, offset, buffer, length) != ZQ7_OK) {
    zq7_free(c, buffer);
    return ZQ7_ERR_STREAM;
  }
  *out = buffer;
  return ZQ7_OK;
}

zq7_retcode zq7_copy_from_memory(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                 uint64_t length, int string_mode, uint8_t** out,
                                 uint64_t* out_length) {
  if (!c || !out || !out_length || (length && !block)) return ZQ7_ERR_ARGUMENT;
  if (length == 0) {
    *out = nullptr;
    *out_length = 0;
    return ZQ7_OK;
  }
  const uint8_t* src = block + offset;
  // In string mode the copy stops at the first NUL and gets a terminator of its own: "abc" in an
  // 8-byte field keeps 3 bytes and reports 4. A field that starts with a NUL still yields a
  // one-byte empty string, but a length of 0 has already returned null.
  uint64_t keep = string_mode ? zq7_strnlen(reinterpret_cast<const char*>(src), length) : length;
  uint64_t total = string_mode ? keep + 1 : keep;
  auto* buffer = static_cast<uint8_t*>(zq7_alloc(c, 1, total));
  if (!buffer) return ZQ7_ERR_MEMORY;
  if (keep) zq7_mem_copy(c, buffer, total, src, keep);  // the pool zero-fills the NUL
  *out = buffer;
  *out_length = total;
  return ZQ7_OK;
}

zq7_retcode zq7_clamp_entry_count(uint64_t available, uint64_t entry_size, uint64_t declared,
                                  uint32_t* out) {
  if (entry_size == 0 || !out) return ZQ7_ERR_ARGUMENT;
  // Rounds down, so a partial last entry is not counted: 48 bytes at 20 per entry hold 2, even
  // when 3 are declared.
  uint64_t fits = available / entry_size;
  uint64_t count = declared < fits ? declared : fits;
  if (count > UINT32_MAX) return ZQ7_ERR_RANGE;
  *out = uint32_t(count);
  return ZQ7_OK;
}

zq7_retcode zq7_tfra_entry_length(uint32_t version_flags, uint32_t length_sizes, uint32_t* out) {
  // Refuses versions above 1, whose entry layout is not known here.
  if (!out || version_flags > 0x01FFFFFFu) return ZQ7_ERR_ARGUMENT;
  // Time and offset take 8 bytes each in version 1 and 4 in version 0; the other 3 bytes are the
  // minimum of one byte for each of the three numbers that follow.
  uint32_t length = (version_flags >> 24) == 1 ? 19 : 11;
  // Each 2-bit field stores a byte length minus one, so 0x3F in version 0 gives 11 + 9 = 20.
  length += ((length_sizes >> 4) & 3) + ((length_sizes >> 2) & 3) + (length_sizes & 3);
  *out = length;
  return ZQ7_OK;
}
