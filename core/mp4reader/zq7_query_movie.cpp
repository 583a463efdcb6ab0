// Queries about the file, the movie, its tracks' headers and edit lists, and the sample
// descriptions of a selected track. Payloads are decoded again at every call.

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_play.h"

namespace {

// Offset 0 marks a box that was not found. The size is not looked at, so a box with an empty
// payload still counts as present.
bool present(const zq7_extent& e) { return e.offset != 0; }

// Both extents are kept because the box extent covers the header as well: box_start and
// payload_offset differ by the header length.
zq7_play_box_location locationOf(const zq7_extent& box, const zq7_extent& payload) {
  zq7_play_box_location l{};
  l.box_start = box.offset;
  l.box_size = box.size;
  l.payload_offset = payload.offset;
  l.payload_length = payload.size;
  return l;
}

// Decodes the ftyp head from the stream again for the four brand queries below, which then work
// from head.brands, an offset and size in the stream and not a loaded array. A missing box ends
// here with ZQ7_ERR_ABSENT, before anything is read.
zq7_retcode ftypHead(zq7_play_t* p, zq7_ftyp_head* head) {
  if (!present(p->tree.file_type)) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  return zq7_read_ftyp_head(p->com, &src, p->tree.file_type.offset, p->tree.file_type.size, head);
}

// The copy rule for variable-length data.
zq7_retcode copyOut(zq7_play_t* p, const uint8_t* data, uint64_t length, uint32_t size, void* buffer) {
  // Empty data is reported as absent, so a caller that gets ZQ7_OK has at least one byte.
  if (length == 0) return ZQ7_ERR_ABSENT;
  // A buffer that is too small is refused, not filled with a cut-off copy, and its contents stay
  // as they were.
  if (length > size) return ZQ7_ERR_ARGUMENT;
  // The whole buffer is cleared first so that the tail holds zeros and not old bytes: 25 bytes
  // copied into a 32-byte buffer leave 7 zero bytes at the end.
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, data, length);
  return ZQ7_OK;
}

// Shared argument check and lookup for the sample description getters. Entry numbers start at 1,
// so 0 is refused before the list is walked; the result of the walk is passed on unchanged.
zq7_retcode entryOf(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_sample_entry** e) {
  if (!p || !h || n == 0) return ZQ7_ERR_ARGUMENT;
  return zq7_list_nth_a(h->entries.head, n, e);
}

// The handle carries the number of the track it was made for, and the handler type is taken from
// that track's record. A number without a record means the handle and the tree disagree, hence the
// internal error and not an absent one.
zq7_retcode handlerOf(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t* out) {
  zq7_track_record* r = zq7_play_track_record(p, h->entries.track_number);
  if (!r) return ZQ7_ERR_INTERNAL;
  *out = r->handler_type;
  return ZQ7_OK;
}

// With lo16, splits a 16.16 fixed-point value into its two halves: 0x00018000 gives 1 and 0x8000,
// which is 1.5. The fraction is left in units of 1/65536.
uint16_t hi16(uint32_t v) { return uint16_t(v >> 16); }
uint16_t lo16(uint32_t v) { return uint16_t(v & 0xFFFF); }

}  // namespace

// ---- file level ----

zq7_retcode zq7_play_get_ftyp_info(zq7_play_t* p, zq7_play_ftyp_info* out) {
  // Pointers are checked before the box is looked up, so a bad call yields ZQ7_ERR_ARGUMENT even
  // when the file has no ftyp box.
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  zq7_ftyp_head head;
  if (zq7_retcode rc = ftypHead(p, &head)) return rc;
  return zq7_play_put(p, out, zq7_play_ftyp_info{head.major_brand, head.minor_version});
}

zq7_retcode zq7_play_find_ftyp_compatible_brand(zq7_play_t* p, uint32_t brand, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  zq7_ftyp_head head;
  if (zq7_retcode rc = ftypHead(p, &head)) return rc;
  // Fewer than 4 bytes cannot hold one brand, so there is no list to search. This differs from the
  // count query, which answers 0 with success in the same case.
  if (head.brands.size < 4) return ZQ7_ERR_ABSENT;
  uint32_t found = 0;
  // Whether the brand was found travels in the output value; the return code is left for failures
  // of the search itself.
  if (zq7_retcode rc = zq7_ftyp_has_brand(p->com, p->stream, head.brands.offset, head.brands.size, brand, &found))
    return rc;
  return zq7_play_put(p, out, found);
}

zq7_retcode zq7_play_get_ftyp_compatible_brand_num(zq7_play_t* p, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  zq7_ftyp_head head;
  if (zq7_retcode rc = ftypHead(p, &head)) return rc;
  // The division drops an incomplete brand at the end: 14 bytes count as 3 brands.
  return zq7_play_put(p, out, uint32_t(head.brands.size / 4));
}

zq7_retcode zq7_play_get_ftyp_compatible_brand(zq7_play_t* p, uint32_t n, uint32_t* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_ftyp_head head;
  if (zq7_retcode rc = ftypHead(p, &head)) return rc;
  // Uses the same rounding as the count query, so each number from 1 up to that count passes this
  // check and the next one is absent.
  if (n > head.brands.size / 4) return ZQ7_ERR_ABSENT;
  uint32_t brand = 0;
  if (zq7_retcode rc = zq7_ftyp_nth_brand(p->com, p->stream, head.brands.offset, head.brands.size, n, &brand))
    return rc;
  return zq7_play_put(p, out, brand);
}

zq7_retcode zq7_play_get_uuid_prof_entry_num(zq7_play_t* p, uint32_t out[5]) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.profile.box)) return ZQ7_ERR_ABSENT;
  // The position in this array fixes the meaning of each output slot for callers: out[1] is the
  // VPRF count, for example. Reordering the codes changes the interface.
  const uint32_t kinds[5] = {zq7_fourcc("FPRF"), zq7_fourcc("VPRF"), zq7_fourcc("APRF"),
                             zq7_fourcc("BPRF"), zq7_fourcc("PPRF")};
  uint32_t counts[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) zq7_list_count_type(p->tree.profile.head, kinds[i], &counts[i]);
  // The size comes from counts and not from out, because an array parameter is really a pointer
  // and sizeof out would give the pointer's size. Copying after the loop also fills all five slots
  // together.
  zq7_mem_copy(p->com, out, sizeof counts, counts, sizeof counts);
  return ZQ7_OK;
}

// Here n counts VPRF entries alone, starting at 1, and skips other kinds in the list: in the order
// FPRF, APRF, VPRF the number 1 selects the third entry.
zq7_retcode zq7_play_get_uuid_prof_vprf_info(zq7_play_t* p, uint32_t n, zq7_play_vprf_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.profile.box)) return ZQ7_ERR_ABSENT;
  zq7_child_entry* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_of_type(p->tree.profile.head, zq7_fourcc("VPRF"), n, &e)) return rc;
  // The list keeps just the position of the entry's payload, so the values are read from the
  // stream at this point.
  zq7_source src{p->stream, nullptr};
  zq7_profile_entry entry;
  if (zq7_retcode rc = zq7_read_profile_entry(p->com, &src, ZQ7_PROFILE_VPRF, e->payload.offset, e->payload.size, &entry))
    return rc;
  zq7_play_vprf_info v{};
  for (int i = 0; i < 6; ++i) v.values[i] = entry.values[i];
  // Values 6 to 9 each pack two 16-bit numbers, upper half first: 0x02800168 becomes the pair 640
  // and 360. The first six values are passed on whole.
  for (int i = 0; i < 4; ++i) v.pairs[i][0] = hi16(entry.values[6 + i]), v.pairs[i][1] = lo16(entry.values[6 + i]);
  return zq7_play_put(p, out, v);
}

// ---- movie level ----

zq7_retcode zq7_play_get_mvhd_info(zq7_play_t* p, zq7_play_mvhd_info* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const zq7_extent& h = p->tree.movie.movie_header;
  if (!present(h)) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_mvhd_info m;
  if (zq7_retcode rc = zq7_read_mvhd(p->com, &src, h.offset, h.size, &m)) return rc;
  zq7_play_mvhd_info v{};
  v.creation_time = m.creation_time;
  v.modification_time = m.modification_time;
  v.timescale = m.timescale;
  v.duration = m.duration;
  v.rate_integer = hi16(m.rate);
  v.rate_fraction = lo16(m.rate);
  // Volume is 8.8 fixed point, unlike the 16.16 rate above: 0x0180 gives 1 and 128, which is 1.5.
  // The cast to uint8_t keeps the low byte.
  v.volume_integer = uint8_t(m.volume >> 8);
  v.volume_fraction = uint8_t(m.volume);
  // The matrix entries are handed over as raw fixed-point integers, without splitting.
  for (int i = 0; i < 9; ++i) v.matrix[i] = m.matrix[i];
  v.next_track_id = m.next_track_id;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_moov_location(zq7_play_t* p, zq7_play_box_location* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(p->tree.movie.box)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, locationOf(p->tree.movie.box, p->tree.movie.payload));
}

// This count is the upper limit for the track numbers that the other queries take, since those are
// positions in the same list.
zq7_retcode zq7_play_get_track_num(zq7_play_t* p, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(p->tree.movie.tracks_head, out);
}

// Translates a track ID stored in the file into the 1-based track number used by this interface.
// With IDs 1, 3 and 7 in that order, ID 7 gives 3.
zq7_retcode zq7_play_get_track_no_by_track_id(zq7_play_t* p, uint32_t id, uint32_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  uint32_t n = 1;
  // The number advances for tracks without a header too, otherwise the result would not match what
  // zq7_play_track_record finds. If two tracks share an ID, the first one wins.
  for (const zq7_track_record* r = p->tree.movie.tracks_head; r; r = r->next, ++n)
    if (present(r->track_header) && r->track_id == id) return zq7_play_put(p, out, n);
  return ZQ7_ERR_ABSENT;
}

// Needs just the track's record, so the track does not have to be selected, and a number beyond
// the list is reported as absent.
zq7_retcode zq7_play_get_trak_location(zq7_play_t* p, uint32_t n, zq7_play_box_location* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, locationOf(r->box, r->payload));
}

// Works from the handle's own record without touching the stream. The name is returned as a
// position and length in the file; the caller has to read the text.
zq7_retcode zq7_play_get_meta_hdlr_info(zq7_play_t* p, zq7_play_meta_t* m, zq7_play_meta_hdlr_info* out) {
  if (!p || !m || !out) return ZQ7_ERR_ARGUMENT;
  if (!present(m->record.handler)) return ZQ7_ERR_ABSENT;
  zq7_play_meta_hdlr_info v{};
  v.handler_type = m->record.handler_type;
  v.name_offset = m->record.handler_name.offset;
  v.name_length = m->record.handler_name.size;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_meta_xml_info(zq7_play_t* p, zq7_play_meta_t* m, zq7_play_extent_info* out) {
  if (!p || !m || !out) return ZQ7_ERR_ARGUMENT;
  // Presence is tested on the box and not on the text, so an XML box with empty text succeeds with
  // length 0.
  if (!present(m->record.xml_box)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, zq7_play_extent_info{m->record.xml_text.offset, m->record.xml_text.size});
}

// ---- track headers ----

zq7_retcode zq7_play_get_tkhd_info(zq7_play_t* p, uint32_t n, zq7_play_tkhd_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_record* r = zq7_play_track_record(p, n);
  // A track without a header and a track that does not exist give the same code, so a caller that
  // must tell them apart has to compare with the track count.
  if (!r || !present(r->track_header)) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_tkhd_info t;
  if (zq7_retcode rc = zq7_read_tkhd(p->com, &src, r->track_header.offset, r->track_header.size, &t)) return rc;
  zq7_play_tkhd_info v{};
  // The first word of the box holds an 8-bit version above 24 bits of flags. The mask removes the
  // version: 0x01000007 becomes 7.
  v.flags = t.version_flags & 0xFFFFFF;
  v.creation_time = t.creation_time;
  v.modification_time = t.modification_time;
  v.track_id = t.track_id;
  v.duration = t.duration;
  v.layer = t.layer;
  v.alternate_group = t.alternate_group;
  v.volume_integer = uint8_t(t.volume >> 8);
  v.volume_fraction = uint8_t(t.volume);
  for (int i = 0; i < 9; ++i) v.matrix[i] = t.matrix[i];
  // Width and height are 16.16 values: 0x05000000 gives an integer part of 1280 and no fraction.
  v.width_integer = hi16(t.width);
  v.width_fraction = lo16(t.width);
  v.height_integer = hi16(t.height);
  v.height_fraction = lo16(t.height);
  return zq7_play_put(p, out, v);
}

// Times and duration here are in the track's own timescale, which is returned with them, and not
// in the movie timescale from zq7_play_get_mvhd_info.
zq7_retcode zq7_play_get_mdhd_info(zq7_play_t* p, uint32_t n, zq7_play_mdhd_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r || !present(r->media_header)) return ZQ7_ERR_ABSENT;
  zq7_source src{p->stream, nullptr};
  zq7_mdhd_info m;
  if (zq7_retcode rc = zq7_read_mdhd(p->com, &src, r->media_header.offset, r->media_header.size, &m)) return rc;
  zq7_play_mdhd_info v{};
  v.creation_time = m.creation_time;
  v.modification_time = m.modification_time;
  v.timescale = m.timescale;
  v.duration = m.duration;
  v.language = m.language;
  return zq7_play_put(p, out, v);
}

// Answers from the track record, where the handler type is already stored, so no stream read can
// fail here.
zq7_retcode zq7_play_get_hdlr_info(zq7_play_t* p, uint32_t n, zq7_play_hdlr_info* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_record* r = zq7_play_track_record(p, n);
  if (!r || !present(r->handler)) return ZQ7_ERR_ABSENT;
  zq7_play_hdlr_info v{};
  v.handler_type = r->handler_type;
  v.name_offset = r->handler_name.offset;
  v.name_length = r->handler_name.size;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_media_header_type(zq7_play_t* p, uint32_t n, uint32_t* out) {
  if (!p || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  // This query needs a selected track, because the value lives in the track context. The context's
  // media_header is a separate field from the record's field of the same name, which
  // zq7_play_get_mdhd_info reads.
  zq7_track_context* x = zq7_play_selected(p, n);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->media_header)) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, x->media_header_kind);
}

zq7_retcode zq7_play_get_elst_entry_num(zq7_play_t* p, zq7_play_elst_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->list.head, out);
}

// Entries come from the list held by the handle. The media time is passed on as stored, including
// -1, which marks an empty edit; see zq7_play_get_mediatime_by_movietime.
zq7_retcode zq7_play_get_elst_entry(zq7_play_t* p, zq7_play_elst_t* h, uint32_t n, zq7_play_elst_entry* out) {
  if (!p || !h || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_edit* e = nullptr;
  if (zq7_retcode rc = zq7_list_nth_a(h->list.head, n, &e)) return rc;
  zq7_play_elst_entry v{};
  v.segment_duration = e->segment_duration;
  v.media_time = e->media_time;
  v.media_rate_integer = e->media_rate_integer;
  v.media_rate_fraction = e->media_rate_fraction;
  return zq7_play_put(p, out, v);
}

// ---- sample descriptions ----

zq7_retcode zq7_play_get_stsd_entry_num(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t* out) {
  if (!p || !h || !out) return ZQ7_ERR_ARGUMENT;
  return zq7_list_count(h->entries.head, out);
}

zq7_retcode zq7_play_get_stsd_entry_type(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, &e)) return rc;
  // Maps the internal kind to the public type number. Several kinds share a number: 1 and 2 both
  // give 1, and 8 and 9 both give 7. A new kind needs a new table entry and a larger bound in the
  // test below, or it is reported as 0.
  static const uint32_t kTypes[14] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11};
  return zq7_play_put(p, out, e->kind < 14 ? kTypes[e->kind] : 0u);
}

zq7_retcode zq7_play_get_stsd_visual_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                       zq7_play_visual_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, &e)) return rc;
  uint32_t handler = 0;
  if (zq7_retcode rc = handlerOf(p, h, &handler)) return rc;
  // The track's handler decides first: asking for visual data on another kind of track is the
  // caller's mistake.
  if (handler != zq7_fourcc("vide")) return ZQ7_ERR_KIND;
  // In a video track the entry should have been parsed as one of the two visual kinds, so anything
  // else is treated as an inconsistency in the parsed data and not as a wrong request.
  if (e->kind != ZQ7_KIND_VISUAL && e->kind != ZQ7_KIND_VISUAL_AVC) return ZQ7_ERR_INTERNAL;
  zq7_play_visual_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  v.width = e->width;
  v.height = e->height;
  v.horizontal_resolution_integer = hi16(e->horizresolution);
  v.horizontal_resolution_fraction = lo16(e->horizresolution);
  v.vertical_resolution_integer = hi16(e->vertresolution);
  v.vertical_resolution_fraction = lo16(e->vertresolution);
  v.frame_count = e->frame_count;
  // The length is that of the source field and the destination size is passed separately, so the
  // two must be kept in step when either array changes.
  zq7_mem_copy(p->com, v.compressor_name, sizeof v.compressor_name, e->compressorname, sizeof e->compressorname);
  v.depth = e->depth;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_stsd_audio_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                      zq7_play_audio_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, &e)) return rc;
  uint32_t handler = 0;
  if (zq7_retcode rc = handlerOf(p, h, &handler)) return rc;
  // Unlike the visual query, a kind that does not fit the handler is reported here with the same
  // code as a wrong handler.
  if (handler != zq7_fourcc("soun") || e->kind != ZQ7_KIND_AUDIO) return ZQ7_ERR_KIND;
  zq7_play_audio_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  v.channel_count = e->channelcount;
  v.sample_size = e->samplesize;
  // A rate of 48000 Hz is stored as 0xBB800000 and comes out as 48000 and 0. The integer half
  // cannot express rates above 65535.
  v.sample_rate_integer = hi16(e->samplerate);
  v.sample_rate_fraction = lo16(e->samplerate);
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_stsd_avc1_avcc_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                             zq7_play_avcc_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, &e)) return rc;
  // An AVC entry may lack its configuration, so the wrong kind of entry and a missing
  // configuration get different codes.
  if (e->kind != ZQ7_KIND_VISUAL_AVC) return ZQ7_ERR_KIND;
  if (!e->avc) return ZQ7_ERR_ABSENT;
  const zq7_avc_config& a = *e->avc;
  zq7_play_avcc_info v{};
  v.configuration_version = a.configuration_version;
  v.profile_indication = a.profile_indication;
  v.profile_compatibility = a.profile_compatibility;
  v.level_indication = a.level_indication;
  // The field occupies the two low bits of its byte: 0xFF gives 3, which means NAL unit lengths of
  // 4 bytes.
  v.length_size_minus_one = a.length_size_byte & 3;
  zq7_list_count(a.sps.head, &v.sps_count);
  zq7_list_count(a.pps.head, &v.pps_count);
  // The chroma and bit depth values below are copied whether or not this flag is set, so callers
  // should look at it first.
  v.extension_present = a.has_extension;
  v.chroma_format = a.chroma_format;
  v.bit_depth_luma_minus8 = a.bit_depth_luma_minus8;
  v.bit_depth_chroma_minus8 = a.bit_depth_chroma_minus8;
  zq7_list_count(a.sps_ext.head, &v.sps_ext_count);
  return zq7_play_put(p, out, v);
}

// Common path of the two SPS getters: n picks the sample entry and m the parameter set within it,
// both counted from 1. The pointer returned refers to data owned by the handle's list, not to a
// copy.
static zq7_retcode nthSps(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, zq7_parameter_set** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, &e)) return rc;
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  if (e->kind != ZQ7_KIND_VISUAL_AVC) return ZQ7_ERR_KIND;
  if (!e->avc) return ZQ7_ERR_ABSENT;
  return zq7_list_nth_a(e->avc->sps.head, m, out);
}

// Gives the buffer size that zq7_play_get_stsd_avc1_sps needs for the same n and m.
zq7_retcode zq7_play_get_stsd_avc1_sps_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m,
                                            uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = nthSps(p, h, n, m, &s)) return rc;
  return zq7_play_put(p, out, uint32_t(s->length));
}

zq7_retcode zq7_play_get_stsd_avc1_sps(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m,
                                       uint32_t size, void* buffer) {
  if (!buffer) return ZQ7_ERR_ARGUMENT;
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = nthSps(p, h, n, m, &s)) return rc;
  return copyOut(p, s->data, s->length, size, buffer);
}
