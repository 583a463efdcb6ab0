/*
 * Keeps one entry a volume folder for the whole process and holds a volume against other processes
 * by an exclusive flock on that folder. A hold opens the folder, finds its entry, locks the
 * entry's operation and then, under the state lock, takes the flock or joins the one held. The
 * destructor lets go in reverse order. m_entry is set only when all of it succeeded, so a failed
 * hold has nothing to release.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include "platform/discfs/state_internal.h"
#include "platform/win32/last_error.h"

namespace discfs {

namespace detail {

// Keyed by device and inode, so two paths to one folder share an entry. Entries are never erased,
// so the reference outlives the guard.
RootEntry& rootEntry(const struct stat& folder) {
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, std::unique_ptr<RootEntry>> entries;
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = entries[{folder.st_dev, folder.st_ino}];
    if (!entry) entry = std::make_unique<RootEntry>();
    return *entry;
}

int openRoot(const std::string& root, std::uint32_t& error, struct stat& st) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = (errno == ENOENT || errno == ENOTDIR) ? kErrorPathNotFound : win32::errorFromErrno(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        error = win32::errorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t takeFlock(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return win32::errorFromErrno(errno);
    return 0;
}

}  // namespace detail

using namespace detail;

VolumeHold::VolumeHold(const std::string& root) {
    if (!usableRoot(root)) {
        m_error = kErrorNotReady;
        return;
    }
    nameVolumeRoot(root);
    struct stat st{};
    const int fd = openRoot(root, m_error, st);
    if (fd < 0) return;
    RootEntry& entry = rootEntry(st);
    entry.operation.lock();
    {
        // The first hold flocks with the state lock held, so no call of this process waits
        // for the process's own flock.
        std::lock_guard<std::mutex> guard(entry.state);
        if (entry.holds == 0) {
            m_error = takeFlock(fd, LOCK_EX);
            if (!m_error) {
                entry.holdFd = fd;
                ++entry.holds;
            }
        } else {
            ++entry.holds;
        }
    }
    // The entry keeps the first hold's descriptor; a joining or failed hold closes its own.
    if (entry.holdFd != fd) ::close(fd);
    if (m_error) {
        entry.operation.unlock();
        return;
    }
    m_entry = &entry;
}

VolumeHold::~VolumeHold() {
    if (!m_entry) return;
    auto& entry = *static_cast<RootEntry*>(m_entry);
    {
        std::lock_guard<std::mutex> guard(entry.state);
        // The last hold closes the descriptor, which ends the flock.
        if (--entry.holds == 0) {
            ::close(entry.holdFd);
            entry.holdFd = -1;
        }
    }
    entry.operation.unlock();
}

}  // namespace discfs
