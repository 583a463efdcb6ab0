// Camera-negative frame headers synthesised from the header table, alone and in a file.
#include <gtest/gtest.h>
#include <random>
#include "core/api/message_ids.h"
#include "core/essence/frame_header/frame_header_test_support.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "core/essence/vral/vral_bitstream_validator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::BitWriter;
using mxfsynth::Bytes;

// The defaults make a header that parses: 64 bytes long, with (100 + 50) * 16 = 2400 bytes of data
// announced, 2464 in total. A test changes just the fields it is about.
struct Header {
    std::uint32_t magic = 0x534252;
    std::uint32_t version = 1;
    std::uint32_t width = 4096, halfHeight = 1080;
    std::uint32_t extraGroups = 0, groupForm = 0;
    std::array<std::uint32_t, 6> rLengths{100, 50, 0, 0, 0, 0};
    std::uint32_t aux = 0;
    std::uint32_t componentCount = 5;
};

// The header, then zeros up to `length` (the header's own size when 0).
Bytes vralFrame(const Header& h, std::size_t length = 0) {
    BitWriter w;
    w.put(h.magic, 24);
    w.put(0x7a, 8);
    w.put(h.version, 4);
    w.put(0, 12), w.put(0, 16);
    w.put(h.width, 16), w.put(h.halfHeight, 16);
    // Covers the four reads of 6, 6, 4 and 3 bits that the parser drops.
    w.put(0, 19);
    w.put(h.extraGroups, 3), w.put(h.groupForm, 10);
    for (auto r : h.rLengths) w.put(r, 24);
    w.put(h.aux, 24);
    // Together the 88 bits the parser skips.
    w.put(0, 44), w.put(0, 44);
    // Repeats the parser's group arithmetic, so a change to either has to be made in both.
    const unsigned groups = h.extraGroups + 1 + (h.groupForm ? 1 : 0), n = h.groupForm == 1008 ? 9 : 5;
    for (unsigned g = 0; g < groups; ++g) {
        // componentCount does not alter the number of slots written below, so a count of 6 breaks
        // its own rule without shifting what follows.
        w.put(0, 5), w.put(h.componentCount, 3);
        for (unsigned i = 0; i < n; ++i) w.put(0x123456, 24);
    }
    Bytes frame = w.bytes;
    // Cuts as well as pads: the cases of 60 and 40 bytes end inside the 64-byte header.
    if (length) frame.resize(length, 0);
    return frame;
}

// Gives the failure message, or no text for an accepted frame. Exceptions of another type pass
// through and fail the test.
std::string parseFailure(const Bytes& frame) {
    try {
        parseVRALFrame(frame.data(), frame.size());
    } catch (const util::assertion_failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(VRALBitstreamValidator, HeaderRules) {
    const std::size_t room = 4096;
    // The last three lengths sit at chosen edges. 2460 bytes hold the header but are 4 short of
    // 2464; 60 bytes cut the last group; 40 bytes outlast the 37 read before the skip but not the
    // 48 where it ends, so the skip itself fails.
    const struct {
        const char* name;
        Header header;
        std::size_t length;
        const char* failure;
    } cases[] = {
        {"clean", {}, room, nullptr},
        {"magic", [] { Header h; h.magic = 0x534253; return h; }(), room, "valid VRAL magic number"},
        {"version 0", [] { Header h; h.version = 0; return h; }(), room, "valid bitstream version"},
        {"version 3", [] { Header h; h.version = 3; return h; }(), room, "valid bitstream version"},
        {"rLength after zero", [] { Header h; h.rLengths = {5, 0, 7, 0, 0, 0}; return h; }(), room, "valid rLength"},
        {"aux data", [] { Header h; h.aux = 1; return h; }(), room, "unexpected aux data"},
        {"component count", [] { Header h; h.componentCount = 6; return h; }(), room, "valid component count"},
        {"data past the element", {}, 100 * 16 + 50 * 16 + 60, "valid VRAL bitstream length"},
        {"header past the element", {}, 60, "valid VRAL bitstream"},
        {"cut in the skipped bits", {}, 40, "valid seek"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = parseFailure(vralFrame(c.header, c.length));
        EXPECT_EQ(failure, c.failure ? std::string("assertion failure: ") + c.failure : "");
    }

    // Form 1008 changes two things at once, adding a second group and giving each group nine
    // slots: 48 + 2 * 28 = 104 header bytes. The data lengths are 5 * 16 = 80 and 7 * 16 = 112,
    // 192 together.
    Header nine;
    nine.groupForm = 1008;
    nine.rLengths = {5, 7, 0, 0, 0, 0};
    const Bytes frame = vralFrame(nine, room);
    const VRALFrameHeader h = parseVRALFrame(frame.data(), frame.size());
    EXPECT_EQ(h.headerSize, 104u);
    EXPECT_EQ(h.rLengths, (std::vector<std::uint64_t>{80, 112}));
    EXPECT_EQ(h.totalLength, 104u + 192u);
    EXPECT_EQ(h.width, 4096u);
    EXPECT_EQ(h.halfHeight, 1080u);
}

// Covers a label round trip and one length from each branch: the first and second width of a row,
// the row for any height, and the widths of type 1620.
TEST(VRALBitstreamValidator, TypeAndLengthTables) {
    EXPECT_EQ(vralCodingType(vralCodingLabel(1620)), 1620u);
    EXPECT_EQ(vralCodingLabel(1377).toString(), "06.0e.2b.34.04.01.01.06.0e.06.04.01.02.06.05.01");
    EXPECT_THROW(vralCodingLabel(1378), util::assertion_failure);
    EXPECT_EQ(vralFrameLength(1377, 3840, 2160), 3440616u);
    EXPECT_EQ(vralFrameLength(1889, 6054, 3192), 10889192u);
    EXPECT_EQ(vralFrameLength(1633, 2048, 1080), 552936u);
    EXPECT_EQ(vralFrameLength(1620, 1920, 1080), 736744u);
    // In turn: a row whose length is 0, a known width at an unlisted height, a width type 1620
    // does not have, and a type that has a label but no length.
    const struct {
        std::uint32_t type, width, height;
        const char* failure;
    } failures[] = {
        {1889, 2048, 1080, "supported VRAL display width"},
        {1377, 4096, 1080, "supported VRAL display width"},
        {1620, 4096, 2160, "supported 5200 display width"},
        {1364, 4096, 2160, "supported VRAL profile and level"},
    };
    for (const auto& f : failures) {
        try {
            vralFrameLength(f.type, f.width, f.height);
            // Reached when nothing was thrown; without it a missing failure would pass unnoticed.
            ADD_FAILURE() << f.failure;
        } catch (const util::assertion_failure& e) {
            EXPECT_EQ(e.what(), std::string("assertion failure: ") + f.failure);
        }
    }
}

// Keeps the two VRAL message ids, so findings of other kinds do not disturb the comparison.
std::vector<std::string> vralFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_VRAL_BITSTREAM_ERROR, E_MXFVALIDATOR_INCONSISTENT_VRAL_BITSTREAM_METADATA});
}

// A mismatch with the descriptor is expected once although both frames show it, while a frame that
// does not parse is expected to be reported each time, with its number.
TEST(VRALBitstreamValidator, FilesGiveTheirFindingsOncePerFile) {
    // The length of type 1377 at 4096 x 2160, which is what setup declares.
    const Bytes frame = vralFrame({}, 3440616);
    Bytes broken = frame;
    broken[0] = 'X';
    // The extra properties go in after the defaults, so a case that names one again counts on the
    // later entry taking effect, and on nullopt removing the property.
    const auto setup = [](std::vector<std::pair<std::string, std::optional<Bytes>>> extra) {
        PictureSetup s;
        s.base = mxfsynth::PresetId::Raw;
        s.container = mxfsynth::tables::label("EC.VRAL");
        s.coding = ul(vralCodingLabel(1377));
        s.pictureKey = hexUL("060e2b34010201060e060d0319014500");
        s.properties = {{"GenericPictureEssenceDescriptor.StoredWidth", be32(4096)},
                        {"GenericPictureEssenceDescriptor.StoredHeight", be32(2160)},
                        {"GenericPictureEssenceDescriptor.DisplayWidth", be32(4096)},
                        {"GenericPictureEssenceDescriptor.DisplayHeight", be32(2160)}};
        s.properties.insert(s.properties.end(), extra.begin(), extra.end());
        s.ancData = true;
        return s;
    };
    // In the length case a display height of 3024 asks for 4784104 bytes against the frame's
    // 3440616, while the stored sizes still agree. The frames of 4000000 bytes fit no table row
    // and show that the length test is left out when the display height or the label is absent.
    const struct {
        const char* name;
        PictureSetup setup;
        std::vector<Bytes> frames;
        std::vector<std::string> findings;
    } cases[] = {
        {"clean", setup({}), {frame, frame}, {}},
        {"height", setup({{"GenericPictureEssenceDescriptor.StoredHeight", be32(1080)}}), {frame, frame},
         {"height inconsistent with header metadata PictureDescriptor.StoredHeight"}},
        {"width", setup({{"GenericPictureEssenceDescriptor.StoredWidth", be32(3840)}}), {frame, frame},
         {"width inconsistent with header metadata PictureDescriptor.StoredWidth"}},
        {"length", setup({{"GenericPictureEssenceDescriptor.DisplayHeight", be32(3024)}}), {frame, frame},
         {"frame length inconsistent with header metadata PictureDescriptor.PictureEssenceCoding"}},
        {"no display height: no length test", setup({{"GenericPictureEssenceDescriptor.DisplayHeight", std::nullopt}}),
         {vralFrame({}, 4000000)}, {}},
        {"no coding label: sizes only", setup({{"GenericPictureEssenceDescriptor.PictureEssenceCoding", std::nullopt},
                                              {"GenericPictureEssenceDescriptor.StoredHeight", be32(1080)}}),
         {vralFrame({}, 4000000)}, {"height inconsistent with header metadata PictureDescriptor.StoredHeight"}},
        {"broken frames", setup({}), {frame, broken, broken},
         {"error parsing VRAL bitstream for frame 1: assertion failure: valid VRAL magic number",
          "error parsing VRAL bitstream for frame 2: assertion failure: valid VRAL magic number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vralFindings(*validateBytes(buildPictureFile(c.setup, c.frames))), c.findings);
    }
}

// Expects no particular outcome: refusals are swallowed by parseFailure, so what can fail here is
// another exception or a crash.
TEST(VRALBitstreamValidator, RandomAndTruncatedHeadersNeverReadPastTheElement) {
    Header nine;
    // With seven extra groups this is the longest header there is: 48 + 9 * 28 = 300 bytes.
    nine.groupForm = 1008;
    nine.extraGroups = 7;
    const Bytes whole = vralFrame(nine);
    // Tries every prefix, from no bytes to the whole header.
    for (std::size_t n = 0; n <= whole.size(); ++n) (void)parseFailure(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
    // A fixed seed, so each run sees the same frames.
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        Bytes frame(random() % 600);
        for (auto& b : frame) b = static_cast<std::uint8_t>(random());
        // Without a valid magic number nearly all random frames would stop at the first check. The
        // 0x10 puts version 1 in the upper four bits of its byte, and the size test keeps frame[4]
        // in range.
        if (frame.size() > 4) frame[0] = 'S', frame[1] = 'B', frame[2] = 'R', frame[4] = 0x10;
        (void)parseFailure(frame);
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
