/*
 * Pins down the exact return codes of the metadata text helpers with literal inputs. Table-driven
 * cases cover the keyword lookups and the date check, while direct calls cover lists, channels,
 * escaping and version numbers. Later assertions often build on state left by earlier ones, such
 * as the filled slots or the escaper's write position, so their order within a test matters. Many
 * of the expected numbers differ only to tell one failure from another, so a changed code breaks a
 * test even when the input is still refused.
 */
#include "writer/metalib/meta_keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "writer/metalib/meta_result.h"

namespace {

// The length excludes the terminator but includes trailing blanks, which is how "50i " reaches a
// lookup as a different text from "50i".
std::int32_t call(std::int32_t (*fn)(const char*, std::int32_t), const char* text) {
    return fn(text, static_cast<std::int32_t>(std::strlen(text)));
}

// A code has meaning only beside its own table: "LM-SubStream" is 2 as a sub-stream codec and 67
// as a video codec. Texts without a match give 0.
TEST(MetaKeywords, LookupsMatchWholeTextsFromCode2Up) {
    struct Case {
        std::int32_t (*fn)(const char*, std::int32_t);
        const char* text;
        std::int32_t code;
    } cases[] = {
        {metaStrToFps, "UNKNOWN", 0},          {metaStrToFps, "NONE", 0},
        {metaStrToFps, "50i", 2},              {metaStrToFps, "60p", 12},
        {metaStrToFps, "50", 0},               {metaStrToFps, "50i ", 0},
        {metaStrToAspectRatio, "16:9", 3},     {metaStrToAspectRatio, "512:389", 6},
        {metaStrToVideoRecPort, "SDTI-CP", 6}, {metaStrToVideoRecPort, "OTHERS", 11},
        {metaStrToAudioCodec, "A-Law", 6},     {metaStrToAudioRecPort, "DIGITAL-KTX", 11},
        {metaStrToAudioCh, "CH8", 9},          {metaStrToAudioCh, "CH7;CH8", 13},
        {metaStrToAudioCh, "UNKNOWN", 0},      {metaStrToSamplingRate, "unknown", 1},
        {metaStrToSamplingRate, "96000", 3},   {metaStrToSamplingRate, "NONE", 0},
        {metaStrToRtMetaType, "s436m_anc512", 3}, {metaStrToRtMetaType, "cameraMeta+s436m_anc5632", 16},
        {metaStrToBool, "false", 1},           {metaStrToBool, "true", 2},
        {metaStrToBool, "UNKNOWN", 0},         {metaStrToSubStreamCodec, "LM-SubStream", 2},
        {metaStrToVideoCodec, "DV25DATA_411", 3}, {metaStrToVideoCodec, "AVC100CBG_1280_720_H422IP@L41", 68},
        {metaStrToVideoCodec, "LM-SubStream", 67}, {metaStrToVideoCodec, "none", 0},
        {metaStrToVideoCodec, "", 0},
        // Both spellings of the Zelbus port read alike; "Z-JACKX" and "ZELBUS " do not.
        {metaStrToVideoRecPort, "ZELBUS", 7},  {metaStrToVideoRecPort, "Z-JACK", 7},
        {metaStrToAudioRecPort, "ZELBUS", 6},  {metaStrToAudioRecPort, "Z-JACK", 6},
        {metaStrToAudioRecPort, "Z-JACKX", 0}, {metaStrToVideoRecPort, "ZELBUS ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.fn, c.text), c.code) << c.text;
    EXPECT_STREQ(metaVideoCodecText(55), "K23RAWLite_4096_2160");
    EXPECT_STREQ(metaFpsText(8), "29.97p");
}

TEST(MetaKeywords, ListsKeepDistinctCodesInOrder) {
    std::int32_t codes[12] = {};
    // Leading and doubled spaces are skipped and the second 50i is dropped, so four words' worth
    // of spacing still yields two codes, 2 and 3.
    EXPECT_EQ(metaStrListToFps("  50i  59.94i 50i", codes, 12), 2);
    EXPECT_EQ(codes[0], 2);
    EXPECT_EQ(codes[1], 3);
    // One unknown word fails the whole list, even after a valid one; an empty list is no failure
    // and gives 0.
    EXPECT_EQ(metaStrListToFps("50i bogus", codes, 12), -1);
    EXPECT_EQ(metaStrListToFps("", codes, 12), 0);
    EXPECT_EQ(metaStrListToVideoCodec("DLQ50 DLQ30", codes, 12), 2);
    EXPECT_EQ(codes[0], 8);
    EXPECT_EQ(metaStrListToFps("50i 25p", codes, 1), -1);  // no room
}

// Codes 2 to 9 stand for single channels, with bit code - 2: code 9 gives 1 << 7 = 128. Higher
// codes stand for pairs, so 13, the code of "CH7;CH8", sets bits 6 and 7, 0xC0.
TEST(MetaKeywords, ChannelCodes) {
    EXPECT_EQ(metaGetChBit(2), 1);
    EXPECT_EQ(metaGetChBit(9), 128);
    EXPECT_EQ(metaGetChBit(11), 0x0C);
    EXPECT_EQ(metaGetChBit(13), 0xC0);
    EXPECT_EQ(metaGetChBit(1), 0);
    std::int32_t slots[10] = {};
    EXPECT_EQ(metaGetChNo(0, slots, 4), 3);
    EXPECT_EQ(slots[3], 3);
    // A pair fills two slots, each holding its own index, and returns the higher one. Code 14
    // below fills none and hands back the value passed in, 42.
    EXPECT_EQ(metaGetChNo(0, slots, 12), 6);
    EXPECT_EQ(slots[5], 5);
    EXPECT_EQ(slots[6], 6);
    EXPECT_EQ(metaGetChNo(42, slots, 14), 42);
}

// The result numbers the failed check, not the character position: a bad separator at index 4
// gives -2. A text of 18 characters gives 1 before any such check. The day is held to 31 whatever
// the month, so 30 February passes.
TEST(MetaKeywords, DateTimeChecksNameTheFirstFault) {
    struct Case {
        const char* text;
        std::int32_t result;
    } cases[] = {
        {"2024-05-06T07:08:09Z", 0},      {"2024-02-30T00:00:00Z", 0},
        {"2024-05-06T07:08:09+09:00", 0}, {"2024-05-06T07:08:0", 1},
        {"2024-05-06T07:08:09", -28},     {"2024-13-06T07:08:09Z", -5},
        {"2024-00-06T07:08:09Z", -5},     {"x024-05-06T07:08:09Z", -1},
        {"2024/05-06T07:08:09Z", -2},     {"2024-05-32T07:08:09Z", -10},
        {"2024-05-06 07:08:09Z", -11},    {"2024-05-06T24:08:09Z", -14},
        {"2024-05-06T07:60:09Z", -17},    {"2024-05-06T07:08:60Z", -20},
        {"2024-05-06T07:08:09Z0", -21},   {"2024-05-06T07:08:09*09:00", -21},
        {"2024-05-06T07:08:09+0x:00", -23}, {"2024-05-06T07:08:09+09-00", -24},
        {"2024-05-06T07:08:09+09:0", -26},
    };
    for (const Case& c : cases) {
        char out[32] = {};
        EXPECT_EQ(metaChkDateTime(out, c.text, static_cast<std::int32_t>(std::strlen(c.text))), c.result) << c.text;
    }
}

TEST(MetaKeywords, TextUtilities) {
    EXPECT_EQ(metaIsUnknownStr("UNKNOWN"), 2);
    EXPECT_EQ(metaIsUnknownStr("unknown"), 1);
    EXPECT_EQ(metaIsAsciiStr("abc~ ", 5), 0);
    EXPECT_EQ(metaIsAsciiStr("ab\x01", 3), 1);
    // The length bounds the scan: the same text passes once its control character lies outside it.
    EXPECT_EQ(metaIsAsciiStr("ab\x01", 2), 0);
    EXPECT_EQ(metaIsAsciiStr(nullptr, 2), 2);
    // A writable array is needed because the check turns lowercase digits into capitals in place.
    char hex[] = "0a1B";
    EXPECT_EQ(metaChkHexStr(hex, 4), 0);
    EXPECT_STREQ(hex, "0A1B");
    char bad[] = "0g";
    EXPECT_EQ(metaChkHexStr(bad, 2), META_FAIL);
    char buf[8] = {};
    // Offset 4 plus three characters and the terminator fills the 8 bytes exactly; a fourth
    // character would need a ninth byte and is refused.
    EXPECT_EQ(metaSetStrforSrlz(buf, 8, "abc", 3, 4), 0);
    EXPECT_STREQ(buf + 4, "abc");
    EXPECT_EQ(metaSetStrforSrlz(buf, 8, "abcd", 4, 4), -1);
    EXPECT_EQ(metaSetStrforSrlz(nullptr, 8, "a", 1, 0), 0);
}

TEST(MetaKeywords, EscaperEscapesEveryAmpersandAndRefusesOverflow) {
    std::vector<char> buf(kMetaEscapeBufferSize);
    std::int32_t pos = 0;
    MetaEscaped out{};
    // A source length of -1 means up to the terminator. Existing character references get no
    // exemption, so "&#65;" becomes "&amp;#65;".
    ASSERT_EQ(metaXmlEscapeText(&pos, "a<b>&\"'&#65;&#x4A;", -1, buf.data(), &out), META_OK);
    EXPECT_EQ(std::string(out.start, out.length), "a&lt;b&gt;&amp;&quot;&apos;&amp;#65;&amp;#x4A;");
    EXPECT_EQ(out.next, out.length);
    EXPECT_EQ(pos, out.length);

    // Leaves exactly three free bytes. "ab&" has three characters but escapes to seven, so it is
    // refused and the position stays put; "abc" then fits to the last byte.
    std::string fill(kMetaEscapeBufferSize - pos - 3, 'x');
    ASSERT_EQ(metaXmlEscapeText(&pos, fill.c_str(), -1, buf.data(), &out), META_OK);
    std::int32_t before = pos;
    EXPECT_EQ(metaXmlEscapeText(&pos, "ab&", -1, buf.data(), &out), META_OUTOFMEMORY);
    EXPECT_EQ(pos, before);
    EXPECT_EQ(metaXmlEscapeText(&pos, "abc", -1, buf.data(), &out), META_OK);
    EXPECT_EQ(pos, kMetaEscapeBufferSize);
}

TEST(MetaKeywords, NamespaceVersions) {
    metaInitNamespaceVerTbl();
    const std::int32_t expected[kMetaNamespaceVerCount] = {200, 200, 200, 110, 200, 110, 100, 200, 200, 200, 200};
    for (int i = 0; i < kMetaNamespaceVerCount; ++i) EXPECT_EQ(metaNamespaceVer(i), expected[i]) << i;
    // The end index is exclusive, and 4 to 8 selects "1.10", read as 110. An empty range or a
    // ten-digit number gives 0.
    EXPECT_EQ(metaGetNamespaceVer("ver.1.10", 4, 8), 110);
    EXPECT_EQ(metaGetNamespaceVer("1.10", 0, 0), 0);
    EXPECT_EQ(metaGetNamespaceVer("1234567890", 0, 10), 0);
}

}  // namespace
