// General metadata kept for the clip's M02.KLV only when it describes the clip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/rec_gen_meta.h"

namespace NorlWriter {
namespace {

using MasterMetadata::DataArea;

// Holds the description that init passed to the judge last, for the test to compare after the
// call.
MehfClipParam g_seen;
// Zero lets standInJudge accept; any other value is returned as its refusal. TearDown sets it back
// to zero.
std::int32_t g_answer = 0;

// Stands in for the engine's check, so that arbitrary bytes can be accepted. A refusal returns
// before out is assigned.
std::int32_t standInJudge(const DataArea& in, const MehfClipParam& clip, DataArea& out) {
    g_seen = clip;
    if (g_answer != 0) return g_answer;
    out = in;
    return 0;
}

// Goes through store first, because getData is read here for the stored result, and copies the
// bytes into a vector that compares by value.
std::vector<std::uint8_t> storedBytes(GeneralMetaStreamWriter& writer) {
    EXPECT_EQ(writer.store(), 0u);
    SharedByteBuffer copy;
    writer.getImpl()->getData(copy);
    return std::vector<std::uint8_t>(copy.data(), copy.data() + copy.size());
}

// The index codes differ from the ones the engine is expected to see, so a field passed on without
// translation fails the test: fps 4 becomes 5, video type 15 becomes 18 and aspect ratio 2 becomes
// 3.
GenMetaIndexClip indexClip() {
    GenMetaIndexClip c;
    for (int i = 0; i < 22; ++i) c.umid[i] = static_cast<std::uint8_t>(0xA0 + i);
    c.fps = 4;
    c.dur = 250;
    c.ch = 12;
    c.aspectRatio = 2;
    c.videoType = 15;
    c.videoClipBegin = 7;
    for (int k = 0; k < 8; ++k) c.audioType[k] = k % 2 ? 1 : 2;
    c.rtMetaType = 1;
    return c;
}

class GeneralMetaTest : public ::testing::Test {
protected:
    void TearDown() override {
        MetafilesTestAccess::setGenMetaJudge(nullptr);
        g_answer = 0;
    }
};

TEST_F(GeneralMetaTest, TheClipIsDescribedInTheHeaderFooterEnginesCodes) {
    MetafilesTestAccess::setGenMetaJudge(standInJudge);
    std::vector<std::uint8_t> bytes = {0x06, 0x0E, 0x2B, 0x34, 1, 2, 3};
    GeneralMetaStreamWriter writer;
    ASSERT_EQ(writer.init({bytes.data(), static_cast<std::int32_t>(bytes.size())}, indexClip()), 0u);
    // The index keeps 22 bytes of the UMID, and they belong at offset 10 of the 32-byte form.
    EXPECT_EQ(std::memcmp(g_seen.umid + 10, indexClip().umid, 22), 0);
    EXPECT_EQ(g_seen.fps, 5);
    EXPECT_EQ(g_seen.duration, 250);
    EXPECT_EQ(g_seen.origin, 7);
    EXPECT_EQ(g_seen.videoCodec, 18);
    EXPECT_EQ(g_seen.aspect, 3);
    EXPECT_EQ(g_seen.channels, 8) << "an index entry lists at most eight audio entries";
    // Even entries have audio type 2 and odd ones 1, which arrive as 3 and 2.
    EXPECT_EQ(g_seen.quant[0], 3);
    EXPECT_EQ(g_seen.quant[1], 2);
    EXPECT_EQ(g_seen.rtMetaType, 2);
    // The writer keeps its own copy of exactly the bytes given.
    bytes[0] = 0;
    EXPECT_EQ(storedBytes(writer), (std::vector<std::uint8_t>{0x06, 0x0E, 0x2B, 0x34, 1, 2, 3}));
}

TEST_F(GeneralMetaTest, RefusedBytesLeaveTheEarlierOnes) {
    std::vector<std::uint8_t> first = {1, 2, 3, 4};
    std::vector<std::uint8_t> garbage(64, 0x5A);
    GeneralMetaStreamWriter writer;
    // With no earlier bytes a refused init leaves the writer empty, so store has nothing to work
    // on.
    EXPECT_EQ(writer.init({nullptr, 0}, indexClip()), kErrGeneralMeta);
    EXPECT_EQ(writer.store(), kErrNoDocument);
    ASSERT_EQ(writer.setData({first.data(), 4}), 0u);
    // The engine's own check: empty bytes, bytes that are no general metadata, a hostile length.
    EXPECT_EQ(writer.init({first.data(), 0}, indexClip()), kErrGeneralMeta);
    EXPECT_EQ(writer.init({garbage.data(), 64}, indexClip()), kErrGeneralMeta);
    EXPECT_EQ(writer.init({garbage.data(), -5}, indexClip()), kErrGeneralMeta);
    // From here the refusal comes from the judge's answer alone, and the bytes set by setData must
    // still survive.
    MetafilesTestAccess::setGenMetaJudge(standInJudge);
    g_answer = -1;
    EXPECT_EQ(writer.init({garbage.data(), 64}, indexClip()), kErrGeneralMeta);
    EXPECT_EQ(storedBytes(writer), first);
}

TEST(GeneralMetaCheck, EngineJudgeRefusesWhatTheImportRefuses) {
    DataArea out{nullptr, 0};
    std::vector<std::uint8_t> garbage(600, 0x00);
    const MehfClipParam clip = genMetaDescription(indexClip());
    EXPECT_EQ(judgeGenMeta({nullptr, 10}, clip, out), -1);
    EXPECT_EQ(judgeGenMeta({garbage.data(), 0}, clip, out), -1);
    EXPECT_EQ(judgeGenMeta({garbage.data(), 600}, clip, out), -1);
    // A refusal must leave the output area as it was, here null.
    EXPECT_EQ(out.data, nullptr);
}

TEST(GeneralMetaCheck, OnlyValidBytesWithMatchingChannelCountsMakeTheFile) {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    const struct {
        bool withBytes;
        std::uint32_t source, disc;
        bool expected;
    } rows[] = {{true, 4, 4, true}, {true, 4, 2, false}, {false, 4, 4, false}};
    for (const auto& row : rows) {
        MasterMetadata::TRUVKOBMasterMetadataEx meta;
        if (row.withBytes) meta.setGmData(bytes, 4);
        meta.setChNum(row.source);
        meta.setDiscChNum(row.disc);
        EXPECT_EQ(carriesGeneralMeta(meta), row.expected) << row.source << " " << row.disc;
    }
}

}  // namespace
}  // namespace NorlWriter
