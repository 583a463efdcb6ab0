// Child lists of the maker's uuid boxes.

#include "core/mp4reader/zq7_parse.h"

// Walks the boxes back to back from offset and appends one entry per box, stopping at count_limit
// or when under 8 bytes remain. On an error the entries already appended stay in list, so the
// caller still has to release them.
zq7_retcode zq7_read_child_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                uint32_t count_limit, zq7_maker_box* list) {
  if (!c || !stream || !list) return ZQ7_ERR_ARGUMENT;
  uint64_t consumed = 0;
  uint32_t read = 0;
  while (read < count_limit && size - consumed > 7) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, stream, offset + consumed, size - consumed, &h))
      return rc;
    auto* entry = zq7_new<zq7_child_entry>(c);
    if (!entry) return ZQ7_ERR_MEMORY;
    entry->entry_count = kZq7NoEntryCount;
    // These two types open with a 16-bit entry count, and the body starts after it: a 30-byte
    // payload at 100 gives a 28-byte body at 102.
    if (h.type == zq7_type::MTDF || h.type == zq7_type::MTDT) {
      uint16_t count = 0;
      zq7_retcode rc = ZQ7_OK;
      if (h.payload_size < 2)
        rc = ZQ7_ERR_FORMAT;
      else if (zq7_stream_seek(c, stream, h.payload_offset, 0) != ZQ7_OK ||
               zq7_stream_read_u16be(c, stream, &count) != ZQ7_OK)
        rc = ZQ7_ERR_STREAM;
      if (rc != ZQ7_OK) {
        // The entry is not in the list yet, so nothing else would free it.
        zq7_free(c, entry);
        return rc;
      }
      entry->entry_count = count;
      entry->body = zq7_extent{h.payload_offset + 2, h.payload_size - 2};
    } else if (h.type == zq7_type::MTSM || h.type == zq7_type::MVPL ||
               h.type == zq7_type::UASI) {
      entry->body = zq7_extent{h.payload_offset, h.payload_size};
    }
    entry->type = h.type;
    entry->box = zq7_extent{h.start, h.size};
    entry->payload = zq7_extent{h.payload_offset, h.payload_size};
    zq7_list_append(list->head, list->tail, entry);
    consumed += h.size;
    ++read;
  }
  return ZQ7_OK;
}
