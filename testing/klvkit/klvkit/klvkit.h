#pragma once
// Hand-made KLV for unit tests of the writer side: every BER form, partition pack areas, fills,
// primers and local sets with their InstanceUIDs and strong references. Small and explicit; the
// synthesiser makes whole files.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace klvkit {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 16>;
using Uid = std::array<std::uint8_t, 16>;

Bytes be(std::uint64_t value, int bytes);
inline Bytes be16(std::uint16_t v) { return be(v, 2); }
inline Bytes be32(std::uint32_t v) { return be(v, 4); }
inline Bytes be64(std::uint64_t v) { return be(v, 8); }
Bytes cat(std::initializer_list<Bytes> parts);
inline Bytes toBytes(const Key& k) { return Bytes(k.begin(), k.end()); }

// BER length. size 0: the shortest form; 1: short form (length below 0x80); n > 1: 0x80 | (n - 1)
// followed by n - 1 big-endian bytes (n = 1 of the long form, 0x80 alone, is longForm0()).
Bytes ber(std::uint64_t length, int size = 0);
inline Bytes longForm0() { return Bytes{0x80}; }

Bytes klv(const Key& key, const Bytes& value, int berSize = 0);

// 06 0E 2B 34 followed by the twelve bytes given.
Key key(std::initializer_list<std::uint8_t> tail12);
Key fillKey();                                     // 06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00
Key primerKey();
Key partitionKey(std::uint8_t kind, std::uint8_t status);  // kind 2 header, 3 body, 4 footer
Key setKey(std::uint8_t byte14);                   // 06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 xx 00
Key indexKey(std::uint8_t byte14 = 0x01);
Key nrtItemKey();

// A fill KLV of exactly `total` bytes (total >= 16 + berSize).
Bytes fill(std::size_t total, int berSize = 4);

// The labels used most.
Key op1a();                  // 06 0E 2B 34 04 01 01 01 0D 01 02 01 01 01 09 00
Key privateOp();
Key ecLabel(std::uint8_t b13, std::uint8_t b14, std::uint8_t b15);  // 06 0E 2B 34 04 01 01 01 0D 01 03 01 02 xx yy zz
Key d10Label(std::uint8_t b14, std::uint8_t b15);  // 0D 01 03 01 02 01 b14 b15
Key aes3Label();             // 02 06 03 00 (frame wrapped)
Key aes3ClipLabel();         // 02 06 04 00
Key mpegEsLabel();           // 02 04 60 01
Key ancLabel();              // 02 0E 00 00

Bytes batch(const std::vector<Bytes>& elements, std::uint32_t elementSize);
Bytes keyBatch(const std::vector<Key>& keys);

struct PackFields {
    std::uint16_t major = 1, minor = 3;
    std::uint32_t kag = 512;
    std::uint64_t thisPartition = 0, previousPartition = 0, footerPartition = 0;
    std::uint64_t headerByteCount = 0, indexByteCount = 0;
    std::uint32_t indexSID = 0;
    std::uint64_t bodyOffset = 0;
    std::uint32_t bodySID = 0;
    Key operationalPattern = op1a();
    std::vector<Key> essenceContainers;
    Bytes rawBatch;  // used in place of essenceContainers when not empty
};
Bytes packValue(const PackFields& f);
Bytes partitionPack(std::uint8_t kind, std::uint8_t status, const PackFields& f, int berSize = 4);
// Run-in, pack and a fill up to `areaSize` bytes (fill BER size 4).
Bytes packArea(std::uint8_t kind, std::uint8_t status, const PackFields& f, std::size_t areaSize = 512,
               const Bytes& runIn = {});

struct PrimerEntry {
    std::uint16_t tag;
    Key ul;
};
Bytes primerValue(const std::vector<PrimerEntry>& entries, std::uint32_t entrySize = 18);
Bytes primer(const std::vector<PrimerEntry>& entries, std::uint32_t entrySize = 18);

// Property ULs the engine's primer reading cares about.
Key instanceUidUl();
Key strongRefUl(std::uint8_t b12, std::uint8_t b13);       // 06 01 01 04 b12 b13: 02 single, 05 batch, 06 array
Key dynamicMpegUl(std::uint8_t xx);                        // 04 01 06 02 01 xx 00 00
// A primer of the common structural tags: InstanceUID and the strong references of the
// Preface, packages, tracks, sequences and descriptors.
std::vector<PrimerEntry> structuralPrimer();

Uid uid(std::uint32_t n);  // repeatable, distinct by n

class LocalSet {
public:
    explicit LocalSet(const Key& key) : m_key(key) {}
    LocalSet& add(std::uint16_t tag, const Bytes& value);      // appends, repeats allowed
    LocalSet& replace(std::uint16_t tag, const Bytes& value);  // the first item of the tag, or appends
    LocalSet& addU8(std::uint16_t tag, std::uint8_t v) { return add(tag, Bytes{v}); }
    LocalSet& addU16(std::uint16_t tag, std::uint16_t v) { return add(tag, be16(v)); }
    LocalSet& addU32(std::uint16_t tag, std::uint32_t v) { return add(tag, be32(v)); }
    LocalSet& addU64(std::uint16_t tag, std::uint64_t v) { return add(tag, be64(v)); }
    LocalSet& instanceUid(const Uid& id) { return add(0x3C0A, Bytes(id.begin(), id.end())); }
    LocalSet& ref(std::uint16_t tag, const Uid& target) { return add(tag, Bytes(target.begin(), target.end())); }
    LocalSet& refs(std::uint16_t tag, const std::vector<Uid>& targets);  // a batch; replaces the tag's item
    Bytes value() const;
    Bytes bytes(int berSize = 4) const { return klv(m_key, value(), berSize); }
    std::size_t valueLength() const { return value().size(); }

private:
    Key m_key;
    std::vector<std::pair<std::uint16_t, Bytes>> m_items;
};

}  // namespace klvkit
