/*
 * Checks the joining of acquisition metadata packets end to end: a lens set is cut into two
 * packets, joined, parsed and read back, and then single faults are put into copies of that pair
 * to see each one rejected.
 */
#include "core/util/acquisition_payload.h"

#include <gtest/gtest.h>
#include "core/util/assertion.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A lens-unit set with IrisFNumber 0x0102, split over two packets.
const Bytes kLensSet = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01,
                        0x01, 0x01, 0x00, 0x00, 0x06, 0x80, 0x00, 0x00, 0x02, 0x01, 0x02};

// Coding 4 and did 0x43 pass both filters of the collector, so callers override them only to have
// a packet skipped.
AncPacket packet(std::uint8_t sequence, const Bytes& data, std::uint8_t coding = 4, std::uint8_t did = 0x43) {
    AncPacket p;
    p.payloadSampleCoding = coding;
    // DID, SDID, data count (sequence byte plus data), sequence number, data
    // Sized once and filled: growing the four-byte head trips a false -Warray-bounds of GCC 12 at -O2.
    const Bytes head = {did, 0x05, static_cast<std::uint8_t>(data.size() + 1), sequence};
    p.payload.resize(head.size() + data.size());
    std::copy(data.begin(), data.end(), std::copy(head.begin(), head.end(), p.payload.begin()));
    return p;
}

// Cuts after 10 bytes, inside the 16-byte key of the set, so only the joined bytes hold a whole
// key.
std::vector<AncPacket> split(const Bytes& bytes, std::uint8_t secondSequence = 2) {
    const Bytes first(bytes.begin(), bytes.begin() + 10);
    const Bytes second(bytes.begin() + 10, bytes.end());
    return {packet(1, first), packet(secondSequence, second)};
}

TEST(AcquisitionPayload, JoinsPacketsInSequence) {
    auto packets = split(kLensSet);
    packets.insert(packets.begin(), packet(9, {1, 2}, 4, 0x61));  // another DID: skipped, not counted
    packets.push_back(packet(3, {1, 2}, 7));                        // 10-bit samples: skipped
    auto objects = collectAcquisitionMetadataPayload(packets, truv::createMXFAcquisitionMetadataModelParser());
    ASSERT_EQ(objects.size(), 1u);
    auto lens = std::dynamic_pointer_cast<truv::LensUnitMetadata>(objects[0]);
    ASSERT_TRUE(lens);
    EXPECT_EQ(lens->getIrisFNumber(), 0x0102);
}

TEST(AcquisitionPayload, BrokenPacketsFailTheirAssertions) {
    auto parser = truv::createMXFAcquisitionMetadataModelParser();
    try {
        // The second packet says 3 where the count of accepted packets is 2.
        collectAcquisitionMetadataPayload(split(kLensSet, 3), parser);
        FAIL();
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: correct packet sequence number");
    }
    auto shortPacket = split(kLensSet);
    // The second packet still declares 14 (13 data bytes plus the sequence byte) but now has 16
    // bytes where 14 + 3 are needed.
    shortPacket[1].payload.pop_back();
    EXPECT_THROW(collectAcquisitionMetadataPayload(shortPacket, parser), util::assertion_failure);
    auto badCoding = split(kLensSet);
    // Coding 13 has no sample size, so ancSampleBits throws before the identifiers are looked at.
    badCoding[0].payloadSampleCoding = 13;
    EXPECT_THROW(collectAcquisitionMetadataPayload(badCoding, parser), util::assertion_failure);
    EXPECT_TRUE(collectAcquisitionMetadataPayload({}, parser).empty());
}

}  // namespace
