// What interrupted operations and stray entries leave on a populated volume, through the exported
// check: whatever the check reports, one repair mends it, never isolating the volume, and leaves a
// volume the check finds sound with every recorded content as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/volume_functions.h"
#include "writer/base/NorlWriterException.h"
#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;

class VolumeLeftoversTest : public OpsTest {
protected:
    void fresh() {
        TearDown();
        SetUp();
    }
    std::uint32_t check(bool repair) {
        std::uint32_t result = 0xFFFFFFFF;
        try {
            NorlWriter::CheckVolume(wroot(), repair, &result);
        } catch (const NorlWriterException& e) {
            return e.code();
        }
        return result;
    }
    fs::path q(const std::string& rel) const { return m_root / "QARIN" / rel; }
    // The check finds something, one repair mends it, and the volume is whole and sound again.
    void expectOneRepairMends(const std::map<std::string, std::string>& essenceBefore) {
        EXPECT_EQ(check(false), 0x87000004u);
        EXPECT_EQ(check(true), 0u);
        EXPECT_FALSE(state().isolated);
        EXPECT_EQ(check(false), 0u);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        EXPECT_EQ(essence(m_root), essenceBefore);
        EXPECT_EQ(slurp(q("INDEX.BUP")), slurp(q("INDEX.XML")));
    }
};

// A folder d levels deep below at, a file in each.
void plantDeepTree(const fs::path& at, int depth) {
    fs::path p = at;
    for (int i = 0; i < depth; ++i) {
        fs::create_directory(p);
        put(p / "f", "x");
        p /= "d";
    }
}

// Marks that name no document and no content: a file at the top of QARIN under a writing mark,
// and a contents folder whose mark no operation makes.
TEST_F(VolumeLeftoversTest, AMarkNoOperationMakesIsRemovedAsAStrayEntry) {
    const struct {
        const char* at;
        bool folder;
    } cases[] = {
        {"~foo", false},         {"~nrtmetafile", false},   {"~C5000", false},       {"~INDEX.XML.old", false},
        {"CLPR/$2C0001", true},  {"CLPR/~5C0001", true},    {"CLPR/$1X0001", true},  {"CLPR/$", true},
        {"CLPR/~C00001", true},  {"CMPTR/$E0001", true},    {"EDTR/$~foo", true},    {"EDTR/~1E0001", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        fresh();
        const auto before = essence(m_root);
        if (c.folder) {
            fs::create_directories(q(c.at));
            put(q(c.at) / "C0001C01.SMI", "stray");
        } else {
            put(q(c.at), "stray");
        }
        expectOneRepairMends(before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(q(c.at))));
    }
}

// Anything but a file at a document's name is reported and removed; a group replacement never
// moves the index aside over it, so the next change finds a volume it can change.
TEST_F(VolumeLeftoversTest, ANonFileAtADocumentsNameIsReportedAndRemoved) {
    const fs::path outside = m_root.parent_path() / ("leftovers-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    put(outside / "file", "outside");
    const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"a folder with a file", [](const fs::path& at) { fs::create_directory(at), put(at / "x", "x"); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a dangling link", [&](const fs::path& at) { fs::create_symlink(outside / "none", at); }},
        {"a link to a file outside", [&](const fs::path& at) { fs::create_symlink(outside / "file", at); }},
    };
    for (const char* name : {"ALIAS.XML", "ALIAS.BUP", "DISCMETA.XML", "DISCINFO.XML", "DISCINFO.BUP"}) {
        for (const auto& [what, plant] : kinds) {
            SCOPED_TRACE(std::string(name) + ": " + what);
            fresh();
            const std::string aliases = slurp(q("ALIAS.XML"));
            put(q("ALIAS.BUP"), aliases);
            const auto before = essence(m_root);
            fs::remove(q(name));
            plant(q(name));
            EXPECT_EQ(check(false), 0x87000004u);
            EXPECT_EQ(check(true), 0u);
            EXPECT_FALSE(state().isolated);
            // The alias list comes back from its backup, and the backup from the list.
            if (std::string(name).rfind("ALIAS.", 0) == 0) {
                EXPECT_EQ(slurp(q("ALIAS.XML")), aliases);
                EXPECT_EQ(slurp(q("ALIAS.BUP")), aliases);
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(q(name))));
            }
            EXPECT_EQ(check(false), 0u);
            EXPECT_EQ(essence(m_root), before);
            EXPECT_EQ(slurp(outside / "file"), "outside");
        }
    }
    fs::remove_all(outside);
}

// A tree deeper than any walk with a descriptor a level holds, at a name the repair or a delete
// removes: it goes whole, links in it are not followed, and nothing outside changes.
TEST_F(VolumeLeftoversTest, ATreeOfAnyDepthIsRemovedWhereTheRepairOrADeleteRemoves) {
    const fs::path outside = m_root.parent_path() / ("leftovers-deep-" + std::to_string(::getpid()));
    fs::create_directories(outside / "folder");
    put(outside / "folder" / "kept", "outside");
    for (const char* at : {"CLPR/~C5002", "CLPR/$C5001", "EDTR/~E0002", "CMPTR/~P0002", "~ALIAS.XML", "$INDEX.BUP"}) {
        SCOPED_TRACE(at);
        fresh();
        const auto before = essence(m_root);
        plantDeepTree(q(at), 40);
        fs::create_directory_symlink(outside / "folder", q(at) / "d" / "d" / "out");
        expectOneRepairMends(before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(q(at))));
        EXPECT_EQ(slurp(outside / "folder" / "kept"), "outside");
    }
    // A clip whose file is a deep tree is deleted whole.
    fresh();
    fs::remove(q("CLPR/C0001/C0001M01.XML"));
    plantDeepTree(q("CLPR/C0001/C0001M01.XML"), 40);
    EXPECT_NO_THROW(NorlWriter::DeleteClipFile(wroot(), L"C0001", 2));
    EXPECT_FALSE(fs::exists(q("CLPR/C0001")));
    EXPECT_EQ(index().clips, v({"C5000"}));
    EXPECT_EQ(check(false), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    fs::remove_all(outside);
}

// Writers killed together by the hundred: one repair mends every mark, so the check then finds a
// sound volume.
TEST_F(VolumeLeftoversTest, OneRepairMendsEveryMarkHoweverMany) {
    const auto before = essence(m_root);
    for (int n = 6001; n <= 6300; ++n) {
        const std::string id = "C" + std::to_string(n);
        fs::create_directories(q("CLPR/~" + id));
        put(q("CLPR/~" + id + "/" + id + "V01.MXF"), "part of a clip");
    }
    for (int n = 8001; n <= 8100; ++n) {
        const std::string id = "C" + std::to_string(n);
        fs::create_directories(q("CLPR/$" + id));
        put(q("CLPR/$" + id + "/" + id + "M01.XML"), "left by a delete");
    }
    for (int n = 7001; n <= 7100; ++n) fs::create_directories(q("EDTR/~E" + std::to_string(n)));
    expectOneRepairMends(before);
}

}  // namespace
