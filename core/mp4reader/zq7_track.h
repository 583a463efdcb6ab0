/*
 * Declares the lists that the reader fills for edits, item locations, box ranges and data
 * references, with the functions that fill, query and release them. Readers append to a holder
 * owned by the caller, which should start zeroed. Several of them keep the entries read before an
 * error, so release the holder after failures too. Data references and iloc items own further
 * memory and need their own release functions.
 */
#pragma once
// Structures a track or a metadata box points to: edit lists, meta children with the item
// location table, box lists of a range and data reference entries.

#include "core/mp4reader/zq7_tree.h"

// Both versions end up in these widths; the 32-bit media time is sign-extended.
struct zq7_edit {
  uint64_t segment_duration;
  int64_t media_time;  // -1 for an empty edit
  int16_t media_rate_integer;
  int16_t media_rate_fraction;
  zq7_edit* next;
};

// zq7_read_edit_list touches only head and tail; the track number is left to the caller.
struct zq7_edit_list {
  uint32_t track_number;
  zq7_edit* head;
  zq7_edit* tail;
};

// The index is read only in version 1 and is 0 otherwise.
struct zq7_iloc_extent {
  uint64_t index;
  uint64_t offset;
  uint64_t length;
  zq7_iloc_extent* next;
};

struct zq7_iloc_item {
  uint16_t item_id;
  uint8_t construction_method;
  uint16_t data_reference_index;
  uint64_t base_offset;
  zq7_iloc_extent* extents_head;
  zq7_iloc_extent* extents_tail;
  zq7_iloc_item* next;
};

struct zq7_iloc {
  uint32_t version_flags;
  // Four widths of 4 bits, from the top: offset, length, base offset, index.
  uint16_t size_word;
  zq7_iloc_item* head;
  zq7_iloc_item* tail;
};

struct zq7_metadata_record {
  zq7_extent handler;
  uint32_t handler_type;
  zq7_extent handler_name;
  // Despite their names, xml_box and iloc_box hold the payload without the box header, whereas
  // idat_box covers the whole box.
  zq7_extent xml_box;
  zq7_extent xml_text;
  zq7_extent iloc_box;
  uint8_t iloc_version, offset_size, length_size, base_offset_size, index_size;
  zq7_iloc_item* items_head;
  zq7_iloc_item* items_tail;
  zq7_extent idat_box;
  zq7_extent idat_payload;
};

struct zq7_box_entry {
  uint32_t type;
  uint64_t start, size, payload_offset, payload_size;  // "uuid": payload after the extended type
  zq7_box_entry* next;
};

struct zq7_box_list {
  zq7_box_entry* head;
  zq7_box_entry* tail;
};

struct zq7_dref_entry {
  uint32_t type;
  uint8_t* first;  // "url " location or "urn " name
  // Counts the NUL, so 1 is an empty string and 0 means that none was stored.
  uint64_t first_length;
  uint8_t* second;  // "urn " location
  uint64_t second_length;
  zq7_dref_entry* next;
};

struct zq7_dref_list {
  zq7_dref_entry* head;
  zq7_dref_entry* tail;
};

zq7_retcode zq7_read_edit_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                               uint32_t version, uint32_t declared_count, zq7_edit_list* holder);
zq7_retcode zq7_read_iloc(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                          zq7_iloc* out);
zq7_retcode zq7_read_meta_children(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                   zq7_metadata_record* record);
zq7_retcode zq7_read_box_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                              zq7_box_list* holder);
zq7_retcode zq7_read_data_references(zq7_com_t* c, void* stream, uint64_t offset,
                                     uint64_t length, uint32_t declared_count,
                                     zq7_dref_list* holder);
zq7_retcode zq7_read_data_references_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                         uint64_t length, uint32_t declared_count,
                                         zq7_dref_list* holder);

void zq7_release_iloc_items(zq7_com_t* c, zq7_iloc_item*& head, zq7_iloc_item*& tail);
void zq7_release_metadata_record(zq7_com_t* c, zq7_metadata_record* record);
void zq7_release_data_references(zq7_com_t* c, zq7_dref_list* holder);

// Getters over data reference entries and subtitle sample entries.
struct zq7_dref_info {
  uint32_t type;
  uint64_t name_length;
  uint64_t location_length;
};
zq7_retcode zq7_dref_entry_info(const zq7_dref_entry* e, zq7_dref_info* out);
zq7_retcode zq7_dref_location(zq7_com_t* c, const zq7_dref_entry* e, uint8_t* buffer,
                              uint64_t buffer_size);

// The forward declaration is enough for the getter below and spares users of this header the
// sample description header.
struct zq7_sample_entry;
struct zq7_string_buffer {
  uint64_t capacity;
  uint8_t* buffer;
};
// Namespace, schema location and auxiliary MIME types, in that order.
zq7_retcode zq7_subtitle_strings(zq7_com_t* c, const zq7_sample_entry* e, zq7_string_buffer (&out)[3]);
