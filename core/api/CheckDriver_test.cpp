/*
 * Runs whole checks through the public interface and compares the exact sequence of callbacks with
 * what each situation should give. A recorder turns every callback into a short string and can
 * answer false at a chosen call, which is how cancellation is tried at each step. The fixture
 * gives each test its own folder, a fresh checker and the default language. The files used are not
 * MXF or hold no header metadata, so these tests cover the road up to format detection and not the
 * full read.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/VeridaneCallBack.h"
#include "core/api/catalogue.h"
#include "testing/samples/temp_dir.h"

using namespace velk::veridane;

namespace {

// Records results as "R<level> <text>" and messages as "M <text>"; progress as "P c/t".
// Answers false to the call numbered stopAt (0-based).
class Recorder : public CheckCallback {
public:
    bool reportResult(const char* file, CheckResult::Enum level, const util::uuid* id, const char* text) override {
        EXPECT_EQ(expectedFile, file);
        // One id is kept per result, not per call, so ids[0] belongs to the first "R" entry
        // wherever that stands in calls.
        ids.push_back(*id);
        return answer("R" + std::to_string(level) + " " + text);
    }
    bool reportMessage(const char* file, const char* text) override {
        EXPECT_EQ(expectedFile, file);
        return answer(std::string("M ") + text);
    }
    bool reportProgress(const char* file, std::uint64_t current, std::uint64_t total) override {
        EXPECT_EQ(expectedFile, file);
        return answer("P " + std::to_string(current) + "/" + std::to_string(total));
    }

    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c[0] == 'R') out.push_back(c);
        return out;
    }
    // Also restarts the numbering that stopAt counts by, but leaves stopAt itself, so a test that
    // cancelled must set it back to -1.
    void clear() {
        calls.clear();
        ids.clear();
    }

    std::string expectedFile;
    std::vector<std::string> calls;
    std::vector<util::uuid> ids;
    int stopAt = -1;

private:
    bool answer(std::string call) {
        calls.push_back(std::move(call));
        // The index is taken after the push, so the first call is number 0. The default of -1
        // matches no call and lets the check run on.
        return static_cast<int>(calls.size()) - 1 != stopAt;
    }
};

struct CheckerDeleter {
    void operator()(Veridane* v) const { destroyVelkVeridane(v); }
};

bool isCompleted(const std::string& call) {
    const std::string head = "M Completed in ", tail = " ms";
    // The size test demands at least one character between head and tail, so "M Completed in  ms"
    // fails before the digits are looked at.
    if (call.size() <= head.size() + tail.size() || call.compare(0, head.size(), head) != 0 ||
        call.compare(call.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = call.substr(head.size(), call.size() - head.size() - tail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// A header partition pack with nothing after it: MXF, but without header metadata.
std::string bareHeaderPartition() {
    const unsigned char key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                   0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    std::string bytes(reinterpret_cast<const char*>(key), 16);
    std::string value(88, '\0');
    value[1] = 1;   // major version 1
    value[3] = 3;   // minor version 3
    value[7] = 1;   // KAG size 1
    value[75] = 0;  // essence container batch: count 0 ...
    value[79] = 16; // ... of 16-byte labels
    const unsigned char op1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
    value.replace(56, 16, reinterpret_cast<const char*>(op1a), 16);
    // BER long form: 0x83 says that three length bytes follow. For the 88-byte value they are 00
    // 00 58.
    bytes += static_cast<char>(0x83);
    // The explicit count of 2 is needed, since a plain literal would end at its first zero byte
    // and give an empty string.
    bytes += std::string("\0\0", 2) + static_cast<char>(value.size());
    return bytes + value;
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        // The language outlives a single checker, so a test that chose English would otherwise
        // change the texts of the next one.
        resetLanguageForTests();
        // Test name and process id together keep tests that run at the same time in separate
        // processes out of each other's folders.
        dir = scratchFolder() + "/checker_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        checker.reset(createVelkVeridane());
        ASSERT_NE(nullptr, checker);
        // The checker gets a pointer to a member of this fixture. The recorder is declared before
        // the checker and is therefore destroyed after it.
        checker->setCallback(&recorder);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The default options select systems and resolutions, so checkOptions lets them pass. Setting
    // expectedFile makes the recorder compare the file name in every callback that follows.
    int check(const std::string& path, CheckOptions options = {7, 3, 0}) {
        recorder.expectedFile = path;
        return checker->check(path.c_str(), &options);
    }
    void expectCompletedLast() {
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_TRUE(isCompleted(recorder.calls.back())) << recorder.calls.back();
        int completed = 0;
        // Counts over the whole list, so a completion line sent twice fails even when the last
        // entry looks right.
        for (const auto& c : recorder.calls) completed += isCompleted(c);
        EXPECT_EQ(1, completed);
    }

    std::string dir;
    Recorder recorder;
    std::unique_ptr<Veridane, CheckerDeleter> checker;
};

}  // namespace

TEST(Factory, CreatesCheckersAndIgnoresNull) {
    destroyVelkVeridane(nullptr);
    Veridane* a = createVelkVeridane();
    Veridane* b = createVelkVeridane();
    EXPECT_NE(nullptr, a);
    EXPECT_NE(a, b);
    destroyVelkVeridane(a);
    destroyVelkVeridane(b);
}

// The rows run in order on one checker. The first sets no language and so must come before any row
// that does; "fr" and "" show that an unknown or empty language gives the Japanese texts.
TEST_F(Driver, InvalidOptionsGiveOneAbortedFindingInTheSelectedLanguage) {
    const struct {
        CheckOptions options;
        const char* language;
        const char* text;
    } cases[] = {
        {{0, 0, 0}, nullptr, "フォーマット選択が正しくありません"},
        {{0, 0, 0}, "fr", "フォーマット選択が正しくありません"},
        {{0, 0, 0}, "", "フォーマット選択が正しくありません"},
        {{0, 0, 0}, "en", "Invalid User Options: No system or resolutions specified"},
        {{0, 3, 1}, "en-GB", "Invalid User Options: No system specified"},
        {{7, 0, 0}, "en", "Invalid User Options: No resolutions specified"},
        {{0, 3, 0}, "ja", "フレーム周波数が指定されていません"},
    };
    const std::string path = file("never_opened.mxf", "x");
    for (const auto& c : cases) {
        if (c.language) checker->setLanguage(c.language);
        recorder.clear();
        EXPECT_EQ(0, check(path, c.options)) << c.text;
        // The result and the completion line are all there is: no progress and no opening message,
        // because options are judged before the file is touched.
        ASSERT_EQ(2u, recorder.calls.size()) << c.text;
        EXPECT_EQ(std::string("R0 ") + c.text, recorder.calls[0]);
        EXPECT_EQ(optionsErrorId, recorder.ids[0]);
        expectCompletedLast();
    }
}

TEST_F(Driver, FilesThatAreNotMXFFailFormatDetection) {
    checker->setLanguage("en");
    const struct {
        const char* name;
        std::string path;
        // An empty reason asks for any text other than "unknown error", which shows that the
        // exception's own words got through. The last row reads without an exception and so keeps
        // the default.
        const char* reason;  // after "Failed to determine file format - "; empty: the kit's own text
    } cases[] = {
        {"text file", file("notes.txt", "This is not an MXF file.\n"), ""},
        {"empty file", file("empty.mxf", ""), ""},
        {"missing file", dir + "/missing.mxf", ""},
        {"MXF without header metadata", file("bare.mxf", bareHeaderPartition()), "unknown error"},
    };
    for (const auto& c : cases) {
        recorder.clear();
        EXPECT_EQ(1, check(c.path)) << c.name;
        // Progress, opening, detection failure, result and completion, in that order.
        ASSERT_EQ(5u, recorder.calls.size()) << c.name;
        EXPECT_EQ("P 0/100", recorder.calls[0]);
        EXPECT_EQ("M Opening " + c.path, recorder.calls[1]);
        const std::string failed = "M Failed to determine file format - ";
        EXPECT_EQ(failed, recorder.calls[2].substr(0, failed.size())) << c.name;
        const std::string reason = recorder.calls[2].substr(failed.size());
        if (*c.reason) {
            EXPECT_EQ(c.reason, reason) << c.name;
        }
        else EXPECT_FALSE(reason.empty() || reason == "unknown error") << c.name << ": " << reason;
        EXPECT_EQ("R1 Evaluation aborted due to an unexpected problem", recorder.calls[3]);
        EXPECT_EQ(checkErrorId, recorder.ids[0]);
        expectCompletedLast();
    }
}

// Sets no language, so it depends on the reset in SetUp.
TEST_F(Driver, FormatDetectionFailureIsJapaneseByDefault) {
    const std::string path = file("notes.txt", "text");
    EXPECT_EQ(1, check(path));
    ASSERT_EQ(5u, recorder.calls.size());
    EXPECT_EQ("M " + path + " を開きます", recorder.calls[1]);
    EXPECT_EQ("R1 原因不明の問題により評価を中止しました", recorder.calls[3]);
}

// A false answer to progress or to the opening message ends in Aborted with the cancel id. At the
// detection message the cancellation takes the general error path instead, so the return value is
// 1 and no result arrives.
TEST_F(Driver, CancellationAtEachEarlyStep) {
    checker->setLanguage("en");
    const std::string path = file("notes.txt", "text");
    const struct {
        int stopAt;
        int expected;
        std::vector<std::string> calls;  // without the closing "Completed in"
    } cases[] = {
        {0, 0, {"P 0/100", "R0 Check Cancelled", "M Check Cancelled"}},
        {1, 0, {"P 0/100", "M Opening " + path, "R0 Check Cancelled", "M Check Cancelled"}},
        // Stopping at the detection message: the error result is dropped by the relay.
        {2, 1, {"P 0/100", "M Opening " + path, "M Failed to determine file format - ",
                "M Error reading file - Unknown Reason"}},
    };
    for (const auto& c : cases) {
        recorder.clear();
        recorder.stopAt = c.stopAt;
        EXPECT_EQ(c.expected, check(path)) << c.stopAt;
        ASSERT_EQ(c.calls.size() + 1, recorder.calls.size()) << c.stopAt;
        // Only the start of each call is compared, as the detection message goes on with a reason
        // that the table leaves out.
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(c.calls[i], recorder.calls[i].substr(0, c.calls[i].size())) << c.stopAt;
        expectCompletedLast();
        if (c.expected == 0) {
            EXPECT_EQ(cancelId, recorder.ids.at(0));
        }
    }
}

// Runs five checks on one checker. The aborted first one has the lower level 0, so the 1 returned
// by the second shows that the level was reset. The later ones show the same for repeated findings
// and for the cancelled state.
TEST_F(Driver, ASecondCheckDoesNotInheritTheFirstOnesFindings) {
    checker->setLanguage("en");
    const std::string path = file("notes.txt", "text");
    EXPECT_EQ(0, check(path, {0, 0, 0}));
    recorder.clear();
    EXPECT_EQ(1, check(path));
    EXPECT_EQ((std::vector<std::string>{"R1 Evaluation aborted due to an unexpected problem"}), recorder.results());
    recorder.clear();
    EXPECT_EQ(1, check(path));  // the same finding again is delivered again
    EXPECT_EQ(1u, recorder.results().size());
    recorder.clear();
    recorder.stopAt = 0;
    EXPECT_EQ(0, check(path));
    recorder.clear();
    // clear leaves stopAt alone, so without this line the last check would be cancelled at its
    // first call again.
    recorder.stopAt = -1;
    EXPECT_EQ(1, check(path));  // not cancelled any more
    EXPECT_EQ(1u, recorder.results().size());
}

TEST_F(Driver, WithoutACallbackOrWithNullArgumentsTheCheckStillEnds) {
    const std::string path = file("notes.txt", "text");
    checker->setCallback(nullptr);
    // With no callback set the return value is the only outcome left to test.
    EXPECT_EQ(1, check(path));
    checker->setCallback(&recorder);
    checker->setLanguage("en");
    recorder.expectedFile = path;
    EXPECT_EQ(0, checker->check(path.c_str(), nullptr));
    EXPECT_EQ("R0 Invalid User Options: No system or resolutions specified", recorder.calls.at(0));
    recorder.clear();
    // A null path is reported as an empty file name. The empty name cannot be opened, so the check
    // ends with 1, like a missing file.
    recorder.expectedFile = "";
    const CheckOptions options{7, 3, 0};
    EXPECT_EQ(1, checker->check(nullptr, &options));
    expectCompletedLast();
}
