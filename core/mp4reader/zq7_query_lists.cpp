// Track references, data references, box and uuid lists of a byte range, and the smaller
// file-, movie- and meta-level records.

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_play.h"

namespace {

bool present(const zq7_extent& e) { return e.offset != 0; }

zq7_retcode location(zq7_play_t* p, const zq7_extent& box, const zq7_extent& payload,
                     zq7_play_box_location* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(box)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, zq7_play_box_location{box.offset, box.size, payload.offset, payload.size});
}

// Opens a handle of type H whose contents `read` fills; released again on failure.
template <typename H, typename Read, typename Release>
zq7_retcode openHandle(zq7_play_t* p, H** out, Read read, Release release) {
  auto* h = zq7_new<H>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = read(h)) {
    release(h);
    zq7_free(p->com, h);
    return rc;
  }
  *out = h;
  return ZQ7_OK;
}

zq7_play_box_entry entryOf(uint32_t type, const zq7_extent& box, const zq7_extent& payload) {
  return zq7_play_box_entry{type, box.offset, box.size, payload.offset, payload.size};
}

zq7_play_uuid_entry uuidOf(const zq7_foreign_uuid& u) {
  zq7_play_uuid_entry e{};
  e.box_start = u.box.offset;
  e.box_size = u.box.size;
  e.payload_offset = u.payload.offset;
  e.payload_length = u.payload.size;
  for (int i = 0; i < 4; ++i) e.extended_type[i] = u.extended_type[i];
  return e;
}

}  // namespace

// ---- sub-handles ----

zq7_retcode zq7_play_open_track_tref(zq7_play_t* p, uint32_t n, uint32_t type, zq7_play_tref_t** out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->track_reference)) return ZQ7_ERR_ABSENT;
  return openHandle<zq7_play_tref_t>(
      p, out,
      [&](zq7_play_tref_t* h) -> zq7_retcode {
        if (zq7_retcode rc = zq7_read_track_references(p->com, p->stream, x->track_reference.offset,
                                                       x->track_reference.size, type, &h->refs))
          return rc;
        return h->refs.head ? ZQ7_OK : ZQ7_ERR_ABSENT;
      },
      [&](zq7_play_tref_t* h) { zq7_release_track_references(p->com, &h->refs); });
}

zq7_retcode zq7_play_close_track_tref(zq7_play_t* p, zq7_play_tref_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_track_references(p->com, &h->refs);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_track_dref(zq7_play_t* p, uint32_t n, zq7_play_dref_t** out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->dref_entries)) return ZQ7_ERR_ABSENT;
  return openHandle<zq7_play_dref_t>(
      p, out,
      [&](zq7_play_dref_t* h) {
        return zq7_read_data_references(p->com, p->stream, x->dref_entries.offset, x->dref_entries.size,
                                        x->dref_count, &h->list);
      },
      [&](zq7_play_dref_t* h) { zq7_release_data_references(p->com, &h->list); });
}

zq7_retcode zq7_play_close_track_dref(zq7_play_t* p, zq7_play_dref_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_data_references(p->com, &h->list);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_box_list(zq7_play_t* p, uint64_t offset, uint64_t length, zq7_play_box_list_t** out) {
  if (!p || !out || length < 8) return ZQ7_ERR_ARGUMENT;
  return openHandle<zq7_play_box_list_t>(
      p, out, [&](zq7_play_box_list_t* h) { return zq7_read_box_list(p->com, p->stream, offset, length, &h->list); },
      [&](zq7_play_box_list_t* h) { zq7_list_release(p->com, h->list.head, h->list.tail); });
}

zq7_retcode zq7_play_close_box_list(zq7_play_t* p, zq7_play_box_list_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_list_release(p->com, h->list.head, h->list.tail);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_uuid_list(zq7_play_t* p, uint64_t offset, uint64_t length, zq7_play_uuid_list_t** out) {
  if (!p || !out || length < 24) return ZQ7_ERR_ARGUMENT;
  return openHandle<zq7_play_uuid_list_t>(
      p, out, [&](zq7_play_uuid_list_t* h) { return zq7_read_foreign_uuids(p->com, p->stream, offset, length, &h->list); },
      [&](zq7_play_uuid_list_t* h) { zq7_list_release(p->com, h->list.head, h->list.tail); });
}

zq7_retcode zq7_play_close_uuid_list(zq7_play_t* p, zq7_play_uuid_list_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_list_release(p->com, h->list.head, h->list.tail);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_uuid_4cc_list(zq7_play_t* p, uint64_t offset, uint64_t length, uint32_t fourcc,
                                        zq7_play_uuid_4cc_list_t** out) {
  if (!p || !out || length < 24) return ZQ7_ERR_ARGUMENT;
  return openHandle<zq7_play_uuid_4cc_list_t>(
      p, out,
      [&](zq7_play_uuid_4cc_list_t* h) {
        return zq7_read_maker_uuids(p->com, p->stream, offset, length, fourcc, &h->list);
      },
      [&](zq7_play_uuid_4cc_list_t* h) { zq7_list_release(p->com, h->list.head, h->list.tail); });
}

zq7_retcode zq7_play_close_uuid_4cc_list(zq7_play_t* p, zq7_play_uuid_4cc_list_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_list_release(p->com, h->list.head, h->list.tail);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

// ---- list queries ----

zq7_retcode zq7_play_get_box_entry_num(zq7_play_t* p, zq7_play_box_list_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->list.head, out);
}

zq7_retcode zq7_play_get_box_entry(zq7_play_t* p, zq7_play_box_list_t* h, uint32_t n, zq7_play_box_entry* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_box_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  return zq7_play_put(p, out, zq7_play_box_entry{e->type, e->start, e->size, e->payload_offset, e->payload_size});
}

zq7_retcode zq7_play_get_uuid_entry_num(zq7_play_t* p, zq7_play_uuid_list_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->list.head, out);
}

zq7_retcode zq7_play_get_uuid_entry(zq7_play_t* p, zq7_play_uuid_list_t* h, uint32_t n, zq7_play_uuid_entry* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_foreign_uuid* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  return zq7_play_put(p, out, uuidOf(*e));
}

zq7_retcode zq7_play_find_uuid_entry(zq7_play_t* p, zq7_play_uuid_list_t* h, uint32_t n, const uint32_t type[4],
                                     uint32_t* out_position, zq7_play_uuid_entry* out) {
  if (!p || !h || !type || !out_position || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  uint32_t position = 0;
  zq7_foreign_uuid* e = nullptr;
  auto match = [&](const zq7_foreign_uuid& u) {
    return u.extended_type[0] == type[0] && u.extended_type[1] == type[1] && u.extended_type[2] == type[2] &&
           u.extended_type[3] == type[3];
  };
  if (zq7_retcode rc = zq7_list_search_from(h->list.head, n, match, &position, &e)) return rc;
  zq7_play_put(p, out, uuidOf(*e));
  *out_position = position;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_uuid_4cc_entry_num(zq7_play_t* p, zq7_play_uuid_4cc_list_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->list.head, out);
}

zq7_retcode zq7_play_get_uuid_4cc_entry(zq7_play_t* p, zq7_play_uuid_4cc_list_t* h, uint32_t n,
                                        zq7_play_box_entry* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_maker_uuid* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  return zq7_play_put(p, out, entryOf(e->kind, e->box, e->payload));
}

zq7_retcode zq7_play_find_uuid_4cc_entry(zq7_play_t* p, zq7_play_uuid_4cc_list_t* h, uint32_t n, uint32_t fourcc,
                                         uint32_t* out_position, zq7_play_box_entry* out) {
  if (!p || !h || !out_position || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  uint32_t position = 0;
  zq7_maker_uuid* e = nullptr;
  auto match = [&](const zq7_maker_uuid& u) { return fourcc == kZq7AllTypes || u.kind == fourcc; };
  if (zq7_retcode rc = zq7_list_search_from(h->list.head, n, match, &position, &e)) return rc;
  zq7_play_put(p, out, entryOf(e->kind, e->box, e->payload));
  *out_position = position;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_tref_track_id_num(zq7_play_t* p, zq7_play_tref_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  if (!h->refs.head) return ZQ7_ERR_INTERNAL;
  return zq7_list_count(h->refs.head->ids_head, out);
}

zq7_retcode zq7_play_get_tref_track_id(zq7_play_t* p, zq7_play_tref_t* h, uint32_t n, uint32_t* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  if (!h->refs.head) return ZQ7_ERR_INTERNAL;
  zq7_track_id_node* id = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->refs.head->ids_head, n, &id)) return rc;
  return zq7_play_put(p, out, id->track_id);
}

zq7_retcode zq7_play_get_dref_entry_num(zq7_play_t* p, zq7_play_dref_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->list.head, out);
}

zq7_retcode zq7_play_get_dref_entry_info(zq7_play_t* p, zq7_play_dref_t* h, uint32_t n, zq7_play_dref_entry_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  zq7_dref_info info;
  if (zq7_retcode rc = zq7_dref_entry_info(e, &info)) return rc;
  return zq7_play_put(p, out, zq7_play_dref_entry_info{info.type, uint32_t(info.name_length), uint32_t(info.location_length)});
}

zq7_retcode zq7_play_get_dref_urn_name(zq7_play_t* p, zq7_play_dref_t* h, uint32_t n, uint32_t size, void* buffer) {
  if (!p || !h || !buffer || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  if (e->type != zq7_fourcc("urn ")) return ZQ7_ERR_KIND;
  if (e->first_length == 0 || !e->first) return ZQ7_ERR_ABSENT;
  if (e->first_length > size) return ZQ7_ERR_ARGUMENT;
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, e->first, e->first_length);
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_dref_location(zq7_play_t* p, zq7_play_dref_t* h, uint32_t n, uint32_t size, void* buffer) {
  if (!p || !h || !buffer || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_dref_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  return zq7_dref_location(p->com, e, static_cast<uint8_t*>(buffer), size);
}

// ---- media information headers ----

zq7_retcode zq7_play_get_vmhd_info(zq7_play_t* p, uint32_t n, zq7_play_vmhd_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (x->media_header_kind != zq7_fourcc("vmhd")) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_vmhd_info v;
  if (zq7_retcode rc = zq7_read_vmhd(p->com, &src, x->media_header.offset, x->media_header.size, &v)) return rc;
  return zq7_play_put(p, out, zq7_play_vmhd_info{v.graphics_mode, {v.opcolor[0], v.opcolor[1], v.opcolor[2]}});
}

zq7_retcode zq7_play_get_smhd_info(zq7_play_t* p, uint32_t n, zq7_play_smhd_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (x->media_header_kind != zq7_fourcc("smhd")) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_smhd_info v;
  if (zq7_retcode rc = zq7_read_smhd(p->com, &src, x->media_header.offset, x->media_header.size, &v)) return rc;
  return zq7_play_put(p, out, zq7_play_smhd_info{uint8_t(v.balance >> 8), uint8_t(v.balance)});
}

// ---- small file- and movie-level records ----

zq7_retcode zq7_play_get_pdin_entry_num(zq7_play_t* p, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.progressive_download)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, uint32_t(p->tree.progressive_download_body.size / 8));
}

zq7_retcode zq7_play_get_pdin_entry(zq7_play_t* p, uint32_t n, zq7_play_pdin_entry* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.progressive_download)) return ZQ7_ERR_ABSENT;
  const zq7_extent& b = p->tree.progressive_download_body;
  if (n > b.size / 8) return ZQ7_ERR_ABSENT;
  zq7_play_pdin_entry e{};
  if (zq7_retcode rc = zq7_pdin_nth_entry(p->com, p->stream, b.offset, b.size, n, &e.rate, &e.initial_delay))
    return rc;
  return zq7_play_put(p, out, e);
}

zq7_retcode zq7_play_get_bloc_info(zq7_play_t* p, uint8_t out[512]) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.base_location)) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_bloc_info b;
  if (zq7_retcode rc = zq7_read_bloc(p->com, &src, p->tree.base_location.offset, p->tree.base_location.size, &b))
    return rc;
  zq7_mem_copy(p->com, out, 256, b.base_location, 256);
  zq7_mem_copy(p->com, out + 256, 256, b.purchase_location, 256);
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_uuid_lici_entry_num(zq7_play_t* p, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.lici.payload)) return ZQ7_ERR_ABSENT;
  return zq7_list_count(p->tree.lici.head, out);
}

zq7_retcode zq7_play_get_uuid_lici_entry(zq7_play_t* p, uint32_t n, zq7_play_box_entry* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.lici.payload)) return ZQ7_ERR_ABSENT;
  zq7_child_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(p->tree.lici.head, n, &e)) return rc;
  return zq7_play_put(p, out, entryOf(e->type, e->box, e->payload));
}

zq7_retcode zq7_play_get_mdri_location(zq7_play_t* p, zq7_play_box_location* out) {
  return p ? location(p, p->tree.mdri_box, p->tree.mdri_payload, out) : ZQ7_ERR_ARGUMENT;
}

zq7_retcode zq7_play_get_uuid_mtsd_location(zq7_play_t* p, zq7_play_box_location* out) {
  return p ? location(p, p->tree.mtsd.box, p->tree.mtsd.payload, out) : ZQ7_ERR_ARGUMENT;
}

zq7_retcode zq7_play_get_uuid_508e0cf1_location(zq7_play_t* p, zq7_play_box_location* out) {
  return p ? location(p, p->tree.second_extension.box, p->tree.second_extension.payload, out) : ZQ7_ERR_ARGUMENT;
}

zq7_retcode zq7_play_get_moov_free_location(zq7_play_t* p, zq7_play_box_location* out) {
  return p ? location(p, p->tree.movie.free_box, p->tree.movie.free_payload, out) : ZQ7_ERR_ARGUMENT;
}

zq7_retcode zq7_play_get_ainf_info(zq7_play_t* p, zq7_play_ainf_info* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_movie_record& m = p->tree.movie;
  if (!present(m.ainf_payload)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, zq7_play_ainf_info{m.ainf_profile_version, m.ainf_body.offset, m.ainf_body.size});
}

zq7_retcode zq7_play_get_mehd_info(zq7_play_t* p, uint64_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.movie.mehd_payload)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, p->tree.movie.fragment_duration);
}

zq7_retcode zq7_play_get_trex_info(zq7_play_t* p, uint32_t n, zq7_play_trex_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  const zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r) return ZQ7_ERR_ABSENT;
  for (const zq7_trex_entry* t = p->tree.movie.trex_head; t; t = t->next)
    if (t->track_id == r->track_id)
      return zq7_play_put(p, out, zq7_play_trex_info{t->track_id, t->default_sample_description_index,
                                            t->default_sample_duration, t->default_sample_size,
                                            t->default_sample_flags});
  return ZQ7_ERR_ABSENT;
}

zq7_retcode zq7_play_get_pssh_num(zq7_play_t* p, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(p->tree.movie.pssh_head, out);
}

zq7_retcode zq7_play_get_pssh_info(zq7_play_t* p, uint32_t n, zq7_play_pssh_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_pssh_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(p->tree.movie.pssh_head, n, &e)) return rc;
  zq7_play_pssh_info v{};
  zq7_mem_copy(p->com, v.system_id, 16, e->system_id, 16);
  v.data_offset = e->data.offset;
  v.data_length = e->data.size;
  v.box_start = e->box.offset;
  v.box_size = e->box.size;
  return zq7_play_put(p, out, v);
}

// ---- meta item locations ----

zq7_retcode zq7_play_get_meta_iloc_info(zq7_play_t* p, zq7_play_meta_t* m, zq7_play_iloc_info* out) {
  if (!p || !m || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_metadata_record& r = m->record;
  if (!present(r.iloc_box)) return ZQ7_ERR_ABSENT;
  zq7_play_iloc_info v{};
  v.version = r.iloc_version;
  v.offset_size = r.offset_size;
  v.length_size = r.length_size;
  v.base_offset_size = r.base_offset_size;
  v.index_size = r.index_size;
  zq7_list_count(r.items_head, &v.item_count);
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_meta_iloc_item(zq7_play_t* p, zq7_play_meta_t* m, uint32_t n, zq7_play_iloc_item* out) {
  if (!p || !m || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_iloc_item* i = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(m->record.items_head, n, &i)) return rc;
  zq7_play_iloc_item v{};
  v.item_id = i->item_id;
  v.construction_method = i->construction_method;
  v.data_reference_index = i->data_reference_index;
  v.base_offset = i->base_offset;
  zq7_list_count(i->extents_head, &v.extent_count);
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_meta_iloc_extent(zq7_play_t* p, zq7_play_meta_t* m, uint32_t n, uint32_t k,
                                          zq7_play_iloc_extent* out) {
  if (!p || !m || !out || n == 0 || k == 0) return ZQ7_ERR_ARGUMENT;
  zq7_iloc_item* i = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(m->record.items_head, n, &i)) return rc;
  zq7_iloc_extent* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(i->extents_head, k, &e)) return rc;
  return zq7_play_put(p, out, zq7_play_iloc_extent{e->index, e->offset, e->length});
}

zq7_retcode zq7_play_get_meta_idat_location(zq7_play_t* p, zq7_play_meta_t* m, zq7_play_box_location* out) {
  if (!p || !m) return ZQ7_ERR_ARGUMENT;
  return location(p, m->record.idat_box, m->record.idat_payload, out);
}
