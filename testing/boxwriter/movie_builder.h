#pragma once
// Test-only maker of whole movie files: ftyp, optional top-level boxes, moov with tracks whose
// sample tables point at their samples in one mdat.

#include <optional>
#include <string>
#include <vector>
#include "testing/boxwriter/box_writer.h"

namespace boxwriter {

struct MovieTrack {
  std::string handler;  // "vide", "soun", "meta", ...
  uint32_t timescale = 25;
  uint32_t sampleDelta = 1;
  std::vector<Bytes> samples;
  std::vector<Box> sampleEntries;  // the stsd entries
  uint32_t width = 0, height = 0;  // the track header's, integer parts
  // Decoding-time entries (count, delta) in place of one entry for every sample.
  std::vector<std::pair<uint32_t, uint32_t>> timeToSample;
};

struct MovieFile {
  std::string majorBrand = "isom";
  uint64_t creationTime = 0;  // seconds since 1904
  std::vector<Box> topLevel;  // written between ftyp and moov (PROF, meta, ...)
  std::vector<Box> movieLevel;  // appended inside moov after the tracks
  std::vector<MovieTrack> tracks;
};

Bytes buildMovie(const MovieFile& movie);

// Sample entries and boxes camera files carry.
Box visualEntry(const std::string& fourcc, uint16_t width, uint16_t height, std::vector<Box> children = {},
                uint16_t depth = 24);
Box audioEntry(const std::string& fourcc, uint16_t channels, uint16_t sampleSize, uint32_t sampleRate);
// profile, compatibility, level; with the high-profile extension fields.
Box avcC(uint8_t profile, uint8_t compatibility, uint8_t level);
Box metaWithXml(const std::string& xml);
// The maker's profile box holding one video profile entry of ten 32-bit fields.
Box profWithVprf(const std::vector<uint32_t>& fields);

}  // namespace boxwriter
