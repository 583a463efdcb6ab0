#pragma once
// Layout of the title blocks (NRT Title, disc MainTitle and SubTitle): language, alias, ASCII title.

#include <cstdint>

#include "writer/metalib/meta_nrt.h"

struct MetaTitle {
    char lang[18];      // xml:lang, at most 17 characters
    char alias[128];    // lib:Alias text, at most 127 characters
    char usAscii[64];   // at most 63 characters
};
static_assert(sizeof(MetaTitle) == kNrtTitleSize, "a title block holds 210 bytes");

inline MetaTitle* metaTitle(std::uint8_t* block) { return reinterpret_cast<MetaTitle*>(block); }
inline const MetaTitle* metaTitle(const std::uint8_t* block) { return reinterpret_cast<const MetaTitle*>(block); }
