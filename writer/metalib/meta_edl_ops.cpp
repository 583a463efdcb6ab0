/*
 * Checks a parsed edit list's time kinds against the frame rate, halves 720p frame counts and cuts
 * the timeline into slices over which the same items play. smiGenerateSlice ties most of the state
 * together: it sets the list's audio channel count, builds the slices through addToSlice and
 * fillEntry, then runs smiSetComponentRefCh, which relies on that count. The 720p step changes the
 * items in place, so slices reflect whatever times the items hold when they are generated. The two
 * resolution functions return 0 on failure instead of a META_ code.
 */
#include "writer/metalib/meta_edl_ops.h"

#include <algorithm>
#include <cstring>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_edl_ops";

// Bounds the list walks that count their steps, so that a list linked into a ring still ends.
constexpr int kMaxEntries = 1 << 16;

// Frees one slice for metaLLDeleteAll. The texts belong to the slice and go first, because the
// array that holds them lies inside it. The item pointers refer to the edit list's own items and
// are left alone.
void freeSlice(void* p) {
    auto* s = static_cast<SmiSlice*>(p);
    for (char* t : s->texts)
        if (t) xmlMemFree(t);
    xmlMemFree(s);
}

// Kinds 6 to 8 carry frame counts that the 720p step divides by two; kinds 3 to 5 are relabelled
// to them by adding 3.
bool halvedKind(std::uint32_t kind) { return kind >= 6 && kind <= 8; }

// Rates 5 and 6 accept a kind from 3 to 5 as well as its counterpart three higher. Rates without a
// case, 10 to 13 among them, suit no kind, so smiCheckSmiTtype warns on the first item.
bool kindSuits(std::uint32_t kind, std::int32_t fps) {
    switch (fps) {
    case 2: case 7: return kind == 3;
    case 3: case 8: return kind == 4 || kind == 5;
    case 4: case 9: return kind == 2;
    case 5: return kind == 3 || kind == 6;
    case 6: return kind == 4 || kind == 5 || kind == 7 || kind == 8;
    default: return false;
    }
}

// One past the last frame: an item at 60 lasting 90 ends at 150 and does not overlap one that
// begins at 150.
std::uint32_t itemEnd(const SmiEditItem& it) { return it.begin + it.duration; }

// Channels count from 1, so 0 means that none is mapped.
std::int32_t highestMappedChannel(const SmiEditItem& it) {
    std::int32_t high = 0;
    for (int n = 1; n <= 8; ++n)
        if (it.channelMap[n - 1]) high = n;
    return high;
}

// The slice's begin and end must be set before this runs, as the source position and edge marks
// are worked out from them.
void fillEntry(SmiSliceEntry& e, std::uint32_t kindBit, const SmiEditItem& it, const SmiSlice& s) {
    e.kindBit = kindBit;
    e.clipKind = it.clipInfo ? it.clipInfo->kind : 0;
    e.flags = it.flags;
    e.clipNumber = it.clipInfo ? it.clipInfo->number : 0;
    // An item that begins at 60 with clipBegin 500 has, in a slice beginning at 100, the source
    // start 500 + 100 - 60 = 540.
    e.sourceStart = it.clipBegin + s.begin - it.begin;
    // 2 means yes and 1 no: an item from 60 to 150 gets first 1 and last 2 in the slice from 100
    // to 150.
    e.first = it.begin == s.begin ? 2 : 1;
    e.last = itemEnd(it) == s.end ? 2 : 1;
    e.clipInfo = it.clipInfo;
    e.level = it.soundLevel ? *it.soundLevel : SmiSoundLevel{2, 0, 0};
}

// Adds one item's entries to the slice; false when a channel is taken twice.
bool addToSlice(SmiSlice& s, const SmiEditItem& it) {
    // The bit is claimed before the entry is filled, so a second item on the same channel is
    // refused instead of overwriting the first.
    auto take = [&s, &it](int index, std::uint32_t bit) {
        if (s.mask & bit) return false;
        s.mask |= bit;
        fillEntry(s.entries[index], bit, it, s);
        return true;
    };
    if ((it.flags & SMI_FLAG_VIDEO) && !take(SMI_SLICE_VIDEO, SMI_FLAG_VIDEO)) return false;
    if ((it.flags & SMI_FLAG_METASTREAM) && !take(SMI_SLICE_METASTREAM, SMI_FLAG_METASTREAM)) return false;
    for (int n = 1; n <= 8; ++n)
        if (it.channelMap[n - 1] && !take(n - 1, 1u << (n - 1))) return false;
    return true;
}

}  // namespace

std::int32_t smiCheckSmiTtype(const SmiEditItem* items, std::int32_t fps) {
    if (fps < 2 || fps > 13) {
        META_ERR("idxIsExec720pEncodeFps error", static_cast<std::uint32_t>(fps), 0, 0);
        return META_INVALIDARG;
    }
    int n = 0;
    for (const SmiEditItem* it = items; it && n < kMaxEntries; it = it->next, ++n)
        if (!kindSuits(it->clipBeginKind, fps) || !kindSuits(it->clipEndKind, fps) || !kindSuits(it->beginKind, fps))
            return META_WARNING;
    return 0;
}

// Changes items only at rates 5 and 6. Run it once per list: halved values keep their kind, so a
// second run would halve them again.
std::int32_t smi720pEncodeFrame(SmiEditItem* items, std::int32_t fps) {
    if (!items) {
        META_ERR("par err.", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (fps < 2 || fps > 13) {
        META_ERR("idxIsExec720pEncodeFps error", static_cast<std::uint32_t>(fps), 0, 0);
        return META_FAIL;
    }
    if (fps != 5 && fps != 6) return 0;
    int n = 0;
    // All items are checked before one is changed, so an odd value, which halving would truncate,
    // leaves the list as it was.
    for (const SmiEditItem* it = items; it && n < kMaxEntries; it = it->next, ++n) {
        const char* odd = nullptr;
        if (halvedKind(it->clipBeginKind) && it->duration % 2) odd = "s720e dur chk NG";
        else if (halvedKind(it->clipBeginKind) && it->clipBegin % 2) odd = "s720e cb chk NG";
        else if (halvedKind(it->clipEndKind) && it->clipEnd % 2) odd = "s720e ce chk NG";
        else if (halvedKind(it->beginKind) && it->begin % 2) odd = "s720e b chk NG";
        if (odd) {
            META_TRACE(odd, 0, 0, 0, 0, 0);
            return META_WARNING;
        }
    }
    // A value of 120 in kind 7 becomes 60 and stays kind 7; 50 in kind 4 stays 50 and becomes kind
    // 7.
    auto convert = [](std::uint32_t& frames, std::uint32_t& kind) {
        if (halvedKind(kind)) frames /= 2;
        else if (kind >= 3 && kind <= 5) kind += 3;
    };
    n = 0;
    for (SmiEditItem* it = items; it && n < kMaxEntries; it = it->next, ++n) {
        // The duration has no kind of its own and follows clipBeginKind. It must come before
        // convert raises that kind, or a kind 3 item would pass for kind 6 and lose half its
        // length.
        if (halvedKind(it->clipBeginKind)) it->duration /= 2;
        convert(it->clipBegin, it->clipBeginKind);
        convert(it->clipEnd, it->clipEndKind);
        convert(it->begin, it->beginKind);
    }
    return 0;
}

std::int32_t smiTransClipListDur(std::uint32_t* duration, std::uint32_t kind) {
    if (!duration) {
        META_ERR("smiTransClipListDur par err.", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (halvedKind(kind)) *duration /= 2;
    return 0;
}

std::int32_t smiSetSoundLevelCore(SmiEditItem* item, std::uint32_t unit, std::int32_t whole, std::int32_t hundredths) {
    if (!item) return META_INVALIDARG;
    // A dB level between -1 and 0 keeps its sign in the hundredths; elsewhere the whole part has it.
    const bool fraction = hundredths >= 0 ? hundredths <= 99 : unit == 2 && whole == 0 && hundredths >= -99;
    // Unit 2 with 0 and -50 is -0.5 dB, and with -3 and 25 it is -3.25 dB. Unit 1 takes no
    // negative part. A refused value also removes the level the item had, and fillEntry then uses
    // its default.
    bool ok = fraction && ((unit == 1 && whole >= 0 && whole <= 999) || (unit == 2 && whole >= -999 && whole <= 999));
    if (!ok) {
        if (item->soundLevel) xmlMemFree(item->soundLevel);
        item->soundLevel = nullptr;
        return META_INVALIDARG;
    }
    if (!item->soundLevel) {
        item->soundLevel = static_cast<SmiSoundLevel*>(xmlMemAlloc(sizeof(SmiSoundLevel)));
        if (!item->soundLevel) return META_OUTOFMEMORY;
    }
    *item->soundLevel = {unit, whole, hundredths};
    return 0;
}

std::int32_t edlGetVideoResolution(const SmiEditItem* item) {
    if (!item) return metaDebugPrintf(kMetaModule, __LINE__, "edlGetVideoResolution data err. item is null."), 0;
    if (!item->clipInfo) return metaDebugPrintf(kMetaModule, __LINE__, "edlGetVideoResolution data err. clip is null."), 0;
    const IdxMaterial* v = item->clipInfo->video;
    if (!v) return metaDebugPrintf(kMetaModule, __LINE__, "edlGetVideoResolution data err. video is null."), 0;
    return metaGetLineClass(static_cast<std::int32_t>(v->codec), static_cast<std::int32_t>(item->clipInfo->fps));
}

// Returns 1 for the same line class or when there is nothing to compare, 2 for a different one and
// 0 on error. The reference is the first item whose clip is of kind 1 and has video.
std::int32_t edlIsEdlVideoResolutionMixed(const SmiEditlist* list, const SmiEditItem* item) {
    if (!list) return metaDebugPrintf(kMetaModule, __LINE__, "edlIsEdlVideoResolutionMixed par err. editlist is null."), 0;
    if (!list->items || !item)
        return metaDebugPrintf(kMetaModule, __LINE__, "edlIsEdlVideoResolutionMixed par err. edititemtable is null."), 0;
    const SmiEditItem* first = nullptr;
    int n = 0;
    for (const SmiEditItem* it = list->items; it && n < kMaxEntries && !first; it = it->next, ++n)
        if (it->clipInfo && it->clipInfo->kind == 1 && it->clipInfo->video) first = it;
    if (!first || !item->clipInfo || !item->clipInfo->video) return 1;
    std::int32_t a = edlGetVideoResolution(first), b = edlGetVideoResolution(item);
    if (!a || !b) {
        metaDebugPrintf(kMetaModule, __LINE__, "edlGetVideoResolution err return. code[%d].", a ? b : a);
        return 0;
    }
    return a == b ? 1 : 2;
}

std::int32_t smiSetComponentRefCh(SmiEditlist* list) {
    if (!list) return META_INVALIDARG;
    std::memset(list->componentCh, 0, sizeof list->componentCh);
    if (!list->items) {
        metaDebugPrintf(kMetaModule, __LINE__, "** first clip is null .... component ch %d", 0);
        return META_INVALIDARG;
    }
    bool component = false;
    std::uint8_t clipUsed[8] = {};
    int n = 0;
    for (const SmiEditItem* it = list->items; it && n < kMaxEntries; it = it->next, ++n) {
        std::uint32_t kind = it->clipInfo ? it->clipInfo->kind : 0;
        for (int c = 0; c < 8; ++c) {
            if (!it->channelMap[c]) continue;
            if (kind == 2) list->componentCh[c] = 1;
            if (kind == 1) clipUsed[c] = 1;
        }
        component = component || kind == 2;
    }
    // Without a kind 2 item, the channels that kind 1 clips leave free are marked: with
    // audioChannels 4 and clips on channels 1 and 2, channels 3 and 4 are set and
    // smiGetComponentRefChBits gives 12.
    if (!component)
        for (std::uint32_t c = 0; c < list->audioChannels && c < 8; ++c) list->componentCh[c] = clipUsed[c] ? 0 : 1;
    for (int c = 0; c < 8; ++c)
        if (list->componentCh[c]) {
            metaDebugPrintf(kMetaModule, __LINE__, "** component ch %d", c + 1);
            break;
        }
    return 0;
}

std::uint32_t smiGetComponentRefChBits(const SmiEditlist* list) {
    std::uint32_t bits = 0;
    if (!list) return 0;
    for (int c = 0; c < 8; ++c)
        if (list->componentCh[c]) bits |= 1u << c;
    return bits;
}

// Sweeps the timeline from 0, ending each slice at the nearest item start or end. Items from 0 to
// 100 and from 60 to 150, on different channels, give the slices 0 to 60, 60 to 100 and 100 to
// 150.
std::int32_t smiGenerateSlice(SmiEditlist* list) {
    if (!list || !list->items) {
        META_ERR("error", 0, 0, 0);
        return META_INVALIDARG;
    }
    metaLLDeleteAll(&list->slices, freeSlice);
    if (metaLLGetSize(&list->slices) != 0) {
        META_ERR("smiFreeSlice error", 0, 0, 0);
        return META_INVALIDARG;
    }
    std::int32_t channels = 0, items = 0;
    for (const SmiEditItem* it = list->items; it && items < kMaxEntries; it = it->next, ++items) {
        if (!it->clipInfo) continue;
        std::int32_t c = static_cast<std::int32_t>(it->clipInfo->ch);
        std::int32_t mapped = highestMappedChannel(*it);
        channels = std::max(channels, std::max(c, mapped));
    }
    // Rounded up to 2, 4 or 8, so a highest channel of 3 gives 4.
    list->audioChannels = channels <= 2 ? 2 : channels <= 4 ? 4 : 8;

    std::uint32_t position = 0;
    // Each round moves the position to a later item boundary, so there are at most two per item.
    for (std::int32_t round = 0; round <= 2 * items + 1; ++round) {
        const SmiEditItem* covering[kSmiSliceItemMax];
        int count = 0;
        bool left = false;
        std::uint64_t end = UINT64_MAX;
        for (const SmiEditItem* it = list->items; it; it = it->next) {
            if (itemEnd(*it) <= position) continue;
            left = true;
            if (it->begin <= position && count < kSmiSliceItemMax) {
                covering[count++] = it;
                end = std::min<std::uint64_t>(end, itemEnd(*it));
            }
        }
        if (!left) break;
        // A later start can cut the slice short. In a gap no item covers the position, so the next
        // start alone sets the end and the slice holds no items.
        for (const SmiEditItem* it = list->items; it; it = it->next)
            if (it->begin > position && it->begin < end) end = it->begin;
        SmiSlice* s = nullptr;
        if (smiAllocSlice(&list->slices, metaLLGetSize(&list->slices), &s) != META_OK || !s) {
            META_ERR("smiAllocSlice error META_OUTOFMEMORY", 0, 0, 0);
            return META_OUTOFMEMORY;
        }
        s->begin = position;
        s->end = static_cast<std::uint32_t>(end);
        for (int i = 0; i < count; ++i) {
            s->items[i] = const_cast<SmiEditItem*>(covering[i]);
            if (!addToSlice(*s, *covering[i])) {
                META_ERR("error channels are dupulicated.", static_cast<std::uint32_t>(i), 0, 0);
                return META_FAIL;
            }
        }
        s->itemCount = count;
        position = s->end;
    }
    // Must follow the setting of audioChannels above, which bounds the channels it may mark.
    smiSetComponentRefCh(list);
    metaDebugPrintf(kMetaModule, __LINE__, "slice num %d", metaLLGetSize(&list->slices));
    return 0;
}
