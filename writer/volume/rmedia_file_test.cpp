#include "writer/volume/rmedia_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testing/writeraccess/usb_manager_access.h"
#include "writer/volume/volume_test_support.h"

namespace {

using namespace AnnulusFileIO;
namespace fs = std::filesystem;

class RMediaFileTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        // The free-space manager's write positions outlive a test; one left by an earlier test's
        // volume would start this volume's user-data search where that volume's data ended.
        USBManagerTestAccess::resetPositions();
        makeVolume(discfs::makeState(1024, 200000));
        fs::create_directories(m_root / "QARIN/CLPR");
        path = wat("QARIN/r.bin");
    }
    // Writes bytes to a new file at path, then reads them back after reopening it.
    void expectWrittenAndReadBack(const std::vector<std::uint8_t>& bytes) {
        {
            RMediaFile f(path);
            ASSERT_TRUE(f.createFile(path, -1, -1)) << std::hex << f.getLastError();
            std::uint64_t n = bytes.size();
            ASSERT_TRUE(f.writeFile(bytes.data(), n)) << std::hex << f.getLastError();
            EXPECT_EQ(n, bytes.size());
            std::uint64_t size = 0;
            ASSERT_TRUE(f.getFileSize(size));
            EXPECT_EQ(size, bytes.size());
            EXPECT_TRUE(f.closeFile());
        }
        RMediaFile again(path);
        EXPECT_FALSE(again.createFile(path, -1, -1));  // it exists now
        EXPECT_EQ(again.getLastError(), kRMediaOpenFailed);
        RMediaFile f(path);
        ASSERT_TRUE(f.openFile(path));
        std::vector<std::uint8_t> back(bytes.size() + 1000);
        std::uint64_t count = 0;
        ASSERT_TRUE(f.readFile(back.data(), back.size(), count));
        ASSERT_EQ(count, bytes.size());
        back.resize(count);
        EXPECT_EQ(back, bytes);
    }
    std::wstring path;
};

TEST_F(RMediaFileTest, NeverOpenedRefusesWritesAndClosesQuietly) {
    RMediaFile f(path);
    std::uint64_t n = 4;
    EXPECT_FALSE(f.writeFile("abcd", n));
    EXPECT_EQ(f.getLastError(), kRMediaNotOpen);
    std::uint64_t count = 7;
    char b[4];
    EXPECT_FALSE(f.readFile(b, 4, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(f.closeFile());
    EXPECT_FALSE(f.openFile(wat("QARIN/missing.bin")));
    EXPECT_EQ(f.getLastError(), kRMediaOpenFailed);
}

TEST_F(RMediaFileTest, WrittenBytesAreReadBackAfterReopening) {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    expectWrittenAndReadBack(bytes);
}

// A write position kept from another volume tells nothing of this one: after user data there
// ended in a zone this volume does not have, a file here is still made, written and read back.
TEST_F(RMediaFileTest, AnotherVolumesWritePositionIsNoneHere) {
    USBManager::setPrevUserDataComponentArea({2, 5000, 32}, root() + "-other");
    expectWrittenAndReadBack(std::vector<std::uint8_t>(5000, 7));
}

TEST_F(RMediaFileTest, FailedWriteKeepsItsCodeForLaterCalls) {
    RMediaFile f(path);
    ASSERT_TRUE(f.createFile(path, -1, -1));
    addFault("write", 0, 112, 0);
    std::uint64_t n = 10;
    EXPECT_FALSE(f.writeFile("0123456789", n));
    const std::uint32_t code = f.getLastError();
    EXPECT_NE(code, 0u);
    char b[4];
    std::uint64_t count = 0;
    EXPECT_FALSE(f.readFile(b, 4, count));
    std::uint64_t size = 0;
    EXPECT_FALSE(f.getFileSize(size));
    EXPECT_EQ(f.getLastError(), code);
}

}  // namespace
