// Fragmented ffmpeg-made MP4 files through the play handle, in both fragment modes:
// every sample by media time against ffprobe's packets, and the fragment end times.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "mp4reader/zq7_play.h"
#include "mp4reader/zq7_probe_support.h"

namespace {

void expectFragmentsAsProbed(const std::string& path, uint64_t budget, uint32_t mode) {
  SCOPED_TRACE("budget " + std::to_string(budget) + ", mode " + std::to_string(mode));
  auto streams = probePackets(path);
  ASSERT_EQ(streams.size(), 2u);
  OpenedMovie o(path, budget, mode);
  ASSERT_NE(o.play, nullptr);
  for (uint32_t t = 1; t <= 2; ++t) ASSERT_EQ(zq7_play_use_track(o.play, t), ZQ7_OK);
  for (uint32_t t = 1; t <= 2; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const std::vector<ProbedPacket>& packets = streams[t - 1];
    const int64_t shift = editShift(o.play, t);
    std::vector<uint64_t> dts, durations;
    uint64_t at = 0;
    // Forwards, each sample from the end of the one before.
    for (size_t i = 0; i < packets.size(); ++i) {
      const ProbedPacket& k = packets[i];
      zq7_play_sample_info info{};
      uint64_t time = 0;
      ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(o.play, t, at, 1, 0, &time, &info), ZQ7_OK) << i;
      ASSERT_EQ(info.offset, k.pos) << i;
      ASSERT_EQ(info.size, k.size) << i;
      ASSERT_EQ(info.sync, k.key ? 1u : 0u) << i;
      ASSERT_EQ(int64_t(time) - shift, k.dts) << i;
      if (i + 1 < packets.size()) {
        ASSERT_EQ(int64_t(info.duration), packets[i + 1].dts - k.dts) << i;
      }
      dts.push_back(time);
      durations.push_back(info.duration);
      at = time + info.duration;
    }
    zq7_play_sample_info info{};
    uint64_t time = 0;
    EXPECT_EQ(zq7_play_get_sample_info_by_mediatime(o.play, t, at, 1, 0, &time, &info), ZQ7_ERR_ABSENT);
    // Backwards, from inside each sample, with the rest of its run.
    for (size_t i = packets.size(); i-- > 0;) {
      ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(o.play, t, dts[i] + durations[i] / 2 + 1, 0, 1,
                                                      &time, &info),
                ZQ7_OK)
          << i;
      ASSERT_EQ(info.offset, packets[i].pos) << i;
      ASSERT_EQ(time, dts[i]) << i;
      ASSERT_GE(info.samples_to_chunk_end, 1u) << i;
      ASSERT_GE(info.bytes_to_chunk_end, info.size) << i;
    }
    uint64_t end = 0;
    ASSERT_EQ(zq7_play_calc_track_media_duration(o.play, t, 1, &end), ZQ7_OK);
    EXPECT_EQ(end, at) << "fragment end time";
  }
}

// Both tracks in turn, so that each walk finds the other track's place already read.
void expectInterleavedAsProbed(const std::string& path, uint64_t budget, uint32_t mode) {
  SCOPED_TRACE("interleaved, budget " + std::to_string(budget) + ", mode " + std::to_string(mode));
  auto streams = probePackets(path);
  ASSERT_EQ(streams.size(), 2u);
  OpenedMovie o(path, budget, mode);
  ASSERT_NE(o.play, nullptr);
  for (uint32_t t = 1; t <= 2; ++t) ASSERT_EQ(zq7_play_use_track(o.play, t), ZQ7_OK);
  uint64_t at[2] = {0, 0};
  size_t next[2] = {0, 0};
  while (next[0] < streams[0].size() || next[1] < streams[1].size()) {
    for (uint32_t t = 1; t <= 2; ++t) {
      size_t& i = next[t - 1];
      if (i >= streams[t - 1].size()) continue;
      zq7_play_sample_info info{};
      uint64_t time = 0;
      ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(o.play, t, at[t - 1], 1, 1, &time, &info), ZQ7_OK)
          << "track " << t << " sample " << i;
      ASSERT_EQ(info.offset, streams[t - 1][i].pos) << "track " << t << " sample " << i;
      ASSERT_EQ(info.size, streams[t - 1][i].size) << "track " << t << " sample " << i;
      at[t - 1] = time + info.duration;
      ++i;
    }
  }
}

TEST(Zq7FragmentFfmpeg, EveryFragmentSampleAsProbed) {
  if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string src =
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 4 ";
  struct Case {
    const char* name;
    const char* flags;
  } cases[] = {
      {"with_mfra.mp4", "frag_keyframe+empty_moov"},
      {"no_mfra.mp4", "frag_keyframe+empty_moov+skip_trailer"},
      {"base_moof.mp4", "frag_keyframe+empty_moov+default_base_moof"},
      {"separate_moof.mp4", "frag_keyframe+empty_moov+separate_moof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testing::TempDir() + "/zq7frag_" + std::to_string(getpid()) + "_" + c.name;
    std::string cmd = "ffmpeg -v error -y " + src + "-c:v libx264 -g 12 -bf 2 -c:a aac -movflags " + c.flags +
                      " -threads 1 " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (uint32_t mode : {0u, 1u}) {
      expectFragmentsAsProbed(path, 0, mode);
      expectFragmentsAsProbed(path, 60000, mode);  // windows and runs given up all the time
      expectInterleavedAsProbed(path, 0, mode);
      expectInterleavedAsProbed(path, 60000, mode);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
