// One sample of a fragmented track by decode time, and the decode time after its last one.

#include "core/mp4reader/zq7_fragment_index.h"

namespace {

bool inList(const zq7_traf_state* traf, const zq7_run* run) {
  for (const zq7_run* r = traf->runs_head; r; r = r->next)
    if (r == run) return true;
  return false;
}

const zq7_run* runCovering(const zq7_traf_state* traf, uint64_t t) {
  for (const zq7_run* r = traf->runs_head; r; r = r->next)
    if (r->window_first && t >= r->window_start_time && t < r->window_end_time) return r;
  return nullptr;
}

struct Cursor {
  const zq7_run* run;
  uint32_t index;
  uint64_t offset;
  uint64_t time;
};

// Steps from c to the sample covering t inside c.run's window.
zq7_retcode stepTo(const zq7_traf_state* traf, Cursor* c, uint64_t t, zq7_sample_fields* out) {
  const zq7_run* r = c->run;
  if (r->entry_size == 0 && c->index < r->window_end) {
    // Identical samples: jump straight to the one that covers t.
    if (traf->default_duration == 0) return ZQ7_ERR_ABSENT;
    uint64_t k = (t - c->time) / traf->default_duration;
    if (k >= r->window_end - c->index) return ZQ7_ERR_ABSENT;
    c->index += uint32_t(k);
    c->time += k * traf->default_duration;
    c->offset += k * traf->default_size;
  }
  for (; c->index < r->window_end; ++c->index) {
    if (zq7_retcode rc = zq7_run_sample_fields(traf, r, c->index, out)) return rc;
    if (t >= c->time && t - c->time < out->duration) return ZQ7_OK;
    c->offset += out->size;
    c->time += out->duration;
  }
  return ZQ7_ERR_ABSENT;
}

zq7_retcode walkTo(const zq7_frag_lookup* l, uint64_t t) {
  if (l->shared) return zq7_shared_fragment_walk(l->shared, l->track_number, t);
  return zq7_fragment_finder(l->file, l->track_number, l->table_end_time, l->frag, t);
}

zq7_retcode ensureWindows(const zq7_frag_lookup* l, uint64_t t) {
  zq7_fragment_track_state* frag = l->frag;
  if (frag->current && frag->current->runs_head && zq7_windows_cover(frag->current, t)) return ZQ7_OK;
  zq7_retcode rc = walkTo(l, t);
  frag->position = zq7_lookup_position{};
  return rc;
}

// Sums from the found sample to the end of its run, sliding the run's window on as needed.
zq7_retcode chunkSums(const zq7_frag_lookup* l, Cursor c, zq7_frag_sample* out) {
  zq7_fragment_track_state* frag = l->frag;
  uint64_t boxStart = c.run->box_start;
  uint32_t index = c.index;
  for (;;) {
    const zq7_run* r = c.run;
    if (r->entry_size == 0) {
      uint64_t left = uint64_t(r->sample_count) + 1 - index;
      out->bytes_to_chunk_end += left * frag->current->default_size;
      out->time_to_chunk_end += left * frag->current->default_duration;
      out->samples_to_chunk_end += uint32_t(left);
      return ZQ7_OK;
    }
    for (; index < r->window_end; ++index) {
      zq7_sample_fields s;
      if (zq7_retcode rc = zq7_run_sample_fields(frag->current, r, index, &s)) return rc;
      out->bytes_to_chunk_end += s.size;
      out->time_to_chunk_end += s.duration;
      ++out->samples_to_chunk_end;
    }
    if (index > r->sample_count) return ZQ7_OK;
    uint64_t next = r->window_end_time;
    if (zq7_retcode rc = walkTo(l, next)) return rc;
    const zq7_run* again = runCovering(frag->current, next);
    if (!again || again->box_start != boxStart || index < again->window_first) return ZQ7_ERR_FORMAT;
    c.run = again;
  }
}

}  // namespace

zq7_retcode zq7_frag_sample_by_time(const zq7_frag_lookup* l, uint64_t t, uint32_t inclusive,
                                        uint32_t chunk, zq7_frag_sample* out) {
  if (!l || !out) return ZQ7_ERR_ARGUMENT;
  if (!inclusive) {
    if (t == 0) return ZQ7_ERR_ARGUMENT;
    --t;
  }
  if (!l->frag) return ZQ7_ERR_INTERNAL;
  zq7_fragment_track_state* frag = l->frag;
  if (zq7_retcode rc = ensureWindows(l, t)) return rc;
  const zq7_traf_state* traf = frag->current;
  const zq7_lookup_position& p = frag->position;
  Cursor c{};
  if (p.run && p.index && inList(traf, p.run) && t >= p.time && t < p.run->window_end_time &&
      p.index >= p.run->window_first) {
    c = Cursor{p.run, p.index, p.offset, p.time};
  } else {
    c.run = runCovering(traf, t);
    if (!c.run) return ZQ7_ERR_ABSENT;
    c = Cursor{c.run, c.run->window_first, c.run->window_start_offset, c.run->window_start_time};
  }
  zq7_sample_fields s;
  if (zq7_retcode rc = stepTo(traf, &c, t, &s)) return rc;
  uint64_t number = uint64_t(c.index) + c.run->first_sample_number - 1;
  if (number < 1 || number > UINT32_MAX) return ZQ7_ERR_INTERNAL;
  zq7_frag_sample r{};
  r.size = s.size;
  r.offset = c.offset;
  r.duration = s.duration;
  r.sync = s.sync;
  r.composition_offset = s.composition_offset;
  r.composition_signed = (c.run->version_flags >> 24) != 0;
  r.sample_description_index = s.sample_description_index;
  r.decode_time = c.time;
  uint64_t runStart = c.run->box_start;
  if (chunk)
    if (zq7_retcode rc = chunkSums(l, c, &r)) return rc;
  // The sums may have slid the windows on; the position keeps to what is still held.
  const zq7_run* held = frag->current->runs_head;
  while (held && held->box_start != runStart) held = held->next;
  frag->position = zq7_lookup_position{};
  if (held && c.index >= held->window_first && c.index < held->window_end)
    frag->position = zq7_lookup_position{const_cast<zq7_run*>(held), c.index, c.offset, c.time,
                                         uint32_t(number)};
  if (l->fragment_mode == 1 && frag->position.run) {
    if (zq7_retcode rc = zq7_sample_aux_info(l->file->com, l->file->stream, false, frag,
                                             uint32_t(number), &r.aux))
      return rc;
    r.has_aux = 1;
  }
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_frag_end_time(const zq7_frag_lookup* l, uint64_t start, uint64_t* out) {
  if (!l || !l->file || !out) return ZQ7_ERR_ARGUMENT;
  if (!l->frag) return ZQ7_ERR_INTERNAL;
  zq7_fragment_track_state* frag = l->frag;
  if (l->file->random_access && l->file->random_access->head && !frag->time_index_built) {
    zq7_retcode rc = zq7_build_time_index(l->file, l->track_number, frag);
    if (rc != ZQ7_OK && rc != ZQ7_ERR_ABSENT) return rc;
  }
  // The last index entries lead near the end. Their times are presentation times, which
  // may lie past the last decode time (a short last fragment with B-frames): a miss falls
  // back on the entry before, then on the start of the fragments.
  const zq7_time_index_entry* lead =
      frag->time_index_count ? &frag->time_index[frag->time_index_count - 1] : nullptr;
  uint64_t c = lead ? l->table_end_time : start;
  zq7_frag_sample s;
  zq7_retcode rc = ZQ7_ERR_ABSENT;
  for (int tries = 0; lead && tries < 2 && rc == ZQ7_ERR_ABSENT; ++tries) {
    uint64_t at = lead->time > l->table_end_time ? lead->time : l->table_end_time;
    rc = zq7_frag_sample_by_time(l, at, 1, 0, &s);
    lead = zq7_index_entry_before(frag, lead, lead->moof_offset);
  }
  if (rc == ZQ7_ERR_ABSENT) rc = zq7_frag_sample_by_time(l, c, 1, 0, &s);
  while (rc == ZQ7_OK) {
    c = s.decode_time + s.duration;
    // The samples of a window tile it: step over the rest at once, or four billion
    // samples of one run would take four billion lookups.
    const zq7_run* run = frag->position.run;
    if (run && run->window_end_time > c) c = run->window_end_time;
    rc = zq7_frag_sample_by_time(l, c, 1, 0, &s);
  }
  if (rc != ZQ7_ERR_ABSENT) return rc;
  *out = c;
  return ZQ7_OK;
}
