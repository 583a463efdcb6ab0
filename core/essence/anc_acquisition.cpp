/*
 * Recognises the key of an ANC data element and decodes the element's bytes in two steps, first
 * into packets and then, through the caller's parser, into metadata objects.
 */
#include "core/essence/anc_acquisition.h"

#include "core/util/acquisition_payload.h"
#include "core/util/anc_data.h"

namespace velk {
namespace veridane {

bool isAncDataElementKey(const truv::KLVKey& key) {
    static const truv::KLVKey anc = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.17.01.02.01");
    return key.equalsIgnoringVersion(anc);
}

std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> decodeAncAcquisitionMetadata(
    const std::uint8_t* data, std::uint64_t length,
    const std::shared_ptr<truv::MXFAcquisitionMetadataModelParser>& parser) {
    std::vector<AncPacket> packets;
    readAncDataElement(std::vector<std::uint8_t>(data, data + length), packets);
    // Without packets the parser isn't called.
    if (packets.empty()) return {};
    return collectAcquisitionMetadataPayload(packets, parser);
}

}  // namespace veridane
}  // namespace velk
