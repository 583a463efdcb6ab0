/*
 * Checks how long an annulus record stays in use, how byte counts turn into block requests, and
 * how the thread deals with unknown and exit messages. The first two tests call WriterBase
 * directly, so their results do not depend on timing; the last one runs a real thread and looks at
 * its counters after joining it. A fake free-space manager records what it was asked for.
 */
#include "writer/recording/annulus_writer_thread.h"

#include <gtest/gtest.h>
#include <type_traits>
#include "writer/recording/annulus_file_writer.h"
#include "writer/recording/annulus_test_support.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/recording/annulus_write_manager.h"
#include "testing/writeraccess/pict_manager_access.h"

using namespace AnnulusFileIO;

// Owners of buffers, records or threads are never copied.
static_assert(!std::is_copy_constructible_v<BinaryBuffer> && !std::is_copy_assignable_v<BinaryBuffer>);
static_assert(!std::is_copy_constructible_v<AdjestBinaryBuffer> && !std::is_copy_assignable_v<AdjestBinaryBuffer>);
static_assert(!std::is_copy_constructible_v<Buffer> && !std::is_copy_constructible_v<BufferUserData>);
static_assert(!std::is_copy_constructible_v<AnnulusData> && !std::is_copy_constructible_v<AnnulusFileWriterImpl>);
static_assert(!std::is_copy_constructible_v<AnnulusFileWriter> && !std::is_copy_constructible_v<WriterBase>);
static_assert(!std::is_copy_constructible_v<AnnulusWriteManager> &&
              !std::is_copy_constructible_v<AnnulusWriteManagerImpl>);

// The first record is kept after its request. With keeping suppressed, the second request releases
// both records, and the written count stays at 1 although two requests were handled.
TEST(AnnulusWriterThread, SuppressedKeepingGivesEachRecordBackAtOnce) {
    PictureManagerTestAccess::reset();
    // Declared before the writer, so they are destroyed after it and a controller it still keeps
    // never points at a dead record.
    AnnulusData first, second;
    WriterBase writer;
    ASSERT_TRUE(first.tryAcquire());
    // The handler takes the message over, so the test does not delete it.
    writer.handleAnnulusRequest(new ThreadMsgAnnulusWriteReq(&first));
    EXPECT_TRUE(first.inUse());
    EXPECT_EQ(writer.annulusWritten(), 1);

    writer.setSuppressKeep(true);
    ASSERT_TRUE(second.tryAcquire());
    writer.handleAnnulusRequest(new ThreadMsgAnnulusWriteReq(&second));
    EXPECT_FALSE(first.inUse());
    EXPECT_FALSE(second.inUse());
    EXPECT_EQ(writer.annulusWritten(), 1);
    EXPECT_EQ(writer.handledRequests(1), 2);
}

namespace {

// A free-space manager that is asked block by block.
struct FakeFreeSpace : USBManager {
    bool grant = true;
    std::uint32_t asked = 0;
    bool requestBlock(std::uint32_t blocks, FreeBlockArea& out) override {
        asked = blocks;
        // The size is filled in even when the request is refused, so the result has to come from
        // the return value and not from the area.
        out.m_numBlocks = blocks;
        return grant;
    }
    bool checkPosition(const FreeBlockArea& area) override { return area.m_numBlocks != 0; }
};

}  // namespace

TEST(AnnulusWriterThread, BlocksForBytesComeFromTheFreeSpaceManager) {
    // The last case needs 2^32 + 1 blocks, which would become 1 if cut to 32 bits. An asked count
    // of 0 shows that the size was refused before the manager was called.
    struct Case {
        bool blockList, grant, report;
        std::uint64_t bytes;
        std::uint32_t result;
        std::uint32_t asked;
        bool reported;
    } cases[] = {
        {false, true, true, 4097, 0, 3, false},  {false, true, true, 4096, 0, 2, false},
        {false, false, true, 10, kNoSpaceBlock, 1, true}, {false, false, false, 10, kNoSpaceBlock, 1, false},
        {false, true, true, (1ull << 32) * 2048 + 1, kNoSpaceBlock, 0, true},
    };
    for (const auto& c : cases) {
        auto space = std::make_shared<FakeFreeSpace>();
        space->grant = c.grant;
        annulustest::RecordingManager manager;
        WriterBase writer;
        writer.setWriteManager(&manager);
        writer.setUSBManager(space);
        FreeBlockArea allocation;
        bool flag = false;
        EXPECT_EQ(writer.getBlockFromBytes(c.bytes, allocation, flag, c.report), c.result) << c.bytes;
        EXPECT_EQ(space->asked, c.asked) << c.bytes;
        EXPECT_EQ(flag, c.result == 0) << c.bytes;
        EXPECT_EQ(manager.errors.size(), c.reported ? 1u : 0u) << c.bytes;
        if (c.reported) {
            EXPECT_EQ(manager.errors[0].code, kNoSpaceBlock);
            EXPECT_EQ(manager.errors[0].source, "WriterThread.cpp");
            EXPECT_EQ(manager.errors[0].line, 1255);
        }
    }
    // The block-list kind of the writer thread hands out no blocks and answers its position check.
    annulustest::RecordingManager manager;
    WriterBase writer;
    writer.setWriteManager(&manager);
    writer.createUSBManager(0);
    FreeBlockArea allocation;
    // Starts as true so that the later check for false proves the call wrote it.
    bool flag = true;
    EXPECT_EQ(writer.getBlockFromBytes(10000, allocation, flag, true), 0u);
    EXPECT_EQ(allocation.m_numBlocks, 0u);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(manager.errors.empty());
}

TEST(AnnulusWriterThread, UnknownRequestsAreDroppedAndExitReleasesTheKeptOne) {
    PictureManagerTestAccess::reset();
    // Outlives the thread object, which may hold the record until it has stopped.
    AnnulusData record;
    WriterThread thread;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(record.tryAcquire());
    // Posted ahead of the annulus: the annulus being counted afterwards shows that the unknown
    // type did not end the loop.
    ASSERT_TRUE(thread.postThreadMessage(new ThreadMsgBase(7)));
    ASSERT_TRUE(thread.postAnnulusWriteReq(&record));
    // The exit request is queued behind the annulus. After the join the counters and the record
    // can be checked without racing the thread.
    thread.stopAndJoin();
    EXPECT_EQ(thread.handledRequests(1), 1);
    EXPECT_FALSE(record.inUse());
    EXPECT_FALSE(thread.running());
}
