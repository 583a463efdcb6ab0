/*
 * Steps through a byte buffer one key-length-value triplet at a time, records where each lies, and
 * decodes partition packs, index segments and the random index pack on the way. walkFile checks
 * that a triplet fits the buffer before readPack or readSegment sees it, and both rely on that. A
 * malformed triplet ends the walk with an error text, and what was gathered before it is still
 * returned. The key predicates look at key bytes alone.
 */
#include "testing/mxfsynth/klv_walk.h"

namespace mxfsynth::walk {

namespace {

// Big-endian read with no bounds check, so callers must know the n bytes exist; n above 8 would
// shift the top bytes out. Bytes 01 02 give 258.
uint64_t be(const Bytes& b, uint64_t at, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[at + uint64_t(i)];
    return v;
}

bool prefix(const UL& key, std::initializer_list<uint8_t> bytes, size_t from = 0)
{
    size_t i = from;
    for (uint8_t b : bytes)
        if (key[i++] != b)
            return false;
    return true;
}

Pack readPack(const Bytes& b, const Klv& k)
{
    Pack p;
    const uint64_t v = k.valueOffset();
    p.offset = k.offset;
    p.kind = k.key[13];
    p.status = k.key[14];
    p.major = uint16_t(be(b, v, 2));
    p.minor = uint16_t(be(b, v + 2, 2));
    p.kag = uint32_t(be(b, v + 4, 4));
    p.thisPartition = be(b, v + 8, 8);
    p.previousPartition = be(b, v + 16, 8);
    p.footerPartition = be(b, v + 24, 8);
    p.headerByteCount = be(b, v + 32, 8);
    p.indexByteCount = be(b, v + 40, 8);
    p.indexSID = uint32_t(be(b, v + 48, 4));
    p.bodyOffset = be(b, v + 52, 8);
    p.bodySID = uint32_t(be(b, v + 60, 4));
    std::copy(b.begin() + std::ptrdiff_t(v + 64), b.begin() + std::ptrdiff_t(v + 80), p.op.begin());
    const uint64_t count = be(b, v + 80, 4);
    // Bounded by the value's end as well as the stored count, so an inflated count yields only the
    // labels that fit.
    for (uint64_t i = 0; i < count && v + 88 + 16 * (i + 1) <= k.end(); ++i) {
        UL ul{};
        std::copy(b.begin() + std::ptrdiff_t(v + 88 + 16 * i), b.begin() + std::ptrdiff_t(v + 104 + 16 * i), ul.begin());
        p.essenceContainers.push_back(ul);
    }
    return p;
}

Segment readSegment(const Bytes& b, const Klv& k)
{
    Segment s;
    s.offset = k.offset;
    uint64_t p = k.valueOffset();
    while (p + 4 <= k.end()) {
        const uint16_t tag = uint16_t(be(b, p, 2));
        const uint16_t len = uint16_t(be(b, p + 2, 2));
        const uint64_t v = p + 4;
        if (v + len > k.end())
            break;
        switch (tag) {
        case 0x3F05: s.editUnitByteCount = uint32_t(be(b, v, 4)); break;
        case 0x3F06: s.indexSID = uint32_t(be(b, v, 4)); break;
        case 0x3F07: s.bodySID = uint32_t(be(b, v, 4)); break;
        case 0x3F0C: s.startPosition = int64_t(be(b, v, 8)); break;
        case 0x3F0D: s.duration = int64_t(be(b, v, 8)); break;
        case 0x3F09: s.deltas = uint32_t(be(b, v, 4)); break;
        case 0x3F0A: {
            s.entries = uint32_t(be(b, v, 4));
            const uint64_t size = be(b, v + 4, 4);
            for (uint64_t i = 0; i < s.entries && v + 8 + size * (i + 1) <= v + len; ++i) {
                const uint64_t e = v + 8 + size * i;
                // The two offsets are sign-extended: a stored 0xFF becomes 2^64 - 1, which reads
                // as -1 once cast to int64_t.
                s.entryValues.push_back({uint64_t(int8_t(b[e])), uint64_t(int8_t(b[e + 1])), b[e + 2], be(b, e + 3, 8)});
            }
            break;
        }
        default: break;
        }
        // Advances by the declared length, so unknown tags are skipped whole.
        p = v + len;
    }
    return s;
}

} // namespace

bool isFill(const UL& key)
{
    // Byte 7, the version byte, is not compared, so fill keys of differing versions match.
    return prefix(key, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01}) &&
           prefix(key, {0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}, 8);
}

bool isPartition(const UL& key)
{
    // Byte 13 runs over header, body and footer; the random index pack has 0x11 there and is
    // rejected.
    return prefix(key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01}) &&
           key[13] >= 2 && key[13] <= 4;
}

bool isSet(const UL& key)
{
    // The exclusion drops index table segments, whose keys share this prefix.
    return prefix(key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01}) && !(key[10] == 0x02 && key[13] == 0x10);
}

bool isEssenceElement(const UL& key)
{
    // generic-container keys, or the maker's private element keys
    return prefix(key, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01}) &&
           (prefix(key, {0x0d, 0x01, 0x03, 0x01}, 8) || prefix(key, {0x0e, 0x06}, 8));
}

File walkFile(const Bytes& b)
{
    File f;
    uint64_t p = 0;
    static const UL indexKey = ulFromHex("060e2b34025301010d01020101100100");
    static const UL ripKey = ulFromHex("060e2b34020501010d01020101110100");
    while (p < b.size()) {
        if (b.size() - p < 17) {
            f.error = "truncated key at " + std::to_string(p);
            return f;
        }
        Klv k;
        k.offset = p;
        std::copy(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + 16), k.key.begin());
        const uint8_t first = b[p + 16];
        if (first < 0x80) {
            k.berSize = 1;
            k.length = first;
        } else {
            const int n = first & 0x7f;
            // 0x80 gives n = 0, the indefinite form; more than 8 bytes would overflow uint64_t. 83
            // 00 01 00 gives n = 3, berSize 4, length 256.
            if (n == 0 || n > 8 || p + 17 + uint64_t(n) > b.size()) {
                f.error = "bad BER length at " + std::to_string(p);
                return f;
            }
            k.berSize = 1 + uint64_t(n);
            k.length = be(b, p + 17, n);
        }
        // Subtracting keeps a huge length from wrapping the sum; the checks above ensure
        // valueOffset() is within the buffer.
        if (k.length > b.size() - k.valueOffset()) {
            f.error = "KLV beyond the end at " + std::to_string(p);
            return f;
        }
        f.klvs.push_back(k);
        // 88 bytes is the fixed part readPack reads unconditionally; a shorter pack is listed in
        // klvs only.
        if (isPartition(k.key) && k.length >= 88)
            f.packs.push_back(readPack(b, k));
        else if (k.key == indexKey)
            f.segments.push_back(readSegment(b, k));
        else if (k.key == ripKey)
            for (uint64_t e = k.valueOffset(); e + 12 <= k.end(); e += 12)
                f.rip.emplace_back(uint32_t(be(b, e, 4)), be(b, e + 4, 8));
        p = k.end();
    }
    return f;
}

} // namespace mxfsynth::walk
