#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include "platform/discfs/control_codes.h"
#include "platform/discfs/discfs.h"
#include "testing/samples/read_whole.h"

namespace discfs {
namespace {

namespace fs = std::filesystem;

class DiscfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("discfs-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string root() const { return m_root.string(); }
    std::string at(const std::string& rel) const { return (m_root / rel).string(); }
    std::shared_ptr<Volume> openVolume() {
        std::uint32_t error = 0;
        auto v = Volume::open(root(), error);
        EXPECT_EQ(error, 0u);
        return v;
    }
    void addFault(const std::string& op, std::uint64_t after, std::uint32_t error, std::uint64_t times) {
        ASSERT_EQ(updateState(root(), [&](State& s) -> std::uint32_t {
                      s.faults.push_back({op, after, error, times, 0});
                      return 0;
                  }),
                  0u);
    }
    fs::path m_root;
};

TEST_F(DiscfsTest, RootsThatAreNoVolume) {
    std::uint32_t error = 0;
    EXPECT_EQ(Volume::open("", error), nullptr);
    EXPECT_EQ(error, kErrorNotReady);
    EXPECT_EQ(Volume::open("relative/disc", error), nullptr);  // never the current folder
    EXPECT_EQ(error, kErrorNotReady);
    EXPECT_EQ(Volume::open(root(), error), nullptr);  // a folder without state
    EXPECT_EQ(error, kErrorUnrecognizedVolume);
    EXPECT_EQ(Volume::open(at("missing"), error), nullptr);
    EXPECT_EQ(error, kErrorPathNotFound);

    State s = makeState(1024, 4096);
    s.mounted = false;
    ASSERT_EQ(format(root(), s), 0u);
    EXPECT_EQ(Volume::open(root() + "/", error), nullptr);
    EXPECT_EQ(error, kErrorNotReady);
}

TEST(DiscfsState, RoundTripAndDamagedTexts) {
    State s = makeState(1024, 4096, 8192);
    s.defects.push_back({1, 40, 3});
    s.extents["QARIN/CLPR/C0001/C0001V01.MXF"] = {{1, 0, 32}, {2, 64, 10}};
    s.faults.push_back({"write", 2, 23, 1, 1});
    s.mount.mediumType = 0xD2;
    s.generation = 77;
    State back;
    ASSERT_EQ(parse(serialize(s), back), 0u);
    EXPECT_EQ(serialize(back), serialize(s));

    const std::string head = "discfs 1\nzone 0 64\nzone 1 4096\n";
    const char* bad[] = {
        "",                                            // no header
        "discfs 2\nzone 0 1\nzone 1 1\n",              // another version
        "discfs 1\nzone 0 64\n",                       // one zone
        "discfs 1\nzone 0 64\nzone 1 134217729\n",     // zone beyond the bound
        "discfs 1\nzone 0 64\nzone 0 64\n",            // zone twice
        "discfs 1\nzone 0 1\nzone 1 1\nzone 2 1\nzone 3 1\n",
    };
    for (const char* text : bad) EXPECT_EQ(parse(text, back), kErrorInvalidData) << text;
    const char* badLines[] = {
        "free 1 4000 97",                  // past the zone's end
        "free 1 0 0",                      // empty run
        "free 7 0 1",                      // no such zone
        "free 1 0xFFFFFFFF 0xFFFFFFFF",    // sum overflows 32 bits
        "defect 1 99999999999999999999 1", // not a 64-bit number
        "extent 1 0 1 ../outside",
        "extent 1 0 1 /absolute",
        "mount 0 0 0 0x100 0 0",
        "fault write 1 0 1 0",             // error 0 would inject nothing
        "mounted 2",
        "zone 2 64 extra",
        "colour blue",
    };
    for (const char* line : badLines) EXPECT_EQ(parse(head + line + "\n", back), kErrorInvalidData) << line;
}

TEST(DiscfsState, AllocateAndReleaseKeepRunsSorted) {
    State s = makeState(64, 1000);
    allocate(s, {1, 100, 50});
    allocate(s, {1, 0, 10});
    ASSERT_EQ(s.freeRuns.size(), 3u);  // zone 0, then 10..100 and 150..1000 of zone 1
    EXPECT_EQ(s.freeRuns[1], (Area{1, 10, 90}));
    EXPECT_EQ(s.freeRuns[2], (Area{1, 150, 850}));
    release(s, {1, 100, 50});
    EXPECT_EQ(s.freeRuns[1], (Area{1, 10, 990}));
    release(s, {1, 990, 20});  // beyond the zone: ignored
    EXPECT_EQ(s.freeRuns.size(), 2u);
}

TEST_F(DiscfsTest, VolumeControlCodes) {
    State s = makeState(96, 1000, 500);
    s.freeRuns = {{1, 0, 40}, {1, 100, 3}};
    s.defects = {{1, 2, 1}};
    ASSERT_EQ(format(root(), s), 0u);
    auto v = openVolume();
    ASSERT_TRUE(v);
    std::uint32_t got = 0;

    MY_ZYMA_ZONE_INFORMATION_BUFFER zones{};
    ASSERT_EQ(v->control(ZYMACTL_GET_VOLUME_ZONE_INFORMATION, nullptr, 0, &zones, sizeof zones, got), 0u);
    EXPECT_EQ(zones.TotalZoneCount, 3u);
    EXPECT_EQ(zones.Zones[2].ZoneId, 2u);
    EXPECT_EQ(zones.Zones[2].NumberOfBlocks, 500u);

    std::uint32_t zone = 1;
    std::vector<std::uint8_t> bitmap(bitmapBytes(1000) + 16);
    EXPECT_EQ(v->control(ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP, &zone, 4, bitmap.data(), 20, got),
              kErrorInsufficientBuffer);
    ASSERT_EQ(v->control(ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP, &zone, 4, bitmap.data(),
                         static_cast<std::uint32_t>(bitmap.size()), got),
              0u);
    EXPECT_EQ(got, 12u + 125u);
    ZYMA_SPACE_BITMAP_HEAD head{};
    std::memcpy(&head, bitmap.data(), 12);
    EXPECT_EQ(head.ZoneId, 1u);
    EXPECT_EQ(head.NumberOfBlocks, 1000u);
    EXPECT_EQ(bitmap[12 + 0], 0xFF);
    EXPECT_EQ(bitmap[12 + 4], 0xFF);
    EXPECT_EQ(bitmap[12 + 5], 0x00);                // blocks 40..47
    EXPECT_EQ(bitmap[12 + 12], 0x70);               // blocks 100..102
    ASSERT_EQ(v->control(ZYMACTL_GET_DEFECTED_SPACE_BITMAP, &zone, 4, bitmap.data(),
                         static_cast<std::uint32_t>(bitmap.size()), got),
              0u);
    EXPECT_EQ(bitmap[12 + 0], 0x04);
    zone = 9;
    EXPECT_EQ(v->control(ZYMACTL_GET_DEFECTED_SPACE_BITMAP, &zone, 4, bitmap.data(),
                         static_cast<std::uint32_t>(bitmap.size()), got),
              kErrorInvalidParameter);

    const std::int32_t reserve[2] = {15, 1};
    const std::uint32_t policy = 3, version = 6;
    EXPECT_EQ(v->control(ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED, nullptr, 0, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_RESERVE_FILE_CREATION, reserve, 8, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_RESERVE_FILE_CREATION, reserve, 4, nullptr, 0, got), kErrorInvalidParameter);
    EXPECT_EQ(v->control(ZYMACTL_MARK_VOLUME_DIRTY, &policy, 4, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_SET_VOLUME_FS_VERSION, &version, 4, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_MARK_VOLUME_ISOLATED, nullptr, 0, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER, nullptr, 0, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_GET_FILE_ALLOCATION, nullptr, 0, nullptr, 0, got), kErrorInvalidFunction);
    EXPECT_EQ(v->control(0x12345, nullptr, 0, nullptr, 0, got), kErrorInvalidFunction);
    State after;
    ASSERT_EQ(readState(root(), after), 0u);
    EXPECT_EQ(after.privilegedCount, 1u);
    EXPECT_TRUE(after.privilegedShared);
    EXPECT_EQ(after.reservedFiles, 15u);
    EXPECT_TRUE(after.dirty);
    EXPECT_EQ(after.dirtyPolicy, 3);
    EXPECT_EQ(after.fsVersion, 6);
    EXPECT_TRUE(after.isolated);
    EXPECT_EQ(after.writeRotationCounter, 1u);
    EXPECT_EQ(v->control(ZYMACTL_EXIT_PRIVILEGED_MODE, nullptr, 0, nullptr, 0, got), 0u);
    EXPECT_EQ(v->control(ZYMACTL_EXIT_PRIVILEGED_MODE, nullptr, 0, nullptr, 0, got), kErrorInvalidFunction);

    // Another disc in the drive: the old handle is stale.
    ASSERT_EQ(format(root(), makeState(96, 1000)), 0u);
    EXPECT_EQ(v->control(ZYMACTL_ENTER_PRIVILEGED_MODE, nullptr, 0, nullptr, 0, got), kErrorMediaChanged);
    MountRecord mount;
    EXPECT_EQ(v->mountInformation(mount), kErrorMediaChanged);
}

TEST_F(DiscfsTest, FaultTableFailsTheChosenCalls) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    addFault("write", 2, kErrorCrc, 1);
    addFault("rename", 0, kErrorAccessDenied, 0);
    addFault("ZYMACTL_MARK_VOLUME_ISOLATED", 1, kErrorNotReady, 2);
    File f;
    ASSERT_EQ(f.open(at("a.bin"), kRead | kWrite, Disposition::CreateAlways), 0u);
    const char data[] = "0123456789";
    std::uint64_t done = 0;
    EXPECT_EQ(f.write(data, 10, done), 0u);
    EXPECT_EQ(f.write(data, 10, done), 0u);
    EXPECT_EQ(f.write(data, 10, done), kErrorCrc);
    EXPECT_EQ(done, 5u);  // torn
    EXPECT_EQ(f.write(data, 10, done), 0u);
    std::uint64_t size = 0;
    ASSERT_EQ(f.size(size), 0u);
    EXPECT_EQ(size, 35u);
    f.close();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(renameFile(at("a.bin"), at("b.bin")), kErrorAccessDenied);
    EXPECT_TRUE(fs::exists(at("a.bin")));

    auto v = openVolume();
    std::uint32_t got = 0;
    const std::uint32_t expected[] = {0, kErrorNotReady, kErrorNotReady, 0};
    for (std::uint32_t e : expected) EXPECT_EQ(v->control(ZYMACTL_MARK_VOLUME_ISOLATED, nullptr, 0, nullptr, 0, got), e);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.faults[0].calls, 4u);
}

// Another process changes the file under the same lock; this process must see each change, and
// a damaged text after a good one.
TEST_F(DiscfsTest, EveryReadSeesTheFileAsItIsNow) {
    State first = makeState(64, 4096);
    first.generation = 7;
    ASSERT_EQ(format(root(), first), 0u);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.generation, 7u);
    const std::string path = at(kStateFileName);
    State other = first;
    other.generation = 8;
    other.faults.push_back({"write", 0, kErrorCrc, 1, 0});
    std::ofstream(path, std::ios::trunc) << serialize(other);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.generation, 8u);
    File f;
    ASSERT_EQ(f.open(at("a.bin"), kRead | kWrite, Disposition::CreateAlways), 0u);
    std::uint64_t done = 0;
    EXPECT_EQ(f.write("ab", 2, done), kErrorCrc);
    f.close();
    std::ofstream(path, std::ios::trunc) << "discfs 1\nzone 0 64\n";
    EXPECT_EQ(readState(root(), s), kErrorUnrecognizedVolume);
    EXPECT_EQ(updateState(root(), [](State&) -> std::uint32_t { return 0; }), kErrorUnrecognizedVolume);
    std::ofstream(path, std::ios::trunc) << serialize(first);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.generation, 7u);
    EXPECT_TRUE(s.faults.empty());
}

// A store keeps what it stored as the last read, so it must be what a parse of the file gives:
// each state, once stored, reads back as a fresh parse of the file reads it, a state that breaks
// a rule of the format as unrecognised.
TEST_F(DiscfsTest, WhatAStoreKeepsIsWhatAFreshParseReads) {
    const auto varied = [] {
        std::vector<State> states;
        State s = makeState(1024, 4096, 8192);
        s.generation = 1;  // a format draws one for 0
        states.push_back(s);
        s.fsName = "OTHERFS";
        s.mounted = false;
        s.generation = ~std::uint64_t{0};
        s.mount = {0xFFFFFFFF, 1, 2, 0xD2, 0xFF, 0x40};
        allocate(s, {1, 100, 50});
        allocate(s, {2, 0, 8192});
        s.defects = {{1, 40, 3}, {1, 50, 2}};
        s.extents["QARIN/CLPR/C0001/C0001V01.MXF"] = {{1, 100, 30}, {1, 130, 20}};
        s.extents["name with  spaces.bin"] = {{0, 0, 1}};
        s.extents[std::string(kMaxPathBytes, 'p')] = {{0, 1023, 1}};
        s.writeRotationCounter = 9;
        s.privilegedCount = 0xFFFFFFFF;
        s.privilegedShared = s.isolated = s.dirty = true;
        s.dirtyPolicy = 0xFF;
        s.fsVersion = 2;
        s.reservedFiles = 3;
        s.reservedDirectories = ~std::uint64_t{0};
        s.faults = {{"write", 2, kErrorCrc, 1, 1}, {"ZYMACTL_GET_FILE_ALLOCATION", 0, 0xFFFFFFFF, 0, 7}};
        states.push_back(s);
        release(s, {1, 100, 50});
        s.extents.erase("QARIN/CLPR/C0001/C0001V01.MXF");
        for (std::uint32_t i = 0; i < 600; ++i) s.extents["QARIN/CLPR/C0002/C0002V01.MXF"].push_back({1, i * 4, 2});
        s.zones.pop_back();
        s.freeRuns = {{0, 0, 1024}};
        s.faults.assign(kMaxFaults, {std::string(64, 'o'), 0, 1, 0, 0});
        states.push_back(s);
        return states;
    };
    const auto fileText = [&](const char* name = kStateFileName) {
        std::ifstream in(at(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::vector<State> states = varied();
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        const State& s = states[i];
        State back;
        ASSERT_EQ(parse(serialize(s), back), 0u);
        EXPECT_TRUE(sameState(back, s));
        ASSERT_EQ(format(root(), s), 0u);
        State kept;
        ASSERT_EQ(readState(root(), kept), 0u);
        EXPECT_TRUE(sameState(kept, s));
        // A change stored through an update, then read back, as another process would read it.
        ASSERT_EQ(updateState(root(), [](State& t) -> std::uint32_t {
                      ++t.writeRotationCounter;
                      t.extents["new.bin"].push_back(t.freeRuns.front());
                      allocate(t, t.freeRuns.front());
                      return 0;
                  }),
                  0u);
        ASSERT_EQ(readState(root(), kept), 0u);
        ASSERT_EQ(parseVolume(fileText(), fileText(kJournalFileName), back), 0u);
        EXPECT_TRUE(sameState(kept, back));
    }

    // Stored as given, read as a parse reads them: merged and sorted, or refused.
    const std::function<void(State&)> shapes[] = {
        [](State& s) { s.freeRuns = {{1, 50, 10}, {1, 0, 50}, {1, 55, 1}}; },
        [](State& s) { s.defects = {{1, 7, 1}, {1, 3, 4}}; },
        [](State& s) { s.extents["empty.bin"]; },
        [](State& s) { s.fsName = std::string(33, 'n'); },
        [](State& s) { s.fsName = "two words"; },
        [](State& s) { s.fsName.clear(); },
        [](State& s) { s.zones.pop_back(); },
        [](State& s) { s.zones.push_back({3, 1}); },
        [](State& s) { s.zones[1].blocks = 0; },
        [](State& s) { s.zones[1].blocks = kMaxZoneBlocks + 1; },
        [](State& s) { s.zones[1].id = 0; },
        [](State& s) { s.freeRuns.push_back({1, 4000, 200}); },
        [](State& s) { s.defects.push_back({7, 0, 1}); },
        [](State& s) { s.extents["a.bin"] = {{1, 0, 0}}; },
        [](State& s) { s.extents["../outside"] = {{1, 0, 1}}; },
        [](State& s) { s.extents[" leading"] = {{1, 0, 1}}; },
        [](State& s) { s.extents["line\nbreak"] = {{1, 0, 1}}; },
        [](State& s) { s.extents[std::string(kMaxPathBytes + 1, 'p')] = {{1, 0, 1}}; },
        [](State& s) { s.faults.push_back({"write", 0, 0, 1, 0}); },
        [](State& s) { s.faults.push_back({"two words", 0, 5, 1, 0}); },
        [](State& s) { s.faults.push_back({std::string(65, 'o'), 0, 5, 1, 0}); },
        [](State& s) { s.faults.assign(kMaxFaults + 1, {"write", 0, 5, 1, 0}); },
        // Past the size bound of the text, within every other bound.
        [](State& s) {
            for (int i = 0; i < 70000; ++i) s.extents[std::to_string(i) + std::string(1000, 'p')] = {{1, 0, 1}};
        },
    };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(i);
        State s = makeState(64, 4096);
        shapes[i](s);
        ASSERT_EQ(format(root(), s), 0u);
        State fresh, kept;
        const std::uint32_t parsed = parse(fileText(), fresh);
        ASSERT_EQ(readState(root(), kept), parsed ? kErrorUnrecognizedVolume : 0u);
        if (!parsed) {
            EXPECT_TRUE(sameState(kept, fresh));
        }
    }
}

TEST_F(DiscfsTest, AnUpdateStoresTheStateOnlyWhenItChanged) {
    State first = makeState(64, 4096);
    first.defects.push_back({1, 10, 2});
    first.extents["a.bin"] = {{1, 20, 4}};
    first.faults.push_back({"write", 0, kErrorCrc, 1, 0});
    ASSERT_EQ(format(root(), first), 0u);
    const std::string path = at(kStateFileName);
    const auto text = [&](const std::string& file) {
        std::ifstream in(file);
        return vdntest::restOf(in);
    };
    // A change that changes nothing leaves the files as they are, a note in the state too.
    std::ofstream(path, std::ios::app) << "# kept\n";
    const std::string noted = text(path);
    EXPECT_EQ(updateState(root(), [](State& s) -> std::uint32_t { return s.dirty ? 1 : 0; }), 0u);
    EXPECT_EQ(text(path), noted);
    EXPECT_FALSE(fs::exists(at(kJournalFileName)));

    const std::function<void(State&)> changes[] = {
        [](State& s) { s.fsName = "OTHER"; },
        [](State& s) { s.mounted = false; },
        [](State& s) { s.generation += 1; },
        [](State& s) { s.mount.mountStatus = 3; },
        [](State& s) { s.mount.writeProtectReasonFlags = 1; },
        [](State& s) { s.mount.accessMode = 2; },
        [](State& s) { s.mount.mediumType = 0x11; },
        [](State& s) { s.mount.mediaStatus = 1; },
        [](State& s) { s.mount.volumeStatus = 4; },
        [](State& s) { s.zones[1].blocks = 8192; },
        [](State& s) { s.freeRuns[0].count -= 1; },
        [](State& s) { s.defects[0].start = 11; },
        [](State& s) { s.extents["a.bin"][0].count = 5; },
        [](State& s) { s.extents["b.bin"] = {{1, 40, 1}}; },
        [](State& s) { s.writeRotationCounter = 9; },
        [](State& s) { s.privilegedCount = 1; },
        [](State& s) { s.privilegedShared = true; },
        [](State& s) { s.isolated = true; },
        [](State& s) { s.dirty = true; },
        [](State& s) { s.dirtyPolicy = 1; },
        [](State& s) { s.fsVersion = 2; },
        [](State& s) { s.reservedFiles = 3; },
        [](State& s) { s.reservedDirectories = 4; },
        [](State& s) { s.faults[0].calls = 1; },
        [](State& s) { s.faults[0].op = "read"; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        State expected;
        ASSERT_EQ(readState(root(), expected), 0u);
        changes[i](expected);
        ASSERT_EQ(updateState(root(), [&](State& s) -> std::uint32_t {
                      changes[i](s);
                      return 0;
                  }),
                  0u);
        // As another process reads it: the state and its journal.
        State read;
        ASSERT_EQ(parseVolume(text(path), text(at(kJournalFileName)), read), 0u);
        EXPECT_TRUE(sameState(read, expected));
    }
}

TEST_F(DiscfsTest, FilesOnAndOffAVolume) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    ASSERT_EQ(makeFolder(at("QARIN")), 0u);
    EXPECT_EQ(makeFolder(at("QARIN")), 183u);
    File f;
    EXPECT_EQ(f.open("QARIN/x", kWrite, Disposition::CreateAlways), kErrorPathNotFound);  // relative
    EXPECT_EQ(f.open(at(kStateFileName), kRead, Disposition::OpenExisting), kErrorAccessDenied);
    EXPECT_EQ(f.open(at("QARIN"), kRead, Disposition::OpenExisting), kErrorAccessDenied);
    EXPECT_EQ(f.open(at("QARIN/none"), kRead, Disposition::OpenExisting), kErrorFileNotFound);
    EXPECT_EQ(f.open(at("NOPE/none"), kRead, Disposition::OpenExisting), kErrorPathNotFound);

    // Made past the stand-in, as a volume of an older build holds its files: no books.
    std::ofstream(at("QARIN/A.XML")) << std::string(5000, 'x');
    ASSERT_EQ(f.open(at("QARIN/A.XML"), kRead | kWrite, Disposition::OpenExisting), 0u);
    std::uint64_t done = 0;
    std::uint32_t got = 0;
    std::uint8_t alloc[64] = {};
    ASSERT_EQ(f.control(ZYMACTL_GET_FILE_ALLOCATION, nullptr, 0, alloc, 16, got), 0u);
    ZYMA_ALLOCATION_AREA area{};
    std::memcpy(&area, alloc + 4, 12);
    EXPECT_EQ(alloc[0], 1u);
    EXPECT_EQ(area.NumberOfBlocks, 3u);  // from the length alone
    const ZYMA_ADD_FILE_ALLOCATION_INPUT add{1, 0, 64, 100};
    ASSERT_EQ(f.control(ZYMACTL_ADD_FILE_ALLOCATION, &add, 16, nullptr, 0, got), 0u);
    const ZYMA_ADD_FILE_ALLOCATION_INPUT outside{1, 0, 4000, 100};
    EXPECT_EQ(f.control(ZYMACTL_ADD_FILE_ALLOCATION, &outside, 16, nullptr, 0, got), kErrorInvalidParameter);
    const ZYMA_REALLOCATE_FILE_RANGE_INPUT move{10, 1, 1000, 20};
    ASSERT_EQ(f.control(ZYMACTL_REALLOCATE_FILE_RANGE, &move, 16, nullptr, 0, got), 0u);
    const ZYMA_REALLOCATE_FILE_RANGE_INPUT past{90, 1, 2000, 20};
    EXPECT_EQ(f.control(ZYMACTL_REALLOCATE_FILE_RANGE, &past, 16, nullptr, 0, got), kErrorInvalidParameter);
    ASSERT_EQ(f.control(ZYMACTL_GET_FILE_ALLOCATION, nullptr, 0, alloc, sizeof alloc, got), 0u);
    EXPECT_EQ(got, 4u + 3 * 12u);
    ZYMA_ALLOCATION_AREA areas[3];
    std::memcpy(areas, alloc + 4, sizeof areas);
    EXPECT_EQ(areas[0].BlockOffset, 64u);
    EXPECT_EQ(areas[0].NumberOfBlocks, 10u);
    EXPECT_EQ(areas[1].BlockOffset, 1000u);
    EXPECT_EQ(areas[2].BlockOffset, 94u);
    EXPECT_EQ(areas[2].NumberOfBlocks, 70u);
    ASSERT_EQ(f.seek(4998), 0u);
    char tail[8] = {};
    ASSERT_EQ(f.read(tail, sizeof tail, done), 0u);
    EXPECT_EQ(done, 2u);
    f.close();

    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.freeRuns.size(), 5u);  // zone 0; zone 1 cut at 64..74, 94..164, 1000..1020

    std::ofstream(at("QARIN/B.XML")) << "old";
    EXPECT_EQ(renameFile(at("QARIN/A.XML"), at("QARIN/B.XML")), 183u);
    ASSERT_EQ(renameFile(at("QARIN/A.XML"), at("QARIN/C.XML")), 0u);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.extents.count("QARIN/C.XML"), 1u);
    ASSERT_EQ(removeFile(at("QARIN/C.XML")), 0u);
    EXPECT_EQ(removeFile(at("QARIN/C.XML")), kErrorFileNotFound);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_TRUE(s.extents.empty());
    EXPECT_EQ(s.freeRuns.size(), 2u);  // all blocks back
    EXPECT_EQ(removeFolder(at("QARIN")), 145u);

    // Off any volume a file works, but has no allocation to tell.
    const std::string plain = (fs::temp_directory_path() / ("discfs-plain-" + std::to_string(::getpid()))).string();
    File g;
    ASSERT_EQ(g.open(plain, kWrite, Disposition::CreateAlways), 0u);
    EXPECT_EQ(g.control(ZYMACTL_GET_FILE_ALLOCATION, nullptr, 0, alloc, 16, got), kErrorInvalidFunction);
    g.close();
    EXPECT_EQ(removeFile(plain), 0u);
}

// A file cut shorter gives back the blocks behind its new end; a longer end books the blocks up
// to it, right behind the file's last extent.
TEST_F(DiscfsTest, SettingTheEndGivesBackTheBlocksBehindIt) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    ASSERT_EQ(makeFolder(at("QARIN")), 0u);
    File f;
    ASSERT_EQ(f.open(at("QARIN/V.MXF"), kWrite, Disposition::CreateNew), 0u);
    std::uint32_t got = 0;
    for (const ZYMA_ADD_FILE_ALLOCATION_INPUT& add : {ZYMA_ADD_FILE_ALLOCATION_INPUT{1, 0, 64, 2},
                                                      ZYMA_ADD_FILE_ALLOCATION_INPUT{1, 0, 200, 8}})
        ASSERT_EQ(f.control(ZYMACTL_ADD_FILE_ALLOCATION, &add, 16, nullptr, 0, got), 0u);
    const struct {
        std::uint64_t end;
        std::vector<Area> extents, freeRuns;
    } steps[] = {
        {30000, {{1, 64, 2}, {1, 200, 13}}, {{0, 0, 64}, {1, 0, 64}, {1, 66, 134}, {1, 213, 3883}}},
        {4097, {{1, 64, 2}, {1, 200, 1}}, {{0, 0, 64}, {1, 0, 64}, {1, 66, 134}, {1, 201, 3895}}},
        {4096, {{1, 64, 2}}, {{0, 0, 64}, {1, 0, 64}, {1, 66, 4030}}},
        {0, {}, {{0, 0, 64}, {1, 0, 4096}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.end);
        ASSERT_EQ(f.seek(step.end), 0u);
        ASSERT_EQ(f.setEnd(), 0u);
        State s;
        ASSERT_EQ(readState(root(), s), 0u);
        EXPECT_EQ(s.extents.count("QARIN/V.MXF") ? s.extents["QARIN/V.MXF"] : std::vector<Area>{}, step.extents);
        EXPECT_EQ(s.freeRuns, step.freeRuns);
    }
}

// Paths that start on a volume and lead off it, by ".." steps or through a link folder, are
// refused by every operation; the files outside stay as they were.
TEST_F(DiscfsTest, PathsThatLeaveTheVolumeAreRefused) {
    const std::string vol = at("vol");
    ASSERT_TRUE(fs::create_directories(vol + "/QARIN/CLPR"));
    ASSERT_EQ(format(vol, makeState(64, 4096)), 0u);
    std::ofstream(at("victim")) << "outside";
    fs::create_directory_symlink(m_root, vol + "/link");
    fs::create_directory_symlink(m_root, vol + "/QARIN/CLPR/deep");
    const std::string escapes[] = {
        vol + "/QARIN/CLPR/../../../victim",
        vol + "/QARIN/CLPR/~../../../../../victim",
        vol + "/./QARIN/../../victim",
        vol + "/link/victim",
        vol + "/QARIN/CLPR/deep/victim",
    };
    for (const std::string& path : escapes) {
        SCOPED_TRACE(path);
        File f;
        EXPECT_EQ(f.open(path, kRead, Disposition::OpenExisting), kErrorAccessDenied);
        EXPECT_EQ(f.open(path, kWrite, Disposition::CreateAlways), kErrorAccessDenied);
        EXPECT_EQ(removeFile(path), kErrorAccessDenied);
        EXPECT_EQ(renameFile(path, vol + "/QARIN/moved"), kErrorAccessDenied);
        EXPECT_EQ(renameFile(vol + "/QARIN/CLPR", path + "-new"), kErrorAccessDenied);
        EXPECT_EQ(makeFolder(path + "-dir"), kErrorAccessDenied);
        EXPECT_EQ(removeFolder(path), kErrorAccessDenied);
    }
    std::ifstream in(at("victim"));
    EXPECT_EQ(vdntest::restOf(in), "outside");
    EXPECT_FALSE(fs::exists(at("victim-new")) || fs::exists(at("victim-dir")));

    // ".." steps that stay on the volume, and paths on no volume, work as before.
    File g;
    ASSERT_EQ(g.open(vol + "/QARIN/CLPR/../A.XML", kWrite, Disposition::CreateNew), 0u);
    g.close();
    EXPECT_TRUE(fs::exists(vol + "/QARIN/A.XML"));
    EXPECT_EQ(removeFile(vol + "/QARIN/CLPR/../A.XML"), 0u);
    EXPECT_EQ(removeFile(vol + "/link"), 0u);  // the link itself lies on the volume
    EXPECT_TRUE(fs::exists(at("victim")));
    ASSERT_EQ(renameFile(at("victim"), at("x/../victim2")), 0u);
    EXPECT_EQ(renameFile(at("victim2"), at("victim")), 0u);
}

// A hold keeps other processes out of the volume until it ends; the holder's own calls, from any
// of its threads, go on. The state file must be a regular file.
TEST_F(DiscfsTest, AHoldKeepsOtherProcessesOut) {
    ASSERT_EQ(format(root(), makeState(1024, 40000)), 0u);
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    // The other process is started before the hold, so it shares none of it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        if (::read(go[0], &c, 1) != 1) std::_Exit(1);
        State s;
        c = readState(root(), s) == 0 && s.isolated ? 'd' : 'x';  // waits for the hold to end
        (void)!::write(done[1], &c, 1);
        std::_Exit(0);
    }
    auto hold = std::make_unique<VolumeHold>(root());
    ASSERT_EQ(hold->error(), 0u);
    char c = 'g';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    // The holder goes on, from this thread and from another, and may hold again.
    std::thread other([&] { EXPECT_EQ(updateState(root(), [](State& s) { s.isolated = true; return 0u; }), 0u); });
    other.join();
    State mine;
    EXPECT_EQ(readState(root(), mine), 0u);
    EXPECT_TRUE(mine.isolated);
    {
        VolumeHold nested(root());
        EXPECT_EQ(nested.error(), 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::fcntl(done[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(::read(done[0], &c, 1), -1) << "the other process read the state during the hold";
    hold.reset();
    ::fcntl(done[0], F_SETFL, 0);
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    EXPECT_EQ(c, 'd');
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);

    // A link in place of the state is no volume.
    fs::rename(at(kStateFileName), at("elsewhere"));
    fs::create_symlink(at("elsewhere"), at(kStateFileName));
    std::uint32_t error = 0;
    EXPECT_EQ(Volume::open(root(), error), nullptr);
    EXPECT_EQ(error, kErrorUnrecognizedVolume);
}

// What a volume holds under a file's name is opened only when it is a regular file: a link is
// never followed and a FIFO never waited on. A fresh create replaces the link itself; the file
// it names, off the volume, stays as it was. The state's own temporary is made the same way.
TEST_F(DiscfsTest, LinksAndFifosOnAVolumeAreNeverOpened) {
    const std::string vol = at("vol");
    ASSERT_TRUE(fs::create_directories(vol + "/QARIN"));
    ASSERT_EQ(format(vol, makeState(64, 4096)), 0u);
    const std::string victim = at("victim");
    std::ofstream(victim) << "outside";
    const auto victimState = [&] {
        struct stat st{};
        ::lstat(victim.c_str(), &st);
        std::ifstream in(victim);
        return vdntest::restOf(in) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    };
    const std::string before = victimState();
    ::alarm(30);  // a call that waits on a FIFO ends the run instead of blocking it
    const struct {
        const char* what;
        std::function<void(const std::string&)> plant;
        std::uint32_t code;
    } cases[] = {
        {"link to a file outside", [&](const std::string& p) { fs::create_symlink(victim, p); }, kErrorAccessDenied},
        {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, kErrorAccessDenied},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(at("nowhere"), p); }, kErrorAccessDenied},
        {"link to itself", [](const std::string& p) { fs::create_symlink(fs::path(p).filename(), p); }, kErrorAccessDenied},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, kErrorNotRegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = vol + "/QARIN/DOC.XML";
        std::error_code ec;
        fs::remove(name, ec);
        c.plant(name);
        File f;
        EXPECT_EQ(f.open(name, kRead, Disposition::OpenExisting), c.code);
        EXPECT_EQ(f.open(name, kRead | kWrite, Disposition::OpenExisting), c.code);
        EXPECT_EQ(f.open(name, kWrite, Disposition::CreateAlways), c.code);
        EXPECT_EQ(f.open(name, kWrite, Disposition::OpenAlways), c.code);
        std::string bytes;
        EXPECT_EQ(readWholeFile(name, 1024, bytes), c.code);
        EXPECT_EQ(renameFile(name, vol + "/QARIN/MOVED.XML"), c.code);
        // Through a link folder as well.
        fs::create_directory_symlink(m_root, vol + "/QARIN/DIR");
        EXPECT_EQ(f.open(vol + "/QARIN/DIR/victim", kRead, Disposition::OpenExisting), kErrorAccessDenied);
        EXPECT_EQ(writeWholeFile(vol + "/QARIN/DIR/victim", "x", 1), kErrorAccessDenied);
        fs::remove(vol + "/QARIN/DIR");
        // A fresh file takes the name; the link goes, not what it names.
        EXPECT_EQ(writeWholeFile(name, "new", 3), 0u);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(readWholeFile(name, 1024, bytes), 0u);
        EXPECT_EQ(bytes, "new");
        EXPECT_EQ(readWholeFile(name, 2, bytes), kErrorFileTooLarge);
        EXPECT_EQ(removeFile(name), 0u);
        EXPECT_EQ(victimState(), before);

        // The same under the state's temporary name (a whole store: the defects change) and the
        // journal's (a record): the state is stored, and both stay files.
        const std::string temp = vol + "/" + kStateFileName + ".new", journal = vol + "/" + kJournalFileName;
        for (const bool whole : {true, false}) {
            const std::string& planted = whole ? temp : journal;
            fs::remove(planted, ec);
            c.plant(planted);
            EXPECT_EQ(updateState(vol, [&](State& s) {
                          if (whole) s.defects = {{1, static_cast<std::uint32_t>(s.writeRotationCounter % 100), 1}};
                          ++s.writeRotationCounter;
                          return 0u;
                      }),
                      0u);
            State s;
            EXPECT_EQ(readState(vol, s), 0u);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(vol + "/" + kStateFileName)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
            // A whole store starts the journal afresh; a record makes it.
            EXPECT_EQ(fs::is_regular_file(fs::symlink_status(journal)), !whole);
            EXPECT_EQ(victimState(), before);
        }
    }
    ::alarm(0);
    EXPECT_FALSE(fs::exists(at("nowhere")));  // no create went through the dangling link
}

// Folders are made and listed through the same walk as files: a link on the way, or at the
// folder's own name, is refused and nothing is made beyond it.
TEST_F(DiscfsTest, FoldersAreMadeAndListedThroughTheWalk) {
    const std::string vol = at("vol");
    ASSERT_TRUE(fs::create_directories(vol));
    ASSERT_EQ(format(vol, makeState(64, 4096)), 0u);
    ASSERT_TRUE(fs::create_directories(at("outside")));
    EXPECT_EQ(makeFolders(vol + "/QARIN/CLPR/~C0001"), 0u);
    EXPECT_TRUE(fs::is_directory(vol + "/QARIN/CLPR/~C0001"));
    EXPECT_EQ(makeFolders(vol + "/QARIN/CLPR"), 0u);  // there already
    std::ofstream(vol + "/QARIN/CLPR/a.bin") << "a";
    fs::create_symlink(at("outside"), vol + "/QARIN/CLPR/link");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(vol + "/QARIN/CLPR", entries), 0u);
    std::map<std::string, FolderEntry::Kind> kinds;
    for (const FolderEntry& e : entries) kinds[e.name] = e.kind;
    EXPECT_EQ(kinds, (std::map<std::string, FolderEntry::Kind>{
                         {"~C0001", FolderEntry::Folder}, {"a.bin", FolderEntry::File}, {"link", FolderEntry::Link}}));
    // A link at the folder's name or on the way: no listing, no folder made, no name taken.
    EXPECT_EQ(listFolder(vol + "/QARIN/CLPR/link", entries), kErrorAccessDenied);
    EXPECT_EQ(makeFolders(vol + "/QARIN/CLPR/link/~P0001"), kErrorAccessDenied);
    EXPECT_EQ(makeFolder(vol + "/QARIN/CLPR/link/~P0001"), kErrorAccessDenied);
    EXPECT_EQ(makeFolder(vol + "/QARIN/CLPR/link"), kErrorAccessDenied);
    EXPECT_TRUE(fs::is_empty(at("outside")));
    EXPECT_EQ(listFolder(vol + "/QARIN/CLPR/a.bin", entries), kErrorPathNotFound);
    EXPECT_EQ(listFolder(vol + "/QARIN/NONE", entries), kErrorPathNotFound);
    ASSERT_EQ(::mkfifo((vol + "/QARIN/FIFO").c_str(), 0644), 0);
    ::alarm(30);
    EXPECT_EQ(listFolder(vol + "/QARIN/FIFO", entries), kErrorPathNotFound);
    ::alarm(0);
}

// A file another name shares (a hard link, here to a file off the volume) is never written
// through: made anew it becomes a fresh file of its own, kept it is refused. A read-only file takes
// no write open and is not removed.
TEST_F(DiscfsTest, NoWriteGoesIntoASharedOrReadOnlyFile) {
    const std::string vol = at("vol");
    ASSERT_TRUE(fs::create_directories(vol + "/QARIN"));
    ASSERT_EQ(format(vol, makeState(64, 4096)), 0u);
    const std::string victim = at("victim"), name = vol + "/QARIN/u.bin";
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return vdntest::restOf(in);
    };
    const struct {
        Disposition disposition;
        std::uint32_t code;
    } cases[] = {
        {Disposition::OpenExisting, kErrorAccessDenied}, {Disposition::OpenAlways, kErrorAccessDenied},
        {Disposition::CreateAlways, 0},                  {Disposition::TruncateExisting, 0},
        {Disposition::CreateFresh, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.disposition));
        std::ofstream(victim) << "outside";
        std::error_code ec;
        fs::remove(name, ec);
        fs::create_hard_link(victim, name);
        File f;
        EXPECT_EQ(f.open(name, kRead, Disposition::OpenExisting), 0u);  // reading is no change
        EXPECT_EQ(f.open(name, kRead | kWrite, c.disposition), c.code);
        if (c.code == 0) {
            std::uint64_t done = 0;
            EXPECT_EQ(f.write("in", 2, done), 0u);
            EXPECT_EQ(fs::hard_link_count(name), 1u);
        }
        f.close();
        EXPECT_EQ(setWritable(name, false), c.code == 0 ? 0u : kErrorAccessDenied);
        EXPECT_EQ(slurp(victim), "outside");
        EXPECT_NE(fs::status(victim).permissions() & fs::perms::owner_write, fs::perms::none);
        fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
    }
    std::ofstream(name, std::ios::trunc) << "kept";
    ASSERT_EQ(setWritable(name, false), 0u);
    bool writable = true;
    EXPECT_EQ(isWritable(name, writable), 0u);
    EXPECT_FALSE(writable);
    File f;
    for (const Disposition d : {Disposition::OpenExisting, Disposition::OpenAlways, Disposition::CreateAlways,
                                Disposition::TruncateExisting})
        EXPECT_EQ(f.open(name, kWrite, d), kErrorAccessDenied) << static_cast<int>(d);
    EXPECT_EQ(f.open(name, kRead, Disposition::OpenExisting), 0u);
    f.close();
    EXPECT_EQ(removeFile(name), kErrorAccessDenied);
    EXPECT_EQ(slurp(name), "kept");
    ASSERT_EQ(setWritable(name, true), 0u);
    EXPECT_EQ(removeFile(name), 0u);
    fs::create_symlink(victim, name);
    EXPECT_EQ(setWritable(name, false), kErrorAccessDenied);
    EXPECT_EQ(isWritable(name, writable), kErrorAccessDenied);
}

// One volume per medium: a state's name below a root, even a copy of the real state, is a file
// of that volume, and the root above answers for every path under it.
TEST_F(DiscfsTest, AStateBelowTheRootIsAStrayFile) {
    const std::string vol = at("vol");
    ASSERT_TRUE(fs::create_directories(vol + "/QARIN/CLPR/C0001"));
    ASSERT_EQ(format(vol, makeState(64, 4096)), 0u);
    fs::copy_file(vol + "/" + kStateFileName, vol + "/QARIN/CLPR/C0001/" + kStateFileName);
    EXPECT_EQ(volumeRootOf(vol + "/QARIN/CLPR/C0001/C0001V01.MXF"), vol);
    EXPECT_EQ(writeWholeFile(vol + "/QARIN/CLPR/C0001/C0001V01.MXF", "v", 1), 0u);
    EXPECT_EQ(removeFile(vol + "/QARIN/CLPR/C0001/" + kStateFileName), 0u);
    EXPECT_EQ(removeFile(vol + "/QARIN/CLPR/C0001/C0001V01.MXF"), 0u);
    EXPECT_EQ(removeFolder(vol + "/QARIN/CLPR/C0001"), 0u);
}

// Anything under the state's name marks a root: one that is no regular file is an unrecognised
// volume, never a folder of plain files.
TEST_F(DiscfsTest, AStateThatIsNoFileMarksAnUnrecognisedVolume) {
    ASSERT_TRUE(fs::create_directories(at("vol/QARIN")));
    ASSERT_EQ(::mkfifo(at("vol/.discfs").c_str(), 0644), 0);
    ::alarm(30);
    EXPECT_EQ(volumeRootOf(at("vol/QARIN/X")), at("vol"));
    std::uint32_t error = 0;
    EXPECT_EQ(Volume::open(at("vol"), error), nullptr);
    EXPECT_EQ(error, kErrorUnrecognizedVolume);
    ::alarm(0);
}

// A writing mark is seen by every other open of its folder, lasts as long as it lives, and is
// never taken through a link planted at the folder's name.
TEST_F(DiscfsTest, AWritingMarkLastsWhileItLives) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    ASSERT_EQ(makeFolder(at("QARIN")), 0u);
    ASSERT_EQ(makeFolder(at("QARIN/~C0001")), 0u);
    EXPECT_FALSE(isBeingWritten(at("QARIN/~C0001")));
    {
        WritingMark mark(at("QARIN/~C0001"));
        ASSERT_TRUE(mark.held());
        EXPECT_TRUE(isBeingWritten(at("QARIN/~C0001")));
        // A second mark of the same folder (another writer's check of its own) shares it.
        WritingMark again(at("QARIN/~C0001"));
        EXPECT_TRUE(again.held());
        mark.release();
        EXPECT_TRUE(isBeingWritten(at("QARIN/~C0001")));
    }
    EXPECT_FALSE(isBeingWritten(at("QARIN/~C0001")));

    fs::create_directory_symlink(at("QARIN/~C0001"), at("QARIN/~C0002"));
    WritingMark linked(at("QARIN/~C0002"));
    EXPECT_FALSE(linked.held());
    EXPECT_FALSE(isBeingWritten(at("QARIN/~C0001")));
    EXPECT_FALSE(isBeingWritten(at("QARIN/none")));
}

// An entry goes by its own name whatever it is: a link, never what it names; a folder with all
// it holds, its links too; every removal passes the fault table, and the books drop the files.
TEST_F(DiscfsTest, AnEntryOfAnyKindIsRemovedByItsName) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    const fs::path outside = m_root.parent_path() / ("discfs-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "file") << "outside";
    fs::create_directories(at("QARIN/$C0001/inner"));
    File f;
    ASSERT_EQ(f.open(at("QARIN/$C0001/inner/V01.MXF"), kWrite, Disposition::CreateNew), 0u);
    std::uint64_t done = 0;
    ASSERT_EQ(f.write("video", 5, done), 0u);
    const ZYMA_ADD_FILE_ALLOCATION_INPUT add{1, 0, 64, 10};
    std::uint32_t got = 0;
    ASSERT_EQ(f.control(ZYMACTL_ADD_FILE_ALLOCATION, &add, 16, nullptr, 0, got), 0u);
    f.close();
    fs::create_symlink(outside / "file", at("QARIN/$C0001/out"));
    fs::create_directory_symlink(outside / "folder", at("QARIN/$C0001/inner/folder"));
    fs::create_symlink("self", at("QARIN/$C0001/self"));
    fs::create_symlink(outside / "none", at("QARIN/dangling"));
    ASSERT_EQ(::mkfifo(at("QARIN/fifo").c_str(), 0644), 0);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    ASSERT_EQ(s.extents.count("QARIN/$C0001/inner/V01.MXF"), 1u);

    addFault("remove", 1, kErrorAccessDenied, 1);
    EXPECT_EQ(removeEntry(at("QARIN/$C0001")), kErrorAccessDenied);
    EXPECT_EQ(removeEntry(at("QARIN/$C0001")), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("QARIN/$C0001"))));
    for (const char* name : {"QARIN/dangling", "QARIN/fifo"}) {
        EXPECT_EQ(removeEntry(at(name)), 0u) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(at(name)))) << name;
    }
    EXPECT_EQ(removeEntry(at("QARIN/none")), kErrorFileNotFound);
    EXPECT_EQ(removeEntry(root()), kErrorAccessDenied);
    EXPECT_TRUE(fs::is_regular_file(outside / "file"));
    EXPECT_TRUE(fs::is_directory(outside / "folder"));
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_TRUE(s.extents.empty());
    fs::remove_all(outside);
}

// A tree far deeper than a descriptor a level would allow goes whole, a link in it left unfollowed;
// cut short by a failing removal, the next removal finishes it and the books follow the files
// wherever the first one left them.
TEST_F(DiscfsTest, ATreeOfAnyDepthIsRemovedWithItsBooks) {
    ASSERT_EQ(format(root(), makeState(64, 4096)), 0u);
    const fs::path outside = m_root.parent_path() / ("discfs-deep-" + std::to_string(::getpid()));
    fs::create_directories(outside / "folder");
    std::ofstream(outside / "folder" / "kept") << "outside";
    constexpr int kDepth = 1500;
    const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int level = ::dup(fd);
    for (const char* step : {"QARIN", "$C0001"}) {
        ASSERT_EQ(::mkdirat(level, step, 0755), 0);
        const int next = ::openat(level, step, O_RDONLY | O_DIRECTORY);
        ::close(level);
        level = next;
    }
    for (int i = 0; i < kDepth; ++i) {
        ::close(::openat(level, "f", O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::mkdirat(level, "d", 0755), 0);
        const int next = ::openat(level, "d", O_RDONLY | O_DIRECTORY);
        ::close(level);
        level = next;
    }
    ::close(level);
    ::close(fd);
    fs::create_directory_symlink(outside / "folder", at("QARIN/$C0001/d/d/out"));
    // Books for files a hundred levels down, which the first removal leaves moved.
    std::string deep = "QARIN/$C0001";
    for (int i = 0; i < 100; ++i) deep += "/d";
    std::uint32_t got = 0;
    std::uint32_t start = 64;
    for (const std::string& name : {deep + "/V01.MXF", deep + "/d/A01.MXF"}) {
        File f;
        ASSERT_EQ(f.open(at(name), kWrite, Disposition::CreateNew), 0u);
        const ZYMA_ADD_FILE_ALLOCATION_INPUT add{1, 0, start, 10};
        start += 100;
        ASSERT_EQ(f.control(ZYMACTL_ADD_FILE_ALLOCATION, &add, 16, nullptr, 0, got), 0u) << name;
    }
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    const std::uint64_t freeBefore = freeBlocks(s);
    addFault("remove", 50, kErrorAccessDenied, 1);
    EXPECT_EQ(removeEntry(at("QARIN/$C0001")), kErrorAccessDenied);
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.extents.size(), 2u);
    for (const auto& [path, areas] : s.extents) EXPECT_TRUE(fs::is_regular_file(at(path))) << path;
    EXPECT_EQ(removeEntry(at("QARIN/$C0001")), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("QARIN/$C0001"))));
    EXPECT_TRUE(fs::is_directory(at("QARIN")));
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_TRUE(s.extents.empty());
    EXPECT_EQ(freeBlocks(s), freeBefore + 20);
    std::ifstream kept(outside / "folder" / "kept");
    EXPECT_EQ(vdntest::restOf(kept), "outside");
    fs::remove_all(outside);
}

}  // namespace
}  // namespace discfs

namespace discfs {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file takes the blocks it grows into, by a write or a longer end, before a byte goes there; a
// write past the free room is refused with nothing written or booked; a removal gives them back.
TEST_F(DiscfsTest, AFileBooksTheBlocksItGrowsInto) {
    ASSERT_EQ(format(root(), makeState(64, 1000)), 0u);
    ASSERT_EQ(makeFolder(at("QARIN")), 0u);
    const auto books = [&] {
        State s;
        EXPECT_EQ(readState(root(), s), 0u);
        return std::make_pair(bookedBlocks(s, "QARIN/U.BIN"), freeBlocks(s));
    };
    File f;
    ASSERT_EQ(f.open(at("QARIN/U.BIN"), kWrite, Disposition::CreateNew), 0u);
    const std::vector<char> data(10 * kBlockSize + 1, 'u');
    std::uint64_t done = 0;
    ASSERT_EQ(f.write(data.data(), data.size(), done), 0u);
    EXPECT_EQ(books(), std::make_pair(std::uint64_t{11}, std::uint64_t{1053}));
    const std::vector<char> tooMuch(1054 * kBlockSize, 'x');
    EXPECT_EQ(f.write(tooMuch.data(), tooMuch.size(), done), kErrorDiskFull);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(fs::file_size(at("QARIN/U.BIN")), data.size());
    EXPECT_EQ(books(), std::make_pair(std::uint64_t{11}, std::uint64_t{1053}));
    // A longer end books too, and one past the room is refused before the file changes.
    ASSERT_EQ(f.seek(20 * kBlockSize), 0u);
    ASSERT_EQ(f.setEnd(), 0u);
    EXPECT_EQ(books(), std::make_pair(std::uint64_t{20}, std::uint64_t{1044}));
    ASSERT_EQ(f.seek(1065 * kBlockSize), 0u);
    EXPECT_EQ(f.setEnd(), kErrorDiskFull);
    EXPECT_EQ(fs::file_size(at("QARIN/U.BIN")), 20 * kBlockSize);
    EXPECT_EQ(f.flush(), 0u);
    f.close();
    ASSERT_EQ(removeFile(at("QARIN/U.BIN")), 0u);
    EXPECT_EQ(books(), std::make_pair(std::uint64_t{0}, std::uint64_t{1064}));
}

// Changes go to the journal behind the state, which stays as it was stored; a record cut short
// is none, and the next change goes behind the whole ones. A journal naming another state text,
// or none (a volume of an older build), adds nothing.
TEST_F(DiscfsTest, TheJournalCarriesTheChangesAndATornRecordIsNone) {
    // An older build's state: no journal line, no journal.
    State old = makeState(64, 1000);
    old.generation = 5;
    std::ofstream(at(kStateFileName)) << serialize(old);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_TRUE(sameState(s, old));
    const auto change = [&](std::uint32_t start) {
        ASSERT_EQ(updateBooks(root(), [&](State& t) -> std::uint32_t {
                      t.extents["a.bin"].push_back({1, start, 2});
                      allocate(t, {1, start, 2});
                      return 0;
                  }),
                  0u);
    };
    change(0);  // the first change stores the state whole, naming its journal
    const std::string stored = fileText(at(kStateFileName));
    EXPECT_NE(stored.find("\njournal "), std::string::npos);
    for (std::uint32_t i = 1; i < 50; ++i) change(i * 4);
    EXPECT_EQ(fileText(at(kStateFileName)), stored);
    State expected;
    ASSERT_EQ(readState(root(), expected), 0u);
    EXPECT_EQ(expected.extents["a.bin"].size(), 50u);
    State fresh;
    ASSERT_EQ(parseVolume(stored, fileText(at(kJournalFileName)), fresh), 0u);
    EXPECT_TRUE(sameState(fresh, expected));

    // Cut short: a kill in the middle of a record, or its check broken.
    const std::string journal = fileText(at(kJournalFileName));
    for (const std::string& torn : {std::string("take 1 400 2\nextent 1 400 2 a.bin\n"),
                                    std::string("take 1 400 2\ncommit 0123456789abcdef\n"), std::string("extent 1 4")}) {
        std::ofstream(at(kJournalFileName), std::ios::binary) << journal << torn;
        ASSERT_EQ(readState(root(), s), 0u);
        EXPECT_TRUE(sameState(s, expected));
        ASSERT_EQ(parseVolume(stored, fileText(at(kJournalFileName)), fresh), 0u);
        EXPECT_TRUE(sameState(fresh, expected));
    }
    change(300);
    ASSERT_EQ(readState(root(), expected), 0u);
    EXPECT_EQ(expected.extents["a.bin"].back(), (Area{1, 300, 2}));
    ASSERT_EQ(parseVolume(stored, fileText(at(kJournalFileName)), fresh), 0u);
    EXPECT_TRUE(sameState(fresh, expected));
    EXPECT_EQ(fileText(at(kJournalFileName)).find("extent 1 4\n"), std::string::npos);

    // A journal left by another state text adds nothing.
    std::string stale = fileText(at(kJournalFileName));
    stale.replace(0, stale.find('\n'), "discfs-journal 12345");
    ASSERT_EQ(parseVolume(stored, stale, fresh), 0u);
    EXPECT_EQ(fresh.extents["a.bin"], (std::vector<Area>{{1, 0, 2}}));  // the state text's alone
}

// The repair's reconcile: extents of files that are gone go back, files without books get them,
// files holding more than their length give back the rest; a folder being written keeps its books.
TEST_F(DiscfsTest, TheBooksAreReconciledWithTheFiles) {
    ASSERT_EQ(format(root(), makeState(64, 1000)), 0u);
    ASSERT_EQ(makeFolder(at("QARIN")), 0u);
    ASSERT_EQ(makeFolder(at("QARIN/~C0001")), 0u);
    ASSERT_EQ(writeWholeFile(at("QARIN/A.XML"), std::string(5000, 'a').data(), 5000), 0u);
    std::ofstream(at("QARIN/B.XML")) << std::string(3 * kBlockSize, 'b');  // no books
    File c;
    ASSERT_EQ(c.open(at("QARIN/C.MXF"), kWrite, Disposition::CreateNew), 0u);
    const ZYMA_ADD_FILE_ALLOCATION_INPUT add{1, 0, 500, 10};
    std::uint32_t got = 0;
    ASSERT_EQ(c.control(ZYMACTL_ADD_FILE_ALLOCATION, &add, 16, nullptr, 0, got), 0u);
    std::uint64_t done = 0;
    ASSERT_EQ(c.write("c", 1, done), 0u);
    c.close();
    ASSERT_EQ(updateState(root(), [](State& s) -> std::uint32_t {
                  for (const char* gone : {"QARIN/GONE.XML", "QARIN/~C0001/GONE.MXF"}) {
                      s.extents[gone] = {s.freeRuns.back()};
                      s.extents[gone].back().count = 7;
                      allocate(s, s.extents[gone].back());
                  }
                  return 0;
              }),
              0u);
    WritingMark mark(at("QARIN/~C0001"));
    ASSERT_TRUE(mark.held());
    std::size_t changed = 0;
    ASSERT_EQ(reconcileBooks(root(), &changed), 0u);
    EXPECT_EQ(changed, 3u);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(bookedBlocks(s, "QARIN/A.XML"), 3u);
    EXPECT_EQ(bookedBlocks(s, "QARIN/B.XML"), 3u);
    EXPECT_EQ(s.extents["QARIN/C.MXF"], (std::vector<Area>{{1, 500, 1}}));
    EXPECT_EQ(s.extents.count("QARIN/GONE.XML"), 0u);
    EXPECT_EQ(bookedBlocks(s, "QARIN/~C0001/GONE.MXF"), 7u);  // its writer may still make it
    EXPECT_EQ(freeBlocks(s), 1064u - 3 - 3 - 1 - 7);
    mark.release();
    ASSERT_EQ(reconcileBooks(root(), &changed), 0u);
    EXPECT_EQ(changed, 1u);
    ASSERT_EQ(reconcileBooks(root(), &changed), 0u);
    EXPECT_EQ(changed, 0u);
}

// Two files booked over the same blocks, and blocks nobody holds: the books made again from the
// files give the first its blocks, book the second elsewhere and free what no file holds.
TEST_F(DiscfsTest, TheBooksAreMadeAgainWhereFilesShareBlocks) {
    ASSERT_EQ(format(root(), makeState(64, 1000)), 0u);
    std::ofstream(at("a.bin")) << std::string(4 * kBlockSize, 'a');
    std::ofstream(at("b.bin")) << std::string(4 * kBlockSize, 'b');
    ASSERT_EQ(updateState(root(), [](State& s) -> std::uint32_t {
                  s.extents["a.bin"] = {{1, 10, 4}};
                  s.extents["b.bin"] = {{1, 12, 4}};
                  allocate(s, {1, 0, 1000});  // and every other block lost
                  return 0;
              }),
              0u);
    std::vector<std::string> findings;
    ASSERT_EQ(booksFindings(root(), findings), 0u);
    EXPECT_EQ(findings.size(), 2u) << "lost and twice";
    ASSERT_EQ(reconcileBooks(root()), 0u);
    State s;
    ASSERT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.extents["a.bin"], (std::vector<Area>{{1, 10, 4}}));
    EXPECT_EQ(bookedBlocks(s, "b.bin"), 4u);
    EXPECT_EQ(freeBlocks(s), 64u + 1000 - 8);
    ASSERT_EQ(booksFindings(root(), findings), 0u);
    EXPECT_EQ(findings, std::vector<std::string>{});
}

// A name the books cannot hold is refused where it would be made, and so is a change that would
// store one: the volume stays readable.
TEST_F(DiscfsTest, NamesTheBooksCannotHoldAreRefused) {
    ASSERT_EQ(format(root(), makeState(64, 1000)), 0u);
    constexpr std::uint32_t kInvalidName = 123;
    const std::string top(250, 'd');
    const std::string deep = top + "/" + std::string(250, 'e') + "/" + std::string(250, 'f') + "/" + std::string(250, 'h');
    File f;
    for (const char* name : {"tab\there", "line\nbreak", " lead"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.open(at(name), kWrite, Disposition::CreateAlways), kInvalidName);
        EXPECT_EQ(makeFolder(at(name)), kInvalidName);
    }
    EXPECT_EQ(makeFolders(at(deep + "/" + std::string(30, 'g'))), kInvalidName);
    ASSERT_EQ(makeFolders(at(deep)), 0u);
    EXPECT_EQ(f.open(at(deep + "/" + std::string(30, 'x')), kWrite, Disposition::CreateAlways), kInvalidName);
    // A folder whose booked files would move under too long a path stays where it is.
    ASSERT_EQ(writeWholeFile(at(deep + "/x"), "x", 1), 0u);
    ASSERT_EQ(makeFolder(at(std::string(30, 'g'))), 0u);
    EXPECT_EQ(renameFile(at(top), at(std::string(30, 'g') + "/" + top)), kInvalidName);
    EXPECT_EQ(updateBooks(root(), [](State& s) -> std::uint32_t {
                  s.extents["bad\nname"] = {{1, 0, 1}};
                  allocate(s, {1, 0, 1});
                  return 0;
              }),
              kInvalidName);
    State s;
    EXPECT_EQ(readState(root(), s), 0u);
    EXPECT_EQ(s.extents.count("bad\nname"), 0u);
}

}  // namespace
}  // namespace discfs
