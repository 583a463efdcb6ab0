/*
 * Runs the report generator from opening a report to the finished PDF or zip, and reads the result
 * back with pdftotext, pdfinfo and minizip instead of relying on return values alone. Most tests
 * open a report, add files and save through a small fixture with fixed sizes and dates; a few call
 * the static naming, status and elision functions directly. The tests share one QApplication and
 * one temporary home folder, both made on first use.
 */
#include "app/report/ReportGenerator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTranslator>

#include <unzip.h>

#include "app/i18n/translations.h"

namespace {

using Level = velk::veridane::CheckResult::Enum;

// Made on first use and deleted with its contents when the process ends, so settings, caches and
// temporary files of the tests go with it.
QTemporaryDir& home() {
    static QTemporaryDir folder;
    return folder;
}

// Can be called any number of times; the static initialiser does its work only on the first call.
void application() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlive the call.
    static int argc = 1;
    static char name[] = "vdnreport_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The environment has to be set before QApplication is constructed, or Qt could already
        // have picked up the real user's folders.
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            qputenv(variable, home().path().toUtf8());
        // The folder must exist before TMPDIR names it, since QTemporaryDir does not create
        // missing parent folders.
        QDir(home().path()).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", (home().path() + QStringLiteral("/tmp")).toUtf8());
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Failures are recorded without stopping the test, and whatever the program printed is returned,
// so a caller goes on with empty or partial text. A program that cannot be started fails the wait
// too.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Page numbers start at 1; the default 0 reads the whole document. A single page is chosen by
// giving it as both first and last page, and the final dash sends the text to standard output.
QString pdfText(const QString& path, int page = 0) {
    QStringList arguments;
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // Compatibility forms undo the ligatures ("\uFB01" for "fi") the PDF's text carries.
    return run(QStringLiteral("pdftotext"), arguments << path << QStringLiteral("-"))
        .normalized(QString::NormalizationForm_KC);
}

int pdfPages(const QString& path) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {path}));
    // The -1 for unreadable output matches no real page count, so the callers' checks fail on it.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct ZipEntry {
    QString name;
    QByteArray bytes;
    unsigned long flag = 0;
    unsigned long method = 0;
    // Comes from minizip's version field, which holds the version that made the entry, not the one
    // needed to extract it.
    unsigned long versionMadeBy = 0;
    int year = 0;
};

// Entries come back in the order of the archive's directory, which the tests rely on when they
// index them. An archive that cannot be opened gives an empty vector, so the callers' size checks
// fail before any index is used.
std::vector<ZipEntry> readZip(const QString& path) {
    std::vector<ZipEntry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ZipEntry entry;
        // The name is decoded as UTF-8 whatever the entry's flag says; the flag is kept so that a
        // test can check it separately.
        entry.name = QString::fromUtf8(name);
        entry.flag = info.flag;
        entry.method = info.compression_method;
        entry.versionMadeBy = info.version;
        entry.year = static_cast<int>(info.tmu_date.tm_year);
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[4096];
            int n = 0;
            // The read returns 0 at the end and a negative number on an error. Both end the loop,
            // so a damaged entry shows up as bytes that are too short.
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                entry.bytes.append(buffer, n);
            unzCloseCurrentFile(zip);
        }
        entries.push_back(entry);
    }
    unzClose(zip);
    return entries;
}

// Uses the keys the PDF printer looks up in each message. Without a "reason" key no indented
// reason line is printed.
QVariantMap message(int status, const QString& text) {
    return {{QStringLiteral("status"), status}, {QStringLiteral("messageText"), text}};
}

// A fixed check time makes the dated entry names predictable: this one becomes
// 2024-03-05T14-07-09.
const QDateTime kCheckDate(QDate(2024, 3, 5), QTime(14, 7, 9));

// A generator whose finished PDF is recorded instead of shown.
struct Generator {
    Generator() {
        application();
        generator.setDocumentOpener([this](const QUrl& url) { opened << url; });
    }
    bool open(const QString& path, bool details, const QString& number = QStringLiteral("R-17"),
              const QString& from = QString(), const QString& to = QString(), const QString& notes = QString()) {
        return generator.openReport(QUrl::fromLocalFile(path), number, from, to, notes, details);
    }
    bool add(const QString& file, Level status, const QVariantList& messages, const QString& details = QString(),
             const QDateTime& checkDate = kCheckDate) {
        // The file's own date is one day before the default check date, so an entry name built
        // from the wrong one of the two would read 2024-03-04 and fail.
        return generator.addFile(file, QStringLiteral("/media/reels/A001"), 1234, kCheckDate.addDays(-1), checkDate,
                                 status, messages, details);
    }
    ReportGenerator generator;
    QList<QUrl> opened;
};

TEST(ReportGenerator, PdfShowsHeaderTitleRowsAndPageNumber) {
    Generator g;
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(g.open(path, false, QStringLiteral("R-17"), QStringLiteral("Sender desk"),
                       QStringLiteral("Receiving desk"), QStringLiteral("Delivered on tape")));
    EXPECT_EQ(g.generator.reportFile(), QStringLiteral("report.pdf"));
    ASSERT_TRUE(g.add(QStringLiteral("clean.mxf"), Level::OK, {message(4, QStringLiteral("No problems found"))}));
    // The status word belongs to each message, not to the file: under a file with a warning
    // result, the second message has status 1 and must read "Refused: Index table missing".
    ASSERT_TRUE(g.add(QStringLiteral("gaps.mxf"), Level::Warning,
                      {message(3, QStringLiteral("Timecode gap at frame 12")),
                       message(1, QStringLiteral("Index table missing"))}));
    // A file without messages still gets its row, with an empty comments cell.
    ASSERT_TRUE(g.add(QStringLiteral("short.mxf"), Level::RefusedByOptions, {}));
    ASSERT_TRUE(g.generator.saveReport());

    // The document must be handed over exactly once, and at the path the user chose.
    ASSERT_EQ(g.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    const QString text = pdfText(path);
    // The strings are looked for anywhere in the text, so this says nothing about their order. The
    // last one contains the program version and has to change along with it.
    for (const char* expected :
         {"R-17", "MXF file evaluation report", "Velk QORVA/TESK Veridane", "Sender desk", "Receiving desk",
          "Delivered on tape", "Number", "File", "Result", "Comments", "clean.mxf", "gaps.mxf", "short.mxf",
          "/media/reels/A001", "No problems found", "Warning: Timecode gap at frame 12",
          "Refused: Index table missing", "1/1", "Generated by Velk QORVA/TESK Veridane version 1.1.1.48 on"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // A leading OK message goes without its status word.
    EXPECT_FALSE(text.contains(QStringLiteral("OK: No problems found")));
    EXPECT_EQ(pdfPages(path), 1);
}

TEST(ReportGenerator, RowsThatDoNotFitMoveWholeToTheNextPage) {
    Generator g;
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(g.open(path, false));
    // Forty rows with three warnings each make at least 120 comment lines. At 8 points that is
    // about 960 points of height, more than an A4 page's 842, so a page break is certain.
    const int rows = 40;
    for (int i = 0; i < rows; ++i) {
        QVariantList messages;
        for (int m = 0; m < 3; ++m)
            messages << message(3, QStringLiteral("row%1 finding%2").arg(i).arg(m));
        ASSERT_TRUE(g.add(QStringLiteral("file%1.mxf").arg(i), Level::Warning, messages));
    }
    ASSERT_TRUE(g.generator.saveReport());

    const int pages = pdfPages(path);
    ASSERT_GT(pages, 1);
    int seen = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(path, page);
        // The printer writes the total it is given beside its own page counter, so this fails if
        // the total passed in differs from the pages really drawn.
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(page).arg(pages))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("Comments"))) << "heading repeated on page " << page;
        for (int i = 0; i < rows; ++i) {
            // The extension closes the number, so "file1.mxf" is not found in "file11.mxf". The
            // space after the row number does the same for the findings below.
            if (!text.contains(QStringLiteral("file%1.mxf").arg(i)))
                continue;
            ++seen;
            for (int m = 0; m < 3; ++m)
                EXPECT_TRUE(text.contains(QStringLiteral("row%1 finding%2").arg(i).arg(m)))
                    << "row " << i << " split at page " << page;
        }
    }
    // A row that is lost makes the count too low, and one that appears on two pages makes it too
    // high.
    EXPECT_EQ(seen, rows);
    // The printer reserves room for this line when it places the last row, so it ends up on the
    // same page as that row.
    EXPECT_TRUE(pdfText(path, pages).contains(QStringLiteral("Generated by")));
}

TEST(ReportGenerator, DetailedReportZipsThePdfAndNumberedTextReports) {
    Generator g;
    QTemporaryDir out;
    // Everything before the last dot is the base name.
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("base.extra.pdf")), true));
    EXPECT_EQ(g.generator.reportFile(), QStringLiteral("base.extra.zip"));
    // Read before saving, so that the test can later check that the waiting PDF is gone.
    const QString temporaryPdf = g.generator.pdfPath();
    for (int i = 1; i <= 10; ++i) {
        // The tenth file has an invalid check date, which covers names without a date part. Ten
        // files also make the numbers two digits wide.
        const QDateTime date = i == 10 ? QDateTime() : kCheckDate;
        ASSERT_TRUE(g.add(QStringLiteral("clip%1.mxf").arg(i), Level::OK, {message(4, QStringLiteral("fine"))},
                          QStringLiteral("Zeile %1: Größe ✓ 評価\nzweite Zeile").arg(i), date));
    }
    ASSERT_TRUE(g.generator.saveReport());
    EXPECT_TRUE(g.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporaryPdf));
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("base.extra.pdf"))));

    const std::vector<ZipEntry> entries = readZip(out.filePath(QStringLiteral("base.extra.zip")));
    // One PDF and ten text reports. The PDF comes first, so in the loop below the index of a text
    // report equals its number.
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[0].name, QStringLiteral("base.extra.pdf"));
    EXPECT_TRUE(entries[0].bytes.startsWith("%PDF"));
    for (int i = 1; i <= 10; ++i) {
        const ZipEntry& e = entries[i];
        const QString expected = i == 10 ? QStringLiteral("[10] clip10.mxf.txt")
                                         : QStringLiteral("[%1] clip%2.mxf - 2024-03-05T14-07-09.txt")
                                               .arg(i, 2, 10, QLatin1Char('0'))
                                               .arg(i);
        EXPECT_EQ(e.name, expected);
        EXPECT_EQ(QString::fromUtf8(e.bytes), QStringLiteral("Zeile %1: Größe ✓ 評価\nzweite Zeile").arg(i));
        // A UTF-8 byte order mark must not precede the text.
        EXPECT_FALSE(e.bytes.startsWith("\xEF\xBB\xBF"));
        // Bit 11 of the zip flags declares the entry name to be UTF-8.
        EXPECT_EQ(e.flag & 0x0800, 0x0800u);
        // Method 8 is deflate, so the text reports are really compressed and not just stored.
        EXPECT_EQ(e.method, 8u);
        EXPECT_EQ(e.versionMadeBy, 36u);
        // A dated entry carries the year of its check date; one without a date carries the current
        // year.
        EXPECT_EQ(e.year, i == 10 ? QDate::currentDate().year() : 2024);
    }
}

// The width is the digit count of the number of files: 9 gives 1, 10 gives 2 and 100 gives 3. Zero
// padding keeps the entries in order when they are sorted by name.
TEST(ReportGenerator, NumberWidthFollowsTheEntryCount) {
    const struct {
        int count;
        const char* first;
        const char* last;
    } cases[] = {{9, "[1] ", "[9] "}, {10, "[01] ", "[10] "}, {100, "[001] ", "[100] "}};
    for (const auto& c : cases) {
        Generator g;
        QTemporaryDir out;
        ASSERT_TRUE(g.open(out.filePath(QStringLiteral("n.zip")), true));
        // Every file has the same name here, so only the number keeps the entry names apart.
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(g.add(QStringLiteral("f.mxf"), Level::OK, {}, QStringLiteral("log")));
        ASSERT_TRUE(g.generator.saveReport());
        const std::vector<ZipEntry> entries = readZip(out.filePath(QStringLiteral("n.zip")));
        // The extra entry is the PDF at index 0, which is why the first text report is at index 1.
        ASSERT_EQ(entries.size(), static_cast<size_t>(c.count + 1));
        EXPECT_TRUE(entries[1].name.startsWith(QLatin1String(c.first))) << entries[1].name.toStdString();
        EXPECT_TRUE(entries.back().name.startsWith(QLatin1String(c.last))) << entries.back().name.toStdString();
    }
}

TEST(ReportGenerator, FailuresReturnFalseAndWriteNothing) {
    Generator g;
    QTemporaryDir out;
    // No files added.
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("empty.pdf")), false));
    EXPECT_FALSE(g.generator.saveReport());
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("empty.zip")), true));
    EXPECT_FALSE(g.generator.saveReport());
    // Neither a PDF nor a zip may be left behind, not even an empty one.
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    // A folder that does not exist.
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("missing/r.pdf")), false));
    ASSERT_TRUE(g.add(QStringLiteral("a.mxf"), Level::OK, {}));
    // Opening a report in a missing folder succeeds; the failure only appears when saving tries to
    // write there.
    EXPECT_FALSE(g.generator.saveReport());
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("missing/r.zip")), true));
    ASSERT_TRUE(g.add(QStringLiteral("a.mxf"), Level::OK, {}));
    EXPECT_FALSE(g.generator.saveReport());
    // A viewer must not be started for a report that could not be saved.
    EXPECT_TRUE(g.opened.isEmpty());
    // Not a file at all.
    EXPECT_FALSE(g.generator.openReport(QUrl(QStringLiteral("https://example.com/r.pdf")), {}, {}, {}, {}, false));
}

TEST(ReportGenerator, TemporaryPdfNeverUsesAPredictableSharedName) {
    Generator g;
    QTemporaryDir out;
    // Someone else's link where a predictable temporary name would be.
    const QString victim = out.filePath(QStringLiteral("victim.txt"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // The temporary path follows TMPDIR, so the generator, whose fixture sets it, has to come
    // first. The link then lands in the tests' own folder and not in the system's.
    const QString shared = QDir::tempPath() + QStringLiteral("/VDN1.pdf");
    // Creating a link fails if the name is taken, so a leftover from an earlier run has to go
    // first.
    QFile::remove(shared);
    ASSERT_TRUE(QFile::link(victim, shared));

    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("r.zip")), true));
    const QFileInfo pdf(g.generator.pdfPath());
    // The PDF must lie in a folder of its own, not directly in the temporary folder.
    EXPECT_NE(pdf.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // Masks out the read and write bits of group and others; none of them may be set on the folder
    // that holds the PDF.
    EXPECT_EQ(QFileInfo(pdf.absolutePath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup |
                                                             QFile::WriteGroup),
              QFile::Permissions());
    ASSERT_TRUE(g.add(QStringLiteral("a.mxf"), Level::OK, {}, QStringLiteral("log")));
    ASSERT_TRUE(g.generator.saveReport());
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // Had the PDF been written through the link, this content would have been replaced.
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    // Removes the link itself, not the file it points to.
    QFile::remove(shared);
}

// File names come from the user's disk, and a separator, colon or line break in an entry name
// could be taken for a folder, a drive or a second line when the archive is unpacked.
TEST(ReportGenerator, EntryNamesFromUserFilesStayInsideTheArchive) {
    Generator g;
    QTemporaryDir out;
    ASSERT_TRUE(g.open(out.filePath(QStringLiteral("r.zip")), true));
    for (const char* hostile : {"../../etc/passwd", "/abs/path.mxf", "..\\..\\win.mxf", "C:evil.mxf", "a\nb\0c"})
        ASSERT_TRUE(g.add(QString::fromUtf8(hostile), Level::OK, {}, QStringLiteral("x")));
    ASSERT_TRUE(g.generator.saveReport());
    const std::vector<ZipEntry> entries = readZip(out.filePath(QStringLiteral("r.zip")));
    // Five names and the PDF: none of the odd names may make its entry disappear.
    ASSERT_EQ(entries.size(), 6u);
    for (const ZipEntry& e : entries) {
        EXPECT_FALSE(e.name.contains(QLatin1Char('/'))) << e.name.toStdString();
        EXPECT_FALSE(e.name.contains(QLatin1Char('\\'))) << e.name.toStdString();
        EXPECT_FALSE(e.name.contains(QLatin1Char(':'))) << e.name.toStdString();
        EXPECT_FALSE(e.name.contains(QLatin1Char('\n'))) << e.name.toStdString();
    }
    // Separators become underscores while dots stay, so "../../etc/passwd" turns into
    // ".._.._etc_passwd". With only five files the number is one digit wide.
    EXPECT_EQ(entries[1].name, QStringLiteral("[1] .._.._etc_passwd - 2024-03-05T14-07-09.txt"));
}

// Every cut the elision makes lies on a grapheme cluster boundary of the original text.
void expectWholeClusters(const QString& text, const QString& elided, int tail) {
    // The callers' texts contain no dots of their own, so the first "..." is the inserted
    // ellipsis.
    const int ellipsis = elided.indexOf(QStringLiteral("..."));
    ASSERT_GE(ellipsis, 0);
    const QString head = elided.left(ellipsis);
    const QString kept = elided.mid(ellipsis + 3);
    ASSERT_TRUE(text.startsWith(head));
    ASSERT_TRUE(text.endsWith(kept));
    // The kept end may be shorter than asked for, because the cut has to move to a cluster
    // boundary. With the 8-unit family and a tail of 13 only one whole cluster fits, and with a
    // tail of 5 none does.
    EXPECT_LE(kept.size(), tail);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder runs over the original text: the head's length is where the first cut lies, and
    // the text's length less the kept end is where the second one lies.
    finder.setPosition(head.size());
    EXPECT_TRUE(finder.isAtBoundary()) << "head cut inside a cluster";
    finder.setPosition(text.size() - kept.size());
    EXPECT_TRUE(finder.isAtBoundary()) << "tail cut inside a cluster";
}

TEST(ReportGenerator, ElisionKeepsGraphemeClustersWhole) {
    const QString combining = QStringLiteral("e\u0301");               // e + acute: one cluster, 2 units
    const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5");       // a flag: one cluster, 4 units
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 8 units
    for (const QString& cluster : {combining, flag, family}) {
        // Zero to seven leading letters shift the clusters one unit at a time, so the cuts meet
        // every position inside even the longest, 8-unit cluster.
        for (int extra = 0; extra < 8; ++extra) {
            // The shortest text is 30 clusters of 2 units, 60 in all, so each one is over the
            // limit of 40 and has to be elided.
            const QString text = QString(extra, QLatin1Char('a')) + cluster.repeated(30);
            for (int tail : {5, 9, 13}) {
                const QString elided = ReportGenerator::elideAtGrapheme(text, 40, tail, QStringLiteral("..."));
                EXPECT_LE(elided.size(), 40);
                expectWholeClusters(text, elided, tail);
            }
        }
    }
    // A text exactly as long as the maximum comes back unchanged.
    EXPECT_EQ(ReportGenerator::elideAtGrapheme(QStringLiteral("short"), 5, 2, QStringLiteral("...")),
              QStringLiteral("short"));
    // Of 9 units the ellipsis takes 3 and the tail 3, which leaves 3 for the head; "defg" is
    // dropped.
    EXPECT_EQ(ReportGenerator::elideAtGrapheme(QStringLiteral("abcdefghij"), 9, 3, QStringLiteral("...")),
              QStringLiteral("abc...hij"));
}

TEST(ReportGenerator, LongTextReportNamesKeepTheirEndAndDate) {
    ReportEntry entry;
    // 120 letters and 13 more units make 133, far more than a report name may keep.
    entry.fileName = QString(120, QLatin1Char('x')) + QStringLiteral("_tail1234.mxf");
    entry.checkDate = kCheckDate;
    const QString dated = ReportGenerator::textReportName(entry, 0, 2);
    // The 2 is the number's width. The 95 are 3 for the brackets and space, 66 for the shortened
    // file name and 26 for the date part and ".txt". Those 66 are 54 from the start, the ellipsis
    // and the last 9, "l1234.mxf".
    EXPECT_EQ(dated.size(), 2 + 95);
    EXPECT_TRUE(dated.startsWith(QStringLiteral("[01] xxx")));
    EXPECT_TRUE(dated.endsWith(QStringLiteral("...l1234.mxf - 2024-03-05T14-07-09.txt"))) << dated.toStdString();
    entry.checkDate = QDateTime();
    const QString undated = ReportGenerator::textReportName(entry, 0, 2);
    // Without a date only ".txt" follows the name, so 3 + 66 + 4 gives 73. The file name does not
    // gain the room the date leaves free.
    EXPECT_EQ(undated.size(), 2 + 73);
    EXPECT_TRUE(undated.endsWith(QStringLiteral("...l1234.mxf.txt"))) << undated.toStdString();
}

TEST(ReportGenerator, StatusWords) {
    application();
    const struct {
        // Levels 1 and 2 are two kinds of refusal that share one word. Numbers outside 0 to 4 must
        // give "Unknown", as the status arrives as a plain int.
        int level;
        const char* word;
    } cases[] = {{0, "Aborted"}, {1, "Refused"}, {2, "Refused"}, {3, "Warning"}, {4, "OK"}, {-1, "Unknown"}, {7, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(ReportGenerator::resultStatusText(c.level), QLatin1String(c.word)) << c.level;
}

TEST(ReportGenerator, JapaneseReportRendersJapaneseText) {
    Generator g;
    registerTranslations();
    // The application only keeps a pointer to the translator. If an assertion leaves the test
    // early, the destructor takes it out again.
    QTranslator translator;
    ASSERT_TRUE(loadProgramTranslation(translator, QLocale(QStringLiteral("ja_JP"))));
    // The generator already exists at this point, so its texts have to be looked up when the
    // report is made, not when the generator is constructed.
    QCoreApplication::installTranslator(&translator);
    g.generator.setFontFamily(QStringLiteral("Hiragino Mincho ProN"));
    QTemporaryDir out;
    // The Japanese file name also checks that such a path reaches the printer and the opener
    // intact.
    const QString path = out.filePath(QStringLiteral("日本語レポート.pdf"));
    ASSERT_TRUE(g.open(path, false, QStringLiteral("第12号"), QStringLiteral("編集部"), QStringLiteral("技術部")));
    ASSERT_TRUE(g.add(QStringLiteral("素材テスト.mxf"), Level::Warning,
                      {message(3, QStringLiteral("タイムコードが不連続です"))}));
    ASSERT_TRUE(g.generator.saveReport());
    const QString text = pdfText(path);
    // Covers the user's own texts as well as the translated title, product name, headings and
    // status word.
    for (const char* expected : {"第12号", "MXF ファイル 評価レポート", "ヴェルク QORVA/TESK ヴェリダン", "編集部",
                                 "技術部", "素材テスト.mxf", "注意: タイムコードが不連続です", "番号", "結果"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The application is shared, so a translator left installed would break later tests that
    // expect English texts.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
