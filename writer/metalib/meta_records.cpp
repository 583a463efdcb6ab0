/*
 * Builds, links, searches and frees the in-memory records for the index, edit lists and disc
 * metadata. Clips, components and edit lists hang off an IdxIndex in doubly linked lists that own
 * their entries, while optional lookup tables point at the same entries by UMID. Allocation
 * finishes a record before linking it, so a failed call leaves the list as it was. Freeing unlinks
 * first, then releases what the record owns and adjusts the in-use counters. Records go back
 * through xmlMemFree, so any record attached by a caller must come from libxml2's matching
 * allocator.
 */
#include "writer/metalib/meta_records.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_blocks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

using metablocks::allocZero;
using metablocks::freeIf;

void freeMaterial(IdxMaterial* m) {
    if (!m) return;
    freeIf(m->file);
    xmlMemFree(m);
}

// Releases a clip's whole subtree: the three single materials, the audio chain, the extra files
// and the texts. Each loop saves next before freeing, because the node holding it is gone
// afterwards.
void freeClipInfo(IdxClipInfo* info) {
    if (!info) return;
    freeMaterial(info->video);
    freeMaterial(info->subStream);
    freeMaterial(info->rtMeta);
    for (IdxMaterial* a = info->audio; a;) {
        IdxMaterial* next = a->next;
        freeMaterial(a);
        a = next;
    }
    for (IdxFileEntry* f = info->files; f;) {
        IdxFileEntry* next = f->next;
        freeIf(f->file);
        xmlMemFree(f);
        f = next;
    }
    freeIf(info->file);
    freeIf(info->alias);
    xmlMemFree(info);
}

// Inserts e behind after, or at the front when after is null. With A and C linked and after = A, e
// takes C as next, C points back to e, and A.next becomes e. The successor is read before
// after->next is overwritten. after must already be in the list that head starts.
template <class E>
void linkAfter(E*& head, E* after, E* e) {
    e->prev = after;
    e->next = after ? after->next : head;
    if (e->next) e->next->prev = e;
    if (after)
        after->next = e;
    else
        head = e;
}

// Takes e out without freeing it. head moves only when e really is the first entry, so an entry
// that was never linked leaves the list unchanged.
template <class E>
void unlink(E*& head, E* e) {
    if (e->prev)
        e->prev->next = e->next;
    else if (head == e)
        head = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = e->next = nullptr;
}

// Shared by clips (kind 1) and components (kind 2). The entry is linked only once its info block
// exists, so a failure needs no unlinking and every entry made here has an info.
std::int32_t allocClipEntry(IdxClip*& head, IdxClip* after, IdxClip** out, std::uint32_t kind) {
    auto* e = allocZero<IdxClip>();
    if (!e) return META_OUTOFMEMORY;
    e->info = allocZero<IdxClipInfo>();
    if (!e->info) {
        xmlMemFree(e);
        return META_OUTOFMEMORY;
    }
    e->info->playable = 2;
    e->info->kind = kind;
    linkAfter(head, after, e);
    *out = e;
    return META_OK;
}

void freeClipEntry(IdxClip*& head, std::int32_t& inUse, IdxClip* e) {
    unlink(head, e);
    // An entry flagged as in use also counts in the index, so the counter drops with it but stops
    // at zero.
    if (e->useFlag && inUse > 0) --inUse;
    freeClipInfo(e->info);
    xmlMemFree(e);
}

void freeItemBlocks(IdxItemBlock* b) {
    while (b) {
        IdxItemBlock* next = b->next;
        freeIf(b->text);
        xmlMemFree(b);
        b = next;
    }
}

// The tables only borrow their entries, which the index lists own; hence no callback is passed for
// the node data, and just the nodes and the bucket array go.
void freeLookup(MetaLL*& table) {
    if (!table) return;
    for (int i = 0; i < kIdxLookupBuckets; ++i) metaLLDeleteAll(&table[i], nullptr);
    xmlMemFree(table);
    table = nullptr;
}

// Adds bytes 6 to 12 of the UMID and takes the remainder by the bucket count. Seven bytes reach at
// most 1785, so the sum cannot overflow. Whatever fills the tables must use the same formula, or
// lookupFind searches the wrong bucket.
int bucketOf(const std::uint8_t* umid22) {
    unsigned sum = 0;
    for (int i = 6; i <= 12; ++i) sum += umid22[i];
    return static_cast<int>(sum % kIdxLookupBuckets);
}

bool sameUmid(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kIdxUmidSize) == 0; }

// The lookup tables hold clip (or edit-list) entries, whose UMID is their first member.
void* lookupFind(MetaLL* table, const std::uint8_t* umid22, std::size_t umidOffset) {
    MetaLL* bucket = &table[bucketOf(umid22)];
    for (MetaLLNode* n = bucket->first; n; n = n->next) {
        const auto* u = static_cast<const std::uint8_t*>(n->data) + umidOffset;
        // Byte 6 is a cheap first test that skips the full compare for most entries that merely
        // share the bucket.
        if (u[6] == umid22[6] && sameUmid(u, umid22)) return n->data;
    }
    return nullptr;
}

// Compares the materials of one clip or component; META_FAIL when none matches.
std::int32_t matchMaterials(IdxClipInfo* info, const std::uint8_t* umid22, IdxMaterial** material,
                            IdxMaterial** audio) {
    if (!info) return META_FAIL;
    if (info->video && sameUmid(info->video->umid, umid22)) {
        *material = info->video;
        return META_FOUND_MATERIAL;
    }
    // Only an audio match also sets *audio, so a caller that wants to tell audio from video or
    // subStream must clear it beforehand.
    for (IdxMaterial* a = info->audio; a; a = a->next) {
        if (sameUmid(a->umid, umid22)) {
            *material = a;
            *audio = a;
            return META_FOUND_MATERIAL;
        }
    }
    if (info->subStream && sameUmid(info->subStream->umid, umid22)) {
        *material = info->subStream;
        return META_FOUND_MATERIAL;
    }
    return META_FAIL;
}

// Visits entries in list order and tests each entry's own UMID before its materials. onEntry is
// the result for a match on the entry itself; material and audio then keep their old values. A
// material match also returns the owning info, so the caller can reach the clip.
std::int32_t walkEntries(IdxClip* head, const std::uint8_t* umid22, std::int32_t onEntry, IdxClipInfo** info,
                         IdxMaterial** material, IdxMaterial** audio) {
    for (IdxClip* c = head; c; c = c->next) {
        if (sameUmid(c->umid, umid22)) {
            *info = c->info;
            return onEntry;
        }
        std::int32_t r = matchMaterials(c->info, umid22, material, audio);
        if (r != META_FAIL) {
            *info = c->info;
            return r;
        }
    }
    return META_FAIL;
}

}  // namespace

std::int32_t idxAllocIndex(IdxIndex** out) {
    if (!out) return META_INVALIDARG;
    *out = allocZero<IdxIndex>();
    return *out ? META_OK : META_OUTOFMEMORY;
}

// Each loop frees the current head, and unlink moves head to the next entry, so the loops end when
// the lists are empty. The entries go before the tables that refer to them.
std::int32_t idxFreeIndex(IdxIndex* index) {
    if (!index) return META_INVALIDARG;
    while (index->clips)
        if (idxFreeClip(index, index->clips) != META_OK) return META_FAIL;
    while (index->editlists)
        if (idxFreeEditlist(index, index->editlists) != META_OK) return META_FAIL;
    while (index->components)
        if (idxFreeComponent(index, index->components) != META_OK) return META_FAIL;
    freeLookup(index->clipLookup);
    freeLookup(index->editlistLookup);
    freeLookup(index->componentLookup);
    freeIf(index->clipTablePath);
    freeIf(index->editlistTablePath);
    freeIf(index->componentTablePath);
    freeIf(index->qarinIdRef);
    xmlMemFree(index);
    return META_OK;
}

std::int32_t idxAllocateClip(IdxIndex* index, IdxClip* after, IdxClip** out) {
    if (!index || !out) return META_INVALIDARG;
    return allocClipEntry(index->clips, after, out, 1);
}

std::int32_t idxAllocateComponent(IdxIndex* index, IdxComponent* after, IdxComponent** out) {
    if (!index || !out) return META_INVALIDARG;
    return allocClipEntry(index->components, after, out, 2);
}

// Creates an edit list with itemCount chained item blocks: 3 gives three blocks, 0 leaves items
// null.
std::int32_t idxAllocateEditList(IdxIndex* index, IdxEditlist* after, IdxEditlist** out, std::int32_t itemCount) {
    if (!index || !out || itemCount < 0) return META_INVALIDARG;
    auto* e = allocZero<IdxEditlist>();
    if (!e) return META_OUTOFMEMORY;
    // tail addresses the pointer to fill next, first e->items and then each block's next. The
    // chain is therefore valid after every step and can be freed whole if a later block fails.
    IdxItemBlock** tail = &e->items;
    for (std::int32_t i = 0; i < itemCount; ++i) {
        auto* b = allocZero<IdxItemBlock>();
        if (!b) {
            freeItemBlocks(e->items);
            xmlMemFree(e);
            return META_OUTOFMEMORY;
        }
        *tail = b;
        tail = &b->next;
    }
    e->itemCount = itemCount;
    linkAfter(index->editlists, after, e);
    *out = e;
    return META_OK;
}

std::int32_t idxFreeClip(IdxIndex* index, IdxClip* entry) {
    if (!index || !entry) return META_INVALIDARG;
    freeClipEntry(index->clips, index->clipsInUse, entry);
    return META_OK;
}

std::int32_t idxFreeComponent(IdxIndex* index, IdxComponent* entry) {
    if (!index || !entry) return META_INVALIDARG;
    freeClipEntry(index->components, index->componentsInUse, entry);
    return META_OK;
}

// The lookup table is not updated here, so an entry that editlistLookup still holds must be
// removed from it separately before the next search.
std::int32_t idxFreeEditlist(IdxIndex* index, IdxEditlist* entry) {
    if (!index || !entry) return META_INVALIDARG;
    unlink(index->editlists, entry);
    freeItemBlocks(entry->items);
    freeIf(entry->file);
    freeIf(entry->alias);
    for (IdxFileEntry* f = entry->files; f;) {
        IdxFileEntry* next = f->next;
        freeIf(f->file);
        xmlMemFree(f);
        f = next;
    }
    if (entry->useFlag && index->editlistsInUse > 0) --index->editlistsInUse;
    xmlMemFree(entry);
    return META_OK;
}

// The material comes back unattached. Once the caller hangs it on a clip's info, freeing that clip
// releases it too.
std::int32_t idxAllocateMedia(IdxMaterial** out) {
    if (!out) return META_INVALIDARG;
    *out = allocZero<IdxMaterial>();
    return *out ? META_OK : META_OUTOFMEMORY;
}

// Clears the flag on each entry and, for clips and components, the copy in its info, then zeroes
// the three counters so they agree with the flags. An entry without info ends the walk with
// META_FAIL before the counters are touched.
std::int32_t idxClearUseFlags(IdxIndex* index) {
    if (!index) return META_INVALIDARG;
    for (IdxClip* list : {index->clips, index->components}) {
        for (IdxClip* c = list; c; c = c->next) {
            if (!c->info) return META_FAIL;
            c->useFlag = 0;
            c->info->useFlag = 0;
        }
    }
    for (IdxEditlist* e = index->editlists; e; e = e->next) e->useFlag = 0;
    index->clipsInUse = index->editlistsInUse = index->componentsInUse = 0;
    return META_OK;
}

std::int32_t idxInsertEntry(SmiEditItem** head, SmiEditItem* after, SmiEditItem** out) {
    if (!head || !out) return META_INVALIDARG;
    auto* e = allocZero<SmiEditItem>();
    if (!e) return META_OUTOFMEMORY;
    linkAfter(*head, after, e);
    *out = e;
    return META_OK;
}

std::int32_t smiAllocEditlist(SmiEditlist** out) {
    if (!out) return META_INVALIDARG;
    auto* e = allocZero<SmiEditlist>();
    if (!e) return META_OUTOFMEMORY;
    // The slice list is embedded in the record, so it is initialised in place before anyone can
    // insert into it.
    metaLLInit(&e->slices, 0);
    *out = e;
    return META_OK;
}

namespace {

// Callback for metaLLDeleteAll: releases the texts of one slice and then the slice itself.
void freeSlice(void* p) {
    auto* s = static_cast<SmiSlice*>(p);
    for (char* t : s->texts) freeIf(t);
    xmlMemFree(s);
}

}  // namespace

// Takes the address of the caller's pointer and nulls it at the end, so a second call returns
// META_INVALIDARG instead of freeing twice.
std::int32_t smiFreeEditlist(SmiEditlist** out) {
    if (!out || !*out) return META_INVALIDARG;
    SmiEditlist* list = *out;
    for (SmiEditItem* i = list->items; i;) {
        SmiEditItem* next = i->next;
        freeIf(i->src);
        freeIf(i->type);
        freeIf(i->header);
        freeIf(i->level);
        freeIf(i->id);
        freeIf(i->title);
        freeIf(i->alt);
        freeIf(i->soundLevel);
        xmlMemFree(i);
        i = next;
    }
    metaLLDeleteAll(&list->slices, freeSlice);
    xmlMemFree(list);
    *out = nullptr;
    return META_OK;
}

// Accepts positions from 0 up to and including the current size: with 3 slices, 3 is valid and 4
// is refused. A full list gives META_WARNING before anything is allocated. After success the list
// holds the slice, so the caller must not free it separately.
std::int32_t smiAllocSlice(MetaLL* list, std::int32_t position, SmiSlice** out) {
    if (!list || !out || position < 0 || position > metaLLGetSize(list)) return META_INVALIDARG;
    if (metaLLIsFull(list)) return META_WARNING;
    auto* s = allocZero<SmiSlice>();
    if (!s) return META_OUTOFMEMORY;
    if (metaLLInsert(list, s, position) != 0) {
        xmlMemFree(s);
        return META_OUTOFMEMORY;
    }
    *out = s;
    return META_OK;
}

std::int32_t dmtAllocDiscMeta(DmtDiscMeta** out) {
    if (!out) return META_INVALIDARG;
    auto* d = allocZero<DmtDiscMeta>();
    if (!d) return META_OUTOFMEMORY;
    d->discMetaNamespaceVersion = 200;
    d->libNamespaceVersion = 200;
    *out = d;
    return META_OK;
}

// Passing nullptr as the second argument frees the subtitle and date chains from their heads. The
// caller's own pointer is not cleared and must not be used afterwards.
std::int32_t dmtFreeDiscMeta(DmtDiscMeta* meta) {
    if (!meta) return META_INVALIDARG;
    freeIf(meta->mainTitle);
    dmtFreeSubTitles(meta, nullptr);
    if (meta->discKeyFrame) dmtFreeKeyFrame(meta);
    dmtFreeUserDates(meta, nullptr);
    freeIf(meta->description);
    xmlMemFree(meta);
    return META_OK;
}

std::int32_t dmtAllocateTitle(DmtDiscMeta* meta) {
    return meta ? metablocks::allocSingleton(meta->mainTitle, kNrtTitleSize) : META_INVALIDARG;
}

std::int32_t dmtFreeTitle(DmtDiscMeta* meta) {
    return meta ? metablocks::freeSingleton(meta->mainTitle) : META_INVALIDARG;
}

std::int32_t dmtAllocKeyFrame(DmtDiscMeta* meta) {
    return meta ? metablocks::allocSingleton(meta->discKeyFrame) : META_INVALIDARG;
}

// The key frame owns its uri, which has to go before the block itself. META_FAIL means there was
// none to free.
std::int32_t dmtFreeKeyFrame(DmtDiscMeta* meta) {
    if (!meta) return META_INVALIDARG;
    if (!meta->discKeyFrame) return META_FAIL;
    freeIf(meta->discKeyFrame->uri);
    xmlMemFree(meta->discKeyFrame);
    meta->discKeyFrame = nullptr;
    return META_OK;
}

namespace {

// The overloads release only the texts of a node; freeNodesAfter picks one by node type and frees
// the node itself.
void freeNode(DmtSubTitle* s) { freeIf(s->title); }
void freeNode(DmtUserDate* d) {
    freeIf(d->type);
    freeIf(d->value);
}

// Frees the nodes of a chain that follow after, or the whole chain from head.
template <class Node>
void freeNodesAfter(Node*& head, Node* after) {
    // link is a reference to the pointer that leads into the doomed part, so nulling it at the end
    // cuts the chain in the right place. For A, B, C with after = A, B and C are freed and A.next
    // becomes null; with after null, head does.
    Node*& link = after ? after->next : head;
    for (Node* n = link; n;) {
        Node* next = n->next;
        freeNode(n);
        xmlMemFree(n);
        n = next;
    }
    link = nullptr;
}

}  // namespace

std::int32_t dmtFreeSubTitles(DmtDiscMeta* meta, DmtSubTitle* after) {
    if (!meta) return META_INVALIDARG;
    freeNodesAfter(meta->subTitle, after);
    return META_OK;
}

std::int32_t dmtFreeUserDates(DmtDiscMeta* meta, DmtUserDate* after) {
    if (!meta) return META_INVALIDARG;
    freeNodesAfter(meta->userSpecificDate, after);
    return META_OK;
}

// Reads "major" or "major.minor" and writes the outputs only when the whole text is valid. Empty
// text, a leading sign or space, a dot without digits and trailing characters give META_FAIL.
std::int32_t metaParseVersionText(const char* text, std::int32_t* major, std::int32_t* minor) {
    if (!text || !major || !minor) return META_INVALIDARG;
    std::int32_t a = 0, b = 0, digits = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return META_FAIL;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Testing before the multiply keeps the value at 999999 or below, so the 32-bit integer
        // cannot overflow.
        if (a > 99999) return META_FAIL;
        a = a * 10 + (*p - '0');
    }
    if (*p == '.') {
        ++p;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (b > 99999) return META_FAIL;
            b = b * 10 + (*p - '0');
        }
        if (digits == 0) return META_FAIL;
        // A single minor digit counts as tenths: "1.2" gives minor 20, the same as "1.20", while
        // "1.02" gives 2. Without a dot the minor stays 0.
        if (digits == 1) b *= 10;
    }
    if (*p != '\0') return META_FAIL;
    *major = a;
    *minor = b;
    return META_OK;
}

// Searches clips first and then components, so a clip wins when both carry the UMID.
std::int32_t idxFindByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxClipInfo** info, IdxMaterial** material,
                           IdxMaterial** audio) {
    if (!index || !umid22 || !info || !material || !audio) return META_INVALIDARG;
    // Once a clip table exists it decides alone: a miss does not fall back to the lists, materials
    // are not compared, and material and audio stay unwritten. Entries must therefore be in the
    // tables to be found.
    if (index->clipLookup) {
        if (auto* c = static_cast<IdxClip*>(lookupFind(index->clipLookup, umid22, offsetof(IdxClip, umid)))) {
            *info = c->info;
            return META_FOUND;
        }
        if (index->componentLookup) {
            if (auto* c =
                    static_cast<IdxClip*>(lookupFind(index->componentLookup, umid22, offsetof(IdxClip, umid)))) {
                *info = c->info;
                return META_FOUND_COMPONENT;
            }
        }
        return META_FAIL;
    }
    std::int32_t r = walkEntries(index->clips, umid22, META_FOUND, info, material, audio);
    if (r != META_FAIL) return r;
    return walkEntries(index->components, umid22, META_FOUND_COMPONENT, info, material, audio);
}

std::int32_t idxFindEditlistByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxEditlist** out) {
    if (!index || !umid22 || !out) return META_INVALIDARG;
    // As with clips, an existing table is final, and the list is walked only when there is none.
    if (index->editlistLookup) {
        auto* e =
            static_cast<IdxEditlist*>(lookupFind(index->editlistLookup, umid22, offsetof(IdxEditlist, umid)));
        if (!e) return META_FAIL;
        *out = e;
        return META_FOUND;
    }
    for (IdxEditlist* e = index->editlists; e; e = e->next) {
        if (sameUmid(e->umid, umid22)) {
            *out = e;
            return META_FOUND;
        }
    }
    return META_FAIL;
}

// Walks the component list even when a component table exists, so it can also match a component's
// materials and report META_FOUND_MATERIAL.
std::int32_t idxFindComponentByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxClipInfo** info,
                                    IdxMaterial** material, IdxMaterial** audio) {
    if (!index || !umid22 || !info || !material || !audio) return META_INVALIDARG;
    return walkEntries(index->components, umid22, META_FOUND_COMPONENT, info, material, audio);
}
