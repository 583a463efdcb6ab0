// Field readers over memory. Every length and count is checked against the bytes left
// before anything is read or allocated.

#include "core/mp4reader/zq7_fields.h"

namespace {

// Reads a fixed head of `need` bytes; rest begins at `restAt` (or `need` when 0).
template <typename Record, typename Fill>
zq7_retcode fixedHead(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                      uint64_t need, bool version0, Record* out, Fill fill) {
  // Null arguments are reported ahead of a short buffer. The record is built in a local and copied
  // out only at the end, so a failed call leaves *out as it was.
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  if (avail < need) return ZQ7_ERR_FORMAT;
  const uint8_t* b = buf + pos;
  // The first byte of a versioned box is its version, and the layouts read here are those of
  // version 0. Callers that ask for this check need at least 4 bytes, so b[0] is in range.
  if (version0 && b[0] != 0) return ZQ7_ERR_FORMAT;
  Record r;
  // Zeroing first gives a null or 0 to each field that fill does not set, such as an owned pointer
  // or a string reference that the caller adds later.
  zq7_mem_fill(c, &r, 0, sizeof r);
  fill(b, r);
  // Positions count from the start of buf, not from pos. With pos 100, avail 30 and need 28, the
  // rest begins at 128 and has 2 bytes. The length check above keeps the subtraction from
  // wrapping.
  r.rest_pos = pos + need;
  r.rest_size = avail - need;
  zq7_mem_copy(c, out, sizeof *out, &r, sizeof r);
  return ZQ7_OK;
}

// A NUL-terminated string at p within left bytes; 4096 without its terminator.
zq7_retcode terminated(uint64_t pos, const uint8_t* p, uint64_t left, zq7_string_ref* out) {
  uint64_t n = zq7_strnlen(reinterpret_cast<const char*>(p), left);
  // zq7_strnlen gives left when it meets no NUL, so an unterminated or empty range is a format
  // error. The stored length counts the NUL: "ab" with its terminator gives 3, and adding that to
  // the position lands just past the string.
  if (n == left) return ZQ7_ERR_FORMAT;
  *out = zq7_string_ref{pos, n + 1};
  return ZQ7_OK;
}

// The caller owns the copy. The callers here skip the call when there are no bytes to copy, so
// they can treat null as a failed allocation.
uint8_t* ownedCopy(zq7_com_t* c, const uint8_t* src, uint64_t n) {
  auto* copy = static_cast<uint8_t*>(zq7_alloc(c, 1, n));
  if (copy) zq7_mem_copy(c, copy, n, src, n);
  return copy;
}

}  // namespace

zq7_retcode zq7_read_iod_head(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                              zq7_iod_head* out) {
  // Bit 0x20 of the second byte marks the URL form, which has a URL where the profile levels would
  // be, so those bytes must not be read as levels. The inner choice keeps the rule that a null
  // argument wins over a format error.
  if (buf && avail >= 7 && (buf[pos + 1] & 0x20)) return c && out ? ZQ7_ERR_FORMAT : ZQ7_ERR_ARGUMENT;
  return fixedHead(c, buf, pos, avail, 7, false, out, [](const uint8_t* b, zq7_iod_head& r) {
    // The word is kept whole; the ID is its upper ten bits, so 0x004F holds ID 1.
    r.od_word = zq7_be16(b);
    r.od_profile_level = b[2];
    r.scene_profile_level = b[3];
    r.audio_profile_level = b[4];
    r.visual_profile_level = b[5];
    r.graphics_profile_level = b[6];
  });
}

zq7_retcode zq7_read_es_id_inc(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                               zq7_es_id_inc* out) {
  return fixedHead(c, buf, pos, avail, 4, false, out,
                   [](const uint8_t* b, zq7_es_id_inc& r) { r.track_id = zq7_be32(b); });
}

zq7_retcode zq7_read_stsd_head(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                               zq7_stsd_head* out) {
  return fixedHead(c, buf, pos, avail, 8, true, out, [](const uint8_t* b, zq7_stsd_head& r) {
    r.version_flags = zq7_be32(b);
    r.entry_count = zq7_be32(b + 4);
  });
}

zq7_retcode zq7_read_od_head(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                             zq7_od_head* out) {
  // The same URL test as for the initial descriptor, but two bytes are enough here because no
  // profile levels follow.
  if (buf && avail >= 2 && (buf[pos + 1] & 0x20)) return c && out ? ZQ7_ERR_FORMAT : ZQ7_ERR_ARGUMENT;
  return fixedHead(c, buf, pos, avail, 2, false, out,
                   [](const uint8_t* b, zq7_od_head& r) { r.od_word = zq7_be16(b); });
}

zq7_retcode zq7_read_es_id_ref(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                               zq7_es_id_ref* out) {
  return fixedHead(c, buf, pos, avail, 2, false, out,
                   [](const uint8_t* b, zq7_es_id_ref& r) { r.ref_index = zq7_be16(b); });
}

zq7_retcode zq7_read_ipmp_pointer(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                  zq7_ipmp_pointer* out) {
  return fixedHead(c, buf, pos, avail, 1, false, out,
                   [](const uint8_t* b, zq7_ipmp_pointer& r) { r.descriptor_id = b[0]; });
}

zq7_retcode zq7_read_ipmp_descriptor(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                     uint64_t avail, zq7_ipmp_descriptor* out) {
  zq7_ipmp_descriptor r;
  // The head goes into a local so that the copied data can join it before anything reaches *out.
  // fixedHead has also checked c and buf by the time they are used below.
  zq7_retcode rc = fixedHead(c, buf, pos, avail, 3, false, &r,
                             [](const uint8_t* b, zq7_ipmp_descriptor& d) {
                               d.descriptor_id = b[0];
                               d.ipmps_type = zq7_be16(b + 1);
                             });
  if (rc != ZQ7_OK) return rc;
  // All bytes after the first three are data, so nothing is left as rest. The bytes 7, 0, 9, 'd',
  // 'a' give ID 7, type 9 and a data_length of 2. With exactly three bytes, data stays null and
  // the call succeeds.
  if (avail > 3) {
    r.data = ownedCopy(c, buf + pos + 3, avail - 3);
    if (!r.data) return ZQ7_ERR_MEMORY;
    r.data_length = avail - 3;
  }
  r.rest_pos = pos + avail;
  r.rest_size = 0;
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_visual_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                  zq7_visual_entry* out) {
  // The 78 bytes are the 8 common to sample entries plus 70 for video; rest then begins at the
  // first child box. Both resolutions stay in 16.16 fixed point, so 72 dpi reads as 0x00480000.
  return fixedHead(c, buf, pos, avail, 78, false, out, [&](const uint8_t* b, zq7_visual_entry& r) {
    r.data_reference_index = zq7_be16(b + 6);
    r.width = zq7_be16(b + 24);
    r.height = zq7_be16(b + 26);
    r.horizresolution = zq7_be32(b + 28);
    r.vertresolution = zq7_be32(b + 32);
    r.frame_count = zq7_be16(b + 40);
    // The name field is copied raw: its first byte is the length of the text, and no NUL is added.
    zq7_mem_copy(c, r.compressorname, 32, b + 42, 32);
    r.depth = zq7_be16(b + 74);
  });
}

zq7_retcode zq7_read_audio_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                 zq7_audio_entry* out) {
  return fixedHead(c, buf, pos, avail, 28, false, out, [](const uint8_t* b, zq7_audio_entry& r) {
    r.data_reference_index = zq7_be16(b + 6);
    r.channelcount = zq7_be16(b + 16);
    r.samplesize = zq7_be16(b + 18);
    // The rate stays in 16.16 fixed point, so 48000 Hz reads as 0xBB800000.
    r.samplerate = zq7_be32(b + 24);
  });
}

zq7_retcode zq7_read_audio_entry_short(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                       uint64_t avail, zq7_audio_entry* out) {
  return fixedHead(c, buf, pos, avail, 28, false, out, [](const uint8_t* b, zq7_audio_entry& r) {
    r.data_reference_index = zq7_be16(b + 6);
    r.channelcount = zq7_be16(b + 16);
    r.samplesize = zq7_be16(b + 18);
    // Only the upper half of the 16.16 rate is read, so the same bytes give plain 48000 here. This
    // is the one difference from zq7_read_audio_entry, and a caller must know which of the two
    // filled its record.
    r.samplerate = zq7_be16(b + 24);
  });
}

zq7_retcode zq7_read_graphics_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                    uint64_t avail, zq7_graphics_entry* out) {
  // The number in each value name is its byte offset in the entry. Bytes 10 to 11 and 29 to 31 are
  // not kept, but they count towards the 32, so rest begins after them.
  return fixedHead(c, buf, pos, avail, 32, false, out, [](const uint8_t* b, zq7_graphics_entry& r) {
    r.data_reference_index = zq7_be16(b + 6);
    r.value8 = zq7_be16(b + 8);
    r.value12 = zq7_be16(b + 12);
    r.value14 = zq7_be16(b + 14);
    r.value16 = zq7_be32(b + 16);
    r.value20 = zq7_be32(b + 20);
    r.value24 = zq7_be16(b + 24);
    r.value26 = zq7_be16(b + 26);
    r.value28 = b[28];
  });
}

zq7_retcode zq7_read_plain_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                 zq7_plain_entry_kind kind, zq7_plain_entry* out) {
  // ZQ7_ENTRY_PKDT is taken as the highest kind, so a kind added after it is refused until this
  // bound moves.
  if (kind > ZQ7_ENTRY_PKDT) return ZQ7_ERR_ARGUMENT;
  // Two kinds have four more fixed bytes. They are stepped over, not stored, so that rest begins
  // behind them.
  uint64_t need = kind == ZQ7_ENTRY_BKDT || kind == ZQ7_ENTRY_PKDT ? 12 : 8;
  return fixedHead(c, buf, pos, avail, need, false, out, [](const uint8_t* b, zq7_plain_entry& r) {
    r.data_reference_index = zq7_be16(b + 6);
  });
}

zq7_retcode zq7_read_subtitle_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                    uint64_t avail, zq7_subtitle_entry* out) {
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  // Nine bytes only let the loop start. Each of the three strings needs at least its NUL, so the
  // shortest entry that passes is 8 + 3 = 11 bytes.
  if (avail < 9) return ZQ7_ERR_FORMAT;
  zq7_subtitle_entry r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  r.data_reference_index = zq7_be16(buf + pos + 6);
  uint64_t at = 8;
  zq7_string_ref* fields[3] = {&r.name_space, &r.schema_location, &r.auxiliary_mime_types};
  for (zq7_string_ref* f : fields) {
    if (at >= avail) return ZQ7_ERR_FORMAT;
    // The references point into buf and nothing is copied, so they are of use only while buf
    // lives. For the bytes "ab", NUL, NUL, NUL, at goes from 8 to 11, 12 and 13.
    if (zq7_retcode rc = terminated(pos + at, buf + pos + at, avail - at, f)) return rc;
    at += f->length;
  }
  r.rest_pos = pos + at;
  r.rest_size = avail - at;
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_esds_head(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                               zq7_esds_head* out) {
  return fixedHead(c, buf, pos, avail, 4, true, out,
                   [](const uint8_t* b, zq7_esds_head& r) { r.version_flags = zq7_be32(b); });
}

zq7_retcode zq7_read_es_descriptor(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                   zq7_es_descriptor* out) {
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  if (avail < 3) return ZQ7_ERR_FORMAT;
  const uint8_t* b = buf + pos;
  zq7_es_descriptor r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  r.es_id = zq7_be16(b);
  r.flags = b[2];
  uint64_t at = 3;
  // The optional fields come in a fixed order, each present only if its flag bit is set. at moves
  // past each one, so these blocks must keep their order.
  if (r.flags & 0x80) {
    if (avail - at < 2) return ZQ7_ERR_FORMAT;
    r.depends_on_es_id = zq7_be16(b + at);
    at += 2;
  }
  if (r.flags & 0x40) {
    // The first test makes the length byte readable, and the second makes the URL fit behind it.
    // With 4 bytes left, a length of 3 passes and 4 fails.
    if (avail - at < 1 || avail - at - 1 < b[at]) return ZQ7_ERR_FORMAT;
    uint64_t length = b[at++];
    // An empty URL leaves url null. The copy gets no terminator, so url_length is its only bound.
    if (length) {
      r.url = ownedCopy(c, b + at, length);
      if (!r.url) return ZQ7_ERR_MEMORY;
      r.url_length = length;
    }
    at += length;
  }
  if (r.flags & 0x20) {
    if (avail - at < 2) {
      // This is the one format error that can come after the URL was copied. *out is not written,
      // so the copy has to be freed here.
      zq7_free(c, r.url);
      return ZQ7_ERR_FORMAT;
    }
    r.ocr_es_id = zq7_be16(b + at);
    at += 2;
  }
  r.rest_pos = pos + at;
  r.rest_size = avail - at;
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_decoder_config(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                    uint64_t avail, zq7_decoder_config* out) {
  return fixedHead(c, buf, pos, avail, 13, false, out, [](const uint8_t* b, zq7_decoder_config& r) {
    r.object_type_indication = b[0];
    // The byte is stored unsplit: the upper six bits are the stream type and the next one is the
    // upstream flag. 0x15 holds type 5 with the flag clear.
    r.stream_type_byte = b[1];
    r.buffer_size_db = zq7_be24(b + 2);
    r.max_bitrate = zq7_be32(b + 5);
    r.avg_bitrate = zq7_be32(b + 9);
  });
}

zq7_retcode zq7_read_parameter_sets(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                    uint64_t avail, uint32_t count, zq7_parameter_sets* list,
                                    uint64_t* end) {
  if (!c || !buf || !list || !end) return ZQ7_ERR_ARGUMENT;
  uint64_t at = 0;
  // The loop also ends when fewer than two bytes are left, and that counts as success. The list
  // can then be shorter than count, so walk the list and do not rely on count.
  for (uint32_t i = 0; i < count && avail - at >= 2; ++i) {
    uint16_t length = zq7_be16(buf + pos + at);
    at += 2;
    if (length > avail - at) return ZQ7_ERR_FORMAT;
    auto* set = zq7_new<zq7_parameter_set>(c);
    if (!set) return ZQ7_ERR_MEMORY;
    if (length) {
      set->data = ownedCopy(c, buf + pos + at, length);
      if (!set->data) {
        // The new node is not in the list yet, so no release of the list would reach it. Sets
        // appended earlier stay there, and after an error the caller has to release them.
        zq7_free(c, set);
        return ZQ7_ERR_MEMORY;
      }
    }
    set->length = length;
    zq7_list_append(list->head, list->tail, set);
    at += length;
  }
  *end = pos + at;
  return ZQ7_OK;
}

void zq7_release_parameter_sets(zq7_com_t* c, zq7_parameter_sets* list) {
  if (!c || !list) return;
  // The data buffers go first, because they can only be reached through the nodes that
  // zq7_list_release frees.
  for (zq7_parameter_set* s = list->head; s; s = s->next) zq7_free(c, s->data);
  zq7_list_release(c, list->head, list->tail);
}

void zq7_release_avc_config(zq7_com_t* c, zq7_avc_config* config) {
  // This also works on a config that was read only in part, since the lists start out zeroed and
  // hold whole sets only.
  if (!c || !config) return;
  zq7_release_parameter_sets(c, &config->sps);
  zq7_release_parameter_sets(c, &config->pps);
  zq7_release_parameter_sets(c, &config->sps_ext);
}

namespace {

// Needs at least 6 bytes, which zq7_read_avc_config checks. On an error, r keeps the sets read so
// far and the caller releases them.
zq7_retcode readAvc(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                    zq7_avc_config& r) {
  const uint8_t* b = buf + pos;
  r.configuration_version = b[0];
  r.profile_indication = b[1];
  r.profile_compatibility = b[2];
  r.level_indication = b[3];
  r.length_size_byte = b[4];
  r.sps_count_byte = b[5];
  uint64_t end = 0, limit = pos + avail;
  // The set count is the lower five bits of the sixth byte: 0xE1 means one set. end and limit are
  // both positions in buf, so they can be compared directly.
  if (zq7_retcode rc = zq7_read_parameter_sets(c, buf, pos + 6, avail - 6, b[5] & 0x1F, &r.sps, &end))
    return rc;
  // The count byte of the next list must still be there, even if that count is 0.
  if (end >= limit) return ZQ7_ERR_FORMAT;
  r.pps_count = buf[end];
  if (zq7_retcode rc = zq7_read_parameter_sets(c, buf, end + 1, limit - end - 1, r.pps_count,
                                               &r.pps, &end))
    return rc;
  uint8_t p = r.profile_indication;
  // Only these profiles carry the extension. If fewer than its four fixed bytes remain, it counts
  // as absent: has_extension stays 0 and the bytes are left in rest. The first three bytes are
  // stored unmasked, with whatever their upper bits hold.
  if ((p == 100 || p == 110 || p == 122 || p == 144) && limit - end >= 4) {
    r.chroma_format = buf[end];
    r.bit_depth_luma_minus8 = buf[end + 1];
    r.bit_depth_chroma_minus8 = buf[end + 2];
    r.sps_ext_count = buf[end + 3];
    if (zq7_retcode rc = zq7_read_parameter_sets(c, buf, end + 4, limit - end - 4,
                                                 r.sps_ext_count, &r.sps_ext, &end))
      return rc;
    r.has_extension = 1;
  }
  r.rest_pos = end;
  r.rest_size = limit - end;
  return ZQ7_OK;
}

}  // namespace

zq7_retcode zq7_read_avc_config(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                zq7_avc_config* out) {
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  if (avail < 6) return ZQ7_ERR_FORMAT;
  zq7_avc_config r;
  zq7_mem_fill(c, &r, 0, sizeof r);
  // The work is done on a local, so a failure can release the partial lists without touching *out.
  if (zq7_retcode rc = readAvc(c, buf, pos, avail, r)) {
    zq7_release_avc_config(c, &r);
    return rc;
  }
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_stereo_property(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                     uint64_t avail, zq7_stereo_property* out) {
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  if (avail < 1) return ZQ7_ERR_FORMAT;
  // The first byte decides how long the head is, so it is looked at before fixedHead is called.
  // 0x25 gives mode 1 and value 5, and modes 1 and 2 need 1 + 3 * 2 = 7 bytes. In other modes
  // values stays zero.
  uint8_t mode = buf[pos] >> 5;
  bool values = mode == 1 || mode == 2;
  return fixedHead(c, buf, pos, avail, values ? 7 : 1, false, out,
                   [&](const uint8_t* b, zq7_stereo_property& r) {
                     r.mode = mode;
                     r.value = b[0] & 0x1F;
                     if (values)
                       for (int i = 0; i < 3; ++i) r.values[i] = zq7_be16(b + 1 + 2 * i);
                   });
}

zq7_retcode zq7_read_frma(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_frma* out) {
  return fixedHead(c, buf, pos, avail, 4, false, out,
                   [](const uint8_t* b, zq7_frma& r) { r.data_format = zq7_be32(b); });
}

zq7_retcode zq7_read_schm(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_schm* out) {
  zq7_schm r;
  zq7_retcode rc = fixedHead(c, buf, pos, avail, 12, true, &r, [](const uint8_t* b, zq7_schm& s) {
    s.version_flags = zq7_be32(b);
    s.scheme_type = zq7_be32(b + 4);
    s.scheme_version = zq7_be32(b + 8);
  });
  if (rc != ZQ7_OK) return rc;
  // Flag bit 1 announces a URI after the fixed 12 bytes. It is kept as a reference into buf, and
  // rest moves past its NUL: with 20 bytes and a URI of 4 including the NUL, 4 are left. If the
  // flag is set but no bytes follow, scheme_uri stays zero and the call succeeds.
  if ((r.version_flags & 1) && avail > 12) {
    if (zq7_retcode e = terminated(pos + 12, buf + pos + 12, avail - 12, &r.scheme_uri)) return e;
    r.rest_pos += r.scheme_uri.length;
    r.rest_size -= r.scheme_uri.length;
  }
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_tenc(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_tenc* out) {
  return fixedHead(c, buf, pos, avail, 24, true, out, [&](const uint8_t* b, zq7_tenc& r) {
    r.version_flags = zq7_be32(b);
    // Bytes 4 to 6 are read as one number, so the two reserved bytes before the protection byte
    // are part of it.
    r.default_is_protected = zq7_be24(b + 4);
    r.default_per_sample_iv_size = b[7];
    zq7_mem_copy(c, r.default_kid, 16, b + 8, 16);
  });
}

zq7_retcode zq7_read_stvi(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_stvi* out) {
  zq7_stvi r;
  zq7_retcode rc = fixedHead(c, buf, pos, avail, 16, true, &r, [](const uint8_t* b, zq7_stvi& s) {
    s.version_flags = zq7_be32(b);
    s.single_view_allowed_word = zq7_be32(b + 4);
    s.stereo_scheme = zq7_be32(b + 8);
    s.length = zq7_be32(b + 12);
  });
  if (rc != ZQ7_OK) return rc;
  // fixedHead has made sure of 16 bytes, so the subtraction cannot wrap. The check must come
  // before the copy, because length is taken from the input: with avail 20, at most 4 is accepted.
  if (r.length > avail - 16) return ZQ7_ERR_FORMAT;
  if (r.length) {
    r.stereo_indication_type = ownedCopy(c, buf + pos + 16, r.length);
    if (!r.stereo_indication_type) return ZQ7_ERR_MEMORY;
  }
  r.rest_pos += r.length;
  r.rest_size -= r.length;
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_btrt(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_btrt* out) {
  return fixedHead(c, buf, pos, avail, 12, false, out, [](const uint8_t* b, zq7_btrt& r) {
    r.buffer_size_db = zq7_be32(b);
    r.max_bitrate = zq7_be32(b + 4);
    r.avg_bitrate = zq7_be32(b + 8);
  });
}

zq7_retcode zq7_read_ddts(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_ddts* out) {
  // byte13, value14 and value17 are named after their offsets. Byte 19 is not kept but belongs to
  // the fixed 20.
  return fixedHead(c, buf, pos, avail, 20, false, out, [](const uint8_t* b, zq7_ddts& r) {
    r.sampling_frequency = zq7_be32(b);
    r.max_bitrate = zq7_be32(b + 4);
    r.avg_bitrate = zq7_be32(b + 8);
    r.pcm_sample_depth = b[12];
    r.byte13 = b[13];
    r.value14 = zq7_be24(b + 14);
    r.value17 = zq7_be16(b + 17);
  });
}

zq7_retcode zq7_read_dac3(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_dac3* out) {
  return fixedHead(c, buf, pos, avail, 3, false, out,
                   [](const uint8_t* b, zq7_dac3& r) { r.packed = zq7_be24(b); });
}

zq7_retcode zq7_read_dec3(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                          zq7_dec3* out) {
  if (!c || !buf || !out) return ZQ7_ERR_ARGUMENT;
  if (avail < 5) return ZQ7_ERR_FORMAT;
  // Bits 1 to 4 of the fifth byte count the dependent substreams; if there are any, the head has a
  // sixth byte. 0x02 means one, so 6 bytes are needed, and 0x00 needs 5.
  bool dependents = ((buf[pos + 4] >> 1) & 0x0F) != 0;
  return fixedHead(c, buf, pos, avail, dependents ? 6 : 5, false, out,
                   [&](const uint8_t* b, zq7_dec3& r) {
                     r.data_rate_word = zq7_be16(b);
                     r.substream_word = zq7_be16(b + 2);
                     // With only five bytes, the fifth is shifted into the upper half, so its bits
                     // sit in the same place in both forms and readers need no second case.
                     r.dependent_word = dependents ? zq7_be16(b + 4) : uint16_t(b[4] << 8);
                   });
}

void zq7_release_es_descriptor(zq7_com_t* c, zq7_es_descriptor* d) {
  // Only the URL copy is freed; the record itself stays with the caller. Clearing the pointer and
  // length keeps a later use from reaching freed memory.
  if (!c || !d) return;
  zq7_free(c, d->url);
  d->url = nullptr;
  d->url_length = 0;
}

void zq7_release_ipmp_descriptor(zq7_com_t* c, zq7_ipmp_descriptor* d) {
  if (!c || !d) return;
  zq7_free(c, d->data);
  d->data = nullptr;
  d->data_length = 0;
}

void zq7_release_stvi(zq7_com_t* c, zq7_stvi* s) {
  // length keeps its value, so after a release it is the null pointer that shows there is no data.
  if (!c || !s) return;
  zq7_free(c, s->stereo_indication_type);
  s->stereo_indication_type = nullptr;
}
