/*
 * Fills the reader's callback table with functions over a memory buffer or a C file, plus an
 * allocator that keeps statistics. memTable() and fileTable() share the allocator and the string
 * and memory slots from baseTable() and differ only in the four stream slots. Each stream callback
 * casts its untyped handle back to the stream type of its table, so a handle must be paired with
 * the matching table. Callbacks return 0 for success and -1 for failure; fault injection works on
 * call counters kept in the stream and the statistics.
 */
#include "testing/boxwriter/mem_platform.h"

#include <cstdlib>
#include <cstring>

namespace boxwriter {

namespace {

// The callers count the current call first, so a limit of 2 lets calls 1 and 2 through and trips
// from the third on. A negative limit never trips.
bool trip(int64_t limit, uint64_t count) { return limit >= 0 && int64_t(count) > limit; }

int memRead(void* s, void* dst, uint64_t count, uint64_t* done) {
  auto* m = static_cast<MemStream*>(s);
  ++m->reads;
  // Logged before the fault test, so reads that are made to fail are recorded too.
  if (m->recordReadSizes) m->readSizes.push_back(count);
  if (m->recordReadSizes) m->readOffsets.push_back(m->position);
  if (trip(m->faults.failReadAfter, m->reads)) return -1;
  // A position at or past the end leaves nothing to read; without the test the unsigned
  // subtraction would wrap to a huge count.
  uint64_t left = m->position < m->data.size() ? m->data.size() - m->position : 0;
  uint64_t n = count < left ? count : left;
  // A short read still returns success, and the position moves only by the bytes delivered. A
  // one-byte read then delivers none.
  if (n > 0 && trip(m->faults.shortReadAfter, m->reads)) --n;
  if (n) std::memcpy(dst, m->data.data() + m->position, n);
  m->position += n;
  *done = n;
  return 0;
}

int memSeek(void* s, uint64_t offset, uint32_t origin) {
  auto* m = static_cast<MemStream*>(s);
  ++m->seeks;
  // Only absolute seeks are accepted. The offset is not checked against the data, so seeking past
  // the end succeeds and later reads return 0 bytes.
  if (origin != 0 || trip(m->faults.failSeekAfter, m->seeks)) return -1;
  m->position = offset;
  return 0;
}

int memTell(void* s, uint64_t* position) {
  *position = static_cast<MemStream*>(s)->position;
  return 0;
}

int memSize(void* s, uint64_t* size) {
  auto* m = static_cast<MemStream*>(s);
  if (m->faults.failSize) return -1;
  *size = m->data.size();
  return 0;
}

int fileRead(void* s, void* dst, uint64_t count, uint64_t* done) {
  auto* f = static_cast<FileStream*>(s);
  *done = std::fread(dst, 1, count, f->file);
  // Reaching the end of the file is a short count with success; only a stream error fails.
  return std::ferror(f->file) ? -1 : 0;
}

int fileSeek(void* s, uint64_t offset, uint32_t origin) {
  auto* f = static_cast<FileStream*>(s);
  return origin == 0 && fseeko(f->file, off_t(offset), SEEK_SET) == 0 ? 0 : -1;
}

int fileTell(void* s, uint64_t* position) {
  off_t p = ftello(static_cast<FileStream*>(s)->file);
  if (p < 0) return -1;
  *position = uint64_t(p);
  return 0;
}

int fileSize(void* s, uint64_t* size) {
  auto* f = static_cast<FileStream*>(s);
  // The size is found by moving to the end, so the old position is saved and put back for the
  // caller's next read.
  off_t here = ftello(f->file);
  if (here < 0 || fseeko(f->file, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f->file);
  if (end < 0 || fseeko(f->file, here, SEEK_SET) != 0) return -1;
  *size = uint64_t(end);
  return 0;
}

// Blocks carry their size in front so the stats stay exact.
void* countingAlloc(void* user, uint64_t count) {
  auto* st = static_cast<AllocStats*>(user);
  ++st->calls;
  // A refused request still counts in calls but leaves live and peak alone.
  if (st->failAfter >= 0 && int64_t(st->calls) > st->failAfter) return nullptr;
  // The size needs only 8 bytes, but 16 are added so that the block handed out keeps malloc's
  // 16-byte alignment.
  auto* raw = static_cast<uint64_t*>(std::malloc(count + 16));
  if (!raw) return nullptr;
  raw[0] = count;
  st->live += count;
  if (st->live > st->peak) st->peak = st->live;
  return raw + 2;
}

void countingFree(void* user, void* block) {
  // Freeing null is allowed and does not count in frees.
  if (!block) return;
  auto* st = static_cast<AllocStats*>(user);
  auto* raw = static_cast<uint64_t*>(block) - 2;
  st->live -= raw[0];
  ++st->frees;
  std::free(raw);
}

int compareString(void*, const char* a, const char* b, uint64_t n) { return std::strncmp(a, b, n); }
char* copyString(void*, char* dst, uint64_t, const char* src, uint64_t n) {
  return std::strncpy(dst, src, n);
}
int compareMemory(void*, const void* a, const void* b, uint64_t n) { return std::memcmp(a, b, n); }
void* copyMemory(void*, void* dst, uint64_t, const void* src, uint64_t n) {
  return std::memcpy(dst, src, n);
}
void* moveMemory(void*, void* dst, uint64_t, const void* src, uint64_t n) {
  return std::memmove(dst, src, n);
}
void* fillMemory(void*, void* dst, int v, uint64_t n) { return std::memset(dst, v, n); }

zq7_init baseTable(AllocStats* stats) {
  zq7_init t{};
  // The allocator writes through this pointer on each call, so stats must be non-null and outlive
  // the use of the table.
  t.user = stats;
  t.alloc = countingAlloc;
  t.free = countingFree;
  t.compare_string = compareString;
  t.copy_string = copyString;
  t.compare_memory = compareMemory;
  t.copy_memory = copyMemory;
  t.move_memory = moveMemory;
  t.fill_memory = fillMemory;
  return t;
}

}  // namespace

FileStream::~FileStream() {
  if (file) std::fclose(file);
}

bool openFile(FileStream& s, const std::string& path) {
  s.file = std::fopen(path.c_str(), "rb");
  return s.file != nullptr;
}

zq7_init memTable(AllocStats* stats) {
  zq7_init t = baseTable(stats);
  t.read = memRead;
  t.seek = memSeek;
  t.tell = memTell;
  t.size = memSize;
  return t;
}

zq7_init fileTable(AllocStats* stats) {
  zq7_init t = baseTable(stats);
  t.read = fileRead;
  t.seek = fileSeek;
  t.tell = fileTell;
  t.size = fileSize;
  return t;
}

}  // namespace boxwriter
