/*
 * Drives the logger through its public calls and checks the lines a callback receives, the
 * settings read from a temporary file and the log files left on disk. Each test calls start(),
 * which drops the previous logger, writes a settings file, points an environment variable to it
 * and registers a callback that collects lines. That order matters because a logger reads its
 * settings once, when it is created. The last test forks a child to hold the lock shared between
 * processes.
 */
#include "writer/base/NorlLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>
#include "testing/writeraccess/logger_access.h"
#include "platform/win32/settings_store.h"
#include "testing/samples/temp_dir.h"

namespace {

// "[L] [hh:mm:ss:mmm.000] " at the start of a line; gives the rest.
bool takeStamp(const std::string& line, char letter, std::string& rest) {
    // L stands for the expected letter, 0 for any digit, and other characters for themselves. So
    // "[D] [09:41:07:123.000] " matches with letter D.
    const std::string form = "[L] [00:00:00:000.000] ";
    if (line.size() < form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char f = form[i], c = line[i];
        if (f == 'L' ? c != letter : f == '0' ? !(c >= '0' && c <= '9') : c != f) return false;
    }
    rest = line.substr(form.size());
    return true;
}

class NorlLoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The logger is process-wide and its callback captures this fixture, so it must be gone
        // before the fixture is.
        NorlLogger::LoggerTestAccess::reset();
        ::unsetenv(win32::kSettingsFileVariable);
    }
    // The library's own logger kind, with LogLevel from a settings file (none: defaults).
    void start(const char* logLevel, const std::string& extra = std::string()) {
        // Has to come first: while a manager exists, setLoggerKind() is ignored and the old
        // settings stay in force.
        NorlLogger::LoggerTestAccess::reset();
        const std::string path = temp.path + "/settings.ini";
        std::ofstream out(path);
        out << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\quelm]\n";
        if (logLevel) out << "LogLevel=" << logLevel << "\n";
        // Follows the quelm section directly, so plain entries in it belong to that section until
        // it opens one of its own.
        out << extra;
        out.close();
        ::setenv(win32::kSettingsFileVariable, path.c_str(), 1);
        NorlLogger::setLoggerKind(NorlLogger::kKindLibrary);
        // Registering the callback creates the logger, so the settings file and the kind must be
        // in place by now.
        NorlLogger::addCallbackAppender([this](std::string line) { lines.push_back(line); });
    }
    // start() does not clear this; a test that counts lines over several starts has to do so
    // itself.
    std::vector<std::string> lines;
    TempDir temp{"norl_logger"};
};

TEST_F(NorlLoggerTest, LinePrefixAndCleanup) {
    start("2");
    // The message ends in a space, a carriage return and a line feed, none of which may remain,
    // and the accented letter must arrive as two UTF-8 bytes.
    NorlLogger::logWrite(2, 1, false, L"C:\\src\\Util.cpp", L"Util::createFolder", 42, L"CreateDirectory(%ls) \r\n",
                         L"/v/\u00e9");
    ASSERT_EQ(lines.size(), 1u);
    std::string rest;
    ASSERT_TRUE(takeStamp(lines[0], 'D', rest)) << lines[0];
    EXPECT_EQ(rest, "PID:" + std::to_string(::getpid()) +
                        " Util.cpp:42 Util::createFolder() CreateDirectory(/v/\xc3\xa9)");

    // Special levels carry no process id; a line without file still shows its number.
    NorlLogger::logWrite(1, 5, false, nullptr, nullptr, 7, L"x");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(takeStamp(lines[1], '1', rest)) << lines[1];
    EXPECT_EQ(rest, ":7 x");
}

TEST_F(NorlLoggerTest, LongLinesAreCutTo4096) {
    start("2");
    const std::wstring function(90, L'f');
    const std::wstring message(4096, L'm');
    // The prefix and 4096 message characters together exceed the limit, so the end of the message
    // is lost and the last character kept is still an m.
    NorlLogger::logWrite(1, 4, false, nullptr, function.c_str(), 0, L"%ls", message.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4096u);
    EXPECT_EQ(lines[0].back(), 'm');

    // Here the prefix alone is over the limit, so the message must be missing entirely.
    const std::wstring hugeFunction(5000, L'g');
    NorlLogger::logWrite(1, 4, false, nullptr, hugeFunction.c_str(), 0, L"dropped");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].size(), 4096u);
    EXPECT_EQ(lines[1].find("dropped"), std::string::npos);
}

TEST_F(NorlLoggerTest, LogLevelFiltersLines) {
    // The last two rows lie at or above 0x10000000, where logging is off. Without that rule
    // 0x10000002 would behave like 2 and let debug lines through.
    struct Case {
        const char* logLevel;
        bool debug, info, error;
    } cases[] = {
        {nullptr, false, true, true},       // default 1
        {"1", false, true, true},
        {"2", true, true, true},
        {"0", false, false, false},
        {"0x10000000", false, false, false},  // off, also for the callback
        {"0x10000002", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLevel ? c.logLevel : "default");
        lines.clear();
        start(c.logLevel);
        NorlLogger::logWrite(1, 1, false, nullptr, nullptr, 0, L"debug");
        NorlLogger::logWrite(1, 2, false, nullptr, nullptr, 0, L"info");
        NorlLogger::logWrite(1, 4, false, nullptr, nullptr, 0, L"error");
        std::vector<std::string> expected;
        if (c.debug) expected.push_back("debug");
        if (c.info) expected.push_back("info");
        if (c.error) expected.push_back("error");
        // A wrong count must stop the test here, because the loop below uses positions in lines to
        // index expected.
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(expected[i]), std::string::npos);
    }
}

TEST_F(NorlLoggerTest, SecondCallbackReplacesFirst) {
    start("1");
    std::vector<std::string> second;
    // The callback refers to a local vector, so nothing may be logged between the end of this test
    // and the reset in TearDown().
    NorlLogger::addCallbackAppender([&second](std::string line) { second.push_back(line); });
    NorlLogger::logWrite(1, 2, false, nullptr, nullptr, 0, L"after");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(NorlLoggerTest, SettingsAndDefaults) {
    start(nullptr);
    auto s = NorlLogger::currentSettings();
    EXPECT_EQ(s.folder, L"/opt/Velk/QORVA Drive/quelm/log/");
    EXPECT_EQ(s.maxLogFileNum, 32u);
    EXPECT_EQ(s.maxLogFileSize, 10485760u);
    start("1", "LogFolder=/tmp/x\nMaxLogFileNum=0\nMaxLogFileSize=5\n");
    s = NorlLogger::currentSettings();
    EXPECT_EQ(s.folder, L"/tmp/x/");
    EXPECT_EQ(s.maxLogFileNum, 32u);  // 0 keeps the default
    EXPECT_EQ(s.maxLogFileSize, 5u);
}

// The service kind's version is that of the uninstall entry naming the drive software, whatever
// the entry's own key is; an entry further down does not count.
TEST_F(NorlLoggerTest, ServiceVersionComesFromTheEntryOfTheDriveSoftware) {
    const std::string uninstall = "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // A version of 9.9 would mean that the name was ignored, and 8.8 that a key nested below an
    // entry was taken for an entry.
    start(nullptr, uninstall + "{A1}]\nDisplayName=Other Software\nDisplayVersion=9.9\n" + uninstall +
                       "{B2}\\Part]\nDisplayName=Velk QORVA Drive Software\nDisplayVersion=8.8\n" + uninstall +
                       "{C3}]\nDisplayName=Velk QORVA Drive Software\nDisplayVersion=2.1.0\n");
    // start() has already created a logger of the library kind, which must go before the kind can
    // change. The settings file stays in effect.
    NorlLogger::LoggerTestAccess::reset();
    NorlLogger::setLoggerKind(0);
    EXPECT_EQ(NorlLogger::currentSettings().version, L"2.1.0");
}

TEST_F(NorlLoggerTest, SurplusLogFilesOfThePatternAreDeleted) {
    const std::string folder = temp.path + "/logs";
    std::filesystem::create_directories(folder);
    // "_1" and "_03" break the number rule and "OTHER_" the prefix, so three names count. With a
    // maximum of two, one goes: the 20260101 file without a number, which sorts as 0 and so before
    // "_2".
    const char* names[] = {"QUELM_20260101.log", "QUELM_20260101_2.log", "QUELM_20260102.log",
                           "QUELM_20260101_1.log", "QUELM_20251231_03.log", "OTHER_20200101.log"};
    for (const char* n : names) std::ofstream(folder + "/" + n) << "x";
    start("1", "LogFolder=" + folder + "\nMaxLogFileNum=2\n");
    // The cleanup has already run inside start(), when registering the callback created the
    // logger.
    NorlLogger::logWrite(1, 2, false, nullptr, nullptr, 0, L"go");
    // Only the first three count; the oldest of them goes.
    EXPECT_FALSE(std::filesystem::exists(folder + "/QUELM_20260101.log"));
    for (const char* kept : {"QUELM_20260101_2.log", "QUELM_20260102.log", "QUELM_20260101_1.log",
                             "QUELM_20251231_03.log", "OTHER_20200101.log"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + kept)) << kept;
}

// A program killed while it held the family's lock leaves it free: the next one configures its
// logger under the lock, not after giving up on it.
TEST_F(NorlLoggerTest, ALockWhoseHolderWasKilledIsTakenAtOnce) {
    const std::string path = NorlLogger::LoggerTestAccess::familyLockPath();
    // The byte sent through this pipe tells the parent that the lock is held; otherwise the kill
    // could come before the child had taken it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child opens the file itself because flock() locks belong to the open file
        // description; a descriptor inherited through fork would share the parent's lock instead
        // of competing with it.
        const int lock = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(holder, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed, so the lock is free before the logger
    // asks for it.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);

    start("2");
    NorlLogger::logWrite(2, 1, false, L"a.cpp", L"f", 1, L"configured\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(NorlLogger::LoggerTestAccess::lastConfigurationLocked());
}

}  // namespace
