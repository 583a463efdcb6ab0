#include "writer/hdrftr/mxf_clip_cmp.h"

#include "writer/hdrftr/mxf_klv.h"

std::int32_t mxfCompareClip(const MxfClipCmp* c) {
    if (!c) return -1;
    if (c->recordRtMeta != (mxfIsRtMetaType(c->rtMetaType) != 0)) return -7;
    const std::int32_t cls = mxfGetCodecClassA(c->videoCodec);
    if (cls == 2 || cls == 3) return c->recordChannels == c->channels ? 0 : -5;
    if (cls != 1) return -6;
    if (c->d10Elements <= 0) return -1;
    if (c->d10Elements != c->channels || c->d10Elements > 8) return -4;
    // Every element is compared, the eighth included: an 8-channel D-10 clip that matches keeps
    // its region just as a 4-channel one does.
    for (std::int32_t i = 0; i < c->d10Elements; ++i) {
        const std::int32_t f = c->audioFormat[i];
        const std::int32_t want = f == 2 || f == 4 ? 16 : f == 3 || f == 5 ? 24 : -1;
        if (c->d10ElementSize[i] != want) return -2;
    }
    return 0;
}
