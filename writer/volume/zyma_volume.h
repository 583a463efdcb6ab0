#pragma once
// Space queries of a disc volume: zone layout, unallocated and defect bitmaps, the free runs
// that remain when defects are taken out, and the dirty mark of write-once volumes.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>
#include "writer/disc/zyma_ctrl_volume.h"

namespace AnnulusFileIO {

// Free run / allocation area / block-list area: {zone, start block, number of blocks}.
struct FreeBlockArea {
    std::uint32_t m_zoneId = 0;
    std::uint32_t m_startBlock = 0;
    std::uint32_t m_numBlocks = 0;
    bool operator==(const FreeBlockArea& o) const {
        return m_zoneId == o.m_zoneId && m_startBlock == o.m_startBlock && m_numBlocks == o.m_numBlocks;
    }
};

class ZYMAVolume {
public:
    class SpaceBitmapWrapper {
    public:
        explicit SpaceBitmapWrapper(std::vector<std::uint8_t> buffer);
        std::uint32_t zoneId() const;
        std::uint32_t blocks() const;  // bits the bitmap holds, never more than it has room for
        std::uint32_t length() const { return m_length; }
        std::uint8_t* bits() { return m_buffer.data() + sizeof(discfs::ZYMA_SPACE_BITMAP_HEAD); }
        const std::uint8_t* bits() const { return m_buffer.data() + sizeof(discfs::ZYMA_SPACE_BITMAP_HEAD); }

    private:
        std::vector<std::uint8_t> m_buffer;
        std::uint32_t m_length = 0;
    };
    class UnAllocatedInfo : public SpaceBitmapWrapper {
        using SpaceBitmapWrapper::SpaceBitmapWrapper;
    };
    class DefectInfo : public SpaceBitmapWrapper {
        using SpaceBitmapWrapper::SpaceBitmapWrapper;
    };

    using ZoneInfo = std::map<std::uint32_t, std::uint32_t>;
    using UnAllocatedMap = std::map<std::uint32_t, std::shared_ptr<UnAllocatedInfo>>;
    using DefectList = std::list<std::shared_ptr<DefectInfo>>;
    using AreaList = std::list<FreeBlockArea>;

    ZYMAVolume() = default;
    ZYMAVolume(const ZYMAVolume&) = delete;
    ZYMAVolume& operator=(const ZYMAVolume&) = delete;

    bool openVolume(const char* path);
    void attachHandle(const VolumeHandle& handle);
    bool getVolumeZoneInformation(ZoneInfo& zones);
    bool getUnAllocatedInfo(const ZoneInfo& zones, UnAllocatedMap& bitmaps);
    bool getDefectInfo(const ZoneInfo& zones, DefectList& defects);
    bool getUnAllocatedSpace(std::uint32_t startBlock, std::uint32_t zoneId, AreaList& runs);
    bool getUnAllocatedSpace(AreaList& units);
    // Marks a write-once volume dirty; on other media there is nothing to mark.
    bool markVolumeDirty(unsigned char fsFlushPolicy);
    // The medium of the volume this object has a handle on is write-once.
    bool writeOnce() const;
    // The native root of the volume this object has a handle on; empty without one.
    std::string root() const;
    std::uint32_t errorCode() const { return m_dwErrorCode; }

    // Appends the free runs of [start, end) of one bitmap; an end of 0 is the bitmap's end.
    static void scanRuns(const SpaceBitmapWrapper& bitmap, std::uint32_t start, std::uint32_t end, AreaList& runs);

private:
    template <typename Info>
    std::shared_ptr<Info> readBitmap(std::uint32_t code, std::uint32_t zoneId, std::uint32_t blocks);

    VolumeHandle m_handle;
    std::uint32_t m_dwErrorCode = 0;
    bool m_ownsHandle = true;
};

}  // namespace AnnulusFileIO
