/*
 * Recognises KLV keys and decodes the lengths and values that follow them, working on bytes
 * already in memory. classify sorts a key into a kind by masked patterns, parseBer reads the
 * length, and a parser for each structure turns the value into its struct. The parsers share one
 * convention: false means the value could not be decoded, while true with text in problem means it
 * was decoded with something amiss. They never clear problem, so the caller must pass it empty to
 * tell the two kinds of success apart. No state is kept between calls.
 */
#include "platform/truv/src/stream/klv.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace truv {
namespace klv {

namespace {

// The bytes of a key that a test compares (-1 is free; byte 7, the version, never), as two masked
// halves: a test is two comparisons rather than one a byte.
class KeyPattern {
public:
    constexpr KeyPattern(std::initializer_list<int> bytes) {
        std::size_t i = 0;
        for (int b : bytes) {
            // Byte 7 is skipped whatever the list says, but it still needs a placeholder there so
            // that later bytes keep their positions. Bytes beyond the end of the list have a zero
            // mask and are free as well.
            if (i != 7 && b >= 0) {
                // Byte 0 of each half lands in the top bits, the order be64 yields: byte 4 is
                // shifted by 24, byte 8 by 56.
                const int shift = 8 * (7 - static_cast<int>(i % 8));
                value_[i / 8] |= std::uint64_t(b) << shift;
                mask_[i / 8] |= std::uint64_t(0xff) << shift;
            }
            ++i;
        }
    }
    bool matches(const KLVKey& k) const {
        return (be64(k.bytes.data()) & mask_[0]) == value_[0] && (be64(k.bytes.data() + 8) & mask_[1]) == value_[1];
    }

private:
    std::uint64_t value_[2] = {};
    std::uint64_t mask_[2] = {};
};

constexpr KeyPattern kSMPTE{0x06, 0x0E, 0x2B, 0x34};
constexpr KeyPattern kPartitionFamily{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, -1, 0x0D, 0x01, 0x02, 0x01, 0x01};
constexpr KeyPattern kIndexSegment{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, -1, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10};
constexpr KeyPattern kFill{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, -1, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
constexpr KeyPattern kProxySystemItem{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, -1,
                                      0x0D, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00};
// Byte 5 is free here because system item keys come with different values in it; classify looks at
// it where it matters.
constexpr KeyPattern kSystemItem{0x06, 0x0E, 0x2B, 0x34, 0x02, -1, 0x01, -1, 0x0D, 0x01, 0x03, 0x01};
constexpr KeyPattern kEssence{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};

bool isSMPTE(const KLVKey& k) { return kSMPTE.matches(k); }

}  // namespace

// Stricter than the family pattern: the version byte, which patterns ignore, must not be zero, and
// the last three bytes must lie in the ranges of a partition pack.
bool isPartitionPackKey(const KLVKey& k) {
    return kPartitionFamily.matches(k) && k[7] != 0 && k[13] >= 0x02 && k[13] <= 0x04 && k[14] >= 0x01 &&
           k[14] <= 0x04 && k[15] == 0x00;
}

// Goes from specific to general and returns the first kind that fits, so the order of the tests is
// part of the result.
KeyKind classify(const KLVKey& k) {
    if (!isSMPTE(k)) return KeyKind::NotSMPTE;
    if (kPartitionFamily.matches(k)) {
        // A key that names a partition in byte 13 but fails the strict test gets a kind of its
        // own, so the caller can tell a damaged pack from an unknown key.
        if (k[13] >= 0x02 && k[13] <= 0x04) return isPartitionPackKey(k) ? KeyKind::Partition : KeyKind::BadPartition;
        if (k[13] == 0x05 && k[14] == 0x01) return KeyKind::Primer;
        if (k[13] == 0x11 && k[14] == 0x01) return KeyKind::RandomIndexPack;
    }
    if (kIndexSegment.matches(k) && (k[14] == 0x01 || k[14] == 0x00))
        return KeyKind::IndexSegment;
    if (kFill.matches(k)) return KeyKind::Fill;
    // Must come before the system item test: this key also fits kSystemItem with 0x14 in byte 12
    // and would otherwise end as OtherSystemItem.
    if (kProxySystemItem.matches(k)) return KeyKind::ProxySystemItem;
    if (kSystemItem.matches(k) && (k[12] == 0x04 || k[12] == 0x14)) {
        if (k[12] == 0x04 && k[13] == 0x01) {
            if (k[14] == 0x01 && k[5] == 0x05) return KeyKind::SystemMetadataPack;
            if (k[14] == 0x02) {
                switch (k[15]) {
                case 0x00:
                case 0x01: return KeyKind::PackageMetadataSet;
                case 0x02: return KeyKind::PictureMetadataSet;
                case 0x03: return KeyKind::SoundMetadataSet;
                case 0x04: return KeyKind::DataMetadataSet;
                // An unlisted value in byte 15 leaves the switch and ends as OtherSystemItem
                // below.
                default: break;
                }
            }
            if (k[14] == 0x03) return KeyKind::ControlDataSet;
        }
        return KeyKind::OtherSystemItem;
    }
    // Besides the generic container prefix, a 0x0E in byte 8 is enough, whatever the bytes after
    // it hold.
    if (kEssence.matches(k) &&
        ((k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01) || k[8] == 0x0E))
        return KeyKind::Essence;
    return KeyKind::Other;
}

// The rank gives the order of items within a content package: system, picture, sound, data. It
// looks at byte 12 alone, so it means something only for keys already classified as system items
// or essence.
int itemRank(const KLVKey& k) {
    switch (k[12]) {
    case 0x04: case 0x14: return 0;
    case 0x06: case 0x16: return 2;
    case 0x07: case 0x17: return 3;
    default: return 1;  // picture, compound and private items come first after the system item
    }
}

// Compound has its own kind here although it shares its rank with picture; an unlisted item type
// counts as picture.
ElementKind elementKind(const KLVKey& k) {
    switch (k[12]) {
    case 0x06: case 0x16: return ElementKind::Sound;
    case 0x07: case 0x17: return ElementKind::Data;
    case 0x18: return ElementKind::Compound;
    default: return ElementKind::Picture;
    }
}

// Three outcomes: a positive size with the value, size -1 for a form that cannot be read, or an
// untouched BerLength when the bytes end too soon. The bytes 83 00 01 00 give size 4, value 256
// and form 0x83.
BerLength parseBer(const std::uint8_t* p, std::size_t available) {
    BerLength r;
    if (available < 1) return r;
    const std::uint8_t b = p[0];
    if (b < 0x80) {
        r.size = 1;
        r.value = b;
        r.form = 1;
        return r;
    }
    const int n = b & 0x7F;
    // 0x80 announces no length bytes at all, and more than eight would not fit the 64-bit value.
    if (n == 0 || n > 8) {
        r.size = -1;
        r.form = b;
        return r;
    }
    // Too few bytes is kept apart from a bad form, since the same length may be readable with more
    // data.
    if (available < static_cast<std::size_t>(1 + n)) return r;
    std::uint64_t v = 0;
    for (int i = 1; i <= n; ++i) v = (v << 8) | p[i];
    r.size = 1 + n;
    r.value = v;
    r.form = b;
    return r;
}

// Only a value below the 88 fixed bytes fails. A bad batch of labels leaves essenceContainers
// empty and is told in problem, while the fixed fields stay usable.
bool parsePartitionPack(const std::uint8_t* v, std::uint64_t n, PartitionPack& out, std::string& problem) {
    if (n < 88) {
        problem = "partition pack value of " + std::to_string(n) + " bytes is shorter than 88";
        return false;
    }
    out.majorVersion = be16(v);
    out.minorVersion = be16(v + 2);
    out.kagSize = be32(v + 4);
    out.thisPartition = be64(v + 8);
    out.previousPartition = be64(v + 16);
    out.footerPartition = be64(v + 24);
    out.headerByteCount = be64(v + 32);
    out.indexByteCount = be64(v + 40);
    out.indexSID = be32(v + 48);
    out.bodyOffset = be64(v + 52);
    out.bodySID = be32(v + 60);
    std::memcpy(out.operationalPattern.bytes.data(), v + 64, 16);
    const std::uint64_t count = be32(v + 80);
    const std::uint64_t size = be32(v + 84);
    out.essenceContainers.clear();
    if (count > 0 && size != 16) {
        problem = "essence container batch item size " + std::to_string(size) + " is not 16";
        return true;
    }
    // Checked before the resize, so a damaged count cannot ask for more labels than the value
    // holds. A value of 120 bytes has room for (120 - 88) / 16 = 2.
    if (count > (n - 88) / 16) {
        problem = "essence container batch of " + std::to_string(count) + " labels runs past the pack";
        return true;
    }
    out.essenceContainers.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) std::memcpy(out.essenceContainers[i].bytes.data(), v + 88 + 16 * i, 16);
    if (88 + 16 * count != n) problem = "partition pack has " + std::to_string(n - 88 - 16 * count) + " bytes after its batch";
    return true;
}

// On success the entries are sorted by tag and each tag occurs once; on failure the list is empty.
// An entry is 18 bytes, a 2-byte tag and a 16-byte key.
bool parsePrimer(const std::uint8_t* v, std::uint64_t n, Primer& out, std::string& problem) {
    out.clear();
    if (n < 8) {
        problem = "primer pack shorter than its batch header";
        return false;
    }
    const std::uint64_t count = be32(v);
    const std::uint64_t size = be32(v + 4);
    if (count > 0 && size != 18) {
        problem = "primer pack item size " + std::to_string(size) + " is not 18";
        return false;
    }
    if (count > (n - 8) / 18) {
        problem = "primer pack of " + std::to_string(count) + " entries runs past its value";
        return false;
    }
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = v + 8 + 18 * i;
        KLVKey ul;
        std::memcpy(ul.bytes.data(), e + 2, 16);
        out.emplace_back(be16(e), ul);
    }
    // By tag; of a repeated tag the first entry counts.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto repeated = std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
    if (repeated != out.end()) {
        out.erase(repeated, out.end());
        if (problem.empty()) problem = "primer pack repeats a local tag";
    }
    return true;
}

bool parseRandomIndexPack(const std::uint8_t* v, std::uint64_t n, std::uint64_t packSize,
                          std::vector<RandomIndexPackEntry>& out, std::string& problem) {
    out.clear();
    // The first test also keeps n - 4 from wrapping below zero. A value of 28 bytes passes and
    // holds two entries.
    if (n < 4 || (n - 4) % 12 != 0) {
        problem = "random index pack value of " + std::to_string(n) + " bytes is not 12 bytes an entry plus 4";
        return false;
    }
    // The value is in memory, so its count is one the file backs.
    out.reserve(static_cast<std::size_t>((n - 4) / 12));
    for (std::uint64_t off = 0; off + 12 <= n - 4; off += 12) out.push_back({be32(v + off), be64(v + off + 4)});
    const std::uint64_t overall = be32(v + n - 4);
    // The last four bytes state the size of the whole pack, which the caller supplies as packSize.
    // A mismatch is noted, but the entries are still returned.
    if (overall != packSize) problem = "random index pack length " + std::to_string(overall) + ", pack size " + std::to_string(packSize);
    return true;
}

namespace {

std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(be32(p)); }

}  // namespace

// Walks items made of a 2-byte tag, a 2-byte length and a value; unknown tags are skipped. The
// output is not reset, so pass a fresh segment, or items absent from this one keep their old
// values.
bool parseIndexTableSegment(const std::uint8_t* v, std::uint64_t n, IndexTableSegment& out, std::string& problem) {
    bool haveSliceCount = false, havePosTableCount = false;
    std::uint64_t off = 0;
    while (off + 4 <= n) {
        const std::uint16_t tag = be16(v + off);
        std::uint64_t len = be16(v + off + 2);
        const std::uint8_t* p = v + off + 4;
        const std::uint64_t rest = n - off - 4;
        // Some writers overflow the 16-bit length of a large entry array; take the array's own
        // count when it fills the rest of the value exactly.
        if ((tag == 0x3F0A || tag == 0x3F09) && rest >= 8) {
            const std::uint64_t want = 8 + std::uint64_t(be32(p)) * be32(p + 4);
            // With 10000 entries of 11 bytes the array needs 110008 bytes, but the 16-bit length
            // holds only 44472. The larger figure is taken only if it equals rest, so this works
            // just for the last item of a segment.
            if (want != len && want == rest) len = want;
        }
        if (len > rest) {
            problem = "index table segment item runs past the segment";
            return false;
        }
        // A short item is noted and left out, and the walk goes on with the next one; only an item
        // that overruns the segment makes the parse fail.
        auto need = [&](std::uint64_t size) {
            if (len < size) problem = "index table segment item too short";
            return len >= size;
        };
        switch (tag) {
        case 0x3F0B:
            if (need(8)) out.indexEditRate = {s32(p), s32(p + 4)};
            break;
        case 0x3F0C:
            if (need(8)) out.indexStartPosition = static_cast<std::int64_t>(be64(p));
            break;
        case 0x3F0D:
            if (need(8)) out.indexDuration = static_cast<std::int64_t>(be64(p));
            break;
        case 0x3F05:
            if (need(4)) out.editUnitByteCount = be32(p);
            break;
        case 0x3F06:
            if (need(4)) out.indexSID = be32(p);
            break;
        case 0x3F07:
            if (need(4)) out.bodySID = be32(p);
            break;
        case 0x3F08:
            if (need(1)) out.sliceCount = p[0], haveSliceCount = true;
            break;
        case 0x3F0E:
            if (need(1)) out.posTableCount = p[0], havePosTableCount = true;
            break;
        case 0x3F09: {
            if (!need(8)) break;
            const std::uint64_t count = be32(p), size = be32(p + 4);
            if (count > 0 && size != 6) {
                problem = "delta entry size " + std::to_string(size) + " is not 6";
                break;
            }
            // Bounds the count by the item's bytes before anything is allocated.
            if (count > (len - 8) / 6) {
                problem = "delta entry array runs past its item";
                break;
            }
            out.deltaEntries.resize(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t* e = p + 8 + 6 * i;
                out.deltaEntries[i] = {static_cast<std::int8_t>(e[0]), e[1], be32(e + 2)};
            }
            break;
        }
        case 0x3F0A: {
            if (!need(8)) break;
            const std::uint64_t count = be32(p), size = be32(p + 4);
            // An empty array is accepted whatever entry size it states, so this stands before the
            // size check.
            if (count == 0) break;
            if (size < 11) {
                problem = "index entry size " + std::to_string(size) + " is below 11";
                break;
            }
            std::uint64_t nsl = 0, npe = 0;
            const std::uint64_t extra = size - 11;
            // An entry is 11 fixed bytes, then 4 for each slice offset and 8 for each pos table
            // item. With two slices and one pos table item the size must be 11 + 8 + 8 = 27. The
            // counts help only if their items came before this array.
            if ((haveSliceCount || havePosTableCount) && 4u * out.sliceCount + 8u * out.posTableCount == extra) {
                nsl = out.sliceCount;
                npe = out.posTableCount;
            } else if (extra % 4 == 0 && out.posTableCount == 0) {
                // With no pos table, the slice count is taken from the entry size itself, even
                // against a declared one: size 15 leaves 4 extra bytes and gives one slice offset.
                nsl = extra / 4;
            } else {
                problem = "index entry size " + std::to_string(size) + " does not match the slice and pos table counts";
                break;
            }
            // Size is at least 11 here, so the division is defined, and the resize below stays
            // within what the item can hold.
            if (count > (len - 8) / size) {
                problem = "index entry array runs past its item";
                break;
            }
            out.indexEntries.resize(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t* e = p + 8 + size * i;
                IndexEntry& x = out.indexEntries[i];
                x.temporalOffset = static_cast<std::int8_t>(e[0]);
                x.keyFrameOffset = static_cast<std::int8_t>(e[1]);
                x.flags = e[2];
                x.streamOffset = be64(e + 3);
                x.sliceOffsets.resize(nsl);
                for (std::uint64_t s = 0; s < nsl; ++s) x.sliceOffsets[s] = be32(e + 11 + 4 * s);
                x.posTable.resize(npe);
                // The pos table starts after the slice offsets, at byte 19 of the entry when there
                // are two of them.
                for (std::uint64_t t = 0; t < npe; ++t)
                    x.posTable[t] = {s32(e + 11 + 4 * nsl + 8 * t), s32(e + 15 + 4 * nsl + 8 * t)};
            }
            break;
        }
        default:
            break;
        }
        // Uses the corrected length where one was taken, which brings off exactly to n.
        off += 4 + len;
    }
    // At most three bytes can be left, too few for an item header. An earlier problem is kept in
    // preference to this one.
    if (off != n && problem.empty()) problem = "index table segment has " + std::to_string(n - off) + " stray bytes";
    return true;
}

// The 57 bytes are 7 of fixed fields, a 16-byte label and two 17-byte time stamps. A longer pack
// is read the same way, with its excess ignored and noted.
bool parseSystemMetadataPack(const std::uint8_t* v, std::uint64_t n, SystemMetadataPack& out, std::string& problem) {
    if (n < 57) {
        problem = "system metadata pack of " + std::to_string(n) + " bytes is shorter than 57";
        return false;
    }
    if (n != 57) problem = "system metadata pack of " + std::to_string(n) + " bytes, expected 57";
    out.systemMetadataBitmap = v[0];
    out.contentPackageRate = v[1];
    out.contentPackageType = v[2];
    out.channelHandle = be16(v + 3);
    out.continuityCount = be16(v + 5);
    std::memcpy(out.essenceContainerLabel.bytes.data(), v + 7, 16);
    std::memcpy(out.creationDateTimeStamp.data(), v + 23, 17);
    std::memcpy(out.userDateTimeStamp.data(), v + 40, 17);
    return true;
}

// Items have a 1-byte tag and a 2-byte length. If one overruns the set, the parse fails but the
// items before it remain in the output.
bool parseMetadataSet(const std::uint8_t* v, std::uint64_t n, MetadataItems& out, std::string& problem) {
    out.clear();
    std::uint64_t off = 0;
    while (off + 3 <= n) {
        const std::uint64_t len = be16(v + off + 1);
        if (len > n - off - 3) {
            problem = "metadata item runs past its set";
            return false;
        }
        // The bytes are copied, so the items do not depend on the caller's buffer.
        out.push_back({v[off], std::vector<std::uint8_t>(v + off + 3, v + off + 3 + len)});
        off += 3 + len;
    }
    if (off != n) problem = "metadata set has " + std::to_string(n - off) + " stray bytes";
    return true;
}

bool parseProxySystemItem(const std::uint8_t* v, std::uint64_t n, std::uint16_t& flag,
                          std::vector<ProxyEntry>& entries, std::string& problem) {
    entries.clear();
    if (n < 12) {
        problem = "proxy system item shorter than 12 bytes";
        return false;
    }
    flag = be16(v + 2);
    const std::uint64_t count = be32(v + 4), size = be32(v + 8);
    // A nonzero flag means 8 more bytes follow the entries; they count towards the size but are
    // not returned.
    const std::uint64_t trailer = flag != 0 ? 8 : 0;
    // The size must match exactly: with the flag set, three entries need 12 + 24 + 8 = 44 bytes.
    // On failure the entries are empty, though flag has already been written.
    if ((count > 0 && size != 8) || count > (n - 12) / 8 || 12 + 8 * count + trailer != n) {
        problem = "proxy system item of " + std::to_string(n) + " bytes does not hold " + std::to_string(count) + " entries";
        return false;
    }
    entries.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) std::memcpy(entries[i].data(), v + 12 + 8 * i, 8);
    return true;
}

}  // namespace klv
}  // namespace truv
