// Every sample of ffmpeg-made MP4 and MOV files, by number and by media time, against
// ffprobe's packets: offset, size, decode time and key flag.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <unistd.h>

#include "mp4reader/zq7_play.h"
#include "mp4reader/zq7_test_support.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

struct Packet {
  uint64_t pos, size;
  int64_t dts;
  bool key;
};

// Packets per stream, in file order.
std::vector<std::vector<Packet>> probe(const std::string& path) {
  std::string out = run("ffprobe -v error -of csv=p=0 -show_entries packet=stream_index,pos,size,dts,flags " + path);
  std::vector<std::vector<Packet>> streams;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    unsigned index = 0;
    long long dts = 0;
    unsigned long long size = 0, pos = 0;
    char flags[8] = {0};
    if (std::sscanf(line.c_str(), "%u,%lld,%llu,%llu,%7s", &index, &dts, &size, &pos, flags) != 5) continue;
    if (streams.size() <= index) streams.resize(index + 1);
    streams[index].push_back(Packet{pos, size, dts, flags[0] == 'K'});
  }
  return streams;
}

struct Opened {
  Zq7Env env;
  boxwriter::FileStream file;
  zq7_play_t* play = nullptr;
  uint32_t mask = 0;
  Opened(const std::string& path, uint64_t budget) {
    zq7_com_destroy(env.com);
    zq7_init table = boxwriter::fileTable(&env.stats);
    EXPECT_EQ(zq7_com_create(&table, &env.com), ZQ7_OK);
    EXPECT_TRUE(boxwriter::openFile(file, path));
    zq7_play_init_opt o{budget, 50, 0, 0};
    EXPECT_EQ(zq7_play_open(env.com, &file, &o, &play, &mask), ZQ7_OK);
  }
  ~Opened() { zq7_play_close(play); }
};

// The decode time ffprobe shows is shifted by the first edit's media time.
int64_t editShift(zq7_play_t* p, uint32_t track) {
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

void expectAsProbed(const std::string& path, uint64_t budget) {
  auto streams = probe(path);
  ASSERT_FALSE(streams.empty());
  Opened o(path, budget);
  ASSERT_NE(o.play, nullptr);
  uint32_t tracks = 0;
  ASSERT_EQ(zq7_play_get_track_num(o.play, &tracks), ZQ7_OK);
  ASSERT_EQ(tracks, streams.size());
  for (uint32_t t = 1; t <= tracks; ++t) ASSERT_EQ(zq7_play_use_track(o.play, t), ZQ7_OK);
  std::mt19937 rng(11);
  for (uint32_t t = 1; t <= tracks; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const std::vector<Packet>& packets = streams[t - 1];
    uint32_t count = 0;
    ASSERT_EQ(zq7_play_get_sample_num(o.play, t, &count), ZQ7_OK);
    if (count != packets.size()) {
      // Uncompressed sound: ffprobe packs runs of one-frame samples of a chunk.
      uint32_t s = 1;
      for (const Packet& k : packets) {
        zq7_play_sample_info info{};
        ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(o.play, t, s, 1, &info), ZQ7_OK) << s;
        ASSERT_EQ(info.offset, k.pos) << s;
        ASSERT_GE(info.bytes_to_chunk_end, k.size) << s;
        ASSERT_EQ(k.size % info.size, 0u);
        s += uint32_t(k.size / info.size);
      }
      EXPECT_EQ(s, count + 1);
      continue;
    }
    const int64_t shift = editShift(o.play, t);
    std::vector<uint32_t> order;
    for (uint32_t s = 1; s <= count; ++s) order.push_back(s);
    for (uint32_t s = count; s >= 1; --s) order.push_back(s);
    for (uint32_t i = 0; i < count; ++i) order.push_back(std::uniform_int_distribution<uint32_t>(1, count)(rng));
    std::vector<uint64_t> dts(count + 1);
    for (uint32_t s : order) {
      const Packet& k = packets[s - 1];
      zq7_play_sample_info info{};
      ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(o.play, t, s, 1, &info), ZQ7_OK) << s;
      ASSERT_EQ(info.offset, k.pos) << s;
      ASSERT_EQ(info.size, k.size) << s;
      ASSERT_EQ(info.sync, k.key ? 1u : 0u) << s;
      ASSERT_GE(info.samples_to_chunk_end, 1u);
      uint64_t time = 0;
      uint32_t duration = 0;
      ASSERT_EQ(zq7_play_get_mediatime_by_sampleno(o.play, t, s, &time, &duration), ZQ7_OK);
      ASSERT_EQ(int64_t(time) - shift, k.dts) << s;
      ASSERT_EQ(duration, info.duration);
      dts[s] = time;
    }
    // By media time: each sample's own decode time names it.
    for (uint32_t s = 1; s <= count; ++s) {
      const Packet& k = packets[s - 1];
      uint64_t at = 0;
      zq7_play_sample_info info{};
      ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(o.play, t, dts[s], 1, 0, &at, &info), ZQ7_OK) << s;
      ASSERT_EQ(at, dts[s]);
      ASSERT_EQ(info.offset, k.pos) << s;
      ASSERT_EQ(info.size, k.size) << s;
      ASSERT_EQ(info.sync, k.key ? 1u : 0u) << s;
      uint32_t sync = 0, sample = 0;
      ASSERT_EQ(zq7_play_get_sampleno_by_mediatime(o.play, t, dts[s] + 1, 0, &sync, &sample, &at), ZQ7_OK);
      ASSERT_EQ(sample, s) << "the sample that starts before dts + 1";
    }
    uint64_t duration = 0;
    ASSERT_EQ(zq7_play_calc_track_media_duration(o.play, t, 0, &duration), ZQ7_OK);
    uint32_t last = 0;
    ASSERT_EQ(zq7_play_get_mediatime_by_sampleno(o.play, t, count, &dts[0], &last), ZQ7_OK);
    EXPECT_EQ(duration, dts[0] + last);
  }
  uint64_t movie = 0;
  EXPECT_EQ(zq7_play_calc_movie_media_duration(o.play, 0, &movie), ZQ7_OK);
  EXPECT_GT(movie, 0u);
}

TEST(Zq7PlayFfmpeg, EverySampleAsProbed) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string src =
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 8 ";
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"h264_aac.mp4", "-c:v libx264 -g 12 -bf 2 -c:a aac"},
      {"faststart.mp4", "-c:v libx264 -g 30 -c:a aac -movflags +faststart"},
      {"mpeg4_pcm.mov", "-c:v mpeg4 -g 10 -c:a pcm_s16le"},
      {"h264_alac.mov", "-c:v libx264 -g 7 -bf 3 -c:a alac"},
      {"mjpeg_noedit.mp4", "-c:v mjpeg -c:a aac -use_editlist 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testing::TempDir() + "/zq7play_" + std::to_string(getpid()) + "_" + c.name;
    std::string cmd = "ffmpeg -v error -y " + src + c.options + " -threads 1 " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    expectAsProbed(path, 0);        // the nominal pool 2 room
    expectAsProbed(path, 40000);    // small windows that move all the time
    std::remove(path.c_str());
  }
}

}  // namespace
