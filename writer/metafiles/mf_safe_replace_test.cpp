// Safe replacement: the single steps, and whole groups interrupted at every step by the
// volume's fault table and by killing the process that runs them.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "testing/writeraccess/metafiles_access.h"
#include "testing/writeraccess/nrt_provider_access.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/mf_test_support.h"

namespace NorlWriter {
namespace {

using test::TempVolume;

SharedByteBuffer bytesOf(const std::string& text) {
    SharedByteBuffer buffer;
    buffer.assign(text.data(), text.size());
    return buffer;
}

class SafeReplace : public ::testing::Test {
protected:
    void SetUp() override {
        target.qarinPath = L"\\QARIN";
        target.targetFolderPath = L"\\QARIN\\CLPR\\C0001";
        target.targetId = L"C0001";
        target.volume = &volume.files();
        std::filesystem::create_directories(volume.native("QARIN/CLPR/C0001"));
        NRTMetaFileProviderRecord record;
        record.target = &target;
        provider = createNRTMetaFileProvider(record);
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override { destroyNRTMetaFileProvider(); }

    TempVolume volume;
    ProviderTarget target;
    NRTMetaFileProvider* provider = nullptr;
};

TEST_F(SafeReplace, PathsComeFromTheProvider) {
    EXPECT_EQ(indexFilePath(false), L"\\QARIN\\INDEX.XML");
    EXPECT_EQ(indexFilePath(true), L"\\QARIN\\INDEX.BUP");
    EXPECT_EQ(clipInfoFilePath(), L"\\QARIN\\CLPR\\C0001\\C0001C01.SMI");
    EXPECT_EQ(discMetaFilePath(), L"\\QARIN\\DISCMETA.XML");
}

TEST_F(SafeReplace, SingleStepsAnswerAsTheirRulesSay) {
    UpdateFileIndex missingIndex(*provider);
    EXPECT_TRUE(missingIndex.renameOriginal());  // no index yet: nothing to move aside
    EXPECT_EQ(missingIndex.status(), 0u);

    UpdateFileDiscMeta meta(*provider);
    EXPECT_TRUE(meta.deleteOriginal());  // missing: only a warning
    EXPECT_EQ(meta.status(), kErrDelete);
    EXPECT_TRUE(meta.deleteRename());

    volume.put("QARIN/DISCMETA.XML", "old");
    meta.setContent(bytesOf("new"));
    ASSERT_TRUE(meta.createNewFile());
    EXPECT_EQ(volume.get("QARIN/~DISCMETA.XML"), "new");
    EXPECT_FALSE(meta.renameNewFile());  // never replaces the current file
    EXPECT_EQ(meta.status(), kErrRename);
    EXPECT_EQ(volume.get("QARIN/DISCMETA.XML"), "old");
    EXPECT_TRUE(volume.has("QARIN/~DISCMETA.XML"));
    EXPECT_TRUE(meta.deleteNewFile());
    EXPECT_FALSE(meta.deleteNewFile());
    EXPECT_EQ(meta.status(), kErrDelete);
}

TEST_F(SafeReplace, AFailedWriteReportsTheFileObjectsCodeAndANewIndexClearsTheCache) {
    int cleared = 0;
    MetafilesTestAccess::setIndexCacheClear([&] { ++cleared; });
    UpdateFileIndex index(*provider);
    index.setContent(bytesOf("<indexFile/>"));
    volume.failOnce("write", 0);
    EXPECT_FALSE(index.createNewFile());
    EXPECT_EQ(index.status(), kErrWrite);
    EXPECT_EQ(cleared, 0);
    volume.failOnce("create", 0);
    EXPECT_FALSE(index.createNewFile());
    EXPECT_EQ(index.status(), kErrCreate);
    EXPECT_TRUE(index.createNewFile());
    EXPECT_EQ(cleared, 1);
    index.addExtent({0, 1});
    volume.failOnce("ZYMACTL_ADD_FILE_ALLOCATION", 0);
    EXPECT_FALSE(index.createNewFile());
    EXPECT_EQ(index.status(), kErrAllocate);
    MetafilesTestAccess::setIndexCacheClear(nullptr);
}

// Each way of writing a new index drops what the cache held, with no watch installed.
TEST_F(SafeReplace, EveryNewIndexFileDropsTheCachedIndex) {
    const struct {
        const char* name;
        bool (UpdateFileIndex::*create)();
    } cases[] = {{"~INDEX.XML", &UpdateFileIndex::createNewFile},
                 {"INDEX.XML", &UpdateFileIndex::createNewFileAtName},
                 {"INDEX.NEW", &UpdateFileIndex::createNewFileAtAlternate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volume.put("QARIN/INDEX.XML", "old");
        IndexFile::clear();
        UpdateFileIndex index(*provider);
        index.setAlternateName(L"INDEX.NEW");
        const std::wstring path = index.getFilePath();
        ASSERT_NE(IndexFile::getIndex(volume.files(), path), nullptr);
        volume.put("QARIN/INDEX.XML", "new");
        const auto cached = IndexFile::getIndex(volume.files(), path);
        ASSERT_NE(cached, nullptr);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(cached->getBuffer()), cached->getSize()), "old");
        index.setContent(bytesOf("<indexFile/>"));
        ASSERT_TRUE((index.*c.create)());
        const auto read = IndexFile::getIndex(volume.files(), path);
        ASSERT_NE(read, nullptr);
        EXPECT_NE(std::string(reinterpret_cast<const char*>(read->getBuffer()), read->getSize()), "old");
    }
}

// The files of one group, as the volume check sees them.
struct Member {
    std::string name;  // below QARIN
    bool index;        // moved aside to "$" before the new file is written
};

const std::vector<Member> kGroup = {{"INDEX.XML", true}, {"INDEX.BUP", true}, {"DISCMETA.XML", false}};

std::string oldText(const Member& m) { return "old " + m.name + std::string(3000, 'o'); }
std::string newText(const Member& m) { return "new " + m.name + std::string(5000, 'n'); }

void putOldGroup(const TempVolume& v) {
    for (const Member& m : kGroup) v.put("QARIN/" + m.name, oldText(m));
}

// The volume check's decision for the group: the first member tells whether the commit began.
void resolveGroup(const TempVolume& v) {
    auto has = [&](const std::string& n) { return v.has("QARIN/" + n); };
    const Member& first = kGroup.front();
    const bool firstWriting = has("~" + first.name);
    const bool firstCurrent = has(first.name) || has("$" + first.name);
    bool othersWriting = false;
    for (std::size_t i = 1; i < kGroup.size(); ++i) othersWriting |= has("~" + kGroup[i].name);
    const bool finish = (firstWriting && !firstCurrent) || (!firstWriting && othersWriting);
    for (const Member& m : kGroup) {
        const std::string now = v.native("QARIN/" + m.name), writing = v.native("QARIN/~" + m.name),
                          aside = v.native("QARIN/$" + m.name);
        if (finish && has("~" + m.name)) {
            std::filesystem::remove(now);
            std::filesystem::remove(aside);
            std::filesystem::rename(writing, now);
        } else if (!finish) {
            std::filesystem::remove(writing);
            if (has("$" + m.name) && !has(m.name)) std::filesystem::rename(aside, now);
        }
        // A moved-aside copy beside its current file is one whose deletion failed.
        if (has(m.name)) std::filesystem::remove(aside);
    }
}

// Either every member holds its old text or every one its new text, and nothing else is left.
void expectOldOrNew(const TempVolume& v, const std::string& context) {
    bool allOld = true, allNew = true;
    for (const Member& m : kGroup) {
        const std::string text = v.get("QARIN/" + m.name);
        allOld &= text == oldText(m);
        allNew &= text == newText(m);
        EXPECT_FALSE(v.has("QARIN/~" + m.name)) << context;
        EXPECT_FALSE(v.has("QARIN/$" + m.name)) << context;
    }
    EXPECT_TRUE(allOld || allNew) << context;
}

std::uint32_t replaceGroup(const NRTMetaFileProvider& provider) {
    UpdateFileIndex index(provider);
    UpdateFileIndexBup backup(provider);
    UpdateFileDiscMeta meta(provider);
    std::vector<UpdateFileBase*> group = {&index, &backup, &meta};
    for (std::size_t i = 0; i < group.size(); ++i) group[i]->setContent(bytesOf(newText(kGroup[i])));
    return replaceFiles(group);
}

TEST_F(SafeReplace, AGroupIsReplacedWholeWithBackups) {
    putOldGroup(volume);
    EXPECT_EQ(replaceGroup(*provider), 0u);
    for (const Member& m : kGroup) EXPECT_EQ(volume.get("QARIN/" + m.name), newText(m));
    expectOldOrNew(volume, "no fault");
}

// Anything but a regular file at a member's name could never be replaced: the group is refused
// before its index is moved aside or a new version written.
TEST_F(SafeReplace, AGroupWithANonFileAtAMembersNameIsRefusedBeforeAnythingChanges) {
    const std::string meta = volume.native("QARIN/DISCMETA.XML");
    const std::pair<const char*, std::function<void()>> kinds[] = {
        {"a folder", [&] { std::filesystem::create_directory(meta); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(volume.native("none"), meta); }},
    };
    for (const auto& [what, plant] : kinds) {
        SCOPED_TRACE(what);
        putOldGroup(volume);
        std::filesystem::remove(meta);
        plant();
        EXPECT_EQ(replaceGroup(*provider), kErrRename);
        for (const Member& m : kGroup) {
            if (m.name != "DISCMETA.XML") {
                EXPECT_EQ(volume.get("QARIN/" + m.name), oldText(m));
            }
            EXPECT_FALSE(volume.has("QARIN/~" + m.name));
            EXPECT_FALSE(volume.has("QARIN/$" + m.name));
        }
        std::filesystem::remove(meta);
    }
}

TEST_F(SafeReplace, AFaultAtAnyStepLeavesTheOldGroupOrTheNewOne) {
    // Every failing call of each kind among the first six; the road is the same each time, so
    // one round a fault point covers it.
    int failed = 0;
    for (const std::string op : {"create", "write", "rename", "remove"})
    for (std::uint64_t after = 0; after < 6; ++after) {
        TempVolume v;
        ProviderTarget t = target;
        t.volume = &v.files();
        destroyNRTMetaFileProvider();
        NRTMetaFileProviderRecord record;
        record.target = &t;
        NRTMetaFileProvider* p = createNRTMetaFileProvider(record);
        ASSERT_NE(p, nullptr);
        putOldGroup(v);
        v.failOnce(op, after);
        const std::uint32_t result = replaceGroup(*p);
        failed += result != 0;
        v.clearFaults();
        resolveGroup(v);
        expectOldOrNew(v, op + " after " + std::to_string(after));
        if (HasFailure()) break;
    }
    EXPECT_GT(failed, 12);  // most fault points lie on the road
}

TEST_F(SafeReplace, KillingTheWriterBetweenAnyTwoStepsLeavesTheOldGroupOrTheNewOne) {
    // The child reports each file operation on a pipe and waits for the parent's go-ahead;
    // the parent lets it take a given number of steps and kills it.
    class Stepping : public MetaVolumeFiles {
    public:
        Stepping(MetaVolumeFiles& inner, int report, int go) : m_inner(inner), m_report(report), m_go(go) {}
        std::unique_ptr<MetaFileHandle> create(const std::wstring& p) override { return step(), m_inner.create(p); }
        std::unique_ptr<MetaFileHandle> open(const std::wstring& p) override { return m_inner.open(p); }
        bool rename(const std::wstring& a, const std::wstring& b) override { return step(), m_inner.rename(a, b); }
        bool remove(const std::wstring& p) override { return step(), m_inner.remove(p); }
        bool exists(const std::wstring& p) override { return m_inner.exists(p); }

    private:
        void step() {
            char c = 's';
            if (::write(m_report, &c, 1) != 1 || ::read(m_go, &c, 1) != 1) ::_exit(3);
        }
        MetaVolumeFiles& m_inner;
        int m_report, m_go;
    };
    // A kill after each number of steps the replacement can take; the child's road is the same
    // each time, so one round a step count covers it.
    for (int steps = 0; steps < 12; ++steps) {
        TempVolume v;
        putOldGroup(v);
        int report[2], go[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Stepping stepping(v.files(), report[1], go[0]);
            ProviderTarget t = target;
            t.volume = &stepping;
            NRTMetaFileProviderTestAccess::reset();
            NRTMetaFileProviderRecord record;
            record.target = &t;
            NRTMetaFileProvider* p = createNRTMetaFileProvider(record);
            ::_exit(p && replaceGroup(*p) == 0 ? 0 : 2);
        }
        ::close(report[1]);
        ::close(go[0]);
        char c = 0;
        int taken = 0;
        while (taken < steps && ::read(report[0], &c, 1) == 1) {
            ++taken;
            if (::write(go[1], &c, 1) != 1) break;
        }
        if (taken == steps && ::read(report[0], &c, 1) == 1) ::kill(child, SIGKILL);
        ::close(go[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(report[0]);
        resolveGroup(v);
        expectOldOrNew(v, "killed after " + std::to_string(steps) + " steps");
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace NorlWriter
