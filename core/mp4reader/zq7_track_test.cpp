/*
 * Exercises the readers for edit lists, item locations, metadata children, data references and box
 * lists, and the getters on top of them. Payloads are written by hand or by the box writer and
 * then parsed from memory. Many inputs declare more than they contain, to show that readers stop
 * at the last whole entry. Lists have to be released before their environment goes out of scope,
 * since that is where leaks are reported.
 */
#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_track.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

TEST(Zq7Track, EditListEntries) {
  Bytes v0 = cat({be32(100), be32(0xFFFFFFFF), Bytes{0, 1, 0, 0}, be32(50), be32(7), Bytes{0, 1, 0, 0}, zeros(6)});
  Zq7Env env(v0);
  zq7_edit_list list{};
  ASSERT_EQ(zq7_read_edit_list(env.com, env.s(), 0, v0.size(), 0, 5, &list), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(list.head, &n);
  EXPECT_EQ(n, 2u) << "5 declared, 2 whole entries in 30 bytes";
  EXPECT_EQ(list.head->media_time, -1);
  EXPECT_EQ(list.head->media_rate_integer, 1);
  EXPECT_EQ(list.tail->segment_duration, 50u);
  zq7_list_release(env.com, list.head, list.tail);

  // Values that need the full width: the duration is 2^32, which 32 bits cannot hold, and the
  // media time ends in FE, which is -2 as a signed 64-bit number.
  Bytes v1 = cat({Bytes{0, 0, 0, 1, 0, 0, 0, 0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Bytes{0, 2, 0x80, 0}});
  Zq7Env env1(v1);
  ASSERT_EQ(zq7_read_edit_list(env1.com, env1.s(), 0, v1.size(), 1, 1, &list), ZQ7_OK);
  EXPECT_EQ(list.head->segment_duration, 1ull << 32);
  EXPECT_EQ(list.head->media_time, -2);
  EXPECT_EQ(list.head->media_rate_fraction, int16_t(0x8000));
  zq7_list_release(env1.com, list.head, list.tail);
  // An unknown version is refused as a bad argument, before any entry is made.
  EXPECT_EQ(zq7_read_edit_list(env1.com, env1.s(), 0, v1.size(), 2, 1, &list), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Track, ItemLocations) {
  struct Case {
    const char* name;
    Bytes payload;
    zq7_retcode rc;
    // In the row cut by the box, 26 bytes hold the 8-byte header, a 6-byte item head and one
    // 8-byte extent. The 4 bytes left fit neither another extent nor the second item's head, so
    // one item with one extent is expected.
    std::vector<std::vector<uint64_t>> extents;  // index, offset, length per extent, per item
  } cases[] = {
      {"v1 4/8/0/4", cat({Bytes{1, 0, 0, 0, 0x48, 0x04, 0, 1}, Bytes{0, 5, 0, 1, 0, 0, 0, 1},
                          be32(9), be32(100), be32(0), be32(20)}),
       ZQ7_OK, {{9, 100, 20}}},
      {"v0 with base offset", cat({Bytes{0, 0, 0, 0, 0x44, 0x40, 0, 1}, Bytes{0, 5, 0, 0}, be32(1000), Bytes{0, 2},
                                   be32(1), be32(2), be32(3), be32(4)}),
       ZQ7_OK, {{0, 1, 2, 0, 3, 4}}},
      {"extents cut by the box", cat({Bytes{0, 0, 0, 0, 0x44, 0x00, 0, 2}, Bytes{0, 5, 0, 0, 0, 3}, be32(1), be32(2), be32(3)}),
       ZQ7_OK, {{0, 1, 2}}},
      {"length size 2", Bytes{0, 0, 0, 0, 0x42, 0x00, 0, 0}, ZQ7_ERR_FORMAT, {}},
      {"version 2", Bytes{2, 0, 0, 0, 0x44, 0x00, 0, 0}, ZQ7_ERR_FORMAT, {}},
      {"7 bytes", Bytes{0, 0, 0, 0, 0x44, 0x00, 0}, ZQ7_ERR_FORMAT, {}},
  };
  for (const Case& c : cases) {
    Zq7Env env(c.payload);
    // Zeroed because the reader leaves it alone on failure; the error rows then compare an empty
    // list with an empty list.
    zq7_iloc iloc{};
    EXPECT_EQ(zq7_read_iloc(env.com, env.s(), 0, c.payload.size(), &iloc), c.rc) << c.name;
    std::vector<std::vector<uint64_t>> got;
    for (const zq7_iloc_item* i = iloc.head; i; i = i->next) {
      got.emplace_back();
      for (const zq7_iloc_extent* x = i->extents_head; x; x = x->next)
        got.back().insert(got.back().end(), {x->index, x->offset, x->length});
    }
    EXPECT_EQ(got, c.extents) << c.name;
    if (iloc.head && std::string(c.name) == "v0 with base offset") {
      EXPECT_EQ(iloc.head->base_offset, 1000u);
    }
    zq7_release_iloc_items(env.com, iloc.head, iloc.tail);
  }
}

TEST(Zq7Track, MetaChildren) {
  // The second "xml " box has a version that would be refused if it were parsed. Reading succeeds
  // because only the first one counts, and the same box on its own fails further down.
  Written w = write({fullBox("hdlr", 0, 0, cat({zeros(4), Bytes{'n', 'r', 't', 'm'}, zeros(12)})),
                     fullBox("xml ", 0, 0, Bytes{'<', 'a', '/', '>'}), box("idat", zeros(3)),
                     fullBox("iloc", 0, 0, cat({Bytes{0x44, 0x00, 0, 1}, Bytes{0, 1, 0, 0, 0, 1}, be32(5), be32(6)})),
                     fullBox("xml ", 1, 0)});
  Zq7Env env(w.bytes);
  zq7_metadata_record r{};
  ASSERT_EQ(zq7_read_meta_children(env.com, env.s(), 0, w.bytes.size(), &r), ZQ7_OK);
  EXPECT_EQ(r.handler_type, zq7_fourcc("nrtm"));
  // The text starts 4 bytes into the payload, after version and flags.
  EXPECT_EQ(r.xml_text, (zq7_extent{w.at("xml ").payloadOffset + 4, 4}));
  EXPECT_EQ(r.idat_payload.size, 3u);
  EXPECT_EQ(r.offset_size, 4);
  ASSERT_NE(r.items_head, nullptr);
  EXPECT_EQ(r.items_head->extents_head->length, 6u);
  zq7_release_metadata_record(env.com, &r);

  Bytes bad = write({fullBox("xml ", 1, 0)}).bytes;
  Zq7Env env2(bad);
  zq7_metadata_record r2{};
  EXPECT_EQ(zq7_read_meta_children(env2.com, env2.s(), 0, bad.size(), &r2), ZQ7_ERR_FORMAT);
}

TEST(Zq7Track, DataReferences) {
  // In order: flags 1 without a location, an empty location, "ab", a urn with only a name, a urn
  // with both strings, and a type the reader does not know.
  Written w = write({fullBox("url ", 0, 1), fullBox("url ", 0, 0, Bytes{0}), fullBox("url ", 0, 0, Bytes{'a', 'b', 0}),
                     fullBox("urn ", 0, 0, Bytes{'n', 0}), fullBox("urn ", 0, 0, Bytes{'n', 0, 'l', 'o', 'c', 0}),
                     box("alis", zeros(4))});
  Zq7Env env(w.bytes);
  zq7_dref_list list{};
  // Ten entries are declared and six are present, so the end of the data stops the reader without
  // an error.
  ASSERT_EQ(zq7_read_data_references(env.com, env.s(), 0, w.bytes.size(), 10, &list), ZQ7_OK);
  std::vector<std::pair<uint64_t, uint64_t>> lengths;
  for (const zq7_dref_entry* e = list.head; e; e = e->next) lengths.emplace_back(e->first_length, e->second_length);
  EXPECT_EQ(lengths, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}, {3, 0}, {2, 0}, {2, 4}, {0, 0}}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list.head->next->next->first)), "ab");
  EXPECT_EQ(list.tail->type, zq7_fourcc("alis")) << "unknown types keep their place";
  zq7_release_data_references(env.com, &list);

  struct Case {
    const char* name;
    Box entry;
  } bad[] = {{"url version 1", fullBox("url ", 1, 0)}, {"urn of 4 bytes", fullBox("urn ", 0, 0)},
             {"url of 3 bytes", box("url ", zeros(3))}};
  // A good entry comes first in each round, to see that the failure of the second neither removes
  // it nor leaks memory.
  for (const Case& c : bad) {
    Bytes bytes = write({fullBox("url ", 0, 1), c.entry}).bytes;
    Zq7Env e(bytes);
    zq7_dref_list l{};
    EXPECT_EQ(zq7_read_data_references(e.com, e.s(), 0, bytes.size(), 2, &l), ZQ7_ERR_FORMAT) << c.name;
    EXPECT_EQ(l.head, l.tail) << c.name << ": the entry before stays";
    zq7_release_data_references(e.com, &l);
  }
}

TEST(Zq7Track, BoxListSkipsTheExtendedTypeOfUuidBoxes) {
  Written w = write({box("free", zeros(2)), makerBox("USMT", zeros(5)), box("mdat")});
  Zq7Env env(w.bytes);
  zq7_box_list list{};
  ASSERT_EQ(zq7_read_box_list(env.com, env.s(), 0, w.bytes.size(), &list), ZQ7_OK);
  ASSERT_NE(list.head, nullptr);
  // The 16 bytes skipped are the extended type at the start of the payload, which leaves the 5
  // bytes of content.
  EXPECT_EQ(list.head->next->payload_offset, w.at("uuid").payloadOffset + 16);
  EXPECT_EQ(list.head->next->payload_size, 5u);
  EXPECT_EQ(list.tail->type, zq7_fourcc("mdat"));
  zq7_list_release(env.com, list.head, list.tail);
  // Ten bytes cannot hold the extended type, so the box is refused.
  Bytes bad = write({box("uuid", zeros(10))}).bytes;
  Zq7Env env2(bad);
  EXPECT_EQ(zq7_read_box_list(env2.com, env2.s(), 0, bad.size(), &list), ZQ7_ERR_FORMAT);
}

TEST(Zq7Track, DataReferenceAndSubtitleGetters) {
  Written w = write({fullBox("url ", 0, 0, Bytes{'a', 'b', 0}), fullBox("urn ", 0, 0, Bytes{'n', 0}), box("alis")});
  Zq7Env env(w.bytes);
  zq7_dref_list list{};
  ASSERT_EQ(zq7_read_data_references(env.com, env.s(), 0, w.bytes.size(), 3, &list), ZQ7_OK);
  zq7_dref_info info{};
  ASSERT_EQ(zq7_dref_entry_info(list.head, &info), ZQ7_OK);
  EXPECT_EQ(info.location_length, 3u);
  // Filled with 9 so that any write by the refused call would show.
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(zq7_dref_location(env.com, list.head, buf, 2), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(buf[0], 9) << "a short buffer is left untouched";
  ASSERT_EQ(zq7_dref_location(env.com, list.head, buf, 4), ZQ7_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "ab");
  EXPECT_EQ(zq7_dref_location(env.com, list.head->next, buf, 4), ZQ7_ERR_ABSENT) << "urn without location";
  EXPECT_EQ(zq7_dref_location(env.com, list.tail, buf, 4), ZQ7_ERR_KIND);
  zq7_release_data_references(env.com, &list);

  // Built by hand on the stack with borrowed arrays, so it must not be passed to a release
  // function.
  zq7_sample_entry e{};
  uint8_t ns[] = {'n', 0}, empty[] = {0};
  e.strings[0] = ns;
  e.string_lengths[0] = 2;
  e.strings[1] = empty;
  e.string_lengths[1] = 1;
  uint8_t a[4] = {}, b[1] = {7};
  // The empty string just fits a capacity of 1, as its length is its NUL. The third string is
  // absent, but with capacity 0 it is not asked for; the last request below does ask for it and
  // fails.
  zq7_string_buffer out[3] = {{4, a}, {1, b}, {0, nullptr}};
  ASSERT_EQ(zq7_subtitle_strings(env.com, &e, out), ZQ7_OK);
  EXPECT_EQ(a[0], 'n');
  EXPECT_EQ(b[0], 0);
  zq7_string_buffer missing[3] = {{4, nullptr}, {0, nullptr}, {0, nullptr}};
  EXPECT_EQ(zq7_subtitle_strings(env.com, &e, missing), ZQ7_ERR_ARGUMENT);
  zq7_string_buffer third[3] = {{0, nullptr}, {0, nullptr}, {4, a}};
  EXPECT_EQ(zq7_subtitle_strings(env.com, &e, third), ZQ7_ERR_ABSENT);
}

}  // namespace
