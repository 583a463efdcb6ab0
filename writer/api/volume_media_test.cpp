// Each volume by its own medium's rules: write-once and rewritable volumes side by side in one
// process, clips recorded onto a write-once volume, the clip limit of each medium, and write
// protection refusing every writer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "platform/discfs/discfs.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/api/rec_record_support.h"
#include "writer/base/exception_test_support.h"
#include "writer/component/comp_test_support.h"
#include "testing/samples/read_whole.h"
#include "writer/api/component_writer.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/api/xml_writer.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/contents_objects.h"
#include "writer/volume/vol_contents_funcs.h"

using namespace NorlWriter;

namespace {

namespace fs = std::filesystem;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOf(in);
}

// The mount record of a write-once disc that the mount check takes as valid.
discfs::MountRecord writeOnceMount() {
    discfs::MountRecord m;
    m.mediumType = 0xD2;
    m.mediaStatus = 1;
    m.volumeStatus = 0x80;
    return m;
}

class Disc {
public:
    explicit Disc(const discfs::MountRecord& mount = {}, std::uint32_t zone1Blocks = 65536) {
        char pattern[] = "/tmp/media_disc_XXXXXX";
        m_root = ::mkdtemp(pattern);
        discfs::State s = discfs::makeState(4096, zone1Blocks);
        s.mount = mount;
        EXPECT_EQ(discfs::formatBlankDisc(m_root, s), 0u);
    }
    ~Disc() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::wstring root() const { return rectest::wide(m_root); }
    const std::string& native() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    discfs::State state() const {
        discfs::State s;
        EXPECT_EQ(discfs::readState(m_root, s), 0u);
        return s;
    }
    void setDirty(bool dirty) const {
        discfs::updateState(m_root, [dirty](discfs::State& s) {
            s.dirty = dirty;
            return 0u;
        });
    }
    std::vector<std::string> clipFolders() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path("QARIN/CLPR"))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string m_root;
};


// A whole component through the exported writer: the code of the first refusal, 0 when none.
std::uint32_t writeComponent(const std::wstring& root) {
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    _Component_Param p{};
    p.namingMode = 1;
    p.umidMode = 1;
    try {
        auto w = ComponentWriter::create(root, L"P0001", p);
        std::uint32_t written = 0;
        w->Write(s.bytes.data(), static_cast<std::uint32_t>(s.bytes.size()), &written);
        w->Close();
    } catch (const NorlWriterException& e) {
        return e.code();
    }
    return 0;
}

std::size_t entriesOf(const std::string& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

void checkQarin(const Disc& disc) {
    std::string text;
    EXPECT_NO_THROW(CheckQarinFile(disc.root(), _Volume_Param{}, text));
}

// The index and its backup list `count` clips in all: the clip the volume holds and copies of its
// entry under other ids and UMIDs, as a disc that took that many clips lists them.
void seedIndex(const Disc& disc, int count) {
    for (const char* name : {"QARIN/INDEX.XML", "QARIN/INDEX.BUP"}) {
        std::string text = readWhole(disc.path(name));
        const std::regex entry("<clip [^>]*clipId=\"C0001\"[\\s\\S]*?</clip>");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, entry)) << text;
        const std::string one = m.str();
        std::string more;
        for (int n = 2; n <= count; ++n) {
            char id[16], mark[16];
            std::snprintf(id, sizeof id, "C%04d", 5000 + n);
            std::snprintf(mark, sizeof mark, "%06X", n);
            std::string copy = std::regex_replace(one, std::regex("C0001"), id);
            // UMIDs of its own: six digits of each one's material number.
            for (std::size_t at = copy.find("umid=\""); at != std::string::npos; at = copy.find("umid=\"", at + 1)) {
                const std::size_t value = at + 6;
                if (copy.compare(value, 44, std::string(44, '0')) != 0) copy.replace(value + 14, 6, mark);
            }
            more += copy + "\n";
        }
        text.insert(static_cast<std::size_t>(m.position() + m.length()), "\n" + more);
        std::FILE* f = std::fopen(disc.path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Each disc holds one recorded clip, and its index and backup `count` clips in all.
void recordOneAndSeed(std::initializer_list<const Disc*> discs, int count) {
    for (const Disc* d : discs) {
        const rectest::Written w = rectest::record(d->root(), L"C0001", rectest::shortD10Clip());
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        seedIndex(*d, count);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Clips recorded onto a write-once disc after the caller's usual first call are kept, and the
// disc is marked dirty; the write-once limit is 1 200 clips, so the 301st is taken.
TEST(VolumeMedia, ClipsOntoAWriteOnceDiscAreKeptAndMarkItDirty) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc disc(writeOnceMount());
    checkQarin(disc);
    const rectest::Written w = rectest::record(disc.root(), L"C0001", rectest::shortD10Clip());
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_TRUE(fs::exists(disc.path("QARIN/CLPR/C0001/C0001V01.MXF")));
    EXPECT_TRUE(fs::exists(disc.path("QARIN/CLPR/C0001/C0001C01.SMI")));
    EXPECT_TRUE(disc.state().dirty);

    seedIndex(disc, 300);
    if (::testing::Test::HasFatalFailure()) return;
    disc.setDirty(false);
    const rectest::Written next = rectest::record(disc.root(), L"", rectest::shortD10Clip());
    EXPECT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
    EXPECT_EQ(disc.clipFolders().size(), 2u);
    EXPECT_TRUE(disc.state().dirty);
}

// A rewritable disc stops at 300 clips, even with a write-once disc open in the same process.
TEST(VolumeMedia, TheClipLimitIsTheMediumsOwn) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc once(writeOnceMount()), rewritable;
    recordOneAndSeed({&once, &rewritable}, 300);
    if (::testing::Test::HasFatalFailure()) return;
    ZymaCtrlVolume holder(once.root());
    ASSERT_TRUE(holder.openVolumeHandle());
    checkQarin(once);
    EXPECT_EQ(ORecordingClip(rewritable.root(), L"", 1).good(), kObjNoFreeId);
    EXPECT_EQ(ORecordingClip(once.root(), L"", 1).good(), 0u);
    EXPECT_EQ(ORecordingClip(rewritable.root(), L"", 1).good(), kObjNoFreeId);
}

// Opening a rewritable volume turns none of a write-once volume's rules off: each operation marks
// its own volume dirty by its own medium.
TEST(VolumeMedia, TwoVolumesOfDifferentMediaInOneProcess) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc once(writeOnceMount()), rewritable;
    for (const Disc* d : {&once, &rewritable}) fs::create_directories(d->path("Dummies"));
    ZymaCtrlVolume a(once.root()), b(rewritable.root());
    ASSERT_TRUE(a.openVolumeHandle());
    ASSERT_TRUE(b.openVolumeHandle());
    EXPECT_TRUE(a.writeOnce());
    EXPECT_FALSE(b.writeOnce());
    EXPECT_TRUE(ZymaCtrlVolume::writeOnceOf(once.native()));
    EXPECT_FALSE(ZymaCtrlVolume::writeOnceOf(rewritable.native()));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        once.setDirty(false);
        rewritable.setDirty(false);
        EXPECT_NO_THROW(CreateGeneralDirectory(rewritable.root(), L"b" + std::to_wstring(round), nullptr));
        EXPECT_NO_THROW(CreateGeneralDirectory(once.root(), L"a" + std::to_wstring(round), nullptr));
        EXPECT_NO_THROW(CreateGeneralDirectory(rewritable.root(), L"c" + std::to_wstring(round), nullptr));
        EXPECT_TRUE(once.state().dirty);
        EXPECT_FALSE(rewritable.state().dirty);
    }
}

// A write-protected volume takes no clip and no user data: both are refused before anything is
// written, as the volume functions refuse it.
TEST(VolumeMedia, WriteProtectionRefusesEveryWriter) {
    ZymaCtrlVolumeTestAccess::reset();
    discfs::MountRecord mount;
    mount.writeProtectReasonFlags = 1;
    Disc disc(mount);
    const std::string before = readWhole(disc.path("QARIN/INDEX.XML"));
    const auto booked = disc.state().extents;  // the blank disc's documents
    const rectest::Written w = rectest::record(disc.root(), L"C0001", rectest::shortD10Clip());
    EXPECT_TRUE(w.raised);
    EXPECT_EQ(w.code, 0x88000013u) << std::hex << w.code << " " << w.message;
    EXPECT_TRUE(disc.clipFolders().empty());

    std::uint32_t code = 0;
    try {
        UserDataWriter::createFile(disc.root(), L"u.bin", 0xC0000000, 0, nullptr, 2, 0, nullptr, false);
    } catch (const NorlWriterException& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 0x88000013u) << std::hex << code;
    EXPECT_FALSE(fs::exists(disc.path("QARIN/USERDATA/u.bin")));
    EXPECT_EQ(writeComponent(disc.root()), 0x88000013u);
    EXPECT_EQ(entriesOf(disc.path("QARIN/CMPTR")), 0u);
    EXPECT_EQ(readWhole(disc.path("QARIN/INDEX.XML")), before);
    EXPECT_EQ(disc.state().extents, booked);
}

using writertest::codeOf;

// Each volume's index is read by its own medium's clip limit, whichever volume's tree check came
// last and on whichever thread: 301 clips read whole on a write-once disc (1 200) and read as
// beyond the limit on a rewritable one (300).
TEST(VolumeMedia, EachIndexIsReadByItsOwnVolumesClipLimit) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc once(writeOnceMount()), rewritable;
    recordOneAndSeed({&once, &rewritable}, 301);
    if (::testing::Test::HasFatalFailure()) return;
    const auto check = [](const Disc& d) {
        std::string text;
        return codeOf([&] { CheckQarinFile(d.root(), _Volume_Param{}, text); });
    };
    // The clips the volume's index lists as the volume manager reads them; -1 when it does not read.
    const auto clipsRead = [](const Disc& d) {
        QarinIndex index(d.root() + L"\\QARIN\\");
        return index.readable() ? static_cast<int>(index.clips().size()) : -1;
    };
    for (const Disc* last : {&rewritable, &once}) {
        SCOPED_TRACE(last == &once ? "write-once checked last" : "rewritable checked last");
        const Disc* first = last == &once ? &rewritable : &once;
        check(*first);
        check(*last);
        EXPECT_EQ(clipsRead(once), 301);
        EXPECT_EQ(clipsRead(rewritable), -1);
        EXPECT_EQ(check(once), 0u);
        EXPECT_NE(check(rewritable), 0u);
    }

    std::atomic<int> wrong{0};
    const auto run = [&](const Disc& d, int clips) {
        for (int i = 0; i < 8; ++i) {
            check(d);
            if (clipsRead(d) != clips) ++wrong;
        }
    };
    std::thread a(run, std::cref(once), 301), b(run, std::cref(rewritable), -1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A volume that a failed repair isolated: the check reports it, every writer refuses it, and a
// later repair that leaves nothing to repair clears it.
TEST(VolumeIsolation, StandsUntilASoundRepairClearsIt) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc disc;
    fs::create_directories(disc.path("Dummies"));
    // User metadata being written beside its clip's own folder: no case mends it, status 3.
    fs::create_directories(disc.path("QARIN/CLPR/C0001"));
    fs::create_directories(disc.path("QARIN/CLPR/~1C0001"));
    std::uint32_t result = 0;
    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), true, &result); }), 0x87000007u);
    ASSERT_TRUE(disc.state().isolated);
    fs::remove(disc.path("QARIN/CLPR/~1C0001"));
    fs::remove(disc.path("QARIN/CLPR/C0001"));

    constexpr std::uint32_t kIsolated = 0x87000007;
    const std::string index = readWhole(disc.path("QARIN/INDEX.XML"));
    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), false, &result); }), kIsolated);
    EXPECT_EQ(writeComponent(disc.root()), kIsolated);
    EXPECT_EQ(entriesOf(disc.path("QARIN/CMPTR")), 0u);
    EXPECT_EQ(readWhole(disc.path("QARIN/INDEX.XML")), index);
    EXPECT_EQ(rectest::record(disc.root(), L"C0001", rectest::shortD10Clip()).code, kIsolated);
    EXPECT_EQ(codeOf([&] { CreateGeneralDirectory(disc.root(), L"d", nullptr); }), kIsolated);
    EXPECT_EQ(codeOf([&] { EditlistWriter::create(disc.root(), L"", 1, 0); }), kIsolated);
    EXPECT_EQ(codeOf([&] {
                  UserDataWriter::createFile(disc.root(), L"u.bin", 0xC0000000, 0, nullptr, 2, 0, nullptr, false);
              }),
              kIsolated);
    EXPECT_TRUE(disc.clipFolders().empty());
    EXPECT_FALSE(fs::exists(disc.path("Dummies/d")));

    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), true, &result); }), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(disc.state().isolated);
    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), false, &result); }), 0u);
    const rectest::Written w = rectest::record(disc.root(), L"C0001", rectest::shortD10Clip());
    EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(codeOf([&] { LockClipFile(disc.root(), L"C0001", true, 1); }), 0u);
    EXPECT_EQ(codeOf([&] { CreateGeneralDirectory(disc.root(), L"d", nullptr); }), 0u);
}

// The read-only attribute of a user-data or general-area file is its owner's write permission:
// set through the name itself (never through a link), it keeps the file from a write open and
// from removal, as a disc's file system does, until it is cleared.
TEST(VolumeUserData, ReadOnlyAttributeKeepsTheFileAsTheDiscDoes) {
    ZymaCtrlVolumeTestAccess::reset();
    // Room enough for the user-data free-space manager.
    Disc disc({}, 200000);
    const std::string outside = disc.native() + "-outside";
    {
        std::FILE* f = std::fopen(outside.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const auto write = [&](bool general, std::uint32_t disposition) {
        return codeOf([&] {
            auto w = UserDataWriter::createFile(disc.root(), L"f.bin", 0xC0000000, 0, nullptr, disposition, 0, nullptr,
                                                general);
            std::uint32_t n = 0;
            w->Write("bytes", 5, &n);
            w->Close();
        });
    };
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "general area" : "user-data area");
        const std::string folder = disc.path(general ? "Dummies" : "QARIN/USERDATA");
        fs::create_directories(folder);
        ASSERT_EQ(write(general, 2), 0u);
        const auto setAttributes = [&](const wchar_t* name, std::uint32_t attributes) {
            return codeOf([&] {
                if (general) SetGeneralFileAttributes(disc.root(), name, attributes);
                else SetUserDataFileAttributes(disc.root(), name, attributes);
            });
        };
        const auto remove = [&] {
            return codeOf([&] {
                if (general) DeleteGeneralFile(disc.root(), L"f.bin");
                else DeleteUserDataFile(disc.root(), L"f.bin");
            });
        };
        EXPECT_EQ(setAttributes(L"f.bin", 1), 0u);
        EXPECT_EQ(fs::status(folder + "/f.bin").permissions() & fs::perms::owner_write, fs::perms::none);
        for (const std::uint32_t disposition : {2u, 3u, 4u, 5u}) EXPECT_NE(write(general, disposition), 0u) << disposition;
        EXPECT_EQ(remove(), 0x8A000004u);
        EXPECT_EQ(readWhole(folder + "/f.bin"), "bytes");
        EXPECT_EQ(setAttributes(L"f.bin", 0x80), 0u);
        EXPECT_EQ(write(general, 3), 0u);
        EXPECT_EQ(remove(), 0u);
        // A link is never changed through, and a name that is not there has no attributes.
        fs::create_symlink(outside, folder + "/link.bin");
        EXPECT_EQ(setAttributes(L"link.bin", 1), 0x8A000005u);
        EXPECT_NE(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);
        EXPECT_EQ(setAttributes(L"none.bin", 1), 0x8A000005u);
    }
    // An empty root is no volume: nothing is opened at the machine's root.
    EXPECT_EQ(codeOf([] { UserDataWriter::createFile(L"", L"f.bin", 0xC0000000, 0, nullptr, 2, 0, nullptr, false); }),
              0x88000010u);
    fs::remove(outside);
}

// An edit-list folder that is not there is an empty one; one that is there and cannot be listed
// is a failed check.
TEST(VolumeIsolation, AnAbsentContentsFolderIsAnEmptyOne) {
    ZymaCtrlVolumeTestAccess::reset();
    Disc disc;
    const rectest::Written w = rectest::record(disc.root(), L"C0001", rectest::shortD10Clip());
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    fs::remove(disc.path("QARIN/EDTR"));
    std::uint32_t result = 1;
    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), true, &result); }), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(codeOf([&] { RenameClipFile(disc.root(), L"C0001", L"shore", 2); }), 0u);
    EXPECT_EQ(codeOf([&] { DeleteClipFile(disc.root(), L"shore", 2); }), 0u);
    EXPECT_TRUE(disc.clipFolders().empty());
    EXPECT_FALSE(disc.state().isolated);

    std::FILE* f = std::fopen(disc.path("QARIN/EDTR").c_str(), "wb");  // there, and no folder
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(codeOf([&] { CheckVolume(disc.root(), false, &result); }), 0x87000006u);
}

}  // namespace
