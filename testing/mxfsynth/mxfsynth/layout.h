#pragma once

// What build() wrote and where: the expected trace of a reader.

#include "testing/mxfsynth/mxfsynth/description.h"

namespace mxfsynth {

// One KLV as written. `offset` is where its key starts; `valueOffset` where its value starts.
struct KlvPlace {
    UL key{};
    uint64_t offset = 0;
    uint64_t valueOffset = 0;
    uint64_t length = 0; // value length
    uint64_t end() const { return valueOffset + length; }
};

struct SetPlace {
    std::string name;
    KlvPlace klv;
};

struct IndexSegmentPlace {
    KlvPlace klv;
    IndexSegment segment; // the segment as written (derived entries filled in)
    size_t partition = 0;
};

struct ElementPlace {
    ItemKind kind = ItemKind::Picture;
    KlvPlace klv;
    uint64_t streamOffset = 0; // within the essence container of the partition's body SID
};

struct ContentPackagePlace {
    size_t partition = 0;
    int64_t position = 0;      // edit unit within the body SID's essence
    uint64_t offset = 0;       // first byte of the first item (after any leading fill)
    uint64_t size = 0;         // bytes up to the next package, fills included
    uint64_t streamOffset = 0; // within the essence container of the body SID
    std::vector<ElementPlace> elements;
};

struct PartitionPlace {
    PartitionKind kind = PartitionKind::Header;
    PartitionStatus status = PartitionStatus::ClosedComplete;
    KlvPlace pack;
    uint32_t kag = 1;
    uint64_t thisPartition = 0; // as written in the pack (relative to the header partition)
    uint64_t previousPartition = 0;
    uint64_t footerPartition = 0;
    uint64_t headerByteCount = 0;
    uint64_t indexByteCount = 0;
    uint32_t indexSID = 0;
    uint64_t bodyOffset = 0;
    uint32_t bodySID = 0;
    std::optional<KlvPlace> primer;
    std::vector<SetPlace> sets;
    std::vector<IndexSegmentPlace> index;
    std::vector<ContentPackagePlace> packages;
    uint64_t end = 0; // first byte after the partition
};

struct Layout {
    uint64_t runIn = 0;
    std::vector<PartitionPlace> partitions;
    std::optional<KlvPlace> randomIndexPack;
    std::vector<std::pair<uint32_t, uint64_t>> ripEntries; // body SID, partition offset
    std::vector<KlvPlace> fills;
    uint64_t fileSize = 0;
    // Byte ranges a defect rewrote (in the defective file); everything else matches the clean file
    // once the size change of each range is accounted for.
    struct Change {
        uint64_t offset = 0;
        uint64_t cleanLength = 0;
        uint64_t length = 0;
    };
    std::vector<Change> changes;
};

} // namespace mxfsynth
