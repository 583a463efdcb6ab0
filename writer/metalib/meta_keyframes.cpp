/*
 * Deletes the disc key frame when its clip goes away or ends before the chosen frame. Two
 * functions compare the key frame with one given clip, while the post-processing looks the clip up
 * in the index. Their deletions go through drop, so META_CHANGED means deleted and 0 means left
 * alone.
 */
#include "writer/metalib/meta_keyframes.h"

#include <cstring>

#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_keyframes";

// Bounds the walks over the clip list, so a chain that loops back on itself still ends.
constexpr int kMaxEntries = 1 << 16;

bool hasUmid(const DmtKeyFrame& k) { return k.umid[0] != 0; }

// META_CHANGED is given only after a successful release; a failed one returns its own code.
std::int32_t drop(DmtDiscMeta* meta) {
    std::int32_t r = dmtFreeKeyFrame(meta);
    if (r != META_OK) {
        META_ERR("error", static_cast<std::uint32_t>(r), 0, 0);
        return r;
    }
    return META_CHANGED;
}

// The key frame's clip: by UMID (bytes 10..31), else by its number.
IdxClip* keyFrameClip(const DmtKeyFrame& k, IdxIndex* index) {
    int n = 0;
    if (hasUmid(k))
        for (IdxClip* c = index->clips; c && n < kMaxEntries; c = c->next, ++n)
            if (std::memcmp(c->umid, k.umid + 10, kIdxUmidSize) == 0) return c;
    // Also reached when the UMID matched no clip, so the number gets a second try. Number 0 means
    // there is none.
    IdxClip* byNumber = nullptr;
    if (k.clipNumber) dmtFindClipByNum(k.clipNumber, index, &byNumber);
    return byNumber;
}

}  // namespace

std::int32_t dmtDltKeyFrameWithClipNum(DmtDiscMeta* meta, std::uint32_t clipNumber) {
    if (!meta) {
        META_ERR("error", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (!meta->discKeyFrame || meta->discKeyFrame->clipNumber != clipNumber) return 0;
    return drop(meta);
}

std::int32_t dmtChkAndDltKeyFrameWithUmid(DmtDiscMeta* meta, std::uint32_t clipNumber, const std::uint8_t* umid22) {
    if (!meta) {
        META_ERR("error", 0, 0, 0);
        return META_INVALIDARG;
    }
    const DmtKeyFrame* k = meta->discKeyFrame;
    if (!k) return 0;
    // Nothing ties this key frame to a clip, so it goes whatever the arguments are.
    if (!hasUmid(*k) && k->clipNumber == 0) {
        META_TRACE("dlt uri only key_frame.", 0, 0, 0, 0, 0);
        return drop(meta);
    }
    // UMIDs are compared only when both sides have one; otherwise the numbers decide.
    if (!umid22 || !hasUmid(*k)) {
        if (k->clipNumber == 0) return META_FAIL;
        return k->clipNumber == clipNumber ? drop(meta) : 0;
    }
    return std::memcmp(k->umid + 10, umid22, kIdxUmidSize) == 0 ? drop(meta) : 0;
}

std::int32_t dmtParseDiscMetaPostProcess(DmtDiscMeta* meta, IdxIndex* index) {
    if (!meta || !index) {
        META_ERR("invld par.", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (!meta->discKeyFrame) return 0;
    IdxClip* clip = keyFrameClip(*meta->discKeyFrame, index);
    // Frames count from 0: with a duration of 1000, frame 999 stays and 1000 goes.
    if (clip && clip->info && meta->discKeyFrame->frameCount < clip->info->dur) return 0;
    return drop(meta);
}

// Returns 0 even when no clip has the number, so callers must look at out.
std::int32_t dmtFindClipByNum(std::uint32_t clipNumber, IdxIndex* index, IdxClip** out) {
    if (!index || !out) {
        META_ERR("invld par.", 0, 0, 0);
        return META_INVALIDARG;
    }
    *out = nullptr;
    int n = 0;
    for (IdxClip* c = index->clips; c && n < kMaxEntries; c = c->next, ++n) {
        if (c->info && c->info->number == clipNumber) {
            *out = c;
            break;
        }
    }
    return 0;
}
