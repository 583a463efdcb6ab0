// The program's command line before any window: the usage, and an option it does not know refused
// with it, in the interface's language, instead of being taken for a file.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome run(const QStringList& arguments, const QString& locale) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    // A program that went on to open a window would fail here rather than show one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("absent"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VDN_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    Outcome r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

TEST(CommandLine, UnknownOptionsAreRefusedWithTheUsageAndHelpPrintsIt) {
    struct Case {
        QStringList arguments;
        const char* locale;
        int exitCode;
        const char* err;  // its start; empty: nothing on the error output
        const char* out;  // its start
    };
    const char* const englishUsage = "Usage: VeridaneGUI [FILE|FOLDER ...]\n";
    const char* const japaneseUsage = "使い方: VeridaneGUI [ファイル|フォルダー ...]\n";
    const Case cases[] = {
        {{"--version"}, "C.UTF-8", 2, "VeridaneGUI: unknown option: --version\nUsage: VeridaneGUI [FILE|FOLDER ...]\n", ""},
        {{"clip.mxf", "-x", "other.mxf"}, "C.UTF-8", 2, "VeridaneGUI: unknown option: -x\n", ""},
        {{"--version"}, "ja_JP.UTF-8", 2, "VeridaneGUI: 不明なオプションです: --version\n使い方: VeridaneGUI", ""},
        {{"--help"}, "C.UTF-8", 0, "", englishUsage},
        {{"-h"}, "ja_JP.UTF-8", 0, "", japaneseUsage},
        // Qt's own options and what follows "--" are not the program's options.
        {{"-platform", "absent", "-reverse", "--help"}, "C.UTF-8", 0, "", englishUsage},
        {{"-style=Fusion", "-stylesheet=look.qss", "--style=Fusion", "--help"}, "C.UTF-8", 0, "", englishUsage},
        {{"-stylesheet", "look.qss", "-style", "Fusion", "--help"}, "C.UTF-8", 0, "", englishUsage},
        {{"-styles=Fusion"}, "C.UTF-8", 2, "VeridaneGUI: unknown option: -styles=Fusion\n", ""},
        {{"--help", "--", "-x"}, "C.UTF-8", 0, "", englishUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " under " + c.locale);
        const Outcome r = run(c.arguments, QString::fromLatin1(c.locale));
        EXPECT_EQ(r.exitCode, c.exitCode);
        const auto begins = [](const QString& text, const char* start) {
            return *start ? text.startsWith(QString::fromUtf8(start)) : text.isEmpty();
        };
        EXPECT_TRUE(begins(r.err, c.err)) << r.err.toStdString();
        EXPECT_TRUE(begins(r.out, c.out)) << r.out.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("do not exist"))) << r.err.toStdString();
        // A refusal carries the whole usage after its own line.
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("--help"))) << r.err.toStdString();
        }
    }
}

}  // namespace
