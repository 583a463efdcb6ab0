/*
 * Turns keyword texts into numeric codes and back, and offers helpers for dates, hex digits, XML
 * escaping and namespace versions. A keyword's code is its row in the table, and the converters
 * for single words and for lists share lookup, which takes a counted text and so needs no
 * terminator. The version table is the only state that changes: metaInitNamespaceVerTbl fills it
 * and metaNamespaceVer reads it, getting 0 before the first fill.
 */
#include "writer/metalib/meta_keywords.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_keywords";
// A reference to the array keeps its length in the type, so lookup can start at the last row
// without a count passed along.
template <std::size_t N>
using Table = const char* const (&)[N];

// The row is the code, 2 for 50i and 12 for 60p, so a new rate can only go at the end without
// shifting others. The bound in metaFpsText has to grow with it.
constexpr const char* kFps[] = {"UNKNOWN", "NONE", "50i", "59.94i", "23.98p", "50p", "59.94p",
                                "25p", "29.97p", "24p", "47.95p", "48p", "60p"};
constexpr const char* kAspect[] = {"UNKNOWN", "NONE", "4:3", "16:9", "mixed", "256:135", "512:389"};
constexpr const char* kVideoPort[] = {"UNKNOWN", "NONE", "ANALOG-COMPOSITE", "ANALOG-COMPONENT",
                                      "DIGITAL-COMPOSITE", "DIGITAL-COMPONENT", "SDTI-CP", "ZELBUS",
                                      "SDTI", "DIRECT", "MXF", "OTHERS"};
constexpr const char* kAudioCodec[] = {"UNKNOWN", "NONE", "LPCM16", "LPCM24", "NonLPCM16", "NonLPCM24", "A-Law"};
constexpr const char* kAudioPort[] = {"UNKNOWN", "NONE", "ANALOG", "AES-EBU", "SDI", "SDTI-CP",
                                      "ZELBUS", "SDTI", "MXF", "OTHERS", "DIRECT", "DIGITAL-KTX"};
// metaGetChBit and metaGetChNo calculate with this order: single channels are codes 2 to 9 and
// pairs 10 to 13.
constexpr const char* kAudioCh[] = {"NONE", "UNKNOWN", "CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7",
                                    "CH8", "CH1;CH2", "CH3;CH4", "CH5;CH6", "CH7;CH8"};
constexpr const char* kSampling[] = {"NONE", "unknown", "48000", "96000"};
constexpr const char* kRtMeta[] = {"UNKNOWN", "NONE", "basic", "s436m_anc512", "s436m_anc1024",
                                   "s436m_anc1536", "s436m_anc2048", "s436m_anc2560", "s436m_anc3072",
                                   "s436m_anc3584", "s436m_anc4096", "s436m_anc4608", "s436m_anc5120",
                                   "s436m_anc5632", "cameraMeta", "cameraMeta+s436m_anc2560",
                                   "cameraMeta+s436m_anc5632"};
// "false" is 1 and not 0, because 0 is what a text that matches nothing gives.
constexpr const char* kBool[] = {"UNKNOWN", "false", "true"};
constexpr const char* kSubStream[] = {"UNKNOWN", "NONE", "LM-SubStream"};
// The empty rows hold their places so that the codes after them stay put.
constexpr const char* kVideoCodec[] = {
    "none", "none", "", "DV25DATA_411", "", "DV25DATA_420", "DLQ30", "DLQ40", "DLQ50",
    "MPEG2HD25CBR_1440_1080_MP@H-14", "MPEG2HD12.5CBR_1440_540_MP@H-14", "MPEG2HD17.5_1440_1080_MP@HL",
    "MPEG2HD25_1440_1080_MP@HL", "MPEG2HD35_1440_1080_MP@HL", "MPEG2HD8.75_1440_540_MP@HL",
    "MPEG2HD12.5_1440_540_MP@HL", "MPEG2HD17.5_1440_540_MP@HL", "MPEG2HD35_1920_1080_422P@HL",
    "MPEG2HD50_1920_1080_422P@HL", "MPEG2HD25_1920_540_422P@HL", "MPEG2HD50CBR_1920_1080_422P@HL",
    "MPEG2HD25CBR_1920_540_422P@HL", "MPEG2HD50_1280_720_422P@HL", "MPEG2HD50CBR_1280_720_422P@HL",
    "MPEG2HD35_1280_720_MP@HL", "MPEG2HD35_1920_1080_MP@HL", "MPEG2HD25_1280_720_MP@HL",
    "MPEG2HD25CBR_1280_720_MP@HL", "AVC50CBG_1440_1080_H10IP@L4", "AVC100CBG_1920_1080_H422IP@L41",
    "LM_Proxy_Video", "MPEG2HD18.3CBR_1280_720_MP@H-14", "MPEG2HD18.3CBR_1280_720_MP@HL",
    "AVC100CBG_1920_1080_H422IP@L42", "AVC_2048_1080_H422IP@L42", "AVC_3840_2160_H422IP@L51",
    "AVC_3840_2160_H422IP@L52", "AVC_4096_2160_H422IP@L51", "AVC_4096_2160_H422IP@L52",
    "AVC_1920_1080_H422P@L41", "AVC_1920_1080_H422P@L42", "AVC_3840_2160_HP@L51", "AVC_3840_2160_HP@L52",
    "MPEG4QrLm_Lite_1280_720_422", "MPEG4QrLm_Lite_1920_1080_422", "MPEG4QrLm_SQ_1280_720_422",
    "MPEG4QrLm_SQ_1920_1080_422", "MPEG4QrLm_SQ_1920_1080_444RGB", "MPEG4QrLm_HQ_1920_1080_444RGB",
    "MPEG4QrLm_HQ_1920_1080_444RGB12", "MPEG4QrLm_SQ_2048_1080_444RGB", "MPEG4QrLm_SQ_2048_1080_444XYZ",
    "MPEG4QrLm_HQ_2048_1080_444RGB", "MPEG4QrLm_HQ_2048_1080_444XYZ", "MPEG4QrLm_HQ_2048_1556_444RGB",
    "K23RAWLite_4096_2160", "K23RAWSQ_4096_2160", "K23RAWHQ_4096_2160", "K23RAWHFRLite_4096_2160",
    "K23RAWHFRSQ_4096_2160", "K23RAWHFRHQ_4096_2160", "K21RAWLite_2048_1080", "K21RAWLite_4096_2160",
    "K21RAWSQ_2048_1080", "K21RAWSQ_4096_2160", "K21RAWHQ_2048_1080", "K21RAWHQ_4096_2160",
    "LM-SubStream", "AVC100CBG_1280_720_H422IP@L41", "", ""};
// metaVideoCodecText checks against 70 as a plain number, so a change in length has to be noticed
// here.
static_assert(sizeof kVideoCodec / sizeof kVideoCodec[0] == 71, "video codec codes 0..70");

// Whole-text match from the highest code down to lowest; 0 when none matches.
template <std::size_t N>
std::int32_t lookup(Table<N> table, std::int32_t lowest, const char* text, std::int32_t length) {
    // A null text or a negative length looks the same to the caller as an unknown word.
    if (!text || length < 0) return 0;
    for (std::int32_t code = static_cast<std::int32_t>(N) - 1; code >= lowest; --code) {
        const char* t = table[code];
        // The lengths are compared first. That keeps "25" from matching "25p" and keeps memcmp
        // inside the table's text.
        if (std::strlen(t) == static_cast<std::size_t>(length) && std::memcmp(t, text, length) == 0) return code;
    }
    return 0;
}

// Splits the text at blanks and returns how many different codes it wrote to out: "50p 25p 50p"
// gives 5 and 7 and returns 2. One unknown word, or more codes than outMax, turns the whole result
// into -1, though codes found before it remain in out.
template <std::size_t N>
std::int32_t lookupList(Table<N> table, const char* text, std::int32_t* out, std::int32_t outMax) {
    if (!text || !out) return -1;
    std::int32_t count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ') ++p;
        // Reached at once for an empty or blank text, which returns 0 and not an error.
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        // The search stops at row 2, so "UNKNOWN" or "NONE" inside a list refuses it.
        std::int32_t code = lookup(table, 2, p, static_cast<std::int32_t>(end - p));
        if (code == 0) return -1;
        bool seen = false;
        for (std::int32_t i = 0; i < count; ++i) seen = seen || out[i] == code;
        // Repeats are dropped before the room is checked, so they do not use up outMax.
        if (!seen) {
            if (count >= outMax) return -1;
            out[count++] = code;
        }
        p = end;
    }
    return count;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// "Z-JACK" is another spelling of the Zelbus port: read as "ZELBUS", the only spelling written.
template <std::size_t N>
std::int32_t portLookup(Table<N> table, const char* t, std::int32_t n) {
    constexpr char kOtherSpelling[] = "Z-JACK";
    constexpr auto kLength = static_cast<std::int32_t>(sizeof kOtherSpelling - 1);
    // ZELBUS is row 7 among the video ports but row 6 among the audio ports, so the text is looked
    // up in the caller's own table instead of returning a fixed code.
    if (t && n == kLength && std::memcmp(t, kOtherSpelling, kLength) == 0) return lookup(table, 2, "ZELBUS", 6);
    return lookup(table, 2, t, n);
}

// Set again by every index check while other threads' parses read it.
std::atomic<std::int32_t> g_versions[kMetaNamespaceVerCount];
}  // namespace

std::int32_t metaStrToFps(const char* t, std::int32_t n) { return lookup(kFps, 2, t, n); }
std::int32_t metaStrToAspectRatio(const char* t, std::int32_t n) { return lookup(kAspect, 2, t, n); }
std::int32_t metaStrToVideoRecPort(const char* t, std::int32_t n) { return portLookup(kVideoPort, t, n); }
std::int32_t metaStrToAudioCodec(const char* t, std::int32_t n) { return lookup(kAudioCodec, 2, t, n); }
std::int32_t metaStrToAudioRecPort(const char* t, std::int32_t n) { return portLookup(kAudioPort, t, n); }
std::int32_t metaStrToAudioCh(const char* t, std::int32_t n) { return lookup(kAudioCh, 2, t, n); }
// Starting at row 1 lets "unknown" be read as 1; "NONE" in row 0 gives 0, just like a text that
// matches nothing.
std::int32_t metaStrToSamplingRate(const char* t, std::int32_t n) { return lookup(kSampling, 1, t, n); }
std::int32_t metaStrToRtMetaType(const char* t, std::int32_t n) { return lookup(kRtMeta, 2, t, n); }
std::int32_t metaStrToBool(const char* t, std::int32_t n) { return lookup(kBool, 1, t, n); }
std::int32_t metaStrToSubStreamCodec(const char* t, std::int32_t n) { return lookup(kSubStream, 2, t, n); }
std::int32_t metaStrToVideoCodec(const char* t, std::int32_t n) {
    // Empty rows hold no text to match.
    return n == 0 ? 0 : lookup(kVideoCodec, 2, t, n);
}
std::int32_t metaStrListToFps(const char* t, std::int32_t* out, std::int32_t max) {
    return lookupList(kFps, t, out, max);
}
std::int32_t metaStrListToVideoCodec(const char* t, std::int32_t* out, std::int32_t max) {
    return lookupList(kVideoCodec, t, out, max);
}

// Codes 0 and 1 have a text here although metaStrToFps does not read those two words back.
const char* metaFpsText(std::int32_t code) { return code >= 0 && code <= 12 ? kFps[code] : nullptr; }
// A code outside 0 to 70 gives null, while an empty row gives an empty text, so callers have two
// cases to tell apart.
const char* metaVideoCodecText(std::int32_t code) { return code >= 0 && code <= 70 ? kVideoCodec[code] : nullptr; }

// 2 means exactly "UNKNOWN"; any other text, and null too, gives 1.
std::int32_t metaIsUnknownStr(const char* text) { return text && std::strcmp(text, "UNKNOWN") == 0 ? 2 : 1; }

// Channel 1 is the lowest bit: code 2 gives 0x01, code 9 gives 0x80, and the pair code 11,
// CH3;CH4, gives 0x0C. Codes that name no channel give 0.
std::int32_t metaGetChBit(std::int32_t code) {
    if (code >= 2 && code <= 9) return 1 << (code - 2);
    static constexpr std::int32_t kPairs[4] = {0x03, 0x0C, 0x30, 0xC0};
    if (code >= 10 && code <= 13) return kPairs[code - 10];
    return 0;
}

// Enters each channel of the code in the slot of the same number and returns the highest one. Code
// 11 gives first = 3, fills slots 3 and 4 and returns 4. Slot 0 is not used, so slots needs nine
// entries. A code without a channel, or a null slots, hands value back unchanged.
std::int32_t metaGetChNo(std::int32_t value, std::int32_t* slots, std::int32_t code) {
    if (!slots) return value;
    if (code >= 2 && code <= 9) {
        slots[code - 1] = code - 1;
        return code - 1;
    }
    if (code >= 10 && code <= 13) {
        std::int32_t first = (code - 10) * 2 + 1;
        slots[first] = first;
        slots[first + 1] = first + 1;
        return first + 1;
    }
    return value;
}

// Returns 0 for a full date and time with its zone, 1 for a null text or a length outside 19 to
// 25, and otherwise a negative number that tells which test failed first.
std::int32_t metaChkDateTime(char* out, const char* s, std::int32_t n) {
    if (!s || n < 19 || n > 25) return 1;
    // The copy is made before the tests, so out is filled even for a text that is then refused. It
    // needs room for n + 1 characters, at most 26.
    if (out) {
        std::memcpy(out, s, static_cast<std::size_t>(n));
        out[n] = 0;
    }
    // At least 19 characters are there, so positions 0 to 18 can be read without looking at n
    // again.
    for (int i = 0; i < 4; ++i)
        if (!digit(s[i])) return -1;
    if (s[4] != '-') return -2;
    if (!digit(s[5]) || !digit(s[6])) return -3;
    if (s[5] > '1') return -4;
    // Catches month 00 and months 13 to 19; the line above has already refused larger tens.
    if ((s[5] == '0' && s[6] == '0') || (s[5] == '1' && s[6] > '2')) return -5;
    if (s[7] != '-') return -6;
    if (!digit(s[8]) || !digit(s[9])) return -7;
    if (s[8] > '3') return -8;
    if (s[8] == '0' && s[9] == '0') return -9;
    if (s[8] == '3' && s[9] > '1') return -10;
    if (s[10] != 'T') return -11;
    if (!digit(s[11]) || !digit(s[12])) return -12;
    if (s[11] > '2') return -13;
    if (s[11] == '2' && s[12] > '3') return -14;
    if (s[13] != ':') return -15;
    if (!digit(s[14]) || !digit(s[15])) return -16;
    if (s[14] > '5') return -17;
    if (s[16] != ':') return -18;
    if (!digit(s[17]) || !digit(s[18])) return -19;
    if (s[17] > '5') return -20;
    // Everything up to the seconds is right and only the zone is missing, which has a code of its
    // own so that a caller can tell it from a malformed text.
    if (n == 19) return -28;
    if (s[19] == 'Z') return n == 20 ? 0 : -21;
    if (s[19] != '+' && s[19] != '-') return -21;
    // From here on the length is tested before each character, because the text may stop anywhere
    // in the zone and the next position may not be readable.
    if (n < 21 || !digit(s[20])) return -22;
    if (n < 22 || !digit(s[21])) return -23;
    if (n < 23 || s[22] != ':') return -24;
    if (n < 24 || !digit(s[23])) return -25;
    if (n < 25 || !digit(s[24])) return -26;
    return n == 25 ? 0 : -27;
}

// 0 means that only printable ASCII was found, 1 that something else turned up, tabs and line ends
// included, and 2 that there was no text. It stops at length or at a zero byte, whichever comes
// first.
std::int32_t metaIsAsciiStr(const char* text, std::int32_t length) {
    if (!text) return 2;
    for (std::int32_t i = 0; i < length && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return 1;
    }
    return 0;
}

std::int32_t metaSetStrforSrlz(char* buffer, std::int32_t size, const char* source, std::int32_t length,
                               std::int32_t position) {
    // Having no buffer counts as success with nothing written.
    if (!buffer || size <= 0) return 0;
    if (!source || length < 0 || position < 0) return -1;
    // The sum is made in 64 bits so that it cannot overflow. One byte must stay free behind the
    // text: in a buffer of 10, five characters at position 4 fit and six do not. No terminator is
    // written here.
    if (static_cast<std::int64_t>(position) + length >= size) return -1;
    std::memcpy(buffer + position, source, static_cast<std::size_t>(length));
    return 0;
}

std::int32_t metaChkHexStr(char* text, std::int32_t length) {
    if (!text) return META_FAIL;
    // All characters are checked before the first one is changed, so a refused text keeps its
    // case.
    for (std::int32_t i = 0; i < length; ++i) {
        char c = text[i];
        bool hex = digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return META_FAIL;
    }
    for (std::int32_t i = 0; i < length; ++i)
        if (text[i] >= 'a' && text[i] <= 'f') text[i] = static_cast<char>(text[i] - 32);
    return 0;
}

// Appends the escaped source at *position and moves the position behind it. From position 0, a<b
// is written as a&lt;b and the position becomes 6. No terminator is added; out tells where the
// piece starts, its length and where it ends.
std::int32_t metaXmlEscapeText(std::int32_t* position, const char* source, std::int32_t sourceLength,
                               char* buffer, MetaEscaped* out) {
    if (!position || !source || !buffer || *position < 0 || *position > kMetaEscapeBufferSize)
        return META_INVALIDARG;
    // A negative length means that the source ends at its zero byte.
    std::int32_t n = sourceLength < 0 ? static_cast<std::int32_t>(std::strlen(source)) : sourceLength;
    std::int32_t start = *position, w = start;
    for (std::int32_t i = 0; i < n; ++i) {
        const char* rep = nullptr;
        switch (source[i]) {
        case '"': rep = "&quot;"; break;
        case '&': rep = "&amp;"; break;  // also before '#': a literal reference must read back as written
        case '\'': rep = "&apos;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        // A reader turns these into blanks in an attribute value; a reference keeps them.
        case '\t': rep = "&#x9;"; break;
        case '\n': rep = "&#xA;"; break;
        case '\r': rep = "&#xD;"; break;
        default: break;
        }
        std::int32_t len = rep ? static_cast<std::int32_t>(std::strlen(rep)) : 1;
        // Room is checked for the whole replacement, so a reference is never cut in half. On this
        // return *position has not moved, and whatever was written beyond it does not count.
        if (w + len > kMetaEscapeBufferSize) return META_OUTOFMEMORY;
        if (rep)
            std::memcpy(buffer + w, rep, static_cast<std::size_t>(len));
        else
            buffer[w] = source[i];
        w += len;
    }
    if (out) *out = {buffer + start, w - start, w};
    *position = w;
    return META_OK;
}

std::int32_t metaGetNamespaceVer(const char* text, std::int32_t start, std::int32_t end) {
    // Nine characters and the terminator just fill the buffer below; longer, empty or reversed
    // ranges give 0.
    if (!text || start < 0 || end <= start || end - start > 9) return 0;
    char digits[10];
    std::memcpy(digits, text + start, static_cast<std::size_t>(end - start));
    digits[end - start] = 0;
    // The version is kept in hundredths, "2.00" as 200. Adding 0.5 rounds to the nearest number,
    // since a product such as 1.15 * 100 lands just below 115 and would be cut to 114.
    return static_cast<std::int32_t>(std::strtod(digits, nullptr) * 100 + 0.5);
}

void metaInitNamespaceVerTbl() {
    // The row is the kind that metaNamespaceVer is asked for, so the order matters.
    static constexpr const char* kTexts[kMetaNamespaceVerCount] = {
        ":ver.2.00", ":ver.2.00", ":ver.2.00", ":ver.1.10", ":ver.2.00", ":ver.1.10",
        "version=\"1.00\"", ":ver.2.00", ":ver.2.00", ":ver.2.00", ":ver.2.00"};
    for (int i = 0; i < kMetaNamespaceVerCount; ++i) {
        const char* t = kTexts[i];
        // Only a digit stops the search, so the dot after "ver" is skipped: in ":ver.1.10" the
        // number runs from 5 to 9 and gives 110.
        std::int32_t s = 0;
        while (t[s] && !digit(t[s])) ++s;
        std::int32_t e = s;
        while (t[e] && (digit(t[e]) || t[e] == '.')) ++e;
        // Each value stands alone and each fill stores the same numbers, so a reader needs no
        // ordering between them: it sees either 0 or the final value.
        g_versions[i].store(metaGetNamespaceVer(t, s, e), std::memory_order_relaxed);
    }
}

std::int32_t metaNamespaceVer(int kind) {
    return kind >= 0 && kind < kMetaNamespaceVerCount ? g_versions[kind].load(std::memory_order_relaxed) : 0;
}

// Gives the text to append for a version held in hundredths, 110 becoming ":ver.1.10". Version 0
// means none and gives an empty text without a log line.
const char* metaNsGetVersionSuffix(std::int32_t version, std::int32_t minimum) {
    struct Entry {
        std::int32_t version;
        const char* text;
    };
    static const Entry kSuffixes[] = {{100, ":ver.1.00"}, {110, ":ver.1.10"}, {120, ":ver.1.20"},
                                      {130, ":ver.1.30"}, {140, ":ver.1.40"}, {200, ":ver.2.00"}};
    if (version == 0) return "";
    // Being out of range is only logged. The table is still searched, so 100 with a minimum of 110
    // leaves a log line and returns ":ver.1.00".
    if (version < minimum || version > 200)
        META_ERR("unsupported namespace version", static_cast<std::uint32_t>(version),
                 static_cast<std::uint32_t>(minimum), 200);
    for (const Entry& e : kSuffixes)
        if (e.version == version) return e.text;
    // Versions out of range were logged above, so this catches just the gaps inside the range,
    // such as 150, and no version is logged twice.
    if (version >= minimum && version <= 200)
        META_ERR("unsupported namespace version", static_cast<std::uint32_t>(version),
                 static_cast<std::uint32_t>(minimum), 200);
    return "";
}
