#pragma once
// Test platform tables for the MP4 box reader: a memory stream and a file stream with
// fault injection, and an allocator that counts what the reader takes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/mp4reader/zq7.h"

namespace boxwriter {

struct StreamFaults {
  int64_t failReadAfter = -1;   // reads that succeed before every later one fails
  int64_t shortReadAfter = -1;  // reads that are whole before later ones deliver one byte less
  int64_t failSeekAfter = -1;
  bool failSize = false;
};

struct MemStream {
  std::vector<uint8_t> data;
  uint64_t position = 0;
  uint64_t reads = 0;
  uint64_t seeks = 0;
  bool recordReadSizes = false;
  std::vector<uint64_t> readSizes;  // bytes asked for, per read, when recorded
  std::vector<uint64_t> readOffsets;  // where each read started, when recorded
  StreamFaults faults;
};

struct FileStream {
  std::FILE* file = nullptr;
  ~FileStream();
};

struct AllocStats {
  uint64_t live = 0;   // bytes held now
  uint64_t peak = 0;   // most bytes held at once
  uint64_t calls = 0;
  uint64_t frees = 0;
  int64_t failAfter = -1;  // allocations that succeed before every later one fails
};

zq7_init memTable(AllocStats* stats);   // stream slots take a MemStream*
zq7_init fileTable(AllocStats* stats);  // stream slots take a FileStream*
bool openFile(FileStream& s, const std::string& path);

}  // namespace boxwriter
