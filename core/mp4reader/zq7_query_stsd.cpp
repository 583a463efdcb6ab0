// Sample description queries beyond the visual and audio heads: the other entry kinds,
// decoder configurations, protection records and the maker's extensions.

#include <initializer_list>

#include "core/mp4reader/zq7_play.h"

namespace {

// Shared tail of the byte-returning queries. The order of the tests decides the error: a null
// buffer is an argument error even when there is nothing to copy, and empty or null data is
// reported as absent before the size is looked at, so a zero size with no data gives absent.
zq7_retcode copyOut(zq7_play_t* p, const uint8_t* data, uint64_t length, uint32_t size, void* buffer) {
  if (!buffer) return ZQ7_ERR_ARGUMENT;
  if (length == 0 || !data) return ZQ7_ERR_ABSENT;
  // The comparison is made in 64 bits, so a length above the 32-bit range is refused rather than
  // cut down to something that seems to fit. A buffer that is too small gets nothing, not a
  // partial copy.
  if (length > size) return ZQ7_ERR_ARGUMENT;
  // The whole buffer is cleared first so that bytes past the data hold no leftovers: with 10 bytes
  // of data and a size of 16, bytes 10 to 15 end up zero. The size must therefore be the true
  // capacity of the buffer, not merely an upper bound.
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, data, length);
  return ZQ7_OK;
}

bool oneOf(uint32_t kind, std::initializer_list<uint32_t> kinds) {
  for (uint32_t k : kinds)
    if (k == kind) return true;
  return false;
}

// The entry n, when its kind is one of `kinds` (else 2).
zq7_retcode entryOf(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, std::initializer_list<uint32_t> kinds,
                    zq7_sample_entry** out) {
  // Entry numbers start at 1, so 0 is refused before the list is walked. Callers pass p, h and n
  // on unchecked and rely on this test.
  if (!p || !h || n == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = zq7_list_nth_a(h->entries.head, n, out)) return rc;
  // The entry has already been stored in *out when the kind is refused, so a caller must go by the
  // return code and not by whether the pointer is set. The track's handler is not consulted here,
  // unlike in handledEntry.
  return oneOf((*out)->kind, kinds) ? ZQ7_OK : ZQ7_ERR_KIND;
}

// The handler rule: the track's handler first (2), then the kind (kindError).
zq7_retcode handledEntry(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, const char (&handler)[5],
                         std::initializer_list<uint32_t> kinds, zq7_retcode kindError, zq7_sample_entry** out) {
  if (!p || !h || n == 0) return ZQ7_ERR_ARGUMENT;
  // The entry is looked up before the handler is compared, so a number the list rejects returns
  // the list's own error even on a track of the wrong handler.
  if (zq7_retcode rc = zq7_list_nth_a(h->entries.head, n, out)) return rc;
  zq7_track_record* r = zq7_play_track_record(p, h->entries.track_number);
  if (!r) return ZQ7_ERR_INTERNAL;
  if (r->handler_type != zq7_fourcc(handler)) return ZQ7_ERR_KIND;
  // The caller picks the error because a wrong kind means different things: a sound track may hold
  // several kinds, so it is an ordinary mismatch there, while for the other handlers used here it
  // counts as an internal inconsistency.
  return oneOf((*out)->kind, kinds) ? ZQ7_OK : kindError;
}

zq7_play_simple_entry_info simpleOf(const zq7_sample_entry* e) {
  return zq7_play_simple_entry_info{e->kind, e->type, e->data_reference_index};
}

// Common body of the DTS, AC-3 and E-AC-3 head queries. They differ in the one kind accepted and
// in whether the fractional half of the sample rate is handed out.
zq7_retcode audioInfo(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t kind, bool fraction,
                      zq7_play_audio_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = handledEntry(p, h, n, "soun", {kind}, ZQ7_ERR_KIND, &e)) return rc;
  zq7_play_audio_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  v.channel_count = e->channelcount;
  v.sample_size = e->samplesize;
  // The rate is 16.16 fixed point: 0xBB808000 gives 48000 here and 0x8000 as the fraction. With
  // fraction false the lower half is reported as 0 whatever the entry holds.
  v.sample_rate_integer = uint16_t(e->samplerate >> 16);
  v.sample_rate_fraction = fraction ? uint16_t(e->samplerate) : 0;
  return zq7_play_put(p, out, v);
}

// For entries whose head carries nothing beyond kind, type and data reference index. The handler
// test comes first, so ZQ7_ERR_INTERNAL for the kind can only arise on a track that already has
// the right handler.
zq7_retcode simpleInfo(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, const char (&handler)[5], uint32_t kind,
                       zq7_play_simple_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = handledEntry(p, h, n, handler, {kind}, ZQ7_ERR_INTERNAL, &e)) return rc;
  return zq7_play_put(p, out, simpleOf(e));
}

// Gate for the esds queries. An entry of a kind that cannot carry the record gives a kind error,
// while a suitable entry without one gives absent, and callers may use *out only after ZQ7_OK.
zq7_retcode esdsOf(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_esds_record** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_VISUAL, ZQ7_KIND_AUDIO, ZQ7_KIND_ODSM}, &e)) return rc;
  if (!e->esds) return ZQ7_ERR_ABSENT;
  *out = e->esds;
  return ZQ7_OK;
}

// Finds set m of entry n, with which choosing the list: 0 for sps, 1 for pps, 2 for sps_ext. Any
// other value would also land on sps_ext but skip the extension test, so keep to these three.
zq7_retcode parameterSet(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, int which,
                         zq7_parameter_set** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_VISUAL_AVC}, &e)) return rc;
  // Tested after the entry, so m of 0 on an entry that is not AVC reports the kind error and not
  // the argument error.
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  if (!e->avc) return ZQ7_ERR_ABSENT;
  // A configuration without the extension part answers with a kind error, which lets a caller tell
  // it from a configuration that has the part but no set numbered m.
  if (which == 2 && !e->avc->has_extension) return ZQ7_ERR_KIND;
  const zq7_parameter_sets& sets = which == 0 ? e->avc->sps : which == 1 ? e->avc->pps : e->avc->sps_ext;
  return zq7_list_nth_a(sets.head, m, out);
}

// Shared by the count query and sinfOf, so both accept the same entries; a kind added here becomes
// valid for all the sinf queries at once. As a namespace-scope list, its backing array lives as
// long as the program, so passing it around by value is sound.
const std::initializer_list<uint32_t> kProtectable = {
    ZQ7_KIND_VISUAL, ZQ7_KIND_VISUAL_AVC, ZQ7_KIND_AUDIO, ZQ7_KIND_AUDIO_DTS,
    ZQ7_KIND_AUDIO_AC3, ZQ7_KIND_AUDIO_EAC3, ZQ7_KIND_SUBTITLE};

// Resolves protection record m of entry n for the sinf queries other than the count. Both numbers
// start at 1, and the entry is checked before m.
zq7_retcode sinfOf(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, zq7_protection_record** out) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, kProtectable, &e)) return rc;
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  return zq7_list_nth_a(e->sinf_head, m, out);
}

}  // namespace

zq7_retcode zq7_play_get_stsd_ddts_audio_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                           zq7_play_audio_entry_info* out) {
  // DTS is the one head of the three that passes the fraction of the sample rate through.
  return audioInfo(p, h, n, ZQ7_KIND_AUDIO_DTS, true, out);
}
zq7_retcode zq7_play_get_stsd_dac3_audio_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                           zq7_play_audio_entry_info* out) {
  return audioInfo(p, h, n, ZQ7_KIND_AUDIO_AC3, false, out);
}
zq7_retcode zq7_play_get_stsd_dec3_audio_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                           zq7_play_audio_entry_info* out) {
  return audioInfo(p, h, n, ZQ7_KIND_AUDIO_EAC3, false, out);
}

zq7_retcode zq7_play_get_stsd_grap_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_grap_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  // Both GRAP kinds share this head, so either is accepted; what only the 3STP kind carries is
  // fetched by zq7_play_get_stsd_grap_3stp_info.
  if (zq7_retcode rc = handledEntry(p, h, n, "GRAP", {ZQ7_KIND_GRAP, ZQ7_KIND_GRAP_3STP}, ZQ7_ERR_INTERNAL, &e))
    return rc;
  zq7_play_grap_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  for (int i = 0; i < 3; ++i) v.values16[i] = e->grap_values16[i];
  // Each 32-bit value is split into upper and lower halves, so 0x00010002 becomes 1 and 2. The
  // five stored 16-bit values are divided too: indexes 0 to 2 went to values16, and 3 and 4 go to
  // further16.
  for (int i = 0; i < 2; ++i) {
    v.values32[i][0] = uint16_t(e->grap_values32[i] >> 16);
    v.values32[i][1] = uint16_t(e->grap_values32[i]);
    v.further16[i] = e->grap_values16[3 + i];
  }
  v.value8 = e->grap_value8;
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_stsd_odsm_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_simple_entry_info* out) {
  return simpleInfo(p, h, n, "odsm", ZQ7_KIND_ODSM, out);
}
zq7_retcode zq7_play_get_stsd_bkdt_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_simple_entry_info* out) {
  return simpleInfo(p, h, n, "BKDT", ZQ7_KIND_BKDT, out);
}
zq7_retcode zq7_play_get_stsd_pkdt_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_simple_entry_info* out) {
  return simpleInfo(p, h, n, "PKDT", ZQ7_KIND_PKDT, out);
}
zq7_retcode zq7_play_get_stsd_meta_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_simple_entry_info* out) {
  return simpleInfo(p, h, n, "meta", ZQ7_KIND_META, out);
}

// Reports the three string lengths so that a caller can size the buffers for
// zq7_play_get_stsd_subt_sample_entry_strings, and whether zq7_play_get_stsd_subt_btrt_info has a
// record to return.
zq7_retcode zq7_play_get_stsd_subt_sample_entry_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                     zq7_play_subt_entry_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = handledEntry(p, h, n, "subt", {ZQ7_KIND_SUBTITLE}, ZQ7_ERR_INTERNAL, &e)) return rc;
  zq7_play_subt_entry_info v{};
  v.kind = e->kind;
  v.entry_type = e->type;
  v.data_reference_index = e->data_reference_index;
  v.namespace_length = uint32_t(e->string_lengths[0]);
  v.schema_location_length = uint32_t(e->string_lengths[1]);
  v.mime_types_length = uint32_t(e->string_lengths[2]);
  v.btrt_present = e->btrt ? 1 : 0;
  return zq7_play_put(p, out, v);
}

// The [3] in the parameter is only documentation to the compiler, which sees a plain pointer; the
// caller must supply three requests, since all of them are read.
zq7_retcode zq7_play_get_stsd_subt_sample_entry_strings(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                        zq7_play_string_request request[3]) {
  if (!request) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = handledEntry(p, h, n, "subt", {ZQ7_KIND_SUBTITLE}, ZQ7_ERR_INTERNAL, &e)) return rc;
  zq7_string_buffer b[3];
  for (int i = 0; i < 3; ++i) b[i] = zq7_string_buffer{request[i].buffer_size, static_cast<uint8_t*>(request[i].buffer)};
  return zq7_subtitle_strings(p->com, e, b);
}

// Gives the offset and size of what follows the entry's fixed head, not the bytes themselves.
// There is no absent case: a zero size is returned as it stands.
zq7_retcode zq7_play_get_stsd_entry_child_extent(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                 zq7_play_extent_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_AUDIO, ZQ7_KIND_AUDIO_DTS, ZQ7_KIND_AUDIO_AC3,
                                         ZQ7_KIND_AUDIO_EAC3, ZQ7_KIND_META},
                               &e))
    return rc;
  return zq7_play_put(p, out, zq7_play_extent_info{e->after_head.offset, e->after_head.size});
}

zq7_retcode zq7_play_get_stsd_esds_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, &r)) return rc;
  return zq7_play_put(p, out, uint32_t(r->descriptors_length));
}

// Here the buffer is checked only after the lookup, so a missing record is reported ahead of a
// null buffer. The size query does the reverse with its out pointer.
zq7_retcode zq7_play_get_stsd_esds_data(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t size, void* buffer) {
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, &r)) return rc;
  return copyOut(p, r->descriptors, r->descriptors_length, size, buffer);
}

zq7_retcode zq7_play_get_stsd_esds_decoder_config(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                  zq7_play_esds_decoder_config* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, &r)) return rc;
  // The esds record can exist without a decoder configuration, so this is a second absent case
  // beyond the one in esdsOf.
  if (!r->config) return ZQ7_ERR_ABSENT;
  const zq7_decoder_config_record& d = *r->config;
  // The last field is the size to pass to zq7_play_get_stsd_esds_decoder_specific_info. It may be
  // 0 with a successful return here, whereas that query then answers absent.
  return zq7_play_put(p, out, zq7_play_esds_decoder_config{d.object_type_indication, d.stream_type, d.up_stream,
                                                  d.buffer_size_db, d.max_bitrate, d.avg_bitrate,
                                                  uint32_t(r->decoder_specific_length)});
}

zq7_retcode zq7_play_get_stsd_esds_decoder_specific_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n,
                                                         uint32_t size, void* buffer) {
  zq7_esds_record* r = nullptr;
  if (zq7_retcode rc = esdsOf(p, h, n, &r)) return rc;
  return copyOut(p, r->decoder_specific, r->decoder_specific_length, size, buffer);
}

zq7_retcode zq7_play_get_stsd_avc1_pps_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, h, n, m, 1, &s)) return rc;
  // The length tells the caller how large a buffer the matching data query needs for the same n
  // and m.
  return zq7_play_put(p, out, uint32_t(s->length));
}

zq7_retcode zq7_play_get_stsd_avc1_pps(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t size,
                                       void* buffer) {
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, h, n, m, 1, &s)) return rc;
  return copyOut(p, s->data, s->length, size, buffer);
}

// Besides the errors of the pps queries, this pair returns a kind error when the AVC configuration
// has no extension part.
zq7_retcode zq7_play_get_stsd_avc1_spsext_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m,
                                               uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, h, n, m, 2, &s)) return rc;
  return zq7_play_put(p, out, uint32_t(s->length));
}

zq7_retcode zq7_play_get_stsd_avc1_spsext(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t size,
                                          void* buffer) {
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, h, n, m, 2, &s)) return rc;
  return copyOut(p, s->data, s->length, size, buffer);
}

zq7_retcode zq7_play_get_stsd_3dds_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_VISUAL, ZQ7_KIND_VISUAL_AVC}, &e)) return rc;
  // Only the pointer is tested, so an extension of zero length succeeds with 0 here, while the
  // data query reports it as absent.
  if (!e->stereo_extension) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, uint32_t(e->stereo_extension_length));
}

zq7_retcode zq7_play_get_stsd_3dds_data(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t size, void* buffer) {
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_VISUAL, ZQ7_KIND_VISUAL_AVC}, &e)) return rc;
  // No null test is needed before this call because copyOut turns a null pointer into absent. A
  // null buffer is caught earlier still and gives the argument error.
  return copyOut(p, e->stereo_extension, e->stereo_extension_length, size, buffer);
}

zq7_retcode zq7_play_get_stsd_ddts_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_play_ddts_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_AUDIO_DTS}, &e)) return rc;
  if (!e->ddts) return ZQ7_ERR_ABSENT;
  const zq7_dts_config& d = *e->ddts;
  // The braces fill the fields by position, so this order must follow the declaration of
  // zq7_play_ddts_info. Swapping two fields of the same type there would compile and silently
  // exchange their values.
  return zq7_play_put(p, out, zq7_play_ddts_info{d.sampling_frequency, d.max_bitrate, d.avg_bitrate, d.pcm_sample_depth,
                                        d.frame_duration, d.stream_construction, d.core_lfe_present, d.core_layout,
                                        d.core_size, d.stereo_downmix, d.representation_type, d.channel_layout});
}

zq7_retcode zq7_play_get_stsd_dac3_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_play_dac3_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_AUDIO_AC3}, &e)) return rc;
  if (!e->dac3) return ZQ7_ERR_ABSENT;
  const zq7_ac3_config& d = *e->dac3;
  // The fields are passed on as the record holds them, with no conversion of codes such as fscod
  // or bit_rate_code into rates. They are matched by position.
  return zq7_play_put(p, out, zq7_play_dac3_info{d.fscod, d.bsid, d.bsmod, d.acmod, d.lfeon, d.bit_rate_code});
}

zq7_retcode zq7_play_get_stsd_dec3_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_play_dec3_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_AUDIO_EAC3}, &e)) return rc;
  if (!e->dec3) return ZQ7_ERR_ABSENT;
  const zq7_eac3_config& d = *e->dec3;
  // Positional as well: d.num_dep_sub and d.chan_loc must stay last, in step with
  // zq7_play_dec3_info.
  return zq7_play_put(p, out, zq7_play_dec3_info{d.data_rate, d.num_ind_sub, d.fscod, d.bsid, d.asvc_bsmod, d.acmod, d.lfeon,
                                        d.num_dep_sub, d.chan_loc});
}

zq7_retcode zq7_play_get_stsd_grap_3stp_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_play_3stp_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_GRAP_3STP}, &e)) return rc;
  if (!e->stp) return ZQ7_ERR_ABSENT;
  zq7_play_3stp_info v{};
  v.mode = e->stp->mode;
  v.value = e->stp->value;
  // The three values are copied only in modes 1 and 2. In any other mode they stay at the zeros
  // set by the initialiser, so a caller must look at mode before reading meaning into them.
  if (v.mode == 1 || v.mode == 2)
    for (int i = 0; i < 3; ++i) v.values[i] = e->stp->values[i];
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_stsd_subt_btrt_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, zq7_play_btrt_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, {ZQ7_KIND_SUBTITLE}, &e)) return rc;
  // Matches btrt_present in the subtitle head query: when that is 0, this returns absent.
  if (!e->btrt) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, zq7_play_btrt_info{e->btrt->buffer_size_db, e->btrt->max_bitrate, e->btrt->avg_bitrate});
}

zq7_retcode zq7_play_get_stsd_sinf_num(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_sample_entry* e = nullptr;
  if (zq7_retcode rc = entryOf(p, h, n, kProtectable, &e)) return rc;
  // The count is taken from the same list that sinfOf indexes, so it bounds m for the other sinf
  // queries. It is written straight to out by the list helper.
  return zq7_list_count(e->sinf_head, out);
}

zq7_retcode zq7_play_get_stsd_sinf_size(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, &r)) return rc;
  return zq7_play_put(p, out, uint32_t(r->payload.size));
}

zq7_retcode zq7_play_get_stsd_sinf_data(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t size,
                                        void* buffer) {
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, &r)) return rc;
  return copyOut(p, r->bytes, r->length, size, buffer);
}

zq7_retcode zq7_play_get_stsd_sinf_frma_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, &r)) return rc;
  // A separate flag marks presence, so a stored format of 0 is still returned as a value and not
  // mistaken for absence.
  if (!r->has_original_format) return ZQ7_ERR_ABSENT;
  return zq7_play_put(p, out, r->original_format);
}

zq7_retcode zq7_play_get_stsd_sinf_tenc_info(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m,
                                             zq7_play_tenc_info* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, &r)) return rc;
  if (!r->tenc) return ZQ7_ERR_ABSENT;
  zq7_play_tenc_info v{};
  v.default_is_protected = r->tenc->default_algorithm_id;
  v.default_per_sample_iv_size = r->tenc->default_iv_size;
  // The key identifier is a fixed 16 bytes on both sides, so it is copied whole with no length to
  // report. It goes into the local v first, and the caller's structure is written only once v is
  // complete.
  zq7_mem_copy(p->com, v.default_kid, 16, r->tenc->default_kid, 16);
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_stsd_sinf_location(zq7_play_t* p, zq7_play_stsd_t* h, uint32_t n, uint32_t m,
                                            zq7_play_box_location* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  zq7_protection_record* r = nullptr;
  if (zq7_retcode rc = sinfOf(p, h, n, m, &r)) return rc;
  // Returns two ranges, the box and its payload, as offset and size pairs. The payload size is the
  // value zq7_play_get_stsd_sinf_size reports, but here it is not narrowed by a cast to 32 bits.
  return zq7_play_put(p, out, zq7_play_box_location{r->box.offset, r->box.size, r->payload.offset, r->payload.size});
}
