/*
 * Turns the parse events of an index document into records hung on an IdxIndex. startElement finds
 * the element's id from its parent and name, and an open method allocates the record, fills it
 * through the attribute tables in Readers and pushes it on the scope stack; endElement runs the
 * matching close method and pops. A bad value marks the current clip, edit list or component
 * invalid and reading goes on, and the close method then frees that record and sets its bit in the
 * error info. Structural and memory errors go through raiseStop instead, and once m_stop is set
 * the event handlers return at once. The file also keeps a clip limit for each volume root behind
 * a mutex.
 */
#include "writer/xml/xml_index_builder.h"

#include <map>
#include <mutex>
#include <optional>

#include "writer/metalib/meta_index_checks.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\xml_index_builder";

// Edit lists and components share this cap; the element after the 99th is counted but gets no
// record.
constexpr std::uint32_t kListLimit = 99;
// Bit counts, not byte counts: 1200 positions take 150 bytes. This is also the highest clip limit
// accepted, so a clip read under such a limit has a bit in the map.
constexpr std::int32_t kClipBitmapPositions = 1200;
constexpr std::int32_t kListBitmapPositions = 99;

// Names known anywhere in the format, whatever their parent. startElement uses them to tell a
// known element in the wrong place from an unknown one.
const char* const kVocabulary[] = {"indexFile", "clipTable", "clip",           "audio",     "subStream",
                                   "meta",      "rtmeta",    "editlistTable",  "editlist",  "componentTable",
                                   "component", "playlist",  "video",          "root"};

// One permitted parent and child pair. The same name can give different ids under different
// parents: audio is ID_AUDIO in a clip but ID_COMP_AUDIO in a component.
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

// Lengths are compared before the bytes, so a prefix such as "clip" does not match "clipTable" and
// the name needs no terminator.
bool inVocabulary(const char* local, std::int32_t length) {
    for (const char* v : kVocabulary) {
        const auto n = static_cast<std::int32_t>(std::strlen(v));
        if (n == length && std::memcmp(local, v, static_cast<std::size_t>(n)) == 0) return true;
    }
    return false;
}

// Sets one bit, lowest bit of each byte first: position 10 goes to byte 1, bit 2. A position
// outside 0 to limit - 1 is ignored, which keeps the write inside the map.
void setBit(std::uint8_t* map, std::int32_t position, std::int32_t limit) {
    if (position < 0 || position >= limit) return;
    map[position / 8] = static_cast<std::uint8_t>(map[position / 8] | (1u << (position % 8)));
}

// Exact, case-sensitive match. The result 1 means none of the listed names, and fileType relies on
// that to decide whether to look at the length.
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

namespace {

// Each volume's own: two volumes of different media may be read at once.
struct ClipLimits {
    // Guards byRoot; the setter and limitSetFor both take it.
    std::mutex lock;
    std::map<std::string, std::int32_t> byRoot;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// callers need no set-up step.
ClipLimits& clipLimits() {
    static ClipLimits limits;
    return limits;
}

// An empty optional means the root was never set, which a plain number could not tell apart from a
// stored limit of 0. The value is copied out while the lock is held.
std::optional<std::int32_t> limitSetFor(const std::string& volumeRoot) {
    ClipLimits& l = clipLimits();
    const std::lock_guard<std::mutex> guard(l.lock);
    const auto it = l.byRoot.find(volumeRoot);
    return it == l.byRoot.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
}

// Zero is a valid limit and means that no clip is taken.
bool isClipLimit(std::int32_t limit) { return limit >= 0 && limit <= kClipBitmapPositions; }
// The constructor passes its limit through here because openClip later casts it to unsigned, where
// a negative number would become a huge limit.
std::int32_t boundedLimit(std::int32_t limit) { return isClipLimit(limit) ? limit : kIndexClipLimitUnchecked; }

}  // namespace

// An empty root or a limit outside 0 to 1200 is ignored, and a limit stored earlier stays in
// force. A valid call replaces the earlier one.
void metaSetIndexClipLimit(const std::string& volumeRoot, std::int32_t limit) {
    if (volumeRoot.empty() || !isClipLimit(limit)) return;
    ClipLimits& l = clipLimits();
    const std::lock_guard<std::mutex> guard(l.lock);
    l.byRoot[volumeRoot] = limit;
}

// Returns 0 both for a root never set and for one set to 0. metaIndexClipLimit differs only in its
// fallback for a root never set.
std::int32_t metaIndexClipLimitSet(const std::string& volumeRoot) { return limitSetFor(volumeRoot).value_or(0); }

std::int32_t metaIndexClipLimit(const std::string& volumeRoot) {
    return limitSetFor(volumeRoot).value_or(kIndexClipLimitUnchecked);
}

IndexBuilder::IndexBuilder(IdxIndex* index, MetaIndexErrorInfo* info, std::int32_t clipLimit)
    : TocBuilder(NS_KIND_INDEX + 1, ID_DOCUMENT), m_index(index), m_info(info), m_clipLimit(boundedLimit(clipLimit)) {}

// The document entry sits below the root, so startElement can recognise the root element by its
// parent being ID_DOCUMENT.
void IndexBuilder::startDocument() { push(ID_DOCUMENT, nullptr); }

// Looks up the current element, held in m_local and m_elementNs, among the children allowed under
// parent. An element outside the index namespace gets ID_NONE even if its name matches.
std::int32_t IndexBuilder::childOf(std::int32_t parent) const {
    if (m_elementNs != NS_INDEX) return ID_NONE;
    for (const Child& c : kTree)
        if (c.parent == parent && sameName(m_local, m_localLength, c.name)) return c.id;
    return ID_NONE;
}

// Dispatches on the parent's id and the element's name. An element that is not accepted is still
// pushed, as ID_NONE, so that its end tag pops its own entry and not its parent's; anything nested
// in it then finds ID_NONE as parent and is not opened either.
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
        // Picks the status. In a component, a known name that is not allowed there counts as newer
        // or unknown, depending on the version class. An element with namespace 0 below an
        // accepted parent is reported as a limit. Otherwise a known name, or anything under a
        // skipped element, is misplaced, and the rest is unknown.
        if (parent == ID_COMP && known && m_elementNs == NS_INDEX)
            raise(m_versionClass == 2 ? META_E_NEWER : META_E_UNKNOWN_ELM);
        else if (m_elementNs == 0 && parent != ID_NONE)
            raise(META_E_EQUIP_LMT_DATA);
        else
            raise(parent == ID_NONE || known ? META_E_ELM_PLACE : META_E_UNKNOWN_ELM);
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

// Each element's attributes: name, whether the element needs it, and the reader that stores it.
struct IndexBuilder::Readers {
    template <class R>
    using F = Fill<R>;

    template <class R>
    static void umid(IndexBuilder& b, F<R>& f, const Attr& a) {
        b.readUmid(a, f.record->umid, f.invalid);
    }
    template <class R>
    static void file(IndexBuilder& b, F<R>& f, const Attr& a) {
        b.readFile(a, &f.record->file, f.invalid);
    }
    static void header(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        b.readHeader(a, &f.record->headerSize, f.invalid);
    }

    // Needs exactly 32 hex characters, checked in a local copy that the 33rd byte terminates.
    // Failures use raiseStop rather than refuse because openRoot passes a null invalid pointer,
    // which refuse would write through.
    static void qarinId(IndexBuilder& b, F<IdxIndex>& f, const Attr& a) {
        char id[33] = {};
        if (a.valueLength != 32) return b.raiseStop(META_E_INVLD_VALUE);
        std::memcpy(id, a.value, 32);
        if (metaChkHexStr(id, 32) != 0) return b.raiseStop(META_E_INVLD_VALUE);
        tocFree(f.record->qarinIdRef);
        f.record->qarinIdRef = tocDup(id, 32);
        if (!f.record->qarinIdRef) b.raiseStop(META_E_MEMOVER);
    }
    // Stops on failure for the same reason as qarinId: openTable has no invalid flag to hand over.
    // A path of 30 characters passes and one of 31 does not.
    static void tablePath(IndexBuilder& b, F<char*>& f, const Attr& a) {
        if (a.valueLength > 30) return b.raiseStop(b.badValue());
        tocFree(*f.record);
        *f.record = tocDup(a.value, a.valueLength);
        if (!*f.record) b.raiseStop(META_E_MEMOVER);
    }

    // ---- clips and components
    template <char Letter>
    static void clipId(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        // The number 0 stands for an id that could not be read. Letter is the id's prefix, 'C' for
        // clips and 'P' for components.
        f.record->info->number = tocIdNumber(a.value, a.valueLength, Letter);
        if (f.record->info->number == 0) b.refuse(f.invalid, 33);
    }
    static void clipFps(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        const std::int32_t fps = metaStrToFps(a.value, a.valueLength);
        if (fps <= 0) b.refuse(f.invalid, 245);
        else f.record->info->fps = static_cast<std::uint32_t>(fps);
    }
    // The duration is kept twice, in the info block and on the clip itself. After a failed read
    // the copy does not matter, because the clip is marked invalid and freed when it closes.
    static void clipDur(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        IdxClipInfo* info = f.record->info;
        if (!tocDecimal(a.value, a.valueLength, 1, &info->dur)) b.refuse(f.invalid, 33);
        f.record->duration = info->dur;
    }
    // A component has one channel.
    template <bool Component>
    static void clipCh(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        // One digit from 0 to 8. "08" is refused for its length and "9" for its range.
        const bool digit = a.valueLength == 1 && a.value[0] >= '0' && a.value[0] <= '8';
        if (!digit) {
            b.refuse(f.invalid, b.badValue());
        } else if (Component && a.value[0] != '1') {
            TOC_TRACE("Invalid ch = %s @component", a.value);
            b.refuse(f.invalid, b.badValue());
        } else {
            f.record->info->ch = static_cast<std::uint32_t>(a.value[0] - '0');
        }
    }
    static void clipFile(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        b.readFile(a, &f.record->info->file, f.invalid);
    }
    static void aspectRatio(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        const std::int32_t r = metaStrToAspectRatio(a.value, a.valueLength);
        if (r <= 0) b.refuse(f.invalid, 245);
        else f.record->info->aspectRatio = static_cast<std::uint32_t>(r);
    }
    // Only the codes 1 and 2 are taken as a recognised boolean, and the code itself is stored, so
    // the field never holds 0 or 1 in the C sense of false and true.
    static void playable(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        const std::int32_t v = metaStrToBool(a.value, a.valueLength);
        if (v != 1 && v != 2) b.refuse(f.invalid, b.badValue());
        else f.record->info->playable = static_cast<std::uint32_t>(v);
    }
    static void referer(IndexBuilder& b, F<IdxClip>& f, const Attr& a) {
        if (!b.readReferer(f.record->info, a.value, a.valueLength)) b.refuse(f.invalid, 33);
    }

    // ---- edit lists
    static void editlistId(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        // An unreadable id refuses the edit list, but a number of 100 or more only raises a status
        // and the edit list is kept. readReferer is stricter and rejects a reference to such a
        // number.
        IdxEditlist* e = f.record;
        e->number = tocIdNumber(a.value, a.valueLength, 'E');
        e->editlistId = static_cast<std::int32_t>(e->number);
        if (e->number == 0) b.refuse(f.invalid, 33);
        else if (e->number >= 100) b.raise(META_E_EQUIP_LMT_DATA);
    }
    static void editlistFps(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) { b.readEditlistFps(f.record, a); }
    static void editlistDur(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        if (!tocDecimal(a.value, a.valueLength, 1, &f.record->dur)) b.refuse(f.invalid, 33);
    }
    // Checked for form only; the value is not stored in the edit list.
    static void editlistCh(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        if (!(a.valueLength == 1 && a.value[0] >= '0' && a.value[0] <= '8')) b.refuse(f.invalid, b.badValue());
    }
    static void editlistCodecs(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        b.readEditlistCodecs(f.record, a);
    }
    // As with the channel count, the ratio must be a recognised one but is not stored.
    static void editlistAspect(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        if (metaStrToAspectRatio(a.value, a.valueLength) <= 0) b.refuse(f.invalid, 245);
    }
    // The playlist's file is checked, not kept.
    static void playlistFile(IndexBuilder& b, F<IdxEditlist>& f, const Attr& a) {
        if (a.valueLength > 12) b.refuse(f.invalid, b.badValue());
    }

    // ---- tracks and files of a clip
    static void videoType(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        const std::int32_t c = metaStrToVideoCodec(a.value, a.valueLength);
        if (c <= 0) b.refuse(f.invalid, 245);
        else f.record->codec = static_cast<std::uint32_t>(c);
    }
    static void subStreamType(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        const std::int32_t c = metaStrToSubStreamCodec(a.value, a.valueLength);
        if (c <= 0) b.refuse(f.invalid, b.badValue());
        else f.record->codec = static_cast<std::uint32_t>(c);
    }
    // A value made up of zeros, such as "000", is stored as 0 without going through tocDecimal. An
    // empty value does not count as zeros and goes on to tocDecimal.
    static void clipBegin(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        bool zeros = a.valueLength > 0;
        for (std::int32_t k = 0; k < a.valueLength; ++k) zeros = zeros && a.value[k] == '0';
        if (zeros) f.record->begin = 0;
        else if (!tocDecimal(a.value, a.valueLength, 1, &f.record->begin)) b.refuse(f.invalid, 33);
    }
    static void audioType(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        const std::int32_t c = metaStrToAudioCodec(a.value, a.valueLength);
        if (c <= 0) b.refuse(f.invalid, 245);
        else f.record->codec = static_cast<std::uint32_t>(c);
    }
    // The one code is stored in both channel and trackDst, so a change to either here must keep
    // them equal.
    static void trackDst(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        const std::int32_t c = metaStrToAudioCh(a.value, a.valueLength);
        if (c <= 0) b.refuse(f.invalid, b.badValue());
        else f.record->channel = f.record->trackDst = static_cast<std::uint32_t>(c);
    }
    // A type outside the table is kept as unknown unless it is too long to be one.
    static void rtMetaType(IndexBuilder& b, F<IdxMaterial>& f, const Attr& a) {
        const std::int32_t c = metaStrToRtMetaType(a.value, a.valueLength);
        if (c > 0) f.record->codec = static_cast<std::uint32_t>(c);
        else if (a.valueLength > 85) b.refuse(f.invalid, b.badValue());
    }
    // Only the length of 16 is checked; the characters are neither examined nor kept.
    static void instId(IndexBuilder& b, F<IdxFileEntry>& f, const Attr& a) {
        if (a.valueLength != 16) b.refuse(f.invalid, 33);
    }
    // An unlisted type of up to 31 characters is kept as kind 1; from 32 characters on it refuses
    // the clip or edit list that owns the entry.
    static void fileType(IndexBuilder& b, F<IdxFileEntry>& f, const Attr& a) {
        f.record->kind = metaFileType(a.value, a.valueLength);
        if (f.record->kind == 1 && a.valueLength >= 32) b.refuse(f.invalid, b.badValue());
    }

    // Declared here without sizes. The definitions below must come before the methods that use
    // them, because readAttributes deduces the row count from the complete array type.
    static const Row<IdxIndex> kRoot[];
    static const Row<char*> kTable[];
    static const Row<IdxClip> kClip[];
    static const Row<IdxClip> kComponent[];
    static const Row<IdxEditlist> kEditlist[];
    static const Row<IdxEditlist> kPlaylist[];
    static const Row<IdxMaterial> kVideo[];
    static const Row<IdxMaterial> kSubStream[];
    static const Row<IdxMaterial> kAudio[];
    static const Row<IdxMaterial> kRtMeta[];
    static const Row<IdxFileEntry> kMeta[];
};

const IndexBuilder::Row<IdxIndex> IndexBuilder::Readers::kRoot[] = {{"qarinId", true, qarinId}};
const IndexBuilder::Row<char*> IndexBuilder::Readers::kTable[] = {{"path", true, tablePath}};
const IndexBuilder::Row<IdxClip> IndexBuilder::Readers::kClip[] = {
    {"clipId", true, clipId<'C'>},
    {"umid", true, umid<IdxClip>},
    {"fps", true, clipFps},
    {"dur", true, clipDur},
    {"ch", true, clipCh<false>},
    {"file", true, clipFile},
    {"aspectRatio", false, aspectRatio},
    {"playable", false, playable},
    {"referer", false, referer},
};
// Differs from kClip in three ways: the id attribute and its letter, an optional ch, and no
// referer row, so a referer here is reported as an attribute the element does not take.
const IndexBuilder::Row<IdxClip> IndexBuilder::Readers::kComponent[] = {
    {"componentId", true, clipId<'P'>},
    {"umid", true, umid<IdxClip>},
    {"fps", true, clipFps},
    {"dur", true, clipDur},
    {"ch", false, clipCh<true>},
    {"file", true, clipFile},
    {"aspectRatio", false, aspectRatio},
    {"playable", false, playable},
};
// ch is required although its reader stores nothing; leaving it out still refuses the edit list.
const IndexBuilder::Row<IdxEditlist> IndexBuilder::Readers::kEditlist[] = {
    {"editlistId", true, editlistId},
    {"umid", true, umid<IdxEditlist>},
    {"fps", true, editlistFps},
    {"dur", true, editlistDur},
    {"ch", true, editlistCh},
    {"file", true, file<IdxEditlist>},
    {"videoCodec", true, editlistCodecs},
    {"aspectRatio", false, editlistAspect},
};
const IndexBuilder::Row<IdxEditlist> IndexBuilder::Readers::kPlaylist[] = {{"file", true, playlistFile}};
const IndexBuilder::Row<IdxMaterial> IndexBuilder::Readers::kVideo[] = {
    {"umid", true, umid<IdxMaterial>}, {"file", true, file<IdxMaterial>}, {"type", true, videoType},
    {"header", true, header},          {"clipBegin", false, clipBegin},
};
const IndexBuilder::Row<IdxMaterial> IndexBuilder::Readers::kSubStream[] = {
    {"umid", true, umid<IdxMaterial>}, {"file", true, file<IdxMaterial>}, {"type", true, subStreamType},
    {"header", true, header},          {"clipBegin", false, clipBegin},
};
const IndexBuilder::Row<IdxMaterial> IndexBuilder::Readers::kAudio[] = {
    {"umid", true, umid<IdxMaterial>}, {"file", true, file<IdxMaterial>}, {"type", true, audioType},
    {"header", true, header},          {"trackDst", true, trackDst},
};
// Unlike the other media tables this one has no umid and no clipBegin.
const IndexBuilder::Row<IdxMaterial> IndexBuilder::Readers::kRtMeta[] = {
    {"file", true, file<IdxMaterial>}, {"header", true, header}, {"type", true, rtMetaType}};
const IndexBuilder::Row<IdxFileEntry> IndexBuilder::Readers::kMeta[] = {
    {"file", true, file<IdxFileEntry>}, {"instId", false, instId}, {"type", true, fileType}};

// Adds the usual handling of unlisted attributes to the base reader: namespace declarations pass
// silently and others raise a status without refusing the record. openRoot and openTable call the
// base directly because they need a different callback.
template <class Record, std::size_t N>
bool IndexBuilder::readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Fill<Record> fill,
                                  std::uint32_t* seen) {
    return TocBuilder::readAttributes(atts, NS_INDEX, rows, fill, seen, [this](const Attr& a) {
        if (!a.declaration) raise(META_E_ATTR_NOT_TAKEN);  // an attribute the element does not take
    });
}

// Reports a status and condemns the record without ending the parse. The flag belongs to the
// enclosing clip, edit list or component, so a bad track or file entry costs the whole owner. The
// pointer must not be null.
void IndexBuilder::refuse(bool* invalid, std::int32_t status) {
    raise(status);
    *invalid = true;
}

void IndexBuilder::readUmid(const Attr& a, std::uint8_t* umid, bool* invalid) {
    if (!tocHex(a.value, a.valueLength, 44, umid)) refuse(invalid, 33);
}

// A name of more than 12 characters refuses the record and leaves the stored name alone. Any name
// already held is freed before the copy, and a failed copy stops the parse, since it says nothing
// about the document.
void IndexBuilder::readFile(const Attr& a, char** file, bool* invalid) {
    if (a.valueLength > 12) {
        refuse(invalid, badValue());
        return;
    }
    tocFree(*file);
    *file = tocDup(a.value, a.valueLength);
    if (!*file) raiseStop(META_E_MEMOVER);
}

void IndexBuilder::readHeader(const Attr& a, std::uint32_t* header, bool* invalid) {
    if (!tocDecimal(a.value, a.valueLength, 0, header)) refuse(invalid, 33);
}

// Accepts one indexFile element in the index namespace. All the checks here stop the parse,
// because nothing below the root can be read without it.
void IndexBuilder::openRoot(const AttributeList& atts) {
    if (m_elementNs != NS_INDEX || !sameName(m_local, m_localLength, "indexFile") || m_counters[ID_ROOT] != 0) {
        raiseStop(META_E_STRUCTURE);  // wrong root
        return;
    }
    bool declared = false;
    std::uint32_t seen = 0;
    // Looks through the root's own namespace declarations for the index namespace. The flag is set
    // as a side effect of reading attributes, so it can be tested only after readAttributes
    // returns.
    auto other = [&](const Attr& a) {
        if (!a.declaration) return raise(META_E_ATTR_NOT_TAKEN);
        if (metaNsIdentifyNamespace(NS_KIND_INDEX + 1, a.value, a.valueLength, nullptr) == NS_INDEX) declared = true;
    };
    Fill<IdxIndex> fill{m_index, nullptr};
    if (!TocBuilder::readAttributes(atts, NS_INDEX, Readers::kRoot, fill, &seen, other) || m_stop) return;
    if (!allRequired(Readers::kRoot, seen)) {
        raiseStop(META_E_NEXST_F_ATTR);
        return;
    }
    if (!declared) {
        raiseStop(META_E_NO_MAIN_NS);  // the root does not declare the index namespace
        return;
    }
    if (push(ID_ROOT, m_index)) ++m_counters[ID_ROOT];
}

// Each table may occur once; a second one stops the parse. The count is also what endElement uses
// to see that the clip and edit list tables were present.
void IndexBuilder::openTable(std::int32_t id, const AttributeList& atts) {
    if (m_counters[id] != 0) {
        raiseStop(META_E_INVLD_ELM_N);
        return;
    }
    ++m_counters[id];
    char** slot = id == ID_CLIP_TABLE ? &m_index->clipTablePath
                  : id == ID_EDL_TABLE ? &m_index->editlistTablePath
                                       : &m_index->componentTablePath;
    // Attributes a table does not take are reported after its path.
    bool others = false;
    std::uint32_t seen = 0;
    auto other = [&](const Attr& a) { others = others || !a.declaration; };
    Fill<char*> fill{slot, nullptr};
    if (!TocBuilder::readAttributes(atts, NS_INDEX, Readers::kTable, fill, &seen, other) || m_stop) return;
    if (!allRequired(Readers::kTable, seen)) {
        raiseStop(META_E_NEXST_F_ATTR);
        return;
    }
    if (others) raise(META_E_ATTR_NOT_TAKEN);
    push(id, m_index);
}

// Parses a list of edit list ids into the clip's bitmap. It first copies the value with leading
// and trailing spaces dropped and runs of spaces reduced to one: "  A   B " becomes "A B", whose
// single space gives a count of 2. An empty or blank list is valid and leaves an empty map.
bool IndexBuilder::readReferer(IdxClipInfo* info, const char* value, std::int32_t length) {
    char buffer[604];
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        if (value[i] == ' ' && (n == 0 || buffer[n - 1] == ' ')) continue;
        // The limit of 600 applies after the spaces are collapsed, and the 604-byte buffer leaves
        // room for the terminator.
        if (n >= 600) return false;
        buffer[n++] = value[i];
    }
    while (n > 0 && buffer[n - 1] == ' ') --n;
    buffer[n] = '\0';
    std::int32_t numbers = n > 0 ? 1 : 0;
    for (std::int32_t i = 0; i < n; ++i) numbers += buffer[i] == ' ';
    if (numbers > 99) return false;
    // Cleared only once the list has passed the length and count checks. A failure further on can
    // leave some bits set, but then the caller refuses the clip.
    std::memset(info->referIdMap, 0, sizeof info->referIdMap);
    info->referenceCount = 0;
    for (std::int32_t i = 0; i < n;) {
        std::int32_t end = i;
        while (end < n && buffer[end] != ' ') ++end;
        const std::uint32_t number = tocIdNumber(buffer + i, end - i, 'E');
        if (number == 0) return false;
        if (number >= 100) {
            // Raised in addition to the status that the referer reader gives for the false return.
            raise(META_E_EQUIP_LMT_DATA);
            return false;
        }
        if (setReferIdOn(info, static_cast<std::int32_t>(number)) < 0) return false;
        // Steps over the one space that separates ids; for the last id it goes past n and ends the
        // loop.
        i = end + 1;
    }
    return true;
}

void IndexBuilder::readClipAttributes(IdxClip* clip, bool component, const AttributeList& atts) {
    // The clip and the component have separate flags, and the choice made here must match the one
    // the close method tests.
    bool* invalid = component ? &m_compInvalid : &m_clipInvalid;
    std::uint32_t seen = 0;
    const bool read = component ? readAttributes(atts, Readers::kComponent, Fill<IdxClip>{clip, invalid}, &seen)
                                : readAttributes(atts, Readers::kClip, Fill<IdxClip>{clip, invalid}, &seen);
    if (!read) return;
    if (!(component ? allRequired(Readers::kComponent, seen) : allRequired(Readers::kClip, seen))) {
        if (component) TOC_TRACE("*** META_E_NEXST_F_ATTR");
        refuse(invalid, META_E_NEXST_F_ATTR);
    }
}

// Opens a clip or a component; the two share the steps but not the counters, limits or list tails.
// With a limit of 300, the clips at positions 0 to 299 get records and the next one is reported
// and pushed as ID_NONE, so its children are not read.
void IndexBuilder::openClip(std::int32_t id, const AttributeList& atts) {
    const bool component = id == ID_COMP;
    std::uint32_t& read = component ? m_compsRead : m_clipsRead;
    const std::uint32_t limit = component ? kListLimit : static_cast<std::uint32_t>(m_clipLimit);
    ++m_counters[id];
    if (read >= limit) {
        raise(META_E_EQUIP_LMT_DATA);
        ++read;
        push(ID_NONE, nullptr);
        return;
    }
    (component ? m_compPosition : m_clipPosition) = static_cast<std::int32_t>(read);
    // The position was taken before this step, so it is zero-based and follows document order.
    // Refused clips use up positions too, which keeps the error bitmap aligned with the document
    // and not with the surviving list.
    ++read;
    if (component) {
        m_compInvalid = false;
        m_compAudio = 0;
    } else {
        // These counts are per clip, and closeClip judges them; without the reset, tracks of the
        // previous clip would count against this one.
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
    // With no tail set, the first meta or audio child becomes the head of this record's own list
    // instead of being chained to another record's.
    m_lastFile = nullptr;
    m_lastAudio = nullptr;
    readClipAttributes(clip, component, atts);
    if (!m_stop) push(id, clip);
}

// Converts a list of frame rates to codes and takes the first as the main rate. The value is
// copied so that it is terminated for the list parser.
void IndexBuilder::readEditlistFps(IdxEditlist* e, const Attr& a) {
    std::memset(e->fpsList, 0, sizeof e->fpsList);
    char text[256];
    std::int32_t codes[kIdxEdlFpsSlots] = {};
    // Stays -1 when the value is empty or has 256 characters or more, so those cases end in the
    // same refusal as a list that does not parse.
    std::int32_t n = -1;
    if (a.valueLength > 0 && a.valueLength < static_cast<std::int32_t>(sizeof text)) {
        std::memcpy(text, a.value, static_cast<std::size_t>(a.valueLength));
        text[a.valueLength] = '\0';
        n = metaStrListToFps(text, codes, kIdxEdlFpsSlots);
    }
    if (n < 1 || n > kIdxEdlFpsSlots) {
        refuse(&m_edlInvalid, badValue());
        return;
    }
    for (std::int32_t k = 0; k < n; ++k) e->fpsList[k] = static_cast<std::uint32_t>(codes[k]);
    e->fps = e->fpsList[0];
}

// Works like readEditlistFps, with room for 511 characters and a stored count. An empty value is
// reported as a missing attribute, not as a bad value.
void IndexBuilder::readEditlistCodecs(IdxEditlist* e, const Attr& a) {
    std::memset(e->videoCodecList, 0, sizeof e->videoCodecList);
    e->videoCodecCount = 0;
    if (a.valueLength == 0) {
        refuse(&m_edlInvalid, META_E_NEXST_F_ATTR);
        return;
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
        refuse(&m_edlInvalid, badValue());
        return;
    }
    for (std::int32_t k = 0; k < n; ++k) e->videoCodecList[k] = static_cast<std::uint32_t>(codes[k]);
    e->videoCodecCount = n;
}

void IndexBuilder::openEditlist(const AttributeList& atts) {
    ++m_counters[ID_EDL];
    if (m_edlsRead >= kListLimit) {
        raise(META_E_EQUIP_LMT_DATA);
        ++m_edlsRead;
        push(ID_NONE, nullptr);
        return;
    }
    // Takes the zero-based position and counts the edit list in one step; closeEditlist needs the
    // position for the error bitmap.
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
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kEditlist, Fill<IdxEditlist>{e, &m_edlInvalid}, &seen)) return;
    if (!allRequired(Readers::kEditlist, seen)) refuse(&m_edlInvalid, META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_EDL, e);
}

// A second playlist refuses the whole edit list. The playlist has no record of its own, so the
// scope carries the edit list's.
void IndexBuilder::openPlaylist(const AttributeList& atts) {
    if (++m_playlist > 1) {
        refuse(&m_edlInvalid, META_E_INVLD_ELM_N);
        push(ID_NONE, nullptr);
        return;
    }
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kPlaylist, Fill<IdxEditlist>{m_edl, &m_edlInvalid}, &seen)) return;
    if (!allRequired(Readers::kPlaylist, seen)) refuse(&m_edlInvalid, META_E_NEXST_F_ATTR);
    push(ID_PLAYLIST, m_edl);
}

void IndexBuilder::openMedia(std::int32_t id, const AttributeList& atts) {
    const bool video = id == ID_VIDEO;
    std::uint32_t& count = video ? m_video : m_sub;
    IdxClipInfo* info = m_clip->info;
    // An extra video or subStream is skipped without a status here, but the count goes past 1 and
    // closeClip refuses the clip for it. Allocating again would overwrite the pointer to the first
    // record.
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
    std::uint32_t seen = 0;
    const Fill<IdxMaterial> fill{m, &m_clipInvalid};
    const bool read = video ? readAttributes(atts, Readers::kVideo, fill, &seen)
                            : readAttributes(atts, Readers::kSubStream, fill, &seen);
    if (!read) return;
    if (!(video ? allRequired(Readers::kVideo, seen) : allRequired(Readers::kSubStream, seen)))
        refuse(&m_clipInvalid, META_E_NEXST_F_ATTR);
    if (!m_stop) push(id, m);
}

// Serves clips and components. Tracks beyond the permitted number are still read and linked; the
// close methods decide from the count.
void IndexBuilder::openAudio(std::int32_t id, const AttributeList& atts) {
    const bool component = id == ID_COMP_AUDIO;
    IdxClipInfo* info = component ? m_comp->info : m_clip->info;
    bool* invalid = component ? &m_compInvalid : &m_clipInvalid;
    ++(component ? m_compAudio : m_audio);
    IdxMaterial* m = nullptr;
    if (idxAllocateMedia(&m) != META_OK || !m) {
        if (component) TOC_TRACE("*** META_E_MEMOVER");
        raiseStop(META_E_MEMOVER);
        return;
    }
    // The track is linked before its attributes are read, so it stays reachable from its owner
    // even when those attributes stop the parse.
    if (m_lastAudio) m_lastAudio->next = m;
    else info->audio = m;
    m_lastAudio = m;
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kAudio, Fill<IdxMaterial>{m, invalid}, &seen)) return;
    if (!allRequired(Readers::kAudio, seen)) {
        if (component) TOC_TRACE("*** META_E_NEXST_F_ATTR");
        refuse(invalid, META_E_NEXST_F_ATTR);
    }
    if (!m_stop) push(id, m);
}

void IndexBuilder::openRtMeta(const AttributeList& atts) {
    IdxClipInfo* info = m_clip->info;
    // As in openMedia, an extra element is only counted here and closeClip refuses the clip.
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
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kRtMeta, Fill<IdxMaterial>{m, &m_clipInvalid}, &seen)) return;
    if (!allRequired(Readers::kRtMeta, seen)) refuse(&m_clipInvalid, META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_RTMETA, m);
}

// Clips and edit lists share ID_META, so the parent on the stack decides which flag and list to
// use. This must be read before the push below changes m_top.
void IndexBuilder::openMeta(const AttributeList& atts) {
    const bool inEdl = m_top && m_top->id == ID_EDL;
    bool* invalid = inEdl ? &m_edlInvalid : &m_clipInvalid;
    ++(inEdl ? m_edlMeta : m_meta);
    auto* f = static_cast<IdxFileEntry*>(metaAllocZero(sizeof(IdxFileEntry)));
    if (!f) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    IdxFileEntry** head = inEdl ? &m_edl->files : &m_clip->info->files;
    // One tail pointer serves both kinds of owner, which works because opening and closing either
    // of them clears it.
    if (m_lastFile) m_lastFile->next = f;
    else *head = f;
    m_lastFile = f;
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kMeta, Fill<IdxFileEntry>{f, invalid}, &seen)) return;
    if (!allRequired(Readers::kMeta, seen)) refuse(invalid, META_E_NEXST_F_ATTR);
    if (!m_stop) push(ID_META, f);
}

// Judges the clip as a whole once its children are read. A subStream alone does not count as a
// track, so a clip with nothing else is refused.
void IndexBuilder::closeClip() {
    const bool tooMany = m_video > 1 || m_audio > 8 || m_sub > 1 || m_rtmeta > 1;
    const bool noTrack = m_video == 0 && m_audio == 0 && m_rtmeta == 0;
    if (tooMany || noTrack) {
        // Nine to 64 audio tracks are reported as a newer format, whatever the version class. With
        // 65 tracks the status is an invalid value unless the version class is 2.
        raise(m_versionClass == 2 || (m_audio >= 9 && m_audio <= 64) ? META_E_NEWER : META_E_INVLD_VALUE);
        m_clipInvalid = true;
    }
    if (m_clipInvalid) {
        if (m_info) setBit(m_info->invalidClips, m_clipPosition, kClipBitmapPositions);
        // The tail must move back before the free, both because prev is read from the clip and
        // because the next clip is added after m_lastClip.
        m_lastClip = m_clip->prev;
        idxFreeClip(m_index, m_clip);
    }
    m_clip = nullptr;
    m_lastFile = nullptr;
    m_lastAudio = nullptr;
}

// More than one playlist refuses the edit list, while having none passes. Removal follows the same
// order as in closeClip: set the bit, move the tail back, then free.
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

// A component may have at most one audio track, and none is accepted. The status for more depends
// on the version class, but the component is refused either way.
void IndexBuilder::closeComponent() {
    if (m_compAudio > 1) {
        TOC_TRACE("*** META_E_INVLD_ELM_N");
        raise(m_versionClass == 2 ? META_E_NEWER : META_E_INVLD_ELM_N);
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

// The close methods run before pop because the switch needs the element's own entry on top. They
// use m_clip, m_edl and m_comp without a null check, which holds because those ids are pushed only
// after the record is set; elements over the limit carry ID_NONE and fall to the default.
void IndexBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    closeScope();
    switch (m_top->id) {
    case ID_ROOT:
        // The component table is optional and is not tested here.
        if (m_counters[ID_CLIP_TABLE] != 1 || m_counters[ID_EDL_TABLE] != 1) {
            raiseStop(META_E_STRUCTURE);  // the root lacks a required table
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

// Text inside a skipped element is ignored, since the element itself was already reported.
// Elsewhere whitespace passes and other text raises a status without refusing the current record.
void IndexBuilder::characters(const XMLString& text, std::uint32_t) {
    if (m_stop || !m_top || m_top->id == ID_NONE) return;
    if (!text.isWhitespace()) raise(badValue() == META_E_NEWER ? META_E_NEWER : META_E_CHAR_DATA);
}
