/*
 * Runs createEditMasterMeta against a temporary volume and checks the record it leaves behind. The
 * edit lists are built in memory by media() instead of being read from XML, and create() passes
 * them on with a fixed id and a chosen UMID mode. Within a test the same metadata object serves
 * several calls, so the checks also show that a new call replaces the earlier result. The last
 * test hands the record to the NRT writer and looks at the text it produces.
 */
#include "writer/metafiles/mf_editlist_master.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include <cstring>
#include <string>

#include "writer/metafiles/mf_editlist_test_support.h"
#include "writer/metalib/meta_chgpoint_rules.h"

namespace NorlWriter {
namespace {

using namespace edltest;

// A predictable UMID source: generating moves a counter and copying writes that counter into the
// UMID, so UMIDs from two neighbouring generations can be told apart by their last byte.
class CountingGenerator : public UmidGenerator {
public:
    std::int32_t generateBasicUmid(std::int32_t) override { return ++m_count; }
    // Bytes 0 and 31 are written whatever the size is, so the target must hold at least 32 bytes.
    // The cast keeps the low 8 bits of the count.
    void copyBasicUmid(std::uint8_t* target, std::size_t size) override {
        std::memset(target, 0, size);
        target[0] = 0x06;
        target[31] = static_cast<std::uint8_t>(m_count);
    }
    void setUmidNode(const std::uint8_t[12]) override {}
    void getUmidSequence(std::uint8_t out[4]) override { std::memset(out, 0, 4); }
    void finalizeUmid(std::uint8_t[64], const std::uint8_t*, std::int64_t, std::int32_t, std::int32_t) override {}

private:
    int m_count = 0;
};

// The item uses source frames 0 to length and is placed at begin on the timeline; its end stays at
// the default. With begin 100 and length 100 it covers 100 to 200. The UMID prefix is 20 hex
// digits, which leaves 44 of the 64 digits for the clip number's part.
EditlistMediaItem media(std::int32_t kind, int clipNumber, std::int32_t begin, std::int32_t length,
                        std::int32_t timeKind = 4) {
    EditlistMediaItem m;
    m.kind = kind;
    const std::string hex = "060A2B34010101050101" + toctest::umid44(clipNumber);
    for (int i = 0; i < 32; ++i) m.sourceUmid[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    m.clipBegin = {timeKind, 0};
    m.clipEnd = {timeKind, length};
    m.begin = {timeKind, begin};
    return m;
}

class EditlistMaster : public ::testing::Test {
protected:
    // The clips differ in rate, aspect ratio and codec, so a test picks a combination by clip
    // number. Clip 1 keeps the defaults of clip(): 59.94i, 16:9 and DV25DATA_411.
    void SetUp() override {
        std::string components;
        for (int n = 1; n <= 2; ++n) components += toctest::component(n);
        volume.put("QARIN/INDEX.XML",
                   toctest::index(clip(1) + clip(2, "59.94i", "4:3", "DLQ50") + clip(3, "50p", "16:9", "MPEG2HD50_1280_720_422P@HL") + clip(4, "29.97p", "16:9", "MPEG2HD50_1920_1080_422P@HL"), "",
                                  components));
    }
    // The id array has 12 bytes and the initialiser sets five, so the rest are zero.
    std::uint32_t create(const EditlistRecord& list, std::int32_t umidMode = 0) {
        const std::uint8_t id[12] = {'E', '0', '0', '0', '1'};
        return meta.createEditMasterMeta(list, volume.files(), L"\\QARIN", id, umidMode);
    }
    // Declaration order matters: members are built from top to bottom and destroyed in reverse, so
    // the library outlives the volume and the metadata object, and the generator exists before the
    // object that keeps a reference to it.
    Library library;
    test::TempVolume volume;
    CountingGenerator generator;
    CEditlistMasterMetadata meta{generator};
};

// Tests both sides of the clip limit, then the inputs that fail for other reasons. 300 touching
// items of 10 frames end at 300 * 10 = 3000.
TEST_F(EditlistMaster, ReferenceLimits) {
    EditlistRecord list;
    for (int i = 0; i < 300; ++i) list.items.push_back(media(kItemVideo, 1, i * 10, 10));
    EXPECT_EQ(create(list), 0u);
    EXPECT_EQ(meta.record().duration, 3000);
    // The 301st reference names the same clip as the others, so the limit applies to references
    // and not to distinct clips.
    list.items.push_back(media(kItemVideo, 1, 3000, 10));
    EXPECT_EQ(create(list), kErrEdlFormat);
    // Audio items referencing clips and video items referencing components do not count.
    list.items.back().kind = kItemAudio;
    EXPECT_EQ(create(list), 0u);

    // An empty list and a list whose only item names a clip absent from the index give the same
    // error.
    EditlistRecord none;
    EXPECT_EQ(create(none), kErrEdlFormat);
    none.items.push_back(media(kItemVideo, 77, 0, 10));
    EXPECT_EQ(create(none), kErrEdlFormat);
    // The list passed just before with this content, so the missing index is the only cause of the
    // new result. The removal comes last because the calls above need the file.
    std::filesystem::remove(volume.native("QARIN/INDEX.XML"));
    EXPECT_EQ(create(list), kErrNoIndexRecord);
}

// The duration is the span that is covered without a break from the start. In the third row 0 to
// 60 and 50 to 150 merge into 0 to 150, and the item at 400 stays outside.
TEST_F(EditlistMaster, DurationChannelsAspectAndCodecs) {
    const struct {
        const char* what;
        std::vector<EditlistMediaItem> items;
        std::int64_t duration;
        std::int32_t aspect;
    } rows[] = {
        {"touching ranges join", {media(kItemVideo, 1, 0, 100), media(kItemVideo, 1, 100, 100)}, 200, 2},
        {"a gap ends the span", {media(kItemVideo, 1, 0, 100), media(kItemVideo, 1, 150, 50)}, 100, 2},
        {"overlaps join in any order",
         {media(kItemVideo, 1, 50, 100), media(kItemVideo, 1, 0, 60), media(kItemVideo, 1, 400, 10)}, 150, 2},
        {"16:9 and 4:3 are mixed", {media(kItemVideo, 1, 0, 10), media(kItemRef, 2, 10, 10)}, 20, 3},
        {"audio items give no aspect ratio", {media(kItemAudio, 1, 0, 10)}, 10, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EditlistRecord list;
        list.items = row.items;
        ASSERT_EQ(create(list), 0u);
        EXPECT_EQ(meta.record().duration, row.duration);
        // The expected codes are 2 for the 16:9 clip alone, 3 for 16:9 together with 4:3, and 0
        // when there is no picture item.
        EXPECT_EQ(meta.record().aspectRatio, row.aspect);
        EXPECT_EQ(meta.record().channelCount, 2);
        // Clips 1 and 2 are both 59.94i, so the row that uses the two still gives a single rate
        // code.
        EXPECT_EQ(meta.record().fpsCodes, std::vector<std::int32_t>{2});
        EXPECT_EQ(std::memcmp(meta.record().editlistId, "E0001", 5), 0);
    }

    // A component first: no video yet, then the clip's type.
    EditlistRecord list;
    // Number 0x3001 refers to a component of the index, the other two to clips.
    list.items = {media(kItemAudio, 0x3001, 0, 10), media(kItemVideo, 2, 0, 10), media(kItemVideo, 1, 0, 10)};
    ASSERT_EQ(create(list), 0u);
    ASSERT_EQ(meta.record().videoCodecs.size(), 3u);
    EXPECT_EQ(meta.record().videoCodecs[0], 29);
    // Clip 2 is DLQ50 and clip 1 is DV25DATA_411, so their codes must differ.
    EXPECT_NE(meta.record().videoCodecs[1], meta.record().videoCodecs[2]);
    EXPECT_EQ(meta.record().channelCount, 2);
    // Only components: their channel count.
    list.items = {media(kItemAudio, 0x3001, 0, 10)};
    ASSERT_EQ(create(list), 0u);
    EXPECT_EQ(meta.record().channelCount, 1);
    EXPECT_EQ(meta.record().videoCodecs, std::vector<std::int32_t>{29});
}

// Mode 2 keeps the UMID of the edit list, while modes 0 and 1 take one from the generator.
TEST_F(EditlistMaster, UmidModes) {
    EditlistRecord list;
    list.items = {media(kItemVideo, 1, 0, 10)};
    for (int i = 0; i < 32; ++i) list.umid[i] = static_cast<std::uint8_t>(0x40 + i);
    ASSERT_EQ(create(list, 2), 0u);
    EXPECT_EQ(std::memcmp(meta.record().umid, list.umid, 32), 0);
    ASSERT_EQ(create(list, 0), 0u);
    // Byte 31 holds the generator's count, so it must change when the next call generates again.
    const std::uint8_t first = meta.record().umid[31];
    ASSERT_EQ(create(list, 1), 0u);
    EXPECT_NE(meta.record().umid[31], first);
    EXPECT_EQ(meta.record().umid[0], 0x06);
    EXPECT_GE(meta.record().creationDate.year, 2024);
}

// Gets the expected timecode from the library's own conversion and splits it into bytes, most
// significant first, the order in which the record holds it.
std::array<std::uint8_t, 4> ltc(std::int32_t rate, std::int32_t drop, std::int32_t frames) {
    std::uint32_t v = 0;
    EXPECT_EQ(nrtFrmCntToLtc(rate, drop, frames, &v), 0);
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// Copies the timecode into an array, so that one EXPECT_EQ compares the four bytes.
std::array<std::uint8_t, 4> bytes(const EditlistLtcChange& c) {
    return {c.timecode[0], c.timecode[1], c.timecode[2], c.timecode[3]};
}

// A table has an entry for the first frame and one for the last: 300 frames give entries at 0 and
// 299.
TEST_F(EditlistMaster, LtcChangeTable) {
    EditlistRecord list;
    list.items = {media(kItemVideo, 1, 0, 300, 5)};
    ASSERT_EQ(create(list), 0u);
    const auto& t = meta.record().ltcChanges;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].frameCount, 0);
    EXPECT_EQ(t[0].status, 1);
    EXPECT_EQ(bytes(t[0]), ltc(30, 2, 0));
    EXPECT_EQ(t[1].frameCount, 299);
    EXPECT_EQ(t[1].status, 3);
    EXPECT_EQ(bytes(t[1]), ltc(30, 2, 299));

    // 50p counts frame pairs and marks the last entry; an odd duration has no table.
    list.items = {media(kItemVideo, 3, 0, 100, 6)};
    ASSERT_EQ(create(list), 0u);
    EXPECT_EQ(meta.record().fpsCodes, std::vector<std::int32_t>{4});
    ASSERT_EQ(meta.record().ltcChanges.size(), 2u);
    EXPECT_EQ(meta.record().ltcChanges[1].frameCount, 99);
    // Frame 99 belongs to pair 99 / 2 = 49, counted at 25 per second, and bit 0x80 of the last
    // byte is set on top of that timecode.
    auto last = ltc(25, 1, 49);
    last[3] |= 0x80;
    EXPECT_EQ(bytes(meta.record().ltcChanges[1]), last);
    // 101 frames do not divide into pairs. The call still succeeds, and the two entries of the
    // previous call are gone.
    list.items = {media(kItemVideo, 3, 0, 101, 6)};
    ASSERT_EQ(create(list), 0u);
    EXPECT_TRUE(meta.record().ltcChanges.empty());

    // The master record makes the edit list's M01.XML.
    list.items = {media(kItemVideo, 4, 0, 30, 4)};
    ASSERT_EQ(create(list), 0u);
    EditlistNRTMetaStreamWriter writer;
    // The writer is used in the order init, store, getData.
    ASSERT_EQ(writer.init(meta.record()), 0u);
    ASSERT_EQ(writer.store(), 0u);
    SharedByteBuffer out;
    writer.getImpl()->getData(out);
    const std::string text(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_NE(text.find("<Duration value=\"30\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("tcFps=\"30\""), std::string::npos);
}

}  // namespace
}  // namespace NorlWriter
