// Enumerated texts both ways, the value rules, and the disc layout's paths and timecodes.
#include <functional>
#include <string>
#include <gtest/gtest.h>

#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/mf_text.h"

namespace NorlWriter {
namespace {

// Pairs the two directions of one table with the code range first to last, so that a single loop
// can check every converter. A new table needs only another row.
struct Converter {
    const char* name;
    std::function<std::wstring(std::int32_t)> text;
    std::function<std::int32_t(const std::wstring&)> parse;
    std::int32_t first, last;
    std::vector<std::int32_t> without;  // codes in the range that have no text
};

// Each code is turned into its text and back, which also shows that no two codes of a range share
// a text, since the parse could return only one of them.
TEST(EnumTexts, ConvertersRoundTripAndRefuseWhatIsNotInTheirTables) {
    const Converter converters[] = {
        {"audio codec", audioCodecText, parseAudioCodec, 1, 4, {}},
        {"fps", fpsText, parseFpsText, 1, 8, {}},
        {"rt meta", rtMetaTypeText, parseRtMetaType, 1, 15, {}},
        {"sub stream", subStreamTypeText, parseSubStreamType, 1, 1, {}},
        {"video codec", videoCodecText, parseVideoCodec, 1, 29, {23}},
    };
    for (const Converter& c : converters) {
        for (std::int32_t code = c.first; code <= c.last; ++code) {
            // A gap inside a range must throw just like a code outside it. For the video codecs
            // that is 23, between 22 and 24, and the round trip is skipped for it.
            if (std::find(c.without.begin(), c.without.end(), code) != c.without.end()) {
                EXPECT_THROW(c.text(code), EnumTextError) << c.name << " " << code;
                continue;
            }
            EXPECT_EQ(c.parse(c.text(code)), code) << c.name;
        }
        // The codes just outside both ends must throw: 0 and 16 for the rt meta types, 0 and 2 for
        // the sub-stream's single code.
        EXPECT_THROW(c.text(c.first - 1), EnumTextError) << c.name;
        EXPECT_THROW(c.text(c.last + 1), EnumTextError) << c.name;
    }
    EXPECT_EQ(parseFpsText(L"59.94p"), 5);
    // Matching is case-sensitive, so a capital P makes the text unknown.
    EXPECT_THROW(parseFpsText(L"59.94P"), EnumTextError);
    EXPECT_EQ(fpsTimecodeBase(5), L"30");
    EXPECT_EQ(fpsTimecodeBase(4), L"25");
    EXPECT_EQ(parseVideoCodec(L"DLQ50"), 5);
    EXPECT_EQ(parseVideoCodec(L"MPEG2HD35_1920_1080_MP@HL"), 22);
    EXPECT_EQ(parseRtMetaType(L"cameraMeta+s436m_anc1024"), 1);  // unknown reads as basic
    EXPECT_EQ(recPortText(7), L"MXF");
    EXPECT_EQ(recPortText(5), L"ZELBUS");  // the spelling the metadata library writes and reads
    EXPECT_THROW(recPortText(9), EnumTextError);
    // Written as a try block because the exception's value is checked too; ADD_FAILURE reports the
    // case where nothing is thrown.
    try {
        parseAudioCodec(L"lpcm16");
        ADD_FAILURE();
    } catch (const EnumTextError& e) {
        EXPECT_EQ(e.value(), 1);
    }
}

TEST(EnumTexts, ValueRules) {
    EXPECT_EQ(toAudioCodecType(1, 16), 1);
    EXPECT_EQ(toAudioCodecType(0, 16), 3);
    EXPECT_EQ(toAudioCodecType(1, 24), 2);
    EXPECT_EQ(toAudioCodecType(0, 24), 4);
    EXPECT_EQ(toAudioCodecType(1, 20), 0);
    EXPECT_TRUE(isFps50pOr59_94p(4) && isFps50pOr59_94p(5));
    EXPECT_FALSE(isFps50pOr59_94p(1) || isFps50pOr59_94p(6));

    // A fresh record has code 0, which makes metaTypeText return ownText. A non-zero code such as
    // 3 takes its text from the table, and code 0 has no file suffix.
    MetaTypeRecord own;
    std::wcscpy(own.ownText, L"Vendor-X");
    EXPECT_EQ(metaTypeText(own), L"Vendor-X");
    MetaTypeRecord klv;
    klv.code = 3;
    EXPECT_EQ(metaTypeText(klv), L"LM-Klv");
    EXPECT_EQ(metaFileSuffix(2), L"I01.PPN");
    EXPECT_THROW(metaFileSuffix(0), EnumTextError);

    wchar_t id[6] = L"keep";
    // The limit counts UTF-8 bytes, not characters: C0001 takes 5 bytes and a terminator, exactly
    // 6. The refused text also has five characters, but its last one takes two bytes, so 7 are
    // needed and the earlier id stays.
    EXPECT_TRUE(copyTextIfUtf8Fits(id, L"C0001", 6));
    EXPECT_EQ(std::wstring(id), L"C0001");
    EXPECT_FALSE(copyTextIfUtf8Fits(id, L"C000\u00e9", 6));  // 6 bytes and a terminator
    EXPECT_EQ(std::wstring(id), L"C0001");
}

TEST(EnumTexts, TextConversions) {
    // The cast selects the pointer form of toUtf8, for which null reads as an empty text.
    EXPECT_EQ(toUtf8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(fromUtf8(""), L"");
    // The four characters take one, two, three and four bytes, so each UTF-8 length is covered in
    // both directions.
    EXPECT_EQ(toUtf8(L"a\u00e9\u65e5\U0001F600"), "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
    EXPECT_EQ(fromUtf8("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"), L"a\u00e9\u65e5\U0001F600");
    EXPECT_EQ(fromUtf8("a\xC3"), L"a\uFFFD");  // a cut sequence
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(toUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(DiscPaths, BuildersAndTheVolumeTheyResolveOn) {
    EXPECT_EQ(makeQarinPath(L"D:"), L"D:\\QARIN");
    // A root that already ends with a backslash gets no second one.
    EXPECT_EQ(makeQarinPath(L"D:\\"), L"D:\\QARIN");
    EXPECT_EQ(makeQarinPath(L""), L"\\QARIN");
    EXPECT_EQ(makeIndexFilePath(L"D:"), L"D:\\QARIN\\INDEX.XML");
    EXPECT_EQ(makeAliasFilePath(L"D:"), L"D:\\QARIN\\ALIAS.XML");
    EXPECT_EQ(makeDiscMetaFilePath(L"D:"), L"D:\\QARIN\\DISCMETA.XML");
    EXPECT_EQ(makeDiscInfoFilePath(L"D:"), L"D:\\QARIN\\DISCINFO.XML");
    EXPECT_EQ(makeEditlistFilePath(L"D:", L"E0001"), L"D:\\QARIN\\EDTR\\E0001\\E0001E01.SMI");
    EXPECT_EQ(makePicturePointerFilePath(L"D:", L"C0003"), L"D:\\QARIN\\CLPR\\C0003\\C0003I01.PPN");
    EXPECT_EQ(makeNrtMetaFilePath(L"D:", L"C0003"), L"D:\\QARIN\\CLPR\\C0003\\C0003M01.XML");
    // The id's first letter picks the folder: C leads to CLPR, while E, P and even an empty id
    // lead to EDTR.
    EXPECT_EQ(makeNrtMetaFilePath(L"D:", L"E0001"), L"D:\\QARIN\\EDTR\\E0001\\E0001M01.XML");
    EXPECT_EQ(makeNrtMetaFilePath(L"D:", L"P0001"), L"D:\\QARIN\\EDTR\\P0001\\P0001M01.XML");
    EXPECT_EQ(makeNrtMetaFilePath(L"D:", L""), L"D:\\QARIN\\EDTR\\\\M01.XML");

    EXPECT_EQ(resolveLayoutPath("/vol", makeQarinPath(L"")), "/vol/QARIN");
    // The drive prefix is dropped and the volume's own root takes its place, with one slash
    // between them even when the root ends with one.
    EXPECT_EQ(resolveLayoutPath("/vol/", makeIndexFilePath(L"D:")), "/vol/QARIN/INDEX.XML");
    EXPECT_EQ(resolveLayoutPath("", L"\\QARIN"), "");  // no volume
    // A path with parent steps resolves to an empty string, as does one that names nothing below
    // the root.
    EXPECT_EQ(resolveLayoutPath("/vol", L"\\QARIN\\..\\..\\etc\\passwd"), "");
    EXPECT_EQ(resolveLayoutPath("/vol", L"\\"), "");

    test::TempVolume volume;
    const auto file = makeNRTMetaFile(volume.files());
    ASSERT_TRUE(file->create(makeIndexFilePath(L"")));
    std::uint64_t count = 3;
    ASSERT_TRUE(file->write(reinterpret_cast<const std::uint8_t*>("abc"), count));
    EXPECT_EQ(volume.get("QARIN/INDEX.XML"), "abc");
    EXPECT_EQ(file->getLastError(), 0u);
    EXPECT_FALSE(file->open(L"\\QARIN\\MISSING.XML"));
    EXPECT_EQ(file->getLastError(), kErrCreate);
    const auto none = makeVolumeFiles("");
    EXPECT_EQ(none->create(L"\\QARIN\\INDEX.XML"), nullptr);
}

TEST(DiscPaths, ClipTimecodesAreHalvedAt50pAnd5994p) {
    ClipTimecodes t;
    // At code 5 frame counts are halved: in is 1000 / 2 = 500, out is (1000 + 600) / 2 = 800, and
    // the sub-stream runs from 0 to 600 / 2 = 300.
    EXPECT_TRUE(clipInfoTimecodes(5, true, 1000, 600, t));
    EXPECT_EQ(t.videoIn.frame, 500);
    EXPECT_EQ(t.videoOut.frame, 800);
    EXPECT_EQ(t.subStreamIn.frame, 0);
    EXPECT_EQ(t.subStreamOut.frame, 300);
    EXPECT_EQ(t.videoIn.kind, 8);
    EXPECT_EQ(t.subStreamIn.kind, 5);
    EXPECT_TRUE(clipInfoTimecodes(5, false, 1000, 600, t));
    EXPECT_EQ(t.videoOut.kind, 7);
    EXPECT_EQ(t.subStreamOut.kind, 4);
    // Code 1 is not halved, so out is 1000 + 600 = 1600 and the call returns false.
    EXPECT_FALSE(clipInfoTimecodes(1, false, 1000, 600, t));
    EXPECT_EQ(t.videoOut.frame, 1600);
    EXPECT_EQ(t.videoOut.kind, 3);
    EXPECT_FALSE(clipInfoTimecodes(0, false, INT64_MAX, INT64_MAX, t));  // saturates, no overflow
    EXPECT_EQ(t.videoOut.frame, INT32_MAX);
    EXPECT_EQ(t.videoIn.kind, 1);

    TimecodeValue in, out;
    // An odd duration rounds down: 601 / 2 gives 300.
    componentTimecodes(4, 601, in, out);
    EXPECT_EQ(in.frame, 0);
    EXPECT_EQ(out.frame, 300);
    EXPECT_EQ(out.kind, 6);
    EXPECT_EQ(componentTimecodeKind(7, true), 5);
    EXPECT_EQ(componentTimecodeKind(5, true), 8);
}

}  // namespace
}  // namespace NorlWriter
