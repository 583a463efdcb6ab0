#pragma once
// Samples of fragmented tracks by decode time: the time index from "tfra", the lookup
// inside the run windows and the fragment end time.

#include "mp4reader/zq7_fragments.h"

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

struct zq7_frag_lookup {
  const zq7_frag_file* file;
  uint32_t track_number;
  uint64_t table_end_time;
  uint32_t fragment_mode;  // aux information only in mode 1
  zq7_fragment_track_state* frag;
};

zq7_retcode zq7_frag_sample_by_time(const zq7_frag_lookup* lookup, uint64_t t, uint32_t inclusive,
                                        uint32_t chunk, zq7_frag_sample* out);
zq7_retcode zq7_frag_end_time(const zq7_frag_lookup* lookup, uint64_t start, uint64_t* out);
