/*
 * Builds ANC elements byte by byte and checks what the readers make of them: empty, well formed,
 * or damaged in one place. The damaged cases compare the assertion text because several checks
 * throw the same type, and the text shows which one stopped the read.
 */
#include "core/util/anc_data.h"

#include <gtest/gtest.h>

#include "core/util/assertion.h"

#include <functional>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The narrowing cast keeps the low byte: 0x1234 is stored as 0x12, 0x34.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v >> 16));
    put16(b, static_cast<std::uint16_t>(v));
}

// One packet whose payload array has the given element length.
void putPacket(Bytes& b, std::uint16_t line, std::uint8_t coding, const Bytes& array,
               std::uint32_t elementLength) {
    put16(b, line);
    b.push_back(1);  // wrapping type
    b.push_back(coding);
    put16(b, static_cast<std::uint16_t>(array.size()));
    // Six bytes with element length 2 give an element count of 3; a length of 0 divides by 1
    // instead.
    put32(b, static_cast<std::uint32_t>(array.size() / (elementLength ? elementLength : 1)));
    put32(b, elementLength);
    b.insert(b.end(), array.begin(), array.end());
}

// A call that does not throw gives a text no assertion has, so the comparison fails visibly; other
// exception types pass through.
std::string assertionText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "no assertion";
}

}  // namespace

TEST(AncData, EmptyElementHasNoPackets) {
    // Starts with three packets so that the test also shows old contents being cleared.
    std::vector<AncPacket> packets(3);
    readAncDataElement({}, packets);
    EXPECT_TRUE(packets.empty());
}

TEST(AncData, ReadsPacketsAndKeepsFirstByteOfEachArrayElement) {
    Bytes b;
    put16(b, 2);
    putPacket(b, 9, 4, {0x43, 0x05, 0x02, 0x01}, 1);
    // With elements of length 2, the 0xFF second bytes must be skipped.
    putPacket(b, 10, 7, {0xA0, 0xFF, 0xA1, 0xFF, 0xA2, 0xFF}, 2);
    std::vector<AncPacket> packets;
    readAncDataElement(b, packets);
    ASSERT_EQ(2u, packets.size());
    EXPECT_EQ(9, packets[0].lineNumber);
    EXPECT_EQ(1, packets[0].wrappingType);
    EXPECT_EQ(4, packets[0].payloadSampleCoding);
    EXPECT_EQ(4, packets[0].payloadSampleCount);
    EXPECT_EQ((Bytes{0x43, 0x05, 0x02, 0x01}), packets[0].payload);
    EXPECT_EQ(10, packets[1].lineNumber);
    EXPECT_EQ((Bytes{0xA0, 0xA1, 0xA2}), packets[1].payload);
}

TEST(AncData, DamagedElementsFailTheirAssertion) {
    Bytes good;
    put16(good, 1);
    putPacket(good, 9, 4, {0x43, 0x05}, 1);

    Bytes stray = good;
    stray.push_back(0);

    Bytes zeroLength;
    put16(zeroLength, 1);
    put16(zeroLength, 9);
    zeroLength.push_back(1);
    zeroLength.push_back(4);
    put16(zeroLength, 1);
    put32(zeroLength, 1);  // one element ...
    put32(zeroLength, 0);  // ... of length 0
    zeroLength.push_back(0x43);

    Bytes pastEnd;
    put16(pastEnd, 1);
    putPacket(pastEnd, 9, 4, {0x43, 0x05}, 1);
    // Byte 15 is the low byte of the element length: the packet count takes 2 bytes, the packet
    // header 6 and the element count 4, so the length lies at 12 to 15.
    pastEnd[15] = 0x10;  // element length 16 with only the two bytes left

    Bytes hugeCount;
    put16(hugeCount, 0xFFFF);
    putPacket(hugeCount, 9, 4, {0x43}, 1);
    // Byte 8 is the top byte of the element count. The read has to stop where the data ends, after
    // one element, whatever the count says.
    hugeCount[8] = 0xFF;  // element count 0xFF000001

    const struct {
        const char* name;
        const Bytes& bytes;
        const char* text;
    } cases[] = {
        {"stray byte", stray, "assertion failure: valid external length"},
        {"element length 0", zeroLength, "assertion failure: valid external length"},
        {"element past the end", pastEnd, "assertion failure: successful seekg()"},
        {"hostile counts", hugeCount, "assertion failure: successful get()"},
    };
    std::vector<AncPacket> packets;
    readAncDataElement(good, packets);
    EXPECT_EQ(1u, packets.size());
    for (const auto& c : cases)
        EXPECT_EQ(c.text, assertionText([&] { readAncDataElement(c.bytes, packets); })) << c.name;
}

TEST(AncData, SampleBitsByCoding) {
    // The counter is wider than the coding, since a uint8_t would wrap from 255 to 0 and never end
    // the loop.
    for (unsigned coding = 0; coding < 256; ++coding) {
        const auto c = static_cast<std::uint8_t>(coding);
        // The 10-bit range 7 to 9 lies inside 4 to 12, so it has to be tested first.
        if (coding >= 7 && coding <= 9)
            EXPECT_EQ(10u, ancSampleBits(c));
        else if (coding >= 4 && coding <= 12)
            EXPECT_EQ(8u, ancSampleBits(c));
        else
            EXPECT_EQ("assertion failure: valid payloadSampleCoding",
                      assertionText([c] { ancSampleBits(c); }))
                << coding;
    }
}

TEST(AncData, PixelAspectItemIsExactlyTwoBytes) {
    std::uint8_t a = 0, b = 0;
    readPixelAspectItem({16, 9}, a, b);
    EXPECT_EQ(16, a);
    EXPECT_EQ(9, b);
    EXPECT_EQ("assertion failure: successful get()",
              assertionText([&] { readPixelAspectItem({16}, a, b); }));
    EXPECT_EQ("assertion failure: valid external length",
              assertionText([&] { readPixelAspectItem({16, 9, 1}, a, b); }));
}
