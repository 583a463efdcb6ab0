#pragma once
// Values of the QuickTime metadata items that camera movies carry: checked, converted and
// stored as UMID, active size, reel, camera-unit or user-defined acquisition metadata.

#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "core/movie/quicktime/qt_movie_atoms.h"
#include "truv/AcquisitionMetadata.h"
#include "truv/ErrorHandler.h"
#include "truv/types.h"

namespace velk {
namespace veridane {

struct ActiveSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ActiveSize& a, const ActiveSize& b) {
        return a.width == b.width && a.height == b.height;
    }
};

// Written only, never cleared first: values passed in take part in the consistency checks.
struct MovieMetadataOutputs {
    std::optional<truv::UMID>& umid;
    std::optional<ActiveSize>& activeSize;
    std::optional<std::string>& reel;
    std::shared_ptr<truv::CameraUnitMetadata>& cameraUnit;
    std::shared_ptr<truv::UserDefinedAcquisitionMetadata>& userDefined;
};

// The maker's reverse-domain name, as its cameras write keys and values.
inline constexpr const char* kMakerDomain = "com.lumbra";
const std::string& makerUmidKey();  // "mdta:com.lumbra.mxf.umid"

// The recommended order of the keys, which are also exactly the keys understood.
const std::vector<std::string>& recommendedKeyOrder();

inline constexpr std::uint8_t kUserDefinedSetIdentifier[16] = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                                               0x20, 0x50, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81};

// Whether the key is a known one; known items are checked and stored, findings go to the
// reporter when there is one. Conversion failures end only this item.
bool handleMetadataItem(const std::string& keyText, const movapi::MetadataItemDataAtom& data,
                        truv::ErrorHandler* reporter, MovieMetadataOutputs& outputs);

}  // namespace veridane
}  // namespace velk
