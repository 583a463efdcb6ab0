// Where a user-data file's space goes: steps taken from the free-space manager's current area,
// the process-wide previous user-data area, the write rotation counter, and moving a file's blocks.

#include "writer/volume/user_data_io.h"

#include <algorithm>
#include "writer/base/UtilFiles.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace AnnulusFileIO {

namespace {

const wchar_t* const kFile = L"UserDataFileIOImpl";
constexpr std::uint32_t kDiscFull = 0x82000023;
constexpr std::uint32_t kAllocationReadFailed = 0x8200001d;
constexpr std::uint32_t kReallocateFailed = 0x8200002a;
constexpr std::int64_t kBlock = 2048;

// Widened before multiplying: in 32 bits, 2097152 blocks of 2048 bytes would already wrap to 0.
std::int64_t bytesOf(const FreeBlockArea& a) { return std::int64_t{a.m_numBlocks} * kBlock; }

}  // namespace

// Finds the room left in the manager's current area, rounded down to whole units of kUnit, and
// moves the manager's cursor on until there is some. With a 64 KB unit, 40 free blocks (81920
// bytes) give 65536, while 24 (49152 bytes) give 0 and the area is left behind. When no area
// follows, the result is kDiscFull and bytes is 0.
std::uint32_t UserDataFileIOImpl::getCurruentFreeBlockBytes(std::int64_t& bytes) {
    bytes = 0;
    if (!m_manager) return kDiscFull;
    for (;;) {
        const std::int64_t free = std::int64_t{m_manager->getCurrentFreeBlocks()} * kBlock;
        bytes = free / kUnit * kUnit;
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::getCurruentFreeBlockBytes", 1,
                   L"Curruent free block bytes=%lld. 64KB Adjusted free block bytes=%lld", static_cast<long long>(free),
                   static_cast<long long>(bytes));
        if (bytes != 0) return 0;
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::getCurruentFreeBlockBytes", 1,
                   L"to next free space block. prev free space block bytes=%lld", static_cast<long long>(bytes));
        if (!m_manager->nextBlock()) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::getCurruentFreeBlockBytes",
                         L"Disc Full : curruentFreeBlockBytes=%lld", static_cast<long long>(bytes));
            return kDiscFull;
        }
    }
}

// Turns bytes into whole blocks, rounding up (2049 bytes ask for 2), and offers the request to one
// area after another until the manager accepts. The request is not split here, so allocate must
// cut it to size beforehand. wrapped passes on what checkPosition says of the granted area.
std::uint32_t UserDataFileIOImpl::getBlockFromBytes(std::int64_t bytes, FreeBlockArea& area, bool& wrapped) {
    wrapped = false;
    if (!m_manager || bytes < 0) return kDiscFull;
    const std::int64_t blocks = bytes / kBlock + ((bytes % kBlock) ? 1 : 0);
    // Checked before the cast below, which would silently cut a larger count down to its low 32
    // bits.
    if (blocks > 0xFFFFFFFFll) return kDiscFull;
    for (;;) {
        if (m_manager->requestBlock(static_cast<std::uint32_t>(blocks), area)) {
            wrapped = m_manager->checkPosition(area);
            return 0;
        }
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::getBlockFromBytes", 1, L"Curruent block is empty. to be next block...");
        if (!m_manager->nextBlock()) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::getBlockFromBytes",
                         L"ERROR : KOB_RESULT_ERROR_DRIVE_NO_CONTINUOUSNESS_SPACE");
            return kDiscFull;
        }
    }
}

// Collects areas for the given bytes, appending them to both the caller's list and
// m_allocationList. In stepped mode the request may spread over several areas; otherwise it goes
// out as a single step that one area has to satisfy.
std::uint32_t UserDataFileIOImpl::allocate(std::int64_t bytes, std::list<FreeBlockArea>& areas, int reportMode,
                                           bool freeBlocks) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::allocate", 1,
               L"fileAllocatedSize=%lld m_currentFilePointer=%lld req_allocatesize=%lld",
               static_cast<long long>(m_fileAllocatedSize), static_cast<long long>(m_currentFilePointer),
               static_cast<long long>(bytes));
    const bool stepped = freeBlocks || m_writeOnce;
    std::int64_t allocated = 0;
    for (std::int64_t left = bytes; left > 0;) {
        std::int64_t step = left;
        if (stepped) {
            std::int64_t free = 0;
            if (const std::uint32_t rc = getCurruentFreeBlockBytes(free)) return rc;
            // Limiting the step to the current area's rounded free room lets a file fill that area
            // before the cursor moves on.
            step = std::min({free, std::int64_t{m_maxStep}, left});
        }
        FreeBlockArea area;
        bool wrapped = false;
        if (const std::uint32_t rc = getBlockFromBytes(step, area, wrapped)) return rc;
        // The first allocation after the record was lost starts a new round of the disc. An empty
        // area tells nothing of where user data ends: kept, it would send the next manager's
        // search to block 0 of zone 0.
        if (area.m_numBlocks != 0) {
            // The record has to be tested before the next line sets it, since it would be valid
            // from then on.
            if (!USBManager::prevUserDataComponentArea().valid) wrapped = true;
            USBManager::setPrevUserDataComponentArea(area, volumeRootFor(nativePath(m_qarinPath)));
        }
        if (reportMode == 0)
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::allocate", 1, L"addFileAllocation zoneId=%d,BlockOffset=0x%X,NumberOfBlocks=0x%x",
                       static_cast<int>(area.m_zoneId), area.m_startBlock, area.m_numBlocks);
        // reportMode 1 leaves the counter alone, though the area is still recorded. A counter that
        // can't be raised is only logged, and the allocation stands.
        if (reportMode != 1 && wrapped) {
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::allocate", 1, L"incrementWriteRotationCounter");
            ZymaCtrlVolume volume(m_qarinPath);
            if (!volume.openVolumeHandle() || !volume.incrementWriteRotationCounter())
                VOLUME_LOG(kFile, L"UserDataFileIOImpl::allocate", 3,
                           L"WARNING : ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER GetLastError=%08x\n",
                           NorlWriterLastError::NorlLastErrorManager::get());
        }
        // Sizes count whole blocks while left falls by the bytes asked for: a step of 5000 adds 3
        // blocks, 6144 bytes. Subtracting the step also ends the loop when the manager returned an
        // empty area.
        allocated += bytesOf(area);
        areas.push_back(area);
        m_allocationList.push_back(area);
        left -= step;
    }
    m_fileAllocatedSize += allocated;
    return 0;
}

// Moves the file's blocks onto the given areas in list order, starting at the block that contains
// fileOffset (5000 falls in block 2). Each area takes over as many file blocks as it is long, so
// the order of the list decides which data lands where.
std::uint32_t UserDataFileIOImpl::reAllocate(std::int64_t fileOffset, const std::list<FreeBlockArea>& areas) {
    if (!m_file || fileOffset < 0) return kReallocateFailed;
    std::int64_t block = fileOffset / kBlock;
    for (const FreeBlockArea& area : areas) {
        if (area.m_numBlocks == 0) continue;  // a manager that places nothing itself moves nothing
        if (block > 0xFFFFFFFFll || !m_file->reallocateFileRange(static_cast<std::uint32_t>(block), area)) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::reAllocate", L"ERROR : reallocateFileRange() error\n");
            return kReallocateFailed;
        }
        block += area.m_numBlocks;
    }
    std::list<FreeBlockArea> now;
    if (!m_file->getFileAllocationAll(now)) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::reAllocate", L"ERROR : getFileAllocationAll() error\n");
        return kAllocationReadFailed;
    }
    // The list is replaced by what the file itself reports, and the size is summed again from it,
    // because the moved blocks no longer lie where allocate noted them.
    m_allocationList = std::move(now);
    m_fileAllocatedSize = 0;
    for (const FreeBlockArea& area : m_allocationList) m_fileAllocatedSize += bytesOf(area);
    return 0;
}

// Translates a byte range of the file into disc areas by walking m_allocationList in file order.
// With areas {1, 100, 32} and {1, 500, 64}, start 20480 and size 61440 want 30 blocks from block
// 10: the first gives {1, 110, 22}, the second {1, 500, 8}. Pieces are appended to out, and a
// range reaching past the allocation yields fewer blocks than asked for.
void UserDataFileIOImpl::getAllocatedArea(std::int64_t start, std::int64_t size, std::list<FreeBlockArea>& out) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::getAllocatedArea", 1, L"start_pointer=%lld, size=%lld, fileAllocatedSize=%lld",
               static_cast<long long>(start), static_cast<long long>(size), static_cast<long long>(m_fileAllocatedSize));
    if (start < 0 || size <= 0) return;
    std::int64_t left = size / kBlock + ((size % kBlock) ? 1 : 0);  // blocks still wanted
    std::int64_t at = 0;                                              // file offset of the area's first block
    for (const FreeBlockArea& area : m_allocationList) {
        const std::int64_t end = at + bytesOf(area);
        if (left > 0 && end > start) {
            // Only the area holding start is entered part-way; later ones begin at or after it and
            // are used from their first block.
            const std::int64_t skip = start > at ? (start - at) / kBlock : 0;
            const std::int64_t take = std::min<std::int64_t>(area.m_numBlocks - skip, left);
            const FreeBlockArea piece{area.m_zoneId, static_cast<std::uint32_t>(area.m_startBlock + skip),
                                      static_cast<std::uint32_t>(take)};
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::getAllocatedArea", 1, L"zone=%d, startBlock=0x%X, numBlocks=0x%X",
                       static_cast<int>(piece.m_zoneId), piece.m_startBlock, piece.m_numBlocks);
            out.push_back(piece);
            left -= take;
        }
        at = end;
    }
}

// Returns a copy made while the lock is held, so the caller can walk it freely afterwards. The
// mutex is not recursive: a thread already holding userDataLock() must not call this.
std::list<FreeBlockArea> UserDataFileIOImpl::allocationList() {
    std::lock_guard<std::mutex> guard(userDataLock());
    return m_allocationList;
}

}  // namespace AnnulusFileIO
