/*
 * Exercises threads, events, the last-error code, the settings file and wide formatting through
 * their public functions. The thread tests use flags and timed joins to fix the order of events,
 * and the settings tests point an environment variable at a file or pipe they create. Process-wide
 * state such as that variable and the wait guard is put back at the end of a test, since later
 * tests share the process.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "platform/win32/last_error.h"
#include "platform/win32/settings_store.h"
#include "platform/win32/sync.h"
#include "testing/samples/temp_dir.h"
#include "platform/win32/wide_format.h"

namespace {

using namespace std::chrono_literals;

TEST(Win32Thread, DroppedWithoutJoinWhileRunning) {
    // The body holds its own references to both flags, so they stay alive even if it is still
    // running when this function ends.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    {
        win32::Thread thread;
        ASSERT_TRUE(thread.start([done, go] {
            while (!*go) std::this_thread::sleep_for(1ms);
            *done = true;
            return 0u;
        }));
        // The body cannot finish before go is set, so a join with no waiting time has to fail
        // here.
        EXPECT_FALSE(thread.join(0));
    }  // must not wait for the body
    *go = true;
    // Polls for up to about five seconds, so a body that never finishes fails the test instead of
    // hanging it.
    for (int i = 0; i < 5000 && !*done; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(*done);
}

TEST(Win32Thread, JoinGivesExitCode) {
    win32::Thread thread;
    ASSERT_TRUE(thread.start([] { return 42u; }));
    ASSERT_TRUE(thread.join(5000));
    EXPECT_EQ(thread.exitCode(), 42u);
}

// A thread's own teardown runs after its body has returned; a join waits for that too.
TEST(Win32Thread, AJoinedThreadIsGoneFromTheProcess) {
    // Its destructor runs as a thread_local, after the body has returned. The 30 ms delay leaves a
    // join that waits only for the body time to return too early and be caught by the task count.
    struct SlowTeardown {
        ~SlowTeardown() { std::this_thread::sleep_for(30ms); }
    };
    auto tasks = [] {
        std::size_t n = 0;
        // A task can vanish between being listed and being looked at, so only entries that still
        // exist are counted.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists() ? 1 : 0;
        return n;
    };
    const std::size_t before = tasks();
    for (int i = 0; i < 3; ++i) {
        win32::Thread thread;
        ASSERT_TRUE(thread.start([] {
            thread_local SlowTeardown teardown;
            (void)teardown;
            return 0u;
        }));
        ASSERT_TRUE(thread.join(5000));
        EXPECT_EQ(tasks(), before) << i;
        // Joining a second time must succeed at once.
        EXPECT_TRUE(thread.join(0));
    }
}

TEST(Win32Event, InfiniteWaitGuardEndsAHungWait) {
    win32::setInfiniteWaitGuard(50);
    win32::Event event(true, false);
    const auto start = std::chrono::steady_clock::now();
    // Nothing sets this event, so only the guard can end the wait, and the result must then be
    // false.
    EXPECT_FALSE(event.wait(win32::kInfinite));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Sets the guard back to 0 so that it does not affect waits in later tests.
    win32::setInfiniteWaitGuard(0);
}

TEST(Win32LastError, PerThreadAndMappedFromErrno) {
    win32::setLastErrorFromErrno(EEXIST);
    EXPECT_EQ(win32::getLastError(), 183u);
    // This thread already holds 183, so a 0 in the new thread shows that the code is not shared.
    std::thread([] { EXPECT_EQ(win32::getLastError(), 0u); }).join();
    EXPECT_EQ(win32::errorFromErrno(ENOENT), 2u);
    EXPECT_EQ(win32::errorFromErrno(EACCES), 5u);
    EXPECT_EQ(win32::errorFromErrno(ENOTEMPTY), 145u);
}

TEST(Win32Settings, ReadsIniNamedByEnvironment) {
    const TempDir temp("win32_settings");
    const std::string path = temp.path + "/settings.ini";
    {
        std::ofstream out(path);
        // The first section has the same value name under another key, so a lookup that ignores
        // sections would give 7. The second differs from the requested key in letter case and has
        // spaces around a name and value. 4294967296 is one more than 32 bits can hold.
        out << "[SOFTWARE\\Maker\\Other]\nLogLevel=7\n"
               "[software\\maker\\product]\n LogLevel = 0x10000000 \nLogFolder=/tmp/l\xc3\xb6g\n"
               "Bad=12x\nHuge=4294967296\n";
    }
    ::unsetenv(win32::kSettingsFileVariable);
    // The file exists by now, but without the variable it must not be found.
    EXPECT_FALSE(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"LogLevel"));
    ::setenv(win32::kSettingsFileVariable, path.c_str(), 1);
    EXPECT_EQ(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"LogLevel"), 0x10000000u);
    EXPECT_EQ(win32::readSettingsString(L"SOFTWARE\\Maker\\Product", L"LogFolder"), std::wstring(L"/tmp/l\u00f6g"));
    EXPECT_FALSE(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"Bad"));
    EXPECT_FALSE(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"Huge"));
    EXPECT_FALSE(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"Missing"));
    ::unsetenv(win32::kSettingsFileVariable);
}

TEST(Win32WideFormat, FormatsWideAndNarrowAndLongText) {
    EXPECT_EQ(win32::formatWide(L"CreateDirectory(%ls) ERROR GetLastError() = %d\n", L"/x", 183),
              L"CreateDirectory(/x) ERROR GetLastError() = 183\n");
    EXPECT_EQ(win32::formatWide(L"%s:0x%08X", "f", 0x1Fu), L"f:0x0000001F");
    // Long enough to show a result cut at any shorter length.
    const std::wstring longText(5000, L'a');
    EXPECT_EQ(win32::formatWide(L"%ls", longText.c_str()), longText);
}

// A settings file without line ends is read no further than the cap: a writer that goes on for
// ever sees its reader leave after about a mebibyte, not at the end.
TEST(Win32Settings, ReadingStopsAtTheCapWithoutALineEnd) {
    // The process id keeps test runs at the same time from sharing one pipe.
    const std::string path = scratchFolder() + "/win32_settings_" + std::to_string(::getpid()) + ".fifo";
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Writing to a pipe whose reader has closed raises SIGPIPE, which would end the process by
    // default. Ignored, it lets write() return -1 and the loop stop.
    std::signal(SIGPIPE, SIG_IGN);
    // Bounds the writer, so a reader that never stops fails the check below instead of running for
    // ever.
    constexpr std::size_t kLimit = 64u << 20;
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        // Opening a pipe for writing blocks until a reader opens it, which is why this runs on its
        // own thread.
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string chunk(65536, 'x');
        while (written < kLimit) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0) break;  // the reader has gone
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    ::setenv(win32::kSettingsFileVariable, path.c_str(), 1);
    EXPECT_FALSE(win32::readSettingsDword(L"SOFTWARE\\Maker\\Product", L"LogLevel"));
    ::unsetenv(win32::kSettingsFileVariable);
    writer.join();
    ::unlink(path.c_str());
    EXPECT_LE(written.load(), (1u << 20) + (1u << 20));  // the cap, the pipe's buffer, one chunk
}

}  // namespace
