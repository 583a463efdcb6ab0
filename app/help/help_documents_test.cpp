// The help documents as built: both languages, several pages, each subject present.

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "core/api/catalogue.h"

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(HelpDocuments, BothLanguagesCoverEverySubjectOnSeveralPages) {
    struct Case {
        const char* file;
        std::vector<const char*> subjects;
    };
    const Case cases[] = {
        {"ZRK-QB5_en.pdf",
         {"What the program checks", "The options", "Results and levels", "The history", "Reports", "Aborted",
          // The re-wrap and what a clip must be to be recorded.
          "re-wraps the clip into the disc layout", "at least 2 seconds", "mono tracks, one channel per track",
          "MPEG-2 HD", "D-10", "AVC-Intra", "Unsupported Video, Audio or combination of formats",
          "4-byte BER long form", "ffmpeg's MXF muxer", "a system item in every edit unit",
          "exactly the sound samples of each frame", "KAG of 512", "AES3", "HD means 1920x1080",
          "re-wrap the clip with an MXF writer", "the details may still list findings",
          "SignalStandard of its picture", "the HD headers that ffmpeg writes lack it"}},
        {"ZRK-QB5_ja.pdf",
         {"評価の内容", "判定条件設定", "評価結果とレベル", "履歴", "レポート", "解析不能", "音声", "長い", "日本語",
          // The first step names the controls as the Japanese interface labels them.
          "ファイル追加", "ファイル > 開く",
          "ディスクレイアウトに再ラップ", "2 秒以上", "モノラルのトラック", "MPEG-2 HD", "D-10", "AVC-Intra",
          "映像方式あるいは音声方式の選択が不適切です", "4 バイトの BER ロングフォーム", "ffmpeg の MXF マルチプレクサー",
          "すべての編集単位にシステムアイテム", "音声サンプルが過不足なくそろっている", "KAG 512", "AES3",
          "AVC-Intra の HD は 1920x1080", "MXF ライターでクリップを再ラップ", "詳細には問題が表示される",
          "映像の SignalStandard", "ffmpeg が書く HD のヘッダーにはこの項目がありません"}},
    };
    for (const Case& c : cases) {
        const QString path = QStringLiteral(VDN_HELP_DIR "/") + QString::fromUtf8(c.file);
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
        // Lines break anywhere in a text, so it is compared without its whitespace.
        const QRegularExpression whitespace(QStringLiteral("\\s"));
        const QString words = QString(text).remove(whitespace);
        for (const char* subject : c.subjects)
            EXPECT_TRUE(words.contains(QString::fromUtf8(subject).remove(whitespace))) << c.file << ": " << subject;
        // The text layer holds the characters written, never radical forms that share their glyphs.
        for (const QChar ch : text)
            EXPECT_FALSE(ch.unicode() >= 0x2E80 && ch.unicode() <= 0x2FDF) << c.file << ": U+" << std::hex << ch.unicode();
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+[3-9]")))) << info.toStdString();
    }
}

QString source(const char* language) {
    QFile file(QStringLiteral(VDN_HELP_SOURCE_DIR "/help_") + QLatin1String(language) + QStringLiteral(".html"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// The summary texts a source quotes, each marked as one.
QSet<QString> quotedSummaries(const QString& html) {
    QSet<QString> quoted;
    const QRegularExpression marked(QStringLiteral("<span class=\"summary\">\"?([^<\"]*)\"?</span>"));
    for (auto match = marked.globalMatch(html); match.hasNext();)
        quoted << match.next().captured(1).simplified();
    return quoted;
}

// A user looks for the words the table shows: every summary that Help quotes is one the interface
// shows in Help's language, and each summary of a rule that refuses common files is quoted.
TEST(HelpDocuments, QuotedSummariesAreTheInterfacesOwnInEachLanguage) {
    QSet<QString> english, japanese;
    QHash<QString, QString> toJapanese;
    for (const velk::veridane::CatalogueEntry& entry : velk::veridane::japaneseCatalogueEntries()) {
        if (QLatin1String(entry.domain) != QLatin1String(velk::veridane::kDomainSummaryMsg))
            continue;
        english << QString::fromUtf8(entry.english);
        japanese << QString::fromUtf8(entry.japanese);
        toJapanese.insert(QString::fromUtf8(entry.english), QString::fromUtf8(entry.japanese));
    }
    const QStringList refusals = {"Illegal Duration", "Unsupported Audio Format", "Unsupported Video Format",
                                  "Unsupported Video, Audio or combination of formats", "Problem MXF File Header",
                                  "Syntax error MXF File Body", "Illegal Audio Data Stream",
                                  "Unsuitable MXF File Structure", "Illegal Video Data Stream",
                                  "Elementary Stream data size disparity"};
    struct Case {
        const char* language;
        const QSet<QString>& shown;
        bool japanese;
    };
    for (const Case& c : {Case{"en", english, false}, Case{"ja", japanese, true}}) {
        const QSet<QString> quoted = quotedSummaries(source(c.language));
        for (const QString& text : quoted)
            EXPECT_TRUE(c.shown.contains(text)) << c.language << ": " << text.toStdString();
        for (const QString& refusal : refusals) {
            const QString shown = c.japanese ? toJapanese.value(refusal) : refusal;
            EXPECT_FALSE(shown.isEmpty()) << refusal.toStdString();
            EXPECT_TRUE(quoted.contains(shown)) << c.language << ": " << shown.toStdString();
        }
        // No summary is quoted unmarked in the other language's words.
        if (c.japanese) {
            for (const QString& text : english)
                EXPECT_FALSE(source(c.language).contains(QStringLiteral("「") + text + QStringLiteral("」")))
                    << text.toStdString();
        }
    }
}

}  // namespace
