/*
 * Classifies 16-byte MXF labels, looks up D-10 families, searches acquisition metadata and
 * converts wide text to UTF-8. Single labels are compared with a constant, byte 7 ignored;
 * families go through a MaskedLabel, and bytes it leaves free may then be held to ranges by inAny.
 * The D-10 lookups build on this and read the family code from a label only after its fixed bytes
 * have matched. The masks kept in function-local statics are built on first use and not changed
 * afterwards.
 */
#include "core/mxf/mxf_helpers.h"

#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utf8.h>
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// The list must hold no more than the key's 16 bytes, as the index is not checked.
constexpr truv::KLVKey label(std::initializer_list<std::uint8_t> bytes) {
    truv::KLVKey key;
    std::size_t i = 0;
    for (auto b : bytes) key.bytes[i++] = b;
    return key;
}

// A template whose bytes from `first` on are left free as well.
MaskedLabel templateWithFreeTail(const truv::KLVKey& templateLabel, std::size_t first) {
    MaskedLabel masked = MaskedLabel::fromTemplate(templateLabel);
    for (std::size_t i = first; i < 16; ++i) masked.mask.bytes[i] = 0;
    return masked;
}

// Both bounds are inclusive, so {0x7f, 0x7f} admits exactly one value.
bool inAny(std::uint8_t value, std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> ranges) {
    for (const auto& r : ranges)
        if (value >= r.first && value <= r.second) return true;
    return false;
}

const MaskedLabel& d10Family() {
    static const MaskedLabel masked = templateWithFreeTail(
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01}), 14);
    return masked;
}

const MaskedLabel& dvFamily() {
    static const MaskedLabel masked = templateWithFreeTail(
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x01}), 14);
    return masked;
}

// The entries differ only in byte 13, 0x0f or 0x10. Byte 14 is fixed at 0x60, so a label with 0x61
// there is not taken as AVC.
const truv::KLVKey kAvcContainers[] = {
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x0f, 0x60, 0x01}),
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}),
};

}  // namespace

// A zero in the template means any value, so a byte that must be zero cannot be expressed this way
// and needs an explicit mask.
MaskedLabel MaskedLabel::fromTemplate(const truv::KLVKey& templateLabel) {
    MaskedLabel masked;
    masked.value = templateLabel;
    for (std::size_t i = 0; i < 16; ++i)
        masked.mask.bytes[i] = (i != 7 && templateLabel[i] != 0) ? 0xff : 0x00;
    return masked;
}

// XOR leaves the differing bits and the mask drops the free ones, so a single remaining bit
// rejects the key.
bool MaskedLabel::matches(const truv::KLVKey& key) const {
    for (std::size_t i = 0; i < 16; ++i)
        if ((key[i] ^ value[i]) & mask[i]) return false;
    return true;
}

const truv::KLVKey kMpegFrameWrappedContainer =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01});
const truv::KLVKey kMpegClosedGopContainer =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07});
const truv::KLVKey kPrivateContainer =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0e, 0x06, 0x0d, 0x03, 0x02, 0x01, 0x01, 0x00});
const truv::KLVKey kVC3FrameWrappedContainer =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x11, 0x01, 0x00});
const truv::KLVKey kProResFrameWrappedContainer =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x1c, 0x01, 0x00});

const truv::KLVKey kTextBasedDMScheme =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0d, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00});
const truv::KLVKey kDescriptiveMetadataDataDefinition =
    label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x01, 0x03, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00});
// The mask is explicit because fromTemplate would also free byte 3, which is zero, and byte 7.
// Both are compared here.
const MaskedLabel kNRTPayloadSchemeKey = {
    label({0x8a, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c, 0x78, 0x6d, 0x4d, 0x00, 0x82, 0x80, 0x11, 0xde}),
    label({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0xff}),
};

bool isAvcEssenceContainer(const truv::KLVKey& key) {
    for (const auto& avc : kAvcContainers)
        if (key.equalsIgnoringVersion(avc)) return true;
    return false;
}

// The family mask ignores byte 7, so a zero version has to be refused separately. With the tail
// bytes 14 and 15, 06.7f passes while 07.01 and 01.03 do not.
bool isD10EssenceContainer(const truv::KLVKey& key) {
    return d10Family().matches(key) && key[7] != 0 && inAny(key[14], {{0x01, 0x06}}) &&
           inAny(key[15], {{0x01, 0x02}, {0x7f, 0x7f}});
}

namespace {

// The order matters: a family's code is its index plus one, and the lookups in both directions
// depend on it.
constexpr D10Family kD10Families[] = {{50000000, true}, {50000000, false}, {40000000, true},
                                      {40000000, false}, {30000000, true}, {30000000, false}};

const MaskedLabel& d10Coding() {
    static const MaskedLabel masked = templateWithFreeTail(
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}), 15);
    return masked;
}

}  // namespace

// Code 0 must be refused before the subtraction. Code 3 reads index 2, which is 40 Mbit/s at 625.
std::optional<D10Family> d10FamilyOfCode(std::uint8_t code) {
    if (code < 1 || code > std::size(kD10Families)) return std::nullopt;
    return kD10Families[code - 1];
}

// Inverse of d10FamilyOfCode: {40000000, false} is found at index 3 and gives 4.
std::uint8_t d10CodeOf(const D10Family& family) {
    for (std::size_t i = 0; i < std::size(kD10Families); ++i)
        if (kD10Families[i].bitRate == family.bitRate && kD10Families[i].at625 == family.at625)
            return static_cast<std::uint8_t>(i + 1);
    return 0;
}

// The container test already limits byte 14 to 1-6, so the lookup after it finds a family.
std::optional<D10Family> d10FamilyOfContainer(const truv::KLVKey& label) {
    return isD10EssenceContainer(label) ? d10FamilyOfCode(label[14]) : std::nullopt;
}

// The mask does not restrict byte 15, so d10FamilyOfCode does the range check: a 7 there gives an
// empty result. Unlike the container test, this accepts a zero in byte 7.
std::optional<D10Family> d10FamilyOfCoding(const truv::KLVKey& pictureCoding) {
    return d10Coding().matches(pictureCoding) ? d10FamilyOfCode(pictureCoding[15]) : std::nullopt;
}

// Values between the ranges are refused: 0x41 passes in byte 14, 0x42 does not. Byte 7 must be
// non-zero, as for D-10.
bool isDVEssenceContainer(const truv::KLVKey& key) {
    return dvFamily().matches(key) && key[7] != 0 &&
           inAny(key[14], {{0x01, 0x04}, {0x3f, 0x41}, {0x50, 0x51}, {0x60, 0x63}, {0x7f, 0x7f}}) &&
           inAny(key[15], {{0x01, 0x02}});
}

// Bytes 14 and 15 are zero in the template and therefore free. A zero version byte is accepted
// too, unlike for D-10 and DV.
bool isUncompressedPictureContainer(const truv::KLVKey& key) {
    static const MaskedLabel masked = MaskedLabel::fromTemplate(
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x05, 0x00, 0x00}));
    return masked.matches(key);
}

// Byte 13 tells these labels from kPrivateContainer: 0x02 here, 0x01 there.
bool isVRALEssenceContainer(const truv::KLVKey& key) {
    static const MaskedLabel masked = MaskedLabel::fromTemplate(
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x02, 0x02, 0x00, 0x00}));
    return masked.matches(key);
}

bool isMpeg4StudioProfileCoding(const truv::KLVKey& key) {
    static const truv::KLVKey family =
        label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x00, 0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x10, 0x00});
    // Byte 15 is cleared in a copy so the rest can be compared by equality; the range test then
    // reads the original key.
    truv::KLVKey generic = key;
    generic.bytes[15] = 0;
    return generic.equalsIgnoringVersion(family) && key[15] >= 1 && key[15] <= 6;
}

// Wider than the set the validators can check: MXFValidatorHandler picks a label with this test,
// then applies its own narrower list.
bool isRecognisedEssenceContainer(const truv::KLVKey& key) {
    return isD10EssenceContainer(key) || isDVEssenceContainer(key) ||
           key.equalsIgnoringVersion(kMpegFrameWrappedContainer) ||
           key.equalsIgnoringVersion(kMpegClosedGopContainer) || key.equalsIgnoringVersion(kPrivateContainer) ||
           isVRALEssenceContainer(key) || isAvcEssenceContainer(key) ||
           key.equalsIgnoringVersion(kVC3FrameWrappedContainer) || isUncompressedPictureContainer(key) ||
           key.equalsIgnoringVersion(kProResFrameWrappedContainer);
}

bool isSupportedNRTSchemeVersion(const truv::KLVKey& key) {
    // Byte 11 is free in the mask, so an unsupported version gives false and does not trip the
    // assertion.
    util::assert_true(kNRTPayloadSchemeKey.matches(key), "is NRT DM scheme Key");
    return key[11] == 0x7f || (key[11] >= 0x10 && key[11] <= 0x2f);
}

bool matchesUDAMSetIdentifier(const MaskedLabel& identifier, const truv::AcquisitionMetadataObject& object) {
    // The pointer cast gives null for other kinds of set, which ends the test before an identifier
    // is read.
    const auto* udam = dynamic_cast<const truv::UserDefinedAcquisitionMetadata*>(&object);
    return udam && identifier.matches(udam->getUDAMSetIdentifier());
}

// Null entries are skipped and vector order decides between several matches. The result shares
// ownership with the entry found.
std::shared_ptr<truv::UserDefinedAcquisitionMetadata> findFirstMatching(
    std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> objects, const MaskedLabel& identifier) {
    for (const auto& object : objects)
        if (object && matchesUDAMSetIdentifier(identifier, *object))
            return std::dynamic_pointer_cast<truv::UserDefinedAcquisitionMetadata>(object);
    return nullptr;
}

}  // namespace veridane
}  // namespace velk

namespace util {

std::string wstring_to_utf8(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = static_cast<std::uint32_t>(text[i]);
        if (unit >= 0xd800 && unit <= 0xdbff) {
            // At the end of the text this becomes 0, which fails the range test below, so a
            // trailing high surrogate throws.
            const std::uint32_t low = i + 1 < text.size() ? static_cast<std::uint32_t>(text[i + 1]) : 0;
            if (low < 0xdc00 || low > 0xdfff) throw std::runtime_error("Invalid UTF-16");
            // Each half carries ten bits: 0xd83c and 0xdfa5 give 0x10000 + 0xf000 + 0x3a5 =
            // 0x1f3a5.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            // The low half is used up; left in place, it would throw as unpaired in the next
            // round.
            ++i;
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
            throw std::runtime_error("Invalid UTF-16");
        } else if (unit > 0x10ffff) {
            // Can be reached only where wchar_t is wider than 16 bits.
            throw std::runtime_error("Invalid UTF-16");
        }
        utf8::append(unit, std::back_inserter(out));
    }
    return out;
}

}  // namespace util
