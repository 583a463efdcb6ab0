// ProRes frames from ffmpeg's prores_ks encoder: whole MXF files through the chain (MXF mode),
// and single frames handed straight to the validator with sample-entry values (movie mode).
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include "core/api/message_ids.h"
#include "core/essence/frame_header/frame_header_test_support.h"
#include "core/essence/prores/prores_bitstream_validator.h"
#include "core/util/assertion.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::Bytes;

// Shared by both ways of testing: checkMovieFrames passes it along with the frames, and
// pictureValues looks for it in whole files, where bytes 7 and 13 may differ.
const truv::KLVKey kPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x17, 0x00}};
// A failed assertion is reported as this prefix followed by the assertion's own text, so the tests
// build their expected findings the same way.
const std::string kParse = "error parsing ProRes bitstream: assertion failure: ";

// Asks for the two ProRes message ids alone, so that whatever else the chain says about a file
// does not upset the exact comparisons.
std::vector<std::string> proresFindings(const RecordingLogger& logger) {
    return logger.texts({E_MOVVALIDATOR_PRORES_BITSTREAM_ERROR, E_MOVVALIDATOR_INCONSISTENT_PRORES_BITSTREAM_METADATA});
}

bool haveFfmpeg() { return mxfsynth::runProgram({"ffmpeg", "-v", "quiet", "-version"}, "/dev/null") == 0; }

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the first encoding. Inside a helper it would leave just the helper.
#define NEED_FFMPEG() \
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no ProRes frames to check"

// The tests fill this by position, as in {3, "1920x1080", {}, true}, so a new member belongs at
// the end.
struct Encoding {
    int profile;  // prores_ks -profile:v
    std::string size = "1280x720";
    std::vector<std::string> extra{};  // further encoder options
    bool bt709 = false;                // colour signalled in the frames and in the MXF descriptor
    std::string audioCodec{};          // a sound track beside the pictures when set
};

// Profiles 4 and 5 are the 4:4:4 ones. The alpha case passes its own -pix_fmt through extra, which
// overrides this choice.
const char* pixelFormat(int profile) { return profile >= 4 ? "yuv444p10le" : "yuv422p10le"; }

// prores_ks writes movie files only; the MXF is a stream copy of one.
Bytes ffmpegMxf(const Encoding& e) {
    TempDir dir("prores_test");
    std::vector<std::string> encode{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + e.size + ":rate=25",
                                    "-frames:v", "3", "-c:v", "prores_ks", "-profile:v", std::to_string(e.profile),
                                    "-pix_fmt", pixelFormat(e.profile), "-fflags", "+bitexact"};
    if (!e.audioCodec.empty()) {
        // Index 8 lies right after the picture input and before -frames:v, because ffmpeg wants
        // its inputs ahead of the output options. The 0.12 seconds of sound last as long as three
        // frames at 25 per second.
        encode.insert(encode.begin() + 8, {"-f", "lavfi", "-t", "0.12", "-i", "sine=sample_rate=48000"});
        encode.insert(encode.end(), {"-c:a", e.audioCodec});
    }
    // These follow the defaults because ffmpeg takes the last value of a repeated option.
    encode.insert(encode.end(), e.extra.begin(), e.extra.end());
    // On the frames, so that the encoder writes them and the stream copy carries them on.
    if (e.bt709) encode.insert(encode.end(), {"-vf", "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709"});
    // ffmpeg applies options to the output named after them, so the name has to be the last
    // argument.
    encode.push_back(dir.path + "/in.mov");
    if (mxfsynth::runProgram(encode) != 0) throw std::runtime_error("ffmpeg encode failed");
    const std::string out = dir.path + "/out.mxf";
    if (mxfsynth::runProgram({"ffmpeg", "-v", "error", "-y", "-i", dir.path + "/in.mov", "-c", "copy", "-r", "25", "-fflags",
                              "+bitexact", "-f", "mxf", out}) != 0)
        throw std::runtime_error("ffmpeg mxf failed");
    std::ifstream in(out, std::ios::binary);
    return vdntest::restOfBytes<Bytes>(in);
}

// Every ProRes picture element's value in the file, as (offset, length).
std::vector<std::pair<std::size_t, std::size_t>> pictureValues(const Bytes& file) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The bound keeps the 16 key bytes, the length byte and three more bytes inside the file.
    for (std::size_t i = 0; i + 20 < file.size(); ++i) {
        bool key = true;
        // Bytes 7 and 13 count as equal whatever they hold; a difference elsewhere ends the loop.
        for (std::size_t k = 0; k < 16 && key; ++k) key = k == 7 || k == 13 || file[i + k] == kPictureKey[k];
        // A clear top bit means a short-form length, and such hits are passed over.
        if (!key || (file[i + 16] & 0x80) == 0) continue;
        // In the long form the low seven bits say how many big-endian length bytes follow. For 83
        // 01 02 03, n is 3 and length becomes 0x010203, which is 66051.
        const std::size_t n = file[i + 16] & 0x7f;
        std::size_t length = 0;
        for (std::size_t b = 0; b < n; ++b) length = length << 8 | file[i + 17 + b];
        out.push_back({i + 17 + n, length});
        // Together with the loop's own ++i this lands on the first byte after the value, so
        // key-like bytes inside a frame are not taken for another element.
        i += 16 + n + length;
    }
    return out;
}

Bytes firstFrame(const Bytes& file) {
    // at(0) throws when the file holds no picture element, so a failed encoding shows up here.
    const auto v = pictureValues(file).at(0);
    return Bytes(file.begin() + std::ptrdiff_t(v.first), file.begin() + std::ptrdiff_t(v.first + v.second));
}

// Runs `change` on every frame of the file in place.
void editFrames(Bytes& file, const std::function<void(std::uint8_t*)>& change) {
    // The offsets are collected before the first change and stay right because the changes work in
    // place and the file keeps its size.
    for (const auto& v : pictureValues(file)) change(file.data() + v.first);
}

// Sets a descriptor's 2-byte-tagged property of `size` bytes to `value`, right-aligned (the first one found).
void setLocalValue(Bytes& file, std::uint16_t tag, std::size_t size, std::uint32_t value) {
    // This is a plain byte search for the tag and a two-byte length whose high byte is 0, so size
    // must stay below 256.
    for (std::size_t i = 0; i + 4 + size < file.size(); ++i)
        if (file[i] == tag >> 8 && file[i + 1] == (tag & 0xff) && file[i + 2] == 0 && file[i + 3] == size) {
            // Writes big-endian: 736 in 4 bytes becomes 00 00 02 e0. Places above the low four
            // bytes get 0 without a shift, since shifting a 32-bit value by 32 or more is
            // undefined.
            for (std::size_t b = 0; b < size; ++b) file[i + 4 + b] = size - 1 - b < 4 ? std::uint8_t(value >> (8 * (size - 1 - b))) : 0;
            return;
        }
    // Failing loudly matters: a case whose property is absent would otherwise run on an unchanged
    // file.
    throw std::logic_error("no such property");
}

const Bytes& hqFile() {
    // Encoded at the first call and shared afterwards, so call it after NEED_FFMPEG and copy the
    // bytes before changing them.
    static const Bytes file = ffmpegMxf({3});
    return file;
}

constexpr std::size_t kHeader = 8;       // frame_size, frame_identifier
// The 148 bytes are a 20-byte fixed part and two 64-byte matrices, which puts the first picture
// header at byte 156.
constexpr std::size_t kPictures = 8 + 148;  // prores_ks writes both quantization matrices

TEST(ProResBitstreamValidator, FourCCRule) {
    EXPECT_TRUE(matchesFourCC("apch", 0x61706368));
    EXPECT_FALSE(matchesFourCC("apcn", 0x61706368));
    EXPECT_EQ(fourcc::ap4x, 0x61703478u);
    EXPECT_EQ(fourcc::tmcd, 0x746d6364u);
    // Text of the wrong length breaks the precondition and throws; it does not count as a mere
    // mismatch.
    EXPECT_THROW(matchesFourCC("apc", 0x61706368), util::assertion_failure);
}

TEST(ProResBitstreamValidator, FfmpegFilesOfEveryProfileCheckClean) {
    NEED_FFMPEG();
    const Encoding cases[] = {
        {0}, {1}, {2}, {3}, {4}, {5},
        {3, "1920x1080", {}, true},
        {4, "1280x720", {"-pix_fmt", "yuva444p10le"}},  // alpha: 8-byte slice headers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        const Bytes file = ffmpegMxf(c);
        // Without frames in the file, an empty list of findings would prove nothing.
        ASSERT_EQ(pictureValues(file).size(), 3u);
        EXPECT_EQ(proresFindings(*validateBytes(file)), std::vector<std::string>{});
    }
}

// Both files are encoded at the first call, whichever is asked for. They use profile 2, so
// movie-mode checks of these frames must pass apcn.
const Bytes& interlacedFile(bool topFieldFirst) {
    static const Bytes top = ffmpegMxf({2, "1280x720", {"-flags:v", "+ildct+ilme+bitexact", "-top", "1"}});
    static const Bytes bottom = ffmpegMxf({2, "1280x720", {"-flags:v", "+ildct+ilme+bitexact", "-top", "0"}});
    return topFieldFirst ? top : bottom;
}

// The files hold three frames and a mismatch shows in all of them, so expecting exactly one
// finding also tests that it is not repeated.
TEST(ProResBitstreamValidator, MXFModeMismatchesAreWarnedOncePerFile) {
    NEED_FFMPEG();
    const Bytes tagged = ffmpegMxf({3, "1280x720", {}, true});
    const auto separateFields = [](Bytes& f) { setLocalValue(f, 0x320c, 1, 1); };
    const std::string interlaceWarning = "interlace_mode inconsistent with movie metadata PictureDescriptor.FrameLayout";
    // Frame edits count from the frame header at byte 8. Its byte 12 keeps chroma_format in the
    // top two bits, so or-ing in 0xc0 turns 2 (4:2:2) into 3 (4:4:4). Bytes 14, 15 and 16 are the
    // primaries, transfer and matrix codes. An empty finding means that the file must give none.
    const struct {
        const char* name;
        const Bytes* file;
        std::function<void(Bytes&)> change;
        std::string finding;
    } cases[] = {
        {"display height", &hqFile(), [](Bytes& f) { setLocalValue(f, 0x3208, 4, 736); },
         "vertical_size inconsistent with movie metadata PictureDescriptor.DisplayHeight"},
        {"display width", &hqFile(), [](Bytes& f) { setLocalValue(f, 0x3209, 4, 1920); },
         "horizontal_size inconsistent with movie metadata PictureDescriptor.DisplayWidth"},
        {"4:4:4 frames in a 422 HQ file", &hqFile(), [](Bytes& f) { editFrames(f, [](std::uint8_t* p) { p[kHeader + 12] |= 0xc0; }); },
         "chroma_format inconsistent with movie metadata PictureDescriptor.PictureEssenceCoding"},
        // The muxer writes a full-frame layout for these interlaced frames.
        {"interlaced frames in a full-frame file", &interlacedFile(true), [](Bytes&) {}, interlaceWarning},
        {"top field first, separate fields", &interlacedFile(true), separateFields, ""},
        {"bottom field first, separate fields", &interlacedFile(false), separateFields, interlaceWarning},
        {"primaries", &tagged, [](Bytes& f) { editFrames(f, [](std::uint8_t* p) { p[kHeader + 14] = 9; }); },
         "color_primaries inconsistent with movie metadata PictureDescriptor.ColourPrimaries"},
        {"transfer", &tagged, [](Bytes& f) { editFrames(f, [](std::uint8_t* p) { p[kHeader + 15] = 16; }); },
         "transfer_characteristic inconsistent with movie metadata PictureDescriptor.TransferCharacteristic"},
        {"matrix", &tagged, [](Bytes& f) { editFrames(f, [](std::uint8_t* p) { p[kHeader + 16] = 9; }); },
         "matrix_coefficients inconsistent with movie metadata PictureDescriptor.CodingEquations"},
        {"zero aspect-ratio denominator", &hqFile(), [](Bytes& f) { setLocalValue(f, 0x320e, 8, 0); }, ""},
        // Without colour labels in the file the frame's codes are not compared.
        {"untagged colour", &hqFile(), [](Bytes& f) { editFrames(f, [](std::uint8_t* p) { p[kHeader + 14] = 9; }); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change works on a copy, because several cases share one encoded file.
        Bytes file = *c.file;
        c.change(file);
        const auto expected = c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding};
        EXPECT_EQ(proresFindings(*validateBytes(file)), expected);
    }
}

// The sound kind shares the essence format code with the video kind; files with sound are
// checked all the same.
TEST(ProResBitstreamValidator, FilesWithSoundAreChecked) {
    NEED_FFMPEG();
    for (const char* codec : {"pcm_s16le", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        Encoding e{3};
        e.audioCodec = codec;
        Bytes file = ffmpegMxf(e);
        ASSERT_EQ(proresFindings(*validateBytes(file)), std::vector<std::string>{});
        // The clean result above would also come from a validator that skipped the file, so a
        // mismatch is planted to show that the frames are really looked at.
        editFrames(file, [](std::uint8_t* p) { p[kHeader + 12] |= 0xc0; });
        EXPECT_EQ(proresFindings(*validateBytes(file)),
                  std::vector<std::string>{
                      "chroma_format inconsistent with movie metadata PictureDescriptor.PictureEssenceCoding"});
    }
}

TEST(ProResBitstreamValidator, ParseFailuresEndTheFrameAndAreReportedOncePerText) {
    NEED_FFMPEG();
    // The first two frames break the same rule and give one text, and the third breaks another
    // rule and gives a second. So a parse failure must not stop the checking of later frames.
    Bytes file = hqFile();
    const auto values = pictureValues(file);
    file[values[0].first + 4] = 'x';  // frame_identifier
    file[values[1].first + 4] = 'x';
    file[values[2].first + kHeader + 12] &= 0x3f;  // chroma_format 0
    EXPECT_EQ(proresFindings(*validateBytes(file)),
              (std::vector<std::string>{kParse + "valid ProRes frame_identifier", kParse + "valid chroma_format"}));
}

// Movie mode: frames handed to the validator with the values of a sample entry.
struct Movie {
    // The defaults describe the frames of hqFile, so a case names just the values it wants to be
    // wrong. Cases fill the members by position, so their order matters.
    std::uint32_t fourCC = fourcc::apch;
    std::int32_t fieldOrdering = 0;
    std::uint16_t width = 1280, height = 720;
    std::uint16_t primaries = 0, transfer = 0, matrix = 0;
};

std::vector<std::string> checkMovieFrames(const std::vector<Bytes>& frames, const Movie& m = {}) {
    RecordingLogger logger;
    // One validator sees the whole list of frames, which lets a caller pass a frame twice to test
    // that a finding is not repeated. It has no following handlers and gets no header metadata, so
    // the setters below are its source of expected values.
    ProResBitstreamValidator validator(nullptr, nullptr, nullptr);
    validator.setErrorHandler(&logger);
    validator.setFourCC(m.fourCC);
    validator.setFieldOrdering(m.fieldOrdering);
    validator.setPictureSize(m.width, m.height);
    validator.setColourParameters(m.primaries, m.transfer, m.matrix);
    EXPECT_TRUE(validator.acceptElement(kPictureKey, 0));
    for (const auto& f : frames) validator.pictureElement(kPictureKey, f.data(), f.size());
    return proresFindings(logger);
}

// Big-endian, as ProRes stores its numbers; bits above the low 16 are dropped.
void put16(std::uint8_t* p, unsigned v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
// Fills the 32-bit frame_size at the start of the frame, so b needs at least 4 bytes. A size of
// 176 is stored as 00 00 00 b0.
void setFrameSize(Bytes& b, std::size_t size) {
    put16(&b[0], unsigned(size >> 16));
    put16(&b[2], unsigned(size & 0xffff));
}

TEST(ProResBitstreamValidator, EachHeaderRuleGivesItsFinding) {
    NEED_FFMPEG();
    using Change = std::function<void(Bytes&)>;
    // The first slice follows the picture header (8 bytes) and the slice table.
    const auto firstSlice = [](const Bytes& b) { return kPictures + 8 + 2 * std::size_t((b[kPictures + 5] << 8) | b[kPictures + 6]); };
    // Notes on the byte values: 84 leaves room for one matrix (20 + 64) while the frame carries
    // two. The picture and slice header sizes sit in the top five bits, so 0x38 means 7 bytes and
    // 0x28 means 5, each one too few. A coded size of 0xffff cannot fit, as the slice's own 16-bit
    // size includes its header. The case cut in the slice table rewrites frame_size, or the
    // frame_size rule would fail first.
    const struct {
        const char* rule;
        Movie movie;
        Change change;
        std::string finding;
    } cases[] = {
        {"clean", {}, [](Bytes&) {}, ""},
        {"frame_size", {}, [](Bytes& b) { b.resize(b.size() - 1); }, kParse + "ProRes frame_size is less than or equal to movie sample size"},
        {"frame_identifier", {}, [](Bytes& b) { b[7] = 'g'; }, kParse + "valid ProRes frame_identifier"},
        {"frame_header_size", {}, [](Bytes& b) { put16(&b[kHeader], 19); }, kParse + "valid frame_header_size"},
        {"matrices and header size", {}, [](Bytes& b) { put16(&b[kHeader], 84); }, kParse + "valid frame header size"},
        {"chroma_format", {}, [](Bytes& b) { b[kHeader + 12] = (b[kHeader + 12] & 0x3f) | 0x40; }, kParse + "valid chroma_format"},
        {"field ordering", {fourcc::apch, 3}, [](Bytes&) {}, kParse + "supported movie field ordering"},
        {"picture_header_size", {}, [](Bytes& b) { b[kPictures] = 0x38; }, kParse + "valid picture_header_size"},
        {"slice_header_size", {}, [&](Bytes& b) { b[firstSlice(b)] = 0x28; }, kParse + "valid slice_header_size"},
        {"coded_size_of_slice", {}, [&](Bytes& b) { put16(&b[firstSlice(b) + 2], 0xffff); }, kParse + "valid coded_size_of_slice"},
        {"cut in the slice table", {}, [](Bytes& b) { b.resize(kPictures + 20); setFrameSize(b, b.size()); }, kParse + "successful get()"},
        {"horizontal_size", {fourcc::apch, 0, 960, 720}, [](Bytes&) {}, "horizontal_size inconsistent with movie metadata width"},
        {"vertical_size", {fourcc::apch, 0, 1280, 1080}, [](Bytes&) {}, "vertical_size inconsistent with movie metadata height"},
        {"chroma against fourCC", {fourcc::ap4x}, [](Bytes&) {}, "chroma_format inconsistent with movie metadata fourCC"},
        {"interlace_mode", {fourcc::apch, 9}, [](Bytes&) {}, "interlace_mode inconsistent with movie metadata field ordering"},
        {"primaries", {fourcc::apch, 0, 1280, 720, 1}, [](Bytes& b) { b[kHeader + 14] = 5; },
         "color_primaries inconsistent with movie metadata ColorParameterAtom.PrimariesIndex"},
        {"transfer", {fourcc::apch, 0, 1280, 720, 0, 1}, [](Bytes& b) { b[kHeader + 15] = 16; },
         "transfer_characteristic inconsistent with movie metadata ColorParameterAtom.TransferFunction"},
        {"matrix", {fourcc::apch, 0, 1280, 720, 0, 0, 6}, [](Bytes& b) { b[kHeader + 16] = 1; },
         "matrix_coefficients inconsistent with movie metadata ColorParameterAtom.MatrixIndex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes frame = firstFrame(hqFile());
        // The interlace_mode case relies on this: ordering 9 is a mismatch here because the frame
        // is not interlaced.
        ASSERT_EQ(frame[kHeader + 12] & 0x0c, 0);  // progressive
        c.change(frame);
        const auto expected = c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding};
        // Passing the frame twice shows that neither parse errors nor mismatches are repeated.
        EXPECT_EQ(checkMovieFrames({frame, frame}, c.movie), expected);
    }
    const Bytes top = firstFrame(interlacedFile(true));
    for (const std::int32_t ordering : {1, 9}) EXPECT_EQ(checkMovieFrames({top}, {fourcc::apcn, ordering}), std::vector<std::string>{});
    EXPECT_EQ(checkMovieFrames({top}, {fourcc::apcn, 14}),
              std::vector<std::string>{"interlace_mode inconsistent with movie metadata field ordering"});
}

TEST(ProResBitstreamValidator, MovieModeOperatingPoints) {
    NEED_FFMPEG();
    Bytes proxy = firstFrame(ffmpegMxf({0}));
    // Makes sure that the frame is under the limit by itself, so the finding further down comes
    // from the padding.
    ASSERT_LT(proxy.size(), 106496u);
    EXPECT_EQ(checkMovieFrames({proxy}, {fourcc::apco}), std::vector<std::string>{});
    // The limit is held against the element's length, not against frame_size: 120000 exceeds
    // 106496 although the header still gives the smaller size.
    proxy.resize(120000);  // frame_size stays below the sample size
    EXPECT_EQ(checkMovieFrames({proxy, proxy}, {fourcc::apco}),
              std::vector<std::string>{"picture is larger than the maximum allowed size (106496 bytes)"});
    // At an unsupported picture size there is no limit to compare with, so the same oversized
    // frame gives no size finding, while the header comparisons still run.
    EXPECT_EQ(checkMovieFrames({proxy, proxy}, {fourcc::apco, 0, 1024, 768}),
              (std::vector<std::string>{"Unsupported operating point", "horizontal_size inconsistent with movie metadata width",
                                        "vertical_size inconsistent with movie metadata height"}));
    // Not a ProRes flavour: nothing is checked.
    EXPECT_EQ(checkMovieFrames({Bytes(3, 0)}, {fourcc::vide}), std::vector<std::string>{});
}

TEST(ProResBitstreamValidator, TruncatedAndRandomFramesNeverReadPastTheElement) {
    NEED_FFMPEG();
    // Exact-size copies, so the sanitizer sees any read past the end.
    const Bytes whole = firstFrame(hqFile());
    // The lengths aim at edges: 27 is one byte short of the frame header's fixed part (8 + 20),
    // kPictures ends right before the picture header, and kPictures + 9 leaves one byte of the
    // slice table.
    for (std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(27), kPictures, kPictures + 9,
                          whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(n);
        Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        if (n >= 4) setFrameSize(cut, n);  // so the later rules are reached
        const auto findings = checkMovieFrames({cut});
        // Up to here a header or the slice table is incomplete, so exactly one parse error must
        // come. For the longer cuts the test just demands no more than one finding.
        if (n <= kPictures + 9) {
            EXPECT_EQ(findings.size(), 1u);
        }
        EXPECT_LE(findings.size(), 1u);
    }
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 2999, empty frames included. The findings are ignored below, since
        // the point is to get through without a bad read.
        Bytes frame(random() % 3000);
        for (auto& b : frame) b = static_cast<std::uint8_t>(random());
        // A valid-looking start for most, so the later rules are reached too.
        if (i % 4 && frame.size() > 40) std::copy(whole.begin(), whole.begin() + 28, frame.begin());
        (void)checkMovieFrames({frame});
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
