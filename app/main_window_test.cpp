// The main window: its menus, keys, tabs, check controls, stored settings and dialogs.

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/qt_warning_log.h"
#include "app/style/VexUIStyle.h"
#include "app/check_list_model.h"
#include "app/core_library.h"
#include "testing/fakecore/fake_core.h"
#include "app/program_types.h"
#include "app/qml_registration.h"
#include "app/vdn_application.h"
#include "app/veridane_validator.h"

namespace {

using qtwarnings::warnings;

// Every line the run writes, debug lines too.
QStringList& allMessages() {
    // A function-local static exists from the first call on, so the message handler can use it at
    // any time. The reference lets a test clear the list.
    static QStringList list;
    return list;
}

// Installed in initTestCase() as Qt's message handler. That replaces the handler set before, so
// the text is also echoed to stderr to stay visible in the test output.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    qtwarnings::collectWarnings(type, context, text);
    allMessages() << text;
    fprintf(stderr, "%s\n", qPrintable(text));
}

// Searches the whole object tree below the root, not just its direct children. A missing name
// gives null, but only after a warning that says which object was wanted.
QObject* child(QObject* root, const char* name) {
    QObject* found = root->findChild<QObject*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no object named %s", name);
    return found;
}

// A stand-in for the main window, so that the geometry saver can be driven without a screen.
const char* const saverHost = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/core"
Item {
    id: host
    property string platform
    property QtObject window: QtObject {
        property int x: 0
        property int y: 0
        property int width: 1280
        property int height: 720
        property int minimumWidth: 1135
        property int minimumHeight: 180
        property int visibility: Window.Windowed
    }
    WindowStateSaver { window: host.window; screenWidth: 1920; screenHeight: 1080; platform: host.platform }
}
)";

// Shows the message dialog without the main window. With veto set, the accepting handler clears
// allowAccept, which is how a test refuses a press of Ok; the alias hands the dialog to C++ as a
// property.
const char* const messageHost = R"(
import QtQuick 2.12
import QtQuick.Dialogs 1.3
import "qrc:/core"
import "qrc:/core/Styles"
Item {
    property alias dialog: dialog
    property bool veto: false
    VDNColourPalette { id: colourPalette }
    FontLoader { id: fixedFont; name: "Arial" }
    VDNMessageDialog {
        id: dialog
        text: "Are you sure?"
        onAccepting: if (veto) allowAccept = false
    }
}
)";

// The order x, y, width, height, visibility is shared with storedGeometry() and with the data
// rows, so the lists can be compared directly. Change it in all of them together.
QVariantList windowGeometry(QObject* window) {
    QVariantList values;
    for (const char* name : {"x", "y", "width", "height", "visibility"})
        values << window->property(name).toInt();
    return values;
}

// A key that was never written reads as -1, a value no expected row contains, so a missing entry
// shows up in the comparison.
QVariantList storedGeometry() {
    QSettings settings;
    QVariantList values;
    for (const char* name : {"x", "y", "width", "height", "visibility"})
        values << settings.value(name, -1).toInt();
    return values;
}

// The numbers equal those of QWindow::Visibility, since they are compared with the QML property.
// The steps "visibility=4" and "visibility=5" further down mean Maximized and FullScreen.
enum Visibility { Hidden = 0, Windowed = 2, Maximized = 4, FullScreen = 5 };

}  // namespace

// Drives the program's QML from outside, finding objects by name, setting properties, invoking
// methods and sending events, while a scripted fake core delivers the check results. One
// application object serves the whole run, but each test loads its own window. init() empties the
// stored settings first and cleanup() destroys the engine afterwards. Dropping the engine and
// loading again within a test plays a program restart: only what was stored survives. The geometry
// and message dialog tests use small QML hosts instead of the main window.
class MainWindowTest : public QObject {
    Q_OBJECT
public:
    // The application's name holds a "/", so the files get a folder name of their own.
    explicit MainWindowTest(VDNApplication* application)
        : m_application(application), m_files(QDir::tempPath() + "/vdn_main_window-XXXXXX") {}

public slots:
    // QDesktopServices calls its URL handler by name, so this must remain a slot. It records the
    // URL instead of starting a viewer.
    void openUrl(const QUrl& url) { m_openedUrls << url; }

private:
    // Not owned: main() creates it before this object and keeps it until the run has ended.
    VDNApplication* m_application;
    QList<QUrl> m_openedUrls;
    // Owns the window and everything found in it. Resetting or replacing it leaves earlier
    // pointers to the window, list or runner dangling, so look them up again after a reload.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QTemporaryDir m_files;

    // Replaces the previous engine, and its window with it. The context properties must be set
    // before load(), because the bindings are evaluated while loading. Anything but exactly one
    // root object counts as a failure and gives null.
    QObject* loadWindow() {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        setVdnContextProperties(m_engine->rootContext(), m_application);
        m_engine->load(QUrl("qrc:/VDNCheckTool.qml"));
        if (m_engine->rootObjects().size() != 1)
            return nullptr;
        return m_engine->rootObjects().first();
    }

    // Key events go to the item with focus, so tests that send keys need more than a loaded
    // window: this waits until it is active and has a focus item. Null means that one of these
    // didn't happen in time.
    QQuickWindow* activeWindow() {
        auto* window = qobject_cast<QQuickWindow*>(loadWindow());
        if (!window)
            return nullptr;
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window) || !QTest::qWaitFor([&] { return window->activeFocusItem(); }))
            return nullptr;
        return window;
    }

    // The content doesn't matter, because the fake core picks its script by file name. An existing
    // file of that name is overwritten; an empty string means that it could not be created.
    QString makeFile(const QString& name) {
        QFile file(m_files.path() + "/" + name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("not really mxf");
        return file.fileName();
    }

    // Lists the files through the same path as a file handed in from outside.
    CheckListModel* listFiles(QObject* window, const QStringList& names) {
        // The count is compared with the names of this call alone, so the list has to be empty
        // beforehand. Null means that the files did not all arrive in time.
        auto* list = window->findChild<CheckListModel*>("checkList");
        for (const QString& name : names)
            emit m_application->openFile(QUrl::fromLocalFile(makeFile(name)));
        if (!QTest::qWaitFor([&] { return list->count() == names.size(); }))
            return nullptr;
        // The scan's progress dialog closes when its result arrives.
        static_cast<void>(QTest::qWaitFor([&] { return !child(window, "progressDialog")->property("visible").toBool(); }));
        return list;
    }

    // The toolkit's file dialog behind the QML one, while it is shown.
    static QFileDialog* openFileDialogWidget() {
        // A closed dialog can remain among the top-level widgets, hence the check for visibility.
        // The widget may appear a little later than the QML side reports, so callers poll for it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Packs text and state into one string, so that a whole menu compares as a list: "Open+" is
    // enabled, "Clear-" disabled, and "missing" stands for an object that was not found. Menus
    // carry a title and menu items a text, so the property that exists is read.
    static QStringList menuTexts(QObject* window, const QList<const char*>& names) {
        QStringList texts;
        for (const char* name : names) {
            QObject* item = child(window, name);
            const QString text = item ? item->property(item->property("title").isValid() ? "title" : "text").toString() : QString();
            texts << (item ? text + (item->property("enabled").toBool() ? "+" : "-")
                           : QString("missing"));
        }
        return texts;
    }

private slots:
    // Runs once before all tests. The QML types have to be registered before the first window
    // loads, and the storage path is given directly because no engine exists yet to supply one.
    void initTestCase() {
        QVERIFY(m_files.isValid());
        registerVdnMetaTypes();
        registerVdnQmlTypes();
        registerProgramQmlTypes();
        initVexUIStyleResources();
        VDNDatabase::setStoragePath(QDir::homePath() + "/storage");
        qInstallMessageHandler(collectWarnings);
        fakecore::reset();
        // Takes the place of the real pair of functions that the program passes, so checks run
        // against the scripts and need no real core.
        setCoreLibrary({&fakecore::create, &fakecore::destroy});
    }

    // Every test starts from default settings, which the expected labels and sizes rely on.
    // Scripts of the fake core are not reset here, so each test that runs a check sets its own.
    void init() {
        warnings().clear();
        QSettings().clear();
    }

    void cleanup() {
        // Qt Test calls this after a failed test too, so a window left open by an early return
        // doesn't reach the next one.
        m_engine.reset();
    }

    void theWindowLoadsWithItsMenusAndTabs() {
        QObject* window = loadWindow();
        QVERIFY(window);
        QCOMPARE(window->property("title").toString(), QStringLiteral("QORVA/TESK Veridane"));
        QCOMPARE(window->property("width").toInt(), 1280);
        QCOMPARE(window->property("height").toInt(), 720);
        QCOMPARE(menuTexts(window, {"fileMenu", "optionsMenu", "helpMenu"}),
                 (QStringList{"File+", "Options+", "Help+"}));
        // With no file listed there is nothing to check, report or clear.
        QCOMPARE(menuTexts(window, {"openMenuItem", "checkMenuItem", "reportMenuItem", "exitMenuItem",
                                    "clearMenuItem", "settingsMenuItem", "helpMenuItem", "aboutMenuItem"}),
                 (QStringList{"Open+", "Start check-", "Report-", "Exit+", "Clear-", "Settings+", "Help+",
                              "Version Information+"}));
        QObject* tabs = child(window, "tabPanel");
        QCOMPARE(tabs->property("count").toInt(), 2);
        QCOMPARE(tabs->property("isCheckTabActive").toBool(), true);
        QVERIFY(tabs->property("tabFileCheck").value<QObject*>());
        // The application must have picked up the window just loaded, not one from an earlier
        // engine.
        QCOMPARE(m_application->applicationWindow(), window);
        // Mistakes in QML bindings don't stop a window from loading; they only leave warnings, so
        // an empty log is part of the test. The joined text becomes the failure message.
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void theMenuFollowsTheListAndTheRunner() {
        // The scripted check goes on until it is stopped, which leaves time to look at the running
        // state without racing against its end.
        fakecore::setScript("slow.mxf", fakecore::Script{{fakecore::untilStopped()}, 0});
        QObject* window = loadWindow();
        CheckListModel* list = listFiles(window, {"slow.mxf"});
        QVERIFY(list);
        QCOMPARE(menuTexts(window, {"checkMenuItem", "reportMenuItem"}), (QStringList{"Start check+", "Report+"}));

        QMetaObject::invokeMethod(child(window, "checkMenuItem"), "trigger");
        QTRY_VERIFY(window->property("checkRunning").toBool());
        // One menu item serves both actions: it stays enabled but changes its text, while opening,
        // reporting and clearing are blocked so that the list can't change under the check.
        QTRY_COMPARE(menuTexts(window, {"openMenuItem", "checkMenuItem", "reportMenuItem", "clearMenuItem"}),
                 (QStringList{"Open-", "Stop check+", "Report-", "Clear-"}));
        QCOMPARE(child(window, "checkButton")->property("text").toString(), QStringLiteral("Stop"));

        // Stopping asks first; accepting the question stops the check.
        QObject* confirmation = child(window, "stopConfirmation");
        QMetaObject::invokeMethod(child(window, "checkMenuItem"), "trigger");
        QTRY_VERIFY(confirmation->property("visible").toBool());
        // Asking alone must not stop anything: the check goes on behind the open question until Ok
        // is pressed.
        QVERIFY(window->property("checkRunning").toBool());
        QMetaObject::invokeMethod(confirmation, "pressOk");
        // The entry's status and the window's running flag are waited for separately, since one
        // may change before the other.
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Aborted);
        QTRY_VERIFY(!window->property("checkRunning").toBool());
        QCOMPARE(child(window, "checkButton")->property("text").toString(), QStringLiteral("Check"));
    }

    void theCheckButtonChecksTheListedFiles() {
        // The scripts pair a code with an expected status: a.mxf ends with 3 and one message and
        // becomes CR_Warning, while b.mxf ends with 4 and no message and becomes CR_OK.
        fakecore::setScript("a.mxf", fakecore::Script{{fakecore::result(3, "a warning")}, 3});
        fakecore::setScript("b.mxf", fakecore::Script{{}, 4});
        QObject* window = loadWindow();
        CheckListModel* list = listFiles(window, {"a.mxf", "b.mxf"});
        QVERIFY(list);
        QObject* checkButton = child(window, "checkButton");
        // Invoking "clicked" emits the signal even on a disabled button, so the test has to wait
        // for the enabled state itself.
        QTRY_VERIFY(checkButton->property("enabled").toBool());
        QMetaObject::invokeMethod(checkButton, "clicked");
        // A checked entry loses its selection. Only the last entry is waited for; the first is
        // then read at once, which relies on the files being finished in list order.
        QTRY_VERIFY(!list->get(1)->selected());
        QCOMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Warning);
        QCOMPARE(list->get(0)->messages()->get(0)->messageText(), QStringLiteral("a warning"));
        QCOMPARE(list->get(1)->resultStatus(), QCheckResult::CR_OK);
        // Nothing selected is left, so there is nothing more to check.
        QTRY_VERIFY(!checkButton->property("enabled").toBool());
    }

    void theShortcutsNeedTheirModifier() {
        QQuickWindow* window = activeWindow();
        QVERIFY(window);
        QObject* tabs = child(window, "tabPanel");
        QObject* fileDialog = child(window, "fileDialog");
        // With Shift in place of Ctrl, neither key may do anything: the tab stays at 0 and no file
        // dialog opens.
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_O, Qt::ShiftModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 0);
        QVERIFY(!fileDialog->property("visible").toBool());

        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 1);
        // There are two tabs, so the second press wraps round: 0, 1, then 0 again.
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 0);

        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(fileDialog->property("visible").toBool());
        QMetaObject::invokeMethod(fileDialog, "close");
        QTRY_VERIFY(!fileDialog->property("visible").toBool());
        // The file dialog took the activation away. Without getting it and a focus item back, the
        // next key would not reach the shortcuts.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem());

        // The signal is named by its signature because QQuickCloseEvent is not defined in Qt's
        // public headers.
        QSignalSpy closing(window, SIGNAL(closing(QQuickCloseEvent*)));
        QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
        // The key goes straight to the window, not through the window manager, so exactly one
        // close event shows that the program handles Alt+F4 itself, and only once.
        QCOMPARE(closing.count(), 1);
    }

    // Cancelling the file dialog writes nothing, unless its logging category is switched on.
    void cancellingTheFileDialogIsQuiet() {
        QObject* window = loadWindow();
        QObject* fileDialog = child(window, "fileDialog");
        // The quiet round comes first, then the same steps with the category on. The second round
        // proves that the message exists, so that the zero in the first means something.
        for (const bool logged : {false, true}) {
            QLoggingCategory::setFilterRules(logged ? "vdn.filedialog.debug=true" : "");
            // Loading and the previous round have written lines too; only those from this opening
            // and cancelling may count.
            allMessages().clear();
            QMetaObject::invokeMethod(window, "openFileDialog");
            QTRY_VERIFY(fileDialog->property("visible").toBool());
            QMetaObject::invokeMethod(fileDialog, "reject");
            QTRY_VERIFY(!fileDialog->property("visible").toBool());
            QCOMPARE(allMessages().filter("Rejected").size(), logged ? 1 : 0);
        }
        // Filter rules hold for the whole process, so they are taken back for the tests that
        // follow.
        QLoggingCategory::setFilterRules(QString());
    }

    // Taking files stores their folder at once: the next start opens the dialog there, also when
    // the dialog was not opened again before the program ended.
    void takingFilesStoresTheirFolderAtOnce() {
        QObject* window = loadWindow();
        QObject* fileDialog = child(window, "fileDialog");
        // The blank in the folder's name also tests that the path survives its way through a URL
        // and back.
        QDir(m_files.path()).mkpath("taken here");
        const QString folder = m_files.path() + "/taken here";
        QFile file(folder + "/clip.mxf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QMetaObject::invokeMethod(window, "openFileDialog");
        QTRY_VERIFY(fileDialog->property("visible").toBool());
        QFileDialog* widget = nullptr;
        // The QML property can turn true before the widget is on screen, so the widget is polled
        // for instead of being fetched once.
        QTRY_VERIFY((widget = openFileDialogWidget()) != nullptr);
        widget->setDirectory(folder);
        widget->selectFile(file.fileName());
        // accept() is protected in QFileDialog, so it is invoked by name. It takes the selected
        // file as the dialog's own button would.
        QMetaObject::invokeMethod(widget, "accept");
        QTRY_VERIFY(!fileDialog->property("visible").toBool());

        // Plays the end and restart of the program. The dialog isn't opened in the new window, so
        // its folder can only come from what was stored when the file was taken.
        m_engine.reset();
        window = loadWindow();
        QCOMPARE(child(window, "fileDialog")->property("folder").toUrl(), QUrl::fromLocalFile(folder));
    }

    void returnChecksAndStopsWithoutAsking() {
        fakecore::setScript("slow.mxf", fakecore::Script{{fakecore::untilStopped()}, 0});
        QQuickWindow* window = activeWindow();
        QVERIFY(window);
        auto* list = window->findChild<CheckListModel*>("checkList");
        auto* runner = window->findChild<VeridaneValidator*>();
        QVERIFY(runner);
        // With an empty list there is nothing to check, so the key must not start the runner.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!runner->running());

        QVERIFY(listFiles(window, {"slow.mxf"}));
        // Listing shows the progress dialog for a while, so the window is made active again before
        // the next key is sent.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(runner->running());
        // While a check runs, the same key stops it directly, unlike the menu item, which opens
        // the question first.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!child(window, "stopConfirmation")->property("visible").toBool());
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Aborted);
    }

    void dropsAddFilesOnlyWhileNoCheckRuns() {
        fakecore::setScript("slow.mxf", fakecore::Script{{fakecore::untilStopped()}, 0});
        QQuickWindow* window = qobject_cast<QQuickWindow*>(loadWindow());
        QVERIFY(window);
        CheckListModel* list = listFiles(window, {"slow.mxf"});
        QVERIFY(list);
        // Sends enter and drop straight to the window and returns whether the enter was accepted.
        // The drop is sent even after a refusal, so the window must ignore both. sendEvent()
        // delivers at once, so the local mime data lives long enough.
        auto drag = [&](const QString& name) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(makeFile(name))});
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &enter);
            QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &drop);
            return enter.isAccepted();
        };

        QMetaObject::invokeMethod(child(window, "checkButton"), "clicked");
        QTRY_VERIFY(window->property("checkRunning").toBool());
        QVERIFY(!drag("refused.mxf"));
        // Nothing signals that a file was ignored, so this leaves a wrongly accepted one time to
        // be scanned and show up in the count.
        QTest::qWait(300);
        QCOMPARE(list->count(), 1);

        // Closing the window stops the check.
        window->close();
        // The status is still readable because closing only hides the window: the engine, and the
        // list with it, lives on.
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Aborted);
        QTRY_VERIFY(!window->property("checkRunning").toBool());
        // The same window is shown again, now with no check running, so the drop refused before
        // must be taken this time.
        window->show();
        QVERIFY(drag("dropped.mxf"));
        QTRY_COMPARE(list->count(), 2);
        QCOMPARE(list->get(1)->fileName(), QStringLiteral("dropped.mxf"));
    }

    void aFolderScanShowsTheFolderItSearches() {
        QObject* window = loadWindow();
        auto* list = window->findChild<CheckListModel*>("checkList");
        QObject* progress = child(window, "progressDialog");
        QDir folder(m_files.path());
        QVERIFY(folder.mkpath("scanned/inner"));
        // Two of the three files should be listed: the scan enters the subfolder, takes "MXF" in
        // capitals as well, and leaves the .mov file out.
        for (const char* name : {"scanned/one.mxf", "scanned/inner/two.MXF", "scanned/other.mov"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Moves away from the File Check tab first; otherwise the check at the end that it is in
        // front would pass without any switch.
        QMetaObject::invokeMethod(child(window, "tabPanel"), "switchTabs");
        emit m_application->openFile(QUrl::fromLocalFile(folder.filePath("scanned")));
        QTRY_COMPARE(list->count(), 2);
        QTRY_VERIFY(!progress->property("visible").toBool());
        // The message keeps its last text after the dialog has closed, so it names the folder
        // searched last, the inner one.
        QCOMPARE(progress->property("message").toString(),
                 "Searching " + QDir::toNativeSeparators(folder.filePath("scanned/inner")));
        // Value and maximum end on the same number, so the bar finishes full.
        QCOMPARE(progress->property("progressValue").toInt(), 2);
        QCOMPARE(progress->property("progressMaximum").toInt(), 2);
        // The result brings the File Check tab to the front.
        QCOMPARE(child(window, "tabPanel")->property("currentIndex").toInt(), 0);
    }

    void aFileFromOutsideWaitsForNoDialog() {
        QObject* window = loadWindow();
        auto* list = window->findChild<CheckListModel*>("checkList");
        QObject* settings = child(window, "settingsDialog");
        QMetaObject::invokeMethod(settings, "open");
        QTRY_VERIFY(settings->property("visible").toBool());
        emit m_application->openFile(QUrl::fromLocalFile(makeFile("blocked.mxf")));
        // As with a refused drop, only waiting can show that the file did not enter the list.
        QTest::qWait(300);
        QCOMPARE(list->count(), 0);
        QMetaObject::invokeMethod(settings, "close");
        emit m_application->openFile(QUrl::fromLocalFile(makeFile("handed.mxf")));
        // The list holds handed.mxf alone: a file that arrives while a dialog is open is dropped,
        // not kept until the dialog closes.
        QTRY_COMPARE(list->count(), 1);
    }

    void helpOpensTheFirstMatchingDocument() {
        // Sends every "file" URL to openUrl() for the length of this test, so no viewer starts and
        // the URL can be compared.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        // The folder lies beside the test program and may remain from an earlier run, so it is
        // removed to make the missing case certain.
        QDir folder(QCoreApplication::applicationDirPath() + "/HelpJapanese");
        folder.removeRecursively();
        QObject* window = loadWindow();
        QMetaObject::invokeMethod(child(window, "helpMenuItem"), "trigger");
        QTest::qWait(100);
        QCOMPARE(m_openedUrls, QList<QUrl>{});
        // A missing document is said, with the folder it was looked for in.
        QObject* message = child(window, "helpMessage");
        QTRY_VERIFY(message->property("visible").toBool());
        QVERIFY(message->property("text").toString().endsWith(folder.absolutePath()));
        // The first window has already looked for the documents; a new one looks again, now with
        // the files in place.
        m_engine.reset();

        QVERIFY(folder.mkpath("."));
        // The files are created with _b before _a, so picking _a shows that names decide and not
        // the order of creation. Other_0.pdf doesn't match, which leaves a count of 2.
        for (const char* name : {"ZRK-QB5_b.pdf", "ZRK-QB5_a.pdf", "Other_0.pdf"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        window = loadWindow();
        QTRY_COMPARE(child(window, "helpFiles")->property("count").toInt(), 2);
        QMetaObject::invokeMethod(child(window, "helpMenuItem"), "trigger");
        // The folder and the handler are cleared away before the comparison, because a failing
        // QCOMPARE returns at once and would leave both behind.
        folder.removeRecursively();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(m_openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder.filePath("ZRK-QB5_a.pdf"))});
    }

    void theSummaryLabelsShowTheOptions_data() {
        // A row names only the settings that differ from the defaults; init() has emptied the
        // store, so the others keep their default values.
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("frameRate");
        QTest::addColumn<QString>("format");
        QTest::newRow("defaults") << QVariantMap{} << "Frame Rate: 60, 50, 24" << "Format: SD/HD, 4K-Server";
        QTest::newRow("no system") << QVariantMap{{"system24", false}, {"system50", false}, {"system60", false}}
                                   << "Frame Rate: none" << "Format: SD/HD, 4K-Server";
        // Here resolution4K is not named and stays on, so turning SD/HD off leaves 4K alone. A
        // format4K of 1 selects "Deck", and without 60 the rates read "50, 24".
        QTest::newRow("4K deck only") << QVariantMap{{"resolutionSD_HD", false}, {"format4K", 1}, {"system60", false}}
                                      << "Frame Rate: 50, 24" << "Format: 4K-Deck";
        QTest::newRow("no resolution") << QVariantMap{{"resolutionSD_HD", false}, {"resolution4K", false}}
                                       << "Frame Rate: 60, 50, 24" << "Format: none";
    }
    void theSummaryLabelsShowTheOptions() {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, frameRate);
        QFETCH(QString, format);
        QObject* window = loadWindow();
        // The test changes the settings object, not the check boxes, so it covers only the way
        // from a setting to the label. The labels are read at once, since they must follow within
        // the same call.
        QObject* stored = child(window, "storedSettings");
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            stored->setProperty(it.key().toLatin1(), it.value());
        QCOMPARE(child(window, "frameRateLabel")->property("text").toString(), frameRate);
        QCOMPARE(child(window, "formatLabel")->property("text").toString(), format);
    }

    void theSettingsDialogWritesTheStoredSettings() {
        QObject* window = loadWindow();
        auto* runner = window->findChild<VeridaneValidator*>();
        QMetaObject::invokeMethod(child(window, "settingsMenuItem"), "trigger");
        QTRY_VERIFY(child(window, "settingsDialog")->property("visible").toBool());
        // Each change has to take effect at once: the runner is asked while the dialog is still
        // open, and no button confirms anything.
        child(window, "system60Box")->setProperty("checked", false);
        child(window, "system24Box")->setProperty("checked", false);
        child(window, "deckButton")->setProperty("checked", true);
        child(window, "fourKBox")->setProperty("checked", false);
        // With 60 and 24 off only 50 is left, which gives a bitmap of 1; with 4K off only SD/HD is
        // left, also 1. The 4K target stays QHN although 4K itself is off, so the choice isn't
        // lost.
        QCOMPARE(runner->systemBitmap(), 1u);
        QCOMPARE(runner->resolutionsBitmap(), 1u);
        QCOMPARE(runner->format4K(), Q4KFormat::QHN);
        // Without 4K the targets are off but still show the stored one.
        QVERIFY(!child(window, "deckButton")->property("enabled").toBool());
        QVERIFY(child(window, "deckButton")->property("checked").toBool());
        QVERIFY(!child(window, "serverButton")->property("checked").toBool());
        QCOMPARE(child(window, "frameRateLabel")->property("text").toString(), QStringLiteral("Frame Rate: 50"));
        QMetaObject::invokeMethod(child(window, "settingsDialog"), "close");

        m_engine.reset();
        window = loadWindow();
        // The old runner went with its engine, so it is looked up again in the new window.
        runner = window->findChild<VeridaneValidator*>();
        QVERIFY(!child(window, "system60Box")->property("checked").toBool());
        QVERIFY(child(window, "system50Box")->property("checked").toBool());
        QVERIFY(child(window, "deckButton")->property("checked").toBool());
        QVERIFY(!child(window, "fourKBox")->property("checked").toBool());
        QCOMPARE(runner->systemBitmap(), 1u);
        QCOMPARE(runner->resolutionsBitmap(), 1u);
        QCOMPARE(runner->format4K(), Q4KFormat::QHN);
        // Turning 4K on again brings back the stored deck choice instead of the default server.
        child(window, "fourKBox")->setProperty("checked", true);
        QCOMPARE(child(window, "formatLabel")->property("text").toString(), QStringLiteral("Format: SD/HD, 4K-Deck"));
    }

    // Every line of the settings dialog stays inside its panel under a Japanese interface, whose
    // font has taller lines (ctest runs this one under a Japanese locale).
    void theSettingsDialogFitsTheJapaneseInterface() {
        if (!QLocale::system().name().startsWith("ja"))
            QSKIP("needs a Japanese system locale");
        // As the program sets it.
        QFont font = QGuiApplication::font();
        font.setPointSize(9);
        QGuiApplication::setFont(font);
        QObject* window = loadWindow();
        QMetaObject::invokeMethod(child(window, "settingsMenuItem"), "trigger");
        QTRY_VERIFY(child(window, "settingsDialog")->property("visible").toBool());
        auto* panel = qobject_cast<QQuickItem*>(child(window, "optionsPanel"));
        QVERIFY(panel);
        // The panel has no height until the dialog has been laid out, and measuring before that
        // would compare the items with 0.
        QTRY_VERIFY(panel->height() > 0);
        // The Japanese texts are checked first; with English ones the measurements below would say
        // nothing about the taller font.
        QCOMPARE(child(window, "deckButton")->property("text").toString(), QString::fromUtf8("デッキ (QHN-7300、音声 8ch)"));
        QCOMPARE(child(window, "formatLabel")->property("text").toString(),
                 QString::fromUtf8("フォーマット: SD/HD, 4K-サーバー"));
        for (const char* name : {"system60Box", "system50Box", "system24Box", "sdHdBox", "fourKBox", "serverButton",
                                 "deckButton"}) {
            auto* item = qobject_cast<QQuickItem*>(child(window, name));
            QVERIFY(item);
            // The items may be nested at different depths, so each one's own rectangle is
            // converted to the panel's coordinates before it is compared.
            const QRectF box = item->mapRectToItem(panel, QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.bottom() <= panel->height() && box.right() <= panel->width(),
                     qPrintable(QString("%1: %2,%3 in %4x%5").arg(name).arg(box.right()).arg(box.bottom())
                                    .arg(panel->width()).arg(panel->height())));
        }
    }

    void theGeometrySaverRestoresWhatFits_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<QVariantList>("restored");
        // The geometry the host starts with. A stored geometry that doesn't fit is refused as a
        // whole, so these rows expect every value untouched.
        const QVariantList unchanged{0, 0, 1280, 720, Windowed};
        // The host's screen is 1920 by 1080. Here 100 + 1200 = 1300 and 50 + 700 = 750, so the
        // window lies inside it.
        QTest::newRow("fits") << "linux" << QVariantList{100, 50, 1200, 700, Windowed}
                              << QVariantList{100, 50, 1200, 700, Windowed};
        QTest::newRow("maximised") << "linux" << QVariantList{100, 50, 1200, 700, Maximized}
                                   << QVariantList{100, 50, 1200, 700, Maximized};
        QTest::newRow("maximised later on macOS") << "osx" << QVariantList{100, 50, 1200, 700, Maximized}
                                                  << QVariantList{100, 50, 1200, 700, Maximized};
        // The limits are inclusive: a window exactly as large as the screen still fits.
        QTest::newRow("full screen") << "windows" << QVariantList{0, 0, 1920, 1080, FullScreen}
                                     << QVariantList{0, 0, 1920, 1080, FullScreen};
        QTest::newRow("below the minimum width") << "linux" << QVariantList{100, 50, 1000, 700, Windowed} << unchanged;
        // The minimum height is 180, so 179 is just too small. The stored maximised state is
        // dropped together with the sizes.
        QTest::newRow("below the minimum height") << "linux" << QVariantList{100, 50, 1200, 179, Maximized} << unchanged;
        QTest::newRow("left of the screen") << "linux" << QVariantList{-1, 50, 1200, 700, Windowed} << unchanged;
        // One pixel too far: 721 + 1200 = 1921, past the width of 1920.
        QTest::newRow("past the right edge") << "linux" << QVariantList{721, 0, 1200, 700, Windowed} << unchanged;
        // The same at the bottom: 381 + 700 = 1081, past the height of 1080.
        QTest::newRow("past the bottom edge") << "linux" << QVariantList{0, 381, 1200, 700, Windowed} << unchanged;
        QTest::newRow("nothing stored") << "linux" << QVariantList{} << unchanged;
    }
    void theGeometrySaverRestoresWhatFits() {
        QFETCH(QString, platform);
        QFETCH(QVariantList, stored);
        QFETCH(QVariantList, restored);
        {
            QSettings settings;
            const char* names[] = {"x", "y", "width", "height", "visibility"};
            // The loop runs over the stored values, not the names, so the empty row writes nothing
            // and leaves the settings as init() cleared them.
            for (int i = 0; i < stored.size(); ++i)
                settings.setValue(names[i], stored[i]);
        }
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(saverHost, QUrl());
        // Creation is split in two so that the platform is set before completion handlers run;
        // create() would run them while the platform is still empty.
        QScopedPointer<QObject> host(component.beginCreate(engine.rootContext()));
        QVERIFY2(host, qPrintable(component.errorString()));
        host->setProperty("platform", platform);
        component.completeCreate();
        QObject* window = host->property("window").value<QObject*>();
        // Polled because a restored state may be applied only after creation has finished.
        QTRY_COMPARE(windowGeometry(window), restored);
    }

    // Steps of "property=value" on the window; the geometry before maximising is what is kept.
    void theGeometrySaverStoresTheNormalGeometryOnClose_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QVariantList>("stored");
        // The normal geometry each row starts from. It differs from the host's initial values, so
        // a saver that stored the defaults would be noticed.
        const QStringList moved{"x=100", "y=50", "width=1200", "height=700"};
        QTest::newRow("windowed") << "linux" << moved << QVariantList{100, 50, 1200, 700, Windowed};
        // The order of events when the state changes first: the screen-sized values that follow
        // arrive while maximised and must not replace the normal ones.
        QTest::newRow("maximised, sizes after the state")
            << "linux" << moved + QStringList{"visibility=4", "x=0", "y=0", "width=1920", "height=1080"}
            << QVariantList{100, 50, 1200, 700, Maximized};
        // Here the screen-sized values arrive while the window still counts as windowed, so the
        // saver has to return to the geometry before them once the state changes.
        QTest::newRow("maximised on Windows, sizes first")
            << "windows" << moved + QStringList{"x=0", "y=0", "width=1920", "height=1080", "visibility=4"}
            << QVariantList{100, 50, 1200, 700, Maximized};
        QTest::newRow("full screen, sizes first")
            << "linux" << moved + QStringList{"x=0", "y=0", "width=1920", "height=1080", "visibility=5"}
            << QVariantList{100, 50, 1200, 700, FullScreen};
        // The width of 1920 falls into the maximised phase and is ignored. The 1250 set after the
        // return to windowed counts, while x, y and height keep their values from the first steps:
        // 100, 50, 1250, 700.
        QTest::newRow("maximised and back")
            << "linux" << moved + QStringList{"visibility=4", "width=1920", "visibility=2", "width=1250"}
            << QVariantList{100, 50, 1250, 700, Windowed};
    }
    void theGeometrySaverStoresTheNormalGeometryOnClose() {
        QFETCH(QString, platform);
        QFETCH(QStringList, steps);
        QFETCH(QVariantList, stored);
        {
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData(saverHost, QUrl());
            QScopedPointer<QObject> host(component.beginCreate(engine.rootContext()));
            QVERIFY2(host, qPrintable(component.errorString()));
            host->setProperty("platform", platform);
            component.completeCreate();
            QObject* window = host->property("window").value<QObject*>();
            // A step such as "width=1200" splits at the sign into the property "width" and the
            // number 1200. The steps are applied one by one, because their order is what the rows
            // test.
            for (const QString& step : steps)
                window->setProperty(step.section('=', 0, 0).toLatin1(), step.section('=', 1).toInt());
            // Hiding stands in for closing, the moment at which the geometry has to be written.
            window->setProperty("visibility", int(Hidden));
        }
        // Read after the block has destroyed host and engine, so the values come from the settings
        // alone.
        QCOMPARE(storedGeometry(), stored);
    }

    void theMessageDialogAcceptsOnlyWhenAllowed() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(messageHost, QUrl());
        QScopedPointer<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        QObject* dialog = host->property("dialog").value<QObject*>();
        dialog->setProperty("standardButtons", 0x00000400 | 0x00400000);  // Ok | Cancel
        // The spies live through the whole test and are never cleared, so the counts below are
        // running totals.
        QSignalSpy accepted(dialog, SIGNAL(accepted()));
        QSignalSpy rejected(dialog, SIGNAL(rejected()));

        host->setProperty("veto", true);
        QMetaObject::invokeMethod(dialog, "open");
        QMetaObject::invokeMethod(dialog, "pressOk");
        // A vetoed Ok leaves everything as it was: the dialog stays open and unaccepted, and no
        // signal is sent.
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(!dialog->property("isAccepted").toBool());
        QCOMPARE(accepted.count(), 0);

        // The veto cleared allowAccept during the first press. That must not last, so the next Ok
        // without a veto has to go through.
        host->setProperty("veto", false);
        QMetaObject::invokeMethod(dialog, "pressOk");
        QVERIFY(!dialog->property("visible").toBool());
        QVERIFY(dialog->property("isAccepted").toBool());
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rejected.count(), 0);

        // Shown again, it starts unaccepted; closing its window rejects it once.
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(!dialog->property("isAccepted").toBool());
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        // The dialog object is not a window itself; the real one is reached through its content
        // item.
        QVERIFY(content && content->window());
        QTRY_VERIFY(content->window()->isVisible());
        content->window()->close();
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Leaves time for a second rejected signal, so that the count of 1 really means once. The
        // one acceptance is from the earlier showing.
        QTest::qWait(50);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 1);

        QMetaObject::invokeMethod(dialog, "open");
        QMetaObject::invokeMethod(dialog, "close");
        // Closing by method without an Ok counts as a rejection too, which raises the total from 1
        // to 2.
        QCOMPARE(rejected.count(), 2);
    }

    void theMessageDialogShowsTheChosenButtons() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(messageHost, QUrl());
        QScopedPointer<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        QObject* dialog = host->property("dialog").value<QObject*>();
        dialog->setProperty("standardButtons", 0x00000400);  // Ok
        QMetaObject::invokeMethod(dialog, "open");
        auto* ok = dialog->findChild<QQuickItem*>("okButton");
        auto* cancel = dialog->findChild<QQuickItem*>("cancelButton");
        QVERIFY(ok && cancel);
        QVERIFY(!cancel->isVisible());
        // The panel is reached as the button's grandparent, so the test depends on exactly one
        // item lying between them in the QML.
        QQuickItem* panel = ok->parentItem()->parentItem();
        // Dialog windows take the content's implicit size; the content must have that size too,
        // or its button panel falls outside the window.
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        QCOMPARE(content->size(), QSizeF(content->implicitWidth(), content->implicitHeight()));
        // The content ends 8 pixels below the panel, so a panel pushed out of the window would
        // show here.
        QCOMPARE(content->height(), panel->y() + panel->height() + 8);
        // The only visible button keeps its right edge 10 pixels inside the panel: at a panel
        // width of 300 it would lie at 290. Polled, since positions settle after the layout has
        // run.
        QTRY_COMPARE(ok->mapToItem(panel, QPointF(ok->width(), 0)).x(), panel->width() - 10);
        dialog->setProperty("standardButtons", 0x00000400 | 0x00400000);
        // With both buttons shown, Cancel takes the place at the right edge and Ok moves to its
        // left, with a gap of 10 pixels between them.
        QTRY_COMPARE(cancel->mapToItem(panel, QPointF(cancel->width(), 0)).x(), panel->width() - 10);
        QTRY_COMPARE(ok->mapToItem(panel, QPointF(ok->width(), 0)).x(), cancel->mapToItem(panel, QPointF()).x() - 10);
    }
};

int main(int argc, char* argv[]) {
    // The test's own arguments are no files for the program to list.
    int programArgc = 1;
    // With a count of 1 the application sees only the program's name, while qExec() below still
    // gets the full arguments. Qt keeps a reference to the count, so the variable must live as
    // long as the application.
    VDNApplication application(programArgc, argv);
    // QSettings without arguments derives its storage place from these names, so they have to be
    // set before the first test runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("QORVA/TESK Veridane"));
    // Declared after the application and therefore destroyed before it, as its engine and
    // temporary folder should be.
    MainWindowTest test(&application);
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
