// Replays every file of the given folders through a fuzz target once, where libFuzzer is not at
// hand (the gcc test build). A crash or a sanitizer report ends the program with a failure; the
// first folder (the seeds) must not be empty, so a broken seed maker cannot pass unseen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool readWhole(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER [FOLDER...]\n", argv[0]);
        return 2;
    }
    std::size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (std::filesystem::directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.' && it->is_regular_file(error)) files.push_back(it->path());
        }
        if (error) {
            std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
        if (i == 1 && files.empty()) {
            std::fprintf(stderr, "replay: no seeds in %s\n", argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());  // a fixed order, so a failure repeats
        for (const auto& file : files) {
            std::vector<std::uint8_t> bytes;
            if (!readWhole(file, bytes)) {
                std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
                return 1;
            }
            std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++total;
        }
    }
    std::printf("replay: %zu inputs\n", total);
    return 0;
}
