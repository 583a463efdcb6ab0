// Sample-table lookups: move the window to the target, then scan from the nearest of window
// start, cursor and window end.

#include "core/mp4reader/zq7_lookup.h"

#include "core/mp4reader/zq7_makermeta.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

// Offset 0 serves as the mark for absent, since a payload in a file has at least its box header
// before it. An extent of size 0 with an offset still counts as present.
bool present(const zq7_extent& e) { return e.offset != 0; }
bool hasSizes(const zq7_track_context* x) { return present(x->sample_size_payload); }

// Moves w to target against its stored covered range; the window is emptied on 4096.
zq7_retcode place(const zq7_lookup_args& a, zq7_window* w, uint64_t target, int byTime,
                  uint64_t limit) {
  uint64_t lo = byTime ? w->covered_first_time : w->covered_first;
  // An end of 0 marks an empty window, and its covered range must then count as empty whatever the
  // other fields still say.
  uint64_t hi = w->end == 0 ? 0 : (byTime ? w->covered_end_time : w->covered_end);
  zq7_move move;
  if (zq7_retcode rc = zq7_move_choice(target, lo, hi, limit, &move)) return rc;
  // The held entries already cover the target, so no stream access is needed.
  if (move == ZQ7_MOVE_INSIDE) return ZQ7_OK;
  return zq7_window_move(a.c, a.stream, w, target, byTime, move);
}

// Finds the held entry whose [start, end) holds t, starting where the scan choice says.
template <typename Start, typename End>
zq7_retcode scan(zq7_window* w, uint64_t t, int byTime, uint32_t lastUsable, Start startOf,
                 End endOf, uint32_t* out) {
  uint64_t lo = byTime ? w->covered_first_time : w->covered_first;
  uint64_t hi = byTime ? w->covered_end_time : w->covered_end;
  uint64_t cur = byTime ? w->cursor_time : w->cursor_value;
  zq7_scan_start from;
  if (zq7_retcode rc = zq7_scan_choice(t, lo, cur, hi, &from)) return rc;
  uint32_t k = from == ZQ7_SCAN_FORWARD_FROM_FIRST  ? w->first
               : from == ZQ7_SCAN_BACKWARD_FROM_LAST ? lastUsable
                                                     : w->cursor;
  // The cursor may date from before the window moved, so it is pulled back into the held, usable
  // range.
  if (k < w->first) k = w->first;
  if (k > lastUsable) k = lastUsable;
  // Walks back to the last entry that starts at or before t: with starts 1, 4 and 9 and t = 5 it
  // stops at 4.
  if (from == ZQ7_SCAN_BACKWARD_FROM_CURSOR || from == ZQ7_SCAN_BACKWARD_FROM_LAST)
    while (k > w->first && startOf(k) > t) --k;
  // Also steps over empty entries a backward scan stopped on.
  while (k < lastUsable && endOf(k) <= t) ++k;
  // The loops also stop at the edges of the window, so only this test proves that the entry really
  // holds t.
  if (startOf(k) > t || endOf(k) <= t) return ZQ7_ERR_ABSENT;
  *out = k;
  return ZQ7_OK;
}

// A table that the lookup depends on is not there. The window is emptied so that no later call
// uses entries held from before.
zq7_retcode missing(zq7_window* w) {
  zq7_window_empty(w);
  return ZQ7_ERR_FORMAT;
}

// Only a format error discards the held entries; memory and stream errors pass through with the
// window as it is.
zq7_retcode formatEmpties(zq7_window* w, zq7_retcode rc) {
  if (rc == ZQ7_ERR_FORMAT) zq7_window_empty(w);
  return rc;
}

// Serves lookups by sample number and by decoding time over one window. The two differ in the
// limit and in which field of an entry marks its start and end.
zq7_retcode sttsLookup(const zq7_lookup_args& a, uint64_t target, int byTime, zq7_stts_hit* out) {
  zq7_window* w = &a.st->stts;
  if (!present(a.x->stts.payload) || !hasSizes(a.x)) return missing(w);
  // An empty table is a valid file without an answer, so it is absent, unlike the missing box
  // above.
  if (w->entry_count == 0 || a.x->sample_count == 0) return ZQ7_ERR_ABSENT;
  // The limit is exclusive: one past the last sample, or the time at which the table ends.
  uint64_t limit = byTime ? a.st->table_end_time : uint64_t(a.x->sample_count) + 1;
  if (zq7_retcode rc = place(a, w, target, byTime, limit)) return formatEmpties(w, rc);
  auto startOf = [&](uint32_t k) {
    auto* e = zq7_held<zq7_stts_entry>(w, k);
    return byTime ? e->time : uint64_t(e->first);
  };
  auto endOf = [&](uint32_t k) {
    auto* e = zq7_held<zq7_stts_entry>(w, k);
    // The product is taken in 64 bits, as 32-bit counts and deltas can exceed 32 bits together. An
    // entry at time 0 with count 100 and delta 1024 covers times 0 to 102399.
    return byTime ? e->time + uint64_t(e->count) * e->delta : uint64_t(e->first) + e->count;
  };
  uint32_t k = 0;
  if (zq7_retcode rc = scan(w, target, byTime, w->end - 1, startOf, endOf, &k)) return rc;
  const zq7_stts_entry* e = zq7_held<zq7_stts_entry>(w, k);
  // All three cursor fields move together, because the next scan may go by sample or by time and
  // starts from the same entry.
  w->cursor = k;
  w->cursor_value = e->first;
  w->cursor_time = e->time;
  *out = zq7_stts_hit{e->count, e->delta, e->first, e->time};
  return ZQ7_OK;
}

// Places the sync window for u; 512 when u lies outside every held or holdable value.
zq7_retcode placeSync(const zq7_lookup_args& a, uint32_t u) {
  zq7_window* w = &a.st->stss;
  // An empty window has no edge values to compare with.
  if (w->end != 0) {
    // The window holds the table's first entry and u is below it, so no other part of the table
    // can have it. The window stays in place, and the nearest-sync lookup then reads its edge
    // value.
    if (w->first == 1 && u < zq7_held_u32(w, 1)) return ZQ7_ERR_ABSENT;
    // The same at the other end, when the table's last entry is held.
    if (w->end == w->entry_count + 1 && u > zq7_held_u32(w, w->end - 1)) return ZQ7_ERR_ABSENT;
  }
  return place(a, w, u, 0, uint64_t(a.x->sample_count) + 1);
}

// The held entry with the first value at or above u; the window must cover u.
zq7_retcode syncAtOrAbove(zq7_window* w, uint32_t u, uint32_t* out) {
  zq7_scan_start from;
  if (zq7_retcode rc = zq7_scan_choice(u, w->covered_first, w->cursor_value, w->covered_end, &from))
    return rc;
  uint32_t last = w->end - 1;
  uint32_t k = from == ZQ7_SCAN_FORWARD_FROM_FIRST ? w->first
               : from == ZQ7_SCAN_BACKWARD_FROM_LAST ? last
                                                     : w->cursor;
  // A cursor outside the held entries is of no use here, so the scan starts at the front.
  if (k < w->first || k > last) k = w->first;
  // Goes forwards or backwards depending on which side of u the start entry lies. Both ways end on
  // the same entry: with 1, 31 and 61 held and u = 40 the result is 61.
  if (zq7_held_u32(w, k) < u) {
    while (k < last && zq7_held_u32(w, k) < u) ++k;
    if (zq7_held_u32(w, k) < u) return ZQ7_ERR_ABSENT;
  } else {
    while (k > w->first && zq7_held_u32(w, k - 1) >= u) --k;
  }
  w->cursor = k;
  w->cursor_value = zq7_held_u32(w, k);
  *out = k;
  return ZQ7_OK;
}

}  // namespace

// Samples are numbered from 1, which makes 0 a bad argument. In the lookup by time below, 0 is a
// valid target.
zq7_retcode zq7_lookup_stts_by_sample(const zq7_lookup_args& a, uint32_t sample, zq7_stts_hit* out) {
  if (!a.c || !a.x || !a.st || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  return sttsLookup(a, sample, 0, out);
}

zq7_retcode zq7_lookup_stts_by_time(const zq7_lookup_args& a, uint64_t time, zq7_stts_hit* out) {
  if (!a.c || !a.x || !a.st || !out) return ZQ7_ERR_ARGUMENT;
  return sttsLookup(a, time, 1, out);
}

// The count is that of the whole run that holds the sample, not what is left of it from the sample
// on. The offset is passed on as an unsigned value, without regard to the version of the table.
zq7_retcode zq7_lookup_ctts(const zq7_lookup_args& a, uint32_t sample, uint32_t* out_count,
                            uint32_t* out_offset) {
  if (!a.c || !a.x || !a.st || !out_count || !out_offset || sample == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->ctts;
  if (!present(a.x->ctts.payload) || !hasSizes(a.x)) return missing(w);
  if (w->entry_count == 0 || a.x->sample_count == 0) return ZQ7_ERR_ABSENT;
  if (zq7_retcode rc = place(a, w, sample, 0, uint64_t(a.x->sample_count) + 1))
    return formatEmpties(w, rc);
  auto startOf = [&](uint32_t k) { return uint64_t(zq7_held<zq7_ctts_entry>(w, k)->first); };
  auto endOf = [&](uint32_t k) {
    auto* e = zq7_held<zq7_ctts_entry>(w, k);
    return uint64_t(e->first) + e->count;
  };
  uint32_t k = 0;
  if (zq7_retcode rc = scan(w, sample, 0, w->end - 1, startOf, endOf, &k)) return rc;
  const zq7_ctts_entry* e = zq7_held<zq7_ctts_entry>(w, k);
  w->cursor = k;
  w->cursor_value = e->first;
  *out_count = e->count;
  *out_offset = e->offset;
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_size(const zq7_lookup_args& a, uint32_t sample, uint32_t* out) {
  if (!a.c || !a.x || !a.st || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->size;
  if (!hasSizes(a.x)) return missing(w);
  if (a.x->sample_count == 0) return ZQ7_ERR_ABSENT;
  // One size applies to all samples, so there are no entries to load and the window isn't touched.
  if (w->decoder == ZQ7_DEC_STSZ && a.x->constant_sample_size != 0) {
    // This path skips the window placement and with it the check of the limit, so the range is
    // tested here.
    if (sample > a.x->sample_count) return ZQ7_ERR_ABSENT;
    *out = a.x->constant_sample_size;
    return ZQ7_OK;
  }
  if (zq7_retcode rc = place(a, w, sample, 0, uint64_t(a.x->sample_count) + 1))
    return formatEmpties(w, rc);
  *out = zq7_held_u32(w, sample);
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_sizes_sum(const zq7_lookup_args& a, uint32_t first, uint32_t n,
                                 uint64_t* out) {
  if (!a.c || !a.x || !a.st || !out || first == 0 || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->size;
  if (!hasSizes(a.x)) return missing(w);
  if (a.x->sample_count == 0) return ZQ7_ERR_ABSENT;
  // Summed in 64 bits, so a large n can't wrap past the check. It also ensures that the 32-bit
  // value of last below is correct.
  if (uint64_t(first) + n - 1 > a.x->sample_count) return ZQ7_ERR_FORMAT;
  if (w->decoder == ZQ7_DEC_STSZ && a.x->constant_sample_size != 0) {
    *out = uint64_t(n) * a.x->constant_sample_size;
    return ZQ7_OK;
  }
  if (zq7_retcode rc = place(a, w, first, 0, uint64_t(a.x->sample_count) + 1))
    return formatEmpties(w, rc);
  // Adds what is held, then reads on until the range is done. With first 10, n 5 and a window that
  // ends at 12, the first pass adds 10 and 11, and 12 to 14 follow after a forward read.
  uint64_t sum = 0;
  uint32_t k = first;
  const uint32_t last = first + n - 1;
  for (;;) {
    for (; k <= last && k < w->end; ++k) sum += zq7_held_u32(w, k);
    if (k > last) break;
    // Extend forwards from the window end until k is held again.
    if (w->decoder != ZQ7_DEC_STZ2 &&
        zq7_stream_seek(a.c, a.stream, w->entries_offset + (uint64_t(w->end) - 1) * w->file_entry_size, 0))
      return ZQ7_ERR_STREAM;
    // A block size of 0 means that there is nothing more to read although samples are still
    // wanted.
    uint32_t block = zq7_forward_block_size(w, w->end);
    if (block == 0) return formatEmpties(w, ZQ7_ERR_FORMAT);
    if (zq7_retcode rc = zq7_window_read_forward(a.c, a.stream, block, w)) return rc;
    // The forward read may drop entries from the front. If it dropped k as well, the sum would
    // miss a sample.
    if (k < w->first) return formatEmpties(w, ZQ7_ERR_FORMAT);
  }
  // The window has moved on since it was placed, so the covered range is set to what it holds now;
  // otherwise later lookups would judge by the old range.
  w->covered_first = w->first;
  w->covered_end = w->end;
  *out = sum;
  return ZQ7_OK;
}

// An entry gives only its first chunk, so the length of its run comes from the next entry or, for
// the last one, from the total number of chunks. That is why the chunk offset table has to be
// present and not empty as well.
zq7_retcode zq7_lookup_stsc(const zq7_lookup_args& a, uint32_t sample, zq7_stsc_hit* out) {
  if (!a.c || !a.x || !a.st || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->stsc;
  if (!present(a.x->stsc.payload) || !hasSizes(a.x) || !present(a.x->chunk_offsets.payload))
    return missing(w);
  if (w->entry_count == 0 || a.x->sample_count == 0 || a.st->chunk.entry_count == 0)
    return ZQ7_ERR_ABSENT;
  if (zq7_retcode rc = place(a, w, sample, 0, uint64_t(a.x->sample_count) + 1))
    return formatEmpties(w, rc);
  const bool reachesEnd = w->end == w->entry_count + 1;
  // Unless the table's last entry is held, the last held one serves only to end the run before it.
  // With 20 entries and a window that ends at 10, entries up to 9 are held and up to 8 are usable.
  const uint32_t lastUsable = reachesEnd ? w->end - 1 : w->end - 2;
  if (lastUsable < w->first) return ZQ7_ERR_ABSENT;
  // First chunks 1 and then 5 make a run of 4 chunks. A last entry that starts at chunk 5 of 8 has
  // 8 - 5 + 1 = 4.
  auto chunksOf = [&](uint32_t k) -> uint64_t {
    auto* e = zq7_held<zq7_stsc_entry>(w, k);
    if (k == w->entry_count) return uint64_t(w->anchor_chunks) - e->first_chunk + 1;
    return uint64_t(zq7_held<zq7_stsc_entry>(w, k + 1)->first_chunk) - e->first_chunk;
  };
  // Order was checked when the entries were decoded.
  for (uint32_t k = w->first; k + 1 < w->end; ++k)
    if (zq7_held<zq7_stsc_entry>(w, k + 1)->first_chunk < zq7_held<zq7_stsc_entry>(w, k)->first_chunk)
      return formatEmpties(w, ZQ7_ERR_FORMAT);
  // A last run that starts beyond the final chunk would give a negative count, which wraps in
  // unsigned arithmetic.
  if (reachesEnd && zq7_held<zq7_stsc_entry>(w, w->end - 1)->first_chunk > w->anchor_chunks)
    return formatEmpties(w, ZQ7_ERR_FORMAT);
  auto startOf = [&](uint32_t k) { return uint64_t(zq7_held<zq7_stsc_entry>(w, k)->first); };
  auto endOf = [&](uint32_t k) {
    auto* e = zq7_held<zq7_stsc_entry>(w, k);
    return uint64_t(e->first) + chunksOf(k) * e->per_chunk;
  };
  uint32_t k = 0;
  zq7_retcode rc = scan(w, sample, 0, lastUsable, startOf, endOf, &k);
  if (rc) return rc;
  const zq7_stsc_entry* e = zq7_held<zq7_stsc_entry>(w, k);
  w->cursor = k;
  w->cursor_value = e->first;
  // The result describes the run, and the caller derives the chunk from it: sample 10 in a run
  // from sample 1 and chunk 1 with 4 per chunk lies in chunk 1 + 9 / 4 = 3. The chunk count is
  // capped to fit its 32-bit field.
  uint64_t chunks = chunksOf(k);
  *out = zq7_stsc_hit{e->first_chunk, e->per_chunk, e->description, e->first,
                      uint32_t(chunks > UINT32_MAX ? UINT32_MAX : chunks)};
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_chunk_offset(const zq7_lookup_args& a, uint32_t chunk, uint64_t* out) {
  if (!a.c || !a.x || !a.st || !out || chunk == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->chunk;
  if (!present(a.x->chunk_offsets.payload)) return missing(w);
  if (w->entry_count == 0) return ZQ7_ERR_ABSENT;
  // The limit here is the table's own entry count, since the target is a chunk number and not a
  // sample number.
  if (zq7_retcode rc = place(a, w, chunk, 0, uint64_t(w->entry_count) + 1)) return formatEmpties(w, rc);
  *out = zq7_held_u64(w, chunk);
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_sync_test(const zq7_lookup_args& a, uint32_t sample, uint32_t* out) {
  if (!a.c || !a.x || !a.st || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->stss;
  if (!present(a.x->stss.payload) || !hasSizes(a.x)) return missing(w);
  // A table without entries marks no sample as sync, so the answer is 0. A missing table is a
  // format error above, and the caller has to decide what its absence means.
  if (w->entry_count == 0 || a.x->sample_count == 0) {
    *out = 0;
    return ZQ7_OK;
  }
  zq7_retcode rc = placeSync(a, sample);
  uint32_t k = 0;
  if (rc == ZQ7_OK) rc = syncAtOrAbove(w, sample, &k);
  // Not found is an answer to this question, so it becomes 0 instead of an error.
  if (rc == ZQ7_ERR_ABSENT) {
    *out = 0;
    return ZQ7_OK;
  }
  if (rc) return formatEmpties(w, rc);
  *out = zq7_held_u32(w, k) == sample ? 1 : 0;
  return ZQ7_OK;
}

// Finds the closest sync sample strictly after or before the given one; the sample itself never
// counts.
zq7_retcode zq7_lookup_nearest_sync(const zq7_lookup_args& a, uint32_t sample, int next,
                                    uint32_t* out) {
  if (!a.c || !a.x || !a.st || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  if (!next && sample == 1) return ZQ7_ERR_ARGUMENT;
  zq7_window* w = &a.st->stss;
  if (!present(a.x->stss.payload) || !hasSizes(a.x)) return missing(w);
  if (w->entry_count == 0 || a.x->sample_count == 0) return ZQ7_ERR_ABSENT;
  // The sum may wrap for the largest sample number, which the next line catches before u is used.
  const uint32_t u = next ? sample + 1 : sample - 1;
  if (next && sample == UINT32_MAX) return ZQ7_ERR_ABSENT;
  zq7_retcode rc = placeSync(a, u);
  // The target may lie outside the whole table and still have an answer at the table's edge. With
  // sync samples 1, 31 and 61, the one before 100 is 61.
  if (rc == ZQ7_ERR_ABSENT) {
    if (w->end == 0) return ZQ7_ERR_ABSENT;
    uint32_t edge = zq7_held_u32(w, next ? w->first : w->end - 1);
    // On the wrong side there is no neighbour: nothing follows 61 in that example.
    if (next ? edge >= u : edge <= u) {
      *out = edge;
      return ZQ7_OK;
    }
    return ZQ7_ERR_ABSENT;
  }
  if (rc) return formatEmpties(w, rc);
  uint32_t k = 0;
  if ((rc = syncAtOrAbove(w, u, &k))) return formatEmpties(w, rc);
  uint32_t d = zq7_held_u32(w, k);
  // The entry at or above u answers the search forwards, and backwards only if it equals u.
  // Backwards from 40, u is 39 and the entry found is 61, so the one before it, 31, is the result.
  if (d == u || next) {
    *out = d;
    return ZQ7_OK;
  }
  if (k == w->first) return ZQ7_ERR_ABSENT;
  *out = zq7_held_u32(w, k - 1);
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_decoding_duration(const zq7_lookup_args& a, uint64_t* out) {
  if (!a.c || !a.x || !a.st || !out) return ZQ7_ERR_ARGUMENT;
  if (!hasSizes(a.x)) return missing(&a.st->stts);
  if (a.x->sample_count == 0) {
    *out = 0;
    return ZQ7_OK;
  }
  // The sum starts at sample 1 and moves upwards, so the window is made to load from the front.
  zq7_window_empty(&a.st->stts);
  uint64_t total = 0;
  // The counter has 64 bits because the end of the last run can lie past the largest 32-bit
  // number. Each step jumps to the sample after the run found, so the loop takes one lookup per
  // run and not one per sample.
  for (uint64_t s = 1; s <= a.x->sample_count;) {
    zq7_stts_hit hit;
    if (zq7_retcode rc = zq7_lookup_stts_by_sample(a, uint32_t(s), &hit)) return rc;
    uint64_t span = uint64_t(hit.count) * hit.delta;
    if (total + span < total) return ZQ7_ERR_RANGE;
    // Runs are added whole, even if the last one reaches past the sample count.
    total += span;
    s = uint64_t(hit.first) + hit.count;
  }
  *out = total;
  return ZQ7_OK;
}

namespace {

// The media header's duration when its writer did not know it: all ones, in either field width.
bool durationUnknown(uint64_t duration) { return duration == UINT64_MAX || duration == UINT32_MAX; }

// Stores the same total wherever the end of the table is kept, and empties the window because its
// entries were placed against the old end.
void settleAt(zq7_lookup_state* st, uint64_t total) {
  st->table_end_time = total;
  st->stts_total = total;
  st->stts_total_known = 1;
  st->stts.anchor_time = total;
  zq7_window_empty(&st->stts);
}

}  // namespace

// Replaces the end time of the table by the sum of its own entries. Lookups by time use that end
// as their limit, so this belongs before them. If a read fails or the sum overflows, the state
// stays as it was.
void zq7_lookup_settle_table_end(zq7_com_t* c, void* stream, const zq7_track_context* x,
                                 zq7_lookup_state* st) {
  if (!c || !stream || !x || !st) return;
  // An empty table contradicts nothing: the fragments start where the media header says, unless
  // it says it does not know (a fragmented writer's all ones); they then start where the empty
  // table ends.
  if (!present(x->stts.payload) || x->stts.count == 0) {
    if (durationUnknown(st->table_end_time)) settleAt(st, 0);
    return;
  }
  // Works through a fixed 512-byte block on the stack, 64 entries of 8 bytes at a time, so a table
  // of any length needs no allocation.
  constexpr uint32_t kBlock = 64;
  uint8_t raw[kBlock * 8];
  uint64_t total = 0;
  for (uint32_t done = 0; done < x->stts.count;) {
    uint32_t n = x->stts.count - done < kBlock ? x->stts.count - done : kBlock;
    if (zq7_stream_read_at(c, stream, x->stts.entries.offset + uint64_t(done) * 8, raw, uint64_t(n) * 8))
      return;
    for (uint32_t i = 0; i < n; ++i) {
      // The product of two 32-bit values fits in 64 bits; only the running total can overflow.
      uint64_t span = uint64_t(zq7_be32(raw + i * 8)) * zq7_be32(raw + i * 8 + 4);
      if (total + span < total) return;
      total += span;
    }
    done += n;
  }
  settleAt(st, total);
}

zq7_retcode zq7_lookup_edit_list_duration(zq7_com_t* c, void* stream, const zq7_track_context* x,
                                          uint64_t* out) {
  if (!c || !stream || !x || !out) return ZQ7_ERR_ARGUMENT;
  // Absent tells the caller that there is no edit list, as distinct from a list whose sum is 0.
  if (!present(x->elst_entries)) return ZQ7_ERR_ABSENT;
  uint32_t version = x->elst_version_flags >> 24;
  if (version > 1) return ZQ7_ERR_FORMAT;
  // Duration and media time take 4 bytes each in version 0 and 8 each in version 1, followed by 4
  // bytes of rate.
  const uint64_t entry = version == 0 ? 12 : 20;
  uint64_t whole = x->elst_entries.size / entry;
  // The smaller of the declared count and the whole entries that fit, so the allocation never
  // exceeds the payload.
  uint64_t n = whole < x->elst_entry_count ? whole : x->elst_entry_count;
  uint8_t* block = nullptr;
  if (n) {
    block = static_cast<uint8_t*>(zq7_alloc(c, 1, n * entry));
    if (!block) return ZQ7_ERR_MEMORY;
    if (zq7_stream_read_at(c, stream, x->elst_entries.offset, block, n * entry)) {
      zq7_free(c, block);
      return ZQ7_ERR_STREAM;
    }
  }
  uint64_t total = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* e = block + i * entry;
    // Only the leading duration of each entry is read, so empty edits add to the total too.
    total += version == 0 ? zq7_be32(e) : zq7_be64(e);
  }
  zq7_free(c, block);
  *out = total;
  return ZQ7_OK;
}

zq7_retcode zq7_lookup_track_movie_duration(zq7_com_t* c, void* stream,
                                            const zq7_track_context* x,
                                            const zq7_track_record* r, uint32_t movie_timescale,
                                            uint64_t* out) {
  if (!c || !stream || !r || !out) return ZQ7_ERR_ARGUMENT;
  // The edit list takes precedence, and x may be null when there is no track context to look in.
  if (x) {
    zq7_retcode rc = zq7_lookup_edit_list_duration(c, stream, x, out);
    // Only a missing list leads on to the media header. A damaged or unreadable one is reported,
    // not hidden behind the other duration.
    if (rc != ZQ7_ERR_ABSENT) return rc;
  }
  if (!present(r->media_header) || r->media_timescale == 0) return ZQ7_ERR_FORMAT;
  // The media duration is in units of the track's own timescale and has to be converted, while the
  // sum of the edit list is in movie units already.
  return zq7_com_rescale(r->media_duration, r->media_timescale, movie_timescale, out);
}

// Answers with 1 or 0. Tracks count unless their handler is odsm or they are video tracks whose
// MTDT item says otherwise; a missing MTDT or one without a value leaves the 1 in place.
zq7_retcode zq7_lookup_track_counts(zq7_com_t* c, void* stream, const zq7_track_record* r,
                                    uint32_t* out) {
  if (!c || !stream || !r || !out) return ZQ7_ERR_ARGUMENT;
  if (r->handler_type == zq7_fourcc("odsm")) {
    *out = 0;
    return ZQ7_OK;
  }
  *out = 1;
  if (r->handler_type != zq7_fourcc("vide")) return ZQ7_OK;
  const zq7_child_entry* mtdt = r->usmt.head;
  while (mtdt && mtdt->type != zq7_type::MTDT) mtdt = mtdt->next;
  if (!mtdt) return ZQ7_OK;
  zq7_item_value value{};
  zq7_retcode rc = zq7_lookup_item_value(c, stream, mtdt, &value);
  if (rc == ZQ7_ERR_ABSENT) return ZQ7_OK;
  if (rc) return rc;
  *out = value.first == 1 ? 1 : 0;
  return ZQ7_OK;
}

// Returns the first match, or null if the list is empty or has no such track.
zq7_duration_node* zq7_duration_find(zq7_duration_node* head, uint32_t track_number) {
  for (; head; head = head->next)
    if (head->track_number == track_number) return head;
  return nullptr;
}

// Doesn't look for an existing node, so call zq7_duration_find first if a track number must stay
// unique. The out pointer may be null when the caller has no use for the new node.
zq7_retcode zq7_duration_append(zq7_com_t* c, zq7_duration_node*& head, zq7_duration_node*& tail,
                                uint32_t track_number, zq7_duration_node** out) {
  auto* n = zq7_new<zq7_duration_node>(c);
  if (!n) return ZQ7_ERR_MEMORY;
  n->track_number = track_number;
  zq7_list_append(head, tail, n);
  if (out) *out = n;
  return ZQ7_OK;
}
