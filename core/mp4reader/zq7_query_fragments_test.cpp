/*
 * Builds small fragmented files in memory and puts the fragment queries to them through a play
 * handle. One detailed file gives known groups, subsamples and parameter sets, whose values the
 * first three tests compare. Those tests do a lookup by media time before reading fragment data,
 * since the lookup decides which fragment and sample the queries speak of. The last test damages a
 * two-track file byte by byte and asks only that each call returns.
 */
#include "testing/boxwriter/fragment_writer.h"
#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// Each pair is a sample count and a group index, so {10, 1} puts ten samples in a row into group
// 1.
Box sbgp(std::vector<std::pair<uint32_t, uint32_t>> entries) {
  Bytes b = cat({Bytes{'r', 'o', 'l', 'l'}, be32(entries.size())});
  for (auto& e : entries) b = cat({b, be32(e.first), be32(e.second)});
  return fullBox("sbgp", 0, 0, b);
}
// The entry length of 20 must match what follows: 4 bytes, of which the last two are the
// protection flag 1 and the IV size 8, and a key ID of 16 bytes.
Box seigGroup() {
  return fullBox("sgpd", 1, 0, cat({Bytes{'s', 'e', 'i', 'g'}, be32(20), be32(1), Bytes{0, 0, 1, 8}, Bytes(16, 0xAB)}));
}
// One entry of 2 bytes, in a grouping type the entry queries do not decode.
Box rollGroup() { return fullBox("sgpd", 1, 0, cat({Bytes{'r', 'o', 'l', 'l'}, be32(2), be32(1), Bytes{0, 1}})); }

// One video track whose single fragment holds 35 samples of duration 10 with groups,
// subsamples and an AVC configuration summary.
Bytes detailedFile() {
  FragTrack t(1);
  // The order matters: the tests reach the "seig" description as box 1 and the "roll" one as box
  // 2.
  t.stblExtra = {sbgp({{3, 1}}), seigGroup(), rollGroup()};
  std::vector<Box> boxes = fragmentedHead({t});
  // Two entries, each 10 samples on from the one before. The first has two subsamples, of size 5
  // and 6; the second has none, for the ABSENT case.
  Bytes subs = cat({be32(2), be32(10), Bytes{0, 2}, Bytes{0, 5, 1, 0}, be32(0), Bytes{0, 6, 2, 1}, be32(0),
                    be32(10), Bytes{0, 0}});
  // Profile 100, level 30, one SPS of 2 bytes (67 01) and one PPS of 2 bytes (68 42). The data
  // ends there, so no extension is present.
  Box avcn = box("avcn", Bytes{1, 100, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 1, 1, 0, 2, 0x68, 0x42});
  // The group runs add up to the 35 samples of the run: samples 1 to 10 are in group 1, 11 to 15
  // in group 0 and 16 to 35 in group 2.
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0x19, {64, 0, 10, 1, 0}), sbgp({{10, 1}, {5, 0}, {20, 2}}),
                                                    seigGroup(), fullBox("subs", 0, 0, subs), avcn,
                                                    trun(0, {}, 0, 0, 0, 35)})}));
  return write(boxes).bytes;
}

// An open handle with track 1 selected. The destructor closes play before the member env is
// destroyed, so the handle never outlives what it was opened on.
struct Play {
  Zq7Env env;
  zq7_play_t* play = nullptr;
  Play(const Bytes& bytes, uint32_t mode) : env(bytes) {
    zq7_play_init_opt o{0, 50, 0, mode};
    uint32_t mask = 0;
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(zq7_play_open(env.com, env.s(), &o, &play, &mask), ZQ7_OK);
    EXPECT_EQ(zq7_play_use_track(play, 1), ZQ7_OK);
  }
  ~Play() { zq7_play_close(play); }
  // Called for its effect on the handle: it sets the current fragment and sample of track 1. The
  // sample data is dropped.
  zq7_retcode lookup(uint64_t t) {
    uint64_t at = 0;
    zq7_play_sample_info info{};
    return zq7_play_get_sample_info_by_mediatime(play, 1, t, 1, 0, &at, &info);
  }
};

// Checks the refusals: wrong mode, no lookup yet, track not selected and track 0.
TEST(Zq7QueryFragments, QueriesNeedFragmentModeOneAndAFragmentLookup) {
  Bytes file = detailedFile();
  Play zero(file, 0);
  uint32_t n = 0;
  zq7_play_avcc_info avc{};
  EXPECT_EQ(zq7_play_get_sbgp_num(zero.play, 1, &n), ZQ7_ERR_KIND);
  // Even a lookup that succeeds does not open the fragment queries in mode 0.
  ASSERT_EQ(zero.lookup(0), ZQ7_OK);
  EXPECT_EQ(zq7_play_get_traf_sbgp_num(zero.play, 1, &n), ZQ7_ERR_KIND);

  Play one(file, 1);
  EXPECT_EQ(zq7_play_get_traf_avcn_info(one.play, 1, &avc), ZQ7_ERR_KIND) << "before any lookup";
  EXPECT_EQ(zq7_play_get_sbgp_num(one.play, 2, &n), ZQ7_ERR_KIND) << "not selected";
  EXPECT_EQ(zq7_play_get_sbgp_num(one.play, 0, &n), ZQ7_ERR_ARGUMENT);
  ASSERT_EQ(zq7_play_get_sbgp_num(one.play, 1, &n), ZQ7_OK);
  EXPECT_EQ(n, 1u);
}

TEST(Zq7QueryFragments, SampleTableGroupEntries) {
  Play p(detailedFile(), 1);
  zq7_play_group_entry e{};
  ASSERT_EQ(zq7_play_get_sgpd_video_entry(p.play, 1, 1, 1, &e), ZQ7_OK);
  EXPECT_EQ(e.grouping_type, zq7_fourcc("seig"));
  EXPECT_EQ(e.per_sample_iv_size, 8u);
  EXPECT_EQ(e.kid[15], 0xAB);
  EXPECT_EQ(e.protection_word, 1u);
  // Box 2 exists, but its grouping type has no key entry to decode, so the answer is FORMAT and
  // not ABSENT.
  EXPECT_EQ(zq7_play_get_sgpd_video_entry(p.play, 1, 2, 1, &e), ZQ7_ERR_FORMAT) << "roll";
  EXPECT_EQ(zq7_play_get_sgpd_video_entry(p.play, 1, 1, 2, &e), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_play_get_sgpd_audio_entry(p.play, 1, 1, 1, &e), ZQ7_ERR_KIND) << "a video track";
  zq7_play_sgpd_info g{};
  ASSERT_EQ(zq7_play_get_sgpd_info(p.play, 1, 2, &g), ZQ7_OK);
  EXPECT_EQ(g.grouping_type, zq7_fourcc("roll"));
  EXPECT_EQ(zq7_play_get_sgpd_info(p.play, 1, 3, &g), ZQ7_ERR_ABSENT);
  zq7_play_sbgp_info b{};
  ASSERT_EQ(zq7_play_get_sbgp_info(p.play, 1, 1, &b), ZQ7_OK);
  EXPECT_EQ(b.grouping_type, zq7_fourcc("roll"));
}

TEST(Zq7QueryFragments, TheCurrentFragmentsGroupsSubsamplesAndAvcSummary) {
  Play p(detailedFile(), 1);
  zq7_play_traf_sbgp_sample_info s{};
  // The times jump back and forth, so an answer must follow the latest lookup. 95 falls in sample
  // 10, the last of the first run, and 150 is the start of sample 16, the first of the third.
  struct Row {
    uint64_t time;  // sample (time / 10) + 1
    uint32_t group;
  } rows[] = {{110, 0}, {0, 1}, {340, 2}, {95, 1}, {150, 2}};
  for (const Row& r : rows) {
    ASSERT_EQ(p.lookup(r.time), ZQ7_OK) << r.time;
    ASSERT_EQ(zq7_play_get_traf_sbgp_sample_info(p.play, 1, 1, &s), ZQ7_OK) << r.time;
    EXPECT_EQ(s.group_description_index, r.group) << r.time;
  }
  // The fragment has one "sbgp" box, so the second is ABSENT.
  EXPECT_EQ(zq7_play_get_traf_sbgp_sample_info(p.play, 1, 2, &s), ZQ7_ERR_ABSENT);
  uint32_t n = 0;
  ASSERT_EQ(zq7_play_get_traf_sgpd_num(p.play, 1, &n), ZQ7_OK);
  EXPECT_EQ(n, 1u);
  zq7_play_group_entry e{};
  ASSERT_EQ(zq7_play_get_traf_sgpd_video_entry(p.play, 1, 1, 1, &e), ZQ7_OK);
  EXPECT_EQ(e.per_sample_iv_size, 8u);

  ASSERT_EQ(zq7_play_get_traf_subs_entry_num(p.play, 1, &n), ZQ7_OK);
  EXPECT_EQ(n, 2u);
  zq7_play_subs_entry_info info{};
  ASSERT_EQ(zq7_play_get_traf_subs_entry_info(p.play, 1, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.sample_delta, 10u);
  EXPECT_EQ(info.subsample_count, 2u);
  ASSERT_EQ(zq7_play_get_traf_subs_entry_info(p.play, 1, 2, &info), ZQ7_OK);
  EXPECT_EQ(info.subsample_count, 0u);
  zq7_play_subsample_info sub{};
  ASSERT_EQ(zq7_play_get_traf_subs_subsample_info(p.play, 1, 1, 2, &sub), ZQ7_OK);
  EXPECT_EQ(sub.subsample_size, 6u);
  EXPECT_EQ(sub.subsample_priority, 2u);
  EXPECT_EQ(sub.discardable, 1u);
  // Entry 2 exists but has no subsamples, so even the first one is ABSENT.
  EXPECT_EQ(zq7_play_get_traf_subs_subsample_info(p.play, 1, 2, 1, &sub), ZQ7_ERR_ABSENT);

  zq7_play_avcc_info avc{};
  ASSERT_EQ(zq7_play_get_traf_avcn_info(p.play, 1, &avc), ZQ7_OK);
  EXPECT_EQ(avc.profile_indication, 100u);
  EXPECT_EQ(avc.sps_count, 1u);
  uint32_t size = 0;
  ASSERT_EQ(zq7_play_get_traf_avcn_pps_size(p.play, 1, 1, &size), ZQ7_OK);
  EXPECT_EQ(size, 2u);
  // Filled with nines so that the zero written behind the 2-byte PPS can be seen in buffer[2].
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(zq7_play_get_traf_avcn_pps(p.play, 1, 1, 1, buffer), ZQ7_ERR_ARGUMENT) << "buffer too small";
  ASSERT_EQ(zq7_play_get_traf_avcn_pps(p.play, 1, 1, 4, buffer), ZQ7_OK);
  EXPECT_EQ(buffer[0], 0x68);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(zq7_play_get_traf_avcn_spsext_size(p.play, 1, 1, &size), ZQ7_ERR_KIND) << "no extension";
}

}  // namespace

namespace {

// Every byte of a two-track fragmented file with a random access box, replaced by a few
// values in turn: each result is a code, never a crash or a hang.
TEST(Zq7QueryFragments, DamagedFragmentsGiveCodesNotCrashes) {
  using namespace boxwriter;
  // Track 2 is a sound track, so the damage also reaches fragments of a track that is not video.
  std::vector<Box> boxes = fragmentedHead({FragTrack(1), FragTrack(2, "soun")});
  Bytes subs = cat({be32(2), be32(10), Bytes{0, 2}, Bytes{0, 5, 1, 0}, be32(0), Bytes{0, 6, 2, 1}, be32(0),
                    be32(10), Bytes{0, 0}});
  // Track 2 comes first and has two runs, with three samples of 5, or 15 in all. Track 1 has two
  // samples of 10, with a composition offset of 2 on the second.
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(2, 0x01, {0}), tfdt(0), trun(0x300, {{5, 1}, {5, 2}}),
                                                    trun(0x300, {{5, 3}})}),
                                   box("traf", {}, {tfhd(1, 0x18, {0, 0, 10, 4, 0}), sbgp({{2, 1}, {9, 0}}),
                                                    fullBox("subs", 0, 0, subs),
                                                    fullBox("trik", 0, 0, Bytes{0x40, 0x81, 0x02}),
                                                    trun(0xF01, {{10, 4, 0, 0}, {10, 4, 0x10000, 2}}, 8)})}));
  // One more sample of 7 for track 1, which brings its end to 10 + 10 + 7 = 27.
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0x020000), trun(0x101, {{7}}, 0)})}));
  // The moof offsets are known once the boxes before the mfra are laid out.
  Written laid = write(boxes);
  // The random access box is added last, so these offsets still hold in the second write.
  uint64_t moof1 = laid.at("moof", 1).start, moof2 = laid.at("moof", 2).start;
  // Track 1's second entry has time 20, where the two samples of the first fragment end.
  boxes.push_back(mfra({tfra(1, {{0, moof1}, {20, moof2}}), tfra(2, {{0, moof1}})}));
  const Bytes good = write(boxes).bytes;
  // The size of the head alone: damage starts at the first byte behind it, so only the fragments
  // and the random access box are changed.
  const size_t from = write(fragmentedHead({FragTrack(1), FragTrack(2, "soun")})).bytes.size();
  {
    // The undamaged file is checked first; otherwise the loop below could pass on a file that was
    // never readable.
    Play sound(good, 1);
    ASSERT_EQ(zq7_play_use_track(sound.play, 2), ZQ7_OK);
    for (uint32_t t = 1; t <= 2; ++t) {
      uint64_t end = 0;
      ASSERT_EQ(zq7_play_calc_track_media_duration(sound.play, t, 1, &end), ZQ7_OK);
      EXPECT_EQ(end, t == 1 ? 27u : 15u) << "the undamaged file is read whole";
    }
  }
  for (size_t at = from; at < good.size(); ++at) {
    // The last value flips one bit and so always differs from the original, while 0x00 and 0xFF
    // may equal it.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good[at] ^ 0x01)}) {
      Bytes bad = good;
      bad[at] = value;
      for (uint32_t mode : {0u, 1u}) {
        Zq7Env env(bad);
        zq7_play_init_opt o{mode ? 200000u : 0u, 50, 1, mode};
        zq7_play_t* play = nullptr;
        uint32_t mask = 0;
        // Refusing a damaged file is a valid result, so the loop just goes on to the next mode.
        if (zq7_play_open(env.com, env.s(), &o, &play, &mask) != ZQ7_OK) continue;
        for (uint32_t t = 1; t <= 2; ++t) {
          if (zq7_play_use_track(play, t) != ZQ7_OK) continue;
          uint64_t time = 0, at2 = 0;
          // At most eight lookups per track, whatever durations the damaged data gives.
          for (int i = 0; i < 8; ++i) {
            zq7_play_sample_info info{};
            if (zq7_play_get_sample_info_by_mediatime(play, t, time, 1, 1, &at2, &info) != ZQ7_OK) break;
            zq7_play_traf_sbgp_sample_info g{};
            zq7_play_subs_entry_info e{};
            zq7_play_subsample_info s{};
            // The codes are ignored on purpose: any of them will do, as long as the call returns.
            zq7_play_get_traf_sbgp_sample_info(play, t, 1, &g);
            // Runs through entries 1, 2 and 3, the last one past the two that the good file holds.
            zq7_play_get_traf_subs_entry_info(play, t, 1 + i % 3, &e);
            zq7_play_get_traf_subs_subsample_info(play, t, 1, 1 + i % 2, &s);
            // Goes on to the end of the sample found. A duration of 0 counts as 1, or the next
            // lookup would ask for the same time again.
            time = at2 + (info.duration ? info.duration : 1);
          }
          uint64_t end = 0;
          zq7_play_calc_track_media_duration(play, t, 1, &end);
        }
        zq7_play_close(play);
      }
    }
  }
}

}  // namespace
