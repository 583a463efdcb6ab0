// One sample of a movie's timed metadata track (timecode, body UMID and acquisition metadata
// sets), read as the movie reader reads each sample. Damaged samples throw; the movie check
// reports them.
#include <exception>
#include "fuzz/fuzz_support.h"
#include "core/movie/realtime_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::SilentErrorHandler sink;
    lumbra::RealtimeMetadataReader reader;
    reader.handler = &sink;
    lumbra::MovieFrameMetadata frame;
    bool timecodeSeen = false, umidSeen = false;
    try {
        lumbra::readRealtimeMetadata(reader, frame, fuzzsupport::streamOf(data, size), 0, size, timecodeSeen, umidSeen);
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
