/*
 * Answers table-driven questions about clips: whether frame-rate codes, codec groups and channel
 * counts go together, and what picture size a codec has. The pair checks first classify the codes
 * with small lookup helpers, then return 0 for a match, META_MIX_FORMAT for a mixture or META_FAIL
 * for a refusal. The rest is independent of them: hex and digit conversion, two process-wide
 * settings held in file-level variables, and a bit map of reference ids whose storage belongs to
 * the caller.
 */
#include "writer/metalib/meta_checks.h"

#include <cstdio>

#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_checks";

std::int32_t g_tesk1080 = 1;
std::int32_t g_tesk720 = 1;

bool in(std::int32_t v, std::int32_t a, std::int32_t b) { return v == a || v == b; }

// Codec group of the video codec table, -1 outside every group.
std::int32_t codecGroup(std::int32_t codec) {
    switch (codec) {
    case 3: return 0;
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: case 10: case 11: case 13: case 14: case 16: return 5;
    case 20: case 21: return 6;
    case 23: return 7;
    case 24: case 27: return 8;
    case 29: return 9;
    case 68: return 10;
    default: return -1;
    }
}

// 0 when b is in a's family, 1 when it may mix, 2 on a conflict.
int fpsRelation(std::int32_t a, std::int32_t b) {
    // The relation is symmetric: 5 may mix with 2 and 7 and they with 5, 6 likewise with 3 and 8,
    // while 4 matches only itself. A new code needs its case in both directions.
    switch (a) {
    case 3: case 8: return in(b, 3, 8) ? 0 : b == 6 ? 1 : 2;
    case 4: return b == 4 ? 0 : 2;
    case 5: return b == 5 ? 0 : in(b, 2, 7) ? 1 : 2;
    case 6: return b == 6 ? 0 : in(b, 3, 8) ? 1 : 2;
    case 2: case 7: return in(b, 2, 7) ? 0 : b == 5 ? 1 : 2;
    default: return 2;
    }
}

}  // namespace

std::int32_t idxChkFpsMixed(std::int32_t a, std::int32_t b) {
    // Only a is range-checked here; a b outside 2..8 matches no case in fpsRelation and ends as a
    // conflict, so it fails as well.
    if (a < 2 || a > 8) {
        META_TRACE("IDX:fps invalid.", static_cast<std::uint32_t>(a), 0, 0, 0, 0);
        return META_FAIL;
    }
    int r = fpsRelation(a, b);
    if (r == 0) return 0;
    if (r == 1) return META_MIX_FORMAT;
    xmlDebugLogTrace(kMetaModule, __func__, __LINE__, "fps is conflict. src=%d, dst=%d", a, b);
    META_TRACE("IDX:fps conflict.", static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), 0, 0, 0);
    return META_FAIL;
}

std::int32_t metaIsSameFpsFamily(std::int32_t a, std::int32_t b) {
    if (a < 2 || a > 8) return 0;
    return fpsRelation(a, b) == 0 ? 1 : 2;
}

std::int32_t idxChkVideoCodecGroup(std::int32_t codec, std::int32_t referenceCodec) {
    std::int32_t g = codecGroup(codec), r = codecGroup(referenceCodec);
    // Tested before the comparison, because two unknown codecs both give -1 and would otherwise
    // pass as the same group.
    if (g < 0 || r < 0) {
        META_TRACE("IDX:unknown video codec.", static_cast<std::uint32_t>(codec),
                   static_cast<std::uint32_t>(referenceCodec), 0, 0, 0);
        return META_FAIL;
    }
    return g == r ? 0 : META_MIX_FORMAT;
}

std::int32_t idxChkChannelMix(std::int32_t c, std::int32_t r, std::int32_t codec) {
    bool wide = in(codec, 20, 21);
    if (c != 2 && c != 4 && c != 8) {
        META_TRACE("IDX:audio ch invalid.", static_cast<std::uint32_t>(c), 0, 0, 0, 0);
        return META_FAIL;
    }
    // Channels 2 and 8 are interchangeable for codecs 20 and 21 only: c=2, r=8 gives 0 with codec
    // 20 but META_MIX_FORMAT with codec 9. The reference r is not validated, so an unexpected
    // count there is reported as a mixture.
    bool ok = (c == 2 && (r == 2 || (r == 8 && wide))) || (c == 4 && r == 4) || (c == 8 && (r == 8 || (r == 2 && wide)));
    return ok ? 0 : META_MIX_FORMAT;
}

std::int32_t metaGetVHLine(std::int32_t codec, std::int32_t fps, std::int32_t* pixels, std::int32_t* lines) {
    std::int32_t p = 0, l = 0;
    switch (codec) {
    case 3: p = 720, l = 480; break;
    case 5: p = 720, l = 576; break;
    // These codecs alone depend on fps: 3 gives 512 lines, 2 gives 608, other values are refused.
    // The outputs are written after the switch, so an error leaves them untouched.
    case 6: case 7: case 8:
        if (fps == 3) p = 720, l = 512;
        else if (fps == 2) p = 720, l = 608;
        else {
            metaDebugPrintf(kMetaModule, __LINE__, "metaGetVHLine par err codec=(%d) fps=(%d).", codec, fps);
            return META_INVALIDARG;
        }
        break;
    case 9: case 11: case 12: case 13: case 28: p = 1440, l = 1080; break;
    case 10: case 14: case 15: case 16: p = 1440, l = 540; break;
    case 17: case 18: case 20: case 25: case 29: p = 1920, l = 1080; break;
    case 19: case 21: p = 1920, l = 540; break;
    case 22: case 23: case 24: case 26: case 27: p = 1280, l = 720; break;
    default:
        metaDebugPrintf(kMetaModule, __LINE__, "metaGetVHLine par err codec=(%d).", codec);
        return META_INVALIDARG;
    }
    if (pixels) *pixels = p;
    if (lines) *lines = l;
    return 0;
}

std::int32_t metaGetLineClass(std::int32_t codec, std::int32_t fps) {
    std::int32_t p = 0, l = 0;
    if (metaGetVHLine(codec, fps, &p, &l) != 0) return 0;
    switch (l) {
    case 480: case 512: case 576: case 608: return 1;
    case 720: return 2;
    case 1080: case 540: return 3;
    default: return 0;
    }
}

std::int32_t metaHexStrToBin(const char* text, std::int32_t byteCount, std::uint8_t* out) {
    if (!text || !out || byteCount < 0) return -1;
    std::int32_t result = 0;
    // A bad character is remembered in result but does not stop the loop, so "1G22" fills 0x10 and
    // 0x22 and still returns -1.
    auto nibble = [&result](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        result = -1;
        return 0;
    };
    for (std::int32_t i = 0; i < byteCount; ++i) {
        // A short text stops at its terminator; the rest of the bytes count as 0.
        char hi = text[2 * i];
        // The second character is read only when the first is not the terminator, which keeps a
        // short text from being read past its end.
        char lo = hi ? text[2 * i + 1] : 0;
        out[i] = static_cast<std::uint8_t>(nibble(hi) << 4 | nibble(lo));
        if (!hi || !lo) {
            for (std::int32_t j = i + 1; j < byteCount; ++j) out[j] = 0;
            return -1;
        }
    }
    return result;
}

std::int32_t metaNumTo4Digits(std::uint32_t number, char out[5]) {
    if (!out) return -1;
    std::int32_t result = number > 9999 ? -1 : 0;
    // The cap keeps the text at four digits, so it and its terminator fit the five bytes: 12345 is
    // written as 9999 with result -1.
    std::snprintf(out, 5, "%04u", number > 9999 ? 9999u : number);
    return result;
}

void idxSetTESK19201080Enable(std::int32_t value) {
    if (value == 1 || value == 2) g_tesk1080 = value;
    else META_ERR("invld par.", static_cast<std::uint32_t>(value), 0, 0);
}

void idxSetTESK1280720Enable(std::int32_t value) {
    if (value == 1 || value == 2) g_tesk720 = value;
    else META_ERR("invld par.", static_cast<std::uint32_t>(value), 0, 0);
}

std::int32_t idxGetTESK19201080Enable() { return g_tesk1080; }
std::int32_t idxGetTESK1280720Enable() { return g_tesk720; }

namespace {
// Byte and bit of an id, or false when the id is invalid.
bool referIdBit(std::int32_t id, std::int32_t& byte, std::int32_t& bit) {
    if (id >= 1 && id <= 99) {
        // Ids 1..99 fill bytes 0 to 12, so 99 is byte 12, bit 2; byte 13 is kept for 10000..10003,
        // where 10002 is bit 2.
        byte = (id - 1) / 8, bit = (id - 1) % 8;
        return true;
    }
    if (id >= 10000 && id <= 10003) {
        byte = 13, bit = id - 10000;
        return true;
    }
    return false;
}
}  // namespace

std::int32_t metaReferIdOn(MetaReferIdMap map, std::int32_t id) {
    std::int32_t byte = 0, bit = 0;
    if (!map.bits || !map.count || !referIdBit(id, byte, bit)) return META_INVALIDARG;
    std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
    if (!(map.bits[byte] & mask)) {
        map.bits[byte] = static_cast<std::uint8_t>(map.bits[byte] | mask);
        ++*map.count;
    }
    xmlDebugLogTraceAt(metaTraceLevels().referId, false, kMetaModule, __func__, __LINE__, "refer id %d on", id);
    return 0;
}

std::int32_t metaReferIdExist(const std::uint8_t* bits, std::int32_t id) {
    std::int32_t byte = 0, bit = 0;
    // Null storage and invalid ids answer 1, the same as a clear bit; 2 means set.
    if (!bits || !referIdBit(id, byte, bit)) return 1;
    return (bits[byte] >> bit) & 1 ? 2 : 1;
}
