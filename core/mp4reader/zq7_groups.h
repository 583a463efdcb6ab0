/*
 * Describes sample groups, track references and uuid boxes as plain records that readers fill from
 * a byte range of a stream, given as an offset and a length. A reader takes a record or holder
 * owned by the caller and hangs its results below it, and the release functions later take those
 * apart again. Lookups such as the one for a description entry or a protection scheme work on
 * lists already read and number from 1.
 */
#pragma once
// Sample groups ("sgpd", "sbgp"), track references and uuid lists of a byte range.

#include "core/mp4reader/zq7_stsd.h"

struct zq7_group_description_item {
  uint32_t length;
  uint8_t* bytes;  // owned; null when length is 0
};

struct zq7_group_description {
  uint32_t grouping_type;
  // Bounded by what the payload can hold rather than by the count it declares, so a huge declared
  // count reserves little.
  uint32_t slots;
  uint32_t entry_count;  // descriptions read
  zq7_group_description_item* descriptions;
  zq7_group_description* next;
};

struct zq7_sample_to_group {
  uint32_t version_flags;
  uint32_t grouping_type;
  uint32_t grouping_type_parameter;
  // Entries take 8 bytes each, so a declared 1000 over 16 bytes becomes 2.
  uint32_t entry_count;  // clamped to the payload
  zq7_sample_to_group* next;
};

// Which fields carry a value depends on grouping_type, so look at that first.
struct zq7_group_entry_info {
  uint32_t grouping_type;
  uint32_t protection_word;  // "seig": 24 bits, low byte isProtected
  uint8_t per_sample_iv_size;
  uint8_t kid[16];
  uint8_t level_independently_decodable;  // "tele"
};

struct zq7_track_id_node {
  uint32_t track_id;
  zq7_track_id_node* next;
};

struct zq7_track_reference {
  uint32_t reference_type;
  zq7_track_id_node* ids_head;
  zq7_track_id_node* ids_tail;
  zq7_track_reference* next;
};

struct zq7_track_references {
  zq7_track_reference* head;
  zq7_track_reference* tail;
};

struct zq7_foreign_uuid {
  zq7_extent box;
  zq7_extent payload;
  // Big-endian words: a type ending in bytes 0D 0E 0F 10 has 0x0D0E0F10 in the last one.
  uint32_t extended_type[4];
  zq7_foreign_uuid* next;
};

struct zq7_maker_uuid {
  uint32_t kind;
  zq7_extent box;
  zq7_extent payload;
  zq7_maker_uuid* next;
};

// As a type filter this accepts all track references instead of one reference type.
constexpr uint32_t kZq7AllTypes = 0xFFFFFFFFu;

zq7_retcode zq7_read_sgpd(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                          zq7_group_description* record);
zq7_retcode zq7_read_sbgp(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                          zq7_sample_to_group* record);
zq7_retcode zq7_group_description_header(const zq7_group_description* list, uint32_t n,
                                         uint32_t* out_type, uint32_t* out_count);
zq7_retcode zq7_group_description_entry(zq7_com_t* c, const zq7_group_description* list,
                                        uint32_t n, uint32_t i, zq7_group_entry_info* out);
zq7_retcode zq7_sample_to_group_header(const zq7_sample_to_group* list, uint32_t n,
                                       uint32_t* out_version, uint32_t* out_type,
                                       uint32_t* out_parameter);
void zq7_release_group_descriptions(zq7_com_t* c, zq7_group_description*& head,
                                    zq7_group_description*& tail);
// Frees what the record holds but not the record itself, which may live on the stack.
void zq7_release_group_description_items(zq7_com_t* c, zq7_group_description* record);

zq7_retcode zq7_read_track_references(zq7_com_t* c, void* stream, uint64_t offset,
                                      uint64_t length, uint32_t reference_type,
                                      zq7_track_references* holder);
void zq7_release_track_references(zq7_com_t* c, zq7_track_references* holder);

zq7_retcode zq7_read_foreign_uuids(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                   zq7_holder<zq7_foreign_uuid>* holder);
zq7_retcode zq7_read_maker_uuids(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                 uint32_t kind, zq7_holder<zq7_maker_uuid>* holder);

// A protected entry yields the scheme type of its protection record (cenc for an encv entry), a
// plain one its own type, such as avc1.
zq7_retcode zq7_protection_scheme_type(const zq7_sample_description* d, uint32_t n,
                                       uint32_t* out_type);
