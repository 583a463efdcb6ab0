#pragma once
// Test-only MP4/QuickTime box maker: boxes from a declarative description, with size
// forms 0/1/64-bit, nesting and malformed sizes on request.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boxwriter {

using Bytes = std::vector<uint8_t>;

enum class SizeForm {
  Compact,   // 32-bit size
  Large,     // size 1, then the 64-bit size
  ToEnd,     // size 0
  LargeToEnd // size 1, then a 64-bit size of 0
};

struct Box {
  std::string type;  // four characters
  Bytes payload;     // written before the children
  std::vector<Box> children;
  SizeForm form = SizeForm::Compact;
  std::optional<uint64_t> declaredSize;  // written in place of the true size
};

// Where a written box lies; one per box in pre-order.
struct Placement {
  std::string path;  // e.g. "moov/trak"
  uint64_t start = 0;
  uint64_t size = 0;
  uint64_t payloadOffset = 0;
};

struct Written {
  Bytes bytes;
  std::vector<Placement> boxes;
  const Placement& at(const std::string& path, size_t nth = 1) const;
};

Box box(const std::string& type, Bytes payload = {}, std::vector<Box> children = {});
Box fullBox(const std::string& type, uint8_t version, uint32_t flags, Bytes payload = {},
            std::vector<Box> children = {});
Box uuidBox(const std::array<uint8_t, 16>& extendedType, Bytes payload = {},
            std::vector<Box> children = {});
// The maker's uuid: kind in bytes 0 to 3, then the fixed 12-byte suffix.
std::array<uint8_t, 16> makerExtendedType(const std::string& kind);
Box makerBox(const std::string& kind, Bytes payload = {}, std::vector<Box> children = {});

Written write(const std::vector<Box>& boxes);
void writeFile(const std::vector<Box>& boxes, const std::string& path);

// Byte helpers for payloads.
void put8(Bytes& b, uint64_t v);
void put16(Bytes& b, uint64_t v);
void put24(Bytes& b, uint64_t v);
void put32(Bytes& b, uint64_t v);
void put64(Bytes& b, uint64_t v);
void putFourcc(Bytes& b, const std::string& s);
void putBytes(Bytes& b, const Bytes& more);
Bytes be32(uint64_t v);
Bytes zeros(size_t n);
Bytes cat(std::initializer_list<Bytes> parts);

}  // namespace boxwriter
