#pragma once
// The scan for 00 00 01 start code prefixes that MPEG-2 and AVC parsers run over every byte of
// every picture. Coded data may be mostly zero stuffing or mostly entropy-coded bytes, so sixteen
// positions are tested for the whole prefix at once rather than stopping at each zero or each 01.

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace util {

// The first p in [begin, end) with p[0..2] = 00 00 01 and p + 3 <= end; end when there is none.
inline const std::uint8_t* findStartCodePrefix(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* p = begin;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    auto matches = [&](const std::uint8_t* q) {
        const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), zero);
        const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), zero);
        const __m128i third = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), one);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), third)));
    };
    // Sixteen positions at a time; each reads two bytes past itself.
    while (end - p >= 34) {
        const unsigned low = matches(p), high = matches(p + 16);
        if ((low | high) != 0) return p + __builtin_ctz(low | high << 16);
        p += 32;
    }
    if (end - p >= 18) {
        if (const unsigned m = matches(p)) return p + __builtin_ctz(m);
        p += 16;
    }
#endif
    for (; end - p >= 3; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    return end;
}

}  // namespace util
