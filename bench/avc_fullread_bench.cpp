// The checker's full read of a >= 1 GiB AVC-Intra 100 file from the page cache (every picture
// through the AVC parser and validators), beside ffmpeg's demux on the same file in the same run,
// with peak RSS. The file (AVC_BENCH_FILE, default /tmp/fullread_bench_avci100.mxf) is made when
// missing from 25 x264 frames repeated, and removed again.

#include <cstdlib>
#include <filesystem>
#include "bench/fullread_support.h"

int main() {
    const char* env = std::getenv("AVC_BENCH_FILE");
    const std::string path = env ? env : "/tmp/fullread_bench_avci100.mxf";
    const bool made = fullread::makeFile(fullread::Material::AvcIntra100, path);
    fullread::compareWithFfmpeg(path);
    if (made) std::filesystem::remove(path);
    return 0;
}
