#pragma once
// Big-endian integer readers over any input stream; a short read fails "successful get()".

#include <cstdint>
#include <istream>

namespace util {

void read_uint8(std::istream& in, std::uint8_t& out);
void read_uint16_be(std::istream& in, std::uint16_t& out);
void read_uint32_be(std::istream& in, std::uint32_t& out);
void read_uint64_be(std::istream& in, std::uint64_t& out);

}  // namespace util
