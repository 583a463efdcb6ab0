/*
 * Sets out the data a sample lookup in a fragmented file works on and the functions that fill it.
 * Each selected track has a zq7_fragment_track_state, whose current track fragment holds a list of
 * runs and a set of child records. A run or child table is not loaded whole: its record keeps the
 * file position of the entries and small windows over them, which are refilled from the stream. A
 * "traf" state gets its box bounds first, then its "tfhd", and after that its children and runs,
 * since these need the header's defaults and description index. Run and child records are charged
 * to a zq7_frag_budget and have to be given back to the same one.
 */
#pragma once
// Movie fragments: track fragment state, run records with their sliding windows, the
// child records of a "traf" with their block windows, and the per-track fragment state.
// Nothing here is read at open time; fragments are walked when a sample is looked up.

#include "core/mp4reader/zq7_groups.h"
#include "core/mp4reader/zq7_movie.h"
#include "core/mp4reader/zq7_parse.h"

namespace zq7_type {
constexpr uint32_t traf = zq7_fourcc("traf"), tfhd = zq7_fourcc("tfhd"), trun = zq7_fourcc("trun"),
                   tfdt = zq7_fourcc("tfdt"), senc = zq7_fourcc("senc"), saio = zq7_fourcc("saio"),
                   saiz = zq7_fourcc("saiz"), sbgp = zq7_fourcc("sbgp"), sgpd = zq7_fourcc("sgpd"),
                   subs = zq7_fourcc("subs"), trik = zq7_fourcc("trik"), avcn = zq7_fourcc("avcn");
}  // namespace zq7_type

namespace zq7_tfhd_flag {
// The first five bits each announce an optional field after the track id, stored in the order of
// the bits, so 0x3B means all five are there and 0x08 means a duration alone. default_base_is_moof
// has no field of its own.
constexpr uint32_t base_data_offset = 0x000001, sample_description_index = 0x000002,
                   default_duration = 0x000008, default_size = 0x000010,
                   default_flags = 0x000020, default_base_is_moof = 0x020000;
}
namespace zq7_trun_flag {
// The two low bits announce fields in the head of the box. The other four each add 4 bytes to
// every sample entry, so 0x301 gives entries of 8 bytes and 0xF05 entries of 16.
constexpr uint32_t data_offset = 0x000001, first_sample_flags = 0x000004,
                   duration = 0x000100, size = 0x000200, flags = 0x000400,
                   composition_offset = 0x000800;
}

// The windows are arrays inside the records, so a larger value makes every record with windows
// bigger and charges more to the budget. One zq7_block_window already takes 8 + 50 * 8 = 408
// bytes, and its records hold two.
constexpr uint32_t kZq7WindowElements = 50;

// ---- auxiliary tables ----

// "trik" and "saiz" hold bytes, "saio" 64-bit offsets; one layout serves all three.
struct zq7_block_window {
  // Zero stands for empty, so a zero-filled record starts out with both windows empty.
  uint32_t first;  // 0 while empty
  uint32_t end;
  // Sized for the 64-bit offsets; the byte values of the other two boxes take a whole slot as
  // well.
  uint64_t values[kZq7WindowElements];
};

// The box stores just a sample count and a description index per entry, so the samples an entry
// covers follow from all counts before it. With counts 10 and 5, the first entry covers samples 1
// to 10 and the second 11 to 15. Description index 0 means the samples belong to no group.
struct zq7_group_window_entry {
  uint32_t first_sample, end_sample, sample_count, group_description_index;
};

// Keeps the range of entries together with the range of samples they span, because the sample
// range cannot be worked out from an entry number without adding up the counts from the first
// entry.
struct zq7_group_window {
  uint32_t first_entry;  // 0 while empty
  uint32_t end_entry;
  uint32_t first_sample;
  uint32_t end_sample;
  uint32_t count;
  zq7_group_window_entry entries[kZq7WindowElements];
};

// Entries of "subs" vary in length with their number of subsamples, so a place in the table cannot
// be computed from an entry number. It takes the entry, its values and the subsample within it to
// go on reading.
struct zq7_subsample_cursor {
  uint32_t entry;
  uint32_t sample_delta;
  uint16_t subsample_count;
  uint32_t next_index;  // wider than the count, so that 65535 subsamples end
};

// The table is flattened to one row per subsample, with the entry number and its delta repeated.
// An entry without subsamples still gets a row, as its delta counts towards the sample numbers of
// later entries.
struct zq7_subsample_window_entry {
  uint32_t entry;
  uint16_t index;  // 0 for an entry without subsamples
  uint32_t sample_delta;
  // Version 1 of the box stores 32-bit sizes, version 0 only 16 bits.
  uint32_t size;
  uint8_t priority;
  uint8_t discardable;
};

struct zq7_subsample_window {
  zq7_subsample_cursor start;  // start.entry 0 while empty
  zq7_subsample_cursor end;
  uint32_t count;
  zq7_subsample_window_entry entries[kZq7WindowElements];
};

struct zq7_trik_record {
  uint64_t box_start, box_end;
  uint64_t entries_offset;
  uint32_t entry_count;
  zq7_block_window windows[2];
};

// The type and parameter are in the box only when bit 0 of the flags is set. Otherwise the type is
// taken from the sample description, so that the record can still be matched with its "saiz".
struct zq7_saio_record {
  uint64_t box_start, box_end;
  zq7_extent offsets;
  uint32_t version_flags;
  uint32_t aux_info_type;
  uint32_t aux_info_type_parameter;
  uint32_t entry_count;
  zq7_block_window windows[2];
};

// A nonzero default size applies to all samples and the box then has no size table; with 0 there
// is one byte per sample.
struct zq7_saiz_record {
  uint64_t box_start, box_end;
  zq7_extent sizes;
  uint32_t version_flags;
  uint32_t aux_info_type;
  uint32_t aux_info_type_parameter;
  uint8_t default_sample_info_size;
  uint32_t sample_count;
  zq7_block_window windows[2];
};

// A "traf" may hold several of these, for different grouping types, hence the chain. The entries
// begin 12 bytes into the payload in version 0, and 16 in version 1, which adds the parameter.
struct zq7_sbgp_record {
  uint64_t box_start, box_end;
  uint64_t entries_offset;
  uint32_t version_flags;
  uint32_t grouping_type;
  uint32_t grouping_type_parameter;
  uint32_t entry_count;
  zq7_group_window windows[2];
  zq7_sbgp_record* next;
};

struct zq7_subs_record {
  uint64_t box_start, box_end;
  uint64_t entries_offset;
  uint64_t entry_cursor;
  uint32_t version_flags;
  uint32_t entry_count;
  zq7_subsample_window windows[2];
};

// Owns what it points to; zq7_release_traf_children gives it all back. The groups are lists
// because their boxes may repeat, while the other kinds keep a single record.
struct zq7_traf_children {
  zq7_trik_record* trik;
  zq7_avc_config* avcn;  // pool 1
  // A pointer, so that an absent "senc" (null) differs from one whose flags are 0.
  uint32_t* senc_flags;  // pool 1
  zq7_saio_record* saio;
  zq7_saiz_record* saiz;
  zq7_sbgp_record* sbgp_head;
  zq7_sbgp_record* sbgp_tail;
  zq7_group_description* sgpd_head;  // pool 1
  zq7_group_description* sgpd_tail;
  zq7_subs_record* subs;
};

// ---- runs ----

struct zq7_run {
  uint64_t box_start, box_end;
  uint64_t entries_offset;
  uint64_t entry_cursor;
  uint32_t run_number;
  uint32_t version_flags;
  // Cut down to the entries that fit in the box: 1000 announced with room for 11 gives 11. When
  // entry_size is 0 there is nothing to measure against and the announced count stands, up to
  // 0xFFFFFFFE.
  uint32_t sample_count;
  uint32_t first_sample_flags;
  uint32_t entry_size;  // bytes, 0 to 16
  // Counts from 1 and runs on through the runs of the "traf"; the first run starts at 1.
  uint32_t first_sample_number;
  // Base plus the signed offset in the box: 100 and -16 give 84. A sum below zero is refused with
  // ZQ7_ERR_RANGE.
  uint64_t first_data_offset;
  uint64_t first_decode_time;
  uint32_t exhausted;
  uint32_t capacity;
  uint32_t window_first;  // 0 while never filled
  // Offset and time of a sample are sums over the samples before it, so the window keeps both sums
  // at its edges; without them they would have to be added up again from the start of the run.
  uint64_t window_start_offset, window_start_time;
  uint32_t window_end;
  uint64_t window_end_offset, window_end_time;
  // For example, 50 entries of 8 bytes take 100 words.
  uint32_t* buffer;  // capacity entries of entry_size / 4 words
  zq7_run* next;
};

// Counts bytes. An allocation that does not fit within the limit fails and the caller reports
// ZQ7_ERR_MEMORY; once all is released, used is back at 0.
struct zq7_frag_budget {
  uint64_t limit;
  uint64_t used;
};

struct zq7_traf_state {
  uint64_t box_start, box_end;
  // Both cursors have to be set to the start of the "traf" payload before zq7_read_tfhd is called.
  uint64_t child_cursor;
  uint64_t first_child;
  uint32_t traf_number;
  uint32_t header_flags;  // bit 0 also set once the base data offset is resolved
  uint32_t track_id;
  uint32_t track_number;
  uint64_t base_data_offset;
  uint32_t sample_description_index;
  // Taken from the "tfhd" where its flags announce them, otherwise from the track's "trex"
  // defaults.
  uint32_t default_duration, default_size, default_flags;
  uint64_t start_decode_time;
  uint64_t data_end;
  uint64_t decode_time_end;
  uint32_t has_tfdt;  // its start decode time is the "tfdt"'s, whatever an index entry says
  uint32_t children_read;  // shared walk: children are read once, for the wanted track
  zq7_traf_children children;
  zq7_run* runs_head;
  zq7_run* runs_tail;
};

// One value per sample description, the type that an untyped "saiz" or "saio" falls back to, such
// as "cenc" for an entry with that scheme. Description indexes count from 1, and one beyond the
// table makes reading the children fail.
struct zq7_stsd_table {
  uint32_t count;
  uint32_t* values;  // pool 1
};

struct zq7_time_index_entry {
  uint64_t time;
  uint64_t moof_offset;
  uint32_t run_number;
  uint32_t sample_number;
};

// The run pointer does not own its run, so the position must be dropped when that run is freed.
struct zq7_lookup_position {
  zq7_run* run;
  uint32_t index;  // within the run, 0 when none
  uint64_t offset;
  uint64_t time;
  uint32_t sample_number;  // within the "traf"
};

// One per selected track of a fragmented file.
struct zq7_fragment_track_state {
  zq7_frag_budget budget;
  uint64_t time_index_share;
  uint64_t moof_start, moof_end, moof_payload;
  uint64_t moof_finished;
  zq7_stsd_table stsd;
  uint32_t time_index_built;
  uint32_t time_index_count;
  zq7_time_index_entry* time_index;  // pool 2
  zq7_traf_state* current;           // pool 2, outside the budget
  uint32_t current_shared;           // current lies in a moof slot, not owned here
  zq7_lookup_position position;
};

// ---- budget ----

void* zq7_frag_alloc(zq7_com_t* c, zq7_frag_budget* budget, uint64_t size);
// The size is passed again because the budget holds just a total and cannot tell what a block
// cost.
void zq7_frag_free(zq7_com_t* c, zq7_frag_budget* budget, void* block, uint64_t size);

// ---- box readers ----

zq7_retcode zq7_read_tfhd(zq7_com_t* c, void* stream, const zq7_movie_record* movie,
                          zq7_traf_state* traf);
// prev: the previous run of the "traf" or null for the first.
zq7_retcode zq7_read_run_head(zq7_com_t* c, void* stream, const zq7_run* prev,
                              const zq7_traf_state* traf, const zq7_box_header* trun,
                              zq7_run* out);
// Call it after zq7_read_tfhd, whose description index is looked up in the table. On an error the
// records stored so far stay in traf, and the caller releases them.
zq7_retcode zq7_read_traf_children(zq7_com_t* c, void* stream, const zq7_stsd_table* table,
                                   zq7_frag_budget* budget, zq7_traf_state* traf);
void zq7_release_traf_children(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_children* ch);
// A missing "tfdt" is no error: the call returns ZQ7_OK with found and time both 0. The box is
// also found behind the runs.
zq7_retcode zq7_find_decode_time(zq7_com_t* c, void* stream, const zq7_traf_state* traf,
                                 uint32_t* out_found, uint64_t* out_time);
// Looks at the first "trun" after the last run read, or at the first one in the "traf" while there
// are no runs.
zq7_retcode zq7_next_run_has_offset(zq7_com_t* c, void* stream, const zq7_traf_state* traf,
                                    uint32_t* out);
struct zq7_aux_key {
  uint32_t flags;
  uint32_t type;
  uint32_t parameter;
};
bool zq7_aux_pair(const zq7_aux_key& a, const zq7_aux_key& b);
zq7_retcode zq7_build_stsd_table(zq7_com_t* c, void* stream, const zq7_movie_record* movie,
                                 const zq7_track_context* tracks, uint32_t track_number,
                                 zq7_stsd_table* table);
zq7_retcode zq7_stsd_table_lookup(const zq7_stsd_table* table, uint32_t index, uint32_t* out);
void zq7_release_stsd_table(zq7_com_t* c, zq7_stsd_table* table);
// Needs no stream, as the header is enough: there is one byte per entry after the 4 bytes of
// version and flags, so a payload of 6 bytes holds 2 entries. Fewer than 4 bytes is a format
// error.
zq7_retcode zq7_trik_from_header(const zq7_box_header* h, zq7_trik_record* out);

// ---- runs and windows ----

uint64_t zq7_run_cost(const zq7_run* run);
uint64_t zq7_runs_cost(const zq7_run* head, bool first_only);
zq7_retcode zq7_fill_window(zq7_com_t* c, void* stream, zq7_traf_state* traf);
zq7_retcode zq7_new_run(zq7_com_t* c, void* stream, const zq7_box_header* trun,
                        zq7_frag_budget* budget, zq7_traf_state* traf);
zq7_run* zq7_copy_run(zq7_com_t* c, zq7_frag_budget* budget, const zq7_run* run);
void zq7_free_runs(zq7_com_t* c, zq7_frag_budget* budget, zq7_run*& head, zq7_run*& tail);
void zq7_free_oldest_run(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_state* traf);
zq7_retcode zq7_find_traf_of_track(zq7_traf_state* array, uint32_t count, uint32_t track_number,
                                   zq7_traf_state** out);
zq7_retcode zq7_copy_traf(zq7_com_t* c, zq7_frag_budget* budget, const zq7_traf_state* from,
                          zq7_traf_state* to);
void zq7_reset_runs(zq7_com_t* c, zq7_frag_budget* budget, zq7_traf_state* traf);
bool zq7_windows_cover(const zq7_traf_state* traf, uint64_t t);

struct zq7_walk_target {
  uint64_t moof_start;
  const zq7_time_index_entry* entry;  // optional
  uint64_t time;
};
zq7_retcode zq7_run_walk(zq7_com_t* c, void* stream, bool skip, const zq7_walk_target* target,
                         zq7_frag_budget* budget, zq7_traf_state* traf);

// What the fragment walks need of the file; filled once by the caller.
struct zq7_frag_file {
  zq7_com_t* com;
  void* stream;
  const zq7_movie_record* movie;
  const zq7_track_context* tracks;  // list in track order
  const zq7_random_access* random_access;
  uint64_t first_moof;  // 0: the file has no top-level "moof"
  uint64_t file_size;
};

zq7_retcode zq7_fragment_finder(const zq7_frag_file* file, uint32_t track_number,
                                uint64_t table_end_time, zq7_fragment_track_state* frag,
                                uint64_t target);
void zq7_release_track_fragments(zq7_com_t* c, zq7_fragment_track_state* frag, bool final);
void zq7_correct_decode_times(zq7_traf_state* traf, uint64_t delta);
zq7_retcode zq7_apply_index_entry(const zq7_time_index_entry* entry, zq7_traf_state* traf);
// The nearest index entry before e that names a "moof" before moof_offset, or null.
const zq7_time_index_entry* zq7_index_entry_before(const zq7_fragment_track_state* frag,
                                                   const zq7_time_index_entry* e, uint64_t moof_offset);

// ---- auxiliary tables ----

zq7_retcode zq7_trik_values(zq7_com_t* c, void* stream, zq7_trik_record* r, uint32_t i,
                            uint8_t* out_pic_type, uint8_t* out_dependency_level);
zq7_retcode zq7_aux_size(zq7_com_t* c, void* stream, zq7_saiz_record* r, uint32_t i,
                         uint32_t* out);
// In a "traf" the stored offsets are relative to the base data offset, so the caller has to supply
// it.
zq7_retcode zq7_aux_offset(zq7_com_t* c, void* stream, zq7_saio_record* r, uint32_t i,
                           uint64_t base, uint64_t* out);
zq7_retcode zq7_group_find(zq7_com_t* c, void* stream, uint32_t sample, zq7_sbgp_record* r,
                           zq7_group_window** out);
zq7_retcode zq7_subsample_find(zq7_com_t* c, void* stream, uint32_t entry, uint32_t index,
                               zq7_subs_record* r, zq7_subsample_window** out);

struct zq7_aux_info {
  uint64_t fragment_payload_offset;
  uint32_t valid;
  uint8_t pic_type;
  uint8_t dependency_level;
  uint32_t encryption_flags;
  uint32_t aux_flags;
  uint32_t aux_info_type;
  uint32_t aux_info_type_parameter;
  uint32_t aux_size;
  uint64_t aux_offset;
  uint64_t rest_of_run;
};
zq7_retcode zq7_sample_aux_info(zq7_com_t* c, void* stream, bool rest_of_run,
                                zq7_fragment_track_state* frag, uint32_t sample, zq7_aux_info* out);

// ---- detail getters ----

struct zq7_traf_group {
  // A version 0 box has no parameter field, so the version is needed to tell a stored 0 from an
  // absent one.
  uint32_t version;
  uint32_t grouping_type;
  uint32_t grouping_type_parameter;
  uint32_t group_description_index;
};
zq7_retcode zq7_traf_group_of_sample(zq7_com_t* c, void* stream, zq7_sbgp_record* list,
                                     uint32_t n, uint32_t sample, zq7_traf_group* out);
zq7_retcode zq7_subs_entry_count(const zq7_subs_record* r, uint32_t* out);
zq7_retcode zq7_subs_entry_info(zq7_com_t* c, void* stream, zq7_subs_record* r, uint32_t e,
                                uint32_t* out_delta, uint32_t* out_count);
struct zq7_subsample_info {
  uint32_t size;
  uint8_t priority;
  uint8_t discardable;
};
zq7_retcode zq7_subs_subsample(zq7_com_t* c, void* stream, zq7_subs_record* r, uint32_t e,
                               uint32_t k, zq7_subsample_info* out);
