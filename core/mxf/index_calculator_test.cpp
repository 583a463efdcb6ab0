// The expected index of MPEG-2 and AVC pictures, the MPEG-2 picture scan, and the calculator's
// partition and index lookups.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/mxf/index_calculator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

struct Pic {
    char type;  // I, P, B
    std::uint16_t temporalReference;
};

PictureInfo info(const Pic& p, bool closedGop) {
    PictureInfo i;
    i.pictureCodingType = p.type == 'I' ? 1 : p.type == 'P' ? 2 : 3;
    i.temporalReference = p.temporalReference;
    i.sequenceHeader = p.type == 'I';
    i.closedGop = closedGop;
    return i;
}

// Runs one indexer through the whole list, so that a GOP can refer back to the one before it. Each
// entry is taken before the next picture goes in and so rests on the pictures up to its own.
std::vector<ExpectedIndexEntry> indexAll(const std::vector<Pic>& pictures, bool closedGop) {
    MPEGIndexer indexer;
    std::vector<ExpectedIndexEntry> out;
    for (const auto& p : pictures) {
        indexPicture(indexer, info(p, closedGop));
        out.push_back(makeIndexEntry(indexer));
    }
    return out;
}

TEST(MPEGIndexer, GopsGiveTheirOffsetsAndFlags) {
    const struct {
        const char* name;
        bool closedGop;
        std::vector<Pic> pictures;
        std::vector<int> temporal, keyFrame, flags;
    } cases[] = {
        {"closed GOP from the start", true, {{'I', 2}, {'B', 0}, {'B', 1}, {'P', 5}, {'B', 3}, {'B', 4}},
         {1, 1, -2, 1, 1, -2}, {0, -1, -2, -3, -4, -5}, {0xC0, 0x13, 0x13, 0x22, 0x33, 0x33}},
        {"open GOP at the start", false, {{'I', 2}, {'B', 0}, {'B', 1}, {'P', 5}},
         {1, 1, -2, 1}, {0, -2, -3, -3}, {0x40, 0x3B, 0x3B, 0x22}},
        {"second GOP needs the first", false, {{'I', 0}, {'P', 1}, {'I', 1}, {'B', 0}},
         {0, 0, 1, -1}, {0, -1, 0, -3}, {0x40, 0x22, 0x40, 0x33}},
    };
    for (const auto& c : cases) {
        const auto entries = indexAll(c.pictures, c.closedGop);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " picture " + std::to_string(i));
            EXPECT_EQ(entries[i].temporalOffset, c.temporal[i]);
            EXPECT_EQ(entries[i].keyFrameOffset, c.keyFrame[i]);
            EXPECT_EQ(entries[i].flags, c.flags[i]);
        }
    }
}

TEST(MPEGIndexer, PictureOutOfDisplayOrderOrUnknownTypeFails) {
    MPEGIndexer indexer;
    indexPicture(indexer, info({'I', 0}, true));
    indexPicture(indexer, info({'P', 3}, true));
    // P 3 may leave places 1 and 2 for B pictures stored after it, but a P 2 behind it goes back
    // in display order.
    EXPECT_THROW(indexPicture(indexer, info({'P', 2}, true)), util::assertion_failure);
    PictureInfo d;
    d.pictureCodingType = 4;
    EXPECT_THROW(indexPicture(indexer, d), util::assertion_failure);
}

TEST(ScanMpeg2Picture, ReadsHeadersAndRejectsCutFrames) {
    // sequence header, GOP header (closed, broken link), picture header: temporal reference 5, P
    const std::vector<std::uint8_t> frame = {0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0xB8, 0, 0, 0, 0x60,
                                             0, 0, 1, 0x00, 0x01, 0x50, 0xff};
    const PictureInfo p = scanMpeg2Picture(frame.data(), frame.size());
    EXPECT_EQ(p.sequenceHeader, 1);
    // Both flags come from the last GOP header byte, 0x60: 0x40 is the closed bit and 0x20 the
    // broken link bit.
    EXPECT_EQ(p.closedGop, 1);
    EXPECT_EQ(p.brokenLink, 1);
    // The ten bits of the temporal reference run over two bytes: 0x01 and the top two bits of 0x50
    // give 5, and the next three bits, 010, give type 2.
    EXPECT_EQ(p.temporalReference, 5);
    EXPECT_EQ(p.pictureCodingType, 2);
    // The cuts leave an empty frame, one that ends inside the GOP header, and one that ends before
    // the byte holding the picture type.
    for (std::size_t cut : {std::size_t(0), std::size_t(13), std::size_t(20)})
        EXPECT_THROW(scanMpeg2Picture(frame.data(), cut), util::assertion_failure) << cut;
}

// Types are 1 for I, 2 for P and 3 for B. An IDR unit also brings an SPS, and B units are the ones
// not used as reference.
AVCAccessUnitInfo unit(std::uint8_t type, std::int32_t poc, bool idr = false) {
    AVCAccessUnitInfo u;
    u.pictureType = type;
    u.pictureOrderCount = poc;
    u.idr = idr;
    u.hasSps = idr;
    u.reference = type != 3;
    return u;
}

TEST(AVCIndexer, GroupsCloseAtPictureOrderCountZeroAndSortByIt) {
    ExpectedIndex expected;
    AVCIndexer indexer(&expected);
    // IDR(0) P(6) B(2) B(4), then the next IDR closes the group.
    for (const auto& u : {unit(1, 0, true), unit(2, 6), unit(3, 2), unit(3, 4), unit(1, 0, true)}) {
        indexer.addPicture(u);
        indexer.setPictureOffset(0, {});
    }
    // The fifth picture has closed the group of four but is itself still pending, so it has no
    // entry until the rebuild.
    ASSERT_EQ(expected.entries.size(), 4u);
    EXPECT_EQ(indexer.pendingCount(), 1u);
    indexer.rebuildExpectedIndex(true);
    ASSERT_EQ(expected.entries.size(), 5u);
    EXPECT_EQ(expected.indexDuration, 5);
    // Sorted by picture order count 0, 2, 4, 6, the stored places are 0, 2, 3, 1. Less the display
    // places 0 to 3 this gives 0, 1, 1, -2.
    const int temporal[] = {0, 1, 1, -2, 0}, keyFrame[] = {0, -1, -2, -3, 0};
    // The IDR and P pictures, which unit() marks as reference, carry 0x04; the B pictures do not.
    const int flags[] = {0xC4, 0x26, 0x33, 0x33, 0xC4};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected.entries[i].temporalOffset, temporal[i]);
        EXPECT_EQ(expected.entries[i].keyFrameOffset, keyFrame[i]);
        EXPECT_EQ(expected.entries[i].flags, flags[i]);
    }
}

TEST(AVCIndexer, IntraPicturesAtZeroAreIndexedWhenTheNextArrives) {
    ExpectedIndex expected;
    AVCIndexer indexer(&expected);
    for (int i = 0; i < 3; ++i) {
        indexer.addPicture(unit(1, 0, true));
        indexer.setPictureOffset(0, {});
        // Picture i closes the group of the one before it, so i entries exist while picture i
        // waits.
        EXPECT_EQ(expected.entries.size(), std::size_t(i));
    }
    indexer.rebuildExpectedIndex(true);
    ASSERT_EQ(expected.entries.size(), 3u);
    for (const auto& e : expected.entries) EXPECT_EQ(e.temporalOffset, 0);
    EXPECT_THROW(indexer.setPictureOffset(0, {}), util::assertion_failure);  // no picture pending
}

// Builds a partition whose pack takes 100 bytes; kind becomes key byte 13, with 2 for header, 3
// for body and 4 for footer. Essence in a body partition therefore starts at thisPartition + 100.
PartitionRecord record(std::uint8_t kind, std::uint64_t thisPartition, std::uint32_t bodySID, std::uint64_t bodyOffset) {
    PartitionRecord r;
    r.key = truv::keyFromString("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00");
    r.key.bytes[13] = kind;
    r.thisPartition = thisPartition;
    r.pack.thisPartition = thisPartition;
    r.pack.bodySID = bodySID;
    r.pack.bodyOffset = bodyOffset;
    r.pack.headerByteCount = kind == 2 ? 1000 : 0;
    r.packSize = 100;
    return r;
}

TEST(MXFIndexCalculator, StreamOffsetsBecomeFileOffsetsInEitherLookup) {
    std::vector<StoredSegment> segments;
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        // A new calculator for each round keeps the sorted lookup of one from reaching the other.
        MXFIndexCalculator calculator(&segments);
        PartitionList list;
        MXFIndexCalculator::InitializingStructureHandler init(&list, &calculator);
        init.runIn(8);  // a run-in moves every file offset
        init.startStream();
        for (const auto& r : {record(2, 0, 0, 0), record(3, 2000, 1, 0), record(3, 9000, 1, 5000), record(4, 20000, 0, 0)})
            init.partition(r.key, r.pack, r.packSize);
        init.endStream();
        if (sorted) calculator.startSortedLookup();
        EXPECT_EQ(calculator.fileOffset(1, 0), 2000u + 100 + 8);
        // The second body partition starts at stream offset 5000, so 4999 is the last offset that
        // counts from the partition at 2000.
        EXPECT_EQ(calculator.fileOffset(1, 4999), 2000u + 100 + 8 + 4999);
        EXPECT_EQ(calculator.fileOffset(1, 5000), 9000u + 100 + 8);
        EXPECT_THROW(calculator.fileOffset(2, 0), util::assertion_failure);
    }
}

// A run of empty body partitions keeps its first (where the essence before it ends) and the one
// being read; the lookups see the essence partitions as before.
TEST(MXFIndexCalculator, ARunOfEmptyPartitionsKeepsItsFirstAndItsLast) {
    std::vector<StoredSegment> segments;
    MXFIndexCalculator calculator(&segments);
    PartitionList list;
    MXFIndexCalculator::InitializingStructureHandler init(&list, &calculator);
    init.startStream();
    for (const auto& r : {record(2, 0, 0, 0), record(3, 2000, 1, 0)}) init.partition(r.key, r.pack, r.packSize);
    for (std::uint64_t i = 0; i < 100000; ++i) {
        const auto r = record(3, 9000 + 100 * i, 0, 0);
        init.partition(r.key, r.pack, r.packSize);
        // At most four remain: the header, the essence partition, the first empty one and the one
        // just read.
        ASSERT_LE(list.records.size(), 4u);
        EXPECT_EQ(list.records.back().thisPartition, 9000 + 100 * i);
    }
    // Carries the stream on at 5000, so the empty partitions in between must not disturb either
    // side of that offset.
    const auto tail = record(3, 20000000, 1, 5000);
    init.partition(tail.key, tail.pack, tail.packSize);
    init.endStream();
    ASSERT_EQ(list.records.size(), 5u);
    EXPECT_EQ(list.records[2].thisPartition, 9000u);
    EXPECT_EQ(list.records[3].thisPartition, 9000u + 100 * 99999);
    EXPECT_EQ(calculator.fileOffset(1, 4999), 2000u + 100 + 4999);
    EXPECT_EQ(calculator.fileOffset(1, 5000), 20000000u + 100);
}

TEST(MXFIndexCalculator, LookupsFollowTheStoredEntries) {
    std::vector<StoredSegment> segments(1);
    segments[0].indexDuration = 3;
    // Each entry holds temporal offset, key frame offset, flags and stream offset.
    segments[0].entries = {{1, 0, 0xC0, 0}, {-1, -1, 0x13, 10}, {0, 0, 0x22, 20}};
    MXFIndexCalculator calculator(&segments);
    EXPECT_EQ(calculator.streamPosition(0), 1);
    EXPECT_EQ(calculator.keyFramePosition(1), 0);  // edit unit 1 shows stream 0, its own key frame
    // An edit unit just past the duration is answered with a null segment, whereas
    // streamPosition() throws when it has no entry to work with.
    EXPECT_EQ(calculator.findIndexEntry(0, 3).segment, nullptr);
    EXPECT_THROW(calculator.streamPosition(5), util::assertion_failure);
    segments[0].indexDuration = 4;  // more edit units than entries
    // Edit unit 1 does have an entry, yet the lookup refuses the segment because its duration and
    // entry count disagree.
    EXPECT_THROW(calculator.findIndexEntry(0, 1), util::assertion_failure);
}

}  // namespace
}  // namespace veridane
}  // namespace velk
