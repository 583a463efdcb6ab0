// Descriptor walks. Each walk goes over its bytes while 2 remain; a descriptor that
// claims more than is left is cut to what is left.

#include "core/mp4reader/zq7_descriptors.h"

#include "core/mp4reader/zq7_fields.h"
#include "core/mp4reader/zq7_parse.h"

namespace {

// Calls visit(header) for each descriptor of [offset, offset + size); stops early when
// visit returns a code other than ZQ7_OK (kStop ends the walk successfully).
constexpr zq7_retcode kStop = 0xFFFFFFFFu;

// Relies on h.size being non-zero and no larger than size - consumed: zero would not advance, and
// a larger value would wrap the unsigned subtraction. A last lone byte is ignored. kStop comes
// back as ZQ7_OK, so the caller cannot tell an early stop from a full walk.
template <typename Visit>
zq7_retcode walk(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size, Visit visit) {
  uint64_t consumed = 0;
  while (size - consumed >= 2) {
    zq7_box_header h;
    if (zq7_retcode rc =
            zq7_read_descriptor_header_mem(c, block, offset + consumed, size - consumed, &h))
      return rc;
    zq7_retcode rc = visit(h);
    if (rc == kStop) return ZQ7_OK;
    if (rc != ZQ7_OK) return rc;
    consumed += h.size;
  }
  return ZQ7_OK;
}

// Decodes the first 0x10 descriptor and skips other tags; finding none is still ZQ7_OK, with r
// unchanged.
zq7_retcode iodsWalk(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size,
                     zq7_iods_record* r) {
  return walk(c, block, offset, size, [&](const zq7_box_header& h) -> zq7_retcode {
    if (h.type != 0x10) return ZQ7_OK;
    zq7_iod_head head;
    if (zq7_retcode rc = zq7_read_iod_head(c, block, h.payload_offset, h.payload_size, &head))
      return rc;
    // The top ten bits are the ID and bit 4 is the flag: 0x0050 gives ID 1 and flag 1.
    r->od_id = uint16_t(head.od_word >> 6);
    r->include_inline_profile_level = uint8_t((head.od_word >> 4) & 1);
    r->od_profile_level = head.od_profile_level;
    r->scene_profile_level = head.scene_profile_level;
    r->audio_profile_level = head.audio_profile_level;
    r->visual_profile_level = head.visual_profile_level;
    r->graphics_profile_level = head.graphics_profile_level;
    zq7_retcode rc = walk(c, block, head.rest_pos, head.rest_size, [&](const zq7_box_header& e) -> zq7_retcode {
      if (e.type != 0x0E) return ZQ7_OK;
      zq7_es_id_inc inc;
      if (zq7_retcode er = zq7_read_es_id_inc(c, block, e.payload_offset, e.payload_size, &inc))
        return er;
      // Held in a block of its own, which zq7_release_iods frees. Stopping after the first match
      // matters: a second one would overwrite the pointer and lose this block.
      r->es_track_id = zq7_new<uint32_t>(c);
      if (!r->es_track_id) return ZQ7_ERR_MEMORY;
      *r->es_track_id = inc.track_id;
      return kStop;
    });
    // The inner walk has already turned its own kStop into ZQ7_OK, so a new kStop is needed to end
    // the outer walk here. Errors pass through unchanged.
    return rc == ZQ7_OK ? kStop : rc;
  });
}

// Collects the 0x0F and 0x0A children in two lists and skips other tags. On failure the nodes
// appended so far stay in od, which the caller must release.
zq7_retcode objectDescriptor(zq7_com_t* c, const uint8_t* block, const zq7_box_header& h,
                             zq7_object_descriptor* od) {
  zq7_od_head head;
  if (zq7_retcode rc = zq7_read_od_head(c, block, h.payload_offset, h.payload_size, &head))
    return rc;
  od->od_id = uint16_t(head.od_word >> 6);
  return walk(c, block, head.rest_pos, head.rest_size, [&](const zq7_box_header& e) -> zq7_retcode {
    if (e.type == 0x0F) {
      zq7_es_id_ref ref;
      if (zq7_retcode rc = zq7_read_es_id_ref(c, block, e.payload_offset, e.payload_size, &ref))
        return rc;
      auto* node = zq7_new<zq7_es_reference>(c);
      if (!node) return ZQ7_ERR_MEMORY;
      node->ref_index = ref.ref_index;
      zq7_list_append(od->refs_head, od->refs_tail, node);
    } else if (e.type == 0x0A) {
      zq7_ipmp_pointer ptr;
      if (zq7_retcode rc = zq7_read_ipmp_pointer(c, block, e.payload_offset, e.payload_size, &ptr))
        return rc;
      auto* node = zq7_new<zq7_ipmp_pointer_node>(c);
      if (!node) return ZQ7_ERR_MEMORY;
      node->descriptor_id = ptr.descriptor_id;
      zq7_list_append(od->pointers_head, od->pointers_tail, node);
    }
    return ZQ7_OK;
  });
}

void releaseObjectDescriptor(zq7_com_t* c, zq7_object_descriptor* od) {
  // The lists go first because their heads live inside od.
  zq7_list_release(c, od->refs_head, od->refs_tail);
  zq7_list_release(c, od->pointers_head, od->pointers_tail);
  zq7_free(c, od);
}

zq7_retcode odUpdate(zq7_com_t* c, const uint8_t* block, const zq7_box_header& u,
                     zq7_od_command* r) {
  return walk(c, block, u.payload_offset, u.payload_size, [&](const zq7_box_header& h) -> zq7_retcode {
    if (h.type != 0x11) return ZQ7_OK;
    auto* od = zq7_new<zq7_object_descriptor>(c);
    if (!od) return ZQ7_ERR_MEMORY;
    // A descriptor joins the record's list only when fully read; a half-read one is freed here,
    // since nothing else points to it. Those appended earlier stay on the record for
    // zq7_release_od_command.
    if (zq7_retcode rc = objectDescriptor(c, block, h, od)) {
      releaseObjectDescriptor(c, od);
      return rc;
    }
    zq7_list_append(r->od_head, r->od_tail, od);
    return ZQ7_OK;
  });
}

zq7_retcode ipmpUpdate(zq7_com_t* c, const uint8_t* block, const zq7_box_header& u,
                       zq7_od_command* r) {
  return walk(c, block, u.payload_offset, u.payload_size, [&](const zq7_box_header& h) -> zq7_retcode {
    if (h.type != 0x0B) return ZQ7_OK;
    zq7_ipmp_descriptor d;
    if (zq7_retcode rc = zq7_read_ipmp_descriptor(c, block, h.payload_offset, h.payload_size, &d))
      return rc;
    auto* node = zq7_new<zq7_ipmp_descriptor_node>(c);
    if (!node) {
      // d still owns its data at this point. Once the node takes the pointer below, the node owns
      // it and d must not be released.
      zq7_release_ipmp_descriptor(c, &d);
      return ZQ7_ERR_MEMORY;
    }
    node->descriptor_id = d.descriptor_id;
    node->ipmps_type = d.ipmps_type;
    node->data = d.data;
    node->data_length = d.data_length;
    zq7_list_append(r->ipmp_head, r->ipmp_tail, node);
    return ZQ7_OK;
  });
}

}  // namespace

zq7_retcode zq7_read_iods_mem(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size,
                              zq7_iods_record** out) {
  if (!c || !block || !out) return ZQ7_ERR_ARGUMENT;
  // *out must be null on entry, so that a record the caller still holds is not overwritten and
  // lost.
  if (*out) return ZQ7_ERR_INTERNAL;
  auto* r = zq7_new<zq7_iods_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  // r may already have its es_track_id when the walk fails, so it needs the full release rather
  // than a plain zq7_free.
  if (zq7_retcode rc = iodsWalk(c, block, offset, size, r)) {
    zq7_release_iods(c, &r);
    return rc;
  }
  *out = r;
  return ZQ7_OK;
}

zq7_retcode zq7_read_iods(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                          zq7_iods_record** out) {
  if (!c || !stream || !out) return ZQ7_ERR_ARGUMENT;
  if (*out) return ZQ7_ERR_INTERNAL;
  uint8_t* body = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, size, &body)) return rc;
  // zq7_read_iods_mem refuses a null block, so a null body is replaced by kEmpty. With size 0 the
  // walk reads none of its bytes.
  static const uint8_t kEmpty[1] = {0};
  zq7_retcode rc = zq7_read_iods_mem(c, body ? body : kEmpty, 0, size, out);
  zq7_free(c, body);
  return rc;
}

// Follows one path down: the first 0x03, the first 0x04 inside it, the first 0x05 inside that. A
// missing level is not an error, and later siblings are not searched instead: if the first 0x03
// has no 0x04, the walk still ends there and config stays as it was.
zq7_retcode zq7_read_es_chain(zq7_com_t* c, const uint8_t* block, uint64_t offset, uint64_t size,
                              zq7_esds_record* record) {
  if (!c || !block || !record) return ZQ7_ERR_ARGUMENT;
  return walk(c, block, offset, size, [&](const zq7_box_header& es) -> zq7_retcode {
    if (es.type != 0x03) return ZQ7_OK;
    zq7_es_descriptor head;
    if (zq7_retcode rc = zq7_read_es_descriptor(c, block, es.payload_offset, es.payload_size, &head))
      return rc;
    zq7_release_es_descriptor(c, &head);  // only its length matters here
    zq7_retcode rc = walk(c, block, head.rest_pos, head.rest_size, [&](const zq7_box_header& d) -> zq7_retcode {
      if (d.type != 0x04) return ZQ7_OK;
      zq7_decoder_config dc;
      if (zq7_retcode e = zq7_read_decoder_config(c, block, d.payload_offset, d.payload_size, &dc))
        return e;
      auto* config = zq7_new<zq7_decoder_config_record>(c);
      if (!config) return ZQ7_ERR_MEMORY;
      config->object_type_indication = dc.object_type_indication;
      // The top six bits are the stream type and bit 1 is up_stream: 0x15 gives 5 and 0.
      config->stream_type = dc.stream_type_byte >> 2;
      config->up_stream = (dc.stream_type_byte >> 1) & 1;
      config->buffer_size_db = dc.buffer_size_db;
      config->max_bitrate = dc.max_bitrate;
      config->avg_bitrate = dc.avg_bitrate;
      // Handed to the record before the 0x05 search, so if that fails the caller can still free it
      // with zq7_release_esds.
      record->config = config;
      zq7_retcode e = walk(c, block, dc.rest_pos, dc.rest_size, [&](const zq7_box_header& s) -> zq7_retcode {
        if (s.type != 0x05) return ZQ7_OK;
        if (zq7_retcode f = zq7_copy_from_memory(c, block, s.payload_offset, s.payload_size, 0,
                                                 &record->decoder_specific,
                                                 &record->decoder_specific_length))
          return f;
        return kStop;
      });
      return e == ZQ7_OK ? kStop : e;
    });
    return rc == ZQ7_OK ? kStop : rc;
  });
}

zq7_retcode zq7_read_od_command(zq7_com_t* c, void* stream, uint64_t offset, uint64_t size,
                                zq7_od_command* record) {
  if (!c || !stream || !record) return ZQ7_ERR_ARGUMENT;
  uint8_t* sample = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, offset, size, &sample)) return rc;
  if (!sample) return ZQ7_OK;
  // Only the first 0x01 and the first 0x05 at this level are applied; later ones are skipped. This
  // 0x05 is an update at the top level, unlike the 0x05 that zq7_read_es_chain looks for inside a
  // 0x04.
  bool odSeen = false, ipmpSeen = false;
  zq7_retcode rc = walk(c, sample, 0, size, [&](const zq7_box_header& h) -> zq7_retcode {
    if (h.type == 0x01 && !odSeen) {
      odSeen = true;
      return odUpdate(c, sample, h, record);
    }
    if (h.type == 0x05 && !ipmpSeen) {
      ipmpSeen = true;
      return ipmpUpdate(c, sample, h, record);
    }
    return ZQ7_OK;
  });
  // Freed on either outcome. After an error the record can hold the lists built so far, which
  // zq7_release_od_command frees.
  zq7_free(c, sample);
  return rc;
}

void zq7_release_iods(zq7_com_t* c, zq7_iods_record** record) {
  // The caller's pointer is nulled at the end, so a second call returns here and the same variable
  // passes the null check in zq7_read_iods.
  if (!c || !record || !*record) return;
  zq7_free(c, (*record)->es_track_id);
  zq7_free(c, *record);
  *record = nullptr;
}

void zq7_release_esds(zq7_com_t* c, zq7_esds_record* record) {
  if (!c || !record) return;
  // The struct itself stays with the caller; only the blocks it points to are freed, and the reset
  // then drops the dead pointers.
  zq7_free(c, record->descriptors);
  zq7_free(c, record->config);
  zq7_free(c, record->decoder_specific);
  *record = zq7_esds_record{};
}

void zq7_release_od_command(zq7_com_t* c, zq7_od_command* record) {
  if (!c || !record) return;
  while (record->od_head) {
    // Read before the release, which frees the node that holds it.
    zq7_object_descriptor* next = record->od_head->next;
    releaseObjectDescriptor(c, record->od_head);
    record->od_head = next;
  }
  record->od_tail = nullptr;
  // The data blocks are reached through their nodes, so they are freed while the list still
  // exists.
  for (zq7_ipmp_descriptor_node* n = record->ipmp_head; n; n = n->next) zq7_free(c, n->data);
  zq7_list_release(c, record->ipmp_head, record->ipmp_tail);
}
