// The clip-information document built from a recorded clip's master metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_test_support.h"
#include "core/sidecar/xml_layer.h"

namespace NorlWriter {
namespace {

using MasterMetadata::TRUVKOBMasterMetadataEx;

// Only the sub-stream UMID that clip() sets starts with the bytes 80 81, so this prefix after a
// src attribute identifies the sub-stream reference.
const std::string kSubStream = "urn:smpte:umid:8081";

// Writes 32 consecutive byte values, which lets the expected hex be written by hand: seed 0x10
// runs from 10 to 2F, the umid text the first test looks for.
void fillUmid(std::uint8_t* umid, std::uint8_t seed) {
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<std::uint8_t>(seed + i);
}

// The channels argument goes to setDiscChNum, and setChNum is left alone, so the audio elements
// counted below follow the disc channel number. begin and duration count frames at the clip's own
// rate, before the halving at 50p and 59.94p.
TRUVKOBMasterMetadataEx clip(std::int32_t fps, bool drop, std::uint32_t channels, std::int64_t begin = 0,
                             std::int64_t duration = 100) {
    TRUVKOBMasterMetadataEx meta;
    std::uint8_t umid[32];
    fillUmid(umid, 0x10);
    meta.setMaterialPackageUID(umid);
    fillUmid(umid, 0x40);
    meta.setVideoUmid(umid);
    fillUmid(umid, 0x80);
    meta.setSubStreamUmid(umid);
    for (int k = 0; k < 8; ++k) {
        fillUmid(umid, static_cast<std::uint8_t>(0xA0 + k));
        meta.setDiscAudioUmid(umid, k);
    }
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(9));
    meta.setFps(static_cast<MasterMetadata::FpsType>(fps));
    meta.setDropFrame(drop);
    meta.setDiscChNum(channels);
    meta.setDiscQuantizationBits(24);
    meta.setVideoClipBegin(begin);
    meta.setDuration(duration);
    std::wcscpy(meta.targetIdText, L"C0001");
    return meta;
}

// store() has to run first, because getData hands out what it serialized. The check is an EXPECT
// since gtest's ASSERT macros return without a value and do not compile in a function that returns
// a string.
std::string stored(ClipInfoStreamWriter& writer) {
    EXPECT_EQ(writer.store(), 0u);
    SharedByteBuffer copy;
    writer.getImpl()->getData(copy);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.size());
}

// The search resumes one character after each hit, so overlapping matches count too. A prefix such
// as "<audio" counts opening tags whatever attributes follow.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool validClipInfo(std::string text) {
    // The embedded schema is of the newer release; the elements written are the same.
    const std::string from = "edl:ver.2.00:clipInfo";
    // Only the first occurrence is replaced, and only in this by-value copy, so the caller's text
    // keeps the namespace that was really written. Text without it goes to the schema unchanged.
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "edl:ver.2.10:clipInfo");
    lumbra::registerSchemaInputCallbacks();
    const auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, nullptr));
    return doc && lumbra::validateAgainstSchema(doc.get(), "edl_clipinfoV210.xsd", nullptr, nullptr);
}

TEST(ClipInfoWriter, WritesEveryEssenceFileWithItsTimecodes) {
    // Rate code 4 is halved, so 100 frames become 50 pairs. As smpte-25 that is 50 / 25 = 2
    // seconds, and the smpte-50 form of the same 50 pairs also reads 00:00:02:00.
    TRUVKOBMasterMetadataEx meta = clip(4, false, 2);
    ClipInfoStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string text = stored(writer);
    EXPECT_TRUE(validClipInfo(text)) << text;
    EXPECT_NE(text.find("xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo\""), std::string::npos);
    EXPECT_NE(text.find("umid=\"101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F\""),
              std::string::npos);
    EXPECT_NE(text.find("<metastream clipBegin=\"smpte-50=00:00:00:00\" clipEnd=\"smpte-50=00:00:02:00\" "
                        "src=\"C0001R01.BIM\" type=\"basic\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("clipBegin=\"smpte-25=00:00:00:00\" clipEnd=\"smpte-25=00:00:02:00\" src=\"" + kSubStream),
              std::string::npos);
    // The positions of the first matches stand for document order: the metastream comes ahead of
    // the switch, and the first ref ahead of the first video.
    EXPECT_LT(text.find("<metastream"), text.find("<switch"));
    EXPECT_LT(text.find("<ref"), text.find("<video"));
    EXPECT_NE(text.find("trackDst=\"CH2\" type=\"LPCM24\""), std::string::npos) << text;
    EXPECT_EQ(count(text, "<audio"), 2u);
}

TEST(ClipInfoWriter, ChannelCountsAndTimecodeKinds) {
    // The ends all come from 100 frames. Code 2 gives 3 * 30 + 10, so 03:10; code 8 gives 4 * 24 +
    // 4, so 04:04. Code 5 is halved to 50 pairs: 01:20 in the 30-frame sub-stream, and 01:40 in
    // the 60-frame video form, where the frame digits count single frames.
    const struct {
        std::int32_t fps;
        bool drop;
        std::uint32_t channels;
        const char* videoEnd;
        const char* subStreamEnd;
        std::size_t audio;
    } rows[] = {
        {2, true, 0, "smpte-30-drop=00:00:03:10", "smpte-30-drop=00:00:03:10", 0},
        {5, true, 8, "smpte-60-drop=00:00:01:40", "smpte-30-drop=00:00:01:20", 8},
        {8, false, 12, "smpte-24=00:00:04:04", "smpte-24=00:00:04:04", 8},  // the record holds eight
    };
    for (const auto& row : rows) {
        TRUVKOBMasterMetadataEx meta = clip(row.fps, row.drop, row.channels);
        ClipInfoStreamWriter writer;
        ASSERT_EQ(writer.init(meta), 0u) << row.fps;
        const std::string text = stored(writer);
        EXPECT_TRUE(validClipInfo(text)) << text;
        // Two elements besides the audio ones carry the video end, the metastream among them. The
        // sub-stream adds one more when its text is the same, so the rows expect 3, 10 and 11
        // matches.
        EXPECT_EQ(count(text, std::string("clipEnd=\"") + row.videoEnd + "\""),
                  2u + row.audio + (std::string(row.videoEnd) == row.subStreamEnd ? 1 : 0))
            << text;
        EXPECT_NE(text.find(std::string("clipEnd=\"") + row.subStreamEnd + "\" src=\"" + kSubStream),
                  std::string::npos)
            << text;
        EXPECT_EQ(count(text, "<audio"), row.audio);
        if (row.audio == 8) {
            EXPECT_NE(text.find("trackDst=\"CH8\""), std::string::npos);
        }
    }
}

TEST(ClipInfoWriter, RefusesTimecodesItCannotWrite) {
    // Rate codes 0 and 9 lie outside 1 to 8 and have no timecode kind of their own. The other rows
    // use a valid rate with a negative begin, an end beyond 32 bits (0x7FFFFFFF + 100), and a
    // negative end.
    const struct {
        std::int32_t fps;
        std::int64_t begin, duration;
    } rows[] = {{0, 0, 100}, {9, 0, 100}, {1, -1, 100}, {1, 0x7FFFFFFF, 100}, {1, 0, -5}};
    for (const auto& row : rows) {
        TRUVKOBMasterMetadataEx meta = clip(row.fps, false, 2, row.begin, row.duration);
        ClipInfoStreamWriter writer;
        EXPECT_EQ(writer.init(meta), kErrConvert) << row.fps << " " << row.begin;
    }
}

TEST(ClipInfoWriter, RenamesOnlyTheMetastreamReference) {
    ClipInfoStreamWriter writer;
    // Without a document both calls answer kErrNoDocument; init or load has to come first.
    EXPECT_EQ(writer.renameMetastream(L"C0001", L"C0002"), kErrNoDocument);
    EXPECT_EQ(writer.store(), kErrNoDocument);
    TRUVKOBMasterMetadataEx meta = clip(1, false, 2);
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string before = stored(writer);
    // An old id that the document does not reference is reported, and the rename that follows
    // still finds C0001.
    EXPECT_EQ(writer.renameMetastream(L"C0009", L"C0002"), kErrNotFound);
    ASSERT_EQ(writer.renameMetastream(L"C0001", L"C0002"), 0u);
    std::string after = stored(writer);
    const std::size_t at = after.find("C0002R01.BIM");
    ASSERT_NE(at, std::string::npos);
    // Both ids are five characters long, so putting the old one back at this position must restore
    // the first text exactly. Any other change made by the rename would show in the comparison.
    after.replace(at, 5, "C0001");
    EXPECT_EQ(after, before);
}

TEST(ClipInfoWriter, LoadsAStoredFileAndRenamesInIt) {
    test::TempVolume volume;
    TRUVKOBMasterMetadataEx meta = clip(6, false, 1);
    ClipInfoStreamWriter first;
    ASSERT_EQ(first.init(meta), 0u);
    // The volume helper takes the path with forward slashes and no leading one, while load() gets
    // the same file as a backslash path from the root.
    volume.put("QARIN/CLPR/C0001C01.SMI", stored(first));

    ClipInfoStreamWriter second;
    // The failed load comes first on purpose: the same writer must still be able to load a file
    // that exists.
    EXPECT_NE(second.load(volume.files(), L"\\QARIN\\CLPR\\MISSING.SMI"), 0u);
    ASSERT_EQ(second.load(volume.files(), L"\\QARIN\\CLPR\\C0001C01.SMI"), 0u);
    ASSERT_EQ(second.renameMetastream(L"C0001", L"C0003"), 0u);
    EXPECT_NE(stored(second).find("src=\"C0003R01.BIM\""), std::string::npos);
}

}  // namespace
}  // namespace NorlWriter
