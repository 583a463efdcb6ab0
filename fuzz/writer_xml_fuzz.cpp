// The writer library's own XML parser over a byte buffer, with a handler that touches every
// event's strings and attributes, in the work buffer the library gives it; what the parse takes
// from that buffer must all be back when the scanner goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "xml/xml_free_list.h"
#include "xml/xml_parser.h"

namespace {

class Touching : public HandlerBase {
public:
    std::uint64_t sum = 0;
    void touch(const XMLString* s) {
        if (s && s->data())
            for (std::uint32_t i = 0; i < s->length(); ++i) sum += static_cast<unsigned char>(s->data()[i]);
    }
    void characters(const XMLString& s, std::uint32_t) override { touch(&s); }
    void endElement(const XMLString& name) override { touch(&name); }
    void processingInstruction(const XMLString& target, const XMLString& data) override {
        touch(&target);
        touch(&data);
    }
    void startElement(const XMLString& name, const AttributeList& attributes) override {
        touch(&name);
        for (std::int32_t i = 0; i < attributes.getLength(); ++i) {
            touch(attributes.getName(i));
            touch(attributes.getValue(i));
            touch(attributes.getType(i));
        }
    }
    void fatalError(const SAXParseException& e) override { touch(e.getMessage()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint64_t> area(XMLFreeList::kWorkBufferSize / 8);
    if (size > 0x7fffffff) return 0;
    XMLFreeList& pool = XMLFreeList::context(0);
    pool.initialize(0, area.data(), XMLFreeList::kWorkBufferSize);
    const std::uint32_t before = pool.stats().bytesInUse;
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    if (!scanner) return 0;
    Touching handler;
    scanner->setDocumentHandler(&handler);
    scanner->setErrorHandler(&handler);
    scanner->parse(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size), 2, nullptr);
    delete scanner;
    pool.compactCellCaches(false);  // cached cell chunks are not held memory
    if (pool.stats().bytesInUse != before) std::abort();  // the parse kept pool memory
    return 0;
}
