/*
 * Declares the readers that walk the movie box tree and the structures they fill with positions,
 * counts and key values. Control goes down from movie to track, media, media information and
 * sample table, and each level can also be entered directly with a payload offset and size. Output
 * structures must be zeroed first, because an extent with offset 0 means the box has not been
 * seen. Table entries stay in the stream.
 */
#pragma once
// Movie box, media box, track box and the media information and sample table boxes.

#include "core/mp4reader/zq7_groups.h"
#include "core/mp4reader/zq7_tree.h"

struct zq7_table {
  zq7_extent payload;  // presence
  uint32_t count;      // bounded by the box
  zq7_extent entries;
};

struct zq7_track_context {
  // Not set by the readers declared here.
  uint32_t track_number;
  zq7_extent track_reference;
  uint32_t elst_version_flags;
  uint32_t elst_entry_count;
  zq7_extent elst_entries;
  // Box type of the header that was found, such as smhd; 0 if none.
  uint32_t media_header_kind;
  zq7_extent media_header;
  uint32_t dref_count;
  zq7_extent dref_entries;
  // As declared in the box, not limited by its size.
  uint32_t stsd_count;
  zq7_extent stsd_entries;
  zq7_table stts;
  uint8_t ctts_version;
  zq7_table ctts;
  zq7_table stsc;
  uint32_t sample_size_kind;
  zq7_extent sample_size_payload;
  // If not 0, all samples have this size and sample_size_entries is not used.
  uint32_t constant_sample_size;
  // Bits per entry for stz2: 4, 8 or 16. It is 0 for stsz.
  uint32_t field_size;
  uint32_t sample_count;
  zq7_extent sample_size_entries;
  // stco or co64, which gives the entry width of 4 or 8 bytes.
  uint32_t chunk_offset_kind;
  zq7_table chunk_offsets;
  zq7_table stss;
  // This list and the next are owned and freed by zq7_release_track_context.
  zq7_sample_to_group* sbgp_head;
  zq7_sample_to_group* sbgp_tail;
  zq7_group_description* sgpd_head;
  zq7_group_description* sgpd_tail;
  zq7_track_context* next;
};

struct zq7_iods_head {
  uint32_t version_flags;
  zq7_extent body;
};

zq7_retcode zq7_read_movie_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_movie_record* movie);
// Either output may be null, and its boxes are then skipped.
zq7_retcode zq7_read_track_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_track_record* record,
                               zq7_track_context* context);
zq7_retcode zq7_read_media_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_track_record* record,
                               zq7_track_context* context);
zq7_retcode zq7_read_media_information(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                       uint64_t payload_size, zq7_track_context* context);
zq7_retcode zq7_read_sample_table(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                  uint64_t payload_size, zq7_track_context* context);
zq7_retcode zq7_read_movie_extends(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_movie_record* movie);
zq7_retcode zq7_read_iods_head(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_iods_head* out);
void zq7_release_track_context(zq7_com_t* c, zq7_track_context* context);
