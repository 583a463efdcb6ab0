#pragma once
// SMIL clock values of the edit lists: a prefix such as "smpte-25=" and a time of day.

#include <cstdint>

// Prefix of a time-value kind 2..8 ("smpte-24=" … "smpte-60-drop="), null outside.
const char* smiClockPrefix(std::int32_t kind);
// Writes prefix and hh:mm:ss:ff (at most 31 characters and NUL) into out[32]. The frame count of
// kinds 6..8 is stored halved and written doubled. META_OK, META_INVALIDARG, or META_FAIL for a
// kind outside 2..8.
std::int32_t smiFrmCntToSmpteStr(char* out, std::int32_t kind, std::uint32_t frames);
// Parses a clock value into its kind and frame count (no halving). META_OK, META_INVALIDARG, or
// META_FAIL for any malformed value.
std::int32_t smiSmpteStrToFrmCnt(const char* text, std::int32_t length, std::int32_t* kind, std::uint32_t* frames);
