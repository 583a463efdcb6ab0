// Top-level walk of a file into the file tree, the found mask and the random access box.

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_movie.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

// All four words are compared, so the whole 16-byte extended type must match.
const uint32_t kSecondExtension[4] = {0x508E0CF1u, 0x21864CCFu, 0xAAB26344u, 0xD2498006u};

// A zero offset marks an empty slot. Pass payload extents, not box extents: a box may start at
// offset 0, but its payload follows a header of at least 8 bytes. A payload of size 0 still counts
// as present.
bool present(const zq7_extent& e) { return e.offset != 0; }

// Both extents are filled only once the head has been read, so a failure leaves the slot empty.
// The payload extent includes the version and flags; the body extent starts after them.
zq7_retcode parseFullBoxSlot(zq7_com_t* c, void* stream, const zq7_box_header& h,
                             zq7_extent* payload, zq7_extent* body) {
  zq7_source src{stream, nullptr};
  zq7_fullbox_head head;
  if (zq7_retcode rc = zq7_read_fullbox_head(c, &src, h.payload_offset, h.payload_size, &head))
    return rc;
  *payload = zq7_extent{h.payload_offset, h.payload_size};
  *body = head.body;
  return ZQ7_OK;
}

// The payload extent set here marks the slot as taken, so branches that read children call this
// last. It leaves out the 16-byte extended type, which the box extent includes.
void recordMakerBox(zq7_maker_box* slot, const zq7_box_header& h, const zq7_extended_type& t) {
  slot->box = zq7_extent{h.start, h.size};
  slot->payload = t.rest;
}

// Runs for each uuid box, repeats included, so one too short for an extended type fails the parse
// even when its slot is full. Repeats and types that match no branch leave the tree unchanged.
zq7_retcode parseUuid(zq7_com_t* c, void* stream, const zq7_box_header& h, zq7_file_tree* tree) {
  zq7_extended_type t;
  if (zq7_retcode rc = zq7_read_extended_type(c, stream, h.payload_offset, h.payload_size, &t))
    return rc;
  uint32_t kind = t.words[0];
  if (t.maker && kind == zq7_type::LICI && !present(tree->lici.payload)) {
    if (zq7_retcode rc =
            zq7_read_child_list(c, stream, t.rest.offset, t.rest.size, kZq7NoEntryCount, &tree->lici))
      return rc;
    recordMakerBox(&tree->lici, h, t);
  } else if (t.maker && kind == zq7_type::MTSD && !present(tree->mtsd.payload)) {
    recordMakerBox(&tree->mtsd, h, t);
  } else if (t.maker && kind == zq7_type::PROF && !present(tree->profile.payload)) {
    zq7_source src{stream, nullptr};
    zq7_counted_head head;
    // The payload opens with a counted head: its value limits how many children are read, and they
    // start at head.body. The recorded payload still includes that head.
    if (zq7_retcode rc = zq7_read_counted_head(c, &src, t.rest.offset, t.rest.size, &head))
      return rc;
    if (zq7_retcode rc = zq7_read_child_list(c, stream, head.body.offset, head.body.size,
                                             head.value, &tree->profile))
      return rc;
    recordMakerBox(&tree->profile, h, t);
  } else if (!present(tree->second_extension.payload) && t.words[0] == kSecondExtension[0] &&
             t.words[1] == kSecondExtension[1] && t.words[2] == kSecondExtension[2] &&
             t.words[3] == kSecondExtension[3]) {
    recordMakerBox(&tree->second_extension, h, t);
  }
  return ZQ7_OK;
}

// Apart from uuid and moof, a repeated box returns before its contents are read, so the first one
// wins and a malformed repeat cannot fail the parse.
zq7_retcode parseBox(zq7_com_t* c, void* stream, const zq7_parse_flags& flags,
                     const zq7_box_header& h, zq7_file_tree* tree) {
  zq7_source src{stream, nullptr};
  switch (h.type) {
    case zq7_type::ftyp:
      if (!present(tree->file_type)) tree->file_type = zq7_extent{h.payload_offset, h.payload_size};
      return ZQ7_OK;
    case zq7_type::pdin:
      if (present(tree->progressive_download)) return ZQ7_OK;
      return parseFullBoxSlot(c, stream, h, &tree->progressive_download,
                              &tree->progressive_download_body);
    case zq7_type::meta:
      if (present(tree->file_meta)) return ZQ7_OK;
      return parseFullBoxSlot(c, stream, h, &tree->file_meta, &tree->file_meta_body);
    case zq7_type::bloc: {
      if (present(tree->base_location)) return ZQ7_OK;
      // info is discarded: the read serves to check the box before its extent is stored.
      zq7_bloc_info info;
      if (zq7_retcode rc = zq7_read_bloc(c, &src, h.payload_offset, h.payload_size, &info))
        return rc;
      tree->base_location = zq7_extent{h.payload_offset, h.payload_size};
      return ZQ7_OK;
    }
    case zq7_type::moov:
      if (present(tree->movie.payload)) return ZQ7_OK;
      if (zq7_retcode rc =
              zq7_read_movie_box(c, stream, h.payload_offset, h.payload_size, &tree->movie))
        return rc;
      tree->movie.box = zq7_extent{h.start, h.size};
      tree->movie.payload = zq7_extent{h.payload_offset, h.payload_size};
      return ZQ7_OK;
    case zq7_type::mfra:
      if (present(tree->random_access.payload)) return ZQ7_OK;
      if (zq7_retcode rc = zq7_read_random_access(c, stream, h.payload_offset, h.payload_size,
                                                  &tree->random_access))
        return rc;
      // Filling this slot also keeps zq7_parse_top_level from searching for the box at the end of
      // the file.
      tree->random_access.box = zq7_extent{h.start, h.size};
      tree->random_access.payload = zq7_extent{h.payload_offset, h.payload_size};
      return ZQ7_OK;
    case zq7_type::mdri:
      if (!present(tree->mdri_payload)) {
        tree->mdri_box = zq7_extent{h.start, h.size};
        tree->mdri_payload = zq7_extent{h.payload_offset, h.payload_size};
      }
      return ZQ7_OK;
    case zq7_type::uuid:
      return parseUuid(c, stream, h, tree);
    case zq7_type::moof: {
      // Without keep_all_fragments a single node is kept, even when scan_past_fragments lets the
      // walk go on to later moof boxes.
      if (!flags.keep_all_fragments && tree->fragments_head) return ZQ7_OK;
      auto* node = zq7_new<zq7_fragment_node>(c);
      if (!node) return ZQ7_ERR_MEMORY;
      node->box = zq7_extent{h.start, h.size};
      zq7_list_append(tree->fragments_head, tree->fragments_tail, node);
      return ZQ7_OK;
    }
    default:
      return ZQ7_OK;
  }
}

}  // namespace

zq7_retcode zq7_parse_top_level(zq7_com_t* c, void* stream, const zq7_parse_flags* flags,
                                uint64_t start, uint64_t length, zq7_file_tree* tree) {
  if (!c || !stream || !flags || !tree) return ZQ7_ERR_ARGUMENT;
  // No box header fits in fewer than 8 bytes; such input is accepted and leaves the tree as it
  // was.
  if (length < 8) return ZQ7_OK;
  uint64_t consumed = 0;
  for (;;) {
    zq7_box_header h;
    // The remaining bytes are passed as the bound and the reader cuts h.size to it. So consumed
    // cannot pass length, and the unsigned subtraction below cannot wrap.
    if (zq7_retcode rc = zq7_read_box_header(c, stream, start + consumed, length - consumed, &h))
      return rc;
    if (zq7_retcode rc = parseBox(c, stream, *flags, h, tree)) return rc;
    if (!flags->scan_past_fragments && tree->fragments_head) break;
    consumed += h.size;
    // A tail of 1 to 7 bytes is ignored. A file without fragments ends here and gets no search
    // from the end.
    if (length - consumed < 8) {
      if (!tree->fragments_head) return ZQ7_OK;
      break;
    }
  }
  if (present(tree->random_access.payload)) return ZQ7_OK;
  return zq7_find_random_access(c, stream, start + length, &tree->random_access);
}

zq7_retcode zq7_found_mask(const zq7_file_tree* tree, uint32_t* out_mask) {
  if (!tree || !out_mask) return ZQ7_ERR_ARGUMENT;
  const zq7_movie_record& m = tree->movie;
  // The position in this array is the bit number, so the order is part of the interface. The file
  // type at index 4 gives 0x10, the movie at index 6 gives 0x40.
  const bool bits[19] = {
      present(m.mehd_payload),
      m.trex_head != nullptr,
      tree->fragments_head != nullptr,
      present(tree->random_access.payload),
      present(tree->file_type),
      present(tree->profile.payload),
      present(m.payload),
      present(m.iods_payload),
      present(tree->lici.payload),
      present(tree->mtsd.payload),
      present(tree->second_extension.payload),
      present(tree->mdri_payload),
      m.pssh_head != nullptr,
      m.ends_with_free != 0,
      present(tree->progressive_download),
      present(tree->base_location),
      present(m.ainf_payload),
      present(m.meta_payload),
      present(tree->file_meta),
  };
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 19; ++i)
    if (bits[i]) mask |= uint32_t(1) << i;
  *out_mask = mask;
  return ZQ7_OK;
}

// ---- random access ----

zq7_retcode zq7_read_random_access(zq7_com_t* c, void* stream, uint64_t payload_offset,
                                   uint64_t payload_size, zq7_random_access* ra) {
  if (!c || !stream || !ra) return ZQ7_ERR_ARGUMENT;
  uint64_t consumed = 0;
  while (payload_size - consumed > 7) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header(c, stream, payload_offset + consumed,
                                             payload_size - consumed, &h))
      return rc;
    // Advance before the type test, or a box other than tfra would be read again forever.
    consumed += h.size;
    if (h.type != zq7_type::tfra) continue;
    auto* entry = zq7_new<zq7_tfra_entry>(c);
    if (!entry) return ZQ7_ERR_MEMORY;
    uint8_t b[16];
    // The new entry is on no list yet, so the checks gather their result in rc and one place below
    // frees it. Entries appended earlier stay in ra when a later one fails.
    zq7_retcode rc = ZQ7_OK;
    uint32_t entryLength = 0;
    // The fixed part is 16 bytes: version and flags, track id, length sizes, entry count. The
    // declared count is then cut to what the remaining bytes hold: 10 entries of 28 bytes in 100
    // bytes become 3.
    if (h.payload_size < 16)
      rc = ZQ7_ERR_FORMAT;
    else if (zq7_stream_read_at(c, stream, h.payload_offset, b, 16) != ZQ7_OK)
      rc = ZQ7_ERR_STREAM;
    else if (zq7_tfra_entry_length(zq7_be32(b), zq7_be32(b + 8), &entryLength) != ZQ7_OK)
      rc = ZQ7_ERR_FORMAT;
    else
      rc = zq7_clamp_entry_count(h.payload_size - 16, entryLength, zq7_be32(b + 12),
                                 &entry->entry_count);
    if (rc != ZQ7_OK) {
      zq7_free(c, entry);
      return rc;
    }
    entry->payload = zq7_extent{h.payload_offset, h.payload_size};
    entry->version_flags = zq7_be32(b);
    entry->track_id = zq7_be32(b + 4);
    entry->length_sizes = zq7_be32(b + 8);
    entry->entries = zq7_extent{h.payload_offset + 16, h.payload_size - 16};
    zq7_list_append(ra->head, ra->tail, entry);
  }
  return ZQ7_OK;
}

// Tries both header lengths: 8 + 8 = 16 bytes with a 32-bit size, 16 + 8 = 24 with a 64-bit size.
// A failed header read counts as not found, and out_header is written only on a find.
zq7_retcode zq7_probe_mfro(zq7_com_t* c, void* stream, uint64_t file_size, uint32_t* out_found,
                           zq7_box_header* out_header) {
  if (!c || !stream || !out_found || !out_header) return ZQ7_ERR_ARGUMENT;
  zq7_box_header h;
  if (file_size >= 16 && zq7_read_box_header(c, stream, file_size - 16, 16, &h) == ZQ7_OK &&
      h.type == zq7_type::mfro) {
    *out_found = 1;
    *out_header = h;
    return ZQ7_OK;
  }
  // In the 24-byte form the last 16 bytes begin with the 64-bit size, so the type read above is
  // its low half, 24, and not mfro.
  if (file_size > 23 && zq7_read_box_header(c, stream, file_size - 24, 24, &h) == ZQ7_OK &&
      h.type == zq7_type::mfro) {
    *out_found = 1;
    *out_header = h;
    return ZQ7_OK;
  }
  *out_found = 0;
  return ZQ7_OK;
}

zq7_retcode zq7_find_random_access(zq7_com_t* c, void* stream, uint64_t file_size,
                                   zq7_random_access* ra) {
  if (!c || !stream || !ra) return ZQ7_ERR_ARGUMENT;
  uint32_t found = 0;
  zq7_box_header mfro;
  // The result can be ignored: the probe fails only on null arguments, which are ruled out here.
  zq7_probe_mfro(c, stream, file_size, &found, &mfro);
  if (!found) return ZQ7_OK;
  zq7_source src{stream, nullptr};
  zq7_counted_head head;
  if (zq7_retcode rc = zq7_read_counted_head(c, &src, mfro.payload_offset, mfro.payload_size, &head))
    return rc;
  uint64_t mfraSize = head.value;
  // A size beyond the file is treated as no random access box, and the test keeps the subtraction
  // below from wrapping.
  if (mfraSize > file_size) return ZQ7_OK;
  zq7_box_header h;
  if (zq7_retcode rc = zq7_read_box_header(c, stream, file_size - mfraSize, mfraSize, &h))
    return rc;
  if (h.type != zq7_type::mfra || present(ra->payload)) return ZQ7_OK;
  if (zq7_retcode rc = zq7_read_random_access(c, stream, h.payload_offset, h.payload_size, ra))
    return rc;
  ra->box = zq7_extent{h.start, h.size};
  ra->payload = zq7_extent{h.payload_offset, h.payload_size};
  return ZQ7_OK;
}
