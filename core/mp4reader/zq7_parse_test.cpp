/*
 * Builds small MP4 files in memory, parses them through zq7_parse_top_level, and compares the tree
 * and the found mask with the positions at which the writer placed the boxes. Where no fault is
 * injected, file cases go through Parsed, which owns the environment and the tree and parses in
 * its constructor. The fault and allocation tests set these up by hand, because their counters
 * must be set before the parse starts. The last two tests need no tree and call the header readers
 * and shared routines directly.
 */
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_test_support.h"

namespace {

using namespace boxwriter;

// env is declared first so that it is built before the parse and still alive when the destructor
// releases the tree through its context. The release runs after failed parses too, which covers
// partly filled trees. mask keeps 0xDEAD when the parse fails.
struct Parsed {
  Zq7Env env;
  zq7_file_tree tree{};
  zq7_retcode rc = ZQ7_ERR_INTERNAL;
  uint32_t mask = 0xDEAD;
  explicit Parsed(const Bytes& bytes, uint32_t scanPastFragments = 0) : env(bytes) {
    zq7_parse_flags flags{scanPastFragments, 0};
    rc = zq7_parse_top_level(env.com, env.s(), &flags, 0, bytes.size(), &tree);
    if (rc == ZQ7_OK) zq7_found_mask(&tree, &mask);
  }
  ~Parsed() { zq7_file_tree_release(env.com, &tree); }
};

zq7_extent ext(uint64_t offset, uint64_t size) { return zq7_extent{offset, size}; }
zq7_extent payloadOf(const Placement& p) { return ext(p.payloadOffset, p.start + p.size - p.payloadOffset); }

// 8 header bytes plus 12 payload bytes make 20, so a box written right after this one starts at
// offset 20.
Box ftyp() { return box("ftyp", cat({Bytes{'i', 's', 'o', 'm'}, be32(512), Bytes{'m', 'p', '4', '1'}})); }
Box sized(Box b, SizeForm form) {
  b.form = form;
  return b;
}
// Puts a chosen value in the size field while the bytes written stay the same, unlike sized, which
// picks how the size is stored.
Box declared(Box b, uint64_t size) {
  b.declaredSize = size;
  return b;
}
Bytes profHead(uint32_t count) { return cat({be32(0), be32(count)}); }

TEST(Zq7Parse, SlotsHoldExactExtentsAndFirstOccurrenceWins) {
  Written w = write({ftyp(), box("free", zeros(3)), box("moov", zeros(20)), box("ftyp", zeros(8)),
                     box("moov", zeros(4)), fullBox("meta", 0, 0, zeros(6)),
                     fullBox("pdin", 0, 0, cat({be32(1000), be32(2)})), box("mdri", zeros(2)),
                     box("mdat", zeros(50))});
  Parsed p(w.bytes);
  ASSERT_EQ(p.rc, ZQ7_OK);
  EXPECT_EQ(p.tree.file_type, payloadOf(w.at("ftyp")));
  EXPECT_EQ(p.tree.movie.box, ext(w.at("moov").start, 28));
  EXPECT_EQ(p.tree.movie.payload, payloadOf(w.at("moov")));
  EXPECT_EQ(p.tree.file_meta, payloadOf(w.at("meta")));
  EXPECT_EQ(p.tree.file_meta_body, ext(w.at("meta").payloadOffset + 4, 6));
  EXPECT_EQ(p.tree.progressive_download_body, ext(w.at("pdin").payloadOffset + 4, 8));
  EXPECT_EQ(p.tree.mdri_box, ext(w.at("mdri").start, 10));
  // Bits 4, 6, 11, 14 and 18: file type, movie, mdri, pdin and file meta. The free and mdat boxes
  // set none.
  EXPECT_EQ(p.mask, 0x10u | 0x40u | 0x800u | 0x4000u | 0x40000u);
}

// With 5 payload bytes, a 32-bit header gives 8 + 5 = 13 and a 64-bit one 16 + 5 = 21. A size of 0
// takes in the tail as well: 13 + 100 = 113 and 21 + 9 = 30. Other sizes below the header length
// are errors, while sizes past the end are cut.
TEST(Zq7Parse, SizeFormsAndClamping) {
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    uint64_t tail;  // extra bytes after the boxes
    zq7_retcode rc;
    zq7_extent mdri;  // box extent expected for the last "mdri"
  } cases[] = {
      {"size 0 reaches the end", {ftyp(), sized(box("mdri", zeros(5)), SizeForm::ToEnd)}, 100,
       ZQ7_OK, ext(20, 113)},
      {"64-bit size", {ftyp(), sized(box("mdri", zeros(5)), SizeForm::Large)}, 0, ZQ7_OK,
       ext(20, 21)},
      {"64-bit size 0 reaches the end", {ftyp(), sized(box("mdri", zeros(5)), SizeForm::LargeToEnd)},
       9, ZQ7_OK, ext(20, 30)},
      {"size past the end is cut", {ftyp(), declared(box("mdri", zeros(5)), 0xFFFFFFFF)}, 0,
       ZQ7_OK, ext(20, 13)},
      {"64-bit size past the end is cut",
       {ftyp(), declared(sized(box("mdri", zeros(5)), SizeForm::Large), UINT64_MAX)}, 0, ZQ7_OK,
       ext(20, 21)},
      {"size 7", {ftyp(), declared(box("mdri", zeros(5)), 7)}, 0, ZQ7_ERR_FORMAT, ext(0, 0)},
      {"size 1 with 64-bit 12",
       {ftyp(), declared(sized(box("mdri", zeros(5)), SizeForm::Large), 12)}, 0, ZQ7_ERR_FORMAT,
       ext(0, 0)},
      {"64-bit size 3", {ftyp(), declared(sized(box("mdri"), SizeForm::Large), 3)}, 0,
       ZQ7_ERR_FORMAT, ext(0, 0)},
      {"size 1 without room for 64 bits", {ftyp(), declared(box("mdri"), 1)}, 0, ZQ7_ERR_FORMAT,
       ext(0, 0)},
      {"short tail is ignored", {ftyp(), box("mdri", zeros(1))}, 7, ZQ7_OK, ext(20, 9)},
  };
  for (const Case& c : cases) {
    Bytes bytes = write(c.boxes).bytes;
    putBytes(bytes, zeros(c.tail));
    Parsed p(bytes);
    EXPECT_EQ(p.rc, c.rc) << c.name;
    if (c.rc == ZQ7_OK) {
      EXPECT_EQ(p.tree.mdri_box, c.mdri) << c.name;
    }
  }
}

// The declared 1000 is cut to the end of the file, so the mdri box lies inside the extent of free
// and consumed reaches length after two boxes.
TEST(Zq7Parse, ABoxCutAtTheEndStopsTheWalk) {
  Bytes bytes = write({ftyp(), declared(box("free", zeros(4)), 1000)}).bytes;
  putBytes(bytes, write({box("mdri", zeros(4))}).bytes);  // inside the cut box: never read
  Parsed p(bytes);
  ASSERT_EQ(p.rc, ZQ7_OK);
  EXPECT_EQ(p.tree.mdri_payload.offset, 0u);
}

// Below 8 bytes the walk returns before reading, so the 0xFF bytes are never taken for a size.
TEST(Zq7Parse, TinyFilesOpenEmpty) {
  for (size_t n : {0, 1, 7}) {
    Parsed p(Bytes(n, 0xFF));
    EXPECT_EQ(p.rc, ZQ7_OK) << n;
    EXPECT_EQ(p.mask, 0u) << n;
  }
}

TEST(Zq7Parse, MakerUuidBoxes) {
  Box vprf = fullBox("VPRF", 0, 0, zeros(40)), aprf = fullBox("APRF", 0, 0, zeros(32));
  Box prof = makerBox("PROF", profHead(2), {fullBox("FPRF", 0, 0, zeros(8)), vprf, aprf});
  auto bad = makerExtendedType("PROF");
  // Flipping a bit in the last byte leaves PROF as the first word but clears the maker flag, so
  // parseUuid must skip this box and take the next one.
  bad[15] ^= 1;
  Written w = write({ftyp(), uuidBox(bad, profHead(1), {vprf}), prof,
                     makerBox("PROF", profHead(1), {aprf}),
                     makerBox("LICI", {}, {box("MTDT", cat({Bytes{0, 3}, zeros(6)})), box("ABCD"),
                                           box("MTSM", zeros(4))}),
                     makerBox("MTSD", zeros(10)),
                     uuidBox({0x50, 0x8E, 0x0C, 0xF1, 0x21, 0x86, 0x4C, 0xCF, 0xAA, 0xB2, 0x63,
                              0x44, 0xD2, 0x49, 0x80, 0x06},
                             zeros(2)),
                     uuidBox({}, zeros(3))});
  Parsed p(w.bytes);
  ASSERT_EQ(p.rc, ZQ7_OK);
  EXPECT_EQ(p.mask, 0x10u | 0x20u | 0x100u | 0x200u | 0x400u);

  // The index counts from 1 and the altered box is the first uuid, so 2 is the PROF box that
  // should fill the slot.
  const Placement& profBox = w.at("uuid", 2);
  EXPECT_EQ(p.tree.profile.box, ext(profBox.start, profBox.size));
  EXPECT_EQ(p.tree.profile.payload, ext(profBox.payloadOffset + 16, profBox.size - 24));
  uint32_t n = 0;
  zq7_list_count(p.tree.profile.head, &n);
  EXPECT_EQ(n, 2u) << "the head's entry count limits the children";
  EXPECT_EQ(p.tree.profile.head->type, zq7_fourcc("FPRF"));
  EXPECT_EQ(p.tree.profile.tail->entry_count, kZq7NoEntryCount);
  EXPECT_EQ(p.tree.profile.tail->body, ext(0, 0));

  const zq7_child_entry* mtdt = p.tree.lici.head;
  const Placement& mtdtBox = w.at("uuid/MTDT");
  // MTDT starts with a 2-byte count, here 3, so its body begins 2 bytes into the payload and 6 of
  // the 8 bytes remain.
  EXPECT_EQ(mtdt->entry_count, 3u);
  EXPECT_EQ(mtdt->box, ext(mtdtBox.start, 16));
  EXPECT_EQ(mtdt->body, ext(mtdtBox.payloadOffset + 2, 6));
  EXPECT_EQ(mtdt->next->entry_count, kZq7NoEntryCount);
  EXPECT_EQ(mtdt->next->next->body, payloadOf(w.at("uuid/MTSM")));
  EXPECT_EQ(p.tree.mtsd.payload.size, 10u);
  EXPECT_EQ(p.tree.second_extension.payload.size, 2u);
}

// One bad box after a good ftyp must fail the whole parse, not be skipped. A bloc payload of 4 +
// 1024 = 1028 bytes passes, one byte less does not. In the LICI case a good MTSM comes before the
// failing MTDT, so the error arises partway through a list.
TEST(Zq7Parse, MalformedFileLevelContentFailsTheParse) {
  struct Case {
    const char* name;
    Box bad;
    zq7_retcode rc;
  } cases[] = {
      {"pdin version 1", fullBox("pdin", 1, 0), ZQ7_ERR_FORMAT},
      {"pdin empty", box("pdin"), ZQ7_ERR_FORMAT},
      {"meta version 1", fullBox("meta", 1, 0), ZQ7_ERR_FORMAT},
      {"bloc of 1027 bytes", fullBox("bloc", 0, 0, zeros(1023)), ZQ7_ERR_FORMAT},
      {"bloc version 1", fullBox("bloc", 1, 0, zeros(1024)), ZQ7_ERR_FORMAT},
      {"bloc version 0", fullBox("bloc", 0, 0, zeros(1024)), ZQ7_OK},
      {"uuid of 15 bytes", box("uuid", zeros(15)), ZQ7_ERR_FORMAT},
      {"PROF head of 7 bytes", makerBox("PROF", zeros(7)), ZQ7_ERR_FORMAT},
      {"PROF version 1", makerBox("PROF", cat({be32(0x01000000), be32(0)})), ZQ7_ERR_FORMAT},
      {"PROF child size 3", makerBox("PROF", profHead(5), {declared(box("VPRF"), 3)}),
       ZQ7_ERR_FORMAT},
      {"LICI MTDT of 1 byte", makerBox("LICI", {}, {box("MTSM"), box("MTDT", zeros(1))}),
       ZQ7_ERR_FORMAT},
      {"USMT at file level is ignored", makerBox("USMT", zeros(30)), ZQ7_OK},
  };
  for (const Case& c : cases) {
    Parsed p(write({ftyp(), c.bad}).bytes);
    EXPECT_EQ(p.rc, c.rc) << c.name;
  }
}

// bytes is the room for entries, separate from the declared count, so a test can announce more
// entries than fit.
Box tfra(uint8_t version, uint32_t trackId, uint32_t lengthSizes, uint32_t count, size_t bytes) {
  return fullBox("tfra", version, 0, cat({be32(trackId), be32(lengthSizes), be32(count), zeros(bytes)}));
}
Box mfro(uint32_t mfraSize) { return fullBox("mfro", 0, 0, be32(mfraSize)); }

TEST(Zq7Parse, FragmentedFileStopsAtTheFirstFragmentAndFindsMfraFromTheEnd) {
  Box mfra = box("mfra", {}, {tfra(1, 1, 0x3F, 10, 100), tfra(0, 1, 0, 2, 22), mfro(0)});
  // The mfro must hold the size of the box that contains it. The first write measures with a
  // placeholder 0; the field has a fixed width, so putting in the real size does not change the
  // length.
  uint64_t mfraSize = write({mfra}).bytes.size();
  mfra.children.back() = mfro(uint32_t(mfraSize));
  Written w = write({ftyp(), box("moov"), box("moof", zeros(4)), box("mdat", zeros(8)),
                     box("moof", zeros(4)), box("mdri"), mfra});
  Parsed p(w.bytes);
  ASSERT_EQ(p.rc, ZQ7_OK);
  EXPECT_EQ(p.mask, 0x10u | 0x40u | 0x4u | 0x8u);
  ASSERT_NE(p.tree.fragments_head, nullptr);
  EXPECT_EQ(p.tree.fragments_head, p.tree.fragments_tail);
  EXPECT_EQ(p.tree.fragments_head->box, ext(w.at("moof").start, 12));
  EXPECT_EQ(p.tree.mdri_payload.offset, 0u) << "boxes after the first fragment are not read";
  EXPECT_EQ(p.tree.random_access.box, ext(w.at("mfra").start, mfraSize));
  const zq7_tfra_entry* t = p.tree.random_access.head;
  ASSERT_NE(t, nullptr);
  // Version 1 with 0x3F makes 8 + 8 + 4 + 4 + 4 = 28 bytes an entry, so the declared 10 is cut to
  // 3. The second tfra has 11-byte entries, and its 22 bytes hold both.
  EXPECT_EQ(t->entry_count, 3u) << "28-byte entries, 100 bytes";
  EXPECT_EQ(t->entries, ext(w.at("mfra/tfra").payloadOffset + 16, 100));
  ASSERT_NE(t->next, nullptr);
  EXPECT_EQ(t->next->entry_count, 2u);
  EXPECT_EQ(t->next->track_id, 1u);

  // Now the walk itself reaches mdri and mfra, so no search from the end is needed. The second
  // moof is passed over because keep_all_fragments is 0.
  Parsed all(w.bytes, 1);
  ASSERT_EQ(all.rc, ZQ7_OK);
  EXPECT_EQ(all.tree.fragments_head, all.tree.fragments_tail) << "an open keeps one fragment";
  EXPECT_NE(all.tree.mdri_payload.offset, 0u);
}

TEST(Zq7Parse, RandomAccessOffsetProbes) {
  auto withMfra = [](Box mfroBox, int64_t sizeDelta, std::vector<Box> tfras) {
    Box mfra = box("mfra", {}, std::move(tfras));
    mfra.children.push_back(mfroBox);
    uint64_t size = write({mfra}).bytes.size();
    Box fixed = mfroBox;
    Bytes payload = fixed.payload;
    // Keeping the first 4 bytes preserves the version under test; the size after them is replaced.
    payload.resize(4);
    putBytes(payload, be32(uint64_t(int64_t(size) + sizeDelta)));
    fixed.payload = payload;
    mfra.children.back() = fixed;
    return write({ftyp(), box("moof"), mfra}).bytes;
  };
  // With an 8-byte mfro header and no tfra, the mfra is 24 bytes in a 52-byte file. A delta of
  // 1000 announces 1024, more than the file; -8 announces 16, which lands on the mfro itself.
  // Neither is an error.
  struct Case {
    const char* name;
    Bytes bytes;
    zq7_retcode rc;
    bool found;
  } cases[] = {
      {"8-byte header", withMfra(mfro(0), 0, {}), ZQ7_OK, true},
      {"16-byte header", withMfra(sized(mfro(0), SizeForm::Large), 0, {}), ZQ7_OK, true},
      {"mfra larger than the file", withMfra(mfro(0), 1000, {}), ZQ7_OK, false},
      {"points at something else", withMfra(mfro(0), -8, {}), ZQ7_OK, false},
      {"mfra size below 8", withMfra(mfro(0), -1000000, {}), ZQ7_OK, false},
      {"mfro version 1", withMfra(fullBox("mfro", 1, 0, be32(0)), 0, {}), ZQ7_ERR_FORMAT, false},
      {"tfra version 2", withMfra(mfro(0), 0, {tfra(2, 1, 0, 0, 0)}), ZQ7_ERR_FORMAT, false},
      {"tfra head short", withMfra(mfro(0), 0, {fullBox("tfra", 0, 0, zeros(8))}), ZQ7_ERR_FORMAT,
       false},
  };
  for (const Case& c : cases) {
    Parsed p(c.bytes);
    EXPECT_EQ(p.rc, c.rc) << c.name;
    // The payload extent is set last in zq7_find_random_access, so it stays 0 when a tfra fails.
    EXPECT_EQ(p.tree.random_access.payload.offset != 0, c.found) << c.name;
  }
  // An mfro that announces 4 bytes names a box header that cannot exist.
  Bytes tiny = write({ftyp(), box("moof"), mfro(4)}).bytes;
  Parsed p(tiny);
  EXPECT_EQ(p.rc, ZQ7_ERR_FORMAT);
}

TEST(Zq7Parse, StreamFaultsGiveStreamErrors) {
  Bytes bytes = write({ftyp(), makerBox("LICI", {}, {box("MTDT", zeros(4))}), box("moov"),
                       box("moof"), mfro(100)})
                    .bytes;
  // This run counts the reads, then each one in turn is made to fail or come up short. The mfro
  // announces 100 bytes in an 88-byte file, so the search ends at the size check after its head is
  // read.
  Parsed clean(bytes);
  ASSERT_EQ(clean.rc, ZQ7_OK);
  uint64_t reads = clean.env.stream.reads;
  ASSERT_GT(reads, 4u);
  for (uint64_t i = 0; i < reads; ++i) {
    for (int shortRead = 0; shortRead < 2; ++shortRead) {
      Zq7Env env(bytes);
      if (shortRead)
        env.stream.faults.shortReadAfter = int64_t(i);
      else
        env.stream.faults.failReadAfter = int64_t(i);
      zq7_file_tree tree{};
      zq7_parse_flags flags{0, 0};
      zq7_retcode rc = zq7_parse_top_level(env.com, env.s(), &flags, 0, bytes.size(), &tree);
      // The end probe swallows a failed header read and reports no random access box.
      bool inProbe = i + 1 >= reads - 1;
      if (!inProbe) {
        EXPECT_EQ(rc, ZQ7_ERR_STREAM) << "read " << i << " short " << shortRead;
      }
      zq7_file_tree_release(env.com, &tree);
    }
  }
  Zq7Env env(bytes);
  env.stream.faults.failSeekAfter = 0;
  zq7_file_tree tree{};
  zq7_parse_flags flags{0, 0};
  EXPECT_EQ(zq7_parse_top_level(env.com, env.s(), &flags, 0, bytes.size(), &tree), ZQ7_ERR_STREAM);
}

TEST(Zq7Parse, AllocationFailuresGiveMemoryErrorsWithoutLeaks) {
  Bytes bytes = write({ftyp(), makerBox("LICI", {}, {box("MTSM"), box("MTSM")}), box("moof")}).bytes;
  // The parse allocates three nodes, two LICI children and one fragment, and each allocation fails
  // in turn. The limit is counted from the calls the environment has already made.
  for (int64_t ok = 0; ok < 3; ++ok) {
    Zq7Env env(bytes);
    env.stats.failAfter = int64_t(env.stats.calls) + ok;
    zq7_file_tree tree{};
    zq7_parse_flags flags{0, 0};
    EXPECT_EQ(zq7_parse_top_level(env.com, env.s(), &flags, 0, bytes.size(), &tree), ZQ7_ERR_MEMORY)
        << ok;
    zq7_file_tree_release(env.com, &tree);
  }
}

TEST(Zq7Parse, HostileSizesStayWithinTheFile) {
  // 24 bytes that claim 4 GiB boxes in every form the walk reads.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"32-bit", cat({be32(0xFFFFFFFF), Bytes{'m', 'o', 'o', 'v'}, zeros(16)})},
      {"64-bit", cat({be32(1), Bytes{'m', 'f', 'r', 'a'}, be32(1), be32(0), zeros(8)})},
      {"maker children",
       cat({be32(24), Bytes{'u', 'u', 'i', 'd'},
            Bytes{'L', 'I', 'C', 'I', 0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88, 0x69, 0x5C}})},
      {"mfro", cat({be32(0xFFFFFFF0), Bytes{'m', 'o', 'o', 'f'}, be32(16), Bytes{'m', 'f', 'r', 'o'},
                    be32(0), be32(0xFFFFFFFF)})},
  };
  // The memory peak shows that no buffer grows with a claimed size. In the mfro case the cut moof
  // is recorded and stops the walk, then the probe finds the mfro in the last 16 bytes, with a
  // size past the file.
  for (const Case& c : cases) {
    ASSERT_LE(c.bytes.size(), 24u);
    Parsed p(c.bytes);
    EXPECT_TRUE(p.rc == ZQ7_OK || p.rc == ZQ7_ERR_FORMAT) << c.name << " " << p.rc;
    EXPECT_LE(p.env.stats.peak, 4096u) << c.name;
  }
}

TEST(Zq7Parse, EveryTruncationGivesACleanResult) {
  Box mfra = box("mfra", {}, {tfra(0, 1, 0, 1, 11), mfro(0)});
  uint64_t mfraSize = write({mfra}).bytes.size();
  mfra.children.back() = mfro(uint32_t(mfraSize));
  Bytes full = write({ftyp(), makerBox("PROF", profHead(2), {fullBox("FPRF", 0, 0, zeros(8))}),
                      makerBox("LICI", {}, {box("MTDF", zeros(4))}), fullBox("pdin", 0, 0),
                      box("moov", zeros(30)), box("moof"), mfra})
                   .bytes;
  // Covers the empty file and the full one. ZQ7_ERR_STREAM is not accepted, so sizes must be held
  // against the length before anything is read.
  for (size_t n = 0; n <= full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + long(n));
    Parsed p(cut, 1);
    EXPECT_TRUE(p.rc == ZQ7_OK || p.rc == ZQ7_ERR_FORMAT) << n << ": " << p.rc;
  }
}

// Descriptor sizes take 7 bits a byte, the top bit set while more follow, in at most 4 bytes: 80
// 80 80 02 is 2, which after a 5-byte header makes 7. A compact header is a 2-byte size, which
// includes the header, and a 4-byte type. Size 0 runs to the end for a box but is an error for a
// compact header.
TEST(Zq7Parse, MemoryHeaderForms) {
  Zq7Env env;
  struct Case {
    const char* name;
    Bytes bytes;
    int form;  // 0 descriptor, 1 compact, 2 box
    zq7_retcode rc;
    uint64_t size, payloadOffset;
  } cases[] = {
      {"descriptor 1 size byte", {0x03, 0x05, 1, 2, 3, 4, 5, 6}, 0, ZQ7_OK, 7, 2},
      {"descriptor 4 size bytes", {0x04, 0x80, 0x80, 0x80, 0x02, 0, 0}, 0, ZQ7_OK, 7, 5},
      {"descriptor cut", {0x04, 0x7F, 0}, 0, ZQ7_OK, 3, 2},
      {"descriptor without end", {0x04, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, ZQ7_ERR_FORMAT, 0, 0},
      {"descriptor size bytes run out", {0x04, 0x81, 0x81}, 0, ZQ7_ERR_FORMAT, 0, 0},
      {"descriptor of 1 byte", {0x04}, 0, ZQ7_ERR_FORMAT, 0, 0},
      {"compact", {0, 8, 'a', 'b', 'c', 'd', 1, 2, 3}, 1, ZQ7_OK, 8, 6},
      {"compact size 0", {0, 0, 'a', 'b', 'c', 'd', 1, 2}, 1, ZQ7_ERR_FORMAT, 0, 0},
      {"compact cut", {0, 200, 'a', 'b', 'c', 'd', 1}, 1, ZQ7_OK, 7, 6},
      {"compact of 5 bytes", {0, 6, 'a', 'b', 'c'}, 1, ZQ7_ERR_FORMAT, 0, 0},
      {"box", {0, 0, 0, 9, 'f', 'r', 'e', 'e', 0}, 2, ZQ7_OK, 9, 8},
      {"box size 0", {0, 0, 0, 0, 'f', 'r', 'e', 'e', 0, 0}, 2, ZQ7_OK, 10, 8},
  };
  for (const Case& c : cases) {
    zq7_box_header h{};
    zq7_retcode rc =
        c.form == 0   ? zq7_read_descriptor_header_mem(env.com, c.bytes.data(), 0, c.bytes.size(), &h)
        : c.form == 1 ? zq7_read_compact_header_mem(env.com, c.bytes.data(), 0, c.bytes.size(), &h)
                      : zq7_read_box_header_mem(env.com, c.bytes.data(), 0, c.bytes.size(), &h);
    EXPECT_EQ(rc, c.rc) << c.name;
    if (rc == ZQ7_OK) {
      EXPECT_EQ(h.size, c.size) << c.name;
      EXPECT_EQ(h.payload_offset, c.payloadOffset) << c.name;
      EXPECT_EQ(h.payload_size, c.size - c.payloadOffset) << c.name;
    }
  }
}

TEST(Zq7Parse, SharedRoutines) {
  uint32_t n = 0;
  // 100 / 8 gives 12 whole entries; a smaller declared count is kept as it is. An entry size of 0
  // is refused, and a count too large for 32 bits is a range error.
  EXPECT_EQ(zq7_clamp_entry_count(100, 8, 1000, &n), ZQ7_OK);
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(zq7_clamp_entry_count(100, 8, 3, &n), ZQ7_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(zq7_clamp_entry_count(100, 0, 3, &n), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_clamp_entry_count(UINT64_MAX, 1, UINT64_MAX, &n), ZQ7_ERR_RANGE);
  EXPECT_EQ(zq7_tfra_entry_length(0x01000000, 0x3F, &n), ZQ7_OK);
  EXPECT_EQ(n, 28u);
  // 0x15 asks for 2 bytes in each of the three variable fields: 4 + 4 + 2 + 2 + 2 = 14 in version
  // 0.
  EXPECT_EQ(zq7_tfra_entry_length(0, 0x15, &n), ZQ7_OK);
  EXPECT_EQ(n, 14u);
  EXPECT_EQ(zq7_tfra_entry_length(0x02000000, 0, &n), ZQ7_ERR_ARGUMENT);

  Zq7Env env;
  const uint8_t text[] = {'a', 'b', 'c', 0, 'x', 'y'};
  uint8_t* out = nullptr;
  uint64_t len = 0;
  // String mode stops at the NUL at index 3 and counts it, giving 4. Starting at that NUL gives an
  // empty string of length 1. The last two bytes hold no NUL, so one is added: 2 + 1 = 3.
  ASSERT_EQ(zq7_copy_from_memory(env.com, text, 0, 6, 1, &out, &len), ZQ7_OK);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "abc");
  zq7_free(env.com, out);
  ASSERT_EQ(zq7_copy_from_memory(env.com, text, 3, 3, 1, &out, &len), ZQ7_OK);
  EXPECT_EQ(len, 1u);
  zq7_free(env.com, out);
  ASSERT_EQ(zq7_copy_from_memory(env.com, text, 4, 2, 1, &out, &len), ZQ7_OK);
  EXPECT_EQ(len, 3u) << "an unterminated string gets its NUL";
  EXPECT_EQ(out[2], 0);
  zq7_free(env.com, out);
  ASSERT_EQ(zq7_copy_from_memory(env.com, text, 0, 6, 0, &out, &len), ZQ7_OK);
  EXPECT_EQ(len, 6u);
  zq7_free(env.com, out);
  ASSERT_EQ(zq7_copy_from_memory(env.com, text, 0, 0, 0, &out, &len), ZQ7_OK);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
