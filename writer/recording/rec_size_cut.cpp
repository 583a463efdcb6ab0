/*
 * Works out how many stored pictures survive when a clip is cut at a given size. storedAnchors
 * turns the pointer table from display into stored order, and wholePicturesBefore uses the result
 * to step back from the cut to a picture count that can stand.
 */
#include "writer/recording/rec_size_cut.h"

#include <algorithm>
#include <utility>

#include "writer/recording/rec_klv_wrap.h"
#include "writer/recording/rec_mpeg2_pictures.h"

namespace NorlWriter {

WholePictures wholePicturesBefore(const std::vector<std::uint64_t>& sizes, const std::vector<bool>& anchors,
                                  std::uint64_t cut, bool pairs) {
    WholePictures w;
    const std::size_t count = sizes.size();
    // videoEnd never passes cut, so the subtraction cannot wrap.
    while (static_cast<std::size_t>(w.frames) < count && sizes[static_cast<std::size_t>(w.frames)] <= cut - w.videoEnd)
        w.videoEnd += sizes[static_cast<std::size_t>(w.frames++)];
    const auto standsAlone = [&](std::size_t next) { return next >= anchors.size() || anchors[next]; };
    // Each dropped picture changes the gap, the parity and the picture behind, so all three are
    // tested again. With I B B P B B and five whole pictures, the count falls to 3, where P is
    // next.
    while (w.frames > 0) {
        const auto kept = static_cast<std::size_t>(w.frames);
        const bool shortHead = cut > w.videoEnd && cut - w.videoEnd < kFillItemMinimum;
        if (!shortHead && !(pairs && kept % 2 != 0) && standsAlone(kept)) break;
        w.videoEnd -= sizes[kept - 1];
        --w.frames;
    }
    return w;
}

std::uint64_t picturePosition(const std::array<std::uint8_t, 24>& entry) {
    std::uint64_t position = 0;
    // The position is little-endian in bytes 16 to 23, so it is read from the top byte down.
    for (int i = 7; i >= 0; --i) position = (position << 8) | entry[static_cast<std::size_t>(16 + i)];
    return position;
}

std::vector<bool> storedAnchors(const std::vector<std::array<std::uint8_t, 24>>& entries, std::size_t count) {
    // An empty result makes wholePicturesBefore treat every picture as standing alone.
    if (entries.size() != count) return {};
    std::vector<std::pair<std::uint64_t, bool>> stored;
    stored.reserve(entries.size());
    for (const auto& e : entries) stored.emplace_back(picturePosition(e), e[8] == kPictureI || e[8] == kPictureP);
    // Sorting by file position gives the stored order.
    std::sort(stored.begin(), stored.end());
    std::vector<bool> anchors;
    anchors.reserve(stored.size());
    for (const auto& s : stored) anchors.push_back(s.second);
    return anchors;
}

}  // namespace NorlWriter
