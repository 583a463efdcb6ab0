// The MP4 box reader over a byte buffer as a file: top-level parse (with its movie box walk and
// track records), each track's boxes, sample description, edit list and data references, and
// the file-type queries. Every allocation must be returned when the context goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "boxwriter/mem_platform.h"
#include "mp4reader/zq7_fixed.h"
#include "mp4reader/zq7_movie.h"
#include "mp4reader/zq7_parse.h"
#include "mp4reader/zq7_stsd.h"
#include "mp4reader/zq7_track.h"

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
    zq7_com_destroy(c);
    if (stats.live != 0) std::abort();  // the reader kept memory past its context
    return 0;
}
