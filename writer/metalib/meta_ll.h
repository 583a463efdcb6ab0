#pragma once
// Size-limited doubly linked list of the metadata records; nodes live in the shared pool.

#include <cstdint>

struct MetaLLNode {
    MetaLLNode* next;
    MetaLLNode* prev;
    void* data;
};

struct MetaLL {
    MetaLLNode* first;
    MetaLLNode* last;
    MetaLLNode* current;   // cached position of the last access
    std::int32_t currentIndex;  // -1 when none
    std::int32_t size;
    std::int32_t max;      // 0 or negative: no limit
    std::int32_t indexValid;
    MetaLLNode** indexArray;
};

using MetaLLFreeFn = void (*)(void* data);

// Where a positional lookup starts and how far it walks (negative: backwards).
struct MetaLLWalk {
    enum Start { First, Last, Cached } start;
    std::int32_t distance;
};

std::int32_t metaLLInit(MetaLL* list, std::int32_t max);
std::int32_t metaLLGetSize(const MetaLL* list);
std::int32_t metaLLIsFull(const MetaLL* list);
std::int32_t metaLLInsert(MetaLL* list, void* data, std::int32_t index);
MetaLLWalk metaLLPlanWalk(const MetaLL* list, std::int32_t index);
MetaLLNode* metaLLGetLinkedListCtnr(MetaLL* list, std::int32_t index);
void* metaLLGetData(MetaLL* list, std::int32_t index);
std::int32_t metaLLDelete(MetaLL* list, std::int32_t index, MetaLLFreeFn freeFn);
std::int32_t metaLLDeleteAll(MetaLL* list, MetaLLFreeFn freeFn);
