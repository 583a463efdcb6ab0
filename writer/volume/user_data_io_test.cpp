/*
 * Runs the user-data file object against a disc volume built in a temporary root and compares
 * three views of one file: what the object reports, what it reads back, and the size or attributes
 * on the disc. The fixture sets up a fresh volume and folder for each test, and a helper opens the
 * one test file in mode 2, so writes run on the test's own thread and results can be checked at
 * once. Faults added to the volume make a chosen disc call fail. The allocation tests also look at
 * the area lists and at the positions the free-space manager keeps between objects.
 */
#include "writer/volume/user_data_io.h"

#include <sys/stat.h>

#include <fstream>
#include <list>
#include <numeric>
#include "testing/writeraccess/usb_manager_access.h"
#include "writer/volume/volume_test_support.h"

namespace {

using AnnulusFileIO::UserDataFileIOImpl;

class UserDataIoTest : public volume_test::VolumeTest {
protected:
    // The folder has to exist before a file is opened in it, so it is made right after the volume.
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(1024, 200000));
        std::filesystem::create_directories(std::filesystem::path(root()) / "QARIN" / "USERDATA");
    }
    // With text given, the file is written first and then opened as an existing one; with none, it
    // is created empty. The file object is kept in the fixture as well as handed to the returned
    // object.
    std::unique_ptr<UserDataFileIOImpl> openFile(const std::string& existing = std::string()) {
        const std::filesystem::path path = std::filesystem::path(root()) / "QARIN/USERDATA/u.bin";
        if (!existing.empty()) std::ofstream(path, std::ios::binary) << existing;
        m_file = std::make_shared<AnnulusFileIO::ZYMAFile>(1);
        EXPECT_TRUE(existing.empty() ? m_file->createFile(path.wstring()) : m_file->openFile(path.wstring()));
        auto io = std::make_unique<UserDataFileIOImpl>(wroot() + L"\\QARIN", 2, false);
        EXPECT_EQ(io->setup(65536, 0, false, -1), 0u);
        EXPECT_EQ(io->open(m_file), 0u);
        return io;
    }
    std::uintmax_t diskSize() { return std::filesystem::file_size(std::filesystem::path(root()) / "QARIN/USERDATA/u.bin"); }
    // Asks for 10 bytes more than the reported size, so a read that runs past the end shows up as
    // extra bytes in the result. The file pointer is moved to 0 first, so callers must seek again
    // before they write.
    std::string readAll(UserDataFileIOImpl& io) {
        EXPECT_EQ(io.seek(0), 0u);
        std::string out(static_cast<std::size_t>(io.getFileSize()) + 10, '?');
        std::uint32_t got = 0;
        EXPECT_EQ(io.read(out.data(), static_cast<std::uint32_t>(out.size()), got), 0u);
        out.resize(got);
        return out;
    }
    std::shared_ptr<AnnulusFileIO::ZYMAFile> m_file;
};

TEST_F(UserDataIoTest, WriteTransfersBytesAndReadPastEndGivesNothing) {
    auto io = openFile();
    const std::string data = "user data bytes";
    ASSERT_EQ(io->write(data.data(), static_cast<std::uint32_t>(data.size())), 0u);
    EXPECT_EQ(io->writeSynchronize(), 0u);
    EXPECT_EQ(io->getFileSize(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(readAll(*io), data);

    char byte = 'x';
    // The count starts at 7 so that the 0 expected below must have been set by the read. Seeking
    // to 1000 in a 15-byte file is allowed, and a read there succeeds with no bytes.
    std::uint32_t got = 7;
    ASSERT_EQ(io->seek(1000), 0u);
    EXPECT_EQ(io->read(&byte, 1, got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(io->close(), 0u);
    EXPECT_EQ(diskSize(), data.size());
}

TEST_F(UserDataIoTest, WritingBeyondTheEndZeroFillsTheGap) {
    auto io = openFile("abc");
    ASSERT_EQ(io->seek(10), 0u);
    ASSERT_EQ(io->write("Z", 1), 0u);
    // The old 3 bytes, zeros at offsets 3 to 9, then the new byte at offset 10: 11 bytes in all.
    EXPECT_EQ(readAll(*io), std::string("abc") + std::string(7, '\0') + "Z");
}

TEST_F(UserDataIoTest, TruncateInsideAUnitKeepsTheUnitAndZeroesItsTail) {
    std::string old(3 * UserDataFileIOImpl::kUnit, 'o');
    auto io = openFile(old);
    // 70000 lies in the second unit (65536 to 131071), so the third is dropped and 131072 bytes
    // stay on the disc while the virtual size is 70000. Close then cuts the disc file to the
    // virtual size.
    ASSERT_EQ(io->seek(70000), 0u);
    ASSERT_EQ(io->setEndOfFile(), 0u);
    EXPECT_EQ(io->getFileSize(), 70000);
    EXPECT_EQ(diskSize(), 2u * UserDataFileIOImpl::kUnit);  // the unit holding the end stays
    // Growing again shows zeros where the old bytes were.
    ASSERT_EQ(io->seek(80000), 0u);
    // The end now moves inside space the file already holds, so old 'o' bytes from 70000 on would
    // show if the tail had not been zeroed.
    ASSERT_EQ(io->setEndOfFile(), 0u);
    const std::string now = readAll(*io);
    ASSERT_EQ(now.size(), 80000u);
    EXPECT_EQ(now.substr(0, 70000), old.substr(0, 70000));
    EXPECT_EQ(now.substr(70000), std::string(10000, '\0'));
    EXPECT_EQ(io->close(), 0u);
    EXPECT_EQ(diskSize(), 80000u);
}

// 4096 is no multiple of the 65536-byte unit: the allocated size of an opened file is its real
// size, not rounded up.
TEST_F(UserDataIoTest, EndAtTheAllocatedSizeChangesOnlyTheVirtualSize) {
    auto io = openFile(std::string(4096, 'a'));
    ASSERT_EQ(io->seek(4096), 0u);
    ASSERT_EQ(io->setEndOfFile(), 0u);
    EXPECT_EQ(io->getFileSize(), 4096);
    EXPECT_EQ(io->allocatedSize(), 4096);
    EXPECT_EQ(diskSize(), 4096u);
}

TEST_F(UserDataIoTest, FailedWriteIsReportedAndKeptForTheNextCall) {
    auto io = openFile();
    addFault("write", 0, 112, 0);
    EXPECT_NE(io->write("abcd", 4), 0u);
    const std::uint32_t kept = io->writeSynchronize();
    EXPECT_NE(kept, 0u);
    // A kept error comes back in place of the size, so a caller must not take this value for a
    // length. Synchronising reports the error without clearing it, and the read below gives the
    // same code.
    EXPECT_EQ(io->getFileSize(), static_cast<std::int64_t>(kept));
    std::uint32_t got = 0;
    char c;
    EXPECT_EQ(io->read(&c, 1, got), kept);
}

// FILETIME 2026-01-01T00:00:00Z and one second later, in 100 ns units since 1601.
constexpr std::int64_t kNewYear = 134116992000000000;
constexpr std::int64_t kSecond = 10000000;

TEST_F(UserDataIoTest, FileTimesAreSetAndZeroLeavesATime) {
    auto io = openFile("abc");
    const std::string path = root() + "/QARIN/USERDATA/u.bin";
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The extra 5 units of 100 ns are the 500 ns expected below, so the sub-second part must
    // survive the conversion. Zero for the other two times means no change.
    ASSERT_EQ(io->setFileTime(0, 0, kNewYear + kSecond + 5), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1767225601);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(st.st_atim.tv_sec, before.st_atim.tv_sec);  // 0: left as it was
    ASSERT_EQ(io->setFileTime(kNewYear, kNewYear, 0), 0u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1767225600);
    EXPECT_EQ(st.st_mtim.tv_sec, 1767225601);
    // A negative time is refused with the same code that a failing disc call gives below.
    EXPECT_EQ(io->setFileTime(0, -1, 0), 0x82000022u);
    addFault("times", 0, discfs::kErrorAccessDenied);
    EXPECT_EQ(io->setFileTime(0, kNewYear, kNewYear), 0x82000022u);
}

// Closing a read-only file whose end moved makes it normal for the change and read-only again.
TEST_F(UserDataIoTest, CloseKeepsTheAttributesOfAFileWhoseEndMoves) {
    const std::filesystem::path path = std::filesystem::path(root()) / "QARIN/USERDATA/u.bin";
    const auto readOnly = [&] {
        return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
               std::filesystem::perms::none;
    };
    // The write permission is taken away after the open, because writing the initial content needs
    // it. The object goes out through a reference since the ASSERT macros need a function that
    // returns void; a failed one leaves just this lambda.
    const auto shortened = [&](std::unique_ptr<UserDataFileIOImpl>& io) {
        io = openFile(std::string(3 * UserDataFileIOImpl::kUnit, 'o'));
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        ASSERT_EQ(io->seek(70000), 0u);
        ASSERT_EQ(io->setEndOfFile(), 0u);
    };
    std::unique_ptr<UserDataFileIOImpl> io;
    shortened(io);
    EXPECT_EQ(io->close(), 0u);
    EXPECT_EQ(diskSize(), 70000u);
    EXPECT_TRUE(readOnly());

    // The file left by the last case is read-only, which would refuse the fresh content, so it is
    // removed before the next case starts.
    std::filesystem::remove(path);
    shortened(io);
    addFault("attributes", 0, discfs::kErrorAccessDenied);
    EXPECT_EQ(io->close(), 0x8200002cu);  // not made normal: nothing changed
    EXPECT_EQ(diskSize(), 2u * UserDataFileIOImpl::kUnit);
    EXPECT_TRUE(readOnly());

    std::filesystem::remove(path);
    shortened(io);
    // Here the first attribute change passes and the second fails. The file is therefore already
    // cut to 70000 bytes, yet close still returns the error.
    addFault("attributes", 1, discfs::kErrorAccessDenied);
    EXPECT_EQ(io->close(), 0x8200002cu);  // cut, but its attributes not given back
    EXPECT_EQ(diskSize(), 70000u);

    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::remove(path);
    shortened(io);
    std::filesystem::remove(path);  // its attributes can no longer be read
    EXPECT_EQ(io->close(), 0x8200002bu);
}

// The block request of the free-space manager answers an empty area, so an allocation adds no
// bytes. Such an area is no place where user data ended: it is not remembered for the next
// manager (which would then search block 0 of zone 0) and counts no write round.
TEST_F(UserDataIoTest, AllocationStepsThroughTheCurrentArea) {
    // The remembered positions belong to no single object, so an earlier test could otherwise
    // change the outcome here.
    AnnulusFileIO::USBManagerTestAccess::resetPositions();
    auto io = openFile();
    std::int64_t free = 0;
    ASSERT_EQ(io->getCurruentFreeBlockBytes(free), 0u);
    EXPECT_EQ(free, 200000 * 2048);
    std::list<AnnulusFileIO::FreeBlockArea> areas;
    // Without the cut to free bytes the request is not split, although it is larger than the
    // 65536-byte step given to setup.
    ASSERT_EQ(io->allocate(100000, areas, 0, false), 0u);
    EXPECT_EQ(areas.size(), 1u);  // the whole request in one step
    EXPECT_EQ(io->allocatedSize(), 0);
    EXPECT_EQ(state().writeRotationCounter, 0u);
    EXPECT_FALSE(AnnulusFileIO::USBManager::prevUserDataComponentArea().valid);
    areas.clear();
    // 200000 bytes make three steps of 65536 and a last one of 3392. The file's own list then has
    // 1 + 4 = 5 areas, because areas without bytes are listed too.
    ASSERT_EQ(io->allocate(200000, areas, 1, true), 0u);
    EXPECT_EQ(areas.size(), 4u);  // steps of at most 65 536 bytes
    EXPECT_EQ(io->allocationList().size(), 5u);
}

TEST_F(UserDataIoTest, AllocationWithoutAFreeAreaIsADiscFull) {
    makeVolume(discfs::makeState(1024, 40000));  // no run holds what user data asks for
    auto io = openFile();
    std::int64_t free = 0;
    EXPECT_EQ(io->getCurruentFreeBlockBytes(free), 0x82000023u);
    std::list<AnnulusFileIO::FreeBlockArea> areas;
    EXPECT_EQ(io->allocate(4096, areas, 0, true), 0x82000023u);
    EXPECT_TRUE(areas.empty());
}

// An area is a zone, a first block and a block count. Bytes 4096 to 34095 touch file blocks 2 to
// 16: the first extent gives blocks 102 to 109, the second 500 to 506.
TEST_F(UserDataIoTest, AllocatedAreasOfARangeAndMovingThem) {
    using Area = AnnulusFileIO::FreeBlockArea;
    change([](discfs::State& s) {
        s.extents["QARIN/USERDATA/u.bin"] = {{1, 100, 10}, {1, 500, 20}};
        discfs::allocate(s, {1, 100, 10});
        discfs::allocate(s, {1, 500, 20});
    });
    auto io = openFile(std::string(30 * 2048, 'x'));
    std::list<Area> out;
    io->getAllocatedArea(4096, 30000, out);  // from block 2, 15 blocks
    EXPECT_EQ(out, (std::list<Area>{{1, 102, 8}, {1, 500, 7}}));
    // File blocks 2 to 4 move to 1000, which splits the first extent around them: 2 blocks before,
    // 5 after from 105. The list stays in file order and the total stays 30 blocks.
    ASSERT_EQ(io->reAllocate(2 * 2048, {{1, 1000, 3}}), 0u);
    EXPECT_EQ(io->allocationList(), (std::list<Area>{{1, 100, 2}, {1, 1000, 3}, {1, 105, 5}, {1, 500, 20}}));
    EXPECT_EQ(io->allocatedSize(), 30 * 2048);
    addFault("ZYMACTL_REALLOCATE_FILE_RANGE", 0, discfs::kErrorAccessDenied);
    EXPECT_EQ(io->reAllocate(0, {{1, 2000, 1}}), 0x8200002au);
    EXPECT_EQ(readAll(*io), std::string(30 * 2048, 'x'));  // moving blocks moves no data
}

TEST_F(UserDataIoTest, NegativeSeekAndMissingVolumeAreRefused) {
    auto io = openFile();
    EXPECT_EQ(io->seek(-1), 0x82000017u);
    UserDataFileIOImpl none(L"/no/such/volume/QARIN", 2, false);
    EXPECT_NE(none.setup(65536, 0, false, -1), 0u);
}

}  // namespace
