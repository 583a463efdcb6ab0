/*
 * Converts UMID text into bytes. The stream extractor reads dotted hexadecimal bytes and tells the
 * basic form from the extended one by what follows byte 32. parseBasicUmid puts dots between digit
 * pairs so that it can use that extractor, and the URN functions strip the prefix and hand over
 * the rest.
 */
#include "core/companion/umid_text.h"

#include <cstring>
#include <locale>
#include "core/util/assertion.h"

namespace truv {

std::istream& operator>>(std::istream& in, UMID& umid) {
    const std::ios::fmtflags flags = in.flags();
    in.setf(std::ios::hex, std::ios::basefield);
    // Bytes collect here and reach umid after the whole text has been read, so a failure halfway
    // leaves it untouched.
    std::vector<std::uint8_t> bytes(64, 0);
    std::uint32_t kind = 1;
    for (std::size_t i = 0; i < 64 && !in.fail(); ++i) {
        if (i == 32) {
            // peek() doesn't skip blanks as the >> operators do, so they are skipped by hand.
            if (in.flags() & std::ios::skipws) in >> std::ws;
            if (in.peek() != '.') {
                // End of a basic UMID; peeking at the end of the text must not count as failure.
                bytes.resize(32);
                kind = 0;
                in.clear(in.rdstate() & ~std::ios::failbit);
                break;
            }
            in.get();
        } else if (i > 0) {
            char separator = 0;
            if (!(in >> separator) || separator != '.') {
                in.setstate(std::ios::failbit);
                break;
            }
        }
        // An int, because extracting into a std::uint8_t would read one character; it also lets
        // "100" (256) be seen as out of range.
        int value = -1;
        in >> value;
        if (in.fail() || value < 0 || value > 255) {
            in.setstate(std::ios::failbit);
            break;
        }
        bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    if (!in.fail()) {
        umid.kind = kind;
        umid.bytes = std::move(bytes);
    }
    in.flags(flags);
    return in;
}

}  // namespace truv

namespace qarinlib {

istringstream_classic::istringstream_classic(const std::string& text) : std::istringstream(text) {
    // A new stream takes the global locale, and one that groups thousands with '.' would take the
    // dots between bytes as part of a number.
    imbue(std::locale::classic());
}

ostringstream_classic::ostringstream_classic() { imbue(std::locale::classic()); }

}  // namespace qarinlib

const char* const umidUrnPrefix = "urn:smpte:umid:";

Umid parseBasicUmid(const std::string& text) {
    util::assert_true(text.size() % 2 == 0, "valid basic UMID");
    std::string dotted;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        if (i > 0) dotted += '.';
        dotted.append(text, i, 2);
    }
    qarinlib::istringstream_classic in(dotted);
    Umid umid;
    // Starts as extended, so the check for 0 below passes just when the extractor has set the
    // basic kind; 128 digits read well but are refused.
    umid.kind = 1;
    in >> umid;
    // Recorded before peek(), which sets failbit on a stream that has already reached its end.
    const bool read = !in.fail();
    util::assert_true(read && in.peek() == std::char_traits<char>::eof() && umid.kind == 0,
                      "valid basic UMID");
    return umid;
}

bool isUmidUrn(const std::string& text) {
    // A text shorter than the prefix compares as unequal rather than throwing; letter case counts.
    return text.compare(0, std::strlen(umidUrnPrefix), umidUrnPrefix) == 0;
}

std::string umidUrnBody(const std::string& text) {
    util::assert_true(isUmidUrn(text), "uri is URN");
    return text.substr(std::strlen(umidUrnPrefix));
}

Umid parseUmidUrn(const std::string& text) { return parseBasicUmid(umidUrnBody(text)); }
