#pragma once
// The checker's own rules on the stream: sizes of the items of every content package, the system
// item's rate and container label, the header partition's size, and the distinct index segments
// kept for the index start rule.

#include <cstdint>
#include <optional>
#include "truv/records.h"
#include "truv/types.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

inline constexpr util::uuid headerPartitionSizeId = util::uuid::parse("a7d70001-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid dataItemId = util::uuid::parse("a7d70002-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid editUnitSizeId = util::uuid::parse("a7d70003-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid essenceElementId = util::uuid::parse("a7d70004-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid systemItemSizeId = util::uuid::parse("a7d70801-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid systemEssenceContainerId = util::uuid::parse("8e550302-929a-11e5-801b-00237d535bd8");
inline constexpr util::uuid contentPackageRateId = util::uuid::parse("8e550402-929a-11e5-801b-00237d535bd8");

// Kinds of the KLV item being measured.
enum StreamItemKind : std::uint32_t {
    kItemNone = 0,
    kItemPartitionPack = 1,
    kItemPackageStart = 2,
    kItemSystem = 3,
    kItemPicture = 4,  // and every element that is neither sound nor data
    kItemSound = 5,
    kItemData = 6,
    kItemEndOfStream = 7,
};

// Sound and data for generic-container essence element keys, picture for everything else.
std::uint32_t elementKindOfKey(const truv::KLVKey& key);

// The SMPTE 326M rate byte of an edit rate; 0 for rates it has no code for.
std::uint8_t contentPackageRateByte(const truv::MXFRational& editRate);

// The label the system item should carry; none for D-10 at a bit rate without a label.
std::optional<truv::KLVKey> expectedSystemEssenceContainer(std::uint32_t essenceFormat, std::uint32_t bitRate,
                                                           const truv::MXFRational& editRate);

// Equal in every value the file gives; where the segment was read does not count.
bool sameIndexSegment(const truv::IndexTableSegment& a, const truv::IndexTableSegment& b);

}  // namespace veridane
}  // namespace velk
