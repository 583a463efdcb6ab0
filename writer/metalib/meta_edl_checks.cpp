/*
 * Ties a parsed edit list to its clips and checks it, or refuses it with a result code.
 * idxParseEditListPostProcess drives the work on the linked items: sort, find the clips, expand
 * audio shorthand, gather frame rates, check the points, merge items that show the same stretch,
 * build slices, apply the restrictions, then note references and video codecs. Later steps rely on
 * clipInfo being set, and slices are built only after merging. idxMergeEditListComponent goes the
 * other way and turns explicit flags back into shorthand.
 */
#include "writer/metalib/meta_edl_checks.h"

#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_edl_ops.h"
#include "writer/metalib/meta_index_checks.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_edl_checks";

// Ends the walks that count with it even when a list is linked into a ring.
constexpr int kMaxEntries = 1 << 16;
constexpr std::uint32_t kAudioUse = 0x800000FFu;
constexpr std::uint16_t kMaxReferences = 103;

#define EDL_DEBUG(...) metaDebugPrintf(kMetaModule, __LINE__, __VA_ARGS__)

// The clip's audio channels as item flag bits, written into the item's channel map.
void mapClipAudio(SmiEditItem& it, const IdxClipInfo& c) {
    int n = 0;
    for (const IdxMaterial* a = c.audio; a && n < kMaxEntries; a = a->next, ++n) {
        std::uint32_t bits = static_cast<std::uint32_t>(metaGetChBit(static_cast<std::int32_t>(a->channel)));
        it.flags |= bits;
        // Channel n of the clip goes to output n: bit 0x4 sets channelMap[2] to 3. Nothing is
        // cleared here, so the caller drops stale flags first.
        for (int ch = 1; ch <= 8; ++ch)
            if (bits & (1u << (ch - 1))) it.channelMap[ch - 1] = static_cast<std::uint8_t>(ch);
    }
}

// Replaces the whole-clip and all-audio shorthands by explicit stream and channel flags, which
// later checks read. A whole-clip item loses its old flags and map; an all-audio item keeps its
// other flags. In an explicit map 0 means unused, and an entry above the clip's channel count
// fails: 5 is refused on a clip of 4. Clips must have been looked up before.
std::int32_t setAudioMap(SmiEditlist& list) {
    int n = 0;
    for (SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        const IdxClipInfo* c = it->clipInfo;
        if (!c) return META_NO_CLIPINFO;
        if (it->flags & SMI_FLAG_WHOLE_CLIP) {
            it->flags = 0;
            std::memset(it->channelMap, 0, sizeof it->channelMap);
            if (c->video) it->flags |= SMI_FLAG_VIDEO;
            mapClipAudio(*it, *c);
            if (c->subStream) it->flags |= SMI_FLAG_SUBSTREAM;
            if (c->rtMeta) it->flags |= SMI_FLAG_METASTREAM;
        } else if (it->flags & SMI_FLAG_ALL_AUDIO) {
            it->flags &= ~(SMI_FLAG_ALL_AUDIO | SMI_FLAG_CHANNELS);
            mapClipAudio(*it, *c);
        } else {
            for (int ch = 0; ch < 8; ++ch)
                if (it->channelMap[ch] > c->ch) return META_FAIL;
        }
    }
    return 0;
}

bool sameFamily(std::uint32_t a, std::uint32_t b) {
    return a == b || metaIsSameFpsFamily(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)) == 1;
}

// Collects the distinct frame rate codes in list order. Slot 0 is the yardstick: the others must
// be of its family, and the caller uses it as the rate of the whole list. An item without a clip
// counts as code 0 and is refused by the range check.
std::int32_t setFpsList(IdxEditlist& e, const SmiEditlist& list) {
    std::memset(e.fpsList, 0, sizeof e.fpsList);
    int used = 0, n = 0;
    for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        std::uint32_t fps = it->clipInfo ? it->clipInfo->fps : 0;
        if (fps < 2 || fps > 13) {
            EDL_DEBUG("%s:%d par invalid.(fps is %d)\n", kMetaModule, __LINE__, fps);
            return META_INVALIDARG;
        }
        if (used > 0 && !sameFamily(e.fpsList[0], fps)) return META_MIX_FORMAT;
        bool known = false;
        for (int i = 0; i < used; ++i) known = known || e.fpsList[i] == fps;
        if (!known) {
            if (used == kIdxEdlFpsSlots) {
                EDL_DEBUG("%s:%d EDL data error.\n", kMetaModule, __LINE__);
                return META_FAIL;
            }
            e.fpsList[used++] = fps;
        }
        e.state720p = fps == 5 || fps == 6 ? 1 : 0;
    }
    return 0;
}

// Only the first videoCodecCount slots are valid, as the rest are not cleared. Codes 0 and 1 are
// never stored, so they cannot pass as known and reach the refusal.
std::int32_t setVideoCodecList(IdxEditlist& e, const SmiEditlist& list) {
    e.videoCodecCount = 0;
    int n = 0;
    for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        if (!it->clipInfo || !it->clipInfo->video) continue;
        std::uint32_t codec = it->clipInfo->video->codec;
        bool known = false;
        for (int i = 0; i < e.videoCodecCount; ++i) known = known || e.videoCodecList[i] == codec;
        if (known) continue;
        if (codec <= 1 || e.videoCodecCount == kIdxEdlCodecSlots) {
            META_ERR("META_FAIL idxSetEdlVideoCodecList()", codec, 0, 0);
            return META_FAIL;
        }
        e.videoCodecList[e.videoCodecCount++] = codec;
    }
    return 0;
}

std::int32_t checkVideoMix(const IdxEditlist& e, const SmiEditlist& list) {
    // For each codec it is enough to ask about the first item that uses it; 2 means mixed
    // resolutions, 0 a failed check.
    for (int i = 0; i < e.videoCodecCount; ++i) {
        int n = 0;
        for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
            if (!it->clipInfo || !it->clipInfo->video || it->clipInfo->video->codec != e.videoCodecList[i]) continue;
            std::int32_t r = edlIsEdlVideoResolutionMixed(&list, it);
            if (r == 2) return META_ERR("META_MIX_FORMAT idxChkVMix()", 0, 0, 0), META_MIX_FORMAT;
            if (r == 0) return META_ERR("META_FAIL idxChkVMix()", 0, 0, 0), META_FAIL;
            break;
        }
    }
    return 0;
}

// Bubble sort by begin, then by shorter duration. Equal items are not swapped and keep their
// order, and the loop ends after a pass without a swap. Contents move between nodes, so a pointer
// to an item may show another item afterwards; slices hold such pointers and have to be built
// later.
void sortItems(SmiEditlist& list) {
    // Swapping contents keeps the links; the links are saved and put back.
    bool swapped = true;
    for (int pass = 0; swapped && pass < kMaxEntries; ++pass) {
        swapped = false;
        for (SmiEditItem* it = list.items; it && it->next; it = it->next) {
            SmiEditItem* nx = it->next;
            if (it->begin > nx->begin || (it->begin == nx->begin && it->duration > nx->duration)) {
                SmiEditItem* p1 = it->prev;
                SmiEditItem* n1 = it->next;
                SmiEditItem* p2 = nx->prev;
                SmiEditItem* n2 = nx->next;
                SmiEditItem tmp = *it;
                *it = *nx;
                *nx = tmp;
                // The struct copies carried the links along: without this line nx->next would be
                // nx itself and the walk would never get past it.
                it->prev = p1, it->next = n1, nx->prev = p2, nx->next = n2;
                swapped = true;
            }
        }
    }
}

bool sameLevel(const SmiSoundLevel* a, const SmiSoundLevel* b) {
    return a->unit == b->unit && a->whole == b->whole && a->hundredths == b->hundredths;
}

std::int32_t fail(const char* message) {
    EDL_DEBUG("%s", message);
    return META_FAIL;
}

}  // namespace

// Returns 0 for yes and META_FAIL for no. The items must show the same stretch of the same clip at
// the same time and share no flag except the substream one: video and channel 1 can be joined,
// channel 1 twice cannot.
std::int32_t idxSmiEditItemIsCombinable(const SmiEditItem* a, const SmiEditItem* b) {
    if (!a || !b) return META_FAIL;
    bool same = std::memcmp(a->umid, b->umid, kIdxUmidSize) == 0 && a->begin == b->begin &&
                a->beginKind == b->beginKind && a->duration == b->duration && a->clipBegin == b->clipBegin &&
                a->clipBeginKind == b->clipBeginKind && a->clipEnd == b->clipEnd && a->clipEndKind == b->clipEndKind;
    if (!same || (a->flags & b->flags & ~SMI_FLAG_SUBSTREAM)) return META_FAIL;
    if (a->soundLevel && b->soundLevel && !sameLevel(a->soundLevel, b->soundLevel))
        return fail("idxSmiEditItemIsCombinable : sound level attribute is not same.\n");
    return 0;
}

// b must be the item right after a and is freed on success. Conflicts are checked before the first
// change, so a refusal leaves both items as they were.
std::int32_t idxCombineEditItem(SmiEditItem* a, SmiEditItem* b, IdxEditlist* entry) {
    if (!a || !b || !entry || !entry->smil) return META_INVALIDARG;
    // 0 is an unused output, and the same input on both sides is no conflict.
    for (int ch = 0; ch < 8; ++ch) {
        if (a->channelMap[ch] && b->channelMap[ch] && a->channelMap[ch] != b->channelMap[ch]) {
            EDL_DEBUG("idxCombineEditItem : audio output conflict. output = %d, input1 = %d, input2 = %d\n", ch + 1,
                      a->channelMap[ch], b->channelMap[ch]);
            return META_FAIL;
        }
    }
    struct Text {
        char** first;
        char** second;
        const char* conflict;
    } texts[] = {{&a->id, &b->id, "idxCombineEditItem : id attribute is conflict.\n"},
                 {&a->title, &b->title, "idxCombineEditItem : title attribute is conflict.\n"},
                 {&a->alt, &b->alt, "idxCombineEditItem : alt attribute is conflict.\n"}};
    // Two texts conflict even when they are equal; only one side may have one.
    for (const Text& t : texts)
        if (*t.first && *t.second) return fail(t.conflict);
    if (a->soundLevel && b->soundLevel && !sameLevel(a->soundLevel, b->soundLevel))
        return fail("idxCombineEditItem : sound level attribute is not same.\n");
    a->flags |= b->flags;
    for (int ch = 0; ch < 8; ++ch)
        if (!a->channelMap[ch]) a->channelMap[ch] = b->channelMap[ch];
    // Ownership moves to a, and the pointer in b is cleared so that the frees below leave the text
    // alone.
    for (const Text& t : texts)
        if (!*t.first) *t.first = *t.second, *t.second = nullptr;
    if (!a->soundLevel) a->soundLevel = b->soundLevel, b->soundLevel = nullptr;
    // The second item leaves the list with what it still owns.
    a->next = b->next;
    if (b->next) b->next->prev = a;
    for (char* p : {b->src, b->type, b->header, b->id, b->title, b->alt})
        if (p) xmlMemFree(p);
    if (b->level) xmlMemFree(b->level);
    if (b->soundLevel) xmlMemFree(b->soundLevel);
    xmlMemFree(b);
    return 0;
}

std::int32_t idxMergeEditItems(IdxEditlist* entry) {
    if (!entry || !entry->smil) return META_INVALIDARG;
    int n = 0;
    for (SmiEditItem* it = entry->smil->items; it && n < kMaxEntries; it = it->next, ++n) {
        // After a merge the item has a new neighbour, so it is tried again: video, channel 1 and
        // channel 2 end up as one item. Only neighbours are compared, so the list has to be sorted
        // first.
        while (it->next && idxSmiEditItemIsCombinable(it, it->next) == 0) {
            if (idxCombineEditItem(it, it->next, entry) != 0) {
                META_ERR("idxCombineEditItem ", 0, 0, 0);
                return META_FAIL;
            }
        }
    }
    return 0;
}

std::int32_t idxMergeEditListComponent(IdxEditlist* entry) {
    if (!entry || !entry->smil) return META_INVALIDARG;
    return smiSetEditItemAllChFlag(entry->smil);
}

// Opposite of setAudioMap. An item is left alone if it uses a stream its clip lacks or does not
// have all clip channels in order. With 4 channels, the four low bits and a map of 1, 2, 3, 4
// qualify.
std::int32_t smiSetEditItemAllChFlag(SmiEditlist* list) {
    if (!list) return META_INVALIDARG;
    int n = 0;
    for (SmiEditItem* it = list->items; it && n < kMaxEntries; it = it->next, ++n) {
        const IdxClipInfo* c = it->clipInfo;
        if (!c) continue;
        if (((it->flags & SMI_FLAG_VIDEO) && !c->video) || ((it->flags & SMI_FLAG_SUBSTREAM) && !c->subStream) ||
            ((it->flags & SMI_FLAG_METASTREAM) && !c->rtMeta))
            continue;
        std::uint32_t inOrder = 0;
        for (int ch = 0; ch < 8; ++ch)
            if ((it->flags & (1u << ch)) && it->channelMap[ch] == ch + 1) ++inOrder;
        if (inOrder != c->ch) continue;
        // A stream the clip does not have counts as covered, so a clip with audio alone can still
        // become a whole clip.
        bool video = (it->flags & SMI_FLAG_VIDEO) || !c->video;
        bool meta = (it->flags & SMI_FLAG_METASTREAM) || !c->rtMeta;
        // With video or metadata left out, only the audio is shortened: the bits in 0xFE00 stay
        // and the channel bits give way to the all-audio flag.
        it->flags = video && meta ? SMI_FLAG_WHOLE_CLIP : ((it->flags & 0xFE00u) | SMI_FLAG_ALL_AUDIO);
    }
    return 0;
}

namespace {

std::int32_t restriction(const char* text) {
    META_TRACE(text, 0, 0, 0, 0, 0);
    return META_EDL_RESTRICTION;
}

bool audioCodecOf(const IdxClipInfo* c, std::uint32_t codec) {
    int n = 0;
    for (const IdxMaterial* a = c ? c->audio : nullptr; a && n < kMaxEntries; a = a->next, ++n)
        if (a->codec == codec) return true;
    return false;
}

}  // namespace

// Returns META_EDL_RESTRICTION at the first broken rule, whose number goes to the trace. Slices
// must exist by now. Kind 1 is a clip, as opposed to a component; componentCh marks outputs fed by
// a component, of which at most one is allowed.
std::int32_t idxCheckEdlPlatformRestriction(IdxEditlist* entry) {
    if (!entry || !entry->smil) return META_INVALIDARG;
    SmiEditlist& list = *entry->smil;
    int components = 0;
    for (std::uint8_t f : list.componentCh) components += f ? 1 : 0;
    if (!components) EDL_DEBUG("component_ch 0x%x\n", smiGetComponentRefChBits(&list));
    if (components > 1) return restriction("Check 2-1 NG");
    int n = 0;
    for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        const IdxClipInfo* c = it->clipInfo;
        if (!c || c->kind != 1) continue;
        for (int ch = 0; ch < 8; ++ch)
            if (list.componentCh[ch] && it->channelMap[ch]) return restriction("Check 2-2 NG");
    }
    MetaLL slices = list.slices;
    for (std::int32_t i = 0; i < metaLLGetSize(&slices); ++i) {
        auto* s = static_cast<const SmiSlice*>(metaLLGetData(&slices, i));
        if (!s) continue;
        const IdxClipInfo* audioClip = nullptr;
        for (int k = 0; k < s->itemCount && k < kSmiSliceItems; ++k) {
            const SmiEditItem* it = s->items[k];
            // Components sound beside a clip; only two clips may not share a slice.
            if (!it || !(it->flags & kAudioUse) || !it->clipInfo || it->clipInfo->kind != 1) continue;
            // Compared by clip, so two items of one clip may share a slice.
            if (audioClip && it->clipInfo != audioClip) return restriction("Check 2-3 NG");
            audioClip = it->clipInfo;
        }
    }
    n = 0;
    for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        const IdxClipInfo* c = it->clipInfo;
        if (!c || c->kind != 1 || !(it->flags & kAudioUse)) continue;
        // Clip channels must go straight to the output of the same number. With a component on
        // output 1, a clip of two channels only has to map output 2 to 2.
        for (std::uint32_t ch = 0; ch < c->ch && ch < 8; ++ch)
            if (!list.componentCh[ch] && it->channelMap[ch] != ch + 1) return restriction("Check 2-4 NG");
    }
    // Starts at 1: the first slice may be empty, while a later one without items is a gap and is
    // refused.
    for (std::int32_t i = 1; i < metaLLGetSize(&slices); ++i) {
        auto* s = static_cast<const SmiSlice*>(metaLLGetData(&slices, i));
        if (s && s->itemCount == 0) return restriction("Check 2-6 NG");
    }
    if (!components) {
        EDL_DEBUG("Out Check All OK");
        return 0;
    }
    // Zero means none seen yet, so the first value found is what the others are compared with.
    // Channel counts are compared among clips, codecs across components as well.
    std::uint32_t lastCh = 0, lastCodec = 0;
    n = 0;
    for (const SmiEditItem* it = list.items; it && n < kMaxEntries; it = it->next, ++n) {
        const IdxClipInfo* c = it->clipInfo;
        if (!c) continue;
        if (audioCodecOf(c, 4) || audioCodecOf(c, 5)) return restriction("Check 2-7-1 NG");
        if (c->kind == 1) {
            if (lastCh > 0 && c->ch != lastCh) return restriction("Check 2-7-2 NG");
            lastCh = c->ch;
        }
        int m = 0;
        for (const IdxMaterial* a = c->audio; a && m < kMaxEntries; a = a->next, ++m) {
            if (lastCodec != 0 && a->codec != lastCodec) return restriction("Check 2-7-3 clip NG");
            lastCodec = a->codec;
        }
        // The component's output must be one the clip has: output 5 is refused beside a clip of 4
        // channels.
        if (c->kind == 1)
            for (std::uint32_t ch = 0; ch < 8; ++ch)
                if (list.componentCh[ch] && ch >= c->ch) return restriction("Check 2-8 NG");
    }
    EDL_DEBUG("Out Check All OK");
    return 0;
}

// The list is attached to entry first, so it stays attached and partly changed when a later step
// fails. clipInfo is filled in before the steps that read it without a check.
std::int32_t idxParseEditListPostProcess(IdxEditlist* entry, IdxIndex* index, SmiEditlist* list) {
    if (!entry || !index || !list) {
        META_ERR("par err", 0, 0, 0);
        return META_INVALIDARG;
    }
    entry->smil = list;
    sortItems(*list);
    int n = 0;
    for (SmiEditItem* it = list->items; it && n < kMaxEntries; it = it->next, ++n) {
        IdxClipInfo* info = nullptr;
        IdxMaterial* material = nullptr;
        IdxMaterial* audio = nullptr;
        std::int32_t r = idxFindByUmid(index, it->umid, &info, &material, &audio);
        if (r != META_FOUND && r != META_FOUND_COMPONENT) {
            META_ERR("idxRslvUmid META_NOTFOUND_CLIP", 0, 0, 0);
            return META_NOTFOUND_CLIP;
        }
        it->clipInfo = info;
    }
    std::int32_t r = setAudioMap(*list);
    if (r) return META_ERR("idxSetAudioMapAndComponentInEditItem NG", 0, 0, 0), r;
    if ((r = setFpsList(*entry, *list)) != 0) return META_ERR("idxSetEdlFpsList NG", 0, 0, 0), r;
    if ((r = smiCheckSmiTtype(list->items, static_cast<std::int32_t>(entry->fpsList[0]))) != 0)
        return META_ERR("smiCheckSmiTtype NG", 0, 0, 0), r;
    if (entry->state720p == 2) return META_ERR("postParseSmi dur odd", 0, 0, 0), META_FAIL;
    if (entry->state720p == 1 && (r = smi720pEncodeFrame(list->items, static_cast<std::int32_t>(entry->fpsList[0]))) != 0)
        return META_ERR("smi720pEncodeFrame NG", 0, 0, 0), r;
    n = 0;
    for (const SmiEditItem* it = list->items; it && n < kMaxEntries; it = it->next, ++n) {
        // Points may equal the duration: with 100 frames, 100 passes and 101 fails.
        if (it->clipInfo->dur < it->clipBegin || it->clipInfo->dur < it->clipEnd) {
            META_ERR("IN point or OUT point of SubClip is invalid.", 0, 0, 0);
            return META_NOTFOUND_CLIP;
        }
    }
    // Merging frees items and slices point to items, so it has to come first.
    if ((r = idxMergeEditItems(entry)) != 0) return r;
    if (smiGenerateSlice(list) != 0) return META_ERR("Failed to generated Slice Information", 0, 0, 0), META_FAIL;
    EDL_DEBUG("Generated Slice Information OK");
    if (idxCheckEdlPlatformRestriction(entry) != 0) {
        META_ERR("Begin Timing of EditItem is strange.", 0, 0, 0);
        return META_EDL_RESTRICTION;
    }
    // References are noted only after the restrictions passed; a result of 2 is taken as already
    // noted. The walk ends at a clip with more than 103 references.
    n = 0;
    for (const SmiEditItem* it = list->items; it && n < kMaxEntries; it = it->next, ++n) {
        IdxClipInfo* c = it->clipInfo;
        if (!c || c->referenceCount > kMaxReferences) break;
        if (isReferIdExist(c, entry->editlistId) != 2) setReferIdOn(c, entry->editlistId);
    }
    if ((r = setVideoCodecList(*entry, *list)) != 0) return r;
    return checkVideoMix(*entry, *list);
}
