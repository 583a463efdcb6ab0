#include "api/user_data_writer.h"

#include <gtest/gtest.h>
#include <fstream>
#include "api/UtilFiles.h"
#include "volume/volume_test_support.h"

namespace {

class UserDataAreaTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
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
