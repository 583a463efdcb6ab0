/*
 * Parses clock values such as smpte-30-drop=01:02:03:04 and count=120fr. The text is split at its
 * first equals sign, and the type on the left decides whether the right side is read as a frame
 * count or as four colon-separated fields. The type has to be parsed first, because its rate also
 * bounds the frame field. Malformed text ends in this namespace's exception, whose message tells
 * which part failed.
 */
#include "core/sidecar/smpte_timecode.h"
#include "core/util/text_affixes.h"

#include <limits>
#include <vector>
#include <boost/lexical_cast.hpp>

namespace lumbra {
namespace smptetimecode {
namespace {

using util::endsWith;
using util::startsWith;

// Decimal digits with an optional sign, as the other sidecar numbers convert; an 8-bit
// member cannot hold more than 255, and keeping the low bits would give a wrong value.
bool toNumber(const std::string& text, std::uint32_t limit, std::uint32_t& number) {
    try {
        number = boost::lexical_cast<std::uint32_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        // Empty text, stray characters and values beyond 32 bits end here. 256 converts, but fails
        // the limit of an 8-bit field below.
        return false;
    }
    return number <= limit;
}

std::uint8_t toField(const std::string& text, const char* name) {
    std::uint32_t number = 0;
    if (!toNumber(text, 255, number)) throw exception(std::string("invalid ") + name);
    return static_cast<std::uint8_t>(number);
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type colon = text.find(':', start);
        // For the last field colon is npos and substr stops at the end of the text. Empty fields
        // are kept, so 1::2 gives three.
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return fields;
}

void parseCount(std::string rest, Timecode& value) {
    // A suffix without digits leaves empty text, which fails as a number below.
    if (endsWith(rest, "fr"))
        rest.erase(rest.size() - 2);
    else if (endsWith(rest, "frames"))
        rest.erase(rest.size() - 6);
    else if (!rest.empty() && (rest.back() < '0' || rest.back() > '9'))
        throw exception("invalid count suffix");
    // A bare count is admitted by the schemas and read like the suffixed forms.
    if (!toNumber(rest, std::numeric_limits<std::uint32_t>::max(), value.count))
        throw exception("invalid count");
}

void parseSmpte(const std::string& rest, Timecode& value) {
    const std::vector<std::string> fields = splitFields(rest);
    if (fields.size() != 4) throw exception("incomplete timestamp");
    value.hours = toField(fields[0], "hours");
    value.minutes = toField(fields[1], "minutes");
    value.seconds = toField(fields[2], "seconds");
    value.frames = toField(fields[3], "frames");
    // parseType has made the rate at least 1, so the subtraction cannot go below zero. At rate 30,
    // frame 29 passes and 30 does not.
    if (value.frames > value.type.rate - 1) throw exception("frames out of range");
}

}  // namespace

Type parseType(const std::string& text) {
    Type type;
    if (text == "count") {
        type.isCount = true;
        return type;
    }
    const std::string prefix = "smpte-";
    const std::string drop = "-drop";
    if (!startsWith(text, prefix)) throw exception("invalid Smpte-type");
    std::string rateText = text.substr(prefix.size());
    // In smpte-drop the suffix would share its hyphen with the prefix. The length check, 10
    // against 11, stops the subtraction below from wrapping around, and the text then fails as a
    // rate.
    if (endsWith(text, drop) && text.size() >= prefix.size() + drop.size()) {
        rateText = text.substr(prefix.size(), text.size() - prefix.size() - drop.size());
        type.dropFrame = true;
    }
    std::uint32_t rate = 0;
    // Zero needs its own test because it divides evenly by all three. 50 and 60 pass, 12 does not.
    if (!toNumber(rateText, 255, rate) || rate == 0 ||
        (rate % 24 != 0 && rate % 25 != 0 && rate % 30 != 0))
        throw exception("invalid Smpte-type");
    type.rate = static_cast<std::uint8_t>(rate);
    return type;
}

Timecode parse(const std::string& text) {
    Timecode value;
    const std::string::size_type equals = text.find('=');
    if (equals == std::string::npos) throw exception("Smpte-type not found");
    value.type = parseType(text.substr(0, equals));
    const std::string rest = text.substr(equals + 1);
    if (value.type.isCount)
        parseCount(rest, value);
    else
        parseSmpte(rest, value);
    return value;
}

}  // namespace smptetimecode
}  // namespace lumbra
