/*
 * Builds small MP4 files in memory from box helpers and checks what the reader's C interface
 * answers about them. A TrackSpec describes one track, trak() turns it into boxes, movie() adds
 * the file and movie headers, and Play opens the resulting bytes and closes the handle at scope
 * end. Queries that depend on a track's tables need zq7_play_use_track first and give ZQ7_ERR_KIND
 * before it, while header queries work straight after open. Expected numbers follow from the
 * tables in each spec, so a changed table means recomputing the assertions that use it.
 */
#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_table_support.h"

namespace {

using namespace boxwriter;
using namespace zq7test;

// One track in the form trak() writes, with defaults that already give a usable video track. The
// width is 16.16 fixed point, so 1920 << 16 reads back as integer 1920 and fraction 0. The tables
// go into stbl after the stsd box, which trak() supplies itself and a test must not add.
struct TrackSpec {
  std::string handler = "vide";
  uint32_t timescale = 1000;
  uint64_t duration = 0;
  uint32_t width = 1920 << 16;
  std::vector<Box> tables;
  std::vector<Box> edits;  // children of edts
  std::vector<Box> extra;  // further children of trak
};

// Version 1 stores times and duration in 64 bits, and other versions take the 32-bit layout. That
// lets a test ask for version 2 and get a header whose body is well formed but whose version is
// not. The next track id is fixed at 3 whatever the number of tracks.
Box mvhd(uint8_t version, uint32_t timescale, uint64_t duration) {
  Bytes p;
  if (version == 1) {
    put64(p, 1), put64(p, 2), put32(p, timescale), put64(p, duration);
  } else {
    put32(p, 1), put32(p, 2), put32(p, timescale), put32(p, duration);
  }
  put32(p, 0x00010000), put16(p, 0x0100), putBytes(p, zeros(10));
  for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
  putBytes(p, zeros(24)), put32(p, 3);
  return fullBox("mvhd", version, 0, p);
}

// The two resolutions are 16.16 fixed point: 0x00480000 is 72.0, which the header test reads back
// as 72. Field order and padding follow the visual sample entry layout, so inserting a field
// shifts width, height and depth for the reader.
Box visualEntry() {
  Bytes p = zeros(6);
  put16(p, 1), putBytes(p, zeros(16)), put16(p, 1920), put16(p, 1080), put32(p, 0x00480000),
      put32(p, 0x00480000), put32(p, 0), put16(p, 1), putBytes(p, zeros(32)), put16(p, 24), put16(p, 0xFFFF);
  return box("mp4v", p);
}

// Nests the boxes from the inside out: the sample tables are gathered first and placed under mdia,
// minf and stbl at the end. The same duration value goes into tkhd and mdhd without conversion, so
// both mean the same length of time when movie and track timescales match, as they do with the
// defaults of 1000.
Box trak(uint32_t id, const TrackSpec& t) {
  Bytes tk;
  put32(tk, 1), put32(tk, 2), put32(tk, id), put32(tk, 0), put32(tk, t.duration), putBytes(tk, zeros(8));
  put16(tk, 0), put16(tk, 0), put16(tk, 0), put16(tk, 0);
  for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(tk, m);
  put32(tk, t.width), put32(tk, 1080u << 16);
  Bytes md;
  put32(md, 1), put32(md, 2), put32(md, t.timescale), put32(md, t.duration), put16(md, 21956), put16(md, 0);
  Bytes hd;
  // The handler name is one letter plus its terminating zero, which is why the header test expects
  // a name length of 2.
  put32(hd, 0), putFourcc(hd, t.handler), putBytes(hd, zeros(12)), putBytes(hd, Bytes{'x', 0});
  Bytes sd;
  put32(sd, 1);
  std::vector<Box> stbl = {fullBox("stsd", 0, 0, sd, {visualEntry()})};
  for (const Box& b : t.tables) stbl.push_back(b);
  Bytes dr;
  put32(dr, 1);
  std::vector<Box> children = {fullBox("tkhd", 0, 3, tk)};
  // An edts box appears only when the spec has edits, so an ordinary track has no edit list
  // instead of an empty one.
  if (!t.edits.empty()) children.push_back(box("edts", {}, t.edits));
  for (const Box& b : t.extra) children.push_back(b);
  // The one dref entry is a url box with flag 1, meaning the media lies in this same file. It
  // therefore has no location string, and the reference test relies on that.
  children.push_back(box("mdia", {}, {fullBox("mdhd", 0, 0, md), fullBox("hdlr", 0, 0, hd),
                                      box("minf", {}, {fullBox("vmhd", 0, 1, zeros(8)),
                                                       box("dinf", {}, {fullBox("dref", 0, 0, dr, {fullBox("url ", 0, 1)})}),
                                                       box("stbl", {}, stbl)})}));
  return box("trak", {}, children);
}

// Each entry is a duration and a media time. The media time is signed, and the cast keeps its bit
// pattern, so -1, the mark of an empty edit, is stored as 0xFFFFFFFF. The last word is a playback
// rate of 1.0 in 16.16 fixed point.
Box elst(const std::vector<std::pair<uint32_t, int32_t>>& entries) {
  Bytes p;
  put32(p, entries.size());
  for (auto [d, m] : entries) put32(p, d), put32(p, uint32_t(m)), put32(p, 0x00010000);
  return fullBox("elst", 0, 0, p);
}

// Track ids are assigned from 1 in vector order, so a track's id equals its number in the queries.
// Passing std::nullopt leaves the ftyp box out altogether. Extra boxes land between moov and mdat,
// which fixes the positions the box list test counts on. The tests ask for sample positions and do
// not read sample bytes, so chunk offsets need not match the 64 zero bytes in mdat.
Bytes movie(const std::vector<TrackSpec>& tracks, Box header = mvhd(0, 1000, 0),
            std::optional<Box> ftyp = box("ftyp", cat({Bytes{'i', 's', 'o', 'm'}, be32(512), Bytes{'m', 'p', '4', '1'}})),
            const std::vector<Box>& extraTop = {}) {
  std::vector<Box> moov = {header};
  for (size_t i = 0; i < tracks.size(); ++i) moov.push_back(trak(uint32_t(i + 1), tracks[i]));
  std::vector<Box> top;
  if (ftyp) top.push_back(*ftyp);
  top.push_back(box("moov", {}, moov));
  for (const Box& b : extraTop) top.push_back(b);
  top.push_back(box("mdat", zeros(64)));
  return write(top).bytes;
}

// Ties an open handle to the environment that backs it. The destructor body closes the handle
// before the members are destroyed, so env is still alive while zq7_play_close runs. The
// constructor does not assert on rc, which lets tests examine a failed open too.
struct Play {
  Zq7Env env;
  zq7_play_t* p = nullptr;
  uint32_t mask = 0;
  zq7_retcode rc;
  explicit Play(const Bytes& file, zq7_play_init_opt o = {0, 50, 0, 0}) : env(file) {
    rc = zq7_play_open(env.com, env.s(), &o, &p, &mask);
  }
  ~Play() { zq7_play_close(p); }
};

// Twenty samples of 1001 ticks give the duration 20020. They are 100 bytes each, ten to a chunk,
// with chunks at 1000 and 5000. Sample 12 is thus the second sample of chunk 2, at 5000 + 100 =
// 5100, the offset several tests look for. Sizes are listed one by one here, unlike the uniform
// size used in the query test.
TrackSpec tableTrack() {
  TrackSpec t;
  t.duration = 20020;
  t.tables = {stts({{20, 1001}}), stsc({{1, 10, 1}}), stsz(0, 20, std::vector<uint32_t>(20, 100)),
              stco({1000, 5000})};
  return t;
}

// Walks one handle through refused options, selecting, sharing memory between two tracks,
// deselecting and limiting a table. The steps depend on each other: track 2 must still be
// unselected for the first group of ZQ7_ERR_KIND checks, and the end time is set last because it
// shortens what track 1 can answer.
TEST(Zq7Play, OpenOptionsAndSelection) {
  Bytes file = movie({tableTrack(), tableTrack()});
  {
    Zq7Env env(file);
    zq7_play_t* p = nullptr;
    uint32_t mask = 0;
    zq7_play_init_opt small{64, 0, 0, 0};
    // The call counter is compared before and after, so options this small have to be refused
    // before the platform is asked for anything.
    const uint64_t calls = env.stats.calls;
    EXPECT_EQ(zq7_play_open(env.com, env.s(), &small, &p, &mask), ZQ7_ERR_ARGUMENT);
    EXPECT_EQ(env.stats.calls, calls);
    zq7_play_init_opt percent{100000, 101, 0, 0};
    EXPECT_EQ(zq7_play_open(env.com, env.s(), &percent, &p, &mask), ZQ7_ERR_ARGUMENT);
    EXPECT_EQ(zq7_play_open(env.com, env.s(), nullptr, &p, &mask), ZQ7_ERR_ARGUMENT);
    EXPECT_EQ(p, nullptr);
  }
  // A file of no bytes at all still opens, with a mask of 0.
  Play empty(Bytes{});
  ASSERT_EQ(empty.rc, ZQ7_OK);
  EXPECT_EQ(empty.mask, 0u);

  Play play(file);
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  ASSERT_EQ(zq7_play_use_track(p, 1), ZQ7_OK);
  uint64_t reads = play.env.stream.reads;
  ASSERT_EQ(zq7_play_use_track(p, 1), ZQ7_OK);
  EXPECT_EQ(play.env.stream.reads, reads) << "a selected track is not parsed again";
  // Remembers the table capacity track 1 gets while it is the sole selection, for comparison once
  // a second track shares the pool.
  const uint32_t alone = zq7_lookup_find(&p->lookups, 1)->size.capacity;
  EXPECT_EQ(zq7_play_use_track(p, 3), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_play_use_track(p, 0), ZQ7_ERR_ARGUMENT);
  zq7_play_stsd_t* stsd = nullptr;
  EXPECT_EQ(zq7_play_open_track_stsd(p, 2, &stsd), ZQ7_ERR_KIND);
  EXPECT_EQ(zq7_play_unuse_track(p, 2), ZQ7_ERR_KIND);
  zq7_play_meta_t* meta = nullptr;
  EXPECT_EQ(zq7_play_open_meta(p, 3, &meta), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_play_open_meta(p, 1, &meta), ZQ7_ERR_ABSENT);
  zq7_play_config_fragment_percent percent{101};
  EXPECT_EQ(zq7_play_set_config(p, ZQ7_CONFIG_FRAGMENT_PERCENT, &percent), ZQ7_ERR_KIND);
  // Track 2 exists but is not selected yet, so the answer is ZQ7_ERR_KIND. The unknown setting
  // number 9 below is an argument error instead.
  zq7_play_config_table_end_time end{2, 5};
  EXPECT_EQ(zq7_play_set_config(p, ZQ7_CONFIG_TABLE_END_TIME, &end), ZQ7_ERR_KIND);
  EXPECT_EQ(zq7_play_set_config(p, 9, &end), ZQ7_ERR_ARGUMENT);

  // Both tracks share pool 2; a deselection gives the room back.
  zq7_play_sample_info info{};
  // This query makes track 1 load table data, so the next selection has buffers to take back.
  // Without it the check for zero allocated buffers would prove little.
  ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 3, 0, &info), ZQ7_OK);
  ASSERT_EQ(zq7_play_use_track(p, 2), ZQ7_OK);
  EXPECT_EQ(zq7_lookup_find(&p->lookups, 1)->buffers_allocated, 0u);
  // Less than alone + 1 means at most alone: sharing the pool may shrink the capacity or leave it
  // as it was, but must not raise it.
  EXPECT_LT(zq7_lookup_find(&p->lookups, 1)->size.capacity, alone + 1);
  ASSERT_EQ(zq7_play_open_track_stsd(p, 2, &stsd), ZQ7_OK);
  ASSERT_EQ(zq7_play_unuse_track(p, 2), ZQ7_OK);
  EXPECT_EQ(zq7_lookup_find(&p->lookups, 2), nullptr);
  uint32_t n = 0;
  EXPECT_EQ(zq7_play_get_stsd_entry_num(p, stsd, &n), ZQ7_OK) << "a sub-handle outlives its selection";
  EXPECT_EQ(n, 1u);
  zq7_play_close_track_stsd(p, stsd);
  // Track 1 lost its buffers when track 2 was selected, so this answer shows that they are loaded
  // again on demand.
  ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 12, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.offset, 5100u);

  // The end time 5005 is 5 * 1001, the start of sample 6. Time 5005 is therefore already outside
  // the table, while 5004 still falls in sample 5, which starts at 4 * 1001 = 4004.
  end = zq7_play_config_table_end_time{1, 5005};
  ASSERT_EQ(zq7_play_set_config(p, ZQ7_CONFIG_TABLE_END_TIME, &end), ZQ7_OK);
  uint32_t sync = 0, sample = 0;
  uint64_t at = 0;
  EXPECT_EQ(zq7_play_get_sampleno_by_mediatime(p, 1, 5005, 1, &sync, &sample, &at), ZQ7_ERR_ABSENT);
  // Entries spanning past the table end still decode from the table's own span.
  EXPECT_EQ(zq7_play_get_sampleno_by_mediatime(p, 1, 5004, 1, &sync, &sample, &at), ZQ7_OK);
  EXPECT_EQ(sample, 5u);
  EXPECT_EQ(at, 4004u);
}

// Repeats selection and one query with memory failing at a different point each round, from the
// first call after open up to the fortieth. Small values of fail hit the selection, and larger
// ones may hit the query or nothing. Whatever happens, the handle must give a definite answer and
// close normally.
TEST(Zq7Play, SelectionFailuresLeaveTheHandleUsable) {
  Bytes file = movie({tableTrack()});
  for (int64_t fail = 0; fail < 40; ++fail) {
    Play play(file);
    ASSERT_EQ(play.rc, ZQ7_OK);
    // The threshold is an absolute call count, so the calls already made by open are added. With
    // fail at 0 the very next call is the one refused.
    play.env.stats.failAfter = int64_t(play.env.stats.calls) + fail;
    zq7_retcode rc = zq7_play_use_track(play.p, 1);
    zq7_play_sample_info info{};
    // The query runs while failures are still switched on, because it may allocate buffers of its
    // own. A good selection can therefore be followed by ZQ7_ERR_MEMORY here.
    zq7_retcode q = zq7_play_get_sample_info_by_sampleno(play.p, 1, 12, 1, &info);
    play.env.stats.failAfter = -1;
    // A failed selection must leave nothing behind: the list of selected tracks is empty, and the
    // query reports the track as not selected instead of as a memory error.
    if (rc != ZQ7_OK) {
      EXPECT_EQ(rc, ZQ7_ERR_MEMORY);
      EXPECT_EQ(q, ZQ7_ERR_KIND);
      EXPECT_EQ(play.p->selected_head, nullptr);
    } else if (q == ZQ7_OK) {
      EXPECT_EQ(info.offset, 5100u);
    } else {
      EXPECT_EQ(q, ZQ7_ERR_MEMORY);
    }
  }
}

// Both tracks hold 100 samples of 1001 ticks and 100 bytes, in ten chunks of ten samples whose
// starts lie 4000 apart. Only track 2 has a sync sample table, naming samples 1, 31 and 61, so the
// pair covers searches with and without stss.
TEST(Zq7PlayQueries, SamplePositionsAndTimes) {
  TrackSpec t;
  t.duration = 100100;
  t.tables = {stts({{100, 1001}}), stsc({{1, 10, 1}}), stsz(100, 100), stco({1000, 5000, 9000, 13000, 17000, 21000, 25000, 29000, 33000, 37000})};
  TrackSpec synced = t;
  synced.tables.push_back(stss({1, 31, 61}));
  Play play(movie({t, synced}));
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  zq7_play_sample_info info{};
  EXPECT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 1, 0, &info), ZQ7_ERR_KIND);
  ASSERT_EQ(zq7_play_use_track(p, 1), ZQ7_OK);
  ASSERT_EQ(zq7_play_use_track(p, 2), ZQ7_OK);
  // Sample 12 is second in the chunk at 5000. The amounts up to the chunk end include the sample
  // itself: nine samples are left, making 900 bytes and 9 * 1001 ticks.
  ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 12, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.offset, 5100u);
  EXPECT_EQ(info.bytes_to_chunk_end, 900u);
  EXPECT_EQ(info.samples_to_chunk_end, 9u);
  EXPECT_EQ(info.time_to_chunk_end, 9u * 1001);
  EXPECT_EQ(info.sync, 1u);
  EXPECT_EQ(info.sample_description_index, 1u);
  ASSERT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 1, 0, &info), ZQ7_OK);
  EXPECT_EQ(info.offset, 1000u);
  EXPECT_EQ(info.bytes_to_chunk_end, 0u) << "chunk values only when asked";
  EXPECT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 101, 0, &info), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_play_get_sample_info_by_sampleno(p, 1, 0, 0, &info), ZQ7_ERR_ARGUMENT);

  uint64_t time = 0;
  uint32_t duration = 0;
  ASSERT_EQ(zq7_play_get_mediatime_by_sampleno(p, 1, 1, &time, &duration), ZQ7_OK);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(duration, 1001u);

  // The inclusive flag decides who owns a boundary. At time 1001 the inclusive search gives sample
  // 2, which starts there, and the exclusive one gives sample 1, which ends there. So the end of
  // the track, 100100, is found only exclusively, as sample 100 at 99 * 1001 = 99099. Time 0 has
  // nothing before it and is an argument error when exclusive.
  struct ByTime {
    uint64_t t;
    uint32_t inclusive;
    zq7_retcode rc;
    uint32_t sample;
    uint64_t at;
  } byTime[] = {{1001, 1, ZQ7_OK, 2, 1001}, {1001, 0, ZQ7_OK, 1, 0}, {100100, 1, ZQ7_ERR_ABSENT, 0, 0},
                {100100, 0, ZQ7_OK, 100, 99099}, {0, 0, ZQ7_ERR_ARGUMENT, 0, 0}, {2500, 1, ZQ7_OK, 3, 2002}};
  for (const ByTime& b : byTime) {
    // The sync flag starts at 9, a value the call should not return, so an output that was left
    // unwritten fails the comparison.
    uint32_t sync = 9, sample = 0;
    uint64_t at = 0;
    EXPECT_EQ(zq7_play_get_sampleno_by_mediatime(p, 1, b.t, b.inclusive, &sync, &sample, &at), b.rc) << b.t;
    if (b.rc == ZQ7_OK) {
      EXPECT_EQ(sample, b.sample) << b.t;
      EXPECT_EQ(at, b.at) << b.t;
      EXPECT_EQ(sync, 1u) << "no stss: every sample is a sync sample";
    }
  }

  // Direction 1 looks forward and 0 backward, and the starting sample itself is not a candidate:
  // from sync sample 31 the answers are 61 and 1. Without stss the neighbours 6 and 4 are the
  // answers for sample 5. Running out forward gives ZQ7_ERR_ABSENT, but asking for a sample before
  // the first is an argument error.
  struct Sync {
    uint32_t track, sample, direction;
    zq7_retcode rc;
    uint32_t answer;
  } syncs[] = {{1, 5, 1, ZQ7_OK, 6},   {1, 5, 0, ZQ7_OK, 4},  {1, 100, 1, ZQ7_ERR_ABSENT, 0},
               {1, 1, 0, ZQ7_ERR_ARGUMENT, 0}, {2, 31, 1, ZQ7_OK, 61}, {2, 31, 0, ZQ7_OK, 1},
               {2, 61, 1, ZQ7_ERR_ABSENT, 0}, {2, 2, 0, ZQ7_OK, 1}};
  for (const Sync& s : syncs) {
    uint32_t u = 0;
    EXPECT_EQ(zq7_play_get_sync_sampleno(p, s.track, s.sample, s.direction, &u, &time), s.rc) << s.sample;
    if (s.rc == ZQ7_OK) {
      EXPECT_EQ(u, s.answer) << s.sample;
      // Sample u starts after u - 1 samples of 1001 ticks, so sample 61 must be reported at 60060.
      EXPECT_EQ(time, (u - 1) * 1001ull);
    }
  }
  // The search by time first finds the playing sample and then applies the same strict rule. Time
  // 31 * 1001 is in sample 32, whose next sync sample is 61. At 30 * 1001 sync sample 31 is itself
  // playing, so going backward leads to sample 1 at time 0.
  ASSERT_EQ(zq7_play_get_sync_mediatime(p, 2, 31 * 1001, 1, 1, &time), ZQ7_OK);
  EXPECT_EQ(time, 60u * 1001);
  ASSERT_EQ(zq7_play_get_sync_mediatime(p, 2, 31 * 1001, 1, 0, &time), ZQ7_OK);
  EXPECT_EQ(time, 30u * 1001) << "sample 32 plays at that time; its previous sync sample is 31";
  ASSERT_EQ(zq7_play_get_sync_mediatime(p, 2, 30 * 1001, 1, 0, &time), ZQ7_OK);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(zq7_play_get_sync_mediatime(p, 2, 70 * 1001, 1, 1, &time), ZQ7_ERR_ABSENT);

  uint64_t d = 0;
  ASSERT_EQ(zq7_play_get_track_media_duration(p, 2, 0, &d), ZQ7_OK);
  EXPECT_EQ(d, 100100u);
  ASSERT_EQ(zq7_play_get_movie_media_duration(p, 0, &d), ZQ7_OK);
  EXPECT_EQ(d, 100100u);
}

// The video track starts with an empty edit of 1000 and then plays its 9000 ticks from media time
// 0. Movie and track share the timescale 1000, so no conversion enters the numbers. The odsm track
// is given a duration of 50000 so that counting it by mistake would be visible in the movie
// duration.
TEST(Zq7PlayQueries, EditListsAndMovieDurations) {
  TrackSpec video;
  video.duration = 9000;
  video.tables = {stts({{9, 1000}}), stsc({{1, 9, 1}}), stsz(1, 9), stco({100})};
  video.edits = {elst({{1000, -1}, {9000, 0}})};
  TrackSpec od;
  od.handler = "odsm";
  od.duration = 50000;
  od.tables = video.tables;
  Play play(movie({od, video}));
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  ASSERT_EQ(zq7_play_use_track(p, 2), ZQ7_OK);
  zq7_play_elst_t* elst = nullptr;
  ASSERT_EQ(zq7_play_open_track_elst(p, 2, &elst), ZQ7_OK);
  zq7_play_elst_entry e{};
  ASSERT_EQ(zq7_play_get_elst_entry(p, elst, 1, &e), ZQ7_OK);
  EXPECT_EQ(e.media_time, -1);
  // Movie time 500 lies in the empty edit, and 1500 is 500 into the second edit. Time 1000 is the
  // boundary: inclusive it belongs to the second edit at media time 0, exclusive it still belongs
  // to the empty one. Time 20000 is past the edits' total of 10000 and comes back unchanged.
  struct Map {
    uint64_t m;
    uint32_t inclusive, empty;
    uint64_t media;
  } maps[] = {{500, 1, 1, 0}, {1500, 1, 0, 500}, {1000, 1, 0, 0}, {1000, 0, 1, 0}, {20000, 1, 0, 20000}};
  for (const Map& m : maps) {
    uint32_t empty = 9;
    uint64_t media = 9;
    ASSERT_EQ(zq7_play_get_mediatime_by_movietime(p, 2, elst, m.inclusive, m.m, &empty, &media), ZQ7_OK) << m.m;
    EXPECT_EQ(empty, m.empty) << m.m;
    EXPECT_EQ(media, m.media) << m.m;
  }
  zq7_play_close_track_elst(p, elst);
  uint64_t d = 0;
  ASSERT_EQ(zq7_play_get_movie_media_duration(p, 0, &d), ZQ7_OK);
  EXPECT_EQ(d, 10000u) << "edit list total; the odsm track does not count";
  // The calculated duration is 9000, so it leaves out the 1000 of the empty edit that the previous
  // query counted.
  ASSERT_EQ(zq7_play_calc_movie_media_duration(p, 0, &d), ZQ7_OK);
  EXPECT_EQ(d, 9000u);
  EXPECT_EQ(zq7_play_selected(p, 1), nullptr) << "temporary selections are undone";
  EXPECT_NE(zq7_play_selected(p, 2), nullptr);
}

// Reads the headers back against the values the builders wrote. Track, media and handler headers
// are available without selecting the track; the media header type and the sample descriptions are
// not, so the order around zq7_play_use_track matters.
TEST(Zq7PlayQueries, HeadersOfFileMovieAndTracks) {
  TrackSpec t = tableTrack();
  {
    Play play(movie({t}, mvhd(0, 600, 0xFFFFFFFF)));
    ASSERT_EQ(play.rc, ZQ7_OK);
    zq7_play_t* p = play.p;
    zq7_play_mvhd_info m{};
    ASSERT_EQ(zq7_play_get_mvhd_info(p, &m), ZQ7_OK);
    // An all-ones 32-bit duration is returned as the plain number and is not widened or turned
    // into an error.
    EXPECT_EQ(m.duration, 4294967295u);
    EXPECT_EQ(m.timescale, 600u);
    EXPECT_EQ(m.rate_integer, 1u);
    EXPECT_EQ(m.volume_integer, 1u);
    EXPECT_EQ(m.next_track_id, 3u);
    zq7_play_ftyp_info f{};
    ASSERT_EQ(zq7_play_get_ftyp_info(p, &f), ZQ7_OK);
    EXPECT_EQ(f.major_brand, zq7_fourcc("isom"));
    EXPECT_EQ(f.minor_version, 512u);
    uint32_t found = 0, n = 0, brand = 0;
    ASSERT_EQ(zq7_play_find_ftyp_compatible_brand(p, zq7_fourcc("mp41"), &found), ZQ7_OK);
    EXPECT_EQ(found, 1u);
    // Compatible brands are numbered from 1. The default ftyp lists a single one, so number 2 is
    // absent.
    ASSERT_EQ(zq7_play_get_ftyp_compatible_brand(p, 1, &brand), ZQ7_OK);
    EXPECT_EQ(brand, zq7_fourcc("mp41"));
    EXPECT_EQ(zq7_play_get_ftyp_compatible_brand(p, 2, &brand), ZQ7_ERR_ABSENT);
    ASSERT_EQ(zq7_play_get_track_no_by_track_id(p, 1, &n), ZQ7_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(zq7_play_get_track_no_by_track_id(p, 7, &n), ZQ7_ERR_ABSENT);
    zq7_play_tkhd_info tk{};
    ASSERT_EQ(zq7_play_get_tkhd_info(p, 1, &tk), ZQ7_OK);
    EXPECT_EQ(tk.width_integer, 1920u);
    EXPECT_EQ(tk.width_fraction, 0u);
    EXPECT_EQ(tk.flags, 3u);
    zq7_play_mdhd_info md{};
    ASSERT_EQ(zq7_play_get_mdhd_info(p, 1, &md), ZQ7_OK);
    EXPECT_EQ(md.language, 21956u);
    zq7_play_hdlr_info hd{};
    ASSERT_EQ(zq7_play_get_hdlr_info(p, 1, &hd), ZQ7_OK);
    EXPECT_EQ(hd.handler_type, zq7_fourcc("vide"));
    EXPECT_EQ(hd.name_length, 2u);
    EXPECT_EQ(zq7_play_get_tkhd_info(p, 2, &tk), ZQ7_ERR_ABSENT);
    uint32_t type = 0;
    EXPECT_EQ(zq7_play_get_media_header_type(p, 1, &type), ZQ7_ERR_KIND);
    ASSERT_EQ(zq7_play_use_track(p, 1), ZQ7_OK);
    ASSERT_EQ(zq7_play_get_media_header_type(p, 1, &type), ZQ7_OK);
    EXPECT_EQ(type, zq7_fourcc("vmhd"));
    zq7_play_stsd_t* stsd = nullptr;
    ASSERT_EQ(zq7_play_open_track_stsd(p, 1, &stsd), ZQ7_OK);
    zq7_play_visual_entry_info v{};
    ASSERT_EQ(zq7_play_get_stsd_visual_sample_entry_info(p, stsd, 1, &v), ZQ7_OK);
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.horizontal_resolution_integer, 72u);
    EXPECT_EQ(v.depth, 24u);
    ASSERT_EQ(zq7_play_get_stsd_entry_type(p, stsd, 1, &type), ZQ7_OK);
    // The entry type is a small class number, not the box's four characters: mp4v is class 1 here.
    EXPECT_EQ(type, 1u);
    zq7_play_avcc_info avc{};
    EXPECT_EQ(zq7_play_get_stsd_avc1_avcc_info(p, stsd, 1, &avc), ZQ7_ERR_KIND) << "mp4v is not avc1";
    zq7_play_audio_entry_info a{};
    EXPECT_EQ(zq7_play_get_stsd_audio_sample_entry_info(p, stsd, 1, &a), ZQ7_ERR_KIND);
    EXPECT_EQ(zq7_play_get_stsd_entry_type(p, stsd, 2, &type), ZQ7_ERR_ABSENT);
    zq7_play_close_track_stsd(p, stsd);
  }
  Play v2(movie({t}, mvhd(2, 600, 1)));
  EXPECT_NE(v2.rc, ZQ7_OK) << "a movie header of version 2 is malformed";
  // This ftyp holds just the major brand and minor version. An empty brand list is a valid count
  // of 0, while searching it gives ZQ7_ERR_ABSENT.
  Play bare(movie({t}, mvhd(0, 600, 1), box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0})));
  ASSERT_EQ(bare.rc, ZQ7_OK);
  uint32_t n = 9, found = 0;
  ASSERT_EQ(zq7_play_get_ftyp_compatible_brand_num(bare.p, &n), ZQ7_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(zq7_play_find_ftyp_compatible_brand(bare.p, 1, &found), ZQ7_ERR_ABSENT);
  Play none(movie({t}, mvhd(0, 600, 1), std::nullopt));
  ASSERT_EQ(none.rc, ZQ7_OK);
  zq7_play_ftyp_info f{};
  EXPECT_EQ(zq7_play_get_ftyp_info(none.p, &f), ZQ7_ERR_ABSENT);
}

// The four extra boxes follow moov, so the top level is ftyp, moov, one plain uuid box, three
// maker's boxes and mdat, seven in all. The track carries two reference types, hint with two ids
// and cdsc with one, to show that opening by type narrows the list.
TEST(Zq7PlayQueries, ReferencesAndBoxLists) {
  TrackSpec t = tableTrack();
  t.extra = {box("tref", {}, {box("hint", cat({be32(2), be32(3)})), box("cdsc", be32(5))})};
  std::array<uint8_t, 16> other{};
  other[0] = 0xAB;
  Bytes file = movie({t}, mvhd(0, 1000, 0), box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0}),
                     {uuidBox(other, zeros(4)), makerBox("XYZ1", zeros(2)), makerBox("XYZ2"), makerBox("XYZ1")});
  Play play(file);
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  zq7_play_tref_t* tref = nullptr;
  EXPECT_EQ(zq7_play_open_track_tref(p, 1, kZq7AllTypes, &tref), ZQ7_ERR_KIND);
  ASSERT_EQ(zq7_play_use_track(p, 1), ZQ7_OK);
  EXPECT_EQ(zq7_play_open_track_tref(p, 1, zq7_fourcc("sync"), &tref), ZQ7_ERR_ABSENT);
  ASSERT_EQ(zq7_play_open_track_tref(p, 1, zq7_fourcc("cdsc"), &tref), ZQ7_OK);
  uint32_t n = 0, id = 0;
  ASSERT_EQ(zq7_play_get_tref_track_id_num(p, tref, &n), ZQ7_OK);
  EXPECT_EQ(n, 1u);
  ASSERT_EQ(zq7_play_get_tref_track_id(p, tref, 1, &id), ZQ7_OK);
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(zq7_play_get_tref_track_id(p, tref, 2, &id), ZQ7_ERR_ABSENT);
  zq7_play_close_track_tref(p, tref);

  zq7_play_dref_t* dref = nullptr;
  ASSERT_EQ(zq7_play_open_track_dref(p, 1, &dref), ZQ7_OK);
  zq7_play_dref_entry_info info{};
  ASSERT_EQ(zq7_play_get_dref_entry_info(p, dref, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.type, zq7_fourcc("url "));
  uint8_t buffer[16];
  // Asking a url entry for a urn name is the wrong kind of entry, whereas asking for its location
  // is a proper question with no answer, hence the two different codes.
  EXPECT_EQ(zq7_play_get_dref_urn_name(p, dref, 1, sizeof buffer, buffer), ZQ7_ERR_KIND);
  EXPECT_EQ(zq7_play_get_dref_location(p, dref, 1, sizeof buffer, buffer), ZQ7_ERR_ABSENT) << "self-contained";
  zq7_play_close_track_dref(p, dref);

  zq7_play_vmhd_info vm{};
  EXPECT_EQ(zq7_play_get_vmhd_info(p, 1, &vm), ZQ7_OK);
  zq7_play_smhd_info sm{};
  EXPECT_EQ(zq7_play_get_smhd_info(p, 1, &sm), ZQ7_ERR_ABSENT);
  zq7_play_trex_info trex{};
  EXPECT_EQ(zq7_play_get_trex_info(p, 1, &trex), ZQ7_ERR_ABSENT);

  zq7_play_box_list_t* boxes = nullptr;
  // Seven bytes are fewer than the eight of a basic box header.
  EXPECT_EQ(zq7_play_open_box_list(p, 0, 7, &boxes), ZQ7_ERR_ARGUMENT);
  ASSERT_EQ(zq7_play_open_box_list(p, 0, file.size(), &boxes), ZQ7_OK);
  ASSERT_EQ(zq7_play_get_box_entry_num(p, boxes, &n), ZQ7_OK);
  EXPECT_EQ(n, 7u);
  zq7_play_box_entry b{};
  ASSERT_EQ(zq7_play_get_box_entry(p, boxes, 2, &b), ZQ7_OK);
  EXPECT_EQ(b.type, zq7_fourcc("moov"));
  ASSERT_EQ(zq7_play_get_box_entry(p, boxes, 3, &b), ZQ7_OK);
  EXPECT_EQ(b.payload_offset, b.box_start + 8 + 16) << "a uuid payload follows its extended type";
  zq7_play_close_box_list(p, boxes);

  zq7_play_uuid_list_t* uuids = nullptr;
  ASSERT_EQ(zq7_play_open_uuid_list(p, 0, file.size(), &uuids), ZQ7_OK);
  ASSERT_EQ(zq7_play_get_uuid_entry_num(p, uuids, &n), ZQ7_OK);
  EXPECT_EQ(n, 1u) << "the maker's boxes are listed apart";
  // The 16-byte type is compared as four big-endian words, so a first byte of 0xAB becomes
  // 0xAB000000.
  const uint32_t wanted[4] = {0xAB000000u, 0, 0, 0};
  zq7_play_uuid_entry u{};
  uint32_t at = 0;
  ASSERT_EQ(zq7_play_find_uuid_entry(p, uuids, 1, wanted, &at, &u), ZQ7_OK);
  EXPECT_EQ(at, 1u);
  zq7_play_close_uuid_list(p, uuids);

  zq7_play_uuid_4cc_list_t* makers = nullptr;
  ASSERT_EQ(zq7_play_open_uuid_4cc_list(p, 0, file.size(), kZq7AllTypes, &makers), ZQ7_OK);
  ASSERT_EQ(zq7_play_find_uuid_4cc_entry(p, makers, 1, zq7_fourcc("XYZ1"), &at, &b), ZQ7_OK);
  EXPECT_EQ(at, 1u);
  // Passing at + 1 continues behind the previous hit. The sum is evaluated before the call writes
  // to at, so one variable can serve as both start and result. The matches are entries 1 and 3,
  // and a search from 4 finds nothing.
  ASSERT_EQ(zq7_play_find_uuid_4cc_entry(p, makers, at + 1, zq7_fourcc("XYZ1"), &at, &b), ZQ7_OK);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(zq7_play_find_uuid_4cc_entry(p, makers, at + 1, zq7_fourcc("XYZ1"), &at, &b), ZQ7_ERR_ABSENT);
  zq7_play_close_uuid_4cc_list(p, makers);
}

}  // namespace

namespace {

// The leading size counts the whole item: 2 bytes of size, 4 of tag and 2 for each of the two
// values make 10, plus the data. A wrong size would misplace the items that follow.
Bytes compactItem(uint32_t tag, uint16_t first, uint16_t second, const Bytes& data) {
  Bytes b;
  put16(b, 10 + data.size()), put32(b, tag), put16(b, first), put16(b, second), putBytes(b, data);
  return b;
}

// Three items are written behind a 16-bit count. Tag 3 occurs twice with different second values,
// so the search tests can tell resuming, wildcards and exact matching apart.
TEST(Zq7PlayQueries, MakersMetadataItems) {
  Bytes value = cat({be32(0x01020304), Bytes{5, 0xEE, 0, 6}});
  Bytes items = cat({Bytes{0, 3}, compactItem(3, 1, 1, Bytes{9, 9}), compactItem(10, 21956, 0, value),
                     compactItem(3, 2, 7, Bytes{4})});
  // The movie-level box sits inside moov, after the tracks.
  std::vector<Box> moov = {mvhd(0, 1000, 0), trak(1, tableTrack()), makerBox("USMT", {}, {box("MTDT", items)})};
  Bytes file = write({box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0}), box("moov", {}, moov)}).bytes;
  Play play(file);
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  zq7_play_mtdt_t* h = nullptr;
  EXPECT_EQ(zq7_play_open_uuid_usmt_mtdt(p, 1, 64, &h), ZQ7_ERR_ABSENT) << "the track has no USMT box";
  ASSERT_EQ(zq7_play_open_uuid_usmt_mtdt(p, 0, 0, &h), ZQ7_OK);  // every value stays in the file
  uint32_t n = 0, at = 0;
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtdt_item_num(p, h, &n), ZQ7_OK);
  EXPECT_EQ(n, 3u);
  uint8_t buffer[8] = {};
  // Item 2 has 8 data bytes. A buffer of 7 is refused outright instead of receiving a shortened
  // value.
  EXPECT_EQ(zq7_play_get_uuid_usmt_mtdt_item_value(p, h, 2, 7, buffer), ZQ7_ERR_ARGUMENT);
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtdt_item_value(p, h, 2, 8, buffer), ZQ7_OK);
  EXPECT_EQ(Bytes(buffer, buffer + 8), value);
  zq7_play_mtdt_item_info info{};
  // A value of -1 matches anything. With 2 and 8 given below, item 3 is rejected because its
  // second value is 7.
  ASSERT_EQ(zq7_play_find_uuid_usmt_mtdt_item(p, h, 1, 3, -1, -1, &at, &info), ZQ7_OK);
  EXPECT_EQ(at, 1u);
  ASSERT_EQ(zq7_play_find_uuid_usmt_mtdt_item(p, h, at + 1, 3, -1, -1, &at, &info), ZQ7_OK);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(info.second_value, 7u);
  EXPECT_EQ(zq7_play_find_uuid_usmt_mtdt_item(p, h, 1, 3, 2, 8, &at, &info), ZQ7_ERR_ABSENT);
  zq7_play_item_value v{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtdt_type10_info(p, h, &at, &info, &v), ZQ7_OK);
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(v.first, 0x01020304u);
  zq7_play_mtdt_table_info table{};
  EXPECT_EQ(zq7_play_get_uuid_usmt_mtdt_table_info(p, h, 1, &table), ZQ7_ERR_ARGUMENT) << "second value 1";
  zq7_play_close_uuid_usmt_mtdt(p, h);
  zq7_play_mtsm_t* mtsm = nullptr;
  // The USMT box has no MTSM child, yet opening succeeds and yields a list of length 0.
  ASSERT_EQ(zq7_play_open_uuid_usmt_mtsm(p, &mtsm), ZQ7_OK);
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_num(p, mtsm, &n), ZQ7_OK);
  EXPECT_EQ(n, 0u);
  zq7_play_close_uuid_usmt_mtsm(p, mtsm);
}

}  // namespace

namespace {

// Checks a descriptor that names its track and one that does not. The second movie must still
// open; the error shows up only when the descriptor is queried.
TEST(Zq7PlayQueries, InitialObjectDescriptor) {
  Bytes iod = {0x10, 13, 0x00, 0x5F, 0xFF, 0xFE, 0xFD, 0x15, 0x7F, 0x0E, 4, 0, 0, 0, 1};
  std::vector<Box> moov = {mvhd(0, 1000, 0), fullBox("iods", 0, 0, iod), trak(1, tableTrack())};
  Play play(write({box("moov", {}, moov)}).bytes);
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_iods_info info{};
  ASSERT_EQ(zq7_play_get_iods_info(play.p, &info), ZQ7_OK);
  EXPECT_EQ(info.od_id, 1u);
  EXPECT_EQ(info.include_inline_profile_level, 1u);
  EXPECT_EQ(info.visual_profile_level, 0x15u);
  EXPECT_EQ(info.graphics_profile_level, 0x7Fu);
  EXPECT_EQ(info.es_track_id, 1u);

  // Drops the last six bytes, the part that held the track id, and lowers the length byte from 13
  // to 7 to match, so the descriptor stays consistent in itself.
  Bytes bare = {0x10, 7, 0x00, 0x5F, 0xFF, 0xFE, 0xFD, 0x15, 0x7F};
  moov[1] = fullBox("iods", 0, 0, bare);
  Play without(write({box("moov", {}, moov)}).bytes);
  ASSERT_EQ(without.rc, ZQ7_OK);
  EXPECT_EQ(zq7_play_get_iods_info(without.p, &info), ZQ7_ERR_FORMAT) << "no ES_ID_Inc";
  uint32_t counts[5];
  EXPECT_EQ(zq7_play_get_uuid_prof_entry_num(without.p, counts), ZQ7_ERR_ABSENT);
}

}  // namespace

namespace {

// Puts item tables and sample descriptions in one USMT box, then checks that a table entry in MTDT
// leads to the same MDST entry as direct numbering does.
TEST(Zq7PlayQueries, MakersMetadataSampleDescriptions) {
  Box mthd = fullBox("MTHD", 0, 0, cat({be32(1), be32(2), be32(3), zeros(8)}));
  Box dinf = box("dinf", {}, {fullBox("dref", 0, 0, be32(1), {fullBox("url ", 0, 1)})});
  Box stsd = fullBox("stsd", 0, 0, be32(2), {box("LBIN", zeros(8)), box("avc1", zeros(4))});
  Box mdst = fullBox("MDST", 0, 0, be32(2), {});
  // Appends to the payload that fullBox produced, so the entry count stays in front. The two
  // entries are 20 bytes each: three words and eight zero bytes.
  mdst.payload = cat({mdst.payload, be32(7), be32(8), be32(9), zeros(8), be32(10), be32(11), be32(12), zeros(8)});
  Bytes pairs = cat({be32(9), zeros(4), be32(3), be32(1), be32(2), zeros(4), be32(3), be32(4), zeros(4), zeros(6)});
  Bytes items = cat({Bytes{0, 2}, compactItem(4, 0, 257, pairs), compactItem(5, 0, 1, Bytes{1})});
  std::vector<Box> moov = {mvhd(0, 1000, 0), trak(1, tableTrack()),
                           makerBox("USMT", {}, {box("MTDT", items), box("MTSM", {}, {mthd, dinf, stsd, mdst})})};
  Play play(write({box("moov", {}, moov)}).bytes);
  ASSERT_EQ(play.rc, ZQ7_OK);
  zq7_play_t* p = play.p;
  zq7_play_mtsm_t* mtsm = nullptr;
  ASSERT_EQ(zq7_play_open_uuid_usmt_mtsm(p, &mtsm), ZQ7_OK);
  uint32_t n = 0;
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_num(p, mtsm, &n), ZQ7_OK);
  EXPECT_EQ(n, 1u);
  zq7_play_mthd_info head{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_mthd_info(p, mtsm, 1, &head), ZQ7_OK);
  EXPECT_EQ(head.values[2], 3u);
  uint32_t type = 9;
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_stsd_entry_type(p, mtsm, 1, 1, &type), ZQ7_OK);
  EXPECT_EQ(type, 5u) << "LBIN is a metadata entry";
  // This avc1 entry has four payload bytes and is classed 0, while the complete mp4v entry in the
  // header test is classed 1.
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_stsd_entry_type(p, mtsm, 1, 2, &type), ZQ7_OK);
  EXPECT_EQ(type, 0u);
  zq7_play_simple_entry_info meta{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_stsd_meta_entry_info(p, mtsm, 1, 1, &meta), ZQ7_OK);
  EXPECT_EQ(meta.entry_type, zq7_fourcc("LBIN"));
  zq7_play_visual_entry_info visual{};
  EXPECT_EQ(zq7_play_get_uuid_usmt_mtsm_stsd_visual_entry_info(p, mtsm, 1, 1, &visual), ZQ7_ERR_KIND);
  zq7_play_dref_entry_info dref{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_dref_entry_info(p, mtsm, 1, 1, &dref), ZQ7_OK);
  EXPECT_EQ(dref.type, zq7_fourcc("url "));
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtsm_mdst_entry_num(p, mtsm, 1, &n), ZQ7_OK);
  EXPECT_EQ(n, 2u);

  zq7_play_mtdt_t* mtdt = nullptr;
  ASSERT_EQ(zq7_play_open_uuid_usmt_mtdt(p, 0, 1024, &mtdt), ZQ7_OK);
  zq7_play_mtdt_table_info table{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtdt_table_info(p, mtdt, 1, &table), ZQ7_OK);
  EXPECT_EQ(table.value, 9u);
  zq7_play_pair pair{};
  ASSERT_EQ(zq7_play_get_uuid_usmt_mtdt_table_entry(p, mtdt, 1, 1, &pair), ZQ7_OK);
  uint32_t at = 0;
  zq7_play_mdst_entry entry{};
  zq7_retcode rc = zq7_play_get_uuid_usmt_mtsm_mdst_entry_by_mtdt(p, mtdt, 1, 1, mtsm, &at, &entry);
  // The first number of the pair selects the MTSM and the second the MDST entry, counted from 1 to
  // 2 here. The expected result is derived from the pair just read: a valid pair must agree with
  // the direct lookup, and one out of range must be absent.
  if (pair.a == 1 && pair.b >= 1 && pair.b <= 2) {
    EXPECT_EQ(rc, ZQ7_OK);
    EXPECT_EQ(at, 1u);
    zq7_play_mdst_entry direct{};
    EXPECT_EQ(zq7_play_get_uuid_usmt_mtsm_mdst_entry(p, mtsm, 1, pair.b, &direct), ZQ7_OK);
    EXPECT_EQ(entry.values[0], direct.values[0]);
  } else {
    EXPECT_EQ(rc, ZQ7_ERR_ABSENT);
  }
  EXPECT_EQ(zq7_play_get_uuid_usmt_mtdt_table_info(p, mtdt, 2, &table), ZQ7_ERR_ARGUMENT);
  zq7_play_close_uuid_usmt_mtdt(p, mtdt);
  zq7_play_close_uuid_usmt_mtsm(p, mtsm);
}

}  // namespace
