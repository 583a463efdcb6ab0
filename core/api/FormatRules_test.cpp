/*
 * Runs FormatRules and fileNameCheck over tables of cases and compares the exact, ordered list of
 * calls that reach the callback, as well as the returned answer. The formats come from four
 * builders whose output the rules accept, so a case states just the fields it changes. run() loads
 * such a format into the statistics, applies the rules and leaves the log in the recorder, where
 * an "R" line is a result with its level and an "M" line a message text. Recorder, relay and
 * statistics are shared by all cases of one test, so the loops clear them between cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "core/api/FormatRules.h"
#include "core/api/catalogue.h"
#include "core/api/format_test_support.h"
#include "core/api/message_tables.h"

using namespace velk::veridane;

namespace {

using Calls = std::vector<std::string>;
using Size = std::pair<std::uint32_t, std::uint32_t>;

// Interlaced HD AVC that passes with every frame rate and resolution selected and draws nothing
// but the summary line. The other builders start from it, so a change here reaches nearly every
// table below.
DetectedFormat avcIntraHD() {
    DetectedFormat f;
    // Judging by the cases below, the last digit selects the video and the hundreds digit the
    // audio: 0x203 is MPEG-2 with AES3, 0x303 MPEG-2 with A-law, 0x201 D-10 with AES3 and 0x101
    // D-10 with its own audio.
    f.essenceFormat = 0x206;
    // The height is that of one field while progressive is false: 540 here appears as 1920x1080 in
    // the summary line. Progressive formats carry the full height.
    f.displaySize = {1920, 540};
    f.progressive = false;
    // Whole frames per second, not fields: 25/1 interlaced is shown as 50i and falls under the 50
    // selection, not under a 25 one.
    f.editRate = {25, 1};
    f.subsampling = {2, 1};
    f.maxGOP = 1;
    // Eight channels is the count that HD AVC keeps as it is; fewer or more would add audio calls
    // to cases that test something else.
    f.channelCount = 8;
    f.duration = 250;
    return f;
}

// Progressive 4K intra material that both the server and the deck accept. The deck also judges the
// bit rate, here 50 x 10002432 = 500121600 for 50 frames per second, so a case that changes the
// frame rate for the deck must change the bit rate with it.
DetectedFormat avc4KIntra() {
    DetectedFormat f = avcIntraHD();
    f.displaySize = {3840, 2160};
    f.progressive = true;
    f.editRate = {50, 1};
    f.bitRate = 50 * 10002432u;
    return f;
}

// Long-GOP 4K that the deck accepts and the server refuses. Its bit rate of 199999488 lies just
// under the limit, since 200000000 is already refused, and the three picture parameters are values
// that draw no message for long-GOP material.
DetectedFormat avc4KLongGop() {
    DetectedFormat f = avc4KIntra();
    f.editRate = {60000, 1001};
    f.maxGOP = 30;
    f.bitRate = 199999488;
    f.decodingDelay = 1;
    f.maximumRefFrames = 2;
    f.bPictureCount = 2;
    return f;
}

// Interlaced 4:2:2 MPEG-2. Its GOP of 12 passes because only AVC HD has to be intraframe; the same
// field set to 15 gets AVC HD refused.
DetectedFormat mpeg2HD() {
    DetectedFormat f = avcIntraHD();
    f.essenceFormat = 0x203;
    f.maxGOP = 12;
    return f;
}

// Takes the format by value, so the edit works on a private copy and a table row can show only the
// fields that differ from the builder.
DetectedFormat change(DetectedFormat f, const std::function<void(DetectedFormat&)>& edit) {
    edit(f);
    return f;
}

// One row for apply(). The accepted flag is the returned answer and is independent of the calls: a
// row may expect an R1 result and still be accepted, as with a wrong file extension.
struct RuleCase {
    const char* name;
    DetectedFormat format;
    CheckOptions options;
    std::string path;
    bool accepted;
    Calls calls;  // after the format summary line, which is checked separately
};

// The summary line for avcIntraHD(): the field height is doubled to 1080 and 25 frames become 50i.
// "R4" means a result at level four.
const char* const kHDSummary = "R4 1920x1080 4:2:2 TESK-I 50i LPCM 8ch SegmentedBody";

// Holds what the rules need to run. GoogleTest builds a new fixture for each TEST_F, so state
// carries over only between the cases inside one test.
class Rules : public ::testing::Test {
protected:
    void SetUp() override {
        resetLanguageForTests();
        // The expected texts in the tables are English literals, so the language has to be fixed
        // before any message is built.
        setLanguage(English);
        relay.setCallback(&recorder);
        relay.setFileName("clip");
    }

    // Prepares the statistics and calls apply(). The caller must have reset the statistics
    // beforehand, not afterwards, because the format and the partition are loaded here.
    bool run(const DetectedFormat& format, const CheckOptions& options, const std::string& path) {
        // The statistics get their own copy, so the format in the case table stays as written.
        statistics.setDetectedFormat(std::make_shared<DetectedFormat>(format));
        // A single header partition without an index.
        truv::KLVKey header;
        const std::uint8_t bytes[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
        for (std::size_t i = 0; i < 16; ++i) header.bytes[i] = bytes[i];
        statistics.runIn(0);
        statistics.setPartitionSlot(0);
        statistics.partition(header, truv::PartitionPack{}, 120);
        // Kept in the fixture because FormatRules holds only a reference to the options, and
        // because the index test builds a second FormatRules with the options of the last run.
        m_options = options;
        return FormatRules(relay, m_options, statistics).apply(path, classes);
    }

    // The calls that follow the summary line, when there is one.
    Calls afterSummary() const {
        Calls calls = recorder.calls;
        // rfind with position 0 is a "starts with" test. Only a leading level-four line is
        // dropped; one that came later would stay in the list and fail the comparison.
        if (!calls.empty() && calls.front().rfind("R4 ", 0) == 0) calls.erase(calls.begin());
        return calls;
    }

    // Declared before the relay that points to it, so it is destroyed after the relay.
    CallRecorder recorder;
    VeridaneCallBack relay;
    MXFStatistics statistics;
    // Filled by apply() and not cleared between the cases of a loop, so only a test with a single
    // run can rely on its content.
    FileClasses classes;
    CheckOptions m_options{};
};

TEST_F(Rules, SummaryLineComesFirstAtLevelFour) {
    EXPECT_TRUE(run(avcIntraHD(), {7, 3, 0}, "/clips/C0001.MXF"));
    EXPECT_EQ(Calls{kHDSummary}, recorder.calls);
    EXPECT_TRUE(recorder.ids.front().isNil());
    // value_or(0) turns a class that was never set into an ordinary mismatch instead of reading an
    // empty optional.
    EXPECT_EQ(1u, classes.system.value_or(0));
    EXPECT_EQ(1u, classes.resolution.value_or(0));
}

// Refusals send the message first and the R1 result after it, and apply() answers false. VC-3 and
// unknown formats give the result alone. The last row is the counterpart: HD AVC with only 4K
// selected is a selection mismatch, not a refusal, so it is accepted.
TEST_F(Rules, RefusedFormats) {
    const std::string badAudio = "R1 Unsupported Audio Format", badVideo = "R1 Unsupported Video Format";
    const RuleCase cases[] = {
        {"DV", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x202; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, DV is not supported", badVideo}},
        {"proxy", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x204; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, Proxy is not supported", badVideo}},
        {"RAW", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x205; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, Velk Raw is not supported", badVideo}},
        {"studio profile", change(mpeg2HD(), [](auto& f) { f.mpeg4StudioProfile = true; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, MPEG4 QrLm is not supported", badVideo}},
        {"VC-3: no message", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x207; }), {7, 3, 0}, "C.MXF",
         false, {badVideo}},
        {"unknown format", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0xFFFF; }), {7, 3, 0}, "C.MXF",
         false, {badVideo}},
        {"MPEG-2 with A-law", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x303; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, non AES3 audio", badAudio}},
        {"MPEG-2 with broadcast wave", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x403; }), {7, 3, 0},
         "C.MXF", false, {"M Unsupported file format, non AES3 audio", badAudio}},
        {"D-10 with AES3 audio", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x201; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, D10 video doesn't have D10 Audio", badAudio}},
        {"AVC 1440x1080", change(avcIntraHD(), [](auto& f) { f.displaySize = {1440, 540}; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, TESK is not 4K or supported HD", badVideo}},
        {"AVC HD long GOP", change(avcIntraHD(), [](auto& f) { f.maxGOP = 15; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, TESK is not intraframe. GOP size : 15", badVideo}},
        {"AVC RGB", change(avcIntraHD(), [](auto& f) { f.rgbPictureEssence = true; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, TESK contains RGBPictureDescriptor", badVideo}},
        {"AVC XYZ 4K", change(avc4KIntra(), [](auto& f) { f.xyzPictureEssence = true; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, TESK contains RGBPictureDescriptor", badVideo}},
        {"AVC HD 4:2:0", change(avcIntraHD(), [](auto& f) { f.subsampling = {2, 2}; }), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format, TESK 4K must use 4:2:2 subsampling", badVideo}},
        {"AVC with A-law", change(avcIntraHD(), [](auto& f) { f.essenceFormat = 0x306; }), {7, 3, 0}, "C.MXF",
         false, {"M Unsupported file format, non AES3 audio", badAudio}},
        {"4K long GOP at 200000000 bit/s", change(avc4KLongGop(), [](auto& f) { f.bitRate = 200000000; }),
         {7, 3, 1}, "C.MXF", false, {"M Unsupported file format", badVideo}},
        {"4K long GOP 4096 wide", change(avc4KLongGop(), [](auto& f) { f.displaySize = {4096, 2160}; }),
         {7, 3, 1}, "C.MXF", false, {"M Unsupported file format", badVideo}},
        {"4K long GOP for the server", avc4KLongGop(), {7, 3, 0}, "C.MXF", false,
         {"M Unsupported file format for RJX", "R1 Not selected (4K-Server) video format"}},
        {"4K intra at the wrong bit rate for the deck",
         change(avc4KIntra(), [](auto& f) { f.bitRate = 100000000; }), {7, 3, 1}, "C.MXF", false,
         {"M Unsupported file format for QHN", "R1 Not selected (4K-Deck) video format"}},
        {"4K intra 25p is no deck material", change(avc4KIntra(), [](auto& f) {
             // The bit rate is the matching one for 25 frames, 25 x 10002432 = 250060800, so the
             // refusal must come from the frame rate and not from the bit rate.
             f.editRate = {25, 1};
             f.bitRate = 25 * 10002432u;
         }),
         {7, 3, 1}, "C.MXF", false,
         {"M Unsupported file format for QHN", "R1 Not selected (4K-Deck) video format"}},
        {"HD AVC is not judged as 4K material even with 4K selected", avcIntraHD(), {7, 2, 1}, "C.MXF", true,
         {"R2 Not selected video format", "M File not specified resolution - Actual: SD/HD Expected: 4k"}},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        // The relay and the statistics live through the whole loop; without these resets, findings
        // or a format from the previous case could reach the next one.
        relay.clearFindings();
        statistics.resetForCheck();
        EXPECT_EQ(c.accepted, run(c.format, c.options, c.path)) << c.name;
        EXPECT_EQ(c.calls, afterSummary()) << c.name;
    }
}

// The first option is a set of frame rates, where 1 stands for 50, 2 for 60 and 4 for 24, so 6
// reads "24, 60". The second is 1 for SD/HD and 2 for 4K, the third 0 for the server and 1 for the
// deck. A mismatch sends the R2 result before its message, the reverse of a refusal, and frame
// rate comes before resolution.
TEST_F(Rules, AcceptedFormatsAndOptionMismatchGoesOn) {
    const RuleCase cases[] = {
        {"HD AVC-Intra", avcIntraHD(), {7, 3, 0}, "C0001.mxf", true, {}},
        {"25i file with only 60 selected", avcIntraHD(), {2, 3, 0}, "C0001.mxf", true,
         {"R2 Not selected frame rate", "M File not specified frame rate - Actual: 50 Expected: 60"}},
        {"25i file with 24 and 60 selected, 4K only", avcIntraHD(), {6, 2, 0}, "C0001.mxf", true,
         {"R2 Not selected frame rate", "M File not specified frame rate - Actual: 50 Expected: 24, 60",
          "R2 Not selected video format", "M File not specified resolution - Actual: SD/HD Expected: 4k"}},
        {"4K deck long GOP", avc4KLongGop(), {7, 3, 1}, "C0001.MXF", true, {}},
        {"4K deck intra 59.94p", change(avc4KIntra(), [](auto& f) {
             // The deck's bit rate follows the rounded frame rate: 60000/1001 counts as 60, giving
             // 60 x 10002432 = 600145920. The server row after it passes with a bit rate of 1, as
             // the server does not judge the bit rate of intra material.
             f.editRate = {60000, 1001};
             f.bitRate = 60 * 10002432u;
         }),
         {7, 3, 1}, "C0001.MXF", true, {}},
        {"4K server intra", change(avc4KIntra(), [](auto& f) { f.bitRate = 1; }), {7, 3, 0}, "C0001.MXF", true,
         {}},
        {"4K file with only SD/HD selected", avc4KLongGop(), {7, 1, 1}, "C0001.MXF", true,
         {"R2 Not selected video format", "M File not specified resolution - Actual: 4k Expected: SD/HD"}},
        {"MPEG-2 HD 8 channels", mpeg2HD(), {7, 3, 0}, "C0001.MXF", true, {}},
        {"D-10 with its own audio", change(mpeg2HD(), [](auto& f) { f.essenceFormat = 0x101; }), {7, 3, 0},
         "C0001.MXF", true, {}},
        {"bad extension goes on", avcIntraHD(), {7, 3, 0}, "/clips/C0001.MOV", true,
         {"M Filename extension MOV is not allowed. Must be \".MXF\"", "R1 Illegal filename"}},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        relay.clearFindings();
        statistics.resetForCheck();
        EXPECT_EQ(c.accepted, run(c.format, c.options, c.path)) << c.name;
        EXPECT_EQ(c.calls, afterSummary()) << c.name;
    }
}

// The channel rules depend on target and format. The deck fills up to 8 and goes on even with 10;
// the server takes none or an even count up to 16 and refuses the rest. HD AVC takes 2 to 8 and
// fills up to 8. MPEG-2 4:2:2 at 1080 also goes to 8, while 4:2:0 goes to 4 channels. Adding or
// removing is only an R3 result.
TEST_F(Rules, AudioChannels) {
    const auto channels = [](DetectedFormat f, std::uint32_t n) {
        f.channelCount = n;
        return f;
    };
    // MPEG-2 4:2:0 with 1080 interlaced at 25 frames as the default. Size and rate are parameters
    // because 2 channels are left alone at 1080 and at 720p25 but raised to 4 at 720p50.
    const auto mpeg420 = [&](std::uint32_t n, Size size = {1920, 540}, truv::MXFRational rate = {25, 1}) {
        DetectedFormat f = channels(mpeg2HD(), n);
        f.subsampling = {2, 2};
        f.displaySize = size;
        // A height of 540 is a field height and so means interlaced; any other size given here is
        // a full progressive picture.
        f.progressive = size.second != 540;
        f.editRate = rate;
        return f;
    };
    const std::string added = "R3 No-signal audio channels will be added during ingest";
    const std::string removed = "R3 Audio channels will be removed during ingest";
    const std::string illegal = "R1 Illegal in number of Audio channels";
    const RuleCase cases[] = {
        {"deck 4 channels", channels(avc4KLongGop(), 4), {7, 3, 1}, "C.MXF", true,
         {"M Audio channels changed from 4 to 8. Channel(s) will be added", added}},
        {"deck 10 channels goes on", channels(avc4KLongGop(), 10), {7, 3, 1}, "C.MXF", true,
         {"M Too many audio channels - 10 channels present", illegal}},
        {"server 3 channels", channels(avc4KIntra(), 3), {7, 3, 0}, "C.MXF", false,
         {"M Even number of audio channels required - 3 channel(s) present", illegal}},
        {"server 18 channels", channels(avc4KIntra(), 18), {7, 3, 0}, "C.MXF", false,
         {"M Too many audio channels - 18 channels present", illegal}},
        {"server 16 channels", channels(avc4KIntra(), 16), {7, 3, 0}, "C.MXF", true, {}},
        {"server no audio", channels(avc4KIntra(), 0), {7, 3, 0}, "C.MXF", true, {}},
        {"HD AVC 2 channels", channels(avcIntraHD(), 2), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 2 to 8. Channel(s) will be added", added}},
        {"HD AVC 1 channel", channels(avcIntraHD(), 1), {7, 3, 0}, "C.MXF", false,
         {"M Too few audio channels - 1 channel(s) present", illegal}},
        {"HD AVC 9 channels", channels(avcIntraHD(), 9), {7, 3, 0}, "C.MXF", false,
         {"M Too many audio channels - 9 channels present", illegal}},
        {"MPEG-2 4:2:2 1080 4 channels", channels(mpeg2HD(), 4), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 4 to 8. Channel(s) will be added", added}},
        {"MPEG-2 4:2:2 SD 4 channels", change(channels(mpeg2HD(), 4), [](auto& f) { f.displaySize = {720, 288}; }),
         {7, 3, 0}, "C.MXF", true, {}},
        {"MPEG-2 4:2:0 1080 3 channels", mpeg420(3), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 3 to 4. Channel(s) will be added", added}},
        {"MPEG-2 4:2:0 1080 6 channels", mpeg420(6), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 6 to 4. Channel(s) will be removed", removed}},
        {"MPEG-2 4:2:0 1080 2 channels", mpeg420(2), {7, 3, 0}, "C.MXF", true, {}},
        {"MPEG-2 4:2:0 720p50 2 channels", mpeg420(2, {1280, 720}, {50, 1}), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 2 to 4. Channel(s) will be added", added}},
        {"MPEG-2 4:2:0 720p59.94 8 channels", mpeg420(8, {1280, 720}, {60000, 1001}), {7, 3, 0}, "C.MXF", true,
         {"M Audio channels changed from 8 to 4. Channel(s) will be removed", removed}},
        {"MPEG-2 4:2:0 720p25 2 channels", mpeg420(2, {1280, 720}, {25, 1}), {7, 3, 0}, "C.MXF", true, {}},
        {"D-10 has no channel rule", change(channels(mpeg2HD(), 1), [](auto& f) { f.essenceFormat = 0x101; }),
         {7, 3, 0}, "C.MXF", true, {}},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        relay.clearFindings();
        statistics.resetForCheck();
        EXPECT_EQ(c.accepted, run(c.format, c.options, c.path)) << c.name;
        EXPECT_EQ(c.calls, afterSummary()) << c.name;
    }
}

// The limit is six hours for the deck and 24 for the server, counted at the rounded frame rate:
// 59.94 gives 60 x 21600 = 1296000 frames and 23.98 gives 24 x 86400 = 2073600. The limit itself
// passes and one frame more is reported, yet the file is still accepted. HD material has no limit.
TEST_F(Rules, DurationAndGopOf4KMaterial) {
    const auto lasting = [](DetectedFormat f, std::int64_t frames) {
        // A duration of -1 stands for a file that is still growing and draws no duration result.
        f.duration = frames;
        return f;
    };
    const std::string illegalDuration = "R1 Illegal Duration";
    // Expected once per run, after the first wrong parameter; the second and third parameters add
    // only their messages.
    const std::string illegalItem = "R1 Illegal item value in MXF Header Metadata";
    const RuleCase cases[] = {
        {"deck 59.94 six hours", lasting(avc4KLongGop(), 60 * 21600), {7, 3, 1}, "C.MXF", true, {}},
        {"deck 59.94 one frame over", lasting(avc4KLongGop(), 60 * 21600 + 1), {7, 3, 1}, "C.MXF", true,
         {"M Duration is more than 6 hours (1296001 frames, maximum 1296000 frames", illegalDuration}},
        {"deck growing", lasting(avc4KLongGop(), -1), {7, 3, 1}, "C.MXF", true, {}},
        {"server 50p one frame over a day", lasting(avc4KIntra(), 4320001), {7, 3, 0}, "C.MXF", true,
         {"M Duration is more than 24 hours (4320001 frames, maximum 4320000 frames", illegalDuration}},
        {"server 23.98p counts as 24", change(lasting(avc4KIntra(), 2073601), [](auto& f) { f.editRate = {24000, 1001}; }),
         {7, 3, 0}, "C.MXF", true,
         {"M Duration is more than 24 hours (2073601 frames, maximum 2073600 frames", illegalDuration}},
        {"server 29.97p", change(lasting(avc4KIntra(), 2589408), [](auto& f) { f.editRate = {30000, 1001}; }),
         {7, 3, 0}, "C.MXF", true, {}},
        {"HD has no duration rule", lasting(avcIntraHD(), 100000000), {7, 3, 0}, "C.MXF", true, {}},
        {"deck intra with long-GOP parameters", change(avc4KIntra(), [](auto& f) {
             // Intra material must have 0 in all three parameters, so each of these values draws a
             // message, in the order delay, reference frames, B pictures.
             f.decodingDelay = 1;
             f.maximumRefFrames = 2;
             f.bPictureCount = 1;
         }),
         {7, 3, 1}, "C.MXF", true,
         {"M decoding delay should be 0 but is 1", illegalItem, "M maximum ref frames should be 0 but is 2",
          "M B picture count should be 0 but is 1"}},
        {"deck long GOP with odd parameters", change(avc4KLongGop(), [](auto& f) {
             // Long GOP wants a delay of exactly 1 and exactly 2 reference frames, but for B
             // pictures 2 is a maximum, so 3 is the first wrong count.
             f.decodingDelay = 0;
             f.maximumRefFrames = 4;
             f.bPictureCount = 3;
         }),
         {7, 3, 1}, "C.MXF", true,
         {"M decoding delay should be 1 but is 0", illegalItem, "M maximum ref frames should be 2 but is 4",
          "M B picture count should be 2 or less but is 3"}},
        {"server ignores GOP parameters", change(avc4KIntra(), [](auto& f) { f.decodingDelay = 3; }), {7, 3, 0},
         "C.MXF", true, {}},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        relay.clearFindings();
        statistics.resetForCheck();
        EXPECT_EQ(c.accepted, run(c.format, c.options, c.path)) << c.name;
        EXPECT_EQ(c.calls, afterSummary()) << c.name;
    }
}

// Tests the check that follows the full read. Segments are sorted by body SID and then by start,
// and segment n is expected at n times the segment length. A start may lie less than one GOP
// before that point but not after it: with 600 and a GOP of 30, 571 passes while 570 and 601 fail.
TEST_F(Rules, IndexStartPositionsOf4KDeckMaterial) {
    struct Segment {
        std::uint32_t bodySID;
        std::int64_t start;
    };
    struct IndexCase {
        const char* name;
        DetectedFormat format;
        CheckOptions options;
        std::vector<Segment> segments;
        bool cbeIndex;
        Calls calls;
    };
    // The result text is taken from the message table by its number, so this test follows a change
    // of the wording there.
    const std::string refused = "R1 " + englishSummaryText(25);
    // Builds the message sent ahead of the result. Only the first failure is reported, so a row
    // never holds more than one of these.
    const auto unexpected = [](std::int64_t start, std::int64_t expected) {
        return "M Unexpected IndexSegment.indexStartPosition - " + std::to_string(start) + " expected approximately " +
               std::to_string(expected);
    };
    // 59.94 long GOP: segments of 600 edit units, give or take a GOP of 30; 50p intra: exactly 480.
    const IndexCase cases[] = {
        {"in order once sorted", avc4KLongGop(), {7, 3, 1}, {{1, 1200}, {1, 0}, {1, 600}}, false, {}},
        {"within a GOP before", avc4KLongGop(), {7, 3, 1}, {{1, 0}, {1, 571}}, false, {}},
        {"a whole GOP before", avc4KLongGop(), {7, 3, 1}, {{1, 0}, {1, 570}}, false, {unexpected(570, 600), refused}},
        {"after", avc4KLongGop(), {7, 3, 1}, {{1, 0}, {1, 601}}, false, {unexpected(601, 600), refused}},
        {"only the first failure", avc4KLongGop(), {7, 3, 1}, {{1, 0}, {1, 10}, {1, 20}}, false,
         {unexpected(10, 600), refused}},
        {"body SID sorts first", avc4KLongGop(), {7, 3, 1}, {{2, 0}, {1, 600}}, false, {unexpected(600, 0), refused}},
        {"intra at 50p", avc4KIntra(), {7, 3, 1}, {{1, 0}, {1, 480}, {1, 959}}, false, {unexpected(959, 960), refused}},
        {"intra without a GOP size takes 24 at 50p", change(avc4KIntra(), [](auto& f) { f.maxGOP = 0; }), {7, 3, 1},
         {{1, 0}, {1, 457}}, false, {}},
        {"a CBE index has no such rule", avc4KIntra(), {7, 3, 1}, {{1, 0}, {1, 10}}, true, {}},
        {"server material has no such rule", avc4KIntra(), {7, 3, 0}, {{1, 0}, {1, 10}}, false, {}},
        {"HD material has no such rule", avcIntraHD(), {7, 3, 1}, {{1, 0}, {1, 10}}, false, {}},
    };
    for (const auto& c : cases) {
        relay.clearFindings();
        statistics.resetForCheck();
        // Needed only to load the format and the options; its answer is not looked at.
        run(c.format, c.options, "C.MXF");
        // Cleared after run() and not before, so that the summary line and other calls of apply()
        // do not mix with those of the index check.
        recorder.calls.clear();
        std::vector<truv::IndexTableSegment> segments;
        for (const Segment& s : c.segments) {
            truv::IndexTableSegment segment;
            segment.bodySID = s.bodySID;
            segment.indexStartPosition = s.start;
            // Much shorter than the distance between starts in the rows that pass, so the expected
            // positions do not come from the durations.
            segment.indexDuration = 10;
            segments.push_back(segment);
        }
        // A new FormatRules works here because the format is read from the statistics and the
        // options from the fixture, both left there by run().
        FormatRules(relay, m_options, statistics).checkIndexStartPositions(segments, c.cbeIndex);
        EXPECT_EQ(c.calls, recorder.calls) << c.name;
    }
}

// A callback that answers false to a result cancels the check. The rules then report the
// cancellation themselves and apply() answers false.
TEST_F(Rules, CancellationIsReportedByTheRules) {
    class Stopper : public CallRecorder {
    public:
        bool reportResult(const char* f, CheckResult::Enum l, const util::uuid* id, const char* t) override {
            // Records before answering, so the summary line that triggers the cancellation is in
            // the log as well.
            CallRecorder::reportResult(f, l, id, t);
            return false;
        }
    } stopper;
    relay.setCallback(&stopper);
    EXPECT_FALSE(run(avcIntraHD(), {7, 3, 0}, "C.MXF"));
    // The callback answers false to the cancellation result too, and the message still follows,
    // once and without a further round.
    EXPECT_EQ((Calls{kHDSummary, "R0 Check Cancelled", "M Check Cancelled"}), stopper.calls);
    EXPECT_EQ(cancelId, stopper.ids.back());
}

// Skips run(), so the statistics hold neither a detected format nor a partition. The answer is
// false without a summary line or any other call.
TEST_F(Rules, NoHeaderMetadataAnswersFalseSilently) {
    m_options = {7, 3, 0};
    EXPECT_FALSE(FormatRules(relay, m_options, statistics).apply("C.MXF", classes));
    EXPECT_TRUE(recorder.calls.empty());
}

struct NameCase {
    bool fourKServer;
    std::string path;
    util::uuid expected;
};

// Only the part after the last slash or backslash is judged, so the dot in "/clips.mxf/C0001" is
// no extension and the colon of a drive is no bad character. Length is tested before characters:
// 19 three-byte characters plus ".MXF" make 61 bytes and give the length identifier even for the
// server, while 18 make 58 and reach the character test.
TEST_F(Rules, FileNames) {
    // A default-constructed identifier is nil, which is the answer for a name that passes.
    const util::uuid ok;
    const std::string japanese = "\xe6\x97\xa5";  // one character, three bytes
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The length limit covers the whole name with its extension, in bytes: 59 for the server, so
    // 55 + 4 passes and 56 + 4 does not, and 60 otherwise, so 57 + 4 is the first to fail. Only
    // the server restricts the first character and refuses non-ASCII characters and spaces.
    const NameCase cases[] = {
        {false, "C0001.mxf", ok},
        {true, "/media/C0001.MXF", ok},
        {false, "C0001.Mxf", ok},
        {false, "C0001.MOV", fileExtensionId},
        {false, "C0001", fileExtensionId},
        {false, "/clips.mxf/C0001", fileExtensionId},
        {false, "C0001.mxf.bak", fileExtensionId},
        {false, "D:\\clips\\C0001.MXF", ok},
        {true, repeat("a", 55) + ".MXF", ok},
        {true, repeat("a", 56) + ".MXF", fileNameLengthId},
        {false, repeat("a", 56) + ".MXF", ok},  // 60 bytes
        {false, repeat("a", 57) + ".MXF", fileNameLengthId},
        {true, "$C0001.MXF", fileNameStartId},
        {true, "-C0001.MXF", fileNameStartId},
        {true, ".C0001.MXF", fileNameStartId},
        {true, "~C0001.MXF", fileNameStartId},
        {false, "~C0001.MXF", ok},
        {true, "C0001(1).MXF", ok},
        {true, "C 0001.MXF", fileNameCharacterId},
        {true, "C%0001.MXF", fileNameCharacterId},
        {true, "C,0001.MXF", fileNameCharacterId},
        {true, "C;0001.MXF", fileNameCharacterId},
        {true, "C'0001.MXF", fileNameCharacterId},
        {true, "C\x7f.MXF", fileNameCharacterId},
        {true, "Caf\xc3\xa9.MXF", fileNameCharacterId},
        {true, japanese + ".MXF", fileNameCharacterId},
        {false, "C 0001,%;'.MXF", ok},
        {false, "Caf\xc3\xa9.MXF", ok},
        {false, repeat(japanese, 18) + ".MXF", ok},  // 58 bytes
        {false, repeat(japanese, 19) + ".MXF", fileNameLengthId},
        {true, repeat(japanese, 19) + ".MXF", fileNameLengthId},  // counted in bytes
        {true, repeat(japanese, 18) + ".MXF", fileNameCharacterId},
        {false, "C:0001.MXF", fileNameCharacterId},
        {false, "C*0001.MXF", fileNameCharacterId},
        {false, "C\"0001.MXF", fileNameCharacterId},
        {false, "C|0001.MXF", fileNameCharacterId},
        {false, "C\x01.MXF", fileNameCharacterId},
        {false, "C\x7f.MXF", fileNameCharacterId},
        {true, "\xff\xfe.MXF", fileNameCharacterId},
    };
    for (const auto& c : cases) {
        recorder.calls.clear();
        relay.clearFindings();
        EXPECT_EQ(c.expected, fileNameCheck(relay, c.fourKServer, c.path)) << c.path;
        // A name that fails gives exactly one message, so the checks stop at the first rule
        // broken.
        EXPECT_EQ(c.expected.isNil() ? 0u : 1u, recorder.calls.size()) << c.path;
    }
}

// fileNameCheck() sends only the message; the "Illegal filename" result seen in the table of
// accepted formats is added by the rules. These names use the server rules.
TEST_F(Rules, FileNameMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"C.mov", "M Filename extension mov is not allowed. Must be \".MXF\""},
        {"$C.MXF", "M Filename can't start with $,-,. or ~"},
        {"C 1.MXF", "M Filename can only contains ASCII characters and can not contain control codes or any of "
                    "<Space> \" % ' * , ) / : ; < > ? \\ |"},
        {std::string(56, 'a') + ".MXF", "M Filename too long"},
    };
    for (const auto& [path, message] : cases) {
        recorder.calls.clear();
        relay.clearFindings();
        fileNameCheck(relay, true, path);
        EXPECT_EQ(Calls{message}, recorder.calls);
    }
    // The last name is checked without the server rules, which have their own, shorter list of
    // forbidden characters and so a different text.
    recorder.calls.clear();
    fileNameCheck(relay, false, "C<1>.MXF");
    EXPECT_EQ(Calls{"M Filename can not contain control codes or any of \" * / : < > ? \\ | <DEL>"}, recorder.calls);
}

}  // namespace
