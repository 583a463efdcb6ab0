#pragma once
// The disc file-system driver's control codes (file-system device, method "neither") and the
// records exchanged with them, little-endian and packed.

#include <cstdint>

namespace discfs {

inline constexpr std::uint32_t ZYMACTL_ENTER_PRIVILEGED_MODE = 0x92803;
inline constexpr std::uint32_t ZYMACTL_EXIT_PRIVILEGED_MODE = 0x92807;
inline constexpr std::uint32_t ZYMACTL_RESERVE_FILE_CREATION = 0x92827;
inline constexpr std::uint32_t ZYMACTL_MARK_VOLUME_ISOLATED = 0x9282B;
// The stand-in's own: takes the isolated mark away once a repair left the volume sound.
inline constexpr std::uint32_t ZYMACTL_CLEAR_VOLUME_ISOLATED = 0x9282F;
inline constexpr std::uint32_t ZYMACTL_MARK_VOLUME_DIRTY = 0x92837;
inline constexpr std::uint32_t ZYMACTL_GET_VOLUME_ZONE_INFORMATION = 0x92843;
inline constexpr std::uint32_t ZYMACTL_SET_VOLUME_FS_VERSION = 0x9284B;
inline constexpr std::uint32_t ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED = 0x9285F;
inline constexpr std::uint32_t ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP = 0x92883;
inline constexpr std::uint32_t ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER = 0x928C7;
inline constexpr std::uint32_t ZYMACTL_GET_DEFECTED_SPACE_BITMAP = 0x92907;
inline constexpr std::uint32_t ZYMACTL_GET_FILE_ALLOCATION = 0x92C43;
inline constexpr std::uint32_t ZYMACTL_ADD_FILE_ALLOCATION = 0x9AC47;
inline constexpr std::uint32_t ZYMACTL_REALLOCATE_FILE_RANGE = 0x9AC4F;

// The name a code goes by in the fault table; null for a code the driver does not know.
const char* controlName(std::uint32_t code);

#pragma pack(push, 1)
struct ZYMA_MOUNT_INFORMATION {
    std::uint32_t MountStatus;
    std::uint32_t WriteProtectReasonFlags;
    std::uint32_t AccessMode;
    std::uint8_t MediumType;
    std::uint8_t MediaStatus;
    std::uint8_t VolumeStatus;
    std::uint8_t Reserved;
};

struct MY_ZYMA_ZONE_ENTRY {
    std::uint32_t ZoneId;
    std::uint32_t NumberOfBlocks;
};

struct MY_ZYMA_ZONE_INFORMATION_BUFFER {
    std::uint32_t TotalZoneCount;
    MY_ZYMA_ZONE_ENTRY Zones[3];
};

struct ZYMA_SPACE_BITMAP_HEAD {
    std::uint32_t ZoneId;
    std::uint32_t NumberOfBlocks;
    std::uint32_t Reserved;
};

struct ZYMA_ALLOCATION_AREA {
    std::uint32_t ZoneId;
    std::uint32_t BlockOffset;
    std::uint32_t NumberOfBlocks;
};

struct ZYMA_ADD_FILE_ALLOCATION_INPUT {
    std::uint32_t One;
    std::uint32_t Zero;
    std::uint32_t First;
    std::uint32_t Second;
};

// The add-allocation's first argument: the area's start block, its zone in the four high bits (0
// names the first recording zone, as every start block below 2^28 alone does); the second is the
// block count.
inline constexpr std::uint32_t kAllocationZoneShift = 28;
inline constexpr std::uint32_t allocationStart(std::uint32_t zone, std::uint32_t startBlock) {
    return zone == 1 ? startBlock : (zone << kAllocationZoneShift) | startBlock;
}

struct ZYMA_REALLOCATE_FILE_RANGE_INPUT {
    std::uint32_t blockOffsetInFile;
    std::uint32_t ZoneId;
    std::uint32_t BlockOffset;
    std::uint32_t NumberOfBlocks;
};
#pragma pack(pop)

static_assert(sizeof(ZYMA_MOUNT_INFORMATION) == 16, "mount record is 16 bytes");
static_assert(sizeof(MY_ZYMA_ZONE_INFORMATION_BUFFER) == 28, "zone record is 28 bytes");
static_assert(sizeof(ZYMA_SPACE_BITMAP_HEAD) == 12, "bitmap head is 12 bytes");
static_assert(sizeof(ZYMA_ALLOCATION_AREA) == 12, "allocation area is 12 bytes");
static_assert(sizeof(ZYMA_ADD_FILE_ALLOCATION_INPUT) == 16, "add-allocation input is 16 bytes");
static_assert(sizeof(ZYMA_REALLOCATE_FILE_RANGE_INPUT) == 16, "reallocation input is 16 bytes");

// Bytes of a zone's bitmap: one bit a block, a last partial byte counted.
inline std::uint32_t bitmapBytes(std::uint32_t blocks) { return blocks / 8 + ((blocks % 8) ? 1 : 0); }

}  // namespace discfs
