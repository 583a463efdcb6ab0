#pragma once
// Pool blocks of the metadata records: cleared allocation and the singleton blocks that hang off
// a record by one pointer.

#include <cstdint>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_result.h"

namespace metablocks {

inline void freeIf(void* p) {
    if (p) xmlMemFree(p);
}

template <class T>
T* allocZero() {
    return static_cast<T*>(metaAllocZero(sizeof(T)));
}

// A block of size bytes in an empty slot; META_FAIL when one is there.
template <class T>
std::int32_t allocSingleton(T*& slot, std::uint32_t size = sizeof(T)) {
    if (slot) return META_FAIL;
    slot = static_cast<T*>(metaAllocZero(size));
    return slot ? META_OK : META_OUTOFMEMORY;
}

// META_FAIL when the slot is empty.
template <class T>
std::int32_t freeSingleton(T*& slot) {
    if (!slot) return META_FAIL;
    xmlMemFree(slot);
    slot = nullptr;
    return META_OK;
}

}  // namespace metablocks
