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
         {"What the program checks", "The options", "Results and levels", "The history", "Reports", "Aborted"}},
        {"ZRK-QB5_ja.pdf",
         {"評価の内容", "判定条件設定", "評価結果とレベル", "履歴", "レポート", "解析不能", "音声", "長い", "日本語",
          // The first step names the controls as the Japanese interface labels them.
          "ファイル追加", "ファイル > 開く"}},
    };
    for (const Case& c : cases) {
        const QString path = QStringLiteral(VDN_HELP_DIR "/") + QString::fromUtf8(c.file);
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        for (const char* subject : c.subjects)
            EXPECT_TRUE(text.contains(QString::fromUtf8(subject))) << c.file << ": " << subject;
        // The text layer holds the characters written, never radical forms that share their glyphs.
        for (const QChar ch : text)
            EXPECT_FALSE(ch.unicode() >= 0x2E80 && ch.unicode() <= 0x2FDF) << c.file << ": U+" << std::hex << ch.unicode();
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+[3-9]")))) << info.toStdString();
    }
}

}  // namespace
