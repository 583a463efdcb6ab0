#pragma once
// Per-sample answers from the table windows of one selected track. The lookups return raw
// table values; the arithmetic inside an entry is the caller's.

#include "core/mp4reader/zq7_windows.h"

struct zq7_stts_hit {
  uint32_t count, delta;
  uint32_t first;  // first sample of the entry
  uint64_t time;   // its decode time
};

struct zq7_stsc_hit {
  uint32_t first_chunk, per_chunk, description;
  uint32_t first_sample;  // of the run
  uint32_t chunks;        // in the run
};

// Every lookup takes the track context and its state with buffers allocated.
struct zq7_lookup_args {
  zq7_com_t* c;
  void* stream;
  const zq7_track_context* x;
  zq7_lookup_state* st;
};

zq7_retcode zq7_lookup_stts_by_sample(const zq7_lookup_args& a, uint32_t sample, zq7_stts_hit* out);
zq7_retcode zq7_lookup_stts_by_time(const zq7_lookup_args& a, uint64_t time, zq7_stts_hit* out);
zq7_retcode zq7_lookup_ctts(const zq7_lookup_args& a, uint32_t sample, uint32_t* out_count,
                            uint32_t* out_offset);
zq7_retcode zq7_lookup_size(const zq7_lookup_args& a, uint32_t sample, uint32_t* out);
zq7_retcode zq7_lookup_sizes_sum(const zq7_lookup_args& a, uint32_t first, uint32_t n,
                                 uint64_t* out);
zq7_retcode zq7_lookup_stsc(const zq7_lookup_args& a, uint32_t sample, zq7_stsc_hit* out);
zq7_retcode zq7_lookup_chunk_offset(const zq7_lookup_args& a, uint32_t chunk, uint64_t* out);
zq7_retcode zq7_lookup_sync_test(const zq7_lookup_args& a, uint32_t sample, uint32_t* out);
zq7_retcode zq7_lookup_nearest_sync(const zq7_lookup_args& a, uint32_t sample, int next,
                                    uint32_t* out);
zq7_retcode zq7_lookup_decoding_duration(const zq7_lookup_args& a, uint64_t* out);
// Makes the span of a non-empty "stts" the track's table end time and the time backward
// decoding starts from, whatever the media header says; an empty one's span (0) when the media
// header's duration is unknown (all ones). A table that cannot be read or summed leaves both as
// they were; the lookups then meet the same fault themselves.
void zq7_lookup_settle_table_end(zq7_com_t* c, void* stream, const zq7_track_context* x,
                                 zq7_lookup_state* st);

// Sum of the edit list's segment durations (movie timescale).
zq7_retcode zq7_lookup_edit_list_duration(zq7_com_t* c, void* stream, const zq7_track_context* x,
                                          uint64_t* out);
// Edit list total, else the media duration in the movie timescale. x may be null.
zq7_retcode zq7_lookup_track_movie_duration(zq7_com_t* c, void* stream,
                                            const zq7_track_context* x,
                                            const zq7_track_record* r, uint32_t movie_timescale,
                                            uint64_t* out);
zq7_retcode zq7_lookup_track_counts(zq7_com_t* c, void* stream, const zq7_track_record* r,
                                    uint32_t* out);

// Per-track cached durations of a play handle.
struct zq7_duration_node {
  uint32_t track_number;
  uint64_t table_duration;
  uint64_t full_duration;
  zq7_duration_node* next;
};
zq7_duration_node* zq7_duration_find(zq7_duration_node* head, uint32_t track_number);
zq7_retcode zq7_duration_append(zq7_com_t* c, zq7_duration_node*& head, zq7_duration_node*& tail,
                                uint32_t track_number, zq7_duration_node** out);
