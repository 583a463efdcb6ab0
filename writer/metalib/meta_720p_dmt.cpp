/*
 * Brings the disc key frame of a clip that counts frames in pairs down to the halved count. The
 * clip is looked up by UMID first and by clip number second, and its frame-rate code decides
 * whether anything changes. A key frame that cannot be matched to a clip or halved is freed, while
 * an invalid rate code leaves it in place.
 */
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_720p_dmt";
bool hasUmid(const DmtKeyFrame& k) { return k.umid[0] || k.umid[1] || k.umid[2] || k.umid[3]; }

IdxClipInfo* clipByNumber(IdxIndex* index, std::uint32_t number) {
    for (IdxClip* c = index->clips; c; c = c->next)
        if (c->info && c->info->number == number) return c->info;
    return nullptr;
}

// Hands back the error code so that a caller can free the key frame and leave in one statement.
std::int32_t dropKeyFrame(DmtDiscMeta* disc, const char* why) {
    if (why) META_TRACE(why, 0, 0, 0, 0, 0);
    dmtFreeKeyFrame(disc);
    return META_FORMAT_ERROR;
}
}  // namespace

std::int32_t dmt720pEncodeFrame(DmtDiscMeta* disc, IdxIndex* index) {
    if (!disc || !index) return META_INVALIDARG;
    DmtKeyFrame* k = disc->discKeyFrame;
    if (!k) return META_OK;
    IdxClipInfo* info = nullptr;
    if (hasUmid(*k)) {
        IdxMaterial* material = nullptr;
        IdxMaterial* audio = nullptr;
        std::int32_t r = idxFindByUmid(index, k->umid + 10, &info, &material, &audio);
        if (r == META_INVALIDARG) {
            META_ERR("dmtIsExec720pTransDiscMeta error", 0, 0, 0);
            return META_FAIL;
        }
        // A UMID that matches nothing still leaves the clip number as a second way to the clip.
        if (r != META_FOUND && r != META_FOUND_COMPONENT) info = nullptr;
    }
    if (!info && k->clipNumber != 0) info = clipByNumber(index, k->clipNumber);
    if (!info) {
        if (!hasUmid(*k) && k->clipNumber == 0 && k->uri) return dropKeyFrame(disc, nullptr);
        return dropKeyFrame(disc, "DMT:720e no index inf.");
    }
    std::int32_t need = idxIsExec720pEncodeFps(static_cast<std::int32_t>(info->fps));
    if (need == META_INVALIDARG) {
        META_ERR("dmtIsExec720pTransDiscMeta error", info->fps, 0, 0);
        return META_FAIL;
    }
    if (need != META_CHANGED) return META_OK;
    // Frame 300 becomes 150, but 301 falls inside a pair and has no whole half.
    if (k->frameCount % 2) return dropKeyFrame(disc, "DMT:keyFrame odd.");
    k->frameCount /= 2;
    k->frameCountDouble = 2;
    return META_OK;
}
