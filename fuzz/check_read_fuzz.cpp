// The check of fuzz_check without the re-wrap (as for material the writer does not take): the
// writer's intake starts a worker and a 32 MiB ring for each input, most of a run's time, and has
// a target of its own (fuzz_clip_writer); this one keeps the checker's own rules fast.
#include <cstddef>
#include <cstdint>
#include "core/api/writer_handoff.h"
#include "fuzz/check_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool withoutWriter = [] {
        velk::veridane::setClipWriterFactoryForTesting({});
        return true;
    }();
    (void)withoutWriter;
    fuzzsupport::checkBytes(data, size);
    return 0;
}
