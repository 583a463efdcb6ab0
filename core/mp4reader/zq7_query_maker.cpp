// The maker's metadata items, fields and metadata sample descriptions of a "USMT" box.

#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_play.h"

namespace {

// The first child of that kind in the track's (or, for 0, the movie's) "USMT" box.
zq7_retcode usmtChild(zq7_play_t* p, uint32_t track, uint32_t kind, const zq7_child_entry** out) {
  const zq7_maker_box* usmt = &p->tree.movie.usmt;
  if (track != 0) {
    const zq7_track_record* r = zq7_play_track_record(p, track);
    if (!r) return ZQ7_ERR_ABSENT;
    usmt = &r->usmt;
  }
  if (!usmt->payload.offset) return ZQ7_ERR_ABSENT;
  for (const zq7_child_entry* e = usmt->head; e; e = e->next)
    if (e->type == kind) {
      *out = e;
      return ZQ7_OK;
    }
  return ZQ7_ERR_ABSENT;
}

zq7_play_mtdt_item_info infoOf(const zq7_mtdt_item& i) {
  return zq7_play_mtdt_item_info{i.tag, i.top_bit, i.value, i.second, uint32_t(i.data_size)};
}

// The item's data in a pool 1 block the caller frees (null for empty data).
zq7_retcode itemData(zq7_play_t* p, const zq7_mtdt_item& i, uint8_t** out) {
  if (i.data_size == 0) {
    *out = nullptr;
    return ZQ7_OK;
  }
  auto* b = static_cast<uint8_t*>(zq7_alloc(p->com, 1, i.data_size));
  if (!b) return ZQ7_ERR_MEMORY;
  if (i.in_memory)
    zq7_mem_copy(p->com, b, i.data_size, i.data, i.data_size);
  else if (zq7_stream_read_at(p->com, p->stream, i.data_offset, b, i.data_size)) {
    zq7_free(p->com, b);
    return ZQ7_ERR_STREAM;
  }
  *out = b;
  return ZQ7_OK;
}

zq7_retcode pairTable(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n, zq7_pair_table* table) {
  zq7_mtdt_item* i = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->items.head, n, &i)) return rc;
  if (i->second != 257) return ZQ7_ERR_ARGUMENT;
  if (i->data_size == 0) return ZQ7_ERR_FORMAT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = itemData(p, *i, &b)) return rc;
  zq7_retcode rc = zq7_read_pair_table(p->com, b, 0, i->data_size, table);
  zq7_free(p->com, b);
  if (rc) zq7_list_release(p->com, table->head, table->tail);
  return rc;
}

zq7_retcode nthPair(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n, uint32_t m, zq7_play_pair* out) {
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  zq7_pair_table table{};
  if (zq7_retcode rc = pairTable(p, h, n, &table)) return rc;
  zq7_pair* pair = nullptr;
  zq7_retcode rc = zq7_list_nth_a(table.head, m, &pair);
  if (!rc) *out = zq7_play_pair{pair->a, pair->b};
  zq7_list_release(p->com, table.head, table.tail);
  return rc;
}

zq7_retcode mdstEntry(zq7_play_t* p, const zq7_mtsm_description* d, uint32_t m, zq7_play_mdst_entry* out) {
  if (!d->table) return ZQ7_ERR_ABSENT;
  zq7_mdst_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(d->table->head, m, &e)) return rc;
  return zq7_play_put(p, out, zq7_play_mdst_entry{{e->values[0], e->values[1], e->values[2]}});
}

}  // namespace

zq7_retcode zq7_play_open_uuid_usmt_mtdt(zq7_play_t* p, uint32_t track, uint32_t limit, zq7_play_mtdt_t** out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_child_entry* e = nullptr;
  if (zq7_retcode rc = usmtChild(p, track, zq7_type::MTDT, &e)) return rc;
  auto* h = zq7_new<zq7_play_mtdt_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_mtdt_items(p->com, p->stream, e->body.offset, e->body.size, e->entry_count, limit,
                                           &h->items)) {
    zq7_release_mtdt_items(p->com, &h->items);
    zq7_free(p->com, h);
    return rc;
  }
  *out = h;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close_uuid_usmt_mtdt(zq7_play_t* p, zq7_play_mtdt_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_mtdt_items(p->com, &h->items);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_uuid_usmt_mtdf(zq7_play_t* p, uint32_t track, zq7_play_mtdf_t** out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_child_entry* e = nullptr;
  if (zq7_retcode rc = usmtChild(p, track, zq7_type::MTDF, &e)) return rc;
  auto* h = zq7_new<zq7_play_mtdf_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc =
          zq7_read_mtdf_entries(p->com, p->stream, e->body.offset, e->body.size, e->entry_count, &h->entries)) {
    zq7_release_mtdf_entries(p->com, &h->entries);
    zq7_free(p->com, h);
    return rc;
  }
  *out = h;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close_uuid_usmt_mtdf(zq7_play_t* p, zq7_play_mtdf_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_mtdf_entries(p->com, &h->entries);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_uuid_usmt_mtsm(zq7_play_t* p, zq7_play_mtsm_t** out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_maker_box& usmt = p->tree.movie.usmt;
  if (!usmt.payload.offset) return ZQ7_ERR_ABSENT;
  auto* h = zq7_new<zq7_play_mtsm_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  for (const zq7_child_entry* e = usmt.head; e; e = e->next) {
    if (e->type != zq7_type::MTSM) continue;
    if (zq7_retcode rc = zq7_read_mtsm_description(p->com, p->stream, e->body.offset, e->body.size,
                                                   &h->descriptions)) {
      zq7_release_mtsm_descriptions(p->com, &h->descriptions);
      zq7_free(p->com, h);
      return rc;
    }
  }
  *out = h;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close_uuid_usmt_mtsm(zq7_play_t* p, zq7_play_mtsm_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_mtsm_descriptions(p->com, &h->descriptions);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

// ---- items ----

zq7_retcode zq7_play_get_uuid_usmt_mtdt_item_num(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->items.head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtdt_item_info(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n,
                                                  zq7_play_mtdt_item_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdt_item* i = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->items.head, n, &i)) return rc;
  return zq7_play_put(p, out, infoOf(*i));
}

zq7_retcode zq7_play_get_uuid_usmt_mtdt_item_value(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n,
                                                   uint32_t size, void* buffer) {
  if (!p || !h || !buffer || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdt_item* i = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->items.head, n, &i)) return rc;
  if (i->data_size == 0) return ZQ7_ERR_ABSENT;
  if (i->data_size > size) return ZQ7_ERR_ARGUMENT;  // before anything is read
  uint8_t* b = nullptr;
  if (zq7_retcode rc = itemData(p, *i, &b)) return rc;
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, b, i->data_size);
  zq7_free(p->com, b);
  return ZQ7_OK;
}

zq7_retcode zq7_play_find_uuid_usmt_mtdt_item(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n, uint32_t tag,
                                              int32_t value, int32_t second, uint32_t* out_position,
                                              zq7_play_mtdt_item_info* out) {
  if (!p || !h || !out_position || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdt_item* i = nullptr;
  uint32_t position = 0;
  auto match = [&](const zq7_mtdt_item& it) {
    return it.tag == tag && zq7_filter_matches(value, it.value) && zq7_filter_matches(second, it.second);
  };
  if (zq7_retcode rc = zq7_list_search_from(h->items.head, n, match, &position, &i)) return rc;
  zq7_play_put(p, out, infoOf(*i));
  *out_position = position;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_uuid_usmt_mtdt_type10_info(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t* out_position,
                                                    zq7_play_mtdt_item_info* out_info,
                                                    zq7_play_item_value* out_value) {
  if (!p || !h || !out_position || !out_info || !out_value) return ZQ7_ERR_ARGUMENT;
  zq7_mtdt_item* i = nullptr;
  uint32_t position = 0;
  auto match = [](const zq7_mtdt_item& it) { return it.tag == 10 && it.value == 21956 && it.second == 0; };
  if (zq7_retcode rc = zq7_list_search_from(h->items.head, 1, match, &position, &i)) return rc;
  if (i->data_size < 8) return ZQ7_ERR_FORMAT;
  uint8_t* b = nullptr;
  if (zq7_retcode rc = itemData(p, *i, &b)) return rc;
  zq7_item_value v{};
  zq7_retcode rc = zq7_read_item_value(p->com, b, 0, i->data_size, &v);
  zq7_free(p->com, b);
  if (rc) return rc;
  zq7_play_put(p, out_value, zq7_play_item_value{v.first, v.second, v.third});
  zq7_play_put(p, out_info, infoOf(*i));
  *out_position = position;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_uuid_usmt_mtdt_table_info(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n,
                                                   zq7_play_mtdt_table_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_pair_table table{};
  if (zq7_retcode rc = pairTable(p, h, n, &table)) return rc;
  uint32_t pairs = 0;
  zq7_list_count(table.head, &pairs);
  zq7_list_release(p->com, table.head, table.tail);
  return zq7_play_put(p, out, zq7_play_mtdt_table_info{table.value, pairs});
}

zq7_retcode zq7_play_get_uuid_usmt_mtdt_table_entry(zq7_play_t* p, zq7_play_mtdt_t* h, uint32_t n, uint32_t m,
                                                    zq7_play_pair* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_play_pair pair{};
  if (zq7_retcode rc = nthPair(p, h, n, m, &pair)) return rc;
  return zq7_play_put(p, out, pair);
}

// ---- fields ----

zq7_retcode zq7_play_get_uuid_usmt_mtdf_entry_num(zq7_play_t* p, zq7_play_mtdf_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->entries.head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtdf_entry_info(zq7_play_t* p, zq7_play_mtdf_t* h, uint32_t n,
                                                   zq7_play_mtdf_entry_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdf_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->entries.head, n, &e)) return rc;
  return zq7_play_put(p, out, zq7_play_mtdf_entry_info{e->tag, e->value, e->second, uint32_t(e->data_length)});
}

zq7_retcode zq7_play_get_uuid_usmt_mtdf_entry_value(zq7_play_t* p, zq7_play_mtdf_t* h, uint32_t n, uint32_t size,
                                                    void* buffer) {
  if (!p || !h || !buffer || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdf_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->entries.head, n, &e)) return rc;
  if (e->data_length == 0 || !e->data) return ZQ7_ERR_ABSENT;
  if (e->data_length > size) return ZQ7_ERR_ARGUMENT;
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, e->data, e->data_length);
  return ZQ7_OK;
}

zq7_retcode zq7_play_find_uuid_usmt_mtdf_entry(zq7_play_t* p, zq7_play_mtdf_t* h, uint32_t n, uint32_t tag,
                                               int32_t value, int32_t second, uint32_t* out_position,
                                               zq7_play_mtdf_entry_info* out) {
  if (!p || !h || !out_position || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtdf_entry* e = nullptr;
  uint32_t position = 0;
  auto match = [&](const zq7_mtdf_entry& it) {
    return it.tag == tag && zq7_filter_matches(value, it.value) && zq7_filter_matches(second, it.second);
  };
  if (zq7_retcode rc = zq7_list_search_from(h->entries.head, n, match, &position, &e)) return rc;
  zq7_play_put(p, out, zq7_play_mtdf_entry_info{e->tag, e->value, e->second, uint32_t(e->data_length)});
  *out_position = position;
  return ZQ7_OK;
}

// ---- metadata sample descriptions ----

zq7_retcode zq7_play_get_uuid_usmt_mtsm_num(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->descriptions.head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_mthd_info(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                  zq7_play_mthd_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->descriptions.head, n, &d)) return rc;
  if (!d->header) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, zq7_play_mthd_info{{d->header->first, d->header->second, d->header->third}});
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_mdst_entry_num(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                       uint32_t* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->descriptions.head, n, &d)) return rc;
  if (!d->table) return ZQ7_ERR_ABSENT;
  return zq7_list_count(d->table->head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_mdst_entry(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                   zq7_play_mdst_entry* out) {
  if (!p || !h || !out || n == 0 || m == 0) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->descriptions.head, n, &d)) return rc;
  return mdstEntry(p, d, m, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_mdst_entry_by_mtdt(zq7_play_t* p, zq7_play_mtdt_t* mtdt, uint32_t n,
                                                           uint32_t m, zq7_play_mtsm_t* mtsm,
                                                           uint32_t* out_position, zq7_play_mdst_entry* out) {
  if (!p || !mtdt || !mtsm || !out_position || !out || n == 0 || m == 0) return ZQ7_ERR_ARGUMENT;
  zq7_play_pair pair{};
  if (zq7_retcode rc = nthPair(p, mtdt, n, m, &pair)) return rc;
  uint32_t position = 1;
  for (const zq7_mtsm_description* d = mtsm->descriptions.head; d; d = d->next, ++position) {
    if (!d->header || d->header->first != pair.a) continue;
    if (pair.b == 0) return ZQ7_ERR_ABSENT;
    if (zq7_retcode rc = mdstEntry(p, d, pair.b, out)) return rc;
    *out_position = position;
    return ZQ7_OK;
  }
  return ZQ7_ERR_ABSENT;
}

// ---- data references and sample entries of a description ----

namespace {

zq7_retcode description(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, zq7_mtsm_description** out) {
  if (!p || !h || n == 0) return ZQ7_ERR_ARGUMENT;
  return zq7_list_nth_a(h->descriptions.head, n, out);
}

zq7_retcode drefOf(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m, zq7_dref_entry** out) {
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = description(p, h, n, &d)) return rc;
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  if (!d->data_references) return ZQ7_ERR_ABSENT;
  return zq7_list_nth_a(d->data_references->head, m, out);
}

// Entry m of description n when its kind is kind1 or kind2 (else 2).
zq7_retcode sampleEntry(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m, uint32_t kind1, uint32_t kind2,
                        zq7_sample_entry** out) {
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = description(p, h, n, &d)) return rc;
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  if (!d->samples) return ZQ7_ERR_ABSENT;
  if (zq7_retcode rc = zq7_list_nth_a(d->samples->head, m, out)) return rc;
  return (*out)->kind == kind1 || (*out)->kind == kind2 ? ZQ7_OK : ZQ7_ERR_KIND;
}

zq7_retcode copyBytes(zq7_play_t* p, const uint8_t* data, uint64_t length, uint32_t size, void* buffer) {
  if (!buffer) return ZQ7_ERR_ARGUMENT;
  if (length == 0 || !data) return ZQ7_ERR_ABSENT;
  if (length > size) return ZQ7_ERR_ARGUMENT;
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, data, length);
  return ZQ7_OK;
}

zq7_retcode esdsOf(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m, zq7_esds_record** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = sampleEntry(p, h, n, m, ZQ7_KIND_VISUAL, ZQ7_KIND_VISUAL, &e)) return rc;
  if (!e->esds) return ZQ7_ERR_ABSENT;
  *out = e->esds;
  return ZQ7_OK;
}

zq7_retcode sinfOf(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m, uint32_t k,
                   zq7_protection_record** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = sampleEntry(p, h, n, m, ZQ7_KIND_VISUAL, ZQ7_KIND_META, &e)) return rc;
  if (k == 0) return ZQ7_ERR_ARGUMENT;
  return zq7_list_nth_a(e->sinf_head, k, out);
}

}  // namespace

zq7_retcode zq7_play_get_uuid_usmt_mtsm_dref_entry_num(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = description(p, h, n, &d)) return rc;
  if (!d->data_references) return ZQ7_ERR_ABSENT;
  return zq7_list_count(d->data_references->head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_dref_entry_info(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                        zq7_play_dref_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = drefOf(p, h, n, m, &e)) return rc;
  zq7_dref_info info;
  if (zq7_retcode rc = zq7_dref_entry_info(e, &info)) return rc;
  return zq7_play_put(p, out, zq7_play_dref_entry_info{info.type, uint32_t(info.name_length), uint32_t(info.location_length)});
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_dref_urn_name(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                      uint32_t size, void* buffer) {
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = drefOf(p, h, n, m, &e)) return rc;
  if (e->type != zq7_fourcc("urn ")) return ZQ7_ERR_KIND;
  return copyBytes(p, e->first, e->first_length, size, buffer);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_dref_location(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                      uint32_t size, void* buffer) {
  if (!buffer) return ZQ7_ERR_ARGUMENT;
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = drefOf(p, h, n, m, &e)) return rc;
  return zq7_dref_location(p->com, e, static_cast<uint8_t*>(buffer), size);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_entry_num(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = description(p, h, n, &d)) return rc;
  if (!d->samples) return ZQ7_ERR_ABSENT;
  return zq7_list_count(d->samples->head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_entry_type(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                        uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_mtsm_description* d = nullptr;
  if (zq7_retcode rc = description(p, h, n, &d)) return rc;
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  if (!d->samples) return ZQ7_ERR_ABSENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(d->samples->head, m, &e)) return rc;
  uint32_t type = e->kind == ZQ7_KIND_VISUAL || e->kind == ZQ7_KIND_VISUAL_AVC ? 1 : e->kind == ZQ7_KIND_META ? 5 : 0;
  return zq7_play_put(p, out, type);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_visual_entry_info(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                               uint32_t m, zq7_play_visual_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = sampleEntry(p, h, n, m, ZQ7_KIND_VISUAL, ZQ7_KIND_VISUAL_AVC, &e)) return rc;
  zq7_play_visual_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  v.width = e->width;
  v.height = e->height;
  v.horizontal_resolution_integer = uint16_t(e->horizresolution >> 16);
  v.horizontal_resolution_fraction = uint16_t(e->horizresolution);
  v.vertical_resolution_integer = uint16_t(e->vertresolution >> 16);
  v.vertical_resolution_fraction = uint16_t(e->vertresolution);
  v.frame_count = e->frame_count;
  zq7_mem_copy(p->com, v.compressor_name, sizeof v.compressor_name, e->compressorname, sizeof e->compressorname);
  v.depth = e->depth;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_meta_entry_info(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                             uint32_t m, zq7_play_simple_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = sampleEntry(p, h, n, m, ZQ7_KIND_META, ZQ7_KIND_META, &e)) return rc;
  return zq7_play_put(p, out, zq7_play_simple_entry_info{e->kind, e->type, e->data_reference_index});
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_esds_size(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                       uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, m, &r)) return rc;
  return zq7_play_put(p, out, uint32_t(r->descriptors_length));
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_esds_data(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                       uint32_t size, void* buffer) {
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, m, &r)) return rc;
  return copyBytes(p, r->descriptors, r->descriptors_length, size, buffer);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_esds_decoder_config(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                                 uint32_t m, zq7_play_esds_decoder_config* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, m, &r)) return rc;
  if (!r->config) return ZQ7_ERR_ABSENT;
  const zq7_decoder_config_record& d = *r->config;
  return zq7_play_put(p, out, zq7_play_esds_decoder_config{d.object_type_indication, d.stream_type, d.up_stream,
                                                  d.buffer_size_db, d.max_bitrate, d.avg_bitrate,
                                                  uint32_t(r->decoder_specific_length)});
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_esds_decoder_specific_info(zq7_play_t* p, zq7_play_mtsm_t* h,
                                                                        uint32_t n, uint32_t m, uint32_t size,
                                                                        void* buffer) {
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, m, &r)) return rc;
  return copyBytes(p, r->decoder_specific, r->decoder_specific_length, size, buffer);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_sinf_num(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                      uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = sampleEntry(p, h, n, m, ZQ7_KIND_VISUAL, ZQ7_KIND_META, &e)) return rc;
  return zq7_list_count(e->sinf_head, out);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_sinf_size(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                       uint32_t k, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, k, &r)) return rc;
  return zq7_play_put(p, out, uint32_t(r->payload.size));
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_sinf_data(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n, uint32_t m,
                                                       uint32_t k, uint32_t size, void* buffer) {
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, k, &r)) return rc;
  return copyBytes(p, r->bytes, r->length, size, buffer);
}

zq7_retcode zq7_play_get_uuid_usmt_mtsm_stsd_sinf_frma_info(zq7_play_t* p, zq7_play_mtsm_t* h, uint32_t n,
                                                            uint32_t m, uint32_t k, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, k, &r)) return rc;
  if (!r->has_original_format) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, r->original_format);
}
