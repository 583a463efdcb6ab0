/*
 * Checks the identifier lists of the kit and the core as one set: no identifier or name may occur
 * twice, and each side must keep to its own groups. The tests read the lists through the two table
 * functions, and once more by expanding the .def files, which also gives the symbol's spelling.
 */
#include "core/api/message_ids.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<truv::MessageIdName> allIds() {
    std::vector<truv::MessageIdName> all;
    std::size_t n = 0;
    const truv::MessageIdName* kit = truv::kitMessageIdNames(n);
    all.insert(all.end(), kit, kit + n);
    const truv::MessageIdName* core = velk::veridane::coreMessageIdNames(n);
    all.insert(all.end(), core, core + n);
    return all;
}

TEST(MessageIds, IdentifiersAndNamesAreDistinctAndFollowTheGroupRule) {
    const auto all = allIds();
    std::set<util::uuid> ids;
    std::set<std::string> names;
    for (const auto& row : all) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(row.id.bytes[3], 0) << row.name;  // members never carry number 0
    }
    // 86 from the kit and 111 from the core, as counted separately below; a new row changes two of
    // these numbers.
    EXPECT_EQ(all.size(), 197u);
}

// The bytes follow the text from left to right: 4c4b0003-... gives 4c, 4b, 00, 03, with no
// swapping of the leading fields.
TEST(MessageIds, BytesAreInStorageOrder) {
    EXPECT_EQ(E_XML_PARSER, util::uuid::parse("9cba0001-9dd6-11e2-9e99-0800274531c1"));
    EXPECT_EQ(E_KLV_LENGTH.bytes[0], 0x4c);
    EXPECT_EQ(E_KLV_LENGTH.bytes[1], 0x4b);
    EXPECT_EQ(E_KLV_LENGTH.bytes[3], 0x03);
    EXPECT_EQ(E_KLV_LENGTH.bytes[15], 0x8c);
}

}  // namespace

namespace {

struct SymbolRow {
    const char* symbol;
    util::uuid id;
    const char* name;
};

std::vector<SymbolRow> symbolRows() {
    return {
#define VERIDANE_MESSAGE_ID(sym, text, name) {#sym, sym, name},
#include "truv/kit_message_ids.def"
#include "core/api/message_ids.def"
#undef VERIDANE_MESSAGE_ID
    };
}

TEST(MessageIds, EachNameIsItsSymbolSaveATrailingBlank) {
    for (const auto& row : symbolRows()) {
        std::string name = row.name;
        // One trailing blank is dropped; a second one, or a blank inside the name, still fails.
        if (!name.empty() && name.back() == ' ') name.pop_back();
        EXPECT_EQ(name, row.symbol);
        EXPECT_EQ(name.find(' '), std::string::npos) << row.symbol;
    }
}

// The kit reports its own groups (4c4a to 4c53 of one series); the core reports all the others.
TEST(MessageIds, KitAndCoreHoldDisjointGroups) {
    const util::uuid series = util::uuid::parse("4c4a0000-95d8-11e1-bbb2-109add4ac68c");
    // Bytes 4 to 15 must equal the series and byte 1 must lie in 4a to 53; bytes 2 and 3 are free.
    auto inKitGroups = [&](const util::uuid& id) {
        for (std::size_t i = 4; i < 16; ++i)
            if (id.bytes[i] != series.bytes[i]) return false;
        return id.bytes[0] == 0x4c && id.bytes[1] >= 0x4a && id.bytes[1] <= 0x53;
    };
    std::size_t n = 0;
    const truv::MessageIdName* kit = truv::kitMessageIdNames(n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(inKitGroups(kit[i].id)) << kit[i].name;
    EXPECT_EQ(n, 86u);
    const truv::MessageIdName* core = velk::veridane::coreMessageIdNames(n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_FALSE(inKitGroups(core[i].id)) << core[i].name;
    EXPECT_EQ(n, 111u);
}

}  // namespace
