#pragma once
// Seams between the sample-table side and the fragment reader. zq7_fragment_stub.cpp
// answers for a reader without fragment support: no fragment state, nothing in fragments.

#include "core/mp4reader/zq7_windows.h"

struct zq7_play_t;

// Per-track fragment state; null is a valid "none".
zq7_retcode zq7_fragment_state_create(zq7_com_t* c, zq7_fragment_track_state** out);
void zq7_fragment_state_release(zq7_com_t* c, zq7_fragment_track_state* state);
// Takes its share of the track budget when the windows are set up.
zq7_retcode zq7_fragment_state_setup(zq7_com_t* c, zq7_fragment_track_state* state,
                                     uint32_t fragment_mode, uint64_t time_index_share,
                                     uint64_t budget);

// Fragment index of a play handle: built at open and on selection, released at close.
zq7_retcode zq7_fragment_index_build(zq7_play_t* play);
zq7_retcode zq7_fragment_index_prepare(zq7_play_t* play);  // on every selection change
void zq7_fragment_index_release(zq7_play_t* play);

// Whether (t, inclusive) lies in the fragments of a selected track.
zq7_retcode zq7_fragment_test(zq7_play_t* play, uint32_t track, uint64_t t, uint32_t inclusive,
                              uint32_t* out_in_fragments);
// Hands the track's shared budget to its tables or to its fragments.
zq7_retcode zq7_fragment_switch_to_tables(zq7_play_t* play, uint32_t track);
zq7_retcode zq7_fragment_switch_to_fragments(zq7_play_t* play, uint32_t track);

struct zq7_play_sample_info;
// The fragment sample at decode time t.
zq7_retcode zq7_fragment_sample_by_time(zq7_play_t* play, uint32_t track, uint64_t t,
                                        uint32_t inclusive, uint32_t chunk_values,
                                        uint64_t* out_time, zq7_play_sample_info* out);
// Decode time after the last fragment sample, counting on from table_duration.
zq7_retcode zq7_fragment_end_time(zq7_play_t* play, uint32_t track, uint64_t table_duration,
                                  uint64_t* out);
// 1 when the file has "tfra" boxes and the track's has at least one entry.
zq7_retcode zq7_fragment_has_time_index(zq7_play_t* play, uint32_t track, uint32_t* out);
