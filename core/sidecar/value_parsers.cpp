/*
 * Turns the text of XML attributes and elements into typed values, and reports bad text by
 * exception. Dates go through a stream extractor that reads into a local value, moves it to UTC
 * when an offset is given, and hands it over only on success. Status words go through maps built
 * once and shared by later calls, while numbers go through boost's lexical_cast. The title reader
 * combines the element and attribute helpers. Status, Boolean, hex and date errors fail an
 * assertion, whereas number errors throw boost::bad_lexical_cast.
 */
#include "core/sidecar/value_parsers.h"

#include <cctype>
#include <memory>
#include <sstream>
#include <boost/lexical_cast.hpp>
#include "core/companion/umid_generation.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

// Restores the stream's flags and locale however the extraction ends.
class StreamSettingsGuard {
public:
    // Must be constructed before the stream's settings are changed, because it records what it
    // finds at that moment.
    explicit StreamSettingsGuard(std::istream& in)
        : in_(in), flags_(in.flags()), locale_(in.getloc()) {}
    ~StreamSettingsGuard() {
        in_.flags(flags_);
        in_.imbue(locale_);
    }
    StreamSettingsGuard(const StreamSettingsGuard&) = delete;
    StreamSettingsGuard& operator=(const StreamSettingsGuard&) = delete;

private:
    // Held by reference, so the stream has to outlive the guard.
    std::istream& in_;
    std::ios::fmtflags flags_;
    std::locale locale_;
};

// With six digits the largest product in readFraction is 999999 * 250 = 249999750, which fits 32
// bits.
const int maxFractionDigits = 6;

// Reads the digits after the decimal point as 1/250 s; fails the stream on a bad fraction.
std::uint8_t readFraction(std::istream& in) {
    std::uint32_t value = 0;
    int digits = 0;
    // Digits beyond the limit are still consumed and counted but no longer added to the value, so
    // a long run cannot overflow it and is refused below. At the end of input peek returns EOF,
    // which isdigit accepts as an argument and reports as no digit.
    while (std::isdigit(in.peek())) {
        const int digit = in.get() - '0';
        if (++digits <= maxFractionDigits) value = value * 10 + static_cast<std::uint32_t>(digit);
    }
    if (digits == 0 || digits > maxFractionDigits) {
        in.setstate(std::ios::failbit);
        return 0;
    }
    std::uint32_t scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    // Integer division rounds down: ".5" gives 5 * 250 / 10 = 125, and ".999" gives 999 * 250 /
    // 1000 = 249, not 250.
    const std::uint32_t fraction = value * 250 / scale;
    if (fraction > 249) in.setstate(std::ios::failbit);
    return static_cast<std::uint8_t>(fraction);
}

// Local time is UTC plus the offset, so the offset is subtracted. For 01:20 at +09:00 the hour
// becomes -8, which normalising turns into 16:20 of the day before. The fields may therefore be
// out of range until normaliseBrokenDownTime has run.
void removeZoneOffset(DateTime& value, int sign, int hours, int minutes) {
    std::tm time = brokenDownTime(value);
    time.tm_hour -= sign * hours;
    time.tm_min -= sign * minutes;
    normaliseBrokenDownTime(time);
    setCalendarFields(value, time);
}

}  // namespace

// Reads year, month, day, hour, minute and second, then an optional fraction and an optional zone.
// It stops after what it recognises, so checking for trailing text is left to the caller.
std::istream& operator>>(std::istream& in, DateTime& destination) {
    StreamSettingsGuard guard(in);
    // The classic numeric facet has no digit grouping, and the decimal base is forced next, so the
    // caller's stream settings cannot change how the digits are read.
    in.imbue(std::locale(in.getloc(), std::locale::classic(), std::locale::numeric));
    in.setf(std::ios::dec, std::ios::basefield);
    in.setf(std::ios::skipws);

    DateTime value;
    unsigned int year = 0;
    in >> year;
    value.year = static_cast<std::uint16_t>(year);
    // Blanks may stand before the year only. From here on, a blank in front of a number makes its
    // extraction fail.
    in.unsetf(std::ios::skipws);
    std::uint8_t* const fields[] = {&value.month, &value.day, &value.hour, &value.minute,
                                    &value.second};
    // Each number is read as an unsigned int because extraction into an 8-bit field would take a
    // single character instead of a number. The separator is consumed but not compared, so
    // "2015/10/21 10.20.30" reads like the usual form.
    for (std::uint8_t* field : fields) {
        char separator = 0;
        unsigned int number = 0;
        in.get(separator);
        in >> number;
        *field = static_cast<std::uint8_t>(number);
    }
    if (in.good() && in.peek() == '.') {
        in.get();
        value.fraction = readFraction(in);
    }
    // False after a failed fraction and also when the text ended with the last number, so the zone
    // is looked for only if input may remain.
    if (in.good()) {
        const int next = in.peek();
        if (next == 'Z') {
            in.get();
        } else if (next == '+' || next == '-') {
            // The sign is taken from the character, not from the hours: in "-00:30" the hours read
            // as 0 and would lose it.
            in.get();
            int hours = 0;
            int minutes = 0;
            char separator = 0;
            in >> hours;
            in.get(separator);
            in >> minutes;
            // A nonsense offset would only be carried around; the schema bounds real ones.
            if (!in.fail() && (hours < -99 || hours > 99 || minutes < -9999 || minutes > 9999))
                in.setstate(std::ios::failbit);
            // A zero offset skips the calendar arithmetic and leaves the fields exactly as read.
            if (!in.fail() && (hours != 0 || minutes != 0))
                removeZoneOffset(value, next == '+' ? 1 : -1, hours, minutes);
        }
    }
    // On failure the destination keeps its previous value.
    if (!in.fail()) destination = value;
    return in;
}

const std::locale& classicNumericLocale() {
    static const std::locale locale(std::locale(), std::locale::classic(), std::locale::numeric);
    return locale;
}

std::string xmlElementText(const xmlNode* node) {
    // libxml2 allocates the returned text and the caller must release it with xmlFree, which the
    // deleter does on every path.
    std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node), xmlFree);
    if (!content) return {};
    return reinterpret_cast<const char*>(content.get());
}

std::string valueAttributeText(const xmlNode* node) { return xmlAttributeText(node, "value"); }

std::optional<std::string> optionalAttributeText(const xmlNode* node, const char* name) {
    // Compares local names only, so "lang" also finds xml:lang. The first match in document order
    // is used.
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (xmlStrcmp(attribute->name, reinterpret_cast<const xmlChar*>(name)) != 0) continue;
        std::unique_ptr<xmlChar, void (*)(void*)> value(
            xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute)), xmlFree);
        // An attribute that is present but empty gives an empty string, which keeps it distinct
        // from an absent one.
        return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
    }
    return std::nullopt;
}

// The stream position type carries a line number here, not a byte offset.
std::streampos elementPosition(const xmlNode* node) {
    return std::streampos(std::streamoff(node->line));
}

// Only these two exact words pass. "1", "0" and "True" fail the assertion.
bool parseNrtBoolean(const std::string& text) {
    if (text == "true") return true;
    util::assert_true(text == "false", "valid Boolean");
    return false;
}

NonRealTimeMeta::TargetMaterialStatus parseTargetMaterialStatus(const std::string& text,
                                                                bool allowNone) {
    using Status = NonRealTimeMeta::TargetMaterialStatus;
    if (text == "OK") return Status::OK;
    if (text == "NG") return Status::NG;
    if (text == "KEEP") return Status::KEEP;
    // One check covers both unknown text and "none" where it is not allowed. It throws on failure,
    // so the return below is reached for an allowed "none" only.
    util::assert_true(allowNone && text == "none", "valid TargetMaterialStatus");
    return Status::none;
}

const std::map<std::string, NonRealTimeMeta::ChangeStatus>& changeStatusValues() {
    using Status = NonRealTimeMeta::ChangeStatus;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Keys are case-sensitive.
    static const std::map<std::string, Status> values = {
        {"none", Status::none},         {"increment", Status::increment},
        {"still", Status::still},       {"start", Status::start},
        {"end", Status::end},           {"increase", Status::increase},
        {"decrease", Status::decrease}, {"irregular", Status::irregular},
        {"over", Status::over},
    };
    return values;
}

const std::map<std::string, NonRealTimeMeta::KlvPacketStatus>& klvPacketStatusValues() {
    using Status = NonRealTimeMeta::KlvPacketStatus;
    static const std::map<std::string, Status> values = {
        {"none", Status::none},
        {"start", Status::start},
        {"spot", Status::spot},
        {"over", Status::over},
    };
    return values;
}

namespace {

template <typename Enum>
Enum lookUpEnum(const std::map<std::string, Enum>& values, const std::string& text) {
    const auto row = values.find(text);
    // Has to come before the row is read, since dereferencing end() is undefined.
    util::assert_true(row != values.end(), "valid enum value");
    return row->second;
}

}  // namespace

NonRealTimeMeta::ChangeStatus parseChangeStatus(const std::string& text) {
    return lookUpEnum(changeStatusValues(), text);
}

NonRealTimeMeta::KlvPacketStatus parseKlvPacketStatus(const std::string& text) {
    return lookUpEnum(klvPacketStatusValues(), text);
}

std::uint32_t parseUint32(const std::string& text) {
    return boost::lexical_cast<std::uint32_t>(text);
}

// The library's own 16-bit conversion overflows a signed int on some damaged text (a digit run
// ending a text with a character below '0' in it), so the magnitude is converted at 32 bits.
std::uint16_t parseUint16(const std::string& text) {
    // The sign is taken off first and applied again after the range check. A second sign is
    // refused explicitly because lexical_cast would accept one itself, letting "-+1" through.
    const bool signed_ = !text.empty() && (text[0] == '-' || text[0] == '+');
    const std::string digits = text.substr(signed_ ? 1 : 0);
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+'))
        throw boost::bad_lexical_cast(typeid(std::string), typeid(std::uint16_t));
    const std::uint32_t magnitude = boost::lexical_cast<std::uint32_t>(digits);
    if (magnitude > 0xFFFF) throw boost::bad_lexical_cast(typeid(std::string), typeid(std::uint16_t));
    // A minus wraps at 16 bits: "-1" gives 65536 - 1 = 65535. For "-0" the difference is 65536,
    // which the cast brings back to 0. Empty text has already thrown in the conversion above.
    return static_cast<std::uint16_t>(text[0] == '-' ? 0x10000u - magnitude : magnitude);
}

// Any text other than the exact word "unknown" must be a number, so "Unknown" throws
// boost::bad_lexical_cast rather than failing an assertion.
NonRealTimeMeta::SamplingRate parseSamplingRate(const std::string& text) {
    NonRealTimeMeta::SamplingRate rate;
    if (text == "unknown") {
        rate.unknown = true;
        rate.rate = 0;
    } else {
        rate.rate = parseUint32(text);
    }
    return rate;
}

namespace {
// The cast is needed because isxdigit is undefined for negative values, which a plain char may
// hold.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::vector<std::uint8_t> parseHexData(const std::string& text, const std::locale& locale) {
    // An even length is also what makes the access to text[i + 1] in the loop valid. Empty text
    // passes and gives no bytes.
    util::assert_true(text.size() % 2 == 0, "valid hex data");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    std::istringstream in;
    in.imbue(locale);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The extraction alone would take "0g" or " 1" as one digit.
        util::assert_true(isHexDigit(text[i]) && isHexDigit(text[i + 1]), "valid hex data");
        // Reading a pair runs to the end of the stream and sets its end flag. Replacing the text
        // does not reset that, so without this call the second pair would fail.
        in.clear();
        in.str(text.substr(i, 2));
        unsigned int value = 0;
        in >> std::hex >> value;
        util::assert_true(!in.fail() && value <= 255, "valid hex data");
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

DateTime parseNrtDateTime(const std::string& text) {
    qarinlib::istringstream_classic in(text);
    DateTime value;
    in >> value;
    // Taken before the peek, because peeking at a stream already at its end can itself set the
    // fail flag.
    const bool read = !in.fail();
    util::assert_true(read && in.peek() == std::char_traits<char>::eof(), "valid dateTimeType");
    return value;
}

Positioned<Title> readTitle(const xmlNode* node) {
    Positioned<Title> title{{}, elementPosition(node)};
    // Looks at direct children only and compares local names, so an Alias in any namespace counts.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE ||
            xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("Alias")) != 0)
            continue;
        struct Title::Alias alias;
        alias.text = xmlElementText(child);
        alias.lang = optionalAttributeText(child, "lang");
        // Replaces the whole earlier alias, including its language, so nothing of a previous Alias
        // child is carried over.
        title.value.Alias = Positioned<struct Title::Alias>{alias, elementPosition(child)};
    }
    // An absent usAscii and an empty one both end up as an empty string.
    title.value.usAscii = optionalAttributeText(node, "usAscii").value_or("");
    return title;
}

}  // namespace lumbra
