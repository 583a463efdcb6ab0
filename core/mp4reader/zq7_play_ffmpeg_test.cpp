// Every sample of ffmpeg-made MP4 and MOV files, by number and by media time, against
// ffprobe's packets: offset, size, decode time and key flag.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_probe_support.h"
#include "testing/samples/temp_dir.h"

namespace {

// Makes short movies with ffmpeg at run time and checks what the play handle answers about them.
// One test compares each sample with ffprobe's packets, in three orders and with two memory
// budgets. Another reads back the codec details of H.264, AC-3 and AAC tracks, and the last
// overwrites random bytes of the movie box and expects nothing worse than a listed result code.
// The steps are the same throughout: open, select the tracks, then query by sample number or media
// time. Without ffmpeg the tests are skipped.
enum class Order { forward, backward, random };

// Sample numbers run from 1 to count. The fixed seed gives the same shuffle each time, so a
// failure can be repeated.
std::vector<uint32_t> ordered(uint32_t count, Order order) {
  std::vector<uint32_t> v;
  for (uint32_t s = 1; s <= count; ++s) v.push_back(s);
  if (order == Order::backward) std::reverse(v.begin(), v.end());
  if (order == Order::random) std::shuffle(v.begin(), v.end(), std::mt19937(11));
  return v;
}

// Each order on a fresh handle, by number and then by media time: the windows start at
// whichever table end the first lookup is nearer, and the answers must not care.
void expectAsProbed(const std::string& path, uint64_t budget) {
  auto streams = probePackets(path);
  ASSERT_FALSE(streams.empty());
  // ffprobe places a cut track (an edit that starts between sync samples) on a timeline of
  // its own: the forward pass, decoded from the table's start, measures the constant.
  std::vector<int64_t> align(streams.size() + 1, 0);
  // Forward has to come first: it alone fills align, and the other two orders are checked with the
  // values it measured.
  for (Order order : {Order::forward, Order::backward, Order::random}) {
    SCOPED_TRACE("order " + std::to_string(int(order)));
    auto opened = std::make_unique<OpenedMovie>(path, budget);
    OpenedMovie* o = opened.get();
    ASSERT_NE(o->play, nullptr);
    uint32_t tracks = 0;
    ASSERT_EQ(zq7_play_get_track_num(o->play, &tracks), ZQ7_OK);
    ASSERT_EQ(tracks, streams.size());
    // All tracks are selected before the first query, so pool 2 is already split among them while
    // the windows are tested.
    for (uint32_t t = 1; t <= tracks; ++t) ASSERT_EQ(zq7_play_use_track(o->play, t), ZQ7_OK);
    for (uint32_t t = 1; t <= tracks; ++t) {
      SCOPED_TRACE("track " + std::to_string(t));
      const std::vector<ProbedPacket>& packets = streams[t - 1];
      uint32_t count = 0;
      ASSERT_EQ(zq7_play_get_sample_num(o->play, t, &count), ZQ7_OK);
      if (count != packets.size()) {
        // Uncompressed sound: ffprobe packs runs of one-frame samples of a chunk.
        uint32_t s = 1;
        // Walks packet by packet, with s as the first sample of each. A packet of 4096 bytes
        // holding samples of 4 bytes moves s on by 1024.
        for (const ProbedPacket& k : packets) {
          zq7_play_sample_info info{};
          ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(o->play, t, s, 1, &info), ZQ7_OK) << s;
          ASSERT_EQ(info.offset, k.pos) << s;
          // A packet lies within one chunk, so the bytes left in the chunk must cover it.
          ASSERT_GE(info.bytes_to_chunk_end, k.size) << s;
          ASSERT_EQ(k.size % info.size, 0u);
          s += uint32_t(k.size / info.size);
        }
        // The packets together must use up every sample, which leaves s one past the last.
        EXPECT_EQ(s, count + 1);
        // Samples and packets do not pair up here, so the per-sample and media time checks below
        // are left out for this track.
        continue;
      }
      const int64_t shift = editShift(o->play, t);
      std::vector<uint64_t> dts(count + 1);
      std::vector<uint32_t> durations(count + 1);
      for (uint32_t s : ordered(count, order)) {
        const ProbedPacket& k = packets[s - 1];
        zq7_play_sample_info info{};
        ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(o->play, t, s, 1, &info), ZQ7_OK) << s;
        ASSERT_EQ(info.offset, k.pos) << s;
        ASSERT_EQ(info.size, k.size) << s;
        ASSERT_EQ(info.sync, k.key ? 1u : 0u) << s;
        ASSERT_GE(info.samples_to_chunk_end, 1u);
        ASSERT_EQ(zq7_play_get_mediatime_by_sampleno(o->play, t, s, &dts[s], &durations[s]), ZQ7_OK);
        // The constant is what remains between the two timelines at sample 1. With a packet time
        // of -1024, a table time of 0 and a shift of 1024 it is -1024 - (0 - 1024) = 0. Sample 1
        // then matches by construction in this pass; the later samples are the real test.
        if (order == Order::forward && s == 1) align[t] = k.dts - (int64_t(dts[s]) - shift);
        ASSERT_EQ(int64_t(dts[s]) - shift + align[t], k.dts) << s;
        ASSERT_EQ(compositionTime(dts[s], info) - shift + align[t], k.pts) << s;
        ASSERT_EQ(durations[s], info.duration);
      }
      // The old movie is destroyed by the assignment, so o has to be fetched again and every track
      // selected anew before the next query.
      opened = std::make_unique<OpenedMovie>(path, budget);
      o = opened.get();
      for (uint32_t u = 1; u <= tracks; ++u) ASSERT_EQ(zq7_play_use_track(o->play, u), ZQ7_OK);
      // By media time, on a fresh handle: each sample's own decode time names it.
      for (uint32_t s : ordered(count, order)) {
        const ProbedPacket& k = packets[s - 1];
        uint64_t at = 0;
        zq7_play_sample_info info{};
        ASSERT_EQ(zq7_play_get_sample_info_by_mediatime(o->play, t, dts[s], 1, 0, &at, &info), ZQ7_OK) << s;
        ASSERT_EQ(at, dts[s]);
        ASSERT_EQ(info.offset, k.pos) << s;
        ASSERT_EQ(info.size, k.size) << s;
        ASSERT_EQ(info.sync, k.key ? 1u : 0u) << s;
        ASSERT_EQ(compositionTime(at, info) - shift + align[t], k.pts) << s;
        uint32_t sync = 0, sample = 0;
        // One tick past the start must still name the same sample. For samples starting at 512 and
        // 1024, time 513 gives the first of them, and even a sample lasting a single tick gives
        // itself.
        ASSERT_EQ(zq7_play_get_sampleno_by_mediatime(o->play, t, dts[s] + 1, 0, &sync, &sample, &at), ZQ7_OK);
        ASSERT_EQ(sample, s) << "the sample that starts before dts + 1";
      }
      // The track lasts to the end of its last sample, whatever its media header says.
      uint64_t duration = 0;
      ASSERT_EQ(zq7_play_calc_track_media_duration(o->play, t, 0, &duration), ZQ7_OK);
      // A last sample that starts at 7680 and lasts 512 makes the track end at 8192.
      EXPECT_EQ(int64_t(duration) - shift + align[t], packets.back().dts + int64_t(durations[count]));
      uint32_t sync = 0, sample = 0;
      uint64_t at = 0;
      EXPECT_EQ(zq7_play_get_sampleno_by_mediatime(o->play, t, duration - 1, 1, &sync, &sample, &at), ZQ7_OK);
      EXPECT_EQ(sample, count);
      // The end is exclusive: duration - 1 still falls in the last sample, while duration itself
      // is past the table.
      EXPECT_EQ(zq7_play_get_sampleno_by_mediatime(o->play, t, duration, 1, &sync, &sample, &at), ZQ7_ERR_ABSENT);
    }
    zq7_play_mvhd_info mvhd{};
    ASSERT_EQ(zq7_play_get_mvhd_info(o->play, &mvhd), ZQ7_OK);
    uint64_t movie = 0;
    ASSERT_EQ(zq7_play_get_movie_media_duration(o->play, 0, &movie), ZQ7_OK);
    // ffprobe gives seconds in decimals, rounded its own way.
    EXPECT_NEAR(double(movie), double(probeDuration(path, mvhd.timescale)), 1.0);
  }
}

TEST(Zq7PlayFfmpeg, EverySampleAsProbed) {
  if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The time limit follows the inputs, so it applies to the output: 8 seconds at 25 frames a
  // second make 200 frames. The trailing space lets each case append its own options.
  const std::string src =
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 8 ";
  const std::string small =
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 ";
  // The process id keeps test runs that share the folder from overwriting each other's files.
  const std::string base = scratchFolder() + "/zq7play_" + std::to_string(getpid()) + "_";
  // Each case: the ffmpeg arguments before the output; "SOURCE" names the first case's file.
  struct Case {
    // The extension also chooses ffmpeg's container format, MP4 or MOV.
    const char* name;
    std::string arguments;
  } cases[] = {
      {"h264_aac.mp4", src + "-c:v libx264 -g 12 -bf 2 -c:a aac"},
      {"faststart.mp4", src + "-c:v libx264 -g 30 -c:a aac -movflags +faststart"},
      {"mpeg4_pcm.mov", src + "-c:v mpeg4 -g 10 -c:a pcm_s16le"},
      {"h264_alac.mov", src + "-c:v libx264 -g 7 -bf 3 -c:a alac"},
      {"mjpeg_noedit.mp4", src + "-c:v mjpeg -c:a aac -use_editlist 0"},
      {"pyramid.mp4", small + "-c:v libx264 -g 12 -bf 3 -x264-params b-pyramid=normal -c:a aac"},
      {"cut_in.mp4", "-ss 0.7 -i SOURCE -c copy"},
      {"cut_out.mp4", "-i SOURCE -ss 0.5 -c copy"},
      // Steps of one to three frames: the media header names the last frame's nominal end.
      {"vfr.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -vf 'setpts=N*(1+mod(N\\,3))/25/TB' "
                  "-fps_mode vfr -c:v libx264 -bf 2"},
  };
  // The cut cases read this file, so its case must stay first in the table and the file must last
  // until the loop is over.
  const std::string source = base + cases[0].name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string arguments = c.arguments;
    if (size_t at = arguments.find("SOURCE"); at != std::string::npos) arguments.replace(at, 6, source);
    std::string path = base + c.name;
    std::string cmd = "ffmpeg -v error -y " + arguments + " -threads 1 " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    expectAsProbed(path, 0);        // the nominal pool 2 room
    expectAsProbed(path, 40000);    // small windows that move all the time
    if (path != source) std::remove(path.c_str());
  }
  std::remove(source.c_str());
}

}  // namespace

namespace {

TEST(Zq7PlayFfmpeg, SampleDescriptionsOfCommonCodecs) {
  if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string path = scratchFolder() + "/zq7play_" + std::to_string(getpid()) + "_ac3.mp4";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                    "sine=frequency=1000:sample_rate=48000 -t 1 -c:v libx264 -c:a ac3 -threads 1 " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  OpenedMovie o(path, 0);
  ASSERT_NE(o.play, nullptr);
  // A track has to be selected before its sample descriptions can be opened; otherwise the call
  // gives ZQ7_ERR_KIND.
  ASSERT_EQ(zq7_play_use_track(o.play, 1), ZQ7_OK);
  ASSERT_EQ(zq7_play_use_track(o.play, 2), ZQ7_OK);
  zq7_play_stsd_t* video = nullptr;
  ASSERT_EQ(zq7_play_open_track_stsd(o.play, 1, &video), ZQ7_OK);
  zq7_play_visual_entry_info v{};
  ASSERT_EQ(zq7_play_get_stsd_visual_sample_entry_info(o.play, video, 1, &v), ZQ7_OK);
  EXPECT_EQ(v.entry_type, zq7_fourcc("avc1"));
  EXPECT_EQ(v.kind, 2u);
  EXPECT_EQ(v.width, 320u);
  EXPECT_EQ(v.height, 240u);
  zq7_play_avcc_info avc{};
  ASSERT_EQ(zq7_play_get_stsd_avc1_avcc_info(o.play, video, 1, &avc), ZQ7_OK);
  EXPECT_EQ(avc.sps_count, 1u);
  // The field holds the size less one, so 3 means that each NAL unit is preceded by a 4-byte
  // length.
  EXPECT_EQ(avc.length_size_minus_one, 3u);
  uint32_t size = 0;
  ASSERT_EQ(zq7_play_get_stsd_avc1_sps_size(o.play, video, 1, 1, &size), ZQ7_OK);
  std::vector<uint8_t> sps(size);
  // A buffer one byte short is refused outright; the exact size is accepted on the next line.
  EXPECT_EQ(zq7_play_get_stsd_avc1_sps(o.play, video, 1, 1, size - 1, sps.data()), ZQ7_ERR_ARGUMENT);
  ASSERT_EQ(zq7_play_get_stsd_avc1_sps(o.play, video, 1, 1, size, sps.data()), ZQ7_OK);
  // The low five bits of the first byte are the NAL unit type: 0x67 & 0x1F = 7. The profile
  // follows in the second byte.
  EXPECT_EQ(sps[0] & 0x1F, 7) << "a sequence parameter set";
  EXPECT_EQ(sps[1], avc.profile_indication);
  // Parameter sets are numbered from 1, so with one set in the file number 2 is absent.
  EXPECT_EQ(zq7_play_get_stsd_avc1_sps_size(o.play, video, 1, 2, &size), ZQ7_ERR_ABSENT);
  ASSERT_EQ(zq7_play_get_stsd_avc1_pps_size(o.play, video, 1, 1, &size), ZQ7_OK);
  EXPECT_GT(size, 0u);
  zq7_play_close_track_stsd(o.play, video);

  zq7_play_stsd_t* sound = nullptr;
  ASSERT_EQ(zq7_play_open_track_stsd(o.play, 2, &sound), ZQ7_OK);
  uint32_t type = 0;
  ASSERT_EQ(zq7_play_get_stsd_entry_type(o.play, sound, 1, &type), ZQ7_OK);
  EXPECT_EQ(type, 9u);
  zq7_play_audio_entry_info a{};
  // An AC-3 entry is refused by the plain audio query and answered only by the one for its own
  // kind.
  EXPECT_EQ(zq7_play_get_stsd_audio_sample_entry_info(o.play, sound, 1, &a), ZQ7_ERR_KIND);
  ASSERT_EQ(zq7_play_get_stsd_dac3_audio_sample_entry_info(o.play, sound, 1, &a), ZQ7_OK);
  EXPECT_EQ(a.sample_rate_integer, 48000u);
  EXPECT_EQ(a.sample_rate_fraction, 0u);
  zq7_play_dac3_info d{};
  ASSERT_EQ(zq7_play_get_stsd_dac3_info(o.play, sound, 1, &d), ZQ7_OK);
  EXPECT_EQ(d.fscod, 0u) << "48 kHz";
  zq7_play_visual_entry_info wrong{};
  EXPECT_EQ(zq7_play_get_stsd_visual_sample_entry_info(o.play, sound, 1, &wrong), ZQ7_ERR_KIND);
  zq7_play_extent_info rest{};
  EXPECT_EQ(zq7_play_get_stsd_entry_child_extent(o.play, sound, 1, &rest), ZQ7_OK);
  EXPECT_GT(rest.length, 0u);
  zq7_play_close_track_stsd(o.play, sound);
  std::remove(path.c_str());

  path = scratchFolder() + "/zq7play_" + std::to_string(getpid()) + "_aac.mp4";
  cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=44100 -t 1 -c:a aac -threads 1 " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  OpenedMovie aac(path, 0);
  ASSERT_NE(aac.play, nullptr);
  ASSERT_EQ(zq7_play_use_track(aac.play, 1), ZQ7_OK);
  ASSERT_EQ(zq7_play_open_track_stsd(aac.play, 1, &sound), ZQ7_OK);
  ASSERT_EQ(zq7_play_get_stsd_audio_sample_entry_info(aac.play, sound, 1, &a), ZQ7_OK);
  // The record still held 48000 from the first movie, so the different rate shows that it was
  // written anew.
  EXPECT_EQ(a.sample_rate_integer, 44100u);
  zq7_play_esds_decoder_config es{};
  ASSERT_EQ(zq7_play_get_stsd_esds_decoder_config(aac.play, sound, 1, &es), ZQ7_OK);
  EXPECT_EQ(es.object_type_indication, 0x40u);
  EXPECT_EQ(es.stream_type, 5u);
  // The shortest AAC configuration has 5 bits of object type, 4 of rate index, 4 of channels and 3
  // of flags: 16 bits, or 2 bytes.
  EXPECT_GE(es.decoder_specific_info_length, 2u);
  zq7_play_close_track_stsd(aac.play, sound);
  std::remove(path.c_str());
}

}  // namespace

namespace {

using boxwriter::Bytes;

// ZQ7_ERR_INTERNAL is not in the list, so damage that brings out an internal error fails the test.
bool knownCode(zq7_retcode rc) {
  for (zq7_retcode k : {ZQ7_OK, ZQ7_ERR_ARGUMENT, ZQ7_ERR_KIND, ZQ7_ERR_MEMORY, ZQ7_ERR_STREAM, ZQ7_ERR_ABSENT,
                        ZQ7_ERR_RANGE, ZQ7_ERR_FORMAT})
    if (rc == k) return true;
  return false;
}

// Damaged sample tables give result codes, never a crash or a read outside the file.
TEST(Zq7PlayFfmpeg, DamagedTablesGiveResultCodes) {
  if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string path = scratchFolder() + "/zq7play_" + std::to_string(getpid()) + "_damage.mp4";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                    "sine=frequency=1000:sample_rate=48000 -t 2 -c:v libx264 -bf 2 -g 9 -c:a aac "
                    "-movflags +faststart -threads 1 " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Bytes original;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) original.insert(original.end(), buf, buf + n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  // The movie box comes first after ftyp with faststart: damage inside it.
  const size_t moovAt = zq7_be32(&original[0]);
  // The first box's size is also the offset of the second box, whose type sits 4 bytes in, after
  // its own size.
  ASSERT_EQ(zq7_be32(&original[moovAt + 4]), zq7_fourcc("moov"));
  const size_t moovEnd = std::min<size_t>(original.size(), moovAt + zq7_be32(&original[moovAt]));
  // With a fixed seed the same bytes are damaged on every run.
  std::mt19937 rng(21);
  int answered = 0;
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = original;
    for (int k = 0; k < 4; ++k) {
      // Starting 8 bytes in spares the movie box's own size and type, so the damage falls on what
      // is inside it. The distribution includes its upper bound, hence the - 1.
      size_t at = std::uniform_int_distribution<size_t>(moovAt + 8, moovEnd - 1)(rng);
      // The new value can equal the old one and an offset can be drawn twice, so a round changes
      // at most four bytes.
      damaged[at] = uint8_t(rng());
    }
    Zq7Env env(damaged);
    zq7_play_t* p = nullptr;
    uint32_t mask = 0;
    zq7_play_init_opt o{round % 2 ? 60000u : 0u, 50, 0, 0};
    zq7_retcode rc = zq7_play_open(env.com, env.s(), &o, &p, &mask);
    ASSERT_TRUE(knownCode(rc)) << rc;
    // A failed open has released everything and left p null, so there is nothing to close.
    if (rc) continue;
    uint32_t tracks = 0;
    zq7_play_get_track_num(p, &tracks);
    for (uint32_t t = 1; t <= tracks && t <= 4; ++t) {
      if (zq7_play_use_track(p, t)) continue;
      uint32_t count = 0;
      if (zq7_play_get_sample_num(p, t, &count)) continue;
      // A damaged count can be enormous; the cap of 400 samples, like that of 4 tracks, keeps a
      // round short.
      for (uint32_t s = 1; s <= count && s <= 400; ++s) {
        zq7_play_sample_info info{};
        rc = zq7_play_get_sample_info_by_sampleno(p, t, s, s % 2, &info);
        ASSERT_TRUE(knownCode(rc)) << rc;
        answered += rc == ZQ7_OK;
        uint64_t time = 0, at = 0;
        uint32_t d = 0, u = 0, sync = 0;
        if (zq7_play_get_mediatime_by_sampleno(p, t, s, &time, &d) == ZQ7_OK) {
          ASSERT_TRUE(knownCode(zq7_play_get_sample_info_by_mediatime(p, t, time, 1, 1, &at, &info)));
          ASSERT_TRUE(knownCode(zq7_play_get_sync_mediatime(p, t, time, 1, s % 2, &at)));
        }
        ASSERT_TRUE(knownCode(zq7_play_get_sync_sampleno(p, t, s, s % 2, &u, &time)));
        // These times do not come from the table, so they also probe places where no sample
        // starts. They reach 400 * 512 = 204800.
        ASSERT_TRUE(knownCode(zq7_play_get_sampleno_by_mediatime(p, t, s * 512, 0, &sync, &u, &time)));
      }
      uint64_t duration = 0;
      ASSERT_TRUE(knownCode(zq7_play_calc_track_media_duration(p, t, 0, &duration)));
    }
    uint64_t movie = 0;
    ASSERT_TRUE(knownCode(zq7_play_get_movie_media_duration(p, 0, &movie)));
    zq7_play_close(p);
  }
  // Two seconds hold 50 pictures and about 94 AAC frames of 1024 samples, some 144 in all. Over
  // 150 rounds that would be about 21600 answers without damage, so the bar is a little under
  // half.
  EXPECT_GT(answered, 10000) << "most damage leaves most samples readable";
}

}  // namespace
