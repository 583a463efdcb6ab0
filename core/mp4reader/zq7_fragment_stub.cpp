// Fragment seams for a reader that does not read movie fragments yet: tracks have no
// fragment state and nothing lies in fragments.

#include "mp4reader/zq7_fragment_hooks.h"

// Success with a null state is the normal result here, so a caller must test the pointer and not
// the return code before it uses the state.
zq7_retcode zq7_fragment_state_create(zq7_com_t*, zq7_fragment_track_state** out) {
  if (out) *out = nullptr;
  return ZQ7_OK;
}
// Create allocates nothing, so there is nothing to free.
void zq7_fragment_state_release(zq7_com_t*, zq7_fragment_track_state*) {}
zq7_retcode zq7_fragment_state_setup(zq7_com_t*, zq7_fragment_track_state*, uint32_t, uint64_t,
                                     uint64_t) {
  return ZQ7_OK;
}
zq7_retcode zq7_fragment_index_build(zq7_play_t*) { return ZQ7_OK; }
zq7_retcode zq7_fragment_index_prepare(zq7_play_t*) { return ZQ7_OK; }
void zq7_fragment_index_release(zq7_play_t*) {}
// Reports 0 for every track and time, which keeps a caller on the sample tables.
zq7_retcode zq7_fragment_test(zq7_play_t*, uint32_t, uint64_t, uint32_t, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  *out = 0;
  return ZQ7_OK;
}
zq7_retcode zq7_fragment_switch_to_tables(zq7_play_t*, uint32_t) { return ZQ7_OK; }
zq7_retcode zq7_fragment_switch_to_fragments(zq7_play_t*, uint32_t) { return ZQ7_ERR_ABSENT; }
// Leaves both outputs untouched, so they hold nothing to read after ZQ7_ERR_ABSENT.
zq7_retcode zq7_fragment_sample_by_time(zq7_play_t*, uint32_t, uint64_t, uint32_t, uint32_t,
                                        uint64_t*, zq7_play_sample_info*) {
  return ZQ7_ERR_ABSENT;
}
// With no fragments to add time, a track ends where its tables end: 900 in gives 900 out.
zq7_retcode zq7_fragment_end_time(zq7_play_t*, uint32_t, uint64_t table_duration, uint64_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  *out = table_duration;
  return ZQ7_OK;
}
zq7_retcode zq7_fragment_has_time_index(zq7_play_t*, uint32_t, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  *out = 0;
  return ZQ7_OK;
}
