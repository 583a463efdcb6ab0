#pragma once
// Movie fragment boxes for reader tests: a minimal fragmented movie, "moof" children and
// the random access boxes, with each field written as given (hostile values included).

#include <string>
#include <utility>
#include <vector>

#include "testing/boxwriter/box_writer.h"

namespace boxwriter {

struct FragTrack {
  explicit FragTrack(uint32_t id = 1, std::string kind = "vide") : trackId(id), handler(std::move(kind)) {}
  uint32_t trackId;
  std::string handler;            // vide or soun
  uint32_t timescale = 1000;
  uint64_t duration = 0;          // media header duration: where fragments start
  std::string format = "mp4v";    // sample entry type
  std::string scheme;             // protection scheme type, e.g. "cenc"; empty for none
  uint32_t trexDuration = 0, trexSize = 0, trexFlags = 0;
  std::vector<Box> stblExtra;  // e.g. sample group boxes
};

// ftyp, then moov with one trak per track and an mvex with one trex per track.
std::vector<Box> fragmentedHead(const std::vector<FragTrack>& tracks);

struct TfhdFields {
  uint64_t base = 0;
  uint32_t sampleDescriptionIndex = 1, duration = 0, size = 0, flags = 0;
};
Box tfhd(uint32_t trackId, uint32_t flags, const TfhdFields& f = {});

struct TrunSample {
  uint32_t duration = 0, size = 0, flags = 0, cto = 0;
};
// Per-sample fields are written for the flag bits 0x100, 0x200, 0x400, 0x800.
Box trun(uint32_t flags, const std::vector<TrunSample>& samples, int32_t dataOffset = 0,
         uint32_t firstSampleFlags = 0, uint8_t version = 0, int64_t declaredCount = -1);
Box tfdt(uint64_t time, uint8_t version = 1);

struct TfraEntry {
  uint64_t time, moofOffset;
  uint32_t traf = 1, trun = 1, sample = 1;
};
Box tfra(uint32_t trackId, const std::vector<TfraEntry>& entries, uint8_t version = 1);
// mfra with the given children and a closing mfro.
Box mfra(std::vector<Box> tfras);

}  // namespace boxwriter
