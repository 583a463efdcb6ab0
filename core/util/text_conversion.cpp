/*
 * Converts with the utf8 library's checked functions, which throw on malformed input; wide text
 * passes through UTF-32 in both directions.
 */
#include "core/util/text_conversion.h"

#include <iterator>
#include <utf8.h>

namespace util {

std::wstring utf8_to_wstring(const std::string& utf8) {
    std::u32string points;
    utf8::utf8to32(utf8.begin(), utf8.end(), std::back_inserter(points));
    // Copied element by element, so U+1F600 becomes one character; this relies on a wchar_t wider
    // than 16 bits.
    return std::wstring(points.begin(), points.end());
}

std::wstring widen(const std::string& utf8) {
    return utf8_to_wstring(utf8);
}

std::string narrow(const std::wstring& wide) {
    // As code points, a lone surrogate such as D800 is rejected by utf32to8.
    const std::u32string points(wide.begin(), wide.end());
    std::string out;
    utf8::utf32to8(points.begin(), points.end(), std::back_inserter(out));
    return out;
}

std::u16string utf8_to_u16string(const std::string& utf8) {
    std::u16string out;
    utf8::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
    return out;
}

std::string u16string_to_utf8(const std::u16string& utf16) {
    std::string out;
    utf8::utf16to8(utf16.begin(), utf16.end(), std::back_inserter(out));
    return out;
}

}  // namespace util
