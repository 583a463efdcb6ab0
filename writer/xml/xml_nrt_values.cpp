/*
 * Checks and converts attribute texts: decimal integers, frame rates, frame phases and
 * space-separated real numbers. Each text comes with a length and needs no terminator. The return
 * value tells of failure; the two parsers for real numbers share one scanner and on failure also
 * set their outputs to -1.0 and 0 places.
 */
#include "writer/xml/xml_nrt_values.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One number at p: optional sign (when allowed), digits, optional '.' and digits.
bool number(const char*& p, const char* end, bool sign, double* value, std::int32_t* places) {
    const char* start = p;
    if (sign && p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    while (p < end && digit(*p)) ++p;
    if (p == digits) return false;
    std::int32_t after = 0;
    if (p < end && *p == '.') {
        const char* frac = ++p;
        while (p < end && digit(*p)) ++p;
        if (p == frac) return false;
        after = static_cast<std::int32_t>(p - frac);
    }
    // The terminated copy ends where the scan did, so strtod cannot read on into an exponent. The
    // cast to float rounds: 0.1 comes back as about 0.1000000015.
    std::string copy(start, static_cast<std::size_t>(p - start));
    *value = static_cast<float>(std::strtod(copy.c_str(), nullptr));
    *places = after;
    return true;
}
}  // namespace

NrtNumber nrtParseDecimal(const char* text, std::int32_t length, std::uint64_t min, std::uint64_t max,
                          std::uint64_t* out) {
    if (!text || length <= 0 || !digit(text[0])) return NrtNumber::Empty;
    std::uint64_t v = 0;
    std::int32_t i = 0;
    bool overflow = false;
    for (; i < length && digit(text[i]); ++i) {
        // Stops adding before v * 10 + 9 could pass 64 bits but goes on scanning, so a huge number
        // followed by a letter is Trailing, not OutOfRange.
        if (v > (UINT64_MAX - 9) / 10) overflow = true;
        if (!overflow) v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i < length) return NrtNumber::Trailing;
    if (overflow || v < min || v > max) return NrtNumber::OutOfRange;
    if (out) *out = v;
    return NrtNumber::Ok;
}

// Copies the first n characters to out if they form a rate: up to three digits, or with a dot, n
// must be dot + 3. For 59.94 the dot is at 2 and n is 5. A lone i or p succeeds with out empty,
// which callers must allow for.
bool nrtChkRateText(const char* text, std::int32_t length, std::int32_t n, char out[kNrtRateNumberMax + 1]) {
    out[0] = 0;
    if (!text || n < 0 || n > length) return false;
    if (length == 8 && std::memcmp(text, "variable", 8) == 0) {
        std::memcpy(out, "variable", 9);
        return true;
    }
    if (length == 1 && (text[0] == 'i' || text[0] == 'p')) return true;
    std::int32_t dot = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (text[i] == '.') {
            if (dot < 0) dot = i;
        } else if (!digit(text[i])) {
            return false;
        }
    }
    if (dot < 0) {
        if (n < 1 || n > 3) return false;
    } else if (dot < 1 || dot > 3 || n != dot + 3) {
        return false;
    }
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = 0;
    return true;
}

// Takes two digits, optionally followed by -0 or -1, as in 02 or 02-1. A null text counts as
// TooLong.
NrtPhase nrtChkFramePhase(const char* text, std::int32_t length) {
    if (!text || length >= 5) return NrtPhase::TooLong;
    if (length != 2 && length != 4) return NrtPhase::Invalid;
    if (!digit(text[0]) || !digit(text[1])) return NrtPhase::Invalid;
    if (length == 4 && (text[2] != '-' || (text[3] != '0' && text[3] != '1'))) return NrtPhase::Invalid;
    return NrtPhase::Ok;
}

CdlText cdlParseTriple(const char* text, std::int32_t length, CdlRange range, double values[3],
                       std::int32_t places[3]) {
    const char* p = text;
    const char* end = text + (text && length > 0 ? length : 0);
    int count = 0;
    bool outOfRange = false;
    double v[3] = {};
    std::int32_t d[3] = {};
    for (;;) {
        while (p < end && space(*p)) ++p;
        if (p == end) break;
        double value = 0;
        std::int32_t after = 0;
        // A number must end at white space or at the end of the text, so 1.0,2.0 is Invalid.
        if (!number(p, end, true, &value, &after) || (p < end && !space(*p))) {
            count = -1;
            break;
        }
        if (count == 3) {
            outOfRange = true;
            count = -1;
            break;
        }
        // The flag stays set and outranks later faults: with NotNegative, the text -1 x gives
        // OutOfRange, not Invalid.
        if ((range == CdlRange::NotNegative && value < 0) || (range == CdlRange::Positive && value <= 0))
            outOfRange = true;
        v[count] = value;
        d[count] = after;
        ++count;
    }
    if (count != 3 || outOfRange) {
        for (int i = 0; i < 3; ++i) {
            values[i] = -1.0;
            places[i] = 0;
        }
        return outOfRange ? CdlText::OutOfRange : CdlText::Invalid;
    }
    for (int i = 0; i < 3; ++i) {
        values[i] = v[i];
        places[i] = d[i];
    }
    return CdlText::Ok;
}

bool cdlParseSaturation(const char* text, std::int32_t length, double* value, std::int32_t* places) {
    const char* p = text;
    const char* end = text + (text && length > 0 ? length : 0);
    while (p < end && space(*p)) ++p;
    double v = 0;
    std::int32_t after = 0;
    // No sign is allowed here, so -1.0 in *value can only mean failure.
    bool ok = number(p, end, false, &v, &after);
    while (ok && p < end && space(*p)) ++p;
    if (!ok || p != end) {
        *value = -1.0;
        *places = 0;
        return false;
    }
    *value = v;
    *places = after;
    return true;
}
