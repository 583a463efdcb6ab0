/*
 * Derives the master metadata record of an edit list by matching its items against the clips and
 * components of the volume's index. createEditMasterMeta drives it: it loads the index, lets
 * CheckQORVAEdlFormat reject unsuitable lists, then fills the record. That check also leaves the
 * frame-rate codes and the duration in members that later steps read, so it has to run first;
 * fillLtcTable takes the front rate and front item without testing for empty. The index is owned
 * and replaced on each run, while the edit list is borrowed from the caller.
 */
#include "writer/metafiles/mf_editlist_master.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metalib/meta_chgpoint_rules.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_records.h"

namespace NorlWriter {

namespace {

constexpr std::int32_t kNoVideoType = 29;
// Items are bounded by the document; a broken list link is not followed past this.
constexpr int kMaxEntries = 1 << 16;

void log(const wchar_t* function, int line, const wchar_t* format, std::int32_t a = 0, std::int32_t b = 0) {
    NorlLogger::logWrite(1, 4, false, L"CEditlistMasterMetadata", function, line, format, a, b);
}

// The first 10 bytes of the item's source UMID take no part in the match.
bool references(const IdxClip& entry, const EditlistMediaItem& item) {
    return std::memcmp(entry.umid, item.sourceUmid + 10, kIdxUmidSize) == 0;
}

// Visits every match, not just the first, and passes over entries without info. Those count
// towards the limit too, so the walk ends after 65536 entries even if the links form a loop.
template <class Visit>
void eachReferenced(const IdxClip* list, const EditlistMediaItem& item, Visit visit) {
    int n = 0;
    for (const IdxClip* c = list; c && n < kMaxEntries; c = c->next, ++n)
        if (c->info && references(*c, item)) visit(*c->info);
}

// The writers' frame-rate code of an INDEX frame-rate code; 0 without one.
std::int32_t fpsCodeOf(const IdxClipInfo& info) {
    // The rate's text is the bridge between the two numberings. A missing text and one the parser
    // refuses both give 0, which addOnce discards.
    const char* text = metaFpsText(static_cast<std::int32_t>(info.fps));
    if (!text) return 0;
    try {
        return parseFpsText(std::wstring(text, text + std::strlen(text)));
    } catch (const EnumTextError&) {
        return 0;
    }
}

std::int32_t videoTypeOf(const IdxClipInfo& info) {
    const char* text = info.video ? metaVideoCodecText(static_cast<std::int32_t>(info.video->codec)) : nullptr;
    if (!text) return 0;
    try {
        return parseVideoCodec(std::wstring(text, text + std::strlen(text)));
    } catch (const EnumTextError&) {
        return 0;
    }
}

// INDEX aspect codes 2 "4:3", 3 "16:9", 4 "mixed"; anything else has no value here.
std::int32_t aspectOf(const IdxClipInfo& info) {
    switch (info.aspectRatio) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

// 0 stands for no value. The order of first appearance is kept, and fillLtcTable relies on it when
// it takes the front rate.
void addOnce(std::vector<std::int32_t>& list, std::int32_t code) {
    if (code != 0 && std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

// The range is tested before the cast, so a count beyond 32 bits is refused, not cut short. Bytes
// go out highest first: 0x01020304 becomes 01 02 03 04.
bool ltcOf(std::int32_t rate, std::int32_t drop, std::int64_t frames, std::uint8_t (&out)[4]) {
    std::uint32_t value = 0;
    if (frames < 0 || frames > INT32_MAX || nrtFrmCntToLtc(rate, drop, static_cast<std::int32_t>(frames), &value) != 0)
        return false;
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

CEditlistMasterMetadata::~CEditlistMasterMetadata() {
    if (m_index) idxFreeIndex(m_index);
}

// Counts items, not distinct sources: two items using one clip add 2, while several matches for
// one item add 1. A kItemRef item can count on both sides. Reaching a limit exactly is accepted.
bool CEditlistMasterMetadata::CheckClipComponentNum() {
    std::int32_t clips = 0, components = 0;
    for (const EditlistMediaItem& item : m_list->items) {
        bool clip = false, component = false;
        if (item.kind == kItemRef || item.kind == kItemVideo)
            eachReferenced(m_index->clips, item, [&](const IdxClipInfo&) { clip = true; });
        if (item.kind == kItemRef || item.kind == kItemAudio)
            eachReferenced(m_index->components, item, [&](const IdxClipInfo&) { component = true; });
        clips += clip ? 1 : 0;
        components += component ? 1 : 0;
    }
    if (clips > kMaxEdlClipReferences || components > kMaxEdlComponentReferences) {
        log(L"CheckClipComponentNum", __LINE__, L"Clip:%d, Component:%d\n", clips, components);
        return false;
    }
    return true;
}

int CEditlistMasterMetadata::CheckQORVAEdlFormat() {
    if (!CheckClipComponentNum()) {
        log(L"CheckQORVAEdlFormat", __LINE__, L"Number of Clip or Componet is over.\n");
        return -1;
    }
    m_fps.clear();
    std::vector<const std::uint8_t*> sources;
    bool referenced = false;
    for (const EditlistMediaItem& item : m_list->items) {
        // A source seen before would add no new rate, so its index walks are skipped.
        const bool known = std::any_of(sources.begin(), sources.end(), [&](const std::uint8_t* u) {
            return std::memcmp(u, item.sourceUmid, 32) == 0;
        });
        if (known) continue;
        sources.push_back(item.sourceUmid);
        auto take = [&](const IdxClipInfo& info) {
            referenced = true;
            addOnce(m_fps, fpsCodeOf(info));
        };
        eachReferenced(m_index->clips, item, take);
        eachReferenced(m_index->components, item, take);
    }
    // An edit list without a referenced source has no rate and no first range.
    if (m_list->items.empty() || !referenced || m_fps.empty()) return -1;

    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const EditlistMediaItem& item : m_list->items) {
        // The position comes from begin, the length from the source clip: begin 100 with clip 20
        // to 70 gives 100 to 150. A clip end before its start counts as length 0.
        const std::int64_t length =
            std::max<std::int64_t>(0, static_cast<std::int64_t>(item.clipEnd.frames) - item.clipBegin.frames);
        ranges.emplace_back(item.begin.frames, item.begin.frames + length);
    }
    // The connected span around the first item's range: ranges that overlap or touch it join.
    const std::pair<std::int64_t, std::int64_t> first = ranges.front();
    // The first item's range was copied beforehand because sorting may put another in front. With
    // starts ascending, comparing with the last merged span is enough: 0-100, 100-150, 200-250
    // become 0-150 and 200-250.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    m_duration = 0;
    // If the first item's range was 100-150 in that example, the span 0-150 contains it and the
    // duration is 150.
    for (const auto& m : merged)
        if (m.first <= first.first && first.second <= m.second) m_duration = m.second - m.first;
    return 0;
}

void CEditlistMasterMetadata::fillChannelsAndAspect() {
    std::int32_t clipChannels = 0, componentChannels = 0, aspect = -1;
    for (const EditlistMediaItem& item : m_list->items) {
        eachReferenced(m_index->clips, item, [&](const IdxClipInfo& info) {
            clipChannels = std::max(clipChannels, static_cast<std::int32_t>(info.ch));
            // Leaves the visitor for this match, not the loop. Channels were taken before it, so
            // audio items count for channels but not for aspect.
            if (item.kind != kItemRef && item.kind != kItemVideo) return;
            const std::int32_t a = aspectOf(info);
            if (a == 0) return;
            // -1 means none seen yet. Differing codes become 3 (mixed), which then stays: 1, 2, 2
            // gives 3.
            aspect = aspect < 0 || aspect == a ? a : 3;
        });
        eachReferenced(m_index->components, item, [&](const IdxClipInfo& info) {
            componentChannels = std::max(componentChannels, static_cast<std::int32_t>(info.ch));
        });
    }
    m_record.channelCount = clipChannels > 0 ? clipChannels : componentChannels;
    m_record.aspectRatio = aspect < 0 ? 0 : aspect;
}

// Every item is consulted, in document order.
void CEditlistMasterMetadata::fillVideoCodecs() {
    m_record.videoCodecs.clear();
    for (const EditlistMediaItem& item : m_list->items) {
        eachReferenced(m_index->clips, item,
                       [&](const IdxClipInfo& info) { addOnce(m_record.videoCodecs, videoTypeOf(info)); });
        if (m_record.videoCodecs.empty()) m_record.videoCodecs.push_back(kNoVideoType);
    }
}

void CEditlistMasterMetadata::fillLtcTable() {
    m_record.ltcChanges.clear();
    const std::int32_t fps = m_fps.front();
    const std::int32_t rate = fps == 1 || fps == 4 || fps == 6 ? 25 : fps == 3 ? 24 : 30;
    const std::int32_t firstKind = m_list->items.front().begin.kind;
    const std::int32_t drop = firstKind == 5 || firstKind == 8 ? 2 : 1;
    std::int64_t last = m_duration - 1;
    if (fps == 4 || fps == 5) {
        // Counted in frame pairs: an odd duration has no table.
        if (m_duration % 2) return;
        // With a duration of 600 the last time code is that of pair 299, while frameCount below
        // still ends at 599.
        last = m_duration / 2 - 1;
    }
    EditlistLtcChange first, end;
    if (last < 0 || !ltcOf(rate, drop, 0, first.timecode) || !ltcOf(rate, drop, last, end.timecode)) return;
    first.frameCount = 0;
    first.status = 1;
    end.frameCount = m_duration - 1;
    end.status = 3;
    // Both frames of the last pair share one time code. The end is the second of them, and the top
    // bit is set for it, in a byte that depends on the rate code.
    if (fps == 4) end.timecode[3] |= 0x80;
    if (fps == 5) end.timecode[1] |= 0x80;
    m_record.ltcChanges = {first, end};
}

std::uint32_t CEditlistMasterMetadata::createEditMasterMeta(const EditlistRecord& list, MetaVolumeFiles& volume,
                                                            const std::wstring& qarinPath,
                                                            const std::uint8_t editlistId[12],
                                                            std::int32_t umidMode) {
    m_record = EditlistMasterMetadataRecord();
    m_list = &list;
    // Cleared after freeing, so if the load fails without setting the pointer, the destructor does
    // not free the old index again.
    if (m_index) idxFreeIndex(m_index);
    m_index = nullptr;
    if (loadVolumeIndex(volume, qarinPath, &m_index) != 0 || !m_index) {
        log(L"createEditMasterMeta", __LINE__, L"%d", static_cast<std::int32_t>(kErrNoIndexRecord));
        return kErrNoIndexRecord;
    }
    if (CheckQORVAEdlFormat() == -1) {
        log(L"createEditMasterMeta", __LINE__, L"EDL:QORVA Format error.\n");
        return kErrEdlFormat;
    }
    m_record.duration = m_duration;
    std::memcpy(m_record.editlistId, editlistId, sizeof m_record.editlistId);
    // Mode 2 keeps the edit list's own UMID; any other value generates a new one.
    if (umidMode == 2) {
        std::memcpy(m_record.umid, list.umid, sizeof m_record.umid);
    } else {
        truv::UMID umid;
        umid.kind = 0;
        UmidBuilder(m_generator).generateMaterialUmid(umid);
        std::memcpy(m_record.umid, umid.bytes.data(), std::min<std::size_t>(32, umid.bytes.size()));
    }
    m_record.creationDate = XMLTemplate::utcNow();
    fillChannelsAndAspect();
    m_record.fpsCodes = m_fps;
    fillVideoCodecs();
    fillLtcTable();
    return 0;
}

}  // namespace NorlWriter
