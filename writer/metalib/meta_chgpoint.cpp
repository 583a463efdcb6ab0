/*
 * Detects, frame by frame, where LTC, UMID and KLV metadata change and appends entries for the
 * changes to the tables of a clip. merecAsInitDtctChgPoint allocates and resets the tables,
 * nrtSetChgTblStartFrame sets the frame that entry positions are relative to, and the nrtTry and
 * nrtChk functions then compare the previous frame with the current one, or a packet with the
 * stored packet state. The current status carries the outcome from one call to the next, so frames
 * have to be fed in order. An entry that fills its table gets a special over status.
 */
#include "writer/metalib/meta_chgpoint.h"

#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_nrt_keys.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_chgpoint";
constexpr std::uint32_t kDropFlag = 0x40000000u;
constexpr std::uint32_t kHoursFlag = 0x00000040u;
constexpr std::size_t kKeySize = 16;

std::uint8_t lengthByte(const NrtFrameRtMeta* f) { return f->umid[kNrtUmidLengthByte]; }
// 0x33 is the length byte of an extended UMID, 0x13 that of a basic one without When, Where and
// Who data.
bool extended(const NrtFrameRtMeta* f) { return lengthByte(f) == 0x33; }

std::uint32_t relativeFrame(std::uint32_t counter, std::uint32_t start) {
    // A counter before the start is logged and stored as frame 0; the unsigned subtraction would
    // otherwise wrap to a huge position.
    if (counter < start) {
        META_ERR("NRT frameCount Error!", counter, start, 0);
        return 0;
    }
    return counter - start;
}

// True when the next entry would be the last that fits: with maxCount 10 it turns true at nine
// entries, so the tenth can carry the over status. A maxCount of 0 counts as full at once.
bool atMaximum(const NrtChgTable* t) { return t->count + 1 >= t->maxCount; }

template <class E>
E* lastOf(NrtChgTable* t) {
    return static_cast<E*>(t->last);
}

std::int32_t appendLtc(NrtMeta* meta, std::uint32_t counter, std::uint32_t value, std::uint32_t status) {
    LtcChange* e = nullptr;
    std::int32_t r = nrtAllocLtcChg(&meta->ltcChangeTable, meta->ltcChangeTable.last, &e);
    if (r != META_OK) return r;
    e->frameCount = relativeFrame(counter, meta->changeStartFrame);
    e->value = value;
    e->status = status;
    return META_OK;
}

std::int32_t appendBasic(NrtChgTable* t, const NrtFrameRtMeta* f, std::uint32_t status) {
    BodyUmidBasicChange* e = nullptr;
    std::int32_t r = nrtAllocUBasicChg(t, lastOf<BodyUmidBasicChange>(t), &e);
    if (r != META_OK) return r;
    e->frameCount = relativeFrame(f->frameCounter, t->startFrame);
    // Status 1 stands for no UMID, stored as 0xFF bytes, the pattern the trimming code tests for.
    // The over status 3 still copies the frame's bytes.
    if (status == 1)
        std::memset(e->value, 0xFF, sizeof e->value);
    else
        std::memcpy(e->value, f->umid, sizeof e->value);
    e->status = status;
    return META_OK;
}

std::int32_t appendWhen(NrtChgTable* t, const NrtFrameRtMeta* f, std::uint32_t status) {
    BodyUmidWhenChange* e = nullptr;
    std::int32_t r = nrtAllocUWhenChg(t, lastOf<BodyUmidWhenChange>(t), &e);
    if (r != META_OK) return r;
    e->frameCount = relativeFrame(f->frameCounter, t->startFrame);
    // Status 5 copies the frame's When bytes only if it has an extended UMID; a basic one has
    // none, so 0xFF is stored as for status 1.
    if (status == 1 || (status == 5 && !extended(f)))
        std::memset(e->value, 0xFF, sizeof e->value);
    else
        std::memcpy(e->value, f->umid + kNrtWhenOffset, sizeof e->value);
    e->status = status;
    return META_OK;
}

std::int32_t appendWreWho(NrtChgTable* t, const NrtFrameRtMeta* f, std::uint32_t status, std::uint32_t kind) {
    BodyUmidWreWhoChange* e = nullptr;
    std::int32_t r = nrtAllocUWreWhoChg(t, lastOf<BodyUmidWreWhoChange>(t), &e, kind);
    if (r != META_OK) return r;
    e->frameCount = relativeFrame(f->frameCounter, t->startFrame);
    if (status == 1)
        std::memset(e->value, 0xFF, sizeof e->value);
    else
        std::memcpy(e->value, f->umid + (kind == 2 ? kNrtWhereOffset : kNrtWhoOffset), sizeof e->value);
    e->status = status;
    return META_OK;
}

// Writes an entry with the new status, or "over" when the table is about to be full.
template <class Append>
std::int32_t writeStatus(NrtChgTable* t, std::uint32_t status, std::uint32_t over, Append append) {
    std::uint32_t s = atMaximum(t) ? over : status;
    std::int32_t r = append(s);
    // curStatus moves only after the append worked, so a failed allocation leaves the comparison
    // state as it was.
    if (r == META_OK) t->curStatus = s;
    return r;
}

std::int32_t tryBasic(const NrtFrameRtMeta* p, const NrtFrameRtMeta* c, NrtChgTable* t, const NrtUmidOutcome& o) {
    if (t->curStatus == 3) return META_OK;
    std::uint32_t wanted = o.basic == 0 || o.basic == 3 ? 2 : 1;
    // An unchanged status can still hide a new value, so the first 32 UMID bytes are compared; a
    // difference is written as a new entry with status 2.
    if (wanted == t->curStatus) {
        if (lengthByte(p) == 0 && lengthByte(c) == 0) return META_OK;
        if (std::memcmp(p->umid, c->umid, 32) == 0) return META_OK;
        wanted = 2;
    }
    return writeStatus(t, wanted, 3, [&](std::uint32_t s) { return appendBasic(t, c, s); });
}

std::int32_t tryWho(const NrtFrameRtMeta* p, const NrtFrameRtMeta* c, NrtChgTable* t, const NrtUmidOutcome& o) {
    if (t->curStatus == 3) return META_OK;
    std::uint32_t wanted = o.source == 0 || o.source == 3 ? 2 : 1;
    if (wanted == t->curStatus) {
        if (wanted == 1 && !extended(p) && !extended(c)) return META_OK;
        if (std::memcmp(p->umid + kNrtWhoOffset, c->umid + kNrtWhoOffset, 12) == 0) return META_OK;
        wanted = 2;
    }
    return writeStatus(t, wanted, 3, [&](std::uint32_t s) { return appendWreWho(t, c, s, 1); });
}

std::int32_t tryWhen(const NrtFrameRtMeta* p, const NrtFrameRtMeta* c, NrtChgTable* t, const NrtUmidOutcome& o) {
    if (t->curStatus == 8) return META_OK;
    // Source 1 gives status 1, source 0 keeps the current status so that nrtCompareWhen below
    // decides, and the others give 5.
    std::uint32_t wanted = o.source == 1 ? 1 : o.source == 0 ? t->curStatus : 5;
    if (wanted == t->curStatus) {
        bool pe = extended(p), ce = extended(c);
        if (t->curStatus == 1 && !pe && !ce) return META_OK;
        if (t->curStatus == 5 && !(pe && ce)) return META_OK;
        std::int32_t r = nrtCompareWhen(p->umid + kNrtWhenOffset, c->umid + kNrtWhenOffset, &wanted);
        if (r != META_OK) return r;
        if (wanted == t->curStatus) return META_OK;
    }
    // The entry is taken from the previous frame, unlike tryBasic and tryWho, which store the
    // current one.
    return writeStatus(t, wanted, 8, [&](std::uint32_t s) { return appendWhen(t, p, s); });
}

// The KLV packet state block: saved counter, key, stored bytes and their count.
struct KlvState {
    // Borrowed from the table's klvChgStatus, not owned. The counter sits in the first four bytes
    // and is moved with memcpy, as a byte block promises no alignment for an int.
    std::uint8_t* b;
    std::int32_t counter() const {
        std::int32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }
    void setCounter(std::int32_t v) { std::memcpy(b, &v, 4); }
    const std::uint8_t* key() const { return b + 4; }
    const std::uint8_t* bytes() const { return b + kNrtKlvStateValueOffset; }
    std::size_t size() const { return b[kNrtKlvStateLengthOffset]; }
    // n may not exceed kNrtKlvStateValueMax, which packetBytes ensures for packets. The counter is
    // left alone and has to be set separately.
    void save(const std::uint8_t* key, const std::uint8_t* bytes, std::size_t n) {
        std::memcpy(b + 4, key, kKeySize);
        std::memset(b + kNrtKlvStateValueOffset, 0, kNrtKlvStateValueMax);
        std::memcpy(b + kNrtKlvStateValueOffset, bytes, n);
        b[kNrtKlvStateLengthOffset] = static_cast<std::uint8_t>(n);
    }
    bool same(const std::uint8_t* key, const std::uint8_t* bytes, std::size_t n) const {
        return size() == n && std::memcmp(this->key(), key, kKeySize) == 0 && std::memcmp(this->bytes(), bytes, n) == 0;
    }
};

// Length field and value of a packet's KLV, refused when the value cannot be read or kept.
std::int32_t packetBytes(const std::uint8_t* packet, std::size_t available, std::size_t* size) {
    *size = 0;
    // Size 0 with META_OK means no usable packet, which the caller handles like a frame without
    // one; META_INVALIDARG is for data cut short or too long to store.
    if (!packet || available <= kKeySize) return META_OK;
    const std::uint8_t* len = packet + kKeySize;
    std::size_t room = available - kKeySize;
    std::uint8_t first = len[0];
    if (first >= 0x80) {
        std::int32_t n = first & 0x7F;
        if (n == 0) return META_OK;
        if (room < static_cast<std::size_t>(n) + 1) return META_INVALIDARG;
        if (n >= 2 && len[1] != 0) return META_OK;
        // The signed cast makes the limit depend on the number of length bytes: 0x81 is -127 and
        // gives 234, 0x82 is -126 and gives 233. In both cases the length field and value together
        // stay within 236 bytes.
        std::int32_t limit = 107 - static_cast<std::int8_t>(first);
        if (len[n] > limit) return META_OK;
    }
    std::int32_t lengthBytes = 0;
    std::int32_t total = metaGetKlvBerLen(len, static_cast<std::int32_t>(room), &lengthBytes);
    if (total <= 0 || total == lengthBytes) return META_OK;
    // The value must be present and fit the state block that keeps it for comparison.
    if (static_cast<std::size_t>(total) > room || static_cast<std::size_t>(total) > kNrtKlvStateValueMax)
        return META_INVALIDARG;
    *size = static_cast<std::size_t>(total);
    return META_OK;
}

std::int32_t appendKlv(NrtChgTable* t, std::uint32_t counter, const std::uint8_t* key, const std::uint8_t* bytes,
                       std::size_t n) {
    // The copy is made before the list entry, so a failed allocation leaves no entry without a
    // value. curStatus must already be the status to store.
    auto* copy = static_cast<std::uint8_t*>(xmlMemAlloc(n));
    if (!copy) return META_NOAREAFOUND;
    KlvPacket* e = nullptr;
    if (nrtAllocKlvChg(t, lastOf<KlvPacket>(t), &e) != META_OK) {
        xmlMemFree(copy);
        return META_NOAREAFOUND;
    }
    std::memcpy(copy, bytes, n);
    e->frameCount = relativeFrame(counter, t->startFrame);
    std::memcpy(e->key, key, kKeySize);
    e->length = static_cast<std::uint32_t>(n);
    e->value = copy;
    e->status = t->curStatus;
    return META_OK;
}

bool isShotMark12(std::uint32_t kind) { return kind == 128 || kind == 256; }
}  // namespace

std::int32_t nrtChkLTCPro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, std::int32_t tcFps,
                          NrtMeta* meta) {
    if (!meta || !previous || !current) return META_INVALIDARG;
    std::uint32_t count = meta->ltcChangeTable.count;
    // Status 0 means detection has just been reset: entries already present do not count towards
    // the maximum and a pending flag change is forgotten.
    if (meta->ltcCurStatus == 0) {
        count = 0;
        meta->ltcFlagChangeFrame = -1;
    }
    std::uint32_t p = nrtPackLtc(previous->ltc), c = nrtPackLtc(current->ltc);
    std::uint32_t transition = nrtLtcTransition(tcFps, p, c);
    bool due = transition != meta->ltcCurStatus ||
               (meta->ltcFlagChangeFrame >= 0 &&
                static_cast<std::uint32_t>(meta->ltcFlagChangeFrame) == previous->frameCounter);
    // The old pending frame is cleared before a new one is set; the other order would lose a flag
    // change seen in this very call.
    if (due) meta->ltcFlagChangeFrame = -1;
    // A flip of either flag bit schedules a point for the next call. If it appears in frame 100,
    // the next call has 100 as its previous frame and becomes due even if the transition is
    // unchanged. The mask keeps the number non-negative, as -1 means nothing pending.
    if (((p ^ c) & (kDropFlag | kHoursFlag)) != 0)
        meta->ltcFlagChangeFrame = static_cast<std::int32_t>(current->frameCounter & 0x7FFFFFFFu);
    if (!due) return META_OK;
    std::uint32_t status = count + 1 >= meta->ltcMaxChanges ? 6 : transition;
    std::int32_t r = appendLtc(meta, previous->frameCounter, p, status);
    if (r == META_OK) meta->ltcCurStatus = status;
    return r;
}

std::int32_t nrtWriteLTCData(const NrtFrameRtMeta* frame, NrtMeta* meta) {
    if (!frame || !meta) return META_INVALIDARG;
    return appendLtc(meta, frame->frameCounter, nrtPackLtc(frame->ltc), meta->ltcCurStatus);
}

std::int32_t nrtInitUmidData(const NrtFrameRtMeta* first, NrtMeta* meta) {
    if (!first || !meta) return META_INVALIDARG;
    NrtChgTable* basic = meta->bodyUmidBasicChangeTable;
    NrtChgTable* who = meta->bodyUmidWhoChangeTable;
    NrtChgTable* where = meta->bodyUmidWhereChangeTable;
    if (!basic || !who || !where) return META_NOAREAFOUND;
    std::uint8_t l = lengthByte(first);
    // Length 0x13 gives the basic table a value while Who and Where start at 1; 0x33 gives all
    // three one. The When table gets no entry here.
    basic->curStatus = l == 0x13 || l == 0x33 ? 2 : 1;
    who->curStatus = where->curStatus = l == 0x33 ? 2 : 1;
    std::int32_t r = appendBasic(basic, first, basic->curStatus);
    if (r == META_OK) r = appendWreWho(who, first, who->curStatus, 1);
    if (r == META_OK) r = appendWreWho(where, first, where->curStatus, 2);
    return r;
}

std::int32_t nrtTryUmidPro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, NrtMeta* meta) {
    if (!previous || !current || !meta) return META_INVALIDARG;
    if (!meta->bodyUmidBasicChangeTable || !meta->bodyUmidWhoChangeTable) return META_NOAREAFOUND;
    NrtUmidOutcome o = nrtUmidTransition(lengthByte(previous), lengthByte(current));
    std::int32_t r = tryBasic(previous, current, meta->bodyUmidBasicChangeTable, o);
    if (r != META_OK) return r;
    // The When table is optional. If tryWhen returns META_FAIL, that table alone is given up and
    // Who detection goes on; other errors end the call.
    if (NrtChgTable* when = meta->bodyUmidWhenChangeTable) {
        r = tryWhen(previous, current, when, o);
        if (r == META_FAIL) {
            nrtFreeChgTable(meta, when);
        } else if (r != META_OK) {
            return r;
        }
    }
    return tryWho(previous, current, meta->bodyUmidWhoChangeTable, o);
}

std::int32_t nrtTryUmidWherePro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, NrtChgTable* t) {
    if (!t) return META_NOAREAFOUND;
    if (!previous || !current) return META_INVALIDARG;
    if (t->curStatus == 3) return META_OK;
    NrtUmidOutcome o = nrtUmidTransition(lengthByte(previous), lengthByte(current));
    std::uint32_t wanted = o.source == 0 || o.source == 3 ? 2 : 1;
    if (wanted == t->curStatus) {
        if (wanted == 1 && !extended(previous) && !extended(current)) return META_OK;
        if (!nrtWhereMoved(previous->umid + kNrtWhereOffset, current->umid + kNrtWhereOffset)) return META_OK;
        wanted = 2;
    }
    return writeStatus(t, wanted, 3, [&](std::uint32_t s) { return appendWreWho(t, current, s, 2); });
}

// Like the other nrtWrite functions, this stores a frame under the present curStatus, without
// comparison and without a check for the maximum.
std::int32_t nrtWriteUmidBasicData(const NrtFrameRtMeta* frame, NrtChgTable* table) {
    if (!frame || !table) return META_INVALIDARG;
    return appendBasic(table, frame, table->curStatus);
}

std::int32_t nrtWriteUmidWhenData(const NrtFrameRtMeta* frame, NrtChgTable* table) {
    if (!frame || !table) return META_INVALIDARG;
    return appendWhen(table, frame, table->curStatus);
}

std::int32_t nrtWriteUmidWreWhoData(const NrtFrameRtMeta* frame, NrtChgTable* table, std::uint32_t kind) {
    if (!frame || !table || kind < 1 || kind > 2) return META_INVALIDARG;
    return appendWreWho(table, frame, table->curStatus, kind);
}

std::int32_t nrtTryKLVPacket(std::uint32_t counter, const std::uint8_t* packet, std::size_t available,
                             NrtChgTable* t, std::int32_t reserved) {
    if (reserved < 0 || reserved > 59) return META_INVALIDARG;
    if (!t || !t->klvChgStatus) return META_NOAREAFOUND;
    std::size_t n = 0;
    std::int32_t r = packetBytes(packet, available, &n);
    if (r != META_OK) return r;
    std::uint32_t kind = 0;
    // The probe borrows the packet's bytes so that nrtKlvEntryEmKind can classify them before an
    // entry exists; it is not put in the list or freed.
    if (n > 0 && metaGetEmKeyKind(packet) > 0) {
        KlvPacket probe{};
        probe.length = static_cast<std::uint32_t>(n);
        probe.value = const_cast<std::uint8_t*>(packet + kKeySize);
        std::memcpy(probe.key, packet, kKeySize);
        kind = nrtKlvEntryEmKind(&probe);
    }
    // A full table takes no more packets. Losing a packet of kind 128 or 256 is reported as
    // META_OVER, others are dropped with META_OK.
    if (t->curStatus == 4) {
        if (isShotMark12(kind)) {
            META_TRACE("EMCancel:META_OVER", counter, kind, 0, 0, 0);
            return META_OVER;
        }
        return META_OK;
    }
    static constexpr std::uint8_t kEmptyKey[kKeySize] = {};
    static constexpr std::uint8_t kEmptyValue[2] = {0x01, 0x00};
    const std::uint8_t* key = packet;
    const std::uint8_t* bytes = packet ? packet + kKeySize : nullptr;
    if (n > 0) {
        // 3 means a packet seen once, 2 one repeated on the following frame, 1 the end of such a
        // run and 4 a full table. A packet on frames 10 to 12 gives an entry at 10 whose status
        // becomes 2, and a frame 13 without one adds an entry with status 1.
        t->curStatus = atMaximum(t) ? 4 : 3;
    } else {
        // Only a run has to be closed; after a single packet or no packet an empty frame leaves
        // nothing to write.
        if (t->curStatus != 2) return META_OK;
        t->curStatus = atMaximum(t) ? 4 : 1;
        key = kEmptyKey;
        bytes = kEmptyValue;
        n = sizeof kEmptyValue;
    }
    KlvState state{t->klvChgStatus};
    std::int32_t saved = state.counter();
    state.setCounter(saved + 1);
    // The same bytes on the very next frame extend the run in place; after a gap, the same packet
    // starts a new entry. The comparison uses 64 bits so that an initial saved value of -2, giving
    // -1, cannot match the counter 0xFFFFFFFF.
    if (t->curStatus != 1 && t->curStatus != 4 && state.same(key, bytes, n) &&
        static_cast<std::int64_t>(counter) == static_cast<std::int64_t>(saved) + 1) {
        if (KlvPacket* last = lastOf<KlvPacket>(t)) last->status = 2;
        t->curStatus = 2;
        return META_OK;
    }
    state.save(key, bytes, n);
    state.setCounter(static_cast<std::int32_t>(counter & 0x7FFFFFFFu));
    return appendKlv(t, counter, key, bytes, n);
}

std::int32_t nrtSetTypicalUbit(NrtMeta* meta, const std::uint8_t* ltc, const std::uint8_t* ubit) {
    if (!meta) {
        META_ERR("nrtptr null", 0, 0, 0);
        return META_INVALIDARG;
    }
    if (!ltc || !ubit) {
        META_ERR("ltc null", 0, 0, 0);
        return META_INVALIDARG;
    }
    // Allocated once and reused by later calls. The eight bytes hold the top bit of each of four
    // LTC bytes, followed by the four user-bit bytes.
    if (!meta->typicalUbit) {
        meta->typicalUbit = static_cast<std::uint8_t*>(xmlMemAlloc(8));
        if (!meta->typicalUbit) return META_FORMAT_ERROR;
    }
    for (int i = 0; i < 4; ++i) meta->typicalUbit[i] = ltc[i] & 0x80;
    std::memcpy(meta->typicalUbit + 4, ubit, 4);
    return META_OK;
}

std::int32_t nrtSetChgTblStartFrame(NrtMeta* meta, std::uint32_t frameCounter) {
    if (!meta) return META_INVALIDARG;
    // Entries written earlier keep their old positions, so this belongs before the first entry is
    // written.
    meta->changeStartFrame = frameCounter;
    for (NrtChgTable* t : {meta->bodyUmidBasicChangeTable, meta->bodyUmidWhenChangeTable,
                           meta->bodyUmidWhereChangeTable, meta->bodyUmidWhoChangeTable, meta->klvPacketTable})
        if (t) t->startFrame = frameCounter;
    return META_OK;
}

std::int32_t nrtResetLtcChgStatus(NrtMeta* meta, std::uint32_t maximum) {
    if (!meta) return META_INVALIDARG;
    meta->changeStartFrame = 0;
    meta->ltcCurStatus = 0;
    meta->ltcFlagChangeFrame = -1;
    meta->ltcMaxChanges = maximum;
    return META_OK;
}

std::int32_t nrtResetUmidChgStatus(NrtMeta* meta, std::uint32_t maximum) {
    if (!meta) return META_INVALIDARG;
    for (NrtChgTable* t : {meta->bodyUmidBasicChangeTable, meta->bodyUmidWhenChangeTable,
                           meta->bodyUmidWhereChangeTable, meta->bodyUmidWhoChangeTable}) {
        if (!t) continue;
        t->startFrame = 0;
        // The Where table keeps its status through a reset, while the others return to 0.
        if (t->kind != NRT_CHG_WHERE) t->curStatus = 0;
        t->maxCount = maximum;
    }
    return META_OK;
}

std::int32_t merecAsInitDtctChgPoint(std::int32_t id, NrtMeta* meta, std::int32_t maximum) {
    std::int32_t r = META_INVALIDARG;
    if (!meta) {
        META_ERR("parameter Error", 0, 0, 0);
    } else if (maximum < 0) {
        META_ERR("parameter Error max_cout:", static_cast<std::uint32_t>(maximum), 0, 0);
    } else {
        // Allocation comes first because the resets work on existing tables: the UMID one skips
        // missing tables and the KLV one refuses.
        r = nrtAllocUmidChgTables(meta);
        const auto max = static_cast<std::uint32_t>(maximum);
        nrtResetLtcChgStatus(meta, max);
        nrtResetUmidChgStatus(meta, max);
        nrtResetKlvChgStatus(meta, max);
    }
    if (r < 0)
        META_ERR("merecAsInitDtctChgPoint() sew_id: result:", static_cast<std::uint32_t>(id),
                 static_cast<std::uint32_t>(r), 0);
    return r;
}

std::int32_t nrtKLVPacketStateInit(NrtChgTable* klv) {
    if (!klv) return META_INVALIDARG;
    std::int32_t r = nrtAllocNrtKlvChgStatus(klv);
    if (r != META_OK) return r;
    klv->curStatus = 0;
    // With -2 the first packet cannot pass as a continuation, not even at counter 0, which -1
    // would allow.
    KlvState{klv->klvChgStatus}.setCounter(-2);
    return META_OK;
}

std::int32_t nrtResetKlvChgStatus(NrtMeta* meta, std::uint32_t maximum) {
    if (!meta) return META_INVALIDARG;
    NrtChgTable* t = meta->klvPacketTable;
    if (!t) return META_NOAREAFOUND;
    t->startFrame = 0;
    t->maxCount = maximum;
    return nrtKLVPacketStateInit(t);
}

std::uint32_t nrtGetNrtLtcCurStatus(const NrtMeta* meta) {
    if (!meta) {
        META_ERR("pointer null", 0, 0, 0);
        return 0;
    }
    return meta->ltcCurStatus;
}

void nrtSetNrtLtcCurStatus(NrtMeta* meta, std::uint32_t status) {
    if (!meta) {
        META_ERR("pointer null", 0, 0, 0);
        return;
    }
    // Setting 0 makes the next nrtChkLTCPro start afresh.
    meta->ltcCurStatus = status;
}

std::uint32_t nrtGetNrtWhenCurStatus(const NrtMeta* meta) {
    if (!meta || !meta->bodyUmidWhenChangeTable) {
        META_ERR("pointer null", 0, 0, 0);
        return 0;
    }
    return meta->bodyUmidWhenChangeTable->curStatus;
}

void nrtSetNrtWhenCurStatus(NrtMeta* meta, std::uint32_t status) {
    if (!meta || !meta->bodyUmidWhenChangeTable) {
        META_ERR("pointer null", 0, 0, 0);
        return;
    }
    // Setting 8 stops tryWhen from adding further entries.
    meta->bodyUmidWhenChangeTable->curStatus = status;
}
