/*
 * Pins the codes, refusals, bit-rate texts, flag bits and message wording of the vocabulary
 * functions. Most tests walk a table whose rows hold an input and either the expected result or
 * the expected error. Refusals are compared by exception text through failureOf, so a changed
 * message fails a test just as a changed code does. The last test collects findings in a recording
 * sink tied to a locator, which lets it check the position of a finding as well as its text.
 */
#include "core/companion/nrt_vocabularies.h"

#include <string>
#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include "core/sidecar/recording_sink.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

// Returns the text of the exception that the call throws, or "" if it returns normally. An empty
// result compared with an expected message therefore fails the test.
template <typename Call>
std::string failureOf(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Prefix that util::assertion_failure puts before its message. A bad_lexical_cast has no such
// prefix, which is how the tests tell the two apart.
const std::string assertion = "assertion failure: ";

// Runs through the descriptors rather than the parse functions, so a descriptor wired to the wrong
// parser would show up too. Refused rows include wrong case, swapped name parts, and "SDI", which
// is an audio port but not a video port.
TEST(NrtVocabularies, EnumeratedVocabularies) {
    const struct {
        const VocabularyDescriptor& vocabulary;
        const char* text;
        std::uint32_t code;  // ~0u: refused
        const char* error;
    } cases[] = {
        {videoCodecVocabulary, "DV25DATA_411", 0, ""},
        {videoCodecVocabulary, "AVC100CBG_1920_1080_H422IP@L41", 26, ""},
        {videoCodecVocabulary, "MPEG2HD8.75_1440_540_MP@HL", 11, ""},
        {videoCodecVocabulary, "WTJ5200_MM_ST_3840_2160", 186, ""},
        {videoCodecVocabulary, "none", 206, ""},
        {videoCodecVocabulary, "WTJ5200_ST_MM_3840_2160", ~0u, "valid enum value"},
        {videoCodecVocabulary, "dv25data_411", ~0u, "valid enum value"},
        {audioCodecVocabulary, "AAC-LC", 5, ""},
        {audioCodecVocabulary, "NonLPCM24", 3, ""},
        {audioCodecVocabulary, "PCM", ~0u, "valid enum value"},
        {angleVocabulary, "center", 2, ""},
        {eyeVocabulary, "all", 3, ""},
        {eyeVocabulary, "both", ~0u, "valid enum value"},
        {recordingModeVocabulary, "continuousRec", 5, ""},
        {recordingModeVocabulary, "speedRamp", 4, ""},
        {audioPortVocabulary, "DIGITAL-KTX", 8, ""},
        {audioPortVocabulary, "ANALOG", 0, ""},
        {audioPortVocabulary, "digital-ktx", ~0u, "valid AudioPort"},
        {videoPortVocabulary, "SDTI-CP", 8, ""},
        {videoPortVocabulary, "OTHERS", 9, ""},
        {videoPortVocabulary, "SDI", ~0u, "valid VideoPort"},
    };
    for (const auto& c : cases) {
        // ~0u can mark refusal because codes are small list positions.
        if (c.code == ~0u)
            EXPECT_EQ(failureOf([&] { c.vocabulary.parse(c.text); }), assertion + c.error) << c.text;
        else
            EXPECT_EQ(c.vocabulary.parse(c.text), c.code) << c.text;
        EXPECT_EQ(c.vocabulary.messageId, &E_XMLVALIDATOR_NRT_INVALID);
        EXPECT_FALSE(c.vocabulary.rethrow);
    }
    // 207 names mean codes 0 to 206, which agrees with the "none" row above. This count has to
    // change when a name is added.
    EXPECT_EQ(essenceFormatNames().size(), 207u);
    // The map would swallow a repeated name, so equal sizes show that the list has no duplicates.
    EXPECT_EQ(videoCodecs().size(), 207u);  // no name twice
    EXPECT_STREQ(videoPortVocabulary.typeName, "videoPortType");
}

// Covers the suffix rules of parseRelationKind: optional number, required number, sub-stream kind
// and no suffix. "proxy" begins with no known kind and comes back with code 0 and no error.
TEST(NrtVocabularies, RelationKinds) {
    const struct {
        const char* text;
        std::uint32_t code;
        bool hasNumber;
        std::uint32_t number;
        std::uint32_t subStream;
        const char* error;
    } cases[] = {
        {"mainStream", 1, false, 0, 0, ""},
        {"backup", 3, false, 0, 0, ""},
        {"backup7", 3, true, 7, 0, ""},
        {"source+5", 5, true, 5, 0, ""},
        {"keyFrame99", 10, true, 99, 0, ""},
        {"angle2", 6, true, 2, 0, ""},
        {"subStream", 2, false, 0, 0, ""},
        {"subStreamSD", 2, false, 0, 2, ""},
        {"subStreamSIF", 2, false, 0, 3, ""},
        {"proxy", 0, false, 0, 0, ""},
        {"backup100", 0, false, 0, 0, "valid value"},
        {"backup-1", 0, false, 0, 0, "valid value"},
        {"backupX", 0, false, 0, 0, "valid suffix"},
        {"angle", 0, false, 0, 0, "expected suffix"},
        {"left2", 0, false, 0, 0, "unexpected suffix"},
        {"originalX", 0, false, 0, 0, "unexpected suffix"},
        {"subStreamQ", 0, false, 0, 0, "valid subStream"},
    };
    for (const auto& c : cases) {
        // For refused rows the number columns are fillers and are not compared.
        if (*c.error) {
            EXPECT_EQ(failureOf([&] { parseRelationKind(c.text); }), assertion + c.error) << c.text;
            continue;
        }
        const RelationKind kind = parseRelationKind(c.text);
        EXPECT_EQ(kind.code, c.code) << c.text;
        EXPECT_EQ(kind.hasNumber, c.hasNumber) << c.text;
        EXPECT_EQ(kind.number, c.number) << c.text;
        EXPECT_EQ(kind.subStreamKind, c.subStream) << c.text;
    }
}

// The second column is the form, which decides how a suffix is read: "1152kbps/2" gives 20 in form
// 1 and is refused in form 0.
TEST(NrtVocabularies, BitRateParse) {
    const struct {
        const char* text;
        int form;
        float value;
        std::uint32_t unit;
        std::uint16_t channels;
        std::uint16_t tracks;
        bool mixed, perTrack, perChannel;
        // Holds the message with its prefix, because two exception types occur here: assertion
        // failures for a bad suffix or unit, and lexical cast errors for a bad number.
        const char* error;
    } cases[] = {
        {"1152kbps/2", 1, 1152, 1000, 20, 0, false, false, false, ""},
        {"1536kbps/5.1", 1, 1536, 1000, 51, 0, false, false, false, ""},
        {"64kbps/16", 1, 64, 1000, 160, 0, false, false, false, ""},
        {"1.5Mbps", 0, 1.5f, 1000000, 0, 0, false, false, false, ""},
        {"64kbps", 0, 64, 1000, 0, 0, false, false, false, ""},
        {"2Gbps", 0, 2, 1000000000, 0, 0, false, false, false, ""},
        {"48000bps", 2, 48000, 1, 0, 0, false, false, false, ""},
        {"384kbps:5.1ch", 3, 384, 1000, 51, 0, false, false, false, ""},
        {"128kbps:stereo", 3, 128, 1000, 20, 0, false, false, false, ""},
        {"64kbps:monaural", 3, 64, 1000, 10, 0, false, false, false, ""},
        {"256kbps:mixed", 3, 256, 1000, 0, 0, true, false, false, ""},
        {"50Mbps*4tr", 3, 50, 1000000, 0, 4, false, false, false, ""},
        {"1Mbps/tr", 3, 1, 1000000, 0, 0, false, true, false, ""},
        {"1Mbps/ch", 3, 1, 1000000, 0, 0, false, false, true, ""},
        {"100", 0, 0, 0, 0, 0, false, false, false, "assertion failure: invalid avgRate"},
        // "bps" matches last, so the "m" is left to the number.
        {"50mbps", 0, 0, 0, 0, 0, false, false, false, "bad lexical cast"},
        {"1152kbps/", 1, 0, 0, 0, 0, false, false, false, "assertion failure: valid avgRate"},
        {"1Mbps/xx", 3, 0, 0, 0, 0, false, false, false, "assertion failure: valid avgRate"},
        {"1Mbps:quad", 3, 0, 0, 0, 0, false, false, false, "assertion failure: valid avgRate"},
        {"1Mbps*4", 3, 0, 0, 0, 0, false, false, false, "assertion failure: valid avgRate"},
        // Without suffix characters in its form, a suffix is part of the number.
        {"1152kbps/2", 0, 0, 0, 0, 0, false, false, false, "assertion failure: invalid avgRate"},
        {"xMbps", 0, 0, 0, 0, 0, false, false, false, "bad lexical cast"},
    };
    for (const auto& c : cases) {
        if (*c.error) {
            const std::string error = failureOf([&] { parseBitRate(c.text, c.form); });
            // Compares just the beginning, since the text of bad_lexical_cast goes on after these
            // words.
            EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text << ": " << error;
            continue;
        }
        const BitRate rate = parseBitRate(c.text, c.form);
        // The value is compared in its own unit: "1.5Mbps" gives 1.5 with unit 1000000, not
        // 1500000.
        EXPECT_FLOAT_EQ(rate.value, c.value) << c.text;
        EXPECT_EQ(rate.unit, c.unit) << c.text;
        EXPECT_EQ(rate.channels, c.channels) << c.text;
        EXPECT_EQ(rate.trackCount, c.tracks) << c.text;
        EXPECT_EQ(rate.mixed, c.mixed) << c.text;
        EXPECT_EQ(rate.perTrack, c.perTrack) << c.text;
        EXPECT_EQ(rate.perChannel, c.perChannel) << c.text;
    }
}

// The expected text doubles as a marker: "" stands for a "valid avgRate" failure and "invalid" for
// "invalid avgRate". The refused rows are plain bps for video, Gbps for an audio port, an unknown
// unit, channels in a video rate, and tracks outside a media profile.
TEST(NrtVocabularies, BitRateFormat) {
    // Fields not passed keep their defaults, so a row carries no suffix unless it asks for one.
    const auto rate = [](float value, std::uint32_t unit, std::uint16_t channels = 0) {
        BitRate r;
        r.value = value;
        r.unit = unit;
        r.channels = channels;
        return r;
    };
    BitRate tracks = rate(50, 1000000);
    tracks.trackCount = 4;
    BitRate mixed = rate(256, 1000);
    mixed.mixed = true;
    const struct {
        BitRate rate;
        int form;
        const char* text;
    } cases[] = {
        {rate(1536, 1000, 51), 1, "1536kbps/5.1"},
        {rate(1152, 1000, 20), 1, "1152kbps/2"},
        {rate(50, 1000000), 0, "50Mbps"},
        {rate(1.5f, 1000000), 0, "1.5Mbps"},
        {rate(1.152f, 1000000), 1, "1.152Mbps"},
        {rate(2, 1000000000), 0, "2Gbps"},
        {rate(48000, 1), 2, "48000bps"},
        {rate(384, 1000, 51), 3, "384kbps:5.1ch"},
        {rate(128, 1000, 20), 3, "128kbps:stereo"},
        {rate(64, 1000, 10), 3, "64kbps:monaural"},
        {tracks, 3, "50Mbps*4tr"},
        {mixed, 3, "256kbps:mixed"},
        {rate(1, 1), 0, ""},
        {rate(1, 1000000000), 1, ""},
        {rate(1, 10), 3, "invalid"},
        {rate(1, 1000, 20), 0, ""},
        {tracks, 1, ""},
    };
    for (const auto& c : cases) {
        if (std::string(c.text).empty()) {
            EXPECT_EQ(failureOf([&] { formatBitRate(c.rate, c.form); }), assertion + "valid avgRate");
        } else if (std::string(c.text) == "invalid") {
            EXPECT_EQ(failureOf([&] { formatBitRate(c.rate, c.form); }), assertion + "invalid avgRate");
        } else {
            EXPECT_EQ(formatBitRate(c.rate, c.form), c.text);
            // The text reads back to the same fields.
            const BitRate back = parseBitRate(c.text, c.form);
            // Compares texts, not fields, which avoids exact float comparison: 1.152f is not
            // exactly 1.152, yet it prints as "1.152" both times.
            EXPECT_EQ(formatBitRate(back, c.form), c.text);
        }
    }
}

TEST(NrtVocabularies, TimecodeFlagsAndBases) {
    // None of these bytes has bit 7 set, nor does the hours byte have bit 6 set. The lower bits
    // are filled to show that they do not leak into the result.
    const std::uint8_t none[4] = {0x10, 0x20, 0x30, 0x01};
    // Bit 7 is set in all four bytes, and 0xC1 adds bit 6 of the hours byte, so all five flags are
    // on in both families.
    const std::uint8_t all[4] = {0x90, 0xA0, 0xB0, 0xC1};
    const std::uint8_t hoursOnly[4] = {0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(timecodeFlagBits(none, 0, 32), 0u);
    EXPECT_EQ(timecodeFlagBits(all, 0, 32), 31u);
    EXPECT_EQ(timecodeFlagBits(all, 1, 32), 31u);
    // One sub-frame needs no flag bits, so set flags are ignored. With four, bits 0 and 1 count
    // and give 1 + 2 = 3.
    EXPECT_EQ(timecodeFlagBits(all, 0, 1), 0u);
    EXPECT_EQ(timecodeFlagBits(all, 0, 4), 3u);
    // Bit 7 of the hours byte is bit 0 in the 25-frame family, bit 4 otherwise.
    EXPECT_EQ(timecodeFlagBits(hoursOnly, 1, 32), 1u);
    EXPECT_EQ(timecodeFlagBits(hoursOnly, 0, 32), 16u);
    // In this family the hours flag is bit 4, which needs at least 32 sub-frames; with 16 it is
    // ignored.
    EXPECT_EQ(timecodeFlagBits(hoursOnly, 0, 16), 0u);

    EXPECT_EQ(roundedTimecodeBaseCode(24), 2u);
    EXPECT_EQ(roundedTimecodeBaseCode(25), 1u);
    EXPECT_EQ(roundedTimecodeBaseCode(30), 0u);
    EXPECT_EQ(failureOf([] { roundedTimecodeBaseCode(50); }), assertion + "valid rounded timecode base");
    EXPECT_STREQ(booleanText(true), "TRUE");
    EXPECT_STREQ(booleanText(false), "FALSE");
}

// Checks wording and position together. The findings must be cleared between the parts, as the
// index checks count from zero.
TEST(NrtVocabularies, MessageBuilders) {
    test::RecordingSink sink;
    InputLocator locator;
    // Ties the sink to the locator that the checks move, so a finding's line shows where the
    // locator stood when it was reported.
    sink.setLocator(locator);
    reportLengthOver(&sink, E_XMLVALIDATOR_NRT_INVALID, "Device", "manufacturer",
                     std::string(40, 'A'), 31);
    // An empty element name must leave no leading space. The limit of 0 shows up in the text like
    // any other number.
    reportLengthOver(&sink, E_XMLVALIDATOR_NRT_INVALID, "", "name", "x", 0);
    reportNotLessThan(&sink, E_XMLVALIDATOR_NRT_INVALID, "KeyFrame frameCount", 250, "Duration", 250);
    // 249 is below 250, so this call adds nothing, and four calls leave three findings.
    reportNotLessThan(&sink, E_XMLVALIDATOR_NRT_INVALID, "KeyFrame frameCount", 249, "Duration", 250);
    ASSERT_EQ(sink.findings.size(), 3u);
    EXPECT_EQ(sink.findings[0].text, "Device manufacturer must be less than or equal to 31 bytes. "
                                     "Length: 40 Value: '" + std::string(40, 'A') + "'");
    EXPECT_EQ(sink.findings[1].text, "name must be less than or equal to 0 bytes. Length: 1 Value: 'x'");
    EXPECT_EQ(sink.findings[2].text, "KeyFrame frameCount: '250' not less than Duration value: '250'");
    EXPECT_EQ(sink.findings[2].level, 2);
    EXPECT_EQ(sink.findings[2].id, E_XMLVALIDATOR_NRT_INVALID);

    sink.findings.clear();
    Positioned<struct NonRealTimeMeta::Device> device;
    device.position = std::streampos(7);
    device.value.modelName = std::string(31, 'm');  // at the limit: fine
    // One byte over the limit, so this is the first of the two findings. The manufacturer is left
    // unset and is passed over.
    device.value.serialNo = std::string(32, 's');
    // The entry has position 8, apart from the device's 7, to prove that the locator moves before
    // the entry is checked. Its software text is short and gives no finding.
    device.value.Element.push_back({{std::string(32, 'h'), "1.0"}, std::streampos(8)});
    checkDeviceLengths(&sink, E_XMLVALIDATOR_NRT_INVALID, &locator, "Camera", device);
    ASSERT_EQ(sink.findings.size(), 2u);
    EXPECT_EQ(sink.findings[0].text.substr(0, 16), "Camera serialNo ");
    EXPECT_EQ(sink.findings[0].line, 7);
    EXPECT_EQ(sink.findings[1].text.substr(0, 25), "Camera Element hardware m");
    EXPECT_EQ(sink.findings[1].line, 8);

    sink.findings.clear();
    Positioned<Title> title;
    title.position = std::streampos(3);
    title.value.usAscii = std::string(64, 't');
    // 127 bytes is the longest alias that passes, so the first call reports just the 64-byte
    // usAscii text.
    title.value.Alias = Positioned<struct Title::Alias>{{std::string(127, 'a'), std::nullopt}, std::streampos(4)};
    checkTitleLengths(&sink, E_XMLVALIDATOR_NRT_INVALID, &locator, "Title", title);
    // The 128th byte tips the alias over the limit. The second call reports both texts, which
    // makes three findings, with the alias last at its own position 4.
    title.value.Alias->value.text += "a";
    checkTitleLengths(&sink, E_XMLVALIDATOR_NRT_INVALID, &locator, "Title", title);
    ASSERT_EQ(sink.findings.size(), 3u);
    EXPECT_EQ(sink.findings[2].text.substr(0, 47), "Title alias must be less than or equal to 127 b");
    EXPECT_EQ(sink.findings[2].line, 4);

    // Nothing is reported without a handler, and absent records are passed over.
    reportNotLessThan(nullptr, E_XMLVALIDATOR_NRT_INVALID, "a", 2, "b", 1);
    checkDeviceLengths(&sink, E_XMLVALIDATOR_NRT_INVALID, &locator, "Lens", std::nullopt);
    // The count is unchanged from the title checks, so neither the call without a handler nor the
    // absent device added a finding.
    EXPECT_EQ(sink.findings.size(), 3u);
}

}  // namespace
}  // namespace lumbra
