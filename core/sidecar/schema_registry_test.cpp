/*
 * Checks that the embedded schemas can be found by name and that libxml2 can compile them without
 * any other source. The lookup tests go through the registry directly. The last test hands the
 * schemas to the validator while a second set of input callbacks records the names libxml2 asks
 * for, then compares that trace with the registry. libxml2 tries the callbacks registered last
 * first, so the recording ones must be registered after the embedded ones.
 */
#include "core/sidecar/schema_registry.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "core/util/assertion.h"
#include <libxml/xmlIO.h>
#include "core/sidecar/xml_layer.h"

namespace lumbra {
namespace {

TEST(SchemaRegistry, HoldsTheTwentyTwoSchemasByName) {
    const std::vector<std::string> keys = {
        "cameraMetaLib.xsd", "cueupinfoV210.xsd", "DiscMetaV200.xsd", "edlV210.xsd",
        "edl_clipinfoV210.xsd", "edl_editlistV210.xsd", "edl_takeinfoV210.xsd",
        "MediaProfileV230.xsd", "NonRealTimeMetaV210.xsd", "qarInLibV200.xsd",
        "RealTimeMetaBasic.xsd", "RealTimeMetaCameraMeta.xsd", "RealTimeMetaCameraMetaS436m.xsd",
        "RealTimeMetaS436m.xsd", xmlNamespaceSchemaLocation, "DM_Common.xsd",
        "DM_ContentDetails.xsd", "DM_Extras.xsd", "DM_Identification.xsd",
        "DM_InVisionAccessServices.xsd", "DM_Programmes.xsd", "DM_Programmes_DomainSpecific.xsd"};
    // Equal size plus a successful lookup of each distinct key means the registry holds no name
    // beyond these.
    EXPECT_EQ(embeddedSchemaRegistry().size(), keys.size());
    for (const std::string& key : keys) {
        ASSERT_TRUE(hasEmbeddedSchema(key)) << key;
        EXPECT_NE(embeddedSchemaText(key).find("<xs:schema"), std::string::npos) << key;
    }
}

TEST(SchemaRegistry, NamesMatchExactlyAfterOneLeadingDotSlash) {
    struct Case {
        const char* name;
        bool found;
    };
    // Only the first "./" is removed, so "././qarInLibV200.xsd" becomes "./qarInLibV200.xsd",
    // which is not a key.
    const Case cases[] = {{"qarInLibV200.xsd", true},     {"./qarInLibV200.xsd", true},
                          {"././qarInLibV200.xsd", false}, {"dir/qarInLibV200.xsd", false},
                          {".\\qarInLibV200.xsd", false},  {"dm_common.xsd", false},
                          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(hasEmbeddedSchema(c.name), c.found) << c.name;
    // Compares addresses: both spellings must reach the same stored text, not a copy.
    EXPECT_EQ(&embeddedSchemaText("./qarInLibV200.xsd"), &embeddedSchemaText("qarInLibV200.xsd"));
    EXPECT_EQ(stripLeadingDotSlash("./a"), "a");
    EXPECT_EQ(stripLeadingDotSlash("a"), "a");
}

TEST(SchemaRegistry, UnknownNameFailsValidSchema) {
    try {
        embeddedSchemaText("DM_common.xsd");
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: valid schema");
    }
}

// Sees every resource libxml2 tries to open after the embedded callbacks were registered,
// and lets none through itself.
std::mutex traceMutex;
std::vector<std::string> traced;
// Returning 0 declines the name, so libxml2 moves on to the callbacks registered earlier and does
// not call the three functions below.
int traceMatch(const char* uri) {
    std::lock_guard<std::mutex> lock(traceMutex);
    traced.emplace_back(uri ? uri : "");
    return 0;
}
void* traceOpen(const char*) { return nullptr; }
int traceRead(void*, char*, int) { return -1; }
int traceClose(void*) { return 0; }

TEST(SchemaRegistry, EverySchemaCompilesFromMemoryAlone) {
    registerSchemaInputCallbacks();
    xmlRegisterInputCallbacks(traceMatch, traceOpen, traceRead, traceClose);
    const std::shared_ptr<xmlDoc> doc = makeSharedDoc(readXmlFromMemory("<x/>", nullptr, nullptr));
    for (const auto& entry : embeddedSchemaRegistry()) {
        // Reached as an import of other schemas instead, which the check on opened at the end
        // confirms.
        if (entry.first == xmlNamespaceSchemaLocation) continue;
        // An assertion here names a schema that does not compile or cannot resolve an import.
        EXPECT_NO_THROW(validateAgainstSchema(doc.get(), entry.first, nullptr, nullptr))
            << entry.first;
    }
    // Without this an empty trace would let the loop below pass with nothing checked.
    ASSERT_FALSE(traced.empty());
    std::set<std::string> opened(traced.begin(), traced.end());
    for (const std::string& uri : opened) EXPECT_TRUE(hasEmbeddedSchema(uri)) << uri;
    EXPECT_TRUE(opened.count(xmlNamespaceSchemaLocation));
    EXPECT_TRUE(opened.count("./qarInLibV200.xsd"));
    EXPECT_TRUE(opened.count("DM_Common.xsd"));
}

}  // namespace
}  // namespace lumbra
