/*
 * Recognises the keys and labels of MXF data and reads the lengths that follow the keys. A 16-byte
 * key is looked up in a table built on first use, which gives its kind and the handler for its
 * value; for the set list, a short second table adds three more kinds. Essence container labels go
 * through a table of their own that fills in codec, rate, audio kind and a flag. Key and label
 * comparisons leave out byte 7, the registry version. The codec and metadata type classes at the
 * end are plain mappings that share no state.
 */
#include "writer/hdrftr/mxf_klv.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

using H = MxfValueHandler;

// The four fixed bytes start the key and tail12 supplies bytes 4 to 15, so it must hold exactly
// twelve values.
MxfSetKeyEntry entry(std::int32_t kind, std::initializer_list<std::uint8_t> tail12, H handler) {
    MxfSetKeyEntry e{kind, {0x06, 0x0E, 0x2B, 0x34}, handler};
    std::size_t i = 4;
    for (std::uint8_t b : tail12) e.key[i++] = b;
    return e;
}

// Header sets share one key pattern and differ in byte 14 alone, which is the byte mxfFindSetKey
// uses to narrow its search.
MxfSetKeyEntry structural(std::int32_t kind, std::uint8_t b14, H handler) {
    return entry(kind, {0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, b14, 0x00}, handler);
}

// Order counts, since the first matching entry wins. Kinds 46, 54 and 56 are left out on purpose
// of lookup: mxfFindSetKey returns null for them, and only mxfSetListKind knows them.
std::vector<MxfSetKeyEntry> makeSetKeys() {
    std::vector<MxfSetKeyEntry> t;
    for (std::uint8_t s = 1; s <= 4; ++s)
        t.push_back(entry(2, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, s, 0x00}, H::Pack));
    t.push_back(entry(3, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x02, 0x00}, H::Pack));
    t.push_back(entry(3, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00}, H::Pack));
    t.push_back(entry(4, {0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}, H::Skip));
    t.push_back(entry(5, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}, H::Primer));
    const std::pair<std::int32_t, std::uint8_t> sets[] = {
        {6, 0x2F},  {7, 0x30},  {8, 0x18},  {9, 0x23},  {10, 0x36}, {11, 0x37}, {12, 0x3B}, {21, 0x0F},
        {30, 0x14}, {33, 0x11}, {40, 0x44}, {41, 0x28}, {42, 0x51}, {43, 0x27}, {44, 0x47}, {45, 0x42}};
    for (const auto& [kind, b14] : sets) t.push_back(structural(kind, b14, H::LocalSet));
    t.push_back(structural(47, 0x5C, H::None));
    t.push_back(entry(48, {0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00}, H::Skip));
    t.push_back(entry(49, {0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00}, H::LocalSet));
    t.push_back(entry(49, {0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x00, 0x00}, H::LocalSet));
    t.push_back(entry(50, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00}, H::LocalSet));
    t.push_back(entry(51, {0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x00}, H::LocalSet));
    t.push_back(entry(52, {0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00}, H::LocalSet));
    t.push_back(entry(53, {0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00}, H::LocalSet));
    t.push_back(entry(55, {0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x00, 0x00}, H::LocalSet));
    const std::uint8_t others[] = {0x39, 0x3A, 0x41, 0x45, 0x29, 0x32, 0x33};
    for (int i = 0; i < 7; ++i) t.push_back(structural(57 + i, others[i], H::None));
    t.push_back(entry(64, {0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x00}, H::None));
    const std::uint8_t dms[32][2] = {{0x01, 0x01}, {0x01, 0x02}, {0x01, 0x03}, {0x10, 0x01}, {0x11, 0x01},
                                     {0x12, 0x01}, {0x13, 0x01}, {0x14, 0x01}, {0x14, 0x02}, {0x15, 0x01},
                                     {0x16, 0x01}, {0x17, 0x01}, {0x17, 0x02}, {0x17, 0x03}, {0x17, 0x04},
                                     {0x17, 0x05}, {0x17, 0x06}, {0x18, 0x01}, {0x1A, 0x02}, {0x1A, 0x03},
                                     {0x1A, 0x04}, {0x1B, 0x01}, {0x1B, 0x02}, {0x1C, 0x01}, {0x1C, 0x02},
                                     {0x1D, 0x01}, {0x1E, 0x01}, {0x1F, 0x01}, {0x20, 0x01}, {0x20, 0x02},
                                     {0x19, 0x01}, {0x17, 0x08}};
    // The pairs are bytes 13 and 14 of the key, and the kinds run from 65 to 96 in row order, so
    // inserting a row would renumber those after it.
    for (int i = 0; i < 32; ++i)
        t.push_back(
            entry(65 + i, {0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, dms[i][0], dms[i][1], 0x00}, H::None));
    return t;
}

const std::vector<MxfSetKeyEntry>& setKeys() {
    static const std::vector<MxfSetKeyEntry> table = makeSetKeys();
    return table;
}

struct LabelRow {
    std::uint8_t tail[8];  // bytes 8 to 15
    std::int32_t videoCodec, fps, audioKind, ecFlag;
};

// -1: the row leaves that value alone.
constexpr LabelRow kLabels[] = {
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x02, 0x01}, 8, 3, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x04, 0x01}, 7, 3, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x06, 0x01}, 6, 3, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01}, 8, 2, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x03, 0x01}, 7, 2, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x05, 0x01}, 6, 2, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x01}, 2, 3, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x01}, 4, 2, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01}, 69, 0, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x03, 0x00}, -1, -1, 1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00}, -1, -1, 2, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}, 70, 0, -1, -1},
    {{0x0E, 0x06, 0x0D, 0x03, 0x02, 0x01, 0x01, 0x00}, 71, 0, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x0E, 0x00, 0x00}, -1, -1, -1, 1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07}, 30, 0, -1, -1},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x0A, 0x03, 0x00}, -1, -1, 3, -1},
};

constexpr std::uint8_t kLabelHead[8] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00};

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    for (std::int32_t s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

// Tails equal to the label rows for codecs 69, 70 and 71 appear in this and the next two labels.
// Their differing byte 7 does not matter to mxfKeyMatch.
const std::uint8_t kMxfMpegEsLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                                          0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
const std::uint8_t kMxfAvcEsLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                         0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01};
const std::uint8_t kMxfPrivatePictureLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                  0x0E, 0x06, 0x0D, 0x03, 0x02, 0x01, 0x01, 0x00};

bool mxfKeyMatch(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 7) == 0 && std::memcmp(a + 8, b + 8, 8) == 0;
}

// Below 0x80 the first byte is the length itself. Otherwise its low seven bits tell how many
// length bytes follow: 83 00 01 00 gives length 256 and size 4. On failure -1 is returned and the
// outputs stay unset.
std::int32_t mxfBerDecode(const std::uint8_t* p, std::size_t available, std::uint32_t* berSize,
                          std::uint64_t* length) {
    if (!p || !berSize || !length || available < 1) return -1;
    if (p[0] < 0x80) {
        *berSize = 1;
        *length = p[0];
        return 0;
    }
    std::uint32_t n = p[0] & 0x7F;
    if (available < n + 1) return -1;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Bytes ahead of the last four must be zero, so the length fits in 32 bits. With eight
        // length bytes, the first four have to be 0.
        if (i + 4 < n && p[1 + i] != 0) return -1;
        v = v << 8 | p[1 + i];
    }
    *berSize = n + 1;
    *length = v;
    return 0;
}

// Needs the 16 key bytes and at least one length byte. The result may be larger than what is left
// in the buffer, so the caller has to compare it with available before reading the value. A length
// has at most 32 bits, so -1 can only mean failure.
std::int64_t mxfKlvNextLength(const std::uint8_t* klv, std::size_t available, const std::uint8_t** value) {
    if (!klv || !value || available < 17) return -1;
    std::uint32_t ber = 0;
    std::uint64_t len = 0;
    if (mxfBerDecode(klv + 16, available - 16, &ber, &len) != 0) return -1;
    *value = klv + 16 + ber;
    return static_cast<std::int64_t>(len);
}

const MxfSetKeyEntry* mxfFindSetKey(const std::uint8_t* key) {
    // A match needs byte 14 equal: only the entries with the key's byte 14 are compared, in table
    // order, so the first match is the one a scan of the whole table finds.
    static const std::array<std::vector<const MxfSetKeyEntry*>, 256> byByte14 = [] {
        std::array<std::vector<const MxfSetKeyEntry*>, 256> b;
        // The pointers stay valid because the table behind setKeys is static and is not changed
        // after it is built.
        for (const MxfSetKeyEntry& e : setKeys()) b[e.key[14]].push_back(&e);
        return b;
    }();
    for (const MxfSetKeyEntry* e : byByte14[key[14]])
        if (mxfKeyMatch(e->key, key)) return e;
    return nullptr;
}

std::int32_t mxfSetKeyTableSize() { return static_cast<std::int32_t>(setKeys().size()); }

// Gives a kind for any key, with MXF_KIND_UNKNOWN and flag 0 when nothing matches. The main table
// is asked first, then the three extra keys. A null refFlag is allowed when only the kind is
// wanted.
std::int32_t mxfSetListKind(const std::uint8_t* key, std::uint8_t* refFlag) {
    std::uint8_t flag = 0;
    std::int32_t kind = MXF_KIND_UNKNOWN;
    static const MxfSetKeyEntry extra[] = {
        structural(46, 0x43, H::None),
        entry(54, {0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x04, 0x00}, H::None),
        entry(56, {0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00}, H::None),
    };
    if (const MxfSetKeyEntry* e = mxfFindSetKey(key)) {
        kind = e->kind;
        // Kinds 6 to 47 get the flag, and for index segments only the key form with 0x01 in byte
        // 14 does.
        flag = (kind >= 6 && kind <= 47) || (kind == MXF_KIND_INDEX && key[14] == 0x01) ? 1 : 0;
    } else {
        for (const MxfSetKeyEntry& e2 : extra)
            if (mxfKeyMatch(e2.key, key)) {
                kind = e2.kind;
                flag = kind == 46 ? 1 : 0;
                break;
            }
    }
    if (refFlag) *refFlag = flag;
    return kind;
}

// Writes only the values its row sets, so labels applied in turn to one map add up: a picture
// label can set codec and rate, and a sound label then adds the audio kind without disturbing
// them. A label without a row returns false and leaves the map as it was.
bool mxfApplyEcLabel(const std::uint8_t* label, MxfLabelMap* map) {
    if (std::memcmp(label, kLabelHead, 7) != 0) return false;
    for (const LabelRow& row : kLabels) {
        if (std::memcmp(label + 8, row.tail, 8) != 0) continue;
        if (row.videoCodec >= 0) map->videoCodec = row.videoCodec;
        if (row.fps >= 0) map->fps = row.fps;
        if (row.audioKind >= 0) map->audioKind = row.audioKind;
        if (row.ecFlag >= 0) map->ecFlag = row.ecFlag;
        return true;
    }
    return false;
}

// No class is 0 here, whereas in mxfGetCodecClassB 0 stands for codecs 6 to 8 and -1 for no class,
// so the two results cannot be tested alike.
std::int32_t mxfGetCodecClassA(std::int32_t c) {
    if (c == 3 || c == 5) return 2;
    if (mxfIn(c, 6, 8)) return 1;
    if (mxfIn(c, 9, 29) || c == 33 || c == 68) return 3;
    return 0;
}

std::int32_t mxfGetCodecClassB(std::int32_t c) {
    if (c == 3 || c == 5) return 1;
    if (mxfIn(c, 6, 8)) return 0;
    if (mxfIn(c, 9, 29) || c == 33 || c == 68) return 2;
    if (c == 69 || c == 70) return 3;
    return -1;
}

// Has no value for an unknown codec: whatever is not listed gets 1, including codec 28, although
// its neighbour 29 gets 2.
std::int32_t mxfGetCodecClassC(std::int32_t c) { return mxfIn(c, 17, 23) || in(c, {29, 33, 68}) ? 2 : 1; }

std::int32_t mxfIsRtMetaType(std::int32_t t) { return mxfIn(t, 3, 16) && t != 14 ? 1 : 0; }

// Nonzero for exactly the types mxfIsRtMetaType accepts, so a new type has to be added in both.
// Types 7 and 15 share class 5, 13 and 16 share class 11, and 14 gets 0.
std::int32_t mxfGetRtMetaClass(std::int32_t t) {
    switch (t) {
        case 3: return 1;
        case 4: return 2;
        case 5: return 3;
        case 6: return 4;
        case 7:
        case 15: return 5;
        case 8: return 6;
        case 9: return 7;
        case 10: return 8;
        case 11: return 9;
        case 12: return 10;
        case 13:
        case 16: return 11;
        default: return 0;
    }
}
