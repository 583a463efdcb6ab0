#pragma once
// printf-style formatting of wide text (%ls for wide strings, %s for narrow ones).

#include <cstdarg>
#include <string>

namespace win32 {

// Grows the buffer as needed up to a bound; a format that cannot be formatted gives "".
std::wstring formatWideV(const wchar_t* format, std::va_list args);
std::wstring formatWide(const wchar_t* format, ...);

}  // namespace win32
