// AVC-Intra and DV clips recorded through the exported clip writer onto a stand-in volume, and
// the clips whose headers the writer refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "testing/intake/clip_intake_support.h"
#include "testing/samples/external_samples.h"
#include "writer/metafiles/mf_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "writer/hdrftr/mehf_synth_edits.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/rec_volume_check_support.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

using namespace NorlWriter;
using mehftest::forPicture;
using mehftest::relabel;
using mxfsynth::PresetId;

namespace {

// Takes the intake tests' default parameters and changes only recordTESK, so two clips run with
// different settings differ in nothing else. The AVC-Intra clips need it on: with it off the
// header is refused, as the last case of the second test checks.
_Clip_Param paramFor(bool tesk) {
    _Clip_Param p = intaketest::defaultParam();
    p.recordTESK = tesk;
    return p;
}

// The shell returns 0 only if ffmpeg was found and ran; its output is discarded so the test log
// stays readable.
bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Frames the AVC writer takes without real coding: each starts with an access unit delimiter and
// differs from the others, so a picture written in the wrong place shows.
mxfsynth::ElementaryStream shapedAvc(std::size_t size, int frames) {
    mxfsynth::ElementaryStream s;
    // Seeded once, outside the frame loop: the sequence runs on from frame to frame, which is what
    // makes the frames differ. The fixed seed gives the same bytes on every run.
    std::uint32_t x = 777;
    for (int n = 0; n < frames; ++n) {
        mxfsynth::EssenceFrame f;
        f.data.assign(size, 0);
        // A four-byte start code, then 9 for the access unit delimiter NAL type; 0x10 is picture
        // type 0 followed by the stop bit.
        const std::uint8_t delimiter[6] = {0, 0, 0, 1, 9, 0x10};
        std::copy(delimiter, delimiter + 6, f.data.begin());
        // Starts behind the delimiter so it stays intact, then changes one byte in 89 and leaves
        // the rest zero. A frame of 472576 bytes gets 5310 such bytes.
        for (std::size_t i = 6; i < size; i += 89) {
            x = x * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the lowest bits of this kind of generator repeat
            // after very few steps.
            f.data[i] = static_cast<std::uint8_t>(x >> 16);
        }
        s.frames.push_back(std::move(f));
    }
    return s;
}

// DV 525/59.94 from Debian's ffmpeg, cut into its 120,000-byte frames.
mxfsynth::ElementaryStream dv525(int frames, const std::string& dir) {
    const std::string out = dir + "/dv_525i2997.dv";
    const int rc = mxfsynth::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=720x480:rate=30000/1001", "-frames:v", std::to_string(frames),
                                         "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-flags:v", "+bitexact", "-f", "dv",
                                         out});
    // Throwing ends the test with a failure here, instead of letting it go on with a missing or
    // partial stream.
    if (rc != 0) throw std::runtime_error("ffmpeg failed making " + out);
    std::ifstream in(out, std::ios::binary);
    const mxfsynth::Bytes bytes = vdntest::restOfBytes<mxfsynth::Bytes>(in);
    // Raw DV has no length fields, but its frames have a constant size: 10 DIF sequences of 150
    // blocks of 80 bytes make 120,000 bytes.
    return mxfsynth::splitFixed(bytes, 120000);
}

// Filled by position in the table below, so the order of the fields matters. A row ending in "4,
// 0, false, true" sets fps 4, no DIF sequences, dv525 off and refused on.
struct Clip {
    std::string what;
    PresetId preset;
    mxfsynth::PresetOptions options;
    std::int32_t fps;         // the clip's frame-rate code
    int dvSequences = 0;      // DIF sequences a frame (DV clips)
    // Set for the 525-line clip, which is built from the 625-line preset; buildClip then exchanges
    // the container label.
    bool dv525 = false;
    bool refused = false;     // a format the disc layout does not record
};

// Works on a copy of the options, so the table row stays as it was, and adds the system item to
// every clip.
std::vector<std::uint8_t> buildClip(const Clip& c) {
    mxfsynth::PresetOptions o = c.options;
    o.systemItem = true;
    mxfsynth::FileDescription d = mxfsynth::makePreset(c.preset, o);
    // Must come before build(), which turns the description into the file's bytes.
    if (c.dv525) relabel(d, "EC.DV_IEC_625", "060e2b34040101010d01030102020101");
    const mxfsynth::BuildResult r = mxfsynth::build(d);
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

TEST(RecordingFamilies, AvcIntraAndDvLandWithTheSourcesEssenceWhereTheDiscRecordsTheirFormat) {
    // The whole test is skipped, including the clips with shaped frames, which need no ffmpeg.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no real AVC-Intra or DV pictures";
    TempDir dir("families");
    const auto avc100 = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 60, dir.path);
    const auto avc50 = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra50_1080i25, 60, dir.path);
    const auto dv625 = mxfsynth::makeEssence(mxfsynth::EssenceKind::Dv625i25, 60, dir.path);
    const auto dv = dv525(60, dir.path);
    // The frame sizes the recording format fixes for these types and rates.
    const auto avc100At2997 = shapedAvc(472576, 60), avc50At2997 = shapedAvc(232960, 60);
    // 120 frames at 50p last 2.4 seconds, as long as 60 frames at 25.
    const auto avc720p50 = shapedAvc(284672, 120), avc1080p25 = shapedAvc(568832, 60);
    const mxfsynth::Rational ntsc{30000, 1001};
    const auto with = [](const mxfsynth::ElementaryStream* e, std::optional<mxfsynth::Rational> rate = std::nullopt,
                         std::function<void(mxfsynth::ClipModel&)> edit = {}) {
        mxfsynth::PresetOptions o;
        // Only the address is kept, so the streams above have to outlive the last buildClip call
        // in the loop below.
        o.essence = e;
        o.editRate = rate;
        o.editClip = std::move(edit);
        return o;
    };
    // The synthesiser's sound is 24-bit whatever the descriptor says, so only 24-bit clips are sound.
    const auto dvOptions = [&](const mxfsynth::ElementaryStream* e, std::optional<mxfsynth::Rational> rate,
                               std::optional<std::uint32_t> channels) {
        mxfsynth::PresetOptions o = with(e, rate);
        // Without an index in the header, DV is refused by the header analysis already, as the
        // second test shows, and the clip would not get as far as the check of its format.
        o.index = mxfsynth::IndexPlacement::HeaderCBE;
        o.channels = channels;
        return o;
    };
    const std::vector<Clip> clips = {
        {"AVC-Intra 100 1080i25", PresetId::AvcIntra100_1080i25, with(&avc100), 1},
        {"AVC-Intra 50 1080i25", PresetId::AvcIntra50_1080i25, with(&avc50), 1, 0, false, true},
        {"AVC-Intra 100 1080i29.97", PresetId::AvcIntra100_1080i25, with(&avc100At2997, ntsc), 2},
        {"AVC-Intra 50 1080i29.97", PresetId::AvcIntra50_1080i25, with(&avc50At2997, ntsc), 2, 0, false, true},
        {"AVC-Intra 100 720p50", PresetId::AvcIntra100_1080i25,
         with(&avc720p50, mxfsynth::Rational{50, 1}, forPicture([](mxfsynth::PictureTrack& p) {
                  // The preset describes 1080i25, so the coding label, the dimensions and the
                  // layout all have to change together to describe 720p.
                  p.pictureEssenceCoding = mxfsynth::tables::label("PEC.AVCI100_720p50");
                  p.storedWidth = p.sampledWidth = p.displayWidth = 1280;
                  p.storedHeight = p.sampledHeight = p.displayHeight = 720;
                  p.frameLayout = 0;
              })),
         4, 0, false, true},
        {"AVC-Intra 100 1080p25", PresetId::AvcIntra100_1080i25,
         with(&avc1080p25, std::nullopt, forPicture([](mxfsynth::PictureTrack& p) {
                  p.pictureEssenceCoding = mxfsynth::tables::label("PEC.AVCI100_1080p25");
                  // MXF gives the height of a single field when fields are stored separately; a
                  // progressive picture states all 1080 lines, with layout 0 for full frames.
                  p.storedHeight = p.sampledHeight = p.displayHeight = 1080;
                  p.frameLayout = 0;
              })),
         6},
        {"DV 625i25 4x24", PresetId::Dv_625i25, dvOptions(&dv625, std::nullopt, 4), 1, 12, false, true},
        {"DV 625i25 2x24", PresetId::Dv_625i25, dvOptions(&dv625, std::nullopt, std::nullopt), 1, 12, false, true},
        {"DV 525i29.97 4x24", PresetId::Dv_625i25, dvOptions(&dv, ntsc, 4), 2, 10, true, true},
    };
    // Three clips are expected to be recorded, AVC-Intra 100 at 1080i25, 1080i29.97 and 1080p25;
    // the other six must be refused for their format.
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.what);
        const bool tesk = c.preset != PresetId::Dv_625i25;
        if (c.refused) rectest::expectFormatRefused(buildClip(c), paramFor(tesk));
        else rectest::expectRecordedAsTheSource(buildClip(c), {c.fps, c.dvSequences}, paramFor(tesk));
    }
}

}  // namespace

namespace {

// Headers outside the writer's format tables end refused with the writer's code, never recorded and
// never anything else.
TEST(RecordingFamilies, HeadersOutsideTheTablesEndRefusedWithACode) {
    struct Case {
        std::string what;
        PresetId preset;
        // Applied after the frame count and the system item are set, so a case can override
        // either.
        std::function<void(mxfsynth::PresetOptions&)> options;
        const char* relabelTo;  // the DV container label becomes this one
        bool tesk;
        std::uint32_t code;     // 0: any writer code
        const char* message;
    };
    // Gives the DVCPRO cases the header index whose absence is refused with the same message,
    // leaving the exchanged label as what sets them apart.
    const auto headerIndex = [](mxfsynth::PresetOptions& o) { o.index = mxfsynth::IndexPlacement::HeaderCBE; };
    const Case cases[] = {
        {"DV without an index in its header", PresetId::Dv_625i25, [](mxfsynth::PresetOptions&) {}, nullptr, false, 0,
         "mxfImpAnaHdrHpp error"},
        {"DVCPRO 25 625", PresetId::Dv_625i25, headerIndex, "060e2b34040101010d01030102024101", false, 0,
         "mxfImpAnaHdrHpp error"},
        {"DVCPRO 50 625", PresetId::Dv_625i25, headerIndex, "060e2b34040101010d01030102025101", false, 0,
         "mxfImpAnaHdrHpp error"},
        {"AVC-Intra while TESK recording is off", PresetId::AvcIntra100_1080i25, [](mxfsynth::PresetOptions&) {},
         nullptr, false, 0x89000004, "format can not intermingle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mxfsynth::PresetOptions o;
        o.frames = 60;
        o.systemItem = true;
        c.options(o);
        mxfsynth::FileDescription d = mxfsynth::makePreset(c.preset, o);
        if (c.relabelTo) relabel(d, "EC.DV_IEC_625", c.relabelTo);
        const mxfsynth::BuildResult r = mxfsynth::build(d);
        // The empty root keeps the recording off any volume; only the outcome matters here.
        const rectest::Written w = rectest::record(L"", L"C0001", std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end()),
                                                   paramFor(c.tesk));
        // Code and message mean something only after a refusal, so a clip that was recorded ends
        // the test at once.
        ASSERT_TRUE(w.raised);
        if (c.code) {
            EXPECT_EQ(w.code, c.code) << std::hex << w.code;
        }
        // The top byte of a writer code is its family: 0x89000004 gives 0x89, inside the accepted
        // range 0x81 to 0x94. This also holds the cases with code 0 to a writer code.
        const std::uint32_t family = w.code >> 24;
        EXPECT_TRUE(family >= 0x81 && family <= 0x94) << std::hex << w.code;
        EXPECT_NE(w.message.find(c.message), std::string::npos) << w.message;
    }
}

}  // namespace
