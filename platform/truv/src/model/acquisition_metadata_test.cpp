/*
 * Checks the acquisition metadata parser on payloads built byte by byte, and the setters on
 * objects made without it. item and set produce the encoding, parse runs it through a fresh
 * parser, and the tests look at the returned objects and at the findings recorded by the handler.
 * The malformed cases patch bytes at fixed offsets, so they depend on the exact layout that set
 * writes.
 */
#include "truv/AcquisitionMetadata.h"

#include <gtest/gtest.h>
#include "platform/truv/src/model/test_header_builder.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace {

using namespace truv::testing;

Bytes item(std::uint16_t tag, const Bytes& value) { return cat(cat(be(tag, 2), be(value.size(), 2)), value); }

// Always writes a four-byte length, 0x83 and three bytes, so the items begin at offset 20 however
// short they are.
Bytes set(const char* key, const Bytes& items) {
    Bytes b = label(key);
    b.push_back(0x83);
    return cat(cat(b, be(items.size(), 3)), items);
}

// The three keys differ in byte 12 alone, the byte that selects the kind of set.
const char* kLensKey = "06.0e.2b.34.02.53.01.01.0c.02.01.01.01.01.00.00";
const char* kCameraKey = "06.0e.2b.34.02.53.01.01.0c.02.01.01.02.01.00.00";
const char* kUserKey = "06.0e.2b.34.02.53.01.01.0c.02.01.01.7f.01.00.00";
const char* kHlg = "06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0b.00.00";

std::vector<std::shared_ptr<AcquisitionMetadataObject>> parse(const Bytes& payload, RecordingErrorHandler* handler = nullptr) {
    auto parser = createMXFAcquisitionMetadataModelParser();
    // The handler belongs to the calling test, so the shared pointer gets a deleter that does
    // nothing.
    if (handler) parser->setErrorHandler(std::shared_ptr<ErrorHandler>(handler, [](ErrorHandler*) {}));
    // An item with another tag goes first. Its three bytes are not a set, so a parser that failed
    // to skip it would report a finding.
    return parser->parse({{0x83, {1, 2, 3}}, {kAcquisitionMetadataItemTag, payload}});
}

TEST(AcquisitionMetadata, CameraLensAndUserSetsDecodeToTheirValues) {
    const Bytes payload = cat(cat(
        set(kLensKey, cat(cat(item(0x8000, be(0x1234, 2)), item(0x8005, be(86, 2))), item(0x8003, {1}))),
        set(kCameraKey, cat(cat(cat(item(0x3210, label(kHlg)), item(0x810b, be(800, 2))),
                                cat(item(0x810e, be(5600, 2)), item(0x810a, be(0xfffd, 2)))),
                            cat(item(0x8106, rational(60000, 1001)), item(0x8116, {5}))))),
        set(kUserKey, cat(item(0xe000, label("96.69.08.00.46.78.03.1c.20.50.00.00.f0.c0.11.81")),
                          item(0xe110, {4, 3}))));
    RecordingErrorHandler handler;
    auto objects = parse(payload, &handler);
    // Tag 0xe110 is not in the user-defined table, yet keeping it as a dark property raises no
    // finding.
    EXPECT_TRUE(handler.findings.empty());
    ASSERT_EQ(objects.size(), 3u);

    auto lens = std::dynamic_pointer_cast<LensUnitMetadata>(objects[0]);
    ASSERT_TRUE(lens);
    EXPECT_EQ(lens->getIrisFNumber(), 0x1234);
    EXPECT_EQ(lens->getLensZoomActualFocalLength(), 86);
    EXPECT_TRUE(lens->getMacroSetting());
    EXPECT_FALSE(lens->hasIrisTNumber());

    auto camera = std::dynamic_pointer_cast<CameraUnitMetadata>(objects[1]);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->getCaptureGammaEquation(), keyFromString(kHlg));
    EXPECT_FALSE(camera->hasCaptureColourPrimaries());
    // An absent label reads as the zero key, so has is needed to tell the two apart.
    EXPECT_EQ(camera->getCaptureColourPrimaries(), KLVKey{});
    EXPECT_EQ(camera->getISOSensitivity(), 800);
    EXPECT_EQ(camera->getWhiteBalance(), 5600);
    // Stored as the two bytes ff fd, which is -3 as a signed 16-bit number.
    EXPECT_EQ(camera->getCameraMasterGainAdjustment(), -3);
    EXPECT_EQ(camera->getCaptureFrameRate().numerator, 60000);
    EXPECT_EQ(camera->getGammaForCDL(), 5);

    auto user = std::dynamic_pointer_cast<UserDefinedAcquisitionMetadata>(objects[2]);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->getUDAMSetIdentifier()[0], 0x96);
    EXPECT_TRUE(user->hasUserDefinedMetadata(0xe110));
    // The tag shows up as e1.10 in bytes 10 and 11 of the dark key.
    EXPECT_EQ(user->getDarkProperty(keyFromString("9c.ef.38.e7.d8.04.25.c1.c3.d1.e1.10.9c.ad.11.e0")), (Bytes{4, 3}));
}

TEST(AcquisitionMetadata, UnknownTagsAndWrongSizesSurviveAsDarkProperties) {
    RecordingErrorHandler handler;
    auto objects = parse(set(kCameraKey, cat(item(0x81ff, {9, 9}), item(0x810b, {1}))), &handler);
    ASSERT_EQ(objects.size(), 1u);
    auto camera = std::dynamic_pointer_cast<CameraUnitMetadata>(objects[0]);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->getDarkProperty(AcquisitionMetadataObject::darkKeyOfTag(0x81ff)), (Bytes{9, 9}));
    EXPECT_FALSE(camera->hasISOSensitivity());
    EXPECT_TRUE(camera->hasDarkProperty(AcquisitionMetadataObject::darkKeyOfTag(0x810b)));
    // One finding for two odd items: the unknown tag 0x81ff passes silently, while 0x810b has one
    // byte where its table asks for two.
    ASSERT_EQ(handler.findings.size(), 1u);
    EXPECT_EQ(handler.findings[0].id, E_MXFMETADATA_ITEM_VALUE);
}

TEST(AcquisitionMetadata, MalformedPayloadsGiveFindingsNotCrashes) {
    // 26 bytes in all: key 16, length 4, item header 4, value 2. The patches below count on this.
    const Bytes good = set(kLensKey, item(0x8000, be(7, 2)));
    Bytes longItem = set(kLensKey, item(0x8000, be(7, 2)));
    // Offset 23 is the low byte of the item length, which becomes 64 with two bytes left.
    longItem[16 + 4 + 3] = 0x40;  // item length past the set
    Bytes longSet = good;
    // Offset 19 is the last length byte; the set now claims 255 bytes and six are there.
    longSet[19] = 0xff;  // set length past the payload
    Bytes badBer = good;
    // 0x89 announces nine length bytes, one more than the parser accepts.
    badBer[16] = 0x89;
    Bytes notAKey = good;
    notAKey[0] = 0x07;
    struct Case {
        const char* name;
        Bytes payload;
        // Number of objects expected. A bad item length still gives 1, since the set itself was
        // framed correctly.
        std::size_t objects;
    };
    const Case cases[] = {
        {"item length", longItem, 1}, {"set length", longSet, 0},          {"BER form", badBer, 0},
        {"no key", notAKey, 0},       {"truncated key", Bytes(good.begin(), good.begin() + 10), 0},
        {"good then junk", cat(good, {1, 2, 3}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingErrorHandler handler;
        EXPECT_EQ(parse(c.payload, &handler).size(), c.objects);
        // Exactly one, as parsing stops at the first fault and does not search for another key.
        EXPECT_EQ(handler.findings.size(), 1u);
    }
    // An empty payload is no fault; the loop over sets does not start.
    EXPECT_TRUE(parse({}).empty());
}

TEST(AcquisitionMetadata, SettersForMovieMetadata) {
    auto camera = CameraUnitMetadata::create();
    EXPECT_FALSE(camera->hasCaptureGammaEquation());
    camera->setCaptureGammaEquation(keyFromString(kHlg));
    camera->setWhiteBalance(3200);
    EXPECT_EQ(camera->getCaptureGammaEquation(), keyFromString(kHlg));
    EXPECT_EQ(camera->getWhiteBalance(), 3200);
    auto user = UserDefinedAcquisitionMetadata::create();
    user->setDarkProperty(AcquisitionMetadataObject::darkKeyOfTag(0xe102), be(16, 4));
    // User-defined data is found through the dark key of its tag, the same place where the parser
    // puts it.
    EXPECT_TRUE(user->hasUserDefinedMetadata(0xe102));
}

}  // namespace
}  // namespace truv
