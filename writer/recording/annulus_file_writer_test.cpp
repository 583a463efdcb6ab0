/*
 * Drives one file writer through its body ring, header and footer against a manager that records
 * notices and errors. A test goes the way production does: attach and reset, reserve and commit
 * bytes, set a cut, then collect the complete annulus with copyOut. The cut may come before or
 * after the bytes that reach it, and both orders are covered. A buffer handed on but not collected
 * stays occupied, which is what the cases about busy buffers build on.
 */
#include "writer/recording/annulus_file_writer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>
#include "writer/recording/annulus_test_support.h"

using namespace AnnulusFileIO;
using annulustest::RecordingManager;

namespace {

constexpr std::uint64_t kCapacity = 1000;

// Writes n bytes counting up from first, as one element.
std::uint32_t writeBody(AnnulusFileWriterImpl& writer, std::uint64_t n, std::uint8_t first = 0) {
    std::uint8_t* at = nullptr;
    const std::uint32_t rc = writer.reserveBody(n, at);
    if (rc != 0) return rc;
    // The value wraps at 256: a first of 100 gives 299 - 256 = 43 at index 199.
    for (std::uint64_t i = 0; i < n; ++i) at[i] = static_cast<std::uint8_t>(first + i);
    return writer.commitBody();
}

struct Fixture {
    Fixture() {
        writer.attach(&manager, 5);
        writer.reset();
    }
    std::uint32_t cut(std::uint64_t position) {
        std::int32_t serial = 0;
        return writer.setAnnulusCut(position, serial);
    }
    // Declared before the writer so that it is destroyed after it: the writer keeps a bare pointer
    // to its manager.
    RecordingManager manager;
    AnnulusFileWriterImpl writer{kCapacity};
};

}  // namespace

// The cut at 500 falls inside the second element, which covers bytes 400 to 599. Its first 100
// bytes finish the annulus and the other 100 have to move to the start of buffer 1, whose first
// byte is therefore element byte 100 with the value 100 + 100 = 200.
TEST(AnnulusFileWriter, CommitCrossingTheCutStartsTheNextBufferWithTheRest) {
    Fixture f;
    ASSERT_EQ(f.cut(500), 0u);
    EXPECT_EQ(f.manager.annulusNotices, 0);
    ASSERT_EQ(writeBody(f.writer, 400, 0), 0u);
    EXPECT_EQ(f.manager.annulusNotices, 0);
    ASSERT_EQ(writeBody(f.writer, 200, 100), 0u);  // bytes 400..599 of the body
    EXPECT_EQ(f.manager.annulusNotices, 1);
    EXPECT_EQ(f.writer.writeIndex(), 1);
    EXPECT_EQ(f.writer.rotationCount(), 2);
    const Buffer& next = f.writer.bodyBuffer(1);
    ASSERT_EQ(next.usedLength(), 100u);
    EXPECT_EQ(next.memory()[0], static_cast<std::uint8_t>(100 + 100));
    EXPECT_EQ(next.memory()[99], static_cast<std::uint8_t>(100 + 199));
    EXPECT_EQ(f.writer.bodyBuffer(0).cutLength(), 500u);
}

// With the 300 bytes already there, the cut itself completes the annulus, so the notice comes out
// of setAnnulusCut and not out of a commit.
TEST(AnnulusFileWriter, CutAtTheWritePositionHandsTheBufferOnAtOnce) {
    Fixture f;
    ASSERT_EQ(writeBody(f.writer, 300), 0u);
    std::int32_t serial = 0;
    ASSERT_EQ(f.writer.setAnnulusCut(300, serial), 0u);
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(f.manager.annulusNotices, 1);
    EXPECT_EQ(f.writer.writeIndex(), 1);
    EXPECT_EQ(f.writer.bodyBuffer(1).reservedLength(), 0u);
    // The same position again: an empty annulus of this file, handed on at once as well.
    ASSERT_EQ(f.writer.setAnnulusCut(300, serial), 0u);
    EXPECT_EQ(serial, 2);
    EXPECT_EQ(f.manager.annulusNotices, 2);
    EXPECT_EQ(f.writer.bodyBuffer(1).cutLength(), 0u);
}

// Every case starts from a fresh fixture and must end the same way: the step returns the code, the
// manager hears the same code, and getStatus keeps it as the last error.
TEST(AnnulusFileWriter, RefusalsAreReportedWithTheirCheck) {
    struct Case {
        const char* what;
        std::function<std::uint32_t(Fixture&)> step;
        std::uint32_t code;
        // Tells apart checks that share a code: kBodyBufferBusy is expected with 479, 372 and 272,
        // kBadCut with 468 and 490.
        std::int32_t line;
    } cases[] = {
        {"second reservation", [](Fixture& f) { std::uint8_t* a; f.writer.reserveBody(10, a); return f.writer.reserveBody(10, a); },
         kReservationOutstanding, 261},
        {"reservation too large", [](Fixture& f) { std::uint8_t* a; return f.writer.reserveBody(kCapacity + 1, a); },
         kReservationTooLarge, 280},
        {"commit of nothing", [](Fixture& f) { return f.writer.commitBody(); }, kNothingToComplete, 318},
        {"cancel of nothing", [](Fixture& f) { return f.writer.cancelBodyReservation(); }, kNothingToComplete, 431},
        {"cut below the last", [](Fixture& f) { f.cut(200); return f.cut(199); }, kBadCut, 468},
        {"cut longer than a buffer", [](Fixture& f) { f.cut(200); return f.cut(200 + kCapacity + 1); }, kBadCut, 490},
        {"fourth cut uncollected", [](Fixture& f) { f.cut(100), f.cut(200), f.cut(300); return f.cut(400); },
         kBodyBufferBusy, 479},
        {"rotation into an uncollected buffer",
         [](Fixture& f) {
             // Annuli 1 and 2 fill buffers 0 and 1 and stay uncollected. The cut at 300 completes
             // buffer 2, and the next buffer in the ring is buffer 0, still occupied.
             for (std::uint64_t k = 1; k <= 2; ++k) writeBody(f.writer, 100), f.cut(100 * k);
             writeBody(f.writer, 100);
             return f.cut(300);
         },
         kBodyBufferBusy, 372},
        {"reservation into a full buffer",
         [](Fixture& f) {
             // The third cut already fails as in the case above, and its result is dropped. Buffer
             // 2 stays the write buffer with its cut reached, so not even one byte can be
             // reserved.
             for (std::uint64_t k = 1; k <= 3; ++k) writeBody(f.writer, 100), f.cut(100 * k);
             std::uint8_t* a;
             return f.writer.reserveBody(1, a);
         },
         kBodyBufferBusy, 272},
        {"second header buffer", [](Fixture& f) { std::uint8_t* a; f.writer.getHeaderBuffer(10, a); return f.writer.getHeaderBuffer(10, a); },
         kAlreadyObtained, 160},
        {"header never obtained", [](Fixture& f) { return f.writer.completeHeader(); }, kNothingToComplete, 219},
        {"second footer buffer", [](Fixture& f) { std::uint8_t* a; f.writer.getFooterBuffer(10, a); return f.writer.getFooterBuffer(10, a); },
         kAlreadyObtained, 562},
        {"footer never obtained", [](Fixture& f) { return f.writer.completeFooter(); }, kNothingToComplete, 621},
        {"a notice the manager refuses", [](Fixture& f) { f.manager.answer = 0x81000005; return f.cut(0); },
         0x81000005, 537},
    };
    for (auto& c : cases) {
        Fixture f;
        EXPECT_EQ(c.step(f), c.code) << c.what;
        ASSERT_FALSE(f.manager.errors.empty()) << c.what;
        // The last error counts, because a step may cause earlier ones: the full-buffer case first
        // reports the refused third cut.
        EXPECT_EQ(f.manager.errors.back().code, c.code) << c.what;
        EXPECT_EQ(f.manager.errors.back().source, "AnnulusFileWriterImpl.cpp") << c.what;
        EXPECT_EQ(f.manager.errors.back().line, c.line) << c.what;
        FileWriterStatus status;
        f.writer.getStatus(status);
        EXPECT_EQ(status.lastError, c.code) << c.what;
    }
}

TEST(AnnulusFileWriter, DeliveredFooterCannotBeObtainedAgain) {
    Fixture f;
    std::uint8_t* a = nullptr;
    ASSERT_EQ(f.writer.getFooterBuffer(10, a), 0u);
    ASSERT_EQ(f.writer.completeFooter(), 0u);
    // Obtained and delivered: the first check that holds names the refusal.
    EXPECT_EQ(f.writer.getFooterBuffer(10, a), kAlreadyObtained);
    EXPECT_EQ(f.manager.footerSlots, std::vector<std::int32_t>{5});
}

// The sizes fit only when the cancelled bytes are given back: 50 + 950 is exactly the capacity,
// while 50 + 900 + 950 would be 1900. Both reservations begin at offset 50, hence the equal
// pointers. The 950 bytes are never written, as commitBody counts what was reserved.
TEST(AnnulusFileWriter, CancelledReservationLeavesTheBufferAsItWas) {
    Fixture f;
    ASSERT_EQ(writeBody(f.writer, 50), 0u);
    std::uint8_t* first = nullptr;
    std::uint8_t* again = nullptr;
    ASSERT_EQ(f.writer.reserveBody(900, first), 0u);
    ASSERT_EQ(f.writer.cancelBodyReservation(), 0u);
    ASSERT_EQ(f.writer.reserveBody(950, again), 0u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(f.writer.commitBody(), 0u);
    EXPECT_EQ(f.writer.bodyBuffer(0).usedLength(), 1000u);
}

// Obtaining the header buffer is enough for its size of 64 to go out with the first annulus
// collected; completeHeader is not called here. The second annulus no longer carries it.
TEST(AnnulusFileWriter, CopyOutGivesTheAnnulusAndTheHeaderSizeOnce) {
    Fixture f;
    std::uint8_t* header = nullptr;
    ASSERT_EQ(f.writer.getHeaderBuffer(64, header), 0u);
    for (std::uint64_t k = 1; k <= 2; ++k) {
        ASSERT_EQ(writeBody(f.writer, 100, static_cast<std::uint8_t>(k)), 0u);
        ASSERT_EQ(f.cut(100 * k), 0u);
    }

    AnnulusData record(false);
    // The record is built with borrowed slots. This one gets memory of its own, so copyOut has to
    // copy into it, while slot 4 stays borrowed.
    record.slot(3).memory.setBorrowed(false);
    record.slot(3).memory.setSize(kCapacity);
    f.writer.copyOut(record.slot(3), 0);
    EXPECT_EQ(record.slot(3).length, 100u);
    EXPECT_EQ(record.slot(3).memory.getData()[0], 1);
    EXPECT_EQ(record.slot(3).headerPresent, 1);
    EXPECT_EQ(record.slot(3).headerSize, 64u);
    EXPECT_EQ(record.slot(3).fileKind, 4);
    EXPECT_EQ(f.writer.bodyBuffer(0).reservedLength(), 0u);
    EXPECT_EQ(f.writer.lastAnnulusSize(), 100u);

    // An external slot points at the writer's buffer instead of holding a copy.
    f.writer.copyOut(record.slot(4), 1);
    EXPECT_EQ(record.slot(4).memory.getData(), f.writer.bodyBuffer(1).memory());
    EXPECT_EQ(record.slot(4).length, 100u);
    EXPECT_EQ(record.slot(4).headerPresent, 0);
}

namespace {

// Collects each annulus as soon as it is complete, as the write manager does, keeping its bytes
// and the memory they lay in.
struct CollectingManager : RecordingManager {
    // Runs inside commitBody or setAnnulusCut on the same thread. Calling copyOut from here works
    // because the writer has released its lock before the notice.
    std::uint32_t notifyAnnulusComplete(AnnulusFileWriterImpl* writer) override {
        AnnulusData record(false);
        writer->copyOut(record.slot(3), collect);
        collect = (collect + 1) % AnnulusFileWriterImpl::kBodyBuffers;
        // The slot is borrowed, so this points into the writer's own memory. The bytes are copied
        // before returning, since a later annulus may be built in the same place.
        const std::uint8_t* at = record.slot(3).memory.getData();
        annuli.emplace_back(at, at + record.slot(3).length);
        memories.insert(at);
        return 0;
    }
    int collect = 0;
    std::vector<std::vector<std::uint8_t>> annuli;
    std::set<const std::uint8_t*> memories;
};

}  // namespace

// Each byte of the body equals its position modulo 256, so annulus k must hold the values from 100
// * k to 100 * k + 99 with no gap at a cut.
TEST(AnnulusFileWriter, CollectedBuffersLendTheirMemoryToTheNextAnnulus) {
    CollectingManager manager;
    AnnulusFileWriterImpl writer{kCapacity};
    writer.attach(&manager, 5);
    writer.reset();
    // Elements of 70 bytes, each cut 100 bytes on and behind the element that crosses it, so
    // every annulus starts with bytes carried over from the one before.
    std::uint64_t total = 0, nextCut = 100;
    while (manager.annuli.size() < 7) {
        ASSERT_EQ(writeBody(writer, 70, static_cast<std::uint8_t>(total)), 0u);
        total += 70;
        // One cut per element is enough, as 70 new bytes cannot pass two cuts 100 apart. The first
        // comes at a total of 140 and carries 40 bytes into the next buffer.
        if (total >= nextCut) {
            std::int32_t serial = 0;
            ASSERT_EQ(writer.setAnnulusCut(nextCut, serial), 0u);
            nextCut += 100;
        }
    }
    for (std::size_t k = 0; k < manager.annuli.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<std::uint8_t> expected(100);
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(100 * k + i);
        EXPECT_EQ(manager.annuli[k], expected);
    }
    // Seven annuli pass through three buffers but lie at two addresses: an emptied buffer gives
    // its memory to the next one.
    EXPECT_EQ(manager.memories.size(), 2u);
}

TEST(AnnulusFileWriter, FinishedOnlyWithBodyCollectedAndHeaderAndFooterDelivered) {
    for (bool rtMeta : {false, true}) {
        RecordingManager manager;
        std::unique_ptr<AnnulusFileWriterImpl> writer;
        if (rtMeta) writer = std::make_unique<RTMetaFileWriterImpl>();
        else writer = std::make_unique<AudioFileWriterImpl>();
        writer->attach(&manager, 2);
        writer->reset();
        std::uint8_t* a = nullptr;
        ASSERT_EQ(writer->getHeaderBuffer(32, a), 0u);
        ASSERT_EQ(writeBody(*writer, 2048), 0u);
        std::int32_t serial = 0;
        ASSERT_EQ(writer->setAnnulusCut(2048, serial), 0u);
        EXPECT_EQ(writer->checkFinished(), kBodyPending);
        if (rtMeta) {
            EXPECT_EQ(writer->getFooterBuffer(10, a), kNoFooter);
            EXPECT_EQ(writer->completeFooter(), kNoFooter);
            EXPECT_EQ(manager.errors.front().line, 554);
            EXPECT_EQ(manager.errors.back().line, 613);
        } else {
            // The code tells that body data is waiting, but the buffer has been obtained all the
            // same, and completeFooter succeeds.
            EXPECT_EQ(writer->getFooterBuffer(10, a), kBodyPendingAtFooter);
            ASSERT_EQ(writer->completeFooter(), 0u);
        }
        AnnulusData record(true);
        writer->copyOut(record.slot(2), 0);
        // The body is collected now; what is pending is the header, obtained but not delivered.
        EXPECT_EQ(writer->checkFinished(), kBodyPending);
        ASSERT_EQ(writer->completeHeader(), 0u);
        EXPECT_EQ(writer->checkFinished(), 0u) << rtMeta;
        EXPECT_EQ(manager.headerSlots, std::vector<std::int32_t>{2});
    }
}

// Audio numbers follow the channel, 3 + 1 = 4 for channel 3. Channels 1 to 8 thus take 2 to 9,
// between the 1 of R01.BIM and the 10 of V01.MXF.
TEST(AnnulusFileWriter, EachKindNamesItsFile) {
    VideoFileWriter video;
    RTMetaFileWriter rtMeta;
    AudioFileWriter audio;
    audio.audioImpl()->setChannel(3);
    AnnulusFileWriterImpl base(16);
    struct Case {
        AnnulusFileWriterImpl* writer;
        std::wstring name;
        std::int32_t number, kind;
        std::uint64_t capacity;
    } cases[] = {{video.impl(), L"V01.MXF", 10, 1, 28737536},
                 {audio.impl(), L"A03.MXF", 4, 2, 458752},
                 {rtMeta.impl(), L"R01.BIM", 1, 0, 524288},
                 {&base, L"", 0, 4, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.writer->getFileName(), c.name);
        EXPECT_EQ(c.writer->getFileNumber(), c.number);
        EXPECT_EQ(c.writer->getFileKind(), c.kind);
        for (int i = 0; i < AnnulusFileWriterImpl::kBodyBuffers; ++i)
            EXPECT_EQ(c.writer->bodyBuffer(i).capacity(), c.capacity);
        FileWriterStatus status;
        c.writer->getStatus(status);
        EXPECT_EQ(status.fileNumber, c.number);
        EXPECT_EQ(status.lastError, 0u);
    }
}
