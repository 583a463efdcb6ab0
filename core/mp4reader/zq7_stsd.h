#pragma once
// Sample description entries of a track, with their decoder configurations, protection
// information and the maker's extensions.

#include "core/mp4reader/zq7_descriptors.h"
#include "core/mp4reader/zq7_fields.h"

// Passed as the handler to derive each entry's handler from its own type.
constexpr uint64_t kZq7DeriveHandler = 0x100000000ull;

enum zq7_entry_kind : uint32_t {
  ZQ7_KIND_NONE = 0,
  ZQ7_KIND_VISUAL = 1,
  ZQ7_KIND_VISUAL_AVC = 2,
  ZQ7_KIND_AUDIO = 3,
  ZQ7_KIND_ODSM = 4,
  ZQ7_KIND_BKDT = 5,
  ZQ7_KIND_META = 6,
  ZQ7_KIND_PKDT = 7,
  ZQ7_KIND_GRAP = 8,
  ZQ7_KIND_GRAP_3STP = 9,
  ZQ7_KIND_AUDIO_DTS = 10,
  ZQ7_KIND_AUDIO_AC3 = 11,
  ZQ7_KIND_AUDIO_EAC3 = 12,
  ZQ7_KIND_SUBTITLE = 13,
};

struct zq7_scheme_record {
  uint32_t flags;  // 24 bits
  uint32_t scheme_type;
  uint32_t scheme_version;
  uint8_t* uri;  // owned, string mode; only with flag bit 0
  uint64_t uri_length;
};

struct zq7_tenc_record {
  uint32_t default_algorithm_id;  // 24 bits
  uint8_t default_iv_size;
  uint8_t default_kid[16];
};

struct zq7_stvi_record {
  uint8_t single_view_allowed;  // 2 bits
  uint32_t stereo_scheme;
  uint8_t* indication;  // owned or null
  uint64_t indication_length;
};

struct zq7_protection_record {
  zq7_extent box;
  zq7_extent payload;
  uint8_t* bytes;  // owned: the payload as stored
  uint64_t length;
  uint32_t has_original_format;
  uint32_t original_format;
  zq7_scheme_record* scheme;
  zq7_tenc_record* tenc;
  zq7_protection_record* next;
};

struct zq7_restricted_scheme_record {
  uint8_t* bytes;
  uint64_t length;
  uint32_t has_original_format;
  uint32_t original_format;
  zq7_scheme_record* scheme;
  zq7_stvi_record* stvi;
};

struct zq7_dts_config {
  uint32_t sampling_frequency, max_bitrate, avg_bitrate;
  uint8_t pcm_sample_depth;
  uint8_t frame_duration, stream_construction, core_lfe_present;
  uint8_t core_layout;
  uint16_t core_size;
  uint8_t stereo_downmix, representation_type;
  uint16_t channel_layout;
};

struct zq7_ac3_config {
  uint8_t fscod, bsid, bsmod, acmod, lfeon, bit_rate_code;
};

struct zq7_eac3_config {
  uint16_t data_rate;
  uint8_t num_ind_sub;
  uint8_t fscod, bsid, asvc_bsmod, acmod, lfeon, num_dep_sub;
  uint16_t chan_loc;
};

struct zq7_bitrate_record {
  uint32_t buffer_size_db, max_bitrate, avg_bitrate;
};

struct zq7_3stp_record {
  uint8_t mode, value;
  uint16_t values[3];
};

// One record serves every kind; fields of other kinds stay zero and their pointers null.
struct zq7_sample_entry {
  uint32_t kind;
  uint32_t type;
  uint16_t data_reference_index;
  // visual
  uint16_t width, height;
  uint32_t horizresolution, vertresolution;
  uint16_t frame_count;
  uint8_t compressorname[32];
  uint16_t depth;
  // audio
  uint16_t channelcount, samplesize;
  uint32_t samplerate;
  zq7_extent after_head;  // audio and metadata entries
  // subtitle: namespace, schema location, auxiliary MIME types
  uint8_t* strings[3];
  uint64_t string_lengths[3];
  // the maker's "GRAP"
  uint16_t grap_values16[5];  // at 8, 12, 14, 24, 26
  uint32_t grap_values32[2];  // at 16, 20
  uint8_t grap_value8;
  // children
  zq7_esds_record* esds;
  zq7_avc_config* avc;
  uint8_t* stereo_extension;  // payload of the maker's "3DDS" uuid
  uint64_t stereo_extension_length;
  zq7_restricted_scheme_record* rinf;
  zq7_protection_record* sinf_head;
  zq7_protection_record* sinf_tail;
  zq7_dts_config* ddts;
  zq7_ac3_config* dac3;
  zq7_eac3_config* dec3;
  zq7_bitrate_record* btrt;
  zq7_3stp_record* stp;
  zq7_sample_entry* next;
};

struct zq7_sample_description {
  uint32_t track_number;
  zq7_sample_entry* head;
  zq7_sample_entry* tail;
};

zq7_retcode zq7_read_sample_description(zq7_com_t* c, void* stream, uint64_t entries_offset,
                                        uint64_t entries_length, uint64_t handler,
                                        uint32_t declared_count, zq7_sample_description* holder);
// Positions inside block plus base give file positions.
zq7_retcode zq7_read_sample_entries(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                    uint64_t length, uint64_t handler, uint32_t declared_count,
                                    zq7_sample_description* holder, uint64_t base);
void zq7_release_sample_entry(zq7_com_t* c, zq7_sample_entry* entry);
void zq7_release_sample_description(zq7_com_t* c, zq7_sample_description* holder);
