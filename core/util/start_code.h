#pragma once
// The scan for 00 00 01 start code prefixes that MPEG-2 and AVC parsers run over every byte of
// every picture. Coded data may be mostly zero stuffing or mostly entropy-coded bytes, so many
// positions are tested for the whole prefix at once rather than stopping at each zero or each 01.

#include <cstdint>

namespace util {

// The first p in [begin, end) with p[0..2] = 00 00 01 and p + 3 <= end; end when there is none.
// Takes the widest vector unit the processor has.
const std::uint8_t* findStartCodePrefix(const std::uint8_t* begin, const std::uint8_t* end);

namespace start_code_scan {
// The scans behind it, for tests: sixteen positions a step (SSE2, or bytes where there is none),
// 64 a step where AVX2 is there (`haveAvx2`) and 128 where AVX-512 is (`haveAvx512`).
const std::uint8_t* sse2(const std::uint8_t* begin, const std::uint8_t* end);
const std::uint8_t* avx2(const std::uint8_t* begin, const std::uint8_t* end);
const std::uint8_t* avx512(const std::uint8_t* begin, const std::uint8_t* end);
bool haveAvx2();
bool haveAvx512();
}  // namespace start_code_scan

}  // namespace util
