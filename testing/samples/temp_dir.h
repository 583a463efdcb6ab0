#pragma once
// A folder of its own under $TMPDIR (/tmp without it) for a test's files, removed with everything
// in it at the end.

#include <stdlib.h>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& stem) : path(make(stem)) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder the tests' scratch folders go in.
    static std::string root() {
        std::error_code failed;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
        return failed ? std::string("/tmp") : folder.string();
    }

    std::string path;

private:
    static std::string make(const std::string& stem) {
        std::string name = root() + "/" + stem + "_XXXXXX";
        if (!mkdtemp(&name[0])) throw std::runtime_error("no temporary folder under " + root());
        return name;
    }
};

// One scratch folder for the whole test program, made at first use and removed with everything in
// it when the program ends; its name is the program's own, so tests running side by side never
// share a file.
inline const std::string& scratchFolder() {
    static const TempDir folder("veridane_test");
    return folder.path;
}
