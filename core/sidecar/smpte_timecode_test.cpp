/*
 * Checks the timecode parser through two tables of texts, one of accepted values and one of
 * refused ones. The accepted texts are compared with values built field by field by two small
 * helpers, one for clock times and one for plain counts, so nothing in the expected side goes
 * through the parser. The refused texts are compared by the exact wording of the exception.
 */
#include "core/sidecar/smpte_timecode.h"

#include <string>
#include <gtest/gtest.h>

namespace lumbra {
namespace smptetimecode {
namespace {

// Each argument is narrowed to 8 bits without a check, so callers must keep them within 0 to 255:
// a rate of 280 would become 24 here.
Timecode smpte(int rate, bool drop, int h, int m, int s, int f) {
    Timecode value;
    value.type = {static_cast<std::uint8_t>(rate), drop, false};
    value.hours = static_cast<std::uint8_t>(h);
    value.minutes = static_cast<std::uint8_t>(m);
    value.seconds = static_cast<std::uint8_t>(s);
    value.frames = static_cast<std::uint8_t>(f);
    return value;
}

// Sets only the count and its flag. The other members keep their defaults, and the comparison with
// a parsed count relies on that.
Timecode count(std::uint32_t n) {
    Timecode value;
    value.type.isCount = true;
    value.count = n;
    return value;
}

// Frames are tested at the highest value a rate allows, such as 24 at 25 and 119 at 120. A plus
// sign before the rate is accepted, and 4294967295 is the largest count that fits 32 bits.
TEST(SmpteTimecode, ClockValues) {
    const struct {
        const char* text;
        Timecode expected;
    } cases[] = {
        {"smpte-30-drop=01:02:03:04", smpte(30, true, 1, 2, 3, 4)},
        {"smpte-30=00:01:00:02", smpte(30, false, 0, 1, 0, 2)},
        {"smpte-60-drop=23:59:59:59", smpte(60, true, 23, 59, 59, 59)},
        {"smpte-25=00:00:10:24", smpte(25, false, 0, 0, 10, 24)},
        {"smpte-24=10:00:00:00", smpte(24, false, 10, 0, 0, 0)},
        {"smpte-50=00:00:00:49", smpte(50, false, 0, 0, 0, 49)},
        {"smpte-120=00:00:00:119", smpte(120, false, 0, 0, 0, 119)},
        {"smpte-+25=00:00:00:00", smpte(25, false, 0, 0, 0, 0)},
        {"count=120fr", count(120)},
        {"count=120frames", count(120)},
        {"count=0", count(0)},
        {"count=4294967295fr", count(4294967295u)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// The wording depends on how far a text gets: 25 frames at rate 25 can be read but is out of
// range, while 300 is already an invalid number.
TEST(SmpteTimecode, RefusedValuesNameTheirFault) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"smpte-25=00:00:10:25", "frames out of range"},
        {"smpte-30-drop=00:00:00:30", "frames out of range"},
        {"smpte-12=00:00:00:00", "invalid Smpte-type"},
        {"smpte-=00:00:00:00", "invalid Smpte-type"},
        {"smpte-0=00:00:00:00", "invalid Smpte-type"},
        {"smpte--drop=00:00:00:00", "invalid Smpte-type"},
        {"smpte-drop=00:00:00:00", "invalid Smpte-type"},
        // Kept as 8 bits, 280 would pass for 24: refused instead.
        {"smpte-280=00:00:00:00", "invalid Smpte-type"},
        {"smpte-30=00:00:00:300", "invalid frames"},
        {"smpte-30=256:00:00:00", "invalid hours"},
        {"smpte-30=00:x:00:00", "invalid minutes"},
        {"smpte-30=00:00::00", "invalid seconds"},
        {"smpte-x25=00:00:00:00", "invalid Smpte-type"},
        {"frames=10", "invalid Smpte-type"},
        {"count=fr", "invalid count"},
        {"count=", "invalid count"},
        {"count=12x", "invalid count suffix"},
        {"count=4294967296", "invalid count"},
        {"smpte-30=01:02:03", "incomplete timestamp"},
        {"smpte-30=01::02:03:04", "incomplete timestamp"},
        {"smpte-30", "Smpte-type not found"},
        {"", "Smpte-type not found"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const exception& error) {
            // Compares the characters of the two C strings, not their addresses.
            EXPECT_STREQ(error.what(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace smptetimecode
}  // namespace lumbra
