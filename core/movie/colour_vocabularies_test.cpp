/*
 * Checks the colour tables as a whole and through their lookups. The first test guards the row
 * counts and the uniqueness of texts and labels, which the lookups rely on because they return the
 * first match. The others compare labels as lower-case hexadecimal text and pin the one failure
 * message.
 */
#include "core/movie/colour_vocabularies.h"

#include <gtest/gtest.h>
#include <set>
#include "core/util/assertion.h"

namespace {

using namespace velk::veridane;

// Writes two digits per byte, high half first, the order labelOfHexText reads.
std::string hex(const truv::KLVKey& k) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : k.bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

TEST(ColourVocabularies, TablesHoldEachTextAndLabelOnce) {
    // The counts have to be raised by hand when a row is added.
    const std::pair<const std::vector<LabelText>*, size_t> tables[] = {
        {&captureGammaTable(), 56}, {&codingEquationsTable(), 7}, {&colourPrimariesTable(), 20}};
    for (const auto& t : tables) {
        std::set<std::string> texts, labels;
        for (const auto& row : *t.first) {
            EXPECT_TRUE(texts.insert(row.second).second) << row.second;
            EXPECT_TRUE(labels.insert(hex(row.first)).second) << row.second;
        }
        EXPECT_EQ(t.first->size(), t.second);
    }
}

TEST(ColourVocabularies, Lookups) {
    using Lookup = truv::KLVKey (*)(const std::string&);
    // The same text is tried in several tables, and one label is reached by two texts: unknown
    // among the coding equations and default among the primaries. The upper-case hexadecimal case
    // returns in lower case.
    const struct {
        Lookup lookup;
        const char* text;
        const char* label;
    } cases[] = {
        {labelOfCaptureGamma, "rec709", "060e2b34040101010401010101020000"},
        {labelOfCodingEquations, "rec709", "060e2b34040101010401010102020000"},
        {labelOfColourPrimaries, "rec709", "060e2b34040101060401010103030000"},
        {labelOfCodingEquations, "unknown", "060e2b34040101060e06040101037f00"},
        {labelOfColourPrimaries, "default", "060e2b34040101060e06040101037f00"},
        {labelOfColourPrimaries, "aces-ap1", "00000000000000000000000000000000"},
        {labelOfCaptureGamma, "user3", "060e2b34040101060e06040101010403"},
        {labelOfCaptureGamma, "060E2B34040101010401010101020000", "060e2b34040101010401010101020000"},
        {labelOfColourPrimaries, "0102030405060708090a0b0c0d0e0f10", "0102030405060708090a0b0c0d0e0f10"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.lookup(c.text)), c.label) << c.text;
}

TEST(ColourVocabularies, RefusedTexts) {
    // Covers wrong letter case, 31 and 33 digits, and 32 characters ending in a non-digit.
    for (const char* text : {"Rec709", "060e2b3404010101040101010102000", "060e2b340401010104010101010200000",
                             "060e2b3404010101040101010102000g", "", "x"}) {
        try {
            labelOfCaptureGamma(text);
            // Reports a text that was accepted, which would otherwise pass silently.
            ADD_FAILURE() << text;
        } catch (const util::assertion_failure& e) {
            EXPECT_STREQ(e.what(), "assertion failure: valid label");
        }
    }
}

}  // namespace
