/*
 * Turns numbers, labels and text into the big-endian byte forms that MXF uses, and converts labels
 * to and from hex text. The wider ByteWriter methods split their value and end in u8, while the
 * free functions fill a local buffer through a ByteWriter and return it. Lengths or label texts
 * that cannot be represented raise std::invalid_argument instead of being cut short.
 */
#include "testing/mxfsynth/mxfsynth/byte_writer.h"

#include <stdexcept>

namespace mxfsynth {

void ByteWriter::u16(uint16_t v)
{
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
}

void ByteWriter::u32(uint32_t v)
{
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
}

void ByteWriter::u64(uint64_t v)
{
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
}

void ByteWriter::ber(uint64_t length, int size)
{
    bytes(encodeBer(length, size));
}

// The size counts the whole length field, marker byte included. Size 1 is the short form; size 4
// writes 0x83 and three length bytes, so 300 becomes 83 00 01 2C.
Bytes encodeBer(uint64_t length, int size)
{
    if (size < 1 || size > 9)
        throw std::invalid_argument("BER size must be 1 to 9");
    if (size == 1) {
        if (length >= 0x80)
            throw std::invalid_argument("short-form BER length too large");
        return {uint8_t(length)};
    }
    const int n = size - 1;
    // The check is skipped for n = 8 because any 64-bit length fits, and shifting a 64-bit value
    // by 64 is undefined.
    if (n < 8 && (length >> (8 * n)) != 0)
        throw std::invalid_argument("BER length does not fit its size");
    Bytes out{uint8_t(0x80 | n)};
    for (int i = n - 1; i >= 0; --i)
        out.push_back(i < 8 ? uint8_t(length >> (8 * i)) : 0);
    return out;
}

// Gives the smallest size that encodeBer accepts for this length: 127 needs 1, 128 needs 2 (one
// marker, one length byte) and 300 needs 3.
int minimalBerSize(uint64_t length)
{
    if (length < 0x80)
        return 1;
    int n = 1;
    while (n < 8 && (length >> (8 * n)) != 0)
        ++n;
    return n + 1;
}

Bytes be16(uint16_t v)
{
    Bytes b;
    ByteWriter(b).u16(v);
    return b;
}

Bytes be32(uint32_t v)
{
    Bytes b;
    ByteWriter(b).u32(v);
    return b;
}

Bytes be64(uint64_t v)
{
    Bytes b;
    ByteWriter(b).u64(v);
    return b;
}

Bytes ulBytes(const UL& ul)
{
    return Bytes(ul.begin(), ul.end());
}

Bytes rationalBytes(const Rational& r)
{
    Bytes b;
    ByteWriter w(b);
    w.u32(uint32_t(r.numerator));
    w.u32(uint32_t(r.denominator));
    return b;
}

// Writes item count, then item size, then the items. An empty list still yields the 8-byte header
// with an item size of 16.
Bytes batch(const std::vector<UL>& items)
{
    Bytes b;
    ByteWriter w(b);
    w.u32(uint32_t(items.size()));
    w.u32(16);
    for (const UL& ul : items)
        w.bytes(ul);
    return b;
}

Bytes batch32(const std::vector<uint32_t>& items)
{
    Bytes b;
    ByteWriter w(b);
    w.u32(uint32_t(items.size()));
    w.u32(4);
    for (uint32_t v : items)
        w.u32(v);
    return b;
}

// Each input byte becomes one 16-bit unit with a zero high byte, so "A" gives 00 41. No terminator
// is added.
Bytes utf16(const std::string& text)
{
    Bytes b;
    for (unsigned char c : text) {
        b.push_back(0);
        b.push_back(c);
    }
    return b;
}

Bytes timestamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    Bytes b;
    ByteWriter w(b);
    w.u16(year);
    w.u8(month);
    w.u8(day);
    w.u8(hour);
    w.u8(minute);
    w.u8(second);
    // The eighth and last byte holds the fraction of a second, which is always written as zero.
    w.u8(0);
    return b;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters that are not hex digits are skipped wherever they stand, so dotted, spaced and plain
// texts give the same label. Exactly 32 digits are required.
UL ulFromHex(const std::string& text)
{
    UL ul{};
    size_t n = 0;
    int high = -1;
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
            continue;
        }
        if (n >= ul.size())
            throw std::invalid_argument("UL text too long: " + text);
        ul[n++] = uint8_t(high * 16 + v);
        high = -1;
    }
    // A value left in high means an odd number of digits, which is refused even when 16 bytes are
    // complete.
    if (n != ul.size() || high >= 0)
        throw std::invalid_argument("UL text needs 16 bytes: " + text);
    return ul;
}

std::string toHex(const UL& ul)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < ul.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            s += '.';
        s += digits[ul[i] >> 4];
        s += digits[ul[i] & 15];
    }
    return s;
}

std::string umidHex(const UMID& umid)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t byte : umid) {
        s += digits[byte >> 4];
        s += digits[byte & 15];
    }
    return s;
}

} // namespace mxfsynth
