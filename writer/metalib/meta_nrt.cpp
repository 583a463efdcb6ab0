/*
 * Builds and releases the NrtMeta tree, a root block whose pointers lead to single blocks,
 * position-addressed lists, plain chains and typed change tables. The alloc functions attach a
 * block to its slot, list or chain, or hand it back through an out pointer. The free functions
 * release what a block owns before the block itself. nrtCreateNrtMeta assembles a starting tree
 * from these functions, and nrtFreeNrtMeta takes a whole tree down. Absent parts are null
 * pointers, which is why the root must start out zeroed. Allocation failures are logged through
 * outOfMemory and returned as META_OUTOFMEMORY.
 */
#include "writer/metalib/meta_nrt.h"

#include <cstring>

#include "writer/metalib/meta_blocks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_nrt";

}  // namespace

// Passes an allocation failure on as null, so the result must be tested before use.
void* metaAllocZero(std::uint32_t size) {
    void* p = xmlMemAlloc(size);
    if (p) std::memset(p, 0, size);
    return p;
}

// Copies length bytes and adds a terminator: length 5 takes 6 bytes with the zero at index 5. With
// length 0 the text pointer is not read, so it may be null, and the result is an empty string.
char* metaAllocText(const char* text, std::uint32_t length) {
    auto* p = static_cast<char*>(xmlMemAlloc(length + 1u));
    if (!p) return nullptr;
    if (length) std::memcpy(p, text, length);
    p[length] = '\0';
    return p;
}

namespace {

using metablocks::allocZero;
using metablocks::freeIf;
using metablocks::freeSingleton;

// Logs and returns the code in one step so that callers can write a single return. The logged
// function and line are those of this helper.
std::int32_t outOfMemory() {
    xmlDebugLogError(kMetaModule, __func__, __LINE__, "Out of Memory error");
    return META_OUTOFMEMORY;
}

// Appends a cleared (or, for the entries the record leaves raw, uncleared) block of size bytes
// at a list position.
template <class T>
std::int32_t listInsert(MetaLL* list, std::int32_t position, T** out, bool clear) {
    if (!list || !out) return META_INVALIDARG;
    // Position may equal the size, so a list of 3 entries accepts 0 to 3.
    if (position < 0 || position > metaLLGetSize(list)) return META_INVALIDARG;
    // A full list gives the same result as exhausted memory, so callers cannot tell the two apart
    // from the code alone.
    if (metaLLIsFull(list)) return outOfMemory();
    // An uncleared entry holds leftover bytes, so its caller must set the fields before anything
    // reads them.
    T* entry = clear ? allocZero<T>() : static_cast<T*>(xmlMemAlloc(sizeof(T)));
    if (!entry) return outOfMemory();
    if (metaLLInsert(list, entry, position) != META_OK) {
        // The list did not take the entry, so it still belongs to this function and has to be
        // released here.
        xmlMemFree(entry);
        return outOfMemory();
    }
    *out = entry;
    return META_OK;
}

// Serves as a list callback: it receives the stored record, while metaLLDelete releases the list
// node that pointed to it.
void freeCdlSop(void* p) {
    auto* node = static_cast<CdlSopNode*>(p);
    for (char* d : node->description) freeIf(d);
    xmlMemFree(node);
}

void freeCdlSat(void* p) {
    auto* node = static_cast<CdlSatNode*>(p);
    for (char* d : node->description) freeIf(d);
    xmlMemFree(node);
}

void freeCdlCorrection(void* p) {
    auto* c = static_cast<CdlCorrection*>(p);
    for (char* d : c->description) freeIf(d);
    freeIf(c->inputDescription);
    freeIf(c->viewingDescription);
    freeIf(c->id);
    // Both lists are embedded in the correction, so they have to be emptied before its block is
    // released.
    metaLLDeleteAll(&c->sopNodes, freeCdlSop);
    metaLLDeleteAll(&c->satNodes, freeCdlSat);
    xmlMemFree(c);
}

// The items own no further blocks, so xmlMemFree itself can be their callback; the group goes last
// because it contains the list header.
void freeAcqGroup(void* p) {
    auto* g = static_cast<AcqGroup*>(p);
    metaLLDeleteAll(&g->items, xmlMemFree);
    xmlMemFree(g);
}

void freeVideoRecPort(void* p) { xmlMemFree(p); }

// Releases a whole chain of entries that own nothing else. The owner's head pointer is left as it
// was, so the owner must be released or reset afterwards.
template <class E>
void freeChain(E* e) {
    while (e) {
        // The link is read before the entry is released, because the entry's memory may not be
        // touched afterwards.
        E* next = e->next;
        xmlMemFree(e);
        e = next;
    }
}

// A packet owns a separate value block, which is why packets cannot go through freeChain.
void freeKlvEntry(KlvPacket* e) {
    freeIf(e->value);
    xmlMemFree(e);
}

// Unlinks entry (which must follow previous, or be first) from a singly linked change table.
template <class E>
bool unlinkEntry(NrtChgTable* table, E* previous, E* entry) {
    // The neighbour is checked before anything changes, so a wrong previous leaves the table
    // intact. The entry itself is not released, which lets nrtMoveKlvChg link it in again.
    if (previous) {
        if (previous->next != entry) return false;
        previous->next = entry->next;
    } else {
        if (table->first != entry) return false;
        table->first = entry->next;
    }
    // Removing the tail makes previous the new tail, which is null when the table becomes empty.
    if (table->last == entry) table->last = previous;
    // The guard keeps the unsigned count from wrapping below zero.
    if (table->count) --table->count;
    return true;
}

// Links an entry behind after, or at the front when after is null. It does not check that after
// belongs to this table, so the caller must ensure it.
template <class E>
std::int32_t linkAfter(NrtChgTable* table, E* after, E* entry) {
    if (after) {
        entry->next = after->next;
        after->next = entry;
    } else {
        entry->next = static_cast<E*>(table->first);
        table->first = entry;
    }
    // One test covers both ways of getting a new tail: after was the tail, or the table was empty
    // and both pointers are null. A front insert into a filled table compares a non-null last with
    // null and leaves the tail alone.
    if (table->last == after) table->last = entry;
    ++table->count;
    return META_OK;
}

// Gives the caller a zeroed entry that is already linked and counted; on failure neither the table
// nor *out changes.
template <class E>
std::int32_t allocChg(NrtChgTable* table, E* after, E** out) {
    if (!table || !out) return META_INVALIDARG;
    E* entry = allocZero<E>();
    if (!entry) return outOfMemory();
    linkAfter(table, after, entry);
    *out = entry;
    return META_OK;
}

// The chain has no back links, so the caller supplies the preceding entry, or null for the first
// one. Suitable only for entries without blocks of their own.
template <class E>
std::int32_t freeChg(NrtChgTable* table, E* previous, E* entry) {
    if (!table || !entry) return META_INVALIDARG;
    if (!unlinkEntry(table, previous, entry)) return META_INVALIDARG;
    xmlMemFree(entry);
    return META_OK;
}

// Returns the address of the root's pointer rather than its value, so callers can read, fill or
// clear the slot. A new kind needs a case here and in freeChgEntries.
NrtChgTable** chgSlot(NrtMeta* meta, std::uint32_t kind) {
    switch (kind) {
    case NRT_CHG_BASIC: return &meta->bodyUmidBasicChangeTable;
    case NRT_CHG_WHEN: return &meta->bodyUmidWhenChangeTable;
    case NRT_CHG_WHERE: return &meta->bodyUmidWhereChangeTable;
    case NRT_CHG_WHO: return &meta->bodyUmidWhoChangeTable;
    case NRT_CHG_KLV: return &meta->klvPacketTable;
    default: return nullptr;
    }
}

void freeChgEntries(NrtChgTable* table) {
    // The table stores its head untyped, so kind decides which entry type's next field is
    // followed. A kind that does not match the entries would read the link from the wrong type.
    switch (table->kind) {
    case NRT_CHG_BASIC: freeChain(static_cast<BodyUmidBasicChange*>(table->first)); break;
    case NRT_CHG_WHEN: freeChain(static_cast<BodyUmidWhenChange*>(table->first)); break;
    case NRT_CHG_WHERE:
    case NRT_CHG_WHO: freeChain(static_cast<BodyUmidWreWhoChange*>(table->first)); break;
    case NRT_CHG_KLV:
        for (auto* e = static_cast<KlvPacket*>(table->first); e;) {
            KlvPacket* next = e->next;
            freeKlvEntry(e);
            e = next;
        }
        break;
    default: break;
    }
    // Head, tail and count are reset together so that no pointer to a released entry remains in
    // the table.
    table->first = table->last = nullptr;
    table->count = 0;
}

// Adds the log line to the shared helper and passes its other results through. The size argument
// serves slots whose block is not one T, such as the title text.
template <class T>
std::int32_t allocSingleton(T*& slot, std::uint32_t size = sizeof(T)) {
    const std::int32_t r = metablocks::allocSingleton(slot, size);
    return r == META_OUTOFMEMORY ? outOfMemory() : r;
}

// Shared by device, camera and lens. The slot is taken by reference so that the root's own pointer
// is cleared, and an empty slot gives META_FAIL.
std::int32_t freeEquipment(NrtEquipment*& slot) {
    if (!slot) return META_FAIL;
    freeChain(slot->firstElement);
    xmlMemFree(slot);
    slot = nullptr;
    return META_OK;
}

// Keeps an existing list block and re-initialises it; its old entries are freed first, since a
// bare header reset would lose them in the pool.
std::int32_t allocListBlock(MetaLL*& slot, std::int32_t max, MetaLLFreeFn fn) {
    if (!slot) {
        slot = allocZero<MetaLL>();
        if (!slot) return outOfMemory();
    } else {
        metaLLDeleteAll(slot, fn);
    }
    // Initialising also matters for a new zeroed block: it sets the limit and puts currentIndex at
    // -1, where zero would mean the first position.
    return metaLLInit(slot, max);
}

// Entries go first because the header is the only way to reach them.
std::int32_t freeListBlock(MetaLL*& slot, MetaLLFreeFn fn) {
    if (!slot) return META_FAIL;
    metaLLDeleteAll(slot, fn);
    xmlMemFree(slot);
    slot = nullptr;
    return META_OK;
}

}  // namespace

std::int32_t nrtAllocNrtMeta(NrtMeta** out) {
    if (!out) return META_INVALIDARG;
    auto* meta = allocZero<NrtMeta>();
    if (!meta) return outOfMemory();
    // These are the fields that do not start at zero. The pointers stay null, which nrtFreeNrtMeta
    // relies on to skip absent parts.
    meta->nrtNamespaceVersion = 200;
    meta->libNamespaceVersion = 200;
    meta->ltcChangeTable.ltc720pValid = 2;
    meta->ltcFlagChangeFrame = -1;
    *out = meta;
    return META_OK;
}

// Takes down every attached part and then the root, so afterwards the caller's pointer and those
// into the tree are invalid. A part added to NrtMeta needs its release here, before the last
// xmlMemFree.
std::int32_t nrtFreeNrtMeta(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    for (LtcChange* e = meta->ltcChangeTable.first; e;) {
        LtcChange* next = e->next;
        xmlMemFree(e);
        e = next;
    }
    freeIf(meta->lastUpdateElement);
    freeIf(meta->typicalUbit);
    freeIf(meta->keyFrame);
    // Runs over the kinds as consecutive numbers and dereferences chgSlot's result directly, so
    // each number in this range must have a slot.
    for (std::uint32_t kind = NRT_CHG_BASIC; kind <= NRT_CHG_KLV; ++kind) {
        NrtChgTable* table = *chgSlot(meta, kind);
        if (table) nrtFreeChgTable(meta, table);
    }
    if (meta->videoFormat) nrtFreeVideoFormat(meta);
    if (meta->audioFormat) nrtFreeAudioFormat(meta);
    freeChain(meta->subStream);
    if (meta->extCamera) nrtFreeExtCamera(meta);
    if (meta->device) freeEquipment(meta->device);
    if (meta->camera) freeEquipment(meta->camera);
    if (meta->lens) freeEquipment(meta->lens);
    freeIf(meta->title);
    freeIf(meta->creator);
    freeIf(meta->description);
    freeIf(meta->gps);
    freeIf(meta->recordingMode);
    if (meta->acquisitionRecord) nrtFreeAcquisitionRecord(meta);
    freeIf(meta->stereoscopic3D);
    freeIf(meta->originalMaterial);
    // The callback must match the entry type: flat records take xmlMemFree, while extended
    // contents may own a collection and need their own function.
    if (meta->relevantFiles) freeListBlock(meta->relevantFiles, xmlMemFree);
    freeIf(meta->planningMetadataRef);
    if (meta->userDescriptiveMetadata) freeListBlock(meta->userDescriptiveMetadata, xmlMemFree);
    nrtFreeNrtFrameInfoGrp(meta);
    nrtFreeNrtFrameInfoTcIns(meta);
    if (meta->extendedContents) freeListBlock(meta->extendedContents, nrtFreeNrtExtXmlContent);
    xmlMemFree(meta);
    return META_OK;
}

// Builds the root and the requested parts; withVideo 0 and channels 2 give only an audio format
// with numOfChannel 2. If a later step fails, *out already holds the partly built tree, which the
// caller can release with nrtFreeNrtMeta.
std::int32_t nrtCreateNrtMeta(NrtMeta** out, std::int32_t withVideo, std::int32_t channels) {
    if (!out || withVideo < 0 || withVideo > 1 || channels < 0 || channels > kNrtAudioPorts) return META_INVALIDARG;
    std::int32_t r = nrtAllocNrtMeta(out);
    if (r != META_OK) return r;
    NrtMeta* meta = *out;
    if (withVideo) {
        // The format has to exist first, because the port list and the layout pointer are inside
        // it.
        if ((r = nrtAllocVideoFormat(meta)) != META_OK) return r;
        VideoRecPort* port = nullptr;
        if ((r = nrtAllocVideoRecPort(&meta->videoFormat->videoRecPort, &port)) != META_OK) return r;
        if ((r = nrtAllocVideoLayout(&meta->videoFormat->videoLayout)) != META_OK) return r;
    }
    if (channels) {
        if ((r = nrtAllocAudioFormat(meta)) != META_OK) return r;
        meta->audioFormat->numOfChannel = static_cast<std::uint32_t>(channels);
    }
    if (withVideo) {
        SubStream* sub = nullptr;
        if ((r = nrtAllocSubStream(meta, nullptr, &sub)) != META_OK) return r;
    }
    return META_OK;
}

// Replaces the slot's pointer without releasing an old text, so the slot should be empty on entry.
std::int32_t nrtAllocLastUpdate(char** slot) {
    if (!slot) return META_INVALIDARG;
    auto* text = static_cast<char*>(metaAllocZero(kNrtLastUpdateSize));
    if (!text) return outOfMemory();
    *slot = text;
    return META_OK;
}

std::int32_t nrtAllocLtcChg(LtcChangeTable* table, LtcChange* after, LtcChange** out) {
    if (!table || !out) return META_INVALIDARG;
    auto* e = allocZero<LtcChange>();
    if (!e) return outOfMemory();
    // This suits both cases: a null after means the front, where an entry has no predecessor.
    e->prev = after;
    if (after) {
        e->next = after->next;
        after->next = e;
    } else {
        e->next = table->first;
        table->first = e;
    }
    // Completes the back link. Inserting N after A in the table A, B sets B's prev to N; without a
    // successor N becomes the tail instead.
    if (e->next)
        e->next->prev = e;
    else
        table->last = e;
    ++table->count;
    *out = e;
    return META_OK;
}

// The entry carries its own back link, so no previous argument is needed. Membership is not
// checked, and the entry must belong to the given table.
std::int32_t nrtFreeLtcChg(LtcChangeTable* table, LtcChange* entry) {
    if (!table || !entry) return META_INVALIDARG;
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        table->first = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    else
        table->last = entry->prev;
    if (table->count) --table->count;
    xmlMemFree(entry);
    return META_OK;
}

// Creates a detached table; it joins a root only when out is one of the root's slots. The kind set
// here later selects the entry type and slot during release.
std::int32_t nrtAllocChgTable(NrtChgTable** out, std::uint32_t kind) {
    if (!out || kind < NRT_CHG_BASIC || kind > NRT_CHG_KLV) return META_INVALIDARG;
    auto* t = allocZero<NrtChgTable>();
    if (!t) return outOfMemory();
    t->kind = kind;
    t->status = 2;
    *out = t;
    return META_OK;
}

std::int32_t nrtFreeChgTable(NrtMeta* meta, NrtChgTable* table) {
    if (!meta || !table) return META_INVALIDARG;
    NrtChgTable** slot = chgSlot(meta, table->kind);
    // An unknown kind ends here with nothing released, since the type of the entries could not be
    // told.
    if (!slot) return META_FAIL;
    freeChgEntries(table);
    freeIf(table->klvChgStatus);
    // The slot is cleared only when it holds this very table, so releasing a detached table leaves
    // the attached one in place.
    if (*slot == table) *slot = nullptr;
    xmlMemFree(table);
    return META_OK;
}

// Fills the four UMID slots first and the packet table last. After a failure the tables made so
// far stay attached to the root and are released with it.
std::int32_t nrtAllocUmidChgTables(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    for (std::uint32_t kind = NRT_CHG_BASIC; kind <= NRT_CHG_WHO; ++kind) {
        if (nrtAllocChgTable(chgSlot(meta, kind), kind) != META_OK) {
            xmlDebugLogError(kMetaModule, __func__, __LINE__, "Allocate Error");
            return META_OUTOFMEMORY;
        }
    }
    // An existing packet table is kept with its entries and marked 1, while a newly made one is
    // marked 2 below.
    if (meta->klvPacketTable) {
        meta->klvPacketTable->created = 1;
        return META_OK;
    }
    if (nrtAllocChgTable(&meta->klvPacketTable, NRT_CHG_KLV) != META_OK) {
        xmlDebugLogError(kMetaModule, __func__, __LINE__, "Allocate Error");
        return META_OUTOFMEMORY;
    }
    meta->klvPacketTable->created = 2;
    return META_OK;
}

std::int32_t nrtAllocUBasicChg(NrtChgTable* table, BodyUmidBasicChange* after, BodyUmidBasicChange** out) {
    return allocChg(table, after, out);
}

std::int32_t nrtAllocUWhenChg(NrtChgTable* table, BodyUmidWhenChange* after, BodyUmidWhenChange** out) {
    return allocChg(table, after, out);
}

std::int32_t nrtAllocUWreWhoChg(NrtChgTable* table, BodyUmidWreWhoChange* after, BodyUmidWreWhoChange** out,
                                std::uint32_t kind) {
    // Checked before allocation, so a bad kind leaves the table unchanged. The entry stores its
    // own kind because two tables share this entry type.
    if (kind < 1 || kind > 2) return META_INVALIDARG;
    std::int32_t r = allocChg(table, after, out);
    if (r == META_OK) (*out)->kind = kind;
    return r;
}

std::int32_t nrtFreeUBasicChg(NrtChgTable* table, BodyUmidBasicChange* previous, BodyUmidBasicChange* entry) {
    return freeChg(table, previous, entry);
}

std::int32_t nrtFreeUWhenChg(NrtChgTable* table, BodyUmidWhenChange* previous, BodyUmidWhenChange* entry) {
    return freeChg(table, previous, entry);
}

std::int32_t nrtFreeUWreWhoChg(NrtChgTable* table, BodyUmidWreWhoChange* previous, BodyUmidWreWhoChange* entry) {
    return freeChg(table, previous, entry);
}

// The packet starts zeroed; a value block attached to it later becomes the packet's own and is
// released with it.
std::int32_t nrtAllocKlvChg(NrtChgTable* table, KlvPacket* after, KlvPacket** out) {
    return allocChg(table, after, out);
}

// Takes the packet out and links it in behind after, or at the front for null; the count ends as
// it began. In A, B, C, moving B with previous A and after C gives A, C, B, and B becomes the
// tail.
std::int32_t nrtMoveKlvChg(NrtChgTable* table, KlvPacket* previous, KlvPacket* entry, KlvPacket* after) {
    // A packet cannot follow itself: once unlinked it would be joined to its own next pointer and
    // lost from the table.
    if (!table || !entry || after == entry) return META_INVALIDARG;
    if (!unlinkEntry(table, previous, entry)) return META_INVALIDARG;
    return linkAfter(table, after, entry);
}

std::int32_t nrtFreeKlvChg(NrtChgTable* table, KlvPacket* previous, KlvPacket* entry) {
    if (!table || !entry) return META_INVALIDARG;
    if (!unlinkEntry(table, previous, entry)) return META_INVALIDARG;
    freeKlvEntry(entry);
    return META_OK;
}

std::int32_t nrtAllocNrtKlvChgStatus(NrtChgTable* table) {
    if (!table) return META_INVALIDARG;
    // Other kinds have no status block, so the call succeeds without doing anything.
    if (table->kind != NRT_CHG_KLV) return META_OK;
    if (!table->klvChgStatus) {
        table->klvChgStatus = static_cast<std::uint8_t*>(xmlMemAlloc(kNrtKlvChgStatusSize));
        if (!table->klvChgStatus) return outOfMemory();
    }
    // Clears new and reused blocks alike, so a repeated call works as a reset.
    std::memset(table->klvChgStatus, 0, kNrtKlvChgStatusSize);
    return META_OK;
}

std::int32_t nrtFreeNrtKlvChgStatus(NrtChgTable* table) {
    if (!table) return META_INVALIDARG;
    if (table->kind != NRT_CHG_KLV) return META_OK;
    freeIf(table->klvChgStatus);
    table->klvChgStatus = nullptr;
    return META_OK;
}

// A repeated call keeps the block, with its layout and frame-rate parts, and only empties the port
// list.
std::int32_t nrtAllocVideoFormat(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    if (!meta->videoFormat) {
        meta->videoFormat = allocZero<VideoFormat>();
        if (!meta->videoFormat) return outOfMemory();
    } else {
        // The old ports must be released before metaLLInit, which would drop the pointers to them.
        metaLLDeleteAll(&meta->videoFormat->videoRecPort, freeVideoRecPort);
    }
    return metaLLInit(&meta->videoFormat->videoRecPort, 2);
}

std::int32_t nrtFreeVideoFormat(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    VideoFormat* f = meta->videoFormat;
    if (!f) return META_FAIL;
    metaLLDeleteAll(&f->videoRecPort, freeVideoRecPort);
    // The layout's two parts are reachable only through it, so they go before the layout.
    if (VideoLayout* l = f->videoLayout) {
        freeIf(l->pullDownSetting);
        freeIf(l->pixelAspect);
        xmlMemFree(l);
    }
    freeIf(f->captureFps);
    freeIf(f->recFps);
    xmlMemFree(f);
    meta->videoFormat = nullptr;
    return META_OK;
}

// Appends at the end. In a list set up by nrtAllocVideoFormat, a third port is refused because the
// limit is 2.
std::int32_t nrtAllocVideoRecPort(MetaLL* list, VideoRecPort** out) {
    if (!list) return META_INVALIDARG;
    return listInsert(list, metaLLGetSize(list), out, true);
}

// Writes *out even on failure, where it becomes null, and does not release a block it pointed to
// before.
std::int32_t nrtAllocVideoLayout(VideoLayout** out) {
    if (!out) return META_INVALIDARG;
    *out = allocZero<VideoLayout>();
    return *out ? META_OK : outOfMemory();
}

std::int32_t nrtAllocPullDownSetting(PullDownSetting** out) {
    if (!out) return META_INVALIDARG;
    *out = allocZero<PullDownSetting>();
    return *out ? META_OK : outOfMemory();
}

std::int32_t nrtAllocAudioFormat(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    return allocSingleton(meta->audioFormat);
}

std::int32_t nrtFreeAudioFormat(NrtMeta* meta) { return meta ? freeSingleton(meta->audioFormat) : META_INVALIDARG; }

// Inserts behind after, or at the head of the root's chain when after is null. There is no tail
// pointer or count to maintain.
std::int32_t nrtAllocSubStream(NrtMeta* meta, SubStream* after, SubStream** out) {
    if (!meta || !out) return META_INVALIDARG;
    auto* s = allocZero<SubStream>();
    if (!s) return outOfMemory();
    if (after) {
        s->next = after->next;
        after->next = s;
    } else {
        s->next = meta->subStream;
        meta->subStream = s;
    }
    *out = s;
    return META_OK;
}

std::int32_t nrtAllocExtCamera(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    return allocSingleton(meta->extCamera);
}

std::int32_t nrtFreeExtCamera(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    if (!meta->extCamera) return META_FAIL;
    freeChain(meta->extCamera->firstElement);
    xmlMemFree(meta->extCamera);
    meta->extCamera = nullptr;
    return META_OK;
}

namespace {

// Works for owners that keep their chain in firstElement, here ExtCamera and NrtEquipment. A null
// after puts the zeroed element first.
template <class Owner, class E>
std::int32_t allocChainAfter(Owner* owner, E* after, E** out) {
    if (!owner || !out) return META_INVALIDARG;
    E* e = allocZero<E>();
    if (!e) return outOfMemory();
    if (after) {
        e->next = after->next;
        after->next = e;
    } else {
        e->next = owner->firstElement;
        owner->firstElement = e;
    }
    *out = e;
    return META_OK;
}

// Removes the element behind previous, or the first one when previous is null; META_FAIL means
// there was none.
template <class Owner>
std::int32_t freeChainAfter(Owner* owner, decltype(owner->firstElement) previous) {
    if (!owner) return META_INVALIDARG;
    // A reference to the link makes both cases one: in A, B, C with previous A it is A's next, so
    // B is released and A then points to C.
    auto*& link = previous ? previous->next : owner->firstElement;
    auto* e = link;
    if (!e) return META_FAIL;
    link = e->next;
    xmlMemFree(e);
    return META_OK;
}

}  // namespace

std::int32_t nrtAllocCamElement(ExtCamera* camera, CamElement* after, CamElement** out) {
    return allocChainAfter(camera, after, out);
}

std::int32_t nrtFreeCamElement(ExtCamera* camera, CamElement* previous) { return freeChainAfter(camera, previous); }

std::int32_t nrtAllocDevice(NrtMeta* meta) { return meta ? allocSingleton(meta->device) : META_INVALIDARG; }
std::int32_t nrtFreeDevice(NrtMeta* meta) { return meta ? freeEquipment(meta->device) : META_INVALIDARG; }
std::int32_t nrtAllocCamera(NrtMeta* meta) { return meta ? allocSingleton(meta->camera) : META_INVALIDARG; }
std::int32_t nrtFreeCamera(NrtMeta* meta) { return meta ? freeEquipment(meta->camera) : META_INVALIDARG; }
std::int32_t nrtAllocLens(NrtMeta* meta) { return meta ? allocSingleton(meta->lens) : META_INVALIDARG; }
std::int32_t nrtFreeLens(NrtMeta* meta) { return meta ? freeEquipment(meta->lens) : META_INVALIDARG; }

std::int32_t nrtAllocElement(NrtEquipment* equipment, NrtElement* after, NrtElement** out) {
    return allocChainAfter(equipment, after, out);
}

std::int32_t nrtFreeElement(NrtEquipment* equipment, NrtElement* previous) {
    return freeChainAfter(equipment, previous);
}

std::int32_t nrtAllocTitle(NrtMeta* meta) { return meta ? allocSingleton(meta->title, kNrtTitleSize) : META_INVALIDARG; }

std::int32_t nrtFreeTitle(NrtMeta* meta) { return meta ? freeSingleton(meta->title) : META_INVALIDARG; }

std::int32_t nrtAllocRecordingMode(NrtMeta* meta) {
    return meta ? allocSingleton(meta->recordingMode) : META_INVALIDARG;
}

std::int32_t nrtFreeRecordingMode(NrtMeta* meta) {
    return meta ? freeSingleton(meta->recordingMode) : META_INVALIDARG;
}

// A repeated call keeps the record but empties both lists before they are initialised again.
std::int32_t nrtAllocAcquisitionRecord(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    if (!meta->acquisitionRecord) {
        meta->acquisitionRecord = allocZero<AcquisitionRecord>();
        if (!meta->acquisitionRecord) return outOfMemory();
    } else {
        metaLLDeleteAll(&meta->acquisitionRecord->packages, xmlMemFree);
        metaLLDeleteAll(&meta->acquisitionRecord->groups, freeAcqGroup);
    }
    metaLLInit(&meta->acquisitionRecord->packages, kNrtPackageMax);
    return metaLLInit(&meta->acquisitionRecord->groups, kNrtGroupMax);
}

std::int32_t nrtFreeAcquisitionRecord(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    AcquisitionRecord* a = meta->acquisitionRecord;
    if (!a) return META_FAIL;
    metaLLDeleteAll(&a->packages, xmlMemFree);
    // Groups need freeAcqGroup because each holds a list of items.
    metaLLDeleteAll(&a->groups, freeAcqGroup);
    xmlMemFree(a);
    meta->acquisitionRecord = nullptr;
    return META_OK;
}

std::int32_t nrtAllocPackage(MetaLL* list, std::int32_t position, AcqPackage** out) {
    return listInsert(list, position, out, true);
}

std::int32_t nrtAllocGroup(MetaLL* list, std::int32_t position, AcqGroup** out) {
    std::int32_t r = listInsert(list, position, out, true);
    // The zeroed items header is not ready yet: its max of 0 would mean no limit, and its
    // currentIndex would be 0 instead of -1.
    if (r == META_OK) metaLLInit(&(*out)->items, kNrtItemMax);
    return r;
}

// The item comes back uncleared, so the caller must fill it in. The list is normally a group's
// items, which nrtAllocGroup has prepared.
std::int32_t nrtAllocItem(MetaLL* list, std::int32_t position, AcqItem** out) {
    return listInsert(list, position, out, false);
}

// Turns the list's error code into META_INVALIDARG; a position outside the list also writes an
// error line from metaLLDelete.
std::int32_t nrtDelPackage(MetaLL* list, std::int32_t position) {
    if (!list) return META_INVALIDARG;
    return metaLLDelete(list, position, xmlMemFree) == 0 ? META_OK : META_INVALIDARG;
}

std::int32_t nrtDelGroup(MetaLL* list, std::int32_t position) {
    if (!list) return META_INVALIDARG;
    return metaLLDelete(list, position, freeAcqGroup) == 0 ? META_OK : META_INVALIDARG;
}

// Calling it again empties the existing list and keeps its header block, so pointers to the header
// stay valid but those to entries do not.
std::int32_t nrtAllocRelevantFiles(NrtMeta* meta) {
    return meta ? allocListBlock(meta->relevantFiles, kNrtRelatedToMax, xmlMemFree) : META_INVALIDARG;
}

std::int32_t nrtFreeRelevantFiles(NrtMeta* meta) {
    return meta ? freeListBlock(meta->relevantFiles, xmlMemFree) : META_INVALIDARG;
}

std::int32_t nrtAllocRelatedTo(MetaLL* list, std::int32_t position, RelatedTo** out) {
    return listInsert(list, position, out, false);
}

std::int32_t nrtAllocUserDescMeta(NrtMeta* meta) {
    return meta ? allocListBlock(meta->userDescriptiveMetadata, kNrtMetaMax, xmlMemFree) : META_INVALIDARG;
}

std::int32_t nrtFreeUserDescMeta(NrtMeta* meta) {
    return meta ? freeListBlock(meta->userDescriptiveMetadata, xmlMemFree) : META_INVALIDARG;
}

std::int32_t nrtAllocMeta(MetaLL* list, std::int32_t position, UserMeta** out) {
    return listInsert(list, position, out, false);
}

std::int32_t nrtAllocExtendedContents(NrtMeta* meta) {
    return meta ? allocListBlock(meta->extendedContents, kNrtExtContentMax, nrtFreeNrtExtXmlContent) : META_INVALIDARG;
}

std::int32_t nrtFreeExtendedContents(NrtMeta* meta) {
    return meta ? freeListBlock(meta->extendedContents, nrtFreeNrtExtXmlContent) : META_INVALIDARG;
}

std::int32_t nrtAllocExtXmlContent(MetaLL* list, std::int32_t position, ExtXmlContent** out) {
    return listInsert(list, position, out, true);
}

std::int32_t nrtDelExtXmlContent(MetaLL* list, std::int32_t position) {
    if (!list) return META_INVALIDARG;
    return metaLLDelete(list, position, nrtFreeNrtExtXmlContent) == 0 ? META_OK : META_INVALIDARG;
}

// Takes an untyped pointer so that it can serve as a list callback. The collection is released
// only for kind 1; with other kinds just the content block goes.
void nrtFreeNrtExtXmlContent(void* content) {
    if (!content) return;
    auto* c = static_cast<ExtXmlContent*>(content);
    if (c->kind == 1 && c->collection) nrtFreeCdlCollection(c->collection);
    xmlMemFree(c);
}

// The new collection is not attached to anything. The caller owns it until it is stored in a
// content entry of kind 1.
std::int32_t nrtAllocCdlCollection(CdlCollection** out) {
    if (!out) return META_INVALIDARG;
    auto* c = allocZero<CdlCollection>();
    if (!c) return outOfMemory();
    metaLLInit(&c->corrections, kCdlCorrectionMax);
    *out = c;
    return META_OK;
}

// Corrections are released through freeCdlCorrection, which in turn empties their node lists, so
// one call takes down the whole subtree.
void nrtFreeCdlCollection(CdlCollection* c) {
    if (!c) return;
    for (char* d : c->description) freeIf(d);
    freeIf(c->inputDescription);
    freeIf(c->viewingDescription);
    metaLLDeleteAll(&c->corrections, freeCdlCorrection);
    xmlMemFree(c);
}

std::int32_t nrtAllocCdlCorrection(CdlCollection* collection, CdlCorrection** out) {
    if (!collection) return META_INVALIDARG;
    std::int32_t r = listInsert(&collection->corrections, metaLLGetSize(&collection->corrections), out, true);
    if (r != META_OK) return r;
    // Each correction holds at most one node of either sort, so a second nrtAllocCdlSopNode or
    // nrtAllocCdlSatNode call on it returns the out-of-memory code.
    metaLLInit(&(*out)->sopNodes, 1);
    metaLLInit(&(*out)->satNodes, 1);
    return META_OK;
}

std::int32_t nrtAllocCdlSopNode(CdlCorrection* correction, CdlSopNode** out) {
    if (!correction) return META_INVALIDARG;
    return listInsert(&correction->sopNodes, metaLLGetSize(&correction->sopNodes), out, true);
}

std::int32_t nrtAllocCdlSatNode(CdlCorrection* correction, CdlSatNode** out) {
    if (!correction) return META_INVALIDARG;
    return listInsert(&correction->satNodes, metaLLGetSize(&correction->satNodes), out, true);
}

// Succeeds even when nothing is attached, unlike the free functions that answer an empty slot with
// META_FAIL. Clearing the pointer makes a repeated call harmless.
std::int32_t nrtFreeNrtFrameInfoGrp(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    freeIf(meta->frameInfoGrp);
    meta->frameInfoGrp = nullptr;
    return META_OK;
}

std::int32_t nrtFreeNrtFrameInfoTcIns(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    freeIf(meta->frameInfoTcIns);
    meta->frameInfoTcIns = nullptr;
    return META_OK;
}
