#pragma once
// Test support: a disc volume in a fresh temporary folder, with its fault table at hand.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_volume_files.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace NorlWriter {
namespace test {

class TempVolume {
public:
    // The contents folders alone, or a blank disc as the format leaves it (its index in place),
    // which a clip needs before it is recorded.
    enum class Start { kFolders, kBlankDisc };
    explicit TempVolume(Start start = Start::kFolders) {
        m_root = m_folder.path;
        if (start == Start::kBlankDisc) {
            discfs::formatBlankDisc(m_root, discfs::makeState(4096, 65536));
        } else {
            std::filesystem::create_directories(m_root + "/QARIN/CLPR");
            std::filesystem::create_directories(m_root + "/QARIN/EDTR");
            discfs::format(m_root, discfs::makeState(4096, 65536));
        }
        m_files = makeVolumeFiles(m_root);
    }
    const std::string& root() const { return m_root; }
    MetaVolumeFiles& files() const { return *m_files; }
    // The call of op numbered after+1 fails once.
    void failOnce(const std::string& op, std::uint64_t after) const {
        discfs::updateState(m_root, [&](discfs::State& state) {
            state.faults.push_back({op, after, discfs::kErrorAccessDenied, 1, 0});
            return 0u;
        });
    }
    void clearFaults() const {
        discfs::updateState(m_root, [](discfs::State& state) {
            state.faults.clear();
            return 0u;
        });
    }
    std::string native(const std::string& relative) const { return m_root + "/" + relative; }
    void put(const std::string& relative, const std::string& bytes) const {
        std::ofstream(native(relative), std::ios::binary) << bytes;
    }
    bool has(const std::string& relative) const { return std::filesystem::exists(native(relative)); }
    std::string get(const std::string& relative) const {
        std::ifstream in(native(relative), std::ios::binary);
        return vdntest::restOf(in);
    }

private:
    TempDir m_folder{"mf_volume"};
    std::string m_root;
    std::unique_ptr<MetaVolumeFiles> m_files;
};

}  // namespace test
}  // namespace NorlWriter
