#pragma once
// Box header readers, shared parse routines and the top-level parse of a file.

#include "core/mp4reader/zq7_tree.h"

// ---- header readers: available = bytes from offset to the parent's end ----

zq7_retcode zq7_read_box_header(zq7_com_t* c, void* stream, uint64_t offset, uint64_t available,
                                zq7_box_header* out);
zq7_retcode zq7_read_box_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                    uint64_t available, zq7_box_header* out);
zq7_retcode zq7_read_descriptor_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                           uint64_t available, zq7_box_header* out);
zq7_retcode zq7_read_compact_header(zq7_com_t* c, void* stream, uint64_t offset,
                                    uint64_t available, zq7_box_header* out);
zq7_retcode zq7_read_compact_header_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                        uint64_t available, zq7_box_header* out);

struct zq7_extended_type {
  uint32_t words[4];
  zq7_extent rest;  // the bytes after the 16-byte extended type
  uint32_t maker;   // 1 when bytes 4 to 15 are the maker's
};
zq7_retcode zq7_read_extended_type(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_extended_type* out);
zq7_retcode zq7_read_extended_type_mem(zq7_com_t* c, const uint8_t* block,
                                       uint64_t payload_offset, uint64_t payload_size,
                                       zq7_extended_type* out);

// ---- shared routines ----

// Reads length bytes into a new pool-1 buffer; length 0 gives a null buffer.
zq7_retcode zq7_payload_to_memory(zq7_com_t* c, void* stream, uint64_t offset, uint64_t length,
                                  uint8_t** out);
// String mode keeps the bytes before the first NUL plus a NUL, counted in the length.
zq7_retcode zq7_copy_from_memory(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                 uint64_t length, int string_mode, uint8_t** out,
                                 uint64_t* out_length);
zq7_retcode zq7_clamp_entry_count(uint64_t available, uint64_t entry_size, uint64_t declared,
                                  uint32_t* out);
zq7_retcode zq7_tfra_entry_length(uint32_t version_flags, uint32_t length_sizes,
                                  uint32_t* out);

// ---- top level ----

struct zq7_parse_flags {
  uint32_t scan_past_fragments;
  uint32_t keep_all_fragments;
};

zq7_retcode zq7_parse_top_level(zq7_com_t* c, void* stream, const zq7_parse_flags* flags,
                                uint64_t start, uint64_t length, zq7_file_tree* tree);
zq7_retcode zq7_found_mask(const zq7_file_tree* tree, uint32_t* out_mask);

// ---- random access ----

zq7_retcode zq7_read_random_access(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_random_access* ra);
zq7_retcode zq7_find_random_access(zq7_com_t* c, void* stream, uint64_t file_size,
                                   zq7_random_access* ra);
zq7_retcode zq7_probe_mfro(zq7_com_t* c, void* stream, uint64_t file_size, uint32_t* out_found,
                           zq7_box_header* out_header);

// ---- maker's uuid child lists ----

zq7_retcode zq7_read_child_list(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                uint32_t count_limit, zq7_maker_box* list);

namespace zq7_type {
constexpr uint32_t ftyp = zq7_fourcc("ftyp"), pdin = zq7_fourcc("pdin"), bloc = zq7_fourcc("bloc"),
                   meta = zq7_fourcc("meta"), moov = zq7_fourcc("moov"), mfra = zq7_fourcc("mfra"),
                   mfro = zq7_fourcc("mfro"), tfra = zq7_fourcc("tfra"), mdri = zq7_fourcc("mdri"),
                   uuid = zq7_fourcc("uuid"), moof = zq7_fourcc("moof"), PROF = zq7_fourcc("PROF"),
                   LICI = zq7_fourcc("LICI"), MTSD = zq7_fourcc("MTSD"), USMT = zq7_fourcc("USMT"),
                   MTDF = zq7_fourcc("MTDF"), MTDT = zq7_fourcc("MTDT"), MTSM = zq7_fourcc("MTSM"),
                   MVPL = zq7_fourcc("MVPL"), UASI = zq7_fourcc("UASI");
}  // namespace zq7_type
