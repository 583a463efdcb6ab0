#pragma once
// ffmpeg-made files through the play handle, beside ffprobe's packets, for the unit tests.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_test_support.h"
#include "testing/samples/tool_output.h"

struct ProbedPacket {
  uint64_t pos, size;
  int64_t pts, dts;
  bool key;
};

// Packets per stream, in file order.
inline std::vector<std::vector<ProbedPacket>> probePackets(const std::string& path) {
  std::string out = vdntest::commandOutput(
      "ffprobe -v error -of csv=p=0 -show_entries packet=stream_index,pos,size,pts,dts,flags " + path);
  std::vector<std::vector<ProbedPacket>> streams;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    unsigned index = 0;
    long long pts = 0, dts = 0;
    unsigned long long size = 0, pos = 0;
    char flags[8] = {0};
    if (std::sscanf(line.c_str(), "%u,%lld,%lld,%llu,%llu,%7s", &index, &pts, &dts, &size, &pos, flags) != 6)
      continue;
    if (streams.size() <= index) streams.resize(index + 1);
    streams[index].push_back(ProbedPacket{pos, size, pts, dts, flags[0] == 'K'});
  }
  return streams;
}

// The file's duration as ffprobe gives it, in units of 1 / timescale (rounded).
inline uint64_t probeDuration(const std::string& path, uint32_t timescale) {
  std::string out = vdntest::commandOutput("ffprobe -v error -of csv=p=0 -show_entries format=duration " + path);
  return uint64_t(std::strtod(out.c_str(), nullptr) * timescale + 0.5);
}

// The composition time of a sample: its decode time plus its offset, signed when flagged.
inline int64_t compositionTime(uint64_t dts, const zq7_play_sample_info& info) {
  return int64_t(dts) + (info.composition_offset_signed ? int64_t(int32_t(info.composition_offset))
                                                        : int64_t(info.composition_offset));
}

// A play handle over a real file, through the counting file table.
struct OpenedMovie {
  Zq7Env env;
  boxwriter::FileStream file;
  zq7_play_t* play = nullptr;
  uint32_t mask = 0;
  OpenedMovie(const std::string& path, uint64_t budget, uint32_t fragmentMode = 0) {
    zq7_com_destroy(env.com);
    zq7_init table = boxwriter::fileTable(&env.stats);
    EXPECT_EQ(zq7_com_create(&table, &env.com), ZQ7_OK);
    EXPECT_TRUE(boxwriter::openFile(file, path));
    zq7_play_init_opt o{budget, 50, 0, fragmentMode};
    EXPECT_EQ(zq7_play_open(env.com, &file, &o, &play, &mask), ZQ7_OK);
  }
  ~OpenedMovie() { zq7_play_close(play); }
};

// The decode time ffprobe shows is shifted by the first edit's media time.
inline int64_t editShift(zq7_play_t* p, uint32_t track) {
  zq7_play_elst_t* elst = nullptr;
  if (zq7_play_open_track_elst(p, track, &elst) != ZQ7_OK) return 0;
  int64_t shift = 0;
  uint32_t n = 0;
  zq7_play_get_elst_entry_num(p, elst, &n);
  for (uint32_t i = 1; i <= n; ++i) {
    zq7_play_elst_entry e{};
    zq7_play_get_elst_entry(p, elst, i, &e);
    if (e.media_time >= 0) {
      shift = e.media_time;
      break;
    }
  }
  zq7_play_close_track_elst(p, elst);
  return shift;
}
