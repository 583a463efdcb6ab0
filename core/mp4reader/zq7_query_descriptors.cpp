// The maker's profile entries, the initial object descriptor and the object descriptor
// commands of an object-descriptor stream sample.

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_play.h"

namespace {

// Shared body of the four profile queries below. Finds the n-th entry (from 1) whose type equals
// kind, has its payload decoded the way reader says, and copies the first values words to out. The
// caller's out must have room for that many uint32_t; nothing here can check it.
zq7_retcode profileEntry(zq7_play_t* p, const char (&kind)[5], zq7_profile_kind reader, uint32_t n, uint32_t* out,
                         uint32_t values) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  // A zero box offset marks a file without the profile box, so it gives ABSENT before the list is
  // searched.
  if (!p->tree.profile.box.offset) return ZQ7_ERR_ABSENT;
  zq7_child_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_of_type(p->tree.profile.head, zq7_fourcc(kind), n, &e)) return rc;
  zq7_source src{p->stream, nullptr};
  zq7_profile_entry entry;
  if (zq7_retcode rc = zq7_read_profile_entry(p->com, &src, reader, e->payload.offset, e->payload.size, &entry))
    return rc;
  // Both sizes are in bytes: 8 values make 32.
  zq7_mem_copy(p->com, out, values * 4, entry.values, values * 4);
  return ZQ7_OK;
}

// n counts from 1 in list order. Callers refuse 0 before they come here.
zq7_retcode nthOd(zq7_play_odsm_t* h, uint32_t n, zq7_object_descriptor** out) {
  return zq7_list_nth_a(h->command.od_head, n, out);
}

// Leaves out the data bytes; they are fetched with zq7_play_get_ipmp_descriptor_data, whose buffer
// must hold at least the length given here.
zq7_play_ipmp_descriptor_info ipmpInfo(const zq7_ipmp_descriptor_node& d) {
  return zq7_play_ipmp_descriptor_info{d.descriptor_id, d.ipmps_type, uint32_t(d.data_length)};
}

}  // namespace

zq7_retcode zq7_play_get_uuid_prof_fprf_info(zq7_play_t* p, uint32_t n, uint32_t* out) {
  return profileEntry(p, "FPRF", ZQ7_PROFILE_FPRF, n, out, 1);
}
// Eight words are written on success and none on an error.
zq7_retcode zq7_play_get_uuid_prof_aprf_info(zq7_play_t* p, uint32_t n, uint32_t out[8]) {
  return profileEntry(p, "APRF", ZQ7_PROFILE_APRF, n, out, 8);
}
zq7_retcode zq7_play_get_uuid_prof_bprf_info(zq7_play_t* p, uint32_t n, uint32_t out[3]) {
  return profileEntry(p, "BPRF", ZQ7_PROFILE_BPRF, n, out, 3);
}
zq7_retcode zq7_play_get_uuid_prof_pprf_info(zq7_play_t* p, uint32_t n, uint32_t out[3]) {
  return profileEntry(p, "PPRF", ZQ7_PROFILE_PPRF, n, out, 3);
}

// Reads the box from the stream again on each call and keeps nothing in the handle. The record is
// temporary and is released on both paths.
zq7_retcode zq7_play_get_iods_info(zq7_play_t* p, zq7_play_iods_info* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_movie_record& m = p->tree.movie;
  if (!m.iods_payload.offset) return ZQ7_ERR_ABSENT;
  zq7_iods_record* r = nullptr;
  // Released on failure as well, so that whatever the reader had allocated by then is not lost.
  if (zq7_retcode rc = zq7_read_iods(p->com, p->stream, m.iods_body.offset, m.iods_body.size, &r)) {
    zq7_release_iods(p->com, &r);
    return rc;
  }
  zq7_retcode rc = ZQ7_ERR_FORMAT;
  // The track ID sits behind a pointer that may be null. A box that was read but names no track is
  // a FORMAT error, not an ABSENT one.
  if (r && r->es_track_id) {
    rc = zq7_play_put(p, out, zq7_play_iods_info{r->od_id, r->include_inline_profile_level, r->od_profile_level,
                                        r->scene_profile_level, r->audio_profile_level, r->visual_profile_level,
                                        r->graphics_profile_level, *r->es_track_id});
  }
  // Must stay after the put above, which still reads fields through r.
  zq7_release_iods(p->com, &r);
  return rc;
}

// Looks up the byte range of the sample, parses it as one command and hands over a heap handle.
// The caller owns the handle and must pass it to zq7_play_close_odsm_sample; on an error *out is
// left untouched.
zq7_retcode zq7_play_open_odsm_sample(zq7_play_t* p, uint32_t track, uint32_t sample, zq7_play_odsm_t** out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  zq7_play_sample_info info{};
  if (zq7_retcode rc = zq7_play_get_sample_info_by_sampleno(p, track, sample, 0, &info)) return rc;
  auto* h = zq7_new<zq7_play_odsm_t>(p->com);
  if (!h) return ZQ7_ERR_MEMORY;
  // On failure the lists go first and the handle second, since the lists are reached through the
  // handle.
  if (zq7_retcode rc = zq7_read_od_command(p->com, p->stream, info.offset, info.size, &h->command)) {
    zq7_release_od_command(p->com, &h->command);
    zq7_free(p->com, h);
    return rc;
  }
  *out = h;
  return ZQ7_OK;
}

// A null handle is accepted and gives OK, so cleanup code can call this without testing whether
// the open succeeded.
zq7_retcode zq7_play_close_odsm_sample(zq7_play_t* p, zq7_play_odsm_t* h) {
  if (!p || !h) return ZQ7_OK;
  zq7_release_od_command(p->com, &h->command);
  zq7_free(p->com, h);
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_od_num(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->command.od_head, out);
}

// Reports the first reference only. The pointer count is the upper limit of m in
// zq7_play_get_od_ipmp_pointer.
zq7_retcode zq7_play_get_od_info(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t n, zq7_play_od_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_object_descriptor* od = nullptr;
  if (zq7_retcode rc = nthOd(h, n, &od)) return rc;
  if (!od->refs_head) return ZQ7_ERR_ABSENT;
  uint32_t pointers = 0;
  zq7_list_count(od->pointers_head, &pointers);
  return zq7_play_put(p, out, zq7_play_od_info{od->od_id, od->refs_head->ref_index, pointers});
}

// Gives the descriptor ID that the m-th pointer of the n-th object descriptor holds. This is an ID
// to search for, not a position in the command's descriptor list.
zq7_retcode zq7_play_get_od_ipmp_pointer(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t n, uint32_t m, uint8_t* out) {
  if (!p || !h || !out || n == 0 || m == 0) return ZQ7_ERR_ARGUMENT;
  zq7_object_descriptor* od = nullptr;
  if (zq7_retcode rc = nthOd(h, n, &od)) return rc;
  zq7_ipmp_pointer_node* ptr = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(od->pointers_head, m, &ptr)) return rc;
  *out = ptr->descriptor_id;
  return ZQ7_OK;
}

// Counts the descriptors of the whole command, not those one object descriptor points to.
zq7_retcode zq7_play_get_ipmp_descriptor_num(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->command.ipmp_head, out);
}

zq7_retcode zq7_play_get_ipmp_descriptor_info(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t n,
                                              zq7_play_ipmp_descriptor_info* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_ipmp_descriptor_node* d = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->command.ipmp_head, n, &d)) return rc;
  return zq7_play_put(p, out, ipmpInfo(*d));
}

zq7_retcode zq7_play_get_ipmp_descriptor_data(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t n, uint32_t size,
                                              void* buffer) {
  if (!p || !h || !buffer || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_ipmp_descriptor_node* d = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->command.ipmp_head, n, &d)) return rc;
  if (d->data_length == 0 || !d->data) return ZQ7_ERR_ABSENT;
  // A short buffer is refused before anything is written to it; data is never cut.
  if (d->data_length > size) return ZQ7_ERR_ARGUMENT;
  // The whole buffer is cleared first: 5 bytes of data in a buffer of 8 leave three zeros at the
  // end.
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, d->data, d->data_length);
  return ZQ7_OK;
}

// Follows a pointer to the descriptor with the same ID. The position given back counts from 1, so
// it can serve as n in the descriptor info and data queries.
zq7_retcode zq7_play_get_od_ipmp_descriptor(zq7_play_t* p, zq7_play_odsm_t* h, uint32_t n, uint32_t m,
                                            zq7_play_ipmp_descriptor_info* out, uint32_t* out_position) {
  // Only the outputs are tested here; p, h, n and m are tested by the pointer query, which runs
  // before h is used.
  if (!out || !out_position) return ZQ7_ERR_ARGUMENT;
  uint8_t id = 0;
  if (zq7_retcode rc = zq7_play_get_od_ipmp_pointer(p, h, n, m, &id)) return rc;
  // Moves in step with d, so a match on the third node gives 3. With duplicate IDs the first one
  // wins.
  uint32_t position = 1;
  for (const zq7_ipmp_descriptor_node* d = h->command.ipmp_head; d; d = d->next, ++position)
    if (d->descriptor_id == id) {
      zq7_play_put(p, out, ipmpInfo(*d));
      *out_position = position;
      return ZQ7_OK;
    }
  return ZQ7_ERR_ABSENT;
}
