// Creation and finalisation entry points.
#include "writer/hdrftr/mehf_create_api.h"

#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_create_partition.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/hdrftr/mxf_uid_gen.h"
#include "writer/metalib/meta_umid.h"

namespace {
constexpr const char* kMehfModule = "src\\mehf_api_2";

// Folds kinds 4 and 5 into 1, and 6 into 3, in the record itself. The results are not remapped
// again, so the footer call can repeat this after the header call.
void mapUmidKind(MehfCommon& c) {
    if (c.umidKind == 4 || c.umidKind == 5) c.umidKind = 1;
    else if (c.umidKind == 6) c.umidKind = 3;
}

// The creation side writes code 9 exactly as code 4.
std::int32_t creationFps(std::int32_t f) { return f == 9 ? 4 : f; }

// Clears the creation state and refills it from the common inputs and the UMIDs in info->out,
// which must therefore be set beforehand. The memset also drops gmetaOutSize, the size
// mehfCreatedGenMeta reports.
void prepare(_MehfInfo* info) {
    MehfCreationState& s = info->creation.s;
    std::memset(&info->creation, 0, sizeof info->creation);
    const MehfCommon& c = info->common;
    MxfCreInputs& in = s.in;
    in.umidKind = c.umidKind;
    in.fps = creationFps(c.fps);
    in.videoCodec = c.videoCodec;
    in.aspect = c.aspect;
    in.halfFps = creationFps(c.halfFps);
    std::memcpy(in.resultUmid, c.resultUmid, 32);
    std::memcpy(in.callerUmid, c.callerUmid, 32);
    in.duration = c.duration;
    in.origin = c.origin;
    in.halfDuration = c.halfDuration;
    in.halfOrigin = c.halfOrigin;
    std::memcpy(in.pkgCreated, c.pkgCreated, 8);
    std::memcpy(in.pkgModified, c.pkgModified, 8);
    std::memcpy(in.prefaceUid, c.prefaceUid, 16);
    in.gmetaRegHeld = c.gmetaRegHeld;
    in.gmetaRegSize = c.gmetaRegSize;
    in.x = c.create;
    std::memcpy(s.videoFp, info->out.mpUmid, 32);
    for (int i = 0; i < kMxfChannels; ++i) std::memcpy(s.audioFp[i], info->out.trackUmid[i], 32);
    std::memcpy(s.subFp, info->out.fpUmid, 32);
}

// After the call the record keeps no caller's output area; a region trimmed in place stays so.
void finishCall(_MehfInfo* info, bool header) {
    MehfCommon& c = info->common;
    const MehfCreationState& s = info->creation.s;
    // Header creation works on the copy in s.in, so nrtOffset, nrtSize and gmetaRegSize are
    // carried back from there. genAreaAdrs then points into the record's held bytes.
    if (header) {
        c.create.nrtOffset = s.in.x.nrtOffset;
        c.create.nrtSize = s.in.x.nrtSize;
        c.gmetaRegSize = s.in.gmetaRegSize;
        c.genAreaAdrs = s.gmetaOutSize > 0 ? info->held.bytes : nullptr;
        c.genAreaSize = s.gmetaOutSize;
    }
    // Both copies of the output areas are emptied, because prepare duplicated them into s.in.x;
    // clearing one alone would leave the caller's pointers in the record.
    MehfCreateInputs& x = c.create;
    x.video = {};
    x.sub = {};
    x.gmetaOut = {};
    for (MehfOutArea& a : x.audio) a = {};
    for (MehfCreateInputs* y : {&info->creation.s.in.x}) {
        y->video = {};
        y->sub = {};
        y->gmetaOut = {};
        for (MehfOutArea& a : y->audio) a = {};
    }
}

// Kinds 1 and 3 start from srcMpUid and kind 2 from srcSpUid, with callerUmid as second base;
// other kinds start from resultUmid and leave base2 zero. info->out is written after generation
// succeeds, so a failure keeps its earlier UMIDs.
std::int32_t deriveUmids(_MehfInfo* info) {
    const MehfCommon& c = info->common;
    MxfUmidRequest r{};
    r.kind = c.umidKind;
    r.tracks = c.create.audioChannels;
    if (c.umidKind == 1 || c.umidKind == 3) {
        std::memcpy(r.base, info->out.srcMpUid, 32);
        std::memcpy(r.base2, c.callerUmid, 32);
    } else if (c.umidKind == 2) {
        std::memcpy(r.base, info->out.srcSpUid, 32);
        std::memcpy(r.base2, c.callerUmid, 32);
    } else {
        std::memcpy(r.base, c.resultUmid, 32);
    }
    MxfUmidSet u{};
    if (mxfUidGenUmidsForHeader(&r, &u) != 0) return -1;
    std::memcpy(info->out.mpUmid, u.material, 32);
    for (int i = 0; i < kMxfChannels; ++i) std::memcpy(info->out.trackUmid[i], u.track[i], 32);
    std::memcpy(info->out.fpUmid, u.file, 32);
    return 0;
}

std::int32_t store(_MehfInfo* info, std::int32_t code) {
    info->common.lastResult = code;
    return code;
}

// ---- finalisation

bool labelled(const std::uint8_t* u) {
    // Ten bytes are compared, so UMIDs that differ from byte 10 on still count as labelled.
    return std::memcmp(u, kSmpteUmidLabel, 10) == 0;
}
bool live(const std::uint8_t* u) { return umidChkBasicUmidInstance(0, u) == -3; }

// Masks the low four bits of byte 11 on local copies, so 0x12 and 0x13 there compare equal while
// all other bits must match.
bool sameWithoutInstanceMethod(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint8_t x[32], y[32];
    std::memcpy(x, a, 32);
    std::memcpy(y, b, 32);
    x[11] &= 0xF0;
    y[11] &= 0xF0;
    return std::memcmp(x, y, 32) == 0;
}

// 1 or 2; *code the rule's own code (0 when it set none).
std::int32_t umidRule(_MehfInfo* info, bool footer, std::int32_t* code) {
    const MxfImpModInfo& imp = info->imp;
    const std::uint8_t* uh = imp.header.spUid.v;
    const std::uint8_t* uf = imp.footer.spUid.v;
    const bool kind2 = imp.header.input.umidKind == 2;
    *code = 0;
    // One UMID decides here: the footer's when there is a footer and the kind is not 2, otherwise
    // the header's. A UMID without the label passes whatever its instance check would say.
    if (!kind2 || !footer) {
        const std::uint8_t* u = !kind2 && footer ? uf : uh;
        if (!labelled(u) || !live(u)) return 1;
        *code = MEHF_F_UMID_LIVE;
        MEHF_TRACE(!kind2 && footer ? "Finalize FP Umid Live Stream" : "Finalize HP Umid Live Stream", 0, 0, 0, 0, 0);
        return 2;
    }
    // Kind 2 with both partitions: unless the header UMID is labelled and live, the footer must
    // repeat it byte for byte.
    if (!labelled(uh) || !live(uh)) {
        if (std::memcmp(uh, uf, 32) == 0) return 1;
        *code = MEHF_F_UMID_DIFFERENCE;
        MEHF_TRACE("Finalize HP/FP Umid Difference", 0, 0, 0, 0, 0);
        return 2;
    }
    // The header UMID is still live, so a labelled footer UMID that checks as neither -1 nor -3
    // settles the matter. It replaces resultUmid when more than the low bits of byte 11 differ.
    const std::int32_t fi = umidChkBasicUmidInstance(0, uf);
    if (labelled(uf) && fi != -1 && fi != -3) {
        if (!sameWithoutInstanceMethod(uh, uf)) {
            std::memcpy(info->common.resultUmid, uf, 32);
            MEHF_TRACE("Finalize changed to FP Umid", 0, 0, 0, 0, 0);
        }
        return 1;
    }
    *code = MEHF_F_UMID_LIVE;
    MEHF_TRACE("Finalize HP/FP Umid live Stream", 0, 0, 0, 0, 0);
    return 2;
}

// Codec, fps and aspect return at the first mismatch, in that order. The audio loop runs on, so
// each differing channel is traced before the code is returned.
std::int32_t parameterCheck(const MxfImpModInfo& imp) {
    const MxfMetaResults& h = imp.header.res.meta;
    const MxfMetaResults& f = imp.footer.res.meta;
    if (h.videoCodec != f.videoCodec) {
        MEHF_TRACE("illegal v-codec", h.videoCodec, f.videoCodec, 0, 0, 0);
        return MEHF_F_VIDEO_CODEC;
    }
    if (h.fps != f.fps) {
        MEHF_TRACE("illegal fps", h.fps, f.fps, 0, 0, 0);
        return MEHF_F_FPS;
    }
    if (h.aspect != f.aspect) {
        MEHF_TRACE("illegal aspect_ratio", h.aspect, f.aspect, 0, 0, 0);
        return MEHF_F_ASPECT;
    }
    std::int32_t code = 0;
    for (std::int32_t i = 0; i < h.soundCount && i < kMxfChannels; ++i)
        if (h.bitsPerSample[i] != f.bitsPerSample[i]) {
            MEHF_TRACE("illegal audio_quantization_bits", h.bitsPerSample[i], 0, 0, 0, 0);
            code = MEHF_F_AUDIO_BITS;
        }
    return code;
}

}  // namespace

std::int32_t mehfAsCreateHeader(std::int32_t seqid, _MehfInfo* info) {
    if (!info) {
        MEHF_ERR(0, 0, 0);
        return MEHF_E_NOT_READY;
    }
    // The order matters: deriveUmids branches on the mapped kind, and prepare copies the UMIDs
    // that deriveUmids leaves in info->out.
    mapUmidKind(info->common);
    if (deriveUmids(info) != 0) {
        MEHF_ERR(info->common.umidKind, info->common.create.audioChannels, 0);
        // prepare has not run in this call, so creation.s may hold an earlier call's state; false
        // keeps finishCall from copying that into common.
        finishCall(info, false);
        return store(info, MEHF_E_OTHER);
    }
    prepare(info);
    const std::int32_t r = mxfCreateHeader(seqid, &info->creation.s, &info->imp, &info->held);
    finishCall(info, true);
    return store(info, r);
}

std::int32_t mehfAsCreateFooter(std::int32_t seqid, _MehfInfo* info) {
    if (!info) {
        MEHF_ERR(0, 0, 0);
        return MEHF_E_NOT_READY;
    }
    // No UMIDs are derived here: the footer reuses those in info->out, so it matches its header
    // only if the header was created first on the same record.
    mapUmidKind(info->common);
    prepare(info);
    const std::int32_t r = mxfCreateFooter(seqid, &info->creation.s, &info->imp);
    finishCall(info, false);
    return store(info, r);
}

// The pointer refers to bytes inside the record, so it must not outlive it. A size of zero or
// beyond the held buffer gives null, with *size already set to 0.
const std::uint8_t* mehfCreatedGenMeta(const _MehfInfo* info, std::int32_t* size) {
    if (size) *size = 0;
    if (!info) return nullptr;
    const std::int32_t n = info->creation.s.gmetaOutSize;
    if (n <= 0 || n > info->held.size) return nullptr;
    if (size) *size = n;
    return info->held.bytes;
}

// Weighs the units after the origin (e = total - b) against the durations the source declares.
// Outcome 1 keeps the source's identity and outcome 2 drops it. With total 110, origin 10 and
// header duration 95, e is 100 and the remainder of 5 is accepted.
std::int32_t mehfAsUpdateMdtKlv(std::int32_t seqid, _MehfInfo* info, std::uint64_t total, std::int32_t mode) {
    if (!info) {
        MEHF_ERR(seqid, 0, 0);
        return MEHF_E_NOT_READY;
    }
    MehfCommon& c = info->common;
    MxfImpModInfo& imp = info->imp;
    MEHF_TRACE("mehfAsUpdateMdtKlv()-f gmeta_reg_adr: gmeta_reg_size: gmeta_nrt_adr: gmeta_nrt_size: xml_count:",
               c.gmetaRegHeld, c.gmetaRegSize, c.create.nrtOffset, c.create.nrtSize, c.xmlCount);
    const std::int64_t b = imp.header.originFound ? imp.header.res.meta.origin : 0;
    const std::int64_t dh = imp.header.res.meta.duration;
    const bool footer = imp.footer.res.pack.headerByteCount != 0;
    const std::int64_t bf = imp.footer.res.meta.origin, df = imp.footer.res.meta.duration;
    // The origin is the file's too: one too far from the frames written counts as another origin.
    std::int64_t e = 0;
    const bool originInRange = !__builtin_sub_overflow(static_cast<std::int64_t>(total), b, &e);
    if (!originInRange) e = static_cast<std::int64_t>(total);
    std::int32_t code = 0, umidCode = 0, outcome = 1;
    std::int64_t duration = e, remainder = 0;
    if (mode == 2) {
        outcome = 2;
        code = MEHF_F_GIVEN_UP;
    } else {
        outcome = umidRule(info, footer, &umidCode);
        if (outcome == 1 && footer) {
            const std::int32_t p = parameterCheck(imp);
            if (p != 0) outcome = 2, code = p;
        }
        if (outcome == 1 && !originInRange) {
            code = MEHF_F_ORIGIN, outcome = 2;
        } else if (outcome == 1) {
            // A header duration of -1 or 0 counts as unknown; the footer's then stands in,
            // provided both origins agree.
            if (dh == -1 || dh == 0) {
                if (!footer) code = MEHF_F_DURATION, outcome = 2;
                else if (bf == b) duration = df;
                else code = MEHF_F_ORIGIN, outcome = 2;
            } else if (!footer) {
                duration = dh;
            } else if (bf == b) {
                if (df == dh) duration = dh;
                else code = MEHF_F_DURATION, outcome = 2;
            } else {
                code = MEHF_F_ORIGIN, outcome = 2;
            }
            if (outcome == 2) duration = e;
            // Durations are the file's own: one too far from the frames written for a difference
            // in 64 bits has no remainder in range either.
            if (__builtin_sub_overflow(e, duration, &remainder)) remainder = -1;
            // Up to 14 units beyond the declared duration are tolerated. With e 100 and a declared
            // 80, the remainder of 20 gives -40096 and the duration becomes 100.
            if (remainder < 0 || remainder > 14) {
                code = MEHF_F_DURATION;
                duration = e;
                remainder = 0;
                outcome = 2;
            }
        }
    }
    const std::int32_t fps = imp.header.res.meta.fps;
    // These two rates need an even duration, and rounding one down counts as a change of duration
    // even in mode 2. With e 115 and duration 101, the remainder grows from 14 to 15, so the
    // duration restarts from 115 and ends at 114.
    if ((fps == 5 || fps == 6) && duration % 2 != 0) {
        ++remainder;
        code = MEHF_F_DURATION;
        outcome = 2;
        duration -= 1;
        if (remainder >= 15) {
            duration = e;
            if (duration % 2 != 0) duration -= 1;
        }
    }
    c.duration = duration;
    c.origin = b;
    std::int32_t result = 0;
    // Dropping the identity clears the source's metadata regions and takes callerUmid. This also
    // overrides a footer UMID that umidRule may have put in resultUmid before a later check
    // failed.
    if (outcome == 2) {
        imp.result.meta.gmetaFound = 0;
        imp.result.meta.gmetaSize = 0;
        imp.result.meta.nrtOffset = 0;
        imp.result.meta.nrtSize = 0;
        c.gmetaRegHeld = 0;
        c.gmetaRegSize = 0;
        c.create.nrtOffset = 0;
        c.create.nrtSize = 0;
        std::memcpy(c.resultUmid, c.callerUmid, 32);
        result = code;
        // For kind 2 a UMID code takes precedence and is returned unshifted; other codes are
        // raised by 10, so -40096 becomes -40086.
        if (imp.header.input.umidKind == 2)
            result = umidCode != 0 ? umidCode : code != 0 ? code + kMehfUmidKind2Shift : 0;
    }
    MEHF_TRACE("mehfAsUpdateMdtKlv()-r gmeta_reg_adr: gmeta_reg_size: gmeta_nrt_adr: gmeta_nrt_size:", c.gmetaRegHeld,
               c.gmetaRegSize, c.create.nrtOffset, c.create.nrtSize, 0);
    return store(info, result);
}
