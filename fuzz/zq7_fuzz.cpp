// The MP4 box reader over a byte buffer as a file: top-level parse (with its movie box walk and
// track records), each track's boxes, sample description, edit list and data references, and
// the file-type queries; then the play handle in the picked fragment mode, every track selected,
// and samples looked up by number and by media time, as a movie reader does (fragmented files
// included). Every allocation must be returned when the context goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "testing/boxwriter/mem_platform.h"
#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7.h"
#include "core/mp4reader/zq7_movie.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_track.h"

namespace {

void readTrack(zq7_com_t* c, boxwriter::MemStream* s, const zq7_track_record& track) {
    zq7_track_context context{};
    if (zq7_read_track_box(c, s, track.payload.offset, track.payload.size, nullptr, &context) == ZQ7_OK) {
        zq7_sample_description description{};
        if (context.stsd_count)
            zq7_read_sample_description(c, s, context.stsd_entries.offset, context.stsd_entries.size, track.handler_type,
                                        context.stsd_count, &description);
        zq7_release_sample_description(c, &description);
        zq7_edit_list edits{};
        if (context.elst_entry_count)
            zq7_read_edit_list(c, s, context.elst_entries.offset, context.elst_entries.size, context.elst_version_flags >> 24,
                               context.elst_entry_count, &edits);
        zq7_list_release(c, edits.head, edits.tail);
        zq7_dref_list references{};
        if (context.dref_count)
            zq7_read_data_references(c, s, context.dref_entries.offset, context.dref_entries.size, context.dref_count,
                                     &references);
        zq7_release_data_references(c, &references);
    }
    zq7_release_track_context(c, &context);
}

// A small budget (or none: hostile counts must still stay within the file) keeps the table and run windows moving; a bounded count keeps one input quick.
void playSamples(zq7_com_t* c, boxwriter::MemStream* s, std::uint32_t fragmentMode, bool scanPastFragments,
                 bool unlimited) {
    zq7_play_init_opt options{unlimited ? 0u : 1u << 20, 50, scanPastFragments ? 1u : 0u, fragmentMode};
    zq7_play_t* play = nullptr;
    std::uint32_t mask = 0;
    if (zq7_play_open(c, s, &options, &play, &mask) != ZQ7_OK) return;
    std::uint32_t tracks = 0;
    zq7_play_get_track_num(play, &tracks);
    if (tracks > 8) tracks = 8;
    for (std::uint32_t t = 1; t <= tracks; ++t) zq7_play_use_track(play, t);
    for (std::uint32_t t = 1; t <= tracks; ++t) {
        std::uint32_t samples = 0;
        zq7_play_get_sample_num(play, t, &samples);
        const std::uint32_t count = samples < 64 ? samples : 64;
        for (std::uint32_t n = 1; n <= count; ++n) {
            zq7_play_sample_info info{};
            zq7_play_get_sample_info_by_sampleno(play, t, n, 1, &info);
            std::uint64_t time = 0;
            std::uint32_t duration = 0;
            if (zq7_play_get_mediatime_by_sampleno(play, t, n, &time, &duration) == ZQ7_OK) {
                std::uint32_t sync = 0, found = 0;
                std::uint64_t at = 0;
                zq7_play_get_sampleno_by_mediatime(play, t, time, 1, &sync, &found, &at);
            }
        }
        // Fragmented tracks answer by time only.
        for (std::uint64_t time = 0; time < 64 * 1024; time += 4096) {
            zq7_play_sample_info info{};
            std::uint64_t at = 0;
            if (zq7_play_get_sample_info_by_mediatime(play, t, time, 1, 0, &at, &info) != ZQ7_OK) break;
        }
        std::uint64_t duration = 0;
        zq7_play_calc_track_media_duration(play, t, 0, &duration);
    }
    zq7_play_close(play);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boxwriter::AllocStats stats;
    boxwriter::MemStream stream;
    stream.data.assign(data, data + size);
    zq7_init table = boxwriter::memTable(&stats);
    zq7_com_t* c = nullptr;
    if (zq7_com_create(&table, &c) != ZQ7_OK) return 0;
    zq7_file_tree tree{};
    // The last byte picks the fragment flags, so both ways through the top level are reached.
    const std::uint8_t pick = size ? data[size - 1] : 0;
    const zq7_parse_flags flags{pick & 1u, (pick >> 1) & 1u};
    if (zq7_parse_top_level(c, &stream, &flags, 0, size, &tree) == ZQ7_OK) {
        std::uint32_t mask = 0;
        zq7_found_mask(&tree, &mask);
        for (const zq7_track_record* t = tree.movie.tracks_head; t; t = t->next) readTrack(c, &stream, *t);
        if (tree.file_type.size) {
            zq7_source source{&stream, nullptr};
            zq7_ftyp_head head{};
            zq7_read_ftyp_head(c, &source, tree.file_type.offset, tree.file_type.size, &head);
        }
    }
    zq7_file_tree_release(c, &tree);
    playSamples(c, &stream, (pick >> 2) & 1u, (pick >> 3) & 1u, (pick >> 4) & 1u);
    zq7_com_destroy(c);
    if (stats.live != 0) std::abort();  // the reader kept memory past its context
    return 0;
}
