// Start-up: arguments and file-open events as URLs, the QML module, the context properties and
// the main window, with the application object as the program makes it.

#include <QFile>
#include <QFileOpenEvent>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/check_list_model.h"
#include "testing/fakecore/fake_core.h"
#include "app/core_library.h"
#include "app/program_types.h"
#include "app/qml_registration.h"
#include "app/style/VexUIStyle.h"
#include "app/vdn_application.h"

// The slots run in the order they are declared, and they share one application that starts up
// once. The first two tests check what start-up emitted, so they must stay ahead of those that
// clear the recorded lists.
class VDNApplicationTest : public QObject {
    Q_OBJECT
public:
    // Sender and receiver live in the same thread, so the lambdas run inside the emit, and the
    // lists are filled when a call such as handleArguments() returns.
    explicit VDNApplicationTest(VDNApplication* application) : m_application(application) {
        // Connected before the event loop first turns, when the start-up timer fires.
        connect(application, &VDNApplication::openFile, this, [this](const QUrl& url) { m_opened << url; });
        connect(application, &VDNApplication::filesNotFound, this,
                [this](const QStringList& paths) { m_missing << paths; });
    }

private:
    VDNApplication* m_application;
    QList<QUrl> m_opened;
    QList<QStringList> m_missing;  // one entry per message

    // Builds an object from QML text and passes ownership to the caller. On an error it prints the
    // component's errors and returns null, which the caller must test. The engine has to outlive
    // the object, so callers declare it first.
    QObject* create(QQmlEngine& engine, const QByteArray& body) {
        QQmlComponent component(&engine);
        // The two import lines come first, so line numbers in the printed errors are two higher
        // than in the body.
        component.setData("import QtQuick 2.12\nimport veridaneValidatorLib 1.0\n" + body, QUrl());
        QObject* object = component.create();
        if (!object)
            qWarning() << component.errors();
        return object;
    }

private slots:
    void initTestCase() {
        registerVdnMetaTypes();
        registerVdnQmlTypes();
        registerProgramQmlTypes();
        initVexUIStyleResources();
        VDNDatabase::setStoragePath(QDir::homePath() + "/storage");
    }

    void argumentsArriveAfterStartUpInOrder() {
        // Nothing has run the event loop since the constructor, so the timer cannot have fired.
        // QTRY_VERIFY then turns the loop until it does.
        QVERIFY(!m_application->startedUp());
        QTRY_VERIFY(m_application->startedUp());
        QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile(QDir::currentPath() + "/relative.mxf"),
                                        QUrl::fromLocalFile("/absolute/b.mxf")}));
    }

    // Files that do not exist still go to the folder scan, and are named together in one message.
    void missingArgumentsAreNamedInOneMessage() {
        // Waits here as well, so that this test also works when it is run alone by name.
        QTRY_VERIFY(m_application->startedUp());
        QCOMPARE(m_missing, (QList<QStringList>{{QDir::currentPath() + "/relative.mxf", "/absolute/b.mxf"}}));
        m_missing.clear();
        QTemporaryDir dir;
        QFile present(dir.filePath("here.mxf"));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.close();
        // "/prog" is skipped as the program name. Of the other four, here.mxf and the directory
        // itself exist, so just two paths are reported, in the order given.
        m_application->handleArguments(dir.path(), {"/prog", "here.mxf", "gone.mxf", dir.path(), "/no/such/folder"});
        QCOMPARE(m_missing, (QList<QStringList>{{dir.filePath("gone.mxf"), "/no/such/folder"}}));
        m_missing.clear();
        m_application->handleArguments(dir.path(), {"/prog", "here.mxf"});
        QVERIFY(m_missing.isEmpty());
    }

    void laterArgumentsAndFileOpenEventsArriveAtOnce() {
        // Start-up and the previous test have left URLs in the list.
        m_opened.clear();
        // Neither path needs to exist, since URLs are delivered before the existence test; what
        // lands in m_missing is not looked at here.
        m_application->handleArguments("/there", {"/prog", "x.mxf", "/y"});
        QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile("/there/x.mxf"), QUrl::fromLocalFile("/y")}));
        // "--" ends the options once; a name after it that begins with "-" is a file.
        m_opened.clear();
        m_application->handleArguments("/there", {"/prog", "--", "-x.mxf", "--"});
        QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile("/there/-x.mxf"), QUrl::fromLocalFile("/there/--")}));
        m_opened.clear();
        // An empty list has not even a program name and must deliver nothing, so the one URL
        // expected below comes from the event.
        m_application->handleArguments("/there", {});
        QFileOpenEvent event(QUrl::fromLocalFile("/opened.mxf"));
        // sendEvent() returns what event() returned, so this also checks that the file-open event
        // was accepted.
        QVERIFY(QCoreApplication::sendEvent(m_application, &event));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile("/opened.mxf")});
    }

    void theModuleOffersItsTypes() {
        QQmlEngine engine;
        QScopedPointer<QObject> object(create(engine, R"(
            Item {
                property var runner: VeridaneValidator {}
                property var loader: MXFFileLoader {}
                property var list: CheckListModel {}
                property var item: CheckListModelItem {}
                property var message: CheckMessage {}
                property int queued: QCheckResult.CR_Queued
                property int checking: QCheckResult.CR_Checking
                property int deck: Q4KFormat.QHN
                property bool defaults: runner.systemBitmap === 7 && runner.resolutionsBitmap === 3 && list.count === 0
            })"));
        QVERIFY(object);
        // These numbers pin the values that the QML side sees for the enumerators.
        QCOMPARE(object->property("queued").toInt(), -98);
        QCOMPARE(object->property("checking").toInt(), -99);
        QCOMPARE(object->property("deck").toInt(), 1);
        QVERIFY(object->property("defaults").toBool());
        // QCheckResult gives QML its enumerators but must not be created as an object.
        QQmlComponent refused(&engine);
        refused.setData("import veridaneValidatorLib 1.0\nQCheckResult {}", QUrl());
        QVERIFY(refused.isError());
    }

    void contextProperties_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("space 1") << QByteArray(" 1") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        // A null array stands for a variable that is not set, as against one set to an empty text.
        // As the last row it also leaves the variable unset for the tests that follow.
        QTest::newRow("unset") << QByteArray() << false;
    }
    void contextProperties() {
        QFETCH(QByteArray, variable);
        QFETCH(bool, shown);
        if (variable.isNull())
            qunsetenv("VDN_SHOW_DETAILS");
        else
            qputenv("VDN_SHOW_DETAILS", variable);
        // A new engine for each row, given its properties after the environment has been changed,
        // so that no row sees the value of the one before.
        QQmlEngine engine;
        setVdnContextProperties(engine.rootContext(), m_application);
        QScopedPointer<QObject> object(create(engine, R"(
            QtObject {
                property bool details: showDetailsPanel
                property string version: VDN_VERSION
                property string notice: VDN_COPYRIGHT
                property url folder: applicationDirPath
                property var app: application
            })"));
        QVERIFY(object);
        QCOMPARE(object->property("details").toBool(), shown);
        // Written out as a literal, so a new version number has to be entered here too.
        QCOMPARE(object->property("version").toString(), QStringLiteral("1.1.1.48"));
        QVERIFY(!object->property("notice").toString().isEmpty());
        QCOMPARE(object->property("folder").toUrl(), QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
        QCOMPARE(object->property("app").value<QObject*>(), m_application);
    }

    void theMainWindowListsAnOpenedFile() {
        QTemporaryDir dir;
        QFile file(dir.path() + "/clip.mxf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not really mxf");
        file.close();
        fakecore::reset();
        // The validator takes coreLibrary() in its constructor, so the fake must be in place
        // before the QML file is loaded.
        setCoreLibrary({&fakecore::create, &fakecore::destroy});
        fakecore::setScript("clip.mxf", fakecore::Script{{fakecore::result(3, "a warning")}, 3});

        QQmlApplicationEngine engine;
        setVdnContextProperties(engine.rootContext(), m_application);
        // Shown first, so that the wait for a hidden splash below proves that it was hidden after
        // this point.
        m_application->setSplashVisible(true);
        engine.load(QUrl("qrc:/VDNCheckTool.qml"));
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* window = engine.rootObjects().first();
        QCOMPARE(m_application->applicationWindow(), window);
        QTRY_VERIFY(!m_application->splashVisible());

        emit m_application->filesNotFound({"/gone/a.mxf", "/gone/b.mxf"});
        // Found by object name, as are checkList and checkButton below: renaming them in the QML
        // breaks this test.
        QObject* missing = window->findChild<QObject*>("missingFilesMessage");
        QVERIFY(missing);
        QTRY_VERIFY(missing->property("visible").toBool());
        const QString text = missing->property("text").toString();
        QVERIFY2(text.contains("/gone/a.mxf\n/gone/b.mxf"), qPrintable(text));
        QMetaObject::invokeMethod(missing, "close");
        QTRY_VERIFY(!missing->property("visible").toBool());

        emit m_application->openFile(QUrl::fromLocalFile(file.fileName()));
        auto* list = window->findChild<CheckListModel*>("checkList");
        QVERIFY(list);
        // Waits, because the file need not be in the list yet when the emit returns.
        QTRY_COMPARE(list->count(), 1);
        QCOMPARE(list->get(0)->fileName(), QStringLiteral("clip.mxf"));

        QObject* checkButton = window->findChild<QObject*>("checkButton");
        QVERIFY(checkButton);
        QTRY_VERIFY(checkButton->property("enabled").toBool());
        QMetaObject::invokeMethod(checkButton, "clicked");
        QTRY_COMPARE(list->get(0)->resultStatus(), QCheckResult::CR_Warning);
        // Index 0 is the warning because handleCompleted() removes the empty first row. It does so
        // in the same call that sets the status, so no further wait is needed.
        QCOMPARE(list->get(0)->messages()->get(0)->messageText(), QStringLiteral("a warning"));
    }
};

int main(int argc, char* argv[]) {
    // The program's own arguments come after the test's.
    std::vector<char*> arguments{argv[0], const_cast<char*>("relative.mxf"), const_cast<char*>("/absolute/b.mxf")};
    // QApplication keeps references to the count and the array, so both are declared before it and
    // outlive it.
    int count = int(arguments.size());
    VDNApplication application(count, arguments.data());
    VDNApplicationTest test(&application);
    return QTest::qExec(&test, argc, argv);
}

#include "vdn_application_test.moc"
