/*
 * Converts between the values kept in records and the text that XML attributes carry: hexadecimal
 * strings, dates, blank-separated tokens, unsigned numbers and SMPTE clock values. The functions
 * hold no state between calls and can be used in any order. Writers return a string or fill one,
 * while parsers report failure through their result. The number and clock conversions assign their
 * output only on success, so a caller's default survives a refused input. Clock values go through
 * the smi conversion calls, whose error codes are logged here and turned into the binders' own
 * codes.
 */
#include "writer/metafiles/mf_binding_text.h"

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_smil_clock.h"
#include "writer/metafiles/rec_timestamp.h"

namespace NorlWriter {
namespace XMLTemplate {

DateTime utcNow() {
    const MasterMetadata::MXFTimestamp now = MasterMetadata::currentUtcTimestamp();
    DateTime d;
    d.year = now.year;
    d.month = now.month;
    d.day = now.day;
    d.hour = now.hour;
    d.minute = now.minute;
    d.second = now.second;
    return d;
}

void setAttribute(xercesc::DOMElement& element, const wchar_t* name, const std::wstring& value) {
    // Xerces takes 16-bit characters while wchar_t may be wider, so both strings are converted
    // first and must live until the call ends. An attribute that already has this name gets its
    // value replaced.
    const std::u16string n = toXmlText(name), v = toXmlText(value);
    // The serialiser escapes the value, so quotes, "<" and "&" from callers stay well-formed.
    element.setAttribute(n.c_str(), v.c_str());
}

std::wstring hexText(const std::uint8_t* bytes, std::size_t count) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first, so 0x2B gives "2B", the order decodeHex reads
        // back.
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

namespace {
int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}
}  // namespace

bool decodeHex(const std::wstring& text, std::uint8_t* out, std::size_t count) {
    if (text.size() != count * 2) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        // Digits are checked as they are read, so bytes before a bad pair are already in out:
        // "06ZZ" with count 2 sets out[0] to 6 and returns false.
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::wstring localDateText(const DateTime& utc) {
    // A DateTime left at its defaults stops here because month is 0. Second 60 is let through for
    // a leap second, which timegm carries into the next minute.
    if (utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > 31 || utc.hour > 23 || utc.minute > 59 ||
        utc.second > 60)
        return std::wstring();
    std::tm t{};
    t.tm_year = utc.year - 1900;
    t.tm_mon = utc.month - 1;
    t.tm_mday = utc.day;
    t.tm_hour = utc.hour;
    t.tm_min = utc.minute;
    t.tm_sec = utc.second;
    // timegm reads the fields as UTC whatever the machine's zone is; mktime would take them as
    // local time and shift the result.
    const std::time_t seconds = ::timegm(&t);
    std::tm local{};
    if (seconds == static_cast<std::time_t>(-1) || !::localtime_r(&seconds, &local)) return std::wstring();
    wchar_t text[64];
    std::swprintf(text, 64, L"%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    std::wstring out = text;
    // Seconds east of UTC for this very moment, daylight saving included, so the suffix can differ
    // between summer and winter dates.
    const long offset = local.tm_gmtoff;
    if (offset == 0) return out + L"Z";
    // The sign is split off so that division and remainder work on a positive number: -12600 gives
    // "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    std::swprintf(text, 64, L"%c%02ld:%02ld", offset < 0 ? L'-' : L'+', magnitude / 3600, (magnitude % 3600) / 60);
    return out + text;
}

std::vector<std::wstring> splitBlanks(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::iswspace(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !std::iswspace(text[end])) ++end;
        // Trailing blanks leave end equal to at, and the test keeps them from adding an empty
        // token.
        if (end > at) tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

std::wstring trimmed(const std::wstring& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool scanUnsigned(const std::wstring& text, std::uint64_t max, std::uint64_t& value) {
    // Leading blanks and trailing text are accepted as a scan would; a sign or overflow is not.
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(text[at])) ++at;
    if (at == text.size() || text[at] < L'0' || text[at] > L'9') return false;
    std::uint64_t v = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - L'0');
        // Tests before multiplying, so v never passes max or wraps. With max 255 and v 25, digit 5
        // gives (255 - 5) / 10 = 25 and is accepted, while digit 6 gives 24 and is refused.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

namespace {
bool countsFramePairs(std::int32_t kind) { return kind >= 6 && kind <= 8; }
}  // namespace

std::uint32_t smpteClockText(const TimecodeValue& value, std::wstring& out) {
    char text[32] = {};
    // A negative frame is refused before the cast, which would turn -1 into 4294967295.
    const std::int32_t result =
        value.frame < 0 ? META_INVALIDARG : smiFrmCntToSmpteStr(text, value.kind, static_cast<std::uint32_t>(value.frame));
    if (result != META_OK) {
        NorlLogger::logWrite(1, 4, false, L"XMLTemplate", L"AttributeSmpteWrite::toXML", __LINE__,
                             L"smiTransFrameToSmpteTc error:%d", result);
        return kErrConvert;
    }
    out.assign(text, text + std::char_traits<char>::length(text));
    return 0;
}

std::uint32_t parseSmpteClock(const std::wstring& text, TimecodeValue& out) {
    const std::string bytes = toUtf8(text);
    std::int32_t kind = 0;
    std::uint32_t frames = 0;
    std::int32_t result = META_INVALIDARG;
    // Longer text skips the conversion and keeps the initial META_INVALIDARG, so it takes the same
    // logged error path as malformed text.
    if (bytes.size() < 256)
        result = smiSmpteStrToFrmCnt(bytes.c_str(), static_cast<std::int32_t>(bytes.size()), &kind, &frames);
    if (result != META_OK) {
        NorlLogger::logWrite(1, 4, false, L"XMLTemplate", L"AttributeSmpte::fromXML", __LINE__,
                             L"smiTransSmpteTcToFrame error:%d", result);
        return kErrBindRequired;
    }
    // The record keeps frame pairs for these kinds, as the writer expects them; an odd count has
    // no pair count that writes it again.
    if (countsFramePairs(kind) && frames % 2 != 0) return kErrBindRequired;
    if (countsFramePairs(kind)) frames /= 2;
    // The record's frame is signed. A halved count always fits, as 4294967295 / 2 is 2147483647,
    // so this stops large counts of the unpaired kinds from turning negative.
    if (frames > static_cast<std::uint32_t>(INT32_MAX)) return kErrBindRequired;
    out = {kind, static_cast<std::int32_t>(frames)};
    return 0;
}

}  // namespace XMLTemplate
}  // namespace NorlWriter
