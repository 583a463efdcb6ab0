#pragma once
// Keys, BER lengths and value parsers of the stream side. Parsers read from one value in memory
// and report what is wrong through a text; they never read outside [data, data + length).

#include <cstdint>
#include <string>
#include <vector>
#include "truv/records.h"
#include "truv/types.h"
#include "truv/MetadataFactory.h"

namespace truv {
namespace klv {

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// What a key is to the reader.
enum class KeyKind {
    NotSMPTE,         // does not start 06 0E 2B 34
    Partition,        // passes the partition pack key test
    BadPartition,     // looks like a partition pack key but fails the test
    Primer,
    RandomIndexPack,
    IndexSegment,
    Fill,
    SystemMetadataPack,
    PackageMetadataSet,
    PictureMetadataSet,
    SoundMetadataSet,
    DataMetadataSet,
    ControlDataSet,
    OtherSystemItem,  // an SDTI-CP system item key not known here
    ProxySystemItem,
    Essence,          // a generic-container or private essence element
    Other,            // a header-metadata set or dark KLV
};

KeyKind classify(const KLVKey& key);
bool isPartitionPackKey(const KLVKey& key);

// Rank of an item within a content package: system 0, picture 1, sound 2, data 3, compound 4.
int itemRank(const KLVKey& key);

enum class ElementKind { Picture, Sound, Data, Compound };
ElementKind elementKind(const KLVKey& key);

// A BER length at p with `available` bytes: size of the length field (0 when more bytes are
// needed, -1 for a form MXF does not allow), the value and the form byte to report (1 or 0x80+n).
struct BerLength {
    int size = 0;
    std::uint64_t value = 0;
    std::uint8_t form = 0;
};
BerLength parseBer(const std::uint8_t* p, std::size_t available);

// Value parsers: true when the value was read; `problem` names the first fault found.
bool parsePartitionPack(const std::uint8_t* v, std::uint64_t n, PartitionPack& out, std::string& problem);
bool parsePrimer(const std::uint8_t* v, std::uint64_t n, Primer& out, std::string& problem);
bool parseRandomIndexPack(const std::uint8_t* v, std::uint64_t n, std::uint64_t packSize,
                          std::vector<RandomIndexPackEntry>& out, std::string& problem);
bool parseIndexTableSegment(const std::uint8_t* v, std::uint64_t n, IndexTableSegment& out, std::string& problem);
bool parseSystemMetadataPack(const std::uint8_t* v, std::uint64_t n, SystemMetadataPack& out, std::string& problem);
bool parseMetadataSet(const std::uint8_t* v, std::uint64_t n, MetadataItems& out, std::string& problem);
bool parseProxySystemItem(const std::uint8_t* v, std::uint64_t n, std::uint16_t& flag,
                          std::vector<ProxyEntry>& entries, std::string& problem);

}  // namespace klv
}  // namespace truv
