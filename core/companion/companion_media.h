#pragma once
// What a clip's companion media files contribute to the clip checks: master metadata, per-frame
// LTC and body UMID, and whether the index declares constant-size edit units.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "core/mxf/nrt_mxf_data_handler.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace lumbra {

struct ClipMediaMetadata {
    std::shared_ptr<truv::TRUVMasterMetadata> masterMetadata;  // empty when none could be built
    std::deque<RealtimeFrameMetadata> frames;                  // one per edit unit
    bool constantEditUnitSize = false;
};

// Builds the master metadata from each header metadata handed to it; the last one built wins.
class SimpleMetadataHandler : public truv::TRUVMetadataHandler {
public:
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void setErrorHandler(std::shared_ptr<truv::ErrorHandler> handler) { m_errors = std::move(handler); }
    std::shared_ptr<truv::TRUVMasterMetadata> masterMetadata() const { return m_master; }

private:
    std::shared_ptr<truv::ErrorHandler> m_errors;
    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
};

// Where the header partition starts and where the footer lies, as the partial reader finds them.
class StructureGrabber : public truv::MXFStructureHandler {
public:
    void runIn(std::int64_t headerPosition) override { m_runIn = headerPosition; }
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

    std::int64_t runIn() const { return m_runIn; }
    std::uint64_t lastPartitionOffset() const { return m_lastPartitionOffset; }

private:
    std::int64_t m_runIn = 0;
    std::uint64_t m_lastPartitionOffset = 0;
};

// Reads the whole file. Never empty: after a failure, reported on the handler, the record holds
// what was read until then.
std::shared_ptr<ClipMediaMetadata> readMxfCompanion(const std::string& path,
                                                    truv::ErrorHandler* handler);

// The master metadata of the footer, else of the header; empty when none could be built.
// Fails "opened mxf file" when the file cannot be opened; the kit's exceptions pass through.
std::shared_ptr<truv::TRUVMasterMetadata> openMxfMediaObject(const std::string& path);

// By extension. A proxy that cannot be read is a finding, never an end of the check.
std::shared_ptr<truv::TRUVMasterMetadata> openProxy(const std::string& path,
                                                    truv::ErrorHandler* handler);

}  // namespace lumbra
