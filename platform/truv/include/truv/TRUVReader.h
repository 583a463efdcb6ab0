#pragma once
// The kit's MXF stream readers. The full reader reads a stream once from its current position to
// its end, seeking only forward, and calls the handlers in stream order; damage goes to the error
// handler as findings and ends the read cleanly. The partial reader reads the header partition,
// the random index pack at the end and single partitions at given offsets of a seekable stream.

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include "truv/ErrorHandler.h"
#include "truv/MetadataFactory.h"
#include "truv/handlers.h"
#include "truv/types.h"

namespace truv {

namespace TRUVValidationMode {
enum Enum { Standard = 1, AS11 = 2, AS11Extended = 3 };
}

class TRUVReader {
public:
    virtual ~TRUVReader() = default;
    virtual void setMetadataFactory(std::shared_ptr<MXFMetadataFactory> factory) = 0;
    // Header-metadata KLVs with this key are handed to darkNRTMetadata (none by default).
    virtual void setDarkNRTMetadataKey(const KLVKey& key) = 0;
    virtual void setStructureHandler(std::shared_ptr<MXFStructureHandler> handler) = 0;
    virtual void setMetadataHandler(std::shared_ptr<TRUVMetadataHandler> handler) = 0;
    virtual void setIndexHandler(std::shared_ptr<MXFIndexHandler> handler) = 0;
    virtual void setGCStructureHandler(std::shared_ptr<MXFGCStructureHandler> handler) = 0;
    virtual void setSDTICPSystemHandler(std::shared_ptr<MXFSDTICPSystemHandler> handler) = 0;
    virtual void setProxySystemHandler(std::shared_ptr<MXFLMProxySystemHandler> handler) = 0;
    virtual void setGCEssenceHandler(std::shared_ptr<MXFGCEssenceHandler> handler) = 0;
    virtual void setErrorHandler(std::shared_ptr<ErrorHandler> handler) = 0;
    // Reads to the end of the stream. Exceptions of the handlers pass through unchanged.
    virtual void read() = 0;
};

// What a partial read throws when the stream ends inside a KLV (a file cut short), in place of
// the std::runtime_error of other damage.
class StreamEndError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRUVPartialReader {
public:
    virtual ~TRUVPartialReader() = default;
    // Without a factory the partial reader uses createTRUVDefaultMetadataFactory() when the
    // model side provides it.
    virtual void setMetadataFactory(std::shared_ptr<MXFMetadataFactory> factory) = 0;
    virtual void setStructureHandler(std::shared_ptr<MXFStructureHandler> handler) = 0;
    virtual void setMetadataHandler(std::shared_ptr<TRUVMetadataHandler> handler) = 0;
    virtual void setIndexHandler(std::shared_ptr<MXFIndexHandler> handler) = 0;
    virtual void setErrorHandler(std::shared_ptr<ErrorHandler> handler) = 0;
    // Finds the header partition after any run-in: runIn, then the header metadata and index
    // segments, but no partition callback. Throws std::runtime_error when the stream is not MXF.
    virtual void readHeaderPartition() = 0;
    // Reads the pack at the end of the stream: randomIndexPack, true when a valid one was found.
    virtual bool readRandomIndexPack() = 0;
    // Reads the partition whose pack starts at this absolute byte offset: partition, its header
    // metadata and index segments, endPartition. Throws std::runtime_error when no pack is there.
    virtual void readPartitionAt(std::int64_t offset) = 0;
};

std::shared_ptr<TRUVReader> createTRUVReader(std::shared_ptr<std::istream> stream,
                                             TRUVValidationMode::Enum mode);
std::shared_ptr<TRUVPartialReader> createTRUVPartialReader(std::shared_ptr<std::istream> stream);

}  // namespace truv
