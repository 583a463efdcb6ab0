/*
 * Filters the ANC packets of one element down to those with 8-bit samples and the wanted
 * identifiers, checks their numbering and joins their data bytes for a single parser call.
 */
#include "core/util/acquisition_payload.h"

#include "core/util/assertion.h"

std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> collectAcquisitionMetadataPayload(
    const std::vector<AncPacket>& packets, const std::shared_ptr<truv::MXFAcquisitionMetadataModelParser>& parser) {
    truv::MetadataItem item;
    item.tag = truv::kAcquisitionMetadataItemTag;
    std::uint8_t counter = 0;
    for (const auto& packet : packets) {
        if (ancSampleBits(packet.payloadSampleCoding) != 8) continue;
        const auto& p = packet.payload;
        if (p.size() <= 4 || p[0] != 0x43 || p[1] != 0x05 || p[2] == 0) continue;
        ++counter;
        util::assert_true(p[3] == counter, "correct packet sequence number");
        // The count includes the sequence byte: a count of 3 means two data bytes, p[4] and p[5],
        // so the data ends at offset 3 + 3.
        const std::size_t dataCount = p[2];
        util::assert_true(p.size() >= dataCount + 3, "correct dataCount");
        item.value.insert(item.value.end(), p.begin() + 4, p.begin() + static_cast<std::ptrdiff_t>(dataCount + 3));
    }
    if (item.value.empty() || !parser) return {};
    return parser->parse({item});
}
