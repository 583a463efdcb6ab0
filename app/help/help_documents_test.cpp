// The help documents as built: both languages, several pages, each subject present.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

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
          "4-byte BER long form", "ffmpeg's MXF muxer", "a system item in every edit unit", "whole sound samples"}},
        {"ZRK-QB5_ja.pdf",
         {"評価の内容", "判定条件設定", "評価結果とレベル", "履歴", "レポート", "解析不能", "音声", "長い", "日本語",
          // The first step names the controls as the Japanese interface labels them.
          "ファイル追加", "ファイル > 開く",
          "ディスクレイアウトに再ラップ", "2 秒以上", "モノラルのトラック", "MPEG-2 HD", "D-10", "AVC-Intra",
          "Unsupported Video, Audio or combination of formats", "4 バイトの BER ロングフォーム", "ffmpeg の MXF マルチプレクサー",
          "すべての編集単位にシステムアイテム", "音声サンプルが欠けていない"}},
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

}  // namespace
