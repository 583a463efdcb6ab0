#pragma once
// Writes a colour-correction collection of an NRT record as ASC CDL text, for embedding.

#include <cstdint>

#include "writer/metalib/meta_nrt.h"

// Bytes written (no NUL), -1 when a piece does not fit or a number cannot be formatted,
// META_FAIL for a missing collection, buffer or work area (a kMetaEscapeBufferSize buffer).
std::int32_t cdlSrlzColorCorrectionCollection(const CdlCollection* collection, char* buffer,
                                              std::int32_t length, const char* prefix, char* workArea);
