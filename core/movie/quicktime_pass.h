#pragma once
// What a QuickTime movie's atoms add to its reading: metadata item values, the field structure
// of its video descriptions and the drop-frame flag of its timecode descriptions.

#include <istream>
#include <memory>
#include <vector>
#include "core/movie/movie_embedded_nrt.h"
#include "core/movie/movie_frame.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

// Reports nothing; atom reader failures end the pass and leave by exception.
void readQuickTimePass(const std::shared_ptr<std::istream>& stream, truv::TRUVDefaultMetadata& metadata,
                       std::vector<MovieFrameMetadata>& frames, MovieReadState& state);

}  // namespace lumbra
