/*
 * Checks the writer hand-off and the log and refusal handling of NORLHandler against a scripted
 * writer double. A Check wires a recording callback to a relay and a handler, so the tests can
 * compare the ordered event strings a caller would have received. The double's Script carries
 * inputs such as the close status and collects the calls, the byte count and a hash. The last test
 * joins the pieces in a complete read chain over a scratch file.
 */
#include "core/api/writer_handoff.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <boost/iostreams/filtering_stream.hpp>
#include "core/api/catalogue.h"
#include "core/api/message_tables.h"
#include "core/api/stream_filters.h"
#include "core/api/threaded_source.h"
#include "core/api/uuid_output.h"
#include "testing/fakewriter/fake_clip_writer.h"
#include "core/api/recording_callback_test_support.h"
#include "writer/base/error_points.h"
#include "testing/samples/temp_dir.h"

using namespace velk::veridane;

namespace {


// One check's set-up. The relay is given a plain pointer to the callback, so the callback is
// declared first and is destroyed last, after the handler and the relay.
struct Check {
    Check() {
        // The expected events hold English summary texts, so the language is fixed before anything
        // is reported.
        setLanguage(English);
        relay->setCallback(&callback);
        relay->setFileName("clip.mxf");
    }
    ~Check() { fakewriter::uninstall(); }
    RecordingCallback callback;
    std::shared_ptr<VeridaneCallBack> relay = std::make_shared<VeridaneCallBack>();
    std::shared_ptr<NORLHandler> handler = std::make_shared<NORLHandler>(relay, nullptr, CheckOptions{});
};

TEST(WriterHandOff, ClipParamRecord) {
    const _Clip_Param hd = makeClipParam(false);
    const _Clip_Param avc = makeClipParam(true);
    unsigned char bytes[sizeof(_Clip_Param)];
    std::memcpy(bytes, &hd, sizeof bytes);
    // Assembles a little-endian word: the bytes 00 00 00 80 at offset 40 give 0x80000000.
    auto u32 = [&bytes](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    const std::vector<std::pair<std::size_t, std::uint32_t>> words = {
        {0, 2}, {4, 1}, {8, 1}, {12, 1}, {16, 1}, {20, 1}, {24, 1}, {28, 0}, {40, 0x80000000u}, {44, 1},
        {48, 0}, {52, 0}, {56, 0}, {188, 1}, {192, 4}, {196, 1}, {204, 0}, {212, 1}};
    for (const auto& w : words) EXPECT_EQ(u32(w.first), w.second) << "offset " << w.first;
    EXPECT_EQ(bytes[200], 0);
    EXPECT_EQ(bytes[201], 0);
    EXPECT_EQ(bytes[208], 0);
    // No field in this stretch is set, so it must keep the zeroes of the initial clear; ASSERT
    // stops at the first wrong byte instead of listing them all.
    for (std::size_t i = 60; i < 188; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_TRUE(avc.recordTESK);
    // Compares offsets 0 to 200 only. As the two records differ in recordTESK, the flag must lie
    // at offset 201 or later.
    EXPECT_EQ(std::memcmp(&avc, &hd, 201), 0);
}

TEST(WriterHandOff, CloseReportsWhyTheClipWasShortened) {
    // Both NORL_TRUNCATE_NONE and the unlisted value 9 must close the writer without any event.
    const std::vector<std::pair<NORL_TRUNCATE_STATUS, std::vector<std::string>>> cases = {
        {NORL_TRUNCATE_NONE, {}},
        {NORL_TRUNCATE_ANNULUS,
         {"result 1 b9e507fb-83c8-11e5-88e9-00237d535bd8 Problem not specified",
          "message NORL Close Failed NORL_TRUNCATE_ANNULUS"}},
        {NORL_TRUNCATE_DURATION,
         {"result 1 b9e507fc-83c8-11e5-88e9-00237d535bd8 Problem not specified",
          "message NORL Close Failed NORL_TRUNCATE_DURATION"}},
        {NORL_TRUNCATE_AUDIO,
         {"result 1 b9e51301-83c8-11e5-88e9-00237d535bd8 Problem not specified",
          "message NORL Close Failed NORL_TRUNCATE_AUDIO"}},
        {static_cast<NORL_TRUNCATE_STATUS>(9), {}},
    };
    for (const auto& c : cases) {
        Check check;
        auto script = std::make_shared<fakewriter::Script>();
        script->closeStatus = c.first;
        fakewriter::FakeClipWriter writer(script);
        closeWriter(&writer, check.relay.get());
        EXPECT_EQ(check.callback.events, c.second) << c.first;
        EXPECT_EQ(script->calls, std::vector<std::string>{"Close"});
    }
    // A null writer returns before the relay is used, so two null pointers are accepted.
    closeWriter(nullptr, nullptr);
}

TEST(NORLHandler, FirstWriterExceptionIsOneRefusalWithItsStatus) {
    struct Case {
        util::uuid point;
        std::int32_t repair;
        std::uint32_t status;
        std::string repairName;
    };
    // The status follows from the error point and the repair name from the repair number; neither
    // depends on the other. The uuid that belongs to no A or B point gets 7.
    const std::vector<Case> cases = {
        {NorlWriter::errorpoint::A(9, 5), 0, 9, "NORL_NOREPAIR"},
        {NorlWriter::errorpoint::A(2, 6), 1, 7, "NORL_REPAIR_NEW"},
        {util::uuid::parse("01020304-0506-0708-090a-0b0c0d0e0f10"), 2, 7, "NORL_REPAIR_OLD"},
        {NorlWriter::errorpoint::B(3, 4), 7, 4, "NORL_REPAIR_FAIL"},  // the exception keeps 7 as a failed repair
    };
    for (const auto& c : cases) {
        // A fresh handler for each case, because a handler reports only its first exception.
        Check check;
        check.handler->log("line before");
        // Recorded before the exception is handed over, since the refusal must carry this point as
        // its id.
        NorlWriter::recordErrorPoint(c.point);
        NorlWriterException first("worker stopped", NorlWriter::kStandardException, nullptr, nullptr, 0, c.repair);
        NorlWriterException second("second", NorlWriter::kStandardException);
        check.handler->writerException(first, false);
        check.handler->writerException(second, false);
        const auto& events = check.callback.events;
        // One queued log line plus three events for the first exception; the second adds none.
        // ASSERT guards the indexing below.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0], "message line before");
        EXPECT_EQ(events[1], "result 1 " + util::toString(c.point) + " " + englishSummaryText(c.status));
        EXPECT_EQ(events[2], "message ERROR: " + util::toString(c.point) + " " + c.repairName + " : worker stopped");
        // Without facts of the clip, the plain line names what it can.
        EXPECT_EQ(events[3], "message " + refusalReason(c.point, NorlWriter::kStandardException, RefusalFacts()));
        // The stored exception is replaced by the later one even though only the first was
        // reported.
        EXPECT_STREQ(check.handler->storedException()->what(), "second");
    }
}

// A refusal the writer meets while the check still reads waits for the end of the read: the
// first is reported then, once, with its lines; one after that is reported as it comes.
TEST(NORLHandler, ARefusalDuringTheReadWaitsForItsEnd) {
    Check check;
    check.handler->holdRefusal();
    NorlWriter::recordErrorPoint(NorlWriter::errorpoint::A(9, 5));
    check.handler->writerException(NorlWriterException("first", NorlWriter::kStandardException), false);
    check.handler->writerException(NorlWriterException("second", NorlWriter::kStandardException), false);
    // While the refusal is held, neither exception reaches the callback.
    EXPECT_TRUE(check.callback.events.empty());
    check.handler->reportRefusal(false);
    // The repeated call must add nothing: the three events below are the result, the ERROR line
    // and the plain reason of one refusal.
    check.handler->reportRefusal(false);
    const auto& events = check.callback.events;
    ASSERT_EQ(events.size(), 3u);
    // rfind with position 0 tests for a prefix, which leaves the summary text after the id open.
    EXPECT_EQ(events[0].rfind("result 1 " + util::toString(NorlWriter::errorpoint::A(9, 5)), 0), 0u) << events[0];
    EXPECT_NE(events[1].find(" : first"), std::string::npos) << events[1];
}

TEST(NORLHandler, SummaryStatusByErrorPoint) {
    using NorlWriter::errorpoint::A;
    using NorlWriter::errorpoint::B;
    // The status cannot be computed from the group number: A(9, 5) gives 9, but A(12, 2) gives 8
    // and A(1, 2) gives 0. A default-constructed uuid falls to 7.
    const std::vector<std::pair<util::uuid, std::uint32_t>> cases = {
        {A(1, 2), 0},  {A(2, 3), 7},  {A(3, 1), 2},   {A(6, 1), 29}, {A(9, 5), 9}, {A(12, 2), 8},
        {A(24, 1), 10}, {A(29, 9), 28}, {A(30, 1), 7}, {B(1, 1), 11}, {B(3, 4), 4}, {B(5, 2), 5},
        {B(6, 1), 7},  {util::uuid(), 7}};
    for (const auto& c : cases) EXPECT_EQ(writerSummaryStatus(c.first), c.second) << util::toString(c.first);
}

TEST(NORLHandler, LogReceiverIsWithdrawnAndNeverReachesAGoneCheck) {
    auto script = std::make_shared<fakewriter::Script>();
    // Declared outside the inner block so that the writer outlives the check whose handler
    // receives its log.
    fakewriter::FakeClipWriter writer(script);
    {
        Check check;
        check.handler->drainLog(false);
        EXPECT_TRUE(check.callback.events.empty());
        installLogReceiver(writer, check.handler);
        // The line is only queued here; the drain that follows passes it to the callback.
        NorlWriter::writeLogLine("from the writer");
        check.handler->drainLog(false);
        EXPECT_EQ(check.callback.events, std::vector<std::string>{"message from the writer"});
    }
    // The check is gone but the receiver was not withdrawn: the line is dropped.
    NorlWriter::writeLogLine("late");
    // Withdrawing must also work once the handler is gone. These last steps have no expectation of
    // their own and pass by completing.
    withdrawLogReceiver(writer);
    NorlWriter::writeLogLine("later");
}

TEST(NORLHandler, CancellationDuringTheDrain) {
    Check check;
    // An answer of false asks the relay to cancel, which the drain meets while it delivers the
    // queued lines.
    check.callback.answer = false;
    check.handler->log("a");
    check.handler->log("b");
    EXPECT_THROW(check.handler->drainLog(false), VeridaneCallBack::CancelCheckException);
    // With true the drain must not throw, although the check is already cancelled.
    check.handler->drainLog(true);
    EXPECT_TRUE(check.relay->isCancelled());
}

// The full read with a writer: the check's own chain over a real file and the writer double.
TEST(WriterHandOff, TeeStreamsTheWholeFileAndLogLinesComeBeforeTheNextReport) {
    Check check;
    auto script = std::make_shared<fakewriter::Script>();
    script->logEveryWrites = 5;
    // Has to come before the session, which asks clipWriterFactory for its writer.
    fakewriter::install(script);
    const std::string path = scratchFolder() + "/writer_handoff_tee.bin";
    // 3145733 bytes: 48 blocks of 65536 and a tail of 5, so the last block is a short one.
    std::string bytes(3 * 1024 * 1024 + 5, '\0');
    // i * 7 alone repeats every 256 bytes and would make all full blocks equal. The i / 251 term
    // shifts the value by 5 or 6 from one block to the next, so a swapped or repeated block
    // changes the hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << bytes;
    {
        WriterSession session(clipWriterFactory(), false, check.handler);
        using Tee = basic_norl_stream_filter<NorlWriter::ClipWriter, NORLHandler, NorlWriterException>;
        boost::iostreams::filtering_istream stream;
        // Data flows from the last element pushed to the first: source, tee, progress. A block
        // therefore reaches the writer before its progress is reported, and pushing the source
        // completes the chain.
        stream.push(basic_progress_stream_filter<NORLHandler>(check.handler), 0x10000);
        stream.push(Tee(session.writer(), check.handler), 0x10000);
        stream.push(threaded_source(truv::file_source(std::wstring(path.begin(), path.end())), 0x10000), 0x10000);
        std::vector<char> buffer(4096);
        stream.read(buffer.data(), buffer.size());
        // Skips forward as a reader of the file might; the byte count and hash below show that the
        // writer still receives the skipped part.
        stream.seekg(400000, std::ios_base::cur);
        // Ends on the short read: after the skip 2741637 bytes remain, which is 669 full buffers
        // and 1413 bytes.
        while (stream.read(buffer.data(), buffer.size())) {
        }
        // The session's destructor does not close the writer, so the test does it while the
        // session is alive.
        closeWriter(session.writer().get(), check.relay.get());
        check.handler->drainLog(false);
    }
    std::remove(path.c_str());
    EXPECT_EQ(script->bytes, bytes.size());
    EXPECT_EQ(script->hash, fakewriter::fnv1a(bytes.data(), bytes.size()));
    EXPECT_EQ(script->calls, (std::vector<std::string>{"create", "Close"}));
    // Each log line is written after a write, and the next progress report follows it.
    const auto& events = check.callback.events;
    int lines = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind("message writer line", 0) != 0) continue;
        ++lines;
        // The number in each line must match its place, so a lost, doubled or reordered line fails
        // here.
        EXPECT_EQ(events[i], "message writer line " + std::to_string(lines));
    }
    EXPECT_EQ(lines, script->logLines);
    EXPECT_GT(lines, 5);
    EXPECT_EQ(events.front(), "progress 65536/" + std::to_string(bytes.size()));
    // The last event is the progress at full size, so neither the close nor the final drain may
    // add a line after it.
    EXPECT_EQ(events.back(), "progress " + std::to_string(bytes.size()) + "/" + std::to_string(bytes.size()));
}

}  // namespace
