// A whole movie companion read over any bytes: the box reader's play handle and queries, the
// real-time samples, the embedded metadata and the QuickTime pass. The companion check turns any
// exception into a finding, so only crashes, leaks, hangs and runaway allocations count here.
#include <cstdint>
#include <exception>
#include "fuzz/fuzz_support.h"
#include "core/movie/movie_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumbra::RealtimeMetadataReader reader;
    std::shared_ptr<lumbra::MediaObjectMetadata> result;
    try {
        lumbra::readMovieMetadata(reader, result, fuzzsupport::streamOf(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
