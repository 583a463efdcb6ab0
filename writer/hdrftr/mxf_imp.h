#pragma once
// Import side internals: KLV dispatch, partition pack areas, header metadata passes.

#include <cstddef>
#include <cstdint>

#include "hdrftr/mehf_info.h"

// Keeps the first error; a later warning replaces an earlier one, except -40002, which is only
// stored when nothing is stored yet.
void mxfImpSetCode(MxfParseWork* w, std::int32_t code);
// Stores an error (and returns -2 for the handler's caller).
std::int32_t mxfImpFail(MxfParseWork* w, std::int32_t code);

// One KLV: its full size, or -2 after an error was stored.
std::int64_t mxfKlvDispatch(const std::uint8_t* p, std::size_t available, MxfPartRec* rec, MxfParseWork* w);

std::int32_t mxfImpParseHpp(std::int32_t seqid, MxfImpModInfo* imp);
std::int32_t mxfImpParseFpp(std::int32_t seqid, MxfImpModInfo* imp);

// Value handlers of Part-local sets and the primer; the number of bytes consumed or -2.
std::int64_t mxfImpPrimer(const std::uint8_t* v, std::size_t len, MxfPartRec* rec, MxfParseWork* w);
std::int64_t mxfImpLocalItems(const std::uint8_t* v, std::size_t len, std::int32_t kind, MxfPartRec* rec,
                              MxfParseWork* w);
// Fills the local tag table with the item table's default tags.
void mxfImpDefaultTags(MxfParseWork* w);
