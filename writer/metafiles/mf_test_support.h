#pragma once
// Test support: a disc volume in a fresh temporary folder, with its fault table at hand, and the
// layout a stored document must have.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_volume_files.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace NorlWriter {
namespace test {

class TempVolume {
public:
    TempVolume() {
        m_root = m_folder.path;
        std::filesystem::create_directories(m_root + "/QARIN/CLPR");
        std::filesystem::create_directories(m_root + "/QARIN/EDTR");
        discfs::format(m_root, discfs::makeState(4096, 65536));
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

// Where a stored document is not laid out one element a line, each level indented by two more
// spaces: one fault a line, empty when there is none.
inline std::string layoutFaults(const std::string& text) {
    std::string faults;
    int depth = 0;
    std::size_t number = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto fault = [&](const char* what) { faults += std::to_string(number) + " " + what + ": " + line + "\n"; };
        if (line.rfind("<?", 0) == 0) continue;
        if (line.find('\t') != std::string::npos) fault("tab");
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || line[indent] != '<') {
            fault("no element");
            continue;
        }
        const std::string body = line.substr(indent);
        const bool closing = body.compare(0, 2, "</") == 0;
        if (closing) --depth;
        if (indent != static_cast<std::size_t>(2 * std::max(depth, 0))) fault("indent");
        const auto tags = std::count(body.begin(), body.end(), '<');
        const bool withText = !closing && body.find("</") != std::string::npos;
        if (tags > (withText ? 2 : 1)) fault("joined tags");
        if (!closing && !withText && body.compare(body.size() - 2, 2, "/>") != 0) ++depth;
    }
    if (depth != 0) faults += "unbalanced\n";
    return faults;
}

}  // namespace test
}  // namespace NorlWriter
