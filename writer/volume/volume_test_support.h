#pragma once
// A disc volume in a temporary folder for the volume layer's tests.

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "platform/discfs/discfs.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace volume_test {

// Where the free runs and the files' extents fail to be the zones exactly: blocks neither free
// nor any file's, blocks in two places (free and a file's, or two files').
inline std::vector<std::string> zoneCoverFaults(const discfs::State& s) {
    std::vector<std::string> out;
    std::vector<std::pair<discfs::Area, std::string>> areas;
    for (const discfs::Area& a : s.freeRuns) areas.push_back({a, "free"});
    for (const auto& [path, extents] : s.extents)
        for (const discfs::Area& a : extents) areas.push_back({a, path});
    std::sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.zone, a.first.start) < std::tie(b.first.zone, b.first.start);
    });
    for (const discfs::Zone& z : s.zones) {
        std::uint64_t at = 0;
        std::string last;
        for (const auto& [a, owner] : areas) {
            if (a.zone != z.id) continue;
            const std::string where = "zone " + std::to_string(z.id) + " block " + std::to_string(a.start);
            if (a.start > at) out.push_back("lost " + std::to_string(a.start - at) + " blocks before " + where);
            if (a.start < at) out.push_back("twice: " + where + " of " + owner + " is " + last + "'s too");
            at = std::max<std::uint64_t>(at, std::uint64_t{a.start} + a.count);
            last = owner;
        }
        if (z.blocks > at) out.push_back("lost " + std::to_string(z.blocks - at) + " blocks at the end of zone " + std::to_string(z.id));
    }
    return out;
}

inline std::vector<std::string> zoneCoverFaults(const std::filesystem::path& root) {
    discfs::State s;
    if (discfs::readState(root.string(), s) != 0) return {"no state"};
    return zoneCoverFaults(s);
}

// Where the volume's books and its files part: the zones not covered exactly once, a file whose
// blocks are not its length, extents of a file that is not there.
inline std::vector<std::string> booksMismatches(const std::filesystem::path& root) {
    discfs::State s;
    if (discfs::readState(root.string(), s) != 0) return {"no state"};
    std::vector<std::string> out = zoneCoverFaults(s);
    for (const auto& [path, extents] : s.extents)
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(root / path))) out.push_back("gone " + path);
    std::error_code ec;
    for (auto e = std::filesystem::recursive_directory_iterator(root, ec); !ec && e != std::filesystem::recursive_directory_iterator();
         e.increment(ec)) {
        const std::string rel = e->path().lexically_relative(root).string();
        if (e->is_symlink() || !e->is_regular_file() || rel.rfind(discfs::kStateFileName, 0) == 0) continue;
        if (discfs::bookedBlocks(s, rel) != discfs::blocksFor(e->file_size()))
            out.push_back("file " + rel + " " + std::to_string(e->file_size()) + " bytes, " +
                          std::to_string(discfs::bookedBlocks(s, rel)) + " blocks");
    }
    return out;
}

// Books every free block of the volume at root but the first `keep` to a file "filler.bin" of that
// length, as the repair's reconcile reads the books.
inline void leaveFreeBlocks(const std::filesystem::path& root, std::uint64_t keep) {
    ASSERT_EQ(discfs::updateState(root.string(), [keep](discfs::State& s) mutable -> std::uint32_t {
                  for (discfs::Area run : std::vector<discfs::Area>(s.freeRuns)) {
                      const auto skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(keep, run.count));
                      keep -= skip;
                      if (run.count == skip) continue;
                      const discfs::Area taken{run.zone, run.start + skip, run.count - skip};
                      discfs::allocate(s, taken);
                      s.extents["filler.bin"].push_back(taken);
                  }
                  return 0;
              }),
              0u);
    std::ofstream(root / "filler.bin").close();
    discfs::State s;
    ASSERT_EQ(discfs::readState(root.string(), s), 0u);
    std::filesystem::resize_file(root / "filler.bin", discfs::bookedBlocks(s, "filler.bin") * 2048);
}

class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        // A parameterised test's name holds a slash; the folder must not nest in one left behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_root = std::filesystem::temp_directory_path() / ("vol-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        std::filesystem::remove_all(m_root);
    }
    void makeVolume(discfs::State state) { ASSERT_EQ(discfs::format(root(), std::move(state)), 0u); }
    void change(const std::function<void(discfs::State&)>& edit) {
        ASSERT_EQ(discfs::updateState(root(), [&](discfs::State& s) -> std::uint32_t {
                      edit(s);
                      return 0;
                  }),
                  0u);
    }
    discfs::State state() {
        discfs::State s;
        EXPECT_EQ(discfs::readState(root(), s), 0u);
        return s;
    }
    void leaveFreeBlocks(std::uint64_t keep) { volume_test::leaveFreeBlocks(m_root, keep); }
    void addFault(const std::string& op, std::uint64_t after, std::uint32_t error, std::uint64_t times = 1) {
        change([&](discfs::State& s) { s.faults.push_back({op, after, error, times, 0}); });
    }
    std::string root() const { return m_root.string(); }
    std::wstring wroot() const { return m_root.wstring(); }
    std::wstring wat(const std::string& rel) const { return (m_root / rel).wstring(); }

    std::filesystem::path m_root;
};

}  // namespace volume_test
