// Every refusal the disc writer gives a check, through the public checker: the file ends refused
// at level 1 with the writer's error point and summary, its "ERROR:" line, and after it one plain
// line saying what in the file the writer refused and what the disc layout records instead, in
// English and in Japanese.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "core/api/writer_handoff.h"
#include "tests/mxf_file_bytes.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/writeraccess/engine_access.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "tests/writer_clip_makers.h"

namespace velk {
namespace veridane {
namespace {

using mxfsynth::Bytes;
using mxftest::getBE;
using mxftest::localItem;
using mxftest::putBE;
using mxfsynth::PresetId;
using Lines = std::vector<std::string>;

struct Outcome {
    int level = 0;
    Lines events;
};

Outcome checked(const std::string& path, const char* language) {
    RecordingCallback callback;
    std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
    checker->setCallback(&callback);
    checker->setLanguage(language);
    CheckOptions options{7, 3, 0};
    const int level = checker->check(path.c_str(), &options);
    return {level, callback.steadyEvents()};
}

using Damage = std::function<void(Bytes&, const mxfsynth::Layout&)>;

std::string synthesised(const TempDir& dir, const std::string& name, PresetId id, std::int64_t frames,
                        const std::function<void(mxfsynth::FileDescription&)>& edit = {}, const Damage& damage = {}) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.mpeg2Syntax = id == PresetId::Mpeg2HD_720p50;
    auto description = mxfsynth::makePreset(id, options);
    if (edit) edit(description);
    auto built = mxfsynth::build(description);
    if (damage) damage(built.bytes, built.layout);
    const std::string path = dir.path + "/" + name + ".mxf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    return path;
}

struct Refusal {
    const char* name;
    std::function<std::string()> make;
    bool needsFfmpeg;
    std::string point;     // the writer's error point
    std::string summary;   // English, Japanese
    std::string summaryJa;
    std::string error;     // the writer's ERROR line, the same in both languages
    std::string reason;    // the plain line, English then Japanese
    std::string reasonJa;
};

const std::string kHeaderAnalysis = "DataSplitter::close() error result=0x91000005";
const std::string kHeaderEn = "Problem MXF File Header", kHeaderJa = "ファイル先頭部分に問題があります";
const std::string kFormatEn = "Unsupported Video, Audio or combination of formats",
                  kFormatJa = "映像方式あるいは音声方式の選択が不適切です";
const std::string kFormat = "format can not intermingle : result=0x89000004";
const std::string kLengthForm = "8e550304-929a-11e5-801b-00237d535bd8";
const std::string kBodySyntaxEn = "Syntax error MXF File Body", kBodySyntaxJa = "データ本体に MXF 構文エラーがあります";
const std::string kBodyLength = "Body Length not 4-byte BER long-form.";
const std::string kLongFormEn = "; the disc layout reads only the 4-byte BER long form (0x83)";
const std::string kLongFormJa = "です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです";

void expectRefusal(const Refusal& r, const std::string& path, const char* language) {
    const bool ja = language[0] == 'j';
    const Outcome o = checked(path, language);
    const std::string name = std::string(r.name) + " (" + language + ")";
    EXPECT_EQ(o.level, CheckResult::Refused) << name;
    const std::string result = "result 1 " + r.point + " " + (ja ? r.summaryJa : r.summary);
    const auto at = std::find(o.events.begin(), o.events.end(), result);
    ASSERT_NE(at, o.events.end()) << name << ::testing::PrintToString(o.events);
    ASSERT_GE(o.events.end() - at, 3) << name;
    EXPECT_EQ(at[1], "message ERROR: " + r.point + " NORL_NOREPAIR : " + r.error) << name;
    EXPECT_EQ(at[2], "message " + (ja ? r.reasonJa : r.reason)) << name;
    // One refusal, one line of each.
    for (const std::string& line : {result, at[1], at[2]})
        EXPECT_EQ(std::count(o.events.begin(), o.events.end(), line), 1) << name << ": " << line;
}

class LibraryWriter {
public:
    LibraryWriter() : m_previous(clipWriterFactory()) { setClipWriterFactoryForTesting(libraryClipWriterFactory()); }
    ~LibraryWriter() { setClipWriterFactoryForTesting(m_previous); }

private:
    ClipWriterFactory m_previous;
};

void expectRefusals(const std::vector<Refusal>& refusals) {
    const bool ffmpeg = vdntest::haveFfmpeg();
    LibraryWriter writer;
    for (const auto& r : refusals) {
        if (r.needsFfmpeg && !ffmpeg) continue;
        const std::string path = r.make();
        expectRefusal(r, path, "en");
        expectRefusal(r, path, "ja");
    }
}

constexpr std::uint8_t kPreface[] = {0x01, 0x2f};

TEST(WriterRefusalReasons, SynthesisedClips) {
    const TempDir dir("veridane_refusal_reasons");
    expectRefusals({
        {"22 frames at 25", [&] { return synthesised(dir, "short", PresetId::D10_50_625i25, 22); }, false,
         "b9e51506-83c8-11e5-88e9-00237d535bd8", "Illegal Duration", "収録時間が規定外です", "Duration too short : result=0x8900000f",
         "22 frames: the disc layout records at least 50 at 25 fps",
         "22 フレームです: ディスクレイアウトが記録するのは 25 fps で 50 フレーム以上です"},
        {"98 frames at 50p", [&] { return synthesised(dir, "short50p", PresetId::Mpeg2HD_720p50, 98); }, false,
         "b9e51506-83c8-11e5-88e9-00237d535bd8", "Illegal Duration", "収録時間が規定外です", "Duration too short : result=0x8900000f",
         "98 frames: the disc layout records at least 100 at 50 fps",
         "98 フレームです: ディスクレイアウトが記録するのは 50 fps で 100 フレーム以上です"},
        {"99 frames at 50p", [&] { return synthesised(dir, "odd50p", PresetId::Mpeg2HD_720p50, 99); }, false,
         "b9e50908-83c8-11e5-88e9-00237d535bd8", kHeaderEn, kHeaderJa, kHeaderAnalysis,
         "the clip has 99 frames at 50p; the disc layout records an even number",
         "クリップは 50p で 99 フレームです: ディスクレイアウトが記録するのは偶数のフレーム数です"},
        {"header on KAG 1",
         [&] {
             return synthesised(dir, "kag1", PresetId::D10_50_625i25, 60, [](mxfsynth::FileDescription& d) {
                 d.kag = 1;
                 for (auto& p : d.partitions) p.kag.reset();
             });
         },
         false, "b9e50905-83c8-11e5-88e9-00237d535bd8", kHeaderEn, kHeaderJa, "mxfImpAnaHdrHpp error",
         "the header partition is laid out on a KAG of 1; the disc layout reads files laid out on a KAG of 512 or a "
         "multiple of it",
         "ヘッダーパーティションの KAG は 1 です: ディスクレイアウトが読み込むのは KAG が 512 またはその倍数のファイルです"},
        {"unresolved reference",
         [&] {
             return synthesised(dir, "reference", PresetId::D10_50_625i25, 60, {}, [](Bytes& b, const auto&) {
                 b.at(localItem(b, kPreface[0], kPreface[1], 0x3b06) + 8 + 15) ^= 0xff;  // an Identification
             });
         },
         false, "b9e50908-83c8-11e5-88e9-00237d535bd8", kHeaderEn, kHeaderJa, kHeaderAnalysis,
         "the header metadata refers to a set it does not hold; the disc writer resolves every reference of the "
         "header",
         "ヘッダーメタデータが含まれていないセットを参照しています: ディスク書き込みはヘッダーのすべての参照を解決します"},
        {"footer counting header metadata it does not hold",
         [&] {
             return synthesised(dir, "footer", PresetId::D10_50_625i25, 60, {},
                                [](Bytes& b, const mxfsynth::Layout& layout) {
                                    putBE(b, layout.partitions.back().pack.valueOffset + 32, 4096, 8);
                                });
         },
         false, "b9e50802-83c8-11e5-88e9-00237d535bd8", "Unsuitable MXF File Structure", "ファイルの全体構造が不適当です",
         "DataSplitter::close() error result=0x9100000B",
         "the footer partition pack counts 4096 bytes of header metadata and 0 bytes of index table that the file "
         "does not hold after it; the disc writer reads the footer by these counts",
         "フッターパーティションパックはヘッダーメタデータ 4096 バイトとインデックステーブル 0 バイトを数えていますが、"
         "ファイルのその後ろにはありません: ディスク書き込みはこの数どおりにフッターを読み込みます"},
        {"sound one sample short",
         [&] {
             return vdntest::synthesised(dir, "short_sound", PresetId::Mpeg2HD_1080i25, 50, nullptr,
                                         vdntest::soundOneSampleShort());
         },
         false, "b9e51302-83c8-11e5-88e9-00237d535bd8", "Illegal Audio Data Stream", "音声データに不正があります",
         "PictureManager::notifyInvalidAudio() error : result=0x85000004",
         "a frame carries fewer than the 1920 sound samples (48 kHz) a frame at 25 fps lasts; the disc layout records "
         "every frame's sound whole",
         "25 fps の 1 フレームの長さである 1920 サンプル (48 kHz) より音声サンプルが少ないフレームがあります: ディスクレイアウトはすべてのフレームの"
         "音声を欠けなく記録します"},
        {"one-byte BER length in the body",
         [&] {
             return vdntest::synthesised(dir, "short_ber_body", PresetId::D10_50_625i25, 50, nullptr,
                                         vdntest::shortBerInTheBody());
         },
         false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
         "the edit unit's item at byte 944640 has its length in a 1-byte form (0x39)" + kLongFormEn,
         "バイト 944640 の編集単位のアイテムの長さは 1 バイトの形式 (0x39) " + kLongFormJa},
        {"one-byte BER length in the header metadata",
         [&] {
             return vdntest::synthesised(dir, "short_ber_header", PresetId::D10_50_625i25, 50, nullptr,
                                         vdntest::shortBerInTheHeaderMetadata());
         },
         false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
         "the header metadata set at byte 2524 has its length in a 1-byte form (0x48)" + kLongFormEn,
         "バイト 2524 のヘッダーメタデータのセットの長さは 1 バイトの形式 (0x48) " + kLongFormJa},
        {"no system items",
         [&] {
             return vdntest::synthesised(dir, "no_system_items", PresetId::Mpeg2HD_1080i25, 50, nullptr,
                                         vdntest::withoutSystemItems());
         },
         false, "b9e51402-83c8-11e5-88e9-00237d535bd8", "Elementary Stream data size disparity",
         "映像音声データのサイズに問題があります", "DataSplitter::close() error result=0x91000002",
         "the first edit unit, at byte 12800, carries no system item; the disc layout records a system item in "
         "every frame",
         "バイト 12800 の最初の編集単位にシステムアイテムがありません: ディスクレイアウトはすべてのフレームにシステム"
         "アイテムを記録します"},
        // Four P pictures in a GOP, one more than the layout takes at 59.94p.
        {"GOP of 15 at 720p59.94", [&] { return vdntest::gopOf15At5994p(dir); }, true,
         "b9e51202-83c8-11e5-88e9-00237d535bd8", "Illegal Video Data Stream", "映像データに不正があります",
         "PictureManager::setPicture() error : result=0x85000004",
         "a picture does not fit the GOP structure the disc layout records",
         "ディスクレイアウトが記録する GOP 構造に合わないピクチャがあります"},
    });
}

// Six hours of frames stand in as 50: a longer clip is beyond the recordable maximum.
TEST(WriterRefusalReasons, AClipBeyondTheRecordableFrames) {
    const TempDir dir("veridane_refusal_reasons_full");
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(50);
    expectRefusals({
        {"51 frames where 50 are recordable",
         [&] { return vdntest::synthesised(dir, "over", PresetId::D10_50_625i25, 51); }, false,
         "b9e51502-83c8-11e5-88e9-00237d535bd8", "Illegal Duration", "収録時間が規定外です",
         "Disc Full(Over max recordable frame) : result=0x89000007",
         "the clip has 51 frames at 25 fps, more than the disc layout records in one clip",
         "クリップは 25 fps で 51 フレームあり、ディスクレイアウトが 1 つのクリップに記録する数を超えています"},
    });
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(-1);
}

// Headers of formats the disc layout does not record. ffmpeg's MXF muxers write short BER lengths,
// which the writer refuses first, so these clips are synthesised.
vdntest::Edit header(const std::function<void(mxfsynth::PresetOptions&)>& options,
                     const std::function<void(mxfsynth::ClipModel&)>& clip = {}) {
    return {[options, clip](mxfsynth::PresetOptions& o) {
                if (options) options(o);
                o.editClip = clip;
            },
            {}};
}

void eachSound(mxfsynth::ClipModel& c, const std::function<void(mxfsynth::SoundTrack&)>& edit) {
    for (auto& t : c.tracks)
        if (t.sound) edit(*t.sound);
}

TEST(WriterRefusalReasons, FormatsTheDiscLayoutDoesNotRecord) {
    const TempDir dir("veridane_refusal_reasons_formats");
    const std::string d10Ja = "ディスクレイアウトが記録する D-10 は 16 ビット 8 チャンネルまたは 24 ビット 4 チャンネルです";
    const auto d10 = [&](const std::string& name, std::uint32_t channels, std::uint32_t bits) {
        return vdntest::synthesised(dir, name, PresetId::D10_50_625i25, 60, nullptr,
                                    header([=](mxfsynth::PresetOptions& o) { o.channels = channels; },
                                           [=](mxfsynth::ClipModel& c) {
                                               eachSound(c, [=](mxfsynth::SoundTrack& s) { s.quantizationBits = bits; });
                                           }));
    };
    const auto progressive1080 = [](mxfsynth::PresetOptions& o) { o.avcIntraScan = mxfsynth::AvcIntraScan::Progressive1080; };
    expectRefusals({
        {"one sound track of 2 channels",
         [&] {
             return vdntest::synthesised(dir, "stereo", PresetId::Mpeg2HD_1080i25, 60, nullptr,
                                         header([](mxfsynth::PresetOptions& o) { o.channels = 1; },
                                                [](mxfsynth::ClipModel& c) {
                                                    eachSound(c, [](mxfsynth::SoundTrack& s) { s.channelCount = 2; });
                                                }));
         },
         false, "b9e50c02-83c8-11e5-88e9-00237d535bd8", kFormatEn, kFormatJa, kFormat,
         "one sound track carries 2 channels; the disc layout records one channel per track",
         "1 つの音声トラックに 2 チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"},
        {"AVC-Intra 100 at 1080p50",
         [&] {
             return vdntest::synthesised(dir, "avci1080p50", PresetId::AvcIntra100_1080i25, 100, nullptr,
                                         header([&](mxfsynth::PresetOptions& o) {
                                             progressive1080(o);
                                             o.editRate = mxfsynth::Rational{50, 1};
                                         }));
         },
         false, "b9e50c02-83c8-11e5-88e9-00237d535bd8", kFormatEn, kFormatJa, kFormat,
         "the disc layout does not record AVC-Intra 100 1920x1080 at 50p with 8 sound channels of 24 bits",
         "ディスクレイアウトは 50p の AVC-Intra 100 1920x1080 を 24 ビット 8 チャンネルの音声とともに記録しません"},
        {"H.264 High 4:2:2 Intra",
         [&] {
             return vdntest::synthesised(dir, "high422intra", PresetId::AvcIntra100_1080i25, 60, nullptr,
                                         header(progressive1080, [](mxfsynth::ClipModel& c) {
                                             for (auto& t : c.tracks)
                                                 if (t.picture) t.picture->pictureEssenceCoding[14] = 0x30;
                                         }));
         },
         false, "b9e50908-83c8-11e5-88e9-00237d535bd8", kHeaderEn, kHeaderJa, kHeaderAnalysis,
         "H.264 High 4:2:2 Intra is not an AVC-Intra class; the disc layout records HD H.264 pictures of an "
         "AVC-Intra class only",
         "H.264 High 4:2:2 Intra は AVC-Intra クラスではありません: ディスクレイアウトが記録する HD の H.264 映像は "
         "AVC-Intra クラスのみです"},
        {"D-10 with 2 channels of 24 bits", [&] { return d10("d10_2x24", 2, 24); }, false,
         "b9e50908-83c8-11e5-88e9-00237d535bd8", kHeaderEn, kHeaderJa, kHeaderAnalysis,
         "the D-10 sound has 2 channel(s) of 24 bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 "
         "bits",
         "D-10 の音声は 24 ビット 2 チャンネルです: " + d10Ja},
        {"D-10 with 4 channels of 16 bits", [&] { return d10("d10_4x16", 4, 16); }, false,
         "b9e50c02-83c8-11e5-88e9-00237d535bd8", kFormatEn, kFormatJa, kFormat,
         "the D-10 sound has 4 channel(s) of 16 bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 "
         "bits",
         "D-10 の音声は 16 ビット 4 チャンネルです: " + d10Ja},
        {"D-10 with 8 channels of 24 bits", [&] { return d10("d10_8x24", 8, 24); }, false,
         "b9e50c02-83c8-11e5-88e9-00237d535bd8", kFormatEn, kFormatJa, kFormat,
         "the D-10 sound has 8 channel(s) of 24 bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 "
         "bits",
         "D-10 の音声は 24 ビット 8 チャンネルです: " + d10Ja},
    });
}

}  // namespace
}  // namespace veridane
}  // namespace velk
