/*
 * Collects what a partial read of an MXF file reveals and turns it into a one-line format summary
 * plus a system class and a resolution class. readFormatStatistics drives the reader, which calls
 * back into MXFStatistics: header metadata becomes a DetectedFormat, while the random index pack
 * and the partition packs fill one table of entries. A partition pack lands in the entry chosen by
 * the last setPartitionSlot call, so slot and read must stay paired. formatSummary combines the
 * format, the table and the index flag, and throws when the edit rate or the table cannot be used.
 * An object reused for another file needs resetForCheck first, because the random index pack
 * appends to the table.
 */
#include "core/api/MXFStatistics.h"

#include "core/essence/essence_header.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/api/validator_handler.h"
#include "core/essence/essence_header.h"
#include "truv/HeaderMetadata.h"
#include "truv/TRUVReader.h"
#include "core/util/assertion.h"
#include "core/util/edit_rate.h"

namespace velk {
namespace veridane {

namespace {

// Compared with the whole code, audio bits included: 0x406 has the same video kind but does not
// set the AVC flag, so partitionLayout judges it by the other rule.
constexpr std::uint32_t kAVCWithAES3 = 0x206;

// Header position plus an offset the random index pack gave, refused when it cannot be a position.
std::int64_t absoluteOffset(std::int64_t headerPosition, std::uint64_t offset) {
    // The limit is reduced by the header position instead of adding first, so the test itself
    // cannot overflow. With a header at 16, the largest accepted offset is the maximum minus 16. A
    // negative position, such as the -1 held before runIn, is refused before it is cast to
    // unsigned.
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (headerPosition < 0 || offset > max - static_cast<std::uint64_t>(headerPosition))
        throw std::runtime_error("partition offset beyond the end of the file");
    return headerPosition + static_cast<std::int64_t>(offset);
}

bool isNamedAudioKind(std::uint32_t audio) {
    return audio == 0x100 || audio == 0x200 || audio == 0x300 || audio == 0x400;
}

}  // namespace

void MXFStatistics::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    // Grows the table when the slot lies past its end, which is also how the header gets an entry
    // when no random index pack was delivered. The entry's byteOffset is left alone, so the listed
    // offset survives the read.
    if (m_partitions.size() < m_partitionSlot + 1) m_partitions.resize(m_partitionSlot + 1);
    PartitionEntry& entry = m_partitions[m_partitionSlot];
    entry.key = key;
    entry.pack = pack;
    entry.packSize = packSize;
}

void MXFStatistics::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const truv::RandomIndexPackEntry& ripEntry = entries[i];
        // Format detection reads the first two partitions and the last; the others only count.
        if (m_partitions.size() >= 2 && i + 1 < entries.size()) {
            // Of a million entries, 0, 1 and the last are stored and 999,997 are counted here, so
            // partitionCount() still gives a million.
            ++m_unlistedPartitions;
            continue;
        }
        // The key stays blank until partition() fills this slot, and that is how later code tells
        // a listed partition from one that was read. The version set here lasts only until the
        // pack is replaced.
        PartitionEntry entry;
        entry.byteOffset = ripEntry.byteOffset;
        entry.pack.majorVersion = 1;
        entry.pack.minorVersion = 2;
        m_partitions.push_back(entry);
        m_bodySIDs.push_back(ripEntry.bodySID);
    }
}

// Leaves pictureSampleRate at its default; headerMetadata adds it from the picture descriptor.
DetectedFormat detectedFormatOf(const truv::TRUVMasterMetadata& m) {
    DetectedFormat f;
    f.essenceFormat = m.getEssenceFormat();
    f.editRate = m.getEditRate();
    f.bitRate = m.getBitRate();
    f.progressive = m.isProgressive();
    f.displaySize = m.getDisplaySize();
    f.subsampling = m.getSubsampling();
    f.mpeg4StudioProfile = m.isMPEG4StudioProfile();
    f.maxGOP = m.getMaxGOP();
    f.halfVerticalResolution = m.isHalfVerticalResolution();
    f.channelCount = m.getChannelCount();
    f.duration = m.getDuration();
    f.rgbPictureEssence = m.isRGBPictureEssence();
    f.xyzPictureEssence = m.isXYZPictureEssence();
    f.decodingDelay = m.getDecodingDelay();
    f.maximumRefFrames = m.getMaximumRefFrames();
    f.bPictureCount = m.getBPictureCount();
    return f;
}

// A root that is not a Preface is refused by the master metadata itself.
void MXFStatistics::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    auto master = truv::createTRUVMasterMetadata(std::dynamic_pointer_cast<const truv::Preface>(root));
    DetectedFormat format = detectedFormatOf(*master);
    if (const auto picture = sourcePictureDescriptor(root))
        if (picture->hasSampleRate()) format.pictureSampleRate = picture->getSampleRate();
    // Both members are assigned only after the steps that can throw, so a refused root leaves the
    // earlier values in place.
    m_format = std::make_shared<DetectedFormat>(format);
    m_master = std::move(master);
}

void MXFStatistics::indexTableSegment(const truv::IndexTableSegment& segment) {
    // Each segment overwrites the flag, so the last one delivered decides. When set, the summary
    // leaves out the partition layout.
    m_cbeIndex = segment.editUnitByteCount != 0;
}

// Any new member that holds per-file data needs a line here, or one file's value carries over into
// the next check.
void MXFStatistics::resetForCheck() {
    m_master.reset();
    m_format.reset();
    m_avc = false;
    m_systemClass.reset();
    m_resolutionClass.reset();
    m_headerPosition = -1;
    m_partitions.clear();
    m_unlistedPartitions = 0;
    m_bodySIDs.clear();
    m_partitionSlot = 0;
    m_cbeIndex = false;
    m_headerPartitionCut = false;
    contentPackageRateReported = false;
    systemEssenceContainerReported = false;
}

bool MXFStatistics::isSupportedHD() const {
    if (!m_format) return false;
    const auto [width, height] = m_format->displaySize;
    // An interlaced size holds the field height, so 1920x540 interlaced and 1920x1080 progressive
    // both pass.
    return width == 1920 && (m_format->progressive ? height : 2 * height) == 1080;
}

std::string MXFStatistics::formatSummary() {
    // Its own results are cleared first, so a throw or an early return cannot leave classes from
    // an earlier call.
    m_avc = false;
    m_systemClass.reset();
    m_resolutionClass.reset();
    contentPackageRateReported = false;
    if (!m_format) return std::string();
    const DetectedFormat& f = *m_format;

    const std::uint32_t width = f.displaySize.first;
    // Held in 64 bits so that two doublings of a 32-bit height fit. 540 interlaced becomes 1080,
    // as does 540 progressive with half vertical resolution.
    std::uint64_t height = f.displaySize.second;
    if (!f.progressive) height *= 2;
    if (f.halfVerticalResolution) height *= 2;
    m_avc = f.essenceFormat == kAVCWithAES3;

    std::string summary;
    // An empty name skips the text and the partition checks, but the classes below are still set.
    const std::string name = codecFamilyName(f);
    if (!name.empty()) {
        // Compared after doubling: fields of 243 lines give 486, shown as 512, and fields of 288
        // give 576, shown as 608.
        if (f.videoKind() == 1 && height == 486) height = 512;
        if (f.videoKind() == 1 && height == 576) height = 608;
        summary = std::to_string(width) + "x" + std::to_string(height) + " " + subsamplingName(f.subsampling) +
                  " " + name + " " + frameRateText(f.editRate, f.progressive) + " " +
                  (f.audioKind() == 0x300 ? "A-Law " : "LPCM ") + std::to_string(f.channelCount) + "ch";
        if (!m_cbeIndex) summary += partitionLayout();
        if (f.duration == -1) summary += " / GROWING";
        // Cleared only after partitionLayout has run, so an unusable partition table is still
        // reported for these audio kinds.
        if (!isNamedAudioKind(f.audioKind())) summary.clear();
    }

    // Rounding up maps 24000/1001 to 24 and 60000/1001 to 60. A zero or negative denominator
    // becomes 0 and ends in the default branch.
    switch (f.editRate.denominator > 0 ? util::editRateCeiling(f.editRate) : 0) {
    case 24: m_systemClass = kSystem24; break;
    case 25:
    case 50: m_systemClass = kSystem50; break;
    case 30:
    case 60: m_systemClass = kSystem60; break;
    default:
        // Sound alone is edited at its sample rate: say so rather than name an internal check.
        throw std::runtime_error(detailed("edit rate %1%/%2% is not a supported video frame rate",
                                          f.editRate.numerator, f.editRate.denominator));
    }
    // Uses the stored height, not the doubled one. Any size outside these two widths at 2160 lines
    // gets the HD class, 720x288 included.
    const bool fourK = (f.displaySize.first == 3840 || f.displaySize.first == 4096) && f.displaySize.second == 2160;
    m_resolutionClass = fourK ? kResolution4K : kResolutionHD;
    return summary;
}

// " SinglePartition" for one essence partition whose index comes with it, else " SegmentedBody".
std::string MXFStatistics::partitionLayout() const {
    // The layout cannot be told; the reason is the file's, not an internal check's.
    if (m_partitions.empty()) {
        // The flag comes from readFormatStatistics. FileFault also carries an id and a summary for
        // the report, which the plain runtime_error below does not.
        if (m_headerPartitionCut)
            throw FileFault(E_KLV_LENGTH, detailed("the file ends inside its header partition"), cutShortSummary());
        throw std::runtime_error(detailed("the header partition cannot be read to its end"));
    }
    // The last partition is the one the random index pack lists last.
    if (!isPartitionPackKey(m_partitions.back().key)) {
        throw FileFault(E_MXF_RIP, detailed("the random index pack gives byte %1% for its last partition, where no partition "
                                 "pack stands",
                                 // unsigned: the offset is the file's and may be anything
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(m_headerPosition, 0)) +
                                     m_partitions.back().byteOffset),
                        translate(kDomainSummaryMsg, "The random index pack names a partition the file does not hold"));
    }
    const std::size_t count = partitionCount();
    // The footer raises the limit by one below, so a file is judged alike with or without it.
    const std::size_t footer = m_partitions.back().key[13] == 0x04 ? 1 : 0;
    bool single = false;
    bool indexed = false;
    if (m_avc) {
        // The index must sit in the header: header plus footer is 2 <= 1 + 1, while an added body
        // makes 3 and fails.
        single = count <= 1 + footer;
        indexed = m_partitions.front().pack.indexByteCount != 0;
    } else {
        // Here the index belongs in the one body: header, body and footer give 3 <= 2 + 1, and a
        // second body makes 4.
        single = count <= 2 + footer;
        // A second partition the partial read left unread is not known to carry an index.
        const PartitionEntry* second = count >= 2 ? &m_partitions[1] : nullptr;
        // The key test must come first, because partitionIsBody asserts on a key that is not a
        // partition pack's.
        indexed = second && isPartitionPackKey(second->key) && partitionIsBody(second->key) &&
                  second->pack.indexByteCount != 0;
    }
    return single && indexed ? " SinglePartition" : " SegmentedBody";
}

void readFormatStatistics(const std::shared_ptr<MXFStatistics>& statistics, std::shared_ptr<std::istream> stream) {
    const auto reader = truv::createTRUVPartialReader(std::move(stream));
    reader->setMetadataHandler(statistics);
    reader->setStructureHandler(statistics);
    reader->setIndexHandler(statistics);
    try {
        reader->readHeaderPartition();
    } catch (const truv::StreamEndError&) {
        statistics->setHeaderPartitionCut();
        throw;
    }
    // Must precede the slot reads below: it creates the entries they fill and supplies the offsets
    // they seek to.
    reader->readRandomIndexPack();
    // The header metadata is known now: the partitions read below, the header partition again
    // among them, only place and count, and later ones must not replace what the header says the
    // file is. Nobody reads their model, so none is built.
    reader->setMetadataHandler(nullptr);
    reader->setMetadataFactory(nullptr);
    statistics->setPartitionSlot(0);
    reader->readPartitionAt(statistics->headerPosition());

    const auto& partitions = statistics->partitions();
    const std::size_t count = partitions.size();
    if (count <= 1) return;
    // Index in the stored table, not in the file: for a million listed partitions the last one is
    // slot 2.
    statistics->setPartitionSlot(count - 1);
    reader->readPartitionAt(absoluteOffset(statistics->headerPosition(), partitions.back().byteOffset));
    // The second partition matters only when the header has no index. With just two partitions,
    // slot 1 was already read as the last.
    if (partitions[0].pack.indexByteCount == 0 && partitions[1].key == truv::KLVKey{}) {
        statistics->setPartitionSlot(1);
        reader->readPartitionAt(absoluteOffset(statistics->headerPosition(), partitions[1].byteOffset));
    }
}

// The mask adds the kSystem bits and the table is indexed by mask - 1: 5 is 4 + 1, so names[4]
// gives "24, 50". Changing the bit values means reordering the table.
std::string systemNames(std::optional<std::uint32_t> mask) {
    static const char* const names[] = {"50", "60", "50, 60", "24", "24, 50", "24, 60", "24, 50, 60"};
    if (mask && *mask >= 1 && *mask <= 7) return names[*mask - 1];
    return translate(kDomainAPI, "Unknown System");
}

std::string resolutionNames(std::optional<std::uint32_t> mask) {
    static const char* const names[] = {"SD/HD", "4k", "SD/HD, 4k"};
    if (mask && *mask >= 1 && *mask <= 3) return names[*mask - 1];
    return translate(kDomainAPI, "Unknown Resolution");
}

// An empty result tells formatSummary that the format gets no summary line.
std::string codecFamilyName(const DetectedFormat& format) {
    switch (format.videoKind()) {
    case 1: return "DLQ";
    case 3: return format.mpeg4StudioProfile ? std::string() : std::string("MPEG2HD");
    case 6: return std::string("TESK-") + (format.maxGOP == 1 ? "I" : "L");
    default: return std::string();
    }
}

std::string frameRateText(const truv::MXFRational& editRate, bool progressive) {
    if (editRate.denominator == 0) return std::string();
    // Interlaced rates are shown as fields per second. The leading double keeps the division from
    // truncating.
    const double x = (progressive ? 1.0 : 2.0) * editRate.numerator / editRate.denominator;
    // Counts significant digits, so two decimals remain: 30000/1001 interlaced is 59.9400..., and
    // four digits print 59.94. %g drops trailing zeros, so 50 stays "50".
    const int precision = x < 1 ? 2 : x < 10 ? 3 : x < 100 ? 4 : 5;
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", precision, x);
    return std::string(text) + (progressive ? "p" : "i");
}

std::string subsamplingName(const std::pair<std::uint32_t, std::uint32_t>& s) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    if (s == Pair{1, 1}) return "4:4:4";
    if (s == Pair{2, 1}) return "4:2:2";
    if (s == Pair{2, 2}) return "4:2:0";
    if (s == Pair{4, 1}) return "4:1:1";
    if (s == Pair{3, 1}) return "3:1:1";
    if (s == Pair{0, 0}) return translate(kDomainAPI, "Sub sampling unknown");
    return std::string();
}

bool rationalsEqual(const truv::MXFRational& a, const truv::MXFRational& b) {
    // Without this test 0/0 would equal every rational, since both products would be 0. Two zero
    // denominators do count as equal.
    if ((a.denominator == 0) != (b.denominator == 0)) return false;
    return std::int64_t{a.denominator} * b.numerator == std::int64_t{b.denominator} * a.numerator;
}

bool isPartitionPackKey(const truv::KLVKey& key) {
    static const std::uint8_t prefix[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    static const std::uint8_t middle[] = {0x0D, 0x01, 0x02, 0x01, 0x01};
    for (std::size_t i = 0; i < 7; ++i)
        if (key[i] != prefix[i]) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (key[8 + i] != middle[i]) return false;
    // Byte 7 is skipped by both loops and only has to be nonzero. Byte 13 tells header, body and
    // footer apart as 2, 3 and 4.
    return key[7] != 0 && key[13] >= 0x02 && key[13] <= 0x04 && key[14] >= 0x01 && key[14] <= 0x04 &&
           key[15] == 0x00;
}

bool partitionIsBody(const truv::KLVKey& key) {
    util::assert_true(isPartitionPackKey(key), "valid partition key");
    return key[13] == 0x03;
}

}  // namespace veridane
}  // namespace velk
