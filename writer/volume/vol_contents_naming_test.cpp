/*
 * Pins down the naming rules with tables and fixed examples: name classes, error codes for new
 * names and renames, the automatic id search, and the clip limits. Everything runs on literal
 * names and number sets, so no volume or folder is needed.
 */
#include "writer/volume/vol_contents_naming.h"

#include <gtest/gtest.h>

namespace {

using namespace VolumeNaming;

TEST(ContentsNamingTest, ClassesOfNames) {
    // Each name is classified both as a clip and as a component, so an id of one kind must come
    // out as class 2 for the other. The classes are written as plain numbers, which also fixes the
    // values of the constants.
    const struct {
        const wchar_t* name;
        int clip, component;
    } cases[] = {
        {L"C5000", 0, 2}, {L"C9999", 0, 2}, {L"C4999", 1, 2}, {L"C0001", 1, 2}, {L"C0000", 2, 2},
        {L"C10000", 2, 2}, {L"P0001", 2, 1}, {L"P5001", 2, 0}, {L"P0000", 2, 2}, {L"c0001", 2, 2},
        {L"myclip", 2, 2}, {L"", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(classifyClipName(c.name), c.clip);
        EXPECT_EQ(classifyComponentName(c.name), c.component);
    }
    EXPECT_TRUE(hasComponentIdForm(L"P0000"));
    EXPECT_EQ(makeClipId(7), L"C0007");
    EXPECT_EQ(makeComponentId(5002), L"P5002");
}

TEST(ContentsNamingTest, NameChecks) {
    // These sit on either side of kAliasByteLimit; each letter takes one byte in UTF-8, so
    // characters and bytes agree here.
    const std::wstring alias56(56, L'a'), alias57(57, L'a');
    const struct {
        std::wstring name;
        int mode;
        bool component;
        std::uint32_t rc;
    } cases[] = {
        {L"C0001", 1, false, 0},       {L"alias", 1, false, kErrNotPermitted},
        {L"C0000", 1, false, kErrNotPermitted}, {L"C0000", 2, false, kErrBadName},
        {alias56, 2, false, 0},        {alias57, 2, false, kErrBadName},
        {L"a/b", 2, false, kErrBadName}, {L"a:b", 2, false, kErrBadName},
        // An alias is never a folder name: dots and blanks at its ends are allowed.
        {L".", 2, false, 0}, {L"..", 2, false, 0},
        {L".hidden", 2, false, 0}, {L"name.", 2, false, 0},
        {L" name", 2, false, 0}, {L"name ", 2, false, 0},
        {L"CON", 2, false, kErrBadName}, {L"nul.xml", 2, false, kErrBadName},
        {L"Lpt3", 2, true, kErrBadName}, {L"COM10", 2, false, 0},
        {L"console", 2, false, 0},     {L"P0002", 1, true, 0},
        {L"P0000", 2, true, kErrBadName}, {L"C0001", 1, true, kErrNotPermitted},
    };
    for (const auto& c : cases) {
        // Copying character by character narrows each wchar_t, which is enough for the message
        // because the names in the table are all ASCII.
        SCOPED_TRACE(testing::Message() << "'" << std::string(c.name.begin(), c.name.end()) << "' mode " << c.mode);
        EXPECT_EQ(checkContentsName(c.name, c.mode, c.component), c.rc);
    }
}

TEST(ContentsNamingTest, RenameTable) {
    EXPECT_EQ(checkRename(2, L"C0001", L"C5001", false), kErrNotPermitted);
    EXPECT_EQ(checkRename(2, L"C5001", L"C0002", false), 0u);
    // The target's class decides, not the source's: an alias may not become an automatic id, yet
    // C5001 may be renamed to an alias or a user id.
    EXPECT_EQ(checkRename(2, L"alias", L"C5001", false), kErrNotPermitted);
    EXPECT_EQ(checkRename(2, L"alias", L"other", false), 0u);
    EXPECT_EQ(checkRename(2, L"C5001", L"alias", false), 0u);
    EXPECT_EQ(checkRename(1, L"C0001", L"C0002", false), kErrNotPermitted);
    EXPECT_EQ(checkRename(2, L"C0001", L"CON", false), kErrBadName);
    EXPECT_EQ(checkRename(2, L"P0001", L"P5000", true), kErrNotPermitted);
}

TEST(ContentsNamingTest, FreeAutomaticIds) {
    // The search starts at 9999, the highest in use, wraps to 5000, and passes 5000 and 5001
    // before it finds 5002.
    EXPECT_EQ(findFreeAutoClipId(std::set<int>{5000, 5001, 9999}), L"C5002");
    // The gap at 5001 is not filled, since the search goes upward from 5003.
    EXPECT_EQ(findFreeAutoClipId(std::set<int>{5000, 5003}), L"C5004");
    EXPECT_EQ(findFreeAutoClipId(std::set<int>{1, 4999}), L"C5000");  // user ids are not counted
    EXPECT_EQ(findFreeAutoComponentId(std::set<int>{}), L"P5000");
    EXPECT_EQ(findFreeAutoClipId(std::nullopt), std::nullopt);
    std::set<int> all;
    for (int n = kAutoIdFirst; n <= kAutoIdLast; ++n) all.insert(n);
    EXPECT_EQ(findFreeAutoClipId(all), std::nullopt);
    // With one hole left, the search must wrap from 9999 and walk up from 5000 to reach it.
    all.erase(5123);
    EXPECT_EQ(findFreeAutoClipId(all), L"C5123");
}

// Either flag alone is enough to raise the limit from 300 to 1200.
TEST(ContentsNamingTest, ClipLimitByMedium) {
    EXPECT_EQ(clipLimitFor(false, false), 300);
    EXPECT_EQ(clipLimitFor(true, false), 1200);
    EXPECT_EQ(clipLimitFor(false, true), 1200);
}

}  // namespace
