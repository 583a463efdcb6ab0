/*
 * Turns a numeric finding into a SAXParseException and passes it to the error handler, with an
 * exception built in advance for an exhausted pool.
 */
#include "writer/xml/xml_errors.h"

#include <cstdio>
#include <new>

SAXParseException::SAXParseException(const XMLString* message, const SaxLocator* locator) : SAXException(message) {
    // Without a locator the position stays 0 and the ids null; otherwise the id pointers are
    // borrowed, not copied.
    if (!locator) return;
    m_column = locator->getColumnNumber();
    m_line = locator->getLineNumber();
    m_publicId = locator->getPublicId();
    m_systemId = locator->getSystemId();
}

ParseErrorProcessor::ParseErrorProcessor() {
    XMLString message("33901", true);
    m_outOfMemory = new SAXParseException(&message, nullptr);
}

ParseErrorProcessor::~ParseErrorProcessor() { delete m_outOfMemory; }

void ParseErrorProcessor::deliver(std::int32_t code, const SAXParseException& e) const {
    // 33001 is 0x80E9: bit 0x8000 is set, so it goes to fatalError, as does 0.
    if ((code & 0x2000) && !(code & 0x8000))
        m_handler->warning(e);
    else
        m_handler->fatalError(e);
}

void ParseErrorProcessor::report(std::int32_t code, const SaxLocator* locator) const {
    // Counted even without a handler, so reports() still shows that something was found.
    ++m_reports;
    if (!m_handler) return;
    if (code == XML_ERR_OUT_OF_MEMORY && !locator && m_outOfMemory) return deliver(code, *m_outOfMemory);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(code));
    bool built = false;
    try {
        XMLString message(digits, true);
        SAXParseException e(&message, locator);
        built = true;
        deliver(code, e);
    } catch (const std::bad_alloc&) {
        if (built) throw;  // the handler's own
        // Outside a parse there is no unwinding point: the pool's state is the finding then.
        if (m_outOfMemory) deliver(XML_ERR_OUT_OF_MEMORY, *m_outOfMemory);
    }
}
