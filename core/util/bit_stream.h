#pragma once
// Most-significant-bit-first readers over a byte range already in memory, with a pluggable byte
// filter between the bytes and the bit reader. Running out of data never throws: the flags record
// it and good() turns false, so the parser decides what a short structure means.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "core/util/assertion.h"
#include "core/util/start_code.h"

namespace util {

class byte_bit_stream_base {
public:
    // The byte source over memory; the range is not owned.
    class stream_impl {
    public:
        stream_impl(const std::uint8_t* data, std::size_t size)
            : m_begin(data), m_current(data), m_end(data + size) {}

        // Copies up to n bytes to dst; fewer when the range ends, which sets eof. A fetch while
        // eof or fail is already set sets fail and leaves dst alone.
        std::size_t read(std::uint8_t* dst, std::size_t n) {
            if (m_eof || m_fail) {
                m_fail = true;
                m_lastCount = 0;
                return 0;
            }
            std::size_t left = static_cast<std::size_t>(m_end - m_current);
            if (left < n) {
                n = left;
                m_eof = true;
            }
            if (n) std::memcpy(dst, m_current, n);
            m_current += n;
            m_lastCount = n;
            return n;
        }

        bool eof() const { return m_eof; }
        bool fail() const { return m_fail; }
        std::size_t lastCount() const { return m_lastCount; }
        const std::uint8_t* begin() const { return m_begin; }
        const std::uint8_t* current() const { return m_current; }
        const std::uint8_t* end() const { return m_end; }
        std::int64_t offset() const { return m_current - m_begin; }
        std::int64_t size() const { return m_end - m_begin; }
        // The caller checks the range.
        void setCurrent(const std::uint8_t* p) { m_current = p; }
        void setEof() { m_eof = true; }

    private:
        const std::uint8_t* m_begin;
        const std::uint8_t* m_current;
        const std::uint8_t* m_end;
        bool m_eof = false;
        bool m_fail = false;
        std::size_t m_lastCount = 0;
    };

protected:
    byte_bit_stream_base(const std::uint8_t* data, std::size_t size) : m_impl(data, size) {}
    stream_impl m_impl;
};

// Delivers the source's bytes unchanged.
template <class Source>
struct default_bit_stream_filter {
    std::size_t fetch(Source& source, std::uint8_t* dst, std::size_t n) { return source.read(dst, n); }
    void reset() {}
};

template <class Source, class Filter>
class bit_stream {
public:
    bit_stream(Source* source, Filter filter = Filter()) : m_source(source), m_filter(filter) {}
    virtual ~bit_stream() = default;
    bit_stream(const bit_stream&) = delete;
    bit_stream& operator=(const bit_stream&) = delete;

    // Reads bits (at most the target's width) into target, right-aligned; short at the end.
    template <class T>
    void read(T& target, std::uint8_t bits) {
        static_assert(std::is_integral<T>::value, "integral target");
        using U = typename std::make_unsigned<T>::type;
        U value = 0;
        while (bits > 0) {
            if (m_bitsLeft == 0 && !fetchByte()) break;
            std::uint8_t k = bits < m_bitsLeft ? bits : m_bitsLeft;
            // Shifting by the full width is undefined; k == 8 on an 8-bit value is the only such case.
            value = static_cast<U>(k >= sizeof(U) * 8 ? 0 : (value << k));
            value = static_cast<U>(value | static_cast<U>(m_byte >> (8 - k)));
            m_byte = static_cast<std::uint8_t>(k == 8 ? 0 : (m_byte << k));
            m_bitsLeft = static_cast<std::uint8_t>(m_bitsLeft - k);
            bits = static_cast<std::uint8_t>(bits - k);
        }
        target = static_cast<T>(value);
    }

    bool good() const { return !m_source->eof() && !(m_bitsLeft == 0 && m_overrun); }
    // Also true with the position on the range's end, where the next read can only fail.
    bool at_end() const {
        return m_bitsLeft == 0 && (m_source->eof() || m_overrun || m_source->offset() >= m_source->size());
    }

    // Byte-aligned search for a start code; on a match the position is just past it.
    virtual bool find_pattern(std::uint32_t pattern, std::uint32_t mask) {
        m_bitsLeft = 0;
        std::uint32_t window = 0xFFFFFFFFu;
        while (good()) {
            std::uint8_t b = 0;
            if (m_source->read(&b, 1) != 1) break;
            window = (window << 8) | b;
            if ((window & mask) == pattern) return true;
        }
        return false;
    }

    // Drops the rest of the current byte and moves by whole bytes within the range.
    void seek(std::int64_t delta) {
        m_bitsLeft = 0;
        m_overrun = false;
        std::int64_t target = m_source->offset() + delta;
        assert_true(target >= 0 && target <= m_source->size(), "valid seek");
        m_source->setCurrent(m_source->begin() + target);
    }

    void skip(std::uint64_t bits) {
        if (bits > m_bitsLeft) {
            std::uint64_t rest = bits - m_bitsLeft;
            m_bitsLeft = 0;
            std::uint64_t whole = rest / 8;
            std::uint64_t room = static_cast<std::uint64_t>(m_source->size() - m_source->offset());
            assert_true(whole <= room, "valid seek");
            seek(static_cast<std::int64_t>(whole));
            std::uint8_t discard = 0;
            read(discard, static_cast<std::uint8_t>(rest % 8));
        } else {
            std::uint64_t discard = 0;
            read(discard, static_cast<std::uint8_t>(bits));
        }
    }

    // Exp-Golomb ue(v); a prefix longer than 63 zeros saturates rather than shifting past 64 bits.
    std::uint64_t read_ue() {
        unsigned zeros = 0;
        for (;;) {
            std::uint8_t bit = 0;
            read(bit, 1);
            if (bit || !good()) break;
            ++zeros;
        }
        if (zeros > 63) return UINT64_MAX;
        std::uint64_t v = 0;
        readWide(v, zeros);
        return ((std::uint64_t(1) << zeros) - 1) + v;
    }

    std::int64_t read_se() {
        std::uint64_t k = read_ue();
        std::int64_t magnitude = static_cast<std::int64_t>(k / 2 + (k & 1));
        return (k & 1) ? magnitude : -magnitude;
    }

    void rbsp_trailing_bits() {
        std::uint8_t bit = 0;
        read(bit, 1);
        assert_true(bit == 1, "valid rbsp_stop_one_bit");
        while (m_bitsLeft > 0 && good()) {
            read(bit, 1);
            assert_true(bit == 0, "valid rbsp_alignment_zero_bit");
        }
    }

    std::uint8_t bitsLeft() const { return m_bitsLeft; }

protected:
    bool fetchByte() {
        if (m_limit >= 0 && m_source->offset() >= m_limit) {
            m_overrun = true;
            return false;
        }
        m_filter.fetch(*m_source, &m_byte, 1);
        if (m_source->eof()) return false;
        m_bitsLeft = 8;
        return true;
    }

    void readWide(std::uint64_t& v, unsigned bits) {
        v = 0;
        while (bits > 0) {
            std::uint8_t n = static_cast<std::uint8_t>(bits > 32 ? 32 : bits);
            std::uint32_t part = 0;
            read(part, n);
            v = (n == 64 ? 0 : (v << n)) | part;
            bits -= n;
        }
    }

    Source* m_source;
    Filter m_filter;
    std::uint8_t m_bitsLeft = 0;
    std::uint8_t m_byte = 0;
    std::int64_t m_limit = -1;
    bool m_overrun = false;
};

// The reader over (data, size) that every bitstream parser builds on the stack.
template <class Filter>
class byte_bit_stream : public byte_bit_stream_base,
                        public bit_stream<byte_bit_stream_base::stream_impl, Filter> {
    using bits = bit_stream<byte_bit_stream_base::stream_impl, Filter>;

public:
    byte_bit_stream(const std::uint8_t* data, std::size_t size)
        : byte_bit_stream_base(data, size), bits(&m_impl) {}

    // Scans the raw memory directly with a rolling 32-bit window.
    bool find_pattern(std::uint32_t pattern, std::uint32_t mask) override {
        this->m_bitsLeft = 0;
        // A start code begins a new unit: no zero run carries over into it.
        this->m_filter.reset();
        if (m_impl.eof() || this->m_overrun) return false;
        const std::uint8_t* scanEnd = m_impl.end();
        if (this->m_limit >= 0 && this->m_limit < m_impl.size()) scanEnd = m_impl.begin() + this->m_limit;
        const std::uint8_t* const start = m_impl.current();
        const std::uint8_t* p = start;
        bool found = false;
        if (mask == 0xFFFFFF && pattern == 0x000001) {
            const std::uint8_t* hit = findStartCodePrefix(p, scanEnd);
            found = hit != scanEnd;
            p = found ? hit + 3 : scanEnd;
        } else if (mask == 0xFFFFFFFFu && (pattern >> 8) == 0x000001) {
            // A start code with a fixed code byte.
            const auto code = static_cast<std::uint8_t>(pattern & 0xFF);
            while (p < scanEnd) {
                const std::uint8_t* hit = findStartCodePrefix(p, scanEnd);
                if (scanEnd - hit < 4) {
                    p = scanEnd;
                    break;
                }
                p = hit + 1;
                if (hit[3] == code) {
                    p = hit + 4;
                    found = true;
                    break;
                }
            }
        } else if ((mask & 0xFF) == 0xFF) {
            // The last byte of a match is fixed: let memchr find candidates, then look back.
            const std::uint8_t last = static_cast<std::uint8_t>(pattern & 0xFF);
            while (p < scanEnd) {
                const void* hit = std::memchr(p, last, static_cast<std::size_t>(scanEnd - p));
                if (!hit) {
                    p = scanEnd;
                    break;
                }
                const std::uint8_t* q = static_cast<const std::uint8_t*>(hit);
                std::uint32_t window = 0xFFFFFFFFu;
                for (std::ptrdiff_t k = 3; k >= 1; --k) window = (window << 8) | (q - start >= k ? q[-k] : 0xFFu);
                window = (window << 8) | *q;
                p = q + 1;
                if ((window & mask) == pattern) {
                    found = true;
                    break;
                }
            }
        } else {
            std::uint32_t window = 0xFFFFFFFFu;
            while (p < scanEnd) {
                window = (window << 8) | *p++;
                if ((window & mask) == pattern) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            if (scanEnd == m_impl.end()) m_impl.setEof();
            else this->m_overrun = true;
        }
        m_impl.setCurrent(p);
        return found;
    }

    const std::uint8_t* position() const { return m_impl.current(); }
};

using plain_bit_stream =
    byte_bit_stream<default_bit_stream_filter<byte_bit_stream_base::stream_impl>>;

}  // namespace util
