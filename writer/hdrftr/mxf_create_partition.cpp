// Partition creation over the templates of the set writers.
#include "writer/hdrftr/mxf_create_partition.h"

#include <algorithm>
#include <cstring>

#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_clip_cmp.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/hdrftr/mxf_rtm_header.h"
#include "writer/hdrftr/mxf_set_list.h"
#include "writer/hdrftr/mxf_set_writers.h"
#include "writer/hdrftr/mxf_uid_gen.h"

namespace {
// Builds the header or footer partition of each output area that is set and settles how much of
// the source's held metadata region goes with the new file. Both create calls run the shared
// checks first, then seed the UID series, then walk a template per area; the walk lays KLVs end to
// end, and item writers see their position through one shared context. MehfCreationState carries
// everything between steps and is changed on the way: a walk can rewrite the UMID kind. The header
// call therefore handles the metadata region last, patching and cutting the held bytes in place.
constexpr const char* kMehfModule = "src\\mxf_crt_hdrftr";
// Serves both as the least size of an area that is set and as the most a walk may fill, so a
// larger area gets no more from its template.
constexpr std::int32_t kArea = 65536;

bool set(const MehfOutArea& a) { return a.adrs && a.size > 0; }

// Returns the whole KLV's size or -1. The values are written first and the length is filled in
// afterwards, which works because the length field has a fixed size of 4 bytes.
std::int32_t writeKlv(const MxfKlvDesc& d, MxfItemCtx& ctx, std::uint8_t* at) {
    const std::uint8_t* key = mxfCreateSetKey(d.setId);
    if (!key || at > ctx.end || ctx.end - at < 20) return -1;
    std::memcpy(at, key, 16);
    ctx.klv = at;
    ctx.setId = d.setId;
    std::uint8_t* p = at + 20;
    for (const MxfItemDesc& item : d.items) {
        ctx.item = p;
        // A tagged item gets a 2-byte tag and a 2-byte length before its value; an item with tag 0
        // is a bare value, laid directly behind the one before it.
        if (item.tag) {
            if (ctx.end - p < 4) return -1;
            p[0] = static_cast<std::uint8_t>(item.tag >> 8);
            p[1] = static_cast<std::uint8_t>(item.tag);
            ctx.value = p + 4;
        } else {
            ctx.value = p;
        }
        const std::int32_t n = item.write ? item.write(ctx, item.arg) : 0;
        // The length field of a tagged item has 16 bits, so a longer value cannot be expressed and
        // fails the KLV.
        if (n < 0 || (item.tag && n > 0xFFFF)) {
            MEHF_ERR(d.setId, item.tag ? item.tag : item.arg, n);
            return -1;
        }
        if (item.tag) {
            p[2] = static_cast<std::uint8_t>(n >> 8);
            p[3] = static_cast<std::uint8_t>(n);
            p += 4;
        }
        p += n;
    }
    const std::size_t len = static_cast<std::size_t>(p - at) - 20;
    // 0x83 announces three length bytes. A value of 300 bytes is 0x00012C and gives 83 00 01 2C;
    // the long form is kept even for short values so that they start at offset 20.
    at[16] = 0x83;
    at[17] = static_cast<std::uint8_t>(len >> 16);
    at[18] = static_cast<std::uint8_t>(len >> 8);
    at[19] = static_cast<std::uint8_t>(len);
    return static_cast<std::int32_t>(p - at);
}

// Codec 1 passes with any rate code, yet mxfCreationKind has no kind for it, so the create calls
// still refuse it for a video area.
bool codecAccepted(std::int32_t c, std::int32_t f) {
    if (c == 1) return true;
    if (c == 3 || mxfIn(c, 5, 9) || c == 28 || mxfIn(c, 11, 13) || mxfIn(c, 17, 27)) return mxfIn(f, 2, 9);
    if (c == 10 || mxfIn(c, 14, 16)) return mxfIn(f, 4, 9);
    if (c == 29) return mxfIn(f, 2, 4) || mxfIn(f, 7, 9);
    if (c == 33 || c == 68) return f == 5 || f == 6;
    return false;
}

// An area that is set must hold a whole partition.
bool areaFits(const MehfOutArea& a) { return !set(a) || a.size >= kArea; }

// Stops at the first failed check, before any area is touched. The footer call skips the tests on
// timecode, aspect and metadata range, which only the header needs.
bool commonChecks(const MehfCreationState* cre, bool header) {
    if (!cre) {
        MEHF_ERR(0, 0, 0);
        return false;
    }
    const MxfCreInputs& in = cre->in;
    const MehfCreateInputs& x = in.x;
    if (!mxfIn(in.umidKind, 0, 6) || (header && !mxfIn(x.regenTimecode, 0, 1))) {
        MEHF_ERR(in.umidKind, x.regenTimecode, 1);
        return false;
    }
    if (set(x.video) && (!codecAccepted(in.videoCodec, in.fps) || (header && in.aspect != 2 && in.aspect != 3))) {
        MEHF_ERR(in.videoCodec, in.fps, in.aspect);
        return false;
    }
    // Must precede the loops below, which use the count to index the channel arrays.
    if (!mxfIn(x.audioChannels, 0, kMxfChannels)) {
        MEHF_ERR(x.audioChannels, 3, 0);
        return false;
    }
    for (std::int32_t i = 0; i < x.audioChannels; ++i)
        if (set(x.audio[i]) && !mxfIn(x.audioFormat[i], 2, 5)) {
            MEHF_ERR(i, x.audioFormat[i], 3);
            return false;
        }
    if (header && set(x.sub) && x.subAspect != 2 && x.subAspect != 3) {
        MEHF_ERR(x.subAspect, 4, 0);
        return false;
    }
    // The end is tested by subtraction so that offset plus size cannot overflow: with a region of
    // 1000 bytes and a size of 200, offsets up to 800 pass.
    if (header && (in.umidKind == 1 || in.umidKind == 2) && in.gmetaRegHeld && x.nrtSize > 0 &&
        (x.nrtOffset < 0 || x.nrtSize > in.gmetaRegSize || x.nrtOffset > in.gmetaRegSize - x.nrtSize)) {
        MEHF_ERR(x.nrtOffset, x.nrtSize, 5);
        return false;
    }
    bool fits = areaFits(x.video) && areaFits(x.sub);
    for (std::int32_t i = 0; i < x.audioChannels; ++i) fits = fits && areaFits(x.audio[i]);
    if (!fits) {
        MEHF_ERR(x.video.size, x.sub.size, 6);
        return false;
    }
    return true;
}

// Chooses the base of the UID series: the caller's preface UID for UMID kind 0, otherwise the
// selected source record's, and a generated UUID when there is no such record or it has no preface
// UID.
void uidSeries(std::int32_t seqid, MehfCreationState* cre, const MxfImpModInfo* imp) {
    cre->seqid = seqid;
    cre->channel = 0;
    std::uint8_t base[16] = {};
    if (cre->in.umidKind == 0) {
        std::memcpy(base, cre->in.prefaceUid, 16);
    } else {
        const MxfPartRec* rec = mxfSelectedRecord(imp);
        if (!rec || !rec->prefaceUid.found) {
            if (mxfUidGenUuid(base) < 0) MEHF_ERR(cre->in.umidKind, 0, 0);
        } else {
            std::memcpy(base, rec->prefaceUid.v, std::min<std::size_t>(rec->prefaceUid.len, 16));
            // For format kind 2 the first four bytes, read as a little-endian number, are lowered
            // by 88 modulo 2^32. Bytes 10 00 00 00 are 16, and 16 - 88 wraps to FFFFFFB8, stored
            // as B8 FF FF FF.
            if (rec->res.pack.formatKind == 2 || rec->res.meta.formatKind == 2) {
                std::uint32_t low = 0;
                for (int k = 0; k < 4; ++k) low |= static_cast<std::uint32_t>(base[k]) << (8 * k);
                low -= 88;
                for (int k = 0; k < 4; ++k) base[k] = static_cast<std::uint8_t>(low >> (8 * k));
            }
        }
    }
    std::memcpy(cre->uidBase, base, 16);
    mxfUidGenUuidSeries(&cre->uids[0][0], base, 0);
}

std::int32_t regionSize(const MehfCreationState* cre, const MehfHeldBytes* held) {
    if (!held || !cre->in.gmetaRegHeld) return 0;
    // Keeps the claimed size within the bytes really held; the clamp needs a held size that is not
    // negative.
    return std::clamp(cre->in.gmetaRegSize, 0, held->size);
}

// Patches one item of the region in place: its value must be exactly `n` bytes.
bool patchItem(MxfSetList* list, std::int32_t role, std::int32_t itemId, std::int32_t occurrence,
               const std::uint8_t* value, std::size_t n) {
    // The pointer found is that of the item's tag, so the length sits at +2 and the value at +4.
    // Another length is refused because nothing behind the value can move.
    const std::uint8_t* tag = mxfGetSetItem(role, itemId, occurrence, list);
    if (!tag || mxfBe(tag + 2, 2) != n) {
        MEHF_ERR(role, itemId, occurrence);
        return false;
    }
    std::memcpy(const_cast<std::uint8_t*>(tag + 4), value, n);
    return true;
}

// Uses the import's set list as scratch space. The patches are chained, so the first failure stops
// the rest, but patches already made stay in the held bytes.
std::int32_t patchRegion(MxfImpModInfo* imp, MehfCreationState* cre, MehfHeldBytes* held, std::int32_t size) {
    MxfSetList* list = &imp->work.list;
    std::memset(list, 0, sizeof *list);
    std::int32_t code = 0;
    const bool built = mxfMakeSetList(held->bytes, static_cast<std::size_t>(size), list, &code) >= 0;
    bool ok = built;
    if (!built) MEHF_ERR(code, size, 0);
    const std::uint8_t one[4] = {0, 0, 0, 1}, two[4] = {0, 0, 0, 2};
    ok = ok && patchItem(list, MXF_KIND_MATERIAL_PACKAGE, 136, 0, cre->in.resultUmid, 32);
    ok = ok && patchItem(list, MXF_KIND_ECD, 134, 0, one, 4) && patchItem(list, MXF_KIND_ECD, 135, 0, two, 4);
    // For codecs 6 to 8 the sound descriptors stay as the source had them.
    if (!mxfIn(cre->in.videoCodec, 6, 8))
        for (std::int32_t ch = 0; ok && ch < cre->in.x.audioChannels; ++ch) {
            const std::int32_t f = cre->in.x.audioFormat[ch];
            std::uint8_t fixed[kMxfChannelStatusBatchSize];
            mxfDefaultChannelStatus(f, fixed);
            ok = mxfIn(f, 2, 5) &&
                 patchItem(list, MXF_KIND_AES3, 204, ch, kMxfDefaultChannelMode, sizeof kMxfDefaultChannelMode) &&
                 patchItem(list, MXF_KIND_AES3, 205, ch, fixed, sizeof fixed);
        }
    // The list refers to the held bytes, which the caller may shift next, so its entries must not
    // outlive this call.
    std::memset(list, 0, sizeof *list);
    return ok ? 0 : -1;
}

// Size kept of the region: without a closing fill. -1 for a KLV that does not add up.
std::int64_t keptSize(const std::uint8_t* p, std::int32_t size) {
    std::size_t pos = 0, last = 0;
    const std::size_t n = static_cast<std::size_t>(size);
    while (pos < n) {
        std::uint32_t ber = 0;
        std::uint64_t len = 0;
        // At least 17 bytes are needed, the key and one length byte. The decoded length is
        // compared with what remains, since adding a huge 64-bit length to the position could
        // wrap.
        if (n - pos < 17 || mxfBerDecode(p + pos + 16, n - pos - 16, &ber, &len) != 0 || len > n - pos - 16 - ber)
            return -1;
        last = pos;
        pos += 16 + ber + static_cast<std::size_t>(len);
    }
    // Only the last KLV counts: with KLVs at 0 and 300 in 500 bytes, a fill at 300 gives 300,
    // while a fill at 0 alone changes nothing.
    const MxfSetKeyEntry* e = n ? mxfFindSetKey(p + last) : nullptr;
    return e && e->kind == MXF_KIND_FILL ? static_cast<std::int64_t>(last) : static_cast<std::int64_t>(n);
}

}  // namespace

std::int32_t mxfCreationKind(std::int32_t c) {
    if (mxfIn(c, 6, 8)) return MXF_CRE_D10;
    if (c == 3 || c == 5) return MXF_CRE_DV;
    if (mxfIn(c, 9, 27)) return MXF_CRE_MPEG2;
    if (c == 28 || c == 29 || c == 33 || c == 68) return MXF_CRE_AVC;
    return 0;
}

std::int32_t mxfWalkTemplate(const MxfTemplate& t, std::uint8_t* areaStart, std::uint8_t* out, std::int32_t size,
                             std::int32_t kind, std::int32_t channel, MehfCreationState* cre, const MxfImpModInfo* imp) {
    if (!areaStart || !out || !cre || size <= 0) return 0;
    MxfCreInputs& in = cre->in;
    // Kind 3 is turned into kind 1 with regenerated timecode in the shared state, so later walks
    // see it too and mxfCreateGenMeta then keeps no region.
    if (in.umidKind == 3) {
        in.umidKind = 1;
        in.x.regenTimecode = 1;
    }
    // A selection outside 0 to 2 yields 0, which the callers record as an empty file and not as a
    // failure.
    if ((in.umidKind == 1 || in.umidKind == 2) && imp && !mxfIn(imp->selected, 0, 2)) return 0;
    // Other kinds ignore the channel argument and run with what the state holds, which is 0 from
    // uidSeries until the first audio walk.
    if (kind == MXF_CRE_AUDIO) cre->channel = channel;
    MxfItemCtx ctx{};
    ctx.channel = cre->channel;
    ctx.base = areaStart;
    // The limit counts from the start of the area, not from the output position, so a prefix
    // before the partition uses up part of it.
    ctx.end = areaStart + std::min(size, kArea);
    ctx.fillBase = out;
    ctx.kind = kind;
    ctx.cre = cre;
    ctx.imp = imp;
    std::uint8_t* p = out;
    for (const MxfGroupDesc& g : t) {
        ctx.group = p;
        for (const MxfKlvDesc& d : g.klvs) {
            const std::int32_t n = writeKlv(d, ctx, p);
            if (n < 0) return -1;
            p += n;
        }
    }
    return static_cast<std::int32_t>(p - out);
}

// A result of 0 with gmetaOutSize 0 means that no region is kept. Kind 0 keeps the region
// unchanged; kinds 1 and 2 keep it only for a matching clip, after patching it.
std::int32_t mxfCreateGenMeta(MxfImpModInfo* imp, MehfCreationState* cre, MehfHeldBytes* held) {
    cre->gmetaOutSize = 0;
    const MxfCreInputs& in = cre->in;
    std::int32_t size = regionSize(cre, held);
    if (in.umidKind == 0) {
        cre->gmetaOutSize = size;
        return 0;
    }
    if (in.umidKind == 1 && in.x.regenTimecode == 1) return 0;
    if (in.umidKind != 1 && in.umidKind != 2) return 0;
    const MxfPartRec* rec = mxfSelectedRecord(imp);
    if (!rec) return 0;
    MxfClipCmp cmp{};
    cmp.recordRtMeta = rec->ancCount > 0;
    cmp.recordChannels = rec->res.meta.soundCount;
    cmp.d10Elements = rec->res.meta.soundCount;
    for (int i = 0; i < kMxfChannels; ++i) cmp.d10ElementSize[i] = rec->res.meta.bitsPerSample[i];
    cmp.videoCodec = in.videoCodec;
    cmp.channels = in.x.audioChannels;
    for (int i = 0; i < kMxfChannels; ++i) cmp.audioFormat[i] = in.x.audioFormat[i];
    cmp.rtMetaType = in.x.rtMetaType;
    const std::int32_t answer = mxfCompareClip(&cmp);
    // A clip that differs from the source loses the old metadata, but creation goes on.
    if (answer != 0) {
        MEHF_TRACE("mxfCreateGenMeta()- clip cmp", answer, cmp.recordChannels, cmp.channels, cmp.recordRtMeta,
                   cmp.rtMetaType);
        MEHF_TRACE("mxfCreateGenMeta()- clip cmp", answer, cmp.audioFormat[0], cmp.channels, 0, 0);
        return 0;
    }
    if (size <= 0) return 0;
    if (patchRegion(imp, cre, held, size) != 0) return -1;
    const std::int64_t kept = keptSize(held->bytes, size);
    if (kept < 0) {
        MEHF_ERR(size, 0, 0);
        return -1;
    }
    size = static_cast<std::int32_t>(kept);
    MehfCreateInputs& x = cre->in.x;
    // The KLV's own header gives the length to cut; nrtSize only says that there is something to
    // cut. With 1000 bytes and a 200-byte KLV at 300, the 500 bytes from 500 on move to 300 and
    // 800 remain.
    if (x.nrtSize > 0 && x.nrtOffset >= 0 && x.nrtOffset < size) {
        const std::uint8_t* value = nullptr;
        const std::int64_t len =
            mxfKlvNextLength(held->bytes + x.nrtOffset, static_cast<std::size_t>(size - x.nrtOffset), &value);
        const std::int64_t klvLen = len < 0 ? -1 : (value - (held->bytes + x.nrtOffset)) + len;
        if (klvLen < 0 || klvLen > size - x.nrtOffset) {
            MEHF_ERR(x.nrtOffset, len, 0);
            return -1;
        }
        std::uint8_t* at = held->bytes + x.nrtOffset;
        std::memmove(at, at + klvLen, static_cast<std::size_t>(size - x.nrtOffset - klvLen));
        size -= static_cast<std::int32_t>(klvLen);
        // Cut once: a later creation call of the same clip must not cut the bytes that moved up.
        x.nrtOffset = 0;
        x.nrtSize = 0;
    }
    // Stored so that a later call on the same state starts from the shortened region.
    cre->in.gmetaRegSize = size;
    if (size > (1 << 20)) {
        MEHF_ERR(size, 1 << 20, 0);
        return -1;
    }
    cre->gmetaOutSize = size;
    return 0;
}

std::int32_t mxfCreateHeader(std::int32_t seqid, MehfCreationState* cre, MxfImpModInfo* imp, MehfHeldBytes* held) {
    if (!cre) {
        MEHF_ERR(0, 0, 0);
        return MEHF_E_NOT_READY;
    }
    MehfCreateInputs& x = cre->in.x;
    MEHF_TRACE("mxfCreateHeader()-f *mxf_imp_mod : video size : audio cnt : rt size : gmeta size", imp, x.video.size,
               x.audioChannels, x.gmetaOut.size, cre->in.gmetaRegSize);
    if (!commonChecks(cre, true)) return MEHF_E_NOT_READY;
    std::int32_t kind = 0;
    if (set(x.video) && (kind = mxfCreationKind(cre->in.videoCodec)) == 0) {
        MEHF_ERR(cre->in.videoCodec, 0, 0);
        return MEHF_E_NOT_READY;
    }
    uidSeries(seqid, cre, imp);
    bool failed = false;
    // Only a negative result marks the call as failed; the remaining files are still written.
    auto record = [&](std::int32_t n, std::int32_t* len) {
        *len = n > 0 ? n : 0;
        failed = failed || n < 0;
    };
    if (set(x.video))
        record(mxfWalkTemplate(*mxfHeaderTemplate(kind), x.video.adrs, x.video.adrs, x.video.size, kind, 0, cre, imp),
               &cre->lenVideo);
    const std::uint64_t units = static_cast<std::uint64_t>(cre->in.duration) + static_cast<std::uint64_t>(cre->in.origin) +
                                static_cast<std::uint32_t>(x.videoClipEnd);
    for (std::int32_t ch = 0; ch < x.audioChannels; ++ch) {
        if (!set(x.audio[ch])) continue;
        std::int32_t n = mxfWalkTemplate(*mxfHeaderTemplate(MXF_CRE_AUDIO), x.audio[ch].adrs, x.audio[ch].adrs,
                                         x.audio[ch].size, MXF_CRE_AUDIO, ch, cre, imp);
        if (n > 0) {
            const std::uint8_t* key = mxfCreateSetKey(MXF_KIND_SOUND_ELEMENT_KEY);
            if (!key) return MEHF_E_OTHER;
            // The essence element's key and length take 24 bytes behind the partition, and they
            // too must stay within the walk's limit.
            if (kArea - n < 24) {
                n = -1;
            } else {
                std::uint8_t* p = x.audio[ch].adrs + n;
                std::memcpy(p, key, 16);
                // 0x87 announces seven length bytes, highest first: 1,000,000 bytes give 87 00 00
                // 00 00 0F 42 40.
                p[16] = 0x87;
                const std::uint64_t bytes = mxfAudioEssenceBytes(cre->in.fps, x.audioFormat[ch], units);
                for (int i = 0; i < 7; ++i) p[17 + i] = static_cast<std::uint8_t>(bytes >> (48 - 8 * i));
                n += 24;
            }
        }
        record(n, &cre->lenAudio[ch]);
    }
    if (set(x.sub)) {
        // This file starts with eight zero bytes; they enter its length only when a partition
        // follows.
        std::memset(x.sub.adrs, 0, 8);
        const std::int32_t n = mxfWalkTemplate(*mxfHeaderTemplate(MXF_CRE_SUB), x.sub.adrs, x.sub.adrs + 8,
                                               x.sub.size, MXF_CRE_SUB, 0, cre, imp);
        record(n, &cre->lenSub);
        if (n > 0) cre->lenSub += 8;
    }
    if (set(x.gmetaOut)) {
        std::memset(x.gmetaOut.adrs, 0, static_cast<std::size_t>(x.gmetaOut.size));
        record(mxfWriteRtmHeader(x.gmetaOut.adrs, static_cast<std::size_t>(x.gmetaOut.size), units, x.rtMetaType,
                                 cre->in.fps, cre->in.resultUmid),
               &cre->lenBim);
    }
    // Must follow the walks, which may change the UMID kind it reads. Its failure only drops the
    // region and leaves the header's result alone.
    if (cre->in.gmetaRegHeld && cre->in.gmetaRegSize > 0 && mxfCreateGenMeta(imp, cre, held) != 0) cre->gmetaOutSize = 0;
    MEHF_TRACE("mxfCreateHeader()-r gmeta size", held ? held->bytes : nullptr, cre->gmetaOutSize, 0, 0, 0);
    // A file whose partition could not be written must not pass for written.
    cre->walkFailed = failed ? 1 : 0;
    return failed ? MEHF_E_OTHER : MEHF_OK;
}

std::int32_t mxfCreateFooter(std::int32_t seqid, MehfCreationState* cre, MxfImpModInfo* imp) {
    if (!cre) {
        MEHF_ERR(0, 0, 0);
        return MEHF_E_NOT_READY;
    }
    MehfCreateInputs& x = cre->in.x;
    MEHF_TRACE("mxfCreateFooter()-f *mxf_imp_mod : video size : audio cnt : rt size : gmeta size", imp, x.video.size,
               x.audioChannels, x.gmetaOut.size, cre->in.gmetaRegSize);
    if (!commonChecks(cre, false)) return MEHF_E_NOT_READY;
    std::int32_t kind = 0;
    if (set(x.video) && (kind = mxfCreationKind(cre->in.videoCodec)) == 0) {
        MEHF_ERR(cre->in.videoCodec, 0, 0);
        return MEHF_E_NOT_READY;
    }
    uidSeries(seqid, cre, imp);
    const MxfTemplate& t = *mxfFooterTemplate();
    bool failed = false;
    auto record = [&](std::int32_t n, std::int32_t* len) {
        *len = n > 0 ? n : 0;
        failed = failed || n < 0;
    };
    // The lengths go to the same fields the header call filled, so header lengths must be used
    // before the footer is made on this state.
    if (set(x.video)) record(mxfWalkTemplate(t, x.video.adrs, x.video.adrs, x.video.size, kind, 0, cre, imp), &cre->lenVideo);
    for (std::int32_t ch = 0; ch < x.audioChannels; ++ch)
        if (set(x.audio[ch]))
            record(mxfWalkTemplate(t, x.audio[ch].adrs, x.audio[ch].adrs, x.audio[ch].size, MXF_CRE_AUDIO, ch, cre, imp),
                   &cre->lenAudio[ch]);
    if (set(x.sub)) record(mxfWalkTemplate(t, x.sub.adrs, x.sub.adrs, x.sub.size, MXF_CRE_SUB, 0, cre, imp), &cre->lenSub);
    cre->walkFailed = failed ? 1 : 0;
    return failed ? MEHF_E_OTHER : MEHF_OK;
}
