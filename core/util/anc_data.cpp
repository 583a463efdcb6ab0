/*
 * Decodes big-endian ANC data from memory: an element is a packet count followed by packets, each
 * with a fixed header and a payload array. The readers share one stream and rely on its position,
 * so fields must be read in the order they are stored. Input that ends too early raises an
 * assertion_failure.
 */
#include "core/util/anc_data.h"

#include "core/util/assertion.h"
#include "core/util/big_endian.h"
#include "core/util/vector_istream.h"

namespace {

// Asks the buffer rather than calling peek(), which would set eofbit at the end of the data.
bool bytesAvailable(std::istream& in) {
    return in.rdbuf() != nullptr && in.rdbuf()->in_avail() > 0;
}

}  // namespace

void readAncPayloadArray(std::istream& in, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint32_t count = 0;
    std::uint32_t length = 0;
    util::read_uint32_be(in, count);
    util::read_uint32_be(in, length);
    // No reserve: the count comes from the file; each element costs at least one byte read.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t first = 0;
        util::read_uint8(in, first);
        out.push_back(first);
        // Widened before subtracting, so a length of 0 gives -1 and fails the assertion instead of
        // wrapping to 4294967295.
        const std::int64_t skip = static_cast<std::int64_t>(length) - 1;
        util::assert_true(skip >= 0, "valid external length");
        in.seekg(skip, std::ios_base::cur);
        util::assert_true(!in.fail(), "successful seekg()");
    }
}

void readAncPackets(std::istream& in, std::vector<AncPacket>& out) {
    // Zero bytes count as zero packets; without this test the read of the count would fail.
    if (!bytesAvailable(in)) {
        out.clear();
        return;
    }
    std::uint16_t count = 0;
    util::read_uint16_be(in, count);
    // Cleared only once the count was read, so a failed count leaves out as it was.
    out.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        AncPacket packet;
        util::read_uint16_be(in, packet.lineNumber);
        util::read_uint8(in, packet.wrappingType);
        util::read_uint8(in, packet.payloadSampleCoding);
        util::read_uint16_be(in, packet.payloadSampleCount);
        readAncPayloadArray(in, packet.payload);
        out.push_back(std::move(packet));
    }
}

void readAncDataElement(const std::vector<std::uint8_t>& bytes, std::vector<AncPacket>& out) {
    util::vector_istream in(bytes);
    readAncPackets(in, out);
    util::assert_true(!bytesAvailable(in), "valid external length");
}

unsigned ancSampleBits(std::uint8_t payloadSampleCoding) {
    switch (payloadSampleCoding) {
    case 7: case 8: case 9:
        return 10;
    case 4: case 5: case 6: case 10: case 11: case 12:
        return 8;
    default:
        throw util::assertion_failure("valid payloadSampleCoding");
    }
}

void readPixelAspectItem(const std::vector<std::uint8_t>& bytes, std::uint8_t& first,
                         std::uint8_t& second) {
    util::vector_istream in(bytes);
    util::read_uint8(in, first);
    util::read_uint8(in, second);
    util::assert_true(!bytesAvailable(in), "valid external length");
}
