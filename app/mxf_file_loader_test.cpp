// The folder scan over temporary trees.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/mxf_file_loader.h"

// Each private slot is a test that builds its own files and loader. The temporary directory is a
// member and lasts for the whole run, so tests keep apart by using different top folders: top, f,
// big, l and "p q".
class MXFFileLoaderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Creates the missing parent folders and overwrites a file that is already there, so the data
    // rows that share the folder f can call it again. The size is in bytes and comes back in the
    // scan's size list.
    void touch(const QString& relative, int size = 10) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    static QStringList names(const QList<QUrl>& urls) {
        QStringList list;
        for (const QUrl& url : urls)
            list << url.fileName();
        return list;
    }
    // Runs one scan; the complete signal's three lists.
    static QList<QVariant> scan(MXFFileLoader& loader, const QList<QUrl>& urls, QSignalSpy* progress = nullptr) {
        QSignalSpy complete(&loader, &MXFFileLoader::getListComplete);
        loader.getMXXFileList(urls);
        // The result is posted to the loader's thread, so it arrives only while wait() runs the
        // event loop. After five seconds without one the caller gets an empty list instead of
        // three entries.
        if (!complete.wait(5000))
            return {};
        Q_UNUSED(progress);
        return complete.takeFirst();
    }

private slots:
    void foldersAreScannedBreadthFirstWhateverTheCase() {
        // The two files in top differ in size, so that a size can be matched to its name by index.
        // The .mov and .bak files must not appear.
        touch("top/A.MXF", 5);
        touch("top/b.mxf", 7);
        touch("top/c.mov");
        touch("top/sub/d.Mxf");
        touch("top/sub/deeper/e.mXf");
        touch("top/x.mxf.bak");
        MXFFileLoader loader;
        QSignalSpy start(&loader, &MXFFileLoader::getListStart);
        QSignalSpy progress(&loader, &MXFFileLoader::getListProgress);
        const QList<QVariant> result = scan(loader, {QUrl::fromLocalFile(path("top"))});
        QCOMPARE(result.size(), 3);
        const QList<QUrl> urls = result.at(0).value<QList<QUrl>>();
        QStringList found = names(urls);
        // Listing order within a folder is the platform's; the levels come in order.
        QCOMPARE(found.size(), 4);
        // Compared as a set because the two names may come in either order; the deeper levels hold
        // one file each and are compared in order.
        QCOMPARE(QSet<QString>(found.begin(), found.begin() + 2), (QSet<QString>{"A.MXF", "b.mxf"}));
        QCOMPARE(found.mid(2), (QStringList{"d.Mxf", "e.mXf"}));
        const QList<quint64> sizes = result.at(1).value<QList<quint64>>();
        QCOMPARE(sizes.at(found.indexOf("A.MXF")), 5u);
        QCOMPARE(sizes.at(found.indexOf("b.mxf")), 7u);
        QCOMPARE(result.at(2).value<QList<QDateTime>>().size(), 4);
        QCOMPARE(start.count(), 1);

        // One report for each folder: top, sub and deeper. The files inside them add none.
        QCOMPARE(progress.count(), 3);
        QCOMPARE(progress.at(0).at(0).toString(), QDir::toNativeSeparators(path("top")));
        QCOMPARE(progress.at(0).at(1).toInt(), 1);
        // The report goes out before the folder is read, so sub is not counted yet: one URL taken
        // plus none waiting gives 1.
        QCOMPARE(progress.at(0).at(2).toInt(), 1);
        QCOMPARE(progress.at(1).at(0).toString(), QDir::toNativeSeparators(path("top/sub")));
        QCOMPARE(progress.at(1).at(1).toInt(), 2);
        // By now sub has been taken from the queue and deeper is not yet found, so this is 2 taken
        // plus 0 waiting.
        QCOMPARE(progress.at(1).at(2).toInt(), 2);
        QCOMPARE(progress.at(2).at(1).toInt(), 3);
    }

    void singleFilesAndWrongPaths_data() {
        QTest::addColumn<QStringList>("handed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one file") << QStringList{"f/x.mxf"} << QStringList{"x.mxf"};
        QTest::newRow("upper case") << QStringList{"f/Y.MXF"} << QStringList{"Y.MXF"};
        QTest::newRow("other suffix") << QStringList{"f/x.mxf.bak"} << QStringList{};
        // This file is never created, so the scan drops it at the existence check and still
        // completes.
        QTest::newRow("missing") << QStringList{"f/none.mxf"} << QStringList{};
        QTest::newRow("order kept") << QStringList{"f/Y.MXF", "f/x.mxf"} << QStringList{"Y.MXF", "x.mxf"};
    }
    void singleFilesAndWrongPaths() {
        QFETCH(QStringList, handed);
        QFETCH(QStringList, expected);
        touch("f/x.mxf");
        touch("f/Y.MXF");
        touch("f/x.mxf.bak");
        MXFFileLoader loader;
        QSignalSpy progress(&loader, &MXFFileLoader::getListProgress);
        QList<QUrl> urls;
        for (const QString& name : handed)
            urls << QUrl::fromLocalFile(path(name));
        const QList<QVariant> result = scan(loader, urls);
        QCOMPARE(names(result.at(0).value<QList<QUrl>>()), expected);
        // Files handed in directly are taken without a progress report; only folders send one.
        QCOMPARE(progress.count(), 0);
    }

    void nonLocalUrlsAreSkipped() {
        MXFFileLoader loader;
        const QList<QVariant> result = scan(loader, {QUrl("http://example.com/a.mxf")});
        QVERIFY(result.at(0).value<QList<QUrl>>().isEmpty());
    }

    void cancellingGivesEmptyLists() {
        // Each file has a folder of its own, so an uncancelled scan would have 200 subfolders to
        // queue and visit.
        for (int i = 0; i < 200; ++i)
            touch(QStringLiteral("big/d%1/f.mxf").arg(i), 1);
        MXFFileLoader loader;
        QSignalSpy complete(&loader, &MXFFileLoader::getListComplete);
        // Cancel from the first progress report on, while the scan thread is still at work.
        connect(&loader, &MXFFileLoader::getListProgress, &loader, &MXFFileLoader::loadCancelled,
                Qt::DirectConnection);
        // The first report, for big itself, runs loadCancelled() directly on the scan thread
        // before any entry is read. The scan then stops, and the empty result is still delivered.
        loader.getMXXFileList({QUrl::fromLocalFile(path("big"))});
        QVERIFY(complete.wait(5000));
        QVERIFY(complete.at(0).at(0).value<QList<QUrl>>().isEmpty());
        QVERIFY(complete.at(0).at(1).value<QList<quint64>>().isEmpty());
        // The worker posts its result before it clears m_busy, so busy() may still be true when
        // wait() returns.
        QTRY_VERIFY(!loader.busy());
    }

    void aLaterRequestIsNotLostToAFinishedScansHandler() {
        touch("l/one.mxf");
        touch("l/two.mxf");
        MXFFileLoader loader;
        QList<QStringList> results;
        // As the main window does: the result's handler closes the dialog, which cancels.
        connect(&loader, &MXFFileLoader::getListComplete, &loader,
                [&](QList<QUrl> urls, QList<quint64>, QList<QDateTime>) {
                    results << names(urls);
                    // This arrives while deliver() is still emitting, so it is ignored.
                    loader.loadCancelled();
                    // Only the first result asks again; otherwise each result would start another
                    // scan. The request must work whether the first worker has already ended or is
                    // just about to.
                    if (results.size() == 1)
                        loader.getMXXFileList({QUrl::fromLocalFile(path("l/two.mxf"))});
                });
        loader.getMXXFileList({QUrl::fromLocalFile(path("l/one.mxf"))});
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(results, (QList<QStringList>{{"one.mxf"}, {"two.mxf"}}));
    }

    void pathHelpers() {
        touch("p q/é.mxf");
        MXFFileLoader loader;
        QCOMPARE(loader.getFilePath(QUrl::fromLocalFile(path("p q/é.mxf"))),
                 QDir::toNativeSeparators(QDir(path("p q")).canonicalPath()));
        QCOMPARE(loader.getFilePath(QUrl::fromLocalFile(path("missing/a.mxf"))), QString());
        // In a URL a bare # would start the fragment and a bare ? the query, so both are escaped,
        // while the space and é stay as they are.
        QCOMPARE(loader.getUrlComponent("/a b/c#d?é.mxf"), QStringLiteral("/a b/c%23d%3Fé.mxf"));
    }
};

QTEST_MAIN(MXFFileLoaderTest)
#include "mxf_file_loader_test.moc"
