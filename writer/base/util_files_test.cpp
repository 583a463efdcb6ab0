/*
 * Checks the name rules, the first-error store, the error points, the UMID tail and the timestamp
 * directly, and the file calls against a real scratch folder. The fixture builds a fresh folder
 * with a settings file for each test and collects log lines through a callback, so a test can
 * compare the returned bool, the state on disk and the logged error code. Several stores under
 * test outlive a single test, which is why some tests empty them first or count on their starting
 * value.
 */
#include "writer/base/UtilFiles.h"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>
#include "testing/writeraccess/logger_access.h"
#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "platform/win32/settings_store.h"
#include "testing/samples/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p) { return p.wstring(); }

TEST(UtilNames, ClipIdsAndFileNames) {
    const std::wstring e28(28, L'\u00e9');  // 56 bytes of UTF-8
    // The expected results stand in the order valid clip id, clip-id form, file name of at most 56
    // bytes. C0000 is the row where the first two differ.
    struct Case {
        std::wstring name;
        bool clipId, clipForm, fileName56;
    } cases[] = {
        {L"C0000", false, true, true},
        {L"C0001", true, true, true},
        {L"C9999", true, true, true},
        {L"C00010", false, false, true},
        {L"c0001", false, false, true},
        {L"C00a1", false, false, true},
        {e28, false, false, true},
        {e28 + L"a", false, false, false},  // 57 bytes
        {L"a?b", false, false, false},
        {L"a/b", false, false, false},
        {L"a\\b", false, false, false},
        {L"a\u007fb", false, false, false},
        {L"a\tb", false, false, false},
        {L"", false, false, false},
        {L".", false, false, true},
        {L"..", false, false, true},
        {L".hidden", false, false, true},
        {L"name.", false, false, true},
        {L" name", false, false, true},
        {L"name ", false, false, true},
        {L"in.side name", false, false, true},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), false, false, false},
    };
    for (const auto& c : cases) {
        // Cuts each wide character down to one byte; this is good enough for a label in a failure
        // message.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(Util::isValidClipId(c.name), c.clipId);
        EXPECT_EQ(Util::hasClipIdForm(c.name), c.clipForm);
        EXPECT_EQ(Util::isValidFileNameUtf8(c.name, 56), c.fileName56);
    }
    // A limit of 0 refuses even a single byte.
    EXPECT_FALSE(Util::isValidFileNameUtf8(L"a", 0));
    // The clip-id form always goes through the clip-id check; naming mode 1 allows nothing else.
    EXPECT_FALSE(Util::isValidContentName(L"C0000", 0));
    EXPECT_TRUE(Util::isValidContentName(L"Take 1", 0));
    EXPECT_FALSE(Util::isValidContentName(L"Take 1", 1));
    EXPECT_TRUE(Util::isValidContentName(L"C0002", 1));
}

TEST(UtilLastError, FirstErrorWinsPerThread) {
    using NorlWriterLastError::NorlLastErrorManager;
    // Holds only if nothing has set an error on this thread before.
    EXPECT_EQ(NorlLastErrorManager::get(), 0u);
    NorlLastErrorManager::set(0);
    NorlLastErrorManager::set(5);  // 0 does not hold
    NorlLastErrorManager::set(6);
    EXPECT_EQ(NorlLastErrorManager::get(), 5u);
    // Leaves a 0 behind, which the next set may replace.
    NorlLastErrorManager::clear();
    NorlLastErrorManager::set(6);
    EXPECT_EQ(NorlLastErrorManager::get(), 6u);
    // The new thread reads 0 although this one holds 6, because the store is thread-local.
    std::thread([] { EXPECT_EQ(NorlLastErrorManager::get(), 0u); }).join();
}

TEST(UtilErrorPoints, EntriesForwardToTheStore) {
    // The store is shared by the whole process, so a point left by an earlier test is removed
    // first.
    Util::takeErrorPoint();
    EXPECT_FALSE(Util::hasErrorPoint());
    Util::recordErrorPoint(NorlWriter::errorpoint::missingFooter);
    Util::recordErrorPoint(NorlWriter::errorpoint::footerAnalysis);
    EXPECT_TRUE(Util::hasErrorPoint());
    // The second point was dropped because the first was still held. Taking it empties the store,
    // so the next take returns empty.
    EXPECT_EQ(Util::takeErrorPoint(), NorlWriter::errorpoint::missingFooter);
    EXPECT_EQ(Util::takeErrorPoint(), NorlWriter::errorpoint::empty);
}

TEST(UtilUmid, TailsAreBytes10To31) {
    std::uint8_t umid[32], copy[32], tail[22];
    // Each byte holds its own index, so the values in the tail show where it was cut from.
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<std::uint8_t>(i);
    Util::copyUmid(copy, umid);
    Util::extractUmidTail(tail, umid);
    EXPECT_EQ(tail[0], 10);
    EXPECT_EQ(tail[21], 31);
    EXPECT_TRUE(Util::umidTailEquals(tail, copy));
    EXPECT_EQ(Util::umidTailOf(umid), umid + 10);
    // Byte 31 is the last of the tail; changing one bit there shows that the comparison runs to
    // the end.
    copy[31] ^= 1;
    EXPECT_FALSE(Util::umidTailEquals(tail, copy));
}

class UtilFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and remove_all clears
        // what an aborted run with the same id left.
        root = fs::path(scratchFolder()) / ("util_files_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path ini = root / "settings.ini";
        std::ofstream(ini) << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\quelm]\nLogLevel=2\n";
        ::setenv(win32::kSettingsFileVariable, ini.c_str(), 1);
        NorlLogger::LoggerTestAccess::reset();
        NorlLogger::setLoggerKind(NorlLogger::kKindLibrary);
        // The callback writes into this fixture, so it must not run once the fixture is gone;
        // TearDown resets the logger before that.
        NorlLogger::addCallbackAppender([this](std::string line) { lines.push_back(line); });
    }
    void TearDown() override {
        NorlLogger::LoggerTestAccess::reset();
        ::unsetenv(win32::kSettingsFileVariable);
        fs::remove_all(root);
    }
    bool logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    fs::path root;
    std::vector<std::string> lines;
};

TEST_F(UtilFilesTest, CreateFolderExistingAndMissingParent) {
    const fs::path dir = root / "d";
    EXPECT_TRUE(Util::createFolder(wide(dir)));
    EXPECT_TRUE(Util::createFolder(wide(dir)));
    // 183 is the system's code for an entry that already exists. The second call logs it and still
    // returns true.
    EXPECT_TRUE(logged("CreateDirectory(" + dir.string() + ") ERROR GetLastError() = 183"));
    EXPECT_TRUE(logged("Util.cpp:"));
    // The parent is missing too, and no level in between is created for it.
    EXPECT_FALSE(Util::createFolder(wide(root / "no" / "parent")));
    EXPECT_FALSE(fs::exists(root / "no"));
}

TEST_F(UtilFilesTest, DeleteFolderKeepsSubFolders) {
    const fs::path dir = root / "clip";
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.mxf") << "x";
    // A name without a dot is deleted as well, since the pattern *.* is widened to *.
    std::ofstream(dir / "noext") << "x";
    EXPECT_FALSE(Util::deleteFolder(wide(dir)));
    EXPECT_FALSE(fs::exists(dir / "a.mxf"));
    EXPECT_FALSE(fs::exists(dir / "noext"));
    EXPECT_TRUE(fs::exists(dir / "sub"));
    // 0x91 is 145, the code for a folder that is not empty: both files are gone, but sub is still
    // inside.
    EXPECT_TRUE(logged("::RemoveDirectoryW(" + dir.string() + ") error GetLastError()=0x00000091"));

    EXPECT_TRUE(Util::deleteFolder(wide(dir / "sub")));
    EXPECT_FALSE(fs::exists(dir / "sub"));
    // Listing the missing folder already fails, so no removal is tried.
    EXPECT_FALSE(Util::deleteFolder(wide(root / "missing")));
}

TEST_F(UtilFilesTest, RenameDeleteAndLists) {
    std::ofstream(root / "a.bin") << "x";
    std::ofstream(root / "b.bin") << "x";
    // A folder whose name fits the pattern shows that the lists go by kind and not by name alone.
    fs::create_directories(root / "f.bin");
    EXPECT_FALSE(Util::renameFile(wide(root / "a.bin"), wide(root / "b.bin")));  // never replaces
    EXPECT_TRUE(Util::renameFile(wide(root / "a.bin"), wide(root / "c.bin")));
    EXPECT_TRUE(Util::fileExists(wide(root / "c.bin")));
    EXPECT_FALSE(Util::fileExists(wide(root / "a.bin")));

    std::vector<std::wstring> files, folders;
    EXPECT_TRUE(Util::getFileList(wide(root) + L"/", L"*.bin", files));
    EXPECT_TRUE(Util::getFolderList(wide(root) + L"/", L"*.bin", folders));
    // The order of a listing is not fixed, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{L"b.bin", L"c.bin"}));
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"f.bin"}));

    // Refused because f.bin is a folder, even though it is empty.
    EXPECT_FALSE(Util::deleteFile(wide(root / "f.bin")));
    EXPECT_TRUE(Util::deleteFile(wide(root / "b.bin")));
    // The file is already gone, which logs code 2, file not found.
    EXPECT_FALSE(Util::deleteFile(wide(root / "b.bin")));
    EXPECT_TRUE(logged("::DeleteFileW(" + (root / "b.bin").string() + ") error GetLastError()=0x00000002"));
}

TEST(UtilValues, RecordingTimestampIsUtcNowAndStable) {
    const Util::RecordingTimestamp a = Util::getRecordingTimestamp();
    const Util::RecordingTimestamp b = Util::getRecordingTimestamp();
    // Both calls return the one stored value, so they match even if the clock has moved on in
    // between.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_GE(a.year, 2024);
    EXPECT_GE(a.month, 1);
    EXPECT_LE(a.month, 12);
    EXPECT_EQ(a.zero, 0);
    // Relies on no test having set a reader before.
    EXPECT_EQ(Util::getCacheReader(), nullptr);
}

}  // namespace
