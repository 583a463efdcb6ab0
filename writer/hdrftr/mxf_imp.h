#pragma once
// Import side internals: KLV dispatch, partition pack areas, header metadata passes.

#include <cstddef>
#include <cstdint>

#include "writer/hdrftr/mehf_info.h"

// Keeps the first error; a later warning replaces an earlier one, except -40002, which is only
// stored when nothing is stored yet.
void mxfImpSetCode(MxfParseWork* w, std::int32_t code);
// Stores an error (and returns -2 for the handler's caller).
std::int32_t mxfImpFail(MxfParseWork* w, std::int32_t code);
// The same, naming the item refused: its value (its first 18 bytes are kept, its length whole) or
// its absence (v null).
std::int32_t mxfImpFailItem(MxfParseWork* w, std::int32_t code, std::int32_t id, const std::uint8_t* v,
                            std::size_t len);
// The bytes of the refused item's value that the work record keeps.
std::size_t mxfImpRefusedBytes(const MxfParseWork& w);
// The element name of an item the import refuses, empty when it has none here.
const char* mxfImpItemName(std::int32_t id);
// The batches the new headers copy from the source (count, element size, elements).
bool mxfImpIsBatchItem(std::int32_t id);

// One KLV: its full size, or -2 after an error was stored.
std::int64_t mxfKlvDispatch(const std::uint8_t* p, std::size_t available, MxfPartRec* rec, MxfParseWork* w);

std::int32_t mxfImpParseHpp(std::int32_t seqid, MxfImpModInfo* imp);
std::int32_t mxfImpParseFpp(std::int32_t seqid, MxfImpModInfo* imp);

// The material type byte that UMID kind 2 asks of the source's material package UMID: 0x08 for
// clip-wrapped audio (format kind 2), 0x0D for every other clip.
inline std::uint8_t mxfSourceMaterialType(std::int32_t formatKind) { return formatKind == 2 ? 0x08 : 0x0D; }

// Value handlers of local sets and the primer; the number of bytes consumed or -2.
std::int64_t mxfImpPrimer(const std::uint8_t* v, std::size_t len, MxfPartRec* rec, MxfParseWork* w);
std::int64_t mxfImpLocalItems(const std::uint8_t* v, std::size_t len, std::int32_t kind, MxfPartRec* rec,
                              MxfParseWork* w);
// Fills the local tag table with the item table's default tags.
void mxfImpDefaultTags(MxfParseWork* w);

// The partition pack's OperationalPattern (113) or EssenceContainers (114) read from a set value.
std::int32_t mxfImpPackField(std::int32_t id, const std::uint8_t* v, std::size_t len, MxfPartRec* rec,
                             MxfParseWork* w);
// A Preface EssenceContainers batch with the pack's count and size whose labels are all the pack's.
bool mxfImpSameContainers(const std::uint8_t* v, std::size_t len, const MxfPartRec* rec);

// Header metadata passes (kinds 2, 4 and 5) over the source area (general: the general area).
std::int32_t mxfImpParseHdrMtdIdx(std::int32_t seqid, MxfImpModInfo* imp);
std::int32_t mxfImpParseFtrMtdIdx(std::int32_t seqid, MxfImpModInfo* imp, const MehfClipParam* param);
std::int32_t mxfImpParseGenMtdIdx(std::int32_t seqid, MxfImpModInfo* imp, const MehfClipParam* param);

// Index table behind the header metadata: bytes consumed or -2.
std::int64_t mxfImpParseIndex(const std::uint8_t* p, std::size_t indexBytes, std::size_t available,
                              MxfPartRec* rec, MxfParseWork* w);

// End of every pass: audio layout, results, codec checks.
void mxfImpAudioLayout(MxfPartRec* rec, MxfParseWork* w);
void mxfImpSetMxfImpHmResult(MxfPartRec* rec, MxfParseWork* w);
void mxfImpCodecChecks(MxfPartRec* rec, MxfParseWork* w);
std::int32_t mxfImpGeneralConsistency(const MxfPartRec* rec, const MehfClipParam* param);

// Save decision.
void mxfImpCountSet(std::int32_t role, std::uint32_t len, const std::uint8_t* value, std::int32_t codec,
                    MxfParseWork* w);
std::int32_t mxfImpResultJudgeSaveMetadata(MxfParseWork* w);
