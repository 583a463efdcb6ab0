// The checker's full read of a >= 1 GiB synthesised MPEG-2 HD long-GOP file from the page cache,
// beside ffmpeg's demux on the same file in the same run, with peak RSS. The file
// (FULLREAD_BENCH_FILE, default /tmp/fullread_bench_hd.mxf) is made when missing, from real
// ffmpeg long-GOP frames repeated so that the bitstream validator parses every picture, and
// removed again.

#include <cstdlib>
#include <filesystem>
#include "bench/fullread_support.h"

int main() {
    const char* env = std::getenv("FULLREAD_BENCH_FILE");
    const std::string path = env ? env : "/tmp/fullread_bench_hd.mxf";
    const bool made = fullread::makeFile(fullread::Material::Mpeg2LongGop, path);
    fullread::compareWithFfmpeg(path);
    if (made) std::filesystem::remove(path);
    return 0;
}
