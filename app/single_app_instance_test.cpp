// The single-instance guard: the shared block's layout and the hand-over between processes.

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <stdexcept>

#include "app/single_app_instance.h"

// The layout tests call write and read on plain buffers. The process tests start a separate probe
// program, because a second guard inside this process would throw instead of handing over.
class SingleAppInstanceTest : public QObject {
    Q_OBJECT

private:
    static QString probe() { return QStringLiteral(VDN_INSTANCE_PROBE); }

private slots:
    void theBlockCarriesDirectoryAndArguments() {
        // The block starts out full of 'x', so the reader can stop after the last argument only at
        // the final NUL that write put there; a zeroed block would hide a missing one.
        std::vector<char> block(instanceblock::kBlockSize, 'x');
        instanceblock::write(block.data(), int(block.size()), "/here", {"/prog", "a b", "/é.mxf"});
        QCOMPARE(block[0], char(1));
        QString directory;
        QStringList arguments;
        QVERIFY(instanceblock::read(block.data(), int(block.size()), &directory, &arguments));
        QCOMPARE(directory, QStringLiteral("/here"));
        QCOMPARE(arguments, (QStringList{"/prog", "a b", "/é.mxf"}));
        block[0] = 0;
        QVERIFY(!instanceblock::read(block.data(), int(block.size()), &directory, &arguments));
    }

    void argumentsThatDoNotFitAreLeftOut() {
        // Room for "d", then exactly one of the long arguments, with guard bytes behind the block.
        const int size = 1 + 2 + 8000 + 1 + 8000 + 1 + 1 - 1;
        std::vector<char> memory(size + 16, 'G');
        const QString longText(8000, 'a');
        // After the flag, "d" with its NUL and the first long text, write stands at 8004. The
        // second long text needs 8004 + 8000 + 2 = 16006 bytes and the block has 16005, so it is
        // one byte short. "short" would still fit, but write stops at the first string that does
        // not.
        instanceblock::write(memory.data(), size, "d", {longText, longText, "short"});
        QCOMPARE(QByteArray(memory.data() + size, 16), QByteArray(16, 'G'));
        QString directory;
        QStringList arguments;
        QVERIFY(instanceblock::read(memory.data(), size, &directory, &arguments));
        QCOMPARE(directory, QStringLiteral("d"));
        QCOMPARE(arguments, QStringList{longText});
    }

    void aBlockWithoutTerminatorsIsReadSafely() {
        std::vector<char> block(64, 'z');
        block[0] = 1;
        QString directory;
        QStringList arguments;
        // The flag is set, so read reports a message, but no NUL is found in the 64 bytes and both
        // results stay empty.
        QVERIFY(instanceblock::read(block.data(), int(block.size()), &directory, &arguments));
        QVERIFY(directory.isEmpty());
        QVERIFY(arguments.isEmpty());
    }

    void aSecondGuardInOneProcessIsRefused() {
        SingleAppInstance first;
        try {
            // The constructor throws before it touches the block or the owner lock, so the first
            // guard keeps both.
            SingleAppInstance second;
            QFAIL("no refusal");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QStringLiteral("Error: using mulitple SingleAppInstance instances"));
        }
    }

    void aSecondProcessHandsItsFolderToTheFirst() {
        QElapsedTimer startup;
        startup.start();
        QProcess plain;
        // This run measures what starting a process costs here, so that the limit below can leave
        // it out.
        plain.start(probe(), {"--startup-only"});
        QVERIFY(plain.waitForFinished(20000));
        const qint64 startupMs = startup.elapsed();

        SingleAppInstance first;
        // The spy has to listen before the second process starts, or a quick message would be
        // missed.
        QSignalSpy started(&first, &SingleAppInstance::additionalInstanceStarted);
        QTemporaryDir work;
        QProcess second;
        second.setWorkingDirectory(work.path());
        QElapsedTimer clock;
        clock.start();
        second.start(probe(), {work.path() + "/clips"});
        // This wait runs the event loop, without which the first guard's timer would not fire and
        // the block would not be read.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
        const qint64 arrived = clock.elapsed();
        // The event loop above may already have seen it end; waiting then says false.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The child reports its working folder with symbolic links resolved, so the expected path
        // is resolved too.
        QCOMPARE(started.at(0).at(0).toString(), QDir(work.path()).canonicalPath());
        QCOMPARE(started.at(0).at(1).toStringList(), (QStringList{probe(), work.path() + "/clips"}));
        // Once the second process runs, the first one's once-a-second poll picks the folder up.
        QVERIFY2(arrived < startupMs + 1600, qPrintable(QStringLiteral("%1 ms, start-up %2 ms").arg(arrived).arg(startupMs)));
        qInfo("folder arrived after %lld ms (process start-up %lld ms)", arrived, startupMs);
    }

    void aBlockLeftByAKilledFirstInstanceDoesNotStopTheProgram() {
        QProcess crashed;
        crashed.start(probe(), {"--hold"});
        QVERIFY(crashed.waitForReadyRead(10000));
        QCOMPARE(crashed.readLine().trimmed(), QByteArray("ready"));
        // On Unix kill ends the process without running destructors: the shared block stays
        // behind, while the system drops the lock on the owner file.
        crashed.kill();
        QVERIFY(crashed.waitForFinished(5000));

        QElapsedTimer startup;
        startup.start();
        QProcess plain;
        plain.start(probe(), {"--startup-only"});
        QVERIFY(plain.waitForFinished(20000));
        const qint64 startupMs = startup.elapsed();

        QElapsedTimer clock;
        clock.start();
        QProcess next;
        next.start(probe(), {"/some/file.mxf"});
        QVERIFY(next.waitForFinished(15000));
        const qint64 tookMs = clock.elapsed();
        // A process that had handed over would have ended with code 0 inside the constructor; 3
        // and "first" come from a probe that got past it.
        QCOMPARE(next.exitCode(), 3);
        QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("first"));
        // Both ways of taking over a block print this text, so the time limit below is what tells
        // them apart: waiting in handOver alone takes about 4000 ms.
        QVERIFY(next.readAllStandardError().contains("starting as the first instance"));
        // The left block is known for what it is at once, not after waiting for a hand-over.
        QVERIFY2(tookMs < startupMs + 1000, qPrintable(QStringLiteral("%1 ms, start-up %2 ms").arg(tookMs).arg(startupMs)));
        qInfo("a start after a killed instance took %lld ms (process start-up %lld ms)", tookMs, startupMs);
    }
};

QTEST_MAIN(SingleAppInstanceTest)
#include "single_app_instance_test.moc"
