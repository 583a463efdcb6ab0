#pragma once
// The acquisition metadata that an ANC data element (SMPTE 436M) carries, as every validator that
// looks into those elements decodes it.

#include <cstdint>
#include <memory>
#include <vector>
#include "truv/AcquisitionMetadata.h"
#include "truv/types.h"

namespace velk {
namespace veridane {

// The generic-container ANC data element key; the registry version byte is not compared.
bool isAncDataElementKey(const truv::KLVKey& key);

// The element's packets and their RDD 18 payload given to the parser; a damaged element throws
// (util::assertion_failure or the parser's own failure), an element without that payload gives
// an empty list.
std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> decodeAncAcquisitionMetadata(
    const std::uint8_t* data, std::uint64_t length,
    const std::shared_ptr<truv::MXFAcquisitionMetadataModelParser>& parser);

}  // namespace veridane
}  // namespace velk
