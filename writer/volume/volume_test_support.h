#pragma once
// A disc volume in a temporary folder for the volume layer's tests.

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "platform/discfs/discfs.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace volume_test {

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
    void addFault(const std::string& op, std::uint64_t after, std::uint32_t error, std::uint64_t times = 1) {
        change([&](discfs::State& s) { s.faults.push_back({op, after, error, times, 0}); });
    }
    std::string root() const { return m_root.string(); }
    std::wstring wroot() const { return m_root.wstring(); }
    std::wstring wat(const std::string& rel) const { return (m_root / rel).wstring(); }

    std::filesystem::path m_root;
};

}  // namespace volume_test
