#pragma once
// What the metadata builders share: the element stack in the thread's work buffer, the prefix
// table and version class, the status rule, the parser's fatal errors, and the road by which a
// parse entry creates parser and builder, runs the parse and turns the status into its result.

#include <cstdint>

#include "writer/metalib/meta_nrt.h"
#include "writer/xml/xml_builder_status.h"
#include "writer/xml/xml_namespaces.h"
#include "writer/xml/xml_parser.h"

class MetaBuilder : public HandlerBase {
public:
    // docType is the document kind plus one; pseudoId the document pseudo-element's id.
    MetaBuilder(std::int32_t docType, std::int32_t pseudoId);
    ~MetaBuilder() override;
    MetaBuilder(const MetaBuilder&) = delete;
    MetaBuilder& operator=(const MetaBuilder&) = delete;

    void fatalError(const SAXParseException& e) override;

    // errorWords: the caller's error info, line then status.
    void attach(std::int32_t* errorWords, const LocatorImpl* const* locatorSlot) {
        m_errorWords = errorWords;
        m_locatorSlot = locatorSlot;
    }
    bool stopped() const { return m_stop; }
    std::int32_t versionClass() const { return m_versionClass; }
    std::int32_t documentVersion() const { return m_docVersion; }
    std::int32_t status() const { return m_errorWords ? m_errorWords[1] : 0; }
    std::int32_t line() const { return m_errorWords ? m_errorWords[0] : 0; }

protected:
    struct StackNode {
        void* record;
        std::int32_t id;
        StackNode* next;
    };

    // False when no node could be had (META_E_MEMOVER is then set and the parse stopped).
    bool push(std::int32_t id, void* record);
    void pop();
    const StackNode* top() const { return m_top; }
    void freeStack();

    std::int32_t currentLine() const;
    // Stores status with the current line when the rule lets it replace the current one;
    // META_E_MEMOVER and META_E_FATAL_PARSE go in with line 0 and stop the parse.
    void setErrorInfo(std::int32_t status);
    // The common store: replaces the current status when it is one of over (a list ending at -1).
    void storeOver(std::int32_t status, const std::int32_t* over);
    void store(std::int32_t status, std::int32_t line);
    void setStop() { m_stop = true; }
    void updateVersionClass(std::int32_t kind);

    std::int32_t m_docType;
    std::int32_t m_pseudoId;
    std::int32_t m_workBuffer;
    std::int32_t* m_errorWords = nullptr;
    const LocatorImpl* const* m_locatorSlot = nullptr;
    StackNode* m_top = nullptr;
    std::int32_t m_depth = -1;
    MetaNsTable m_ns{};
    std::int32_t m_docVersion = 0;
    std::int32_t m_versionClass = 1;
    bool m_stop = false;
};

// Stands in for a document kind whose builder the library does not have yet: the first element
// answers META_E_NEWER and stops, so its parse entry reports the document as unsupported.
class PendingBuilder : public MetaBuilder {
public:
    PendingBuilder(std::int32_t docType, std::int32_t pseudoId) : MetaBuilder(docType, pseudoId) {}
    void startElement(const XMLString& name, const AttributeList& atts) override;
};

// One parse entry's particulars on the common road.
class MetaParseJob {
public:
    virtual ~MetaParseJob() = default;
    virtual const char* name() const = 0;
    virtual MetaBuilder* createBuilder() = 0;
    // META_OK or META_OUTOFMEMORY.
    virtual std::int32_t createRecord() = 0;
    virtual void attachRecord(MetaBuilder* builder) = 0;
    virtual void freeRecord() = 0;
    // The result of the final status; *freeIt asks for the record to be freed.
    virtual std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const = 0;
};

// errorWords/errorBytes: the error info to clear; its first two words are line and status.
std::int32_t metaRunParse(MetaParseJob& job, const char* text, std::int32_t length, MetaParserHandle* handle,
                          std::int32_t* errorWords, std::uint32_t errorBytes);

// Status mappings of the parse entries.
std::int32_t metaResultOfIndexLike(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt);
std::int32_t metaResultOfAlias(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt);
std::int32_t metaResultOfNrt(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt);
