// The reader's rules over a scripted box reader; whole files go through movie_files_test.cpp.
#include "core/movie/movie_metadata.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include "core/util/assertion.h"

using namespace lumbra;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the movie reader against answers scripted in memory, so a case needs no real movie file.
// Small builders make tracks and sample entries, a scripted movie hands them out through the box
// query interface, and a byte stream holds the samples and XML that the scripted offsets point to.
// A case fills the movie, runs one read and compares the metadata, the frame records or the error
// text. Offsets are valid only in the stream that produced them, so that same stream must be
// passed to the read. A log of opened and closed boxes lets cases check handle order as well as
// values.
constexpr std::uint32_t cc(const char (&c)[5]) {
    // The first character becomes the highest byte, so "avc1" gives 0x61766331. Going through
    // uint8_t first keeps a negative char from spreading its sign bits over the bytes above it.
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Both payloads exist whatever the type says; type alone decides which entry query answers and
// which returns ZQ7_ERR_KIND. An empty avc makes the configuration query answer absent.
struct Entry {
    std::uint32_t type = 1;  // 1 visual, 2 audio
    MovieVisualEntry visual;
    MovieAudioEntry audio;
    std::optional<MovieAvcConfig> avc;
};

struct Track {
    std::uint32_t handler = cc("vide");
    std::uint32_t width = 0, height = 0, timescale = 25, sampleDuration = 1;
    // Counted in timescale ticks, not frames: 600 samples of 1001 ticks are 600600.
    std::uint64_t duration = 0;
    std::vector<Entry> entries;
    // Offset and size of each sample, the offset counted from the start of the whole stream.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
};

// A meta box can exist without XML: hasXml is separate from the movie's flags for the box itself,
// so both situations can be scripted.
struct Meta {
    bool hasXml = false;
    std::uint64_t offset = 0, length = 0;
};

// Track, sample and entry numbers start at 1, as the box queries expect. Answers come straight
// from the public fields, which a case may change up to the moment it reads.
class ScriptedMovie : public MovieBoxQueries {
public:
    std::uint32_t mask = 0x50;
    std::uint32_t brand = cc("isom");
    std::uint64_t creation = 0;
    bool hasFileMeta = false, hasMovieMeta = false;
    Meta fileMeta, movieMeta;
    std::optional<MovieVideoProfile> profile;
    std::vector<Track> tracks;
    std::vector<std::string> log;
    // Set when sample descriptions are opened; the entry queries carry no track number and resolve
    // against this one. While it is 0, track() throws instead of answering for some other track.
    std::uint32_t stsdTrack = 0;

    zq7_retcode open(std::uint32_t& found) override {
        found = mask;
        return 0;
    }
    zq7_retcode majorBrand(std::uint32_t& b) override {
        b = brand;
        return 0;
    }
    zq7_retcode movieMediaDuration(std::uint64_t& d) override {
        d = 0;
        return 0;
    }
    zq7_retcode movieCreationTime(std::uint64_t& s) override {
        s = creation;
        return 0;
    }
    // Level 1 picks the file's box and any other level the movie's. Only a successful open is
    // logged, so a log without an entry can mean the level was asked for and absent.
    zq7_retcode openMeta(std::uint32_t level) override {
        if (!(level == 1 ? hasFileMeta : hasMovieMeta)) return ZQ7_ERR_ABSENT;
        m_meta = level == 1 ? fileMeta : movieMeta;
        log.push_back("open meta " + std::to_string(level));
        return 0;
    }
    zq7_retcode metaXml(std::uint64_t& offset, std::uint64_t& length) override {
        if (!m_meta.hasXml) return ZQ7_ERR_ABSENT;
        offset = m_meta.offset;
        length = m_meta.length;
        return 0;
    }
    void closeMeta() override { log.push_back("close meta"); }
    zq7_retcode trackCount(std::uint32_t& n) override {
        n = static_cast<std::uint32_t>(tracks.size());
        return 0;
    }
    zq7_retcode trackSize(std::uint32_t t, std::uint32_t& w, std::uint32_t& h) override {
        w = track(t).width;
        h = track(t).height;
        return 0;
    }
    zq7_retcode mediaTimescale(std::uint32_t t, std::uint32_t& s) override {
        s = track(t).timescale;
        return 0;
    }
    zq7_retcode handlerType(std::uint32_t t, std::uint32_t& type) override {
        type = track(t).handler;
        return 0;
    }
    zq7_retcode useTrack(std::uint32_t) override { return 0; }
    zq7_retcode trackMediaDuration(std::uint32_t t, std::uint64_t& d) override {
        d = track(t).duration;
        return 0;
    }
    // The sample number is ignored: each scripted track has one constant sample duration.
    zq7_retcode sampleDuration(std::uint32_t t, std::uint32_t, std::uint32_t& d) override {
        d = track(t).sampleDuration;
        return 0;
    }
    // s must be at least 1. A number past the last sample answers absent, which is also the answer
    // for a track built without samples, such as those of videoTrack.
    zq7_retcode sampleExtent(std::uint32_t t, std::uint32_t s, std::uint64_t& offset, std::uint64_t& size) override {
        if (s > track(t).samples.size()) return ZQ7_ERR_ABSENT;
        offset = track(t).samples[s - 1].first;
        size = track(t).samples[s - 1].second;
        return 0;
    }
    zq7_retcode openSampleDescriptions(std::uint32_t t) override {
        stsdTrack = t;
        log.push_back("open stsd " + std::to_string(t));
        return 0;
    }
    void closeSampleDescriptions() override { log.push_back("close stsd"); }
    zq7_retcode sampleDescriptionCount(std::uint32_t& n) override {
        n = static_cast<std::uint32_t>(track(stsdTrack).entries.size());
        return 0;
    }
    zq7_retcode sampleDescriptionType(std::uint32_t i, std::uint32_t& type) override {
        type = entry(i).type;
        return 0;
    }
    zq7_retcode visualEntry(std::uint32_t i, MovieVisualEntry& out) override {
        if (entry(i).type != 1) return ZQ7_ERR_KIND;
        out = entry(i).visual;
        return 0;
    }
    zq7_retcode avcConfig(std::uint32_t i, MovieAvcConfig& out) override {
        if (!entry(i).avc) return ZQ7_ERR_ABSENT;
        out = *entry(i).avc;
        return 0;
    }
    zq7_retcode audioEntry(std::uint32_t i, MovieAudioEntry& out) override {
        if (entry(i).type != 2) return ZQ7_ERR_KIND;
        out = entry(i).audio;
        return 0;
    }
    zq7_retcode videoProfileCount(std::uint32_t& n) override {
        if (!profile) return ZQ7_ERR_ABSENT;
        n = 1;
        return 0;
    }
    // Matches the count of 1 given above; number 0 is refused like any other wrong number, which
    // the last test relies on.
    zq7_retcode videoProfile(std::uint32_t n, MovieVideoProfile& out) override {
        if (n != 1) return ZQ7_ERR_ARGUMENT;
        out = *profile;
        return 0;
    }

private:
    // Number 0 wraps to the largest 32-bit value, so at() throws out_of_range for it just as for a
    // number past the end.
    Track& track(std::uint32_t t) { return tracks.at(t - 1); }
    Entry& entry(std::uint32_t i) { return track(stsdTrack).entries.at(i - 1); }
    Meta m_meta;
};

// Big-endian, high byte first; bits above the low 16 are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A real-time sample with a timecode item of the given frame (rate 30, flags v[0]).
Bytes timecodeSample(std::uint8_t frame, std::uint8_t flags = 0) {
    Bytes b;
    // The length counts its own header: 8 header bytes, 4 for the item's tag and size, and 16 of
    // value give 28, the size of the whole sample.
    put16(b, 8 + 4 + 16);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0xF001);
    put16(b, 16);
    // Must stay 16 bytes long, or the two lengths written above no longer agree with the data.
    const Bytes v{flags, 1, 2, 3, 0, frame, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// A header whose length of 8 covers only itself, so the sample is well formed but carries no item
// and no timecode.
Bytes emptySample() { return Bytes{0, 8, 0, 0, 0, 0, 0, 0}; }

// The stream the scripted movie points into; appended samples become a meta track.
struct Stream {
    // Filler ahead of the first sample: real data starts at offset 16, so an offset wrongly left
    // at 0 reads filler instead of a valid sample.
    std::string bytes = std::string(16, 'x');
    std::uint64_t add(const Bytes& b) {
        const std::uint64_t at = bytes.size();
        bytes.append(b.begin(), b.end());
        return at;
    }
    // Appends the samples to this stream and records where each landed; ten empty samples in a new
    // stream sit at 16, 24, 32 and so on. With one tick per sample, the duration equals the sample
    // count.
    Track metaTrack(const std::vector<Bytes>& samples) {
        Track t;
        t.handler = cc("meta");
        t.duration = samples.size();
        for (const Bytes& s : samples) t.samples.push_back({add(s), s.size()});
        return t;
    }
};

// Each call uses a new reader and its own copy of the bytes, so nothing carries over between
// reads. The default stream is enough when no sample or XML is scripted.
std::shared_ptr<MediaObjectMetadata> read(ScriptedMovie& movie, const Stream& stream = Stream()) {
    RealtimeMetadataReader reader;
    std::shared_ptr<MediaObjectMetadata> result;
    readMovieMetadata(movie, reader, result, std::make_shared<std::istringstream>(stream.bytes));
    return result;
}

// The reference points into the object r owns, so the result must be kept in a variable while the
// reference is in use. Another metadata type throws bad_cast.
const truv::TRUVDefaultMetadata& metadataOf(const std::shared_ptr<MediaObjectMetadata>& r) {
    return dynamic_cast<const truv::TRUVDefaultMetadata&>(*r->metadata);
}

Entry visual(const char (&fourcc)[5], std::uint16_t w, std::uint16_t h, std::optional<MovieAvcConfig> avc = {}) {
    Entry e;
    e.visual = {cc(fourcc), w, h, 24};
    e.avc = avc;
    return e;
}

Entry audio(const char (&fourcc)[5], std::uint16_t channels, std::uint16_t size) {
    Entry e;
    e.type = 2;
    e.audio = {cc(fourcc), channels, size};
    return e;
}

// d is the ticks per frame, so the duration is frames times d, computed in 64 bits. The track's
// own width and height stay 0, so the picture size a test sees comes from the sample entry.
Track videoTrack(std::vector<Entry> entries, std::uint32_t timescale = 25, std::uint32_t d = 1, std::uint64_t frames = 10) {
    Track t;
    t.entries = std::move(entries);
    t.timescale = timescale;
    t.sampleDuration = d;
    t.duration = frames * d;
    return t;
}

Track soundTrack(Entry entry) {
    Track t;
    t.handler = cc("soun");
    t.timescale = 48000;
    t.sampleDuration = 1;
    t.duration = 48000;
    t.entries = {entry};
    return t;
}

// Gives the exception's text, or "read" when the read succeeds, so a missing failure shows up as a
// plain string mismatch.
std::string failure(ScriptedMovie& movie, const Stream& stream = Stream()) {
    try {
        read(movie, stream);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

}  // namespace

TEST(MovieMetadata, CameraBrandAvcAndIn24) {
    ScriptedMovie movie;
    movie.brand = cc("TESK");
    movie.tracks = {videoTrack({visual("avc1", 1920, 1080, MovieAvcConfig{122, 0x10, 41})}),
                    soundTrack(audio("in24", 2, 16))};
    const auto result = read(movie);
    const auto& m = metadataOf(result);
    EXPECT_EQ(m.essenceFormat, 0x206u);
    // Profile 122 is 0x7A and level 41 is 0x29; they are packed as high and low byte.
    EXPECT_EQ(m.profileAndLevel, 0x7A29);
    EXPECT_EQ(m.profileConstraint, 0x10);
    EXPECT_EQ(m.maxGOP, 1);
    EXPECT_EQ(m.channelCount, 2u);
    // The entry claims 16 bits, yet 24 is expected: for "in24" the format code outweighs the
    // declared sample size.
    EXPECT_EQ(m.quantizationBits, 24u);
    ASSERT_EQ(m.audioChannels.size(), 2u);
    EXPECT_EQ(m.getAudioSamplingRate(1).numerator, 48000);
    EXPECT_EQ(m.editRate.numerator, 25);
    EXPECT_EQ(m.editRate.denominator, 1);
    EXPECT_EQ(m.duration, 10);
    EXPECT_EQ(m.displaySize, std::make_pair(1920u, 1080u));
    EXPECT_EQ(m.aspectRatio.numerator, 16);
    EXPECT_EQ(m.aspectRatio.denominator, 9);
    EXPECT_TRUE(m.progressive);
    EXPECT_FALSE(result->constantEditUnitSize);
    EXPECT_EQ(result->frames.size(), 10u);
    // Each description box is closed before the next track's is opened.
    EXPECT_EQ(movie.log, (std::vector<std::string>{"open stsd 1", "close stsd", "open stsd 2", "close stsd"}));
}

TEST(MovieMetadata, ProResFlavourOnlyWhileTheFormatIsUnknown) {
    ScriptedMovie videoFirst;
    videoFirst.tracks = {videoTrack({visual("apch", 1920, 1080)}), soundTrack(audio("in24", 2, 24))};
    const auto first = read(videoFirst);
    const auto& a = metadataOf(first);
    EXPECT_EQ(a.essenceFormat, 0x208u);
    EXPECT_EQ(a.profileAndLevel, 4);

    // The same two entries in the other order: once the sound track has been read, the ProRes
    // entry no longer sets the profile, which stays 0, and the format ends as 0x2FF.
    ScriptedMovie audioFirst;
    audioFirst.tracks = {soundTrack(audio("in24", 2, 24)), videoTrack({visual("apch", 1920, 1080)})};
    const auto second = read(audioFirst);
    const auto& b = metadataOf(second);
    EXPECT_EQ(b.essenceFormat, 0x2FFu);
    EXPECT_EQ(b.profileAndLevel, 0);

    // Only the visual entry is read as visual.
    ScriptedMovie mixed;
    // Both entry queries would refuse type 3, so the reader has to look at the type first; the
    // entry must not disturb the flavour 5 taken from "ap4h" before it.
    Entry other;
    other.type = 3;
    mixed.tracks = {videoTrack({visual("ap4h", 1280, 720), other})};
    EXPECT_EQ(metadataOf(read(mixed)).profileAndLevel, 5);
}

// The track counts fields: 60000/1001 becomes 60000/2002, 600 samples become 300 frames, and the
// height of 1080 becomes 540. The profile's 50000 comes out as a bit rate of 50000000, a factor of
// 1000.
TEST(MovieMetadata, InterlacedFieldRatesHalveRateDurationAndRecords) {
    ScriptedMovie movie;
    Stream stream;
    MovieVideoProfile profile;
    profile.fields[3] = 8;
    profile.fields[5] = 50000;
    profile.halves[3] = {1, 1};
    movie.profile = profile;
    std::vector<Bytes> samples;
    for (int i = 0; i < 600; ++i) samples.push_back(timecodeSample(static_cast<std::uint8_t>(i % 30)));
    movie.tracks = {videoTrack({visual("avc1", 1920, 1080)}, 60000, 1001, 600), stream.metaTrack(samples)};
    const auto result = read(movie, stream);
    const auto& m = metadataOf(result);
    EXPECT_FALSE(m.progressive);
    EXPECT_EQ(m.editRate.numerator, 60000);
    EXPECT_EQ(m.editRate.denominator, 2002);
    EXPECT_EQ(m.duration, 300);
    EXPECT_EQ(m.displaySize.second, 540u);
    EXPECT_EQ(m.bitRate, 50000000u);
    EXPECT_TRUE(m.ancData);
    ASSERT_EQ(result->frames.size(), 300u);
    // Records 0, 2, 4, ... remain: frame numbers 0, 2, 4 of rate 30 (BCD).
    EXPECT_EQ((*result->frames[1].userTimecode)[0], 0x02);
    // Record 5 was sample 10 before every second one was dropped, and 10 in BCD is 0x10.
    EXPECT_EQ((*result->frames[5].userTimecode)[0], 0x10);

    // The same interlaced profile at 25/1: the height is still halved, but rate, duration and
    // record count are not.
    ScriptedMovie pal;
    pal.profile = profile;
    pal.tracks = {videoTrack({visual("avc1", 1920, 1080)}, 25, 1, 12)};
    const auto palResult = read(pal);
    const auto& p = metadataOf(palResult);
    EXPECT_EQ(p.displaySize.second, 540u);
    EXPECT_EQ(p.editRate.denominator, 1);
    EXPECT_EQ(p.duration, 12);
    EXPECT_EQ(palResult->frames.size(), 12u);
}

// Movie times count seconds from 1904, and 2082844800 of them reach 1970. Adding 365 days and 5
// hours gives 1 January 1971, 05:00, as 1970 was no leap year; a time of 0 means no date.
TEST(MovieMetadata, CreationDates) {
    struct Case {
        std::uint64_t creation;
        std::uint16_t year;
        std::uint8_t month, day, hour;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {2082844800, 1970, 1, 1, 0},
        {2082844800 + 86400 * 365 + 3600 * 5, 1971, 1, 1, 5},
        // Beyond what the calendar holds: no date.
        {1ull << 62, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScriptedMovie movie;
        movie.creation = c.creation;
        // Taken by value, because the result of read() is gone once this statement ends.
        const auto d = metadataOf(read(movie)).creationDate;
        EXPECT_EQ(d.year, c.year) << c.creation;
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.minute, 0);
    }
    // Less the 1970 offset, the first value is -1 and the second is above the signed 64-bit
    // maximum. Both fail the read, whereas 1 << 62 still fits and merely yields no date.
    for (std::uint64_t bad : {2082844799ull, ~0ull}) {
        ScriptedMovie early;
        early.creation = bad;
        EXPECT_EQ(failure(early), "bad cast");
    }
}

TEST(MovieMetadata, FrameListIsPaddedToTheDurationButNotBeyondTheFile) {
    Stream stream;
    std::vector<Bytes> ten(10, emptySample()), twelve(12, emptySample());
    ScriptedMovie shortSamples;
    shortSamples.tracks = {videoTrack({visual("avc1", 1280, 720)}, 25, 1, 12), stream.metaTrack(ten)};
    const auto padded = read(shortSamples, stream);
    EXPECT_EQ(padded->frames.size(), 12u);
    EXPECT_FALSE(padded->frames[11].userTimecode);

    Stream stream2;
    ScriptedMovie longSamples;
    // Twelve samples against a duration of ten: the list is not cut back to the duration.
    longSamples.tracks = {videoTrack({visual("avc1", 1280, 720)}, 25, 1, 10), stream2.metaTrack(twelve)};
    EXPECT_EQ(read(longSamples, stream2)->frames.size(), 12u);

    ScriptedMovie claims;
    // 2^32 frames with no samples behind them must be refused rather than padded with that many
    // records.
    claims.tracks = {videoTrack({visual("avc1", 1280, 720)}, 25, 1, 1ull << 32)};
    EXPECT_EQ(failure(claims), "assertion failure: valid duration");

    // A zero first-sample duration gives no frame count.
    ScriptedMovie noSamples;
    noSamples.tracks = {videoTrack({visual("avc1", 1280, 720)}, 25, 0, 0)};
    const auto none = read(noSamples);
    const auto& m = metadataOf(none);
    EXPECT_EQ(m.duration, -1);
    EXPECT_EQ(m.editRate.denominator, 0);
}

TEST(MovieMetadata, MetaXmlComesFromTheFirstMetaBoxFound) {
    Stream stream;
    const std::uint64_t at = stream.add(Bytes{'<', 'x', '/', '>'});
    ScriptedMovie both;
    // The file's box keeps hasXml false, so it is found but has nothing to give. The movie's XML
    // must still not be used, and the log shows its box was not even opened.
    both.hasFileMeta = both.hasMovieMeta = true;
    both.movieMeta = Meta{true, at, 4};
    EXPECT_EQ(metadataOf(read(both, stream)).nrtDescriptiveMetadata, "");
    EXPECT_EQ(both.log, (std::vector<std::string>{"open meta 1", "close meta"}));

    ScriptedMovie movieLevel;
    // A length past the file's end reads what there is.
    movieLevel.hasMovieMeta = true;
    // The four XML bytes are the last in the stream, so a claimed length of 2^40 returns exactly
    // those.
    movieLevel.movieMeta = Meta{true, at, std::uint64_t{1} << 40};
    EXPECT_EQ(metadataOf(read(movieLevel, stream)).nrtDescriptiveMetadata, "<x/>");
}

TEST(MovieMetadata, DropFrameFromTheFirstSampleWithATimecode) {
    Stream stream;
    ScriptedMovie movie;
    movie.tracks = {stream.metaTrack({emptySample(), timecodeSample(3, 0x01), timecodeSample(4, 0x00)})};
    const auto result = read(movie, stream);
    // The first sample has no timecode and is passed over; the second sets the flag, and the
    // third, with the flag clear, must not undo it.
    EXPECT_TRUE(metadataOf(result).dropFrame);
    EXPECT_FALSE(result->frames[0].userTimecode);
}

TEST(MovieMetadata, FailuresLeaveNoResultAndCloseSubHandles) {
    ScriptedMovie movie;
    movie.tracks = {videoTrack({visual("avc1", 1280, 720)})};
    movie.tracks[0].entries[0].type = 2;  // claims audio in a video track
    // Makes this a sound track, so its entries are read as audio. Two of them with 65535 channels
    // each add up to 131070, which the read must reject.
    movie.tracks[0].handler = cc("soun");
    movie.tracks[0].entries[0].audio.channels = 0xFFFF;
    movie.tracks[0].entries.push_back(movie.tracks[0].entries[0]);
    RealtimeMetadataReader reader;
    std::shared_ptr<MediaObjectMetadata> result;
    // Called directly instead of through read(), so that result can be inspected after the
    // exception.
    EXPECT_THROW(readMovieMetadata(movie, reader, result, std::make_shared<std::istringstream>("")), util::assertion_failure);
    EXPECT_FALSE(result);
    // The exception left the read while a description box was open, and the box was closed all the
    // same.
    EXPECT_EQ(movie.log.back(), "close stsd");

    ScriptedMovie noProfileEntry;
    MovieVideoProfile profile;
    noProfileEntry.profile = profile;
    noProfileEntry.tracks = {videoTrack({visual("avc1", 1280, 720)})};
    // A profile box without video entries answers a count of 0, which the entry query refuses.
    struct ZeroCount : ScriptedMovie {
        // Success with a count of 0 differs from the base class, which answers absent when no
        // profile is set. The expected failure shows the reader goes on to ask for an entry, and
        // with a number other than 1.
        zq7_retcode videoProfileCount(std::uint32_t& n) override {
            n = 0;
            return 0;
        }
    } zero;
    zero.tracks = noProfileEntry.tracks;
    EXPECT_EQ(failure(zero), "assertion failure: zq7_play_get_uuid_prof_vprf_info succeeded");
}
