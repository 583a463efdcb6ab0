/*
 * Tests the zq7 readers for compact-header entries, item values, pair tables and sample
 * description boxes against bytes built in memory. Most cases put a few zero bytes before the data
 * and pass the matching start offset, so a reader that forgot to add the offset would fail. Both
 * the return codes and the parsed fields are checked, and results that hold lists are released
 * through the same env that was used to read them.
 */
#include "core/mp4reader/zq7_makermeta.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// A compact-header entry: 16-bit size, 32-bit tag, two 16-bit values, data.
Bytes compact(uint32_t tag, uint16_t first, uint16_t second, const Bytes& data) {
  // The size field counts the 10 header bytes as well, so an entry with 2 data bytes stores 12 and
  // an empty one stores 10.
  Bytes b;
  put16(b, 10 + data.size());
  put32(b, tag);
  put16(b, first);
  put16(b, second);
  putBytes(b, data);
  return b;
}

// The three entries take 12, 10 and 19 bytes. The first reader is told 2 entries and must stop
// there; the second is told 10 and must stop after the 3 that the data holds.
TEST(Zq7MakerMeta, MtdfEntriesAndMtdtItems) {
  Bytes data = cat({compact(0x41424344, 0x8005, 7, Bytes{1, 2}), compact(2, 3, 4, {}), compact(9, 0, 0, zeros(9))});
  Zq7Env env(cat({zeros(2), data}));
  zq7_holder<zq7_mtdf_entry> mtdf{};
  ASSERT_EQ(zq7_read_mtdf_entries(env.com, env.s(), 2, data.size(), 2, &mtdf), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(mtdf.head, &n);
  EXPECT_EQ(n, 2u);
  // The stored value is 0x8005. The top bit is not part of the value, which leaves 5; the item
  // reader below reports that bit as top_bit.
  EXPECT_EQ(mtdf.head->value, 5);
  EXPECT_EQ(mtdf.head->tag, 0x41424344u);
  EXPECT_EQ(mtdf.head->data_length, 2u);
  // An entry with no data bytes has a null data pointer, so data_length has to be checked before
  // data is used.
  EXPECT_EQ(mtdf.tail->data, nullptr);
  zq7_release_mtdf_entries(env.com, &mtdf);

  zq7_holder<zq7_mtdt_item> items{};
  // The last number, 8, is the largest data size that is loaded: the item of 2 bytes is in memory,
  // the one of 9 is not.
  ASSERT_EQ(zq7_read_mtdt_items(env.com, env.s(), 2, data.size(), 10, 8, &items), ZQ7_OK);
  EXPECT_EQ(items.head->top_bit, 1);
  EXPECT_EQ(items.head->value, 5);
  EXPECT_EQ(items.head->in_memory, 1u);
  EXPECT_EQ(items.tail->in_memory, 0u) << "9 bytes stay in the file";
  // 2 leading bytes, the entries of 12 and 10 bytes and the third entry's own 10-byte header put
  // its data at 34, counted from the start of the stream.
  EXPECT_EQ(items.tail->data_offset, 2 + 12 + 10 + 10u);
  zq7_release_mtdt_items(env.com, &items);

  // One whole entry is followed by 6 bytes, too few for a 10-byte header. The holder is released
  // after the failure too, since the first entry may already be in it.
  Bytes bad = cat({compact(1, 0, 0, {}), Bytes{0, 5, 0, 0, 0, 1}});
  Zq7Env env2(bad);
  EXPECT_EQ(zq7_read_mtdf_entries(env2.com, env2.s(), 0, bad.size(), 5, &mtdf), ZQ7_ERR_FORMAT);
  zq7_release_mtdf_entries(env2.com, &mtdf);
  Bytes shortHead = Bytes{0, 8, 0, 0, 0, 1, 0, 0};
  Zq7Env env3(shortHead);
  EXPECT_EQ(zq7_read_mtdt_items(env3.com, env3.s(), 0, shortHead.size(), 5, 8, &items), ZQ7_ERR_FORMAT);
}

// The value is 8 bytes: a 32-bit number, one byte, a byte that is skipped (0xEE) and a 16-bit
// number. An item of 7 bytes is therefore a format error, while a list without tag 10 reports
// absence instead.
TEST(Zq7MakerMeta, ItemValueLookup) {
  Bytes value = cat({be32(0x01020304), Bytes{5, 0xEE, 0, 6}});
  struct Case {
    const char* name;
    Bytes data;
    zq7_retcode rc;
  } cases[] = {
      {"tag 10 after tag 3", cat({compact(3, 0, 0, zeros(8)), compact(10, 0, 0, value)}), ZQ7_OK},
      {"a large item first", cat({compact(3, 0, 0, zeros(16)), compact(10, 0, 0, value)}), ZQ7_ERR_INTERNAL},
      {"no tag 10", compact(3, 0, 0, zeros(8)), ZQ7_ERR_ABSENT},
      {"short value", compact(10, 0, 0, zeros(7)), ZQ7_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    Zq7Env env(cat({zeros(4), c.data}));
    zq7_child_entry child{};
    child.body = zq7_extent{4, c.data.size()};
    // More entries are declared than any case holds, so the lookup also has to stop at the end of
    // the body.
    child.entry_count = 5;
    zq7_item_value v{};
    EXPECT_EQ(zq7_lookup_item_value(env.com, env.s(), &child, &v), c.rc) << c.name;
    if (c.rc == ZQ7_OK) {
      EXPECT_EQ(v.first, 0x01020304u);
      EXPECT_EQ(v.second, 5);
      EXPECT_EQ(v.third, 6);
    }
  }
}

TEST(Zq7MakerMeta, PairAndDescriptionTables) {
  Zq7Env env;
  // The head takes 12 bytes with the count in its last word. Each pair takes 12 more, so the 30
  // bytes after the head hold two pairs and 6 bytes left over.
  Bytes pairs = cat({be32(9), zeros(4), be32(3), be32(1), be32(2), zeros(4), be32(3), be32(4), zeros(4), zeros(6)});
  zq7_pair_table table{};
  ASSERT_EQ(zq7_read_pair_table(env.com, pairs.data(), 0, pairs.size(), &table), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(table.head, &n);
  EXPECT_EQ(n, 2u) << "3 declared, 2 whole pairs in 30 bytes";
  EXPECT_EQ(table.tail->b, 4u);
  zq7_list_release(env.com, table.head, table.tail);
  // With 11 bytes the 12-byte head itself is cut, which is an error, unlike a count that is merely
  // too large.
  EXPECT_EQ(zq7_read_pair_table(env.com, pairs.data(), 0, 11, &table), ZQ7_ERR_FORMAT);
}

// Sizes matter here: the MTHD box takes 32 bytes, dinf 36 and the stsd head 16. Up to 5 stray
// bytes at the end are accepted and 7 are refused, so this reader is stricter than one that
// ignores any rest below 8 bytes.
TEST(Zq7MakerMeta, MetadataSampleDescriptions) {
  Box mthd = fullBox("MTHD", 0, 0, cat({be32(1), be32(2), be32(3), zeros(8)}));
  Box dinf = box("dinf", {}, {fullBox("dref", 0, 0, be32(1), {fullBox("url ", 0, 1)})});
  Box stsd = fullBox("stsd", 0, 0, be32(2), {box("LBIN", zeros(8)), box("avc1", zeros(4))});
  Box mdst = fullBox("MDST", 0, 0, be32(5), {});
  mdst.payload = cat({mdst.payload, zeros(40)});
  struct Case {
    const char* name;
    Bytes data;
    zq7_retcode rc;
  } cases[] = {
      {"full", write({mthd, dinf, stsd, mdst}).bytes, ZQ7_OK},
      {"5 stray bytes", cat({write({mthd}).bytes, zeros(5)}), ZQ7_OK},
      {"7 stray bytes", cat({write({mthd}).bytes, zeros(7)}), ZQ7_ERR_FORMAT},
      {"dinf without dref", write({box("dinf", zeros(4))}).bytes, ZQ7_OK},
      {"MTHD of 23 bytes", write({fullBox("MTHD", 0, 0, zeros(19))}).bytes, ZQ7_ERR_FORMAT},
      {"stsd version 1", write({fullBox("stsd", 1, 0, be32(0))}).bytes, ZQ7_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    Zq7Env env(cat({zeros(3), c.data}));
    zq7_holder<zq7_mtsm_description> h{};
    EXPECT_EQ(zq7_read_mtsm_description(env.com, env.s(), 3, c.data.size(), &h), c.rc) << c.name;
    if (std::string(c.name) == "full") {
      const zq7_mtsm_description& d = *h.head;
      ASSERT_NE(d.header, nullptr);
      EXPECT_EQ(d.header->third, 3u);
      ASSERT_NE(d.data_references, nullptr);
      EXPECT_NE(d.data_references->head, nullptr);
      ASSERT_NE(d.samples, nullptr);
      EXPECT_EQ(d.samples->head->kind, ZQ7_KIND_META);
      EXPECT_EQ(d.samples->tail->kind, ZQ7_KIND_NONE);
      // After the 3 leading bytes, MTHD, dinf and the stsd head comes LBIN with an 8-byte box
      // header and 8 bytes of its own, which gives 103.
      EXPECT_EQ(d.samples->head->after_head.offset, 3 + 32 + 36 + 16 + 8 + 8u) << "absolute position";
      uint32_t n = 0;
      zq7_list_count(d.table->head, &n);
      EXPECT_EQ(n, 2u) << "5 declared, 2 whole entries";
    }
    if (std::string(c.name) == "dinf without dref") {
      EXPECT_EQ(h.head->data_references, nullptr);
    }
    // Runs for failed cases as well, because a description may be partly built when the error is
    // found.
    zq7_release_mtsm_descriptions(env.com, &h);
  }
}

}  // namespace
