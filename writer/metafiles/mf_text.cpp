/*
 * Converts between wide text and UTF-8 one code point at a time, taking each wchar_t as a whole
 * code point. Bad input is replaced rather than reported, and null or empty input gives an empty
 * string.
 */
#include "writer/metafiles/mf_text.h"

#include <utf8.h>

namespace NorlWriter {

namespace {
bool encodable(wchar_t c) {
    const auto cp = static_cast<std::uint32_t>(c);
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}
}  // namespace

std::string toUtf8(const std::wstring& text) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size());
    // utf8::append throws on a surrogate or a value past U+10FFFF, so those are swapped first.
    for (wchar_t c : text)
        utf8::append(static_cast<char32_t>(encodable(c) ? c : 0xFFFD), std::back_inserter(out));
    return out;
}

std::string toUtf8(const wchar_t* text) {
    if (!text || !*text) return std::string();
    return toUtf8(std::wstring(text));
}

std::wstring fromUtf8(const std::string& bytes) {
    std::wstring out;
    if (bytes.empty()) return out;
    std::string valid;
    // Repairing the bytes first keeps utf8::next below from throwing.
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(valid), 0xFFFD);
    out.reserve(valid.size());
    for (auto it = valid.begin(); it != valid.end();)
        out.push_back(static_cast<wchar_t>(utf8::next(it, valid.end())));
    return out;
}

std::wstring toWideString(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace NorlWriter
