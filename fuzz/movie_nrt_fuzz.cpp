// The non-real-time metadata a movie carries in its meta box, read into what the movie's boxes
// left open: clip UMID, scan, aspect ratio, codec and the per-frame timecode and body UMIDs.
#include <exception>
#include <memory>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "core/movie/movie_embedded_nrt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto metadata = std::make_shared<truv::TRUVDefaultMetadata>(0);
    metadata->nrtDescriptiveMetadata = fuzzsupport::textOf(data, size);
    metadata->editRate = {25, 1};
    std::vector<lumbra::MovieFrameMetadata> frames(4);
    lumbra::MovieReadState state;
    try {
        lumbra::completeFromEmbeddedNRT(*metadata, metadata, frames, state);
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
