/*
 * Rewrites a list of changed metadata files so that their blocks lie one after another on the
 * disc. The contents are read through the cache reader into one buffer, written to a temporary
 * file, and that file's allocation is shared out among the real files in list order. The temporary
 * file is then deleted and each real file is moved onto its share. The steps depend on their
 * order: reading the cache sets each file's block count, the mapping uses those counts, and the
 * moves use the areas the mapping stored. Lack of space ends the run early with 0, while failures
 * return a nonzero code.
 */
#include "writer/volume/nrt_unification.h"

#include <algorithm>
#include "writer/base/UtilFiles.h"
#include "platform/discfs/discfs.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/usb_manager.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/zyma_volume.h"

namespace AnnulusFileIO {

namespace {

const wchar_t kFile[] = L"nrt_unification.cpp";

constexpr std::uint32_t kOpenFailed = 0x82000005;
constexpr std::uint32_t kMarkDirtyFailed = 0x82000026;
constexpr std::uint32_t kSizeFailed = 0x8200001c;
constexpr std::uint32_t kReadFailed = 0x8200001f;
constexpr std::uint32_t kCutFailed = 0x8200000d;
constexpr std::uint32_t kDeleteFailed = 0x82000029;
constexpr std::uint32_t kMoveFailed = 0x8200002a;
constexpr std::uint32_t kInvalidHandle = 0x82000027;
constexpr std::int64_t kBlockBytes = 2048;
constexpr std::uint64_t kUnitBlocks = 32;
// 65536 blocks of 2048 bytes are 128 MiB. With less than this remaining, unification() returns 0
// before it opens a single cache file.
constexpr std::int64_t kMinimumRemainingBlocks = 65536;
// Metadata files are small; a cache claiming more is not laid out in one memory buffer.
constexpr std::uint64_t kMaxUnifiedBlocks = 262144;

// Rounds up to whole blocks: 0 bytes give 0, 2049 give 2 and 4096 give 2. Testing the remainder
// instead of adding 2047 first keeps very large sizes from overflowing.
std::uint64_t blocksFor(std::uint64_t bytes) { return bytes / kBlockBytes + (bytes % kBlockBytes ? 1 : 0); }

// The part of the path from the backslash before "QARIN" on.
std::wstring volumeRelative(const std::wstring& path) {
    // For example L"<root>\QARIN\General\a.xml" becomes L"\QARIN\General\a.xml", the form in which
    // the cache reader is asked for a file. A path without QARIN, or one that starts with it, has
    // no separator to step back to and is returned unchanged.
    const std::size_t at = path.find(L"QARIN");
    if (at == std::wstring::npos || at == 0) return path;
    return path.substr(at - 1);
}

// What the disc file system gives a new file of that many blocks: the next free runs of zone 1.
std::uint32_t allocateUnified(ZYMAVolume& volume, RMediaFile& unified, std::uint64_t totalBlocks) {
    ZYMAVolume::AreaList runs;
    if (!volume.getUnAllocatedSpace(0, 1, runs)) return kCutFailed;
    // Runs are used in list order until the request is filled. For 32 blocks and runs of 20 and
    // 50, the first gives 20 and the second 12, so the file may consist of more than one area.
    std::uint64_t left = totalBlocks;
    for (const FreeBlockArea& run : runs) {
        if (left == 0) break;
        if (run.m_zoneId != 1) continue;
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, run.m_numBlocks));
        if (!unified.addAllocation(run.m_startBlock, take)) return unified.getLastError() ? unified.getLastError() : kCutFailed;
        left -= take;
    }
    // Running out of free runs is an error even though the areas added so far stay with the file;
    // the caller must then drop the whole attempt.
    return left == 0 ? 0 : kCutFailed;
}

}  // namespace

bool CacheReader::createFile(const std::wstring& path) {
    closeFile();
    // Closing first means that one reader holds at most one handle. A null m_reader ends in the
    // same failure as a refused open, so a valid handle implies a reader, which readFile() and
    // getFileSize() rely on when they use m_reader unchecked.
    m_handle = m_reader ? m_reader->open(volumeRelative(path)) : NorlWriter::NORLCacheReader::kInvalid;
    if (m_handle == NorlWriter::NORLCacheReader::kInvalid) {
        VOLUME_ERROR(kFile, L"CacheReader::createFile", L"CacheReader CreateFile Error [%ls]", path.c_str());
        return false;
    }
    m_path = path;
    return true;
}

void CacheReader::closeFile() {
    // Resetting the handle makes a second call harmless. That matters because unification() closes
    // the cache files explicitly and the destructors close them again.
    if (m_handle != NorlWriter::NORLCacheReader::kInvalid && m_reader) m_reader->close(m_handle);
    m_handle = NorlWriter::NORLCacheReader::kInvalid;
}

bool CacheReader::readFile(void* buffer, std::uint32_t bytes, std::uint32_t& bytesRead) {
    bytesRead = 0;
    std::uint32_t got = 0;
    // A count above the requested size is treated as a failure, since readCacheFile() advances its
    // write position by it. On failure bytesRead stays 0.
    if (m_handle == NorlWriter::NORLCacheReader::kInvalid || !m_reader->read(m_handle, buffer, bytes, got) ||
        got > bytes) {
        VOLUME_ERROR(kFile, L"CacheReader::readFile", L"CacheReader ReadFile Error [%ls]", m_path.c_str());
        return false;
    }
    bytesRead = got;
    return true;
}

std::int64_t CacheReader::getFileSize() {
    std::int64_t size = -1;
    // A reader that reports a negative size counts as failed, so callers need to test just for a
    // value below 0.
    if (m_handle == NorlWriter::NORLCacheReader::kInvalid || !m_reader->size(m_handle, size) || size < 0) {
        VOLUME_ERROR(kFile, L"CacheReader::getFileSize", L"CacheReader GetFileSize Error [%ls]", m_path.c_str());
        return -1;
    }
    return size;
}

bool FileUnificator::NRTFileReallocator::openCacheFile(const std::wstring& path) {
    // Stored before the open is tried; openRealFile() later opens this same full path, whereas the
    // cache gets the volume-relative form.
    m_path = path;
    return m_cache->createFile(path);
}

void FileUnificator::NRTFileReallocator::closeCacheFile() { m_cache->closeFile(); }

std::uint32_t FileUnificator::NRTFileReallocator::readCacheFile(std::uint8_t* dest, std::uint64_t size) {
    const std::int64_t cached = m_cache->getFileSize();
    if (cached < 0) {
        VOLUME_ERROR(kFile, L"NRTFileReallocator::readCacheFile", L"getFileSize() FileName=%ls\n", m_path.c_str());
        return kSizeFailed;
    }
    // The size may have changed since the total was taken; never read past the room given.
    const std::uint64_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(cached), size);
    std::uint64_t done = 0;
    while (done < want) {
        // Pieces of at most 1 MiB keep the request within the 32-bit count that readFile() takes.
        // A file of 2.5 MiB is read in three calls if each one is filled.
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - done, 1u << 20));
        std::uint32_t got = 0;
        if (!m_cache->readFile(dest + done, piece, got)) {
            VOLUME_ERROR(kFile, L"NRTFileReallocator::readCacheFile", L"ERROR: readFile() FileName=%ls\n", m_path.c_str());
            return kReadFailed;
        }
        // An empty read means the content ended before the reported size. Without this exit the
        // loop would never finish.
        if (got == 0) break;
        done += got;
    }
    // Counted from the bytes really read, not from the reported size. makeUnificateFile() and
    // mappingAllocation() both use this number, which keeps the layout of the buffer and the areas
    // handed out in step.
    m_blocks = static_cast<std::uint32_t>(blocksFor(done));
    VOLUME_LOG(kFile, L"NRTFileReallocator::readCacheFile", 1, L"read_blocks=%lu, FileName=%ls\n",
               static_cast<unsigned long>(m_blocks), m_path.c_str());
    return 0;
}

std::uint32_t FileUnificator::NRTFileReallocator::openRealFile() {
    m_realFile = std::make_shared<ZYMAFile>(1);
    if (!m_realFile->createFile(m_path, kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, 0, nullptr)) {
        VOLUME_ERROR(kFile, L"NRTFileReallocator::openRealFile", L"ERROR: createFile() FileName=%ls\n", m_path.c_str());
        return kOpenFailed;
    }
    if (!m_realFile->isOpen()) return kInvalidHandle;
    VOLUME_LOG(kFile, L"NRTFileReallocator::openRealFile", 1, L"createFile() FileName=%ls\n", m_path.c_str());
    return 0;
}

std::uint32_t FileUnificator::NRTFileReallocator::reAllocate() {
    // The offset counts blocks within the file, not bytes. With target areas of 3 and 2 blocks,
    // the first is placed at offset 0 and the second at 3. A file without target areas, such as an
    // empty one, is left as it is.
    std::uint32_t offset = 0;
    for (const FreeBlockArea& area : m_targetAreas) {
        if (!m_realFile || !m_realFile->reallocateFileRange(offset, area)) {
            VOLUME_ERROR(kFile, L"NRTFileReallocator::reAllocate", L"ERROR: reallocateFileRange() FileName=%ls\n",
                         m_path.c_str());
            return kMoveFailed;
        }
        offset += area.m_numBlocks;
    }
    return 0;
}

std::uint32_t FileUnificator::getUnificateBlocks(Reallocators& files, std::uint64_t& totalBlocks) {
    std::uint64_t sum = 0;
    for (auto& file : files) {
        const std::int64_t size = file->cachedSize();
        if (size < 0) {
            VOLUME_ERROR(kFile, L"FileUnificator::getUnificateBlocks", L"ERROR: getFileSize() FileName=%ls\n",
                         file->path().c_str());
            return kSizeFailed;
        }
        // Each file is rounded up on its own because no two files may share a block. Checking the
        // limit inside the loop stops the sum early; the limit of 262144 blocks means a buffer of
        // at most 512 MiB.
        sum += blocksFor(static_cast<std::uint64_t>(size));
        if (sum > kMaxUnifiedBlocks) {
            VOLUME_ERROR(kFile, L"FileUnificator::getUnificateBlocks", L"ERROR: getFileSize() FileName=%ls\n",
                         file->path().c_str());
            return kSizeFailed;
        }
    }
    // Rounds the sum up to a multiple of 32 blocks: 5 becomes 32, 33 becomes 64 and 0 stays 0. The
    // limit is itself a multiple of 32, so rounding cannot pass it.
    totalBlocks = (sum + kUnitBlocks - 1) / kUnitBlocks * kUnitBlocks;
    return 0;
}

std::uint32_t FileUnificator::makeUnificateFile(RMediaFile& unified, Reallocators& files, std::uint64_t totalBlocks) {
    if (totalBlocks > kMaxUnifiedBlocks) return kSizeFailed;
    // Zero-filled, so the rest of a file's last block and the padding up to the 32-block unit are
    // written as zeros.
    std::vector<std::uint8_t> buffer(totalBlocks * kBlockBytes, 0);
    std::uint64_t offset = 0;
    for (auto& file : files) {
        if (const std::uint32_t rc = file->readCacheFile(buffer.data() + offset, buffer.size() - offset)) return rc;
        // Advancing by whole blocks starts the next file on a block boundary. The room left is
        // therefore a multiple of 2048 as well, and a file's rounded-up count cannot carry the
        // offset past the end of the buffer.
        offset += std::uint64_t{file->m_blocks} * kBlockBytes;
    }
    for (std::uint64_t done = 0; done < buffer.size();) {
        std::uint64_t size = buffer.size() - done;
        // The size goes in as the bytes left and is read again after the call as the bytes
        // written, so a short write continues from there. A write of 0 bytes counts as failure,
        // since it would repeat forever, and kCutFailed stands in when no error code is set.
        if (!unified.writeFile(buffer.data() + done, size) || size == 0)
            return unified.getLastError() ? unified.getLastError() : kCutFailed;
        done += size;
    }
    return 0;
}

// Hands out the unified file's areas in file order, splitting them where needed. With areas of 3
// blocks at 100 and 29 at 500, files of 1, 2 and 2 blocks get 100, 101 to 102, and 500 to 501. The
// padding blocks at the end go to no file. Call it after makeUnificateFile(), which sets m_blocks.
std::uint32_t FileUnificator::mappingAllocation(RMediaFile& unified, Reallocators& files) {
    AreaList areas;
    if (!unified.getAllocationList(areas) || areas.empty()) {
        VOLUME_ERROR(kFile, L"FileUnificator::mappingAllocation", L"getallocatedAreas().size() = 0 !");
        return kCutFailed;
    }
    auto next = areas.begin();
    FreeBlockArea rest = *next;
    for (auto& file : files) {
        file->m_targetAreas.clear();
        std::uint32_t need = file->m_blocks;
        while (need > 0) {
            // Moves on to the next area only when more blocks are needed, so using up the last
            // area exactly with the last file is no error.
            if (rest.m_numBlocks == 0) {
                if (++next == areas.end()) {
                    VOLUME_ERROR(kFile, L"FileUnificator::mappingAllocation", L"AllocationCutter::getAllocation() error!");
                    return kCutFailed;
                }
                rest = *next;
                continue;
            }
            const std::uint32_t take = std::min(need, rest.m_numBlocks);
            file->m_targetAreas.push_back({rest.m_zoneId, rest.m_startBlock, take});
            rest.m_startBlock += take;
            rest.m_numBlocks -= take;
            need -= take;
        }
    }
    return 0;
}

std::uint32_t FileUnificator::unification() {
    const std::string native = nativePath(m_qarinPath);
    auto volume = std::make_shared<ZYMAVolume>();
    if (!volume->openVolume(native.c_str())) {
        VOLUME_ERROR(kFile, L"FileUnificator::unification", L"ERROR: openVolumeError qarinPath=%ls\n", m_qarinPath.c_str());
        return kOpenFailed;
    }
    // Marked before the list is examined, so a call without paths also marks the volume and needs
    // one that can be opened.
    if (!volume->markVolumeDirty(2)) return kMarkDirtyFailed;
    if (m_paths.empty()) {
        VOLUME_LOG(kFile, L"FileUnificator::unification", 1, L"No nrtFilePaths");
        return 0;
    }

    auto manager = USBManager::create(volume, kWriteClip);
    AnnulusParam params;
    USBManager::getDefaultParam(params, kWriteClip, 0, false);
    params.discMargin = 0;
    // Stays 0 when the manager cannot be created or initialized, which then takes the no-space
    // exit below and returns 0.
    std::int64_t remaining = 0;
    if (manager && manager->initialize(params, native + "/CLPR/", std::string()) == 0)
        remaining = manager->getRemainingSize();
    if (remaining < kMinimumRemainingBlocks) {
        VOLUME_LOG(kFile, L"FileUnificator::unification", 1, L"DISC NOSPACE remainingSize(blocks)=%lu\n",
                   static_cast<unsigned long>(remaining));
        return 0;
    }

    Reallocators files;
    for (const std::wstring& path : m_paths) {
        files.push_back(std::make_unique<NRTFileReallocator>(std::make_shared<CacheReader>(Util::getCacheReader())));
        if (!files.back()->openCacheFile(path)) {
            VOLUME_ERROR(kFile, L"FileUnificator::unification", L"ERROR: createFile() FileName=%ls\n", path.c_str());
            return kOpenFailed;
        }
    }
    std::uint64_t totalBlocks = 0;
    if (const std::uint32_t rc = getUnificateBlocks(files, totalBlocks)) return rc;
    // The cast is sound because a remaining size below 65536, negative values included, has
    // already returned.
    if (static_cast<std::uint64_t>(remaining) < totalBlocks) {
        VOLUME_LOG(kFile, L"FileUnificator::unification", 1,
                   L"DISC NOSPACE remainingSize(blocks)=%lu, necessary_blocks(blocks)=%lu\n",
                   static_cast<unsigned long>(remaining), static_cast<unsigned long>(totalBlocks));
        return 0;
    }

    // From here a failure may leave the files half moved: it is reported and the files stay
    // marked as changed (the dirty mark of write-once media stays too), so the next flush or a
    // repair takes them up again.
    auto fatal = [](std::uint32_t rc) {
        VOLUME_ERROR(kFile, L"FileUnificator::unification", L"Fatal error occurred. NORLCORE exit!");
        ZymaCtrlVolume::setSerializedNRTFilesModified(true);
        return rc;
    };
    std::wstring unifiedPath = m_qarinPath;
    if (!unifiedPath.empty() && unifiedPath.back() != L'\\' && unifiedPath.back() != L'/') unifiedPath += L'\\';
    unifiedPath += L"~nrtmetafile";
    {
        // The inner scope ends the object for the temporary file before that file is deleted. The
        // areas it held live on as copies in each file's m_targetAreas.
        RMediaFile unified(unifiedPath);
        if (!unified.createFile(unifiedPath, -1, -1)) return fatal(unified.getLastError());
        VOLUME_LOG(kFile, L"FileUnificator::unification", 1, L"createFile() FileName=%ls\n", unifiedPath.c_str());
        if (const std::uint32_t rc = allocateUnified(*volume, unified, totalBlocks)) return fatal(rc);
        if (const std::uint32_t rc = makeUnificateFile(unified, files, totalBlocks)) return fatal(rc);
        if (const std::uint32_t rc = mappingAllocation(unified, files)) return fatal(rc);
        for (auto& file : files) {
            file->closeCacheFile();
            VOLUME_LOG(kFile, L"FileUnificator::unification", 1, L"closeFile  FileName=%ls\n", file->path().c_str());
        }
        if (!unified.closeFile()) return fatal(unified.getLastError());
        VOLUME_LOG(kFile, L"FileUnificator::unification", 1, L"closeFile  FileName=%ls\n", unifiedPath.c_str());
    }
    if (discfs::removeFile(nativePath(unifiedPath)) != 0) return fatal(kDeleteFailed);
    // Every real file is opened before the first one is moved, so a file that cannot be opened
    // stops the run while all of them still have their old blocks.
    for (auto& file : files)
        if (const std::uint32_t rc = file->openRealFile()) return fatal(rc);
    for (auto& file : files)
        if (const std::uint32_t rc = file->reAllocate()) return fatal(rc);
    return 0;
}

}  // namespace AnnulusFileIO
