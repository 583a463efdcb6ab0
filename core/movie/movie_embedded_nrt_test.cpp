/*
 * Checks how a movie's embedded XML document completes a metadata object, its per-frame records
 * and the read state, with no movie file involved. Each case builds a document with nrtText, hands
 * it to an NrtStep, presets whatever the boxes or samples are supposed to have found, and calls
 * complete. Presets have to come before complete, because what is already known decides which of
 * the document's values are taken. The expectations then read the step's metadata, frames and
 * state directly.
 */
#include "core/movie/movie_embedded_nrt.h"

#include <gtest/gtest.h>
#include "core/util/assertion.h"

using namespace lumbra;

namespace {

// 64 hex digits, so 32 bytes once parsed; the tests check that length and the first byte, 0x06.
const char* kUmid = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// The default start value 40000000 has bit 0x40 set in its first byte, which is the drop-frame
// flag. In these values the frames pair stands first: 24090000 is 9 seconds and 24 frames, or
// frame 249 when counted at 25 a second.
std::string nrtText(const std::string& videoFormat, const char* ltcValue = "40000000", const char* tcFps = "30",
                    const char* lastFrame = "249", const std::string& bodyUmids = "", const char* endValue = "24090000") {
    // The first literal is wrapped in std::string because two plain character pointers cannot be
    // added.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40\" "
               "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
               "<TargetMaterial umidRef=\"") +
           kUmid +
           "\" status=\"OK\"/>\n"
           "<Duration value=\"250\"/>\n"
           "<LtcChangeTable tcFps=\"" + tcFps + "\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"" +
           ltcValue +
           "\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"" + lastFrame + "\" value=\"" + endValue + "\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n" + bodyUmids + videoFormat + "</NonRealTimeMeta>\n";
}

const std::string kAvcFormat =
    "<VideoFormat><VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L41\" formatFps=\"59.94i\"/>"
    "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/></VideoFormat>\n";

// Owns the three objects that the completing step changes in place. With only three frame records,
// a change table of 250 frames is replayed no further than the records reach.
struct NrtStep {
    std::shared_ptr<truv::TRUVDefaultMetadata> metadata = std::make_shared<truv::TRUVDefaultMetadata>(0);
    std::vector<MovieFrameMetadata> frames = std::vector<MovieFrameMetadata>(3);
    MovieReadState state;

    explicit NrtStep(const std::string& text) { metadata->nrtDescriptiveMetadata = text; }
    // The same object goes in twice, once as the reference to fill and once as its shared owner.
    void complete() { completeFromEmbeddedNRT(*metadata, metadata, frames, state); }
};

}  // namespace

TEST(MovieEmbeddedNRT, FillsWhatTheBoxesLeftOpen) {
    NrtStep run(nrtText(kAvcFormat));
    run.metadata->editRate = {60000, 1001};
    run.complete();
    EXPECT_EQ(run.metadata->materialPackageUID.bytes.size(), 32u);
    EXPECT_EQ(run.metadata->materialPackageUID.bytes[0], 0x06);
    EXPECT_TRUE(run.state.scanKnown);
    EXPECT_FALSE(run.state.progressive);
    EXPECT_EQ(run.metadata->aspectRatio.numerator, 16);
    EXPECT_EQ(run.metadata->aspectRatio.denominator, 9);
    EXPECT_EQ(run.metadata->essenceFormat, 518u);
    // 0x7A is 122 and 0x29 is 41, the L41 at the end of the codec name; 518 above is 0x206.
    EXPECT_EQ(run.metadata->profileAndLevel, 0x7A29);
    EXPECT_TRUE(run.metadata->dropFrame);
}

TEST(MovieEmbeddedNRT, WhatTheMovieGaveWins) {
    NrtStep run(nrtText(kAvcFormat));
    run.metadata->essenceFormat = 0x206;
    run.metadata->aspectRatio = {4, 3};
    // In field order: not QuickTime, scan known, progressive, timecodes seen, no UMIDs seen.
    run.state = {false, true, true, true, false};
    run.complete();
    EXPECT_EQ(run.metadata->essenceFormat, 0x206u);
    // The document names the codec too, but with the format already known its profile is not
    // filled in.
    EXPECT_EQ(run.metadata->profileAndLevel, 0);
    EXPECT_EQ(run.metadata->aspectRatio.numerator, 4);
    EXPECT_TRUE(run.state.progressive);
    // Timecodes came from the samples: the document's drop-frame flag is not used.
    EXPECT_FALSE(run.metadata->dropFrame);
    EXPECT_EQ(run.metadata->materialPackageUID.bytes[0], 0x06);
}

TEST(MovieEmbeddedNRT, DocumentsWithoutVideoFormatOrOfAnotherKind) {
    NrtStep bare(nrtText(""));
    bare.complete();
    EXPECT_EQ(bare.metadata->materialPackageUID.bytes.size(), 32u);
    EXPECT_FALSE(bare.state.scanKnown);
    EXPECT_EQ(bare.metadata->essenceFormat, 0xFFFFu);
    EXPECT_FALSE(bare.metadata->dropFrame);

    // The first document has the right root and a clip UMID but an unknown element inside
    // VideoFormat. It must be refused as a whole, so not even the UMID may be taken from it.
    for (const std::string& text : {nrtText("<VideoFormat><Unknown/></VideoFormat>"),
                                    std::string("<?xml version=\"1.0\"?><Other/>")}) {
        NrtStep run(text);
        run.complete();
        EXPECT_TRUE(run.metadata->materialPackageUID.bytes.empty());
        EXPECT_EQ(run.metadata->nrtDescriptiveMetadata, text);
    }

    NrtStep broken("<NonRealTimeMeta");
    try {
        broken.complete();
        // Reached only if complete returns, so a missing exception cannot pass unnoticed.
        ADD_FAILURE() << "text that is not XML was accepted";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: has root node");
    }
}

TEST(MovieEmbeddedNRT, ChangeTablesGiveFrameValuesWhenTheSamplesHadNone) {
    const std::string umids =
        "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" "
        "value=\"060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10\" status=\"start\"/>"
        "</BodyUmidBasicChangeTable>\n";
    const std::string format = "<VideoFormat><VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L41\" formatFps=\"25p\"/>"
                               "</VideoFormat>\n";
    NrtStep run(nrtText(format, "00000000", "25", "249", umids));
    run.metadata->editRate = {25, 1};
    run.complete();
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        ASSERT_TRUE(run.frames[i].userTimecode) << i;
        // The table counts up from 00000000, so frame i has i in its first byte; packed and plain
        // numbers agree below 10.
        EXPECT_EQ((*run.frames[i].userTimecode)[0], i) << i;
        ASSERT_TRUE(run.frames[i].umid) << i;
        // The one entry at frame 0 holds for the later frames too.
        EXPECT_EQ(run.frames[i].umid->bytes[31], 0x10);
    }

    // UMIDs from the samples stay; a table ending before the last record leaves the rest empty.
    NrtStep samples(nrtText(format, "00000000", "25", "1", umids, "01000000"));
    samples.metadata->editRate = {25, 1};
    samples.state.umidSeen = true;
    samples.complete();
    // The table ends at frame 1, whose record still gets its value; frame 2 lies beyond it.
    EXPECT_TRUE(samples.frames[0].userTimecode && samples.frames[1].userTimecode);
    EXPECT_FALSE(samples.frames[2].userTimecode);
    // No UMID was put in the frames by hand, so an empty one shows that the document's was left
    // out.
    EXPECT_FALSE(samples.frames[0].umid);
}

// More sub-frames to a timecode frame than the movie has frames a second: the table gives no
// timecode, the frames keep none, and the body UMIDs are still replayed.
TEST(MovieEmbeddedNRT, SubFramesAboveTheFrameRateGiveNoTimecodes) {
    const std::string umids =
        "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" "
        "value=\"060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10\" status=\"start\"/>"
        "</BodyUmidBasicChangeTable>\n";
    const std::string format = "<VideoFormat><VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L41\" formatFps=\"25p\"/>"
                               "</VideoFormat>\n";
    // Both forms come to 26 sub-frames, one above the rate of 25: directly, or as 13 doubled by
    // the half step.
    for (const char* attributes : {"halfStep=\"false\" subFrames=\"26\"", "halfStep=\"true\" subFrames=\"13\""}) {
        std::string text = nrtText(format, "00000000", "25", "249", umids);
        // 16 is the length of halfStep="false", quotes included.
        text.replace(text.find("halfStep=\"false\""), 16, attributes);
        NrtStep run(text);
        run.metadata->editRate = {25, 1};
        run.complete();
        for (const auto& frame : run.frames) {
            EXPECT_FALSE(frame.userTimecode) << attributes;
            EXPECT_TRUE(frame.umid) << attributes;
        }
    }
}
