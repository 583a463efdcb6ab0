#pragma once
// What the essence validators read from the header metadata: the essence-container kind that
// switches them on, and the picture descriptor of the file package.

#include <cstdint>
#include <memory>
#include <optional>
#include "truv/HeaderMetadata.h"

namespace velk {
namespace veridane {

// Video kind in the low byte (6 AVC, 7 VC-3, 9 uncompressed), audio bits 0x200 (AES3) and
// 0x400 (BWF); whole codes for D-10 0x0101, DV 0x0202, MPEG 0x0203 / 0x0304, RAW 0x0205,
// VRAL 0x020A; 0xFFFF for nothing recognised or no Preface.
std::uint16_t essenceContainerKind(const std::shared_ptr<truv::MetadataRoot>& root);

inline bool isAvcKind(std::uint32_t kind) { return (kind & 0xFF) == 6; }

// The first source package's picture descriptor (inside a multiple descriptor: its first picture
// sub-descriptor); empty when any step finds nothing.
std::shared_ptr<truv::PictureDescriptor> sourcePictureDescriptor(const std::shared_ptr<truv::MetadataRoot>& root);
// The same for one package.
std::shared_ptr<truv::PictureDescriptor> pictureDescriptorOf(const truv::SourcePackage& package);

std::shared_ptr<truv::AVCVideoSubDescriptor> avcSubDescriptor(const std::shared_ptr<truv::PictureDescriptor>& picture);

// The edit rate of the first material-package timeline track whose denominator is not 0.
std::optional<truv::MXFRational> materialEditRate(const std::shared_ptr<truv::MetadataRoot>& root);

}  // namespace veridane
}  // namespace velk
