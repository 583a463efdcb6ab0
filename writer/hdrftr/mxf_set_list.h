#pragma once
// Set lists of a header metadata area (strong references resolved, roles from the tree walk).

#include <cstddef>
#include <cstdint>

#include "writer/hdrftr/mehf_info.h"

// Reads a primer value into the list's dynamic tag table, reference tags and InstanceUID tags.
// 0, -40100 for a tag that a dynamic item took already, or -40121 for a malformed batch.
std::int32_t mxfReadPrimerTags(const std::uint8_t* value, std::size_t len, MxfSetList* list);

// Builds the list; the bytes covered, or -2 with the code in *code (-40121, -40101, -40200);
// -40100 in *code is a warning (unresolved reference, duplicated dynamic tag).
std::int64_t mxfMakeSetList(const std::uint8_t* area, std::size_t len, MxfSetList* list, std::int32_t* code);

// Address of the item's tag in the occurrence-th set of `role` (walk order) that has it, or null.
const std::uint8_t* mxfGetSetItem(std::int32_t role, std::int32_t itemId, std::int32_t occurrence,
                                  MxfSetList* list);

// Depth-first walk from the first set of `rootKind`; the callbacks see each set on entry and leave.
// 0, 1 when there is no such set, -2 for a set met twice or a stack beyond its room.
struct MxfWalkVisitor {
    virtual ~MxfWalkVisitor() = default;
    // false: do not descend into this set's references
    virtual bool enter(MxfSetList& list, std::int32_t index) = 0;
    virtual void leave(MxfSetList& list, std::int32_t index) = 0;
};
std::int32_t mxfWalkSets(MxfSetList* list, std::int32_t rootKind, MxfWalkVisitor& visitor);

// The DataDefinition class of a label: 1 timecode, 2 picture, 3 sound, 4 data, 5 other.
std::int32_t mxfDataDefinitionKind(const std::uint8_t* label16);
