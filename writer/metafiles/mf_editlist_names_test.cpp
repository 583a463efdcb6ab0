/*
 * Checks the id and file-name rules on a table of texts, then the index lookups on real parsed
 * indexes. The second test covers an index with gaps, one with all 99 numbers in use, and no index
 * at all.
 */
#include "writer/metafiles/mf_editlist_names.h"

#include <gtest/gtest.h>

#include <string>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

// The table runs each text through the loose and the strict id check, with and without the range
// check. E0100 shows the effect of the range, e0005 that of the small letter, and E0000 that of
// number zero.
TEST(EditlistNamingTest, IdAndFileNameForms) {
    const EditlistNaming list(false), meta(true);
    struct Case {
        const char16_t* text;
        bool idForm, idFormRanged, validId, validIdRanged;
    } cases[] = {
        {u"E0000", true, false, false, false}, {u"E0100", true, false, true, false},
        {u"e0005", true, true, false, false},  {u"E0042", true, true, true, true},
        {u"E004", false, false, false, false}, {u"E00x1", false, false, false, false},
    };
    for (const Case& c : cases) {
        const std::u16string t = c.text;
        EXPECT_EQ(list.isIdForm(t, false), c.idForm) << int(t[4]);
        EXPECT_EQ(list.isIdForm(t, true), c.idFormRanged) << int(t[4]);
        EXPECT_EQ(list.isValidId(t, false), c.validId) << int(t[4]);
        EXPECT_EQ(list.isValidId(t, true), c.validIdRanged) << int(t[4]);
    }
    EXPECT_EQ(list.toEditlistId(u"e0005"), u"E0005");
    EXPECT_TRUE(meta.isValidFileName(u"E0007M01"));
    EXPECT_FALSE(meta.isValidFileName(u"E0007E01"));
    EXPECT_EQ(meta.makeFileName(u"E0007"), u"E0007M01");
    // The part before M01 is "word " with its space, which is accepted as an alias.
    EXPECT_TRUE(meta.isValidName(u"word M01", 2));
    // Built in place: moving a temporary sum trips a false -Warray-bounds of GCC 12 at -O2.
    std::u16string tooLong(57, u'w');
    // 57 one-byte characters are one more than an alias may have; the suffix is not counted.
    tooLong += u"M01";
    EXPECT_FALSE(meta.isValidName(tooLong, 2));
    // This has the form of an id, so its number decides and it is not taken for an alias.
    EXPECT_FALSE(list.isValidName(u"E0100", 2));
    EXPECT_TRUE(list.isValidName(u"E0099E01", 1));
    // Too short gives -1, while a text of full length without digits throws.
    EXPECT_EQ(parseEditlistNumber(u"E12"), -1);
    EXPECT_EQ(parseEditlistNumber(u"E0012"), 12);
    EXPECT_THROW(parseEditlistNumber(u"Eab12"), ImplException);
}

TEST(ContentsIdCacheTest, FreeIdsAndAliases) {
    // Declared first, so the library's memory is still there while the handle and the indexes are
    // in use.
    MetaLibArea area(8 << 20);
    MetaParserHandle* handle = metaCreateParserHandle();
    const std::string text = toctest::index("", toctest::editlist(1) + toctest::editlist(2) + toctest::editlist(99));
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    ASSERT_EQ(ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index, handle, &info), META_OK);
    ContentsIdCache cache(index);
    // With 1, 2 and 99 in use, the search from below stops at 3 and the one from above at 98. When
    // 2 is excluded it counts as free and becomes the lowest.
    EXPECT_EQ(cache.findFreeEditlistIdEx(-1), std::u16string(u"E0003"));
    EXPECT_EQ(cache.findFreeEditlistId(-1), std::u16string(u"E0098"));
    EXPECT_EQ(cache.findFreeEditlistIdEx(2), std::u16string(u"E0002"));
    bool found = false;
    EXPECT_TRUE(cache.hasEditlistId(u"E0099", &found));
    EXPECT_TRUE(found);
    std::int32_t count = 0;
    EXPECT_TRUE(cache.getEditlistCount(&count));
    EXPECT_EQ(count, 3);
    // The cache still holds this pointer, so it must not be asked again after this call.
    idxFreeIndex(index);

    // With the 99 numbers in use both searches come back empty, as does a cache without an index.
    std::string all;
    for (int i = 1; i <= 99; ++i) all += toctest::editlist(i);
    const std::string full = toctest::index("", all);
    ASSERT_EQ(ParseIndex(full.data(), static_cast<std::int32_t>(full.size()), &index, handle, &info), META_OK);
    ContentsIdCache fullCache(index);
    EXPECT_FALSE(fullCache.findFreeEditlistIdEx(-1).has_value());
    EXPECT_FALSE(fullCache.findFreeEditlistId(-1).has_value());
    EXPECT_FALSE(ContentsIdCache(nullptr).findFreeEditlistId(-1).has_value());
    idxFreeIndex(index);
    metaDestroyParserHandle(handle);
}

}  // namespace
}  // namespace NorlWriter
