#pragma once
// A parsed edit list against the index: resolved clips, audio maps, frame rates, merged items,
// slices, the platform's restrictions, reference ids and video codecs.

#include <cstdint>

#include "writer/metalib/meta_records.h"

std::int32_t idxParseEditListPostProcess(IdxEditlist* entry, IdxIndex* index, SmiEditlist* list);
std::int32_t idxCheckEdlPlatformRestriction(IdxEditlist* entry);
std::int32_t idxSmiEditItemIsCombinable(const SmiEditItem* item, const SmiEditItem* next);
std::int32_t idxCombineEditItem(SmiEditItem* item, SmiEditItem* next, IdxEditlist* entry);
std::int32_t idxMergeEditItems(IdxEditlist* entry);
std::int32_t idxMergeEditListComponent(IdxEditlist* entry);
// Marks the items whose channel map takes every channel of their clip in order: such an item is
// the whole clip (when it also takes its video and metastream) or all of its audio.
std::int32_t smiSetEditItemAllChFlag(SmiEditlist* list);
