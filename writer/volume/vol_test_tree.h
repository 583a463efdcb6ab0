#pragma once
// Volumes described as lists of paths below QARIN ("CLPR/C0001/C0001C01.SMI"; a trailing "/"
// makes an empty folder), and the tree read back the same way.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include "writer/volume/vol_repair.h"
#include "testing/samples/read_whole.h"

namespace volume_test {

inline void buildTree(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    const auto qarin = root / "QARIN";
    for (const char* d : {"CLPR", "EDTR"}) std::filesystem::create_directories(qarin / d);
    for (const auto& p : paths) {
        if (p.back() == '/') {
            std::filesystem::create_directories(qarin / p);
            continue;
        }
        std::filesystem::create_directories((qarin / p).parent_path());
        std::ofstream(qarin / p) << p;  // each file holds its own first name
    }
}

inline std::set<std::string> readTree(const std::filesystem::path& root) {
    std::set<std::string> out;
    const auto qarin = root / "QARIN";
    for (auto it = std::filesystem::recursive_directory_iterator(qarin); it != std::filesystem::end(it); ++it) {
        std::string rel = std::filesystem::relative(it->path(), qarin).generic_string();
        if (it->is_directory()) {
            if (std::filesystem::is_empty(it->path())) out.insert(rel + "/");
        } else {
            out.insert(rel);
        }
    }
    return out;
}

inline std::string contentOf(const std::filesystem::path& root, const std::string& rel) {
    std::ifstream in(root / "QARIN" / rel);
    return vdntest::restOf(in);
}

// The index's ids, given by the test.
struct FakeIds : IndexIdSource {
    bool readable = true;
    std::vector<std::wstring> clips, components, editlists;
    bool clipIds(std::vector<std::wstring>& ids) const override { return ids = clips, readable; }
    bool componentIds(std::vector<std::wstring>& ids) const override { return ids = components, readable; }
    bool editlistIds(std::vector<std::wstring>& ids) const override { return ids = editlists, readable; }
};

}  // namespace volume_test
