#pragma once
// Where a clip cut for size ends: on whole pictures that show as the clip's first frames, all
// their references kept, so that every file of the clip can be kept to that picture count.

#include <array>
#include <cstdint>
#include <vector>

namespace NorlWriter {

struct WholePictures {
    std::int64_t frames = 0;     // pictures kept, the first ones in stored order
    std::uint64_t videoEnd = 0;  // the video body bytes they take; from there to the cut lies a fill item
};

// sizes: the video body bytes of each stored picture (element and fill); anchors: per stored
// picture whether it is an I or P picture (empty: every picture stands alone, as intra pictures
// do; one beyond the sizes: the picture behind the last one); cut: the video body bytes the
// volume kept; pairs: frames come in pairs (50p, 59.94p).
// The pictures kept lie wholly in front of the cut; a B picture is shown before the picture in
// front of it, so the picture behind the kept ones is no B picture. A head too short for a fill
// item goes with the picture in front of it.
WholePictures wholePicturesBefore(const std::vector<std::uint64_t>& sizes, const std::vector<bool>& anchors,
                                  std::uint64_t cut, bool pairs);

// Per stored picture, whether it is an I or P picture, from an MPEG-2 clip's picture pointer
// entries (display order, each with the file position of its picture); empty when the entries
// do not name count pictures.
std::vector<bool> storedAnchors(const std::vector<std::array<std::uint8_t, 24>>& entries, std::size_t count);

// The file position of a picture pointer entry's picture.
std::uint64_t picturePosition(const std::array<std::uint8_t, 24>& entry);

}  // namespace NorlWriter
