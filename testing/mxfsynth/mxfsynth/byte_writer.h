#pragma once

#include "testing/mxfsynth/mxfsynth/types.h"

namespace mxfsynth {

// Big-endian writer into a growing byte vector.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : m_out(out) {}

    void u8(uint8_t v) { m_out.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(const uint8_t* data, size_t size) { m_out.insert(m_out.end(), data, data + size); }
    void bytes(const Bytes& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    template <size_t N> void bytes(const std::array<uint8_t, N>& a) { bytes(a.data(), N); }
    // BER length in exactly `size` bytes: 1 = short form (length < 128), else 0x80|(size-1) + bytes.
    void ber(uint64_t length, int size);
    size_t size() const { return m_out.size(); }

private:
    Bytes& m_out;
};

// Most-significant-bit-first writer, for the bit fields of frame and picture headers.
class BitWriter {
public:
    void put(uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (m_bit % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (m_bit % 8));
            ++m_bit;
        }
    }
    Bytes bytes;

private:
    uint64_t m_bit = 0;
};

Bytes encodeBer(uint64_t length, int size);
int minimalBerSize(uint64_t length);

// Value helpers for properties.
Bytes be16(uint16_t v);
Bytes be32(uint32_t v);
Bytes be64(uint64_t v);
Bytes ulBytes(const UL& ul);
Bytes rationalBytes(const Rational& r);
Bytes batch(const std::vector<UL>& items); // count, item size 16, items
Bytes batch32(const std::vector<uint32_t>& items);
Bytes utf16(const std::string& ascii);     // big-endian UTF-16 of an ASCII/Latin-1 text
Bytes timestamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);

} // namespace mxfsynth
