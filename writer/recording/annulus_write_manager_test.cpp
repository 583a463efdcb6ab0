/*
 * Runs the manager with its real writer thread and checks when requests are posted, which records
 * stay in use and what the status and a sink receive. Most of the work goes through a clip of four
 * writers that is started and given header buffers before a test fills its annuli. Collecting
 * happens on the test's own thread and can be checked at once, whereas handling happens on the
 * writer thread and is polled for through its request counters. The picture bookkeeping is shared
 * by the whole process, so it is reset before a clip starts.
 */
#include "writer/recording/annulus_write_manager.h"

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <thread>
#include "writer/metafiles/pict_manager.h"
#include "platform/win32/sync.h"
#include "testing/writeraccess/pict_manager_access.h"

using namespace AnnulusFileIO;

namespace {

// Polls up to 5000 times with a millisecond's sleep between, so a passing check ends as soon as
// the thread has caught up and a failing one takes at least five seconds. The last call covers a
// change during the final sleep.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A clip of video, two audio channels and real-time metadata.
struct Clip {
    Clip() {
        win32::setInfiniteWaitGuard(20000);
        // Clears what an earlier test left in the shared instance, before this clip's writer
        // thread can report to it.
        PictureManagerTestAccess::reset();
        // The ASSERT macros return from the function, which a constructor does not allow, so
        // EXPECT is used here.
        EXPECT_EQ(manager.start(nullptr), 0u);
        // Tests rely on this order: the writers at 0 to 2 have a footer, the metadata writer at 3
        // has none.
        writers = {manager.getVideoFileWriter(), manager.getAudioFileWriter(1), manager.getAudioFileWriter(2),
                   manager.getRTMetaFileWriter()};
        for (auto* w : writers) {
            w->reset();
            std::uint8_t* header = nullptr;
            w->getHeaderBuffer(512, header);
        }
    }
    // One annulus of one file: 2048 bytes and the cut behind them.
    void fill(AnnulusFileWriter* w) {
        std::uint8_t* at = nullptr;
        ASSERT_EQ(w->reserveBody(2048, at), 0u);
        std::memset(at, 0x11, 2048);
        ASSERT_EQ(w->commitBody(), 0u);
        std::int32_t serial = 0;
        // The cut is a running position, not the length of one annulus: a writer's first three
        // cuts are 2048, 4096 and 6144. The map starts each new writer at 0.
        ASSERT_EQ(w->setAnnulusCut(2048 * ++cuts[w], serial), 0u);
    }
    void annulus() {
        for (auto* w : writers) fill(w);
    }
    AnnulusWriteManagerImpl& impl() { return manager.impl(); }
    // The type is the writer thread's message type: 1 for an annulus, 2 for the headers, 3 for the
    // footers.
    int handled(int type) { return impl().writerThread().handledRequests(type); }

    AnnulusWriteManager manager;
    std::vector<AnnulusFileWriter*> writers;
    std::map<AnnulusFileWriter*, std::uint64_t> cuts;
};

}  // namespace

TEST(AnnulusWriteManager, AnnulusIsPostedWhenTheLastWriterFills) {
    Clip clip;
    for (int i = 0; i < 3; ++i) clip.fill(clip.writers[i]);
    EXPECT_EQ(clip.impl().recordsInUse(), 0);
    EXPECT_EQ(clip.impl().collectIndex(), 0);
    clip.fill(clip.writers[3]);
    // The post is made inside the last writer's notice on this thread, so the index needs no
    // waiting, unlike the handled count below.
    EXPECT_EQ(clip.impl().collectIndex(), 1);
    EXPECT_TRUE(eventually([&] { return clip.handled(1) == 1; }));
    // The thread keeps the annulus it handled last until another request or the exit comes, so one
    // record is still in use.
    EXPECT_EQ(clip.impl().recordsInUse(), 1);
    // Every buffer of the collected annulus is free again.
    for (auto* w : clip.writers) EXPECT_EQ(w->impl()->bodyBuffer(0).usedLength(), 0u);
}

TEST(AnnulusWriteManager, WriterThreadKeepsOnlyTheLastRequest) {
    Clip clip;
    for (int i = 0; i < 3; ++i) clip.annulus();
    ASSERT_TRUE(eventually([&] { return clip.handled(1) == 3; }));
    // Each request releases the one before it, so of three annuli only the third still holds a
    // record.
    EXPECT_EQ(clip.impl().recordsInUse(), 1);
    EXPECT_EQ(clip.impl().writerThread().annulusWritten(), 3);

    // Headers go once all four are in; the header request frees the last annulus.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(clip.writers[i]->completeHeader(), 0u);
    // A request that must not come cannot be polled for, so a wrongly posted one gets 20 ms to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clip.handled(2), 0);
    ASSERT_EQ(clip.writers[3]->completeHeader(), 0u);
    ASSERT_TRUE(eventually([&] { return clip.handled(2) == 1; }));
    EXPECT_EQ(clip.impl().recordsInUse(), 0);

    // Footers go once the three files that have one are in.
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* at = nullptr;
        ASSERT_EQ(clip.writers[i]->getFooterBuffer(100, at), 0u);
        ASSERT_EQ(clip.writers[i]->completeFooter(), 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clip.handled(3), 0);
    std::uint8_t* at = nullptr;
    ASSERT_EQ(clip.writers[2]->getFooterBuffer(100, at), 0u);
    ASSERT_EQ(clip.writers[2]->completeFooter(), 0u);
    EXPECT_TRUE(eventually([&] { return clip.handled(3) == 1; }));
    // The metadata writer passes as well, though it never completed a footer.
    for (auto* w : clip.writers) EXPECT_EQ(w->checkFinished(), 0u);
}

TEST(AnnulusWriteManager, SecondNoticeOfAHeaderIsIgnored) {
    Clip clip;
    HeaderData header;
    // The slot enters the list once however often it is reported, and one entry of the four
    // expected posts nothing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clip.impl().notifyHeaderComplete(header, 10), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clip.handled(2), 0);
}

TEST(AnnulusWriteManager, ManyAnnuliFlowThroughFourRecords) {
    Clip clip;
    // Forty annuli pass through four records only if the thread keeps giving them back.
    for (int i = 0; i < 40; ++i) clip.annulus();
    ASSERT_TRUE(eventually([&] { return clip.handled(1) == 40; }));
    EXPECT_LE(clip.impl().recordsInUse(), 1);
    clip.manager.stop();
    EXPECT_EQ(clip.impl().recordsInUse(), 0);  // the exit releases the kept annulus
    WriteManagerStatus status;
    clip.manager.getStatus(status);
    EXPECT_EQ(status.code, 0u);
}

TEST(AnnulusWriteManager, PictureBookkeepingHearsAnnulusNumbersInOrder) {
    Clip clip;
    PictureManager& book = PictureManager::instance();
    book.startAnnulus();
    book.startAnnulus();
    book.notifyEnd();  // the stop waits for annulus 2, the third
    // The call blocks until the stop's annulus is written, so it needs a thread of its own.
    auto reason = std::async(std::launch::async, [&] { return book.waitTruncateReason(); });
    clip.annulus();
    clip.annulus();
    // Annuli are numbered from 0, so two of them report 0 and 1 and the wait for 2 goes on.
    EXPECT_EQ(reason.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clip.annulus();
    ASSERT_EQ(reason.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reason.get(), 0);
}

TEST(AnnulusWriteManager, ErrorsKeepTheLatestWithTheSourceBaseName) {
    Clip clip;
    // Longer than the 64-byte field, which keeps 63 characters and the closing zero.
    const std::string longName(100, 'x');
    clip.impl().setError(0x82000009, "C:\\work\\src\\AnnulusFileWriterImpl.cpp", 261);
    WriteManagerStatus status;
    ASSERT_EQ(clip.manager.getStatus(status), 0u);
    EXPECT_EQ(status.code, 0x82000009u);
    EXPECT_STREQ(status.sourceFile, "AnnulusFileWriterImpl.cpp");
    EXPECT_EQ(status.line, 261);
    // setError tells the picture bookkeeping of the abort, so this wait ends with 1, where an
    // orderly stop gives 0.
    EXPECT_EQ(PictureManager::instance().waitTruncateReason(), 1);

    clip.impl().setError(0x82000001, ("dir\\" + longName).c_str(), 468);
    clip.manager.getStatus(status);
    EXPECT_EQ(status.code, 0x82000001u);
    EXPECT_EQ(std::string(status.sourceFile), longName.substr(0, 63));

    // A file writer's refusal reaches the status too.
    std::uint8_t* at = nullptr;
    EXPECT_EQ(clip.writers[3]->getFooterBuffer(10, at), kNoFooter);
    clip.manager.getStatus(status);
    EXPECT_EQ(status.code, kNoFooter);
    EXPECT_EQ(status.line, 554);
}

TEST(AnnulusWriteManager, StartOnceAndNoticesOnlyWhenStarted) {
    {
        AnnulusWriteManager idle;
        idle.stop();
        WriteManagerStatus status;
        idle.getStatus(status);
        EXPECT_EQ(status.code, 0u);
        // An annulus notice before start is refused with a code, while the header notice below is
        // dropped and answered with 0.
        EXPECT_EQ(idle.impl().notifyAnnulusComplete(nullptr), kNotStarted);
        HeaderData header;
        EXPECT_EQ(idle.impl().notifyHeaderComplete(header, 1), 0u);
        EXPECT_EQ(idle.getAudioFileWriter(0), nullptr);
        EXPECT_EQ(idle.getAudioFileWriter(9), nullptr);
        // The second call finds the facade of the first and returns it, so asking again registers
        // nothing new.
        EXPECT_EQ(idle.getAudioFileWriter(8), idle.getAudioFileWriter(8));
        EXPECT_EQ(idle.impl().getMaxAudioChannel(), 8);
    }
    AnnulusWriteManager manager;
    ASSERT_EQ(manager.start(nullptr), 0u);
    EXPECT_TRUE(manager.impl().writerThread().hasFreeSpaceManager());
    EXPECT_EQ(manager.start(nullptr), kAlreadyStarted);
    WriteManagerStatus status;
    manager.getStatus(status);
    EXPECT_EQ(status.code, kAlreadyStarted);
    EXPECT_STREQ(status.sourceFile, "AnnulusWriteManagerImpl.cpp");
    EXPECT_EQ(status.line, 138);
    // The first stop joins the thread; the second finds it gone and returns at once.
    manager.stop();
    manager.stop();
}

TEST(AnnulusWriteManager, RecordsHoldEverySlotAtItsCapacity) {
    std::uint64_t total = 0;
    for (int slot = 0; slot < kAnnulusSlots; ++slot) total += annulusSlotCapacity(slot);
    EXPECT_EQ(total, 33531904u);
    // Built without the false that the manager passes, this record owns memory of full capacity
    // for its slots instead of pointing at writers' buffers.
    AnnulusData record;
    EXPECT_EQ(record.slot(kVideoSlot).memory.getSize(), 28737536u);
    EXPECT_EQ(record.slot(kComponentSlot).memory.getSize(), 600064u);
    EXPECT_FALSE(record.inUse());
    EXPECT_TRUE(record.tryAcquire());
    EXPECT_FALSE(record.tryAcquire());
    record.slot(3).length = 5;
    record.release();
    EXPECT_FALSE(record.inUse());
    // Releasing also clears the lengths, so the next user of the record does not find the old
    // ones.
    EXPECT_EQ(record.slot(3).length, 0u);
}

namespace {

struct SeenSink : AnnulusSink {
    void header(std::int32_t, const std::uint8_t*, std::uint64_t) override {}
    void body(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t headerSize) override {
        // The bytes are copied because the pointer leads into a writer's buffer that is filled
        // again later.
        bodies.push_back({slot, std::vector<std::uint8_t>(bytes, bytes + size), headerSize});
    }
    void footer(std::int32_t, const std::uint8_t*, std::uint64_t) override {}
    struct Body {
        std::int32_t slot;
        std::vector<std::uint8_t> bytes;
        std::uint64_t headerSize;
    };
    std::vector<Body> bodies;
};

// Two annuli of a video and an audio file, each file's bytes marked with its annulus.
void twoAnnuli(AnnulusWriteManager& manager) {
    AnnulusFileWriter* writers[] = {manager.getVideoFileWriter(), manager.getAudioFileWriter(1)};
    for (auto* w : writers) {
        w->reset();
        std::uint8_t* header = nullptr;
        w->getHeaderBuffer(512, header);
    }
    // Video is filled before audio, so an annulus leaves with the audio writer's cut, yet the sink
    // gets the bodies in slot order.
    for (std::uint8_t annulus = 1; annulus <= 2; ++annulus)
        for (auto* w : writers) {
            std::uint8_t* at = nullptr;
            ASSERT_EQ(w->reserveBody(4096, at), 0u);
            std::memset(at, annulus, 4096);
            ASSERT_EQ(w->commitBody(), 0u);
            std::int32_t serial = 0;
            ASSERT_EQ(w->setAnnulusCut(4096u * annulus, serial), 0u);
        }
}

}  // namespace

TEST(AnnulusWriteManager, RecordsPointAtTheWritersBuffersAndASinkSeesEachAnnulus) {
    win32::setInfiniteWaitGuard(20000);
    PictureManagerTestAccess::reset();
    {
        // No volume: the records only point at the writers' buffers, and the annuli still flow.
        AnnulusWriteManager manager;
        ASSERT_EQ(manager.start(nullptr), 0u);
        EXPECT_EQ(manager.impl().ownedRecordBytes(), 0u);
        twoAnnuli(manager);
        EXPECT_TRUE(eventually([&] { return manager.impl().writerThread().handledRequests(1) == 2; }));
    }
    PictureManagerTestAccess::reset();
    // Declared before the manager, so it is destroyed after it and outlives the pointer the
    // manager holds.
    SeenSink sink;
    AnnulusWriteManager manager;
    manager.setSink(&sink);
    ASSERT_EQ(manager.start(nullptr), 0u);
    EXPECT_EQ(manager.impl().ownedRecordBytes(), 0u);
    twoAnnuli(manager);
    // The sink is called within the notices on this thread, so all four bodies are here without
    // waiting.
    ASSERT_EQ(sink.bodies.size(), 4u);
    // Slot order within an annulus: audio channel 1 (slot 2), then video (slot 10).
    const std::int32_t slots[] = {2, 10, 2, 10};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.bodies[i].slot, slots[i]);
        // Integer division pairs the entries: 0 and 1 expect bytes of 1, entries 2 and 3 expect
        // bytes of 2.
        EXPECT_EQ(sink.bodies[i].bytes, std::vector<std::uint8_t>(4096, static_cast<std::uint8_t>(i / 2 + 1)));
        EXPECT_EQ(sink.bodies[i].headerSize, i < 2 ? 512u : 0u);
    }
}
