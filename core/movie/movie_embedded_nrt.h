#pragma once
// The non-real-time metadata a movie carries as the XML of its meta box fills in what the
// movie's boxes did not give: clip UMID, scan, aspect ratio, codec and per-frame values.

#include <vector>
#include "core/movie/movie_frame.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

// What the read of one movie has learnt so far beyond its metadata object.
struct MovieReadState {
    bool quickTime = false;
    bool scanKnown = false;
    bool progressive = true;
    bool timecodeSeen = false;
    bool umidSeen = false;
};

// metadata.nrtDescriptiveMetadata holds the text. A document of another kind, or one that is not
// valid, changes nothing; text that is not XML fails "has root node".
void completeFromEmbeddedNRT(truv::TRUVDefaultMetadata& metadata, const std::shared_ptr<truv::TRUVDefaultMetadata>& owner,
                             std::vector<MovieFrameMetadata>& frames, MovieReadState& state);

}  // namespace lumbra
