// The documents that end a recorded clip, built in the engine's order under a provider of
// contents kind 0: in memory only on the check's road, in the clip's folder on a volume.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_clip_end_test_support.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metalib/meta_srlz_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/samples/temp_dir.h"

namespace NorlWriter {
namespace {

using MasterMetadata::TRUVKOBMasterMetadataEx;

using clipendtest::kGeneral;
using clipendtest::kPictures;

// The test clip with its closing LTC entry.
TRUVKOBMasterMetadataEx recordedClip() {
    // Adds one 16-byte LTC entry to the shared clip: the frame number in bytes 0 to 7, the value
    // in 8 to 11 and the status in 12 to 15, all in the machine's byte order. Frame 49 is the last
    // of the clip's 50, counted from 0.
    TRUVKOBMasterMetadataEx meta = clipendtest::hdClip();
    std::array<std::uint8_t, 16> end{};
    const std::uint64_t last = 49;
    const std::uint32_t value = 0x24010010;
    const std::int32_t status = 3;
    std::memcpy(&end[0], &last, 8);
    std::memcpy(&end[8], &value, 4);
    std::memcpy(&end[12], &status, 4);
    meta.ltcChanges = {end};
    return meta;
}

// Gives the bytes a writer holds after store(). The string is built with an explicit size because
// the picture and general data may contain zero bytes.
std::string output(const NRTMetaStreamWriter& writer) {
    SharedByteBuffer copy;
    writer.getImpl()->getData(copy);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.size());
}

// The engine's clip-end order: picture pointer, clip information, non-real-time metadata,
// general metadata; stored, never flushed. Gives each stored file by kind.
std::map<std::int32_t, std::string> endOfClip(NRTMetaFileProvider& provider, TRUVKOBMasterMetadataEx& meta) {
    PicturePointerStreamWriter pictures;
    ClipInfoStreamWriter clipInfo;
    ClipNRTMetaStreamWriter nrt;
    DiscInfoStreamWriter discInfo;
    GeneralMetaStreamWriter general;
    // All five writers are attached to the provider before the first is filled, so the provider
    // knows them whatever the order of the init and store calls below.
    for (NRTMetaStreamWriter* w : std::initializer_list<NRTMetaStreamWriter*>{&clipInfo, &nrt, &pictures, &discInfo,
                                                                             &general})
        EXPECT_EQ(w->create(&provider), 0u) << w->kind();
    EXPECT_EQ(pictures.init(meta.picturePointerTable), 0u);
    EXPECT_EQ(pictures.store(), 0u);
    EXPECT_EQ(clipInfo.init(meta), 0u);
    EXPECT_EQ(clipInfo.store(), 0u);
    EXPECT_EQ(nrt.init(meta), 0u);
    EXPECT_EQ(nrt.store(), 0u);
    EXPECT_EQ(general.setData(meta.getGmData()), 0u);
    EXPECT_EQ(general.store(), 0u);
    std::map<std::int32_t, std::string> files;
    for (NRTMetaStreamWriter* w : std::initializer_list<NRTMetaStreamWriter*>{&clipInfo, &nrt, &pictures, &general})
        files[w->kind()] = output(*w);
    // Five, although only four are stored: create() alone is enough to register a writer.
    EXPECT_EQ(provider.writers().size(), 5u);
    EXPECT_FALSE(discInfo.getImpl()->stored()) << "nothing fills the disc information";
    // A stored set that is flushed by the caller while the writers live.
    files[0] = std::to_string(provider.flush());
    // The writers are locals while the provider outlives this function, so each is closed before
    // it goes out of scope.
    for (NRTMetaStreamWriter* w : std::initializer_list<NRTMetaStreamWriter*>{&clipInfo, &nrt, &pictures, &discInfo,
                                                                             &general})
        w->close();
    return files;
}

// Both tests share these checks, so the documents must be the same with and without a volume. The
// two binary documents are compared byte for byte, the metadata XML against its schema, and the
// clip information by its root and the metastream name, which is the clip id C0001 followed by
// "R01.BIM". A kind absent from the map makes at() throw and fails the test.
void checkDocuments(const std::map<std::int32_t, std::string>& files) {
    EXPECT_NE(files.at(kClipInfoWriter).find("<smil"), std::string::npos);
    EXPECT_NE(files.at(kClipInfoWriter).find("C0001R01.BIM"), std::string::npos);
    EXPECT_EQ(schemaFindings(files.at(kClipNrtMetaWriter)), "") << files.at(kClipNrtMetaWriter);
    EXPECT_EQ(files.at(kPicturePointerWriter), kPictures);
    EXPECT_EQ(files.at(kGeneralMetaWriter), kGeneral);
}

class ClipEndRoad : public ::testing::Test {
protected:
    void SetUp() override { MetafilesTestAccess::setNorl23ModeQuery(nullptr); }
    // Each test creates its own provider, and dropping it here keeps its writers and target from
    // reaching the next test.
    void TearDown() override { destroyNRTMetaFileProvider(); }
    // Fixture members are destroyed after TearDown, so the area still exists while the provider is
    // being destroyed.
    MetaLibArea area_{4 << 20};
};

TEST_F(ClipEndRoad, CheckRoadKeepsEveryDocumentInMemory) {
    // The check passes two empty paths: no volume, and nothing is resolved against the current folder.
    const TempDir folder("mf_cwd");
    const std::string& cwd = folder.path;
    const std::filesystem::path before = std::filesystem::current_path();
    // Works from an empty folder, so that a document written through a relative path would show up
    // in the check at the end.
    std::filesystem::current_path(cwd);
    std::unique_ptr<MetaVolumeFiles> none = makeVolumeFiles("");
    ProviderTarget target;
    target.targetId = L"C0001";
    target.targetFolderPath = makeClipFolderPath(L"", L"C0001");
    target.qarinPath = makeQarinPath(L"");
    target.volume = none.get();
    NRTMetaFileProviderRecord record;
    record.target = &target;
    record.contentsKind = 0;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    ASSERT_NE(provider, nullptr);
    TRUVKOBMasterMetadataEx meta = recordedClip();
    const auto files = endOfClip(*provider, meta);
    checkDocuments(files);
    // Storing succeeds without a volume; only the flush has to report that there is nowhere to
    // write.
    EXPECT_NE(files.at(0), "0") << "a flush without a volume is a failure, not a silent success";
    // The folder is restored first because the current directory belongs to the whole process and
    // would carry over into later tests.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
}

TEST_F(ClipEndRoad, OnAVolumeTheFilesLandInTheClipFolder) {
    test::TempVolume volume;
    // The clip's folder is made beforehand, as the test covers where files land and not the making
    // of folders.
    std::filesystem::create_directories(volume.native("QARIN/CLPR/C0001"));
    ProviderTarget target;
    target.basePath = L"\\";
    target.targetId = L"C0001";
    target.targetFolderPath = makeClipFolderPath(L"", L"C0001");
    target.qarinPath = makeQarinPath(L"");
    target.volume = &volume.files();
    NRTMetaFileProviderRecord record;
    record.target = &target;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    ASSERT_NE(provider, nullptr);
    TRUVKOBMasterMetadataEx meta = recordedClip();
    const auto files = endOfClip(*provider, meta);
    checkDocuments(files);
    // Stops the test on a failed flush, since the file comparisons below would then only repeat
    // the same failure.
    ASSERT_EQ(files.at(0), "0");
    // Pairs each expected path with the writer kind whose stored bytes must be found there. Every
    // name starts with the clip id from targetId.
    const struct {
        const char* path;
        std::int32_t kind;
    } placed[] = {{"QARIN/CLPR/C0001/C0001C01.SMI", kClipInfoWriter},
                  {"QARIN/CLPR/C0001/C0001M01.XML", kClipNrtMetaWriter},
                  {"QARIN/CLPR/C0001/C0001I01.PPN", kPicturePointerWriter},
                  {"QARIN/CLPR/C0001/C0001M02.KLV", kGeneralMetaWriter}};
    for (const auto& p : placed) EXPECT_EQ(volume.get(p.path), files.at(p.kind)) << p.path;
    // The disc information writer was created but never stored, so a flush must not leave a file
    // for it.
    EXPECT_FALSE(volume.has("QARIN/DISCINFO.XML"));
}

}  // namespace
}  // namespace NorlWriter
