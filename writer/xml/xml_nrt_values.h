#pragma once
// Value checks of the NonRealTimeMeta element attributes and the colour-correction numbers.

#include <cstdint>

enum class NrtNumber { Ok, Empty, OutOfRange, Trailing };
// A decimal number (digits only) within [min, max]; OutOfRange also for digits beyond 64 bits.
NrtNumber nrtParseDecimal(const char* text, std::int32_t length, std::uint64_t min, std::uint64_t max,
                          std::uint64_t* out);

constexpr std::int32_t kNrtRateNumberMax = 8;
// The rate text of captureFps and recFps: checks n characters of a text of length characters;
// the number part (at most 8 characters) goes to out with a terminator.
bool nrtChkRateText(const char* text, std::int32_t length, std::int32_t n, char out[kNrtRateNumberMax + 1]);

enum class NrtPhase { Ok, Invalid, TooLong };
NrtPhase nrtChkFramePhase(const char* text, std::int32_t length);

enum class CdlText { Ok, Invalid, OutOfRange };
enum class CdlRange { Any, NotNegative, Positive };
// Exactly three signed numbers separated by white space; values and digits after the point.
CdlText cdlParseTriple(const char* text, std::int32_t length, CdlRange range, double values[3],
                       std::int32_t places[3]);
// One unsigned number, white space around it allowed.
bool cdlParseSaturation(const char* text, std::int32_t length, double* value, std::int32_t* places);
