/*
 * Reads an MXF stream one KLV at a time and turns it into handler calls. run() takes headers from
 * nextHeader() and dispatches on the key kind; the branch or method chosen then reads or skips the
 * value, which leaves the source at the next key. Flags record which partition, header metadata,
 * index table, container, package and item are open, and the close methods raise the matching end
 * events and compare measured sizes with the partition pack. Problems go through finding(), where
 * level 3 sets fatal_ and so stops the loop.
 */
#include "platform/truv/src/stream/engine.h"

#include <cstdio>
#include <cstring>
#include "platform/truv/src/stream/klv.h"
#include "truv/kit_message_ids.h"

namespace truv {

namespace {

// Lengths below 2^62 convert to a signed 64-bit number and can be added to any position below 2^62
// without overflow.
constexpr std::uint64_t kImpossibleLength = std::uint64_t(1) << 62;
// A system item above 1 MiB is reported and stepped over, so a damaged length cannot force a huge
// buffer.
constexpr std::uint64_t kMaxSystemItem = 1 << 20;
constexpr std::size_t kRunInLimit = 65536;

std::string hex(std::uint64_t v) {
    // 24 bytes hold the longest result: "0x", 16 digits and the terminator make 19.
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

}  // namespace

Engine::Engine(std::istream& in, std::int64_t start, std::int64_t limit, const Handlers& handlers,
               StreamLocator& locator)
    : src_(in, start, limit), h_(handlers), locator_(locator) {}

void Engine::finding(int level, const util::uuid& id, const std::string& text, std::int64_t position,
                     FindingKind kind) {
    // The fatal state is recorded before the handler check, so reading stops even when nobody
    // listens. Only the first fatal text is kept, as later ones tend to follow from it.
    if (level >= 3) {
        if (!fatal_) fatalText_ = text;
        fatal_ = true;
    }
    if (!h_.error) return;
    at(position);
    // A kind other than Plain goes to the general finding() call with its level; plain findings
    // are split by level into warning, error and fatal error.
    if (kind != FindingKind::Plain) h_.error->finding(id, level, text, kind);
    else if (level == 1) h_.error->warning(id, text);
    else if (level == 2) h_.error->error(id, text);
    else h_.error->fatalError(id, text);
}

void Engine::cutShort(const util::uuid& id, const std::string& text, std::int64_t position) {
    // This must come before finding(), which sets fatal_. A stream that had already failed for
    // another reason is not marked as ending inside a KLV.
    if (!fatal_) endedInsideKlv_ = true;
    finding(3, id, text, position, FindingKind::CutShort);
}

void Engine::truncated(const Header& h) {
    // A key that is no UL and whose value does not fit was never a KLV.
    if (h.kind == klv::KeyKind::NotSMPTE) {
        invalidKey(h);
        return;
    }
    cutShort(E_KLV_LENGTH,
             "KLV " + h.key.toString() + " of length " + std::to_string(h.length) + " at offset " +
                 std::to_string(h.keyPosition) + " runs past the end of the stream",
             h.keyPosition);
}

void Engine::invalidKey(const Header& h) {
    finding(3, E_KLV_KEY, "invalid KLV key " + h.key.toString() + " at offset " + std::to_string(h.keyPosition),
            h.keyPosition);
}

// Writers put private data under keys that are no SMPTE UL (UUIDs among them). Such a KLV is
// stepped over like any unknown one when it is well formed: a key that is not all zeros (a
// zeroed region is damage), a length MXF allows, and a value that stays inside the stream and,
// within header metadata, inside the partition's HeaderByteCount.
bool Engine::plausibleForeignKlv(const Header& h, const klv::BerLength& ber) const {
    bool zero = true;
    for (std::uint8_t b : h.key.bytes) zero = zero && b == 0;
    // The size test covers both bad results of the length parser: negative for a length form it
    // rejects and zero for a length cut off by the end of the data.
    if (zero || ber.size <= 0 || ber.value >= kImpossibleLength) return false;
    const std::int64_t valuePosition = h.keyPosition + 16 + ber.size;
    const std::int64_t limit = src_.limit();
    // A negative limit means the end is unknown and turns this check off. The clamp to 0 matters
    // because a negative difference cast to unsigned would become a huge allowance.
    if (limit >= 0 && ber.value > static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit - valuePosition)))
        return false;
    if (inHeader_ && inPartition_ && pack_.headerByteCount > 0) {
        // HeaderByteCount is counted from the primer's key. With the primer at 1000 and a count of
        // 500 the metadata ends at 1500, so a key at 1400 with a 4-byte length has its value at
        // 1420 and may hold at most 80 bytes.
        const std::int64_t headerEnd = headerStart_ + static_cast<std::int64_t>(pack_.headerByteCount);
        if (valuePosition > headerEnd || ber.value > static_cast<std::uint64_t>(headerEnd - valuePosition)) return false;
    }
    return true;
}

std::int64_t Engine::findHeaderPartition() {
    // The 16 extra bytes let a key that starts at the last permitted offset, 65535, be read whole.
    // A shorter stream just gives a smaller count, which the loop respects.
    const std::size_t got = src_.ensure(kRunInLimit + 16);
    const std::uint8_t* d = src_.data();
    for (std::size_t i = 0; i + 16 <= got && i < kRunInLimit; ++i) {
        // A cheap test on the first key byte saves copying and classifying a key at each offset.
        if (d[i] != 0x06) continue;
        KLVKey k;
        std::memcpy(k.bytes.data(), d + i, 16);
        if (klv::isPartitionPackKey(k) && k[13] == 0x02) {
            // Drops only the run-in, so the source stands on the partition key for the next header
            // read. When nothing is found the bytes stay unconsumed and the result is -1.
            src_.consume(i);
            return src_.position();
        }
    }
    return -1;
}

Engine::Read Engine::nextHeader(Header& h) {
    // A header that onPartition() read too far is delivered first. Its key and length are already
    // consumed, so the source stands at its value, just as after a fresh read.
    if (pendingValid_) {
        h = pending_;
        pendingValid_ = false;
        return Read::Ok;
    }
    // 25 bytes are a 16-byte key and the longest BER length, one form byte and eight length bytes.
    // Fewer are normal near the end: none at all is a regular end, and under 17 there is no room
    // for a key and the first length byte.
    const std::size_t got = src_.ensure(25);
    if (got == 0) return Read::End;
    h.keyPosition = src_.position();
    if (got < 17) {
        cutShort(E_KLV_KEY, "KLV truncated by the end of the stream at offset " + std::to_string(h.keyPosition),
                 h.keyPosition);
        return Read::Fatal;
    }
    std::memcpy(h.key.bytes.data(), src_.data(), 16);
    h.kind = klv::classify(h.key);
    const klv::BerLength ber = klv::parseBer(src_.data() + 16, got - 16);
    // This test comes before the length checks so that a key that is no UL with a bad length is
    // reported as an invalid key rather than as a length problem.
    if (h.kind == klv::KeyKind::NotSMPTE && !plausibleForeignKlv(h, ber)) {
        invalidKey(h);
        return Read::Fatal;
    }
    if (ber.size < 0) {
        finding(3, E_KLV_LENGTH_FORM, "BER length form " + hex(ber.form) + " at offset " + std::to_string(h.keyPosition),
                h.keyPosition);
        return Read::Fatal;
    }
    if (ber.size == 0) {
        cutShort(E_KLV_LENGTH, "KLV length truncated by the end of the stream at offset " + std::to_string(h.keyPosition),
                 h.keyPosition);
        return Read::Fatal;
    }
    h.length = ber.value;
    h.form = ber.form;
    h.valuePosition = h.keyPosition + 16 + ber.size;
    const std::int64_t limit = src_.limit();
    // The size is checked against the stream before anything is consumed or buffered. If the
    // stream's end is unknown, value() or skipValue() finds the shortage later.
    if (h.length >= kImpossibleLength ||
        (limit >= 0 && h.length > static_cast<std::uint64_t>(std::max<std::int64_t>(0, limit - h.valuePosition)))) {
        truncated(h);
        return Read::Fatal;
    }
    // Only the key and length are consumed. The caller must now take the value with value() or
    // skipValue(), once, or the next header would be read from the middle of this KLV.
    src_.consume(static_cast<std::size_t>(16 + ber.size));
    return Read::Ok;
}

// Returns null when the stream ends inside the value. That has been reported as fatal by then, so
// callers just return false.
const std::uint8_t* Engine::value(const Header& h) {
    const std::uint8_t* v = src_.read(h.length, storage_);
    if (!v) truncated(h);
    return v;
}

bool Engine::skipValue(const Header& h) {
    if (src_.skip(h.length)) return true;
    truncated(h);
    return false;
}

// Scope::Stream reads to the end and checks partition offsets, the footer and the random index
// pack. The other scopes read one partition up to its essence or the next partition, and
// HeaderContents also withholds the partition events. The result is false after a fatal finding,
// or when a single-partition read does not begin at a partition pack.
bool Engine::run(Scope scope, std::int64_t runIn) {
    runIn_ = runIn;
    bool first = true;
    Header h;
    std::int64_t endAt = -1;
    while (!fatal_) {
        const Read r = nextHeader(h);
        if (r != Read::Ok) break;
        const klv::KeyKind kind = h.kind;
        if (scope != Scope::Stream) {
            if (first && kind != klv::KeyKind::Partition) return false;
            sawPartition_ = true;
            // The range test relies on the system item kinds standing next to each other in
            // KeyKind, from SystemMetadataPack to ProxySystemItem.
            if (!first && (kind == klv::KeyKind::Partition || kind == klv::KeyKind::BadPartition ||
                           kind == klv::KeyKind::RandomIndexPack || kind == klv::KeyKind::Essence ||
                           (kind >= klv::KeyKind::SystemMetadataPack && kind <= klv::KeyKind::ProxySystemItem))) {
                // The header of this KLV is already consumed, so the source position lies past the
                // partition's end. Its key position is the true end and gives the right measured
                // sizes below.
                endAt = h.keyPosition;
                break;
            }
        }
        first = false;
        bool ok = true;
        switch (kind) {
        case klv::KeyKind::Partition:
            // The old partition must be closed first: closing compares its sizes with pack_, which
            // onPartition() overwrites.
            closePartition(h.keyPosition);
            ok = onPartition(h, scope != Scope::HeaderContents, scope == Scope::Stream);
            break;
        case klv::KeyKind::BadPartition:
            finding(2, E_MXF_PARTITION_KIND,
                    "key " + h.key.toString() + " at offset " + std::to_string(h.keyPosition) +
                        " is not a valid partition pack key",
                    h.keyPosition);
            ok = skipValue(h);
            break;
        case klv::KeyKind::Primer: {
            closeContainer();
            closeIndex(h.keyPosition);
            closeHeaderMetadata(h.keyPosition);
            const std::uint8_t* v = value(h);
            if (!v) {
                ok = false;
                break;
            }
            Primer primer;
            std::string problem;
            // A faulty primer is an error but not fatal; the sets that follow are still read with
            // whatever was parsed.
            if (!klv::parsePrimer(v, h.length, primer, problem) || !problem.empty())
                finding(2, E_MXF_PRIMER_VALUE, problem, h.keyPosition);
            inHeader_ = true;
            headerSeen_ = true;
            // Counting starts at the primer's key, so fill between the partition pack and the
            // primer is left out of the HeaderByteCount comparison.
            headerStart_ = h.keyPosition;
            at(h.valuePosition + static_cast<std::int64_t>(h.length));
            if (h_.metadata) h_.metadata->startHeaderMetadata();
            if (h_.factory) {
                // The factory points its findings at the set it builds, then hands the locator back.
                h_.factory->setReaderLocator(&locator_);
                h_.factory->startHeaderMetadata(primer);
            }
            break;
        }
        case klv::KeyKind::RandomIndexPack:
            closePartition(h.keyPosition);
            ok = onRandomIndexPack(h, scope == Scope::Stream);
            break;
        case klv::KeyKind::IndexSegment:
            closeContainer();
            closeHeaderMetadata(h.keyPosition);
            // Consecutive segments form one table, so the start event is raised only for the
            // first. Fill does not close the table and therefore counts towards its measured size.
            if (!inIndex_) {
                inIndex_ = true;
                indexSeen_ = true;
                indexStart_ = h.keyPosition;
                at(h.keyPosition);
                if (h_.index) h_.index->startIndexTable();
            }
            ok = onIndexSegment(h);
            break;
        case klv::KeyKind::Fill:
            if (inPackage_ && h_.gcStructure) {
                at(h.valuePosition);
                h_.gcStructure->fillItem(h.length);
            }
            ok = skipValue(h);
            break;
        case klv::KeyKind::SystemMetadataPack:
        case klv::KeyKind::PackageMetadataSet:
        case klv::KeyKind::PictureMetadataSet:
        case klv::KeyKind::SoundMetadataSet:
        case klv::KeyKind::DataMetadataSet:
        case klv::KeyKind::ControlDataSet:
        case klv::KeyKind::OtherSystemItem:
        case klv::KeyKind::ProxySystemItem:
            closeHeaderMetadata(h.keyPosition);
            closeIndex(h.keyPosition);
            ok = onSystemItem(h, static_cast<int>(kind));
            break;
        case klv::KeyKind::Essence:
            closeHeaderMetadata(h.keyPosition);
            closeIndex(h.keyPosition);
            ok = onEssence(h);
            break;
        case klv::KeyKind::Other:
        case klv::KeyKind::NotSMPTE:
            // The same kinds mean different things by place: inside header metadata they are sets,
            // elsewhere they are unknown items, reported only within a content package and stepped
            // over.
            if (inHeader_) {
                ok = onHeaderSet(h);
            } else {
                if (inPackage_ && h_.gcStructure) {
                    at(h.valuePosition);
                    h_.gcStructure->unknownItem(h.key, h.length);
                }
                ok = skipValue(h);
            }
            break;
        }
        if (!ok) break;
    }
    // Also runs after a fatal finding, so that handlers which saw a start event get the matching
    // end event.
    closePartition(endAt >= 0 ? endAt : src_.position());
    at(src_.position());
    if (scope == Scope::Stream && !fatal_ && !sawFooter_)
        finding(2, E_MXF_PARTITION_STRUCTURE, "stream ends without a footer partition", src_.position());
    return !fatal_;
}

bool Engine::onPartition(const Header& h, bool deliver, bool checkOffsets) {
    const std::uint8_t* v = value(h);
    if (!v) return false;
    PartitionPack pack;
    std::string problem;
    if (!klv::parsePartitionPack(v, h.length, pack, problem)) {
        finding(2, E_MXF_PARTITION_VALUE, problem, h.keyPosition);
        // A pack that cannot be parsed is not fatal. No partition is open then, so size checks are
        // skipped and a container that follows starts with BodySID 0.
        return true;
    }
    if (!problem.empty()) finding(2, E_MXF_PARTITION_VALUE, problem, h.keyPosition);

    // The fill after the pack belongs to it: packSize then leads to the partition's first content.
    std::int64_t packEnd = h.valuePosition + static_cast<std::int64_t>(h.length);
    Header next;
    while (!fatal_) {
        if (nextHeader(next) != Read::Ok) break;
        if (next.kind != klv::KeyKind::Fill) {
            // The first header that is not fill belongs to run(), so it is parked here for the
            // next nextHeader() call.
            pending_ = next;
            pendingValid_ = true;
            break;
        }
        if (!skipValue(next)) break;
        // With the pack at 0, 20 bytes of key and length and a 120-byte value, packEnd is 140. A
        // fill with 20 bytes of key and length and 352 of value moves it to 512, which becomes
        // packSize.
        packEnd = next.valuePosition + static_cast<std::int64_t>(next.length);
    }
    const std::uint64_t packSize = static_cast<std::uint64_t>(packEnd - h.keyPosition);

    if (checkOffsets) {
        // Offsets inside the file count from the end of the run-in, while positions here count
        // from the start of the stream.
        const auto offset = static_cast<std::uint64_t>(h.keyPosition - runIn_);
        if (pack.thisPartition != offset)
            finding(2, E_MXF_PARTITION_THIS_OFFSET,
                    "ThisPartition " + std::to_string(pack.thisPartition) + " of the partition at offset " +
                        std::to_string(offset),
                    h.keyPosition);
        // The comparison uses the measured offset of the previous partition, not the one it
        // claimed, so one wrong ThisPartition does not cause a second finding here. Partitions at
        // 0, 1000 and 5000 should name 0, 0 and 1000.
        const std::uint64_t expected = havePrevious_ ? previousThis_ : 0;
        if (pack.previousPartition != expected)
            finding(2, E_MXF_PARTITION_PREVIOUS_OFFSET,
                    "PreviousPartition " + std::to_string(pack.previousPartition) + ", expected " + std::to_string(expected),
                    h.keyPosition);
        if (h.key[13] == 0x04 && pack.footerPartition != offset)
            finding(2, E_MXF_PARTITION_FOOTER_OFFSET,
                    "FooterPartition " + std::to_string(pack.footerPartition) + " of the footer partition at offset " +
                        std::to_string(offset),
                    h.keyPosition);
        // An earlier partition may leave the footer's offset unknown (0), never name another one.
        if (h.key[13] == 0x04) {
            for (const auto& [position, claimed] : footerClaims_)
                if (claimed != offset)
                    finding(2, E_MXF_PARTITION_FOOTER_OFFSET,
                            "FooterPartition " + std::to_string(claimed) + " of the partition at offset " +
                                std::to_string(position - runIn_) + ", the footer partition is at offset " +
                                std::to_string(offset),
                            position);
            std::uint64_t later = otherFooterClaims_;
            for (const auto& [claimed, count] : laterFooterClaims_)
                if (claimed != offset) later += count;
            if (later != 0)
                finding(2, E_MXF_PARTITION_FOOTER_OFFSET,
                        std::to_string(later) + " more partitions name another FooterPartition than " +
                            std::to_string(offset) + ", the footer partition's offset",
                        h.keyPosition);
            // Emptied so that a second footer partition would not report the same claims again.
            footerClaims_.clear();
            laterFooterClaims_.clear();
            otherFooterClaims_ = 0;
        } else if (pack.footerPartition != 0) {
            noteFooterClaim(h.keyPosition, pack.footerPartition);
        }
        havePrevious_ = true;
        previousThis_ = offset;
        ++seenPartitions_;
        // The count and running digest stand in for a list of partitions, so memory use stays
        // flat. onRandomIndexPack() folds its entries in the same way, and both must use the same
        // fields in the same order.
        seenPartitionsDigest_ = partitionDigest(seenPartitionsDigest_, pack.bodySID, offset);
    }
    if (h.key[13] == 0x04) sawFooter_ = true;
    pack_ = std::move(pack);
    // Both flags describe the new partition only; closePartition() uses them to find counts for
    // regions that did not appear.
    headerSeen_ = false;
    indexSeen_ = false;
    packKey_ = h.key;
    packPosition_ = h.keyPosition;
    inPartition_ = true;
    // Remembered so that closePartition() raises endPartition() only where partition() was due as
    // well.
    partitionDelivered_ = deliver;
    if (deliver && h_.structure) {
        at(packEnd);
        h_.structure->partition(h.key, pack_, packSize);
    }
    return !fatal_;
}

// A file may hold any number of partitions: past the first claims only counts are kept.
void Engine::noteFooterClaim(std::int64_t position, std::uint64_t claimed) {
    constexpr std::size_t kKeptClaims = 100, kCountedOffsets = 16;
    if (footerClaims_.size() < kKeptClaims) {
        footerClaims_.emplace_back(position, claimed);
        return;
    }
    // If 250 partitions name offset 9000, the first 100 are kept with their positions and the
    // other 150 become one entry with a count. A footer at 9500 then yields 100 single findings
    // and one that sums up 150.
    for (auto& [offset, count] : laterFooterClaims_)
        if (offset == claimed) {
            ++count;
            return;
        }
    if (laterFooterClaims_.size() < kCountedOffsets)
        laterFooterClaims_.emplace_back(claimed, 1);
    else
        ++otherFooterClaims_;
}

void Engine::closeHeaderMetadata(std::int64_t position) {
    if (!inHeader_) return;
    inHeader_ = false;
    std::shared_ptr<MetadataRoot> root;
    at(position);
    if (h_.factory) {
        // Without a factory root stays null, and the metadata handler gets only the end event.
        root = h_.factory->endHeaderMetadata();
        h_.factory->setReaderLocator(nullptr);
    }
    at(position);
    if (h_.metadata) {
        if (root) h_.metadata->headerMetadata(root);
        h_.metadata->endHeaderMetadata();
    }
    // The measured size runs up to the next KLV that is not part of the metadata, so trailing fill
    // is included: a primer at 1024 and a closing position of 17408 give 16384.
    const auto measured = static_cast<std::uint64_t>(position - headerStart_);
    if (inPartition_ && pack_.headerByteCount != measured)
        finding(2, E_MXF_PARTITION_VALUE,
                "HeaderByteCount " + std::to_string(pack_.headerByteCount) + ", header metadata occupies " +
                    std::to_string(measured) + " bytes",
                headerStart_);
}

void Engine::closeIndex(std::int64_t position) {
    if (!inIndex_) return;
    inIndex_ = false;
    at(position);
    if (h_.index) h_.index->endIndexTable();
    const auto measured = static_cast<std::uint64_t>(position - indexStart_);
    if (inPartition_ && pack_.indexByteCount != measured)
        finding(2, E_MXF_PARTITION_VALUE,
                "IndexByteCount " + std::to_string(pack_.indexByteCount) + ", index table segments occupy " +
                    std::to_string(measured) + " bytes",
                indexStart_);
}

// At most one of the two kinds of item is open, because enterPackage() ends one before starting
// the other. The state is reset even without a structure handler, since package detection depends
// on it.
void Engine::endItem() {
    if (!h_.gcStructure) {
        inSystemItem_ = false;
        itemType_ = -1;
        return;
    }
    at(lastElementEnd_);
    if (inSystemItem_) h_.gcStructure->endSystemItem();
    if (itemType_ >= 0) h_.gcStructure->endEssenceItem();
    inSystemItem_ = false;
    itemType_ = -1;
}

// Ends from the inside out, item, package, then container, so the events nest properly. Calling it
// with nothing open raises no events.
void Engine::closeContainer() {
    endItem();
    if (inPackage_) {
        inPackage_ = false;
        at(lastElementEnd_);
        if (h_.gcStructure) h_.gcStructure->endContentPackage();
    }
    if (inContainer_) {
        inContainer_ = false;
        if (h_.gcStructure) h_.gcStructure->endGenericContainer();
    }
    lastRank_ = 0;
}

void Engine::closePartition(std::int64_t position) {
    closeContainer();
    closeHeaderMetadata(position);
    closeIndex(position);
    // Counts of regions the partition does not hold (a footer that says it repeats the header
    // metadata but does not).
    if (inPartition_ && !fatal_) {
        // A region that did appear was compared when it was closed, so only counts for absent
        // regions are left to check.
        if (!headerSeen_ && pack_.headerByteCount != 0)
            finding(2, E_MXF_PARTITION_VALUE,
                    "HeaderByteCount " + std::to_string(pack_.headerByteCount) + " of the partition at offset " +
                        std::to_string(packPosition_ - runIn_) + ", which holds no header metadata",
                    packPosition_);
        if (!indexSeen_ && pack_.indexByteCount != 0)
            finding(2, E_MXF_PARTITION_VALUE,
                    "IndexByteCount " + std::to_string(pack_.indexByteCount) + " of the partition at offset " +
                        std::to_string(packPosition_ - runIn_) + ", which holds no index table segment",
                    packPosition_);
    }
    if (inPartition_ && partitionDelivered_ && h_.structure) {
        at(position);
        h_.structure->endPartition();
    }
    inPartition_ = false;
}

bool Engine::onHeaderSet(const Header& h) {
    const std::uint8_t* v = value(h);
    if (!v) return false;
    const std::int64_t end = h.valuePosition + static_cast<std::int64_t>(h.length);
    at(end);
    // The dark metadata key is matched without its version byte, and the raw value goes to the
    // metadata handler instead of the factory.
    if (h_.hasDarkKey && h.key.equalsIgnoringVersion(h_.darkKey)) {
        if (h_.metadata) h_.metadata->darkNRTMetadata(v, h.length);
        return true;
    }
    if (h_.factory) {
        KLVPacket packet;
        packet.key = h.key;
        packet.value = v;
        packet.length = h.length;
        packet.position = h.keyPosition;
        packet.valuePosition = h.valuePosition;
        h_.factory->createSet(packet);
    }
    return true;
}

bool Engine::onIndexSegment(const Header& h) {
    const std::uint8_t* v = value(h);
    if (!v) return false;
    IndexTableSegment segment;
    std::string problem;
    const bool parsed = klv::parseIndexTableSegment(v, h.length, segment, problem);
    if (!problem.empty())
        finding(2, E_MXF_ITEM_VALUE, "index table segment at offset " + std::to_string(h.keyPosition) + ": " + problem,
                h.keyPosition);
    // A problem text alone does not drop the segment; only a failed parse does. Either way the
    // value has been consumed and reading can go on.
    if (!parsed) return true;
    segment.streamPosition = std::streampos(static_cast<std::streamoff>(h.valuePosition));
    segment.lengthForm = h.form;
    at(h.valuePosition + static_cast<std::int64_t>(h.length));
    if (h_.index) h_.index->indexTableSegment(segment);
    return true;
}

void Engine::reportLengthForm(std::uint8_t form) {
    // The essence handler hears of a length form only when it changes, not for each KLV.
    if (form == lengthForm_) return;
    lengthForm_ = form;
    if (h_.essence) h_.essence->setLengthForm(form);
}

void Engine::enterPackage(const Header& h, bool systemItem) {
    MXFGCStructureHandler* gc = h_.gcStructure.get();
    if (!inContainer_) {
        inContainer_ = true;
        at(h.valuePosition);
        if (gc) gc->startGenericContainer(inPartition_ ? pack_.bodySID : 0);
    }
    const int rank = systemItem ? 0 : klv::itemRank(h.key);
    // There is no explicit package marker, so a new package is inferred: from the first key of the
    // package coming round again, or from a rank lower than the last. After rank 3, an item of
    // rank 2 starts a package, while another of rank 3 with a different key stays in the current
    // one.
    const bool newPackage = !inPackage_ || h.key.equalsIgnoringVersion(packageFirstKey_) || rank < lastRank_;
    at(h.valuePosition);
    reportLengthForm(h.form);
    if (newPackage) {
        // The open item and package end before the new package starts. packageFirstKey_ must then
        // take this key, as the next round is recognised by it.
        endItem();
        if (inPackage_) {
            at(lastElementEnd_);
            if (gc) gc->endContentPackage();
        }
        inPackage_ = true;
        packageFirstKey_ = h.key;
        at(h.valuePosition);
        if (gc) gc->startContentPackage();
    }
    lastRank_ = rank;
    at(h.valuePosition);
    if (systemItem) {
        if (itemType_ >= 0) {
            at(lastElementEnd_);
            if (gc) gc->endEssenceItem();
            itemType_ = -1;
        }
        if (!inSystemItem_) {
            inSystemItem_ = true;
            at(h.valuePosition);
            if (gc) gc->startSystemItem();
        }
    } else {
        if (inSystemItem_) {
            at(lastElementEnd_);
            if (gc) gc->endSystemItem();
            inSystemItem_ = false;
        }
        // Elements whose key has the same byte 12 share one essence item. The value -1 for no open
        // item cannot match a key byte.
        if (itemType_ != h.key[12]) {
            if (itemType_ >= 0) {
                at(lastElementEnd_);
                if (gc) gc->endEssenceItem();
            }
            itemType_ = h.key[12];
            at(h.valuePosition);
            if (gc) gc->startEssenceItem(h.key[12]);
        }
    }
}

bool Engine::onSystemItem(const Header& h, int kindValue) {
    const auto kind = static_cast<klv::KeyKind>(kindValue);
    // Comes before the size check, so even an oversized item that is stepped over takes its place
    // in the package structure.
    enterPackage(h, true);
    const std::int64_t end = h.valuePosition + static_cast<std::int64_t>(h.length);
    if (h.length > kMaxSystemItem) {
        finding(2, kind == klv::KeyKind::ProxySystemItem ? E_MXFLMPROXY_ITEM_VALUE : E_MXFSDTICP_KEY,
                "system item KLV of " + std::to_string(h.length) + " bytes at offset " + std::to_string(h.keyPosition),
                h.keyPosition);
        lastElementEnd_ = end;
        return skipValue(h);
    }
    const std::uint8_t* v = value(h);
    if (!v) return false;
    // Set only after the value was read in full; if the stream ends inside it, the previous
    // element's end stays in force.
    lastElementEnd_ = end;
    std::string problem;
    const std::string where = " at offset " + std::to_string(h.keyPosition);
    switch (kind) {
    case klv::KeyKind::SystemMetadataPack: {
        SystemMetadataPack pack;
        const bool ok = klv::parseSystemMetadataPack(v, h.length, pack, problem);
        if (!problem.empty()) finding(2, E_MXFSDTICP_SYSTEM_METADATA, problem + where, h.keyPosition);
        at(end);
        // In each case a value can be parsed and still have a problem: the problem is reported and
        // the result delivered. Only a failed parse keeps it from the handler.
        if (ok && h_.system) h_.system->systemMetadataPack(pack);
        break;
    }
    case klv::KeyKind::PackageMetadataSet:
    case klv::KeyKind::PictureMetadataSet:
    case klv::KeyKind::SoundMetadataSet:
    case klv::KeyKind::DataMetadataSet:
    case klv::KeyKind::ControlDataSet: {
        MetadataItems items;
        const bool ok = klv::parseMetadataSet(v, h.length, items, problem);
        if (!problem.empty()) {
            const util::uuid& id = kind == klv::KeyKind::PackageMetadataSet ? E_MXFSDTICP_SYSTEM_METADATA
                                   : kind == klv::KeyKind::ControlDataSet   ? E_MXFSDTICP_CONTROL_DATA
                                                                            : E_MXFSDTICP_ESSENCE_METADATA;
            finding(2, id, problem + where, h.keyPosition);
        }
        at(end);
        if (!ok || !h_.system) break;
        if (kind == klv::KeyKind::PackageMetadataSet) h_.system->packageMetadataSet(items);
        else if (kind == klv::KeyKind::PictureMetadataSet) h_.system->pictureMetadataSet(items);
        else if (kind == klv::KeyKind::SoundMetadataSet) h_.system->soundMetadataSet(items);
        else if (kind == klv::KeyKind::DataMetadataSet) h_.system->dataMetadataSet(items);
        else h_.system->controlDataSet(items);
        break;
    }
    case klv::KeyKind::ProxySystemItem: {
        std::uint16_t flag = 0;
        std::vector<ProxyEntry> entries;
        const bool ok = klv::parseProxySystemItem(v, h.length, flag, entries, problem);
        if (!problem.empty()) finding(2, E_MXFLMPROXY_ITEM_VALUE, problem + where, h.keyPosition);
        at(end);
        if (ok && h_.proxy) h_.proxy->proxySystemItem(flag, entries);
        break;
    }
    default:
        // An unknown system item is only a warning; its value has been read, so the next KLV
        // follows as usual.
        finding(1, E_MXFSDTICP_KEY, "unknown system item key " + h.key.toString() + where, h.keyPosition);
        break;
    }
    return !fatal_;
}

bool Engine::onEssence(const Header& h) {
    enterPackage(h, false);
    const std::int64_t end = h.valuePosition + static_cast<std::int64_t>(h.length);
    at(h.valuePosition);
    // The handler decides by key and length before the value is read, so refused essence is
    // skipped and not buffered. Without an essence handler all elements are skipped, yet the
    // package events above were still raised.
    const bool wanted = h_.essence && h_.essence->acceptElement(h.key, h.length);
    if (!wanted) {
        lastElementEnd_ = end;
        return skipValue(h);
    }
    const std::uint8_t* v = value(h);
    if (!v) return false;
    lastElementEnd_ = end;
    at(end);
    switch (klv::elementKind(h.key)) {
    case klv::ElementKind::Picture: h_.essence->pictureElement(h.key, v, h.length); break;
    case klv::ElementKind::Sound: h_.essence->soundElement(h.key, v, h.length); break;
    case klv::ElementKind::Data: h_.essence->dataElement(h.key, v, h.length); break;
    case klv::ElementKind::Compound: h_.essence->compoundElement(h.key, v, h.length); break;
    }
    return true;
}

bool Engine::onRandomIndexPack(const Header& h, bool compare) {
    const std::uint8_t* v = value(h);
    if (!v) return false;
    const std::int64_t end = h.valuePosition + static_cast<std::int64_t>(h.length);
    std::vector<RandomIndexPackEntry> entries;
    std::string problem;
    // The parser also gets the size of the whole KLV: a 16-byte key, a 4-byte length and a 40-byte
    // value give 60.
    const bool ok = klv::parseRandomIndexPack(v, h.length, static_cast<std::uint64_t>(end - h.keyPosition), entries, problem);
    if (!problem.empty()) finding(2, E_MXF_RIP_VALUE, problem, h.keyPosition);
    if (!ok) return true;
    sawRip_ = true;
    if (compare) {
        std::uint64_t listed = kPartitionDigestBasis;
        // The digest depends on order, so the same partitions listed in another order count as a
        // difference.
        for (const auto& entry : entries) listed = partitionDigest(listed, entry.bodySID, entry.byteOffset);
        if (entries.size() != seenPartitions_ || listed != seenPartitionsDigest_)
            finding(2, E_MXF_RIP,
                    "random index pack lists " + std::to_string(entries.size()) + " partitions that differ from the " +
                        std::to_string(seenPartitions_) + " in the stream",
                    h.keyPosition);
    }
    at(end);
    if (h_.structure) h_.structure->randomIndexPack(entries);
    return true;
}

// Reads a random index pack on its own, with the source already placed at its key. It leaves the
// partition state alone and makes no comparison, since no partitions need have been read. False
// means that no pack was delivered, whether the KLV was of another kind, cut short or could not be
// parsed.
bool Engine::readRandomIndexPack() {
    Header h;
    if (nextHeader(h) != Read::Ok || h.kind != klv::KeyKind::RandomIndexPack) return false;
    const std::uint8_t* v = value(h);
    if (!v) return false;
    const std::int64_t end = h.valuePosition + static_cast<std::int64_t>(h.length);
    std::vector<RandomIndexPackEntry> entries;
    std::string problem;
    if (!klv::parseRandomIndexPack(v, h.length, static_cast<std::uint64_t>(end - h.keyPosition), entries, problem)) {
        finding(2, E_MXF_RIP_VALUE, problem, h.keyPosition);
        return false;
    }
    if (!problem.empty()) finding(2, E_MXF_RIP_VALUE, problem, h.keyPosition);
    at(end);
    if (h_.structure) h_.structure->randomIndexPack(entries);
    return true;
}

}  // namespace truv
