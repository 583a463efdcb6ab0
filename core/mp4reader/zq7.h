/*
 * Declares the C++ calling surface for reading an MP4 file through caller-supplied callbacks.
 * Control starts with zq7_com_create, which takes the platform table. The resulting context and a
 * stream go to zq7_play_open, and the play handle it yields is the first argument of the file,
 * movie and track queries. Some box groups need a second, opaque handle that is opened from the
 * play handle and passed back together with it. Since the close calls for these take the play
 * handle too, close them before zq7_play_close, and destroy the context last.
 */
#pragma once
// Public interface of the MP4 box reader. Procedural: every operation returns a
// zq7_retcode, writes its outputs only on success and never throws.

#include <cstddef>
#include <cstdint>

typedef uint32_t zq7_retcode;

// Compare codes for equality, not by bits, because the values overlap: ZQ7_ERR_STREAM is 257,
// which is 256 + 1, so masking it with ZQ7_ERR_MEMORY or ZQ7_ERR_ARGUMENT also gives a nonzero
// result. The fixed underlying type makes the constants the same width as zq7_retcode.
enum : zq7_retcode {
  ZQ7_OK = 0,
  ZQ7_ERR_ARGUMENT = 1,
  ZQ7_ERR_KIND = 2,
  ZQ7_ERR_MEMORY = 256,
  ZQ7_ERR_STREAM = 257,
  ZQ7_ERR_ABSENT = 512,
  ZQ7_ERR_RANGE = 513,
  ZQ7_ERR_FORMAT = 4096,
  ZQ7_ERR_INTERNAL = 0x10000000,
};

// Platform primitives. Stream slots return 0 for success.
typedef int (*zq7_read_fn)(void* stream, void* dst, uint64_t count, uint64_t* done);
// The seek, tell and size slots receive the stream pointer given to zq7_play_open, not the user
// pointer of the table. Positions and sizes are 64-bit, so an implementation built on a 32-bit
// file API has to handle offsets of 4 GiB and more itself.
typedef int (*zq7_seek_fn)(void* stream, uint64_t offset, uint32_t origin);
typedef int (*zq7_tell_fn)(void* stream, uint64_t* position);
typedef int (*zq7_size_fn)(void* stream, uint64_t* size);
typedef void* (*zq7_alloc_fn)(void* user, uint64_t count);
typedef void (*zq7_free_fn)(void* user, void* block);
typedef int (*zq7_compare_string_fn)(void* user, const char* a, const char* b, uint64_t count);
// The destination capacity sits between dst and src, and the number of characters to copy comes
// last. Both are uint64_t, so an implementation that mixes them up still compiles.
typedef char* (*zq7_copy_string_fn)(void* user, char* dst, uint64_t dst_size, const char* src,
                                     uint64_t count);
typedef int (*zq7_compare_memory_fn)(void* user, const void* a, const void* b, uint64_t count);
// Has the same signature as the move and fill-free copy slots around it, with capacity before src
// and count after it. A thin wrapper over memcpy must therefore reorder its arguments, passing
// count and not dst_size as the length.
typedef void* (*zq7_copy_memory_fn)(void* user, void* dst, uint64_t dst_size, const void* src,
                                    uint64_t count);
typedef void* (*zq7_move_memory_fn)(void* user, void* dst, uint64_t dst_size, const void* src,
                                    uint64_t count);
typedef void* (*zq7_fill_memory_fn)(void* user, void* dst, int value, uint64_t count);

// Fourteen pointer-sized slots, in this order.
struct zq7_init {
  // Handed as first argument to the allocation, string and memory slots. The stream slots get the
  // stream instead, which lets one table serve several open files.
  void* user;
  zq7_read_fn read;
  zq7_read_fn read_alt;  // never called
  zq7_seek_fn seek;      // always called with origin 0
  zq7_tell_fn tell;      // never called
  zq7_size_fn size;
  zq7_alloc_fn alloc;
  zq7_free_fn free;
  zq7_compare_string_fn compare_string;  // never called
  zq7_copy_string_fn copy_string;        // never called
  zq7_compare_memory_fn compare_memory;
  // This slot and move_memory have identical types, so swapping them in an initializer compiles
  // without a warning. By C convention a copy may assume separate blocks, while a move has to cope
  // with overlapping ones.
  zq7_copy_memory_fn copy_memory;
  zq7_move_memory_fn move_memory;
  zq7_fill_memory_fn fill_memory;
};
// One data pointer plus thirteen function pointers, so 112 bytes with 8-byte pointers and 56 with
// 4-byte ones. The check catches an added or dropped slot and a platform whose function pointers
// differ in size from void*, but not two slots that have changed places.
static_assert(sizeof(zq7_init) == 14 * sizeof(void*), "platform table is fourteen slots");

struct zq7_com_t;

// Calendar form used in both directions by zq7_com_seconds_to_date and zq7_com_date_to_seconds.
// The lower bound of 1904 matches the MP4 epoch, midnight at the start of 1 January 1904 UTC, so
// Unix times need an offset of 2082844800 seconds before they can be compared with MP4 times.
struct zq7_com_date {
  uint16_t year;    // 1904 .. 65535
  uint16_t month;   // 1 .. 12
  uint16_t day;     // 1 .. 31
  uint16_t hour;    // 0 .. 23
  uint16_t minute;  // 0 .. 59
  uint16_t second;  // 0 .. 59, 60 accepted on input
};

// Two pools are reported separately, so one can be exhausted while the other still has room. Look
// at both free values when tracing a ZQ7_ERR_MEMORY result.
struct zq7_com_memory_usage {
  uint64_t pool1_limit;
  uint64_t pool1_in_use;
  uint64_t pool1_free;
  uint64_t pool2_limit;
  uint64_t pool2_in_use;
  uint64_t pool2_free;
};

// The context is the root object for the calls below. It is written through out_context, so a
// caller that ignores the return code may go on with a pointer that was not set.
zq7_retcode zq7_com_create(const zq7_init* table, zq7_com_t** out_context);
zq7_retcode zq7_com_destroy(zq7_com_t* context);
// Changes the unit of a time value, not the time itself: 180000 ticks at 90000 per second are 2
// seconds, which is 2000 at a scale of 1000. It takes no context and so works before
// zq7_com_create. The argument order is source scale first; both scales are uint32_t, so a swap
// goes unnoticed.
zq7_retcode zq7_com_rescale(uint64_t value, uint32_t from_scale, uint32_t to_scale, uint64_t* out);
zq7_retcode zq7_com_seconds_to_date(zq7_com_t* context, uint64_t seconds, zq7_com_date* out);
zq7_retcode zq7_com_date_to_seconds(zq7_com_t* context, const zq7_com_date* in,
                                    uint64_t* out_seconds);
// Usage is asked of the context, although the budget is stated in the options of zq7_play_open.
zq7_retcode zq7_com_get_memory_usage(zq7_com_t* context, zq7_com_memory_usage* out);

// ---- play handle: one file ----

struct zq7_play_t;
struct zq7_play_meta_t;
struct zq7_play_stsd_t;
struct zq7_play_elst_t;

// Passed once, at open time; zq7_play_set_config has its own record types for later changes. The
// zero budget is a special value that lifts the limits, so it must not be used to ask for the
// smallest possible footprint.
struct zq7_play_init_opt {
  uint64_t memory_budget;  // both pools; 0: no limits
  uint32_t pool2_percent;
  uint32_t scan_past_fragments;
  uint32_t fragment_mode;
};

// The kind tells zq7_play_set_config how to read its untyped record pointer. The compiler cannot
// check the pairing: kind 1 goes with zq7_play_config_table_end_time and kind 2 with
// zq7_play_config_fragment_percent. A mismatch would have the larger record read out of the
// smaller one.
enum : uint32_t { ZQ7_CONFIG_TABLE_END_TIME = 1, ZQ7_CONFIG_FRAGMENT_PERCENT = 2 };
struct zq7_play_config_table_end_time {
  // The track is named inside the record because zq7_play_set_config has no track parameter of its
  // own.
  uint32_t track_number;
  uint64_t value;
};
struct zq7_play_config_fragment_percent {
  uint32_t percent;
};

typedef uint32_t zq7_com_container_type;  // 1 file level, 2 movie level

// On success the caller owns the play handle and gives it back through zq7_play_close. The stream
// remains an opaque pointer that is passed on to the read, seek and size slots, so it has to stay
// valid while the play handle uses it.
zq7_retcode zq7_play_open(zq7_com_t* context, void* stream, const zq7_play_init_opt* options,
                          zq7_play_t** out_play, uint32_t* out_found_mask);
zq7_retcode zq7_play_close(zq7_play_t* play);
// Takes a track number, the reader's own way of addressing tracks, and not the track ID stored in
// the file. Convert an ID with zq7_play_get_track_no_by_track_id first; the two can differ, for
// example when a file holds just one track whose ID is 7.
zq7_retcode zq7_play_use_track(zq7_play_t* play, uint32_t track_number);
zq7_retcode zq7_play_unuse_track(zq7_play_t* play, uint32_t track_number);
zq7_retcode zq7_play_set_config(zq7_play_t* play, uint32_t kind, const void* record);

// The level picks between a meta box beside the movie box and one inside it. The handle identifies
// the chosen box afterwards, which is why the meta queries take no level.
zq7_retcode zq7_play_open_meta(zq7_play_t* play, zq7_com_container_type level,
                               zq7_play_meta_t** out);
zq7_retcode zq7_play_close_meta(zq7_play_t* play, zq7_play_meta_t* meta);
// The track is fixed when the handle is opened. Later sample description queries take the handle
// and an entry position n, but no track number.
zq7_retcode zq7_play_open_track_stsd(zq7_play_t* play, uint32_t track_number,
                                     zq7_play_stsd_t** out);
zq7_retcode zq7_play_close_track_stsd(zq7_play_t* play, zq7_play_stsd_t* stsd);
zq7_retcode zq7_play_open_track_elst(zq7_play_t* play, uint32_t track_number,
                                     zq7_play_elst_t** out);
zq7_retcode zq7_play_close_track_elst(zq7_play_t* play, zq7_play_elst_t* elst);

// ---- file- and movie-level queries ----

struct zq7_play_box_location {
  // The box span includes the header and the payload span does not. A 108-byte box with a plain
  // 8-byte header has 100 payload bytes. Use the payload fields instead of subtracting 8, because
  // a 64-bit size or a uuid type makes the header longer.
  uint64_t box_start, box_size, payload_offset, payload_length;
};
struct zq7_play_ftyp_info {
  uint32_t major_brand, minor_version;
};
struct zq7_play_mvhd_info {
  // Times and duration are 64 bits wide so that both the 32-bit and the 64-bit layout of the box
  // fit. Duration counts ticks of timescale: 1500 at a timescale of 600 is 2.5 seconds.
  uint64_t creation_time, modification_time;
  uint32_t timescale;
  uint64_t duration;
  // A 16.16 fixed-point number split into halves, so normal speed, 0x00010000, gives 1 and 0. The
  // volume below is split the same way from 8.8, where full volume 0x0100 gives 1 and 0. A
  // fraction half of 0x8000 stands for one half, not for a decimal 32768.
  uint16_t rate_integer, rate_fraction;
  uint8_t volume_integer, volume_fraction;
  // Fixed-point words kept unsigned. A negative coefficient needs a cast to int32_t before use:
  // 0xFFFF0000 in a 16.16 position is -1.0, as found in rotated video.
  uint32_t matrix[9];
  uint32_t next_track_id;
};
// Includes two gaps: 4 bytes after timescale to align duration and 2 after the volume bytes to
// align the matrix. The fields themselves take 74 bytes. Reordering or resizing a member shifts
// the offsets and may trip this check.
static_assert(sizeof(zq7_play_mvhd_info) == 80, "movie header record is 80 bytes");
struct zq7_play_extent_info {
  uint64_t offset, length;
};
struct zq7_play_meta_hdlr_info {
  // The name is given as a position and length, not as text, so there is no string here to free or
  // to print. The caller has to fetch the bytes itself.
  uint32_t handler_type;
  uint64_t name_offset, name_length;
};
struct zq7_play_vprf_info {
  uint32_t values[6];
  // For the word 0x07800438 a pair holds 0x0780 and 0x0438, or 1920 and 1080. To join the halves
  // again, cast the high one to uint32_t before shifting by 16; a uint16_t is promoted to int, and
  // a value from 0x8000 up would not fit after the shift.
  uint16_t pairs[4][2];  // high half first
};

zq7_retcode zq7_play_get_ftyp_info(zq7_play_t* play, zq7_play_ftyp_info* out);
// Two answers come back: the return code says whether the search could be done, and out_found says
// whether the brand is listed. Test both.
zq7_retcode zq7_play_find_ftyp_compatible_brand(zq7_play_t* play, uint32_t brand,
                                                uint32_t* out_found);
zq7_retcode zq7_play_get_ftyp_compatible_brand_num(zq7_play_t* play, uint32_t* out);
zq7_retcode zq7_play_get_ftyp_compatible_brand(zq7_play_t* play, uint32_t n, uint32_t* out);
// The bound in the parameter is not enforced by the compiler, since an array parameter is just a
// pointer. The caller must supply room for five counts; passing the address of a single uint32_t
// would be overrun.
zq7_retcode zq7_play_get_uuid_prof_entry_num(zq7_play_t* play, uint32_t out[5]);
zq7_retcode zq7_play_get_uuid_prof_vprf_info(zq7_play_t* play, uint32_t n, zq7_play_vprf_info* out);
zq7_retcode zq7_play_get_mvhd_info(zq7_play_t* play, zq7_play_mvhd_info* out);
zq7_retcode zq7_play_get_moov_location(zq7_play_t* play, zq7_play_box_location* out);
zq7_retcode zq7_play_get_track_num(zq7_play_t* play, uint32_t* out);
// Bridges the two ways of naming a track. Needed for IDs that come from the file, such as track
// references or the track_id of the header records, before they can be passed as a track_number.
zq7_retcode zq7_play_get_track_no_by_track_id(zq7_play_t* play, uint32_t track_id, uint32_t* out);
zq7_retcode zq7_play_get_trak_location(zq7_play_t* play, uint32_t track_number,
                                       zq7_play_box_location* out);
zq7_retcode zq7_play_get_meta_hdlr_info(zq7_play_t* play, zq7_play_meta_t* meta,
                                        zq7_play_meta_hdlr_info* out);
zq7_retcode zq7_play_get_meta_xml_info(zq7_play_t* play, zq7_play_meta_t* meta,
                                       zq7_play_extent_info* out);

// ---- sample description queries ----

struct zq7_play_visual_entry_info {
  uint32_t kind, entry_type, data_reference_index;
  uint16_t width, height;
  uint16_t horizontal_resolution_integer, horizontal_resolution_fraction;
  uint16_t vertical_resolution_integer, vertical_resolution_fraction;
  uint16_t frame_count;
  // Handle this as 32 raw bytes and not as a C string. In the MP4 layout the first byte counts the
  // characters that follow, at most 31, and a terminating zero is not guaranteed.
  uint8_t compressor_name[32];
  uint16_t depth;
};
struct zq7_play_audio_entry_info {
  uint32_t kind, entry_type, data_reference_index;
  uint16_t channel_count, sample_size;
  // The integer half has 16 bits, so it can express 48000 but not 96000. For higher rates the
  // codec-specific configuration has to be consulted.
  uint16_t sample_rate_integer, sample_rate_fraction;
};
struct zq7_play_avcc_info {
  uint8_t configuration_version, profile_indication, profile_compatibility, level_indication;
  // Stored as one less than the byte count of the NAL unit length prefix, so 3 means 4-byte
  // prefixes. Add 1 before using it to step through a sample.
  uint8_t length_size_minus_one;
  // The counts bound the position m in the size and data calls for parameter sets. Check
  // extension_present before reading the chroma, bit depth and SPS extension fields: a bit depth
  // field of 0 would otherwise pass for a real 8-bit depth, while 2 means 10 bits.
  uint32_t sps_count, pps_count, extension_present;
  uint8_t chroma_format, bit_depth_luma_minus8, bit_depth_chroma_minus8;
  uint32_t sps_ext_count;
};

zq7_retcode zq7_play_get_stsd_entry_num(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t* out);
// Ask for the type first, because the queries that follow are specific to a family of entries and
// their record layouts differ.
zq7_retcode zq7_play_get_stsd_entry_type(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                         uint32_t* out);
zq7_retcode zq7_play_get_stsd_visual_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd,
                                                       uint32_t n, zq7_play_visual_entry_info* out);
zq7_retcode zq7_play_get_stsd_audio_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd,
                                                      uint32_t n, zq7_play_audio_entry_info* out);
zq7_retcode zq7_play_get_stsd_avc1_avcc_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                             zq7_play_avcc_info* out);
// First half of a two-step pattern used for variable-length data: get the size, allocate that many
// bytes, then pass the same n and m with the buffer to the matching data call. The buffer belongs
// to the caller.
zq7_retcode zq7_play_get_stsd_avc1_sps_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                            uint32_t m, uint32_t* out);
zq7_retcode zq7_play_get_stsd_avc1_sps(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                       uint32_t m, uint32_t buffer_size, void* buffer);

// ---- track-level queries ----

struct zq7_play_tkhd_info {
  // A bit set, unlike most numbers here: in an MP4 track header bit 0 marks the track as enabled,
  // bit 1 as used in the movie and bit 2 as used in the preview, so 7 means all three.
  uint32_t flags;
  uint64_t creation_time, modification_time;
  uint32_t track_id;
  // Measured in the movie timescale of zq7_play_mvhd_info, not in the media timescale of
  // zq7_play_mdhd_info. With a movie scale of 600 and a media scale of 90000, the same 2 seconds
  // are 1200 here and 180000 there.
  uint64_t duration;
  uint16_t layer, alternate_group;
  uint8_t volume_integer, volume_fraction;
  uint32_t matrix[9];
  uint16_t width_integer, width_fraction, height_integer, height_fraction;
};
struct zq7_play_mdhd_info {
  uint64_t creation_time, modification_time;
  uint32_t timescale;
  uint64_t duration;
  // Packed code of three 5-bit letters, each stored as its ASCII value minus 0x60. For "und" these
  // are 21, 14 and 4, giving 0x55C4.
  uint16_t language;
};
struct zq7_play_hdlr_info {
  uint32_t handler_type;
  uint64_t name_offset, name_length;
};
struct zq7_play_elst_entry {
  // The two times of an edit use different units: segment_duration counts movie ticks and
  // media_time counts media ticks. media_time is signed because -1 marks an empty edit, a stretch
  // of the movie timeline during which the track shows nothing.
  uint64_t segment_duration;
  int64_t media_time;
  int16_t media_rate_integer, media_rate_fraction;
};

zq7_retcode zq7_play_get_tkhd_info(zq7_play_t* play, uint32_t track_number, zq7_play_tkhd_info* out);
zq7_retcode zq7_play_get_mdhd_info(zq7_play_t* play, uint32_t track_number, zq7_play_mdhd_info* out);
zq7_retcode zq7_play_get_hdlr_info(zq7_play_t* play, uint32_t track_number, zq7_play_hdlr_info* out);
zq7_retcode zq7_play_get_media_header_type(zq7_play_t* play, uint32_t track_number, uint32_t* out);
zq7_retcode zq7_play_get_elst_entry_num(zq7_play_t* play, zq7_play_elst_t* elst, uint32_t* out);
zq7_retcode zq7_play_get_elst_entry(zq7_play_t* play, zq7_play_elst_t* elst, uint32_t n,
                                    zq7_play_elst_entry* out);

// ---- sample position, timing and duration queries ----

// Auxiliary values of a fragment sample; zero for samples of the sample tables.
struct zq7_play_sample_aux {
  uint64_t fragment_payload_offset;
  uint32_t valid_parts;
  uint32_t trick_play[2];
  uint32_t encryption_flags;
  uint32_t auxiliary_flags;
  uint32_t auxiliary_type, auxiliary_parameter;
  uint32_t auxiliary_size;
  uint64_t auxiliary_offset;
  uint32_t rest_of_run;
};

struct zq7_play_sample_info {
  uint32_t size;
  uint64_t offset;
  uint32_t duration;
  uint32_t sync;
  // Carries the raw 32 bits, and composition_offset_signed tells how to read them. With the flag
  // set, 0xFFFFFC18 is -1000, so a sample decoded at 5000 is presented at 4000; read as unsigned
  // it would land billions of ticks later.
  uint32_t composition_offset;
  uint32_t composition_offset_signed;
  uint32_t sample_description_index;
  // These three fields describe what remains of the chunk and let a caller plan one larger read
  // instead of a lookup per sample. They go with the chunk_values argument of the lookup calls.
  uint64_t bytes_to_chunk_end;
  uint64_t time_to_chunk_end;
  uint32_t samples_to_chunk_end;
  zq7_play_sample_aux auxiliary;
};

zq7_retcode zq7_play_get_sample_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_sample_info_by_sampleno(zq7_play_t* play, uint32_t track, uint32_t sample,
                                                 uint32_t chunk_values, zq7_play_sample_info* out);
// Gives the start and length of a sample, so its end is their sum. Keep that sum in 64 bits, since
// the time is 64 bits wide and the duration is not.
zq7_retcode zq7_play_get_mediatime_by_sampleno(zq7_play_t* play, uint32_t track, uint32_t sample,
                                               uint64_t* out_time, uint32_t* out_duration);
// The sync output comes before the sample output and both are uint32_t pointers, so exchanging
// them compiles. out_time reports the time of the sample found, which can differ from the
// requested time when that falls inside a sample.
zq7_retcode zq7_play_get_sampleno_by_mediatime(zq7_play_t* play, uint32_t track, uint64_t time,
                                               uint32_t inclusive, uint32_t* out_sync,
                                               uint32_t* out_sample, uint64_t* out_time);
// The start time has its own output because zq7_play_sample_info has no field for it.
zq7_retcode zq7_play_get_sample_info_by_mediatime(zq7_play_t* play, uint32_t track, uint64_t time,
                                                  uint32_t inclusive, uint32_t chunk_values,
                                                  uint64_t* out_time, zq7_play_sample_info* out);
// Seeking needs this step: a decoder can start cleanly at a sync sample, whereas the sample at the
// wanted time may depend on earlier ones. direction chooses on which side to search.
zq7_retcode zq7_play_get_sync_sampleno(zq7_play_t* play, uint32_t track, uint32_t sample,
                                       uint32_t direction, uint32_t* out_sample,
                                       uint64_t* out_time);
zq7_retcode zq7_play_get_sync_mediatime(zq7_play_t* play, uint32_t track, uint64_t time,
                                        uint32_t inclusive, uint32_t direction, uint64_t* out_time);
// The inclusive flag stands before the time here, while the mediatime lookups take the time first.
// Swapped integers convert silently, and the time would be cut to 32 bits. The list must have been
// opened for the same track. Test out_empty before using out_media_time, as an empty edit has no
// media behind it.
zq7_retcode zq7_play_get_mediatime_by_movietime(zq7_play_t* play, uint32_t track,
                                                zq7_play_elst_t* elst, uint32_t inclusive,
                                                uint64_t movie_time, uint32_t* out_empty,
                                                uint64_t* out_media_time);
// The calc and get forms share their signatures for tracks and for the movie, so calling the wrong
// one goes unnoticed by the compiler. kind is a plain number with no named constants to check it
// against.
zq7_retcode zq7_play_calc_track_media_duration(zq7_play_t* play, uint32_t track, uint32_t kind,
                                               uint64_t* out);
zq7_retcode zq7_play_get_track_media_duration(zq7_play_t* play, uint32_t track, uint32_t kind,
                                              uint64_t* out);
zq7_retcode zq7_play_get_movie_media_duration(zq7_play_t* play, uint32_t kind, uint64_t* out);
zq7_retcode zq7_play_calc_movie_media_duration(zq7_play_t* play, uint32_t kind, uint64_t* out);

// ---- further sub-handles and their queries ----

struct zq7_play_tref_t;
struct zq7_play_dref_t;
struct zq7_play_box_list_t;
struct zq7_play_uuid_list_t;
struct zq7_play_uuid_4cc_list_t;

// The reference type is fixed at opening, so a track with references of two types needs two
// handles. The entries are track IDs, which have to go through zq7_play_get_track_no_by_track_id
// before use as track numbers.
zq7_retcode zq7_play_open_track_tref(zq7_play_t* play, uint32_t track_number, uint32_t type,
                                     zq7_play_tref_t** out);
zq7_retcode zq7_play_close_track_tref(zq7_play_t* play, zq7_play_tref_t* tref);
zq7_retcode zq7_play_open_track_dref(zq7_play_t* play, uint32_t track_number, zq7_play_dref_t** out);
zq7_retcode zq7_play_close_track_dref(zq7_play_t* play, zq7_play_dref_t* dref);
// Works on any byte range given, which allows walking down the box tree: pass the payload_offset
// and payload_length of a container box to list its children, then repeat with a child's own
// payload.
zq7_retcode zq7_play_open_box_list(zq7_play_t* play, uint64_t offset, uint64_t length,
                                   zq7_play_box_list_t** out);
zq7_retcode zq7_play_close_box_list(zq7_play_t* play, zq7_play_box_list_t* list);
zq7_retcode zq7_play_open_uuid_list(zq7_play_t* play, uint64_t offset, uint64_t length,
                                    zq7_play_uuid_list_t** out);
zq7_retcode zq7_play_close_uuid_list(zq7_play_t* play, zq7_play_uuid_list_t* list);
zq7_retcode zq7_play_open_uuid_4cc_list(zq7_play_t* play, uint64_t offset, uint64_t length,
                                        uint32_t fourcc, zq7_play_uuid_4cc_list_t** out);
zq7_retcode zq7_play_close_uuid_4cc_list(zq7_play_t* play, zq7_play_uuid_4cc_list_t* list);

struct zq7_play_box_entry {
  uint32_t type;
  uint64_t box_start, box_size, payload_offset, payload_length;
};
struct zq7_play_uuid_entry {
  uint64_t box_start, box_size, payload_offset, payload_length;
  // The 16-byte type is held as four words, while the system and key IDs in this header are byte
  // arrays. Converting between the two forms can depend on the byte order of the host, so do not
  // assume that a memcpy gives matching words.
  uint32_t extended_type[4];
};
struct zq7_play_dref_entry_info {
  // The two lengths size the buffers for zq7_play_get_dref_urn_name and
  // zq7_play_get_dref_location. In the MP4 format a "url " entry has a location but no name.
  uint32_t type, name_length, location_length;
};
struct zq7_play_pssh_info {
  uint8_t system_id[16];
  uint64_t data_offset, data_length;
  uint64_t box_start, box_size;
};
struct zq7_play_trex_info {
  // Fallback values for samples in movie fragments: a fragment that leaves out a duration, size or
  // flags relies on these, so they matter even if the sample tables are empty.
  uint32_t track_id, default_sample_description_index, default_sample_duration,
      default_sample_size, default_sample_flags;
};
struct zq7_play_ainf_info {
  uint32_t profile_version;
  uint64_t apid_offset, apid_length;
};
struct zq7_play_pdin_entry {
  // Each pair links a download rate in bytes per second with the delay in milliseconds to wait
  // before playing at that rate.
  uint32_t rate, initial_delay;
};
struct zq7_play_vmhd_info {
  uint16_t graphics_mode;
  uint16_t opcolor[3];
};
struct zq7_play_smhd_info {
  // An 8.8 number whose integer half is signed in the format but kept in a uint8_t. Full left,
  // -1.0 or 0xFF00, appears as 255 and 0, so cast the integer half to int8_t first.
  uint8_t balance_integer, balance_fraction;
};
struct zq7_play_iloc_info {
  // The size fields are widths in bytes of the numbers stored in the box. A width of 0 means that
  // the number is absent from the file and counts as zero.
  uint8_t version, offset_size, length_size, base_offset_size, index_size;
  uint32_t item_count;
};
struct zq7_play_iloc_item {
  uint16_t item_id, construction_method, data_reference_index;
  // Belongs to the item, not to its extents. In the MP4 format the two offsets add up: a base of
  // 4096 and an extent offset of 512 address byte 4608 of the source that construction_method
  // selects.
  uint64_t base_offset;
  uint32_t extent_count;
};
struct zq7_play_iloc_extent {
  uint64_t index, offset, length;
};

zq7_retcode zq7_play_get_box_entry_num(zq7_play_t* play, zq7_play_box_list_t* list, uint32_t* out);
zq7_retcode zq7_play_get_box_entry(zq7_play_t* play, zq7_play_box_list_t* list, uint32_t n,
                                   zq7_play_box_entry* out);
zq7_retcode zq7_play_get_uuid_entry_num(zq7_play_t* play, zq7_play_uuid_list_t* list, uint32_t* out);
zq7_retcode zq7_play_get_uuid_entry(zq7_play_t* play, zq7_play_uuid_list_t* list, uint32_t n,
                                    zq7_play_uuid_entry* out);
// Both the position and the record are returned, so the caller can go on from the place of the
// match instead of searching again.
zq7_retcode zq7_play_find_uuid_entry(zq7_play_t* play, zq7_play_uuid_list_t* list, uint32_t n,
                                     const uint32_t extended_type[4], uint32_t* out_position,
                                     zq7_play_uuid_entry* out);
zq7_retcode zq7_play_get_uuid_4cc_entry_num(zq7_play_t* play, zq7_play_uuid_4cc_list_t* list,
                                            uint32_t* out);
zq7_retcode zq7_play_get_uuid_4cc_entry(zq7_play_t* play, zq7_play_uuid_4cc_list_t* list,
                                        uint32_t n, zq7_play_box_entry* out);
zq7_retcode zq7_play_find_uuid_4cc_entry(zq7_play_t* play, zq7_play_uuid_4cc_list_t* list,
                                         uint32_t n, uint32_t fourcc, uint32_t* out_position,
                                         zq7_play_box_entry* out);
zq7_retcode zq7_play_get_tref_track_id_num(zq7_play_t* play, zq7_play_tref_t* tref, uint32_t* out);
zq7_retcode zq7_play_get_tref_track_id(zq7_play_t* play, zq7_play_tref_t* tref, uint32_t n,
                                       uint32_t* out);
zq7_retcode zq7_play_get_dref_entry_num(zq7_play_t* play, zq7_play_dref_t* dref, uint32_t* out);
zq7_retcode zq7_play_get_dref_entry_info(zq7_play_t* play, zq7_play_dref_t* dref, uint32_t n,
                                         zq7_play_dref_entry_info* out);
zq7_retcode zq7_play_get_dref_urn_name(zq7_play_t* play, zq7_play_dref_t* dref, uint32_t n,
                                       uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_dref_location(zq7_play_t* play, zq7_play_dref_t* dref, uint32_t n,
                                       uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_vmhd_info(zq7_play_t* play, uint32_t track_number, zq7_play_vmhd_info* out);
zq7_retcode zq7_play_get_smhd_info(zq7_play_t* play, uint32_t track_number, zq7_play_smhd_info* out);

zq7_retcode zq7_play_get_pdin_entry_num(zq7_play_t* play, uint32_t* out);
zq7_retcode zq7_play_get_pdin_entry(zq7_play_t* play, uint32_t n, zq7_play_pdin_entry* out);
// No size is passed, so the caller must provide the full 512 bytes.
zq7_retcode zq7_play_get_bloc_info(zq7_play_t* play, uint8_t out[512]);
zq7_retcode zq7_play_get_uuid_lici_entry_num(zq7_play_t* play, uint32_t* out);
zq7_retcode zq7_play_get_uuid_lici_entry(zq7_play_t* play, uint32_t n, zq7_play_box_entry* out);
zq7_retcode zq7_play_get_mdri_location(zq7_play_t* play, zq7_play_box_location* out);
zq7_retcode zq7_play_get_uuid_mtsd_location(zq7_play_t* play, zq7_play_box_location* out);
zq7_retcode zq7_play_get_uuid_508e0cf1_location(zq7_play_t* play, zq7_play_box_location* out);
zq7_retcode zq7_play_get_moov_free_location(zq7_play_t* play, zq7_play_box_location* out);
zq7_retcode zq7_play_get_ainf_info(zq7_play_t* play, zq7_play_ainf_info* out);
zq7_retcode zq7_play_get_mehd_info(zq7_play_t* play, uint64_t* out);
zq7_retcode zq7_play_get_trex_info(zq7_play_t* play, uint32_t track_number, zq7_play_trex_info* out);
zq7_retcode zq7_play_get_pssh_num(zq7_play_t* play, uint32_t* out);
zq7_retcode zq7_play_get_pssh_info(zq7_play_t* play, uint32_t n, zq7_play_pssh_info* out);
zq7_retcode zq7_play_get_meta_iloc_info(zq7_play_t* play, zq7_play_meta_t* meta, zq7_play_iloc_info* out);
zq7_retcode zq7_play_get_meta_iloc_item(zq7_play_t* play, zq7_play_meta_t* meta, uint32_t n,
                                        zq7_play_iloc_item* out);
zq7_retcode zq7_play_get_meta_iloc_extent(zq7_play_t* play, zq7_play_meta_t* meta, uint32_t n,
                                          uint32_t m, zq7_play_iloc_extent* out);
zq7_retcode zq7_play_get_meta_idat_location(zq7_play_t* play, zq7_play_meta_t* meta,
                                            zq7_play_box_location* out);

// ---- further sample description queries ----

struct zq7_play_simple_entry_info {
  uint32_t kind, entry_type, data_reference_index;
};
struct zq7_play_grap_entry_info {
  uint32_t kind, entry_type, data_reference_index;
  uint16_t values16[3];
  uint16_t values32[2][2];  // (high, low)
  uint16_t further16[2];
  uint8_t value8;
};
struct zq7_play_subt_entry_info {
  uint32_t kind, entry_type, data_reference_index;
  // Three lengths for three strings, which size the buffers in the request array of
  // zq7_play_get_stsd_subt_sample_entry_strings. Test btrt_present before asking for the bit rate
  // record of the entry.
  uint32_t namespace_length, schema_location_length, mime_types_length;
  uint32_t btrt_present;
};
struct zq7_play_string_request {
  uint32_t buffer_size;
  void* buffer;
};
struct zq7_play_esds_decoder_config {
  uint8_t object_type_indication, stream_type, up_stream;
  uint32_t buffer_size_db, max_bitrate, avg_bitrate;
  // Length for the buffer of zq7_play_get_stsd_esds_decoder_specific_info, which returns that
  // inner part alone. zq7_play_get_stsd_esds_size belongs to the wider esds data instead, so the
  // two sizes are not interchangeable.
  uint32_t decoder_specific_info_length;
};
struct zq7_play_ddts_info {
  uint32_t sampling_frequency, max_bitrate, avg_bitrate;
  uint8_t pcm_sample_depth, frame_duration, stream_construction, core_lfe_present, core_layout;
  uint16_t core_size;
  uint8_t stereo_downmix, representation_type;
  uint16_t channel_layout;
};
struct zq7_play_dac3_info {
  // These are bitstream codes, not ready values. An fscod of 0 means 48 kHz, and acmod 7 means
  // three front and two rear channels, which together with lfeon 1 makes 5.1.
  uint8_t fscod, bsid, bsmod, acmod, lfeon, bit_rate_code;
};
struct zq7_play_dec3_info {
  uint16_t data_rate;
  uint8_t independent_substreams, fscod, bsid, after_bsid, acmod, lfeon;
  // chan_loc describes the channels that dependent substreams add, so it has meaning just when
  // dependent_substreams is nonzero.
  uint16_t dependent_substreams, chan_loc;
};
struct zq7_play_3stp_info {
  uint8_t mode, value;
  uint16_t values[3];
};
struct zq7_play_btrt_info {
  // The buffer size is in bytes while both rates are in bits per second, so divide a rate by 8
  // before relating it to the buffer.
  uint32_t buffer_size_db, max_bitrate, avg_bitrate;
};
struct zq7_play_tenc_info {
  uint32_t default_is_protected;
  // Length of the initialization vector stored with each sample, 8 or 16 bytes. In protected
  // content a 0 means that a constant vector is used, and this record has no field for one.
  uint8_t default_per_sample_iv_size;
  uint8_t default_kid[16];
};

zq7_retcode zq7_play_get_stsd_ddts_audio_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                           zq7_play_audio_entry_info* out);
zq7_retcode zq7_play_get_stsd_dac3_audio_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                           zq7_play_audio_entry_info* out);
zq7_retcode zq7_play_get_stsd_dec3_audio_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                           zq7_play_audio_entry_info* out);
zq7_retcode zq7_play_get_stsd_grap_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_grap_entry_info* out);
zq7_retcode zq7_play_get_stsd_odsm_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_simple_entry_info* out);
zq7_retcode zq7_play_get_stsd_bkdt_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_simple_entry_info* out);
zq7_retcode zq7_play_get_stsd_pkdt_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_simple_entry_info* out);
zq7_retcode zq7_play_get_stsd_meta_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_simple_entry_info* out);
zq7_retcode zq7_play_get_stsd_subt_sample_entry_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                     zq7_play_subt_entry_info* out);
zq7_retcode zq7_play_get_stsd_subt_sample_entry_strings(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                        zq7_play_string_request request[3]);
zq7_retcode zq7_play_get_stsd_entry_child_extent(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                 zq7_play_extent_info* out);
zq7_retcode zq7_play_get_stsd_esds_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t* out);
zq7_retcode zq7_play_get_stsd_esds_data(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                        uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_stsd_esds_decoder_config(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                  zq7_play_esds_decoder_config* out);
zq7_retcode zq7_play_get_stsd_esds_decoder_specific_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                                         uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_stsd_avc1_pps_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                            uint32_t* out);
zq7_retcode zq7_play_get_stsd_avc1_pps(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                       uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_stsd_avc1_spsext_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                               uint32_t* out);
zq7_retcode zq7_play_get_stsd_avc1_spsext(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                          uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_stsd_3dds_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t* out);
zq7_retcode zq7_play_get_stsd_3dds_data(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                        uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_stsd_ddts_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, zq7_play_ddts_info* out);
zq7_retcode zq7_play_get_stsd_dac3_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, zq7_play_dac3_info* out);
zq7_retcode zq7_play_get_stsd_dec3_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, zq7_play_dec3_info* out);
zq7_retcode zq7_play_get_stsd_grap_3stp_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                             zq7_play_3stp_info* out);
zq7_retcode zq7_play_get_stsd_subt_btrt_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n,
                                             zq7_play_btrt_info* out);
// An entry can hold more than one protection box, so the calls below take m for the box in
// addition to n for the entry.
zq7_retcode zq7_play_get_stsd_sinf_num(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t* out);
zq7_retcode zq7_play_get_stsd_sinf_size(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                        uint32_t* out);
zq7_retcode zq7_play_get_stsd_sinf_data(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                        uint32_t buffer_size, void* buffer);
// A protected entry shows a generic type such as "encv" in the sample description. The value
// returned here is the original format, which is what the choice of decoder has to be based on.
zq7_retcode zq7_play_get_stsd_sinf_frma_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                             uint32_t* out);
zq7_retcode zq7_play_get_stsd_sinf_tenc_info(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                             zq7_play_tenc_info* out);
zq7_retcode zq7_play_get_stsd_sinf_location(zq7_play_t* play, zq7_play_stsd_t* stsd, uint32_t n, uint32_t m,
                                            zq7_play_box_location* out);
// ---- sample group and fragment detail queries (handles opened with fragment_mode 1) ----

struct zq7_play_sbgp_info {
  uint32_t version, grouping_type, grouping_type_parameter, reserved;
};
struct zq7_play_sgpd_info {
  uint32_t grouping_type, entry_count;
};
// "seig": 24-bit word, IV size and KID; "tele": the flag in the last byte.
struct zq7_play_group_entry {
  uint32_t grouping_type;
  // Which fields count depends on grouping_type: this word, the IV size and the KID belong to
  // "seig", the last byte to "tele". Check the type before reading either part.
  uint32_t protection_word;
  uint8_t per_sample_iv_size;
  uint8_t kid[16];
  uint8_t reserved[6];
  uint8_t level_independently_decodable;
};
// Two 4-byte words followed by 24 single bytes, 1 + 16 + 6 + 1, so there is no padding. The
// reserved bytes bring the flag to offset 31, and removing them would change the record size.
static_assert(sizeof(zq7_play_group_entry) == 32, "group entry record is 32 bytes");
struct zq7_play_traf_sbgp_sample_info {
  // In the MP4 format an index of 0 means that the sample is in no group. In a fragment, indexes
  // above 0x10000 refer to the descriptions of that fragment, so 0x10001 is its first one, while
  // smaller values refer to those of the track.
  uint32_t version, grouping_type, grouping_type_parameter, group_description_index;
};
struct zq7_play_subs_entry_info {
  // A distance from the previous entry, not a sample number. Deltas of 1 and 3 describe samples 1
  // and 4, so the deltas have to be added up from the first entry.
  uint32_t sample_delta, subsample_count;
};
struct zq7_play_subsample_info {
  // No offset is stored. A subsample starts at the sum of the sizes before it: after sizes of 100
  // and 40 the third begins at byte 140 of the sample.
  uint32_t subsample_size;
  uint8_t subsample_priority, discardable;
};

zq7_retcode zq7_play_get_sbgp_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_sbgp_info(zq7_play_t* play, uint32_t track, uint32_t n, zq7_play_sbgp_info* out);
zq7_retcode zq7_play_get_sgpd_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_sgpd_info(zq7_play_t* play, uint32_t track, uint32_t n, zq7_play_sgpd_info* out);
// n picks the description box and i an entry in it, with entry_count from zq7_play_get_sgpd_info
// as the bound. The video, audio and subtitle forms share one signature and record, so the caller
// has to match the form to the track's media type.
zq7_retcode zq7_play_get_sgpd_video_entry(zq7_play_t* play, uint32_t track, uint32_t n, uint32_t i,
                                          zq7_play_group_entry* out);
zq7_retcode zq7_play_get_sgpd_audio_entry(zq7_play_t* play, uint32_t track, uint32_t n, uint32_t i,
                                          zq7_play_group_entry* out);
zq7_retcode zq7_play_get_sgpd_subt_entry(zq7_play_t* play, uint32_t track, uint32_t n, uint32_t i,
                                         zq7_play_group_entry* out);
// The traf calls take a track but no fragment number, so the caller cannot choose a fragment
// through their arguments.
zq7_retcode zq7_play_get_traf_sbgp_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_traf_sbgp_sample_info(zq7_play_t* play, uint32_t track, uint32_t n,
                                               zq7_play_traf_sbgp_sample_info* out);
zq7_retcode zq7_play_get_traf_sgpd_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_traf_sgpd_info(zq7_play_t* play, uint32_t track, uint32_t n,
                                        zq7_play_sgpd_info* out);
zq7_retcode zq7_play_get_traf_sgpd_video_entry(zq7_play_t* play, uint32_t track, uint32_t n,
                                               uint32_t i, zq7_play_group_entry* out);
zq7_retcode zq7_play_get_traf_sgpd_audio_entry(zq7_play_t* play, uint32_t track, uint32_t n,
                                               uint32_t i, zq7_play_group_entry* out);
zq7_retcode zq7_play_get_traf_sgpd_subt_entry(zq7_play_t* play, uint32_t track, uint32_t n,
                                              uint32_t i, zq7_play_group_entry* out);
zq7_retcode zq7_play_get_traf_subs_entry_num(zq7_play_t* play, uint32_t track, uint32_t* out);
zq7_retcode zq7_play_get_traf_subs_entry_info(zq7_play_t* play, uint32_t track, uint32_t e,
                                              zq7_play_subs_entry_info* out);
zq7_retcode zq7_play_get_traf_subs_subsample_info(zq7_play_t* play, uint32_t track, uint32_t e,
                                                  uint32_t k, zq7_play_subsample_info* out);
// Fills the same record as the sample description query, so code that handles an AVC configuration
// can serve both. The counts again bound m in the size and data calls below.
zq7_retcode zq7_play_get_traf_avcn_info(zq7_play_t* play, uint32_t track, zq7_play_avcc_info* out);
zq7_retcode zq7_play_get_traf_avcn_sps_size(zq7_play_t* play, uint32_t track, uint32_t m, uint32_t* out);
zq7_retcode zq7_play_get_traf_avcn_pps_size(zq7_play_t* play, uint32_t track, uint32_t m, uint32_t* out);
zq7_retcode zq7_play_get_traf_avcn_spsext_size(zq7_play_t* play, uint32_t track, uint32_t m,
                                               uint32_t* out);
zq7_retcode zq7_play_get_traf_avcn_sps(zq7_play_t* play, uint32_t track, uint32_t m,
                                       uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_traf_avcn_pps(zq7_play_t* play, uint32_t track, uint32_t m,
                                       uint32_t buffer_size, void* buffer);
zq7_retcode zq7_play_get_traf_avcn_spsext(zq7_play_t* play, uint32_t track, uint32_t m,
                                          uint32_t buffer_size, void* buffer);
