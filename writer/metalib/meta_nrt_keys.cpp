/*
 * Translates schema words to numeric codes and back, and checks three binary forms: KLV length
 * fields, essence-mark keys and BCD time codes. The status words sit in arrays indexed by code, so
 * one array serves both directions; the other keywords are only looked up from text to code.
 * Functions keep no state between calls, and 0 means "not recognised" in the lookups.
 */
#include "writer/metalib/meta_nrt_keys.h"

#include <cstring>

#include "writer/metalib/meta_result.h"

namespace {
struct Keyword {
    const char* text;
    std::int32_t code;
};

// Text needs no terminator: the lengths must agree before the bytes are compared, so "2-3" cannot
// match "2-3-3-2".
template <std::size_t N>
std::int32_t match(const Keyword (&table)[N], const char* text, std::int32_t length) {
    if (!text || length < 0) return 0;
    for (std::size_t i = N; i-- > 0;) {
        const char* t = table[i].text;
        if (std::strlen(t) == static_cast<std::size_t>(length) && std::memcmp(t, text, length) == 0)
            return table[i].code;
    }
    return 0;
}

// Index = code.
constexpr const char* kLtcStatus[] = {nullptr, "increment", "still", "end", "increase", "decrease", "over"};
constexpr const char* kUmidStatus[] = {nullptr, "none", "start", "over"};
constexpr const char* kWhenStatus[] = {nullptr,     "none",     "increment", "still", "end",
                                       "irregular", "increase", "decrease",  "over"};
constexpr const char* kKlvStatus[] = {nullptr, "none", "start", "spot", "over"};

// Size counts the null slot 0, so valid codes run from 1 to size - 1.
struct StatusTable {
    const char* const* texts;
    std::int32_t size;
};

template <std::size_t N>
constexpr StatusTable tableOf(const char* const (&texts)[N]) {
    return {texts, static_cast<std::int32_t>(N)};
}

StatusTable statusTable(NrtStatusKind kind) {
    switch (kind) {
    case NrtStatusKind::Ltc: return tableOf(kLtcStatus);
    case NrtStatusKind::Umid: return tableOf(kUmidStatus);
    case NrtStatusKind::When: return tableOf(kWhenStatus);
    case NrtStatusKind::Klv: return tableOf(kKlvStatus);
    }
    // A kind outside the enum gets an empty table, so both lookups find nothing.
    return {nullptr, 0};
}
constexpr Keyword kPullDown[] = {{"1-1", 1}, {"2-2", 2}, {"2-3", 3}, {"2-3-3-2", 4}, {"24-25", 5}, {"other", 6}};
constexpr Keyword kFlip[] = {{"none", 1}, {"horizontal", 2}, {"vertical", 3}, {"rotational", 4}};
// Codes start at 2 because targetMaterialStatus in NrtMeta treats anything below 2 as absent.
constexpr Keyword kTarget[] = {{"OK", 2}, {"NG", 3}, {"KEEP", 4}};

// Essence-mark keys differ only in byte 14 (0 ASCII, 1 UTF-16BE); the registry bytes 1..8 are not compared.
constexpr std::uint8_t kEmKeyTail[8] = {0x03, 0x01, 0x02, 0x0A, 0x02, 0x00, 0x00, 0x00};
}  // namespace

const char* metaNrtStatusText(NrtStatusKind kind, std::int32_t code) {
    const StatusTable t = statusTable(kind);
    return code > 0 && code < t.size ? t.texts[code] : nullptr;
}

std::int32_t metaNrtStatusCode(NrtStatusKind kind, const char* text, std::int32_t length) {
    if (!text || length < 0) return 0;
    const StatusTable t = statusTable(kind);
    // Starts at 1 because slot 0 is null and must not reach strlen.
    for (std::int32_t code = 1; code < t.size; ++code)
        if (std::strlen(t.texts[code]) == static_cast<std::size_t>(length) &&
            std::memcmp(t.texts[code], text, static_cast<std::size_t>(length)) == 0)
            return code;
    return 0;
}

std::int32_t metaStrToLtcChgStatus(const char* t, std::int32_t n) { return metaNrtStatusCode(NrtStatusKind::Ltc, t, n); }
std::int32_t metaStrToUmidChgStatus(const char* t, std::int32_t n) { return metaNrtStatusCode(NrtStatusKind::Umid, t, n); }
std::int32_t metaStrToUWhenChgStatus(const char* t, std::int32_t n) { return metaNrtStatusCode(NrtStatusKind::When, t, n); }
std::int32_t metaStrToKlvChgStatus(const char* t, std::int32_t n) { return metaNrtStatusCode(NrtStatusKind::Klv, t, n); }
std::int32_t metaStrToPullDownKind(const char* t, std::int32_t n) { return match(kPullDown, t, n); }
std::int32_t metaStrToFlip(const char* t, std::int32_t n) { return match(kFlip, t, n); }
std::int32_t metaStrToTargetStatus(const char* t, std::int32_t n) { return match(kTarget, t, n); }

// Returns the size of the length field plus the value, or 0 if unreadable. Short form 0x05 gives
// 6; long form 0x82 0x01 0x00 has two length bytes holding 256 and gives 259. The available count
// is compared with the length field only, and 0 skips that check.
std::int32_t metaGetKlvBerLen(const std::uint8_t* bytes, std::int32_t available, std::int32_t* lengthBytes) {
    if (lengthBytes) *lengthBytes = 0;
    if (!bytes) return 0;
    std::uint8_t first = bytes[0];
    // Rejects 0x00 (empty value) and 0x80 (no length bytes follow).
    if ((first & 0x7F) == 0) return 0;
    if (first < 0x80) {
        if (lengthBytes) *lengthBytes = 1;
        return first + 1;
    }
    std::int32_t n = first & 0x7F;
    if (lengthBytes) *lengthBytes = n + 1;
    if (available != 0 && available < n + 1) return 0;
    // Values of this library never come near 2 GiB: a length that does not fit 31 bits is unreadable.
    if (n > 4) return 0;
    std::int64_t length = 0;
    for (std::int32_t i = 1; i <= n; ++i) length = (length << 8) | bytes[i];
    std::int64_t total = 1 + n + length;
    // The sum is 64-bit, so four length bytes of 0xFF are caught before narrowing.
    return total > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(total);
}

// Needs 16 readable bytes. Returns -1 for null, 0 for another key, 1 for ASCII and 2 for UTF-16BE.
std::int32_t metaGetEmKeyKind(const std::uint8_t* key) {
    if (!key) return -1;
    std::uint8_t tail[8];
    std::memcpy(tail, key + 8, 8);
    std::uint8_t text = tail[5];
    // Clearing the text byte in the copy lets one comparison cover the whole tail.
    tail[5] = 0;
    if (std::memcmp(tail, kEmKeyTail, 8) != 0) return 0;
    return text == 0 ? 1 : text == 1 ? 2 : 0;
}

// Bytes from the top are frames, seconds, minutes, hours: 0x12345607 is 07:56:34:12. Flag bits
// that depend on the rate are cleared in the caller's value, even when a digit check then fails.
std::int32_t metaChkLtcValue(std::int32_t rate, std::uint32_t* value) {
    if (!value || (rate != 24 && rate != 25 && rate != 30)) return META_INVALIDARG;
    std::uint32_t v = *value & ~0x80008000u;
    if (rate == 24) v &= ~0x00800080u;
    if (rate == 25) v &= ~0x00800000u;
    if (rate == 30) v &= ~0x00000080u;
    // Bit 30 is the drop-frame flag, kept only at 30.
    if (rate != 30) v &= ~0x40000000u;
    *value = v;
    std::uint32_t frames = (v >> 24) & 0x3F, seconds = (v >> 16) & 0x7F, minutes = (v >> 8) & 0x7F, hours = v & 0x3F;
    auto tens = [](std::uint32_t b) { return b >> 4; };
    auto units = [](std::uint32_t b) { return b & 0xF; };
    if (tens(hours) > 2 || units(hours) > 9 || (tens(hours) == 2 && units(hours) > 3)) return META_FAIL;
    if (tens(minutes) > 5 || units(minutes) > 9 || tens(seconds) > 5 || units(seconds) > 9) return META_FAIL;
    std::uint32_t maxFrame = rate == 24 ? 23 : rate == 25 ? 24 : 29;
    if (tens(frames) == 3 || units(frames) > 9 || tens(frames) * 10 + units(frames) > maxFrame) return META_FAIL;
    bool drop = (v & 0x40000000u) != 0;
    // Drop-frame counting skips frames 00 and 01 at the start of each minute except every tenth:
    // 0x40000100 fails, 0x40001000 passes.
    if (drop && frames <= 1 && seconds == 0 && units(minutes) != 0) return META_FAIL;
    return META_OK;
}
