// Header and footer creation: partition layouts, set values, checks, finalisation.
#include <gtest/gtest.h>
#include <limits>

#include "writer/hdrftr/mehf_create_support.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_create_partition.h"
#include "writer/hdrftr/mxf_rtm_header.h"
#include "writer/hdrftr/mxf_set_list.h"
#include "writer/hdrftr/mxf_set_writers.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_uid_gen.h"
#include "writer/metalib/meta_test_support.h"

namespace {

using mehftest::Creation;
using mehftest::item;
using mehftest::Klv;

using Create = mehftest::EngineTest;

// The walk must cover the whole 64 KiB header without a gap. Each pair's offset is the sum of the
// sizes before it: 0 + 124 = 124, 124 + 388 = 512, and at the end 4474 + 61062 = 65536. A set that
// grows by some bytes therefore moves the offsets behind it and shrinks the last entry by as much.
TEST_F(Create, Mpeg2HeaderKlvOffsetsAndSizes) {
    Creation c(9, 2);
    c.setVideo();
    ASSERT_EQ(c.header(), 0);
    const std::vector<Klv> list = mehftest::klvs(c.video);
    const std::pair<std::size_t, std::size_t> want[] = {
        {0, 124},     {124, 388},   {512, 1504},  {2016, 166},  {2182, 128},  {2310, 112},
        {2422, 92},   {2514, 144},  {2658, 100},  {2758, 100},  {2858, 95},   {2953, 100},
        {3053, 100},  {3153, 128},  {3281, 164},  {3445, 406},  {3851, 100},  {3951, 100},
        {4051, 95},   {4146, 100},  {4246, 100},  {4346, 128},  {4474, 61062}};
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].offset, want[i].first) << i;
        EXPECT_EQ(list[i].size, want[i].second) << i;
    }
    EXPECT_EQ(c.info->creation.s.lenVideo, 65536);
    EXPECT_EQ(c.info->common.lastResult, 0);
}

// Primer to the last SourceClip, and the closing fill's value, of every creation kind.
TEST_F(Create, HeaderSizesOfEveryKind) {
    struct Case {
        const char* name;
        std::int32_t codec, fps;
        int file;  // 0 video, 1 audio, 2 sub-stream
        std::size_t pack, packFill, metadata, closingFill;
    };
    // With 20 bytes of key and length on the closing fill, 512 + metadata + 20 + closingFill gives
    // the end of the metadata: 512 + 3727 + 20 + 61277 = 65536 for D-10. The audio row ends at
    // 65512, leaving 24 bytes for the essence key and its length. The sub-stream row ends at 7680,
    // where its index begins. Its pack starts at 8, and 8 + 140 + 20 + 344 again reaches 512.
    const Case cases[] = {
        {"D-10", 8, 2, 0, 124, 368, 3727, 61277}, {"AVC", 28, 2, 0, 124, 368, 3727, 61277},
        {"DV", 5, 2, 0, 124, 368, 4667, 60337},   {"MPEG-2", 9, 2, 0, 124, 368, 3962, 61042},
        {"audio", 9, 2, 1, 124, 368, 3161, 61819}, {"sub-stream", 9, 2, 2, 140, 344, 6869, 279},
    };
    for (const Case& k : cases) {
        Creation c(k.codec, k.fps);
        std::vector<std::uint8_t>* area = &c.video;
        if (k.file == 0) c.setVideo();
        if (k.file == 1) c.setAudio(1), area = &c.audio[0];
        if (k.file == 2) c.setSub(), area = &c.sub;
        ASSERT_EQ(c.header(), 0) << k.name;
        const std::size_t start = k.file == 2 ? 8 : 0;
        // The sub-stream walk stops at 7680 so that its last entry is the fill closing the
        // metadata and not something from the index part behind it.
        const std::vector<Klv> list = mehftest::klvs(*area, start, k.file == 2 ? 7680 : 0);
        ASSERT_GE(list.size(), 4u) << k.name;
        EXPECT_EQ(list[0].size, k.pack) << k.name;
        EXPECT_EQ(list[1].len, k.packFill) << k.name;
        EXPECT_EQ(list[2].offset, 512u) << k.name;
        const Klv& fill = list.back();
        EXPECT_EQ(fill.offset - 512, k.metadata) << k.name;
        EXPECT_EQ(fill.len, k.closingFill) << k.name;
    }
}

// The last 24 bytes of the 65536 are a 16-byte key, the byte 0x87 and a seven-byte big-endian
// length. The metadata walk has to be stopped at 65512, because the length announces essence that
// is not in this area.
TEST_F(Create, AudioHeaderEndsWithTheEssenceKey) {
    Creation c(9, 3);
    // These three values give the 1001 units expected below: 990 of duration, 10 of origin and 1
    // of clip end. The announced essence length thus covers the units around the clip as well as
    // the clip itself.
    c.info->common.duration = 990;
    c.info->common.origin = 10;
    c.in().videoClipEnd = 1;
    c.setAudio(2);
    // Only the second channel changes its format, so the two files must announce different
    // lengths. A length computed once and used for both would fail here.
    c.in().audioFormat[1] = 3;
    ASSERT_EQ(c.header(), 0);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<Klv> list = mehftest::klvs(c.audio[ch], 0, 65512);
        EXPECT_EQ(list.back().offset + list.back().size, 65512u);
        const std::uint8_t* p = c.audio[ch].data() + 65512;
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 16), std::vector<std::uint8_t>(mxfCreateSetKey(54), mxfCreateSetKey(54) + 16));
        EXPECT_EQ(p[16], 0x87);
        std::uint64_t n = 0;
        for (int i = 0; i < 7; ++i) n = n << 8 | p[17 + i];
        EXPECT_EQ(n, mxfAudioEssenceBytes(3, ch == 0 ? 2 : 3, 1001)) << ch;
        EXPECT_EQ(c.info->creation.s.lenAudio[ch], 65536);
    }
}

TEST_F(Create, AudioEssenceBytes) {
    struct Case {
        std::int32_t fps, format;
        std::uint64_t units, bytes;
    };
    // Rounding is done on the total, not per unit. At code 3, five units take 8008 samples, or
    // 16016 bytes in format 2 and 24024 in format 3. So 1001 units are 200 groups of five plus one
    // unit of 1601.6 samples, rounded up to 1602. Three units at code 8 need 4804.8 samples and
    // get 4805, where rounding each unit would give 4806. An unsupported rate or format yields 0,
    // as do zero units.
    const Case cases[] = {
        {3, 2, 1001, 200 * 16016 + 1602 * 2}, {3, 3, 1001, 200 * 24024 + 1602 * 3}, {8, 2, 3, 4805 * 2},
        {6, 4, 7, 8008 + 1602 * 2},            {2, 2, 7, 7 * 3840},                   {4, 5, 5, 30030},
        {9, 2, 1, 4004},                       {5, 2, 3, 3 * 1920},                   {2, 6, 5, 0},
        {10, 2, 5, 0},                         {1, 2, 5, 0},                          {3, 2, 0, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(mxfAudioEssenceBytes(k.fps, k.format, k.units), k.bytes) << k.fps << "/" << k.format;
}

TEST_F(Create, SubStreamLayout) {
    Creation c(9, 5);
    c.setSub();
    ASSERT_EQ(c.header(), 0);
    // The sub-stream file begins with eight zero bytes ahead of the partition pack, so its walk
    // has to start at 8. The pack and its fill still end at 512.
    EXPECT_EQ(std::vector<std::uint8_t>(c.sub.begin(), c.sub.begin() + 8), std::vector<std::uint8_t>(8, 0));
    const std::vector<Klv> list = mehftest::klvs(c.sub, 8);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[1].offset + list[1].size, 512u);
    // The two counts split what follows the first 512 bytes: 7680 - 512 = 7168 for the metadata
    // and 65536 - 7680 = 57856 for the index part.
    EXPECT_EQ(mehftest::be({list[0].value + 32, list[0].value + 40}), 7168u);   // HeaderByteCount
    EXPECT_EQ(mehftest::be({list[0].value + 40, list[0].value + 48}), 57856u);  // IndexByteCount
    std::size_t indexAt = 0;
    // The last entry is left out of the search. If several entries matched, the last match would
    // win, so a second index segment would move indexAt away from 7680.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].key[13] == 0x10) indexAt = list[i].offset;
    EXPECT_EQ(indexAt, 7680u);
    EXPECT_EQ(list.back().offset + list.back().size, 65536u);
    EXPECT_EQ(c.info->creation.s.lenSub, 65536);
    std::vector<std::uint64_t> trackIds, numbers, links;
    for (const Klv& k : list) {
        // Byte 4 is tested along with byte 14 because byte 14 alone could also match a key that
        // does not belong to a metadata set.
        if (k.key[14] == 0x3B && k.key[4] == 0x02) {
            trackIds.push_back(mehftest::be(item(k, 0x4801)));
            // Only track numbers whose first byte is 0x16 are collected. Twelve tracks are found
            // but four numbers remain, so the other eight tracks carry something else in this
            // item.
            if (item(k, 0x4804)[0] == 0x16) numbers.push_back(mehftest::be(item(k, 0x4804)));
        }
        if (k.key[14] == 0x42 && k.key[4] == 0x02) links.push_back(mehftest::be(item(k, 0x3006)));
    }
    EXPECT_EQ(trackIds, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0x16040A00, 0x16040A01, 0x16040A02, 0x16040A03}));
    // The links name the track IDs 3 to 6, one for each of the four collected track numbers.
    // Renumbering the tracks without the descriptors would break this pairing.
    EXPECT_EQ(links, (std::vector<std::uint64_t>{3, 4, 5, 6}));
}

TEST_F(Create, FootersAreOnePackAndOneFill) {
    Creation c(9, 2);
    c.setVideo();
    c.setAudio(1);
    c.setSub();
    c.in().videoEssenceSize = 1000000;
    c.in().audioEssenceSize[0] = 48000;
    c.in().subEssenceSize = 5000;
    ASSERT_EQ(c.footer(), 0);
    // A footer sits behind the 65536-byte header and the essence: 65536 + 1000000 = 1065536 and
    // 65536 + 48000 = 113536. The sub-stream value is eight less than its plain sum, 65536 + 5000
    // - 8 = 70528, which matches the eight bytes that stand before its header pack.
    const std::pair<std::vector<std::uint8_t>*, std::uint64_t> files[] = {
        {&c.video, 1065536}, {&c.audio[0], 113536}, {&c.sub, 70528}};
    for (const auto& [area, footerAt] : files) {
        const std::vector<Klv> list = mehftest::klvs(*area);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].key[13], 0x04);
        EXPECT_EQ(list[0].offset + list[0].size + list[1].size, 65536u);
        const std::uint64_t thisPartition = mehftest::be({list[0].value + 8, list[0].value + 16});
        const std::uint64_t footerPartition = mehftest::be({list[0].value + 24, list[0].value + 32});
        // In a footer the partition's own offset and the footer offset have to be the same number,
        // since the pack describes itself.
        EXPECT_EQ(thisPartition, footerAt);
        EXPECT_EQ(footerPartition, footerAt);
        EXPECT_EQ(mehftest::be({list[0].value + 32, list[0].value + 40}), 0u);  // HeaderByteCount
    }
}

// The checks for every requested file come before the first write. A bad sub-stream aspect must
// therefore leave the video and audio areas untouched too, which the 0xEE filler in their first
// bytes shows.
TEST_F(Create, FailedChecksWriteNothing) {
    struct Case {
        const char* name;
        void (*change)(Creation&);
        std::int32_t code;
    };
    // Each change spoils one value of a setup that is otherwise accepted. Failures to get UMIDs,
    // from nine channels or an unknown UMID kind, come back as MEHF_E_OTHER, while the other
    // refusals are MEHF_E_NOT_READY.
    const Case cases[] = {
        {"codec 33 at 50i", [](Creation& c) { c.info->common.videoCodec = 33; }, MEHF_E_NOT_READY},
        {"codec 10 at 50i", [](Creation& c) { c.info->common.videoCodec = 10; }, MEHF_E_NOT_READY},
        {"aspect ratio 5", [](Creation& c) { c.info->common.aspect = 5; }, MEHF_E_NOT_READY},
        {"nine channels: no UMIDs for them", [](Creation& c) { c.in().audioChannels = 9; }, MEHF_E_OTHER},
        {"audio format 6", [](Creation& c) { c.in().audioFormat[0] = 6; }, MEHF_E_NOT_READY},
        {"sub-stream aspect 4", [](Creation& c) { c.in().subAspect = 4; }, MEHF_E_NOT_READY},
        {"UMID kind 7: no UMIDs for it", [](Creation& c) { c.info->common.umidKind = 7; }, MEHF_E_OTHER},
        {"timecode flag 2", [](Creation& c) { c.in().regenTimecode = 2; }, MEHF_E_NOT_READY},
        {"short area", [](Creation& c) { c.in().video.size = 60000; }, MEHF_E_NOT_READY},
        {"codec 1 has no templates", [](Creation& c) { c.info->common.videoCodec = 1; }, MEHF_E_NOT_READY},
    };
    for (const Case& k : cases) {
        Creation c(9, 2);
        c.setVideo();
        c.setAudio(1);
        c.setSub();
        // The change has to come after the set calls, which would otherwise be free to overwrite
        // the spoiled value.
        k.change(c);
        const std::int32_t r = c.header();
        EXPECT_EQ(r, k.code) << k.name;
        EXPECT_EQ(c.video[0], 0xEE) << k.name;
        EXPECT_EQ(c.audio[0][0], 0xEE) << k.name;
        // The code is both returned and kept in lastResult, so a caller reading only the record
        // sees the same failure.
        EXPECT_EQ(c.info->common.lastResult, r) << k.name;
    }
    // Without a record there is nowhere to keep a result, so the return value is the only sign of
    // the failure.
    EXPECT_EQ(mehfAsCreateHeader(0, nullptr), MEHF_E_NOT_READY);
    EXPECT_EQ(mehfAsCreateFooter(0, nullptr), MEHF_E_NOT_READY);
}

// A partition that cannot be written is an error the glue sees, and the other files still come.
TEST_F(Create, FailedWalkIsAnError) {
    Creation c(8, 4);  // D-10 has no line map at 23.98p
    c.setVideo();
    c.setAudio(1);
    // Unlike a failed check, this failure shows up during writing, so the files are handled one by
    // one. The video length stays 0 and the audio file is complete, yet the call as a whole
    // reports the error.
    EXPECT_EQ(c.header(), MEHF_E_OTHER);
    EXPECT_EQ(c.info->creation.s.lenVideo, 0);
    EXPECT_EQ(c.info->creation.s.lenAudio[0], 65536);
    EXPECT_EQ(c.info->common.lastResult, MEHF_E_OTHER);
    EXPECT_FALSE(diag_.errors().empty());
}

// The returned entries point into c.video, so the Creation must outlive the list. EXPECT_EQ is
// used because the fatal ASSERT macros of gtest only work in functions returning void.
std::vector<Klv> videoHeader(Creation& c) {
    c.setVideo();
    EXPECT_EQ(c.header(), 0);
    return mehftest::klvs(c.video);
}

// AVC at code 9 is written as at code 4, by every writer.
TEST_F(Create, AvcAtCode9IsWrittenAsCode4) {
    Creation a(28, 9), b(28, 4);
    const std::vector<Klv> la = videoHeader(a), lb = videoHeader(b);
    ASSERT_EQ(la.size(), lb.size());
    const Klv* da = mehftest::findSet(la, 0x51);
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(item(*da, 0x3201).back(), 0x03);
    // A rate is stored as two 32-bit numbers, numerator first, which read together as one 64-bit
    // value: 24000 / 1001.
    EXPECT_EQ(mehftest::be(item(*da, 0x3001)), (24000ULL << 32) | 1001);
    // The walk starts at 2, behind the partition pack and its fill, and compares values byte by
    // byte. A writer that still saw code 9 would differ here even if the two items checked above
    // were right.
    for (std::size_t i = 2; i < la.size(); ++i) {
        if (la[i].key[13] == 0x2F || la[i].key[13] == 0x30) continue;  // Preface and Identification carry UIDs only
        EXPECT_EQ(std::vector<std::uint8_t>(la[i].value, la[i].value + la[i].len),
                  std::vector<std::uint8_t>(lb[i].value, lb[i].value + lb[i].len))
            << i;
    }
}

TEST_F(Create, PictureDescriptorDefaults) {
    struct Case {
        const char* name;
        std::int32_t codec, fps;
        std::vector<std::pair<std::uint16_t, std::uint64_t>> items;
    };
    const Case cases[] = {
        {"HD 422 at 50i", 17, 2,
         {{0x3203, 1920}, {0x3202, 544}, {0x3204, 540}, {0x3208, 540}, {0x320C, 1}, {0x8002, 2}, {0x8009, 0x82},
          {0x8008, 35000000}, {0x8006, 12}, {0x3215, 4}}},
        {"D-10 50 at 50i", 8, 2, {{0x3202, 304}, {0x3208, 288}, {0x320B, 16}}},
        {"DV at 59.94i", 5, 3, {{0x3302, 4}, {0x3308, 1}, {0x3303, 0}}},
        {"MPEG-2 at 59.94i", 9, 3, {{0x8006, 15}, {0x3303, 0xFF}}},
    };
    for (const Case& k : cases) {
        Creation c(k.codec, k.fps);
        const std::vector<Klv> list = videoHeader(c);
        // Codecs 8 and 5 are described by a different kind of set from the others, so looking for
        // one fixed set byte would find nothing for them.
        const Klv* d = mehftest::findSet(list, k.codec == 8 || k.codec == 5 ? 0x28 : 0x51);
        ASSERT_NE(d, nullptr) << k.name;
        // Items of different widths are read as big-endian numbers, so the table can hold a
        // one-byte and a four-byte value alike. The width itself is not checked.
        for (const auto& [tag, value] : k.items) EXPECT_EQ(mehftest::be(item(*d, tag)), value) << k.name << " " << std::hex << tag;
        if (k.codec == 17) {
            // This item is an array: a count of 2, an element size of 4, then the values 21 and
            // 584 (0x0248). The D-10 array below holds 7 and 320 in the same form.
            EXPECT_EQ(item(*d, 0x320D), (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 21, 0, 0, 2, 0x48}));
        }
        if (k.codec == 8) {
            EXPECT_EQ(item(*d, 0x320D), (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 1, 0x40}));
            EXPECT_EQ(item(*d, 0x3004)[14], 0x01);
            EXPECT_EQ(item(*d, 0x3201)[15], 0x01);
        }
        if (k.codec == 5) {
            EXPECT_EQ(item(*d, 0x3004)[14], 0x01);
            EXPECT_EQ(item(*d, 0x3201)[14], 0x01);
        }
    }
}

TEST_F(Create, AudioChannelTwoUidsAndTracks) {
    Creation c(9, 2);
    c.setAudio(2);
    c.in().audioFormat[1] = 3;
    ASSERT_EQ(c.header(), 0);
    const std::vector<Klv> one = mehftest::klvs(c.audio[0], 0, 65512), two = mehftest::klvs(c.audio[1], 0, 65512);
    ASSERT_EQ(one.size(), two.size());
    // Entries 0 to 2 and the closing fill are skipped, as the loop needs sets that carry a UID in
    // item 0x3C0A.
    for (std::size_t i = 3; i + 1 < one.size(); ++i) {
        const std::vector<std::uint8_t> a = item(one[i], 0x3C0A), b = item(two[i], 0x3C0A);
        ASSERT_EQ(a.size(), 16u) << i;
        const std::uint32_t la = a[0] | a[1] << 8 | a[2] << 16 | static_cast<std::uint32_t>(a[3]) << 24;
        const std::uint32_t lb = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        // The first four UID bytes are a little-endian counter, and channel two runs 88 ahead of
        // channel one. The unsigned subtraction stays right even if the counter wraps between the
        // two. The other twelve bytes must be the same.
        EXPECT_EQ(lb - la, 88u) << i;
        EXPECT_EQ(std::vector<std::uint8_t>(a.begin() + 4, a.end()), std::vector<std::uint8_t>(b.begin() + 4, b.end()));
    }
    const Klv* mpSound = mehftest::findSet(two, 0x3B, 1);
    ASSERT_NE(mpSound, nullptr);
    EXPECT_EQ(mehftest::be(item(*mpSound, 0x4801)), 2u);
    std::uint8_t series[88 * 16];
    mxfUidGenUuidSeries(series, c.info->common.prefaceUid, 0);
    std::vector<std::uint8_t> slot12(series + 12 * 16, series + 13 * 16);
    std::uint32_t low = slot12[0] | slot12[1] << 8 | slot12[2] << 16 | static_cast<std::uint32_t>(slot12[3]) << 24;
    // Channel two lies 2 * 88 = 176 above the base series and 88 above channel one, so channel one
    // starts at 88. A file that used more than 88 UIDs would run into the next one's range.
    low += 176;
    for (int k = 0; k < 4; ++k) slot12[k] = static_cast<std::uint8_t>(low >> (8 * k));
    EXPECT_EQ(item(*mpSound, 0x3C0A), slot12);
    const Klv* aes = mehftest::findSet(two, 0x47);
    ASSERT_NE(aes, nullptr);
    // Format 3, given to channel two only, shows up as 24 bits per sample and 3 bytes per block.
    EXPECT_EQ(mehftest::be(item(*aes, 0x3D01)), 24u);
    EXPECT_EQ(mehftest::be(item(*aes, 0x3D0A)), 3u);
    EXPECT_EQ(item(*aes, 0x3D11)[8], 0x85);
}

// With a source, descriptor items come from it; texts are cut to their item's length.
TEST_F(Create, ImportedValuesAndBoundedTexts) {
    Creation c(17, 2);
    c.info->common.umidKind = 1;
    MxfPartRec& rec = c.info->imp.header;
    c.info->imp.selected = 0;
    // The source gives this item as four big-endian bytes, of which the last two are set: 0x0440 =
    // 1088. It must replace the default 544 that codec 17 otherwise gets at 50i. Item 0x3204 has
    // no source value and stays at 540.
    MxfCap<18>& h = rec.pic.item[mxfPicItemIndex(168)];
    h.found = 1;
    h.len[1] = 4;
    h.v[2] = 0x04;
    h.v[3] = 0x40;
    rec.company = {1, 8, {0, 'A', 0, 'B', 0, 'C', 0, 'D'}};
    // Three bytes end in the middle of a two-byte character. The item still comes out eight bytes
    // long, with X followed by zeros.
    rec.product = {1, 3, {0, 'X', 0}};
    rec.prefaceUid.found = 1;
    rec.prefaceUid.len = 16;
    std::memcpy(rec.prefaceUid.v, c.info->common.prefaceUid, 16);
    const std::vector<Klv> list = videoHeader(c);
    const Klv* d = mehftest::findSet(list, 0x51);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(mehftest::be(item(*d, 0x3202)), 1088u);
    EXPECT_EQ(mehftest::be(item(*d, 0x3204)), 540u);
    const Klv* id = mehftest::findSet(list, 0x30);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(item(*id, 0x3C01), (std::vector<std::uint8_t>{0, 'A', 0, 'B', 0, 'C', 0, 'D'}));
    EXPECT_EQ(item(*id, 0x3C02), (std::vector<std::uint8_t>{0, 'X', 0, 0, 0, 0, 0, 0}));
    // The record holds no version text, so the writer's own "2.00" appears although company and
    // product come from the source.
    EXPECT_EQ(item(*id, 0x3C04), (std::vector<std::uint8_t>{0, '2', 0, '.', 0, '0', 0, '0'}));
    EXPECT_EQ(item(*id, 0x3C05), (std::vector<std::uint8_t>{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0E, 0x06,
                                                            0x01, 0x20, 0x02, 0x00, 0x03, 0x05}));
}

// A general metadata region made of a created header's metadata with an NRT item inside and a
// closing fill, held as an import leaves it.
struct Region {
    std::vector<std::uint8_t> bytes;
    // Byte offsets into bytes. They are recorded while the region is built, because the expected
    // results are computed from them.
    std::size_t nrtAt = 0, nrtLen = 0, fillAt = 0;
};

Region heldRegion(Creation& source) {
    source.setVideo();
    EXPECT_EQ(source.header(), 0);
    const std::vector<Klv> list = mehftest::klvs(source.video);
    Region r;
    // The partition pack, its fill and the closing fill are left out, so the region starts at the
    // third entry and gets a fill of its own at the end.
    for (std::size_t i = 2; i + 1 < list.size(); ++i) {
        if (list[i].key[14] == 0x36 && list[i].key[4] == 0x02) {  // the NRT item before the material package
            static const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                                 0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00};
            r.nrtAt = r.bytes.size();
            r.bytes.insert(r.bytes.end(), key, key + 16);
            // 0x83 says that three length bytes follow, here giving 5. With its 16-byte key the
            // item takes 16 + 4 + 5 = 25 bytes, which becomes nrtLen.
            r.bytes.insert(r.bytes.end(), {0x83, 0, 0, 5, '<', 'x', '/', '>', ' '});
            r.nrtLen = r.bytes.size() - r.nrtAt;
        }
        r.bytes.insert(r.bytes.end(), list[i].key, list[i].key + list[i].size);
    }
    r.fillAt = r.bytes.size();
    const std::uint8_t* fill = mxfCreateSetKey(4);
    r.bytes.insert(r.bytes.end(), fill, fill + 16);
    r.bytes.insert(r.bytes.end(), {0x83, 0, 0, 10});
    r.bytes.resize(r.bytes.size() + 10, 0);
    return r;
}

// Puts the record in the state the creation expects: the bytes, their size in two places, the held
// flag and the position of the NRT item. The two sizes must agree, and the region must fit into
// held.bytes since the copy has no bound of its own.
void holdRegion(Creation& c, const Region& r) {
    std::memcpy(c.info->held.bytes, r.bytes.data(), r.bytes.size());
    c.info->held.size = static_cast<std::int32_t>(r.bytes.size());
    c.info->common.gmetaRegHeld = 1;
    c.info->common.gmetaRegSize = static_cast<std::int32_t>(r.bytes.size());
    c.in().nrtOffset = static_cast<std::int32_t>(r.nrtAt);
    c.in().nrtSize = static_cast<std::int32_t>(r.nrtLen);
}

TEST_F(Create, GeneralMetadataRegionIsPatchedAndTrimmed) {
    Creation source(9, 2);
    const Region r = heldRegion(source);
    Creation c(9, 2);
    holdRegion(c, r);
    c.info->common.umidKind = 1;
    c.info->imp.selected = 0;
    c.info->common.resultUmid[31] = 0x99;
    c.setVideo();
    ASSERT_EQ(c.header(), 0);
    std::int32_t size = 0;
    const std::uint8_t* kept = mehfCreatedGenMeta(c.info.get(), &size);
    ASSERT_NE(kept, nullptr);
    // The fill and the NRT item are gone; the bytes behind the item moved up over it.
    EXPECT_EQ(static_cast<std::size_t>(size), r.fillAt - r.nrtLen);
    EXPECT_EQ(c.info->common.genAreaSize, size);
    // Byte nrtAt + 200 of the result must be byte nrtAt + 225 of the region, as the cut item was
    // 25 bytes long.
    EXPECT_EQ(0, std::memcmp(kept + r.nrtAt + 200, r.bytes.data() + r.nrtAt + r.nrtLen + 200, 40));
    const std::vector<std::uint8_t> out(kept, kept + size);
    const std::vector<Klv> list = mehftest::klvs(out);
    const Klv* mp = mehftest::findSet(list, 0x36);
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(item(*mp, 0x4401), std::vector<std::uint8_t>(c.info->common.resultUmid, c.info->common.resultUmid + 32));
    const Klv* ecd = mehftest::findSet(list, 0x23);
    ASSERT_NE(ecd, nullptr);
    EXPECT_EQ(mehftest::be(item(*ecd, 0x3F06)), 1u);
    EXPECT_EQ(mehftest::be(item(*ecd, 0x3F07)), 2u);
    // A second creation of the same clip does not cut again.
    c.setVideo();
    // No new region or offsets are handed over, so a repeated cut would show up as a result
    // another 25 bytes shorter.
    ASSERT_EQ(c.header(), 0);
    mehfCreatedGenMeta(c.info.get(), &size);
    EXPECT_EQ(static_cast<std::size_t>(size), r.fillAt - r.nrtLen);
}

TEST_F(Create, GeneralMetadataRegionKeptOrDropped) {
    struct Case {
        const char* name;
        std::int32_t umidKind, regenerated;
        bool damaged;
        bool kept;
    };
    const Case cases[] = {
        {"new material keeps it whole", 0, 0, false, true},
        {"regenerated timecode drops it", 1, 1, false, false},
        {"a length past the region drops it", 1, 0, true, false},
    };
    for (const Case& k : cases) {
        Creation source(9, 2);
        Region r = heldRegion(source);
        // The fill's length bytes are at fillAt + 17 to fillAt + 19. Changing the last from 10 to
        // 255 makes the fill claim far more than the ten bytes left.
        if (k.damaged) r.bytes[r.fillAt + 19] = 0xFF;
        Creation c(9, 2);
        holdRegion(c, r);
        c.info->common.umidKind = k.umidKind;
        c.in().regenTimecode = k.regenerated;
        c.setVideo();
        // Dropping the region is not a failure: the header is still created with result 0, and
        // only mehfCreatedGenMeta shows the loss by returning null.
        ASSERT_EQ(c.header(), 0) << k.name;
        std::int32_t size = 0;
        EXPECT_EQ(mehfCreatedGenMeta(c.info.get(), &size) != nullptr, k.kept) << k.name;
        if (k.umidKind == 0) {
            EXPECT_EQ(static_cast<std::size_t>(size), r.bytes.size()) << k.name;
        }
    }
}

// Reads n numbers stored seven bits to a byte, highest group first, where a set top bit means that
// another byte follows. For example 0x87 0x69 is 7 * 128 + 105 = 1001. The pointer is a reference,
// so the caller goes on behind the last number. The input must hold n complete numbers, as nothing
// limits the reading.
std::vector<std::uint64_t> groups(const std::uint8_t*& p, int n) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < n; ++i) {
        std::uint64_t v = 0;
        while (*p & 0x80) v = v << 7 | (*p++ & 0x7F);
        v = v << 7 | *p++;
        out.push_back(v);
    }
    return out;
}

TEST_F(Create, RealTimeMetadataFileHeader) {
    struct Case {
        std::int32_t type, fps;
        std::uint64_t units;
        const char* urn;
        const char* location;
    };
    // Type 17 expects the same texts as type 2, so the basic schema also serves a type without
    // texts of its own.
    const Case cases[] = {
        {2, 3, 0, "urn:schemas-lumbraMedia:realTimeMeta", "./RealTimeMetaBasic.xsd"},
        {3, 5, 10, "urn:schemas-lumbraMedia:realTimeMeta:s436m", "./RealTimeMetaS436m.xsd"},
        {14, 2, 1000, "urn:schemas-lumbraMedia:realTimeMeta:cameraMeta", "./RealTimeMetaCameraMeta.xsd"},
        {16, 6, 300000, "urn:schemas-lumbraMedia:realTimeMeta:cameraMeta:s436m", "./RealTimeMetaCameraMetaS436m.xsd"},
        {17, 2, 5, "urn:schemas-lumbraMedia:realTimeMeta", "./RealTimeMetaBasic.xsd"},
    };
    const std::uint8_t umid[32] = {0x06, 0x0A, 0x2B, 0x34, 9, 9, 9, 9};
    for (const Case& k : cases) {
        std::vector<std::uint8_t> area(256, 0xEE);
        const std::int32_t length = mxfWriteRtmHeader(area.data(), area.size(), k.units, k.type, k.fps, umid);
        // The 6 counts the three leading bytes, the two text lengths and the closing zero. For
        // type 2 the texts take 36 and 23 bytes, so m = 65.
        const std::size_t urn = std::strlen(k.urn), loc = std::strlen(k.location), m = urn + loc + 6;
        // g is what the 64 KiB header area holds behind the texts, and t adds the units, at 3072
        // bytes for rate codes 5 and 6 and 6144 otherwise.
        const std::uint64_t g = 65536 - m, t = (k.fps == 5 || k.fps == 6 ? 3072 : 6144) * k.units + g;
        const std::string head(reinterpret_cast<const char*>(area.data()), m);
        EXPECT_EQ(head, std::string("\x00\x1F\x01", 3) + static_cast<char>(urn) + k.urn + static_cast<char>(loc) + k.location +
                            std::string(1, '\0'))
            << k.type;
        const std::uint8_t* p = area.data() + m;
        const std::int32_t kk = mxfVarSelfGroups(t), j = mxfVarGroups(k.units + 1);
        // The first and third numbers leave out their own bytes and whatever precedes them. With
        // no units at code 3, g = t = 65471, kk = 3 and j = 1, giving 65468, 1 and 65464.
        EXPECT_EQ(groups(p, 3), (std::vector<std::uint64_t>{t - kk, k.units + 1, g - j - kk - 3})) << k.type;
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 5), (std::vector<std::uint8_t>{0x12, 0xD0, 0xF0, 0x61, 0x00}));
        EXPECT_EQ(std::vector<std::uint8_t>(p + 5, p + 37), std::vector<std::uint8_t>(umid, umid + 32));
        const std::uint32_t word = static_cast<std::uint32_t>(mehftest::be({p + 37, p + 41}));
        // The low part is the number of bits left in the 64 KiB area behind this header, (65536 -
        // length) * 8. A length of 113 leaves 65423 bytes, or 523384 bits, which stays below the
        // lowest flag bit of 0x01E00000, so the two parts never overlap.
        EXPECT_EQ(word, (static_cast<std::uint32_t>(65500 - j - static_cast<std::int32_t>(urn + 14 + loc) - mxfVarGroups(t - kk)) * 8u) |
                            0x01E00000u);
        EXPECT_EQ(length, static_cast<std::int32_t>(p + 41 - area.data())) << k.type;
        // The writer clears at least 130 bytes. A 113-byte header is thus followed by a zero,
        // while one of 131 bytes is followed by the untouched filler. That is also why an area of
        // 129 bytes is refused with -1.
        EXPECT_EQ(area[static_cast<std::size_t>(length)], length < 130 ? 0 : 0xEE);
    }
    EXPECT_EQ(mxfWriteRtmHeader(std::vector<std::uint8_t>(129).data(), 129, 0, 2, 2, umid), -1);
    // The edge case: no edit units at 59.94i.
    std::uint8_t area[200];
    EXPECT_EQ(mxfWriteRtmHeader(area, sizeof area, 0, 2, 3, umid), 65 + 3 + 1 + 3 + 41);
}

TEST_F(Create, VarGroupCounts) {
    // The pairs sit on the edges where a count that includes its own bytes needs one more group.
    // 16385 - 2 = 16383 still fits in two groups of seven bits, but 16386 - 2 = 16384 does not, so
    // it takes three.
    const std::pair<std::uint64_t, std::int32_t> selfCounts[] = {
        {0, 0}, {1, 1}, {128, 1}, {129, 2}, {16385, 2}, {16386, 3}, {2097154, 3}, {2097155, 4}, {268435459, 4}, {268435460, 5}};
    for (const auto& [w, k] : selfCounts) {
        EXPECT_EQ(mxfVarSelfGroups(w), k) << w;
        // w - k fits in k groups, and w - (k - 1) would not fit in one group fewer.
        if (k > 0) {
            EXPECT_LT(w - static_cast<std::uint64_t>(k), 1ULL << (7 * k)) << w;
        }
        if (k > 1) {
            EXPECT_GE(w - static_cast<std::uint64_t>(k - 1), 1ULL << (7 * (k - 1))) << w;
        }
    }
}

TEST_F(Create, GeneralMetadataAreaGetsTheBimHeader) {
    Creation c(9, 5);
    c.info->common.duration = 10;
    c.setGmeta();
    ASSERT_EQ(c.header(), 0);
    const std::int32_t n = c.info->creation.s.lenBim;
    std::vector<std::uint8_t> want(256);
    // The expected header is built after the creation, from the resultUmid the record holds by
    // then, with the duration of 10 as its units.
    ASSERT_EQ(mxfWriteRtmHeader(want.data(), want.size(), 10, 0, 5, c.info->common.resultUmid), n);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + n, c.gmeta.begin()));
    EXPECT_EQ(std::count(c.gmeta.begin() + n, c.gmeta.end(), 0), 65536 - n);
    EXPECT_EQ(c.info->common.create.gmetaOut.adrs, nullptr);  // no caller's address stays in the record
}

struct Final {
    const char* name;
    std::int32_t umidKind, fps;
    // The duration found in the source's header, while total is the number of frames written and
    // duration the value expected in the record afterwards.
    std::int64_t headerDuration;
    bool footer;
    std::int32_t footerCodec;
    std::uint64_t total;
    std::int32_t mode;
    std::int32_t result;
    std::int64_t duration;
    std::int64_t origin = 0;
};

TEST_F(Create, Finalisation) {
    // Five frames beyond the header's 100 are accepted and the duration stays 100, while twenty
    // are not and it becomes 120. At 59.94p an odd 101 is cut to 100 and then no longer agrees
    // with the header. Where the same mismatch is listed for both UMID kinds, kind 2 gives a code
    // ten higher: -40092 and -40082, -40097 and -40087.
    const Final cases[] = {
        {"plain", 1, 2, 100, false, 9, 105, 1, 0, 100},
        {"odd 59.94p", 1, 6, 101, false, 9, 101, 1, -40096, 100},
        {"no header duration", 1, 2, -1, false, 9, 50, 1, -40096, 50},
        {"20 beyond the header's duration", 1, 2, 100, false, 9, 120, 1, -40096, 120},
        {"footer codec differs", 1, 2, 100, true, 17, 100, 1, -40092, 100},
        {"footer codec differs, kind 2", 2, 2, 100, true, 17, 100, 1, -40082, 100},
        {"footer agrees", 2, 2, 100, true, 9, 100, 1, 0, 100},
        {"mode 2", 1, 2, 100, false, 9, 100, 2, -40097, 100},
        {"mode 2, kind 2", 2, 2, 100, false, 9, 100, 2, -40087, 100},
        // Values of the file that no 64-bit difference with the frames written can hold.
        {"duration 0x8000000000000064", 1, 2, std::numeric_limits<std::int64_t>::min() + 100, false, 9, 105, 1,
         -40096, 105},
        {"origin 0x8000000000000000", 1, 2, 100, false, 9, 105, 1, -40095, 105,
         std::numeric_limits<std::int64_t>::min()},
    };
    for (const Final& k : cases) {
        Creation c(9, k.fps);
        MxfImpModInfo& imp = c.info->imp;
        imp.header.input.umidKind = k.umidKind;
        imp.header.res.meta.duration = k.headerDuration;
        imp.header.res.meta.fps = k.fps;
        imp.header.res.meta.videoCodec = 9;
        // An origin of 0 in the table means that the source had none, not that it had one of zero.
        imp.header.originFound = k.origin != 0;
        imp.header.res.meta.origin = k.origin;
        imp.footer.res.meta = imp.header.res.meta;
        imp.footer.res.meta.videoCodec = k.footerCodec;
        // A header byte count of 0 means that the footer carries no metadata, so its values have
        // nothing to be compared with.
        imp.footer.res.pack.headerByteCount = k.footer ? 1000 : 0;
        c.info->common.gmetaRegHeld = 1;
        c.info->common.gmetaRegSize = 10;
        // The marker tells the two UMIDs apart: resultUmid starts with 0x77 only if the caller's
        // UMID was taken over.
        c.info->common.callerUmid[0] = 0x77;
        EXPECT_EQ(mehfAsUpdateMdtKlv(0, c.info.get(), k.total, k.mode), k.result) << k.name;
        EXPECT_EQ(c.info->common.duration, k.duration) << k.name;
        EXPECT_EQ(c.info->common.lastResult, k.result) << k.name;
        // Giving up the source's identity drops its general metadata and takes the fresh UMID.
        EXPECT_EQ(c.info->common.gmetaRegHeld, k.result == 0 ? 1 : 0) << k.name;
        EXPECT_EQ(c.info->common.resultUmid[0], k.result == 0 ? 0x06 : 0x77) << k.name;
    }
}

TEST_F(Create, FinalisationUmidRule) {
    static const std::uint8_t head[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x2F, 0x13};
    struct Case {
        const char* name;
        std::int32_t umidKind;
        bool footer, headerLive, footerDiffers;
        std::int32_t result;
    };
    const Case cases[] = {
        {"live header, kind 1", 1, false, true, false, 0},
        {"live header, kind 2", 2, false, true, false, -40080},
        {"kind 2, footer UMID differs", 2, true, false, true, -40079},
        {"kind 2, same UMIDs", 2, true, false, false, 0},
    };
    for (const Case& k : cases) {
        Creation c(9, 2);
        MxfImpModInfo& imp = c.info->imp;
        imp.header.input.umidKind = k.umidKind;
        imp.header.res.meta.duration = 100;
        imp.header.res.meta.fps = 2;
        imp.footer.res.meta = imp.header.res.meta;
        imp.footer.res.pack.headerByteCount = k.footer ? 1000 : 0;
        std::memcpy(imp.header.spUid.v, head, 13);
        // Byte 11 decides whether the header counts as live: 0x2F from the head does, 0x20 does
        // not. It is changed before the copy below, so that the footer's UMID starts out equal and
        // differs only where its last byte is set.
        if (!k.headerLive) imp.header.spUid.v[11] = 0x20;
        std::memcpy(imp.footer.spUid.v, imp.header.spUid.v, 32);
        if (k.footerDiffers) imp.footer.spUid.v[31] = 1;
        EXPECT_EQ(mehfAsUpdateMdtKlv(0, c.info.get(), 100, 1), k.result) << k.name;
        // The duration is settled even when the UMID rule refuses, so a failing result does not
        // leave it unset.
        EXPECT_EQ(c.info->common.duration, 100) << k.name;
    }
    EXPECT_EQ(mehfAsUpdateMdtKlv(0, nullptr, 1, 1), MEHF_E_NOT_READY);
}

}  // namespace
