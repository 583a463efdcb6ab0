/*
 * Converts 16-byte keys to dotted lower-case hex text and back; the parser also takes upper-case
 * digits and spaces, and throws on anything but exactly 16 bytes.
 */
#include "truv/types.h"

#include <cstdio>

namespace truv {

std::string KLVKey::toString() const {
    std::string out;
    // Holds the longest piece, ".ff", and its terminating null.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ".%02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

}  // namespace truv

#include <stdexcept>

namespace truv {

KLVKey keyFromString(const std::string& text) {
    KLVKey key;
    std::size_t n = 0;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c == '.' || c == ' ') continue;
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // The length test comes before the store below, so a 33rd digit throws instead of writing
        // past the key.
        if (v < 0 || n >= 16) throw std::invalid_argument("bad label text: " + text);
        value = (value << 4) | static_cast<unsigned>(v);
        if (++nibbles == 2) {
            key.bytes[n++] = static_cast<std::uint8_t>(value);
            nibbles = 0;
            value = 0;
        }
    }
    // Catches text that is too short or ends on half a byte.
    if (n != 16 || nibbles) throw std::invalid_argument("bad label text: " + text);
    return key;
}

}  // namespace truv
