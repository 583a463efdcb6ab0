// The per-track fragment walk: moves from "moof" to "moof" until the run windows of the
// track's current "traf" cover a decode time. Other tracks' "traf" boxes are read only as
// far as needed to know where their data ends.

#include "core/mp4reader/zq7_fragment_index.h"

namespace {

namespace t = zq7_type;

// One walk inside the "moof" that frag holds. Made afresh for each "moof", since "traf" numbers
// and the end of the previous data count from its start. What it finds stays in frag->current, so
// a later lookup can go on from there.
struct TrafWalk {
  const zq7_frag_file* file;
  uint32_t track;
  const zq7_time_index_entry* entry;  // pending until consumed
  uint64_t target;
  // Decode time the track has reached before this "moof"; it becomes the start of a "traf" that no
  // index entry led to.
  uint64_t running;
  zq7_fragment_track_state* frag;
  // Other tracks' runs are charged here, so passing them takes nothing from the track's own
  // budget.
  zq7_frag_budget scratch;
  zq7_traf_state other{};
  uint64_t previousDataEnd = 0;
  uint32_t trafNumber = 1;
  bool overshot = false;  // the indexed "traf" starts after the target

  zq7_com_t* c() const { return file->com; }
  void* s() const { return file->stream; }
  // A pending entry promised a sample of this "moof", so reaching the end without meeting it is a
  // format error.
  zq7_retcode finished() {
    frag->moof_finished = frag->moof_end;
    return entry ? ZQ7_ERR_FORMAT : ZQ7_OK;
  }
  void releaseOther() {
    zq7_free_runs(c(), &scratch, other.runs_head, other.runs_tail);
    other = zq7_traf_state{};
  }

  zq7_retcode openTraf(const zq7_box_header& h, zq7_traf_state* st) {
    *st = zq7_traf_state{};
    st->box_start = h.start;
    st->box_end = h.start + h.size;
    st->traf_number = trafNumber;
    st->child_cursor = st->first_child = h.payload_offset;
    if (zq7_retcode rc = zq7_read_tfhd(c(), s(), file->movie, st)) return rc;
    if (!(st->header_flags & zq7_tfhd_flag::base_data_offset)) {
      // Without an explicit base, data counts from the "moof" for its first "traf" or when the
      // flag says so, otherwise from where the previous data ended: with a "moof" at 5000 and data
      // up to 9000, the second "traf" gets 9000. The flag is then set, so later code finds a base
      // in either case.
      bool moofBase = trafNumber == 1 || (st->header_flags & zq7_tfhd_flag::default_base_is_moof);
      st->base_data_offset = moofBase ? frag->moof_start : previousDataEnd;
      st->header_flags |= 1;
    }
    return ZQ7_OK;
  }

  zq7_retcode adoptWanted(const zq7_traf_state& st) {
    zq7_traf_state* cur = frag->current;
    zq7_release_traf_children(c(), &frag->budget, &cur->children);
    zq7_reset_runs(c(), &frag->budget, cur);
    *cur = st;
    // With an entry pending, running does not describe this "moof", because the walk jumped to it;
    // zq7_apply_index_entry corrects the times later unless there is a "tfdt".
    if (!entry) cur->start_decode_time = cur->decode_time_end = running;
    zq7_retcode rc = zq7_read_traf_children(c(), s(), &frag->stsd, &frag->budget, cur);
    if (rc != ZQ7_OK) {
      zq7_release_traf_children(c(), &frag->budget, &cur->children);
      zq7_reset_runs(c(), &frag->budget, cur);
      *cur = zq7_traf_state{};
    }
    return rc;
  }

  // Another track's "traf": walked to its end for its data end, then given up.
  zq7_retcode passOther(const zq7_traf_state& st) {
    other = st;
    zq7_walk_target none{frag->moof_start, nullptr, 0};
    zq7_retcode rc = zq7_run_walk(c(), s(), true, &none, &scratch, &other);
    // Both values are taken before releaseOther clears the state.
    previousDataEnd = other.data_end;
    uint64_t end = other.box_end;
    releaseOther();
    if (rc != ZQ7_OK) return rc;
    ++trafNumber;
    return end ? ZQ7_OK : ZQ7_ERR_INTERNAL;
  }

  zq7_retcode stepWanted(uint64_t* pos, bool* stop) {
    zq7_traf_state* cur = frag->current;
    // Without an entry the start time is final, so the target lies in a gap before this "traf".
    // With one, an earlier entry may still lead to it.
    if (target < cur->start_decode_time) {
      if (!entry) return ZQ7_ERR_ABSENT;
      overshot = true;
      *stop = true;
      return ZQ7_OK;
    }
    if (zq7_windows_cover(cur, target)) return ZQ7_ERR_INTERNAL;
    // The target was walked past and lies in front of the oldest window held, so the runs are
    // dropped before walking again.
    if (cur->runs_head && target < cur->decode_time_end && target < cur->runs_head->window_start_time)
      zq7_reset_runs(c(), &frag->budget, cur);
    zq7_walk_target goal{frag->moof_start, entry, target};
    if (zq7_retcode rc = zq7_run_walk(c(), s(), false, &goal, &frag->budget, cur)) return rc;
    if (cur->child_cursor >= cur->box_end) *pos = cur->box_end;
    const zq7_run* last = cur->runs_tail;
    // Only the run just walked can match, and only while its window holds the entry's sample. Once
    // applied, the entry is cleared, which marks the times as settled for the checks below.
    if (entry && last && entry->moof_offset == frag->moof_start && last->run_number == entry->run_number &&
        entry->sample_number >= last->window_first && entry->sample_number < last->window_end) {
      if (zq7_retcode rc = zq7_apply_index_entry(entry, cur)) return rc;
      entry = nullptr;
      if (target < cur->start_decode_time) {
        overshot = true;
        *stop = true;
        return ZQ7_OK;
      }
    }
    if (zq7_windows_cover(cur, target)) {
      if (*pos + 8 >= frag->moof_end) frag->moof_finished = frag->moof_end;
      *stop = true;
      return entry ? ZQ7_ERR_FORMAT : ZQ7_OK;
    }
    if (cur->child_cursor >= cur->box_end) {
      *stop = true;
      return finished();
    }
    return ZQ7_OK;
  }

  zq7_retcode run() {
    uint64_t pos = frag->moof_payload;
    zq7_traf_state* cur = frag->current;
    // A "traf" left by an earlier call is continued; box_start 0 means there is none.
    bool haveCur = cur->box_start != 0;
    for (;;) {
      if (!haveCur) {
        if (pos >= frag->moof_end || frag->moof_end - pos <= 8) return finished();
        zq7_box_header h;
        if (zq7_retcode rc = zq7_read_box_header(c(), s(), pos, frag->moof_end - pos, &h)) return rc;
        if (h.type != t::traf) {
          pos = h.start + h.size;
          continue;
        }
        zq7_traf_state st;
        if (zq7_retcode rc = openTraf(h, &st)) return rc;
        if (st.track_number != track) {
          if (zq7_retcode rc = passOther(st)) return rc;
          pos = st.box_end;
          continue;
        }
        if (zq7_retcode rc = adoptWanted(st)) return rc;
        haveCur = true;
      }
      bool stop = false;
      zq7_retcode rc = stepWanted(&pos, &stop);
      if (rc != ZQ7_OK || stop) return rc;
    }
  }
};

// Zeroing moof_start makes the finder look for a "moof" header next. The block behind current, the
// time index and the sample description table are kept, so a pointer to an index entry stays valid
// across this call.
void startAnew(zq7_com_t* c, zq7_fragment_track_state* frag) {
  frag->moof_start = frag->moof_end = frag->moof_payload = frag->moof_finished = 0;
  zq7_traf_state* cur = frag->current;
  zq7_release_traf_children(c, &frag->budget, &cur->children);
  zq7_reset_runs(c, &frag->budget, cur);
  *cur = zq7_traf_state{};
  frag->position = zq7_lookup_position{};
}

zq7_retcode prepare(const zq7_frag_file* file, uint32_t track, zq7_fragment_track_state* frag) {
  zq7_com_t* c = file->com;
  if (!frag->current) {
    frag->current = static_cast<zq7_traf_state*>(zq7_alloc(c, 2, sizeof(zq7_traf_state)));
    if (!frag->current) return ZQ7_ERR_MEMORY;
  }
  if (file->random_access && file->random_access->head && !frag->time_index_built) {
    // A track without a "tfra" is walked from the first "moof" instead. zq7_build_time_index notes
    // that outcome, so the attempt is not repeated at each lookup.
    zq7_retcode rc = zq7_build_time_index(file, track, frag);
    if (rc != ZQ7_OK && rc != ZQ7_ERR_ABSENT) return rc;
  }
  if (frag->stsd.count == 0)
    return zq7_build_stsd_table(c, file->stream, file->movie, file->tracks, track, &frag->stsd);
  return ZQ7_OK;
}

}  // namespace

// Expects that the held windows do not cover the target; on ZQ7_OK they do. ZQ7_ERR_ABSENT means a
// gap or a target after the last fragment. Without an index entry or "tfdt", times count on from
// table_end_time.
zq7_retcode zq7_fragment_finder(const zq7_frag_file* file, uint32_t track_number,
                                uint64_t table_end_time, zq7_fragment_track_state* frag,
                                uint64_t target) {
  if (!file || !file->com || !file->stream || !file->movie || track_number == 0) return ZQ7_ERR_ARGUMENT;
  if (!frag) return ZQ7_ERR_INTERNAL;
  if (file->first_moof == 0) return ZQ7_ERR_ABSENT;
  zq7_com_t* c = file->com;
  if (zq7_retcode rc = prepare(file, track_number, frag)) return rc;
  zq7_traf_state* cur = frag->current;
  const zq7_time_index_entry* entry = zq7_search_time_index(frag, target);
  // Index times are presentation times: an entry of the "moof" in hand, or of a later one,
  // cannot lead to a target before that "moof"'s decode times.
  if (entry && cur->box_start && target < cur->start_decode_time && entry->moof_offset >= frag->moof_start)
    entry = zq7_index_entry_before(frag, entry, frag->moof_start);
  bool outside = cur->box_start == 0 || target < cur->start_decode_time || target >= cur->decode_time_end;
  // A jump is made only when the target is outside the "traf" in hand and the entry leads to
  // another "moof" or beyond the times walked. Holding 1000 to 2000, a target of 2500 with an
  // entry at 2400 in a later "moof" jumps; an entry at 900 in this one is dropped and the walk
  // goes on.
  if (entry && !(outside && (entry->moof_offset != frag->moof_start || entry->time > cur->decode_time_end)))
    entry = nullptr;
  uint64_t pos = file->first_moof;
  if (entry) {
    startAnew(c, frag);
    pos = entry->moof_offset;
  } else if (cur->box_start && target >= cur->start_decode_time) {
    if (zq7_windows_cover(cur, target)) return ZQ7_ERR_INTERNAL;
    pos = frag->moof_start;
  } else {
    startAnew(c, frag);
  }
  uint64_t running = table_end_time;
  for (;;) {
    if (frag->moof_start == 0) {
      if (pos >= file->file_size || file->file_size - pos <= 8) return ZQ7_ERR_ABSENT;
      zq7_box_header h;
      if (zq7_retcode rc = zq7_read_box_header(c, file->stream, pos, file->file_size - pos, &h)) return rc;
      if (h.type != t::moof) {
        pos = h.start + h.size;
        continue;
      }
      frag->moof_start = h.start;
      frag->moof_end = h.start + h.size;
      frag->moof_payload = h.payload_offset;
      frag->moof_finished = 0;
    }
    TrafWalk walk{file, track_number, entry, target, running, frag, {frag->budget.limit, 0}};
    if (zq7_retcode rc = walk.run()) return rc;
    if (walk.overshot) {
      // A presentation time below the target, a decode time above it: try the entry before.
      uint64_t moof = frag->moof_start;
      // Each retry takes an entry with a lower "moof" offset, or none at all, and overshot is set
      // only with an entry, so the retries come to an end.
      startAnew(c, frag);
      entry = zq7_index_entry_before(frag, entry, moof);
      pos = entry ? entry->moof_offset : file->first_moof;
      running = table_end_time;
      continue;
    }
    if (zq7_windows_cover(cur, target)) return ZQ7_OK;
    if (cur->box_start) running = cur->decode_time_end;
    pos = frag->moof_end;
    entry = nullptr;
    startAnew(c, frag);
  }
}

// With final false the time index and the sample descriptions stay for the next use of the track;
// the "traf", its runs and its children go in both cases.
void zq7_release_track_fragments(zq7_com_t* c, zq7_fragment_track_state* frag, bool final) {
  if (!c || !frag) return;
  if (frag->current) {
    zq7_release_traf_children(c, &frag->budget, &frag->current->children);
    zq7_reset_runs(c, &frag->budget, frag->current);
    // A shared "traf" stays with its moof slot; only its runs and children were ours.
    if (frag->current_shared) frag->current->children_read = 0;
    else zq7_free(c, frag->current);
    frag->current = nullptr;
    frag->current_shared = 0;
  }
  frag->moof_start = frag->moof_end = frag->moof_payload = frag->moof_finished = 0;
  frag->position = zq7_lookup_position{};
  if (!final) return;
  zq7_free(c, frag->time_index);
  frag->time_index = nullptr;
  frag->time_index_count = frag->time_index_built = 0;
  zq7_release_stsd_table(c, &frag->stsd);
}
