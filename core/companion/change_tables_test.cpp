/*
 * Exercises the LTC and body-UMID change table calculators, the timecode text formatter and the
 * when-part helpers on small tables built in memory. The helpers turn readable times, frame counts
 * and statuses into change entries; a calculator is initialised with them, advanced one edit unit
 * at a time and asked for the value at its current frame. A calculator starts at frame -1, so
 * advance() has to run before the first value is read. Findings go to a recording sink, which lets
 * the tests tell a reported problem from a thrown one.
 */
#include <gtest/gtest.h>
#include "core/api/message_ids.h"
#include "core/companion/body_umid_change_table.h"
#include "core/companion/ltc_change_table.h"
#include "core/companion/nrt_validator.h"
#include "core/sidecar/recording_sink.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using Status = NonRealTimeMeta::ChangeStatus;
using Bytes = std::vector<std::uint8_t>;

// Two decimal digits share one byte, tens in the high nibble: 59 becomes 0x59. The value must lie
// in 0 to 99, as 100 would give 0xA0, which is no decimal digit.
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// The word runs from frames up to hours, so tc(10, 0, 4, 0) is {0x00, 0x04, 0x00, 0x10}. The
// drop-frame flag is bit 6 of the frames byte, above the BCD digits.
Bytes tc(int h, int m, int s, int f, bool drop = false) {
    return {static_cast<std::uint8_t>(bcd(f) | (drop ? 0x40 : 0)), bcd(s), bcd(m), bcd(h)};
}

Positioned<NonRealTimeMeta::ChangeEntry> entry(std::uint32_t frameCount, Bytes value, Status status) {
    NonRealTimeMeta::ChangeEntry e;
    e.frameCount = frameCount;
    e.value = std::move(value);
    e.status = status;
    return Positioned<NonRealTimeMeta::ChangeEntry>(e, std::streamoff(frameCount + 10));
}

struct NonRealTimeMeta::LtcChangeTable table(std::uint8_t tcFps,
                                             std::vector<Positioned<NonRealTimeMeta::ChangeEntry>> entries,
                                             bool halfStep = false, std::uint32_t subFrames = 1) {
    struct NonRealTimeMeta::LtcChangeTable t;
    t.tcFps = tcFps;
    t.halfStep = halfStep;
    t.subFrames = subFrames;
    t.LtcChange = std::move(entries);
    return t;
}

// A frame without a timecode still yields a text, so that in replay() the index of a text stays
// equal to its frame number.
std::string text(const std::optional<LtcWord>& word, truv::MXFRational rate) {
    return word ? formatTimecodeText(word->data(), rate) : std::string("none");
}

// Every frame's timecode text until the table ends.
std::vector<std::string> replay(LTCChangeTableCalculator& calculator, truv::MXFRational rate) {
    std::vector<std::string> out;
    while (calculator.advance()) out.push_back(text(calculator.timecodeAt(), rate));
    return out;
}

TEST(LTCChangeTableCalculator, SingleEndEntryEndsAtOnceAndHasNoFrame) {
    LTCChangeTableCalculator calculator;
    // The end entry sits at frame 0, so there is nothing to step through: the first advance()
    // returns false, the frame stays at -1 and asking for a timecode there is an assertion
    // failure.
    calculator.initialise(table(25, {entry(0, tc(10, 0, 0, 0), Status::end)}), {25, 1});
    EXPECT_FALSE(calculator.advance());
    EXPECT_EQ(calculator.frame(), -1);
    EXPECT_THROW(calculator.timecodeAt(), util::assertion_failure);
}

TEST(LTCChangeTableCalculator, IncrementRunsToTheEndEntry) {
    LTCChangeTableCalculator calculator;
    calculator.initialise(table(25, {entry(0, tc(10, 0, 0, 0), Status::increment),
                                     entry(100, tc(10, 0, 4, 0), Status::end)}),
                          {25, 1});
    const auto texts = replay(calculator, {25, 1});
    // The frame of the end entry is still delivered: frames 0 to 100 make 101 texts. Frame 26 is
    // one second of 25 frames plus one, hence 10:00:01:01.
    ASSERT_EQ(texts.size(), 101u);
    EXPECT_EQ(texts[0], "10:00:00:00");
    EXPECT_EQ(texts[26], "10:00:01:01");
    EXPECT_EQ(texts[99], "10:00:03:24");
    EXPECT_EQ(texts[100], "10:00:04:00");
    EXPECT_EQ(calculator.frame(), 100);
}

TEST(LTCChangeTableCalculator, TwoEditUnitsATimecodeFrameAtFiftyOnTwentyFive) {
    LTCChangeTableCalculator calculator;
    // At 50 edit units a second and a timecode base of 25, 100 edit units are 50 timecode frames,
    // which is the 2 seconds up to the end entry. Edit unit 99 therefore falls in timecode frame
    // 49, or 1 second and 24 frames.
    calculator.initialise(table(25, {entry(0, tc(10, 0, 0, 0), Status::increment),
                                     entry(100, tc(10, 0, 2, 0), Status::end)}),
                          {50, 1});
    const auto texts = replay(calculator, {25, 1});
    ASSERT_EQ(texts.size(), 101u);
    EXPECT_EQ(texts[1], "10:00:00:00");
    EXPECT_EQ(texts[2], "10:00:00:01");
    EXPECT_EQ(texts[99], "10:00:01:24");
}

TEST(LTCChangeTableCalculator, IncrementCountsOnAcrossMidnight) {
    LTCChangeTableCalculator calculator;
    // Five frames after 23:59:59:20 the count wraps to zero, and the other 15 of the 20 frames
    // lead to 00:00:00:15. The end entry is smaller than the start, and the step must still come
    // out as one frame.
    calculator.initialise(table(25, {entry(0, tc(23, 59, 59, 20), Status::increment),
                                     entry(20, tc(0, 0, 0, 15), Status::end)}),
                          {25, 1});
    const auto texts = replay(calculator, {25, 1});
    ASSERT_EQ(texts.size(), 21u);
    EXPECT_EQ(texts[4], "23:59:59:24");
    EXPECT_EQ(texts[5], "00:00:00:00");
    EXPECT_EQ(texts[19], "00:00:00:14");
}

TEST(LTCChangeTableCalculator, HalfStepAtSixtyCountsFieldsInTheFlagBit) {
    LTCChangeTableCalculator calculator;
    // With half steps a base of 30 covers 60 edit units a second, so 120 units are 2 seconds. Two
    // successive units share a frame number and differ in the flag bit, which the text shows as
    // '.' when clear and ':' when set; unit 119 is the second field of frame 59, or 1 second and
    // 29 frames.
    calculator.initialise(table(30, {entry(0, tc(10, 0, 0, 0), Status::increment),
                                     entry(120, tc(10, 0, 2, 0), Status::end)}, true),
                          {60000, 1001});
    const auto texts = replay(calculator, {60000, 1001});
    ASSERT_EQ(texts.size(), 121u);
    EXPECT_EQ(texts[0], "10:00:00.00");
    EXPECT_EQ(texts[1], "10:00:00:00");
    EXPECT_EQ(texts[2], "10:00:00.01");
    EXPECT_EQ(texts[119], "10:00:01:29");
}

TEST(LTCChangeTableCalculator, WrongStepIsReportedOnceAndLeavesFramesWithoutTimecode) {
    test::RecordingSink sink;
    LTCChangeTableCalculator calculator;
    calculator.setErrorHandler(&sink);
    // Ten edit units should lead to 10:00:00:10, but the end entry says 10:00:00:20. The first
    // frame keeps the value of its own entry; the frames between the entries have no timecode, and
    // the failure is recorded once instead of once a frame.
    calculator.initialise(table(25, {entry(0, tc(10, 0, 0, 0), Status::increment),
                                     entry(10, tc(10, 0, 0, 20), Status::end)}),
                          {25, 1});
    const auto texts = replay(calculator, {25, 1});
    EXPECT_EQ(texts[0], "10:00:00:00");
    EXPECT_EQ(texts[1], "none");
    EXPECT_EQ(texts[9], "none");
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].level, 2);
    EXPECT_EQ(sink.findings[0].id, E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE);
    EXPECT_EQ(sink.findings[0].text, "invalid timecode change");
}

TEST(LTCChangeTableCalculator, UnusableTablesThrowItsFatalError) {
    struct Case {
        const char* name;
        struct NonRealTimeMeta::LtcChangeTable table;
        const char* text;
    };
    // The sub-frame cases turn on an integer division: 25 / 26 leaves 0 timecode frames a second.
    // Half steps double the factor, so 13 sub-frames also count as 26, and the message names the
    // doubled number.
    const Case cases[] = {
        {"no entries", table(25, {}), "no ltc change table entries"},
        {"bad units", table(25, {entry(0, {0x0A, 0, 0, 0x10}, Status::end)}), "assertion failure: valid decimal units"},
        {"zero tcFps", table(0, {entry(0, tc(1, 0, 0, 0), Status::end)}), "assertion failure: valid rounded timecode base"},
        // More sub-frames than frames a second, with and without half steps.
        {"26 sub frames", table(25, {entry(0, tc(1, 0, 0, 0), Status::end)}, false, 26),
         "sub frame factor 26 leaves no timecode frame in the rounded edit rate 25"},
        {"255 sub frames", table(25, {entry(0, tc(1, 0, 0, 0), Status::end)}, false, 255),
         "sub frame factor 255 leaves no timecode frame in the rounded edit rate 25"},
        {"13 half-step sub frames", table(25, {entry(0, tc(1, 0, 0, 0), Status::end)}, true, 13),
         "sub frame factor 26 leaves no timecode frame in the rounded edit rate 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LTCChangeTableCalculator calculator;
        try {
            // These tables must already fail here, before a frame is asked for. Assertion failures
            // also arrive as the calculator's own FatalError, with the assertion's text kept.
            calculator.initialise(c.table, {25, 1});
            ADD_FAILURE() << "no exception";
        } catch (const LTCChangeTableCalculator::FatalError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    // Without an end entry the table runs out on the first frame after its last entry.
    test::RecordingSink sink;
    LTCChangeTableCalculator calculator;
    calculator.setErrorHandler(&sink);
    calculator.initialise(table(25, {entry(0, tc(1, 0, 0, 0), Status::increment)}), {25, 1});
    EXPECT_THROW(calculator.advance(), LTCChangeTableCalculator::FatalError);
    // This failure is both reported, at level 3, and thrown, whereas the wrong step in the test
    // above is reported at level 2 and the replay goes on.
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].level, 3);
    EXPECT_EQ(sink.findings[0].text, "no next change");
}

TEST(TimecodeText, SeparatorTellsDropFrameAndSubFrame) {
    struct Case {
        truv::MXFRational rate;
        Bytes word;
        const char* text;
    };
    // The separator carries two facts. At the doubled rates '.' and ',' mark the first sub-frame
    // and ':' and ';' the second, with ',' and ';' for drop-frame; at the single rates the word
    // has no sub-frame and ':' or ';' is used. At 120 both flag bits are set and the sub-frame is
    // written out as .03.
    const Case cases[] = {
        {{25, 1}, tc(1, 0, 0, 0), "01:00:00:00"},
        {{30000, 1001}, tc(1, 0, 0, 0, true), "01:00:00;00"},
        {{50, 1}, tc(1, 0, 0, 0), "01:00:00.00"},
        {{50, 1}, {0x00, 0x00, 0x00, 0x81}, "01:00:00:00"},  // sub-frame bit of the 25 family: hours bit 7
        {{60000, 1001}, tc(1, 0, 0, 0, true), "01:00:00,00"},
        {{60000, 1001}, {0x40, 0x80, 0x00, 0x01}, "01:00:00;00"},  // 30 family: seconds bit 7
        {{60000, 1001}, {0x00, 0x80, 0x00, 0x01}, "01:00:00:00"},
        {{120, 1}, {0x80, 0x80, 0x00, 0x01}, "01:00:00:00.03"},
        {{24, 1}, {0x23, 0x59, 0x59, 0x23}, "23:59:59:23"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatTimecodeText(c.word.data(), c.rate), c.text) << c.text;
    const Bytes bad = {0x0B, 0, 0, 0};
    EXPECT_THROW(formatTimecodeText(bad.data(), {25, 1}), util::assertion_failure);
    // The word is valid here, so it is the rate of 23 that has to be refused. The temporary vector
    // lives until the end of the full expression, which keeps data() valid during the call.
    EXPECT_THROW(formatTimecodeText(tc(1, 0, 0, 0).data(), {23, 1}), util::assertion_failure);
}

// A basic UMID of material type 0x0D whose last byte tells it apart.
Bytes basicUmid(std::uint8_t last) {
    Bytes u = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x13, 0x00, 0x00, 0x00};
    // resize() fills just the 17 new bytes with 0x11, so two UMIDs from this helper differ in byte
    // 31 alone.
    u.resize(32, 0x11);
    u[31] = last;
    return u;
}

Bytes whenValue(std::uint8_t code, std::int64_t units, std::int64_t mjd) {
    Bytes when(8, 0);
    // The code has to be stored before the units: the two lowest bits of the units go into the top
    // of this same byte. Set afterwards, the code would wipe them, turning 0x44 into 0x04.
    when[0] = code;
    umidwhen::setUnits(when, units);
    umidwhen::setMjd(when, mjd);
    return when;
}

using Entries = BodyUMIDChangeTableCalculator::Entries;

TEST(BodyUMIDChangeTableCalculator, BasicTableAloneGivesItsUmidEveryFrame) {
    BodyUMIDChangeTableCalculator calculator({25, 1});
    calculator.initialise({entry(0, basicUmid(1), Status::start)}, {}, {}, {});
    // The basic table has one start entry and no end, yet its UMID holds for each frame asked for.
    // Kind 0 means the 32 basic bytes without an extension.
    for (int i = 0; i < 3; ++i) {
        calculator.advance();
        const auto umid = calculator.bodyUmidAt();
        ASSERT_TRUE(umid);
        EXPECT_EQ(umid->kind, 0u);
        EXPECT_EQ(umid->bytes, basicUmid(1));
    }
}

TEST(BodyUMIDChangeTableCalculator, IncrementingWhenPartStepsOneUnitAFrameAndCrossesMidnight) {
    const std::int64_t tenOClock = 10 * 3600 * 25;
    const std::int64_t lastUnitOfDay = 86400 * 25 - 1;
    struct Case {
        std::int64_t startUnits;
        int frame;
        std::int64_t units;
        std::int64_t mjd;
    };
    // The last unit of a day at 25 units a second is 2159999. One step more is a full day, so the
    // units return to 0 and the date moves from 58000 to 58001; frame 3 is then unit 2 of the new
    // day.
    const Case cases[] = {{tenOClock, 0, tenOClock, 58000}, {tenOClock, 1, tenOClock + 1, 58000},
                          {lastUnitOfDay, 0, lastUnitOfDay, 58000}, {lastUnitOfDay, 1, 0, 58001},
                          {lastUnitOfDay, 3, 2, 58001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        BodyUMIDChangeTableCalculator calculator({25, 1});
        calculator.initialise({entry(0, basicUmid(2), Status::start)},
                              {entry(0, whenValue(4, c.startUnits, 58000), Status::increment)}, {}, {});
        EXPECT_FALSE(calculator.unitRateMismatch());
        // Frame n takes n + 1 calls, as the first one leads from -1 to 0.
        for (int i = 0; i <= c.frame; ++i) calculator.advance();
        const auto umid = calculator.bodyUmidAt();
        ASSERT_TRUE(umid);
        ASSERT_EQ(umid->kind, 1u);
        ASSERT_EQ(umid->bytes.size(), 64u);
        EXPECT_EQ(Bytes(umid->bytes.begin(), umid->bytes.begin() + 32), basicUmid(2));
        const Bytes when(umid->bytes.begin() + 32, umid->bytes.begin() + 40);
        // The mask removes the two top bits, which belong to the units: for 900001 units they hold
        // 1.
        EXPECT_EQ(when[0] & 0x3F, 4);
        EXPECT_EQ(umidwhen::units(when), c.units);
        EXPECT_EQ(umidwhen::mjd(when), c.mjd);
        EXPECT_EQ(Bytes(umid->bytes.begin() + 40, umid->bytes.end()), Bytes(24, 0));
    }
}

TEST(BodyUMIDChangeTableCalculator, WhenPartLayout) {
    // Units 0x12345 = 0x48D1 * 4 + 1; MJD 58001 in BCD with its flag.
    const Bytes when = whenValue(4, 0x12345, 58001);
    // The low two bits, 1, sit above code 4 in the first byte (0x44), and 0x48D1 follows low byte
    // first. The date has its lowest digit pair first, 01 80 05, and the final 0x80 marks it as
    // MJD.
    EXPECT_EQ(when, (Bytes{0x44, 0xD1, 0x48, 0x00, 0x01, 0x80, 0x05, 0x80}));
    // The first value lacks the MJD flag; the second has it but holds 0x0A, which is no pair of
    // decimal digits.
    EXPECT_THROW(umidwhen::mjd(Bytes{4, 0, 0, 0, 0, 0, 0, 0}), util::assertion_failure);
    EXPECT_THROW(umidwhen::mjd(Bytes{4, 0, 0, 0, 0x0A, 0, 0, 0x80}), util::assertion_failure);
}

TEST(BodyUMIDChangeTableCalculator, WhoPartWithoutBasicUmidIsReportedEveryFrame) {
    test::RecordingSink sink;
    BodyUMIDChangeTableCalculator calculator({25, 1});
    calculator.setErrorHandler(&sink);
    // Status none leaves the frames without a basic UMID, so the who part has nothing to extend.
    // Unlike the wrong timecode step, this is recorded anew at each frame: three frames, three
    // findings.
    calculator.initialise({entry(0, basicUmid(3), Status::none)}, {}, {}, {entry(0, Bytes(12, 7), Status::start)});
    for (int i = 0; i < 3; ++i) {
        calculator.advance();
        EXPECT_FALSE(calculator.bodyUmidAt());
    }
    ASSERT_EQ(sink.findings.size(), 3u);
    EXPECT_EQ(sink.findings[2].text, "not basic UMID");
    EXPECT_EQ(sink.findings[2].id, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE);
}

TEST(BodyUMIDChangeTableCalculator, UnitRateCodesAndSimilarUmids) {
    BodyUMIDChangeTableCalculator unsupported({25, 1});
    Bytes code5 = whenValue(4, 10, 58000);
    // Only the low six bits are replaced, so the units stay 10 and the unit-rate code is the one
    // thing wrong.
    code5[0] = static_cast<std::uint8_t>((code5[0] & 0xC0) | 5);
    EXPECT_THROW(unsupported.initialise({entry(0, basicUmid(4), Status::start)}, {entry(0, code5, Status::start)}, {}, {}),
                 util::assertion_failure);

    test::RecordingSink sink;
    BodyUMIDChangeTableCalculator calculator({50, 1});
    calculator.setErrorHandler(&sink);
    // Code 4 counts 25 units a second while the edit rate is 50. That is a finding and not an
    // exception, and it must come before isSimilar() below, which tolerates a difference only
    // after such a mismatch.
    calculator.initialise({entry(0, basicUmid(4), Status::start)},
                          {entry(0, whenValue(4, 100, 58000), Status::increment)}, {}, {});
    EXPECT_TRUE(calculator.unitRateMismatch());
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].id, E_XMLVALIDATOR_UNSUPPORTED);
    EXPECT_EQ(sink.findings[0].text, "body UMID unit rate doesn't match edit rate");
    const auto extended = [](std::int64_t units) {
        Umid umid{1, basicUmid(4)};
        const Bytes when = whenValue(4, units, 58000);
        umid.bytes.insert(umid.bytes.end(), when.begin(), when.end());
        umid.bytes.resize(64, 0);
        return umid;
    };
    // One unit apart passes and two units do not. A basic UMID is not similar to an extended one,
    // even with the same 32 leading bytes.
    EXPECT_TRUE(calculator.isSimilar(extended(100), extended(101)));
    EXPECT_FALSE(calculator.isSimilar(extended(100), extended(102)));
    EXPECT_FALSE(calculator.isSimilar(extended(100), Umid{0, basicUmid(4)}));
}

}  // namespace
}  // namespace lumbra
