#include "app/single_app_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QThread>
#include <QTimerEvent>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instanceblock {

const char* const kKey = "Velk QORVA/TESK Veridane";

void write(char* block, int size, const QString& directory, const QStringList& arguments) {
    if (size < 2)
        return;
    block[0] = 1;
    int at = 1;
    QStringList strings{directory};
    strings += arguments;
    for (const QString& text : strings) {
        const QByteArray bytes = text.toUtf8();
        // The string, its NUL and the list's final NUL must fit.
        if (at + bytes.size() + 2 > size)
            break;
        std::memcpy(block + at, bytes.constData(), bytes.size());
        at += bytes.size();
        block[at++] = '\0';
    }
    block[at] = '\0';
}

namespace {

// A string runs to the next NUL inside the block; without one it is absent.
bool readString(const char* block, int size, int* at, QString* text) {
    if (*at >= size)
        return false;
    const void* end = std::memchr(block + *at, '\0', size - *at);
    if (!end)
        return false;
    const int length = static_cast<const char*>(end) - (block + *at);
    *text = QString::fromUtf8(block + *at, length);
    *at += length + 1;
    return true;
}

}  // namespace

bool read(const char* block, int size, QString* directory, QStringList* arguments) {
    if (size < 1 || block[0] == 0)
        return false;
    int at = 1;
    directory->clear();
    arguments->clear();
    if (!readString(block, size, &at, directory))
        return true;
    while (at < size && block[at] != '\0') {
        QString text;
        if (!readString(block, size, &at, &text) || text.isEmpty())
            break;
        arguments->append(text);
    }
    return true;
}

}  // namespace instanceblock

namespace {

QSharedMemory* g_block = nullptr;

// How long a later instance waits for the first one to take its message before it concludes
// that the block was left behind by an instance that no longer runs.
constexpr int kHandOverWaitMs = 4000;
constexpr int kPollMs = 1000;

// The block outlives a killed first instance, and nothing in it tells whether its owner still
// runs. The owner therefore also holds a lock on a file beside the block's key for its whole
// run; the system lets go of it when the process ends, however it ends.
class OwnerLock {
public:
    enum State { Taken, HeldByOther, Unavailable };

    State take(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return Unavailable;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_path = path;
            return Taken;
        }
        const State state = errno == EWOULDBLOCK ? HeldByOther : Unavailable;
        release();
        return state;
    }
    // The first instance ends: the file goes, then the lock.
    void release() {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        m_path.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QString m_path;
};

OwnerLock g_ownerLock;

QString ownerLockPath(const QSharedMemory& block) {
    return QDir::temp().filePath(QFileInfo(block.nativeKey()).fileName() + QStringLiteral(".owner"));
}

}  // namespace

SingleAppInstance::SingleAppInstance(QObject* parent) : QObject(parent) {
    if (g_block)
        throw std::runtime_error("Error: using mulitple SingleAppInstance instances");
    g_block = new QSharedMemory(QString::fromLatin1(instanceblock::kKey));
    const OwnerLock::State owner = g_ownerLock.take(ownerLockPath(*g_block));
    if (g_block->create(instanceblock::kBlockSize, QSharedMemory::ReadWrite)) {
        becomeFirstInstance();
        return;
    }
    if (owner == OwnerLock::Taken && takeOverLeftBlock())
        return;
    if (handOver()) {
        delete g_block;
        g_block = nullptr;
        std::exit(0);
    }
}

SingleAppInstance::~SingleAppInstance() {
    delete g_block;
    g_block = nullptr;
    g_ownerLock.release();
}

bool SingleAppInstance::takeOverLeftBlock() {
    if (!g_block->attach(QSharedMemory::ReadWrite) || g_block->size() < instanceblock::kBlockSize) {
        if (g_block->isAttached())
            g_block->detach();
        return false;
    }
    std::fprintf(stderr, "The shared block was left by an instance that no longer runs; starting as the first instance.\n");
    becomeFirstInstance();
    return true;
}

void SingleAppInstance::becomeFirstInstance() {
    if (g_block->lock()) {
        static_cast<char*>(g_block->data())[0] = 0;
        g_block->unlock();
    }
    startTimer(kPollMs, Qt::CoarseTimer);
}

bool SingleAppInstance::handOver() {
    if (!g_block->attach(QSharedMemory::ReadWrite) || g_block->size() < instanceblock::kBlockSize) {
        std::fprintf(stderr, "Cannot attach to the running instance's shared block (%s); starting on its own.\n",
                     qPrintable(g_block->errorString()));
        if (g_block->isAttached())
            g_block->detach();
        return false;
    }
    if (!g_block->lock()) {
        std::fprintf(stderr, "Cannot lock the running instance's shared block (%s); starting on its own.\n",
                     qPrintable(g_block->errorString()));
        g_block->detach();
        return false;
    }
    char* block = static_cast<char*>(g_block->data());
    instanceblock::write(block, instanceblock::kBlockSize, QDir::currentPath(), QCoreApplication::arguments());
    g_block->unlock();
    // A running first instance clears the flag within a second; a block whose owner has gone
    // keeps it, and then this instance takes the block over instead of ending.
    for (int waited = 0; waited < kHandOverWaitMs; waited += 50) {
        QThread::msleep(50);
        if (!g_block->lock())
            continue;
        const bool taken = block[0] == 0;
        g_block->unlock();
        if (taken) {
            g_block->detach();
            return true;
        }
    }
    std::fprintf(stderr, "No running instance took over; starting as the first instance.\n");
    becomeFirstInstance();
    return false;
}

void SingleAppInstance::timerEvent(QTimerEvent*) {
    if (!g_block || !g_block->isAttached() || !g_block->lock())
        return;
    char* block = static_cast<char*>(g_block->data());
    QString directory;
    QStringList arguments;
    const bool message = instanceblock::read(block, g_block->size(), &directory, &arguments);
    try {
        if (message) {
            emit additionalInstanceStarted(directory, arguments);
            block[0] = 0;
        }
    } catch (...) {
        g_block->unlock();
        throw;
    }
    g_block->unlock();
}

void SingleAppInstance::raiseLastFocusWindow() {
    if (!m_lastFocusWindow)
        return;
    m_lastFocusWindow->setWindowStates(m_lastFocusWindow->windowStates() & ~Qt::WindowMinimized);
    m_lastFocusWindow->raise();
    m_lastFocusWindow->requestActivate();
}

void SingleAppInstance::trackFocusWindow(QWindow* window) {
    if (!window || window == m_lastFocusWindow)
        return;
    disconnect(m_focusDestroyed);
    m_lastFocusWindow = window;
    m_focusDestroyed = connect(window, &QObject::destroyed, this, [this] { m_lastFocusWindow = nullptr; });
}
