/*
 * Turns the English texts of the check into the language chosen for the whole process, with the
 * English text itself as the lookup key. languageIndex maps a language code to an index,
 * setLanguage stores it, and translate reads it on each call to pick a catalogue. The Japanese
 * catalogue is a two-level map, domain then English text, filled once from a flat table of
 * entries; the English one holds no texts. A text that is not found comes back as it was given, so
 * an untranslated text appears in English rather than as an error.
 */
#include "core/api/catalogue.h"

#include <atomic>
#include <map>

namespace velk {
namespace veridane {

namespace {

using DomainMap = std::map<std::string, std::map<std::string, std::string>>;

// One choice serves the whole process: a language set through one checker also changes the texts
// translated later for the others. It is atomic because threads may set and read it at the same
// moment. Relaxed order is enough, as the index stands alone and announces no other data. Until
// the first setLanguage the texts are Japanese.
std::atomic<int> g_language{Japanese};

// Gives each catalogue its three domains with no texts in them. The subscript alone does the work:
// for a key that is not there, std::map inserts an empty inner map.
DomainMap emptyDomains() {
    DomainMap domains;
    for (const char* d : {kDomainAPI, kDomainDetailedMsg, kDomainSummaryMsg}) domains[d];
    return domains;
}

// Holds domains but no texts, so translate needs no separate branch for English: the domain is
// found, the text is not, and the caller's own string comes back. The map is built on the first
// call and kept to the end of the program, so the returned reference stays good.
const DomainMap& englishCatalogue() {
    static const DomainMap catalogue = emptyDomains();
    return catalogue;
}

// Indexes the flat table by domain and then by English text, so a lookup costs two map searches
// instead of a walk over the whole table. The lambda runs once, on the first call, and threads
// arriving meanwhile wait for it to finish. After that the map is only read, so lookups need no
// lock.
const DomainMap& japaneseCatalogue() {
    static const DomainMap catalogue = [] {
        DomainMap domains = emptyDomains();
        // Both subscripts insert what is missing, so a domain that emptyDomains does not list
        // would still get its place. Two entries with the same domain and English text would leave
        // one translation, the later in the table. The same English text under two domains keeps
        // two separate translations.
        for (const CatalogueEntry& e : japaneseCatalogueEntries()) domains[e.domain][e.english] = e.japanese;
        return domains;
    }();
    return catalogue;
}

}  // namespace

// Each row is a domain, an English text and its Japanese text. The English text is a key and must
// match what is passed to translate character for character, spaces and punctuation included: " -
// %1% frames differ in all" starts with a space that belongs to the key. Rewording one side alone
// raises no error; the text then simply appears in English.
const std::vector<CatalogueEntry>& japaneseCatalogueEntries() {
    // Placeholders such as %1% stay in the translated text, and their numbers, not their places,
    // tell which value belongs where. This lets Japanese change the order: with 50 as %1% and 60
    // as %2%, the frame rate entry names 50 first in English but 60 first in Japanese. A number
    // may also appear twice, as %1% does in the entry on P pictures in a GOP.
    static const std::vector<CatalogueEntry> entries = {
    {kDomainAPI, "Unknown System",
     "フレーム周波数が不正です"},
    {kDomainAPI, "Unknown Resolution",
     "画サイズが不正です"},
    {kDomainDetailedMsg, "File not specified frame rate - Actual: %1% Expected: %2%",
     "フレーム周波数が設定された %2% ではなく、%1% でした"},
    {kDomainDetailedMsg, "File not specified resolution - Actual: %1% Expected: %2%",
     "画サイズが設定された %2% ではなく、%1% でした"},
    {kDomainDetailedMsg, "Unknown Error",
     "未知のエラー"},
    {kDomainDetailedMsg, "unknown status",
     "未知のステータス"},
    {kDomainDetailedMsg, "Opening %1%",
     "%1% を開きます"},
    {kDomainDetailedMsg, "cannot open MXF file for reading: %1%",
     "%1% の読み込みに失敗しました"},
    {kDomainDetailedMsg, "Failed to determine file format - %1%",
     "%1% ファイル形式を決定することができませんでした"},
    {kDomainDetailedMsg, "Audio channels changed from %1% to %2%. Channel(s) will be added",
     "書き込み時に無信号の音声 ch.が追加され、音声 ch.数が %1% から %2% に変更されます"},
    {kDomainDetailedMsg, "Audio channels changed from %1% to %2%. Channel(s) will be removed",
     "書き込み時に音声 ch.が破棄され、音声 ch.数が %1% から %2% に変更されます"},
    {kDomainDetailedMsg, "Error reading file - %1%",
     "%1% のためファイルの読み込みに失敗しました"},
    {kDomainDetailedMsg, "Error reading file - Unknown Reason",
     "ファイルの読み込みに失敗しました"},
    {kDomainDetailedMsg, "Could not read MediaPro '%1%' - %2%",
     "MediaPro '%1%' を読み込めませんでした - %2%"},
    {kDomainDetailedMsg, "side file '%1%' refused - %2% bytes, more than the %3% a side file may have",
     "サイドファイル '%1%' は読み込みません - %2% バイトはサイドファイルの上限 %3% バイトを超えています"},
    {kDomainDetailedMsg, "%1% not compared - '%2%' holds a value this check cannot name: %3%",
     "%1% は比較できません - '%2%' にこのチェックでは識別できない値があります: %3%"},
    {kDomainDetailedMsg, " - %1% frames differ in all",
     " - 合計 %1% フレームが異なります"},
    {kDomainDetailedMsg, "'%1%' uses the entity reference '&%2%;', which is not expanded: the document cannot be "
                         "checked against %3%",
     "'%1%' は展開されない実体参照 '&%2%;' を使っているため、%3% による検証ができません"},
    {kDomainDetailedMsg, "%1%: %2% more lines of this finding left out",
     "%1%: この指摘の残り %2% 行を省略しました"},
    {kDomainDetailedMsg, "edit rate %1%/%2% is not a supported video frame rate",
     "編集レート %1%/%2% は対応する映像フレーム周波数ではありません"},
    {kDomainDetailedMsg, "the file ends inside its header partition",
     "ファイルがヘッダーパーティションの途中で終わっています"},
    {kDomainDetailedMsg, "the header partition cannot be read to its end",
     "ヘッダーパーティションを最後まで読み込めません"},
    {kDomainDetailedMsg, "the partition pack at byte %1% cannot be read",
     "%1% バイト目のパーティションパックを読み込めません"},
    {kDomainDetailedMsg, "The format cannot be determined from the header metadata - %1%",
     "ヘッダーメタデータからフォーマットを決定できません - %1%"},
    {kDomainDetailedMsg, "no picture size",
     "画サイズがありません"},
    {kDomainDetailedMsg, "unknown sub sampling",
     "サブサンプリングが不明です"},
    {kDomainDetailedMsg, "no audio channels, though the essence carries sound",
     "エッセンスに音声がありますが、音声チャンネルがありません"},
    // Why the disc writer refused a clip, in plain words.
    {kDomainDetailedMsg, "%1% frames: the disc layout records at least %2% at %3% fps",
     "%1% フレームです: ディスクレイアウトが記録するのは %3% fps で %2% フレーム以上です"},
    {kDomainDetailedMsg, "the clip has %1% frames at %2%; the disc layout records an even number",
     "クリップは %2% で %1% フレームです: ディスクレイアウトが記録するのは偶数のフレーム数です"},
    {kDomainDetailedMsg, "the header partition is laid out on a KAG of %1%; the disc layout reads files laid out on a KAG of 512 or a multiple of it",
     "ヘッダーパーティションの KAG は %1% です: ディスクレイアウトが読み込むのは KAG が 512 またはその倍数のファイルです"},
    {kDomainDetailedMsg, "the header metadata refers to a set it does not hold; the disc writer resolves every reference of the header",
     "ヘッダーメタデータが含まれていないセットを参照しています: ディスク書き込みはヘッダーのすべての参照を解決します"},
    {kDomainDetailedMsg, "H.264 %1% is not an AVC-Intra class; the disc layout records HD H.264 pictures of an AVC-Intra class only",
     "H.264 %1% は AVC-Intra クラスではありません: ディスクレイアウトが記録する HD の H.264 映像は AVC-Intra クラスのみです"},
    {kDomainDetailedMsg, "the D-10 sound has %1% channel(s) of %2% bits; the disc layout records D-10 with 8 channels of 16 bits or 4 of 24 bits",
     "D-10 の音声は %2% ビット %1% チャンネルです: ディスクレイアウトが記録する D-10 は 16 ビット 8 チャンネルまたは 24 ビット 4 チャンネルです"},
    {kDomainDetailedMsg, "the header gives the MPEG-2 picture a bit rate of 0; the disc writer tells the MPEG-2 formats apart by the header's bit rate",
     "ヘッダーが MPEG-2 映像のビットレートを 0 としています: ディスク書き込みは MPEG-2 の方式をヘッダーのビットレートで見分けます"},
    {kDomainDetailedMsg, "one sound track carries %1% channels; the disc layout records one channel per track",
     "1 つの音声トラックに %1% チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"},
    {kDomainDetailedMsg, "a sound track carries %1% channels; the disc layout records one channel per track",
     "音声トラックに %1% チャンネルがあります: ディスクレイアウトはトラックごとに 1 チャンネルを記録します"},
    {kDomainDetailedMsg, "the disc layout does not record %1% at %2% with %3% sound channels of %4% bits",
     "ディスクレイアウトは %2% の %1% を %4% ビット %3% チャンネルの音声とともに記録しません"},
    {kDomainDetailedMsg, "the file has no footer partition; the disc writer reads the clip's footer",
     "ファイルにフッターパーティションがありません: ディスク書き込みはクリップのフッターを読み込みます"},
    {kDomainDetailedMsg, "the footer partition pack counts %1% bytes of header metadata and %2% bytes of index table that the file does not hold after it; the disc writer reads the footer by these counts",
     "フッターパーティションパックはヘッダーメタデータ %1% バイトとインデックステーブル %2% バイトを数えていますが、ファイルのその後ろにはありません: ディスク書き込みはこの数どおりにフッターを読み込みます"},
    {kDomainDetailedMsg, "a GOP holds more than %1% P pictures; the disc layout records at most %1% a GOP at %2%",
     "GOP に %1% 枚を超える P ピクチャがあります: ディスクレイアウトが %2% で記録するのは GOP あたり %1% 枚までです"},
    {kDomainDetailedMsg, "a GOP does not hold exactly one I picture; the disc layout records one I picture a GOP",
     "I ピクチャがちょうど 1 枚ではない GOP があります: ディスクレイアウトは GOP あたり 1 枚の I ピクチャを記録します"},
    {kDomainDetailedMsg, "a GOP has more than two B pictures in a row; the disc layout records at most two",
     "B ピクチャが 3 枚以上連続する GOP があります: ディスクレイアウトが記録するのは 2 枚までです"},
    {kDomainDetailedMsg, "a picture has a coding type other than I, P or B; the disc layout records I, P and B pictures only",
     "I、P、B 以外の符号化タイプのピクチャがあります: ディスクレイアウトが記録するのは I、P、B ピクチャのみです"},
    {kDomainDetailedMsg, "a picture element does not begin with an MPEG-2 start code; the disc layout records whole MPEG-2 pictures",
     "MPEG-2 のスタートコードで始まらないピクチャ要素があります: ディスクレイアウトは完全な MPEG-2 ピクチャを記録します"},
    {kDomainDetailedMsg, "a GOP holds more pictures than the disc layout records in one GOP",
     "ディスクレイアウトが 1 つの GOP に記録する数を超えるピクチャを持つ GOP があります"},
    {kDomainDetailedMsg, "the clip begins with B pictures of an open GOP, which need pictures before the clip; the disc layout records a clip whose first pictures need none before it",
     "クリップはオープン GOP の B ピクチャで始まり、クリップより前のピクチャを必要とします: ディスクレイアウトが記録するのは先頭のピクチャがその前を必要としないクリップです"},
    {kDomainDetailedMsg, "a picture does not fit the GOP structure the disc layout records",
     "ディスクレイアウトが記録する GOP 構造に合わないピクチャがあります"},
    {kDomainDetailedMsg, "a frame carries fewer than the %1% sound samples (48 kHz) a frame at %2% fps lasts; the disc layout records every frame's sound whole",
     "%2% fps の 1 フレームの長さである %1% サンプル (48 kHz) より音声サンプルが少ないフレームがあります: ディスクレイアウトはすべてのフレームの音声を欠けなく記録します"},
    {kDomainDetailedMsg, "a frame carries fewer sound samples than a frame at %1% fps lasts; the disc layout records every frame's sound whole",
     "%1% fps の 1 フレームの長さより音声サンプルが少ないフレームがあります: ディスクレイアウトはすべてのフレームの音声を欠けなく記録します"},
    {kDomainDetailedMsg, "a KLV length is not written in the 4-byte BER long form (0x83); the disc layout reads that form only",
     "KLV の長さが 4 バイトの BER ロングフォーム (0x83) で書かれていません: ディスクレイアウトが読み込むのはその形式のみです"},
    {kDomainDetailedMsg, "the partition pack at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the 4-byte BER long form (0x83)",
     "バイト %1% のパーティションパックの長さは %2% バイトの形式 (%3%) です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです"},
    {kDomainDetailedMsg, "the primer pack at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the 4-byte BER long form (0x83)",
     "バイト %1% のプライマーパックの長さは %2% バイトの形式 (%3%) です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです"},
    {kDomainDetailedMsg, "the header metadata set at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the 4-byte BER long form (0x83)",
     "バイト %1% のヘッダーメタデータのセットの長さは %2% バイトの形式 (%3%) です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです"},
    {kDomainDetailedMsg, "the edit unit's item at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the 4-byte BER long form (0x83)",
     "バイト %1% の編集単位のアイテムの長さは %2% バイトの形式 (%3%) です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです"},
    {kDomainDetailedMsg, "the KLV at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the 4-byte BER long form (0x83)",
     "バイト %1% の KLV の長さは %2% バイトの形式 (%3%) です: ディスクレイアウトが読み込むのは 4 バイトの BER ロングフォーム (0x83) のみです"},
    {kDomainDetailedMsg, "the footer partition pack's length is not written in the 4-byte BER long form (0x83); the disc layout reads that form only",
     "フッターパーティションパックの長さが 4 バイトの BER ロングフォーム (0x83) で書かれていません: ディスクレイアウトが読み込むのはその形式のみです"},
    {kDomainDetailedMsg, "an edit unit lacks an item the disc layout records in every frame: its system item, its picture or a sound channel",
     "ディスクレイアウトがすべてのフレームに記録する項目 (システムアイテム、映像、音声チャンネル) が欠けている編集単位があります"},
    {kDomainDetailedMsg, "the first edit unit, at byte %1%, carries no system item; the disc layout records a system item in every frame",
     "バイト %1% の最初の編集単位にシステムアイテムがありません: ディスクレイアウトはすべてのフレームにシステムアイテムを記録します"},
    {kDomainDetailedMsg, "the picture element at byte %1% holds no bytes; the disc layout records a picture in every frame",
     "バイト %1% の映像エレメントにはバイトがありません: ディスクレイアウトはすべてのフレームに映像を記録します"},
    {kDomainDetailedMsg, "the clip has %1% frames at %2% fps, more than the disc layout records in one clip",
     "クリップは %2% fps で %1% フレームあり、ディスクレイアウトが 1 つのクリップに記録する数を超えています"},
    {kDomainDetailedMsg, "the header partition did not pass the disc writer's header analysis; the check cannot name the value it refused",
     "ヘッダーパーティションがディスク書き込みのヘッダー解析を通りませんでした: 拒否された値はこのチェックでは特定できません"},
    {kDomainDetailedMsg, "the footer partition did not pass the disc writer's footer analysis; the check cannot name the value it refused",
     "フッターパーティションがディスク書き込みのフッター解析を通りませんでした: 拒否された値はこのチェックでは特定できません"},
    {kDomainDetailedMsg, "the disc writer stopped at the step the line above names; the check cannot name the value it refused",
     "ディスク書き込みは上の行が示す手順で停止しました: 拒否された値はこのチェックでは特定できません"},
    {kDomainSummaryMsg, "Evaluation aborted due to an unexpected problem",
     "原因不明の問題により評価を中止しました"},
    {kDomainSummaryMsg, "Illegal filename",
     "ファイル名が不適当です"},
    {kDomainSummaryMsg, "MXF Syntax error",
     "ファイル内に MXF 構文エラーがあります"},
    {kDomainSummaryMsg, "Syntax error MXF File Header",
     "ファイル先頭部分に MXF 構文エラーがあります"},
    {kDomainSummaryMsg, "Syntax error MXF File Body",
     "データ本体に MXF 構文エラーがあります"},
    {kDomainSummaryMsg, "Syntax error MXF File Footer",
     "ファイル終了部分に MXF 構文エラーがあります"},
    {kDomainSummaryMsg, "Unsuitable MXF File Structure",
     "ファイルの全体構造が不適当です"},
    {kDomainSummaryMsg, "Problem not specified",
     "ファイル内に特定できない問題があります"},
    {kDomainSummaryMsg, "Problem MXF File Header",
     "ファイル先頭部分に問題があります"},
    {kDomainSummaryMsg, "Problem MXF File Body",
     "データ本体部分に問題があります"},
    {kDomainSummaryMsg, "Problem MXF File Footer",
     "ファイル終了部分に問題があります"},
    {kDomainSummaryMsg, "Unsupported Video Format",
     "非対応の映像方式です"},
    {kDomainSummaryMsg, "Unsupported Video Codec",
     "非対応の映像コーデックです"},
    {kDomainSummaryMsg, "Unsupported Audio Format",
     "非対応の音声方式です"},
    {kDomainSummaryMsg, "Inconsistent MXF Header Metadata with Video Data stream",
     "MXF メタデータが映像データと矛盾しています"},
    {kDomainSummaryMsg, "Inconsistent MXF Header Metadata with Audio Data stream",
     "MXF メタデータが音声データと矛盾しています"},
    {kDomainSummaryMsg, "Unsupported new format",
     "未対応の新書式で書かれた箇所があります"},
    {kDomainSummaryMsg, "Illegal Video Data Stream",
     "映像データに不正があります"},
    {kDomainSummaryMsg, "Illegal Audio Data Stream",
     "音声データに不正があります"},
    {kDomainSummaryMsg, "Elementary Stream data size disparity",
     "映像音声データのサイズに問題があります"},
    {kDomainSummaryMsg, "Illegal in number of Audio channels",
     "音声チャンネル数が規定外です"},
    {kDomainSummaryMsg, "Illegal Duration",
     "収録時間が規定外です"},
    {kDomainSummaryMsg, "Illegal Index Table",
     "インデックスに問題があります"},
    {kDomainSummaryMsg, "Illegal Embedded XML metadata",
     "埋め込み XML (Header) が文法違反です"},
    {kDomainSummaryMsg, "Illegal Embedded XML metadata (Footer)",
     "埋め込み XML (Footer) が文法違反です"},
    {kDomainSummaryMsg, "Illegal Timecode",
     "タイムコードが正しく歩進してません"},
    {kDomainSummaryMsg, "Error in Real-time Metadata track",
     "時系列メタデータに誤りがあります"},
    {kDomainSummaryMsg, "Not selected video format",
     "選択された映像方式ではありません"},
    {kDomainSummaryMsg, "Not selected frame rate",
     "選択されたフレーム周波数ではありません"},
    {kDomainSummaryMsg, "Check Cancelled",
     "評価を中止しました"},
    {kDomainSummaryMsg, "Audio channels will be removed during ingest",
     "音声チャンネルが多すぎるため破棄されます"},
    {kDomainSummaryMsg, "No-signal audio channels will be added during ingest",
     "無信号の音声チャンネルが追加されます"},
    {kDomainSummaryMsg, "Duration modified because of illegal duration",
     "収録時間が規定に合うように調整されます"},
    {kDomainSummaryMsg, "Devided because of duration limitation",
     "収録時間の長さ制限により分断されます"},
    {kDomainSummaryMsg, "Unsupported new format not preserved",
     "未対応の新書式で書かれた箇所が失われます"},
    {kDomainSummaryMsg, "Embedded XML metadata abandoned because of syntax error",
     "埋め込み XML (Header) が文法違反のため破棄されます"},
    {kDomainSummaryMsg, "Timecode renumberd because of irregular counting",
     "タイムコードが正しく振りなおされます"},
    {kDomainSummaryMsg, "Invalid User Options: No system or resolutions specified",
     "フォーマット選択が正しくありません"},
    {kDomainSummaryMsg, "Invalid User Options: No system specified",
     "フレーム周波数が指定されていません"},
    {kDomainSummaryMsg, "Invalid User Options: No resolutions specified",
     "画サイズが選択されていません"},
    {kDomainSummaryMsg, "Illegal item value in MXF Header Metadata",
     "MXF メタデータに規定外の値が記述されています"},
    {kDomainSummaryMsg, "Unsupported Video, Audio or combination of formats",
     "映像方式あるいは音声方式の選択が不適切です"},
    {kDomainSummaryMsg, "Illegal Real-time Metadata track",
     "データトラック (字幕などを格納) にエラーがあります"},
    {kDomainSummaryMsg, "Some of the Real-time Metadata track will be removed during ingest",
     "データトラック (字幕などを格納) が部分的に消失します"},
    {kDomainSummaryMsg, "Not selected (%1%) video format",
     "選択された映像方式 (%1%) ではありません"},
    {kDomainSummaryMsg, "MXF header metadata is damaged",
     "MXF ヘッダーメタデータが破損しています"},
    {kDomainSummaryMsg, "The clip's non-real-time metadata disagrees with the clip",
     "クリップの非リアルタイムメタデータがクリップと一致しません"},
    // The companion check's own summaries and notes.
    {kDomainSummaryMsg, "A companion file of the clip cannot be read",
     "クリップの関連ファイルを読み込めません"},
    };
    // As a local static the table is built when first asked for, so japaneseCatalogue can rely on
    // it whatever order the statics of other files are set up in.
    return entries;
}

// Only the first two characters count, and case matters: "en", "en-US" and "english" give English,
// while "EN", "ja", "fr" and the empty string give Japanese.
int languageIndex(const std::string& code) {
    // compare cuts its range to the characters there are, so a short code is no error: "e" is
    // compared with "en" and differs. Position 0 is valid even in an empty string, so the call
    // does not throw std::out_of_range.
    return code.compare(0, 2, "en") == 0 ? English : Japanese;
}

// Takes effect from the next translate call on; texts already translated keep their wording. Set
// it before a check starts if all its texts are to be in one language. The index is stored as
// given, and translate treats a value other than Japanese as English.
void setLanguage(int index) { g_language.store(index, std::memory_order_relaxed); }

int language() { return g_language.load(std::memory_order_relaxed); }

// The choice belongs to the process and outlives a single test, so a test that switches to English
// would pass that on to later tests in the same run. This puts back the starting value of
// g_language; the two have to be changed together.
void resetLanguageForTests() { setLanguage(Japanese); }

// With Japanese chosen, "no picture size" in kDomainDetailedMsg gives its Japanese text, while the
// same words in kDomainAPI come back unchanged, as that domain has no such entry. The text has to
// be passed with its placeholders still in it: "Opening %1%" is found, "Opening a.mxf" is not. The
// result is a copy, so a later change of language does not touch it.
std::string translate(const std::string& domain, const std::string& english) {
    // The language is read once, so both steps of the lookup use the same catalogue even if
    // another thread changes it meanwhile.
    const DomainMap& catalogue = language() == Japanese ? japaneseCatalogue() : englishCatalogue();
    // find leaves the map as it is, where the subscript would insert a missing key; the catalogue
    // is shared between threads and must not change.
    const auto d = catalogue.find(domain);
    if (d == catalogue.end()) return english;
    const auto t = d->second.find(english);
    // A miss is an ordinary outcome: under English each text of a known domain ends here, and
    // under Japanese a new text stays readable until the table gets an entry for it.
    return t == d->second.end() ? english : t->second;
}

}  // namespace veridane
}  // namespace velk
