// The checker's own stream checks. Each KLV item is measured from the stream positions of the
// kit's locator: an item ends where the next tracked item (or structure) begins, so its size
// includes any fill that follows it.

#include "core/api/stream_checks.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <boost/format.hpp>
#include "core/api/MXFStatistics.h"
#include "core/api/VeridaneImpl.h"
#include "core/api/catalogue.h"
#include "core/api/message_tables.h"
#include "core/api/validator_handler.h"
#include "core/mxf/index_calculator.h"
#include "core/mxf/mxf_helpers.h"
#include "core/util/assertion.h"
#include "core/util/edit_rate.h"

namespace velk {
namespace veridane {

namespace {

constexpr std::uint64_t kSystemItemSize = 512;
constexpr std::uint64_t kMaxEditUnitSize4K = 8388608;         // 8 MiB
constexpr std::uint64_t kMaxHeaderPartitionSize = 32505856;  // 31 MiB
constexpr std::uint64_t kMaxAudioElementSize4K = 6144;

// These numbers select a text in summaryText. A number of 42 or more would raise no error but show
// the text of status 7.
constexpr std::uint32_t kStatusSyntaxBody = 4;
constexpr std::uint32_t kStatusSystemItemSize = 9;
constexpr std::uint32_t kStatusEditUnitSize = 11;
constexpr std::uint32_t kStatusEssenceElement = 21;
constexpr std::uint32_t kStatusDataItem = 22;
constexpr std::uint32_t kStatusContentPackageRate = 29;
constexpr std::uint32_t kStatusDataLargerThanFirst = 34;

// Pairs an edit rate with the byte a system item must carry for it. For 60000/1001 that is 6
// shifted to 0x0C plus bit 0, so 0x0D; for 60/1 it stays 0x0C.
struct RateByte {
    truv::MXFRational rate;
    std::uint8_t byte;
};

// SMPTE 326M: the rate number shifted left by one, bit 0 set for the 1000/1001 rates.
const RateByte kContentPackageRates[] = {
    {{24000, 1001}, 0x03}, {{24, 1}, 0x02},        {{25, 1}, 0x04},  {{30000, 1001}, 0x07},
    {{30, 1}, 0x06},       {{48000, 1001}, 0x09},  {{48, 1}, 0x08},  {{50, 1}, 0x0A},
    {{60000, 1001}, 0x0D}, {{60, 1}, 0x0C},        {{100, 1}, 0x16}, {{120000, 1001}, 0x19},
    {{120, 1}, 0x18},
};

constexpr std::uint32_t kD10EssenceFormat = 0x101;
const truv::KLVKey kD10LabelBase = truv::keyFromString("06.0E.2B.34.04.01.01.01.0D.01.03.01.02.01.00.01");
const truv::KLVKey kGenericSystemContainer = truv::keyFromString("06.0E.2B.34.04.01.01.03.0D.01.03.01.02.7F.01.00");

// An essence element key has these seven bytes at 0 to 6 and the family bytes at 8 to 11. Byte 7,
// the version, lies between them and is not compared.
const std::uint8_t kEssenceElementPrefix[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};
const std::uint8_t kEssenceElementFamily[] = {0x0D, 0x01, 0x03, 0x01};

// Gives the dotted form that keyFromString is given above. Each byte needs two digits and the
// terminating zero, which fit the buffer of four.
std::string upperCaseLabel(const truv::KLVKey& key) {
    std::string text;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", key.bytes[i]);
        if (i) text += '.';
        text += byte;
    }
    return text;
}

bool sameDeltaEntry(const truv::DeltaEntry& a, const truv::DeltaEntry& b) {
    return a.posTableIndex == b.posTableIndex && a.slice == b.slice && a.elementDelta == b.elementDelta;
}

// The four-iterator form of std::equal compares lengths too, so position tables of different size
// make the entries differ instead of being read past the shorter one.
bool sameIndexEntry(const truv::IndexEntry& a, const truv::IndexEntry& b) {
    return a.temporalOffset == b.temporalOffset && a.keyFrameOffset == b.keyFrameOffset && a.flags == b.flags &&
           a.streamOffset == b.streamOffset && a.sliceOffsets == b.sliceOffsets &&
           std::equal(a.posTable.begin(), a.posTable.end(), b.posTable.begin(), b.posTable.end(), rationalsEqual);
}

// The bytes of a BER length of the given form, as the kit reports forms.
std::uint64_t berLengthSize(std::uint8_t form) {
    // Form 1 is a short length held in a single byte. A long form has bit 7 set and the number of
    // following bytes in its low bits, so 0x83 gives 3 + 1 = 4. The form 0x80, which carries no
    // count, and counts above 8 fail the assertions.
    if (form < 0x80) {
        util::assert_true(form == 1, "valid BER length form");
        return 1;
    }
    util::assert_true(form <= 0x88, "valid BER length form");
    util::assert_true(form > 0x80, "long form");
    return (form & 0x7F) + 1u;
}

}  // namespace

// Byte 12 of an essence element key decides between data and sound. Whatever matches neither,
// including a key that is no essence element at all, counts as picture and is therefore measured
// and counted rather than skipped.
std::uint32_t elementKindOfKey(const truv::KLVKey& key) {
    const auto& b = key.bytes;
    const bool essence = std::equal(std::begin(kEssenceElementPrefix), std::end(kEssenceElementPrefix), b.begin()) &&
                         std::equal(std::begin(kEssenceElementFamily), std::end(kEssenceElementFamily), b.begin() + 8);
    if (essence && (key[12] == 0x07 || key[12] == 0x17)) return kItemData;
    if (essence && (key[12] == 0x06 || key[12] == 0x16)) return kItemSound;
    return kItemPicture;
}

// A rate missing from the table gives 0x00, and checkContentPackageRate then expects that value in
// the system item; the check is not skipped.
std::uint8_t contentPackageRateByte(const truv::MXFRational& editRate) {
    for (const RateByte& r : kContentPackageRates)
        if (rationalsEqual(editRate, r.rate)) return r.byte;
    return 0x00;
}

std::optional<truv::KLVKey> expectedSystemEssenceContainer(std::uint32_t essenceFormat, std::uint32_t bitRate,
                                                           const truv::MXFRational& editRate) {
    if (essenceFormat != kD10EssenceFormat) return kGenericSystemContainer;
    // 625/50 at 25/1, 525/59.94 at every other rate.
    const std::uint8_t code = d10CodeOf({bitRate, rationalsEqual(editRate, {25, 1})});
    if (code == 0) return std::nullopt;
    truv::KLVKey label = kD10LabelBase;
    label.bytes[14] = code;
    return label;
}

// Leaves out streamPosition, so a segment repeated elsewhere in the file equals the first one. The
// segments that indexTableSegment passes in have no index entries; there the last comparison is
// between empty lists, and only the digest tells the entries apart.
bool sameIndexSegment(const truv::IndexTableSegment& a, const truv::IndexTableSegment& b) {
    return rationalsEqual(a.indexEditRate, b.indexEditRate) && a.indexStartPosition == b.indexStartPosition &&
           a.indexDuration == b.indexDuration && a.editUnitByteCount == b.editUnitByteCount &&
           a.indexSID == b.indexSID && a.bodySID == b.bodySID && a.sliceCount == b.sliceCount &&
           a.posTableCount == b.posTableCount &&
           std::equal(a.deltaEntries.begin(), a.deltaEntries.end(), b.deltaEntries.begin(), b.deltaEntries.end(),
                      sameDeltaEntry) &&
           std::equal(a.indexEntries.begin(), a.indexEntries.end(), b.indexEntries.begin(), b.indexEntries.end(),
                      sameIndexEntry);
}

// Kit callbacks.

void VeridaneImpl::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    // There is no trackItem call here: the item keeps the start set by startContentPackage, so the
    // system item is measured from the package start to the next tracked item. The kind must be
    // set after startContentPackage has run, which would otherwise overwrite it.
    m_streamChecks.itemKind = kItemSystem;
    checkContentPackageRate(pack);
    checkSystemEssenceContainer(pack);
}

// Closes the previous item before storing the new kind, because trackItem judges the finished item
// by the kind still held. The audio limit applies to the length passed in, not to the measured
// span: 6144 bytes pass, 6145 are refused, and the finding is sent once.
bool VeridaneImpl::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    trackItem(keyPosition(), false);
    m_streamChecks.itemKind = elementKindOfKey(key);
    StreamCheckState& s = m_streamChecks;
    if (s.itemKind == kItemSound && streamIs4K() && !s.audioElementSizeReported && length > kMaxAudioElementSize4K) {
        reportStreamFinding(CheckResult::Refused, essenceElementId, kStatusEssenceElement,
                            detailed("Invalid Audio element size - Actual %1% bytes, Expected maximum %2% bytes",
                                     length, kMaxAudioElementSize4K));
        s.audioElementSizeReported = true;
    }
    return false;
}

// keyPosition subtracts the size of the length field, so the form must be set before acceptElement
// or startContentPackage runs for the same item.
void VeridaneImpl::setLengthForm(std::uint8_t form) { m_streamChecks.lengthForm = form; }

void VeridaneImpl::startContentPackage() {
    const std::uint64_t start = keyPosition();
    // Comes before the counters change, because it closes the last item of the previous package
    // and may run endPackage, and both still need the old packageIndex, elementIndex and
    // packageStart.
    trackItem(start, false);
    StreamCheckState& s = m_streamChecks;
    ++s.packageIndex;
    s.packageStart = start;
    s.elementIndex = 0;
    s.itemKind = kItemPackageStart;
}

// Only marks the end, since the size of the last element is unknown until the next item begins.
// The next trackItem measures that element and then calls endPackage.
void VeridaneImpl::endContentPackage() { m_streamChecks.packageEnded = true; }

void VeridaneImpl::endStream() {
    trackItem(locatorPosition(), true);
    m_streamChecks.itemKind = kItemEndOfStream;
    StreamCheckState& s = m_streamChecks;
    // Picture size is judged only at the end: each index segment sets cbeIndex anew, and one may
    // follow the essence. Until then endEssenceElement merely notes that the size varied.
    if (streamIs4K() && s.cbeIndex && s.pictureSizeVaries && !s.essenceElementsReported) {
        s.essenceElementsReported = true;
        reportStreamFinding(CheckResult::Refused, essenceElementId, kStatusEssenceElement,
                            detailed("Picture item size is variable in a CBE file"));
    }
}

void VeridaneImpl::partition(const truv::KLVKey&, const truv::PartitionPack& pack, std::uint64_t packSize) {
    // The locator already stands behind the pack, so the pack's size is taken off to find where
    // the previous item ended. That item is closed for every partition; the size limit below
    // concerns only the one at offset 0, and adds up the pack, the header bytes and the index
    // bytes.
    const std::uint64_t position = locatorPosition();
    trackItem(position >= packSize ? position - packSize : 0, true);
    m_streamChecks.itemKind = kItemPartitionPack;
    if (pack.thisPartition != 0 || !streamIs4K() || m_options.format4K != 1) return;
    // Counts from the file may be hostile: a sum that overflows is over the limit.
    std::uint64_t total = 0;
    if (__builtin_add_overflow(packSize, pack.headerByteCount, &total) ||
        __builtin_add_overflow(total, pack.indexByteCount, &total))
        total = std::numeric_limits<std::uint64_t>::max();
    if (total > kMaxHeaderPartitionSize)
        reportStreamFinding(CheckResult::Refused, headerPartitionSizeId, kStatusSyntaxBody,
                            detailed("Invalid Header partition size - Actual %1% bytes, Expected maximum %2% bytes",
                                     total, kMaxHeaderPartitionSize));
}

void VeridaneImpl::indexTableSegment(const truv::IndexTableSegment& segment) {
    // Set before the search for duplicates, so a repeated segment updates it too and the last
    // segment read decides. A nonzero byte count means edit units of constant size.
    m_streamChecks.cbeIndex = segment.editUnitByteCount != 0;
    // The entries count by a digest only, so that a long file's index is not held once more here.
    truv::IndexTableSegment kept;
    kept.indexEditRate = segment.indexEditRate;
    kept.indexStartPosition = segment.indexStartPosition;
    kept.indexDuration = segment.indexDuration;
    kept.editUnitByteCount = segment.editUnitByteCount;
    kept.indexSID = segment.indexSID;
    kept.bodySID = segment.bodySID;
    kept.sliceCount = segment.sliceCount;
    kept.posTableCount = segment.posTableCount;
    kept.deltaEntries = segment.deltaEntries;
    // Neither digested nor compared, so among equal segments the position of the first one is
    // kept.
    kept.streamPosition = segment.streamPosition;
    SegmentDigest digest;
    digest.mix(kept.indexEditRate);
    digest.mix(static_cast<std::uint64_t>(kept.indexStartPosition));
    digest.mix(static_cast<std::uint64_t>(kept.indexDuration));
    digest.mix(std::uint64_t(kept.editUnitByteCount) << 32 | kept.indexSID);
    // The fields sit side by side in one word: bodySID 1, sliceCount 2 and posTableCount 3 give
    // 0x010203.
    digest.mix(std::uint64_t(kept.bodySID) << 16 | std::uint64_t(kept.sliceCount) << 8 | kept.posTableCount);
    // The count is mixed in ahead of the entries, so that the border between delta entries and
    // index entries takes part in the digest.
    digest.mix(kept.deltaEntries.size());
    for (const auto& d : kept.deltaEntries)
        digest.mix(std::uint64_t(std::uint8_t(d.posTableIndex)) << 40 | std::uint64_t(d.slice) << 32 | d.elementDelta);
    digest.mix(segment.indexEntries.size());
    for (const auto& e : segment.indexEntries) {
        // The casts to uint8_t matter for negative offsets: -1 becomes 0xFF within its own eight
        // bits, while widening it directly would set all the higher bits and drown the other
        // fields.
        digest.mix(std::uint64_t(std::uint8_t(e.temporalOffset)) | std::uint64_t(std::uint8_t(e.keyFrameOffset)) << 8 |
                   std::uint64_t(e.flags) << 16 | std::uint64_t(e.sliceOffsets.size()) << 24 |
                   std::uint64_t(e.posTable.size()) << 40);
        digest.mix(e.streamOffset);
        for (auto o : e.sliceOffsets) digest.mix(o);
        for (const auto& r : e.posTable) digest.mix(r);
    }
    auto& segments = m_streamChecks.distinctIndexSegments;
    auto& digests = m_streamChecks.distinctIndexDigests;
    // Only segments of the same digest are compared, so a long index is kept in linear time.
    const auto candidates = m_streamChecks.distinctIndexByDigest.equal_range(digest.value);
    for (auto it = candidates.first; it != candidates.second; ++it)
        if (digests[it->second] == digest.value && sameIndexSegment(segments[it->second], kept)) return;
    // segments.size() is the index the segment gets from the push_back below. The map's value
    // indexes both vectors, so they must grow together.
    m_streamChecks.distinctIndexByDigest.emplace(digest.value, segments.size());
    segments.push_back(std::move(kept));
    digests.push_back(digest.value);
}

// Measuring.

void VeridaneImpl::trackItem(std::uint64_t position, bool structural) {
    // Closes the item that began at lastPosition; the callers store the kind of the new item only
    // afterwards. Package starts, partition packs and the end of the stream have no size check of
    // their own. The structural flag is true when a partition or the end of the stream closes the
    // item, and matters only for data elements.
    StreamCheckState& s = m_streamChecks;
    // Positions only grow; a smaller one would mean a damaged locator, not a huge item.
    const std::uint64_t size = position > s.lastPosition ? position - s.lastPosition : 0;
    if (s.itemKind == kItemSystem && !s.systemItemSizeReported && size != kSystemItemSize) {
        reportStreamFinding(CheckResult::Refused, systemItemSizeId, kStatusSystemItemSize,
                            detailed("Invalid System Item size - Actual %1% bytes, Expected %2% bytes", size,
                                     kSystemItemSize));
        s.systemItemSizeReported = true;
    } else if (s.itemKind == kItemData) {
        endDataElement(size, structural);
    } else if (s.itemKind == kItemPicture || s.itemKind == kItemSound) {
        endEssenceElement(size);
    }
    s.lastPosition = position;
    // Handled after the item was measured, so that elementIndex already includes the package's
    // last element when endPackage compares the counts.
    if (s.packageEnded) {
        s.packageEnded = false;
        endPackage(position);
    }
}

void VeridaneImpl::endDataElement(std::uint64_t size, bool structural) {
    // The first package records its sizes, and later ones are compared with them by position. The
    // count is tested first, then the limit, then growth, and one flag silences the first two.
    // With a limit of 2560 and a first size of 2048, a later 2304 only warns, while 2816 is
    // refused and gets no warning because the flag is then set.
    StreamCheckState& s = m_streamChecks;
    const std::size_t recorded = s.firstPackageSizes.size();
    if (s.packageIndex == 0) {
        recordFirstPackageElement(size, kItemData);
    } else if (s.elementIndex >= recorded && !s.dataElementsReported) {
        s.dataElementsReported = true;
        reportStreamFinding(CheckResult::Refused, essenceElementId, kStatusDataItem,
                            detailed("Inconsistent number of data elements %d expected %d", s.elementIndex, recorded));
    }
    // An element closed by a partition or the end of the stream is not held against the limits,
    // but it is still counted below.
    if (!s.dataElementsReported && !structural) {
        const std::uint64_t limit = dataItemLimit();
        if (size > limit) {
            reportStreamFinding(CheckResult::Refused, dataItemId, kStatusDataItem,
                                detailed("Invalid Data Item size - Actual %1% bytes, Expected maximum %2% bytes", size,
                                         limit));
            s.dataElementsReported = true;
        }
        if (s.packageIndex != 0 && !s.dataLargerThanFirstReported && !s.dataElementsReported &&
            s.elementIndex < s.firstPackageSizes.size() && s.firstPackageSizes[s.elementIndex] < size) {
            reportStreamFinding(CheckResult::Warning, dataItemId, kStatusDataLargerThanFirst,
                                detailed("Invalid Data Item size, larger than first edit unit - Actual %1% bytes, "
                                         "Expected maximum %2% bytes",
                                         size, s.firstPackageSizes[s.elementIndex]));
            s.dataLargerThanFirstReported = true;
        }
    }
    ++s.elementIndex;
}

void VeridaneImpl::endEssenceElement(std::uint64_t size) {
    // Outside 4K, elements are recorded and counted but not compared here. A picture of another
    // size is only noted, since that is refused solely with a constant-size index, which endStream
    // decides; a sound element of another size is refused at once.
    StreamCheckState& s = m_streamChecks;
    const std::size_t recorded = s.firstPackageSizes.size();
    if (s.packageIndex == 0) {
        recordFirstPackageElement(size, s.itemKind);
    } else if (streamIs4K()) {
        if (s.elementIndex >= recorded) {
            reportEssenceElementCount(recorded);
        } else if (size != s.firstPackageSizes[s.elementIndex]) {
            if (s.itemKind == kItemPicture) s.pictureSizeVaries = true;
            if (s.itemKind == kItemSound && !s.essenceElementsReported) {
                s.essenceElementsReported = true;
                reportStreamFinding(CheckResult::Refused, essenceElementId, kStatusEssenceElement,
                                    detailed("Sound element size is not constant %d expected %d", size,
                                             s.firstPackageSizes[s.elementIndex]));
            }
        }
    }
    ++s.elementIndex;
}

void VeridaneImpl::endPackage(std::uint64_t position) {
    // elementIndex now holds the number of elements measured in the package. In the first package
    // it equals the recorded count, because each element was recorded as it was counted. A first
    // package ending in a data element makes a mismatch a data finding at every resolution;
    // otherwise it is reported for 4K only.
    StreamCheckState& s = m_streamChecks;
    const std::size_t recorded = s.firstPackageSizes.size();
    if (s.elementIndex != recorded) {
        const bool lastIsData = !s.firstPackageKinds.empty() && s.firstPackageKinds.back() == kItemData;
        if (lastIsData && !s.dataElementsReported) {
            s.dataElementsReported = true;
            reportStreamFinding(CheckResult::Refused, dataItemId, kStatusDataItem,
                                detailed("Inconsistent number of essence elements %d expected %d", s.elementIndex,
                                         recorded));
        } else if (!lastIsData && streamIs4K()) {
            reportEssenceElementCount(recorded);
        }
    }
    // Runs from the package's first key to the start of the next item, so fill after the last
    // element counts. For 4K, 8388608 bytes pass and 8388609 are refused.
    const std::uint64_t editUnit = position > s.packageStart ? position - s.packageStart : 0;
    if (streamIs4K() && !s.editUnitSizeReported && editUnit > kMaxEditUnitSize4K) {
        reportStreamFinding(CheckResult::Refused, editUnitSizeId, kStatusEditUnitSize,
                            detailed("Invalid Edit Unit size - Actual %1% bytes, Expected %2% bytes", editUnit,
                                     kMaxEditUnitSize4K));
        s.editUnitSizeReported = true;
    }
}

// Reached both for a surplus element and for a wrong total at the end of a package. The flag is
// shared with the sound size check and the constant picture size check, so only the first of these
// findings is sent.
void VeridaneImpl::reportEssenceElementCount(std::size_t recorded) {
    StreamCheckState& s = m_streamChecks;
    if (s.essenceElementsReported) return;
    s.essenceElementsReported = true;
    reportStreamFinding(CheckResult::Refused, essenceElementId, kStatusEssenceElement,
                        detailed("Inconsistent number of essence elements %d expected %d", s.elementIndex, recorded));
}

// Both vectors are indexed by elementIndex, so each element must add to both, in stream order.
void VeridaneImpl::recordFirstPackageElement(std::uint64_t size, std::uint32_t kind) {
    m_streamChecks.firstPackageSizes.push_back(size);
    m_streamChecks.firstPackageKinds.push_back(kind);
}

std::uint64_t VeridaneImpl::dataItemLimit() const {
    // The 4K limit depends on format4K, where a value other than 0 or 1 fails the assertion.
    // Otherwise the edit rate decides: a ceiling of 50 gives 2560 bytes, one of 25 gives 5632.
    if (streamIs4K()) {
        util::assert_true(m_options.format4K == 0 || m_options.format4K == 1, "valid 4k format");
        return m_options.format4K == 0 ? 11776 : 2560;
    }
    const std::int64_t r = util::editRateCeiling(streamFormat().editRate);
    return r == 48 || r == 50 || r == 60 ? 2560 : 5632;
}

// System item rules.

void VeridaneImpl::checkContentPackageRate(const truv::SystemMetadataPack& pack) {
    // The flag is set only with a finding, so each system item is checked until one fails.
    if (m_statistics->contentPackageRateReported) return;
    // Held as unsigned because boost::format would print a uint8_t as a character instead of a
    // number.
    const unsigned expected = contentPackageRateByte(streamFormat().editRate);
    const unsigned actual = pack.contentPackageRate;
    if (actual == expected) return;
    reportStreamFinding(CheckResult::Refused, contentPackageRateId, kStatusContentPackageRate,
                        detailed("Invalid Content Package Rate - Actual %|1$02x|, Expected %|2$02x|", actual,
                                 expected));
    m_statistics->contentPackageRateReported = true;
}

void VeridaneImpl::checkSystemEssenceContainer(const truv::SystemMetadataPack& pack) {
    if (m_statistics->systemEssenceContainerReported) return;
    const DetectedFormat& format = streamFormat();
    const auto expected = expectedSystemEssenceContainer(format.essenceFormat, format.bitRate, format.editRate);
    // Without an expected label there is nothing to compare, and a label that differs only in its
    // version is accepted.
    if (!expected || pack.essenceContainerLabel.equalsIgnoringVersion(*expected)) return;
    reportStreamFinding(CheckResult::Refused, systemEssenceContainerId, kStatusSyntaxBody,
                        detailed("Invalid System essence container - Actual %1%, Expected %2%",
                                 upperCaseLabel(pack.essenceContainerLabel), upperCaseLabel(*expected)));
    m_statistics->systemEssenceContainerReported = true;
}

// Where the stream is.

std::uint64_t VeridaneImpl::locatorPosition() const {
    const truv::Locator* locator = m_validatorHandler ? m_validatorHandler->locator() : nullptr;
    // A call without a validator handler or a locator fails here. A negative position, which
    // streams use to signal failure, becomes 0 below rather than a huge unsigned number.
    util::assert_true(locator != nullptr, "has locator");
    const std::streamoff position(locator->streampos());
    return position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

std::uint64_t VeridaneImpl::keyPosition() const {
    // The key callbacks come when the stream stands behind the key and its length field. At
    // position 1020 with form 0x83 the key began at 1020 - (16 + 4) = 1000.
    const std::uint64_t keyAndLength = 16 + berLengthSize(m_streamChecks.lengthForm);
    const std::uint64_t position = locatorPosition();
    return position > keyAndLength ? position - keyAndLength : 0;
}

bool VeridaneImpl::streamIs4K() const { return m_statistics->resolutionClass() == kResolution4K; }

const DetectedFormat& VeridaneImpl::streamFormat() const {
    static const DetectedFormat none;
    const auto format = m_statistics->detectedFormat();
    return format ? *format : none;
}

void VeridaneImpl::reportStreamFinding(CheckResult::Enum level, const util::uuid& id, std::uint32_t status,
                                       const std::string& message) {
    // The result row goes out before its detail line. Repeats are not filtered here; each caller
    // keeps its own flag for that.
    m_callBack->result(level, id, summaryText(status));
    m_callBack->message(message);
}

}  // namespace veridane
}  // namespace velk
