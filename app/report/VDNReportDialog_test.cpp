// The report dialog over real check lists and a real report generator.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/report/ReportGenerator.h"
#include "app/core_library.h"
#include "app/veridane_validator.h"
#include "testing/fakecore/fake_core.h"
#include "app/style/VexUIStyle.h"
#include "app/check_list_model.h"
#include "app/qml_registration.h"
#include "app/report/report_test_support.h"

namespace {

using namespace reporttest;

// Stands in for the history database: every stored log names its check.
class StoredLogs : public QObject {
    Q_OBJECT
public:
    // The id is echoed in the text, so a test can tell from the written log which row's uid was
    // looked up.
    Q_INVOKABLE QString getDetailedMessages(QString id) { return QStringLiteral("stored log of ") + id; }
};

// The alias is what create() reads to reach the dialog from C++.
const char* const kHost = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/core"
import "qrc:/core/Styles"

Window {
    width: 450; height: 300; visible: true
    property alias dialog: dialog
    VDNColourPalette { id: colourPalette }
    FontLoader { id: fixedFont; name: "Arial" }
    VDNReportDialog { id: dialog }
}
)";

// Builds a message without a "reason" key. In the tests below status 3 prints as "Warning: ", 1 as
// "Refused: ", and 4 prints the text with no word before it.
QVariantMap message(int status, const QString& text) {
    return {{QStringLiteral("status"), status}, {QStringLiteral("messageText"), text}};
}

// Fixed, so that expected entry names can be spelled out: this time shows up as
// 2025-06-01T09-30-00 in the name of a log file.
const QDateTime kChecked(QDate(2025, 6, 1), QTime(9, 30, 0));

// The application has to exist before the engine member does.
struct WithApplication {
    // A base class is constructed before the members of the class derived from it. A call in the
    // body of Host's constructor would come after the engine had been built.
    WithApplication() { application(); }
};

struct Host : WithApplication {
    Host() {
        // The static initialiser runs once per process, with the first Host; later ones reuse the
        // registered types and resources.
        static bool registered = [] {
            initVexUIStyleResources();
            registerVdnMetaTypes();
            registerVdnQmlTypes();
            return true;
        }();
        (void)registered;
        // Records the URL instead of starting a viewer. The flag is read when the report is
        // opened, not here, so a test can still change viewerStarts after constructing its Host.
        generator.setDocumentOpener([this](const QUrl& url) {
            opened << url;
            return viewerStarts;
        });
        create();
    }

    // Builds a new window and dialog while the engine, generator and lists stay as they are. It
    // returns void because the ASSERT macros leave the function with a plain return, which also
    // means that a failure here ends only create() and not the test.
    void create() {
        // The old window goes first, together with its dialog, so nothing the new dialog shows can
        // come from the old objects. From here until it is assigned again, the raw dialog pointer
        // must not be used.
        window.reset();
        QQmlComponent component(&engine);
        component.setData(kHost, QUrl(QStringLiteral("qrc:/host.qml")));
        // The caller owns what create() returns, hence the unique_ptr; on a load error it is null
        // and the component's error text explains why.
        window.reset(component.create());
        ASSERT_TRUE(window) << component.errorString().toStdString();
        dialog = qvariant_cast<QObject*>(window->property("dialog"));
        ASSERT_TRUE(dialog);
        // Set again for each new dialog, since these assignments belong to the dialog object and
        // went away with the previous one.
        dialog->setProperty("reportGenerator", QVariant::fromValue<QObject*>(&generator));
        dialog->setProperty("checkList", QVariant::fromValue<QObject*>(&checkList));
        dialog->setProperty("historyList", QVariant::fromValue<QObject*>(&historyList));
        dialog->setProperty("historyDatabase", QVariant::fromValue<QObject*>(&logs));
    }

    // Looks up a descendant by its objectName and gives null when there is none. The tests use the
    // result directly, so names here and in the QML have to match.
    QObject* child(const char* name) { return dialog->findChild<QObject*>(QLatin1String(name)); }
    // Here the name is that of a property on the report dialog which holds the inner dialog, not
    // an objectName as in child().
    bool dialogVisible(const char* name) {
        return qvariant_cast<QObject*>(dialog->property(name))->property("visible").toBool();
    }

    // Size, format and file date are the same for all rows; the file date lies two days before
    // kChecked. The path under /media is only a name, and no file is created for it.
    void addRow(CheckListModel& list, const QString& uid, const QString& name, QCheckResult::CheckResult status,
                bool selected, const QVariantList& messages, const QString& log,
                const QDateTime& checked = kChecked) {
        list.append(list.createItem(uid, QUrl::fromLocalFile(QStringLiteral("/media/") + name), 100,
                                    QStringLiteral("MXF"), kChecked.addDays(-2), checked, status, selected, false,
                                    messages, log));
    }

    // Calls the QML function directly, without going through the file dialog. True means that the
    // function was found and called, not that a report was written, so tests also check the
    // dialogs and the files.
    bool saveTo(const QString& path) {
        return QMetaObject::invokeMethod(dialog, "saveReportTo", Q_ARG(QVariant, QUrl::fromLocalFile(path)));
    }

    // Members are destroyed in reverse order, so the window goes before the logs, lists, generator
    // and engine that its dialog uses. Keep window declared after them.
    QQmlEngine engine;
    ReportGenerator generator;
    CheckListModel checkList;
    CheckListModel historyList;
    StoredLogs logs;
    std::unique_ptr<QObject> window;
    // Not owned: it belongs to the current window and changes with every create().
    QObject* dialog = nullptr;
    QList<QUrl> opened;
    bool viewerStarts = true;
};

// Three rows, two of them selected, must give a zip of three entries: the PDF and one log for each
// selected row. The PDF takes its name from the archive, night.zip giving night.pdf.
TEST(VDNReportDialog, SelectedRowsOfTheCheckListBecomeADetailedReport) {
    Host host;
    host.addRow(host.checkList, QStringLiteral("a"), QStringLiteral("first.mxf"), QCheckResult::CR_Warning, true,
                {message(3, QStringLiteral("Audio gap")), message(1, QStringLiteral("Bad index"))},
                QStringLiteral("log of first"));
    host.addRow(host.checkList, QStringLiteral("b"), QStringLiteral("skipped.mxf"), QCheckResult::CR_OK, false, {},
                QStringLiteral("log of skipped"));
    // An invalid check date: the log's name must then end after the file name, with no date part.
    host.addRow(host.checkList, QStringLiteral("c"), QStringLiteral("third.mxf"), QCheckResult::CR_OK, true,
                {message(4, QStringLiteral("All good"))}, QStringLiteral("log of third"), QDateTime());
    host.child("detailsBox")->setProperty("checked", true);
    host.child("numberField")->setProperty("text", QStringLiteral("No. 42"));
    host.child("notesArea")->setProperty("text", QStringLiteral("For the night shift"));
    QSignalSpy closing(host.dialog, SIGNAL(closeRequested()));

    QTemporaryDir out;
    ASSERT_TRUE(host.saveTo(out.filePath(QStringLiteral("night.zip"))));
    EXPECT_FALSE(host.dialogVisible("errorDialog"));
    ASSERT_TRUE(host.dialogVisible("savedDialog"));
    // The message names the archive with its folder, as the PDF-only message does.
    const QString archive = out.filePath(QStringLiteral("night.zip"));
    EXPECT_EQ(host.dialog->property("savedReportFile").toString(), archive);
    EXPECT_TRUE(qvariant_cast<QObject*>(host.dialog->property("savedDialog"))
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral("saved to:\n") + archive));
    // Saving alone must not close the report dialog; that waits for the confirmation below.
    EXPECT_EQ(closing.count(), 0);

    const std::vector<ZipEntry> entries = readZip(out.filePath(QStringLiteral("night.zip")));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("night.pdf"));
    EXPECT_EQ(entries[1].name, QStringLiteral("[1] first.mxf - 2025-06-01T09-30-00.txt"));
    EXPECT_EQ(entries[1].bytes, QByteArray("Result: Warning\nWarning: Audio gap\nRefused: Bad index\n\nlog of first\n"));
    // Numbers count the reported rows, not positions in the list: the third row becomes [2]
    // because the second was not selected.
    EXPECT_EQ(entries[2].name, QStringLiteral("[2] third.mxf.txt"));
    EXPECT_EQ(entries[2].bytes, QByteArray("Result: OK\nAll good\n\nlog of third\n"));

    const QString text = pdfTextOf(entries[0].bytes);
    for (const char* expected : {"No. 42", "For the night shift", "first.mxf", "third.mxf", "Warning: Audio gap",
                                 "Refused: Bad index", "All good"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("skipped.mxf")));

    // Accepting the confirmation closes the report dialog.
    QMetaObject::invokeMethod(qvariant_cast<QObject*>(host.dialog->property("savedDialog")), "accepted");
    EXPECT_EQ(closing.count(), 1);
}

TEST(VDNReportDialog, NoSelectedRowShowsTheErrorAndKeepsTheDialogOpen) {
    Host host;
    host.addRow(host.checkList, QStringLiteral("a"), QStringLiteral("a.mxf"), QCheckResult::CR_OK, false, {},
                QString());
    QSignalSpy closing(host.dialog, SIGNAL(closeRequested()));
    QTemporaryDir out;
    ASSERT_TRUE(host.saveTo(out.filePath(QStringLiteral("r.pdf"))));
    EXPECT_TRUE(host.dialogVisible("errorDialog"));
    EXPECT_FALSE(host.dialogVisible("savedDialog"));
    EXPECT_EQ(closing.count(), 0);
    // The refusal has to come before anything is written: no empty or partial file may stay
    // behind.
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
}

TEST(VDNReportDialog, PdfOnlyReportOpensThePdfAndSaysWhereItWent) {
    // A viewer that fails to start does not make the report fail: both runs expect the PDF on disk
    // and the same confirmation, differing only in the extra sentence.
    for (const bool viewerStarts : {true, false}) {
        SCOPED_TRACE(viewerStarts ? "viewer starts" : "no viewer");
        Host host;
        host.viewerStarts = viewerStarts;
        host.addRow(host.checkList, QStringLiteral("a"), QStringLiteral("a.mxf"), QCheckResult::CR_Refused, true,
                    {message(1, QStringLiteral("Wrong wrapping"))}, QString());
        QSignalSpy closing(host.dialog, SIGNAL(closeRequested()));
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("r.pdf"));
        ASSERT_TRUE(host.saveTo(path));
        EXPECT_EQ(host.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        EXPECT_TRUE(pdfText(path).contains(QStringLiteral("Refused: Wrong wrapping")));
        EXPECT_FALSE(host.dialogVisible("savedDialog"));
        ASSERT_TRUE(host.dialogVisible("pdfSavedDialog"));
        const QString text =
            qvariant_cast<QObject*>(host.dialog->property("pdfSavedDialog"))->property("text").toString();
        EXPECT_TRUE(text.contains(QStringLiteral("saved to:\n") + path)) << text.toStdString();
        // Compares two booleans, so it fails both when the sentence is missing without a viewer
        // and when it appears although one started.
        EXPECT_EQ(text.contains(QStringLiteral("No viewer could be started")), !viewerStarts) << text.toStdString();
        // Accepting the confirmation closes the report dialog.
        EXPECT_EQ(closing.count(), 0);
        QMetaObject::invokeMethod(qvariant_cast<QObject*>(host.dialog->property("pdfSavedDialog")), "pressOk");
        EXPECT_EQ(closing.count(), 1);
    }
}

TEST(VDNReportDialog, HistoryReportLoadsTheStoredLogsFirst) {
    Host host;
    host.dialog->setProperty("checkTabActive", false);
    // The "." is the row's own log text and must not reach the report; the log fetched by uid h1
    // replaces it.
    host.addRow(host.historyList, QStringLiteral("h1"), QStringLiteral("old.mxf"), QCheckResult::CR_OK, true, {},
                QStringLiteral("."));
    // Selected as well, so a report that read the wrong list, or both, would show it.
    host.addRow(host.checkList, QStringLiteral("c1"), QStringLiteral("new.mxf"), QCheckResult::CR_OK, true, {},
                QStringLiteral("not this one"));
    host.child("detailsBox")->setProperty("checked", true);
    QTemporaryDir out;
    ASSERT_TRUE(host.saveTo(out.filePath(QStringLiteral("h.zip"))));
    const std::vector<ZipEntry> entries = readZip(out.filePath(QStringLiteral("h.zip")));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].name.startsWith(QStringLiteral("[1] old.mxf"))) << entries[1].name.toStdString();
    EXPECT_EQ(entries[1].bytes, QByteArray("Result: OK\n\nstored log of h1\n"));
}

TEST(VDNReportDialog, FieldsAndChoicesComeBackInTheNextDialog) {
    Host host;
    const QString filter = QStringLiteral("nameFilters");
    QObject* save = qvariant_cast<QObject*>(host.dialog->property("saveDialog"));
    // The file filter follows the details box: PDF while it is clear, zip once it is checked.
    EXPECT_EQ(save->property(filter.toLatin1()).toStringList(), QStringList{QStringLiteral("Report files(*.pdf)")});
    host.child("detailsBox")->setProperty("checked", true);
    EXPECT_EQ(save->property(filter.toLatin1()).toStringList(), QStringList{QStringLiteral("Report files(*.zip)")});
    host.child("numberField")->setProperty("text", QStringLiteral("7"));
    host.child("toArea")->setProperty("text", QStringLiteral("Playout\nRoom 2"));
    host.child("fromArea")->setProperty("text", QStringLiteral("QC"));
    host.child("notesArea")->setProperty("text", QStringLiteral("Urgent"));

    // The values have to come from something that outlives the window, as the first dialog is
    // destroyed here.
    host.create();
    EXPECT_EQ(host.child("numberField")->property("text").toString(), QStringLiteral("7"));
    EXPECT_EQ(host.child("toArea")->property("text").toString(), QStringLiteral("Playout\nRoom 2"));
    EXPECT_EQ(host.child("fromArea")->property("text").toString(), QStringLiteral("QC"));
    EXPECT_EQ(host.child("notesArea")->property("text").toString(), QStringLiteral("Urgent"));
    EXPECT_TRUE(host.child("detailsBox")->property("checked").toBool());
}

// From the check to the paper: a file the disc writer refused prints its refusal with the plain
// line under it, and not the notice of what ingest would have added.
TEST(VDNReportDialog, ARefusedRowPrintsItsReasonAndNoIngestNotice) {
    Host host;
    QTemporaryDir clips;
    QFile clip(clips.filePath(QStringLiteral("ffmpeg.mxf")));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    const std::string writerPoint = "b9e50400-83c8-11e5-88e9-00237d535bd8";
    const QString reason = QStringLiteral("the primer pack at byte 512 has its length in a 2-byte form (0x82)");
    fakecore::reset();
    // The script is keyed by the clip's file name. Its status 3 result is the ingest notice that
    // must stay off the paper, and its last message is the reason that must be printed.
    fakecore::setScript("ffmpeg.mxf",
                        fakecore::Script{{fakecore::result(4, "1920x1080 MPEG2HD 50i"),
                                          fakecore::result(3, "a7d70401-83e6-11e5-a800-00237d535bd8",
                                                           "No-signal audio channels will be added during ingest"),
                                          fakecore::result(1, writerPoint, "Syntax error MXF File Body"),
                                          fakecore::message("ERROR: " + writerPoint + " NORL_NOREPAIR : Body Length"),
                                          fakecore::message(reason.toStdString())},
                                         1});
    setCoreLibrary({&fakecore::create, &fakecore::destroy});
    host.checkList.createFileList({QUrl::fromLocalFile(clip.fileName())}, {0}, {QDateTime::currentDateTime()}, false);
    {
        // The inner scope destroys the runner before the fake core is withdrawn below.
        VeridaneValidator runner;
        ASSERT_TRUE(runner.addAllFiles(&host.checkList));
        // Waits up to 500 times 10 ms, about 5 seconds, with the event loop running, until the
        // runner has stopped and the row is deselected.
        for (int i = 0; i < 500 && (runner.running() || host.checkList.get(0)->selected()); ++i)
            QTest::qWait(10);
        ASSERT_EQ(host.checkList.get(0)->resultStatus(), QCheckResult::CR_Refused);
    }
    setCoreLibrary({});
    // The check has cleared the selection, and only selected rows are reported.
    host.checkList.setPropertyOnRows({0}, QStringLiteral("selected"), true);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("refused.pdf"));
    ASSERT_TRUE(host.saveTo(path));
    // Without whitespace and hyphens: lines break anywhere, and the reader joins a word broken after
    // its hyphen.
    const QRegularExpression breaks(QStringLiteral("[\\s-]"));
    const QString text = pdfText(path).remove(breaks);
    // The reason is stripped the same way as the page text, "2-byte" becoming "2byte" on both
    // sides; remove() changes its string, hence the copy.
    const QString expected = QStringLiteral("Refused:SyntaxerrorMXFFileBodyReason:") + QString(reason).remove(breaks);
    EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ingest"))) << text.toStdString();
}

// The next report's dialog opens in the folder the last report went to.
TEST(VDNReportDialog, TheSaveDialogOpensWhereTheLastReportWent) {
    Host host;
    host.addRow(host.checkList, QStringLiteral("a"), QStringLiteral("a.mxf"), QCheckResult::CR_OK, true,
                {message(4, QStringLiteral("fine"))}, QString());
    QTemporaryDir out;
    ASSERT_TRUE(host.saveTo(out.filePath(QStringLiteral("r.pdf"))));
    // Reads through host on each call, so after create() it asks the new dialog.
    const auto folder = [&host] {
        return qvariant_cast<QObject*>(host.dialog->property("saveDialog"))->property("folder").toUrl();
    };
    EXPECT_EQ(folder(), QUrl::fromLocalFile(out.path()));
    host.create();
    EXPECT_EQ(folder(), QUrl::fromLocalFile(out.path()));
}

}  // namespace

#include "VDNReportDialog_test.moc"
