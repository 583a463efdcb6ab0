#pragma once
// Lays the changed non-real-time files out again as one contiguous run: their cached contents
// go back to back into one temporary file, whose allocation is then cut into one piece a file
// and each file's blocks are moved onto its piece.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>
#include "writer/volume/NORLCacheReader.h"
#include "writer/volume/rmedia_file.h"
#include "writer/volume/zyma_file.h"

namespace AnnulusFileIO {

class CacheReaderBase {
public:
    virtual ~CacheReaderBase() = default;
    virtual bool createFile(const std::wstring& path) = 0;
    virtual void closeFile() = 0;
    virtual bool readFile(void* buffer, std::uint32_t bytes, std::uint32_t& bytesRead) = 0;
    virtual std::int64_t getFileSize() = 0;  // -1 on failure
    virtual std::wstring fileName() const = 0;
};

class CacheReader : public CacheReaderBase {
public:
    explicit CacheReader(NorlWriter::NORLCacheReader* reader) : m_reader(reader) {}
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;
    ~CacheReader() override { closeFile(); }
    bool createFile(const std::wstring& path) override;
    void closeFile() override;
    bool readFile(void* buffer, std::uint32_t bytes, std::uint32_t& bytesRead) override;
    std::int64_t getFileSize() override;
    std::wstring fileName() const override { return m_path; }

private:
    NorlWriter::NORLCacheReader* m_reader;
    NorlWriter::NORLCacheReader::Handle m_handle = NorlWriter::NORLCacheReader::kInvalid;
    std::wstring m_path;
};

class FileUnificator {
public:
    using AreaList = std::list<FreeBlockArea>;

    class NRTFileReallocator {
    public:
        explicit NRTFileReallocator(std::shared_ptr<CacheReaderBase> cache) : m_cache(std::move(cache)) {}
        ~NRTFileReallocator() { closeCacheFile(); }
        bool openCacheFile(const std::wstring& path);
        // Reads the whole cached content into dest (room for size bytes); 0 or an error code.
        std::uint32_t readCacheFile(std::uint8_t* dest, std::uint64_t size);
        std::uint32_t openRealFile();
        std::uint32_t reAllocate();
        void closeCacheFile();
        const std::wstring& path() const { return m_path; }
        std::int64_t cachedSize() { return m_cache->getFileSize(); }

        AreaList m_targetAreas;
        std::uint32_t m_blocks = 0;

    private:
        std::shared_ptr<CacheReaderBase> m_cache;
        std::shared_ptr<ZYMAFile> m_realFile;
        std::wstring m_path;
    };
    using Reallocators = std::vector<std::unique_ptr<NRTFileReallocator>>;

    FileUnificator(std::wstring qarinPath, std::vector<std::wstring> paths)
        : m_qarinPath(std::move(qarinPath)), m_paths(std::move(paths)) {}
    explicit FileUnificator(std::wstring qarinPath) : m_qarinPath(std::move(qarinPath)) {}
    virtual ~FileUnificator() = default;

    // 0 or an error code. A failure after the files' blocks started to move is returned too and
    // leaves the temporary file for repair; the process goes on.
    std::uint32_t unification();

    static std::uint32_t getUnificateBlocks(Reallocators& files, std::uint64_t& totalBlocks);
    static std::uint32_t makeUnificateFile(RMediaFile& unified, Reallocators& files, std::uint64_t totalBlocks);
    static std::uint32_t mappingAllocation(RMediaFile& unified, Reallocators& files);

private:
    std::wstring m_qarinPath;
    std::vector<std::wstring> m_paths;
};

}  // namespace AnnulusFileIO
