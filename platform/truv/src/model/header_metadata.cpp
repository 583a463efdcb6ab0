/*
 * Stores the properties of a header metadata set as raw big-endian bytes and decodes them when
 * they are asked for. setProperty appends a value to the shared buffer m_bytes and records its
 * place in m_props, which is sorted by identifier; raw finds that place again, and the typed
 * readers decode the view it returns. References and dark properties live in lists of their own.
 * At the end, the dictionary list is expanded into a factory for sets and a check of which class a
 * reference may point to.
 */
#include "truv/HeaderMetadata.h"

#include <algorithm>
#include <stdexcept>

namespace truv {
namespace {

// Stops at the end of b, so a short value is read as a smaller number: the single byte 05 read
// with n of 4 gives 5. A longer value contributes its first n bytes.
std::uint64_t bigEndian(const PropertyBytes& b, std::size_t offset, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && offset + i < b.size(); ++i) v = (v << 8) | b[offset + i];
    return v;
}

// A batch or array: count and item length, then the items. Null when the header does not hold.
bool batchShape(const PropertyBytes& b, std::size_t itemSize, std::uint32_t& count) {
    // The header is two four-byte numbers, so the items start at offset 8.
    if (b.size() < 8) return false;
    count = static_cast<std::uint32_t>(bigEndian(b, 0, 4));
    const auto length = bigEndian(b, 4, 4);
    // The size must match exactly: two items of 16 bytes need 40 bytes in all. The item length of
    // an empty batch is ignored. The product is taken in 64 bits because the count comes from the
    // file; 0x10000000 items of 16 bytes would wrap to 0 in 32.
    return (count == 0 || length == itemSize) && b.size() - 8 == std::uint64_t(count) * itemSize;
}

// Casting a pointer gives null on a mismatch instead of throwing, and accepts classes derived from
// T. The specialisations below must stay ahead of isReferenceTarget, which uses them.
template <class T>
bool isTarget(const MetadataRoot& target) {
    return dynamic_cast<const T*>(&target) != nullptr;
}
// Target class for a property that may refer to no set at all.
struct None {};
using Any = MetadataRoot;
template <>
bool isTarget<None>(const MetadataRoot&) {
    return false;
}
// Every set is one; a cast to the same type would only compare a reference's address with null.
template <>
bool isTarget<Any>(const MetadataRoot&) {
    return true;
}

// The entry of an id in a list sorted by id, or where it would go.
template <class List>
auto entryOf(List& list, PropertyId id) {
    return std::lower_bound(list.begin(), list.end(), id, [](const auto& e, PropertyId i) { return e.first < i; });
}

// Replaces the value of an identifier already present, or inserts at the position found, which
// keeps the list sorted for the binary search.
template <class List, class Value>
void put(List& list, PropertyId id, Value value) {
    const auto it = entryOf(list, id);
    if (it != list.end() && it->first == id) it->second = std::move(value);
    else list.emplace(it, id, std::move(value));
}

}  // namespace

void MetadataRoot::setProperty(PropertyId id, const std::uint8_t* bytes, std::size_t size) {
    // The offset is taken before the bytes are appended, so it marks where they will start.
    const Property property{id, m_bytes.size(), size};
    // Appending may move the buffer, which ends the life of views obtained from raw. For the same
    // reason the source bytes must not lie in this buffer.
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    const auto it = std::lower_bound(m_props.begin(), m_props.end(), id,
                                     [](const Property& p, PropertyId i) { return p.id < i; });
    // Setting a property again redirects its entry to the new bytes; the old ones stay in the
    // buffer, unused.
    if (it != m_props.end() && it->id == id) *it = property;
    else m_props.insert(it, property);
}

// Replaces the whole list for this identifier. The plain pointers are stored as given, so the sets
// they point to must outlive their use here.
void MetadataRoot::setReferences(PropertyId id, std::vector<MetadataRoot*> targets) {
    put(m_refs, id, std::move(targets));
}

// Tries the exact key first, so an entry with the same version wins. The map orders keys by all
// their bytes, version included, so a match on any version needs the scan.
const std::vector<std::uint8_t>* MetadataRoot::findDark(const KLVKey& key) const {
    auto it = m_dark.find(key);
    if (it != m_dark.end()) return &it->second;
    for (const auto& [k, v] : m_dark)
        if (k.equalsIgnoringVersion(key)) return &v;
    return nullptr;
}

// Returns a copy. An absent property and one with an empty value look the same here.
std::vector<std::uint8_t> MetadataRoot::getDarkProperty(const KLVKey& key) const {
    const auto* v = findDark(key);
    return v ? *v : std::vector<std::uint8_t>{};
}

// Returns a view into m_bytes, not a copy; it holds until the next setProperty on this set. An
// absent property gives nullopt, while one that is present but empty gives a view of size 0.
std::optional<PropertyBytes> MetadataRoot::raw(PropertyId id) const {
    const auto it = std::lower_bound(m_props.begin(), m_props.end(), id,
                                     [](const Property& p, PropertyId i) { return p.id < i; });
    if (it == m_props.end() || it->id != id) return std::nullopt;
    return PropertyBytes{m_bytes.data() + it->offset, it->size};
}

const std::vector<MetadataRoot*>& MetadataRoot::references(PropertyId id) const {
    // A shared empty list, so that a reference can be returned for a property that has none.
    static const std::vector<MetadataRoot*> none;
    const auto it = entryOf(m_refs, id);
    return it == m_refs.end() || it->first != id ? none : it->second;
}

// Here and in the number readers below, an absent property reads as 0, so use raw where absent and
// zero must be told apart.
std::uint8_t MetadataRoot::u8(PropertyId id) const {
    const auto b = raw(id);
    return b ? static_cast<std::uint8_t>(bigEndian(*b, 0, 1)) : 0;
}
std::uint16_t MetadataRoot::u16(PropertyId id) const {
    const auto b = raw(id);
    return b ? static_cast<std::uint16_t>(bigEndian(*b, 0, 2)) : 0;
}
std::uint32_t MetadataRoot::u32(PropertyId id) const {
    const auto b = raw(id);
    return b ? static_cast<std::uint32_t>(bigEndian(*b, 0, 4)) : 0;
}
// The cast restores the sign: ff ff ff ff reads as -1.
std::int32_t MetadataRoot::i32(PropertyId id) const { return static_cast<std::int32_t>(u32(id)); }
// The sign is right for full eight-byte values; a four-byte ff ff ff ff would read as 4294967295,
// since bigEndian does not extend it.
std::int64_t MetadataRoot::i64(PropertyId id) const {
    const auto b = raw(id);
    return b ? static_cast<std::int64_t>(bigEndian(*b, 0, 8)) : 0;
}

// An absent property gives 0/0, and a value of only four bytes leaves the denominator 0.
MXFRational MetadataRoot::rational(PropertyId id) const {
    MXFRational r;
    if (const auto b = raw(id)) {
        r.numerator = static_cast<std::int32_t>(bigEndian(*b, 0, 4));
        r.denominator = static_cast<std::int32_t>(bigEndian(*b, 4, 4));
    }
    return r;
}

// A shorter value fills the leading bytes and leaves the rest zero; bytes beyond 16 are ignored.
KLVKey MetadataRoot::label(PropertyId id) const {
    KLVKey k;
    if (const auto b = raw(id))
        for (std::size_t i = 0; i < 16 && i < b->size(); ++i) k.bytes[i] = (*b)[i];
    return k;
}

UMID MetadataRoot::umid(PropertyId id) const {
    UMID u;
    if (const auto b = raw(id)) {
        u.bytes.assign(b->begin(), b->end());
        // The kind follows from the size alone: 64 bytes are extended, anything else counts as
        // basic.
        u.kind = b->size() == 64 ? 1 : 0;
    }
    return u;
}

MXFTimestamp MetadataRoot::timestamp(PropertyId id) const {
    MXFTimestamp t;
    if (const auto b = raw(id)) {
        t.year = static_cast<std::uint16_t>(bigEndian(*b, 0, 2));
        t.month = (*b)[2];
        t.day = (*b)[3];
        t.hour = (*b)[4];
        t.minute = (*b)[5];
        t.second = (*b)[6];
        t.quarterMilliseconds = (*b)[7];
    }
    return t;
}

std::u16string MetadataRoot::utf16(PropertyId id) const {
    std::u16string s;
    const auto b = raw(id);
    if (!b) return s;
    // Two bytes make one unit, high byte first; an odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < b->size(); i += 2) {
        const auto c = static_cast<char16_t>(((*b)[i] << 8) | (*b)[i + 1]);
        if (c == 0) break;  // strings may be zero-terminated inside their length
        s.push_back(c);
    }
    return s;
}

// Wide text holds code points: surrogate pairs are joined, a lone surrogate becomes U+FFFD.
std::wstring MetadataRoot::wide(PropertyId id) const {
    const auto s = utf16(id);
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        const bool high = c >= 0xd800 && c <= 0xdbff;
        const bool low = c >= 0xdc00 && c <= 0xdfff;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
            // Each half carries ten bits. For d83d de00 this is 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600.
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00)));
            // The low half has been used, so the loop must not meet it again as a lone surrogate.
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(high || low ? 0xfffd : c));
        }
    }
    return out;
}

// Takes the bytes as they are, up to the first zero byte or the end of the value.
std::string MetadataRoot::text(PropertyId id) const {
    std::string s;
    if (const auto b = raw(id))
        for (auto c : *b) {
            if (c == 0) break;
            s.push_back(static_cast<char>(c));
        }
    return s;
}

std::vector<KLVKey> MetadataRoot::labels(PropertyId id) const {
    std::vector<KLVKey> out;
    std::uint32_t count = 0;
    const auto b = raw(id);
    // A batch whose header and size disagree gives an empty list, never a partial one. The check
    // also bounds count by the bytes present, before resize allocates for it.
    if (!b || !batchShape(*b, 16, count)) return out;
    out.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < 16; ++j) out[i].bytes[j] = (*b)[8 + 16 * i + j];
    return out;
}

std::vector<std::uint32_t> MetadataRoot::u32s(PropertyId id) const {
    std::vector<std::uint32_t> out;
    std::uint32_t count = 0;
    const auto b = raw(id);
    if (!b || !batchShape(*b, 4, count)) return out;
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint32_t>(bigEndian(*b, 8 + 4 * i, 4)));
    return out;
}

std::vector<std::int32_t> MetadataRoot::i32s(PropertyId id) const {
    std::vector<std::int32_t> out;
    // Goes through u32s and so shares its checks; the cast gives the sign back.
    for (auto v : u32s(id)) out.push_back(static_cast<std::int32_t>(v));
    return out;
}

// Two bytes per number, so the ten bytes the dictionary gives this type become five numbers.
std::vector<std::uint16_t> Identification::getProductVersion() const {
    std::vector<std::uint16_t> out;
    if (const auto b = raw(PropertyId::ProductVersion))
        for (std::size_t i = 0; i + 1 < b->size(); i += 2)
            out.push_back(static_cast<std::uint16_t>(((*b)[i] << 8) | (*b)[i + 1]));
    return out;
}

// The getters from here to getTextBasedObject differ in property and class alone and leave the
// lookup to ref. Those that take i read a list of references, the others a single one.
std::shared_ptr<ContentStorage> Preface::getContentStorage() const {
    return ref<ContentStorage>(PropertyId::ContentStorageRef);
}
std::shared_ptr<Identification> Preface::getIdentification(std::size_t i) const {
    return ref<Identification>(PropertyId::Identifications, i);
}
std::shared_ptr<GenericPackage> ContentStorage::getPackage(std::size_t i) const {
    return ref<GenericPackage>(PropertyId::Packages, i);
}
std::shared_ptr<EssenceContainerData> ContentStorage::getEssenceContainerData(std::size_t i) const {
    return ref<EssenceContainerData>(PropertyId::EssenceContainerDataRefs, i);
}
std::shared_ptr<GenericTrack> GenericPackage::getTrack(std::size_t i) const {
    return ref<GenericTrack>(PropertyId::Tracks, i);
}
std::shared_ptr<GenericDescriptor> SourcePackage::getDescriptor() const {
    return ref<GenericDescriptor>(PropertyId::DescriptorRef);
}
std::shared_ptr<StructuralComponent> GenericTrack::getSegment() const {
    return ref<StructuralComponent>(PropertyId::SegmentRef);
}
std::shared_ptr<StructuralComponent> Sequence::getStructuralComponent(std::size_t i) const {
    return ref<StructuralComponent>(PropertyId::StructuralComponents, i);
}
std::shared_ptr<DMFramework> DMSegment::getDMFramework() const {
    return ref<DMFramework>(PropertyId::DMFrameworkRef);
}
std::shared_ptr<SubDescriptor> GenericDescriptor::getSubDescriptor(std::size_t i) const {
    return ref<SubDescriptor>(PropertyId::SubDescriptors, i);
}
std::shared_ptr<GenericDescriptor> MultipleDescriptor::getFileDescriptor(std::size_t i) const {
    return ref<GenericDescriptor>(PropertyId::FileDescriptors, i);
}
std::shared_ptr<TextBasedObject> TextBasedDMFramework::getTextBasedObject() const {
    return ref<TextBasedObject>(PropertyId::TextBasedObjectRef);
}

// The value is a run of byte pairs ended by a zero in the first place of a pair, or by the end of
// the value. The second byte of a pair may be zero without ending it.
std::vector<std::pair<std::uint8_t, std::uint8_t>> RGBAPictureDescriptor::getPixelLayout() const {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
    if (const auto b = raw(PropertyId::PixelLayout))
        for (std::size_t i = 0; i + 1 < b->size() && (*b)[i] != 0; i += 2)
            out.emplace_back((*b)[i], (*b)[i + 1]);
    return out;
}

std::vector<std::vector<std::uint8_t>> AES3AudioDescriptor::getFixedChannelStatusData() const {
    std::vector<std::vector<std::uint8_t>> out;
    std::uint32_t count = 0;
    const auto b = raw(PropertyId::FixedChannelStatusData);
    if (!b || !batchShape(*b, 24, count)) return out;
    // Blocks are 24 bytes long after the 8-byte header, so the second one covers offsets 32 to 55.
    for (std::uint32_t i = 0; i < count; ++i)
        out.emplace_back(b->begin() + 8 + 24 * i, b->begin() + 8 + 24 * (i + 1));
    return out;
}

// Unlike text, this keeps the whole value, zero bytes included.
std::string UTF8TextBasedSet::getUTF8TextData() const {
    const auto b = raw(PropertyId::UTF8TextData);
    return b ? std::string(b->begin(), b->end()) : std::string();
}

// The caller owns the result, which is never null: an identifier without a case gives a plain
// MetadataRoot that can still hold properties.
std::unique_ptr<MetadataRoot> makeSet(ClassId id) {
    switch (id) {
#define TRUV_SET(cls, key) \
    case ClassId::cls: return std::make_unique<cls>();
#include "truv/model_dictionary.def"
#undef TRUV_SET
    default: return std::make_unique<MetadataRoot>();
    }
}

// Each property in the dictionary list gets a case that tests the target against the class named
// there; derived classes pass too. An identifier outside the list accepts no target.
bool isReferenceTarget(PropertyId id, const MetadataRoot& target) {
    switch (id) {
#define TRUV_PROP(pid, ul, tag, type, targetClass) \
    case PropertyId::pid: return isTarget<targetClass>(target);
#include "truv/model_dictionary.def"
#undef TRUV_PROP
    default: return false;
    }
}

}  // namespace truv
