#pragma once
// The process-wide cache of a volume's index files: each is read from the disc once, until the
// cache is cleared (a new index was written, or the operation on the volume ended).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_volume_files.h"

namespace NorlWriter {

class IndexFile {
public:
    // volumeRoot: the native root of the volume the file was read from; empty for none.
    IndexFile(std::wstring path, std::vector<std::uint8_t> bytes, std::string volumeRoot = std::string())
        : m_path(std::move(path)), m_bytes(std::move(bytes)), m_volumeRoot(std::move(volumeRoot)) {}
    const std::wstring& path() const { return m_path; }
    const std::uint8_t* getBuffer() const { return m_bytes.data(); }
    std::size_t getSize() const { return m_bytes.size(); }
    // The most clips a parse of this index takes: its own volume's limit.
    std::int32_t clipLimit() const;

    // The one backup rule of a volume's index, for every reader: the folder's INDEX.XML when it
    // holds an index, else its INDEX.BUP when that does (an empty, torn or missing INDEX.XML is
    // none); when neither does, the first of them that is not empty, for the caller's parse to
    // judge; null when both are missing or empty. folder ends with its separator. readIndexFile
    // reads the disc each time; loadIndexFile serves from the cache.
    static std::shared_ptr<const IndexFile> readIndexFile(MetaVolumeFiles& volume, const std::wstring& folder);
    static std::shared_ptr<const IndexFile> loadIndexFile(MetaVolumeFiles& volume, const std::wstring& folder);
    // The file at that layout path; null when it cannot be read, is empty or exceeds the
    // document limit.
    static std::shared_ptr<const IndexFile> getIndex(MetaVolumeFiles& volume, const std::wstring& path);
    static void clear();
    // Drops what was read through that object (an object of the same address may follow it).
    static void forget(const MetaVolumeFiles* volume);

private:
    std::wstring m_path;
    std::vector<std::uint8_t> m_bytes;
    std::string m_volumeRoot;
};

// The most clips an index on the volume at that native path (its root or a folder in it) may
// hold: the limit its tree check set, the larger one before that.
std::int32_t indexClipLimitAt(const std::string& nativePath);

// Reads a whole volume file of at most maxBytes; false when it cannot be opened or read.
bool readVolumeFile(MetaVolumeFiles& volume, const std::wstring& path, std::size_t maxBytes,
                    std::vector<std::uint8_t>& out);

}  // namespace NorlWriter
