/*
 * Trims the change tables of a clip's metadata to what its duration and a caller's limit allow,
 * and keeps the EM counters in step with the KLV list. nrtDelExcessChgPoint is the main path: it
 * turns the duration into seconds, cuts the LTC list first, then the UMID and KLV lists, drops
 * tables left empty and recounts. A cut UMID or KLV list has its new last entry marked with an
 * over status unless that entry carries no value. nrtSetNumOfEm rebuilds counters and index from
 * the list and has to follow the removal of KLV entries, since the index points at them.
 */
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_nrt_keys.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_chglimit";
constexpr std::uint32_t kMaxKeptSeconds = 10800;
constexpr std::uint32_t kKlvExtra = 3;

// An all-0xFF value is what the detection code stores for an entry without a UMID value.
template <class E>
bool allFF(const E* e) {
    for (std::uint8_t b : e->value)
        if (b != 0xFF) return false;
    return true;
}

template <class E>
E* entryAt(NrtChgTable* t, std::uint32_t index, E** previous) {
    E* p = nullptr;
    E* e = static_cast<E*>(t->first);
    for (std::uint32_t i = 0; e && i < index; ++i) {
        p = e;
        e = e->next;
    }
    if (previous) *previous = p;
    return e;
}

// Deletes every entry after keep; true when something went.
template <class E, class Free>
bool cutAfter(NrtChgTable* t, E* keep, Free freeFn) {
    bool cut = false;
    // The loop ends only because freeFn unlinks the entry and so advances keep->next.
    while (keep && keep->next) {
        freeFn(t, keep, keep->next);
        cut = true;
    }
    return cut;
}

// keep must be at least 1, since keep - 1 is unsigned. With keep 3 and five entries, the last two
// are freed and the third gets the over status, or 1 if its value is all 0xFF.
template <class E, class Free>
bool limitUmid(NrtChgTable* t, std::uint32_t keep, std::uint32_t over, Free freeFn) {
    if (!t->first) return false;
    bool cut = false;
    if (t->count > keep) {
        E* last = entryAt<E>(t, keep - 1, nullptr);
        cut = cutAfter(t, last, freeFn);
        last->status = allFF(last) ? 1 : over;
    } else if (allFF(static_cast<E*>(t->last))) {
        static_cast<E*>(t->last)->status = 1;
    }
    return cut;
}

std::int32_t limitLtc(NrtMeta* meta, std::uint32_t m) {
    LtcChangeTable& t = meta->ltcChangeTable;
    if (t.count < 2) {
        // A one-frame clip may have a single LTC entry; others need a start and an end.
        if (!(meta->duration == 1 && t.count == 1)) return META_FAIL;
    }
    if (!t.last || t.last->status != 3) return META_FAIL;
    if (m <= 2) {
        if (t.count < 3) return META_OK;
        m = 3;
    }
    if (t.count <= m) return META_OK;
    LtcChange* end = t.first;
    for (std::uint32_t i = 1; i < m; ++i) end = end->next;
    // The closing entry must survive the cut, so entry m takes over its frame and value before the
    // tail is freed. With m = 5 and nine entries, the fifth becomes a copy of the ninth and the
    // fourth gets 6, the status that detection writes when the table is full.
    end->frameCount = t.last->frameCount;
    end->value = t.last->value;
    end->status = 3;
    if (end->prev) end->prev->status = 6;
    while (end->next) nrtFreeLtcChg(&t, end->next);
    META_TRACE("delchg:LTC Chg deleted", m, 0, 0, 0, 0);
    return META_CHANGED;
}

bool limitKlv(NrtChgTable* t, std::uint32_t keep) {
    if (!t->first) return false;
    auto freeFn = [](NrtChgTable* table, KlvPacket* p, KlvPacket* e) { nrtFreeKlvChg(table, p, e); };
    auto* last = static_cast<KlvPacket*>(t->last);
    if (t->count > keep) {
        last = entryAt<KlvPacket>(t, keep - 1, nullptr);
        cutAfter(t, last, freeFn);
        if (last->status != 1) last->status = 4;
        META_TRACE("delchg:Chg deleted", keep, 0, 0, 0, 0);
        META_TRACE("delchg:EM deleted", keep, 0, 0, 0, 0);
        return true;
    }
    // Nothing was cut, so an over mark on an entry whose key begins with 0 goes back to 1.
    if (last->status == 4 && last->key[0] == 0) last->status = 1;
    return false;
}

bool dropKlvBeyond(NrtChgTable* t, std::uint32_t duration) {
    bool dropped = false;
    KlvPacket* previous = nullptr;
    for (KlvPacket* e = static_cast<KlvPacket*>(t->first); e;) {
        // Read before the entry may be freed; previous moves on only past entries that stay,
        // because the free call needs the predecessor still linked.
        KlvPacket* next = e->next;
        if (e->frameCount >= duration) {
            nrtFreeKlvChg(t, previous, e);
            dropped = true;
        } else {
            previous = e;
        }
        e = next;
    }
    if (dropped) META_TRACE("EM duration over", duration, 0, 0, 0, 0);
    return dropped;
}

// A change table without entries is not kept.
bool emptyTable(const NrtChgTable* t) { return t && t->count == 0 && !t->first; }

void freeIfEmpty(NrtMeta* meta, NrtChgTable* t) {
    if (emptyTable(t)) nrtFreeChgTable(meta, t);
}
}  // namespace

// Returns 0 for anything that is no EM entry: null, no value, unknown key, or a value the kind
// lookup rejects.
std::uint32_t nrtKlvEntryEmKind(const KlvPacket* e) {
    if (!e || !e->value || e->length == 0) return 0;
    std::int32_t keyKind = metaGetEmKeyKind(e->key);
    if (keyKind <= 0) return 0;
    std::uint32_t kind = 0;
    if (nrtEmKindOfValue(keyKind, e->value, static_cast<std::int32_t>(e->length), &kind, true) != META_OK) return 0;
    return kind;
}

std::int32_t nrtDelEmptyChgTables(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    struct Slot {
        NrtChgTable* table;
        const char* error;
    } slots[] = {{meta->bodyUmidBasicChangeTable, "umid basic tbl del err"},
                 {meta->bodyUmidWhenChangeTable, "umid when tbl del err"},
                 {meta->bodyUmidWhereChangeTable, "umid where tbl del err"},
                 {meta->bodyUmidWhoChangeTable, "umid who tbl del err"},
                 {meta->klvPacketTable, "klv tbl del err"}};
    for (const Slot& s : slots) {
        NrtChgTable* t = s.table;
        // An empty KLV table stays when its reservedPtr is set.
        if (!emptyTable(t) || (t->kind == NRT_CHG_KLV && t->reservedPtr)) continue;
        if (nrtFreeChgTable(meta, t) != META_OK) META_ERR(s.error, t->kind, 0, 0);
    }
    if (meta->ltcChangeTable.count == 0) {
        META_ERR("LTC chg pnt nothing err", 0, 0, 0);
        return META_FAIL;
    }
    return META_OK;
}

std::int32_t nrtCleanKlvChgTable(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    NrtChgTable* t = meta->klvPacketTable;
    if (!t) return META_OK;
    KlvPacket* previous = nullptr;
    for (KlvPacket* e = static_cast<KlvPacket*>(t->first); e;) {
        KlvPacket* next = e->next;
        // Status 1 is kept only directly after a kept entry of status 2, where it marks the end of
        // a repeated packet.
        if (e->status == 1 && !(previous && previous->status == 2)) {
            nrtFreeKlvChg(t, previous, e);
        } else {
            previous = e;
        }
        e = next;
    }
    return nrtSetNumOfEm(meta);
}

std::int32_t nrtDelExcessChgPoint(NrtMeta* meta, std::uint32_t limit) {
    if (!meta) {
        META_ERR("error nrt_meta null", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (meta->duration == 0) {
        META_ERR("error duration null", 0, 0, 0);
        return META_INVALIDARG;
    }
    std::uint32_t fps = meta->ltcChangeTable.tcFps;
    if (fps != 24 && fps != 25 && fps != 30) return META_INVALIDARG;
    // For 1500 frames at 25 fps m is 60; a limit of 40 lowers it to 40.
    std::uint32_t m = meta->duration / fps;
    if (m > kMaxKeptSeconds) m = kMaxKeptSeconds;
    if (m > limit) m = limit;

    std::int32_t result = limitLtc(meta, m);
    if (result == META_FAIL) return META_FAIL;
    // A clip under one second has m = 0, and limitUmid would wrap on keep - 1.
    std::uint32_t keep = m == 0 ? 1 : m;
    bool changed = false;
    auto freeBasic = [](NrtChgTable* t, BodyUmidBasicChange* p, BodyUmidBasicChange* e) { nrtFreeUBasicChg(t, p, e); };
    auto freeWhen = [](NrtChgTable* t, BodyUmidWhenChange* p, BodyUmidWhenChange* e) { nrtFreeUWhenChg(t, p, e); };
    auto freeWreWho = [](NrtChgTable* t, BodyUmidWreWhoChange* p, BodyUmidWreWhoChange* e) {
        nrtFreeUWreWhoChg(t, p, e);
    };
    if (NrtChgTable* t = meta->bodyUmidBasicChangeTable)
        changed |= limitUmid<BodyUmidBasicChange>(t, keep, 3, freeBasic);
    if (NrtChgTable* t = meta->bodyUmidWhenChangeTable) {
        // Short clips keep at most two When entries. An empty table gives whenKeep 0 and is
        // skipped, which again avoids the wrap.
        std::uint32_t whenKeep = m <= 2 ? (t->count < 3 ? t->count : 2) : keep;
        if (whenKeep > 0) changed |= limitUmid<BodyUmidWhenChange>(t, whenKeep, 8, freeWhen);
    }
    for (NrtChgTable* t : {meta->bodyUmidWhereChangeTable, meta->bodyUmidWhoChangeTable})
        if (t) changed |= limitUmid<BodyUmidWreWhoChange>(t, keep, 3, freeWreWho);
    if (changed) {
        META_TRACE("delchg:Chg deleted", m, 0, 0, 0, 0);
        result = META_CHANGED;
    }
    bool emDeleted = false;
    if (NrtChgTable* t = meta->klvPacketTable) {
        emDeleted = limitKlv(t, m + kKlvExtra);
        emDeleted |= dropKlvBeyond(t, meta->duration);
        auto* last = static_cast<KlvPacket*>(t->last);
        // Status 2 means the packet is repeated on the next frame; an entry on the clip's last
        // frame has none, so it becomes a single occurrence, 3.
        if (last && last->frameCount == meta->duration - 1 && last->status == 2) last->status = 3;
    }
    for (NrtChgTable* t : {meta->bodyUmidBasicChangeTable, meta->bodyUmidWhenChangeTable,
                           meta->bodyUmidWhereChangeTable, meta->bodyUmidWhoChangeTable, meta->klvPacketTable})
        freeIfEmpty(meta, t);
    if (emDeleted) {
        nrtSetNumOfEm(meta);
        result = META_EM_OVER;
    }
    return result;
}

// Entries with an unknown key or no value are logged and passed over, not treated as failures; the
// counters are then rebuilt.
std::int32_t nrtSetEmKind(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    if (NrtChgTable* t = meta->klvPacketTable) {
        for (auto* e = static_cast<KlvPacket*>(t->first); e; e = e->next) {
            std::int32_t keyKind = metaGetEmKeyKind(e->key);
            if (keyKind <= 0) {
                metaDebugPrintf(kMetaModule, __LINE__, "Not EM KIND\n");
                continue;
            }
            if (!e->value || e->length == 0) {
                metaDebugPrintf(kMetaModule, __LINE__, "lenValue is NULL\n");
                continue;
            }
            std::uint32_t kind = 0;
            nrtEmKindOfValue(keyKind, e->value, static_cast<std::int32_t>(e->length), &kind);
        }
    }
    return nrtSetNumOfEm(meta);
}

std::int32_t nrtSetNumOfEm(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    std::memset(meta->emCount, 0, sizeof meta->emCount);
    std::memset(meta->emIndex, 0, sizeof meta->emIndex);
    NrtChgTable* t = meta->klvPacketTable;
    if (!t) return META_OK;
    std::uint32_t number = 0;
    KlvPacket* previous = nullptr;
    for (auto* e = static_cast<KlvPacket*>(t->first); e; previous = e, e = e->next, ++number) {
        // Each step-th entry is remembered with its predecessor and the counts before it, so a
        // lookup can start there instead of at the head. Entry 0 goes to slot 0, entry
        // kNrtEmBucketStep to slot 1; entries past the last slot are counted but not indexed.
        if (number % kNrtEmBucketStep == 0 && number < kNrtEmBucketStep * kNrtEmBuckets) {
            NrtEmBucket& b = meta->emIndex[number / kNrtEmBucketStep];
            b.before = previous;
            b.entry = e;
            std::memcpy(b.counts, meta->emCount, sizeof b.counts);
        }
        std::uint32_t kind = nrtKlvEntryEmKind(e);
        if (kind != 0 && meta->emCount[nrtEmCounterSlot(kind)] < INT16_MAX) ++meta->emCount[nrtEmCounterSlot(kind)];
    }
    // The walked length replaces the stored count.
    t->count = number;
    return META_OK;
}
