/*
 * Plans where the next write on a volume goes and hands out blocks from that plan. initialize must
 * come first: it finds a start after the last clip or the previous user-data area, reads the free
 * runs from there and filters them into m_blockInfoList. takeBlocks then reserves from the entry
 * at m_current, nextBlock moves on, and reReadUSB rebuilds the list from the remembered start. The
 * last-clip and previous-area positions are shared by the whole process and tied to a volume root;
 * the block list and search state belong to one manager and its m_lock.
 */
#include "writer/volume/usb_manager.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include "writer/volume/calc_recordable_frame.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/zyma_file.h"

namespace AnnulusFileIO {

namespace {

const wchar_t* const kFile = L"USBManagerRE";
constexpr std::uint32_t kReadFailed = 0x81000006;
constexpr std::uint32_t kLastClipOpen = 0x82000024;
constexpr std::uint32_t kLastClipAllocation = 0x82000025;
constexpr std::int64_t kTeskAnnulus = 16384;
constexpr std::int64_t kAnnulus = 8608;
constexpr std::int64_t kFactor = 15;

// Rounds up to a whole 32-block unit: 1500 becomes 1504, and 1504 stays. The 64-bit argument keeps
// the + 31 from wrapping for blocks near the 32-bit limit.
std::uint64_t align32(std::uint64_t block) { return (block + 31) & ~std::uint64_t{31}; }
std::uint32_t clamp32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); }
std::uint64_t endOf(const FreeBlockArea& a) { return std::uint64_t{a.m_startBlock} + a.m_numBlocks; }

// A position with the volume it was taken on; writers on several volumes may set them at once.
struct Record {
    USBManager::Position position;
    std::string root;
};
struct Records {
    std::mutex lock;
    Record lastClip, prevArea;
};

Records& records() {
    // Built on first use and kept for the life of the process, so positions outlive the managers
    // that stored them.
    static Records r;
    return r;
}

void store(Record Records::*which, const USBManager::Position& position, const std::string& root) {
    Records& r = records();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Position and root change together under the lock, so on() cannot pair one volume's position
    // with another's root.
    r.*which = {position, root};
}

// Another volume's position (one the process kept from a volume used before) is none here; one
// stored without a volume applies to any.
USBManager::Position on(Record Records::*which, const std::string& root) {
    Records& r = records();
    const std::lock_guard<std::mutex> guard(r.lock);
    const Record& record = r.*which;
    return record.root.empty() || record.root == root ? record.position : USBManager::Position{};
}

// Ignores the root, unlike on(): the caller gets the last stored position, whichever volume it
// came from.
USBManager::Position latest(Record Records::*which) {
    Records& r = records();
    const std::lock_guard<std::mutex> guard(r.lock);
    return (r.*which).position;
}

}  // namespace

void USBManager::getDefaultParam(AnnulusParam& out, int writeKind, int clipType, bool teskWriting) {
    out.marginFactor = kFactor;
    // Clip type 1 is TESK whatever the flag says, type 0 follows the flag, and other types are not
    // TESK.
    const bool tesk = clipType == 1 || (clipType == 0 && teskWriting);
    out.maxAnnulusSize = tesk ? kTeskAnnulus : kAnnulus;
    VOLUME_LOG(L"USBManager", L"USBManager::getDefaultParam", 1,
               tesk ? L"clip_type=%d, isWritingTESK=%s, maxAnnulusSize=%lld (TESK)"
                    : L"clip_type=%d, isWritingTESK=%s, maxAnnulusSize=%lld (not TESK)",
               clipType, teskWriting ? "true" : "false", static_cast<long long>(out.maxAnnulusSize));
    if (writeKind == kWriteUserData) {
        out.discMargin = 0;
        return;
    }
    // The margin stays 0 if the reference cannot be had or the calculator rejects it; neither
    // makes the call fail.
    out.discMargin = 0;
    const auto reference = CalcRecordableFrame::CodecSpecificInfo::fromOperatingPointType(3);
    if (!reference) {
        VOLUME_LOG(L"USBManager", L"USBManager::getDefaultParam", 3, L"invalid refOP ?:(%d)", 3);
    } else {
        CalcRecordableFrame calc;
        std::int32_t status = 0;
        try {
            calc.setCodecSpecificInfo(&*reference, &status);
            out.discMargin = calc.getNonRubAlignedAnnulusSize() * out.marginFactor;
        } catch (const CalcRecordableFrame::ParamErrorException&) {
            out.discMargin = 0;
        }
    }
    VOLUME_LOG(L"USBManager", L"USBManager::getDefaultParam", 1, L"discMargin=%lld, maxAnnulusSize*15=%lld",
               static_cast<long long>(out.discMargin), static_cast<long long>(out.maxAnnulusSize * kFactor));
}

std::shared_ptr<USBManager> USBManager::create(const std::shared_ptr<ZYMAVolume>& volume, int writeKind) {
    return std::make_shared<USBManagerRE>(volume, writeKind);
}

// Saturates instead of overflowing: 3584 gives 7340032, a negative count gives 0, and a count of
// kUnlimited / 2048 or more gives kUnlimited.
std::int64_t USBManager::blocksToBytes(std::int64_t blocks) {
    if (blocks < 0) return 0;
    if (blocks >= kUnlimited / 2048) return kUnlimited;
    return blocks * 2048;
}

std::uint32_t USBManager::initialize(const AnnulusParam& params, const std::string&, const std::string&) {
    m_params = params;
    return 0;
}

USBManager::Position USBManager::lastClipPosition() { return latest(&Records::lastClip); }
USBManager::Position USBManager::prevUserDataComponentArea() { return latest(&Records::prevArea); }
void USBManager::setPrevUserDataComponentArea(const FreeBlockArea& area, const std::string& volumeRoot) {
    store(&Records::prevArea, {true, area.m_zoneId, area.m_startBlock, area.m_numBlocks}, volumeRoot);
}
void USBManager::resetPositionsForTest() {
    store(&Records::lastClip, {}, {});
    store(&Records::prevArea, {}, {});
}

USBManagerRE::USBManagerRE(std::shared_ptr<ZYMAVolume> volume, int writeKind)
    : m_volume(std::move(volume)), m_writeKind(writeKind) {}

std::uint32_t USBManagerRE::initialize(const AnnulusParam& params, const std::string& clipFolder,
                                       const std::string& lastClipName) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_params = params;
    m_clipFolder = clipFolder;
    m_lastClip = lastClipName;
    // Cleared before the first step that can fail, so after an error no runs of an earlier plan
    // are left to hand out.
    m_blockInfoList.clear();
    m_current = 0;
    m_searchZone = 1;
    m_searchBlock = 0;
    if (const std::uint32_t result = serchStartPosition()) return result;
    // Read after serchStartPosition, so for user data and components the previous area overrides
    // the position after the last clip. An area of 32 blocks at 5000 ends at 5032, and the search
    // then starts at 5056.
    const Position prev = on(&Records::prevArea, volumeRoot());
    if ((m_writeKind == kWriteUserData || m_writeKind == kWriteComponent) && prev.valid) {
        m_searchZone = prev.zone;
        m_searchBlock = clamp32(align32(std::uint64_t{prev.startBlock} + prev.numBlocks));
    }
    // Kept apart from the search position: updatePrevAnnulusWriteEndPosition may move this one for
    // the next reReadUSB, while checkPosition goes on comparing with the original.
    m_rememberedStart = {m_searchZone, m_searchBlock, 0};
    ZYMAVolume::AreaList runs;
    if (const std::uint32_t result = readRuns(runs)) return result;
    buildBlockList(runs);
    return 0;
}

std::uint32_t USBManagerRE::readRuns(ZYMAVolume::AreaList& runs) {
    if (!m_volume || !m_volume->getUnAllocatedSpace(m_rememberedStart.m_startBlock, m_rememberedStart.m_zoneId, runs))
        return kReadFailed;
    return 0;
}

// Starts over with fresh entries, so block reservations made in the old list are forgotten. A
// write kind other than clip, user data or component leaves the list empty.
void USBManagerRE::buildBlockList(const ZYMAVolume::AreaList& runs) {
    m_blockInfoList.clear();
    m_current = 0;
    if (m_writeKind == kWriteClip) saveSpaceInfoClip(runs);
    else if (m_writeKind == kWriteUserData || m_writeKind == kWriteComponent) saveSpaceInfoUserDataComponent(runs);
    dump();
}

std::uint32_t USBManagerRE::serchStartPosition() {
    // Without a last clip the search starts at zone 1, block 0, and the shared last-clip record is
    // left as it was.
    if (m_lastClip.empty()) {
        m_searchZone = 1;
        m_searchBlock = 0;
        return 0;
    }
    ZYMAVolume::ZoneInfo zones;
    if (!m_volume || !m_volume->getVolumeZoneInformation(zones)) {
        VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 3,
                   L"WARNING : USBManagerRE::serchStartPosition() getVolumeZoneInformation error\n");
        return kReadFailed;
    }
    std::list<FreeBlockArea> video, sub;
    const std::string base = m_clipFolder + m_lastClip + "\\" + m_lastClip;
    const struct {
        const char* suffix;
        std::list<FreeBlockArea>& areas;
        const wchar_t* openError;
        const wchar_t* allocationError;
    } files[] = {
        {"V01.MXF", video, L"WARNING : USBManagerRE::serchStartPosition() LastClip openFile error\n",
         L"WARNING : USBManagerRE::serchStartPosition() LastClip getFileAllocationAll error\n"},
        {"S01.MXF", sub, L"WARNING : USBManagerRE::serchStartPosition() substream openFile error\n",
         L"WARNING : USBManagerRE::serchStartPosition() substream getFileAllocationAll error\n"},
    };
    for (const auto& f : files) {
        ZYMAFile file(0);
        // The disc layout written here has no sub-stream file: the video file alone places the start.
        std::error_code ec;
        if (&f.areas == &sub && !std::filesystem::exists(nativePath(widePath(base + f.suffix)), ec)) {
            VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 1, L"## LastClip has no substream file");
            break;
        }
        if (!file.openFile(base + f.suffix)) {
            VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 3, f.openError);
            return kLastClipOpen;
        }
        if (!file.getFileAllocationAll(f.areas)) {
            VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 3, f.allocationError);
            return kLastClipAllocation;
        }
        // video.front() below relies on this: a file without any area ends the search with an
        // error.
        if (f.areas.empty()) {
            VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 3,
                       L"WARNING : USBManagerRE::serchStartPosition() LastClip area None");
            return kLastClipAllocation;
        }
    }
    // The default position is the end of the first video area, rounded up: 500 blocks at 1000 end
    // at 1500 and give 1504.
    const FreeBlockArea& first = video.front();
    std::uint32_t zone = first.m_zoneId;
    std::uint32_t block = clamp32(align32(endOf(first)));
    // With three or more areas in both files, the last but one video area is compared with the
    // last sub-stream area. If the sub-stream area follows it directly, or starts at block 0 while
    // the video area reaches its zone's end, the default stands. Otherwise the position moves to
    // the end of that video area.
    if (video.size() >= 3 && sub.size() >= 3) {
        const FreeBlockArea v = *std::prev(video.end(), 2);
        const FreeBlockArea& s = sub.back();
        const auto z = zones.find(v.m_zoneId);
        const bool toZoneEnd = z != zones.end() && endOf(v) == z->second && s.m_startBlock == 0;
        const bool followsV = s.m_zoneId == v.m_zoneId && s.m_startBlock == endOf(v);
        if (!toZoneEnd && !followsV) {
            zone = v.m_zoneId;
            block = clamp32(align32(endOf(v)));
        }
    }
    store(&Records::lastClip, {true, zone, block, 0}, volumeRoot());
    m_searchZone = zone;
    m_searchBlock = block;
    VOLUME_LOG(kFile, L"USBManagerRE::serchStartPosition", 1, L"## LastClip next position : m_zoneId=%d, m_startBlock=0x%X",
               static_cast<int>(zone), block);
    return 0;
}

void USBManagerRE::addAreaToBlockList(const FreeBlockArea& area) {
    // A misaligned start is only logged; the area is listed all the same.
    if (area.m_startBlock % 32 != 0)
        VOLUME_LOG(kFile, L"USBManagerRE::addAreaToBlockList", 3,
                   L"## addAreaToBlockList() : Align error! (zone=%d, startBlock=0x%X, numBlocks=0x%X)",
                   static_cast<int>(area.m_zoneId), area.m_startBlock, area.m_numBlocks);
    m_blockInfoList.push_back({area, 0});
}

void USBManagerRE::saveSpaceInfoClip(const ZYMAVolume::AreaList& runs) {
    bool taken = false;
    for (const FreeBlockArea& run : runs) {
        VOLUME_LOG(kFile, L"USBManagerRE::saveSpaceInfoClip", 1, L"m_startBlock=0x%X, m_zoneId=%d, m_numBlocks=%d",
                   run.m_startBlock, static_cast<int>(run.m_zoneId), static_cast<int>(run.m_numBlocks));
        // The first area only has to hold one annulus; later ones must be worth the jump.
        const bool firstArea = !m_prevAnnulusWritePosition && !taken;
        // With 8608 blocks per annulus the first area needs 8608 blocks and later ones 129120.
        // Once checkPosition has recorded a position, the first area has to meet the larger size
        // as well.
        const std::int64_t need = firstArea ? m_params.maxAnnulusSize : kFactor * m_params.maxAnnulusSize;
        const bool add = std::int64_t{run.m_numBlocks} >= need;
        VOLUME_LOG(kFile, L"USBManagerRE::saveSpaceInfoClip", 1, L"isAdd?=%ls", add ? L"Add" : L"Not");
        if (!add) continue;
        addAreaToBlockList(run);
        // Set only here, so a run that was too small does not use up the lower limit for the first
        // area.
        taken = true;
    }
}

// Gives the zone 2 area that calcL1Address works out for the first blocks after the last clip, at
// most 15 annuli of them. There is none unless a run starts exactly at the last-clip position and
// lies in zone 1.
std::optional<FreeBlockArea> USBManagerRE::setupWriteProtectionArea(const ZYMAVolume::AreaList& runs) {
    const Position last = on(&Records::lastClip, volumeRoot());
    std::optional<FreeBlockArea> area;
    if (last.valid) {
        const std::int64_t reserve = kFactor * m_params.maxAnnulusSize;
        for (const FreeBlockArea& run : runs) {
            if (run.m_zoneId != last.zone || run.m_startBlock != last.startBlock) continue;
            if (run.m_zoneId == 1)
                area = calcL1Address(run.m_startBlock,
                                     static_cast<std::uint32_t>(std::min<std::int64_t>(reserve, run.m_numBlocks)));
            break;
        }
    }
    VOLUME_LOG(kFile, L"USBManagerRE::setupWriteProtectionArea", 1, L"setupWriteProtectionArea() result=%s",
               area ? "true" : "false");
    return area;
}

void USBManagerRE::saveSpaceInfoUserDataComponent(const ZYMAVolume::AreaList& runs) {
    const std::int64_t required = m_params.maxAnnulusSize * m_params.marginFactor;
    const std::int64_t reserve = kFactor * m_params.maxAnnulusSize;
    const std::optional<FreeBlockArea> guard = setupWriteProtectionArea(runs);
    const Position last = on(&Records::lastClip, volumeRoot());
    const Position prev = on(&Records::prevArea, volumeRoot());
    bool firstRun = true;
    for (const FreeBlockArea& run : runs) {
        const bool isFirst = firstRun;
        // Cleared before any continue, so only the first run in the list can count as the
        // continuation below.
        firstRun = false;
        FreeBlockArea take = run;
        if (std::int64_t{run.m_numBlocks} >= required) {
            if (last.valid && run.m_zoneId == last.zone && run.m_startBlock == last.startBlock) {
                VOLUME_LOG(kFile, L"USBManagerRE::saveSpaceInfoUserDataComponent", 1,
                           L"## find !! LastClip continuousness Area");
                // Room right after the last clip stays free for the next clip.
                if (std::int64_t{run.m_numBlocks} < required + reserve) continue;
                // With 8608-block annuli, a run of 300000 blocks at 3200 is offered as 170880
                // blocks at 132320.
                take.m_startBlock = clamp32(run.m_startBlock + static_cast<std::uint64_t>(reserve));
                take.m_numBlocks = static_cast<std::uint32_t>(run.m_numBlocks - reserve);
            }
        } else {
            // A small run only continues the previous user-data or component area.
            const bool continues = isFirst && prev.valid && run.m_zoneId == prev.zone &&
                                   run.m_startBlock == align32(std::uint64_t{prev.startBlock} + prev.numBlocks);
            if (!continues) continue;
        }
        // Both areas are half-open, so areas that merely touch do not overlap. With a take of
        // blocks 0 to 9999 and a guard of 4000 to 5009, the list gets 4000 blocks at 0 and 4976 at
        // 5024. The pieces are not measured against required again.
        if (guard && guard->m_zoneId == take.m_zoneId && take.m_startBlock < endOf(*guard) &&
            guard->m_startBlock < endOf(take)) {
            if (take.m_startBlock < guard->m_startBlock)
                addAreaToBlockList({take.m_zoneId, take.m_startBlock, guard->m_startBlock - take.m_startBlock});
            const std::uint64_t after = align32(endOf(*guard));
            if (after < endOf(take))
                addAreaToBlockList({take.m_zoneId, static_cast<std::uint32_t>(after),
                                    static_cast<std::uint32_t>(endOf(take) - after)});
        } else {
            addAreaToBlockList(take);
        }
    }
}

// Maps a run to a zone 2 area whose addresses fall as the input rises, so the run's last block
// gives the area's start. r widens the area at both ends by an amount that depends on the
// position. For 129120 blocks at 0, last is 129119 and r(4035) is 1118, so end is 23554883, while
// begin is cut to 23644160. The result starts at block 11138883 and has 89278 blocks.
FreeBlockArea USBManagerRE::calcL1Address(std::uint32_t start, std::uint32_t count) {
    constexpr std::int64_t kTop = 23685120, kLow = 12416000, kHigh = 23644160;
    const std::int64_t s = start;
    const std::int64_t last = s + std::int64_t{count} - 1;
    auto units = [](std::int64_t x) { return x / 32 + ((x % 32) ? 1 : 0); };
    auto r = [](std::int64_t u) {
        const double d = static_cast<double>(u);
        return static_cast<std::int64_t>(0.0084 * d - 2e-10 * d * d + 1084.3);
    };
    const std::int64_t end = std::clamp(kTop - r(units(last)) - last, kLow, kHigh);
    const std::int64_t begin = std::clamp(r(units(s)) - s + kTop, kLow, kHigh);
    const FreeBlockArea area{2, static_cast<std::uint32_t>(end - kLow),
                             static_cast<std::uint32_t>(std::max<std::int64_t>(begin - end + 1, 0))};
    VOLUME_LOG(kFile, L"USBManagerRE::calcL1Address", 1, L"## WriteProtectionArea: zone=%d, startBlock=0x%X, numBlocks=0x%X",
               static_cast<int>(area.m_zoneId), area.m_startBlock, area.m_numBlocks);
    return area;
}

void USBManagerRE::dump() {
    for (std::size_t i = 0; i < m_blockInfoList.size(); ++i) {
        const BlockInfo& b = m_blockInfoList[i];
        const int n = static_cast<int>(i);
        VOLUME_LOG(kFile, L"USBManagerRE::dump", 1, L"m_blockInfoList[%d]->m_deviceFreeBlockArea.m_zoneId=%u\n", n,
                   b.m_deviceFreeBlockArea.m_zoneId);
        VOLUME_LOG(kFile, L"USBManagerRE::dump", 1, L"m_blockInfoList[%d]->m_deviceFreeBlockArea.m_startBlock=%u\n", n,
                   b.m_deviceFreeBlockArea.m_startBlock);
        VOLUME_LOG(kFile, L"USBManagerRE::dump", 1, L"m_blockInfoList[%d]->m_deviceFreeBlockArea.m_numBlocks =%u\n", n,
                   b.m_deviceFreeBlockArea.m_numBlocks);
        VOLUME_LOG(kFile, L"USBManagerRE::dump", 1, L"m_blockInfoList[%d]->m_reservBlocks =%u\n", n, b.m_reservBlocks);
    }
}

std::uint32_t USBManagerRE::reReadUSB() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    VOLUME_LOG(kFile, L"USBManagerRE::reReadUSB", 1, L"zoneId=%d startBlock=0x%X", static_cast<int>(m_rememberedStart.m_zoneId),
               m_rememberedStart.m_startBlock);
    ZYMAVolume::AreaList runs;
    // A failed read returns before the rebuild, so the old list and its reservations stay in use.
    if (const std::uint32_t result = readRuns(runs)) return result;
    buildBlockList(runs);
    return 0;
}

std::int64_t USBManagerRE::getRemainingSize() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    // Write-once media are not measured by their block list.
    if (m_volume && m_volume->writeOnce()) return kUnlimited;
    std::int64_t free = 0;
    for (std::size_t i = m_current; i < m_blockInfoList.size(); ++i) free += m_blockInfoList[i].freeBlocks();
    return std::max<std::int64_t>(free - m_params.discMargin, 0);
}

// The pointer leads into m_blockInfoList and goes stale when the list is rebuilt, so callers hold
// m_lock while they use it.
BlockInfo* USBManagerRE::current() {
    return m_current < m_blockInfoList.size() ? &m_blockInfoList[m_current] : nullptr;
}

bool USBManagerRE::chkCurrentBlockEmpty(std::int64_t size) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    const BlockInfo* cur = current();
    if (!cur) {
        VOLUME_LOG(kFile, L"USBManagerRE::chkCurrentBlockEmpty", 1, L"getCurrentBlock NULL");
        return true;
    }
    // A result of true means too little room for size, not that nothing is free; having no current
    // entry counts as too little as well.
    if (std::int64_t{cur->freeBlocks()} >= size) return false;
    VOLUME_LOG(kFile, L"USBManagerRE::chkCurrentBlockEmpty", 1, L" pCur->getFreeBlocks() %u size %lld", cur->freeBlocks(),
               static_cast<long long>(size));
    return true;
}

bool USBManagerRE::chkCurrentBlockEmpty() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    const BlockInfo* cur = current();
    if (!cur) {
        VOLUME_LOG(kFile, L"USBManagerRE::chkCurrentBlockEmpty", 1, L"getCurrentBlock NULL");
        return true;
    }
    if (std::int64_t{cur->freeBlocks()} >= m_params.maxAnnulusSize) return false;
    VOLUME_LOG(kFile, L"USBManagerRE::chkCurrentBlockEmpty", 1, L" pCur->getFreeBlocks() %u m_maxAnnulusSize %u",
               cur->freeBlocks(), static_cast<unsigned>(m_params.maxAnnulusSize));
    return true;
}

bool USBManagerRE::nextBlock() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    // On the last entry m_current stays put, so that entry remains usable. Adding 1 on the left
    // also keeps an empty list from wrapping size() - 1.
    if (m_current + 1 >= m_blockInfoList.size()) return false;
    ++m_current;
    return true;
}

bool USBManagerRE::requestBlock(std::uint32_t, FreeBlockArea&) { return true; }

bool USBManagerRE::checkPosition(const FreeBlockArea& area) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    auto beforeStart = [this](const FreeBlockArea& a) {
        return a.m_zoneId == m_searchZone && a.m_startBlock < m_searchBlock;
    };
    // Only the first area that falls before the search start in the same zone gives true. With a
    // search start of zone 1, block 1504, an area at block 320 is recorded and accepted, and a
    // later one at 640 gives false.
    if (!beforeStart(area) || (m_prevAnnulusWritePosition && beforeStart(*m_prevAnnulusWritePosition))) return false;
    m_prevAnnulusWritePosition = area;
    return true;
}

std::uint32_t USBManagerRE::getCurrentFreeBlocks() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    const BlockInfo* cur = current();
    return cur ? cur->freeBlocks() : 0;
}

// Widened before the product, since 2097152 blocks already make 4294967296 bytes.
std::uint64_t USBManagerRE::getCurrentFreeBytes() { return std::uint64_t{getCurrentFreeBlocks()} * 2048; }

bool USBManagerRE::isLeftOfMinimumFreeSpace(std::uint32_t neededBlocks, std::uint32_t& insufficientBlocks) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    const BlockInfo* cur = current();
    const std::uint32_t free = cur ? cur->freeBlocks() : 0;
    const bool last = m_current + 1 >= m_blockInfoList.size();
    // False comes only when another entry is left to move to: 8000 free of 8608 needed then
    // reports 608. On the last entry, or with an empty list, the answer is true even if room is
    // short, and insufficientBlocks is not set.
    if (free >= neededBlocks || !last) return true;
    insufficientBlocks = neededBlocks - free;
    VOLUME_LOG(kFile, L"USBManagerRE::isLeftOfMinimumFreeSpace", 3,
               L"to writing annulus, there is not enough free space. insufficientBlocks=%u", insufficientBlocks);
    return false;
}

void USBManagerRE::updatePrevAnnulusWriteEndPosition() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (!m_prevAnnulusWritePosition) return;
    // Takes effect at the next reReadUSB, which reads the free runs from here.
    m_rememberedStart = {m_prevAnnulusWritePosition->m_zoneId, m_prevAnnulusWritePosition->m_startBlock, 0};
    VOLUME_LOG(kFile, L"USBManagerRE::updatePrevAnnulusWriteEndPosition", 1, L"prev : zoneId=%d startBlock=0x%X",
               static_cast<int>(m_rememberedStart.m_zoneId), m_rememberedStart.m_startBlock);
}

bool USBManagerRE::takeBlocks(std::uint32_t blocks, FreeBlockArea& area) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    BlockInfo* cur = current();
    // All or nothing from the current entry: too little room leaves area untouched, and moving on
    // is left to the caller through nextBlock.
    if (!cur || cur->freeBlocks() < blocks) return false;
    const FreeBlockArea& run = cur->m_deviceFreeBlockArea;
    // Blocks are given out front to back. In a fresh run at 3200, taking 8608 blocks gives an area
    // at 3200, and the next request starts at 11808.
    area = {run.m_zoneId, run.m_startBlock + cur->m_reservBlocks, blocks};
    cur->m_reservBlocks += blocks;
    return true;
}

FreeBlockArea USBManagerRE::rememberedStart() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_rememberedStart;
}

std::vector<BlockInfo> USBManagerRE::blockList() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_blockInfoList;
}

}  // namespace AnnulusFileIO
