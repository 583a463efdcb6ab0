/*
 * Checks the key classifier, the BER length reader and the value parsers on small byte sequences
 * built in the test itself, so no stream or sample file is needed. Key tests build labels through
 * one helper and vary a byte or two to show which bytes decide the answer. Value tests lay out one
 * value, hand it to one parser and compare the fields it filled in. A parser can return true and
 * still leave a problem text, so several tests check the result and the text separately.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "platform/truv/src/stream/klv.h"

namespace truv {
namespace klv {
namespace {

// Each row gives the input bytes and the size, value and form expected from them. The long forms
// run from one to eight length bytes: 0x82 0x01 0x00 has two, so the field is 3 bytes in size and
// its value is 256. The 0x81 row holds 255 and the 0x88 row all one bits, the largest values those
// forms can carry.
TEST(Ber, EveryLengthForm) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int size;
        std::uint64_t value;
        std::uint8_t form;
    };
    const Case cases[] = {
        {{0x00}, 1, 0, 1},
        {{0x7F}, 1, 127, 1},
        {{0x81, 0xFF}, 2, 255, 0x81},
        {{0x82, 0x01, 0x00}, 3, 256, 0x82},
        {{0x83, 0x01, 0x02, 0x03}, 4, 0x010203, 0x83},
        {{0x84, 0, 0, 0x10, 0}, 5, 0x1000, 0x84},
        {{0x85, 1, 0, 0, 0, 0}, 6, 0x100000000ull, 0x85},
        {{0x86, 0, 0, 0, 0, 0, 9}, 7, 9, 0x86},
        {{0x87, 0, 0, 0, 0, 0, 0, 7}, 8, 7, 0x87},
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 9, ~0ull, 0x88},
        {{0x80}, -1, 0, 0x80},                // indefinite: not in MXF
        {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 0, 0x89},
        {{0x83, 0x01}, 0, 0, 0},              // needs more bytes
        {{}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const BerLength b = parseBer(c.bytes.data(), c.bytes.size());
        // The message shows the form byte to tell the rows apart; the empty row has no first byte
        // to read, hence the 0.
        EXPECT_EQ(b.size, c.size) << int(c.bytes.empty() ? 0 : c.bytes[0]);
        // Value and form are compared only where a length was read; for a size of 0 or -1 the size
        // alone is the answer under test.
        if (b.size > 0) {
            EXPECT_EQ(b.value, c.value);
            EXPECT_EQ(b.form, c.form);
        }
    }
}

// Builds a key from the front, byte by byte. The list holds ints so that callers can pass int
// variables, which a braced list of bytes would refuse as narrowing. Nothing checks the index, so
// a list must not be longer than the key.
KLVKey k(std::initializer_list<int> bytes) {
    KLVKey key;
    std::size_t i = 0;
    for (int b : bytes) key.bytes[i++] = static_cast<std::uint8_t>(b);
    return key;
}

// Neighbouring rows differ in few bytes, to pin down what decides the kind. The two Fill rows
// differ in byte 7 alone (2 and 1) and must agree, yet a partition pack key with 0 there must give
// BadPartition, as must one whose byte 14 is 5. The last two rows differ only in byte 0, which
// turns Other into NotSMPTE.
TEST(Keys, ClassifiedByTheirLabelsIgnoringTheVersionByte) {
    struct Case {
        KLVKey key;
        KeyKind kind;
    };
    const Case cases[] = {
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 2, 4, 0}), KeyKind::Partition},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 3, 1, 0}), KeyKind::Partition},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 4, 2, 0}), KeyKind::Partition},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 2, 5, 0}), KeyKind::BadPartition},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 0, 0x0d, 1, 2, 1, 1, 2, 4, 0}), KeyKind::BadPartition},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 5, 1, 0}), KeyKind::Primer},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 0x11, 1, 0}), KeyKind::RandomIndexPack},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 2, 1, 1, 0x10, 1, 0}), KeyKind::IndexSegment},
        {k({6, 0x0e, 0x2b, 0x34, 1, 1, 1, 2, 3, 1, 2, 0x10, 1, 0, 0, 0}), KeyKind::Fill},
        {k({6, 0x0e, 0x2b, 0x34, 1, 1, 1, 1, 3, 1, 2, 0x10, 1, 0, 0, 0}), KeyKind::Fill},
        {k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 3, 1, 4, 1, 1, 0}), KeyKind::SystemMetadataPack},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x43, 1, 1, 0x0d, 1, 3, 1, 4, 1, 2, 1}), KeyKind::PackageMetadataSet},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x43, 1, 1, 0x0d, 1, 3, 1, 4, 1, 2, 2}), KeyKind::PictureMetadataSet},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x43, 1, 1, 0x0d, 1, 3, 1, 4, 1, 2, 3}), KeyKind::SoundMetadataSet},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x43, 1, 1, 0x0d, 1, 3, 1, 4, 1, 2, 4}), KeyKind::DataMetadataSet},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x63, 1, 1, 0x0d, 1, 3, 1, 4, 1, 3, 1}), KeyKind::ControlDataSet},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 3, 1, 0x14, 2, 1, 0}), KeyKind::ProxySystemItem},
        {k({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x15, 1, 5, 0}), KeyKind::Essence},
        {k({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 6, 0x0e, 6, 0x7f, 3, 0x15, 1, 0x7f, 0}), KeyKind::Essence},
        {k({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 1, 1, 1, 1, 0x2f, 0}), KeyKind::Other},
        {k({7, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 1, 1, 1, 1, 0x2f, 0}), KeyKind::NotSMPTE},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.key), c.kind) << c.key.toString();
}

// Header, body and footer (byte 13: 2 to 4), open or closed, complete or not (byte 14: 1 to 4).
TEST(Keys, PartitionPackKeysAreThoseOfTheThreeKindsAndFourStatuses) {
    // Only bytes 13 and 14 vary; the rest is a valid partition pack key, so a refusal can come
    // from these two alone.
    const auto pack = [](int kind, int status) {
        return k({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, kind, status, 0});
    };
    // Tries all 36 pairs from 0 to 5, of which 3 x 4 = 12 must pass, so both ends of each range
    // are tested from the outside too.
    for (int kind = 0; kind <= 0x05; ++kind)
        for (int status = 0; status <= 0x05; ++status)
            EXPECT_EQ(isPartitionPackKey(pack(kind, status)), kind >= 2 && kind <= 4 && status >= 1 && status <= 4)
                << kind << " " << status;
}

TEST(Keys, ElementKindsAndRanks) {
    // Only byte 12 varies between these keys, so each kind and rank below follows from that byte.
    auto e = [](int type) { return k({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, type, 1, 1, 0}); };
    EXPECT_EQ(elementKind(e(0x05)), ElementKind::Picture);
    EXPECT_EQ(elementKind(e(0x16)), ElementKind::Sound);
    EXPECT_EQ(elementKind(e(0x17)), ElementKind::Data);
    EXPECT_EQ(elementKind(e(0x18)), ElementKind::Compound);
    EXPECT_EQ(elementKind(e(0x19)), ElementKind::Picture);
    EXPECT_LT(itemRank(e(0x04)), itemRank(e(0x15)));
    EXPECT_EQ(itemRank(e(0x18)), itemRank(e(0x15)));  // DV: compound then sound in one package
    EXPECT_LT(itemRank(e(0x15)), itemRank(e(0x16)));
    EXPECT_LT(itemRank(e(0x16)), itemRank(e(0x17)));
}

TEST(Values, IndexSegmentWithSlicesAndPosTable) {
    // Two items come first, each a two-byte tag, a two-byte length and a one-byte value of 1. They
    // announce one slice and one position table entry per index entry, which the parser needs to
    // split the entries that follow.
    std::vector<std::uint8_t> v = {0x3F, 0x08, 0, 1, 1, 0x3F, 0x0E, 0, 1, 1};
    // The item is 8 + 23 bytes long: a count of 1, an entry size of 23, then the entry. Its 23
    // bytes are 1 + 1 + 1 for the two offsets and the flags, 8 for the stream offset, 4 for the
    // one slice offset and 8 for the one fraction.
    const std::uint8_t entries[] = {0x3F, 0x0A, 0, 8 + 23, 0, 0, 0, 1, 0, 0, 0, 23,
                                    0xFF, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2};
    v.insert(v.end(), entries, entries + sizeof entries);
    IndexTableSegment s;
    std::string problem;
    ASSERT_TRUE(parseIndexTableSegment(v.data(), v.size(), s, problem)) << problem;
    EXPECT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(s.indexEntries.size(), 1u);
    // 0xFF and 0xFE must be read as signed bytes, giving -1 and -2 rather than 255 and 254.
    EXPECT_EQ(s.indexEntries[0].temporalOffset, -1);
    EXPECT_EQ(s.indexEntries[0].keyFrameOffset, -2);
    EXPECT_EQ(s.indexEntries[0].flags, 0xC0);
    EXPECT_EQ(s.indexEntries[0].streamOffset, 256u);
    ASSERT_EQ(s.indexEntries[0].sliceOffsets.size(), 1u);
    EXPECT_EQ(s.indexEntries[0].sliceOffsets[0], 9u);
    ASSERT_EQ(s.indexEntries[0].posTable.size(), 1u);
    EXPECT_EQ(s.indexEntries[0].posTable[0].numerator, 1);
    EXPECT_EQ(s.indexEntries[0].posTable[0].denominator, 2);
}

TEST(Values, SystemItemBytesHaveAFixedLayout) {
    // A 57-byte pack value: every byte distinct, so a byte in the wrong place shows.
    std::uint8_t v[57];
    // Values run from 0xA0 to 0xD8, so they neither wrap nor include the 0 expected in the gap.
    for (int i = 0; i < 57; ++i) v[i] = static_cast<std::uint8_t>(0xA0 + i);
    SystemMetadataPack pack;
    std::string problem;
    ASSERT_TRUE(parseSystemMetadataPack(v, sizeof v, pack, problem));
    EXPECT_TRUE(problem.empty());
    // Value bytes 3 and 4 are 0xA3 and 0xA4, read with the high byte first; bytes 5 and 6 give the
    // next number in the same way.
    EXPECT_EQ(pack.channelHandle, 0xA3A4);
    EXPECT_EQ(pack.continuityCount, 0xA5A6);
    const auto b = pack.bytes();
    ASSERT_EQ(b.size(), 58u);
    // Byte 3 is a zero gap; from byte 3 of the value on, everything sits one byte later.
    for (std::size_t i = 0; i < b.size(); ++i) {
        // For example, output byte 4 must be value byte 3 (0xA3) and output byte 57 value byte 56
        // (0xD8), which is why 57 bytes become 58.
        const int expected = i < 3 ? v[i] : i == 3 ? 0 : v[i - 1];
        EXPECT_EQ(int(b[i]), expected) << "byte " << i;
    }
    // The user stamp's timecode: value bytes 41-48 at 42-49.
    EXPECT_TRUE(std::equal(b.begin() + 42, b.begin() + 50, v + 41));
}

TEST(Values, ProxySystemItemLengthFollowsItsFlag) {
    std::vector<std::uint8_t> v = {0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8};
    // After the 12 leading bytes come two entries of 8 bytes, as the count 2 and size 8 say, and 8
    // bytes more, 36 in all.
    v.resize(12 + 16 + 8, 0xAB);
    std::uint16_t flag = 0;
    std::vector<ProxyEntry> entries;
    std::string problem;
    EXPECT_TRUE(parseProxySystemItem(v.data(), v.size(), flag, entries, problem));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(entries.size(), 2u);
    // With the last 8 bytes gone both entries are still whole, but the flag of 1 calls for the
    // trailing part, so the value must be refused.
    EXPECT_FALSE(parseProxySystemItem(v.data(), v.size() - 8, flag, entries, problem));
}

// Writers list a primer's tags set by set; the factory looks them up by tag, and of a repeated
// tag the first entry counts.
TEST(Values, PrimerIsSortedByTagAndKeepsTheFirstOfARepeatedTag) {
    const std::uint16_t tags[] = {0x3c0a, 0x3b02, 0x0102, 0x3b02, 0xff01};
    // The count is 5 and the entry size 18, which is a two-byte tag and a 16-byte label.
    std::vector<std::uint8_t> v = {0, 0, 0, 5, 0, 0, 0, 18};
    for (std::size_t i = 0; i < 5; ++i) {
        v.push_back(static_cast<std::uint8_t>(tags[i] >> 8));
        v.push_back(static_cast<std::uint8_t>(tags[i]));
        for (int b = 0; b < 16; ++b) v.push_back(static_cast<std::uint8_t>(i));  // entry i's label
    }
    Primer primer;
    std::string problem;
    // A repeated tag is reported but does not make the primer unusable, so the call returns true
    // with a text.
    ASSERT_TRUE(parsePrimer(v.data(), v.size(), primer, problem));
    EXPECT_EQ(problem, "primer pack repeats a local tag");
    ASSERT_EQ(primer.size(), 4u);
    // Each pair is a tag and the index of the entry it came from. Tag 0x3b02 stands at 1 and 3,
    // and label 1 must survive the sorting.
    const std::pair<std::uint16_t, std::uint8_t> expected[] = {{0x0102, 2}, {0x3b02, 1}, {0x3c0a, 0}, {0xff01, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(primer[i].first, expected[i].first);
        EXPECT_EQ(primer[i].second[15], expected[i].second);
    }

    // Without this the text of the first parse could be taken for a finding of the second.
    problem.clear();
    // Keeps the first two entries and sets the count's low byte to match. The same primer object
    // is filled again, so a size of 2 also shows that the four earlier entries were replaced.
    v.resize(8 + 2 * 18);
    v[3] = 2;
    ASSERT_TRUE(parsePrimer(v.data(), v.size(), primer, problem));
    EXPECT_EQ(problem, "");
    ASSERT_EQ(primer.size(), 2u);
    EXPECT_EQ(primer[0].first, 0x3b02);
    EXPECT_EQ(primer[1].first, 0x3c0a);
}

}  // namespace
}  // namespace klv
}  // namespace truv
