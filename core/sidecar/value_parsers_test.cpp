/*
 * Checks the text conversions with tables of good and bad input, and the XML helpers on small
 * documents parsed from memory. Two kinds of failure are kept apart: assertion failures are turned
 * into text and compared word for word, while bad numbers are expected to throw
 * boost::bad_lexical_cast. The date extractor is also used directly on streams, to check what it
 * leaves behind in the stream and in its target.
 */
#include "core/sidecar/value_parsers.h"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <libxml/parser.h>
#include "core/util/assertion.h"

namespace {

using lumbra::DateTime;

// Gives the message of the assertion the call failed, or a fixed text when it returned normally,
// so a missing failure shows up as a plain string mismatch. Other exception types pass through and
// fail the test.
template <typename F>
std::string failureText(F f) {
    try {
        f();
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "no failure";
}

// The last number of each expected value is in 1/250 s, rounded down: .004 is 4 * 250 / 1000 = 1
// and .123456 is 30.864, kept as 30. The offset rows cross a day, a leap day and a year: 23:59:59
// at -00:30 is 00:29:59 on the first of January.
TEST(ValueParsers, DateTimeForms) {
    struct Case {
        const char* text;
        DateTime expected;
    } cases[] = {
        {"2015-10-21T10:20:30", {2015, 10, 21, 10, 20, 30, 0}},
        {"2015-10-21T10:20:30.5Z", {2015, 10, 21, 10, 20, 30, 125}},
        {"2015-10-21T10:20:30.999", {2015, 10, 21, 10, 20, 30, 249}},
        {"2015-10-21T10:20:30.004", {2015, 10, 21, 10, 20, 30, 1}},
        {"2015-10-21T10:20:30.123456", {2015, 10, 21, 10, 20, 30, 30}},
        {"2015-10-21T01:20:30+09:00", {2015, 10, 20, 16, 20, 30, 0}},
        {"2016-02-28T23:30:00-01:00", {2016, 2, 29, 0, 30, 0, 0}},
        {"2015-12-31T23:59:59-00:30", {2016, 1, 1, 0, 29, 59, 0}},
        {"2015-10-21T10:20:30.5+00:00", {2015, 10, 21, 10, 20, 30, 125}},
        {"2015-10-21T10:20:30-00:00", {2015, 10, 21, 10, 20, 30, 0}},
        {"2015/10/21 10.20.30", {2015, 10, 21, 10, 20, 30, 0}},
        {"  2015-10-21T10:20:30", {2015, 10, 21, 10, 20, 30, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(lumbra::parseNrtDateTime(c.text), c.expected) << c.text;
}

// Covers a seventh fraction digit, a point without digits, missing seconds, an offset without
// minutes and text left over at either end. The last offset still fits an int, so it is the range
// check on the hours that refuses it, not the extraction.
TEST(ValueParsers, MalformedDateTimesFail) {
    const char* cases[] = {"", "2015-10-21T10:20:30.1234567", "2015-10-21T10:20:30 ",
                           "2015-10-21T10:20", "2015-10-21T10:20:30.", "2015-10-21T10:20:30+09",
                           "2015-10-21T10:20:30Zx", "x2015-10-21T10:20:30",
                           "2015-10-21T10:20:30+2147483647:00"};
    for (const char* text : cases)
        EXPECT_EQ(failureText([&] { lumbra::parseNrtDateTime(text); }),
                  "assertion failure: valid dateTimeType")
            << text;
}

TEST(ValueParsers, DateTimeExtractorKeepsStreamSettings) {
    // The text after the Z is allowed here, since only parseNrtDateTime insists on reaching the
    // end.
    std::istringstream in("2015-10-21T10:20:30Z rest");
    // Left in force, the hexadecimal base would read the year 2015 as 8213. The extractor must use
    // decimal and then put this setting back.
    in.setf(std::ios::hex, std::ios::basefield);
    in.unsetf(std::ios::skipws);
    DateTime value;
    ASSERT_TRUE(in >> value);
    EXPECT_EQ(value, (DateTime{2015, 10, 21, 10, 20, 30, 0}));
    EXPECT_EQ(in.flags() & std::ios::basefield, std::ios::hex);
    EXPECT_FALSE(in.flags() & std::ios::skipws);

    std::istringstream bad("2015-10-21T10:20:30.1234567");
    // Distinct values in every field show that a failed extraction changes none of them.
    DateTime kept{1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(bad >> kept);
    EXPECT_EQ(kept, (DateTime{1, 2, 3, 4, 5, 6, 7}));
}

// The match is exact, so other spellings of a Boolean, different case and a leading blank are
// refused.
TEST(ValueParsers, Boolean) {
    EXPECT_TRUE(lumbra::parseNrtBoolean("true"));
    EXPECT_FALSE(lumbra::parseNrtBoolean("false"));
    for (const char* text : {"1", "0", "True", " true", ""})
        EXPECT_EQ(failureText([&] { lumbra::parseNrtBoolean(text); }),
                  "assertion failure: valid Boolean")
            << text;
}

// A minus sign wraps at the width of the result, so "-1" is the largest value at both 32 and 16
// bits. Blanks, exponents, hex prefixes and a lone sign are refused.
TEST(ValueParsers, UnsignedNumbers) {
    EXPECT_EQ(lumbra::parseUint32("96000"), 96000u);
    EXPECT_EQ(lumbra::parseUint32("4294967295"), 4294967295u);
    EXPECT_EQ(lumbra::parseUint32("-1"), 4294967295u);
    EXPECT_EQ(lumbra::parseUint16("65535"), 65535u);
    EXPECT_EQ(lumbra::parseUint32("+7"), 7u);
    EXPECT_EQ(lumbra::parseUint32("-0"), 0u);
    EXPECT_EQ(lumbra::parseUint16("-1"), 65535u);
    for (const char* text : {"", " 1", "1 ", "1.5", "4294967296", "abc", "-", "+", "1e3", "0x10",
                             "99999999999999999999999999999999999999"})
        EXPECT_THROW(lumbra::parseUint32(text), boost::bad_lexical_cast) << text;
    // "/12345": a digit run after a character below '0', on which a 16-bit conversion overflows.
    for (const char* text : {"65536", "", "-65536", "/12345", "-+1", "--1"})
        EXPECT_THROW(lumbra::parseUint16(text), boost::bad_lexical_cast) << text;
}

TEST(ValueParsers, TargetMaterialStatus) {
    using Status = lumbra::NonRealTimeMeta::TargetMaterialStatus;
    struct Case {
        const char* text;
        Status status;
    } cases[] = {{"OK", Status::OK}, {"NG", Status::NG}, {"KEEP", Status::KEEP}};
    // The three ordinary words must give the same status whether or not "none" is allowed.
    for (const Case& c : cases) {
        EXPECT_EQ(lumbra::parseTargetMaterialStatus(c.text, false), c.status) << c.text;
        EXPECT_EQ(lumbra::parseTargetMaterialStatus(c.text, true), c.status) << c.text;
    }
    EXPECT_EQ(lumbra::parseTargetMaterialStatus("none", true), Status::none);
    // Without permission "none" fails with the same message as an unknown word.
    EXPECT_EQ(failureText([] { lumbra::parseTargetMaterialStatus("none", false); }),
              "assertion failure: valid TargetMaterialStatus");
    for (const char* text : {"ok", "OK ", "", "None", "keep"})
        EXPECT_EQ(failureText([&] { lumbra::parseTargetMaterialStatus(text, true); }),
                  "assertion failure: valid TargetMaterialStatus")
            << text;
}

// Fixes the number behind each status as well as its word, so reordering the enumerators breaks
// this test. The two tables number shared words differently: "start" is 3 as a change status but 1
// as a packet status.
TEST(ValueParsers, StatusTables) {
    const std::pair<const char*, int> changes[] = {
        {"none", 0},     {"increment", 1}, {"still", 2},     {"start", 3},    {"end", 4},
        {"increase", 5}, {"decrease", 6},  {"irregular", 7}, {"over", 8}};
    // The size check catches a row added to the map but not to the list above.
    EXPECT_EQ(lumbra::changeStatusValues().size(), 9u);
    for (const auto& row : changes)
        EXPECT_EQ(static_cast<int>(lumbra::parseChangeStatus(row.first)), row.second) << row.first;

    const std::pair<const char*, int> packets[] = {{"none", 0}, {"start", 1}, {"spot", 2}, {"over", 3}};
    EXPECT_EQ(lumbra::klvPacketStatusValues().size(), 4u);
    for (const auto& row : packets)
        EXPECT_EQ(static_cast<int>(lumbra::parseKlvPacketStatus(row.first)), row.second) << row.first;

    // "spot" belongs to the packet table only, and "increment" in the next loop to the change
    // table only, so neither lookup may accept the other's words.
    for (const char* text : {"Increment", "increment ", "", "spot"})
        EXPECT_EQ(failureText([&] { lumbra::parseChangeStatus(text); }),
                  "assertion failure: valid enum value")
            << text;
    for (const char* text : {"increment", "Spot", ""})
        EXPECT_EQ(failureText([&] { lumbra::parseKlvPacketStatus(text); }),
                  "assertion failure: valid enum value")
            << text;
}

// An unknown rate is flagged and also carries 0. Text that is neither the exact word nor a 32-bit
// number throws from the number conversion.
TEST(ValueParsers, SamplingRate) {
    const auto rate = lumbra::parseSamplingRate("96000");
    EXPECT_FALSE(rate.unknown);
    EXPECT_EQ(rate.rate, 96000u);
    const auto unknown = lumbra::parseSamplingRate("unknown");
    EXPECT_TRUE(unknown.unknown);
    EXPECT_EQ(unknown.rate, 0u);
    for (const char* text : {"Unknown", "", "48kHz", "4294967296"})
        EXPECT_THROW(lumbra::parseSamplingRate(text), boost::bad_lexical_cast) << text;
}

TEST(ValueParsers, Title) {
    const std::string xml =
        "<r xmlns:l=\"urn:l\">\n"
        "<t usAscii=\"News\">\n"
        "<l:Alias xml:lang=\"en\">first</l:Alias>\n"
        "<l:Alias>sec<!-- c -->ond</l:Alias>\n"
        "<Other/>\n"
        "</t>\n"
        "<u><Alias xml:lang=\"ja\"/></u>\n"
        "</r>";
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    const xmlNode* t = xmlFirstElementChild(xmlDocGetRootElement(doc));
    // libxml2 declares the parameter of this call non-const, hence the cast. The call only follows
    // links and does not change the tree.
    const xmlNode* u = xmlNextElementSibling(const_cast<xmlNode*>(t));

    const auto title = lumbra::readTitle(t);
    EXPECT_EQ(std::streamoff(title.position), 2);
    EXPECT_EQ(title.value.usAscii, "News");
    ASSERT_TRUE(title.value.Alias);
    EXPECT_EQ(std::streamoff(title.value.Alias->position), 4);
    // The comment inside the element splits its text in two, and only the text parts are joined.
    EXPECT_EQ(title.value.Alias->value.text, "second");
    // The language of the first Alias must not survive when the second one replaces it.
    EXPECT_FALSE(title.value.Alias->value.lang);

    const auto bare = lumbra::readTitle(u);
    EXPECT_EQ(bare.value.usAscii, "");
    // An empty Alias element still counts as present, with empty text.
    ASSERT_TRUE(bare.value.Alias);
    EXPECT_EQ(bare.value.Alias->value.text, "");
    EXPECT_EQ(bare.value.Alias->value.lang, "ja");
    xmlFreeDoc(doc);
}

TEST(ValueParsers, HexData) {
    const std::locale& locale = lumbra::classicNumericLocale();
    EXPECT_EQ(lumbra::parseHexData("0a1B", locale), (std::vector<std::uint8_t>{0x0A, 0x1B}));
    EXPECT_EQ(lumbra::parseHexData("FFff00", locale),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00}));
    EXPECT_TRUE(lumbra::parseHexData("", locale).empty());
    // "abc" fails for its odd length. The others have two characters, at least one of which is not
    // a hex digit, including signs, a blank and a prefix that number parsing might tolerate.
    for (const char* text : {"abc", "g0", "0g", "zz", "-1", " 1", "+1", "0x"})
        EXPECT_EQ(failureText([&] { lumbra::parseHexData(text, locale); }),
                  "assertion failure: valid hex data")
            << text;
}

TEST(ValueParsers, ElementAndValueText) {
    // Element b has text both directly and in a nested element, which must be joined in document
    // order. Neither b nor d has a value attribute, and d has no text.
    const std::string xml = "<a value=\"v1\"><b>one<c>two</c></b><d/></a>";
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    const xmlNode* root = xmlDocGetRootElement(doc);
    const xmlNode* b = xmlFirstElementChild(const_cast<xmlNode*>(root));
    const xmlNode* d = xmlNextElementSibling(const_cast<xmlNode*>(b));
    EXPECT_EQ(lumbra::valueAttributeText(root), "v1");
    EXPECT_EQ(lumbra::valueAttributeText(b), "");
    EXPECT_EQ(lumbra::xmlElementText(b), "onetwo");
    EXPECT_EQ(lumbra::xmlElementText(d), "");
    xmlFreeDoc(doc);
}

}  // namespace
