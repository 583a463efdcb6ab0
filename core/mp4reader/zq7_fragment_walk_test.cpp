// Fragment mode 0: one walk over each "moof" serves every selected track.

#include <map>

#include "core/mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

std::vector<TrunSample> samples(uint32_t n, uint32_t duration, uint32_t size) {
  std::vector<TrunSample> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(TrunSample{duration, size + i, 0, 0});
  return v;
}

// Two tracks, no "tfdt": track 2 has no "traf" in the second "moof"; its first "traf"
// starts its data where track 1's ends, its last one counts from the moof start.
Written twoTrackFile() {
  std::vector<Box> boxes = fragmentedHead({FragTrack(1), FragTrack(2, "soun")});
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0), trun(0x301, samples(3, 10, 100), 1000)}),
                                   box("traf", {}, {tfhd(2, 0), trun(0x300, samples(2, 20, 50))})}));
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0), trun(0x301, samples(3, 10, 200), 1000)})}));
  boxes.push_back(box("moof", {}, {box("traf", {}, {tfhd(1, 0), trun(0x301, samples(3, 10, 300), 1000)}),
                                   box("traf", {}, {tfhd(2, 0x020000), trun(0x301, samples(2, 20, 60), 2000)})}));
  return write(boxes);
}

using Play = FragPlay;

struct Found {
  zq7_retcode rc;
  uint64_t at, offset, size, duration, toChunkEnd;
  bool operator==(const Found& o) const {
    return rc == o.rc && at == o.at && offset == o.offset && size == o.size && duration == o.duration &&
           toChunkEnd == o.toChunkEnd;
  }
};

// Both tracks looked up in turn, at every time from 0 to past the end and back again.
std::vector<Found> interleaved(Play& p) {
  std::vector<Found> out;
  auto one = [&](uint32_t track, uint64_t t) {
    uint64_t at = 0;
    zq7_play_sample_info info{};
    zq7_retcode rc = p.lookup(track, t, &at, &info);
    out.push_back(Found{rc, at, info.offset, info.size, info.duration, info.bytes_to_chunk_end});
  };
  for (uint64_t t = 0; t < 95; t += 5) {
    one(1, t);
    one(2, t);
  }
  for (uint64_t t : {85u, 5u, 65u, 45u, 0u}) {
    one(2, t);
    one(1, t);
  }
  return out;
}

TEST(Zq7FragmentWalk, ModeZeroReadsEachMoofAndTrafOnceAndAgreesWithModeOne) {
  Written w = twoTrackFile();
  Play shared(w.bytes, 0);
  shared.env.stream.recordReadSizes = true;
  shared.env.stream.readOffsets.clear();
  std::vector<Found> got = interleaved(shared);
  Play own(w.bytes, 1);
  EXPECT_EQ(got, interleaved(own));

  // Looked up forwards, each "moof" and "traf" header is read once for both tracks.
  Play forward(w.bytes, 0);
  forward.env.stream.recordReadSizes = true;
  forward.env.stream.readOffsets.clear();
  for (uint64_t t = 0; t < 95; t += 5)
    for (uint32_t track : {1u, 2u}) {
      uint64_t at = 0;
      zq7_play_sample_info info{};
      forward.lookup(track, t, &at, &info);
    }
  std::map<uint64_t, int> headerReads;
  for (uint64_t at : forward.env.stream.readOffsets) ++headerReads[at];
  int walked = 0;
  for (const Placement& b : w.boxes)
    if (b.path == "moof" || b.path == "moof/traf") {
      EXPECT_EQ(headerReads[b.start], 1) << b.path << " at " << b.start;
      ++walked;
    }
  EXPECT_EQ(walked, 8);

  // Track 2's first data follows track 1's; without a "traf" in the second "moof" it
  // carries its decode time on; default-base-is-moof counts from the third moof start.
  uint64_t moof1 = w.at("moof", 1).start, moof3 = w.at("moof", 3).start;
  uint64_t at = 0;
  zq7_play_sample_info info{};
  ASSERT_EQ(forward.lookup(2, 0, &at, &info), ZQ7_OK);
  EXPECT_EQ(info.offset, moof1 + 1000 + 100 + 101 + 102);
  ASSERT_EQ(forward.lookup(2, 45, &at, &info), ZQ7_OK);
  EXPECT_EQ(at, 40u);
  EXPECT_EQ(info.offset, moof3 + 2000);
  EXPECT_EQ(info.size, 60u);
  EXPECT_EQ(forward.lookup(2, 80, &at, &info), ZQ7_ERR_ABSENT);
  EXPECT_EQ(forward.lookup(1, 90, &at, &info), ZQ7_ERR_ABSENT);
}

TEST(Zq7FragmentWalk, ATimeIndexStartsTheWalkAtTheIndexedMoof) {
  Written plain = twoTrackFile();
  uint64_t moof[3];
  for (size_t n = 1; n <= 3; ++n) moof[n - 1] = plain.at("moof", n).start;
  Bytes bytes = cat({plain.bytes, write({mfra({tfra(1, {{0, moof[0]}, {30, moof[1]}, {60, moof[2]}})})}).bytes});
  Play shared(bytes, 0), own(bytes, 1);
  shared.env.stream.recordReadSizes = true;
  shared.env.stream.readOffsets.clear();
  uint64_t at = 0, ownAt = 0;
  zq7_play_sample_info info{}, ownInfo{};
  ASSERT_EQ(shared.lookup(1, 65, &at, &info), ZQ7_OK);
  ASSERT_EQ(own.lookup(1, 65, &ownAt, &ownInfo), ZQ7_OK);
  // Without a "tfdt" the decode times come from the index entry.
  EXPECT_EQ(at, 60u);
  EXPECT_EQ(ownAt, 60u);
  EXPECT_EQ(info.offset, moof[2] + 1000);
  EXPECT_EQ(ownInfo.offset, info.offset);
  for (const Placement& b : plain.boxes) {
    if (b.path != "moof/traf" || b.start >= moof[2]) continue;
    for (uint64_t read : shared.env.stream.readOffsets) EXPECT_NE(read, b.start) << "traf at " << b.start;
  }
}

Written moofWithTrafs(const std::vector<uint32_t>& ids) {
  std::vector<Box> boxes = fragmentedHead({FragTrack(1), FragTrack(2, "soun")});
  std::vector<Box> trafs;
  for (uint32_t id : ids) trafs.push_back(box("traf", {}, {tfhd(id, 0x020000), trun(0x301, samples(1, 10, 10), 500)}));
  boxes.push_back(box("moof", {}, trafs));
  return write(boxes);
}

TEST(Zq7FragmentWalk, AMoofWithTooManyOrRepeatedTrafsFailsWithoutGrowing) {
  uint64_t soundPeak = 0;
  {
    Play p(moofWithTrafs({1, 2}).bytes, 0);
    uint64_t at = 0;
    zq7_play_sample_info info{};
    EXPECT_EQ(p.lookup(2, 0, &at, &info), ZQ7_OK);
    soundPeak = p.env.stats.peak;
  }
  std::vector<uint32_t> many(20000, 2);
  many[0] = 1;
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"same track twice", {1, 1}},
      {"more trafs than tracks", {1, 2, 1}},
      {"twenty thousand trafs", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play p(moofWithTrafs(c.ids).bytes, 0);
    uint64_t at = 0;
    zq7_play_sample_info info{};
    // Past track 2's first sample, so that the walk goes on into the damage.
    EXPECT_EQ(p.lookup(2, 10, &at, &info), ZQ7_ERR_FORMAT);
    EXPECT_LE(p.env.stats.peak, soundPeak + 4096);
  }
}

}  // namespace
