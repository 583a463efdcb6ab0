/*
 * Runs the parser over short documents and compares the events or findings it delivers. The
 * fixture sets up a fresh memory pool for each test, and recording handlers copy events into
 * standard strings that outlive the parse. Table tests cover accepted and refused documents, DTD
 * handling and attribute defaults. Later tests starve the pool and check that parsing still ends
 * in one clear result, and the last compares verdicts with the xmllint tool where it is installed.
 */
#include "writer/xml/xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>
#include "testing/samples/temp_dir.h"

namespace {

// The data pointer may be null, which std::string must not be given even with length 0.
std::string text(const XMLString& s) { return std::string(s.data() ? s.data() : "", s.length()); }

// Records every event as one line of text.
class Recorder : public HandlerBase {
public:
    std::vector<std::string> events;
    void startDocument() override { events.push_back("start"); }
    void endDocument() override { events.push_back("end"); }
    void startElement(const XMLString& name, const AttributeList& atts) override {
        std::string e = "<" + text(name);
        for (std::int32_t i = 0; i < atts.getLength(); ++i)
            e += " " + text(*atts.getName(i)) + "=" + text(*atts.getValue(i));
        events.push_back(e + ">");
    }
    void endElement(const XMLString& name) override { events.push_back("</" + text(name) + ">"); }
    void characters(const XMLString& s, std::uint32_t n) override {
        events.push_back("'" + text(s) + "'");
        // The separate count has to agree with the string for each event.
        EXPECT_EQ(n, s.length());
    }
    void processingInstruction(const XMLString& t, const XMLString& d) override {
        events.push_back("?" + text(t) + " " + text(d));
    }
    void fatalError(const SAXParseException& e) override {
        // Code and line go into the same list as the events, so a test sees a finding in its order
        // among them.
        events.push_back("fatal " + text(*e.getMessage()) + " line " + std::to_string(e.getLineNumber()));
    }
};

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The size is given in bytes and the vector holds 8-byte words, hence the division. Words
        // also give the pool an aligned start.
        area_.assign(XMLFreeList::kWorkBufferSize / 8, 0);
        // Starts the pool anew over the zeroed area, so nothing that an earlier test allocated
        // carries over.
        XMLFreeList::context(0).initialize(0, area_.data(), XMLFreeList::kWorkBufferSize);
    }
    // One document, one scanner. The same recorder takes document events and findings, so the
    // returned list shows both in order.
    std::vector<std::string> parse(const std::string& doc) {
        XMLDocumentScanner* scanner = createXMLDocumentScanner();
        EXPECT_NE(scanner, nullptr);
        Recorder r;
        scanner->setDocumentHandler(&r);
        scanner->setErrorHandler(&r);
        scanner->parse(doc.data(), static_cast<std::int32_t>(doc.size()), 2, nullptr);
        delete scanner;
        return r.events;
    }
    std::vector<std::uint64_t> area_;
};

using Events = std::vector<std::string>;

// The traces fix where text is split. A predefined reference joins its neighbours, giving 'x&y',
// while numeric ones stand alone, giving 'x', '<', 'y', '>'. An empty CDATA section still produces
// an empty text event. The XML declaration, comments and white space around the root produce none.
TEST_F(ParserTest, WellFormedDocumentsGiveTheirEventTrace) {
    struct Case {
        std::string doc;
        Events events;
    } cases[] = {
        {"<a/>", {"start", "<a>", "</a>", "end"}},
        {"<?xml version=\"1.0\"?>\n<a x=\"1\" y='&lt;&amp;'>t</a>\n",
         {"start", "<a x=1 y=<&>", "'t'", "</a>", "end"}},
        {"<a> </a>", {"start", "<a>", "' '", "</a>", "end"}},
        {"<a>x&amp;y</a>", {"start", "<a>", "'x&y'", "</a>", "end"}},
        {"<a>x&#60;y&#x3E;</a>", {"start", "<a>", "'x'", "'<'", "'y'", "'>'", "</a>", "end"}},
        {"<a v='&#38;#38;&#x20AC;'/>", {"start", "<a v=&#38;\xE2\x82\xAC>", "</a>", "end"}},
        {"<a><![CDATA[<&>]]><![CDATA[]]></a>", {"start", "<a>", "'<&>'", "''", "</a>", "end"}},
        {"<!-- c -->\n<?pi data?><a><!--x-->\n<b/>]x</a><?p?>",
         {"start", "?pi data", "<a>", "<b>", "</b>", "']x'", "</a>", "?p ", "end"}},
        {"\xEF\xBB\xBF<a>\r\n</a>", {"start", "<a>", "'\r\n'", "</a>", "end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.doc), c.events) << c.doc;
}

TEST_F(ParserTest, MalformedDocumentsGiveTheirCodeAndLine) {
    struct Case {
        std::string doc;
        std::string finding;
    } cases[] = {
        {"<a\n>\n<b x='1' x='2'/></a>", "fatal 33103 line 3"},
        {"<a/><b/>", "fatal 33032 line 1"},
        {"x<a/>", "fatal 33032 line 1"},
        {"<a>", "fatal 33001 line 1"},
        {"<!-- only -->  ", "fatal 33001 line 1"},
        {"<a></b>", "fatal 33102 line 1"},
        {"<a x=1/>", "fatal 33034 line 1"},
        {"<a x/>", "fatal 33015 line 1"},
        {"<a x='<'/>", "fatal 33105 line 1"},
        {"<a>&foo;</a>", "fatal 33107 line 1"},
        {"<a>x]]></a>", "fatal 33110 line 1"}, {"<a>]]></a>", "fatal 33032 line 1"},
        {"<a>< b</a>", "fatal 33040 line 1"},
        {"<a><?xml x?></a>", "fatal 33005 line 1"},
        {"<a><?pi?x?></a>", "fatal 33033 line 1"}, {"<a><?pi x</a>", "fatal 33024 line 1"},
        {"<a><!-- a -- b --></a>", "fatal 33023 line 1"},
        {"<a><!-- open", "fatal 33019 line 1"},
        {"<a><![CDATA[open", "fatal 33020 line 1"},
        {"<a>&#xD800;</a>", "fatal 33029 line 1"},
        {"<a>&#60\"</a>", "fatal 33016 line 1"}, {"<a>&#6 0;</a>", "fatal 33029 line 1"},
        {"<a>\xEF\xBF\xBE</a>", "fatal 33106 line 1"},
        {"<a>\xC0\xAF</a>", "fatal 0 line 1"}, {"<a>\xDA", "fatal 33001 line 1"},
        {"<a>x\xE6\x97", "fatal 33001 line 1"}, {"<a x='\xDA", "fatal 33001 line 1"},
        {"<a><!-- \xDA", "fatal 33019 line 1"}, {"<a>\n \xDA", "fatal 33001 line 2"},
        {"<a\xC3\x28/>", "fatal 33012 line 1"},
        {"<a x='1'y='2'/>", "fatal 33012 line 1"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "fatal 33022 line 1"},
        {"<!DOCTYPE a [\n<!ENTITY e \"x %p; y\">]><a/>", "fatal 33101 line 2"},
        {"<!DOCTYPE a [<!ENTITY % p SYSTEM 'p.ent'> %p; ]><a/>", "fatal 33022 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '%p;'> %p; ]><a/>", "fatal 33101 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '<!ELEMENT a ANY'> %p; ]><a/>", "fatal 33043 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '<![INCLUDE[ <!ELEMENT a ANY>'> %p; ]><a/>", "fatal 33043 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '<![IGNORE[ <!ELEMENT a ANY>'> %p; ]><a/>", "fatal 33021 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '<![MAYBE[ ]]>'> %p; ]><a/>", "fatal 33018 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p '<![INCLUDE ]]>'> %p; ]><a/>", "fatal 33008 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p ']]>'> %p; ]><a/>", "fatal 33024 line 1"},
        {"<!DOCTYPE a [<!ENTITY % p ']>'> %p; ]><a/>", "fatal 33024 line 1"},
        {"<!DOCTYPE a [ %p ]><a/>", "fatal 33016 line 1"},
        {"<!DOCTYPE a [<!ENTITY amp \"&\">]><a/>", "fatal 33111 line 1"},
        {"<!DOCTYPE a [<![INCLUDE[ ]]>]><a/>", "fatal 33024 line 1"},  // only a parameter entity's text
        {"<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", "fatal 33109 line 1"},
        {"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</a></a>", "fatal 33112 line 1"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATA n>]><a>&e;</a>", "fatal 33108 line 1"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x'>]><a v='&e;'/>", "fatal 33104 line 1"},
        {"<!DOCTYPE a [<!ATTLIST a x BOGUS #IMPLIED>]><a/>", "fatal 33007 line 1"},
        {"<!DOCTYPE a [<!ATTLIST a x (p,q) #IMPLIED>]><a/>", "fatal 33046 line 1"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA nope>]><a/>", "fatal 33045 line 1"},
        {"<!DOCTYPE a [<!ENTITY e 'x'> > ]><a/>", "fatal 33009 line 1"},
        {"<!DOCTYPE a [<a/>]><a/>", "fatal 33024 line 1"},
        {"<!DOCTYPE a [", "fatal 33024 line 1"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", "fatal 33032 line 1"},
        // Element, notation and entity declarations are checked.
        {"<!DOCTYPE a [<!ELEMENT a EMTPY>]><a/>", "fatal 33026 line 1"},
        {"<!DOCTYPE a [<!ELEMENT >]><a/>", "fatal 33027 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDAT)>]><a/>", "fatal 33028 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a ()>]><a/>", "fatal 33037 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (b c)>]><a/>", "fatal 33038 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", "fatal 33039 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", "fatal 33041 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (b|#PCDATA)*>]><a/>", "fatal 33047 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a " + std::string(300, '(') + "b" + std::string(300, ')') + ">]><a/>",
         "fatal 33047 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a ANY x>]><a/>", "fatal 33032 line 1"},
        {"<!DOCTYPE a [<!ELEMENT a (b, %p;)>]><a/>", "fatal 33101 line 1"},
        {"<!DOCTYPE a [\n<!ELEMENT a (b", "fatal 33001 line 2"},
        {"<!DOCTYPE a [<!NOTATION n >]><a/>", "fatal 33043 line 1"},
        {"<!DOCTYPE a [<!NOTATION n SYSTEM 'x' y>]><a/>", "fatal 33012 line 1"},
        {"<!DOCTYPE a [<!NOTATION n BOGUS 'x'>]><a/>", "fatal 33030 line 1"},
        {"<!DOCTYPE a [<!ENTITY e >]><a/>", "fatal 33043 line 1"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' BOGUS>]><a/>", "fatal 33031 line 1"},
        {"<!DOCTYPE a [<!ENTITY e \"&u;\">]><a/>", "fatal 33107 line 1"},
        {"<!DOCTYPE a [<!ENTITY u SYSTEM 'x' NDATA n><!ENTITY e '&u;'>]><a/>", "fatal 33108 line 1"},
        {"<!DOCTYPE a [<!ENTITY e '&u;'>\n<!ENTITY u SYSTEM 'x' NDATA n>]><a/>", "fatal 33108 line 2"},
    };
    for (const Case& c : cases) {
        Events e = parse(c.doc);
        // Stops here on an empty list, because back() below needs an element.
        ASSERT_FALSE(e.empty()) << c.doc;
        // The finding has to be the last event: nothing may be delivered after it.
        EXPECT_EQ(e.back(), c.finding) << c.doc;
        // A handler that waits for endDocument() must not take a malformed document for a complete
        // one.
        EXPECT_EQ(std::count(e.begin(), e.end(), "end"), 0) << c.doc;
    }
}

// The first declaration of an entity counts, so 'second' never appears. Entity borders split text:
// "1&e;2" gives '1', the entity's events, then '2'. An external entity in content is passed over
// without an event. The quoted ">" in the notation's identifier does not end its declaration, and
// e may refer to f before f is declared.
TEST_F(ParserTest, InternalSubsetDeclaresEntitiesAndDefaults) {
    struct Case {
        std::string doc;
        Events events;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY e \"x<b/>&#65;\"><!ENTITY e 'second'>]><a>1&e;2</a>",
         {"start", "<a>", "'1'", "'x'", "<b>", "</b>", "'A'", "'2'", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY amp \"&#38;#38;\"><!ENTITY gt '&#62;'>]><a>&amp;&gt;</a>",
         {"start", "<a>", "'&>'", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY e 'v&amp;w'>]><a x='[&e;]'/>", {"start", "<a x=[v&w]>", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x.ent'>]><a>&e;</a>", {"start", "<a>", "</a>", "end"}},
        {"<!DOCTYPE a [\n<!ELEMENT a (#PCDATA)>\n<!NOTATION n SYSTEM 'n>'>\n<!-- c -->\n<?p d?>\n]>\n<a/>",
         {"start", "?p d", "<a>", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY e '[&f;&amp;&#38;]'><!ENTITY f 'x'>]><a>&e;</a>",
         {"start", "<a>", "'['", "'x'", "'&'", "'&'", "']'", "</a>", "end"}},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)*><!ELEMENT b ( #PCDATA | a | c )*><!ELEMENT c EMPTY>"
         "<!ELEMENT d ANY><!ELEMENT e ((b , c)? | (d+ , e*))+><!ELEMENT f (a)>]><a/>",
         {"start", "<a>", "</a>", "end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.doc), c.events) << c.doc;
}

// A parameter entity named between declarations is read as declarations, and only there may a
// conditional section stand: an included one is read, an ignored one skipped with what it nests.
TEST_F(ParserTest, ParameterEntitiesBetweenDeclarationsHoldDeclarationsAndSections) {
    // In the second case the included section declares e first, so the later 'late' is dropped.
    // The ignored section is skipped up to its own end, past a nested section and a broken
    // declaration. The third case reads the same parameter entity twice and passes over an
    // undeclared one.
    struct Case {
        std::string doc;
        Events events;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY % decls '<!ENTITY e \"from p\"><!ATTLIST a x CDATA \"d\">'>\n%decls;\n]>"
         "<a>&e;</a>",
         {"start", "<a x=d>", "'from p'", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY % body '<![INCLUDE[<!ENTITY e \"included\">]]>"
         "<![ IGNORE [<!ENTITY e \"ignored\"> <![INCLUDE[ ]]> <!ELEMENT ]]>'>%body;<!ENTITY e 'late'>]><a>&e;</a>",
         {"start", "<a>", "'included'", "</a>", "end"}},
        {"<!DOCTYPE a [<!ENTITY % one '<!ENTITY e \"one\">'>%one; %undeclared; %one;]><a>&e;</a>",
         {"start", "<a>", "'one'", "</a>", "end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.doc), c.events) << c.doc;

    // Each text read counts against the document's expansion budget.
    std::string many = "<!DOCTYPE a [<!ENTITY % p '" + std::string(4000, ' ') + "'>";
    // 300 references to a 4000-character text ask for 1,200,000 characters, though the document
    // itself stays small.
    for (int i = 0; i < 300; ++i) many += "%p;";
    EXPECT_EQ(parse(many + "]><a/>").back(), "fatal 33901 line 1");
}

TEST_F(ParserTest, BuildInfoNamesTheBuildTimeAndDate) {
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    ASSERT_NE(scanner, nullptr);
    XMLBuildInfo info;
    // Values that the record never holds, to show that getBuildInfo() overwrites the fixed and the
    // reserved fields.
    info.version = 0;
    info.reserved[3] = 0x5A;
    EXPECT_EQ(&scanner->getBuildInfo(info), &info);
    delete scanner;
    EXPECT_EQ(info.first, 0);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.release, 1);
    for (std::uint8_t b : info.reserved) EXPECT_EQ(b, 0);
    // The bounded length keeps the test inside the array if the terminator were absent, and the
    // next check demands that it is there.
    const std::string text(info.text, strnlen(info.text, sizeof info.text));
    ASSERT_LT(text.size(), sizeof info.text);
    // "Build hh:mm:ss Mmm dd yyyy", as the compiler gives the build's time and date.
    ASSERT_EQ(text.size(), 26u) << text;
    EXPECT_EQ(text.substr(0, 6), "Build ");
    // These positions are the time's digits and the year's. The day at 19 and 20 is left out,
    // because the compiler pads a one-digit day with a space.
    for (std::size_t i : {6u, 7u, 9u, 10u, 12u, 13u, 22u, 23u, 24u, 25u}) EXPECT_TRUE(std::isdigit(text[i])) << text;
    EXPECT_EQ(text[8], ':');
    EXPECT_EQ(text[11], ':');
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(text.substr(15, 3)), std::string::npos) << text;
}

// Notations and unparsed entities reach the DTD handler with the identifiers as written.
class DtdRecorder : public HandlerBase {
public:
    std::vector<std::string> seen;
    // A dash stands for a null identifier and quotes enclose a present one, so an absent
    // identifier differs from an empty one.
    static std::string id(const XMLString* s) { return s ? "'" + text(*s) + "'" : "-"; }
    void notationDecl(const XMLString& name, const XMLString* pub, const XMLString* sys) override {
        seen.push_back("notation " + text(name) + " " + id(pub) + " " + id(sys));
    }
    void unparsedEntityDecl(const XMLString& name, const XMLString* pub, const XMLString* sys,
                            const XMLString& notation) override {
        seen.push_back("unparsed " + text(name) + " " + id(pub) + " " + id(sys) + " " + text(notation));
    }
};

// Only the first declaration of u is reported, and w is not reported at all because it has no
// NDATA part. The events keep the order of the declarations. No document handler is set, so this
// also shows that the scanner works without one.
TEST_F(ParserTest, NotationsAndUnparsedEntitiesGoToTheDtdHandler) {
    const std::string doc =
        "<!DOCTYPE a [<!NOTATION p PUBLIC '-//P//EN'><!NOTATION q PUBLIC '-//Q//EN' 'q.exe'>"
        "<!NOTATION s SYSTEM 's.exe'><!ENTITY u SYSTEM 'u.bin' NDATA p>"
        "<!ENTITY v PUBLIC '-//V//EN' 'v.bin' NDATA q><!ENTITY u SYSTEM 'second' NDATA s><!ENTITY w SYSTEM 'w.ent'>]>"
        "<a/>";
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    DtdRecorder r;
    scanner->setDTDHandler(&r);
    scanner->parse(doc.data(), static_cast<std::int32_t>(doc.size()), 2, nullptr);
    delete scanner;
    EXPECT_EQ(r.seen, (std::vector<std::string>{"notation p '-//P//EN' -", "notation q '-//Q//EN' 'q.exe'",
                                                "notation s - 's.exe'", "unparsed u - 'u.bin' p",
                                                "unparsed v '-//V//EN' 'v.bin' q"}));
}

// Defaults come after the written attributes, unspecified and with the declared type.
class DefaultsRecorder : public HandlerBase {
public:
    std::vector<std::string> seen;
    void startElement(const XMLString&, const AttributeList& atts) override {
        // Whether an attribute was written or defaulted is not part of the AttributeList
        // interface, so the test relies on the scanner passing its own list class.
        auto& list = static_cast<const AttributeListImpl&>(atts);
        for (std::int32_t i = 0; i < list.getLength(); ++i)
            seen.push_back(text(*list.getName(i)) + "=" + text(*list.getValue(i)) + " " + text(*list.getType(i)) +
                           (list.isSpecified(i) ? " specified" : " default"));
    }
};

TEST_F(ParserTest, AttributeDefaultsAreAddedUnspecified) {
    std::string doc =
        "<!DOCTYPE a [<!ATTLIST a w NMTOKEN #IMPLIED d CDATA 'x&amp;\ty' f ID #FIXED 'k' r CDATA #REQUIRED"
        " e (p|q) 'q'>]><a w='n'/>";
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    DefaultsRecorder r;
    scanner->setDocumentHandler(&r);
    scanner->parse(doc.data(), static_cast<std::int32_t>(doc.size()), 2, nullptr);
    delete scanner;
    // The order among the defaults is not part of the contract, so they are sorted. The first
    // entry stays put, which checks that the written attribute comes before them.
    std::sort(r.seen.begin() + 1, r.seen.end());
    // An #IMPLIED or #REQUIRED attribute has no default value: r does not appear, and no finding
    // is raised for it. In the default of d the reference is resolved and the tab turned into a
    // space.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"w=n NMTOKEN specified", "d=x& y CDATA default",
                                                "e=q CDATA default", "f=k ID default"}));
}

TEST_F(ParserTest, EntryEdgesReportWithoutPosition) {
    // No stream is opened for an empty text, so there is neither a start event nor a line to name.
    EXPECT_EQ(parse(""), (Events{"fatal 33001 line 0"}));
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    Recorder r;
    scanner->setDocumentHandler(&r);
    scanner->setErrorHandler(&r);
    // Kind 1 is a path. It is refused without a look at the file system.
    scanner->parse("/etc/hosts", 1, 0);
    EXPECT_EQ(r.events, (Events{"fatal 33022 line 0"}));
    r.events.clear();
    scanner->parse("<?xml version='1.0' encoding='Shift_JIS'?><a/>", 3, 0);
    // The source is refused while it is being opened, which is before startDocument(), yet a
    // position is already known.
    EXPECT_EQ(r.events, (Events{"fatal 33048 line 1"}));
    r.events.clear();
    scanner->stop();
    scanner->parse("<a/>", 3, 2);
    // startDocument() goes out before the loop first looks at the stop flag. A stopped parse then
    // ends silently, with neither a finding nor an end event.
    EXPECT_EQ(r.events, (Events{"start"}));
    delete scanner;
}

TEST_F(ParserTest, PoolExhaustionEndsTheParseAndLeavesThePoolAsItWas) {
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    ASSERT_NE(scanner, nullptr);
    Recorder r;
    scanner->setDocumentHandler(&r);
    scanner->setErrorHandler(&r);
    XMLFreeList& pool = XMLFreeList::current();
    // Taken with the scanner already allocated, so the later comparisons count only what the
    // parses leave behind.
    auto before = pool.stats();
    std::size_t freeBlocks = pool.freeBlockCount();
    // Two ways to use up the pool: one very long run of text, and 20,000 open elements that each
    // hold a stack entry.
    std::string big = "<a>" + std::string(140 * 1024, 'x') + "</a>";
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<e>";
    for (const std::string* doc : {&big, &deep}) {
        r.events.clear();
        scanner->parse(doc->data(), static_cast<std::int32_t>(doc->size()), 2, nullptr);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back(), "fatal 33901 line 0");
        EXPECT_EQ(pool.stats().bytesInUse, before.bytesInUse) << doc->size();
        // Equal bytes could still be split up differently; the same number of free blocks shows
        // that they were joined again.
        EXPECT_EQ(pool.freeBlockCount(), freeBlocks) << doc->size();
    }
    // Nested references multiply: the text read stays bounded in content and in attributes.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'ha'>";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " '";
        // Each level names the one below ten times, so l9 stands for a thousand million copies of
        // "ha" in a document of modest size.
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "'>";
    }
    laughs += "]>";
    for (const std::string& body : {std::string("<a>&l9;</a>"), std::string("<a v='&l9;'/>")}) {
        std::string doc = laughs + body;
        r.events.clear();
        scanner->parse(doc.data(), static_cast<std::int32_t>(doc.size()), 2, nullptr);
        ASSERT_FALSE(r.events.empty());
        // Only "fatal " and the five-digit code are compared, so the test does not depend on which
        // line the finding names.
        EXPECT_EQ(r.events.back().substr(0, 11), "fatal 33901") << body;
        // Cached cells count as in use, so they are given back before the comparison.
        pool.compactCellCaches(false);
        EXPECT_EQ(pool.stats().bytesInUse, before.bytesInUse) << body;
    }
    r.events.clear();
    // The same scanner still parses normally after four failures.
    scanner->parse("<a>ok</a>", 3, 2);
    EXPECT_EQ(r.events, (Events{"start", "<a>", "'ok'", "</a>", "end"}));
    pool.compactCellCaches(false);  // a finished parse leaves only its cell chunks cached
    EXPECT_EQ(pool.stats().bytesInUse, before.bytesInUse);
    delete scanner;
}

// However little of the pool is left, a parse ends with its finding or with its end: with the
// pool near its limit the report itself may be what exhausts it.
TEST_F(ParserTest, EveryParseEndsWithAFindingOrItsEndNearThePoolLimit) {
    XMLFreeList& pool = XMLFreeList::current();
    // A repeated attribute, a wrong end tag and a correct document, so that the shortage meets
    // both the reporting path and the normal one.
    for (const std::string doc : {"<a x='1' x='2'/>", "<a><b></a>", "<a>t</a>"}) {
        int outOfMemory = 0;
        // Moves the shortage in steps of 4 bytes, so that over the sweep it falls on different
        // allocations of the parse.
        for (std::uint32_t left = 0; left < 16384; left += 4) {
            // Each step needs a pool without traces of the one before.
            SetUp();
            XMLDocumentScanner* scanner = createXMLDocumentScanner();
            ASSERT_NE(scanner, nullptr);
            // Measured after the scanner exists, so that the shortage hits the parse and not the
            // scanner's creation.
            const std::uint32_t free = pool.stats().bytesFree;
            // Leaves about left bytes, with 64 more held back. The comparison also keeps the
            // unsigned subtraction from wrapping.
            void* filler = free > left + 64 ? pool.allocateNoThrow(free - left - 64) : nullptr;
            Recorder r;
            scanner->setDocumentHandler(&r);
            scanner->setErrorHandler(&r);
            scanner->parse(doc.data(), static_cast<std::int32_t>(doc.size()), 2, nullptr);
            ASSERT_FALSE(r.events.empty()) << doc << " " << left;
            const std::string& last = r.events.back();
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_TRUE(last == "end" || last.rfind("fatal ", 0) == 0) << doc << " " << left << ": " << last;
            // Ends and findings together must number exactly one: no second finding when the
            // report itself runs short, and no end after a finding.
            EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "end") +
                          std::count_if(r.events.begin(), r.events.end(),
                                        [](const std::string& e) { return e.rfind("fatal ", 0) == 0; }),
                      1)
                << doc << " " << left;
            if (last == "fatal 33901 line 0") ++outOfMemory;
            pool.release(filler);
            delete scanner;
        }
        EXPECT_GT(outOfMemory, 0) << doc;  // the sweep reached the limit
    }
}

}  // namespace

namespace {

// Writes the document to a temporary file and returns true only if xmllint exits with 0. A file
// that cannot be created or written also gives false.
bool xmllintAccepts(const std::string& doc) {
    std::string name = TempDir::root() + "/vdn_xml_corpus_XXXXXX";
    // mkstemp() replaces the X characters in place, so it needs the string's own writable storage.
    char* path = &name[0];
    int fd = mkstemp(path);
    if (fd < 0) return false;
    // A short write counts as a failure, so that xmllint never judges half a document.
    bool written = write(fd, doc.data(), doc.size()) == static_cast<ssize_t>(doc.size());
    close(fd);
    // No network fetches and no printed tree; only the exit status matters.
    std::string cmd = std::string("xmllint --noout --nonet '") + path + "' 2>/dev/null";
    int rc = written ? std::system(cmd.c_str()) : -1;
    unlink(path);
    return rc == 0;
}

// Verdicts agree with an independent parser, except where this parser refuses on purpose.
TEST_F(ParserTest, VerdictsAgreeWithAnIndependentParser) {
    // Without the tool there is nothing to compare with, so the test is skipped instead of passing
    // or failing.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    // Accepted and refused documents are mixed, since each has to get the same verdict from both
    // parsers. The list covers syntax, character ranges, byte sequences, and entities and
    // declarations in the internal subset.
    const std::vector<std::string> corpus = {
        "<a/>", "<a></a>", "<a><b/><c>t</c></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
        "\xEF\xBB\xBF<a/>", "<a x='1' y=\"2\"/>", "<a>&lt;&gt;&amp;&quot;&apos;</a>", "<a>&#65;&#x42;</a>",
        "<a><![CDATA[<x>]]></a>", "<!-- c --><a/><!-- d -->", "<?pi x?><a/><?pi y?>", "<a>\xE6\x97\xA5</a>",
        "<a:b xmlns:a='u'/>", "<a>]]</a>", "<a>]</a>",
        "", "<a>", "<a/><b/>", "x<a/>", "<a/>x", "<a></b>", "<a x='1' x='2'/>", "<a x=1/>",
        "<a x='<'/>", "<a>&foo;</a>", "<a>x]]>y</a>", "<a>< b</a>", "<a><?xml x?></a>",
        "<a><!-- a -- b --></a>", "<a><!-- open", "<a>&#xD800;</a>", "<a>&#0;</a>", "<a>\xEF\xBF\xBE</a>",
        "<a>\xC0\xAF</a>", "<a>\xED\xA0\x80</a>", "<a>\xF8\x88\x80\x80\x80</a>", "<a x='1'y='2'/>",
        "<1a/>", "<a><![CDATA[x</a>", "<a>&#60</a>", "<a/>\x01",
        "<!DOCTYPE a [<!ENTITY e 'x<b/>'>]><a>&e;</a>", "<!DOCTYPE a [<!ATTLIST a d CDATA 'v'>]><a/>",
        "<!DOCTYPE a [<!ENTITY amp '&#38;#38;'>]><a>&amp;</a>", "<!DOCTYPE a [<!ENTITY amp '&'>]><a/>",
        "<!DOCTYPE a [<!ENTITY e 'x %p; y'>]><a/>", "<!DOCTYPE a [<![INCLUDE[ ]]>]><a/>",
        "<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>", "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a></a>",
        "<!DOCTYPE a><!DOCTYPE a><a/>", "<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATA n>]><a>&e;</a>",
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>t</a>",
    };
    // External subsets are refused rather than left unread.
    const std::vector<std::string> refusedOnPurpose = {"<!DOCTYPE a SYSTEM 'a.dtd'><a/>"};
    for (const std::string& doc : corpus) {
        Events e = parse(doc);
        // Accepted means that the last event is the end of the document, which the parser sends
        // only after a parse without findings.
        bool ours = !e.empty() && e.back() == "end";
        EXPECT_EQ(ours, xmllintAccepts(doc)) << testing::PrintToString(doc);
    }
    for (const std::string& doc : refusedOnPurpose) {
        Events e = parse(doc);
        EXPECT_NE(e.back(), "end") << doc;
        // Also checks that the other parser does accept the document, so the entry stays a real
        // exception and not just another malformed text.
        EXPECT_TRUE(xmllintAccepts(doc)) << doc;
    }
}

}  // namespace
