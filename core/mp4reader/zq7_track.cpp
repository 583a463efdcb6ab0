// Edit lists, item locations, meta children, box lists and data references.

#include "core/mp4reader/zq7_track.h"

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_stsd.h"

namespace {

// A width of 0 means that the field is absent: nothing is read and the value is 0.
uint64_t beN(const uint8_t* p, uint32_t n) {
  return n == 8 ? zq7_be64(p) : n == 4 ? zq7_be32(p) : 0;
}

// Has to pass before readItems runs, whose fixed buffers of 16 and 24 bytes are just large enough
// for widths up to 8.
bool validSize(uint32_t n) { return n == 0 || n == 4 || n == 8; }

zq7_retcode readItems(zq7_com_t* c, void* s, uint64_t size, uint32_t version, uint32_t count,
                      uint32_t offsetSize, uint32_t lengthSize, uint32_t baseSize,
                      uint32_t indexSize, zq7_iloc* out) {
  // Starts at 8 because zq7_read_iloc has already read that many bytes. From here on reads are
  // sequential without seeking, so any other read on the stream in between would shift the fields
  // that follow.
  uint64_t at = 8;  // the stream stays positioned right after what was read
  // Item id, data reference index and extent count take 6 bytes, and version 1 adds 2 for the
  // construction method. Version 0 with a 4-byte base offset thus has a head of 10 bytes.
  uint64_t headSize = (version == 0 ? 6 : 8) + baseSize;
  uint64_t extentSize = offsetSize + lengthSize + (version == 1 ? indexSize : 0);
  // A count larger than the box can hold is no error; the loop ends when the next head no longer
  // fits. Since at grows only by amounts that fitted, size - at does not wrap.
  for (uint32_t i = 0; i < count && headSize <= size - at; ++i) {
    uint8_t h[16];
    if (zq7_stream_read_exact(c, s, h, headSize)) return ZQ7_ERR_STREAM;
    at += headSize;
    auto* item = zq7_new<zq7_iloc_item>(c);
    if (!item) return ZQ7_ERR_MEMORY;
    const uint8_t* p = h;
    item->item_id = zq7_be16(p);
    p += 2;
    if (version == 1) {
      item->construction_method = p[1] & 0x0F;
      p += 2;
    }
    item->data_reference_index = zq7_be16(p);
    item->base_offset = beN(p + 2, baseSize);
    uint16_t extents = zq7_be16(p + 2 + baseSize);
    // Appended before its extents are read, so that after a failure below the caller can reach and
    // release the item together with the extents it has so far.
    zq7_list_append(out->head, out->tail, item);
    for (uint32_t e = 0; e < extents && extentSize <= size - at; ++e) {
      uint8_t b[24];
      // When the widths add up to zero an extent occupies no bytes. The read is then skipped and
      // the declared count alone ends the loop.
      if (extentSize && zq7_stream_read_exact(c, s, b, extentSize)) return ZQ7_ERR_STREAM;
      at += extentSize;
      auto* x = zq7_new<zq7_iloc_extent>(c);
      if (!x) return ZQ7_ERR_MEMORY;
      const uint8_t* q = b;
      if (version == 1) {
        x->index = beN(q, indexSize);
        q += indexSize;
      }
      x->offset = beN(q, offsetSize);
      x->length = beN(q + offsetSize, lengthSize);
      zq7_list_append(item->extents_head, item->extents_tail, x);
    }
  }
  return ZQ7_OK;
}

// Copies one string starting at pos, including its NUL if one lies within left, and reports how
// far to advance. For "loc" plus NUL with 4 bytes left it takes 4; for "ab" without a NUL and 2
// left it takes 2. readDref calls it with at least one byte left, so consumed does not exceed left
// there. An empty string has length 1, which tells it apart from an absent one with length 0.
zq7_retcode takeString(zq7_com_t* c, const uint8_t* b, uint64_t pos, uint64_t left, uint8_t** out,
                       uint64_t* outLength, uint64_t* consumed) {
  uint64_t n = zq7_strnlen(reinterpret_cast<const char*>(b + pos), left);
  uint64_t take = n < left ? n + 1 : n;  // with its NUL when there is one
  if (take == 0) take = 1;
  if (zq7_retcode rc = zq7_copy_from_memory(c, b, pos, take > left ? left : take, 1, out, outLength))
    return rc;
  if (*outLength == 0) *outLength = 1;
  *consumed = take;
  return ZQ7_OK;
}

// An entry owns both strings, so they have to go before the entry that points to them.
void releaseDref(zq7_com_t* c, zq7_dref_entry* e) {
  zq7_free(c, e->first);
  zq7_free(c, e->second);
  zq7_free(c, e);
}

// Fills an entry from a box inside the block b; types other than the two handled here keep only
// their type. The size test comes before the version byte is read, and a urn needs a fifth byte
// because its name is mandatory.
zq7_retcode readDref(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h, zq7_dref_entry* e) {
  bool url = h.type == zq7_fourcc("url "), urn = h.type == zq7_fourcc("urn ");
  if (!url && !urn) return ZQ7_OK;
  if (h.payload_size < (url ? 4u : 5u) || b[h.payload_offset] != 0) return ZQ7_ERR_FORMAT;
  uint32_t flags = zq7_be24(b + h.payload_offset + 1);
  uint64_t pos = h.payload_offset + 4, left = h.payload_size - 4, used = 0;
  if (url) {
    // Flags of exactly 1 mean that the data is in the same file, so no location is read. Without
    // that flag, a box of just 4 bytes also leaves the location absent.
    if (flags != 1 && h.payload_size >= 5)
      return takeString(c, b, pos, left, &e->first, &e->first_length, &used);
    return ZQ7_OK;
  }
  if (zq7_retcode rc = takeString(c, b, pos, left, &e->first, &e->first_length, &used)) return rc;
  // The location is whatever follows the name. For "n", NUL, "loc", NUL there are 6 bytes left and
  // 2 used, so the second string gets 4; a name that uses up everything leaves it absent.
  if (left > used) return takeString(c, b, pos + used, left - used, &e->second, &e->second_length, &used);
  return ZQ7_OK;
}

}  // namespace

// Expects offset at the first entry, after the declared count. Entries are appended until the
// count is reached or no whole entry remains, so a short table gives fewer entries and still
// succeeds. If memory runs out, the entries already appended stay in the holder for the caller to
// release.
zq7_retcode zq7_read_edit_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                               uint32_t version, uint32_t declared_count, zq7_edit_list* holder) {
  if (!c || !stream || !holder || version > 1) return ZQ7_ERR_ARGUMENT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, length, &b)) return rc;
  uint64_t size = version == 0 ? 12 : 20;
  zq7_retcode rc = ZQ7_OK;
  for (uint64_t i = 0, at = 0; i < declared_count && size <= length - at; ++i, at += size) {
    auto* e = zq7_new<zq7_edit>(c);
    if (!e) {
      rc = ZQ7_ERR_MEMORY;
      break;
    }
    const uint8_t* p = b + at;
    if (version == 0) {
      e->segment_duration = zq7_be32(p);
      // The signed cast has to come before widening: 0xFFFFFFFF must become -1, not 4294967295.
      e->media_time = int32_t(zq7_be32(p + 4));
    } else {
      e->segment_duration = zq7_be64(p);
      e->media_time = int64_t(zq7_be64(p + 8));
    }
    // The rate fills the last 4 bytes in both versions, so counting back from the entry size
    // serves the 12-byte and the 20-byte layout.
    e->media_rate_integer = int16_t(zq7_be16(p + size - 4));
    e->media_rate_fraction = int16_t(zq7_be16(p + size - 2));
    zq7_list_append(holder->head, holder->tail, e);
  }
  zq7_free(c, b);
  return rc;
}

// Builds the table in a local and hands it over only on success; after an error the partial items
// are released and *out is untouched.
zq7_retcode zq7_read_iloc(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                          zq7_iloc* out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (size < 8) return ZQ7_ERR_FORMAT;
  uint8_t h[8];
  if (zq7_stream_read_at(c, stream, offset, h, 8)) return ZQ7_ERR_STREAM;
  uint32_t version = h[0];
  uint16_t sizes = zq7_be16(h + 4);
  // Each nibble of the size word is a field width in bytes: 0x4804 gives offset 4, length 8, base
  // 0 and index 4.
  uint32_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 0xF, baseSize = (sizes >> 4) & 0xF;
  uint32_t indexSize = version == 1 ? sizes & 0xF : 0;
  if (version > 1 || !validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) ||
      !validSize(indexSize))
    return ZQ7_ERR_FORMAT;
  zq7_iloc r{zq7_be32(h), sizes, nullptr, nullptr};
  if (zq7_retcode rc = readItems(c, stream, size, version, zq7_be16(h + 6), offsetSize, lengthSize,
                                 baseSize, indexSize, &r)) {
    zq7_release_iloc_items(c, r.head, r.tail);
    return rc;
  }
  *out = r;
  return ZQ7_OK;
}

// Walks the children once and takes the first box of each kind. A stored offset marks a kind as
// seen, so the record must be zeroed beforehand, and later duplicates are stepped over without
// being parsed. After an error the record keeps what was found so far, including items, and still
// has to be released.
zq7_retcode zq7_read_meta_children(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                   zq7_metadata_record* r) {
  if (!c || !stream || !r) return ZQ7_ERR_ARGUMENT;
  zq7_source src{stream, nullptr};
  for (uint64_t at = 0; size - at >= 8;) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, stream, offset + at, size - at, &h)) return rc;
    at += h.size;
    zq7_extent payload{h.payload_offset, h.payload_size};
    if (h.type == zq7_fourcc("hdlr") && !r->handler.offset) {
      zq7_hdlr_info info;
      if (zq7_retcode rc = zq7_read_hdlr(c, &src, h.payload_offset, h.payload_size, &info)) return rc;
      r->handler = payload;
      r->handler_type = info.handler_type;
      r->handler_name = info.name;
    } else if (h.type == zq7_fourcc("idat") && !r->idat_payload.offset) {
      r->idat_box = zq7_extent{h.start, h.size};
      r->idat_payload = payload;
    } else if (h.type == zq7_fourcc("iloc") && !r->iloc_box.offset) {
      zq7_iloc iloc;
      if (zq7_retcode rc = zq7_read_iloc(c, stream, h.payload_offset, h.payload_size, &iloc)) return rc;
      r->iloc_box = payload;
      r->iloc_version = uint8_t(iloc.version_flags >> 24);
      r->offset_size = iloc.size_word >> 12;
      r->length_size = (iloc.size_word >> 8) & 0xF;
      r->base_offset_size = (iloc.size_word >> 4) & 0xF;
      // This is the raw nibble; in version 0 it is stored here although the items were read as if
      // it were 0.
      r->index_size = iloc.size_word & 0xF;
      // The record takes over the items here; zq7_release_metadata_record frees them.
      r->items_head = iloc.head;
      r->items_tail = iloc.tail;
    } else if (h.type == zq7_fourcc("xml ") && !r->xml_box.offset) {
      zq7_fullbox_head head;
      if (zq7_retcode rc = zq7_read_fullbox_head(c, &src, h.payload_offset, h.payload_size, &head))
        return rc;
      r->xml_box = payload;
      r->xml_text = head.body;
    }
  }
  return ZQ7_OK;
}

// Lists the boxes of a range without looking into them; fewer than 8 bytes at the end are ignored.
// Entries listed before an error remain in the holder.
zq7_retcode zq7_read_box_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                              zq7_box_list* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  for (uint64_t at = 0; size - at >= 8;) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, stream, offset + at, size - at, &h)) return rc;
    at += h.size;
    auto* e = zq7_new<zq7_box_entry>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    *e = zq7_box_entry{h.type, h.start, h.size, h.payload_offset, h.payload_size, nullptr};
    if (h.type == zq7_type::uuid) {
      zq7_extended_type x;
      if (zq7_retcode rc = zq7_read_extended_type(c, stream, h.payload_offset, h.payload_size, &x)) {
        // The entry is not in the list yet, so nobody else could free it.
        zq7_free(c, e);
        return rc;
      }
      e->payload_offset = x.rest.offset;
      e->payload_size = x.rest.size;
    }
    zq7_list_append(holder->head, holder->tail, e);
  }
  return ZQ7_OK;
}

// Here offset counts from the start of block, and so do the positions in the box headers. Parsing
// stops at the declared count or when fewer than 8 bytes remain, whichever comes first.
zq7_retcode zq7_read_data_references_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                         uint64_t length, uint32_t declared_count,
                                         zq7_dref_list* holder) {
  if (!c || !block || !holder) return ZQ7_ERR_ARGUMENT;
  uint64_t at = 0;
  for (uint32_t i = 0; i < declared_count && length - at >= 8; ++i) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header_mem(c, block, offset + at, length - at, &h)) return rc;
    auto* e = zq7_new<zq7_dref_entry>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    e->type = h.type;
    if (zq7_retcode rc = readDref(c, block, h, e)) {
      // A urn may have its name copied before its location fails, so the strings must be freed
      // along with the entry.
      releaseDref(c, e);
      return rc;
    }
    zq7_list_append(holder->head, holder->tail, e);
    at += h.size;
  }
  return ZQ7_OK;
}

zq7_retcode zq7_read_data_references(zq7_com_t* c, void* stream, uint64_t offset,
                                     uint64_t length, uint32_t declared_count,
                                     zq7_dref_list* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, length, &b)) return rc;
  if (!b) return ZQ7_OK;
  zq7_retcode rc = zq7_read_data_references_mem(c, b, 0, length, declared_count, holder);
  // The entries hold copies of their strings, so the block can go as soon as parsing ends,
  // whatever the result.
  zq7_free(c, b);
  return rc;
}

void zq7_release_iloc_items(zq7_com_t* c, zq7_iloc_item*& head, zq7_iloc_item*& tail) {
  // The extents go first, because releasing the items would lose the only pointers to them.
  for (zq7_iloc_item* i = head; i; i = i->next) zq7_list_release(c, i->extents_head, i->extents_tail);
  zq7_list_release(c, head, tail);
}

void zq7_release_metadata_record(zq7_com_t* c, zq7_metadata_record* record) {
  if (!c || !record) return;
  zq7_release_iloc_items(c, record->items_head, record->items_tail);
}

void zq7_release_data_references(zq7_com_t* c, zq7_dref_list* holder) {
  if (!c || !holder) return;
  while (holder->head) {
    zq7_dref_entry* next = holder->head->next;
    releaseDref(c, holder->head);
    holder->head = next;
  }
  holder->tail = nullptr;
}

// ---- getters ----

zq7_retcode zq7_dref_entry_info(const zq7_dref_entry* e, zq7_dref_info* out) {
  if (!e || !out) return ZQ7_ERR_ARGUMENT;
  // Other types succeed with both lengths 0. Lengths count the terminator, so they can be used
  // directly as buffer sizes.
  zq7_dref_info info{e->type, 0, 0};
  if (e->type == zq7_fourcc("url ")) {
    info.location_length = e->first_length;
  } else if (e->type == zq7_fourcc("urn ")) {
    info.name_length = e->first_length;
    info.location_length = e->second_length;
  }
  *out = info;
  return ZQ7_OK;
}

zq7_retcode zq7_dref_location(zq7_com_t* c, const zq7_dref_entry* e, uint8_t* buffer,
                              uint64_t buffer_size) {
  if (!c || !e || !buffer) return ZQ7_ERR_ARGUMENT;
  bool url = e->type == zq7_fourcc("url "), urn = e->type == zq7_fourcc("urn ");
  if (!url && !urn) return ZQ7_ERR_KIND;
  const uint8_t* location = url ? e->first : e->second;
  uint64_t length = url ? e->first_length : e->second_length;
  if (length == 0 || !location) return ZQ7_ERR_ABSENT;
  // Checked before the fill, so a buffer that is too short stays unchanged. A larger one is
  // cleared to its full size, which leaves zeros after the string.
  if (buffer_size < length) return ZQ7_ERR_ARGUMENT;
  zq7_mem_fill(c, buffer, 0, buffer_size);
  zq7_mem_copy(c, buffer, buffer_size, location, length);
  return ZQ7_OK;
}

zq7_retcode zq7_subtitle_strings(zq7_com_t* c, const zq7_sample_entry* e, zq7_string_buffer (&out)[3]) {
  if (!c || !e) return ZQ7_ERR_ARGUMENT;
  // A capacity of 0 means that the string is not wanted. The null check covers all three requests
  // before anything is written, but an absent string or a short buffer found later leaves earlier
  // buffers filled.
  for (const zq7_string_buffer& b : out)
    if (b.capacity && !b.buffer) return ZQ7_ERR_ARGUMENT;
  for (int i = 0; i < 3; ++i) {
    if (!out[i].capacity) continue;
    if (e->string_lengths[i] == 0 || !e->strings[i]) return ZQ7_ERR_ABSENT;
    if (out[i].capacity < e->string_lengths[i]) return ZQ7_ERR_ARGUMENT;
    zq7_mem_fill(c, out[i].buffer, 0, out[i].capacity);
    zq7_mem_copy(c, out[i].buffer, out[i].capacity, e->strings[i], e->string_lengths[i]);
  }
  return ZQ7_OK;
}
