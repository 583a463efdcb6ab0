/*
 * Feeds hand-built byte strings to the readers of initial object descriptors, object descriptor
 * commands and ES descriptor chains, and compares the records they fill. Nested desc calls build a
 * whole descriptor tree, which is read either through the stream of a Zq7Env or straight from
 * memory. Each test starts from a null pointer or a zeroed record and ends with the matching
 * release call. That call also follows a failed read, because the nodes read before the fault stay
 * in the record.
 */
#include "core/mp4reader/zq7_descriptors.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using boxwriter::Bytes;

// The size is a single byte, so a payload must stay below 128 bytes: a set top bit means that more
// size bytes follow.
Bytes desc(uint8_t tag, const Bytes& payload) {
  Bytes b{tag, uint8_t(payload.size())};
  boxwriter::putBytes(b, payload);
  return b;
}

TEST(Zq7Descriptors, InitialObjectDescriptor) {
  // The ID is the upper ten bits of the first two bytes: 0x004F >> 6 is 1. Bit 0x20 marks the URL
  // form; it is clear in 0x4F and set in the 0x6F of the URL case.
  Bytes iodHead{0x00, 0x4F, 0xFF, 0xFF, 0x29, 0x15, 0xFF};  // ID 1, inline flag 0
  struct Case {
    const char* name;
    Bytes body;
    zq7_retcode rc;
    bool hasTrack;
    uint32_t track;
  } cases[] = {
      {"two ES ID inclusions", desc(0x10, boxwriter::cat({iodHead, desc(0x0E, boxwriter::be32(1)), desc(0x0E, boxwriter::be32(2))})),
       ZQ7_OK, true, 1},
      {"no inclusion", desc(0x10, iodHead), ZQ7_OK, false, 0},
      {"URL form", desc(0x10, Bytes{0x00, 0x6F, 0, 0, 0, 0, 0}), ZQ7_ERR_FORMAT, false, 0},
      {"short inclusion", desc(0x10, boxwriter::cat({iodHead, desc(0x0E, Bytes{0, 1})})),
       ZQ7_ERR_FORMAT, false, 0},
      {"size never ends", Bytes{0x10, 0x80, 0x80, 0x80, 0x80, 0}, ZQ7_ERR_FORMAT, false, 0},
      {"size past the end is cut", boxwriter::cat({Bytes{0x10, 0x7F}, iodHead, desc(0x0E, boxwriter::be32(9))}),
       ZQ7_OK, true, 9},
      {"other tags skipped", boxwriter::cat({desc(0x11, Bytes{1, 2}), desc(0x10, boxwriter::cat({iodHead, desc(0x0E, boxwriter::be32(5))}))}),
       ZQ7_OK, true, 5},
  };
  for (const Case& c : cases) {
    // Three leading bytes put the descriptor at offset 3, so a reader that ignored its offset
    // would fail.
    Zq7Env env(boxwriter::cat({Bytes{0, 0, 0}, c.body}));
    zq7_iods_record* r = nullptr;
    EXPECT_EQ(zq7_read_iods(env.com, env.s(), 3, c.body.size(), &r), c.rc) << c.name;
    if (c.rc == ZQ7_OK) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->od_id, 1) << c.name;
      EXPECT_EQ(r->visual_profile_level, 0x15) << c.name;
      EXPECT_EQ(r->es_track_id != nullptr, c.hasTrack) << c.name;
      if (r->es_track_id) {
        EXPECT_EQ(*r->es_track_id, c.track) << c.name;
      }
      // A copy of the pointer is passed, so r still holds the record for the release below.
      zq7_iods_record* again = r;
      EXPECT_EQ(zq7_read_iods(env.com, env.s(), 3, c.body.size(), &again), ZQ7_ERR_INTERNAL);
    } else {
      EXPECT_EQ(r, nullptr);
    }
    zq7_release_iods(env.com, &r);
  }
}

TEST(Zq7Descriptors, ObjectDescriptorCommands) {
  // 0x005F >> 6 gives ID 1, and the nested 0x0A descriptor holds one byte, the pointer ID 4.
  Bytes od1 = desc(0x11, Bytes{0x00, 0x5F, 0x0A, 1, 4});
  Bytes od2 = desc(0x11, boxwriter::cat({Bytes{0x00, 0x9F}, desc(0x0F, Bytes{0, 1}), desc(0x0F, Bytes{0, 2})}));
  Bytes ipmp = desc(0x05, desc(0x0B, Bytes{7, 0, 9, 'd', 'a'}));
  Bytes sample = boxwriter::cat({desc(0x01, boxwriter::cat({od1, od2})), ipmp, desc(0x01, od1)});
  Zq7Env env(sample);
  zq7_od_command cmd{};
  ASSERT_EQ(zq7_read_od_command(env.com, env.s(), 0, sample.size(), &cmd), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(cmd.od_head, &n);
  EXPECT_EQ(n, 2u) << "only the first update is read";
  EXPECT_EQ(cmd.od_head->od_id, 1);
  EXPECT_EQ(cmd.od_head->pointers_head->descriptor_id, 4);
  EXPECT_EQ(cmd.od_tail->od_id, 2);
  zq7_list_count(cmd.od_tail->refs_head, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(cmd.od_tail->refs_tail->ref_index, 2u);
  ASSERT_NE(cmd.ipmp_head, nullptr);
  EXPECT_EQ(cmd.ipmp_head->ipmps_type, 9);
  EXPECT_EQ(cmd.ipmp_head->data_length, 2u);
  zq7_release_od_command(env.com, &cmd);

  // The reference inside the second descriptor has one byte where two are needed, while od1 is
  // complete.
  Bytes bad = desc(0x01, boxwriter::cat({od1, desc(0x11, Bytes{0x00, 0x9F, 0x0F, 1, 0})}));
  Zq7Env env2(bad);
  zq7_od_command partial{};
  EXPECT_EQ(zq7_read_od_command(env2.com, env2.s(), 0, bad.size(), &partial), ZQ7_ERR_FORMAT);
  EXPECT_EQ(partial.od_head, partial.od_tail) << "the nodes before the fault stay";
  zq7_release_od_command(env2.com, &partial);
}

TEST(Zq7Descriptors, EsChainWithoutDecoderSpecificInfo) {
  Zq7Env env;
  // Flags of 0 mean no optional ES fields, and 13 bytes is exactly the fixed decoder config, so
  // nothing is left for a nested descriptor.
  Bytes chain = desc(0x03, boxwriter::cat({Bytes{0, 1, 0x00}, desc(0x04, Bytes(13, 0))}));
  zq7_esds_record r{};
  ASSERT_EQ(zq7_read_es_chain(env.com, chain.data(), 0, chain.size(), &r), ZQ7_OK);
  EXPECT_NE(r.config, nullptr);
  EXPECT_EQ(r.decoder_specific, nullptr);
  zq7_release_esds(env.com, &r);
  Bytes shortConfig = desc(0x03, boxwriter::cat({Bytes{0, 1, 0x00}, desc(0x04, Bytes(12, 0))}));
  EXPECT_EQ(zq7_read_es_chain(env.com, shortConfig.data(), 0, shortConfig.size(), &r), ZQ7_ERR_FORMAT);
  zq7_release_esds(env.com, &r);
}

}  // namespace
