#include "writer/api/user_data_writer.h"

#include <gtest/gtest.h>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include "writer/base/NorlWriterException.h"
#include "writer/base/exception_test_support.h"
#include "writer/base/UtilFiles.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/volume_test_support.h"
#include "testing/writeraccess/usb_manager_access.h"
#include "testing/writeraccess/user_data_writer_access.h"

namespace {

using writertest::codeOf;

class UserDataAreaTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        // The store keeps the first error of the thread: an earlier test's must not answer here.
        NorlWriterLastError::NorlLastErrorManager::clear();
        makeVolume(discfs::makeState(1024, 40000));
        std::filesystem::create_directories(std::filesystem::path(root()) / "QARIN" / "USERDATA");
        std::filesystem::create_directories(std::filesystem::path(root()) / "Dummies");
    }
    std::filesystem::path area(bool general) const { return general ? std::filesystem::path(root()) / "Dummies" : std::filesystem::path(root()) / "QARIN/USERDATA"; }
};

TEST_F(UserDataAreaTest, NamesThatLeaveTheAreaAreRefused) {
    const struct {
        const wchar_t* name;
        bool ok;
    } cases[] = {
        {L"a.txt", true},         {L"sub\\a.txt", true},  {L"..a", true},          {L"", false},
        {L"..", false},           {L"..\\x", false},      {L"sub\\..\\..\\x", false}, {L"a/../../x", false},
        {L"\\etc\\passwd", false}, {L"/etc/passwd", false}, {L"C:\\x", false},
    };
    for (const auto& c : cases) {
        std::wstring path;
        EXPECT_EQ(TRUVKOB::userDataPath(L"R:", c.name, false, path), c.ok) << std::string(c.name, c.name + wcslen(c.name));
    }
    std::wstring path;
    ASSERT_TRUE(TRUVKOB::userDataPath(L"R:", L"x", true, path));
    EXPECT_EQ(path, L"R:\\Dummies\\x");
    ASSERT_TRUE(TRUVKOB::userDataPath(L"R:", L"x", false, path));
    EXPECT_EQ(path, L"R:\\QARIN\\USERDATA\\x");

    std::ofstream(std::filesystem::path(root()) / "outside.txt") << "keep";
    EXPECT_EQ(TRUVKOB::DeleteUserDataFile(wroot(), L"..\\..\\outside.txt", false), 0x8A000004u);
    EXPECT_EQ(NorlWriterLastError::NorlLastErrorManager::get(), 123u);
    EXPECT_EQ(TRUVKOB::MoveUserDataFile(wroot(), L"a", L"..\\..\\outside.txt", true), 0x8A000003u);
    EXPECT_EQ(TRUVKOB::CreateUserDataDirectory(wroot(), L"..\\..\\evil", nullptr, false), 0x8A000001u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root()) / "outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root()) / "evil"));
}

TEST_F(UserDataAreaTest, FolderAndFileOperationsInBothAreas) {
    for (bool general : {false, true}) {
        SCOPED_TRACE(general);
        ASSERT_EQ(TRUVKOB::CreateUserDataDirectory(wroot(), L"d", nullptr, general), 0u)
            << NorlWriterLastError::NorlLastErrorManager::get();
        EXPECT_TRUE(std::filesystem::is_directory(area(general) / "d"));
        std::ofstream(area(general) / "d" / "a") << "1";
        std::ofstream(area(general) / "d" / "b") << "2";
        EXPECT_EQ(TRUVKOB::MoveUserDataFile(wroot(), L"d\\a", L"d\\b", general), 0x8A000003u);
        EXPECT_EQ(TRUVKOB::MoveUserDataFileEx(wroot(), L"d\\a", L"d\\b", 1, general), 0u);
        EXPECT_FALSE(std::filesystem::exists(area(general) / "d" / "a"));
        EXPECT_EQ(TRUVKOB::SetUserDataFileAttributes(wroot(), L"d\\b", 1, general), 0u);
        EXPECT_EQ(TRUVKOB::SetUserDataFileAttributes(wroot(), L"d\\a", 1, general), 0x8A000005u);
        EXPECT_EQ(TRUVKOB::RemoveUserDataDirectory(wroot(), L"d", general), 0x8A000002u);
        // A read-only file stays until it is made normal again.
        EXPECT_EQ(TRUVKOB::DeleteUserDataFile(wroot(), L"d\\b", general), 0x8A000004u);
        EXPECT_EQ(TRUVKOB::SetUserDataFileAttributes(wroot(), L"d\\b", 0x80, general), 0u);
        EXPECT_EQ(TRUVKOB::DeleteUserDataFile(wroot(), L"d\\b", general), 0u);
        EXPECT_EQ(TRUVKOB::DeleteUserDataFile(wroot(), L"d\\b", general), 0x8A000004u);
        EXPECT_EQ(TRUVKOB::RemoveUserDataDirectory(wroot(), L"d", general), 0u);
    }
    EXPECT_EQ(state().reservedDirectories, 2u);
}

TEST_F(UserDataAreaTest, RefusedReservationMakesNoFolder) {
    addFault("ZYMACTL_RESERVE_FILE_CREATION", 0, 5);
    EXPECT_EQ(TRUVKOB::CreateUserDataDirectory(wroot(), L"d", nullptr, false), 0x86000014u);
    EXPECT_FALSE(std::filesystem::exists(area(false) / "d"));
}

}  // namespace

namespace {

using NorlWriter::UserDataWriter;
constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
constexpr std::uint32_t kCreateNew = 1, kOpenExisting = 3;

std::size_t threadCount() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

std::string pattern(std::size_t size) {
    // A period that shares no factor with the buffer sizes, so a misplaced block shows.
    const std::string period = [] {
        std::string p(4099, '\0');
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return p;
    }();
    std::string bytes;
    bytes.reserve(size + period.size());
    while (bytes.size() < size) bytes += period;
    bytes.resize(size);
    return bytes;
}

class UserDataWriterTest : public UserDataAreaTest {
protected:
    void SetUp() override {
        UserDataAreaTest::SetUp();
        // The user-data free-space manager sees no room on a smaller volume.
        makeVolume(discfs::makeState(1024, 200000));
    }
    std::shared_ptr<UserDataWriter> create(const wchar_t* name = L"u.bin", bool general = false,
                                           std::uint32_t disposition = kCreateNew) {
        return UserDataWriter::createFile(wroot(), name, kGenericReadWrite, 0, nullptr, disposition, 0, nullptr,
                                          general);
    }
    std::string onDisc(const char* name = "u.bin", bool general = false) {
        std::ifstream in(area(general) / name, std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    static void write(UserDataWriter& w, const std::string& bytes) {
        std::uint32_t written = 0;
        w.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        ASSERT_EQ(written, bytes.size());
    }
    static std::string readAt(UserDataWriter& w, std::int64_t at, std::uint32_t size) {
        std::int64_t pos = -1;
        w.Seek(at, &pos, NORL_SEEK_SET);
        EXPECT_EQ(pos, at);
        std::string out(size, '?');
        std::uint32_t got = 0;
        w.Read(out.data(), size, &got);
        out.resize(got);
        return out;
    }
};

TEST_F(UserDataWriterTest, BufferedBytesAreReadBackAndReachTheFileAtClose) {
    for (bool general : {false, true}) {
        SCOPED_TRACE(general);
        auto w = create(L"u.bin", general);
        const UserDataWriter& view = *w;
        EXPECT_EQ(view.GetFileType(), 1u);
        std::uint32_t written = 9;
        w->Write("x", 0, &written);
        EXPECT_EQ(written, 0u);
        write(*w, "hello user data");
        // The end counts the bytes still held in the buffer.
        std::int64_t end = 0;
        w->Seek(0, &end, NORL_SEEK_END);
        EXPECT_EQ(end, 15);
        // A seek to where the caller already is does not flush: the bytes are still buffered.
        EXPECT_EQ(onDisc("u.bin", general), "");
        EXPECT_EQ(view.GetFileSize(), 15);
        EXPECT_EQ(onDisc("u.bin", general), "hello user data");
        EXPECT_EQ(readAt(*w, 6, 100), "user data");
        EXPECT_EQ(readAt(*w, 15, 10), "");  // at the end
        EXPECT_EQ(readAt(*w, 400, 10), "");  // beyond it
        std::int64_t pos = 7;
        w->Seek(-5, &pos, NORL_SEEK_SET);
        EXPECT_EQ(pos, 0);
        w->Close();
        EXPECT_EQ(onDisc("u.bin", general), "hello user data");
        // A closed file object answers "not opened".
        EXPECT_EQ(codeOf([&] { w->Close(); }), 0x8B000001u);
        EXPECT_EQ(codeOf([&] { write(*w, "x"); }), 0x8B000001u);
    }
}

TEST_F(UserDataWriterTest, TruncateKeepsTheHeadAndLaterGrowthReadsZeros) {
    auto w = create();
    const std::string data = pattern(200000);
    write(*w, data);
    std::int64_t pos = 0;
    w->Seek(70000, &pos, NORL_SEEK_SET);
    w->SetEndOfFile();
    EXPECT_EQ(std::as_const(*w).GetFileSize(), 70000);
    w->Seek(100000, &pos, NORL_SEEK_SET);
    write(*w, "Z");
    const std::string back = readAt(*w, 0, 200000);
    ASSERT_EQ(back.size(), 100001u);
    EXPECT_EQ(back.substr(0, 70000), data.substr(0, 70000));
    EXPECT_EQ(back.substr(70000, 30000), std::string(30000, '\0'));
    EXPECT_EQ(back.back(), 'Z');
    w->Close();
    EXPECT_EQ(onDisc(), back);
}

TEST_F(UserDataWriterTest, CloseWritesEveryBufferedAndPostedByte) {
    auto w = create();
    // Two full buffers go to the worker; the third part is still in the caller's buffer at Close.
    const std::size_t capacity = 269u * 32 * 2048;
    const std::string data = pattern(2 * capacity + 12345);
    write(*w, data.substr(0, 1000));
    write(*w, data.substr(1000));
    std::int64_t end = 0;
    w->Seek(0, &end, NORL_SEEK_END);
    EXPECT_EQ(end, static_cast<std::int64_t>(data.size()));
    w->Close();
    EXPECT_TRUE(onDisc() == data);
}

TEST_F(UserDataWriterTest, AWriteFailingInTheWorkerReachesTheCallerAndClose) {
    auto w = create();
    const std::size_t capacity = 269u * 32 * 2048;
    addFault("write", 0, 29, 0);
    // The full buffer is written by the worker; its failure, after its retries, comes back on the
    // next synchronising call.
    write(*w, pattern(capacity + 10));
    EXPECT_EQ(codeOf([&] { std::as_const(*w).GetFileSize(); }), 29u);
    EXPECT_EQ(codeOf([&] { write(*w, "more"); }), 29u);
    EXPECT_EQ(codeOf([&] { w->Close(); }), 29u);
    EXPECT_EQ(state().faults.front().calls, 4u);
}

TEST_F(UserDataWriterTest, DestructionWithoutCloseEndsTheWorker) {
    const std::size_t before = threadCount();
    {
        auto w = create();
        EXPECT_EQ(threadCount(), before + 1);
        write(*w, pattern(269u * 32 * 2048 + 1));
    }
    // The join has returned; the kernel may list the ended thread a moment longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() != before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(threadCount(), before);
    // The posted buffer was still written; the bytes only buffered were dropped.
    EXPECT_EQ(onDisc().size(), 269u * 32 * 2048);
}

// A user-data file takes its blocks in the volume's books as it is written, gives them back when
// it is cut or removed, and a write past the free room is refused as disc full with nothing
// booked or written.
TEST_F(UserDataWriterTest, AFileTakesItsBlocksAndAWritePastTheRoomIsRefused) {
    const auto freeNow = [&] { return discfs::freeBlocks(state()); };
    const std::uint64_t empty = freeNow();
    auto w = create();
    write(*w, pattern(3 << 20));
    w->Close();
    EXPECT_EQ(freeNow(), empty - (3u << 20) / 2048);
    EXPECT_EQ(discfs::bookedBlocks(state(), "QARIN/USERDATA/u.bin"), (3u << 20) / 2048);
    // Cut short: the blocks behind the new end go back.
    w = create(L"u.bin", false, kOpenExisting);
    std::int64_t pos = 0;
    w->Seek(100000, &pos, NORL_SEEK_SET);
    w->SetEndOfFile();
    w->Close();
    EXPECT_EQ(freeNow(), empty - discfs::blocksFor(100000));
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});

    // Another file's blocks leave 100 free; the manager set up before them still sees the room.
    auto full = create(L"full.bin");
    leaveFreeBlocks(100);
    EXPECT_EQ(codeOf([&] {
                  write(*full, pattern(101 * 2048));
                  full->Close();
              }),
              0x82000023u);
    EXPECT_EQ(freeNow(), 100u);
    EXPECT_EQ(discfs::bookedBlocks(state(), "QARIN/USERDATA/full.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(area(false) / "full.bin"), 0u);
    full.reset();
    ASSERT_EQ(TRUVKOB::DeleteUserDataFile(wroot(), L"u.bin", false), 0u);
    EXPECT_EQ(freeNow(), 100u + discfs::blocksFor(100000));
}

TEST_F(UserDataWriterTest, RefusedOpens) {
    std::ofstream(std::filesystem::path(root()) / "outside.txt") << "keep";
    EXPECT_EQ(codeOf([&] { create(L"..\\..\\outside.txt", false, kOpenExisting); }), 0x8B000003u);
    EXPECT_EQ(NorlWriterLastError::NorlLastErrorManager::get(), 123u);
    EXPECT_EQ(codeOf([&] { create(L"missing.bin", false, kOpenExisting); }), 0x8B000003u);
    std::ofstream(area(false) / "u.bin") << "old";
    EXPECT_EQ(codeOf([&] { create(L"u.bin", false, kCreateNew); }), 0x8B000003u);
    EXPECT_EQ(onDisc(), "old");
}

TEST_F(UserDataWriterTest, WriteOnceMediaOpensOnlyEmptyUserDataFilesForWriting) {
    change([](discfs::State& s) {
        s.mount.mediumType = 0xD2;
        s.mount.mediaStatus = 1;
        s.mount.volumeStatus = 0x80;
    });
    std::ofstream(area(false) / "u.bin") << "old";
    std::ofstream(area(true) / "u.bin") << "old";
    std::ofstream(area(false) / "empty.bin");
    EXPECT_EQ(codeOf([&] { create(L"u.bin", false, kOpenExisting); }), 0x8B000006u);
    EXPECT_NO_THROW(create(L"u.bin", true, kOpenExisting)->Close());
    EXPECT_NO_THROW(create(L"empty.bin", false, kOpenExisting)->Close());
}

// A free-space manager whose block request hands out the blocks of its current area, as one
// that places user data itself does (the volume's own leaves that to the file system).
class PlacingManager : public AnnulusFileIO::USBManagerRE {
public:
    using USBManagerRE::USBManagerRE;
    bool requestBlock(std::uint32_t blocks, AnnulusFileIO::FreeBlockArea& area) override {
        return takeBlocks(blocks, area);
    }
};

using AnnulusFileIO::FreeBlockArea;
using AnnulusFileIO::USBManager;
using NorlWriter::UserDataWriterTestAccess;

class UserDataPlacementTest : public UserDataWriterTest {
protected:
    void SetUp() override {
        UserDataWriterTest::SetUp();
        makeVolume(discfs::makeState(1024, 400000));
        AnnulusFileIO::USBManagerTestAccess::resetPositions();
    }
    void TearDown() override {
        AnnulusFileIO::USBManagerTestAccess::resetPositions();
        ZymaCtrlVolume::setMaxWriteRetryR(0);
        UserDataWriterTest::TearDown();
    }
    void writeOnce() {
        change([](discfs::State& s) {
            s.mount.mediumType = 0xD2;
            s.mount.mediaStatus = 1;
            s.mount.volumeStatus = 0x80;
        });
    }
    std::shared_ptr<PlacingManager> placeWith(const UserDataWriter& w) {
        auto manager = std::make_shared<PlacingManager>(UserDataWriterTestAccess::volume(w), AnnulusFileIO::kWriteUserData);
        AnnulusFileIO::AnnulusParam params;
        USBManager::getDefaultParam(params, AnnulusFileIO::kWriteUserData, 2, false);
        EXPECT_EQ(manager->initialize(params, root() + "/QARIN/CLPR/", ""), 0u);
        UserDataWriterTestAccess::setManager(w, manager);
        return manager;
    }
    // Hands the buffered bytes to the engine and waits for them.
    static void flush(const UserDataWriter& w) { w.GetFileSize(); }
};

// Each write tells the free-space manager to start its next search where the last allocation
// that wrapped round the disc went; the general area's writer (mode 1) keeps no controller.
TEST_F(UserDataPlacementTest, WritesMoveTheManagersRememberedStartInBothAreas) {
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "general area" : "user-data area");
        makeVolume(discfs::makeState(1024, 400000));
        std::filesystem::create_directories(area(false));
        std::filesystem::create_directories(area(true));
        // The previous user data ended 960 blocks before the zone's end: the search starts after
        // it and wraps to block 0.
        USBManager::setPrevUserDataComponentArea({1, 399000, 32});
        auto w = create(L"u.bin", general);
        auto manager = placeWith(*w);
        const std::string part = pattern(1 << 20);  // 512 blocks
        write(*w, part);
        flush(*w);
        EXPECT_EQ(USBManager::prevUserDataComponentArea().startBlock, 399040u);
        EXPECT_EQ(manager->rememberedStart(), (FreeBlockArea{1, 399040, 0}));
        write(*w, part);
        flush(*w);  // 448 blocks left there: the next area, before the start
        EXPECT_EQ(USBManager::prevUserDataComponentArea().startBlock, 0u);
        EXPECT_EQ(state().writeRotationCounter, 1u);
        EXPECT_EQ(manager->rememberedStart(), (FreeBlockArea{1, 399040, 0}));
        write(*w, "x");
        flush(*w);
        EXPECT_EQ(manager->rememberedStart(), (FreeBlockArea{1, 0, 0}));
        EXPECT_EQ(UserDataWriterTestAccess::keepsController(*w), !general);
        EXPECT_EQ(UserDataWriterTestAccess::engine(*w).allocatedSize(), (2 << 20) + 2048);
        w->Close();
        EXPECT_TRUE(onDisc("u.bin", general) == part + part + "x");
    }
}

// A failing write gets half of its bytes to the file first: the retry must start where the
// failed attempt did, with the allocation it added given back.
TEST_F(UserDataPlacementTest, AFailedWriteIsRolledBackAndRetried) {
    const struct {
        const char* what;
        bool writeOnce;
        std::uint32_t callerRetries;
        std::uint64_t failures;
        std::uint64_t attempts;
        bool written;
    } cases[] = {
        {"rewritable: three retries", false, 7, 3, 4, true},
        {"rewritable: a fourth failure", false, 7, 4, 4, false},
        {"write-once: the caller's count", true, 1, 1, 2, true},
        {"write-once: beyond it", true, 1, 2, 2, false},
        {"write-once: no retry", true, 0, 1, 1, false},
    };
    const std::string head = pattern(100000), tail = pattern(150000).substr(100000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeVolume(discfs::makeState(1024, 400000));
        std::filesystem::remove(area(false) / "u.bin");
        if (c.writeOnce) writeOnce();
        ZymaCtrlVolume::setMaxWriteRetryR(c.callerRetries);
        auto w = create();
        placeWith(*w);
        write(*w, head);
        flush(*w);
        const std::int64_t allocated = UserDataWriterTestAccess::engine(*w).allocatedSize();
        addFault("write", 0, 29, c.failures);
        write(*w, tail);
        if (c.written) {
            EXPECT_EQ(std::as_const(*w).GetFileSize(), 150000);
            EXPECT_TRUE(readAt(*w, 0, 200000) == head + tail);
            w->Close();
            EXPECT_TRUE(onDisc() == head + tail);
        } else {
            EXPECT_EQ(codeOf([&] { std::as_const(*w).GetFileSize(); }), 29u);
            EXPECT_EQ(UserDataWriterTestAccess::engine(*w).allocatedSize(), allocated);
            EXPECT_EQ(codeOf([&] { w->Close(); }), 29u);
            EXPECT_TRUE(onDisc().substr(0, head.size()) == head);
        }
        EXPECT_EQ(state().faults.front().calls, c.attempts);
    }
}

// On write-once media the unit that holds the new end is not written again in place: its head
// and zeroed tail go to a new unit of its own, and the units behind it are freed.
TEST_F(UserDataPlacementTest, WriteOnceTruncationInsideAUnitMovesThatUnit) {
    writeOnce();
    auto w = create();
    placeWith(*w);
    const std::string data = pattern(200000);
    write(*w, data);
    flush(*w);  // blocks 0 to 97
    std::int64_t pos = 0;
    w->Seek(70000, &pos, NORL_SEEK_SET);
    w->SetEndOfFile();
    EXPECT_EQ(std::as_const(*w).GetFileSize(), 70000);
    const std::vector<discfs::Area> moved{{1, 0, 32}, {1, 98, 32}};
    EXPECT_EQ(state().extents["QARIN/USERDATA/u.bin"], moved);
    EXPECT_EQ(UserDataWriterTestAccess::engine(*w).allocatedSize(), 2 * 65536);
    EXPECT_TRUE(readAt(*w, 0, 200000) == data.substr(0, 70000));
    // Growing again shows zeros, not the old bytes.
    w->Seek(80000, &pos, NORL_SEEK_SET);
    w->SetEndOfFile();
    const std::string grown = readAt(*w, 0, 200000);
    ASSERT_EQ(grown.size(), 80000u);
    EXPECT_TRUE(grown.substr(70000) == std::string(10000, '\0'));
    w->Close();
    EXPECT_TRUE(onDisc() == grown);
}

}  // namespace
