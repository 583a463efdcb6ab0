#pragma once
// The play handle and its sub-handles, shared by the lifecycle and the query modules.

#include "core/mp4reader/zq7_internal.h"
#include "core/mp4reader/zq7_lookup.h"
#include "core/mp4reader/zq7_makermeta.h"
#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_track.h"

struct zq7_fragment_index;  // owned by the fragment reader

struct zq7_play_t {
  zq7_com_t* com;
  void* stream;
  uint32_t scan_past_fragments;
  zq7_file_tree tree;
  zq7_track_context* selected_head;  // contexts of selected tracks, in selection order
  zq7_track_context* selected_tail;
  uint32_t fragment_mode;
  uint64_t movie_durations[4];  // with edits; with edits and fragments; media headers; full
  zq7_duration_node* durations_head;
  zq7_duration_node* durations_tail;
  zq7_lookup_list lookups;
  zq7_fragment_index* fragment_index;
  uint32_t fragment_percent;
};

struct zq7_play_meta_t {
  zq7_metadata_record record;
};

struct zq7_play_stsd_t {
  zq7_sample_description entries;
};

struct zq7_play_elst_t {
  zq7_edit_list list;
};

inline bool zq7_play_fragmented(const zq7_play_t* p) { return p->tree.movie.trex_head != nullptr; }

// A query's output, written whole (zero-filled first) and only on success.
template <typename T>
zq7_retcode zq7_play_put(zq7_play_t* p, T* out, const T& value) {
  zq7_mem_fill(p->com, out, 0, sizeof *out);
  zq7_mem_copy(p->com, out, sizeof *out, &value, sizeof value);
  return ZQ7_OK;
}
zq7_track_record* zq7_play_track_record(zq7_play_t* p, uint32_t track_number);
zq7_track_context* zq7_play_selected(zq7_play_t* p, uint32_t track_number);
// The selected track's context and lookup state with its buffers allocated.
zq7_retcode zq7_play_lookup_args(zq7_play_t* p, uint32_t track_number, zq7_lookup_args* out);

struct zq7_play_tref_t {
  zq7_track_references refs;
};
struct zq7_play_dref_t {
  zq7_dref_list list;
};
struct zq7_play_box_list_t {
  zq7_box_list list;
};
struct zq7_play_uuid_list_t {
  zq7_holder<zq7_foreign_uuid> list;
};
struct zq7_play_uuid_4cc_list_t {
  zq7_holder<zq7_maker_uuid> list;
};

struct zq7_play_mtdt_t {
  zq7_holder<zq7_mtdt_item> items;
};
struct zq7_play_mtdf_t {
  zq7_holder<zq7_mtdf_entry> entries;
};
struct zq7_play_mtsm_t {
  zq7_holder<zq7_mtsm_description> descriptions;
};

struct zq7_play_odsm_t {
  zq7_od_command command;
};
