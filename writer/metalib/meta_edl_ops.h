#pragma once
// Operations on a parsed SMIL edit list: time kinds against the frame rate, the 720p halving, the
// slices over which the playing items stay the same, component channels, resolutions, sound levels.

#include <cstdint>

#include "writer/metalib/meta_records.h"

std::int32_t smiCheckSmiTtype(const SmiEditItem* items, std::int32_t fps);
std::int32_t smi720pEncodeFrame(SmiEditItem* items, std::int32_t fps);
std::int32_t smiTransClipListDur(std::uint32_t* duration, std::uint32_t kind);
std::int32_t smiSetSoundLevelCore(SmiEditItem* item, std::uint32_t unit, std::int32_t whole, std::int32_t hundredths);
std::int32_t edlGetVideoResolution(const SmiEditItem* item);
std::int32_t edlIsEdlVideoResolutionMixed(const SmiEditlist* list, const SmiEditItem* item);
std::int32_t smiSetComponentRefCh(SmiEditlist* list);
std::uint32_t smiGetComponentRefChBits(const SmiEditlist* list);
std::int32_t smiGenerateSlice(SmiEditlist* list);
