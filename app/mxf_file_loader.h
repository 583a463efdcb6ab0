#pragma once
// Turns handed-in files and folders into the MXF files to list: walks folders breadth first on a
// thread of its own, reports each folder it searches and can be cancelled.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/util/concurrent_queue.h"

class MXFFileLoader : public QObject {
    Q_OBJECT
public:
    explicit MXFFileLoader(QObject* parent = nullptr);
    ~MXFFileLoader() override;

    Q_INVOKABLE QString getFilePath(const QUrl& url) const;
    Q_INVOKABLE void getMXXFileList(const QList<QUrl>& urls);
    Q_INVOKABLE QString getUrlComponent(const QString& path) const;

    bool busy() const { return m_busy; }

signals:
    void getListStart();
    void getListProgress(QString filename, int progress, int total);
    void getListComplete(QList<QUrl> urls, QList<quint64> sizes, QList<QDateTime> modificationDates);

public slots:
    void loadCancelled();

private:
    struct Found {
        QList<QUrl> urls;
        QList<quint64> sizes;
        QList<QDateTime> dates;
    };

    void scanThread();
    Found scan();
    void deliver(const Found& found);

    util::concurrent_queue<QUrl> m_queue;
    // Makes "queue empty, so the scan ends" and "a scan is running, so it takes the new URLs"
    // one decision, so that no handed-in URL is left behind.
    std::mutex m_handover;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_busy{false};
    bool m_delivering = false;  // GUI thread only
    std::thread m_thread;
};
