/*
 * Translates camera metadata texts into 16-byte labels through three tables, one per property,
 * each built on first use and then shared. A labelOf function searches its own table and, when the
 * text is not there, reads it as 32 hexadecimal digits; a text that is neither fails in
 * labelOfHexText. Rows come from two builders, smpte for the standard labels and privateLabel for
 * the maker's.
 */
#include "core/movie/colour_vocabularies.h"

#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

// Fills the three bytes in which the standard labels here differ. b12 follows the table: 1 for
// gamma, 2 for coding equations, 3 for primaries. smpte(0x01, 0x01, 0x02) gives
// 060e2b34040101010401010101020000.
truv::KLVKey smpte(std::uint8_t version, std::uint8_t b12, std::uint8_t b13) {
    return truv::KLVKey{{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version, 0x04, 0x01, 0x01, 0x01, b12,
                         b13, 0x00, 0x00}};
}

LabelText p(std::uint8_t property, std::uint8_t group, std::uint8_t item, const char* text) {
    return {privateLabel(property, group, item), text};
}

std::vector<LabelText> buildCaptureGamma() {
    std::vector<LabelText> t = {
        // ST 2067-21 / RP 224 transfer characteristics and the maker's private curves
        p(1, 1, 1, "sd-std-x35"), p(1, 1, 2, "sd-j-ek-x45"), p(1, 1, 3, "sd-us-c-x35"),
        {smpte(0x01, 0x01, 0x03), "smpte240m"}, {smpte(0x01, 0x01, 0x02), "rec709"},
        p(1, 1, 6, "sd-bbc-x50"), p(1, 1, 7, "sd-std-x40"), p(1, 1, 8, "sd-analog-cam"),
        p(1, 1, 9, "sd-ik-hl-v55"), p(1, 1, 0x7F, "unknown-std"),
        p(1, 2, 1, "lumbra-std1"), p(1, 2, 2, "lumbra-std2"), p(1, 2, 3, "lumbra-std3"),
        p(1, 2, 4, "lumbra-std4"), p(1, 2, 5, "lumbra-std5"), p(1, 2, 6, "lumbra-std6"),
        p(1, 2, 7, "lumbra-std7"), p(1, 2, 8, "lumbra-std8"),
        p(1, 3, 1, "lumbra-cine1"), p(1, 3, 2, "lumbra-cine2"), p(1, 3, 3, "lumbra-cine3"),
        p(1, 3, 4, "lumbra-cine4"),
        p(1, 3, 5, "kodak5248"), p(1, 3, 6, "kodak5245"), p(1, 3, 7, "kodak5293"), p(1, 3, 8, "kodak5296"),
        p(1, 3, 9, "zpt-410-film"),
    };
    // The temporary string lives until the end of the statement, long enough because the row keeps
    // its own std::string copy. The labels run from group 4, item 1 to item 9.
    for (std::uint8_t i = 1; i <= 9; ++i) t.push_back(p(1, 4, i, ("user" + std::to_string(i)).c_str()));
    const std::vector<LabelText> rest = {
        p(1, 5, 1, "lumbra-log1"), p(1, 5, 2, "lumbra-log2"),
        p(1, 5, 3, "rec709-180"), p(1, 5, 4, "rec709-800"), {smpte(0x06, 0x01, 0x06), "scene-linear"},
        p(1, 5, 6, "cineon-log"), p(1, 5, 7, "asc-cdl"), p(1, 5, 8, "lumbra-log3"), p(1, 5, 9, "aces-proxy"),
        p(1, 6, 1, "palvo-std"), p(1, 6, 2, "palvo-still"), p(1, 6, 4, "palvo-log1"), p(1, 6, 5, "palvo-log2"),
        {smpte(0x0D, 0x01, 0x08), "rec709-xvycc"}, {smpte(0x0E, 0x01, 0x09), "rec2020"},
        {smpte(0x0D, 0x01, 0x0A), "smpte2084"}, {smpte(0x0D, 0x01, 0x0B), "rec2100-hlg"},
        p(1, 7, 1, "palvo-cine1"), p(1, 7, 2, "palvo-cine2"), p(1, 7, 4, "lumbra-hlg-log"),
    };
    // Fixes the order in which callers see the rows. Lookups do not depend on it, since no text
    // occurs twice.
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

// A text has its meaning within one table: rec709 stands in all three, with a different label in
// each.
std::vector<LabelText> buildColourPrimaries() {
    std::vector<LabelText> t = {
        p(3, 0x7F, 0, "default"), {smpte(0x06, 0x03, 0x03), "rec709"}, {smpte(0x0D, 0x03, 0x04), "rec2020"},
        {smpte(0x0D, 0x03, 0x07), "aces-ap0"}, {truv::KLVKey{}, "aces-ap1"}, {smpte(0x0D, 0x03, 0x06), "p3d65"},
        p(3, 1, 3, "lumbra-gamut1"), p(3, 1, 4, "lumbra-gamut2"), p(3, 1, 5, "lumbra-gamut3"),
        p(3, 2, 1, "palvo-gamut"),
    };
    for (std::uint8_t i = 1; i <= 9; ++i) t.push_back(p(3, 4, i, ("user" + std::to_string(i)).c_str()));
    t.push_back(p(3, 1, 0x7F, "unknown"));
    return t;
}

// The table is asked first, but it cannot hide a hexadecimal text, as no table text is 32
// characters long.
truv::KLVKey lookup(const std::vector<LabelText>& table, const std::string& text) {
    for (const auto& row : table)
        if (row.second == text) return row.first;
    return labelOfHexText(text);
}

// Takes both letter cases and answers -1 for anything else, which the caller has to test before
// using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The property comes first of the three closing bytes: (1, 4, 3), the row user3, ends in 01 04 03.
truv::KLVKey privateLabel(std::uint8_t property, std::uint8_t group, std::uint8_t item) {
    return truv::KLVKey{{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01,
                         property, group, item}};
}

const std::vector<LabelText>& captureGammaTable() {
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid while the program runs.
    static const std::vector<LabelText> table = buildCaptureGamma();
    return table;
}

const std::vector<LabelText>& codingEquationsTable() {
    static const std::vector<LabelText> table = {
        p(2, 0x7F, 0, "default"),
        {smpte(0x01, 0x02, 0x01), "rec601"},
        {smpte(0x01, 0x02, 0x02), "rec709"},
        {smpte(0x06, 0x02, 0x03), "smpte240m"},
        {smpte(0x0D, 0x02, 0x05), "gbr-direct"},
        {smpte(0x0D, 0x02, 0x06), "rec2020ncl"},
        p(3, 0x7F, 0, "unknown"),  // the colour primaries' default label, as cameras write it
    };
    return table;
}

const std::vector<LabelText>& colourPrimariesTable() {
    static const std::vector<LabelText> table = buildColourPrimaries();
    return table;
}

// A new row is found by these three without further change, provided its text is not yet in that
// table.
truv::KLVKey labelOfCaptureGamma(const std::string& text) { return lookup(captureGammaTable(), text); }
truv::KLVKey labelOfCodingEquations(const std::string& text) { return lookup(codingEquationsTable(), text); }
truv::KLVKey labelOfColourPrimaries(const std::string& text) { return lookup(colourPrimariesTable(), text); }

// Exactly 32 digits: a 33rd would otherwise be dropped silently and a wrong text accepted.
truv::KLVKey labelOfHexText(const std::string& text) {
    // Has to come before the loop, which indexes up to text[31] without looking at the size.
    util::assert_true(text.size() == 32, "valid label");
    truv::KLVKey label;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        // Must precede the store: a -1 would otherwise be folded into a plausible byte. Two good
        // digits reach at most 15 * 16 + 15 = 255, so the cast loses nothing.
        util::assert_true(high >= 0 && low >= 0, "valid label");
        label.bytes[i] = std::uint8_t(high * 16 + low);
    }
    return label;
}

}  // namespace veridane
}  // namespace velk
