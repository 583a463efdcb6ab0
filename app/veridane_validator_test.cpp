// The check runner against the scripted core double.

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "testing/fakecore/fake_core.h"
#include "app/veridane_validator.h"

using fakecore::Script;

// Stands in for the history database and keeps just the file names, so a test can compare which
// rows were stored and in what order. The runner holds its database as a plain QObject*, so
// addCheckResult has to be Q_INVOKABLE to be found through the meta-object system.
class FakeDatabase : public QObject {
    Q_OBJECT
public:
    QStringList stored;
    Q_INVOKABLE void addCheckResult(CheckListModelItem* item) { stored << item->fileName(); }
};

// Each test sets scripts by file name, adds rows for files of those names, then starts a runner
// and lets the QTRY macros turn the event loop. That loop matters: the worker's reports reach the
// rows through signals handled on this thread, so a plain sleep leaves the rows as they were.
class VeridaneValidatorTest : public QObject {
    Q_OBJECT

private:
    // Owned by the test object from init to cleanup. The runner and its signals carry raw pointers
    // to this model and its rows, so a runner has to be gone before the model is deleted.
    CheckListModel* m_model = nullptr;
    // Assigning a new directory in init destroys the one before, together with its files.
    std::unique_ptr<QTemporaryDir> m_clips;

    // Rows named after the scripts, of files that exist; all selected.
    void addRows(const QStringList& names) {
        QList<QUrl> urls;
        QList<quint64> sizes;
        QList<QDateTime> dates;
        for (const QString& name : names) {
            // The file has to exist on disk, because the runner refuses a row whose file is gone
            // before any checker is made. It stays empty: the scripted core picks its steps by
            // name, not by content.
            QFile file(m_clips->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            urls << QUrl::fromLocalFile(file.fileName());
            // A nominal size for the row, unrelated to the empty file on disk.
            sizes << 1000;
            dates << QDateTime::currentDateTime();
        }
        // One call for the whole list keeps the rows in the order of the names, which is why tests
        // can address them by index.
        m_model->createFileList(urls, sizes, dates, false);
    }
    CheckListModelItem* row(int i) { return m_model->get(i); }
    // Flattens the row's messages to their texts in display order, so that one comparison checks
    // content, order and count together. Status and reason are left out and need their own checks.
    static QStringList texts(CheckListModelItem* item) {
        QStringList list;
        for (int i = 0; i < item->messages()->count(); ++i)
            list << item->messages()->get(i)->messageText();
        return list;
    }

private slots:
    // QtTest runs this before each test function and each data row, so the counters and scripts of
    // one test do not reach the next.
    void init() {
        fakecore::reset();
        // The runner keeps its library in a const member, so the double has to be in place before
        // a test constructs its runner.
        setCoreLibrary({&fakecore::create, &fakecore::destroy});
        m_model = new CheckListModel;
        m_clips = std::make_unique<QTemporaryDir>();
    }
    // Runs after the test function has returned, when a runner on its stack has already been
    // destroyed and its worker has ended.
    void cleanup() {
        delete m_model;
        m_model = nullptr;
    }

    void rowsGoFromQueuedThroughCheckingToTheirLevel() {
        // A script is a list of steps followed by the level the check returns. The numbers are
        // result levels: 3 ends as a warning, 1 as a refusal. The two progress steps are the first
        // and last of the check, so neither falls under the throttling.
        fakecore::setScript("a.mxf", Script{{fakecore::result(3, "warn one"), fakecore::message("log 1"),
                                             fakecore::message("log 2"), fakecore::progress(0, 100),
                                             fakecore::progress(100, 100)},
                                            3});
        fakecore::setScript("c.mxf", Script{{fakecore::result(1, "refused x")}, 1});
        // b.mxf has no script on purpose: its check reports nothing and passes.
        addRows({"a.mxf", "b.mxf", "c.mxf"});
        FakeDatabase database;
        // Declared after the database, so it is destroyed before it and its database pointer does
        // not dangle.
        VeridaneValidator runner;
        runner.setDatabase(&database);

        // The statuses are recorded through the change signal because Checking may last too short
        // a time for a polling comparison to see it.
        QList<QList<int>> statuses{{}, {}, {}};
        QList<int> placeholderCounts;
        for (int i = 0; i < 3; ++i) {
            connect(row(i), &CheckListModelItem::resultStatusChanged, this,
                    [this, i, &statuses] { statuses[i] << row(i)->resultStatus(); });
        }
        // Follows the placeholder message of a row under check. When the first finding arrives the
        // count is 2 and the placeholder, recognisable by CR_None, still stands at index 0; it is
        // removed when the check ends.
        connect(row(0)->messages(), &MessagesListModel::countChanged, this, [this, &placeholderCounts] {
            MessagesListModel* messages = row(0)->messages();
            placeholderCounts << messages->count();
            if (messages->count() == 2)
                QCOMPARE(messages->get(0)->status(), QCheckResult::CR_None);
        });
        QSignalSpy runningSpy(&runner, &VeridaneValidator::runningChanged);

        QVERIFY(runner.addAllFiles(m_model));
        // No event loop has run since addAllFiles, so Queued must have been set inside that call.
        // value(0) gives 0 for an empty list, where at(0) would stop the test with an assertion.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(statuses[i].value(0), int(QCheckResult::CR_Queued));
        // The single worker takes the rows in order, so once the last one is finished the first
        // two are as well.
        QTRY_COMPARE(row(2)->resultStatus(), QCheckResult::CR_Refused);
        QTRY_VERIFY(!runner.running());

        QCOMPARE(statuses[0], (QList<int>{QCheckResult::CR_Queued, QCheckResult::CR_Checking, QCheckResult::CR_Warning}));
        // Checking comes with the first report of a check, not with its start. This file reports
        // nothing, so its row goes straight from Queued to OK.
        QCOMPARE(statuses[1], (QList<int>{QCheckResult::CR_Queued, QCheckResult::CR_OK}));
        QCOMPARE(statuses[2], (QList<int>{QCheckResult::CR_Queued, QCheckResult::CR_Checking, QCheckResult::CR_Refused}));
        // Placeholder and finding, then the placeholder goes.
        QCOMPARE(placeholderCounts, (QList<int>{1, 2, 1}));
        // Findings go to the message list; the plain log lines go to detailedMessages, joined by
        // line breaks, and do not show up here.
        QCOMPARE(texts(row(0)), QStringList{"warn one"});
        QCOMPARE(row(0)->messages()->get(0)->status(), QCheckResult::CR_Warning);
        QCOMPARE(row(0)->detailedMessages(), QStringLiteral("log 1\nlog 2"));
        QCOMPARE(row(0)->progress(), 100u);
        QCOMPARE(row(1)->messages()->count(), 0);
        // A finished check takes its row out of the selection whatever the result, so the next
        // addAllFiles would not pick it up again unless it is selected anew.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!row(i)->selected());
        QVERIFY(m_model->noneSelected());
        // Refused and passed files are stored alike, in the order in which they were checked.
        QCOMPARE(database.stored, (QStringList{"a.mxf", "b.mxf", "c.mxf"}));
        // One change to running and one back are the least there can be; the test does not fix an
        // upper count.
        QVERIFY(runningSpy.count() >= 2);

        const fakecore::Counters counters = fakecore::counters();
        // Each file gets a checker of its own, and each checker is destroyed again.
        QCOMPARE(counters.created, 3);
        QCOMPARE(counters.destroyed, 3);
        QCOMPARE(QString::fromStdString(counters.paths.at(0)), m_clips->filePath("a.mxf"));
        QCOMPARE(QByteArray::fromStdString(counters.language), coreLanguageName(QLocale::system()));
        // ctest runs this test under C.UTF-8: the English interface must get English findings.
        if (QLocale::system().language() == QLocale::C)
            QCOMPARE(counters.language, std::string("en"));
        // The defaults of an untouched runner: systems 4 + 2 + 1 = 7, resolutions 2 + 1 = 3, and
        // RJX, which is 0.
        QCOMPARE(counters.options.systemBitmap, 7u);
        QCOMPARE(counters.options.resolutionsBitmap, 3u);
        QCOMPARE(counters.options.format4K, 0u);
    }

    // A refused file lists its refusals before its notices, so that an ingest notice never stands
    // above the refusal as if the file were taken; the format summary stays first. A file that
    // is not refused keeps the order in which its messages came.
    void aRefusedFileShowsItsRefusalsBeforeItsNotices() {
        const std::string summary = "1280x720 4:2:2 MPEG2HD 50p LPCM 2ch SegmentedBody";
        const std::string added = "No-signal audio channels will be added during ingest";
        const std::string refusal = "Unsupported Video, Audio or combination of formats";
        // The messages arrive as summary, added, second notice, refusal, by options. The row shows
        // summary, refusal, by options, added, second notice: both levels 1 and 2 count as
        // refusals, and within each group the order of arrival is kept.
        fakecore::setScript("refused.mxf", Script{{fakecore::result(4, summary), fakecore::result(3, added),
                                                   fakecore::result(3, "second notice"),
                                                   fakecore::result(1, refusal), fakecore::result(2, "by options")},
                                                  1});
        fakecore::setScript("noted.mxf",
                            Script{{fakecore::result(4, summary), fakecore::result(3, added)}, 3});
        // With no format summary there is nothing to stay on top, so the refusal has to move to
        // index 0, above the notice that came first.
        fakecore::setScript("bare.mxf", Script{{fakecore::result(3, added), fakecore::result(1, refusal)}, 1});
        addRows({"refused.mxf", "noted.mxf", "bare.mxf"});
        VeridaneValidator runner;
        QVERIFY(runner.addAllFiles(m_model));
        // Takes each status from CR_Refused upwards as finished, so it leans on the order of the
        // enum values.
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY(row(i)->resultStatus() >= QCheckResult::CR_Refused);
        QTRY_VERIFY(!runner.running());
        QCOMPARE(row(0)->fileName(), QStringLiteral("refused.mxf"));
        const QString s = QString::fromStdString(summary), a = QString::fromStdString(added),
                      r = QString::fromStdString(refusal);
        QCOMPARE(texts(row(0)), (QStringList{s, r, "by options", a, "second notice"}));
        // Two refusals and two notices make 4; the format summary, level 4, is not counted.
        QCOMPARE(row(0)->messages()->refusedWarningCount(), 4);
        QCOMPARE(texts(row(1)), (QStringList{s, a}));
        QCOMPARE(texts(row(2)), (QStringList{r, a}));
    }

    // The writer's refusal comes as its summary, the writer's error line naming the same error point
    // and the plain line; the plain line goes under that summary, in whatever language the core
    // wrote it, and stays in the log. A refused file loses its ingest notices; a taken one keeps them.
    void aWriterRefusalCarriesItsPlainLineAndNoIngestNotice_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("notice");
        QTest::newRow("English") << "Syntax error MXF File Body"
                                 << "the primer pack at byte 512 has its length in a 3-byte form (0x82)"
                                 << "No-signal audio channels will be added during ingest";
        // Same steps in another language, to show that the plain line is found by the error point
        // and its position, not by its wording.
        QTest::newRow("Japanese") << "データ本体に MXF 構文エラーがあります"
                                  << "バイト 512 のプライマーパックの長さが 3 バイト形式 (0x82) です"
                                  << "無信号の音声チャンネルが追加されます";
    }
    void aWriterRefusalCarriesItsPlainLineAndNoIngestNotice() {
        QFETCH(QString, summary);
        QFETCH(QString, plain);
        QFETCH(QString, notice);
        // The refusal and the error line share this identifier, and it is the only link between
        // them: the runner looks the summary up by it when the error line comes.
        const std::string writerPoint = "b9e50400-83c8-11e5-88e9-00237d535bd8";
        const std::string errorLine = "ERROR: " + writerPoint + " NORL_NOREPAIR : Body Length not 4-byte BER long-form.";
        const std::string format = "1920x1080 4:2:2 AVC-I 100 50i LPCM 2ch";
        // Builds the refused check step by step. The order is part of the test: the summary must
        // be known before the error line names its error point, and the plain line must directly
        // follow that error line.
        const auto refusalSteps = [&](bool withNotice) {
            std::vector<fakecore::Step> steps{fakecore::result(4, format)};
            if (withNotice)
                steps.push_back(fakecore::result(3, "a7d70401-83e6-11e5-a800-00237d535bd8", notice.toStdString()));
            // A log line directly before a format refusal. It must not be mistaken for that
            // refusal's detail, so the reason of message 1 has to stay empty.
            steps.push_back(fakecore::message("[I] [10:00:00:000.000] PID:1 a line of the check"));
            // A second refusal with another identifier, so that the plain line could end up under
            // the wrong summary if it were simply given to the first refusal.
            steps.push_back(fakecore::result(1, "a7d70901-83e6-11e5-a800-00237d535bd8", "Unsupported Video Format"));
            steps.push_back(fakecore::result(1, writerPoint, summary.toStdString()));
            steps.push_back(fakecore::message(errorLine));
            steps.push_back(fakecore::message(plain.toStdString()));
            // Only the one line after the error line is the reason; this one belongs to the log
            // alone.
            steps.push_back(fakecore::message("[I] [10:00:00:000.000] PID:1 after the refusal"));
            return steps;
        };
        fakecore::setScript("refused.mxf", Script{refusalSteps(true), 1});
        // The same error line, but no refusal with its identifier was reported. The line after it
        // must therefore not become a reason, and the notice stays because the file is taken.
        fakecore::setScript("taken.mxf",
                            Script{{fakecore::result(4, format),
                                    fakecore::result(3, "a7d70401-83e6-11e5-a800-00237d535bd8", notice.toStdString()),
                                    fakecore::message(errorLine), fakecore::message("not a reason: nothing refused")},
                                   3});
        addRows({"refused.mxf", "taken.mxf"});
        VeridaneValidator runner;
        QVERIFY(runner.addAllFiles(m_model));
        QTRY_VERIFY(!runner.running() && row(1)->resultStatus() == QCheckResult::CR_Warning);

        CheckListModelItem* refused = row(0);
        QCOMPARE(refused->resultStatus(), QCheckResult::CR_Refused);
        // The notice was reported second, yet is missing here: it is dropped because the check
        // ended in a refusal.
        QCOMPARE(texts(refused), (QStringList{QString::fromStdString(format), "Unsupported Video Format", summary}));
        QCOMPARE(refused->messages()->get(1)->reason(), QString());
        QCOMPARE(refused->messages()->get(2)->reason(), plain);
        // Three messages plus the one reason line under the last of them make 4 lines.
        QCOMPARE(refused->messages()->lineCount(), 4);
        // The plain line is shown under its summary and is also kept in the log, in its place
        // between the error line and the next log line.
        QVERIFY(refused->detailedMessages().contains(QString::fromStdString(errorLine) + "\n" + plain + "\n[I]"));

        QCOMPARE(texts(row(1)), (QStringList{QString::fromStdString(format), notice}));
        for (int i = 0; i < row(1)->messages()->count(); ++i)
            QCOMPARE(row(1)->messages()->get(i)->reason(), QString());
    }

    // A refusal by the format rules comes right after its detail line, which goes under its summary
    // as the writer's plain line does (and with it to the history and the PDF). The file's opening
    // line, the log's lines and a refusal by the options' line after it are no detail of another.
    void aFormatRefusalCarriesItsDetailLine() {
        const std::string format = "1920x1080 4:2:2 MPEG2HD 50i LPCM 4ch", detail = "Unsupported file format, non AES3 audio";
        const std::string audio = "a7d70302-83e6-11e5-a800-00237d535bd8", video = "a7d70901-83e6-11e5-a800-00237d535bd8";
        // The detail line comes directly before the level 1 refusal, so it becomes the reason of
        // that message and not of the format summary above it.
        fakecore::setScript("wave.mxf", Script{{fakecore::message("Opening wave.mxf"), fakecore::result(4, format),
                                                fakecore::message(detail),
                                                fakecore::result(1, audio, "Unsupported Audio Format")},
                                               1});
        // The only line before the refusal is the opening line, which every check may start with
        // and which explains nothing, so the reason stays empty.
        fakecore::setScript("opened.mxf", Script{{fakecore::message("Opening opened.mxf"),
                                                  fakecore::result(1, video, "Unsupported Video Format")},
                                                 1});
        // Two lines that must not be taken: "a line" is separated from the refusal by the format
        // result, and the line directly before the refusal belongs to the log.
        fakecore::setScript("logged.mxf",
                            Script{{fakecore::message("Opening logged.mxf"), fakecore::message("a line"),
                                    fakecore::result(4, format),
                                    fakecore::message("[I] [10:00:00:000.000] PID:1 a line of the log"),
                                    fakecore::result(1, video, "Unsupported Video Format")},
                                   1});
        const std::string byOptions = "File not specified frame rate - Actual: 50 Expected: 60";
        // Here the explaining line follows a level 2 refusal instead of preceding it. It must go
        // neither to that refusal nor, past the INFO line, to the level 1 refusal that comes
        // later.
        fakecore::setScript("options.mxf",
                            Script{{fakecore::message("Opening options.mxf"), fakecore::result(4, format),
                                    fakecore::result(2, "a7d70103-83e6-11e5-a800-00237d535bd8", "Not selected frame rate"),
                                    fakecore::message(byOptions),
                                    fakecore::message("INFO: Validating sequential read"),
                                    fakecore::result(1, "a7d70004-83e6-11e5-a800-00237d535bd8", "Essence element")},
                                   1});
        addRows({"wave.mxf", "opened.mxf", "logged.mxf", "options.mxf"});
        VeridaneValidator runner;
        QVERIFY(runner.addAllFiles(m_model));
        QTRY_VERIFY(!runner.running() && row(3)->resultStatus() == QCheckResult::CR_Refused);

        QCOMPARE(texts(row(0)), (QStringList{QString::fromStdString(format), "Unsupported Audio Format"}));
        QCOMPARE(row(0)->messages()->get(1)->reason(), QString::fromStdString(detail));
        QCOMPARE(row(0)->messages()->get(0)->reason(), QString());
        QCOMPARE(row(1)->messages()->get(0)->reason(), QString());
        QCOMPARE(texts(row(2)), (QStringList{QString::fromStdString(format), "Unsupported Video Format"}));
        QCOMPARE(row(2)->messages()->get(1)->reason(), QString());
        for (int i = 0; i < row(3)->messages()->count(); ++i)
            QCOMPARE(row(3)->messages()->get(i)->reason(), QString());
    }

    // The core library would only say it cannot read the file's format; the row says what happened
    // and no checker is made for it.
    void aFileRemovedBeforeItsCheckSaysItNoLongerExists() {
        // The script would let the file pass, so a refused row shows that the script was not run
        // at all.
        fakecore::setScript("gone.mxf", Script{{fakecore::result(4, "read")}, 4});
        addRows({"gone.mxf", "here.mxf"});
        // Removed after the row was added and before the runner starts, so the loss can only be
        // noticed when the worker takes the job.
        QVERIFY(QFile::remove(m_clips->filePath("gone.mxf")));
        VeridaneValidator runner;
        QVERIFY(runner.addAllFiles(m_model));
        QTRY_VERIFY(!runner.running() && row(1)->resultStatus() == QCheckResult::CR_OK);
        QCOMPARE(row(0)->resultStatus(), QCheckResult::CR_Refused);
        QCOMPARE(texts(row(0)), QStringList{"The file no longer exists"});
        QCOMPARE(row(0)->messages()->get(0)->status(), QCheckResult::CR_Refused);
        QVERIFY(row(0)->detailedMessages().contains(m_clips->filePath("gone.mxf")));
        const fakecore::Counters counters = fakecore::counters();
        // The one checker belongs to here.mxf, as its path confirms.
        QCOMPARE(counters.created, 1);
        QCOMPARE(QString::fromStdString(counters.paths.at(0)), m_clips->filePath("here.mxf"));
    }

    void coreLanguageIsTheLocaleNameAndEnglishForTheNeutralLocales_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("C") << QLocale::c() << QByteArray("en");
        // Goes through QLocale's name parsing, unlike the row above, which takes the built-in C
        // locale directly.
        QTest::newRow("C.UTF-8") << QLocale(QStringLiteral("C.UTF-8")) << QByteArray("en");
        QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << QByteArray("en");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QByteArray("de_DE");
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << QByteArray("ja_JP");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << QByteArray("en_US");
    }
    void coreLanguageIsTheLocaleNameAndEnglishForTheNeutralLocales() {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, expected);
        QCOMPARE(coreLanguageName(locale), expected);
    }

    void progressIsThrottledToFirstLastAndOneASecond() {
        Script script;
        script.steps.push_back(fakecore::progress(0, 1000));
        // 49 intermediate reports, from 20 to 980, each followed by a 50 ms pause: 49 x 50 ms is
        // about 2.45 s of check.
        for (int i = 1; i < 50; ++i) {
            script.steps.push_back(fakecore::progress(i * 20, 1000));
            script.steps.push_back(fakecore::sleepMs(50));
        }
        script.steps.push_back(fakecore::progress(1000, 1000));
        fakecore::setScript("p.mxf", script);
        addRows({"p.mxf"});
        VeridaneValidator runner;
        QList<qlonglong> values;
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        // The signal comes from the worker and the context object lives on this thread, so the
        // lambda runs queued and records times of arrival, not of emission. That jitter is why the
        // spacing is tested against 950 ms and not a full second.
        connect(&runner, &VeridaneValidator::checkProgress, this,
                [&](CheckListModel*, CheckListModelItem*, qlonglong progress, qlonglong) {
                    values << progress;
                    times << clock.elapsed();
                });
        runner.addAllFiles(m_model);
        // The check alone takes about 2.5 s, so the usual five-second limit is raised to leave
        // room on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(row(0)->resultStatus(), QCheckResult::CR_OK, 10000);

        // At most one intermediate report per second of the check, and at least one in its 2.5 s.
        const qint64 span = times.last() - times.first();
        // Traced for a span of 2450 ms: 2450 / 1000 + 1 is 3 in whole numbers, so with the first
        // and last report 3 to 5 values are accepted.
        QVERIFY2(values.size() >= 3 && values.size() - 2 <= span / 1000 + 1,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(values.size()).arg(span)));
        QCOMPARE(values.first(), 0);
        // The last report must get through even if the one before it was handled less than a
        // second ago; otherwise the row would stop short of 100.
        QCOMPARE(values.last(), 1000);
        // Between first and last, reports come at least a second apart.
        for (int i = 2; i < values.size() - 1; ++i)
            QVERIFY2(times[i] - times[i - 1] >= 950, qPrintable(QString::number(times[i] - times[i - 1])));
        QCOMPARE(row(0)->progress(), 100u);
    }

    // A total of 0 gives no percentage to compute: the row must show 0 and the check go on, with
    // no division by zero.
    void progressWithTotalZeroShowsZero() {
        fakecore::setScript("z.mxf", Script{{fakecore::progress(0, 0), fakecore::result(3, "w")}, 3});
        addRows({"z.mxf"});
        VeridaneValidator runner;
        QSignalSpy progressSpy(&runner, &VeridaneValidator::checkProgress);
        runner.addAllFiles(m_model);
        QTRY_COMPARE(row(0)->resultStatus(), QCheckResult::CR_Warning);
        // The completion is signalled after the report, so once the row is finished the count is
        // final.
        QCOMPARE(progressSpy.count(), 1);
        QCOMPARE(row(0)->progress(), 0u);
    }

    void abortTurnsQueuedRowsAbortedAndCancelsTheRunningCheck() {
        // The finding moves the row to Checking, which the test waits for; the check then stays
        // open until it is stopped.
        fakecore::setScript("slow.mxf", Script{{fakecore::result(3, "started"), fakecore::untilStopped()}, 3});
        addRows({"a.mxf", "slow.mxf", "c.mxf"});
        FakeDatabase database;
        VeridaneValidator runner;
        runner.setDatabase(&database);
        QSignalSpy abortingSpy(&runner, &VeridaneValidator::abortingChanged);
        runner.addAllFiles(m_model);
        QTRY_COMPARE(row(1)->resultStatus(), QCheckResult::CR_Checking);

        runner.abort();
        // Compared without running the event loop: the rows still queued turn Aborted inside abort
        // itself, while the running one follows once its check has returned.
        QCOMPARE(row(2)->resultStatus(), QCheckResult::CR_Aborted);
        QVERIFY(!row(2)->selected());
        QVERIFY(runner.aborting());

        QTRY_COMPARE(row(1)->resultStatus(), QCheckResult::CR_Aborted);
        QVERIFY(!row(1)->selected());
        // What was reported before the stop stays in the row, followed by the text the core gives
        // for the cancelled check.
        QCOMPARE(texts(row(1)), (QStringList{"started", fakecore::kCancelledText}));
        QTRY_VERIFY(!runner.aborting());
        // One change when the abort begins and one when it is over.
        QCOMPARE(abortingSpy.count(), 2);
        // Only the file that was checked to its end is stored; neither the cancelled nor the
        // unstarted row reaches the history.
        QCOMPARE(database.stored, QStringList{"a.mxf"});
        QTRY_VERIFY(!runner.running());
        // Checkers were made for a.mxf and slow.mxf; c.mxf was cancelled while waiting and got
        // none.
        QCOMPARE(fakecore::counters().created, 2);
    }

    void aThrowingCheckIsRefusedAndTheNextFileRuns() {
        fakecore::setScript("bad.mxf", Script{{fakecore::throwError("x")}, 4});
        addRows({"bad.mxf", "good.mxf"});
        VeridaneValidator runner;
        runner.addAllFiles(m_model);
        QTRY_COMPARE(row(1)->resultStatus(), QCheckResult::CR_OK);
        QCOMPARE(row(0)->resultStatus(), QCheckResult::CR_Refused);
        // The error text is set from the worker through the event queue, so it is waited for and
        // not compared at once.
        QTRY_COMPARE(runner.error(), QStringLiteral("Error: Exception - x"));
        QCOMPARE(fakecore::counters().created, 2);
        // The checker that threw is destroyed too.
        QCOMPARE(fakecore::counters().destroyed, 2);
    }

    // The worker has to wait while ten of its signals are unhandled. Without that limit a check
    // with many findings could fill the event queue faster than the GUI thread empties it.
    void tenUnhandledSignalsHoldTheWorkerBack() {
        Script script;
        for (int i = 0; i < 100; ++i)
            script.steps.push_back(fakecore::result(3, "finding " + std::to_string(i)));
        fakecore::setScript("many.mxf", script);
        addRows({"many.mxf"});
        VeridaneValidator runner;
        std::atomic<int> emitted{0};
        // A direct connection runs the lambda on the worker at the moment of emission, so it
        // counts signals this thread has not handled yet. That is also why the counter is atomic.
        connect(&runner, &VeridaneValidator::checkMessage, &runner, [&] { ++emitted; }, Qt::DirectConnection);
        runner.addAllFiles(m_model);
        // The GUI thread handles nothing meanwhile.
        for (int waited = 0; emitted < 10 && waited < 5000; waited += 10)
            QThread::msleep(10);
        // Time enough for an eleventh signal if the worker were not held back; msleep runs no
        // event loop, so nothing is handled meanwhile.
        QThread::msleep(300);
        QCOMPARE(emitted.load(), 10);
        // Now the event loop runs, the backlog drains and the check goes on. The row ends as OK
        // although its findings are all warnings: the final status is the level the check returns,
        // not the worst finding.
        QTRY_COMPARE_WITH_TIMEOUT(row(0)->resultStatus(), QCheckResult::CR_OK, 20000);
        QCOMPARE(emitted.load(), 100);
        QCOMPARE(row(0)->messages()->count(), 100);
    }

    void closingWhileTheWorkerIsHeldBackDoesNotHang() {
        Script script;
        for (int i = 0; i < 100; ++i)
            script.steps.push_back(fakecore::result(3, "finding " + std::to_string(i)));
        fakecore::setScript("many.mxf", script);
        // A file that ends only when stopped. If closing let the waiting jobs run normally, the
        // destructor would hang on this one.
        fakecore::setScript("slow.mxf", Script{{fakecore::untilStopped()}, 4});
        addRows({"many.mxf", "slow.mxf"});
        auto* runner = new VeridaneValidator;
        runner->addAllFiles(m_model);
        // Long enough for the worker to use up its ten signals and block, as this thread handles
        // none of them.
        QThread::msleep(300);
        QElapsedTimer clock;
        clock.start();
        // This thread is busy in the destructor and can handle no signals, so the backlog cannot
        // drain. The worker has to be woken by the shutdown itself before it can be joined.
        delete runner;
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void closingDuringACheckCancelsIt() {
        fakecore::setScript("slow.mxf", Script{{fakecore::untilStopped()}, 4});
        addRows({"slow.mxf"});
        auto* runner = new VeridaneValidator;
        runner->addAllFiles(m_model);
        // Waits until the checker exists, so that the destructor meets a check under way and not a
        // job still in the queue.
        QTRY_COMPARE(fakecore::counters().created, 1);
        QElapsedTimer clock;
        clock.start();
        delete runner;
        QVERIFY(clock.elapsed() < 2000);
        // Compared without waiting: the worker has ended by the time the destructor returns, so
        // its checker is already destroyed.
        QCOMPARE(fakecore::counters().destroyed, 1);
    }

    void optionSetters_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<uint>("systems");
        QTest::addColumn<uint>("resolutions");
        QTest::addColumn<QString>("error");
        // The whole-bitmap setters accept 1 to 7 for systems and 1 to 3 for resolutions. A value
        // outside is refused with an error text, and the old bitmap stays.
        QTest::newRow("systems 0") << "systems 0" << false << 7u << 3u << "System option out of range";
        QTest::newRow("systems 8") << "systems 8" << false << 7u << 3u << "System option out of range";
        QTest::newRow("systems 5") << "systems 5" << true << 5u << 3u << "";
        QTest::newRow("resolutions 4") << "resolutions 4" << false << 7u << 3u << "Resolutions option out of range";
        QTest::newRow("resolutions 0") << "resolutions 0" << false << 7u << 3u << "Resolutions option out of range";
        // Switching the systems off one by one may reach 0, which setSystemBitmap refuses, and
        // leaves no error.
        QTest::newRow("no system") << "no system" << true << 0u << 3u << "";
        QTest::newRow("no 4K") << "no 4K" << true << 7u << 1u << "";
    }
    void optionSetters() {
        QFETCH(QString, action);
        QFETCH(bool, accepted);
        VeridaneValidator runner;
        // Stays true for the actions made of single switches, which return nothing; their data
        // rows therefore expect "accepted".
        bool result = true;
        if (action == "systems 0") result = runner.setSystemBitmap(0);
        if (action == "systems 8") result = runner.setSystemBitmap(8);
        if (action == "systems 5") result = runner.setSystemBitmap(5);
        if (action == "resolutions 4") result = runner.setResolutionsBitmap(4);
        if (action == "resolutions 0") result = runner.setResolutionsBitmap(0);
        if (action == "no system") {
            runner.setSystem24(false);
            runner.setSystem50(false);
            runner.setSystem60(false);
        }
        if (action == "no 4K") runner.setResolution4K(false);
        QCOMPARE(result, accepted);
        QTEST(runner.systemBitmap(), "systems");
        QTEST(runner.resolutionsBitmap(), "resolutions");
        QTEST(runner.error(), "error");
    }

    void optionsReachTheChecker() {
        addRows({"o.mxf"});
        VeridaneValidator runner;
        // Traced: 7 without the 60 bit (2) is 5, 3 without the SD/HD bit (1) is 2, and QHN is 1.
        // They are set before the rows are queued, so the check is sure to see them.
        runner.setSystem60(false);
        runner.setResolutionSD_HD(false);
        runner.setFormat4K(Q4KFormat::QHN);
        runner.addAllFiles(m_model);
        QTRY_COMPARE(row(0)->resultStatus(), QCheckResult::CR_OK);
        QCOMPARE(fakecore::counters().options.systemBitmap, 5u);
        QCOMPARE(fakecore::counters().options.resolutionsBitmap, 2u);
        QCOMPARE(fakecore::counters().options.format4K, 1u);
    }

    void theRunnerAnswersToTheCallbackInterface() {
        VeridaneValidator runner;
        QObject* object = &runner;
        // The cast finds the interface by its identifier and works only with both
        // Q_DECLARE_INTERFACE and Q_INTERFACES in place. The static_cast gives the address to
        // expect, which differs from the QObject's because the interface is a second base.
        QCOMPARE(qobject_cast<velk::veridane::CheckCallback*>(object),
                 static_cast<velk::veridane::CheckCallback*>(&runner));
    }
};

// Supplies main with an application object, which the event loop behind the queued signals needs.
// The moc file is included below because the Q_OBJECT classes are defined in this source file and
// not in a header.
QTEST_MAIN(VeridaneValidatorTest)
#include "veridane_validator_test.moc"
