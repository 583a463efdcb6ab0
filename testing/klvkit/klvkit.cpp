/*
 * Builds the byte structures of MXF files from small parts, for tests that need exact control over
 * them. be(), ber() and klv() form the base; keys, batches, partition packs, the primer and local
 * sets are layered on top. Most functions return plain bytes that the caller joins in file order.
 * Some sizes can be chosen freely and are written as given, so the caller must keep them
 * consistent with the content.
 */
#include "testing/klvkit/klvkit/klvkit.h"

#include <stdexcept>

namespace klvkit {

// Writes the lowest bytes in big-endian order and drops higher ones: be(0x1234, 2) gives 12 34,
// and be(0x12345, 2) gives 23 45.
Bytes be(std::uint64_t value, int bytes) {
    Bytes out(static_cast<std::size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size counts the whole length field including its first byte, and 0 picks the shortest form.
// 300 needs two bytes, so it becomes 82 01 2C; with size 4 it is 83 00 01 2C. A chosen long size
// must be large enough, because be() drops what does not fit.
Bytes ber(std::uint64_t length, int size) {
    if (size == 0) {
        if (length < 0x80) return Bytes{static_cast<std::uint8_t>(length)};
        int n = 1;
        while (n < 8 && (length >> (8 * n)) != 0) ++n;
        size = n + 1;
    }
    if (size == 1) {
        if (length >= 0x80) throw std::invalid_argument("short BER form holds lengths below 0x80");
        return Bytes{static_cast<std::uint8_t>(length)};
    }
    Bytes out{static_cast<std::uint8_t>(0x80 | (size - 1))};
    Bytes tail = be(length, size - 1);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes klv(const Key& key, const Bytes& value, int berSize) {
    return cat({toBytes(key), ber(value.size(), berSize), value});
}

Key key(std::initializer_list<std::uint8_t> tail12) {
    // The count must be checked first, since the loop below writes one key byte per element after
    // the four-byte prefix.
    if (tail12.size() != 12) throw std::invalid_argument("a key tail has twelve bytes");
    Key k{0x06, 0x0E, 0x2B, 0x34};
    std::size_t i = 4;
    for (std::uint8_t b : tail12) k[i++] = b;
    return k;
}

Key fillKey() { return key({0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}); }
Key primerKey() { return key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}); }
// In the finished key, kind is byte 13 and status byte 14, counted from 0. The byte numbers in the
// names of the functions below count the same way.
Key partitionKey(std::uint8_t kind, std::uint8_t status) {
    return key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00});
}
Key setKey(std::uint8_t byte14) {
    return key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, byte14, 0x00});
}
Key indexKey(std::uint8_t byte14) {
    return key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, byte14, 0x00});
}
Key nrtItemKey() { return key({0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00}); }

// The total includes key and length field: 100 bytes with a 4-byte length leave 80 zeros of value.
// Give an explicit length size here, as it is part of the subtraction.
Bytes fill(std::size_t total, int berSize) {
    std::size_t head = 16 + static_cast<std::size_t>(berSize);
    if (total < head) throw std::invalid_argument("fill too small for its key and length");
    return klv(fillKey(), Bytes(total - head, 0), berSize);
}

Key op1a() { return key({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00}); }
Key privateOp() { return key({0x04, 0x01, 0x01, 0x01, 0x0E, 0x06, 0x02, 0x01, 0x40, 0x01, 0x09, 0x00}); }
Key ecLabel(std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    return key({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, b13, b14, b15});
}
Key d10Label(std::uint8_t b14, std::uint8_t b15) { return ecLabel(0x01, b14, b15); }
Key aes3Label() { return ecLabel(0x06, 0x03, 0x00); }
Key aes3ClipLabel() { return ecLabel(0x06, 0x04, 0x00); }
Key mpegEsLabel() { return ecLabel(0x04, 0x60, 0x01); }
Key ancLabel() { return ecLabel(0x0E, 0x00, 0x00); }

// Eight header bytes come before the elements, even for an empty list. elementSize is written as
// given and not compared with the elements.
Bytes batch(const std::vector<Bytes>& elements, std::uint32_t elementSize) {
    Bytes out = cat({be32(static_cast<std::uint32_t>(elements.size())), be32(elementSize)});
    for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

Bytes keyBatch(const std::vector<Key>& keys) {
    std::vector<Bytes> els;
    for (const Key& k : keys) els.push_back(toBytes(k));
    return batch(els, 16);
}

// The order and widths are the format, as readers find fields by position. The fixed part takes 80
// bytes and the batch 8 plus 16 per key, so one essence container gives 104. A non-empty rawBatch
// replaces the generated batch byte for byte.
Bytes packValue(const PackFields& f) {
    return cat({be16(f.major), be16(f.minor), be32(f.kag), be64(f.thisPartition), be64(f.previousPartition),
                be64(f.footerPartition), be64(f.headerByteCount), be64(f.indexByteCount), be32(f.indexSID),
                be64(f.bodyOffset), be32(f.bodySID), toBytes(f.operationalPattern),
                f.rawBatch.empty() ? keyBatch(f.essenceContainers) : f.rawBatch});
}

Bytes partitionPack(std::uint8_t kind, std::uint8_t status, const PackFields& f, int berSize) {
    return klv(partitionKey(kind, status), packValue(f), berSize);
}

Bytes packArea(std::uint8_t kind, std::uint8_t status, const PackFields& f, std::size_t areaSize,
               const Bytes& runIn) {
    Bytes out = cat({runIn, partitionPack(kind, status, f)});
    // The remainder must hold at least a fill item's 16-byte key and 4-byte length. The run-in
    // counts towards areaSize, so the result is exactly that long.
    if (out.size() + 20 > areaSize) throw std::invalid_argument("pack does not leave room for its fill");
    Bytes tail = fill(areaSize - out.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes primerValue(const std::vector<PrimerEntry>& entries, std::uint32_t entrySize) {
    std::vector<Bytes> els;
    for (const PrimerEntry& e : entries) {
        Bytes el = cat({be16(e.tag), toBytes(e.ul)});
        // Tag and label take 18 bytes. A larger entry size pads with zeros, and a smaller one cuts
        // the label short.
        el.resize(entrySize, 0);
        els.push_back(el);
    }
    return batch(els, entrySize);
}

Bytes primer(const std::vector<PrimerEntry>& entries, std::uint32_t entrySize) {
    return klv(primerKey(), primerValue(entries, entrySize), 4);
}

Key instanceUidUl() { return key({0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}); }
Key strongRefUl(std::uint8_t b12, std::uint8_t b13) {
    return key({0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, b12, b13, 0x00, 0x00});
}
Key dynamicMpegUl(std::uint8_t xx) {
    return key({0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x06, 0x02, 0x01, xx, 0x00, 0x00});
}

// Maps the two-byte tags of local set items to their full labels. A test that uses further tags
// has to add their entries itself.
std::vector<PrimerEntry> structuralPrimer() {
    return {
        {0x3C0A, instanceUidUl()},
        {0x3B03, strongRefUl(0x02, 0x01)},  // Preface ContentStorage
        {0x3B06, strongRefUl(0x06, 0x04)},  // Preface IdentificationList
        {0x1901, strongRefUl(0x05, 0x01)},  // ContentStorage Packages
        {0x1902, strongRefUl(0x05, 0x02)},  // ContentStorage EssenceContainerData
        {0x4403, strongRefUl(0x06, 0x05)},  // Package Tracks
        {0x4803, strongRefUl(0x02, 0x04)},  // Track Sequence
        {0x1001, strongRefUl(0x06, 0x09)},  // Sequence StructuralComponents
        {0x4701, strongRefUl(0x02, 0x03)},  // SourcePackage Descriptor
        {0x3F01, strongRefUl(0x06, 0x0B)},  // MultipleDescriptor SubDescriptors
    };
}

// Only the last four bytes vary, holding n in big-endian order, so the same number gives the same
// identifier. A set can thus refer to another one that is built later.
Uid uid(std::uint32_t n) {
    Uid u{0xA0, 0x5E, 0x7B, 0x11, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) u[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return u;
}

// Appends without looking for the tag, so adding it twice yields two items.
LocalSet& LocalSet::add(std::uint16_t tag, const Bytes& value) {
    m_items.emplace_back(tag, value);
    return *this;
}

// Goes through replace(), so a second call for the same tag overwrites the first list.
LocalSet& LocalSet::refs(std::uint16_t tag, const std::vector<Uid>& targets) {
    std::vector<Bytes> els;
    for (const Uid& t : targets) els.emplace_back(t.begin(), t.end());
    return replace(tag, batch(els, 16));
}

// Changes the first item with this tag in place, which keeps the item order; a tag not yet present
// is appended.
LocalSet& LocalSet::replace(std::uint16_t tag, const Bytes& value) {
    for (auto& item : m_items)
        if (item.first == tag) {
            item.second = value;
            return *this;
        }
    return add(tag, value);
}

Bytes LocalSet::value() const {
    Bytes out;
    for (const auto& [tag, v] : m_items) {
        // The item length field has 16 bits, so a value should stay within 65535 bytes. A 16-byte
        // value under tag 0x3C0A starts with 3C 0A 00 10.
        Bytes item = cat({be16(tag), be16(static_cast<std::uint16_t>(v.size())), v});
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

}  // namespace klvkit
