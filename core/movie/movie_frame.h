#pragma once
// What a movie file gives per frame and as a whole: the record a clip's MXF file gives, plus the
// acquisition metadata and the stream positions the movie's samples carry.

#include <cstdint>
#include <ios>
#include <memory>
#include <vector>
#include "core/mxf/nrt_mxf_data_handler.h"
#include "truv/AcquisitionMetadata.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

// userTimecode holds the frame's LTC in the packed 12M form.
struct MovieFrameMetadata : RealtimeFrameMetadata {
    std::streampos umidPosition{std::streamoff(-1)};
    std::streampos ltcPosition{std::streamoff(-1)};
    std::shared_ptr<truv::CameraUnitMetadata> cameraUnit;
    std::shared_ptr<truv::LensUnitMetadata> lensUnit;
    std::vector<std::shared_ptr<truv::UserDefinedAcquisitionMetadata>> userDefinedSets;
};

struct MediaObjectMetadata {
    std::shared_ptr<truv::TRUVMasterMetadata> metadata;
    std::vector<MovieFrameMetadata> frames;
    bool constantEditUnitSize = false;  // movies never set it
    bool movieBox = false;              // the file has its moov
    std::uint32_t videoTracks = 0;
};

}  // namespace lumbra
