/*
 * Builds sample entries from hand-made boxes, parses them from an in-memory stream and checks the
 * chosen kind, the child values, the subtitle strings and the return codes. The fixture parses in
 * its constructor and releases the description in its destructor. That release has to come before
 * the environment is destroyed, because the environment then checks that no memory is still held;
 * error cases therefore test cleanup as well.
 */
#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// Lets the header claim a size that differs from the content, for children that are too small or
// run past their parent.
Box declared(Box b, uint64_t size) {
  b.declaredSize = size;
  return b;
}

// The fixed part of a visual entry takes 78 bytes and child boxes follow it directly. Fields are
// big-endian, so byte 25 is the low byte of the width.
Bytes visualHead() {
  Bytes b(78, 0);
  b[7] = 1;
  b[25] = 64;  // width 64
  b[27] = 48;
  return b;
}
// The fixed part takes 28 bytes. The rate at byte 24 is 16.16 fixed point, so 0xBB80 in its upper
// half means 48000.
Bytes audioHead() {
  Bytes b(28, 0);
  b[7] = 1, b[17] = 2, b[19] = 16, b[24] = 0xBB, b[25] = 0x80;
  return b;
}
// The lengths nest: 26 covers 7 bytes of ES fields plus the 19 bytes of the decoder configuration,
// whose own 17 covers 13 fixed bytes and the 4 bytes of the 0x05 descriptor. Changing a field
// means adjusting the lengths around it.
Bytes esdsBody() {
  // ES descriptor with depends-on and OCR set, then a decoder configuration and its 0x05.
  return Bytes{0, 0, 0, 0, 0x03, 26, 0, 1, 0xA0, 0, 2, 0, 3, 0x04, 17, 0x40, 0x15, 0, 0, 0,
               0, 0, 0, 1, 0, 0, 0, 2, 0x05, 2, 0x12, 0x10};
}
Box avcC(uint8_t profile, Bytes tail = {}) {
  return box("avcC", cat({Bytes{1, profile, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 1, 1, 0, 1, 0x68}, tail}));
}
Box sinf(const std::string& format, const std::string& scheme) {
  Bytes schm = cat({Bytes{0, 0, 0, 0}, Bytes(scheme.begin(), scheme.end()), be32(0x10000)});
  Bytes tenc = cat({Bytes{0, 0, 0, 0, 0, 0, 1, 16}, Bytes(16, 0xAB)});
  return box("sinf", {}, {box("frma", Bytes(format.begin(), format.end())), box("schm", schm),
                          box("schi", {}, {box("tenc", tenc)})});
}

struct Entries {
  Zq7Env env;
  zq7_sample_description holder{};
  zq7_retcode rc;
  Written w;
  // Four filler bytes precede the entries, so an expected stream offset is the writer's offset
  // plus 4, and mixing up relative and absolute positions shows. With the default count of 100,
  // the end of the data stops the parsing.
  Entries(const std::vector<Box>& entries, uint64_t handler, uint32_t count = 100)
      : w(write(entries)) {
    env.stream.data = cat({zeros(4), w.bytes});
    rc = zq7_read_sample_description(env.com, env.s(), 4, w.bytes.size(), handler, count, &holder);
  }
  ~Entries() { zq7_release_sample_description(env.com, &holder); }
  const zq7_sample_entry& at(uint32_t n) {
    zq7_sample_entry* e = nullptr;
    EXPECT_EQ(zq7_list_nth_a(holder.head, n, &e), ZQ7_OK);
    return *e;
  }
};

constexpr uint64_t vide = zq7_fourcc("vide"), soun = zq7_fourcc("soun");

// When two configuration boxes are present the earlier one fixes the kind: avcC then esds gives
// AVC, esds then avcC gives plain visual. The BKDT row passes with a child of size 3 because its
// children are not read, while a child of size 5 under avc1 is a format error. In the second SPS
// row, 0xE2 announces two sets and the second claims 9 bytes where none follow.
TEST(Zq7Stsd, KindsFollowTheHandlerAndTheChildrenTaken) {
  struct Case {
    const char* name;
    Box entry;
    uint64_t handler;
    zq7_retcode rc;
    uint32_t kind;
  } cases[] = {
      {"avcC before esds", box("avc1", visualHead(), {avcC(77), box("esds", esdsBody())}), vide,
       ZQ7_OK, ZQ7_KIND_VISUAL_AVC},
      {"esds before avcC", box("mp4v", visualHead(), {box("esds", esdsBody()), avcC(77)}), vide,
       ZQ7_OK, ZQ7_KIND_VISUAL},
      {"esds then dac3", box("mp4a", audioHead(), {box("esds", esdsBody()), box("dac3", Bytes{0x10, 0x3D, 0xC0})}),
       soun, ZQ7_OK, ZQ7_KIND_AUDIO},
      {"dac3", box("ac-3", audioHead(), {box("dac3", Bytes{0x10, 0x3D, 0xC0})}), soun, ZQ7_OK,
       ZQ7_KIND_AUDIO_AC3},
      {"dec3", box("ec-3", audioHead(), {box("dec3", Bytes{0x01, 0x20, 0x20, 0x0F, 0x02, 0x01})}),
       soun, ZQ7_OK, ZQ7_KIND_AUDIO_EAC3},
      {"ddts", box("dtsc", audioHead(), {box("ddts", zeros(20))}), soun, ZQ7_OK, ZQ7_KIND_AUDIO_DTS},
      {"ddts short", box("dtsc", audioHead(), {box("ddts", zeros(19))}), soun, ZQ7_ERR_FORMAT, 0},
      {"dec3 missing its sixth byte", box("ec-3", audioHead(), {box("dec3", Bytes{0, 0, 0, 0, 2})}),
       soun, ZQ7_ERR_FORMAT, 0},
      {"GRAP with 3STP", box("GRAP", zeros(32), {box("3STP", Bytes{0x21, 0, 1, 0, 2, 0, 3})}),
       zq7_fourcc("GRAP"), ZQ7_OK, ZQ7_KIND_GRAP_3STP},
      {"GRAP short 3STP", box("GRAP", zeros(32), {box("3STP", Bytes{0x41})}), zq7_fourcc("GRAP"),
       ZQ7_ERR_FORMAT, 0},
      {"text track", box("tx3g", zeros(3)), zq7_fourcc("text"), ZQ7_OK, ZQ7_KIND_NONE},
      {"BKDT children unread", box("BKDT", zeros(12), {declared(box("free"), 3)}), zq7_fourcc("BKDT"),
       ZQ7_OK, ZQ7_KIND_BKDT},
      {"derived mp4v", box("mp4v", visualHead()), kZq7DeriveHandler, ZQ7_OK, ZQ7_KIND_VISUAL},
      {"derived LBIN", box("LBIN", zeros(8)), kZq7DeriveHandler, ZQ7_OK, ZQ7_KIND_META},
      {"derived avc1 keeps only its type", box("avc1", zeros(2)), kZq7DeriveHandler, ZQ7_OK,
       ZQ7_KIND_NONE},
      {"visual head short", box("avc1", zeros(77)), vide, ZQ7_ERR_FORMAT, 0},
      {"child size 5", box("avc1", visualHead(), {declared(box("free"), 5)}), vide, ZQ7_ERR_FORMAT, 0},
      {"child past the entry is cut", box("avc1", visualHead(), {declared(avcC(77), 4000)}), vide,
       ZQ7_OK, ZQ7_KIND_VISUAL_AVC},
      {"avcC second SPS past the end", box("avc1", visualHead(), {box("avcC", Bytes{1, 77, 0, 30, 0xFF, 0xE2, 0, 1, 0x67, 0, 9})}),
       vide, ZQ7_ERR_FORMAT, 0},
      {"esds version 1", box("mp4a", audioHead(), {box("esds", Bytes{1, 0, 0, 0})}), soun,
       ZQ7_ERR_FORMAT, 0},
      {"uuid child of 15 bytes", box("avc1", visualHead(), {box("uuid", zeros(15))}), vide,
       ZQ7_ERR_FORMAT, 0},
      {"sinf schm version 1", box("encv", visualHead(), {box("sinf", {}, {fullBox("schm", 1, 0, zeros(8))})}),
       vide, ZQ7_ERR_FORMAT, 0},
  };
  for (const Case& c : cases) {
    Entries e({c.entry}, c.handler);
    EXPECT_EQ(e.rc, c.rc) << c.name;
    if (c.rc == ZQ7_OK) {
      EXPECT_EQ(e.at(1).kind, c.kind) << c.name;
      EXPECT_EQ(e.at(1).type, zq7_be32(reinterpret_cast<const uint8_t*>(c.entry.type.data())))
          << c.name;
    } else {
      // The entry that failed must not be left in the list, even partly filled.
      EXPECT_EQ(e.holder.head, nullptr) << c.name;
    }
  }
}

TEST(Zq7Stsd, ChildRecordsHoldTheirValues) {
  Box avc1 = box("encv", visualHead(),
                 {avcC(100, {1, 0, 0, 0}), sinf("avc1", "cenc"), sinf("avc1", "cbcs"),
                  makerBox("3DDS", Bytes{7, 8, 9}), box("rinf", {}, {box("frma", Bytes{'a', 'v', 'c', '1'}),
                                                                    box("schi", {}, {fullBox("stvi", 0, 0, cat({be32(3), be32(4), be32(2), Bytes{5, 6}}))})})});
  Box ac3 = box("ac-3", audioHead(), {box("dac3", Bytes{0x10, 0x3D, 0xC0}), box("btrt", zeros(12))});
  Box mp4a = box("mp4a", audioHead(), {box("esds", esdsBody())});
  Entries v({avc1}, vide);
  ASSERT_EQ(v.rc, ZQ7_OK);
  const zq7_sample_entry& e = v.at(1);
  EXPECT_EQ(e.width, 64);
  ASSERT_NE(e.avc, nullptr);
  EXPECT_EQ(e.avc->has_extension, 1u);
  ASSERT_NE(e.sinf_head, nullptr);
  EXPECT_EQ(e.sinf_head->scheme->scheme_type, zq7_fourcc("cenc"));
  EXPECT_EQ(e.sinf_tail->scheme->scheme_type, zq7_fourcc("cbcs"));
  EXPECT_EQ(e.sinf_head->tenc->default_iv_size, 16);
  EXPECT_EQ(e.sinf_head->box.offset, 4 + v.w.at("encv/sinf").start);
  EXPECT_EQ(e.stereo_extension_length, 3u);
  ASSERT_NE(e.rinf, nullptr);
  EXPECT_EQ(e.rinf->original_format, zq7_fourcc("avc1"));
  ASSERT_NE(e.rinf->stvi, nullptr);
  EXPECT_EQ(e.rinf->stvi->single_view_allowed, 3);
  EXPECT_EQ(e.rinf->stvi->indication[1], 6);

  Entries a({ac3, mp4a, ac3}, soun, 2);
  ASSERT_EQ(a.rc, ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(a.holder.head, &n);
  EXPECT_EQ(n, 2u) << "the declared count limits the entries";
  // The bytes 10 3D C0 split from the top bit into fields of 2, 5, 3, 3, 1 and 5 bits: 00, 01000,
  // 000, 111, 1, 01110.
  const zq7_ac3_config& d = *a.at(1).dac3;
  EXPECT_EQ(std::vector<int>({d.fscod, d.bsid, d.bsmod, d.acmod, d.lfeon, d.bit_rate_code}),
            std::vector<int>({0, 8, 0, 7, 1, 14}));
  EXPECT_EQ(a.at(1).btrt, nullptr) << "btrt belongs to subtitle entries";
  EXPECT_EQ(a.at(1).after_head.offset, 4 + a.w.at("ac-3").payloadOffset + 28);
  const zq7_esds_record& es = *a.at(2).esds;
  ASSERT_NE(es.config, nullptr);
  EXPECT_EQ(es.config->avg_bitrate, 2u);
  EXPECT_EQ(es.decoder_specific_length, 2u);
  EXPECT_EQ(es.decoder_specific[0], 0x12);
}

TEST(Zq7Stsd, SubtitleStringsAreCopiedWithTheirTerminators) {
  // After 8 fixed bytes come "ns", an empty string and "x". Each length counts the NUL, giving 3,
  // 1 and 2, and btrt is found only if exactly those 6 bytes are consumed.
  Entries s({box("stpp", cat({zeros(8), Bytes{'n', 's', 0, 0, 'x', 0}}), {box("btrt", cat({be32(1), be32(2), be32(3)}))})},
            zq7_fourcc("subt"));
  ASSERT_EQ(s.rc, ZQ7_OK);
  const zq7_sample_entry& e = s.at(1);
  EXPECT_EQ(e.kind, ZQ7_KIND_SUBTITLE);
  EXPECT_EQ(std::vector<uint64_t>(e.string_lengths, e.string_lengths + 3), std::vector<uint64_t>({3, 1, 2}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.strings[0])), "ns");
  ASSERT_NE(e.btrt, nullptr);
  EXPECT_EQ(e.btrt->avg_bitrate, 3u);
}

TEST(Zq7Stsd, EveryTruncationAndAllocationFailureIsClean) {
  Box entry = box("encv", visualHead(), {avcC(100, {1, 0, 0, 1, 0, 1, 0x6D}), sinf("avc1", "cenc"),
                                         box("esds", esdsBody())});
  Bytes full = write({entry}).bytes;
  // The size passed equals the bytes present, so a cut may give success or a format error but not
  // a stream error. The loop starts at 8, the length of a plain box header.
  for (size_t n = 8; n <= full.size(); ++n) {
    Zq7Env env(Bytes(full.begin(), full.begin() + long(n)));
    zq7_sample_description d{};
    zq7_retcode rc = zq7_read_sample_description(env.com, env.s(), 0, n, vide, 1, &d);
    EXPECT_TRUE(rc == ZQ7_OK || rc == ZQ7_ERR_FORMAT) << n << ": " << rc;
    zq7_release_sample_description(env.com, &d);
  }
  for (int64_t ok = 0;; ++ok) {
    Zq7Env env(full);
    // Creating the context has already made calls, so they are added to the limit. Each round
    // allows one more allocation, until the whole entry parses.
    env.stats.failAfter = int64_t(env.stats.calls) + ok;
    zq7_sample_description d{};
    zq7_retcode rc = zq7_read_sample_description(env.com, env.s(), 0, full.size(), vide, 1, &d);
    zq7_release_sample_description(env.com, &d);
    if (rc == ZQ7_OK) break;
    ASSERT_EQ(rc, ZQ7_ERR_MEMORY) << ok;
  }
}

}  // namespace
