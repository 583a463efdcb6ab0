// AVC-Intra clips at the frame sizes real encoders write, recorded through the exported clip
// writer and re-wrapped by the public check.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "writer/base/error_points.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "testing/intake/clip_intake_support.h"
#include "core/essence/avc/avc_intra.h"
#include "writer/metafiles/mf_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/annulus_stream_writer.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_edit_unit_source.h"
#include "writer/api/rec_record_support.h"
#include "testing/samples/temp_dir.h"

using namespace NorlWriter;
using mxfsynth::PresetId;

namespace {

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

_Clip_Param teskParam() {
    _Clip_Param p = intaketest::defaultParam();
    p.recordTESK = true;
    return p;
}

std::vector<std::uint8_t> build(PresetId id, const mxfsynth::PresetOptions& o,
                                const std::function<void(mxfsynth::FileDescription&)>& edit = {}) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(id, o);
    if (edit) edit(d);
    const mxfsynth::BuildResult r = mxfsynth::build(d);
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// The check's events with the writer library's own clip writer installed, and without any.
std::vector<std::string> checked(const std::string& path, bool rewrap, int* made = nullptr) {
    using namespace velk::veridane;
    const ClipWriterFactory previous = clipWriterFactory();
    ClipWriterFactory factory;
    if (rewrap)
        factory = [made](const std::wstring& root, const std::wstring& name, const _Clip_Param& p) {
            if (made) ++*made;
            return libraryClipWriterFactory()(root, name, p);
        };
    setClipWriterFactoryForTesting(factory);
    auto events = checkedEvents(path);
    setClipWriterFactoryForTesting(previous);
    return events;
}

}  // namespace

// A clip with system items is recorded with the source's pictures and sound; the disc layout
// takes every edit unit's timecode from its system item, so a clip without them is refused.
TEST(AvcIntraRecording, ClipWithSystemItemsIsRecordedOnTheVolumeAndOneWithoutIsRefused) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no real AVC-Intra pictures";
    TempDir dir("avci_sizes");
    const auto avc100 = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 50, dir.path);
    ASSERT_EQ(avc100.frames[0].data.size(), 568832u);
    mxfsynth::PresetOptions o;
    o.essence = &avc100;
    o.systemItem = true;
    const std::vector<std::uint8_t> bytes = build(PresetId::AvcIntra100_1080i25, o);

    test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
    const rectest::Written w = rectest::record(rectest::wide(volume.root()), L"C0001", bytes, teskParam());
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    const std::string folder = "QARIN/CLPR/C0001/";
    EXPECT_TRUE(volume.has(folder + "C0001R01.BIM"));
    EXPECT_NE(volume.get(folder + "C0001M01.XML").find("<Duration value=\"50\""), std::string::npos);
    const std::string video = volume.get(folder + "C0001V01.MXF");
    const std::vector<std::string> elements = rectest::essenceOf(video);
    ASSERT_EQ(elements.size(), avc100.frames.size());
    for (std::size_t n = 0; n < elements.size(); ++n)
        ASSERT_EQ(elements[n], std::string(avc100.frames[n].data.begin(), avc100.frames[n].data.end())) << n;
    EXPECT_EQ(kittest::kitFatal(video), "");
    for (int ch = 1; ch <= 8; ++ch) {
        const std::string audio = volume.get(folder + "C0001A0" + std::to_string(ch) + ".MXF");
        std::size_t sound = 0;
        for (const std::string& e : rectest::essenceOf(audio)) sound += e.size();
        EXPECT_EQ(sound, 50u * 1920 * 3) << ch;
        EXPECT_EQ(kittest::kitFatal(audio), "") << ch;
    }

    mxfsynth::PresetOptions without = o;
    without.systemItem = false;
    const rectest::Written none = rectest::record(L"", L"C0001", build(PresetId::AvcIntra100_1080i25, without), teskParam());
    EXPECT_TRUE(none.raised);
    EXPECT_EQ(none.code, kIncompleteEditUnit);
    EXPECT_EQ(none.point, errorpoint::incompleteEditUnit);

    // A clip whose system items stop part way is incomplete too.
    const auto cut = build(PresetId::AvcIntra100_1080i25, o, [](mxfsynth::FileDescription& d) {
        for (auto& p : d.partitions)
            if (p.packages.size() > 3) {
                auto& el = p.packages[3].elements;
                el.erase(el.begin(), el.begin() + 2);
                return;
            }
    });
    const rectest::Written refused = rectest::record(L"", L"C0001", cut, teskParam());
    EXPECT_TRUE(refused.raised);
    EXPECT_EQ(refused.code, kIncompleteEditUnit);
    EXPECT_EQ(refused.point, errorpoint::incompleteEditUnit);
}

// Through the public check: the re-wrap of the same clip adds nothing to what the check reports.
TEST(AvcIntraRecording, CheckOfAClipWithSystemItemsKeepsItsFindings) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no real AVC-Intra pictures";
    TempDir dir("avci_sizes");
    const auto avc100 = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 50, dir.path);
    mxfsynth::PresetOptions o;
    o.essence = &avc100;
    o.systemItem = true;
    const std::string path = dir.path + "/C0001.MXF";
    mxfsynth::buildFile(mxfsynth::makePreset(PresetId::AvcIntra100_1080i25, o), path);
    const auto before = checked(path, false);
    int made = 0;
    const auto after = checked(path, true, &made);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(after, before);
}

// One AVC-Intra frame, three tables: the whole coded frame the writer fixes per video type and
// rate, the checker's picture bytes of the class (which leave out the parameter-set header of
// 9,728 bytes at 1080 lines and 5,632 at 720) and the synthesiser's frames agree for every format
// the writer takes; the descriptor's bit rate counts the pictures only, so the checker reads its class.
TEST(AvcIntraRecording, WriterCheckerAndSynthesiserAgreeOnEveryFrameSize) {
    using mxfsynth::AvcIntraScan;
    const struct {
        const char* what;
        PresetId id;
        AvcIntraScan scan;
        mxfsynth::Rational rate;
        std::int32_t type, fps;  // the writer's video type and frame-rate type
        std::uint8_t avcClass;
        std::uint32_t width, height;  // field height when interlaced
        std::uint64_t frame;
    } cases[] = {
        {"100 1080i25", PresetId::AvcIntra100_1080i25, AvcIntraScan::Interlaced1080, {25, 1}, 26, 1, 100, 1920, 540, 568832},
        {"100 1080i29.97", PresetId::AvcIntra100_1080i25, AvcIntraScan::Interlaced1080, {30000, 1001}, 26, 2, 100, 1920, 540, 472576},
        {"100 1080p25", PresetId::AvcIntra100_1080i25, AvcIntraScan::Progressive1080, {25, 1}, 26, 1, 100, 1920, 1080, 568832},
        {"100 1080p29.97", PresetId::AvcIntra100_1080i25, AvcIntraScan::Progressive1080, {30000, 1001}, 26, 2, 100, 1920, 1080, 472576},
        {"100 720p50", PresetId::AvcIntra100_1080i25, AvcIntraScan::Progressive720, {50, 1}, 28, 4, 100, 1280, 720, 284672},
        {"100 720p59.94", PresetId::AvcIntra100_1080i25, AvcIntraScan::Progressive720, {60000, 1001}, 28, 5, 100, 1280, 720, 236544},
        {"50 1080i25", PresetId::AvcIntra50_1080i25, AvcIntraScan::Interlaced1080, {25, 1}, 25, 1, 50, 1440, 540, 281088},
        {"50 1080i29.97", PresetId::AvcIntra50_1080i25, AvcIntraScan::Interlaced1080, {30000, 1001}, 25, 2, 50, 1440, 540, 232960},
        {"50 1080p25", PresetId::AvcIntra50_1080i25, AvcIntraScan::Progressive1080, {25, 1}, 25, 1, 50, 1440, 1080, 281088},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TESKVideoAnnulusStreamWriterImpl::fixedSize(c.type, c.fps), c.frame);
        const bool progressive = c.scan != AvcIntraScan::Interlaced1080;
        const truv::MXFRational rate{c.rate.numerator, c.rate.denominator};
        const std::int32_t perSecond = velk::veridane::rateCeiling(rate);
        const std::int32_t bitRate =
            velk::veridane::expectedAvcIntraFrameSize(c.avcClass, progressive, {c.width, c.height}, rate);
        ASSERT_GT(bitRate, 0);
        const std::uint64_t header = c.height == 720 ? 5632 : 9728;
        EXPECT_EQ(std::uint64_t(bitRate) / 8 / std::uint64_t(perSecond) + header, c.frame);

        mxfsynth::PresetOptions o;
        o.frames = 2;
        o.editRate = c.rate;
        o.avcIntraScan = c.scan;
        const mxfsynth::PresetFacts facts = mxfsynth::presetFacts(c.id, o);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, progressive ? c.height : 2 * c.height);
        const mxfsynth::FileDescription d = mxfsynth::makePreset(c.id, o);
        std::size_t pictures = 0;
        for (const auto& part : d.partitions)
            for (const auto& cp : part.packages)
                for (const auto& e : cp.elements) {
                    if (e.kind != mxfsynth::ItemKind::Picture) continue;
                    ++pictures;
                    ASSERT_EQ(e.value.size(), c.frame);
                    EXPECT_EQ(std::vector<std::uint8_t>(e.value.begin(), e.value.begin() + 6),
                              (std::vector<std::uint8_t>{0, 0, 0, 1, 9, 0x10}));
                }
        EXPECT_EQ(pictures, 2u);
        EXPECT_EQ(velk::veridane::avcIntraClass(rate, static_cast<std::uint32_t>(bitRate), {c.width, c.height}, progressive),
                  c.avcClass);
    }
}

// Dummy pictures of the synthesiser, framed as whole access units, are recorded, and the re-wrap
// of such a clip adds nothing to what the check says of its uncoded pictures.
TEST(AvcIntraRecording, SynthesisedDummyClipsAreRecordedAndKeepTheirFindings) {
    TempDir dir("avci_sizes");
    const struct {
        const char* what;
        std::optional<mxfsynth::Rational> rate;
        mxfsynth::AvcIntraScan scan;
        std::int64_t frames;
    } cases[] = {
        {"1080i25", std::nullopt, mxfsynth::AvcIntraScan::Interlaced1080, 50},
        {"1080i29.97", mxfsynth::Rational{30000, 1001}, mxfsynth::AvcIntraScan::Interlaced1080, 60},
        {"1080p25", std::nullopt, mxfsynth::AvcIntraScan::Progressive1080, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mxfsynth::PresetOptions o;
        o.frames = c.frames;
        o.editRate = c.rate;
        o.avcIntraScan = c.scan;
        o.systemItem = true;
        const rectest::Written w = rectest::record(L"", L"C0001", build(PresetId::AvcIntra100_1080i25, o), teskParam());
        EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        if (c.scan != mxfsynth::AvcIntraScan::Interlaced1080 || c.rate) continue;  // one check is enough
        const std::string path = dir.path + "/C0001.MXF";
        mxfsynth::buildFile(mxfsynth::makePreset(PresetId::AvcIntra100_1080i25, o), path);
        const auto before = checked(path, false);
        int made = 0;
        EXPECT_EQ(checked(path, true, &made), before);
        EXPECT_EQ(made, 1);
    }
}
