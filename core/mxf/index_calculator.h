#pragma once
// The partitions as the kit announced them, essence stream offsets turned into file offsets,
// lookups in the stored index segments, and the index that long-GOP pictures call for.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>
#include "core/essence/avc/avc_records.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"
#include "truv/records.h"

namespace velk {
namespace veridane {

struct PartitionRecord {
    truv::KLVKey key;  // byte 13: 2 header, 3 body, 4 footer
    std::uint64_t thisPartition = 0;
    truv::PartitionPack pack;
    std::uint64_t packSize = 0;

    bool isFooter() const { return key[13] == 4; }
};

struct PartitionList {
    std::int64_t runIn = -1;
    // In file order; of a run of empty body partitions only the first and the last read.
    std::vector<PartitionRecord> records;
};

// A file position that the partition pack values put beyond any file (or before its start); the
// text names the values. The final checks report it and stop.
class PositionOutOfRange : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file offset at which a partition's pack starts (ThisPartition plus the run-in); throws
// PositionOutOfRange when that is no file position.
std::int64_t partitionFileOffset(const PartitionList& list, const PartitionRecord& record);

// Edit-unit arithmetic on values from the file: a result beyond 64 bits stops at the nearest
// bound, which no real index reaches, so the comparisons that follow stay meaningful.
inline std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
}
inline std::int64_t saturatedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

// One index entry as kept for the final checks; slice offsets and position tables live in the
// segment, so that an entry stays small however long the file is.
struct StoredIndexEntry {
    std::int8_t temporalOffset = 0;
    std::int8_t keyFrameOffset = 0;
    std::uint8_t flags = 0;
    std::uint64_t streamOffset = 0;
};

struct StoredSegment {
    truv::MXFRational indexEditRate;
    std::int64_t indexStartPosition = 0;
    std::int64_t indexDuration = 0;
    std::uint32_t editUnitByteCount = 0;
    std::uint32_t indexSID = 0;
    std::uint32_t bodySID = 0;
    std::uint8_t sliceCount = 0;
    std::uint8_t posTableCount = 0;
    std::vector<truv::DeltaEntry> deltaEntries;
    std::vector<StoredIndexEntry> entries;
    std::size_t slicesPerEntry = 0;
    std::vector<std::uint32_t> sliceOffsets;  // slicesPerEntry for each entry
    std::size_t posPerEntry = 0;
    std::vector<truv::MXFRational> posTables;  // posPerEntry for each entry
    std::streampos streamPosition = std::streampos(-1);

    static StoredSegment from(const truv::IndexTableSegment& segment);
    // Equal in everything but the stream position.
    bool sameAs(const StoredSegment& other) const;
    // Equal for segments that are the same (edit rates and position tables as fractions).
    std::uint64_t digest() const;
    bool isVBE() const { return editUnitByteCount == 0; }
    std::int64_t end() const { return saturatedSum(indexStartPosition, indexDuration); }
    std::uint32_t sliceOffset(std::size_t entry, std::size_t slice) const {
        return sliceOffsets[entry * slicesPerEntry + slice];
    }
};

// A 64-bit digest of index segment values: fractions that are equal mix alike (every
// zero-denominator value is one, the rest in lowest terms).
struct SegmentDigest {
    std::uint64_t value = 14695981039346656037ull;
    void mix(std::uint64_t v);
    void mix(const truv::MXFRational& r);
};

// The segments kept once each; finding a repeat costs one digest of it, however many are kept.
class DistinctSegments {
public:
    // false: the same segment is kept already.
    bool isNew(const StoredSegment& segment, const std::vector<StoredSegment>& kept);
    void add(const StoredSegment& segment, std::size_t place) { m_byDigest.emplace(segment.digest(), place); }

private:
    std::unordered_multimap<std::uint64_t, std::size_t> m_byDigest;
};

// A computed index entry: only what is compared with the file's.
struct ExpectedIndexEntry {
    std::int8_t temporalOffset = 0;
    std::int8_t keyFrameOffset = 0;
    std::uint8_t flags = 0;
};

struct ExpectedIndex {
    std::deque<ExpectedIndexEntry> entries;  // no reallocation peaks on long files
    std::int64_t indexDuration = 0;          // entries the AVC indexer appended
};

class MXFIndexCalculator {
public:
    virtual ~MXFIndexCalculator() = default;

    // Fills a partition list from the structure callbacks; hands it to the calculator (if any)
    // at the end of the stream.
    class InitializingStructureHandler : public truv::MXFStructureHandler {
    public:
        InitializingStructureHandler(PartitionList* list, MXFIndexCalculator* calculator)
            : m_list(list), m_calculator(calculator) {}
        void runIn(std::int64_t headerPosition) override;
        void startStream() override;
        void endStream() override;
        void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;

    private:
        PartitionList* m_list;
        bool m_runInSet = false;
        MXFIndexCalculator* m_calculator;
    };

    explicit MXFIndexCalculator(const std::vector<StoredSegment>* segments) : m_segments(segments) {}

    void setPartitions(const PartitionList* list);
    // The final checks start: lookups may bisect when the partitions are in order.
    void startSortedLookup();
    const PartitionList* partitions() const { return m_partitions; }

    // Index into the partition list of the partition that holds byte s of the essence of sid.
    std::size_t findPartition(std::uint32_t sid, std::uint64_t s) const;
    // Throws PositionOutOfRange when the partition's values put s outside any file.
    std::uint64_t fileOffset(std::uint32_t sid, std::uint64_t s) const;
    // The file offset at which a partition's pack starts.
    std::uint64_t partitionStart(const PartitionRecord& record) const;

    struct EntryRef {
        const StoredSegment* segment = nullptr;
        std::size_t entry = 0;
        const StoredIndexEntry& get() const { return segment->entries[entry]; }
    };
    // sid 0: any IndexSID. segment null: none.
    EntryRef findIndexEntry(std::uint32_t sid, std::int64_t u) const;
    std::int64_t streamPosition(std::int64_t u) const;
    std::int64_t keyFramePosition(std::int64_t u) const;

private:
    bool m_useSortedLookup = false;
    const PartitionList* m_partitions = nullptr;
    bool m_partitionsSorted = false;
    const std::vector<StoredSegment>* m_segments;
};

struct PictureInfo {
    std::uint8_t sequenceHeader = 0;
    std::uint8_t closedGop = 0;
    std::uint8_t brokenLink = 0;
    std::uint8_t referenceFlag = 0;
    std::uint8_t pictureCodingType = 0;  // 1 I, 2 P, 3 B
    std::uint16_t temporalReference = 0;
};

PictureInfo scanMpeg2Picture(const std::uint8_t* data, std::uint64_t length);

// Positions in stream order of the GOP being indexed; -1 before the first picture.
class MPEGIndexer {
public:
    virtual ~MPEGIndexer() = default;
    std::int64_t n = -1;  // last picture
    std::int64_t K = -1;  // key frame of the current picture
    std::int64_t G = -1;  // the current GOP's I picture
    std::int64_t A = -1;  // last anchor
    std::int64_t D = -1;  // display position of the last anchor
    std::uint8_t flags = 0;
};

void indexPicture(MPEGIndexer& indexer, const PictureInfo& picture);
ExpectedIndexEntry makeIndexEntry(const MPEGIndexer& indexer);

// Indexes AVC pictures one group at a time: a group closes when an I picture with picture order
// count 0 arrives, and the pictures are ranked in display order by their picture order counts.
class AVCIndexer {
public:
    explicit AVCIndexer(ExpectedIndex* expected) : m_expected(expected) {}
    virtual ~AVCIndexer() = default;

    void addPicture(const AVCAccessUnitInfo& info);
    void setPictureOffset(std::int64_t streamOffset, const std::vector<std::uint32_t>& sliceOffsets);
    // final: also the last group, whose closing picture never came.
    void rebuildExpectedIndex(bool final);
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    struct Picture {
        bool hasSps = false;
        bool idr = false;
        bool reference = false;
        std::uint8_t pictureType = 0;
        bool fieldPicture = false;
        std::int32_t pictureOrderCount = 0;
        std::int64_t displayRank = 0;
        std::int64_t streamOffset = -1;
        std::vector<std::uint32_t> sliceOffsets;
    };
    std::vector<Picture> m_pending;
    MPEGIndexer m_indexer;
    ExpectedIndex* m_expected;
};

// Whether a long-GOP file carries more GOPs before its origin or after its last frame than
// decoding needs; reports to the handler when there is one.
void checkGopOrigin(const MXFIndexCalculator& calculator, const truv::TRUVMasterMetadata& metadata,
                    std::int64_t essenceDuration, truv::ErrorHandler* handler);

}  // namespace veridane
}  // namespace velk
