// Run records with their sliding windows, the walk over the runs of a "traf" and over
// the "traf" boxes of a "moof", and the per-track fragment finder.

#include "core/mp4reader/zq7_fragments.h"

namespace {

namespace t = zq7_type;
namespace f = zq7_trun_flag;
// Charged on top of every block; a run pays it twice, for its record and for its buffer.
constexpr uint64_t kBlockHeader = 8;
constexpr uint64_t kRecordCost = sizeof(zq7_run) + kBlockHeader;
constexpr uint32_t kFillLimit = 1000;

uint32_t words(const zq7_run* r) { return r->entry_size / 4; }

uint32_t entryDuration(const zq7_run* r, const zq7_traf_state* traf, const uint32_t* e) {
  return (r->version_flags & f::duration) ? e[0] : traf->default_duration;
}

// Entry fields stand in file order, duration before size: the size is word 1 when a duration is
// present and word 0 when it is not.
uint32_t entrySize(const zq7_run* r, const zq7_traf_state* traf, const uint32_t* e) {
  if (!(r->version_flags & f::size)) return traf->default_size;
  return e[(r->version_flags & f::duration) ? 1 : 0];
}

bool perSample(const zq7_run* r) { return r->version_flags & (f::duration | f::size); }

// Sample numbers start at 1 and window_end is exclusive, so 1 and 1 mean an empty window.
// window_first 0 is left to mean "not started".
void startWindow(zq7_run* r) {
  r->window_first = r->window_end = 1;
  r->window_start_offset = r->window_end_offset = r->first_data_offset;
  r->window_start_time = r->window_end_time = r->first_decode_time;
}

void markExhausted(zq7_run* r) {
  r->exhausted = 1;
  r->entry_cursor = r->box_end;
}

// Moves the window start past the oldest entries. Their durations and sizes must be added up
// before the remaining entries are moved over them.
void dropEntries(zq7_com_t* c, const zq7_traf_state* traf, zq7_run* r, uint32_t held, uint32_t drop) {
  if (!perSample(r) || r->entry_size == 0) {
    r->window_start_time += uint64_t(drop) * traf->default_duration;
    r->window_start_offset += uint64_t(drop) * traf->default_size;
  } else {
    for (uint32_t k = 0; k < drop; ++k) {
      const uint32_t* e = r->buffer + uint64_t(k) * words(r);
      r->window_start_time += entryDuration(r, traf, e);
      r->window_start_offset += entrySize(r, traf, e);
    }
  }
  r->window_first += drop;
  if (r->entry_size && held > drop)
    zq7_mem_move(c, r->buffer, uint64_t(r->capacity) * r->entry_size,
                 r->buffer + uint64_t(drop) * words(r), uint64_t(held - drop) * r->entry_size);
}

void freeRun(zq7_com_t* c, zq7_frag_budget* budget, zq7_run* r) {
  zq7_frag_free(c, budget, r->buffer, uint64_t(r->capacity) * r->entry_size);
  zq7_frag_free(c, budget, r, sizeof(zq7_run));
}

// Tests used against limit first, because the subtraction would wrap if use were above the limit.
bool fits(const zq7_frag_budget* b, uint64_t cost) {
  return b->used <= b->limit && b->limit - b->used >= cost;
}

}  // namespace

// For capacity 10 and 8-byte entries this gives sizeof(zq7_run) + 8 + 80 + 8. It has to agree with
// what freeRun gives back.
uint64_t zq7_run_cost(const zq7_run* run) {
  return run ? kRecordCost + uint64_t(run->capacity) * run->entry_size + kBlockHeader : 0;
}

uint64_t zq7_runs_cost(const zq7_run* head, bool first_only) {
  uint64_t total = 0;
  for (; head; head = first_only ? nullptr : head->next) total += zq7_run_cost(head);
  return total;
}

// Extends the last run's window, sliding it when the buffer is full. With 2500 samples, entries
// present and room for 1500, the fills leave samples 1 to 1000, then 501 to 2000, then 1001 to
// 2500.
zq7_retcode zq7_fill_window(zq7_com_t* c, void* stream, zq7_traf_state* traf) {
  if (!c || !stream || !traf || !traf->runs_tail) return ZQ7_ERR_ARGUMENT;
  zq7_run* r = traf->runs_tail;
  if (r->window_first == 0) startWindow(r);
  // The window is set up before this test, so a run marked exhausted in skip mode still gets valid
  // start values.
  if (r->exhausted) return ZQ7_OK;
  uint64_t n = r->capacity;
  if (r->entry_size && n > kFillLimit) n = kFillLimit;
  uint64_t left = uint64_t(r->sample_count) + 1 - r->window_end;
  if (n > left) n = left;
  uint32_t held = r->window_end - r->window_first;
  if (held + n > r->capacity) dropEntries(c, traf, r, held, uint32_t(held + n - r->capacity));
  held = r->window_end - r->window_first;
  if (r->entry_size == 0) {
    // Every sample takes the defaults: no entries to read, however many there are.
    r->window_end += uint32_t(n);
    r->window_end_time += n * traf->default_duration;
    r->window_end_offset += n * traf->default_size;
  } else if (n) {
    uint32_t* into = r->buffer + uint64_t(held) * words(r);
    // window_end moves after the read, so a failed read does not count unread entries as held.
    if (zq7_stream_read_at(c, stream, r->entry_cursor, into, n * r->entry_size)) return ZQ7_ERR_STREAM;
    // Entries are big-endian in the file and are turned into host order in place.
    for (uint64_t k = 0; k < n * words(r); ++k) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(into + k);
      into[k] = zq7_be32(p);
    }
    for (uint64_t k = 0; k < n; ++k) {
      const uint32_t* e = into + k * words(r);
      r->window_end_time += entryDuration(r, traf, e);
      r->window_end_offset += entrySize(r, traf, e);
    }
    r->window_end += uint32_t(n);
    r->entry_cursor += n * r->entry_size;
  }
  // Also ends a run whose sample count promises more entries than its box has room for.
  if (r->window_end > r->sample_count || r->entry_cursor + r->entry_size > r->box_end) markExhausted(r);
  return ZQ7_OK;
}

zq7_retcode zq7_new_run(zq7_com_t* c, void* stream, const zq7_box_header* trun,
                        zq7_frag_budget* budget, zq7_traf_state* traf) {
  if (!c || !stream || !trun || !budget || !traf) return ZQ7_ERR_ARGUMENT;
  // Making room below may free the last run itself, yet the new run's number, time and offset
  // follow from it, so a copy is taken first.
  zq7_run carried{};
  const zq7_run* prev = nullptr;
  if (traf->runs_tail) {
    carried = *traf->runs_tail;
    prev = &carried;
  }
  while (!fits(budget, kRecordCost)) {
    if (!traf->runs_head) return ZQ7_ERR_MEMORY;
    zq7_free_oldest_run(c, budget, traf);
  }
  auto* r = static_cast<zq7_run*>(zq7_alloc(c, 2, sizeof(zq7_run)));
  if (!r) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_run_head(c, stream, prev, traf, trun, r)) {
    zq7_free(c, r);
    return rc;
  }
  // kRecordCost is already taken by r itself but not yet charged.
  uint64_t whole = kRecordCost + uint64_t(r->sample_count) * r->entry_size + kBlockHeader;
  while (!fits(budget, whole) && traf->runs_head) zq7_free_oldest_run(c, budget, traf);
  if (fits(budget, whole)) {
    r->capacity = r->sample_count;
  } else if (r->entry_size && fits(budget, kRecordCost + kBlockHeader)) {
    // If the whole run does not fit, it gets what remains: 4000 bytes left for 8-byte entries hold
    // 500, and the window slides over the rest.
    r->capacity = uint32_t((budget->limit - budget->used - kRecordCost - kBlockHeader) / r->entry_size);
  } else {
    zq7_free(c, r);
    return ZQ7_ERR_MEMORY;
  }
  // A window without room for a single entry could not advance.
  if (r->capacity == 0 && r->sample_count != 0 && r->entry_size != 0) {
    zq7_free(c, r);
    return ZQ7_ERR_MEMORY;
  }
  r->buffer = static_cast<uint32_t*>(zq7_alloc(c, 2, uint64_t(r->capacity) * r->entry_size));
  // Null means failure even for a run without entries, so zq7_alloc has to return a pointer for
  // zero bytes too.
  if (!r->buffer) {
    zq7_free(c, r);
    return ZQ7_ERR_MEMORY;
  }
  zq7_list_append(traf->runs_head, traf->runs_tail, r);
  // Charged once nothing can fail any more, so the error paths above free the record without
  // correcting the budget.
  budget->used += zq7_run_cost(r);
  return ZQ7_OK;
}

zq7_run* zq7_copy_run(zq7_com_t* c, zq7_frag_budget* budget, const zq7_run* run) {
  if (!c || !budget || !run) return nullptr;
  uint64_t bytes = uint64_t(run->capacity) * run->entry_size;
  auto* r = static_cast<zq7_run*>(zq7_frag_alloc(c, budget, sizeof(zq7_run)));
  if (!r) return nullptr;
  *r = *run;
  // The copy must not share the list link or the buffer, since both runs are freed separately.
  r->next = nullptr;
  r->buffer = static_cast<uint32_t*>(zq7_frag_alloc(c, budget, bytes));
  if (!r->buffer) {
    zq7_frag_free(c, budget, r, sizeof(zq7_run));
    return nullptr;
  }
  if (bytes) zq7_mem_copy(c, r->buffer, bytes, run->buffer, bytes);
  return r;
}

void zq7_free_runs(zq7_com_t* c, zq7_frag_budget* budget, zq7_run*& head, zq7_run*& tail) {
  while (head) {
    zq7_run* next = head->next;
    freeRun(c, budget, head);
    head = next;
  }
  tail = nullptr;
}

void zq7_free_oldest_run(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_state* traf) {
  zq7_run* r = traf->runs_head;
  if (!r) return;
  traf->runs_head = r->next;
  if (!traf->runs_head) traf->runs_tail = nullptr;
  freeRun(c, budget, r);
}

zq7_retcode zq7_find_traf_of_track(zq7_traf_state* array, uint32_t count, uint32_t track_number,
                                   zq7_traf_state** out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  if (!array) return ZQ7_ERR_INTERNAL;
  *out = nullptr;
  // Blank entries are passed over by box_start. Finding nothing is still ZQ7_OK, so callers have
  // to test the pointer.
  for (uint32_t i = 0; i < count; ++i)
    if (array[i].box_start && array[i].track_number == track_number) {
      *out = &array[i];
      break;
    }
  return ZQ7_OK;
}

zq7_retcode zq7_copy_traf(zq7_com_t* c, zq7_frag_budget* budget, const zq7_traf_state* from,
                          zq7_traf_state* to) {
  if (!c || !budget || !from || !to) return ZQ7_ERR_ARGUMENT;
  // Built in a local first, so that to stays unchanged if a run cannot be copied.
  zq7_traf_state copy = *from;
  copy.children = zq7_traf_children{};  // children stay with their owner
  copy.runs_head = copy.runs_tail = nullptr;
  for (const zq7_run* r = from->runs_head; r; r = r->next) {
    zq7_run* run = zq7_copy_run(c, budget, r);
    if (!run) {
      zq7_free_runs(c, budget, copy.runs_head, copy.runs_tail);
      return ZQ7_ERR_MEMORY;
    }
    zq7_list_append(copy.runs_head, copy.runs_tail, run);
  }
  *to = copy;
  return ZQ7_OK;
}

void zq7_reset_runs(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_state* traf) {
  if (!c || !budget || !traf) return;
  zq7_free_runs(c, budget, traf->runs_head, traf->runs_tail);
  // Runs are numbered from the first, so with none left the walk has to start over.
  traf->child_cursor = traf->first_child;
}

// The end is exclusive: windows from 0 to 30 cover 29 but not 30. An unfilled first run has no
// times to compare yet.
bool zq7_windows_cover(const zq7_traf_state* traf, uint64_t time) {
  if (!traf || !traf->runs_head || traf->runs_head->window_first == 0) return false;
  return time >= traf->runs_head->window_start_time && time < traf->runs_tail->window_end_time;
}

// Fills windows run by run until the goal is in view or the box ends. The cursor stays before an
// unfinished "trun" and moves past it once that is exhausted, so a later call continues with the
// same run.
zq7_retcode zq7_run_walk(zq7_com_t* c, void* stream, bool skip, const zq7_walk_target* target,
                         zq7_frag_budget* budget, zq7_traf_state* traf) {
  if (!c || !stream || !target || !budget || !traf) return ZQ7_ERR_ARGUMENT;
  const zq7_time_index_entry* entry = target->entry;
  while (traf->child_cursor < traf->box_end && traf->box_end - traf->child_cursor > 8) {
    zq7_run* last = traf->runs_tail;
    if (!last || last->exhausted) {
      zq7_box_header h;
      if (zq7_retcode rc = zq7_read_box_header(c, stream, traf->child_cursor,
                                               traf->box_end - traf->child_cursor, &h))
        return rc;
      if (h.type != t::trun) {
        traf->child_cursor = h.start + h.size;
        continue;
      }
      if (zq7_retcode rc = zq7_new_run(c, stream, &h, budget, traf)) return rc;
      if (skip) {
        uint32_t ownOffset = 0;
        if (zq7_retcode rc = zq7_next_run_has_offset(c, stream, traf, &ownOffset)) return rc;
        // The next run states its own data offset, so this run's sizes are not needed to place it
        // and its entries need not be read.
        if (ownOffset) markExhausted(traf->runs_tail);
      }
    }
    if (zq7_retcode rc = zq7_fill_window(c, stream, traf)) return rc;
    last = traf->runs_tail;
    if (last->exhausted) traf->child_cursor = last->box_end;
    if (skip) continue;
    // An index entry takes precedence over the time, because the decode times may still be
    // corrected when it is applied.
    if (entry) {
      if (target->moof_start == entry->moof_offset && last->run_number == entry->run_number &&
          entry->sample_number >= last->window_first && entry->sample_number < last->window_end)
        break;
    } else if (zq7_windows_cover(traf, target->time)) {
      break;
    }
  }
  // Takes the furthest end, as runs with their own offsets need not lie in ascending order.
  for (const zq7_run* r = traf->runs_head; r; r = r->next)
    if (r->window_end_offset > traf->data_end) traf->data_end = r->window_end_offset;
  if (traf->runs_tail && traf->runs_tail->window_end_time > traf->decode_time_end)
    traf->decode_time_end = traf->runs_tail->window_end_time;
  // A tail too short for a box counts as finished, so callers can simply compare the cursor with
  // box_end.
  if (traf->child_cursor >= traf->box_end || traf->box_end - traf->child_cursor <= 8)
    traf->child_cursor = traf->box_end;
  return ZQ7_OK;
}
