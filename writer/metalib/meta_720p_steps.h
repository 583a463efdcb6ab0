#pragma once
// Half steps of 720p LTC values and the frame-rate codes that count frames in pairs.

#include <cstdint>

// -30202 (META_CHANGED) for the codes that need the conversion (5, 6), 0 for 2..13 otherwise,
// META_INVALIDARG for any other code.
std::int32_t idxIsExec720pEncodeFps(std::int32_t fpsCode);
bool meta720pCode(std::int32_t fpsCode);
// The half-step bit of a time-code rate (80h at 25, 800000h at 30, 0 otherwise).
std::uint32_t metaHalfStepBit(std::int32_t tcFps);
// 2 (drop frame) when the rate is 30 and bit 30 is set, else 1.
std::int32_t metaGetLtcDfKind(std::int32_t tcFps, std::uint32_t value);
// The following and the preceding half step of a packed LTC value; 0 on failure.
std::uint32_t metaGetAftHalfStepLtc(std::int32_t tcFps, std::uint32_t value);
std::uint32_t metaGetPrevHalfStepLtc(std::int32_t tcFps, std::uint32_t value);
