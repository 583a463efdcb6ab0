#include "xml/xml_errors.h"

#include <cstdio>

SAXParseException::SAXParseException(const XMLString* message, const SaxLocator* locator) : SAXException(message) {
    if (!locator) return;
    m_column = locator->getColumnNumber();
    m_line = locator->getLineNumber();
    m_publicId = locator->getPublicId();
    m_systemId = locator->getSystemId();
}

void ParseErrorProcessor::report(std::int32_t code, const SaxLocator* locator) const {
    if (!m_handler) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(code));
    // A pool too full even for the message drops the report instead of failing the caller.
    XMLFreeList::current().runGuarded([&] {
        XMLString message(digits, true);
        SAXParseException e(&message, locator);
        if ((code & 0x2000) && !(code & 0x8000))
            m_handler->warning(e);
        else
            m_handler->fatalError(e);
    });
}
