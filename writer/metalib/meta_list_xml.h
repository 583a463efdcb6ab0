#pragma once
// The alias list, disc metadata and SMIL edit-list documents of the index, disc metadata and
// edit-list records.

#include <cstdint>

#include "writer/metalib/meta_records.h"

// buffer null with size 0 measures. META_OK, META_INVALIDARG, META_FAIL (no 32-character index
// identifier) or META_OUTOFMEMORY (the buffer then starts with NUL, length 0).
std::int32_t alstSrlzAliasList(char* buffer, std::int32_t size, IdxIndex* index, std::int32_t* outLength);

// Versions ×100; INT32_MAX means the stored one; explicit versions are stored after a write.
std::int32_t dmtSrlzDiscmetaWithVersion(char* buffer, std::int32_t size, DmtDiscMeta* meta,
                                        std::int32_t* outLength, std::int32_t discMetaVersion,
                                        std::int32_t libVersion);

// umid22: bytes 10..31 of the edit list's own basic UMID.
std::int32_t smiSrlzEditlist(char* buffer, std::int32_t size, SmiEditlist* list, const std::uint8_t* umid22,
                             std::int32_t* outLength);

// Attribute list of one edit item (switches: 2 on, 1 off); its length, or -1 when it does not fit.
std::int32_t smiSrlzEditItemAttr(const SmiEditItem* item, char* destination, std::int32_t room,
                                 std::int32_t titleAltId, std::int32_t soundLevel);
