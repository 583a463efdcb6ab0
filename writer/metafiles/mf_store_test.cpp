// Stored documents: element order, blank lines, namespace versions, and validity against the
// core library's embedded schemas.
#include <string>
#include <gtest/gtest.h>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_store.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"

namespace NorlWriter {
namespace {

// Stands ahead of the documents because they concatenate it while being initialized, and
// namespace-scope objects of one file are built in order of declaration. It has 64 hex digits, so
// 32 bytes.
const std::string kUmid = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// The mode query is a plain function pointer and can't capture test state, so the answer lives
// here at namespace scope and norl23 only reads it.
bool gNorl23 = false;
bool norl23() { return gNorl23; }

// Runs each test with the older-versions mode answered by gNorl23 instead of the volume's setting.
// Tests change the mode by assigning the flag before they call store, since the mode is read at
// each store.
class Store : public ::testing::Test {
protected:
    void SetUp() override { MetafilesTestAccess::setNorl23ModeQuery(&norl23); }
    // Both halves are needed: the null query gives the volume's setting back, and clearing the
    // flag keeps a test that ends in the older mode, as the schema test does, from changing the
    // next one.
    void TearDown() override {
        MetafilesTestAccess::setNorl23ModeQuery(nullptr);
        gNorl23 = false;
    }
    // Takes the text through a full round trip, parsed into a DOM and serialized as the given
    // kind, so the result shows reordering, blank-line removal and namespace rewriting together.
    // The buffer is copied by its size because it carries no terminator to rely on.
    std::string store(const std::string& text, std::int32_t kind) {
        XMLImpl doc;
        doc.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        SharedByteBuffer out;
        doc.serialize(out, kind);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }
};

// Cuts out the document element's start tag. Searching from the "?>" skips the XML declaration,
// whose own '<' comes first. The text must contain a declaration, and no '>' may stand inside an
// attribute value of the root, as the tag is cut at the first one found.
std::string rootTag(const std::string& text) {
    const std::size_t at = text.find('<', text.find("?>"));
    return text.substr(at, text.find('>', at) - at + 1);
}

// Hand-written documents with their children out of schema order and blank-text nodes.
const std::string kNrt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
    "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n\n"
    "  <CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n   \n"
    "  <LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
    "    <LtcChange frameCount=\"249\" value=\"24090010\" status=\"end\"/>\n"
    "  </LtcChangeTable>\n"
    "  <Duration value=\"250\"/>\n"
    "  <TargetMaterial umidRef=\"" + kUmid + "\"/>\n"
    "</NonRealTimeMeta>\n";

// Declares version 2.10, which neither mode writes for this kind, so a 1.40 or 2.00 in the result
// must come from the rewrite. It also serves as the component information document.
const std::string kClipInfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo\" umid=\"" + kUmid + "\">\n"
    "<body>\n<par>\n<ref src=\"C0001R01.MXF\"/>\n<audio src=\"C0001A01.MXF\" trackDst=\"CH1\"/>\n"
    "<video src=\"C0001V01.MXF\" clipBegin=\"count=0\" type=\"AVC\"/>\n</par>\n</body>\n</smil>\n";

// Out of order on two levels: body stands before head, and video before ref inside par.
const std::string kEditList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\" umid=\"" + kUmid + "\">\n"
    "<body>\n<par>\n<video src=\"C0001.MXF\"/>\n<ref src=\"urn:smpte:umid:" + kUmid + "\" begin=\"count=0\"/>\n"
    "</par>\n</body>\n<head>\n<trackBuffer video=\"1\" audio=\"2\"/>\n</head>\n</smil>\n";

// The lib prefix is used by a child element here, so the rewritten xmlns:lib decides which
// namespace that Alias belongs to when the result is validated.
const std::string kDiscMeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n"
    "<UserDiscId value=\"MY DISC\"/>\n<MainTitle usAscii=\"Disc\"><lib:Alias xml:lang=\"en\">Disc</lib:Alias></MainTitle>\n"
    "<QarinIdRef value=\"0123456789ABCDEF0123456789abcdef\"/>\n"
    "<InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>\n</DiscMeta>\n";

TEST_F(Store, NrtMetaIsWrittenInSchemaOrderWithoutBlankLines) {
    const std::string text = store(kNrt, kNrtMetaDocument);
    const std::size_t target = text.find("<TargetMaterial"), duration = text.find("<Duration"),
                      ltc = text.find("<LtcChangeTable"), creation = text.find("<CreationDate");
    // Checking the last position alone is enough. A missing element yields npos, the largest
    // value, and the chain target < duration < ltc < creation can't hold if one of the first three
    // is npos.
    ASSERT_NE(creation, std::string::npos);
    EXPECT_LT(target, duration);
    EXPECT_LT(duration, ltc);
    EXPECT_LT(ltc, creation);
    std::size_t start = 0;
    // Each pass looks at one line without its line feed. An empty or blank line has no character
    // outside the set and so gives npos, which fails the expectation.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_NE(text.substr(start, end - start).find_first_not_of(" \t\r"), std::string::npos)
            << "blank line at " << start;
    // After the loop, start is just past the last line feed. Equality with the size means the text
    // ends exactly there, with no trailing blanks and no unterminated line.
    EXPECT_EQ(start, text.size()) << "blanks after the last line";
}

TEST_F(Store, UnknownElementsFollowTheKnownOnesInTheirOwnOrder) {
    const std::string text = store(
        "<NonRealTimeMeta xmlns=\"urn:x\"><VendorA/><CreationDate value=\"x\"/><VendorB/><Duration value=\"1\"/>"
        "<PlanningMetadataRef/><OriginalMaterial/></NonRealTimeMeta>",
        kNrtMetaDocument);
    // The four known names come first although the input mixes them with the vendor elements.
    // VendorA and VendorB then keep the order they had in the input.
    const char* order[] = {"<Duration", "<CreationDate", "<OriginalMaterial", "<PlanningMetadataRef", "<VendorA",
                           "<VendorB"};
    std::size_t last = 0;
    for (const char* name : order) {
        const std::size_t at = text.find(name);
        // Must come before the comparison, because npos would count as greater than every earlier
        // position and a lost element would pass.
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

TEST_F(Store, EqualOrderNumbersKeepDocumentOrderAndOtherRootsAreNotReordered) {
    const std::string info = store(
        "<discinfo xmlns=\"urn:x\"><lastFrameLtc/><history><sequential/><clip/><editlist/></history></discinfo>",
        kDiscInfoDocument);
    // history is moved ahead of lastFrameLtc, while its three children share one order number and
    // must stay as written, which calls for a stable sort.
    EXPECT_LT(info.find("<history"), info.find("<lastFrameLtc"));
    EXPECT_LT(info.find("<sequential"), info.find("<clip"));
    EXPECT_LT(info.find("<clip"), info.find("<editlist"));
    // The root's name doesn't fit the kind, so CreationDate stays before Duration, the reverse of
    // what a NonRealTimeMeta root would get.
    const std::string other = store("<Other xmlns=\"urn:x\"><CreationDate/><Duration/></Other>", kNrtMetaDocument);
    EXPECT_LT(other.find("<CreationDate"), other.find("<Duration"));
}

// One row of the namespace table: a document stored as a kind in one mode, and the declarations
// expected on its root.
struct NamespaceCase {
    std::int32_t kind;
    std::string document;
    bool norl23;
    std::string defaultNs;
    std::string libNs;  // empty: the declaration is left as it was
};

TEST_F(Store, WritesTheKindsNamespacesInBothModes) {
    const std::string index = "<indexFile xmlns=\"urn:old\" xmlns:lib=\"urn:keep\"><clipTable/></indexFile>";
    const std::string info = "<discinfo xmlns=\"urn:schemas-lumbraMedia:discinfo:ver.1.00\"/>";
    const NamespaceCase cases[] = {
        {kClipInfoDocument, kClipInfo, true, "urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo", ""},
        {kClipInfoDocument, kClipInfo, false, "urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo", ""},
        {kComponentInfoDocument, kClipInfo, true, "urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo", ""},
        {kEditlistDocument, kEditList, false, "urn:schemas-lumbraMedia:edl:ver.2.00:editList", ""},
        {kNrtMetaDocument, kNrt, true, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.30",
         "urn:schemas-lumbraMedia:lib:ver.1.40"},
        {kNrtMetaDocument, kNrt, false, "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00",
         "urn:schemas-lumbraMedia:lib:ver.2.00"},
        {kDiscMetaDocument, kDiscMeta, true, "urn:schemas-lumbraMedia:discMeta:ver.1.00", "urn:schemas-lumbraMedia:lib"},
        {kDiscMetaDocument, kDiscMeta, false, "urn:schemas-lumbraMedia:discMeta:ver.2.00",
         "urn:schemas-lumbraMedia:lib:ver.2.00"},
        {kDiscInfoDocument, info, true, "urn:schemas-lumbraMedia:discinfo:ver.1.10", ""},
        {kDiscInfoDocument, info, false, "urn:schemas-lumbraMedia:discinfo:ver.1.10", ""},
        {kIndexDocument, index, true, "urn:schemas-lumbraMedia:index:ver.1.40", ""},
        {kIndexDocument, index, false, "urn:schemas-lumbraMedia:index:ver.2.00", ""},
    };
    for (const NamespaceCase& c : cases) {
        gNorl23 = c.norl23;
        const std::string tag = rootTag(store(c.document, c.kind));
        // The closing quote belongs to the pattern and makes the match exact. Without it the
        // unversioned "urn:schemas-lumbraMedia:lib" of the older disc metadata would also be found
        // in "urn:schemas-lumbraMedia:lib:ver.2.00".
        EXPECT_NE(tag.find("xmlns=\"" + c.defaultNs + "\""), std::string::npos) << c.kind << " " << tag;
        if (!c.libNs.empty()) {
            EXPECT_NE(tag.find("xmlns:lib=\"" + c.libNs + "\""), std::string::npos) << tag;
        }
    }
    gNorl23 = false;
    // The index kind has no library namespace to write, so a declaration already present must
    // survive unchanged.
    EXPECT_NE(rootTag(store(index, kIndexDocument)).find("xmlns:lib=\"urn:keep\""), std::string::npos);
}

// A text that merely looks like a declaration, outside the root's start tag, stays as written.
TEST_F(Store, OnlyTheRootsDeclarationsAreRewritten) {
    const std::string text =
        store("<smil umid=\"a\"><body><par><video src='xmlns=\"x\"'/></par></body>xmlns=\"y\"</smil>", kClipInfoDocument);
    // The double quotes inside the attribute value come out escaped, while those in the character
    // data below stay raw. The second text therefore looks exactly like a declaration and tests
    // that the rewrite stops at the root's start tag.
    EXPECT_NE(text.find("xmlns=&quot;x&quot;"), std::string::npos) << text;
    EXPECT_NE(text.find("xmlns=\"y\""), std::string::npos) << text;
}

// A reader turns a raw tab, line feed or carriage return in an attribute value into a blank.
TEST_F(Store, ControlCharactersInAttributeValuesAreWrittenAsReferences) {
    const std::string text = store("<smil umid=\"a&#x9;b&#xA;c&#xD;d\"><body/></smil>", kClipInfoDocument);
    EXPECT_NE(text.find("umid=\"a&#x9;b&#xA;c&#xD;d\""), std::string::npos) << text;
    XMLImpl doc;
    doc.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Parsing the stored text again proves the round trip: the references come back as a real tab,
    // line feed and carriage return, not as blanks.
    EXPECT_EQ(fromXmlText(doc.findElement({L"smil"})->getAttribute(u"umid")), L"a\tb\nc\rd");
}

TEST_F(Store, NoDocumentFailsAndBlankLineRemovalFollowsItsRule) {
    XMLImpl doc;
    SharedByteBuffer out;
    try {
        doc.serialize(out, kNrtMetaDocument);
        FAIL() << "stored without a document";
    } catch (const ImplException& e) {
        EXPECT_EQ(e.code(), kErrNoDocument);
    }
    // Only whole blank lines go. The tab before b and the blank after it belong to a line with
    // text and are kept.
    EXPECT_EQ(removeBlankLines("a\n  \n\tb \n\n"), "a\n\tb \n");
    // Blanks after the last line feed are dropped even though no line feed ends them.
    EXPECT_EQ(removeBlankLines("a\n   "), "a\n");
    EXPECT_EQ(removeBlankLines("a\r\n \r\nb"), "a\rb");
    // Two upper-case digits per byte, with the leading zero kept: 0x0A gives "0A" and 0xFF gives
    // "FF".
    EXPECT_EQ(toHexText(reinterpret_cast<const std::uint8_t*>("\x0a\xff"), 2), "0AFF");
}

TEST_F(Store, EveryStoredDocumentIsValidAgainstItsKindsSchema) {
    lumbra::registerSchemaInputCallbacks();
    const std::pair<std::int32_t, const std::string*> documents[] = {
        {kNrtMetaDocument, &kNrt},
        {kClipInfoDocument, &kClipInfo},
        {kComponentInfoDocument, &kClipInfo},
        {kEditlistDocument, &kEditList},
        {kDiscMetaDocument, &kDiscMeta},
    };
    // Both modes are run because each writes other namespace versions, and the result must be
    // recognized and valid under either.
    for (bool mode : {false, true}) {
        gNorl23 = mode;
        for (const auto& [kind, text] : documents) {
            const std::string stored = store(*text, kind);
            // A new sink for each document keeps the findings of one from being reported against
            // the next.
            lumbra::test::RecordingSink sink;
            const auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(stored, nullptr, &sink));
            ASSERT_NE(doc, nullptr) << stored;
            const lumbra::XmlFileTypeInfo info = lumbra::detectXmlFileType(doc.get());
            // Stops here when the type isn't recognized, since the schema is chosen from the
            // detected type and not from the writer's kind.
            ASSERT_NE(info.type, lumbra::XmlFileType::None) << stored;
            EXPECT_TRUE(lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(info.type), nullptr, &sink))
                << "kind " << kind << " mode " << mode << "\n" << stored;
            // Each finding fails the test by itself, so one recorded while reading counts even
            // when validation returns true.
            for (const auto& f : sink.findings) ADD_FAILURE() << "kind " << kind << ": " << f.text;
        }
    }
}

}  // namespace
}  // namespace NorlWriter
