// Whole movie files through the box reader: a camera-style file made here, a plain ffmpeg MP4,
// damaged files, and a clip folder whose companion is a movie.
#include "core/movie/movie_metadata.h"
#include "core/api/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include "testing/boxwriter/movie_builder.h"
#include "core/companion/clip_companion_check.h"
#include "core/companion/nrt_validator.h"
#include "core/companion/temp_tree.h"
#include "core/sidecar/recording_sink.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

using namespace lumbra;
using boxwriter::Box;
using boxwriter::Bytes;
using boxwriter::MovieFile;
using boxwriter::MovieTrack;

namespace {

// High byte first, the byte order of the sample's fields: 0xF001 becomes F0 01.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A real-time sample: a timecode item (frame of rate 30) and the given sets area.
Bytes realtimeSample(std::uint8_t frame, const Bytes& sets = {}, std::uint16_t blockLength = 8 + 4 + 16) {
    Bytes b;
    // The four 16-bit fields of the header: block length, zero, size of the sets area, zero. The
    // default length of 28 is 8 header bytes, 4 for the item's tag and length, and 16 for its
    // value. It does not include the sets, which have a size field of their own.
    put16(b, blockLength);
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(sets.size()));
    put16(b, 0);
    put16(b, 0xF001);
    put16(b, 16);
    // The frame number goes in the sixth byte and the rate in the eighth. A frame of 8 is read
    // back as a first timecode byte of 0x08.
    const Bytes v{0, 1, 2, 3, 0, frame, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), v.begin(), v.end());
    b.insert(b.end(), sets.begin(), sets.end());
    return b;
}

// The duration of 6 and the table's last frame, 5, fit the camera movie after its 12 fields have
// been halved to 6 frames. The damaged-file test edits this text by searching for the codec name
// and for 59.94i, so both must stay in it.
const char* kNrt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40\" "
    "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
    "<TargetMaterial umidRef=\"060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1\"/>\n"
    "<Duration value=\"6\"/>\n"
    "<LtcChangeTable tcFps=\"30\" halfStep=\"false\">\n"
    "<LtcChange frameCount=\"0\" value=\"00000000\" status=\"increment\"/>\n"
    "<LtcChange frameCount=\"5\" value=\"05000000\" status=\"end\"/>\n"
    "</LtcChangeTable>\n"
    "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n"
    "<VideoFormat><VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L41\" formatFps=\"59.94i\"/></VideoFormat>\n"
    "</NonRealTimeMeta>\n";

// A camera's own file: its brand, an interlaced video profile, AVC video, in24 stereo, a
// real-time metadata track and the clip's NRT in a file-level meta box.
MovieFile cameraMovie(std::size_t metaSamples = 10, std::size_t videoSamples = 12) {
    MovieFile movie;
    // The reader takes the video part of the essence format, 6, from this brand; without it the
    // avcC below would not be looked at.
    movie.majorBrand = "TESK";
    // The first number is the seconds from 1904 to 1970, so one more day reads back as 2 January
    // 1970.
    movie.creationTime = 2082844800 + 86400;
    // Fourth field bit 3: interlaced; sixth: kilobits per second; tenth: pixel aspect 1:1.
    movie.topLevel = {boxwriter::profWithVprf({0, 0, 0, 8, 0, 100000, 0, 0, 0, 0x00010001}),
                      boxwriter::metaWithXml(kNrt)};
    MovieTrack video;
    video.handler = "vide";
    video.timescale = 60000;
    video.sampleDelta = 1001;
    video.width = 1920;
    video.height = 1080;
    video.samples.assign(videoSamples, Bytes(16, 0x42));
    // Profile 122 and level 41 are packed as 0x7A29. Bit 0x10 of the middle value makes the reader
    // report a longest GOP of 1.
    video.sampleEntries = {boxwriter::visualEntry("avc1", 1920, 1080, {boxwriter::avcC(122, 0x10, 41)})};
    MovieTrack sound;
    sound.handler = "soun";
    sound.timescale = 48000;
    // One tick a sample, so the timescale itself is the sampling rate: 48000/1.
    sound.sampleDelta = 1;
    sound.samples.assign(4, Bytes(6, 0));
    sound.sampleEntries = {boxwriter::audioEntry("in24", 2, 24, 48000)};
    MovieTrack meta;
    meta.handler = "meta";
    meta.timescale = 60000;
    meta.sampleDelta = 1001;
    // By default there are two samples fewer than the video has, which leaves the last two frame
    // records to be padded. The numbers stay below 10 there, so packed and plain digits agree.
    for (std::size_t i = 0; i < metaSamples; ++i) meta.samples.push_back(realtimeSample(static_cast<std::uint8_t>(i)));
    // Other tests reach into this order: index 2 is the metadata track, and the sound track at
    // index 1 is erased by one of them.
    movie.tracks = {video, sound, meta};
    return movie;
}

// The string is built from a range, so zero bytes in the movie are kept. Exceptions from the
// reader pass through to the test.
std::shared_ptr<MediaObjectMetadata> readBytes(const Bytes& bytes) {
    RealtimeMetadataReader reader;
    std::shared_ptr<MediaObjectMetadata> result;
    readMovieMetadata(reader, result, std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())));
    return result;
}

// Gives the text of the exception, or "read" when nothing was thrown, so that a file wrongly
// accepted shows up as a plain mismatch of strings.
std::string failure(const Bytes& bytes) {
    try {
        readBytes(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

// The reference points into the object that r owns and must not outlive it. Using it on a
// temporary is fine within one full expression only. The cast throws if the metadata is of another
// type.
const truv::TRUVDefaultMetadata& metadataOf(const std::shared_ptr<MediaObjectMetadata>& r) {
    return dynamic_cast<const truv::TRUVDefaultMetadata&>(*r->metadata);
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string tempPath(const std::string& name) {
    return scratchFolder() + "/movie_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(MovieFiles, CameraMovieGivesItsClipMetadata) {
    const auto result = readBytes(boxwriter::buildMovie(cameraMovie()));
    const auto& m = metadataOf(result);
    // The low byte 6 comes from the brand, the 2 above it from the in24 sound entry.
    EXPECT_EQ(m.essenceFormat, 0x206u);
    EXPECT_EQ(m.profileAndLevel, 0x7A29);
    EXPECT_EQ(m.profileConstraint, 0x10);
    EXPECT_EQ(m.maxGOP, 1);
    // The profile's sixth field holds 100000 kilobits, which the reader multiplies by 1000.
    EXPECT_EQ(m.bitRate, 100000000u);
    EXPECT_EQ(m.channelCount, 2u);
    EXPECT_EQ(m.quantizationBits, 24u);
    // Each of the two channels has a rate entry of its own, so one is asked for its numerator and
    // the other for its denominator.
    EXPECT_EQ(m.getAudioSamplingRate(0).numerator, 48000);
    EXPECT_EQ(m.getAudioSamplingRate(1).denominator, 1);
    EXPECT_EQ(m.creationDate.year, 1970);
    EXPECT_EQ(m.creationDate.day, 2);
    // 1920 by 1080 with square pixels, divided by their common divisor of 120.
    EXPECT_EQ(m.aspectRatio.numerator, 16);
    EXPECT_EQ(m.aspectRatio.denominator, 9);
    EXPECT_TRUE(m.ancData);
    EXPECT_EQ(m.nrtDescriptiveMetadata, kNrt);
    ASSERT_EQ(m.materialPackageUID.bytes.size(), 32u);
    EXPECT_EQ(m.materialPackageUID.bytes[31], 0xC1);
    // Interlaced at a field rate: 12 frames of 60000/1001 padded from 10 samples, then halved.
    EXPECT_FALSE(m.progressive);
    EXPECT_EQ(m.editRate.numerator, 60000);
    // Halving the rate doubles the denominator and does not reduce the fraction, so 2002 is
    // expected and not 30000/1001.
    EXPECT_EQ(m.editRate.denominator, 2002);
    EXPECT_EQ(m.duration, 6);
    EXPECT_EQ(m.displaySize, std::make_pair(1920u, 540u));
    ASSERT_EQ(result->frames.size(), 6u);
    ASSERT_TRUE(result->frames[4].userTimecode);
    // Every second record is kept, so frame 4 is what was sample 8.
    EXPECT_EQ((*result->frames[4].userTimecode)[0], 0x08);
    // Frame 5 was record 10, the first one padded after the 10 samples. The document's table does
    // not fill it, because the samples had given timecodes.
    EXPECT_FALSE(result->frames[5].userTimecode);
}

TEST(MovieFiles, PlainFfmpegMp4ReadsAsAPlainMovie) {
    // A machine without ffmpeg skips the test and does not fail it.
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = tempPath("plain.mp4");
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
        "-t 1 -c:v libx264 -g 5 -c:a aac -ac 2 -fflags +bitexact -flags:v +bitexact -threads 1 " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path, std::ios::binary);
    // The whole file is in memory before it is removed, so the checks below need nothing on disk.
    const Bytes bytes = vdntest::restOfBytes<Bytes>(in);
    std::remove(path.c_str());

    const auto result = readBytes(bytes);
    const auto& m = metadataOf(result);
    // No camera brand: the video part stays unknown; AAC sets the audio part.
    EXPECT_EQ(m.essenceFormat, 0x5FFu);
    // The avcC is read only when the brand has set the video part to 6, so this stays at 0
    // although the video is AVC.
    EXPECT_EQ(m.profileAndLevel, 0);
    EXPECT_EQ(m.displaySize, std::make_pair(320u, 240u));
    EXPECT_EQ(m.aspectRatio.numerator, 4);
    EXPECT_EQ(m.aspectRatio.denominator, 3);
    // Has to stop the test here, since the next line divides by the denominator.
    ASSERT_NE(m.editRate.denominator, 0);
    // Only the quotient is compared, because ffmpeg picks the timescale.
    EXPECT_EQ(m.editRate.numerator / m.editRate.denominator, 25);
    EXPECT_EQ(m.duration, 25);
    EXPECT_EQ(m.channelCount, 2u);
    EXPECT_EQ(m.getAudioSamplingRate(0).numerator, 48000);
    EXPECT_TRUE(m.progressive);
    EXPECT_FALSE(m.ancData);
    EXPECT_TRUE(m.nrtDescriptiveMetadata.empty());
    // There is no metadata track, so these are all empty records, padded up to the duration of one
    // second at 25 frames.
    EXPECT_EQ(result->frames.size(), 25u);
    EXPECT_FALSE(result->frames[0].userTimecode || result->frames[0].umid);
}

TEST(MovieFiles, DamagedFilesAreRefusedOrReadSafely) {
    // A set whose BER length would wrap past the sample's end.
    MovieFile wrapping = cameraMovie(1, 1);
    // A 16-byte key, then 0x88, which announces eight length bytes. They give 2^64 - 16, so adding
    // the length to a 64-bit position would move it 16 bytes back.
    Bytes sets{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00,
               0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    wrapping.tracks[2].samples = {realtimeSample(0, sets)};
    EXPECT_EQ(failure(boxwriter::buildMovie(wrapping)), "realtime metadata sets don't start with a KLVKey");

    // An item block that claims fewer than its own 8 header bytes.
    MovieFile shortHeader = cameraMovie(1, 1);
    // The first two bytes are the block length, 4.
    Bytes sample{0, 4, 0, 0, 0, 0, 0, 0};
    sample[7] = 4;
    shortHeader.tracks[2].samples = {sample};
    EXPECT_EQ(failure(boxwriter::buildMovie(shortHeader)), "invalid header size");

    // A creation time the calendar cannot hold leaves the date empty.
    MovieFile late = cameraMovie(1, 1);
    // Less the 1904 offset this still fits a signed 64-bit count, so no overflow error is thrown.
    // It lies about 146 thousand million years ahead, though, and gmtime_r cannot put such a year
    // in an int.
    late.creationTime = 1ull << 62;
    EXPECT_EQ(metadataOf(readBytes(boxwriter::buildMovie(late))).creationDate.year, 0);

    // A first sample of no duration: no frame rate, so an intra codec name gives bit rate 0.
    MovieFile noRate;
    std::string uhd = kNrt;
    // 19 is the length of the name being replaced. This file has no brand, so the codec name in
    // the document is what settles the essence format.
    uhd.replace(uhd.find("AVC100CBG_1920_1080"), 19, "AVC480I_3840_2160");
    uhd.replace(uhd.find("59.94i"), 6, "59.94p");
    noRate.topLevel = {boxwriter::metaWithXml(uhd)};
    MovieTrack video;
    video.handler = "vide";
    video.samples.assign(2, Bytes(4, 0));
    // Pairs of sample count and duration: the first sample lasts 0 and the second 5. The track as
    // a whole has a duration, so the reader asks for the first sample's and gets 0.
    video.timeToSample = {{1, 0}, {1, 5}};
    video.sampleEntries = {boxwriter::visualEntry("avc1", 3840, 2160)};
    noRate.tracks = {video};
    const auto unrated = readBytes(boxwriter::buildMovie(noRate));
    EXPECT_EQ(metadataOf(unrated).essenceFormat, 518u);
    // The denominator is the first sample's duration; at 0 it stands for an unknown rate, and the
    // bit rate must not be worked out from it.
    EXPECT_EQ(metadataOf(unrated).editRate.denominator, 0);
    EXPECT_EQ(metadataOf(unrated).bitRate, 0u);

    // A tiny file whose video track claims 2^32 frames is not padded to them.
    MovieFile claims;
    MovieTrack huge = video;
    huge.samples.assign(1, Bytes(4, 0));
    // One entry claims 4294967295 samples of one tick each, while the file holds a single sample
    // of 4 bytes.
    huge.timeToSample = {{0xFFFFFFFFu, 1}};
    claims.tracks = {huge};
    // The duration is compared with the file's size before any frame records are made, so this
    // must fail quickly and not run out of memory.
    const std::string refused = failure(boxwriter::buildMovie(claims));
    EXPECT_EQ(refused, "assertion failure: valid duration");
}

TEST(MovieFiles, ClipFolderWithAMovieCompanionChecksClean) {
    // Progressive 25p: the real-time samples carry no timecode, so the frames take the NRT's. A
    // movie has no constant-size edit units, so its intra codec name carries no "CBG".
    const std::string nrt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40\" "
        "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
        "<TargetMaterial umidRef=\"060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1\"/>\n"
        "<Duration value=\"10\"/>\n"
        "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
        "<LtcChange frameCount=\"0\" value=\"00000000\" status=\"increment\"/>\n"
        "<LtcChange frameCount=\"9\" value=\"09000000\" status=\"end\"/>\n"
        "</LtcChangeTable>\n"
        "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n"
        "<VideoFormat><VideoRecPort port=\"DIRECT\"/>"
        "<VideoFrame videoCodec=\"AVC100_1920_1080_H422IP@L41\" formatFps=\"25p\"/>"
        "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/></VideoFormat>\n"
        "</NonRealTimeMeta>\n";
    // Ten metadata and ten video samples, to match the document's duration of 10.
    MovieFile movie = cameraMovie(10, 10);
    // Progressive, at the camera's AVC-Intra 100 rate for 1080 lines at 25 frames.
    movie.topLevel = {boxwriter::profWithVprf({0, 0, 0, 0, 0, 93000, 0, 0, 0, 0x00010001}),
                      boxwriter::metaWithXml(nrt)};
    // Less 2082844800 this is 1453683600, or 01:00 UTC on 25 January 2016, which is the document's
    // 10:00 at +09:00.
    movie.creationTime = 3536528400;  // the NRT's creation date
    // From here on the metadata track is at index 1.
    movie.tracks.erase(movie.tracks.begin() + 1);  // no audio: the NRT describes none
    for (MovieTrack& track : movie.tracks) {
        track.timescale = 25;
        track.sampleDelta = 1;
    }
    // A block of just its 8 header bytes: well formed, but with no items and no sets. No timecode
    // counts as seen, which leaves the frames open to the document's table.
    movie.tracks[1].samples.assign(10, Bytes{0, 8, 0, 0, 0, 0, 0, 0});

    test::TempTree tree;
    const std::string nrtPath = tree.writeText("CLIP/C0001M01.XML", nrt);
    const Bytes bytes = boxwriter::buildMovie(movie);
    // The unnamed stream is flushed and closed at the end of this statement, before the check
    // opens the file.
    std::ofstream(tree.path("CLIP/C0001.MP4"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        static_cast<std::streamsize>(bytes.size()));

    test::RecordingSink sink;
    const ClipCompanionCheck check(nrtPath, "", "", &sink);
    EXPECT_EQ(check.companionKind, kCompanionMP4);
    ASSERT_TRUE(check.companion);
    ASSERT_TRUE(check.companion->masterMetadata);
    EXPECT_EQ(check.companion->masterMetadata->getDuration(), 10);
    ASSERT_EQ(check.companion->frames.size(), 10u);
    ASSERT_TRUE(check.companion->frames[9].userTimecode);
    // The table starts at zero and counts up, so the last of the ten frames has 09.
    EXPECT_EQ((*check.companion->frames[9].userTimecode)[0], 0x09);

    NonRealTimeMetaValidator validator;
    validator.setErrorHandler(&sink);
    validator.validate(check);
    // One failure for each finding, so that a broken run shows their texts and not just a count.
    // The sink also holds what the companion check reported.
    for (const auto& finding : sink.findings) ADD_FAILURE() << finding.level << " " << finding.text;
}

TEST(MovieFiles, UnreadableMovieCompanionIsAFinding) {
    test::TempTree tree;
    const std::string nrtPath = tree.writeText("C0001M01.XML", std::string(kNrt));
    // A first box whose size is below its own header.
    tree.writeText("C0001.MP4", std::string("\0\0\0\3ftypisom", 12));
    test::RecordingSink sink;
    const ClipCompanionCheck check(nrtPath, "", "", &sink);
    EXPECT_EQ(check.companionKind, kCompanionMP4);
    // The kind is known even so, because the movie was found; only its content could not be read.
    EXPECT_FALSE(check.companion);
    ASSERT_EQ(sink.findings.size(), 1u);
    // A find at position 0 tests the beginning of the text. What follows the dash is left open.
    EXPECT_EQ(sink.findings[0].text.rfind("cannot read clip file - ", 0), 0u) << sink.findings[0].text;
}

TEST(MovieFiles, FfmpegProResMovWithIn24Sound) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = tempPath("prores.mov");
    // Profile 3 is written as apch, which the reader numbers 4, and 0.4 seconds at 25 frames give
    // the duration of 10.
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
        "-t 0.4 -c:v prores_ks -profile:v 3 -c:a pcm_s24be -ac 2 -threads 1 " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes = vdntest::restOfBytes<Bytes>(in);

    const auto result = readBytes(bytes);
    const auto& m = metadataOf(result);
    // 8 for ProRes in the low byte, 2 for the in24 sound above it.
    EXPECT_EQ(m.essenceFormat, 0x208u);
    EXPECT_EQ(m.profileAndLevel, 4);
    EXPECT_EQ(m.quantizationBits, 24u);
    EXPECT_EQ(m.channelCount, 2u);
    EXPECT_EQ(m.duration, 10);

    // The same file as a clip's proxy.
    const auto proxy = openProxy(path, nullptr);
    EXPECT_FALSE(proxy);  // only MXF and MP4 proxies are read
    const std::string mp4 = tempPath("proxy.mp4");
    // The bytes do not change, only the extension, which shows that the name decides whether a
    // proxy is read.
    std::rename(path.c_str(), mp4.c_str());
    test::RecordingSink sink;
    const auto movieProxy = openProxy(mp4, &sink);
    std::remove(mp4.c_str());
    ASSERT_TRUE(movieProxy);
    EXPECT_EQ(movieProxy->getDuration(), 10);
    EXPECT_TRUE(sink.findings.empty());
}

TEST(MovieFiles, FragmentedFfmpegMp4IsRefusedAsSamplesThatCannotBeTimed) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = tempPath("fragmented.mp4");
    // With empty_moov the movie box lists no samples, and frag_keyframe starts a fragment at each
    // key frame.
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -g 5 -fflags +bitexact "
        "-flags:v +bitexact -threads 1 -movflags frag_keyframe+empty_moov " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes = vdntest::restOfBytes<Bytes>(in);
    std::remove(path.c_str());
    // The track lasts through its fragments, but the first sample's time is asked of the sample
    // tables, which an empty movie box leaves without samples: the reason says what the file holds.
    velk::veridane::setLanguage(velk::veridane::English);
    EXPECT_EQ(failure(bytes),
              "track 1 of the movie has a duration but lists no sample in its sample tables: its samples stand in "
              "movie fragments, which the reading of a proxy does not take");
    velk::veridane::setLanguage(velk::veridane::Japanese);
    // The bytes are read a second time because the text is put together in the current language
    // when the exception is thrown.
    EXPECT_EQ(failure(bytes), "ムービーのトラック 1 は長さがあるのにサンプルテーブルにサンプルがありません: サンプルは"
                              "ムービーフラグメントにあり、プロキシの読み込みはこれを扱いません");
    // The chosen language outlasts this test, and later ones would otherwise get Japanese texts.
    velk::veridane::resetLanguageForTests();
}
