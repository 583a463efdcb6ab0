/*
 * Drives the relay with a recorder in the caller's place and compares the exact list of calls that
 * got through. The recorder can refuse or throw at a chosen call number, which sets off the
 * cancellation and exception paths. Call numbers, the findings already seen and the cancellation
 * carry over from step to step within a test, so the order of its statements matters.
 */
#include "core/api/VeridaneCallBack.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velk::veridane;

namespace {

// Neither value equals cancelId, so results carrying them are dropped once the check is cancelled.
constexpr util::uuid kIdA = util::uuid::parse("00000000-0000-0000-0000-00000000000a");
constexpr util::uuid kIdB = util::uuid::parse("00000000-0000-0000-0000-00000000000b");

// A type of its own, so that EXPECT_THROW can tell the callback's exception from
// CancelCheckException.
struct CallbackFailure : std::runtime_error {
    CallbackFailure() : std::runtime_error("callback failed") {}
};

// Records every call as "R<level> <text>", "M <text>" or "P <current>/<total>"; answers false
// from the call numbered stopAt (0-based) on, or throws there when throwAt is reached.
class Recorder : public CheckCallback {
public:
    bool reportResult(const char* file, CheckResult::Enum level, const util::uuid* id, const char* text) override {
        files.push_back(file);
        ids.push_back(*id);
        return answer("R" + std::to_string(level) + " " + text);
    }
    bool reportMessage(const char* file, const char* text) override {
        files.push_back(file);
        return answer(std::string("M ") + text);
    }
    bool reportProgress(const char* file, std::uint64_t current, std::uint64_t total) override {
        files.push_back(file);
        return answer("P " + std::to_string(current) + "/" + std::to_string(total));
    }

    std::vector<std::string> calls;
    std::vector<std::string> files;
    std::vector<util::uuid> ids;
    int stopAt = -1;
    int throwAt = -1;

private:
    bool answer(std::string call) {
        calls.push_back(std::move(call));
        // The call is recorded before it is answered, so a call that is refused or throws takes a
        // number too.
        const int n = static_cast<int>(calls.size()) - 1;
        if (n == throwAt) throw CallbackFailure();
        return stopAt < 0 || n < stopAt;
    }
};

class Relay : public ::testing::Test {
protected:
    // The relay keeps a plain pointer to the recorder, which is a member of the same fixture. Each
    // test gets a new fixture and so starts with no findings and no cancellation.
    void SetUp() override {
        relay.setCallback(&recorder);
        relay.setFileName("/clips/a.mxf");
    }
    VeridaneCallBack relay;
    Recorder recorder;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(Relay, EachLevelAndTextPairIsDeliveredOnceWithItsFirstIdentifier) {
    relay.result(CheckResult::Warning, kIdA, "same");
    relay.result(CheckResult::Warning, kIdB, "same");
    // The level differs, so this is a new finding; the next line repeats it under the other id and
    // is suppressed.
    relay.result(CheckResult::Refused, kIdB, "same");
    relay.resultNoThrow(CheckResult::Refused, kIdA, "same");
    relay.message("line");
    relay.message("line");  // messages are never suppressed
    EXPECT_EQ((Calls{"R3 same", "R1 same", "M line", "M line"}), recorder.calls);
    EXPECT_EQ((std::vector<util::uuid>{kIdA, kIdB}), recorder.ids);
    EXPECT_EQ(CheckResult::Refused, relay.lowestLevel());
    for (const auto& f : recorder.files) EXPECT_EQ("/clips/a.mxf", f);
}

TEST_F(Relay, RepeatsAndMissingCallbackStillCountTowardTheLowestLevel) {
    relay.result(CheckResult::Warning, kIdA, "x");
    relay.setCallback(nullptr);
    // The level is counted before the null callback is looked at: the lowest goes from 3 to 0
    // though nothing is delivered.
    relay.result(CheckResult::Aborted, kIdA, "y");
    relay.message("nobody listens");
    relay.progress(1, 2);
    EXPECT_EQ(0, relay.lowestLevel());
    EXPECT_EQ((Calls{"R3 x"}), recorder.calls);
}

TEST_F(Relay, FalseAnswerCancelsAndOnlyTheCancelResultPassesAfterwards) {
    recorder.stopAt = 0;
    EXPECT_THROW(relay.progress(0, 100), VeridaneCallBack::CancelCheckException);
    EXPECT_TRUE(relay.isCancelled());
    recorder.stopAt = -1;  // the caller answers true again; the check stays cancelled

    relay.resultNoThrow(CheckResult::Aborted, kIdA, "dropped");
    // The finding is dropped without being counted, yet the throwing form still checks the flag
    // afterwards and throws.
    EXPECT_THROW(relay.result(CheckResult::Refused, kIdA, "dropped too"), VeridaneCallBack::CancelCheckException);
    EXPECT_EQ(CheckResult::OK, relay.lowestLevel());
    relay.messageNoThrow("still delivered");
    EXPECT_THROW(relay.message("delivered, then throws"), VeridaneCallBack::CancelCheckException);
    relay.resultNoThrow(CheckResult::Aborted, cancelId, "Check Cancelled");
    EXPECT_EQ((Calls{"P 0/100", "M still delivered", "M delivered, then throws", "R0 Check Cancelled"}),
              recorder.calls);
    EXPECT_EQ(0, relay.lowestLevel());

    relay.setFileName("/clips/b.mxf");  // a new check clears the cancellation, not the findings
    EXPECT_FALSE(relay.isCancelled());
    // The pair of level 0 and this text is still known from the cancelId result above, so the
    // count stays at 4 although the id is new.
    relay.result(CheckResult::Aborted, kIdA, "Check Cancelled");
    EXPECT_EQ(4u, recorder.calls.size());
    relay.clearFindings();
    EXPECT_EQ(CheckResult::OK, relay.lowestLevel());
    relay.result(CheckResult::Aborted, kIdA, "Check Cancelled");
    EXPECT_EQ(5u, recorder.calls.size());
}

TEST_F(Relay, FalseAnswerToAResultCancelsThroughTheThrowingForm) {
    recorder.stopAt = 0;
    EXPECT_THROW(relay.result(CheckResult::Warning, kIdA, "w"), VeridaneCallBack::CancelCheckException);
    // Only the cancellation is cleared. "w" stays among the findings, so the next result needs
    // another text to reach the recorder and be refused.
    relay.setFileName("/clips/a.mxf");
    relay.resultNoThrow(CheckResult::Warning, kIdA, "v");  // answers false: no throw, but cancelled
    EXPECT_TRUE(relay.isCancelled());
}

TEST_F(Relay, CallbackExceptionsPassTheThrowingFormsAndNotTheOthers) {
    recorder.throwAt = 0;
    EXPECT_THROW(relay.result(CheckResult::Warning, kIdA, "a"), CallbackFailure);
    recorder.throwAt = 1;
    EXPECT_THROW(relay.message("b"), CallbackFailure);
    recorder.throwAt = 2;
    EXPECT_THROW(relay.progress(1, 2), CallbackFailure);
    recorder.throwAt = 3;
    EXPECT_NO_THROW(relay.resultNoThrow(CheckResult::Refused, kIdA, "c"));
    recorder.throwAt = 4;
    EXPECT_NO_THROW(relay.messageNoThrow("d"));
    // An exception is not a false answer: it leaves before the cancel flag could be set.
    EXPECT_FALSE(relay.isCancelled());
    // "c" was counted before its callback threw, so the lowest level is the smaller of 3 and 1.
    EXPECT_EQ(CheckResult::Refused, relay.lowestLevel());
}
