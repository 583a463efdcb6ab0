/*
 * Reads a clip's incoming header and footer into a _MehfInfo work area and builds the separate
 * header and footer partitions of the written files from such an area. Header analysis clears the
 * area and has to come first, since footer analysis builds on its results and returns 0 without
 * it. finalizeMehfInfo brings the area up to date with the frame count, and CMakeHeaderFooter
 * copies the master metadata into it before a partition is made. The analysis overloads without a
 * MehfAnalysis argument and the creation side share one process-wide layer.
 */
#include "writer/recording/rec_header_footer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <memory>

#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_create_api.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mehf_judge_nrt.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/hdrftr/mxf_uid_gen.h"
#include "writer/metalib/meta_umid.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metafiles/rec_timestamp.h"

namespace NorlWriter {

using MasterMetadata::TRUVKOBMasterMetadataEx;

namespace {
// Size of the nine 32-bit time fields that setMehfCurrentTime fills (9 * 4). Header analysis
// passes it to clearMehfInfo, while the full reset does not.
constexpr std::size_t kTimeBytes = 36;

// The order of the members matters: analysis takes its pointer from work, so work has to be
// initialised before it.
struct Layer {
    std::unique_ptr<_MehfInfo> work = newMehfInfo();
    MehfAnalysis analysis{work.get(), false};
    std::int32_t rtMetaType = 0;
};

// The one instance is handed out without a lock, so uses of it must not overlap.
Layer& layer() {
    static Layer l;
    return l;
}

// A nonzero result is not failure by itself: mehfIsError decides, and finalizeMehfInfo still looks
// at particular codes that this test lets through.
bool importFailed(std::int32_t rc) { return mehfIsError(rc); }

// A 16-byte label as registers print it: 060e2b34.04010103.04010202.01020300.
std::string labelText(const std::uint8_t* v) {
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0) text += '.';
        std::snprintf(digits, sizeof digits, "%02x", v[i]);
        text += digits;
    }
    return text;
}

// Each clip file's own UMID (its material package) follows from the clip's result and caller
// UMIDs, so that header and footer agree and the clip's documents can name the files.
bool deriveStreamUmids(_MehfInfo* info) {
    MehfCommon& c = info->common;
    MehfCreateInputs& x = c.create;
    MxfUmidRequest r{};
    r.kind = c.umidKind;
    // prepare() caps the channel count at kMxfChannels, which keeps the copy loop below inside
    // audioUmid.
    r.tracks = x.audioChannels;
    std::memcpy(r.base, c.resultUmid, 32);
    std::memcpy(r.base2, c.callerUmid, 32);
    MxfUmidSet u{};
    // The generator fills a local set, so a failure leaves the stream UMIDs in the work area as
    // they were.
    if (mxfUidGenUmids(&r, &u) != 0) return false;
    std::memcpy(x.videoUmid, u.material, 32);
    for (int i = 0; i < r.tracks; ++i) std::memcpy(x.audioUmid[i], u.track[i], 32);
    return true;
}

}  // namespace

// The layer keeps ownership. The pointer stays the same across resets, because they clear the area
// in place.
_MehfInfo* getMehfWork() { return layer().work.get(); }

void resetHeaderFooterLayer() {
    Layer& l = layer();
    clearMehfInfo(*l.work);
    // Until another header is analysed, footer analysis through the layer returns 0.
    l.analysis.headerAnalysed = false;
    l.rtMetaType = 0;
}

void setMehfCurrentTime() { setMehfCurrentTime(*getMehfWork()); }

void setMehfCurrentTime(_MehfInfo& work) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    std::int32_t* w = work.common.creationTime;
    // Copying by name fixes the order of the nine fields whatever the layout of std::tm. The
    // values stay in std::tm's terms: in UTC, March 2024 is stored as month 2 and year 124.
    const std::int32_t v[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
    std::memcpy(w, v, sizeof v);
}

// Null and a code of 0 both mean "not set", which currentRtMetaType() reports as 1.
void setRtMetaType(const std::int32_t* code) { layer().rtMetaType = code ? *code : 0; }
std::int32_t currentRtMetaType() { return layer().rtMetaType == 0 ? 1 : layer().rtMetaType; }

// The item or value the analysis refused, as the engine read it.
RefusalDetail analysisDetail(std::int32_t result, const _MehfInfo& info) {
    RefusalDetail d;
    d.kind = RefusalDetail::Kind::HeaderItem;
    d.code = result;
    const MxfParseWork& w = info.imp.work;
    const MehfCommon& c = info.common;
    // Only these three results are explained by the refused item. Any other result goes to the
    // switch below, even if an item is noted in the work area.
    if ((result == MEHF_E_LENGTH || result == MEHF_E_ITEM_VALUE || result == MEHF_E_DYNAMIC_ITEM) &&
        w.refusedItem != 0) {
        d.item = mxfImpItemName(w.refusedItem);
        d.missing = w.refusedMissing != 0;
        const std::size_t n = mxfImpRefusedBytes(w);
        const std::uint8_t* v = w.refusedValue;
        // A negative length becomes 0 here; cast directly, -1 would turn into a huge unsigned
        // number.
        d.length = static_cast<std::uint64_t>(std::max(w.refusedLength, 0));
        d.batch = mxfImpIsBatchItem(w.refusedItem);
        // Tested before the batch case, so this item is given as text even if it counts as a
        // batch: the numbers 4 and 3 read "4/3".
        if (w.refusedItem == 179 && n >= 8) {
            d.text = std::to_string(mxfBe(v, 4)) + "/" + std::to_string(mxfBe(v + 4, 4));
        } else if (n >= 8 && d.batch) {
            // An MXF batch opens with its item count and the size of one item, four bytes each.
            d.value = static_cast<std::int64_t>(mxfBe(v, 4));
            d.value2 = static_cast<std::int64_t>(mxfBe(v + 4, 4));
        } else if (n == 16) {
            d.text = labelText(v);
        } else if (n > 0 && n <= 8) {
            // Eight bytes are the most that fit in value. A length that matches none of these
            // cases leaves value and text unset, and the item and its length have to speak for
            // themselves.
            d.value = static_cast<std::int64_t>(mxfBe(v, static_cast<int>(n)));
        }
        return d;
    }
    // The count bounds the reads from the per-channel arrays below, so it is forced into 0 to
    // kMxfChannels first.
    const std::int32_t channels = std::clamp(c.audioChannels, 0, kMxfChannels);
    switch (result) {
    case MEHF_J_AUDIO_BITS: {
        // Each descriptor's own value: the results keep only what the first ones agreed on.
        const MxfPartRec& rec = info.imp.header;
        // A negative index means the table has no such item, which is why both are tested before
        // use.
        const std::int32_t aes = mxfSoundItemIndex(200, true), generic = mxfSoundItemIndex(200, false);
        for (int i = 0; i < kMxfChannels; ++i) {
            // The AES value is preferred when a descriptor slot has both. The first slot with
            // neither ends the list, so two descriptors of 16 and 24 bits give "16, 24".
            const auto* item = aes >= 0 && rec.aes.item[i][aes].found           ? &rec.aes.item[i][aes]
                               : generic >= 0 && rec.generic.item[i][generic].found ? &rec.generic.item[i][generic]
                                                                                    : nullptr;
            if (!item) break;
            d.text += (d.text.empty() ? "" : ", ") + std::to_string(mxfBe(item->v, 4));
        }
        // With no value found in the descriptors, the per-channel results are listed instead.
        if (d.text.empty())
            for (std::int32_t i = 0; i < channels; ++i)
                d.text += (i ? ", " : "") + std::to_string(c.bitsPerSample[i]);
        break;
    }
    case MEHF_J_SAMPLING_RATE:
        // Only the first channel that differs from 48000 is reported.
        for (std::int32_t i = 0; i < channels; ++i)
            if (c.samplingRate[i] != 48000) {
                d.value = c.samplingRate[i];
                break;
            }
        break;
    case MEHF_J_ORIGIN: d.value = c.origin; break;

    default: break;
    }
    return d;
}

// Decides whether an analysis goes on. On a failure it logs the step's own line and records the
// step's own error point with the refused detail, so the analysers only have to return 0.
bool analysisStepPassed(std::int32_t result, const AnalysisCall& call, const _MehfInfo& info) {
    if (!importFailed(result)) return true;
    NorlLogger::logWrite(1, NorlLogger::LOG_ERROR, false, L"mxf_hdrftr", L"analysis", __LINE__, call.failureLine,
                         result);
    recordErrorPoint(call.point, analysisDetail(result, info));
    return false;
}

std::int32_t mxfHpHmAnalyze(MehfAnalysis& analysis, std::int32_t sourceKind, const std::uint8_t* bytes,
                            std::uint64_t length) {
    // The engine judges a clip against the platform the library's start hands it.
    getMetaLibInitializer();
    // Set before anything is checked: it says that a header was tried, not that it passed.
    analysis.headerAnalysed = true;
    _MehfInfo* info = analysis.work;
    // Clearing has to precede the UMID kind and the caller UMID, as both live in the area being
    // cleared.
    clearMehfInfo(*info, kTimeBytes);
    info->common.umidKind = sourceKind == 2 ? 2 : 1;
    // The clip's own basic UMID: what it carries whenever it does not keep the source's.
    UmidRequest request{0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)umidGetBasicUmid(0, info->common.callerUmid, &request);
    // The caller UMID is already made here, so it is there even when the header is missing or
    // refused. The upper limit exists because srcSize is a signed 32-bit number.
    if (!bytes || length < 512 || length > 0x7FFFFFFF) return 0;
    MehfCommon& c = info->common;
    // Nothing is copied here: srcAdrs points into the caller's buffer, which must stay alive
    // through all the steps.
    c.srcAdrs = const_cast<std::uint8_t*>(bytes);
    c.srcSize = 512;
    if (!analysisStepPassed(mehfAsImportParseHpp(0, info), analysis::headerPack, *info)) return 0;
    c.srcAdrs = const_cast<std::uint8_t*>(bytes) + 512;
    // The pack takes the first 512 bytes and the metadata step gets the rest: of 8192 bytes, 7680.
    c.srcSize = static_cast<std::int32_t>(length - 512);
    if (!analysisStepPassed(mehfAsImportParseHdrMtdIdx(0, info), analysis::headerMetadata, *info)) return 0;
    // The judging step gets no bytes of its own; it works from what the two parsing steps left in
    // the work area, so it runs last.
    if (!analysisStepPassed(mehfAsJudgeParseHeaderNrt(0, 0, info), analysis::headerNrt, *info)) return 0;
    return 1;
}

std::int32_t mxfFpFmAnalyze(MehfAnalysis& analysis, std::int32_t sourceKind, const std::uint8_t* bytes,
                            std::uint64_t length) {
    if (!analysis.headerAnalysed) return 0;
    // The footer is read by its 512 bytes from the key; the intake never completes a shorter one.
    if (!bytes || length < 512 || length > 0x7FFFFFFF) return 0;
    _MehfInfo* info = analysis.work;
    MehfCommon& c = info->common;
    c.srcAdrs = const_cast<std::uint8_t*>(bytes);
    c.srcSize = 512;
    if (!analysisStepPassed(mehfAsImportParseFpp(0, info), analysis::footerPack, *info)) return 0;
    // Built after the footer pack is parsed, so it is drawn from the common fields as they stand
    // after that step.
    MehfClipParam p = mehfFooterClipParam(c);
    p.umidKind = sourceKind == 2 ? 2 : 1;
    for (int i = 0; i < kMxfChannels; ++i) p.quant[i] = c.bitsPerSample[i];
    p.rtMetaType = currentRtMetaType();
    // A footer of exactly 512 bytes has nothing behind its pack, so it passes here, as does format
    // kind 2 at any length.
    if (c.formatKind == 2 || length == 512) return 1;
    c.srcAdrs = const_cast<std::uint8_t*>(bytes) + 512;
    c.srcSize = static_cast<std::int32_t>(length - 512);
    if (!analysisStepPassed(mehfAsImportParseFtrMtdIdx(0, info, &p), analysis::footerMetadata, *info)) return 0;
    if (!analysisStepPassed(mehfAsJudgeParseFooterNrt(0, 0, info), analysis::footerNrt, *info)) return 0;
    return 1;
}

std::int32_t mxfHpHmAnalyze(std::int32_t sourceKind, const std::uint8_t* bytes, std::uint64_t length) {
    return mxfHpHmAnalyze(layer().analysis, sourceKind, bytes, length);
}

std::int32_t mxfFpFmAnalyze(std::int32_t sourceKind, const std::uint8_t* bytes, std::uint64_t length) {
    return mxfFpFmAnalyze(layer().analysis, sourceKind, bytes, length);
}

// Makes one partition of one file in the caller's buffer and returns kPartitionSize, or 0 on
// failure. A null buffer only asks for the size; otherwise the buffer must hold kPartitionSize
// bytes.
std::uint32_t createSeparatedHdrFtr(std::int32_t kind, std::int32_t side, std::uint8_t* buffer, std::int32_t channel,
                                    MehfOutArea* out, std::int32_t rtMetaCode, bool component) {
    if (!buffer) return kPartitionSize;
    if (kind == kHdrFtrAudio && (channel < 0 || channel >= kMxfChannels)) return 0;
    _MehfInfo* info = getMehfWork();
    MehfCreateInputs& x = info->common.create;
    // A component's file is named from its component's UMID the way a clip's files are.
    if (!deriveStreamUmids(info)) return 0;
    // A component is its audio file: its UMID becomes that file's.
    if (component) std::memcpy(info->common.resultUmid, x.audioUmid[0], 32);
    // The engine is told what to make by which output area is set. All are emptied first, so that
    // only the one chosen below is filled in.
    MehfOutArea none{nullptr, 0};
    x.video = none;
    x.sub = none;
    x.gmetaOut = none;
    for (MehfOutArea& a : x.audio) a = none;
    const MehfOutArea area{buffer, static_cast<std::int32_t>(kPartitionSize)};
    switch (kind) {
    case kHdrFtrVideo: x.video = area; break;
    case kHdrFtrAudio: x.audio[channel] = area; break;
    case kHdrFtrSubStream: x.sub = area; break;
    case kHdrFtrGeneral:
        x.gmetaOut = area;
        x.rtMetaType = rtMetaCode;
        break;
    default: return 0;
    }
    // General metadata has no footer of its own here, so it takes the header path whatever side
    // was asked for.
    const std::int32_t rc =
        side == kHdrFtrHeader || kind == kHdrFtrGeneral ? mehfAsCreateHeader(0, info) : mehfAsCreateFooter(0, info);
    // The work area outlives this call but the caller's buffer may not, so no pointer to it is
    // left behind.
    x.video = none;
    x.sub = none;
    x.gmetaOut = none;
    for (MehfOutArea& a : x.audio) a = none;
    // The caller gets a pointer, not a copy. If no general metadata was made, out keeps what the
    // caller put in it, so header() starts it as null and 0.
    if (kind == kHdrFtrGeneral && out) {
        std::int32_t size = 0;
        const std::uint8_t* g = mehfCreatedGenMeta(info, &size);
        if (g && size > 0) *out = {const_cast<std::uint8_t*>(g), size};
    }
    if (rc != 0)
        NorlLogger::logWrite(1, NorlLogger::LOG_ERROR, false, L"mxf_hdrftr", L"__Create_Separated_HdrFtr", __LINE__,
                             side == kHdrFtrHeader || kind == kHdrFtrGeneral ? L"mehfAsCreateHeader error:%d"
                                                                              : L"mehfAsCreateFooter error:%d",
                             rc);
    return rc != 0 ? 0 : kPartitionSize;
}

bool finalizeMehfInfo(std::uint64_t frames, bool cutForSize) {
    _MehfInfo* info = getMehfWork();
    MehfCommon& c = info->common;
    MxfMetaResults& meta = info->imp.result.meta;
    // Copied before the update, because the update can change the general metadata fields that a
    // size cut has to restore.
    const MehfCommon kept = c;
    const MxfMetaResults keptMeta = meta;
    const std::int32_t r = mehfAsUpdateMdtKlv(0, info, frames, 1);
    if (importFailed(r)) {
        NorlLogger::logWrite(1, NorlLogger::LOG_ERROR, false, L"mxf_hdrftr", L"finalizeMehfInfo", __LINE__,
                             L"mehfAsUpdateMdtKlv error:%d", r);
        return false;
    }
    // A clip cut for size ends short of the duration its source declares; that shortfall is the
    // writer's own, so the source's general metadata stays with the clip.
    if (cutForSize && (r == MEHF_F_DURATION || r == MEHF_F_DURATION + kMehfUmidKind2Shift)) {
        // The same metadata is described in both the common fields and the import results, so both
        // are put back together. All other fields keep their updated values.
        c.gmetaRegHeld = kept.gmetaRegHeld;
        c.gmetaRegSize = kept.gmetaRegSize;
        c.create.nrtOffset = kept.create.nrtOffset;
        c.create.nrtSize = kept.create.nrtSize;
        meta.gmetaFound = keptMeta.gmetaFound;
        meta.gmetaSize = keptMeta.gmetaSize;
        meta.nrtOffset = keptMeta.nrtOffset;
        meta.nrtSize = keptMeta.nrtSize;
    }
    return true;
}

// Keeps the pointer without owning it, so the metadata must outlive its use here. With null
// attached, header() and footer() return kHdrFtrFailed.
void CMakeHeaderFooter::attach(TRUVKOBMasterMetadataEx* meta) {
    m_meta = meta;
    // These are getFps() codes, not the converted ones that prepare() puts into c.fps.
    m_halfRate = meta && (meta->getFps() == 4 || meta->getFps() == 5);
}

// Copies the master metadata into the shared work area. It runs before each header and footer, so
// later changes to the metadata reach the next partition. m_meta is used unchecked, so callers
// test it first.
void CMakeHeaderFooter::prepare() {
    using namespace MasterMetadata;
    TRUVKOBMasterMetadataEx& m = *m_meta;
    _MehfInfo* info = getMehfWork();
    MehfCommon& c = info->common;
    MehfCreateInputs& x = c.create;
    // Without an analysed header, the work area keeps the creation time it already has.
    if (const _MehfInfo* h = m.getHeaderMehfInfo()) std::memcpy(c.creationTime, h->common.creationTime, sizeof c.creationTime);
    c.umidKind = m.getUmidMode() == 2 ? 2 : 1;
    c.fps = toMehfFps(m.getFps());
    x.rtMetaType = toMehfRTMetaType(m.getRTMetaType());
    x.regenTimecode = m.getTCMode() == 2 ? 1 : 0;
    x.startTimecode = static_cast<std::int64_t>(m.getStartTimecode());
    x.tcDuration = m.getDuration();
    x.dropFrame = m.getDropFrame() ? 1 : 0;
    c.duration = m.getDuration();
    c.origin = m.getVideoClipBegin();
    x.videoClipEnd = static_cast<std::int32_t>(m.getVideoClipEnd());
    MasterMetadata::packTimestamp(m.getCreationDate(), c.pkgCreated);
    MasterMetadata::packTimestamp(m.getModifiedDate(), c.pkgModified);
    // This and the audio UMIDs below are only starting values: createSeparatedHdrFtr replaces them
    // with derived ones before the engine runs. The substream's UMID is not derived there and
    // stays as set.
    std::memcpy(x.videoUmid, m.getVideoUmid(), 32);
    c.videoCodec = toMehfVideoCodec(m.getType());
    x.closedGop = m.getClosedGOP() ? 1 : 0;
    // essenceSize holds the video at 0, the audio channels from 1 on and the substream at 9.
    x.videoEssenceSize = m.essenceSize[0];
    const std::uint32_t channels = m.getDiscChNum() > kMxfChannels ? kMxfChannels : m.getDiscChNum();
    x.audioChannels = static_cast<std::int32_t>(channels);
    for (std::uint32_t i = 0; i < channels; ++i) {
        const int ch = static_cast<int>(i);
        std::memcpy(x.audioUmid[i], m.getAudioUmid(ch), 32);
        const std::uint8_t status = m.getDiscFixedChannelStatusData(ch)[8];
        std::int32_t format = 0;
        // The format depends on both the bit depth and status byte 8: 16 bits with 0x85 gives 2,
        // 24 bits with 0x87 gives 5. Any other pair leaves 0.
        if (m.getQuantizationBits() == 16) format = status == 0x85 ? 2 : status == 0x87 ? 4 : 0;
        if (m.getQuantizationBits() == 24) format = status == 0x85 ? 3 : status == 0x87 ? 5 : 0;
        x.audioFormat[i] = format;
        x.audioEssenceSize[i] = m.essenceSize[1 + i];
    }
    std::memcpy(x.subUmid, m.getSubStreamUmid(), 32);
    x.subAspect = c.aspect;
    x.subEssenceSize = m.essenceSize[9];
    // Only rate codes 5 and 6 have a separate half-rate code; the others are carried over
    // unchanged.
    c.halfFps = c.fps == 5 ? 7 : c.fps == 6 ? 8 : c.fps;
    x.subStartTimecode = x.startTimecode;
    x.subTcDuration = x.tcDuration;
    x.subDropFrame = x.dropFrame;
    c.halfDuration = c.duration;
    c.halfOrigin = 0;
    // Only the substream and half-rate fields are halved; the main ones keep the full count. The
    // shift rounds down, so 1801 frames become 900.
    if (m_halfRate) {
        x.subStartTimecode = static_cast<std::int64_t>(static_cast<std::uint64_t>(x.subStartTimecode) >> 1);
        x.subTcDuration = static_cast<std::int64_t>(static_cast<std::uint64_t>(x.subTcDuration) >> 1);
        c.halfDuration = static_cast<std::int64_t>(static_cast<std::uint64_t>(c.halfDuration) >> 1);
    }
    // Has to follow the packing of both package times above, since it copies their packed bytes.
    std::memcpy(x.subCreated, c.pkgCreated, 8);
    std::memcpy(x.subModified, c.pkgModified, 8);
}

// Returns a status, not a size: 0 when a partition was made, kHdrFtrFailed when its size is 0.
std::uint32_t madePartitionSize(std::uint64_t size, const wchar_t* source, const wchar_t* function) {
    if (size != 0) return 0;
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, source, function, __LINE__, L"size:%d\n",
                         static_cast<int>(size));
    return kHdrFtrFailed;
}

// The UMIDs the header just carries are the ones the clip's documents name.
void CMakeHeaderFooter::takeStreamUmids(std::int32_t kind, std::int32_t channel) {
    const MehfCreateInputs& x = getMehfWork()->common.create;
    m_meta->setVideoUmid(x.videoUmid);
    // Only the channel whose header was just made is handed over, so each audio file's UMID
    // arrives with its own header.
    if (kind == kHdrFtrAudio && channel >= 0 && channel < kMxfChannels) {
        m_meta->setAudioUmid(x.audioUmid[channel], channel);
        m_meta->setDiscAudioUmid(x.audioUmid[channel], channel);
    }
    m_meta->setSubStreamUmid(x.subUmid);
}

std::uint32_t CMakeHeaderFooter::header(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                        std::uint64_t& size) {
    if (!m_meta) return kHdrFtrFailed;
    // Asking for the size needs attached metadata but leaves the work area untouched.
    if (!buffer) {
        size = kPartitionSize;
        return 0;
    }
    prepare();
    MehfOutArea out{nullptr, 0};
    size = createSeparatedHdrFtr(kind, kHdrFtrHeader, buffer, channel, &out,
                                 MasterMetadata::toMehfRTMetaType(m_meta->getRTMetaType()), false);
    if (size == 0) return madePartitionSize(size, L"MakeHeaderFooter.cpp", L"CMakeHeaderFooter::header");
    // Has to come after creation, since the stream UMIDs are derived during it.
    takeStreamUmids(kind, channel);
    // General metadata already held by the master metadata is kept; what was made here only fills
    // the gap.
    if (out.adrs && out.size > 0 && !m_meta->getGmData().data) m_meta->setGmData(out.adrs, out.size);
    return 0;
}

std::uint32_t CMakeHeaderFooter::footer(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                        std::uint64_t& size) {
    if (!m_meta) return kHdrFtrFailed;
    if (!buffer) {
        size = kPartitionSize;
        return 0;
    }
    prepare();
    // The UMIDs are derived again from the clip's result and caller UMIDs, so they match the
    // header's while those two are unchanged. Nothing is handed back to the master metadata.
    size = createSeparatedHdrFtr(kind, kHdrFtrFooter, buffer, channel, nullptr, 0, false);
    return madePartitionSize(size, L"MakeHeaderFooter.cpp", L"CMakeHeaderFooter::footer");
}

}  // namespace NorlWriter
