#pragma once
// The file operations the metadata files need from a volume. Paths are the disc layout's
// (backslash separated, an optional drive, rooted at the volume), never the process's own.

#include <cstdint>
#include <memory>
#include <string>

namespace NorlWriter {

class MetaFileHandle {
public:
    virtual ~MetaFileHandle() = default;
    virtual bool addFileAllocation(std::uint32_t firstBlock, std::uint32_t blockCount) = 0;
    // count in: bytes to write; out: bytes written. Anything short of all of them is a failure.
    virtual bool write(const std::uint8_t* bytes, std::uint64_t& count) = 0;
    // What was written reaches the medium before this answers.
    virtual bool flush() { return true; }
    virtual bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) = 0;
    virtual bool getSize(std::uint64_t& size) = 0;
};

class MetaVolumeFiles {
public:
    // Forgets the index files cached through this object.
    virtual ~MetaVolumeFiles();
    // Creates the file, emptying one left from an interrupted write.
    virtual std::unique_ptr<MetaFileHandle> create(const std::wstring& path) = 0;
    virtual std::unique_ptr<MetaFileHandle> open(const std::wstring& path) = 0;
    // Fails when the destination exists. On the disc volume a rename or removal reaches the
    // medium (the folders holding the names are synced) before it answers.
    virtual bool rename(const std::wstring& from, const std::wstring& to) = 0;
    virtual bool remove(const std::wstring& path) = 0;
    virtual bool exists(const std::wstring& path) = 0;
    // The volume's native root; empty when the files are on no volume.
    virtual std::string nativeRoot() const { return std::string(); }
};

// The files of the disc volume at nativeRoot (an absolute folder). An empty root is no volume:
// every call fails. Layout paths are kept inside the root: "." and ".." parts are refused.
std::unique_ptr<MetaVolumeFiles> makeVolumeFiles(const std::string& nativeRoot);

// Syncs the folder that holds the native path, so that a name just made or removed in it
// survives a crash; false when the folder cannot be opened or synced.
bool syncParentFolder(const std::string& nativePath);
// The same for both ends of a move.
bool syncMovedName(const std::string& nativeFrom, const std::string& nativeTo);

// The native path a layout path names under nativeRoot; empty when it is refused.
std::string resolveLayoutPath(const std::string& nativeRoot, const std::wstring& layoutPath);

}  // namespace NorlWriter
