// The DOM layer: building, parsing (also hostile text), searching, and names in UTF-8.
#include <string>
#include <gtest/gtest.h>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_test_support.h"

namespace NorlWriter {
namespace {

// Turns the outcome of one parse into a number: 0 on success, the exception's code on failure.
// Just ImplException is caught, so an exception of another type leaves the helper and fails the
// test.
std::uint32_t parseCode(XMLImpl& doc, const std::string& text) {
    try {
        doc.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } catch (const ImplException& e) {
        return e.code();
    }
    return 0;
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Ports A and B sit under the first VideoFormat and C under the second. The attribute search below
// depends on this layout: B must be found, C must not.
const std::string kNrt =
    "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\">"
    "<Duration value=\"250\"/>"
    "<VideoFormat><VideoRecPort port=\"A\"/><VideoRecPort port=\"B\"/></VideoFormat>"
    "<VideoFormat><VideoRecPort port=\"C\"/></VideoFormat>"
    "</NonRealTimeMeta>";

TEST(Dom, FindsElementsAlongAPath) {
    XMLImpl doc;
    ASSERT_EQ(parseCode(doc, kNrt), 0u);
    const auto* duration = doc.findElement({L"NonRealTimeMeta", L"Duration"});
    ASSERT_NE(duration, nullptr);
    // The string made by toXmlText is a temporary. It lives until the whole statement ends, so the
    // pointer from c_str() stays valid during getAttribute.
    EXPECT_EQ(fromXmlText(duration->getAttribute(toXmlText(L"value").c_str())), L"250");
    EXPECT_EQ(doc.findElement({L"DiscMeta", L"Duration"}), nullptr);
    EXPECT_EQ(doc.findElement({}), nullptr);
    EXPECT_NE(doc.findElementWithAttribute({L"NonRealTimeMeta", L"VideoFormat", L"VideoRecPort"}, L"port", L"B"),
              nullptr);
    // Only the first VideoFormat is searched at the middle level.
    EXPECT_EQ(doc.findElementWithAttribute({L"NonRealTimeMeta", L"VideoFormat", L"VideoRecPort"}, L"port", L"C"),
              nullptr);
    // A path of one name tests the root itself, and the namespace declaration is matched like an
    // ordinary attribute.
    EXPECT_NE(doc.findElementWithAttribute({L"NonRealTimeMeta"}, L"xmlns",
                                           L"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00"),
              nullptr);
    doc.release();
    EXPECT_EQ(doc.document(), nullptr);
    EXPECT_EQ(doc.findElement({L"NonRealTimeMeta"}), nullptr);
}

TEST(Dom, BuildsDocumentsWithTheirNamespace) {
    XMLImpl doc;
    doc.createDocument(L"urn:schemas-lumbraMedia:discMeta:ver.2.00", L"DiscMeta");
    ASSERT_NE(doc.document(), nullptr);
    EXPECT_NE(doc.findElement({L"DiscMeta"}), nullptr);
    EXPECT_EQ(fromXmlText(doc.document()->getDocumentElement()->getNamespaceURI()),
              L"urn:schemas-lumbraMedia:discMeta:ver.2.00");
    doc.createDocument(L"", L"indexFile");  // the owned one is released first
    EXPECT_NE(doc.findElement({L"indexFile"}), nullptr);
}

TEST(Dom, BadAndHostileTextsFailWithoutReachingOutside) {
    test::TempVolume volume;
    volume.put("secret.txt", "SECRET");
    // The entity points at a file that does exist, so the expected failure cannot come from a
    // missing target.
    const std::string external = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + volume.native("secret.txt") +
                                 "\">]><a>&e;</a>";
    // x0 holds 10 characters and each later entity names the one before it three times, so x11
    // would expand to 10 * 3^11 = 1,771,470 characters from a text of a few hundred bytes.
    std::string bomb = "<!DOCTYPE a [<!ENTITY x0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 12; ++i)
        bomb += "<!ENTITY x" + std::to_string(i) + " \"&x" + std::to_string(i - 1) + ";&x" + std::to_string(i - 1) +
                ";&x" + std::to_string(i - 1) + ";\">";
    bomb += "]><a>&x11;</a>";
    // keepsDocument tells whether document() is non-null after the parse, which the code alone
    // does not settle: malformed texts leave one attached, while a text one byte over
    // kMaxDocumentBytes or a million nested elements leave none.
    const struct {
        std::string text;
        std::uint32_t code;
        bool keepsDocument;
    } cases[] = {
        {"<a><b></a>", kErrParse, true},
        {"", kErrParse, true},  // the parser's empty document stays attached
        {"<a>\xff</a>", kErrParse, true},
        {bomb, kErrParse, true},
        {external, kErrParse, true},
        {std::string(kMaxDocumentBytes + 1, ' '), kErrParse, false},
        {repeat("<a>", 1000000) + repeat("</a>", 1000000), kErrParse, false},
        // A document type that names the root alone declares nothing and is read; any other is not.
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a>\n<a/>", 0, true},
        {"<!DOCTYPE a >\n<a/>", 0, true},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", kErrParse, true},
        {"<!DOCTYPE a []><a/>", kErrParse, true},
        {"<!DOCTYPE a>" + bomb, kErrParse, true},
        {"<!DOCTYPE a>" + repeat("<a>", 1000000) + repeat("</a>", 1000000), kErrParse, false},
    };
    for (const auto& c : cases) {
        // A new object for each case, so a document left by one text cannot satisfy the check for
        // the next.
        XMLImpl doc;
        EXPECT_EQ(parseCode(doc, c.text), c.code) << c.text.substr(0, 40);
        EXPECT_EQ(doc.document() != nullptr, c.keepsDocument) << c.text.substr(0, 40);
    }
}

TEST(Dom, ParsesAFileOfTheVolume) {
    test::TempVolume volume;
    volume.put("QARIN/DISCMETA.XML", "<DiscMeta><UserDiscId value=\"x\"/></DiscMeta>");
    XMLImpl doc;
    doc.parse(volume.files(), L"\\QARIN\\DISCMETA.XML");
    EXPECT_NE(doc.findElement({L"DiscMeta", L"UserDiscId"}), nullptr);
    try {
        // The object is reused here: the failed parse must also drop the document read before, and
        // a missing file reports the same code as malformed text.
        doc.parse(volume.files(), L"\\QARIN\\MISSING.XML");
        ADD_FAILURE();
    } catch (const ImplException& e) {
        EXPECT_EQ(e.code(), kErrParse);
    }
    EXPECT_EQ(doc.document(), nullptr);
}

// The maximum counts bytes, not characters, and leaves out the terminator: the three-character
// name C3 A9 74 C3 A9 needs 5. Cut-off sequences, a lone continuation byte, a five-byte form and
// control characters are refused.
TEST(Dom, Utf8Names) {
    const struct {
        const char* name;
        std::size_t maximum;
        bool valid;
    } cases[] = {
        {"C0001", 5, true},       {"C0001", 4, false},     {"a:b", 10, false},      {"", 10, false},
        {"a\\b", 10, false},      {"a/b", 10, false},      {"a*b", 10, false},      {"a?b", 10, false},
        {"a\"b", 10, false},      {"a<b", 10, false},      {"a>b", 10, false},      {"a|b", 10, false},
        {"a\x7f", 10, false},     {"a\x1f", 10, false},    {"\xc3\xa9t\xc3\xa9", 5, true},
        {"\xc3\xa9", 1, false},   {"\xc3", 10, false},     {"\xe6\x97", 10, false}, {"\xf8\x80\x80\x80\x80", 10, false},
        {"\x80", 10, false},      {"\xf0\x9f\x98\x80", 4, true},                    {"abc", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8Name(c.name, c.maximum), c.valid) << c.name << " " << c.maximum;
    EXPECT_FALSE(isValidUtf8Name(nullptr, 10));
}

}  // namespace
}  // namespace NorlWriter
