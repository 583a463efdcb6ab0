// ANC data elements and the acquisition metadata they carry: the first byte picks the element
// reader (then the payload joined and parsed as acquisition metadata sets), the packet list of a
// stream, or the pixel aspect item; the rest is the element.
#include <exception>
#include <sstream>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "core/util/acquisition_payload.h"
#include "core/util/anc_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> element(data + 1, data + size);
    try {
        std::vector<AncPacket> packets;
        switch (data[0] % 3) {
        case 0: {
            readAncDataElement(element, packets);
            auto parser = truv::createMXFAcquisitionMetadataModelParser();
            parser->setErrorHandler(std::make_shared<fuzzsupport::SilentErrorHandler>());
            collectAcquisitionMetadataPayload(packets, parser);
            break;
        }
        case 1: {
            auto in = fuzzsupport::streamOf(element.data(), element.size());
            readAncPackets(*in, packets);
            break;
        }
        case 2: {
            std::uint8_t first = 0, second = 0;
            readPixelAspectItem(element, first, second);
            break;
        }
        }
        for (const auto& packet : packets) ancSampleBits(packet.payloadSampleCoding);
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
