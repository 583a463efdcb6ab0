/*
 * Keeps a doubly linked list of caller-supplied pointers that is addressed by position. Positional
 * access goes through metaLLGetLinkedListCtnr, which asks metaLLPlanWalk for the shortest route
 * from either end or from the cached node. metaLLInsert and metaLLGetData move that cache and
 * metaLLDelete repairs it, so current and currentIndex must change together. A list has to go
 * through metaLLInit before other calls use it.
 */
#include "writer/metalib/meta_ll.h"

#include <cstdlib>

#include "writer/metalib/meta_lib.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_ll";

}  // namespace

// Overwrites the header without freeing anything, so a list that still holds nodes must be emptied
// with metaLLDeleteAll first.
std::int32_t metaLLInit(MetaLL* list, std::int32_t max) {
    if (!list) return -2;
    *list = MetaLL{nullptr, nullptr, nullptr, -1, 0, max, 0, nullptr};
    return 0;
}

std::int32_t metaLLGetSize(const MetaLL* list) {
    if (!list) return -1;
    if (list->size < 0) META_ERR("metaLLGetSize: size is minus", static_cast<std::uint32_t>(list->size), 0, 0);
    return list->size;
}

std::int32_t metaLLIsFull(const MetaLL* list) {
    if (!list) return 0;
    if (list->size < 0) {
        META_ERR("the size of linked list is minus", static_cast<std::uint32_t>(list->size), 0, 0);
        return 0;
    }
    if (list->max <= 0) return 0;
    if (list->size > list->max) {
        META_ERR("the size of linked list exceeds max!!", static_cast<std::uint32_t>(list->size),
                 static_cast<std::uint32_t>(list->max), 0);
        return 1;
    }
    return list->size == list->max ? 1 : 0;
}

std::int32_t metaLLInsert(MetaLL* list, void* data, std::int32_t index) {
    // An index equal to size is allowed and appends. The null test must come first because the
    // last test reads list->size.
    if (!list || !data || index < 0 || index > list->size) {
        META_ERR("error occured", 4, 0, 0);
        return -2;
    }
    if (metaLLIsFull(list)) return -3;
    auto* node = static_cast<MetaLLNode*>(xmlMemAlloc(sizeof(MetaLLNode)));
    if (!node) return -1;
    node->data = data;
    if (index == list->size) {
        node->next = nullptr;
        node->prev = list->last;
    } else {
        MetaLLNode* at = metaLLGetLinkedListCtnr(list, index);
        node->next = at;
        node->prev = at->prev;
    }
    if (node->prev) node->prev->next = node; else list->first = node;
    if (node->next) node->next->prev = node; else list->last = node;
    ++list->size;
    // Caching the new node also keeps currentIndex right, since an older cached node at or behind
    // index has just moved up by one.
    list->current = node;
    list->currentIndex = index;
    list->indexValid = 0;
    return 0;
}

MetaLLWalk metaLLPlanWalk(const MetaLL* list, std::int32_t index) {
    MetaLLWalk walk{MetaLLWalk::First, index};
    std::int32_t lastIndex = list->size - 1;
    // With size 10, index 6 gives 6 >= 3, so the walk starts at the last node with distance -3. A
    // cached index of 5 then wins with distance 1.
    if (index >= lastIndex - index) walk = {MetaLLWalk::Last, index - lastIndex};
    if (list->current && list->currentIndex >= 0 &&
        std::abs(index - list->currentIndex) < std::abs(walk.distance))
        walk = {MetaLLWalk::Cached, index - list->currentIndex};
    return walk;
}

MetaLLNode* metaLLGetLinkedListCtnr(MetaLL* list, std::int32_t index) {
    if (!list || index < 0 || index >= list->size) return nullptr;
    if (list->indexValid) {
        if (list->indexArray) return list->indexArray[index];
        list->indexValid = 0;
        META_ERR("metaLLGetLinkedListCtnr: array ptr null err", 0, 0, 0);
    }
    if (list->current && index == list->currentIndex) return list->current;
    MetaLLWalk walk = metaLLPlanWalk(list, index);
    MetaLLNode* node = walk.start == MetaLLWalk::First ? list->first
                       : walk.start == MetaLLWalk::Last ? list->last
                                                        : list->current;
    for (std::int32_t d = walk.distance; node && d > 0; --d) node = node->next;
    for (std::int32_t d = walk.distance; node && d < 0; ++d) node = node->prev;
    return node;
}

void* metaLLGetData(MetaLL* list, std::int32_t index) {
    MetaLLNode* node = metaLLGetLinkedListCtnr(list, index);
    if (!node) return nullptr;
    // The cache moves only after a successful lookup, so reading positions in rising order costs
    // one step per call.
    list->current = node;
    list->currentIndex = index;
    return node->data;
}

std::int32_t metaLLDelete(MetaLL* list, std::int32_t index, MetaLLFreeFn freeFn) {
    MetaLLNode* node = metaLLGetLinkedListCtnr(list, index);
    if (!node) {
        META_ERR("error occured", 4, 0, 0);
        return -2;
    }
    if (freeFn) freeFn(node->data);
    if (node->prev) node->prev->next = node->next; else list->first = node->next;
    if (node->next) node->next->prev = node->prev; else list->last = node->prev;
    if (node == list->current) {
        // The successor inherits the deleted position, so currentIndex stays valid unless the tail
        // was removed.
        list->current = node->next;
        if (!node->next) list->currentIndex = -1;
    } else if (list->current && index < list->currentIndex) {
        --list->currentIndex;
    }
    --list->size;
    list->indexValid = 0;
    xmlMemFree(node);
    return 0;
}

std::int32_t metaLLDeleteAll(MetaLL* list, MetaLLFreeFn freeFn) {
    if (!list) {
        META_ERR("error occured", 4, 0, 0);
        return -2;
    }
    // Removing position 0 each time avoids long walks; max is kept, so the emptied list can be
    // filled again.
    while (list->size > 0)
        if (metaLLDelete(list, 0, freeFn) != 0) return -1;
    if (list->indexArray) {
        xmlMemFree(list->indexArray);
        list->indexArray = nullptr;
    }
    list->indexValid = 0;
    return 0;
}
