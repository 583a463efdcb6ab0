/*
 * Drives the UTF-8 input stream and the error reporter over small in-memory documents and checks
 * the characters, return codes and line numbers they give. The fixture first hands a block of
 * memory to pool context 0, then builds the reporter, and each stream is opened against that
 * reporter. Reported problems end up as plain copies in a recording handler, where the tests count
 * them and look at their code and severity. The stream must be deleted before the reporter, and
 * both before the pool's memory goes away with the fixture.
 */
#include "writer/xml/xml_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Finding {
    std::string code;
    std::int32_t line;
    bool fatal;
};

class RecordingErrors : public SaxErrorHandler {
public:
    void fatalError(const SAXParseException& e) override { add(e, true); }
    void warning(const SAXParseException& e) override { add(e, false); }
    std::vector<Finding> found;

private:
    // Copies the message by its length into an ordinary string, so the finding stays readable
    // after the exception is gone and takes no memory from the pool under test.
    void add(const SAXParseException& e, bool fatal) {
        const XMLString* m = e.getMessage();
        found.push_back({std::string(m->data(), m->length()), e.getLineNumber(), fatal});
    }
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffer is made of eight-byte words, which aligns it for 64-bit values; the size
        // passed to initialize is in bytes, hence the division here.
        area_.assign(XMLFreeList::kWorkBufferSize / 8, 0);
        XMLFreeList::context(0).initialize(0, area_.data(), XMLFreeList::kWorkBufferSize);
        // Made in the pool it reports on: it keeps its out-of-memory report there.
        reporter_ = new ParseErrorProcessor();
        reporter_->setErrorHandler(&errors_);
    }
    void TearDown() override {
        // The stream was opened with a reference to the reporter, so it goes first. Deleting a
        // null stream is harmless, which covers tests that never opened one or whose source was
        // refused.
        delete stream_;
        stream_ = nullptr;
        delete reporter_;
    }
    // Replaces the current stream with one over text. The bytes are kept in text_ because the
    // source is built from a bare pointer and a length, and the caller's string may be a
    // temporary. The result is null when the source is refused.
    XMLUTF8Stream* open(const std::string& text, std::int32_t mode = 2) {
        text_ = text;
        delete stream_;
        stream_ = xmlOpenSource(XMLInputSource::fromBytes(text_.data(), static_cast<std::int32_t>(text_.size()), mode),
                                *reporter_);
        return stream_;
    }
    // Reads one character and ignores the result code. A read that yields no data gives an empty
    // string, which is how the token cases express the end of the input.
    std::string next() {
        XMLString c;
        stream_->readChar(c);
        return std::string(c.data() ? c.data() : "", c.length());
    }
    std::int32_t line() const { return stream_->getLocator()->getLineNumber(); }

    std::vector<std::uint64_t> area_;
    ParseErrorProcessor* reporter_ = nullptr;
    RecordingErrors errors_;
    std::string text_;
    XMLUTF8Stream* stream_ = nullptr;
};

TEST_F(StreamTest, ByteOrderMarkAndDeclarationAreSkipped) {
    ASSERT_NE(open("\xEF\xBB\xBF<r/>"), nullptr);
    EXPECT_EQ(next(), "<");
    ASSERT_NE(open("\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>"), nullptr);
    EXPECT_EQ(next(), "<");
    EXPECT_EQ(line(), 1);
    ASSERT_NE(open("<?xml version=\"1.0\"?>\n<r/>"), nullptr);
    EXPECT_EQ(next(), "\n");
    EXPECT_EQ(line(), 2);
}

// The same Shift_JIS declaration is refused in mode 0 and accepted in mode 2. The last name is 69
// bytes long and begins with UTF-8, so a comparison of the leading part alone would wrongly let it
// through.
TEST_F(StreamTest, DeclaredEncodingIsTestedOnlyInMode0) {
    struct Case {
        const char* encoding;
        std::int32_t mode;
        bool opens;
    } cases[] = {
        {"UTF-8", 0, true}, {"utf-8", 0, true}, {"Shift_JIS", 0, false}, {"Shift_JIS", 2, true},
        {"UTF-8-with-a-name-far-longer-than-sixty-four-bytes-of-buffer-space-ok", 0, false},
    };
    for (const Case& c : cases) {
        // The handler lives as long as the whole test, so it is emptied for each case; otherwise
        // the check for exactly one finding would count earlier refusals.
        errors_.found.clear();
        std::string doc = std::string("<?xml version=\"1.0\" encoding='") + c.encoding + "'?>\n<r/>";
        EXPECT_EQ(open(doc, c.mode) != nullptr, c.opens) << c.encoding << " " << c.mode;
        if (c.opens) {
            EXPECT_TRUE(errors_.found.empty());
            EXPECT_EQ(next(), "\n");
        } else {
            ASSERT_EQ(errors_.found.size(), 1u);
            EXPECT_EQ(errors_.found[0].code, "33048");
            EXPECT_TRUE(errors_.found[0].fatal);
        }
    }
}

// The seven reads return a, CR, LF, b, CR, c and LF. CR raises the line to 2 and the LF after it
// leaves it there, while the lone CR and the lone LF each add one, ending at 4.
TEST_F(StreamTest, LineBreaksCountOnceEach) {
    ASSERT_NE(open("a\r\nb\rc\nd"), nullptr);
    std::vector<std::int32_t> lines;
    for (int i = 0; i < 7; ++i) {
        next();
        lines.push_back(line());
    }
    EXPECT_EQ(lines, (std::vector<std::int32_t>{1, 2, 2, 2, 3, 3, 4}));
}

// Result 1 is a character read, 0 a malformed sequence, 4096 a well-formed sequence for a
// character XML does not allow, and 16 input that ends inside a sequence. For example, C0 AF would
// spell a slash in two bytes, F4 90 80 80 would be U+110000, and ED A0 80 is U+D800.
TEST_F(StreamTest, OnlyWellFormedUtf8OfAllowedCharactersReads) {
    struct Case {
        const char* bytes;
        std::int32_t result;
    } cases[] = {
        {"\x41", 1},
        {"\xF0\x9F\x98\x80", 1},      // four bytes
        {"\x80", 0},                  // continuation byte as lead
        {"\xC0\xAF", 0},              // overlong
        {"\xE0\x80\xAF", 0},          // overlong
        {"\xC3\x28", 0},              // bad continuation
        {"\xF8\x88\x80\x80\x80", 0},  // five bytes
        {"\xFC\x84\x80\x80\x80\x80", 0},
        {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
        {"\xED\xA0\x80", 4096},       // surrogate: not a Char
        {"\xEF\xBF\xBE", 4096},       // U+FFFE
        {"\x01", 4096},
        {"\xE2\x82", 16},             // cut short
    };
    for (const Case& c : cases) {
        ASSERT_NE(open(c.bytes), nullptr);
        XMLString out;
        EXPECT_EQ(stream_->readChar(out), c.result) << testing::PrintToString(std::string(c.bytes));
    }
}

// The calls share one stream, so each expectation also fixes where the previous read stopped. The
// delimiter read consumes "-->" without storing it, whereas readUntilAny leaves the "&" to be read
// next.
TEST_F(StreamTest, NamesSpacesAndDelimitedReads) {
    ASSERT_NE(open("r:o-ot1 \t x y-->tail&z"), nullptr);
    XMLString s;
    EXPECT_EQ(stream_->readName(s), 1);
    EXPECT_TRUE(s.equals("r:o-ot1"));
    std::int32_t n = 0;
    EXPECT_EQ(stream_->skipSpaces(&n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(stream_->skipSpaces(&n), 0);
    s.clear();
    EXPECT_EQ(stream_->readUntilDelimiter(s, "-->"), 1);
    EXPECT_TRUE(s.equals("x y"));
    s.clear();
    EXPECT_EQ(stream_->readUntilAny(s, "&<", nullptr), 1);
    EXPECT_TRUE(s.equals("tail"));
    EXPECT_EQ(next(), "&");
    s.clear();
    // Only "z" remains and the delimiter never comes, so the read runs into the end and returns
    // 16.
    EXPECT_EQ(stream_->readUntilDelimiter(s, "]]>"), 16);
    EXPECT_EQ(stream_->readName(s), 16);

    ASSERT_NE(open("1abc"), nullptr);
    // A digit cannot start a name, but it can start a name token. The refused readName must
    // consume nothing, or the next call would not get the full "1abc".
    EXPECT_EQ(stream_->readName(s), 0);
    EXPECT_EQ(stream_->readNmtoken(s), 1);
    EXPECT_TRUE(s.equals("1abc"));

    ASSERT_NE(open("-42x 1aF;"), nullptr);
    std::int32_t v = 0;
    EXPECT_EQ(stream_->readDecimal(v), 1);
    EXPECT_EQ(v, -42);
    // The first number stopped in front of "x", so this call finds no digit and returns 0.
    EXPECT_EQ(stream_->readDecimal(v), 0);
}

// A descriptor of kind 1 with a path is refused even for a file that normally exists on Unix,
// while kind 3 reads the text itself and reports ON_MEMORY as its system id.
TEST_F(StreamTest, SourcesOnlyOpenFromMemory) {
    XMLString path("/etc/passwd", true);
    XMLFileDescriptor fileDesc{1, 0, &path, 0, 0};
    EXPECT_EQ(xmlOpenSource(XMLInputSource::fromDescriptor(fileDesc), *reporter_), nullptr);
    XMLString text("<r/>", true);
    XMLFileDescriptor memDesc{3, 4, &text, 0, 2};
    stream_ = xmlOpenSource(XMLInputSource::fromDescriptor(memDesc), *reporter_);
    ASSERT_NE(stream_, nullptr);
    EXPECT_TRUE(stream_->getLocator()->getSystemId()->equals("ON_MEMORY"));
    EXPECT_EQ(next(), "<");
}

// Codes arrive as decimal text, and without a locator the line is 0. The code also picks the
// handler method: 0x2001 goes to warning, 33012 to fatalError.
TEST_F(StreamTest, ReporterFormatsCodesAndPicksTheRoad) {
    reporter_->report(33012, nullptr);
    reporter_->report(0, nullptr);
    reporter_->report(0x2001, nullptr);  // a warning code
    ASSERT_EQ(errors_.found.size(), 3u);
    EXPECT_EQ(errors_.found[0].code, "33012");
    EXPECT_EQ(errors_.found[0].line, 0);
    EXPECT_TRUE(errors_.found[0].fatal);
    EXPECT_EQ(errors_.found[1].code, "0");
    EXPECT_FALSE(errors_.found[2].fatal);
}

}  // namespace

namespace {

// The third column shows how much a token consumes. "&ent;" loses its ampersand, but "&amp;x"
// counts as character data and stays whole, as does the unknown "<!x". "] \t>" is taken in one
// piece, blanks included.
TEST_F(StreamTest, NextTokenClassifiesMarkup) {
    struct Case {
        const char* text;
        std::int32_t kind;
        const char* rest;  // what the stream reads next
    } cases[] = {
        {" x", 30, " "},          {"%p;", 25, "%"},        {"&amp;x", 32, "&"},     {"&ent;", 12, "e"},
        {"<a/>", 29, "a"},        {"</a>", 14, "a"},       {"<?pi?>", 26, "p"},     {"<!-- c -->", 41, " "},
        {"<!ATTLIST", 2, ""},     {"<!DOCTYPE r>", 5, " "}, {"<!ENTITY", 11, ""},   {"<!ELEMENT", 6, ""},
        {"<!NOTATION", 24, ""},   {"<![CDATA[x", 3, "x"},  {"<![ x", 19, " "},      {"<!x", 32, "<"},
        {"< a", 32, "<"},         {"<", 44, "<"},          {">x", 8, ">"},          {"]]>x", 9, "x"},
        {"]]x", 32, "]"},         {"] \t>x", 10, "x"},     {"]x", 32, "]"},         {"x", 32, "x"},
        {"", 44, ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(open(c.text), nullptr) << c.text;
        EXPECT_EQ(stream_->nextToken(), c.kind) << c.text;
        EXPECT_EQ(next(), c.rest) << c.text;
    }
}

}  // namespace

namespace {

TEST_F(StreamTest, ReporterSurvivesAFullPool) {
    XMLFreeList& pool = XMLFreeList::context(0);
    while (pool.allocate(64)) {
    }
    // Blocks of 64 bytes may leave smaller remains, so requests for zero bytes follow until they
    // fail too. The loop ends because even such a request uses up space.
    while (pool.allocate(0)) {
    }
    reporter_->report(33012, nullptr);  // nothing left for the message: the pool's state is reported
    ASSERT_EQ(errors_.found.size(), 1u);
    EXPECT_EQ(errors_.found[0].code, "33901");
    EXPECT_TRUE(errors_.found[0].fatal);
}

}  // namespace
