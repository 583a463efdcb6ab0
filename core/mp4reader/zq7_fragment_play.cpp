// The play handle's side of movie fragments: per-track fragment states, the fragment
// index, and fragment samples served through the sample queries.

#include "core/mp4reader/zq7_fragment_hooks.h"
#include "core/mp4reader/zq7_fragment_index.h"
#include "core/mp4reader/zq7_play.h"

namespace {

// Both reserves come off a track's budget in zq7_fragment_state_setup before any run may use the
// rest; the second applies only in mode 1.
constexpr uint64_t kStateReserve = 24;
constexpr uint64_t kWalkReserve = 200;

// Null when the track has no lookup state. Callers answer that differently: lookupOf reports it as
// absent, zq7_fragment_test as an internal error.
zq7_lookup_state* stateOf(zq7_play_t* p, uint32_t track) { return zq7_lookup_find(&p->lookups, track); }

}  // namespace

// The file's shared positions, filled on first use.
zq7_retcode zq7_fragment_file_of(zq7_play_t* p, const zq7_frag_file** out) {
  zq7_fragment_index* x = p->fragment_index;
  if (!x) return ZQ7_ERR_INTERNAL;
  if (!x->filled) {
    uint64_t size = 0;
    if (zq7_retcode rc = zq7_stream_size(p->com, p->stream, &size)) return rc;
    // 0 stands for a file without fragments.
    x->file.first_moof = p->tree.fragments_head ? p->tree.fragments_head->box.offset : 0;
    x->file.file_size = size;
    // Set only after the size was read, so a failed read is tried again on the next call.
    x->filled = 1;
  }
  // These are copied on every call, not just the first, so a changed stream or a new head of the
  // selected tracks is picked up.
  x->file.com = p->com;
  x->file.stream = p->stream;
  x->file.movie = &p->tree.movie;
  x->file.tracks = p->selected_head;
  x->file.random_access = &p->tree.random_access;
  *out = &x->file;
  return ZQ7_OK;
}

namespace {

// Gathers what a lookup needs for one track. The result only borrows: its file lies inside p's
// fragment index and its state belongs to the track, so it must not outlast either.
zq7_retcode lookupOf(zq7_play_t* p, uint32_t track, zq7_frag_lookup* out) {
  zq7_lookup_state* s = stateOf(p, track);
  if (!s) return ZQ7_ERR_ABSENT;
  if (!s->fragment) return ZQ7_ERR_INTERNAL;
  const zq7_frag_file* file = nullptr;
  if (zq7_retcode rc = zq7_fragment_file_of(p, &file)) return rc;
  // In mode 0 the walk goes through the slots shared by all tracks; in mode 1 a null here makes
  // each track walk on its own.
  zq7_play_t* shared = p->fragment_mode == 0 ? p : nullptr;
  *out = zq7_frag_lookup{file, track, s->table_end_time, p->fragment_mode, s->fragment, shared};
  return ZQ7_OK;
}

// Runs only for samples with auxiliary information, which means mode 1; otherwise the caller's
// zeroed fields stay.
void copyAux(const zq7_aux_info& a, zq7_play_sample_aux* out) {
  out->fragment_payload_offset = a.fragment_payload_offset;
  out->valid_parts = a.valid;
  out->trick_play[0] = a.pic_type;
  out->trick_play[1] = a.dependency_level;
  out->encryption_flags = a.encryption_flags;
  out->auxiliary_flags = a.aux_flags;
  out->auxiliary_type = a.aux_info_type;
  out->auxiliary_parameter = a.aux_info_type_parameter;
  out->auxiliary_size = a.aux_size;
  out->auxiliary_offset = a.aux_offset;
  out->rest_of_run = uint32_t(a.rest_of_run);
}

}  // namespace

// The caller owns the state and gives it back through zq7_fragment_state_release.
zq7_retcode zq7_fragment_state_create(zq7_com_t* c, zq7_fragment_track_state** out) {
  if (!c || !out) return ZQ7_ERR_ARGUMENT;
  *out = static_cast<zq7_fragment_track_state*>(zq7_alloc(c, 2, sizeof(zq7_fragment_track_state)));
  return *out ? ZQ7_OK : ZQ7_ERR_MEMORY;
}

void zq7_fragment_state_release(zq7_com_t* c, zq7_fragment_track_state* state) {
  if (!c || !state) return;
  // The fragments go first, because they can be reached only through the state freed next.
  zq7_release_track_fragments(c, state, true);
  zq7_free(c, state);
}

// Turns a budget into the limit for runs: 1000 bytes leave 976 in mode 0 and 776 in mode 1. When
// it fails, the old runs are already gone and the new index share is set, but the old limit
// remains.
zq7_retcode zq7_fragment_state_setup(zq7_com_t* c, zq7_fragment_track_state* state,
                                     uint32_t fragment_mode, uint64_t time_index_share,
                                     uint64_t budget) {
  if (!c || !state) return ZQ7_ERR_ARGUMENT;
  // A new split: the runs read against the old budget go.
  zq7_release_track_fragments(c, state, false);
  state->time_index_share = time_index_share;
  // Checked before subtracting, since an unsigned limit would wrap to a huge one.
  if (budget < kStateReserve) return ZQ7_ERR_MEMORY;
  uint64_t limit = budget - kStateReserve;
  if (fragment_mode == 1) {
    if (limit < kWalkReserve) return ZQ7_ERR_MEMORY;
    limit -= kWalkReserve;
  }
  state->budget = zq7_frag_budget{limit, 0};
  return ZQ7_OK;
}

zq7_retcode zq7_fragment_index_build(zq7_play_t* p) {
  if (!p) return ZQ7_ERR_ARGUMENT;
  // A second call keeps the existing index, its slots and the current percentage.
  if (p->fragment_index) return ZQ7_OK;
  auto* x = static_cast<zq7_fragment_index*>(zq7_alloc(p->com, 2, sizeof(zq7_fragment_index)));
  if (!x) return ZQ7_ERR_MEMORY;
  x->mode = p->fragment_mode;
  uint32_t tracks = 0;
  // Counts every track of the movie, selected or not, as a "moof" may hold a "traf" for any of
  // them.
  for (const zq7_track_record* r = p->tree.movie.tracks_head; r; r = r->next) ++tracks;
  // Only the shared walk of mode 0 uses the slots.
  if (x->mode == 0 && tracks > 0) {
    for (zq7_moof_slot& slot : x->slots) {
      slot.track_count = tracks;
      slot.array = static_cast<zq7_traf_state*>(zq7_alloc(p->com, 2, (uint64_t(tracks) + 1) * sizeof(zq7_traf_state)));
      // The handle does not point to the index yet, so a failed build leaves it unchanged and can
      // be repeated.
      if (!slot.array) {
        zq7_free(p->com, x->slots[0].array);
        zq7_free(p->com, x->slots[1].array);
        zq7_free(p->com, x);
        return ZQ7_ERR_MEMORY;
      }
    }
  }
  p->fragment_index = x;
  p->fragment_percent = 30;
  return ZQ7_OK;
}

// Empties both slots but keeps their arrays and the file positions, so the next walk needs no new
// allocation for them.
zq7_retcode zq7_fragment_index_prepare(zq7_play_t* p) {
  if (!p) return ZQ7_ERR_ARGUMENT;
  if (p->fragment_index)
    for (zq7_moof_slot& slot : p->fragment_index->slots) zq7_moof_slot_reset(p, &slot);
  return ZQ7_OK;
}

void zq7_fragment_index_release(zq7_play_t* p) {
  if (!p || !p->fragment_index) return;
  for (zq7_moof_slot& slot : p->fragment_index->slots) {
    // The reset needs the array's entries, so it comes before the array is freed.
    zq7_moof_slot_reset(p, &slot);
    zq7_free(p->com, slot.array);
  }
  zq7_free(p->com, p->fragment_index);
  p->fragment_index = nullptr;
}

// Answers 1 when t lies in the fragments, 0 when the sample tables serve it. With tables ending at
// 5000, time 5000 gives 1 if inclusive; otherwise 4999 is tested and gives 0.
zq7_retcode zq7_fragment_test(zq7_play_t* p, uint32_t track, uint64_t t, uint32_t inclusive,
                              uint32_t* out) {
  if (!p || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  if (!inclusive) {
    if (t == 0) return ZQ7_ERR_ARGUMENT;
    --t;
  }
  // Comes before the selection check, so in a file without fragments an unselected track gets 0
  // and no error.
  if (!zq7_play_fragmented(p) || !p->tree.fragments_head) {
    *out = 0;
    return ZQ7_OK;
  }
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  zq7_lookup_state* s = stateOf(p, track);
  if (!s) return ZQ7_ERR_INTERNAL;
  *out = t >= s->table_end_time ? 1 : 0;
  return ZQ7_OK;
}

// Counterpart of zq7_fragment_switch_to_fragments: each side drops its own data before the other
// is used. Here a track without a state is fine, and the fragment state itself stays for a later
// switch back.
zq7_retcode zq7_fragment_switch_to_tables(zq7_play_t* p, uint32_t track) {
  if (!p) return ZQ7_ERR_ARGUMENT;
  zq7_lookup_state* s = stateOf(p, track);
  if (s && !s->buffers_allocated && s->fragment) zq7_release_track_fragments(p->com, s->fragment, false);
  return ZQ7_OK;
}

zq7_retcode zq7_fragment_switch_to_fragments(zq7_play_t* p, uint32_t track) {
  if (!p) return ZQ7_ERR_ARGUMENT;
  zq7_lookup_state* s = stateOf(p, track);
  if (!s) return ZQ7_ERR_INTERNAL;
  if (s->buffers_allocated) zq7_windows_release(p->com, s);
  return ZQ7_OK;
}

// Both outputs are written only on success. An exclusive t is passed on as it is, because
// zq7_frag_sample_by_time does the step back by one; doing it here too would shift it twice.
zq7_retcode zq7_fragment_sample_by_time(zq7_play_t* p, uint32_t track, uint64_t t,
                                        uint32_t inclusive, uint32_t chunk_values,
                                        uint64_t* out_time, zq7_play_sample_info* out) {
  if (!p || !out_time || !out) return ZQ7_ERR_ARGUMENT;
  zq7_frag_lookup l;
  if (zq7_retcode rc = lookupOf(p, track, &l)) return rc;
  zq7_frag_sample s;
  if (zq7_retcode rc = zq7_frag_sample_by_time(&l, t, inclusive, chunk_values, &s)) return rc;
  zq7_play_sample_info v{};
  v.size = s.size;
  v.offset = s.offset;
  v.duration = s.duration;
  v.sync = s.sync;
  v.composition_offset = s.composition_offset;
  v.composition_offset_signed = s.composition_signed;
  v.sample_description_index = s.sample_description_index;
  v.bytes_to_chunk_end = s.bytes_to_chunk_end;
  v.time_to_chunk_end = s.time_to_chunk_end;
  v.samples_to_chunk_end = s.samples_to_chunk_end;
  if (s.has_aux) copyAux(s.aux, &v.auxiliary);
  *out = v;
  *out_time = s.decode_time;
  return ZQ7_OK;
}

// Without index entries, the search starts at table_duration and returns it unchanged if no
// fragment sample is found there. With entries, the end of the tables takes its place.
zq7_retcode zq7_fragment_end_time(zq7_play_t* p, uint32_t track, uint64_t table_duration, uint64_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  zq7_frag_lookup l;
  if (zq7_retcode rc = lookupOf(p, track, &l)) return rc;
  return zq7_frag_end_time(&l, table_duration, out);
}

// Builds the index on first demand. A track absent from the random access data gives 0 instead of
// an error, and so does an index whose share was too small for one entry.
zq7_retcode zq7_fragment_has_time_index(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  *out = 0;
  if (!p->tree.random_access.head || !zq7_play_fragmented(p)) return ZQ7_OK;
  zq7_frag_lookup l;
  if (zq7_retcode rc = lookupOf(p, track, &l)) return rc;
  if (!l.frag->time_index_built) {
    zq7_retcode rc = zq7_build_time_index(l.file, track, l.frag);
    if (rc != ZQ7_OK && rc != ZQ7_ERR_ABSENT) return rc;
  }
  *out = l.frag->time_index_count > 0;
  return ZQ7_OK;
}
