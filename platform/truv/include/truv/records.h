#pragma once
// Records the stream reader hands to its handlers: partition packs, random index pack entries,
// index table segments and the SDTI-CP system item. Values as they stand in the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>
#include "truv/types.h"

namespace truv {

struct PartitionPack {
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t kagSize = 0;
    std::uint64_t thisPartition = 0;
    std::uint64_t previousPartition = 0;
    std::uint64_t footerPartition = 0;
    std::uint64_t headerByteCount = 0;
    std::uint64_t indexByteCount = 0;
    std::uint32_t indexSID = 0;
    std::uint64_t bodyOffset = 0;
    std::uint32_t bodySID = 0;
    KLVKey operationalPattern;
    std::vector<KLVKey> essenceContainers;
};

struct RandomIndexPackEntry {
    std::uint32_t bodySID = 0;
    std::uint64_t byteOffset = 0;  // from the first byte of the header partition pack
};

struct DeltaEntry {
    std::int8_t posTableIndex = 0;
    std::uint8_t slice = 0;
    std::uint32_t elementDelta = 0;
};

struct IndexEntry {
    std::int8_t temporalOffset = 0;
    std::int8_t keyFrameOffset = 0;
    std::uint8_t flags = 0;
    std::uint64_t streamOffset = 0;
    std::vector<std::uint32_t> sliceOffsets;
    std::vector<MXFRational> posTable;
};

struct IndexTableSegment {
    MXFRational indexEditRate;
    std::int64_t indexStartPosition = 0;
    std::int64_t indexDuration = 0;
    std::uint32_t editUnitByteCount = 0;
    std::uint32_t indexSID = 0;
    std::uint32_t bodySID = 0;
    std::uint8_t sliceCount = 0;
    std::uint8_t posTableCount = 0;
    std::vector<DeltaEntry> deltaEntries;
    std::vector<IndexEntry> indexEntries;
    std::streampos streamPosition = std::streampos(-1);  // first byte of the segment's value
    std::uint8_t lengthForm = 0x83;  // first byte of the segment's own BER length
};

// The system metadata pack of a content package's system item, its values as they stand in the
// file.
struct SystemMetadataPack {
    std::uint8_t systemMetadataBitmap = 0;
    std::uint8_t contentPackageRate = 0;
    std::uint8_t contentPackageType = 0;
    std::uint16_t channelHandle = 0;
    std::uint16_t continuityCount = 0;
    KLVKey essenceContainerLabel;
    std::array<std::uint8_t, 17> creationDateTimeStamp{};
    std::array<std::uint8_t, 17> userDateTimeStamp{};

    // "The system item bytes" handed on to the writer, a fixed layout independent of this
    // record's memory: bitmap 0, rate 1, type 2, byte 3 zero, channel handle 4-5 and continuity
    // count 6-7 (big-endian), essence container label 8-23, creation stamp 24-40, user stamp
    // 41-57 (its type byte at 41, its 8 timecode bytes at 42-49).
    static constexpr std::size_t kBytesSize = 58;
    std::array<std::uint8_t, kBytesSize> bytes() const {
        std::array<std::uint8_t, kBytesSize> b{};
        b[0] = systemMetadataBitmap;
        b[1] = contentPackageRate;
        b[2] = contentPackageType;
        b[4] = static_cast<std::uint8_t>(channelHandle >> 8);
        b[5] = static_cast<std::uint8_t>(channelHandle);
        b[6] = static_cast<std::uint8_t>(continuityCount >> 8);
        b[7] = static_cast<std::uint8_t>(continuityCount);
        for (std::size_t i = 0; i < 16; ++i) b[8 + i] = essenceContainerLabel.bytes[i];
        for (std::size_t i = 0; i < 17; ++i) b[24 + i] = creationDateTimeStamp[i];
        for (std::size_t i = 0; i < 17; ++i) b[41 + i] = userDateTimeStamp[i];
        return b;
    }
};

// One item of an SDTI-CP metadata set (package, picture, sound, data, control): tag 0x83 a UMID,
// 0x88 a KLV metadata packet, ...
struct MetadataItem {
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> value;
};
using MetadataItems = std::vector<MetadataItem>;

using ProxyEntry = std::array<std::uint8_t, 8>;

}  // namespace truv
