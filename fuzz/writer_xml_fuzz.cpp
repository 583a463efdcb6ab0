// The writer library's own XML parser over a byte buffer, with a handler that touches every
// event's strings and attributes, in the work buffer the library gives it; what the parse takes
// from that buffer must all be back when the scanner goes. Each input is parsed twice: with the
// whole buffer, and with the buffer nearly full, where a parse must still end with its end or
// with one finding. Then the NonRealTimeMeta builder reads the input into a record: whatever it
// answers, the metadata pool and the work buffer must be as they were once the record is freed.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt.h"
#include "fuzz/toc_fuzz.h"
#include "writer/metalib/xml_free_list.h"
#include "writer/xml/xml_nrt_test_support.h"
#include "writer/xml/xml_parser.h"

namespace {

class Touching : public HandlerBase {
public:
    std::uint64_t sum = 0;
    int ends = 0;
    void touch(const XMLString* s) {
        if (s && s->data())
            for (std::uint32_t i = 0; i < s->length(); ++i) sum += static_cast<unsigned char>(s->data()[i]);
    }
    void characters(const XMLString& s, std::uint32_t) override { touch(&s); }
    void endElement(const XMLString& name) override { touch(&name); }
    void endDocument() override { ++ends; }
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
    void notationDecl(const XMLString& name, const XMLString* pub, const XMLString* sys) override {
        touch(&name);
        touch(pub);
        touch(sys);
    }
    void unparsedEntityDecl(const XMLString& name, const XMLString* pub, const XMLString* sys,
                            const XMLString& notation) override {
        touch(&name);
        touch(pub);
        touch(sys);
        touch(&notation);
    }
    void fatalError(const SAXParseException& e) override {
        touch(e.getMessage());
        ++ends;
    }
};

void parseOnce(const std::uint8_t* data, std::size_t size, std::uint32_t leaveFree) {
    static std::vector<std::uint64_t> area(XMLFreeList::kWorkBufferSize / 8);
    XMLFreeList& pool = XMLFreeList::context(0);
    pool.initialize(0, area.data(), XMLFreeList::kWorkBufferSize);
    const std::uint32_t before = pool.stats().bytesInUse;
    XMLDocumentScanner* scanner = createXMLDocumentScanner();
    if (!scanner) return;
    void* filler = nullptr;
    if (leaveFree) {
        const std::uint32_t free = pool.stats().bytesFree;
        if (free > leaveFree + 64) filler = pool.allocateNoThrow(free - leaveFree - 64);
    }
    Touching handler;
    scanner->setDocumentHandler(&handler);
    scanner->setErrorHandler(&handler);
    scanner->setDTDHandler(&handler);
    scanner->parse(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size), 2, nullptr);
    if (handler.ends != 1) std::abort();  // a parse ends once: with its end or with a finding
    pool.release(filler);
    delete scanner;
    pool.compactCellCaches(false);  // cached cell chunks are not held memory
    if (pool.stats().bytesInUse != before) std::abort();  // the parse kept pool memory
}

void buildNrtOnce(const std::uint8_t* data, std::size_t size) {
    tocfuzz::startLibrary();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nrttest::Parsed p = nrttest::parse(text);
    if (p.sharedLeft != 0 || p.workLeft != 0) std::abort();  // the parse kept pool memory
    if (p.result != META_OK && p.result != META_WARNING && p.result != META_FORMAT_ERROR &&
        p.result != META_UNSUPPORTED && p.result != META_FAIL && p.result != META_OUTOFMEMORY)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff) return 0;
    parseOnce(data, size, 0);
    parseOnce(data, size, 256 + static_cast<std::uint32_t>((size * 37) % 12288));
    buildNrtOnce(data, size);
    return 0;
}
