/*
 * Reads a volume's index files whole and decides whether INDEX.XML or INDEX.BUP is handed to a
 * caller. Both readers share the same choice and differ only in how a file is fetched: straight
 * from the disc, or through a process-wide cache keyed by volume object and path. Whether a file
 * counts as an index is found by a trial parse whose result is thrown away, so callers parse the
 * bytes again. Because volumes are told apart by address, a volume's entries have to be forgotten
 * before its object's address can be reused.
 */
#include "writer/metafiles/mf_index_file.h"

#include <climits>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "writer/disc/volume_common.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_result.h"
#include "writer/xml/xml_index_builder.h"

namespace NorlWriter {

namespace {

// One lock guards the map. Files are shared and const, so a caller may go on using one after it
// was dropped from the cache.
struct Cache {
    std::mutex lock;
    std::map<std::pair<const MetaVolumeFiles*, std::wstring>, std::shared_ptr<const IndexFile>> files;
};

Cache& cache() {
    static Cache c;
    return c;
}

// What the index parser makes a record of, findings on its entries included; a torn file
// (the parse stopped) or a foreign one is none.
bool holdsIndex(const std::uint8_t* bytes, std::size_t size) {
    // The parser takes its length as a signed 32-bit number, so a larger size is refused before
    // the cast.
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return false;
    getMetaLibInitializer();
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return false;
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    const std::int32_t rc = ParseIndex(reinterpret_cast<const char*>(bytes), static_cast<std::int32_t>(size), &index,
                                       handle, &info);
    const bool ok = index && rc != META_FAIL && rc != META_OUTOFMEMORY && rc != META_INVALIDARG;
    // The parser can leave a record behind even with a failing result, so it is freed whatever ok
    // says.
    if (index) idxFreeIndex(index);
    metaDestroyParserHandle(handle);
    return ok;
}

std::shared_ptr<const IndexFile> readRaw(MetaVolumeFiles& volume, const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    // An empty file is treated like a missing one, which lets the choice move on to the backup.
    if (!readVolumeFile(volume, path, kMaxDocumentBytes, bytes) || bytes.empty()) return nullptr;
    return std::make_shared<const IndexFile>(path, std::move(bytes), volume.nativeRoot());
}

// The live file when it holds an index, else the backup when it does. When neither does, the
// first one there still goes to the caller, whose parse then tells what is wrong with it.
template <class Fetch>
std::shared_ptr<const IndexFile> choose(const std::wstring& folder, const Fetch& fetch) {
    const auto live = fetch(folder + L"INDEX.XML");
    const auto holds = [](const std::shared_ptr<const IndexFile>& f) {
        return f && holdsIndex(f->getBuffer(), f->getSize());
    };
    // The trial parse runs on every call, also for bytes that came from the cache.
    if (holds(live)) return live;
    const auto backup = fetch(folder + L"INDEX.BUP");
    if (holds(backup)) return backup;
    return live ? live : backup;
}

}  // namespace

bool readVolumeFile(MetaVolumeFiles& volume, const std::wstring& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    std::unique_ptr<MetaFileHandle> file = volume.open(path);
    std::uint64_t size = 0;
    // The size is checked before the buffer grows, so an oversized file costs no memory.
    if (!file || !file->getSize(size) || size > maxBytes) return false;
    out.resize(static_cast<std::size_t>(size));
    std::uint64_t got = 0;
    // A short read fails as a whole, and out is emptied so that no partial file reaches the
    // caller.
    if (size > 0 && (!file->read(out.data(), out.size(), got) || got != size)) {
        out.clear();
        return false;
    }
    return true;
}

std::shared_ptr<const IndexFile> IndexFile::getIndex(MetaVolumeFiles& volume, const std::wstring& path) {
    Cache& c = cache();
    // Held during the disc read too, so two callers asking for the same file cause one read. A
    // failed read is not stored, and the next call tries the disc again.
    std::lock_guard<std::mutex> guard(c.lock);
    const auto key = std::make_pair(static_cast<const MetaVolumeFiles*>(&volume), path);
    auto found = c.files.find(key);
    if (found != c.files.end()) return found->second;
    auto file = readRaw(volume, path);
    if (file) c.files.emplace(key, file);
    return file;
}

std::shared_ptr<const IndexFile> IndexFile::readIndexFile(MetaVolumeFiles& volume, const std::wstring& folder) {
    return choose(folder, [&](const std::wstring& path) { return readRaw(volume, path); });
}

std::shared_ptr<const IndexFile> IndexFile::loadIndexFile(MetaVolumeFiles& volume, const std::wstring& folder) {
    return choose(folder, [&](const std::wstring& path) -> std::shared_ptr<const IndexFile> {
        // A file that cannot be read whole counts as missing: the backup is tried next.
        try {
            return getIndex(volume, path);
        } catch (const std::exception&) {
            VOLUME_LOG(L"IndexFile.cpp", L"IndexFile::loadIndexFile", 1, L"getIndex throw exception");
            return nullptr;
        }
    });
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

std::int32_t indexClipLimitAt(const std::string& nativePath) {
    return metaIndexClipLimit(nativePath.empty() ? std::string() : AnnulusFileIO::volumeRootFor(nativePath));
}

std::int32_t IndexFile::clipLimit() const { return indexClipLimitAt(m_volumeRoot); }

}  // namespace NorlWriter
