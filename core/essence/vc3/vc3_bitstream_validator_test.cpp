// VC-3 coding units from ffmpeg's dnxhd encoder and synthesised from the compression-ID table,
// wrapped by the synthesiser and read through the whole chain.
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include "core/api/message_ids.h"
#include "core/essence/frame_header/frame_header_test_support.h"
#include "core/essence/vc3/vc3_bitstream_validator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::Bytes;

const mxfsynth::UL kVC3Container = hexUL("060e2b340401010a0d01030102110100");
// The same 16 bytes as kVC3PictureKey in the validator, so isPictureKey accepts the synthesised
// element.
const mxfsynth::UL kVC3Key = hexUL("060e2b34010201010d01030115010c00");

// Findings of other parts of the validator are left out, so an empty list means no VC-3 finding
// rather than no finding at all.
std::vector<std::string> vc3Findings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_VC3_BITSTREAM_ERROR, E_MXFVALIDATOR_INCONSISTENT_VC3_BITSTREAM_METADATA});
}

Bytes labelBytes(const truv::KLVKey& key) { return Bytes(key.bytes.begin(), key.bytes.end()); }

// Returns the failure text, or an empty string when the frame parses. Other exceptions are not
// caught and fail the calling test.
std::string parseFailure(const Bytes& frame) {
    try {
        parseVC3Frame(frame.data(), frame.size());
    } catch (const util::assertion_failure& failure) {
        return failure.what();
    }
    return "";
}

// synthFrame and setupFor both read this, so a frame and its descriptor agree unless a test
// changes one of them.
struct Format {
    std::uint32_t cid, width, height;  // height of a field when interlaced
    std::uint32_t depth;
    bool progressive;
};

// Big-endian, matching be16 in the parser. Offsets count from the start of the frame, so callers
// add the unit's own start.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// A frame that keeps every header rule, built from the compression-ID table.
Bytes synthFrame(const Format& f) {
    const std::size_t frameSize = vc3FrameSize(f.cid);
    const std::size_t unitSize = f.progressive ? frameSize : frameSize / 2;
    // The zeros already meet several rules: user data and padding are empty, and each scan line
    // offset of 0 points at byte 640 of the unit, which is aligned and has the macroblock header
    // bit clear.
    Bytes frame(frameSize, 0);
    for (std::size_t u = 0; u < (f.progressive ? 1u : 2u); ++u) {
        std::uint8_t* h = frame.data() + u * unitSize;
        h[2] = 0x02, h[3] = 0x80;
        // Agrees with the version column of the compression-ID table, where the IDs from 1256 on
        // have version 2.
        h[4] = f.cid >= 1256 ? 2 : 1;
        // 1 for a single unit; for a pair, 2 in the first unit and 3 in the second.
        h[5] = f.progressive ? 1 : static_cast<std::uint8_t>(2 + u);
        h[6] = f.cid == 1260 ? 0x20 : 0;
        put16(frame, u * unitSize + 24, f.height);
        put16(frame, u * unitSize + 26, f.width);
        put16(frame, u * unitSize + 29, f.height);
        // The parser reads the top three bits: 0x20 gives 1 for 8 bits and 0x40 gives 2 for 10
        // bits.
        h[33] = f.depth == 8 ? 0x20 : 0x40;
        h[34] = f.progressive ? 0 : 0x04;
        // The ID is a 32-bit value at offset 40; its upper two bytes are left at zero.
        put16(frame, u * unitSize + 42, f.cid);
        const bool ffe = f.cid == 1260 || f.progressive;
        // FFE is bit 7. For 1256 the 0x41 sets the SSC bit and a CLR of 1 together.
        h[44] = static_cast<std::uint8_t>((ffe ? 0x80 : 0) | (f.cid == 1256 ? 0x41 : 0));
        const std::uint32_t ns = (f.height + 15) / 16;
        // A field of 540 lines has 34 entries, which makes this 140.
        put16(frame, u * unitSize + 362, 4 * ns + 4);
        h[365] = static_cast<std::uint8_t>(ns);
        const std::uint8_t trailer[] = {0x60, 0x0d, 0xc0, 0xde};
        // The trailer must be present because bit 4 of byte 6 is left clear, which makes the
        // parser check for it.
        std::copy(trailer, trailer + 4, h + unitSize - 4);
    }
    return frame;
}

// Describes the format exactly as the validator will compare it, so a file built from it gives no
// descriptor findings. Height is already that of a field for interlaced formats, and 1256 is the
// one ID with horizontal subsampling 1.
PictureSetup setupFor(const Format& f) {
    PictureSetup s;
    s.container = kVC3Container;
    s.coding = ul(vc3CodingLabel(f.cid));
    s.pictureKey = kVC3Key;
    s.properties = {
        {"GenericPictureEssenceDescriptor.FrameLayout", Bytes{std::uint8_t(f.progressive ? 0 : 1)}},
        {"GenericPictureEssenceDescriptor.StoredWidth", be32(f.width)},
        {"GenericPictureEssenceDescriptor.StoredHeight", be32(f.height)},
        {"CDCIEssenceDescriptor.ComponentDepth", be32(f.depth)},
        {"CDCIEssenceDescriptor.HorizontalSubsampling", be32(f.cid == 1256 ? 1 : 2)},
        {"CDCIEssenceDescriptor.VerticalSubsampling", be32(1)},
    };
    return s;
}

std::vector<Bytes> splitFrames(const Bytes& stream, std::size_t frameSize) {
    std::vector<Bytes> frames;
    // Leftover bytes shorter than a frame are dropped, so callers that depend on the number of
    // frames have to check it.
    for (std::size_t at = 0; at + frameSize <= stream.size(); at += frameSize)
        frames.emplace_back(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + frameSize));
    return frames;
}

std::vector<Bytes> ffmpegFrames(const Format& f, const char* pixelFormat, const char* bitRate, int frames = 2) {
    // The encoder wants the full frame height, so the field height is doubled: 540 becomes
    // 1920x1080.
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.progressive ? f.height : 2 * f.height);
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                                  "-pix_fmt", pixelFormat, "-c:v", "dnxhd", "-b:v", bitRate};
    // Asks for interlaced coding, which gives the two coding units that the interlaced formats
    // expect.
    if (!f.progressive) args.insert(args.end(), {"-flags", "+ildct"});
    args.insert(args.end(), {"-f", "rawvideo"});
    // The raw stream has no index, so frames are cut at the size the table gives for the ID.
    return splitFrames(ffmpegRaw(args, "vc3_test"), vc3FrameSize(f.cid));
}

const Format k1080p10{1235, 1920, 1080, 10, true};
const Format k1080i10{1241, 1920, 540, 10, false};

// The static runs the encoder once, on first use, and later tests share the result. It is returned
// as const, so a test that damages a frame must copy it first.
const std::vector<Bytes>& progressiveFrames() {
    static const auto frames = ffmpegFrames(k1080p10, "yuv422p10le", "185M", 3);
    return frames;
}
const std::vector<Bytes>& interlacedFrames() {
    static const auto frames = ffmpegFrames(k1080i10, "yuv422p10le", "185M", 3);
    return frames;
}

// Each row pairs a format with the encoder settings meant to produce its ID. The descriptor is
// built for that ID, so output with another one would show up as a coding label finding or a parse
// error.
TEST(VC3BitstreamValidator, FfmpegFramesOfEveryCompressionIDItMakesCheckClean) {
    const struct {
        Format format;
        const char* pixelFormat;
        const char* bitRate;
        std::vector<std::string> findings;
    } cases[] = {
        {k1080p10, "yuv422p10le", "185M", {}},
        {{1237, 1920, 1080, 8, true}, "yuv422p", "120M", {}},
        {{1238, 1920, 1080, 8, true}, "yuv422p", "185M", {}},
        {k1080i10, "yuv422p10le", "185M", {}},
        {{1242, 1920, 540, 8, false}, "yuv422p", "120M", {}},
        {{1243, 1920, 540, 8, false}, "yuv422p", "185M", {}},
        {{1244, 1440, 540, 8, false}, "yuv422p", "120M", {}},
        {{1250, 1280, 720, 10, true}, "yuv422p10le", "180M", {}},
        {{1251, 1280, 720, 8, true}, "yuv422p", "180M", {}},
        {{1252, 1280, 720, 8, true}, "yuv422p", "120M", {}},
        {{1253, 1920, 1080, 8, true}, "yuv422p", "36M", {}},
        // The encoder writes header version 1 for these later IDs.
        {{1258, 960, 720, 8, true}, "yuv422p", "60M", {"unsupported VC3 bitstream version"}},
        {{1259, 1440, 1080, 8, true}, "yuv422p", "100M", {"unsupported VC3 bitstream version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.cid);
        const auto frames = ffmpegFrames(c.format, c.pixelFormat, c.bitRate);
        // Stops the row when the encoder's output does not fill two frames of the table's size,
        // before a less telling comparison fails.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(vc3Findings(*validateBytes(buildPictureFile(setupFor(c.format), frames))), c.findings);
    }
}

TEST(VC3BitstreamValidator, SynthesisedFramesOfEveryCompressionIDParse) {
    // The same IDs as the validator's table; an ID added there needs to be added here as well.
    for (const std::uint32_t cid : {1235, 1237, 1238, 1241, 1242, 1243, 1244, 1250, 1251, 1252, 1253, 1256, 1258, 1259, 1260}) {
        SCOPED_TRACE(cid);
        for (const bool progressive : {true, false}) {
            // The same width, line counts and depth serve each ID, because the parser does not tie
            // them to the compression ID.
            const Format f{cid, 1920, progressive ? 1080u : 540u, 10, progressive};
            const Bytes frame = synthFrame(f);
            // Run ahead of the direct call, so that a broken rule is shown by its text before an
            // exception leaves the test.
            EXPECT_EQ(parseFailure(frame), "");
            const VC3FrameInfo info = parseVC3Frame(frame.data(), frame.size());
            EXPECT_EQ(info.compressionID, cid);
            EXPECT_EQ(info.subsampling, cid == 1256 ? std::make_pair(1u, 1u) : std::make_pair(2u, 1u));
            EXPECT_EQ(info.version, cid >= 1256 ? 2 : 1);
        }
    }
    // 4:4:4 and the MACF ID through the chain, with descriptors to match.
    for (const std::uint32_t cid : {1256u, 1260u}) {
        const Format f{cid, 1920, 1080, 10, true};
        EXPECT_EQ(vc3Findings(*validateBytes(buildPictureFile(setupFor(f), {synthFrame(f), synthFrame(f)}))),
                  std::vector<std::string>{});
    }
}

// The parser stops at its first failure, so a change must leave the earlier rules intact for its
// own rule to be named. The large macroblock offset, for instance, alters only the top byte, which
// keeps the offset aligned and lets the bounds rule answer.
TEST(VC3BitstreamValidator, EachHeaderRuleGivesItsFailure) {
    using Change = std::function<void(Bytes&)>;
    // Start of the second coding unit in the interlaced frames, 917504 / 2 = 458752. Changes at
    // half + n break rules that compare the second field with the first.
    const std::size_t half = vc3FrameSize(1241) / 2;
    const struct {
        const char* rule;
        // Picks the frame to damage. The padding rule needs the interlaced one: its 34 table
        // entries end at byte 504, while the 68 of a 1080-line frame fill the header and leave no
        // padding to spoil.
        bool interlaced;
        Change change;
    } cases[] = {
        {"valid VC3 coding unit size", false, [](Bytes& b) { b.resize(640); }},
        {"valid VC3 header prefix", false, [](Bytes& b) { b[3] = 0x81; }},
        {"valid VC3 header prefix", false, [](Bytes& b) { b[4] = 3; }},
        {"correct FFC", false, [](Bytes& b) { b[5] = (b[5] & ~3) | 3; }},
        {"correct FFC", true, [half](Bytes& b) { b[half + 5] = (b[half + 5] & ~3) | 2; }},
        {"SPL consistent between fields", true, [half](Bytes& b) { b[half + 27] ^= 0x10; }},
        {"ALPF consistent between fields", true, [half](Bytes& b) { b[half + 25] ^= 0x02; b[half + 30] ^= 0x02; }},
        {"NAL consistent with ALPF", false, [](Bytes& b) { b[30] ^= 1; }},
        {"valid SBD", false, [](Bytes& b) { b[33] = (b[33] & 0x1f) | 0x60; }},
        {"SBD consistent between fields", true, [half](Bytes& b) { b[half + 33] = (b[half + 33] & 0x1f) | 0x20; }},
        {"supported compression ID", false, [](Bytes& b) { b[41] = 1; }},
        {"Compression ID consistent between fields", true, [half](Bytes& b) { b[half + 43] ^= 0x02; }},
        {"supported VC3 profile and level", false, [](Bytes& b) { b[43] = 0xd4; }},  // 1236 is not in the table
        {"correct MACF", false, [](Bytes& b) { b[6] |= 0x20; }},
        {"valid frame size", false, [](Bytes& b) { b.resize(b.size() - 1); }},
        {"correct FFE", false, [](Bytes& b) { b[44] ^= 0x80; }},
        {"correct SSC", false, [](Bytes& b) { b[44] ^= 0x40; }},
        {"correct CLR", false, [](Bytes& b) { b[44] ^= 0x01; }},
        {"valid user data", false, [](Bytes& b) { b[95] &= ~0x40; b[200] = 1; }},
        {"valid NS", false, [](Bytes& b) { b[365] += 1; }},
        {"valid MSIPS", false, [](Bytes& b) { b[363] += 4; }},
        {"valid macroblock scan line alignment", false, [](Bytes& b) { b[371] += 1; }},
        {"macroblock offset inside coding unit", false, [](Bytes& b) { b[368] = 0x7f; }},
        {"valid macroblock header", false, [](Bytes& b) { b[640 + ((b[370] << 8) | b[371]) + 1] |= 0x10; }},
        {"valid Macroblock Scan Indices Payload padding", true, [](Bytes& b) { b[639] = 1; }},
        {"valid CRC", false, [](Bytes& b) { b[b.size() - 1] ^= 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // A copy, so the cached frame stays whole for the next row.
        Bytes frame = (c.interlaced ? interlacedFrames() : progressiveFrames())[0];
        // Shows that the frame is good before the change, so the failure below is due to the
        // change alone.
        ASSERT_EQ(parseFailure(frame), "");
        c.change(frame);
        // The complete text is compared, so a change that trips an earlier rule does not pass as a
        // success.
        EXPECT_EQ(parseFailure(frame), std::string("assertion failure: ") + c.rule);
    }
}

// Each file has three frames with the same mismatch, and the single expected entry shows that
// repeats are held back.
TEST(VC3BitstreamValidator, DescriptorMismatchesAreReportedOncePerFile) {
    const struct {
        const char* property;
        // An empty value stands for leaving the property out. For the vertical subsampling the
        // validator then holds (2, 0) against the frame's (2, 1).
        std::optional<Bytes> value;
        std::vector<std::string> findings;
    } cases[] = {
        {"GenericPictureEssenceDescriptor.FrameLayout", Bytes{1}, {"SST inconsistent with header metadata PictureDescriptor.FrameLayout"}},
        {"CDCIEssenceDescriptor.HorizontalSubsampling", be32(1),
         {"compression ID inconsistent with header metadata PictureDescriptor.Subsampling"}},
        {"CDCIEssenceDescriptor.VerticalSubsampling", std::nullopt,
         {"compression ID inconsistent with header metadata PictureDescriptor.Subsampling"}},
        {"CDCIEssenceDescriptor.ComponentDepth", be32(8), {"SBD inconsistent with header metadata CDCIDescriptor.ComponentDepth"}},
        {"GenericPictureEssenceDescriptor.StoredWidth", be32(1440), {"SPL inconsistent with header metadata PictureDescriptor.StoredWidth"}},
        {"GenericPictureEssenceDescriptor.StoredHeight", be32(540), {"ALPF inconsistent with header metadata PictureDescriptor.StoredHeight"}},
        {"GenericPictureEssenceDescriptor.PictureEssenceCoding", labelBytes(vc3CodingLabel(1238)),
         {"inconsistent pictureEssenceCoding and VC3 Compression ID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        PictureSetup setup = setupFor(k1080p10);
        // Appended after setupFor's own entry for the property, so the test counts on the later
        // entry taking effect.
        setup.properties.push_back({c.property, c.value});
        EXPECT_EQ(vc3Findings(*validateBytes(buildPictureFile(setup, progressiveFrames()))), c.findings);
    }
}

TEST(VC3BitstreamValidator, ParseErrorsNameEveryFailingFrame) {
    // Taking the result by value copies the cached frames, so the edits below do not reach other
    // tests.
    auto frames = progressiveFrames();
    // Version 2 is still a valid header prefix, so this frame parses and gets the warning from
    // checkFrame.
    frames[0][4] = 2;  // a version the ID does not call for: one warning however often
    frames[1][4] = 2;
    // Flips the SSC bit, which must be clear for 1235. checkFrame returns on a parse failure
    // before it looks at the version, so this frame adds just its error.
    frames[1][44] ^= 0x40;
    frames[2][44] ^= 0x40;
    EXPECT_EQ(vc3Findings(*validateBytes(buildPictureFile(setupFor(k1080p10), frames))),
              (std::vector<std::string>{"unsupported VC3 bitstream version",
                                        "error parsing VC3 bitstream for frame 1: assertion failure: correct SSC",
                                        "error parsing VC3 bitstream for frame 2: assertion failure: correct SSC"}));
}

TEST(VC3BitstreamValidator, TruncatedAndRandomFramesNeverReadPastTheElement) {
    // Exact-size copies, so the sanitizer sees any read past the end.
    const Bytes& whole = interlacedFrames()[0];
    // Lengths around the points where reading could go wrong: nothing at all, the bare prefix, one
    // byte past a header, and the same around the second unit. Each is shorter than the frame size
    // for the ID, so none may parse.
    for (std::size_t n : {std::size_t(0), std::size_t(4), std::size_t(641), std::size_t(700), whole.size() / 2, whole.size() / 2 + 641,
                          whole.size() - 1}) {
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        // Which rule answers depends on the length, so any failure text will do.
        EXPECT_NE(parseFailure(cut), "") << n;
    }
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        // 641 is the smallest length that passes the parser's size check, and it leaves room for
        // the 368 bytes copied in below. The fixed seed makes a failing round repeatable.
        Bytes frame(641 + random() % 2000);
        for (auto& b : frame) b = static_cast<std::uint8_t>(random());
        // A valid-looking start, so the later rules are reached too.
        std::copy(whole.begin(), whole.begin() + 368, frame.begin());
        (void)parseFailure(frame);
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
