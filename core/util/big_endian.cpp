/*
 * The readers share readBytes, which builds the value one byte at a time and so does not depend on
 * the host's byte order.
 */
#include "core/util/big_endian.h"

#include "core/util/assertion.h"

namespace util {
namespace {

std::uint64_t readBytes(std::istream& in, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int c = in.get();
        // Tested before the byte is used: at the end get() returns -1, which the cast would turn
        // into a plausible 0xFF.
        assert_true(in.rdstate() == std::ios_base::goodbit, "successful get()");
        value = (value << 8) | static_cast<std::uint8_t>(c);
    }
    return value;
}

}  // namespace

void read_uint8(std::istream& in, std::uint8_t& out) {
    out = static_cast<std::uint8_t>(readBytes(in, 1));
}

void read_uint16_be(std::istream& in, std::uint16_t& out) {
    out = static_cast<std::uint16_t>(readBytes(in, 2));
}

void read_uint32_be(std::istream& in, std::uint32_t& out) {
    out = static_cast<std::uint32_t>(readBytes(in, 4));
}

void read_uint64_be(std::istream& in, std::uint64_t& out) {
    out = readBytes(in, 8);
}

}  // namespace util
