/*
 * Runs the XML layer on small documents built in the tests and checks what reaches the sink:
 * level, message id, trimmed text and line. RecordingSink is tied to a locator, so a finding holds
 * the line that was set at the moment of the report. The recorded levels are 1 for a warning, 2
 * for an error and 3 for a fatal error. Further tests cover null arguments, a failing stream, a
 * throwing sink, entities, schema lookup and several threads validating together.
 */
#include "core/sidecar/xml_layer.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <gtest/gtest.h>
#include "core/util/assertion.h"
#include "core/api/message_ids.h"
#include "core/sidecar/recording_sink.h"
#include "testing/samples/temp_dir.h"

namespace lumbra {
namespace {

using test::RecordingSink;

// The read functions return a raw document owned by the caller. This deleter frees it at the end
// of a test, also when an ASSERT returns early, and does not run for a null document.
struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// The locator keeps a line number in a stream position, so it is converted to a plain integer for
// comparing and printing.
long long line(const XMLLocator& locator) { return std::streamoff(locator.position); }

std::string documentWithErrorOnLine(int errorLine) {
    std::string text = "<?xml version=\"1.0\"?>\n<root>\n";
    for (int i = 3; i < errorLine; ++i) text += "<a/>\n";
    text += "<broken></root>\n";
    return text;
}

TEST(XmlLayer, SyntaxErrorOnLine70000IsReportedAtThatLine) {
    XMLLocator locator;
    RecordingSink sink;
    sink.setLocator(locator);
    std::istringstream in(documentWithErrorOnLine(70000));
    Doc doc(readXmlDocument(in, &locator, &sink));
    EXPECT_EQ(doc, nullptr);
    ASSERT_FALSE(sink.findings.empty());
    EXPECT_EQ(sink.findings[0].level, 3);
    EXPECT_EQ(sink.findings[0].id, E_XML_PARSER);
    EXPECT_EQ(sink.findings[0].line, 70000);
    EXPECT_EQ(sink.findings[0].text.back() != '\n', true);

    RecordingSink memorySink;
    memorySink.setLocator(locator);
    Doc fromMemory(readXmlFromMemory(documentWithErrorOnLine(70000), &locator, &memorySink));
    ASSERT_FALSE(memorySink.findings.empty());
    EXPECT_EQ(memorySink.findings[0].line, 70000);
}

TEST(XmlLayer, NullSinkReportsNothingAndLeavesTheLocator) {
    XMLLocator locator;
    // Any value that the parse would not set by itself will do; finding 5 again afterwards shows
    // that the locator was never written.
    locator.position = std::streampos(std::streamoff(5));
    Doc doc(readXmlFromMemory("<a><b></a>", &locator, nullptr));
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(line(locator), 5);
}

TEST(XmlLayer, NullLocatorStillReports) {
    RecordingSink sink;
    Doc doc(readXmlFromMemory("<a><b></a>", nullptr, &sink));
    EXPECT_EQ(doc, nullptr);
    EXPECT_FALSE(sink.findings.empty());
}

// The domain alone picks the message id and the level alone picks the sink method. Domains other
// than the parser and the schema validator share E_XML_OTHER, including XML_FROM_SCHEMASP, which
// concerns a schema and not a document. The id in the XML_ERR_NONE row is not compared, because
// nothing is reported.
TEST(XmlLayer, ForwardingFollowsDomainAndLevel) {
    struct Case {
        int domain;
        xmlErrorLevel level;
        int expectedLevel;  // 0: nothing reported
        util::uuid expectedId;
    };
    const Case cases[] = {
        {XML_FROM_PARSER, XML_ERR_FATAL, 3, E_XML_PARSER},
        {XML_FROM_PARSER, XML_ERR_WARNING, 1, E_XML_PARSER},
        {XML_FROM_SCHEMASV, XML_ERR_ERROR, 2, E_XML_SCHEMA},
        {XML_FROM_IO, XML_ERR_ERROR, 2, E_XML_OTHER},
        {XML_FROM_SCHEMASP, XML_ERR_WARNING, 1, E_XML_OTHER},
        {XML_FROM_PARSER, XML_ERR_NONE, 0, E_XML_PARSER},
    };
    for (const Case& c : cases) {
        XMLLocator locator;
        RecordingSink sink;
        sink.setLocator(locator);
        xmlError error{};
        error.domain = c.domain;
        error.level = c.level;
        error.line = 12;
        // Surrounded by blanks and a line break to show the trimming; forwardXmlError does not
        // write to the literal.
        error.message = const_cast<char*>("  some text \n");
        forwardXmlError(XmlErrorRoute{&sink, &locator}, error);
        if (c.expectedLevel == 0) {
            EXPECT_TRUE(sink.findings.empty());
            continue;
        }
        ASSERT_EQ(sink.findings.size(), 1u);
        EXPECT_EQ(sink.findings[0].level, c.expectedLevel);
        EXPECT_EQ(sink.findings[0].id, c.expectedId);
        EXPECT_EQ(sink.findings[0].text, "some text");
        EXPECT_EQ(sink.findings[0].line, 12);
    }
}

// The stream is set to rethrow, so the buffer's exception comes out of read and has to be stopped
// in readStream before it meets libxml2's C code. There it turns into -1, and the parse ends
// without a document.
TEST(XmlLayer, FailingStreamGivesADiagnosticAndNoDocument) {
    struct FailingBuffer : std::streambuf {
        int underflow() override { throw std::runtime_error("disk gone"); }
    } buffer;
    std::istream in(&buffer);
    in.exceptions(std::ios::badbit);
    RecordingSink sink;
    Doc doc(readXmlDocument(in, nullptr, &sink));
    EXPECT_EQ(doc, nullptr);
    ASSERT_FALSE(sink.findings.empty());
    // Looks at the last finding, so an I/O message reported ahead of the fatal one does no harm.
    EXPECT_EQ(sink.findings.back().level, 3);
}

TEST(XmlLayer, ThrowingSinkLeavesTheCallAfterLibxml2Returned) {
    RecordingSink sink;
    sink.throwOnFatal = true;
    EXPECT_THROW(readXmlFromMemory("<a><b></a>", nullptr, &sink), std::runtime_error);
    // The sink records the finding and then throws, which ends the forwarding, so exactly one is
    // kept.
    EXPECT_EQ(sink.findings.size(), 1u);
}

TEST(XmlLayer, EmbeddedZeroBytesReachTheParser) {
    RecordingSink sink;
    // The length is given because a string built from the literal alone would end at the zero
    // byte, after <a>x.
    const std::string text("<a>x\0y</a>", 11);
    Doc doc(readXmlFromMemory(text, nullptr, &sink));
    EXPECT_EQ(doc, nullptr);
    ASSERT_FALSE(sink.findings.empty());
    EXPECT_NE(sink.findings[0].text.find("0x0"), std::string::npos);
}

TEST(XmlLayer, ExternalEntitiesAndDtdsAreNotLoaded) {
    const std::string secretPath = scratchFolder() + "/veridane_secret.txt";
    // The file must really exist: otherwise the missing text would prove only that there was
    // nothing to load.
    std::ofstream(secretPath) << "SECRET";
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + secretPath +
                             "\" [<!ENTITY e SYSTEM \"file://" + secretPath + "\">]>\n<r>&e;</r>";
    RecordingSink sink;
    Doc doc(readXmlFromMemory(text, nullptr, &sink));
    // An external entity that is not loaded is no parse error, so a document is expected; its
    // reference simply adds no file content.
    ASSERT_NE(doc, nullptr);
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
    const std::string value = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    EXPECT_EQ(value.find("SECRET"), std::string::npos);
    std::remove(secretPath.c_str());
}

TEST(XmlLayer, ValidationReportsViolationsWithLinesAndClearsTheLocator) {
    registerSchemaInputCallbacks();
    const std::string text =
        "<cueupinfo xmlns=\"urn:schemas-lumbraMedia:cueupinfo:ver.2.10\">\n"
        "<history>\n"
        "<clip/>\n"
        "</history>\n"
        "</cueupinfo>\n";
    XMLLocator locator;
    RecordingSink sink;
    sink.setLocator(locator);
    Doc doc(readXmlFromMemory(text, &locator, &sink));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(validateAgainstSchema(doc.get(), "cueupinfoV210.xsd", &locator, &sink));
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].level, 2);
    EXPECT_EQ(sink.findings[0].id, E_XML_SCHEMA);
    EXPECT_EQ(sink.findings[0].line, 3);
    EXPECT_EQ(line(locator), -1);
}

TEST(XmlLayer, ViolationOnLine70000IsReportedAtThatLine) {
    registerSchemaInputCallbacks();
    std::string text = "<cueupinfo xmlns=\"urn:schemas-lumbraMedia:cueupinfo:ver.2.10\">\n<history>\n";
    for (int i = 3; i < 70000; ++i) text += "<clip uri=\"a\"/>\n";
    text += "<clip/>\n</history>\n</cueupinfo>\n";
    XMLLocator locator;
    RecordingSink sink;
    sink.setLocator(locator);
    const auto doc = makeSharedDoc(readXmlFromMemory(text, &locator, &sink));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(validateAgainstSchema(doc.get(), "cueupinfoV210.xsd", &locator, &sink));
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].line, 70000);
}

// The exact text matters: it shows that the name is refused when the schema is looked up, before
// the later checks, which carry other messages, are reached.
TEST(XmlLayer, UnknownSchemaNameFailsValidSchema) {
    Doc doc(readXmlFromMemory("<a/>", nullptr, nullptr));
    try {
        validateAgainstSchema(doc.get(), "nothing.xsd", nullptr, nullptr);
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: valid schema");
    }
}

// Each thread registers twice and parses its own document, while the compiled schema is shared.
// The leading "./" must lead to the same embedded schema as the plain name.
TEST(XmlLayer, ConcurrentFirstRegistrationServesEveryThread) {
    const std::string text =
        "<cueupinfo xmlns=\"urn:schemas-lumbraMedia:cueupinfo:ver.2.10\"><history/></cueupinfo>";
    std::atomic<int> valid{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            registerSchemaInputCallbacks();
            registerSchemaInputCallbacks();
            Doc doc(readXmlFromMemory(text, nullptr, nullptr));
            // Threads only raise an atomic counter; the check waits until all of them are joined.
            if (validateAgainstSchema(doc.get(), "./cueupinfoV210.xsd", nullptr, nullptr)) ++valid;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(valid, 4);
}

TEST(XmlLayer, AttributeTextIsEmptyWhenAbsentOrEmpty) {
    Doc doc(readXmlFromMemory("<a xmlns:p=\"urn:x\" empty=\"\" p:full=\"v\"/>", nullptr, nullptr));
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(xmlAttributeText(root, "missing"), "");
    EXPECT_EQ(xmlAttributeText(root, "empty"), "");
    // Found without its prefix, since the lookup ignores namespaces. A missing attribute and an
    // empty one cannot be told apart by the result.
    EXPECT_EQ(xmlAttributeText(root, "full"), "v");
}

}  // namespace
}  // namespace lumbra
