/*
 * Checks namespace identification, version suffixes, the declaration scan and name resolution
 * against literal URIs and expected numbers. The first two tests call the functions on separate
 * inputs. The scan test is one long sequence on a single table: each step builds on the entries
 * left by those before it, so its steps cannot be reordered without changing the expected counts
 * and positions.
 */
#include "writer/xml/xml_namespaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_parser.h"

namespace {

std::int32_t identify(std::int32_t type, const std::string& uri, std::int32_t* version) {
    return metaNsIdentifyNamespace(type, uri.data(), static_cast<std::int32_t>(uri.size()), version);
}

// The pairs show where the limits lie. "1.4" reads as 140, a trailing "x" spoils the match, and
// the index URI is unknown to type 12. Take info needs "2.00", as "2.0" makes the suffix one byte
// too short. The library and disc metadata URIs without a suffix store 0, where the others leave
// the version alone.
TEST(MetaNamespaces, UrisAreIdentifiedWithTheirVersions) {
    MetaLibArea area;
    struct Case {
        std::int32_t type;
        std::string uri;
        std::int32_t id, version;  // version -1: left as it was
    } cases[] = {
        {1, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10", 3, 210},
        {1, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.4", 3, 140},
        {1, "urn:schemas-lumbraMedia:nonRealTimeMeta", 3, -1},
        {1, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10x", 0, -1},
        {1, "urn:schemas-lumbraMedia:nonRealTimeMetaX", 0, -1},
        {2, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00", 0, -1},
        {2, "urn:schemas-lumbraMedia:index:ver.2.10", 4, 210},
        {3, "urn:schemas-lumbraMedia:discMeta", 5, 0},
        {7, "urn:schemas-lumbraMedia:lib", 1, 0},
        {4, "urn:schemas-lumbraMedia:lib:ver.1.10", 1, 110},
        {1, "urn:schemas-velk-com:pro:nrtExtention:2003", 2, -1},
        {1, "http://www.w3.org/2001/XMLSchema-instance", 15, -1},
        {1, "urn:ASC:CDL:v1.10", 16, 110},
        {1, "urn:ASC:CDL:v1.1", 0, -1},
        {1, "urn:ASC:CDL", 16, -1},
        {5, "urn:schemas-lumbraMedia:edl:ver.2.10", 7, 210},
        {5, "urn:schemas-lumbraMedia:edl:ver.2.10:editList", 8, 210},
        {10, "urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo", 13, 200},
        {10, "urn:schemas-lumbraMedia:edl:ver.2.0:takeInfo", 0, -1},
        {11, "urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo", 14, 140},
        {6, "urn:schemas-lumbraMedia:aliasList:ver.1.10", 9, 110},
        {7, "http://xmlns.velk.com/pro/metadata/planningmetadata", 10, -1},
        {9, "http://xmlns.velk.com/pro/metadata/mediaprofile:ver.2.00", 12, 200},
        {8, "urn:schemas-lumbraMedia:cueupinfo:ver.2.10", 11, 210},
        {12, "urn:schemas-lumbraMedia:index", 0, -1},
    };
    for (const Case& c : cases) {
        // Set anew for each case to a value no parser stores, so an untouched version can be told
        // from one set to 0.
        std::int32_t version = -1;
        EXPECT_EQ(identify(c.type, c.uri, &version), c.id) << c.uri;
        EXPECT_EQ(version, c.version) << c.uri;
    }
    std::int32_t v = 0;
    EXPECT_EQ(identify(13, "urn:ASC:CDL", &v), -1);
    EXPECT_EQ(metaNsIdentifyNamespace(1, nullptr, 3, &v), -2);
    EXPECT_EQ(metaNsIdentifyNamespace(1, "x", 0, &v), -3);
}

// Parsing results are lengths, not just success: 10 for ":ver.12.34rest" leaves the four bytes of
// "rest" to the caller.
TEST(MetaNamespaces, SuffixesParseAndWrite) {
    MetaLibArea area;
    std::int32_t v = 0;
    EXPECT_EQ(metaNsParseVersionSuffix(":ver.2.00", 9, &v), 9);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(metaNsParseVersionSuffix(":ver.12.34rest", 14, &v), 10);
    EXPECT_EQ(v, 1234);
    // Seven bytes are below the shortest valid suffix of eight, such as ":ver.2.0".
    EXPECT_EQ(metaNsParseVersionSuffix(":ver.2.", 7, &v), 0);
    EXPECT_EQ(metaNsParseVersionSuffix(":ver.123.0", 10, &v), 0);
    EXPECT_EQ(metaNsParseVersionSuffix(nullptr, 3, &v), -1);
    // A length of zero is accepted before the pointer is looked at, unlike the call above.
    EXPECT_EQ(metaNsParseVersionSuffix(nullptr, 0, &v), 0);
    EXPECT_EQ(metaNsParseCdlVersionSuffix(":v1.01", 6, &v), 6);
    EXPECT_EQ(v, 101);
    EXPECT_EQ(metaNsParseCdlVersionSuffix(":v1.1", 5, &v), -4);
    EXPECT_STREQ(metaNsGetVersionSuffix(0, 100), "");
    EXPECT_STREQ(metaNsGetVersionSuffix(140, 100), ":ver.1.40");
    // The version is written although the second argument is larger; 0 and 150 give an empty
    // string.
    EXPECT_STREQ(metaNsGetVersionSuffix(110, 200), ":ver.1.10");
    EXPECT_STREQ(metaNsGetVersionSuffix(150, 100), "");
    // An edit list has two main namespaces, with and without the word at the end.
    EXPECT_EQ(metaNsIsMainNamespace(8, 4), 2);
    EXPECT_EQ(metaNsIsMainNamespace(7, 4), 2);
    EXPECT_EQ(metaNsIsMainNamespace(1, 0), 1);
}

// Keeps one table and both versions across several scans, as if nested elements of one type 1
// document were being read.
class NsScanTest : public ::testing::Test {
protected:
    // The scan of one element's attributes at depth.
    std::int32_t scan(std::int32_t depth, const std::vector<std::pair<std::string, std::string>>& attrs,
                      std::int32_t* status) {
        // The list may end with the call, because the scan copies each prefix into the table.
        AttributeListImpl list;
        for (const auto& a : attrs)
            list.add(XMLString(a.first.data(), static_cast<int>(a.first.size())), XMLString("CDATA", false),
                     XMLString(a.second.data(), static_cast<int>(a.second.size())), true);
        return metaNsScanXmlnsAttributesEx(1, depth, &list, list.getLength(), status, &table_, &docVersion_,
                                           &libVersion_);
    }
    MetaLibArea area_;
    // Starts with a count of 0, which matters because a scan only appends and never resets the
    // table.
    MetaNsTable table_{};
    std::int32_t docVersion_ = 0, libVersion_ = 0;
};

TEST_F(NsScanTest, DeclarationsFillTheTableWithinItsLimits) {
    std::int32_t status = -1;
    // Of four attributes two are entered: "x" is no declaration, and "urn:other" is skipped but
    // leaves its code in status.
    EXPECT_EQ(scan(0, {{"xmlns", "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"},
                       {"xmlns:lib", "urn:schemas-lumbraMedia:lib:ver.1.40"},
                       {"x", "1"},
                       {"xmlns:o", "urn:other"}},
                   &status),
              2);
    EXPECT_EQ(status, 18);
    EXPECT_EQ(docVersion_, 210);
    EXPECT_EQ(libVersion_, 140);
    // A prefix of 31 bytes is the longest that fits and becomes the third entry; 32 bytes are
    // refused below.
    EXPECT_EQ(scan(1, {{"xmlns:" + std::string(31, 'p'), "urn:ASC:CDL"}}, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scan(1, {{"xmlns:" + std::string(32, 'p'), "urn:ASC:CDL"}}, &status), 0);
    EXPECT_EQ(status, 246);

    // Nine in scope: the ninth is refused; siblings free their entries when they close.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scan(2, {{"xmlns:q" + std::to_string(i), "urn:ASC:CDL"}}, &status), 1);
    // Two entries from depth 0, one from depth 1 and five from depth 2 fill the table.
    EXPECT_EQ(table_.count, 8);
    EXPECT_EQ(scan(3, {{"xmlns:r", "urn:ASC:CDL"}}, &status), 0);
    EXPECT_EQ(status, 255);
    // Removes the five entries of depth 2 and stops at the one of depth 1, leaving three.
    metaNsDropScope(&table_, 2);
    EXPECT_EQ(table_.count, 3);
    EXPECT_EQ(scan(2, {{"xmlns:r", "urn:ASC:CDL"}}, &status), 1);

    std::int32_t id = -1, prefix = -1;
    const std::string p31 = std::string(31, 'p') + ":Slope";
    // Positions count from 1, so 3 is the long prefix entered third.
    EXPECT_EQ(metaNsResolvePrefix(0, p31.data(), std::int32_t(p31.size()), &id, &prefix, &table_), 3);
    EXPECT_EQ(id, 16);
    EXPECT_EQ(prefix, 31);
    // The same unprefixed name takes the default namespace as an element, but gets none as an
    // attribute two checks below.
    EXPECT_EQ(metaNsResolvePrefix(0, "Duration", 8, &id, &prefix, &table_), 1);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(metaNsResolvePrefix(1, "Duration", 8, &id, &prefix, &table_), 0);
    EXPECT_EQ(id, 0);
    // With an undeclared prefix the prefix length is still reported, here the two bytes of "zz".
    EXPECT_EQ(metaNsResolvePrefix(0, "zz:Duration", 11, &id, &prefix, &table_), 255);
    EXPECT_EQ(prefix, 2);
    EXPECT_EQ(metaNsResolvePrefix(0, nullptr, 1, &id, &prefix, &table_), -1);
    std::int32_t local = 0;
    const char* name = "lib:Alias";
    EXPECT_STREQ(metaNsGetLocalName(name, 9, &id, &local, 3, &table_), "Alias");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(metaNsGetLocalName("lib:", 4, &id, &local, 3, &table_), nullptr);
    EXPECT_STREQ(metaNsGetLocalName("value", 5, &id, &local, 3, &table_), "value");
    // The id comes from the element namespace passed in, not from the default entry, although both
    // are 3 here.
    EXPECT_EQ(id, 3);
}

}  // namespace
