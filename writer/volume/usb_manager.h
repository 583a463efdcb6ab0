#pragma once
// The free-space manager: where on the disc the next annulus unit, user-data file or component
// file goes. It turns the volume's free runs into a block list in writing order, keeps a cursor
// on it and remembers the write positions that keep clips contiguous.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "writer/base/Util.h"
#include "writer/volume/zyma_volume.h"

namespace AnnulusFileIO {

// Default annulus parameters: sizes in blocks of 2048 bytes.
struct AnnulusParam {
    std::int64_t maxAnnulusSize = 0;
    std::int64_t marginFactor = 0;
    std::int64_t discMargin = 0;
};

struct BlockInfo {
    FreeBlockArea m_deviceFreeBlockArea;
    std::uint32_t m_reservBlocks = 0;
    std::uint32_t freeBlocks() const { return m_deviceFreeBlockArea.m_numBlocks - m_reservBlocks; }
};

// Write kinds.
inline constexpr int kWriteClip = 0;
inline constexpr int kWriteUserData = 1;
inline constexpr int kWriteComponent = 2;

class USBManager {
public:
    static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

    static void getDefaultParam(AnnulusParam& out, int writeKind, int clipType, bool teskWriting);
    static std::shared_ptr<USBManager> create(const std::shared_ptr<ZYMAVolume>& volume, int writeKind);
    // Blocks as bytes; an unlimited count stays unlimited instead of overflowing.
    static std::int64_t blocksToBytes(std::int64_t blocks);

    virtual ~USBManager() = default;
    virtual std::uint32_t initialize(const AnnulusParam& params, const std::string& clipFolder,
                                     const std::string& lastClip);
    virtual std::uint32_t reReadUSB() { return 0; }
    virtual std::int64_t getRemainingSize() { return 0; }
    virtual bool chkCurrentBlockEmpty(std::int64_t) { return false; }
    virtual bool chkCurrentBlockEmpty() { return false; }
    virtual bool nextBlock() { return false; }
    virtual bool requestBlock(std::uint32_t, FreeBlockArea&) { return false; }
    virtual bool checkPosition(const FreeBlockArea&) { return false; }
    virtual std::uint32_t getCurrentFreeBlocks() { return 0; }
    virtual std::uint64_t getCurrentFreeBytes() { return 0; }
    virtual bool isLeftOfMinimumFreeSpace(std::uint32_t, std::uint32_t&) { return false; }
    virtual void updatePrevAnnulusWriteEndPosition() {}
    // Takes blocks from the front of the current area's free part; false, taking nothing, when
    // it holds fewer.
    virtual bool takeBlocks(std::uint32_t, FreeBlockArea&) { return false; }

    // The process-wide write positions, kept across managers. Each is the position on the
    // volume it was taken on: a manager on another volume finds none.
    struct Position {
        bool valid = false;
        std::uint32_t zone = 0;
        std::uint32_t startBlock = 0;
        std::uint32_t numBlocks = 0;
    };
    static Position lastClipPosition();
    static Position prevUserDataComponentArea();
    // Set by the user-data file I/O and the component writer after each allocation on the volume
    // at volumeRoot (native); one set without a root is taken on whichever volume comes next.
    static void setPrevUserDataComponentArea(const FreeBlockArea& area, const std::string& volumeRoot = std::string());

private:
    // Tests only, through testing/writeraccess/usb_manager_access.h.
    friend struct USBManagerTestAccess;
    static void resetPositionsForTest();

protected:
    AnnulusParam m_params;
};

class USBManagerRE : public USBManager {
public:
    USBManagerRE(std::shared_ptr<ZYMAVolume> volume, int writeKind);

    std::uint32_t initialize(const AnnulusParam& params, const std::string& clipFolder,
                             const std::string& lastClip) override;
    std::uint32_t reReadUSB() override;
    std::int64_t getRemainingSize() override;
    bool chkCurrentBlockEmpty(std::int64_t size) override;
    bool chkCurrentBlockEmpty() override;
    bool nextBlock() override;
    bool requestBlock(std::uint32_t blocks, FreeBlockArea& area) override;
    bool checkPosition(const FreeBlockArea& area) override;
    std::uint32_t getCurrentFreeBlocks() override;
    std::uint64_t getCurrentFreeBytes() override;
    bool isLeftOfMinimumFreeSpace(std::uint32_t neededBlocks, std::uint32_t& insufficientBlocks) override;
    void updatePrevAnnulusWriteEndPosition() override;
    bool takeBlocks(std::uint32_t blocks, FreeBlockArea& area) override;

    std::vector<BlockInfo> blockList();
    // Where the next re-read starts.
    FreeBlockArea rememberedStart();
    // The zone-2 image of a zone-1 area that user data must keep out of.
    static FreeBlockArea calcL1Address(std::uint32_t start, std::uint32_t count);

private:
    std::string volumeRoot() const { return m_volume ? m_volume->root() : std::string(); }
    std::uint32_t serchStartPosition();
    std::uint32_t readRuns(ZYMAVolume::AreaList& runs);
    void buildBlockList(const ZYMAVolume::AreaList& runs);
    void saveSpaceInfoClip(const ZYMAVolume::AreaList& runs);
    void saveSpaceInfoUserDataComponent(const ZYMAVolume::AreaList& runs);
    std::optional<FreeBlockArea> setupWriteProtectionArea(const ZYMAVolume::AreaList& runs);
    void addAreaToBlockList(const FreeBlockArea& area);
    void dump();
    BlockInfo* current();

    Util::CriticalSection m_lock;
    std::shared_ptr<ZYMAVolume> m_volume;
    int m_writeKind;
    std::vector<BlockInfo> m_blockInfoList;
    std::size_t m_current = 0;
    std::string m_clipFolder;
    std::string m_lastClip;
    std::uint32_t m_searchZone = 1;
    std::uint32_t m_searchBlock = 0;
    std::optional<FreeBlockArea> m_prevAnnulusWritePosition;
    FreeBlockArea m_rememberedStart{1, 0, 0};
};

}  // namespace AnnulusFileIO
