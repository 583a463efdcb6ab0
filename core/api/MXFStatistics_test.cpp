/*
 * Exercises the summary line, the classes, the partition table and the naming helpers on hand-made
 * values, without opening a file. format() and with() build the detected values, and
 * deliverPartitions stands in for the reader by calling the handler methods on the statistics
 * object. The summary tests then call formatSummary and compare its text, or the message it
 * throws. Language is shared state, so a test that compares translated text sets it first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "core/api/MXFStatistics.h"
#include "core/api/catalogue.h"
#include "core/util/assertion.h"

using namespace velk::veridane;

namespace {

// Neither kind nor status is checked, so the key tests can also build keys that must be refused,
// such as kind 0x05 or status 0x00.
truv::KLVKey partitionKey(std::uint8_t kind, std::uint8_t status = 0x04) {
    truv::KLVKey key;
    const std::uint8_t bytes[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00};
    for (std::size_t i = 0; i < 16; ++i) key.bytes[i] = bytes[i];
    return key;
}

constexpr std::uint8_t kHeader = 0x02, kBody = 0x03, kFooter = 0x04;

// One partition the partial read delivers: its kind and index byte count.
struct Pack {
    std::uint8_t kind;
    std::uint64_t indexByteCount;
};

// Feeds the statistics as the partial read would: a random index pack listing every partition,
// then the header pack into slot 0, the footer into the last slot, and the first body pack when
// the header carries no index.
void deliverPartitions(MXFStatistics& statistics, const std::vector<Pack>& packs, bool withRip = true) {
    // With the header at 0, a listed offset is also the absolute position, which the "byte 1000"
    // message below relies on.
    statistics.runIn(0);
    if (withRip && packs.size() > 1) {
        std::vector<truv::RandomIndexPackEntry> rip;
        // Offsets run 0, 1000, 2000 and so on. The footer gets body SID 1 like the bodies, which
        // does no harm here because formatSummary does not read body SIDs.
        for (std::size_t i = 0; i < packs.size(); ++i) rip.push_back({i == 0 ? 0u : 1u, i * 1000});
        statistics.randomIndexPack(rip);
    }
    const auto deliver = [&](std::size_t slot) {
        truv::PartitionPack pack;
        pack.indexByteCount = packs[slot].indexByteCount;
        // The slot must be set before partition(), which stores into whatever slot was set last.
        statistics.setPartitionSlot(slot);
        statistics.partition(partitionKey(packs[slot].kind), pack, 120);
    };
    deliver(0);
    // Without a random index pack the partial read knows of no other partition, so the table keeps
    // the header alone.
    if (!withRip || packs.size() < 2) return;
    deliver(packs.size() - 1);
    // With two packs, slot 1 is the last one and was delivered just above, hence the size test.
    if (packs[0].indexByteCount == 0 && packs.size() > 2) deliver(1);
}

// For interlaced formats h is the field height. The preset values give 4:2:2, an "I" suffix for
// TESK and a finished file; a duration of -1 would add " / GROWING".
DetectedFormat format(std::uint32_t code, std::uint32_t w, std::uint32_t h, bool progressive,
                      truv::MXFRational rate, std::uint32_t channels) {
    DetectedFormat f;
    f.essenceFormat = code;
    f.displaySize = {w, h};
    f.progressive = progressive;
    f.editRate = rate;
    f.channelCount = channels;
    f.subsampling = {2, 1};
    f.maxGOP = 1;
    f.duration = 250;
    return f;
}

// system and resolution hold the class bits: 1, 2 and 4 for 50, 60 and 24, then 1 and 2 for HD and
// 4K. 0 would mean that no class was set.
struct SummaryCase {
    const char* name;
    DetectedFormat format;
    std::vector<Pack> packs;
    bool cbe;
    std::string summary;
    std::uint32_t system;
    std::uint32_t resolution;
};

// Takes the format by value, so changing a shared base such as avcI for one row leaves the other
// rows alone.
DetectedFormat with(DetectedFormat f, const std::function<void(DetectedFormat&)>& change) {
    change(f);
    return f;
}

TEST(FormatSummary, LineAndClassesByFormatSizeRateAndLayout) {
    // Two partitions with the index in the header: a single partition for code 0x206, whose limit
    // with a footer is 2.
    const std::vector<Pack> headerIndexFooter = {{kHeader, 512}, {kFooter, 0}};
    // Three partitions with the index in the body: single for MPEG2HD, whose limit with a footer
    // is 3, but segmented for 0x206, which wants the index in the header.
    const std::vector<Pack> bodyIndexed = {{kHeader, 0}, {kBody, 4096}, {kFooter, 0}};
    // Two bodies exceed both limits, and the index sits in the footer, where neither rule looks
    // for it.
    const std::vector<Pack> segmented = {{kHeader, 0}, {kBody, 0}, {kBody, 0}, {kFooter, 4096}};
    const auto avcI = format(0x206, 1920, 540, false, {25, 1}, 8);
    // The longer GOP does not show in the text, since only the TESK name depends on maxGOP. The
    // rate prints as 59.94i because fields are counted.
    const auto mpeg2 = with(format(0x203, 1920, 540, false, {30000, 1001}, 8), [](auto& f) { f.maxGOP = 15; });
    // Rows with an empty summary still expect classes, as those are set even when no text is
    // built. The two D-10 rows deliver only a header and a constant index, so their text ends
    // without a layout. The row with code 0x406 is segmented although its header has an index:
    // without the exact 0x206 code the index must be in a body, and the second partition is a
    // footer.
    const SummaryCase cases[] = {
        {"AVC-Intra 1080i25, index in header", avcI, headerIndexFooter, false,
         "1920x1080 4:2:2 TESK-I 50i LPCM 8ch SinglePartition", 1, 1},
        {"AVC-Intra, header without index", avcI, bodyIndexed, false,
         "1920x1080 4:2:2 TESK-I 50i LPCM 8ch SegmentedBody", 1, 1},
        {"AVC long GOP 4K 59.94p growing",
         with(format(0x206, 3840, 2160, true, {60000, 1001}, 4), [](auto& f) { f.maxGOP = 60; f.duration = -1; }),
         segmented, false, "3840x2160 4:2:2 TESK-L 59.94p LPCM 4ch SegmentedBody / GROWING", 2, 2},
        {"AVC-Intra 4K 23.98p 4096 wide", format(0x206, 4096, 2160, true, {24000, 1001}, 8), headerIndexFooter, false,
         "4096x2160 4:2:2 TESK-I 23.98p LPCM 8ch SinglePartition", 4, 2},
        {"MPEG-2 HD 1080i29.97, indexed body", mpeg2, bodyIndexed, false,
         "1920x1080 4:2:2 MPEG2HD 59.94i LPCM 8ch SinglePartition", 2, 1},
        {"MPEG-2 HD, index in footer only", mpeg2, {{kHeader, 0}, {kBody, 0}, {kFooter, 4096}}, false,
         "1920x1080 4:2:2 MPEG2HD 59.94i LPCM 8ch SegmentedBody", 2, 1},
        {"MPEG-2 HD, several bodies", mpeg2, segmented, false,
         "1920x1080 4:2:2 MPEG2HD 59.94i LPCM 8ch SegmentedBody", 2, 1},
        {"MPEG-2 720p50 4:2:0 A-law",
         with(format(0x303, 1280, 720, true, {50, 1}, 2), [](auto& f) { f.subsampling = {2, 2}; }), bodyIndexed,
         false, "1280x720 4:2:0 MPEG2HD 50p A-Law 2ch SinglePartition", 1, 1},
        {"MPEG-2 half vertical resolution",
         with(format(0x203, 1920, 540, true, {25, 1}, 8), [](auto& f) { f.halfVerticalResolution = true; }),
         bodyIndexed, false, "1920x1080 4:2:2 MPEG2HD 25p LPCM 8ch SinglePartition", 1, 1},
        {"D-10 625 with CBE index", format(0x101, 720, 288, false, {25, 1}, 4), {{kHeader, 300}}, true,
         "720x608 4:2:2 DLQ 50i LPCM 4ch", 1, 1},
        {"D-10 525 with CBE index", format(0x101, 720, 243, false, {30000, 1001}, 8), {{kHeader, 300}}, true,
         "720x512 4:2:2 DLQ 59.94i LPCM 8ch", 2, 1},
        {"DV", format(0x202, 720, 288, false, {25, 1}, 2), bodyIndexed, false, "", 1, 1},
        {"proxy", format(0x204, 1920, 1080, true, {30, 1}, 2), bodyIndexed, false, "", 2, 1},
        {"RAW 4K", format(0x205, 4096, 2160, true, {24, 1}, 0), bodyIndexed, false, "", 4, 2},
        {"MPEG-4 studio profile",
         with(format(0x203, 3840, 2160, true, {60, 1}, 8), [](auto& f) { f.mpeg4StudioProfile = true; }),
         bodyIndexed, false, "", 2, 2},
        {"VC-3", format(0x207, 1920, 1080, true, {25, 1}, 2), bodyIndexed, false, "", 1, 1},
        {"MPEG-2 without audio", format(0x003, 1920, 540, false, {25, 1}, 0), bodyIndexed, false, "", 1, 1},
        {"AVC with broadcast wave audio", format(0x406, 1920, 540, false, {25, 1}, 2), headerIndexFooter, false,
         "1920x1080 4:2:2 TESK-I 50i LPCM 2ch SegmentedBody", 1, 1},
        {"unknown subsampling", with(avcI, [](auto& f) { f.subsampling = {0, 0}; }), headerIndexFooter, false,
         "1920x1080 Sub sampling unknown TESK-I 50i LPCM 8ch SinglePartition", 1, 1},
    };
    // Needed for the unknown subsampling row, whose text is translated.
    setLanguage(English);
    for (const auto& c : cases) {
        MXFStatistics statistics;
        statistics.setDetectedFormat(std::make_shared<DetectedFormat>(c.format));
        deliverPartitions(statistics, c.packs);
        if (c.cbe) {
            truv::IndexTableSegment cbe;
            // Any nonzero count sets the flag; the size itself is not used.
            cbe.editUnitByteCount = 250000;
            statistics.indexTableSegment(cbe);
        }
        EXPECT_EQ(c.summary, statistics.formatSummary()) << c.name;
        // An unset class becomes 0, which no row expects, so a missing class fails the row.
        EXPECT_EQ(c.system, statistics.systemClass().value_or(0)) << c.name;
        EXPECT_EQ(c.resolution, statistics.resolutionClass().value_or(0)) << c.name;
        // Only the exact code counts, so the 0x406 row must report false despite its TESK name.
        EXPECT_EQ(c.format.essenceFormat == 0x206, statistics.isAVC()) << c.name;
    }
}

// The footer in the list is not delivered, so the count is 1 and the limit is 1. The header's
// index byte count alone then decides the layout.
TEST(FormatSummary, WithoutRandomIndexPackOnlyTheHeaderCounts) {
    for (const auto& [index, layout] : std::vector<std::pair<std::uint64_t, std::string>>{
             {512, " SinglePartition"}, {0, " SegmentedBody"}}) {
        MXFStatistics statistics;
        statistics.setDetectedFormat(std::make_shared<DetectedFormat>(format(0x206, 1920, 540, false, {25, 1}, 8)));
        deliverPartitions(statistics, {{kHeader, index}, {kFooter, 0}}, false);
        ASSERT_EQ(1u, statistics.partitions().size());
        EXPECT_EQ("1920x1080 4:2:2 TESK-I 50i LPCM 8ch" + layout, statistics.formatSummary());
    }
}

// Demands the exact text and fails when nothing is thrown. An exception of another type is not
// caught here and fails the test through the framework.
void expectAssertion(const std::string& text, const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "no assertion: " << text;
    } catch (const util::assertion_failure& e) {
        EXPECT_EQ("assertion failure: " + text, e.what());
    }
}

TEST(FormatSummary, RefusesOddRatesAndBrokenPartitionKeys) {
    const auto summaryOf = [](truv::MXFRational rate, bool footerKeyValid) {
        MXFStatistics statistics;
        statistics.setDetectedFormat(std::make_shared<DetectedFormat>(format(0x206, 1920, 540, false, rate, 8)));
        deliverPartitions(statistics, {{kHeader, 512}, {kFooter, 0}});
        if (!footerKeyValid) {
            // Overwrites the delivered footer with a blank key, as if no pack stood there.
            // partition() keeps the listed offset, so the message can still name byte 1000.
            statistics.setPartitionSlot(1);
            statistics.partition(truv::KLVKey{}, truv::PartitionPack{}, 0);
        }
        // The returned text is ignored: these calls are expected to throw, either from the layout
        // or from the rate.
        statistics.formatSummary();
    };
    // Each says what is wrong with the file, not which internal check failed.
    const auto expectReason = [](const std::string& text, const std::function<void()>& action) {
        // FileFault derives from runtime_error, so this handler covers both the partition fault
        // and the plain rate errors.
        try {
            action();
            ADD_FAILURE() << "nothing thrown: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(text, e.what());
        }
    };
    setLanguage(English);
    // The partitions are valid in the rate cases, so the layout passes and the rate check is
    // reached. 48 matches no system, 120000/1001 rounds up to 120, and 25/0 is caught by its zero
    // denominator.
    expectReason("edit rate 48/1 is not a supported video frame rate", [&] { summaryOf({48, 1}, true); });
    expectReason("edit rate 120000/1001 is not a supported video frame rate", [&] { summaryOf({120000, 1001}, true); });
    expectReason("edit rate 25/0 is not a supported video frame rate", [&] { summaryOf({25, 0}, true); });
    // The rate is valid here, and the layout is worked out before the rate check anyway.
    expectReason("the random index pack gives byte 1000 for its last partition, where no partition pack stands",
                 [&] { summaryOf({25, 1}, false); });
    setLanguage(Japanese);
    expectReason("編集レート 48/1 は対応する映像フレーム周波数ではありません", [&] { summaryOf({48, 1}, true); });
    // Keeps the Japanese setting from reaching tests that run later.
    resetLanguageForTests();
}

// Format detection reads the first two partitions and the last: a random index pack of a million
// keeps those three and a count.
TEST(MXFStatistics, ALongRandomIndexPackKeepsThePartitionsReadAndACount) {
    MXFStatistics statistics;
    std::vector<truv::RandomIndexPackEntry> entries;
    // Only entry 1 has body SID 1, so the expected {0, 1, 0} shows that the second entry was kept
    // and not some other from the middle.
    for (std::uint32_t i = 0; i < 1000000; ++i) entries.push_back({i == 1 ? 1u : 0u, std::uint64_t{i} * 124});
    statistics.randomIndexPack(entries);
    ASSERT_EQ(3u, statistics.partitions().size());
    // Three stored entries plus 999,997 that were only counted.
    EXPECT_EQ(1000000u, statistics.partitionCount());
    EXPECT_EQ(124u, statistics.partitions()[1].byteOffset);
    EXPECT_EQ(999999u * 124, statistics.partitions().back().byteOffset);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 0}), statistics.bodySIDs());
    statistics.resetForCheck();
    // Holds only if both the table and the separate count of unlisted partitions are cleared.
    EXPECT_EQ(0u, statistics.partitionCount());
}

TEST(MXFStatistics, PartitionsFollowTheRandomIndexPackAndResetPerCheck) {
    MXFStatistics statistics;
    // A header at 16 must not shift the listed offsets: they stay as given, and only the read adds
    // the header position.
    statistics.runIn(16);
    statistics.randomIndexPack({{0, 0}, {1, 5000}, {0, 9000}});
    ASSERT_EQ(3u, statistics.partitions().size());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 0}), statistics.bodySIDs());
    // Version 1.2 fills the entry until a real pack replaces it.
    EXPECT_EQ(1, statistics.partitions()[2].pack.majorVersion);
    EXPECT_EQ(2, statistics.partitions()[2].pack.minorVersion);
    EXPECT_EQ(truv::KLVKey{}, statistics.partitions()[1].key);

    truv::PartitionPack pack;
    pack.bodySID = 7;
    statistics.setPartitionSlot(2);
    statistics.partition(partitionKey(kFooter), pack, 144);
    EXPECT_EQ(9000u, statistics.partitions()[2].byteOffset);  // the listed offset stays
    EXPECT_EQ(7u, statistics.partitions()[2].pack.bodySID);
    EXPECT_EQ(144u, statistics.partitions()[2].packSize);
    // Slot 5 lies past the three listed entries, so the table grows to six, with 3 and 4 left at
    // their defaults.
    statistics.setPartitionSlot(5);
    statistics.partition(partitionKey(kBody), pack, 144);
    EXPECT_EQ(6u, statistics.partitions().size());
    EXPECT_EQ(16, statistics.headerPosition());

    statistics.resetForCheck();
    EXPECT_TRUE(statistics.partitions().empty());
    EXPECT_TRUE(statistics.bodySIDs().empty());
    // Back to the value that means no header position is known, which differs from a header at
    // byte 0.
    EXPECT_EQ(-1, statistics.headerPosition());
    EXPECT_FALSE(statistics.hasHeaderMetadata());
}

TEST(FormatNames, SystemsResolutionsRatesAndSubsampling) {
    setLanguage(English);
    EXPECT_EQ("50", systemNames(1u));
    // 3 is 1 + 2, for 50 and 60. 8 lies past the seven names, so it falls back like a missing
    // mask.
    EXPECT_EQ("50, 60", systemNames(3u));
    EXPECT_EQ("24, 50, 60", systemNames(7u));
    EXPECT_EQ("Unknown System", systemNames(8u));
    EXPECT_EQ("Unknown System", systemNames(std::nullopt));
    EXPECT_EQ("SD/HD, 4k", resolutionNames(3u));
    EXPECT_EQ("Unknown Resolution", resolutionNames(0u));
    EXPECT_EQ("25p", frameRateText({25, 1}, true));
    // 30000/1001 doubled is 59.94 fields per second. Below, 119.88 needs five significant digits,
    // and 0.5 shows that no zeros are padded on.
    EXPECT_EQ("59.94i", frameRateText({30000, 1001}, false));
    EXPECT_EQ("23.98p", frameRateText({24000, 1001}, true));
    EXPECT_EQ("119.88p", frameRateText({120000, 1001}, true));
    EXPECT_EQ("0.5p", frameRateText({1, 2}, true));
    EXPECT_EQ("4:1:1", subsamplingName({4, 1}));
    EXPECT_EQ("3:1:1", subsamplingName({3, 1}));
    // An unlisted pair gives an empty text, unlike 0/0, which has its own translated wording.
    EXPECT_EQ("", subsamplingName({2, 4}));
    // The fallback text is looked up at each call, so the switch takes effect at once.
    setLanguage(Japanese);
    EXPECT_EQ("フレーム周波数が不正です", systemNames(0u));
}

TEST(Rationals, EqualByCrossProducts) {
    // Any two zero denominators are equal whatever the numerators, but a zero denominator never
    // equals a nonzero one.
    EXPECT_TRUE(rationalsEqual({0, 0}, {5, 0}));
    EXPECT_FALSE(rationalsEqual({1, 0}, {1, 1}));
    // Both cross products are 120,120,000. The next pair gives 30,030 against 30,000, so 29.97 is
    // not taken for 30.
    EXPECT_TRUE(rationalsEqual({60000, 1001}, {120000, 2002}));
    EXPECT_FALSE(rationalsEqual({30000, 1001}, {30, 1}));
    // These products are about 4.6e18, too large for 32 bits but within 64.
    EXPECT_TRUE(rationalsEqual({2147483647, 2147483646}, {2147483647, 2147483646}));
    EXPECT_TRUE(rationalsDiffer({25, 1}, {50, 1}));
}

TEST(PartitionKeys, KindsStatusesAndVersion) {
    EXPECT_TRUE(isPartitionPackKey(partitionKey(kHeader, 0x01)));
    EXPECT_TRUE(isPartitionPackKey(partitionKey(kFooter, 0x04)));
    // Just outside the accepted ranges: kinds run from 2 to 4 and statuses from 1 to 4.
    EXPECT_FALSE(isPartitionPackKey(partitionKey(0x05)));
    EXPECT_FALSE(isPartitionPackKey(partitionKey(kBody, 0x00)));
    EXPECT_FALSE(isPartitionPackKey(partitionKey(kBody, 0x05)));
    auto key = partitionKey(kBody);
    // Byte 7 may hold any value but zero, while byte 15 below must be zero.
    key.bytes[7] = 0;
    EXPECT_FALSE(isPartitionPackKey(key));
    key = partitionKey(kBody);
    key.bytes[15] = 1;
    EXPECT_FALSE(isPartitionPackKey(key));
    EXPECT_TRUE(partitionIsBody(partitionKey(kBody)));
    EXPECT_FALSE(partitionIsBody(partitionKey(kFooter)));
    // A key that is no partition pack key must raise the assertion, not quietly return false as
    // the footer key does.
    expectAssertion("valid partition key", [] { partitionIsBody(truv::KLVKey{}); });
}

}  // namespace
