// Header metadata passes: primer, set tree walk, index table, structural and presence checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_items.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/hdrftr/mxf_set_list.h"
#include "writer/hdrftr/mxf_uid_gen.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_imp_hdrftr";

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Visitor for both walks that metaPass makes over the set list. enter reads a set's items before
// the sets below it are visited, and leave acts once those are done, so context and ddKind in the
// work area describe the package and track around the current set. Both pointers are borrowed and
// must outlive the walk.
class ImportWalk : public MxfWalkVisitor {
public:
    ImportWalk(MxfPartRec* rec, MxfParseWork* w) : m_rec(rec), m_w(w) {}

    // Returns false once an error stands. A set that is passed over still returns true but keeps
    // parsed at 0, which is how metaPass later finds it and raises MEHF_W_SKIPPED.
    bool enter(MxfSetList& l, std::int32_t i) override {
        MxfSetRec& s = l.sets[i];
        if (mehfIsError(m_w->code)) return false;
        if (s.kind == MXF_KIND_FILL) {
            s.parsed = 1;
            return true;
        }
        // Counting comes before the tests for unknown keys and surplus descriptors, so the save
        // decision also sees sets that are never parsed.
        if (s.kind != MXF_KIND_NRT) mxfImpCountSet(s.role, s.valueLen, s.value, m_rec->res.pack.videoCodec, m_w);
        if (s.kind == MXF_KIND_UNKNOWN || !mxfFindSetKey(s.klv)) return true;
        MxfParseWork& w = *m_w;
        bool parse = true;
        switch (s.kind) {
            case MXF_KIND_MATERIAL_PACKAGE:
                // context is 1 inside the material package, 2 inside a source package and 0
                // outside both. The material package counters restart here because presenceChecks
                // judges them after the walk.
                w.context = 1;
                w.ddKind = 0;
                w.mpTracks = 0;
                std::memset(w.mpPerDd, 0, sizeof w.mpPerDd);
                w.mpTimecodeComponents = 0;
                break;
            case MXF_KIND_SOURCE_PACKAGE: w.context = 2; break;
            case MXF_KIND_TRACK:
                if (w.context == 1) ++w.mpTracks;
                // Cleared for each track, so trackLeave cannot take the edit rate or origin of an
                // earlier track for one that has none.
                w.trackEditRateFound = w.trackOriginFound = 0;
                break;
            // The first Identification is parsed and later ones are passed over, so kindCount
            // stays at 1 however many there are.
            case MXF_KIND_IDENTIFICATION: parse = w.kindCount[MXF_KIND_IDENTIFICATION] == 0; break;
            // The record has kMxfChannels slots for each descriptor type. A descriptor beyond them
            // is left unparsed instead of being written past the last slot.
            case MXF_KIND_AES3: parse = w.parsedAes < kMxfChannels; break;
            case MXF_KIND_GENERIC_SOUND: parse = w.parsedGen < kMxfChannels; break;
            default: break;
        }
        if (!parse) return true;
        // mxfImpLocalItems fills these per-set fields and afterItems reads them. Without the reset
        // a sequence lacking a duration would be credited with the one read before it.
        w.setDd = 0;
        w.setDurationFound = 0;
        w.setComponents = 0;
        w.setStartTimecode = nullptr;
        w.setDropFrame = 0;
        // NRT sets carry no local items to read here, but they are still marked parsed and
        // counted. For the other kinds, parsed is set after the items were read without failure.
        if (s.kind != MXF_KIND_NRT && mxfImpLocalItems(s.value, s.valueLen, s.kind, m_rec, m_w) < 0) return false;
        s.parsed = 1;
        if (s.kind < kMxfMaxKind) ++w.kindCount[s.kind];
        if (s.kind == MXF_KIND_ANC) ++m_rec->ancCount;
        // A set without its own data definition leaves the previous one standing, so components go
        // by the definition read above them, and trackLeave sees the latest one.
        if (w.setDd) w.ddKind = w.setDd;
        afterItems(s);
        return true;
    }

    void leave(MxfSetList& l, std::int32_t i) override {
        MxfSetRec& s = l.sets[i];
        MxfParseWork& w = *m_w;
        switch (s.kind) {
            case MXF_KIND_MATERIAL_PACKAGE:
            case MXF_KIND_SOURCE_PACKAGE:
                w.context = 0;
                w.ddKind = 0;
                break;
            case MXF_KIND_AES3:
            // The slot index moves on when the descriptor is left, not when it is entered, so
            // whatever is read below it still lands in the same slot. It stops at kMxfChannels:
            // with eight slots, 7 becomes 8 and then stays 8. An unparsed descriptor uses up no
            // slot.
            case MXF_KIND_GENERIC_SOUND: {
                if (!s.parsed) break;
                const bool aes = s.kind == MXF_KIND_AES3;
                MxfSoundCaps& caps = aes ? m_rec->aes : m_rec->generic;
                if (aes) ++w.parsedAes;
                else ++w.parsedGen;
                caps.index = std::min(caps.index + 1, kMxfChannels);
                break;
            }
            case MXF_KIND_TRACK: trackLeave(); break;
            default: break;
        }
    }

private:
    // Turns what the items of one set left in the work area into record values: start timecode,
    // drop frame flag and duration, where the first one found wins.
    void afterItems(const MxfSetRec& s) {
        MxfParseWork& w = *m_w;
        const bool mp = w.context == 1;
        const std::int32_t dd = w.setDd ? w.setDd : w.ddKind;
        // Data definitions of 5 and above share the last counter, so dd 7 is counted in
        // mpPerDd[5].
        if (mp && (s.kind == MXF_KIND_SEQUENCE || s.kind == MXF_KIND_TIMECODE || s.kind == MXF_KIND_SOURCE_CLIP))
            ++w.mpPerDd[std::min(dd, 5)];
        if (mp && s.kind == MXF_KIND_TIMECODE) {
            ++w.mpTimecodeComponents;
            // The eight bytes are copied at once because setStartTimecode is just a pointer, which
            // enter clears again before it reads another set.
            if (w.setStartTimecode && !m_rec->startTimecode.found) {
                m_rec->startTimecode.found = 1;
                m_rec->startTimecode.len = 8;
                std::memcpy(m_rec->startTimecode.v, w.setStartTimecode, 8);
            }
            if (w.setDropFrame && !m_rec->dropFrame.found) {
                m_rec->dropFrame.found = 1;
                m_rec->dropFrame.len = 1;
                m_rec->dropFrame.v[0] = static_cast<std::uint8_t>(w.setDropFrame);
            }
        }
        if (s.kind == MXF_KIND_SEQUENCE) {
            // This applies to source packages too, as it does not ask for mp: a timecode sequence
            // of two components raises the warning in either package.
            if (dd == 1 && w.setComponents > 1) mxfImpSetCode(m_w, MEHF_W_TIMECODE);
            // The duration comes from a picture sequence (dd 2) of the material package, or from a
            // sound sequence (dd 3) when formatKind is 2. durationTaken keeps a later sequence
            // from replacing it.
            const bool wanted = dd == 2 || (dd == 3 && m_rec->res.pack.formatKind == 2);
            if (mp && wanted && w.setDurationFound && !w.durationTaken) {
                m_rec->res.meta.duration = w.setDuration;
                w.durationTaken = 1;
                m_rec->durationFound = 1;
            }
        }
    }

    // Judges a source package track after its subtree is done. The track's own items are read
    // first and its kind becomes known from the sets below, so the edit rate and origin have to
    // wait until here.
    void trackLeave() {
        MxfParseWork& w = *m_w;
        if (w.context != 2) return;
        const bool clipAudio = m_rec->res.pack.formatKind == 2;
        if (clipAudio && w.ddKind == 3 && w.trackEditRateFound) {
            w.editRateClass = mxfEditRateClass(w.trackEditRate);
            // A rate without a class is reported as its two 32-bit halves, such as 25 and 1, and
            // the pass goes on, since no code is set here.
            if (w.editRateClass == 0) MEHF_ERR(mxfBe(w.trackEditRate, 4), mxfBe(w.trackEditRate + 4, 4), 0);
        }
        // The origin is taken from a picture track for codec 69, or from a sound track when
        // formatKind is 2. The first such track with an origin decides.
        const bool picture = w.ddKind == 2 && m_rec->res.pack.videoCodec == 69;
        const bool sound = w.ddKind == 3 && clipAudio;
        if ((picture || sound) && w.trackOriginFound && !w.originTaken) {
            m_rec->res.meta.origin = w.trackOrigin;
            w.originTaken = 1;
        }
    }

    MxfPartRec* m_rec;
    MxfParseWork* m_w;
};

// Withdraws the found flags of items chosen by codec and leaves their values in place. It runs
// before the checks, so an item cleared here must not be demanded there: picture item 190 is
// cleared, and presenceChecks accordingly goes from 189 straight to 191.
void clearPresence(MxfPartRec* rec) {
    const std::int32_t c = rec->res.pack.videoCodec;
    std::vector<std::int32_t> gen, aes;
    bool colorSiting = false;
    if (c == 1) {
        gen = {163, 164, 196, 197, 198};
        aes = {164, 196, 197, 198, 204};
    } else if (c == 3 || mxfIn(c, 5, 8)) {
        colorSiting = true;
        gen = {163, 164, 197, 198};
        aes = {163, 164, 197, 198, 199, 202, 203, 204};
    } else if (mxfIn(c, 9, 29) || c == 33 || mxfIn(c, 68, 70)) {
        colorSiting = true;
        gen = {163, 164, 197, 198, 199};
        aes = {163, 164, 197, 198, 199, 202, 203, 204};
    } else {
        return;
    }
    if (colorSiting) rec->pic.item[mxfPicItemIndex(190)].found = 0;
    for (int d = 0; d < kMxfChannels; ++d) {
        for (std::int32_t id : gen) rec->generic.item[d][mxfSoundItemIndex(id, false)].found = 0;
        for (std::int32_t id : aes) rec->aes.item[d][mxfSoundItemIndex(id, true)].found = 0;
    }
}

bool picFound(const MxfPartRec* rec, std::int32_t id) { return rec->pic.item[mxfPicItemIndex(id)].found != 0; }

// Stops at the first gap, sets w->code and returns false, so one missing set or item is reported
// per pass. The sets are tested first, then the general items, then the picture items of the MPEG
// codecs and a few others; the remaining codecs end after the general items.
bool structuralChecks(MxfPartRec* rec, MxfParseWork* w) {
    const std::pair<std::int32_t, std::int32_t> sets[] = {
        {MXF_KIND_PRIMER, 405},         {MXF_KIND_PREFACE, 406},          {MXF_KIND_IDENTIFICATION, 407},
        {MXF_KIND_CONTENT_STORAGE, 408}, {MXF_KIND_ECD, 409},              {MXF_KIND_MATERIAL_PACKAGE, 410},
        {MXF_KIND_SOURCE_PACKAGE, 411}};
    // kindCount holds parsed sets, not those present in the list, so a set the walk never reached
    // counts as missing. The primer is counted by metaPass itself.
    for (const auto& [kind, number] : sets)
        if (w->kindCount[kind] == 0) {
            MEHF_ERR(number, 0, 0);
            // The comma expression calls mxfImpFail for its effect on w and then returns false.
            return mxfImpFail(w, MEHF_E_STRUCTURE), false;
        }
    const std::pair<bool, std::int32_t> items[] = {
        {rec->prefaceUid.found != 0, 501},   {rec->lastModified.found != 0, 502}, {rec->company.found != 0, 504},
        {rec->product.found != 0, 505},      {rec->version.found != 0, 506},      {rec->productUid.found != 0, 507},
        {rec->modificationDate.found != 0, 508}, {rec->mpUid.found != 0, 509},    {rec->mpCreated.found != 0, 510},
        {rec->mpModified.found != 0, 511},   {rec->spUid.found != 0, 512},        {rec->spCreated.found != 0, 513},
        {rec->spModified.found != 0, 514},   {rec->startTimecode.found != 0, 518}, {rec->dropFrame.found != 0, 519}};
    for (const auto& [found, number] : items)
        if (!found) {
            MEHF_ERR(number, 0, 0);
            return mxfImpFail(w, MEHF_E_STRUCTURE), false;
        }
    const std::int32_t c = rec->res.pack.videoCodec;
    const bool mpeg = mxfIn(c, 9, 27) || c == 69;
    if (!mpeg && !in(c, {28, 29, 33, 68, 70})) return true;
    // The diagnostic number is the item id plus 372: a missing item 179 is reported as 551.
    const std::pair<std::int32_t, std::int32_t> pic[] = {{163, 535}, {164, 536}, {165, 537}, {166, 538},
                                                         {167, 539}, {179, 551}, {186, 558}, {187, 559},
                                                         {188, 560}, {189, 561}};
    for (const auto& [id, number] : pic)
        if (!picFound(rec, id)) {
            MEHF_ERR(number, 0, 0);
            return mxfImpFailItem(w, MEHF_E_ITEM_VALUE, id, nullptr, 0), false;
        }
    if (!mpeg) return true;
    // Items asked of the MPEG codecs alone. The number here is the id plus 357, so 214 gives 571.
    const std::pair<std::int32_t, std::int32_t> mp2[] = {{214, 571}, {215, 572}, {217, 574}, {218, 575}, {219, 576}};
    for (const auto& [id, number] : mp2)
        if (!picFound(rec, id)) {
            MEHF_ERR(number, 0, 0);
            return mxfImpFailItem(w, MEHF_E_ITEM_VALUE, id, nullptr, 0), false;
        }
    return true;
}

// Raises at most one warning, in the order Identification, timecode, picture items. It relies on
// structuralChecks having passed, as the harder findings are made there.
void presenceChecks(MxfPartRec* rec, MxfParseWork* w) {
    // Counted from the set list, because kindCount cannot show a surplus: with two Identification
    // sets it is 1 and idents is 2.
    std::int32_t idents = 0;
    for (int i = 0; i < w->list.setCount; ++i)
        if (w->list.sets[i].kind == MXF_KIND_IDENTIFICATION) ++idents;
    if (idents != 1) return mxfImpSetCode(w, MEHF_W_IDENTIFICATION);
    if (w->mpTimecodeComponents != 1) return mxfImpSetCode(w, MEHF_W_TIMECODE);
    const std::int32_t c = rec->res.pack.videoCodec;
    std::vector<std::int32_t> need;
    auto range = [&](std::int32_t a, std::int32_t b) {
        for (std::int32_t id = a; id <= b; ++id) need.push_back(id);
    };
    const bool mpeg = mxfIn(c, 9, 27) || c == 69;
    // A codec in none of the three branches leaves need empty and so gets no item check. The order
    // within need does not matter, as a gap in it leads to the same warning.
    if (mpeg || c == 3 || mxfIn(c, 5, 8) || in(c, {28, 29, 33, 68, 70})) {
        if (mpeg) range(211, 220);
        need.push_back(163);
        need.push_back(164);
        range(165, 178);
        range(179, 189);
        range(191, 195);
    } else if (c == 30) {
        need = {188, 187, 186, 180, 179, 168, 167, 166, 164, 163};
    } else if (mxfIn(c, 61, 64) || c == 71) {
        need = {168, 167, 166, 164, 163, 186, 179, 180};
        range(170, 177);
    }
    for (std::int32_t id : need)
        if (!picFound(rec, id)) return mxfImpSetCode(w, MEHF_W_TEMPLATE_ITEM);
}

// Splits one KLV into its 16-byte key, BER length and value. It returns the size of the whole, or
// -1 when it does not fit: a 4-byte length field saying 100 puts the value at offset 20 and
// returns 120.
std::int64_t klvValue(const std::uint8_t* p, std::size_t available, const std::uint8_t** value,
                      std::uint64_t* len) {
    std::uint32_t ber = 0;
    if (available < 17 || mxfBerDecode(p + 16, available - 16, &ber, len) != 0) return -1;
    // The length is compared with the bytes left instead of being added to the offset first, since
    // a huge 64-bit length would wrap the sum and pass.
    if (*len > available - 16 - ber) return -1;
    *value = p + 16 + ber;
    return static_cast<std::int64_t>(16 + ber + *len);
}

// The pass over one metadata area; the code is left in w->code.
void metaPass(MxfImpModInfo* imp, MxfPartRec* rec, const std::uint8_t* area, std::size_t areaSize,
              std::size_t headerBytes, std::int32_t passKind) {
    MxfParseWork* w = &imp->work;
    // Findings of an earlier pass live in the same work area, so it is wiped before the default
    // tags and start values go in.
    std::memset(w, 0, sizeof *w);
    w->passKind = passKind;
    mxfImpDefaultTags(w);
    // -1 means not yet decided. The wipe alone would leave 0, which is a variant of its own.
    w->save.variant = -1;
    w->bitRateClass = w->pictureCodingClass = w->storedWidthClass = -1;
    w->area = area;
    w->areaLen = static_cast<std::int32_t>(headerBytes);
    const std::size_t H = headerBytes;
    // Refused before a byte is read. This also keeps areaSize - H, used for the index further
    // down, from wrapping below zero.
    if (!area || H > areaSize) {
        MEHF_ERR(H, areaSize, 0);
        mxfImpFail(w, MEHF_E_LENGTH);
        return;
    }
    static const std::uint8_t primerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
    // The primer has to come first because the sets behind it use local tags that it defines. The
    // diagnostic reads key bytes just as far as H shows they exist.
    if (H < 16 || !mxfKeyMatch(area, primerKey)) {
        MEHF_ERR(H >= 4 ? mxfBe(area, 4) : 0, H >= 16 ? mxfBe(area + 12, 4) : 0, 0);
        mxfImpFail(w, MEHF_E_PRIMER);
        return;
    }
    const std::uint8_t* pv = nullptr;
    std::uint64_t plen = 0;
    if (klvValue(area, H, &pv, &plen) < 0) {
        MEHF_ERR(H, 0, 0);
        mxfImpFail(w, MEHF_E_LENGTH);
        return;
    }
    if (mxfImpPrimer(pv, plen, rec, w) < 0) return;
    ++w->kindCount[MXF_KIND_PRIMER];
    std::int32_t listCode = 0;
    std::int64_t covered = mxfMakeSetList(area, H, &w->list, &listCode);
    // The list has to end exactly at H. Bytes left over at the end are as much a length error as a
    // set that runs past it.
    if (covered < 0 || static_cast<std::size_t>(covered) != H) {
        MEHF_ERR(covered, H, listCode);
        mxfImpFail(w, MEHF_E_LENGTH);
        return;
    }
    mxfImpSetCode(w, listCode);
    // The primer is the first list entry and was read above, outside the walk. Without this mark
    // the loop below would report it as skipped.
    w->list.sets[0].parsed = 1;
    ImportWalk walk(rec, w);
    if (mxfWalkSets(&w->list, MXF_KIND_PREFACE, walk) == -2) mxfImpFail(w, MEHF_E_LENGTH);
    if (mehfIsError(w->code)) return;
    // The second walk takes the NRT sets as its starting points. When formatKind is 2 or the codec
    // is 30, its outcome must not count, so the code from before is put back.
    const std::int32_t kept = w->code;
    mxfWalkSets(&w->list, MXF_KIND_NRT, walk);
    if (rec->res.pack.formatKind == 2 || rec->res.pack.videoCodec == 30) w->code = kept;
    if (mehfIsError(w->code)) return;
    for (int i = 0; i < w->list.setCount; ++i) {
        const MxfSetRec& s = w->list.sets[i];
        if (s.kind == MXF_KIND_NRT) continue;
        // Still unparsed here are sets no reference led to, unknown kinds and surplus descriptors.
        // They cost a warning, not the import.
        if (!s.parsed && s.kind != MXF_KIND_FILL) mxfImpSetCode(w, MEHF_W_SKIPPED);
        if (s.valueLen == 0) ++w->save.extraSets;
    }
    const std::int32_t c = rec->res.pack.videoCodec;
    const std::size_t I = static_cast<std::size_t>(std::max(0, rec->res.pack.indexByteCount));
    // The index directly follows the header metadata and is read in the header pass (2) alone; the
    // footer and general passes use kinds 4 and 5.
    if (passKind == 2 && I > 0 && in(c, {3, 5, 6, 7, 8, 30, 70, 71}))
        if (mxfImpParseIndex(area + H, I, areaSize - H, rec, w) < 0) return;
    // A missing preface UID is made up here, ahead of structuralChecks, which would fail with
    // number 501. prefaceUidMade records that it did not come from the file.
    if (!rec->prefaceUid.found) {
        std::uint8_t fresh[16];
        if (mxfUidGenUuid(fresh) == 1) {
            std::memcpy(rec->prefaceUid.v, fresh, 16);
            rec->prefaceUid.found = 1;
            rec->prefaceUid.len = 16;
            rec->prefaceUidMade = 1;
        }
    }
    clearPresence(rec);
    if (!structuralChecks(rec, w)) return;
    presenceChecks(rec, w);
    mxfImpAudioLayout(rec, w);
    mxfImpSetMxfImpHmResult(rec, w);
    if (mehfIsError(w->code)) return;
    mxfImpCodecChecks(rec, w);
}

void passTraceIn(const char* name, std::int32_t seqid, const MxfImpModInfo* imp, const MxfPartRec* rec) {
    char text[128];
    std::snprintf(text, sizeof text, "%s-f seqid : header bytecount : index_byte_count: VCODEC: MxfImpModInfo*:", name);
    MEHF_TRACE(text, seqid, rec->res.pack.headerByteCount, rec->res.pack.indexByteCount, rec->res.pack.videoCodec, imp);
    std::snprintf(text, sizeof text, "%s-f hd_ft_area.adrs : hd_ft_area.size ::", name);
    MEHF_TRACE(text, imp->input.srcAdrs, imp->input.srcSize, 0, 0, 0);
}

void passTraceOut(const char* name, const MxfPartRec* rec, const MxfParseWork* w) {
    char text[128];
    const MxfMetaResults& m = rec->res.meta;
    std::snprintf(text, sizeof text, "%s-r V-CODEC: fps: gmeta_reg_area: save_gmeta_flag:", name);
    MEHF_TRACE(text, m.videoCodec, m.fps, m.gmetaFound, w->save.saveFlag, 0);
    std::snprintf(text, sizeof text, "%s-r gmeta_nrt_klv_area: xml1: xml2: xml3: xmlcount:", name);
    MEHF_TRACE(text, m.nrtOffset, m.xmlOffset[0], m.xmlOffset[1], m.xmlOffset[2], m.xmlCount);
}

// Narrows the result of the footer and general passes to four errors, so MEHF_E_PRIMER leaves as
// MEHF_E_OTHER. A warning would turn into that error too, which is why callers deal with warnings
// first.
std::int32_t keepErrors(std::int32_t c) {
    if (c == MEHF_OK || c == MEHF_E_NOT_READY || c == MEHF_E_OTHER || c == MEHF_E_STRUCTURE || c == MEHF_E_LENGTH) return c;
    return MEHF_E_OTHER;
}

// This is not the inverse of mehfIsError: -40097 is of class 2 although mehfIsError is false for
// it. Such a code runs through metaPass to the end and still does not count as success here.
bool isWarningOrOk(std::int32_t c) { return mehfCodeClass(c) <= 1; }

}  // namespace

// Reads KLVs until the index is used up and returns I, or a negative value with the reason in
// w->code. The first KLV must be an index segment; later ones may be fill.
std::int64_t mxfImpParseIndex(const std::uint8_t* p, std::size_t I, std::size_t available, MxfPartRec* rec,
                              MxfParseWork* w) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01};
    static const std::uint8_t mid[6] = {0x0D, 0x01, 0x02, 0x01, 0x01, 0x10};
    // The byte at offset 7, the version byte of the key, lies between the two compared parts and
    // may have any value.
    if (available < 16 || std::memcmp(p, head, 7) != 0 || std::memcmp(p + 8, mid, 6) != 0 || p[14] > 1 || p[15] != 0) {
        MEHF_ERR(available >= 16 ? p[14] : 0, available >= 16 ? p[15] : 0, 0);
        return mxfImpFail(w, MEHF_E_INDEX_KEY);
    }
    // Reading stops at whichever is smaller, but the final test is against I: with 600 bytes
    // declared and 512 present the loop ends at 512 and the length error follows.
    const std::size_t limit = std::min(I, available);
    std::size_t pos = 0;
    while (pos < limit) {
        std::int64_t r = mxfKlvDispatch(p + pos, limit - pos, rec, w);
        if (r < 0) {
            // A length error inside the index gets its own code, so that it differs from one in
            // the header metadata. Other codes pass unchanged.
            if (w->code == MEHF_E_LENGTH) w->code = MEHF_E_INDEX_LENGTH;
            return -2;
        }
        pos += static_cast<std::size_t>(r);
    }
    if (pos != I) {
        MEHF_ERR(pos, I, 0);
        w->code = MEHF_E_INDEX_LENGTH;
        return -2;
    }
    return static_cast<std::int64_t>(pos);
}

// Needs header.res.pack filled beforehand, since the byte counts and the codec are taken from
// there. Unlike the other two passes it returns the code as it is, warnings included.
std::int32_t mxfImpParseHdrMtdIdx(std::int32_t seqid, MxfImpModInfo* imp) {
    MxfPartRec* rec = &imp->header;
    passTraceIn("mxfImpParseHdrMtdIdx()", seqid, imp, rec);
    rec->seqid = seqid;
    rec->input = imp->input;
    const std::size_t size = imp->input.srcSize > 0 ? static_cast<std::size_t>(imp->input.srcSize) : 0;
    metaPass(imp, rec, imp->input.srcAdrs, size, static_cast<std::size_t>(std::max(0, rec->res.pack.headerByteCount)), 2);
    rec->code = rec->rawCode = imp->work.code;
    imp->result = rec->res;
    if (isWarningOrOk(rec->code)) passTraceOut("mxfImpParseHdrMtdIdx()", rec, &imp->work);
    return rec->code;
}

// Runs the pass without an index and then decides whether the metadata is to be saved. selected is
// set here but never cleared, so an earlier choice stays.
std::int32_t mxfImpParseFtrMtdIdx(std::int32_t seqid, MxfImpModInfo* imp, const MehfClipParam* param) {
    MxfPartRec* rec = &imp->footer;
    passTraceIn("mxfImpParseFtrMtdIdx()", seqid, imp, rec);
    rec->seqid = seqid;
    rec->input = imp->input;
    if (param) rec->ftrParam = *param;
    const std::size_t size = imp->input.srcSize > 0 ? static_cast<std::size_t>(imp->input.srcSize) : 0;
    metaPass(imp, rec, imp->input.srcAdrs, size, static_cast<std::size_t>(std::max(0, rec->res.pack.headerByteCount)), 4);
    MxfParseWork* w = &imp->work;
    if (!mehfIsError(w->code)) {
        mxfImpResultJudgeSaveMetadata(w);
        if (w->save.saveFlag) imp->selected = 1;
    }
    std::int32_t code = isWarningOrOk(w->code) ? 0 : w->code;
    rec->rawCode = code;
    code = keepErrors(code);
    // After a failure the region and NRT positions are withdrawn, so the result copied below does
    // not point into metadata that was refused.
    if (code != 0) {
        rec->res.meta.gmetaFound = 0;
        rec->res.meta.gmetaSize = 0;
        rec->res.meta.nrtOffset = 0;
        rec->res.meta.nrtSize = 0;
    }
    rec->code = code;
    imp->result = rec->res;
    if (code == 0) passTraceOut("mxfImpParseFtrMtdIdx()", rec, w);
    return code;
}

// Builds its record from nothing: the codec comes from param, and the whole general area counts as
// header metadata. Without param even a clean pass ends in MEHF_E_OTHER, as there is nothing to
// compare with.
std::int32_t mxfImpParseGenMtdIdx(std::int32_t seqid, MxfImpModInfo* imp, const MehfClipParam* param) {
    MxfPartRec* rec = &imp->general;
    std::memset(rec, 0, sizeof *rec);
    rec->seqid = seqid;
    rec->input = imp->input;
    if (param) {
        rec->genParam = *param;
        rec->res.pack.videoCodec = param->videoCodec;
    }
    rec->res.pack.formatKind = 1;
    passTraceIn("mxfImpParseGenMtdIdx()", seqid, imp, rec);
    MxfParseWork* w = &imp->work;
    const std::uint8_t* area = imp->input.genAdrs;
    const std::size_t size = imp->input.genSize > 0 ? static_cast<std::size_t>(imp->input.genSize) : 0;
    if (size > 1048576) {
        // metaPass is not called on this path, so the wipe is done here. Otherwise the
        // lengthAnomaly test below would read the word left by an earlier pass.
        std::memset(w, 0, sizeof *w);
        MEHF_ERR(size, 0, 0);
        w->code = MEHF_E_OTHER;
    } else {
        metaPass(imp, rec, area, size, size, 5);
        if (!mehfIsError(w->code)) mxfImpResultJudgeSaveMetadata(w);
    }
    std::int32_t code = w->code;
    // The comparison with param replaces a warning from the pass, so a warning alone does not make
    // the general area fail.
    if (isWarningOrOk(code)) code = param ? mxfImpGeneralConsistency(rec, param) : MEHF_E_OTHER;
    if (w->save.lengthAnomaly != 0 && !mehfIsError(code)) code = MEHF_E_STRUCTURE;
    rec->rawCode = code;
    code = keepErrors(code);
    if (code != 0) {
        rec->res.meta.gmetaFound = 0;
        rec->res.meta.gmetaSize = 0;
    } else {
        rec->res.meta.gmetaFound = 1;
        rec->res.meta.gmetaSize = static_cast<std::int32_t>(size);
    }
    rec->code = code;
    imp->result = rec->res;
    if (code == 0) passTraceOut("mxfImpParseGenMtdIdx()", rec, w);
    return code;
}
