// The whole check without the re-wrap (as for material the writer does not take): detection,
// format rules, the full read and every validator of the chain. The re-wrap has a target of its
// own (fuzz_check_rewrap), as the two together are too slow a run to fuzz well.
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
