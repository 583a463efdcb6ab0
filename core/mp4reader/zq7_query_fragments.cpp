// Sample group queries of the sample tables and detail queries of the track fragment in
// which a track's last fragment lookup ended. All need a handle in fragment mode 1.

#include "core/mp4reader/zq7_fragments.h"
#include "core/mp4reader/zq7_play.h"

namespace {

namespace t = zq7_type;
// Handler types the entry queries compare with the track's own, so that a video query on a sound
// track is refused.
constexpr uint32_t kVide = zq7_fourcc("vide"), kSoun = zq7_fourcc("soun"), kSubt = zq7_fourcc("subt");

// First gate of every public query here. After OK, zq7_play_selected(p, track) is not null, which
// is why callers use its result without a test. Bad arguments are reported before a wrong mode or
// an unselected track.
zq7_retcode common(zq7_play_t* p, uint32_t track, const void* out) {
  if (!p || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  if (p->fragment_mode != 1 || !zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  return ZQ7_OK;
}

// The current "traf" of the track; with run, also the cached run of its last lookup.
zq7_retcode currentTraf(zq7_play_t* p, uint32_t track, bool run, zq7_traf_state** out) {
  // The state is kept per track, so a lookup on one track gives no current fragment to another.
  // Any missing link in the chain gives KIND.
  zq7_lookup_state* s = zq7_lookup_find(&p->lookups, track);
  zq7_fragment_track_state* f = s ? s->fragment : nullptr;
  if (!f || !f->current || f->current->box_start == 0) return ZQ7_ERR_KIND;
  // Needed by queries that depend on where in the fragment the lookup stopped, not just on which
  // fragment it was.
  if (run && !f->position.run) return ZQ7_ERR_KIND;
  *out = f->current;
  return ZQ7_OK;
}

// Tells two failures apart: FORMAT when the track has no record or no handler box, KIND when the
// handler is there but of another type.
zq7_retcode handlerIs(zq7_play_t* p, uint32_t track, uint32_t wanted) {
  const zq7_track_record* r = zq7_play_track_record(p, track);
  if (!r || r->handler.offset == 0) return ZQ7_ERR_FORMAT;
  return r->handler_type == wanted ? ZQ7_OK : ZQ7_ERR_KIND;
}

// Common end of the table and fragment entry queries, which differ only in the list they pass. n
// picks the description box and i the entry inside it, both from 1. An empty list is ABSENT; for
// other bad positions the code of the reader is passed on.
zq7_retcode groupEntry(zq7_play_t* p, const zq7_group_description* list, uint32_t n, uint32_t i,
                       zq7_play_group_entry* out) {
  if (!list) return ZQ7_ERR_ABSENT;
  zq7_group_entry_info info;
  if (zq7_retcode rc = zq7_group_description_entry(p->com, list, n, i, &info)) return rc;
  zq7_play_group_entry v{};
  v.grouping_type = info.grouping_type;
  v.protection_word = info.protection_word;
  v.per_sample_iv_size = info.per_sample_iv_size;
  zq7_mem_copy(p->com, v.kid, sizeof v.kid, info.kid, sizeof info.kid);
  v.level_independently_decodable = info.level_independently_decodable;
  return zq7_play_put(p, out, v);
}

// Takes the list from the sample tables, so it works without any lookup. Zero positions are
// refused first, even when p is null.
zq7_retcode tableEntry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i, uint32_t handler,
                       zq7_play_group_entry* out) {
  if (n == 0 || i == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  if (zq7_retcode rc = handlerIs(p, track, handler)) return rc;
  return groupEntry(p, zq7_play_selected(p, track)->sgpd_head, n, i, out);
}

// Takes the list from the fragment of the last lookup. The same n and i can therefore give another
// entry after the caller looks up a sample elsewhere.
zq7_retcode trafEntry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i, uint32_t handler,
                      zq7_play_group_entry* out) {
  if (n == 0 || i == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, false, &traf)) return rc;
  if (zq7_retcode rc = handlerIs(p, track, handler)) return rc;
  return groupEntry(p, traf->children.sgpd_head, n, i, out);
}

// Fills a local value and puts it out only on success, so a failed call leaves out as it was.
zq7_retcode sgpdInfo(zq7_play_t* p, const zq7_group_description* list, uint32_t n, zq7_play_sgpd_info* out) {
  if (!list) return ZQ7_ERR_ABSENT;
  zq7_play_sgpd_info v{};
  if (zq7_retcode rc = zq7_group_description_header(list, n, &v.grouping_type, &v.entry_count)) return rc;
  return zq7_play_put(p, out, v);
}

// Gives the AVC configuration of the current fragment of a video track. The pointer is borrowed
// from the fragment state: callers here read it at once and must neither free nor keep it. out is
// passed in only for the null test in common.
zq7_retcode avcn(zq7_play_t* p, uint32_t track, const void* out, zq7_avc_config** config) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, false, &traf)) return rc;
  if (zq7_retcode rc = handlerIs(p, track, kVide)) return rc;
  if (!traf->children.avcn) return ZQ7_ERR_ABSENT;
  *config = traf->children.avcn;
  return ZQ7_OK;
}

// Picks one of the three parameter set lists of a configuration.
enum SetKind { kSps, kPps, kSpsExt };

// Finds the m-th set (from 1) of the chosen list. p and track are tested further down, through
// avcn.
zq7_retcode parameterSet(zq7_play_t* p, uint32_t track, uint32_t m, SetKind kind, const void* out,
                         zq7_parameter_set** set) {
  if (m == 0) return ZQ7_ERR_ARGUMENT;
  zq7_avc_config* a = nullptr;
  if (zq7_retcode rc = avcn(p, track, out, &a)) return rc;
  // Without an extension the question itself does not apply, hence KIND. With one, an m past the
  // end gets the list search's own code.
  if (kind == kSpsExt && !a->has_extension) return ZQ7_ERR_KIND;
  zq7_parameter_set* head = kind == kSps ? a->sps.head : kind == kPps ? a->pps.head : a->sps_ext.head;
  return zq7_list_nth_a(head, m, set);
}

// The size query to call before setBytes; out is both the pointer tested for null and the place of
// the result.
zq7_retcode setSize(zq7_play_t* p, uint32_t track, uint32_t m, SetKind kind, uint32_t* out) {
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, track, m, kind, out, &s)) return rc;
  return zq7_play_put(p, out, uint32_t(s->length));
}

// Passes the buffer as out, so a null buffer fails in common. size is the room in the buffer, not
// the length wanted.
zq7_retcode setBytes(zq7_play_t* p, uint32_t track, uint32_t m, SetKind kind, uint32_t size, void* buffer) {
  zq7_parameter_set* s = nullptr;
  if (zq7_retcode rc = parameterSet(p, track, m, kind, buffer, &s)) return rc;
  if (s->length == 0) return ZQ7_ERR_ABSENT;
  // A set of 2 bytes with size 1 stops here, before the buffer is touched.
  if (s->length > size) return ZQ7_ERR_ARGUMENT;
  // Clears all of the buffer, so a 2-byte set with size 4 is followed by two zeros.
  zq7_mem_fill(p->com, buffer, 0, size);
  zq7_mem_copy(p->com, buffer, size, s->data, s->length);
  return ZQ7_OK;
}

}  // namespace

// A track without such boxes gives OK and 0, while the info query below answers ABSENT for it.
zq7_retcode zq7_play_get_sbgp_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  uint32_t n = 0;
  zq7_list_count(zq7_play_selected(p, track)->sbgp_head, &n);
  return zq7_play_put(p, out, n);
}

// Gives the header of the n-th box only. The group of a single sample is found by the fragment
// query zq7_play_get_traf_sbgp_sample_info.
zq7_retcode zq7_play_get_sbgp_info(zq7_play_t* p, uint32_t track, uint32_t n, zq7_play_sbgp_info* out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  const zq7_sample_to_group* list = zq7_play_selected(p, track)->sbgp_head;
  if (!list) return ZQ7_ERR_ABSENT;
  zq7_play_sbgp_info v{};
  if (zq7_retcode rc = zq7_sample_to_group_header(list, n, &v.version, &v.grouping_type,
                                                  &v.grouping_type_parameter))
    return rc;
  return zq7_play_put(p, out, v);
}

// The result is the upper limit of n for the info and entry queries on the sample tables.
zq7_retcode zq7_play_get_sgpd_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  uint32_t n = 0;
  zq7_list_count(zq7_play_selected(p, track)->sgpd_head, &n);
  return zq7_play_put(p, out, n);
}

zq7_retcode zq7_play_get_sgpd_info(zq7_play_t* p, uint32_t track, uint32_t n, zq7_play_sgpd_info* out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  return sgpdInfo(p, zq7_play_selected(p, track)->sgpd_head, n, out);
}

// This query and its audio and subtitle versions differ only in the handler type they demand; the
// entries are read in the same way.
zq7_retcode zq7_play_get_sgpd_video_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                          zq7_play_group_entry* out) {
  return tableEntry(p, track, n, i, kVide, out);
}
zq7_retcode zq7_play_get_sgpd_audio_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                          zq7_play_group_entry* out) {
  return tableEntry(p, track, n, i, kSoun, out);
}
zq7_retcode zq7_play_get_sgpd_subt_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                         zq7_play_group_entry* out) {
  return tableEntry(p, track, n, i, kSubt, out);
}

// Asks for no cached run, because counting the boxes does not depend on the sample that was found.
zq7_retcode zq7_play_get_traf_sbgp_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, false, &traf)) return rc;
  uint32_t n = 0;
  zq7_list_count(traf->children.sbgp_head, &n);
  return zq7_play_put(p, out, n);
}

// There is no sample argument: the answer is for the sample at which the track's last lookup
// ended. A caller that wants several samples must do a lookup before each call.
zq7_retcode zq7_play_get_traf_sbgp_sample_info(zq7_play_t* p, uint32_t track, uint32_t n,
                                               zq7_play_traf_sbgp_sample_info* out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, true, &traf)) return rc;
  // Not tested for null: currentTraf has just gone through the same state and its fragment, and
  // nothing between changes them.
  zq7_lookup_state* s = zq7_lookup_find(&p->lookups, track);
  zq7_traf_group g;
  // The sample number is matched against the runs of the n-th box. With runs of 10, 5 and 20
  // samples for groups 1, 0 and 2, sample 12 lies in the second run and gives group 0.
  if (zq7_retcode rc = zq7_traf_group_of_sample(p->com, p->stream, traf->children.sbgp_head, n,
                                                s->fragment->position.sample_number, &g))
    return rc;
  return zq7_play_put(p, out, zq7_play_traf_sbgp_sample_info{g.version, g.grouping_type, g.grouping_type_parameter,
                                                    g.group_description_index});
}

zq7_retcode zq7_play_get_traf_sgpd_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, false, &traf)) return rc;
  uint32_t n = 0;
  zq7_list_count(traf->children.sgpd_head, &n);
  return zq7_play_put(p, out, n);
}

// n counts the boxes of the current fragment alone; those of the sample tables are numbered
// separately.
zq7_retcode zq7_play_get_traf_sgpd_info(zq7_play_t* p, uint32_t track, uint32_t n, zq7_play_sgpd_info* out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, false, &traf)) return rc;
  return sgpdInfo(p, traf->children.sgpd_head, n, out);
}

zq7_retcode zq7_play_get_traf_sgpd_video_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                               zq7_play_group_entry* out) {
  return trafEntry(p, track, n, i, kVide, out);
}
zq7_retcode zq7_play_get_traf_sgpd_audio_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                               zq7_play_group_entry* out) {
  return trafEntry(p, track, n, i, kSoun, out);
}
zq7_retcode zq7_play_get_traf_sgpd_subt_entry(zq7_play_t* p, uint32_t track, uint32_t n, uint32_t i,
                                              zq7_play_group_entry* out) {
  return trafEntry(p, track, n, i, kSubt, out);
}

// Demands a cached run, unlike the group counts, so a fragment that is current but has none gives
// KIND here.
zq7_retcode zq7_play_get_traf_subs_entry_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, true, &traf)) return rc;
  uint32_t n = 0;
  if (zq7_retcode rc = zq7_subs_entry_count(traf->children.subs, &n)) return rc;
  return zq7_play_put(p, out, n);
}

// e counts entries from 1. The result holds the entry's sample delta as it is stored, a distance
// and not a sample number.
zq7_retcode zq7_play_get_traf_subs_entry_info(zq7_play_t* p, uint32_t track, uint32_t e,
                                              zq7_play_subs_entry_info* out) {
  if (e == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, true, &traf)) return rc;
  zq7_play_subs_entry_info v{};
  if (zq7_retcode rc = zq7_subs_entry_info(p->com, p->stream, traf->children.subs, e, &v.sample_delta,
                                           &v.subsample_count))
    return rc;
  return zq7_play_put(p, out, v);
}

// k counts from 1 within entry e; its upper limit is the subsample count given by the entry query.
// An entry may have none, and then every k fails.
zq7_retcode zq7_play_get_traf_subs_subsample_info(zq7_play_t* p, uint32_t track, uint32_t e, uint32_t k,
                                                  zq7_play_subsample_info* out) {
  if (e == 0 || k == 0) return ZQ7_ERR_ARGUMENT;
  if (zq7_retcode rc = common(p, track, out)) return rc;
  zq7_traf_state* traf = nullptr;
  if (zq7_retcode rc = currentTraf(p, track, true, &traf)) return rc;
  zq7_subsample_info info;
  if (zq7_retcode rc = zq7_subs_subsample(p->com, p->stream, traf->children.subs, e, k, &info)) return rc;
  return zq7_play_put(p, out, zq7_play_subsample_info{info.size, info.priority, info.discardable});
}

// Sums up the configuration without the parameter sets themselves. The three counts are the upper
// limits of m in the size and data queries below.
zq7_retcode zq7_play_get_traf_avcn_info(zq7_play_t* p, uint32_t track, zq7_play_avcc_info* out) {
  zq7_avc_config* a = nullptr;
  if (zq7_retcode rc = avcn(p, track, out, &a)) return rc;
  zq7_play_avcc_info v{};
  v.configuration_version = a->configuration_version;
  v.profile_indication = a->profile_indication;
  v.profile_compatibility = a->profile_compatibility;
  v.level_indication = a->level_indication;
  // Only the low two bits hold the value: a byte of 0xFF gives 3, which stands for 4-byte NAL unit
  // lengths.
  v.length_size_minus_one = a->length_size_byte & 3;
  zq7_list_count(a->sps.head, &v.sps_count);
  zq7_list_count(a->pps.head, &v.pps_count);
  // The chroma and bit depth fields are copied either way, so a caller should look at this flag
  // before using them.
  v.extension_present = a->has_extension;
  v.chroma_format = a->chroma_format;
  v.bit_depth_luma_minus8 = a->bit_depth_luma_minus8;
  v.bit_depth_chroma_minus8 = a->bit_depth_chroma_minus8;
  zq7_list_count(a->sps_ext.head, &v.sps_ext_count);
  return zq7_play_put(p, out, v);
}

zq7_retcode zq7_play_get_traf_avcn_sps_size(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t* out) {
  return setSize(p, track, m, kSps, out);
}
zq7_retcode zq7_play_get_traf_avcn_pps_size(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t* out) {
  return setSize(p, track, m, kPps, out);
}
// Unlike the SPS and PPS queries, gives KIND when the configuration has no extension part.
zq7_retcode zq7_play_get_traf_avcn_spsext_size(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t* out) {
  return setSize(p, track, m, kSpsExt, out);
}
// Ask for the size first: a buffer that is too small is an error, and a larger one is filled up
// with zeros.
zq7_retcode zq7_play_get_traf_avcn_sps(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t size, void* buffer) {
  return setBytes(p, track, m, kSps, size, buffer);
}
zq7_retcode zq7_play_get_traf_avcn_pps(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t size, void* buffer) {
  return setBytes(p, track, m, kPps, size, buffer);
}
zq7_retcode zq7_play_get_traf_avcn_spsext(zq7_play_t* p, uint32_t track, uint32_t m, uint32_t size,
                                          void* buffer) {
  return setBytes(p, track, m, kSpsExt, size, buffer);
}
