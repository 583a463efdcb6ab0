// Verdicts of files the check finds errors in, through the public checker: an error that no
// summary row routes leaves the file at Warning, its row naming the error, beside sound files at
// OK; a picture the clip cannot hold (a D-10 picture the parser cannot read or of another family,
// a long-GOP picture of another size or chroma than the descriptor's or its own profile's, an
// AVC-Intra access unit of another class or scan) is an illegal video stream.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "tests/check_outcomes.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "tests/mxf_file_bytes.h"

namespace velk {
namespace veridane {
namespace {

using mxfsynth::Bytes;
using mxfsynth::PresetId;
using Lines = std::vector<std::string>;

// Two seconds: the shortest clip the writer records.
constexpr std::int64_t kFrames = 50;
// The picture a damage changes: inside the clip, not its first.
constexpr std::size_t kDamagedFrame = 30;

const std::string kNil = "00000000-0000-0000-0000-000000000000";
const std::string kD10 = "result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch";
const std::string kLongGop = "result 4 " + kNil + " 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody";
const std::string kIllegalVideo = "Illegal Video Data Stream";
const std::string kAvcIntra100 = "result 4 " + kNil + " 1920x1080 4:2:2 TESK-I 50i LPCM 8ch";


std::string written(const TempDir& dir, const std::string& name, const mxfsynth::FileDescription& d,
                    const std::function<void(Bytes&, const mxfsynth::Layout&)>& damage = {}) {
    auto built = mxfsynth::build(d);
    if (damage) damage(built.bytes, built.layout);
    std::string file = name;
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string path = dir.path + "/" + file + ".mxf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    return path;
}

// ffmpeg's 4:2:2P@HL long GOP, as the formats record it, repeated to the clip's length.
const mxfsynth::ElementaryStream& longGopEssence() {
    static const mxfsynth::ElementaryStream stream = [] {
        const TempDir dir("veridane_error_verdicts_es");
        const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir.path);
        mxfsynth::ElementaryStream out;
        for (std::int64_t i = 0; i < kFrames; ++i) out.frames.push_back(source.frames[std::size_t(i) % source.frames.size()]);
        return out;
    }();
    return stream;
}

mxfsynth::FileDescription preset(PresetId id, const std::function<void(mxfsynth::PresetOptions&)>& edit = {}) {
    mxfsynth::PresetOptions options;
    options.frames = kFrames;
    if (id == PresetId::Mpeg2HD_1080i25) options.essence = &longGopEssence();
    if (edit) edit(options);
    return mxfsynth::makePreset(id, options);
}

// AVC-Intra access units of `kind`, each stuffed with zeros to `bytes`, repeated to the clip's length.
mxfsynth::ElementaryStream avcIntraEssence(mxfsynth::EssenceKind kind, std::size_t bytes) {
    const TempDir dir("veridane_error_verdicts_avc");
    const auto source = mxfsynth::makeEssence(kind, 2, dir.path);
    mxfsynth::ElementaryStream out;
    for (std::int64_t i = 0; i < kFrames; ++i) {
        out.frames.push_back(source.frames[std::size_t(i) % source.frames.size()]);
        out.frames.back().data.resize(bytes, 0);
    }
    return out;
}

// The picture element of one frame of the description.
Bytes& picture(mxfsynth::FileDescription& d, std::size_t frame) {
    for (auto& partition : d.partitions)
        for (auto& package : partition.packages) {
            if (frame-- != 0) continue;
            for (auto& element : package.elements)
                if (element.kind == mxfsynth::ItemKind::Picture) return element.value;
        }
    throw std::runtime_error("no such picture");
}

// Offset of the byte after 00 00 01 `code` (for extensions: whose identifier is `extension`).
std::size_t headerAt(const Bytes& frame, std::uint8_t code, int extension = -1) {
    for (std::size_t i = 0; i + 4 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == code &&
            (extension < 0 || frame[i + 4] >> 4 == extension))
            return i + 4;
    throw std::logic_error("no such header");
}

// Writes `width` bits of `value` MSB first, `bit` bits after the start of the header.
void setBits(Bytes& frame, std::size_t header, std::size_t bit, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) {
        const std::size_t at = header * 8 + bit + static_cast<std::size_t>(i);
        const auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
        const bool one = (value >> (width - 1 - i)) & 1;
        frame[at / 8] = static_cast<std::uint8_t>(one ? frame[at / 8] | mask : frame[at / 8] & ~mask);
    }
}

constexpr std::uint8_t kSequenceHeader = 0xB3, kExtension = 0xB5, kPictureHeader = 0x00;
constexpr int kSequenceExtension = 1;
constexpr std::uint8_t kSequenceStart[] = {0, 0, 1, kSequenceHeader};

// A D-10 50 clip with one picture changed, or every picture when the change makes it another size
// (a constant edit unit stays constant).
mxfsynth::FileDescription d10With(const std::function<void(Bytes&)>& change, bool everyPicture) {
    auto d = preset(PresetId::D10_50_625i25);
    const std::size_t first = everyPicture ? 0 : kDamagedFrame, end = everyPicture ? kFrames : kDamagedFrame + 1;
    for (std::size_t frame = first; frame < end; ++frame) change(picture(d, frame));
    return d;
}

// The picture's sequence header bit rate, in units of 400 bit/s, and the element's size.
void d10BitRate(Bytes& frame, std::uint32_t units, std::size_t size) {
    setBits(frame, headerAt(frame, kSequenceHeader), 32, 18, units & 0x3FFFF);
    setBits(frame, headerAt(frame, kExtension, kSequenceExtension), 19, 12, units >> 18);
    frame.resize(size, 0);
}

// The picture's lines, frame_rate_code (2: 24, 3: 25, 4: 30000/1001), vbv_delay and the element's size.
void d10LineStandard(Bytes& frame, std::uint32_t height, std::uint32_t rateCode, std::uint32_t vbvDelay,
                     std::size_t size) {
    setBits(frame, headerAt(frame, kSequenceHeader), 12, 12, height);
    setBits(frame, headerAt(frame, kSequenceHeader), 28, 4, rateCode);
    setBits(frame, headerAt(frame, kPictureHeader), 13, 16, vbvDelay);
    frame.resize(size, 0);
}

using Case = CheckCase;
void expectOutcomes(const std::vector<Case>& cases) { expectCheckOutcomes(cases); }

std::string named(const std::string& id, const std::string& text) {
    return "result 3 " + id + " The check found an error in the file: " + text;
}

TEST(ErrorVerdicts, ErrorsWithoutASummaryRowLeaveTheFileAtWarningBesideSoundFilesAtOk) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("veridane_error_verdicts");
    const std::string indexConsistent = "4c4c0008-95d8-11e1-bbb2-109add4ac68c";
    const std::vector<Case> cases = {
        {"sound D-10", [&] { return written(dir, "d10", preset(PresetId::D10_50_625i25)); }, 4, {kD10}, {}},
        {"sound long GOP", [&] { return written(dir, "long_gop", preset(PresetId::Mpeg2HD_1080i25)); }, 4,
         {kLongGop}, {}},
        // One entry of the footer's VBE index 512 bytes past its edit unit.
        {"index entry 512 bytes off",
         [&] {
             return written(dir, "entry_off", preset(PresetId::Mpeg2HD_1080i25),
                            [](Bytes& b, const mxfsynth::Layout& layout) {
                                const auto& segment = layout.partitions.back().index.at(0);
                                std::size_t at = segment.klv.valueOffset;
                                while (at + 4 <= segment.klv.end() && mxftest::getBE(b, at, 2) != 0x3f0a)
                                    at += 4 + mxftest::getBE(b, at + 2, 2);
                                const std::size_t offset = at + 12 + 10 * mxftest::getBE(b, at + 8, 4) + 3;
                                mxftest::putBE(b, offset, mxftest::getBE(b, offset, 8) + 512, 8);
                            });
         },
         3, {kLongGop, named(indexConsistent, "1 element(s) missing from index")},
         {"ERROR: E_MXF_INDEX_CONSISTENT  @ 2456576, 1 element(s) missing from index"}},
    };
    expectOutcomes(cases);
}

// A D-10 picture the MPEG-2 parser cannot read, or that is not of the clip's family (D-10 50 at
// 625/50: 4:2:2P@ML intra 720x608 at 25 fps, 250 000 bytes, whatever the picture's own bit rate
// and rate say), a long-GOP picture of another size and chroma than the descriptor's or its own
// profile's, and an AVC-Intra access unit of another class or scan: each clip is refused.
TEST(ErrorVerdicts, PicturesTheClipCannotHoldAreAnIllegalVideoStream) {
    const TempDir dir("veridane_illegal_pictures");
    const std::string parseFailure = "result 1 1aa00502-4acf-11e2-bb4c-0800274531c1 " + kIllegalVideo;
    const std::string notOfTheFamily = "result 1 1aa00503-4acf-11e2-bb4c-0800274531c1 " + kIllegalVideo;
    const auto d10Case = [&](const std::string& name, const std::function<void(Bytes&)>& change,
                             const std::string& result, Lines lines, bool everyPicture = false) {
        return Case{name, [&dir, name, change, everyPicture] { return written(dir, name, d10With(change, everyPicture)); },
                    1, {kD10, result}, std::move(lines)};
    };
    const std::vector<Case> cases = {
        d10Case("d10 without its sequence header start code",
                [](Bytes& f) { f[headerAt(f, kSequenceHeader) - 2] = 0x02; }, parseFailure,
                {"error parsing MPEG2 bitstream for frame 30: assertion failure: has sequence header"}),
        d10Case("d10 marker bit cleared", [](Bytes& f) { setBits(f, headerAt(f, kSequenceHeader), 50, 1, 0); },
                parseFailure,
                {"error parsing MPEG2 bitstream for frame 30: assertion failure: valid marker_bit"}),
        d10Case("d10 MP@ML picture",
                [](Bytes& f) { setBits(f, headerAt(f, kExtension, kSequenceExtension), 4, 8, 0x48); },
                notOfTheFamily, {"unexpected profile_and_level_indication value"}),
        d10Case("d10 4:2:0 picture",
                [](Bytes& f) { setBits(f, headerAt(f, kExtension, kSequenceExtension), 13, 2, 1); },
                notOfTheFamily, {"unexpected chroma_format value"}),
        d10Case("d10 P picture", [](Bytes& f) { setBits(f, headerAt(f, kPictureHeader), 10, 3, 2); },
                notOfTheFamily, {"unexpected picture_coding_type value"}),
        d10Case("d10 picture of 2000 bytes saying 300 kbit/s", [](Bytes& f) { d10BitRate(f, 750, 2000); },
                notOfTheFamily, {"unexpected coded frame size value"}, true),
        d10Case("d10 30 picture", [](Bytes& f) { d10BitRate(f, 75000, 150000); }, notOfTheFamily,
                {"unexpected coded frame size value"}, true),
        // The clip's family, not the picture's own rate, picks the height, frame bytes and
        // vbv_delay a picture must have.
        // Its vbv_delay is the other family's too: an error no row routes, named in a Warning row.
        Case{"d10 50 525 pictures in a 625 clip",
             [&dir] {
                 return written(dir, "d10 50 525 pictures in a 625 clip",
                                d10With([](Bytes& f) { d10LineStandard(f, 512, 4, 3003, 208541); }, true));
             },
             1,
             {kD10, notOfTheFamily,
              "result 3 1aa00503-4acf-11e2-bb4c-0800274531c1 The check found an error in the file: unexpected vbv_delay value"},
             {"unexpected frame_rate_code value", "unexpected video_object_layer_height value",
              "video_object_layer_height inconsistent with header metadata PictureDescriptor.StoredHeight",
              "frame_rate_code inconsistent with header metadata TimelineTrack.EditRate"}},
        d10Case("d10 pictures of 1000 bytes at 24 fps", [](Bytes& f) { d10LineStandard(f, 608, 2, 3600, 1000); },
                notOfTheFamily, {"unexpected frame_rate_code value", "unexpected coded frame size value"}, true),
    };
    std::vector<Case> all = cases;
    // The family's pictures under a descriptor of another height, or an edit rate of another rate.
    const auto d10ClipCase = [&](const std::string& name, const std::function<void(mxfsynth::ClipModel&)>& edit,
                                 const Lines& results, const Lines& lines) {
        return Case{name,
                    [&dir, name, edit] {
                        return written(dir, name, preset(PresetId::D10_50_625i25, [&](auto& o) { o.editClip = edit; }));
                    },
                    1, results, lines};
    };
    const std::string otherDescription = "result 1 1aa00501-4acf-11e2-bb4c-0800274531c1 " + kIllegalVideo;
    all.push_back(d10ClipCase(
        "d10 StoredHeight 256",
        [](mxfsynth::ClipModel& c) {
            for (auto& t : c.tracks)
                if (t.picture) t.picture->storedHeight = 256;
        },
        {kD10, otherDescription},
        {"video_object_layer_height inconsistent with header metadata PictureDescriptor.StoredHeight"}));
    // An I picture (which carries a sequence header) of another size, and of another chroma too.
    const auto longGopCase = [&](const std::string& name, const std::function<void(Bytes&)>& change,
                                 const std::string& result, const Lines& lines, std::size_t gop = 0) {
        return Case{name,
                    [&dir, name, change, gop] {
                        auto d = preset(PresetId::Mpeg2HD_1080i25);
                        // The first I picture from the damaged frame on, or the clip's `gop`th.
                        const auto hasSequence = [&](const Bytes& f) {
                            return std::search(f.begin(), f.end(), std::begin(kSequenceStart),
                                               std::end(kSequenceStart)) != f.end();
                        };
                        std::size_t frame = gop ? 0 : kDamagedFrame;
                        for (std::size_t seen = 0;; ++frame)
                            if (hasSequence(picture(d, frame)) && ++seen >= std::max<std::size_t>(gop, 1)) break;
                        change(picture(d, frame));
                        return written(dir, name, d);
                    },
                    1, {kLongGop, "result 1 " + result + " " + kIllegalVideo}, lines};
    };
    if (vdntest::haveFfmpeg()) {
        const auto narrow = [](Bytes& f) { setBits(f, headerAt(f, kSequenceHeader), 0, 12, 1440); };
        const auto narrow420 = [narrow](Bytes& f) {
            narrow(f);
            setBits(f, headerAt(f, kExtension, kSequenceExtension), 13, 2, 1);
        };
        all.push_back(longGopCase("long GOP I picture 1440 wide", narrow, "1aa00501-4acf-11e2-bb4c-0800274531c1",
                                  {"WARN: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 9400340, "
                                   "video_object_layer_width inconsistent with header metadata "
                                   "PictureDescriptor.DisplayWidth"}));
        all.push_back(longGopCase("long GOP I picture of 1440x1080 4:2:0", narrow420,
                                  "1aa00503-4acf-11e2-bb4c-0800274531c1",
                                  {"unexpected chroma_format value",
                                   "chroma_format inconsistent with header metadata PictureDescriptor.Subsampling",
                                   "video_object_layer_width inconsistent with header metadata"}));
        // AVC-Intra 100 1080i25 clips (568 832 bytes a frame) of their own access units, and of
        // another class (AVC-Intra 50, 1440 wide, stuffed to the frame's bytes) or scan (1080p).
        const auto avcIntraCase = [&](const std::string& name, mxfsynth::EssenceKind kind, int level,
                                      const Lines& results, const Lines& lines) {
            return Case{name,
                        [&dir, name, kind] {
                            const auto essence = avcIntraEssence(kind, 568832);
                            return written(dir, name, preset(PresetId::AvcIntra100_1080i25, [&](auto& o) {
                                               o.essence = &essence;
                                               o.systemItem = true;
                                               o.index = mxfsynth::IndexPlacement::BodyAndFooterCBE;
                                           }));
                        },
                        level, results, lines};
        };
        const std::string against = " inconsistent with header metadata PictureDescriptor.";
        const std::string otherAvcPicture = "result 1 1aa00301-4acf-11e2-bb4c-0800274531c1 " + kIllegalVideo;
        all.push_back(avcIntraCase("AVC-Intra 100 access units", mxfsynth::EssenceKind::AvcIntra100_1080i25, 4,
                                   {kAvcIntra100}, {}));
        all.push_back(avcIntraCase("AVC-Intra 50 access units in AVC-Intra 100",
                                   mxfsynth::EssenceKind::AvcIntra50_1080i25, 1, {kAvcIntra100, otherAvcPicture},
                                   {"profile_idc" + against + "PictureEssenceCoding",
                                    "pic_width_in_mbs_minus1" + against + "DisplayWidth"}));
        all.push_back(avcIntraCase("AVC-Intra 100 1080p access units in 1080i",
                                   mxfsynth::EssenceKind::AvcIntra100_1080p25, 1, {kAvcIntra100, otherAvcPicture},
                                   {"frame_mbs_only_flag" + against + "FrameLayout"}));
        // MP@HL has no 4:2:2: the picture's own profile, not the clip's, lacks its chroma.
        all.push_back(longGopCase(
            "long GOP second GOP's I picture MP@HL 4:2:2",
            [](Bytes& f) { setBits(f, headerAt(f, kExtension, kSequenceExtension), 4, 8, 0x44); },
            "1aa00503-4acf-11e2-bb4c-0800274531c1", {"unexpected chroma_format value"}, 2));
    }
    expectOutcomes(all);
}

// A long-GOP clip whose footer, its index segment or its random index pack is damaged after the
// clip was built.
std::string longGopWith(const TempDir& dir, const std::string& name,
                        const std::function<void(Bytes&, const mxfsynth::Layout&)>& damage,
                        const std::function<void(mxfsynth::FileDescription&)>& edit = {}) {
    auto d = preset(PresetId::Mpeg2HD_1080i25);
    if (edit) edit(d);
    return written(dir, name, d, damage);
}

// The footer's VBE index segment with its entries as built, its IndexDuration one short of them.
void footerIndexOneShort(mxfsynth::FileDescription& d) {
    const auto built = mxfsynth::build(d).layout;
    auto& segment = d.partitions.back().index.at(0);
    segment = built.partitions.back().index.at(0).segment;
    segment.derive = false;
    segment.duration -= 1;
}

// The footer's index segment with its length in the 3-byte form, the footer's IndexByteCount
// counting the byte that saves.
void footerIndexLengthOf3Bytes(mxfsynth::FileDescription& d) {
    mxfsynth::Defect form;
    form.kind = mxfsynth::DefectKind::WrongLengthForm;
    form.target = mxfsynth::TargetKind::IndexSegment;
    form.partition = d.partitions.size() - 1;
    form.berSize = 3;
    d.defects.push_back(form);
}

const std::string kCutShort = "result 1 4c4b0003-95d8-11e1-bbb2-109add4ac68c The file is cut short: it ends inside a KLV";

// Faults of the file's index, random index pack and footer: each summary says what the file holds,
// in the user's language, once; none names the check's own workings.
TEST(ErrorVerdicts, FaultsOfTheIndexAndFooterSayWhatTheFileHolds) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("veridane_error_verdicts_footer");
    const std::string indexConsistent = "4c4c0008-95d8-11e1-bbb2-109add4ac68c";
    const auto footer = [](const mxfsynth::Layout& layout) { return layout.partitions.back().pack; };
    const std::vector<Case> cases = {
        // The segment's key stands 19 bytes before its value, not 20: it is aligned.
        {"footer index segment with a 3-byte length",
         [&] {
             return longGopWith(
                 dir, "footer_index_ber3",
                 [&](Bytes& b, const mxfsynth::Layout& layout) {
                     const std::size_t at = footer(layout).valueOffset + 40;  // IndexByteCount
                     mxftest::putBE(b, at, mxftest::getBE(b, at, 8) - 1, 8);
                 },
                 footerIndexLengthOf3Bytes);
         },
         4, {kLongGop}, {}},
        {"footer index one edit unit short of its entries",
         [&] { return longGopWith(dir, "footer_index_short", {}, footerIndexOneShort); }, 3,
         {kLongGop, named(indexConsistent,
                          "the index table segment from edit unit 0 gives IndexDuration 49 for its 50 index entries")},
         {"ERROR: E_MXF_INDEX_CONSISTENT  @ "}},
        {"random index pack naming the footer 512 bytes off",
         [&] {
             return longGopWith(dir, "rip_footer_off", [](Bytes& b, const mxfsynth::Layout& layout) {
                 const std::size_t at = layout.randomIndexPack->valueOffset + 12 * (layout.ripEntries.size() - 1) + 4;
                 mxftest::putBE(b, at, mxftest::getBE(b, at, 8) + 512, 8);
             });
         },
         1, {"result 1 4c4c0003-95d8-11e1-bbb2-109add4ac68c The random index pack names a partition the file does not hold"},
         {"message Error reading file - the random index pack gives byte ",
          " for its last partition, where no partition pack stands"}},
        // The writer reads 512 bytes of the footer; 200 are there.
        {"cut 200 bytes into its footer",
         [&] {
             return longGopWith(dir, "cut_in_footer", [&](Bytes& b, const mxfsynth::Layout& layout) {
                 b.resize(footer(layout).offset + 200);
             });
         },
         1, {kLongGop, kCutShort, "result 1 b9e50802-83c8-11e5-88e9-00237d535bd8 Unsuitable MXF File Structure"},
         {"FATAL: E_KLV_LENGTH  @ "}},
    };
    expectOutcomes(cases);

    // In Japanese, the summaries and the index line.
    const auto japanese = [](const std::string& path) {
        RecordingCallback callback;
        std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
        checker->setCallback(&callback);
        checker->setLanguage("ja");
        CheckOptions options{7, 3, 0};
        checker->check(path.c_str(), &options);
        return callback.steadyEvents();
    };
    const auto has = [](const Lines& events, const std::string& line) {
        return std::find(events.begin(), events.end(), line) != events.end();
    };
    const Lines shortIndex = japanese(dir.path + "/footer_index_short.mxf");
    EXPECT_TRUE(has(shortIndex, "result 3 " + indexConsistent + " ファイルにエラーが見つかりました: 編集単位 0 からのインデッ"
                                "クステーブルセグメントは 50 個のインデックスエントリに IndexDuration 49 を示しています"))
        << ::testing::PrintToString(shortIndex);
    const Lines rip = japanese(dir.path + "/rip_footer_off.mxf");
    EXPECT_TRUE(has(rip, "result 1 4c4c0003-95d8-11e1-bbb2-109add4ac68c ランダムインデックスパックがファイルにないパーティション"
                         "を示しています"))
        << ::testing::PrintToString(rip);
    const Lines cut = japanese(dir.path + "/cut_in_footer.mxf");
    EXPECT_TRUE(has(cut, "result 1 4c4b0003-95d8-11e1-bbb2-109add4ac68c ファイルが途中で切れています: KLV の途中で終わって"
                         "います"))
        << ::testing::PrintToString(cut);
}

// An error without a row of its own names itself in the summary also after errors that had rows
// of their own: a D-10 P picture refuses the clip, and the descriptor's duration, which no row
// routes, still has its Warning row.
TEST(ErrorVerdicts, TheFirstErrorWithoutARowNamesItselfAfterRoutedOnes) {
    const TempDir dir("veridane_error_verdicts_rows");
    mxfsynth::PresetOptions options;
    options.frames = kFrames;
    options.editClip = [](mxfsynth::ClipModel& clip) { clip.duration *= 1000; };
    auto d = mxfsynth::makePreset(PresetId::D10_50_625i25, options);
    Bytes& f = picture(d, kDamagedFrame);
    setBits(f, headerAt(f, kPictureHeader), 10, 3, 2);
    expectOutcomes({{"d10 P picture in a clip whose descriptor gives 50000 frames", [&] { return written(dir, "p_and_duration", d); },
                     1,
                     {kD10, "result 1 1aa00503-4acf-11e2-bb4c-0800274531c1 " + kIllegalVideo,
                      named("4c50000c-95d8-11e1-bbb2-109add4ac68c",
                            "PictureDescriptor.ContainerDuration (50000) doesn't match essence duration (50)")},
                     {"unexpected picture_coding_type value"}}});
}

}  // namespace
}  // namespace veridane
}  // namespace velk
