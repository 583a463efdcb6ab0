#include "metafiles/mf_volume_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "metafiles/mf_text.h"

namespace NorlWriter {

namespace {

class FdFile : public MetaFileHandle {
public:
    explicit FdFile(int fd) : m_fd(fd) {}
    ~FdFile() override { ::close(m_fd); }
    bool addFileAllocation(std::uint32_t, std::uint32_t) override { return true; }
    bool write(const std::uint8_t* bytes, std::uint64_t& count) override {
        std::uint64_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(m_fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        const bool whole = done == count;
        count = done;
        return whole;
    }
    bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) override {
        count = 0;
        while (count < capacity) {
            const ssize_t n = ::read(m_fd, buffer + count, capacity - count);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            count += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    bool getSize(std::uint64_t& size) override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

private:
    int m_fd;
};

class FolderVolumeFiles : public MetaVolumeFiles {
public:
    explicit FolderVolumeFiles(std::string root) : m_root(std::move(root)) {}
    std::unique_ptr<MetaFileHandle> create(const std::wstring& path) override {
        return openWith(path, O_RDWR | O_CREAT | O_EXCL);
    }
    std::unique_ptr<MetaFileHandle> open(const std::wstring& path) override {
        return openWith(path, O_RDONLY);
    }
    bool rename(const std::wstring& from, const std::wstring& to) override {
        const std::string a = resolveLayoutPath(m_root, from), b = resolveLayoutPath(m_root, to);
        if (a.empty() || b.empty()) return false;
        // Atomic and never replacing its destination, so an interruption leaves one name.
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0;
    }
    bool remove(const std::wstring& path) override {
        const std::string p = resolveLayoutPath(m_root, path);
        return !p.empty() && ::unlink(p.c_str()) == 0;
    }
    bool exists(const std::wstring& path) override {
        const std::string p = resolveLayoutPath(m_root, path);
        struct stat st {};
        return !p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

private:
    std::unique_ptr<MetaFileHandle> openWith(const std::wstring& path, int flags) {
        const std::string p = resolveLayoutPath(m_root, path);
        if (p.empty()) return nullptr;
        const int fd = ::open(p.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<FdFile>(fd);
    }

    std::string m_root;
};

}  // namespace

std::string resolveLayoutPath(const std::string& nativeRoot, const std::wstring& layoutPath) {
    if (nativeRoot.empty()) return std::string();
    std::wstring rest = layoutPath;
    if (rest.size() >= 2 && rest[1] == L':' &&
        ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')))
        rest.erase(0, 2);
    std::string out = nativeRoot;
    if (out.back() == '/') out.pop_back();
    std::size_t start = 0;
    bool any = false;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = rest.size();
        const std::wstring part = rest.substr(start, end - start);
        if (part == L"." || part == L"..") return std::string();
        if (part.find(L'\0') != std::wstring::npos) return std::string();
        if (!part.empty()) {
            out += '/';
            out += toUtf8(part);
            any = true;
        }
        start = end + 1;
    }
    return any ? out : std::string();
}

std::unique_ptr<MetaVolumeFiles> makeFolderVolumeFiles(const std::string& nativeRoot) {
    return std::make_unique<FolderVolumeFiles>(nativeRoot);
}

}  // namespace NorlWriter
