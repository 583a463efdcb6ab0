#pragma once
// Small MXF helpers shared by the validators: label classes, the embedded NRT labels, searches
// over the kit's model collections and the locators that tell an error handler where a finding is.

#include <cstdint>
#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "truv/AcquisitionMetadata.h"
#include "truv/ErrorHandler.h"
#include "truv/types.h"
#include "core/util/locator.h"

namespace velk {
namespace veridane {

// 16 value bytes and 16 mask bytes: a key matches when it agrees with the value wherever the
// mask has bits set.
struct MaskedLabel {
    truv::KLVKey value;
    truv::KLVKey mask;

    // Every non-zero template byte except the version byte (7) is compared.
    static MaskedLabel fromTemplate(const truv::KLVKey& templateLabel);
    bool matches(const truv::KLVKey& key) const;
};

bool isAvcEssenceContainer(const truv::KLVKey& label);
bool isD10EssenceContainer(const truv::KLVKey& label);
bool isDVEssenceContainer(const truv::KLVKey& label);
bool isUncompressedPictureContainer(const truv::KLVKey& label);
bool isVRALEssenceContainer(const truv::KLVKey& label);
bool isMpeg4StudioProfileCoding(const truv::KLVKey& pictureCoding);

// A D-10 family (SMPTE 386M): 50, 40 or 30 Mbit/s, at 625/50 or 525/59.94. Its code (1 to 6) is
// byte 14 of its container label and byte 15 of its picture coding label.
struct D10Family {
    std::uint32_t bitRate;
    bool at625;
};
std::optional<D10Family> d10FamilyOfCode(std::uint8_t code);
std::uint8_t d10CodeOf(const D10Family& family);  // 0: no family
std::optional<D10Family> d10FamilyOfContainer(const truv::KLVKey& label);
std::optional<D10Family> d10FamilyOfCoding(const truv::KLVKey& pictureCoding);
bool isRecognisedEssenceContainer(const truv::KLVKey& label);

// Containers named by equality (byte 7 ignored).
extern const truv::KLVKey kMpegFrameWrappedContainer;
extern const truv::KLVKey kMpegClosedGopContainer;
extern const truv::KLVKey kPrivateContainer;
extern const truv::KLVKey kVC3FrameWrappedContainer;
extern const truv::KLVKey kProResFrameWrappedContainer;

// Embedded non-real-time metadata.
extern const truv::KLVKey kTextBasedDMScheme;
extern const truv::KLVKey kDescriptiveMetadataDataDefinition;
extern const MaskedLabel kNRTPayloadSchemeKey;  // byte 11, the scheme version, is free

// Byte 11 is 0x7f or 0x10-0x2f. The key must be an NRT payload scheme key (assertion otherwise).
bool isSupportedNRTSchemeVersion(const truv::KLVKey& key);

// The first element of a model collection that is a T, asked for by index; empty when none.
template <class T, class Owner, class Element>
std::shared_ptr<T> findFirstOfType(const std::shared_ptr<Owner>& owner,
                                   std::shared_ptr<Element> (Owner::*elementAt)(std::size_t) const,
                                   std::size_t (Owner::*count)() const) {
    if (!owner || ((*owner).*count)() == 0) return nullptr;
    for (std::size_t i = 0; i < ((*owner).*count)(); ++i) {
        if (std::dynamic_pointer_cast<T>(((*owner).*elementAt)(i)))
            return std::dynamic_pointer_cast<T>(((*owner).*elementAt)(i));
    }
    return nullptr;
}

// True for a user-defined acquisition metadata set whose set identifier matches.
bool matchesUDAMSetIdentifier(const MaskedLabel& identifier, const truv::AcquisitionMetadataObject& object);

// The first user-defined set of the frame's acquisition metadata with a matching identifier.
std::shared_ptr<truv::UserDefinedAcquisitionMetadata> findFirstMatching(
    std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> objects, const MaskedLabel& identifier);

}  // namespace veridane
}  // namespace velk

namespace util {

// Wide text whose units may hold UTF-16 surrogate pairs (or whole code points) to UTF-8.
// An unpaired surrogate throws std::runtime_error("Invalid UTF-16").
std::string wstring_to_utf8(const std::wstring& text);

}  // namespace util
