#pragma once
// Samples of fragmented tracks by decode time: the time index from "tfra", the lookup
// inside the run windows and the fragment end time.

#include "core/mp4reader/zq7_fragments.h"

zq7_retcode zq7_build_time_index(const zq7_frag_file* file, uint32_t track_number,
                                 zq7_fragment_track_state* frag);
// Sorts by time; 0x1000_0000 only if the pending ranges outgrow their fixed stack.
zq7_retcode zq7_sort_time_index(zq7_time_index_entry* entries, uint32_t count);
// The entry with the largest time not above t, or null.
const zq7_time_index_entry* zq7_search_time_index(const zq7_fragment_track_state* frag, uint64_t t);

struct zq7_sample_fields {
  uint32_t size;
  uint32_t duration;
  uint32_t sync;
  uint32_t composition_offset;
  uint32_t sample_description_index;
};
zq7_retcode zq7_run_sample_fields(const zq7_traf_state* traf, const zq7_run* run, uint32_t i,
                                  zq7_sample_fields* out);

struct zq7_frag_sample {
  uint32_t size;
  uint64_t offset;
  uint32_t duration;
  uint32_t sync;
  uint32_t composition_offset;
  uint32_t composition_signed;
  uint32_t sample_description_index;
  uint64_t bytes_to_chunk_end;
  uint64_t time_to_chunk_end;
  uint32_t samples_to_chunk_end;
  uint64_t decode_time;
  uint32_t has_aux;
  zq7_aux_info aux;
};

struct zq7_play_t;

struct zq7_frag_lookup {
  const zq7_frag_file* file;
  uint32_t track_number;
  uint64_t table_end_time;
  uint32_t fragment_mode;  // aux information only in mode 1
  zq7_fragment_track_state* frag;
  zq7_play_t* shared;  // set: fragments are walked once for all tracks
};

// One "moof" walked for all selected tracks; entry g-1 holds its g-th "traf".
struct zq7_moof_slot {
  uint64_t moof_start;  // 0: empty
  uint64_t moof_end;
  uint64_t walk_position;  // the moof end once every "traf" is walked
  uint64_t payload;
  uint32_t track_count;
  zq7_traf_state* array;  // track count + 1 entries, pool 2
};

struct zq7_fragment_index {
  uint32_t mode;
  uint32_t filled;
  zq7_frag_file file;
  zq7_moof_slot slots[2];
};

zq7_retcode zq7_fragment_file_of(zq7_play_t* p, const zq7_frag_file** out);
// Until the run windows of track's current "traf" cover t.
zq7_retcode zq7_shared_fragment_walk(zq7_play_t* p, uint32_t track, uint64_t t);
void zq7_moof_slot_reset(zq7_play_t* p, zq7_moof_slot* slot);

zq7_retcode zq7_frag_sample_by_time(const zq7_frag_lookup* lookup, uint64_t t, uint32_t inclusive,
                                        uint32_t chunk, zq7_frag_sample* out);
zq7_retcode zq7_frag_end_time(const zq7_frag_lookup* lookup, uint64_t start, uint64_t* out);
