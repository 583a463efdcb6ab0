/*
 * Gives a test its own scratch folder and fills it with text or synthetic MXF files. The
 * constructor makes the folder, the writers resolve names through path(), and the destructor
 * deletes the tree, so written files last as long as the object.
 */
#pragma once
// Test support: a private folder tree that is removed with the object.

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "core/sidecar/path.h"

namespace lumbra {
namespace test {

class TempTree {
public:
    TempTree() {
        std::string pattern = ::testing::TempDir() + "/companion_XXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern itself; on failure it gives null, and the
        // empty root makes the destructor skip removal.
        const char* made = ::mkdtemp(&pattern[0]);
        root = made ? made : "";
    }
    ~TempTree() {
        if (!root.empty()) util::path::remove_all(root);
    }
    // A copy would share root, and whichever object died first would delete the folder under the
    // other.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Parent folders are made as needed.
    std::string path(const std::string& relative) const {
        // "a/b/c.txt" makes a, then a/b; for a folder that exists mkdir fails, which is ignored.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
            ::mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0700);
        }
        return root + "/" + relative;
    }
    std::string writeText(const std::string& relative, const std::string& text) const {
        const std::string file = path(relative);
        // The temporary stream closes at the end of this statement, before the path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    std::string writeMxf(const std::string& relative, std::int64_t frames) const {
        mxfsynth::PresetOptions options;
        options.frames = frames;
        const mxfsynth::Bytes bytes =
            mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options)).bytes;
        const std::string file = path(relative);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    std::string root;
};

}  // namespace test
}  // namespace lumbra
