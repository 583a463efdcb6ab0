/*
 * Feeds small alias lists to ParseAliasList against an index parsed beforehand and checks the
 * returned result, the status in the error info and the aliases the index holds afterwards. The
 * string helpers assemble the XML, and the fixture gives a test its own index of three clips, one
 * edit list and two components. Lists applied within one test go to that same index one after
 * another, so what an earlier list left there is the starting point of the next.
 */
#include "writer/xml/xml_alias_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

using namespace toctest;

// Both stubs swallow the library's lines and return 0, so lists that are meant to fail do not
// clutter the test output.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

std::string aliasLine(const char* idName, const std::string& id, const std::string& umid, const std::string& value) {
    return std::string("<alias ") + idName + "=\"" + id + "\" umid=\"" + umid + "\" value=\"" + value + "\"/>";
}

// The edit list table is written even when it is empty, because a list without it is refused with
// status 3; withEdlTable = false produces that very case. The component table appears only when
// comps has content.
std::string aliasList(const std::string& clips, const std::string& edls = "", const std::string& comps = "",
                      const std::string& disc = kDiscId, bool withEdlTable = true) {
    std::string s = "<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"" + disc +
                    "\"><clipTable>" + clips + "</clipTable>";
    if (withEdlTable) s += "<editlistTable>" + edls + "</editlistTable>";
    if (!comps.empty()) s += "<componentTable>" + comps + "</componentTable>";
    return s + "</aliasList>";
}

// A clip without an alias yields null and a number the index lacks yields "(no clip)", so a wrong
// clip number cannot pass for a missing alias.
const char* aliasOf(const IdxIndex* index, int clipNumber) {
    for (const IdxClip* c = index->clips; c; c = c->next)
        if (c->info->number == static_cast<std::uint32_t>(clipNumber)) return c->info->alias;
    return "(no clip)";
}

class AliasBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
        MetaIndexErrorInfo info{};
        const std::string text = index(clip(1) + clip(2) + clip(3), editlist(1), component(1) + component(2));
        ASSERT_EQ(ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index_, handle_, &info), META_OK);
    }
    void TearDown() override {
        if (index_) idxFreeIndex(index_);
        metaDestroyParserHandle(handle_);
    }
    std::int32_t apply(const std::string& text) {
        return ParseAliasList(text.data(), static_cast<std::int32_t>(text.size()), index_, handle_, &info_);
    }
    // Declared ahead of the other members and so destroyed after them; by then TearDown has given
    // back the index and the handle.
    MetaLibArea area_{8 << 20};
    MetaParserHandle* handle_ = nullptr;
    IdxIndex* index_ = nullptr;
    MetaErrorInfo info_{};
};

TEST_F(AliasBuilderTest, AliasesReachTheirTargets) {
    ASSERT_EQ(apply(aliasList(aliasLine("clipId", "C0001", umid44(1), "first") +
                                  aliasLine("clipId", "C0009", umid44(0x777), "nowhere") +
                                  aliasLine("clipId", "C0003", umid44(3), "third"),
                              aliasLine("editlistId", "E0001", umid44(0x2001), "cut"),
                              aliasLine("componentId", "P0002", umid44(0x3002), "sub"))),
              META_OK);
    // Status 66 comes from C0009, whose UMID the index lacks. metaResultOfAlias maps it to
    // META_OK, and the other aliases are applied all the same.
    EXPECT_EQ(info_.status, 66);
    EXPECT_STREQ(aliasOf(index_, 1), "first");
    EXPECT_EQ(aliasOf(index_, 2), nullptr);
    EXPECT_STREQ(aliasOf(index_, 3), "third");
    EXPECT_STREQ(index_->editlists->alias, "cut");
    EXPECT_STREQ(index_->components->next->info->alias, "sub");
    EXPECT_EQ(index_->clipsInUse, 2);
    EXPECT_EQ(index_->componentsInUse, 1);

    // What the alias writer makes of the index reads back to the same aliases.
    std::int32_t length = 0;
    // Without a buffer the call only reports the length; the second call gets one byte more than
    // that.
    ASSERT_EQ(alstSrlzAliasList(nullptr, 0, index_, &length), META_OK);
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    ASSERT_EQ(alstSrlzAliasList(text.data(), length + 1, index_, &length), META_OK);
    // The clip aliases are released and nulled, so those found after the second parse must have
    // come from the written text.
    for (IdxClip* c = index_->clips; c; c = c->next) {
        xmlMemFree(c->info->alias);
        c->info->alias = nullptr;
    }
    ASSERT_EQ(ParseAliasList(text.data(), length, index_, handle_, &info_), META_OK) << info_.status;
    EXPECT_EQ(info_.status, 0);
    EXPECT_STREQ(aliasOf(index_, 1), "first");
    EXPECT_STREQ(aliasOf(index_, 3), "third");
    EXPECT_STREQ(index_->editlists->alias, "cut");
    EXPECT_STREQ(index_->components->next->info->alias, "sub");
}

TEST_F(AliasBuilderTest, RefusedListsLeaveTheIndexAsItWas) {
    ASSERT_EQ(apply(aliasList(aliasLine("clipId", "C0001", umid44(1), "kept"))), META_OK);
    // The first three lists carry a sound alias "x" for clip 1 beside the fault, so applying
    // entries as they are read would overwrite "kept".
    struct Case {
        const char* what;
        std::string text;
        std::int32_t result, status;
    } cases[] = {
        {"other disc", aliasList(aliasLine("clipId", "C0001", umid44(1), "x"), "", "",
                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
         META_FAIL, 65},
        {"no editlistTable", aliasList(aliasLine("clipId", "C0001", umid44(1), "x"), "", "", kDiscId, false),
         META_FAIL, 3},
        {"component twice", aliasList(aliasLine("clipId", "C0001", umid44(1), "x"), "",
                                      aliasLine("componentId", "P0001", umid44(0x3001), "a") +
                                          aliasLine("componentId", "P0001", umid44(0x3001), "b")),
         META_FAIL, 67},
        {"empty value", aliasList(aliasLine("clipId", "C0001", umid44(1), "")), META_FAIL, 33},
    };
    // META_FAIL with 67 or 33 shows that the parse was stopped: without a stop metaResultOfAlias
    // gives META_FORMAT_ERROR for 67 and META_WARNING for 33, as the next test sees.
    for (const Case& c : cases) {
        EXPECT_EQ(apply(c.text), c.result) << c.what;
        EXPECT_EQ(info_.status, c.status) << c.what;
        EXPECT_STREQ(aliasOf(index_, 1), "kept") << c.what;
    }
}

TEST_F(AliasBuilderTest, RepeatsAreReportedAndSkipped) {
    // Two clips share one value: the first keeps it, the second gets none.
    EXPECT_EQ(apply(aliasList(aliasLine("clipId", "C0001", umid44(1), "same") +
                              aliasLine("clipId", "C0002", umid44(2), "same"))),
              META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 67);
    EXPECT_STREQ(aliasOf(index_, 1), "same");
    EXPECT_EQ(aliasOf(index_, 2), nullptr);

    // One clip is named twice: the first entry wins.
    EXPECT_EQ(apply(aliasList(aliasLine("clipId", "C0001", umid44(1), "one") +
                              aliasLine("clipId", "C0001", umid44(1), "two"))),
              META_FORMAT_ERROR);
    EXPECT_STREQ(aliasOf(index_, 1), "one");

    // Sixty characters exceed the 57 bytes of an entry's value, so the alias is left out with a
    // warning. The list itself is still applied, which takes the earlier "one" off clip 1.
    EXPECT_EQ(apply(aliasList(aliasLine("clipId", "C0001", umid44(1), std::string(60, 'v')))), META_WARNING);
    EXPECT_EQ(info_.status, 33);
    EXPECT_EQ(aliasOf(index_, 1), nullptr);
}

}  // namespace
