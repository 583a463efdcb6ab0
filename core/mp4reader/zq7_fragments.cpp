// Boxes of a movie fragment: "tfhd", the head of each "trun" and the children of a
// "traf", with the fragment memory budget they are charged to.

#include "core/mp4reader/zq7_fragments.h"

#include <initializer_list>

namespace {

namespace t = zq7_type;
// Charged on top of the size of each block. Allocating and freeing must add the same amount, or
// the budget drifts.
constexpr uint64_t kBlockHeader = 8;

// Not a result code: tells eachChild to read on.
constexpr zq7_retcode kGoOn = 0xFFFFFFFFu;

// Headers of the children of [from, end) until visit returns anything but kGoOn.
template <typename Visit>
zq7_retcode eachChild(zq7_com_t* c, void* s, uint64_t from, uint64_t end, Visit visit) {
  uint64_t at = from;
  // A tail of 8 bytes or fewer ends the walk without an error. The test at < end comes first
  // because a child reaching past end would make the unsigned difference wrap.
  while (at < end && end - at > 8) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, s, at, end - at, &h)) return rc;
    zq7_retcode rc = visit(h);
    // ZQ7_OK stops the walk too, so a visitor returns it to say that it has found its box. A
    // caller that gets kGoOn back knows that no visitor stopped.
    if (rc != kGoOn) return rc;
    at = h.start + h.size;
  }
  return kGoOn;
}

// Returns null for a track without an entry, and the first entry if several have the same id.
const zq7_trex_entry* trexOf(const zq7_movie_record* m, uint32_t trackId) {
  for (const zq7_trex_entry* e = m->trex_head; e; e = e->next)
    if (e->track_id == trackId) return e;
  return nullptr;
}

uint32_t tfhdFieldBytes(uint32_t flags) {
  namespace f = zq7_tfhd_flag;
  // Starts from version, flags and track id. A base offset, a duration and a size make it 8 + 8 +
  // 4 + 4 = 24; with all five fields it is 32, which fits the 40-byte buffer of zq7_read_tfhd.
  uint32_t n = 8;
  if (flags & f::base_data_offset) n += 8;
  if (flags & f::sample_description_index) n += 4;
  if (flags & f::default_duration) n += 4;
  if (flags & f::default_size) n += 4;
  if (flags & f::default_flags) n += 4;
  return n;
}

zq7_retcode readTfdt(zq7_com_t* c, void* s, const zq7_box_header& h, uint64_t* out) {
  if (h.payload_size < 4) return ZQ7_ERR_FORMAT;
  uint8_t b[12];
  // The version byte decides how long the time is, so it is read first. The later reads go on from
  // the stream position this one leaves.
  if (zq7_stream_read_at(c, s, h.payload_offset, b, 4)) return ZQ7_ERR_STREAM;
  if (b[0] == 0) {
    if (h.payload_size < 8) return ZQ7_ERR_FORMAT;
    if (zq7_stream_read_exact(c, s, b + 4, 4)) return ZQ7_ERR_STREAM;
    *out = zq7_be32(b + 4);
    return ZQ7_OK;
  }
  // Version 1 has a 64-bit time and so needs 4 + 8 bytes; a version above 1 is refused.
  if (b[0] != 1 || h.payload_size < 12) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_exact(c, s, b + 4, 8)) return ZQ7_ERR_STREAM;
  *out = zq7_be64(b + 4);
  return ZQ7_OK;
}

// What the "saio" and "saiz" heads share; *at is where the next field starts.
zq7_retcode auxHead(zq7_com_t* c, void* s, const zq7_box_header& h, const zq7_stsd_table* table,
                    uint32_t sdi, uint8_t* b, zq7_aux_key* key, uint64_t* at) {
  if (h.payload_size < 4) return ZQ7_ERR_FORMAT;
  // Reads type and parameter along with the flags in one go, if the box is long enough to have
  // them. The buffer must hold 12 bytes.
  uint64_t head = h.payload_size < 12 ? h.payload_size : 12;
  if (zq7_stream_read_at(c, s, h.payload_offset, b, head)) return ZQ7_ERR_STREAM;
  key->flags = zq7_be32(b);
  *at = 4;
  // Bit 0 says that type and parameter are written out. The version stays in the top byte of
  // key->flags, where readSaio looks for it.
  if (key->flags & 1) {
    if (h.payload_size < 12) return ZQ7_ERR_FORMAT;
    key->type = zq7_be32(b + 4);
    key->parameter = zq7_be32(b + 8);
    *at = 12;
    return ZQ7_OK;
  }
  // Without a written type, the one from the sample description applies, with parameter 0. Setting
  // bit 0 then makes the key look like an explicit one, so a "saio" that leaves the type out can
  // still pair with a "saiz" that states it. An index outside the table fails the box.
  if (zq7_retcode rc = zq7_stsd_table_lookup(table, sdi, &key->type)) return rc;
  key->parameter = 0;
  key->flags |= 1;
  return ZQ7_OK;
}

zq7_retcode readSaio(zq7_com_t* c, void* s, const zq7_box_header& h, const zq7_stsd_table* table,
                     uint32_t sdi, zq7_saio_record* r) {
  uint8_t b[16];
  zq7_aux_key key{};
  uint64_t at = 0;
  if (zq7_retcode rc = auxHead(c, s, h, table, sdi, b, &key, &at)) return rc;
  // The difference cannot wrap, because auxHead has checked that the payload reaches at least to
  // at.
  if (h.payload_size - at < 4) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_at(c, s, h.payload_offset + at, b, 4)) return ZQ7_ERR_STREAM;
  // Version 0 stores 32-bit offsets, later versions 64-bit ones.
  uint64_t width = (key.flags >> 24) == 0 ? 4 : 8;
  at += 4;
  // Cuts an announced count down to the entries that the rest of the box can hold.
  if (zq7_retcode rc = zq7_clamp_entry_count(h.payload_size - at, width, zq7_be32(b), &r->entry_count))
    return rc;
  r->box_start = h.start;
  r->box_end = h.start + h.size;
  r->offsets = zq7_extent{h.payload_offset + at, h.payload_size - at};
  r->version_flags = key.flags;
  r->aux_info_type = key.type;
  r->aux_info_type_parameter = key.parameter;
  return ZQ7_OK;
}

zq7_retcode readSaiz(zq7_com_t* c, void* s, const zq7_box_header& h, const zq7_stsd_table* table,
                     uint32_t sdi, zq7_saiz_record* r) {
  uint8_t b[16];
  zq7_aux_key key{};
  uint64_t at = 0;
  if (zq7_retcode rc = auxHead(c, s, h, table, sdi, b, &key, &at)) return rc;
  // One byte of default size and four bytes of sample count.
  if (h.payload_size - at < 5) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_at(c, s, h.payload_offset + at, b, 5)) return ZQ7_ERR_STREAM;
  at += 5;
  r->default_sample_info_size = b[0];
  r->sample_count = zq7_be32(b + 1);
  uint64_t left = h.payload_size - at;
  // A default size of 0 means one size byte per sample, so the count cannot exceed the bytes left:
  // 10 samples announced with 6 bytes left become 6. With a nonzero default there is no table to
  // limit the count.
  if (r->default_sample_info_size == 0 && r->sample_count > left) r->sample_count = uint32_t(left);
  r->box_start = h.start;
  r->box_end = h.start + h.size;
  r->sizes = zq7_extent{h.payload_offset + at, left};
  r->version_flags = key.flags;
  r->aux_info_type = key.type;
  r->aux_info_type_parameter = key.parameter;
  return ZQ7_OK;
}

// Rebuilds the key from a stored record. Its version_flags already include the bit 0 that auxHead
// may have set, so a filled-in type compares like a written one.
zq7_aux_key keyOf(const zq7_saio_record* r) {
  return {r->version_flags, r->aux_info_type, r->aux_info_type_parameter};
}
zq7_aux_key keyOf(const zq7_saiz_record* r) {
  return {r->version_flags, r->aux_info_type, r->aux_info_type_parameter};
}

// Reads the payload into a temporary buffer, which is freed whether parsing works or not. Neither
// block is charged to the fragment budget. The summary reaches ch only on success, and ch then
// owns it.
zq7_retcode readAvcn(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_traf_children* ch) {
  if (h.payload_size == 0) return ZQ7_ERR_ARGUMENT;
  auto* summary = zq7_new<zq7_avc_config>(c);
  if (!summary) return ZQ7_ERR_MEMORY;
  auto* buffer = static_cast<uint8_t*>(zq7_alloc(c, 2, h.payload_size));
  if (!buffer) {
    zq7_free(c, summary);
    return ZQ7_ERR_MEMORY;
  }
  zq7_retcode rc = zq7_stream_read_at(c, s, h.payload_offset, buffer, h.payload_size);
  if (rc == ZQ7_OK) rc = zq7_read_avc_config(c, buffer, 0, h.payload_size, summary);
  zq7_free(c, buffer);
  if (rc != ZQ7_OK) {
    zq7_free(c, summary);
    return rc;
  }
  ch->avcn = summary;
  return ZQ7_OK;
}

// State of one walk over the children of a "traf". For most kinds the first usable box wins and
// later ones are skipped; "sbgp" and "sgpd" collect in lists instead. Records attached before an
// error stay in traf->children, so the owner still has to call zq7_release_traf_children.
struct ChildReader {
  zq7_com_t* c;
  void* s;
  const zq7_stsd_table* table;
  zq7_frag_budget* budget;
  zq7_traf_state* traf;
  bool tfdtSeen = false;

  template <typename Record>
  zq7_retcode budgeted(Record** out) {
    *out = static_cast<Record*>(zq7_frag_alloc(c, budget, sizeof(Record)));
    return *out ? ZQ7_OK : ZQ7_ERR_MEMORY;
  }
  template <typename Record>
  void drop(Record* r) {
    // The size must match the one budgeted() charged, so a record has to be dropped through its
    // own type.
    zq7_frag_free(c, budget, r, sizeof(Record));
  }

  zq7_retcode tfdt(const zq7_box_header& h) {
    if (tfdtSeen) return ZQ7_OK;
    uint64_t time = 0;
    if (zq7_retcode rc = readTfdt(c, s, h, &time)) return rc;
    tfdtSeen = true;
    traf->has_tfdt = 1;
    // The first run takes its decode time from start_decode_time in zq7_read_run_head, so the
    // children must be read before that run for a "tfdt" to count.
    traf->start_decode_time = traf->decode_time_end = time;
    return ZQ7_OK;
  }

  zq7_retcode senc(const zq7_box_header& h) {
    zq7_traf_children& ch = traf->children;
    if (ch.senc_flags) return ZQ7_OK;
    if (h.payload_size < 4) return ZQ7_ERR_FORMAT;
    uint8_t b[4];
    if (zq7_stream_read_at(c, s, h.payload_offset, b, 4)) return ZQ7_ERR_STREAM;
    if (b[0] != 0) return ZQ7_ERR_FORMAT;
    // Kept in a block of its own so that a null pointer means no "senc", while flags of 0 still
    // count as one. The block is outside the budget and is freed with plain zq7_free.
    ch.senc_flags = static_cast<uint32_t*>(zq7_alloc(c, 1, 4));
    if (!ch.senc_flags) return ZQ7_ERR_MEMORY;
    *ch.senc_flags = zq7_be24(b + 1);
    return ZQ7_OK;
  }

  zq7_retcode saio(const zq7_box_header& h) {
    zq7_traf_children& ch = traf->children;
    if (ch.saio) return ZQ7_OK;
    zq7_saio_record* r = nullptr;
    if (zq7_retcode rc = budgeted(&r)) return rc;
    zq7_retcode rc = readSaio(c, s, h, table, traf->sample_description_index, r);
    // A "saio" that does not pair with the "saiz" already kept is dropped, but rc is still ZQ7_OK
    // then. The walk goes on and a later "saio" may match; whichever of the two kinds comes first
    // sets the key.
    if (rc != ZQ7_OK || (ch.saiz && !zq7_aux_pair(keyOf(r), keyOf(ch.saiz)))) {
      drop(r);
      return rc;
    }
    ch.saio = r;
    return ZQ7_OK;
  }

  zq7_retcode saiz(const zq7_box_header& h) {
    zq7_traf_children& ch = traf->children;
    if (ch.saiz) return ZQ7_OK;
    zq7_saiz_record* r = nullptr;
    if (zq7_retcode rc = budgeted(&r)) return rc;
    zq7_retcode rc = readSaiz(c, s, h, table, traf->sample_description_index, r);
    // The mirror of the test in saio(): the box order in the file does not matter, and a mismatch
    // is skipped without an error.
    if (rc != ZQ7_OK || (ch.saio && !zq7_aux_pair(keyOf(r), keyOf(ch.saio)))) {
      drop(r);
      return rc;
    }
    ch.saiz = r;
    return ZQ7_OK;
  }

  zq7_retcode sbgp(const zq7_box_header& h) {
    zq7_sbgp_record* r = nullptr;
    if (zq7_retcode rc = budgeted(&r)) return rc;
    zq7_sample_to_group head{};
    zq7_retcode rc = h.payload_size < 8 ? ZQ7_ERR_FORMAT
                                         : zq7_read_sbgp(c, s, h.payload_offset, h.payload_size, &head);
    if (rc != ZQ7_OK) {
      drop(r);
      return rc;
    }
    r->box_start = h.start;
    r->box_end = h.start + h.size;
    r->version_flags = head.version_flags;
    r->grouping_type = head.grouping_type;
    r->grouping_type_parameter = head.grouping_type_parameter;
    r->entry_count = head.entry_count;
    // Flags, grouping type and entry count take 12 bytes; version 1 adds a 4-byte grouping type
    // parameter.
    r->entries_offset = h.payload_offset + ((head.version_flags >> 24) == 1 ? 16 : 12);
    zq7_list_append(traf->children.sbgp_head, traf->children.sbgp_tail, r);
    return ZQ7_OK;
  }

  zq7_retcode sgpd(const zq7_box_header& h) {
    // Allocated outside the budget, unlike the "sbgp" records, so it must be released through
    // zq7_release_group_descriptions and not through drop().
    auto* r = zq7_new<zq7_group_description>(c);
    if (!r) return ZQ7_ERR_MEMORY;
    if (zq7_retcode rc = zq7_read_sgpd(c, s, h.payload_offset, h.payload_size, r)) {
      zq7_free(c, r);
      return rc;
    }
    zq7_list_append(traf->children.sgpd_head, traf->children.sgpd_tail, r);
    return ZQ7_OK;
  }

  zq7_retcode subs(const zq7_box_header& h) {
    zq7_traf_children& ch = traf->children;
    if (ch.subs) return ZQ7_OK;
    zq7_subs_record* r = nullptr;
    if (zq7_retcode rc = budgeted(&r)) return rc;
    uint8_t b[8];
    zq7_retcode rc = h.payload_size < 8 ? ZQ7_ERR_FORMAT
                                         : zq7_stream_read_at(c, s, h.payload_offset, b, 8);
    if (rc != ZQ7_OK) {
      drop(r);
      return rc;
    }
    r->box_start = h.start;
    r->box_end = h.start + h.size;
    r->version_flags = zq7_be32(b);
    r->entry_count = zq7_be32(b + 4);
    // The cursor starts at the first entry, right after the flags and the count.
    r->entries_offset = r->entry_cursor = h.payload_offset + 8;
    ch.subs = r;
    return ZQ7_OK;
  }

  zq7_retcode trik(const zq7_box_header& h) {
    zq7_traf_children& ch = traf->children;
    if (ch.trik) return ZQ7_OK;
    zq7_trik_record* r = nullptr;
    if (zq7_retcode rc = budgeted(&r)) return rc;
    if (zq7_retcode rc = zq7_trik_from_header(&h, r)) {
      drop(r);
      return rc;
    }
    ch.trik = r;
    return ZQ7_OK;
  }

  // Boxes without a case, "tfhd" and "trun" among them, are passed over because other functions
  // here read them. "saio" and "saiz" use traf->sample_description_index, so zq7_read_tfhd has to
  // run before this walk.
  zq7_retcode dispatch(const zq7_box_header& h) {
    switch (h.type) {
      case t::tfdt: return tfdt(h);
      case t::senc: return senc(h);
      case t::saio: return saio(h);
      case t::saiz: return saiz(h);
      case t::sbgp: return sbgp(h);
      case t::sgpd: return sgpd(h);
      case t::subs: return subs(h);
      case t::trik: return trik(h);
      case t::avcn: return traf->children.avcn ? ZQ7_OK : readAvcn(c, s, h, &traf->children);
      default: return ZQ7_OK;
    }
  }
};

}  // namespace

void* zq7_frag_alloc(zq7_com_t* c, zq7_frag_budget* budget, uint64_t size) {
  if (!c || !budget) return nullptr;
  uint64_t cost = size + kBlockHeader;
  // The first test catches a size so large that adding the header wraps. The second keeps the
  // subtraction from wrapping. With a limit of 100 and 60 used, a request of 32 bytes costs 40 and
  // just fits, while 33 is refused.
  if (cost < size || budget->used > budget->limit || budget->limit - budget->used < cost)
    return nullptr;
  void* block = zq7_alloc(c, 2, size);
  if (block) budget->used += cost;
  return block;
}

// The caller must pass the size it allocated, since the block does not tell it. A null block
// changes nothing, and used stops at 0 instead of wrapping.
void zq7_frag_free(zq7_com_t* c, zq7_frag_budget* budget, void* block, uint64_t size) {
  if (!block) return;
  zq7_free(c, block);
  uint64_t cost = size + kBlockHeader;
  budget->used = budget->used > cost ? budget->used - cost : 0;
}

// Fills the track, flags and defaults of a "traf" from its "tfhd", wherever that box stands among
// the children. The fields of traf are written after the last check, so an error leaves them as
// they were.
zq7_retcode zq7_read_tfhd(zq7_com_t* c, void* stream, const zq7_movie_record* movie,
                          zq7_traf_state* traf) {
  if (!c || !stream || !movie || !traf) return ZQ7_ERR_ARGUMENT;
  zq7_box_header found{};
  zq7_retcode rc = eachChild(c, stream, traf->child_cursor, traf->box_end, [&](const zq7_box_header& h) {
    if (h.type != t::tfhd) return kGoOn;
    found = h;
    return zq7_retcode(ZQ7_OK);
  });
  if (rc == kGoOn) return ZQ7_ERR_FORMAT;
  if (rc != ZQ7_OK) return rc;
  uint8_t b[40];
  if (found.payload_size < 8) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_at(c, stream, found.payload_offset, b, 8)) return ZQ7_ERR_STREAM;
  uint32_t flags = zq7_be32(b) & 0xFFFFFF;
  uint32_t need = tfhdFieldBytes(flags);
  // The fields its flags announce must lie inside the box, or they would be read from the next.
  if (found.payload_size < need) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_exact(c, stream, b + 8, need - 8)) return ZQ7_ERR_STREAM;
  uint32_t trackId = zq7_be32(b + 4);
  // The number is the 1-based position in the movie's track list, which leaves 0 to mean that the
  // id was not found.
  uint32_t number = 0, i = 1;
  for (const zq7_track_record* r = movie->tracks_head; r; r = r->next, ++i)
    if (r->track_id == trackId) {
      number = i;
      break;
    }
  if (number == 0) return ZQ7_ERR_FORMAT;
  traf->track_id = trackId;
  traf->track_number = number;
  traf->header_flags = flags;
  const zq7_trex_entry* trex = trexOf(movie, trackId);
  // The "trex" entry gives the defaults, or zeros if the track has none; fields present in the
  // "tfhd" replace them below.
  traf->sample_description_index = trex ? trex->default_sample_description_index : 0;
  traf->default_duration = trex ? trex->default_sample_duration : 0;
  traf->default_size = trex ? trex->default_sample_size : 0;
  traf->default_flags = trex ? trex->default_sample_flags : 0;
  // A base of 0 may also mean that the field is absent. header_flags tells the two apart.
  traf->base_data_offset = 0;
  namespace f = zq7_tfhd_flag;
  const uint8_t* p = b + 8;
  // The fields stand in this fixed order with no gaps for missing ones, so p moves on only past a
  // field that is present.
  if (flags & f::base_data_offset) traf->base_data_offset = zq7_be64(p), p += 8;
  if (flags & f::sample_description_index) traf->sample_description_index = zq7_be32(p), p += 4;
  if (flags & f::default_duration) traf->default_duration = zq7_be32(p), p += 4;
  if (flags & f::default_size) traf->default_size = zq7_be32(p), p += 4;
  if (flags & f::default_flags) traf->default_flags = zq7_be32(p);
  return ZQ7_OK;
}

// Sets up a run from its "trun" head without reading entries. Position, time and numbering
// continue from prev, whose window must have reached its last sample, because its window end is
// taken as the end of the run. The result is built in a local, so *out is untouched on failure.
zq7_retcode zq7_read_run_head(zq7_com_t* c, void* stream, const zq7_run* prev,
                              const zq7_traf_state* traf, const zq7_box_header* trun,
                              zq7_run* out) {
  if (!c || !stream || !traf || !trun || !out) return ZQ7_ERR_ARGUMENT;
  namespace f = zq7_trun_flag;
  uint8_t b[16];
  if (trun->payload_size < 8) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_at(c, stream, trun->payload_offset, b, 8)) return ZQ7_ERR_STREAM;
  uint32_t flags = zq7_be32(b) & 0xFFFFFF;
  uint64_t head = 8 + ((flags & f::data_offset) ? 4 : 0) + ((flags & f::first_sample_flags) ? 4 : 0);
  if (trun->payload_size < head) return ZQ7_ERR_FORMAT;
  if (head > 8 && zq7_stream_read_exact(c, stream, b + 8, head - 8)) return ZQ7_ERR_STREAM;
  zq7_run r{};
  r.version_flags = zq7_be32(b);
  r.sample_count = zq7_be32(b + 4);
  // Without a data offset, the run follows the bytes of the previous one, or starts at the base if
  // it is the first.
  r.first_data_offset = prev ? prev->window_end_offset : traf->base_data_offset;
  const uint8_t* p = b + 8;
  if (flags & f::data_offset) {
    uint32_t overflow = 0;
    // The offset is signed and counts from the base of the "traf", not from the previous run:
    // 0xFFFFFFF0 means 16 bytes before the base. A result outside the 64-bit range is refused.
    int64_t delta = int32_t(zq7_be32(p));
    p += 4;
    if (zq7_u64_add_signed(traf->base_data_offset, delta, &overflow, &r.first_data_offset) ||
        overflow)
      return ZQ7_ERR_RANGE;
  }
  if (flags & f::first_sample_flags) r.first_sample_flags = zq7_be32(p);
  // Each per-sample field present takes 4 bytes, so a run with duration and size has entries of 8.
  for (uint32_t bit : {f::duration, f::size, f::flags, f::composition_offset})
    if (flags & bit) r.entry_size += 4;
  // An announced count of 0xFFFFFFFF with 4-byte entries and 8 bytes left becomes 2. Without
  // per-sample fields the box has no table to measure against, so the count stays as written.
  if (r.entry_size) {
    if (zq7_retcode rc = zq7_clamp_entry_count(trun->payload_size - head, r.entry_size,
                                               r.sample_count, &r.sample_count))
      return rc;
  }
  r.box_start = trun->start;
  r.box_end = trun->start + trun->size;
  r.entries_offset = r.entry_cursor = trun->payload_offset + head;
  r.first_decode_time = prev ? prev->window_end_time : traf->start_decode_time;
  r.run_number = prev ? prev->run_number + 1 : 1;
  // Added in 64 bits so that the check below sees the true sum. After a first run of 0xFFFFFFF0
  // samples the next starts at 0xFFFFFFF1, and two samples there end at 0xFFFFFFF3, which still
  // fits.
  uint64_t firstNumber = prev ? uint64_t(prev->first_sample_number) + prev->sample_count : 1;
  // Sample numbers of a "traf", one past its last included, must stay 32-bit.
  if (firstNumber + r.sample_count > UINT32_MAX) return ZQ7_ERR_RANGE;
  r.first_sample_number = uint32_t(firstNumber);
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_traf_children(zq7_com_t* c, void* stream, const zq7_stsd_table* table,
                                   zq7_frag_budget* budget, zq7_traf_state* traf) {
  if (!c || !stream || !table || !budget || !traf) return ZQ7_ERR_ARGUMENT;
  ChildReader reader{c, stream, table, budget, traf};
  zq7_retcode rc = eachChild(c, stream, traf->child_cursor, traf->box_end,
                             [&](const zq7_box_header& h) {
                               // A handler's ZQ7_OK becomes kGoOn, or eachChild would stop after
                               // the first child.
                               zq7_retcode e = reader.dispatch(h);
                               return e == ZQ7_OK ? kGoOn : e;
                             });
  return rc == kGoOn ? ZQ7_OK : rc;
}

// Records from budgeted() go back through zq7_frag_free, which also lowers the budget; the rest
// were never charged and are freed directly. Clearing the struct at the end leaves no freed
// pointer behind, so a second call finds no records.
void zq7_release_traf_children(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_children* ch) {
  if (!c || !budget || !ch) return;
  zq7_frag_free(c, budget, ch->trik, sizeof(zq7_trik_record));
  zq7_frag_free(c, budget, ch->saio, sizeof(zq7_saio_record));
  zq7_frag_free(c, budget, ch->saiz, sizeof(zq7_saiz_record));
  zq7_frag_free(c, budget, ch->subs, sizeof(zq7_subs_record));
  while (ch->sbgp_head) {
    // The link has to be read before its record is freed.
    zq7_sbgp_record* next = ch->sbgp_head->next;
    zq7_frag_free(c, budget, ch->sbgp_head, sizeof(zq7_sbgp_record));
    ch->sbgp_head = next;
  }
  zq7_release_group_descriptions(c, ch->sgpd_head, ch->sgpd_tail);
  if (ch->avcn) zq7_release_avc_config(c, ch->avcn);
  zq7_free(c, ch->avcn);
  zq7_free(c, ch->senc_flags);
  *ch = zq7_traf_children{};
}

// Looks up the time of the first "tfdt" without changing traf. A missing box is no error: it gives
// found 0 and time 0. On failure neither output is written.
zq7_retcode zq7_find_decode_time(zq7_com_t* c, void* stream, const zq7_traf_state* traf,
                                 uint32_t* out_found, uint64_t* out_time) {
  if (!c || !stream || !traf || !out_found || !out_time) return ZQ7_ERR_ARGUMENT;
  uint64_t time = 0;
  zq7_retcode rc = eachChild(c, stream, traf->child_cursor, traf->box_end, [&](const zq7_box_header& h) {
    return h.type == t::tfdt ? readTfdt(c, stream, h, &time) : kGoOn;
  });
  if (rc != ZQ7_OK && rc != kGoOn) return rc;
  *out_found = rc == ZQ7_OK;
  *out_time = rc == ZQ7_OK ? time : 0;
  return ZQ7_OK;
}

zq7_retcode zq7_next_run_has_offset(zq7_com_t* c, void* stream, const zq7_traf_state* traf,
                                    uint32_t* out) {
  if (!c || !stream || !traf || !out) return ZQ7_ERR_ARGUMENT;
  // Continues after the last run known, or from the first child while there is none.
  uint64_t from = traf->runs_tail ? traf->runs_tail->box_end : traf->first_child;
  uint32_t has = 0;
  zq7_retcode rc = eachChild(c, stream, from, traf->box_end, [&](const zq7_box_header& h) {
    if (h.type != t::trun) return kGoOn;
    uint8_t b[4];
    if (h.payload_size < 4) return zq7_retcode(ZQ7_ERR_FORMAT);
    if (zq7_stream_read_at(c, stream, h.payload_offset, b, 4)) return zq7_retcode(ZQ7_ERR_STREAM);
    // b[3] is the lowest byte of the flags, where the data offset bit lies. If no further "trun"
    // follows, the answer is 0 as well.
    has = (b[3] & zq7_trun_flag::data_offset) ? 1 : 0;
    return zq7_retcode(ZQ7_OK);
  });
  if (rc != ZQ7_OK && rc != kGoOn) return rc;
  *out = has;
  return ZQ7_OK;
}

// Two typed keys must agree in type and parameter; two untyped ones always pair, and a mix never
// does. Keys from auxHead have bit 0 set, so for them type and parameter decide.
bool zq7_aux_pair(const zq7_aux_key& a, const zq7_aux_key& b) {
  bool ta = a.flags & 1, tb = b.flags & 1;
  if (ta && tb) return a.type == b.type && a.parameter == b.parameter;
  return !ta && !tb;
}

zq7_retcode zq7_build_stsd_table(zq7_com_t* c, void* stream, const zq7_movie_record* movie,
                                 const zq7_track_context* tracks, uint32_t track_number,
                                 zq7_stsd_table* table) {
  if (!c || !stream || !movie || !table || track_number == 0) return ZQ7_ERR_ARGUMENT;
  const zq7_track_record* record = movie->tracks_head;
  // The track record is found by its 1-based position in the list, the context below by its stored
  // number.
  for (uint32_t i = 1; record && i < track_number; ++i) record = record->next;
  const zq7_track_context* x = tracks;
  while (x && x->track_number != track_number) x = x->next;
  if (!record || !x) return ZQ7_ERR_KIND;
  // The old values go before the new ones are read, so a failure after this point leaves an empty
  // table. The table passed in must therefore be zeroed or previously built.
  zq7_release_stsd_table(c, table);
  // A track without sample entries is accepted with an empty table, in which each lookup then
  // fails with ZQ7_ERR_FORMAT.
  if (x->stsd_entries.offset == 0) return ZQ7_OK;
  uint64_t handler = record->handler.offset ? record->handler_type : kZq7DeriveHandler;
  zq7_sample_description d{};
  zq7_retcode rc = zq7_read_sample_description(c, stream, x->stsd_entries.offset, x->stsd_entries.size,
                                               handler, x->stsd_count, &d);
  uint32_t n = 0;
  if (rc == ZQ7_OK) zq7_list_count(d.head, &n);
  uint32_t* values = nullptr;
  if (rc == ZQ7_OK && n) {
    values = static_cast<uint32_t*>(zq7_alloc(c, 1, uint64_t(n) * 4));
    if (!values) rc = ZQ7_ERR_MEMORY;
    // Description i goes to values[i - 1], which is where zq7_stsd_table_lookup reads it.
    for (uint32_t i = 1; values && i <= n; ++i) zq7_protection_scheme_type(&d, i, &values[i - 1]);
  }
  // Released before rc is tested, so the failing paths do not leak the description.
  zq7_release_sample_description(c, &d);
  if (rc != ZQ7_OK) return rc;
  table->count = n;
  table->values = values;
  return ZQ7_OK;
}

zq7_retcode zq7_stsd_table_lookup(const zq7_stsd_table* table, uint32_t index, uint32_t* out) {
  if (!table || !out) return ZQ7_ERR_ARGUMENT;
  // Indices are 1-based. An index of 0 reaches here when neither "trex" nor "tfhd" supplied one.
  if (index == 0 || index > table->count) return ZQ7_ERR_FORMAT;
  *out = table->values[index - 1];
  return ZQ7_OK;
}

// Resetting the table drops the freed pointer and the count together, so later lookups fail
// instead of reading freed values.
void zq7_release_stsd_table(zq7_com_t* c, zq7_stsd_table* table) {
  if (!c || !table) return;
  zq7_free(c, table->values);
  *table = zq7_stsd_table{};
}

zq7_retcode zq7_trik_from_header(const zq7_box_header* h, zq7_trik_record* out) {
  if (!h || !out) return ZQ7_ERR_ARGUMENT;
  if (h->payload_size < 4) return ZQ7_ERR_FORMAT;
  // The entries are one byte each after version and flags, so the count follows from the box size
  // alone: a payload of 10 bytes has 6 entries. Nothing is read from the stream.
  uint64_t count = h->payload_size - 4;
  if (count > UINT32_MAX) return ZQ7_ERR_RANGE;
  out->box_start = h->start;
  out->box_end = h->start + h->size;
  out->entries_offset = h->payload_offset + 4;
  out->entry_count = uint32_t(count);
  return ZQ7_OK;
}
