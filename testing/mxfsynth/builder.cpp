/*
 * Turns a file description into the bytes of an MXF file plus a layout recording where each part
 * landed. The writer appends partitions in order: pack, header metadata, index segments, essence.
 * Packs and derived index segments depend on offsets that come later, so they go out first at
 * their final size and are overwritten in place once all partitions are written. The random index
 * pack follows, since it lists the partition offsets. Defects asked for by the description are
 * applied last, to the finished bytes and layout.
 */
#include "testing/mxfsynth/mxfsynth/builder.h"

#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace mxfsynth {

// Linear search; with repeated tags the first property wins. The pointer refers to the element
// inside `properties`, so adding or removing properties can invalidate it.
Property* MetadataSet::find(uint16_t tag)
{
    for (Property& p : properties)
        if (p.tag == tag)
            return &p;
    return nullptr;
}

const Property* MetadataSet::find(uint16_t tag) const
{
    // The cast only shares the search: the other overload changes nothing, and the result becomes
    // const again on return.
    return const_cast<MetadataSet*>(this)->find(tag);
}

// Collects one entry per tag, in order of first appearance. If two sets use the same tag with
// different ULs, the first UL is kept.
std::vector<std::pair<uint16_t, UL>> primerEntries(const std::vector<MetadataSet>& sets)
{
    std::vector<std::pair<uint16_t, UL>> entries;
    for (const MetadataSet& set : sets)
        for (const Property& p : set.properties) {
            const bool known = std::any_of(entries.begin(), entries.end(),
                                           [&](const auto& e) { return e.first == p.tag; });
            if (!known)
                entries.emplace_back(p.tag, p.ul);
        }
    return entries;
}

Bytes serialiseSet(const MetadataSet& set, int berSize)
{
    Bytes value;
    ByteWriter v(value);
    for (const Property& p : set.properties) {
        // An item's length field has two bytes. Without this check the cast below would cut the
        // length while the whole value was still written, and a reader would lose its place in the
        // set.
        if (p.value.size() > 0xFFFF)
            throw std::invalid_argument("property value too long for a local set: " + set.name);
        v.u16(p.tag);
        v.u16(uint16_t(p.value.size()));
        v.bytes(p.value);
    }
    Bytes out;
    ByteWriter w(out);
    w.bytes(set.key);
    // The requested BER size is a minimum: a value too long for it gets a wider length field.
    w.ber(value.size(), std::max(berSize, minimalBerSize(value.size())));
    w.bytes(value);
    return out;
}

namespace {

// 2 + 2 + 4 for versions and KAG, five 8-byte fields, 4 + 8 + 4 for index SID, body offset and
// body SID, 16 for the operational pattern and 8 for the batch header make 88. Any change to
// packValue() must be matched here.
constexpr uint64_t kPackFixedSize = 88; // fixed fields and the batch header

// Serves both the placeholder and the final segment. The size depends on the numbers of deltas and
// entries, the slice fields and whether the edit unit byte count is zero, so these must agree
// between the two calls.
Bytes indexSegmentValue(const IndexSegment& s)
{
    Bytes value;
    ByteWriter w(value);
    auto local = [&](uint16_t tag, const Bytes& b) {
        w.u16(tag);
        w.u16(uint16_t(b.size()));
        w.bytes(b);
    };
    local(0x3C0A, Bytes(s.instanceUid.begin(), s.instanceUid.end()));
    local(0x3F0B, rationalBytes(s.editRate));
    local(0x3F0C, be64(uint64_t(s.startPosition)));
    local(0x3F0D, be64(uint64_t(s.duration)));
    local(0x3F05, be32(s.editUnitByteCount));
    local(0x3F06, be32(s.indexSID));
    local(0x3F07, be32(s.bodySID));
    if (s.writeSliceCounts) {
        local(0x3F08, Bytes{s.sliceCount});
        local(0x3F0E, Bytes{s.posTableCount});
    }
    if (!s.deltas.empty()) {
        Bytes d;
        ByteWriter dw(d);
        dw.u32(uint32_t(s.deltas.size()));
        // Bytes per delta entry: 1 + 1 + 4. Two deltas give an item of 8 + 12 = 20 bytes.
        dw.u32(6);
        for (const DeltaEntry& e : s.deltas) {
            // The index is signed in the description; -1 is stored as 0xFF.
            dw.u8(uint8_t(e.posTableIndex));
            dw.u8(e.slice);
            dw.u32(e.elementDelta);
        }
        local(0x3F09, d);
    }
    // Entries are written just for a variable edit unit size. With a constant size an offset
    // follows from multiplication.
    if (s.editUnitByteCount == 0) {
        Bytes d;
        ByteWriter dw(d);
        dw.u32(uint32_t(s.entries.size()));
        // 1 + 1 + 1 + 8 bytes of fixed fields and four for each slice offset, so 15 with one
        // slice.
        dw.u32(11 + 4u * s.sliceCount);
        for (const IndexEntry& e : s.entries) {
            dw.u8(uint8_t(e.temporalOffset));
            dw.u8(uint8_t(e.keyFrameOffset));
            dw.u8(e.flags);
            dw.u64(e.streamOffset);
            // Exactly `sliceCount` offsets go out, whatever the entry holds: missing ones become
            // zero and extra ones are dropped. This keeps each entry at the length declared in the
            // batch header.
            for (uint8_t i = 0; i < s.sliceCount; ++i)
                dw.u32(i < e.sliceOffsets.size() ? e.sliceOffsets[i] : 0);
        }
        // Without slices the limit is 5957 entries (8 + 11 * 5957 = 65535); with one slice it is
        // 4368.
        if (d.size() > 0xFFFF)
            throw std::invalid_argument("index segment has too many entries for one local set item");
        local(0x3F0A, d);
    }
    return value;
}

// Writes one file. Partition packs and derived index segments are written with placeholder values
// first and patched once every offset is known; their sizes never change.
class FileWriter {
public:
    // The description is held by reference and must outlive the writer. `m_w` appends to `m_out`,
    // which is therefore declared before it.
    explicit FileWriter(const FileDescription& d) : m_d(d), m_w(m_out) {}

    BuildResult run();

private:
    // A partition's own KAG, when present, overrides that of the file.
    uint32_t kagOf(const Partition& p) const { return p.kag ? *p.kag : m_d.kag; }
    // Position counted from the first byte after the run-in, as partition offsets are. Places in
    // the layout use absolute offsets into the output instead, so the two must not be mixed when
    // there is a run-in.
    uint64_t rel() const { return m_out.size() - m_layout.runIn; }
    KlvPlace writeKlv(const UL& key, const Bytes& value, int berSize = 0);
    void fillTo(uint32_t kag);
    void writeFill(uint64_t total);
    uint64_t klvSize(const Element& e) const;
    std::vector<size_t> itemStarts(const ContentPackage& cp) const;
    void planConstantItems();
    Bytes packValue(const PartitionPlace& place) const;
    void writeHeaderMetadata(PartitionPlace& place, uint32_t kag);
    void writeIndex(size_t partitionNo, const Partition& p, PartitionPlace& place);
    void writeEssence(size_t partitionNo, const Partition& p, PartitionPlace& place);
    void deriveSegments();
    size_t itemCount(uint32_t bodySID) const;
    void patchPacks();
    void writeRip();
    int ber(uint64_t length) const { return std::max(m_d.berSize, minimalBerSize(length)); }

    const FileDescription& m_d;
    Bytes m_out;
    ByteWriter m_w;
    Layout m_layout;
    std::map<uint32_t, uint64_t> m_streamPos; // body SID -> bytes of essence so far
    // Body SID -> its packages in file order, so that the index in the vector is the edit unit
    // position. The pointers lead into the layout and the description, neither of which may grow
    // or move while they are used.
    std::map<uint32_t, std::vector<std::pair<const ContentPackagePlace*, const ContentPackage*>>> m_packagesBySid;
    std::map<uint32_t, std::vector<uint64_t>> m_itemSlots; // body SID -> bytes of each item (CBE)
};

// A `berSize` of 0 picks the file's usual size; any other value is passed on as it is, so the
// caller must make sure the length fits.
KlvPlace FileWriter::writeKlv(const UL& key, const Bytes& value, int berSize)
{
    KlvPlace place;
    place.key = key;
    place.offset = m_out.size();
    m_w.bytes(key);
    m_w.ber(value.size(), berSize ? berSize : ber(value.size()));
    place.valueOffset = m_out.size();
    place.length = value.size();
    m_w.bytes(value);
    return place;
}

// Pads with one fill KLV up to the next multiple of `kag`, counted without the run-in. Writes
// nothing when already on a boundary or when the KAG is 0 or 1.
void FileWriter::fillTo(uint32_t kag)
{
    if (kag <= 1)
        return;
    // A fill has a length field of at least four bytes, so the smallest one takes 20 bytes.
    const uint64_t klSize = 16 + uint64_t(m_d.berSize < 4 ? 4 : m_d.berSize);
    uint64_t gap = (kag - rel() % kag) % kag;
    if (gap == 0)
        return;
    // A gap too small for a key and length is extended by whole KAG units. At position 500 with a
    // KAG of 512 the gap of 12 becomes 524, and the fill ends at 1024.
    while (gap < klSize)
        gap += kag;
    UL key = tables::klvKey("Fill");
    key[7] = m_d.fillKeyVersion;
    const uint64_t berSize = klSize - 16;
    m_layout.fills.push_back(writeKlv(key, Bytes(gap - klSize, 0), int(berSize)));
}

// A fill KLV of exactly `total` bytes (at least a key and a length).
void FileWriter::writeFill(uint64_t total)
{
    const uint64_t klSize = 16 + uint64_t(m_d.berSize < 4 ? 4 : m_d.berSize);
    UL key = tables::klvKey("Fill");
    key[7] = m_d.fillKeyVersion;
    // The subtraction is unsigned, so `total` must be at least `klSize`; a smaller one would wrap
    // to a huge fill.
    m_layout.fills.push_back(writeKlv(key, Bytes(total - klSize, 0), int(klSize - 16)));
}

uint64_t FileWriter::klvSize(const Element& e) const
{
    // Must choose the length size just as writeEssence() and writeKlv() do, because
    // planConstantItems() computes the item sizes from it before anything is written.
    const int berSize = e.berSize ? std::max(e.berSize, minimalBerSize(e.value.size())) : ber(e.value.size());
    return 16 + uint64_t(berSize) + e.value.size();
}

// Index of the first element of each item: system items of a package share one item.
std::vector<size_t> FileWriter::itemStarts(const ContentPackage& cp) const
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < cp.elements.size(); ++i) {
        const Element& e = cp.elements[i];
        // The first element opens an item even if it asks to join. System, system, picture, sound
        // gives the starts 0, 2 and 3.
        const bool joins = i > 0 && (e.joinPrevious || (e.kind == ItemKind::SystemItem &&
                                                         cp.elements[i - 1].kind == ItemKind::SystemItem));
        if (!joins)
            starts.push_back(i);
    }
    return starts;
}

// Sound elements at 29.97 differ by a sample from package to package, so a constant bytes per
// edit unit needs each sound item padded to its largest size. Packages that are already equal stay
// as they are; other items are written as described, so a test can still make a CBE file whose
// pictures vary.
void FileWriter::planConstantItems()
{
    // Body SIDs with a derived constant size segment. The others get no slots, and their items end
    // by the ordinary alignment rule.
    std::set<uint32_t> cbeSids;
    for (const Partition& p : m_d.partitions)
        for (const IndexSegment& s : p.index)
            if (s.derive && s.cbe)
                cbeSids.insert(s.bodySID);
    const uint64_t klSize = 16 + uint64_t(m_d.berSize < 4 ? 4 : m_d.berSize);
    for (uint32_t sid : cbeSids) {
        std::vector<std::vector<uint64_t>> sizes; // per item: the sizes it takes in each package
        bool aligned = false;
        for (const Partition& p : m_d.partitions) {
            if (p.bodySID != sid)
                continue;
            const uint32_t kag = kagOf(p);
            aligned = m_d.alignItems && kag > 1;
            for (const ContentPackage& cp : p.packages) {
                const std::vector<size_t> starts = itemStarts(cp);
                for (size_t k = 0; k < starts.size(); ++k) {
                    const size_t end = k + 1 < starts.size() ? starts[k + 1] : cp.elements.size();
                    uint64_t size = 0;
                    bool sound = true;
                    for (size_t e = starts[k]; e < end; ++e) {
                        size += klvSize(cp.elements[e]);
                        sound = sound && cp.elements[e].kind == ItemKind::Sound;
                    }
                    if (!sound)
                        size = 0; // not padded
                    // Rounds up as fillTo() would at the end of the item: with a KAG of 512, 600
                    // becomes 1024, and so does 500, whose gap of 12 cannot hold a fill. The zero
                    // of an unpadded item has no gap and stays zero.
                    if (aligned) {
                        uint64_t gap = (kag - size % kag) % kag;
                        while (gap != 0 && gap < klSize)
                            gap += kag;
                        size += gap;
                    }
                    // Packages may have different numbers of items; the list grows to the longest,
                    // and each item has at least one size in it.
                    if (sizes.size() <= k)
                        sizes.emplace_back();
                    sizes[k].push_back(size);
                }
            }
        }
        std::vector<uint64_t>& slots = m_itemSlots[sid];
        for (const std::vector<uint64_t>& item : sizes) {
            const uint64_t largest = *std::max_element(item.begin(), item.end());
            // A slot of 0 tells writeEssence() to leave the item to KAG alignment.
            if (largest == 0) {
                slots.push_back(0);
                continue;
            }
            // a smaller item needs room for a fill KLV after it
            const bool cramped = std::any_of(item.begin(), item.end(), [&](uint64_t s) {
                return s != largest && largest - s < klSize;
            });
            // Sizes 6424 and 6428 differ by 4, less than the 20 bytes of the smallest fill, so the
            // slot becomes 6448 and the items get fills of 24 and 20 bytes. If all sizes are
            // equal, the slot is that size and no fill is needed.
            slots.push_back(cramped ? largest + klSize : largest);
        }
    }
}

// Must yield 88 bytes plus 16 for each essence container, the size run() reserved, because
// patchPacks() copies the result over the placeholder.
Bytes FileWriter::packValue(const PartitionPlace& place) const
{
    Bytes v;
    ByteWriter w(v);
    w.u16(m_d.majorVersion);
    w.u16(m_d.minorVersion);
    w.u32(place.kag);
    w.u64(place.thisPartition);
    w.u64(place.previousPartition);
    w.u64(place.footerPartition);
    w.u64(place.headerByteCount);
    w.u64(place.indexByteCount);
    w.u32(place.indexSID);
    w.u64(place.bodyOffset);
    w.u32(place.bodySID);
    w.bytes(m_d.operationalPattern);
    w.bytes(batch(m_d.essenceContainers));
    return v;
}

// The Preface starts on a KAG boundary, as it does in the formats' own files.
void FileWriter::writeHeaderMetadata(PartitionPlace& place, uint32_t kag)
{
    Bytes primer;
    ByteWriter pw(primer);
    const auto entries = primerEntries(m_d.headerSets);
    pw.u32(uint32_t(entries.size()));
    // Bytes per entry: a two-byte tag and a 16-byte UL.
    pw.u32(18);
    for (const auto& e : entries) {
        pw.u16(e.first);
        pw.bytes(e.second);
    }
    place.primer = writeKlv(tables::klvKey("Primer"), primer);
    for (const MetadataSet& set : m_d.headerSets) {
        if (set.name == "Preface" && m_d.alignPreface)
            fillTo(kag);
        SetPlace sp;
        sp.name = set.name;
        sp.klv.offset = m_out.size();
        const Bytes b = serialiseSet(set, m_d.berSize);
        m_w.bytes(b);
        sp.klv.key = set.key;
        sp.klv.valueOffset = sp.klv.offset + 16 + uint64_t(std::max(m_d.berSize, minimalBerSize(b.size() - 16)));
        sp.klv.length = m_out.size() - sp.klv.valueOffset;
        place.sets.push_back(sp);
    }
}

// Segments that are not derived go out as described. For derived ones the placeholder must already
// have the final number of deltas and entries, since deriveSegments() overwrites the value without
// moving what follows.
void FileWriter::writeIndex(size_t partitionNo, const Partition& p, PartitionPlace& place)
{
    for (const IndexSegment& s : p.index) {
        IndexSegmentPlace ip;
        ip.partition = partitionNo;
        ip.segment = s;
        if (s.derive) {
            if (s.deltas.empty())
                ip.segment.deltas.assign(itemCount(s.bodySID), DeltaEntry{});
            if (s.cbe) {
                // Any nonzero value serves here: it makes indexSegmentValue() leave out the entry
                // array.
                ip.segment.editUnitByteCount = 1; // patched
                ip.segment.entries.clear();
            } else {
                ip.segment.editUnitByteCount = 0;
                IndexEntry placeholder;
                placeholder.sliceOffsets.assign(s.sliceCount, 0);
                // A negative duration counts as zero entries, in line with the loop in
                // deriveSegments(), which then does not run.
                ip.segment.entries.assign(size_t(std::max<int64_t>(s.duration, 0)), placeholder);
            }
        }
        ip.klv = writeKlv(tables::klvKey("IndexTableSegment"), indexSegmentValue(ip.segment));
        place.index.push_back(ip);
    }
}

void FileWriter::writeEssence(size_t partitionNo, const Partition& p, PartitionPlace& place)
{
    const uint32_t kag = kagOf(p);
    const bool align = m_d.alignItems && kag > 1;
    // Refers into the map, so the offset carries on from one partition of a body SID to the next.
    // It is advanced once, after the last package; until then it holds the stream offset of this
    // partition's first essence byte.
    uint64_t& streamPos = m_streamPos[p.bodySID];
    place.bodyOffset = p.bodySID ? streamPos : 0;
    const uint64_t regionStart = m_out.size();
    // Edit unit number of the next package. It starts after the packages that earlier partitions
    // hold for the same body SID.
    int64_t position = 0;
    // Partitions without packages need no position (a file may hold a million of them).
    if (!p.packages.empty())
        for (const auto& other : m_layout.partitions)
            if (&other != &place && other.bodySID == p.bodySID)
                position += int64_t(other.packages.size());
    const auto slots = m_itemSlots.find(p.bodySID);
    for (const ContentPackage& cp : p.packages) {
        ContentPackagePlace pp;
        pp.partition = partitionNo;
        pp.position = position++;
        pp.offset = m_out.size();
        // Stream offsets count keys, lengths and fills too, but not the packs and metadata between
        // partitions. With 10000 bytes in earlier partitions, a package 512 bytes into this region
        // is at 10512.
        pp.streamOffset = streamPos + (pp.offset - regionStart);
        const std::vector<size_t> starts = itemStarts(cp);
        size_t item = 0;
        uint64_t itemStart = m_out.size();
        // ends the current item: up to its constant size, or to the next KAG boundary
        auto closeItem = [&]() {
            // A constant slot takes precedence over the KAG; its size already includes the
            // alignment. An item that fills its slot exactly gets no fill.
            if (slots != m_itemSlots.end() && item < slots->second.size() && slots->second[item] != 0) {
                const uint64_t used = m_out.size() - itemStart;
                if (slots->second[item] > used)
                    writeFill(slots->second[item] - used);
            } else if (align) {
                fillTo(kag);
            }
        };
        for (size_t i = 0; i < cp.elements.size(); ++i) {
            const Element& e = cp.elements[i];
            // A new item begins here, so the one before it is closed first. Index 0 is left out
            // because its item is open from the start.
            if (i > 0 && std::find(starts.begin(), starts.end(), i) != starts.end()) {
                closeItem();
                ++item;
                itemStart = m_out.size();
            }
            ElementPlace ep;
            ep.kind = e.kind;
            const int berSize = e.berSize ? std::max(e.berSize, minimalBerSize(e.value.size())) : 0;
            ep.klv = writeKlv(e.key, e.value, berSize);
            ep.streamOffset = streamPos + (ep.klv.offset - regionStart);
            pp.elements.push_back(ep);
        }
        // The loop closes an item when the next one starts, so the last is still open. An empty
        // package has none to close.
        if (!cp.elements.empty())
            closeItem();
        // Measured after the closing fill, so that a constant edit unit size covers the padding as
        // well.
        pp.size = m_out.size() - pp.offset;
        place.packages.push_back(pp);
    }
    streamPos += m_out.size() - regionStart;
}

// Offset of slice 1 in a content package: the first item after the picture element.
uint32_t sliceOffset(const ContentPackagePlace& pp)
{
    // Gives the package size when there is no picture or nothing follows it. With a system item of
    // 512 bytes and a picture of 51200, both with their fills, the result is 51712.
    bool pictureSeen = false;
    for (const ElementPlace& e : pp.elements) {
        if (pictureSeen)
            return uint32_t(e.klv.offset - pp.offset);
        pictureSeen = e.kind == ItemKind::Picture;
    }
    return uint32_t(pp.size);
}

// One delta a system item (once), picture and sound element; with slices, items after the
// picture count from the start of slice 1.
std::vector<DeltaEntry> deltasOf(const ContentPackagePlace& first, uint8_t sliceCount, bool reordered)
{
    std::vector<DeltaEntry> deltas;
    const uint64_t slice1 = first.offset + sliceOffset(first);
    bool pictureSeen = false;
    for (size_t e = 0; e < first.elements.size(); ++e) {
        const ElementPlace& el = first.elements[e];
        // Matches the count in itemCount() when the system items lead the package; a different
        // number of deltas would change the size of the segment.
        if (e > 0 && el.kind == ItemKind::SystemItem && first.elements[e - 1].kind == ItemKind::SystemItem)
            continue; // the system item counts once
        DeltaEntry d;
        if (sliceCount > 0 && pictureSeen) {
            d.slice = 1;
            // With sounds at 51712 and 58368 in the package, slice 1 starts at 51712 and their
            // deltas are 0 and 6656.
            d.elementDelta = uint32_t(el.klv.offset - slice1);
        } else {
            d.elementDelta = uint32_t(el.klv.offset - first.offset);
        }
        if (el.kind == ItemKind::Picture) {
            pictureSeen = true;
            // -1 marks an element whose entries need temporal reordering; 0 means that no position
            // table or reordering applies.
            d.posTableIndex = reordered ? -1 : 0;
        }
        deltas.push_back(d);
    }
    return deltas;
}

// Items of the first content package of a body SID: what the delta entries list.
size_t FileWriter::itemCount(uint32_t bodySID) const
{
    // Partitions without packages are passed over. If the body SID has no packages at all the
    // count is 0, and the segment carries no delta item.
    for (const Partition& p : m_d.partitions) {
        if (p.bodySID != bodySID || p.packages.empty())
            continue;
        size_t n = 0;
        const auto& elements = p.packages.front().elements;
        for (size_t e = 0; e < elements.size(); ++e)
            if (e == 0 || elements[e].kind != ItemKind::SystemItem)
                ++n;
        return n;
    }
    return 0;
}

void FileWriter::deriveSegments()
{
    // All packages are gathered before any segment is derived, because an index may describe
    // essence in a later partition.
    for (size_t pi = 0; pi < m_layout.partitions.size(); ++pi) {
        auto& part = m_layout.partitions[pi];
        for (size_t k = 0; k < part.packages.size(); ++k)
            m_packagesBySid[part.bodySID].push_back({&part.packages[k], &m_d.partitions[pi].packages[k]});
    }
    for (size_t pi = 0; pi < m_layout.partitions.size(); ++pi) {
        auto& part = m_layout.partitions[pi];
        for (size_t si = 0; si < part.index.size(); ++si) {
            IndexSegmentPlace& ip = part.index[si];
            const IndexSegment& want = m_d.partitions[pi].index[si];
            if (!want.derive)
                continue;
            const auto& packages = m_packagesBySid[want.bodySID];
            IndexSegment& s = ip.segment;
            const bool reordered = std::any_of(packages.begin(), packages.end(),
                                               [](const auto& p) { return p.second->frame.temporalOffset != 0; });
            // Deltas given in the description are kept. Otherwise the first package stands for
            // all, and a constant size segment is not marked as reordered.
            if (!packages.empty() && want.deltas.empty())
                s.deltas = deltasOf(*packages.front().first, want.sliceCount, !want.cbe && reordered);
            if (want.cbe) {
                // The first package's size is used for all without comparing the others.
                // planConstantItems() evens out the sound items alone, so pictures that vary still
                // give a constant size segment.
                s.editUnitByteCount = packages.empty() ? 0 : uint32_t(packages.front().first->size);
            } else {
                for (int64_t n = 0; n < want.duration; ++n) {
                    const int64_t pos = want.startPosition + n;
                    IndexEntry entry;
                    // A position outside the essence keeps a default entry, so the array still has
                    // the declared duration.
                    if (pos >= 0 && size_t(pos) < packages.size()) {
                        const ContentPackagePlace& pp = *packages[size_t(pos)].first;
                        const FrameIndexInfo& frame = packages[size_t(pos)].second->frame;
                        entry.temporalOffset = frame.temporalOffset;
                        entry.keyFrameOffset = frame.keyFrameOffset;
                        entry.flags = frame.flags;
                        entry.streamOffset = pp.streamOffset;
                        if (want.sliceCount > 0)
                            entry.sliceOffsets.push_back(sliceOffset(pp));
                    }
                    s.entries[size_t(n)] = entry;
                }
            }
            const Bytes value = indexSegmentValue(s);
            // The key and length are already in the output and other data follows, so a value of
            // another size cannot be put in place.
            if (value.size() != ip.klv.length)
                throw std::logic_error("derived index segment changed size");
            std::copy(value.begin(), value.end(), m_out.begin() + std::ptrdiff_t(ip.klv.valueOffset));
        }
    }
}

void FileWriter::patchPacks()
{
    // Stays 0 when there is no footer partition; with several, the last one counts.
    uint64_t footer = 0;
    for (const auto& part : m_layout.partitions)
        if (part.kind == PartitionKind::Footer)
            footer = part.thisPartition;
    // Each pack points to the one before it, and the first to 0: partitions at 0, 4096 and 90112
    // get 0, 0 and 4096.
    uint64_t previous = 0;
    for (auto& part : m_layout.partitions) {
        part.previousPartition = previous;
        part.footerPartition = footer;
        previous = part.thisPartition;
        const Bytes value = packValue(part);
        // Uses the absolute offset, whereas the partition offsets inside the value leave out the
        // run-in.
        std::copy(value.begin(), value.end(), m_out.begin() + std::ptrdiff_t(part.pack.valueOffset));
    }
}

void FileWriter::writeRip()
{
    Bytes value;
    ByteWriter w(value);
    for (const auto& part : m_layout.partitions) {
        w.u32(part.bodySID);
        w.u64(part.thisPartition);
        m_layout.ripEntries.emplace_back(part.bodySID, part.thisPartition);
    }
    // The closing four bytes hold the length of the whole pack, themselves included, so the BER
    // size is settled before they are added. Three partitions give a value of 3 * 12 + 4 = 40
    // bytes, and with a four-byte BER length the total is 60.
    const int berSize = ber(value.size() + 4);
    w.u32(uint32_t(16 + berSize + value.size() + 4));
    m_layout.randomIndexPack = writeKlv(tables::klvKey("RandomIndexPack"), value, berSize);
}

BuildResult FileWriter::run()
{
    if (m_d.partitions.empty() || m_d.partitions.front().kind != PartitionKind::Header)
        throw std::invalid_argument("a file needs a header partition first");
    // Must come before any essence is written, as writeEssence() reads the slots.
    planConstantItems();
    // One allocation for the essence and its keys, lengths and some fill; a file of many frames
    // would otherwise be copied again at each doubling.
    uint64_t estimate = m_d.runIn.size() + (uint64_t(1) << 20);
    for (const Partition& p : m_d.partitions)
        for (const ContentPackage& cp : p.packages)
            for (const Element& e : cp.elements)
                estimate += e.value.size() + 32 + std::min<uint32_t>(kagOf(p), 512);
    m_out.reserve(size_t(estimate));
    m_w.bytes(m_d.runIn);
    m_layout.runIn = m_d.runIn.size();
    m_layout.partitions.reserve(m_d.partitions.size());
    for (size_t i = 0; i < m_d.partitions.size(); ++i) {
        const Partition& p = m_d.partitions[i];
        m_layout.partitions.emplace_back();
        PartitionPlace& place = m_layout.partitions.back();
        place.kind = p.kind;
        place.status = p.status;
        place.kag = kagOf(p);
        // The index SID is recorded only if the partition has segments.
        place.indexSID = p.index.empty() ? 0 : p.indexSID;
        place.bodySID = p.bodySID;
        place.thisPartition = rel();
        const uint64_t packSize = kPackFixedSize + 16 * m_d.essenceContainers.size();
        // Zeros of the final size hold the place until patchPacks().
        place.pack = writeKlv(tables::partitionKey(uint8_t(p.kind), uint8_t(p.status)), Bytes(packSize, 0));
        if (p.fillAfterPack)
            fillTo(place.kag);
        if (p.headerMetadata) {
            // Counting starts after the fill that follows the pack and takes in the primer, sets,
            // padding and closing fill.
            const uint64_t start = m_out.size();
            writeHeaderMetadata(place, place.kag);
            if (p.headerPadding > 0) {
                const uint64_t klSize = 16 + uint64_t(std::max(m_d.berSize, 4));
                UL key = tables::klvKey("Fill");
                key[7] = m_d.fillKeyVersion;
                // `headerPadding` is the size of the whole fill KLV. With a 20-byte key and
                // length, 5000 gives 4980 zero bytes, and anything below 20 gives an empty fill.
                m_layout.fills.push_back(writeKlv(key, Bytes(std::max(p.headerPadding, klSize) - klSize, 0),
                                                  int(klSize - 16)));
            }
            fillTo(place.kag);
            place.headerByteCount = m_out.size() - start;
        }
        if (!p.index.empty()) {
            const uint64_t start = m_out.size();
            writeIndex(i, p, place);
            fillTo(place.kag);
            place.indexByteCount = m_out.size() - start;
        }
        // Runs for partitions without packages too, since it also sets the body offset.
        writeEssence(i, p, place);
        place.end = m_out.size();
    }
    // These steps need every partition in place: derived entries use the package offsets, and each
    // pack names the footer.
    deriveSegments();
    patchPacks();
    if (m_d.randomIndexPack)
        writeRip();
    m_layout.fileSize = m_out.size();
    // Moves the output out, so a writer can be run once.
    return {std::move(m_out), std::move(m_layout)};
}

} // namespace

void applyDefects(const FileDescription& d, BuildResult& result);

BuildResult build(const FileDescription& description)
{
    BuildResult result = FileWriter(description).run();
    // The derived values are computed from the intact file before this point, so a defect does not
    // influence them.
    applyDefects(description, result);
    return result;
}

// Builds the whole file in memory and then replaces whatever is at `path`. Returns just the
// layout; the bytes are dropped.
Layout buildFile(const FileDescription& description, const std::string& path)
{
    BuildResult result = build(description);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.bytes.data()), std::streamsize(result.bytes.size()));
    // Closing flushes the buffer, so the check after it also catches errors that show up only at
    // that point, such as a full disk.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return result.layout;
}

} // namespace mxfsynth
