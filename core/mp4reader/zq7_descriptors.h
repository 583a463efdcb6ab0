#pragma once
// MPEG-4 Systems descriptors inside "iods", "esds" and object descriptor stream samples.

#include "core/mp4reader/zq7_tree.h"

struct zq7_iods_record {
  uint16_t od_id;  // 10 bits
  uint8_t include_inline_profile_level;
  uint8_t od_profile_level, scene_profile_level, audio_profile_level, visual_profile_level,
      graphics_profile_level;
  uint32_t* es_track_id;  // owned; null without an ES ID inclusion
};

struct zq7_decoder_config_record {
  uint8_t object_type_indication;
  uint8_t stream_type;  // 6 bits
  uint8_t up_stream;    // 1 bit
  uint32_t buffer_size_db;
  uint32_t max_bitrate;
  uint32_t avg_bitrate;
};

struct zq7_esds_record {
  uint8_t* descriptors;  // owned: the bytes after the version and flags
  uint64_t descriptors_length;
  zq7_decoder_config_record* config;  // owned or null
  uint8_t* decoder_specific;          // owned or null
  uint64_t decoder_specific_length;
};

struct zq7_es_reference {
  uint32_t ref_index;
  zq7_es_reference* next;
};

struct zq7_ipmp_pointer_node {
  uint8_t descriptor_id;
  zq7_ipmp_pointer_node* next;
};

struct zq7_object_descriptor {
  uint16_t od_id;
  zq7_es_reference* refs_head;
  zq7_es_reference* refs_tail;
  zq7_ipmp_pointer_node* pointers_head;
  zq7_ipmp_pointer_node* pointers_tail;
  zq7_object_descriptor* next;
};

struct zq7_ipmp_descriptor_node {
  uint8_t descriptor_id;
  uint16_t ipmps_type;
  uint8_t* data;
  uint64_t data_length;
  zq7_ipmp_descriptor_node* next;
};

struct zq7_od_command {
  zq7_object_descriptor* od_head;
  zq7_object_descriptor* od_tail;
  zq7_ipmp_descriptor_node* ipmp_head;
  zq7_ipmp_descriptor_node* ipmp_tail;
};

// *out must be null on entry; it receives a new record.
zq7_retcode zq7_read_iods(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                          zq7_iods_record** out);
zq7_retcode zq7_read_iods_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size,
                              zq7_iods_record** out);
zq7_retcode zq7_read_es_chain(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size,
                              zq7_esds_record* record);
zq7_retcode zq7_read_od_command(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                zq7_od_command* record);

void zq7_release_iods(zq7_com_t* c, zq7_iods_record** record);
void zq7_release_esds(zq7_com_t* c, zq7_esds_record* record);
void zq7_release_od_command(zq7_com_t* c, zq7_od_command* record);
