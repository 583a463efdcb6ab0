// Sound element counts, whole samples, equal samples and audio/video sync on synthesised files.
#include <gtest/gtest.h>
#include <functional>
#include "core/api/message_ids.h"
#include "core/essence/essence_test_support.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;

// Keeps the four audio message ids and drops the rest of the log, so an empty result means that
// none of these four was reported, not that the log is empty.
std::vector<std::string> audioFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_AUDIO_SYNC, E_MXFVALIDATOR_AUDIO_EDIT_UNIT_SAMPLES,
                         E_MXFVALIDATOR_AUDIO_WHOLE_SAMPLES, E_MXFVALIDATOR_AUDIO_ELEMENT});
}

// 8 mono 24-bit AES3 tracks at 48 kHz: 1920 samples of 3 bytes a track at 25/1.
mxfsynth::FileDescription hd(int frames, std::optional<mxfsynth::Rational> rate = {},
                             mxfsynth::AudioWrapping audio = mxfsynth::AudioWrapping::Default) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.editRate = rate;
    options.audio = audio;
    return mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
}

TEST(AudioValidator, CleanFilesPass) {
    const struct {
        const char* name;
        mxfsynth::FileDescription file;
    } cases[] = {
        {"25/1 AES3", hd(3)},
        {"25/1 broadcast wave", hd(3, {}, mxfsynth::AudioWrapping::BroadcastWave)},
        // 1601, 1602, 1601, 1602, 1602 samples: the running total never leaves the expected one.
        {"30000/1001 cadence", hd(12, mxfsynth::Rational{30000, 1001})},
    };
    // The five-step cadence adds up to 8008 samples, exactly 5 x 48000 x 1001 / 30000. Twelve
    // frames go through it twice and start a third round.
    for (const auto& c : cases) {
        const auto logger = validateBytes(mxfsynth::build(c.file).bytes);
        EXPECT_EQ(audioFindings(*logger), std::vector<std::string>{}) << c.name;
    }
}

// Damages a fresh description in each case, then compares the complete list of findings, so a
// message repeated too often fails as surely as a missing one.
TEST(AudioValidator, ReportsTheSoundElementFaults) {
    const struct {
        const char* name;
        int frames;
        std::function<void(mxfsynth::FileDescription&)> damage;
        std::vector<std::string> findings;
    } cases[] = {
        {"a ninth sound element in two packages", 3,
         [](mxfsynth::FileDescription& d) {
             // Package 1 stays whole between the two damaged ones, and the message is expected
             // twice because this rule reports per package.
             for (std::size_t p : {0, 2}) {
                 auto ninth = soundOf(packagesOf(d)[p], 7);
                 ninth.key[15] = 0x08;
                 auto& elements = packagesOf(d)[p].elements;
                 // The pointer difference gives the index of the eighth sound element, and adding
                 // 1 puts the copy right behind it, among the other sound elements.
                 elements.insert(elements.begin() + static_cast<long>(&soundOf(packagesOf(d)[p], 7) - &elements[0]) + 1, ninth);
             }
         },
         {"more audio elements than audio tracks", "more audio elements than audio tracks"}},
        {"a 5761-byte element in every package", 3,
         [](mxfsynth::FileDescription& d) {
             // One byte more than 1920 x 3 = 5760. Three damaged packages must still give a single
             // finding.
             for (auto& package : packagesOf(d)) soundOf(package, 5).value.resize(5761);
         },
         {"audio element doesn't contain a whole number of samples"}},
        {"a later track one sample short, twice", 3,
         [](mxfsynth::FileDescription& d) {
             // Different tracks in different packages, yet one finding is expected, because the
             // rule reports once per file and not once per track.
             soundOf(packagesOf(d)[1], 3).value.resize(1919 * 3);
             soundOf(packagesOf(d)[2], 6).value.resize(1919 * 3);
         },
         {"audio element contains a different number of samples to other elements in the same edit unit"}},
        {"the first track 99 samples short", 2,
         [](mxfsynth::FileDescription& d) {
             for (auto& package : packagesOf(d))
                 for (std::size_t t = 0; t < 8; ++t) soundOf(package, t).value.resize(1920 * 3);
             // All eight tracks shrink alike, which keeps the equal-samples rule quiet. The total
             // is 1821 against 1920, then 3741 against 3840: 99 behind both times, which is still
             // tolerated.
             for (std::size_t t = 0; t < 8; ++t) soundOf(packagesOf(d)[0], t).value.resize(1821 * 3);
         },
         {}},
        {"the first track 100 samples short, then short again", 3,
         [](mxfsynth::FileDescription& d) {
             // The total falls behind by 100, 200 and then 300 samples. The first gap is already
             // reported, and the larger ones add nothing.
             for (auto& package : packagesOf(d))
                 for (std::size_t t = 0; t < 8; ++t) soundOf(package, t).value.resize(1820 * 3);
         },
         {"potential audio video sync error detected, expected 1920 audio samples found 1820 audio samples"}},
        {"a package without sound leaves the gap for the next one", 3,
         [](mxfsynth::FileDescription& d) {
             // With no sound in the second package the total stays at 1920. The finding is
             // expected with the third package's figures, 3840 found against 5760, and not with
             // the second's.
             auto& elements = packagesOf(d)[1].elements;
             elements.erase(std::remove_if(elements.begin(), elements.end(),
                                           [](const mxfsynth::Element& e) { return e.kind == mxfsynth::ItemKind::Sound; }),
                            elements.end());
         },
         {"potential audio video sync error detected, expected 5760 audio samples found 3840 audio samples"}},
    };
    for (const auto& c : cases) {
        auto d = hd(c.frames);
        c.damage(d);
        const auto logger = validateBytes(mxfsynth::build(d).bytes);
        EXPECT_EQ(audioFindings(*logger), c.findings) << c.name;
    }
}

TEST(AudioValidator, AZeroRateSkipsTheSyncRuleWithAFinding) {
    const struct {
        const char* name;
        const char* set;
        const char* property;
    } cases[] = {
        {"sampling rate", "AES3AudioDescriptor", "GenericSoundEssenceDescriptor.AudioSamplingRate"},
        {"edit rate", "Track", "Track.EditRate"},
    };
    for (const auto& c : cases) {
        auto d = hd(3);
        // Looks for the property's tag first, so that sets of the same name without the property
        // are left as they are. Eight zero bytes make both halves of the rational 0.
        for (auto& set : d.headerSets)
            if (set.name == c.set && set.find(mxfsynth::tables::property(c.property).tag))
                setProperty(set, c.property, mxfsynth::Bytes(8, 0));
        const auto logger = validateBytes(mxfsynth::build(d).bytes);
        const auto findings = logger->texts({E_MXFVALIDATOR_AUDIO_SYNC});
        // One finding is expected for the whole file, although three packages carry sound and
        // several sets may have been zeroed.
        EXPECT_EQ(findings, std::vector<std::string>{
                                "audio video sync not checked: edit rate or audio sampling rate is not positive"})
            << c.name;
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
