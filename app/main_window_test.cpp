// The main window: its menus, keys, tabs, check controls, stored settings and dialogs.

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

#include "app/style/VexUIStyle.h"
#include "check_list_model.h"
#include "core_library.h"
#include "fake_core.h"
#include "program_types.h"
#include "qml_registration.h"
#include "vdn_application.h"
#include "veridane_validator.h"

namespace {

QStringList& warnings() {
    static QStringList list;
    return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings() << text;
    fprintf(stderr, "%s\n", qPrintable(text));
}

QObject* child(QObject* root, const char* name) {
    QObject* found = root->findChild<QObject*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no object named %s", name);
    return found;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
public:
    explicit MainWindowTest(VDNApplication* application) : m_application(application) {}

private:
    VDNApplication* m_application;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QTemporaryDir m_files;

    QObject* loadWindow() {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        setVdnContextProperties(m_engine->rootContext(), m_application);
        m_engine->load(QUrl("qrc:/VDNCheckTool.qml"));
        if (m_engine->rootObjects().size() != 1)
            return nullptr;
        return m_engine->rootObjects().first();
    }

    QQuickWindow* activeWindow() {
        auto* window = qobject_cast<QQuickWindow*>(loadWindow());
        if (!window)
            return nullptr;
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        return window;
    }

    QString makeFile(const QString& name) {
        QFile file(m_files.path() + "/" + name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("not really mxf");
        return file.fileName();
    }

    // Lists the files through the same path as a file handed in from outside.
    CheckListModel* listFiles(QObject* window, const QStringList& names) {
        auto* list = window->findChild<CheckListModel*>("checkList");
        for (const QString& name : names)
            emit m_application->openFile(QUrl::fromLocalFile(makeFile(name)));
        if (!QTest::qWaitFor([&] { return list->count() == names.size(); }))
            return nullptr;
        // The scan's progress dialog closes when its result arrives.
        QTest::qWaitFor([&] { return !child(window, "progressDialog")->property("visible").toBool(); });
        return list;
    }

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
    void initTestCase() {
        registerVdnMetaTypes();
        registerVdnQmlTypes();
        registerProgramQmlTypes();
        initVexUIStyleResources();
        VDNDatabase::setStoragePath(QDir::homePath() + "/storage");
        qInstallMessageHandler(collectWarnings);
        fakecore::reset();
        setCoreLibrary({&fakecore::create, &fakecore::destroy});
    }

    void init() {
        warnings().clear();
        QSettings().clear();
    }

    void cleanup() {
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
        QCOMPARE(m_application->applicationWindow(), window);
        for (const QString& warning : warnings())
            QVERIFY2(warning.contains("VDNMXFCheckLog") || warning.contains("VDNCheckListTableView"),
                     qPrintable(warning));
    }

    void theMenuFollowsTheListAndTheRunner() {
        fakecore::setScript("slow.mxf", fakecore::Script{{fakecore::untilStopped()}, 0});
        QObject* window = loadWindow();
        CheckListModel* list = listFiles(window, {"slow.mxf"});
        QVERIFY(list);
        QCOMPARE(menuTexts(window, {"checkMenuItem", "reportMenuItem"}), (QStringList{"Start check+", "Report+"}));

        QMetaObject::invokeMethod(child(window, "checkMenuItem"), "trigger");
        QTRY_VERIFY(window->property("checkRunning").toBool());
        QTRY_COMPARE(menuTexts(window, {"openMenuItem", "checkMenuItem", "reportMenuItem", "clearMenuItem"}),
                 (QStringList{"Open-", "Stop check+", "Report-", "Clear-"}));
        QCOMPARE(child(window, "checkButton")->property("text").toString(), QStringLiteral("Stop"));

        // Stopping asks first; accepting the question stops the check.
        QObject* confirmation = child(window, "stopConfirmation");
        QMetaObject::invokeMethod(child(window, "checkMenuItem"), "trigger");
        QTRY_VERIFY(confirmation->property("visible").toBool());
        QVERIFY(window->property("checkRunning").toBool());
        QMetaObject::invokeMethod(confirmation, "pressOk");
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Aborted);
        QTRY_VERIFY(!window->property("checkRunning").toBool());
        QCOMPARE(child(window, "checkButton")->property("text").toString(), QStringLiteral("Check"));
    }

    void theCheckButtonChecksTheListedFiles() {
        fakecore::setScript("a.mxf", fakecore::Script{{fakecore::result(3, "a warning")}, 3});
        fakecore::setScript("b.mxf", fakecore::Script{{}, 4});
        QObject* window = loadWindow();
        CheckListModel* list = listFiles(window, {"a.mxf", "b.mxf"});
        QVERIFY(list);
        QObject* checkButton = child(window, "checkButton");
        QTRY_VERIFY(checkButton->property("enabled").toBool());
        QMetaObject::invokeMethod(checkButton, "clicked");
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
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_O, Qt::ShiftModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 0);
        QVERIFY(!fileDialog->property("visible").toBool());

        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->property("currentIndex").toInt(), 0);

        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(fileDialog->property("visible").toBool());
        QMetaObject::invokeMethod(fileDialog, "close");
        QTRY_VERIFY(!fileDialog->property("visible").toBool());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem());

        QSignalSpy closing(window, SIGNAL(closing(QQuickCloseEvent*)));
        QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
        QCOMPARE(closing.count(), 1);
    }

    void returnChecksAndStopsWithoutAsking() {
        fakecore::setScript("slow.mxf", fakecore::Script{{fakecore::untilStopped()}, 0});
        QQuickWindow* window = activeWindow();
        QVERIFY(window);
        auto* list = window->findChild<CheckListModel*>("checkList");
        auto* runner = window->findChild<VeridaneValidator*>();
        QVERIFY(runner);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!runner->running());

        QVERIFY(listFiles(window, {"slow.mxf"}));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(runner->running());
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!child(window, "stopConfirmation")->property("visible").toBool());
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Aborted);
    }

    void theSummaryLabelsShowTheOptions_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("frameRate");
        QTest::addColumn<QString>("format");
        QTest::newRow("defaults") << QVariantMap{} << "Frame Rate: 60, 50, 24" << "Format: SD/HD, 4K-Server";
        QTest::newRow("no system") << QVariantMap{{"system24", false}, {"system50", false}, {"system60", false}}
                                   << "Frame Rate: none" << "Format: SD/HD, 4K-Server";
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
        child(window, "system60Box")->setProperty("checked", false);
        child(window, "system24Box")->setProperty("checked", false);
        child(window, "deckButton")->setProperty("checked", true);
        child(window, "fourKBox")->setProperty("checked", false);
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
        runner = window->findChild<VeridaneValidator*>();
        QVERIFY(!child(window, "system60Box")->property("checked").toBool());
        QVERIFY(child(window, "system50Box")->property("checked").toBool());
        QVERIFY(child(window, "deckButton")->property("checked").toBool());
        QVERIFY(!child(window, "fourKBox")->property("checked").toBool());
        QCOMPARE(runner->systemBitmap(), 1u);
        QCOMPARE(runner->resolutionsBitmap(), 1u);
        QCOMPARE(runner->format4K(), Q4KFormat::QHN);
        child(window, "fourKBox")->setProperty("checked", true);
        QCOMPARE(child(window, "formatLabel")->property("text").toString(), QStringLiteral("Format: SD/HD, 4K-Deck"));
    }
};

int main(int argc, char* argv[]) {
    VDNApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("QORVA/TESK Veridane"));
    MainWindowTest test(&application);
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
