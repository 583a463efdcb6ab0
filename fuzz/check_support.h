#pragma once
// The whole check on a file made of the input, for the check targets: detection, format rules,
// the full read and every validator of the chain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "core/api/Veridane.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/quiet_callback.h"

namespace fuzzsupport {

inline const std::string& checkInputPath() {
    // Removed with the file in it when the process ends.
    static const TempDir folder("veridane-fuzz");
    static const std::string path = folder.path + "/C0001.MXF";
    return path;
}

inline void checkBytes(const std::uint8_t* data, std::size_t size) {
    const std::string& path = checkInputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    QuietCallback callback;
    velk::veridane::Veridane* checker = createVelkVeridane();
    checker->setCallback(&callback);
    checker->setLanguage("en");
    const velk::veridane::CheckOptions options{7, 3, 0};
    checker->check(path.c_str(), &options);
    destroyVelkVeridane(checker);
}

}  // namespace fuzzsupport
