// Sample-table windows: the budget split, block reads from either end and the movers.

#include "core/mp4reader/zq7_windows.h"

#include "core/mp4reader/zq7_fragment_hooks.h"

namespace {

// With kLargestFileEntry this sizes the raw stack buffer of both block readers at 12000 bytes.
// Raising either constant raises their stack use.
constexpr uint32_t kMaxBlock = 1000;
constexpr uint32_t kLargestFileEntry = 12;
constexpr uint64_t kStateOverhead = 48;

bool present(const zq7_extent& e) { return e.offset != 0; }

// For these tables a refill leaves at least one old entry in the window when it can, so the
// covered range stays joined across the block border. The block size functions do this by reading
// one entry less than the capacity.
bool keepsBoundary(const zq7_window* w) {
  return w->decoder == ZQ7_DEC_STTS || w->decoder == ZQ7_DEC_CTTS || w->decoder == ZQ7_DEC_STSC ||
         w->decoder == ZQ7_DEC_STSS;
}

// Compares in 64 bits and then narrows. Nothing is lost as long as at least one argument fits in
// 32 bits, which holds for the calls here.
uint32_t umin(uint64_t a, uint64_t b) { return uint32_t(a < b ? a : b); }

uint8_t* slot(const zq7_window* w, uint32_t s) { return w->buffer + uint64_t(s) * w->decoded_entry_size; }

// Everything a decoder needs of the entry next to a block.
struct Neighbour {
  bool present;
  uint64_t first;  // first sample (stts, ctts, stsc)
  uint64_t time;
  uint32_t first_chunk;
};

// Copies the values out, so they outlive a later shift of the buffer. When entry k is not held,
// present stays false and a backward decode starts from the window's anchors instead.
Neighbour neighbourOf(const zq7_window* w, uint32_t k) {
  Neighbour n{false, 0, 0, 0};
  const void* e = zq7_window_held(w, k);
  if (!e) return n;
  n.present = true;
  switch (w->decoder) {
    case ZQ7_DEC_STTS: {
      auto* s = static_cast<const zq7_stts_entry*>(e);
      n.first = s->first;
      n.time = s->time;
      // Forward decoding continues after the entry: keep its end instead.
      n.first_chunk = 0;
      break;
    }
    case ZQ7_DEC_CTTS:
      n.first = static_cast<const zq7_ctts_entry*>(e)->first;
      break;
    case ZQ7_DEC_STSC:
      n.first = static_cast<const zq7_stsc_entry*>(e)->first;
      n.first_chunk = static_cast<const zq7_stsc_entry*>(e)->first_chunk;
      break;
    default:
      break;
  }
  return n;
}

// Running state of a forward decode: where the next entry starts.
struct Forward {
  // Samples are numbered from 1, so the defaults describe the first entry of a table.
  uint64_t first = 1;
  uint64_t time = 0;
  uint32_t prev_chunk = 0;
  uint32_t prev_per_chunk = 0;
  bool at_table_start = true;
};

// Works out where the entry after the last held one starts. A held stts entry with first 101, time
// 2000, count 50 and delta 20 gives first 151 and time 3000. An empty window gives the table
// start.
Forward forwardFrom(const zq7_window* w) {
  Forward f;
  if (w->end == 0 || w->end <= w->first) return f;
  const void* e = zq7_window_held(w, w->end - 1);
  if (!e) return f;
  f.at_table_start = false;
  switch (w->decoder) {
    case ZQ7_DEC_STTS: {
      auto* s = static_cast<const zq7_stts_entry*>(e);
      f.first = uint64_t(s->first) + s->count;
      f.time = s->time + uint64_t(s->count) * s->delta;
      break;
    }
    case ZQ7_DEC_CTTS: {
      auto* s = static_cast<const zq7_ctts_entry*>(e);
      f.first = uint64_t(s->first) + s->count;
      break;
    }
    case ZQ7_DEC_STSC: {
      auto* s = static_cast<const zq7_stsc_entry*>(e);
      // An stsc run has no known length until the next row names its first chunk, so the start of
      // this run is carried on along with its chunk and samples per chunk.
      f.first = s->first;
      f.prev_chunk = s->first_chunk;
      f.prev_per_chunk = s->per_chunk;
      break;
    }
    default:
      break;
  }
  return f;
}

// Decodes n raw entries into consecutive slots; backward fills from the last entry.
// For "stz2" 4-bit fields raw starts at the byte of entry `start` and `start` gives the nibble.
zq7_retcode decode(zq7_window* w, const uint8_t* raw, uint32_t n, uint32_t start, uint8_t* out,
                   bool backward, Forward fw, Neighbour next) {
  const uint32_t F = w->file_entry_size;
  switch (w->decoder) {
    case ZQ7_DEC_STSZ:
    case ZQ7_DEC_STSS:
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = zq7_be32(raw + uint64_t(i) * 4);
        __builtin_memcpy(out + uint64_t(i) * 4, &v, 4);
      }
      return ZQ7_OK;
    case ZQ7_DEC_STZ2:
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        if (w->field_bits == 16) {
          v = zq7_be16(raw + uint64_t(i) * 2);
        } else if (w->field_bits == 8) {
          v = raw[i];
        } else {
          uint32_t k = start + i;  // 1-based sample
          // Byte index relative to the byte that holds entry start. With start 4, entry 4 is the
          // low nibble of raw[0] and entry 5 the high nibble of raw[1]: odd samples sit in the
          // high half.
          uint32_t byte = (k - 1) / 2 - (start - 1) / 2;
          v = (k & 1) ? (raw[byte] >> 4) : (raw[byte] & 0x0F);
        }
        __builtin_memcpy(out + uint64_t(i) * 4, &v, 4);
      }
      return ZQ7_OK;
    case ZQ7_DEC_STCO:
    case ZQ7_DEC_CO64:
      for (uint32_t i = 0; i < n; ++i) {
        // Both offset widths decode to 8 bytes, so a held chunk entry has the same layout for
        // either table kind.
        uint64_t v = F == 4 ? zq7_be32(raw + uint64_t(i) * 4) : zq7_be64(raw + uint64_t(i) * 8);
        __builtin_memcpy(out + uint64_t(i) * 8, &v, 8);
      }
      return ZQ7_OK;
    case ZQ7_DEC_STTS: {
      auto* e = reinterpret_cast<zq7_stts_entry*>(out);
      if (!backward) {
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t count = zq7_be32(raw + uint64_t(i) * 8), delta = zq7_be32(raw + uint64_t(i) * 8 + 4);
          uint64_t span = uint64_t(count) * delta;
          // The running sample number is 64-bit and may pass the 32-bit range after the last row.
          // It is an error only when another entry would have to start there. The second test
          // catches a wrapped time sum.
          if (fw.first > UINT32_MAX || fw.time + span < fw.time) return ZQ7_ERR_FORMAT;
          e[i] = zq7_stts_entry{uint32_t(fw.first), fw.time, count, delta};
          fw.first += count;
          fw.time += span;
        }
        return ZQ7_OK;
      }
      // With no entry held above the block, the last row must end exactly at the table's end. For
      // 100 samples and an end time of 3000, a last row of count 40 and delta 30 starts at sample
      // 61 and time 1800; a row of count 60 and delta 30 before it starts at sample 1 and time 0.
      uint64_t first = next.present ? next.first : uint64_t(w->anchor_samples) + 1;
      uint64_t time = next.present ? next.time : w->anchor_time;
      for (uint32_t i = n; i-- > 0;) {
        uint32_t count = zq7_be32(raw + uint64_t(i) * 8), delta = zq7_be32(raw + uint64_t(i) * 8 + 4);
        uint64_t span = uint64_t(count) * delta;
        // Keeps both unsigned subtractions below from wrapping when the rows add up to more than
        // the known end.
        if (count > first || span > time) return ZQ7_ERR_FORMAT;
        first -= count;
        time -= span;
        e[i] = zq7_stts_entry{uint32_t(first), time, count, delta};
      }
      return ZQ7_OK;
    }
    case ZQ7_DEC_CTTS: {
      auto* e = reinterpret_cast<zq7_ctts_entry*>(out);
      if (!backward) {
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t count = zq7_be32(raw + uint64_t(i) * 8);
          if (fw.first > UINT32_MAX) return ZQ7_ERR_FORMAT;
          e[i] = zq7_ctts_entry{uint32_t(fw.first), count, zq7_be32(raw + uint64_t(i) * 8 + 4)};
          fw.first += count;
        }
        return ZQ7_OK;
      }
      uint64_t first = next.present ? next.first : uint64_t(w->anchor_samples) + 1;
      for (uint32_t i = n; i-- > 0;) {
        uint32_t count = zq7_be32(raw + uint64_t(i) * 8);
        if (count > first) return ZQ7_ERR_FORMAT;
        first -= count;
        e[i] = zq7_ctts_entry{uint32_t(first), count, zq7_be32(raw + uint64_t(i) * 8 + 4)};
      }
      return ZQ7_OK;
    }
    case ZQ7_DEC_STSC: {
      auto* e = reinterpret_cast<zq7_stsc_entry*>(out);
      if (!backward) {
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t* r = raw + uint64_t(i) * 12;
          uint32_t fc = zq7_be32(r), spc = zq7_be32(r + 4), sdi = zq7_be32(r + 8);
          uint64_t first = 1;
          if (!fw.at_table_start) {
            if (fc < fw.prev_chunk) return ZQ7_ERR_FORMAT;
            // The previous run spans the chunks up to this row's first chunk. If the previous row
            // starts at sample 1 and chunk 1 with 10 samples per chunk, and this row starts at
            // chunk 4, its first sample is 1 + 3 * 10 = 31. An equal chunk number gives an empty
            // run; a smaller one was rejected above.
            first = fw.first + uint64_t(fc - fw.prev_chunk) * fw.prev_per_chunk;
          }
          if (first > UINT32_MAX || first == 0) return ZQ7_ERR_FORMAT;
          e[i] = zq7_stsc_entry{uint32_t(first), fc, spc, sdi};
          fw = Forward{first, 0, fc, spc, false};
        }
        return ZQ7_OK;
      }
      bool haveNext = next.present;
      uint64_t nextFirst = next.first;
      uint32_t nextChunk = next.first_chunk;
      for (uint32_t i = n; i-- > 0;) {
        const uint8_t* r = raw + uint64_t(i) * 12;
        uint32_t fc = zq7_be32(r), spc = zq7_be32(r + 4), sdi = zq7_be32(r + 8);
        uint64_t first = 0;
        if (haveNext) {
          if (fc > nextChunk) return ZQ7_ERR_FORMAT;
          // Going down, a row's length comes from the chunk where the row after it starts, so rows
          // have to be handled last to first.
          uint64_t run = uint64_t(nextChunk - fc) * spc;
          if (run > nextFirst) return ZQ7_ERR_FORMAT;
          first = nextFirst - run;
        } else {
          uint64_t limit = uint64_t(w->anchor_samples) + 1;
          // A first chunk one past the last is still accepted and gives an empty run. Anything
          // larger would wrap the subtraction that follows.
          if (uint64_t(fc) > uint64_t(w->anchor_chunks) + 1) return ZQ7_ERR_FORMAT;
          // The table's last run reaches to the final chunk. With 10 chunks and 100 samples, a row
          // at chunk 8 with 10 samples per chunk covers 3 chunks, or 30 samples, and starts at 101
          // - 30 = 71.
          uint64_t run = (uint64_t(w->anchor_chunks) + 1 - fc) * spc;
          if (run > limit) return ZQ7_ERR_FORMAT;
          first = limit - run;
        }
        if (first == 0) return ZQ7_ERR_FORMAT;
        e[i] = zq7_stsc_entry{uint32_t(first), fc, spc, sdi};
        haveNext = true;
        nextFirst = first;
        nextChunk = fc;
      }
      return ZQ7_OK;
    }
    default:
      return ZQ7_ERR_INTERNAL;
  }
}

// Bytes of n raw entries from entry `start`, and where they begin in the table.
void rawExtent(const zq7_window* w, uint32_t start, uint32_t n, uint64_t* offset, uint64_t* bytes) {
  if (w->decoder == ZQ7_DEC_STZ2 && w->field_bits == 4) {
    // Two entries share a byte, so the span runs from the byte of the first entry to the byte of
    // the last. Start 4 and n 3 give a = 1 and b = 2: two bytes for entries 4, 5 and 6.
    uint64_t a = (uint64_t(start) - 1) / 2, b = (uint64_t(start) + n - 2) / 2;
    *offset = w->entries_offset + a;
    *bytes = b - a + 1;
    return;
  }
  uint64_t F = w->decoder == ZQ7_DEC_STZ2 ? w->field_bits / 8 : w->file_entry_size;
  *offset = w->entries_offset + (uint64_t(start) - 1) * F;
  *bytes = uint64_t(n) * F;
}

// Without seek the read continues at the current stream position, so the caller must have left the
// stream at entry start.
zq7_retcode readRaw(zq7_com_t* c, void* stream, const zq7_window* w, uint32_t start, uint32_t n,
                    bool seek, uint8_t* raw) {
  uint64_t offset = 0, bytes = 0;
  rawExtent(w, start, n, &offset, &bytes);
  // The raw buffers of both callers are exactly this large, so a longer read would run past them.
  if (bytes > uint64_t(kMaxBlock) * kLargestFileEntry) return ZQ7_ERR_INTERNAL;
  // stz2 seeks even in a forward run, because two neighbouring blocks of 4-bit fields can share a
  // byte that a sequential read would already have passed.
  if (seek || w->decoder == ZQ7_DEC_STZ2) return zq7_stream_read_at(c, stream, offset, raw, bytes);
  return zq7_stream_read_exact(c, stream, raw, bytes) ? ZQ7_ERR_STREAM : ZQ7_OK;
}

// Replaces the whole window, including the buffer pointer, capacity and anchors. Buffers must
// therefore be released before this, and capacity and anchors set after it.
void describe(zq7_window* w, uint64_t offset, uint32_t fileSize, uint32_t decodedSize,
              uint32_t count, uint32_t decoder) {
  zq7_window fresh{};
  fresh.entries_offset = offset;
  fresh.file_entry_size = fileSize;
  fresh.decoded_entry_size = decodedSize;
  fresh.entry_count = count;
  fresh.decoder = decoder;
  *w = fresh;
}

// The order is relied on elsewhere: zq7_windows_setup addresses the sample size table as index 2.
// i must be 0 to 5.
zq7_window* windowAt(zq7_lookup_state* s, int i) {
  zq7_window* all[6] = {&s->stts, &s->ctts, &s->size, &s->stsc, &s->chunk, &s->stss};
  return all[i];
}

}  // namespace

// ---- lookup state list ----

zq7_lookup_state* zq7_lookup_find(const zq7_lookup_list* list, uint32_t track_number) {
  if (!list) return nullptr;
  for (zq7_lookup_state* s = list->head; s; s = s->next)
    if (s->track_number == track_number) return s;
  return nullptr;
}

// The state joins the list only once it is complete, so a failure leaves the list as it was. Track
// numbers are not checked for duplicates; zq7_lookup_find returns the earliest one.
zq7_retcode zq7_lookup_create(zq7_com_t* c, zq7_lookup_list* list, uint32_t track_number,
                              uint64_t table_end_time, int with_fragment_state,
                              zq7_lookup_state** out) {
  if (!c || !list) return ZQ7_ERR_ARGUMENT;
  auto* s = zq7_new<zq7_lookup_state>(c, 2);
  if (!s) return ZQ7_ERR_MEMORY;
  if (with_fragment_state) {
    if (zq7_retcode rc = zq7_fragment_state_create(c, &s->fragment)) {
      zq7_free(c, s);
      return rc;
    }
  }
  s->track_number = track_number;
  s->table_end_time = table_end_time;
  zq7_list_append(list->head, list->tail, s);
  if (out) *out = s;
  return ZQ7_OK;
}

static void releaseState(zq7_com_t* c, zq7_lookup_state* s) {
  zq7_windows_release(c, s);
  zq7_fragment_state_release(c, s->fragment);
  zq7_free(c, s);
}

void zq7_lookup_remove(zq7_com_t* c, zq7_lookup_list* list, uint32_t track_number) {
  if (!c || !list) return;
  zq7_lookup_state* prev = nullptr;
  for (zq7_lookup_state* s = list->head; s; prev = s, s = s->next) {
    if (s->track_number != track_number) continue;
    (prev ? prev->next : list->head) = s->next;
    // Removing the last node moves the tail back to its predecessor, or to null when the list
    // becomes empty.
    if (list->tail == s) list->tail = prev;
    releaseState(c, s);
    // Returning here also keeps the loop step from reading next out of the state just freed.
    return;
  }
}

void zq7_lookup_release_all(zq7_com_t* c, zq7_lookup_list* list) {
  if (!c || !list) return;
  while (list->head) {
    // The link is read first because releaseState frees the node that holds it.
    zq7_lookup_state* next = list->head->next;
    releaseState(c, list->head);
    list->head = next;
  }
  list->tail = nullptr;
}

// ---- set-up and buffers ----

zq7_retcode zq7_windows_setup(zq7_com_t* c, uint32_t fragment_mode, int32_t fragment_percent,
                              const zq7_track_context* x, uint64_t budget,
                              zq7_lookup_state* state) {
  if (!c || !x || !state) return ZQ7_ERR_ARGUMENT;
  // Must come before the describe calls, which overwrite the buffer pointers and would leak any
  // earlier buffers.
  zq7_windows_release(c, state);
  const bool stz2 = x->sample_size_kind == zq7_fourcc("stz2");
  const bool co64 = x->chunk_offset_kind == zq7_fourcc("co64");
  const bool hasSizes = present(x->sample_size_payload);
  describe(&state->stts, x->stts.entries.offset, 8, 24, present(x->stts.payload) ? x->stts.count : 0,
           ZQ7_DEC_STTS);
  describe(&state->ctts, x->ctts.entries.offset, 8, 12, present(x->ctts.payload) ? x->ctts.count : 0,
           ZQ7_DEC_CTTS);
  // For 4-bit stz2 fields the file entry size comes out as 0. Byte positions for that table are
  // therefore worked out in rawExtent and not from this value.
  describe(&state->size, x->sample_size_entries.offset, stz2 ? x->field_size / 8 : 4, 4,
           hasSizes ? x->sample_count : 0, stz2 ? ZQ7_DEC_STZ2 : ZQ7_DEC_STSZ);
  state->size.field_bits = stz2 ? x->field_size : 32;
  describe(&state->stsc, x->stsc.entries.offset, 12, 16, present(x->stsc.payload) ? x->stsc.count : 0,
           ZQ7_DEC_STSC);
  describe(&state->chunk, x->chunk_offsets.entries.offset, co64 ? 8 : 4, 8,
           present(x->chunk_offsets.payload) ? x->chunk_offsets.count : 0,
           co64 ? ZQ7_DEC_CO64 : ZQ7_DEC_STCO);
  describe(&state->stss, x->stss.entries.offset, 4, 4, present(x->stss.payload) ? x->stss.count : 0,
           ZQ7_DEC_STSS);

  uint64_t B = budget, F = 0;
  // A negative percentage means no share for fragments. A budget of 10000 at 25 percent gives F =
  // 2500 and leaves B = 7500 for the sample tables.
  if (fragment_percent >= 0) {
    F = B * uint64_t(fragment_percent) / 100;
    B -= F;
  }
  if (B < kStateOverhead) return ZQ7_ERR_MEMORY;
  uint64_t N = B - kStateOverhead;
  uint32_t counts[6];
  bool open[6];
  for (int i = 0; i < 6; ++i) {
    counts[i] = windowAt(state, i)->entry_count;
    open[i] = true;
  }
  // Only the local count is cleared, so the table gets no slots while the window still reports its
  // real number of entries.
  if (hasSizes && !stz2 && x->constant_sample_size != 0) counts[2] = 0;  // no buffer needed
  uint32_t capacity[6] = {0, 0, 0, 0, 0, 0};
  // Each round settles the table with the fewest entries, so space it does not need passes to the
  // larger ones. Take N = 1000, an stts table of 5 entries at 24 bytes and a chunk table of 200 at
  // 8. Round one has S = 32 and k = 31, so stts takes 5 slots and 880 bytes remain; round two has
  // S = 8 and k = 110, so the chunk table takes 110.
  for (int round = 0; round < 6; ++round) {
    uint64_t S = 0;
    int smallest = -1;
    for (int i = 0; i < 6; ++i) {
      if (open[i] && counts[i] == 0) open[i] = false;
      if (!open[i]) continue;
      S += windowAt(state, i)->decoded_entry_size;
      if (smallest < 0 || counts[i] < counts[smallest]) smallest = i;
    }
    if (smallest < 0) break;
    uint64_t k = N / S;
    // Tested before k is capped at the entry count, so even a one-entry table needs room for two
    // slots per open table. S cannot be 0 here, since at least one table is open.
    if (k < 2) return ZQ7_ERR_MEMORY;
    capacity[smallest] = umin(k, counts[smallest]);
    open[smallest] = false;
    N -= uint64_t(windowAt(state, smallest)->decoded_entry_size) * capacity[smallest];
  }
  // With an even capacity, full blocks read from the table start end on a byte border for 4-bit
  // fields.
  if (stz2 && capacity[2] > 2 && (capacity[2] & 1)) --capacity[2];
  for (int i = 0; i < 6; ++i) windowAt(state, i)->capacity = capacity[i];
  // Backward decoding measures from these ends when no later entry is held. An absent size table
  // leaves them at 0.
  state->stts.anchor_samples = state->ctts.anchor_samples = state->stsc.anchor_samples =
      hasSizes ? x->sample_count : 0;
  state->stsc.anchor_chunks = state->chunk.entry_count;
  // A total already established for the stts table takes precedence over the end time given when
  // the state was created.
  state->stts.anchor_time = state->stts_total_known ? state->stts_total : state->table_end_time;
  if (state->fragment) {
    if (B < 24) return ZQ7_ERR_MEMORY;
    return zq7_fragment_state_setup(c, state->fragment, fragment_mode, F, B);
  }
  return ZQ7_OK;
}

// Repeated calls do nothing once buffers exist. A window with capacity 0 keeps a null buffer,
// which zq7_window_held and zq7_window_move treat as nothing available.
zq7_retcode zq7_windows_allocate(zq7_com_t* c, zq7_lookup_state* state) {
  if (!c || !state) return ZQ7_ERR_ARGUMENT;
  if (state->buffers_allocated) return ZQ7_OK;
  for (int i = 0; i < 6; ++i) {
    zq7_window* w = windowAt(state, i);
    zq7_window_empty(w);
    if (w->capacity == 0) continue;
    w->buffer = static_cast<uint8_t*>(zq7_alloc(c, 2, uint64_t(w->capacity) * w->decoded_entry_size));
    if (!w->buffer) {
      // Gives back the buffers already obtained in this loop, so the state ends up with all of
      // them or none.
      zq7_windows_release(c, state);
      return ZQ7_ERR_MEMORY;
    }
  }
  state->buffers_allocated = 1;
  return ZQ7_OK;
}

// Capacity, table layout and anchors survive, so zq7_windows_allocate can be called again without
// a new setup.
void zq7_windows_release(zq7_com_t* c, zq7_lookup_state* state) {
  if (!c || !state) return;
  for (int i = 0; i < 6; ++i) {
    zq7_window* w = windowAt(state, i);
    zq7_free(c, w->buffer);
    w->buffer = nullptr;
    zq7_window_empty(w);
  }
  state->buffers_allocated = 0;
}

void zq7_window_empty(zq7_window* w) {
  if (!w) return;
  // end at 0 is the mark of an empty window that the other functions test. Buffer and capacity are
  // left alone.
  w->first = w->end = w->cursor = w->first_slot = w->end_slot = 0;
  w->covered_first = w->covered_end = w->cursor_value = 0;
  w->covered_first_time = w->covered_end_time = w->cursor_time = 0;
}

// Entry numbers are 1-based and the held range is first up to, but not including, end. With first
// 41 in slot 3, entry 43 is found in slot 5.
const void* zq7_window_held(const zq7_window* w, uint32_t k) {
  if (!w || !w->buffer || w->end == 0 || k < w->first || k >= w->end) return nullptr;
  return slot(w, w->first_slot + (k - w->first));
}

// ---- block reads ----

uint32_t zq7_forward_block_size(const zq7_window* w, uint32_t start) {
  if (start == 0 || start > w->entry_count) return 0;
  uint32_t n = umin(umin(w->capacity, kMaxBlock), uint64_t(w->entry_count) - start + 1);
  // With capacity 50 and 200 entries, the first block takes 50 and later ones 49, so one held
  // entry survives each refill. Capacity 1 is exempt because the block would become 0, and a
  // window that fits the whole table never has to drop anything.
  if (keepsBoundary(w) && w->end != 0 && n >= w->capacity && w->capacity != 1 &&
      w->capacity != w->entry_count)
    n = w->capacity - 1;
  return n;
}

// end is the highest entry still to be read. At 0 the result is 0, which tells zq7_window_move
// that the table start has been reached.
uint32_t zq7_backward_block_size(const zq7_window* w, uint32_t end) {
  uint32_t n = umin(umin(end, w->capacity), kMaxBlock);
  if (keepsBoundary(w) && w->end != 0 && n >= w->capacity && w->capacity != 1 &&
      w->capacity != w->entry_count)
    n = w->capacity - 1;
  return n;
}

// Appends n entries after the last held one. Except for stz2, the stream must already stand at
// entry end of the table, or at entry 1 for an empty window.
zq7_retcode zq7_window_read_forward(zq7_com_t* c, void* stream, uint32_t n, zq7_window* w) {
  if (!c || !w || n == 0 || n > w->capacity || !w->buffer) return ZQ7_ERR_ARGUMENT;
  if (w->end == 0) {
    w->first = w->end = 1;
    w->first_slot = w->end_slot = 0;
  }
  if (uint64_t(w->end) + n - 1 > w->entry_count) return ZQ7_ERR_ARGUMENT;
  // The decode continues from the last held entry, which the drop below may evict.
  Forward fw = forwardFrom(w);
  // Too few slots remain at the top, so the newest entries that still fit slide to slot 0 and
  // older ones are dropped. With capacity 50, a full window and n = 49, only the last entry is
  // kept and the new ones fill slots 1 to 49.
  if (uint64_t(w->end_slot) + n > w->capacity) {
    uint32_t held = w->end - w->first;
    uint32_t keep = umin(held, w->capacity - n);
    zq7_mem_move(c, w->buffer, uint64_t(w->capacity) * w->decoded_entry_size,
                 slot(w, w->end_slot - keep), uint64_t(keep) * w->decoded_entry_size);
    w->first = w->end - keep;
    w->first_slot = 0;
    w->end_slot = keep;
  }
  uint8_t raw[kMaxBlock * kLargestFileEntry];
  if (zq7_retcode rc = readRaw(c, stream, w, w->end, n, false, raw)) {
    // Positions may already have shifted for the new block, so a failed read or decode discards
    // the window instead of leaving it half updated.
    zq7_window_empty(w);
    return rc;
  }
  if (zq7_retcode rc = decode(w, raw, n, w->end, slot(w, w->end_slot), false, fw, Neighbour{})) {
    zq7_window_empty(w);
    return rc;
  }
  w->end_slot += n;
  w->end += n;
  // The old cursor entry may have been dropped. Its value and time are refreshed later by
  // storeCover.
  w->cursor = w->first;
  return ZQ7_OK;
}

zq7_retcode zq7_window_read_backward(zq7_com_t* c, void* stream, uint32_t n, zq7_window* w) {
  if (!c || !w || n == 0 || n > w->capacity || !w->buffer) return ZQ7_ERR_ARGUMENT;
  // The block would reach below entry 1.
  if (w->end != 0 && w->first < n + 1) return ZQ7_ERR_FORMAT;
  if (w->end == 0 && n > w->entry_count) return ZQ7_ERR_ARGUMENT;
  Neighbour next = neighbourOf(w, w->first);
  if (w->end == 0) {
    // A fresh backward window starts just past the last entry and at the top of the buffer, so
    // that blocks can grow downwards.
    w->first = w->end = w->entry_count + 1;
    w->first_slot = w->end_slot = w->capacity;
  }
  uint32_t start = w->first - n;
  // Too few slots are free below, so the lowest held entries move to the top and higher ones are
  // dropped. With capacity 10, entries 21 to 30 held and n = 9, entry 21 moves to slot 9, end
  // becomes 22, and entries 12 to 20 go into slots 0 to 8.
  if (w->first_slot < n) {
    uint32_t held = w->end - w->first;
    uint32_t keep = umin(held, w->capacity - n);
    uint32_t to = w->capacity - keep;
    zq7_mem_move(c, slot(w, to), uint64_t(keep) * w->decoded_entry_size, slot(w, w->first_slot),
                 uint64_t(keep) * w->decoded_entry_size);
    w->first_slot = to;
    w->end_slot = w->capacity;
    w->end = w->first + keep;
  }
  uint8_t raw[kMaxBlock * kLargestFileEntry];
  // Blocks are visited in falling order, so each read has to seek.
  if (zq7_retcode rc = readRaw(c, stream, w, start, n, true, raw)) {
    zq7_window_empty(w);
    return rc;
  }
  if (zq7_retcode rc = decode(w, raw, n, start, slot(w, w->first_slot - n), true, Forward{}, next)) {
    zq7_window_empty(w);
    return rc;
  }
  w->first_slot -= n;
  w->first -= n;
  w->cursor = w->first;
  return ZQ7_OK;
}

// ---- choices ----

zq7_retcode zq7_move_choice(uint64_t t, uint64_t lo, uint64_t hi, uint64_t limit, zq7_move* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  if (t >= limit) return ZQ7_ERR_ABSENT;
  // Picks the start with the least distance to travel; hi at 0 means nothing is covered. With lo
  // 400, hi 500 and limit 1000: 150 restarts forward, 300 extends backward, 450 is inside, 600
  // extends forward and 900 restarts backward. Equal distances from the table's two ends go
  // forward.
  zq7_move m;
  if (hi == 0)
    m = limit - t >= t ? ZQ7_MOVE_RESTART_FORWARD : ZQ7_MOVE_RESTART_BACKWARD;
  else if (t < lo)
    m = t > lo - t ? ZQ7_MOVE_EXTEND_BACKWARD : ZQ7_MOVE_RESTART_FORWARD;
  else if (t < hi)
    m = ZQ7_MOVE_INSIDE;
  else
    m = limit - t < t - hi ? ZQ7_MOVE_RESTART_BACKWARD : ZQ7_MOVE_EXTEND_FORWARD;
  *out = m;
  return ZQ7_OK;
}

// Chooses the shortest walk inside the covered range. With lo 100, cursor 150 and hi 200: 110
// scans forward from the first entry, 140 backward from the cursor, 160 forward from the cursor
// and 190 backward from the last entry.
zq7_retcode zq7_scan_choice(uint64_t t, uint64_t lo, uint64_t cursor, uint64_t hi,
                            zq7_scan_start* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  if (t < lo || t >= hi) return ZQ7_ERR_ABSENT;
  if (t < cursor)
    *out = (cursor == lo || t - lo < cursor - t) ? ZQ7_SCAN_FORWARD_FROM_FIRST
                                                 : ZQ7_SCAN_BACKWARD_FROM_CURSOR;
  else
    *out = hi - t < t - cursor ? ZQ7_SCAN_BACKWARD_FROM_LAST : ZQ7_SCAN_FORWARD_FROM_CURSOR;
  return ZQ7_OK;
}

// ---- covered range and movers ----

zq7_retcode zq7_window_cover(const zq7_window* w, uint64_t* lo, uint64_t* hi, uint64_t* loTime,
                             uint64_t* hiTime) {
  *lo = *hi = 0;
  // Callers pass both time pointers or neither. Only stts fills them in; other tables leave the
  // times at 0, so a search by time can succeed only there.
  if (loTime) *loTime = *hiTime = 0;
  if (!w->buffer || w->end == 0 || w->end <= w->first) return ZQ7_ERR_ABSENT;
  const uint32_t last = w->end - 1;
  switch (w->decoder) {
    case ZQ7_DEC_STTS: {
      auto* a = zq7_held<zq7_stts_entry>(w, w->first);
      auto* b = zq7_held<zq7_stts_entry>(w, last);
      *lo = a->first;
      *hi = uint64_t(b->first) + b->count;
      if (loTime) {
        *loTime = a->time;
        *hiTime = b->time + uint64_t(b->count) * b->delta;
      }
      return ZQ7_OK;
    }
    case ZQ7_DEC_CTTS: {
      auto* b = zq7_held<zq7_ctts_entry>(w, last);
      *lo = zq7_held<zq7_ctts_entry>(w, w->first)->first;
      *hi = uint64_t(b->first) + b->count;
      return ZQ7_OK;
    }
    case ZQ7_DEC_STSC: {
      // A run's length needs the next entry's first chunk, unless it is the table's last.
      uint64_t start = zq7_held<zq7_stsc_entry>(w, w->first)->first;
      uint64_t end = 0;
      if (w->end == uint64_t(w->entry_count) + 1) {
        auto* b = zq7_held<zq7_stsc_entry>(w, last);
        if (b->first_chunk > w->anchor_chunks) return ZQ7_ERR_FORMAT;
        // With a last row at sample 71 and chunk 8, 10 samples per chunk and 10 chunks in total,
        // the range ends before 71 + 3 * 10 = 101.
        end = b->first + (uint64_t(w->anchor_chunks) - b->first_chunk + 1) * b->per_chunk;
      } else {
        // A single entry in mid-table has no known end, so nothing is covered yet and the movers
        // read another block. With two or more, the last one only marks where the range ends and
        // its own run is left out.
        if (last == w->first) return ZQ7_ERR_ABSENT;
        end = zq7_held<zq7_stsc_entry>(w, last)->first;
      }
      if (end < start) return ZQ7_ERR_FORMAT;
      *lo = start;
      *hi = end;
      return ZQ7_OK;
    }
    // The gaps between listed samples count as covered. Holding 1, 31 and 61 gives the range 1 to
    // 61, so 45 is inside although it is not in the table.
    case ZQ7_DEC_STSS:
      *lo = zq7_held_u32(w, w->first);
      *hi = uint64_t(zq7_held_u32(w, last)) + 1;
      return ZQ7_OK;
    default:
      *lo = w->first;
      *hi = w->end;
      return ZQ7_OK;
  }
}

// Records the covered range and puts the cursor back on the first held entry. The range is kept
// even when target lies outside it and the result is absent.
static zq7_retcode storeCover(zq7_window* w, uint64_t target, int byTime) {
  uint64_t lo, hi, loT, hiT;
  zq7_retcode rc = zq7_window_cover(w, &lo, &hi, &loT, &hiT);
  if (rc == ZQ7_ERR_FORMAT) {
    zq7_window_empty(w);
    return rc;
  }
  if (rc) return rc;
  w->covered_first = lo;
  w->covered_end = hi;
  w->covered_first_time = loT;
  w->covered_end_time = hiT;
  w->cursor = w->first;
  w->cursor_value = lo;
  w->cursor_time = loT;
  uint64_t a = byTime ? loT : lo, b = byTime ? hiT : hi;
  return target >= a && target < b ? ZQ7_OK : ZQ7_ERR_ABSENT;
}

// Whether the covered range holds target, or an error that ends the move.
static zq7_retcode coverHolds(zq7_window* w, uint64_t target, int byTime, bool* inside,
                              uint64_t* lo) {
  uint64_t l, h, lt, ht;
  zq7_retcode rc = zq7_window_cover(w, &l, &h, &lt, &ht);
  *inside = false;
  *lo = UINT64_MAX;  // no usable entry yet: read on
  // Not an error: inside is false, which keeps the forward loop going, and the huge lo does the
  // same for the backward loop.
  if (rc == ZQ7_ERR_ABSENT) return ZQ7_OK;
  if (rc) return rc;
  uint64_t a = byTime ? lt : l, b = byTime ? ht : h;
  *inside = target >= a && target < b;
  *lo = a;
  return ZQ7_OK;
}

zq7_retcode zq7_window_move(zq7_com_t* c, void* stream, zq7_window* w, uint64_t target, int byTime,
                            zq7_move move) {
  if (!c || !w) return ZQ7_ERR_ARGUMENT;
  if (!w->buffer) return ZQ7_ERR_ABSENT;
  const zq7_retcode noBlock = w->decoder == ZQ7_DEC_STSS ? ZQ7_ERR_ABSENT : ZQ7_ERR_FORMAT;
  zq7_retcode rc = ZQ7_OK;
  if (move == ZQ7_MOVE_INSIDE) return storeCover(w, target, byTime);
  if (move == ZQ7_MOVE_RESTART_FORWARD || move == ZQ7_MOVE_EXTEND_FORWARD) {
    if (move == ZQ7_MOVE_RESTART_FORWARD) zq7_window_empty(w);
    uint32_t start = w->end == 0 ? 1 : w->end;
    if (start > w->entry_count) return ZQ7_ERR_ABSENT;  // the table ends first
    // One seek is enough, because the blocks that follow are read one after another. stz2 is left
    // out since readRaw seeks for every block.
    if (w->decoder != ZQ7_DEC_STZ2 &&
        zq7_stream_seek(c, stream, w->entries_offset + (uint64_t(start) - 1) * w->file_entry_size, 0))
      return ZQ7_ERR_STREAM;
    for (;;) {
      uint32_t n = zq7_forward_block_size(w, start);
      if (n == 0) {
        zq7_window_empty(w);
        return noBlock;
      }
      if ((rc = zq7_window_read_forward(c, stream, n, w))) return rc;
      bool inside = false;
      uint64_t lo = 0;
      if ((rc = coverHolds(w, target, byTime, &inside, &lo))) {
        zq7_window_empty(w);
        return rc;
      }
      if (inside) break;
      // Stays in step with w->end, where the next block is appended.
      start += n;
      if (start > w->entry_count) break;
    }
  } else {
    uint32_t e;
    if (move == ZQ7_MOVE_RESTART_BACKWARD) {
      zq7_window_empty(w);
      e = w->entry_count;
    } else {
      // When first is already 1 this gives 0, the block size becomes 0 and the loop ends with the
      // held entries intact.
      e = w->first - 1;
    }
    for (;;) {
      uint32_t n = zq7_backward_block_size(w, e);
      if (n == 0) {
        if (w->end == 0) return ZQ7_ERR_ABSENT;
        break;
      }
      if ((rc = zq7_window_read_backward(c, stream, n, w))) return rc;
      bool inside = false;
      uint64_t lo = 0;
      if ((rc = coverHolds(w, target, byTime, &inside, &lo))) {
        zq7_window_empty(w);
        return rc;
      }
      // Once target is at or above the lowest covered value, reading further down cannot help,
      // even if target is not inside.
      if (target >= lo || w->first == 1) break;
      e = w->first - 1;
    }
  }
  // Both loops can also stop at an end of the table, so the final answer on whether target was
  // reached is made here.
  return storeCover(w, target, byTime);
}
