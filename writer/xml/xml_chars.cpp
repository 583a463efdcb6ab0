/*
 * Decides which code points may begin or continue an XML name and decodes UTF-8 one sequence at a
 * time, keeping no state between calls.
 */
#include "writer/xml/xml_chars.h"

namespace xmlchars {

bool isNameStart(std::uint32_t c) {
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(std::uint32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The bytes E2 82 AC start with cp = 2 and become 0x82, then 0x20AC, with len 3. On a result other
// than Ok len is 0 and cp may hold a partial value, so it must not be used.
Decode decodeUtf8(const unsigned char* p, std::uint32_t available, std::uint32_t& cp, std::uint32_t& len) {
    len = 0;
    if (available == 0) return Decode::Truncated;
    unsigned lead = p[0];
    std::uint32_t n;
    std::uint32_t minimum;
    if (lead < 0x80) {
        cp = lead;
        len = 1;
        return Decode::Ok;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, minimum = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, minimum = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, minimum = 0x10000, cp = lead & 0x07;
    } else {
        return Decode::Invalid;  // continuation byte, overlong C0/C1, five- and six-byte forms
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        if (i >= available) return Decode::Truncated;
        if ((p[i] & 0xC0) != 0x80) return Decode::Invalid;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80
    // to 0x110000, above the last code point.
    if (cp < minimum || cp > 0x10FFFF) return Decode::Invalid;
    len = n;
    return Decode::Ok;
}

}  // namespace xmlchars
