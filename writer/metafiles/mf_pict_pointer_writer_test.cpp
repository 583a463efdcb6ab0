// The picture pointer table, the general metadata bytes and the disc information store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_test_support.h"

namespace NorlWriter {
namespace {

// Builds a record in the layout packPicturePointerEntry reads, with each number written low byte
// first: size 150000 becomes F0 49 02 00 at bytes 4 to 7.
std::array<std::uint8_t, 24> picture(std::uint8_t marker, std::uint32_t size, std::uint32_t type, std::uint64_t offset) {
    std::array<std::uint8_t, 24> r{};
    r[0] = marker;
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<std::uint8_t>(type >> (8 * i));
    r[12] = 0xAB;  // the field the file does not carry
    for (int i = 0; i < 8; ++i) r[16 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return r;
}

// Reads the bytes through getData, so the tests see what store left in the writer's output.
std::vector<std::uint8_t> output(const NRTMetaStreamWriter& writer) {
    SharedByteBuffer copy;
    writer.getImpl()->getData(copy);
    return std::vector<std::uint8_t>(copy.data(), copy.data() + copy.size());
}

TEST(PicturePointerWriter, PacksEntriesAfterTheHeader) {
    PicturePointerStreamWriter writer;
    MasterMetadata::PicturePointerTable table;
    EXPECT_EQ(writer.store(), kErrNoDocument);
    ASSERT_EQ(writer.init(table), 0u);
    ASSERT_EQ(writer.store(), 0u);
    // An empty table gives the header alone; its leading 1 is the table's default flag, which this
    // test never sets.
    EXPECT_EQ(output(writer), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

    // The second entry uses the highest offset bit and the largest size that fit. In the third,
    // marker 0xFE has every bit set but bit 0, which shows that the other bits are dropped.
    table.entries = {picture(1, 150000, 0, 65536), picture(0, 0x7FFFFF, 3, (1ull << 37) + 5),
                     picture(0xFE, 0x1234567, 2, 0x3FFFFFFFFFull)};
    ASSERT_EQ(writer.init(table), 0u);
    ASSERT_EQ(writer.store(), 0u);
    // In the last row, type 2 and the offset's six top bits give 0x80 | 0x3F = 0xBF, and size
    // 0x1234567 loses its bits from 23 up, leaving 0x234567.
    const std::vector<std::uint8_t> expected = {1,    0,    0,    0,    0,    0,    0,    0,     //
                                                0x00, 0x00, 0x01, 0x00, 0x00, 0xF0, 0x49, 0x82,  // GOP start, I
                                                0x05, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0xFF, 0x7F,  // B, offset bit 37
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0x67, 0x45, 0x23};  // size cut to 23 bits
    EXPECT_EQ(output(writer), expected);
}

TEST(PicturePointerWriter, RefusedEntryLeavesNothingToStore) {
    // Each record breaks one limit. Type 0x100 has a zero low byte, so it is refused only if the
    // whole 32-bit field is compared; 1 << 38 is the first offset past the 38 bits.
    const std::array<std::uint8_t, 24> refused[] = {picture(1, 10, 4, 65536), picture(1, 10, 0x100, 65536),
                                                    picture(1, 10, 0, 0), picture(1, 10, 0, 1ull << 38)};
    for (const auto& bad : refused) {
        PicturePointerStreamWriter writer;
        MasterMetadata::PicturePointerTable table;
        // The good entry comes first, so the refusal happens after part of the table has been
        // packed.
        table.entries = {picture(1, 10, 0, 65536), bad};
        EXPECT_EQ(writer.init(table), kErrBadPictureEntry);
        EXPECT_EQ(writer.store(), kErrNoDocument);
        EXPECT_FALSE(writer.getImpl()->stored());
    }
}

TEST(GeneralMetaWriter, StoresTheBytesUnchangedAndNeedsSome) {
    GeneralMetaStreamWriter writer;
    EXPECT_EQ(writer.store(), kErrNoDocument);
    std::uint8_t bytes[] = {0x06, 0x0E, 0x2B, 0x34, 0x00, 0x3C};
    MasterMetadata::DataArea area{bytes, sizeof bytes};
    ASSERT_EQ(writer.setData(area), 0u);
    bytes[0] = 0;  // the writer holds its own copy
    ASSERT_EQ(writer.store(), 0u);
    EXPECT_EQ(output(writer), (std::vector<std::uint8_t>{0x06, 0x0E, 0x2B, 0x34, 0x00, 0x3C}));

    // A negative size and a null pointer with a positive size are refused, and neither is copied
    // from.
    EXPECT_EQ(writer.setData(MasterMetadata::DataArea{nullptr, -1}), kErrGeneralMeta);
    EXPECT_EQ(writer.setData(MasterMetadata::DataArea{nullptr, 4}), kErrGeneralMeta);
    writer.close();
    // Empty data is valid input to setData, but it leaves store nothing to write.
    EXPECT_EQ(writer.setData(MasterMetadata::DataArea{nullptr, 0}), 0u);
    EXPECT_EQ(writer.store(), kErrNoDocument);
}

TEST(DiscInfoWriter, StoresOnlyABuiltDocument) {
    DiscInfoStreamWriter writer;
    EXPECT_EQ(writer.store(), kErrNoDocument);
    // A namespace and a root element are enough for store; no content has to be filled in.
    writer.impl().createDocument(L"urn:schemas-lumbraMedia:discinfo:ver.1.10", L"discinfo");
    ASSERT_EQ(writer.store(), 0u);
    const std::vector<std::uint8_t> bytes = output(writer);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<discinfo"), std::string::npos) << text;
    EXPECT_NE(text.find("urn:schemas-lumbraMedia:discinfo:ver.1.10"), std::string::npos) << text;
}

class ClipEndFiles : public ::testing::Test {
protected:
    void SetUp() override {
        target.basePath = L"\\";
        target.qarinPath = L"\\QARIN";
        target.targetFolderPath = L"\\QARIN\\CLPR\\C0001";
        target.targetId = L"C0001";
        target.volume = &volume.files();
        // The clip folder is made on the native file system beforehand, under the same layout path
        // that the target names.
        std::filesystem::create_directories(volume.native("QARIN/CLPR/C0001"));
    }
    // The provider is shared global state, so it is destroyed after each test to keep it from
    // leaking into the next.
    void TearDown() override { destroyNRTMetaFileProvider(); }

    test::TempVolume volume;
    ProviderTarget target;
};

TEST_F(ClipEndFiles, ReachTheClipFolderInTheEngineOrder) {
    NRTMetaFileProviderRecord record;
    record.target = &target;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    ASSERT_NE(provider, nullptr);

    PicturePointerStreamWriter pictures;
    ASSERT_EQ(pictures.create(provider), 0u);
    MasterMetadata::PicturePointerTable table;
    table.entries = {picture(1, 150000, 0, 65536)};
    ASSERT_EQ(pictures.init(table), 0u);
    ASSERT_EQ(pictures.store(), 0u);

    GeneralMetaStreamWriter general;
    ASSERT_EQ(general.create(provider), 0u);
    // These bytes are no real KLV item; setData does not look at the content, so they pass.
    std::uint8_t klv[] = {1, 2, 3};
    ASSERT_EQ(general.setData(MasterMetadata::DataArea{klv, 3}), 0u);
    ASSERT_EQ(general.store(), 0u);

    // The volume is checked only after the flush has succeeded.
    ASSERT_EQ(provider->flush(), 0u);
    // The expected string needs its explicit length of 16, 8 for the header and 8 for one entry,
    // because it contains zero bytes that would otherwise end it.
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001I01.PPN"),
              std::string("\x01\0\0\0\0\0\0\0\0\0\x01\0\0\xF0\x49\x82", 16));
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001M02.KLV"), std::string("\x01\x02\x03"));
}

}  // namespace
}  // namespace NorlWriter
