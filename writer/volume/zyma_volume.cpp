/*
 * Reads the zone table and the space bitmaps of a disc volume through driver control codes and
 * turns them into lists of free block areas. Both searches fetch the zone table first, because it
 * gives the block count that sizes a zone's bitmap. The search by start block then takes defective
 * blocks out of the free ones and lets scanRuns() collect runs, while the other lists the free
 * units of zone 0. A set bit in an unallocated bitmap means a free block. Driver calls need the
 * handle set by openVolume() or attachHandle(), and their errors are kept in m_dwErrorCode.
 */
#include "writer/volume/zyma_volume.h"

#include <cstring>
#include "platform/discfs/discfs.h"
#include "writer/disc/volume_common.h"

namespace AnnulusFileIO {

namespace {

const wchar_t* const kFile = L"ZYMAVolume";
// A bitmap word whose 32 blocks are all free.
constexpr std::uint32_t kFull = 0xFFFFFFFFu;

// Rounds up to a multiple of 32: 32 stays 32, 33 becomes 64. The 64-bit type keeps block numbers
// near the 32-bit limit from wrapping to 0.
std::uint64_t align32(std::uint64_t block) { return (block + 31) & ~std::uint64_t{31}; }

// Holds a bare pointer into the wrapper's buffer, so the wrapper must outlive the reader.
class BitReader {
public:
    explicit BitReader(const ZYMAVolume::SpaceBitmapWrapper& b) : m_bits(b.bits()), m_length(b.length()) {}
    // Bytes past the end read as 0, which means not free, so a search that runs over the end finds
    // no space there.
    std::uint8_t byte(std::uint64_t i) const { return i < m_length ? m_bits[i] : 0; }
    // Put together low byte first whatever the host's byte order, so that bit k of word w is block
    // 32 * w + k, in line with bit().
    std::uint32_t word(std::uint64_t w) const {
        return std::uint32_t{byte(4 * w)} | std::uint32_t{byte(4 * w + 1)} << 8 | std::uint32_t{byte(4 * w + 2)} << 16 |
               std::uint32_t{byte(4 * w + 3)} << 24;
    }
    // The lowest bit comes first: block 10 is bit 2 of byte 1.
    bool bit(std::uint64_t n) const { return (byte(n / 8) >> (n % 8)) & 1u; }

private:
    const std::uint8_t* m_bits;
    std::uint64_t m_length;
};

// The first block at or after n, before end, that is not free; end when none is.
std::uint64_t firstUsed(const BitReader& r, std::uint64_t n, std::uint64_t end) {
    // Takes steps of 32 or 8 blocks where n is aligned and the whole step fits before end. From 33
    // in a free stretch it goes bit by bit to 40, by bytes to 64 and then by words.
    while (n < end) {
        if (n % 32 == 0 && n + 32 <= end && r.word(n / 32) == kFull) n += 32;
        else if (n % 8 == 0 && n + 8 <= end && r.byte(n / 8) == 0xFF) n += 8;
        else if (r.bit(n)) ++n;
        else return n;
    }
    return end;
}

// Swaps 1 and 2 and returns other numbers unchanged, by which the caller sees that a zone has no
// partner.
std::uint32_t otherRecordingZone(std::uint32_t zone) { return zone == 1 ? 2 : zone == 2 ? 1 : zone; }

// With two zones in the table just zone 1 is searched. Otherwise 1 and 2 are asked for, and the
// callers fail if either is absent from the table.
std::vector<std::uint32_t> recordingZones(const ZYMAVolume::ZoneInfo& zones) {
    if (zones.size() == 2) return {1};
    return {1, 2};
}

}  // namespace

ZYMAVolume::SpaceBitmapWrapper::SpaceBitmapWrapper(std::vector<std::uint8_t> buffer) : m_buffer(std::move(buffer)) {
    constexpr std::size_t head = sizeof(discfs::ZYMA_SPACE_BITMAP_HEAD);
    // Padding with zeros lets zoneId() and blocks() read their fields from a buffer that came in
    // too short.
    if (m_buffer.size() < head) m_buffer.resize(head, 0);
    // The driver's count is trusted only as far as the buffer reaches.
    const std::uint64_t room = m_buffer.size() - head;
    m_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(discfs::bitmapBytes(blocks()), room));
}

std::uint32_t ZYMAVolume::SpaceBitmapWrapper::zoneId() const {
    std::uint32_t id = 0;
    std::memcpy(&id, m_buffer.data(), 4);
    return id;
}

// The count follows the 4-byte zone id. It is cut to the number of bits behind the head, so scans
// that stop at blocks() stay inside the buffer.
std::uint32_t ZYMAVolume::SpaceBitmapWrapper::blocks() const {
    std::uint32_t blocks = 0;
    std::memcpy(&blocks, m_buffer.data() + 4, 4);
    const std::uint64_t room = (m_buffer.size() - sizeof(discfs::ZYMA_SPACE_BITMAP_HEAD)) * 8;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, room));
}

// A null path is treated as an empty one. On failure the previous handle stays in place.
bool ZYMAVolume::openVolume(const char* path) {
    std::uint32_t error = 0;
    const std::string root = volumeRootFor(path ? std::string(path) : std::string());
    VolumeHandle handle = discfs::Volume::open(root, error);
    if (!handle) {
        m_dwErrorCode = error;
        VOLUME_ERROR(kFile, L"ZYMAVolume::openVolume", L"ERROR: CreateFile(%s) error m_dwErrorCode = %08x\n",
                     root.c_str(), error);
        return false;
    }
    m_handle = handle;
    m_ownsHandle = true;
    return true;
}

void ZYMAVolume::attachHandle(const VolumeHandle& handle) {
    m_handle = handle;
    m_ownsHandle = false;
}

std::string ZYMAVolume::root() const { return m_handle ? m_handle->root() : std::string(); }

bool ZYMAVolume::getVolumeZoneInformation(ZoneInfo& zones) {
    discfs::MY_ZYMA_ZONE_INFORMATION_BUFFER info{};
    std::uint32_t returned = 0;
    const std::uint32_t error =
        m_handle ? m_handle->control(discfs::ZYMACTL_GET_VOLUME_ZONE_INFORMATION, nullptr, 0, &info, sizeof info, returned)
                 : discfs::kErrorInvalidHandle;
    if (error) {
        m_dwErrorCode = error;
        return false;
    }
    // Cleared once the driver has answered, so a failed call leaves the caller's map as it was. At
    // most three entries are read, even if the driver counts more.
    zones.clear();
    for (std::uint32_t i = 0; i < info.TotalZoneCount && i < 3; ++i)
        zones[info.Zones[i].ZoneId] = info.Zones[i].NumberOfBlocks;
    return true;
}

// Uses m_handle without a check: callers test it themselves or have already got the zone table
// through it. On failure the result is null and m_dwErrorCode is set.
template <typename Info>
std::shared_ptr<Info> ZYMAVolume::readBitmap(std::uint32_t code, std::uint32_t zoneId, std::uint32_t blocks) {
    // No medium has zones this large; a count beyond it would only size a huge buffer.
    if (blocks > discfs::kMaxZoneBlocks) {
        m_dwErrorCode = discfs::kErrorInvalidData;
        return nullptr;
    }
    std::vector<std::uint8_t> buffer(std::size_t{discfs::bitmapBytes(blocks)} + 16);
    std::uint32_t returned = 0;
    const std::uint32_t error =
        m_handle->control(code, &zoneId, sizeof zoneId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), returned);
    if (error) {
        m_dwErrorCode = error;
        return nullptr;
    }
    return std::make_shared<Info>(std::move(buffer));
}

// Bitmaps fetched before a failure stay in the map, so use it only when the result is true.
bool ZYMAVolume::getUnAllocatedInfo(const ZoneInfo& zones, UnAllocatedMap& bitmaps) {
    if (!m_handle) return false;
    for (std::uint32_t zone : recordingZones(zones)) {
        const auto it = zones.find(zone);
        if (it == zones.end()) {
            VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedInfo",
                         L"ERROR: ZYMAVolume::getUnAllocatedInfo : ZYMACTL_GET_VOLUME_ZONE_INFORMATION error TotalZoneCount = %08x\n",
                         static_cast<unsigned>(zones.size()));
            return false;
        }
        auto bitmap = readBitmap<UnAllocatedInfo>(discfs::ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP, zone, it->second);
        if (!bitmap) {
            VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedInfo",
                         L"ERROR: ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP error m_dwErrorCode = %08x\n", m_dwErrorCode);
            return false;
        }
        bitmaps[zone] = bitmap;
    }
    return true;
}

// Bitmaps are appended without a key; the caller pairs them with the free ones by their zone id.
bool ZYMAVolume::getDefectInfo(const ZoneInfo& zones, DefectList& defects) {
    if (!m_handle) return false;
    for (std::uint32_t zone : recordingZones(zones)) {
        const auto it = zones.find(zone);
        if (it == zones.end()) {
            VOLUME_ERROR(kFile, L"ZYMAVolume::getDefectInfo",
                         L"ERROR: ZYMAVolume::getUnAllocatedSpace : ZYMACTL_GET_VOLUME_ZONE_INFORMATION error TotalZoneCount = %08x\n",
                         static_cast<unsigned>(zones.size()));
            return false;
        }
        auto bitmap = readBitmap<DefectInfo>(discfs::ZYMACTL_GET_DEFECTED_SPACE_BITMAP, zone, it->second);
        if (!bitmap) {
            VOLUME_ERROR(kFile, L"ZYMAVolume::getDefectInfo",
                         L"ERROR: ZYMAVolume::getDefectInfo : ZYMACTL_GET_DEFECTED_SPACE_BITMAP error ulZoneId=%u m_dwErrorCode = %08x\n",
                         zone, m_dwErrorCode);
            return false;
        }
        defects.push_back(bitmap);
    }
    return true;
}

// A run starts at a wholly free word, on a multiple of 32, but may end at any block. end is the
// first block not searched, and 0 or a value past the zone means the zone's end. start is rounded
// up to the next word.
void ZYMAVolume::scanRuns(const SpaceBitmapWrapper& bitmap, std::uint32_t start, std::uint32_t end, AreaList& runs) {
    const BitReader r(bitmap);
    const std::uint64_t stop = (end == 0 || end > bitmap.blocks()) ? bitmap.blocks() : end;
    const std::uint32_t zone = bitmap.zoneId();
    std::uint64_t b = align32(start);
    while (b < stop) {
        std::uint64_t w = b / 32;
        while (w * 32 < stop && r.word(w) != kFull) ++w;
        if (w * 32 >= stop) return;
        const std::uint64_t runStart = w * 32;
        // The area stops right behind the run's first block, so there is nothing left for
        // firstUsed to search.
        if (runStart + 1 >= stop) {
            runs.push_back({zone, static_cast<std::uint32_t>(runStart), 1});
            return;
        }
        const std::uint64_t used = firstUsed(r, runStart + 1, stop);
        runs.push_back({zone, static_cast<std::uint32_t>(runStart), static_cast<std::uint32_t>(used - runStart)});
        if (used >= stop) return;
        // With blocks 32 to 99 free and 100 used, the run is start 32 with 68 blocks and the
        // search goes on at align32(101) = 128. The skipped word holds a used block, so no run
        // could start there.
        b = align32(used + 1);
    }
}

bool ZYMAVolume::getUnAllocatedSpace(std::uint32_t startBlock, std::uint32_t zoneId, AreaList& runs) {
    ZoneInfo zones;
    if (!getVolumeZoneInformation(zones)) {
        VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedSpace",
                     L"ERROR: ZYMAVolume::getUnAllocatedSpace : ZYMACTL_GET_VOLUME_ZONE_INFORMATION error m_dwErrorCode = %08x\n",
                     m_dwErrorCode);
        return false;
    }
    if (zones.size() < 2) return false;
    const auto zone = zones.find(zoneId);
    if (zone == zones.end()) return false;
    const bool threeZones = zones.size() > 2;
    // A start past the zone's end wraps to block 0, of the other recording zone if there are three
    // zones.
    if (startBlock >= zone->second) {
        startBlock = 0;
        if (threeZones) zoneId = otherRecordingZone(zoneId);
    }
    // The third field is used here as the end block for scanRuns, not as a count. With three
    // zones, zone 1 and start 64, the order is zone 1 from 64 to its end, all of zone 2, then zone
    // 1 from 0 to 64.
    std::vector<FreeBlockArea> areas{{zoneId, startBlock, 0}};
    if (threeZones && otherRecordingZone(zoneId) != zoneId) areas.push_back({otherRecordingZone(zoneId), 0, 0});
    if (startBlock != 0) areas.push_back({zoneId, 0, startBlock});

    UnAllocatedMap bitmaps;
    DefectList defects;
    if (!getUnAllocatedInfo(zones, bitmaps) || !getDefectInfo(zones, defects)) return false;
    // A set defect bit clears the free bit: 0xFF with defects 0x04 leaves 0xFB. This must come
    // before scanRuns, or runs would include bad blocks. Zone and length must match, as one index
    // walks both bitmaps.
    for (const auto& defect : defects) {
        for (auto& [id, free] : bitmaps) {
            if (free->zoneId() != defect->zoneId() || free->length() != defect->length() || free->length() == 0) continue;
            for (std::uint32_t i = 0; i < free->length(); ++i) free->bits()[i] &= static_cast<std::uint8_t>(~defect->bits()[i]);
        }
    }
    for (const FreeBlockArea& area : areas) {
        const auto it = bitmaps.find(area.m_zoneId);
        if (it != bitmaps.end()) scanRuns(*it->second, area.m_startBlock, area.m_numBlocks, runs);
    }
    return true;
}

// Neighbouring units are not joined: 64 free blocks from block 0 give two entries, at 0 and 32.
bool ZYMAVolume::getUnAllocatedSpace(AreaList& units) {
    ZoneInfo zones;
    if (!getVolumeZoneInformation(zones)) {
        VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedSpace",
                     L"ERROR: ZYMACTL_GET_VOLUME_ZONE_INFORMATION error m_dwErrorCode = %08x\n", m_dwErrorCode);
        return false;
    }
    const auto zone = zones.find(0);
    if (zone == zones.end()) {
        VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedSpace",
                     L"ERROR: ZYMACTL_GET_VOLUME_ZONE_INFORMATION error TotalZoneCount = %08x\n",
                     static_cast<unsigned>(zones.size()));
        return false;
    }
    const auto bitmap = readBitmap<UnAllocatedInfo>(discfs::ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP, 0, zone->second);
    if (!bitmap) {
        VOLUME_ERROR(kFile, L"ZYMAVolume::getUnAllocatedSpace",
                     L"ERROR: ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP error m_dwErrorCode = %08x\n", m_dwErrorCode);
        return false;
    }
    const BitReader r(*bitmap);
    // The division drops a tail of less than four bytes, which could not hold a whole unit.
    for (std::uint64_t w = 0; w < bitmap->length() / 4; ++w)
        if (r.word(w) == kFull) units.push_back({0, static_cast<std::uint32_t>(w * 32), 32});
    return true;
}

bool ZYMAVolume::writeOnce() const { return m_handle && ZymaCtrlVolume::writeOnceOf(m_handle->root()); }

bool ZYMAVolume::markVolumeDirty(unsigned char fsFlushPolicy) {
    // A volume that is not write-once needs no mark: nothing is sent and the call succeeds.
    // Without a handle the code goes on and reports an invalid handle.
    if (m_handle && !ZymaCtrlVolume::writeOnceOf(m_handle->root())) return true;
    const std::uint8_t input[4] = {fsFlushPolicy, 0, 0, 0};
    std::uint32_t returned = 0;
    const std::uint32_t error = m_handle ? m_handle->control(discfs::ZYMACTL_MARK_VOLUME_DIRTY, input, sizeof input,
                                                             nullptr, 0, returned)
                                         : discfs::kErrorInvalidHandle;
    if (error) {
        m_dwErrorCode = error;
        VOLUME_ERROR(kFile, L"ZYMAVolume::markVolumeDirty", L"ERROR: ZYMACTL_MARK_VOLUME_DIRTY error m_dwErrorCode = %08x\n",
                     error);
        return false;
    }
    VOLUME_LOG(kFile, L"ZYMAVolume::markVolumeDirty", 1, L"ZYMACTL_MARK_VOLUME_DIRTY FsFlushPolicy=%u\n",
               unsigned{fsFlushPolicy});
    return true;
}

}  // namespace AnnulusFileIO
