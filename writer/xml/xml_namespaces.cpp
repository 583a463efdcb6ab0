/*
 * Turns namespace URIs into numeric ids and versions, keeps the declarations in scope in a table
 * owned by the caller, and resolves qualified names against that table. For an element, its
 * attributes are scanned first, which appends entries marked with its depth; then names are
 * resolved, newest entry first; and when the element closes, its entries are dropped from the end.
 * The table therefore works as a stack, and its order by depth is what makes both shadowing and
 * dropping correct. Strings come with explicit lengths and need no terminator.
 */
#include "writer/xml/xml_namespaces.h"

#include <cstring>
#include <string>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_log.h"
#include "writer/xml/xml_builder_status.h"
#include "writer/xml/xml_parser.h"

namespace {

// These are matched byte for byte, so unusual spellings such as nrtExtention are part of what
// documents must contain.
constexpr char kLibUri[] = "urn:schemas-lumbraMedia:lib";
constexpr char kExtensionUri[] = "urn:schemas-velk-com:pro:nrtExtention:2003";
constexpr char kXsiUri[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kCdlUri[] = "urn:ASC:CDL";
constexpr char kEdlUri[] = "urn:schemas-lumbraMedia:edl";
constexpr char kPlanningUri[] = "http://xmlns.velk.com/pro/metadata/planningmetadata";
constexpr char kMediaProfileUri[] = "http://xmlns.velk.com/pro/metadata/mediaprofile";

// One row of kTypeUris, which is indexed by the document type itself; row 0 is a filler because
// types start at 1. A null uri means the type has no simple vocabulary here and is either handled
// in the switch of metaNsIdentifyNamespace or has none of its own.
struct TypeUri {
    const char* uri;
    std::int32_t id;
    bool storesZero;  // without a suffix the version becomes 0
};

// The one vocabulary of each document type 1..12 (edit lists, take and clip info are special).
const TypeUri kTypeUris[13] = {
    {nullptr, 0, false},
    {"urn:schemas-lumbraMedia:nonRealTimeMeta", 3, false},
    {"urn:schemas-lumbraMedia:index", 4, false},
    {"urn:schemas-lumbraMedia:discMeta", 5, true},
    {"urn:schemas-lumbraMedia:discinfo", 6, false},
    {nullptr, 0, false},  // edit list
    {"urn:schemas-lumbraMedia:aliasList", 9, false},
    {nullptr, 0, false},  // planning metadata
    {"urn:schemas-lumbraMedia:cueupinfo", 11, false},
    {kMediaProfileUri, 12, false},
    {nullptr, 0, false},  // take info
    {nullptr, 0, false},  // clip info
    {nullptr, 0, false},  // library namespace only
};

constexpr std::int32_t len(const char* s) { return static_cast<std::int32_t>(std::char_traits<char>::length(s)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(const char* text, std::int32_t length, const char* prefix, std::int32_t p) {
    // The length is tested first, so memcmp never reads past the end of text.
    return length >= p && std::memcmp(text, prefix, static_cast<std::size_t>(p)) == 0;
}

// A URI that is prefix plus an optional version suffix: its id, or 0.
std::int32_t withSuffix(const char* uri, std::int32_t length, const char* prefix, std::int32_t id, bool storesZero,
                        std::int32_t* version) {
    const std::int32_t p = len(prefix);
    if (!startsWith(uri, length, prefix, p)) return 0;
    std::int32_t v = 0;
    const std::int32_t s = metaNsParseVersionSuffix(uri + p, length - p, &v);
    // The suffix must reach exactly to the end of the URI. For "...:index" followed by "X" the
    // parser returns 0, the length is one more than p, and the URI is refused.
    if (s < 0 || length != p + s) return 0;
    // Without a suffix and without storesZero the caller's version stays untouched; scan relies on
    // this to supply its own default.
    if (s > 0)
        *version = v;
    else if (storesZero)
        *version = 0;
    return id;
}

// "urn:...:edl", a suffix, then word: the take-info and clip-info forms need a nine-byte suffix.
std::int32_t edlWithWord(const char* uri, std::int32_t length, const char* word, std::int32_t id, bool suffixRequired,
                         std::int32_t* version) {
    const std::int32_t p = len(kEdlUri);
    if (!startsWith(uri, length, kEdlUri, p)) return 0;
    std::int32_t v = 0;
    const std::int32_t s = metaNsParseVersionSuffix(uri + p, length - p, &v);
    // Nine bytes means a suffix such as ":ver.2.00"; ":ver.2.0" has eight and is refused when the
    // suffix is required.
    if (s < 0 || (suffixRequired && s != 9)) return 0;
    const std::int32_t w = len(word);
    // Comparing the total length first keeps memcmp inside the URI and also rules out anything
    // after the word.
    if (length != p + s + w || std::memcmp(uri + p + s, word, static_cast<std::size_t>(w)) != 0) return 0;
    if (s > 0) *version = v;
    return id;
}

// A missing string or one without data becomes an empty text of length 0, so callers can test the
// length without checking for null.
std::int32_t attributeText(const XMLString* s, const char** text) {
    if (!s || !s->data()) {
        *text = "";
        return 0;
    }
    *text = s->data();
    return static_cast<std::int32_t>(s->length());
}

// Common worker of both public scans. It returns the number of entries added, or a negative value
// for a missing argument. A declaration that cannot be used is skipped and the loop goes on, so
// status holds the last problem met and may be set even when entries were added.
std::int32_t scan(std::int32_t docType, std::int32_t depth, const AttributeList* atts, std::int32_t count,
                  std::int32_t* status, MetaNsTable* table, std::int32_t* docVersion, std::int32_t* libVersion) {
    if (!status) return -1;
    *status = 0;
    if (!atts) return -2;
    if (!table || !docVersion) return -2;
    const std::int32_t kind = docType - 1;
    // The version assumed for a URI without a suffix: 0 when the caller also asks for the library
    // version, 100 otherwise.
    const std::int32_t start = libVersion ? 0 : 100;
    std::int32_t entered = 0;
    if (count > atts->getLength()) count = atts->getLength();
    for (std::int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        const std::int32_t n = attributeText(atts->getName(i), &name);
        // Cheap filter before the comparisons, as "xmlns" is the shortest name of interest. A bare
        // "xmlns:" or a name like "xmlnsfoo" passes it but matches neither form below.
        if (n < 5 || name[0] != 'x') continue;
        std::int32_t prefixLength;
        if (n == 5 && std::memcmp(name, "xmlns", 5) == 0)
            prefixLength = 0;
        else if (n > 6 && std::memcmp(name, "xmlns:", 6) == 0)
            prefixLength = n - 6;
        else
            continue;
        // At most 31 bytes are accepted, so a stored prefix always keeps at least one zero byte
        // behind it.
        if (prefixLength >= kNsPrefixSize) {
            *status = META_E_EQUIP_LMT_DATA;
            continue;
        }
        const char* value = nullptr;
        const std::int32_t vn = attributeText(atts->getValue(i), &value);
        std::int32_t version = start;
        const std::int32_t id = metaNsIdentifyNamespace(docType, value, vn, &version);
        // An unknown URI gives 0 and an empty one a negative value. Neither is entered, so its
        // prefix does not hide an outer declaration of the same prefix.
        if (id <= 0) {
            *status = META_E_UNKNOWN_NS;
            continue;
        }
        // Versions are taken before the table's capacity is checked, so a declaration that finds
        // the table full still sets them. For the clip-info and library kinds the library id is
        // itself a main namespace, and its version goes to docVersion instead of libVersion.
        if (metaNsIsMainNamespace(id, kind) == 2)
            *docVersion = version;
        else if (libVersion && metaNsIsMainNamespace(id, NS_KIND_LIB) == 2)
            *libVersion = version;
        if (table->count >= kNsTableEntries) {
            *status = META_E_NAMESPACE;
            continue;
        }
        MetaNsEntry& e = table->entries[table->count++];
        e.depth = depth;
        e.prefixLength = prefixLength;
        std::memset(e.prefix, 0, sizeof e.prefix);
        // Skips the six bytes of "xmlns:" to reach the prefix.
        if (prefixLength) std::memcpy(e.prefix, name + 6, static_cast<std::size_t>(prefixLength));
        e.nsId = id;
        ++entered;
    }
    return entered;
}

}  // namespace

// Returns the bytes the suffix takes, 0 if there is none, or -1 for null text with a nonzero
// length. Text after the suffix is not judged here, so callers compare the returned length with
// what they have: ":ver.12.34rest" gives 10.
std::int32_t metaNsParseVersionSuffix(const char* text, std::int32_t length, std::int32_t* version) {
    if (length == 0) return 0;
    if (!text) return -1;
    if (length < 8 || std::memcmp(text, ":ver.", 5) != 0) return 0;
    // Up to three digits are read although two are the limit, so that ":ver.123.0" is recognised
    // as too long and rejected.
    std::int32_t i = 5, digits = 0;
    while (i < length && isDigit(text[i]) && digits < 3) ++i, ++digits;
    if (digits < 1 || digits > 2 || i >= length || text[i] != '.') return 0;
    ++i;
    digits = 0;
    while (i < length && isDigit(text[i]) && digits < 2) ++i, ++digits;
    if (digits < 1) return 0;
    if (version) *version = metaGetNamespaceVer(text, 5, i);
    return i;
}

// Stricter than the other suffix parser: one digit, a point and exactly two digits, with -4 for
// any other form.
std::int32_t metaNsParseCdlVersionSuffix(const char* text, std::int32_t length, std::int32_t* version) {
    if (length == 0) return 0;
    if (!text) return -1;
    if (length < 6 || text[0] != ':' || text[1] != 'v' || !isDigit(text[2]) || text[3] != '.' || !isDigit(text[4]) ||
        !isDigit(text[5]))
        return -4;
    // A third decimal is refused here; other trailing text is left for the caller's length check.
    if (length > 6 && isDigit(text[6])) return -4;
    // ":v1.10" gives 1 * 100 + 1 * 10 + 0 = 110.
    if (version) *version = (text[2] - '0') * 100 + (text[4] - '0') * 10 + (text[5] - '0');
    return 6;
}

// Tries the vocabularies accepted in every document type first, then those of the given type.
// Returns the id, 0 for a URI not known to this type, or a negative value for a bad argument.
std::int32_t metaNsIdentifyNamespace(std::int32_t docType, const char* uri, std::int32_t length,
                                     std::int32_t* version) {
    if (docType < 1 || docType > 12) return -1;
    if (!uri) return -2;
    if (length <= 0) return -3;
    std::int32_t scratch = 0;
    // Lets the helpers store a version without checking for null.
    if (!version) version = &scratch;
    if (std::int32_t id = withSuffix(uri, length, kLibUri, NS_LIB, true, version)) return id;
    if (std::int32_t id = withSuffix(uri, length, kExtensionUri, NS_EXTENSION, false, version)) return id;
    if (std::int32_t id = withSuffix(uri, length, kXsiUri, NS_XSI, false, version)) return id;
    {
        const std::int32_t p = len(kCdlUri);
        if (startsWith(uri, length, kCdlUri, p)) {
            std::int32_t v = 0;
            const std::int32_t s = metaNsParseCdlVersionSuffix(uri + p, length - p, &v);
            // A malformed suffix does not end the search here; it falls through and ends as 0,
            // since the type-specific URIs do not start with this prefix.
            if (s >= 0 && length == p + s) {
                if (s > 0) *version = v;
                return NS_CDL;
            }
        }
    }
    switch (docType) {
    case 5:
        // The two edit-list forms exclude each other: without the word this call fails on length,
        // and with it the next one does.
        if (std::int32_t id = edlWithWord(uri, length, ":editList", NS_EDL_EDITLIST, false, version)) return id;
        return withSuffix(uri, length, kEdlUri, NS_EDL, false, version);
    case 7:
        // This vocabulary has no version suffix, so only the exact URI matches and version is left
        // alone.
        return length == len(kPlanningUri) && std::memcmp(uri, kPlanningUri, static_cast<std::size_t>(length)) == 0
                   ? NS_PLANNING
                   : 0;
    case 10: return edlWithWord(uri, length, ":takeInfo", NS_EDL_TAKEINFO, true, version);
    case 11: return edlWithWord(uri, length, ":clipInfo", NS_EDL_CLIPINFO, true, version);
    default: break;
    }
    const TypeUri& t = kTypeUris[docType];
    return t.uri ? withSuffix(uri, length, t.uri, t.id, t.storesZero, version) : 0;
}

// Returns 2 for a main namespace of the kind and 1 otherwise, also for arguments out of range.
std::int32_t metaNsIsMainNamespace(std::int32_t nsId, std::int32_t kind) {
    static const std::int32_t kMain[12][3] = {{3}, {4}, {5}, {6}, {8, 7}, {9}, {10}, {11}, {12}, {13, 7}, {14, 7, 1}, {1}};
    // Short rows of kMain are filled with zeros, so ids of 0 must be turned away before the search
    // or they would match the filler.
    if (kind < 0 || kind > 11 || nsId <= 0) return 1;
    for (std::int32_t id : kMain[kind])
        if (id == nsId) return 2;
    return 1;
}

std::int32_t metaNsSupportedVersion(std::int32_t kind) { return kind == NS_KIND_LIB ? 0 : metaNamespaceVer(kind); }

std::int32_t metaNsScanXmlnsAttributes(std::int32_t docType, std::int32_t depth, const AttributeList* atts,
                                       std::int32_t count, std::int32_t* status, MetaNsTable* table,
                                       std::int32_t* docVersion) {
    return scan(docType, depth, atts, count, status, table, docVersion, nullptr);
}

std::int32_t metaNsScanXmlnsAttributesEx(std::int32_t docType, std::int32_t depth, const AttributeList* atts,
                                         std::int32_t count, std::int32_t* status, MetaNsTable* table,
                                         std::int32_t* docVersion, std::int32_t* libVersion) {
    // A null pointer would make scan behave as the plain variant, with a default of 100, so it is
    // refused here.
    if (!libVersion) return -2;
    return scan(docType, depth, atts, count, status, table, docVersion, libVersion);
}

void metaNsDropScope(MetaNsTable* table, std::int32_t depth) {
    while (table->count > 0 && table->entries[table->count - 1].depth >= depth) --table->count;
}

// Returns the position of the matching entry counted from 1, 0 when no namespace applies,
// META_E_NAMESPACE for an undeclared prefix, or a negative value for a null argument.
std::int32_t metaNsResolvePrefix(std::int32_t attributeMode, const char* name, std::int32_t length,
                                 std::int32_t* nsId, std::int32_t* prefixLength, const MetaNsTable* table) {
    if (!name) return -1;
    if (!nsId) return -2;
    if (!prefixLength) return -3;
    std::int32_t defaultEntry = -1;
    const std::int32_t count = table ? table->count : 0;
    // Runs from newest to oldest so that an inner declaration hides an outer one; the first
    // default met is likewise the innermost.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        const MetaNsEntry& e = table->entries[i];
        if (e.prefixLength == 0) {
            if (defaultEntry < 0) defaultEntry = i;
            continue;
        }
        // The strict length test keeps the colon lookup inside the name, and the colon stops
        // prefix "a" from matching "ab:c".
        if (e.prefixLength < length && name[e.prefixLength] == ':' &&
            std::memcmp(name, e.prefix, static_cast<std::size_t>(e.prefixLength)) == 0) {
            *nsId = e.nsId;
            *prefixLength = e.prefixLength;
            return i + 1;
        }
    }
    for (std::int32_t i = 0; i < length; ++i) {
        if (name[i] == ':') {
            *nsId = 0;
            *prefixLength = i;
            return META_E_NAMESPACE;
        }
    }
    *prefixLength = 0;
    // In XML a default namespace does not apply to attributes, so an unprefixed attribute gets id
    // 0.
    if (attributeMode || defaultEntry < 0) {
        *nsId = 0;
        return 0;
    }
    *nsId = table->entries[defaultEntry].nsId;
    return defaultEntry + 1;
}

const char* metaNsGetLocalName(const char* name, std::int32_t length, std::int32_t* nsId,
                               std::int32_t* localLength, std::int32_t elementNsId, const MetaNsTable* table) {
    if (!name || !nsId || !localLength || length <= 0) return nullptr;
    std::int32_t prefixLength = 0;
    // Resolves in attribute mode; a name without a prefix then takes the namespace of its element.
    // An undeclared prefix still yields the local name, with id 0.
    const std::int32_t r = metaNsResolvePrefix(1, name, length, nsId, &prefixLength, table);
    if (r < 0) return nullptr;
    if (r == 0) {
        *nsId = elementNsId;
        *localLength = length;
        return name;
    }
    // Refuses a name that ends at its colon, such as "lib:".
    if (prefixLength + 1 >= length) return nullptr;
    *localLength = length - prefixLength - 1;
    // Points into the caller's name, so it lives only as long as that does.
    return name + prefixLength + 1;
}
