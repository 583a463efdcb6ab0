#include "core/mp4reader/zq7_fields.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using boxwriter::Bytes;

// Runs one reader at offset 2 of the bytes (so positions are not mistaken for 0) and
// reports the result code, one field and the rest position.
struct Outcome {
  zq7_retcode rc;
  uint64_t value;
  uint64_t rest;
};

template <typename Record, typename Read, typename Field>
Outcome run(Zq7Env& env, const Bytes& bytes, Read read, Field field) {
  Bytes buf = boxwriter::cat({Bytes{0xEE, 0xEE}, bytes});
  Record r{};
  zq7_retcode rc = read(env.com, buf.data(), 2, bytes.size(), &r);
  Outcome o{rc, rc == ZQ7_OK ? uint64_t(field(r)) : 0, rc == ZQ7_OK ? r.rest_pos - 2 : 0};
  if constexpr (std::is_same_v<Record, zq7_es_descriptor>) zq7_release_es_descriptor(env.com, &r);
  if constexpr (std::is_same_v<Record, zq7_ipmp_descriptor>) zq7_release_ipmp_descriptor(env.com, &r);
  if constexpr (std::is_same_v<Record, zq7_stvi>) zq7_release_stvi(env.com, &r);
  if constexpr (std::is_same_v<Record, zq7_avc_config>) zq7_release_avc_config(env.com, &r);
  return o;
}

#define CASE(name, bytes, reader, record, expr, rc, value, rest)                                  \
  {name, [](Zq7Env& e) {                                                                          \
     return run<record>(e, bytes, reader, [](const record& r) { (void)r; return expr; });                 \
   }, rc, value, rest}

struct Case {
  const char* name;
  Outcome (*go)(Zq7Env&);
  zq7_retcode rc;
  uint64_t value;
  uint64_t rest;
};

Bytes avc(uint8_t profile, std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps,
          const Bytes& tail, uint8_t spsCount = 0xFF) {
  Bytes b{1, profile, 0, 30, 0xFF, uint8_t(0xE0 | (spsCount == 0xFF ? sps.size() : spsCount))};
  for (const Bytes& s : sps) boxwriter::put16(b, s.size()), boxwriter::putBytes(b, s);
  b.push_back(uint8_t(pps.size()));
  for (const Bytes& p : pps) boxwriter::put16(b, p.size()), boxwriter::putBytes(b, p);
  boxwriter::putBytes(b, tail);
  return b;
}

TEST(Zq7Fields, ReadersCheckLengthsVersionsAndFlags) {
  const Case cases[] = {
      CASE("iod", (Bytes{0x00, 0x4F, 1, 2, 3, 4, 5, 9}), zq7_read_iod_head, zq7_iod_head,
           r.visual_profile_level, ZQ7_OK, 4, 7),
      CASE("iod with URL_Flag", (Bytes{0x00, 0x6F, 1, 2, 3, 4, 5}), zq7_read_iod_head, zq7_iod_head,
           0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("iod short", (Bytes{0x00, 0x4F, 1, 2, 3, 4}), zq7_read_iod_head, zq7_iod_head, 0,
           ZQ7_ERR_FORMAT, 0, 0),
      CASE("od with URL_Flag", (Bytes{0x00, 0x20}), zq7_read_od_head, zq7_od_head, 0, ZQ7_ERR_FORMAT,
           0, 0),
      CASE("es id inc", (Bytes{0, 0, 1, 2}), zq7_read_es_id_inc, zq7_es_id_inc, r.track_id, ZQ7_OK,
           258, 4),
      CASE("stsd v1", (Bytes{1, 0, 0, 0, 0, 0, 0, 1}), zq7_read_stsd_head, zq7_stsd_head, 0,
           ZQ7_ERR_FORMAT, 0, 0),
      CASE("ipmp descriptor copies its data", (Bytes{7, 0x12, 0x34, 9, 9, 9}),
           zq7_read_ipmp_descriptor, zq7_ipmp_descriptor, r.data_length * 1000 + r.data[2], ZQ7_OK,
           3009, 6),
      CASE("visual", ([] {
             Bytes b(78, 0);
             b[7] = 1, b[24] = 0x07, b[25] = 0x80, b[75] = 0x18;
             return b;
           }()),
           zq7_read_visual_entry, zq7_visual_entry, r.width * 100 + r.depth, ZQ7_OK, 192024, 78),
      CASE("visual short", Bytes(77, 0), zq7_read_visual_entry, zq7_visual_entry, 0, ZQ7_ERR_FORMAT,
           0, 0),
      CASE("audio", ([] {
             Bytes b(28, 0);
             b[17] = 2, b[19] = 16, b[24] = 0xBB, b[25] = 0x80;
             return b;
           }()),
           zq7_read_audio_entry, zq7_audio_entry, r.samplerate >> 16, ZQ7_OK, 48000, 28),
      CASE("audio short rate", ([] {
             Bytes b(28, 0);
             b[24] = 0xBB, b[25] = 0x80;
             return b;
           }()),
           zq7_read_audio_entry_short, zq7_audio_entry, r.samplerate, ZQ7_OK, 48000, 28),
      CASE("subt", (boxwriter::cat({Bytes(8, 0), Bytes{'n', 's', 0, 0, 'a', 0, 1}})),
           zq7_read_subtitle_entry, zq7_subtitle_entry,
           r.name_space.length * 100 + r.schema_location.length * 10 + r.auxiliary_mime_types.length,
           ZQ7_OK, 312, 14),
      CASE("subt empty strings", (boxwriter::cat({Bytes(8, 0), Bytes{0, 0, 0}})),
           zq7_read_subtitle_entry, zq7_subtitle_entry, r.schema_location.pos - 2, ZQ7_OK, 9, 11),
      CASE("subt nothing after the first string", (boxwriter::cat({Bytes(8, 0), Bytes{'n', 0}})),
           zq7_read_subtitle_entry, zq7_subtitle_entry, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("subt unterminated", (boxwriter::cat({Bytes(8, 0), Bytes{0, 0, 'x'}})),
           zq7_read_subtitle_entry, zq7_subtitle_entry, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("esds v1", (Bytes{1, 0, 0, 0}), zq7_read_esds_head, zq7_esds_head, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("ES descriptor all options", (Bytes{0, 1, 0xE0, 0, 5, 2, 'a', 'b', 0, 7, 0x04}),
           zq7_read_es_descriptor, zq7_es_descriptor,
           r.depends_on_es_id * 1000 + r.url_length * 100 + r.ocr_es_id, ZQ7_OK, 5207, 10),
      CASE("ES descriptor URL past the end", (Bytes{0, 1, 0x40, 5, 'a', 'b'}),
           zq7_read_es_descriptor, zq7_es_descriptor, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("ES descriptor OCR missing", (Bytes{0, 1, 0x60, 1, 'a', 0}), zq7_read_es_descriptor,
           zq7_es_descriptor, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("decoder config", (Bytes{0x40, 0x15, 0, 0x10, 0, 0, 1, 0xF4, 0, 0, 0, 0xFA, 0}),
           zq7_read_decoder_config, zq7_decoder_config,
           r.object_type_indication * 100000000ull + r.buffer_size_db * 10000ull + r.avg_bitrate / 1000,
           ZQ7_OK, 64u * 100000000ull + 4096 * 10000ull + 64, 13),
      CASE("3STP mode 0", (Bytes{0x1F}), zq7_read_stereo_property, zq7_stereo_property, r.value,
           ZQ7_OK, 31, 1),
      CASE("3STP mode 1", (Bytes{0x21, 0, 1, 0, 2, 0, 3}), zq7_read_stereo_property,
           zq7_stereo_property, r.mode * 10 + r.values[2], ZQ7_OK, 13, 7),
      CASE("3STP mode 2 short", (Bytes{0x41, 0, 1}), zq7_read_stereo_property, zq7_stereo_property,
           0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("schm of 12 bytes with flags 1", (Bytes{0, 0, 0, 1, 'c', 'e', 'n', 'c', 0, 1, 0, 0}),
           zq7_read_schm, zq7_schm, r.scheme_uri.length, ZQ7_OK, 0, 12),
      CASE("schm with URI", (Bytes{0, 0, 0, 1, 'c', 'e', 'n', 'c', 0, 1, 0, 0, 'u', 0}),
           zq7_read_schm, zq7_schm, r.scheme_uri.length, ZQ7_OK, 2, 14),
      CASE("schm URI unterminated", (Bytes{0, 0, 0, 1, 'c', 'e', 'n', 'c', 0, 1, 0, 0, 'u'}),
           zq7_read_schm, zq7_schm, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("tenc", (boxwriter::cat({Bytes{0, 0, 0, 0, 0, 0, 1, 8}, Bytes(15, 0), Bytes{0xAB}})),
           zq7_read_tenc, zq7_tenc, r.default_per_sample_iv_size * 1000 + r.default_kid[15], ZQ7_OK,
           8171, 24),
      CASE("stvi", (boxwriter::cat({Bytes(12, 0), boxwriter::be32(2), Bytes{5, 6, 7}})),
           zq7_read_stvi, zq7_stvi, r.stereo_indication_type[1], ZQ7_OK, 6, 18),
      CASE("stvi length past the end", (boxwriter::cat({Bytes(12, 0), boxwriter::be32(4), Bytes{5}})),
           zq7_read_stvi, zq7_stvi, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("ddts", ([] {
             Bytes b(20, 0);
             b[3] = 0x80, b[12] = 24, b[16] = 0x33, b[18] = 0x44;
             return b;
           }()),
           zq7_read_ddts, zq7_ddts, r.pcm_sample_depth * 1000000 + r.value14 * 1000 + r.value17,
           ZQ7_OK, 24000000 + 0x33 * 1000 + 0x44, 20),
      CASE("dac3", (Bytes{0x10, 0x3D, 0xC0}), zq7_read_dac3, zq7_dac3, r.packed, ZQ7_OK, 0x103DC0, 3),
      CASE("dec3 without dependents", (Bytes{0x01, 0x20, 0x20, 0x0F, 0x00}), zq7_read_dec3, zq7_dec3,
           r.dependent_word, ZQ7_OK, 0, 5),
      CASE("dec3 with 2 dependents", (Bytes{0x01, 0x20, 0x20, 0x0F, 0x04, 0x01}), zq7_read_dec3,
           zq7_dec3, r.dependent_word, ZQ7_OK, 0x0401, 6),
      CASE("dec3 with 2 dependents short", (Bytes{0x01, 0x20, 0x20, 0x0F, 0x04}), zq7_read_dec3,
           zq7_dec3, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("avcC main", (avc(77, {{0x67, 1, 2}}, {{0x68, 3}}, {})), zq7_read_avc_config,
           zq7_avc_config, r.sps.head->length * 10 + r.pps.head->length, ZQ7_OK, 32, 16),
      CASE("avcC high without extension bytes", (avc(100, {{0x67}}, {{0x68}}, {})),
           zq7_read_avc_config, zq7_avc_config, r.has_extension, ZQ7_OK, 0, 13),
      CASE("avcC high with extension", (avc(100, {{0x67}}, {{0x68}}, {0xFD, 0xF8, 0xF8, 0})),
           zq7_read_avc_config, zq7_avc_config, r.has_extension * 10 + (r.chroma_format & 3),
           ZQ7_OK, 11, 17),
      CASE("avcC second SPS past the end", ([] {
             Bytes b = avc(77, {{0x67}}, {}, {});
             b.pop_back();  // the PPS count
             boxwriter::put16(b, 40);
             b[5] = 0xE2;
             return b;
           }()),
           zq7_read_avc_config, zq7_avc_config, 0, ZQ7_ERR_FORMAT, 0, 0),
      CASE("avcC without its PPS count", ([] {
             Bytes b = avc(77, {{0x67}}, {}, {});
             b.pop_back();
             return b;
           }()),
           zq7_read_avc_config, zq7_avc_config, 0, ZQ7_ERR_FORMAT, 0, 0),
  };
  for (const Case& c : cases) {
    Zq7Env env;
    Outcome o = c.go(env);
    EXPECT_EQ(o.rc, c.rc) << c.name;
    EXPECT_EQ(o.value, c.value) << c.name;
    EXPECT_EQ(o.rest, c.rest) << c.name;
  }
}
#undef CASE

TEST(Zq7Fields, ParameterSetListEndsEarlyWhenTheBufferDoes) {
  Zq7Env env;
  Bytes b{0, 2, 0x67, 0x42, 0};  // one set, then a single stray byte
  zq7_parameter_sets list{};
  uint64_t end = 0;
  ASSERT_EQ(zq7_read_parameter_sets(env.com, b.data(), 0, b.size(), 3, &list, &end), ZQ7_OK);
  uint32_t n = 0;
  zq7_list_count(list.head, &n);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(list.head->data[1], 0x42);
  zq7_release_parameter_sets(env.com, &list);
  EXPECT_EQ(list.head, nullptr);
}

TEST(Zq7Fields, AllocationFailureLeavesNothingBehind) {
  Bytes b = avc(100, {{0x67, 1}, {0x67, 2}}, {{0x68}}, {1, 0, 0, 1, 0, 1, 0x6D});
  for (int64_t ok = 0; ok < 8; ++ok) {
    Zq7Env env;
    env.stats.failAfter = int64_t(env.stats.calls) + ok;
    zq7_avc_config r{};
    zq7_retcode rc = zq7_read_avc_config(env.com, b.data(), 0, b.size(), &r);
    if (rc == ZQ7_OK) {
      EXPECT_EQ(r.sps_ext.head->data[0], 0x6D);
      zq7_release_avc_config(env.com, &r);
      break;
    }
    EXPECT_EQ(rc, ZQ7_ERR_MEMORY) << ok;
  }
}

}  // namespace
