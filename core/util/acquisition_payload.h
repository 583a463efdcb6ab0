#pragma once
// The SMPTE RDD 18 acquisition metadata carried in the ANC packets of one data element.

#include <memory>
#include <vector>
#include "truv/AcquisitionMetadata.h"
#include "core/util/anc_data.h"

// Joins the payload of the RDD 18 packets (DID 0x43, SDID 0x05, 8-bit samples) in sequence order
// and hands it to the parser as one acquisition metadata item. Packets out of sequence or
// shorter than their data count fail a util::assertion_failure; no RDD 18 payload gives an
// empty list.
std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> collectAcquisitionMetadataPayload(
    const std::vector<AncPacket>& packets, const std::shared_ptr<truv::MXFAcquisitionMetadataModelParser>& parser);
