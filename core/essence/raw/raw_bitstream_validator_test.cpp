// RAW frame headers synthesised from the block-tag and length tables, in the synthesiser's RAW
// file, with camera types from frames and from acquisition metadata.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include "core/api/message_ids.h"
#include "core/essence/frame_header/frame_header_test_support.h"
#include "core/essence/raw/raw_bitstream_validator.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::Bytes;

// Filters by the two RAW message ids, so other findings from validating the whole file do not
// disturb the comparisons.
std::vector<std::string> rawFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_RAW_BITSTREAM_ERROR, E_MXFVALIDATOR_INCONSISTENT_RAW_BITSTREAM_METADATA});
}

// components: the three 2-bit codes of a 4KDR or zero-tagged frame.
Bytes rawFrame(const char* tag, std::uint32_t width, std::uint32_t codedHeight, std::size_t length,
               std::array<unsigned, 3> components = {3, 1, 1}, unsigned count = 3) {
    Bytes frame(length, 0);
    // The writes below reach offset 15, so a shorter frame is returned as zeros, without even its
    // tag.
    if (length < 16) return frame;
    std::memcpy(frame.data(), tag, 4);
    // Width and coded height are big-endian 16-bit values at offsets 8 and 10; a width of 1312
    // (0x0520) is stored as 05 20.
    frame[8] = std::uint8_t(width >> 8), frame[9] = std::uint8_t(width);
    frame[10] = std::uint8_t(codedHeight >> 8), frame[11] = std::uint8_t(codedHeight);
    // The three codes straddle two bytes. For {3, 1, 1} codes is 0x350, so with a count of 3 byte
    // 14 becomes 0x63, the count in its top three bits and the first code in its low two, and byte
    // 15 becomes 0x50.
    const unsigned codes = components[0] << 8 | components[1] << 6 | components[2] << 4;
    frame[14] = std::uint8_t(count << 5 | codes >> 8);
    frame[15] = std::uint8_t(codes);
    return frame;
}

const char kZeroTag[5] = {0, 0, 0, 0, 0};

// A row with a null failure must parse to the given type, height and camera; the others must throw
// exactly the named rule. The height is that of the picture, not the coded one: SBRa coded at 540
// gives 1080, while 4KDR gives 2160 from a coded 2160 as well as from a coded 1080 with the {1, 0,
// 0} components. Failing rows sit close to passing ones, for example length 511977 beside 511976.
TEST(RAWBitstreamValidator, HeaderTablesGiveTypeCameraAndHeight) {
    const struct {
        const char* name;
        Bytes frame;
        std::uint32_t type, height;
        std::uint8_t camera;
        const char* failure;
    } cases[] = {
        {"15 bytes", Bytes(15), 0, 0, 0, "valid RAW bitstream"},
        {"SBRa 1312", rawFrame("SBRa", 1312, 540, 511976), 0x421, 1080, 0x02, nullptr},
        {"SBRa wrong width", rawFrame("SBRa", 2064, 540, 511976), 0, 0, 0, "valid RAW picture size"},
        {"SBRb 2064", rawFrame("SBRb", 2064, 540, 737256), 0x431, 1080, 0x01, nullptr},
        {"SBRc 4128", rawFrame("SBRc", 4128, 1080, 2949096), 0x431, 2160, 0x03, nullptr},
        {"SBRe 4128", rawFrame("SBRe", 4128, 1080, 4915176), 0x421, 2160, 0x06, nullptr},
        {"SBRa unlisted length", rawFrame("SBRa", 1312, 540, 511977), 0, 0, 0, "valid RAW picture size"},
        {"4KDR sum 8", rawFrame("4KDR", 4096, 2160, 20381672), 0x311, 2160, 0x00, nullptr},
        {"4KDR sum 8, 6012904", rawFrame("4KDR", 4096, 2160, 6012904), 0x331, 2160, 0x00, nullptr},
        {"zero tag is 4KDR", rawFrame(kZeroTag, 4096, 2160, 10190824, {2, 3, 1}), 0x321, 2160, 0x00, nullptr},
        {"4KDR sum 4", rawFrame("4KDR", 4096, 1080, 5091304, {1, 0, 0}), 0x322, 2160, 0x00, nullptr},
        {"4KDR sum 4, sum-8 length", rawFrame("4KDR", 4096, 1080, 20381672, {1, 0, 0}), 0, 0, 0, "valid RAW picture size"},
        {"4KDR sum 6", rawFrame("4KDR", 4096, 2160, 20381672, {3, 0, 0}), 0, 0, 0, "valid RAW bitstream"},
        {"4KDR two components", rawFrame("4KDR", 4096, 2160, 20381672, {3, 1, 1}, 2), 0, 0, 0, "valid RAW bitstream"},
        {"unknown tag", rawFrame("SBRd", 1312, 540, 511976), 0, 0, 0, "valid RAW bitstream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = c.frame;
        // This frame parses in its unchanged form below, so the throw expected here can come only
        // from byte 4.
        if (std::string(c.name) == "SBRa 1312") {
            Bytes high = frame;
            high[4] = 0x10;
            EXPECT_THROW(parseRAWFrame(high.data(), high.size()), util::assertion_failure);
        }
        try {
            const RAWFrameInfo info = parseRAWFrame(frame.data(), frame.size());
            // Reaching this line means nothing was thrown, so a row that names a failure fails
            // here.
            EXPECT_EQ(c.failure, nullptr);
            EXPECT_EQ(info.typeCode, c.type);
            EXPECT_EQ(info.height, c.height);
            // Byte 11 tells the cameras apart. ancWithCameraType writes its argument at the same
            // index of its identifier, which also starts with 0x96.
            EXPECT_EQ(info.cameraType[11], c.camera);
            EXPECT_EQ(info.cameraType[0], 0x96);
        } catch (const util::assertion_failure& failure) {
            // Has to be an ASSERT: the next line appends c.failure to a string, which is undefined
            // for a null pointer.
            ASSERT_NE(c.failure, nullptr) << failure.what();
            EXPECT_EQ(failure.what(), std::string("assertion failure: ") + c.failure);
        }
    }
}

TEST(RAWBitstreamValidator, CodingLabelsOfTheTypes) {
    EXPECT_EQ(rawCodingLabel(0x421).toString(), "06.0e.2b.34.04.01.01.06.0e.06.04.01.02.04.02.01");
    // 801 is 0x321, the type the zero-tagged frame parses to above, so type 0 shares the label of
    // that type instead of throwing as 0x441 does.
    EXPECT_EQ(rawCodingLabel(0), rawCodingLabel(801));
    EXPECT_THROW(rawCodingLabel(0x441), util::assertion_failure);
}

// SMPTE 436 ANC element with one acquisition metadata packet holding a user-defined set.
Bytes ancWithCameraType(std::uint8_t camera) {
    Bytes set;
    mxfsynth::ByteWriter sw(set);
    sw.bytes(hexUL("060e2b34025301010c0201017f010000"));
    // Counts the single item that follows: 2 bytes of tag, 2 of length and 16 of value. A change
    // to the item must be carried into this number and into the 16 below.
    sw.ber(20, 1);
    sw.u16(0xe000);
    sw.u16(16);
    const std::uint8_t id[16] = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c, 0x20, 0x50, 0x00, camera, 0xf0, 0xc0, 0x11, 0x81};
    for (auto b : id) sw.u8(b);
    // The third byte counts the 0x01 after it as well as the set, hence the + 1. It is one byte
    // wide, so the set must stay below 255 bytes.
    Bytes payload{0x43, 0x05, std::uint8_t(set.size() + 1), 0x01};
    payload.insert(payload.end(), set.begin(), set.end());
    Bytes v;
    mxfsynth::ByteWriter w(v);
    w.u16(1);
    w.u16(9);
    w.u8(0x01);
    w.u8(0x04);
    // The payload size is written twice, in 16 and then in 32 bits. The fields ahead of the
    // payload add up to 16 bytes, which decides what the damaged case further down cuts away.
    w.u16(std::uint16_t(payload.size()));
    w.u32(std::uint32_t(payload.size()));
    w.u32(1);
    w.bytes(payload);
    return v;
}

PictureSetup rawSetup(std::uint32_t type, std::uint32_t width, std::uint32_t height) {
    PictureSetup s;
    s.base = mxfsynth::PresetId::Raw;
    s.container = mxfsynth::tables::label("EC.PrivateRAW");
    // The label is derived from the type, so passing a type the frames do not have is how a test
    // provokes the coding label finding.
    s.coding = ul(rawCodingLabel(type));
    s.pictureKey = mxfsynth::tables::klvKey("RAWPicture");
    s.properties = {{"GenericPictureEssenceDescriptor.StoredWidth", be32(width)},
                    {"GenericPictureEssenceDescriptor.StoredHeight", be32(height)}};
    return s;
}

// Overwrites the value of Data elements that already exist and adds none. The index passed to the
// callback runs on across partitions and packages, so it numbers the Data elements of the whole
// file from 0.
void setAnc(mxfsynth::FileDescription& d, const std::function<Bytes(std::size_t)>& value) {
    std::size_t n = 0;
    for (auto& p : d.partitions)
        for (auto& package : p.packages)
            for (auto& e : package.elements)
                if (e.kind == mxfsynth::ItemKind::Data) e.value = value(n++);
}

// Descriptor and camera mismatches appear once however many frames show them, while each broken
// frame gets its own error with its number counted from 0. The frames share one length and so one
// type, which leaves the camera as the sole difference in the alternating case. The height case
// shows that StoredHeight is held against the picture height of 1080, as 540 is the coded height
// and still gives a finding.
TEST(RAWBitstreamValidator, FilesGiveTheirFindingsOncePerFile) {
    const Bytes sbra = rawFrame("SBRa", 1312, 540, 511976);
    const Bytes sbrb = rawFrame("SBRb", 1312, 540, 511976);
    const Bytes sbrc = rawFrame("SBRc", 1312, 540, 511976);
    const struct {
        const char* name;
        PictureSetup setup;
        std::vector<Bytes> frames;
        std::vector<std::string> findings;
    } cases[] = {
        {"clean", rawSetup(0x421, 1312, 1080), {sbra, sbra, sbra}, {}},
        {"width", rawSetup(0x421, 1024, 1080), {sbra, sbra}, {"width inconsistent with header metadata PictureDescriptor.StoredWidth"}},
        {"height", rawSetup(0x421, 1312, 540), {sbra, sbra}, {"height inconsistent with header metadata PictureDescriptor.StoredHeight"}},
        {"coding label", rawSetup(0x431, 1312, 1080), {sbra, sbra}, {"inconsistent pictureEssenceCoding and RAW Camera type"}},
        {"alternating cameras", rawSetup(0x421, 1312, 1080), {sbra, sbrc, sbra, sbrc}, {"inconsistent camera types in RAW bitstream"}},
        {"broken frames", rawSetup(0x421, 1312, 1080), {sbra, Bytes(15), sbra, Bytes(15)},
         {"error parsing RAW bitstream for frame 1: assertion failure: valid RAW bitstream",
          "error parsing RAW bitstream for frame 3: assertion failure: valid RAW bitstream"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawFindings(*validateBytes(buildPictureFile(c.setup, c.frames))), c.findings);
    }
}

// The frames carry camera 0x01. The damaged case cuts elements in turn to 3 bytes, inside the
// second field, and to 20, which leaves the 16-byte header and 4 payload bytes but no set. Its
// camera would disagree if it were read, so the empty list shows that damaged metadata is passed
// over.
TEST(RAWBitstreamValidator, CameraTypesOfAcquisitionMetadata) {
    const Bytes sbrb = rawFrame("SBRb", 1312, 540, 511976);
    const struct {
        const char* name;
        std::function<Bytes(std::size_t)> anc;
        std::vector<std::string> findings;
    } cases[] = {
        {"agreeing", [](std::size_t) { return ancWithCameraType(0x01); }, {}},
        {"other camera", [](std::size_t) { return ancWithCameraType(0x02); },
         {"inconsistent camera types between bitstream and RDD18 metadata"}},
        {"damaged", [](std::size_t n) { Bytes b = ancWithCameraType(0x02); b.resize(n % 2 ? 20 : 3); return b; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureSetup setup = rawSetup(0x421, 1312, 1080);
        setup.ancData = true;
        // Capturing by reference is enough because setup, which holds the lambda, ends with the
        // same loop iteration as c.
        setup.change = [&](mxfsynth::FileDescription& d) { setAnc(d, c.anc); };
        EXPECT_EQ(rawFindings(*validateBytes(buildPictureFile(setup, {sbrb, sbrb, sbrb}))), c.findings);
    }
}

TEST(RAWBitstreamValidator, RandomHeadersNeverCrash) {
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        // Lengths run from 0 to 23, on both sides of the 16 bytes a header takes.
        Bytes frame(random() % 24);
        for (auto& b : frame) b = static_cast<std::uint8_t>(random());
        // Odd rounds get a known tag, 4KDR when i % 4 is 1 and SBRa when it is 3, so that parsing
        // gets past the tag; even rounds stay random. An exception of another kind than
        // assertion_failure fails the test.
        if (frame.size() >= 4 && i % 2) std::memcpy(frame.data(), i % 4 == 1 ? "4KDR" : "SBRa", 4);
        try {
            parseRAWFrame(frame.data(), frame.size());
        } catch (const util::assertion_failure&) {
        }
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
