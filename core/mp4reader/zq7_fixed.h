/*
 * Decodes the leading fields of MP4 boxes into plain records. A caller passes a zq7_source with
 * the payload's offset and size, checks the returned zq7_retcode, and then works with integers in
 * host order. Parts of variable length, such as a handler name, the brand list or a table's
 * entries, are not copied: the record holds a zq7_extent that says where they lie. The functions
 * at the end take such a range in the stream and pick single brands or entries out of it.
 */
#pragma once
// Readers of fixed-layout box heads. Each checks its minimum length and version and
// fills a whole record; on failure the caller's record is untouched.

#include "core/mp4reader/zq7_tree.h"

// Where a payload lies: in the stream, or in a memory block (offsets index the block).
struct zq7_source {
  void* stream;
  const uint8_t* block;
};

// Version 0 stores the times and the duration in 32 bits (24-byte payload), version 1 in 64 bits
// (36 bytes); both widen into these fields.
struct zq7_mdhd_info {
  uint32_t version_flags;
  uint64_t creation_time, modification_time;
  uint32_t timescale;
  uint64_t duration;
  // Three letters of 5 bits, each less 0x60: 0x15C7 is 5, 14, 7, which spells "eng".
  uint16_t language;  // pad bit dropped
};

struct zq7_hdlr_info {
  uint32_t version_flags;
  uint32_t handler_type;
  // Runs to the end of the payload, so a closing zero counts: "V" and a zero give size 2.
  zq7_extent name;
};

struct zq7_vmhd_info {
  uint32_t version_flags;
  uint16_t graphics_mode;
  uint16_t opcolor[3];
};

struct zq7_smhd_info {
  uint32_t version_flags;
  // The bits of a signed 8.8 number in an unsigned field: 0xFF00 means -1.0, so convert to int16_t
  // before calculating.
  uint16_t balance;
};

struct zq7_mvhd_info {
  uint32_t version_flags;
  uint64_t creation_time, modification_time;
  uint32_t timescale;
  uint64_t duration;
  uint32_t rate;    // 16.16
  uint16_t volume;  // 8.8
  // Elements 2, 5 and 8 are 2.30 and the others 16.16, so 1.0 is 0x10000 in element 0 but
  // 0x40000000 in element 8.
  uint32_t matrix[9];
  uint32_t next_track_id;
};

struct zq7_tkhd_info {
  uint32_t version_flags;
  uint64_t creation_time, modification_time;
  uint32_t track_id;
  uint64_t duration;
  uint16_t layer, alternate_group, volume;
  uint32_t matrix[9];
  uint32_t width, height;  // 16.16
};

struct zq7_pssh_head {
  uint32_t version_flags;
  uint8_t system_id[16];
  // The stated length, cut to what the payload holds: 1000 stated with 5 bytes left gives size 5.
  zq7_extent data;
};

struct zq7_fullbox_head {
  uint32_t version_flags;
  zq7_extent body;
};

struct zq7_counted_head {
  uint32_t version_flags;
  uint32_t value;
  zq7_extent body;
};

struct zq7_ftyp_head {
  uint32_t major_brand;
  uint32_t minor_version;
  zq7_extent brands;
};

// Versions 0 and 1 are accepted; keep the version for the body, whose entries take 12 bytes in
// version 0 and 20 in version 1.
struct zq7_elst_head {
  uint32_t version_flags;
  uint32_t entry_count;
  zq7_extent body;
};

struct zq7_bloc_info {
  uint32_t version_flags;
  uint8_t base_location[256];
  uint8_t purchase_location[256];
};

struct zq7_profile_entry {
  uint32_t version_flags;
  uint32_t values[10];  // FPRF 1, VPRF 10, APRF 8, BPRF and PPRF 3 are used
};

struct zq7_mtdt_head {
  uint16_t entry_count;
  zq7_extent body;
};

struct zq7_metadata_entry_head {
  uint16_t first;
  uint16_t second;
  zq7_extent body;
};

struct zq7_mthd_info {
  uint32_t version_flags;
  uint32_t values[3];
};

// Selects the layout and so the least payload size: 12, 44, 36, 16 and 16 bytes in this order.
enum zq7_profile_kind : uint32_t {
  ZQ7_PROFILE_FPRF,
  ZQ7_PROFILE_VPRF,
  ZQ7_PROFILE_APRF,
  ZQ7_PROFILE_BPRF,
  ZQ7_PROFILE_PPRF,
};

zq7_retcode zq7_read_mdhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mdhd_info* out);
zq7_retcode zq7_read_hdlr(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_hdlr_info* out);
zq7_retcode zq7_read_vmhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_vmhd_info* out);
zq7_retcode zq7_read_smhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_smhd_info* out);
zq7_retcode zq7_read_mvhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mvhd_info* out);
zq7_retcode zq7_read_tkhd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_tkhd_info* out);
zq7_retcode zq7_read_pssh_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_pssh_head* out);
// "meta", "xml " and "pdin".
zq7_retcode zq7_read_fullbox_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                  uint64_t size, zq7_fullbox_head* out);
// "ainf", "dref", the maker's "PROF" head and "MDST".
zq7_retcode zq7_read_counted_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                  uint64_t size, zq7_counted_head* out);
zq7_retcode zq7_read_ftyp_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_ftyp_head* out);
zq7_retcode zq7_read_elst_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_elst_head* out);
zq7_retcode zq7_read_bloc(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_bloc_info* out);
zq7_retcode zq7_read_profile_entry(zq7_com_t* c, const zq7_source* s, zq7_profile_kind kind,
                                   uint64_t offset, uint64_t size, zq7_profile_entry* out);
// "MTDT" and "MTDF".
zq7_retcode zq7_read_mtdt_head(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                               zq7_mtdt_head* out);
zq7_retcode zq7_read_metadata_entry_head(zq7_com_t* c, const zq7_source* s, uint64_t offset,
                                         uint64_t size, zq7_metadata_entry_head* out);
zq7_retcode zq7_read_mthd(zq7_com_t* c, const zq7_source* s, uint64_t offset, uint64_t size,
                          zq7_mthd_info* out);

// Brands of "ftyp" and entries of "pdin".
zq7_retcode zq7_ftyp_has_brand(zq7_com_t* c, void* stream, uint64_t brands_offset,
                               uint64_t brands_length, uint32_t brand, uint32_t* out_flag);
// n counts from 1; 0 gives ZQ7_ERR_ARGUMENT and a number past the last brand ZQ7_ERR_ABSENT.
zq7_retcode zq7_ftyp_nth_brand(zq7_com_t* c, void* stream, uint64_t brands_offset,
                               uint64_t brands_length, uint32_t n, uint32_t* out_brand);
// An entry is two 32-bit words, so 8 bytes hold one; n follows the same rules as for brands.
zq7_retcode zq7_pdin_nth_entry(zq7_com_t* c, void* stream, uint64_t entries_offset,
                               uint64_t entries_length, uint32_t n, uint32_t* out_rate,
                               uint32_t* out_initial_delay);
