/*
 * Checks that an affix longer than the text is refused, that an empty one matches empty text, and
 * that only endsWithIgnoringCase accepts .MP4 for c0001s01.mp4.
 */
#include "core/util/text_affixes.h"

#include <gtest/gtest.h>

TEST(TextAffixes, AnAffixLongerThanTheTextNeverMatches) {
    EXPECT_TRUE(util::startsWith("DLQ50", "DLQ"));
    EXPECT_FALSE(util::startsWith("DL", "DLQ"));
    EXPECT_TRUE(util::startsWith("", ""));
    EXPECT_TRUE(util::endsWith("C0001M01.XML", "M01.XML"));
    EXPECT_FALSE(util::endsWith("M01", "xM01"));
    EXPECT_TRUE(util::endsWithIgnoringCase("c0001s01.mp4", ".MP4"));
    EXPECT_FALSE(util::endsWithIgnoringCase("mp4", ".mp4"));
    EXPECT_FALSE(util::endsWith("c0001s01.mp4", ".MP4"));
}
