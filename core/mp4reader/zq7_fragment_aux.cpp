// Per-sample tables of a "traf" ("trik", "saio", "saiz", "sbgp", "subs") read through two
// windows of 50 elements each, and the auxiliary information of one sample.

#include "core/mp4reader/zq7_fragments.h"

namespace {

// Windows of single-value tables start at elements 1, kW + 1, 2 * kW + 1 and so on; numbering is
// from 1, which leaves 0 free to mark an empty window.
constexpr uint32_t kW = kZq7WindowElements;

// A short-lived view that lets the three tables with fixed-width elements share one reader. It
// owns nothing: windows points at the pair inside the record, so what one call loads is there for
// the next.
struct BlockTable {
  uint64_t offset;
  uint32_t count;
  uint32_t width;  // 1, 4 or 8 bytes
  zq7_block_window* windows;
};

BlockTable tableOf(zq7_trik_record* r) { return {r->entries_offset, r->entry_count, 1, r->windows}; }
BlockTable tableOf(zq7_saiz_record* r) { return {r->sizes.offset, r->sample_count, 1, r->windows}; }
// The top byte of version_flags is the version: 0 stores 32-bit offsets, anything else is read as
// 64-bit.
BlockTable tableOf(zq7_saio_record* r) {
  return {r->offsets.offset, r->entry_count, (r->version_flags >> 24) == 0 ? 4u : 8u, r->windows};
}

// Fills one window from the element start, which must be the first of a block and lie in the
// table. With 120 elements and start 101, n is 20 and the window covers [101, 121).
zq7_retcode blockLoad(zq7_com_t* c, void* s, uint32_t start, const BlockTable& t, zq7_block_window* w) {
  if (start == 0 || (start - 1) % kW != 0 || start > t.count) return ZQ7_ERR_ARGUMENT;
  uint32_t n = t.count - start + 1 < kW ? t.count - start + 1 : kW;
  uint8_t bytes[kW * 8];
  // Emptied before the read, so that a failed one leaves a window that holding() skips, not old
  // values under a valid range.
  w->first = w->end = 0;
  if (zq7_stream_read_at(c, s, t.offset + uint64_t(start - 1) * t.width, bytes, uint64_t(n) * t.width))
    return ZQ7_ERR_STREAM;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* p = bytes + k * t.width;
    w->values[k] = t.width == 1 ? *p : t.width == 4 ? zq7_be32(p) : zq7_be64(p);
  }
  w->first = start;
  w->end = start + n;
  return ZQ7_OK;
}

const zq7_block_window* holding(const BlockTable& t, uint32_t i) {
  for (int k = 0; k < 2; ++k)
    if (t.windows[k].first && i >= t.windows[k].first && i < t.windows[k].end) return &t.windows[k];
  return nullptr;
}

// Loads the block that holds i, which must be at least 1: for i = 73, (72 / 50) * 50 + 1 = 51.
// Reading forward replaces the older window and keeps the one before, so small steps back need no
// read.
zq7_retcode blockSelect(zq7_com_t* c, void* s, uint32_t i, const BlockTable& t) {
  uint32_t start = ((i - 1) / kW) * kW + 1;
  zq7_block_window* w = t.windows;
  int newer = w[1].first > w[0].first ? 1 : 0;
  if (w[newer].first && start == uint64_t(w[newer].first) + kW) return blockLoad(c, s, start, t, &w[1 - newer]);
  // After a jump both windows are dropped. If one stayed, the test for the larger first could take
  // a leftover of the earlier position for the newer window.
  w[0].first = w[0].end = w[1].first = w[1].end = 0;
  return blockLoad(c, s, start, t, &w[0]);
}

zq7_retcode element(zq7_com_t* c, void* s, const BlockTable& t, uint32_t i, uint64_t* out) {
  if (i == 0) return ZQ7_ERR_ARGUMENT;
  if (i > t.count) return ZQ7_ERR_ABSENT;
  const zq7_block_window* w = holding(t, i);
  if (!w) {
    if (zq7_retcode rc = blockSelect(c, s, i, t)) return rc;
    w = holding(t, i);
    if (!w) return ZQ7_ERR_ABSENT;
  }
  *out = w->values[i - w->first];
  return ZQ7_OK;
}

// ---- sample groups ----

uint32_t addSaturated(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

// Loads up to kW runs of 8 bytes, a sample count and a group description index. The box does not
// store where a run starts, so the caller must pass the sample that follows the previous window.
zq7_retcode groupLoad(zq7_com_t* c, void* s, uint32_t start, uint32_t firstSample, zq7_sbgp_record* r,
                      zq7_group_window* w) {
  if (start == 0 || (start - 1) % kW != 0 || start > r->entry_count || firstSample == 0)
    return ZQ7_ERR_ARGUMENT;
  uint32_t n = r->entry_count - start + 1 < kW ? r->entry_count - start + 1 : kW;
  uint8_t bytes[kW * 8];
  *w = zq7_group_window{};
  if (zq7_stream_read_at(c, s, r->entries_offset + uint64_t(start - 1) * 8, bytes, uint64_t(n) * 8))
    return ZQ7_ERR_STREAM;
  uint32_t running = firstSample;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t count = zq7_be32(bytes + 8 * k);
    // Runs become half-open ranges: from sample 1, counts 10 and 5 give [1, 11) and [11, 16).
    // Saturation keeps the ranges ascending when the counts add up to more than 32 bits.
    uint32_t end = addSaturated(running, count);
    w->entries[k] = zq7_group_window_entry{running, end, count, zq7_be32(bytes + 8 * k + 4)};
    running = end;
  }
  w->first_entry = start;
  w->end_entry = start + n;
  w->first_sample = firstSample;
  w->end_sample = running;
  w->count = n;
  return ZQ7_OK;
}

bool groupCovers(const zq7_group_window& w, uint32_t sample) {
  return w.first_entry && sample >= w.first_sample && sample < w.end_sample;
}

// ---- subsamples ----

bool before(uint32_t e1, uint32_t k1, uint32_t e2, uint32_t k2) {
  return e1 < e2 || (e1 == e2 && k1 < k2);
}

// Entries vary in length, so their positions cannot be calculated. cur and r->entry_cursor must
// therefore describe the same place, and both move on together when the window is filled. A window
// may stop in the middle of an entry; its end cursor carries the entry's delta and count on to the
// next fill.
zq7_retcode subsFill(zq7_com_t* c, void* s, zq7_subsample_cursor cur, zq7_subs_record* r,
                     zq7_subsample_window* w) {
  if (cur.entry == 0 || cur.entry > r->entry_count || cur.next_index == 0) return ZQ7_ERR_ARGUMENT;
  *w = zq7_subsample_window{};
  w->start = cur;
  uint64_t pos = r->entry_cursor;
  // Version 1 has a 32-bit size, others a 16-bit one; after it come priority, discardable and 4
  // bytes that are stepped over, which makes 10 or 8.
  uint32_t subsampleBytes = (r->version_flags >> 24) == 1 ? 10 : 8;
  // next_index stays 1 from before the header until the first subsample is read; this flag tells
  // the two states apart.
  bool headerRead = false;
  uint32_t startEntry = cur.entry;
  while (w->count < kW && cur.entry <= r->entry_count) {
    if (cur.next_index == 1 && !headerRead) {
      uint8_t b[6];
      // pos is compared first because the unsigned subtraction would wrap if it lay past box_end.
      if (pos > r->box_end || r->box_end - pos < 6) return ZQ7_ERR_FORMAT;
      if (zq7_stream_read_at(c, s, pos, b, 6)) return ZQ7_ERR_STREAM;
      pos += 6;
      cur.sample_delta = zq7_be32(b);
      cur.subsample_count = zq7_be16(b + 4);
      headerRead = true;
      if (cur.entry == startEntry) w->start = cur;
      if (cur.subsample_count == 0) {
        // An entry without subsamples still gets one record, with index 0, so that its delta can
        // be looked up.
        w->entries[w->count++] = zq7_subsample_window_entry{cur.entry, 0, cur.sample_delta, 0, 0, 0};
        cur = zq7_subsample_cursor{cur.entry + 1, 0, 0, 1};
        headerRead = false;
      }
      continue;
    }
    if (cur.next_index > cur.subsample_count) {
      cur = zq7_subsample_cursor{cur.entry + 1, 0, 0, 1};
      headerRead = false;
      continue;
    }
    uint8_t b[10];
    if (pos > r->box_end || r->box_end - pos < subsampleBytes) return ZQ7_ERR_FORMAT;
    if (zq7_stream_read_at(c, s, pos, b, subsampleBytes)) return ZQ7_ERR_STREAM;
    pos += subsampleBytes;
    bool wide = subsampleBytes == 10;
    uint32_t size = wide ? zq7_be32(b) : zq7_be16(b);
    const uint8_t* tail = b + (wide ? 4 : 2);
    w->entries[w->count++] = zq7_subsample_window_entry{cur.entry, uint16_t(cur.next_index),
                                                        cur.sample_delta, size, tail[0], tail[1]};
    ++cur.next_index;
  }
  w->end = cur;
  r->entry_cursor = pos;
  return ZQ7_OK;
}

bool subsCoversEntry(const zq7_subsample_window& w, uint32_t e) {
  if (w.start.entry == 0) return false;
  // The last entry counts as held once one of its subsamples was read: an end cursor at entry 7,
  // next_index 3 means that 1 and 2 are in.
  return (e >= w.start.entry && e < w.end.entry) || (e == w.end.entry && w.end.next_index > 1);
}

bool subsCoversPair(const zq7_subsample_window& w, uint32_t e, uint32_t k) {
  if (w.start.entry == 0) return false;
  return !before(e, k, w.start.entry, w.start.next_index) && before(e, k, w.end.entry, w.end.next_index);
}

// Adds the auxiliary sizes of samples [from, end); a default size is multiplied, not
// summed, since runs of defaults may hold billions of samples.
zq7_retcode sumSizes(zq7_com_t* c, void* s, zq7_saiz_record* r, uint64_t from, uint64_t end, uint64_t* total) {
  if (from >= end) return ZQ7_OK;
  if (end - 1 > r->sample_count) return ZQ7_ERR_ABSENT;
  if (r->default_sample_info_size) {
    *total += (end - from) * r->default_sample_info_size;
    return ZQ7_OK;
  }
  for (uint64_t i = from; i < end; ++i) {
    uint32_t size = 0;
    if (zq7_retcode rc = zq7_aux_size(c, s, r, uint32_t(i), &size)) return rc;
    *total += size;
  }
  return ZQ7_OK;
}

}  // namespace

// One byte per sample: the upper two bits are the picture type, the lower six the dependency
// level. 0x85 gives 2 and 5.
zq7_retcode zq7_trik_values(zq7_com_t* c, void* stream, zq7_trik_record* r, uint32_t i,
                            uint8_t* out_pic_type, uint8_t* out_dependency_level) {
  if (!c || !stream || !r || !out_pic_type || !out_dependency_level) return ZQ7_ERR_ARGUMENT;
  uint64_t v = 0;
  if (zq7_retcode rc = element(c, stream, tableOf(r), i, &v)) return rc;
  *out_pic_type = uint8_t(v >> 6);
  *out_dependency_level = uint8_t(v & 0x3F);
  return ZQ7_OK;
}

zq7_retcode zq7_aux_size(zq7_com_t* c, void* stream, zq7_saiz_record* r, uint32_t i, uint32_t* out) {
  if (!c || !stream || !r || !out) return ZQ7_ERR_ARGUMENT;
  if (i == 0) return ZQ7_ERR_ARGUMENT;
  if (i > r->sample_count) return ZQ7_ERR_ABSENT;
  // A size other than 0 holds for the whole table, so the stream is not read.
  if (r->default_sample_info_size) {
    *out = r->default_sample_info_size;
    return ZQ7_OK;
  }
  uint64_t v = 0;
  if (zq7_retcode rc = element(c, stream, tableOf(r), i, &v)) return rc;
  *out = uint32_t(v);
  return ZQ7_OK;
}

zq7_retcode zq7_aux_offset(zq7_com_t* c, void* stream, zq7_saio_record* r, uint32_t i,
                           uint64_t base, uint64_t* out) {
  if (!c || !stream || !r || !out) return ZQ7_ERR_ARGUMENT;
  uint64_t v = 0;
  if (zq7_retcode rc = element(c, stream, tableOf(r), i, &v)) return rc;
  // Checked ahead of the addition, which would wrap to a small, plausible offset.
  if (v > UINT64_MAX - base) return ZQ7_ERR_RANGE;
  *out = base + v;
  return ZQ7_OK;
}

// Finds the window that holds a sample. The result points into r->windows and is good until a
// later call loads over it.
zq7_retcode zq7_group_find(zq7_com_t* c, void* stream, uint32_t sample, zq7_sbgp_record* r,
                           zq7_group_window** out) {
  if (!c || !stream || !r || !out || sample == 0) return ZQ7_ERR_ARGUMENT;
  zq7_group_window* w = r->windows;
  for (int k = 0; k < 2; ++k)
    if (groupCovers(w[k], sample)) return *out = &w[k], ZQ7_OK;
  int newer = w[1].first_entry > w[0].first_entry ? 1 : 0;
  uint32_t nextEntry = 1, nextSample = 1;
  // Neither window covers the sample, so one at or after the newer start lies past its end, and
  // the summing can go on from there. An earlier sample needs a restart at entry 1, because starts
  // are known only by adding up the counts.
  if (w[newer].first_entry && w[newer].end_entry <= uint64_t(r->entry_count) + 1 &&
      sample >= w[newer].first_sample) {
    nextEntry = w[newer].end_entry;
    nextSample = w[newer].end_sample;
  } else {
    w[0] = w[1] = zq7_group_window{};
    newer = 1;
  }
  while (nextEntry <= r->entry_count) {
    zq7_group_window* older = &w[1 - newer];
    if (zq7_retcode rc = groupLoad(c, stream, nextEntry, nextSample, r, older)) return rc;
    if (groupCovers(*older, sample)) return *out = older, ZQ7_OK;
    nextEntry = older->end_entry;
    nextSample = older->end_sample;
    // A saturated end leaves no sample for later runs.
    if (nextSample == UINT32_MAX) break;
    newer = 1 - newer;
  }
  return ZQ7_ERR_ABSENT;
}

zq7_retcode zq7_subsample_find(zq7_com_t* c, void* stream, uint32_t entry, uint32_t index,
                               zq7_subs_record* r, zq7_subsample_window** out) {
  if (!c || !stream || !r || !out) return ZQ7_ERR_ARGUMENT;
  zq7_subsample_window* w = r->windows;
  int newer = before(w[0].start.entry, w[0].start.next_index, w[1].start.entry, w[1].start.next_index) ? 1 : 0;
  zq7_subsample_cursor cur{1, 0, 0, 1};
  // Going on is possible only from the newer window, as r->entry_cursor stands at its end.
  if (w[newer].start.entry && w[newer].end.entry <= uint64_t(r->entry_count) + 1 &&
      !before(entry, index, w[newer].start.entry, w[newer].start.next_index)) {
    cur = w[newer].end;
  } else {
    // A start.entry of 0 marks a window as empty for both cover tests.
    w[0].start.entry = w[1].start.entry = 0;
    w[0].count = w[1].count = 0;
    r->entry_cursor = r->entries_offset;
    newer = 1;
  }
  while (cur.entry <= r->entry_count) {
    zq7_subsample_window* older = &w[1 - newer];
    if (zq7_retcode rc = subsFill(c, stream, cur, r, older)) return rc;
    // A window that ends inside the wanted entry may still hold the wanted subsample.
    bool covers = index == 0 ? subsCoversEntry(*older, entry) : subsCoversPair(*older, entry, index);
    if (covers) return *out = older, ZQ7_OK;
    if (before(entry, index ? index : 1, older->start.entry, older->start.next_index)) break;
    cur = older->end;
    newer = 1 - newer;
  }
  return ZQ7_ERR_ABSENT;
}

// Gathers what the traf tells about sample n, counted from 1 within the traf. The result is built
// in r and copied out at the end, so a failure leaves *out as it was.
zq7_retcode zq7_sample_aux_info(zq7_com_t* c, void* stream, bool rest_of_run,
                                zq7_fragment_track_state* frag, uint32_t n, zq7_aux_info* out) {
  if (!c || !stream || !frag || !out || n == 0) return ZQ7_ERR_ARGUMENT;
  zq7_traf_state* traf = frag->current;
  const zq7_run* run = frag->position.run;
  if (!traf || !run) return ZQ7_ERR_ARGUMENT;
  zq7_traf_children& ch = traf->children;
  zq7_aux_info r{};
  r.fragment_payload_offset = frag->moof_payload;
  if (ch.trik) {
    r.valid |= 1;
    if (zq7_retcode rc = zq7_trik_values(c, stream, ch.trik, n, &r.pic_type, &r.dependency_level)) return rc;
  }
  if (ch.saio && ch.saiz) {
    r.valid |= 2;
    // With one offset the sizes of the whole traf follow on from sample 1; otherwise there is one
    // offset per run. For n = 33 in run 2, which starts at sample 31, the sum takes samples 31 and
    // 32 from offset 2, or 1 to 32 from the single offset.
    bool single = ch.saio->entry_count == 1;
    uint32_t from = single ? 1 : run->first_sample_number;
    if (n < from) return ZQ7_ERR_INTERNAL;
    uint64_t offset = 0;
    if (zq7_retcode rc = zq7_aux_offset(c, stream, ch.saio, single ? 1 : run->run_number,
                                        traf->base_data_offset, &offset))
      return rc;
    if (zq7_retcode rc = sumSizes(c, stream, ch.saiz, from, n, &offset)) return rc;
    r.aux_offset = offset;
    r.aux_flags = ch.saiz->version_flags & 0xFFFFFF;
    r.aux_info_type = ch.saiz->aux_info_type;
    r.aux_info_type_parameter = ch.saiz->aux_info_type_parameter;
    if (zq7_retcode rc = zq7_aux_size(c, stream, ch.saiz, n, &r.aux_size)) return rc;
    if (rest_of_run) {
      // One past the run's last sample, in 64 bits so the sum cannot wrap. Sample n is part of
      // rest_of_run.
      uint64_t last = uint64_t(run->first_sample_number) + run->sample_count;
      if (zq7_retcode rc = sumSizes(c, stream, ch.saiz, n, last, &r.rest_of_run)) return rc;
    }
  }
  if (ch.senc_flags) {
    r.valid |= 4;
    r.encryption_flags = *ch.senc_flags & 0xFFFFFF;
  }
  *out = r;
  return ZQ7_OK;
}

// ---- detail getters ----

zq7_retcode zq7_traf_group_of_sample(zq7_com_t* c, void* stream, zq7_sbgp_record* list,
                                     uint32_t n, uint32_t sample, zq7_traf_group* out) {
  if (!c || !stream || !out || n == 0 || !list) return ZQ7_ERR_ARGUMENT;
  zq7_sbgp_record* r = list;
  for (uint32_t i = 1; r && i < n; ++i) r = r->next;
  if (!r || r->entry_count == 0) return ZQ7_ERR_ABSENT;
  zq7_group_window* w = nullptr;
  if (zq7_retcode rc = zq7_group_find(c, stream, sample, r, &w)) return rc;
  for (uint32_t k = 0; k < w->count; ++k) {
    const zq7_group_window_entry& e = w->entries[k];
    if (e.first_sample == e.end_sample || e.first_sample > sample) return ZQ7_ERR_INTERNAL;
    // The ranges ascend without gaps, so the first end beyond the sample decides: sample 12 falls
    // in [11, 16), not in [1, 11).
    if (e.end_sample > sample) {
      *out = zq7_traf_group{r->version_flags >> 24, r->grouping_type, r->grouping_type_parameter,
                            e.group_description_index};
      return ZQ7_OK;
    }
  }
  return ZQ7_ERR_INTERNAL;
}

zq7_retcode zq7_subs_entry_count(const zq7_subs_record* r, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  if (!r) return ZQ7_ERR_ABSENT;
  *out = r->entry_count;
  return ZQ7_OK;
}

zq7_retcode zq7_subs_entry_info(zq7_com_t* c, void* stream, zq7_subs_record* r, uint32_t e,
                                uint32_t* out_delta, uint32_t* out_count) {
  if (!c || !stream || !out_delta || !out_count || e == 0) return ZQ7_ERR_ARGUMENT;
  if (!r || r->entry_count == 0) return ZQ7_ERR_ABSENT;
  zq7_subsample_window* w = subsCoversEntry(r->windows[0], e)   ? &r->windows[0]
                            : subsCoversEntry(r->windows[1], e) ? &r->windows[1]
                                                                : nullptr;
  if (!w) {
    zq7_subsample_window* found = nullptr;
    if (zq7_retcode rc = zq7_subsample_find(c, stream, e, 0, r, &found)) return rc;
    w = subsCoversEntry(r->windows[0], e) ? &r->windows[0] : subsCoversEntry(r->windows[1], e) ? &r->windows[1] : nullptr;
    if (!w) return ZQ7_ERR_ABSENT;
  }
  uint32_t count = 0, k = 0;
  for (; k < w->count && w->entries[k].entry != e; ++k) {
  }
  if (k == w->count) return ZQ7_ERR_ABSENT;
  // The records in the window may be just part of the entry, at its start or its end. There the
  // cursors supply the count from the header; an entry wholly inside is counted by its records,
  // leaving out the index 0 one.
  if (e == w->start.entry)
    count = w->start.subsample_count;
  else if (e == w->end.entry)
    count = w->end.subsample_count;
  else
    for (uint32_t i = k; i < w->count && w->entries[i].entry == e; ++i) count += w->entries[i].index != 0;
  *out_delta = w->entries[k].sample_delta;
  *out_count = count;
  return ZQ7_OK;
}

zq7_retcode zq7_subs_subsample(zq7_com_t* c, void* stream, zq7_subs_record* r, uint32_t e,
                               uint32_t k, zq7_subsample_info* out) {
  if (!c || !stream || !out || e == 0 || k == 0) return ZQ7_ERR_ARGUMENT;
  if (!r || r->entry_count == 0) return ZQ7_ERR_ABSENT;
  zq7_subsample_window* w = subsCoversPair(r->windows[0], e, k)   ? &r->windows[0]
                            : subsCoversPair(r->windows[1], e, k) ? &r->windows[1]
                                                                  : nullptr;
  if (!w) {
    if (zq7_retcode rc = zq7_subsample_find(c, stream, e, k, r, &w)) return rc;
    w = subsCoversPair(r->windows[0], e, k) ? &r->windows[0] : subsCoversPair(r->windows[1], e, k) ? &r->windows[1] : nullptr;
    if (!w) return ZQ7_ERR_ABSENT;
  }
  for (uint32_t i = 0; i < w->count; ++i) {
    const zq7_subsample_window_entry& x = w->entries[i];
    if (x.entry == e && x.index == k) {
      *out = zq7_subsample_info{x.size, x.priority, x.discardable};
      return ZQ7_OK;
    }
    // Records ascend, so one past the wanted pair ends the search: subsample 5 of an entry with 3
    // is absent as soon as the next entry's record turns up.
    if (before(e, k, x.entry, x.index)) return ZQ7_ERR_ABSENT;
  }
  return ZQ7_ERR_ABSENT;
}
