// Element keys, element counts, track numbers and BER forms of synthesised files.
#include <gtest/gtest.h>
#include <functional>
#include "core/api/message_ids.h"
#include "core/essence/essence_element_validator.h"
#include "core/essence/essence_test_support.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;

// Narrows the log to the messages this validator can give, so findings of other rules in the chain
// do not disturb the comparisons.
std::vector<std::string> elementFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_INCORRECT_GC_KEY, E_VELK_ITEM_VALUE, E_MXFGC_LENGTH_FORM,
                         E_MXFVALIDATOR_UNEXPECTED_UNCOMPRESSED_PICTURE_SIZE});
}

mxfsynth::FileDescription preset(mxfsynth::PresetId id, int frames = 3) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    return mxfsynth::makePreset(id, options);
}

// Covers different key rules: D10 has fixed picture and sound keys, while the other presets use
// keys chosen by container.
TEST(MXFEssenceValidator, SoundPresetsGiveNoFinding) {
    for (auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25,
                    mxfsynth::PresetId::Mpeg2HD_720p50, mxfsynth::PresetId::AvcIntra100_1080i25}) {
        const auto logger = validateBytes(mxfsynth::build(preset(id)).bytes);
        EXPECT_EQ(elementFindings(*logger), std::vector<std::string>{}) << mxfsynth::presetName(id);
    }
}

TEST(MXFEssenceValidator, ReportsEachRuleOnceForTheFile) {
    // HD: picture, then 8 mono AES3 sound elements 16.08.03.00-07, track numbers alike.
    const struct {
        // Names the case in the failure output, since all cases share one EXPECT_EQ.
        const char* name;
        std::function<void(mxfsynth::FileDescription&)> damage;
        std::vector<std::string> findings;
    } cases[] = {
        {"sound key with another element number",
         [](mxfsynth::FileDescription& d) {
             soundOf(packagesOf(d)[1], 1).key[15] ^= 0x10;
             soundOf(packagesOf(d)[2], 1).key[15] ^= 0x10;
         },
         {"inconsistent Track.trackNumber and GC essence key",
          "incorrect essence element key - 06.0E.2B.34.01.02.01.01.0D.01.03.01.16.08.03.11"}},
        {"an element missing from one package",
         [](mxfsynth::FileDescription& d) {
             // The package ends up one key and one track number short, which trips both rules.
             packagesOf(d)[1].elements.pop_back();
             // This key would be wrong as well (0x02 ^ 0x20 = 0x22), but the short package before
             // it has already set both flags, so no key message may follow.
             soundOf(packagesOf(d)[2], 2).key[15] ^= 0x20;
         },
         {"inconsistent Track.trackNumber and GC essence key", "incorrect number of essence elements"}},
        {"picture lengths in nine bytes",
         [](mxfsynth::FileDescription& d) {
             // Every picture is damaged, yet one finding is expected. MPEG-2 pictures must use
             // 0x83, a length field of four bytes in all.
             for (auto& package : packagesOf(d)) pictureOf(package).berSize = 9;
         },
         {"unexpected BER length form"}},
        {"a sound length in the short form",
         [](mxfsynth::FileDescription& d) { soundOf(packagesOf(d)[2], 3).berSize = 3; },
         {"unexpected BER length form"}},
        {"two sound tracks that share a number",
         [](mxfsynth::FileDescription& d) {
             // Only the header changes: the second sound track takes the number of the first,
             // 0x16080300. The header set then has one number fewer than each package, hence the
             // second finding. The expected keys come from the descriptors and still match.
             for (auto& set : d.headerSets) {
                 auto* number = set.find(mxfsynth::tables::property("GenericTrack.TrackNumber").tag);
                 if (number && number->value == mxfsynth::Bytes{0x16, 0x08, 0x03, 0x01}) number->value[3] = 0x00;
             }
         },
         {"duplicate Track.trackNumber", "inconsistent Track.trackNumber and GC essence key"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh description, so damage does not carry over. Four frames
        // leave an intact package before and after the two that the cases alter.
        auto d = preset(mxfsynth::PresetId::Mpeg2HD_1080i25, 4);
        c.damage(d);
        const auto logger = validateBytes(mxfsynth::build(d).bytes);
        EXPECT_EQ(elementFindings(*logger), c.findings) << c.name;
    }
}

// Drives the validator directly, with no next handlers and no header metadata, so the first
// package must supply both references.
TEST(MXFEssenceValidator, AnUnlistedContainerTakesItsKeysFromTheFirstPackage) {
    MXFEssenceValidator validator(nullptr, nullptr, nullptr);
    struct Handler : truv::ErrorHandler {
        void setLocator(const truv::Locator&) override {}
        void startStream() override {}
        void endStream() override {}
        // All severities go into one list, which lets the test check the order of messages as well
        // as their text.
        void warning(const util::uuid&, const std::string& text) override { texts.push_back(text); }
        void error(const util::uuid&, const std::string& text) override { texts.push_back(text); }
        void fatalError(const util::uuid&, const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    } handler;
    validator.setErrorHandler(&handler);
    const auto key = [](std::uint8_t last) {
        return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x09, last}};
    };
    for (std::uint8_t last : {0, 0, 1, 2}) {
        validator.startContentPackage();
        // The length has no effect here: without metadata there is no master view, and the size
        // check returns at once.
        validator.acceptElement(key(last), 10);
        validator.endContentPackage();
    }
    EXPECT_EQ(handler.texts, (std::vector<std::string>{"inconsistent Track.trackNumber and GC essence key",
                                                        "incorrect essence element key - 06.0E.2B.34.01.02.01.01.0D.01.03.01.15.01.09.01"}));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
