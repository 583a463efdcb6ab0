#pragma once
// The MPEG-2 video headers at the start of one picture element: sequence header and its
// extension, GOP header, picture header and its coding extension, and whether a sequence end code
// occurs. The parser judges nothing beyond what the syntax forbids.

#include <cstdint>
#include <utility>
#include "truv/types.h"

namespace velk {
namespace veridane {

struct MPEG2SequenceInfo {
    bool present = false;
    std::uint8_t profile_and_level_indication = 0;
    bool progressive_sequence = false;
    std::pair<std::uint32_t, std::uint32_t> chroma_subsampling{0, 0};  // horizontal, vertical
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    truv::MXFRational frame_rate;
    std::uint64_t bit_rate = 0;  // bit/s
    truv::MXFRational aspect_ratio;
    std::uint8_t vbv_buffer_size_extension = 0;
    std::uint16_t vbv_buffer_size_value = 0;
    bool low_delay = false;
};

struct MPEG2GopInfo {
    bool present = false;
    bool closed_gop = false;
    bool broken_link = false;
};

struct MPEG2PictureInfo {
    bool present = false;
    std::uint16_t temporal_reference = 0;
    std::uint8_t picture_coding_type = 0;
    std::uint16_t vbv_delay = 0;
    std::uint8_t intra_dc_precision = 0;
    std::uint8_t picture_structure = 0;
    bool top_field_first = false;
    bool frame_pred_frame_dct = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool repeat_first_field = false;
    bool progressive_frame = false;
};

struct MPEG2FrameInfo {
    MPEG2SequenceInfo sequence;
    MPEG2GopInfo gop;
    MPEG2PictureInfo picture;
    bool sequenceEndCode = false;
};

// Throws util::assertion_failure on a header the syntax does not allow or that the element cuts.
MPEG2FrameInfo parseMPEG2Frame(const std::uint8_t* data, std::uint64_t length);

}  // namespace veridane
}  // namespace velk
