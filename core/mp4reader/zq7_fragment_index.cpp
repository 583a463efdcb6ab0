// Time index of a fragmented track and sample lookups by decode time in the run windows.

#include "core/mp4reader/zq7_fragment_index.h"

#include "core/mp4reader/zq7_buffered.h"

namespace {

namespace f = zq7_trun_flag;
constexpr uint64_t kIndexOverhead = 64;
// The array is allocated by this number, so it has to match the size of zq7_time_index_entry: two
// 8-byte and two 4-byte values.
constexpr uint64_t kIndexEntryBytes = 24;
constexpr uint32_t kSortStack = 32;
constexpr uint32_t kSmallRange = 11;

// track is a position in the movie's list, counted from 1, while "tfra" boxes name a track_id, so
// the number is translated first. The first matching box wins. file->random_access must not be
// null.
const zq7_tfra_entry* tfraOf(const zq7_frag_file* file, uint32_t track) {
  const zq7_track_record* r = file->movie->tracks_head;
  for (uint32_t i = 1; r && i < track; ++i) r = r->next;
  if (!r) return nullptr;
  for (const zq7_tfra_entry* e = file->random_access->head; e; e = e->next)
    if (e->track_id == r->track_id) return e;
  return nullptr;
}

// Reads a big-endian number of 1 to 8 bytes: 01 2C gives 300. A short read is a stream error and
// leaves out untouched.
zq7_retcode readVar(zq7_com_t* c, zq7_buffered_reader* r, uint32_t bytes, uint64_t* out) {
  uint8_t b[8];
  uint64_t got = 0;
  if (zq7_buffered_read(c, r, b, bytes, &got) || got != bytes) return ZQ7_ERR_STREAM;
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v = (v << 8) | b[i];
  *out = v;
  return ZQ7_OK;
}

// Keeps count of the n entries, spread evenly: entry i when floor((i+1)count/n) grows.
zq7_retcode readEntries(zq7_com_t* c, zq7_buffered_reader* r, const zq7_tfra_entry* tfra,
                        uint32_t count, zq7_time_index_entry* out) {
  uint32_t n = tfra->entry_count;
  bool wide = (tfra->version_flags >> 24) == 1;
  uint32_t trafBytes = ((tfra->length_sizes >> 4) & 3) + 1;
  uint32_t trunBytes = ((tfra->length_sizes >> 2) & 3) + 1;
  uint32_t sampleBytes = (tfra->length_sizes & 3) + 1;
  // Bytes of one entry in the file. With version 0 and length_sizes 0 that is 8 + 1 + 1 + 1 = 11.
  uint32_t length = (wide ? 16 : 8) + trafBytes + trunBytes + sampleBytes;
  uint64_t acc = 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n && kept < count; ++i) {
    // With n = 5 and count = 2, acc runs 2, 4, 6, 3, 5: entries 2 and 4 are kept, counted from 0.
    // The last entry is always among those kept, the first one only if none is skipped. Needs
    // count <= n.
    acc += count;
    if (acc < n) {
      if (zq7_retcode rc = zq7_buffered_seek(c, r, length, 1)) return rc;
      continue;
    }
    acc -= n;
    uint64_t time = 0, moof = 0, skip = 0, run = 0, sample = 0;
    zq7_retcode rc = readVar(c, r, wide ? 8 : 4, &time);
    if (!rc) rc = readVar(c, r, wide ? 8 : 4, &moof);
    if (!rc) rc = readVar(c, r, trafBytes, &skip);
    if (!rc) rc = readVar(c, r, trunBytes, &run);
    if (!rc) rc = readVar(c, r, sampleBytes, &sample);
    if (rc) return rc;
    out[kept++] = zq7_time_index_entry{time, moof, uint32_t(run), uint32_t(sample)};
  }
  return kept == count ? ZQ7_OK : ZQ7_ERR_INTERNAL;
}

void swapEntries(zq7_time_index_entry* a, zq7_time_index_entry* b) {
  zq7_time_index_entry t = *a;
  *a = *b;
  *b = t;
}

// Hoare partition around the middle element; [lo, j] <= pivot <= [i, hi].
void partition(zq7_time_index_entry* e, uint32_t lo, uint32_t hi, uint32_t* outJ, uint32_t* outI) {
  // The value is copied because swaps move the middle entry. Signed 64-bit indexes let j drop to
  // -1 when lo is 0.
  uint64_t pivot = e[lo + (hi - lo) / 2].time;
  int64_t i = lo, j = hi;
  while (i <= j) {
    while (e[i].time < pivot) ++i;
    while (e[j].time > pivot) --j;
    if (i <= j) {
      swapEntries(&e[i], &e[j]);
      ++i;
      --j;
    }
  }
  *outJ = uint32_t(j < int64_t(lo) ? lo : j);
  *outI = uint32_t(i);
}

void siftDown(zq7_time_index_entry* e, uint32_t root, uint32_t n) {
  for (;;) {
    uint32_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && e[child + 1].time > e[child].time) ++child;
    if (e[root].time >= e[child].time) return;
    swapEntries(&e[root], &e[child]);
    root = child;
  }
}

void heapSort(zq7_time_index_entry* e, uint32_t n) {
  for (uint32_t i = n / 2; i-- > 0;) siftDown(e, i, n);
  for (uint32_t end = n; end-- > 1;) {
    swapEntries(&e[0], &e[end]);
    siftDown(e, 0, end);
  }
}

// Twice the floor of log2(n): 1000 entries allow 18 levels.
uint32_t depthLimit(uint32_t n) {
  uint32_t d = 0;
  for (; n > 1; n >>= 1) d += 2;
  return d;
}

}  // namespace

// Introsort by time, in place: quicksort down to small ranges, heap sort where splitting goes
// badly, then one insertion pass. Entries of equal time may change order.
zq7_retcode zq7_sort_time_index(zq7_time_index_entry* entries, uint32_t count) {
  if (!entries && count) return ZQ7_ERR_ARGUMENT;
  struct Range {
    uint32_t lo, hi, depth;
  } stack[kSortStack];
  uint32_t depth = 0;
  if (count > kSmallRange) stack[depth++] = Range{0, count - 1, depthLimit(count)};
  while (depth) {
    Range r = stack[--depth];
    // Iterating on the smaller side and stacking the larger keeps the stack within log2(count).
    while (r.hi - r.lo + 1 > kSmallRange) {
      if (r.depth == 0) {
        // Orders that defeat the middle pivot (organ pipes) would make this quadratic.
        heapSort(entries + r.lo, r.hi - r.lo + 1);
        break;
      }
      uint32_t j = 0, i = 0;
      partition(entries, r.lo, r.hi, &j, &i);
      Range left{r.lo, j, r.depth - 1}, right{i, r.hi, r.depth - 1};
      bool leftBig = j - r.lo > r.hi - i;
      Range big = leftBig ? left : right, small = leftBig ? right : left;
      // If i ends one past r.hi, r.hi - i above wraps and the empty right side counts as big; the
      // hi > lo test keeps it off the stack, and the loop goes on with the left side.
      if (big.hi > big.lo && big.hi - big.lo + 1 > kSmallRange) {
        if (depth == kSortStack) return ZQ7_ERR_INTERNAL;
        stack[depth++] = big;
      }
      if (small.lo >= small.hi) break;
      r = small;
    }
  }
  // The ranges left over are already in order among themselves, so an entry moves only within its
  // own range of at most 11.
  for (uint32_t k = 1; k < count; ++k) {
    zq7_time_index_entry v = entries[k];
    uint32_t m = k;
    for (; m > 0 && entries[m - 1].time > v.time; --m) entries[m] = entries[m - 1];
    entries[m] = v;
  }
  return ZQ7_OK;
}

zq7_retcode zq7_build_time_index(const zq7_frag_file* file, uint32_t track_number,
                                 zq7_fragment_track_state* frag) {
  if (!file || !file->com || !file->movie || !frag) return ZQ7_ERR_ARGUMENT;
  zq7_com_t* c = file->com;
  uint64_t limit = frag->budget.limit, share = frag->time_index_share;
  if (limit + share <= kIndexOverhead) return ZQ7_ERR_MEMORY;
  // Set ahead of the early returns, so a track without an index is not tried again; a failed read
  // or sort below sets it back to 0, and the next lookup retries.
  frag->time_index_built = 1;
  frag->time_index_count = 0;
  if (share < 56) return ZQ7_OK;
  const zq7_tfra_entry* tfra = file->random_access ? tfraOf(file, track_number) : nullptr;
  if (!tfra) return ZQ7_ERR_ABSENT;
  // 32 bytes of the share are held back: a share of 1000 gives 968 / 24 = 40 entries. The test
  // against 56 above leaves room for at least one and keeps the subtraction from wrapping.
  uint64_t m = (share - 32) / kIndexEntryBytes;
  uint32_t count = uint32_t(tfra->entry_count < m ? tfra->entry_count : m);
  if (count == 0) return ZQ7_OK;
  // The reader never needs more than the entries themselves.
  uint64_t capacity = limit + share - kIndexOverhead;
  if (capacity > tfra->entries.size) capacity = tfra->entries.size;
  uint8_t* buffer = zq7_buffered_alloc(c, 2, capacity);
  auto* entries = static_cast<zq7_time_index_entry*>(zq7_alloc(c, 2, uint64_t(count) * kIndexEntryBytes));
  zq7_retcode rc = buffer && entries ? ZQ7_OK : ZQ7_ERR_MEMORY;
  zq7_buffered_reader reader{};
  if (!rc) rc = zq7_buffered_open(c, &reader, file->stream, tfra->entries.offset, buffer, capacity);
  if (!rc) rc = readEntries(c, &reader, tfra, count, entries);
  zq7_buffered_free(c, buffer);
  if (!rc) rc = zq7_sort_time_index(entries, count);
  if (rc) {
    zq7_free(c, entries);
    frag->time_index_built = 0;
    return rc;
  }
  zq7_free(c, frag->time_index);
  frag->time_index = entries;
  frag->time_index_count = count;
  return ZQ7_OK;
}

// Finds the last entry whose time is not after t, or null if t lies before the first. The pointer
// goes into frag's own array and is valid only as long as that array.
const zq7_time_index_entry* zq7_search_time_index(const zq7_fragment_track_state* frag, uint64_t t) {
  if (!frag || !frag->time_index || frag->time_index_count == 0) return nullptr;
  const zq7_time_index_entry* e = frag->time_index;
  if (t < e[0].time) return nullptr;
  uint32_t lo = 0, hi = frag->time_index_count - 1;
  while (lo < hi) {
    // Rounded up: with lo 0 and hi 1, rounding down would pick 0 again and again.
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (e[mid].time <= t)
      lo = mid;
    else
      hi = mid - 1;
  }
  return &e[lo];
}

void zq7_correct_decode_times(zq7_traf_state* traf, uint64_t delta) {
  traf->start_decode_time += delta;
  traf->decode_time_end += delta;
  for (zq7_run* r = traf->runs_head; r; r = r->next) {
    r->first_decode_time += delta;
    r->window_start_time += delta;
    r->window_end_time += delta;
  }
}

// Entries are sorted by time, not by place in the file, so the earlier ones are compared by offset
// one at a time.
const zq7_time_index_entry* zq7_index_entry_before(const zq7_fragment_track_state* frag,
                                                   const zq7_time_index_entry* e, uint64_t moof_offset) {
  if (!frag || !e || !frag->time_index) return nullptr;
  for (const zq7_time_index_entry* x = e; x-- > frag->time_index;)
    if (x->moof_offset < moof_offset) return x;
  return nullptr;
}

// Shifts the times of the "traf" so that the entry's sample is presented at the entry's time. Say
// samples of 512 start from 0: sample 3 decodes at 1024, with a composition offset of 256 it is
// presented at 1280, and an entry at 10000 moves everything by 8720.
zq7_retcode zq7_apply_index_entry(const zq7_time_index_entry* entry, zq7_traf_state* traf) {
  if (!entry || !traf || !traf->runs_tail) return ZQ7_ERR_ARGUMENT;
  const zq7_run* r = traf->runs_tail;
  if (entry->sample_number < r->window_first || entry->sample_number >= r->window_end)
    return ZQ7_ERR_ARGUMENT;
  // Writers round or shift index times (sound priming, negative composition offsets); a
  // "tfdt" says the decode time itself, so the entry only led the walk here.
  if (traf->has_tfdt) return ZQ7_OK;
  uint64_t time = r->window_start_time;
  if (r->entry_size == 0 || !(r->version_flags & f::duration)) {
    time += uint64_t(entry->sample_number - r->window_first) * traf->default_duration;
  } else {
    // The duration is the first word of a row, so stepping by whole rows sums durations alone.
    for (uint32_t i = r->window_first; i < entry->sample_number; ++i)
      time += r->buffer[uint64_t(i - r->window_first) * (r->entry_size / 4)];
  }
  // Index times are presentation times: compare with the sample's, not its decode time.
  zq7_sample_fields fields;
  if (zq7_retcode rc = zq7_run_sample_fields(traf, r, entry->sample_number, &fields)) return rc;
  int64_t offset = (r->version_flags >> 24) ? int64_t(int32_t(fields.composition_offset))
                                            : int64_t(fields.composition_offset);
  // A negative offset may put the presentation time before the times counted so far.
  const __int128 presentation = __int128(time) + offset;
  if (__int128(entry->time) < presentation) return ZQ7_ERR_FORMAT;
  const __int128 delta = __int128(entry->time) - presentation;
  // The largest end time decides whether the shift still fits into 64 bits.
  uint64_t latest = traf->decode_time_end;
  for (const zq7_run* run = traf->runs_head; run; run = run->next)
    if (run->window_end_time > latest) latest = run->window_end_time;
  if (delta > __int128(UINT64_MAX - latest)) return ZQ7_ERR_RANGE;
  zq7_correct_decode_times(traf, uint64_t(delta));
  return ZQ7_OK;
}

zq7_retcode zq7_run_sample_fields(const zq7_traf_state* traf, const zq7_run* run, uint32_t i,
                                  zq7_sample_fields* out) {
  if (!traf || !run || !out) return ZQ7_ERR_ARGUMENT;
  if (i < run->window_first || i >= run->window_end) return ZQ7_ERR_ARGUMENT;
  zq7_sample_fields s{traf->default_size, traf->default_duration,
                      (traf->default_flags & 0x10000) ? 0u : 1u, 0, traf->sample_description_index};
  // A row holds just the fields its flags name, in this order, so e advances only past those
  // present. Duration and size alone make 8 bytes: sample 5 of a window from 1 starts at word 8.
  if (run->entry_size) {
    const uint32_t* e = run->buffer + uint64_t(i - run->window_first) * (run->entry_size / 4);
    if (run->version_flags & f::duration) s.duration = *e++;
    if (run->version_flags & f::size) s.size = *e++;
    if (run->version_flags & f::flags) s.sync = (*e++ & 0x10000) ? 0 : 1;
    if (run->version_flags & f::composition_offset) s.composition_offset = *e;
  }
  // Comes after the row, so the run's flags for its first sample override both the default and the
  // row's own.
  if (i == 1 && (run->version_flags & f::first_sample_flags))
    s.sync = (run->first_sample_flags & 0x10000) ? 0 : 1;
  *out = s;
  return ZQ7_OK;
}
