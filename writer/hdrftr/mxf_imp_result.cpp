// Results of a metadata pass: audio layout, derived format, codec checks, general consistency.
#include <algorithm>
#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_klv.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_imp_hdrftr";

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// An item's index depends on the descriptor kind, so aes has to match the table passed in: true
// for rec->aes, false for rec->generic.
const MxfCap<32>& soundCap(const MxfSoundCaps& caps, std::int32_t entry, std::int32_t id, bool aes) {
    return caps.item[entry][mxfSoundItemIndex(id, aes)];
}

std::uint64_t capValue(const MxfCap<32>& c, int bytes) { return mxfBe(c.v, bytes); }

// Numerator and denominator take four bytes each and the quotient is cut to a whole number, so
// 48000/1 gives 48000. A zero denominator gives 0 instead of a division by zero.
std::int32_t rateOf(const MxfCap<32>& c) {
    const std::uint64_t n = mxfBe(c.v, 4), d = mxfBe(c.v + 4, 4);
    return d == 0 ? 0 : static_cast<std::int32_t>(n / d);
}

// Only the first byte decides, and an item that was not found gives 0 whatever its bytes hold.
std::int32_t csClassOf(const MxfCap<32>& fixed) {
    if (!fixed.found) return 0;
    return fixed.v[0] == 0x85 ? 2 : fixed.v[0] == 0x87 ? 1 : 0;
}

// Descriptor entries in ascending LinkedTrackID order.
void sortedEntries(const MxfSoundCaps& caps, std::int32_t count, bool aes, std::int32_t* order) {
    for (std::int32_t i = 0; i < count; ++i) order[i] = i;
    // Only indices move; the descriptors stay in place. Track IDs 4, 2, 3 give the order 1, 2, 0,
    // and entries with equal IDs keep their table order because the sort is stable.
    std::stable_sort(order, order + count, [&](std::int32_t a, std::int32_t b) {
        return capValue(soundCap(caps, a, 162, aes), 4) < capValue(soundCap(caps, b, 162, aes), 4);
    });
}

// The HD video codec code of the picture classes; 0 with the failure number when none fits.
std::int32_t hdCodec(std::int32_t pc, std::int32_t br, std::int32_t wc, std::int32_t fps, std::int32_t* failure) {
    // For a bit-rate class that has codecs: the width class selects one, and a width not listed
    // stores the single failure number and returns 0.
    auto pick = [&](std::initializer_list<std::pair<std::int32_t, std::int32_t>> byWidth, std::int32_t fail) {
        for (const auto& [width, code] : byWidth)
            if (width == wc) return code;
        *failure = fail;
        return 0;
    };
    // For a bit-rate class without any codec: the result is 0 in each case, and the list only
    // selects which failure number tells the caller why.
    auto none = [&](std::initializer_list<std::pair<std::int32_t, std::int32_t>> byRate, std::int32_t other) {
        for (const auto& [rate, fail] : byRate)
            if (rate == br) return (*failure = fail), 0;
        return (*failure = other), 0;
    };
    // Picture class first, then bit rate, then width: classes 0, 3, 1 give codec 12, while 0, 3, 2
    // store failure 44 and return 0.
    switch (pc) {
        case 0:
            if (br == 2) return pick({{1, 11}}, 43);
            if (br == 3) return pick({{0, 27}, {1, 12}}, 44);
            if (br == 4) return pick({{0, 24}, {1, 13}, {2, 25}}, 45);
            return none({{0, 41}, {1, 42}, {5, 46}}, 47);
        case 1:
        case 8:
            if (br == 3) return pick({{1, 9}}, 51);
            return none({{0, 48}, {1, 49}, {2, 50}, {4, 52}, {5, 53}}, 54);
        case 2:
            if (br == 4) return pick({{2, 17}}, 59);
            if (br == 5) return pick({{0, 23}, {2, 20}}, 60);
            return none({{0, 55}, {1, 56}, {2, 57}, {3, 58}}, 61);
        case 3:
            if (br == 0) return pick({{1, 14}}, 62);
            if (br == 1) return pick({{1, 15}}, 63);
            if (br == 2) return pick({{1, 16}}, 64);
            return none({{3, 65}, {4, 66}, {5, 67}}, 68);
        case 4:
            if (br == 1) return pick({{1, 10}}, 70);
            return none({{0, 69}, {2, 71}, {3, 72}, {4, 73}, {5, 74}}, 75);
        case 5:
            if (br == 3) return pick({{2, 21}}, 79);
            return none({{0, 76}, {1, 77}, {2, 78}, {4, 80}, {5, 81}}, 82);
        case 6:
            if (wc == 2) {
                // Rates 5 and 6 lie inside the range tested next, so they have to be tested first
                // or codec 33 would never be returned.
                if (fps == 5 || fps == 6) return 33;
                if (mxfIn(fps, 2, 9)) return 29;
                return (*failure = 83), 0;
            }
            if (wc == 0) return fps == 5 || fps == 6 ? 68 : ((*failure = 84), 0);
            return (*failure = 85), 0;
        case 7: return pick({{1, 28}}, 86);
        case 10: return pick({{4, 63}, {5, 64}}, 87);
        case 11: return pick({{4, 61}, {5, 62}}, 88);
        default: return (*failure = 89), 0;
    }
}

// A descriptor's own items (InstanceUID, LinkedTrackID) go along only when it fills one channel:
// eight AES3 records made from one D-10 descriptor would otherwise share one UID.
void copyEntry(MxfSoundCaps& to, std::int32_t toEntry, const MxfSoundCaps& from, std::int32_t fromEntry,
               bool withIdentity) {
    // The same id sits at different indices in the two tables, hence true for the target and false
    // for the source. Items outside this list, such as 204 and 205, keep what the target entry
    // already had.
    for (std::int32_t id : {117, 162, 163, 164, 196, 197, 198, 199, 200})
        if (withIdentity || (id != 117 && id != 162))
            to.item[toEntry][mxfSoundItemIndex(id, true)] = from.item[fromEntry][mxfSoundItemIndex(id, false)];
}

// Channel ch takes its values from descriptor e. Item 205 is read only for AES3, so a generic
// descriptor gives status class 0. The lock value is 2 for a nonzero first byte and 1 otherwise,
// which leaves 0 for channels not filled here.
void fillChannel(MxfMetaResults& m, std::int32_t ch, const MxfSoundCaps& caps, std::int32_t e, bool aes) {
    m.bitsPerSample[ch] = static_cast<std::int32_t>(capValue(soundCap(caps, e, 200, aes), 4));
    m.samplingRate[ch] = rateOf(soundCap(caps, e, 196, aes));
    m.csClass[ch] = aes ? csClassOf(soundCap(caps, e, 205, true)) : 0;
    m.locked[ch] = soundCap(caps, e, 197, aes).v[0] != 0 ? 2 : 1;
    m.descChannels[ch] = static_cast<std::int32_t>(capValue(soundCap(caps, e, 199, aes), 4));
}

// The id must be a picture descriptor item, since any other has index -1. The found flag is not
// looked at, so callers get the stored bytes even for an item that was not captured.
std::uint64_t picValue(const MxfPartRec* rec, std::int32_t id, int bytes) {
    return mxfBe(rec->pic.item[mxfPicItemIndex(id)].v, bytes);
}

}  // namespace

// Works from the codec of the partition pack, because the codec in the results is only settled in
// mxfImpSetMxfImpHmResult. Codecs outside the three branches, codec 1 among them, leave the
// channel arrays untouched.
void mxfImpAudioLayout(MxfPartRec* rec, MxfParseWork* w) {
    const std::int32_t c = rec->res.pack.videoCodec;
    MxfMetaResults& m = rec->res.meta;
    std::int32_t order[kMxfChannels];
    if (c == 3 || c == 5 || mxfIn(c, 9, 29) || c == 33 || mxfIn(c, 61, 64) || mxfIn(c, 68, 71)) {
        const std::int32_t n = std::min(w->parsedAes, kMxfChannels);
        sortedEntries(rec->aes, n, true, order);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t e = order[i];
            m.bitsPerSample[i] = static_cast<std::int32_t>(capValue(soundCap(rec->aes, e, 200, true), 4));
            m.samplingRate[i] = rateOf(soundCap(rec->aes, e, 196, true));
            m.csClass[i] = csClassOf(soundCap(rec->aes, e, 205, true));
            m.locked[i] = soundCap(rec->aes, i, 197, true).v[0] != 0 ? 2 : 1;
            m.descChannels[i] = static_cast<std::int32_t>(capValue(soundCap(rec->aes, i, 199, true), 4));
        }
        // Overwrites the value the loop stored for channel 0, so it has to come after the loop.
        if (w->aesBitsDiffer) m.bitsPerSample[0] = -1;
    } else if (mxfIn(c, 6, 8)) {
        // One generic descriptor describes all channels of these codecs, so entry 0 is repeated
        // for each channel and the identity items are held back.
        for (std::int32_t i = 0; i < kMxfChannels; ++i) {
            copyEntry(rec->aes, i, rec->generic, 0, false);
            fillChannel(m, i, rec->generic, 0, false);
        }
    } else if (c == 30) {
        const std::int32_t n = std::min(w->parsedGen, kMxfChannels);
        sortedEntries(rec->generic, n, false, order);
        for (std::int32_t i = 0; i < n; ++i) {
            // Here each generic descriptor stands for one channel and may keep its identity. The
            // copies land in the AES3 table in track order, so entry i there belongs to channel i.
            copyEntry(rec->aes, i, rec->generic, order[i], true);
            fillChannel(m, i, rec->generic, order[i], false);
        }
    }
}

void mxfImpSetMxfImpHmResult(MxfPartRec* rec, MxfParseWork* w) {
    MxfMetaResults& m = rec->res.meta;
    const MxfPackResults& p = rec->res.pack;
    const std::int32_t c = p.videoCodec;
    // An aspect of 0 falls back to 2, a value mxfImpCodecChecks accepts. Clearing the found flag
    // keeps the fallback from passing for an item read from the source.
    if (m.aspect == 0) {
        m.aspect = 2;
        rec->pic.item[mxfPicItemIndex(179)].found = 0;
    }
    // Counted over the whole set list, without a cap, so that a source with more sound descriptors
    // than kMxfChannels can be noticed.
    std::int32_t soundSets = 0;
    for (int i = 0; i < w->list.setCount; ++i)
        if (w->list.sets[i].kind == MXF_KIND_AES3 || w->list.sets[i].kind == MXF_KIND_GENERIC_SOUND) ++soundSets;
    // Class B is 0 just for codecs 6 to 8, which are exempt here. For codec 30 the -1 makes the
    // later test for eight total channels fail, which ends in an audio warning.
    if (soundSets > kMxfChannels && mxfGetCodecClassB(c) != 0) m.totalChannels = -1;
    // Only 0, 8, 16 and 24 survive. A -1 stored by mxfImpAudioLayout for differing bit depths
    // becomes 0 here as well.
    for (std::int32_t& b : m.bitsPerSample)
        if (b != 0 && b != 8 && b != 16 && b != 24) b = 0;
    m.soundCount = std::min(w->parsedAes + w->parsedGen, kMxfChannels);
    if (mxfIn(c, 6, 8)) {
        const MxfSoundCaps& caps = w->parsedGen ? rec->generic : rec->aes;
        // One descriptor covers several channels for these codecs, so the count comes from its
        // item 199 and not from the number of descriptors. It is not capped at kMxfChannels.
        m.soundCount = static_cast<std::int32_t>(capValue(soundCap(caps, 0, 199, w->parsedGen == 0), 4));
    }
    m.editUnitByteCount = rec->editUnitByteCount;
    // A duration that is absent or 0 becomes -1, the value for unknown, and the next line turns
    // that into a warning.
    if (!rec->durationFound || m.duration == 0) m.duration = -1;
    if (m.duration == -1) mxfImpSetCode(w, MEHF_W_NO_DURATION);
    if (rec->status >= 1 && rec->status <= 3) mxfImpSetCode(w, MEHF_W_VERSION);
    m.gmetaFound = 0;
    m.gmetaSize = 0;
    if (rec->status == 2 || rec->status == 4) {
        m.gmetaFound = 1;
        m.gmetaSize = w->areaLen;
    }
    m.xmlCount = 0;
    std::memset(m.xmlOffset, 0, sizeof m.xmlOffset);
    // Walks backwards, so xmlOffset[0] belongs to the last such set in the list. Offsets count
    // from the start of w->area.
    for (int i = w->list.setCount - 1; i >= 0; --i) {
        if (w->list.sets[i].kind != MXF_KIND_NRT) continue;
        // There is room for three offsets. A fourth set discards them all and also withdraws the
        // general metadata result stored above, so a partial list is never reported.
        if (m.xmlCount == 3) {
            m.xmlCount = 0;
            std::memset(m.xmlOffset, 0, sizeof m.xmlOffset);
            m.gmetaFound = 0;
            m.gmetaSize = 0;
            break;
        }
        m.xmlOffset[m.xmlCount++] = static_cast<std::int32_t>(w->list.sets[i].klv - w->area);
    }
    m.dropFrame = rec->dropFrame.v[0];
    std::memcpy(m.startTimecode, rec->startTimecode.v, 8);
    std::memcpy(m.created, rec->mpCreated.v, 8);
    std::memcpy(m.modified, rec->mpModified.v, 8);
    std::memcpy(m.resultUmid, rec->input.umidKind == 1 ? rec->input.callerUmid : rec->mpUid.v, 32);
    std::memcpy(m.resultUmidCopy, m.resultUmid, 32);
    m.formatKind = p.formatKind;
    m.ecFlag = p.ecFlag;
    // Must follow both copies above, which would overwrite the bytes. Afterwards the two UMIDs
    // differ in byte 10 only, and mxfImpGeneralConsistency compares that byte of resultUmid with
    // the clip's.
    if (p.formatKind == 2) {
        m.resultUmid[10] = 0x0D;
        m.resultUmidCopy[10] = 0x08;
    }
    const bool fields = w->frameLayout != 0;
    if (c == 1) {
        m.videoCodec = 1;
        // The map starts at zero, so a label that matches no row leaves audioKind at 0 and the
        // format kind stays as the pack gave it.
        MxfLabelMap map{0, 0, 0, 0};
        mxfApplyEcLabel(soundCap(rec->aes, 0, 164, true).v, &map);
        if (map.audioKind == 2) m.formatKind = rec->res.pack.formatKind = 2;
        const bool mono = capValue(soundCap(rec->aes, 0, 199, true), 4) == 1;
        m.samplingRate[0] = mono ? rateOf(soundCap(rec->aes, 0, 196, true)) : -1;
        m.csClass[0] = csClassOf(soundCap(rec->aes, 0, 205, true));
        m.fps = mxfFpsOfRateClass(w->editRateClass, false);
    } else if (c == 3 || mxfIn(c, 5, 8)) {
        m.videoCodec = w->hmCodec;
        m.fps = w->hmFps;
        // The results keep the values found in the metadata even when the pack disagrees; the
        // difference is a warning, not a failure.
        if (m.videoCodec != c || m.fps != p.fps) {
            MEHF_TRACE("mxfImpSetMxfImpHmResult() fps or video_codec difference", m.videoCodec, c, m.fps, p.fps, 0);
            mxfImpSetCode(w, MEHF_W_REFERENCE);
        }
        m.origin = 0;
    } else if (c == 30) {
        m.fps = mxfFpsOfRateClass(w->editRateClass, fields);
        m.videoCodec = w->pictureCodingClass == 9 && w->storedWidthClass == 3 ? 30 : w->hmCodec;
    } else {
        // The rate has to be known before hdCodec runs, since picture class 6 chooses its codec by
        // it.
        m.fps = mxfFpsOfRateClass(w->editRateClass, fields);
        std::int32_t failure = 0;
        m.videoCodec = hdCodec(w->pictureCodingClass, w->bitRateClass, w->storedWidthClass, m.fps, &failure);
        // A codec of 0 is only logged here. The pass fails later, when mxfImpCodecChecks finds 0
        // outside its list of codecs.
        if (m.videoCodec == 0) MEHF_ERR(failure, w->pictureCodingClass, w->storedWidthClass);
        if (c != 70 && c != 71) m.editUnitByteCount = 0;
    }
    if (c == 30) {
        m.halfFps = 0;
        m.halfDuration = m.halfOrigin = 0;
    } else if (m.fps == 5 || m.fps == 6) {
        // With the frame-layout flag set, 5 becomes 2 and 6 becomes 3; without it they become 7
        // and 8.
        m.halfFps = fields ? m.fps - 3 : m.fps + 2;
        // Halves and rounds up, so 5 becomes 3. The unsigned addition makes an unknown duration of
        // -1 wrap to 0, and the half duration is then 0.
        m.halfDuration = static_cast<std::int64_t>((static_cast<std::uint64_t>(m.duration) + 1) >> 1);
        m.halfOrigin = static_cast<std::int64_t>((static_cast<std::uint64_t>(m.origin) + 1) >> 1);
    } else {
        m.halfFps = m.fps;
        m.halfDuration = m.duration;
        m.halfOrigin = m.origin;
    }
    if (c == 3 || mxfIn(c, 5, 8)) m.halfOrigin = 0;
}

// Needs the codec, rate and sound count from mxfImpSetMxfImpHmResult, so it has to run after it.
// Audio that does not fit only sets a warning, while codec, rate, aspect and picture items fail
// the pass.
void mxfImpCodecChecks(MxfPartRec* rec, MxfParseWork* w) {
    const MxfMetaResults& m = rec->res.meta;
    const std::int32_t c = m.videoCodec;
    if (w->passKind == 2 && (c == 3 || mxfIn(c, 5, 8) || c == 30) && rec->res.pack.indexByteCount > 0 &&
        m.editUnitByteCount == 0) {
        MEHF_ERR(rec->res.pack.indexByteCount, 0, 0);
        return void(mxfImpFail(w, MEHF_E_NO_EUBC));
    }
    if (!(c == 1 || c == 3 || mxfIn(c, 5, 30) || c == 33 || mxfIn(c, 61, 64) || c == 68) || !mxfIn(m.fps, 2, 9)) {
        MEHF_ERR(c, m.fps, 0);
        return void(mxfImpFail(w, MEHF_E_OTHER));
    }
    if (m.aspect != 2 && m.aspect != 3 && m.aspect != 5) {
        MEHF_ERR(m.aspect, 0, 0);
        return void(mxfImpFail(w, MEHF_E_STRUCTURE));
    }
    // The count can come straight from a descriptor item, so it is limited to the array size
    // before it bounds a loop.
    const std::int32_t n = std::clamp(m.soundCount, 0, kMxfChannels);
    // True for zero channels as well, which is why the codec 3, 5 and 9 to 29 rules below also
    // test the count.
    auto allBits = [&](std::int32_t bits) {
        for (std::int32_t i = 0; i < n; ++i)
            if (m.bitsPerSample[i] != bits) return false;
        return true;
    };
    bool audioOk = true;
    if (c == 1) audioOk = w->parsedAes + w->parsedGen == 1;
    else if (c == 3 || c == 5) audioOk = n == 4 && allBits(16);
    else if (mxfIn(c, 6, 8)) {
        const std::int32_t ch = m.soundCount;
        // These codecs have a warning of their own and leave audioOk true, so the general audio
        // warning is not set as well.
        if (!((ch == 8 && m.bitsPerSample[0] == 16) || (ch == 4 && m.bitsPerSample[0] == 24)))
            mxfImpSetCode(w, MEHF_W_D10_AUDIO);
    } else if (mxfIn(c, 9, 16) || mxfIn(c, 24, 27)) audioOk = (n == 2 || n == 4) && allBits(16);
    else if (in(c, {17, 18, 19, 20, 22, 23, 28, 29, 33, 68})) audioOk = n == 8 && allBits(24);
    else if (c == 21) audioOk = (n == 8 || n == 2) && allBits(24);
    else if (c == 30) audioOk = m.totalChannels == 8 && allBits(8);
    if (!audioOk) mxfImpSetCode(w, MEHF_W_AUDIO);
    const std::uint64_t depth = picValue(rec, 187, 4);
    bool pictureOk = true;
    // Codec 12, for example, needs depth 8 and the MPEG label, and codec 29 needs depth 10 and the
    // AVC label. Codecs 61 to 64 pass without a picture test.
    if (mxfIn(c, 9, 27) || c == 30) pictureOk = depth == 8;
    if (in(c, {28, 29, 33, 68})) pictureOk = depth == 10;
    if (c == 30 && picValue(rec, 188, 4) != 2) pictureOk = false;
    const std::uint8_t* ec = rec->pic.item[mxfPicItemIndex(164)].v;
    if (mxfIn(c, 9, 27) && !mxfKeyMatch(ec, kMxfMpegEsLabel)) pictureOk = false;
    if (in(c, {28, 29, 33, 68}) && !mxfKeyMatch(ec, kMxfAvcEsLabel)) pictureOk = false;
    if (!pictureOk) {
        MEHF_ERR(c, depth, 0);
        mxfImpFail(w, MEHF_E_ITEM_VALUE);
    }
}

// Compares the clip's parameters with the imported results and stops at the first difference. A
// return of 0 means that they all agree.
std::int32_t mxfImpGeneralConsistency(const MxfPartRec* rec, const MehfClipParam* b) {
    const MxfMetaResults& m = rec->res.meta;
    const std::int32_t c = rec->res.pack.videoCodec;
    auto fail = [&](std::uint64_t x, std::uint64_t y) {
        MEHF_ERR(x, y, 0);
        return MEHF_E_OTHER;
    };
    // Compares bytes 10 to 27 only. The log shows byte 10 of both sides even when a later byte
    // differs.
    if (std::memcmp(b->umid + 10, m.resultUmid + 10, 18) != 0) return fail(b->umid[10], m.resultUmid[10]);
    // A clip duration of -1 matches any result.
    if (b->duration != -1 && b->duration != m.duration) return fail(b->duration, m.duration);
    if (static_cast<std::uint32_t>(b->origin) != static_cast<std::uint32_t>(m.origin)) return fail(b->origin, m.origin);
    // For these codecs the clip is held against the pack, because the codec and rate in the
    // results may differ from it with just a warning.
    const bool sd = c == 3 || mxfIn(c, 5, 8);
    if (b->videoCodec != (sd ? c : m.videoCodec)) return fail(b->videoCodec, sd ? c : m.videoCodec);
    if (b->fps != (sd ? rec->res.pack.fps : m.fps)) return fail(b->fps, m.fps);
    if (b->aspect != m.aspect) return fail(b->aspect, m.aspect);
    if (mxfIn(c, 6, 8)) {
        const MxfCap<32>& cc = rec->generic.item[0][mxfSoundItemIndex(199, false)];
        const MxfCap<32>& qb = rec->generic.item[0][mxfSoundItemIndex(200, false)];
        if (!cc.found || !qb.found || mxfBe(cc.v, 4) != static_cast<std::uint64_t>(b->channels))
            return fail(b->channels, mxfBe(cc.v, 4));
        const std::int32_t q = b->quant[0];
        if (mxfIn(q, 2, 5) && m.bitsPerSample[0] != (q == 3 || q == 5 ? 24 : 16)) return fail(q, m.bitsPerSample[0]);
    }
    // Channel i is the i-th AES3 descriptor in LinkedTrackID order, as the audio layout filled the
    // bits per sample.
    std::int32_t order[kMxfChannels];
    // Every position gets a valid index first, because the sort fills only as many as there are
    // entries while the loops below may run up to kMxfChannels.
    for (std::int32_t i = 0; i < kMxfChannels; ++i) order[i] = i;
    sortedEntries(rec->aes, std::clamp(rec->aes.index, 0, kMxfChannels), true, order);
    if (!mxfIn(c, 6, 8)) {
        if (b->channels != m.soundCount) return fail(b->channels, m.soundCount);
        for (std::int32_t i = 0; i < std::min(b->channels, kMxfChannels); ++i) {
            const std::int32_t q = b->quant[i];
            // Codes outside 2 to 5 skip both tests. Code 3, for example, demands 24 bits and
            // status byte 0x85, and code 4 demands 16 bits and 0x87.
            if (!mxfIn(q, 2, 5)) continue;
            if (m.bitsPerSample[i] != (q == 3 || q == 5 ? 24 : 16)) return fail(q, m.bitsPerSample[i]);
            const std::uint8_t status = rec->aes.item[order[i]][mxfSoundItemIndex(205, true)].v[0];
            if (status != (q == 2 || q == 3 ? 0x85 : 0x87)) return fail(q, status);
        }
    }
    const bool rt = mxfIsRtMetaType(b->rtMetaType) != 0;
    // Both directions count: a real-time type without ancillary sets fails, and so do such sets
    // without the type.
    if (rt != (rec->ancCount > 0)) return fail(b->rtMetaType, rec->ancCount);
    if (mxfBe(rec->indexSid.v, 4) != 1 || mxfBe(rec->bodySid.v, 4) != 2)
        return fail(mxfBe(rec->indexSid.v, 4), mxfBe(rec->bodySid.v, 4));
    if (!mxfIn(c, 6, 8)) {
        static const std::uint8_t mode[9] = {0, 0, 0, 1, 0, 0, 0, 1, 1};
        for (std::int32_t i = 0; i < std::min(m.soundCount, kMxfChannels); ++i) {
            const MxfCap<32>& csm = rec->aes.item[order[i]][mxfSoundItemIndex(204, true)];
            if (std::memcmp(csm.v, mode, 9) != 0) return fail(i, csm.v[7]);
        }
    }
    return 0;
}
