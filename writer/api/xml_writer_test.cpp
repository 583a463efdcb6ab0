/*
 * Exercises AliasWriter end to end against a freshly formatted volume in a temporary folder. Each
 * test puts alias files under QARIN, opens or creates a writer on the root, and checks the bytes
 * through the writer's own Read. Failures are compared as numeric exception codes.
 */
#include "writer/api/xml_writer.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "writer/base/NorlWriterException.h"
#include "platform/discfs/discfs.h"

namespace {

using NorlWriter::AliasWriter;

class XmlWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps parallel runs apart; the folder is still cleared first,
        // since an earlier process may have left one of the same name.
        m_root = std::filesystem::temp_directory_path() /
                 ("xmlw-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "QARIN");
        // A writer works on a volume only.
        ASSERT_EQ(discfs::format(m_root.string(), discfs::makeState(256, 4096)), 0u);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    void put(const char* name, const std::string& text) { std::ofstream(m_root / "QARIN" / name, std::ios::binary) << text; }
    std::wstring root() const { return m_root.wstring(); }
    std::string content(AliasWriter& w) {
        // The '?' fill never reaches the result: the string is cut to the count Read reports, so a
        // short read shows as a shorter string.
        std::string out(static_cast<std::size_t>(w.GetFileSize()), '?');
        std::uint32_t got = 0;
        w.Read(out.data(), 0, static_cast<std::uint32_t>(out.size()), &got);
        return out.substr(0, got);
    }
    template <typename F>
    std::uint32_t codeOf(F f) {
        // 0 stands for "nothing thrown"; exceptions of other types pass through and fail the test.
        try {
            f();
        } catch (const NorlWriterException& e) {
            return e.code();
        }
        return 0;
    }
    std::filesystem::path m_root;
};

TEST_F(XmlWriterTest, SeekWriteAndReadOnTheInMemoryCopy) {
    put("ALIAS.XML", "12345");
    auto w = AliasWriter::open(root());
    std::int64_t pos = 0;
    // 5 bytes plus 10 gives 15, past the end. The write then fills the gap with spaces, making 17
    // bytes.
    w->Seek(10, &pos, NORL_SEEK_END);
    EXPECT_EQ(pos, 15);
    std::uint32_t n = 0;
    w->Write("ab", 2, &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(content(*w), "12345" + std::string(10, ' ') + "ab");

    char buf[4];
    // Reading exactly at the end (17) yields 0 bytes; one further (18) is an error.
    w->Read(buf, 17, 4, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(codeOf([&] { w->Read(buf, 18, 1, &n); }), 0x92000001u);
    EXPECT_EQ(codeOf([&] { w->Seek(-1, &pos, NORL_SEEK_SET); }), 0x92000004u);
    EXPECT_EQ(codeOf([&] { w->Seek(0, &pos, static_cast<_NORL_WHENCE>(3)); }), 0x92000003u);
    EXPECT_EQ(codeOf([&] { w->Write("x", UINT64_MAX - 1, 1, &n); }), 0x92000006u);

    w->SetFileSize(3);
    EXPECT_EQ(content(*w), "123");
    // Growing again pads with spaces; the cut-off "45" must not come back.
    w->SetFileSize(6);
    EXPECT_EQ(content(*w), "123   ");
}

TEST_F(XmlWriterTest, AliasFallsBackToItsBackup) {
    put("ALIAS.BUP", "backup");
    auto w = AliasWriter::open(root());
    EXPECT_EQ(content(*w), "backup");
    EXPECT_EQ(w->targetPath().substr(w->targetPath().size() - 9), L"ALIAS.BUP");
    EXPECT_EQ(codeOf([&] { AliasWriter::create(root()); }), 0x92000005u);

    put("ALIAS.XML", "");  // an empty file counts as missing
    EXPECT_EQ(content(*AliasWriter::open(root())), "backup");
    std::filesystem::remove(m_root / "QARIN" / "ALIAS.BUP");
    // With the backup gone, nothing holds any bytes, so open fails and create is allowed.
    EXPECT_EQ(codeOf([&] { AliasWriter::open(root()); }), 0x92000002u);
    auto fresh = AliasWriter::create(root());
    EXPECT_EQ(fresh->GetFileSize(), 0);
}

}  // namespace
