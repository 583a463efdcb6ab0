/*
 * Turns essence stream offsets into file offsets, looks up edit units in the stored index segments
 * and computes the index entries that long-GOP MPEG-2 and AVC pictures call for. The structure
 * handler fills a partition list and hands it over at the end of the stream; offset lookups need
 * that list first. The calculator only borrows the list and the segments, so both must outlive it.
 * AVC pictures wait in a group, are ranked by display order and then go through the same
 * indexPicture and makeIndexEntry rules as MPEG-2. checkGopOrigin builds on the edit unit lookups.
 */
#include "core/mxf/index_calculator.h"

#include <algorithm>
#include <string>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

using util::assert_true;

namespace {

bool deltasSame(const truv::DeltaEntry& a, const truv::DeltaEntry& b) {
    return a.posTableIndex == b.posTableIndex && a.slice == b.slice && a.elementDelta == b.elementDelta;
}

bool entriesSame(const StoredIndexEntry& a, const StoredIndexEntry& b) {
    return a.temporalOffset == b.temporalOffset && a.keyFrameOffset == b.keyFrameOffset &&
           a.flags == b.flags && a.streamOffset == b.streamOffset;
}

// Footers after everything else; the rest by BodySID, then BodyOffset.
bool sortsBefore(const PartitionRecord& a, const PartitionRecord& b) {
    // Two footers count as equal, whatever their BodySID, so their order among themselves never
    // makes a list unsorted.
    if (a.isFooter() != b.isFooter()) return b.isFooter();
    if (a.isFooter()) return false;
    if (a.pack.bodySID != b.pack.bodySID) return a.pack.bodySID < b.pack.bodySID;
    return a.pack.bodyOffset < b.pack.bodyOffset;
}

// Comparing neighbours is enough because the order is transitive. Equal neighbours pass. The
// bisection in findPartition depends on this result.
bool inOrder(const std::vector<PartitionRecord>& records) {
    for (std::size_t i = 1; i < records.size(); ++i)
        if (sortsBefore(records[i], records[i - 1])) return false;
    return true;
}

}  // namespace

StoredSegment StoredSegment::from(const truv::IndexTableSegment& s) {
    StoredSegment out;
    out.indexEditRate = s.indexEditRate;
    out.indexStartPosition = s.indexStartPosition;
    out.indexDuration = s.indexDuration;
    out.editUnitByteCount = s.editUnitByteCount;
    out.indexSID = s.indexSID;
    out.bodySID = s.bodySID;
    out.sliceCount = s.sliceCount;
    out.posTableCount = s.posTableCount;
    out.deltaEntries = s.deltaEntries;
    out.streamPosition = s.streamPosition;
    // The first entry sets the width for the whole segment, because sliceOffset() finds a value by
    // multiplication. Later entries are padded or cut to it: with a width of 2, an entry holding
    // only {500} is stored as {500, 0}.
    if (!s.indexEntries.empty()) {
        out.slicesPerEntry = s.indexEntries.front().sliceOffsets.size();
        out.posPerEntry = s.indexEntries.front().posTable.size();
    }
    out.entries.reserve(s.indexEntries.size());
    out.sliceOffsets.reserve(s.indexEntries.size() * out.slicesPerEntry);
    out.posTables.reserve(s.indexEntries.size() * out.posPerEntry);
    for (const auto& e : s.indexEntries) {
        out.entries.push_back({e.temporalOffset, e.keyFrameOffset, e.flags, e.streamOffset});
        for (std::size_t i = 0; i < out.slicesPerEntry; ++i)
            out.sliceOffsets.push_back(i < e.sliceOffsets.size() ? e.sliceOffsets[i] : 0);
        for (std::size_t i = 0; i < out.posPerEntry; ++i)
            out.posTables.push_back(i < e.posTable.size() ? e.posTable[i] : truv::MXFRational{});
    }
    return out;
}

// The sizes are compared before the loops, which index both sides with one counter. slicesPerEntry
// and posPerEntry need no test of their own: equal entry counts and equal flat vectors imply them.
bool StoredSegment::sameAs(const StoredSegment& o) const {
    if (!rationalsEqual(indexEditRate, o.indexEditRate) || indexStartPosition != o.indexStartPosition ||
        indexDuration != o.indexDuration || editUnitByteCount != o.editUnitByteCount ||
        indexSID != o.indexSID || bodySID != o.bodySID || sliceCount != o.sliceCount ||
        posTableCount != o.posTableCount || deltaEntries.size() != o.deltaEntries.size() ||
        entries.size() != o.entries.size() || sliceOffsets != o.sliceOffsets ||
        posTables.size() != o.posTables.size())
        return false;
    for (std::size_t i = 0; i < deltaEntries.size(); ++i)
        if (!deltasSame(deltaEntries[i], o.deltaEntries[i])) return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entriesSame(entries[i], o.entries[i])) return false;
    for (std::size_t i = 0; i < posTables.size(); ++i)
        if (!rationalsEqual(posTables[i], o.posTables[i])) return false;
    return true;
}

// FNV-1a over the eight bytes, lowest first. Taking them by shifts keeps the digest independent of
// the machine's byte order.
void SegmentDigest::mix(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) value = (value ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
}

// Has to agree with rationalsEqual: fractions that compare equal but mixed differently would make
// isNew miss a repeat. 50/-2 has the divisor 2, becomes 25/-1 and is mixed as -25/1. A zero
// numerator gives 0/1, which stays apart from the 0/0 of a zero denominator.
void SegmentDigest::mix(const truv::MXFRational& r) {
    std::int64_t n = r.numerator, d = r.denominator;
    if (d == 0) {
        n = 0;
    } else if (n == 0) {
        d = 1;
    } else {
        std::int64_t a = n < 0 ? -n : n, b = d < 0 ? -d : d;
        while (b != 0) {
            const std::int64_t t = a % b;
            a = b;
            b = t;
        }
        n /= a;
        d /= a;
        if (d < 0) {
            n = -n;
            d = -d;
        }
    }
    mix(static_cast<std::uint64_t>(n));
    mix(static_cast<std::uint64_t>(d));
}

// Covers the fields that sameAs compares. Leaving one out here would only cost extra comparisons,
// but mixing in one that sameAs ignores would hide repeats. Each vector's size goes in before its
// elements, so values cannot shift unnoticed from one vector to the next.
std::uint64_t StoredSegment::digest() const {
    SegmentDigest h;
    h.mix(indexEditRate);
    h.mix(static_cast<std::uint64_t>(indexStartPosition));
    h.mix(static_cast<std::uint64_t>(indexDuration));
    h.mix(std::uint64_t(editUnitByteCount) << 32 | indexSID);
    h.mix(std::uint64_t(bodySID) << 16 | std::uint64_t(sliceCount) << 8 | posTableCount);
    h.mix(deltaEntries.size());
    // The signed index passes through uint8 first: a plain widening of -1 would set all the upper
    // bits and swamp the fields packed beside it.
    for (const auto& d : deltaEntries)
        h.mix(std::uint64_t(std::uint8_t(d.posTableIndex)) << 40 | std::uint64_t(d.slice) << 32 | d.elementDelta);
    h.mix(entries.size());
    for (const auto& e : entries) {
        h.mix(std::uint64_t(std::uint8_t(e.temporalOffset)) << 16 | std::uint64_t(std::uint8_t(e.keyFrameOffset)) << 8 |
              e.flags);
        h.mix(e.streamOffset);
    }
    h.mix(sliceOffsets.size());
    for (auto o : sliceOffsets) h.mix(o);
    h.mix(posTables.size());
    for (const auto& r : posTables) h.mix(r);
    return h.value;
}

// The digest only narrows the candidates and sameAs decides, so two different segments with one
// digest are both kept. The stored places are positions in kept, which therefore must not be
// reordered or shortened. Nothing is recorded here; the caller does that with add.
bool DistinctSegments::isNew(const StoredSegment& segment, const std::vector<StoredSegment>& kept) {
    const auto range = m_byDigest.equal_range(segment.digest());
    for (auto it = range.first; it != range.second; ++it)
        if (segment.sameAs(kept[it->second])) return false;
    return true;
}

// Comes before startStream, which would otherwise set the run-in to 0.
void MXFIndexCalculator::InitializingStructureHandler::runIn(std::int64_t headerPosition) {
    m_list->runIn = headerPosition;
    m_runInSet = true;
}

void MXFIndexCalculator::InitializingStructureHandler::startStream() {
    // The flag is cleared after use, so that a later stream without a run-in call starts from 0
    // and does not inherit this one's value.
    if (!m_runInSet) m_list->runIn = 0;
    m_runInSet = false;
    m_list->records.clear();
}

void MXFIndexCalculator::InitializingStructureHandler::endStream() {
    // Handed over only now because setPartitions tests the order of the list as it stands at that
    // moment.
    if (m_calculator) m_calculator->setPartitions(m_list);
}

namespace {

// A body partition that carries nothing: no essence, no index, no header metadata.
bool isEmptyBody(const truv::KLVKey& key, const truv::PartitionPack& pack) {
    return key[13] == 3 && pack.bodySID == 0 && pack.indexSID == 0 && pack.headerByteCount == 0 &&
           pack.indexByteCount == 0;
}

}  // namespace

void MXFIndexCalculator::InitializingStructureHandler::partition(const truv::KLVKey& key,
                                                                 const truv::PartitionPack& pack,
                                                                 std::uint64_t packSize) {
    auto& records = m_list->records;
    // Of a run of empty partitions only the first (where the essence before it ends) and the
    // current one are asked about: the list stays bounded however many the file has.
    const std::size_t n = records.size();
    // Once two empty partitions end the list, a further one overwrites the second: empty packs 1,
    // 2, 3, 4 leave 1 and 4. Any other partition in between starts a new run.
    if (n >= 2 && isEmptyBody(key, pack) && isEmptyBody(records[n - 1].key, records[n - 1].pack) &&
        isEmptyBody(records[n - 2].key, records[n - 2].pack)) {
        records.back() = {key, pack.thisPartition, pack, packSize};
        return;
    }
    records.push_back({key, pack.thisPartition, pack, packSize});
}

// A null list is accepted and counts as unsorted. The order is tested once, here, so a list
// changed afterwards must be set again.
void MXFIndexCalculator::setPartitions(const PartitionList* list) {
    m_partitions = list;
    m_partitionsSorted = m_useSortedLookup && list && inOrder(list->records);
}

// Setting the same list again makes up for the order test that was skipped while sorted lookup was
// off.
void MXFIndexCalculator::startSortedLookup() {
    m_useSortedLookup = true;
    setPartitions(m_partitions);
}

// Picks the last partition of the sid that starts at or before s. With BodyOffsets 0, 1000 and
// 5000, s = 1200 gives the second. No upper end is tested, so an offset past the essence still
// resolves to the last one.
std::size_t MXFIndexCalculator::findPartition(std::uint32_t sid, std::uint64_t s) const {
    assert_true(m_partitions != nullptr, "partitions set");
    const auto& records = m_partitions->records;
    const auto holds = [&](const PartitionRecord& r) {
        assert_true(isPartitionPackKey(r.key), "valid partition key");
        return r.pack.bodySID == sid && r.pack.bodyOffset <= s;
    };
    if (m_partitionsSorted) {
        // The predicate must be true for a leading run of records and false for the rest. Footers
        // sort last and always give false, which keeps that so. The candidate is the record just
        // before the boundary, and holds() rejects it if it belongs to a smaller sid.
        const auto after = std::partition_point(records.begin(), records.end(), [&](const PartitionRecord& r) {
            return !r.isFooter() && (r.pack.bodySID < sid || (r.pack.bodySID == sid && r.pack.bodyOffset <= s));
        });
        if (after != records.begin() && holds(*(after - 1)))
            return static_cast<std::size_t>(after - 1 - records.begin());
    } else {
        for (std::size_t i = records.size(); i-- > 0;)
            if (holds(records[i])) return i;
    }
    assert_true(false, "found partition for streamOffset");
    return 0;
}

// A run-in still at -1 counts as 0. The sum is made unsigned and must also fit a signed 64-bit
// position: run-in 512 and ThisPartition 1000 give 1512.
std::int64_t partitionFileOffset(const PartitionList& list, const PartitionRecord& r) {
    const std::uint64_t runIn = static_cast<std::uint64_t>(std::max<std::int64_t>(list.runIn, 0));
    std::uint64_t start = 0;
    if (__builtin_add_overflow(r.thisPartition, runIn, &start) || start > std::uint64_t(INT64_MAX))
        throw PositionOutOfRange("partition pack value out of range: ThisPartition " + std::to_string(r.thisPartition));
    return static_cast<std::int64_t>(start);
}

std::uint64_t MXFIndexCalculator::partitionStart(const PartitionRecord& r) const {
    return static_cast<std::uint64_t>(partitionFileOffset(*m_partitions, r));
}

// The essence follows the pack, the header metadata and the index bytes. For s = 5200 in a
// partition with BodyOffset 5000, pack size 120, no header metadata, 1000 index bytes and its
// start at 8000, the result is 200 + 120 + 1000 + 0 + 8000 = 9320.
std::uint64_t MXFIndexCalculator::fileOffset(std::uint32_t sid, std::uint64_t s) const {
    const PartitionRecord& r = m_partitions->records[findPartition(sid, s)];
    // findPartition gives a partition whose BodyOffset is at most s.
    std::uint64_t f = s - r.pack.bodyOffset;
    // The chain stops at the first sum that overflows. partitionStart can throw the same exception
    // itself, with a shorter text.
    const bool wraps = __builtin_add_overflow(f, r.packSize, &f) || __builtin_add_overflow(f, r.pack.indexByteCount, &f) ||
                       __builtin_add_overflow(f, r.pack.headerByteCount, &f) ||
                       __builtin_add_overflow(f, partitionStart(r), &f) || f > std::uint64_t(INT64_MAX);
    if (wraps)
        throw PositionOutOfRange("partition pack values out of range: essence offset " + std::to_string(s) +
                                 " with ThisPartition " + std::to_string(r.thisPartition) + ", HeaderByteCount " +
                                 std::to_string(r.pack.headerByteCount) + ", IndexByteCount " +
                                 std::to_string(r.pack.indexByteCount) + ", BodyOffset " +
                                 std::to_string(r.pack.bodyOffset));
    return f;
}

// The first matching segment in stored order wins, and each segment of the sid passed on the way
// must be VBE too. The result points into the segment vector, so it is void once that vector
// grows.
MXFIndexCalculator::EntryRef MXFIndexCalculator::findIndexEntry(std::uint32_t sid, std::int64_t u) const {
    for (const auto& segment : *m_segments) {
        if (sid != 0 && segment.indexSID != sid) continue;
        assert_true(segment.isVBE(), "is VBE essence");
        if (segment.indexStartPosition <= u && u < segment.end()) {
            // Guarantees that the entry number below lies inside entries. Start 100 and duration
            // 50 put u = 120 at entry 20, while u = 150 is already outside.
            assert_true(std::int64_t(segment.entries.size()) == segment.indexDuration, "found index entry in index");
            return {&segment, static_cast<std::size_t>(u - segment.indexStartPosition)};
        }
    }
    return {};
}

// Goes from display order to stream order. In a stream I P B B, shown as I B B P, display position
// 3 has temporalOffset -2 and leads to the P picture at 1. With flag 0x08 set, an offset at either
// int8 limit is not accepted as a real distance.
std::int64_t MXFIndexCalculator::streamPosition(std::int64_t u) const {
    const EntryRef ref = findIndexEntry(0, u);
    assert_true(ref.segment != nullptr, "found edit unit in index");
    const StoredIndexEntry& e = ref.get();
    if (e.flags & 0x08) assert_true(e.temporalOffset != 127 && e.temporalOffset != -128, "temporalOffset in range");
    return saturatedSum(u, e.temporalOffset);
}

std::int64_t MXFIndexCalculator::keyFramePosition(std::int64_t u) const {
    const std::int64_t t = streamPosition(u);
    const EntryRef ref = findIndexEntry(0, t);
    assert_true(ref.segment != nullptr, "found edit unit in index");
    const StoredIndexEntry& e = ref.get();
    if (e.flags & 0x08) assert_true(e.keyFrameOffset != 127 && e.keyFrameOffset != -128, "keyFrameOffset in range");
    assert_true(e.keyFrameOffset <= 0, "zero or negative keyFrameOffset");
    return saturatedSum(t, e.keyFrameOffset);
}

// Slides a four-byte window over the data and stops at the first picture header, so sequence and
// GOP headers count only when they come before it. referenceFlag stays 0, as nothing here sets it.
PictureInfo scanMpeg2Picture(const std::uint8_t* data, std::uint64_t length) {
    PictureInfo info;
    std::uint32_t reg = 0xffffffffu;
    for (std::uint64_t i = 0; i < length; ++i) {
        reg = (reg << 8) | data[i];
        if (reg == 0x000001B3u) {
            info.sequenceHeader = 1;
            // Refilling the window with ones keeps bytes of this start code from becoming part of
            // the next match.
            reg = 0xffffffffu;
        } else if (reg == 0x000001B8u) {
            assert_true(i + 4 < length, "valid MPEG-2 group_of_pictures_header");
            // The 25-bit time code fills three bytes and the top bit of the fourth, which leaves
            // closed_gop in bit 6 and broken_link in bit 5 of that byte.
            info.closedGop = (data[i + 4] >> 6) & 1;
            info.brokenLink = (data[i + 4] >> 5) & 1;
            reg = 0xffffffffu;
        } else if (reg == 0x00000100u) {
            assert_true(i + 2 < length, "valid MPEG-2 picture_header");
            // temporal_reference has ten bits, eight here and two at the top of the next byte,
            // followed by three bits of coding type. Bytes 0x00 0x90 give reference 2 and type 2,
            // a P picture.
            info.temporalReference = static_cast<std::uint16_t>(data[i + 1] * 4 + (data[i + 2] >> 6));
            info.pictureCodingType = (data[i + 2] >> 3) & 7;
            return info;
        }
    }
    assert_true(false, "valid MPEG-2 frame buffer");
    return info;
}

// Advances the state by one picture in stream order; makeIndexEntry must read it before the next
// call, since flags and positions are overwritten.
void indexPicture(MPEGIndexer& x, const PictureInfo& p) {
    x.n += 1;
    x.flags = p.referenceFlag ? 0x04 : 0;
    switch (p.pictureCodingType) {
    case 3:
        x.flags |= 0x33;
        if (x.A == x.K) x.flags &= static_cast<std::uint8_t>(~0x20);
        if (x.K < 0) x.flags |= 0x08;
        break;
    case 2: {
        x.flags |= 0x22;
        x.A = x.n;
        const std::int64_t display = x.G + p.temporalReference;
        assert_true(x.D < display, "P-frames in order");
        x.D = display;
        x.K = x.G;
        break;
    }
    case 1:
        if (p.closedGop) {
            x.K = x.n;
            if (p.sequenceHeader) x.flags |= 0x80;
        } else {
            // An open GOP's leading B pictures need the previous GOP's I, so K must take G before
            // G moves to this picture. The next P sets K to the new I.
            x.K = x.G;
        }
        if (p.sequenceHeader) x.flags |= 0x40;
        x.G = x.n;
        x.A = x.n;
        x.D = x.n + p.temporalReference;
        break;
    default:
        assert_true(false, "expected MPEG-2 picture_coding_type");
    }
}

// Entry n tells where the picture shown at n is stored: at the last anchor if that is shown at n,
// otherwise one place further on. A closed GOP I P B B with references 0 3 1 2 gives temporal
// offsets 0, 1, 1, -2 and key frame offsets 0, -1, -2, -3.
ExpectedIndexEntry makeIndexEntry(const MPEGIndexer& x) {
    ExpectedIndexEntry e;
    e.temporalOffset = static_cast<std::int8_t>(x.D == x.n ? x.A - x.n : 1);
    e.keyFrameOffset = static_cast<std::int8_t>(x.G == x.n ? 0 : x.K - x.n);
    e.flags = x.flags;
    return e;
}

void AVCIndexer::addPicture(const AVCAccessUnitInfo& info) {
    Picture p;
    p.hasSps = info.hasSps;
    p.idr = info.idr;
    p.reference = info.reference;
    p.pictureType = info.pictureType;
    p.fieldPicture = info.fieldPicture;
    p.pictureOrderCount = info.pictureOrderCount;
    m_pending.push_back(std::move(p));
}

// Has to follow each addPicture once: the -1 left there marks a picture whose offset is still due.
void AVCIndexer::setPictureOffset(std::int64_t streamOffset, const std::vector<std::uint32_t>& sliceOffsets) {
    assert_true(!m_pending.empty() && m_pending.back().streamOffset == -1, "has picture element");
    Picture& last = m_pending.back();
    last.streamOffset = streamOffset;
    last.sliceOffsets = sliceOffsets;
    if (last.pictureOrderCount == 0 && last.pictureType == 1) rebuildExpectedIndex(false);
}

void AVCIndexer::rebuildExpectedIndex(bool final) {
    std::size_t taken = m_pending.size();
    if (!final && taken > 0 && m_pending.back().pictureOrderCount == 0) --taken;
    if (taken == 0) return;
    std::vector<Picture> group(std::make_move_iterator(m_pending.begin()),
                               std::make_move_iterator(m_pending.begin() + std::ptrdiff_t(taken)));
    // Taken pictures leave even when indexing fails, so a bad group is reported once.
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(taken));
    std::vector<std::size_t> order(group.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the order of the counts matters, not their step: counts 0, 6, 2, 4 become ranks 0, 3,
    // 1, 2. Equal counts keep their stream order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return group[a].pictureOrderCount < group[b].pictureOrderCount;
    });
    for (std::size_t rank = 0; rank < order.size(); ++rank) group[order[rank]].displayRank = std::int64_t(rank);
    std::int64_t base = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const Picture& p = group[i];
        if (p.pictureType == 1) base = std::int64_t(i);
        PictureInfo info;
        info.sequenceHeader = p.hasSps;
        info.closedGop = p.idr;
        info.referenceFlag = p.pictureType == 1 ? p.idr : p.reference;
        info.pictureCodingType = p.pictureType;
        info.temporalReference = static_cast<std::uint16_t>(p.displayRank - base);
        // The indexer is not reset between groups, so its positions keep counting through the
        // whole stream.
        indexPicture(m_indexer, info);
        m_expected->entries.push_back(makeIndexEntry(m_indexer));
        m_expected->indexDuration += 1;
    }
}

void checkGopOrigin(const MXFIndexCalculator& calculator, const truv::TRUVMasterMetadata& metadata,
                    std::int64_t essenceDuration, truv::ErrorHandler* handler) {
    const std::int64_t o = metadata.getOrigin();
    const std::int64_t d = metadata.getDuration();
    // An index that does not reach the origin or the last frame has its duration finding already.
    if (!calculator.findIndexEntry(0, o).segment ||
        !calculator.findIndexEntry(0, calculator.streamPosition(o)).segment)
        return;
    const std::int64_t l = saturatedSum(saturatedSum(o, d), -1);
    if (d != -1 && !calculator.findIndexEntry(0, l).segment) return;
    const std::int64_t k = calculator.keyFramePosition(o);
    // Equals the origin only when the key frame needed for it is the first stored picture. Origin
    // 12 with its key frame at 9 expects 3, so 9 pictures are surplus.
    const std::int64_t expectedOrigin = saturatedDifference(o, k);
    std::int64_t expectedDuration = -1;
    if (d != -1) {
        const MXFIndexCalculator::EntryRef ref = calculator.findIndexEntry(0, l);
        assert_true(ref.segment != nullptr, "found edit unit in index");
        const StoredIndexEntry& e = ref.get();
        if (e.flags & 0x08) assert_true(e.temporalOffset != 127 && e.temporalOffset != -128, "temporalOffset in range");
        // The last frame may be stored after its display position, so the later of the two counts.
        // Origin 3, duration 100, key frame 0 and a temporal offset of 1 give l = 102 and 103 - 0
        // + 1 = 104. More essence than that brings a warning, less an error.
        expectedDuration = saturatedSum(saturatedDifference(std::max(l, saturatedSum(l, e.temporalOffset)), k), 1);
    }
    // Tested only here, so the index assertions above apply without a handler as well.
    if (!handler) return;
    if (o != expectedOrigin)
        handler->error(E_MXFVALIDATOR_INDEX_VELK_ORIGIN, "unnecessary GOPs in essence. expected origin " +
                                                             std::to_string(expectedOrigin) + ", actual origin " +
                                                             std::to_string(o));
    if (expectedDuration <= essenceDuration) {
        if (expectedDuration != essenceDuration)
            handler->warning(E_MXFVALIDATOR_INDEX_VELK_ORIGIN,
                             "unnecessary GOPs in essence. expected essence duration " +
                                 std::to_string(expectedDuration) + ", actual essence duration " +
                                 std::to_string(essenceDuration));
    } else {
        handler->error(E_MXFVALIDATOR_INVALID_GOP_STRUCTURE, "unable to decode final edit units due to GOP structure");
    }
}

}  // namespace veridane
}  // namespace velk
