// The movie reader over the box reader library: the library's answers through the owning handles.
#include <cstring>
#include <stdexcept>
#include "core/movie/movie_metadata.h"
#include "core/movie/zq7_handles.h"
#include "truv/file_source.h"
#include "core/util/assertion.h"
#include "core/util/text_conversion.h"

namespace lumbra {

namespace {

// Answers the movie reader's questions by calling the box library on an input stream, and builds
// the public read functions on top. A file is opened as a stream, the query object opens the movie
// over it, and the shared reading code asks its questions and fills the result, which is then
// reshaped into a companion record or reduced to its master metadata. Most queries copy a few
// fields out of a library struct and pass the return code on unjudged. The movie must be opened
// before any other query, and meta and sample description queries belong between their own open
// and close calls.
class Zq7MovieQueries : public MovieBoxQueries {
public:
    // Keeps only a reference, so the stream must outlive this object. The movie itself is not
    // opened until open() is called.
    explicit Zq7MovieQueries(std::istream& stream)
        : m_stream(stream), m_context(createZQContext()), m_play(zq7_play_close) {}

    zq7_retcode open(std::uint32_t& foundMask) override {
        const zq7_play_init_opt options{};
        zq7_com_t* context = m_context.get();
        // The library sees an untyped pointer to a std::istream; code that casts it back must use
        // exactly that type, not a derived stream class.
        void* stream = &m_stream;
        return m_play.initialise(
            [&](zq7_play_t** out) { return zq7_play_open(context, stream, &options, out, &foundMask); }, {ZQ7_OK});
    }
    zq7_retcode majorBrand(std::uint32_t& brand) override {
        // Starts as zeros, so a call that fails without filling it yields 0 instead of stray
        // memory. The output is written even on failure, here and in the similar queries below, so
        // callers must check the code before using the value.
        zq7_play_ftyp_info info{};
        const zq7_retcode code = zq7_play_get_ftyp_info(play(), &info);
        brand = info.major_brand;
        return code;
    }
    zq7_retcode movieMediaDuration(std::uint64_t& duration) override {
        return zq7_play_get_movie_media_duration(play(), 1, &duration);
    }
    zq7_retcode movieCreationTime(std::uint64_t& seconds) override {
        zq7_play_mvhd_info info{};
        const zq7_retcode code = zq7_play_get_mvhd_info(play(), &info);
        seconds = info.creation_time;
        return code;
    }
    zq7_retcode openMeta(std::uint32_t level) override {
        // Assigning a new handle also releases one left from an earlier open, so at most one meta
        // box is held at a time.
        m_meta = std::make_unique<ZQSubHandle<zq7_play_meta_t>>(m_play, zq7_play_close_meta);
        zq7_play_t* raw = play();
        // ZQ7_ERR_ABSENT is listed beside ZQ7_OK because a movie without this box is an ordinary
        // answer that the caller receives as a code.
        const zq7_retcode code = m_meta->initialise(
            [&](zq7_play_meta_t** out) { return zq7_play_open_meta(raw, level, out); }, {ZQ7_OK, ZQ7_ERR_ABSENT});
        // Drops the empty handle, so that afterwards m_meta being set means a box is really open.
        if (code != ZQ7_OK) m_meta.reset();
        return code;
    }
    zq7_retcode metaXml(std::uint64_t& offset, std::uint64_t& length) override {
        zq7_play_extent_info info{};
        const zq7_retcode code = zq7_play_get_meta_xml_info(play(), m_meta ? m_meta->get() : nullptr, &info);
        offset = info.offset;
        length = info.length;
        return code;
    }
    void closeMeta() override { m_meta.reset(); }
    zq7_retcode trackCount(std::uint32_t& count) override { return zq7_play_get_track_num(play(), &count); }
    zq7_retcode trackSize(std::uint32_t track, std::uint32_t& width, std::uint32_t& height) override {
        zq7_play_tkhd_info info{};
        const zq7_retcode code = zq7_play_get_tkhd_info(play(), track, &info);
        width = info.width_integer;
        height = info.height_integer;
        return code;
    }
    zq7_retcode mediaTimescale(std::uint32_t track, std::uint32_t& timescale) override {
        zq7_play_mdhd_info info{};
        const zq7_retcode code = zq7_play_get_mdhd_info(play(), track, &info);
        timescale = info.timescale;
        return code;
    }
    zq7_retcode handlerType(std::uint32_t track, std::uint32_t& type) override {
        zq7_play_hdlr_info info{};
        const zq7_retcode code = zq7_play_get_hdlr_info(play(), track, &info);
        type = info.handler_type;
        return code;
    }
    zq7_retcode useTrack(std::uint32_t track) override { return zq7_play_use_track(play(), track); }
    zq7_retcode trackMediaDuration(std::uint32_t track, std::uint64_t& duration) override {
        return zq7_play_calc_track_media_duration(play(), track, 1, &duration);
    }
    zq7_retcode sampleDuration(std::uint32_t track, std::uint32_t sample, std::uint32_t& duration) override {
        // The library reports the sample's time along with its duration; only the duration is
        // wanted.
        std::uint64_t time = 0;
        return zq7_play_get_mediatime_by_sampleno(play(), track, sample, &time, &duration);
    }
    zq7_retcode sampleExtent(std::uint32_t track, std::uint32_t sample, std::uint64_t& offset,
                             std::uint64_t& size) override {
        zq7_play_sample_info info{};
        const zq7_retcode code = zq7_play_get_sample_info_by_sampleno(play(), track, sample, 1, &info);
        offset = info.offset;
        size = info.size;
        return code;
    }
    // Unlike openMeta, only ZQ7_OK is listed: a track without sample descriptions is not treated
    // as an ordinary answer.
    zq7_retcode openSampleDescriptions(std::uint32_t track) override {
        m_stsd = std::make_unique<ZQSubHandle<zq7_play_stsd_t>>(m_play, zq7_play_close_track_stsd);
        zq7_play_t* raw = play();
        return m_stsd->initialise([&](zq7_play_stsd_t** out) { return zq7_play_open_track_stsd(raw, track, out); },
                                  {ZQ7_OK});
    }
    void closeSampleDescriptions() override { m_stsd.reset(); }
    zq7_retcode sampleDescriptionCount(std::uint32_t& count) override {
        return zq7_play_get_stsd_entry_num(play(), stsd(), &count);
    }
    zq7_retcode sampleDescriptionType(std::uint32_t entry, std::uint32_t& type) override {
        return zq7_play_get_stsd_entry_type(play(), stsd(), entry, &type);
    }
    zq7_retcode visualEntry(std::uint32_t entry, MovieVisualEntry& out) override {
        zq7_play_visual_entry_info info{};
        const zq7_retcode code = zq7_play_get_stsd_visual_sample_entry_info(play(), stsd(), entry, &info);
        // Filled by position, so the order must follow the fields of MovieVisualEntry; width and
        // height have the same type, and swapping them would go unnoticed. The AVC and audio
        // entries below are filled the same way.
        out = {info.entry_type, info.width, info.height, info.depth};
        return code;
    }
    zq7_retcode avcConfig(std::uint32_t entry, MovieAvcConfig& out) override {
        zq7_play_avcc_info info{};
        const zq7_retcode code = zq7_play_get_stsd_avc1_avcc_info(play(), stsd(), entry, &info);
        out = {info.profile_indication, info.profile_compatibility, info.level_indication};
        return code;
    }
    zq7_retcode audioEntry(std::uint32_t entry, MovieAudioEntry& out) override {
        zq7_play_audio_entry_info info{};
        const zq7_retcode code = zq7_play_get_stsd_audio_sample_entry_info(play(), stsd(), entry, &info);
        out = {info.entry_type, info.channel_count, info.sample_size};
        return code;
    }
    zq7_retcode videoProfileCount(std::uint32_t& count) override {
        // The library fills a whole array of entry counts, and the one at index 1 is the video
        // count. Zeroed first, so a failing call that writes nothing leaves a count of 0.
        std::uint32_t counts[5] = {};
        const zq7_retcode code = zq7_play_get_uuid_prof_entry_num(play(), counts);
        count = counts[1];
        return code;
    }
    zq7_retcode videoProfile(std::uint32_t n, MovieVideoProfile& out) override {
        zq7_play_vprf_info info{};
        const zq7_retcode code = zq7_play_get_uuid_prof_vprf_info(play(), n, &info);
        // The bounds 6 and 4 must match the arrays on both sides; values are copied unchanged and
        // in order, leaving their meaning to the caller.
        for (std::size_t i = 0; i < 6; ++i) out.fields[i] = info.values[i];
        for (std::size_t i = 0; i < 4; ++i) out.halves[i] = {info.pairs[i][0], info.pairs[i][1]};
        return code;
    }

private:
    zq7_play_t* play() const { return m_play.get(); }
    // Null when no description box is open, so the entry queries then pass null on to the library.
    zq7_play_stsd_t* stsd() const { return m_stsd ? m_stsd->get() : nullptr; }

    std::istream& m_stream;
    // Released in reverse: sub-handles, then the play handle, then the context.
    ZQHandle_zq7_com_t m_context;
    ZQHandle_zq7_play_t m_play;
    // Held by pointer because a sub-handle exists only between its open and close calls; it is
    // built from m_play and so has to be released before it.
    std::unique_ptr<ZQSubHandle<zq7_play_meta_t>> m_meta;
    std::unique_ptr<ZQSubHandle<zq7_play_stsd_t>> m_stsd;
};

}  // namespace

void readMovieMetadata(RealtimeMetadataReader& reader, std::shared_ptr<MediaObjectMetadata>& result,
                       std::shared_ptr<std::istream> stream) {
    // Has to come before the next line, which dereferences the pointer.
    util::assert_true(static_cast<bool>(stream), "valid stream");
    Zq7MovieQueries queries(*stream);
    // The box library and the reader work on this one stream, so neither can rely on the read
    // position the other left behind.
    readMovieMetadata(queries, reader, result, stream);
}

std::shared_ptr<ClipMediaMetadata> readMovieCompanion(const std::string& path) {
    std::shared_ptr<std::istream> stream = truv::openFileStream(util::utf8_to_wstring(path), 33, 176);
    // The null test comes first, so good() is not called through an empty pointer.
    util::assert_true(stream && stream->good(), "opened movie file");
    RealtimeMetadataReader reader;
    std::shared_ptr<MediaObjectMetadata> movie;
    readMovieMetadata(reader, movie, stream);
    auto record = std::make_shared<ClipMediaMetadata>();
    // The record shares ownership of the metadata object, which therefore survives when movie is
    // released on return.
    record->masterMetadata = movie->metadata;
    // Copied in order, so a record's index still gives its frame number.
    for (const MovieFrameMetadata& frame : movie->frames) record->frames.push_back(frame);
    record->constantEditUnitSize = movie->constantEditUnitSize;
    return record;
}

std::shared_ptr<truv::TRUVMasterMetadata> readMovieProxy(const std::string& path) {
    std::shared_ptr<std::istream> stream = truv::openFileStream(util::utf8_to_wstring(path), 33, 176);
    util::assert_true(stream && stream->good(), "opened movie file");
    RealtimeMetadataReader reader;
    std::shared_ptr<MediaObjectMetadata> movie;
    // Runs the full read, frame records included, although only the master metadata is returned.
    readMovieMetadata(reader, movie, stream);
    // A file without a movie box gets through the read without an exception, so it is turned away
    // here. This test precedes the track count so that the message names the real cause rather
    // than a missing video track.
    if (!movie->movieBox) throw std::runtime_error("the file holds no movie box (moov)");
    if (movie->videoTracks == 0) throw std::runtime_error("the movie holds no video track");
    return movie->metadata;
}

}  // namespace lumbra
