/*
 * Fills the descriptive part of a NonRealTimeMeta record, from target material, duration and dates
 * to titles, free text and references to other material. An open step reads an element's
 * attributes into the field or block handed over in *record, text steps append character data, and
 * close steps decide whether the result is kept. A missing target UMID, duration or creation date
 * ends the parse, while most other faults only mark the element, and for many blocks the close
 * step then frees what was filled. The key frame is bounded by the duration, so that bound only
 * takes effect if the duration was read first.
 */
#include <cstring>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/xml/xml_nrt_elements.h"
#include "writer/xml/xml_nrt_values.h"

using nrtelem::copyText;
using nrtelem::hexToBin;
using nrtelem::readAttributes;

namespace {
// The limits leave out the terminating zero: the alias field runs from offset 18 to 146, which is
// 128 bytes for 127 characters.
constexpr std::int32_t kAliasMax = 127;
constexpr std::int32_t kDescriptionMax = 2047;
constexpr std::int32_t kCreatorMax = 127;

using nrtelem::room;
using nrtelem::zeros;

void openTarget(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void** record) {
    NrtMeta* m = static_cast<NrtMeta*>(*record);
    if (!m) return;
    bool umid = false;
    // The callback receives the position of the matched name in the list, here 0 for umidRef and 1
    // for status. The order of the list and the tests on which must change together.
    readAttributes(b, atts, NS_NRT, {"umidRef", "status"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            umid = true;
            if (!hexToBin(a, m->targetMaterialUmidRef, 32)) {
                b.report(META_E_INVLD_VALUE);
                b.stop();
            }
            return;
        }
        // An unknown status leaves 0 in the record and is reported, but does not stop the parse as
        // a bad UMID does.
        m->targetMaterialStatus = metaStrToTargetStatus(a.value, a.valueLength);
        if (m->targetMaterialStatus == 0) b.reportOrNewer(META_E_INVLD_VALUE);
    });
    // A stopped parse already has its finding, so the missing-attribute report is reserved for an
    // element that never had a umidRef.
    if (b.stopped() || umid) return;
    b.reportMissing();
    b.stop();
}

void openDuration(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void** record) {
    NrtMeta* m = static_cast<NrtMeta*>(*record);
    if (!m) return;
    bool present = false;
    readAttributes(b, atts, NS_NRT, {"value"}, [&](int, const NrtAttribute& a) {
        // Set before the value is judged, so a malformed duration is reported once as invalid and
        // not again as missing. Only the absence of the attribute stops the parse.
        present = true;
        std::uint64_t v = 0;
        // Accepts 1 to 2147483647. A text of 0 is refused and leaves the duration as it was.
        if (nrtParseDecimal(a.value, a.valueLength, 1, 2147483647u, &v) == NrtNumber::Ok)
            m->duration = static_cast<std::uint32_t>(v);
        else
            b.report(META_E_INVLD_VALUE);
    });
    if (b.stopped() || present) return;
    b.reportMissing();
    b.stop();
}

// A date-time value into its field; false (with the finding) when it is not one.
bool dateTime(NrtMetaBuilder& b, char* field, const NrtAttribute& a) {
    if (metaChkDateTime(field, a.value, a.valueLength) == 0) return true;
    // Only a text of more than 25 characters in a class 2 document may be put down to a newer
    // version; any other malformed date is a plain fault.
    if (b.versionClass() == 2 && a.valueLength > 25)
        b.reportOrNewer(META_E_INVLD_VALUE);
    else
        b.report(META_E_INVLD_VALUE);
    return false;
}

// Serves two elements whose records differ: for the creation date *record is the whole NrtMeta,
// for the last update it is the character block itself. Casting by the wrong id would write the
// date over unrelated memory.
void openDate(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    if (!*record) return;
    char* field = id == NRT_ID_CREATION_DATE ? static_cast<NrtMeta*>(*record)->creationDate
                                             : static_cast<char*>(*record);
    // Stays false for an absent value and for a malformed one, so both cases end in the mark that
    // the close steps act on.
    bool valid = false;
    readAttributes(b, atts, NS_NRT, {"value"}, [&](int, const NrtAttribute& a) { valid = dateTime(b, field, a); });
    if (b.stopped() || valid) return;
    if (id == NRT_ID_CREATION_DATE)
        b.reportKeepingNewer(META_E_NEXST_F_ATTR);
    else
        b.reportMissing();
    b.mark(id);
}

// The creation date is indispensable, so its mark ends the parse here. The last update uses the
// same open step, but its close step merely drops the block.
void closeCreationDate(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (b.invalid(id)) b.stop();
}


// A bad or absent value marks the element, and the close step then frees the typicalUbit block, so
// partly converted bytes do not stay in the record.
void openUbit(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* bits = static_cast<std::uint8_t*>(*record);
    if (!bits) return;
    bool present = false;
    readAttributes(b, atts, NS_NRT, {"value"}, [&](int, const NrtAttribute& a) {
        present = true;
        if (!hexToBin(a, bits, 8)) {
            b.report(META_E_INVLD_VALUE);
            b.mark(id);
        }
    });
    if (b.stopped() || present) return;
    b.reportMissing();
    b.mark(id);
}


void openKeyFrame(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* frame = static_cast<std::uint32_t*>(*record);
    if (!frame) return;
    bool present = false;
    // Before a duration was read the bound wraps to the largest count.
    const std::uint32_t bound = b.meta()->duration - 1;
    // With a duration of 100 the accepted frames are 0 to 99. A refused or absent number marks the
    // element, and the close step drops the keyFrame block.
    readAttributes(b, atts, NS_NRT, {"frameCount"}, [&](int, const NrtAttribute& a) {
        present = true;
        std::uint64_t v = 0;
        if (nrtParseDecimal(a.value, a.valueLength, 0, bound, &v) == NrtNumber::Ok) {
            *frame = static_cast<std::uint32_t>(v);
        } else {
            b.report(META_E_INVLD_VALUE);
            b.mark(id);
        }
    });
    if (b.stopped() || present) return;
    b.reportMissing();
    b.mark(id);
}


// Builds the name in a local copy and hands it to the record only after the attributes were read
// without a stop. *record is cleared first, so every early return leaves the element without a
// record.
void openCreator(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    NrtMeta* m = static_cast<NrtMeta*>(*record);
    *record = nullptr;
    if (!m) return;
    char* copy = nullptr;
    readAttributes(b, atts, NS_NRT, {"name"}, [&](int, const NrtAttribute& a) {
        // An overlong name is not shortened. Unless another name was copied, copy stays null and
        // the element is then also reported as lacking its attribute.
        if (a.valueLength > kCreatorMax) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            return;
        }
        // Should the name arrive more than once, the earlier copy is released, as only the last
        // one can be handed over.
        if (copy) xmlMemFree(copy);
        copy = nrtelem::poolCopy(b, a.value, a.valueLength);
    });
    // Until it is assigned to m->creator the copy belongs to this function, so it has to be freed
    // on this way out.
    if (b.stopped()) {
        if (copy) xmlMemFree(copy);
        return;
    }
    // A repeated element replaces the earlier creator; that string is freed even if the new
    // element brought no usable name.
    if (m->creator) xmlMemFree(m->creator);
    m->creator = copy;
    if (!copy) {
        b.reportKeepingNewer(META_E_NEXST_F_ATTR);
        b.mark(id);
        return;
    }
    *record = copy;
}

// ---- Title and its Alias: the 210-byte block holds language, alias and ASCII title ----

constexpr std::int32_t kTitleLanguage = 0, kTitleAlias = 18, kTitleAscii = 146;
// The offsets divide the block without gaps: 18 bytes for the language, 128 for the alias and 64
// for the title, as 146 + 64 = 210. Each part includes its terminating zero.
char* titleField(std::uint8_t* title, std::int32_t offset) { return reinterpret_cast<char*>(title + offset); }

void openTitle(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* title = static_cast<std::uint8_t*>(*record);
    if (!title) return;
    bool stored = false;
    readAttributes(b, atts, NS_NRT, {"usAscii"}, [&](int, const NrtAttribute& a) {
        // 63 characters and the zero exactly fill the last 64 bytes of the block; a longer text
        // would run past its end. It is refused whole, so stored stays false.
        if (a.valueLength > 63) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            return;
        }
        std::memcpy(titleField(title, kTitleAscii), a.value, static_cast<std::size_t>(a.valueLength));
        // The copy takes valueLength bytes and no terminator, yet the ASCII check below and later
        // readers treat the field as a C string.
        titleField(title, kTitleAscii)[a.valueLength] = 0;
        stored = true;
    });
    if (b.stopped()) return;
    // Either mark costs the whole block, because closeTitle frees it together with any alias and
    // language stored in it.
    if (!stored) {
        b.reportKeepingNewer(META_E_NEXST_F_ATTR);
        b.mark(id);
    } else if (metaIsAsciiStr(titleField(title, kTitleAscii), 63) != 0) {
        b.reportOrNewer(META_E_INVLD_VALUE);
        b.mark(id);
    }
}

void closeTitle(NrtMetaBuilder& b, std::int32_t id, void*) {
    // Surplus aliases are only reported. openAlias ignored them, so the first one stays.
    if (b.counter(NRT_ID_ALIAS) > 1) b.reportOrNewer(META_E_INVLD_ELM_N);
    if (b.invalid(id) && b.meta()->title) nrtFreeTitle(b.meta());
}

// Takes the first alias only and writes into the parent's title block. *record is set on the last
// line, so a refused alias passes on no record.
void openAlias(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* title = static_cast<std::uint8_t*>(parent);
    if (!title || b.counter(id) >= 1) return;
    // Walks the raw names itself because xml:lang has to be recognised with its prefix. Other
    // names go through b.attribute, which may stop the parse.
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        const XMLString* name = atts.getName(i);
        const char* n = name && name->data() ? name->data() : "";
        const auto nl = static_cast<std::int32_t>(name ? name->length() : 0);
        if (nl == 8 && std::memcmp(n, "xml:lang", 8) == 0) {
            NrtAttribute a{};
            const XMLString* value = atts.getValue(i);
            a.value = value && value->data() ? value->data() : "";
            a.valueLength = static_cast<std::int32_t>(value ? value->length() : 0);
            // A language that does not go into its field only draws a warning; the alias text is
            // still taken.
            if (!copyText(titleField(title, kTitleLanguage), 17, a)) b.warn(META_E_EQUIP_LMT_DATA);
            continue;
        }
        // Skips namespace declarations, both plain xmlns and the prefixed form.
        if (nl >= 5 && std::memcmp(n, "xmlns", 5) == 0) continue;
        // Has to come after the xml:lang test, since that name also begins with this prefix and
        // would otherwise be turned away.
        if (nl >= 4 && std::memcmp(n, "xml:", 4) == 0) {
            b.reportSoftly(META_E_ATTR_NOT_TAKEN);
            continue;
        }
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (a.nsId != 0)
            b.reportSoftly(META_E_ATTR_NOT_TAKEN);
        else
            b.warn(META_E_EQUIP_LMT_DATA);
    }
    // Starts counting at whatever alias text the block already holds, so the field must be
    // zero-terminated by now. aliasText appends from this position.
    b.textLength(0) = static_cast<std::int32_t>(std::strlen(titleField(title, kTitleAlias)));
    *record = title;
}

// Character data can arrive in several pieces, so the running length is kept in the builder
// between calls. Pieces of 100 and 27 characters just fit, with the zero in the last byte of the
// field; one character more clears the alias and is reported.
void aliasText(NrtMetaBuilder& b, std::int32_t, void* record, const XMLString& text) {
    char* alias = titleField(static_cast<std::uint8_t*>(record), kTitleAlias);
    std::int32_t& length = b.textLength(0);
    const auto n = static_cast<std::int32_t>(text.length());
    if (length + n > kAliasMax) {
        b.reportOrNewer(META_E_TEXT_LONG);  // text longer than its field
        alias[0] = 0;
        length = 0;
        return;
    }
    std::memcpy(alias + length, text.data(), static_cast<std::size_t>(n));
    length += n;
    alias[length] = 0;
}

// ---- Description ----

void openDescription(NrtMetaBuilder& b, std::int32_t, const AttributeList&, void*, void** record) {
    // Slot 1 belongs to the description and slot 0 to the alias, so the two counts do not disturb
    // each other.
    if (*record) b.textLength(1) = 0;
}

void descriptionText(NrtMetaBuilder& b, std::int32_t id, void*, const XMLString& text) {
    // After the first refused piece the mark makes this skip all later ones. The finding is left
    // to closeDescription, so an overlong text is reported once however many pieces it came in.
    if (!b.invalid(id) && !nrtelem::appendText(b, &b.meta()->description, b.textLength(1), text, kDescriptionMax))
        b.mark(id);
}

void closeDescription(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (b.invalid(id)) b.reportOrNewer(META_E_TEXT_LONG);  // text longer than its field
    b.textLength(1) = 0;
}

// ---- blocks ----

void openOriginal(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* o = static_cast<OriginalMaterial*>(*record);
    if (!o) return;
    bool umid = false;
    readAttributes(b, atts, NS_NRT, {"umidRef", "clipBegin"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            umid = true;
            // The flag is set only after a successful conversion. A malformed UMID is reported but
            // still counts as present, so the element is not marked for it.
            if (hexToBin(a, o->umidRef, 32))
                o->hasUmidRef = 1;
            else
                b.report(META_E_INVLD_VALUE);
            return;
        }
        o->hasClipBegin = 1;
        // Returns with the flag set and clipBegin left at the value the block already had.
        if (zeros(a)) return;
        std::uint64_t v = 0;
        if (nrtParseDecimal(a.value, a.valueLength, 0, 0xFFFFFFFFu, &v) == NrtNumber::Ok) {
            o->clipBegin = static_cast<std::uint32_t>(v);
        } else {
            b.report(META_E_INVLD_VALUE);
            // An unreadable start is kept as the largest 32-bit number, and hasClipBegin stays
            // set. The valid text 4294967295 yields the same number.
            o->clipBegin = 0xFFFFFFFFu;
        }
    });
    if (b.stopped() || umid) return;
    b.reportMissing();
    b.mark(id);
}

// eye is required and must not be empty; any fault in it marks the element and the close step
// drops the block. A malformed pairWith is only reported, and the block stays.
void openStereo(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* s = static_cast<Stereoscopic3D*>(*record);
    if (!s) return;
    bool eye = false;
    readAttributes(b, atts, NS_NRT, {"eye", "pairWith"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            eye = true;
            if (a.valueLength == 0 || !copyText(s->eye, room(s->eye), a)) {
                b.reportOrNewer(META_E_INVLD_VALUE);
                b.mark(id);
            }
        } else if (!hexToBin(a, s->pairWith, 32)) {
            b.report(META_E_INVLD_VALUE);
        }
    });
    if (b.stopped() || eye) return;
    b.reportMissing();
    b.mark(id);
}


void openPlanning(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* p = static_cast<PlanningMetadataRef*>(*record);
    if (!p) return;
    bool seen[2] = {};
    readAttributes(b, atts, NS_NRT, {"file", "assignId"}, [&](int which, const NrtAttribute& a) {
        // Records presence before the text is judged, so one that does not fit is not reported as
        // missing too. Both attributes are needed; with either absent the close step frees the
        // block.
        seen[which] = true;
        if (!(which == 0 ? copyText(p->file, room(p->file), a) : copyText(p->assignId, room(p->assignId), a))) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            b.mark(id);
        }
    });
    if (b.stopped() || (seen[0] && seen[1])) return;
    b.reportMissing();
    b.mark(id);
}


// Adds one entry to the list of the enclosing element. Entries beyond kNrtRelatedToMax are skipped
// without a finding.
void openRelatedTo(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* list = static_cast<MetaLL*>(parent);
    if (!list || b.counter(id) >= kNrtRelatedToMax) return;
    RelatedTo* r = nullptr;
    // Using the current size as the position appends, so document order is kept and the new entry
    // is the last one, which the removal below depends on.
    if (nrtAllocRelatedTo(list, metaLLGetSize(list), &r) != META_OK) {
        b.reportMissing();
        return;
    }
    *r = RelatedTo{};
    bool umid = false;
    readAttributes(b, atts, NS_NRT, {"umid", "file", "rel"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            umid = true;
            // A malformed UMID is reported but counts as given, so the entry stays in the list
            // even without a file name.
            if (!hexToBin(a, r->umid, 32)) b.report(META_E_INVLD_VALUE);
        } else if (!(which == 1 ? copyText(r->file, room(r->file), a) : copyText(r->rel, room(r->rel), a))) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            b.mark(id);
        }
    });
    if (b.stopped()) return;
    // A related file may be named by its name alone.
    if (!umid && !r->file[0]) {
        // Size minus 1 is the entry appended above, since nothing else was added in between.
        // *record is not set on this path, so nothing refers to the freed entry.
        metaLLDelete(list, metaLLGetSize(list) - 1, xmlMemFree);
        b.reportMissing();
        return;
    }
    *record = r;
}

// A marked element drops the block it filled.
template <class T, T* NrtMeta::*Field>
void closeBlock(NrtMetaBuilder& b, std::int32_t id, void*) {
    // Making the field a template argument gives each block its own plain function, which fits the
    // close slot of a handler without further data.
    if (b.invalid(id)) nrtelem::freeBlock(b.meta()->*Field);
}

// Alias is looked up in the NS_LIB namespace although its parent belongs to NS_NRT; RelatedTo
// shares its parent's namespace.
constexpr NrtChildCase kTitleChildren[] = {{"Alias", NS_LIB, NRT_ID_ALIAS}};
constexpr NrtChildCase kRelevantChildren[] = {{"RelatedTo", NS_NRT, NRT_ID_RELATED_TO}};

const NrtElementHandler kTarget{nullptr, 0, true, openTarget, nullptr, nullptr};
const NrtElementHandler kDuration{nullptr, 0, true, openDuration, nullptr, nullptr};
const NrtElementHandler kCreationDate{nullptr, 0, true, openDate, nullptr, closeCreationDate};
// Shares openDate with the creation date and differs in the close step: a bad date here costs only
// this block.
const NrtElementHandler kLastUpdate{nullptr, 0, true, openDate, nullptr, closeBlock<char, &NrtMeta::lastUpdateElement>};
const NrtElementHandler kUbit{nullptr, 0, true, openUbit, nullptr, closeBlock<std::uint8_t, &NrtMeta::typicalUbit>};
const NrtElementHandler kKeyFrame{nullptr, 0, true, openKeyFrame, nullptr, closeBlock<std::uint32_t, &NrtMeta::keyFrame>};
const NrtElementHandler kCreator{nullptr, 0, true, openCreator, nullptr, nullptr};
const NrtElementHandler kTitle{kTitleChildren, 1, true, openTitle, nullptr, closeTitle};
// Alias and Description are the only two handlers here with a text step, which is why only they
// use the builder's textLength slots.
const NrtElementHandler kAlias{nullptr, 0, true, openAlias, aliasText, nullptr};
const NrtElementHandler kDescription{nullptr, 0, false, openDescription, descriptionText, closeDescription};
const NrtElementHandler kOriginal{nullptr, 0, true, openOriginal, nullptr, nullptr};
const NrtElementHandler kStereo{nullptr, 0, true, openStereo, nullptr, closeBlock<Stereoscopic3D, &NrtMeta::stereoscopic3D>};
const NrtElementHandler kPlanning{nullptr, 0, true, openPlanning, nullptr, closeBlock<PlanningMetadataRef, &NrtMeta::planningMetadataRef>};
const NrtElementHandler kRelevant{kRelevantChildren, 1, false, nullptr, nullptr, nullptr};
const NrtElementHandler kRelatedTo{nullptr, 0, true, openRelatedTo, nullptr, nullptr};
}  // namespace

// Writes only the slots listed and leaves the rest of the table as it found it. A new element
// needs an entry here and, if it is nested, one in its parent's child list.
void nrtAddDescriptiveHandlers(NrtHandlerTable& t) {
    t.byId[NRT_ID_TARGET_MATERIAL] = &kTarget;
    t.byId[NRT_ID_DURATION] = &kDuration;
    t.byId[NRT_ID_CREATION_DATE] = &kCreationDate;
    t.byId[NRT_ID_LAST_UPDATE] = &kLastUpdate;
    t.byId[NRT_ID_TYPICAL_UBIT] = &kUbit;
    t.byId[NRT_ID_KEY_FRAME] = &kKeyFrame;
    t.byId[NRT_ID_CREATOR] = &kCreator;
    t.byId[NRT_ID_TITLE] = &kTitle;
    t.byId[NRT_ID_ALIAS] = &kAlias;
    t.byId[NRT_ID_DESCRIPTION] = &kDescription;
    t.byId[NRT_ID_ORIGINAL_MATERIAL] = &kOriginal;
    t.byId[NRT_ID_STEREOSCOPIC] = &kStereo;
    t.byId[NRT_ID_PLANNING_REF] = &kPlanning;
    t.byId[NRT_ID_RELEVANT_FILES] = &kRelevant;
    t.byId[NRT_ID_RELATED_TO] = &kRelatedTo;
}
