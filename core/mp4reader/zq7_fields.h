#pragma once
// Field readers over a memory buffer: sample entry heads, their child boxes and the
// MPEG-4 descriptors inside them. Each reads the head at pos with avail bytes left and
// reports where what follows begins (rest_pos, rest_size).

#include "core/mp4reader/zq7_tree.h"

struct zq7_rest {
  uint64_t rest_pos;
  uint64_t rest_size;
};

struct zq7_iod_head : zq7_rest {
  uint16_t od_word;  // ObjectDescriptorID (top 10 bits) and flags
  uint8_t od_profile_level, scene_profile_level, audio_profile_level, visual_profile_level,
      graphics_profile_level;
};

struct zq7_es_id_inc : zq7_rest {
  uint32_t track_id;
};

struct zq7_stsd_head : zq7_rest {
  uint32_t version_flags;
  uint32_t entry_count;
};

struct zq7_od_head : zq7_rest {
  uint16_t od_word;
};

struct zq7_es_id_ref : zq7_rest {
  uint16_t ref_index;
};

struct zq7_ipmp_pointer : zq7_rest {
  uint8_t descriptor_id;
};

struct zq7_ipmp_descriptor : zq7_rest {
  uint8_t descriptor_id;
  uint16_t ipmps_type;
  uint8_t* data;  // owned
  uint64_t data_length;
};

struct zq7_visual_entry : zq7_rest {
  uint16_t data_reference_index;
  uint16_t width, height;
  uint32_t horizresolution, vertresolution;
  uint16_t frame_count;
  uint8_t compressorname[32];
  uint16_t depth;
};

struct zq7_audio_entry : zq7_rest {
  uint16_t data_reference_index;
  uint16_t channelcount, samplesize;
  uint32_t samplerate;  // 16.16, or the integer part for the short form
};

struct zq7_graphics_entry : zq7_rest {
  uint16_t data_reference_index;
  uint16_t value8, value12, value14;
  uint32_t value16, value20;
  uint16_t value24, value26;
  uint8_t value28;
};

// "odsm" and "meta" (8-byte heads), "BKDT" and "PKDT" (12-byte heads).
enum zq7_plain_entry_kind : uint32_t { ZQ7_ENTRY_ODSM, ZQ7_ENTRY_META, ZQ7_ENTRY_BKDT, ZQ7_ENTRY_PKDT };
struct zq7_plain_entry : zq7_rest {
  uint16_t data_reference_index;
};

// A string inside the buffer; length counts the terminator, so an empty one has length 1.
struct zq7_string_ref {
  uint64_t pos;
  uint64_t length;
};

struct zq7_subtitle_entry : zq7_rest {
  uint16_t data_reference_index;
  zq7_string_ref name_space, schema_location, auxiliary_mime_types;
};

struct zq7_esds_head : zq7_rest {
  uint32_t version_flags;
};

struct zq7_es_descriptor : zq7_rest {
  uint16_t es_id;
  uint8_t flags;
  uint16_t depends_on_es_id;
  uint8_t* url;  // owned
  uint64_t url_length;
  uint16_t ocr_es_id;
};

struct zq7_decoder_config : zq7_rest {
  uint8_t object_type_indication;
  uint8_t stream_type_byte;
  uint32_t buffer_size_db;
  uint32_t max_bitrate, avg_bitrate;
};

struct zq7_parameter_set {
  uint16_t length;
  uint8_t* data;  // owned
  zq7_parameter_set* next;
};

struct zq7_parameter_sets {
  zq7_parameter_set* head;
  zq7_parameter_set* tail;
};

struct zq7_avc_config : zq7_rest {
  uint8_t configuration_version, profile_indication, profile_compatibility, level_indication;
  uint8_t length_size_byte;  // low 2 bits: lengthSizeMinusOne
  uint8_t sps_count_byte;    // low 5 bits: numOfSequenceParameterSets
  zq7_parameter_sets sps;
  uint8_t pps_count;
  zq7_parameter_sets pps;
  uint32_t has_extension;
  uint8_t chroma_format, bit_depth_luma_minus8, bit_depth_chroma_minus8, sps_ext_count;
  zq7_parameter_sets sps_ext;
};

struct zq7_stereo_property : zq7_rest {
  uint8_t mode;
  uint8_t value;
  uint16_t values[3];  // modes 1 and 2 only
};

struct zq7_frma : zq7_rest {
  uint32_t data_format;
};

struct zq7_schm : zq7_rest {
  uint32_t version_flags;
  uint32_t scheme_type, scheme_version;
  zq7_string_ref scheme_uri;  // length 0 when absent
};

struct zq7_tenc : zq7_rest {
  uint32_t version_flags;
  uint32_t default_is_protected;
  uint8_t default_per_sample_iv_size;
  uint8_t default_kid[16];
};

struct zq7_stvi : zq7_rest {
  uint32_t version_flags;
  uint32_t single_view_allowed_word;
  uint32_t stereo_scheme;
  uint32_t length;
  uint8_t* stereo_indication_type;  // owned, length bytes
};

struct zq7_btrt : zq7_rest {
  uint32_t buffer_size_db, max_bitrate, avg_bitrate;
};

struct zq7_ddts : zq7_rest {
  uint32_t sampling_frequency, max_bitrate, avg_bitrate;
  uint8_t pcm_sample_depth, byte13;
  uint32_t value14;  // 24 bits
  uint16_t value17;
};

struct zq7_dac3 : zq7_rest {
  uint32_t packed;  // 24 bits
};

struct zq7_dec3 : zq7_rest {
  uint16_t data_rate_word;
  uint16_t substream_word;
  uint16_t dependent_word;  // num_dep_sub and chan_loc
};

#define ZQ7_FIELD_READER(name, record)                                                 \
  zq7_retcode zq7_read_##name(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail, \
                              record* out)
ZQ7_FIELD_READER(iod_head, zq7_iod_head);
ZQ7_FIELD_READER(es_id_inc, zq7_es_id_inc);
ZQ7_FIELD_READER(stsd_head, zq7_stsd_head);
ZQ7_FIELD_READER(od_head, zq7_od_head);
ZQ7_FIELD_READER(es_id_ref, zq7_es_id_ref);
ZQ7_FIELD_READER(ipmp_pointer, zq7_ipmp_pointer);
ZQ7_FIELD_READER(ipmp_descriptor, zq7_ipmp_descriptor);
ZQ7_FIELD_READER(visual_entry, zq7_visual_entry);
ZQ7_FIELD_READER(audio_entry, zq7_audio_entry);
ZQ7_FIELD_READER(audio_entry_short, zq7_audio_entry);
ZQ7_FIELD_READER(graphics_entry, zq7_graphics_entry);
ZQ7_FIELD_READER(subtitle_entry, zq7_subtitle_entry);
ZQ7_FIELD_READER(esds_head, zq7_esds_head);
ZQ7_FIELD_READER(es_descriptor, zq7_es_descriptor);
ZQ7_FIELD_READER(decoder_config, zq7_decoder_config);
ZQ7_FIELD_READER(avc_config, zq7_avc_config);
ZQ7_FIELD_READER(stereo_property, zq7_stereo_property);
ZQ7_FIELD_READER(frma, zq7_frma);
ZQ7_FIELD_READER(schm, zq7_schm);
ZQ7_FIELD_READER(tenc, zq7_tenc);
ZQ7_FIELD_READER(stvi, zq7_stvi);
ZQ7_FIELD_READER(btrt, zq7_btrt);
ZQ7_FIELD_READER(ddts, zq7_ddts);
ZQ7_FIELD_READER(dac3, zq7_dac3);
ZQ7_FIELD_READER(dec3, zq7_dec3);
#undef ZQ7_FIELD_READER

zq7_retcode zq7_read_plain_entry(zq7_com_t* c, const uint8_t* buf, uint64_t pos, uint64_t avail,
                                 zq7_plain_entry_kind kind, zq7_plain_entry* out);
// Up to count sets while 2 bytes remain; *end receives where the list ended.
zq7_retcode zq7_read_parameter_sets(zq7_com_t* c, const uint8_t* buf, uint64_t pos,
                                    uint64_t avail, uint32_t count, zq7_parameter_sets* list,
                                    uint64_t* end);

void zq7_release_parameter_sets(zq7_com_t* c, zq7_parameter_sets* list);
void zq7_release_avc_config(zq7_com_t* c, zq7_avc_config* config);
void zq7_release_es_descriptor(zq7_com_t* c, zq7_es_descriptor* d);
void zq7_release_ipmp_descriptor(zq7_com_t* c, zq7_ipmp_descriptor* d);
void zq7_release_stvi(zq7_com_t* c, zq7_stvi* s);
