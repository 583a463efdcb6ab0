#include "metafiles/mf_index_file.h"

#include <map>
#include <mutex>
#include <utility>

#include "metafiles/mf_dom.h"

namespace NorlWriter {

namespace {

struct Cache {
    std::mutex lock;
    std::map<std::pair<const MetaVolumeFiles*, std::wstring>, std::shared_ptr<const IndexFile>> files;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

bool readVolumeFile(MetaVolumeFiles& volume, const std::wstring& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    std::unique_ptr<MetaFileHandle> file = volume.open(path);
    std::uint64_t size = 0;
    if (!file || !file->getSize(size) || size > maxBytes) return false;
    out.resize(static_cast<std::size_t>(size));
    std::uint64_t got = 0;
    if (size > 0 && (!file->read(out.data(), out.size(), got) || got != size)) {
        out.clear();
        return false;
    }
    return true;
}

std::shared_ptr<const IndexFile> IndexFile::getIndex(MetaVolumeFiles& volume, const std::wstring& path) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    const auto key = std::make_pair(static_cast<const MetaVolumeFiles*>(&volume), path);
    auto found = c.files.find(key);
    if (found != c.files.end()) return found->second;
    std::vector<std::uint8_t> bytes;
    // An empty file is no index: the caller falls back to the backup.
    if (!readVolumeFile(volume, path, kMaxDocumentBytes, bytes) || bytes.empty()) return nullptr;
    auto file = std::make_shared<const IndexFile>(path, std::move(bytes));
    c.files.emplace(key, file);
    return file;
}

std::shared_ptr<const IndexFile> IndexFile::loadIndexFile(MetaVolumeFiles& volume, const std::wstring& folder) {
    if (auto live = getIndex(volume, folder + L"INDEX.XML")) return live;
    return getIndex(volume, folder + L"INDEX.BUP");
}

void IndexFile::forget(const MetaVolumeFiles* volume) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.files.begin(); it != c.files.end();)
        it = it->first.first == volume ? c.files.erase(it) : std::next(it);
}

void IndexFile::clear() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    c.files.clear();
}

}  // namespace NorlWriter
