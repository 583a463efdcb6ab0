#include "api/message_ids.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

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
    EXPECT_EQ(all.size(), 197u);
}

TEST(MessageIds, BytesAreInStorageOrder) {
    EXPECT_EQ(E_XML_PARSER, util::uuid::parse("9cba0001-9dd6-11e2-9e99-0800274531c1"));
    EXPECT_EQ(E_KLV_LENGTH.bytes[0], 0x4c);
    EXPECT_EQ(E_KLV_LENGTH.bytes[1], 0x4b);
    EXPECT_EQ(E_KLV_LENGTH.bytes[3], 0x03);
    EXPECT_EQ(E_KLV_LENGTH.bytes[15], 0x8c);
}

}  // namespace
