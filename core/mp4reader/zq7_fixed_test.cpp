/*
 * Checks the fixed-layout readers against payloads assembled field by field, often at the smallest
 * accepted length and again one byte short of it. A Source puts the payload eight bytes into a
 * test stream, the reader is called with offset 8, and the status and chosen fields are compared.
 * The table of heads runs its cases through the stream and then through a memory block, since both
 * routes must agree. Failing calls matter as much as good ones: they pin which status a bad
 * length, version, number or read returns.
 */
#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// Builds the word that opens a full box, one byte of version and three of flags: vf(0, 3) is 00 00
// 00 03 and reads back as 3.
Bytes vf(uint8_t version, uint32_t flags = 0) {
  Bytes b;
  put8(b, version);
  put24(b, flags);
  return b;
}

// Payload read from the stream at offset 8, so a failed read is not mistaken for offset 0.
struct Source {
  // Must stay declared ahead of src, whose initialiser takes the address of env.stream. Members
  // are built in order of declaration, and a copied Source would still point at the stream of the
  // first.
  Zq7Env env;
  zq7_source src;
  uint64_t size;
  explicit Source(const Bytes& payload) : env(cat({zeros(8), payload})), src{&env.stream, nullptr}, size(payload.size()) {}
};

TEST(Zq7Fixed, VersionedHeadersChooseTheirLayoutByVersionAndLength) {
  auto mdhd0 = [](size_t extra) {
    // 4 bytes of version and flags, four words and 4 last bytes make 24, the least for version 0.
    // 0x95C4 has the pad bit set, so 0x15C4 must come back.
    return cat({vf(0), be32(1), be32(2), be32(90000), be32(450000), Bytes{0x95, 0xC4, 0, 0}, zeros(extra)});
  };
  auto mdhd1 = [](size_t cut) {
    // 64-bit fields are written as two words, high one first: be32(1), be32(5) is the duration
    // 0x100000005, which a reader that took 32 bits would miss.
    Bytes b = cat({vf(1), be32(0), be32(1), be32(0), be32(2), be32(48000), be32(1), be32(5),
                   Bytes{0x15, 0xC7, 0, 0}});
    b.resize(b.size() - cut);
    return b;
  };
  struct Case {
    const char* name;
    Bytes payload;
    zq7_retcode rc;
    uint64_t creation, duration;
    uint32_t timescale;
    uint16_t language;
  } cases[] = {
      {"v0", mdhd0(0), ZQ7_OK, 1, 450000, 90000, 0x15C4},
      {"v1 of 36 bytes", mdhd1(0), ZQ7_OK, 1, 0x100000005ull, 48000, 0x15C7},
      {"v1 of 35 bytes", mdhd1(1), ZQ7_ERR_FORMAT, 0, 0, 0, 0},
      {"v2", cat({vf(2), zeros(40)}), ZQ7_ERR_FORMAT, 0, 0, 0, 0},
      {"23 bytes", [&] { Bytes b = mdhd0(0); b.pop_back(); return b; }(), ZQ7_ERR_FORMAT, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Source s(c.payload);
    zq7_mdhd_info info{};
    // A marker value: it must survive a refused payload, which shows that the record was not
    // written.
    info.timescale = 4242;
    EXPECT_EQ(zq7_read_mdhd(s.env.com, &s.src, 8, s.size, &info), c.rc) << c.name;
    if (c.rc != ZQ7_OK) {
      EXPECT_EQ(info.timescale, 4242u) << c.name;
      continue;
    }
    EXPECT_EQ(info.creation_time, c.creation) << c.name;
    EXPECT_EQ(info.duration, c.duration) << c.name;
    EXPECT_EQ(info.timescale, c.timescale) << c.name;
    EXPECT_EQ(info.language, c.language) << c.name;
  }
}

TEST(Zq7Fixed, MovieAndTrackHeaders) {
  Bytes matrix;
  for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(matrix, v);
  // 4 + 5 * 4 + 2 + 10 + 36 + 24 + 4 = 100 bytes, the version 0 length; next_track_id sits in the
  // last 4, so a wrong skip over the reserved bytes would show there.
  Bytes mvhd = cat({vf(0), be32(10), be32(11), be32(1000), be32(5000), be32(0x10000),
                    Bytes{1, 0}, zeros(10), matrix, zeros(24), be32(3)});
  ASSERT_EQ(mvhd.size(), 100u);
  Source m(mvhd);
  zq7_mvhd_info mi{};
  ASSERT_EQ(zq7_read_mvhd(m.env.com, &m.src, 8, 100, &mi), ZQ7_OK);
  EXPECT_EQ(mi.timescale, 1000u);
  EXPECT_EQ(mi.duration, 5000u);
  EXPECT_EQ(mi.rate, 0x10000u);
  EXPECT_EQ(mi.volume, 0x100);
  EXPECT_EQ(mi.matrix[8], 0x40000000u);
  EXPECT_EQ(mi.next_track_id, 3u);
  EXPECT_EQ(zq7_read_mvhd(m.env.com, &m.src, 8, 99, &mi), ZQ7_ERR_FORMAT);

  // The zero word between track ID 7 and duration 900 is reserved; a reader that did not step over
  // it would report a duration of 0.
  Bytes tkhd = cat({vf(0, 3), be32(10), be32(11), be32(7), be32(0), be32(900), zeros(8),
                    Bytes{0, 1, 0, 2, 1, 0, 0, 0}, matrix, be32(1920u << 16), be32(1080u << 16)});
  ASSERT_EQ(tkhd.size(), 84u);
  Source t(tkhd);
  zq7_tkhd_info ti{};
  ASSERT_EQ(zq7_read_tkhd(t.env.com, &t.src, 8, 84, &ti), ZQ7_OK);
  EXPECT_EQ(ti.version_flags, 3u);
  EXPECT_EQ(ti.track_id, 7u);
  EXPECT_EQ(ti.duration, 900u);
  EXPECT_EQ(ti.layer, 1);
  EXPECT_EQ(ti.alternate_group, 2);
  EXPECT_EQ(ti.volume, 0x100);
  EXPECT_EQ(ti.width, 1920u << 16);
  EXPECT_EQ(ti.height, 1080u << 16);
  EXPECT_EQ(zq7_read_tkhd(t.env.com, &t.src, 8, 83, &ti), ZQ7_ERR_FORMAT);
  // Length and version are in order here, so the failing read itself must surface, as
  // ZQ7_ERR_STREAM and not as ZQ7_ERR_FORMAT.
  t.env.stream.faults.shortReadAfter = 0;
  EXPECT_EQ(zq7_read_tkhd(t.env.com, &t.src, 8, 84, &ti), ZQ7_ERR_STREAM);
}

TEST(Zq7Fixed, FixedHeads) {
  struct Case {
    const char* name;
    Bytes payload;
    zq7_retcode (*read)(zq7_com_t*, const zq7_source*, uint64_t, uint64_t, uint32_t*);
    zq7_retcode rc;
    uint32_t value;
  };
// Wraps a reader in a lambda without captures, which converts to the plain pointer in Case, so
// readers with different record types fit one table. The field is pasted as text, hence opcolor[2]
// or name.size work too. The value is set even when the reader fails, but the loop compares it
// only after ZQ7_OK.
#define ZQ7_FIELD(reader, record, field)                                                 \
  [](zq7_com_t* c, const zq7_source* s, uint64_t o, uint64_t n, uint32_t* v) {          \
    record r{};                                                                          \
    zq7_retcode rc = reader(c, s, o, n, &r);                                             \
    *v = uint32_t(r.field);                                                              \
    return rc;                                                                           \
  }
  // Several rows sit right on a limit: the bloc payload is 4 + 2 + 1022 = 1028 bytes and the MTHD
  // one 4 + 12 + 8 = 24, while their partners with 1027 and 23 bytes must be refused.
  const Case cases[] = {
      {"hdlr", cat({vf(0), be32(0), Bytes{'v', 'i', 'd', 'e'}, zeros(12), Bytes{'V', 0}}),
       ZQ7_FIELD(zq7_read_hdlr, zq7_hdlr_info, handler_type), ZQ7_OK, zq7_fourcc("vide")},
      {"hdlr name body", cat({vf(0), zeros(20), Bytes{'V', 0}}),
       ZQ7_FIELD(zq7_read_hdlr, zq7_hdlr_info, name.size), ZQ7_OK, 2},
      {"hdlr v1", cat({vf(1), zeros(20)}), ZQ7_FIELD(zq7_read_hdlr, zq7_hdlr_info, handler_type),
       ZQ7_ERR_FORMAT, 0},
      {"vmhd", cat({vf(0, 1), Bytes{0, 0x40, 0, 1, 0, 2, 0, 3}}),
       ZQ7_FIELD(zq7_read_vmhd, zq7_vmhd_info, opcolor[2]), ZQ7_OK, 3},
      {"smhd", cat({vf(0), Bytes{0xFF, 0x00, 0, 0}}), ZQ7_FIELD(zq7_read_smhd, zq7_smhd_info, balance),
       ZQ7_OK, 0xFF00},
      {"smhd short", vf(0), ZQ7_FIELD(zq7_read_smhd, zq7_smhd_info, balance), ZQ7_ERR_FORMAT, 0},
      {"pssh data cut to the payload", cat({vf(0), zeros(16), be32(1000), zeros(5)}),
       ZQ7_FIELD(zq7_read_pssh_head, zq7_pssh_head, data.size), ZQ7_OK, 5},
      {"pssh data", cat({vf(0), zeros(16), be32(2), zeros(5)}),
       ZQ7_FIELD(zq7_read_pssh_head, zq7_pssh_head, data.size), ZQ7_OK, 2},
      {"ftyp ignores a version-like byte", cat({Bytes{1, 's', 'o', 'm'}, be32(9), zeros(4)}),
       ZQ7_FIELD(zq7_read_ftyp_head, zq7_ftyp_head, brands.size), ZQ7_OK, 4},
      {"ftyp short", zeros(7), ZQ7_FIELD(zq7_read_ftyp_head, zq7_ftyp_head, major_brand),
       ZQ7_ERR_FORMAT, 0},
      {"elst v1", cat({vf(1), be32(4)}), ZQ7_FIELD(zq7_read_elst_head, zq7_elst_head, entry_count),
       ZQ7_OK, 4},
      {"elst v2", cat({vf(2), be32(4)}), ZQ7_FIELD(zq7_read_elst_head, zq7_elst_head, entry_count),
       ZQ7_ERR_FORMAT, 0},
      {"dref count", cat({vf(0), be32(1)}), ZQ7_FIELD(zq7_read_counted_head, zq7_counted_head, value),
       ZQ7_OK, 1},
      {"meta v1", vf(1), ZQ7_FIELD(zq7_read_fullbox_head, zq7_fullbox_head, version_flags),
       ZQ7_ERR_FORMAT, 0},
      {"MTDT head", Bytes{0, 7, 1}, ZQ7_FIELD(zq7_read_mtdt_head, zq7_mtdt_head, entry_count), ZQ7_OK,
       7},
      {"MTDT head short", Bytes{0}, ZQ7_FIELD(zq7_read_mtdt_head, zq7_mtdt_head, entry_count),
       ZQ7_ERR_FORMAT, 0},
      {"metadata entry head", Bytes{0, 1, 0x80, 2},
       ZQ7_FIELD(zq7_read_metadata_entry_head, zq7_metadata_entry_head, second), ZQ7_OK, 0x8002},
      {"MTHD", cat({vf(0), be32(1), be32(2), be32(3), zeros(8)}),
       ZQ7_FIELD(zq7_read_mthd, zq7_mthd_info, values[2]), ZQ7_OK, 3},
      {"MTHD of 23 bytes", cat({vf(0), zeros(19)}), ZQ7_FIELD(zq7_read_mthd, zq7_mthd_info, values[2]),
       ZQ7_ERR_FORMAT, 0},
      {"bloc", cat({vf(0), Bytes{'h', 't'}, zeros(1022)}),
       ZQ7_FIELD(zq7_read_bloc, zq7_bloc_info, base_location[1]), ZQ7_OK, 't'},
      {"bloc of 1027 bytes", zeros(1027), ZQ7_FIELD(zq7_read_bloc, zq7_bloc_info, version_flags),
       ZQ7_ERR_FORMAT, 0},
      {"bloc v1 after a full read", cat({vf(1), zeros(1024)}),
       ZQ7_FIELD(zq7_read_bloc, zq7_bloc_info, version_flags), ZQ7_ERR_FORMAT, 0},
  };
#undef ZQ7_FIELD
  for (const Case& c : cases) {
    for (int memory = 0; memory < 2; ++memory) {
      Source s(c.payload);
      Bytes block = cat({zeros(8), c.payload});
      // For the memory route the stream pointer is null, so the data can come from the block
      // alone.
      zq7_source src = memory ? zq7_source{nullptr, block.data()} : s.src;
      uint32_t value = 0;
      EXPECT_EQ(c.read(s.env.com, &src, 8, s.size, &value), c.rc) << c.name << " memory " << memory;
      if (c.rc == ZQ7_OK) {
        EXPECT_EQ(value, c.value) << c.name;
      }
    }
  }
}

TEST(Zq7Fixed, ProfileEntries) {
  struct Case {
    zq7_profile_kind kind;
    size_t size;
    uint32_t last;  // index of the last value
  } cases[] = {{ZQ7_PROFILE_FPRF, 12, 0}, {ZQ7_PROFILE_VPRF, 44, 9}, {ZQ7_PROFILE_APRF, 36, 7},
               {ZQ7_PROFILE_BPRF, 16, 2}, {ZQ7_PROFILE_PPRF, 16, 2}};
  for (const Case& c : cases) {
    Bytes payload = vf(0);
    // Word i holds 100 + i, so a value shows which word it was taken from. The 12 bytes of FPRF
    // hold 100 and 101, yet values[1] must stay 0.
    for (uint32_t i = 0; payload.size() < c.size; ++i) put32(payload, 100 + i);
    Source s(payload);
    zq7_profile_entry e{};
    ASSERT_EQ(zq7_read_profile_entry(s.env.com, &s.src, c.kind, 8, c.size, &e), ZQ7_OK) << c.kind;
    EXPECT_EQ(e.values[c.last], 100 + c.last) << c.kind;
    // VPRF uses index 9, the last of the array, so there is no next value to look at.
    if (c.last < 9) {
      EXPECT_EQ(e.values[c.last + 1], 0u) << "words past the layout stay zero";
    }
    EXPECT_EQ(zq7_read_profile_entry(s.env.com, &s.src, c.kind, 8, c.size - 1, &e), ZQ7_ERR_FORMAT);
  }
}

TEST(Zq7Fixed, BrandsAndProgressiveDownloadEntries) {
  // Brands lie at stream offsets 8 to 15 and one download entry at 16 to 23.
  Source s(cat({Bytes{'i', 's', 'o', 'm', 'm', 'p', '4', '1'}, be32(1000), be32(20)}));
  uint32_t flag = 9, brand = 0, rate = 0, delay = 0;
  EXPECT_EQ(zq7_ftyp_has_brand(s.env.com, s.env.s(), 8, 8, zq7_fourcc("mp41"), &flag), ZQ7_OK);
  EXPECT_EQ(flag, 1u);
  // 7 bytes hold one whole brand and three bytes of the next: the search succeeds with flag 0.
  // With 3 bytes there is not one whole brand, which is ZQ7_ERR_ABSENT instead.
  EXPECT_EQ(zq7_ftyp_has_brand(s.env.com, s.env.s(), 8, 7, zq7_fourcc("mp41"), &flag), ZQ7_OK);
  EXPECT_EQ(flag, 0u) << "a partial last brand is not compared";
  EXPECT_EQ(zq7_ftyp_has_brand(s.env.com, s.env.s(), 8, 3, zq7_fourcc("isom"), &flag), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_ftyp_nth_brand(s.env.com, s.env.s(), 8, 8, 2, &brand), ZQ7_OK);
  EXPECT_EQ(brand, zq7_fourcc("mp41"));
  EXPECT_EQ(zq7_ftyp_nth_brand(s.env.com, s.env.s(), 8, 8, 3, &brand), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_ftyp_nth_brand(s.env.com, s.env.s(), 8, 8, 0, &brand), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_pdin_nth_entry(s.env.com, s.env.s(), 16, 8, 1, &rate, &delay), ZQ7_OK);
  EXPECT_EQ(rate, 1000u);
  EXPECT_EQ(delay, 20u);
  EXPECT_EQ(zq7_pdin_nth_entry(s.env.com, s.env.s(), 16, 8, 0, &rate, &delay), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_pdin_nth_entry(s.env.com, s.env.s(), 16, 8, 2, &rate, &delay), ZQ7_ERR_ABSENT);
}

}  // namespace
