/*
 * Carries out the metadata files' operations on a disc volume through discfs. Layout paths first
 * go through resolveLayoutPath, which yields a native path under the root or an empty string, and
 * DiscVolumeFiles treats the empty string as a failure before it touches the disc. Opened files
 * come back as DiscFile handles, which turn discfs status codes into true or false. Renames and
 * removals end with a folder sync, and their success includes it.
 */
#include "writer/metafiles/mf_volume_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/discfs/control_codes.h"
#include "platform/discfs/discfs.h"

#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_text.h"

namespace NorlWriter {

// The derived part is already destroyed here, so the pointer can identify cached entries but no
// longer reach the volume's own operations.
MetaVolumeFiles::~MetaVolumeFiles() { IndexFile::forget(this); }

namespace {

class DiscFile : public MetaFileHandle {
public:
    explicit DiscFile(std::unique_ptr<discfs::File> file) : m_file(std::move(file)) {}
    bool addFileAllocation(std::uint32_t firstBlock, std::uint32_t blockCount) override {
        const discfs::ZYMA_ADD_FILE_ALLOCATION_INPUT input{1, 0, firstBlock, blockCount};
        std::uint32_t returned = 0;
        return m_file->control(discfs::ZYMACTL_ADD_FILE_ALLOCATION, &input, sizeof input, nullptr, 0, returned) == 0;
    }
    bool write(const std::uint8_t* bytes, std::uint64_t& count) override {
        std::uint64_t done = 0;
        // Compared before count is overwritten. A write of 4096 bytes that stops at 1000 returns
        // false with count 1000, so the caller can see how far it got.
        const bool ok = m_file->write(bytes, count, done) == 0 && done == count;
        count = done;
        return ok;
    }
    bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) override {
        count = 0;
        return m_file->read(buffer, capacity, count) == 0;
    }
    bool getSize(std::uint64_t& size) override { return m_file->size(size) == 0; }
    bool flush() override { return m_file->flush() == 0; }

private:
    std::unique_ptr<discfs::File> m_file;
};

class DiscVolumeFiles : public MetaVolumeFiles {
public:
    explicit DiscVolumeFiles(std::string root) : m_root(std::move(root)) {}
    std::unique_ptr<MetaFileHandle> create(const std::wstring& path) override {
        return openWith(path, discfs::kRead | discfs::kWrite, discfs::Disposition::CreateFresh);
    }
    std::unique_ptr<MetaFileHandle> open(const std::wstring& path) override {
        return openWith(path, discfs::kRead, discfs::Disposition::OpenExisting);
    }
    bool rename(const std::wstring& from, const std::wstring& to) override {
        const std::string a = resolveLayoutPath(m_root, from), b = resolveLayoutPath(m_root, to);
        // False does not prove that nothing moved: the sync runs after the rename, so when the
        // sync fails the file already has its new name.
        return !a.empty() && !b.empty() && discfs::renameFile(a, b) == 0 && syncMovedName(a, b);
    }
    bool remove(const std::wstring& path) override {
        const std::string p = resolveLayoutPath(m_root, path);
        return !p.empty() && discfs::removeFile(p) == 0 && syncParentFolder(p);
    }
    bool exists(const std::wstring& path) override {
        const std::string p = resolveLayoutPath(m_root, path);
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a file counts as absent, as does a
        // folder.
        return !p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    std::string nativeRoot() const override { return m_root; }

private:
    std::unique_ptr<MetaFileHandle> openWith(const std::wstring& path, unsigned access, discfs::Disposition how) {
        const std::string p = resolveLayoutPath(m_root, path);
        if (p.empty()) return nullptr;
        auto file = std::make_unique<discfs::File>();
        if (file->open(p, access, how) != 0) return nullptr;
        return std::make_unique<DiscFile>(std::move(file));
    }

    std::string m_root;
};

}  // namespace

bool syncParentFolder(const std::string& nativePath) {
    const std::size_t slash = nativePath.rfind('/');
    // /a/b.xml gives /a, /b.xml gives / and a bare b.xml gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncMovedName(const std::string& nativeFrom, const std::string& nativeTo) {
    const auto folderOf = [](const std::string& p) { return p.substr(0, p.rfind('/') + 1); };
    // The destination goes first: the other way round, a crash in between could leave neither name
    // on the medium. Within one folder the first sync covers both names.
    return syncParentFolder(nativeTo) && (folderOf(nativeFrom) == folderOf(nativeTo) || syncParentFolder(nativeFrom));
}

// With the root /vol/, the path D:\A\\B.XML becomes /vol/A/B.XML: the drive and the root's
// trailing slash are dropped, and the empty part between the doubled separators is skipped.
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
        // System calls stop reading a path at a NUL, so a name with one inside would reach a
        // different file from the one asked for.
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

std::unique_ptr<MetaVolumeFiles> makeVolumeFiles(const std::string& nativeRoot) {
    return std::make_unique<DiscVolumeFiles>(nativeRoot);
}

}  // namespace NorlWriter
