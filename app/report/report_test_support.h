/*
 * Gives tests plain values to compare: strings of PDF text, a page count and a vector of archive
 * entries. The PDF readers go through run(), which starts pdftotext or pdfinfo and returns what it
 * printed, so both tools must be on the path. The archive is read in process with minizip.
 * application() moves the home, cache and temporary folders into home(), so a test that needs Qt's
 * application calls it first.
 */
#pragma once
// What the report tests share: one application per process, the PDF read back as text, the
// archive read back entry by entry.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unzip.h>

#include <vector>

namespace reporttest {

// The folder is made on the first call, shared by later calls, and removed with its contents when
// the process ends.
inline QTemporaryDir& home() {
    static QTemporaryDir folder;
    return folder;
}

inline void application() {
    // QApplication keeps a reference to argc and the argv pointers, so they are static and outlive
    // this call.
    static int argc = 1;
    static char name[] = "vdnreport_test";
    static char* argv[] = {name, nullptr};
    // The static initializer runs once, so further calls change nothing. The environment is set
    // before the QApplication is built, because Qt reads it while starting.
    static QApplication* app = [] {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            qputenv(variable, home().path().toUtf8());
        QDir(home().path()).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", (home().path() + QStringLiteral("/tmp")).toUtf8());
        qputenv("QT_QUICK_BACKEND", "software");
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
        QCoreApplication::setApplicationName(QStringLiteral("vdnreport_test"));
        return a;
    }();
    (void)app;
}

inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The limit is 60000 ms, one minute. A failed expectation is recorded but does not return, so
    // the caller still gets whatever was printed.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text layer as a viewer's search and copy see it, without any folding.
inline QString rawPdfText(const QString& path) {
    return run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
}

inline QString pdfText(const QString& path, int page = 0) {
    QStringList arguments;
    // Page 0 means the whole document; page 3 passes "-f 3 -l 3", which prints that page alone.
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // Compatibility forms undo the ligatures ("\uFB01" for "fi") the PDF's text carries.
    return run(QStringLiteral("pdftotext"), arguments << path << QStringLiteral("-"))
        .normalized(QString::NormalizationForm_KC);
}

// The text of a PDF held in memory, such as an archive entry.
inline QString pdfTextOf(const QByteArray& pdf) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("entry.pdf")));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(pdf);
    // Closing flushes the bytes to disk before pdftotext, a separate process, reads them.
    file.close();
    return pdfText(file.fileName());
}

inline int pdfPages(const QString& path) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {path}));
    // A missing "Pages:" line gives -1, which no real count equals.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct ZipEntry {
    QString name;
    QByteArray bytes;
    unsigned long flag = 0;
    unsigned long method = 0;
    unsigned long versionMadeBy = 0;
    int year = 0;
};

// An archive that cannot be opened gives an empty vector, as does one without entries.
inline std::vector<ZipEntry> readZip(const QString& path) {
    std::vector<ZipEntry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ZipEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.flag = info.flag;
        entry.method = info.compression_method;
        entry.versionMadeBy = info.version;
        // minizip stores the full year here, so no 1900 is added as with the C library's struct
        // tm.
        entry.year = static_cast<int>(info.tmu_date.tm_year);
        // An entry that cannot be opened is still listed, with no bytes.
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[4096];
            int n = 0;
            // Zero marks the end of the entry and a negative value an error; both stop the loop
            // and keep what was read so far.
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                entry.bytes.append(buffer, n);
            unzCloseCurrentFile(zip);
        }
        entries.push_back(entry);
    }
    unzClose(zip);
    return entries;
}

}  // namespace reporttest
