// Every volume operation interrupted at every file-system step: the operation's own repair and
// the next check-and-repair leave the volume as it was or as the operation leaves it, consistent,
// with no essence lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_safe_replace.h"

#include "writer/volume/vol_ops_commit.h"
#include "writer/volume/vol_ops_contents.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/volume/vol_test_tree.h"

namespace {

using namespace opstest;
using VolumeOps::VolumeCommitOps;
using VolumeOps::VolumeContentsOps;

// What tells two volumes apart for these operations: ids, aliases, key frame and label.
std::string signature(const fs::path& root) {
    ParsedIndex p = parseIndexOf(root);
    std::ostringstream s;
    for (const auto* list : {&p.clips, &p.editlists, &p.components})
        for (const auto& id : *list) s << id << ' ';
    for (const auto& [clip, refs] : p.referers)
        for (const auto& r : refs) s << clip << '>' << r << ' ';
    const std::string alias = slurp(root / "QARIN" / "ALIAS.XML");
    static const std::regex value("value=\"([^\"]*)\"");
    static const std::regex keyFrame("DiscKeyFrame clipId=\"([^\"]*)\"");
    static const std::regex label("UserDiscId value=\"([^\"]*)\"");
    std::set<std::string> values;
    for (auto it = std::sregex_iterator(alias.begin(), alias.end(), value); it != std::sregex_iterator(); ++it)
        values.insert((*it)[1]);
    for (const auto& v : values) s << '"' << v << "\" ";
    const std::string dm = slurp(root / "QARIN" / "DISCMETA.XML");
    std::smatch m;
    if (std::regex_search(dm, m, keyFrame)) s << "key " << m[1] << ' ';
    if (std::regex_search(dm, m, label)) s << "label " << m[1] << ' ';
    if (slurp(root / "QARIN" / "INDEX.XML").find("C0001M02.KLV") != std::string::npos) s << "klv C0001 ";
    const std::string m01 = slurp(root / "QARIN/CLPR/C0001/C0001M01.XML");
    if (m01.find("lastUpdate=\"2027") != std::string::npos) s << "new C0001M01 ";
    s << "klv C5000 " << slurp(root / "QARIN/CLPR/C5000/C5000M02.KLV") << ' ';
    return s.str();
}

std::set<std::string> essenceBytes(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& [bytes, name] : essence(root)) out.insert(bytes);
    return out;
}

struct Op {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::function<std::uint32_t(VolumeManagerImpl&)> run;
};

void noAliases(const fs::path& root) {
    put(root / "QARIN" / "ALIAS.XML",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<aliasList "
                    "xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"") +
            kDisc + "\"><clipTable/><editlistTable/></aliasList>\n");
}


// A volume without an index backup: the next commit writes one once the rest is in place.
void noIndexBackup(const fs::path& root) { fs::remove(root / "QARIN" / "INDEX.BUP"); }

// A kill in the middle of the index backup's write leaves the first part of it.
void tearIndexBackup(const fs::path& root, const char* step, const std::wstring& path) {
    const std::wstring name = L"~INDEX.BUP";
    if (std::string(step) != "createNewFile" || path.size() < name.size() ||
        path.compare(path.size() - name.size(), name.size(), name) != 0)
        return;
    const std::string index = slurp(root / "QARIN" / "INDEX.XML");
    put(root / "QARIN" / "~INDEX.BUP", index.substr(0, index.size() / 2));
}

// C0001 without user metadata in the index (its file stays, as a delete leaves it).
void noUserMeta(const fs::path& root) {
    for (const char* name : {"INDEX.XML", "INDEX.BUP"}) {
        std::string t = slurp(root / "QARIN" / name);
        const std::string meta = "<meta file=\"C0001M02.KLV\" type=\"LM-Klv\"/>";
        t.erase(t.find(meta), meta.size());
        put(root / "QARIN" / name, t);
    }
}


std::int32_t acceptKlv(const MasterMetadata::DataArea& in, const MehfClipParam&, MasterMetadata::DataArea& out) {
    out = in;
    return 0;
}

// The edit-list, M01.XML and user-metadata commits read through the metadata library, the last
// also through the general metadata check.
std::uint32_t withLibrary(const std::function<std::uint32_t()>& run) {
    MetaLibArea area(4 << 20);
    MetaDebugCallbacks quiet{nullptr, quietError, quietDebug};
    metaSetDebugCallbacks(&quiet);
    NorlWriter::MetafilesTestAccess::setGenMetaJudge(acceptKlv);
    const std::uint32_t rc = run();
    NorlWriter::MetafilesTestAccess::setGenMetaJudge(nullptr);
    return rc;
}

const std::vector<Op>& operations() {
    static const std::vector<Op> ops = {
        {"delete clip C0001", nullptr, [](VolumeManagerImpl& o) { return VolumeContentsOps(o).deleteClipFile(L"C0001", 2); }},
        {"delete clip by alias beach", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).deleteClipFile(L"beach", 2); }},
        {"delete component P0001", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).deleteComponentFile(L"P0001", 2); }},
        {"delete edit list cut", nullptr, [](VolumeManagerImpl& o) { return VolumeContentsOps(o).deleteEdlFile(L"cut", 2); }},
        {"delete user metadata C0001", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).deleteUserMetaFile(L"C0001", 2); }},
        {"rename C0001 to C0002 (case 1)", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameClipFile(L"C0001", L"C0002", 2); }},
        {"rename C0001 to interview (case 2)", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameClipFile(L"C0001", L"interview", 2); }},
        {"rename C5000 to sea (case 3)", noAliases,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameClipFile(L"C5000", L"sea", 2); }},
        {"rename beach to C0003 (case 4)", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameClipFile(L"beach", L"C0003", 2); }},
        {"rename beach to sea (case 5)", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameClipFile(L"beach", L"sea", 2); }},
        {"rename P0001 to P0002", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameComponentFile(L"P0001", L"P0002", 2); }},
        {"rename E0001E01 to E0007E01", noAliases,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameEdlFile(L"E0001E01", L"E0007E01", 2); }},
        // The caller's text says 2026; the stored one carries the clock's 2027.
        {"commit clip C0001 M01.XML", nullptr,
         [](VolumeManagerImpl& o) {
             FixedClock clock(kStoreTime);
             return withLibrary([&] { return VolumeCommitOps(o).closeClipNRTMetaFile({L"C0001"}, callerNrtMeta(1, 100)); });
         }},
        {"set volume label", nullptr, [](VolumeManagerImpl& o) { return VolumeCommitOps(o).setVolumeLabel(L"Disc A"); }},
        {"new edit list E0002 take", nullptr,
         [](VolumeManagerImpl& o) {
             return withLibrary([&] {
                 return VolumeCommitOps(o).closeEditlistFile(
                     {L"E0002", 0, 2, L"take"}, editlist(ref(1, "00:00:01:00", "00:00:00:00")), 1);
             });
         }},
        {"new edit list E0002 take, no index backup", noIndexBackup,
         [](VolumeManagerImpl& o) {
             return withLibrary([&] {
                 return VolumeCommitOps(o).closeEditlistFile(
                     {L"E0002", 0, 2, L"take"}, editlist(ref(1, "00:00:01:00", "00:00:00:00")), 1);
             });
         }},
        {"rewrite edit list E0001 cut", nullptr,
         [](VolumeManagerImpl& o) {
             return withLibrary([&] {
                 return VolumeCommitOps(o).closeEditlistFile(
                     {L"E0001", 3, 2, L"cut"}, editlist(ref(2, "00:00:02:00", "00:00:00:00")), 2);
             });
         }},
        {"new user metadata C0001", noUserMeta,
         [](VolumeManagerImpl& o) {
             return withLibrary([&] { return VolumeCommitOps(o).closeUserMetaFile(L"C0001", {L"C0001", 0, 1}, "new"); });
         }},
        {"rewrite user metadata C5000", nullptr,
         [](VolumeManagerImpl& o) {
             return withLibrary([&] { return VolumeCommitOps(o).closeUserMetaFile(L"C5000", {L"C5000", 3, 1}, "new"); });
         }},
        {"rename cut to E0005E01", nullptr,
         [](VolumeManagerImpl& o) { return VolumeContentsOps(o).renameEdlFile(L"cut", L"E0005E01", 2); }},
    };
    return ops;
}

// The files an operation leaves in the QARIN tree, as one digest of every path and its bytes.
std::string treeDigest(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(root / "QARIN"))
        if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), root).string(), slurp(e.path()));
    std::sort(files.begin(), files.end());
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    const auto add = [&](const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    for (const auto& [path, bytes] : files) {
        add(path);
        add(bytes);
    }
    std::ostringstream out;
    out << std::hex << h;
    return out.str();
}

class OpDigestTest : public OpsTest {};

// What each operation writes, byte for byte, as it was written before its documents and commit
// were reworked; an alias list changed by an operation is written by the alias-list serializer
// the clip end uses, and a committed M01.XML is the metadata library's re-reading of the caller's
// text stamped with a fixed clock; a document read from the disc is stored one element a line, and
// an index left without components has no component table. An edit list takes the time of its
// writing, so its files are not compared.
TEST_F(OpDigestTest, EveryOperationWritesTheSameBytesAsBefore) {
    const std::map<std::string, std::string> expected = {
        {"delete clip C0001", "4780bb4dc8b878f2"},
        {"delete clip by alias beach", "64ee38f1f787148d"},
        {"delete component P0001", "97ca82170061723b"},
        {"delete edit list cut", "1d2a42bdd08da0a6"},
        {"delete user metadata C0001", "a95301b61cb2df01"},
        {"rename C0001 to C0002 (case 1)", "5408cd32ddca28c3"},
        {"rename C0001 to interview (case 2)", "1c8102a9b5efb677"},
        {"rename C5000 to sea (case 3)", "7f35026ceb3b4ff"},
        {"rename beach to C0003 (case 4)", "db69dd565146cdba"},
        {"rename beach to sea (case 5)", "ff81807d8985b243"},
        {"rename P0001 to P0002", "9bea08035e7ad3b5"},
        {"rename E0001E01 to E0007E01", "3263dce0fe37e69"},
        {"commit clip C0001 M01.XML", "e22c5ac4dcebc47"},
        {"set volume label", "f35f428dbe60f1bc"},
        {"new user metadata C0001", "91120bca3845950d"},
        {"rewrite user metadata C5000", "d66dd606d3cbbd39"},
        {"rename cut to E0005E01", "4759ad791c1ac16f"},
    };
    for (const Op& op : operations()) {
        SCOPED_TRACE(op.name);
        TearDown();
        SetUp();
        if (op.prepare) op.prepare(m_root);
        ASSERT_EQ(op.run(*m_owner), 0u);
        const auto it = expected.find(op.name);
        if (std::getenv("VOL_OPS_DIGESTS")) std::cout << "{\"" << op.name << "\", \"" << treeDigest(m_root) << "\"},\n";
        if (it != expected.end()) {
            EXPECT_EQ(treeDigest(m_root), it->second);
        }
    }
}

// The failing calls, in groups run as separate tests so that ctest spreads one operation's runs.
struct FaultKind {
    const char* name;
    std::vector<const char*> calls;
};
const std::vector<FaultKind>& faultKinds() {
    static const std::vector<FaultKind> kinds = {
        {"create_write", {"create", "write"}}, {"rename", {"rename"}}, {"remove", {"remove"}}, {"folders", {"mkdir", "rmdir"}}};
    return kinds;
}

class InterruptTest : public OpsTest, public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {
protected:
    void fresh(const Op& op) {
        TearDown();
        SetUp();
        if (op.prepare) op.prepare(m_root);
    }
    std::uint64_t faultCalls() {
        const discfs::State s = state();
        return s.faults.empty() ? 0 : s.faults[0].calls;
    }
};

// One operation and one group of failing calls per test, so that ctest runs them side by side.
// VOL_OPS_OUTCOMES names a file that collects one table row per test.
TEST_P(InterruptTest, EveryStepIsUndoneOrCompleted) {
    const Op& op = operations()[std::get<0>(GetParam())];
    const FaultKind& kind = faultKinds()[std::get<1>(GetParam())];
    SCOPED_TRACE(op.name);
    fresh(op);
    const std::string before = signature(m_root);
    const std::set<std::string> essenceBefore = essenceBytes(m_root);
    ASSERT_EQ(op.run(*m_owner), 0u);
    ASSERT_EQ(consistency(), std::vector<std::string>{});
    const std::string after = signature(m_root);
    const std::set<std::string> essenceAfter = essenceBytes(m_root);
    ASSERT_NE(before, after);
    int tried = 0, undone = 0, completed = 0;
    for (const char* fop : kind.calls) {
        // A lasting failure also fails the clean-up and the operation's own repair; the
        // cleaning steps are removals and renames.
        const bool lasting = std::string(fop) == "rename" || std::string(fop) == "remove";
        for (std::uint64_t times : {1u, 0u}) {
            if (times == 0 && !lasting) continue;
            for (std::uint64_t n = 0; n < 64; ++n) {
                SCOPED_TRACE(std::string(fop) + " call " + std::to_string(n + 1) + (times ? " once" : " on"));
                fresh(op);
                addFault(fop, n, discfs::kErrorAccessDenied, times);
                const std::uint32_t rc = op.run(*m_owner);
                if (faultCalls() <= n) break;  // the operation has fewer such calls
                ++tried;
                change([](discfs::State& s) { s.faults.clear(); });
                // The next mount's check and repair.
                VolumeManagerImpl next(wroot(), m_ids.get());
                EXPECT_EQ(next.checkAndRepairVolume(false), 0u);
                // A failure that outlasts the operation fails its own repair too, which
                // isolates the volume; the next repair must still heal it.
                if (times == 1) {
                    EXPECT_FALSE(state().isolated);
                }
                EXPECT_EQ(consistency(), std::vector<std::string>{}) << "result " << std::hex << rc;
                EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
                const std::string now = signature(m_root);
                if (now == before) {
                    ++undone;
                    EXPECT_EQ(essenceBytes(m_root), essenceBefore);
                } else if (now == after) {
                    ++completed;
                    EXPECT_EQ(essenceBytes(m_root), essenceAfter);
                } else {
                    ADD_FAILURE() << "neither undone nor completed: " << now;
                }
                if (rc == 0) {
                    EXPECT_EQ(now, after);
                }
            }
        }
    }
    if (const char* out = std::getenv("VOL_OPS_OUTCOMES"))
        std::ofstream(out, std::ios::app) << "| " << op.name << " | " << kind.name << " | " << tried << " | "
                                          << undone << " | " << completed << " |\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, InterruptTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, operations().size()),
                                            ::testing::Range<std::size_t>(0, faultKinds().size())));

// The books' side of every removal, rename and cut an operation makes on disk skipped in turn, as
// a kill between the change and its books leaves them: the next check and repair makes the books
// follow the files again. Then the same for the repair itself, of an operation killed half way.
class BooksTest : public InterruptTest {};

TEST_P(BooksTest, ABooksUpdateLostBetweenAChangeAndItsBooksIsMadeGoodByTheRepair) {
    constexpr int kKilled = 42;
    const Op& op = operations()[std::get<0>(GetParam())];
    SCOPED_TRACE(op.name);
    const auto repairAndCompare = [&] {
        change([](discfs::State& s) { s.faults.clear(); });
        VolumeManagerImpl next(wroot(), m_ids.get());
        // Books of a file that is gone, or blocks lost or booked twice: a volume to repair.
        const std::vector<std::string> apart = volume_test::booksMismatches(m_root);
        if (std::any_of(apart.begin(), apart.end(), [](const std::string& m) { return m.rfind("file ", 0) != 0; })) {
            EXPECT_EQ(next.checkVolume(), VolumeManagerImpl::kErrCheck1);
        }
        EXPECT_EQ(next.checkAndRepairVolume(false), 0u);
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    };
    int tried = 0;
    for (std::uint64_t n = 0; n < 64; ++n) {
        SCOPED_TRACE("books update " + std::to_string(n + 1) + " lost");
        fresh(op);
        ASSERT_EQ(discfs::reconcileBooks(root()), 0u);
        addFault("books", n, discfs::kErrorAccessDenied, 1);
        op.run(*m_owner);
        if (faultCalls() <= n) break;
        ++tried;
        repairAndCompare();
    }
    EXPECT_GT(tried, 0);
    // The repair of an operation killed before its middle step, its own books updates lost in turn.
    fresh(op);
    int steps = 0;
    NorlWriter::MetafilesTestAccess::setReplaceStepHook([&](const char*, const std::wstring&) { ++steps; });
    op.run(*m_owner);
    NorlWriter::MetafilesTestAccess::setReplaceStepHook(nullptr);
    for (std::uint64_t n = 0; n < 64; ++n) {
        SCOPED_TRACE("repair's books update " + std::to_string(n + 1) + " lost");
        fresh(op);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            NorlWriter::MetafilesTestAccess::setReplaceStepHook([&](const char*, const std::wstring&) {
                if (++seen == std::max(steps / 2, 1)) ::_exit(kKilled);
            });
            ::_exit(op.run(*m_owner) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        addFault("books", n, discfs::kErrorAccessDenied, 1);
        {
            VolumeManagerImpl next(wroot(), m_ids.get());
            EXPECT_EQ(next.checkAndRepairVolume(false), 0u);
        }
        // The repair's own reconcile comes after its steps.
        const bool more = faultCalls() > n;
        change([](discfs::State& s) { s.faults.clear(); });
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
        if (!more) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, BooksTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, operations().size()),
                                            ::testing::Values<std::size_t>(0)));

// A process killed before any step of an operation's commit (each write, rename and removal of
// its documents and each move it makes inside the content's folder; an index backup's write half
// done) leaves a volume that the next mount's check and repair, in another process, makes as it
// was or as the operation leaves it.
class KillTest : public InterruptTest {};

TEST_P(KillTest, AKillBeforeAnyCommitStepIsUndoneOrCompleted) {
    constexpr int kKilled = 42;
    const Op& op = operations()[std::get<0>(GetParam())];
    SCOPED_TRACE(op.name);
    fresh(op);
    const std::string before = signature(m_root);
    ASSERT_EQ(op.run(*m_owner), 0u);
    const std::string after = signature(m_root);
    bool completed = false;
    for (int step = 1; !completed && step < 100; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        fresh(op);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            NorlWriter::MetafilesTestAccess::setReplaceStepHook([&](const char* name, const std::wstring& path) {
                if (++seen != step) return;
                tearIndexBackup(m_root, name, path);
                ::_exit(kKilled);
            });
            ::_exit(op.run(*m_owner) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_TRUE(WEXITSTATUS(status) == kKilled || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
        completed = WEXITSTATUS(status) == 0;
        VolumeManagerImpl next(wroot(), m_ids.get());
        EXPECT_EQ(next.checkAndRepairVolume(false), 0u);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
        const std::string now = signature(m_root);
        EXPECT_TRUE(now == before || now == after) << now;
        if (completed) {
            EXPECT_EQ(now, after);
        }
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Operations, KillTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, operations().size()),
                                            ::testing::Values<std::size_t>(0)));

}  // namespace
