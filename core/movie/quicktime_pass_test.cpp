// The QuickTime pass: what the atom tree adds to a movie's reading, and in which precedence.
#include "core/movie/quicktime_pass.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include "core/movie/movie_box_queries.h"
#include "core/movie/movie_metadata.h"
#include "core/movie/quicktime/qt_test_support.h"
#include "core/movie/quicktime_item_values.h"
#include "testing/samples/temp_dir.h"

namespace {

using namespace qttest;

// The two differ in the last byte alone, C1 against C2, so byte 31 tells which atom's value was
// kept.
const std::string kUmidA = "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C1";
const std::string kUmidB = "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C2";

// Builds a whole meta atom from key and value pairs, with handler, keys and list in the order the
// check expects. Keys must start with a four-character namespace and a colon.
Box keyed(const std::vector<std::pair<std::string, std::string>>& items) {
    Bytes keys = be32(items.size());
    std::vector<Box> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string name = items[i].first.substr(5);  // after "mdta:"
        // The size includes the eight bytes of size and namespace: "com.apple.proapps.clipID" has
        // 24 characters, so its entry is 32 bytes long.
        put32(keys, name.size() + 8);
        putFourcc(keys, items[i].first.substr(0, 4));
        putBytes(keys, Bytes(name.begin(), name.end()));
        // Item atoms are typed by the 1-based position of their key, as raw bytes, so the first
        // pair gets 0, 0, 0, 1.
        const Bytes index = be32(i + 1);
        list.push_back(box(std::string(index.begin(), index.end()), {},
                           {box("data", cat({be32(1), be32(0), Bytes(items[i].second.begin(), items[i].second.end())}))}));
    }
    return box("meta", {}, {fullBox("hdlr", 0, 0, cat({be32(0), fourcc("mdta"), zeros(12)})), fullBox("keys", 0, 0, keys),
                            box("ilst", {}, list)});
}

// Starts with three blank frames and an empty UMID. A test sets up what a movie already has before
// it calls run(), and then looks at what was added or kept.
struct Pass {
    truv::TRUVDefaultMetadata metadata{0};
    std::vector<lumbra::MovieFrameMetadata> frames = std::vector<lumbra::MovieFrameMetadata>(3);
    lumbra::MovieReadState state;
    void run(const std::vector<Box>& file) { lumbra::readQuickTimePass(streamOf(write(file).bytes), metadata, frames, state); }
};

// Each frame starts differently: frame 0 has nothing, frame 1 has a user-defined set of the same
// kind, and frame 2 has its own camera unit. The pass must fill the gaps without replacing either.
TEST(QuickTimePass, MetadataValuesAndFrames) {
    Pass pass;
    auto kept = truv::UserDefinedAcquisitionMetadata::create();
    truv::KLVKey id;
    std::copy(std::begin(velk::veridane::kUserDefinedSetIdentifier), std::end(velk::veridane::kUserDefinedSetIdentifier),
              id.bytes.begin());
    id.bytes[7] = 0x7F;  // the version byte is a wildcard
    kept->setUDAMSetIdentifier(id);
    pass.frames[1].userDefinedSets.push_back(kept);
    auto ownCamera = truv::CameraUnitMetadata::create();
    pass.frames[2].cameraUnit = ownCamera;
    pass.metadata.activeSize = {7, 7};

    // The first moov supplies all the values, the second repeats just the UMID with another value,
    // and the third has no metadata atom and so must change nothing.
    pass.run({box("moov", {}, {keyed({{"mdta:com.apple.proapps.clipID", kUmidA},
                                      {"mdta:org.smpte.mxf.picturedescriptor.activewidth", "1920"},
                                      {"mdta:org.smpte.rdd18.camera.isosensitivity", "800"},
                                      {"mdta:org.smpte.rdd18.monitoring.description", "d"}})}),
              box("moov", {}, {keyed({{"mdta:com.apple.proapps.clipID", kUmidB}})}),
              box("moov", {}, {box("trak")})});
    EXPECT_EQ(pass.metadata.materialPackageUID.bytes.at(31), 0xC2);  // the second top-level atom's
    // The seeded {7, 7} is gone entirely: the movie gave no height, so 0 stands there and not the
    // old 7.
    EXPECT_EQ(pass.metadata.activeSize, (std::pair<uint32_t, uint32_t>{1920, 0}));
    ASSERT_TRUE(pass.frames[0].cameraUnit);
    EXPECT_EQ(pass.frames[0].cameraUnit->getISOSensitivity(), 800);
    EXPECT_EQ(pass.frames[1].cameraUnit, pass.frames[0].cameraUnit);
    EXPECT_EQ(pass.frames[2].cameraUnit, ownCamera);
    ASSERT_EQ(pass.frames[0].userDefinedSets.size(), 1u);
    // Frame 1 keeps its one set and does not gain a second, because its identifier matches apart
    // from the wildcard byte.
    EXPECT_EQ(pass.frames[1].userDefinedSets, std::vector<std::shared_ptr<truv::UserDefinedAcquisitionMetadata>>{kept});
    EXPECT_EQ(pass.frames[2].userDefinedSets, pass.frames[0].userDefinedSets);  // shared, not copied
}

// The first moov has an item list with neither keys nor items, which yields no outputs, so the
// UMID stays empty and no camera unit appears.
TEST(QuickTimePass, FieldAndTimecodeEntries) {
    Pass pass;
    pass.run({box("moov", {}, {box("meta", {}, {box("ilst")})}),
              inStbl({stsd({videoEntry("apcn", {box("pasp", zeros(8)), box("fiel", {2, 9}), box("fiel", {1, 0})}),
                            box("tmcd", timecodeFixed(1))})})});
    EXPECT_TRUE(pass.state.scanKnown);
    // The entry has two field extensions, with two fields and then one. The first decides, so the
    // result is interlaced; the pixel aspect atom ahead of them is passed over.
    EXPECT_FALSE(pass.state.progressive);
    EXPECT_TRUE(pass.metadata.dropFrame);
    EXPECT_TRUE(pass.metadata.materialPackageUID.bytes.empty());
    EXPECT_FALSE(pass.frames[0].cameraUnit);

    Pass later;
    // Two timecode entries with the flag set and then clear show that the last one wins. The
    // single field in the video entry gives progressive.
    later.run(withEntries({box("tmcd", timecodeFixed(1)), box("tmcd", timecodeFixed(0)),
                           videoEntry("apch", {box("fiel", {1, 0})})}));
    EXPECT_FALSE(later.metadata.dropFrame);
    EXPECT_TRUE(later.state.progressive);
}

TEST(QuickTimePass, AtomReaderFailureEndsThePass) {
    Pass pass;
    // After an eight-byte free atom the moov holds four more bytes, too few for an atom header.
    // The reader's assertion must pass through readQuickTimePass unchanged.
    EXPECT_THROW(pass.run({box("moov", cat({write({box("free")}).bytes, zeros(4)}))}), util::assertion_failure);
}

// Answers only the brand, so the movie reader's values come from the QuickTime pass alone.
class QuickTimeBrandOnly : public lumbra::MovieBoxQueries {
public:
    zq7_retcode open(std::uint32_t& found) override {
        found = 0x10;
        return 0;
    }
    zq7_retcode majorBrand(std::uint32_t& brand) override {
        // The brand is padded with two spaces, since a four-character code needs all four.
        brand = movapi::fourCC("qt  ");
        return 0;
    }
    zq7_retcode movieMediaDuration(std::uint64_t&) override { return refused(); }
    zq7_retcode movieCreationTime(std::uint64_t&) override { return refused(); }
    zq7_retcode openMeta(std::uint32_t) override { return refused(); }
    zq7_retcode metaXml(std::uint64_t&, std::uint64_t&) override { return refused(); }
    // Closing something is harmless even when nothing was opened, so the two close calls record no
    // failure.
    void closeMeta() override {}
    zq7_retcode trackCount(std::uint32_t&) override { return refused(); }
    zq7_retcode trackSize(std::uint32_t, std::uint32_t&, std::uint32_t&) override { return refused(); }
    zq7_retcode mediaTimescale(std::uint32_t, std::uint32_t&) override { return refused(); }
    zq7_retcode handlerType(std::uint32_t, std::uint32_t&) override { return refused(); }
    zq7_retcode useTrack(std::uint32_t) override { return refused(); }
    zq7_retcode trackMediaDuration(std::uint32_t, std::uint64_t&) override { return refused(); }
    zq7_retcode sampleDuration(std::uint32_t, std::uint32_t, std::uint32_t&) override { return refused(); }
    zq7_retcode sampleExtent(std::uint32_t, std::uint32_t, std::uint64_t&, std::uint64_t&) override { return refused(); }
    zq7_retcode openSampleDescriptions(std::uint32_t) override { return refused(); }
    void closeSampleDescriptions() override {}
    zq7_retcode sampleDescriptionCount(std::uint32_t&) override { return refused(); }
    zq7_retcode sampleDescriptionType(std::uint32_t, std::uint32_t&) override { return refused(); }
    zq7_retcode visualEntry(std::uint32_t, lumbra::MovieVisualEntry&) override { return refused(); }
    zq7_retcode avcConfig(std::uint32_t, lumbra::MovieAvcConfig&) override { return refused(); }
    zq7_retcode audioEntry(std::uint32_t, lumbra::MovieAudioEntry&) override { return refused(); }
    zq7_retcode videoProfileCount(std::uint32_t&) override { return refused(); }
    zq7_retcode videoProfile(std::uint32_t, lumbra::MovieVideoProfile&) override { return refused(); }

private:
    // Marks the test as failed as well as returning an error. The error alone might be tolerated
    // by the reader, and an unexpected question would then go unnoticed.
    static zq7_retcode refused() {
        ADD_FAILURE() << "not asked with only an ftyp";
        return ZQ7_ERR_ARGUMENT;
    }
};

TEST(QuickTimePass, FfmpegMovieThroughTheMovieReader) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchFolder() + "/qtpass_" + std::to_string(getpid()) + ".mov";
    // Top-field-first frames with interlaced coding make ffmpeg write two fields in the fiel atom.
    // The semicolon before the frame number asks for drop-frame timecode, which goes with the
    // 30000/1001 rate.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001 -t 0.2 -vf setfield=tff "
        "-c:v prores_ks -profile:v 2 -flags:v +ildct+bitexact -timecode '01:00:00;00' -fflags +bitexact " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::shared_ptr<std::istream> stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    QuickTimeBrandOnly queries;
    lumbra::RealtimeMetadataReader reader;
    std::shared_ptr<lumbra::MediaObjectMetadata> result;
    // With the other queries refused, the reader must get the interlaced and drop-frame values
    // from the stream itself, by way of the QuickTime pass.
    lumbra::readMovieMetadata(queries, reader, result, stream);
    // Removed before the assertions, so a failed one leaves no movie behind. The stream is still
    // open, which POSIX allows.
    std::remove(path.c_str());
    ASSERT_TRUE(result);
    auto m = std::dynamic_pointer_cast<truv::TRUVDefaultMetadata>(result->metadata);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->isProgressive());  // the fiel atom's two fields
    EXPECT_TRUE(m->isDropFrame());     // the tmcd entry's flag
}

}  // namespace
