// The shared fragment walk: every "moof" is walked once for all selected tracks, each
// "traf" leaving its state in one of two moof slots, where every track finds its place.

#include <cstdint>
#include <initializer_list>

#include "core/mp4reader/zq7_fragment_index.h"
#include "core/mp4reader/zq7_play.h"

namespace {

namespace t = zq7_type;

constexpr uint64_t kNoTarget = UINT64_MAX;  // no window ever covers it

// Null when the track has no lookup state, which callers have to expect for tracks that are not in
// use.
zq7_fragment_track_state* fragOf(zq7_play_t* p, uint32_t track) {
  zq7_lookup_state* s = zq7_lookup_find(&p->lookups, track);
  return s ? s->fragment : nullptr;
}

uint64_t tableEndOf(zq7_play_t* p, uint32_t track) {
  zq7_lookup_state* s = zq7_lookup_find(&p->lookups, track);
  return s ? s->table_end_time : 0;
}

// A slot whose moof_start is 0 counts as empty even though its array stays allocated. The array
// has track_count + 1 entries, hence the count passed on.
zq7_traf_state* entryOf(zq7_moof_slot* slot, uint32_t track) {
  if (!slot->array || !slot->moof_start) return nullptr;
  zq7_traf_state* e = nullptr;
  zq7_find_traf_of_track(slot->array, slot->track_count + 1, track, &e);
  return e;
}

// Gives up the track's previous current "traf" when another one takes its place.
void makeCurrent(zq7_com_t* c, zq7_fragment_track_state* f, zq7_traf_state* e) {
  // Returning early keeps the lookup position when the same "traf" is walked further. The release
  // below has to precede the new assignment, since it finds the old "traf" through f.
  if (f->current == e) return;
  if (f->current) zq7_release_track_fragments(c, f, false);
  f->current = e;
  // Records that current points into a slot's array and is not the track's own object.
  f->current_shared = 1;
  f->position = zq7_lookup_position{};
}

// One pass over a single "moof" on behalf of one track. entry points at the caller's pointer, so
// that using up the index entry here is seen there too. The other slot is consulted for decode
// times when a "traf" has no "tfdt".
struct SlotWalk {
  zq7_play_t* p;
  const zq7_frag_file* file;
  uint32_t track;
  zq7_fragment_track_state* frag;
  const zq7_time_index_entry** entry;
  uint64_t target;
  zq7_moof_slot* slot;
  zq7_moof_slot* other;
  bool overshot = false;  // the indexed "traf" starts after the target

  zq7_com_t* c() const { return file->com; }
  void* s() const { return file->stream; }
  // Starts at zero use with the track's limit, so temporary copies are not charged to the track's
  // own budget.
  zq7_frag_budget scratch() const { return zq7_frag_budget{frag->budget.limit, 0}; }

  // Data end of a previous "traf" not walked to its end.
  zq7_retcode dataEndOf(const zq7_traf_state* prev, uint64_t* out) {
    // A cursor at the box end means that all runs were seen and data_end is final.
    if (prev->child_cursor >= prev->box_end) {
      *out = prev->data_end;
      return ZQ7_OK;
    }
    zq7_frag_budget b = scratch();
    zq7_traf_state copy;
    if (zq7_retcode rc = zq7_copy_traf(c(), &b, prev, &copy)) return rc;
    // Without runs there is no predecessor to continue from, so a cursor in the middle would be
    // useless: run numbers and offsets build up from the first run.
    if (!copy.runs_head) copy.child_cursor = copy.first_child;
    zq7_walk_target none{slot->moof_start, nullptr, kNoTarget};
    // Skip mode is enough because just the data end is wanted; the decode times of this copy may
    // fall short and are thrown away.
    zq7_retcode rc = zq7_run_walk(c(), s(), true, &none, &b, &copy);
    *out = copy.data_end;
    zq7_free_runs(c(), &b, copy.runs_head, copy.runs_tail);
    return rc;
  }

  // Fills the entry of the g-th "traf" in dependent steps: "tfhd" names the track, then come the
  // duplicate check, the data base and the decode time. It may fail halfway with box_start already
  // set, so the caller has to blank the entry.
  zq7_retcode openTraf(const zq7_box_header& h, uint32_t g, zq7_traf_state* e) {
    *e = zq7_traf_state{};
    e->traf_number = g;
    e->box_start = h.start;
    e->box_end = h.start + h.size;
    e->child_cursor = e->first_child = h.payload_offset;
    if (zq7_retcode rc = zq7_read_tfhd(c(), s(), file->movie, e)) return rc;
    for (uint32_t i = 0; i + 1 < g; ++i)
      if (slot->array[i].track_id == e->track_id) return ZQ7_ERR_FORMAT;
    // Without an explicit base, the first "traf" and those with default-base-is-moof count from
    // the moof start; others begin where the previous one's data ends. If "traf" 1 has samples of
    // 100, 101 and 102 bytes from moof + 1000, "traf" 2 gets moof + 1303.
    if (!(e->header_flags & zq7_tfhd_flag::base_data_offset)) {
      if (g == 1 || (e->header_flags & zq7_tfhd_flag::default_base_is_moof)) {
        e->base_data_offset = slot->moof_start;
      } else if (zq7_retcode rc = dataEndOf(&slot->array[g - 2], &e->base_data_offset)) {
        return rc;
      }
      // The base is resolved now, so the flag is set as if the box had carried it.
      e->header_flags |= 1;
    }
    uint32_t found = 0;
    uint64_t time = 0;
    if (zq7_retcode rc = zq7_find_decode_time(c(), s(), e, &found, &time)) return rc;
    e->has_tfdt = found;
    if (!found) {
      // Nothing precedes the first "moof" but the sample tables, so the track goes on from their
      // end.
      if (slot->moof_start == file->first_moof) {
        time = tableEndOf(p, e->track_number);
      } else {
        // Takes the latest time that the track reached in either slot. For the "moof" before to
        // count, it must still be in the other slot.
        for (zq7_moof_slot* sl : {slot, other})
          for (uint32_t i = 0; sl->array && i <= sl->track_count; ++i) {
            const zq7_traf_state& o = sl->array[i];
            if (&o != e && o.box_start && o.track_number == e->track_number && o.decode_time_end > time)
              time = o.decode_time_end;
          }
      }
    }
    // An empty time range for now; walking the runs pushes the end forward.
    e->start_decode_time = e->decode_time_end = time;
    return ZQ7_OK;
  }

  // Another track's "traf": walked on a copy for where its data and time end.
  zq7_retcode passOther(zq7_traf_state* e) {
    zq7_frag_budget b = scratch();
    zq7_traf_state copy;
    if (zq7_retcode rc = zq7_copy_traf(c(), &b, e, &copy)) return rc;
    if (!copy.runs_head) copy.child_cursor = copy.first_child;
    // For an unselected track just the data end matters, so its run entries may be skipped; a
    // selected one needs its true end time as well.
    bool skip = !zq7_play_selected(p, e->track_number);
    zq7_walk_target none{slot->moof_start, nullptr, kNoTarget};
    zq7_retcode rc = zq7_run_walk(c(), s(), skip, &none, &b, &copy);
    if (rc == ZQ7_OK) {
      // The copy's runs are not handed over. When the track's own turn comes, walkWanted sees a
      // cursor beyond the runs it holds, or no runs, and reads them again.
      e->child_cursor = copy.child_cursor;
      e->data_end = copy.data_end;
      e->start_decode_time = copy.start_decode_time;
      e->decode_time_end = copy.decode_time_end;
    }
    zq7_free_runs(c(), &b, copy.runs_head, copy.runs_tail);
    return rc;
  }

  zq7_retcode readChildren(zq7_traf_state* e) {
    // Children are read once, when the track is first wanted, and not while its "traf" is passed
    // for another track.
    if (e->children_read) return ZQ7_OK;
    uint64_t cursor = e->child_cursor;
    uint64_t start = e->start_decode_time, end = e->decode_time_end;
    // The child reader starts from the cursor, which is borrowed for this and put back, so that
    // the run walk resumes where it stood.
    e->child_cursor = e->first_child;
    zq7_retcode rc = zq7_read_traf_children(c(), s(), &frag->stsd, &frag->budget, e);
    e->child_cursor = cursor;
    // The slot's decode times may carry a time index correction.
    e->start_decode_time = start;
    e->decode_time_end = end;
    if (rc != ZQ7_OK) {
      // Drops what was read before the failure; children_read stays 0 and a later lookup tries
      // again.
      zq7_release_traf_children(c(), &frag->budget, &e->children);
      return rc;
    }
    e->children_read = 1;
    return ZQ7_OK;
  }

  // The wanted track's "traf"; *stop once its windows cover the target.
  zq7_retcode walkWanted(zq7_traf_state* e, bool* stop) {
    makeCurrent(c(), frag, e);
    if (zq7_retcode rc = readChildren(e)) return rc;
    // A "tfdt" gives the real decode start. If the target lies before it, the index entry led too
    // far and run's caller has to go back.
    if (*entry && e->has_tfdt && target < e->start_decode_time) {
      overshot = true;
      *stop = true;
      return ZQ7_OK;
    }
    bool finished = e->child_cursor >= e->box_end;
    // Passes a fully walked "traf" that ends at or before the target without reading it again. A
    // pending index entry rules this out, because it still has to be matched to its sample.
    if (finished && target >= e->decode_time_end && !*entry) return ZQ7_OK;
    // Runs that no longer match the cursor, or lie after the target, are read again.
    if (e->runs_head && (target < e->runs_head->window_start_time || e->child_cursor > e->runs_tail->box_end))
      zq7_reset_runs(c(), &frag->budget, e);
    if (!e->runs_head) e->child_cursor = e->first_child;
    // Each pass goes up to the indexed sample, the target or the box end, whichever the goal asks
    // for; the values saved first show whether it got anywhere.
    for (;;) {
      uint64_t cursorBefore = e->child_cursor;
      uint32_t windowBefore = e->runs_tail ? e->runs_tail->window_end : 0;
      const zq7_run* tailBefore = e->runs_tail;
      zq7_walk_target goal{slot->moof_start, *entry, target};
      if (zq7_retcode rc = zq7_run_walk(c(), s(), false, &goal, &frag->budget, e)) return rc;
      const zq7_time_index_entry* x = *entry;
      const zq7_run* last = e->runs_tail;
      bool consumed = false;
      // The window is half open: with window_first 1 and window_end 4 it holds samples 1 to 3, so
      // an entry for sample 4 waits for the next fill.
      if (x && last && x->moof_offset == slot->moof_start && last->run_number == x->run_number &&
          x->sample_number >= last->window_first && x->sample_number < last->window_end) {
        if (zq7_retcode rc = zq7_apply_index_entry(x, e)) return rc;
        *entry = nullptr;
        consumed = true;
        // Applying the entry may move the decode times, so the start has to be compared with the
        // target once more.
        if (target < e->start_decode_time) {
          overshot = true;
          *stop = true;
          return ZQ7_OK;
        }
      }
      if (zq7_windows_cover(e, target)) {
        *stop = true;
        return ZQ7_OK;
      }
      if (e->child_cursor >= e->box_end) return ZQ7_OK;
      bool moved = e->child_cursor != cursorBefore || e->runs_tail != tailBefore ||
                   (e->runs_tail && e->runs_tail->window_end != windowBefore);
      // A pass that changed nothing would repeat for ever. Using up the entry counts as progress,
      // since the next pass then searches by time.
      if (!moved && !consumed) return ZQ7_ERR_FORMAT;
    }
  }

  // On ZQ7_OK, walk_position tells the two outcomes apart: moof_end when the whole "moof" was
  // walked, or the place where the walk stopped for the wanted track.
  zq7_retcode run() {
    if (!slot->array || !p->fragment_index) return ZQ7_ERR_INTERNAL;
    uint64_t pos = slot->payload;
    uint32_t g = 1;
    slot->walk_position = 0;
    // Compares the remaining length instead of adding to pos, which could overflow; 8 bytes or
    // fewer cannot hold a box with any content.
    while (pos < slot->moof_end && slot->moof_end - pos > 8) {
      slot->walk_position = pos;
      if (g > slot->track_count + 1) return ZQ7_ERR_FORMAT;
      zq7_traf_state* e = &slot->array[g - 1];
      // An entry opened for an earlier lookup is used as it is. That is why a "traf" header need
      // not be read again when another track follows.
      if (!e->box_start) {
        zq7_box_header h;
        if (zq7_retcode rc = zq7_read_box_header(c(), s(), pos, slot->moof_end - pos, &h)) return rc;
        if (h.type != t::traf) {
          pos = h.start + h.size;
          continue;
        }
        // The slot holds one "traf" per track: a further one cannot be sound.
        if (g > slot->track_count) return ZQ7_ERR_FORMAT;
        // A set box_start marks an entry as opened, so one that failed halfway must be blanked or
        // a later walk would rely on it.
        if (zq7_retcode rc = openTraf(h, g, e)) {
          *e = zq7_traf_state{};
          return rc;
        }
      }
      if (e->track_number == track) {
        bool stop = false;
        if (zq7_retcode rc = walkWanted(e, &stop)) return rc;
        if (stop) return ZQ7_OK;
      } else if (e->child_cursor < e->box_end) {
        if (zq7_retcode rc = passOther(e)) return rc;
      }
      // The next "traf" may count its data from the end of this one, so moving on requires a
      // finished walk.
      if (e->child_cursor < e->box_end) return ZQ7_ERR_INTERNAL;
      pos = e->box_end;
      ++g;
    }
    slot->walk_position = slot->moof_end;
    // The index named a run and sample that this "moof" does not contain.
    return *entry ? ZQ7_ERR_FORMAT : ZQ7_OK;
  }
};

zq7_traf_state* freeEntry(zq7_moof_slot* slot) {
  for (uint32_t i = 0; i <= slot->track_count; ++i)
    if (!slot->array[i].box_start) return &slot->array[i];
  return nullptr;
}

// Tracks without a "traf" in a finished "moof" carry on with the time they reached.
void completeSlot(zq7_play_t* p, const zq7_frag_file* file, zq7_moof_slot* slot, zq7_moof_slot* other) {
  uint64_t b = 0;
  for (uint32_t i = 0; i <= slot->track_count; ++i)
    if (slot->array[i].box_start && slot->array[i].box_end > b) b = slot->array[i].box_end;
  if (b == 0) b = slot->moof_end;
  // After a copy from the other slot these pointers still belong to the entry there; keeping them
  // would free the same runs and children twice.
  auto place = [&](zq7_traf_state* e) {
    e->box_start = e->box_end = e->child_cursor = e->first_child = b;
    e->runs_head = e->runs_tail = nullptr;
    e->children = zq7_traf_children{};
    e->children_read = 0;
  };
  // No earlier fragment exists, so missing tracks start at the end of their sample tables.
  if (slot->moof_start == file->first_moof) {
    uint32_t j = 1;
    for (const zq7_track_record* r = p->tree.movie.tracks_head; r; r = r->next, ++j) {
      if (entryOf(slot, j)) continue;
      zq7_traf_state* e = freeEntry(slot);
      if (!e) return;
      *e = zq7_traf_state{};
      place(e);
      e->track_number = j;
      e->track_id = r->track_id;
      e->start_decode_time = e->decode_time_end = tableEndOf(p, j);
    }
    return;
  }
  // Otherwise the time comes from the "moof" before. If a track reached 40 there and has no "traf"
  // here, its entry starts and ends at 40, and the next "moof" continues from 40.
  if (!other->array || !other->moof_start) return;
  for (uint32_t i = 0; i <= other->track_count && other->array[i].box_start; ++i) {
    const zq7_traf_state& o = other->array[i];
    if (entryOf(slot, o.track_number)) continue;
    zq7_traf_state* e = freeEntry(slot);
    if (!e) return;
    *e = o;
    place(e);
    e->start_decode_time = e->decode_time_end = o.decode_time_end;
  }
}

zq7_retcode prepare(const zq7_frag_file* file, uint32_t track, zq7_fragment_track_state* f) {
  if (file->random_access && file->random_access->head && !f->time_index_built) {
    zq7_retcode rc = zq7_build_time_index(file, track, f);
    // ZQ7_ERR_ABSENT just means that the track has no index; the walk then starts from the first
    // "moof".
    if (rc != ZQ7_OK && rc != ZQ7_ERR_ABSENT) return rc;
  }
  if (f->stsd.count == 0)
    return zq7_build_stsd_table(file->com, file->stream, file->movie, file->tracks, track, &f->stsd);
  return ZQ7_OK;
}

}  // namespace

void zq7_moof_slot_reset(zq7_play_t* p, zq7_moof_slot* slot) {
  if (!p || !slot) return;
  zq7_com_t* c = p->com;
  for (uint32_t i = 0; slot->array && i <= slot->track_count; ++i) {
    zq7_traf_state* e = &slot->array[i];
    if (!e->box_start) continue;
    zq7_fragment_track_state* f = fragOf(p, e->track_number);
    zq7_frag_budget spare{UINT64_MAX, 0};
    zq7_frag_budget* b = f ? &f->budget : &spare;
    zq7_release_traf_children(c, b, &e->children);
    zq7_free_runs(c, b, e->runs_head, e->runs_tail);
    // current points into this array and would otherwise refer to a blanked entry.
    if (f && f->current == e) {
      f->current = nullptr;
      f->current_shared = 0;
      f->position = zq7_lookup_position{};
    }
  }
  for (uint32_t i = 0; slot->array && i <= slot->track_count; ++i) slot->array[i] = zq7_traf_state{};
  slot->moof_start = slot->moof_end = slot->walk_position = slot->payload = 0;
}

// On success the track's current "traf" covers the target. Both slots outlive the call, so forward
// lookups and lookups for other tracks resume there instead of starting at the first "moof".
// Reaching the file end without a match gives ZQ7_ERR_ABSENT.
zq7_retcode zq7_shared_fragment_walk(zq7_play_t* p, uint32_t a, uint64_t target) {
  if (!p || a == 0) return ZQ7_ERR_ARGUMENT;
  zq7_lookup_state* ls = zq7_lookup_find(&p->lookups, a);
  if (!ls) return ZQ7_ERR_ABSENT;
  zq7_fragment_track_state* f = ls->fragment;
  zq7_fragment_index* x = p->fragment_index;
  if (!f || !x || !x->slots[0].array || !x->slots[1].array) return ZQ7_ERR_INTERNAL;
  const zq7_frag_file* file = nullptr;
  if (zq7_retcode rc = zq7_fragment_file_of(p, &file)) return rc;
  if (file->first_moof == 0) return ZQ7_ERR_ABSENT;
  if (zq7_retcode rc = prepare(file, a, f)) return rc;
  zq7_com_t* c = p->com;
  zq7_moof_slot* slots = x->slots;
  auto resetBoth = [&] {
    zq7_moof_slot_reset(p, &slots[0]);
    zq7_moof_slot_reset(p, &slots[1]);
  };

  // Orders the slots by file position. With one slot in use both indices name it, and with none
  // both are 0.
  int earlier = 0, later = 1;
  if (!slots[0].moof_start) earlier = later = slots[1].moof_start ? 1 : 0;
  else if (slots[1].moof_start && slots[1].moof_start < slots[0].moof_start) earlier = 1, later = 0;
  zq7_traf_state* E = entryOf(&slots[earlier], a);
  zq7_traf_state* L = entryOf(&slots[later], a);
  // The later "moof" may not have been walked as far as this track's "traf"; the earlier one then
  // serves as both.
  if (!L) {
    L = E;
    later = earlier;
  }
  const zq7_time_index_entry* entry = zq7_search_time_index(f, target);

  int cur = 0;
  uint64_t pos = file->first_moof;
  bool anew = true;
  zq7_traf_state* chosen = nullptr;
  zq7_moof_slot& first = slots[earlier];
  if (!E && first.moof_start == file->first_moof && first.walk_position != first.moof_end) {
    // The first "moof" is still being walked for another track: its "traf" may come yet.
    cur = earlier;
    anew = false;
  } else if (E && target < E->start_decode_time) {
    // Index times are presentation times: an entry of this "moof", or of a later one,
    // cannot lead to a target before its decode times.
    if (entry && entry->moof_offset >= slots[earlier].moof_start)
      entry = zq7_index_entry_before(f, entry, slots[earlier].moof_start);
  } else if (E) {
    // The target is not before what the slots hold, so their state can be reused. With E from 0 to
    // 30 and L from 30 to 60, target 45 picks L and target 10 picks E.
    anew = false;
    if (target < L->decode_time_end) {
      cur = target < L->start_decode_time ? earlier : later;
      chosen = cur == later ? L : E;
      // Windows slide forward and do not go back. Runs are kept when the target lies at or past
      // their end, and otherwise dropped, which also returns the cursor to the first child.
      if (!chosen->runs_head || target < chosen->runs_tail->window_end_time)
        zq7_reset_runs(c, &f->budget, chosen);
    } else {
      cur = later;
      chosen = L;
    }
  }
  if (anew) {
    resetBoth();
    cur = 0;
    pos = file->first_moof;
    chosen = nullptr;
  }
  if (entry) {
    // The walk has already come as far as the entry, so following it could just lead backwards.
    if (chosen && chosen->decode_time_end >= entry->time) {
      entry = nullptr;
    } else if (slots[0].moof_start == entry->moof_offset) {
      cur = 0;
    } else if (slots[1].moof_start == entry->moof_offset) {
      cur = 1;
    } else {
      // Neither slot holds the indexed "moof", and their times need not join up with it, so both
      // are emptied before the jump.
      resetBoth();
      cur = 0;
      pos = entry->moof_offset;
    }
  }

  uint64_t size = file->file_size;
  bool covered = false;
  while (pos < size && size - pos > 8) {
    zq7_moof_slot* S = &slots[cur];
    zq7_moof_slot* O = &slots[1 - cur];
    // pos matters just for an empty slot; boxes other than "moof" are stepped over until one fills
    // it.
    if (!S->moof_start) {
      zq7_box_header h;
      if (zq7_retcode rc = zq7_read_box_header(c, file->stream, pos, size - pos, &h)) return rc;
      if (h.type != t::moof) {
        pos = h.start + h.size;
        continue;
      }
      S->moof_start = h.start;
      S->moof_end = h.start + h.size;
      S->payload = h.payload_offset;
      S->walk_position = 0;
    }
    // The walk clears entry once it is applied, so a copy is kept for finding its predecessor
    // after an overshoot.
    const zq7_time_index_entry* leading = entry;
    SlotWalk w{p, file, a, f, &entry, target, S, O};
    zq7_retcode rc = w.run();
    if (rc == ZQ7_OK && w.overshot) {
      // A presentation time below the target, a decode time above it: try the entry before.
      uint64_t moof = S->moof_start;
      resetBoth();
      entry = zq7_index_entry_before(f, leading, moof);
      cur = 0;
      // Without an entry the walk cannot overshoot, so falling back to the first "moof" ends the
      // retries.
      pos = entry ? entry->moof_offset : file->first_moof;
      continue;
    }
    // Times are carried on just from an earlier or empty slot, and after a full walk: before that,
    // a missing track's "traf" could still follow.
    if (rc == ZQ7_OK && S->walk_position == S->moof_end && O->moof_start < S->moof_start)
      completeSlot(p, file, S, O);
    zq7_traf_state* Z = entryOf(S, a);
    if (rc != ZQ7_OK) return rc;
    // Happens when the "moof" lacks the track and no earlier time is known, for instance after a
    // jump by index.
    if (!Z) return ZQ7_ERR_ABSENT;
    // Also covers entries made by completeSlot, which walkWanted has not made current.
    makeCurrent(c, f, Z);
    if (zq7_windows_cover(Z, target)) {
      covered = true;
      break;
    }
    // The other slot is kept if its "moof" begins exactly where this one ends. Otherwise it is
    // emptied and refilled by scanning on, while the slot just walked stays to supply its end
    // times.
    if (O->moof_start != S->moof_end) {
      zq7_moof_slot_reset(p, O);
      pos = S->moof_end;
    }
    cur = 1 - cur;
  }
  if (entry) return ZQ7_ERR_FORMAT;
  return covered ? ZQ7_OK : ZQ7_ERR_ABSENT;
}
