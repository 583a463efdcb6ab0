#pragma once
// Contract between the stream reader and the header-metadata model: the reader finds the primer
// and each set's KLV packet, the factory builds and links the sets.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/types.h"

namespace truv {

class MetadataRoot;

// Local tag to property label, from a partition's primer pack: sorted by tag, each tag once.
using Primer = std::vector<std::pair<std::uint16_t, KLVKey>>;

// One set as it stands in the stream. `value` stays valid only during the call.
struct KLVPacket {
    KLVKey key;
    const std::uint8_t* value = nullptr;
    std::uint64_t length = 0;
    std::int64_t position = 0;       // offset of the key
    std::int64_t valuePosition = 0;  // offset of the first value byte
};

class MXFMetadataFactory {
public:
    virtual ~MXFMetadataFactory() = default;
    virtual void setErrorHandler(ErrorHandler* handler) = 0;
    // One header metadata: start, then every set in stream order, then the linked root (null when
    // there is none); findings go to the error handler.
    virtual void startHeaderMetadata(const Primer& primer) = 0;
    virtual void createSet(const KLVPacket& packet) = 0;
    virtual std::shared_ptr<MetadataRoot> endHeaderMetadata() = 0;
    // The locator the reader gave the error handler. With it the factory points its findings at
    // the offending set and hands the reader's locator back afterwards; without it the findings
    // carry whatever position the reader's locator holds.
    virtual void setReaderLocator(const Locator* /*locator*/) {}
};

}  // namespace truv

namespace truv {

// The kit's factory: decodes each set with the primer, keeps unknown sets and properties dark,
// links strong references at the end and reports damage (lengths, tags, references, loops) to the
// error handler given with setErrorHandler, at the offending set's stream position.
std::shared_ptr<MXFMetadataFactory> createTRUVDefaultMetadataFactory();

}  // namespace truv
