/*
 * Checks how a sidecar XML document is classified from its root element and what that
 * classification changes in the tree. The detection tests parse a literal document, pass the tree
 * to detectXmlFileType and then read the same tree again, because detection both returns a type
 * with a version and rewrites namespace declarations or the version attribute in place. Two
 * helpers read the namespaces straight from libxml2's nodes, so the result is not judged through
 * the code under test. The other tests cover version text, schema names, printed names and a
 * missing root.
 */
#include "core/sidecar/xml_file_type.h"

#include <sstream>
#include <gtest/gtest.h>
#include "core/util/assertion.h"
#include "core/sidecar/xml_layer.h"

namespace lumbra {
namespace {

// The document must have a root element. A root without a namespace gives an empty string, which
// is what the last row of the detection table expects.
std::string rootNamespace(xmlDoc* doc) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    return root->ns ? reinterpret_cast<const char*>(root->ns->href) : "";
}

// Walks only the declarations written on the root element itself. A default declaration has a null
// prefix and is skipped before a string is built from it. An empty result means that the root does
// not declare the prefix.
std::string declared(xmlDoc* doc, const char* prefix) {
    for (const xmlNs* ns = xmlDocGetRootElement(doc)->nsDef; ns; ns = ns->next)
        if (ns->prefix && std::string(reinterpret_cast<const char*>(ns->prefix)) == prefix)
            return reinterpret_cast<const char*>(ns->href);
    return "";
}

// A version of 0 beside a type other than None means that the root was recognised but its version
// was not accepted. When the type is None, namespaceAfter repeats the namespace of the input,
// because an unrecognised document must stay untouched.
struct Case {
    const char* document;
    XmlFileType type;
    float version;
    const char* namespaceAfter;  // root namespace after detection
};

// The suffix of an edl namespace selects the type and survives the rewrite: ver.1.40:clipInfo
// reports 1.4 and becomes ver.2.10:clipInfo, while the same kind of namespace without a suffix
// gives None. Unaccepted versions are rewritten too, so cueupinfo ver.2.2 reports 0 and still ends
// as ver.2.10. Element names are case-sensitive, as the Smil row shows, and a prefixed root counts
// like one with a default namespace.
TEST(XmlFileType, DetectionTable) {
    const Case cases[] = {
        {R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo"/>)", XmlFileType::CueupInfo, 1.0f,
         "urn:schemas-lumbraMedia:cueupinfo:ver.2.10"},
        {R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo:ver.2.10"/>)", XmlFileType::CueupInfo, 2.1f,
         "urn:schemas-lumbraMedia:cueupinfo:ver.2.10"},
        {R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo:ver.2.2"/>)", XmlFileType::CueupInfo, 0,
         "urn:schemas-lumbraMedia:cueupinfo:ver.2.10"},
        {R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfoX"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:cueupinfoX"},
        {R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.1.00"/>)", XmlFileType::DiscMeta, 1.0f,
         "urn:schemas-lumbraMedia:discMeta:ver.2.00"},
        {R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.2.00"/>)", XmlFileType::DiscMeta, 2.0f,
         "urn:schemas-lumbraMedia:discMeta:ver.2.00"},
        {R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.2.10"/>)", XmlFileType::DiscMeta, 0,
         "urn:schemas-lumbraMedia:discMeta:ver.2.00"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:edl:ver.2.10"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo"/>)", XmlFileType::ClipInfo, 1.4f,
         "urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:editList"/>)", XmlFileType::EditList, 2.1f,
         "urn:schemas-lumbraMedia:edl:ver.2.10:editList"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo"/>)", XmlFileType::TakeInfo, 2.0f,
         "urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.20:takeInfo"/>)", XmlFileType::TakeInfo, 0,
         "urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo"},
        {R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.0:editList"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:edl:ver.0:editList"},
        {R"(<Smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:editList"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:edl:ver.2.10:editList"},
        {R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:mediaProfile"},
        {R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="abc"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:mediaProfile"},
        {R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="0.00"/>)", XmlFileType::None, 0,
         "urn:schemas-lumbraMedia:mediaProfile"},
        {R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="2.40"/>)", XmlFileType::MediaPro, 2.4f,
         "urn:schemas-lumbraMedia:mediaProfile"},
        {R"(<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40"/>)",
         XmlFileType::NonRealTimeMeta, 1.4f, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"},
        {R"(<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.20"/>)",
         XmlFileType::NonRealTimeMeta, 0, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"},
        {R"(<n:NonRealTimeMeta xmlns:n="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"/>)",
         XmlFileType::NonRealTimeMeta, 2.1f, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"},
        {R"(<NonRealTimeMeta/>)", XmlFileType::None, 0, ""},
    };
    for (const Case& c : cases) {
        // Detection changes the tree, so each row parses a document of its own.
        const auto doc = makeSharedDoc(readXmlFromMemory(c.document, nullptr, nullptr));
        ASSERT_NE(doc, nullptr) << c.document;
        const XmlFileTypeInfo info = detectXmlFileType(doc.get());
        EXPECT_EQ(info.type, c.type) << c.document;
        // The comparison is exact, so detection must produce the very float that the literal
        // gives, such as 1.4f.
        EXPECT_EQ(info.version, c.version) << c.document;
        EXPECT_EQ(rootNamespace(doc.get()), c.namespaceAfter) << c.document;
    }
}

// The whole attribute must be a number. A conversion that stops at the first odd character would
// read 2.10 from "2.10a" and 2 from "2,10", and the usual C conversions skip a leading blank, so
// these texts show that such partial results are refused.
TEST(XmlFileType, VersionTextMustConvertWhole) {
    const char* const rejected[] = {"", " 2.10", "2.10a", "ver2", "2,10"};
    const char* const accepted[] = {"2.10", "2.1", "2"};
    // Calls matchRootElement directly, without detectXmlFileType, so the tree is not rewritten and
    // the bare number comes back, with 0 standing for a refused text.
    const auto versionOf = [](const std::string& text) {
        const std::string document =
            "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" version=\"" + text + "\"/>";
        const auto doc = makeSharedDoc(readXmlFromMemory(document, nullptr, nullptr));
        return matchRootElement(xmlDocGetRootElement(doc.get()), "MediaProfile",
                                mediaProfileNamespace, "", "version");
    };
    for (const char* text : rejected) EXPECT_EQ(versionOf(text), 0) << text;
    // Only zero or nonzero matters here; converted values are compared in the detection table.
    for (const char* text : accepted) EXPECT_NE(versionOf(text), 0) << text;
}

// This format keeps its version in an attribute, so the rewrite goes there and the namespace stays
// as it was. The target is fixed rather than a minimum: 2.40 is lowered to 2.30, although the
// table above shows that 2.4 is still the version reported.
TEST(XmlFileType, MediaProfileVersionAttributeIsRewritten) {
    const auto doc = makeSharedDoc(readXmlFromMemory(
        R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="2.40"/>)", nullptr, nullptr));
    detectXmlFileType(doc.get());
    EXPECT_EQ(xmlAttributeText(xmlDocGetRootElement(doc.get()), "version"), "2.30");
}

// Three documents mark the limits of the rewrite: a versioned lib declaration on a NonRealTimeMeta
// root, an unversioned one on a DiscMeta root, and one on a cueupinfo root that must stay at
// ver.1.40.
TEST(XmlFileType, LibraryNamespaceIsRewrittenOnTheRootOnlyForDiscMetaAndNrt) {
    const auto nrt = makeSharedDoc(readXmlFromMemory(
        R"(<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.40" )"
        R"(xmlns:lib="urn:schemas-lumbraMedia:lib:ver.1.40"><a xmlns:lib2="urn:schemas-lumbraMedia:lib"/></NonRealTimeMeta>)",
        nullptr, nullptr));
    EXPECT_EQ(detectXmlFileType(nrt.get()).version, 1.4f);
    EXPECT_EQ(rootNamespace(nrt.get()), "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10");
    EXPECT_EQ(declared(nrt.get(), "lib"), "urn:schemas-lumbraMedia:lib:ver.2.00");
    // The markup has no blank between the root tag and its child, so the first child is the
    // element and not a text node, which has no nsDef to read.
    const xmlNode* child = xmlDocGetRootElement(nrt.get())->children;
    EXPECT_STREQ(reinterpret_cast<const char*>(child->nsDef->href), "urn:schemas-lumbraMedia:lib");

    const auto disc = makeSharedDoc(readXmlFromMemory(
        R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta" xmlns:lib="urn:schemas-lumbraMedia:lib"/>)",
        nullptr, nullptr));
    detectXmlFileType(disc.get());
    EXPECT_EQ(declared(disc.get(), "lib"), "urn:schemas-lumbraMedia:lib:ver.2.00");

    const auto cueup = makeSharedDoc(readXmlFromMemory(
        R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo" xmlns:lib="urn:schemas-lumbraMedia:lib:ver.1.40"/>)",
        nullptr, nullptr));
    detectXmlFileType(cueup.get());
    EXPECT_EQ(declared(cueup.get(), "lib"), "urn:schemas-lumbraMedia:lib:ver.1.40");
}

// None has no schema, so asking for one is an assertion failure, whereas printing it gives a plain
// word. The number 9 is cast to show that printing also copes with a value that has no name of its
// own.
TEST(XmlFileType, SchemasAndPrintedNames) {
    EXPECT_EQ(schemaNameForKind(XmlFileType::MediaPro), "MediaProfileV230.xsd");
    EXPECT_EQ(schemaNameForKind(XmlFileType::NonRealTimeMeta), "NonRealTimeMetaV210.xsd");
    EXPECT_THROW(schemaNameForKind(XmlFileType::None), util::assertion_failure);
    const auto printed = [](XmlFileType type) {
        std::ostringstream out;
        out << type;
        return out.str();
    };
    EXPECT_EQ(printed(XmlFileType::NonRealTimeMeta), "NonReadTimeMeta");
    EXPECT_EQ(printed(XmlFileType::TakeInfo), "TakeInfo");
    EXPECT_EQ(printed(XmlFileType::None), "unknown");
    EXPECT_EQ(printed(static_cast<XmlFileType>(9)), "unknown");
}

TEST(XmlFileType, DocumentWithoutRootFailsHasRootNode) {
    try {
        detectXmlFileType(nullptr);
        // FAIL returns from the test instead of throwing an assertion_failure, so the handler
        // below does not hide a call that wrongly succeeds.
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: has root node");
    }
}

}  // namespace
}  // namespace lumbra
