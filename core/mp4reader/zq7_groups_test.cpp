/*
 * Builds small payloads in memory, runs the group, track reference and uuid readers over them and
 * compares return codes, counts and decoded fields. Zq7Env supplies the context and a stream over
 * the bytes, and a small fixture adds the read and release of one group description record.
 * Several tests walk a table of cases in which a declared count or length disagrees with the bytes
 * present, and they pin which disagreements shorten the result and which are format errors.
 */
#include "core/mp4reader/zq7_groups.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// Reads the payload from offset 8, behind eight zero bytes, so a reader that ignored its offset
// would fail here. The result code is stored, not asserted, because some cases expect an error;
// the destructor then releases a record whose read failed, which works from the zero-filled start
// value. The destructor body runs before env is destroyed, so the context is still there for the
// release.
struct Sgpd {
  Zq7Env env;
  zq7_group_description r{};
  zq7_retcode rc;
  explicit Sgpd(const Bytes& payload) : env(cat({zeros(8), payload})) {
    rc = zq7_read_sgpd(env.com, env.s(), 8, payload.size(), &r);
  }
  ~Sgpd() { zq7_release_group_description_items(env.com, &r); }
};

// Writes the version, three zero flag bytes, the type and then the head words. For version 0 the
// head is the entry count alone; for version 1 it is the default length followed by the count, so
// {1, 2} means two descriptions of one byte.
Bytes sgpd(uint8_t version, const char* type, std::initializer_list<uint32_t> head, const Bytes& body) {
  Bytes b{version, 0, 0, 0};
  putFourcc(b, type);
  for (uint32_t v : head) put32(b, v);
  putBytes(b, body);
  return b;
}

// Twenty bytes: a 24-bit word of value 1, the IV size and a 16-byte key id.
Bytes seigEntry(uint8_t ivSize) { return cat({Bytes{0, 0, 1, ivSize}, Bytes(16, 0x5A)}); }

TEST(Zq7Groups, GroupDescriptionsKeepWhatThePayloadHolds) {
  // The version 0 header takes 12 bytes, so the 60-byte case leaves 48, room for two 20-byte
  // entries with 8 bytes over. In the case with description lengths the second claims 30 bytes
  // where 20 remain, so one is kept and the read still succeeds. A header that is itself cut short
  // is an error instead.
  struct Case {
    const char* name;
    Bytes payload;
    zq7_retcode rc;
    uint32_t count;
  } cases[] = {
      {"seig, 3 in 72 bytes", sgpd(0, "seig", {3}, cat({seigEntry(16), seigEntry(8), seigEntry(0)})),
       ZQ7_OK, 3},
      {"seig, 3 in 60 bytes", sgpd(0, "seig", {3}, cat({seigEntry(16), seigEntry(8), zeros(8)})),
       ZQ7_OK, 2},
      {"roll keeps empty descriptions", sgpd(0, "roll", {3}, zeros(6)), ZQ7_OK, 3},
      {"v1 with default length", sgpd(1, "tele", {1, 2}, Bytes{0x80, 0x7F}), ZQ7_OK, 2},
      {"v1 with description lengths", sgpd(1, "seig", {0, 2}, cat({be32(20), seigEntry(16), be32(30), seigEntry(8)})),
       ZQ7_OK, 1},
      {"version 2", sgpd(2, "seig", {0}, {}), ZQ7_ERR_FORMAT, 0},
      {"no entry count", sgpd(0, "seig", {}, {}), ZQ7_ERR_FORMAT, 0},
      {"v1 without default length", sgpd(1, "seig", {}, {}), ZQ7_ERR_FORMAT, 0},
      {"3 bytes", Bytes{0, 0, 0}, ZQ7_ERR_FORMAT, 0},
  };
  for (const Case& c : cases) {
    Sgpd s(c.payload);
    EXPECT_EQ(s.rc, c.rc) << c.name;
    EXPECT_EQ(s.r.entry_count, c.count) << c.name;
  }
}

TEST(Zq7Groups, AHostileEntryCountReservesNoMoreThanThePayloadCanHold) {
  for (const char* type : {"roll", "seig"}) {
    // The count claims four billion descriptions over a 12-byte body; the read must succeed
    // without reserving for the claim.
    Sgpd s(sgpd(0, type, {0xFFFFFFFF}, zeros(12)));
    ASSERT_EQ(s.rc, ZQ7_OK) << type;
    EXPECT_LE(s.r.slots, 12u) << type;
    EXPECT_LT(s.env.stats.peak, 4096u) << type;
  }
  Sgpd v1(sgpd(1, "roll", {0, 0xFFFFFFFF}, zeros(12)));
  ASSERT_EQ(v1.rc, ZQ7_OK);
  // With a default length of 0 each description brings its own 4-byte length, so 12 bytes hold at
  // most 3.
  EXPECT_LE(v1.r.slots, 3u);
}

TEST(Zq7Groups, GroupDescriptionEntries) {
  Sgpd seig(sgpd(0, "seig", {2}, cat({seigEntry(16), seigEntry(8)})));
  zq7_group_entry_info info{};
  ASSERT_EQ(zq7_group_description_entry(seig.env.com, &seig.r, 1, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.protection_word, 1u);
  EXPECT_EQ(info.per_sample_iv_size, 16);
  EXPECT_EQ(info.kid[15], 0x5A);
  // An index or record number past the end is absent, while index 0 is a bad argument because
  // numbering starts at 1.
  EXPECT_EQ(zq7_group_description_entry(seig.env.com, &seig.r, 1, 3, &info), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_group_description_entry(seig.env.com, &seig.r, 2, 1, &info), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_group_description_entry(seig.env.com, &seig.r, 1, 0, &info), ZQ7_ERR_ARGUMENT);
  uint32_t type = 0, count = 0;
  ASSERT_EQ(zq7_group_description_header(&seig.r, 1, &type, &count), ZQ7_OK);
  EXPECT_EQ(type, zq7_fourcc("seig"));
  EXPECT_EQ(count, 2u);

  // The flag is the top bit of the single byte: 0x80 gives 1 and 0x7F gives 0.
  Sgpd tele(sgpd(1, "tele", {1, 2}, Bytes{0x80, 0x7F}));
  ASSERT_EQ(zq7_group_description_entry(tele.env.com, &tele.r, 1, 1, &info), ZQ7_OK);
  EXPECT_EQ(info.level_independently_decodable, 1);
  ASSERT_EQ(zq7_group_description_entry(tele.env.com, &tele.r, 1, 2, &info), ZQ7_OK);
  EXPECT_EQ(info.level_independently_decodable, 0);

  Sgpd roll(sgpd(0, "roll", {2}, zeros(4)));
  EXPECT_EQ(zq7_group_description_entry(roll.env.com, &roll.r, 1, 1, &info), ZQ7_ERR_FORMAT);
  // The description is 4 bytes long, enough for the word and the IV size but not for the key id,
  // so it can't be decoded.
  Sgpd shortSeig(sgpd(1, "seig", {0, 1}, cat({be32(4), Bytes{0, 0, 1, 8}})));
  EXPECT_EQ(zq7_group_description_entry(shortSeig.env.com, &shortSeig.r, 1, 1, &info), ZQ7_ERR_FORMAT);
}

TEST(Zq7Groups, SampleToGroupCountIsClampedToThePayload) {
  // Version 0 has its count right after the type, and 16 bytes at 8 per entry turn 1000 into 2.
  // Version 1 puts a parameter before the count, so in the last case the 7 is taken as the
  // parameter and no count is left; the record's parameter must then stay 0.
  struct Case {
    Bytes payload;
    zq7_retcode rc;
    uint32_t count, parameter;
  } cases[] = {
      {cat({Bytes{0, 0, 0, 0, 's', 'e', 'i', 'g'}, be32(1000), zeros(16)}), ZQ7_OK, 2, 0},
      {cat({Bytes{1, 0, 0, 0, 's', 'e', 'i', 'g'}, be32(7), be32(1), zeros(8)}), ZQ7_OK, 1, 7},
      {cat({Bytes{2, 0, 0, 0, 's', 'e', 'i', 'g'}, be32(0)}), ZQ7_ERR_FORMAT, 0, 0},
      {cat({Bytes{1, 0, 0, 0, 's', 'e', 'i', 'g'}, be32(7)}), ZQ7_ERR_FORMAT, 0, 0},
  };
  for (const Case& c : cases) {
    Zq7Env env(c.payload);
    zq7_sample_to_group r{};
    EXPECT_EQ(zq7_read_sbgp(env.com, env.s(), 0, c.payload.size(), &r), c.rc);
    EXPECT_EQ(r.entry_count, c.count);
    EXPECT_EQ(r.grouping_type_parameter, c.parameter);
  }
}

TEST(Zq7Groups, TrackReferences) {
  // The second box has two bytes left after its only whole id, which must be dropped without an
  // error.
  Bytes tref = write({box("hint", cat({be32(2), be32(3)})), box("sync", cat({be32(4), Bytes{0, 0}}))}).bytes;
  struct Case {
    uint32_t type;
    std::vector<std::vector<uint32_t>> ids;
  } cases[] = {{kZq7AllTypes, {{2, 3}, {4}}}, {zq7_fourcc("sync"), {{4}}}, {zq7_fourcc("cdsc"), {}}};
  // A filter that matches no box is a success with an empty list.
  for (const Case& c : cases) {
    Zq7Env env(tref);
    zq7_track_references holder{};
    ASSERT_EQ(zq7_read_track_references(env.com, env.s(), 0, tref.size(), c.type, &holder), ZQ7_OK);
    std::vector<std::vector<uint32_t>> got;
    for (const zq7_track_reference* r = holder.head; r; r = r->next) {
      got.emplace_back();
      for (const zq7_track_id_node* id = r->ids_head; id; id = id->next) got.back().push_back(id->track_id);
    }
    EXPECT_EQ(got, c.ids) << c.type;
    zq7_release_track_references(env.com, &holder);
  }
}

TEST(Zq7Groups, UuidListsSplitTheMakersFamilyFromForeignBoxes) {
  // Of the five boxes one is not a uuid box, one has a foreign type and three belong to the
  // maker's family, two of them with the kind asked for below.
  Written w = write({makerBox("USMT"), box("free"), uuidBox({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, zeros(3)),
                     makerBox("MTSD", zeros(2)), makerBox("USMT", zeros(1))});
  Zq7Env env(w.bytes);
  zq7_holder<zq7_foreign_uuid> foreign{};
  ASSERT_EQ(zq7_read_foreign_uuids(env.com, env.s(), 0, w.bytes.size(), &foreign), ZQ7_OK);
  ASSERT_NE(foreign.head, nullptr);
  EXPECT_EQ(foreign.head, foreign.tail);
  EXPECT_EQ(foreign.head->extended_type[3], 0x0D0E0F10u);
  // The 16 type bytes are not part of the payload, which leaves the three zeros.
  EXPECT_EQ(foreign.head->payload.size, 3u);
  zq7_list_release(env.com, foreign.head, foreign.tail);
  zq7_holder<zq7_maker_uuid> maker{};
  ASSERT_EQ(zq7_read_maker_uuids(env.com, env.s(), 0, w.bytes.size(), zq7_fourcc("USMT"), &maker), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(maker.head, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(maker.tail->box.offset, w.at("uuid", 4).start);
  zq7_list_release(env.com, maker.head, maker.tail);
  // Fifteen bytes can't hold a 16-byte extended type, so the list read fails even with the filter
  // that accepts all kinds.
  Bytes shortUuid = write({box("uuid", zeros(15))}).bytes;
  Zq7Env bad(shortUuid);
  EXPECT_EQ(zq7_read_maker_uuids(bad.com, bad.s(), 0, shortUuid.size(), kZq7AllTypes, &maker), ZQ7_ERR_FORMAT);
}

TEST(Zq7Groups, ProtectionSchemeType) {
  // The records are linked by hand on the stack, so nothing here is released.
  Zq7Env env;
  zq7_scheme_record scheme{};
  scheme.scheme_type = zq7_fourcc("cenc");
  zq7_protection_record sinf{};
  sinf.scheme = &scheme;
  zq7_sample_entry plain{}, encv{};
  plain.kind = ZQ7_KIND_VISUAL_AVC;
  plain.type = zq7_fourcc("avc1");
  encv.kind = ZQ7_KIND_VISUAL_AVC;
  encv.type = zq7_fourcc("encv");
  encv.sinf_head = encv.sinf_tail = &sinf;
  plain.next = &encv;
  zq7_sample_description d{1, &plain, &encv};
  uint32_t type = 0;
  ASSERT_EQ(zq7_protection_scheme_type(&d, 1, &type), ZQ7_OK);
  EXPECT_EQ(type, zq7_fourcc("avc1"));
  ASSERT_EQ(zq7_protection_scheme_type(&d, 2, &type), ZQ7_OK);
  EXPECT_EQ(type, zq7_fourcc("cenc"));
  EXPECT_EQ(zq7_protection_scheme_type(&d, 3, &type), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_protection_scheme_type(&d, 0, &type), ZQ7_ERR_ARGUMENT);
}

}  // namespace
