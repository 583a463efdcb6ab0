/*
 * Turns a tree of box descriptions into bytes and a list of where each box landed. The small
 * builders prepend version, flags or a uuid to the payload and end in box(); write() then walks
 * the tree depth first through emit(), which appends to one shared Written. Sizes are computed
 * from the tree before a header goes out, so nothing is patched afterwards. Numbers go through the
 * put helpers, which build wider values out of narrower ones, high byte first.
 */
#include "testing/boxwriter/box_writer.h"

#include <fstream>
#include <stdexcept>

namespace boxwriter {

namespace {

const uint8_t kMakerSuffix[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88,
                                  0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

bool isLarge(SizeForm f) { return f == SizeForm::Large || f == SizeForm::LargeToEnd; }

uint64_t contentSize(const Box& b);

// Header plus contents, whatever declaredSize says. A compact box with a 4-byte payload and one
// empty compact child is 8 + 4 + 8 = 20 bytes.
uint64_t trueSize(const Box& b) { return (isLarge(b.form) ? 16 : 8) + contentSize(b); }

uint64_t contentSize(const Box& b) {
  uint64_t n = b.payload.size();
  for (const Box& c : b.children) n += trueSize(c);
  return n;
}

void emit(const Box& b, const std::string& parent, Written& w) {
  if (b.type.size() != 4) throw std::invalid_argument("box type must be four characters");
  Placement p;
  p.path = parent.empty() ? b.type : parent + "/" + b.type;
  p.start = w.bytes.size();
  p.size = trueSize(b);
  p.payloadOffset = p.start + (isLarge(b.form) ? 16 : 8);
  // An override changes only the number written in this header; the placement and the sizes of
  // enclosing boxes stay true. The two to-end forms ignore it, as they write 0.
  uint64_t declared = b.declaredSize ? *b.declaredSize : p.size;
  switch (b.form) {
    case SizeForm::Compact:
      put32(w.bytes, declared);
      putFourcc(w.bytes, b.type);
      break;
    case SizeForm::ToEnd:
      put32(w.bytes, 0);
      putFourcc(w.bytes, b.type);
      break;
    case SizeForm::Large:
    case SizeForm::LargeToEnd:
      put32(w.bytes, 1);
      putFourcc(w.bytes, b.type);
      put64(w.bytes, b.form == SizeForm::Large ? declared : 0);
      break;
  }
  // Recorded before the children are emitted, which gives the pre-order that at() counts in.
  w.boxes.push_back(p);
  putBytes(w.bytes, b.payload);
  for (const Box& c : b.children) emit(c, p.path, w);
}

}  // namespace

const Placement& Written::at(const std::string& path, size_t nth) const {
  // nth counts from 1 and drops only on a matching path, so with two tracks at("moov/trak", 2)
  // gives the second.
  for (const Placement& p : boxes)
    if (p.path == path && --nth == 0) return p;
  throw std::out_of_range("no box " + path);
}

Box box(const std::string& type, Bytes payload, std::vector<Box> children) {
  Box b;
  b.type = type;
  b.payload = std::move(payload);
  b.children = std::move(children);
  return b;
}

Box fullBox(const std::string& type, uint8_t version, uint32_t flags, Bytes payload,
            std::vector<Box> children) {
  Bytes head;
  put8(head, version);
  put24(head, flags);
  putBytes(head, payload);
  return box(type, std::move(head), std::move(children));
}

Box uuidBox(const std::array<uint8_t, 16>& extendedType, Bytes payload,
            std::vector<Box> children) {
  Bytes head(extendedType.begin(), extendedType.end());
  putBytes(head, payload);
  return box("uuid", std::move(head), std::move(children));
}

std::array<uint8_t, 16> makerExtendedType(const std::string& kind) {
  std::array<uint8_t, 16> t{};
  // A kind shorter than four characters leaves zero bytes in its place, and characters past the
  // fourth are dropped.
  for (size_t i = 0; i < 4 && i < kind.size(); ++i) t[i] = uint8_t(kind[i]);
  for (size_t i = 0; i < 12; ++i) t[4 + i] = kMakerSuffix[i];
  return t;
}

Box makerBox(const std::string& kind, Bytes payload, std::vector<Box> children) {
  return uuidBox(makerExtendedType(kind), std::move(payload), std::move(children));
}

Written write(const std::vector<Box>& boxes) {
  Written w;
  for (const Box& b : boxes) emit(b, "", w);
  return w;
}

void writeFile(const std::vector<Box>& boxes, const std::string& path) {
  Written w = write(boxes);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
  // A failed open leaves the stream in a failed state, so this test reports that case too.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void put8(Bytes& b, uint64_t v) { b.push_back(uint8_t(v)); }
// The cast in put8 drops the higher bits: 0x1234 goes out as 0x12, 0x34, and a value wider than
// the field loses its top silently.
void put16(Bytes& b, uint64_t v) {
  put8(b, v >> 8);
  put8(b, v);
}
void put24(Bytes& b, uint64_t v) {
  put8(b, v >> 16);
  put16(b, v);
}
void put32(Bytes& b, uint64_t v) {
  put16(b, v >> 16);
  put16(b, v);
}
void put64(Bytes& b, uint64_t v) {
  put32(b, v >> 32);
  put32(b, v);
}
void putFourcc(Bytes& b, const std::string& s) {
  // Short names are padded with spaces, so the field is four bytes for any input.
  for (size_t i = 0; i < 4; ++i) b.push_back(i < s.size() ? uint8_t(s[i]) : uint8_t(' '));
}
void putBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
Bytes be32(uint64_t v) {
  Bytes b;
  put32(b, v);
  return b;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) putBytes(out, p);
  return out;
}

}  // namespace boxwriter
