/*
 * Checks the message tables against each other and pins chosen values. The name table must give
 * each identifier a distinct name, and each row of the three status tables must carry an
 * identifier that has a name and a status below kSummaryStatusCount. Lookups of unlisted
 * identifiers must come back empty, while a status out of range must still yield a text. The
 * summary text test switches the language and then resets it, so the order of its steps matters.
 */
#include "core/api/message_tables.h"

#include <gtest/gtest.h>
#include <set>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/api/uuid_output.h"

using namespace velk::veridane;

namespace {

TEST(ErrorNameTable, HoldsEveryIdentifierOnceUnderDistinctNames) {
    const auto& table = errorNameTable();
    EXPECT_EQ(table.size(), 197u);
    std::set<std::string> names;
    for (const auto& [id, name] : table) {
        // The map's keys already rule out a repeated identifier, so only the names need this test:
        // second is false when the name was inserted before.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_FALSE(id.isNil());
    }
    EXPECT_EQ(errorName(E_KLV_LENGTH), std::optional<std::string>("E_KLV_LENGTH"));
    EXPECT_EQ(errorName(E_MOV_ERROR), std::optional<std::string>("E_MOV_ERROR"));
}

TEST(ErrorNameTable, UnlistedMembersAndTheNilIdHaveNoName) {
    EXPECT_FALSE(errorName(util::uuid()));
    EXPECT_FALSE(errorName(util::uuid::parse("4c4a0002-95d8-11e1-bbb2-109add4ac68c")));
    EXPECT_FALSE(errorName(util::uuid::parse("1aa00e03-4acf-11e2-bb4c-0800274531c1")));  // 0e 03 is skipped
    EXPECT_FALSE(errorName(util::uuid::parse("4c4a0000-95d8-11e1-bbb2-109add4ac68c")));  // a group itself
}

TEST(ErrorNameTable, SixNamesKeepATrailingBlank) {
    std::set<std::string> blank;
    for (const auto& [id, name] : errorNameTable())
        if (name.back() == ' ') blank.insert(name);
    // The blank is part of the name, so a comparison with the trimmed spelling would not match.
    const std::set<std::string> expected = {
        "E_XMLVALIDATOR_NRT_DEPRECATED ",     "E_XMLVALIDATOR_NRT_UNDOCUMENTED ",
        "E_XMLVALIDATOR_DISCMETA_MISSING ",   "E_XMLVALIDATOR_DISCMETA_INCONSISTENT ",
        "E_XMLVALIDATOR_CUEUPINFO_MISSING ",  "E_XMLVALIDATOR_CUEUPINFO_INCONSISTENT "};
    EXPECT_EQ(blank, expected);
}

TEST(SummaryStatusTables, RowsAreNamedUniqueAndInRange) {
    const struct {
        const char* name;
        const SummaryStatusTable& table;
        std::size_t rows;
    } tables[] = {{"deck", indexStatusTable4KDeck(), 7}, {"4K", summaryStatusTable4K(), 87},
                  {"HD", summaryStatusTableHD(), 4}};
    for (const auto& t : tables) {
        EXPECT_EQ(t.table.rows().size(), t.rows) << t.name;
        // rows() keeps the list as given while size() counts the distinct identifiers of the
        // index, so 87 rows with one identifier listed twice would give 86 here.
        EXPECT_EQ(t.table.size(), t.rows) << t.name << ": an identifier is listed twice";
        for (const auto& entry : t.table.rows()) {
            EXPECT_TRUE(errorName(entry.id)) << t.name << " " << util::toString(entry.id);
            EXPECT_LT(entry.row.status, kSummaryStatusCount) << t.name;
        }
    }
}

TEST(SummaryStatusTables, FlagsAndStatusesOfChosenRows) {
    for (const auto& entry : indexStatusTable4KDeck().rows()) {
        EXPECT_EQ(entry.row.status, 25u);
        EXPECT_EQ(entry.row.always, entry.id != E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS);
    }
    for (const auto& entry : summaryStatusTable4K().rows()) EXPECT_FALSE(entry.row.always);

    // The same identifier can differ by table: E_MXFVALIDATOR_INCORRECT_GC_KEY is status 11 and
    // always summarised for HD, but status 4 and not always summarised for 4K.
    const struct {
        const SummaryStatusTable& table;
        util::uuid id;
        bool always;
        std::uint32_t status;
    } rows[] = {
        {summaryStatusTableHD(), E_MXFVALIDATOR_INCORRECT_GC_KEY, true, 11},
        {summaryStatusTableHD(), E_MXFVALIDATOR_AVC_BITSTREAM_NAL_STRUCTURE, false, 19},
        {summaryStatusTable4K(), E_MXFVALIDATOR_INCORRECT_GC_KEY, false, 4},
        {summaryStatusTable4K(), E_XMLVALIDATOR_XSD_VALIDATION, false, 7},
        {summaryStatusTable4K(), E_MXF_RIP, false, 12},
        {summaryStatusTable4K(), E_MXFVALIDATOR_KAG_INDEX, false, 3},
        {summaryStatusTable4K(), E_MXFVALIDATOR_INVALID_ACQUISITION_ANC, false, 29},
        {summaryStatusTable4K(), E_XML_INVALID_UTF8, false, 26},
    };
    for (const auto& r : rows) {
        const auto row = r.table.find(r.id);
        // ASSERT rather than EXPECT, since the next lines dereference row.
        ASSERT_TRUE(row) << *errorName(r.id);
        EXPECT_EQ(row->always, r.always) << *errorName(r.id);
        EXPECT_EQ(row->status, r.status) << *errorName(r.id);
    }
    EXPECT_FALSE(summaryStatusTable4K().find(E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE));
    EXPECT_FALSE(summaryStatusTableHD().find(E_KLV_KEY));
}

TEST(SummaryText, OutOfRangeGivesProblemNotSpecifiedAndTextsTranslate) {
    setLanguage(English);
    EXPECT_EQ(summaryText(0), "Evaluation aborted due to an unexpected problem");
    EXPECT_EQ(summaryText(31), "Not selected (%1%) video format");
    EXPECT_EQ(summaryText(41), "Timecode renumberd because of irregular counting");
    // 42 equals kSummaryStatusCount and is the first value out of range; 41 is the last with a
    // text of its own.
    EXPECT_EQ(summaryText(42), summaryText(7));
    EXPECT_EQ(summaryText(0xffffffffu), "Problem not specified");
    // After the reset the texts come back in Japanese, so the English expectations have to run
    // before it.
    resetLanguageForTests();
    EXPECT_EQ(summaryText(33), "評価を中止しました");
    EXPECT_EQ(summaryText(42), "ファイル内に特定できない問題があります");
}

}  // namespace
