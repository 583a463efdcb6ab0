#pragma once
// A folder of its own under /tmp for a test's files, removed with everything in it at the end.

#include <stdlib.h>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& stem) {
        std::string name = "/tmp/" + stem + "_XXXXXX";
        if (!mkdtemp(&name[0])) throw std::runtime_error("no temporary folder");
        path = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;
};
