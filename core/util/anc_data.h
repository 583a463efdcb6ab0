#pragma once
// Readers of SMPTE 436M ANC data elements and of the pixel aspect item.

#include <cstdint>
#include <istream>
#include <vector>

struct AncPacket {
    std::uint16_t lineNumber = 0;
    std::uint8_t wrappingType = 0;
    std::uint8_t payloadSampleCoding = 0;
    std::uint16_t payloadSampleCount = 0;
    std::vector<std::uint8_t> payload;
};

// Keeps the first byte of every array element and skips the rest of it.
void readAncPayloadArray(std::istream& in, std::vector<std::uint8_t>& out);
void readAncPackets(std::istream& in, std::vector<AncPacket>& out);
// The whole element must be used up by its packets.
void readAncDataElement(const std::vector<std::uint8_t>& bytes, std::vector<AncPacket>& out);
// Bits per payload sample of a 436M payload sample coding.
unsigned ancSampleBits(std::uint8_t payloadSampleCoding);
void readPixelAspectItem(const std::vector<std::uint8_t>& bytes, std::uint8_t& first,
                         std::uint8_t& second);
