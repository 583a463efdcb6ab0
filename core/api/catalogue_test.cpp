#include "core/api/catalogue.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include "core/api/message_tables.h"

using namespace velk::veridane;

namespace {

class Catalogue : public ::testing::Test {
protected:
    void TearDown() override { resetLanguageForTests(); }
};

// The placeholders of a format text: "%1%" forms and "%|...|" forms.
std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> found;
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
        const char closing = i + 1 < text.size() && text[i + 1] == '|' ? '|' : '%';
        const std::size_t end = text.find(closing, i + 2);
        if (end == std::string::npos) break;
        found.insert(text.substr(i, end - i + 1));
        i = end;
    }
    return found;
}

bool hasEntry(const char* domain, const std::string& english) {
    const auto& entries = japaneseCatalogueEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const CatalogueEntry& e) {
        return std::string(e.domain) == domain && e.english == english;
    });
}

TEST_F(Catalogue, LanguageCodes) {
    const struct {
        const char* code;
        int language;
    } cases[] = {{"en", English}, {"en-GB", English}, {"enx", English}, {"e", Japanese}, {"", Japanese},
                 {"ja", Japanese}, {"fr", Japanese}, {"EN", Japanese}, {" en", Japanese}};
    for (const auto& c : cases) EXPECT_EQ(languageIndex(c.code), c.language) << '"' << c.code << '"';
}

TEST_F(Catalogue, JapaneseUntilSetAndLastSettingWins) {
    EXPECT_EQ(language(), Japanese);
    EXPECT_EQ(translate(kDomainSummaryMsg, "Check Cancelled"), "評価を中止しました");
    setLanguage(languageIndex("en"));
    EXPECT_EQ(translate(kDomainSummaryMsg, "Check Cancelled"), "Check Cancelled");
    setLanguage(languageIndex("ja"));
    EXPECT_EQ(translate(kDomainSummaryMsg, "Check Cancelled"), "評価を中止しました");
}

TEST_F(Catalogue, EnglishTranslatesEveryTextToItself) {
    setLanguage(English);
    for (const auto& e : japaneseCatalogueEntries()) EXPECT_EQ(translate(e.domain, e.english), e.english);
}

TEST_F(Catalogue, LookupNeedsTheExactDomainAndText) {
    EXPECT_EQ(translate(kDomainDetailedMsg, "Check Cancelled"), "Check Cancelled");
    EXPECT_EQ(translate("NoSuchDomain", "Check Cancelled"), "Check Cancelled");
    EXPECT_EQ(translate(kDomainDetailedMsg, "Unknown Error"), "未知のエラー");
    EXPECT_EQ(translate(kDomainDetailedMsg, "unknown status"), "未知のステータス");
    EXPECT_EQ(translate(kDomainDetailedMsg, "unknown error"), "unknown error");
    EXPECT_EQ(translate(kDomainDetailedMsg, "Unknown Status"), "Unknown Status");
    EXPECT_EQ(translate(kDomainDetailedMsg, "Unknown Error "), "Unknown Error ");
    EXPECT_EQ(translate(kDomainAPI, "Unknown System"), "フレーム周波数が不正です");
    EXPECT_EQ(translate(kDomainAPI, "Sub sampling unknown"), "Sub sampling unknown");
}

TEST_F(Catalogue, TranslationMayReorderPlaceholders) {
    EXPECT_EQ(translate(kDomainDetailedMsg, "Opening %1%"), "%1% を開きます");
    EXPECT_EQ(translate(kDomainDetailedMsg, "File not specified frame rate - Actual: %1% Expected: %2%"),
              "フレーム周波数が設定された %2% ではなく、%1% でした");
}

TEST_F(Catalogue, EntriesAreDistinctTranslatedAndKeepTheirPlaceholders) {
    std::map<std::string, int> perDomain;
    std::set<std::pair<std::string, std::string>> keys;
    for (const auto& e : japaneseCatalogueEntries()) {
        ++perDomain[e.domain];
        EXPECT_TRUE(keys.emplace(e.domain, e.english).second) << e.english;
        EXPECT_STRNE(e.english, e.japanese);
        EXPECT_EQ(placeholders(e.english), placeholders(e.japanese)) << e.english;
        EXPECT_EQ(translate(e.domain, e.english), e.japanese);
    }
    EXPECT_EQ(perDomain[kDomainAPI], 2);
    // The formats' own texts, then those of the results added since (damaged metadata, floods,
    // companion side files, the plain reasons of writer refusals, companion files that cannot be read,
    // the plain reasons that name the writer's values, those that name a refused picture's frame,
    // a cut footer, a KLV inside the header pack's area and an NRT document of another material,
    // and the faults of the file a check names where it cannot go on: an index segment, a proxy's
    // fragments, a random index pack, an access unit's first bytes and a picture's sample rate;
    // a disc the writer could not write; the summary of an error no row routes, of a file cut short
    // and of a random index pack that names no partition).
    EXPECT_EQ(perDomain[kDomainDetailedMsg], 11 + 9 + 5 + 36 + 33 + 6 + 4 + 1);
    EXPECT_EQ(perDomain[kDomainSummaryMsg], 45 + 2 + 1 + 1 + 2);
    EXPECT_EQ(perDomain.size(), 3u);
}

TEST_F(Catalogue, EverySummaryTextAndOptionTextHasAJapaneseEntry) {
    for (std::uint32_t status = 0; status < kSummaryStatusCount; ++status)
        EXPECT_TRUE(hasEntry(kDomainSummaryMsg, englishSummaryText(status))) << status;
    for (const char* text : {"Invalid User Options: No system or resolutions specified",
                             "Invalid User Options: No system specified",
                             "Invalid User Options: No resolutions specified"})
        EXPECT_TRUE(hasEntry(kDomainSummaryMsg, text)) << text;
}

TEST_F(Catalogue, DetailLineFormatsStayEnglish) {
    for (const char* format : {"INFO:%1%", "WARN: %1% %2%", "ERROR: %1% %2%", "FATAL: %1% %2%"})
        EXPECT_EQ(translate(kDomainDetailedMsg, format), format);
}

}  // namespace
