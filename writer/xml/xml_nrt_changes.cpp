// The change tables of a NonRealTimeMeta document: LTC, the four body-UMID tables and the KLV
// packets, read into the record's change tables.

#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/xml/xml_nrt_builder.h"

namespace {

// ---- conversions ----

// Exactly 2 * count hexadecimal digits into count bytes.
bool hexToBytes(const char* text, std::int32_t length, std::uint8_t* out, std::int32_t count) {
    // The length test runs first, so the converter is called only when the text has the digits it
    // will be asked for; 4 bytes need exactly 8 characters.
    return length == 2 * count && metaHexStrToBin(text, count, out) == 0;
}

// The two failures are kept apart because callers answer them differently: the frameCount of an
// LTC entry stops the parse on Trailing, but is only reported and marked on OutOfRange.
enum class Number { Ok, OutOfRange, Trailing };

// Decimal digits to an unsigned 32-bit number; no digits or anything after them is Trailing.
Number decimal(const char* text, std::int32_t length, std::uint32_t* out) {
    std::uint64_t v = 0;
    std::int32_t i = 0;
    bool over = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Pinning v at 4294967296 keeps the next multiplication far inside 64 bits, so a digit
        // string of any length cannot wrap back into range. 4294967295 still passes; 4294967296
        // sets over.
        if (v > 0xFFFFFFFFull) {
            over = true;
            v = 0xFFFFFFFFull + 1;
        }
    }
    // Tested before the range, so an oversized number followed by a letter is Trailing. On either
    // failure *out keeps its previous value, which callers rely on when they read straight into an
    // entry.
    if (i == 0 || i != length) return Number::Trailing;
    if (over) return Number::OutOfRange;
    *out = static_cast<std::uint32_t>(v);
    return Number::Ok;
}


// Compared with the codes the keyword lookups return. 0 is reserved for a text the lookup does not
// know.
constexpr std::uint32_t kLtcEnd = 3;
constexpr std::uint32_t kStatusNone = 1;
constexpr std::uint32_t kStatusStart = 2;

// Size of a BER length field and the value it announces; 0 when it cannot be read.
std::uint32_t berTotal(const std::uint8_t* bytes, std::uint32_t available) {
    if (available == 0) return 0;
    const std::int32_t total = metaGetKlvBerLen(bytes, static_cast<std::int32_t>(available), nullptr);
    // Unreadable lengths become 0, which readLengthValue can never mistake for a match because it
    // compares with a byte count of at least 1.
    return total > 0 ? static_cast<std::uint32_t>(total) : 0;
}

// A table without a rate of its own is read as 30.
bool ltcValid(std::uint32_t rate, std::uint32_t value) {
    // The value is a parameter taken by copy, so the pointer given to the checker refers to the
    // local copy and not to the entry.
    const std::int32_t r = rate == 24 || rate == 25 ? static_cast<std::int32_t>(rate) : 30;
    return metaChkLtcValue(r, &value) == META_OK;
}

// ---- tables ----

const NrtChildCase kLtcChildren[] = {{"LtcChange", NS_NRT, NRT_ID_LTC_CHANGE}};
const NrtChildCase kBasicChildren[] = {{"BodyUmidBasicChange", NS_NRT, NRT_ID_BASIC_CHANGE}};
const NrtChildCase kWhenChildren[] = {{"BodyUmidWhenChange", NS_NRT, NRT_ID_WHEN_CHANGE}};
const NrtChildCase kWhereChildren[] = {{"BodyUmidWhereChange", NS_NRT, NRT_ID_WHERE_CHANGE}};
const NrtChildCase kWhoChildren[] = {{"BodyUmidWhoChange", NS_NRT, NRT_ID_WHO_CHANGE}};
const NrtChildCase kKlvChildren[] = {{"KlvPacket", NS_NRT, NRT_ID_KLV_PACKET}};

// Takes tcFps and halfStep from the table element. tcFps is mandatory because openLtcChange checks
// each timecode against it, so a missing or unusable rate ends the parse here, before an entry is
// read.
void openLtcTable(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void** record) {
    auto* table = static_cast<LtcChangeTable*>(*record);
    if (!table) return;
    bool haveRate = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (NrtMetaBuilder::named(a, "tcFps")) {
            std::uint32_t rate = 0;
            const Number r = decimal(a.value, a.valueLength, &rate);
            if (r == Number::Ok && (rate == 24 || rate == 25 || rate == 30)) {
                table->tcFps = rate;
                haveRate = true;
                continue;
            }
            // Characters after a valid rate are a plain fault; another number may be a newer rate.
            bool validPrefix = false;
            // The length must exceed 2, so both compared bytes exist and something follows them.
            // "25x" is therefore a plain fault, while "50" is a clean number outside the known set
            // and may be blamed on a newer version.
            for (const char* known : {"24", "25", "30"})
                if (a.valueLength > 2 && std::memcmp(a.value, known, 2) == 0) validPrefix = true;
            if (r == Number::OutOfRange || (r == Number::Trailing && validPrefix))
                b.report(META_E_INVLD_VALUE);
            else
                b.reportOrNewer(META_E_INVLD_VALUE);
            b.stop();
            return;
        }
        if (NrtMetaBuilder::named(a, "halfStep")) {
            const std::int32_t v = metaStrToBool(a.value, a.valueLength);
            // The lookup's 1 or 2 is stored as it is; any other result means the text was not
            // recognised.
            if (v == 1 || v == 2) {
                table->halfStep = static_cast<std::uint32_t>(v);
                continue;
            }
            // In a class 2 document an unknown halfStep is reported softly and skipped, leaving
            // the field as it was. In other documents the same text stops the parse.
            if (b.versionClass() == 2) {
                b.reportSoftly(META_E_NEWER);
            } else {
                b.reportSoftly(META_E_INVLD_VALUE);
                b.stop();
                return;
            }
            continue;
        }
        b.otherAttribute(a);
    }
    if (!haveRate) {
        b.reportMissing();
        b.stop();
    }
}

// The attributes every entry has: frameCount, value and status, as texts.
struct EntryTexts {
    // The flags tell an absent attribute from an empty one. value is filled for LTC and body-UMID
    // entries, key and lengthValue only for KLV packets.
    NrtAttribute frameCount, value, status, key, lengthValue;
    bool haveFrameCount, haveValue, haveStatus, haveKey, haveLengthValue;
};

// A status text's code in its table; 0 when the text is not one of them.
std::uint32_t statusCode(std::int32_t (*lookup)(const char*, std::int32_t), const NrtAttribute& a) {
    return static_cast<std::uint32_t>(lookup(a.value, a.valueLength));
}

// False when the parse stopped on a name that cannot be split.
bool readEntryTexts(NrtMetaBuilder& b, const AttributeList& atts, bool klv, EntryTexts* t) {
    *t = EntryTexts{};
    // Texts are only collected here and judged by the caller afterwards, so the order of
    // attributes in the element does not matter. A name that belongs to the other kind of entry,
    // such as key outside a KLV packet, goes to otherAttribute.
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return false;
        if (NrtMetaBuilder::named(a, "frameCount")) {
            t->frameCount = a;
            t->haveFrameCount = true;
        } else if (NrtMetaBuilder::named(a, "status")) {
            t->status = a;
            t->haveStatus = true;
        } else if (!klv && NrtMetaBuilder::named(a, "value")) {
            t->value = a;
            t->haveValue = true;
        } else if (klv && NrtMetaBuilder::named(a, "key")) {
            t->key = a;
            t->haveKey = true;
        } else if (klv && NrtMetaBuilder::named(a, "lengthValue")) {
            t->lengthValue = a;
            t->haveLengthValue = true;
        } else {
            b.otherAttribute(a);
        }
    }
    return true;
}

// An entry beyond the limit is counted but not taken.
bool withinLimit(NrtMetaBuilder& b, std::int32_t id) {
    // While an entry is being opened the counter does not yet include it: with a limit of 10,
    // counters 0 to 9 pass and the eleventh entry only draws a warning.
    if (b.counter(id) <= b.entryLimit() - 1) return true;
    b.warn(META_E_EQUIP_LMT_DATA);
    return false;
}

// Appends one timecode entry behind the last one and checks it against its predecessor and the
// table's rate. Most faults stop the whole parse; a frameCount out of range and an unknown status
// are only reported and marked, and reading goes on.
void openLtcChange(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parentRecord, void** record) {
    auto* table = static_cast<LtcChangeTable*>(parentRecord);
    if (!table || !withinLimit(b, id)) return;
    LtcChange* e = nullptr;
    if (nrtAllocLtcChg(table, b.last().ltc, &e) != META_OK) {
        b.reportOutOfMemory();
        return;
    }
    *record = e;
    // The predecessor is saved before the builder moves on to the new entry, because the order
    // check further down needs both.
    LtcChange* previous = b.last().ltc;
    b.last().ltc = e;
    EntryTexts t;
    if (!readEntryTexts(b, atts, false, &t)) return;
    if (!t.haveFrameCount || !t.haveValue || !t.haveStatus) {
        b.reportMissing();
        b.stop();
        return;
    }
    const Number n = decimal(t.frameCount.value, t.frameCount.valueLength, &e->frameCount);
    if (n == Number::Trailing) {
        b.report(META_E_INVLD_VALUE);
        b.stop();
        return;
    }
    // Frame counts end at 2147483647. A number from 2147483648 to 4294967295 has already been
    // stored by decimal, whereas a larger one leaves the field as allocated.
    if (n == Number::OutOfRange || e->frameCount >= 0x80000000u) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
    }
    // Another length could be a newer notation, so it may be reported as such; eight characters
    // that are not all hexadecimal are a plain fault below.
    if (t.value.valueLength != 8) {
        b.reportOrNewer(META_E_INVLD_VALUE);
        b.stop();
        return;
    }
    std::uint8_t word[4];
    if (!hexToBytes(t.value.value, 8, word, 4)) {
        b.report(META_E_INVLD_VALUE);
        b.stop();
        return;
    }
    // The first digit pair becomes the highest byte, independent of the machine's byte order:
    // "01020304" gives 0x01020304.
    e->value = std::uint32_t(word[0]) << 24 | std::uint32_t(word[1]) << 16 | std::uint32_t(word[2]) << 8 | word[3];
    e->status = statusCode(metaStrToLtcChgStatus, t.status);
    if (e->status == 0) {
        b.reportOrNewer(META_E_INVLD_VALUE);
        b.mark(id);
    }
    // The first entry has to describe frame 0. Only an end entry may stand first at a later frame.
    if (b.counter(id) == 0 && e->frameCount != 0 && e->status != kLtcEnd) {
        b.report(META_E_INVLD_VALUE);
        b.stop();
        return;
    }
    // Frames must rise strictly, so two entries at frame 40 are refused just like 40 followed by
    // 30.
    if (previous && e->frameCount <= previous->frameCount) {
        b.report(META_E_INVLD_VALUE);
        b.stop();
        return;
    }
    if (!ltcValid(table->tcFps, e->value)) {
        b.reportOrNewer(META_E_INVLD_VALUE);
        b.stop();
    }
}

// Checks the finished list: it needs at least one entry, and the last must be an end entry on the
// clip's final frame. With a duration of 100 that is frame 99, so the duration has to be in the
// record before this table closes.
void closeLtcTable(NrtMetaBuilder& b, std::int32_t, void*) {
    const LtcChangeTable& table = b.meta()->ltcChangeTable;
    if (b.counter(NRT_ID_LTC_CHANGE) == 0 || !table.last) {
        b.reportKeepingNewer(META_E_INVLD_ELM_N);
        b.stop();
        return;
    }
    if (table.last->status == kLtcEnd) {
        if (table.last->frameCount != b.meta()->duration - 1u) {
            b.report(META_E_INVLD_VALUE);
            b.stop();
        }
        return;
    }
    // A list that finishes with another status also ends the parse, though it may be reported as
    // coming from a newer version.
    b.reportOrNewer(META_E_INVLD_VALUE);
    b.stop();
}

// frameCount of a body-UMID or KLV entry: not past the clip's last frame.
void readBoundedFrameCount(NrtMetaBuilder& b, std::int32_t id, const NrtAttribute& a, std::uint32_t* out) {
    // The number goes into a local first, so a refused text leaves the entry's frameCount as
    // allocated. With a duration of 100 the highest frame is 99; a duration of 0 wraps the bound
    // to the largest 32-bit number.
    std::uint32_t v = 0;
    if (decimal(a.value, a.valueLength, &v) != Number::Ok || v > b.meta()->duration - 1u) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
        return;
    }
    *out = v;
}

// Frames must rise strictly here too, but a violation only marks the entry instead of stopping the
// parse. KLV packets have their own, looser check, which lets two packets share a frame.
template <class E>
void checkUmidOrder(NrtMetaBuilder& b, std::int32_t id, E* previous, E* e) {
    if (previous && e->frameCount <= previous->frameCount) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
    }
}

// Returns a reference to the builder's own pointer, so openUmidChange can both read the previous
// entry and advance to the new one through it.
template <class E>
E*& lastOf(NrtLastEntries& last, std::int32_t id);
template <>
BodyUmidBasicChange*& lastOf(NrtLastEntries& last, std::int32_t) {
    return last.basic;
}
template <>
BodyUmidWhenChange*& lastOf(NrtLastEntries& last, std::int32_t) {
    return last.when;
}
template <>
BodyUmidWreWhoChange*& lastOf(NrtLastEntries& last, std::int32_t id) {
    // Where and who entries share one type, so the type alone cannot pick the list and the id has
    // to decide.
    return id == NRT_ID_WHERE_CHANGE ? last.where : last.who;
}

// Maps the entry type to its allocator, so that openUmidChange can be written once for all four
// body-UMID tables.
template <class E>
std::int32_t allocEntry(NrtChgTable* table, E* after, E** out, std::int32_t id);
template <>
std::int32_t allocEntry(NrtChgTable* table, BodyUmidBasicChange* after, BodyUmidBasicChange** out, std::int32_t) {
    return nrtAllocUBasicChg(table, after, out);
}
template <>
std::int32_t allocEntry(NrtChgTable* table, BodyUmidWhenChange* after, BodyUmidWhenChange** out, std::int32_t) {
    return nrtAllocUWhenChg(table, after, out);
}
template <>
std::int32_t allocEntry(NrtChgTable* table, BodyUmidWreWhoChange* after, BodyUmidWreWhoChange** out,
                        std::int32_t id) {
    // The last argument tells the shared allocator which of the two kinds is meant: 2 for where, 1
    // for who.
    return nrtAllocUWreWhoChg(table, after, out, id == NRT_ID_WHERE_CHANGE ? 2u : 1u);
}

// Reads one entry of any body-UMID table; E is the entry type and ValueSize the number of value
// bytes. After allocation, bad content only marks the entry, so several findings can come from one
// element.
template <class E, int ValueSize>
void openUmidChange(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parentRecord,
                    void** record) {
    auto* table = static_cast<NrtChgTable*>(parentRecord);
    if (!table || !withinLimit(b, id)) return;
    E*& last = lastOf<E>(b.last(), id);
    // last is a reference and is overwritten a few lines below, so the predecessor must be copied
    // out now for the order check at the end.
    E* previous = last;
    E* e = nullptr;
    if (allocEntry(table, previous, &e, id) != META_OK) {
        b.reportOutOfMemory();
        return;
    }
    *record = e;
    last = e;
    EntryTexts t;
    if (!readEntryTexts(b, atts, false, &t)) return;
    const bool when = id == NRT_ID_WHEN_CHANGE;
    if (t.haveStatus) {
        // When entries have a status vocabulary of their own; the other three tables share one.
        e->status = when ? statusCode(metaStrToUWhenChgStatus, t.status)
                         : statusCode(metaStrToUmidChgStatus, t.status);
        if (e->status == 0) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            b.mark(id);
        }
    }
    // The serializer leaves out a value that starts with FFh bytes; without one, any known status
    // reads as that all-FFh value, so that what it writes reads back whole.
    const bool valueOptional = e->status != 0;
    // An absent value counts as missing only if the status is absent or unknown as well.
    if (!t.haveFrameCount || !t.haveStatus || (!t.haveValue && !valueOptional)) {
        b.reportMissing();
        b.mark(id);
    }
    if (t.haveFrameCount) readBoundedFrameCount(b, id, t.frameCount, &e->frameCount);
    if (t.haveValue) {
        // The digit count must match the template size exactly: 64 digits for 32 bytes, 16 for 8,
        // 24 for 12.
        if (!hexToBytes(t.value.value, t.value.valueLength, e->value, ValueSize)) {
            b.report(META_E_INVLD_VALUE);
            b.mark(id);
        }
    } else if (e->status != kStatusNone && valueOptional) {
        // An entry whose status is none keeps the value bytes it was allocated with. A missing
        // value under an unknown status was already reported above and is not filled in.
        std::memset(e->value, 0xFF, ValueSize);
    }
    checkUmidOrder(b, id, previous, e);
}

// lengthValue: BER length then value, stored with a one-byte length. Returns false when the
// packet is invalid; *stored false when the value was too long to keep.
bool readLengthValue(NrtMetaBuilder& b, const NrtAttribute& a, KlvPacket* e) {
    constexpr std::int32_t kMaxText = 1000;
    // The cap keeps the converted bytes within the 500-byte stack buffer, and the parity test
    // makes the halving below exact.
    if (a.valueLength > kMaxText || a.valueLength % 2 != 0 || a.valueLength == 0) return false;
    std::uint8_t bytes[kMaxText / 2];
    const std::int32_t n = a.valueLength / 2;
    if (!hexToBytes(a.value, a.valueLength, bytes, n)) return false;
    const std::uint32_t total = berTotal(bytes, static_cast<std::uint32_t>(n));
    // The announced length must use up the text exactly; missing bytes and bytes left over both
    // make the packet invalid.
    if (total != static_cast<std::uint32_t>(n)) return false;
    // A first byte below 80h is the length itself; otherwise its low 7 bits count the length bytes
    // that follow. For 81 05 and five value bytes, n and total are 7, field is 2 and length is 5.
    const std::uint32_t field = bytes[0] < 0x80 ? 1u : 1u + (bytes[0] & 0x7Fu);
    const std::uint32_t length = total - field;
    // Above 236 bytes the packet is invalid. From 128 to 236 it is accepted, but its value is
    // dropped with a warning, because the single length byte stored here is used only up to 127.
    if (length > 236) return false;
    if (length >= 128) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return true;
    }
    // The block holds the length byte, the value and one byte more. e->length counts only the
    // first two, so a 5-byte value is recorded as 6.
    auto* value = static_cast<std::uint8_t*>(metaAllocZero(length + 2));
    if (!value) {
        b.reportOutOfMemory();
        return true;
    }
    value[0] = static_cast<std::uint8_t>(length);
    std::memcpy(value + 1, bytes + field, length);
    e->value = value;
    e->length = length + 1;
    return true;
}

// Reads one packet, marks it when something is wrong, then either turns it into the end of a
// running packet or leaves it for closeKlvPacket to remove. The repair must come after all
// attribute checks, since it looks at the mark they leave.
void openKlvPacket(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parentRecord,
                   void** record) {
    auto* table = static_cast<NrtChgTable*>(parentRecord);
    if (!table || !withinLimit(b, id)) return;
    NrtLastEntries& last = b.last();
    KlvPacket* previous = last.klv;
    KlvPacket* e = nullptr;
    if (nrtAllocKlvChg(table, previous, &e) != META_OK) {
        b.reportOutOfMemory();
        return;
    }
    *record = e;
    // closeKlvPacket needs this predecessor to unlink the entry and to step the builder back.
    last.klvBefore = previous;
    last.klv = e;
    EntryTexts t;
    if (!readEntryTexts(b, atts, true, &t)) return;
    if (t.haveStatus) {
        e->status = statusCode(metaStrToKlvChgStatus, t.status);
        if (e->status == 0) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            b.mark(id);
        }
    }
    // A packet with status none only closes an earlier start, so it carries neither key nor
    // lengthValue.
    const bool bare = e->status == kStatusNone;
    if (!t.haveFrameCount || !t.haveStatus || (!bare && (!t.haveKey || !t.haveLengthValue))) {
        b.reportMissing();
        b.mark(id);
    }
    if (t.haveFrameCount) readBoundedFrameCount(b, id, t.frameCount, &e->frameCount);
    if (t.haveKey) {
        const std::int32_t n = t.key.valueLength;
        // Up to 16 bytes are accepted. A shorter key fills the front of the field and the rest
        // stays as allocated.
        if (n > 32 || n % 2 != 0 || !hexToBytes(t.key.value, n, e->key, n / 2)) {
            b.report(META_E_INVLD_VALUE);
            b.mark(id);
        }
    }
    if (t.haveLengthValue && !readLengthValue(b, t.lengthValue, e)) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
    }
    if (b.stopped()) return;
    // Equal frames are allowed. Resetting the frame to 0 keeps an out-of-order packet away from
    // the repair below, so it stays marked and is removed on closing.
    if (previous && e->frameCount < previous->frameCount) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
        e->frameCount = 0;
    }
    // A broken entry right after a start ends that packet.
    if (b.invalid(id) && e->frameCount != 0 && previous && previous->status == kStatusStart) {
        b.unmark(id);
        e->status = kStatusNone;
        std::memset(e->key, 0, sizeof e->key);
        if (e->value) xmlMemFree(e->value);
        e->value = nullptr;
        e->length = 0;
    }
    // Run after the repair, which yields a none entry that passes. A none entry that comes first,
    // or after anything but a start, closes nothing and is marked for removal.
    if (e->status == kStatusNone && !(previous && previous->status == kStatusStart)) {
        b.report(META_E_INVLD_VALUE);
        b.mark(id);
    }
}

// Removes a marked packet from the list and makes its predecessor the last entry again, so the
// next packet is checked against one that was kept. klvBefore reaches back a single step only, so
// it is cleared until the next packet sets it.
void closeKlvPacket(NrtMetaBuilder& b, std::int32_t id, void* record) {
    if (!b.invalid(id)) return;
    auto* e = static_cast<KlvPacket*>(record);
    NrtLastEntries& last = b.last();
    nrtFreeKlvChg(b.meta()->klvPacketTable, last.klv == e ? last.klvBefore : nullptr, e);
    if (last.klv == e) last.klv = last.klvBefore;
    last.klvBefore = nullptr;
}

// Relies on each entry's id directly following the id of its table; renumbering the ids without
// keeping those pairs would make closeChgTable count the wrong element.
std::int32_t entryOf(std::int32_t tableId) { return tableId + 1; }

// Shared by the four body-UMID tables and the KLV table. An empty table is marked and thereby
// freed below; one with too many entries is only reported and keeps those that were taken.
void closeChgTable(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* table = static_cast<NrtChgTable*>(record);
    const std::int32_t entries = b.counter(entryOf(id));
    if (entries == 0) {
        b.reportKeepingNewer(META_E_INVLD_ELM_N);
        b.mark(id);
    } else if (entries > b.entryLimit()) {
        b.report(META_E_INVLD_ELM_N);
    }
    if (b.invalid(id) && table) {
        nrtFreeChgTable(b.meta(), table);
        // Follows the free because the builder's last-entry pointers referred to entries of that
        // table.
        b.forgetEntries(id);
    }
}

// Fields in order: child list, number of children, whether the open step reads attributes, then
// the open, text and close steps. A null step means there is nothing to do at that point.
const NrtElementHandler kLtcTable = {kLtcChildren, 1, true, openLtcTable, nullptr, closeLtcTable};
const NrtElementHandler kLtcChange = {nullptr, 0, true, openLtcChange, nullptr, nullptr};
const NrtElementHandler kBasicTable = {kBasicChildren, 1, false, nullptr, nullptr, closeChgTable};
const NrtElementHandler kWhenTable = {kWhenChildren, 1, false, nullptr, nullptr, closeChgTable};
const NrtElementHandler kWhereTable = {kWhereChildren, 1, false, nullptr, nullptr, closeChgTable};
const NrtElementHandler kWhoTable = {kWhoChildren, 1, false, nullptr, nullptr, closeChgTable};
const NrtElementHandler kKlvTable = {kKlvChildren, 1, false, nullptr, nullptr, closeChgTable};
const NrtElementHandler kBasicChange = {nullptr, 0, true, openUmidChange<BodyUmidBasicChange, 32>, nullptr, nullptr};
const NrtElementHandler kWhenChange = {nullptr, 0, true, openUmidChange<BodyUmidWhenChange, 8>, nullptr, nullptr};
// Where and who share this handler; the id passed to the open step selects the list and the
// allocator argument.
const NrtElementHandler kWreWhoChange = {nullptr, 0, true, openUmidChange<BodyUmidWreWhoChange, 12>, nullptr,
                                         nullptr};
const NrtElementHandler kKlvPacket = {nullptr, 0, true, openKlvPacket, nullptr, closeKlvPacket};

}  // namespace

// Stores addresses of constants that live as long as the program, so the table owns nothing. The
// ids used here must be the ones named in the child lists, since those lead from a table to its
// entry handler.
void nrtAddChangeTableHandlers(NrtHandlerTable& table) {
    table.byId[NRT_ID_LTC_TABLE] = &kLtcTable;
    table.byId[NRT_ID_LTC_CHANGE] = &kLtcChange;
    table.byId[NRT_ID_BASIC_TABLE] = &kBasicTable;
    table.byId[NRT_ID_BASIC_CHANGE] = &kBasicChange;
    table.byId[NRT_ID_WHEN_TABLE] = &kWhenTable;
    table.byId[NRT_ID_WHEN_CHANGE] = &kWhenChange;
    table.byId[NRT_ID_WHERE_TABLE] = &kWhereTable;
    table.byId[NRT_ID_WHERE_CHANGE] = &kWreWhoChange;
    table.byId[NRT_ID_WHO_TABLE] = &kWhoTable;
    table.byId[NRT_ID_WHO_CHANGE] = &kWreWhoChange;
    table.byId[NRT_ID_KLV_TABLE] = &kKlvTable;
    table.byId[NRT_ID_KLV_PACKET] = &kKlvPacket;
}
