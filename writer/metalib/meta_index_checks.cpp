/*
 * Decides whether the clips, components and edit lists of an index fit together, and separately
 * halves its 720p durations. idxCheckDiscFormat drives the decision: clipPass and componentPass
 * run the per-entry checks, compare entries with a reference taken from the same list, and fold
 * the outcomes into one code each, which are then combined. The checks also write to the index,
 * since an entry that fails its own check gets playable set to 1, and a later check reads that
 * mark. idx720pEncodeFrame changes durations in place and should run once per index, because the
 * frame rates that select its entries stay the same.
 */
#include "writer/metalib/meta_index_checks.h"

#include <cstdio>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_index_checks";

constexpr std::uint32_t kHeaderSize = 65536;
constexpr int kMaxEntries = 1 << 16;

// These have to be macros so that __func__ and __LINE__ name the place of the call.
#define IDX_DEBUG(...) xmlDebugLogTraceAt(metaTraceLevels().function, false, kMetaModule, __func__, __LINE__, __VA_ARGS__)
#define IDX_FMT(...) xmlDebugLogTraceAt(metaTraceLevels().formatCheck, false, kMetaModule, __func__, __LINE__, __VA_ARGS__)
#define IDX_DUMP(...) xmlDebugLogTraceAt(metaTraceLevels().errorDump, true, kMetaModule, __func__, __LINE__, __VA_ARGS__)

bool hasFile(const IdxFileEntry* f, std::uint32_t kind) {
    for (int n = 0; f && n < kMaxEntries; f = f->next, ++n)
        if (f->kind == kind) return true;
    return false;
}

// Marks the clip unplayable as well as reporting it. The mark lasts: commonValidity requires
// playable to be 2, so a clip failed here fails again on the next check.
std::int32_t fail(IdxClipInfo* info, const char* message, std::uint32_t value = 0) {
    META_ERR(message, value, 0, 0);
    if (info) info->playable = 1;
    return META_FAIL;
}

// Covers what a clip needs whatever its video codec. Pointers are tested before they are read, and
// the callers that follow rely on the clip and its video being there.
std::int32_t commonValidity(IdxClipInfo* c) {
    if (!c) return fail(nullptr, "IDX:SmiClipInfo not linked");
    if (!c->rtMeta) return fail(c, "IDX:RT not linked");
    if (!hasFile(c->files, IDX_FILE_NRT)) return fail(c, "IDX:NRT not linked");
    if (!c->subStream) return fail(c, "IDX:proxy not linked");
    if (c->subStream->codec != 2) return fail(c, "error", c->subStream->codec);
    if (!c->video) return fail(c, "IDX:video not linked");
    if (c->video->headerSize != kHeaderSize) return fail(c, "IDX:video header size invalid", c->video->headerSize);
    if (c->rtMeta->headerSize != kHeaderSize) return fail(c, "IDX:rt_meta header size invalid", c->rtMeta->headerSize);
    std::uint32_t count = 0;
    for (const IdxMaterial* a = c->audio; a && count < kMaxEntries; a = a->next, ++count)
        if (a->headerSize != kHeaderSize) return fail(c, "IDX:audio header size invalid", count);
    // The linked audio entries must match the declared channel count exactly. A clip with ch 0 and
    // no audio gets past this test and is stopped in videoDependent.
    if (count != c->ch) return fail(c, "IDX:audio CH mismatch", count);
    if (c->playable != 2) return fail(c, "IDX:playable flg FALSE", c->playable);
    return 0;
}

// What one group of video codecs allows for channel count, audio codec and frame rate, and whether
// a picture pointer file is required. Unused places in the sets are 0.
struct VideoRule {
    // Used as a format string with the frame rate as its single argument, so it may hold at most
    // one %d.
    const char* fpsMessage;
    std::uint32_t channels[2];  // 0: unused
    std::uint32_t codecs[2];
    std::uint32_t fps[5];
    bool pp;
};

// Zeros in the set are skipped, so a value of 0 is refused even where the set has unused places.
bool in(std::uint32_t v, const std::uint32_t* set, int n) {
    for (int i = 0; i < n; ++i)
        if (set[i] && set[i] == v) return true;
    return false;
}

const VideoRule kDv411{"IDX:fps format err[META_FPS_59_94_I] fps=%d\n", {4, 0}, {2, 4}, {3}, false};
const VideoRule kDv420{"IDX:fps format err[META_FPS_50_I] fps=%d\n", {4, 0}, {2, 4}, {2}, false};
// The audio codecs are left at 0 because applyRule fills them in from the channel count.
const VideoRule kDlq{"IDX:fps format err[META_FPS_59_94_I] fps=%d\n", {4, 8}, {0, 0}, {2, 3}, false};
const VideoRule kHd1440{"HD14401080 IDX:fps format err fps=%d\n", {2, 4}, {2, 4}, {2, 3, 4, 7, 8}, true};
const VideoRule kHd1440Slow{"HD420_1080Slow IDX:fps format err", {2, 4}, {2, 4}, {4, 7, 8}, true};
const VideoRule kHd1920{"idxChkHD19201080 IDX:fps format err fps=%d\n", {8, 0}, {3, 5}, {2, 3, 4, 7, 8}, true};
const VideoRule kHd1920Slow{"HD422_1080Slow IDX:fps format err fps=%d\n", {2, 8}, {3, 5}, {4, 7, 8}, true};
const VideoRule kHd1280{"IDX:fps format err fps=%d\n", {8, 0}, {3, 5}, {5, 6}, true};
const VideoRule kHd420720{"HD420720 IDX:fps format err fps=%d\n", {4, 0}, {2, 4}, {5, 6}, true};
const VideoRule kTesk1080{"IDX:fps format err fps=%d\n", {8, 0}, {3, 5}, {2, 3, 4, 7, 8}, false};
const VideoRule kTesk720{"IDX:fps format err fps=%d\n", {8, 0}, {3, 5}, {5, 6}, false};

// Tests channels, audio codecs, frame rate and picture pointer in that order and stops at the
// first mismatch, so just one reason is reported for a clip.
std::int32_t applyRule(IdxClipInfo* c, const VideoRule& rule, std::uint32_t codec) {
    bool pp = hasFile(c->files, IDX_FILE_PICTURE_POINTER);
    IDX_FMT("fps=%d, num_of_ch=%d, audio=%p, is_pp_exist=%d", c->fps, c->ch, static_cast<void*>(c->audio), pp);
    std::uint32_t channels[2] = {rule.channels[0], rule.channels[1]};
    std::uint32_t codecs[2] = {rule.codecs[0], rule.codecs[1]};
    if (codec >= 6 && codec <= 8) {  // DLQ: the channel count decides the audio codecs
        // With 8 channels the audio codec must be 2 or 4, with 4 channels 3 or 5. Other counts are
        // provisionally treated as 4 and refused just below.
        channels[0] = c->ch == 8 ? 8 : 4, channels[1] = 0;
        codecs[0] = c->ch == 8 ? 2 : 3, codecs[1] = c->ch == 8 ? 4 : 5;
        if (c->ch != 4 && c->ch != 8) return fail(c, "IDX:audio ch format err", c->ch);
    }
    if (!in(c->ch, channels, 2)) {
        if (codec == 24 || codec == 27) {
            char text[64];
            std::snprintf(text, sizeof text, "HD420720 IDX:audio ch format err fps=%d\n", c->fps);
            return fail(c, text, c->ch);
        }
        return fail(c, "IDX:audio ch format err", c->ch);
    }
    std::uint32_t n = 0;
    for (const IdxMaterial* a = c->audio; a && n < kMaxEntries; a = a->next, ++n)
        if (!in(a->codec, codecs, 2)) return fail(c, "IDX:audio codec format err", a->codec);
    if (!in(c->fps, rule.fps, 5)) {
        char text[64];
        std::snprintf(text, sizeof text, rule.fpsMessage, c->fps);
        return fail(c, text, c->fps);
    }
    if (rule.pp && !pp) return fail(c, "IDX:pp format err");
    return 0;
}

// Picks the rule by video codec. An unknown codec gives META_UNSUPPORTED instead of META_FAIL, so
// that clipPass can tell it from a broken clip.
std::int32_t videoDependent(IdxClipInfo* c) {
    if (!c->video) return fail(c, "IDX:video not linked");
    if (!c->audio) return fail(c, "IDX:audio not linked");
    std::uint32_t codec = c->video->codec;
    switch (codec) {
    case 3: return applyRule(c, kDv411, codec);
    case 5: return applyRule(c, kDv420, codec);
    case 6: case 7: case 8: return applyRule(c, kDlq, codec);
    case 9: case 11: case 13: return applyRule(c, kHd1440, codec);
    case 10: case 14: case 16: return applyRule(c, kHd1440Slow, codec);
    case 20: return applyRule(c, kHd1920, codec);
    case 21: return applyRule(c, kHd1920Slow, codec);
    case 23: return applyRule(c, kHd1280, codec);
    case 24: case 27: return applyRule(c, kHd420720, codec);
    // Codecs 29 and 68 count as supported only while their own switch reads 2; otherwise they are
    // treated like an unknown codec.
    case 29: return idxGetTESK19201080Enable() == 2 ? applyRule(c, kTesk1080, codec) : META_UNSUPPORTED;
    case 68: return idxGetTESK1280720Enable() == 2 ? applyRule(c, kTesk720, codec) : META_UNSUPPORTED;
    default:
        META_TRACE("unknown video codec.", codec, 0, 0, 0, 0);
        return META_UNSUPPORTED;
    }
}

// Compares a clip with the reference clip. A conflict in frame rate, codec group or channels fails
// the clip and marks it unplayable; a difference that can be mixed gives META_MIX_FORMAT and
// leaves the mark alone.
std::int32_t platformDependent(IdxClipInfo* c, IdxClipInfo* ref) {
    if (!c) return fail(nullptr, "clip is not linked");
    if (!ref) return fail(c, "1st clip is not linked");
    if (!c->video || !ref->video) return fail(c, "1st video is not linked");
    std::int32_t fps = idxChkFpsMixed(static_cast<std::int32_t>(c->fps), static_cast<std::int32_t>(ref->fps));
    if (fps == META_FAIL) return fail(c, "IDX:fps conflict.", c->fps);
    std::int32_t codec = idxChkVideoCodecGroup(static_cast<std::int32_t>(c->video->codec),
                                               static_cast<std::int32_t>(ref->video->codec));
    if (codec == META_FAIL) return fail(c, "IDX:video codec conflict.", c->video->codec);
    std::int32_t ch = idxChkChannelMix(static_cast<std::int32_t>(c->ch), static_cast<std::int32_t>(ref->ch),
                                       static_cast<std::int32_t>(c->video->codec));
    if (ch == META_FAIL) return fail(c, "IDX:audio ch conflict.", c->ch);
    return fps || codec || ch ? META_MIX_FORMAT : 0;
}

// The running result of a pass after one more entry.
std::int32_t clipPassStep(std::int32_t result, std::int32_t r, bool first) {
    // META_FAIL here means that no clip has passed so far, and a later pass softens it to
    // META_FORMAT_ERROR. Outcomes of fail, 0, mix run through META_FAIL, META_FORMAT_ERROR,
    // META_FORMAT_ERROR; outcomes of 0, fail end in META_FORMAT_ERROR.
    if (r == 0) return result == META_FAIL ? META_FORMAT_ERROR : result;
    if (r == META_MIX_FORMAT) return result == 0 ? META_MIX_FORMAT : result;
    if (r == META_UNSUPPORTED) return result == 0 || result == META_MIX_FORMAT ? META_UNSUPPORTED : result;
    return first || result == META_FAIL ? META_FAIL : META_FORMAT_ERROR;
}

std::int32_t clipPass(IdxIndex* index) {
    std::int32_t result = 0;
    IdxClip* ref = index->clips;
    int n = 0;
    for (IdxClip* c = index->clips; c && n < kMaxEntries; c = c->next, ++n) {
        // The reference is not compared with itself; a null reference limits the check to the
        // clip's own format.
        std::int32_t r = idxCheckClipFormat(c, c == ref ? nullptr : ref);
        // While no clip has passed, the role of reference moves on to the next one, so later clips
        // are measured against the first good clip and not a broken one.
        if (c == ref && r != 0 && r != META_MIX_FORMAT) ref = c->next;
        result = clipPassStep(result, r, c == index->clips);
    }
    return result;
}

std::int32_t componentPass(IdxIndex* index) {
    std::int32_t result = 0;
    IdxComponent* ref = index->components;
    int n = 0;
    for (IdxComponent* c = index->components; c && n < kMaxEntries; c = c->next, ++n) {
        std::int32_t r = idxCheckComponentFormat(c);
        // A result of 0 proves that c->info is set, so it can be read here. Components are
        // compared by frame rate alone, and a conflict counts as a failure without touching the
        // playable mark.
        if (r == 0 && ref && ref != c && ref->info)
            r = idxChkFpsMixed(static_cast<std::int32_t>(c->info->fps), static_cast<std::int32_t>(ref->info->fps));
        if (c == ref && r != 0) ref = c->next;
        if (r == 0)
            result = result == META_FAIL ? META_FORMAT_ERROR : result;
        else if (r == META_MIX_FORMAT)
            result = result == 0 ? META_MIX_FORMAT : result;
        else
            result = result == META_FORMAT_ERROR ? META_FORMAT_ERROR : META_FAIL;
    }
    return result;
}

}  // namespace

// Runs three stages, each relying on the one before: links and headers, the rule for the video
// codec, then the fit with the reference if one is given.
std::int32_t idxCheckClipFormat(IdxClip* clip, IdxClip* reference) {
    if (!clip) return META_FAIL;
    IdxClipInfo* c = clip->info;
    if (commonValidity(c) != 0) {
        IDX_DEBUG("idxChkClipCmnValidity err.");
        return META_FAIL;
    }
    std::int32_t r = videoDependent(c);
    if (r != 0) {
        metaDebugPrintf(kMetaModule, __LINE__, "idxChkClipVideoDependentInfo : ret = %d\n", r);
        // The unsupported results from videoDependent do not pass through fail, so the mark is set
        // here for them too.
        c->playable = 1;
        return r;
    }
    if (!reference) return 0;
    return platformDependent(c, reference->info);
}

// A component is a single audio channel: it must have one audio entry and no video, RT metadata or
// proxy. The pointer tests come first because the later ones read through c->audio.
std::int32_t idxCheckComponentFormat(IdxComponent* component) {
    IdxClipInfo* c = component ? component->info : nullptr;
    auto ng = [c](const char* message, const char* stage) {
        IDX_DUMP("%s", message);
        IDX_DUMP("%s", stage);
        if (c) c->playable = 1;
        return META_FAIL;
    };
    const char* format = "component format check NG.";
    const char* platform = "component platform restriction check NG.";
    if (!c) return ng("component info is NULL.", format);
    if (c->video) return ng("component video pointer is not NULL.", format);
    if (c->ch != 1 || !c->audio) return ng("component audio ch num is not 1 or pointer is NULL.", format);
    if (c->audio->headerSize != kHeaderSize) return ng("component header size is not 65536.", format);
    if (c->rtMeta) return ng("component RT Meta pointer is not NULL.", format);
    if (c->subStream) return ng("component proxy pointer is not NULL.", format);
    // The channel field holds 2 for CH1, as the message shows, and not the channel number itself.
    if (c->audio->channel != 2) return ng("audio ch is not CH1.", platform);
    if (c->audio->codec != 2 && c->audio->codec != 3) return ng("audio type is not LPCM16 or LPCM24.", platform);
    if (c->playable != 2) return ng("component is not playable.", platform);
    return 0;
}

// Combines both passes and the edit list check into one result. An index with empty lists gives 0.
// If no clip passes, it returns before the components are looked at, so their playable marks stay
// as they were.
std::int32_t idxCheckDiscFormat(IdxIndex* index) {
    if (!index) {
        META_ERR("invld par.", 0, 0, 0);
        return META_INVALIDARG;
    }
    std::int32_t res = clipPass(index);
    IDX_DEBUG("clip check result=%d.", res);
    if (res == META_MIX_FORMAT) META_TRACE("clip is mixed.", 0, 0, 0, 0, 0);
    else if (res == META_UNSUPPORTED) META_TRACE("some clip's video codecs are unknown codec", 0, 0, 0, 0, 0);
    else if (res == META_FORMAT_ERROR) META_TRACE("some clip's check NG.", 0, 0, 0, 0, 0);
    else if (res != 0) {
        META_ERR("all clip's check NG.", 0, 0, 0);
        return META_FAIL;
    }
    int n = 0;
    for (const IdxEditlist* e = index->editlists; e && n < kMaxEntries; e = e->next, ++n) {
        // One edit list without its NRT file fails the whole index.
        if (!hasFile(e->files, IDX_FILE_NRT)) {
            META_ERR("IDX:NRT not linked", 0, 0, 0);
            META_ERR("editlist check NG.", 0, 0, 0);
            return META_FAIL;
        }
    }
    std::int32_t cres = componentPass(index);
    IDX_DEBUG("component check result=%d.", cres);
    if (cres == 0) {
        // Comparing the two list heads is enough: both results are 0, so every clip already agrees
        // with the first clip and every component with the first component.
        if (res == 0 && index->clips && index->clips->info && index->components && index->components->info) {
            res = idxChkFpsMixed(static_cast<std::int32_t>(index->clips->info->fps),
                                 static_cast<std::int32_t>(index->components->info->fps));
            IDX_DEBUG("clip vs component MIX check result=%d.", res);
        }
        // Some clips passed and some did not, which still fails the index. The code was kept until
        // now so that the components would be checked and marked as well.
        if (res == META_FORMAT_ERROR) res = META_FAIL;
    } else if (cres == META_MIX_FORMAT) {
        if (res == META_FORMAT_ERROR) {
            res = META_FAIL;
        } else {
            META_TRACE("component is mixed.", 0, 0, 0, 0, 0);
            res = META_MIX_FORMAT;
        }
    } else if (cres == META_FORMAT_ERROR) {
        // Components are judged more strictly than clips with an unknown codec: one bad component
        // fails the index even when others pass.
        META_TRACE("some component's check NG.", 0, 0, 0, 0, 0);
        res = META_FAIL;
    } else {
        META_ERR("all component's check NG.", 0, 0, 0);
        res = META_FAIL;
    }
    IDX_DEBUG("out res=%d", res);
    return res;
}

std::int32_t setReferIdOn(IdxClipInfo* info, std::int32_t id) {
    if (!info) return META_INVALIDARG;
    // The map and the address of its count go in together, so the count can be kept in step with
    // the map.
    return metaReferIdOn({info->referIdMap, &info->referenceCount}, id);
}

std::int32_t isReferIdExist(const IdxClipInfo* info, std::int32_t id) {
    return info ? metaReferIdExist(info->referIdMap, id) : 1;
}

std::uint32_t idxGetEditlistFps(const IdxEditlist* entry) { return entry ? entry->fpsList[0] : 0; }

namespace {

bool is720p(std::uint32_t fps) { return fps == 5 || fps == 6; }

// Checks (halve false) or halves the 720p entries of a clip or component list.
bool trans720p(IdxClip* first, bool halve, const char* beginMessage, const char* itemMessage) {
    // Checking and halving are separate runs so that an odd value is found before a clip in the
    // list is changed. The halving run does not use the messages, which is why null can be passed
    // for them.
    int n = 0;
    for (IdxClip* c = first; c && n < kMaxEntries; c = c->next, ++n) {
        IdxClipInfo* info = c->info;
        if (!info || !is720p(info->fps)) continue;
        IdxMaterial* v = info->video;
        if (!halve) {
            if (info->dur % 2) return META_TRACE("idx720e clip dur odd", info->dur, 0, 0, 0, 0), false;
            if (c->duration % 2) return META_TRACE(itemMessage, c->duration, 0, 0, 0, 0), false;
            // Entries without video, as components should be, skip the begin value.
            if (v && v->begin % 2) return META_TRACE(beginMessage, v->begin, 0, 0, 0, 0), false;
            continue;
        }
        info->dur /= 2;
        c->duration /= 2;
        if (v) v->begin /= 2;
    }
    return true;
}

}  // namespace

std::int32_t idx720pEncodeFrame(IdxIndex* index) {
    if (!index) {
        META_ERR("invld par.", 0, 0, 0);
        return META_INVALIDARG;
    }
    int n = 0;
    // Rates outside 2 to 13 are refused before the first change to the index.
    for (IdxClip* c = index->clips; c && n < kMaxEntries; c = c->next, ++n) {
        if (c->info && (c->info->fps < 2 || c->info->fps > 13)) {
            META_ERR("invld par.", c->info->fps, 0, 0);
            META_ERR("idxIsExec720pEncodeFps error", c->info->fps, 0, 0);
            return META_FAIL;
        }
    }
    if (!trans720p(index->clips, false, "idx720e clip begin odd", "idx720e clip item dur odd")) {
        META_ERR("idx720pTransClip error", 0, 0, 0);
        return META_WARNING;
    }
    trans720p(index->clips, true, nullptr, nullptr);
    n = 0;
    for (IdxEditlist* e = index->editlists; e && n < kMaxEntries; e = e->next, ++n) {
        // An empty edit list is passed over and keeps the state720p it had.
        if (e->dur == 0) continue;
        bool any = false, all = true;
        for (std::uint32_t fps : e->fpsList) {
            // Zero marks an unused place in the list and counts neither for nor against 720p.
            if (fps == 0) continue;
            if (fps < 2 || fps > 13) {
                META_ERR("idx720pTransClipList error", fps, 0, 0);
                return META_FAIL;
            }
            any = any || is720p(fps);
            all = all && is720p(fps);
        }
        if (!any) {
            // state720p records the outcome: 0 for no 720p rate, 1 for a halved duration, 2 for
            // one left alone. Rates 5 and 5 with dur 300 give 150 and state 1; rates 5 and 3, or
            // dur 301, give state 2. An odd duration here does not stop the run, unlike one in a
            // clip.
            e->state720p = 0;
        } else if (!all || e->dur % 2) {
            META_TRACE("idx720e editlist mixed or odd", e->dur, 0, 0, 0, 0);
            e->state720p = 2;
        } else {
            e->dur /= 2;
            e->state720p = 1;
        }
    }
    // Components go through the same check and halving as clips, with the item message changed to
    // tell them apart in the trace.
    if (!trans720p(index->components, false, "idx720e clip begin odd", "idx720e edititem dur odd")) {
        META_ERR("idx720pCheckEditItem error", 0, 0, 0);
        META_ERR("idx720pTransEditItemTable error", 0, 0, 0);
        return META_WARNING;
    }
    trans720p(index->components, true, nullptr, nullptr);
    return 0;
}
