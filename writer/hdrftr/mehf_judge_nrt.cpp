// NRT judges after the partition imports, and the NRT item parse they use.
#include "writer/hdrftr/mehf_judge_nrt.h"

#include <algorithm>
#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_result.h"

namespace {
constexpr const char* kMehfModule = "src\\mehf_api_2";

// Null selects mepsParseNrtItem. The pointer is shared by the whole process, so a test that sets
// it has to set it back to null.
MehfNrtItemParser g_parser = nullptr;

std::int32_t parseItem(std::int32_t seqid, NrtMeta** out, const char* text, std::int32_t length, std::int32_t fps) {
    return (g_parser ? g_parser : mepsParseNrtItem)(seqid, out, text, length, fps);
}

struct Item {
    const std::uint8_t* klv;
    std::int32_t offset;
    std::size_t available;
};

// Bounds each loop over the items: a stored count of 7 is judged as 3, a negative one as 0.
std::int32_t itemCount(const _MehfInfo* info) { return std::clamp(info->common.xmlCount, 0, 3); }

Item itemAt(const _MehfInfo* info, std::int32_t i) {
    const std::uint8_t* p = mehfHeldNrtItem(info, i);
    // An item that is not held becomes a null klv, which itemValue turns into -1, so callers treat
    // it like a bad length.
    if (!p) return {nullptr, 0, 0};
    const std::int32_t off = info->common.xmlOffset[i];
    return {p, off, static_cast<std::size_t>(info->held.size - off)};
}

// The item's value, or -1 when its length cannot be read within the held bytes.
std::int64_t itemValue(const Item& it, const std::uint8_t** value) {
    if (!it.klv) return -1;
    const std::int64_t len = mxfKlvNextLength(it.klv, it.available, value);
    // The value starts after the key and length field, so those bytes come off what is available
    // first. An item with 22 bytes left and a 20-byte key and length has room for a value of 2.
    // The negative test comes first because the cast would turn -1 into a huge length.
    if (len < 0 || static_cast<std::uint64_t>(len) > it.available - static_cast<std::size_t>(*value - it.klv)) return -1;
    return len;
}

// Parses the item: 1 with a record (returned in *meta), 0 without, -1 (reported) when its length is bad.
std::int32_t tryItem(std::int32_t seqid, const Item& it, std::int32_t fps, NrtMeta** meta, std::int64_t* klvLen) {
    const std::uint8_t* value = nullptr;
    const std::int64_t len = itemValue(it, &value);
    if (len < 0) {
        MEHF_ERR(seqid, it.offset, 0);
        return -1;
    }
    *klvLen = (value - it.klv) + len;
    // The parser takes a 32-bit length. An empty or larger value counts as an item without a
    // record, not as a bad one, and klvLen is already set by then.
    if (len == 0 || len > INT32_MAX) return 0;
    *meta = nullptr;
    // The parser's result is dropped on purpose of the return below: only a record in *meta
    // decides, so one that came with a warning still counts. The caller then owns it.
    parseItem(seqid, meta, reinterpret_cast<const char*>(value), static_cast<std::int32_t>(len), fps);
    return *meta ? 1 : 0;
}

// A failed free is reported only; the judge's code stays as it is.
void freeRecord(NrtMeta* meta) {
    if (meta && nrtFreeNrtMeta(meta) != 0) MEHF_ERR(0, 0, 0);
}

void clearRegion(MxfMetaResults& m) {
    m.gmetaFound = 0;
    m.gmetaSize = 0;
    m.nrtOffset = 0;
    m.nrtSize = 0;
}

// The result block's general metadata region and NRT area, as the common area keeps them.
void regionToCommon(_MehfInfo* info) {
    MehfCommon& c = info->common;
    const MxfMetaResults& m = info->imp.result.meta;
    // Clears the held region when the result has none; when it has one, the common area's values
    // stay as they were.
    if (!m.gmetaFound) {
        c.gmetaRegHeld = 0;
        c.gmetaRegSize = 0;
    }
    // Offset and size both depend on the size, so an offset never remains beside an empty area.
    c.create.nrtOffset = m.nrtSize > 0 ? m.nrtOffset : 0;
    c.create.nrtSize = m.nrtSize > 0 ? m.nrtSize : 0;
}

bool missing(const _MehfInfo* info, std::int32_t seqid, std::uint8_t flag) {
    if (info) return false;
    MEHF_ERR(seqid, flag, 0);
    return true;
}

// The judged record's results go to the result block, the codes named become the import's code,
// the region and NRT area go to the common area; the record's code becomes last result when it is
// the import's code (for the header and footer only while last result is not an error).
std::int32_t finishJudge(_MehfInfo* info, const MxfPartRec& rec, std::initializer_list<std::int32_t> codes,
                         bool keepError) {
    MxfImpModInfo& imp = info->imp;
    // Has to come before regionToCommon, which reads the region and NRT area from the result block
    // and not from the record.
    imp.result.meta = rec.res.meta;
    if (std::find(codes.begin(), codes.end(), rec.code) != codes.end()) imp.resultCode = rec.code;
    regionToCommon(info);
    std::int32_t& last = info->common.lastResult;
    // With both codes 0, last result becomes 0 unless keepError protects an error already there.
    // That earlier error is then also what the judge returns.
    if ((!keepError || !mehfIsError(last)) && imp.resultCode == rec.code) last = rec.code;
    return last;
}

}  // namespace

void MehfNrtTestHooks::setItemParser(MehfNrtItemParser parser) { g_parser = parser; }

// Walks the list in runs of neighbouring entries with equal frameCount. The first of a run stays,
// the second goes to the next frame if that is free, another to the frame before if that is free,
// and the rest are deleted. Four entries at 5 with free neighbours end as 4, 5, 6. Equal frames
// are found only when they are adjacent in the list.
std::int32_t mepsMergeKlvPositions(NrtMeta* meta) {
    if (!meta) return META_INVALIDARG;
    NrtChgTable* table = meta->klvPacketTable;
    if (!table) return META_OK;
    KlvPacket* prevKept = nullptr;
    KlvPacket* e = static_cast<KlvPacket*>(table->first);
    while (e) {
        KlvPacket* n = e->next;
        if (!n || n->frameCount != e->frameCount) {
            prevKept = e;
            e = n;
            continue;
        }
        const std::uint32_t pos = e->frameCount;
        // The frame before is free unless the last kept entry sits on it. With no kept entry,
        // frame 0 is excluded, so pos - 1 cannot wrap.
        bool before = prevKept ? prevKept->frameCount + 1 != pos : pos != 0;
        KlvPacket* f = n;
        while (f && f->frameCount == pos) f = f->next;
        // Without a later entry the next frame must still lie inside the duration: at frame 9 of
        // 10, 9 < 9 fails and the frame before is tried instead. The 64-bit subtraction keeps a
        // duration of 0 from wrapping.
        bool after = f ? f->frameCount != pos + 1 : static_cast<std::int64_t>(pos) < static_cast<std::int64_t>(meta->duration) - 1;
        KlvPacket* tail = e;  // the entry before the next one of the run
        for (KlvPacket* r = n; r && r->frameCount == pos;) {
            // Read before the entry is moved or freed, since either one ends its use as a link to
            // the rest of the run.
            KlvPacket* next = r->next;
            if (after) {
                r->frameCount = pos + 1;
                after = false;
                tail = r;
            } else if (before) {
                r->frameCount = pos - 1;
                // The move needs both neighbours: tail is the entry in front of r, prevKept the
                // one r goes behind, null when r becomes the first. tail does not change, as r
                // leaves its place after it.
                if (nrtMoveKlvChg(table, tail, r, prevKept) != META_OK) return META_FAIL;
                before = false;
                prevKept = r;
            } else if (nrtFreeKlvChg(table, tail, r) != META_OK) {
                return META_FAIL;
            }
            r = next;
        }
        // tail is the last entry left of this run, at pos or pos + 1, and the next run is measured
        // against it. In 5, 5, 7, 7 the first run ends at 6, so 7 finds no free frame before it
        // and spreads to 8.
        prevKept = tail;
        e = f;
    }
    return nrtCleanKlvChgTable(meta);
}

std::int32_t mepsParseNrtItem(std::int32_t seqid, NrtMeta** out, const char* text, std::int32_t length, std::int32_t fps) {
    if (!out) return META_INVALIDARG;
    *out = nullptr;
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo error{};
    const std::int32_t parsed = ParseNrtMeta(text, length, out, kNrtEntryLimit, handle, &error);
    metaDestroyParserHandle(handle);
    // A failed parse does not end the work by itself; a record it still delivered is converted,
    // merged and trimmed below.
    if (parsed != META_OK) {
        MEHF_ERR_NAMED("rc :  seq_id : res", -parsed, seqid, 0);
        MEHF_ERR_NAMED("line : errno", error.line, error.status, 0);
    }
    if (!*out) return parsed;
    const std::int32_t converted = nrt720pTransNrtMetaForRec(*out, fps);
    // Only these two results stop here; another one is kept for the end. The record stays in *out
    // on these returns, so the caller frees by *out and not by the result.
    if (converted == META_FAIL || converted == META_INVALIDARG) {
        MEHF_ERR_NAMED("rc: seq_id: res", -parsed, seqid, -converted);
        return converted;
    }
    const std::int32_t merged = mepsMergeKlvPositions(*out);
    if (merged != META_OK) {
        MEHF_ERR_NAMED("rc :  seq_id: res", -parsed, seqid, -merged);
        return META_FAIL;
    }
    const std::int32_t trimmed = nrtDelExcessChgPoint(*out, kNrtEntryLimit);
    nrtSetEmKind(*out);
    // The earliest step that was not OK gives the result: the parse, then the conversion, then the
    // trimming, whose changes count as a warning.
    if (parsed != META_OK) return parsed;
    if (converted != META_OK) return converted;
    return trimmed == META_CHANGED || trimmed == META_EM_OVER ? META_WARNING : trimmed;
}

std::int32_t mehfAsJudgeParseHeaderNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info) {
    if (missing(info, seqid, flag)) return MEHF_E_NOT_READY;
    MxfImpModInfo& imp = info->imp;
    MxfPartRec& rec = imp.header;
    MxfSaveWords& save = imp.work.save;
    const std::int32_t count = itemCount(info);
    bool taken = false;
    if (count == 0) {
        info->common.xmlCount = 0;
        // Format kind 2 may come without an item; for other kinds the warning is set only if no
        // code is there yet.
        if (rec.res.pack.formatKind != 2 && rec.code == 0) rec.code = MEHF_W_VALUE_CUT;
    } else {
        NrtMeta* meta = nullptr;
        // Stops at the first item with a record. One with a bad length is skipped after its report
        // and does not fail the header.
        for (std::int32_t i = 0; i < count && !taken; ++i) {
            std::int64_t klvLen = 0;
            const std::int32_t r = tryItem(seqid, itemAt(info, i), info->common.fps, &meta, &klvLen);
            if (r < 0) continue;
            if (r == 1) {
                taken = true;
                rec.res.meta.nrtOffset = info->common.xmlOffset[i];
                // The area covers key, length field and value, not the value alone.
                rec.res.meta.nrtSize = static_cast<std::int32_t>(klvLen);
            }
        }
        if (!taken && rec.code == 0) rec.code = MEHF_W_VALUE_CUT;
        // Counts the items other than the one taken, tried or not. Three items with one taken give
        // 2 and class 1; three without a record give 3 and class 2.
        const std::int32_t n = count - (taken ? 1 : 0);
        if (n > 0) save.nrtClass = 1;
        if (n > 2) {
            save.nrtClass = 2;
            MEHF_TRACE("", n, 0, 0, 0, 0);
        }
        // A difference replaces whatever code the record had, unlike the warnings above.
        if (meta && rec.input.umidKind == 2 && std::memcmp(meta->targetMaterialUmidRef, rec.res.meta.resultUmid, 32) != 0) {
            save.umidFinding = 2;
            rec.code = MEHF_E_UMID;
            MEHF_ERR(seqid, 2, 0);
        }
        freeRecord(meta);
    }
    // Runs after nrtClass and umidFinding are set, because the work area passed in holds them. On
    // 0 the region and the NRT area are both dropped.
    if (mxfImpResultJudgeSaveMetadata(&imp.work) == 0) clearRegion(rec.res.meta);
    return finishJudge(info, rec, {MEHF_W_VALUE_CUT, MEHF_E_UMID}, true);
}

std::int32_t mehfAsJudgeParseFooterNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info) {
    if (missing(info, seqid, flag)) return MEHF_E_NOT_READY;
    MxfImpModInfo& imp = info->imp;
    MxfPartRec& rec = imp.footer;
    MxfSaveWords& save = imp.work.save;
    const std::int32_t count = itemCount(info);
    if (count > 0) save.nrtClass = 1;
    if (count > 2) {
        save.nrtClass = 2;
        if (rec.code == 0) rec.code = MEHF_W_FOOTER_NRT_MANY;
        MEHF_TRACE("", count, 0, 0, 0, 0);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        NrtMeta* meta = nullptr;
        std::int64_t klvLen = 0;
        const std::int32_t r = tryItem(seqid, itemAt(info, i), info->common.fps, &meta, &klvLen);
        // Unlike in the header, one bad length ends the judge: the code goes to all three places
        // here, and neither the save judge nor finishJudge runs.
        if (r < 0) {
            rec.code = MEHF_E_OTHER;
            imp.resultCode = MEHF_E_OTHER;
            info->common.lastResult = MEHF_E_OTHER;
            return MEHF_E_OTHER;
        }
        if (r == 0) continue;
        // Replaces the class taken from the count. The code set for more than two items stays,
        // since the next line writes only over 0.
        save.nrtClass = 3;
        if (rec.code == 0) rec.code = MEHF_W_FOOTER_NRT;
        if (nrtFreeNrtMeta(meta) != 0) {
            rec.code = MEHF_E_OTHER;
            imp.result.meta = rec.res.meta;
            MEHF_ERR(seqid, i, 0);
            info->common.lastResult = MEHF_E_OTHER;
            return MEHF_E_OTHER;
        }
        break;
    }
    if (count == 0) info->common.xmlCount = 0;
    const bool keep = mxfImpResultJudgeSaveMetadata(&imp.work) != 0;
    // A footer never supplies the NRT area, whether or not its region is kept.
    rec.res.meta.nrtOffset = 0;
    rec.res.meta.nrtSize = 0;
    if (keep) {
        // finishJudge copies the record's results over the result block, so the region already
        // there is first carried into the record to survive that copy.
        rec.res.meta.gmetaFound = imp.result.meta.gmetaFound;
        rec.res.meta.gmetaSize = imp.result.meta.gmetaSize;
        imp.selected = 1;
    } else {
        clearRegion(rec.res.meta);
    }
    return finishJudge(info, rec, {MEHF_E_OTHER, MEHF_W_FOOTER_NRT, MEHF_W_FOOTER_NRT_MANY}, true);
}

std::int32_t mehfAsJudgeParseGeneralNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info) {
    if (missing(info, seqid, flag)) return MEHF_E_NOT_READY;
    MxfImpModInfo& imp = info->imp;
    MxfPartRec& rec = imp.general;
    const std::int32_t count = itemCount(info);
    // The count is clamped, so this means three; the items are then not parsed at all.
    if (count > 2) {
        rec.code = MEHF_E_OTHER;
        MEHF_ERR(seqid, count, 0);
    } else {
        // An existing file's general-metadata area must not carry a readable NRT item.
        for (std::int32_t i = count - 1; i >= 0; --i) {
            NrtMeta* meta = nullptr;
            std::int64_t klvLen = 0;
            const std::int32_t r = tryItem(seqid, itemAt(info, i), info->common.fps, &meta, &klvLen);
            // A bad length is reported by tryItem and passed over here; only a readable item is an
            // error.
            if (r < 0) continue;
            if (r == 1) {
                rec.code = MEHF_E_OTHER;
                MEHF_ERR(seqid, i, 1);
                freeRecord(meta);
                break;
            }
        }
        if (count == 0) info->common.xmlCount = 0;
    }
    // The answer is not used: the region is not cleared by it, and only lengthAnomaly is looked at
    // afterwards. A nonzero one replaces the code set above.
    mxfImpResultJudgeSaveMetadata(&imp.work);
    if (imp.work.save.lengthAnomaly != 0) {
        rec.code = MEHF_E_STRUCTURE;
        MEHF_ERR(imp.work.save.lengthAnomaly, 0, 0);
    }
    // A readable item's -40200 reaches the caller as the -40102 does, not only the trace.
    return finishJudge(info, rec, {MEHF_E_STRUCTURE, MEHF_E_OTHER}, false);
}
