/*
 * Drives a component write on a scratch volume: the manager is set up, a file writer is taken from
 * it, and header, annuli and footer are pushed through that writer before the finished file is
 * compared byte by byte. The notices run on the test's own thread, so each result can be checked
 * right after the call that caused it. One test instead stores an error first and watches it come
 * back from the later notices.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/writeraccess/comp_write_manager_access.h"
#include "writer/component/comp_write_manager.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/volume_test_support.h"

namespace {

using namespace AnnulusFileIO;
namespace fs = std::filesystem;

class WriteManagerOnVolume : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(256, 64 * 1024));
        // The component folder is the component id with a tilde in front, and file() reads the
        // result from there.
        for (const char* d : {"QARIN/CLPR", "QARIN/CMPTR/~P0003"}) fs::create_directories(m_root / d);
        params.folderPath = wat("QARIN/CLPR");
        params.basePath = wat("QARIN/CMPTR");
        params.componentId = L"P0003";
        ASSERT_EQ(manager.setup(params), 0u);
    }
    // Binary mode keeps the bytes as written; a file that cannot be opened gives an empty string.
    std::string file() {
        std::ifstream in(m_root / "QARIN/CMPTR/~P0003/P0003A01.MXF", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ComponentWriteParams params;
    ComponentWriteManager manager;
};

TEST_F(WriteManagerOnVolume, SetupGivesAnnulusBuffersAndUnlimitedRoom) {
    // 8608 blocks of 2048 bytes make 17,629,184 bytes per annulus.
    EXPECT_EQ(manager.annulusSize(), 8608u * 2048u);
    const auto writer = manager.createComponentFileWriter();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(writer->bodyBuffer(i).capacity(), 8608u * 2048u);
    EXPECT_EQ(manager.getRemainBytes(), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(manager.getFolderPath(), AnnulusFileIO::nativePath(wat("QARIN/CMPTR")) + "/~P0003/");
    EXPECT_EQ(manager.getFileNamePrefix(), "P0003");
}

TEST_F(WriteManagerOnVolume, AnnuliHeaderAndFooterLandInTheFileInTurn) {
    // Set before the writer is created, because a ComponentFileWriter takes its annulus size in
    // its constructor.
    ComponentWriteManagerTestAccess::setAnnulusSize(manager, 4096);
    const auto w = manager.createComponentFileWriter();
    ASSERT_EQ(w->reset(), 0u);
    std::uint8_t* header = nullptr;
    ASSERT_EQ(w->getHeaderBuffer(512, header), 0u);
    std::int32_t serial = 0;
    for (int a = 0; a < 2; ++a) {
        std::uint8_t* out = nullptr;
        ASSERT_EQ(w->reserveBody(4096, out), 0u);
        std::memset(out, 'a' + a, 4096);
        ASSERT_EQ(w->commitBody(), 0u);
        // The cut is a running end position: 4096 for the first annulus, 8192 for the second.
        ASSERT_EQ(w->setAnnulusCut(4096u * (a + 1), serial), 0u);
        // The record of the previous annulus is free again once the next is handled.
        EXPECT_TRUE(manager.recordInUse(a));
        EXPECT_FALSE(manager.recordInUse(1 - a));
    }
    EXPECT_EQ(manager.annulusIndex(), 2);
    std::uint8_t* footer = nullptr;
    ASSERT_EQ(w->getFooterBuffer(100, footer), 0u);
    std::memset(footer, 'f', 100);
    ASSERT_EQ(w->completeFooter(), 0u);
    // The header is filled only now, after body and footer are out, yet it must still come first
    // in the file.
    std::memset(header, 'h', 512);
    ASSERT_EQ(w->completeHeader(), 0u);
    ASSERT_EQ(manager.closeFile(), 0u);
    const std::string bytes = file();
    // 512 + 4096 + 4096 + 100 gives 8804 bytes with no padding between the parts.
    EXPECT_EQ(bytes, std::string(512, 'h') + std::string(4096, 'a') + std::string(4096, 'b') + std::string(100, 'f'));
}

TEST_F(WriteManagerOnVolume, StoredErrorIsTheAnswerOfTheNextNotice) {
    ComponentWriteManagerTestAccess::setAnnulusSize(manager, 2048);
    const auto w = manager.createComponentFileWriter();
    manager.setError(0x82000033, "x.cpp", 1);
    std::uint8_t* out = nullptr;
    // Reserving and committing still succeed; the stored error shows only at the cut.
    ASSERT_EQ(w->reserveBody(2048, out), 0u);
    ASSERT_EQ(w->commitBody(), 0u);
    std::int32_t serial = 0;
    EXPECT_EQ(w->setAnnulusCut(2048, serial), 0x82000033u);
    HeaderData h;
    // Reporting the error once does not clear it, so the header notice gets it too.
    EXPECT_EQ(manager.notifyHeaderComplete(h, 0), 0x82000033u);
}

}  // namespace
