#pragma once
// The seven handler interfaces the stream reader calls, in stream order. Every callback has an
// empty default so that a handler overrides only what it uses; decorators override all of them.
//
// Locator positions (the reader's locator, given to the error handler before anything else):
// at a partition callback, the end of the pack and of the fill that follows it (so position -
// packSize is the pack's key); at acceptElement, the element's first value byte; at every other
// element, item, set or segment callback, the end of its value.

#include <cstdint>
#include <memory>
#include <vector>
#include "truv/records.h"
#include "truv/types.h"

namespace truv {

class MetadataRoot;

class MXFStructureHandler {
public:
    virtual ~MXFStructureHandler() = default;
    // Byte position of the header partition pack (the run-in's length); comes before startStream.
    virtual void runIn(std::int64_t /*headerPosition*/) {}
    virtual void startStream() {}
    virtual void endStream() {}
    // packSize: the pack's key, length and value plus any fill after it, in bytes.
    virtual void partition(const KLVKey& /*key*/, const PartitionPack& /*pack*/, std::uint64_t /*packSize*/) {}
    virtual void endPartition() {}
    virtual void randomIndexPack(const std::vector<RandomIndexPackEntry>& /*entries*/) {}
};

class MXFMetadataModelHandler {
public:
    virtual ~MXFMetadataModelHandler() = default;
    // Brackets one header metadata of a partition; headerMetadata (when a root was built) and
    // darkNRTMetadata come in between.
    virtual void startHeaderMetadata() {}
    virtual void endHeaderMetadata() {}
};

class TRUVMetadataHandler : public MXFMetadataModelHandler {
public:
    // The root set the metadata factory built (a Preface).
    virtual void headerMetadata(const std::shared_ptr<MetadataRoot>& /*root*/) {}
    virtual void darkNRTMetadata(const std::uint8_t* /*bytes*/, std::uint64_t /*length*/) {}
};

class MXFIndexHandler {
public:
    virtual ~MXFIndexHandler() = default;
    // Bracket the run of index table segments of one partition.
    virtual void startIndexTable() {}
    virtual void endIndexTable() {}
    virtual void indexTableSegment(const IndexTableSegment& /*segment*/) {}
};

class MXFGCStructureHandler {
public:
    virtual ~MXFGCStructureHandler() = default;
    // The essence of one body SID within one partition.
    virtual void startGenericContainer(std::uint32_t /*bodySID*/) {}
    virtual void endGenericContainer() {}
    virtual void startContentPackage() {}
    virtual void endContentPackage() {}
    virtual void startSystemItem() {}
    virtual void endSystemItem() {}
    // itemType: key byte 12 of the elements that follow (0x05 picture, 0x06 sound, ...).
    virtual void startEssenceItem(std::uint8_t /*itemType*/) {}
    virtual void endEssenceItem() {}
    // A KLV fill item inside the container (its value length).
    virtual void fillItem(std::uint64_t /*length*/) {}
    // A KLV inside the container that is neither essence, system item nor fill.
    virtual void unknownItem(const KLVKey& /*key*/, std::uint64_t /*length*/) {}
};

class MXFSDTICPSystemHandler {
public:
    virtual ~MXFSDTICPSystemHandler() = default;
    virtual void systemMetadataPack(const SystemMetadataPack& /*pack*/) {}
    virtual void packageMetadataSet(const MetadataItems& /*items*/) {}
    virtual void pictureMetadataSet(const MetadataItems& /*items*/) {}
    virtual void soundMetadataSet(const MetadataItems& /*items*/) {}
    virtual void dataMetadataSet(const MetadataItems& /*items*/) {}
    virtual void controlDataSet(const MetadataItems& /*items*/) {}
};

class MXFLMProxySystemHandler {
public:
    virtual ~MXFLMProxySystemHandler() = default;
    // flag non-zero: the item carries one further 8-byte trailer after the entries.
    virtual void proxySystemItem(std::uint16_t /*flag*/, const std::vector<ProxyEntry>& /*entries*/) {}
};

class MXFGCEssenceHandler {
public:
    virtual ~MXFGCEssenceHandler() = default;
    // Asked first for every element; true: the value is read and the element callback follows.
    virtual bool acceptElement(const KLVKey& /*key*/, std::uint64_t /*length*/) { return false; }
    virtual void pictureElement(const KLVKey& /*key*/, const std::uint8_t* /*data*/, std::uint64_t /*length*/) {}
    virtual void soundElement(const KLVKey& /*key*/, const std::uint8_t* /*data*/, std::uint64_t /*length*/) {}
    virtual void dataElement(const KLVKey& /*key*/, const std::uint8_t* /*data*/, std::uint64_t /*length*/) {}
    virtual void compoundElement(const KLVKey& /*key*/, const std::uint8_t* /*data*/, std::uint64_t /*length*/) {}
    // Form of the BER length of the elements that follow: 1 for the short form, 0x80 + n for a long
    // form of n bytes. Sent before the first element and whenever it changes.
    virtual void setLengthForm(std::uint8_t /*form*/) {}
};

}  // namespace truv
