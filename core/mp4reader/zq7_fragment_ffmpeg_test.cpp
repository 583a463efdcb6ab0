// Fragmented ffmpeg-made MP4 files through the play handle, in both fragment modes:
// every sample by media time against ffprobe's packets, and the fragment end times.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <unistd.h>

#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_probe_support.h"
#include "testing/samples/temp_dir.h"

namespace {

void expectFragmentsAsProbed(const std::string& path, uint64_t budget, uint32_t mode) {
  SCOPED_TRACE("budget " + std::to_string(budget) + ", mode " + std::to_string(mode));
  auto streams = probePackets(path);
  ASSERT_EQ(streams.size(), 2u);
  OpenedMovie o(path, budget, mode);
  ASSERT_NE(o.play, nullptr);
  for (uint32_t t = 1; t <= 2; ++t) ASSERT_EQ(zq7_play_use_track(o.play, t), ZQ7_OK);
  zq7_play_mvhd_info mvhd{};
  ASSERT_EQ(zq7_play_get_mvhd_info(o.play, &mvhd), ZQ7_OK);
  uint64_t lastEnd = 0, liftedEnd = 0;
  for (uint32_t t = 1; t <= 2; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const std::vector<ProbedPacket>& packets = streams[t - 1];
    const int64_t shift = editShift(o.play, t);
    std::vector<uint64_t> dts, durations;
    uint64_t at = 0;
    int64_t lift = 0;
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
      // ffprobe lifts a track's presentation times by its most negative composition offset.
      if (i == 0) {
        lift = k.pts - (compositionTime(time, info) - shift);
        ASSERT_GE(lift, 0);
      }
      ASSERT_EQ(compositionTime(time, info) - shift + lift, k.pts) << i;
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
    zq7_play_mdhd_info mdhd{};
    ASSERT_EQ(zq7_play_get_mdhd_info(o.play, t, &mdhd), ZQ7_OK);
    lastEnd = std::max(lastEnd, at * mvhd.timescale / mdhd.timescale);
    liftedEnd = std::max(liftedEnd, (at + uint64_t(lift)) * mvhd.timescale / mdhd.timescale);
    // In a random order, on a fresh handle, so that no walk starts where the last one ended.
    std::vector<size_t> order(packets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    OpenedMovie fresh(path, budget, mode);
    ASSERT_NE(fresh.play, nullptr);
    for (uint32_t u = 1; u <= 2; ++u) ASSERT_EQ(zq7_play_use_track(fresh.play, u), ZQ7_OK);
    ASSERT_EQ(zq7_play_get_track_media_duration(fresh.play, t, 1, &end), ZQ7_OK);
    EXPECT_EQ(end, at) << "fragment end time first";
    for (size_t i : order) {
      ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(fresh.play, t, dts[i], 1, 0, &time, &info), ZQ7_OK) << i;
      ASSERT_EQ(info.offset, packets[i].pos) << i;
      ASSERT_EQ(info.size, packets[i].size) << i;
      ASSERT_EQ(info.sync, packets[i].key ? 1u : 0u) << i;
      ASSERT_EQ(int64_t(time) - shift, packets[i].dts) << i;
      ASSERT_EQ(compositionTime(time, info) - shift + lift, packets[i].pts) << i;
    }
  }
  uint64_t movie = 0;
  ASSERT_EQ(zq7_play_get_movie_media_duration(o.play, 1, &movie), ZQ7_OK);
  EXPECT_EQ(movie, lastEnd);
  // ffprobe's file duration runs to the latest of the tracks' lifted ends.
  EXPECT_EQ(liftedEnd, probeDuration(path, mvhd.timescale));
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
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 ";
  // Fragments of 120 ms start between sync samples; ffmpeg's mfra then lists one
  // presentation time per fragment, which a B-frame offset or sound priming moves off the
  // fragment's decode time.
  const std::string timed = "-frag_duration 120000 -movflags +empty_moov+default_base_moof";
  struct Case {
    const char* name;
    std::string flags;
    int seconds;
  } cases[] = {
      {"with_mfra.mp4", "-movflags frag_keyframe+empty_moov", 4},
      {"no_mfra.mp4", "-movflags frag_keyframe+empty_moov+skip_trailer", 4},
      {"base_moof.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof", 4},
      {"separate_moof.mp4", "-movflags frag_keyframe+empty_moov+separate_moof", 4},
      {"timed_mfra.mp4", timed, 2},
      {"timed_no_mfra.mp4", timed + "+skip_trailer", 2},
      {"negative_cts_mfra.mp4", timed + "+negative_cts_offsets", 2},
      {"negative_cts_no_mfra.mp4", timed + "+negative_cts_offsets+skip_trailer", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratchFolder() + "/zq7frag_" + std::to_string(getpid()) + "_" + c.name;
    std::string cmd = "ffmpeg -v error -y " + src + "-t " + std::to_string(c.seconds) +
                      " -c:v libx264 -g 12 -bf 2 -c:a aac " + c.flags + " -threads 1 " + path;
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

// ffmpeg's Smooth Streaming muxer gives each media header's duration as unknown (all ones) and
// leaves the sample tables empty: the fragments start at 0, and every sample ffprobe sees is there,
// at ffprobe's times. The fragments have no "tfdt": a fragment follows where the one before ended.
TEST(Zq7FragmentFfmpeg, AnIsmvOfUnknownMediaDurationHasItsProbedSamples) {
  if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = scratchFolder() + "/zq7frag_" + std::to_string(getpid()) + "_smooth.ismv";
  const std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
      "-t 2 -c:v libx264 -g 12 -bf 2 -c:a aac -f ismv -threads 1 " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto streams = probePackets(path);
  ASSERT_EQ(streams.size(), 2u);
  OpenedMovie o(path, 0, 0);
  ASSERT_NE(o.play, nullptr);
  for (uint32_t t = 1; t <= 2; ++t) ASSERT_EQ(zq7_play_use_track(o.play, t), ZQ7_OK);
  for (uint32_t t = 1; t <= 2; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    zq7_play_mdhd_info mdhd{};
    ASSERT_EQ(zq7_play_get_mdhd_info(o.play, t, &mdhd), ZQ7_OK);
    ASSERT_EQ(mdhd.duration, UINT64_MAX);
    size_t samples = 0;
    uint64_t at = 0, time = 0;
    zq7_play_sample_info info{};
    int64_t lift = 0;
    while (zq7_play_get_sample_info_by_mediatime(o.play, t, at, 1, 0, &time, &info) == ZQ7_OK && info.duration > 0 &&
           samples <= streams[t - 1].size()) {
      if (samples < streams[t - 1].size()) {
        const ProbedPacket& k = streams[t - 1][samples];
        EXPECT_EQ(info.offset, k.pos) << samples;
        EXPECT_EQ(info.size, k.size) << samples;
        // No edit list: ffprobe's decode times are the track's own, its presentation times
        // lifted by the track's most negative composition offset.
        EXPECT_EQ(int64_t(time), k.dts) << samples;
        if (samples == 0) lift = k.pts - compositionTime(time, info);
        EXPECT_EQ(compositionTime(time, info) + lift, k.pts) << samples;
      }
      ++samples;
      at = time + info.duration;
    }
    EXPECT_EQ(samples, streams[t - 1].size());
  }
  std::remove(path.c_str());
}

}  // namespace
