/*
 * Builds the binary header of a real-time metadata file: a schema name and location chosen by
 * type, sizes written in groups of seven bits, a 32-byte UMID and a closing packed word. The sizes
 * are worked out before the first byte is written, because some of them depend on their own width
 * and the area has to be checked first. The edit unit count is capped before that, so that the
 * total fits in five groups.
 */
#include "writer/hdrftr/mxf_rtm_header.h"

#include <cstring>

namespace {

struct Schema {
    const char* urn;
    const char* location;
};

Schema schemaOf(std::int32_t type) {
    if (type >= 3 && type <= 13) return {"urn:schemas-lumbraMedia:realTimeMeta:s436m", "./RealTimeMetaS436m.xsd"};
    if (type == 14) return {"urn:schemas-lumbraMedia:realTimeMeta:cameraMeta", "./RealTimeMetaCameraMeta.xsd"};
    if (type == 15 || type == 16)
        return {"urn:schemas-lumbraMedia:realTimeMeta:cameraMeta:s436m", "./RealTimeMetaCameraMetaS436m.xsd"};
    return {"urn:schemas-lumbraMedia:realTimeMeta", "./RealTimeMetaBasic.xsd"};
}

// Writes the highest group first and sets the top bit on every byte but the last. 300 in two
// groups becomes 0x82 0x2C, since 300 is 2 * 128 + 44.
std::uint8_t* putGroups(std::uint8_t* p, std::uint64_t v, std::int32_t groups) {
    for (std::int32_t i = groups - 1; i >= 0; --i) {
        std::uint8_t b = static_cast<std::uint8_t>((v >> (7 * i)) & 0x7F);
        if (i > 0) b |= 0x80;
        *p++ = b;
    }
    return p;
}

}  // namespace

std::int32_t mxfVarGroups(std::uint64_t v) {
    if (v < (1ULL << 7)) return 1;
    if (v < (1ULL << 14)) return 2;
    if (v < (1ULL << 21)) return 3;
    if (v < (1ULL << 28)) return 4;
    return 5;
}

// Finds k so that w - k fits in k groups, as the total counts its own length field. 128 needs one
// group (127 is written), 129 needs two, and 16385 still fits two because 16383 is written.
std::int32_t mxfVarSelfGroups(std::uint64_t w) {
    if (w == 0) return 0;
    if (w <= 128) return 1;
    if (w <= 16385) return 2;
    if (w <= 2097154) return 3;
    if (w <= 268435459) return 4;
    return 5;
}

std::int32_t mxfWriteRtmHeader(std::uint8_t* area, std::size_t size, std::uint64_t n, std::int32_t type,
                               std::int32_t fps, const std::uint8_t* umid) {
    constexpr std::size_t kCleared = 130;
    if (!area || !umid || size < kCleared) return -1;
    const Schema s = schemaOf(type);
    const std::size_t urn = std::strlen(s.urn), loc = std::strlen(s.location);
    const std::size_t m = urn + loc + 6;
    const std::uint64_t e = fps == 5 || fps == 6 ? 3072 : 6144;
    const std::uint64_t g = 65536 - m;
    // Five groups hold 35 bits: a count beyond that saturates rather than wraps.
    constexpr std::uint64_t kMax = (1ULL << 35) - 1;
    const std::uint64_t units = n > (kMax - g) / e ? (kMax - g) / e : n;
    const std::uint64_t t = e * units + g;
    const std::int32_t k = mxfVarSelfGroups(t);
    const std::uint64_t n1 = units + 1;
    const std::int32_t j = mxfVarGroups(n1);
    const std::size_t length = m + static_cast<std::size_t>(k + j) + 3 + 5 + 32 + 4;
    // The earlier check for 130 bytes is not enough: for types 15 and 16 the strings alone make m
    // 92, and the header reaches at least 140 bytes. Both refusals come before the area is
    // touched.
    if (size < length) return -1;
    std::memset(area, 0, kCleared);
    std::uint8_t* p = area;
    *p++ = 0x00;
    *p++ = 0x1F;
    *p++ = 0x01;
    *p++ = static_cast<std::uint8_t>(urn);
    std::memcpy(p, s.urn, urn);
    p += urn;
    *p++ = static_cast<std::uint8_t>(loc);
    std::memcpy(p, s.location, loc);
    p += loc;
    *p++ = 0x00;
    p = putGroups(p, t - static_cast<std::uint64_t>(k), k);
    p = putGroups(p, n1, j);
    p = putGroups(p, g - static_cast<std::uint64_t>(j) - static_cast<std::uint64_t>(k) - 3, 3);
    const std::uint8_t mark[5] = {0x12, 0xD0, 0xF0, 0x61, 0x00};
    std::memcpy(p, mark, 5);
    p += 5;
    std::memcpy(p, umid, 32);
    p += 32;
    const std::int32_t k2 = mxfVarGroups(t - static_cast<std::uint64_t>(k));
    // The count times 8 stays below 2^19, under the lowest set bit of the constant (bit 21), so
    // the two parts cannot overlap.
    const std::uint32_t word =
        (static_cast<std::uint32_t>(65500 - j - static_cast<std::int32_t>(urn + 14) - static_cast<std::int32_t>(loc) - k2) * 8u) |
        0x01E00000u;
    for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    return static_cast<std::int32_t>(length);
}
