// A small command line over the public checker, for timing by outside tools (bench/pagecache.sh).
//   fullcheck check [-v] FILE        the full check with every validator; 0 when it read to the end
//                                    (-v: its results and messages on stderr)
//   fullcheck check-rewrap FILE      the same check, re-wrapping through the writer library
//   fullcheck check-nowriter FILE    the same check without the re-wrap, to weigh what it costs
//   fullcheck make mpeg2|avci100|mpeg2-2997 FILE [MIB]  synthesises a >= 1 GiB (or MIB) file unless one is there
//   fullcheck rss PROGRAM [ARG...]   runs a program and prints its peak RSS in KiB

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include "core/api/writer_handoff.h"
#include "bench/fullread_support.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: fullcheck check [-v] FILE | check-rewrap FILE | check-nowriter FILE | make mpeg2|avci100|mpeg2-2997 FILE [MIB] | rss PROGRAM [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string verb = argv[1];
    if (verb == "check" && argc == 3) return fullread::check(argv[2]);
    if (verb == "check" && argc == 4 && std::strcmp(argv[2], "-v") == 0) return fullread::check(argv[3], true);
    if (verb == "check-rewrap" && argc == 3) {
        velk::veridane::setClipWriterFactoryForTesting(velk::veridane::libraryClipWriterFactory());
        return fullread::check(argv[2]);
    }
    if (verb == "check-nowriter" && argc == 3) {
        velk::veridane::setClipWriterFactoryForTesting({});
        return fullread::check(argv[2]);
    }
    if (verb == "make" && (argc == 4 || argc == 5)) {
        // A smaller file, for profiling: at least this many MiB.
        const std::uint64_t minimum = argc == 5 ? std::stoull(argv[4]) << 20 : fullread::kMinimumSize;
        const std::string kind = argv[2];
        const fullread::Material material = kind == "mpeg2"     ? fullread::Material::Mpeg2LongGop
                                            : kind == "avci100" ? fullread::Material::AvcIntra100
                                                                : fullread::Material::Mpeg2LongGop2997;
        if (kind != "mpeg2" && kind != "avci100" && kind != "mpeg2-2997") return usage();
        fullread::makeFile(material, argv[3], minimum);
        std::error_code error;
        return std::filesystem::file_size(argv[3], error) >= minimum && !error ? 0 : 1;
    }
    if (verb == "rss") {
        const fullread::Run run = fullread::inChild([argv] {
            // Its output is not what is measured.
            std::freopen("/dev/null", "w", stdout);
            execvp(argv[2], argv + 2);
            return 127;
        });
        std::printf("%ld\n", run.peakRssKiB);
        return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 1;
    }
    return usage();
}
