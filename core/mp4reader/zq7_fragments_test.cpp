/*
 * Checks how single boxes of a "traf" are read: its header, run heads, child records and decode
 * time. The boxes are built in memory; TrafFile writes them behind a one-track movie head, fills
 * in the traf state by hand and reads the "tfhd" in its constructor. A test then calls children()
 * or runHead() and looks at the state. runHead() replaces the stream's bytes, so children() can no
 * longer be used after it. On destruction each TrafFile releases its records and expects the
 * budget to be back at 0.
 */
#include "core/mp4reader/zq7_fragment_test_support.h"

namespace {

using namespace boxwriter;

constexpr uint32_t kVideo = 1;

// One "moof" holding the given traf children for track 1, after a one-track movie head.
struct TrafFile {
  Written w;
  std::unique_ptr<FragFixture> fx;
  zq7_traf_state traf{};
  zq7_frag_budget budget{1 << 20, 0};
  // A constructor cannot return a code, so it is kept here for the tests that expect a refusal.
  zq7_retcode tfhdRc = ZQ7_OK;

  explicit TrafFile(std::vector<Box> children, FragTrack track = FragTrack(kVideo)) {
    std::vector<Box> boxes = fragmentedHead({track});
    boxes.push_back(box("moof", {}, {box("traf", {}, std::move(children))}));
    w = write(boxes);
    fx = std::make_unique<FragFixture>(w.bytes);
    // There is no walk over the "moof" here, so the bounds and cursors come from where the writer
    // placed the box.
    const Placement& p = w.at("moof/traf");
    traf.box_start = p.start;
    traf.box_end = p.start + p.size;
    traf.child_cursor = traf.first_child = p.payloadOffset;
    traf.traf_number = 1;
    // Has to come before children(), which needs the description index that this sets.
    tfhdRc = zq7_read_tfhd(fx->env.com, fx->env.s(), &fx->tree.movie, &traf);
  }
  // Also runs after a failed children(), so the refusal tests check as well that partly read
  // records can be given back.
  ~TrafFile() {
    zq7_release_traf_children(fx->env.com, &budget, &traf.children);
    zq7_reset_runs(fx->env.com, &budget, &traf);
    EXPECT_EQ(budget.used, 0u) << "children returned to the budget";
  }
  zq7_retcode children() {
    zq7_stsd_table& table = fx->frag(kVideo).stsd;
    EXPECT_EQ(zq7_build_stsd_table(fx->env.com, fx->env.s(), &fx->tree.movie, fx->file.tracks, kVideo, &table), ZQ7_OK);
    return zq7_read_traf_children(fx->env.com, fx->env.s(), &table, &budget, &traf);
  }
  // Passing null for the previous run makes this the first run of the "traf". The stream is cut
  // down to the "trun" alone, so the box starts at 0 and the base comes from the argument.
  zq7_retcode runHead(const Box& trunBox, uint64_t base, zq7_run* out) {
    traf.base_data_offset = base;
    Written t = write({trunBox});
    fx->env.stream.data = t.bytes;
    zq7_box_header h;
    EXPECT_EQ(zq7_read_box_header(fx->env.com, fx->env.s(), 0, t.bytes.size(), &h), ZQ7_OK);
    return zq7_read_run_head(fx->env.com, fx->env.s(), nullptr, &traf, &h, out);
  }
};

TEST(Zq7Fragments, TrackFragmentHeaderFieldsOverrideTheTrackExtendsDefaults) {
  FragTrack t(kVideo);
  t.trexDuration = 40, t.trexSize = 7, t.trexFlags = 0x10000;
  // Flag 0x08 announces the duration only, so 512 replaces the 40 of the "trex" while size 7 and
  // flags 0x10000 remain.
  TrafFile only({tfhd(kVideo, 0x08, {0, 0, 512, 0, 0})}, t);
  ASSERT_EQ(only.tfhdRc, ZQ7_OK);
  EXPECT_EQ(only.traf.default_duration, 512u);
  EXPECT_EQ(only.traf.default_size, 7u) << "from trex";
  EXPECT_EQ(only.traf.default_flags, 0x10000u);
  EXPECT_EQ(only.traf.sample_description_index, 1u);
  EXPECT_EQ(only.traf.track_number, 1u);

  TrafFile all({tfhd(kVideo, 0x3B, {1234, 2, 10, 20, 30})}, t);
  ASSERT_EQ(all.tfhdRc, ZQ7_OK);
  EXPECT_EQ(all.traf.base_data_offset, 1234u);
  EXPECT_EQ(all.traf.sample_description_index, 2u);
  EXPECT_EQ(all.traf.default_flags, 30u);

  struct Case {
    const char* name;
    std::vector<Box> children;
  } refused[] = {
      {"no tfhd", {box("free", zeros(8))}},
      {"unknown track", {tfhd(9, 0)}},
      {"fields past the box", {fullBox("tfhd", 0, 0x3B, be32(kVideo))}},
  };
  // Track 9 is not in the movie head. The last case announces all five fields, 8 + 4 * 4 = 24
  // bytes, and its payload ends after the track id.
  for (const Case& c : refused) EXPECT_EQ(TrafFile(c.children).tfhdRc, ZQ7_ERR_FORMAT) << c.name;
}

TEST(Zq7Fragments, RunHeadsTakeTheirDataOffsetAndCountFromTheBox) {
  TrafFile f({tfhd(kVideo, 0)});
  zq7_run r{};
  // 8 - 16 would lie before the start of the file; the same box with base 100 gives 84.
  EXPECT_EQ(f.runHead(trun(0x301, {{1, 2}, {3, 4}}, -16), 8, &r), ZQ7_ERR_RANGE);
  ASSERT_EQ(f.runHead(trun(0x301, {{1, 2}, {3, 4}}, -16), 100, &r), ZQ7_OK);
  EXPECT_EQ(r.entry_size, 8u);
  EXPECT_EQ(r.first_data_offset, 84u);
  EXPECT_EQ(r.run_number, 1u);
  EXPECT_EQ(r.first_sample_number, 1u);

  // 1000 announced, 16-byte entries: 200 - 16 bytes of head leave room for 11.
  Box big = trun(0xF05, std::vector<TrunSample>(11), 0, 0, 0, 1000);
  // The head and 11 entries end at byte 192. The 8 bytes added here are half an entry and must not
  // count as a twelfth.
  big.payload.resize(200);
  ASSERT_EQ(f.runHead(big, 0, &r), ZQ7_OK);
  EXPECT_EQ(r.sample_count, 11u);
  EXPECT_EQ(r.entry_size, 16u);

  // With no per-sample fields the box size puts no limit on the count, so only the range of sample
  // numbers does. Counting from 1, 0xFFFFFFFE samples leave 0xFFFFFFFF as the next number; one
  // more would make it 2^32.
  ASSERT_EQ(f.runHead(trun(0, {}, 0, 0, 0, 0xFFFFFFFE), 0, &r), ZQ7_OK);
  EXPECT_EQ(r.sample_count, 0xFFFFFFFEu) << "no entries: the defaults describe every sample";
  EXPECT_EQ(f.runHead(trun(0, {}, 0, 0, 0, 0xFFFFFFFF), 0, &r), ZQ7_ERR_RANGE)
      << "sample numbers would pass 32 bits";
  EXPECT_EQ(f.runHead(fullBox("trun", 0, 0x005, be32(1)), 0, &r), ZQ7_ERR_FORMAT)
      << "announced offset and flags missing";
}

// A null type leaves out type and parameter and clears the flag that announces them. With default
// size 0, one size byte of value 5 follows for each sample.
Box saiz(const char* type, uint8_t defaultSize, uint32_t count) {
  Bytes b;
  if (type) b = cat({Bytes(type, type + 4), be32(0)});
  put8(b, defaultSize);
  put32(b, count);
  return fullBox("saiz", 0, type ? 1 : 0, cat({b, Bytes(defaultSize ? 0 : count, 5)}));
}
// Version 0, so the offsets are 32 bits wide. A null type works as in saiz().
Box saio(const char* type, std::vector<uint32_t> offsets) {
  Bytes b;
  if (type) b = cat({Bytes(type, type + 4), be32(0)});
  put32(b, offsets.size());
  for (uint32_t o : offsets) put32(b, o);
  return fullBox("saio", 0, type ? 1 : 0, b);
}

TEST(Zq7Fragments, AuxiliaryRecordsPairByTypeAndTheEntrysSchemeStandsInForAMissingOne) {
  FragTrack t(kVideo);
  t.format = "encv";
  t.scheme = "cenc";
  // The untyped "saiz" takes "cenc" from the sample entry, which the "cbcs" offsets do not match.
  // The untyped "saio" gets "cenc" too and so replaces them; its place at the end shows that the
  // search goes on after a mismatch.
  TrafFile f({tfhd(kVideo, 0), saiz(nullptr, 8, 3), saio("cbcs", {100}), saio(nullptr, {200})}, t);
  ASSERT_EQ(f.children(), ZQ7_OK);
  ASSERT_NE(f.traf.children.saiz, nullptr);
  EXPECT_EQ(f.traf.children.saiz->aux_info_type, zq7_fourcc("cenc"));
  EXPECT_EQ(f.traf.children.saiz->aux_info_type_parameter, 0u);
  ASSERT_NE(f.traf.children.saio, nullptr);
  EXPECT_EQ(f.traf.children.saio->entry_count, 1u);
  EXPECT_EQ(f.traf.children.saio->aux_info_type, zq7_fourcc("cenc")) << "the typed cbcs one was given up";

  // Flag 0x02 sets description index 5, while the track has a single description.
  TrafFile noEntry({tfhd(kVideo, 0x02, {0, 5}), saiz(nullptr, 8, 3)});
  EXPECT_EQ(noEntry.children(), ZQ7_ERR_FORMAT) << "description index beyond the table";
}

TEST(Zq7Fragments, ChildrenTakeTheFirstOfEachKindAndRefuseMalformedOnes) {
  Box avcn = box("avcn", Bytes{1, 100, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 1, 1, 0, 1, 0x68});
  // Two entries: 10 samples in group 1 and 5 samples in none.
  Box sbgp = fullBox("sbgp", 0, 0, cat({Bytes{'r', 'o', 'l', 'l'}, be32(2), be32(10), be32(1), be32(5), be32(0)}));
  Box sgpd = fullBox("sgpd", 1, 0, cat({Bytes{'r', 'o', 'l', 'l'}, be32(2), be32(1), Bytes{0, 1}}));
  // The second "tfdt" differs in version and time, so a reader that let the last one win would
  // show 7000.
  TrafFile f({tfhd(kVideo, 0), tfdt(5000), tfdt(7000, 0), fullBox("senc", 0, 2, be32(0)), sbgp, sbgp, sgpd,
              fullBox("subs", 0, 0, be32(0)), fullBox("trik", 0, 0, Bytes{0x40, 0x81}), avcn});
  ASSERT_EQ(f.children(), ZQ7_OK);
  const zq7_traf_children& ch = f.traf.children;
  EXPECT_EQ(f.traf.start_decode_time, 5000u);
  EXPECT_EQ(f.traf.decode_time_end, 5000u);
  ASSERT_NE(ch.senc_flags, nullptr);
  EXPECT_EQ(*ch.senc_flags, 2u);
  ASSERT_NE(ch.sbgp_head, nullptr);
  EXPECT_NE(ch.sbgp_head, ch.sbgp_tail) << "every sbgp is kept";
  EXPECT_EQ(ch.sbgp_head->entry_count, 2u);
  // Version and flags, grouping type and count take 4 bytes each.
  EXPECT_EQ(ch.sbgp_head->entries_offset, f.w.at("moof/traf/sbgp").payloadOffset + 12);
  ASSERT_NE(ch.sgpd_head, nullptr);
  EXPECT_EQ(ch.sgpd_head->entry_count, 1u);
  ASSERT_NE(ch.trik, nullptr);
  // Two bytes follow the version and flags, one for each entry.
  EXPECT_EQ(ch.trik->entry_count, 2u);
  ASSERT_NE(ch.avcn, nullptr);
  EXPECT_EQ(ch.avcn->profile_indication, 100);
  EXPECT_NE(f.budget.used, 0u);

  struct Case {
    const char* name;
    Box child;
  } refused[] = {
      {"tfdt version 2", fullBox("tfdt", 2, 0, zeros(8))},
      {"tfdt version 1 short", fullBox("tfdt", 1, 0, zeros(4))},
      {"trik of 3 bytes", box("trik", zeros(3))},
      {"senc version 1", fullBox("senc", 1, 0, be32(0))},
      {"subs without count", fullBox("subs", 0, 0)},
      {"saiz without count", fullBox("saiz", 0, 0, Bytes{8})},
      {"saio typed but short", fullBox("saio", 0, 1, zeros(4))},
  };
  // The "sbgp" in front is stored before the bad child is met, so every case has something to
  // release after the failure.
  for (const Case& c : refused) {
    TrafFile bad({tfhd(kVideo, 0), sbgp, c.child});
    EXPECT_EQ(bad.children(), ZQ7_ERR_FORMAT) << c.name;
  }
  TrafFile empty({tfhd(kVideo, 0), box("avcn"), box("free", zeros(4))});
  // An "avcn" without payload gives another code than the malformed boxes above.
  EXPECT_EQ(empty.children(), ZQ7_ERR_ARGUMENT) << "empty avcn";
}

TEST(Zq7Fragments, ABudgetWithoutRoomRefusesTheRecord) {
  TrafFile f({tfhd(kVideo, 0), fullBox("trik", 0, 0, zeros(4)), fullBox("subs", 0, 0, be32(1))});
  // Room for the "trik" record and 8 bytes more, which is too little for the "subs" record that
  // follows.
  f.budget.limit = sizeof(zq7_trik_record) + 8;
  EXPECT_EQ(f.children(), ZQ7_ERR_MEMORY);
  EXPECT_NE(f.traf.children.trik, nullptr) << "what was stored stays for the caller to release";
  EXPECT_EQ(f.traf.children.subs, nullptr);
}

TEST(Zq7Fragments, DecodeTimeFinderAndNextRunProbe) {
  // The "tfdt" stands last, so the finder has to pass over both runs. The starting values 9 and 1
  // differ from the expected results and show that the outputs are written.
  TrafFile f({tfhd(kVideo, 0), trun(0x100, {{1}}), trun(0x101, {{1}}, 8), tfdt(99, 0)});
  uint32_t found = 0, own = 9;
  uint64_t time = 1;
  ASSERT_EQ(zq7_find_decode_time(f.fx->env.com, f.fx->env.s(), &f.traf, &found, &time), ZQ7_OK);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(time, 99u);
  ASSERT_EQ(zq7_next_run_has_offset(f.fx->env.com, f.fx->env.s(), &f.traf, &own), ZQ7_OK);
  EXPECT_EQ(own, 0u) << "the first trun after the (absent) last run has no data offset";

  // time still holds 99 from the first file, so the 0 expected below proves that it is cleared.
  TrafFile none({tfhd(kVideo, 0)});
  ASSERT_EQ(zq7_find_decode_time(none.fx->env.com, none.fx->env.s(), &none.traf, &found, &time), ZQ7_OK);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(time, 0u);
}

}  // namespace
