// The play handle: open and close, track selection with the pool 2 split, sub-handles.

#include "core/mp4reader/zq7_play.h"

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_fragment_hooks.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

// Opens a movie stream into a play handle, selects tracks on it and gives out smaller handles for
// metadata, sample descriptions and edit lists. Opening parses the box tree and, for a fragmented
// movie, builds the fragment index. Selecting a track reads its boxes into a context, adds a
// lookup state and shares pool 2 out again. Contexts, lookup states and the index hang on the play
// handle, and closing it frees them together. Sub-handles are not linked there, so each must be
// closed while the play handle still lives.
bool present(const zq7_extent& e) { return e.offset != 0; }

void releaseContext(zq7_com_t* c, zq7_track_context* x) {
  zq7_release_track_context(c, x);
  zq7_free(c, x);
}

// Serves both close and a failed open, so it has to cope with a handle that is only partly filled.
void releaseAll(zq7_play_t* p) {
  zq7_com_t* c = p->com;
  while (p->selected_head) {
    zq7_track_context* next = p->selected_head->next;
    releaseContext(c, p->selected_head);
    p->selected_head = next;
  }
  p->selected_tail = nullptr;
  zq7_lookup_release_all(c, &p->lookups);
  zq7_fragment_index_release(p);
  zq7_list_release(c, p->durations_head, p->durations_tail);
  zq7_file_tree_release(c, &p->tree);
}

// Every selected track's windows from an even share of the free room of pool 2.
zq7_retcode splitPool2(zq7_play_t* p) {
  zq7_com_t* c = p->com;
  uint64_t states = 0;
  for (zq7_lookup_state* s = p->lookups.head; s; s = s->next) {
    zq7_windows_release(c, s);
    ++states;
  }
  // With no state and no fragment index the divisor below would be 0.
  if (states == 0) return ZQ7_OK;
  const zq7_mem_limits& l = c->limits;
  // Use above the limit counts as no room; the unsigned subtraction would otherwise wrap to a huge
  // number.
  uint64_t room = l.pool2_limit > l.pool2_in_use ? l.pool2_limit - l.pool2_in_use : 0;
  // The fragment index counts as one more sharer: a room of 60000 gives two tracks 30000 each, or
  // 20000 each when the index exists.
  uint64_t share = room / (states + (p->fragment_index ? 1 : 0));
  int32_t percent = p->fragment_index ? int32_t(p->fragment_percent) : -1;
  for (zq7_lookup_state* s = p->lookups.head; s; s = s->next) {
    const zq7_track_context* x = zq7_play_selected(p, s->track_number);
    if (!x) return ZQ7_ERR_INTERNAL;
    if (zq7_retcode rc = zq7_windows_setup(c, p->fragment_mode, percent, x, share, s)) return rc;
  }
  return ZQ7_OK;
}

// Also undoes a selection that failed halfway: the context is in the list by then, but the lookup
// state may not be, and its removal is asked for either way.
zq7_retcode deselect(zq7_play_t* p, uint32_t n) {
  zq7_track_context* prev = nullptr;
  for (zq7_track_context* x = p->selected_head; x; prev = x, x = x->next) {
    if (x->track_number != n) continue;
    (prev ? prev->next : p->selected_head) = x->next;
    if (p->selected_tail == x) p->selected_tail = prev;
    releaseContext(p->com, x);
    // The loop must end here, because its step would read next from the freed context.
    break;
  }
  zq7_lookup_remove(p->com, &p->lookups, n);
  return splitPool2(p);
}

}  // namespace

zq7_track_record* zq7_play_track_record(zq7_play_t* p, uint32_t n) {
  zq7_track_record* r = nullptr;
  if (!p || zq7_list_nth_a(p->tree.movie.tracks_head, n, &r) != ZQ7_OK) return nullptr;
  return r;
}

zq7_track_context* zq7_play_selected(zq7_play_t* p, uint32_t n) {
  if (!p) return nullptr;
  for (zq7_track_context* x = p->selected_head; x; x = x->next)
    if (x->track_number == n) return x;
  return nullptr;
}

// ZQ7_ERR_KIND means the track is not selected, ZQ7_ERR_ABSENT that it is selected but has no
// lookup state. The pointers in the output are borrowed from p, so they go stale once the track is
// deselected or p is closed.
zq7_retcode zq7_play_lookup_args(zq7_play_t* p, uint32_t n, zq7_lookup_args* out) {
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  zq7_lookup_state* st = zq7_lookup_find(&p->lookups, n);
  if (!st) return ZQ7_ERR_ABSENT;
  if (zq7_retcode rc = zq7_windows_allocate(p->com, st)) return rc;
  *out = zq7_lookup_args{p->com, p->stream, x, st};
  return ZQ7_OK;
}

// The two outputs are written only when every step has passed; after an error they keep what the
// caller had there.
zq7_retcode zq7_play_open(zq7_com_t* c, void* stream, const zq7_play_init_opt* o,
                          zq7_play_t** out_play, uint32_t* out_mask) {
  if (!c || !stream || !o || !out_play || !out_mask) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc =
          zq7_set_memory_limits(c, 1, o->memory_budget, o->pool2_percent, sizeof(zq7_play_t) + 8))
    return rc;
  auto* p = zq7_new<zq7_play_t>(c);
  if (!p) return ZQ7_ERR_MEMORY;
  p->com = c;
  p->stream = stream;
  p->scan_past_fragments = o->scan_past_fragments;
  p->fragment_mode = o->fragment_mode;
  p->fragment_percent = 30;
  uint64_t size = 0;
  uint32_t mask = 0;
  zq7_parse_flags flags{o->scan_past_fragments, 0};
  zq7_retcode rc = zq7_stream_size(c, stream, &size);
  if (!rc) rc = zq7_parse_top_level(c, stream, &flags, 0, size, &p->tree);
  if (!rc) rc = zq7_found_mask(&p->tree, &mask);
  // Trex entries mark the movie as fragmented, and its index is built now, before a track is
  // selected. Such a movie without a single track is refused.
  if (!rc && zq7_play_fragmented(p) && !p->fragment_index)
    rc = p->tree.movie.tracks_head ? zq7_fragment_index_build(p) : ZQ7_ERR_FORMAT;
  if (rc) {
    releaseAll(p);
    zq7_free(c, p);
    return rc;
  }
  *out_play = p;
  *out_mask = mask;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close(zq7_play_t* p) {
  if (!p) return ZQ7_OK;
  zq7_com_t* c = p->com;
  releaseAll(p);
  zq7_free(c, p);
  return ZQ7_OK;
}

zq7_retcode zq7_play_use_track(zq7_play_t* p, uint32_t n) {
  if (!p || n == 0) return ZQ7_ERR_ARGUMENT;
  // Selecting a track again reads nothing and leaves the windows as they are.
  if (zq7_play_selected(p, n)) return ZQ7_OK;
  zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r) return ZQ7_ERR_ABSENT;
  zq7_com_t* c = p->com;
  auto* x = zq7_new<zq7_track_context>(c);
  if (!x) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_track_box(c, p->stream, r->payload.offset, r->payload.size, nullptr, x)) {
    releaseContext(c, x);
    return rc;
  }
  x->track_number = n;
  // The context joins the list before the split, because splitPool2 finds it by number and gives
  // ZQ7_ERR_INTERNAL when it is not there.
  zq7_list_append(p->selected_head, p->selected_tail, x);
  zq7_retcode rc = ZQ7_OK;
  if (zq7_play_fragmented(p)) {
    if (!p->fragment_index) rc = zq7_fragment_index_build(p);
    if (!rc) rc = zq7_fragment_index_prepare(p);
  }
  if (!rc && !zq7_lookup_find(&p->lookups, n)) {
    zq7_lookup_state* st = nullptr;
    rc = zq7_lookup_create(c, &p->lookups, n, r->media_duration, zq7_play_fragmented(p), &st);
    if (!rc) zq7_lookup_settle_table_end(c, p->stream, x, st);
  }
  if (!rc) rc = splitPool2(p);
  // Takes the track out again and shares the pool among those left. The result is dropped so that
  // the caller gets the first error.
  if (rc) deselect(p, n);
  return rc;
}

zq7_retcode zq7_play_unuse_track(zq7_play_t* p, uint32_t n) {
  if (!p || n == 0) return ZQ7_ERR_ARGUMENT;
  if (!zq7_play_selected(p, n)) return ZQ7_ERR_KIND;
  if (zq7_play_fragmented(p)) zq7_fragment_index_prepare(p);
  deselect(p, n);
  return ZQ7_OK;
}

// The record is copied into a local of its kind's type, so the caller must supply at least that
// many bytes.
zq7_retcode zq7_play_set_config(zq7_play_t* p, uint32_t kind, const void* record) {
  if (!p || !record) return ZQ7_ERR_ARGUMENT;
  if (kind == ZQ7_CONFIG_TABLE_END_TIME) {
    zq7_play_config_table_end_time v;
    zq7_mem_copy(p->com, &v, sizeof v, record, sizeof v);
    if (v.track_number == 0) return ZQ7_ERR_ARGUMENT;
    zq7_lookup_state* st = zq7_lookup_find(&p->lookups, v.track_number);
    if (!zq7_play_selected(p, v.track_number) || !st) return ZQ7_ERR_KIND;
    st->table_end_time = v.value;
    // Once the stts total is known the anchor stays put. The window is emptied in both cases, so
    // later lookups do not reuse entries loaded before the change.
    if (!st->stts_total_known) st->stts.anchor_time = v.value;
    zq7_window_empty(&st->stts);
    return ZQ7_OK;
  }
  if (kind == ZQ7_CONFIG_FRAGMENT_PERCENT) {
    zq7_play_config_fragment_percent v;
    zq7_mem_copy(p->com, &v, sizeof v, record, sizeof v);
    if (!p->fragment_index) return ZQ7_ERR_KIND;
    if (v.percent > 100) return ZQ7_ERR_ARGUMENT;
    p->fragment_percent = v.percent;
    return splitPool2(p);
  }
  return ZQ7_ERR_ARGUMENT;
}

// ---- sub-handles ----

zq7_retcode zq7_play_open_meta(zq7_play_t* p, zq7_com_container_type level, zq7_play_meta_t** out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (level != 1 && level != 2) return ZQ7_ERR_ARGUMENT;
  zq7_com_t* c = p->com;
  zq7_extent body{0, 0};
  if (level == 2) {
    body = p->tree.movie.meta_payload;
  } else if (present(p->tree.file_meta)) {
    body = p->tree.file_meta_body;
  } else {
    // The top-level scan may have stopped at the first fragment: look through the whole file.
    uint64_t size = 0;
    if (zq7_retcode rc = zq7_stream_size(c, p->stream, &size)) return rc;
    // Even an empty box takes 8 bytes, four for the size and four for the type.
    if (size < 8) return ZQ7_ERR_ARGUMENT;
    zq7_box_list list{};
    zq7_retcode rc = zq7_read_box_list(c, p->stream, 0, size, &list);
    const zq7_box_entry* meta = list.head;
    while (!rc && meta && meta->type != zq7_type::meta) meta = meta->next;
    if (!rc && !meta) rc = ZQ7_ERR_ABSENT;
    if (!rc) {
      zq7_source src{p->stream, nullptr};
      zq7_fullbox_head head;
      rc = zq7_read_fullbox_head(c, &src, meta->payload_offset, meta->payload_size, &head);
      // The top byte is the version: 0x01000000 gives 1 and is refused. The flags in the low 24
      // bits are not looked at.
      if (!rc && (head.version_flags >> 24) != 0) rc = ZQ7_ERR_FORMAT;
      if (!rc) body = head.body;
    }
    // The entry found lies inside this list, so the body is copied out before the release, which
    // runs on failure too.
    zq7_list_release(c, list.head, list.tail);
    if (rc) return rc;
  }
  if (!present(body)) return ZQ7_ERR_ABSENT;
  auto* m = zq7_new<zq7_play_meta_t>(c);
  if (!m) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_meta_children(c, p->stream, body.offset, body.size, &m->record)) {
    zq7_release_metadata_record(c, &m->record);
    zq7_free(c, m);
    return rc;
  }
  *out = m;
  return ZQ7_OK;
}

// A null for either pointer means nothing to do. Otherwise p must still be open, since its com
// frees the memory.
zq7_retcode zq7_play_close_meta(zq7_play_t* p, zq7_play_meta_t* m) {
  if (!p || !m) return ZQ7_OK;
  zq7_release_metadata_record(p->com, &m->record);
  zq7_free(p->com, m);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_track_stsd(zq7_play_t* p, uint32_t n, zq7_play_stsd_t** out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->stsd_entries)) return ZQ7_ERR_ABSENT;
  // The context tells where the entries lie and how many there are; the handler type needed to
  // read them is in the track record.
  zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r) return ZQ7_ERR_INTERNAL;
  auto* h = zq7_new<zq7_play_stsd_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_sample_description(p->com, p->stream, x->stsd_entries.offset,
                                                   x->stsd_entries.size, r->handler_type,
                                                   x->stsd_count, &h->entries)) {
    zq7_release_sample_description(p->com, &h->entries);
    zq7_free(p->com, h);
    return rc;
  }
  h->entries.track_number = n;
  *out = h;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close_track_stsd(zq7_play_t* p, zq7_play_stsd_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_sample_description(p->com, &h->entries);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_open_track_elst(zq7_play_t* p, uint32_t n, zq7_play_elst_t** out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->elst_entries)) return ZQ7_ERR_ABSENT;
  auto* h = zq7_new<zq7_play_elst_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  // The version goes along because it sets the width of an entry's times: 32 bits in version 0, 64
  // bits in version 1.
  if (zq7_retcode rc = zq7_read_edit_list(p->com, p->stream, x->elst_entries.offset,
                                          x->elst_entries.size, x->elst_version_flags >> 24,
                                          x->elst_entry_count, &h->list)) {
    zq7_list_release(p->com, h->list.head, h->list.tail);
    zq7_free(p->com, h);
    return rc;
  }
  h->list.track_number = n;
  *out = h;
  return ZQ7_OK;
}

zq7_retcode zq7_play_close_track_elst(zq7_play_t* p, zq7_play_elst_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_list_release(p->com, h->list.head, h->list.tail);
  zq7_free(p->com, h);
  return ZQ7_OK;
}
