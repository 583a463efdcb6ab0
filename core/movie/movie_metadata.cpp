/*
 * Builds one record for a whole movie from the answers of a box query object and the samples in
 * its stream. The brand is taken first, then the date and the XML of the meta box, then each track
 * by its handler type, with a shared MovieReadState noting what has been found. After the tracks,
 * the frame records are padded to the duration, the QuickTime pass and the embedded document fill
 * in what is open, and interlaced material is halved from fields to frames. That order matters:
 * the document must see what the boxes gave, and the halving needs the final scan. The caller's
 * result is set last, so a failure leaves it untouched.
 */
#include "core/movie/movie_metadata.h"

#include <ctime>
#include <limits>
#include <stdexcept>
#include "core/api/catalogue.h"
#include "core/movie/movie_embedded_nrt.h"
#include "core/movie/quicktime_pass.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

// Packs four characters with the first in the highest byte. Each goes through uint8_t first, so
// that a negative char does not spread its sign over the other bytes. The array of 5 accepts only
// literals of four characters and their terminator.
constexpr std::uint32_t fourcc(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Bits of the mask that opening the movie gives back; they tell which boxes there are to ask
// about.
constexpr std::uint32_t kFoundFtyp = 0x10;
constexpr std::uint32_t kFoundMoov = 0x40;
constexpr std::uint64_t kSeconds1904To1970 = 2082844800;

// A list passed by the caller replaces the default one, so it has to name ZQ7_OK again. Where a
// second code is accepted, the caller must still look at which one it got.
void check(zq7_retcode code, const char* message, std::initializer_list<zq7_retcode> accepted = {ZQ7_OK}) {
    bool ok = false;
    for (zq7_retcode a : accepted) ok = ok || a == code;
    util::assert_true(ok, message);
}

// Closes a sub-handle on every way out of its step.
template <typename Close>
class Closing {
public:
    explicit Closing(Close close) : m_close(std::move(close)) {}
    ~Closing() {
        // Nothing is closed unless opened() was called, so an open that failed or found nothing is
        // not followed by a close.
        if (m_open) m_close();
    }
    // A copy would close the same handle a second time.
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    void opened() { m_open = true; }

private:
    Close m_close;
    bool m_open = false;
};

// Measures by seeking to the end and puts the read position back. The flags are cleared first
// because tellg gives -1 on a failed stream. A stream that cannot tell its size counts as empty.
std::uint64_t streamSize(std::istream& in) {
    in.clear();
    const std::streampos here = in.tellg();
    in.seekg(0, std::ios_base::end);
    const std::streamoff size = in.tellg();
    in.clear();
    in.seekg(here);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

void setCreationDate(truv::TRUVDefaultMetadata& m, std::uint64_t creation) {
    // Zero means that no date was given and leaves the fields as they are. Any other value before
    // 1970 throws.
    if (creation == 0) return;
    if (creation < kSeconds1904To1970 ||
        creation - kSeconds1904To1970 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::overflow_error("bad cast");
    const std::int64_t seconds = static_cast<std::int64_t>(creation - kSeconds1904To1970);
    // Matters where time_t is narrower than 64 bits.
    if (seconds > std::numeric_limits<std::time_t>::max()) return;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A time the calendar cannot hold leaves the date empty.
    if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 > 65535) return;
    // tm counts years from 1900 and months from 0. The year was tested against 65535 above, so it
    // fits its 16 bits.
    m.creationDate.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    m.creationDate.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    m.creationDate.day = static_cast<std::uint8_t>(tm.tm_mday);
    m.creationDate.hour = static_cast<std::uint8_t>(tm.tm_hour);
    m.creationDate.minute = static_cast<std::uint8_t>(tm.tm_min);
    m.creationDate.second = static_cast<std::uint8_t>(tm.tm_sec);
    m.creationDate.quarterMilliseconds = 0;
}

// Fetches the text only; it is applied after the tracks have been read. The second place is asked
// only when the first has no meta box, and a movie with neither leaves the text empty.
void readMetaXml(MovieBoxQueries& q, truv::TRUVDefaultMetadata& m, std::istream& in) {
    Closing closeMeta([&q] { q.closeMeta(); });
    zq7_retcode code = q.openMeta(1);
    check(code, "initialise succeeded", {ZQ7_OK, ZQ7_ERR_ABSENT});
    if (code == ZQ7_ERR_ABSENT) {
        code = q.openMeta(2);
        check(code, "initialise succeeded", {ZQ7_OK, ZQ7_ERR_ABSENT});
        if (code == ZQ7_ERR_ABSENT) return;
    }
    closeMeta.opened();
    std::uint64_t offset = 0, length = 0;
    code = q.metaXml(offset, length);
    check(code, "zq7_play_get_meta_xml_info succeeded", {ZQ7_OK, ZQ7_ERR_ABSENT});
    if (code != ZQ7_OK) return;
    // The text cannot be longer than what the file holds after it.
    const std::uint64_t size = streamSize(in);
    // The offset is cut first, so that the subtraction below cannot wrap. In a file of 100 bytes,
    // offset 90 and length 50 give a length of 10.
    if (offset > size) offset = size;
    if (length > size - offset) length = size - offset;
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    m.nrtDescriptiveMetadata.assign(static_cast<std::size_t>(length), '\0');
    if (length) in.read(&m.nrtDescriptiveMetadata[0], static_cast<std::streamsize>(length));
    // Later steps read samples from the same stream and need its flags clear.
    in.clear();
}

// Euclid's method: 1920 and 1080 leave 840, 240, 120 and 0, so the result is 120. Two zeros give
// 0, which the caller must not divide by.
std::int64_t gcd(std::int64_t a, std::int64_t b) {
    while (b != 0) {
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// sampleDuration stays 0 when the track has no duration, because it is not asked for then. It must
// be tested before dividing by it.
struct TrackTiming {
    std::uint32_t width = 0, height = 0;  // track header
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;  // media duration D
    std::uint32_t sampleDuration = 0;  // d, of sample 1
};

// Fills the video side of the metadata from the visual entries. When there are several, or several
// video tracks, the later one overwrites what the earlier one set. The essence format must already
// hold the brand's value, since it decides whether an AVC configuration is looked for.
void readVideoTrack(MovieBoxQueries& q, std::uint32_t track, const TrackTiming& timing, truv::TRUVDefaultMetadata& m,
                    MovieReadState& state) {
    Closing closeStsd([&q] { q.closeSampleDescriptions(); });
    check(q.openSampleDescriptions(track), "initialise succeeded");
    closeStsd.opened();
    std::uint32_t entries = 0;
    check(q.sampleDescriptionCount(entries), "zq7_play_get_stsd_entry_num succeeded");

    bool profilePresent = false;
    MovieVideoProfile profile;
    std::uint32_t profiles = 0;
    const zq7_retcode profCode = q.videoProfileCount(profiles);
    check(profCode, "zq7_play_get_uuid_prof_entry_num succeeded", {ZQ7_OK, ZQ7_ERR_ABSENT});
    if (profCode == ZQ7_OK) {
        // Entries are numbered from 1, so passing the count asks for the last one.
        check(q.videoProfile(profiles, profile), "zq7_play_get_uuid_prof_vprf_info succeeded");
        profilePresent = true;
        state.scanKnown = true;
        // Bit 3 set means interlaced. The flag goes into the state and reaches the metadata only
        // at the end of the read.
        state.progressive = (profile.fields[3] & 8) == 0;
    }

    for (std::uint32_t i = 1; i <= entries; ++i) {
        std::uint32_t type = 0;
        check(q.sampleDescriptionType(i, type), "zq7_play_get_stsd_entry_type succeeded");
        if (type != 1) continue;
        MovieVisualEntry entry;
        check(q.visualEntry(i, entry), "zq7_play_get_stsd_visual_sample_entry_info succeeded");
        std::int64_t w = entry.width, h = entry.height;
        if (profilePresent) {
            // Scales the picture by the shape of its pixels. For example, 1440 by 1080 at 4:3
            // gives 5760 by 3240, which reduces to 16:9.
            w *= profile.halves[3][0];
            h *= profile.halves[3][1];
            m.bitRate = static_cast<std::uint32_t>(std::uint64_t{profile.fields[5]} * 1000);
        }
        // With both sides zero the divisor would be 0.
        if (w != 0 && h != 0) {
            const std::int64_t g = gcd(w, h);
            w /= g;
            h /= g;
        }
        m.aspectRatio = {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        // Only the low byte is compared, because a sound track read earlier may have replaced the
        // byte above it.
        if ((m.essenceFormat & 0xFF) == 6) {
            MovieAvcConfig avc;
            const zq7_retcode code = q.avcConfig(i, avc);
            check(code, "zq7_play_get_stsd_avc1_avcc_info succeeded", {ZQ7_OK, ZQ7_ERR_ABSENT});
            if (code == ZQ7_OK) {
                // Profile 122 and level 41 give 0x7A29.
                m.profileAndLevel = static_cast<std::uint16_t>((avc.profile << 8) | avc.level);
                m.profileConstraint = avc.compatibility;
                // This bit is taken as the mark of intra-only video, where every GOP is one frame
                // long.
                m.maxGOP = (avc.compatibility & 0x10) ? 1 : 0;
            }
        } else if (m.essenceFormat == 0xFFFF) {
            static const std::pair<std::uint32_t, std::uint16_t> flavours[] = {
                {fourcc("apco"), 1}, {fourcc("apcs"), 2}, {fourcc("apcn"), 3},
                {fourcc("apch"), 4}, {fourcc("ap4h"), 5}, {fourcc("ap4x"), 6}};
            for (const auto& f : flavours)
                if (entry.fourcc == f.first) {
                    m.essenceFormat = 8;
                    m.profileAndLevel = f.second;
                }
        }
        m.componentDepth = entry.depth;
        m.displaySize = {entry.width, entry.height};
    }
    // Frames a second as a fraction, for example 60000/1001. A first sample of no duration leaves
    // the denominator at 0, which later steps have to expect.
    m.editRate = {static_cast<std::int32_t>(timing.timescale), static_cast<std::int32_t>(timing.sampleDuration)};
    // Without a first sample there is no frame duration to count frames with.
    if (timing.sampleDuration != 0) m.duration = static_cast<std::int64_t>(timing.duration / timing.sampleDuration);
    // The track header's size is used only when no visual entry gave one.
    if (m.displaySize.first == 0 && m.displaySize.second == 0) m.displaySize = {timing.width, timing.height};
}

// Channels add up over the entries and over the sound tracks, while the sample size is that of the
// last entry read.
void readSoundTrack(MovieBoxQueries& q, std::uint32_t track, const TrackTiming& timing, truv::TRUVDefaultMetadata& m) {
    Closing closeStsd([&q] { q.closeSampleDescriptions(); });
    check(q.openSampleDescriptions(track), "initialise succeeded");
    closeStsd.opened();
    std::uint32_t entries = 0;
    check(q.sampleDescriptionCount(entries), "zq7_play_get_stsd_entry_num succeeded");
    for (std::uint32_t i = 1; i <= entries; ++i) {
        std::uint32_t type = 0;
        check(q.sampleDescriptionType(i, type), "zq7_play_get_stsd_entry_type succeeded");
        if (type != 2) continue;
        MovieAudioEntry entry;
        check(q.audioEntry(i, entry), "zq7_play_get_stsd_audio_sample_entry_info succeeded");
        // One rate a channel: a clip holds at most what one entry can count.
        util::assert_true(m.audioChannels.size() + entry.channels <= 0xFFFF, "valid channel count");
        truv::TRUVDefaultMetadata::AudioChannel channel;
        channel.samplingRate = {static_cast<std::int32_t>(timing.timescale),
                                static_cast<std::int32_t>(timing.sampleDuration)};
        m.audioChannels.insert(m.audioChannels.end(), entry.channels, channel);
        m.channelCount += entry.channels;
        m.quantizationBits = entry.sampleSize;
        // Replaces only the second byte and keeps the video part: from 0xFFFF, mp4a makes 0x05FF.
        // An entry of a type not listed below leaves the byte as it was.
        const auto setAudio = [&m](std::uint32_t kind) { m.essenceFormat = (m.essenceFormat & ~0xFF00u) | (kind << 8); };
        if (entry.fourcc == fourcc("in24")) {
            setAudio(2);
            // The entry's own sample size is overruled here, as the type already says 24 bits.
            m.quantizationBits = 24;
        } else if (entry.fourcc == fourcc("twos")) {
            setAudio(2);
        } else if (entry.fourcc == fourcc("mp4a")) {
            setAudio(5);
        }
    }
}

// Adds one frame record for each sample, in sample order, so a record's index is its place in the
// track.
void readMetadataTrack(MovieBoxQueries& q, std::uint32_t track, const TrackTiming& timing, RealtimeMetadataReader& reader,
                       const std::shared_ptr<std::istream>& stream, truv::TRUVDefaultMetadata& m,
                       std::vector<MovieFrameMetadata>& frames, MovieReadState& state) {
    if (timing.sampleDuration == 0) return;
    // Counts on every sample lasting as long as the first: a duration of 10010 at 1001 each gives
    // 10. They are numbered from 1.
    const std::uint64_t samples = timing.duration / timing.sampleDuration;
    for (std::uint64_t s = 1; s <= samples; ++s) {
        // Sample numbers are 32-bit in the library: more cannot be asked for.
        util::assert_true(s <= std::numeric_limits<std::uint32_t>::max(), "valid sample number");
        std::uint64_t offset = 0, size = 0;
        check(q.sampleExtent(track, static_cast<std::uint32_t>(s), offset, size),
              "zq7_play_get_sample_info_by_sampleno succeeded");
        // Kept from before the call, which may set the state's flag. The drop-frame flag is thus
        // taken at the first timecode seen and not changed by later ones.
        const bool hadTimecode = state.timecodeSeen;
        MovieFrameMetadata record;
        readRealtimeMetadata(reader, record, stream, offset, size, state.timecodeSeen, state.umidSeen);
        frames.push_back(std::move(record));
        m.ancData = true;
        // A sample whose timecode item was too short gives no flag to take.
        if (!hadTimecode && state.timecodeSeen && frames.back().userTimecode)
            m.dropFrame = ((*frames.back().userTimecode)[0] & 0x40) != 0;
    }
}

// Turns a record counted in fields into one counted in frames. It must run once, after the scan is
// settled and the frames are padded, because it halves in place.
void adjustForFields(truv::TRUVDefaultMetadata& m, std::vector<MovieFrameMetadata>& frames) {
    if (m.progressive) return;
    // Done for interlaced video at any rate: 1080 lines become 540.
    m.displaySize.second >>= 1;
    const std::int64_t num = m.editRate.numerator, den = m.editRate.denominator;
    // Only 50 and 60000/1001 are field rates here; interlaced video at 25 keeps its rate and
    // frames. The products are compared in 64 bits, which avoids dividing. A denominator of 0 has
    // to be ruled out, since with a numerator of 0 both comparisons would hold.
    if (den == 0 || !(num * 1000 == den * 50000 || num * 1001 == den * 60000)) return;
    m.editRate.denominator = static_cast<std::int32_t>(den * 2);
    m.duration /= 2;
    std::vector<MovieFrameMetadata> kept;
    kept.reserve((frames.size() + 1) / 2);
    // Keeps the record of the first field in each pair and drops the other. With an odd count the
    // last one stays, so 11 records become 6.
    for (std::size_t i = 0; i < frames.size(); i += 2) kept.push_back(std::move(frames[i]));
    frames = std::move(kept);
}

}  // namespace

void readMovieMetadata(MovieBoxQueries& q, RealtimeMetadataReader& reader, std::shared_ptr<MediaObjectMetadata>& result,
                       std::shared_ptr<std::istream> stream) {
    auto record = std::make_shared<MediaObjectMetadata>();
    auto owner = std::make_shared<truv::TRUVDefaultMetadata>(0);
    truv::TRUVDefaultMetadata& m = *owner;
    record->metadata = owner;
    // Holds unless the profile, the document or the QuickTime pass says otherwise.
    m.progressive = true;
    MovieReadState state;
    std::vector<MovieFrameMetadata>& frames = record->frames;

    std::uint32_t found = 0;
    check(q.open(found), "initialise succeeded");
    if (found & kFoundFtyp) {
        std::uint32_t brand = 0;
        check(q.majorBrand(brand), "zq7_play_get_ftyp_info succeeded");
        // Set before the tracks are read, because the video track takes its AVC profile only when
        // this is 6.
        if (brand == fourcc("TESK")) m.essenceFormat = 6;
        if (brand == fourcc("qt  ")) state.quickTime = true;
    }
    // A file without a movie box is no error: it gives a record with movieBox false and no tracks.
    if (found & kFoundMoov) {
        record->movieBox = true;
        std::uint64_t movieDuration = 0, creation = 0;
        check(q.movieMediaDuration(movieDuration), "zq7_play_get_movie_media_duration succeeded");
        check(q.movieCreationTime(creation), "zq7_play_get_mvhd_info succeeded");
        setCreationDate(m, creation);
        readMetaXml(q, m, *stream);

        std::uint32_t tracks = 0;
        check(q.trackCount(tracks), "zq7_play_get_track_num succeeded");
        for (std::uint32_t t = 1; t <= tracks; ++t) {
            TrackTiming timing;
            std::uint32_t handler = 0;
            check(q.trackSize(t, timing.width, timing.height), "zq7_play_get_tkhd_info succeeded");
            check(q.mediaTimescale(t, timing.timescale), "zq7_play_get_mdhd_info succeeded");
            check(q.handlerType(t, handler), "zq7_play_get_hdlr_info succeeded");
            check(q.useTrack(t), "zq7_play_use_track succeeded");
            check(q.trackMediaDuration(t, timing.duration), "zq7_play_calc_track_media_duration succeeded");
            // The movie's samples are timed by its sample tables; a fragmented movie's samples may
            // stand in fragments those tables never list, and the reason says what the file holds.
            if (timing.duration != 0 && q.sampleDuration(t, 1, timing.sampleDuration) != ZQ7_OK)
                throw std::runtime_error(velk::veridane::detailed(
                    "track %1% of the movie has a duration but lists no sample in its sample tables: its samples "
                    "stand in movie fragments, which the reading of a proxy does not take",
                    t));
            if (handler == fourcc("vide")) {
                readVideoTrack(q, t, timing, m, state);
                ++record->videoTracks;
            }
            else if (handler == fourcc("soun"))
                readSoundTrack(q, t, timing, m);
            else if (handler == fourcc("meta"))
                readMetadataTrack(q, t, timing, reader, stream, m, frames, state);
        }
    }

    // Every frame takes room in the file, so a longer duration is not the file's to claim.
    if (m.duration > static_cast<std::int64_t>(frames.size())) {
        // Compared before the resize, so that a few hundred bytes claiming 4294967295 frames are
        // refused without taking memory for them.
        util::assert_true(static_cast<std::uint64_t>(m.duration) <= streamSize(*stream), "valid duration");
        // The added records are empty and may be filled from the document below, which works on
        // the records that exist.
        frames.resize(static_cast<std::size_t>(m.duration));
    }
    if (state.quickTime) readQuickTimePass(stream, m, frames, state);
    if (!m.nrtDescriptiveMetadata.empty()) completeFromEmbeddedNRT(m, owner, frames, state);
    // With the scan still unknown the default of progressive stays.
    if (state.scanKnown) m.progressive = state.progressive;
    adjustForFields(m, frames);
    result = std::move(record);
}

}  // namespace lumbra
