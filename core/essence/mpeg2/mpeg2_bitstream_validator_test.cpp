// MPEG-2 headers of ffmpeg-made D-10 and long-GOP essence, wrapped by the synthesiser, and the
// findings that changed header fields give.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include "core/api/message_ids.h"
#include "core/essence/essence_test_support.h"
#include "core/essence/mpeg2/mpeg2_bitstream_validator.h"
#include "core/essence/mpeg2/mpeg2_parser.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "core/util/assertion.h"
#include "testing/samples/temp_dir.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;

std::vector<std::string> mpeg2Findings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR,
                         E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS,
                         E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE});
}

const mxfsynth::ElementaryStream& longGop() {
    static const mxfsynth::ElementaryStream stream = [] {
        TempDir dir("mpeg2_test");
        return mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 26, dir.path);
    }();
    return stream;
}

const mxfsynth::ElementaryStream& d10() {
    static const mxfsynth::ElementaryStream stream = [] {
        TempDir dir("mpeg2_test");
        return mxfsynth::makeEssence(mxfsynth::EssenceKind::D10_50_625i25, 4, dir.path);
    }();
    return stream;
}

mxfsynth::Bytes wrap(mxfsynth::PresetId id, const mxfsynth::ElementaryStream& essence) {
    mxfsynth::PresetOptions options;
    options.essence = &essence;
    return mxfsynth::build(mxfsynth::makePreset(id, options)).bytes;
}

// Offset of the byte after 00 00 01 `code` (and, for extensions, the identifier in the next nibble).
std::size_t headerAt(const mxfsynth::Bytes& frame, std::uint8_t code, int extension = -1) {
    for (std::size_t i = 0; i + 4 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == code &&
            (extension < 0 || frame[i + 4] >> 4 == extension))
            return i + 4;
    throw std::logic_error("no such header");
}

// Writes `width` bits of value MSB first, `bit` bits after the start of the header.
void setBits(mxfsynth::Bytes& frame, std::size_t header, std::size_t bit, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) {
        const std::size_t at = header * 8 + bit + static_cast<std::size_t>(i);
        const auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
        const bool one = (value >> (width - 1 - i)) & 1;
        frame[at / 8] = static_cast<std::uint8_t>(one ? frame[at / 8] | mask : frame[at / 8] & ~mask);
    }
}

// The fixture maker's D-10 command leaves ffmpeg's square-pixel aspect code in the sequence
// header while the descriptor says 4:3: a true deviation of the encoder settings.
const char* const kD10SquarePixels = "aspect_ratio_information inconsistent with header metadata PictureDescriptor.AspectRatio";

TEST(MPEG2BitstreamValidator, FfmpegEssenceWrappedByTheSynthesiserChecksClean) {
    EXPECT_EQ(mpeg2Findings(*validateBytes(wrap(mxfsynth::PresetId::D10_50_625i25, d10()))),
              std::vector<std::string>{kD10SquarePixels});
    EXPECT_EQ(mpeg2Findings(*validateBytes(wrap(mxfsynth::PresetId::Mpeg2HD_1080i25, longGop()))), std::vector<std::string>{});
}

TEST(MPEG2BitstreamValidator, PicturesWithoutHeadersLeaveTheGopRulesSilent) {
    // Zero payloads: no picture header is read, so the descriptor's GOP values meet no evidence.
    mxfsynth::PresetOptions options;
    options.frames = 3;
    const auto bytes = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options)).bytes;
    EXPECT_EQ(mpeg2Findings(*validateBytes(bytes)), std::vector<std::string>{});
}

// A D-10 element holds one whole picture: one cut short of its bit rate's frame bytes, or with no
// sequence header at all, is a coded frame size the format does not have.
TEST(MPEG2BitstreamValidator, D10FramesShortOfTheirBitRateOrWithoutHeadersAreReportedOnce) {
    const auto cut = [](std::size_t bytes, std::size_t from) {
        auto essence = d10();
        for (std::size_t i = from; i < essence.frames.size(); ++i) essence.frames[i].data.resize(bytes);
        return essence;
    };
    const struct {
        const char* name;
        mxfsynth::ElementaryStream essence;
    } cases[] = {{"249 999 bytes", cut(249999, 1)}, {"one byte", cut(1, 0)}, {"no byte", cut(0, 2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto findings = mpeg2Findings(*validateBytes(wrap(mxfsynth::PresetId::D10_50_625i25, c.essence)));
        findings.erase(std::remove(findings.begin(), findings.end(), kD10SquarePixels), findings.end());
        EXPECT_EQ(findings, std::vector<std::string>{"unexpected coded frame size value"});
    }
}

TEST(MPEG2BitstreamValidator, D10FramesOverTheCodedSizeAreReportedOnce) {
    auto essence = d10();
    essence.frames[1].data.resize(250001);
    essence.frames[3].data.resize(250001);
    EXPECT_EQ(mpeg2Findings(*validateBytes(wrap(mxfsynth::PresetId::D10_50_625i25, essence))),
              (std::vector<std::string>{kD10SquarePixels, "unexpected coded frame size value"}));
}

// A D-10 picture is held to the frame bytes of the family its clip's labels name, whatever its own
// bit rate says, and to the family's picture size.
TEST(MPEG2BitstreamValidator, D10PicturesAreHeldToTheirClipsFamily) {
    const auto pictures = [](std::uint32_t bitRateUnits, std::size_t bytes) {
        auto essence = d10();
        for (auto& frame : essence.frames) {
            setBits(frame.data, headerAt(frame.data, 0xB3), 32, 18, bitRateUnits & 0x3FFFF);
            setBits(frame.data, headerAt(frame.data, 0xB5, 1), 19, 12, bitRateUnits >> 18);
            frame.data.resize(bytes);
        }
        return essence;
    };
    auto narrow = d10();
    setBits(narrow.frames[2].data, headerAt(narrow.frames[2].data, 0xB3), 0, 12, 704);
    // Pictures of another rate (frame_rate_code: 2 is 24/1, 4 is 30000/1001), of another line
    // standard's height and vbv_delay, cut to `bytes`.
    const auto ofRate = [](std::uint32_t rateCode, std::uint32_t height, std::uint32_t vbvDelay, std::size_t bytes) {
        auto essence = d10();
        for (auto& frame : essence.frames) {
            setBits(frame.data, headerAt(frame.data, 0xB3), 12, 12, height);
            setBits(frame.data, headerAt(frame.data, 0xB3), 28, 4, rateCode);
            setBits(frame.data, headerAt(frame.data, 0x00), 13, 16, vbvDelay);
            frame.data.resize(bytes);
        }
        return essence;
    };
    const std::string otherRate = "frame_rate_code inconsistent with header metadata TimelineTrack.EditRate";
    const struct {
        const char* name;
        mxfsynth::PresetId clip;
        mxfsynth::ElementaryStream essence;
        std::vector<std::string> findings;
    } cases[] = {
        {"2000 bytes saying 300 kbit/s in D-10 50", mxfsynth::PresetId::D10_50_625i25, pictures(750, 2000),
         {"unexpected coded frame size value"}},
        {"D-10 30 pictures in D-10 50", mxfsynth::PresetId::D10_50_625i25, pictures(75000, 150000),
         {"unexpected coded frame size value"}},
        {"D-10 30 pictures in D-10 30", mxfsynth::PresetId::D10_30_625i25, pictures(75000, 150000), {}},
        {"a picture 704 wide", mxfsynth::PresetId::D10_50_625i25, narrow,
         {"unexpected video_object_layer_width value",
          "video_object_layer_width inconsistent with header metadata PictureDescriptor.StoredWidth"}},
        // The 625-line family's row, not the one the pictures' own rate would pick.
        {"525-line pictures in D-10 50 625", mxfsynth::PresetId::D10_50_625i25, ofRate(4, 512, 3003, 208541),
         {"unexpected frame_rate_code value", "unexpected video_object_layer_height value",
          "unexpected coded frame size value", "unexpected vbv_delay value",
          "video_object_layer_height inconsistent with header metadata PictureDescriptor.StoredHeight", otherRate}},
        {"24 fps pictures of 1000 bytes", mxfsynth::PresetId::D10_50_625i25, ofRate(2, 608, 3600, 1000),
         {"unexpected frame_rate_code value", "unexpected coded frame size value", otherRate}},
    };
    for (const auto& c : cases) {
        auto findings = mpeg2Findings(*validateBytes(wrap(c.clip, c.essence)));
        findings.erase(std::remove(findings.begin(), findings.end(), kD10SquarePixels), findings.end());
        EXPECT_EQ(findings, c.findings) << c.name;
    }
}

TEST(MPEG2BitstreamValidator, ReportsChangedHeaderFields) {
    using Frames = std::vector<mxfsynth::EssenceFrame>;
    const struct {
        const char* name;
        std::function<void(Frames&)> change;
        std::vector<std::string> findings;
    } cases[] = {
        {"vbv_buffer_size of one sequence header", [](Frames& f) { setBits(f[10].data, headerAt(f[10].data, 0xB3), 51, 10, 1000); },
         {"unexpected vbv_buffer_size value"}},
        {"4:2:0 in a 4:2:2 stream",
         [](Frames& f) { setBits(f[0].data, headerAt(f[0].data, 0xB5, 1), 13, 2, 1); },
         {"unexpected chroma_format value", "chroma_format inconsistent with header metadata PictureDescriptor.Subsampling"}},
        {"bottom field first",
         [](Frames& f) {
             for (auto& frame : f) setBits(frame.data, headerAt(frame.data, 0xB5, 8), 24, 1, 0);
         },
         {"unexpected topfield_first value"}},
        {"another bit rate", [](Frames& f) { setBits(f[0].data, headerAt(f[0].data, 0xB3), 32, 18, 100000); },
         {"bit_rate inconsistent with header metadata MPEGDescriptor.BitRate"}},
        {"profile and level changes twice",
         [](Frames& f) {
             setBits(f[10].data, headerAt(f[10].data, 0xB5, 1), 4, 8, 0x44);
             setBits(f[22].data, headerAt(f[22].data, 0xB5, 1), 4, 8, 0x85);
         },
         // The first change latches; the second is stored silently and has no vbv row. MP@HL has
         // no 4:2:2: the picture's chroma is not its own profile's.
         {"inconsistent MPEG2 profile and level", "inconsistent pictureEssenceCoding and MPEG2 profile and level",
          "unexpected chroma_format value"}},
        {"a zero marker bit", [](Frames& f) { setBits(f[10].data, headerAt(f[10].data, 0xB3), 50, 1, 0); },
         // The lost I picture joins two GOPs in the statistics.
         {"error parsing MPEG2 bitstream for frame 10: assertion failure: valid marker_bit",
          "MPEGDescriptor.ConstantBFrames (true) inconsistent with bitstream (false)",
          "MPEGDescriptor.MaxGOP (12) inconsistent with bitstream (21)",
          "MPEGDescriptor.BPictureCount (2) inconsistent with bitstream (4)"}},
        {"an element cut inside its sequence header",
         // Seven bytes end inside vbv_buffer_size_value.
         [](Frames& f) { f[0].data.resize(headerAt(f[0].data, 0xB3) + 7); },
         {"error parsing MPEG2 bitstream for frame 0: assertion failure: successful read()"}},
        // One GOP before the last is no evidence that GOPs are identical: the descriptor's false stands.
        {"two GOPs only", [](Frames& f) { f.resize(22); }, {}},
        {"a sequence end code at the end of an element",
         [](Frames& f) { f[25].data.insert(f[25].data.end(), {0x00, 0x00, 0x01, 0xB7}); },
         {"bitstream should not contain sequence end code"}},
    };
    for (const auto& c : cases) {
        auto essence = longGop();
        c.change(essence.frames);
        try {
            EXPECT_EQ(mpeg2Findings(*validateBytes(wrap(mxfsynth::PresetId::Mpeg2HD_1080i25, essence))), c.findings) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

TEST(MPEG2BitstreamValidator, ASequenceWithoutExtensionEndsTheReadOnItsProfile) {
    // Eight bytes hold the whole sequence header; without its extension the profile is 0.
    auto essence = longGop();
    essence.frames[0].data.resize(headerAt(essence.frames[0].data, 0xB3) + 8);
    try {
        validateBytes(wrap(mxfsynth::PresetId::Mpeg2HD_1080i25, essence));
        ADD_FAILURE() << "the read went on";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: recognized profileAndLevel");
    }
}

TEST(MPEG2Parser, ReadsTheHeadersOfAnIntraFrame) {
    const auto info = parseMPEG2Frame(d10().frames[0].data.data(), d10().frames[0].data.size());
    EXPECT_EQ(info.sequence.profile_and_level_indication, 0x85);
    EXPECT_EQ(info.sequence.width, 720u);
    EXPECT_EQ(info.sequence.height, 608u);
    EXPECT_EQ(info.sequence.bit_rate, 50000000u);
    EXPECT_EQ(info.sequence.frame_rate.numerator, 25);
    EXPECT_EQ(info.sequence.frame_rate.denominator, 1);
    EXPECT_TRUE(info.gop.present);
    EXPECT_EQ(info.picture.picture_coding_type, 1);
    EXPECT_EQ(info.picture.picture_structure, 3);
    EXPECT_FALSE(info.sequenceEndCode);
}

TEST(MPEG2Parser, SquarePixelsGiveTheFrameSizeAsAspectRatio) {
    auto frame = d10().frames[0].data;
    setBits(frame, headerAt(frame, 0xB3), 24, 4, 1);
    const auto info = parseMPEG2Frame(frame.data(), frame.size());
    EXPECT_EQ(info.sequence.aspect_ratio.numerator, 720);
    EXPECT_EQ(info.sequence.aspect_ratio.denominator, 608);
}

// frame_rate = frame_rate_value x (n + 1) / (d + 1): each sequence extension gives the rate anew
// from the header's, so eight of them with d = 31 give 25/32, not 25/32^8.
TEST(MPEG2Parser, ARepeatedSequenceExtensionReplacesTheFrameRate) {
    std::vector<std::uint8_t> element = {0x00, 0x00, 0x01, 0xb3, 0x2d, 0x02, 0x60, 0x23, 0x7a, 0x12, 0x23, 0x80};
    const std::uint8_t extension[] = {0x00, 0x00, 0x01, 0xb5, 0x18, 0x54, 0x00, 0x01, 0x00, 0x1f};
    for (int i = 0; i < 8; ++i) element.insert(element.end(), std::begin(extension), std::end(extension));
    const auto info = parseMPEG2Frame(element.data(), element.size());
    EXPECT_EQ(info.sequence.frame_rate.numerator, 25);
    EXPECT_EQ(info.sequence.frame_rate.denominator, 32);
    element[element.size() - 1] = 0x60;  // n = 3, d = 0 in the last one
    const auto last = parseMPEG2Frame(element.data(), element.size());
    EXPECT_EQ(last.sequence.frame_rate.numerator, 100);
    EXPECT_EQ(last.sequence.frame_rate.denominator, 1);
}

TEST(MPEG2CodingLabel, UnknownProfilesEndTheRead) {
    EXPECT_EQ(mpeg2EssenceCodingForProfileLevel(0x82, false).toString(), "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.03.00");
    EXPECT_EQ(mpeg2EssenceCodingForProfileLevel(0x46, true).toString(), "06.0e.2b.34.04.01.01.03.0e.06.41.02.01.05.03.01");
    for (auto [value, half] : {std::pair<int, bool>{0x85, true}, {0x48, true}, {0x11, false}}) {
        try {
            mpeg2EssenceCodingForProfileLevel(static_cast<std::uint8_t>(value), half);
            ADD_FAILURE() << value;
        } catch (const util::assertion_failure& e) {
            EXPECT_STREQ(e.what(), "assertion failure: recognized profileAndLevel");
        }
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
