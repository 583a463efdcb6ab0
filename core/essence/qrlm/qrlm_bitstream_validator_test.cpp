// Studio-profile pictures synthesised from the start-code and layer tables, alone and in the
// synthesiser's studio-profile file.
#include <gtest/gtest.h>
#include <random>
#include "core/api/message_ids.h"
#include "core/essence/frame_header/frame_header_test_support.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "core/essence/qrlm/qrlm_bitstream_validator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::BitWriter;
using mxfsynth::Bytes;

// Describes one synthesised picture. The defaults parse without failure and agree with the
// descriptor values in studioSetup, so a test changes just the members it is about. A progressive
// 1920x1080 picture has 120 x 68 = 8160 macroblocks, which makes 8159 the highest slice number. An
// interlaced field has 120 x 34 = 4080, so a test that switches progressive off must replace the
// slices too.
struct Picture {
    std::uint8_t profileAndLevel = 0xE1;
    bool progressive = true;
    unsigned chroma = 2, depth = 10;
    unsigned width = 1920, height = 1080;
    unsigned frameRateCode = 3;
    std::uint64_t bitRate = 440000000;
    std::vector<std::uint32_t> slices{0, 1000, 8159};
    int fields = -1;  // -1: one for progressive, two for interlaced
    bool slicesOmitted = false;
};

// Appends one field: start codes, the layer header as a run of bits, then the slices. An
// interlaced picture repeats the headers in front of its second field.
void putField(Bytes& out, const Picture& p) {
    const Bytes head{0, 0, 1, 0xB0, p.profileAndLevel, 0xFF, 0, 0, 1, 0xB5, 0x01, 0xFF, 0, 0, 1, 0x00};
    out.insert(out.end(), head.begin(), head.end());
    BitWriter w;
    w.put(0x00000120, 32);
    w.put(1, 1), w.put(0x0E, 8), w.put(0, 4), w.put(0, 2), w.put(0, 4);
    w.put(p.progressive, 1), w.put(0, 1), w.put(p.chroma, 2), w.put(p.depth, 4);
    w.put(1, 1), w.put(p.width, 14), w.put(1, 1), w.put(p.height, 14), w.put(1, 1);
    w.put(1, 4), w.put(p.frameRateCode, 4);
    // The layer holds the bit rate in units of 400 bit/s, split into two 15-bit halves with a 1
    // bit after each. 440000000 gives 1100000 units, stored as 33 and 18656 because 33 x 32768 +
    // 18656 = 1100000. A rate that is no multiple of 400 is rounded down.
    const std::uint64_t units = p.bitRate / 400;
    w.put(units >> 15, 15), w.put(1, 1), w.put(units & 0x7fff, 15), w.put(1, 1);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    if (p.slicesOmitted) return;
    // The height is halved for a field before it is rounded up to whole macroblocks: 540 lines
    // give 34 rows, 1080 lines give 68.
    const unsigned mbs = ((p.progressive ? p.height : p.height / 2) + 15) / 16 * ((p.width + 15) / 16);
    unsigned bits = 0;
    // Counts the bits that the highest macroblock number needs: 13 for 8159, 12 for 4079. The
    // out-of-range number 8160 still fits 13 bits, so it reaches the parser as written.
    for (unsigned v = mbs - 1; v; v >>= 1) ++bits;
    for (auto n : p.slices) {
        const Bytes code{0, 0, 1, 0xB7};
        out.insert(out.end(), code.begin(), code.end());
        BitWriter s;
        s.put(n, bits);
        // Fills up the last byte: 3 bits after a 13-bit number, 4 after a 12-bit one, none if the
        // number ends on a byte boundary.
        s.put(0x3ff, (8 - bits % 8) % 8);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        // The payload has no zero byte, so it cannot form a start code that the parser would stop
        // at.
        out.insert(out.end(), 40, 0xA5);
    }
}

// Pads each field to half of `length` (or the whole of it) with filler that holds no start code.
Bytes qrlmFrame(const Picture& p, std::size_t length = 0) {
    // An explicit count overrides the one that follows from progressive, which lets a test build
    // an interlaced picture with one or three fields.
    const int fields = p.fields >= 0 ? p.fields : (p.progressive ? 1 : 2);
    Bytes frame;
    for (int f = 0; f < fields; ++f) {
        putField(frame, p);
        // The target size is cumulative: with length 1000 and two fields the first ends at 500 and
        // the second at 1000. The division truncates, so an odd length with two fields comes out
        // one byte short. Because resize can also cut, length must leave room for what putField
        // wrote.
        if (length) frame.resize(length / std::size_t(fields) * std::size_t(f + 1), 0x55);
    }
    return frame;
}

// Returns the text of the assertion failure, or an empty string if the frame parses. Other
// exception types are not caught and so fail the calling test.
std::string parseFailure(const Bytes& frame) {
    try {
        parseQrLmFrame(frame.data(), frame.size());
    } catch (const util::assertion_failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(QrLmBitstreamValidator, StartCodeAndLayerRules) {
    const auto with = [](std::function<void(Picture&)> change) {
        Picture p;
        change(p);
        return p;
    };
    // A null failure means that the frame must parse; otherwise the text is compared in full,
    // after the prefix that the assertion puts in front.
    const struct {
        const char* name;
        Bytes frame;
        const char* failure;
    } cases[] = {
        {"progressive", qrlmFrame({}), nullptr},
        {"interlaced", qrlmFrame(with([](Picture& p) { p.progressive = false; p.slices = {0, 4079}; })), nullptr},
        {"no slice", qrlmFrame(with([](Picture& p) { p.slicesOmitted = true; })), "found slices"},
        {"one field", qrlmFrame(with([](Picture& p) { p.progressive = false; p.slices = {0}; p.fields = 1; })), "found 2 fields"},
        {"third field", qrlmFrame(with([](Picture& p) { p.progressive = false; p.slices = {0}; p.fields = 3; })), "expected start code"},
        {"slices 0, 5, 3", qrlmFrame(with([](Picture& p) { p.slices = {0, 5, 3}; })), "correct macroblock number"},
        {"first slice 1", qrlmFrame(with([](Picture& p) { p.slices = {1}; })), "correct macroblock number"},
        {"past the last macroblock", qrlmFrame(with([](Picture& p) { p.slices = {0, 8160}; })), "correct macroblock number"},
        {"main profile", qrlmFrame(with([](Picture& p) { p.profileAndLevel = 0x82; })), "is studio profile and level"},
        {"VO before VOS", Bytes{0, 0, 1, 0xB5, 0x01, 0xFF}, "expected start code"},
        {"VOS at the end", Bytes{0, 0, 1, 0xB0, 0xE1}, "valid VOS start code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(c.frame), c.failure ? std::string("assertion failure: ") + c.failure : "");
    }
    // Field sizes and the layer values.
    const Bytes interlaced = qrlmFrame(with([](Picture& p) { p.progressive = false; p.slices = {0, 4079}; }), 1000);
    // The 1000 bytes are two padded fields, so each field size must come back as 500, filler
    // included.
    const QrLmFrameInfo info = parseQrLmFrame(interlaced.data(), interlaced.size());
    EXPECT_EQ(info.firstFieldSize, 500u);
    EXPECT_EQ(info.secondFieldSize, 500u);
    EXPECT_EQ(info.bitRate, 440000000u);
    // Chroma code 2 is reported as subsampling 2 by 1, and frame rate code 3 as 25. The height
    // stays that of the whole picture, 1080, although each field codes half of it.
    EXPECT_EQ(info.chroma, std::make_pair(2u, 1u));
    EXPECT_EQ(info.frameRate.numerator, 25);
    EXPECT_EQ(info.video_object_layer_height, 1080u);
    EXPECT_EQ(qrlmCodingLabel(0xEB).toString(), "06.0e.2b.34.04.01.01.0b.04.01.02.02.01.20.10.05");
    EXPECT_THROW(qrlmCodingLabel(0xE5), util::assertion_failure);
}

// Selects the messages under the two QrLm identifiers, so messages logged under other identifiers
// do not disturb the exact comparison in the tests.
std::vector<std::string> qrlmFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_QRLM_BITSTREAM_ERROR, E_MXFVALIDATOR_INCONSISTENT_QRLM_BITSTREAM_METADATA});
}

// Builds a setup whose descriptors match a default Picture, so that with no extra entries such a
// frame gives no findings. A test names a property again in extra to give it a different value.
PictureSetup studioSetup(std::vector<std::pair<std::string, std::optional<Bytes>>> extra = {}) {
    PictureSetup s;
    s.base = mxfsynth::PresetId::Mpeg4StudioProfile;
    s.container = mxfsynth::tables::label("EC.MPEGFrame");
    s.coding = ul(qrlmCodingLabel(0xE1));
    s.pictureKey = mxfsynth::tables::elementKey(0x15, 1, 0x05, 0);
    s.properties = {{"MPEGVideoDescriptor.ProfileAndLevel", Bytes{0xE1}},
                    {"MPEGVideoDescriptor.BitRate", be32(440000000)},
                    {"GenericPictureEssenceDescriptor.FrameLayout", Bytes{0}},
                    {"GenericPictureEssenceDescriptor.DisplayWidth", be32(1920)},
                    {"GenericPictureEssenceDescriptor.DisplayHeight", be32(1080)},
                    {"CDCIEssenceDescriptor.ComponentDepth", be32(10)},
                    {"CDCIEssenceDescriptor.HorizontalSubsampling", be32(2)},
                    {"CDCIEssenceDescriptor.VerticalSubsampling", be32(1)}};
    // The extra entries must follow the defaults, since they may repeat a property that is already
    // listed.
    s.properties.insert(s.properties.end(), extra.begin(), extra.end());
    return s;
}

TEST(QrLmBitstreamValidator, FilesGiveTheirFindingsOncePerFile) {
    // Bytes per frame at 440000000 bit/s and 25 frames per second: 440000000 / 25 / 8 = 2200000.
    // Frames of another length would add a frame-size finding to the cases that are about
    // something else.
    const std::size_t size = 440000000 / 25 / 8;
    const Bytes frame = qrlmFrame({}, size);
    Picture other;
    other.profileAndLevel = 0xE2;
    Picture unknownRate;
    unknownRate.frameRateCode = 12;
    const struct {
        const char* name;
        PictureSetup setup;
        std::vector<Bytes> frames;
        std::vector<std::string> findings;
    } cases[] = {
        {"clean", studioSetup(), {frame, frame}, {}},
        {"height", studioSetup({{"GenericPictureEssenceDescriptor.DisplayHeight", be32(540)}}), {frame, frame},
         {"video_object_layer_height inconsistent with header metadata PictureDescriptor.DisplayHeight"}},
        {"layout", studioSetup({{"GenericPictureEssenceDescriptor.FrameLayout", Bytes{1}}}), {frame, frame},
         {"progressive_sequence inconsistent with header metadata PictureDescriptor.FrameLayout"}},
        {"depth", studioSetup({{"CDCIEssenceDescriptor.ComponentDepth", be32(8)}}), {frame},
         {"bits_per_pixel inconsistent with header metadata CDCIDescriptor.ComponentDepth"}},
        {"subsampling", studioSetup({{"CDCIEssenceDescriptor.VerticalSubsampling", be32(2)}}), {frame},
         {"chroma_format inconsistent with header metadata PictureDescriptor.Subsampling"}},
        {"bit rate", studioSetup({{"MPEGVideoDescriptor.BitRate", be32(400000000)}}), {frame},
         {"bit_rate inconsistent with header metadata MPEGDescriptor.BitRate"}},
        {"profile", studioSetup(), {frame, qrlmFrame(other, size), frame},
         {"inconsistent QrLm profile and level", "inconsistent pictureEssenceCoding and QrLm profile and level"}},
        {"frame size", studioSetup(), {qrlmFrame({}, size - 2), qrlmFrame({}, size - 2)},
         {"unexpected QrLm frame size, expected 2200000, actual 2199998"}},
        // No rate to divide by: the comparison tells, the frame-size test stays silent.
        {"unknown rate", studioSetup(), {qrlmFrame(unknownRate, size - 2)},
         {"frame_rate_code inconsistent with header metadata TimelineTrack.EditRate"}},
        {"broken frames", studioSetup(), {frame, Bytes(100, 0xFF), frame},
         {"error parsing QrLm bitstream for frame 1: assertion failure: found slices"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, order included, so a second report for a later frame with the
        // same fault would fail the case.
        EXPECT_EQ(qrlmFindings(*validateBytes(buildPictureFile(c.setup, c.frames))), c.findings);
    }
}

// With an MPEG-4 visual sub-descriptor the profile and bit rate are its own, whatever the MPEG
// descriptor says; a property it leaves out is not taken from elsewhere.
TEST(QrLmBitstreamValidator, TheVisualSubDescriptorSuppliesProfileAndBitRate) {
    const std::size_t size = 440000000 / 25 / 8;
    const Bytes frame = qrlmFrame({}, size);
    Picture other;
    other.profileAndLevel = 0xE2;
    const auto visual = [](std::optional<std::uint8_t> profile, std::optional<std::uint32_t> bitRate) {
        // The MPEG descriptor gets values that fit none of the frames. If 0xE3 were used, the
        // agreeing case would report a profile; if 100000000 were used, the case without its own
        // bit rate would report one.
        PictureSetup s = studioSetup({{"MPEGVideoDescriptor.ProfileAndLevel", Bytes{0xE3}},
                                      {"MPEGVideoDescriptor.BitRate", be32(100000000)}});
        // The lambda is stored in the setup and runs after this function has returned, so it must
        // capture profile and bitRate by value.
        s.editClip = [=](mxfsynth::ClipModel& clip) {
            for (auto& t : clip.tracks)
                if (t.picture) t.picture->mpeg4Visual = mxfsynth::Mpeg4VisualSubDescriptor{profile, bitRate, true};
        };
        return s;
    };
    const struct {
        const char* name;
        PictureSetup setup;
        std::vector<Bytes> frames;
        std::vector<std::string> findings;
    } cases[] = {
        {"agrees", visual(0xE1, 440000000), {frame, frame}, {}},
        {"bit rate", visual(0xE1, 400000000), {frame}, {"bit_rate inconsistent with header metadata MPEGDescriptor.BitRate"}},
        {"profile", visual(0xE2, 440000000), {frame}, {"inconsistent QrLm profile and level"}},
        {"no bit rate of its own", visual(0xE1, std::nullopt), {frame}, {}},
        {"no profile of its own", visual(std::nullopt, 440000000), {frame, qrlmFrame(other, size)},
         {"inconsistent QrLm profile and level", "inconsistent pictureEssenceCoding and QrLm profile and level"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qrlmFindings(*validateBytes(buildPictureFile(c.setup, c.frames))), c.findings);
    }
}

// These two failures leave validateBytes as exceptions, unlike a broken frame, which is logged as
// a parse error and followed by the next frame.
TEST(QrLmBitstreamValidator, LookupFailuresOutsideTheParseEndTheCheck) {
    Picture noRate;
    noRate.bitRate = 0;
    Picture unlisted;
    unlisted.profileAndLevel = 0xE5;
    for (const Picture& p : {noRate, unlisted}) {
        try {
            validateBytes(buildPictureFile(studioSetup(), {qrlmFrame(p, 1000)}));
            ADD_FAILURE() << "the check went on";
        } catch (const util::assertion_failure& e) {
            // The bit rate tells the two pictures apart: zero belongs to noRate, while unlisted
            // keeps the default rate and fails on its profile 0xE5, which has no label.
            EXPECT_EQ(e.what(), std::string("assertion failure: ") + (p.bitRate ? "recognized profileAndLevel" : "valid bit rate"));
        }
    }
}

TEST(QrLmBitstreamValidator, UnequalFieldsAreAnErrorOnce) {
    Picture p;
    p.progressive = false;
    p.slices = {0, 4079};
    p.fields = 2;
    Bytes frame = qrlmFrame(p, 2200000);
    // Each field starts at 1100000 bytes. Offsets 1000 to 1009 lie in the filler of the first
    // field, so its headers and slices stay intact and it shrinks to 1099990. The ten bytes added
    // at the end make the second field 1100010, and the unchanged total keeps the frame-size test
    // silent.
    frame.erase(frame.begin() + 1000, frame.begin() + 1010);
    frame.resize(2200000, 0x55);  // same element length, the first field 10 bytes short
    // Layout 1 and a display height of 540 suit the interlaced picture; the progressive defaults
    // would add findings of their own.
    auto setup = studioSetup({{"GenericPictureEssenceDescriptor.FrameLayout", Bytes{1}},
                              {"GenericPictureEssenceDescriptor.DisplayHeight", be32(540)}});
    EXPECT_EQ(qrlmFindings(*validateBytes(buildPictureFile(setup, {frame, frame}))),
              std::vector<std::string>{"QrLm odd and even fields are not the same size, first 1099990, second 1100010"});
}

TEST(QrLmBitstreamValidator, RandomAndTruncatedFramesNeverReadPastTheElement) {
    const Bytes whole = qrlmFrame({});
    // Tries every prefix, from the empty frame to the whole one. Each is copied into its own
    // buffer, so a read past the end leaves that buffer instead of landing in the rest of the
    // picture.
    for (std::size_t n = 0; n <= whole.size(); ++n) (void)parseFailure(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
    // The fixed seed gives the same damaged frames on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 300; ++i) {
        Bytes frame = whole;
        // The result is ignored because a damaged frame may still parse; what matters is that
        // nothing but an assertion failure is thrown and no read goes out of bounds.
        for (int k = 0; k < 4; ++k) frame[random() % frame.size()] = static_cast<std::uint8_t>(random());
        (void)parseFailure(frame);
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
