/*
 * Checks the path functions against real files and folders under a temporary root. The fixture
 * makes that root before each test and drops it afterwards, and its write helper puts small files
 * there for the functions to find. Queries about a missing path answer false, -1 or an empty
 * string, while combine, remove_all and listing fail an assertion when their precondition is
 * broken. The file system must tell letter case apart, because one test keeps two files whose
 * names differ only in case.
 */
#include "core/sidecar/path.h"

#include <fstream>
#include <set>
#include <utime.h>
#include <gtest/gtest.h>
#include "core/util/assertion.h"
#include "testing/samples/temp_dir.h"

namespace util {
namespace path {
namespace {

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = std::make_unique<TempDir>("veridane_path");
        m_root = m_temp->path;
    }
    void TearDown() override { m_temp.reset(); }
    std::string write(const std::string& name, const std::string& content = "abc") {
        // The stream is a temporary, so the file is flushed and closed by the end of the statement
        // that writes it. Folders in name must exist already, since opening a stream does not
        // create them.
        const std::string full = m_root + "/" + name;
        std::ofstream(full) << content;
        return full;
    }
    std::unique_ptr<TempDir> m_temp;
    std::string m_root;
};

TEST_F(PathTest, ExistsSizeTimeAndKind) {
    const std::string file = write("C0001M01.XML", "12345");
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(file_size(file), 5);
    EXPECT_FALSE(is_directory(file));
    EXPECT_TRUE(is_directory(m_root));
    utimbuf times{10, 10};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(last_write_time(file), 10);

    const std::string missing = m_root + "/nothing";
    EXPECT_FALSE(exists(missing));
    EXPECT_EQ(file_size(missing), -1);
    EXPECT_EQ(last_write_time(missing), -1);
    EXPECT_FALSE(is_directory(missing));
}

TEST_F(PathTest, AbsentAnswersAreFalseNotAssertions) {
    const std::string file = write("plain");
    // These include a file used as a folder, an overlong name and a string with a zero byte
    // inside; the explicit length 3 keeps the "b", which a plain literal would lose.
    const std::string cases[] = {"", "/no/such/drive/nothing", file + "/below",
                                 std::string(5000, 'a'), std::string("a\0b", 3)};
    for (const std::string& path : cases) EXPECT_FALSE(exists(path)) << path.size();
    EXPECT_THROW(exists("\xff\xfe"), std::exception);
}

TEST_F(PathTest, NamesDifferingOnlyInCaseAreFound) {
    const std::string actual = write("C0001M01.XML");
    ASSERT_EQ(::mkdir((m_root + "/Clip").c_str(), 0777), 0);
    write("Clip/C0002.MXF", "xy");
    EXPECT_TRUE(exists(m_root + "/c0001m01.xml"));
    EXPECT_EQ(resolve(m_root + "/c0001m01.xml"), actual);
    // Each folder level is matched on its own: CLIP gives Clip, then c0002.mxf gives C0002.MXF
    // inside it.
    EXPECT_EQ(resolve(m_root + "/CLIP/c0002.mxf"), m_root + "/Clip/C0002.MXF");
    EXPECT_EQ(file_size(m_root + "/clip/C0002.mxf"), 2);
    EXPECT_TRUE(is_directory(m_root + "/CLIP"));
    EXPECT_EQ(resolve(m_root + "/c0001m02.xml"), "");
    EXPECT_FALSE(exists(m_root + "/c0001m01.xm"));

    // With both spellings present the exact one wins, else the first in name order.
    write("c0001m01.xml");
    EXPECT_EQ(resolve(m_root + "/c0001m01.xml"), m_root + "/c0001m01.xml");
    // Neither file has this exact spelling; "C0001M01.XML" comes first because "C" sorts before
    // "c" in ASCII.
    EXPECT_EQ(resolve(m_root + "/C0001m01.xml"), m_root + "/C0001M01.XML");
    EXPECT_TRUE(names_equal_ignoring_case("Abc.Xml", "aBC.xML"));
    EXPECT_FALSE(names_equal_ignoring_case("abc", "abd"));
}

TEST_F(PathTest, CombineResolvesDotsAndNeedsAnAbsoluteDirectory) {
    struct Case {
        const char* directory;
        const char* name;
        const char* combined;
    };
    // An absolute name replaces the directory, ".." at the root stays there, and Sub is cancelled
    // by ".." though no such folder was made.
    const Case cases[] = {{"/clips", "a.xml", "/clips/a.xml"},
                          {"/clips/", "./Sub/../a.xml", "/clips/a.xml"},
                          {"/clips", "..\\other\\b.mxf", "/other/b.mxf"},
                          {"/clips", "/abs/c.xml", "/abs/c.xml"},
                          {"/", "../../x", "/x"},
                          {"/clips", "", "/clips"}};
    for (const Case& c : cases) EXPECT_EQ(combine(c.directory, c.name), c.combined) << c.name;
    try {
        combine("relative/dir", "a.xml");
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: is absolute");
    }
    EXPECT_TRUE(is_relative("relative/dir"));
    EXPECT_FALSE(is_relative("/abs"));
    EXPECT_FALSE(is_relative(current()));
}

TEST_F(PathTest, CreateDirectoryFailsOnAnExistingOne) {
    const std::string folder = m_root + "/new";
    create_directory(folder);
    EXPECT_TRUE(is_directory(folder));
    try {
        create_directory(folder);
        FAIL();
    } catch (const std::ios_base::failure& e) {
        // Only the start is compared, because the standard library may append its own error text
        // to what().
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create directory: " + folder, 0), 0u) << e.what();
    }
}

TEST_F(PathTest, RemoveAllDeletesATreeAndNeedsAnAbsolutePath) {
    create_directory(m_root + "/a");
    create_directory(m_root + "/a/b");
    write("a/b/f");
    remove_all(m_root + "/a");
    EXPECT_FALSE(exists(m_root + "/a"));
    EXPECT_THROW(remove_all("a"), util::assertion_failure);
    EXPECT_THROW(remove_all(m_root + "/a"), util::assertion_failure);
}

TEST_F(PathTest, ListingSkipsDotsAndSharesState) {
    EXPECT_TRUE(file_list(m_root).begin() == file_list(m_root).end());
    write("one");
    write("Two");
    create_directory(m_root + "/three");
    std::set<std::string> names;
    const file_list list(m_root);
    for (auto it = list.begin(); it != list.end(); ++it) names.insert(*it);
    EXPECT_EQ(names, (std::set<std::string>{"one", "Two", "three"}));

    auto first = list.begin();
    auto copy = first;
    const std::string name = *first;
    ++copy;
    EXPECT_NE(*first, name);  // copies share one listing
    EXPECT_TRUE(first == copy);
    ++first;
    ++first;
    // Three entries, three steps: one made through copy and two through first.
    EXPECT_TRUE(first == list.end());
    EXPECT_THROW(++first, util::assertion_failure);
    EXPECT_THROW(*list.end(), util::assertion_failure);
    // The constructor only stores the name, so a missing folder shows up in begin.
    EXPECT_THROW(file_list(m_root + "/missing").begin(), util::assertion_failure);
    EXPECT_EQ(names.size(), 3u);
    // Matched to "three" ignoring case; a failed match would throw as above instead of giving an
    // empty list.
    EXPECT_TRUE(file_list(m_root + "/THREE").begin() == list.end());
}

}  // namespace
}  // namespace path
}  // namespace util
