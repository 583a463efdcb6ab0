#pragma once
// What the annulus file writers hand to their write manager, and the manager's side of that
// conversation: annulus records, header and footer records, and the notices.

#include <cstdint>
#include <string>
#include "writer/base/Util.h"
#include "writer/base/annulus_buffers.h"

namespace AnnulusFileIO {

class AnnulusFileWriterImpl;

inline constexpr int kAnnulusSlots = 11;
inline constexpr int kComponentSlot = 0, kRTMetaSlot = 1, kFirstAudioSlot = 2, kVideoSlot = 10;
inline constexpr int kAudioChannels = 8;

// One annulus of the largest fixed-size family: 100 frames of AVC-Intra 100 720p50 (286,720 bytes
// each with their filler) behind up to 64 KiB carried over from the previous cut. The smaller
// 0x1B46000 refused the 100th frame of every such annulus.
inline constexpr std::uint64_t kVideoBodyCapacity = 28737536;   // 0x1B68000
inline constexpr std::uint64_t kAudioBodyCapacity = 458752;     // 0x70000
inline constexpr std::uint64_t kRTMetaBodyCapacity = 524288;    // 0x80000
inline constexpr std::uint64_t kComponentSlotCapacity = 600064;

// Bytes a record owns for a slot number.
std::uint64_t annulusSlotCapacity(int slot);

struct HeaderFooterData {
    std::int32_t type = 0;  // 0 header, 1 footer
    std::uint8_t* buffer = nullptr;
    std::uint64_t size = 0;
};
struct HeaderData : HeaderFooterData {
    HeaderData() { type = 0; }
};
struct FooterData : HeaderFooterData {
    FooterData() { type = 1; }
};

// One annulus as the writer thread receives it.
class AnnulusData {
public:
    struct Slot {
        BinaryBuffer memory;
        std::uint64_t length = 0;
        std::uint8_t headerPresent = 0;
        std::uint64_t headerSize = 0;
        std::uint8_t present = 0;
        std::int32_t fileKind = 0;
    };

    // With owned memory every slot gets its capacity; external slots only point at the writers'.
    explicit AnnulusData(bool ownSlotMemory = true);
    AnnulusData(const AnnulusData&) = delete;
    AnnulusData& operator=(const AnnulusData&) = delete;

    // Takes the record when it is free.
    bool tryAcquire();
    bool inUse();
    void release();
    Slot& slot(int number) { return m_slots[number]; }

private:
    std::uint8_t m_inUse = 0;
    Util::CriticalSection m_lock;
    Slot m_slots[kAnnulusSlots];
};

// The write manager as its file writers see it.
class WriteManagerBase {
public:
    virtual ~WriteManagerBase() = default;
    virtual std::string getFolderPath() { return std::string(); }
    virtual std::string getFileNamePrefix() { return std::string(); }
    virtual std::uint32_t notifyAnnulusComplete(AnnulusFileWriterImpl* fileWriter) = 0;
    virtual std::uint32_t notifyHeaderComplete(const HeaderData& header, std::int32_t slot) = 0;
    virtual std::uint32_t notifyFooterComplete(const FooterData& footer, std::int32_t slot) = 0;
    virtual void setError(std::uint32_t code, const char* sourceFile, std::int32_t line) = 0;
    virtual std::int32_t getMaxAudioChannel() { return 0; }
};

}  // namespace AnnulusFileIO
