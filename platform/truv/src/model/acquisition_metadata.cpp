/*
 * Turns the KLV sets inside acquisition metadata items into lens, camera and user-defined objects.
 * parse passes the value of each matching item to parseSets, which walks the sets lying back to
 * back in it. For a known key, makeSet creates the object and loads m_items with that set's item
 * table; decodeItems then splits the value into tagged items, and store files them by that table.
 * So makeSet has to run before decodeItems. Malformed input is reported to the handler, and the
 * objects made before it are kept.
 */
#include "truv/AcquisitionMetadata.h"

#include <cstdio>
#include "truv/kit_message_ids.h"

namespace truv {
namespace {

// RDD 18 set keys; bytes 5 and 7 are not compared.
enum class AcquisitionSet { None, Lens, Camera, UserDefined };

// Reads k[0] to k[15], so the caller must have 16 bytes at hand. After the common prefix, byte 12
// picks the set and the last three bytes must be 01 00 00.
AcquisitionSet setOfKey(const std::uint8_t* k) {
    static const std::uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x00, 0x01, 0x00,
                                          0x0c, 0x02, 0x01, 0x01};
    for (std::size_t i = 0; i < sizeof prefix; ++i)
        if (i != 5 && i != 7 && k[i] != prefix[i]) return AcquisitionSet::None;
    if (k[13] != 0x01 || k[14] != 0x00 || k[15] != 0x00) return AcquisitionSet::None;
    switch (k[12]) {
    case 0x01: return AcquisitionSet::Lens;
    case 0x02: return AcquisitionSet::Camera;
    case 0x7f: return AcquisitionSet::UserDefined;
    default: return AcquisitionSet::None;
    }
}

// Known items of each set with their exact sizes (0: any size).
struct ItemDef {
    std::uint16_t tag;
    // Size in bytes; store compares it with the item's length unless it is 0.
    std::uint16_t size;
};

const ItemDef kLensItems[] = {
    {0x8000, 2}, {0x8001, 2}, {0x8002, 2}, {0x8003, 1}, {0x8004, 2}, {0x8005, 2},
    {0x8006, 2}, {0x8007, 0}, {0x8008, 2}, {0x8009, 2}, {0x800a, 2}, {0x800b, 2},
};
const ItemDef kCameraItems[] = {
    {0x3210, 16}, {0x3219, 16}, {0x321a, 16}, {0x8100, 16}, {0x8101, 1}, {0x8102, 1},
    {0x8103, 2}, {0x8104, 2}, {0x8105, 2}, {0x8106, 8}, {0x8107, 1}, {0x8108, 4},
    {0x8109, 8}, {0x810a, 2}, {0x810b, 2}, {0x810c, 2}, {0x810d, 1}, {0x810e, 2},
    {0x810f, 2}, {0x8110, 2}, {0x8111, 8}, {0x8112, 2}, {0x8113, 0}, {0x8114, 0},
    {0x8115, 2}, {0x8116, 1}, {0x8117, 0}, {0x8118, 0},
};
const ItemDef kUserDefinedItems[] = {{0xe000, 16}};

// The first byte ends up most significant: 12 34 gives 0x1234. With n above 8 the leading bytes
// would be shifted out, so callers keep n at 8 or less.
std::uint64_t readBE(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// m_items changes with the set being decoded, so one parser must not run parse on two threads at
// once.
class Parser : public MXFAcquisitionMetadataModelParser {
public:
    void setErrorHandler(const std::shared_ptr<ErrorHandler>& handler) override { m_handler = handler; }

    std::vector<std::shared_ptr<AcquisitionMetadataObject>> parse(const MetadataItems& items) override {
        std::vector<std::shared_ptr<AcquisitionMetadataObject>> out;
        // Sets from several matching items land in one list, in the order of the items.
        for (const auto& item : items)
            if (item.tag == kAcquisitionMetadataItemTag) parseSets(item.value, out);
        return out;
    }

private:
    void report(const util::uuid& id, const std::string& text) {
        // Without a handler the finding is dropped and parsing goes on in the same way.
        if (m_handler) m_handler->error(id, text);
    }

    void parseSets(const std::vector<std::uint8_t>& bytes, std::vector<std::shared_ptr<AcquisitionMetadataObject>>& out) {
        const std::uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            // 17 bytes are a key and at least one length byte. The size test comes first, so
            // readBE has its four bytes.
            if (left < 17 || readBE(p, 4) != 0x060e2b34) {
                report(E_MXFMETADATA_KEY, "acquisition metadata set does not start with a key");
                return;
            }
            std::uint64_t length = 0;
            std::size_t lengthSize = 1;
            // readLength succeeds only when its own bytes fit, so the subtraction on the right
            // cannot go below zero. The length is compared as 64 bits before it is narrowed to
            // size_t. Nothing after a bad length can be located, so the walk ends here.
            if (!readLength(p + 16, left - 16, length, lengthSize) || length > left - 16 - lengthSize) {
                report(E_MXFMETADATA_ITEM_VALUE, "acquisition metadata set length exceeds its item");
                return;
            }
            const std::uint8_t* value = p + 16 + lengthSize;
            // A set with an unknown key gives null and is stepped over without a finding.
            if (auto set = makeSet(setOfKey(p))) {
                set->setSetKey(keyAt(p));
                decodeItems(*set, value, static_cast<std::size_t>(length));
                // The object is added even when decodeItems stopped early, so the items read
                // before the fault survive.
                out.push_back(set);
            }
            const std::size_t used = 16 + lengthSize + static_cast<std::size_t>(length);
            p += used;
            left -= used;
        }
    }

    static KLVKey keyAt(const std::uint8_t* p) {
        KLVKey k;
        std::copy(p, p + 16, k.bytes.begin());
        return k;
    }

    // Reads a BER length. Below 0x80 the byte is the length itself; otherwise its low seven bits
    // count the length bytes that follow. For example 83 00 01 02 gives length 258 and size 4.
    static bool readLength(const std::uint8_t* p, std::size_t left, std::uint64_t& length, std::size_t& size) {
        if (left == 0) return false;
        if (p[0] < 0x80) {
            length = p[0];
            size = 1;
            return true;
        }
        const std::size_t n = p[0] & 0x7f;
        // Refuses 0x80, which announces no length bytes, counts too large for 64 bits, and a
        // length field that runs past the data.
        if (n == 0 || n > 8 || n + 1 > left) return false;
        length = readBE(p + 1, n);
        size = n + 1;
        return true;
    }

    // Besides creating the object this replaces m_items, on which store depends. For None it
    // returns null and leaves m_items as it was.
    std::shared_ptr<AcquisitionMetadataObject> makeSet(AcquisitionSet kind) {
        switch (kind) {
        case AcquisitionSet::Lens: m_items = {std::begin(kLensItems), std::end(kLensItems)}; return LensUnitMetadata::create();
        case AcquisitionSet::Camera: m_items = {std::begin(kCameraItems), std::end(kCameraItems)}; return CameraUnitMetadata::create();
        case AcquisitionSet::UserDefined:
            m_items = {std::begin(kUserDefinedItems), std::end(kUserDefinedItems)};
            return UserDefinedAcquisitionMetadata::create();
        default: return {};
        }
    }

    void decodeItems(AcquisitionMetadataObject& set, const std::uint8_t* p, std::size_t left) {
        // Four bytes are the item header: a two-byte tag and a two-byte length. One to three bytes
        // left after the last item are reported below.
        while (left >= 4) {
            const auto tag = static_cast<std::uint16_t>(readBE(p, 2));
            const auto len = static_cast<std::uint16_t>(readBE(p + 2, 2));
            if (len > left - 4) {
                report(E_MXFMETADATA_ITEM_VALUE, "acquisition metadata item length exceeds its set");
                return;
            }
            std::vector<std::uint8_t> value(p + 4, p + 4 + len);
            p += 4 + len;
            left -= 4 + len;
            store(set, tag, std::move(value));
        }
        if (left != 0) report(E_MXFMETADATA_ITEM_VALUE, "trailing bytes in acquisition metadata set");
    }

    void store(AcquisitionMetadataObject& set, std::uint16_t tag, std::vector<std::uint8_t> value) {
        // The instance UID is kept as a property, not as an item. With any other size it goes on
        // to the tables, which do not list this tag, and ends as a dark property without a
        // finding.
        if (tag == 0x3c0a && value.size() == 16) {
            set.setProperty(PropertyId::InstanceUID, value.data(), value.size());
            return;
        }
        for (const auto& def : m_items) {
            if (def.tag != tag) continue;
            if (def.size && value.size() != def.size) {
                char text[96];
                std::snprintf(text, sizeof text, "invalid length %zu of acquisition metadata item 0x%04x",
                              value.size(), static_cast<unsigned>(tag));
                report(E_MXFMETADATA_ITEM_VALUE, text);
                // value has not been moved from yet on this path, so the dark property receives it
                // whole.
                break;  // kept dark, below
            }
            set.setItem(tag, std::move(value));
            return;
        }
        // Reached by tags the table lacks and by items of the wrong size; neither loses its bytes.
        set.setDarkProperty(AcquisitionMetadataObject::darkKeyOfTag(tag), std::move(value));
    }

    std::shared_ptr<ErrorHandler> m_handler;
    std::vector<ItemDef> m_items;
};

}  // namespace

// Places the tag in bytes 10 and 11 of a fixed key, so each tag has its own dark key: tag 0xe110
// gives bytes e1 10 there.
KLVKey AcquisitionMetadataObject::darkKeyOfTag(std::uint16_t tag) {
    KLVKey k{{0x9c, 0xef, 0x38, 0xe7, 0xd8, 0x04, 0x25, 0xc1, 0xc3, 0xd1, 0, 0, 0x9c, 0xad, 0x11, 0xe0}};
    k.bytes[10] = static_cast<std::uint8_t>(tag >> 8);
    k.bytes[11] = static_cast<std::uint8_t>(tag);
    return k;
}

std::vector<std::uint8_t> AcquisitionMetadataObject::getItem(std::uint16_t tag) const {
    auto it = m_items.find(tag);
    return it == m_items.end() ? std::vector<std::uint8_t>{} : it->second;
}

// An absent item, or one longer than 8 bytes, reads as 0. There is no sign extension: bytes ff fd
// give 65533, and a signed reading is left to the caller.
std::uint64_t AcquisitionMetadataObject::itemValue(std::uint16_t tag) const {
    auto it = m_items.find(tag);
    if (it == m_items.end() || it->second.size() > 8) return 0;
    return readBE(it->second.data(), it->second.size());
}

// Writes the low size bytes of value, most significant first: 800 in two bytes is 03 20. size must
// not exceed 8, because a 64-bit value cannot be shifted by 64 or more.
void AcquisitionMetadataObject::setItemValue(std::uint16_t tag, std::uint64_t value, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    setItem(tag, std::move(bytes));
}

// Gives the all-zero key when the item is absent or not 16 bytes long.
KLVKey AcquisitionMetadataObject::itemLabel(std::uint16_t tag) const {
    KLVKey k;
    auto it = m_items.find(tag);
    if (it != m_items.end() && it->second.size() == 16) std::copy(it->second.begin(), it->second.end(), k.bytes.begin());
    return k;
}

// Numerator and denominator take four bytes each. An absent item or one of another size gives 0/0,
// so check before dividing.
MXFRational AcquisitionMetadataObject::itemRational(std::uint16_t tag) const {
    MXFRational r;
    auto it = m_items.find(tag);
    if (it != m_items.end() && it->second.size() == 8) {
        r.numerator = static_cast<std::int32_t>(readBE(it->second.data(), 4));
        r.denominator = static_cast<std::int32_t>(readBE(it->second.data() + 4, 4));
    }
    return r;
}

std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser() {
    return std::make_shared<Parser>();
}

}  // namespace truv
