/*
 * Checks the conversions in both directions on sequences of each UTF-8 length, then the exception
 * type each kind of malformed input raises.
 */
#include "core/util/text_conversion.h"

#include <gtest/gtest.h>

#include <utf8.h>

TEST(TextConversion, WidenHoldsCodePointsAndNarrowsBack) {
    // ASCII, two-, three- and four-byte sequences (U+00E9, U+30D5, U+1F600).
    const std::string utf8 = "a\xC3\xA9\xE3\x83\x95\xF0\x9F\x98\x80";
    const std::wstring wide = util::widen(utf8);
    // Ten bytes (1 + 2 + 3 + 4) become four characters.
    EXPECT_EQ((std::wstring{L'a', wchar_t(0xE9), wchar_t(0x30D5), wchar_t(0x1F600)}), wide);
    EXPECT_EQ(wide, util::utf8_to_wstring(utf8));
    EXPECT_EQ(utf8, util::narrow(wide));
    EXPECT_EQ(L"", util::widen(""));
}

TEST(TextConversion, Utf16FormUsesSurrogatePairsAndConvertsBack) {
    const std::string utf8 = "x\xF0\x9F\x98\x80";
    const std::u16string utf16 = util::utf8_to_u16string(utf8);
    // 1F600 less 10000 is F600: its upper ten bits, 3D, give D83D and its lower ten, 200, give
    // DE00.
    EXPECT_EQ((std::u16string{u'x', char16_t(0xD83D), char16_t(0xDE00)}), utf16);
    EXPECT_EQ(utf8, util::u16string_to_utf8(utf16));
}

TEST(TextConversion, InvalidInputThrowsTheLibrarysExceptions) {
    // C3 opens a two-byte sequence that ends too early, whereas FF below cannot start a sequence
    // at all, hence the different exceptions.
    EXPECT_THROW(util::widen("\xC3"), utf8::not_enough_room);
    EXPECT_THROW(util::widen("a\xFF"), utf8::invalid_utf8);
    EXPECT_THROW(util::utf8_to_u16string("\x80"), utf8::invalid_utf8);
    EXPECT_THROW(util::narrow(std::wstring(1, wchar_t(0xD800))), utf8::invalid_code_point);
    EXPECT_THROW(util::u16string_to_utf8(std::u16string(1, char16_t(0xDC00))), utf8::invalid_utf16);
    try {
        util::widen("\xC3");
    } catch (const std::exception& e) {
        EXPECT_STREQ("Not enough space", e.what());
    }
}
