/*
 * Turns index, disc-metadata and edit-list records into XML text. Each public function checks its
 * arguments, sets up a MetaSrlzOut over the caller's buffer, lets the helpers append the elements
 * in document order, and takes result and length from finish. The helpers do not return errors:
 * they leave an element out, or call fail on the shared writer so that the whole document is
 * refused at the end. Edit lists are checked for their time bases before anything is written, and
 * disc metadata stores explicit versions only after a successful write.
 */
#include "writer/metalib/meta_list_xml.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_smil_clock.h"
#include "writer/metalib/meta_srlz.h"
#include "writer/metalib/meta_umid.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_title.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_list_xml";

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// A name such as C0001C01.SMI has exactly 12 characters, and its first five become the id
// attribute.
constexpr std::size_t kAliasFileLength = 12;
// The largest number that four digits can show; discKeyFrame relies on it to keep its clip id at
// five characters.
constexpr std::uint32_t kMaxIdNumber = 9999;
// Entry lists are built by the parser; this only stops a broken link.
constexpr int kMaxEntries = 1 << 16;

// Null and empty text both count as absent.
bool hasText(const char* t) { return t && t[0]; }

// ---- alias list ----

void aliasLine(MetaSrlzOut& o, const char* idName, const char* file, const std::uint8_t* umid22, const char* alias,
               std::uint32_t number) {
    // An entry without an alias or with a number above 9999 is skipped without a trace, and the
    // rest of the document is still written. A name of the wrong length is skipped too, but
    // traced.
    if (!hasText(alias) || number > kMaxIdNumber) return;
    if (!file || std::strlen(file) != kAliasFileLength) {
        META_TRACE("invalid len", 0, 0, 0, 0, 0);
        return;
    }
    // Copying five bytes is possible only because the length was checked above: C0001C01.SMI gives
    // C0001.
    char id[6];
    std::memcpy(id, file, 5);
    id[5] = 0;
    char hex[2 * kIdxUmidSize + 1];
    metaBytesToHex(umid22, kIdxUmidSize, hex);
    o.start(2, "alias");
    o.attrText(idName, id);
    o.attr("umid", hex);
    o.attrText("value", alias);
    o.endEmpty();
}

// Writes the table's start and end tags even when no entry qualifies, so an empty list gives an
// empty table. Skipped entries count towards the guard as well.
void clipTable(MetaSrlzOut& o, const char* table, const char* idName, const IdxClip* first) {
    o.start(1, table);
    o.endStart();
    int guard = 0;
    for (const IdxClip* c = first; c && guard < kMaxEntries; c = c->next, ++guard) {
        if (!c->info) {
            META_TRACE("cur_clip->clip null", 0, 0, 0, 0, 0);
            continue;
        }
        aliasLine(o, idName, c->info->file, c->umid, c->info->alias, c->info->number);
    }
    o.endTag(1, table);
}

// Decides both the namespace version and whether the component table is written. It looks at the
// alias text alone, so a component numbered 10000 still brings version 1.10 and its table, though
// aliasLine then writes no line for it.
bool anyComponentAlias(const IdxIndex& index) {
    int guard = 0;
    for (const IdxClip* c = index.components; c && guard < kMaxEntries; c = c->next, ++guard)
        if (c->info && hasText(c->info->alias)) return true;
    return false;
}

// ---- disc metadata ----

void discTitle(MetaSrlzOut& o, const char* name, const std::uint8_t* block) {
    if (!block) {
        META_TRACE("null error", 0, 0, 0, 0, 0);
        return;
    }
    const MetaTitle& t = *metaTitle(block);
    // A title with neither text gives no element at all; one with only the usAscii text gives an
    // element without a child.
    if (!t.usAscii[0] && !t.alias[0]) return;
    o.start(1, name);
    o.attrField("usAscii", t.usAscii);
    o.endStart();
    if (t.alias[0]) metaWriteTitleAlias(o, t, 2);
    o.endTag(1, name);
}

// The element depends on the version: from 110 on it is written with all its attributes, at 100
// only when there is a clip number, and at other versions below 110 not at all.
void discKeyFrame(MetaSrlzOut& o, const DmtKeyFrame& k, std::int32_t v) {
    if (k.clipNumber > kMaxIdNumber) {
        META_TRACE("rtc < 0 error", k.clipNumber, 0, 0, 0, 0);
        // Makes the whole document fail, which the caller sees as META_OUTOFMEMORY however large
        // the buffer is.
        o.fail();
        return;
    }
    char clipId[8];
    // Clip 3 becomes C0003; with the number at most 9999 the text takes six bytes including its
    // NUL.
    std::snprintf(clipId, sizeof clipId, "C%04u", k.clipNumber);
    if (v >= 110) {
        o.start(1, "DiscKeyFrame");
        if (k.clipNumber) o.attr("clipId", clipId);
        // Only the first byte tells whether a UMID is present.
        if (k.umid[0]) o.attrHex("umid", k.umid, 32);
        if (k.uri) {
            // An overlong URI is only traced; it is still written in full.
            if (std::strlen(k.uri) > 256) META_TRACE("DiscKeyFrame/@uri value length is over.", 0, 0, 0, 0, 0);
            o.attrText("uri", k.uri);
        }
        // A stored count of 300 is written as 600 when frameCountDouble is 2. The form for version
        // 100 below writes 300 in either case.
        o.attrU("frameCount", k.frameCountDouble == 2 ? k.frameCount * 2 : k.frameCount);
        o.endEmpty();
    } else if (v == 100 && k.clipNumber) {
        o.start(1, "DiscKeyFrame");
        o.attr("clipId", clipId);
        o.attrU("frameCount", k.frameCount);
        o.endEmpty();
    }
}

void discMeta(MetaSrlzOut& o, const DmtDiscMeta& d, std::int32_t v, std::int32_t lib) {
    o.raw(kDeclaration);
    o.start(0, "DiscMeta");
    char ns[80];
    std::snprintf(ns, sizeof ns, "urn:schemas-lumbraMedia:discMeta%s", metaNsGetVersionSuffix(v, 0));
    o.attr("xmlns", ns);
    // The buffer can be used again because the first namespace is already in the output. A lib
    // version of 0 gives no suffix.
    std::snprintf(ns, sizeof ns, "urn:schemas-lumbraMedia:lib%s", metaNsGetVersionSuffix(lib, 0));
    o.attr("xmlns:lib", ns);
    o.endStart();
    o.start(1, "QarinIdRef");
    o.attrField("value", d.qarinIdRef);
    o.endEmpty();
    o.start(1, "InitializedDate");
    o.attrField("value", d.initializedDate);
    o.endEmpty();
    // Checked here so that an absent main title is not traced as an error, as a subtitle without a
    // block is.
    if (d.mainTitle) discTitle(o, "MainTitle", d.mainTitle);
    int guard = 0;
    for (const DmtSubTitle* s = d.subTitle; s && guard < kMaxEntries; s = s->next, ++guard)
        discTitle(o, "SubTitle", s->title);
    if (d.discKeyFrame) discKeyFrame(o, *d.discKeyFrame, v);
    guard = 0;
    for (const DmtUserDate* u = d.userSpecificDate; u && guard < kMaxEntries; u = u->next, ++guard) {
        o.start(1, "UserSpecificDate");
        o.attrText("type", u->type ? u->type : "");
        o.attrText("value", u->value ? u->value : "");
        o.endEmpty();
    }
    if (d.userDiscId[0]) {
        o.start(1, "UserDiscId");
        o.attrField("value", d.userDiscId);
        o.endEmpty();
    }
    if (d.description) o.textElement(1, "Description", d.description);
    o.endTag(0, "DiscMeta");
}

// ---- SMIL edit list ----

bool defaultLevel(const SmiSoundLevel& l) {
    if (l.unit == 1) return l.whole == 100 && l.hundredths == 0;
    return l.whole == 0 && l.hundredths == 0;
}

// Formats a frame count in the time base that kind selects, so kind 3 with 90250 frames gives
// smpte-25=01:00:10:00. A count that cannot be converted fails the whole document.
void clock(MetaSrlzOut& o, const char* name, std::uint32_t kind, std::uint32_t frames) {
    char text[32];
    if (smiFrmCntToSmpteStr(text, static_cast<std::int32_t>(kind), frames) != META_OK) {
        o.fail();
        return;
    }
    o.attr(name, text);
}

void itemAttributes(MetaSrlzOut& o, const SmiEditItem& it, bool titleAltId, bool soundLevel) {
    char hex[2 * kIdxUmidSize + 1];
    metaBytesToHex(it.umid, kIdxUmidSize, hex);
    char src[96];
    std::snprintf(src, sizeof src, "urn:smpte:umid:%s%s", kSmpteUmidLabelHex, hex);
    o.attr("src", src);
    clock(o, "clipBegin", it.clipBeginKind, it.clipBegin);
    clock(o, "clipEnd", it.clipEndKind, it.clipEnd);
    clock(o, "begin", it.beginKind, it.begin);
    // The end is written only when the duration differs from the clip's length. Clip 0 to 100 with
    // begin 250 and duration 50 gets an end at 300. The 64-bit subtraction keeps a clipEnd below
    // clipBegin from wrapping round to a large length.
    if (static_cast<std::int64_t>(it.duration) != static_cast<std::int64_t>(it.clipEnd) - it.clipBegin)
        clock(o, "end", it.beginKind, it.begin + it.duration);
    if (titleAltId) {
        if (hasText(it.title)) o.attrText("title", it.title);
        if (hasText(it.alt)) o.attrText("alt", it.alt);
        if (hasText(it.id)) o.attrText("id", it.id);
    }
    if (!soundLevel) {
        metaDebugPrintf(kMetaModule, __LINE__, "is_sound_level OFF");
        return;
    }
    const SmiSoundLevel* l = it.soundLevel;
    if (!l || defaultLevel(*l)) {
        metaDebugPrintf(kMetaModule, __LINE__, "sound_level default");
        return;
    }
    const char* unit = l->unit == 1 ? "%" : "dB";
    char text[32];
    // A whole part of 0 cannot show a sign, so the hundredths carry it: 0 and -5 give -0.05dB.
    // This branch ignores the whole part, so -3.50 must be stored as -3 and 50.
    if (l->hundredths < 0)  // a dB level between -1 and 0
        std::snprintf(text, sizeof text, "-0.%02d%s", -l->hundredths, unit);
    else if (l->hundredths)
        std::snprintf(text, sizeof text, "%d.%02d%s", l->whole, l->hundredths, unit);
    else
        std::snprintf(text, sizeof text, "%d%s", l->whole, unit);
    o.attr("soundLevel", text);
}

void trackAttributes(MetaSrlzOut& o, const SmiEditItem& it) {
    // Room for eight pieces of at most four characters, such as ;CH8, and the NUL. The range check
    // on s keeps every number to one digit.
    char src[8 * 4 + 1] = "", dst[8 * 4 + 1] = "";
    bool identity = true;
    for (int n = 1; n <= 8; ++n) {
        // The position in the map is the destination channel and the value is its source. A map
        // starting 2, 1 gives trackSrc CH2;CH1 and trackDst CH1;CH2.
        std::uint8_t s = it.channelMap[n - 1];
        if (s == 0 || s > 8) continue;
        char piece[16];
        std::snprintf(piece, sizeof piece, "%sCH%d", src[0] ? ";" : "", s);
        std::strcat(src, piece);
        std::snprintf(piece, sizeof piece, "%sCH%d", dst[0] ? ";" : "", n);
        std::strcat(dst, piece);
        if (s != n) identity = false;
    }
    o.attr("trackSrc", src);
    // When each channel goes to its own number, trackSrc alone says everything.
    if (!identity) o.attr("trackDst", dst);
}

void element(MetaSrlzOut& o, const char* name, const SmiEditItem& it, bool titleAltId, bool soundLevel,
             bool tracks) {
    o.start(3, name);
    itemAttributes(o, it, titleAltId, soundLevel);
    if (tracks) trackAttributes(o, it);
    o.endEmpty();
}

void smil(MetaSrlzOut& o, const SmiEditlist& list, const std::uint8_t* umid22) {
    o.raw(kDeclaration);
    o.start(0, "smil");
    char hex[2 * kIdxUmidSize + 1];
    metaBytesToHex(umid22, kIdxUmidSize, hex);
    char umid[80];
    std::snprintf(umid, sizeof umid, "%s%s", kSmpteUmidLabelHex, hex);
    o.attr("umid", umid);
    o.attr("xmlns", list.listKind == 2 ? "urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo"
                                       : "urn:schemas-lumbraMedia:edl:ver.2.00:editList");
    o.endStart();
    o.start(1, "body");
    o.endStart();
    o.start(2, "par");
    o.endStart();
    int guard = 0;
    // Stops at the first failure, since a failed document is refused as a whole.
    for (const SmiEditItem* it = list.items; it && guard < kMaxEntries && o.ok(); it = it->next, ++guard) {
        // Compared for equality, so the single ref element is used only when no other flag is set.
        if (it->flags == SMI_FLAG_WHOLE_CLIP) {
            element(o, "ref", *it, true, true, false);
            continue;
        }
        // One item can give several elements with the same clock values. Title, alt and id go only
        // on the video element, the sound level only on audio, and the track lists only on audio
        // for chosen channels.
        if (it->flags & SMI_FLAG_ALL_AUDIO) element(o, "audio", *it, false, true, false);
        if (it->flags & SMI_FLAG_VIDEO) element(o, "video", *it, true, false, false);
        if (it->flags & SMI_FLAG_METASTREAM) element(o, "metastream", *it, false, false, false);
        if (it->flags & SMI_FLAG_CHANNELS) element(o, "audio", *it, false, true, true);
    }
    o.endTag(2, "par");
    o.endTag(1, "body");
    o.endTag(0, "smil");
}

}  // namespace

std::int32_t alstSrlzAliasList(char* buffer, std::int32_t size, IdxIndex* index, std::int32_t* outLength) {
    // A null buffer is allowed only with size 0, which measures; a real buffer needs at least one
    // byte for the NUL. The outputs stay untouched when this check fails.
    if (!index || !outLength || size < 0 || (buffer ? size < 1 : size != 0)) return META_INVALIDARG;
    *outLength = 0;
    if (buffer) buffer[0] = 0;
    if (!index->qarinIdRef || std::strlen(index->qarinIdRef) != 32) {
        META_TRACE("META_FAIL", 0, 0, 0, 0, 0);
        return META_FAIL;
    }
    MetaSrlzOut o(buffer, size, MetaSrlzOut::Fit::FirstMiss);
    // Must be known before the first tag, because the namespace at the top depends on it while the
    // component table comes last.
    bool components = anyComponentAlias(*index);
    o.raw(kDeclaration);
    o.start(0, "aliasList");
    o.attr("xmlns", components ? "urn:schemas-lumbraMedia:aliasList:ver.1.10" : "urn:schemas-lumbraMedia:aliasList:ver.1.00");
    o.attrText("qarinIdRef", index->qarinIdRef);
    o.endStart();
    clipTable(o, "clipTable", "clipId", index->clips);
    o.start(1, "editlistTable");
    o.endStart();
    int guard = 0;
    for (const IdxEditlist* e = index->editlists; e && guard < kMaxEntries; e = e->next, ++guard)
        aliasLine(o, "editlistId", e->file, e->umid, e->alias, e->number);
    o.endTag(1, "editlistTable");
    if (components) clipTable(o, "componentTable", "componentId", index->components);
    o.endTag(0, "aliasList");
    return o.finish(outLength);
}

std::int32_t dmtSrlzDiscmetaWithVersion(char* buffer, std::int32_t size, DmtDiscMeta* meta,
                                        std::int32_t* outLength, std::int32_t discMetaVersion,
                                        std::int32_t libVersion) {
    if (!buffer || size < 0 || !meta || !outLength) return META_INVALIDARG;
    // INT32_MAX selects the version kept in the record.
    std::int32_t v = discMetaVersion == INT32_MAX ? meta->discMetaNamespaceVersion : discMetaVersion;
    std::int32_t lib = libVersion == INT32_MAX ? meta->libNamespaceVersion : libVersion;
    MetaSrlzOut o(buffer, size, MetaSrlzOut::Fit::FirstMiss);
    discMeta(o, *meta, v, lib);
    std::int32_t result = o.finish(outLength);
    if (result != META_OK) return META_OUTOFMEMORY;
    // Reached only after a successful write, so a failed one leaves the record's versions as they
    // were.
    if (discMetaVersion != INT32_MAX) meta->discMetaNamespaceVersion = discMetaVersion;
    if (libVersion != INT32_MAX) meta->libNamespaceVersion = libVersion;
    return META_OK;
}

std::int32_t smiSrlzEditlist(char* buffer, std::int32_t size, SmiEditlist* list, const std::uint8_t* umid22,
                             std::int32_t* outLength) {
    if (!buffer || size < 0 || !list || !umid22 || !outLength) return META_INVALIDARG;
    // An edit list has one time line: every item is placed in one time base, and each clip range
    // is counted in one; a reader refuses any other text.
    int guard = 0;
    for (const SmiEditItem* it = list->items; it && guard < kMaxEntries; it = it->next, ++guard)
        if (it->beginKind != list->items->beginKind || it->clipBeginKind != it->clipEndKind) return META_FORMAT_ERROR;
    MetaSrlzOut o(buffer, size, MetaSrlzOut::Fit::FirstMiss);
    smil(o, *list, umid22);
    return o.finish(outLength) == META_OK ? META_OK : META_OUTOFMEMORY;
}

std::int32_t smiSrlzEditItemAttr(const SmiEditItem* item, char* destination, std::int32_t room,
                                 std::int32_t titleAltId, std::int32_t soundLevel) {
    if (!item || !destination || room < 1) return -1;
    MetaSrlzOut o(destination, room, MetaSrlzOut::Fit::FirstMiss);
    // Only the value 2 turns a switch on.
    itemAttributes(o, *item, titleAltId == 2, soundLevel == 2);
    std::int32_t length = 0;
    return o.finish(&length) == META_OK ? length : -1;
}
