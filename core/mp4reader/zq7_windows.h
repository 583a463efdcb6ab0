#pragma once
// Bounded windows over the six sample tables of a selected track. A window holds a run of
// decoded entries with running sums, so that a block read from anywhere is usable at once.

#include "core/mp4reader/zq7_movie.h"

// Decoded entries, laid out as the buffer holds them.
struct zq7_stts_entry {
  uint32_t first;  // first sample number of the entry
  uint64_t time;   // decode time of that sample
  uint32_t count;
  uint32_t delta;
};
struct zq7_ctts_entry {
  uint32_t first;
  uint32_t count;
  uint32_t offset;  // raw 32 bits
};
struct zq7_stsc_entry {
  uint32_t first;  // first sample of the run
  uint32_t first_chunk;
  uint32_t per_chunk;
  uint32_t description;
};
static_assert(sizeof(zq7_stts_entry) == 24 && sizeof(zq7_ctts_entry) == 12 &&
                  sizeof(zq7_stsc_entry) == 16,
              "decoded entry sizes are part of the budget split");

enum zq7_decoder : uint32_t {
  ZQ7_DEC_NONE,
  ZQ7_DEC_STTS,
  ZQ7_DEC_CTTS,
  ZQ7_DEC_STSZ,
  ZQ7_DEC_STZ2,
  ZQ7_DEC_STSC,
  ZQ7_DEC_STCO,
  ZQ7_DEC_CO64,
  ZQ7_DEC_STSS,
};

struct zq7_window {
  uint64_t entries_offset;
  uint32_t file_entry_size;  // "stz2": field size / 8, so 0 for 4-bit fields
  uint32_t decoded_entry_size;
  uint32_t entry_count;
  uint32_t capacity;  // 0: no buffer
  uint32_t decoder;
  uint32_t field_bits;  // "stz2" only
  uint8_t* buffer;
  uint32_t first, end;  // held entries [first, end); both 0 when empty
  uint32_t cursor;
  uint32_t first_slot, end_slot;
  // Sample numbers (or, for "stss", sample values) the held entries describe.
  uint64_t covered_first, covered_end, cursor_value;
  // "stts" only: the same range in decode time.
  uint64_t covered_first_time, covered_end_time, cursor_time;
  // Backward decoding from an empty window starts here.
  uint32_t anchor_samples, anchor_chunks;
  uint64_t anchor_time;
};

struct zq7_fragment_track_state;  // owned by the fragment reader

struct zq7_lookup_state {
  uint32_t track_number;
  uint32_t buffers_allocated;
  zq7_window stts, ctts, stsc, size, chunk, stss;
  uint64_t table_end_time;
  // The span of the whole "stts": backward decoding starts from it, not from the table
  // end time, so that no answer depends on which end a window was read from.
  uint64_t stts_total;
  uint32_t stts_total_known;
  zq7_fragment_track_state* fragment;
  zq7_lookup_state* next;
};

struct zq7_lookup_list {
  zq7_lookup_state* head;
  zq7_lookup_state* tail;
};

// ---- lookup state list ----

zq7_lookup_state* zq7_lookup_find(const zq7_lookup_list* list, uint32_t track_number);
zq7_retcode zq7_lookup_create(zq7_com_t* c, zq7_lookup_list* list, uint32_t track_number,
                              uint64_t table_end_time, int with_fragment_state,
                              zq7_lookup_state** out);
void zq7_lookup_remove(zq7_com_t* c, zq7_lookup_list* list, uint32_t track_number);
void zq7_lookup_release_all(zq7_com_t* c, zq7_lookup_list* list);

// ---- set-up and buffers ----

// fragment_percent < 0 when the play handle has no fragment index.
zq7_retcode zq7_windows_setup(zq7_com_t* c, uint32_t fragment_mode, int32_t fragment_percent,
                              const zq7_track_context* x, uint64_t budget,
                              zq7_lookup_state* state);
zq7_retcode zq7_windows_allocate(zq7_com_t* c, zq7_lookup_state* state);
void zq7_windows_release(zq7_com_t* c, zq7_lookup_state* state);
void zq7_window_empty(zq7_window* w);

// ---- block reads, choices and movers ----

uint32_t zq7_forward_block_size(const zq7_window* w, uint32_t start);
uint32_t zq7_backward_block_size(const zq7_window* w, uint32_t end);
// The stream must stand at entry w->end (or 1 for an empty window); "stz2" seeks itself.
zq7_retcode zq7_window_read_forward(zq7_com_t* c, void* stream, uint32_t n, zq7_window* w);
zq7_retcode zq7_window_read_backward(zq7_com_t* c, void* stream, uint32_t n, zq7_window* w);

enum zq7_move : uint32_t {
  ZQ7_MOVE_INSIDE,
  ZQ7_MOVE_RESTART_FORWARD,
  ZQ7_MOVE_EXTEND_BACKWARD,
  ZQ7_MOVE_EXTEND_FORWARD,
  ZQ7_MOVE_RESTART_BACKWARD,
};
zq7_retcode zq7_move_choice(uint64_t target, uint64_t lo, uint64_t hi, uint64_t limit,
                            zq7_move* out);

enum zq7_scan_start : uint32_t {
  ZQ7_SCAN_FORWARD_FROM_FIRST,
  ZQ7_SCAN_BACKWARD_FROM_CURSOR,
  ZQ7_SCAN_FORWARD_FROM_CURSOR,
  ZQ7_SCAN_BACKWARD_FROM_LAST,
};
zq7_retcode zq7_scan_choice(uint64_t target, uint64_t lo, uint64_t cursor, uint64_t hi,
                            zq7_scan_start* out);

// Moves w until its covered range holds target (a decode time when by_time). 0 when it
// does, 512 when the table ends first, 4096 (window emptied) on an inconsistent table.
zq7_retcode zq7_window_move(zq7_com_t* c, void* stream, zq7_window* w, uint64_t target,
                            int by_time, zq7_move move);
// Covered range of the held entries (sample numbers; for "stts" also times).
zq7_retcode zq7_window_cover(const zq7_window* w, uint64_t* lo, uint64_t* hi, uint64_t* lo_time,
                             uint64_t* hi_time);

// The decoded entry k, or null when it is not held.
const void* zq7_window_held(const zq7_window* w, uint32_t k);
template <typename T>
const T* zq7_held(const zq7_window* w, uint32_t k) {
  return static_cast<const T*>(zq7_window_held(w, k));
}
inline uint64_t zq7_held_u64(const zq7_window* w, uint32_t k) {
  return *zq7_held<uint64_t>(w, k);
}
inline uint32_t zq7_held_u32(const zq7_window* w, uint32_t k) {
  return *zq7_held<uint32_t>(w, k);
}
