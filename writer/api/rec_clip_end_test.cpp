// The end of a recorded clip on a stand-in volume: the clip's documents and its INDEX entry land
// together and the volume's own checks find it consistent; a UMID already on the disc is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/api/ClipWriter.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/metafiles/mf_clip_end_test_support.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_clip_end_test_support.h"
#include "writer/recording/rec_engine_output.h"
#include "writer/volume/vol_contents_funcs.h"
#include "writer/volume/vol_manager.h"
#include "testing/samples/temp_dir.h"

using namespace NorlWriter;
using MasterMetadata::TRUVKOBMasterMetadataEx;
using clipendvol::Disc;
using clipendvol::fileName;

namespace {

// Records synthetic MXF clips onto a scratch disc and reads back the files and the INDEX entries
// that the end of a clip leaves there. Most tests build the bytes with mxfsynth and pass them to
// record, which drives ClipWriter through create, Write and Close and turns a writer exception
// into values a test can assert on. Clips recorded on one Disc build on each other: the second
// meets the index, UMIDs and timecode the first left. The ClipEndDocuments tests skip the writer
// and hand prepared metadata to writeClipEndDocuments, so those with a disc must first make the
// marked clip folder themselves.
std::vector<std::uint8_t> d10Clip(std::int64_t frames) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, o));
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// The code and message mean something only when raised is true; after a clean run they keep their
// defaults of 0 and an empty text.
struct Recorded {
    bool raised = false;
    std::uint32_t code = 0;
    std::string message;
};

Recorded record(const std::wstring& root, const std::wstring& name, const std::vector<std::uint8_t>& bytes,
                _Clip_Param param = intaketest::defaultParam()) {
    // A refusal may come from create, Write or Close; the result does not tell which. Only
    // NorlWriterException is turned into a result, so another exception type leaves this function
    // and fails the test.
    Recorded r;
    try {
        auto writer = ClipWriter::create(root, name, param);
        std::uint32_t written = 0;
        // The whole clip goes in as one call, and its size is narrowed to 32 bits, so a clip
        // handed to this helper has to stay below 4 GiB.
        writer->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        writer->Close(status);
    } catch (const NorlWriterException& e) {
        r.raised = true;
        r.code = e.code();
        r.message = e.what();
    }
    return r;
}

// With the timecode regenerated (mode 2), a clip follows on from where the volume's last clip
// ended (its last LTC change of status "end"): its first timecode is the next frame.
TEST(ClipEndOnAVolume, ARegeneratedTimecodeFollowsTheVolumesLastClip) {
    Disc disc;
    _Clip_Param param = intaketest::defaultParam();
    param.tcMode = static_cast<_NORL_TCMode>(2);
    const std::vector<std::uint8_t> bytes = d10Clip(50);
    // Left uninitialised on purpose of the check below: previousClipTimecode has to write all
    // eight bytes even when the volume has no clip, or the comparison with zeros would read
    // indeterminate values.
    std::uint8_t none[8];
    previousClipTimecode(disc.root(), none);
    EXPECT_EQ(std::vector<std::uint8_t>(none, none + 8), std::vector<std::uint8_t>(8, 0));  // no clip yet
    ASSERT_FALSE(record(disc.root(), L"C0001", bytes, param).raised);
    std::uint8_t end[8];
    previousClipTimecode(disc.root(), end);
    // The bytes run frames, seconds, minutes, hours, with decimal digits in each nibble. Fifty
    // frames at 25 per second are numbered 0 to 49, and 49 is one second and 24 frames, hence
    // 0x24, 0x01.
    EXPECT_EQ(std::vector<std::uint8_t>(end, end + 4), (std::vector<std::uint8_t>{0x24, 0x01, 0x00, 0x00}));  // 00:00:01:24
    ASSERT_FALSE(record(disc.root(), L"C0002", bytes, param).raised);
    const std::string nrt = disc.volume.get("QARIN/CLPR/C0002/C0002M01.XML");
    // The value uses the same order as the bytes above, frames first: 00 frames, 02 seconds, so
    // 00:00:02:00, the frame right after 00:00:01:24.
    EXPECT_NE(nrt.find("<LtcChange frameCount=\"0\" status=\"increment\" value=\"00020000\"/>"), std::string::npos)
        << nrt;
}

// The last clip's document as a reader may find it: a status text outside the table reads as 0
// and a document type that names the root alone is read; neither keeps the next clip off.
TEST(ClipEndOnAVolume, ARegeneratedTimecodeReadsALastClipsDocumentAsTheBindingReadsIt) {
    const struct {
        const char* what;
        std::string from, to;
    } rows[] = {
        {"an LtcChange status outside the table", "status=\"increment\"", "status=\"incrementing\""},
        {"a bare document type", "?>\n", "?>\n<!DOCTYPE NonRealTimeMeta>\n"},
    };
    _Clip_Param param = intaketest::defaultParam();
    param.tcMode = static_cast<_NORL_TCMode>(2);
    const std::vector<std::uint8_t> bytes = d10Clip(50);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own disc, so the document edited for one row cannot influence the
        // next.
        Disc disc;
        ASSERT_FALSE(record(disc.root(), L"C0001", bytes, param).raised);
        const std::string path = "QARIN/CLPR/C0001/C0001M01.XML";
        std::string nrt = disc.volume.get(path);
        // Only the first match is edited. The change of status "end" stays as recorded, which is
        // why the same end timecode is still expected below.
        const std::size_t at = nrt.find(row.from);
        ASSERT_NE(at, std::string::npos) << nrt;
        disc.volume.put(path, nrt.replace(at, row.from.size(), row.to));
        std::uint8_t end[8];
        previousClipTimecode(disc.root(), end);
        EXPECT_EQ(std::vector<std::uint8_t>(end, end + 4), (std::vector<std::uint8_t>{0x24, 0x01, 0x00, 0x00}));
        // Recording the second clip reads the edited document of the first, so this shows that the
        // oddity neither raises an error nor shifts the starting timecode.
        const Recorded next = record(disc.root(), L"C0002", bytes, param);
        ASSERT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
        EXPECT_NE(disc.volume.get("QARIN/CLPR/C0002/C0002M01.XML")
                      .find("<LtcChange frameCount=\"0\" status=\"increment\" value=\"00020000\"/>"),
                  std::string::npos);
        disc.expectConsistent({L"C0001", L"C0002"});
    }
}

TEST(ClipEndOnAVolume, RecordedClipsEnterTheIndexAndTheVolumeStaysConsistent) {
    // With true the disc starts out with C0001 already in its index: two recordings below give
    // three entries.
    Disc disc(true);
    const std::vector<std::uint8_t> bytes = d10Clip(60);
    for (const wchar_t* id : {L"C0002", L"C0003"}) {
        const Recorded r = record(disc.root(), id, bytes);
        ASSERT_FALSE(r.raised) << r.message;
    }
    const std::vector<Index::Clip> clips = disc.clips();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(fileName(clips[0].clipId), "C0001");
    // Starts at 1 because entry 0 was there before; the recorded clips must follow it in the order
    // they were recorded.
    for (std::size_t i = 1; i < clips.size(); ++i) {
        const Index::Clip& c = clips[i];
        const std::string id = fileName(c.clipId);
        SCOPED_TRACE(id);
        EXPECT_EQ(id, i == 1 ? "C0002" : "C0003");
        EXPECT_EQ(fileName(c.file), id + "C01.SMI");
        EXPECT_EQ(c.dur, 60u);
        EXPECT_EQ(c.fps, 1);  // 50i
        EXPECT_EQ(c.playable, 1);
        EXPECT_EQ(fileName(c.video.file), id + "V01.MXF");
        EXPECT_GT(c.video.header, 0u);
        ASSERT_EQ(c.ch, 4u);
        for (std::uint32_t k = 0; k < c.ch; ++k) {
            EXPECT_EQ(fileName(c.audio[k].file), id + "A0" + std::to_string(k + 1) + ".MXF");
            // Each audio file carries one channel, and destination tracks count from 1: k = 0 is
            // file A01 and goes to track 1, k = 3 is A04 and goes to track 4.
            EXPECT_EQ(c.audio[k].trackDst, std::vector<std::uint32_t>{k + 1});
        }
        EXPECT_EQ(fileName(c.rtmeta.file), id + "R01.BIM");
        ASSERT_FALSE(c.meta.empty());
        EXPECT_EQ(fileName(c.meta[0].file), id + "M01.XML");
        // Every file the entry names is on the volume, in the clip's folder.
        std::vector<std::string> named{fileName(c.file), fileName(c.video.file), fileName(c.rtmeta.file)};
        for (std::uint32_t k = 0; k < c.ch; ++k) named.push_back(fileName(c.audio[k].file));
        for (const auto& m : c.meta) named.push_back(fileName(m.file));
        for (const auto& f : named) EXPECT_TRUE(disc.volume.has("QARIN/CLPR/" + id + "/" + f)) << f;
    }
    // Each clip got a fresh UMID of its own.
    EXPECT_NE(std::memcmp(clips[1].umid, clips[2].umid, 22), 0);
    // At least one of the last three of the 22 compared bytes must be set, so a UMID whose tail
    // was left at zero does not pass.
    EXPECT_NE(clips[1].umid[21] | clips[1].umid[20] | clips[1].umid[19], 0);
    EXPECT_FALSE(disc.volume.has("QARIN/DISCINFO.XML")) << "nothing fills the disc information";
    EXPECT_FALSE(disc.volume.has("QARIN/ALIAS.XML"));
    disc.expectConsistent({L"C0001", L"C0002", L"C0003"});
}

// The general metadata the header/footer engine made for a recorded clip is accepted by the
// engine's own check against the clip's INDEX entry; the same bytes against another clip are not.
TEST(ClipEndOnAVolume, ARecordedClipsGeneralMetadataPassesItsCheck) {
    Disc disc;
    const Recorded r = record(disc.root(), L"C0001", d10Clip(60));
    ASSERT_FALSE(r.raised) << r.message;
    std::string bytes = disc.volume.get("QARIN/CLPR/C0001/C0001M02.KLV");
    ASSERT_FALSE(bytes.empty());
    const std::vector<Index::Clip> clips = disc.clips();
    ASSERT_EQ(clips.size(), 1u);
    // The area only points into the string's buffer, so bytes must stay alive and unchanged in
    // size while either stream writer works on it.
    MasterMetadata::DataArea area{reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size())};
    GeneralMetaStreamWriter accepted;
    EXPECT_EQ(accepted.init(area, clips[0]), 0u);
    EXPECT_EQ(accepted.store(), 0u);
    Index::Clip other = clips[0];
    // Two extra frames make the entry 62 long against the 60 the metadata was made for; nothing
    // else differs, so the duration alone causes the refusal.
    other.dur += 2;
    GeneralMetaStreamWriter refused;
    EXPECT_EQ(refused.init(area, other), kErrGeneralMeta);
}

TEST(ClipEndOnAVolume, AnExtendedUmidTheIndexListsIsRefused) {
    Disc disc;
    const std::vector<std::uint8_t> bytes = d10Clip(60);
    _Clip_Param extended = intaketest::defaultParam();
    // In mode 2 the clip takes the UMID of its source instead of a fresh one, so recording the
    // same bytes twice gives the same UMID twice.
    extended.umidMode = static_cast<_NORL_UMID_MODE>(2);
    const Recorded first = record(disc.root(), L"C0001", bytes, extended);
    ASSERT_FALSE(first.raised) << first.message;
    // The same source again: its material package UMID is the one the disc lists now.
    const Recorded again = record(disc.root(), L"C0002", bytes, extended);
    ASSERT_TRUE(again.raised);
    EXPECT_EQ(again.code, kEngineUmidUsed);
    EXPECT_NE(again.message.find("UMID is already exist."), std::string::npos) << again.message;
    const std::vector<Index::Clip> listed = disc.clips();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(std::count(listed[0].umid, listed[0].umid + 22, 0), 22) << "the source's UMID, not an empty one";
    EXPECT_FALSE(disc.volume.has("QARIN/CLPR/C0002/C0002C01.SMI"));
    // A basic UMID is made fresh for every clip.
    const Recorded basic = record(disc.root(), L"C0003", bytes);
    EXPECT_FALSE(basic.raised) << basic.message;
    // C0001 and C0003 are listed; the refused C0002 has left no entry behind.
    EXPECT_EQ(disc.clips().size(), 2u);
}

// An HD long-GOP clip: one picture pointer per picture, each pointing at its picture in the
// video file, and the file listed with the clip's other metadata files.
TEST(ClipEndOnAVolume, AnHdClipsPicturePointersPointAtItsPictures) {
    Disc disc;
    mxfsynth::PresetOptions o;
    o.frames = 60;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    const mxfsynth::BuildResult built = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, o));
    const Recorded r = record(disc.root(), L"C0001", std::vector<std::uint8_t>(built.bytes.begin(), built.bytes.end()));
    ASSERT_FALSE(r.raised) << r.message;
    const std::string table = disc.volume.get("QARIN/CLPR/C0001/C0001I01.PPN");
    const std::string video = disc.volume.get("QARIN/CLPR/C0001/C0001V01.MXF");
    // Eight bytes of head and eight for each picture: 8 + 8 * 60 = 488. The loop below relies on
    // this size, hence the ASSERT.
    ASSERT_EQ(table.size(), 8u + 8u * 60u);
    // The length is given explicitly because the text holds NUL bytes; without it the string would
    // end after the first byte.
    EXPECT_EQ(table.substr(0, 8), std::string("\x01\0\0\0\0\0\0\0", 8));
    const auto* e = reinterpret_cast<const std::uint8_t*>(table.data()) + 8;
    int gopStarts = 0;
    for (std::size_t i = 0; i < 60; ++i, e += 8) {
        SCOPED_TRACE(i);
        // The offset is 38 bits, little endian: bytes 0 to 3 and the low six bits of byte 4, so 00
        // 00 01 00 00 gives 65536. Bytes 3 and 4 are widened to 64 bits before shifting, since the
        // result would not fit an int.
        const std::uint64_t offset = e[0] | e[1] << 8 | e[2] << 16 | std::uint64_t{e[3]} << 24 | std::uint64_t{e[4] & 0x3Fu} << 32;
        // The size takes 23 bits: bytes 5 and 6 and the low seven bits of byte 7. The remaining
        // top bit is the flag counted as a GOP start on the next line.
        const std::uint32_t size = e[5] | e[6] << 8 | (e[7] & 0x7Fu) << 16;
        gopStarts += e[7] >> 7;
        ASSERT_GE(offset, 65536u);
        // Offsets count from the start of the video file. This stops the test before substr below,
        // which throws when the offset lies beyond the end.
        ASSERT_LE(offset + size, video.size());
        // A picture begins with a start code.
        EXPECT_EQ(video.substr(offset, 3), std::string("\0\0\x01", 3));
    }
    EXPECT_GE(gopStarts, 1);
    const std::vector<Index::Clip> clips = disc.clips();
    ASSERT_EQ(clips.size(), 1u);
    bool listed = false;
    for (const auto& m : clips[0].meta) listed |= fileName(m.file) == "C0001I01.PPN" && m.type.code == 2;
    EXPECT_TRUE(listed);
    disc.expectConsistent({L"C0001"});
}

// The disc-format check of the index asks every clip for its proxy sub-stream: each recorded
// clip's entry names it as its clip information does.
TEST(ClipEndOnAVolume, RecordedClipsPassTheDiscFormatCheck) {
    mxfsynth::PresetOptions o;
    o.frames = 60;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    for (const auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25}) {
        SCOPED_TRACE(static_cast<int>(id));
        Disc disc;
        const mxfsynth::BuildResult built = mxfsynth::build(mxfsynth::makePreset(id, o));
        const std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.end());
        // Two clips of the same source go on one disc, so the check has more than one entry to
        // pass; this works because the default parameters give each a fresh UMID.
        for (const wchar_t* clipId : {L"C0001", L"C0002"}) ASSERT_FALSE(record(disc.root(), clipId, bytes).raised);
        std::string text;
        EXPECT_EQ(VolumeManagerImpl(disc.root()).checkQarinFile(text), 0u) << text;
        const std::vector<Index::Clip> clips = disc.clips();
        ASSERT_EQ(clips.size(), 2u);
        for (const Index::Clip& c : clips) {
            EXPECT_EQ(fileName(c.subStream.file), fileName(c.clipId) + "S01.MXF");
            EXPECT_EQ(c.subStream.type, 1);
        }
    }
}

using clipendtest::hdClip;
using clipendtest::kGeneral;
using clipendtest::kPictures;
using clipendtest::picture;

class ClipEndDocuments : public ::testing::Test {
protected:
    // Clears the mode query before each test, so one set earlier in the same process cannot change
    // the result here.
    void SetUp() override { MetafilesTestAccess::setNorl23ModeQuery(nullptr); }
    // 4 << 20 is 4 MiB. As a member it is built before SetUp and outlives the test body, and so
    // the metadata objects created there.
    MetaLibArea area_{4 << 20};
};

TEST_F(ClipEndDocuments, AnHdClipsDocumentsAndIndexEntryLandTogether) {
    // Only the channel count is fed to hdClip; general states what is expected to come out of it,
    // a KLV document with two channels and none with four.
    const struct {
        std::uint32_t discChannels;
        bool general;
    } cases[] = {{2, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discChannels);
        Disc disc;
        // The essence is written under the folder's writing mark; the clip's end puts it in place.
        std::filesystem::create_directories(disc.volume.native("QARIN/CLPR/~C0001"));
        TRUVKOBMasterMetadataEx meta = hdClip(c.discChannels);
        ClipEndTarget target{disc.root(), L"C0001", 1, L"", true};
        std::string step;
        ASSERT_EQ(writeClipEndDocuments(target, meta, step), 0u) << step;
        // The documents are looked up under C0001, not ~C0001: a successful end has dropped the
        // writing mark from the folder name.
        EXPECT_EQ(disc.volume.get("QARIN/CLPR/C0001/C0001I01.PPN"), kPictures);
        EXPECT_TRUE(disc.volume.has("QARIN/CLPR/C0001/C0001C01.SMI"));
        EXPECT_TRUE(disc.volume.has("QARIN/CLPR/C0001/C0001M01.XML"));
        EXPECT_EQ(disc.volume.has("QARIN/CLPR/C0001/C0001M02.KLV"), c.general);
        if (c.general) {
            EXPECT_EQ(disc.volume.get("QARIN/CLPR/C0001/C0001M02.KLV"), kGeneral);
        }
        // The general metadata is one more metadata entry of the KLV kind.
        EXPECT_EQ(meta.getMetaNumber(), c.general ? 3u : 2u);
        const std::vector<Index::Clip> clips = disc.clips();
        ASSERT_EQ(clips.size(), 1u);
        std::vector<std::string> metaFiles;
        // Joining name and type code lets one comparison cover the files, their kinds and their
        // order in the entry.
        for (const auto& m : clips[0].meta) metaFiles.push_back(fileName(m.file) + " " + std::to_string(m.type.code));
        std::vector<std::string> expected{"C0001M01.XML 1", "C0001I01.PPN 2"};
        if (c.general) expected.push_back("C0001M02.KLV 3");
        EXPECT_EQ(metaFiles, expected);
        EXPECT_EQ(clips[0].aspectRatio, 2);
        EXPECT_EQ(clips[0].ch, c.discChannels);
        // The general metadata check reads the same entry the index holds.
        const GenMetaIndexClip g = genMetaIndexClip(clips[0]);
        // The index keeps 22 bytes of the 32-byte package UMID, leaving out the first ten, hence
        // the + 10.
        EXPECT_EQ(std::memcmp(g.umid, meta.getMaterialPackageUID() + 10, 22), 0);
        EXPECT_EQ(g.fps, 6);
        EXPECT_EQ(g.dur, 50u);
        EXPECT_EQ(g.videoType, 9);
        EXPECT_EQ(g.ch, c.discChannels);
        EXPECT_EQ(g.audioType[0], clips[0].audio[0].type);
        EXPECT_EQ(g.rtMetaType, 1);
        disc.expectConsistent({L"C0001"});
    }
}

TEST_F(ClipEndDocuments, AFailingStepLeavesTheVolumeAsItWas) {
    Disc disc;
    std::filesystem::create_directories(disc.volume.native("QARIN/CLPR/~C0001"));
    TRUVKOBMasterMetadataEx meta = hdClip(2);
    // The same clip without this entry lands in the test above, so the appended picture is the
    // sole cause of the failure.
    meta.picturePointerTable.entries.push_back(picture(0, 1000, 0));  // an offset the table cannot carry
    std::string step;
    EXPECT_EQ(writeClipEndDocuments({disc.root(), L"C0001", 1, L"", true}, meta, step), kErrBadPictureEntry);
    EXPECT_EQ(step, "NRTMetaStreamWriter error");
    // The marked folder remains, since the test made it, but holds none of the clip's documents,
    // and it has not been renamed to C0001.
    EXPECT_TRUE(std::filesystem::is_empty(disc.volume.native("QARIN/CLPR/~C0001")));
    EXPECT_FALSE(disc.volume.has("QARIN/CLPR/C0001"));
    EXPECT_EQ(disc.volume.get("QARIN/INDEX.XML"), disc.index);
}

TEST_F(ClipEndDocuments, WithoutAVolumeNothingReachesADisc) {
    const TempDir folder("clip_end_cwd");
    const std::string& cwd = folder.path;
    const std::filesystem::path before = std::filesystem::current_path();
    // With an empty root, a path built from it would be relative and land in the current
    // directory. Moving into an empty folder makes such a stray file visible.
    std::filesystem::current_path(cwd);
    TRUVKOBMasterMetadataEx meta = hdClip(2);
    std::string step;
    // EXPECT rather than ASSERT: a failed ASSERT would return at once and leave the process in the
    // temporary folder, disturbing later tests.
    EXPECT_EQ(writeClipEndDocuments({L"", L"C0001", 1, L"", true}, meta, step), 0u) << step;
    // The old directory is restored before folder goes out of scope, so the process is not
    // standing in the temporary folder at that point.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
}

}  // namespace
