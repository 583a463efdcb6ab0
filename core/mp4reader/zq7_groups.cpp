// Sample groups, track references and uuid lists.

#include "core/mp4reader/zq7_groups.h"

#include "core/mp4reader/zq7_parse.h"

namespace {

// The two grouping types whose descriptions are understood here: 20 bytes for "seig" and 1 byte
// for "tele".
constexpr uint32_t kSeig = zq7_fourcc("seig"), kTele = zq7_fourcc("tele");

// Bytes one description occupies at least, so that a count from the file never
// reserves more slots than the payload could describe.
uint64_t minimumEntrySize(uint32_t version, uint32_t defaultLength, uint32_t fixedLength) {
  // With no default length, every description is preceded by its own 4-byte length, so even an
  // empty one takes 4 bytes.
  if (version == 1) return defaultLength ? defaultLength : 4;
  // Other types have no known length in version 0. The 1 keeps the caller's division from dividing
  // by zero and holds the slots to the number of bytes left.
  return fixedLength ? fixedLength : 1;
}

// Fills the slots of r in file order. at counts from the start of the payload and must not pass
// length, as every length - at is unsigned. A table that breaks off is no error: the loop stops
// and entry_count holds the descriptions that were complete.
zq7_retcode readDescriptions(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                             uint64_t at, uint32_t version, uint32_t defaultLength,
                             zq7_group_description* r) {
  // Version 0 stores no lengths, so they follow from the grouping type; for an unknown type each
  // description is kept with length 0 and no bytes.
  uint32_t fixed = r->grouping_type == kSeig ? 20 : r->grouping_type == kTele ? 1 : 0;
  for (uint32_t i = 0; i < r->slots; ++i) {
    uint32_t size = fixed;
    if (version == 1) {
      size = defaultLength;
      if (!size) {
        if (length - at < 4) break;
        if (zq7_stream_seek(c, stream, offset + at, 0) || zq7_stream_read_u32be(c, stream, &size))
          return ZQ7_ERR_STREAM;
        at += 4;
      }
    }
    // Compares with the bytes left instead of adding size to at, so a huge length from the file
    // cannot wrap around.
    if (size > length - at) break;
    // An empty description allocates nothing, and its bytes stay null.
    if (size) {
      uint8_t* bytes = nullptr;
      if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset + at, size, &bytes)) return rc;
      r->descriptions[i].bytes = bytes;
    }
    r->descriptions[i].length = size;
    at += size;
    // Raised only after a description is complete, so it can end up below slots.
    r->entry_count = i + 1;
  }
  return ZQ7_OK;
}

}  // namespace

// Reads the head in one go, then the descriptions into memory of their own. record is written only
// on success. Its old descriptions are not freed, so it should hold none when passed in.
zq7_retcode zq7_read_sgpd(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                          zq7_group_description* record) {
  if (!c || !stream || !record) return ZQ7_ERR_ARGUMENT;
  uint8_t h[16];
  if (length < 4) return ZQ7_ERR_FORMAT;
  // The longest head, that of version 1, is 16 bytes; a shorter box is read just to its end, and
  // the length checks below keep the unread bytes of h from being used.
  uint64_t head = length < 16 ? length : 16;
  if (zq7_stream_read_at(c, stream, offset, h, head)) return ZQ7_ERR_STREAM;
  uint32_t version = h[0];
  if (version > 1 || length < 8) return ZQ7_ERR_FORMAT;
  uint64_t at = 8;
  uint32_t defaultLength = 0;
  if (version == 1) {
    if (length < 12) return ZQ7_ERR_FORMAT;
    defaultLength = zq7_be32(h + 8);
    at = 12;
  }
  // The earlier checks ensure that length is at least at, so the subtraction cannot wrap. A
  // version 0 payload of 10 bytes has 2 left for the count and is refused.
  if (length - at < 4) return ZQ7_ERR_FORMAT;
  uint32_t declared = zq7_be32(h + at);
  at += 4;
  zq7_group_description r{};
  r.grouping_type = zq7_be32(h + 4);
  uint32_t fixed = r.grouping_type == kSeig ? 20 : r.grouping_type == kTele ? 1 : 0;
  // For a version 1 payload of 18 bytes with default length 2, (18 - 16) / 2 = 1 slot is reserved,
  // even if the box declares a million.
  uint64_t fits = (length - at) / minimumEntrySize(version, defaultLength, fixed);
  r.slots = uint32_t(declared < fits ? declared : fits);
  if (r.slots) {
    r.descriptions = static_cast<zq7_group_description_item*>(
        zq7_alloc(c, 1, uint64_t(r.slots) * sizeof(zq7_group_description_item)));
    if (!r.descriptions) return ZQ7_ERR_MEMORY;
  }
  // r is still local, so the caller cannot release it and whatever was read has to be freed here.
  if (zq7_retcode rc = readDescriptions(c, stream, offset, length, at, version, defaultLength, &r)) {
    r.entry_count = r.slots;
    zq7_release_group_description_items(c, &r);
    return rc;
  }
  // The record may already be part of a list, so its link has to survive the copy.
  r.next = record->next;
  *record = r;
  return ZQ7_OK;
}

// Reads the head only; the entries stay in the file. All checks come before the first write to
// record, so a failure leaves it as it was.
zq7_retcode zq7_read_sbgp(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                          zq7_sample_to_group* record) {
  if (!c || !stream || !record) return ZQ7_ERR_ARGUMENT;
  if (length < 4) return ZQ7_ERR_FORMAT;
  uint8_t h[16];
  uint64_t head = length < 16 ? length : 16;
  if (zq7_stream_read_at(c, stream, offset, h, head)) return ZQ7_ERR_STREAM;
  uint32_t version = h[0];
  if (version > 1 || length < 8) return ZQ7_ERR_FORMAT;
  uint64_t at = 8;
  uint32_t parameter = 0;
  if (version == 1) {
    if (length < 12) return ZQ7_ERR_FORMAT;
    parameter = zq7_be32(h + 8);
    at = 12;
  }
  if (length - at < 4) return ZQ7_ERR_FORMAT;
  uint32_t count = 0;
  // An entry is 8 bytes, a sample count and a description index, so the declared count is held
  // against the bytes behind the head.
  if (zq7_retcode rc = zq7_clamp_entry_count(length - at - 4, 8, zq7_be32(h + at), &count)) return rc;
  record->version_flags = zq7_be32(h);
  record->grouping_type = zq7_be32(h + 4);
  record->grouping_type_parameter = parameter;
  record->entry_count = count;
  return ZQ7_OK;
}

// n counts from 1 along the list. Zero is an argument error, while a number past the end gives
// ZQ7_ERR_ABSENT and leaves the outputs alone.
zq7_retcode zq7_group_description_header(const zq7_group_description* list, uint32_t n,
                                         uint32_t* out_type, uint32_t* out_count) {
  if (!list || n == 0 || !out_type || !out_count) return ZQ7_ERR_ARGUMENT;
  const zq7_group_description* r = list;
  for (uint32_t i = 1; r && i < n; ++i) r = r->next;
  if (!r) return ZQ7_ERR_ABSENT;
  *out_type = r->grouping_type;
  *out_count = r->entry_count;
  return ZQ7_OK;
}

// Both n, the record, and i, the description in it, count from 1. The result is built in a local
// copy, so out stays unchanged on every error.
zq7_retcode zq7_group_description_entry(zq7_com_t* c, const zq7_group_description* list,
                                        uint32_t n, uint32_t i, zq7_group_entry_info* out) {
  if (!c || !list || n == 0 || i == 0 || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_group_description* r = list;
  for (uint32_t k = 1; r && k < n; ++k) r = r->next;
  if (!r || i > r->entry_count) return ZQ7_ERR_ABSENT;
  const zq7_group_description_item& d = r->descriptions[i - 1];
  zq7_group_entry_info info;
  // Each grouping type sets only its own fields; the others must read as 0.
  zq7_mem_fill(c, &info, 0, sizeof info);
  info.grouping_type = r->grouping_type;
  if (r->grouping_type == kSeig) {
    if (!d.bytes) return ZQ7_ERR_ARGUMENT;
    // The layout is 3 bytes of protection word, 1 byte of IV size and 16 bytes of key id, together
    // 20. Version 1 takes its lengths from the file, so they can be shorter.
    if (d.length < 20) return ZQ7_ERR_FORMAT;
    info.protection_word = zq7_be24(d.bytes);
    info.per_sample_iv_size = d.bytes[3];
    zq7_mem_copy(c, info.kid, 16, d.bytes + 4, 16);
  } else if (r->grouping_type == kTele) {
    if (!d.bytes) return ZQ7_ERR_ARGUMENT;
    // The flag is the top bit: 0x80 gives 1 and 0x7F gives 0. One byte is certain to be there, as
    // bytes is set only for a nonzero length.
    info.level_independently_decodable = d.bytes[0] >> 7;
  } else {
    return ZQ7_ERR_FORMAT;
  }
  zq7_mem_copy(c, out, sizeof *out, &info, sizeof info);
  return ZQ7_OK;
}

// The record keeps version and flags in one word, with the version in its top 8 bits.
zq7_retcode zq7_sample_to_group_header(const zq7_sample_to_group* list, uint32_t n,
                                       uint32_t* out_version, uint32_t* out_type,
                                       uint32_t* out_parameter) {
  if (!list || n == 0 || !out_version || !out_type || !out_parameter) return ZQ7_ERR_ARGUMENT;
  const zq7_sample_to_group* r = list;
  for (uint32_t i = 1; r && i < n; ++i) r = r->next;
  if (!r) return ZQ7_ERR_ABSENT;
  *out_version = r->version_flags >> 24;
  *out_type = r->grouping_type;
  *out_parameter = r->grouping_type_parameter;
  return ZQ7_OK;
}

void zq7_release_group_description_items(zq7_com_t* c, zq7_group_description* record) {
  if (!c || !record || !record->descriptions) return;
  // Goes by slots, the number of items allocated, and not by entry_count, which stops at the last
  // description read.
  for (uint32_t i = 0; i < record->slots; ++i) zq7_free(c, record->descriptions[i].bytes);
  zq7_free(c, record->descriptions);
  // With the pointer cleared, a second call returns at once and frees nothing twice.
  record->descriptions = nullptr;
  record->entry_count = 0;
  record->slots = 0;
}

void zq7_release_group_descriptions(zq7_com_t* c, zq7_group_description*& head,
                                    zq7_group_description*& tail) {
  // Comes before the list is released, since the nodes hold the only pointers to their
  // descriptions.
  for (zq7_group_description* r = head; r; r = r->next) zq7_release_group_description_items(c, r);
  zq7_list_release(c, head, tail);
}

// ---- track references ----

zq7_retcode zq7_read_track_references(zq7_com_t* c, void* stream, uint64_t offset,
                                      uint64_t length, uint32_t reference_type,
                                      zq7_track_references* holder) {
  // Adds one entry per reference box to the holder, each with a list of its track ids. With a
  // given type the walk ends after the first match, with kZq7AllTypes it takes every box. Finding
  // none is no error and leaves the holder as it was.
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, length, &b)) return rc;
  zq7_retcode rc = ZQ7_OK;
  // A box header takes at least 8 bytes, so a shorter rest is ignored. b is tested as well,
  // because there may be no buffer to walk.
  for (uint64_t at = 0; b && length - at >= 8;) {
    zq7_box_header h;
    if ((rc = zq7_read_box_header_mem(c, b, at, length - at, &h))) break;
    // Moves on before the type is tested, so that the continue below cannot meet the same box
    // again.
    at += h.size;
    if (reference_type != kZq7AllTypes && h.type != reference_type) continue;
    auto* entry = zq7_new<zq7_track_reference>(c);
    if (!entry) {
      rc = ZQ7_ERR_MEMORY;
      break;
    }
    entry->reference_type = h.type;
    // Ids are 4 bytes each and a remainder is dropped: a payload of 10 bytes gives 2 ids.
    for (uint64_t p = 0; p + 4 <= h.payload_size && rc == ZQ7_OK; p += 4) {
      auto* id = zq7_new<zq7_track_id_node>(c);
      if (!id) {
        rc = ZQ7_ERR_MEMORY;
        break;
      }
      id->track_id = zq7_be32(b + h.payload_offset + p);
      zq7_list_append(entry->ids_head, entry->ids_tail, id);
    }
    // The entry is not in the holder yet, so it and its ids would be lost if not freed here.
    // Entries appended earlier stay for the caller to release.
    if (rc != ZQ7_OK) {
      zq7_list_release(c, entry->ids_head, entry->ids_tail);
      zq7_free(c, entry);
      break;
    }
    zq7_list_append(holder->head, holder->tail, entry);
    if (reference_type != kZq7AllTypes) break;
  }
  zq7_free(c, b);
  return rc;
}

void zq7_release_track_references(zq7_com_t* c, zq7_track_references* holder) {
  if (!c || !holder) return;
  // The id lists go first, as they can be reached only through the entries.
  for (zq7_track_reference* r = holder->head; r; r = r->next)
    zq7_list_release(c, r->ids_head, r->ids_tail);
  zq7_list_release(c, holder->head, holder->tail);
}

// ---- uuid lists ----

namespace {

// Walks the boxes in a range and calls accept for each "uuid" box with its header and parsed
// extended type. accept returns ZQ7_OK also for a box it does not want; any other code ends the
// walk and is passed on.
template <typename Accept>
zq7_retcode walkUuids(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length, Accept accept) {
  for (uint64_t at = 0; length - at >= 8;) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, stream, offset + at, length - at, &h)) return rc;
    at += h.size;
    if (h.type != zq7_type::uuid) continue;
    zq7_extended_type t;
    if (zq7_retcode rc = zq7_read_extended_type(c, stream, h.payload_offset, h.payload_size, &t))
      return rc;
    if (zq7_retcode rc = accept(h, t)) return rc;
  }
  return ZQ7_OK;
}

}  // namespace

// Collects the boxes that do not have the maker form of extended type; zq7_read_maker_uuids takes
// the others. On an error, entries already appended remain in the holder.
zq7_retcode zq7_read_foreign_uuids(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                   zq7_holder<zq7_foreign_uuid>* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  return walkUuids(c, stream, offset, length, [&](const zq7_box_header& h, const zq7_extended_type& t) {
    if (t.maker) return ZQ7_OK;
    auto* e = zq7_new<zq7_foreign_uuid>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    // box spans the whole box with its header, payload only what follows the extended type. Both
    // are positions in the file, and the content is not loaded.
    e->box = zq7_extent{h.start, h.size};
    e->payload = t.rest;
    for (int i = 0; i < 4; ++i) e->extended_type[i] = t.words[i];
    zq7_list_append(holder->head, holder->tail, e);
    return ZQ7_OK;
  });
}

zq7_retcode zq7_read_maker_uuids(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                 uint32_t kind, zq7_holder<zq7_maker_uuid>* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  return walkUuids(c, stream, offset, length, [&](const zq7_box_header& h, const zq7_extended_type& t) {
    // For maker boxes the first word of the extended type tells the kind, so the filter compares
    // that word; kZq7AllTypes lets all of them through.
    if (!t.maker || (kind != kZq7AllTypes && t.words[0] != kind)) return ZQ7_OK;
    auto* e = zq7_new<zq7_maker_uuid>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    e->kind = t.words[0];
    e->box = zq7_extent{h.start, h.size};
    e->payload = t.rest;
    zq7_list_append(holder->head, holder->tail, e);
    return ZQ7_OK;
  });
}

// Gives the scheme type of the n-th sample entry, counted from 1, or the entry's own type if it
// has no scheme. An "encv" entry with scheme "cenc" gives "cenc", and an unprotected "avc1" entry
// gives "avc1".
zq7_retcode zq7_protection_scheme_type(const zq7_sample_description* d, uint32_t n,
                                       uint32_t* out_type) {
  if (!d || !out_type || n == 0) return ZQ7_ERR_ARGUMENT;
  const zq7_sample_entry* e = d->head;
  for (uint32_t i = 1; e && i < n; ++i) e = e->next;
  if (!e) return ZQ7_ERR_ABSENT;
  // Protection info is looked at only for these kinds of entry; the others go straight to their
  // own type.
  bool carries = e->kind == ZQ7_KIND_VISUAL || e->kind == ZQ7_KIND_VISUAL_AVC ||
                 e->kind == ZQ7_KIND_AUDIO || e->kind == ZQ7_KIND_META ||
                 (e->kind >= ZQ7_KIND_AUDIO_DTS && e->kind <= ZQ7_KIND_SUBTITLE);
  // Only the first protection record counts. If that one has no scheme, later ones are not
  // searched.
  if (carries && e->sinf_head && e->sinf_head->scheme)
    *out_type = e->sinf_head->scheme->scheme_type;
  else
    *out_type = e->type;
  return ZQ7_OK;
}
