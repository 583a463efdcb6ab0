#pragma once
// The key tests of the intake's walk, in one place for the writer and for whoever explains its
// refusals: a key the walk takes for a footer is the same key everywhere.

#include <cstdint>
#include <cstring>

namespace NorlWriter {

// The disc layout writes every KLV length as 0x83 and three bytes; a source is framed the same way.
inline constexpr std::uint8_t kBerLongForm3 = 0x83;

// An SMPTE universal label begins with these four bytes; sixteen other bytes are no key.
inline bool isSmpteKey(const std::uint8_t* k) {
    static const std::uint8_t head[4] = {0x06, 0x0E, 0x2B, 0x34};
    return std::memcmp(k, head, 4) == 0;
}

namespace klvkey {
// Partition packs and the primer pack; byte 7 (the registry version) is not compared.
inline bool isPackFamily(const std::uint8_t* k) {
    static const std::uint8_t pack[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                          0x0D, 0x01, 0x02, 0x01, 0x01};
    return std::memcmp(k, pack, 7) == 0 && std::memcmp(k + 8, pack + 8, 5) == 0;
}
}  // namespace klvkey

inline bool isPartitionPackKey(const std::uint8_t* k) {
    return klvkey::isPackFamily(k) && k[13] >= 0x02 && k[13] <= 0x04 && k[15] == 0x00;
}
inline bool isBodyPartitionKey(const std::uint8_t* k) {
    return klvkey::isPackFamily(k) && k[7] == 0x01 && k[13] == 0x03 && k[15] == 0x00;
}
// A footer partition pack of any status (byte 14: 01 open incomplete ... 04 closed complete).
inline bool isAnyFooterPartitionKey(const std::uint8_t* k) {
    return klvkey::isPackFamily(k) && k[13] == 0x04 && k[15] == 0x00;
}
// The footer the walk stops at: a closed one (02, 04). An open footer is stepped over as any KLV.
inline bool isFooterPartitionKey(const std::uint8_t* k) {
    return isAnyFooterPartitionKey(k) && (k[14] == 0x02 || k[14] == 0x04);
}
inline bool isPrimerPackKey(const std::uint8_t* k) { return klvkey::isPackFamily(k) && k[13] == 0x05; }
inline bool isHeaderMetadataSetKey(const std::uint8_t* k) {
    return isSmpteKey(k) && k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x01;
}
// The items of a generic container's edit units; of them, the system items (SDTI-CP and GC).
inline bool isEditUnitItemKey(const std::uint8_t* k) {
    return k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01;
}
inline bool isSystemItemKey(const std::uint8_t* k) {
    return isEditUnitItemKey(k) && (k[12] == 0x04 || k[12] == 0x14);
}

}  // namespace NorlWriter
