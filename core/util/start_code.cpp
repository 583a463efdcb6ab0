/*
 * Finds the first 00 00 01 by testing many positions at once. Each scan steps through whole blocks
 * and hands the tail to the next narrower one, from avx512 through avx2 and sse2 down to bytes. A
 * scan moves on only past positions it has ruled out, so the first match found anywhere in the
 * chain is the first in the range. findStartCodePrefix picks the entry point by what the processor
 * supports.
 */
#include "core/util/start_code.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VERIDANE_X86 1
#endif

namespace util {

namespace start_code_scan {

namespace {

const std::uint8_t* bytes(const std::uint8_t* p, const std::uint8_t* end) {
    // Three bytes must remain for p[2] to be inside the range; a shorter range gives end.
    for (; end - p >= 3; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    return end;
}

}  // namespace

const std::uint8_t* sse2(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* p = begin;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    // Bit i of the result is set when a prefix starts at q[i]: three loads, each one byte further
    // on, line up its three bytes. FF 00 00 01 sets bit 1.
    auto matches = [&](const std::uint8_t* q) {
        const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), zero);
        const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), zero);
        const __m128i third = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), one);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), third)));
    };
    // Sixteen positions at a time; each reads two bytes past itself.
    while (end - p >= 34) {
        const unsigned low = matches(p), high = matches(p + 16);
        // high goes above low's sixteen bits, so the lowest set bit is the offset from p: low 0
        // and high 4 give bit 18. The zero test comes first because __builtin_ctz is undefined for
        // 0.
        if ((low | high) != 0) return p + __builtin_ctz(low | high << 16);
        p += 32;
    }
    // Fewer than 34 bytes remain, so one step of sixteen is enough; at most 17 are left for bytes.
    if (end - p >= 18) {
        if (const unsigned m = matches(p)) return p + __builtin_ctz(m);
        // Advances by the sixteen positions tested, not the 18 bytes read, so a prefix starting in
        // the last two is still found.
        p += 16;
    }
#endif
    return bytes(p, end);
}

#if defined(VERIDANE_X86)
namespace {

// 00 00 01 at q exactly where q[0] | q[1] | (q[2] ^ 01) is zero.
__attribute__((target("avx2"))) inline __m256i avx2Matches(const std::uint8_t* q) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
    const __m256i x = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_xor_si256(c, _mm256_set1_epi8(1)));
    return _mm256_cmpeq_epi8(x, _mm256_setzero_si256());
}

}  // namespace

__attribute__((target("avx2"))) const std::uint8_t* avx2(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* p = begin;
    // 64 positions at a time; each reads two bytes past itself.
    while (end - p >= 66) {
        const __m256i low = avx2Matches(p), high = avx2Matches(p + 32);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            // movemask returns an int; without the cast to 32 unsigned bits first, a match at
            // position 31 would sign-extend over the upper half.
            const std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
                                        << 32;
            return p + __builtin_ctzll(m);
        }
        p += 64;
    }
    return sse2(p, end);
}

namespace {

// The same test on 64 positions, as a mask: one instruction for the three-way or.
__attribute__((target("avx512bw"))) inline std::uint64_t avx512Matches(const std::uint8_t* q) {
    const __m512i a = _mm512_loadu_si512(q);
    const __m512i b = _mm512_loadu_si512(q + 1);
    const __m512i c = _mm512_xor_si512(_mm512_loadu_si512(q + 2), _mm512_set1_epi8(1));
    // 0xFE is the truth table of a | b | c: a result bit is 0 only where all three inputs are 0.
    const __m512i x = _mm512_ternarylogic_epi32(a, b, c, 0xFE);
    return _mm512_testn_epi8_mask(x, x);
}

}  // namespace

__attribute__((target("avx512bw"))) const std::uint8_t* avx512(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* p = begin;
    // 128 positions at a time; each reads two bytes past itself.
    while (end - p >= 130) {
        const std::uint64_t low = avx512Matches(p), high = avx512Matches(p + 64);
        // Two 64-bit masks cannot be joined in one word, so low, which covers the earlier
        // positions, is asked first.
        if ((low | high) != 0) return low != 0 ? p + __builtin_ctzll(low) : p + 64 + __builtin_ctzll(high);
        p += 128;
    }
    return avx2(p, end);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool haveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512bw");
    return have;
}
#else
// Without x86 both names remain callable and go to sse2, which is the byte scan where __SSE2__ is
// not defined.
const std::uint8_t* avx2(const std::uint8_t* begin, const std::uint8_t* end) { return sse2(begin, end); }
const std::uint8_t* avx512(const std::uint8_t* begin, const std::uint8_t* end) { return sse2(begin, end); }
bool haveAvx2() { return false; }
bool haveAvx512() { return false; }
#endif

}  // namespace start_code_scan

const std::uint8_t* findStartCodePrefix(const std::uint8_t* begin, const std::uint8_t* end) {
    using namespace start_code_scan;
    // Chosen once, on the first call. The support checks must come before the choice, since
    // running a scan the processor lacks would be an illegal instruction.
    static const auto scan = haveAvx512() ? avx512 : haveAvx2() ? avx2 : sse2;
    return scan(begin, end);
}

}  // namespace util
