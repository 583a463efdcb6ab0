// Import entry points: parse into the import area, copy the results into the common area.
#include "writer/hdrftr/mehf_imp_api.h"

#include <algorithm>
#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/mxf_platform.h"
#include "writer/metalib/meta_umid.h"

namespace {
constexpr const char* kMehfModule = "src\\mehf_imp_api";

// Warnings count as usable; only a code that mehfIsError reports holds back the steps that depend
// on a good parse.
bool usable(std::int32_t code) { return !mehfIsError(code); }

// Each entry point refills the parser's input here before parsing, because finish cleared the
// addresses in it at the end of the previous call.
void copyInput(_MehfInfo* info) {
    MxfImpInput& in = info->imp.input;
    const MehfCommon& c = info->common;
    std::memcpy(in.creationTime, c.creationTime, sizeof in.creationTime);
    in.umidKind = c.umidKind;
    in.srcAdrs = const_cast<std::uint8_t*>(c.srcAdrs);
    in.srcSize = c.srcSize;
    in.genAdrs = c.genAreaAdrs;
    in.genSize = c.genAreaSize;
    std::memcpy(in.callerUmid, c.callerUmid, 32);
    in.umidCheckMode = 0;
}

// Both packs go through here, so the footer's codec, rate, byte counts and format kind replace the
// header's. The run-in is taken from the header pack only: a caller adds it to the footer position
// to find the footer in the file.
void copyPack(MehfCommon& c, const MxfPackResults& p, bool runIn) {
    c.videoCodec = p.videoCodec;
    c.fps = p.fps;
    c.headerByteCount = p.headerByteCount;
    c.indexByteCount = p.indexByteCount;
    c.partitionTotal = p.partitionTotal;
    if (runIn) c.runIn = p.runIn;
    c.formatKind = p.formatKind;
    c.kag = p.kag;
    c.ecFlag = p.ecFlag;
    c.footerPosition = p.footerPosition;
}

// Runs whatever the parse code was, so a refused clip still shows what was read. The footer and
// general passes leave the half-rate values alone, which keeps those of the header pass.
void copyMeta(MehfCommon& c, const MxfMetaResults& m, bool halfRate) {
    std::memcpy(c.resultUmid, m.resultUmid, 32);
    c.fps = m.fps;
    c.duration = m.duration;
    c.origin = m.origin;
    c.videoCodec = m.videoCodec;
    c.aspect = m.aspect;
    std::memcpy(c.bitsPerSample, m.bitsPerSample, sizeof c.bitsPerSample);
    std::memcpy(c.samplingRate, m.samplingRate, sizeof c.samplingRate);
    std::memcpy(c.csClass, m.csClass, sizeof c.csClass);
    std::memcpy(c.descChannels, m.descChannels, sizeof c.descChannels);
    std::memcpy(c.locked, m.locked, sizeof c.locked);
    c.audioChannels = m.soundCount;
    c.totalChannels = m.totalChannels;
    c.editUnitByteCount = m.editUnitByteCount;
    if (halfRate) {
        c.halfFps = m.halfFps;
        c.halfDuration = m.halfDuration;
        c.halfOrigin = m.halfOrigin;
    }
    c.formatKind = m.formatKind;
    c.ecFlag = m.ecFlag;
    std::memcpy(c.resultUmidCopy, m.resultUmidCopy, 32);
    c.dropFrame = m.dropFrame;
    std::memcpy(c.startTimecode, m.startTimecode, 8);
    std::memcpy(c.pkgCreated, m.created, 8);
    std::memcpy(c.pkgModified, m.modified, 8);
}

// The general metadata region and the NRT items a metadata pass found are copied into the record
// while the caller's area is still there; the common area names them in the copy. A trailing fill
// is left out (the creation side drops it anyway), and an area the record cannot hold is not kept.
void holdPassBytes(_MehfInfo* info, const MxfMetaResults& m) {
    MehfCommon& c = info->common;
    MxfParseWork& w = info->imp.work;
    // Whatever an earlier pass held is dropped first. If this pass finds nothing, or more than
    // fits, no old size or offset is left to point into the wrong bytes.
    c.gmetaRegHeld = 0;
    c.gmetaRegSize = 0;
    c.xmlCount = 0;
    std::memset(c.xmlOffset, 0, sizeof c.xmlOffset);
    info->held.size = 0;
    if ((!m.gmetaFound && m.xmlCount == 0) || !w.area || w.areaLen <= 0) return;
    const std::size_t length = static_cast<std::size_t>(w.areaLen);
    std::size_t keep = length;
    // Walks the area KLV by KLV: a 16-byte key, a BER length, then the value. When a KLV does not
    // parse, the walk stops and keep still covers the whole area.
    for (std::size_t pos = 0; pos < length;) {
        std::uint32_t ber = 0;
        std::uint64_t len = 0;
        // A KLV needs at least 17 bytes, the key and one length byte. That test comes first so the
        // subtractions cannot wrap, and the length is compared with what remains instead of being
        // added to pos, so a huge value cannot overflow.
        if (length - pos < 17 || mxfBerDecode(w.area + pos + 16, length - pos - 16, &ber, &len) != 0 ||
            len > length - pos - 16 - ber)
            break;
        const std::size_t next = pos + 16 + ber + static_cast<std::size_t>(len);
        // Only a fill that ends exactly at the end of the area is dropped. In a 1,000-byte area
        // whose last KLV is a fill at 900, keep becomes 900; a fill between other sets stays.
        if (next == length && mxfFindSetKey(w.area + pos) && mxfFindSetKey(w.area + pos)->kind == MXF_KIND_FILL)
            keep = pos;
        pos = next;
    }
    // Too large an area is recorded as an error, but the code of the pass does not change. The
    // common area then names no region and no NRT items.
    if (keep > static_cast<std::size_t>(kMehfHeldCapacity)) {
        MEHF_ERR(keep, kMehfHeldCapacity, 0);
        return;
    }
    std::memcpy(info->held.bytes, w.area, keep);
    info->held.size = static_cast<std::int32_t>(keep);
    if (m.gmetaFound) {
        c.gmetaRegHeld = 1;
        c.gmetaRegSize = static_cast<std::int32_t>(keep);
    }
    // The copy starts where the area starts, so offsets into the area are valid in the held bytes
    // without any change.
    c.xmlCount = m.xmlCount;
    std::memcpy(c.xmlOffset, m.xmlOffset, sizeof c.xmlOffset);
}

// Addresses of the caller's buffers are good only during its call: none stays in the record.
void forgetCallerAddresses(_MehfInfo* info) {
    MxfImpModInfo& imp = info->imp;
    // Each part record has an input of its own, and the header record kept in the common area is a
    // whole copy that brings its input along.
    for (MxfImpInput* in : {&imp.input, &imp.header.input, &imp.footer.input, &imp.general.input,
                            &info->common.headerRecordCopy.input}) {
        in->srcAdrs = nullptr;
        in->genAdrs = nullptr;
    }
    // holdPassBytes reads the area through this pointer, so the clearing has to come after it;
    // finish is therefore the last step of an entry point.
    imp.work.area = nullptr;
    imp.work.setStartTimecode = nullptr;
    std::memset(&imp.work.list, 0, sizeof imp.work.list);
}

// The header pass calls this in every case, the footer and general passes only with a usable code,
// so a failed later pass does not replace the UMIDs the header gave.
void copyPackageUids(_MehfInfo* info, const MxfPartRec& rec) {
    std::memcpy(info->out.srcMpUid, rec.mpUid.v, 32);
    std::memcpy(info->out.srcSpUid, rec.spUid.v, 32);
}

// The common exit of all entry points once their input was accepted. A call refused by notReady
// does not come here and leaves the last result as it was.
std::int32_t finish(_MehfInfo* info, std::int32_t code) {
    forgetCallerAddresses(info);
    info->imp.resultCode = code;
    info->common.lastResult = code;
    return code;
}

// The general pass reads its own area and needs genAreaAdrs; the other passes need srcAdrs. The
// test comes before anything is written to the record.
bool notReady(const _MehfInfo* info, bool general) {
    if (!info || (general ? !info->common.genAreaAdrs : !info->common.srcAdrs)) {
        MEHF_ERR(info, 0, 0);
        return true;
    }
    return false;
}

// formatKind: the header partition pack's, which the set import tested the same UID against.
std::int32_t checkSourceUmid(const MxfPartRec& rec, std::int32_t formatKind) {
    // Compares the first 10 label bytes, the material type in byte 10, the length byte 0x13 in
    // byte 12 and a zero instance number in bytes 13 to 15. Byte 11 is not compared, so any value
    // passes there.
    const std::uint8_t* u = rec.mpUid.v;
    if (std::memcmp(u, kSmpteUmidLabel, 10) != 0 || u[10] != mxfSourceMaterialType(formatKind) || u[12] != 0x13 || u[13] ||
        u[14] || u[15]) {
        MEHF_ERR(u[10], u[12], u[13]);
        return MEHF_E_UMID;
    }
    return 0;
}

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    for (std::int32_t s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

// Returns the first finding, so the order of the checks decides which code a clip with several
// faults gets. It reads the common area and the found flags of the header record, and so has to
// run after copyMeta.
std::int32_t mehfJudgeClipFormat(const _MehfInfo* info) {
    std::int32_t device = 0, version = 0;
    std::uint8_t first[8] = {}, second[8] = {};
    if (mxfGetPlatformInfo(&device, &version, first, second) != 0) {
        MEHF_ERR(0, 0, 0);
        return MEHF_E_OTHER;
    }
    // The tags are four characters of two bytes each, high byte first, padded with a space.
    static const std::uint8_t opt[8] = {0, 'O', 0, 'p', 0, 't', 0, ' '};
    static const std::uint8_t hyb[8] = {0, 'H', 0, 'y', 0, 'b', 0, ' '};
    static const std::uint8_t mem[8] = {0, 'M', 0, 'e', 0, 'm', 0, ' '};
    const MehfCommon& c = info->common;
    const MxfPartRec& rec = info->imp.header;
    // Mode 2 applies to the Opt and Hyb tags unless the UMID kind is 2. Mode 1 is the stricter
    // one: it limits the channel count and tests the sound layout of every codec.
    const int mode = (!std::memcmp(first, opt, 8) || !std::memcmp(first, hyb, 8)) && c.umidKind != 2 ? 2 : 1;
    const std::int32_t fps = c.fps, codec = c.videoCodec, n = c.audioChannels;
    if (!mxfIn(fps, 2, 12)) return MEHF_J_FPS;
    // Channel 0 sets the sample size that the others must share: with 16 bits on channel 0 and 24
    // on channel 1, the loop returns at i = 1.
    const std::int32_t bits = c.bitsPerSample[0];
    for (std::int32_t i = 0; i < std::min(n, kMxfChannels); ++i) {
        if ((c.bitsPerSample[i] != 16 && c.bitsPerSample[i] != 24) || c.bitsPerSample[i] != bits) return MEHF_J_AUDIO_BITS;
        // The rate is judged only if the channel's own AES descriptor or the first generic
        // descriptor carried the item; a missing rate is no finding.
        const bool hasRate = rec.aes.item[i][mxfSoundItemIndex(196, true)].found ||
                             rec.generic.item[0][mxfSoundItemIndex(196, false)].found;
        if (hasRate && c.samplingRate[i] != 48000) return MEHF_J_SAMPLING_RATE;
        const bool fixed = rec.aes.item[i][mxfSoundItemIndex(205, true)].found;
        // Channels are compared in pairs, 0 with 1 and 2 with 3. The last one of an odd count has
        // no partner and is passed over.
        if (i % 2 == 0 && i + 1 < std::min(n, kMxfChannels) && fixed && c.csClass[i] != c.csClass[i + 1])
            return MEHF_J_CHANNEL_STATUS;
    }
    // Clip-wrapped audio has no picture to judge, so it ends after the frame rate and sound
    // checks.
    if (c.formatKind == 2) return 0;
    if (!(in(codec, {3, 13, 14, 16, 20, 21, 33, 68}) || mxfIn(codec, 5, 11) || mxfIn(codec, 23, 25) ||
          mxfIn(codec, 27, 29)))
        return MEHF_J_CODEC;
    // Each codec accepted above belongs to one branch here. One added to the list without a branch
    // would pass at any rate, because fpsOk starts as true.
    bool fpsOk = true;
    if (codec == 3 || mxfIn(codec, 5, 8)) fpsOk = fps == 2 || fps == 3;
    else if (in(codec, {9, 11, 13, 20, 25, 28, 29})) fpsOk = fps != 5 && fps != 6;
    else if (in(codec, {10, 14, 16, 21})) fpsOk = fps == 4 || fps == 7 || fps == 8;
    else if (in(codec, {23, 24, 27})) fpsOk = fps != 2 && fps != 3;
    else if (codec == 33 || codec == 68) fpsOk = fps == 5 || fps == 6;
    if (!fpsOk) return MEHF_J_CODEC_FPS;
    const bool highRate = fps == 5 || fps == 6;
    if (c.origin < 0 || c.origin > 16 || (highRate && c.origin % 2 != 0)) return MEHF_J_ORIGIN;
    // At rates 5 and 6 the duration must be even: 24 frames pass and 23 do not. The value -1 needs
    // its own exception, since -1 % 2 is not 0.
    if (highRate && c.duration != -1 && c.duration != 0 && c.duration % 2 != 0) return MEHF_J_DURATION;
    if (mode == 1 && n != 2 && n != 4 && n != 8) return MEHF_J_CHANNELS;
    bool layout = true;
    if (mode == 2) {
        // In mode 2 only codecs 6 to 8 have a layout rule. Four channels of 16 bits pass here,
        // while mode 1 wants 24 bits with four channels.
        if (mxfIn(codec, 6, 8)) layout = (bits == 16 || bits == 24) && (n == 4 || n == 8);
    } else if (mxfIn(codec, 6, 8)) {
        layout = (n == 8 && bits == 16) || (n == 4 && bits == 24);
    } else if (codec == 3 || codec == 5) {
        layout = n == 4 && bits == 16;
    } else if (in(codec, {9, 10, 11, 13, 14, 16, 24, 25, 27})) {
        layout = bits == 16 && (n == 2 || n == 4);
    } else if (in(codec, {20, 23, 28, 29, 33, 68})) {
        layout = n == 8 && bits == 24;
    } else if (codec == 21) {
        layout = bits == 24 && (n == 8 || n == 2);
    } else {
        // The accepted codecs all have a row above, so a newly accepted one is refused in mode 1
        // until it gets a row too.
        layout = false;
    }
    if (!layout) return MEHF_J_AUDIO_LAYOUT;
    const std::int32_t cls = mxfGetCodecClassB(codec);
    if (!std::memcmp(first, mem, 8) && (cls == 0 || cls == 1) && c.ecFlag) return MEHF_J_ANC;
    return 0;
}

std::int32_t mehfAsImportParseHpp(std::int32_t seqid, _MehfInfo* info) {
    if (notReady(info, false)) return MEHF_E_NOT_READY;
    // A header pack starts a new clip, so all parser state is wiped, and this has to come before
    // copyInput fills part of it again. The later passes must not wipe it: they build on the
    // header record.
    std::memset(&info->imp, 0, sizeof info->imp);
    copyInput(info);
    const std::int32_t code = mxfImpParseHpp(seqid, &info->imp);
    copyPack(info->common, info->imp.header.res.pack, true);
    return finish(info, code);
}

std::int32_t mehfAsImportParseHdrMtdIdx(std::int32_t seqid, _MehfInfo* info) {
    if (notReady(info, false)) return MEHF_E_NOT_READY;
    copyInput(info);
    std::int32_t code = mxfImpParseHdrMtdIdx(seqid, &info->imp);
    const MxfPartRec& rec = info->imp.header;
    // The common area still holds the header pack's format kind here: the metadata results come after.
    if (usable(code) && info->common.umidKind == 2 && checkSourceUmid(rec, info->common.formatKind) != 0)
        code = MEHF_E_UMID;
    MehfCommon& c = info->common;
    copyMeta(c, rec.res.meta, true);
    holdPassBytes(info, rec.res.meta);
    copyPackageUids(info, rec);
    std::memcpy(c.prefaceUid, rec.prefaceUid.v, 16);
    // A finding of the judge replaces the parse code, even a warning; without a finding the
    // warning stays. The judge is skipped when the pack itself gave codec 71.
    if (usable(code) && rec.res.pack.videoCodec != 71)
        if (std::int32_t judged = mehfJudgeClipFormat(info)) code = judged;
    c.headerImportValid = usable(code) ? 1 : 0;
    // Copied only for a usable header, so after a failure the older copy is still there and
    // headerImportValid tells whether it counts.
    if (usable(code)) c.headerRecordCopy = rec;
    return finish(info, code);
}

std::int32_t mehfAsImportParseFpp(std::int32_t seqid, _MehfInfo* info) {
    if (notReady(info, false)) return MEHF_E_NOT_READY;
    copyInput(info);
    const std::int32_t code = mxfImpParseFpp(seqid, &info->imp);
    // This replaces the header's byte count with the footer's own, from which a caller learns
    // whether footer metadata follows.
    copyPack(info->common, info->imp.footer.res.pack, false);
    return finish(info, code);
}

std::int32_t mehfAsImportParseFtrMtdIdx(std::int32_t seqid, _MehfInfo* info, const MehfClipParam* param) {
    if (notReady(info, false)) return MEHF_E_NOT_READY;
    // Traced before the parse, so the values are those the previous pass held.
    MEHF_TRACE("mehfAsImportParseFtrMtdIdx()-f gmeta_reg_adrs: gmeta_reg_size: xml_count:", info->common.gmetaRegHeld,
               info->common.gmetaRegSize, info->common.xmlCount, 0, 0);
    copyInput(info);
    const std::int32_t code = mxfImpParseFtrMtdIdx(seqid, &info->imp, param);
    const MxfPartRec& rec = info->imp.footer;
    copyMeta(info->common, rec.res.meta, false);
    holdPassBytes(info, rec.res.meta);
    if (usable(code)) copyPackageUids(info, rec);
    return finish(info, code);
}

// Works on a record of its own as well: the clip to check against comes in through param, not from
// an earlier header pass.
std::int32_t mehfAsImportParseGenMtd(std::int32_t seqid, _MehfInfo* info, const MehfClipParam* param) {
    if (notReady(info, true)) return MEHF_E_NOT_READY;
    copyInput(info);
    const std::int32_t code = mxfImpParseGenMtdIdx(seqid, &info->imp, param);
    const MxfPartRec& rec = info->imp.general;
    copyMeta(info->common, rec.res.meta, false);
    holdPassBytes(info, rec.res.meta);
    if (usable(code)) copyPackageUids(info, rec);
    return finish(info, code);
}

const std::uint8_t* mehfHeldRegion(const _MehfInfo* info, std::int32_t* size) {
    if (size) *size = 0;
    if (!info || !info->common.gmetaRegHeld) return nullptr;
    // The size is limited to the bytes really held, so the pair returned never reaches past them.
    const std::int32_t n = std::clamp(info->common.gmetaRegSize, 0, info->held.size);
    if (size) *size = n;
    return info->held.bytes;
}

const std::uint8_t* mehfHeldNrtItem(const _MehfInfo* info, std::int32_t i) {
    if (!info || i < 0 || i >= std::min(info->common.xmlCount, 3)) return nullptr;
    const std::int32_t off = info->common.xmlOffset[i];
    // An item needs room for its 16-byte key and one length byte. The length itself is not decoded
    // here, so the caller reads it from the KLV.
    if (off < 0 || off + 17 > info->held.size) return nullptr;
    return info->held.bytes + off;
}
