// The program end to end on the real checker: a synthesised MXF file named on the command line
// ends with the checker's level and findings in the File Check list.

#include <QDir>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#include "app/check_list_model.h"
#include "app/core_library.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "app/program_types.h"
#include "app/qml_registration.h"
#include "app/style/VexUIStyle.h"
#include "app/vdn_application.h"

namespace {

// What the checker reports when called directly, for comparison with the list.
struct Recorder : velk::veridane::CheckCallback {
    QList<QPair<int, QString>> findings;
    bool reportResult(const char*, velk::veridane::CheckResult::Enum level, const util::uuid*,
                      const char* text) override {
        findings.append({int(level), QString::fromUtf8(text)});
        return true;
    }
    bool reportMessage(const char*, const char*) override { return true; }
    bool reportProgress(const char*, std::uint64_t, std::uint64_t) override { return true; }
};

}  // namespace

class RealCoreTest : public QObject {
    Q_OBJECT
public:
    RealCoreTest(VDNApplication* application, const QString& file) : m_application(application), m_file(file) {}

private:
    VDNApplication* m_application;
    QString m_file;

private slots:
    void aCommandLineFileEndsWithTheCheckersResult() {
        Recorder direct;
        const velk::veridane::CheckOptions options{7, 3, 0};
        velk::veridane::Veridane* checker = createVelkVeridane();
        checker->setCallback(&direct);
        checker->setLanguage(QLocale::system().name().toUtf8().constData());
        const int level = checker->check(QDir::toNativeSeparators(m_file).toUtf8().constData(), &options);
        destroyVelkVeridane(checker);

        QQmlApplicationEngine engine;
        setVdnContextProperties(engine.rootContext(), m_application);
        engine.load(QUrl("qrc:/VDNCheckTool.qml"));
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* window = engine.rootObjects().first();
        auto* list = window->findChild<CheckListModel*>("checkList");
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 10000);
        QCOMPARE(list->get(0)->url(), QUrl::fromLocalFile(m_file));

        QObject* checkButton = window->findChild<QObject*>("checkButton");
        QTRY_VERIFY(checkButton->property("enabled").toBool());
        QMetaObject::invokeMethod(checkButton, "clicked");
        CheckListModelItem* row = list->get(0);
        QTRY_VERIFY_WITH_TIMEOUT(row->resultStatus() >= QCheckResult::CR_Aborted && !row->selected(), 60000);

        QCOMPARE(int(row->resultStatus()), level);
        QList<QPair<int, QString>> listed;
        for (int i = 0; i < row->messages()->count(); ++i)
            listed.append({int(row->messages()->get(i)->status()), row->messages()->get(i)->messageText()});
        // The writer's refusal falls among the check's own rows where the read's thread timing puts
        // it, in each of the two checks.
        QList<QPair<int, QString>> expected = direct.findings;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);
        // The disc writer refuses this clip: its refusal carries the writer's plain line, which the
        // log has right after the writer's own error line.
        QString reason;
        for (int i = 0; i < row->messages()->count(); ++i)
            if (row->messages()->get(i)->status() == QCheckResult::CR_Refused && reason.isEmpty())
                reason = row->messages()->get(i)->reason();
        QVERIFY2(!reason.isEmpty(), qPrintable(row->detailedMessages().right(2000)));
        const QStringList log = row->detailedMessages().split(QLatin1Char('\n'));
        const int at = log.indexOf(reason);
        QVERIFY(at > 0);
        QVERIFY2(log.at(at - 1).startsWith(QLatin1String("ERROR: ")), qPrintable(log.at(at - 1)));
        qInfo("level %d, %d messages, first: %s", level, int(listed.size()),
              listed.isEmpty() ? "" : qPrintable(listed.first().second));
    }
};

int main(int argc, char* argv[]) {
    // English texts from the checker, as a user with an English locale sees them.
    qputenv("LC_ALL", "en_GB.UTF-8");
    QTemporaryDir dir;
    const QString file = dir.path() + "/clip.mxf";
    mxfsynth::PresetOptions preset;
    preset.frames = 5;
    mxfsynth::buildFile(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, preset), file.toStdString());

    const QByteArray path = file.toUtf8();
    std::vector<char*> arguments{argv[0], const_cast<char*>(path.constData())};
    int count = int(arguments.size());
    VDNApplication application(count, arguments.data());
    registerVdnMetaTypes();
    registerVdnQmlTypes();
    registerProgramQmlTypes();
    initVexUIStyleResources();
    VDNDatabase::setStoragePath(QDir::homePath() + "/storage");
    setCoreLibrary({&createVelkVeridane, &destroyVelkVeridane});
    RealCoreTest test(&application, file);
    return QTest::qExec(&test, argc, argv);
}

#include "real_core_test.moc"
