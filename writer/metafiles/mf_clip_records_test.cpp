/*
 * Checks the flat clip record against the metadata it is filled from, and the two forms of the
 * metadata file object against a temporary volume. The record test sets values whose neighbours
 * differ, so that a wrong index or a wrong source field shows, and then converts again at a rate
 * that is not halved. The file test asks for each form explicitly through the flag of
 * makeNRTMetaFile and compares the error codes they keep.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "writer/metafiles/mf_clip_records.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/volume/rmedia_file.h"
#include "writer/metafiles/mf_test_support.h"

namespace NorlWriter {
namespace {

using MasterMetadata::TRUVKOBMasterMetadataEx;

void fillUmid(std::uint8_t* umid, std::uint8_t seed) {
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<std::uint8_t>(seed + i);
}

TEST(ClipRecords, TheClipRecordCarriesTheMasterMetadata) {
    TRUVKOBMasterMetadataEx meta;
    std::uint8_t umid[32];
    fillUmid(umid, 0x10);
    meta.setMaterialPackageUID(umid);
    fillUmid(umid, 0x70);
    // The last channel is used so that the loop over all eight UMIDs has to reach its end.
    meta.setDiscAudioUmid(umid, 7);
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(20));
    meta.setFps(static_cast<MasterMetadata::FpsType>(5));
    meta.setDropFrame(true);
    meta.setVideoClipBegin(1000);
    meta.setDuration(600);
    // The recorded count and the disc count differ on purpose: the record port must follow the 3,
    // not the 8.
    meta.setChNum(3);
    meta.setDiscChNum(8);
    meta.setDiscQuantizationBits(24);
    meta.setAspectRatio({16, 9});
    // One mode serves two channels, so entry 0 decides audioType 0 and 1, and entry 3 decides
    // audioType 6 and 7.
    _Clip_Param param{};
    param.audioMode[0] = 1;  // linear
    param.audioMode[3] = 0;
    meta.setClipParam(param);
    // Five entries are announced but only three can be kept; the count must come through as 5 and
    // the third entry must still be filled.
    meta.setMetaNumber(5);
    for (int i = 0; i < 3; ++i) meta.setMetaType(static_cast<MasterMetadata::QORVAMetadataType>(i + 1), i);
    MasterMetadata::RTMetaType rt;
    rt.type = static_cast<MasterMetadata::QORVARTMetaType>(0);
    std::wcscpy(rt.unknown, L"own-rt");
    meta.setRTMetaType(rt);
    std::wcscpy(meta.targetIdText, L"C0042");
    meta.klvPackets.resize(2);

    StructTRUVKOBMasterMetadataEx record;
    const ClipRecordResult result = toClipInfoRecord(meta, record);
    EXPECT_TRUE(result.halved);
    EXPECT_TRUE(result.dropFrame);
    EXPECT_EQ(std::memcmp(record.materialUmid, meta.getMaterialPackageUID(), 32), 0);
    // Byte 33 of the array lies beyond the UMID and must stay zero.
    EXPECT_EQ(record.materialUmid[32], 0);
    EXPECT_EQ(record.audioUmid[7][0], 0x70);
    EXPECT_EQ(record.videoType, 20);
    EXPECT_EQ(record.aspectRatio[0], 16);
    EXPECT_EQ(record.aspectRatio[1], 9);
    EXPECT_EQ(record.duration, 600);
    EXPECT_EQ(record.audioType[0], 2);  // linear 24 bits
    EXPECT_EQ(record.audioType[7], 4);  // the last pair is not linear
    EXPECT_EQ(record.audioRecPort[2], 7);
    EXPECT_EQ(record.audioRecPort[3], 8);
    EXPECT_EQ(record.metaNumber, 5);
    EXPECT_EQ(record.meta[2].type, 3);
    EXPECT_EQ(record.rtMetaType, 0);
    EXPECT_STREQ(record.rtMetaUnknownType, L"own-rt");
    EXPECT_STREQ(record.clipId, L"C0042");
    EXPECT_EQ(record.klvPackets.size(), 2u);
    // 59.94p counts frame pairs: 1000/600 is written as 500 to 800.
    EXPECT_EQ(record.videoIn.frame, 500);
    // The sum is halved, (1000 + 600) >> 1 = 800, whereas the sub-stream starts at 0 and ends at
    // 600 >> 1 = 300.
    EXPECT_EQ(record.videoOut.frame, 800);
    EXPECT_EQ(record.subStreamOut.frame, 300);
    // At rate code 5 with drop-frame the video and the sub-stream get different kinds, 8 and 5.
    EXPECT_EQ(record.videoIn.kind, 8);
    EXPECT_EQ(record.subStreamIn.kind, 5);

    // Code 2 is not halved, so the end is 1000 + 600 = 1600, and without drop-frame its kind is 4.
    // The same record is filled a second time, so values of the first run must not survive.
    meta.setFps(static_cast<MasterMetadata::FpsType>(2));
    meta.setDropFrame(false);
    EXPECT_FALSE(toClipInfoRecord(meta, record).halved);
    EXPECT_EQ(record.videoOut.frame, 1600);
    EXPECT_EQ(record.videoOut.kind, 4);
}

TEST(ClipRecords, TheWriteOnceFormKeepsItsFilesOwnFailure) {
    test::TempVolume volume;
    // The flag picks the write-once form directly, without asking what medium the volume is.
    const auto file = makeNRTMetaFile(volume.files(), true);
    EXPECT_FALSE(file->open(L"\\QARIN\\MISSING.XML"));
    EXPECT_EQ(file->getLastError(), AnnulusFileIO::kRMediaOpenFailed);

    const auto fresh = makeNRTMetaFile(volume.files(), true);
    ASSERT_TRUE(fresh->create(L"\\QARIN\\DISCINFO.XML"));
    EXPECT_TRUE(fresh->addFileAllocation(0, 1u << 30));  // nothing is reserved on write-once media
    std::uint64_t count = 3;
    ASSERT_TRUE(fresh->write(reinterpret_cast<const std::uint8_t*>("abc"), count));
    // Makes the next write on the volume fail once; a further write would go through again, which
    // is what the refusal below depends on.
    volume.failOnce("write", 0);
    count = 3;
    EXPECT_FALSE(fresh->write(reinterpret_cast<const std::uint8_t*>("def"), count));
    EXPECT_EQ(fresh->getLastError(), AnnulusFileIO::kRMediaWriteFailed);
    // The failure sticks: a write the disc would take is refused.
    count = 3;
    // count is set to 3 again beforehand because the failed write left it at 0.
    EXPECT_FALSE(fresh->write(reinterpret_cast<const std::uint8_t*>("ghi"), count));
    const std::string written = volume.get("QARIN/DISCINFO.XML");
    EXPECT_EQ(written.rfind("abc", 0), 0u);
    EXPECT_EQ(written.find("ghi"), std::string::npos);
    std::uint64_t size = 0;
    // Reading the size is still allowed after the failure, and it has to agree with what the
    // volume really holds.
    EXPECT_TRUE(fresh->getSize(size));
    EXPECT_EQ(size, written.size());

    // The disc form reports its own code.
    const auto disc = makeNRTMetaFile(volume.files(), false);
    EXPECT_FALSE(disc->open(L"\\QARIN\\MISSING.XML"));
    EXPECT_EQ(disc->getLastError(), kErrCreate);
}

}  // namespace
}  // namespace NorlWriter
