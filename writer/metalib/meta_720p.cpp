/*
 * Halves the frame numbers in a clip's metadata when the rate asks for it, and lets readers see
 * them doubled again. nrt720pEncodeFrame leaves a table with odd entries unconverted or frees it,
 * while nrt720pTransNrtMetaForRec moves odd LTC and KLV entries to a neighbouring even frame. LTC
 * and UMID tables carry a mark, 2 for usable and 1 for left as it was. The metaGet functions
 * double table entries only when the mark is 2 and the caller passes a 720p code. Both entry
 * points check the LTC end before they change anything.
 */
#include "writer/metalib/meta_720p.h"

#include <initializer_list>

#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_720p";
// Bits 7 and 23 of an LTC value, cleared in the end entry when it is halved.
constexpr std::uint32_t kBothHalfSteps = 0x00800080u;
// A frame number that marks the extra end entry handed out by the metaGetNext functions; readers
// report it as frame 1.
constexpr std::uint32_t kSynthesised = 0xFFFFFFFFu;

// A table step reports -30004 through this flag and fails only with META_FAIL.
struct Outcome {
    // Set when something could not be converted although the rest went on; failed outweighs it in
    // finish.
    bool dropped = false;
    bool failed = false;
};

void event(const char* text) { META_TRACE(text, 0, 0, 0, 0, 0); }

// Flags every table for an unconverted rate; -30004 when the LTC values use half steps.
std::int32_t flagUnconverted(NrtMeta* meta) {
    // Nothing is halved here. The mark 2 still reads back unchanged, because the readers double
    // only for a 720p code.
    std::int32_t result = META_OK;
    if (meta->ltcChangeTable.halfStep == 2) {
        meta->ltcChangeTable.ltc720pValid = 1;
        event("nrtLtc720e halfS true");
        result = META_FORMAT_ERROR;
    } else {
        meta->ltcChangeTable.ltc720pValid = 2;
    }
    for (NrtChgTable* t : {meta->bodyUmidBasicChangeTable, meta->bodyUmidWhenChangeTable,
                           meta->bodyUmidWhereChangeTable, meta->bodyUmidWhoChangeTable})
        if (t) t->status = 2;
    return result;
}

bool halvesLtc(NrtMeta* meta, Outcome& o) {
    // Only a table whose halfStep is 2 can be halved. Any other is marked 1 and reported as
    // dropped, and its entries keep their full frame numbers.
    if (meta->ltcChangeTable.halfStep == 2) return true;
    meta->ltcChangeTable.ltc720pValid = 1;
    event("nrtLtc720e halfS false");
    o.dropped = true;
    return false;
}

// The last entry must be the end entry at the given frame; META_FAIL otherwise.
bool lastLtcValid(const LtcChangeTable& t, std::uint32_t frame, bool* atOddEnd) {
    const LtcChange* last = t.last;
    if (!last || last->status != 3) {
        event("ltc last not END.");
        return false;
    }
    if (last->frameCount == frame) return true;
    // A caller that passes atOddEnd also accepts the next frame and learns which one it was. With
    // 101 frames the half is 50, so the end may be at 99 or at 100.
    if (atOddEnd && last->frameCount == frame + 1) {
        *atOddEnd = true;
        return true;
    }
    return false;
}

// When the entry before the last now shares its frame, it becomes the end and the last goes.
void mergeLastLtc(LtcChangeTable& t, const char* message) {
    // With 100 frames, entries at 98 and 99 both become 49. Two entries on one frame would be
    // ambiguous, so the earlier one takes over the end status and the last is freed.
    LtcChange* last = t.last;
    if (last && last->prev && last->prev->frameCount == last->frameCount) {
        last->prev->status = 3;
        nrtFreeLtcChg(&t, last);
        event(message);
    }
}

void encodeLtc(NrtMeta* meta, std::uint32_t hd, Outcome& o) {
    LtcChangeTable& t = meta->ltcChangeTable;
    if (!t.first || !halvesLtc(meta, o)) return;
    // All entries but the last are tested before one is changed, so a refused table stays whole in
    // full frames. The end is left out because it is odd by design, at 99 of 100 frames.
    for (LtcChange* e = t.first; e != t.last; e = e->next)
        if (e->frameCount % 2) {
            event("nrtLtc720e chg odd");
            t.ltc720pValid = 1;
            o.dropped = true;
            return;
        }
    if (!lastLtcValid(t, 2 * hd - 1, nullptr)) {
        if (t.last && t.last->status == 3) event("ltc last not dur-1.");
        o.failed = true;
        return;
    }
    for (LtcChange* e = t.first; e != t.last; e = e->next) e->frameCount /= 2;
    // The end at 99 becomes 49, the last of 50 halved frames. Readers turn it back with 2 * 49 +
    // 1.
    t.last->frameCount = (t.last->frameCount - 1) / 2;
    // The stored value belongs to the first half of that frame; metaGetLtcChangeTc adds the half
    // step again for the end entry.
    t.last->value &= ~kBothHalfSteps;
    mergeLastLtc(t, "nrtLtc720e del last chg");
    t.ltc720pValid = 2;
}

// Works in two passes: the first looks for odd entries and for one at the clip's end, the second
// halves. An odd entry found in the first pass leaves the table complete, marked 1. The free
// function needs the predecessor, since these entries are removed by way of the one before.
template <class E, class Free>
void encodeUmid(NrtMeta* meta, NrtChgTable* t, std::uint32_t hd, const char* odd, Free freeFn, Outcome& o) {
    if (!t) return;
    E* previous = nullptr;
    E* drop = nullptr;
    E* dropPrevious = nullptr;
    for (E* e = static_cast<E*>(t->first); e; previous = e, e = e->next) {
        if (e->frameCount % 2) {
            event(odd);
            t->status = 1;
            o.dropped = true;
            return;
        }
        // With a half of 50, an entry at frame 100 lies just past the clip and would become 50,
        // beyond the last halved frame 49.
        if (e->frameCount == 2 * hd) {
            drop = e;
            dropPrevious = previous;
            break;
        }
    }
    if (drop) freeFn(t, dropPrevious, drop);
    for (E* e = static_cast<E*>(t->first); e; e = e->next) e->frameCount /= 2;
    t->status = 2;
    // A table that is empty, or became so by that removal, is freed instead of being kept without
    // entries.
    if (!t->first) nrtFreeChgTable(meta, t);
}

// Unlike the other UMID tables, this one may close with an end entry of status 4 on the odd last
// frame, so the last entry is tested apart from the rest.
void encodeWhen(NrtMeta* meta, std::uint32_t hd, Outcome& o) {
    NrtChgTable* t = meta->bodyUmidWhenChangeTable;
    if (!t || !t->first) return;
    auto* last = static_cast<BodyUmidWhenChange*>(t->last);
    for (auto* e = static_cast<BodyUmidWhenChange*>(t->first); e != last; e = e->next)
        if (e->frameCount % 2) {
            event("nrtUWhen720e chg odd");
            t->status = 1;
            o.dropped = true;
            return;
        }
    // A last entry at or past the clip's end discards the whole table, and this is not reported as
    // dropped.
    if (last->frameCount >= 2 * hd) {
        nrtFreeChgTable(meta, t);
        return;
    }
    // The one odd number allowed is that of the end entry: 99 for 100 frames. Integer division
    // below makes it 49.
    if (last->frameCount % 2 && !(last->status == 4 && last->frameCount == 2 * hd - 1)) {
        event("nrtUWhen720e chg odd");
        t->status = 1;
        o.dropped = true;
        return;
    }
    BodyUmidWhenChange* beforeLast = nullptr;
    for (auto* e = static_cast<BodyUmidWhenChange*>(t->first); e != last; beforeLast = e, e = e->next)
        e->frameCount /= 2;
    last->frameCount /= 2;
    // The same collision as in the LTC table: 98 and 99 both become 49, and the earlier entry
    // inherits status 4.
    if (beforeLast && beforeLast->frameCount == last->frameCount) {
        beforeLast->status = 4;
        nrtFreeUWhenChg(t, beforeLast, last);
        event("nrtUWhen720e del last chg");
    }
    t->status = 2;
}

// A single odd packet discards the whole table here, whereas recKlv moves or removes only the
// packets concerned.
void encodeKlv(NrtMeta* meta, Outcome& o) {
    NrtChgTable* t = meta->klvPacketTable;
    if (!t) return;
    for (auto* e = static_cast<KlvPacket*>(t->first); e; e = e->next)
        if (e->frameCount % 2) {
            event("nrtKlv720e chg odd");
            nrtFreeChgTable(meta, t);
            nrtSetNumOfEm(meta);
            o.dropped = true;
            return;
        }
    for (auto* e = static_cast<KlvPacket*>(t->first); e; e = e->next) e->frameCount /= 2;
}

// The two lambdas wrap the free functions so that one template serves both entry types. A problem
// in one table does not stop the others.
void encodeUmids(NrtMeta* meta, std::uint32_t hd, Outcome& o) {
    auto freeBasic = [](NrtChgTable* t, BodyUmidBasicChange* p, BodyUmidBasicChange* e) { nrtFreeUBasicChg(t, p, e); };
    auto freeWreWho = [](NrtChgTable* t, BodyUmidWreWhoChange* p, BodyUmidWreWhoChange* e) {
        nrtFreeUWreWhoChg(t, p, e);
    };
    encodeUmid<BodyUmidBasicChange>(meta, meta->bodyUmidBasicChangeTable, hd, "nrtUBas720e chg odd", freeBasic, o);
    encodeUmid<BodyUmidWreWhoChange>(meta, meta->bodyUmidWhereChangeTable, hd, "nrtUWhere720e chg odd", freeWreWho,
                                     o);
    encodeUmid<BodyUmidWreWhoChange>(meta, meta->bodyUmidWhoChangeTable, hd, "nrtUWho720e chg odd", freeWreWho, o);
    encodeWhen(meta, hd, o);
}

std::int32_t finish(const Outcome& o) {
    // Failure comes first, so a result with both flags set answers META_FAIL.
    if (o.failed) {
        event("nrt720pTransChgTbls error");
        return META_FAIL;
    }
    return o.dropped ? META_FORMAT_ERROR : META_OK;
}

void dropKeyFrame(NrtMeta* meta, Outcome& o) {
    // Must clear the pointer after freeing, because the readers take a non-null key frame as
    // present.
    xmlMemFree(meta->keyFrame);
    meta->keyFrame = nullptr;
    event("nrt720e keyfrm odd");
    o.dropped = true;
}

// Recording: odd LTC frame counts move to the neighbouring half step instead of being refused.
bool recLtc(NrtMeta* meta, std::uint32_t hd, bool oddDuration, Outcome& o) {
    LtcChangeTable& t = meta->ltcChangeTable;
    if (!t.first || !halvesLtc(meta, o)) return true;
    bool oddEnd = false;
    if (!lastLtcValid(t, 2 * hd - 1, oddDuration ? &oddEnd : nullptr)) {
        event("framecount of last ltc is not dur-1.");
        return false;
    }
    std::int32_t fps = static_cast<std::int32_t>(t.tcFps);
    // The even frame, in full frames, that the latest kept entry occupies. It decides which way an
    // odd entry can move; the start value 0 keeps frame 0 taken from the outset.
    std::uint32_t p = 0;
    for (LtcChange* e = t.first; e && e != t.last;) {
        LtcChange* next = e->next;
        std::uint32_t n = e->frameCount;
        if (n % 2 == 0) {
            e->frameCount = n / 2;
            p = n;
        } else if (n == p + 1) {
            // The lower neighbour is taken and so is the upper one: with entries at 4, 5 and 6,
            // the entry at 5 has no room and goes.
            if (next && next->frameCount == n + 1) {
                nrtFreeLtcChg(&t, e);
                e = next;
                continue;
            }
            // Rounds up: after an entry at 4, frame 5 becomes 6 and is stored as 3. The value
            // moves half a step forward with it, so frame and timecode still match.
            e->frameCount = n / 2 + 1;
            e->value = metaGetAftHalfStepLtc(fps, e->value);
            p = n + 1;
        } else {
            // The lower neighbour is free: after an entry at 0, frame 5 becomes 4 and is stored as
            // 2, and the value goes half a step back.
            e->frameCount = n / 2;
            e->value = metaGetPrevHalfStepLtc(fps, e->value);
            p = n - 1;
        }
        e = next;
    }
    LtcChange* last = t.last;
    // An odd clip loses its last frame. With 101 frames the end at 100 is stored as 49, which
    // starts at full frame 98, so the value goes back two half steps. With 100 frames the end at
    // 99 goes back only one.
    if (oddEnd) {
        last->frameCount = (last->frameCount - 2) / 2;
        last->value = metaGetPrevHalfStepLtc(fps, metaGetPrevHalfStepLtc(fps, last->value));
    } else {
        last->frameCount = (last->frameCount - 1) / 2;
        last->value = metaGetPrevHalfStepLtc(fps, last->value);
    }
    mergeLastLtc(t, "nrtLtc720e del last chg");
    t.ltc720pValid = 2;
    return true;
}

// Moves each odd packet up if that frame is free, else down, else removes it. The numbers stay in
// full frames until the last loop, so comparisons with neighbours are all in the same unit.
void recKlv(NrtMeta* meta, std::uint32_t hd) {
    NrtChgTable* t = meta->klvPacketTable;
    if (!t) return;
    KlvPacket* previous = nullptr;
    bool kept = false;
    std::uint32_t latest = 0;
    for (auto* e = static_cast<KlvPacket*>(t->first); e;) {
        KlvPacket* next = e->next;
        std::uint32_t b = e->frameCount;
        // Nothing at or beyond the end of the clip survives the halving.
        if (b >= 2 * hd) {
            while (e) {
                KlvPacket* after = e->next;
                nrtFreeKlvChg(t, previous, e);
                e = after;
            }
            break;
        }
        if (b % 2) {
            // The last frame, 99 of 100, cannot move up, as 100 would lie beyond the clip.
            bool nextFree = !(next && next->frameCount == b + 1);
            if (nextFree && b != 2 * hd - 1) {
                // With packets at 5 and 8, the one at 5 moves to 6 and is stored as 3.
                e->frameCount = b + 1;
            } else if (kept ? latest < b - 1 : b != 0) {
                // With packets at 2, 5 and 6, the one at 5 moves down to 4, since 6 is taken and
                // the latest kept packet is at 2.
                e->frameCount = b - 1;
            } else {
                // With packets at 4, 5 and 6, both neighbours are taken, so all packets at 5 go.
                // The variable previous stays on the last kept packet, which the next removal
                // needs.
                while (e && e->frameCount == b) {
                    KlvPacket* after = e->next;
                    nrtFreeKlvChg(t, previous, e);
                    e = after;
                }
                continue;
            }
        }
        kept = true;
        latest = e->frameCount;
        previous = e;
        e = next;
    }
    for (auto* e = static_cast<KlvPacket*>(t->first); e; e = e->next) e->frameCount /= 2;
    nrtSetNumOfEm(meta);
}

// Both conditions count: a table left in full frames must not be doubled, even for a 720p code.
bool flagged(const NrtChgTable* t, std::int32_t f) { return t && t->status == 2 && meta720pCode(f); }
bool flagged(const LtcChangeTable* t, std::int32_t f) { return t && t->ltc720pValid == 2 && meta720pCode(f); }

// Storage for the extra end entries. Each thread has its own, so a returned pointer belongs to
// that thread and its content is replaced by the next extra entry made there.
thread_local LtcChange g_ltcTail;
thread_local BodyUmidWhenChange g_whenTail;

// The answer 0 is also a legal frame number or value, so only the log tells a bad argument from a
// real zero.
std::uint32_t invalid(const char* name) {
    META_ERR(name, 0, 0, 0);
    return 0;
}
}  // namespace

std::int32_t nrt720pEncodeFrame(NrtMeta* meta, std::int32_t fpsCode) {
    if (!meta) return META_INVALIDARG;
    std::int32_t need = idxIsExec720pEncodeFps(fpsCode);
    if (need == META_INVALIDARG) return META_INVALIDARG;
    if (need != META_CHANGED) return flagUnconverted(meta);
    // Checked before any change, so the caller still has the record in full frames after this
    // warning.
    if (meta->duration % 2) {
        event("nrt720e dur odd");
        return META_WARNING;
    }
    std::uint32_t hd = meta->duration / 2;
    // Refuse an inconsistent LTC table before anything is halved.
    if (meta->ltcChangeTable.first && meta->ltcChangeTable.halfStep == 2 &&
        !lastLtcValid(meta->ltcChangeTable, 2 * hd - 1, nullptr)) {
        if (meta->ltcChangeTable.last->status == 3) event("ltc last not dur-1.");
        return finish(Outcome{false, true});
    }
    Outcome o;
    // From here on the record is being converted, and running the function a second time would
    // halve it again.
    meta->duration = hd;
    if (meta->keyFrame) {
        if (*meta->keyFrame % 2)
            dropKeyFrame(meta, o);
        else
            *meta->keyFrame /= 2;
    }
    encodeLtc(meta, hd, o);
    encodeUmids(meta, hd, o);
    encodeKlv(meta, o);
    return finish(o);
}

std::int32_t nrt720pTransNrtMetaForRec(NrtMeta* meta, std::int32_t fpsCode) {
    if (!meta) return META_INVALIDARG;
    std::int32_t need = idxIsExec720pEncodeFps(fpsCode);
    if (need == META_INVALIDARG) return META_INVALIDARG;
    if (need != META_CHANGED) return flagUnconverted(meta);
    // A single frame would be halved to an empty clip.
    if (meta->duration < 2) {
        event("duration is less than 2frame.");
        return META_FAIL;
    }
    // An odd length is accepted only when the LTC table counts in half steps.
    if (meta->duration % 2 && meta->ltcChangeTable.halfStep != 2) {
        event("tcFps : fps : .");
        return META_FAIL;
    }
    std::uint32_t hd = meta->duration / 2;
    if (meta->ltcChangeTable.first && meta->ltcChangeTable.halfStep == 2) {
        bool oddEnd = false;
        if (!lastLtcValid(meta->ltcChangeTable, 2 * hd - 1, (meta->duration % 2) ? &oddEnd : nullptr)) {
            event("framecount of last ltc is not dur-1.");
            return finish(Outcome{false, true});
        }
    }
    Outcome o;
    // Taken before the duration is overwritten below: 101 gives 100.
    std::uint32_t evenEnd = meta->duration & ~1u;
    bool oddDuration = meta->duration % 2 != 0;
    meta->duration = hd;
    if (meta->keyFrame) {
        // A key frame at 100 of 101 frames would be halved to 50, past the last frame 49, so it
        // goes like an odd one.
        if (*meta->keyFrame % 2 || *meta->keyFrame == evenEnd)
            dropKeyFrame(meta, o);
        else
            *meta->keyFrame /= 2;
    }
    if (!recLtc(meta, hd, oddDuration, o)) o.failed = true;
    encodeUmids(meta, hd, o);
    recKlv(meta, hd);
    return finish(o);
}

std::uint32_t metaGetNrtMetaDuration(const NrtMeta* meta, std::int32_t f) {
    if (!meta) return invalid("metaGetNrtMetaDuration invld par.");
    // An odd clip does not come back in full: 101 frames are stored as 50 and read as 100.
    return meta720pCode(f) ? meta->duration * 2 : meta->duration;
}

std::uint32_t metaGetNrtMetaKeyframe(const NrtMeta* meta, std::int32_t f) {
    if (!meta || !meta->keyFrame) return invalid("metaGetNrtMetaKeyframe invld par.");
    return meta720pCode(f) ? *meta->keyFrame * 2 : *meta->keyFrame;
}

std::uint32_t metaGetLtcChangeFrmCnt(const LtcChange* e, const LtcChangeTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetLtcChangeFrmCnt invld par.");
    if (!flagged(t, f)) return e->frameCount;
    if (e->frameCount == kSynthesised) return 1;
    // The end entry covers the second half of its frame, so 49 reads as 99 while another entry at
    // 49 reads as 98. An end at frame 0 reads as 0, and the extra entry supplies frame 1.
    return e == t->last && e->frameCount != 0 ? 2 * e->frameCount + 1 : 2 * e->frameCount;
}

std::uint32_t metaGetLtcChangeTc(const LtcChange* e, const LtcChangeTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetLtcChangeTc invld par.");
    if (!flagged(t, f)) return e->value;
    std::int32_t fps = static_cast<std::int32_t>(t->tcFps);
    if (e->frameCount == kSynthesised || (e == t->last && e->frameCount != 0)) return metaGetAftHalfStepLtc(fps, e->value);
    return e->value;
}

std::uint32_t metaGetLtcChangeStatus(const LtcChange* e, const LtcChangeTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetLtcChangeStatus invld par.");
    // In a clip of two full frames, the start and the end share one stored entry. It reads as a
    // start with status 1 here, and the end follows from metaGetNextLtcChange.
    if (flagged(t, f) && e == t->last && e->frameCount == 0) return 1;
    return e->status;
}

const LtcChange* metaGetNextLtcChange(const LtcChange* e, const LtcChangeTable* t, std::int32_t f) {
    if (!e || !t) {
        invalid("metaGetNextLtcChange invld par.");
        return nullptr;
    }
    if (flagged(t, f) && e == t->last && e->frameCount == 0) {
        // The tail keeps the stored value; metaGetLtcChangeTc adds the half step when it is read.
        g_ltcTail = LtcChange{kSynthesised, e->value, 3, nullptr, nullptr};
        return &g_ltcTail;
    }
    // The tail is recognised by its address, so walk the list with the returned pointer and not
    // with a copy of the entry.
    return e == &g_ltcTail ? nullptr : e->next;
}

std::uint32_t metaGetUBasicChangeFrmCnt(const BodyUmidBasicChange* e, const NrtChgTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetUBasicChangeFrmCnt invld par.");
    return flagged(t, f) ? e->frameCount * 2 : e->frameCount;
}

std::uint32_t metaGetUWhenChangeFrmCnt(const BodyUmidWhenChange* e, const NrtChgTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetUWhenChangeFrmCnt invld par.");
    if (!flagged(t, f)) return e->frameCount;
    if (e->frameCount == kSynthesised) return 1;
    // Only an end entry with status 4 gets the extra frame; a last entry of another status was
    // even and reads as twice its number.
    return e == t->last && e->status == 4 && e->frameCount != 0 ? 2 * e->frameCount + 1 : 2 * e->frameCount;
}

std::uint32_t metaGetWhenChangeStatus(const BodyUmidWhenChange* e, const NrtChgTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetWhenChangeStatus invld par.");
    if (flagged(t, f) && e == t->last && e->frameCount == 0) return 2;
    return e->status;
}

const BodyUmidWhenChange* metaGetNextWhenChange(const BodyUmidWhenChange* e, const NrtChgTable* t,
                                                std::int32_t f) {
    if (!e || !t) {
        invalid("metaGetNextWhenChange invld par.");
        return nullptr;
    }
    if (flagged(t, f) && e == t->last && e->frameCount == 0) {
        // Copies the whole entry so that the end carries the same content as the start, then
        // changes only its position, status and link.
        g_whenTail = *e;
        g_whenTail.frameCount = kSynthesised;
        g_whenTail.status = 4;
        g_whenTail.next = nullptr;
        return &g_whenTail;
    }
    return e == &g_whenTail ? nullptr : e->next;
}

std::uint32_t metaGetUWreWhoChangeFrmCnt(const BodyUmidWreWhoChange* e, const NrtChgTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetUWreWhoChangeFrmCnt invld par.");
    return flagged(t, f) ? e->frameCount * 2 : e->frameCount;
}

std::uint32_t metaGetKlvPacketFrmCnt(const KlvPacket* e, const NrtChgTable* t, std::int32_t f) {
    if (!e || !t) return invalid("metaGetKlvPacketFrmCnt invld par.");
    return flagged(t, f) ? e->frameCount * 2 : e->frameCount;
}

std::uint32_t metaGetSmiTimeFrame(const std::uint32_t* frames, std::uint32_t kind) {
    // The kind alone decides here: 6 to 8 double the number, and no table mark is involved.
    if (!frames) return invalid("metaGetSmiTimeFrame par err.");
    return kind >= 6 && kind <= 8 ? *frames * 2 : *frames;
}
