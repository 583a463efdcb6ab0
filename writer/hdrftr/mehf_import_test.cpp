/*
 * Runs the import entry points over MXF files built in memory and checks their codes and the
 * common area. A test takes a synthesiser preset, edits its options or the finished description,
 * builds the bytes and passes them to runImport, which stops at the first error and leaves later
 * stage codes at 1. Where a test needs a state runImport cannot produce, it calls the entry points
 * on a record itself. The platform parameters are shared by the whole process, so the fixture sets
 * them before each test and clears them afterwards; without them the judge fails a clip.
 */
#include "writer/hdrftr/mehf_imp_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "testing/writeraccess/metalib_access.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_synth_edits.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "writer/metalib/mxf_platform.h"

namespace {

using mehftest::ClipImport;
using mehftest::forPicture;
using mehftest::relabel;
using mxfsynth::PresetId;

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        mehftest::Diagnostics::install();
        // The reset comes before the store, so a test starts with the Opt tag whatever ran before
        // it. With UMID kind 1 that means mode 2 of the judge.
        MetaLibTestAccess::resetPlatformInfo();
        mehftest::storeOptPlatform();
    }
    void TearDown() override {
        // ImportAfterLibraryStart does not use this fixture and expects to find no parameters when
        // it gives none, so nothing may stay behind.
        MetaLibTestAccess::resetPlatformInfo();
        lib_.reset();
    }
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
};

mxfsynth::UL ul(const char* name) { return mxfsynth::tables::label(name); }

// The description is not changed, so a test can import the same one twice, for example with UMID
// kind 2 and then 1. Only kind 2 makes the header pass check the source's UMID.
ClipImport importDescription(const mxfsynth::FileDescription& d, std::int32_t umidKind = 1) {
    ClipImport r;
    r.bytes = mxfsynth::build(d).bytes;
    mehftest::runImport(r, umidKind);
    return r;
}

ClipImport importPreset(PresetId id, const mxfsynth::PresetOptions& o = {}) {
    return importDescription(mxfsynth::makePreset(id, o));
}

// The bit count is captured by value, because the edit runs later, when makePreset builds the
// clip.
std::function<void(mxfsynth::ClipModel&)> soundBits(std::uint32_t bits) {
    return [bits](mxfsynth::ClipModel& clip) {
        for (mxfsynth::EssenceTrack& t : clip.tracks)
            if (t.sound) t.sound->quantizationBits = bits;
    };
}

// The fps field holds the engine's rate code: in the rows below 2 is 25i, 3 is 29.97i and 5 is
// 50p.
struct FamilyCase {
    const char* what;
    PresetId preset;
    std::function<void(mxfsynth::PresetOptions&)> options;
    std::int32_t hdr, codec, fps, channels, bits;
    std::int32_t pack = 0;  // header pack code; the footer pack's is its remapped form
};

// Every codec family the engine names, as the synthesiser writes it, through the whole import.
TEST_F(Import, FamiliesFillTheCommonArea) {
    auto none = [](mxfsynth::PresetOptions&) {};
    const FamilyCase cases[] = {
        {"D-10 50 4x24", PresetId::D10_50_625i25, none, MEHF_W_TEMPLATE_ITEM, 8, 2, 4, 24},
        {"D-10 50 8x16", PresetId::D10_50_625i25,
         [](mxfsynth::PresetOptions& o) {
             // Eight channels of 16 bits are the other layout tried for D-10, next to the preset's
             // four of 24; the judge accepts both for codecs 6 to 8.
             o.channels = 8;
             o.editClip = soundBits(16);
         },
         MEHF_W_TEMPLATE_ITEM, 8, 2, 8, 16},
        {"D-10 30", PresetId::D10_30_625i25, none, MEHF_W_TEMPLATE_ITEM, 6, 2, 4, 24},
        {"MPEG-2 422 1920 50M", PresetId::Mpeg2HD_1080i25, none, MEHF_W_TEMPLATE_ITEM, 20, 2, 8, 24},
        {"MPEG-2 422 1280 50M 50p", PresetId::Mpeg2HD_720p50, none, MEHF_W_TEMPLATE_ITEM, 23, 5, 8, 24},
        {"MPEG-2 MP 1920 35M", PresetId::Mpeg2HD420_1080i25,
         [](mxfsynth::PresetOptions& o) { o.editClip = soundBits(16); }, MEHF_W_TEMPLATE_ITEM, 25, 2, 4, 16},
        {"DV 625 4x16", PresetId::Dv_625i25,
         [](mxfsynth::PresetOptions& o) {
             o.channels = 4;
             o.index = mxfsynth::IndexPlacement::HeaderCBE;
             o.editClip = soundBits(16);
         },
         MEHF_W_TEMPLATE_ITEM, 5, 2, 4, 16, MEHF_W_VERSION},  // minor version 3 is for the HD codecs
        {"DV 525 4x16", PresetId::Dv_625i25,
         [](mxfsynth::PresetOptions& o) {
             o.channels = 4;
             o.index = mxfsynth::IndexPlacement::HeaderCBE;
             // Only this row sets a rate of its own, and the loop uses that to tell the 525-line
             // case from the 625-line one.
             o.editRate = mxfsynth::Rational{30000, 1001};
             o.editClip = soundBits(16);
         },
         MEHF_W_TEMPLATE_ITEM, 3, 3, 4, 16, MEHF_W_VERSION},
    };
    for (const FamilyCase& c : cases) {
        mxfsynth::PresetOptions o;
        // The options have to be filled before makePreset, which reads them; the label change
        // further down works on the finished description instead.
        c.options(o);
        mxfsynth::FileDescription d = mxfsynth::makePreset(c.preset, o);
        // The preset writes the 625-line container label whatever the rate is. The 29.97 row
        // replaces it, so that label and rate agree and the codec comes out as 3 instead of 5.
        if (c.preset == PresetId::Dv_625i25 && o.editRate) relabel(d, "EC.DV_IEC_625", "060e2b34040101010d01030102020101");
        ClipImport r = importDescription(d);
        const MehfCommon& m = r.afterHeader;
        EXPECT_EQ(r.hpp, c.pack) << c.what;
        EXPECT_EQ(r.hdr, c.hdr) << c.what;
        EXPECT_EQ(m.videoCodec, c.codec) << c.what;
        EXPECT_EQ(m.fps, c.fps) << c.what;
        EXPECT_EQ(m.audioChannels, c.channels) << c.what;
        EXPECT_EQ(m.bitsPerSample[0], c.bits) << c.what;
        // The D-10 and DV presets give aspect code 2, the HD presets 3.
        EXPECT_EQ(m.aspect, c.preset == PresetId::D10_50_625i25 || c.preset == PresetId::D10_30_625i25 ||
                                    c.preset == PresetId::Dv_625i25
                                ? 2
                                : 3)
            << c.what;
        EXPECT_EQ(m.headerImportValid, 1) << c.what;
        EXPECT_GT(m.duration, 0) << c.what;
        EXPECT_EQ(m.formatKind, 1) << c.what;
        // The version warning of the DV header pack shows up in the footer pack as
        // MEHF_W_FOOTER_INCOMPLETE; a clean header pack goes with a footer code of 0.
        EXPECT_EQ(r.fpp, c.pack ? MEHF_W_FOOTER_INCOMPLETE : 0) << c.what;
        EXPECT_EQ(r.ftr, 1) << c.what;  // the synthesiser's footers carry no metadata: 512 bytes end it
    }
    // The synthesiser's proxy keeps a 512-byte index area; the recording format's is 57,856 bytes.
    EXPECT_EQ(importPreset(PresetId::Proxy).hpp, MEHF_E_INDEX_BYTES);
}

struct HdCase {
    const char* coding;
    std::uint32_t width, bitRate;
    std::int32_t codec;  // 0: no row, the pass ends with -40200
    std::int32_t judged = 0;  // the judge's finding at 25i
};

// Coding label, bit rate and width decide the codec together: 1920 at 35 Mbit/s is 25 under the MP
// label but 17 under the 422P one. The judge then refuses 12 and 17 as codecs, and 23, 24 and 27
// because they do not go with 25i.
TEST_F(Import, Mpeg2HdCodecsByCodingRateAndWidth) {
    const HdCase cases[] = {
        {"PEC.MPEG2_MP_HL_LongGOP", 1440, 17500000, 11},
        {"PEC.MPEG2_MP_HL_LongGOP", 1280, 25000000, 27, MEHF_J_CODEC_FPS},
        {"PEC.MPEG2_MP_HL_LongGOP", 1440, 25000000, 12, MEHF_J_CODEC},
        {"PEC.MPEG2_MP_HL_LongGOP", 1280, 35000000, 24, MEHF_J_CODEC_FPS},
        {"PEC.MPEG2_MP_HL_LongGOP", 1440, 35000000, 13},
        {"PEC.MPEG2_MP_HL_LongGOP", 1920, 35000000, 25},
        {"PEC.MPEG2_MP_HL_LongGOP", 1920, 50000000, 0},
        {"PEC.MPEG2_422P_HL_LongGOP", 1920, 35000000, 17, MEHF_J_CODEC},
        {"PEC.MPEG2_422P_HL_LongGOP", 1280, 50000000, 23, MEHF_J_CODEC_FPS},
        {"PEC.MPEG2_422P_HL_LongGOP", 1920, 50000000, 20},
        {"PEC.MPEG2_422P_HL_LongGOP", 1440, 50000000, 0},
    };
    for (const HdCase& c : cases) {
        mxfsynth::PresetOptions o;
        o.editClip = forPicture([&](mxfsynth::PictureTrack& p) {
            p.pictureEssenceCoding = ul(c.coding);
            // The three widths change together, so the descriptor does not contradict itself and
            // only the codec choice is under test.
            p.storedWidth = p.sampledWidth = p.displayWidth = c.width;
            p.mpeg->bitRate = c.bitRate;
        });
        ClipImport r = importPreset(PresetId::Mpeg2HD_1080i25, o);
        EXPECT_EQ(r.afterHeader.videoCodec, c.codec) << c.coding << " " << c.width << " " << c.bitRate;
        // A clip without a codec row fails in the parse, before the judge. Its codec 0 can still
        // be read, because the results are copied on failure too.
        if (c.codec == 0) EXPECT_EQ(r.hdr, MEHF_E_OTHER) << c.width;
        else if (c.judged) EXPECT_EQ(r.hdr, c.judged) << c.width;
        else EXPECT_FALSE(mehfIsError(r.hdr)) << c.width << " " << r.hdr;
    }
}

// AVC-Intra as the recording format carries it: in an MPEG video descriptor without the MPEG-2 items.
std::function<void(mxfsynth::ClipModel&)> avcIntra(const char* coding, std::uint32_t width, std::uint8_t layout) {
    // The edit outlives this call, so it captures by value. For the coding label that copies only
    // the pointer, and the string has to live until the clip is built, as the literals in the
    // table do.
    return forPicture([=](mxfsynth::PictureTrack& p) {
        p.kind = mxfsynth::PictureDescriptorKind::MPEG;
        p.mpeg.reset();
        p.pictureEssenceCoding = ul(coding);
        p.storedWidth = p.sampledWidth = p.displayWidth = width;
        p.frameLayout = layout;
    });
}

TEST_F(Import, AvcIntraClasses) {
    struct Case {
        const char* what;
        PresetId preset;
        // An empty rate leaves the one the preset brings.
        std::optional<mxfsynth::Rational> rate;
        const char* coding;
        std::uint32_t width;
        // The frame layout is 0 in the progressive rows and 1 in the interlaced ones. Together
        // with its label it makes 25 frames per second come out as rate code 7 for 25p and 2 for
        // 25i.
        std::uint8_t layout;
        std::int32_t codec, fps, hdr;
        bool cdci = false;  // the standard CDCI descriptor in place of the MPEG video descriptor
    };
    const mxfsynth::Rational ntsc{30000, 1001};
    // At 50p the width alone separates codec 68 at 1280 from 33 at 1920. The 29.97p row has a
    // valid rate code, 8, but no codec for it, so the header ends in MEHF_E_OTHER.
    const Case cases[] = {
        {"class 100 1920 25i", PresetId::AvcIntra100_1080i25, {}, "PEC.AVCI100_1080i25", 1920, 1, 29, 2, 0},
        {"class 50 1440 25i", PresetId::AvcIntra50_1080i25, {}, "PEC.AVCI50_1080i25", 1440, 1, 28, 2, 0},
        {"class 100 1280 50p", PresetId::AvcIntra100_1080i25, mxfsynth::Rational{50, 1}, "PEC.AVCI100_720p50", 1280,
         0, 68, 5, 0},
        {"class 100 1920 50p", PresetId::AvcIntra100_1080i25, mxfsynth::Rational{50, 1}, "PEC.AVCI100_1080p25", 1920,
         0, 33, 5, 0},
        {"class 100 1280 29.97p", PresetId::AvcIntra100_1080i25, mxfsynth::Rational{30000, 1001},
         "PEC.AVCI100_720p50", 1280, 0, 0, 8, MEHF_E_OTHER},
        {"CDCI class 100 1920 25i", PresetId::AvcIntra100_1080i25, {}, "PEC.AVCI100_1080i25", 1920, 1, 29, 2, 0, true},
        {"CDCI class 100 1920 29.97i", PresetId::AvcIntra100_1080i25, ntsc, "PEC.AVCI100_1080i2997", 1920, 1, 29, 3, 0,
         true},
        {"CDCI class 100 1920 25p", PresetId::AvcIntra100_1080i25, {}, "PEC.AVCI100_1080p25", 1920, 0, 29, 7, 0, true},
        {"CDCI class 100 1280 50p", PresetId::AvcIntra100_1080i25, mxfsynth::Rational{50, 1}, "PEC.AVCI100_720p50",
         1280, 0, 68, 5, 0, true},
        {"CDCI class 50 1440 25i", PresetId::AvcIntra50_1080i25, {}, "PEC.AVCI50_1080i25", 1440, 1, 28, 2, 0, true},
        {"CDCI class 50 1440 29.97i", PresetId::AvcIntra50_1080i25, ntsc, "PEC.AVCI50_1080i2997", 1440, 1, 28, 3, 0,
         true},
        // The coding label decides, never the descriptor kind: a D-10 label names no AVC codec.
        {"CDCI D-10 label", PresetId::AvcIntra100_1080i25, {}, "PEC.D10_50_625", 1920, 1, 0, 2, MEHF_E_OTHER, true},
        {"CDCI class 100 at 1440", PresetId::AvcIntra100_1080i25, {}, "PEC.AVCI100_1080i25", 1440, 1, 0, 2,
         MEHF_E_OTHER, true},
    };
    for (const Case& c : cases) {
        mxfsynth::PresetOptions o;
        o.editRate = c.rate;
        // The CDCI rows keep the descriptor the preset wrote and change only label, widths and
        // layout; the others are turned into an MPEG video descriptor by avcIntra.
        o.editClip = c.cdci ? forPicture([&](mxfsynth::PictureTrack& p) {
            p.pictureEssenceCoding = ul(c.coding);
            p.storedWidth = p.sampledWidth = p.displayWidth = c.width;
            p.frameLayout = c.layout;
        })
                            : avcIntra(c.coding, c.width, c.layout);
        ClipImport r = importPreset(c.preset, o);
        EXPECT_EQ(r.afterHeader.videoCodec, c.codec) << c.what;
        EXPECT_EQ(r.afterHeader.fps, c.fps) << c.what;
        // An expected 0 stands for any code that is no error, so a warning passes too.
        if (c.hdr == 0) EXPECT_FALSE(mehfIsError(r.hdr)) << c.what << " " << r.hdr;
        else EXPECT_EQ(r.hdr, c.hdr) << c.what;
    }
}

// Returns the first set of that name inside d itself, so changes through the pointer change the
// description; null when there is none.
mxfsynth::MetadataSet* findSet(mxfsynth::FileDescription& d, const std::string& name) {
    for (mxfsynth::MetadataSet& s : d.headerSets)
        if (s.name == name) return &s;
    return nullptr;
}

// Removes the first property with the tag and returns at once, because the iterator is no longer
// valid after the erase. A tag that is not there changes nothing.
void eraseProperty(mxfsynth::MetadataSet& s, std::uint16_t tag) {
    for (auto it = s.properties.begin(); it != s.properties.end(); ++it)
        if (it->tag == tag) {
            s.properties.erase(it);
            return;
        }
}

TEST_F(Import, D10WithoutPrefaceContainersTracesAndFails) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
    // Tag 0x3B0A is the Preface's list of essence containers. The containers named elsewhere in
    // the file stay, so only the metadata loses them.
    eraseProperty(*findSet(d, "Preface"), 0x3B0A);
    ClipImport r = importDescription(d);
    EXPECT_EQ(r.hdr, MEHF_E_OTHER);
    // MEHF_E_OTHER has several causes, among them missing platform parameters; the trace shows
    // that the header failed for the intended one.
    EXPECT_TRUE(diag_.traced("mxfImpSetMxfImpHmResult() fps or video_codec difference"));
    EXPECT_EQ(r.afterHeader.headerImportValid, 0);
    EXPECT_EQ(r.afterHeader.duration, 10);  // the results are copied all the same
}

TEST_F(Import, ClipFormatJudge) {
    struct Case {
        const char* what;
        PresetId preset;
        std::function<void(mxfsynth::PresetOptions&)> options;
        std::int32_t hdr;
    };
    const Case cases[] = {
        {"59.94p odd duration", PresetId::Mpeg2HD_720p50,
         [](mxfsynth::PresetOptions& o) {
             o.editRate = mxfsynth::Rational{60000, 1001};
             // This rate counts as a high one, where the judge wants an even duration: 23 frames
             // are refused, and the next row passes with 24. The parser's warning then remains,
             // since the judge found nothing.
             o.frames = 23;
         },
         MEHF_J_DURATION},
        {"59.94p even duration", PresetId::Mpeg2HD_720p50,
         [](mxfsynth::PresetOptions& o) {
             o.editRate = mxfsynth::Rational{60000, 1001};
             o.frames = 24;
         },
         MEHF_W_TEMPLATE_ITEM},
        {"D-10 at 50p", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::PresetOptions& o) { o.editClip = forPicture([](mxfsynth::PictureTrack& p) { p.storedWidth = 1920; }); },
         MEHF_W_TEMPLATE_ITEM},
        {"44.1 kHz sound", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::PresetOptions& o) {
             o.editClip = [](mxfsynth::ClipModel& clip) {
                 for (auto& t : clip.tracks)
                     if (t.sound) t.sound->samplingRate = {44100, 1};
             };
         },
         MEHF_J_SAMPLING_RATE},
        {"mixed bits", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::PresetOptions& o) {
             // The first sound track gets 16 bits and the rest 24. Either size is allowed by
             // itself, so the finding comes from comparing the second channel with the first.
             o.editClip = [](mxfsynth::ClipModel& clip) {
                 bool first = true;
                 for (auto& t : clip.tracks)
                     if (t.sound) {
                         t.sound->quantizationBits = first ? 16 : 24;
                         first = false;
                     }
             };
         },
         MEHF_J_AUDIO_BITS},
    };
    for (const Case& c : cases) {
        mxfsynth::PresetOptions o;
        c.options(o);
        EXPECT_EQ(importPreset(c.preset, o).hdr, c.hdr) << c.what;
    }
}

TEST_F(Import, JudgeNeedsPlatformParametersExceptForRaw) {
    // Takes away what SetUp stored. The judge then has no parameters and answers MEHF_E_OTHER for
    // a clip that otherwise imports with a warning.
    MetaLibTestAccess::resetPlatformInfo();
    EXPECT_EQ(importPreset(PresetId::Mpeg2HD_1080i25).hdr, MEHF_E_OTHER);
    // RAW in a generic picture descriptor of the private coding class: codec 71 is never judged.
    mxfsynth::PresetOptions o;
    o.index = mxfsynth::IndexPlacement::HeaderCBE;
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Raw, o);
    mxfsynth::MetadataSet* pic = findSet(d, "RGBAEssenceDescriptor");
    ASSERT_NE(pic, nullptr);
    // The set key tells the descriptor kinds apart, so changing this one byte turns the RGBA
    // descriptor into the generic picture one while its properties stay.
    pic->key[14] = 0x27;
    // Tag 0x3203 is the stored width, a four-byte number with the high byte first: 0x0810 is 8 *
    // 256 + 16 = 2064.
    for (mxfsynth::Property& p : pic->properties)
        if (p.tag == 0x3203) p.value = {0x00, 0x00, 0x08, 0x10};  // 2064
    const std::uint8_t coding[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0E, 0x06, 0x04, 0x01, 0x02, 0x04, 0x02, 0x01};
    for (mxfsynth::Property& p : pic->properties)
        if (p.tag == 0x3201) p.value.assign(coding, coding + 16);
    ClipImport r = importDescription(d);
    EXPECT_EQ(r.hpp, 0);
    EXPECT_FALSE(mehfIsError(r.hdr)) << r.hdr;
    // The judge is skipped because of the pack's codec; the metadata pass gives the common area a
    // codec of its own, so 63 and not 71 is read here.
    EXPECT_EQ(r.afterHeader.videoCodec, 63);
    EXPECT_EQ(r.afterHeader.aspect, 5);
}

// The recording flow stores no platform parameters itself: they come with the library start.
TEST(ImportAfterLibraryStart, PlatformParametersComeFromTheStart) {
    const MxfPlatformParams writer{1, 0x305, {0, 'O', 0, 'p', 0, 't', 0, ' '}, {0, '2', 0, '.', 0, '0', 0, '0'}};
    // The first round starts the library without parameters and the second with them. The area is
    // made anew in each round, so the second start does not build on the first.
    for (const MxfPlatformParams* given : {static_cast<const MxfPlatformParams*>(nullptr), &writer}) {
        MetaLibArea lib(1 << 20, given);
        mehftest::Diagnostics diag;
        std::int32_t kind = 0, version = 0;
        std::uint8_t first[8] = {}, second[8] = {};
        EXPECT_EQ(mxfGetPlatformInfo(&kind, &version, first, second), given ? 0 : -1);
        // The same clip shows both outcomes: the judge fails it without parameters and leaves the
        // parser's warning with them.
        EXPECT_EQ(importPreset(PresetId::Mpeg2HD_1080i25).hdr, given ? MEHF_W_TEMPLATE_ITEM : MEHF_E_OTHER);
        if (!given) continue;
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(version, 0x305);
        EXPECT_EQ(std::memcmp(first, writer.firstTag, 8), 0);
        EXPECT_EQ(std::memcmp(second, writer.secondTag, 8), 0);
    }
}

TEST_F(Import, FootersWithMetadata) {
    struct Case {
        mxfsynth::PartitionStatus status;
        std::int32_t fpp;
    };
    for (const Case& c : {Case{mxfsynth::PartitionStatus::ClosedComplete, 0},
                          Case{mxfsynth::PartitionStatus::ClosedIncomplete, MEHF_W_FOOTER_INCOMPLETE}}) {
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
        // With metadata the footer is longer than its 512-byte pack area, which is what lets
        // runImport go on to the footer metadata pass.
        d.partitions.back().headerMetadata = true;
        d.partitions.back().status = c.status;
        ClipImport r = importDescription(d);
        EXPECT_EQ(r.fpp, c.fpp);
        EXPECT_EQ(r.ftr, 0);  // the footer metadata's warnings count as success
        // Read from the live common area and not from afterHeader: the footer passes have written
        // these fields again, and they must still agree with the header.
        EXPECT_EQ(r.info->common.videoCodec, 8);
        EXPECT_EQ(r.info->common.duration, 10);
    }
}

// Declared here because the UMID test uses it before its definition further down.
mxfsynth::FileDescription clipWrappedAudio();

// With UMID kind 2 the source's material package UMID carries material type 0x08 when the clip is
// clip-wrapped audio and 0x0D otherwise; the set import and the entry point hold the same rule.
TEST_F(Import, UmidKindTwoMaterialTypeFollowsTheFormatKind) {
    struct Case {
        const char* what;
        std::function<mxfsynth::FileDescription()> make;
        std::uint8_t type;
        bool accepted;
    };
    auto d10 = [] { return mxfsynth::makePreset(PresetId::D10_50_625i25); };
    const Case cases[] = {
        {"D-10, 0x0D", d10, 0x0D, true},
        {"D-10, 0x08", d10, 0x08, false},
        {"clip-wrapped audio, 0x08", clipWrappedAudio, 0x08, true},
        {"clip-wrapped audio, 0x0D", clipWrappedAudio, 0x0D, false},
    };
    for (const Case& c : cases) {
        mxfsynth::FileDescription d = c.make();
        // Tag 0x4401 is the package's UMID, and its byte 10 holds the material type. Nothing else
        // changes, so a refusal can only come from that byte.
        for (mxfsynth::Property& p : findSet(d, "MaterialPackage")->properties)
            if (p.tag == 0x4401) p.value[10] = c.type;
        ClipImport r = importDescription(d, 2);
        if (c.accepted) EXPECT_FALSE(mehfIsError(r.hdr)) << c.what << " " << r.hdr;
        else EXPECT_EQ(r.hdr, MEHF_E_UMID) << c.what;
        // The same description is imported again with kind 1, which shows that the refused rows
        // are otherwise whole.
        EXPECT_FALSE(mehfIsError(importDescription(d, 1).hdr)) << c.what;  // kind 1 never checks it
    }
}

TEST_F(Import, UmidKindTwoChecksTheSourceUmid) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
    ClipImport ok = importDescription(d, 2);
    EXPECT_FALSE(mehfIsError(ok.hdr)) << ok.hdr;
    for (mxfsynth::Property& p : findSet(d, "MaterialPackage")->properties)
        if (p.tag == 0x4401) p.value[13] = 1;  // an instance number
    EXPECT_EQ(importDescription(d, 2).hdr, MEHF_E_UMID);
    EXPECT_FALSE(mehfIsError(importDescription(d, 1).hdr));
}

TEST_F(Import, EntryPointsRefuseAMissingRecordOrArea) {
    EXPECT_EQ(mehfAsImportParseHpp(0, nullptr), MEHF_E_NOT_READY);
    EXPECT_EQ(mehftest::Diagnostics::errors().size(), 1u);
    // A new record has neither a source nor a general area address, so it is refused by both kinds
    // of entry point.
    auto info = std::make_unique<_MehfInfo>();
    EXPECT_EQ(mehfAsImportParseHdrMtdIdx(0, info.get()), MEHF_E_NOT_READY);
    EXPECT_EQ(mehfAsImportParseGenMtd(0, info.get(), nullptr), MEHF_E_NOT_READY);
    // A refused call returns before finish, so the last result keeps its initial 0.
    EXPECT_EQ(info->common.lastResult, 0);
}

TEST_F(Import, GeneralMetadataAreaIsCheckedAgainstTheClip) {
    ClipImport r = importPreset(PresetId::D10_50_625i25);
    const MehfCommon& c = r.afterHeader;
    // A second, empty record is used on purpose: the general pass needs no header import in its
    // own record, only the area and the clip parameters.
    auto general = std::make_unique<_MehfInfo>();
    // The header metadata of the built file serves as the general area. It starts behind the
    // 512-byte pack area and is as long as the pack said.
    general->common.genAreaAdrs = r.bytes.data() + 512;
    general->common.genAreaSize = c.headerByteCount;
    MehfClipParam p = mehftest::footerParam(c);
    p.umidKind = 1;
    // The synthesiser's body SID is 1, the recording format's 2: the consistency check refuses it.
    EXPECT_EQ(mehfAsImportParseGenMtd(0, general.get(), &p), MEHF_E_OTHER);
    // The clip's own aspect code is 2, so the parameters now disagree with it. The area address is
    // not set again, because the common area keeps it between calls.
    p.aspect = 3;
    EXPECT_EQ(mehfAsImportParseGenMtd(0, general.get(), &p), MEHF_E_OTHER);
    EXPECT_EQ(general->common.gmetaRegHeld, 0);
}

TEST_F(Import, HostileHeaders) {
    // Header byte count past the bytes given.
    {
        ClipImport r;
        r.bytes = mxfsynth::build(mxfsynth::makePreset(PresetId::D10_50_625i25)).bytes;
        MehfCommon& c = r.info->common;
        c.umidKind = 1;
        c.srcAdrs = r.bytes.data();
        c.srcSize = 512;
        ASSERT_EQ(mehfAsImportParseHpp(0, r.info.get()), 0);
        c.srcAdrs = r.bytes.data() + 512;
        // The pack was read whole and announces far more than 100 bytes of metadata; the parse has
        // to notice this from the size it is given.
        c.srcSize = 100;
        EXPECT_EQ(mehfAsImportParseHdrMtdIdx(0, r.info.get()), MEHF_E_LENGTH);
    }
    // A million empty sets behind the primer.
    {
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
        ClipImport r;
        r.bytes = mxfsynth::build(d).bytes;
        // The offset is 512 + 16 + 4 + 8 = 540, so 28 bytes of the primer are taken over and its
        // entries are left behind.
        const std::size_t primerEnd = 512 + 16 + 4 + 8;  // the primer's key, length and batch header only
        std::vector<std::uint8_t> many(r.bytes.begin(), r.bytes.begin() + 512);
        std::vector<std::uint8_t> primer(r.bytes.begin() + 512, r.bytes.begin() + static_cast<std::ptrdiff_t>(primerEnd));
        // 0x83 announces a BER length in the next three bytes, here 00 00 08: the value is the
        // 8-byte batch header alone. The batch count in bytes 20 to 23 then ends in 0.
        primer[16] = 0x83;
        primer[17] = primer[18] = 0;
        primer[19] = 8;
        primer[20 + 3] = 0;  // no entries
        many.insert(many.end(), primer.begin(), primer.end());
        // The smallest possible KLV, a fill key followed by the length 0, 17 bytes in all. A
        // million of them and the 28 primer bytes make a header of 17,000,028 bytes.
        const std::uint8_t fillKlv[17] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03,
                                          0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00};
        for (int i = 0; i < 1000000; ++i) many.insert(many.end(), fillKlv, fillKlv + 17);
        MehfCommon& c = r.info->common;
        c.umidKind = 1;
        c.srcAdrs = r.bytes.data();
        c.srcSize = 512;
        ASSERT_EQ(mehfAsImportParseHpp(0, r.info.get()), 0);
        // The pack was parsed from the unchanged file, so its byte count is too small. It is
        // replaced in the common area and in the parser's header record, which keeps its own copy.
        c.headerByteCount = static_cast<std::int32_t>(many.size() - 512);
        r.info->imp.header.res.pack.headerByteCount = c.headerByteCount;
        c.srcAdrs = many.data() + 512;
        c.srcSize = c.headerByteCount;
        EXPECT_EQ(mehfAsImportParseHdrMtdIdx(0, r.info.get()), MEHF_E_LENGTH);
    }
    // Every cut of a header partition ends in a code.
    mxfsynth::Bytes whole = mxfsynth::build(mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25)).bytes;
    // A step of 61 shares no factor with the 512-byte areas, so the cuts fall inside keys, lengths
    // and values and not only on borders. The first one leaves no bytes at all.
    for (std::size_t cut = 0; cut < 12288; cut += 61) {
        ClipImport r;
        r.bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        mehftest::runImport(r);
        // Below 11,776 bytes a cut must end in an error or before the metadata pass; from there on
        // a full import is allowed as well.
        EXPECT_TRUE(cut >= 11776 || mehfIsError(r.hpp) || mehfIsError(r.hdr) || r.hdr == 1) << cut;
    }
}

}  // namespace

namespace {

mxfsynth::FileDescription clipWrappedAudio() {
    mxfsynth::PresetOptions o;
    o.channels = 1;
    o.editClip = [](mxfsynth::ClipModel& clip) {
        const mxfsynth::UL clipWrapped = mxfsynth::ulFromHex("060e2b34040101010d01030102060400");
        // Picture and other tracks are dropped by collecting changed copies of the sound tracks
        // and putting them in place of the whole list.
        std::vector<mxfsynth::EssenceTrack> sound;
        for (auto& t : clip.tracks)
            if (t.sound) {
                t.sound->kind = mxfsynth::SoundDescriptorKind::AES3;
                t.sound->essenceContainer = clipWrapped;
                sound.push_back(t);
            }
        clip.tracks = sound;
        clip.essenceContainers = {clipWrapped};
        clip.multipleDescriptor = false;
    };
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25, o);
    // The description has its own container list beside the clip's. Both must name the
    // clip-wrapped label, or the file would still announce the containers of the video preset.
    d.essenceContainers = {mxfsynth::ulFromHex("060e2b34040101010d01030102060400")};
    // Minor version 3 is meant for the HD codecs; the preset is one of those, but what is left of
    // it here is sound alone.
    d.minorVersion = 2;
    return d;
}

// A picture descriptor item shorter than its width has lost bytes: the header is refused instead
// of the item being written back padded with zeros.
TEST_F(Import, ShortPictureItemsAreRefused) {
    const struct {
        const char* what;
        std::uint16_t tag;
        // The whole items take 4 bytes for a stored size, 8 for the aspect ratio and 16 for the
        // line map: an 8-byte batch header and two lines of 4. Cut to 12, the map still has its
        // header and one line.
        std::size_t length;
    } rows[] = {
        {"empty StoredHeight", 0x3202, 0},
        {"three-byte StoredWidth", 0x3203, 3},
        {"seven-byte AspectRatio", 0x320E, 7},
        {"two-line VideoLineMap cut to 12 bytes", 0x320D, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25);
        bool cut = false;
        for (mxfsynth::MetadataSet& set : d.headerSets)
            if (mxfsynth::Property* p = set.name.find("Descriptor") != std::string::npos ? set.find(row.tag) : nullptr) {
                p->value.resize(row.length);
                cut = true;
            }
        // Without this a row whose tag matches no descriptor would import an undamaged header.
        ASSERT_TRUE(cut);
        const ClipImport r = importDescription(d);
        EXPECT_EQ(r.hdr, MEHF_E_LENGTH);
    }
    // The whole items import.
    EXPECT_FALSE(mehfIsError(importPreset(PresetId::Mpeg2HD_1080i25).hdr));
}

// The batches the new headers copy: a count and element size that do not fill the value are a
// damaged header, refused instead of being written into the recorded files.
TEST_F(Import, DamagedBatchHeadersAreRefused) {
    // Makes an edit that adds a batch item to each AES3 descriptor. The value is an 8-byte header,
    // count and element size with the high byte first, then the elements filled with 0x85: one
    // element of 24 bytes gives 32 bytes.
    const auto channelStatus = [](std::uint16_t tag, const char* ul, std::size_t elements, std::size_t size) {
        return [=](mxfsynth::FileDescription& d) {
            for (mxfsynth::MetadataSet& set : d.headerSets)
                if (set.name == "AES3AudioDescriptor") {
                    mxfsynth::Bytes v(8 + elements * size, 0x85);
                    for (int i = 0; i < 4; ++i) {
                        v[i] = static_cast<std::uint8_t>(elements >> (24 - 8 * i));
                        v[4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
                    }
                    set.properties.push_back({tag, mxfsynth::ulFromHex(ul), v});
                }
        };
    };
    const auto fixedStatus = channelStatus(0x3D11, "060e2b34010101050402050103000000", 1, 24);
    const auto statusMode = channelStatus(0x3D10, "060e2b34010101050402050102000000", 1, 1);
    const struct {
        const char* what;
        std::function<void(mxfsynth::FileDescription&)> add;  // an item the preset does not write
        std::uint16_t tag;
        // A row with count, size and length all 0 means one more than the count already in the
        // item.
        std::uint32_t count, size;  // written over the batch header; size 0 keeps the item's
        std::size_t length = 0;     // 0 keeps the value's length
    } rows[] = {
        {"VideoLineMap counting 0xFFFFFFFF in 16 bytes", {}, 0x320D, 0xFFFFFFFF, 0},
        {"VideoLineMap of 3 entries in 16 bytes", {}, 0x320D, 3, 0},
        {"FixedChannelStatusData counting 0xFFFFFFFF in 32 bytes", fixedStatus, 0x3D11, 0xFFFFFFFF, 0},
        {"FixedChannelStatusData of 2 entries in 32 bytes", fixedStatus, 0x3D11, 2, 0},
        {"ChannelStatusMode counting 2 in 9 bytes", statusMode, 0x3D10, 2, 0},
        {"Identifications of 2 in one entry's bytes", {}, 0x3B06, 2, 0},
        {"Packages of element size 15", {}, 0x1901, 0, 15},
        {"Tracks counting 0xFFFFFFFF", {}, 0x4403, 0xFFFFFFFF, 0},
        {"SubDescriptorUIDs counting one more", {}, 0x3F01, 0, 0},
        {"a batch of 4 bytes, no header", {}, 0x4403, 0, 0, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25);
        if (row.add) row.add(d);
        bool damaged = false;
        for (mxfsynth::MetadataSet& set : d.headerSets) {
            mxfsynth::Property* p = set.find(row.tag);
            // Only the first set that has the item is damaged, so one bad batch must be enough to
            // refuse the header.
            if (!p || damaged) continue;
            // The batch header is read and written in place below, so the item must have its 8
            // bytes before any row cuts it.
            ASSERT_GE(p->value.size(), 8u);
            std::uint32_t count = row.count;
            if (row.count == 0 && row.size == 0 && row.length == 0)
                count = ((p->value[0] << 24) | (p->value[1] << 16) | (p->value[2] << 8) | p->value[3]) + 1;
            for (int i = 0; i < 4; ++i) {
                if (count != 0) p->value[i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
                if (row.size != 0) p->value[4 + i] = static_cast<std::uint8_t>(row.size >> (24 - 8 * i));
            }
            // The cut comes last, because the loop above still writes into the first 8 bytes.
            if (row.length != 0) p->value.resize(row.length);
            damaged = true;
        }
        ASSERT_TRUE(damaged);
        EXPECT_EQ(importDescription(d).hdr, MEHF_E_LENGTH);
    }
    // Whole batches, the added ones too, import.
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25);
    // Both added items are imported undamaged, which shows that the refusals above come from the
    // damage and not from the items.
    fixedStatus(d);
    statusMode(d);
    EXPECT_FALSE(mehfIsError(importDescription(d).hdr));
}

TEST_F(Import, ClipWrappedAudio) {
    ClipImport r = importDescription(clipWrappedAudio());
    EXPECT_EQ(r.hpp, 0);
    EXPECT_FALSE(mehfIsError(r.hdr)) << r.hdr;
    const MehfCommon& c = r.afterHeader;
    EXPECT_EQ(c.videoCodec, 1);
    // Format kind 2 makes the judge return after the sound checks; codec 1 is not in its list of
    // picture codecs and would be refused otherwise.
    EXPECT_EQ(c.formatKind, 2);
    EXPECT_EQ(c.fps, 7);
    // The two result UMIDs differ in the material type: this one says 0x0D, while the copy has
    // 0x08, the type that clip-wrapped audio carries.
    EXPECT_EQ(c.resultUmid[10], 0x0D);
    EXPECT_EQ(c.resultUmidCopy[10], 0x08);
    EXPECT_EQ(c.samplingRate[0], 48000);
}

}  // namespace

namespace {

// Damaged copies of a header partition (bytes overwritten at repeatable places) end in codes.
TEST_F(Import, DamagedHeadersEndInCodes) {
    mxfsynth::Bytes whole = mxfsynth::build(mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25)).bytes;
    // Without the rest of the file, all damage falls into the header partition instead of being
    // spread over the essence.
    whole.resize(std::min<std::size_t>(whole.size(), 12288));
    // A fixed seed and an own generator give the same damage in every run, so a failing round can
    // be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    int errors = 0;
    for (int round = 0; round < 1500; ++round) {
        ClipImport r;
        r.bytes = whole;
        // Up to four bytes change in a round. Places may coincide and a byte may get its old
        // value, so a round can also leave the header usable.
        for (int k = 0; k < 4; ++k) r.bytes[next() % r.bytes.size()] = static_cast<std::uint8_t>(next());
        mehftest::runImport(r);
        if (mehfIsError(r.hpp) || mehfIsError(r.hdr)) ++errors;
        // The lists are shared by all rounds and would otherwise grow through 1,500 imports.
        mehftest::Diagnostics::errors().clear();
        mehftest::Diagnostics::traces().clear();
    }
    // Coming through all rounds is the real test; this only shows that some of the damage was
    // noticed.
    EXPECT_GT(errors, 0);
}

}  // namespace
