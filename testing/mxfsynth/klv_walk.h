#pragma once

// A plain KLV walk over a file, for tests: its own BER and pack decoding, shared with nothing.

#include "testing/mxfsynth/mxfsynth/types.h"

#include <optional>

namespace mxfsynth::walk {

struct Klv {
    UL key{};
    uint64_t offset = 0;
    uint64_t berSize = 0;
    uint64_t length = 0;
    uint64_t valueOffset() const { return offset + 16 + berSize; }
    uint64_t end() const { return valueOffset() + length; }
};

struct Pack {
    uint64_t offset = 0;
    uint8_t kind = 0, status = 0;
    uint16_t major = 0, minor = 0;
    uint32_t kag = 0;
    uint64_t thisPartition = 0, previousPartition = 0, footerPartition = 0;
    uint64_t headerByteCount = 0, indexByteCount = 0;
    uint32_t indexSID = 0, bodySID = 0;
    uint64_t bodyOffset = 0;
    UL op{};
    std::vector<UL> essenceContainers;
};

struct Segment {
    uint64_t offset = 0;
    uint32_t editUnitByteCount = 0, indexSID = 0, bodySID = 0;
    int64_t startPosition = 0, duration = 0;
    uint32_t deltas = 0, entries = 0;
    std::vector<std::array<uint64_t, 4>> entryValues; // temporal, key frame, flags, stream offset
};

struct File {
    std::vector<Klv> klvs;       // every top-level KLV in order
    std::vector<Pack> packs;
    std::vector<Segment> segments;
    std::vector<std::pair<uint32_t, uint64_t>> rip;
    std::string error;           // empty when the walk reached the end cleanly
};

File walkFile(const Bytes& bytes);
bool isFill(const UL& key);
bool isPartition(const UL& key);
bool isSet(const UL& key);           // a header metadata local set (02 53 ...)
bool isEssenceElement(const UL& key); // 01 02 01 .. 0d 01 03 01, or the private 0e 06 node

} // namespace mxfsynth::walk
