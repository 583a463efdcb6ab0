// The index validator's whole-index checks, run once after the read.
#include <algorithm>
#include <cstdio>
#include <set>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/mxf/index_validator.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// The severities handed to report() and reportAt().
constexpr int kWarning = 1;
constexpr int kError = 2;

// isPictureItemKey() compares the first twelve bytes apart from byte 7, the version, so the zeros
// at the end play no part.
const truv::KLVKey kEssenceElementPrefix = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.00.00.00.00");

// An element position packs the file offset above an 8-bit index into m_keys: offset 4096 with key
// 3 is 4096 * 256 + 3 = 1048579. Sorting the packed values therefore sorts by offset, and the
// index can tell 256 keys apart.
constexpr std::uint64_t offsetOf(std::uint64_t position) { return position >> 8; }
constexpr std::uint8_t numberOf(std::uint64_t position) { return static_cast<std::uint8_t>(position & 0xff); }

// Byte 12 tells the item type: 0x05 and 0x15 are the picture items of the two essence container
// families.
bool isPictureItemKey(const truv::KLVKey& key) {
    for (std::size_t i = 0; i < 12; ++i)
        if (i != 7 && key[i] != kEssenceElementPrefix[i]) return false;
    return key[12] == 0x05 || key[12] == 0x15;
}

// Recognises the empty key that lookupIndexedElement() answers when no element starts at an
// offset. Byte 7 is ignored here as in the other key comparisons.
bool isZeroKey(const truv::KLVKey& key) {
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 7 && key[i] != 0) return false;
    return true;
}

std::string hex2(std::uint8_t v) {
    // Two digits and the terminating null; a uint8_t cannot need more.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

std::string offsetText(const char* what, int expected, int actual) {
    return std::string("index ") + what + " is incorrect, expected '" + std::to_string(expected) + "', actual '" +
           std::to_string(actual) + "'";
}

}  // namespace

// The state of one pass over the index. cursor is the place in m_elements after the last element
// matched and moves only forward, and missingReported limits the pass to one finding about skipped
// elements.
struct MXFIndexValidator::Walk {
    std::size_t cursor = 0;
    bool missingReported = false;
    std::vector<std::uint64_t> bodyOffsets;  // of the first body SID's partitions, sorted; filled by the first jump
};

// Brackets the checks with startStream() and endStream() on the handler. A PositionOutOfRange ends
// the checks as a finding, while other exceptions go on to the caller after the stream is closed.
// Position -1 stands for a finding that belongs to no place in the file.
void MXFIndexValidator::checkIndexTables(std::uint64_t fileSize) {
    m_inputLocator.position = std::streampos(std::streamoff(-1));
    if (m_errorHandler) {
        m_errorHandler->setLocator(m_inputLocator);
        m_errorHandler->startStream();
    }
    try {
        runFinalChecks(fileSize);
    } catch (const PositionOutOfRange& e) {
        // The walk cannot go on past it.
        m_inputLocator.position = std::streampos(std::streamoff(-1));
        report(kError, E_MXF_INDEX_CONSISTENT, std::string("index table not checked: ") + e.what());
    } catch (...) {
        if (m_errorHandler) m_errorHandler->endStream();
        throw;
    }
    if (m_errorHandler) m_errorHandler->endStream();
}

// Puts the segments in order, readies the partition lookup and then lets the first segment decide
// whether the index is checked as CBE or VBE. An unexpected kind is reported, but the index is
// still checked as the kind it is.
void MXFIndexValidator::runFinalChecks(std::uint64_t fileSize) {
    if (m_segments.empty()) {
        report(kError, E_MXF_INDEX_CONSISTENT, "No index table");
        return;
    }
    // The checks take m_segments.front() as the start of the index and walk the vector in its
    // order, so this has to come before them.
    if (!m_segmentsInOrder)
        std::stable_sort(m_segments.begin(), m_segments.end(), [](const StoredSegment& a, const StoredSegment& b) {
            if (a.bodySID != b.bodySID) return a.bodySID < b.bodySID;
            return a.indexStartPosition < b.indexStartPosition && a.end() < b.end();
        });
    m_calculator.setPartitions(&m_partitionList);
    // Comes after setPartitions(), as the lookup works on that list; the walks below ask it for a
    // file offset at each edit unit they visit.
    m_calculator.startSortedLookup();
    // Bound after the sort, which moves segments about inside the vector.
    const StoredSegment& first = m_segments.front();
    if (first.indexStartPosition != 0)
        report(kError, E_MXF_INDEX_CONSISTENT, "Index doesn't start at position 0");
    // Kind 1 expects CBE and 2 expects VBE; with another value neither finding can arise.
    if (m_expectedKind == 1 && first.isVBE())
        report(kError, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, "expected CBE Index, VBE Index found");
    if (m_expectedKind == 2 && !first.isVBE())
        report(kError, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, "expected VBE Index, CBE Index found");
    if (!first.isVBE())
        checkCBEIndex(fileSize);
    else if (entriesMatchDurations())
        checkVBEIndex();
}

// The walk and the GOP checks find a VBE segment's entries by its IndexDuration: a segment whose
// entries are not as many stops the index checks, its finding naming both counts.
bool MXFIndexValidator::entriesMatchDurations() {
    for (const StoredSegment& s : m_segments) {
        // A CBE segment is passed over, since its positions come from editUnitByteCount and not
        // from entries. A VBE segment with IndexDuration 250 and 249 entries ends the loop here.
        if (!s.isVBE() || s.indexDuration == std::int64_t(s.entries.size())) continue;
        m_inputLocator.position = s.streamPosition;
        report(kError, E_MXF_INDEX_CONSISTENT,
               detailed("the index table segment from edit unit %1% gives IndexDuration %2% for its %3% index entries",
                        s.indexStartPosition, s.indexDuration, s.entries.size()));
        return false;
    }
    return true;
}

// Reports what a CBE segment must not contain, then computes each edit unit's position and looks
// for an element at each delta. The structural findings do not stop the walk.
// skipBetweenElements() shortens it where the units in between could bring nothing new.
void MXFIndexValidator::checkCBEIndex(std::uint64_t fileSize) {
    const StoredSegment& s = m_segments.front();
    if (m_segments.size() != 1) report(kError, E_MXF_INDEX_CONSISTENT, "CBE index should only have one segment");
    if (s.sliceCount != 0) report(kError, E_MXF_INDEX_CONSISTENT, "CBE index shouldn't have slices");
    if (s.posTableCount != 0) report(kError, E_MXF_INDEX_CONSISTENT, "CBE index shouldn't have pos table");
    if (!s.entries.empty()) report(kError, E_MXF_INDEX_CONSISTENT, "CBE index has index entry array");
    std::uint32_t previous = 0;
    for (const auto& d : s.deltaEntries) {
        if (previous > d.elementDelta)
            report(kError, E_MXF_INDEX_CONSISTENT, "elementDelta is greater than previous elementDelta");
        if (d.posTableIndex != 0) report(kError, E_MXF_INDEX_CONSISTENT, "CBE delta entry posTableIndex != 0");
        if (d.slice != 0) report(kError, E_MXF_INDEX_CONSISTENT, "CBE delta entry slice != 0");
        if (d.elementDelta > s.editUnitByteCount)
            report(kError, E_MXF_INDEX_CONSISTENT, "elementDelta is greater than editUnitByteCount");
        previous = d.elementDelta;
    }
    const auto& records = m_partitionList.records;
    Walk walk;
    bool stop = false;
    // IndexDuration 0 means open-ended: the loop then ends at a break or when checkElement() sets
    // stop.
    for (std::int64_t i = 0; !stop && (s.indexDuration == 0 || i < s.indexDuration); ++i) {
        const std::uint64_t offset = std::uint64_t(i) * s.editUnitByteCount;
        const std::size_t p = m_calculator.findPartition(m_firstBodySID, offset);
        const std::uint64_t f = m_calculator.fileOffset(m_firstBodySID, offset);
        // An open-ended index ends with the essence of its body SID.
        if (s.indexDuration == 0 && p + 1 < records.size() && records[p + 1].pack.bodySID != m_firstBodySID &&
            m_calculator.partitionStart(records[p + 1]) <= f)
            break;
        // report() is given no offset, so the locator has to be moved before a check that may
        // report.
        m_inputLocator.position = std::streampos(std::streamoff(f));
        checkKagAlignment(p, f, "edit unit is not KAG aligned");
        // With 1000-byte units and a file of 9500 bytes, the unit at 9000 runs past the end. That
        // contradicts a stated duration, but for an open-ended index it is simply where the walk
        // ends.
        if (f + s.editUnitByteCount > fileSize) {
            if (s.indexDuration != 0) reportAt(f, kError, E_MXF_INDEX_CONSISTENT, "incorrect indexDuration");
            break;
        }
        for (std::size_t j = 0; j < s.deltaEntries.size(); ++j) {
            const std::uint64_t e = f + s.deltaEntries[j].elementDelta;
            m_inputLocator.position = std::streampos(std::streamoff(e));
            checkKagAlignment(p, e, "edit unit delta is not KAG aligned");
            // The first edit unit's keys become the pattern for the later ones. False means that
            // the delta lies behind the last element, and then no later unit can find one either.
            if (!checkElement(walk, e, j, i == 0)) {
                stop = true;
                break;
            }
        }
        // The answer is the last unit dealt with, and the loop's ++i moves on from there: 9 makes
        // 10 the next unit visited.
        if (!stop) i = skipBetweenElements(s, i, p, f, fileSize, walk);
    }
    if (m_master) {
        const std::int64_t duration = m_master->getDuration();
        // Too little essence for the metadata is an error, a surplus only a warning.
        if (m_essenceDuration < duration)
            report(kError, E_MXF_INDEX_CONSISTENT,
                   "essence duration (" + std::to_string(m_essenceDuration) + ") is less than metadata duration (" +
                       std::to_string(duration) + ")");
        if (duration < m_essenceDuration)
            report(kWarning, E_MXF_INDEX_CONSISTENT,
                   "essence duration (" + std::to_string(m_essenceDuration) + ") is more than metadata duration (" +
                       std::to_string(duration) + ")");
    }
}

// The positions of a CBE index are arithmetic: after edit unit i the walk jumps to the next one
// that can find something new (another partition, the end of the essence or of the file, a delta
// reaching the next element). Every edit unit in between finds only that each of its deltas points
// between two elements; those findings are sent as such, or counted once the handler would only
// count them. Answers the last edit unit the jump accounted for.
std::int64_t MXFIndexValidator::skipBetweenElements(const StoredSegment& s, std::int64_t i, std::size_t p,
                                                    std::uint64_t f, std::uint64_t fileSize, Walk& walk) {
    // Needs a nonzero unit, as it divides by it, and a unit i that fits in the file. The caller
    // leaves its loop before this call if f + unit passes fileSize, so the subtraction below
    // cannot wrap.
    const std::uint64_t unit = s.editUnitByteCount;
    const auto& records = m_partitionList.records;
    // Not yet reported, unit i was aligned: the later ones are when the unit keeps the alignment.
    const std::uint32_t kag = records[p].pack.kagSize;
    // With a KAG of 512, units of 1000 bytes drift out of alignment and must be visited one by one
    // until that is reported; units of 1024 bytes stay aligned.
    if (!m_kagEditUnitReported && kag >= 2 && unit % kag != 0) return i;
    // For a file of 10000 bytes, a unit of 1000 and f = 2000 this gives 8: the seventh unit ahead
    // ends exactly at 10000, the eighth runs over.
    std::uint64_t ahead = (fileSize - unit - f) / unit + 1;  // the first unit that runs past the file
    // Lowers ahead to the nearest reason to stop, so the order of the calls below does not matter.
    const auto visit = [&ahead](std::uint64_t units) { ahead = std::min(ahead, units); };
    // Rounds up to the first unit at or past the given distance: 2500 bytes in units of 1000 give
    // 3. Adding the remainder test avoids the overflow that bytes + unit - 1 could bring.
    const auto unitsTo = [unit](std::uint64_t bytes) { return bytes / unit + (bytes % unit != 0); };
    if (s.indexDuration != 0) visit(static_cast<std::uint64_t>(s.indexDuration - i));
    if (walk.bodyOffsets.empty()) {
        for (const auto& r : records)
            if (r.pack.bodySID == m_firstBodySID) walk.bodyOffsets.push_back(r.pack.bodyOffset);
        std::sort(walk.bodyOffsets.begin(), walk.bodyOffsets.end());
    }
    const std::uint64_t here = std::uint64_t(i) * unit;
    // upper_bound leaves out a partition that starts exactly here, as unit i has already been
    // looked up in it. From 2000 with the next start at 5500 and units of 1000, the stop is 4
    // units ahead, at 6000.
    const auto boundary = std::upper_bound(walk.bodyOffsets.begin(), walk.bodyOffsets.end(), here);
    if (boundary != walk.bodyOffsets.end()) visit(unitsTo(*boundary - here));
    // Finds the unit at which the caller's test for the end of an open-ended index would first
    // hold.
    if (s.indexDuration == 0 && p + 1 < records.size() && records[p + 1].pack.bodySID != m_firstBodySID) {
        const std::uint64_t next = m_calculator.partitionStart(records[p + 1]);
        visit(next > f ? unitsTo(next - f) : 1);
    }
    for (const auto& d : s.deltaEntries) {
        const std::uint64_t e = f + d.elementDelta;
        // Starts at the cursor because lookupIndexedElement() does not look behind it either. With
        // e = 1000, the next element at 3500 and units of 1000, the stop is 3 units ahead: 2000
        // and 3000 are sure misses, while 4000 is past the element and must be looked up.
        const auto next = std::upper_bound(m_elements.begin() + std::ptrdiff_t(walk.cursor), m_elements.end(), e,
                                           [](std::uint64_t value, ElementPosition at) { return value < offsetOf(at); });
        if (next != m_elements.end())
            visit(unitsTo(offsetOf(*next) - e));
        else if (!m_elements.empty() && offsetOf(m_elements.back()) >= e)
            visit(unitsTo(offsetOf(m_elements.back()) - e + 1));
        else
            visit(1);
    }
    if (ahead <= 1) return i;
    // Unit i + ahead is itself left for the caller to visit in full.
    const std::uint64_t skipped = ahead - 1;
    if (m_errorHandler && !s.deltaEntries.empty()) {
        ErrorLogger* const logger = m_lineCounter;
        const std::uint64_t deltas = s.deltaEntries.size();
        std::uint64_t misses = 0;
        // Caps the count at its maximum instead of letting it wrap to a small number.
        if (__builtin_mul_overflow(skipped, deltas, &misses)) misses = UINT64_MAX;
        std::uint64_t sent = 0;
        // Numbers the misses unit by unit and delta by delta: with two deltas, miss 3 is the
        // second delta of the second unit ahead. Without a line counter each of them is sent.
        for (; sent < misses && (!logger || logger->showsNextLine(E_MXF_INDEX_CONSISTENT)); ++sent)
            reportAt(f + (sent / deltas + 1) * unit + s.deltaEntries[sent % deltas].elementDelta, kError,
                     E_MXF_INDEX_CONSISTENT, "index offset doesn't point to essence Key");
        // Adds the misses not sent, so the total is the same as if the units had been walked.
        if (logger) logger->countLines(E_MXF_INDEX_CONSISTENT, kError, misses - sent);
    }
    return i + static_cast<std::int64_t>(skipped);
}

// Works out the segment length and index duration to expect, walks every entry of the first index
// SID's segments through its deltas, and compares the totals. The expected entries are compared
// last, after the AVC indexer has finished its own.
void MXFIndexValidator::checkVBEIndex() {
    std::int64_t segmentLength = 0, minimum = 0, required = -1;
    if (m_master) {
        const truv::MXFRational rate = m_segments.front().indexEditRate;
        std::int64_t r = 0, t = 0;
        if (rate.denominator > 0 && rate.numerator > 0) {
            // Both round up, so 30000/1001 counts as 30 frames a second and as 300 frames in ten
            // seconds. A rate that is not positive leaves both at 0, which ends in a segment
            // length of 0 and no length check.
            r = (std::int64_t(rate.numerator) + rate.denominator - 1) / rate.denominator;
            t = (10 * std::int64_t(rate.numerator) + rate.denominator - 1) / rate.denominator;
        }
        const std::uint32_t format = m_master->getEssenceFormat();
        if (format == 515) {
            if (r >= 24 && r <= 25) segmentLength = 240;
            else if (r == 30) segmentLength = 300;
            else if (r == 50) segmentLength = 480;
            else if (r == 60) segmentLength = 600;
            else segmentLength = t / 15 * 15;
            checkGopOrigin(m_calculator, *m_master, m_essenceDuration, m_errorHandler);
        } else if (format == 518) {
            // Here the multiple is 30: a rate of 25 gives 250 and so 240.
            segmentLength = t / 30 * 30;
        }
        // With a length of 240 and a longest GOP of 15, a segment may be as short as 226, since a
        // whole further GOP might not have fitted.
        if (m_master->getMaxGOP() != 0 && segmentLength != 0) minimum = segmentLength - m_master->getMaxGOP() + 1;
        // Without a metadata duration required stays -1, which position does not fall below, as it
        // starts from 0 and adds the durations.
        if (m_master->getDuration() != -1) required = saturatedSum(m_master->getDuration(), m_master->getOrigin());
    }
    std::int64_t position = 0;
    Walk walk;
    bool stop = false;
    const std::size_t deltaCount = m_segments.front().deltaEntries.size();
    for (std::size_t si = 0; si < m_segments.size() && !stop; ++si) {
        const StoredSegment& s = m_segments[si];
        if (s.indexSID != m_firstIndexSID) continue;
        // Reported once per index. The last segment may fall short of the minimum because the
        // essence ends there, but it may not exceed the length.
        if (!m_segmentLengthReported && segmentLength != 0 &&
            (s.indexDuration > segmentLength ||
             (minimum != 0 && si + 1 != m_segments.size() && s.indexDuration < minimum))) {
            m_segmentLengthReported = true;
            if (!s.entries.empty())
                m_inputLocator.position =
                    std::streampos(std::streamoff(m_calculator.fileOffset(m_firstBodySID, s.entries[0].streamOffset)));
            report(kWarning, E_MXFVALIDATOR_INCORRECT_INDEX_SEGMENT_LENGTH,
                   "index segment is not " + std::to_string(segmentLength) + " frames long");
        }
        // position is the sum of the durations so far, so gaps and overlaps between segments both
        // show up here.
        if (s.indexStartPosition != position)
            report(kError, E_MXF_INDEX_CONSISTENT, "incorrect indexStartPosition");
        for (std::size_t w = 0; w < s.entries.size() && !stop; ++w) {
            const std::int64_t u = saturatedSum(position, std::int64_t(w));
            const StoredIndexEntry& e = s.entries[w];
            if (s.deltaEntries.size() != deltaCount)
                report(kError, E_MXF_INDEX_CONSISTENT, "inconsistent deltaEntryArray size");
            const std::size_t p = m_calculator.findPartition(m_firstBodySID, e.streamOffset);
            const std::uint64_t f = m_calculator.fileOffset(m_firstBodySID, e.streamOffset);
            m_inputLocator.position = std::streampos(std::streamoff(f));
            checkKagAlignment(p, f, "edit unit is not KAG aligned");
            for (std::size_t j = 0; j < s.deltaEntries.size(); ++j) {
                const truv::DeltaEntry& d = s.deltaEntries[j];
                // Slice 0 begins at the entry itself and needs no stored offset; slice n needs the
                // entry to hold at least n of them.
                if (d.slice != 0 && s.slicesPerEntry < d.slice) {
                    if (!m_validSliceReported) {
                        m_validSliceReported = true;
                        report(kError, E_MXF_INDEX_CONSISTENT, "valid slice");
                    }
                    continue;
                }
                // Slice n uses stored offset n - 1. With the entry at 100000, a slice offset of
                // 4096 and a delta of 512, the element is at stream offset 104608, which is then
                // turned into a file offset.
                const std::uint64_t base = e.streamOffset + (d.slice ? s.sliceOffset(w, d.slice - 1u) : 0u);
                const std::uint64_t at = m_calculator.fileOffset(m_firstBodySID, base + d.elementDelta);
                m_inputLocator.position = std::streampos(std::streamoff(at));
                checkKagAlignment(p, at, "edit unit element is not KAG aligned");
                if (!checkElement(walk, at, j, u == 0)) {
                    stop = true;
                    break;
                }
            }
            // back() is the key of the last element recorded for the first edit unit, so that unit
            // speaks for the whole index.
            if (!stop && !m_videoAtEndReported && !m_firstEditUnit.empty() && isPictureItemKey(m_firstEditUnit.back())) {
                m_videoAtEndReported = true;
                report(kWarning, E_MXFVALIDATOR_VBE_VIDEO_AT_END_OF_EDIT_UNIT, "edit unit ends with a VBE video element");
            }
        }
        // entriesMatchDurations() has made sure that this equals the number of entries just
        // walked.
        position = saturatedSum(position, s.indexDuration);
    }
    // The origin counts too: duration 250 with origin 10 needs 260 edit units in the index.
    if (m_master && position < required)
        report(kError, E_MXF_INDEX_CONSISTENT,
               "index duration (" + std::to_string(position) + ") is less than metadata duration (" +
                   std::to_string(m_master->getDuration()) + ") + origin (" + std::to_string(m_master->getOrigin()) + ")");
    if (position != m_essenceDuration)
        report(kError, E_MXF_INDEX_CONSISTENT,
               "index duration (" + std::to_string(position) + ") doesn't match essence duration (" +
                   std::to_string(m_essenceDuration) + ")");
    if (m_avcIndexer) {
        try {
            // Closes the group still pending, whose pictures would otherwise be absent from the
            // comparison. If that fails, the finding replaces the comparison.
            m_avcIndexer->rebuildExpectedIndex(true);
        } catch (const util::assertion_failure& failure) {
            report(kError, E_MXF_INDEX_CONSISTENT, std::string("error generating index tables: ") + failure.what());
            return;
        }
    }
    compareWithExpected();
}

// Compares stored entries with expected ones in order and reports each distinct pair of expected
// and actual value once per field, so one systematic error does not give a finding for every
// picture.
void MXFIndexValidator::compareWithExpected() {
    const auto& expected = m_expected.entries;
    if (expected.empty()) return;
    // The last entry whose picture type bits do not say P, or the size if there is none: for I P P
    // B P it is 3.
    std::size_t lastNotP = expected.size();  // none
    for (std::size_t k = expected.size(); k-- > 0;)
        if ((expected[k].flags & 0x03) != 2) {
            lastNotP = k;
            break;
        }
    std::set<std::uint16_t> flagPairs, keyFramePairs, temporalPairs;
    // Packs both bytes into one set key: expected 0x40 with actual 0xC0 is 0x40C0. Offsets are
    // cast first, so -1 becomes 0xFF and does not spill into the other byte.
    const auto pair = [](std::uint8_t a, std::uint8_t b) { return std::uint16_t(a << 8 | b); };
    std::size_t segment = 0, index = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // A loop and not a single step, so that segments without entries are passed over.
        while (segment < m_segments.size() && index >= m_segments[segment].entries.size()) {
            ++segment;
            index = 0;
        }
        // A short index has its duration finding already; entries past its end are not compared.
        if (segment == m_segments.size()) break;
        const StoredIndexEntry& actual = m_segments[segment].entries[index++];
        const ExpectedIndexEntry& x = expected[k];
        m_inputLocator.position =
            std::streampos(std::streamoff(m_calculator.fileOffset(m_firstBodySID, actual.streamOffset)));
        if (x.flags != actual.flags && flagPairs.insert(pair(x.flags, actual.flags)).second) {
            const bool laterAllP = lastNotP == expected.size() || lastNotP <= k;
            // Warnings are a difference in 0x04 alone, such as 0x26 against 0x22, and 0xC0 in
            // place of 0x40 when nothing but P pictures follow. 0x33 against 0x13 is an error.
            const bool minor = (x.flags ^ actual.flags) == 0x04 || (x.flags == 0x40 && actual.flags == 0xC0 && laterAllP);
            report(minor ? kWarning : kError, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS,
                   "index entry flags are incorrect, expected '" + hex2(x.flags) + "', actual '" + hex2(actual.flags) + "'");
        }
        if (x.keyFrameOffset != actual.keyFrameOffset &&
            keyFramePairs.insert(pair(std::uint8_t(x.keyFrameOffset), std::uint8_t(actual.keyFrameOffset))).second)
            report(kError, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_KEY_FRAME_OFFSET,
                   offsetText("key frame offset", x.keyFrameOffset, actual.keyFrameOffset));
        if (x.temporalOffset != actual.temporalOffset &&
            temporalPairs.insert(pair(std::uint8_t(x.temporalOffset), std::uint8_t(actual.temporalOffset))).second)
            report(kError, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_TEMPORAL_OFFSET,
                   offsetText("temporal offset", x.temporalOffset, actual.temporalOffset));
    }
}

// Returns false only if the offset lies behind the start of the last element, or there are no
// elements. The other findings return true, as later offsets can still match.
bool MXFIndexValidator::checkElement(Walk& walk, std::uint64_t offset, std::size_t place, bool firstEditUnit) {
    if (m_elements.empty() || offsetOf(m_elements.back()) < offset) {
        reportAt(offset, kError, E_MXF_INDEX_CONSISTENT, "index offset points past end of essence");
        return false;
    }
    const truv::KLVKey key = lookupIndexedElement(walk, offset);
    // A miss is recorded too, which keeps the later keys at their places; a place with an empty
    // key is then not compared.
    if (firstEditUnit) m_firstEditUnit.push_back(key);
    if (isZeroKey(key))
        reportAt(offset, kError, E_MXF_INDEX_CONSISTENT, "index offset doesn't point to essence Key");
    else if (place < m_firstEditUnit.size() && !isZeroKey(m_firstEditUnit[place]) &&
             !m_firstEditUnit[place].equalsIgnoringVersion(key))
        reportAt(offset, kError, E_MXF_INDEX_CONSISTENT, "edit unit structure doesn't match first edit unit");
    return true;
}

// Answers the key of the element that starts at offset, or an empty key. m_elements must be
// sorted, and since the search starts at the cursor, an offset already passed or asked for twice
// is not found again.
truv::KLVKey MXFIndexValidator::lookupIndexedElement(Walk& walk, std::uint64_t offset) {
    // The usual case of an index that names each element in turn needs no search.
    if (walk.cursor < m_elements.size() && offsetOf(m_elements[walk.cursor]) == offset)
        return m_keys[numberOf(m_elements[walk.cursor++])];
    const auto from = m_elements.begin() + std::ptrdiff_t(walk.cursor);
    const auto found = std::lower_bound(from, m_elements.end(), offset,
                                        [](std::uint64_t position, std::uint64_t value) { return offsetOf(position) < value; });
    // A miss leaves the cursor where it is, so the next offset can still find the elements ahead.
    if (found == m_elements.end() || offsetOf(*found) != offset) return truv::KLVKey{};
    if (!walk.missingReported) {
        walk.missingReported = true;
        // With the cursor at 4 and the element found at 7, three elements were passed over; the
        // cursor then moves to 8.
        reportAt(offset, kError, E_MXF_INDEX_CONSISTENT,
                 std::to_string(found - from) + " element(s) missing from index");
    }
    walk.cursor = std::size_t(found - m_elements.begin()) + 1;
    return m_keys[numberOf(*found)];
}

}  // namespace veridane
}  // namespace velk
