/*
 * Checks, parses and formats edit-list ids and file names, and answers questions about the edit
 * lists of a volume's index. The name checks are built on helpers that read characters 2 to 5
 * directly, so a length test has to come before them. One flag in EditlistNaming decides whether a
 * text is a list name or a metadata file name. ContentsIdCache stores only a pointer and walks the
 * index's linked list on each call, so the index must outlive it; ids are compared in their
 * formatted form, such as E0001.
 */
#include "writer/metafiles/mf_editlist_names.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utf8.h>

#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

namespace {

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads t[1] to t[4] without a length check; the callers test the size first.
bool fourDigits(const std::u16string& t) {
    for (std::size_t i = 1; i < 5; ++i)
        if (!digit(t[i])) return false;
    return true;
}

// Needs a text that passed fourDigits. "E0042" gives 42, and the result lies between 0 and 9999.
std::int32_t numberOf(const std::u16string& t) {
    std::int32_t n = 0;
    for (std::size_t i = 1; i < 5; ++i) n = n * 10 + (t[i] - u'0');
    return n;
}

// A null pointer gives an empty string. The step through unsigned char keeps bytes above 0x7F from
// being sign-extended into 0xFFxx.
std::u16string fromAscii(const char* text) {
    std::u16string out;
    for (; text && *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// An alias as the index holds it (UTF-8) in the form callers give; a text that is no UTF-8
// matches nothing.
std::optional<std::u16string> fromUtf8(const char* text) {
    if (!text) return std::nullopt;
    const char* end = text + std::strlen(text);
    // Checked first because utf8to16 throws on malformed input.
    if (!utf8::is_valid(text, end)) return std::nullopt;
    std::u16string out;
    utf8::utf8to16(text, end, std::back_inserter(out));
    return out;
}

// An alias text of the user: at most 56 UTF-8 bytes, no control characters and none of the
// characters a file name may not hold.
bool isAliasName(const std::u16string& text) {
    std::size_t bytes = 0;
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F) return false;
        // strchr also matches the terminating zero, but a zero character was already refused by
        // the control test. Characters from 0x80 up are tested as 'a', so a cut-off code cannot
        // hit the list by chance.
        if (std::strchr("\\/:*?\"<>|", c < 0x80 ? static_cast<char>(c) : 'a') && c < 0x80) return false;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return !text.empty() && bytes <= 56;
}

}  // namespace

// The first character is not looked at and anything after the fifth is ignored, so "E0012M01"
// gives 12. The second character may be a sign, which leaves three digits: "E-012" gives -12.
std::int32_t parseEditlistNumber(const std::u16string& text) {
    if (text.size() < 5) return -1;
    std::size_t i = 1;
    bool negative = false;
    if (text[1] == u'+' || text[1] == u'-') {
        negative = text[1] == u'-';
        ++i;
    }
    if (i >= 5) throw ImplException(kErrConvert);
    std::int32_t n = 0;
    for (; i < 5; ++i) {
        if (!digit(text[i])) throw ImplException(kErrConvert);
        n = n * 10 + (text[i] - u'0');
    }
    return negative ? -n : n;
}

// Pads to at least four digits: 7 becomes "E0007" and 12345 becomes "E12345". The longest 32-bit
// number needs 13 bytes with its terminator, so the buffer is large enough.
std::u16string formatEditlistId(std::int32_t number) {
    char b[16];
    std::snprintf(b, sizeof b, "E%04d", number);
    return fromAscii(b);
}

// The loose form: a small e is accepted, and so is E0000 as long as no range check is asked for.
// With the check the number must be 1 to 99.
bool EditlistNaming::isIdForm(const std::u16string& t, bool rangeCheck) const {
    if (t.size() != 5 || (t[0] != u'E' && t[0] != u'e') || !fourDigits(t)) return false;
    return !rangeCheck || (numberOf(t) >= 1 && numberOf(t) <= 99);
}

// The strict form: capital E only, and number 0 is refused even without the range check. "E0100"
// passes without the check and fails with it.
bool EditlistNaming::isValidId(const std::u16string& t, bool rangeCheck) const {
    if (t.size() != 5 || t[0] != u'E' || !fourDigits(t) || numberOf(t) == 0) return false;
    return !rangeCheck || numberOf(t) <= 99;
}

// Does not look at the number, so "E0000M01" passes for a metadata file.
bool EditlistNaming::isValidFileName(const std::u16string& t) const {
    return t.size() == 8 && t[0] == u'E' && fourDigits(t) && t.compare(5, 3, suffix()) == 0;
}

// The id is written only on success and may be null when the caller needs just the answer.
bool EditlistNaming::isValidFullName(const std::u16string& t, std::u16string* id, bool rangeCheck) const {
    if (t.size() != 8 || !isValidId(t.substr(0, 5), rangeCheck) || t.compare(5, 3, suffix()) != 0) return false;
    if (id) *id = t.substr(0, 5);
    return true;
}

bool EditlistNaming::isValidTarget(const std::u16string& t) const {
    return m_metaFile ? isValidFileName(t) : isIdForm(t, false);
}

// Mode 1 asks for a full name with a number from 1 to 99. Other modes also accept an alias, which
// for a metadata file must be followed by M01.
bool EditlistNaming::isValidName(const std::u16string& t, std::int32_t mode) const {
    if (mode == 1) return isValidFullName(t, nullptr, true);
    bool systemForm;
    if (m_metaFile) {
        // A bare "M01" is refused here, since nothing would be left for the name.
        if (t.size() <= 3 || t.compare(t.size() - 3, 3, u"M01") != 0) return false;
        systemForm = isValidFileName(t);
    } else {
        systemForm = isIdForm(t, false);
    }
    // A text that looks like an id is judged by its number alone and does not fall back to an
    // alias, so "E0100" is refused although its characters would suit an alias.
    if (systemForm) return m_metaFile ? isIdForm(t.substr(0, 5), true) : isIdForm(t, true);
    return isAliasName(m_metaFile ? t.substr(0, t.size() - 3) : t);
}

// Only normalises and does not check: "e0005" becomes "E0005", and a metadata file name is first
// cut to its five id characters.
std::u16string EditlistNaming::toEditlistId(const std::u16string& t) const {
    std::u16string id = m_metaFile ? t.substr(0, 5) : t;
    if (!id.empty() && id[0] == u'e') id[0] = u'E';
    return id;
}

// Cuts by length without looking at which suffix is there, so the caller must have checked the
// name.
std::u16string EditlistNaming::stripSuffix(const std::u16string& t) const {
    return m_metaFile && t.size() >= 3 ? t.substr(0, t.size() - 3) : t;
}

// Appends in index order and does not clear what the vector already holds.
bool ContentsIdCache::getEditlistIds(std::vector<std::u16string>& out) const {
    if (!m_index) return false;
    for (const IdxEditlist* e = m_index->editlists; e; e = e->next) out.push_back(formatEditlistId(e->number));
    return true;
}

bool ContentsIdCache::getEditlistCount(std::int32_t* count) const {
    if (!m_index) return false;
    std::int32_t n = 0;
    for (const IdxEditlist* e = m_index->editlists; e; e = e->next) ++n;
    *count = n;
    return true;
}

// Without an index the result is false and found is left untouched, so test the return value
// first.
bool ContentsIdCache::hasEditlistId(const std::u16string& id, bool* found) const {
    if (!m_index) return false;
    *found = false;
    for (const IdxEditlist* e = m_index->editlists; e && !*found; e = e->next)
        *found = formatEditlistId(e->number) == id;
    return true;
}

std::optional<std::int32_t> findFreeEditlistNumber(const std::vector<std::int32_t>& used, std::int32_t excluded,
                                                   bool lowest) {
    // Numbers 1 to 99 are used as subscripts directly, with slot 0 unused. Used numbers outside
    // that range are ignored and duplicates do no harm.
    bool taken[100] = {};
    for (const std::int32_t n : used)
        if (n >= 1 && n <= 99 && n != excluded) taken[n] = true;
    for (std::int32_t k = 1; k <= 99; ++k) {
        // k counts upwards either way; for the highest number it is mirrored, so k = 1 tests 99.
        // With 1, 2 and 99 used, the lowest free number is 3 and the highest 98.
        const std::int32_t n = lowest ? k : 100 - k;
        if (!taken[n]) return n;
    }
    return std::nullopt;
}

// An empty result means either that there is no index or that all 99 numbers are taken.
std::optional<std::u16string> ContentsIdCache::findFree(std::int32_t excluded, bool lowest) const {
    if (!m_index) return std::nullopt;
    std::vector<std::int32_t> used;
    for (const IdxEditlist* e = m_index->editlists; e; e = e->next) used.push_back(static_cast<std::int32_t>(e->number));
    const std::optional<std::int32_t> n = findFreeEditlistNumber(used, excluded, lowest);
    return n ? std::optional<std::u16string>(formatEditlistId(*n)) : std::nullopt;
}

// Searches from 1 upwards. Pass an excluded number outside 1 to 99, such as -1, to leave none out.
std::optional<std::u16string> ContentsIdCache::findFreeEditlistIdEx(std::int32_t excluded) const {
    return findFree(excluded, true);
}

std::optional<std::u16string> ContentsIdCache::findFreeEditlistId(std::int32_t excluded) const {
    return findFree(excluded, false);
}

// Returns true even without an index, unlike the other lookups, so only found tells whether there
// was a match. The id is written only then, and the first matching entry wins.
bool ContentsIdCache::findIdByAliasName(const std::u16string& alias, bool* found, std::u16string* id) const {
    *found = false;
    if (!m_index) return true;
    for (const IdxEditlist* e = m_index->editlists; e; e = e->next) {
        // An entry without an alias, or with one that is no UTF-8, converts to an empty optional,
        // which does not equal a string.
        if (fromUtf8(e->alias) == alias) {
            *found = true;
            *id = formatEditlistId(e->number);
            return true;
        }
    }
    return true;
}

bool ContentsIdCache::findAliasNameById(const std::u16string& id, bool* found, std::u16string* alias) const {
    if (!m_index) return false;
    *found = false;
    for (const IdxEditlist* e = m_index->editlists; e; e = e->next) {
        // An entry without an alias counts as not found. One whose alias is no UTF-8 counts as
        // found, with an empty text.
        if (e->alias && formatEditlistId(e->number) == id) {
            *found = true;
            *alias = fromUtf8(e->alias).value_or(std::u16string());
            return true;
        }
    }
    return true;
}

}  // namespace NorlWriter
