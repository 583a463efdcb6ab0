#include "xml/xml_index_builder.h"

#include <atomic>

#include "metalib/meta_index_checks.h"
#include "metalib/meta_keywords.h"
#include "metalib/meta_lib.h"

namespace {

// Until the volume's tree check sets it, a clip limit of 0 would drop every clip and still call
// the rest sound, so it starts at the larger of the two platform limits.
std::atomic<std::int32_t> g_clipLimit{1200};

constexpr std::uint32_t kListLimit = 99;
constexpr std::int32_t kClipBitmapPositions = 1200;
constexpr std::int32_t kListBitmapPositions = 99;

const char* const kVocabulary[] = {"indexFile", "clipTable", "clip",           "audio",     "subStream",
                                   "meta",      "rtmeta",    "editlistTable",  "editlist",  "componentTable",
                                   "component", "playlist",  "video",          "root"};

struct Child {
    std::int32_t parent;
    const char* name;
    std::int32_t id;
};
const Child kTree[] = {
    {IndexBuilder::ID_ROOT, "clipTable", IndexBuilder::ID_CLIP_TABLE},
    {IndexBuilder::ID_ROOT, "editlistTable", IndexBuilder::ID_EDL_TABLE},
    {IndexBuilder::ID_ROOT, "componentTable", IndexBuilder::ID_COMP_TABLE},
    {IndexBuilder::ID_CLIP_TABLE, "clip", IndexBuilder::ID_CLIP},
    {IndexBuilder::ID_CLIP, "video", IndexBuilder::ID_VIDEO},
    {IndexBuilder::ID_CLIP, "audio", IndexBuilder::ID_AUDIO},
    {IndexBuilder::ID_CLIP, "subStream", IndexBuilder::ID_SUBSTREAM},
    {IndexBuilder::ID_CLIP, "rtmeta", IndexBuilder::ID_RTMETA},
    {IndexBuilder::ID_CLIP, "meta", IndexBuilder::ID_META},
    {IndexBuilder::ID_EDL_TABLE, "editlist", IndexBuilder::ID_EDL},
    {IndexBuilder::ID_EDL, "playlist", IndexBuilder::ID_PLAYLIST},
    {IndexBuilder::ID_EDL, "meta", IndexBuilder::ID_META},
    {IndexBuilder::ID_COMP_TABLE, "component", IndexBuilder::ID_COMP},
    {IndexBuilder::ID_COMP, "audio", IndexBuilder::ID_COMP_AUDIO},
};

bool inVocabulary(const char* local, std::int32_t length) {
    for (const char* v : kVocabulary) {
        const auto n = static_cast<std::int32_t>(std::strlen(v));
        if (n == length && std::memcmp(local, v, static_cast<std::size_t>(n)) == 0) return true;
    }
    return false;
}

void setBit(std::uint8_t* map, std::int32_t position, std::int32_t limit) {
    if (position < 0 || position >= limit) return;
    map[position / 8] = static_cast<std::uint8_t>(map[position / 8] | (1u << (position % 8)));
}

std::uint32_t metaFileType(const char* text, std::int32_t length) {
    struct Entry {
        const char* name;
        std::uint32_t code;
    };
    static const Entry kTypes[] = {{"LM-Klv", 4}, {"LM-PP", 3}, {"LM-Meta", 2}};
    for (const Entry& e : kTypes) {
        const auto n = static_cast<std::int32_t>(std::strlen(e.name));
        if (n == length && std::memcmp(text, e.name, static_cast<std::size_t>(n)) == 0) return e.code;
    }
    return 1;
}

}  // namespace

void metaSetIndexClipLimit(std::int32_t limit) {
    if (limit >= 0 && limit <= kClipBitmapPositions) g_clipLimit = limit;
}

std::int32_t metaIndexClipLimit() { return g_clipLimit; }

IndexBuilder::IndexBuilder(IdxIndex* index, MetaIndexErrorInfo* info)
    : TocBuilder(NS_KIND_INDEX + 1, ID_DOCUMENT), m_index(index), m_info(info) {}

void IndexBuilder::startDocument() { push(ID_DOCUMENT, nullptr); }

std::int32_t IndexBuilder::childOf(std::int32_t parent) const {
    if (m_elementNs != NS_INDEX) return ID_NONE;
    for (const Child& c : kTree)
        if (c.parent == parent && sameName(m_local, m_localLength, c.name)) return c.id;
    return ID_NONE;
}

void IndexBuilder::startElement(const XMLString& name, const AttributeList& atts) {
    if (m_stop) return;
    std::int32_t entered = 0;
    if (!openElement(name, atts, NS_KIND_INDEX, false, nullptr, &entered)) return;
    if (entered > 0 && m_index) m_index->indexNamespaceVersion = m_docVersion;
    const std::int32_t parent = m_top ? m_top->id : ID_NONE;
    if (parent == ID_DOCUMENT) {
        openRoot(atts);
        return;
    }
    std::int32_t id = parent == ID_NONE ? ID_NONE : childOf(parent);
    if (id == ID_NONE) {
        const bool known = inVocabulary(m_local, m_localLength);
        if (parent == ID_COMP && known && m_elementNs == NS_INDEX)
            raise(m_versionClass == 2 ? 245 : 5);
        else if (m_elementNs == 0 && parent != ID_NONE)
            raise(META_E_EQUIP_LMT_DATA);
        else
            raise(parent == ID_NONE || known ? 2 : 5);
        push(ID_NONE, nullptr);
        return;
    }
    switch (id) {
    case ID_CLIP_TABLE:
    case ID_EDL_TABLE:
    case ID_COMP_TABLE: openTable(id, atts); return;
    case ID_CLIP:
    case ID_COMP: openClip(id, atts); return;
    case ID_EDL: openEditlist(atts); return;
    case ID_PLAYLIST: openPlaylist(atts); return;
    case ID_VIDEO:
    case ID_SUBSTREAM: openMedia(id, atts); return;
    case ID_AUDIO:
    case ID_COMP_AUDIO: openAudio(id, atts); return;
    case ID_RTMETA: openRtMeta(atts); return;
    case ID_META: openMeta(atts); return;
    default: push(ID_NONE, nullptr); return;
    }
}

void IndexBuilder::openRoot(const AttributeList& atts) {
    if (m_elementNs != NS_INDEX || !sameName(m_local, m_localLength, "indexFile") || m_counters[ID_ROOT] != 0) {
        raiseStop(3);
        return;
    }
    bool qarinId = false, declared = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) {
            if (metaNsIdentifyNamespace(NS_KIND_INDEX + 1, a.value, a.valueLength, nullptr) == NS_INDEX)
                declared = true;
            continue;
        }
        if (a.nsId == NS_INDEX && is(a, "qarinId")) {
            char id[33] = {};
            if (a.valueLength != 32) {
                raiseStop(33);
                return;
            }
            std::memcpy(id, a.value, 32);
            if (metaChkHexStr(id, 32) != 0) {
                raiseStop(33);
                return;
            }
            tocFree(m_index->qarinIdRef);
            m_index->qarinIdRef = tocDup(id, 32);
            if (!m_index->qarinIdRef) {
                raiseStop(META_E_MEMOVER);
                return;
            }
            qarinId = true;
            continue;
        }
        raise(6);
    }
    if (!qarinId) {
        raiseStop(META_E_NEXST_F_ATTR);
        return;
    }
    if (!declared) {
        raiseStop(17);
        return;
    }
    if (push(ID_ROOT, m_index)) ++m_counters[ID_ROOT];
}

void IndexBuilder::openTable(std::int32_t id, const AttributeList& atts) {
    if (m_counters[id] != 0) {
        raiseStop(META_E_INVLD_ELM_N);
        return;
    }
    ++m_counters[id];
    char** slot = id == ID_CLIP_TABLE ? &m_index->clipTablePath
                  : id == ID_EDL_TABLE ? &m_index->editlistTablePath
                                       : &m_index->componentTablePath;
    bool found = false, others = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId == NS_INDEX && is(a, "path")) {
            if (a.valueLength > 30) {
                raiseStop(badValue());
                return;
            }
            tocFree(*slot);
            *slot = tocDup(a.value, a.valueLength);
            if (!*slot) {
                raiseStop(META_E_MEMOVER);
                return;
            }
            found = true;
            continue;
        }
        others = true;
    }
    if (!found) {
        raiseStop(META_E_NEXST_F_ATTR);
        return;
    }
    if (others) raise(6);
    push(id, m_index);
}

bool IndexBuilder::readReferer(IdxClipInfo* info, const char* value, std::int32_t length) {
    char buffer[604];
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        if (value[i] == ' ' && (n == 0 || buffer[n - 1] == ' ')) continue;
        if (n >= 600) return false;
        buffer[n++] = value[i];
    }
    while (n > 0 && buffer[n - 1] == ' ') --n;
    buffer[n] = '\0';
    std::int32_t numbers = n > 0 ? 1 : 0;
    for (std::int32_t i = 0; i < n; ++i) numbers += buffer[i] == ' ';
    if (numbers > 99) return false;
    std::memset(info->referIdMap, 0, sizeof info->referIdMap);
    info->referenceCount = 0;
    for (std::int32_t i = 0; i < n;) {
        std::int32_t end = i;
        while (end < n && buffer[end] != ' ') ++end;
        const std::uint32_t number = tocIdNumber(buffer + i, end - i, 'E');
        if (number == 0) return false;
        if (number >= 100) {
            raise(META_E_EQUIP_LMT_DATA);
            return false;
        }
        if (setReferIdOn(info, static_cast<std::int32_t>(number)) < 0) return false;
        i = end + 1;
    }
    return true;
}

void IndexBuilder::readClipAttributes(IdxClip* clip, bool component, const AttributeList& atts) {
    IdxClipInfo* info = clip->info;
    bool& invalid = component ? m_compInvalid : m_clipInvalid;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        invalid = true;
    };
    bool hasId = false, hasUmid = false, hasFps = false, hasDur = false, hasCh = false, hasFile = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, component ? "componentId" : "clipId")) {
            hasId = true;
            info->number = tocIdNumber(a.value, a.valueLength, component ? 'P' : 'C');
            if (info->number == 0) refuse(33);
        } else if (is(a, "umid")) {
            hasUmid = true;
            if (!tocHex(a.value, a.valueLength, 44, clip->umid)) refuse(33);
        } else if (is(a, "fps")) {
            hasFps = true;
            const std::int32_t fps = metaStrToFps(a.value, a.valueLength);
            if (fps <= 0) refuse(245);
            else info->fps = static_cast<std::uint32_t>(fps);
        } else if (is(a, "dur")) {
            hasDur = true;
            if (!tocDecimal(a.value, a.valueLength, 1, &info->dur)) refuse(33);
            clip->duration = info->dur;
        } else if (is(a, "ch")) {
            hasCh = true;
            const bool digit = a.valueLength == 1 && a.value[0] >= '0' && a.value[0] <= '8';
            if (!digit) {
                refuse(badValue());
            } else if (component && a.value[0] != '1') {
                TOC_TRACE("Invalid ch = %s @component", a.value);
                refuse(badValue());
            } else {
                info->ch = static_cast<std::uint32_t>(a.value[0] - '0');
            }
        } else if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(info->file);
                info->file = tocDup(a.value, a.valueLength);
                if (!info->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "aspectRatio")) {
            const std::int32_t r = metaStrToAspectRatio(a.value, a.valueLength);
            if (r <= 0) refuse(245);
            else info->aspectRatio = static_cast<std::uint32_t>(r);
        } else if (is(a, "playable")) {
            const std::int32_t b = metaStrToBool(a.value, a.valueLength);
            if (b != 1 && b != 2) refuse(badValue());
            else info->playable = static_cast<std::uint32_t>(b);
        } else if (!component && is(a, "referer")) {
            if (!readReferer(info, a.value, a.valueLength)) refuse(33);
        } else {
            raise(6);
        }
    }
    const bool complete = hasId && hasUmid && hasFps && hasDur && hasFile && (component || hasCh);
    if (!complete) {
        if (component) TOC_TRACE("*** META_E_NEXST_F_ATTR");
        refuse(META_E_NEXST_F_ATTR);
    }
}

void IndexBuilder::openClip(std::int32_t id, const AttributeList& atts) {
    const bool component = id == ID_COMP;
    std::uint32_t& read = component ? m_compsRead : m_clipsRead;
    const std::uint32_t limit = component ? kListLimit : static_cast<std::uint32_t>(metaIndexClipLimit());
    ++m_counters[id];
    if (read >= limit) {
        raise(META_E_EQUIP_LMT_DATA);
        ++read;
        push(ID_NONE, nullptr);
        return;
    }
    (component ? m_compPosition : m_clipPosition) = static_cast<std::int32_t>(read);
    ++read;
    if (component) {
        m_compInvalid = false;
        m_compAudio = 0;
    } else {
        m_clipInvalid = false;
        m_video = m_audio = m_sub = m_meta = m_rtmeta = 0;
    }
    IdxClip* clip = nullptr;
    const std::int32_t r = component ? idxAllocateComponent(m_index, m_lastComp, &clip)
                                     : idxAllocateClip(m_index, m_lastClip, &clip);
    if (r != META_OK || !clip) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    (component ? m_lastComp : m_lastClip) = clip;
    (component ? m_comp : m_clip) = clip;
    m_lastFile = nullptr;
    m_lastAudio = nullptr;
    readClipAttributes(clip, component, atts);
    if (!m_stop) push(id, clip);
}

void IndexBuilder::openEditlist(const AttributeList& atts) {
    ++m_counters[ID_EDL];
    if (m_edlsRead >= kListLimit) {
        raise(META_E_EQUIP_LMT_DATA);
        ++m_edlsRead;
        push(ID_NONE, nullptr);
        return;
    }
    m_edlPosition = static_cast<std::int32_t>(m_edlsRead++);
    m_edlInvalid = false;
    m_playlist = m_edlMeta = 0;
    IdxEditlist* e = nullptr;
    if (idxAllocateEditList(m_index, m_lastEdl, &e, 0) != META_OK || !e) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    m_lastEdl = m_edl = e;
    m_lastFile = nullptr;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        m_edlInvalid = true;
    };
    bool hasId = false, hasUmid = false, hasFps = false, hasDur = false, hasCh = false, hasFile = false,
         hasCodec = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, "editlistId")) {
            hasId = true;
            e->number = tocIdNumber(a.value, a.valueLength, 'E');
            e->editlistId = static_cast<std::int32_t>(e->number);
            if (e->number == 0) refuse(33);
            else if (e->number >= 100) raise(META_E_EQUIP_LMT_DATA);
        } else if (is(a, "umid")) {
            hasUmid = true;
            if (!tocHex(a.value, a.valueLength, 44, e->umid)) refuse(33);
        } else if (is(a, "fps")) {
            hasFps = true;
            std::memset(e->fpsList, 0, sizeof e->fpsList);
            char text[256];
            std::int32_t codes[kIdxEdlFpsSlots] = {};
            std::int32_t n = -1;
            if (a.valueLength > 0 && a.valueLength < static_cast<std::int32_t>(sizeof text)) {
                std::memcpy(text, a.value, static_cast<std::size_t>(a.valueLength));
                text[a.valueLength] = '\0';
                n = metaStrListToFps(text, codes, kIdxEdlFpsSlots);
            }
            if (n < 1 || n > kIdxEdlFpsSlots) {
                refuse(badValue());
            } else {
                for (std::int32_t k = 0; k < n; ++k) e->fpsList[k] = static_cast<std::uint32_t>(codes[k]);
                e->fps = e->fpsList[0];
            }
        } else if (is(a, "dur")) {
            hasDur = true;
            if (!tocDecimal(a.value, a.valueLength, 1, &e->dur)) refuse(33);
        } else if (is(a, "ch")) {
            hasCh = true;
            if (!(a.valueLength == 1 && a.value[0] >= '0' && a.value[0] <= '8')) refuse(badValue());
        } else if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(e->file);
                e->file = tocDup(a.value, a.valueLength);
                if (!e->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "videoCodec")) {
            hasCodec = true;
            std::memset(e->videoCodecList, 0, sizeof e->videoCodecList);
            e->videoCodecCount = 0;
            if (a.valueLength == 0) {
                refuse(META_E_NEXST_F_ATTR);
                continue;
            }
            char text[512];
            std::int32_t codes[kIdxEdlCodecSlots] = {};
            std::int32_t n = -1;
            if (a.valueLength < static_cast<std::int32_t>(sizeof text)) {
                std::memcpy(text, a.value, static_cast<std::size_t>(a.valueLength));
                text[a.valueLength] = '\0';
                n = metaStrListToVideoCodec(text, codes, kIdxEdlCodecSlots);
            }
            if (n < 1 || n > kIdxEdlCodecSlots) {
                refuse(badValue());
            } else {
                for (std::int32_t k = 0; k < n; ++k) e->videoCodecList[k] = static_cast<std::uint32_t>(codes[k]);
                e->videoCodecCount = n;
            }
        } else if (is(a, "aspectRatio")) {
            if (metaStrToAspectRatio(a.value, a.valueLength) <= 0) refuse(245);
        } else {
            raise(6);
        }
    }
    if (!(hasId && hasUmid && hasFps && hasDur && hasCh && hasFile && hasCodec)) refuse(META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_EDL, e);
}

void IndexBuilder::openPlaylist(const AttributeList& atts) {
    if (++m_playlist > 1) {
        raise(META_E_INVLD_ELM_N);
        m_edlInvalid = true;
        push(ID_NONE, nullptr);
        return;
    }
    bool hasFile = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId == NS_INDEX && is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                raise(badValue());
                m_edlInvalid = true;
            }
            continue;
        }
        raise(6);
    }
    if (!hasFile) {
        raise(META_E_NEXST_F_ATTR);
        m_edlInvalid = true;
    }
    push(ID_PLAYLIST, m_edl);
}

void IndexBuilder::openMedia(std::int32_t id, const AttributeList& atts) {
    const bool video = id == ID_VIDEO;
    std::uint32_t& count = video ? m_video : m_sub;
    IdxClipInfo* info = m_clip->info;
    if (++count > 1) {
        push(ID_NONE, nullptr);
        return;
    }
    IdxMaterial* m = nullptr;
    if (idxAllocateMedia(&m) != META_OK || !m) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    (video ? info->video : info->subStream) = m;
    m->type = video ? 1 : 2;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        m_clipInvalid = true;
    };
    bool hasUmid = false, hasFile = false, hasType = false, hasHeader = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, "umid")) {
            hasUmid = true;
            if (!tocHex(a.value, a.valueLength, 44, m->umid)) refuse(33);
        } else if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(m->file);
                m->file = tocDup(a.value, a.valueLength);
                if (!m->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "type")) {
            hasType = true;
            const std::int32_t c = video ? metaStrToVideoCodec(a.value, a.valueLength)
                                         : metaStrToSubStreamCodec(a.value, a.valueLength);
            if (c <= 0) refuse(video ? 245 : badValue());
            else m->codec = static_cast<std::uint32_t>(c);
        } else if (is(a, "header")) {
            hasHeader = true;
            if (!tocDecimal(a.value, a.valueLength, 0, &m->headerSize)) refuse(33);
        } else if (is(a, "clipBegin")) {
            bool zeros = a.valueLength > 0;
            for (std::int32_t k = 0; k < a.valueLength; ++k) zeros = zeros && a.value[k] == '0';
            if (zeros) m->begin = 0;
            else if (!tocDecimal(a.value, a.valueLength, 1, &m->begin)) refuse(33);
        } else {
            raise(6);
        }
    }
    if (!(hasUmid && hasFile && hasType && hasHeader)) refuse(META_E_NEXST_F_ATTR);
    if (!m_stop) push(id, m);
}

void IndexBuilder::openAudio(std::int32_t id, const AttributeList& atts) {
    const bool component = id == ID_COMP_AUDIO;
    IdxClipInfo* info = component ? m_comp->info : m_clip->info;
    bool& invalid = component ? m_compInvalid : m_clipInvalid;
    ++(component ? m_compAudio : m_audio);
    IdxMaterial* m = nullptr;
    if (idxAllocateMedia(&m) != META_OK || !m) {
        if (component) TOC_TRACE("*** META_E_MEMOVER");
        raiseStop(META_E_MEMOVER);
        return;
    }
    if (m_lastAudio) m_lastAudio->next = m;
    else info->audio = m;
    m_lastAudio = m;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        invalid = true;
    };
    bool hasUmid = false, hasFile = false, hasType = false, hasHeader = false, hasTrack = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, "umid")) {
            hasUmid = true;
            if (!tocHex(a.value, a.valueLength, 44, m->umid)) refuse(33);
        } else if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(m->file);
                m->file = tocDup(a.value, a.valueLength);
                if (!m->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "type")) {
            hasType = true;
            const std::int32_t c = metaStrToAudioCodec(a.value, a.valueLength);
            if (c <= 0) refuse(245);
            else m->codec = static_cast<std::uint32_t>(c);
        } else if (is(a, "header")) {
            hasHeader = true;
            if (!tocDecimal(a.value, a.valueLength, 0, &m->headerSize)) refuse(33);
        } else if (is(a, "trackDst")) {
            hasTrack = true;
            const std::int32_t c = metaStrToAudioCh(a.value, a.valueLength);
            if (c <= 0) refuse(badValue());
            else m->channel = m->trackDst = static_cast<std::uint32_t>(c);
        } else {
            raise(6);
        }
    }
    if (!(hasUmid && hasFile && hasType && hasHeader && hasTrack)) {
        if (component) TOC_TRACE("*** META_E_NEXST_F_ATTR");
        refuse(META_E_NEXST_F_ATTR);
    }
    if (!m_stop) push(id, m);
}

void IndexBuilder::openRtMeta(const AttributeList& atts) {
    IdxClipInfo* info = m_clip->info;
    if (++m_rtmeta > 1) {
        push(ID_NONE, nullptr);
        return;
    }
    IdxMaterial* m = nullptr;
    if (idxAllocateMedia(&m) != META_OK || !m) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    info->rtMeta = m;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        m_clipInvalid = true;
    };
    bool hasFile = false, hasHeader = false, hasType = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(m->file);
                m->file = tocDup(a.value, a.valueLength);
                if (!m->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "header")) {
            hasHeader = true;
            if (!tocDecimal(a.value, a.valueLength, 0, &m->headerSize)) refuse(33);
        } else if (is(a, "type")) {
            hasType = true;
            const std::int32_t c = metaStrToRtMetaType(a.value, a.valueLength);
            if (c > 0) m->codec = static_cast<std::uint32_t>(c);
            else if (a.valueLength > 85) refuse(badValue());
        } else {
            raise(6);
        }
    }
    if (!(hasFile && hasHeader && hasType)) refuse(META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_RTMETA, m);
}

void IndexBuilder::openMeta(const AttributeList& atts) {
    const bool inEdl = m_top && m_top->id == ID_EDL;
    bool& invalid = inEdl ? m_edlInvalid : m_clipInvalid;
    ++(inEdl ? m_edlMeta : m_meta);
    auto* f = static_cast<IdxFileEntry*>(metaAllocZero(sizeof(IdxFileEntry)));
    if (!f) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    IdxFileEntry** head = inEdl ? &m_edl->files : &m_clip->info->files;
    if (m_lastFile) m_lastFile->next = f;
    else *head = f;
    m_lastFile = f;
    auto refuse = [&](std::int32_t status) {
        raise(status);
        invalid = true;
    };
    bool hasFile = false, hasType = false;
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (a.nsId != NS_INDEX) {
            raise(6);
            continue;
        }
        if (is(a, "file")) {
            hasFile = true;
            if (a.valueLength > 12) {
                refuse(badValue());
            } else {
                tocFree(f->file);
                f->file = tocDup(a.value, a.valueLength);
                if (!f->file) raiseStop(META_E_MEMOVER);
            }
        } else if (is(a, "instId")) {
            if (a.valueLength != 16) refuse(33);
        } else if (is(a, "type")) {
            hasType = true;
            f->kind = metaFileType(a.value, a.valueLength);
            if (f->kind == 1 && a.valueLength >= 32) refuse(badValue());
        } else {
            raise(6);
        }
    }
    if (!(hasFile && hasType)) refuse(META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_META, f);
}

void IndexBuilder::closeClip() {
    const bool tooMany = m_video > 1 || m_audio > 8 || m_sub > 1 || m_rtmeta > 1;
    const bool noTrack = m_video == 0 && m_audio == 0 && m_rtmeta == 0;
    if (tooMany || noTrack) {
        raise(m_versionClass == 2 || (m_audio >= 9 && m_audio <= 64) ? 245 : 33);
        m_clipInvalid = true;
    }
    if (m_clipInvalid) {
        if (m_info) setBit(m_info->invalidClips, m_clipPosition, kClipBitmapPositions);
        m_lastClip = m_clip->prev;
        idxFreeClip(m_index, m_clip);
    }
    m_clip = nullptr;
    m_lastFile = nullptr;
    m_lastAudio = nullptr;
}

void IndexBuilder::closeEditlist() {
    if (m_playlist > 1) {
        raise(META_E_INVLD_ELM_N);
        m_edlInvalid = true;
    }
    if (m_edlInvalid) {
        if (m_info) setBit(m_info->invalidEditlists, m_edlPosition, kListBitmapPositions);
        m_lastEdl = m_edl->prev;
        idxFreeEditlist(m_index, m_edl);
    }
    m_edl = nullptr;
    m_lastFile = nullptr;
}

void IndexBuilder::closeComponent() {
    if (m_compAudio > 1) {
        TOC_TRACE("*** META_E_INVLD_ELM_N");
        raise(m_versionClass == 2 ? 245 : META_E_INVLD_ELM_N);
        m_compInvalid = true;
    }
    if (m_compInvalid) {
        if (m_info) setBit(m_info->invalidComponents, m_compPosition, kListBitmapPositions);
        m_lastComp = m_comp->prev;
        idxFreeComponent(m_index, m_comp);
    }
    m_comp = nullptr;
    m_lastAudio = nullptr;
}

void IndexBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    closeScope();
    switch (m_top->id) {
    case ID_ROOT:
        if (m_counters[ID_CLIP_TABLE] != 1 || m_counters[ID_EDL_TABLE] != 1) {
            raiseStop(3);
            return;
        }
        break;
    case ID_CLIP: closeClip(); break;
    case ID_EDL: closeEditlist(); break;
    case ID_COMP: closeComponent(); break;
    case ID_AUDIO:
    case ID_COMP_AUDIO: break;
    default: break;
    }
    pop();
}

void IndexBuilder::characters(const XMLString& text, std::uint32_t) {
    if (m_stop || !m_top || m_top->id == ID_NONE) return;
    if (!text.isWhitespace()) raise(badValue() == 245 ? 245 : 8);
}
