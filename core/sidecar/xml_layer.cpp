/*
 * Parses XML with libxml2, validates the tree against schemas embedded in the program and passes
 * libxml2's diagnostics to an ErrorHandler. Diagnostics are copied into an ErrorCollector while
 * libxml2 runs and forwarded in order after it returns, each with its line placed in the locator
 * first, so a sink may throw. Validation registers the callbacks that serve embedded schemas,
 * takes the compiled schema from a process-wide cache, refuses a document with an entity reference
 * and only then runs the validator. Initialisation and registration happen once per process, and a
 * mutex guards the cache.
 */
#include "core/sidecar/xml_layer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>
#include <boost/algorithm/string/trim.hpp>
#include <libxml/catalog.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemastypes.h>
#include <libxml/xmlerror.h>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/sidecar/schema_registry.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

// Element nodes keep at most 65535 as their line; with big lines the text node before an
// element records the line on which it ends, which is where the element starts.
int lineOf(const xmlError& error) {
    const auto* node = static_cast<const xmlNode*>(error.node);
    if (!node || node->type != XML_ELEMENT_NODE || node->line < 65535) return error.line;
    const xmlNode* before = node->prev;
    if (before && before->type == XML_TEXT_NODE && before->line == 65535 && before->psvi)
        return static_cast<int>(reinterpret_cast<std::intptr_t>(before->psvi));
    return error.line;
}

// libxml2 calls back from C: nothing may unwind through it. Diagnostics are copied here
// while libxml2 runs and forwarded to the sink once it has returned.
class ErrorCollector {
public:
    static void collect(void* self, xmlErrorPtr error) noexcept {
        if (self && error) static_cast<ErrorCollector*>(self)->add(*error);
    }

    // A parser context hands itself to this handler, not the collector, so the collector is found
    // through _private, which parseWithRoute must set before parsing starts.
    static void collectFromParser(void* parserContext, xmlErrorPtr error) noexcept {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(parserContext);
        if (ctxt) collect(ctxt->_private, error);
    }

    // Rebuilds an xmlError from each copy with the other fields zero, so forwardXmlError can rely
    // only on domain, level, line and message. If the sink throws, the entries after that one are
    // not reported.
    void forwardAll(const XmlErrorRoute& route) const {
        for (const Entry& entry : m_entries) {
            xmlError error{};
            error.domain = entry.domain;
            error.level = entry.level;
            error.line = entry.line;
            // The message field is a plain char pointer, but forwardXmlError only reads it, so the
            // const entry is not changed.
            error.message = const_cast<char*>(entry.message.c_str());
            forwardXmlError(route, error);
        }
    }

private:
    // The message is an owned string because libxml2's own text does not outlive the callback.
    struct Entry {
        int domain;
        xmlErrorLevel level;
        int line;
        std::string message;
    };

    void add(const xmlError& error) noexcept {
        try {
            // The line is worked out now, while error.node still points to a live node; by the
            // time of forwarding, a failed parse has already freed its tree.
            m_entries.push_back({error.domain, error.level, lineOf(error),
                                 error.message ? error.message : ""});
        } catch (...) {
            // Out of memory while collecting: the diagnostic is lost, the parse goes on.
        }
    }

    std::vector<Entry> m_entries;
};

// A handler that does nothing is needed for silence: with none set, libxml2 falls back to its
// generic handler, which prints to stderr.
void ignoreError(void*, xmlErrorPtr) noexcept {}

// Routes diagnostics raised without a parser context (I/O errors) on this thread.
class ThreadErrorScope {
public:
    // The previous handler and its context are saved before they are replaced and put back by the
    // destructor, also when an exception leaves the scope. A handler set by the caller therefore
    // survives.
    ThreadErrorScope(void* context, xmlStructuredErrorFunc handler)
        : m_oldHandler(xmlStructuredError), m_oldContext(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(context, handler);
    }
    ~ThreadErrorScope() { xmlSetStructuredErrorFunc(m_oldContext, m_oldHandler); }
    ThreadErrorScope(const ThreadErrorScope&) = delete;
    ThreadErrorScope& operator=(const ThreadErrorScope&) = delete;

private:
    xmlStructuredErrorFunc m_oldHandler;
    void* m_oldContext;
};

int readStream(void* context, char* buffer, int length) noexcept {
    try {
        auto& in = *static_cast<std::istream*>(context);
        // Reading up to the end leaves the stream in a failed state, and the next read needs it
        // cleared. With 10 bytes and a length of 4000, the first call returns 10 and the second
        // returns 0, which tells libxml2 that the input has ended.
        in.clear();
        in.read(buffer, length);
        if (in.good() || in.eof()) return static_cast<int>(in.gcount());
        // A negative count reports an I/O error to libxml2. A stream set to throw reaches the same
        // result through the handler below.
        return -1;
    } catch (...) {
        return -1;
    }
}

// The stream belongs to the caller, so closing the parser input leaves it alone.
int closeStream(void*) noexcept { return 0; }

// libxml2 must be initialised once before threads use it.
void initialiseLibxml() {
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        xmlInitParser();
        // The built-in schema types live in global tables, so they are set up here and not by
        // whichever validation comes first.
        xmlSchemaInitTypes();
    });
}

// Runs the given parse with a fresh context and returns the document, or null, with ownership
// passing to the caller. The inner block ends before anything is forwarded, so the context is
// freed and the thread's handler restored before the sink is called.
template <typename Parse>
xmlDoc* parseWithRoute(XMLLocator* locator, ErrorHandler* sink, Parse parse) {
    initialiseLibxml();
    ErrorCollector collector;
    // Held by a smart pointer until the last line: if the sink throws while diagnostics are
    // forwarded, the parsed document is still freed.
    std::unique_ptr<xmlDoc, XMLPointerDeleter<xmlDoc>> doc(nullptr, xmlDocDeleter());
    {
        std::shared_ptr<xmlParserCtxt> ctxt(xmlNewParserCtxt(),
                                            XMLPointerDeleter<xmlParserCtxt>{xmlFreeParserCtxt});
        util::assert_true(ctxt != nullptr, "created context");
        ctxt->_private = &collector;
        // Errors tied to the context arrive through this handler, and those raised without one
        // through the thread scope below. Both end up in the same collector, in the order in which
        // they occurred.
        ctxt->sax->serror = &ErrorCollector::collectFromParser;
        ThreadErrorScope scope(&collector, &ErrorCollector::collect);
        doc.reset(parse(ctxt.get()));
    }
    collector.forwardAll(XmlErrorRoute{sink, locator});
    return doc.release();
}

// One schema text being read by libxml2.
struct SchemaReadContext {
    // Borrowed, not copied: the embedded text must stay in place until the read is closed. The
    // position never passes the text's size, so the subtraction in readEmbeddedSchema cannot wrap.
    const std::string* text;
    std::size_t position;
};

// Returning 1 claims the name for these callbacks, while 0 lets libxml2 try its other input
// handlers. An exception counts as no match.
int matchEmbeddedSchema(const char* uri) noexcept {
    try {
        return uri && hasEmbeddedSchema(uri) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void* openEmbeddedSchema(const char* uri) noexcept {
    try {
        // Freed by closeEmbeddedSchema. A null result tells libxml2 that the input could not be
        // opened.
        return new SchemaReadContext{&embeddedSchemaText(uri), 0};
    } catch (...) {
        return nullptr;
    }
}

int readEmbeddedSchema(void* context, char* buffer, int length) noexcept {
    auto* read = static_cast<SchemaReadContext*>(context);
    if (!read || length < 0) return -1;
    const std::size_t left = read->text->size() - read->position;
    // A text of 5000 bytes read with a length of 4000 gives 4000, then 1000, then 0 for the end.
    const std::size_t count = std::min(static_cast<std::size_t>(length), left);
    std::memcpy(buffer, read->text->data() + read->position, count);
    read->position += count;
    return static_cast<int>(count);
}

int closeEmbeddedSchema(void* context) noexcept {
    delete static_cast<SchemaReadContext*>(context);
    return 0;
}

// libxml2's callback table is shared by the process and each registration adds an entry, so one
// flag covers all threads.
std::once_flag registrationFlag;

// Depth-first, without recursion: a hostile document may nest deeply.
const xmlNode* firstEntityReference(const xmlNode* node) {
    while (node) {
        if (node->type == XML_ENTITY_REF_NODE) return node;
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    return nullptr;
}

// The schema validator cannot walk an unexpanded entity reference and would say so in its own words.
bool refusedForEntityReference(xmlDoc* doc, const std::string& schemaName, XMLLocator* locator, ErrorHandler* sink,
                               const std::string& documentName) {
    long line = 0;
    const auto refusal = entityReferenceRefusal(doc, schemaName, documentName, &line);
    if (!refusal) return false;
    // A line of 0 means that none is known, and the locator is then left alone for the report.
    // Afterwards it is set to -1, so that a later message does not carry this line.
    if (locator && line > 0) locator->position = std::streampos(std::streamoff(line));
    if (sink) sink->error(E_XML_SCHEMA, *refusal);
    if (locator) locator->position = std::streampos(std::streamoff(-1));
    return true;
}

// No network and no external entities or DTDs: documents come from files of unknown origin.
const int parseOptions = XML_PARSE_BIG_LINES | XML_PARSE_NONET;

}  // namespace

std::optional<std::string> entityReferenceRefusal(xmlDoc* doc, const std::string& schemaName,
                                                  const std::string& documentName, long* line) {
    const xmlNode* reference = firstEntityReference(xmlDocGetRootElement(doc));
    if (!reference) return std::nullopt;
    if (line) *line = reference->parent ? reference->parent->line : 0;
    // The node's name is the bare entity name, so the format adds the ampersand and semicolon: e
    // is shown as &e;.
    return velk::veridane::detailed("'%1%' uses the entity reference '&%2%;', which is not expanded: the document "
                                    "cannot be checked against %3%",
                                    documentName.empty() ? std::string("the document") : documentName,
                                    reinterpret_cast<const char*>(reference->name), schemaName);
}

xmlDoc* readXmlDocument(std::istream& in, XMLLocator* locator, ErrorHandler* sink) {
    return parseWithRoute(locator, sink, [&in](xmlParserCtxtPtr ctxt) {
        // Without an encoding argument the byte order mark or the XML declaration decides.
        // Capturing the stream by reference is enough, because parseWithRoute calls the lambda
        // before it returns.
        return xmlCtxtReadIO(ctxt, &readStream, &closeStream, &in, nullptr, nullptr,
                             parseOptions);
    });
}

xmlDoc* readXmlFromMemory(const std::string& text, XMLLocator* locator, ErrorHandler* sink) {
    // The parser takes its length as an int, so this check must come before the cast below.
    // Passing a length also means that a zero byte inside the text does not end it early.
    util::assert_true(text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()),
                  "text fits the parser");
    return parseWithRoute(locator, sink, [&text](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                 nullptr, parseOptions);
    });
}

namespace {

// A schema compiled once serves every later validation against it, from any thread.
struct CompiledSchema {
    std::shared_ptr<xmlDoc> document;
    std::shared_ptr<xmlSchemaParserCtxt> parser;
    std::shared_ptr<xmlSchema> schema;
};

// The lock is held through compilation, so a second thread asking for the same schema waits and
// then finds it. The returned reference stays valid after unlocking because a std::map does not
// move its elements and nothing is erased. A failure throws before the entry is stored, so the
// next call tries again.
const CompiledSchema& compiledSchema(const std::string& schemaName, XMLLocator* locator, ErrorHandler* sink) {
    static std::mutex lock;
    static std::map<std::string, CompiledSchema> compiled;
    const std::string& text = embeddedSchemaText(schemaName);
    const std::lock_guard<std::mutex> guard(lock);
    // The key drops a leading "./", so "./cueupinfoV210.xsd" and "cueupinfoV210.xsd" share one
    // entry.
    const auto found = compiled.find(stripLeadingDotSlash(schemaName));
    if (found != compiled.end()) return found->second;

    CompiledSchema entry;
    entry.document = makeSharedDoc(readXmlFromMemory(text, locator, sink));
    util::assert_true(entry.document != nullptr, "schema loaded");

    entry.parser.reset(xmlSchemaNewDocParserCtxt(entry.document.get()),
                       XMLPointerDeleter<xmlSchemaParserCtxt>{xmlSchemaFreeParserCtxt});
    util::assert_true(entry.parser != nullptr, "schema parser context created");
    // Silences errors reported through the schema parser context; the thread scope below does so
    // for those raised outside it.
    xmlSchemaSetParserStructuredErrors(entry.parser.get(), &ignoreError, nullptr);
    {
        // Diagnostics of compiling our own schemas are not findings about the document.
        ThreadErrorScope scope(nullptr, &ignoreError);
        entry.schema.reset(xmlSchemaParse(entry.parser.get()), XMLPointerDeleter<xmlSchema>{xmlSchemaFree});
    }
    util::assert_true(entry.schema != nullptr, "schema parsed");
    return compiled.emplace(stripLeadingDotSlash(schemaName), std::move(entry)).first->second;
}

}  // namespace

// Registration must precede compilation, since that is when imports are resolved, and the entity
// check must precede the validator.
bool validateAgainstSchema(xmlDoc* doc, const std::string& schemaName, XMLLocator* locator,
                           ErrorHandler* sink, const std::string& documentName) {
    // Without the callbacks an import would be looked for on disk or on the network.
    registerSchemaInputCallbacks();
    const std::shared_ptr<xmlSchema>& schema = compiledSchema(schemaName, locator, sink).schema;

    if (refusedForEntityReference(doc, schemaName, locator, sink, documentName)) return false;
    std::shared_ptr<xmlSchemaValidCtxt> validCtxt(
        xmlSchemaNewValidCtxt(schema.get()),
        XMLPointerDeleter<xmlSchemaValidCtxt>{xmlSchemaFreeValidCtxt});
    util::assert_true(validCtxt != nullptr, "validator context created");

    ErrorCollector collector;
    xmlSchemaSetValidStructuredErrors(validCtxt.get(), &ErrorCollector::collect, &collector);
    int result = 0;
    {
        ThreadErrorScope scope(&collector, &ErrorCollector::collect);
        result = xmlSchemaValidateDoc(validCtxt.get(), doc);
    }

    struct ClearLocator {
        XMLLocator* locator;
        ~ClearLocator() {
            if (locator) locator->position = std::streampos(std::streamoff(-1));
        }
    } clear{locator};
    collector.forwardAll(XmlErrorRoute{sink, locator});
    // A positive result means that the document is invalid and a negative one that the validator
    // itself failed; neither counts as valid.
    return result == 0;
}

void registerSchemaInputCallbacks() {
    // Must come first, so that libxml2's default handlers are already in the table. The table is
    // searched from the newest entry back, so an embedded schema is found before a file of the
    // same name.
    initialiseLibxml();
    std::call_once(registrationFlag, [] {
        // Catalogs could redirect a schema location to a file on disk.
        xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
        xmlRegisterInputCallbacks(&matchEmbeddedSchema, &openEmbeddedSchema,
                                  &readEmbeddedSchema, &closeEmbeddedSchema);
    });
}

std::string xmlAttributeText(const xmlNode* node, const std::string& name) {
    // xmlGetProp returns a copy that must be released with xmlFree. That is a pointer variable
    // taking void*, so a lambda adapts it to the deleter's type.
    std::unique_ptr<xmlChar, XMLPointerDeleter<xmlChar>> value(
        xmlGetProp(node, reinterpret_cast<const xmlChar*>(name.c_str())),
        XMLPointerDeleter<xmlChar>{[](xmlChar* p) { xmlFree(p); }});
    return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

void forwardXmlError(const XmlErrorRoute& route, const xmlError& error) {
    // Returns before the locator is touched, so a null sink leaves the caller's position as it
    // was.
    if (!route.sink || error.level == XML_ERR_NONE) return;
    std::string text = error.message ? error.message : "";
    boost::algorithm::trim(text);
    // Set before the sink is called, because the sink may read the locator during the report. It
    // is not reset here: validation clears it afterwards, while parsing leaves the last line in
    // place.
    if (route.locator) route.locator->position = std::streampos(std::streamoff(error.line));
    const util::uuid& id = error.domain == XML_FROM_PARSER   ? E_XML_PARSER
                           : error.domain == XML_FROM_SCHEMASV ? E_XML_SCHEMA
                                                               : E_XML_OTHER;
    switch (error.level) {
    case XML_ERR_WARNING: route.sink->warning(id, text); break;
    case XML_ERR_ERROR: route.sink->error(id, text); break;
    case XML_ERR_FATAL: route.sink->fatalError(id, text); break;
    default: break;
    }
}

}  // namespace lumbra
