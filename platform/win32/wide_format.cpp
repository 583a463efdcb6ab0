/*
 * Formats wide text by retrying into a larger buffer until the result fits, with the variadic form
 * handing its arguments on to the va_list form.
 */
#include "platform/win32/wide_format.h"

#include <cwchar>
#include <vector>

namespace win32 {

namespace {
constexpr std::size_t kMaxChars = 1 << 20;
}

std::wstring formatWideV(const wchar_t* format, std::va_list args) {
    if (!format) return std::wstring();
    std::vector<wchar_t> buffer(512);
    // vswprintf reports -1 for both "too small" and "bad format": grow until the bound.
    while (buffer.size() <= kMaxChars) {
        std::va_list copy;
        // Each attempt consumes its argument list, so every retry needs a fresh copy of args.
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
        // Sizes run 512, 2048, 8192 and so on up to 524288; the next, 2097152, passes kMaxChars
        // and ends the loop.
        buffer.resize(buffer.size() * 4);
    }
    return std::wstring();
}

std::wstring formatWide(const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::wstring out = formatWideV(format, args);
    va_end(args);
    return out;
}

}  // namespace win32
