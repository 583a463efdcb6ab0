#pragma once
// UTF-8 to and from wide text. A std::wstring holds one code point a character here; the
// UTF-16 forms are for fields and files that are UTF-16. Invalid input throws the UTF-8
// library's exceptions, all std::exception.

#include <string>

namespace util {

std::wstring utf8_to_wstring(const std::string& utf8);
// Same conversion; the name callers use for paths.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

std::u16string utf8_to_u16string(const std::string& utf8);
std::string u16string_to_utf8(const std::u16string& utf16);

}  // namespace util
