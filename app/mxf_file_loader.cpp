/*
 * Handed-in URLs go into a queue shared by the caller and one worker thread, which expands a
 * folder by pushing its subfolders back into that queue. When the queue runs dry, the worker posts
 * its three lists to the loader's own thread, where deliver() emits them. Each round starts with
 * getListStart and posts one result, with empty lists after a cancel. A lock covers the moment a
 * round ends, so a request either joins the running worker or starts a new one.
 */
#include "app/mxf_file_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <deque>

#include "app/file_paths.h"

namespace {

bool isMxfName(const QFileInfo& info) {
    return info.suffix().compare(QLatin1String("mxf"), Qt::CaseInsensitive) == 0;
}

}  // namespace

MXFFileLoader::MXFFileLoader(QObject* parent) : QObject(parent) {
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    qRegisterMetaType<QList<QDateTime>>("QList<QDateTime>");
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
}

MXFFileLoader::~MXFFileLoader() {
    m_cancelled = true;
    m_queue.clear();
    // The worker uses this object's members, and destroying a joinable std::thread terminates the
    // program, so the join must come first.
    if (m_thread.joinable())
        m_thread.join();
}

QString MXFFileLoader::getFilePath(const QUrl& url) const {
    return folderOfUrl(url);
}

QString MXFFileLoader::getUrlComponent(const QString& path) const {
    return urlPathComponent(path);
}

void MXFFileLoader::getMXXFileList(const QList<QUrl>& urls) {
    {
        std::lock_guard<std::mutex> lock(m_handover);
        for (const QUrl& url : urls)
            m_queue.push(url);
        // A busy worker picks up the new URLs itself. An empty request with nothing queued starts
        // no scan, so no getListComplete follows it.
        if (m_busy || m_queue.size() == 0)
            return;
        m_busy = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    // With the old worker joined, its queued result can reach the handlers before the new scan
    // starts. A request made from such a handler sees m_busy set and only adds to the queue.
    QCoreApplication::processEvents();
    m_cancelled = false;
    m_thread = std::thread([this] { scanThread(); });
}

void MXFFileLoader::loadCancelled() {
    // The result's own handler closes the progress dialog; that must not cancel URLs handed in since.
    if (m_delivering)
        return;
    m_cancelled = true;
    m_queue.clear();
}

void MXFFileLoader::scanThread() {
    for (;;) {
        emit getListStart();
        const Found found = scan();
        if (m_cancelled)
            QMetaObject::invokeMethod(this, [this] { deliver(Found()); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(this, [this, found] { deliver(found); }, Qt::QueuedConnection);
        std::lock_guard<std::mutex> lock(m_handover);
        if (m_queue.size() == 0) {
            m_busy = false;
            return;
        }
        // URLs that arrived after a cancel or after the last folder are a new round.
        m_cancelled = false;
    }
}

MXFFileLoader::Found MXFFileLoader::scan() {
    Found found;
    auto take = [&found](const QFileInfo& info) {
        // One call appends to all three lists, so an index means the same file in each.
        found.urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
        found.sizes.append(static_cast<quint64>(info.size()));
        found.dates.append(info.lastModified());
    };
    // Folder links can form cycles; each real folder is listed once.
    QSet<QString> listedFolders;
    std::deque<QUrl> batch;
    int count = 0;
    while (!m_cancelled) {
        // Refilling only when the batch is used up keeps the levels in order: subfolders found now
        // wait in m_queue until their parents' level is done.
        if (batch.empty())
            m_queue.drain([&batch](const QUrl& url) { batch.push_back(url); });
        if (batch.empty())
            break;
        const QUrl url = batch.front();
        batch.pop_front();
        ++count;
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            continue;
        if (info.isDir()) {
            // The total is only what is known so far: if one handed-in folder has three
            // subfolders, the first of them is reported as 2 of 4, because two still wait in the
            // batch.
            const int queued = static_cast<int>(batch.size() + m_queue.size());
            emit getListProgress(QDir::toNativeSeparators(info.absoluteFilePath()), count, count + queued);
            const QString canonical = info.canonicalFilePath();
            if (listedFolders.contains(canonical))
                continue;
            listedFolders.insert(canonical);
            QDirIterator entries(info.absoluteFilePath(),
                                 QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            while (entries.hasNext() && !m_cancelled) {
                entries.next();
                const QFileInfo entry = entries.fileInfo();
                if (entry.isDir())
                    m_queue.push(QUrl::fromLocalFile(entry.absoluteFilePath()));
                else if (entry.isFile() && isMxfName(entry))
                    take(entry);
            }
        } else if (info.isFile() && info.fileName().endsWith(QLatin1String(".mxf"), Qt::CaseInsensitive)) {
            take(info);
        }
    }
    return found;
}

void MXFFileLoader::deliver(const Found& found) {
    m_delivering = true;
    emit getListComplete(found.urls, found.sizes, found.dates);
    m_delivering = false;
}
