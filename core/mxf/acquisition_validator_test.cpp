// The pixel aspect ratio of the maker's acquisition metadata against the header, and undecodable
// ANC acquisition metadata.
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include "core/api/message_ids.h"
#include "core/mxf/acquisition_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "truv/TRUVReader.h"

namespace velk {
namespace veridane {
namespace {

// Keeps messages in order of arrival with a letter for their severity, so a test can compare the
// whole list and notice unexpected warnings too. Identifiers are kept for errors alone, so the two
// lists have the same indexes only while nothing but errors arrives.
class Recording : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string& text) override { texts.push_back("W " + text); }
    void error(const util::uuid& id, const std::string& text) override {
        texts.push_back("E " + text);
        ids.push_back(id);
    }
    void fatalError(const util::uuid&, const std::string& text) override { texts.push_back("F " + text); }
    std::vector<std::string> texts;
    std::vector<util::uuid> ids;
};

// Holds on to the metadata root so that it outlives the reader, which is local to hd1440Header.
class RootCatcher : public truv::TRUVMetadataHandler {
public:
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& r) override { root = r; }
    std::shared_ptr<truv::MetadataRoot> root;
};

// The header of a 16:9 1440x1080 clip (a display height of 540 lines), with the frame layout
// given (the preset's own when none).
std::shared_ptr<truv::MetadataRoot> hd1440Header(std::optional<std::uint8_t> frameLayout = std::nullopt) {
    auto description = mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra50_1080i25);
    // The layout is replaced in each header set that has the property, before the file is built,
    // so the reader sees it as if it had been written that way.
    if (frameLayout)
        for (auto& set : description.headerSets)
            if (auto* layout = set.find(mxfsynth::tables::property("GenericPictureEssenceDescriptor.FrameLayout").tag))
                layout->value = {*frameLayout};
    const auto built = mxfsynth::build(description);
    auto stream = std::make_shared<std::istringstream>(std::string(built.bytes.begin(), built.bytes.end()));
    auto reader = truv::createTRUVPartialReader(stream);
    auto catcher = std::make_shared<RootCatcher>();
    reader->setMetadataHandler(catcher);
    // Reading the header partition is enough: the callback has filled the catcher by the time this
    // returns.
    reader->readHeaderPartition();
    return catcher->root;
}

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest size bytes of v, most significant first: append(out, 0xe110, 2) gives e1 10.
void append(Bytes& out, std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Two bytes of tag, two of length, then the value. The length field limits a value to 65535 bytes.
void item(Bytes& out, std::uint16_t tag, const Bytes& value) {
    append(out, tag, 2);
    append(out, value.size(), 2);
    out.insert(out.end(), value.begin(), value.end());
}

// One picture metadata set with the maker's user-defined set carrying a pixel aspect item.
truv::MetadataItems pixelAspect(std::uint8_t n, std::uint8_t d) {
    Bytes items;
    const auto id = truv::keyFromString("96.69.08.00.46.78.03.1c.20.50.00.00.f0.c0.11.81");
    // The identifier goes in as an item of its own; it is the label that checkConsistency looks
    // for.
    item(items, 0xe000, Bytes(id.bytes.begin(), id.bytes.end()));
    item(items, 0xe110, {n, d});
    const auto key = truv::keyFromString("06.0e.2b.34.02.53.01.01.0c.02.01.01.7f.01.00.00");
    Bytes set(key.bytes.begin(), key.bytes.end());
    // 0x83 is the BER long form announcing three length bytes. The items take 20 + 6 = 26 bytes,
    // so the length reads 83 00 00 1a.
    set.push_back(0x83);
    append(set, items.size(), 3);
    set.insert(set.end(), items.begin(), items.end());
    return {{truv::kAcquisitionMetadataItemTag, set}};
}

// Members are destroyed in reverse order, so validator, declared last, goes first and its raw
// pointers to the others stay valid for its whole life.
struct Chain {
    truv::MXFGCEssenceHandler essence;
    truv::MXFSDTICPSystemHandler system;
    truv::TRUVMetadataHandler metadata;
    Recording handler;
    MXFAcquisitionMetadataValidator validator{&essence, &system, &metadata};
    Chain() { validator.setErrorHandler(&handler); }
};

// The header implies 4:3, so 4:3 passes and 1:1 fails. The 0:0 case guards the zero test, without
// which the cross products would be equal.
TEST(MXFAcquisitionMetadataValidator, PixelAspectAgainstTheHeaderIsReportedOnce) {
    const auto header = hd1440Header();
    ASSERT_TRUE(header);
    const struct {
        const char* name;
        std::uint8_t n, d;
        std::vector<std::string> expected;
    } cases[] = {
        {"4:3 fits 16:9 on 1440x1080", 4, 3, {}},
        {"1:1 does not",
         1,
         1,
         {"E Pixel aspect ratio (1:1) inconsistent with display aspect ratio and display size (4:3)"}},
        {"no ratio at all", 0, 0, {"E Pixel aspect ratio (0:0) inconsistent with display aspect ratio and display size (4:3)"}},
    };
    for (const auto& c : cases) {
        Chain chain;
        // Sends a ratio that would fail after the header. Were it compared too early, the first
        // case would no longer have an empty list.
        chain.validator.pictureMetadataSet(pixelAspect(1, 1));  // before the header: nothing to check against
        chain.validator.headerMetadata(header);
        // Three equal frames against one expected message show that repeats are suppressed.
        for (int frame = 0; frame < 3; ++frame) chain.validator.pictureMetadataSet(pixelAspect(c.n, c.d));
        EXPECT_EQ(chain.handler.texts, c.expected) << c.name;
    }
}

// Layouts that store fields give the height of one field; the frame is twice as high.
TEST(MXFAcquisitionMetadataValidator, FieldLayoutsDoubleTheDisplayHeight) {
    // Without doubling, 16 * 540 = 8640 over 9 * 1440 = 12960 reduces to 2:3, so a 4:3 pixel ratio
    // is reported.
    const std::string fullFrame =
        "E Pixel aspect ratio (4:3) inconsistent with display aspect ratio and display size (2:3)";
    const struct {
        std::uint8_t layout;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {fullFrame}},  // full frame: 540 lines are the whole picture
        {1, {}},           // separate fields
        {2, {fullFrame}},  // one field only
        {3, {}},           // mixed fields
        {4, {}},           // segmented frame
    };
    for (const auto& c : cases) {
        const auto header = hd1440Header(c.layout);
        ASSERT_TRUE(header);
        // A fresh chain for each layout matters, because a validator that has reported the
        // property once stays silent afterwards.
        Chain chain;
        chain.validator.headerMetadata(header);
        chain.validator.pictureMetadataSet(pixelAspect(4, 3));
        EXPECT_EQ(chain.handler.texts, c.expected) << "FrameLayout " << int(c.layout);
    }
}

// Unlike the pixel aspect finding, ANC failures aren't held back after the first, so two damaged
// elements must give two errors.
TEST(MXFAcquisitionMetadataValidator, UndecodableAncElementsAreEachReported) {
    Chain chain;
    const auto anc = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.17.01.02.01");
    EXPECT_TRUE(chain.validator.acceptElement(anc, 4));
    const Bytes damaged = {0x00, 0x05, 0x00};  // five packets announced, none there
    for (int i = 0; i < 2; ++i) chain.validator.dataElement(anc, damaged.data(), damaged.size());
    // An assertion rather than an expectation, since the lines below index the first entry.
    ASSERT_EQ(chain.handler.ids.size(), 2u);
    EXPECT_EQ(chain.handler.ids[0], E_MXFVALIDATOR_INVALID_ACQUISITION_ANC);
    // rfind with position 0 tests for a prefix, which leaves the decoder's own wording after it
    // open.
    EXPECT_EQ(chain.handler.texts[0].rfind("E parsing ANC metadata failed - ", 0), 0u) << chain.handler.texts[0];
    const Bytes none = {0x00, 0x00};  // no packets: nothing to say
    chain.validator.dataElement(anc, none.data(), none.size());
    EXPECT_EQ(chain.handler.ids.size(), 2u);
}

}  // namespace
}  // namespace veridane
}  // namespace velk
