/*
 * Drives one metadata parse from entry to result and keeps the state that the builders share.
 * metaRunParse takes the work buffer, lets the job create builder and record, connects the builder
 * to the scanner as its handler and runs the parse; the metaResultOf functions then turn the final
 * status, the stop flag and the version class into the caller's result. During the parse a builder
 * pushes and pops element nodes and reports findings through setErrorInfo, which ranks a new
 * finding against the stored one. The nodes live in the work buffer, so the builder has to be
 * deleted before the buffer is released.
 */
#include "writer/xml/xml_builder.h"

#include <cstring>
#include <initializer_list>
#include <mutex>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/xml_free_list.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\xml_builder";

// Stack nodes come from the work buffer like xmlWorkBufAlloc's, but sized for this build's
// pointers rather than for 12 bytes.
void* takeNode(XMLFreeList& pool, std::size_t size) {
    // The marking is put back after this one allocation, so other users of the pool keep theirs. A
    // null result is passed on, and push turns it into META_E_MEMOVER.
    const int saved = pool.persistentMarking();
    pool.setPersistentMarking(1);
    void* p = pool.allocateNoThrow(size);
    pool.setPersistentMarking(saved);
    return p;
}

bool in(std::int32_t status, std::initializer_list<std::int32_t> set) {
    for (std::int32_t s : set)
        if (s == status) return true;
    return false;
}

}  // namespace

// The thread stays bound to its work buffer for the whole parse, so its number is taken once.
MetaBuilder::MetaBuilder(std::int32_t docType, std::int32_t pseudoId)
    : m_docType(docType), m_pseudoId(pseudoId), m_workBuffer(xmlGetWorkBufNo()) {}

MetaBuilder::~MetaBuilder() { freeStack(); }

void MetaBuilder::freeStack() {
    while (m_top) pop();
}

bool MetaBuilder::push(std::int32_t id, void* record) {
    auto* node = static_cast<StackNode*>(takeNode(XMLFreeList::context(m_workBuffer), sizeof(StackNode)));
    if (!node) {
        store(META_E_MEMOVER, 0);
        m_stop = true;
        return false;
    }
    node->record = record;
    node->id = id;
    node->next = m_top;
    m_top = node;
    return true;
}

// Popping an empty stack does nothing. Only the node is released; the record it points to is left
// alone.
void MetaBuilder::pop() {
    StackNode* node = m_top;
    if (!node) return;
    m_top = node->next;
    XMLFreeList::context(m_workBuffer).release(node);
}

// The slot is the address of handle->locator, which is also handed to the scanner's parse, hence
// the two levels of pointer. While no locator is set the line is 0.
std::int32_t MetaBuilder::currentLine() const {
    if (!m_locatorSlot || !*m_locatorSlot) return 0;
    return (*m_locatorSlot)->getLineNumber();
}

void MetaBuilder::store(std::int32_t status, std::int32_t line) {
    if (!m_errorWords) {
        xmlDebugLogTraceAt(metaTraceLevels().function, false, kMetaModule, __func__, __LINE__, "Warning : error_info == NULL");
        return;
    }
    m_errorWords[0] = line;
    m_errorWords[1] = status;
}

void MetaBuilder::storeOver(std::int32_t status, const std::int32_t* over) {
    if (status == META_E_MEMOVER || status == META_E_FATAL_PARSE) {
        store(status, 0);
        m_stop = true;
        return;
    }
    const std::int32_t current = this->status();
    // A warning only replaces nothing; a newer-version finding only a warning.
    if (in(status, {META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA}) && current != 0) return;
    if (in(status, {META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN, META_E_NEWER}) &&
        !in(current, {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA}))
        return;
    // A finding that passed the tests above still needs the current status to be in over,
    // otherwise the earlier one stays. With kClass1, status 2 replaces a stored 246 but not a
    // stored 5.
    for (const std::int32_t* o = over; *o >= 0; ++o) {
        if (*o == current) {
            store(status, currentLine());
            return;
        }
    }
}

// In a class 2 document a real error may also displace findings that a newer version would
// explain. If 5 is stored and 2 arrives, class 2 selects kClass2, which contains 5, and 2 takes
// its place; in class 1 the 5 stays. The statuses tested for older get kClass1 in both classes, so
// among themselves they displace only the two warnings.
void MetaBuilder::setErrorInfo(std::int32_t status) {
    static const std::int32_t kClass1[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, -1};
    static const std::int32_t kClass2[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, META_E_UNKNOWN_ELM,
                                           META_E_ATTR_NOT_TAKEN, META_E_NEWER, -1};
    const bool older = in(status, {0, META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN, META_E_UNKNOWN_NS, META_E_NEWER,
                                     META_E_EQUIP_LMT_DATA});
    storeOver(status, m_versionClass == 2 && !older ? kClass2 : kClass1);
}

// A version equal to the supported one is still class 1; only a higher one makes class 2, which
// changes how findings are ranked and mapped to results.
void MetaBuilder::updateVersionClass(std::int32_t kind) {
    const std::int32_t supported = metaNsSupportedVersion(kind);
    xmlDebugLogTraceAt(metaTraceLevels().function, false, "src\\common\\meta_utils", "metaIsUpperVer", __LINE__,
                     "current_ver  : %3d    version_type : %3d", m_docVersion, supported);
    m_versionClass = m_docVersion > supported ? 2 : 1;
}

// Takes the leading decimal digits of the message as the error code. At most 15 characters are
// copied, so the text stays terminated, and the loop ends once code reaches 100000000, so it
// cannot grow past 999999999 and overflow. The finding is stored directly, past the ranking in
// setErrorInfo, with the exception's own line.
void MetaBuilder::fatalError(const SAXParseException& e) {
    char digits[16] = {};
    const XMLString* message = e.getMessage();
    if (message && message->data()) {
        const std::uint32_t n = message->length() < sizeof digits - 1 ? message->length() : sizeof digits - 1;
        std::memcpy(digits, message->data(), n);
    }
    std::int32_t code = 0;
    for (const char* p = digits; *p >= '0' && *p <= '9' && code < 100000000; ++p) code = code * 10 + (*p - '0');
    store(code == XML_ERR_OUT_OF_MEMORY ? META_E_MEMOVER : META_E_FATAL_PARSE, e.getLineNumber());
    m_stop = true;
}

void PendingBuilder::startElement(const XMLString&, const AttributeList&) {
    if (m_stop) return;
    xmlDebugLogTraceAt(metaTraceLevels().function, false, kMetaModule, __func__, __LINE__, "no builder for document type %d", m_docType);
    setErrorInfo(META_E_NEWER);
    m_stop = true;
}

std::int32_t metaRunParse(MetaParseJob& job, const char* text, std::int32_t length, MetaParserHandle* handle,
                          std::int32_t* errorWords, std::uint32_t errorBytes) {
    // The library has one work buffer: a parse on another thread waits for it rather than fail
    // as if memory were short. The same thread entering twice still fails below.
    static std::recursive_mutex workBufferTurn;
    std::lock_guard<std::recursive_mutex> turn(workBufferTurn);
    // When the buffer cannot be entered the function returns before the error words are cleared,
    // and without a release.
    if (xmlEntryWorkBuf() != 0) {
        char message[64];
        metaSnprintf(message, sizeof message, 63, "%s xmlEntryWorkBuf error", job.name());
        META_ERR(message, 0, 0, 0);
        return META_OUTOFMEMORY;
    }
    std::memset(errorWords, 0, errorBytes);
    handle->parser = nullptr;
    handle->builder = nullptr;
    handle->locator = nullptr;

    XMLFreeList& pool = XMLFreeList::current();
    bool recordMade = false, failed = false, stopped = false;
    std::int32_t versionClass = 1;
    MetaBuilder* builder = nullptr;
    const bool completed = pool.runGuarded([&] {
        handle->parser = createXMLDocumentScanner();
        if (!handle->parser) {
            failed = true;
            return;
        }
        builder = job.createBuilder();
        handle->builder = builder;
        XMLDocumentScanner* scanner = handle->parser;
        scanner->setDocumentHandler(builder);
        scanner->setDTDHandler(builder);
        scanner->setEntityResolver(builder);
        scanner->setErrorHandler(builder);
        if (job.createRecord() != META_OK) {
            failed = true;
            return;
        }
        recordMade = true;
        builder->attach(errorWords, &handle->locator);
        job.attachRecord(builder);
        // Clears the words a second time, so that nothing noted during the set-up passes for a
        // finding of the parse.
        std::memset(errorWords, 0, errorBytes);
        scanner->parse(text, length, 2, &handle->locator);
        // Both values are copied out here because the builder is gone by the time the result is
        // worked out.
        stopped = builder->stopped();
        versionClass = builder->versionClass();
    });
    // The scanner holds pointers to the builder as its handler, so it goes first. Deleting outside
    // the guarded body also covers a run that did not complete; a pointer still null is simply
    // skipped.
    delete handle->parser;
    handle->parser = nullptr;
    delete builder;
    handle->builder = nullptr;
    handle->locator = nullptr;

    std::int32_t result;
    // The record is freed only if createRecord had succeeded, since otherwise the job has none to
    // give back.
    if (!completed || failed) {
        if (recordMade) job.freeRecord();
        result = META_OUTOFMEMORY;
    } else {
        bool freeIt = false;
        result = job.result(errorWords[1], stopped, versionClass, &freeIt);
        if (freeIt) job.freeRecord();
    }
    xmlReleaseWorkBuf();
    return result;
}

namespace {

// The mapping of the INDEX, DISCMETA, SMIL and NRT entries; newer lists the statuses that a
// document of a newer version turns into "unsupported".
std::int32_t resultOfRecordEntry(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt,
                                 std::initializer_list<std::int32_t> newer) {
    *freeIt = false;
    switch (status) {
    case 0: return META_OK;
    case META_E_UNKNOWN_NS:
    case META_E_EQUIP_LMT_DATA: return META_WARNING;
    case META_E_MEMOVER: *freeIt = stopped; return META_OUTOFMEMORY;
    case META_E_NEWER: *freeIt = stopped; return META_UNSUPPORTED;
    default: break;
    }
    if (stopped) {
        *freeIt = true;
        return META_FAIL;
    }
    // A misplaced element (2) in an index without a stop gives META_UNSUPPORTED in class 2 and
    // META_FORMAT_ERROR in class 1; either way the record is kept.
    if (versionClass == 2 && in(status, newer)) return META_UNSUPPORTED;
    return META_FORMAT_ERROR;
}

}  // namespace

std::int32_t metaResultOfIndexLike(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) {
    return resultOfRecordEntry(status, stopped, versionClass, freeIt,
                               {META_E_ELM_PLACE, META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN});
}

// The aliases go to an index that was read before this parse, so *freeIt stays false on every
// path.
std::int32_t metaResultOfAlias(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) {
    *freeIt = false;
    switch (status) {
    case 0:
    case META_E_NO_SUCH_UMID: return META_OK;
    case META_E_UNKNOWN_NS:
    case META_E_EQUIP_LMT_DATA: return META_WARNING;
    case META_E_OTHER_INDEX: return META_FAIL;
    case META_E_MEMOVER: return META_OUTOFMEMORY;
    case META_E_NEWER: return META_UNSUPPORTED;
    default: break;
    }
    if (stopped) return META_FAIL;
    if (versionClass == 2 && in(status, {META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN})) return META_UNSUPPORTED;
    // Reached only without a stop: a bad value that was merely left out is a warning here, while
    // one that stopped the parse has already become META_FAIL.
    if (status == META_E_INVLD_VALUE) return META_WARNING;
    return META_FORMAT_ERROR;
}

// Differs from the index mapping in one status: a wrong element count (7) counts as unsupported in
// class 2, while a misplaced element (2) stays a format error.
std::int32_t metaResultOfNrt(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) {
    return resultOfRecordEntry(status, stopped, versionClass, freeIt,
                               {META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN, META_E_INVLD_ELM_N});
}
