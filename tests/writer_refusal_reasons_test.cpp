// Every refusal the disc writer gives a check, through the public checker: the file ends refused
// at level 1 with the writer's error point and summary, its "ERROR:" line, and after it one plain
// line saying what in the file the writer refused and what the disc layout records instead, in
// English and in Japanese.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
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

// What one check gives back: the level returned by check() and the events the callback recorded,
// in their order. The order matters, because expectRefusal finds one line and then judges its
// neighbours by position.
struct Outcome {
    int level = 0;
    Lines events;
};

// Runs one check with a checker of its own, so no language setting or recorded event carries over
// from one clip to the next. The callback is declared before the checker and is therefore
// destroyed after it; the checker holds a pointer to it, so keep that order.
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

// Builds a clip from a preset and writes it to the temporary directory, with two places to
// interfere. The edit changes the description before the build, so the builder still lays out a
// consistent file around it. The damage changes the finished bytes, with the layout telling it
// where things stand, so nothing else in the file is adjusted to match.
std::string synthesised(const TempDir& dir, const std::string& name, PresetId id, std::int64_t frames,
                        const std::function<void(mxfsynth::FileDescription&)>& edit = {}, const Damage& damage = {}) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    // Among the presets passed to this helper only the 720p50 one asks for MPEG-2 syntax in its
    // pictures; the D-10 rows go without it.
    options.mpeg2Syntax = id == PresetId::Mpeg2HD_720p50;
    auto description = mxfsynth::makePreset(id, options);
    if (edit) edit(description);
    auto built = mxfsynth::build(description);
    if (damage) damage(built.bytes, built.layout);
    const std::string path = dir.path + "/" + name + ".mxf";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the path is handed to the checker.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    return path;
}

// One expected refusal. The point, the summary in both languages and the ERROR text are joined
// into the event lines that expectRefusal looks for, while the reason is the whole plain line
// after its "message " prefix. The rows are filled by position, so a member added or moved here
// shifts the values of every row below.
struct Refusal {
    const char* name;
    // Makes the clip and gives its path. It is a function so that a skipped row never builds its
    // file. Rows paired with a Made leave it empty, since their file exists already; those must go
    // straight to expectRefusal, because calling an empty std::function throws.
    std::function<std::string()> make;
    bool needsFfmpeg;
    std::string point;     // the writer's error point
    std::string summary;   // English, Japanese
    std::string summaryJa;
    std::string error;     // the writer's ERROR line, the same in both languages
    std::string reason;    // the plain line, English then Japanese
    std::string reasonJa;
};

// The error text shared by many different header faults: an odd frame count, an unresolved
// reference, a wrong AspectRatio. The result code does not tell them apart, so the plain line is
// what distinguishes these rows.
const std::string kHeaderAnalysis = "DataSplitter::close() error result=0x91000005";
const std::string kHeaderEn = "Problem MXF File Header", kHeaderJa = "ファイル先頭部分に問題があります";
const std::string kFormatEn = "Unsupported Video, Audio or combination of formats",
                  kFormatJa = "映像方式あるいは音声方式の選択が不適切です";
// The error text for a combination of picture and sound formats that is refused as a whole, as
// opposed to kHeaderAnalysis, where the header is refused while it is being analysed.
const std::string kFormat = "format can not intermingle : result=0x89000004";
// The error point expected for four kinds of file: a one-byte length in the body, a one-byte
// length in the header metadata, a run-in before the header partition, and a length that ends
// inside its own data. All four also share kBodySyntaxEn and kBodyLength.
const std::string kLengthForm = "8e550304-929a-11e5-801b-00237d535bd8";
const std::string kBodySyntaxEn = "Syntax error MXF File Body", kBodySyntaxJa = "データ本体に MXF 構文エラーがあります";
const std::string kBodyLength = "Body Length not 4-byte BER long-form.";
// The common ending of the two lines about one-byte lengths. In MXF's BER lengths 0x83 announces
// three length bytes after it, four bytes in all; a first byte below 0x80, such as 0x39, is itself
// the length, here 57.
const std::string kLongFormEn = "; the disc layout reads only the 4-byte BER long form (0x83)";
const std::string kLongFormJa = "です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです";

// Checks one clip in one language and holds the events against the row. It anchors on the ERROR
// line, then looks one event ahead for the reason and backwards for the summary row. An ASSERT
// that fails leaves only this function, so the caller goes on with the other language and the
// remaining rows.
void expectRefusal(const Refusal& r, const std::string& path, const char* language) {
    // The first letter decides: "ja" takes the Japanese texts and "en" the English ones. The ERROR
    // line is the same for both.
    const bool ja = language[0] == 'j';
    const Outcome o = checked(path, language);
    const std::string name = std::string(r.name) + " (" + language + ")";
    EXPECT_EQ(o.level, CheckResult::Refused) << name;
    // The leading space joins the error point to the summary in the row, and it also makes the
    // suffix match below start at a word boundary.
    const std::string summary = " " + (ja ? r.summaryJa : r.summary);
    const std::string error = "message ERROR: " + r.point + " NORL_NOREPAIR : " + r.error;
    // The whole line has to match, error point and result code included, so a clip refused for
    // some other cause fails here and not at the reason below.
    const auto at = std::find(o.events.begin(), o.events.end(), error);
    ASSERT_NE(at, o.events.end()) << name << ::testing::PrintToString(o.events);
    // The reason is read as at[1], so at least two events must remain, the ERROR line and one
    // after it. With the ERROR line last, the difference is 1 and the function stops before
    // reading past the end.
    ASSERT_GE(o.events.end() - at, 2) << name;
    EXPECT_EQ(at[1], "message " + (ja ? r.reasonJa : r.reason)) << name;
    // The refusal's row comes right before its lines; the relay passes one row a summary, so a row
    // of the same summary that the check's own rules gave before stands in for it.
    const std::string result = "result 1 " + r.point + summary;
    // Searches only the events before the ERROR line, so "not found" comes back as `at` and not as
    // end(). The match takes the "result 1 " prefix and the summary as suffix and leaves the error
    // point between them open, which is what lets a row from the check's own rules stand in.
    const auto row = std::find_if(o.events.begin(), at, [&](const std::string& e) {
        // The size test has to come before the compare: the sizes are unsigned, so for an event
        // shorter than the summary the subtraction would wrap round and compare() would throw
        // out_of_range.
        return e.rfind("result 1 ", 0) == 0 && e.size() > summary.size() &&
               e.compare(e.size() - summary.size(), summary.size(), summary) == 0;
    });
    ASSERT_NE(row, at) << name << ": no row " << summary;
    // Only the writer's own row, recognised by its error point, must stand directly before the
    // ERROR line. A row standing in for it was given earlier, and other events may lie between.
    if (*row == result) {
        EXPECT_EQ(row + 1, at) << name;
    }
    // One refusal, one line of each.
    for (const std::string& line : {*row, at[0], at[1]})
        EXPECT_EQ(std::count(o.events.begin(), o.events.end(), line), 1) << name << ": " << line;
}

// Installs the library's clip writer factory for as long as the object lives and puts the earlier
// one back in the destructor. The factory is shared by the whole process, so tying it to a scope
// restores it even when a test leaves early through a failed ASSERT or an exception.
class LibraryWriter {
public:
    // The member initialiser runs before the body, so m_previous holds the factory that was set
    // before this object replaced it. Nested objects therefore unwind in the right order.
    LibraryWriter() : m_previous(clipWriterFactory()) { setClipWriterFactoryForTesting(libraryClipWriterFactory()); }
    ~LibraryWriter() { setClipWriterFactoryForTesting(m_previous); }

private:
    ClipWriterFactory m_previous;
};

// Takes each row through its whole course: build the clip once, then check the same file in
// English and in Japanese. Rows that need ffmpeg are passed over without a message when it is
// missing, so a pass on such a machine says nothing about them.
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

// The rows' lambdas capture the temporary directory by reference. That holds because
// expectRefusals calls them before it returns, while the directory still exists.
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
             // A partition can carry a KAG of its own beside the file's. Setting the file's to 1
             // and clearing each partition's leaves 1 as the only value given, so the header
             // partition cannot keep a compliant one.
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
                 // The item is a batch: 4 bytes of count and 4 of element size, then 16-byte
                 // references. Offset 8 + 15 = 23 is thus the last byte of the first reference.
                 // XOR with 0xff changes any byte value, so the reference is certain to differ
                 // from the one the builder wrote.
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
                                    // The pack's value starts with two 2-byte versions, the 4-byte
                                    // KAG and three 8-byte partition offsets: 2 + 2 + 4 + 24 = 32.
                                    // The header byte count, 8 bytes long, stands there. Only the
                                    // count changes and no metadata is added, which is why the
                                    // expected line gives 4096 bytes of it beside an index count
                                    // of 0.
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
             // At 48 kHz and 25 fps a frame lasts 48000 / 25 = 1920 samples, so one sample less
             // gives the 1919 in the line. The frame number, 37, is fixed by the edit that
             // shortens the sound.
             return vdntest::synthesised(dir, "short_sound", PresetId::Mpeg2HD_1080i25, 50, nullptr,
                                         vdntest::soundOneSampleShort());
         },
         false, "b9e51302-83c8-11e5-88e9-00237d535bd8", "Illegal Audio Data Stream", "音声データに不正があります",
         "PictureManager::notifyInvalidAudio() error : result=0x85000004",
         "frame 37 carries 1919 sound samples on channel 1, fewer than the 1920 (48 kHz) a frame at 25 fps lasts; the "
         "disc layout records every frame's sound whole",
         "フレーム 37 のチャンネル 1 の音声サンプルは 1919 で、25 fps の 1 フレームの長さである 1920 サンプル (48 kHz) "
         "より少なくなっています: ディスクレイアウトはすべてのフレームの音声を欠けなく記録します"},
        {"one-byte BER length in the body",
         [&] {
             // The byte offset in this row's line is written out, not taken from a layout. A
             // change to the preset or to the way the builder places its partitions moves the
             // item, and the number here has to follow.
             return vdntest::synthesised(dir, "short_ber_body", PresetId::D10_50_625i25, 50, nullptr,
                                         vdntest::shortBerInTheBody());
         },
         false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
         "the edit unit's item at byte 944640 has its length in a 1-byte form (0x39)" + kLongFormEn,
         "バイト 944640 の編集単位のアイテムの長さは 1 バイトの形式 (0x39) " + kLongFormJa},
        {"one-byte BER length in the header metadata",
         [&] {
             // Here too the expected offset, 2524, is a literal and depends on the sizes of the
             // sets the builder writes before this one. The form byte 0x48 is the set's own
             // length, 72 bytes.
             return vdntest::synthesised(dir, "short_ber_header", PresetId::D10_50_625i25, 50, nullptr,
                                         vdntest::shortBerInTheHeaderMetadata());
         },
         false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
         "the header metadata set at byte 2524 has its length in a 1-byte form (0x48)" + kLongFormEn,
         "バイト 2524 のヘッダーメタデータのセットの長さは 1 バイトの形式 (0x48) " + kLongFormJa},
        {"no system items",
         [&] {
             // With no unit holding a system item, the line names the first edit unit. When a
             // single later unit lacks its item, the wording differs and gives that unit's frame
             // number, as a row of LinesNameWhatTheFileHolds expects.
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
         "a GOP holds 4 P pictures; the disc layout records at most 3 a GOP at 59.94p",
         "GOP に P ピクチャが 4 枚あります: ディスクレイアウトが 59.94p で記録するのは GOP あたり 3 枚までです"},
    });
}

// Six hours of frames stand in as 50: a longer clip is beyond the recordable maximum.
TEST(WriterRefusalReasons, AClipBeyondTheRecordableFrames) {
    const TempDir dir("veridane_refusal_reasons_full");
    // The limit equals the minimum length at 25 fps, so a clip of 51 frames is long enough to be
    // recorded and breaks the maximum alone. With 50 as the limit, no long clip has to be written.
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(50);
    expectRefusals({
        {"51 frames where 50 are recordable",
         [&] { return vdntest::synthesised(dir, "over", PresetId::D10_50_625i25, 51); }, false,
         "b9e51502-83c8-11e5-88e9-00237d535bd8", "Illegal Duration", "収録時間が規定外です",
         "Disc Full(Over max recordable frame) : result=0x89000007",
         "the clip has 51 frames at 25 fps, more than the 50 the disc layout records in one clip",
         "クリップは 25 fps で 51 フレームあり、ディスクレイアウトが 1 つのクリップに記録する 50 フレームを超えています"},
    });
    // The limit is set through a static call and outlives this test. Left at 50, it would reach
    // the later tests, whose clips run to 60 and 100 frames. A failed ASSERT in expectRefusal
    // returns only from that function, so this line is still reached.
    NorlWriter::EngineTestAccess::setMaxRecordableFrames(-1);
}

// Headers of formats the disc layout does not record. ffmpeg's MXF muxers write short BER lengths,
// which the writer refuses first, so these clips are synthesised.
vdntest::Edit header(const std::function<void(mxfsynth::PresetOptions&)>& options,
                     const std::function<void(mxfsynth::ClipModel&)>& clip = {}) {
    // Both functions are captured by value, because the returned edit is called after header() has
    // ended. The options run first and editClip is assigned after them, so an editClip set inside
    // `options` is overwritten, even by an empty `clip`. Pass changes to the clip through the
    // second argument.
    return {[options, clip](mxfsynth::PresetOptions& o) {
                if (options) options(o);
                o.editClip = clip;
            },
            {}};
}

// Applies the edit to all sound tracks and passes over tracks without a sound part. onFirstSound
// below is the counterpart for clips whose tracks are meant to differ.
void eachSound(mxfsynth::ClipModel& c, const std::function<void(mxfsynth::SoundTrack&)>& edit) {
    for (auto& t : c.tracks)
        if (t.sound) edit(*t.sound);
}

// Each row combines a preset with a header the layout has no place for. Unsupported formats are
// refused in two places, by the header analysis (kHeaderAnalysis) or by the check on combinations
// (kFormat), and each row pins which of the two answers.
TEST(WriterRefusalReasons, FormatsTheDiscLayoutDoesNotRecord) {
    const TempDir dir("veridane_refusal_reasons_formats");
    const std::string d10Ja = "ディスクレイアウトが記録する D-10 は 16 ビット 8 チャンネルまたは 24 ビット 4 チャンネルです";
    // Builds a D-10 clip with the given number of channels and bits. The three rows using it show
    // that similar faults are refused differently: 2 channels of 24 bits fail in the header
    // analysis, while 4 of 16 and 8 of 24 pass it and fail as a combination. The plain line has
    // the same form in all three.
    const auto d10 = [&](const std::string& name, std::uint32_t channels, std::uint32_t bits) {
        return vdntest::synthesised(dir, name, PresetId::D10_50_625i25, 60, nullptr,
                                    header([=](mxfsynth::PresetOptions& o) { o.channels = channels; },
                                           [=](mxfsynth::ClipModel& c) {
                                               // The channel count goes in as a preset option, but
                                               // the bit depth is set on the finished clip model,
                                               // track by track, after the preset has chosen its
                                               // own.
                                               eachSound(c, [=](mxfsynth::SoundTrack& s) { s.quantizationBits = bits; });
                                           }));
    };
    const auto progressive1080 = [](mxfsynth::PresetOptions& o) { o.avcIntraScan = mxfsynth::AvcIntraScan::Progressive1080; };
    expectRefusals({
        {"one sound track of 2 channels",
         [&] {
             // One channel in the options gives a single sound track, which the edit then declares
             // as carrying two. The line can therefore speak of "one sound track"; with further
             // tracks beside it, as in stereo_beside_mono, the refusal has another error point and
             // comes from the sound data.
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
                                             // The preset is 1080i25, so it takes two changes to
                                             // reach 1080p50: the progressive scan and the edit
                                             // rate of 50/1. Its 100 frames are two seconds at
                                             // that rate, the least the layout records, so the
                                             // duration is not what is refused.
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
                                             // Changes one byte of the coding label in the
                                             // descriptor and leaves the pictures as the preset
                                             // made them. The refusal therefore rests on what the
                                             // header says, in the header analysis.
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

// A synthesised clip with the layout it was written with, so that a line's values can be compared
// with the file's own.
struct Made {
    std::string path;
    mxfsynth::Layout layout;
};

// Builds and writes a clip like synthesised(), but takes changes at three stages, in this order:
// the preset options, the file description, the finished bytes. It returns the builder's layout
// with the path, so that a test can look up the offsets its expected line should name.
Made made(const TempDir& dir, const std::string& name, PresetId id, std::int64_t frames, const vdntest::Edit& edit = {},
          const Damage& damage = {}) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.systemItem = true;
    // Both MPEG-2 long GOP presets used with the 4:2:2 label get MPEG-2 syntax here, where
    // synthesised() gives it to the 720p50 one alone. These defaults are set before edit.options
    // runs, so a row can still change them.
    options.mpeg2Syntax = id == PresetId::Mpeg2HD_720p50 || id == PresetId::Mpeg2HD_1080i25;
    if (edit.options) edit.options(options);
    mxfsynth::FileDescription d = mxfsynth::makePreset(id, options);
    if (edit.file) edit.file(d);
    auto built = mxfsynth::build(d);
    if (damage) damage(built.bytes, built.layout);
    // The layout describes the file as built. The damage receives it as const, so a damage that
    // inserts or removes bytes leaves later offsets out of step with the file, and the test has to
    // correct for that itself, as the primer_511 row does.
    Made m{dir.path + "/" + name + ".mxf", built.layout};
    std::ofstream(m.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    return m;
}

// Turns an edit of a picture track into an edit of a clip, in the form editClip takes. The edit is
// copied into the result, so it may be a temporary at the call.
std::function<void(mxfsynth::ClipModel&)> onPicture(const std::function<void(mxfsynth::PictureTrack&)>& edit) {
    return [edit](mxfsynth::ClipModel& c) {
        for (auto& t : c.tracks)
            if (t.picture) edit(*t.picture);
    };
}

std::function<void(mxfsynth::ClipModel&)> onFirstSound(const std::function<void(mxfsynth::SoundTrack&)>& edit) {
    return [edit](mxfsynth::ClipModel& c) {
        // The return ends the loop at the first sound track and leaves the others as the preset
        // made them. That is what makes one track differ from the rest, for example 16 bits beside
        // seven tracks of 24.
        for (auto& t : c.tracks)
            if (t.sound) return edit(*t.sound);
    };
}

// The elements of edit unit `unit`, counted over the whole file.
mxfsynth::ContentPackage& unitOf(mxfsynth::FileDescription& d, std::size_t unit) {
    // The count runs on across partitions and starts at 0. If the first partition held no units
    // and the next two 25 each, unit 37 would be the thirteenth unit of the third partition. The
    // result refers into `d` and is for editing in place before the build.
    std::size_t n = 0;
    for (auto& p : d.partitions)
        for (auto& cp : p.packages)
            if (n++ == unit) return cp;
    // A unit beyond the clip throws, so a row that asks for a frame its preset does not have fails
    // at once instead of editing nothing.
    throw std::out_of_range("no such edit unit");
}

// The counterpart of unitOf for the finished file. It counts in the same way, so the number used
// to edit a unit in the description also finds that unit's place in the layout.
const mxfsynth::ContentPackagePlace& unitPlace(const mxfsynth::Layout& layout, std::size_t unit) {
    std::size_t n = 0;
    for (const auto& p : layout.partitions)
        for (const auto& cp : p.packages)
            if (n++ == unit) return cp;
    throw std::out_of_range("no such edit unit");
}

// Removes the item with this tag from each header set that has it, at most one per set, so that
// the header is built without it.
void dropProperty(mxfsynth::FileDescription& d, std::uint16_t tag) {
    for (mxfsynth::MetadataSet& set : d.headerSets)
        for (auto it = set.properties.begin(); it != set.properties.end(); ++it)
            if (it->tag == tag) {
                // Erasing invalidates the iterator, so the inner loop has to stop right here. The
                // break leaves only that loop, and the remaining sets are still searched.
                set.properties.erase(it);
                break;
            }
}

const std::string kHeaderMetadata = "b9e50908-83c8-11e5-88e9-00237d535bd8";
const std::string kSoundEn = "Illegal Audio Data Stream", kSoundJa = "音声データに不正があります";
// Too few samples, too many samples and a two-channel track beside mono ones all end in this
// error, at the same error point, so their plain lines carry the whole difference.
const std::string kInvalidAudio = "PictureManager::notifyInvalidAudio() error : result=0x85000004";
const std::string kSoundPoint = "b9e51302-83c8-11e5-88e9-00237d535bd8";
const std::string kUnspecified = "b9e50202-83c8-11e5-88e9-00237d535bd8";

// Each line names what the file holds: the rows take the values from the file's own layout or
// description, never from the line.
TEST(WriterRefusalReasons, LinesNameWhatTheFileHolds) {
    const TempDir dir("veridane_refusal_values");
    const bool ffmpeg = vdntest::haveFfmpeg();
    // Stays in force to the end of the test, because the rows are only collected at first and
    // checked in the loop at the bottom.
    LibraryWriter writer;
    std::vector<std::pair<Made, Refusal>> rows;
    // Keeps a clip and its expectation together until all have been built. A failed ASSERT while
    // the rows are being built ends the test before the loop, so in that case none of them is
    // checked.
    const auto row = [&](Made m, Refusal r) { rows.emplace_back(std::move(m), std::move(r)); };

    {  // One sample too many in frame 37 of the first channel.
        const Made m = made(dir, "long_sound", PresetId::Mpeg2HD_1080i25, 50,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 for (auto& e : unitOf(d, 37).elements)
                                     if (e.kind == mxfsynth::ItemKind::Sound) {
                                         // The preset's sound is 24-bit, one channel per element,
                                         // so one sample is 3 bytes: 1920 * 3 = 5760 bytes become
                                         // 5763, or 1921 samples. The return keeps the change to
                                         // the first sound element, channel 1.
                                         e.value.resize(e.value.size() + 3);
                                         return;
                                     }
                             }});
        row(m, {"one sample long", {}, false, kSoundPoint, kSoundEn, kSoundJa, kInvalidAudio,
                "frame 37 carries 1921 sound samples on channel 1, more than the 1920 (48 kHz) a frame at 25 fps "
                "lasts; the disc layout records every frame's sound at its length",
                "フレーム 37 のチャンネル 1 の音声サンプルは 1921 で、25 fps の 1 フレームの長さである 1920 サンプル "
                "(48 kHz) より多くなっています: ディスクレイアウトはすべてのフレームの音声をその長さで記録します"});
    }
    {  // A track of two channels beside mono ones: every frame holds 1920 samples of each channel.
        const Made m = made(dir, "stereo_beside_mono", PresetId::Mpeg2HD_1080i25, 50,
                            {[](mxfsynth::PresetOptions& o) {
                                 // Seven tracks, the first of them declared with two channels,
                                 // come to eight channels in all. The header passes as far as the
                                 // sound data, where the mixed tracks are refused.
                                 o.channels = 7;
                                 o.editClip = onFirstSound([](mxfsynth::SoundTrack& s) { s.channelCount = 2; });
                             },
                             [](mxfsynth::FileDescription& d) {
                                 for (auto& p : d.partitions)
                                     for (auto& cp : p.packages)
                                         for (auto& e : cp.elements)
                                             if (e.kind == mxfsynth::ItemKind::Sound) {
                                                 // Two channels of 1920 samples at 3 bytes each make
                                                 // 11520 bytes, so the element matches its
                                                 // two-channel track and is neither short nor long.
                                                 // The break leaves only the element loop, so the
                                                 // first sound element of each edit unit is resized
                                                 // and not just that of one.
                                                 e.value.resize(2 * 1920 * 3);
                                                 break;
                                             }
                             }});
        row(m, {"2-channel track beside mono tracks", {}, false, kSoundPoint, kSoundEn, kSoundJa, kInvalidAudio,
                "a sound track carries 2 channels; the disc layout records one channel per track",
                "音声トラックに 2 チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"});
    }
    {
        const Made m = made(dir, "run_in", PresetId::D10_50_625i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) { d.runIn.assign(256, 0x00); }});
        // Confirms that the builder really placed 256 bytes before the header partition. The line
        // below gives that number as a literal.
        ASSERT_EQ(m.layout.runIn, 256u);
        row(m, {"256-byte run-in", {}, false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
                "the file begins with a run-in of 256 bytes before its header partition; the disc writer reads the "
                "file from byte 0, where no KLV key stands",
                "ファイルはヘッダーパーティションの前の 256 バイトのランインで始まっています: ディスク書き込みはファイルを"
                "バイト 0 から読み込みますが、そこに KLV キーはありません"});
    }
    // The two open states of a partition, one row each: OpenIncomplete is byte 0x01 and
    // OpenComplete 0x03. The closed states are 0x02 and 0x04, the ones the line names as
    // acceptable.
    for (const auto status : {mxfsynth::PartitionStatus::OpenIncomplete, mxfsynth::PartitionStatus::OpenComplete}) {
        const std::string byte = status == mxfsynth::PartitionStatus::OpenComplete ? "0x03" : "0x01";
        // The status byte is part of the file name because both clips exist at the same time until
        // the final loop. Under one name the second would overwrite the first, and its row would
        // be checked against the wrong file.
        const Made m = made(dir, "open_footer" + byte, PresetId::D10_50_625i25, 60,
                            {{}, [status](mxfsynth::FileDescription& d) { d.partitions.back().status = status; }});
        const std::string at = std::to_string(m.layout.partitions.back().pack.offset);
        row(m, {"open footer", {}, false, "b9e50802-83c8-11e5-88e9-00237d535bd8", "Unsuitable MXF File Structure",
                "ファイルの全体構造が不適当です", "DataSplitter::close() error result=0x9100000B",
                "the footer partition at byte " + at + " is marked open (" + byte +
                    "); the disc writer reads only a closed footer partition (0x02 or 0x04) and found none",
                "バイト " + at + " のフッターパーティションはオープン (" + byte +
                    ") とされています: ディスク書き込みが読み込むのはクローズのフッターパーティション (0x02 または 0x04) "
                    "のみで、それがありません"});
    }
    // For faults the header analysis refuses. These rows share error point, summary and ERROR
    // text, so only the clip and the two lines vary. The name serves both as file name and as
    // label in failure messages, so it has to be unique within the test.
    const auto headerRow = [&](const char* name, PresetId id, std::int64_t frames, const vdntest::Edit& edit,
                               const std::string& en, const std::string& ja) {
        row(made(dir, name, id, frames, edit),
            {name, {}, false, kHeaderMetadata, kHeaderEn, kHeaderJa, kHeaderAnalysis, en, ja});
    };
    // Wraps a change to the picture track as an edit of the preset options, so that it reaches the
    // clip model before the file description is made from it.
    const auto pictureEdit = [](const std::function<void(mxfsynth::PictureTrack&)>& edit) {
        return vdntest::Edit{[edit](mxfsynth::PresetOptions& o) { o.editClip = onPicture(edit); }, {}};
    };
    headerRow("aspect_4_3", PresetId::Mpeg2HD_1080i25, 60,
              pictureEdit([](mxfsynth::PictureTrack& p) { p.aspectRatio = {4, 3}; }),
              "the picture descriptor's AspectRatio is 4/3; the disc writer's header analysis refuses that value",
              "映像ディスクリプタの AspectRatio は 4/3 です: ディスク書き込みのヘッダー解析はこの値を受け付けません");
    headerRow("max_gop_18", PresetId::Mpeg2HD_1080i25, 60,
              pictureEdit([](mxfsynth::PictureTrack& p) { p.mpeg->maxGOP = 18; }),
              "the picture descriptor's MaxGOP is 18; the disc writer's header analysis refuses that value",
              "映像ディスクリプタの MaxGOP は 18 です: ディスク書き込みのヘッダー解析はこの値を受け付けません");
    headerRow("b_pictures_3", PresetId::Mpeg2HD_1080i25, 60,
              pictureEdit([](mxfsynth::PictureTrack& p) { p.mpeg->maxBPictureCount = 3; }),
              "the picture descriptor's BPictureCount is 3; the disc writer's header analysis refuses that value",
              "映像ディスクリプタの BPictureCount は 3 です: ディスク書き込みのヘッダー解析はこの値を受け付けません");
    // Width, height and level are changed together, so the descriptor agrees with itself as a
    // 720-wide 4:2:2 picture at main level. Several items now differ from an HD clip, and the row
    // pins StoredWidth as the one the line names.
    headerRow("422p_ml_720", PresetId::Mpeg2HD_1080i25, 60, pictureEdit([](mxfsynth::PictureTrack& p) {
                  p.storedWidth = p.sampledWidth = p.displayWidth = 720;
                  p.storedHeight = p.sampledHeight = p.displayHeight = 304;
                  p.mpeg->profileAndLevel = 0x85;
              }),
              "the picture descriptor's StoredWidth is 720; the disc writer's header analysis refuses that value",
              "映像ディスクリプタの StoredWidth は 720 です: ディスク書き込みのヘッダー解析はこの値を受け付けません");
    // The item is removed from the description after the preset has made it. The line then says
    // "requires", where a present but unsuitable value is said to be refused.
    headerRow("no_signal_standard", PresetId::Mpeg2HD_1080i25, 60,
              {{}, [](mxfsynth::FileDescription& d) { dropProperty(d, 0x3215); }},
              "the picture descriptor has no SignalStandard; the disc writer's header analysis requires it",
              "映像ディスクリプタに SignalStandard がありません: ディスク書き込みのヘッダー解析はこの項目を必要とします");
    // Changing just the first track gives the list in the line, one 16 followed by seven times 24.
    // It shows all the tracks in order, so the odd one can be found.
    headerRow("bits_24_16", PresetId::Mpeg2HD_1080i25, 60, {[](mxfsynth::PresetOptions& o) {
                  o.editClip = onFirstSound([](mxfsynth::SoundTrack& s) { s.quantizationBits = 16; });
              }, {}},
              "the sound tracks have 16, 24, 24, 24, 24, 24, 24, 24 bits a sample; the disc layout records tracks of "
              "one quantization, 16 or 24 bits",
              "音声トラックのサンプルあたりのビット数は 16, 24, 24, 24, 24, 24, 24, 24 です: ディスクレイアウトが記録する"
              "のは 16 または 24 ビットにそろったトラックです");
    // All tracks are changed alike, so the rate itself is what is refused and not a difference
    // between tracks. The line still speaks of "a sound track", since one is enough.
    headerRow("sound_44k1", PresetId::Mpeg2HD_1080i25, 60, {[](mxfsynth::PresetOptions& o) {
                  o.editClip = [](mxfsynth::ClipModel& c) {
                      eachSound(c, [](mxfsynth::SoundTrack& s) { s.samplingRate = {44100, 1}; });
                  };
              }, {}},
              "a sound track is sampled at 44100 Hz; the disc layout records sound sampled at 48 kHz",
              "音声トラックのサンプリング周波数は 44100 Hz です: ディスクレイアウトが記録するのは 48 kHz の音声です");
    // Width and bit rate are each set to a plausible value, and it is the pair that the layout
    // does not record. The line therefore names the format as a whole and no single descriptor
    // item.
    headerRow("mp_hl_1440_25", PresetId::Mpeg2HD420_1080i25, 60, pictureEdit([](mxfsynth::PictureTrack& p) {
                  p.storedWidth = p.sampledWidth = p.displayWidth = 1440;
                  p.mpeg->bitRate = 25000000;
              }),
              "the disc layout does not record MPEG-2 long GOP 1440x1080 at 25 Mb/s",
              "ディスクレイアウトは 25 Mb/s の MPEG-2 long GOP 1440x1080 を記録しません");
    {  // The header's CBE index segment with an edit unit byte count of 0.
        const Made m = made(dir, "d10_without_eubc", PresetId::D10_50_625i25, 60, {},
                            [](Bytes& b, const mxfsynth::Layout& layout) {
                                // at(0) throws if the header partition has no index segment, so a
                                // changed preset shows up here instead of leaving the file
                                // undamaged.
                                const auto& segment = layout.partitions.front().index.at(0).klv;
                                // Walks the segment's items: a 2-byte tag, a 2-byte length, then
                                // the value, so an item with an 8-byte value advances the position
                                // by 12. The bound of 8 leaves room for the tag, the length and
                                // the 4-byte value that is overwritten. Tag 0x3F05 is the edit
                                // unit byte count, and writing 0 in place keeps every offset in
                                // the file.
                                for (std::uint64_t at = segment.valueOffset; at + 8 <= segment.end();
                                     at += 4 + getBE(b, at + 2, 2))
                                    if (getBE(b, at, 2) == 0x3F05) putBE(b, at + 4, 0, 4);
                            });
        row(m, {"D-10 index without an edit unit byte count", {}, false, kHeaderMetadata, kHeaderEn, kHeaderJa,
                kHeaderAnalysis,
                "the D-10 index table gives no edit unit byte count; the disc writer reads D-10 clips by their "
                "constant edit unit size",
                "D-10 のインデックステーブルに編集単位のバイト数がありません: ディスク書き込みは D-10 クリップを一定の"
                "編集単位サイズで読み込みます"});
    }
    {  // A VideoLineMap batch whose count its 16 bytes cannot hold.
        const Made m = made(dir, "line_map_count", PresetId::Mpeg2HD_1080i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // The first four bytes of a batch are its count, so all ones make
                                 // it 4294967295. The element size of 4 and the 16 bytes of the
                                 // value stay as they were, and those leave room for (16 - 8) / 4
                                 // = 2 elements.
                                 for (mxfsynth::MetadataSet& set : d.headerSets)
                                     if (mxfsynth::Property* p = set.find(0x320D)) p->value[0] = p->value[1] = p->value[2] = p->value[3] = 0xFF;
                             }});
        row(m, {"damaged VideoLineMap batch", {}, false, kHeaderMetadata, kHeaderEn, kHeaderJa, kHeaderAnalysis,
                "the header's VideoLineMap batch counts 4294967295 elements of 4 bytes in a value of 16 bytes; the "
                "disc writer copies a batch only when its count and size fill its value",
                "ヘッダーの VideoLineMap のバッチは 16 バイトの値に 4 バイトの要素を 4294967295 個数えています: ディスク書き込み"
                "がコピーするのは個数とサイズが値に一致するバッチのみです"});
    }
    // The partitions' KAGs, named with the partition's own offset.
    {
        const Made m = made(dir, "body_kag_256", PresetId::AvcIntra100_1080i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // The file's KAG stays at 512 and only the body partitions get
                                 // 256, so the header partition passes and the refusal comes from
                                 // the body. Its error point and ERROR text differ from those for
                                 // a header on the wrong KAG.
                                 d.kag = 512;
                                 for (auto& p : d.partitions)
                                     if (p.kind == mxfsynth::PartitionKind::Body) p.kag = 256;
                             }});
        std::string at;
        // Takes the first body partition and keeps it, since a clip may have several and the line
        // names the one the writer meets first. The ASSERT after the loop catches a preset without
        // a body partition, where the line would otherwise be expected with no offset.
        for (const auto& p : m.layout.partitions)
            if (p.kind == mxfsynth::PartitionKind::Body && at.empty()) at = std::to_string(p.pack.offset);
        ASSERT_FALSE(at.empty());
        row(m, {"body KAG 256", {}, false, "b9e50502-83c8-11e5-88e9-00237d535bd8", kBodySyntaxEn, kBodySyntaxJa,
                "Body KAG_SIZE error.",
                "the body partition at byte " + at + " is laid out on a KAG of 256; the disc layout reads files laid "
                "out on a KAG of 512 or a multiple of it",
                "バイト " + at + " のボディパーティションの KAG は 256 です: ディスクレイアウトが読み込むのは KAG が 512 "
                "またはその倍数のファイルです"});
    }
    {
        // The footer repeats the header metadata: the walk reads 512 bytes from its key.
        const Made m = made(dir, "footer_kag_1", PresetId::D10_50_625i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 d.kag = 512;
                                 d.partitions.back().kag = 1;
                                 // On a KAG of 1 no fill pads the footer, so without the repeated
                                 // metadata the file could end within 512 bytes of the footer key.
                                 // That is a different refusal, the one the short_footer row in
                                 // the next test expects.
                                 d.partitions.back().headerMetadata = true;
                             }});
        const std::string at = std::to_string(m.layout.partitions.back().pack.offset);
        row(m, {"footer KAG 1", {}, false, "b9e50702-83c8-11e5-88e9-00237d535bd8", "Syntax error MXF File Footer",
                "ファイル終了部分に MXF 構文エラーがあります",
                "Footer KAG_SIZE error.",
                "the footer partition at byte " + at + " is laid out on a KAG of 1; the disc layout reads files laid "
                "out on a KAG of 512 or a multiple of it",
                "バイト " + at + " のフッターパーティションの KAG は 1 です: ディスクレイアウトが読み込むのは KAG が 512 "
                "またはその倍数のファイルです"});
    }
    // The durations the engine counts at the clip's end, beside the header's.
    row(made(dir, "body_49_header_52", PresetId::D10_50_625i25, 49,
             {[](mxfsynth::PresetOptions& o) { o.editClip = [](mxfsynth::ClipModel& c) { c.duration = 52; }; }, {}}),
        {"49 body frames under a header of 52", {}, false, "b9e51506-83c8-11e5-88e9-00237d535bd8", "Illegal Duration",
         "収録時間が規定外です", "Duration too short : result=0x8900000f",
         "the body holds 49 frames (the header gives 52): the disc layout records at least 50 at 25 fps",
         "ボディのフレームは 49 です (ヘッダーでは 52): ディスクレイアウトが記録するのは 25 fps で 50 フレーム以上です"});
    // The frames option stays at 99 while the header's duration is raised to 100. The even header
    // gets past the header analysis that refuses a clip of 99 frames on both sides, and the
    // refusal comes at the end of the clip, over the difference of 1.
    row(made(dir, "body_99_header_100", PresetId::Mpeg2HD_720p50, 99,
             {[](mxfsynth::PresetOptions& o) { o.editClip = [](mxfsynth::ClipModel& c) { c.duration = 100; }; }, {}}),
        {"99 body frames at 50p under a header of 100", {}, false, "8e550102-929a-11e5-801b-00237d535bd8",
         "Problem MXF File Body", "データ本体部分に問題があります",
         "Overrun must be even for 50p and 60p : result=0x86000101",
         "the body holds 99 frames at 50p and the header gives 100; the disc layout records a difference of an even "
         "number of frames at that rate",
         "ボディは 50p で 99 フレーム、ヘッダーでは 100 フレームです: ディスクレイアウトがそのレートで記録するのは差が"
         "偶数フレームのクリップです"});
    // Frames the splitter refuses, named by their own place in the file.
    {
        const Made m = made(dir, "unit_10_without_system_item", PresetId::Mpeg2HD_1080i25, 50,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // The system item is taken out before the build, so the file
                                 // stays a proper chain of KLVs and the unit simply starts with
                                 // its next element. The unit's offset in the layout is that of
                                 // this next element, and it is the one the line gives.
                                 auto& e = unitOf(d, 10).elements;
                                 e.erase(std::remove_if(e.begin(), e.end(),
                                                        [](const mxfsynth::Element& x) {
                                                            return x.kind == mxfsynth::ItemKind::SystemItem;
                                                        }),
                                         e.end());
                             }});
        const std::string at = std::to_string(unitPlace(m.layout, 10).offset);
        row(m, {"frame without its system item", {}, false, "b9e51402-83c8-11e5-88e9-00237d535bd8",
                "Elementary Stream data size disparity", "映像音声データのサイズに問題があります",
                "DataSplitter::close() error result=0x91000002",
                "the edit unit at byte " + at + " (frame 10) carries no system item; the disc layout records a system "
                "item in every frame",
                "バイト " + at + " の編集単位 (フレーム 10) にシステムアイテムがありません: ディスクレイアウトはすべての"
                "フレームにシステムアイテムを記録します"});
    }
    {
        const Made m = made(dir, "unit_10_two_pictures", PresetId::Mpeg2HD_1080i25, 50,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 auto& e = unitOf(d, 10).elements;
                                 // The copy goes in directly before the picture it was made from,
                                 // so the two stand next to each other in the unit. The kind
                                 // decides, not the position, because a system item comes first.
                                 const auto picture = std::find_if(e.begin(), e.end(), [](const mxfsynth::Element& x) {
                                     return x.kind == mxfsynth::ItemKind::Picture;
                                 });
                                 e.insert(picture, *picture);
                             }});
        std::vector<std::uint64_t> pictures;
        for (const auto& e : unitPlace(m.layout, 10).elements)
            if (e.kind == mxfsynth::ItemKind::Picture) pictures.push_back(e.klv.offset);
        // pictures[1] is read next, so both pictures must be in the layout. The line names the
        // second one in file order; the first is accepted as the frame's picture.
        ASSERT_EQ(pictures.size(), 2u);
        const std::string at = std::to_string(pictures[1]);
        row(m, {"frame with two picture elements", {}, false, kUnspecified, "Problem not specified",
                "ファイル内に特定できない問題があります", "DataSplitter::close() error result=0x91000011",
                "frame 10 carries a second picture element, at byte " + at + "; the disc layout records one picture a "
                "frame",
                "フレーム 10 のバイト " + at + " に 2 つ目の映像エレメントがあります: ディスクレイアウトが記録するのは 1 "
                "フレームに 1 つの映像です"});
    }
    {
        const Made m = made(dir, "unit_5_channel_16", PresetId::Mpeg2HD_1080i25, 50,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 auto& e = unitOf(d, 5).elements;
                                 // Searches from the back to change the last sound element,
                                 // leaving the channels before it complete.
                                 for (auto it = e.rbegin(); it != e.rend(); ++it)
                                     if (it->kind == mxfsynth::ItemKind::Sound) {
                                         // The last byte of the key numbers the element from 0, so
                                         // 0x0F is the sixteenth, as the line says, and lies
                                         // beyond the clip's 8 channels.
                                         it->key[15] = 0x0F;
                                         return;
                                     }
                             }});
        // Each sound element overwrites the one before, so the loop ends with the offset of the
        // last one, the same element that was given the new number. The layout's kind is compared,
        // not the key.
        std::uint64_t last = 0;
        for (const auto& e : unitPlace(m.layout, 5).elements)
            if (e.kind == mxfsynth::ItemKind::Sound) last = e.klv.offset;
        const std::string at = std::to_string(last);
        row(m, {"sound element past the channels", {}, false, kUnspecified, "Problem not specified",
                "ファイル内に特定できない問題があります", "DataSplitter::close() error result=0x91000012",
                "frame 5 carries a sound element numbered 16, at byte " + at + ", past the clip's 8 sound channels; "
                "the disc layout records the channels the header describes",
                "フレーム 5 のバイト " + at + " に番号 16 の音声エレメントがあり、クリップの音声チャンネル数 8 を超えて"
                "います: ディスクレイアウトはヘッダーが記述するチャンネルを記録します"});
    }
    {  // Picture 10's first bytes are no start code.
        const Made m = made(dir, "picture_without_start_code", PresetId::Mpeg2HD_720p50, 100,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // An MPEG-2 start code begins 00 00 01, so four bytes of 0xFF
                                 // cannot be one. The element keeps its size and place, and
                                 // nothing but the start of the picture is at fault.
                                 for (auto& e : unitOf(d, 10).elements)
                                     if (e.kind == mxfsynth::ItemKind::Picture) std::fill(e.value.begin(), e.value.begin() + 4, 0xFF);
                             }});
        row(m, {"picture without a start code", {}, false, "b9e51202-83c8-11e5-88e9-00237d535bd8",
                "Illegal Video Data Stream", "映像データに不正があります",
                "PictureManager::setPicture() error : result=0x85000004",
                "the picture element of frame 10 does not begin with an MPEG-2 start code; the disc layout records "
                "whole MPEG-2 pictures",
                "フレーム 10 のピクチャ要素が MPEG-2 のスタートコードで始まっていません: ディスクレイアウトは完全な MPEG-2 "
                "ピクチャを記録します"});
    }
    {  // A picture's length 64 bytes short: the walk meets the picture's own zeros where a key should be.
        // Filled in by the damage below, which runs inside made(), so it holds the offset by the
        // time the row is put together.
        std::uint64_t at = 0;
        const Made m = made(dir, "length_into_data", PresetId::D10_50_625i25, 50, {},
                            [&at](Bytes& b, const mxfsynth::Layout& layout) {
                                for (const auto& e : unitPlace(layout, 20).elements)
                                    if (e.kind == mxfsynth::ItemKind::Picture) {
                                        // A KLV has a 16-byte key, then 0x83 and three length
                                        // bytes, so the length proper starts at offset 17. A
                                        // length of 250000 would be written as 249936. The data
                                        // itself stays, so the next key is expected 64 bytes too
                                        // early, still inside the picture.
                                        putBE(b, e.klv.offset + 17, e.klv.length - 64, 3);
                                        at = e.klv.end() - 64;
                                    }
                            });
        row(m, {"length into the data", {}, false, kLengthForm, kBodySyntaxEn, kBodySyntaxJa, kBodyLength,
                "no KLV key stands at byte " + std::to_string(at) + ", where the KLV before it ends; the disc writer "
                "reads a key and a 4-byte BER length (0x83) at that offset",
                "前の KLV が終わるバイト " + std::to_string(at) + " に KLV キーがありません: ディスク書き込みはその位置で"
                "キーと 4 バイトの BER 長さ (0x83) を読み込みます"});
    }
    // Checks the files as they were made and never calls make, which these rows leave empty. The
    // temporary directory lives until the end of the test, so the files are all still there.
    for (auto& [m, r] : rows) {
        if (r.needsFfmpeg && !ffmpeg) continue;
        expectRefusal(r, m.path, "en");
        expectRefusal(r, m.path, "ja");
    }
}

// Writes a label as hexadecimal in four groups of four bytes, as the plain line shows it, for
// example 060e2b34.04010103.04010202.01020300.
std::string labelText(const mxfsynth::UL& label) {
    std::string text;
    // Two hexadecimal digits and the terminating zero that snprintf adds.
    char digits[3];
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += '.';
        std::snprintf(digits, sizeof digits, "%02x", label[i]);
        text += digits;
    }
    return text;
}

// A batch property's value with its count and element size rewritten, grown to `length` bytes.
std::function<void(mxfsynth::FileDescription&)> batchValue(std::uint16_t tag, std::uint32_t count, std::uint32_t size,
                                                          std::size_t length) {
    // Returns an edit that carries its numbers by value, so it can be stored and called later.
    // Count and size are written as given, with no regard to the length, which is how a
    // contradictory batch is made. The length must be at least 8, the room the two numbers take;
    // bytes added by the resize are zero.
    return [=](mxfsynth::FileDescription& d) {
        for (mxfsynth::MetadataSet& set : d.headerSets)
            if (mxfsynth::Property* p = set.find(tag)) {
                p->value.resize(length);
                putBE(p->value, 0, count, 4);
                putBE(p->value, 4, size, 4);
            }
    };
}

// The first picture element of a unit, for editing in place. It throws when there is none, so a
// row cannot go on with an unchanged clip.
mxfsynth::Element& pictureOf(mxfsynth::FileDescription& d, std::size_t unit) {
    for (auto& e : unitOf(d, unit).elements)
        if (e.kind == mxfsynth::ItemKind::Picture) return e;
    throw std::out_of_range("no picture in the edit unit");
}

// Reads a property's size back from the edited description, so that an expected line can take its
// number from there and not repeat the one passed to the edit.
std::size_t headerPropertySize(const mxfsynth::FileDescription& d, std::uint16_t tag) {
    for (const mxfsynth::MetadataSet& set : d.headerSets)
        if (const mxfsynth::Property* p = set.find(tag)) return p->value.size();
    throw std::out_of_range("no such property");
}

// The stream writer's size rules refuse a picture under this summary.
const std::string kPictureSizeEn = "Illegal item value in MXF Header Metadata",
                  kPictureSizeJa = "MXF メタデータに規定外の値が記述されています";

// The values the writer read where its check refused them: a label as a label, a batch's own
// length, a picture's size and frame, where the footer key stands, where an edit unit begins.
TEST(WriterRefusalReasons, LinesNameTheValuesTheWriterRead) {
    const TempDir dir("veridane_refusal_writer_values");
    LibraryWriter writer;
    std::vector<std::pair<Made, Refusal>> rows;
    const auto row = [&](Made m, Refusal r) { rows.emplace_back(std::move(m), std::move(r)); };
    // Unlike the helper of the same name in the test above, this one takes a clip that is already
    // built. These rows need the clip, or values noted while it was made, to compose their lines.
    const auto headerRow = [&](Made m, const char* name, const std::string& en, const std::string& ja) {
        row(std::move(m), {name, {}, false, kHeaderMetadata, kHeaderEn, kHeaderJa, kHeaderAnalysis, en, ja});
    };

    {  // An MPEG-2 422P@ML long GOP label in an HD long GOP clip's descriptor.
        // Captured by reference through two nested lambdas and filled when made() applies the clip
        // edit, so the expected line carries the label that went into the file.
        mxfsynth::UL label{};
        const Made m = made(dir, "coding_422p_ml", PresetId::Mpeg2HD_1080i25, 60,
                            {[&label](mxfsynth::PresetOptions& o) {
                                 o.editClip = onPicture([&label](mxfsynth::PictureTrack& p) {
                                     p.pictureEssenceCoding[13] = 0x02;
                                     p.pictureEssenceCoding[14] = 0x03;
                                     label = p.pictureEssenceCoding;
                                 });
                             },
                             {}});
        // Only two bytes are set by the edit and the other fourteen come from the preset. The
        // assertion pins them all, so a changed preset is noticed here and not as a puzzling
        // difference in the message.
        ASSERT_EQ(labelText(label), "060e2b34.04010103.04010202.01020300");
        headerRow(m, "PictureEssenceCoding of 422P@ML",
                  "the picture descriptor's PictureEssenceCoding is " + labelText(label) +
                      "; the disc writer's header analysis refuses that value",
                  "映像ディスクリプタの PictureEssenceCoding は " + labelText(label) +
                      " です: ディスク書き込みのヘッダー解析はこの値を受け付けません");
    }
    {  // A VideoLineMap batch of 32 bytes whose count they cannot hold.
        // The same damage as line_map_count in the test above, but in 32 bytes instead of 16. The
        // two rows together show that the length in the line is the value's own and not a fixed
        // number.
        std::size_t length = 0;
        const Made m = made(dir, "line_map_32", PresetId::Mpeg2HD_1080i25, 60,
                            {{}, [&length](mxfsynth::FileDescription& d) {
                                 batchValue(0x320D, 0xFFFFFFFF, 4, 32)(d);
                                 length = headerPropertySize(d, 0x320D);
                             }});
        ASSERT_EQ(length, 32u);
        headerRow(m, "damaged 32-byte VideoLineMap batch",
                  "the header's VideoLineMap batch counts 4294967295 elements of 4 bytes in a value of " +
                      std::to_string(length) + " bytes; the disc writer copies a batch only when its count and size "
                      "fill its value",
                  "ヘッダーの VideoLineMap のバッチは " + std::to_string(length) +
                      " バイトの値に 4 バイトの要素を 4294967295 個数えています: ディスク書き込みがコピーするのは個数と"
                      "サイズが値に一致するバッチのみです");
    }
    {  // Count 0 and size 0 in a value of 16 bytes.
        // A batch fills its value when 8 + count * size equals the value's length. Here that gives
        // 8 against 16 bytes, so a count of 0 does not excuse the mismatch.
        const Made m = made(dir, "line_map_0_0", PresetId::Mpeg2HD_1080i25, 60,
                            {{}, batchValue(0x320D, 0, 0, 16)});
        headerRow(m, "VideoLineMap batch of count 0 and size 0",
                  "the header's VideoLineMap batch counts 0 elements of 0 bytes in a value of 16 bytes; the disc "
                  "writer copies a batch only when its count and size fill its value",
                  "ヘッダーの VideoLineMap のバッチは 16 バイトの値に 0 バイトの要素を 0 個数えています: ディスク書き込みが"
                  "コピーするのは個数とサイズが値に一致するバッチのみです");
    }
    {  // An HD long GOP header without a BitRate item.
        // Tags from 0x8000 upwards have no fixed meaning in MXF; the primer pack assigns them. In
        // the builder's headers 0x8009 is the bit rate, and if that numbering changes, this row
        // has to change with it.
        const Made m = made(dir, "no_bit_rate", PresetId::Mpeg2HD_1080i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) { dropProperty(d, 0x8009); }});
        headerRow(m, "no BitRate",
                  "the picture descriptor has no BitRate; the disc writer's header analysis requires it",
                  "映像ディスクリプタに BitRate がありません: ディスク書き込みのヘッダー解析はこの項目を必要とします");
    }
    {  // A D-10 50 picture above the layout's 250 000 bytes.
        // The limit is the constant frame size of D-10 at 50 Mb/s: 50000000 / 25 / 8 = 250000
        // bytes. The picture is padded with zeros to 100 bytes more.
        std::size_t size = 0;
        const Made m = made(dir, "d10_big_picture", PresetId::D10_50_625i25, 60,
                            {{}, [&size](mxfsynth::FileDescription& d) {
                                 auto& e = pictureOf(d, 12);
                                 e.value.resize(250100, 0);
                                 size = e.value.size();
                             }});
        row(m, {"D-10 picture of 250100 bytes", {}, false, "b9e51802-83c8-11e5-88e9-00237d535bd8", kPictureSizeEn,
                kPictureSizeJa, "D10VideoAnnulusStreamWriter::pictureElement() error : result=0x85000012",
                "the picture of frame 12 holds " + std::to_string(size) + " bytes, more than the 250000 bytes the "
                "disc layout records for a D-10 720x576 picture",
                "フレーム 12 のピクチャは " + std::to_string(size) + " バイトで、ディスクレイアウトが D-10 720x576 の"
                "ピクチャに記録する 250000 バイトを超えています"});
    }
    {  // An AVC-Intra 100 access unit 512 bytes longer than the class's.
        // The size is noted after 512 zero bytes are added, so size - 512 is what the preset
        // produced. That is the exact size the line must name, and the row needs no number of its
        // own for it.
        std::size_t size = 0;
        const Made m = made(dir, "avci_big_unit", PresetId::AvcIntra100_1080i25, 60,
                            {{}, [&size](mxfsynth::FileDescription& d) {
                                 auto& e = pictureOf(d, 7);
                                 e.value.resize(e.value.size() + 512, 0);
                                 size = e.value.size();
                             }});
        row(m, {"AVC-Intra access unit of the wrong size", {}, false, "b9e51807-83c8-11e5-88e9-00237d535bd8",
                kPictureSizeEn, kPictureSizeJa,
                "TESKVideoAnnulusStreamWriter::pictureElement() error : result=0x85000012",
                "the access unit of frame 7 holds " + std::to_string(size) + " bytes; the disc layout records "
                "AVC-Intra 100 1920x1080 access units of exactly " + std::to_string(size - 512) + " bytes",
                "フレーム 7 のアクセスユニットは " + std::to_string(size) + " バイトです: ディスクレイアウトが記録する "
                "AVC-Intra 100 1920x1080 のアクセスユニットはちょうど " + std::to_string(size - 512) + " バイトです"});
    }
    {  // The first edit unit's system metadata pack under a key that names no item: the line names the
       // unit's first byte, not the item the walk took first.
        const Made m = made(dir, "first_pack_unnamed", PresetId::D10_50_625i25, 60, {},
                            [](Bytes& b, const mxfsynth::Layout& layout) {
                                // Changes the thirteenth byte of the key in place. Nothing moves,
                                // so the layout's offsets still hold, and the layout goes on
                                // listing the element as a system item although the file's key no
                                // longer says so.
                                b.at(unitPlace(layout, 0).elements.front().klv.offset + 12) = 0x05;
                            });
        const auto& unit = unitPlace(m.layout, 0);
        ASSERT_EQ(unit.elements.front().kind, mxfsynth::ItemKind::SystemItem);
        const std::string at = std::to_string(unit.offset);
        row(m, {"first system metadata pack under another key", {}, false, "b9e51402-83c8-11e5-88e9-00237d535bd8",
                "Elementary Stream data size disparity", "映像音声データのサイズに問題があります",
                "DataSplitter::close() error result=0x91000002",
                "the first edit unit, at byte " + at + ", carries no system item; the disc layout records a system "
                "item in every frame",
                "バイト " + at + " の最初の編集単位にシステムアイテムがありません: ディスクレイアウトはすべてのフレームに"
                "システムアイテムを記録します"});
    }
    {  // An AVC-Intra access unit whose delimiter's second byte is 0x30: the line gives the bytes it begins with.
        // The four bytes 00 00 00 01 are the start code and 09 marks an access unit delimiter, so
        // index 5 is the byte after that mark. With 0x30 it is still a delimiter, but not the one
        // the layout records. The size is unchanged, so the size rule of avci_big_unit does not
        // come into play.
        const Made m = made(dir, "avci_other_delimiter", PresetId::AvcIntra100_1080i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) { pictureOf(d, 7).value.at(5) = 0x30; }});
        row(m, {"AVC-Intra access unit without its delimiter", {}, false, "b9e51807-83c8-11e5-88e9-00237d535bd8",
                kPictureSizeEn, kPictureSizeJa,
                "TESKVideoAnnulusStreamWriter::pictureElement() error : result=0x85000012",
                "the access unit of frame 7 begins with the bytes 00 00 00 01 09 30; the disc layout records AVC-Intra "
                "100 1920x1080 access units that begin with the access unit delimiter 00 00 00 01 09 10",
                "フレーム 7 のアクセスユニットはバイト 00 00 00 01 09 30 で始まっています: ディスクレイアウトが記録する "
                "AVC-Intra 100 1920x1080 のアクセスユニットはアクセスユニットデリミタ 00 00 00 01 09 10 で始まります"});
    }
    {  // The picture descriptor sampled at 50/1 in a clip edited at 25/1.
        const Made m = made(dir, "sample_rate_50", PresetId::Mpeg2HD_1080i25, 60,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // The sound descriptors have a SampleRate (0x3001) too. Asking
                                 // for the picture coding item 0x3201 in the same set limits the
                                 // change to the picture descriptor. The eight bytes are two
                                 // big-endian 4-byte numbers, 50 and 1.
                                 for (mxfsynth::MetadataSet& set : d.headerSets)
                                     if (set.find(0x3201) && set.find(0x3001)) set.find(0x3001)->value = {0, 0, 0, 50, 0, 0, 0, 1};
                             }});
        headerRow(m, "picture SampleRate of 50/1",
                  "the picture descriptor's SampleRate is 50/1, where the clip's edit rate is 25/1; the disc writer's "
                  "header analysis takes a picture sampled at the clip's edit rate",
                  "映像ディスクリプタの SampleRate は 50/1 ですが、クリップの編集レートは 25/1 です: ディスク書き込みの"
                  "ヘッダー解析が受け付けるのはクリップの編集レートでサンプリングされた映像です");
    }
    {  // An edit unit without its picture: the line names where the unit, its system item, begins.
        const Made m = made(dir, "unit_10_without_picture", PresetId::Mpeg2HD_1080i25, 50,
                            {{}, [](mxfsynth::FileDescription& d) {
                                 // Like unit_10_without_system_item above, with the picture
                                 // removed instead. The error point and ERROR text are the same in
                                 // both, so the plain line alone says which element is missing.
                                 auto& e = unitOf(d, 10).elements;
                                 e.erase(std::remove_if(e.begin(), e.end(),
                                                        [](const mxfsynth::Element& x) {
                                                            return x.kind == mxfsynth::ItemKind::Picture;
                                                        }),
                                         e.end());
                             }});
        const auto& unit = unitPlace(m.layout, 10);
        // The line names the start of the unit, not the place where the picture should have been.
        // This makes sure that the start is the system item's offset.
        ASSERT_EQ(unit.elements.front().kind, mxfsynth::ItemKind::SystemItem);
        const std::string at = std::to_string(unit.offset);
        row(m, {"frame without its picture", {}, false, "b9e51402-83c8-11e5-88e9-00237d535bd8",
                "Elementary Stream data size disparity", "映像音声データのサイズに問題があります",
                "DataSplitter::close() error result=0x91000002",
                "the edit unit at byte " + at + " (frame 10) carries no picture element; the disc layout records a "
                "picture in every frame",
                "バイト " + at + " の編集単位 (フレーム 10) に映像エレメントがありません: ディスクレイアウトはすべての"
                "フレームに映像を記録します"});
    }
    {  // The fill after the header partition pack one byte short: the primer pack begins at byte 511.
        // Moves the primer pack from byte 512 to 511 by shortening the fill before it. Everything
        // behind the fill moves forward by one byte as well, so layout offsets beyond that point
        // are one too high for the damaged file.
        std::uint64_t primer = 0;
        const Made m = made(dir, "primer_511", PresetId::D10_50_625i25, 60, {},
                            [&primer](Bytes& b, const mxfsynth::Layout& layout) {
                                const auto& header = layout.partitions.front();
                                // Finds the fill that ends exactly where the header partition's
                                // primer pack begins. The primer is tested before it is used,
                                // since a partition need not have one.
                                const auto fill = std::find_if(layout.fills.begin(), layout.fills.end(),
                                                               [&](const mxfsynth::KlvPlace& f) {
                                                                   return header.primer && f.end() == header.primer->offset;
                                                               });
                                // Inside a lambda a failed ASSERT returns from the lambda only.
                                // The clip would then be written undamaged and primer would stay
                                // 0, which the ASSERT after made() catches.
                                ASSERT_NE(fill, layout.fills.end());
                                // Removes the fill's last byte, and the next statement lowers its
                                // 3-byte length by one to match. The chain of KLVs stays intact,
                                // so the primer's position is the only thing left to refuse;
                                // without the new length the walk would miss the next key by a
                                // byte.
                                b.erase(b.begin() + static_cast<std::ptrdiff_t>(fill->end() - 1));
                                putBE(b, fill->offset + 17, fill->length - 1, 3);
                                primer = header.primer->offset - 1;
                            });
        ASSERT_EQ(primer, 511u);
        row(m, {"primer pack inside the header pack's area", {}, false, "b9e50905-83c8-11e5-88e9-00237d535bd8",
                kHeaderEn, kHeaderJa, "mxfImpAnaHdrHpp error",
                "the primer pack begins at byte " + std::to_string(primer) + ", inside the header partition's first "
                "512 bytes; the disc writer reads those bytes as the partition pack and its fill, and the header "
                "metadata from byte 512",
                "プライマーパックがバイト " + std::to_string(primer) + " から、ヘッダーパーティションの先頭 512 バイトの"
                "中で始まっています: ディスク書き込みはこの 512 バイトをパーティションパックとそのフィルとして、ヘッダー"
                "メタデータをバイト 512 から読み込みます"});
    }
    {  // The file ends 100 bytes after its footer partition key.
        std::uint64_t key = 0, after = 0;
        const Made m = made(dir, "short_footer", PresetId::D10_50_625i25, 60, {},
                            [&](Bytes& b, const mxfsynth::Layout& layout) {
                                key = layout.partitions.back().pack.offset;
                                // Keeps the 16-byte key and 100 bytes after it, 116 in all and
                                // well under the 512 the writer reads. The next statement works
                                // the 100 out from the file's real end, so the line follows the
                                // bytes and not the literal.
                                b.resize(key + 16 + 100);
                                after = b.size() - key - 16;
                            });
        row(m, {"footer cut 100 bytes after its key", {}, false, "b9e50802-83c8-11e5-88e9-00237d535bd8",
                "Unsuitable MXF File Structure", "ファイルの全体構造が不適当です",
                "DataSplitter::close() error result=0x9100000B",
                "the file ends " + std::to_string(after) + " bytes after the footer partition key at byte " +
                    std::to_string(key) + ", fewer than the 512 bytes from the key that the disc writer reads of the "
                    "footer",
                "ファイルはバイト " + std::to_string(key) + " のフッターパーティションキーの " + std::to_string(after) +
                    " バイト後で終わっています: ディスク書き込みがフッターとして読み込むキーからの 512 バイトに足りません"});
    }
    // Each clip is checked in both languages, after all of them have been written. The writer
    // installed at the top is still in force here and is put back when the test ends.
    for (auto& [m, r] : rows) {
        expectRefusal(r, m.path, "en");
        expectRefusal(r, m.path, "ja");
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
