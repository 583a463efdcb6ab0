#pragma once
// Reads an MP4 or QuickTime movie into the description a clip's MXF file gives: kit metadata for
// the clip and one record per frame.

#include <istream>
#include <memory>
#include <string>
#include "core/companion/companion_media.h"
#include "core/movie/movie_box_queries.h"
#include "core/movie/movie_frame.h"
#include "core/movie/realtime_metadata.h"

namespace lumbra {

// Reports nothing: every problem is an exception, and result is set only on success.
void readMovieMetadata(RealtimeMetadataReader& reader, std::shared_ptr<MediaObjectMetadata>& result,
                       std::shared_ptr<std::istream> stream);

// The same read over any source of the box reader's answers.
void readMovieMetadata(MovieBoxQueries& queries, RealtimeMetadataReader& reader,
                       std::shared_ptr<MediaObjectMetadata>& result, std::shared_ptr<std::istream> stream);

// The movie at path as a companion record; fails "opened movie file" when it cannot be opened.
std::shared_ptr<ClipMediaMetadata> readMovieCompanion(const std::string& path);

// The master metadata of a proxy movie; fails like readMovieCompanion, and also when the file holds
// no movie box or no video track, for then it is no proxy of a clip.
std::shared_ptr<truv::TRUVMasterMetadata> readMovieProxy(const std::string& path);

}  // namespace lumbra
