// Sample positions, decode times, sync samples, edit-list mapping and durations: the table
// lookups with the arithmetic inside their entries.

#include "core/mp4reader/zq7_fragment_hooks.h"
#include "core/mp4reader/zq7_play.h"

namespace {

// Offset 0 stands for a table that the track does not have. A table that exists but has no entries
// passes this test, and syncOf relies on that difference.
bool present(const zq7_extent& e) { return e.offset != 0; }

// Selected (2), with a sample size table (4096), then its lookup state.
zq7_retcode tableArgs(zq7_play_t* p, uint32_t track, zq7_lookup_args* a) {
  // The checks go from selection to table to lookup state, so the caller learns the first thing
  // that is missing. The sample count used as a bound later is meaningful once the size table is
  // known to exist.
  zq7_track_context* x = zq7_play_selected(p, track);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->sample_size_payload)) return ZQ7_ERR_FORMAT;
  return zq7_play_lookup_args(p, track, a);
}

// The hit describes a run of samples with equal duration: its first sample, that sample's time and
// the common delta. For first 11, time 10000 and delta 1000, sample 13 starts at 10000 + 2 * 1000
// = 12000. The caller makes sure that s is within the table.
zq7_retcode decodeTime(const zq7_lookup_args& a, uint32_t s, uint64_t* time, uint32_t* delta) {
  zq7_stts_hit hit;
  if (zq7_retcode rc = zq7_lookup_stts_by_sample(a, s, &hit)) return rc;
  *time = hit.time + uint64_t(s - hit.first) * hit.delta;
  // The delta is optional because the sync search needs the time alone.
  if (delta) *delta = hit.delta;
  return ZQ7_OK;
}

zq7_retcode syncOf(const zq7_lookup_args& a, uint32_t s, uint32_t* out) {
  if (!present(a.x->stss.payload)) {
    *out = 1;  // without a sync table every sample is one
    return ZQ7_OK;
  }
  // A sync table that is present but empty means that no sample is a sync sample, the opposite of
  // having no table.
  if (a.x->stss.count == 0) {
    *out = 0;
    return ZQ7_OK;
  }
  return zq7_lookup_sync_test(a, s, out);
}

// Gathers the facts about sample s from the separate tables: size, duration, composition offset,
// sync flag, then chunk and file position. The result is built in v and stored at the end, so a
// failure halfway leaves the output unchanged.
zq7_retcode infoByNumber(const zq7_lookup_args& a, uint32_t s, uint32_t chunkValues,
                         zq7_play_sample_info* out) {
  zq7_play_sample_info v{};
  if (zq7_retcode rc = zq7_lookup_size(a, s, &v.size)) return rc;
  zq7_stts_hit hit;
  if (zq7_retcode rc = zq7_lookup_stts_by_sample(a, s, &hit)) return rc;
  v.duration = hit.delta;
  if (present(a.x->ctts.payload)) {
    uint32_t count = 0;
    if (zq7_retcode rc = zq7_lookup_ctts(a, s, &count, &v.composition_offset)) return rc;
    // Version 1 of the table stores signed offsets. The offset field itself does not show this, so
    // the flag tells the caller how to read it; without the table both stay 0.
    v.composition_offset_signed = a.x->ctts_version == 1 ? 1 : 0;
  }
  if (zq7_retcode rc = syncOf(a, s, &v.sync)) return rc;
  zq7_stsc_hit run;
  if (zq7_retcode rc = zq7_lookup_stsc(a, s, &run)) return rc;
  // Chunk numbers start at 1, so a run that begins at chunk 0 is malformed.
  if (run.first_chunk == 0) return ZQ7_ERR_FORMAT;
  uint64_t chunk = run.first_chunk, chunkFirst = run.first_sample;
  // Finds the chunk of s inside its run. For a run from chunk 5, sample 21, with 4 samples per
  // chunk, sample 30 gives k = 9 / 4 = 2, so the chunk is 7 and its first sample is 29. If s opens
  // the run, the starting values already fit.
  if (run.first_sample < s) {
    // Guards the division below.
    if (run.per_chunk == 0) return ZQ7_ERR_FORMAT;
    uint64_t k = (s - run.first_sample) / run.per_chunk;
    chunk += k;
    chunkFirst += k * run.per_chunk;
  }
  // The chunk was computed in 64 bits so that a damaged run cannot wrap around to a small,
  // plausible number before it is narrowed for the lookup.
  if (chunk > UINT32_MAX) return ZQ7_ERR_FORMAT;
  v.sample_description_index = run.description;
  if (zq7_retcode rc = zq7_lookup_chunk_offset(a, uint32_t(chunk), &v.offset)) return rc;
  // The table gives the start of the chunk. The samples stored before s are added to reach s
  // itself; in the example above that is the size of sample 29.
  if (chunkFirst < s) {
    uint64_t before = 0;
    if (zq7_retcode rc = zq7_lookup_sizes_sum(a, uint32_t(chunkFirst), uint32_t(s - chunkFirst), &before))
      return rc;
    v.offset += before;
  }
  if (chunkValues) {
    // A last chunk may hold fewer samples than its run says: it ends with the table.
    uint64_t e = chunkFirst + run.per_chunk;
    // Here e is the number one past the last sample of the chunk. With first sample 29, 4 per
    // chunk and 31 samples in the table, 33 is cut to 32.
    if (e > uint64_t(a.x->sample_count) + 1) e = uint64_t(a.x->sample_count) + 1;
    // The count includes s: for s = 30 and e = 32 it is 2, samples 30 and 31. The byte sum below
    // covers the same samples.
    v.samples_to_chunk_end = uint32_t(e - s);
    if (zq7_retcode rc = zq7_lookup_sizes_sum(a, s, v.samples_to_chunk_end, &v.bytes_to_chunk_end)) return rc;
    // Decode time at which s starts, by the same formula as decodeTime, reusing the hit fetched
    // for the duration.
    uint64_t at = hit.time + uint64_t(s - hit.first) * hit.delta;
    zq7_stts_hit last;
    // The chunk may end in a different time run from the one that holds s, so the last sample gets
    // its own lookup.
    if (zq7_retcode rc = zq7_lookup_stts_by_sample(a, uint32_t(e - 1), &last)) return rc;
    // Using e and not e - 1 adds the last sample's duration as well. For a run with first 21, time
    // 20000 and delta 1000, e = 25 gives 24000, the end of sample 24.
    uint64_t endTime = last.time + (e - last.first) * last.delta;
    v.time_to_chunk_end = endTime > at ? endTime - at : 0;
  }
  *out = v;
  return ZQ7_OK;
}

// The table sample at t' (already adjusted for the inclusive flag).
zq7_retcode sampleAt(const zq7_lookup_args& a, uint64_t t, uint32_t* sample, uint64_t* time) {
  // The end time is exclusive: a time equal to it lies after the last sample's duration.
  if (t >= a.st->table_end_time) return ZQ7_ERR_ABSENT;
  zq7_stts_hit hit;
  if (zq7_retcode rc = zq7_lookup_stts_by_time(a, t, &hit)) return rc;
  uint64_t s = hit.first, at = hit.time;
  // Steps from the start of the run to the sample that covers t. With first 11, time 10000, delta
  // 1000 and t = 12500, k is 2, so the answer is sample 13 at 12000. A time that hits the run's
  // start needs no division.
  if (hit.time < t) {
    if (hit.delta == 0) return ZQ7_ERR_FORMAT;
    uint64_t k = (t - hit.time) / hit.delta;
    s += k;
    at += k * hit.delta;
  }
  // The time table may describe more samples than the size table holds; such numbers have no data
  // behind them.
  if (s > a.x->sample_count) return ZQ7_ERR_ABSENT;
  *sample = uint32_t(s);
  *time = at;
  return ZQ7_OK;
}

// Selects a track for the time of a computation and restores the selection afterwards.
struct TemporarySelection {
  zq7_play_t* p;
  uint32_t track;
  // Set when this object did the selecting. A track that the caller had already selected therefore
  // stays selected after the destructor runs.
  bool selected = false;
  zq7_retcode select() {
    // An existing selection is used as it is, and selected stays false for the destructor.
    if (zq7_play_selected(p, track)) return ZQ7_OK;
    zq7_retcode rc = zq7_play_use_track(p, track);
    selected = rc == ZQ7_OK;
    return rc;
  }
  // Runs on early returns too, so error paths in the duration loops need no cleanup of their own.
  ~TemporarySelection() {
    if (selected) zq7_play_unuse_track(p, track);
  }
};

}  // namespace

// Counts the samples in the movie's tables; samples held in fragments are not part of this number.
zq7_retcode zq7_play_get_sample_num(zq7_play_t* p, uint32_t track, uint32_t* out) {
  if (!p || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, track);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->sample_size_payload)) return ZQ7_ERR_FORMAT;
  zq7_play_put(p, out, x->sample_count);
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_sample_info_by_sampleno(zq7_play_t* p, uint32_t track, uint32_t s,
                                                 uint32_t chunkValues, zq7_play_sample_info* out) {
  if (!p || !out || track == 0 || s == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, track);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->sample_size_payload)) return ZQ7_ERR_FORMAT;
  // Checked before the lookup state is requested, so a number past the end is reported as absent
  // without any table access.
  if (s > x->sample_count) return ZQ7_ERR_ABSENT;
  zq7_lookup_args a;
  if (zq7_retcode rc = zq7_play_lookup_args(p, track, &a)) return rc;
  zq7_play_sample_info v;
  if (zq7_retcode rc = infoByNumber(a, s, chunkValues, &v)) return rc;
  zq7_play_put(p, out, v);
  return ZQ7_OK;
}

// Counterpart of zq7_play_get_sampleno_by_mediatime: number in, decode time and duration out. Both
// outputs are written together, after the lookup has succeeded.
zq7_retcode zq7_play_get_mediatime_by_sampleno(zq7_play_t* p, uint32_t track, uint32_t s,
                                               uint64_t* out_time, uint32_t* out_duration) {
  if (!p || !out_time || !out_duration || track == 0 || s == 0) return ZQ7_ERR_ARGUMENT;
  zq7_lookup_args a;
  if (zq7_retcode rc = tableArgs(p, track, &a)) return rc;
  if (s > a.x->sample_count) return ZQ7_ERR_ABSENT;
  uint64_t time = 0;
  uint32_t delta = 0;
  if (zq7_retcode rc = decodeTime(a, s, &time, &delta)) return rc;
  *out_time = time;
  *out_duration = delta;
  return ZQ7_OK;
}

// Answers for the tables alone. If the time belongs to the fragments the result is ZQ7_ERR_ABSENT,
// since samples there have no number in the table; zq7_play_get_sample_info_by_mediatime covers
// both.
zq7_retcode zq7_play_get_sampleno_by_mediatime(zq7_play_t* p, uint32_t track, uint64_t t,
                                               uint32_t inclusive, uint32_t* out_sync,
                                               uint32_t* out_sample, uint64_t* out_time) {
  if (!p || !out_sync || !out_sample || !out_time || track == 0) return ZQ7_ERR_ARGUMENT;
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  uint32_t inFragments = 0;
  if (zq7_retcode rc = zq7_fragment_test(p, track, t, inclusive, &inFragments)) return rc;
  if (inFragments) return ZQ7_ERR_ABSENT;
  zq7_lookup_args a;
  if (zq7_retcode rc = zq7_play_lookup_args(p, track, &a)) return rc;
  // The exclusive form looks just before t, and nothing comes before 0. Without this check t - 1
  // would wrap to the largest 64-bit value.
  if (!inclusive && t == 0) return ZQ7_ERR_ARGUMENT;
  uint32_t s = 0, sync = 0;
  uint64_t time = 0;
  // Exclusive lookup uses t - 1, which changes the answer at a sample boundary: if sample 13
  // starts at 12000, then t = 12000 gives sample 13 when inclusive and sample 12 when not.
  if (zq7_retcode rc = sampleAt(a, inclusive ? t : t - 1, &s, &time)) return rc;
  if (zq7_retcode rc = syncOf(a, s, &sync)) return rc;
  *out_sync = sync;
  *out_sample = s;
  *out_time = time;
  return ZQ7_OK;
}

// Chooses between fragments and tables by time, and switches the track to that source before
// reading. The track stays switched after the call, which matters to code that reads from the
// current source next.
zq7_retcode zq7_play_get_sample_info_by_mediatime(zq7_play_t* p, uint32_t track, uint64_t t,
                                                  uint32_t inclusive, uint32_t chunkValues,
                                                  uint64_t* out_time, zq7_play_sample_info* out) {
  if (!p || !out_time || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  uint32_t inFragments = 0;
  if (zq7_retcode rc = zq7_fragment_test(p, track, t, inclusive, &inFragments)) return rc;
  if (inFragments) {
    if (zq7_retcode rc = zq7_fragment_switch_to_fragments(p, track)) return rc;
    return zq7_fragment_sample_by_time(p, track, t, inclusive, chunkValues, out_time, out);
  }
  if (zq7_retcode rc = zq7_fragment_switch_to_tables(p, track)) return rc;
  uint32_t sync = 0, s = 0;
  uint64_t time = 0;
  // Two steps: time to sample number, then number to full information. Results go to local
  // variables so that a failure in the second step does not leave the caller with a time but no
  // sample.
  if (zq7_retcode rc = zq7_play_get_sampleno_by_mediatime(p, track, t, inclusive, &sync, &s, &time)) return rc;
  zq7_play_sample_info v;
  if (zq7_retcode rc = zq7_play_get_sample_info_by_sampleno(p, track, s, chunkValues, &v)) return rc;
  *out = v;
  *out_time = time;
  return ZQ7_OK;
}

// Finds the nearest sync sample strictly after s (direction not 0) or strictly before it; s itself
// is not a candidate.
zq7_retcode zq7_play_get_sync_sampleno(zq7_play_t* p, uint32_t track, uint32_t s, uint32_t direction,
                                       uint32_t* out_sample, uint64_t* out_time) {
  if (!p || !out_sample || !out_time || track == 0 || s == 0) return ZQ7_ERR_ARGUMENT;
  zq7_track_context* x = zq7_play_selected(p, track);
  if (!x) return ZQ7_ERR_KIND;
  if (!present(x->sample_size_payload)) return ZQ7_ERR_FORMAT;
  const bool next = direction != 0;
  if (!next && s == 1) return ZQ7_ERR_ARGUMENT;
  // Forward from the last sample there is nothing left to find, so s equal to the count is refused
  // in that direction but allowed backward.
  if (next ? s >= x->sample_count : s > x->sample_count) return ZQ7_ERR_ABSENT;
  zq7_lookup_args a;
  if (zq7_retcode rc = zq7_play_lookup_args(p, track, &a)) return rc;
  // Zero means not found. It stays so when the sync table exists but is empty, and the check after
  // the lookup turns it into ZQ7_ERR_ABSENT.
  uint32_t u = 0;
  if (present(x->stss.payload) && x->stss.count > 0) {
    if (zq7_retcode rc = zq7_lookup_nearest_sync(a, s, next ? 1 : 0, &u)) return rc;
  } else if (!present(x->stss.payload)) {
    // With no sync table each sample is a sync sample, so the neighbour is the answer. The range
    // checks above keep it between 1 and the sample count.
    u = next ? s + 1 : s - 1;
  }
  if (u == 0 || u > x->sample_count) return ZQ7_ERR_ABSENT;
  uint64_t time = 0;
  if (zq7_retcode rc = decodeTime(a, u, &time, nullptr)) return rc;
  *out_sample = u;
  *out_time = time;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_sync_mediatime(zq7_play_t* p, uint32_t track, uint64_t t, uint32_t inclusive,
                                        uint32_t direction, uint64_t* out_time) {
  if (!p || !out_time || track == 0) return ZQ7_ERR_ARGUMENT;
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  zq7_lookup_state* st = zq7_lookup_find(&p->lookups, track);
  if (!st) return ZQ7_ERR_KIND;
  if (!inclusive && t == 0) return ZQ7_ERR_ARGUMENT;
  // The exclusive flag is resolved once here. The calls below pass tp with inclusive set to 1;
  // passing the original flag along would subtract 1 a second time.
  const uint64_t tp = inclusive ? t : t - 1;
  const bool fragmented = zq7_play_fragmented(p);
  const uint64_t tableEnd = st->table_end_time;
  zq7_play_sample_info info;
  uint64_t at = 0;
  if (direction != 0) {
    // Starts as absent so that a time beyond the tables falls through to the fragment search, or
    // is returned as it is when the movie has no fragments.
    zq7_retcode rc = ZQ7_ERR_ABSENT;
    if (tp < tableEnd) {
      uint32_t sync = 0, u = 0, v = 0;
      uint64_t time = 0, syncTime = 0;
      rc = zq7_play_get_sampleno_by_mediatime(p, track, tp, 1, &sync, &u, &time);
      if (!rc) rc = zq7_play_get_sync_sampleno(p, track, u, 1, &v, &syncTime);
      if (!rc) {
        *out_time = syncTime;
        return ZQ7_OK;
      }
    }
    // Absence alone justifies going on to the fragments. Another error means the tables could not
    // be read and is passed to the caller.
    if (rc != ZQ7_ERR_ABSENT || !fragmented) return rc;
    // When the tables hold no later sync sample, the search goes on at their end. When tp is
    // already in the fragments, it starts after the sample that covers tp, because that sample is
    // not a candidate.
    uint64_t d = tableEnd;
    if (tp >= d) {
      if ((rc = zq7_play_get_sample_info_by_mediatime(p, track, tp, 1, 0, &at, &info))) return rc;
      d = at + info.duration;
    }
    // Walks the samples in time order, each step landing on the end of the current one: a sample
    // at 9000 lasting 3000 leads to 12000. Without a sync sample the loop ends when a lookup
    // fails, normally with an error past the last sample.
    for (;;) {
      if ((rc = zq7_play_get_sample_info_by_mediatime(p, track, d, 1, 0, &at, &info))) return rc;
      if (info.sync) {
        *out_time = at;
        return ZQ7_OK;
      }
      if (info.duration == 0) return ZQ7_ERR_FORMAT;  // would not advance
      d = at + info.duration;
    }
  }
  // No sample lies before time 0, so a backward search has nowhere to go.
  if (tp == 0) return ZQ7_ERR_ARGUMENT;
  uint32_t sync = 0, u = 0, v = 0;
  uint64_t time = 0;
  if (tp >= tableEnd) {
    if (!fragmented) return ZQ7_ERR_ABSENT;
    if (zq7_retcode rc = zq7_play_get_sample_info_by_mediatime(p, track, tp, 1, 0, &at, &info)) return rc;
    // The time one unit before a sample's start falls into the sample before it, so the walk goes
    // back one sample per step. It stops once that time would lie in the tables, whose samples are
    // searched by number.
    while (at > 0 && at - 1 >= tableEnd) {
      uint64_t d = at - 1;
      if (zq7_retcode rc = zq7_play_get_sample_info_by_mediatime(p, track, d, 1, 0, &at, &info)) return rc;
      if (info.sync) {
        *out_time = at;
        return ZQ7_OK;
      }
    }
    uint32_t count = 0;
    if (zq7_retcode rc = zq7_play_get_sample_num(p, track, &count)) return rc;
    if (count < 2) return ZQ7_ERR_ABSENT;
    u = count;
  } else {
    zq7_retcode rc = zq7_play_get_sampleno_by_mediatime(p, track, tp, 1, &sync, &u, &time);
    if (rc) return rc == ZQ7_ERR_ABSENT ? ZQ7_ERR_ABSENT : rc;
    if (u < 2) return ZQ7_ERR_ABSENT;
  }
  if (zq7_retcode rc = zq7_play_get_sync_sampleno(p, track, u, 0, &v, &time)) return rc;
  *out_time = time;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_mediatime_by_movietime(zq7_play_t* p, uint32_t track, zq7_play_elst_t* elst,
                                                uint32_t inclusive, uint64_t m, uint32_t* out_empty,
                                                uint64_t* out_media) {
  if (!p || !out_empty || !out_media || track == 0) return ZQ7_ERR_ARGUMENT;
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  zq7_track_record* r = zq7_play_track_record(p, track);
  if (!r) return ZQ7_ERR_INTERNAL;
  const uint32_t movieScale = p->tree.movie.timescale;
  // Converts from the movie timescale to the track's media timescale. The checks sit here so that
  // paths which need no conversion, such as an empty edit, work without a media header.
  auto rescale = [&](uint64_t v, uint64_t* out) -> zq7_retcode {
    if (!present(r->media_header) || movieScale == 0) return ZQ7_ERR_FORMAT;
    return zq7_com_rescale(v, movieScale, r->media_timescale, out);
  };
  uint64_t media = 0;
  uint32_t empty = 0;
  if (!elst) {
    if (zq7_retcode rc = rescale(m, &media)) return rc;
  } else {
    // An edit list handle belongs to one track; using it with another would map times through the
    // wrong edits.
    if (elst->list.track_number != track) return ZQ7_ERR_ARGUMENT;
    if (!inclusive && m == 0) return ZQ7_ERR_ABSENT;
    // The edit is chosen by the time just before m when m is exclusive, so an m that equals the
    // end of an edit still belongs to that edit.
    const uint64_t mp = inclusive ? m : m - 1;
    uint64_t start = 0;
    const zq7_edit* hit = nullptr;
    for (const zq7_edit* e = elst->list.head; e; e = e->next) {
      uint64_t end = start + e->segment_duration;
      // A sum that wraps is held at the maximum, so an oversized edit reaches to the end of time
      // and does not end before it starts.
      if (end < start) end = UINT64_MAX;
      if (mp >= start && mp < end) {
        hit = e;
        break;
      }
      start = end;
    }
    // A time after the last edit is converted as if there were no edit list.
    if (!hit) {
      if (zq7_retcode rc = rescale(m, &media)) return rc;
    } else if (hit->media_time == -1) {
      empty = 1;
    } else {
      uint64_t into = 0;
      // The offset into the edit uses m and not mp. With an edit starting at 2000 and media time
      // 4800, movie scale 1000 and media scale 48000, m = 2500 gives 500, which is 24000 in media
      // units, and a result of 28800.
      if (zq7_retcode rc = rescale(m - start, &into)) return rc;
      uint32_t overflow = 0;
      zq7_u64_add_signed(into, hit->media_time, &overflow, &media);
      if (overflow) return ZQ7_ERR_RANGE;
    }
  }
  *out_empty = empty;
  *out_media = media;
  return ZQ7_OK;
}

// Computes the duration afresh, even if one is stored, and saves it in the track's node for
// zq7_play_get_track_media_duration. The track must be selected, and it stays switched to the
// source that was read last.
zq7_retcode zq7_play_calc_track_media_duration(zq7_play_t* p, uint32_t track, uint32_t kind, uint64_t* out) {
  if (!p || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  zq7_duration_node* node = zq7_duration_find(p->durations_head, track);
  if (!node) {
    if (zq7_retcode rc = zq7_duration_append(p->com, p->durations_head, p->durations_tail, track, &node))
      return rc;
  }
  if (!zq7_play_selected(p, track)) return ZQ7_ERR_KIND;
  zq7_lookup_args a;
  if (kind == 1 && zq7_play_fragmented(p)) {
    uint32_t indexed = 0;
    if (zq7_retcode rc = zq7_fragment_has_time_index(p, track, &indexed)) return rc;
    uint64_t table = 0;
    // Without a time index the end of the fragments is worked out from the length of the tables,
    // so the tables are measured first and the switch to fragments follows.
    if (!indexed) {
      if (zq7_retcode rc = zq7_fragment_switch_to_tables(p, track)) return rc;
      if (zq7_retcode rc = tableArgs(p, track, &a)) return rc;
      if (zq7_retcode rc = zq7_lookup_decoding_duration(a, &table)) return rc;
    }
    if (zq7_retcode rc = zq7_fragment_switch_to_fragments(p, track)) return rc;
    uint64_t full = 0;
    if (zq7_retcode rc = zq7_fragment_end_time(p, track, table, &full)) return rc;
    node->full_duration = full;
    // With an index the table length was not measured and is still 0 here; storing it would
    // overwrite a valid duration.
    if (!indexed) node->table_duration = table;
    *out = full;
    return ZQ7_OK;
  }
  if (zq7_retcode rc = zq7_fragment_switch_to_tables(p, track)) return rc;
  if (zq7_retcode rc = tableArgs(p, track, &a)) return rc;
  uint64_t table = 0;
  if (zq7_retcode rc = zq7_lookup_decoding_duration(a, &table)) return rc;
  node->table_duration = table;
  *out = table;
  return ZQ7_OK;
}

zq7_retcode zq7_play_get_track_media_duration(zq7_play_t* p, uint32_t track, uint32_t kind, uint64_t* out) {
  if (!p || !out || track == 0) return ZQ7_ERR_ARGUMENT;
  // A stored duration is returned even if the track is no longer selected. Zero means not yet
  // computed, so a track whose duration really is 0 is calculated again at each call.
  if (const zq7_duration_node* n = zq7_duration_find(p->durations_head, track)) {
    uint64_t cached = kind == 1 && zq7_play_fragmented(p) ? n->full_duration : n->table_duration;
    if (cached) {
      *out = cached;
      return ZQ7_OK;
    }
  }
  return zq7_play_calc_track_media_duration(p, track, kind, out);
}

zq7_retcode zq7_play_get_movie_media_duration(zq7_play_t* p, uint32_t kind, uint64_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const bool fragments = kind != 0 && zq7_play_fragmented(p);
  // Slots 0 and 1 belong to this function, without and with fragments;
  // zq7_play_calc_movie_media_duration uses 2 and 3. The two are kept apart because they compute
  // their results differently.
  uint64_t& cache = p->movie_durations[fragments ? 1 : 0];
  if (cache) {
    *out = cache;
    return ZQ7_OK;
  }
  // A duration stated in the file for the fragmented movie spares the walk over the tracks, and no
  // track has to be selected.
  if (fragments && present(p->tree.movie.mehd_payload)) {
    cache = p->tree.movie.fragment_duration;
    *out = cache;
    return ZQ7_OK;
  }
  const uint32_t movieScale = p->tree.movie.timescale;
  uint64_t best = 0;
  uint32_t n = 1;
  for (zq7_track_record* r = p->tree.movie.tracks_head; r; r = r->next, ++n) {
    uint32_t counts = 0;
    if (zq7_retcode rc = zq7_lookup_track_counts(p->com, p->stream, r, &counts)) return rc;
    // Tracks that do not count are skipped, but n still advances in the loop header, because it
    // has to stay equal to the track's position.
    if (!counts) continue;
    if (fragments && !present(r->media_header)) return ZQ7_ERR_FORMAT;
    // Lives for one pass of the loop, so a track selected here is released before the next one is
    // examined.
    TemporarySelection sel{p, n};
    if (zq7_retcode rc = sel.select()) return rc;
    uint64_t candidate = 0;
    if (zq7_retcode rc = zq7_lookup_track_movie_duration(p->com, p->stream, zq7_play_selected(p, n), r,
                                                         movieScale, &candidate))
      return rc;
    if (fragments) {
      const zq7_duration_node* node = zq7_duration_find(p->durations_head, n);
      uint64_t full = node ? node->full_duration : 0;
      if (!full) {
        if (zq7_retcode rc = zq7_play_calc_track_media_duration(p, n, kind, &full)) return rc;
      }
      // Keeps the unsigned subtraction below from wrapping to a huge duration.
      if (full < r->media_duration) return ZQ7_ERR_FORMAT;
      uint64_t extra = 0;
      // The part beyond the media header's duration is converted and added to the track's movie
      // duration. With 480000 in full, 96000 in the header, a media scale of 48000 and a movie
      // scale of 1000, 384000 units become 8000.
      if (zq7_retcode rc = zq7_com_rescale(full - r->media_duration, r->media_timescale, movieScale, &extra))
        return rc;
      candidate += extra;
    }
    if (candidate > best) best = candidate;
  }
  cache = best;
  *out = best;
  return ZQ7_OK;
}

// Takes the longest track by media duration converted to the movie timescale. It does not use the
// stated fragment duration or zq7_lookup_track_movie_duration, so it can differ from
// zq7_play_get_movie_media_duration.
zq7_retcode zq7_play_calc_movie_media_duration(zq7_play_t* p, uint32_t kind, uint64_t* out) {
  if (!p || !out) return ZQ7_ERR_ARGUMENT;
  const bool fragments = kind != 0 && zq7_play_fragmented(p);
  uint64_t& cache = p->movie_durations[fragments ? 3 : 2];
  if (cache) {
    *out = cache;
    return ZQ7_OK;
  }
  const uint32_t movieScale = p->tree.movie.timescale;
  uint64_t best = 0;
  uint32_t n = 1;
  for (zq7_track_record* r = p->tree.movie.tracks_head; r; r = r->next, ++n) {
    uint32_t counts = 0;
    if (zq7_retcode rc = zq7_lookup_track_counts(p->com, p->stream, r, &counts)) return rc;
    if (!counts) continue;
    // The media timescale is the divisor of the conversion below, so a track without one cannot be
    // compared with the others.
    if (!present(r->media_header) || r->media_timescale == 0) return ZQ7_ERR_FORMAT;
    uint64_t duration = r->media_duration;
    if (fragments) {
      const zq7_duration_node* node = zq7_duration_find(p->durations_head, n);
      // The node's stored value is tried first; selecting the track and calculating are needed
      // just when it is missing or 0.
      duration = node ? node->full_duration : 0;
      if (!duration) {
        TemporarySelection sel{p, n};
        if (zq7_retcode rc = sel.select()) return rc;
        if (zq7_retcode rc = zq7_play_calc_track_media_duration(p, n, kind, &duration)) return rc;
      }
    }
    uint64_t scaled = 0;
    // Tracks can have different timescales, so they are compared after conversion: 480000 at 48000
    // and 900000 at 90000 are both 10000 at a movie scale of 1000.
    if (zq7_retcode rc = zq7_com_rescale(duration, r->media_timescale, movieScale, &scaled)) return rc;
    if (scaled > best) best = scaled;
  }
  // Stored after all tracks have been processed, so an error in the loop does not leave a partial
  // maximum in the cache.
  cache = best;
  *out = best;
  return ZQ7_OK;
}
