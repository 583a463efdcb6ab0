/*
 * Checks, word for word, the English and Japanese lines that refusalReason gives for a refused
 * clip. Small builders make the facts of an acceptable clip, and a case then sets what its line
 * should name. Two tables of cases go through the same kind of loop: the first works from the
 * header facts, the second adds a filled-in RefusalDetail. The last test covers, among others, the
 * general lines and the failed disc write. The language is state the tests share, so it is set
 * before the comparisons and the fixture resets it at the end.
 */
#include "core/api/writer_refusal.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "core/api/catalogue.h"
#include "writer/base/error_points.h"

using namespace velk::veridane;

namespace {

using NorlWriter::errorpoint::A;
using NorlWriter::errorpoint::B;

// Builds a picture coding label in which the bytes at index 13 and 14, counted from zero, come
// from the caller and the other fourteen are fixed. In the cases below, 0x32 with 0x30 goes with
// the line about High 4:2:2 Intra, and 0x32 with 0x31 with the one about AVC-Intra 100.
truv::KLVKey h264Label(std::uint8_t b13, std::uint8_t b14) {
    truv::KLVKey k{};
    const std::uint8_t bytes[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a,
                                    0x04, 0x01, 0x02, 0x02, 0x01, b13, b14, 0x01};
    for (int i = 0; i < 16; ++i) k.bytes[i] = bytes[i];
    return k;
}

// Clips as the check reads their headers.
RefusalFacts d10(std::int64_t frames, std::uint32_t channels = 4, std::uint32_t bits = 24) {
    // The fields set here get values that leave nothing to name, so a case that changes one of
    // them has a single cause. With 60 frames, 4 channels and 24 bits the header analysis point
    // gets only its general line, as the last test shows.
    RefusalFacts f;
    f.headerKag = 512;
    f.hasFooter = true;
    f.duration = frames;
    f.editRate = {25, 1};
    f.progressive = false;
    f.videoKind = 1;
    // For interlaced clips the facts hold the field height, so 304 belongs together with
    // progressive being false.
    f.displaySize = {720, 304};
    f.channelCount = channels;
    f.quantizationBits = bits;
    f.bitRate = 50000000;
    // One track carries all the channels: 4 gives {4}. The D-10 cases do not expect the line about
    // one channel per track; that one is tested with the HD facts.
    f.trackChannels = {channels};
    return f;
}

// Starts from the D-10 facts and replaces what differs, so the KAG of 512, the footer and the bit
// rate of 50000000 carry over. A change in d10 therefore reaches the HD and AVC facts as well.
RefusalFacts hd(std::uint32_t kind, truv::MXFRational rate, bool progressive, std::int64_t frames) {
    RefusalFacts f = d10(frames, 8, 24);
    f.videoKind = kind;
    f.editRate = rate;
    f.progressive = progressive;
    // An interlaced picture is stored as a field of 1920x540, which the expected lines print as
    // 1920x1080; a progressive one keeps its full height. The u suffixes give both branches the
    // same pair type.
    f.displaySize = progressive ? std::make_pair(1280u, 720u) : std::make_pair(1920u, 540u);
    // Eight tracks of one channel add up to the channelCount of 8 passed to d10 above. Keep the
    // two in step when changing either.
    f.trackChannels.assign(8, 1);
    return f;
}

// The length is fixed at 100 frames, an even number, so the line about an odd count at 50p cannot
// come up in place of the one about the coding or the combination.
RefusalFacts avc(std::uint8_t b13, std::uint8_t b14, truv::MXFRational rate, bool progressive) {
    RefusalFacts f = hd(6, rate, progressive, 100);
    // Replaces the 1280x720 that hd gives to progressive clips, because the AVC cases are about
    // 1920x1080. The interlaced size is the same as in hd.
    f.displaySize = progressive ? std::make_pair(1920u, 1080u) : std::make_pair(1920u, 540u);
    f.pictureCoding = h264Label(b13, b14);
    return f;
}

// One row of a table: the arguments of refusalReason and the two exact lines that must come out.
// Rows are filled by position, so the field order matters; english and japanese are both strings,
// and swapping them would still compile.
struct Case {
    const char* name;
    util::uuid point;
    std::uint32_t code;
    RefusalFacts facts;
    std::string english;
    std::string japanese;
};

class WriterRefusal : public ::testing::Test {
protected:
    // googletest makes and destroys a fixture for every test, so the reset also runs after failed
    // expectations. Without it the Japanese that the table loops end on would still be set when
    // the next test starts.
    ~WriterRefusal() override { resetLanguageForTests(); }
};

// Every refusal of the writer, whether or not a check meets it today: the line says what in the
// file causes it from the facts, in both languages.
TEST_F(WriterRefusal, EachRefusalNamesItsCauseFromTheFacts) {
    // The D-10 variants here last 60 frames, above the 50 that the short clip line asks for at 25
    // fps, so their length is not a cause.
    RefusalFacts kag1 = d10(60);
    kag1.headerKag = 1;
    RefusalFacts unresolved = d10(60);
    unresolved.unresolvedReference = true;
    RefusalFacts footer = d10(60);
    // footerIndexBytes stays 0, which is why the expected line counts 4096 bytes of header
    // metadata and 0 bytes of index table. With both at zero, the same point and code get the
    // general footer line in the last test.
    footer.footerHeaderBytes = 4096;
    RefusalFacts noFooter = d10(60);
    noFooter.hasFooter = false;
    RefusalFacts stereo = hd(3, {25, 1}, false, 60);
    // The track list and the total change together: one track of 2 channels makes a channelCount
    // of 2, where hd had set eight tracks and 8.
    stereo.trackChannels = {2};
    stereo.channelCount = 2;
    RefusalFacts noRate = hd(3, {25, 1}, false, 60);
    // A bit rate of 0 means the header gives none; hd on its own would have brought 50000000 over
    // from d10.
    noRate.bitRate = 0;
    // Copied after stereo was changed, so it ends with 2 + 2 = 4 channels. The number of tracks
    // shows in the wording: "one sound track" for stereo, "a sound track" here.
    RefusalFacts pairs = stereo;
    pairs.trackChannels = {2, 2};
    pairs.channelCount = 4;
    // Rows may share a point and code and still expect different lines: A(9, 8) with 0x91000005
    // leads to the odd frame count, the unresolved reference, the coding, the D-10 sound or the
    // bit rate, as the facts decide. The least lengths fit two seconds rounded up to whole frames:
    // 2 x 25 = 50, and 2 x 60000/1001 = 119.88 becomes 120. A frame of sound at 25 fps is 48000 /
    // 25 = 1920 samples; at 59.94 it is 800.8, not a whole number, so that line gives no count.
    const std::vector<Case> cases = {
        {"22 frames at 25", A(21, 6), 0x8900000f, d10(22), "22 frames: the disc layout records at least 50 at 25 fps",
         "22 フレームです: ディスクレイアウトが記録するのは 25 fps で 50 フレーム以上です"},
        {"100 frames at 59.94p", A(21, 6), 0x8900000f, hd(3, {60000, 1001}, true, 100),
         "100 frames: the disc layout records at least 120 at 59.94 fps",
         "100 フレームです: ディスクレイアウトが記録するのは 59.94 fps で 120 フレーム以上です"},
        {"odd at 50p, header analysis", A(9, 8), 0x91000005, hd(3, {50, 1}, true, 99),
         "the clip has 99 frames at 50p; the disc layout records an even number",
         "クリップは 50p で 99 フレームです: ディスクレイアウトが記録するのは偶数のフレーム数です"},
        {"odd at 59.94p, engine", A(21, 5), 0x8900000a, hd(3, {60000, 1001}, true, 121),
         "the clip has 121 frames at 59.94p; the disc layout records an even number",
         "クリップは 59.94p で 121 フレームです: ディスクレイアウトが記録するのは偶数のフレーム数です"},
        {"KAG 1", A(9, 5), 0x9100000D, kag1,
         "the header partition is laid out on a KAG of 1; the disc layout reads files laid out on a KAG of 512 or "
         "a multiple of it",
         "ヘッダーパーティションの KAG は 1 です: ディスクレイアウトが読み込むのは KAG が 512 またはその倍数のファイルです"},
        {"unresolved reference", A(9, 8), 0x91000005, unresolved,
         "the header metadata refers to a set it does not hold; the disc writer resolves every reference of the "
         "header",
         "ヘッダーメタデータが含まれていないセットを参照しています: ディスク書き込みはヘッダーのすべての参照を解決します"},
        {"High 4:2:2 Intra", A(9, 8), 0x91000005, avc(0x32, 0x30, {25, 1}, true),
         "H.264 High 4:2:2 Intra is not an AVC-Intra class; the disc layout records HD H.264 pictures of an "
         "AVC-Intra class only",
         "H.264 High 4:2:2 Intra は AVC-Intra クラスではありません: ディスクレイアウトが記録する HD の H.264 映像は "
         "AVC-Intra クラスのみです"},
        {"D-10 two channels, header analysis", A(9, 8), 0x91000005, d10(60, 2, 24),
         "the D-10 sound has 2 channel(s) of 24 bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 "
         "bits",
         "D-10 の音声は 24 ビット 2 チャンネルです: ディスクレイアウトが記録する D-10 は 16 ビット 8 チャンネルまたは "
         "24 ビット 4 チャンネルです"},
        {"MPEG-2 without a bit rate", A(9, 8), 0x91000005, noRate,
         "the header gives the MPEG-2 picture no bit rate; the disc writer tells the MPEG-2 formats apart by the "
         "header's bit rate",
         "ヘッダーに MPEG-2 映像のビットレートがありません: ディスク書き込みは MPEG-2 の方式をヘッダーのビットレートで"
         "見分けます"},
        {"D-10 4x16, format check", A(12, 2), 0x89000004, d10(60, 4, 16),
         "the D-10 sound has 4 channel(s) of 16 bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 "
         "bits",
         "D-10 の音声は 16 ビット 4 チャンネルです: ディスクレイアウトが記録する D-10 は 16 ビット 8 チャンネルまたは "
         "24 ビット 4 チャンネルです"},
        {"one stereo track", A(12, 2), 0x89000004, stereo,
         "one sound track carries 2 channels; the disc layout records one channel per track",
         "1 つの音声トラックに 2 チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"},
        {"two stereo tracks", A(12, 2), 0x89000004, pairs,
         "a sound track carries 2 channels; the disc layout records one channel per track",
         "音声トラックに 2 チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"},
        {"AVC-Intra 100 at 1080p50", A(12, 2), 0x89000004, avc(0x32, 0x31, {50, 1}, true),
         "the disc layout does not record AVC-Intra 100 1920x1080 at 50p with 8 sound channels of 24 bits",
         "ディスクレイアウトは 50p の AVC-Intra 100 1920x1080 を 24 ビット 8 チャンネルの音声とともに記録しません"},
        {"footer counts", A(8, 2), 0x9100000B, footer,
         "the footer partition pack counts 4096 bytes of header metadata and 0 bytes of index table that the file "
         "does not hold after it; the disc writer reads the footer by these counts",
         "フッターパーティションパックはヘッダーメタデータ 4096 バイトとインデックステーブル 0 バイトを数えていますが、"
         "ファイルのその後ろにはありません: ディスク書き込みはこの数どおりにフッターを読み込みます"},
        {"no footer", A(8, 2), 0x9100000B, noFooter,
         "the file has no footer partition; the disc writer reads the clip's footer",
         "ファイルにフッターパーティションがありません: ディスク書き込みはクリップのフッターを読み込みます"},
        {"too many P at 50p", A(10, 7), 0x85000004, hd(3, {50, 1}, true, 100),
         "a GOP holds more than 3 P pictures; the disc layout records at most 3 a GOP at 50p",
         "GOP に 3 枚を超える P ピクチャがあります: ディスクレイアウトが 50p で記録するのは GOP あたり 3 枚までです"},
        {"too many P at 50i", A(10, 7), 0x85000004, hd(3, {25, 1}, false, 100),
         "a GOP holds more than 4 P pictures; the disc layout records at most 4 a GOP at 50i",
         "GOP に 4 枚を超える P ピクチャがあります: ディスクレイアウトが 50i で記録するのは GOP あたり 4 枚までです"},
        {"short sound", A(19, 2), 0x85000004, d10(60),
         "a frame carries fewer than the 1920 sound samples (48 kHz) a frame at 25 fps lasts; the disc layout records "
         "every frame's sound whole",
         "25 fps の 1 フレームの長さである 1920 サンプル (48 kHz) より音声サンプルが少ないフレームがあります: ディスクレイアウトはすべてのフレームの"
         "音声を欠けなく記録します"},
        {"short sound at 59.94p, whose frames vary in samples", A(19, 2), 0x85000004, hd(3, {60000, 1001}, true, 120),
         "a frame carries fewer sound samples than a frame at 59.94 fps lasts; the disc layout records every frame's "
         "sound whole",
         "59.94 fps の 1 フレームの長さより音声サンプルが少ないフレームがあります: ディスクレイアウトはすべてのフレームの"
         "音声を欠けなく記録します"},
        {"BER short form", B(3, 4), 0x9100000A, d10(60),
         "a KLV length is not written in the 4-byte BER long form (0x83); the disc layout reads that form only",
         "KLV の長さが 4 バイトの BER ロングフォーム (0x83) で書かれていません: ディスクレイアウトが読み込むのはその"
         "形式のみです"},
        {"BER too long for 32 bits", A(2, 3), 0x9100000A, d10(60),
         "a KLV length is not written in the 4-byte BER long form (0x83); the disc layout reads that form only",
         "KLV の長さが 4 バイトの BER ロングフォーム (0x83) で書かれていません: ディスクレイアウトが読み込むのはその"
         "形式のみです"},
        {"footer pack length form", B(5, 2), 0x9100000A, d10(60),
         "the footer partition pack's length is not written in the 4-byte BER long form (0x83); the disc layout "
         "reads that form only",
         "フッターパーティションパックの長さが 4 バイトの BER ロングフォーム (0x83) で書かれていません: ディスクレイアウトが"
         "読み込むのはその形式のみです"},
        {"no system items", A(20, 2), 0x91000002, d10(60),
         "an edit unit lacks an item the disc layout records in every frame: its system item, its picture or a "
         "sound channel",
         "ディスクレイアウトがすべてのフレームに記録する項目 (システムアイテム、映像、音声チャンネル) が欠けている"
         "編集単位があります"},
        {"GOP at queue time", A(18, 2), 0x85000004, hd(3, {60000, 1001}, true, 120),
         "a picture does not fit the GOP structure the disc layout records",
         "ディスクレイアウトが記録する GOP 構造に合わないピクチャがあります"},
        {"disc full", A(2, 3), 0x89000007, d10(540001),
         "the clip has 540001 frames at 25 fps, more than the disc layout records in one clip",
         "クリップは 25 fps で 540001 フレームあり、ディスクレイアウトが 1 つのクリップに記録する数を超えています"},
    };
    // refusalReason words the line in the language current at the call, so each comparison needs
    // its own setLanguage. EXPECT_EQ does not stop the loop, so one run lists the failing rows by
    // name.
    for (const auto& c : cases) {
        setLanguage(English);
        EXPECT_EQ(refusalReason(c.point, c.code, c.facts), c.english) << c.name;
        setLanguage(Japanese);
        EXPECT_EQ(refusalReason(c.point, c.code, c.facts), c.japanese) << c.name;
    }
}

// Returns the facts with the writer's detail filled in. f is taken by value, so a base such as
// at24 stays unchanged; fill runs after kind is set and touches only the members a row needs.
RefusalFacts with(RefusalFacts f, NorlWriter::RefusalDetail::Kind kind,
                  const std::function<void(NorlWriter::RefusalDetail&)>& fill) {
    f.detail.kind = kind;
    fill(f.detail);
    return f;
}

// Lines a synthesised clip does not reach through the check (another refusal comes first), from
// the writer's detail alone.
TEST_F(WriterRefusal, DetailsTheChecksClipsDoNotReach) {
    using Kind = NorlWriter::RefusalDetail::Kind;
    // At 24 fps a frame of 48 kHz sound lasts 2000 samples, the number the first row puts in
    // value. With value2 at -1 the line must say that the writer knows no count for this rate, not
    // that the sound is too short.
    RefusalFacts at24 = avc(0x32, 0x31, {24, 1}, true);
    // The detail makes a line more exact than the facts alone can. For B(5, 2) the first table
    // expects only the length form the layout reads; here the line also gives the offset and the
    // form 0x82, which takes 3 bytes: the form byte and two of length. The two origin rows share
    // the code -40905 and differ by value and rate: 20 lies outside 0 to 16, while 3 lies inside
    // but is odd at 50p.
    const std::vector<Case> cases = {
        {"sound at a rate without a sample count", A(19, 2), 0x85000004,
         with(at24, Kind::SoundSamples, [](auto& d) { d.value = 2000, d.value2 = -1; }),
         "the disc writer knows no count of sound samples for a frame at 24 fps; it records no sound at that rate",
         "ディスク書き込みは 24 fps の 1 フレームの音声サンプル数を持っていません: そのレートの音声は記録しません"},
        {"origin 20", A(9, 8), 0x91000005,
         with(hd(3, {25, 1}, false, 60), Kind::HeaderItem, [](auto& d) { d.code = -40905, d.value = 20; }),
         "the clip's origin is 20; the disc layout records an origin of 0 to 16 frames",
         "クリップの原点は 20 です: ディスクレイアウトが記録する原点は 0 から 16 フレームです"},
        {"odd origin at 50p", A(9, 8), 0x91000005,
         with(hd(3, {50, 1}, true, 100), Kind::HeaderItem, [](auto& d) { d.code = -40905, d.value = 3; }),
         "the clip's origin is 3, odd at 50p; the disc layout records an even origin at that rate",
         "クリップの原点は 50p で奇数の 3 です: ディスクレイアウトがそのレートで記録するのは偶数の原点です"},
        {"item shorter than its width", A(9, 8), 0x91000005,
         with(hd(3, {25, 1}, false, 60), Kind::HeaderItem,
              [](auto& d) { d.code = -40101, d.item = "StoredWidth", d.length = 3; }),
         "the header's StoredWidth holds 3 bytes, fewer than its width; the disc writer reads every item at its full "
         "width",
         "ヘッダーの StoredWidth は 3 バイトで、その幅に足りません: ディスク書き込みはすべての項目を本来の幅で読み込みます"},
        {"footer pack length form", B(5, 2), 0x9100000A,
         with(d10(60), Kind::FooterLength, [](auto& d) { d.offset = 18776064, d.form = 0x82; }),
         "the footer partition pack at byte 18776064 has its length in a 3-byte form (0x82); the disc layout reads "
         "only the 4-byte BER long form (0x83)",
         "バイト 18776064 のフッターパーティションパックの長さは 3 バイトの形式 (0x82) です: ディスクレイアウトが読み込む"
         "のは 4 バイトの BER ロングフォーム (0x83) のみです"},
        {"frame without its picture", A(20, 2), 0x91000002,
         with(d10(60), Kind::EditUnit, [](auto& d) { d.item = "picture element", d.offset = 4096, d.value2 = 7; }),
         "the edit unit at byte 4096 (frame 7) carries no picture element; the disc layout records a picture in every "
         "frame",
         "バイト 4096 の編集単位 (フレーム 7) に映像エレメントがありません: ディスクレイアウトはすべてのフレームに映像を"
         "記録します"},
        {"frame without a channel", A(20, 2), 0x91000002,
         with(d10(60), Kind::EditUnit, [](auto& d) { d.item = "sound element", d.offset = 4096, d.value2 = 7; }),
         "the edit unit at byte 4096 (frame 7) lacks a sound element of its 4 channels; the disc layout records every "
         "channel in every frame",
         "バイト 4096 の編集単位 (フレーム 7) に 4 チャンネルのうち欠けている音声エレメントがあります: ディスクレイアウトは"
         "すべてのフレームにすべてのチャンネルを記録します"},
        {"three B pictures, at queue time", A(18, 2), 0x85000004,
         with(hd(3, {25, 1}, false, 60), Kind::Gop, [](auto& d) { d.code = 8, d.value = 3, d.value2 = 2; }),
         "a GOP has 3 B pictures in a row; the disc layout records at most two",
         "B ピクチャが 3 枚連続する GOP があります: ディスクレイアウトが記録するのは 2 枚までです"},
        {"coding type 4, at queue time", A(18, 2), 0x85000004,
         with(hd(3, {25, 1}, false, 60), Kind::Gop, [](auto& d) { d.code = 9, d.value = 4; }),
         "a picture has the coding type 4, which is none of I (1), P (2) or B (3); the disc layout records I, P and B "
         "pictures only",
         "符号化タイプが 4 のピクチャがあり、I (1)、P (2)、B (3) のいずれでもありません: ディスクレイアウトが記録するのは"
         " I、P、B ピクチャのみです"},
        {"two I pictures", A(10, 6), 0x85000004,
         with(hd(3, {25, 1}, false, 60), Kind::Gop, [](auto& d) { d.code = 6, d.value = 2, d.value2 = 1; }),
         "a GOP holds 2 I pictures; the disc layout records one I picture a GOP",
         "GOP に I ピクチャが 2 枚あります: ディスクレイアウトは GOP あたり 1 枚の I ピクチャを記録します"},
    };
    // Both languages matter here because the detail's values land in different places: the footer
    // offset 18776064 stands inside the English sentence but opens the Japanese one.
    for (const auto& c : cases) {
        setLanguage(English);
        EXPECT_EQ(refusalReason(c.point, c.code, c.facts), c.english) << c.name;
        setLanguage(Japanese);
        EXPECT_EQ(refusalReason(c.point, c.code, c.facts), c.japanese) << c.name;
    }
}

// Where the facts do not show the cause, the line names the part of the file the writer refused
// and says the check cannot name the value.
TEST_F(WriterRefusal, ACauseTheFactsCannotShowGetsAGeneralLine) {
    // The literals below are English, so the language is set here and not left to what the
    // fixture's reset restores.
    setLanguage(English);
    // The three general lines differ in how closely they place the refusal: in the header, in the
    // footer, or only at a step.
    const std::string header = "the header partition did not pass the disc writer's header analysis; the check "
                               "cannot name the value it refused";
    const std::string footer = "the footer partition did not pass the disc writer's footer analysis; the check "
                               "cannot name the value it refused";
    const std::string step = "the disc writer stopped at the step the line above names; the check cannot name the "
                             "value it refused";
    EXPECT_EQ(refusalReason(A(9, 8), 0x91000005, d10(60)), header);  // a sound D-10 header: another value
    EXPECT_EQ(refusalReason(A(9, 5), 0x9100000D, d10(60)), header);  // KAG 512: another value of the pack
    // The same point and code as in the umid case below, but without a detail, so only the general
    // header line is possible.
    EXPECT_EQ(refusalReason(A(22, 2), 0x91000005, d10(60)), header);
    // The NRT judge's UMID check names its cause.
    RefusalFacts umid = d10(60);
    // The detail's kind and code are all that differs from the call above, and they turn the
    // general line into one that names the NRT document.
    umid.detail.kind = NorlWriter::RefusalDetail::Kind::HeaderItem;
    umid.detail.code = -40127;
    EXPECT_EQ(refusalReason(A(22, 2), 0x91000005, umid),
              "the header's NRT document names another material than the file's material package; when the source's "
              "UMID is kept, the disc writer records an NRT document only with the material it names");
    EXPECT_EQ(refusalReason(A(11, 4), 0x9100000C, d10(60)), footer);
    EXPECT_EQ(refusalReason(A(8, 2), 0x9100000B, d10(60)), footer);  // counts of zero
    // The point and code are those of the 22-frame row, but default facts have a duration of -1,
    // unknown. With no frame count to print, the line falls back to the step.
    EXPECT_EQ(refusalReason(A(21, 6), 0x8900000f, RefusalFacts()), step);
    EXPECT_EQ(refusalReason(A(2, 6), 0x91000013, d10(60)), step);
    // Even a default uuid with code 0 and default facts must give a line, not an empty string.
    EXPECT_EQ(refusalReason(util::uuid(), 0, RefusalFacts()), step);
    // A write of the clip's files that failed on the disc: the disc's fault, said plainly.
    const std::string disc = "the disc writer could not write the clip's files to the disc; nothing in the file "
                             "causes it: check the disc, or record the clip on another one";
    // The same default uuid got the step line above, so here it is the code that leads to the disc
    // line.
    EXPECT_EQ(refusalReason(util::uuid(), 0x8200000D, d10(60)), disc);
    // This point gives a frame count line with another code. With this code the disc line takes
    // its place, and the default facts do not matter.
    EXPECT_EQ(refusalReason(A(21, 6), 0x82000005, RefusalFacts()), disc);
    setLanguage(Japanese);
    // Shows only that the Japanese wording is not the English one; the exact text is not compared.
    EXPECT_NE(refusalReason(util::uuid(), 0x8200000D, d10(60)), disc);
    setLanguage(English);
    // A format the check reads only by its combination.
    EXPECT_EQ(refusalReason(A(12, 2), 0x89000004, hd(3, {25, 1}, false, 60)),
              "the disc layout does not record MPEG-2 long GOP 1920x1080 at 50i with 8 sound channels of 24 bits");
}

}  // namespace
