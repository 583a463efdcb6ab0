/*
 * Tests the two ways into UMID parsing: plain hexadecimal digits, with or without the URN prefix,
 * and the dotted form read straight from a stream. Malformed input is judged by the assertion text
 * for strings, and by the untouched destination for the extractor.
 */
#include "core/companion/umid_text.h"

#include <gtest/gtest.h>
#include "core/util/assertion.h"

namespace {

const std::string basicHex =
    "060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10";

// Returns a text instead of throwing, so one loop can compare many inputs; "no failure" differs
// from the expected message and shows input that was wrongly accepted.
std::string assertionText(const std::string& text) {
    try {
        parseBasicUmid(text);
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "no failure";
}

TEST(UmidText, BasicUmidGivesItsBytesInOrder) {
    const Umid umid = parseBasicUmid(basicHex);
    EXPECT_EQ(umid.kind, 0u);
    ASSERT_EQ(umid.bytes.size(), 32u);
    EXPECT_EQ(umid.bytes[0], 0x06);
    EXPECT_EQ(umid.bytes[11], 0x43);
    EXPECT_EQ(umid.bytes[12], 0x13);
    EXPECT_EQ(umid.bytes[16], 0x01);
    EXPECT_EQ(umid.bytes[31], 0x10);

    // Hexadecimal digits are read in either case, so lower-case text must give an equal UMID.
    std::string lower = basicHex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(parseBasicUmid(lower), umid);
}

TEST(UmidText, MalformedBasicUmidsFail) {
    // In order: no digits, 63 and 65 digits (odd), 128 digits (a full extended UMID), a last pair
    // that isn't hexadecimal, and 31 pairs.
    const std::string cases[] = {"", basicHex.substr(1), basicHex + "0", basicHex + basicHex,
                                 basicHex.substr(0, 62) + "G0", basicHex.substr(0, 62)};
    for (const auto& text : cases)
        EXPECT_EQ(assertionText(text), "assertion failure: valid basic UMID") << text;
}

TEST(UmidText, UrnForm) {
    EXPECT_TRUE(isUmidUrn(std::string(umidUrnPrefix) + basicHex));
    // The prefix is matched with its case, and "urn:smpte" below is a text shorter than the
    // prefix.
    EXPECT_FALSE(isUmidUrn("URN:SMPTE:UMID:" + basicHex));
    EXPECT_FALSE(isUmidUrn("clip/C0001.MXF"));
    EXPECT_FALSE(isUmidUrn("urn:smpte"));
    EXPECT_EQ(parseUmidUrn(std::string(umidUrnPrefix) + basicHex), parseBasicUmid(basicHex));
    try {
        umidUrnBody("clip/C0001.MXF");
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: uri is URN");
    }
}

// Each value is two decimal digits, 10 to 89, which the extractor reads as hexadecimal: the
// second, "11", becomes 0x11.
std::string dotted(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "." : "") + std::to_string(10 + i % 80);
    return text;
}

TEST(UmidText, ExtractorReadsBasicAndExtended) {
    qarinlib::istringstream_classic basic(dotted(32));
    Umid umid;
    ASSERT_TRUE(basic >> umid);
    EXPECT_EQ(umid.kind, 0u);
    EXPECT_EQ(umid.bytes.size(), 32u);
    EXPECT_EQ(umid.bytes[1], 0x11);
    EXPECT_EQ(basic.peek(), std::char_traits<char>::eof());

    qarinlib::istringstream_classic extended(dotted(64));
    // The same object is read into again, so the 32 bytes from before must give way to 64.
    ASSERT_TRUE(extended >> umid);
    EXPECT_EQ(umid.kind, 1u);
    EXPECT_EQ(umid.bytes.size(), 64u);
    // The extractor switches to hexadecimal and must put the caller's base back.
    EXPECT_EQ(extended.flags() & std::ios::basefield, std::ios::dec);
}

TEST(UmidText, ExtractorFailureLeavesDestination) {
    std::string text = dotted(32);
    // Replaces the second dot, giving "10.11:12", so two bytes have been read before the failure.
    text[text.find('.', text.find('.') + 1)] = ':';
    qarinlib::istringstream_classic in(text);
    Umid umid;
    umid.kind = 7;
    umid.bytes = {1, 2, 3};
    EXPECT_FALSE(in >> umid);
    EXPECT_EQ(umid.kind, 7u);
    EXPECT_EQ(umid.bytes, (std::vector<std::uint8_t>{1, 2, 3}));

    // The count is right, 1 + 31 = 32 values, but hexadecimal 100 is 256 and doesn't fit a byte.
    qarinlib::istringstream_classic tooBig("100." + dotted(31));
    EXPECT_FALSE(tooBig >> umid);
    EXPECT_EQ(umid.kind, 7u);
}

}  // namespace
