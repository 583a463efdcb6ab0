/*
 * Readers parse these boxes into singly linked lists, and the release functions free the nodes
 * with the data they own. Stream readers take file positions, such as the body of a
 * zq7_child_entry, while block readers take a position inside memory already loaded. Most failures
 * part-way leave earlier entries in the holder, so release it after an error too;
 * zq7_read_mtsm_description adds only finished descriptions.
 */
#pragma once
// Contents of the maker's "MTDF", "MTDT" and "MTSM" boxes.

#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_track.h"

struct zq7_mtdf_entry {
  uint32_t tag;
  uint16_t value;  // low 15 bits
  uint16_t second;
  uint8_t* data;
  uint64_t data_length;
  zq7_mtdf_entry* next;
};

// in_memory, not data, tells whether the body was loaded, since an empty body may have null data.
struct zq7_mtdt_item {
  uint32_t tag;
  uint8_t top_bit;
  uint16_t value;
  uint16_t second;
  uint32_t in_memory;
  uint8_t* data;         // when in memory
  // Filled in for loaded items as well.
  uint64_t data_offset;  // when left in the file
  uint64_t data_size;
  zq7_mtdt_item* next;
};

struct zq7_item_value {
  uint32_t first;
  uint8_t second;
  uint16_t third;
};

struct zq7_pair {
  uint32_t a, b;
  zq7_pair* next;
};

// value comes from the table's head, not from a pair.
struct zq7_pair_table {
  uint32_t value;
  zq7_pair* head;
  zq7_pair* tail;
};

struct zq7_mdst_entry {
  uint32_t values[3];
  zq7_mdst_entry* next;
};

struct zq7_mthd_record {
  uint64_t first, second;
  uint32_t third;
};

// Owns all four parts. Each is null when its box was not found, so check before use.
struct zq7_mtsm_description {
  zq7_mthd_record* header;
  zq7_dref_list* data_references;
  zq7_sample_description* samples;
  zq7_holder<zq7_mdst_entry>* table;
  zq7_mtsm_description* next;
};

zq7_retcode zq7_read_mtdf_entries(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                  uint32_t declared_count, zq7_holder<zq7_mtdf_entry>* holder);
zq7_retcode zq7_read_mtdt_items(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                uint32_t declared_count, uint64_t memory_limit,
                                zq7_holder<zq7_mtdt_item>* holder);
zq7_retcode zq7_read_item_value(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                uint64_t size, zq7_item_value* out);
zq7_retcode zq7_lookup_item_value(zq7_com_t* c, void* stream, const zq7_child_entry* mtdt,
                                  zq7_item_value* out);
// Appends to holder, so start with an empty one.
zq7_retcode zq7_read_pair_table(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                uint64_t size, zq7_pair_table* holder);
zq7_retcode zq7_read_mdst_entries(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                  uint64_t size, uint32_t declared_count,
                                  zq7_holder<zq7_mdst_entry>* holder);
zq7_retcode zq7_read_mtsm_description(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                      zq7_holder<zq7_mtsm_description>* holder);

void zq7_release_mtdf_entries(zq7_com_t* c, zq7_holder<zq7_mtdf_entry>* holder);
void zq7_release_mtdt_items(zq7_com_t* c, zq7_holder<zq7_mtdt_item>* holder);
void zq7_release_mtsm_descriptions(zq7_com_t* c, zq7_holder<zq7_mtsm_description>* holder);
