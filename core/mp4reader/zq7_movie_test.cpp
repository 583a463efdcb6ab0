/*
 * Builds small movie files with the box writer and checks what the movie, track and sample table
 * readers keep and what they refuse. Movie runs the whole top-level parse and so covers the paths
 * that fill records; Track calls the track reader directly with a context and no record to reach
 * the sample tables. Many cases place a damaged box after a good one of the same type to show that
 * repeats are not parsed.
 */
#include "core/mp4reader/zq7_movie.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// Changes only the size written in the header, so the box can claim fewer or more bytes than it
// has.
Box declared(Box b, uint64_t size) {
  b.declaredSize = size;
  return b;
}

// The box takes 108 bytes in all, with the timescale 600 after two 4-byte times. One byte less, as
// in the 107 case below, is too short.
Box mvhd(uint8_t version = 0) { return fullBox("mvhd", version, 0, cat({zeros(8), be32(600), zeros(84)})); }
Box tkhd(uint32_t id) { return fullBox("tkhd", 0, 0, cat({zeros(8), be32(id), zeros(68)})); }
Box mdhd() { return fullBox("mdhd", 0, 0, cat({zeros(8), be32(90000), be32(180000), zeros(4)})); }
Box hdlr(const char* type) { return fullBox("hdlr", 0, 0, cat({zeros(4), Bytes(type, type + 4), zeros(12), Bytes{'n', 0}})); }
// Has a media box without minf; extra boxes come after it, at the end of the track.
Box trak(uint32_t id, std::vector<Box> extra = {}) {
  std::vector<Box> kids{tkhd(id), box("mdia", {}, {mdhd(), hdlr("vide")})};
  for (Box& b : extra) kids.push_back(b);
  return box("trak", {}, kids);
}

// Parses a file of ftyp and moov on construction and frees the tree at the end. The mask is taken
// even when the parse failed, so a test has to look at rc as well.
struct Movie {
  Zq7Env env;
  zq7_file_tree tree{};
  zq7_retcode rc;
  uint32_t mask = 0;
  Written w;
  explicit Movie(std::vector<Box> moovChildren) : w(write({box("ftyp", zeros(8)), box("moov", {}, std::move(moovChildren))})) {
    env.stream.data = w.bytes;
    zq7_parse_flags flags{0, 0};
    rc = zq7_parse_top_level(env.com, env.s(), &flags, 0, w.bytes.size(), &tree);
    zq7_found_mask(&tree, &mask);
  }
  ~Movie() { zq7_file_tree_release(env.com, &tree); }
  // Counts the records in the list, which after a failed parse are the tracks finished before the
  // error.
  uint32_t tracks() {
    uint32_t n = 0;
    zq7_list_count(tree.movie.tracks_head, &n);
    return n;
  }
};

TEST(Zq7Movie, MovieBoxChildrenAndMaskBits) {
  Box iods = fullBox("iods", 0, 0, Bytes{0x10, 7, 0, 0x4F, 1, 2, 3, 4, 5});
  Box pssh = fullBox("pssh", 0, 0, cat({Bytes(16, 0xED), be32(99), zeros(3)}));
  Box mvex = box("mvex", {}, {fullBox("mehd", 0, 0, be32(1234)), fullBox("trex", 0, 0, cat({be32(1), zeros(16)})),
                              fullBox("trex", 0, 0, cat({be32(2), zeros(16)}))});
  // The second mvhd has version 2, which would fail the parse if it were read.
  Movie m({mvhd(), mvhd(2), fullBox("ainf", 0, 0, be32(7)), iods, fullBox("meta", 0, 0), mvex, pssh,
           trak(1), trak(2), makerBox("USMT", {}, {box("MTSM")}), box("free", zeros(2))});
  ASSERT_EQ(m.rc, ZQ7_OK);
  // 0x10 and 0x40 are set even for a file with an empty moov, as the tiny case shows; the other
  // bits come from the children built above.
  EXPECT_EQ(m.mask, 0x10u | 0x40u | 0x1u | 0x2u | 0x80u | 0x1000u | 0x2000u | 0x10000u | 0x20000u);
  EXPECT_EQ(m.tree.movie.timescale, 600u);
  EXPECT_EQ(m.tree.movie.ainf_profile_version, 7u);
  EXPECT_EQ(m.tree.movie.fragment_duration, 1234u);
  // 99 bytes are declared but only 3 follow, and the size is cut to those instead of failing.
  EXPECT_EQ(m.tree.movie.pssh_head->data.size, 3u) << "data cut to the payload";
  EXPECT_EQ(m.tracks(), 2u);
  EXPECT_EQ(m.tree.movie.tracks_tail->track_id, 2u);
  EXPECT_EQ(m.tree.movie.tracks_head->media_timescale, 90000u);
  EXPECT_EQ(m.tree.movie.tracks_head->media_duration, 180000u);
  EXPECT_EQ(m.tree.movie.tracks_head->handler_type, zq7_fourcc("vide"));
  EXPECT_EQ(m.tree.movie.usmt.head->type, zq7_fourcc("MTSM"));
  // The iods payload has 13 bytes, 4 for version and flags and 9 of body.
  EXPECT_EQ(m.tree.movie.iods_body.size, 9u);
  EXPECT_EQ(m.tree.movie.free_box.offset, m.w.at("moov/free").start);

  // The free box is followed by mvhd, so it does not close the movie and its bit 0x2000 must be
  // missing.
  Movie notLast({box("free"), mvhd()});
  EXPECT_EQ(notLast.mask & 0x2000u, 0u);
  Movie tiny({});
  EXPECT_EQ(tiny.rc, ZQ7_OK);
  EXPECT_EQ(tiny.mask, 0x50u);
}

TEST(Zq7Movie, MalformedChildrenAtEveryLevelFailTheOpen) {
  auto usmtWithWrongSuffix = makerExtendedType("USMT");
  // Changing one byte of the type means the box is no longer taken for the maker's. Its child with
  // the impossible size 3 is then never looked at, while the same child in a real USMT box is an
  // error.
  usmtWithWrongSuffix[10] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<Box> moov;
    zq7_retcode rc;
    // Tracks still in the list afterwards: a damaged second trak leaves 1, because the first is
    // kept and the third not reached.
    uint32_t tracks;
  } cases[] = {
      {"mvhd version 2", {mvhd(2)}, ZQ7_ERR_FORMAT, 0},
      {"mvhd short", {declared(mvhd(), 107)}, ZQ7_ERR_FORMAT, 0},
      {"ainf version 1", {fullBox("ainf", 1, 0, be32(0))}, ZQ7_ERR_FORMAT, 0},
      {"iods version 1", {fullBox("iods", 1, 0)}, ZQ7_ERR_FORMAT, 0},
      {"pssh short", {fullBox("pssh", 0, 0, zeros(19))}, ZQ7_ERR_FORMAT, 0},
      {"uuid of 12 bytes", {box("uuid", zeros(12))}, ZQ7_ERR_FORMAT, 0},
      {"uuid of 12 bytes after USMT", {makerBox("USMT"), box("uuid", zeros(12))}, ZQ7_OK, 0},
      {"USMT with a wrong suffix is skipped", {uuidBox(usmtWithWrongSuffix, {}, {declared(box("MTSM"), 3)})}, ZQ7_OK, 0},
      {"USMT child size 3", {makerBox("USMT", {}, {declared(box("MTSM"), 3)})}, ZQ7_ERR_FORMAT, 0},
      {"mehd v1 of 8 bytes", {box("mvex", {}, {fullBox("mehd", 1, 0, be32(0))})}, ZQ7_ERR_FORMAT, 0},
      {"trex of 20 bytes", {box("mvex", {}, {fullBox("trex", 0, 0, zeros(16))})}, ZQ7_ERR_FORMAT, 0},
      {"damaged second trak", {trak(1), box("trak", {}, {declared(tkhd(2), 50)}), trak(3)}, ZQ7_ERR_FORMAT, 1},
      {"trak child size 6", {trak(1), box("trak", {}, {declared(box("free"), 6)})}, ZQ7_ERR_FORMAT, 1},
      {"mdhd version 1 short", {box("trak", {}, {box("mdia", {}, {fullBox("mdhd", 1, 0, zeros(28))})})}, ZQ7_ERR_FORMAT, 0},
      {"hdlr of 23 bytes", {box("trak", {}, {box("mdia", {}, {fullBox("hdlr", 0, 0, zeros(19))})})}, ZQ7_ERR_FORMAT, 0},
      {"second hdlr unread", {box("trak", {}, {box("mdia", {}, {hdlr("soun"), declared(box("hdlr"), 9)})})}, ZQ7_OK, 1},
      {"trak USMT of 15 bytes", {box("trak", {}, {box("uuid", zeros(15))})}, ZQ7_ERR_FORMAT, 0},
      {"moov child past the end is cut", {mvhd(), declared(box("free"), 100000)}, ZQ7_OK, 0},
  };
  for (const Case& c : cases) {
    Movie m(c.moov);
    EXPECT_EQ(m.rc, c.rc) << c.name;
    EXPECT_EQ(m.tracks(), c.tracks) << c.name;
  }
}

// Wraps one trak with an edit list, a track reference and a media information box. The elst
// declares 2 entries but has none, since only its head is read.
struct Track {
  Zq7Env env;
  zq7_track_context x{};
  zq7_retcode rc;
  Written w;
  explicit Track(std::vector<Box> stblChildren, std::vector<Box> minfExtra = {}) {
    // The extra boxes come first in minf, before dinf and stbl, so a bad one stops the walk before
    // the sample tables.
    std::vector<Box> minf = minfExtra;
    minf.push_back(box("dinf", {}, {fullBox("dref", 0, 0, be32(1), {fullBox("url ", 0, 1)})}));
    minf.push_back(box("stbl", {}, std::move(stblChildren)));
    w = write({box("trak", {}, {tkhd(1), box("edts", {}, {fullBox("elst", 1, 0, be32(2))}),
                                box("tref", be32(0)), box("mdia", {}, {box("minf", {}, minf)})})});
    env.stream.data = w.bytes;
    // Skips the 8-byte trak header, as the reader expects the payload. The null record leaves tkhd
    // unread.
    rc = zq7_read_track_box(env.com, env.s(), 8, w.bytes.size() - 8, nullptr, &x);
  }
  ~Track() { zq7_release_track_context(env.com, &x); }
};

// Writes the head words after version and flags, then entryBytes zero bytes, so the declared count
// and the real size can disagree.
Box table(const char* type, uint8_t version, std::initializer_list<uint32_t> head, size_t entryBytes) {
  Bytes b;
  for (uint32_t v : head) put32(b, v);
  return fullBox(type, version, 0, cat({b, zeros(entryBytes)}));
}

TEST(Zq7Movie, SampleTablesKeepHeadsAndBoundedCounts) {
  // Repeats such as the stts of version 9, stz2 after stsz and co64 after stco must have no
  // effect.
  Track t({table("stsd", 0, {1}, 4), table("stts", 0, {1000}, 800), table("stts", 9, {1}, 0),
           table("ctts", 1, {5}, 40), table("stsc", 0, {3}, 24), table("stss", 0, {10}, 8),
           table("stsz", 0, {512, 90000}, 0), table("stz2", 0, {4, 7}, 3), table("stco", 0, {4}, 16),
           table("co64", 0, {2}, 16), table("sgpd", 0, {zq7_fourcc("roll"), 2}, 4),
           table("sbgp", 0, {zq7_fourcc("roll"), 100}, 16)},
          {box("smhd", zeros(8)), box("vmhd", zeros(12))});
  ASSERT_EQ(t.rc, ZQ7_OK);
  EXPECT_EQ(t.x.stsd_count, 1u);
  // 1000 entries are declared, but 800 bytes at 8 each hold 100.
  EXPECT_EQ(t.x.stts.count, 100u);
  EXPECT_EQ(t.x.ctts_version, 1);
  EXPECT_EQ(t.x.ctts.count, 5u);
  EXPECT_EQ(t.x.stsc.count, 2u);
  EXPECT_EQ(t.x.stss.count, 2u);
  EXPECT_EQ(t.x.sample_size_kind, zq7_fourcc("stsz"));
  // Not limited, although no entry bytes follow: the constant size 512 makes entries unnecessary.
  EXPECT_EQ(t.x.sample_count, 90000u);
  EXPECT_EQ(t.x.constant_sample_size, 512u);
  EXPECT_EQ(t.x.chunk_offset_kind, zq7_fourcc("stco"));
  EXPECT_EQ(t.x.chunk_offsets.count, 4u);
  EXPECT_EQ(t.x.media_header_kind, zq7_fourcc("smhd"));
  EXPECT_EQ(t.x.dref_count, 1u);
  EXPECT_EQ(t.x.elst_entry_count, 2u);
  // The version is the top byte of the combined word.
  EXPECT_EQ(t.x.elst_version_flags >> 24, 1u);
  EXPECT_NE(t.x.track_reference.offset, 0u);
  ASSERT_NE(t.x.sgpd_head, nullptr);
  EXPECT_EQ(t.x.sgpd_head->entry_count, 2u);
  ASSERT_NE(t.x.sbgp_head, nullptr);
  // 100 are declared, and the 16 bytes hold two entries of 8.
  EXPECT_EQ(t.x.sbgp_head->entry_count, 2u);

  // Needs a track of its own, because above the stsz box hides stz2. Three bytes hold six 4-bit
  // sizes, one less than the 7 declared.
  Track z({table("stz2", 0, {4, 7}, 3)});
  ASSERT_EQ(z.rc, ZQ7_OK);
  EXPECT_EQ(z.x.sample_count, 6u);
  EXPECT_EQ(z.x.field_size, 4u);
}

// Each case has a single fault and must give a format error. It covers versions that are not
// accepted, field sizes other than 4, 8 and 16, heads that are cut short and a child smaller than
// its own header.
TEST(Zq7Movie, MalformedSampleTablesFailTheTrack) {
  struct Case {
    const char* name;
    std::vector<Box> stbl;
    std::vector<Box> minf;
  } cases[] = {
      {"ctts version 2", {table("ctts", 2, {0}, 0)}, {}},
      {"stts version 1", {table("stts", 1, {0}, 0)}, {}},
      {"stz2 field size 12", {table("stz2", 0, {12, 1}, 2)}, {}},
      {"stz2 field size 24", {table("stz2", 0, {24, 1}, 3)}, {}},
      {"stsz short", {fullBox("stsz", 0, 0, zeros(4))}, {}},
      {"stco short", {fullBox("stco", 0, 0)}, {}},
      {"stbl child size 2", {declared(box("stsc"), 2)}, {}},
      {"sgpd version 2", {table("sgpd", 2, {0, 0}, 0)}, {}},
      {"nmhd version 1", {}, {fullBox("nmhd", 1, 0)}},
  };
  for (const Case& c : cases) {
    Track t(c.stbl, c.minf);
    EXPECT_EQ(t.rc, ZQ7_ERR_FORMAT) << c.name;
  }
  // A sample table without children is valid; the missing stts shows only as offset 0.
  Track empty({});
  EXPECT_EQ(empty.rc, ZQ7_OK);
  EXPECT_EQ(empty.x.stts.payload.offset, 0u);
}

}  // namespace
