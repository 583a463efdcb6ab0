/*
 * Walks a metadata set made of a 16-byte key, a BER length and a run of tagged items, and folds
 * the items it knows into the 33-byte block of an RttcCameraRecord. rttcInitCameraRecord has to
 * run first: it sets the size budget and fills the block with absent marks. Both set importers
 * share importSet, which checks the lengths, looks each tag up in its table and hands matches to
 * importItem; the first item of the right length goes on to storeItem for conversion. A structural
 * fault fails the set, while a value out of range only leaves a trace.
 */
#include "writer/metalib/meta_camera.h"

#include <cstring>

#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_camera";
// Each item's bytes start with a mark that storeItem cannot produce for an accepted value, so
// absent and stored can be told apart. Bytes 28 and 29, for example, start as 0x80 0x00, and item
// 14 takes only values below 0x8000.
constexpr std::uint8_t kInitialBlock[kRttcBlockSize] = {
    0x08, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x02, 0x01, 0x00, 0x00, 0x80, 0x00, 0x08, 0x02,
    0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00, 0x04, 0x80, 0x00, 0x01, 0x00, 0x80};

// number is both the index into occurrences and the case in storeItem, so it must stay below
// kRttcItemCount and be unique across the two tables. length is the exact byte count required,
// which lets storeItem read the value without length checks of its own.
struct Item {
    int number;
    std::uint16_t tag;
    std::uint16_t length;
};
constexpr Item kLensItems[] = {{0, 0x8000, 2}, {1, 0x8001, 2}, {2, 0x8003, 1}, {3, 0x8004, 2}, {4, 0x8006, 2}};
constexpr Item kCameraItems[] = {{5, 0x8100, 16}, {6, 0x8101, 1}, {7, 0x8102, 1},  {8, 0x8103, 2},
                                 {9, 0x8106, 8},  {10, 0x8108, 4}, {11, 0x810A, 2}, {12, 0x810C, 2},
                                 {13, 0x810D, 1}, {14, 0x810E, 2}, {15, 0x810F, 2}, {16, 0x3210, 16}};

constexpr std::uint8_t kAeLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0B,
                                       0x05, 0x10, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
// The position in this list is the stored code and the entry is what byte 13 of the label must
// hold: a label with 0x01 there matches entry 3 and stores 3.
constexpr std::uint8_t kAeVariant[5] = {0x02, 0x03, 0x04, 0x01, 0x05};

struct GammaRow {
    std::uint8_t label[15];
    std::uint8_t base;
    const char* refusal;  // null: the variant is not looked at
};
constexpr GammaRow kGamma[] = {
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00}, 0x35, nullptr},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x00}, 0x34, nullptr},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x06, 0x00}, 0x25, nullptr},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01}, 0x30, "*Imp Capt Gamma1-1"},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x02}, 0x10, "*Imp Capt Gamma1-2"},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x03}, 0x00, "*Imp Capt Gamma1-3"},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x04}, 0x40, "*Imp Capt Gamma1-4"},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x05}, 0x20, "*Imp Capt Gamma1-5"},
    {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x06}, 0x50, "*Imp Capt Gamma1-6"},
};

// Which variants each extended gamma row accepts.
bool gammaVariantOk(std::uint8_t base, std::uint8_t v) {
    // The gaps at 4 and 5 under 0x30 and at 5 under 0x20 keep the codes 0x34, 0x35 and 0x25 for
    // the fixed rows of kGamma. No accepted variant exceeds 15, so the OR in storeItem leaves the
    // high nibble alone.
    switch (base) {
    case 0x30: return (v >= 1 && v <= 3) || (v >= 6 && v <= 9);
    case 0x10: return v >= 1 && v <= 8;
    case 0x00: return v >= 1 && v <= 9;
    case 0x40: return v <= 15;
    case 0x20: return (v >= 1 && v <= 4) || (v >= 6 && v <= 9);
    case 0x50: return v >= 1 && v <= 2;
    default: return false;
    }
}

// Compares two labels on all bytes but byte 7.
bool sameLabel(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (i != 7 && a[i] != b[i]) return false;
    return true;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Returns void so that storeItem can trace and leave in one statement; the block is not touched.
void refuse(RttcCameraRecord& r, const char* text, int item, std::uint32_t value) {
    META_TRACE(text, static_cast<std::uint32_t>(item), r.scratch, value, 0, 0);
}

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void storeItem(RttcCameraRecord& r, int item, const std::uint8_t* v) {
    std::uint8_t* b = r.block;
    std::uint16_t w = 0;
    switch (item) {
    case 0: b[1] = 0x02, b[2] = 0x10, b[3] = v[0], b[4] = v[1]; break;
    // 0x81 0x22 becomes 0x00 0x01 0x22: the leading zero replaces the absent mark and the bias of
    // 0x80 comes off the first byte.
    case 1: b[5] = 0, b[6] = static_cast<std::uint8_t>(v[0] - 0x80), b[7] = v[1]; break;
    case 2:
        if (v[0] > 1) return refuse(r, "*Imp MacroPos 1", item, v[0]);
        b[9] = v[0];
        break;
    case 3: b[10] = 0, b[11] = static_cast<std::uint8_t>(v[0] - 0x80), b[12] = v[1]; break;
    case 4:
        if ((w = be16(v)) >= 0x8000) return refuse(r, "*Imp OptExMag 1", item, w);
        put16(b + 13, w);
        break;
    case 5: {
        for (int code = 0; code < 5; ++code) {
            std::uint8_t label[16];
            std::memcpy(label, kAeLabel, 16);
            label[13] = kAeVariant[code];
            if (sameLabel(label, v, 16)) {
                b[0] = static_cast<std::uint8_t>(code);
                return;
            }
        }
        return refuse(r, "*Imp AE 1", item, v[13]);
    }
    case 6: {
        static constexpr int kCode[5] = {2, 0, 1, 3, 4};  // by value 0..4
        if (v[0] > 4) return refuse(r, "*Imp FSA Mode 2", item, v[0]);
        b[8] = static_cast<std::uint8_t>(kCode[v[0]]);
        break;
    }
    case 7:
        if (v[0] > 5) return refuse(r, "*Imp Cc FWS 1", item, v[0]);
        b[15] = v[0];
        break;
    case 8:
        if ((w = be16(v)) >= 512) return refuse(r, "*Imp DFWS 1", item, w);
        b[16] = static_cast<std::uint8_t>(v[0] & 1), b[17] = v[1];
        break;
    case 9: {
        // The rate is kept in hundredths, and only denominators 1, 100 and 1001 are known. For
        // 30000/1001, 30000000 / 1001 gives 29970, and adding 5 before dividing by 10 rounds to
        // 2997, or 0x0BB5. The 64-bit type keeps n * 1000 from overflowing.
        std::uint64_t n = be32(v), d = be32(v + 4), rate;
        if (d == 1)
            rate = n * 100;
        else if (d == 100)
            rate = n;
        else if (d == 1001)
            rate = (n * 1000 / 1001 + 5) / 10;
        else
            return refuse(r, "*Imp Frame Rate1", item, static_cast<std::uint32_t>(d));
        if (rate > 0x7FFF) return refuse(r, "*Imp Frame Rate1", item, static_cast<std::uint32_t>(rate));
        b[18] = static_cast<std::uint8_t>((rate >> 8) & 0x7F), b[19] = static_cast<std::uint8_t>(rate);
        break;
    }
    case 10: {
        std::uint32_t a = be32(v);
        // 1966050 is 30 * 65535, so the quotient fits 16 bits; 10800 gives 360, stored as 0x00
        // 0x01 0x68.
        if (a > 1966050) return refuse(r, "*Imp SSA 1", item, a);
        b[20] = 0;
        put16(b + 21, a / 30);
        break;
    }
    case 11: {
        auto g = static_cast<std::int16_t>(be16(v));
        if (g < -12800 || g > 12700) return refuse(r, "*Imp CMGA 1", item, static_cast<std::uint32_t>(g));
        // Hundreds in -128..127 become 0..255 through the wrap of the cast: +600 gives 6 - 128 =
        // -122, or 0x86, and -300 gives -131, or 0x7D.
        b[23] = 0, b[24] = static_cast<std::uint8_t>(g / 100 - 128);
        break;
    }
    case 12:
        if ((w = be16(v)) >= 0x8000) return refuse(r, "*Imp EleExtMag 1", item, w);
        put16(b + 25, w);
        break;
    case 13: {
        static constexpr int kCode[4] = {3, 0, 1, 2};  // by value 0..3
        if (v[0] > 3) return refuse(r, "*Imp AWB Mode 1", item, v[0]);
        b[27] = static_cast<std::uint8_t>(kCode[v[0]]);
        break;
    }
    case 14:
        if ((w = be16(v)) >= 0x8000) return refuse(r, "*Imp WB 1", item, w);
        put16(b + 28, w);
        break;
    case 15: {
        auto l = static_cast<std::int16_t>(be16(v));
        if (l < -1280 || l > 1270) return refuse(r, "*Imp CM Blvl 1", item, static_cast<std::uint32_t>(l));
        b[30] = 0, b[31] = static_cast<std::uint8_t>(l / 10 - 128);
        break;
    }
    case 16: {
        // Bytes 0 to 14 choose the row and byte 15 the variant within it. Unlike the other items,
        // a refusal here writes the byte itself: 0x80, the same as the initial mark.
        std::uint8_t variant = v[15];
        for (const GammaRow& row : kGamma) {
            if (!sameLabel(row.label, v, 15)) continue;
            if (!row.refusal) {
                b[32] = row.base;
            } else if (row.base == 0x30 && variant == 127) {
                b[32] = 0x30;
            } else if (gammaVariantOk(row.base, variant)) {
                b[32] = static_cast<std::uint8_t>(row.base | variant);
            } else {
                META_TRACE(row.refusal, 16, r.scratch, variant, 0, 0);
                b[32] = 0x80;
            }
            return;
        }
        META_TRACE("*Imp Capt Gamma1-8", 16, r.scratch, variant, 0, 0);
        b[32] = 0x80;
        break;
    }
    default: break;
    }
}

std::int32_t importItem(RttcCameraRecord& r, const Item& item, std::uint16_t length, const std::uint8_t* value) {
    r.scratch = static_cast<std::uint32_t>(length) + 4;
    if (length != item.length) {
        META_ERR("MetaErr", static_cast<std::uint32_t>(item.number), length, item.tag);
        return -1;
    }
    // Counted before the value is judged, and only for a right length: a wrong-length item leaves
    // the slot open for a later one, a refused value does not.
    if (r.occurrences[item.number]++ == 0) storeItem(r, item.number, value);
    return 0;
}

template <std::size_t N>
std::int32_t importSet(RttcCameraRecord* r, const std::uint8_t* packet, std::size_t size, const Item (&table)[N],
                       std::uint32_t& setCount, std::uint32_t reportValue) {
    // 17 bytes are the 16-byte key and at least one length byte. The key itself is not compared;
    // choosing the right importer is up to the caller.
    if (!r || !packet || size < 17) {
        META_ERR("MetaErr", reportValue, 0, 0);
        return -1;
    }
    std::uint32_t lenSize = 0, valueLength = 0;
    if (rttcDecodeBerLength(packet + 16, size - 16, &lenSize, &valueLength) != 0) {
        META_ERR("MetaErr", reportValue, 1, 0);
        return -1;
    }
    // Summed in 64 bits because valueLength can be close to 2^32. From the initial 77, a set with
    // 6 value bytes and a 3-byte length gives 77 + 6 + 3 + 19 = 105, under the limit of 512.
    std::uint64_t grown = static_cast<std::uint64_t>(r->runningSize) + valueLength + lenSize + 19;
    if (grown > r->sizeLimit) {
        META_ERR("MetaErr", reportValue, 2, static_cast<std::uint32_t>(grown));
        return -1;
    }
    std::size_t pos = 16 + lenSize, end = pos + valueLength;
    if (end > size) {
        META_ERR("MetaErr", reportValue, 3, valueLength);
        return -1;
    }
    // Charged before the walk, so a set that fails at a later item still uses up its share, and
    // items stored before the fault stay in the block.
    r->runningSize = static_cast<std::uint32_t>(grown);
    while (pos < end) {
        if (end - pos < 4) {
            META_ERR("MetaErr", reportValue, 4, static_cast<std::uint32_t>(end - pos));
            return -1;
        }
        std::uint16_t tag = be16(packet + pos), length = be16(packet + pos + 2);
        pos += 4;
        if (length > end - pos) {
            META_ERR("MetaErr", reportValue, 5, tag);
            return -1;
        }
        for (const Item& item : table) {
            if (item.tag != tag) continue;
            // A wrong length costs only this item: pos still moves past it by the length it
            // states.
            if (importItem(*r, item, length, packet + pos) != 0) META_TRACE("*ImpSetKeyLensUnit 3", tag, 0, 0, 0, 0);
            break;
        }
        pos += length;
    }
    ++setCount;
    return 0;
}
}  // namespace

std::int32_t rttcInitCameraRecord(RttcCameraRecord* r) {
    if (!r) return -1;
    r->sizeLimit = 512;
    r->runningSize = 77;
    // The set counters, scratch and reserved are left as they were, so a new record has to be
    // zeroed by its owner first.
    std::memset(r->occurrences, 0, sizeof r->occurrences);
    std::memcpy(r->block, kInitialBlock, kRttcBlockSize);
    return 0;
}

std::int32_t rttcDecodeBerLength(const std::uint8_t* bytes, std::size_t available, std::uint32_t* size,
                                 std::uint32_t* value) {
    if (!bytes || !size || !value || available == 0) return -1;
    if (bytes[0] < 0x80) {
        *size = 1;
        *value = bytes[0];
        return 0;
    }
    std::uint32_t n = bytes[0] & 0x7F;
    if (n + 1 > available) return -1;
    std::uint32_t v = 0;
    for (std::uint32_t i = 1; i <= n; ++i) {
        // Bytes ahead of the last four must be zero, or v would lose bits: with n = 8, bytes 1 to
        // 4 are tested. A lone 0x80 skips the loop and yields value 0 with size 1.
        if (i + 4 <= n && bytes[i] != 0) return -1;
        v = v << 8 | bytes[i];
    }
    *size = n + 1;
    *value = v;
    return 0;
}

std::int32_t rttcImpLensUnitSet(RttcCameraRecord* r, const std::uint8_t* packet, std::size_t size,
                                std::uint32_t reportValue) {
    // Tested here because passing r->lensSets by reference already needs a record; the null test
    // in importSet would come too late.
    if (!r) return -1;
    return importSet(r, packet, size, kLensItems, r->lensSets, reportValue);
}

std::int32_t rttcImpCameraUnitSet(RttcCameraRecord* r, const std::uint8_t* packet, std::size_t size,
                                  std::uint32_t reportValue) {
    if (!r) return -1;
    return importSet(r, packet, size, kCameraItems, r->cameraSets, reportValue);
}
