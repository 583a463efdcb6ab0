// The maker's metadata boxes: compact-header entries and items, and the metadata sample
// descriptions.

#include "core/mp4reader/zq7_makermeta.h"

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

// Also handles a half-built description, since describe can fail with some parts still null. The
// contents of each part go before the struct that holds them, and d goes last.
void releaseDescription(zq7_com_t* c, zq7_mtsm_description* d) {
  zq7_free(c, d->header);
  if (d->data_references) zq7_release_data_references(c, d->data_references);
  zq7_free(c, d->data_references);
  if (d->samples) zq7_release_sample_description(c, d->samples);
  zq7_free(c, d->samples);
  if (d->table) zq7_list_release(c, d->table->head, d->table->tail);
  zq7_free(c, d->table);
  zq7_free(c, d);
}

// The first "dref" of a "dinf" body in memory; 512 when there is none.
zq7_retcode findDref(zq7_com_t* c, const uint8_t* b, uint64_t offset, uint64_t size,
                     zq7_counted_head* out) {
  // Positions handed to the header reader are relative to b, so the body returned in out can be
  // read from the same block.
  if (size < 8) return ZQ7_ERR_ABSENT;
  zq7_source src{nullptr, b};
  for (uint64_t at = 0; size - at >= 8;) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header_mem(c, b, offset + at, size - at, &h)) return rc;
    if (h.type == zq7_fourcc("dref")) return zq7_read_counted_head(c, &src, h.payload_offset, h.payload_size, out);
    at += h.size;
  }
  return ZQ7_ERR_ABSENT;
}

// Fills d from the child boxes, using the first box of each kind and skipping repeats and other
// types. On an error d keeps what was built so far, and the caller must release it. base is the
// file position of b's first byte.
zq7_retcode describe(zq7_com_t* c, const uint8_t* b, uint64_t size, uint64_t base,
                     zq7_mtsm_description* d) {
  zq7_source src{nullptr, b};
  // A separate flag is needed because a "dinf" without a "dref" leaves data_references null; a
  // later "dinf" is ignored even then.
  bool dinfSeen = false;
  for (uint64_t at = 0; size - at >= 6;) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header_mem(c, b, at, size - at, &h)) return rc;
    // Advances before the type is examined, so the continue below moves on to the next box instead
    // of reading the same one again.
    at += h.size;
    if (h.type == zq7_fourcc("MTHD") && !d->header) {
      zq7_mthd_info info;
      if (zq7_retcode rc = zq7_read_mthd(c, &src, h.payload_offset, h.payload_size, &info)) return rc;
      if (!(d->header = zq7_new<zq7_mthd_record>(c))) return ZQ7_ERR_MEMORY;
      *d->header = zq7_mthd_record{info.values[0], info.values[1], info.values[2]};
    } else if (h.type == zq7_fourcc("dinf") && !dinfSeen) {
      dinfSeen = true;
      zq7_counted_head dref;
      zq7_retcode rc = findDref(c, b, h.payload_offset, h.payload_size, &dref);
      // A missing "dref" is not an error: the description simply has no data references.
      if (rc == ZQ7_ERR_ABSENT) continue;
      if (rc != ZQ7_OK) return rc;
      // Stored in d before it is filled, so that a failed read is cleaned up together with d.
      if (!(d->data_references = zq7_new<zq7_dref_list>(c))) return ZQ7_ERR_MEMORY;
      if ((rc = zq7_read_data_references_mem(c, b, dref.body.offset, dref.body.size, dref.value,
                                             d->data_references)))
        return rc;
    } else if (h.type == zq7_fourcc("stsd") && !d->samples) {
      zq7_stsd_head head;
      if (zq7_retcode rc = zq7_read_stsd_head(c, b, h.payload_offset, h.payload_size, &head)) return rc;
      if (!(d->samples = zq7_new<zq7_sample_description>(c))) return ZQ7_ERR_MEMORY;
      if (zq7_retcode rc = zq7_read_sample_entries(c, b, head.rest_pos, head.rest_size, kZq7DeriveHandler,
                                                   head.entry_count, d->samples, base))
        return rc;
    } else if (h.type == zq7_fourcc("MDST") && !d->table) {
      zq7_counted_head head;
      if (zq7_retcode rc = zq7_read_counted_head(c, &src, h.payload_offset, h.payload_size, &head)) return rc;
      if (!(d->table = zq7_new<zq7_holder<zq7_mdst_entry>>(c))) return ZQ7_ERR_MEMORY;
      if (zq7_retcode rc = zq7_read_mdst_entries(c, b, head.body.offset, head.body.size, head.value, d->table))
        return rc;
    }
  }
  return ZQ7_OK;
}

}  // namespace

// Loads the whole payload, then parses entries until declared_count is reached or fewer than 6
// bytes remain; a count larger than the data holds is not an error. Entries appended before a
// failure stay in holder for the caller to release.
zq7_retcode zq7_read_mtdf_entries(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                  uint32_t declared_count, zq7_holder<zq7_mtdf_entry>* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, size, &b)) return rc;
  zq7_retcode rc = ZQ7_OK;
  zq7_source src{nullptr, b};
  // A successful load can still leave b null, in which case the loop is skipped and the result is
  // ZQ7_OK with nothing appended.
  for (uint64_t i = 0, at = 0; b && i < declared_count && size - at >= 6; ++i) {
    zq7_box_header h;
    if ((rc = zq7_read_compact_header_mem(c, b, at, size - at, &h))) break;
    zq7_metadata_entry_head head;
    if ((rc = zq7_read_metadata_entry_head(c, &src, h.payload_offset, h.payload_size, &head))) break;
    auto* e = zq7_new<zq7_mtdf_entry>(c);
    if (!e) {
      rc = ZQ7_ERR_MEMORY;
      break;
    }
    e->tag = h.type;
    // The top bit is dropped: 0x8005 gives 5. zq7_read_mtdt_items keeps that bit in a field of its
    // own.
    e->value = head.first & 0x7FFF;
    e->second = head.second;
    // The entry gets its own copy of the data because b is freed before returning.
    if ((rc = zq7_copy_from_memory(c, b, head.body.offset, head.body.size, 0, &e->data, &e->data_length))) {
      zq7_free(c, e);
      break;
    }
    zq7_list_append(holder->head, holder->tail, e);
    at += h.size;
  }
  zq7_free(c, b);
  return rc;
}

// Reads entry by entry from the stream, so large bodies need not be loaded. A body of up to
// memory_limit bytes, the limit included, is loaded; a larger one is recorded only by position and
// size. As with the "MTDF" reader, earlier items stay in holder on failure.
zq7_retcode zq7_read_mtdt_items(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                uint32_t declared_count, uint64_t memory_limit,
                                zq7_holder<zq7_mtdt_item>* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  // With the stream as source, head.body.offset is a file position and can be kept as data_offset.
  zq7_source src{stream, nullptr};
  for (uint64_t i = 0, at = 0; i < declared_count && size - at >= 6; ++i) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_compact_header(c, stream, offset + at, size - at, &h)) return rc;
    zq7_metadata_entry_head head;
    if (zq7_retcode rc = zq7_read_metadata_entry_head(c, &src, h.payload_offset, h.payload_size, &head))
      return rc;
    auto* item = zq7_new<zq7_mtdt_item>(c);
    if (!item) return ZQ7_ERR_MEMORY;
    item->tag = h.type;
    // Splits one 16-bit field: 0x8005 gives top_bit 1 and value 5.
    item->top_bit = head.first >> 15;
    item->value = head.first & 0x7FFF;
    item->second = head.second;
    item->data_size = head.body.size;
    item->data_offset = head.body.offset;
    if (head.body.size <= memory_limit) {
      if (zq7_retcode rc = zq7_payload_to_memory(c, stream, head.body.offset, head.body.size, &item->data)) {
        zq7_free(c, item);
        return rc;
      }
      item->in_memory = 1;
    }
    zq7_list_append(holder->head, holder->tail, item);
    at += h.size;
  }
  return ZQ7_OK;
}

// Takes a 32-bit, an 8-bit and a 16-bit big-endian field from 8 bytes, skipping byte 5: 00 00 00
// 02 07 FF 01 00 gives 2, 7 and 256. size counts from offset, not from the start of block.
zq7_retcode zq7_read_item_value(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                uint64_t size, zq7_item_value* out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  if (size < 8) return ZQ7_ERR_FORMAT;
  const uint8_t* p = block + offset;
  *out = zq7_item_value{zq7_be32(p), p[4], zq7_be16(p + 6)};
  return ZQ7_OK;
}

// Finds the first item with tag 10 and decodes its value; ZQ7_ERR_ABSENT when there is none. The
// item list is temporary and is released on success and failure alike.
zq7_retcode zq7_lookup_item_value(zq7_com_t* c, void* stream, const zq7_child_entry* mtdt,
                                  zq7_item_value* out) {
  if (!c || !stream || !mtdt || !out) return ZQ7_ERR_ARGUMENT;
  if (!mtdt->body.offset) return ZQ7_ERR_ABSENT;
  zq7_holder<zq7_mtdt_item> items{};
  // The limit of 8 matches the bytes zq7_read_item_value needs.
  zq7_retcode rc = zq7_read_mtdt_items(c, stream, mtdt->body.offset, mtdt->body.size, mtdt->entry_count, 8, &items);
  if (rc == ZQ7_OK) {
    rc = ZQ7_ERR_ABSENT;
    for (const zq7_mtdt_item* i = items.head; i; i = i->next) {
      // Tested before the tag, so an item over 8 bytes that precedes tag 10 ends the search with
      // ZQ7_ERR_INTERNAL, while one after it is never looked at.
      if (!i->in_memory) {
        rc = ZQ7_ERR_INTERNAL;
        break;
      }
      if (i->tag != 10) continue;
      static const uint8_t kNone[1] = {0};
      // An empty item may have null data, which would be refused as a bad argument; kNone lets it
      // reach the size check and give ZQ7_ERR_FORMAT.
      rc = zq7_read_item_value(c, i->data ? i->data : kNone, 0, i->data_size, out);
      break;
    }
  }
  zq7_release_mtdt_items(c, &items);
  return rc;
}

// The 12-byte head holds value at 0 and the pair count at 8. Records are 12 bytes, of which the
// first 8 are used. Whole records limit the count: 40 bytes declaring 5 pairs give 2, with 4 bytes
// left over.
zq7_retcode zq7_read_pair_table(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                uint64_t size, zq7_pair_table* holder) {
  if (!c || !block || !holder) return ZQ7_ERR_ARGUMENT;
  if (size < 12) return ZQ7_ERR_FORMAT;
  const uint8_t* p = block + offset;
  holder->value = zq7_be32(p);
  uint32_t count = zq7_be32(p + 8);
  for (uint64_t i = 0, at = 12; i < count && size - at >= 12; ++i, at += 12) {
    auto* pair = zq7_new<zq7_pair>(c);
    if (!pair) return ZQ7_ERR_MEMORY;
    pair->a = zq7_be32(p + at);
    pair->b = zq7_be32(p + at + 4);
    zq7_list_append(holder->head, holder->tail, pair);
  }
  return ZQ7_OK;
}

// Records are 20 bytes apart, but only the first three 32-bit values are kept. With 50 bytes and a
// declared count of 3, two entries are appended and the last 10 bytes ignored.
zq7_retcode zq7_read_mdst_entries(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                  uint64_t size, uint32_t declared_count,
                                  zq7_holder<zq7_mdst_entry>* holder) {
  if (!c || !block || !holder) return ZQ7_ERR_ARGUMENT;
  for (uint64_t i = 0, at = 0; i < declared_count && size - at >= 20; ++i, at += 20) {
    auto* e = zq7_new<zq7_mdst_entry>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    for (int k = 0; k < 3; ++k) e->values[k] = zq7_be32(block + offset + at + 4 * k);
    zq7_list_append(holder->head, holder->tail, e);
  }
  return ZQ7_OK;
}

// Appends one description per call, and only once it is complete; on failure holder is unchanged.
zq7_retcode zq7_read_mtsm_description(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                      zq7_holder<zq7_mtsm_description>* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, size, &b)) return rc;
  auto* d = zq7_new<zq7_mtsm_description>(c);
  zq7_retcode rc = d ? ZQ7_OK : ZQ7_ERR_MEMORY;
  // With no block to parse, the description is still appended, with all its parts null.
  if (d && b) rc = describe(c, b, size, offset, d);
  zq7_free(c, b);
  if (rc != ZQ7_OK) {
    if (d) releaseDescription(c, d);
    return rc;
  }
  zq7_list_append(holder->head, holder->tail, d);
  return ZQ7_OK;
}

// The data buffers go first, because the list release frees the nodes that point to them.
void zq7_release_mtdf_entries(zq7_com_t* c, zq7_holder<zq7_mtdf_entry>* holder) {
  if (!c || !holder) return;
  for (zq7_mtdf_entry* e = holder->head; e; e = e->next) zq7_free(c, e->data);
  zq7_list_release(c, holder->head, holder->tail);
}

void zq7_release_mtdt_items(zq7_com_t* c, zq7_holder<zq7_mtdt_item>* holder) {
  if (!c || !holder) return;
  for (zq7_mtdt_item* i = holder->head; i; i = i->next) zq7_free(c, i->data);
  zq7_list_release(c, holder->head, holder->tail);
}

// Frees node by node, as each description owns nested parts that a plain list release would not
// reach.
void zq7_release_mtsm_descriptions(zq7_com_t* c, zq7_holder<zq7_mtsm_description>* holder) {
  if (!c || !holder) return;
  while (holder->head) {
    // Read first, because releaseDescription frees the node itself.
    zq7_mtsm_description* next = holder->head->next;
    releaseDescription(c, holder->head);
    holder->head = next;
  }
  holder->tail = nullptr;
}
