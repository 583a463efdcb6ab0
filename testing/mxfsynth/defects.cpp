// Defects are applied to the clean bytes as splices, so that each one changes only the bytes it
// names: no offset, count or length elsewhere in the file is recomputed.

#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <algorithm>
#include <stdexcept>

namespace mxfsynth {

namespace {

// One replacement in the file, with its offset counted in the clean bytes. An empty `with`
// deletes, and a zero length inserts before the offset.
struct Splice {
    uint64_t offset = 0;
    uint64_t length = 0; // bytes of the clean file replaced
    Bytes with;
};

const PartitionPlace& partitionAt(const Layout& layout, size_t n)
{
    if (n >= layout.partitions.size())
        throw std::invalid_argument("defect names a partition that does not exist");
    return layout.partitions[n];
}

// Finds the set by name, counting occurrences from 0 through the partitions in file order. A copy
// of the header metadata in a later partition therefore continues the count instead of starting
// again.
const SetPlace& setAt(const Layout& layout, const std::string& name, size_t occurrence)
{
    size_t seen = 0;
    for (const auto& part : layout.partitions)
        for (const SetPlace& sp : part.sets)
            if (sp.name == name && seen++ == occurrence)
                return sp;
    throw std::invalid_argument("defect names a set that is not written: " + name);
}

// Counterpart of setAt for the description, used when a set has to be changed and serialised
// again. It counts within headerSets alone, so an occurrence that exists only as a repeated copy
// in the file is refused here.
const MetadataSet& setDescription(const FileDescription& d, const std::string& name, size_t occurrence)
{
    size_t seen = 0;
    for (const MetadataSet& s : d.headerSets)
        if (s.name == name && seen++ == occurrence)
            return s;
    throw std::invalid_argument("defect names a set that is not described: " + name);
}

// Resolves a defect's target to one KLV of the clean file. Which selectors matter depends on the
// target: a set is found by name and occurrence and ignores the partition, an index segment uses
// partition and item, and an element uses partition, item (the content package) and element.
KlvPlace targetKlv(const Layout& layout, const Defect& defect)
{
    switch (defect.target) {
    case TargetKind::PartitionPack:
        return partitionAt(layout, defect.partition).pack;
    case TargetKind::Primer: {
        const auto& primer = partitionAt(layout, defect.partition).primer;
        if (!primer)
            throw std::invalid_argument("defect names a primer that is not written");
        return *primer;
    }
    case TargetKind::Set:
        return setAt(layout, defect.setName, defect.occurrence).klv;
    case TargetKind::IndexSegment: {
        const auto& index = partitionAt(layout, defect.partition).index;
        if (defect.item >= index.size())
            throw std::invalid_argument("defect names an index segment that is not written");
        return index[defect.item].klv;
    }
    case TargetKind::Element: {
        const auto& packages = partitionAt(layout, defect.partition).packages;
        if (defect.item >= packages.size() || defect.element >= packages[defect.item].elements.size())
            throw std::invalid_argument("defect names an element that is not written");
        return packages[defect.item].elements[defect.element].klv;
    }
    case TargetKind::RandomIndexPack:
        if (!layout.randomIndexPack)
            throw std::invalid_argument("defect names a random index pack that is not written");
        return *layout.randomIndexPack;
    }
    throw std::invalid_argument("unknown defect target");
}

// Replaces the set at `sp` by `setBytes` followed by `inserted`, shrinking the fill between the
// last set and the end of that header metadata by as much as was added.
Splice spliceInHeader(const FileDescription& d, const BuildResult& clean, const SetPlace& sp, const Bytes& setBytes,
                      const Bytes& inserted)
{
    const Layout& layout = clean.layout;
    const PartitionPlace* part = nullptr;
    // SetPlace does not say which partition it belongs to, so the owner is found by its offset,
    // which is unique in the file.
    for (const auto& p : layout.partitions)
        for (const SetPlace& s : p.sets)
            if (s.klv.offset == sp.klv.offset)
                part = &p;
    if (!part || !part->primer || part->sets.empty())
        throw std::invalid_argument("defect names a set outside header metadata");
    const uint64_t setsEnd = part->sets.back().klv.end();
    // The header byte count is measured from the primer, so this is the first byte after the
    // header metadata and its closing fill.
    const uint64_t regionEnd = part->primer->offset + part->headerByteCount;
    const uint64_t oldSize = sp.klv.end() - sp.klv.offset;
    // This unsigned difference wraps when the new bytes are fewer than the old ones. The first
    // half of the condition below catches that case before the value is used.
    const uint64_t added = setBytes.size() + inserted.size() - oldSize;
    const uint64_t fill = regionEnd - setsEnd;
    // The remaining fill must still be a complete KLV, so room for its key and length is needed
    // even when no value bytes are left. At least four length bytes are used, whatever smaller
    // size the file has.
    const uint64_t klSize = 16 + uint64_t(std::max(d.berSize, 4));
    if (setBytes.size() + inserted.size() < oldSize || fill < added + klSize)
        throw std::invalid_argument("no room in the header metadata's fill for the defect");
    Bytes with = setBytes;
    with.insert(with.end(), inserted.begin(), inserted.end());
    // The sets after the changed one are copied unaltered and simply move back, up to the end of
    // the last set.
    with.insert(with.end(), clean.bytes.begin() + std::ptrdiff_t(sp.klv.end()),
                clean.bytes.begin() + std::ptrdiff_t(setsEnd));
    UL fillKey = tables::klvKey("Fill");
    fillKey[7] = d.fillKeyVersion;
    ByteWriter w(with);
    w.bytes(fillKey);
    // With 4096 bytes of fill, 320 bytes added and a 20-byte key and length, 3756 zero bytes
    // remain.
    const uint64_t rest = fill - added - klSize;
    w.ber(rest, int(klSize - 16));
    w.bytes(Bytes(rest, 0));
    // The new bytes are exactly as long as the range they replace, so nothing after the header
    // metadata moves and the pack's counts stay true.
    return {sp.klv.offset, regionEnd - sp.klv.offset, with};
}

Splice spliceFor(const FileDescription& d, const BuildResult& clean, const Defect& defect)
{
    const Layout& layout = clean.layout;
    const Bytes& bytes = clean.bytes;
    switch (defect.kind) {
    case DefectKind::WrongKey: {
        const KlvPlace klv = targetKlv(layout, defect);
        if (defect.byteIndex >= 16)
            throw std::invalid_argument("key byte index out of range");
        const uint64_t at = klv.offset + defect.byteIndex;
        // XOR changes only the bits set in the mask, so a mask of zero leaves the key as it was.
        return {at, 1, {uint8_t(bytes[at] ^ defect.xorMask)}};
    }
    case DefectKind::WrongLengthForm: {
        const KlvPlace klv = targetKlv(layout, defect);
        // Only the length field is replaced, from the end of the 16-byte key to the value. The
        // encoded length stays the same, but a field of another size moves all later bytes.
        return {klv.offset + 16, klv.valueOffset - klv.offset - 16, encodeBer(klv.length, defect.berSize)};
    }
    case DefectKind::MissingSet: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        return {sp.klv.offset, sp.klv.end() - sp.klv.offset, {}};
    }
    case DefectKind::ExtraSet: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        // Inserted directly after the named set without taking room from the fill, so the file
        // grows and the counts in the packs no longer match. PrivateSet is the variant that keeps
        // them.
        return {sp.klv.end(), 0, serialiseSet(defect.extraSet, d.berSize)};
    }
    case DefectKind::WrongPropertyValue: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        // A copy is changed, so the caller's description stays as it was. The whole set is written
        // again, which also brings its own length up to date when the new value has another size.
        MetadataSet changed = setDescription(d, defect.setName, defect.occurrence);
        Property* p = changed.find(defect.tag);
        if (!p)
            throw std::invalid_argument("defect names a property the set does not have");
        p->value = defect.value;
        return {sp.klv.offset, sp.klv.end() - sp.klv.offset, serialiseSet(changed, d.berSize)};
    }
    case DefectKind::MisplacedIndex: {
        const PartitionPlace& part = partitionAt(layout, defect.partition);
        if (!part.primer || part.index.empty())
            throw std::invalid_argument("misplaced index needs header metadata and an index in one partition");
        // The two neighbouring regions swap places: the index, up to the end given by the index
        // byte count, goes first, and the primer, sets and fill follow. The total length stays the
        // same.
        const uint64_t hmStart = part.primer->offset;
        const uint64_t indexStart = part.index.front().klv.offset;
        const uint64_t indexEnd = hmStart + part.headerByteCount + part.indexByteCount;
        Bytes moved(bytes.begin() + std::ptrdiff_t(indexStart), bytes.begin() + std::ptrdiff_t(indexEnd));
        moved.insert(moved.end(), bytes.begin() + std::ptrdiff_t(hmStart),
                     bytes.begin() + std::ptrdiff_t(indexStart));
        return {hmStart, indexEnd - hmStart, moved};
    }
    case DefectKind::DarkKlv: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        Bytes klv;
        ByteWriter w(klv);
        w.bytes(defect.darkKey);
        // Uses the file's BER size unless the value is too long for it: 300 bytes need at least 3,
        // so a smaller setting is raised.
        w.ber(defect.value.size(), std::max(d.berSize, minimalBerSize(defect.value.size())));
        w.bytes(defect.value);
        const Bytes set(bytes.begin() + std::ptrdiff_t(sp.klv.offset), bytes.begin() + std::ptrdiff_t(sp.klv.end()));
        return spliceInHeader(d, clean, sp, set, klv);
    }
    case DefectKind::PrivateSet: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        const Bytes set(bytes.begin() + std::ptrdiff_t(sp.klv.offset), bytes.begin() + std::ptrdiff_t(sp.klv.end()));
        return spliceInHeader(d, clean, sp, set, serialiseSet(defect.extraSet, d.berSize));
    }
    case DefectKind::RepeatedTag: {
        const SetPlace& sp = setAt(layout, defect.setName, defect.occurrence);
        MetadataSet changed = setDescription(d, defect.setName, defect.occurrence);
        // The copies go after the existing properties, and each adds a 2-byte tag, a 2-byte length
        // and the value.
        for (size_t i = 0; i < defect.repeat; ++i)
            changed.properties.push_back({defect.tag, UL{}, defect.value});
        return spliceInHeader(d, clean, sp, serialiseSet(changed, d.berSize), {});
    }
    case DefectKind::Truncate:
        // A cut exactly at the end of the file is allowed and removes nothing.
        if (defect.truncateAt > bytes.size())
            throw std::invalid_argument("truncation beyond the end of the file");
        return {defect.truncateAt, bytes.size() - defect.truncateAt, {}};
    }
    throw std::invalid_argument("unknown defect");
}

} // namespace

// Changes result.bytes and adds to layout.changes. The other places in the layout keep describing
// the clean file, so a reader has to use the changes to map them to the defective one.
void applyDefects(const FileDescription& d, BuildResult& result)
{
    if (d.defects.empty())
        return;
    // All splices are worked out before any byte is touched, since they rely on the clean offsets
    // and contents.
    std::vector<Splice> splices;
    for (const Defect& defect : d.defects)
        splices.push_back(spliceFor(d, result, defect));
    std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.offset > b.offset; });
    // Sorted from the back, each splice must end no later than the start of the one before it in
    // the list. A splice at 100 of length 20 may meet one at 120, but not one at 119. A truncation
    // reaches to the end of the file, so it conflicts with any defect behind the cut.
    for (size_t i = 1; i < splices.size(); ++i)
        if (splices[i].offset + splices[i].length > splices[i - 1].offset)
            throw std::invalid_argument("defects overlap");
    Bytes& bytes = result.bytes;
    // Working from the back keeps the offsets of the splices still to come valid.
    for (const Splice& s : splices) {
        bytes.erase(bytes.begin() + std::ptrdiff_t(s.offset), bytes.begin() + std::ptrdiff_t(s.offset + s.length));
        bytes.insert(bytes.begin() + std::ptrdiff_t(s.offset), s.with.begin(), s.with.end());
    }
    // Changes in file order, offsets in the defective file.
    int64_t shift = 0;
    // Walking the list in reverse gives file order. If a splice at 1000 turns 4 bytes into 9, one
    // at clean offset 2000 is recorded at 2005.
    for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
        result.layout.changes.push_back({uint64_t(int64_t(it->offset) + shift), it->length, it->with.size()});
        shift += int64_t(it->with.size()) - int64_t(it->length);
    }
}

} // namespace mxfsynth
