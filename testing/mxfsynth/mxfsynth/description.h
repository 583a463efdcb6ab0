#pragma once

// Declarative description of an MXF file. build() (builder.h) turns it into bytes and a Layout.
// Everything a test may want to vary is a plain field; presets (presets.h) fill it in.

#include "testing/mxfsynth/mxfsynth/types.h"

#include <optional>

namespace mxfsynth {

enum class PartitionKind : uint8_t { Header = 0x02, Body = 0x03, Footer = 0x04 };

enum class PartitionStatus : uint8_t {
    OpenIncomplete = 0x01,
    ClosedIncomplete = 0x02,
    OpenComplete = 0x03,
    ClosedComplete = 0x04,
};

// One local-set property: the tag used in the set and the UL the primer maps it to.
struct Property {
    uint16_t tag = 0;
    UL ul{};
    Bytes value;
};

// One header metadata set as written: key, then its properties in this order.
// `name` is for tests and defects only (e.g. "Preface", "SourcePackage", "CDCIDescriptor").
struct MetadataSet {
    std::string name;
    UL key{};
    std::vector<Property> properties;

    Property* find(uint16_t tag);
    const Property* find(uint16_t tag) const;
};

struct DeltaEntry {
    int8_t posTableIndex = 0;
    uint8_t slice = 0;
    uint32_t elementDelta = 0;
};

struct IndexEntry {
    int8_t temporalOffset = 0;
    int8_t keyFrameOffset = 0;
    uint8_t flags = 0x80;
    uint64_t streamOffset = 0;
    std::vector<uint32_t> sliceOffsets; // sliceCount of them
};

struct IndexSegment {
    UUID instanceUid{};
    Rational editRate{25, 1};
    int64_t startPosition = 0;
    int64_t duration = 0;
    uint32_t editUnitByteCount = 0; // non-zero: CBE, no entries written
    uint32_t indexSID = 1;
    uint32_t bodySID = 1;
    uint8_t sliceCount = 0;
    uint8_t posTableCount = 0;
    bool writeSliceCounts = true; // SliceCount and PosTableCount items (some writers leave them out at 0)
    std::vector<DeltaEntry> deltas;
    std::vector<IndexEntry> entries;
    // When set, the builder fills `entries` (VBE) or `editUnitByteCount` (CBE, duration > 0) and the
    // delta entries from the content packages of `bodySID`, for [startPosition, startPosition+duration).
    // With sliceCount 1 the items after the picture element form slice 1; a reordered picture gets
    // the delta PosTableIndex -1. A derived CBE segment pads each sound item of its body SID to
    // the largest size it has in any package (sample counts differ at 29.97); other items stay.
    bool derive = false;
    bool cbe = false; // with derive: write a CBE segment
};

// Picture-frame facts that go into a VBE index entry.
struct FrameIndexInfo {
    int8_t temporalOffset = 0;
    int8_t keyFrameOffset = 0;
    uint8_t flags = 0x80; // random access (I frame)
};

enum class ItemKind : uint8_t { SystemItem, Picture, Sound, Data };

// One KLV inside a content package (system item packs, essence elements).
struct Element {
    ItemKind kind = ItemKind::Picture;
    UL key{};
    Bytes value;
    // System items of one package are written back to back; every other element starts a new
    // KAG-aligned item when the partition aligns items.
    bool joinPrevious = false;
    int berSize = 0; // BER size of this element's length; 0: the file's
};

struct ContentPackage {
    std::vector<Element> elements;
    FrameIndexInfo frame;
};

struct Partition {
    PartitionKind kind = PartitionKind::Header;
    PartitionStatus status = PartitionStatus::ClosedComplete;
    uint32_t bodySID = 0;
    uint32_t indexSID = 0;
    bool headerMetadata = false;     // primer + header sets repeated here
    uint64_t headerPadding = 0;      // extra fill counted in HeaderByteCount
    std::vector<IndexSegment> index; // written after the header metadata
    std::vector<ContentPackage> packages;
    std::optional<uint32_t> kag;     // default FileDescription::kag
    bool fillAfterPack = true;       // false: the next KLV follows the pack at once
};

enum class DefectKind {
    WrongKey,            // byte `byteIndex` of the target KLV's key XORed with `xorMask`
    WrongLengthForm,     // the target KLV's BER length written in `berSize` bytes (0x80|n form)
    MissingSet,          // header set `setName` (occurrence `occurrence`) left out
    ExtraSet,            // `extraSet` added after the set named `setName`
    WrongPropertyValue,  // property `tag` of set `setName` gets `value`
    MisplacedIndex,      // index segments of partition `partition` written before its header metadata
    Truncate,            // the file ends after `truncateAt` bytes
    // The next three keep HeaderByteCount, every offset and the RIP right: the bytes they add are
    // taken from the fill that closes the header metadata (it must have room; see headerPadding).
    DarkKlv,             // a KLV of key `darkKey` and value `value` after the set `setName`
    PrivateSet,          // `extraSet` (any key, e.g. one that is no UL) after the set `setName`
    RepeatedTag,         // `repeat` more items of tag `tag` with value `value` at the end of set `setName`
};

// Which KLV a WrongKey / WrongLengthForm defect aims at.
enum class TargetKind { PartitionPack, Primer, Set, IndexSegment, Element, RandomIndexPack };

struct Defect {
    DefectKind kind = DefectKind::WrongKey;
    TargetKind target = TargetKind::PartitionPack;
    size_t partition = 0;     // partition number (PartitionPack, IndexSegment, Element, MisplacedIndex)
    size_t item = 0;          // index segment, content package number (Element)
    size_t element = 0;       // element within the content package
    std::string setName;      // Set targets, MissingSet, ExtraSet, WrongPropertyValue
    size_t occurrence = 0;    // n-th set of that name
    uint16_t tag = 0;
    Bytes value;
    MetadataSet extraSet;
    size_t byteIndex = 15;
    uint8_t xorMask = 0xFF;
    int berSize = 9;
    uint64_t truncateAt = 0;
    UL darkKey{};             // DarkKlv
    size_t repeat = 0;        // RepeatedTag
};

struct FileDescription {
    Bytes runIn;
    uint32_t kag = 1;
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 3;
    UL operationalPattern{};
    std::vector<UL> essenceContainers;
    std::vector<MetadataSet> headerSets; // the primer is derived from these
    std::vector<Partition> partitions;   // header first, in file order
    bool randomIndexPack = true;
    bool alignItems = true;      // with KAG > 1 every essence item starts on a KAG boundary
    bool alignPreface = true;    // with KAG > 1 the Preface starts on a KAG boundary
    uint8_t fillKeyVersion = 0x02;
    int berSize = 4;             // BER size of every length the builder writes (>= 1; 1 = short form)
    std::vector<Defect> defects;
};

} // namespace mxfsynth
