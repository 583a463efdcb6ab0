// KLV dispatch and the partition pack areas of a source header or footer.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_klv.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_imp_hdrftr";

// Only the header search compares these 11 bytes. They include byte 7, which isPackKey leaves out
// of its own comparison, so a key found here still has to pass isPackKey in walkPackArea.
constexpr std::uint8_t kPackPrefix[11] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02};
constexpr std::uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
constexpr std::uint8_t kOpPrivate[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                         0x0E, 0x06, 0x02, 0x01, 0x40, 0x01, 0x09, 0x00};

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Byte 7 is not compared. Byte 13 must be 2 or 4, so 3 is refused, and byte 14 must lie in 1 to 4;
// that byte is what the dispatcher later hands to packValue as the status.
bool isPackKey(const std::uint8_t* k) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    static const std::uint8_t mid[5] = {0x0D, 0x01, 0x02, 0x01, 0x01};
    return std::memcmp(k, head, 7) == 0 && std::memcmp(k + 8, mid, 5) == 0 && (k[13] == 0x02 || k[13] == 0x04) &&
           k[14] >= 1 && k[14] <= 4 && k[15] == 0;
}

// Reads a batch: a 4-byte count, a 4-byte item size, then the items. The caller must guarantee at
// least 8 bytes at v. Returns len on success and -2 on failure, and rec is written only after
// every check has passed, so a refused batch leaves its earlier contents alone.
std::int64_t essenceContainers(const std::uint8_t* v, std::size_t len, MxfPartRec* rec, MxfParseWork* w) {
    std::uint32_t count = static_cast<std::uint32_t>(mxfBe(v, 4));
    std::uint32_t size = static_cast<std::uint32_t>(mxfBe(v + 4, 4));
    // These bounds also cap the copy into ecBatch further down: at most 8 + 12 * 16 = 200 bytes.
    if (count > 12 || size > 16) {
        MEHF_ERR(count, size, 0);
        return mxfImpFail(w, MEHF_E_CONTAINERS);
    }
    std::size_t total = 8 + static_cast<std::size_t>(count) * size;
    if (total != len) {
        MEHF_ERR(total, len, 0);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    // With no items, or with items that are not 16 bytes long, the map stays all zero. Codec 0 is
    // not in the accepted list, so such a batch is refused below.
    MxfLabelMap map{0, 0, 0, 0};
    if (v[0] < 0x80 && size == 16)
        for (std::uint32_t i = 0; i < count; ++i) mxfApplyEcLabel(v + 8 + 16 * i, &map);
    std::int32_t formatKind = 1;
    // The audio kind settles codecs the labels leave open. Kind 1 turns 2 into 3 and 4 into 5;
    // without it 2 and 4 stay as they are and fail the accepted test. Kind 2 overrides whatever
    // codec was found with 1 and is the one case that gives formatKind 2, which later widens the
    // footer's fill limit.
    if (map.audioKind == 1) {
        if (map.videoCodec == 2) map.videoCodec = 3;
        if (map.videoCodec == 4) map.videoCodec = 5;
    } else if (map.audioKind == 2) {
        map.videoCodec = 1;
        formatKind = 2;
    }
    // Codec 30 needs audio kind 3 and codec 69 needs some audio kind. The last clause excludes
    // both so that they cannot get in without their audio condition.
    bool accepted = (map.videoCodec == 30 && map.audioKind == 3) ||
                    (map.videoCodec == 69 && map.audioKind != 0) ||
                    (map.videoCodec != 30 && map.videoCodec != 69 && in(map.videoCodec, {1, 3, 5, 6, 7, 8, 70, 71}));
    if (!accepted) {
        MEHF_ERR(map.videoCodec, map.audioKind, 0);
        return mxfImpFail(w, MEHF_E_CONTAINERS);
    }
    std::memcpy(rec->ecBatch, v, total);
    rec->ecBatchLen = static_cast<std::int32_t>(total);
    rec->res.pack.videoCodec = map.videoCodec;
    rec->res.pack.fps = map.fps;
    rec->res.pack.formatKind = formatKind;
    rec->res.pack.ecFlag = map.ecFlag;
    rec->audioKind = map.audioKind;
    return static_cast<std::int64_t>(len);
}

// The thirteen partition pack fields.
std::int64_t packValue(const std::uint8_t* v, std::size_t len, std::uint8_t status, MxfPartRec* rec,
                       MxfParseWork* w) {
    // Stored before the checks, so the status is known even when the pack is refused.
    rec->status = status;
    // 80 bytes of fixed fields plus the 8-byte count and size that start the container batch. This
    // check is what lets the fixed offsets below and essenceContainers read without further tests.
    if (len < 88) {
        MEHF_ERR(len, 88, 0);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    if (v[0] != 0 || v[1] != 1) {
        MEHF_ERR(v[0], v[1], 0);
        return mxfImpFail(w, MEHF_E_MAJOR_VERSION);
    }
    std::memcpy(rec->major, v, 2);
    std::memcpy(rec->minor, v + 2, 2);
    // A mismatch between minor version and status is only a warning: minor 1 goes with status 2,
    // minor 2 or 3 with status 4. For example, minor 1 with status 4 sets MEHF_W_VERSION and
    // parsing goes on.
    if (v[2] == 0) {
        std::uint8_t m = v[3];
        if ((m == 1 && status != 2) || ((m == 2 || m == 3) && status != 4)) mxfImpSetCode(w, MEHF_W_VERSION);
    }
    rec->res.pack.kag = mxfBe(v + 4, 4);
    rec->res.pack.footerPosition = mxfBe(v + 24, 8);
    std::uint64_t hbc = mxfBe(v + 32, 8);
    // The count is kept in a signed 32-bit field, so anything from 2^31 up is refused before the
    // cast.
    if (hbc >= 0x80000000ULL) {
        MEHF_ERR(hbc >> 32, hbc, 0);
        return mxfImpFail(w, MEHF_E_HEADER_BYTES);
    }
    rec->res.pack.headerByteCount = static_cast<std::int32_t>(hbc);
    // Kept as raw bytes here; packChecks tests the range and fills indexByteCount after the walk.
    std::memcpy(rec->indexByteCountRaw, v + 40, 8);
    if (!mxfKeyMatch(v + 64, kOp1a) && !mxfKeyMatch(v + 64, kOpPrivate)) {
        MEHF_ERR(mxfBe(v + 72, 4), mxfBe(v + 76, 4), 0);
        return mxfImpFail(w, MEHF_E_PATTERN);
    }
    std::memcpy(rec->op, v + 64, 16);
    std::int64_t r = essenceContainers(v + 80, len - 80, rec, w);
    // essenceContainers returns only the batch length, but mxfKlvDispatch compares the result with
    // the whole value length, so len is returned instead.
    return r < 0 ? r : static_cast<std::int64_t>(len);
}

// Checks after the walk; false when an error stopped them.
bool packChecks(MxfPartRec* rec, MxfParseWork* w, bool header) {
    // Failing branches use the comma operator: mxfImpFail records the code and the expression
    // yields false. Warnings set here do not stop the checks.
    MxfPackResults& p = rec->res.pack;
    const std::int32_t c = p.videoCodec;
    if (!(c == 1 || c == 3 || mxfIn(c, 5, 30) || c == 33 || mxfIn(c, 68, 71))) {
        MEHF_ERR(c, 0, 0);
        return mxfImpFail(w, MEHF_E_STRUCTURE), false;
    }
    if (p.kag != 0 && p.kag % 512 != 0) {
        MEHF_ERR(p.kag, 0, 0);
        return mxfImpFail(w, MEHF_E_KAG), false;
    }
    if (p.kag == 0 && c != 30) mxfImpSetCode(w, MEHF_W_KAG_ZERO);
    // Minor version 3 is accepted without a warning only for codecs 69 to 71.
    bool versionOk = rec->minor[0] == 0 && (rec->minor[1] == 1 || rec->minor[1] == 2 ||
                                            (rec->minor[1] == 3 && mxfIn(c, 69, 71)));
    if (!versionOk) mxfImpSetCode(w, MEHF_W_VERSION);
    std::uint64_t ibc = mxfBe(rec->indexByteCountRaw, 8);
    if (ibc >= 0x80000000ULL) {
        MEHF_ERR(ibc >> 32, ibc, 0);
        return mxfImpFail(w, MEHF_E_INDEX_BYTES), false;
    }
    p.indexByteCount = static_cast<std::int32_t>(ibc);
    if (header) {
        // -1 means the codec has no fixed index size and the comparison is skipped. Codec 30, for
        // example, must have exactly 57856, while 69 is left unchecked.
        std::int64_t want = -1;
        if (c == 1) want = 0;
        // An AVC header (70) may leave its index to the body partitions or the footer, or hold a
        // VBE one: the edit unit size is the format's, and a source's index is never carried into
        // the written files.
        else if (in(c, {3, 5, 6, 7, 8, 28, 29, 33, 61, 62, 63, 64, 68, 71})) want = 512;
        else if (c == 30) want = 57856;
        if (want >= 0 && static_cast<std::int64_t>(ibc) != want) {
            MEHF_ERR(ibc, want, c);
            return mxfImpFail(w, MEHF_E_INDEX_BYTES), false;
        }
    }
    if ((mxfIn(c, 9, 27) || c == 69) && p.headerByteCount >= 9632769) {
        MEHF_ERR(p.headerByteCount, c, 0);
        return mxfImpFail(w, MEHF_E_HEADER_BYTES), false;
    }
    if (!(c == 1 || c == 30 || mxfIn(c, 69, 71)) && !mxfIn(p.fps, 2, 9)) {
        MEHF_ERR(p.fps, c, 0);
        return mxfImpFail(w, MEHF_E_STRUCTURE), false;
    }
    return true;
}

// Walks a partition pack area of `length` bytes of which `available` are in the source.
void walkPackArea(const std::uint8_t* p, std::size_t length, std::size_t available, MxfPartRec* rec,
                  MxfParseWork* w, std::int64_t packFill, bool header) {
    // The length test comes first because isPackKey reads 16 bytes.
    if (available < 16 || !isPackKey(p)) {
        MEHF_ERR(available >= 16 ? p[14] : 0, available >= 16 ? p[15] : 0, 0);
        mxfImpFail(w, MEHF_E_PACK_KEY);
        return;
    }
    // When the source is shorter than the area, pos cannot reach length, so the walk ends in an
    // error rather than reading past the available bytes.
    const std::size_t limit = std::min(length, available);
    std::size_t pos = 0;
    std::int32_t lastKind = 0;
    while (pos < limit) {
        // Looked up before the dispatch because the dispatcher returns only a size. A key not in
        // the table gives kind 0, so an unknown item at the end fails the fill test after the
        // loop.
        const MxfSetKeyEntry* e = limit - pos >= 16 ? mxfFindSetKey(p + pos) : nullptr;
        std::int64_t r = mxfKlvDispatch(p + pos, limit - pos, rec, w);
        if (r < 0) return;
        lastKind = e ? e->kind : 0;
        // A successful dispatch returns at least 17, the key plus one length byte, so the loop
        // always advances.
        pos += static_cast<std::size_t>(r);
    }
    if (lastKind != MXF_KIND_FILL) {
        MEHF_ERR(lastKind, pos, 0);
        mxfImpFail(w, MEHF_E_PACK_KEY);
        return;
    }
    // The last item must end exactly on the area's end, neither short of it nor beyond.
    if (pos != length) {
        MEHF_ERR(pos, length, 0);
        mxfImpFail(w, MEHF_E_LENGTH);
        return;
    }
    if (w->kindCount[MXF_KIND_HEADER_PP] + w->kindCount[MXF_KIND_FOOTER_PP] == 0) {
        MEHF_ERR(0, 0, 0);
        mxfImpFail(w, MEHF_E_STRUCTURE);
        return;
    }
    MxfPackResults& pr = rec->res.pack;
    rec->packFillLen = static_cast<std::int32_t>(packFill);
    // Sum of pack with fill, index bytes, header bytes and run-in: 512 + 512 + 16384 + 0 gives
    // 17408. The index count is masked to 32 bits because its range is not yet checked; packChecks
    // refuses 2^31 and up before total is tested below. The stored copy is clamped to fit 32 bits.
    std::int64_t total = packFill + static_cast<std::int64_t>(mxfBe(rec->indexByteCountRaw, 8) & 0xFFFFFFFFU) +
                         pr.headerByteCount + pr.runIn;
    pr.partitionTotal = static_cast<std::int32_t>(std::min<std::int64_t>(total, 0x7FFFFFFF));
    if (!packChecks(rec, w, header)) return;
    if (header && (total < 512 || total > 9633280)) {
        MEHF_ERR(total, 0, 0);
        mxfImpFail(w, MEHF_E_LENGTH);
        return;
    }
    // A footer with status 4 passes, status 2 gives a warning and any other status is an error.
    if (!header) {
        if (rec->status == 2) mxfImpSetCode(w, MEHF_W_FOOTER_INCOMPLETE);
        else if (rec->status != 4) mxfImpFail(w, MEHF_E_OTHER);
    }
}

// Size of the KLV at p when its length decodes inside `available`, else -1.
std::int64_t klvSize(const std::uint8_t* p, std::size_t available) {
    if (available < 17) return -1;
    std::uint32_t ber = 0;
    std::uint64_t len = 0;
    if (mxfBerDecode(p + 16, available - 16, &ber, &len) != 0) return -1;
    // The cap keeps the sums made here and by the callers far from overflow. The size returned may
    // still exceed available, so callers compare it with the source before reading what follows.
    if (len > (1ULL << 40)) return -1;
    return static_cast<std::int64_t>(16 + ber + len);
}

// Translates the code of a footer walk into the codes reported for footers. Codes in the first
// test pass unchanged. A container error is lowered to a warning, the index, header size and key
// errors get their footer versions, and whatever matches no group becomes MEHF_E_OTHER.
std::int32_t remapFooterPack(std::int32_t c) {
    if (c == MEHF_OK || mxfIn(c, MEHF_E_FOOTER_INDEX_BYTES, MEHF_E_NOT_READY) || c == MEHF_E_OTHER ||
        c == MEHF_E_STRUCTURE || c == MEHF_E_LENGTH || mxfIn(c, MEHF_W_FOOTER_CONTAINERS, MEHF_W_FOOTER_INCOMPLETE) ||
        c == MEHF_W_KAG_ZERO)
        return c;
    switch (c) {
        case MEHF_E_CONTAINERS: return MEHF_W_FOOTER_BATCH;
        case MEHF_E_INDEX_BYTES: return MEHF_E_FOOTER_INDEX_BYTES;
        case MEHF_E_HEADER_BYTES: return MEHF_E_FOOTER_HEADER_BYTES;
        case MEHF_E_PACK_KEY: return MEHF_E_FOOTER_KEY;
        case MEHF_W_VERSION: return MEHF_W_FOOTER_INCOMPLETE;
        default: break;
    }
    // The warnings strictly between the KAG and the footer container ones (-40043 to -40032) go too.
    if (c == MEHF_W_REFERENCE || mxfIn(c, MEHF_W_KAG_ZERO + 1, MEHF_W_FOOTER_CONTAINERS - 1) ||
        mxfIn(c, MEHF_W_UNKNOWN_TAG, MEHF_W_IDENTIFICATION) || c == MEHF_W_SKIPPED || c == MEHF_W_FIRST)
        return MEHF_W_REFERENCE;
    return MEHF_E_OTHER;
}

// Must run before anything is parsed: it clears the record and the shared work area, including the
// code and kind counts of the previous pass. The other part's record is not touched, which lets
// the footer pass compare itself with the header.
void startPass(std::int32_t seqid, MxfImpModInfo* imp, MxfPartRec* rec, std::int32_t passKind) {
    std::memset(rec, 0, sizeof *rec);
    std::memset(&imp->work, 0, sizeof imp->work);
    rec->seqid = seqid;
    rec->input = imp->input;
    mxfImpDefaultTags(&imp->work);
    imp->work.passKind = passKind;
}

}  // namespace

// Once an error is set, no later code replaces it. Among warnings the latest wins, so a version
// warning followed by a KAG warning leaves the KAG one, except that MEHF_W_SKIPPED is stored only
// when nothing else is.
void mxfImpSetCode(MxfParseWork* w, std::int32_t code) {
    if (code == 0 || mehfIsError(w->code)) return;
    if (code == MEHF_W_SKIPPED && w->code != 0) return;
    w->code = code;
}

// Keeps the first error but overwrites a warning. The -2 it returns is the failure value that
// mxfKlvDispatch looks for in its handlers' results.
std::int32_t mxfImpFail(MxfParseWork* w, std::int32_t code) {
    if (!mehfIsError(w->code)) w->code = code;
    return -2;
}

std::int32_t mxfImpFailItem(MxfParseWork* w, std::int32_t code, std::int32_t id, const std::uint8_t* v,
                            std::size_t len) {
    // Details are kept for the first error only, so they always match the stored code. This has to
    // come before mxfImpFail, which sets the code and would make the test false.
    if (!mehfIsError(w->code)) {
        w->refusedItem = id;
        w->refusedMissing = v ? 0 : 1;
        // Holds the full length, even if fewer bytes are copied. It must be set before the copy,
        // because mxfImpRefusedBytes derives the byte count from it. A null v is marked as missing
        // with length 0.
        w->refusedLength = static_cast<std::int32_t>(std::min<std::size_t>(v ? len : 0, INT32_MAX));
        if (v) std::memcpy(w->refusedValue, v, mxfImpRefusedBytes(*w));
    }
    return mxfImpFail(w, code);
}

std::size_t mxfImpRefusedBytes(const MxfParseWork& w) {
    return std::min<std::size_t>(w.refusedLength > 0 ? static_cast<std::size_t>(w.refusedLength) : 0,
                                 sizeof w.refusedValue);
}

bool mxfImpIsBatchItem(std::int32_t id) {
    static const std::int32_t batches[] = {120, 131, 139, 180, 201, 204, 205};
    return std::find(std::begin(batches), std::end(batches), id) != std::end(batches);
}

const char* mxfImpItemName(std::int32_t id) {
    static const struct {
        std::int32_t id;
        const char* name;
    } names[] = {
        {163, "SampleRate"},        {164, "EssenceContainer"},       {165, "SignalStandard"},
        {166, "FrameLayout"},       {167, "StoredWidth"},            {168, "StoredHeight"},
        {179, "AspectRatio"},       {186, "PictureEssenceCoding"},   {187, "ComponentDepth"},
        {188, "HorizontalSubsampling"}, {189, "VerticalSubsampling"}, {214, "LowDelay"},
        {215, "ClosedGOP"},         {217, "MaxGOP"},                 {218, "BPictureCount"},
        {219, "BitRate"},           {220, "ProfileAndLevel"},        {120, "IdentificationList"},
        {131, "Packages"},          {139, "Tracks"},                 {180, "VideoLineMap"},
        {201, "SubDescriptors"},    {204, "ChannelStatusMode"},      {205, "FixedChannelStatusData"},
        {196, "AudioSamplingRate"}, {200, "QuantizationBits"},
    };
    for (const auto& n : names)
        if (n.id == id) return n.name;
    // An id without an entry gives an empty string, never null, so the result can be printed
    // directly.
    return "";
}

// Handles one KLV and returns its full size, key and length field included, or -2 with a code set
// in w. The value is known to lie inside available before any handler sees it.
std::int64_t mxfKlvDispatch(const std::uint8_t* p, std::size_t available, MxfPartRec* rec, MxfParseWork* w) {
    std::uint32_t ber = 0;
    std::uint64_t len = 0;
    if (available < 17 || mxfBerDecode(p + 16, available - 16, &ber, &len) != 0) {
        MEHF_ERR(available, 0, 0);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    // Compared by subtraction, because adding a huge decoded length to the offsets could wrap
    // around.
    if (len > available - 16 - ber) {
        MEHF_ERR(len, available, 0);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    const std::int64_t full = static_cast<std::int64_t>(16 + ber + len);
    const MxfSetKeyEntry* e = mxfFindSetKey(p);
    // An unknown key is stepped over with a warning. It is not counted in kindCount and does not
    // change lastKind.
    if (!e) {
        mxfImpSetCode(w, MEHF_W_SKIPPED);
        return full;
    }
    const std::uint8_t* v = p + 16 + ber;
    // The default for kinds that are not parsed: their value counts as fully consumed and passes
    // the length test below.
    std::int64_t r = static_cast<std::int64_t>(len);
    switch (e->handler) {
        case MxfValueHandler::Pack: r = packValue(v, len, p[14], rec, w); break;
        case MxfValueHandler::Primer: r = mxfImpPrimer(v, len, rec, w); break;
        case MxfValueHandler::LocalSet: r = mxfImpLocalItems(v, len, e->kind, rec, w); break;
        case MxfValueHandler::None:
        case MxfValueHandler::Skip: break;
    }
    // A handler that fails without setting a code still leaves an error behind, so callers can
    // rely on w->code after a -2.
    if (r == -2) {
        if (w->code == 0) w->code = MEHF_E_OTHER;
        return -2;
    }
    // A handler must consume exactly the value; stopping early or running over is a length error.
    if (r != static_cast<std::int64_t>(len)) {
        MEHF_ERR(r, len, e->kind);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    if (e->kind < kMxfMaxKind) ++w->kindCount[e->kind];
    w->lastKind = e->kind;
    return full;
}

std::int32_t mxfImpParseHpp(std::int32_t seqid, MxfImpModInfo* imp) {
    MxfPartRec* rec = &imp->header;
    MxfParseWork* w = &imp->work;
    const std::uint8_t* src = imp->input.srcAdrs;
    const std::size_t size = imp->input.srcSize > 0 ? static_cast<std::size_t>(imp->input.srcSize) : 0;
    MEHF_TRACE("mxfImpParseHpp()-f hd_ft_area.adrs : hd_ft_area.size ::", src, size, 0, 0, 0);
    startPass(seqid, imp, rec, 1);
    std::size_t off = 0;
    bool found = false;
    // The size test guards the unsigned subtraction, which would wrap for a source under 11 bytes.
    // The offset found is the run-in.
    for (; size >= 11 && off <= size - 11; ++off)
        if (std::memcmp(src + off, kPackPrefix, 11) == 0) {
            found = true;
            break;
        }
    if (!found || off >= 512) {
        MEHF_ERR(size, off, 0);
        mxfImpFail(w, MEHF_E_LENGTH);
    } else {
        rec->res.pack.runIn = static_cast<std::int32_t>(off);
        const std::uint8_t* pk = src + off;
        const std::size_t avail = size - off;
        std::int64_t packFill = 0;
        std::int64_t pack = klvSize(pk, avail);
        if (pack >= 0) {
            // The 16 bytes of the next key must be in the source before the lookup. A pack above
            // 512 bytes, or one not followed by a known key, is refused.
            const MxfSetKeyEntry* next =
                pack <= 512 && static_cast<std::size_t>(pack) + 16 <= avail ? mxfFindSetKey(pk + pack) : nullptr;
            if (pack > 512 || !next) {
                MEHF_ERR(pack, 0, 0);
                mxfImpFail(w, MEHF_E_LENGTH);
            } else if (next->kind == MXF_KIND_FILL) {
                std::int64_t f = klvSize(pk + pack, avail - static_cast<std::size_t>(pack));
                if (f >= 0) {
                    // Pack and fill together: a pack of 124 bytes with a fill of 388 gives 512. If
                    // either size does not decode, packFill stays 0 and the walk deals with the
                    // item itself.
                    packFill = pack + f;
                    if (packFill > 512) {
                        MEHF_ERR(packFill, 0, 0);
                        mxfImpFail(w, MEHF_E_LENGTH);
                    }
                }
            }
        }
        // The area always ends at source byte 512, so a run-in shortens it: with off = 100 the
        // walk covers 412 bytes.
        if (w->code == 0) walkPackArea(pk, 512 - off, avail, rec, w, packFill, true);
    }
    rec->code = w->code;
    // Copied on failure too; fields not reached by then hold the zeros from startPass.
    imp->result = rec->res;
    MEHF_TRACE("mxfImpParseHpp() seqid : header bytecount : index_byte_count: VCODEC: MxfImpModInfo*:", seqid,
               rec->res.pack.headerByteCount, rec->res.pack.indexByteCount, rec->res.pack.videoCodec, imp);
    return rec->code;
}

std::int32_t mxfImpParseFpp(std::int32_t seqid, MxfImpModInfo* imp) {
    MxfPartRec* rec = &imp->footer;
    MxfParseWork* w = &imp->work;
    std::uint8_t* src = imp->input.srcAdrs;
    const std::size_t size = imp->input.srcSize > 0 ? static_cast<std::size_t>(imp->input.srcSize) : 0;
    MEHF_TRACE("mxfImpParseFpp()-f hd_ft_area.adrs : hd_ft_area.size ::", src, size, 0, 0, 0);
    startPass(seqid, imp, rec, 3);
    // Taken from the header's result, so the header has to be parsed first for the wider limit to
    // apply.
    const std::int64_t limit = imp->header.res.pack.formatKind == 2 ? 65536 : 512;
    std::int64_t packFill = 0;
    std::int64_t pack = klvSize(src, size);
    if (pack >= 0) {
        const MxfSetKeyEntry* next =
            pack <= limit && static_cast<std::size_t>(pack) + 16 <= size ? mxfFindSetKey(src + pack) : nullptr;
        if (pack > limit || !next) {
            MEHF_ERR(pack, limit, 0);
            mxfImpFail(w, MEHF_E_LENGTH);
        } else if (next->kind == MXF_KIND_FILL) {
            std::int64_t f = klvSize(src + pack, size - static_cast<std::size_t>(pack));
            if (f >= 0 && (pack + f) % 512 == 0) {
                // Holds the fill's size from before the cut below, so partitionTotal still counts
                // all of it.
                packFill = pack + f;
                if (packFill > limit) {
                    MEHF_ERR(packFill, limit, 0);
                    mxfImpFail(w, MEHF_E_LENGTH);
                } else if (pack + 20 <= std::min<std::int64_t>(512, static_cast<std::int64_t>(size))) {
                    // The fill is cut to end at byte 512 so that the pack area reads as 512 bytes; a
                    // shorter area (a cut clip) is never written past its end.
                    std::uint8_t* ber = src + pack + 16;
                    // Bytes left after the 4-byte length field, up to byte 512. For a pack of 124
                    // bytes, n is 508 - 140 = 368, and 124 + 20 + 368 = 512. The condition above
                    // keeps n from going negative. The write goes into the source buffer itself,
                    // so parsing it again finds the shortened fill.
                    std::uint32_t n = static_cast<std::uint32_t>(508 - (pack + 16));
                    ber[0] = 0x83;
                    ber[1] = static_cast<std::uint8_t>(n >> 16);
                    ber[2] = static_cast<std::uint8_t>(n >> 8);
                    ber[3] = static_cast<std::uint8_t>(n);
                }
            }
        }
    }
    if (w->code == 0) walkPackArea(src, 512, size, rec, w, packFill, false);
    const std::int32_t raw = w->code;
    // The untranslated code is kept beside the remapped one, here and in rec->rawCode.
    imp->footerPackRawCode = raw;
    std::int32_t code = remapFooterPack(raw);
    const std::uint8_t* hb = imp->header.ecBatch;
    // Length of the header's batch by its own count and size. If the header stored no batch, its
    // zeroed bytes give 8 and only the count and size are compared.
    std::size_t n = 8 + static_cast<std::size_t>(mxfBe(hb, 4)) * static_cast<std::size_t>(mxfBe(hb + 4, 4));
    n = std::min<std::size_t>(n, sizeof imp->header.ecBatch);
    if (std::memcmp(hb, rec->ecBatch, n) != 0) {
        // A difference replaces an earlier warning but never an error.
        if (!mehfIsError(code)) code = MEHF_W_FOOTER_CONTAINERS;
        MEHF_TRACE("mxfImpParseFpp() essence_containers difference", 0, 0, 0, 0, 0);
    }
    rec->code = code;
    rec->rawCode = raw;
    imp->result = rec->res;
    MEHF_TRACE("mxfImpParseFpp() seqid : header bytecount : index_byte_count: VCODEC: MxfImpModInfo*:", seqid,
               rec->res.pack.headerByteCount, rec->res.pack.indexByteCount, rec->res.pack.videoCodec, imp);
    return code;
}

// Applies a single pack item outside the pack walk and returns 0 or -2. Id 113 is the 16-byte
// label kept in op; any other id is taken as a container batch, which also updates the codec,
// frame rate and audio kind in rec. The checks of packChecks are not run again.
std::int32_t mxfImpPackField(std::int32_t id, const std::uint8_t* v, std::size_t len, MxfPartRec* rec,
                             MxfParseWork* w) {
    if (id == 113) {
        if (len != 16 || (!mxfKeyMatch(v, kOp1a) && !mxfKeyMatch(v, kOpPrivate))) {
            MEHF_ERR(len, 0, 0);
            return mxfImpFail(w, MEHF_E_PATTERN);
        }
        std::memcpy(rec->op, v, 16);
        return 0;
    }
    if (len < 8) {
        MEHF_ERR(len, 0, 0);
        return mxfImpFail(w, MEHF_E_LENGTH);
    }
    return essenceContainers(v, len, rec, w) < 0 ? -2 : 0;
}

// Compares a batch with the one stored in rec, ignoring the order of 16-byte labels. Count and
// size must match byte for byte. A stored length under 8 means no batch was accepted, so nothing
// compares as equal to it.
bool mxfImpSameContainers(const std::uint8_t* v, std::size_t len, const MxfPartRec* rec) {
    if (len < 8 || rec->ecBatchLen < 8) return false;
    if (std::memcmp(v, rec->ecBatch, 8) != 0) return false;
    const std::uint64_t count = mxfBe(v, 4), size = mxfBe(v + 4, 4);
    // Makes sure the items really fill len before the loops index them by count.
    if (8 + count * size != len) return false;
    if (size != 16) return count == 0 || std::memcmp(v, rec->ecBatch, len) == 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        bool found = false;
        for (std::uint64_t k = 0; k < count && !found; ++k) found = mxfKeyMatch(v + 8 + 16 * i, rec->ecBatch + 8 + 16 * k);
        if (!found) return false;
    }
    return true;
}
