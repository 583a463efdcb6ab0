// Movie, track and media boxes. Positions and key values are kept; tables are never
// loaded here, only their heads, bounded counts and entry extents.

#include "core/mp4reader/zq7_movie.h"

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

namespace t {
// These are compile-time constants, which lets them serve as case labels in the switches below.
constexpr uint32_t mvhd = zq7_fourcc("mvhd"), ainf = zq7_fourcc("ainf"), iods = zq7_fourcc("iods"),
                   meta = zq7_fourcc("meta"), mvex = zq7_fourcc("mvex"), pssh = zq7_fourcc("pssh"),
                   trak = zq7_fourcc("trak"), uuid = zq7_fourcc("uuid"), free_ = zq7_fourcc("free"),
                   mehd = zq7_fourcc("mehd"), trex = zq7_fourcc("trex"), tkhd = zq7_fourcc("tkhd"),
                   tref = zq7_fourcc("tref"), edts = zq7_fourcc("edts"), elst = zq7_fourcc("elst"),
                   mdia = zq7_fourcc("mdia"), mdhd = zq7_fourcc("mdhd"), hdlr = zq7_fourcc("hdlr"),
                   minf = zq7_fourcc("minf"), dinf = zq7_fourcc("dinf"), dref = zq7_fourcc("dref"),
                   vmhd = zq7_fourcc("vmhd"), smhd = zq7_fourcc("smhd"), hmhd = zq7_fourcc("hmhd"),
                   nmhd = zq7_fourcc("nmhd"), sthd = zq7_fourcc("sthd"), stbl = zq7_fourcc("stbl"),
                   stsd = zq7_fourcc("stsd"), stts = zq7_fourcc("stts"), ctts = zq7_fourcc("ctts"),
                   stsc = zq7_fourcc("stsc"), stss = zq7_fourcc("stss"), stsz = zq7_fourcc("stsz"),
                   stz2 = zq7_fourcc("stz2"), stco = zq7_fourcc("stco"), co64 = zq7_fourcc("co64"),
                   sbgp = zq7_fourcc("sbgp"), sgpd = zq7_fourcc("sgpd"), USMT = zq7_fourcc("USMT");
}  // namespace t

// Offset 0 stands for "not seen yet". A payload follows its box header, so its offset is above 0
// even when its size is 0. This is why the records passed to the readers must start zeroed: a
// leftover offset would make the first box look like a repeat.
bool present(const zq7_extent& e) { return e.offset != 0; }
zq7_extent payloadOf(const zq7_box_header& h) { return zq7_extent{h.payload_offset, h.payload_size}; }

// Visits each child while 8 bytes remain; index counts children from 1.
template <typename Visit>
zq7_retcode children(zq7_com_t* c, void* s, uint64_t offset, uint64_t size, Visit visit) {
  uint64_t consumed = 0;
  for (uint32_t index = 1; size - consumed >= 8; ++index) {
    zq7_box_header h;
    // The reader gets only the bytes that remain in the parent, which bounds the child. The loop
    // depends on h.size being above 0 and no larger than that rest: 0 would visit the same box for
    // ever, and a larger size would wrap the unsigned subtraction.
    if (zq7_retcode rc = zq7_read_box_header(c, s, offset + consumed, size - consumed, &h)) return rc;
    if (zq7_retcode rc = visit(h, index)) return rc;
    consumed += h.size;
  }
  return ZQ7_OK;
}

// A table head of `head` bytes; version rule 0, or 0 and 1 when allowVersion1.
zq7_retcode tableHead(zq7_com_t* c, void* s, const zq7_box_header& h, uint64_t head,
                      bool allowVersion1, uint8_t* b) {
  // b must have room for head bytes. The size is checked before the read, so a short box is a
  // format error and never pulls in bytes of the box that follows.
  if (h.payload_size < head) return ZQ7_ERR_FORMAT;
  if (zq7_stream_read_at(c, s, h.payload_offset, b, head)) return ZQ7_ERR_STREAM;
  // Only the version byte is judged; the three flag bytes after it are accepted with any value.
  if (b[0] > (allowVersion1 ? 1 : 0)) return ZQ7_ERR_FORMAT;
  return ZQ7_OK;
}

// Reads version, flags and a 32-bit count, then limits the count to the whole entries that fit. An
// stts box that declares 1000 entries but has 800 bytes after its head gets 800 / 8 = 100. The
// entries themselves are not read.
zq7_retcode countedTable(zq7_com_t* c, void* s, const zq7_box_header& h, uint64_t entrySize,
                         bool allowVersion1, zq7_table* table, uint8_t* version) {
  uint8_t b[8];
  if (zq7_retcode rc = tableHead(c, s, h, 8, allowVersion1, b)) return rc;
  // Built in a local and copied out at the end, so a failed table does not count as present.
  zq7_table tb{payloadOf(h), 0, zq7_extent{h.payload_offset + 8, h.payload_size - 8}};
  if (zq7_retcode rc = zq7_clamp_entry_count(h.payload_size - 8, entrySize, zq7_be32(b + 4), &tb.count))
    return rc;
  *table = tb;
  if (version) *version = b[0];
  return ZQ7_OK;
}

// Handles both size boxes, whose heads are 12 bytes long with the sample count in the last word.
// Nothing is stored in x until the checks have passed.
zq7_retcode sampleSizes(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_track_context* x) {
  uint8_t b[12];
  if (zq7_retcode rc = tableHead(c, s, h, 12, false, b)) return rc;
  uint64_t bytes = h.payload_size - 12;
  uint32_t declared = zq7_be32(b + 8), constant = 0, field = 0, count = 0;
  if (h.type == t::stsz) {
    // A nonzero size applies to every sample and the box then has no entries, so the count can't
    // be checked against the bytes: size 512 with 90000 samples and no further bytes gives 90000.
    // With size 0 there is one 4-byte entry per sample and the count is limited.
    constant = zq7_be32(b + 4);
    if (constant)
      count = declared;
    else
      zq7_clamp_entry_count(bytes, 4, declared, &count);
  } else {
    // The field size in bits is the last byte of the second word. Refusing all but 4, 8 and 16
    // lets the last branch of the next expression stand for 16.
    field = b[7];
    if (field != 4 && field != 8 && field != 16) return ZQ7_ERR_FORMAT;
    // Entries that fit: two per byte at 4 bits, one at 8, half as many at 16, where an odd last
    // byte is dropped. With 4 bits and 3 bytes 6 fit, so a declared 7 becomes 6.
    uint64_t fits = field == 4 ? bytes * 2 : field == 8 ? bytes : bytes / 2;
    // The smaller value is at most declared, itself 32 bits wide, so the cast loses nothing.
    count = uint32_t(declared < fits ? declared : fits);
  }
  x->sample_size_kind = h.type;
  // From here on a later stsz or stz2 box of the same table is skipped.
  x->sample_size_payload = payloadOf(h);
  x->constant_sample_size = constant;
  x->field_size = field;
  x->sample_count = count;
  x->sample_size_entries = zq7_extent{h.payload_offset + 12, bytes};
  return ZQ7_OK;
}

// The duration takes 4 bytes in version 0 and 8 in version 1, so the payload needs 8 or 12 bytes.
zq7_retcode readMehd(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_movie_record* m) {
  if (h.payload_size < 8) return ZQ7_ERR_FORMAT;
  uint8_t b[12];
  // Reads at most 12 bytes but no more than the box has, so a version 0 box of 8 bytes is not read
  // past its end. Version 1 then needs all 12, and with fewer it ends in the format error.
  uint64_t n = h.payload_size < 12 ? h.payload_size : 12;
  if (zq7_stream_read_at(c, s, h.payload_offset, b, n)) return ZQ7_ERR_STREAM;
  if (b[0] == 0) {
    m->fragment_duration = zq7_be32(b + 4);
  } else if (b[0] == 1 && n >= 12) {
    m->fragment_duration = zq7_be64(b + 4);
  } else {
    return ZQ7_ERR_FORMAT;
  }
  // Set last, because this extent is what makes the caller skip further mehd boxes.
  m->mehd_payload = payloadOf(h);
  return ZQ7_OK;
}

// The payload must hold at least 24 bytes: version and flags, then five 32-bit values. Each trex
// box gets its own entry in file order, and track ids are not compared, so a repeated id gives two
// entries.
zq7_retcode readTrex(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_movie_record* m) {
  if (h.payload_size < 24) return ZQ7_ERR_FORMAT;
  uint8_t b[24];
  if (zq7_stream_read_at(c, s, h.payload_offset, b, 24)) return ZQ7_ERR_STREAM;
  if (b[0] != 0) return ZQ7_ERR_FORMAT;
  // Allocated after the checks, so no error path has an entry to free.
  auto* e = zq7_new<zq7_trex_entry>(c);
  if (!e) return ZQ7_ERR_MEMORY;
  e->payload = payloadOf(h);
  e->track_id = zq7_be32(b + 4);
  e->default_sample_description_index = zq7_be32(b + 8);
  e->default_sample_duration = zq7_be32(b + 12);
  e->default_sample_size = zq7_be32(b + 16);
  e->default_sample_flags = zq7_be32(b + 20);
  zq7_list_append(m->trex_head, m->trex_tail, e);
  return ZQ7_OK;
}

// Keeps the extents of the box, its payload and its data, and copies only the 16-byte system id.
// The data stays in the stream.
zq7_retcode readPssh(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_movie_record* m) {
  zq7_source src{s, nullptr};
  zq7_pssh_head head;
  if (zq7_retcode rc = zq7_read_pssh_head(c, &src, h.payload_offset, h.payload_size, &head)) return rc;
  auto* e = zq7_new<zq7_pssh_entry>(c);
  if (!e) return ZQ7_ERR_MEMORY;
  e->box = zq7_extent{h.start, h.size};
  e->payload = payloadOf(h);
  zq7_mem_copy(c, e->system_id, 16, head.system_id, 16);
  e->data = head.data;
  zq7_list_append(m->pssh_head, m->pssh_tail, e);
  return ZQ7_OK;
}

// The maker's "USMT" box of a movie or track; other uuid boxes are read and ignored.
zq7_retcode readUsmt(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_maker_box* slot,
                     bool keepBoxExtent) {
  zq7_extended_type x;
  // Any uuid box has to be readable this far, whoever it belongs to: one with a 12-byte payload
  // fails the whole movie or track.
  if (zq7_retcode rc = zq7_read_extended_type(c, s, h.payload_offset, h.payload_size, &x)) return rc;
  // Returning without touching slot keeps it absent, so a later uuid box can still fill it.
  if (!x.maker || x.words[0] != t::USMT) return ZQ7_OK;
  // On failure slot may already hold some children. It is left for the owner of the record to
  // release, as readTrak does for its track.
  if (zq7_retcode rc = zq7_read_child_list(c, s, x.rest.offset, x.rest.size, kZq7NoEntryCount, slot))
    return rc;
  if (keepBoxExtent) slot->box = zq7_extent{h.start, h.size};
  // Marks the slot as filled, and only after the child list was read without error.
  slot->payload = x.rest;
  return ZQ7_OK;
}

// The record stays out of the movie until its track has parsed, so the list holds complete tracks
// only. If the second of three tracks is damaged, the list keeps the first, the error is returned
// and the third is never reached.
zq7_retcode readTrak(zq7_com_t* c, void* s, const zq7_box_header& h, zq7_movie_record* m) {
  auto* r = zq7_new<zq7_track_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  // The null context means that edit lists, track references and media information are skipped
  // here; these are gathered only when a caller passes a context.
  if (zq7_retcode rc = zq7_read_track_box(c, s, h.payload_offset, h.payload_size, r, nullptr)) {
    // The record may own USMT children read before the error, so they are released before the
    // record is freed.
    zq7_maker_box_release(c, &r->usmt);
    zq7_free(c, r);
    return rc;
  }
  r->box = zq7_extent{h.start, h.size};
  r->payload = payloadOf(h);
  zq7_list_append(m->tracks_head, m->tracks_tail, r);
  return ZQ7_OK;
}

zq7_retcode readEdts(zq7_com_t* c, void* s, const zq7_box_header& e, zq7_track_context* x) {
  return children(c, s, e.payload_offset, e.payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    // Only the first elst is kept. Its entries are left in the stream and x gets their extent.
    if (h.type != t::elst || present(x->elst_entries)) return ZQ7_OK;
    zq7_source src{s, nullptr};
    zq7_elst_head head;
    if (zq7_retcode rc = zq7_read_elst_head(c, &src, h.payload_offset, h.payload_size, &head)) return rc;
    x->elst_version_flags = head.version_flags;
    x->elst_entry_count = head.entry_count;
    x->elst_entries = head.body;
    return ZQ7_OK;
  });
}

}  // namespace

// Takes the first mehd and every trex. It returns at the first malformed one, with the trex
// entries read before it already in the movie's list.
zq7_retcode zq7_read_movie_extends(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_movie_record* movie) {
  if (!c || !stream || !movie) return ZQ7_ERR_ARGUMENT;
  return children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    if (h.type == t::mehd && !present(movie->mehd_payload)) return readMehd(c, stream, h, movie);
    if (h.type == t::trex) return readTrex(c, stream, h, movie);
    return ZQ7_OK;
  });
}

zq7_retcode zq7_read_iods_head(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_iods_head* out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (payload_size < 4) return ZQ7_ERR_FORMAT;
  uint8_t b[4];
  if (zq7_stream_read_at(c, stream, payload_offset, b, 4)) return ZQ7_ERR_STREAM;
  if (b[0] != 0) return ZQ7_ERR_FORMAT;
  *out = zq7_iods_head{zq7_be32(b), zq7_extent{payload_offset + 4, payload_size - 4}};
  return ZQ7_OK;
}

// The first mvhd, ainf, iods, meta, mvex and USMT count, and later ones are skipped without being
// parsed, so a damaged repeat does no harm. Every pssh and trak is added to its list. After an
// error the movie keeps what was read so far, and the caller still has to release it.
zq7_retcode zq7_read_movie_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_movie_record* movie) {
  if (!c || !stream || !movie) return ZQ7_ERR_ARGUMENT;
  bool mvexSeen = false;
  uint32_t freeIndex = 0, count = 0;
  zq7_source src{stream, nullptr};
  zq7_retcode rc = children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t index) -> zq7_retcode {
    // Set before the type is looked at, so that it ends up as the number of all children, unknown
    // types included. The test for a closing free box depends on that.
    count = index;
    switch (h.type) {
      case t::mvhd: {
        if (present(movie->movie_header)) return ZQ7_OK;
        zq7_mvhd_info info;
        if (zq7_retcode e = zq7_read_mvhd(c, &src, h.payload_offset, h.payload_size, &info)) return e;
        // Stored after the parse; this offset is what later mvhd boxes are checked against.
        movie->movie_header = payloadOf(h);
        movie->timescale = info.timescale;
        return ZQ7_OK;
      }
      case t::ainf: {
        if (present(movie->ainf_payload)) return ZQ7_OK;
        zq7_counted_head head;
        if (zq7_retcode e = zq7_read_counted_head(c, &src, h.payload_offset, h.payload_size, &head)) return e;
        movie->ainf_payload = payloadOf(h);
        movie->ainf_profile_version = head.value;
        movie->ainf_body = head.body;
        return ZQ7_OK;
      }
      case t::iods: {
        if (present(movie->iods_payload)) return ZQ7_OK;
        zq7_iods_head head;
        if (zq7_retcode e = zq7_read_iods_head(c, stream, h.payload_offset, h.payload_size, &head)) return e;
        movie->iods_payload = payloadOf(h);
        movie->iods_body = head.body;
        return ZQ7_OK;
      }
      case t::meta: {
        if (present(movie->meta_payload)) return ZQ7_OK;
        zq7_fullbox_head head;
        if (zq7_retcode e = zq7_read_fullbox_head(c, &src, h.payload_offset, h.payload_size, &head)) return e;
        movie->meta_payload = payloadOf(h);
        movie->meta_body = head.body;
        return ZQ7_OK;
      }
      case t::mvex:
        // A flag is needed because an mvex box may contain no mehd, or nothing at all, and then
        // leaves no extent in the movie to tell that it was seen.
        if (mvexSeen) return ZQ7_OK;
        mvexSeen = true;
        return zq7_read_movie_extends(c, stream, h.payload_offset, h.payload_size, movie);
      case t::pssh:
        return readPssh(c, stream, h, movie);
      case t::trak:
        return readTrak(c, stream, h, movie);
      case t::uuid:
        // Once a USMT box has been taken, further uuid boxes are not even opened, so a malformed
        // one after it is accepted.
        if (present(movie->usmt.payload)) return ZQ7_OK;
        return readUsmt(c, stream, h, &movie->usmt, true);
      case t::free_:
        // Each free box replaces the one before, since only the last child can be the closing one.
        movie->free_box = zq7_extent{h.start, h.size};
        movie->free_payload = payloadOf(h);
        freeIndex = index;
        return ZQ7_OK;
      default:
        return ZQ7_OK;
    }
  });
  if (rc != ZQ7_OK) return rc;
  // True only if the last child is a free box. For free, mvhd the numbers are 1 and 2, so it is 0;
  // for mvhd, free both are 2 and it is 1. The check against 0 covers a movie without children,
  // where both numbers are 0.
  movie->ends_with_free = freeIndex != 0 && freeIndex == count ? 1 : 0;
  // Drops a free box that stood before other children, so the extents are set only together with
  // the flag.
  if (!movie->ends_with_free) movie->free_box = movie->free_payload = zq7_extent{0, 0};
  return ZQ7_OK;
}

// Two results can be asked for separately: record takes the ids, headers and USMT box, context the
// edit list, track reference and media information. Boxes that serve only a null argument are
// skipped unparsed. With both null, a track that has an mdia box ends in the argument error of
// zq7_read_media_box.
zq7_retcode zq7_read_track_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_track_record* record,
                               zq7_track_context* context) {
  if (!c || !stream) return ZQ7_ERR_ARGUMENT;
  bool edtsSeen = false, mdiaSeen = false;
  zq7_source src{stream, nullptr};
  return children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    switch (h.type) {
      case t::tkhd: {
        if (!record || present(record->track_header)) return ZQ7_OK;
        zq7_tkhd_info info;
        if (zq7_retcode e = zq7_read_tkhd(c, &src, h.payload_offset, h.payload_size, &info)) return e;
        record->track_id = info.track_id;
        record->track_header = payloadOf(h);
        return ZQ7_OK;
      }
      case t::tref:
        if (context && !present(context->track_reference)) context->track_reference = payloadOf(h);
        return ZQ7_OK;
      case t::edts:
        if (!context || edtsSeen) return ZQ7_OK;
        // The first edts uses up the chance even if it has no elst; a later edts is not searched.
        edtsSeen = true;
        return readEdts(c, stream, h, context);
      case t::mdia:
        if (mdiaSeen) return ZQ7_OK;
        // One flag serves both outputs, so record and context are filled from the same mdia box.
        mdiaSeen = true;
        return zq7_read_media_box(c, stream, h.payload_offset, h.payload_size, record, context);
      case t::uuid:
        if (!record || present(record->usmt.payload)) return ZQ7_OK;
        // For tracks the extent of the whole box is not recorded, only the payload after the
        // extended type.
        return readUsmt(c, stream, h, &record->usmt, false);
      default:
        return ZQ7_OK;
    }
  });
}

// Splits the children in the same way: mdhd and hdlr go to record, minf to context. A repeated
// box, or one whose output is null, matches no branch and is passed over unread.
zq7_retcode zq7_read_media_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_track_record* record,
                               zq7_track_context* context) {
  if (!c || !stream || (!record && !context)) return ZQ7_ERR_ARGUMENT;
  bool minfSeen = false;
  zq7_source src{stream, nullptr};
  return children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    if (h.type == t::mdhd && record && !present(record->media_header)) {
      zq7_mdhd_info info;
      if (zq7_retcode e = zq7_read_mdhd(c, &src, h.payload_offset, h.payload_size, &info)) return e;
      // Marks mdhd as seen, so the timescale and duration come from one and the same box.
      record->media_header = payloadOf(h);
      record->media_timescale = info.timescale;
      record->media_duration = info.duration;
    } else if (h.type == t::hdlr && record && !present(record->handler)) {
      zq7_hdlr_info info;
      if (zq7_retcode e = zq7_read_hdlr(c, &src, h.payload_offset, h.payload_size, &info)) return e;
      record->handler = payloadOf(h);
      record->handler_type = info.handler_type;
      record->handler_name = info.name;
    } else if (h.type == t::minf && context && !minfSeen) {
      minfSeen = true;
      return zq7_read_media_information(c, stream, h.payload_offset, h.payload_size, context);
    }
    return ZQ7_OK;
  });
}

// Collects the data references, the media header and the sample table from the first box of each
// sort. Only extents and head values are stored in x.
zq7_retcode zq7_read_media_information(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                       uint64_t payload_size, zq7_track_context* x) {
  if (!c || !stream || !x) return ZQ7_ERR_ARGUMENT;
  bool dinfSeen = false, stblSeen = false;
  zq7_source src{stream, nullptr};
  return children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    switch (h.type) {
      case t::dinf:
        if (dinfSeen) return ZQ7_OK;
        dinfSeen = true;
        return children(c, stream, h.payload_offset, h.payload_size, [&](const zq7_box_header& d, uint32_t) -> zq7_retcode {
          // The first dref inside the first dinf wins; other children of dinf are ignored.
          if (d.type != t::dref || present(x->dref_entries)) return ZQ7_OK;
          zq7_counted_head head;
          if (zq7_retcode e = zq7_read_counted_head(c, &src, d.payload_offset, d.payload_size, &head)) return e;
          x->dref_count = head.value;
          x->dref_entries = head.body;
          return ZQ7_OK;
        });
      case t::vmhd:
      case t::smhd:
      case t::hmhd:
      case t::nmhd:
      case t::sthd: {
        // The five header types share one slot, so the first in the file wins whatever its type:
        // smhd followed by vmhd leaves smhd.
        if (present(x->media_header)) return ZQ7_OK;
        // The head is read only to reject a bad one, such as nmhd with version 1; its values are
        // not kept. The other three types are recorded without reading their payload.
        if (h.type == t::nmhd || h.type == t::sthd) {
          zq7_fullbox_head head;
          if (zq7_retcode e = zq7_read_fullbox_head(c, &src, h.payload_offset, h.payload_size, &head)) return e;
        }
        x->media_header_kind = h.type;
        x->media_header = payloadOf(h);
        return ZQ7_OK;
      }
      case t::stbl:
        if (stblSeen) return ZQ7_OK;
        stblSeen = true;
        return zq7_read_sample_table(c, stream, h.payload_offset, h.payload_size, x);
      default:
        return ZQ7_OK;
    }
  });
}

// For each kind of table the first box wins and a repeat is not checked, so an stts of version 9
// after a good one passes. The group boxes are the exception: each sbgp and sgpd is parsed and
// kept. An error stops the walk, and the lists filled so far stay in x for
// zq7_release_track_context.
zq7_retcode zq7_read_sample_table(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                  uint64_t payload_size, zq7_track_context* x) {
  if (!c || !stream || !x) return ZQ7_ERR_ARGUMENT;
  return children(c, stream, payload_offset, payload_size, [&](const zq7_box_header& h, uint32_t) -> zq7_retcode {
    switch (h.type) {
      case t::stsd: {
        if (present(x->stsd_entries)) return ZQ7_OK;
        uint8_t b[8];
        if (zq7_retcode e = tableHead(c, stream, h, 8, false, b)) return e;
        // Kept as declared. Sample entries are boxes of differing sizes, so the count can't be
        // limited by a division as in the other tables; whoever walks stsd_entries has to stop at
        // the end of the extent.
        x->stsd_count = zq7_be32(b + 4);
        x->stsd_entries = zq7_extent{h.payload_offset + 8, h.payload_size - 8};
        return ZQ7_OK;
      }
      case t::stts:
        // An entry is a pair of 32-bit values: a number of samples and their duration.
        return present(x->stts.payload) ? ZQ7_OK : countedTable(c, stream, h, 8, false, &x->stts, nullptr);
      case t::ctts:
        // The one table here that may have version 1. Its version is kept because it decides
        // whether the offsets are read as unsigned (0) or signed (1).
        return present(x->ctts.payload) ? ZQ7_OK
                                        : countedTable(c, stream, h, 8, true, &x->ctts, &x->ctts_version);
      case t::stsc:
        // Entries of three 32-bit values, so 24 bytes hold 2 even if 3 are declared.
        return present(x->stsc.payload) ? ZQ7_OK : countedTable(c, stream, h, 12, false, &x->stsc, nullptr);
      case t::stss:
        return present(x->stss.payload) ? ZQ7_OK : countedTable(c, stream, h, 4, false, &x->stss, nullptr);
      case t::stsz:
      case t::stz2:
        // stsz and stz2 are alternatives and share one slot; the first of either blocks both.
        return present(x->sample_size_payload) ? ZQ7_OK : sampleSizes(c, stream, h, x);
      case t::stco:
      case t::co64: {
        if (present(x->chunk_offsets.payload)) return ZQ7_OK;
        // stco has 32-bit offsets and co64 64-bit ones, so 16 bytes hold 4 or 2 entries. They
        // share chunk_offsets, and the type stored below tells a reader which width to use.
        if (zq7_retcode e = countedTable(c, stream, h, h.type == t::stco ? 4 : 8, false,
                                         &x->chunk_offsets, nullptr))
          return e;
        x->chunk_offset_kind = h.type;
        return ZQ7_OK;
      }
      case t::sbgp: {
        // The record is added to the list only after it has parsed; until then it is owned here
        // and freed on an error.
        auto* r = zq7_new<zq7_sample_to_group>(c);
        if (!r) return ZQ7_ERR_MEMORY;
        if (zq7_retcode e = zq7_read_sbgp(c, stream, h.payload_offset, h.payload_size, r)) {
          zq7_free(c, r);
          return e;
        }
        zq7_list_append(x->sbgp_head, x->sbgp_tail, r);
        return ZQ7_OK;
      }
      case t::sgpd: {
        auto* r = zq7_new<zq7_group_description>(c);
        if (!r) return ZQ7_ERR_MEMORY;
        if (zq7_retcode e = zq7_read_sgpd(c, stream, h.payload_offset, h.payload_size, r)) {
          zq7_free(c, r);
          return e;
        }
        // Appending keeps file order and hands ownership to x.
        zq7_list_append(x->sgpd_head, x->sgpd_tail, r);
        return ZQ7_OK;
      }
      default:
        return ZQ7_OK;
    }
  });
}

// Frees the two group lists, the only things the context owns, and accepts null arguments. Group
// descriptions need their own release function. The context itself and the one behind next are
// left to the caller.
void zq7_release_track_context(zq7_com_t* c, zq7_track_context* context) {
  if (!c || !context) return;
  zq7_list_release(c, context->sbgp_head, context->sbgp_tail);
  zq7_release_group_descriptions(c, context->sgpd_head, context->sgpd_tail);
}
