#pragma once
// Wide text and UTF-8, as every metadata writer and log line uses them.

#include <string>

namespace NorlWriter {

// A code point that UTF-8 cannot carry (a surrogate, past U+10FFFF) becomes U+FFFD.
std::string toUtf8(const wchar_t* text);
std::string toUtf8(const std::wstring& text);
// Malformed sequences become U+FFFD each.
std::wstring fromUtf8(const std::string& bytes);
std::wstring toWideString(const wchar_t* text);

}  // namespace NorlWriter
