// Fixed-layout box heads. Heads are read into a small local buffer: even the readers
// that take a whole payload need at most the bytes of their longest layout, so a box
// that claims a huge payload never drives an allocation.

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

constexpr uint64_t kMaxHead = 1028;  // "bloc"

bool badArgs(zq7_com_t* c, const zq7_source* s, const void* out) {
  return !c || !s || (!s->stream && !s->block) || !out;
}

// count bytes at offset: a view into the block, or read from the stream into buf.
zq7_retcode fetch(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t count,
                  uint8_t (&buf)[kMaxHead], const uint8_t** out) {
  if (s->block) {
    *out = s->block + offset;
    return ZQ7_OK;
  }
  if (zq7_stream_read_at(c, s->stream, offset, buf, count) != ZQ7_OK) return ZQ7_ERR_STREAM;
  *out = buf;
  return ZQ7_OK;
}

uint32_t version(uint32_t vf) { return vf >> 24; }

zq7_extent after(uint64_t offset, uint64_t size, uint64_t head) {
  return zq7_extent{offset + head, size - head};
}

// Reads a head of `need` bytes (at least `minimum` present), version-0 rule optional.
template <typename Record, typename Fill>
zq7_retcode readHead(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                     uint64_t need, bool version0, Record* out, Fill fill) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  if (size < need) return ZQ7_ERR_FORMAT;
  uint8_t buf[kMaxHead];
  const uint8_t* b = nullptr;
  if (zq7_retcode rc = fetch(c, s, offset, need, buf, &b)) return rc;
  if (version0 && b[0] != 0) return ZQ7_ERR_FORMAT;
  Record r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  fill(b, r);
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

// Layout shared by "mdhd", "mvhd" and "tkhd": times widened by version.
struct Times {
  uint32_t vf;
  uint64_t creation, modification, duration;
  uint32_t middle;  // timescale or track ID
  uint64_t restAt;  // where the fields after the times begin
};

// Reads the versioned times head plus `rest` more bytes; trackStyle adds the reserved
// word between track ID and duration.
zq7_retcode readTimes(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                      uint64_t minimum, uint64_t rest, bool trackStyle, uint8_t (&buf)[kMaxHead],
                      const uint8_t** bytes, Times* t) {
  if (size < minimum) return ZQ7_ERR_FORMAT;
  uint64_t v0 = 20 + (trackStyle ? 4 : 0), v1 = 32 + (trackStyle ? 4 : 0);
  uint64_t want = size < v1 + rest ? size : v1 + rest;
  const uint8_t* b = nullptr;
  if (zq7_retcode rc = fetch(c, s, offset, want, buf, &b)) return rc;
  Times r{};
  r.vf = zq7_be32(b);
  if (version(r.vf) == 0 && size >= v0 + rest) {
    r.creation = zq7_be32(b + 4);
    r.modification = zq7_be32(b + 8);
    r.middle = zq7_be32(b + 12);
    r.duration = zq7_be32(b + (trackStyle ? 20 : 16));
    r.restAt = v0;
  } else if (version(r.vf) == 1 && size >= v1 + rest) {
    r.creation = zq7_be64(b + 4);
    r.modification = zq7_be64(b + 12);
    r.middle = zq7_be32(b + 20);
    r.duration = zq7_be64(b + (trackStyle ? 28 : 24));
    r.restAt = v1;
  } else {
    return ZQ7_ERR_FORMAT;
  }
  *bytes = b;
  *t = r;
  return ZQ7_OK;
}

void readMatrix(const uint8_t* b, uint32_t (&m)[9]) {
  for (int i = 0; i < 9; ++i) m[i] = zq7_be32(b + 4 * i);
}

}  // namespace

zq7_retcode zq7_read_mdhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mdhd_info* out) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  uint8_t buf[kMaxHead];
  const uint8_t* b = nullptr;
  Times t;
  if (zq7_retcode rc = readTimes(c, s, offset, size, 24, 4, false, buf, &b, &t)) return rc;
  zq7_mdhd_info r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  r.version_flags = t.vf;
  r.creation_time = t.creation;
  r.modification_time = t.modification;
  r.timescale = t.middle;
  r.duration = t.duration;
  r.language = zq7_be16(b + t.restAt) & 0x7FFF;
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

zq7_retcode zq7_read_mvhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mvhd_info* out) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  uint8_t buf[kMaxHead];
  const uint8_t* b = nullptr;
  Times t;
  if (zq7_retcode rc = readTimes(c, s, offset, size, 100, 80, false, buf, &b, &t)) return rc;
  zq7_mvhd_info r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  r.version_flags = t.vf;
  r.creation_time = t.creation;
  r.modification_time = t.modification;
  r.timescale = t.middle;
  r.duration = t.duration;
  const uint8_t* p = b + t.restAt;
  r.rate = zq7_be32(p);
  r.volume = zq7_be16(p + 4);
  readMatrix(p + 16, r.matrix);
  r.next_track_id = zq7_be32(p + 76);
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

zq7_retcode zq7_read_tkhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_tkhd_info* out) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  uint8_t buf[kMaxHead];
  const uint8_t* b = nullptr;
  Times t;
  if (zq7_retcode rc = readTimes(c, s, offset, size, 84, 60, true, buf, &b, &t)) return rc;
  zq7_tkhd_info r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  r.version_flags = t.vf;
  r.creation_time = t.creation;
  r.modification_time = t.modification;
  r.track_id = t.middle;
  r.duration = t.duration;
  const uint8_t* p = b + t.restAt;
  r.layer = zq7_be16(p + 8);
  r.alternate_group = zq7_be16(p + 10);
  r.volume = zq7_be16(p + 12);
  readMatrix(p + 16, r.matrix);
  r.width = zq7_be32(p + 52);
  r.height = zq7_be32(p + 56);
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

zq7_retcode zq7_read_hdlr(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_hdlr_info* out) {
  return readHead(c, s, offset, size, 24, true, out, [&](const uint8_t* b, zq7_hdlr_info& r) {
    r.version_flags = zq7_be32(b);
    r.handler_type = zq7_be32(b + 8);
    r.name = after(offset, size, 24);
  });
}

zq7_retcode zq7_read_vmhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_vmhd_info* out) {
  return readHead(c, s, offset, size, 12, true, out, [](const uint8_t* b, zq7_vmhd_info& r) {
    r.version_flags = zq7_be32(b);
    r.graphics_mode = zq7_be16(b + 4);
    for (int i = 0; i < 3; ++i) r.opcolor[i] = zq7_be16(b + 6 + 2 * i);
  });
}

zq7_retcode zq7_read_smhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_smhd_info* out) {
  return readHead(c, s, offset, size, 8, true, out, [](const uint8_t* b, zq7_smhd_info& r) {
    r.version_flags = zq7_be32(b);
    r.balance = zq7_be16(b + 4);
  });
}

zq7_retcode zq7_read_pssh_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_pssh_head* out) {
  return readHead(c, s, offset, size, 24, true, out, [&](const uint8_t* b, zq7_pssh_head& r) {
    r.version_flags = zq7_be32(b);
    for (int i = 0; i < 16; ++i) r.system_id[i] = b[4 + i];
    uint64_t declared = zq7_be32(b + 20);
    r.data = zq7_extent{offset + 24, declared < size - 24 ? declared : size - 24};
  });
}

zq7_retcode zq7_read_fullbox_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                  uint64_t size, zq7_fullbox_head* out) {
  return readHead(c, s, offset, size, 4, true, out, [&](const uint8_t* b, zq7_fullbox_head& r) {
    r.version_flags = zq7_be32(b);
    r.body = after(offset, size, 4);
  });
}

zq7_retcode zq7_read_counted_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                  uint64_t size, zq7_counted_head* out) {
  return readHead(c, s, offset, size, 8, true, out, [&](const uint8_t* b, zq7_counted_head& r) {
    r.version_flags = zq7_be32(b);
    r.value = zq7_be32(b + 4);
    r.body = after(offset, size, 8);
  });
}

zq7_retcode zq7_read_ftyp_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_ftyp_head* out) {
  return readHead(c, s, offset, size, 8, false, out, [&](const uint8_t* b, zq7_ftyp_head& r) {
    r.major_brand = zq7_be32(b);
    r.minor_version = zq7_be32(b + 4);
    r.brands = after(offset, size, 8);
  });
}

zq7_retcode zq7_read_elst_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_elst_head* out) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  zq7_elst_head r;
  zq7_retcode rc =
      readHead(c, s, offset, size, 8, false, &r, [&](const uint8_t* b, zq7_elst_head& h) {
        h.version_flags = zq7_be32(b);
        h.entry_count = zq7_be32(b + 4);
        h.body = after(offset, size, 8);
      });
  if (rc != ZQ7_OK) return rc;
  if (version(r.version_flags) > 1) return ZQ7_ERR_FORMAT;
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_bloc(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_bloc_info* out) {
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  zq7_bloc_info r;
  zq7_retcode rc =
      readHead(c, s, offset, size, 1028, false, &r, [&](const uint8_t* b, zq7_bloc_info& h) {
        h.version_flags = zq7_be32(b);
        zq7_mem_copy(c, h.base_location, 256, b + 4, 256);
        zq7_mem_copy(c, h.purchase_location, 256, b + 260, 256);
      });
  if (rc != ZQ7_OK) return rc;
  if (version(r.version_flags) != 0) return ZQ7_ERR_FORMAT;
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

zq7_retcode zq7_read_profile_entry(zq7_com_t* c, const zq7_source* s, zq7_profile_kind kind,
                                   uint64_t offset, uint64_t size, zq7_profile_entry* out) {
  static const struct {
    uint64_t minimum;
    uint32_t values;
  } kLayouts[] = {{12, 1}, {44, 10}, {36, 8}, {16, 3}, {16, 3}};
  if (kind > ZQ7_PROFILE_PPRF) return ZQ7_ERR_ARGUMENT;
  const auto& layout = kLayouts[kind];
  return readHead(c, s, offset, size, layout.minimum, true, out,
                  [&](const uint8_t* b, zq7_profile_entry& r) {
                    r.version_flags = zq7_be32(b);
                    for (uint32_t i = 0; i < layout.values; ++i) r.values[i] = zq7_be32(b + 4 + 4 * i);
                  });
}

zq7_retcode zq7_read_mtdt_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_mtdt_head* out) {
  return readHead(c, s, offset, size, 2, false, out, [&](const uint8_t* b, zq7_mtdt_head& r) {
    r.entry_count = zq7_be16(b);
    r.body = after(offset, size, 2);
  });
}

zq7_retcode zq7_read_metadata_entry_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                         uint64_t size, zq7_metadata_entry_head* out) {
  return readHead(c, s, offset, size, 4, false, out,
                  [&](const uint8_t* b, zq7_metadata_entry_head& r) {
                    r.first = zq7_be16(b);
                    r.second = zq7_be16(b + 2);
                    r.body = after(offset, size, 4);
                  });
}

zq7_retcode zq7_read_mthd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mthd_info* out) {
  // The last 8 bytes of the 24-byte minimum are not read.
  if (badArgs(c, s, out)) return ZQ7_ERR_ARGUMENT;
  if (size < 24) return ZQ7_ERR_FORMAT;
  return readHead(c, s, offset, size, 16, true, out, [](const uint8_t* b, zq7_mthd_info& r) {
    r.version_flags = zq7_be32(b);
    for (int i = 0; i < 3; ++i) r.values[i] = zq7_be32(b + 4 + 4 * i);
  });
}

// ---- brands and progressive download entries ----

zq7_retcode zq7_ftyp_has_brand(zq7_com_t* c, void* stream, uint64_t brands_offset,
                               uint64_t brands_length, uint32_t brand, uint32_t* out_flag) {
  if (!c || !stream || !out_flag) return ZQ7_ERR_ARGUMENT;
  if (brands_length < 4) return ZQ7_ERR_ABSENT;
  uint8_t* list = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, brands_offset, brands_length, &list))
    return rc;
  uint32_t flag = 0;
  for (uint64_t i = 0; i + 4 <= brands_length; i += 4)
    if (zq7_be32(list + i) == brand) flag = 1;
  zq7_free(c, list);
  *out_flag = flag;
  return ZQ7_OK;
}

zq7_retcode zq7_ftyp_nth_brand(zq7_com_t* c, void* stream, uint64_t brands_offset,
                               uint64_t brands_length, uint32_t n, uint32_t* out_brand) {
  if (!c || !stream || !out_brand) return ZQ7_ERR_ARGUMENT;
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  if (brands_length < 4 || brands_length / 4 < n) return ZQ7_ERR_ABSENT;
  uint32_t brand = 0;
  if (zq7_stream_seek(c, stream, brands_offset + uint64_t(n - 1) * 4, 0) != ZQ7_OK ||
      zq7_stream_read_u32be(c, stream, &brand) != ZQ7_OK)
    return ZQ7_ERR_STREAM;
  *out_brand = brand;
  return ZQ7_OK;
}

zq7_retcode zq7_pdin_nth_entry(zq7_com_t* c, void* stream, uint64_t entries_offset,
                               uint64_t entries_length, uint32_t n, uint32_t* out_rate,
                               uint32_t* out_initial_delay) {
  if (!c || !stream || !out_rate || !out_initial_delay || n == 0) return ZQ7_ERR_ARGUMENT;
  if (n > entries_length / 8) return ZQ7_ERR_ABSENT;
  uint32_t rate = 0, delay = 0;
  if (zq7_stream_seek(c, stream, entries_offset + uint64_t(n - 1) * 8, 0) != ZQ7_OK ||
      zq7_stream_read_u32be(c, stream, &rate) != ZQ7_OK ||
      zq7_stream_read_u32be(c, stream, &delay) != ZQ7_OK)
    return ZQ7_ERR_STREAM;
  *out_rate = rate;
  *out_initial_delay = delay;
  return ZQ7_OK;
}
