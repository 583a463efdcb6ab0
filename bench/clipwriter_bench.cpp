// A clip recorded through the exported clip writer onto a stand-in volume, for timing beside `cp`
// by outside tools (bench/clipwriter.sh).
//   clipwriter_bench VOLUME FILE   formats a fresh blank disc at VOLUME (a volume there goes),
//                                  writes FILE to it as clip C0001 in 1 MiB chunks and closes it;
//                                  0 when the clip was recorded whole

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "writer/api/ClipWriter.h"
#include "testing/intake/clip_intake_support.h"
#include "platform/discfs/discfs.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clipwriter_bench VOLUME FILE\n");
        return 2;
    }
    const std::string root = argv[1];
    namespace fs = std::filesystem;
    // Only a volume an earlier run left goes.
    std::error_code error;
    if (!fs::is_empty(root, error) && !error && !fs::exists(fs::path(root) / "QARIN")) {
        std::fprintf(stderr, "%s holds something other than a volume\n", root.c_str());
        return 2;
    }
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Room for a few hours of 50 Mb/s.
    if (discfs::formatBlankDisc(root, discfs::makeState(16384, 50000000)) != 0) {
        std::fprintf(stderr, "cannot format a volume at %s\n", root.c_str());
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    try {
        auto writer = NorlWriter::ClipWriter::create(std::wstring(root.begin(), root.end()), L"C0001", intaketest::defaultParam());
        std::vector<char> chunk(1u << 20);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            std::uint32_t written = 0;
            writer->Write(chunk.data(), static_cast<std::uint32_t>(in.gcount()), &written);
        }
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        writer->Close(status);
        if (status != NORL_TRUNCATE_NONE) {
            std::fprintf(stderr, "the clip was shortened (%d)\n", static_cast<int>(status));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "refused: %s\n", e.what());
        return 1;
    }
    return 0;
}
