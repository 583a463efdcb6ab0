/*
 * Holds the results of AVC parsing as plain records with zero or false defaults. A sequence
 * parameter set contains its VUI, which in turn holds up to two HRD descriptions, and a picture
 * parameter set refers to its sequence set by id rather than by pointer. The access-unit record
 * sums up the slices seen and points at the sets that came with them. Many fields are coded only
 * when a flag or profile calls for them, so a default may mean either absent or sent as zero, and
 * the matching flag has to be consulted.
 */
#pragma once
// What the AVC access-unit parser reports: the parameter sets with H.264's field names, and one
// record per access unit. Parsers fill these and judge nothing; validators compare them.

#include <cstdint>
#include <vector>

namespace velk {
namespace veridane {

// The three vectors run in parallel, with one entry for each of the cpb_cnt_minus1 + 1 buffer
// schedules.
struct AVCHrdParameters {
    std::uint64_t cpb_cnt_minus1 = 0;
    std::uint8_t bit_rate_scale = 0;
    std::uint8_t cpb_size_scale = 0;
    std::vector<std::uint64_t> bit_rate_value_minus1;
    std::vector<std::uint64_t> cpb_size_value_minus1;
    std::vector<bool> cbr_flag;
    std::uint8_t initial_cpb_removal_delay_length_minus1 = 0;
    std::uint8_t cpb_removal_delay_length_minus1 = 0;
    std::uint8_t dpb_output_delay_length_minus1 = 0;
    std::uint8_t time_offset_length = 0;
};

// Each present flag governs the fields that follow it. While a flag is false, those fields keep
// their defaults and say nothing about the stream.
struct AVCVuiParameters {
    bool aspect_ratio_info_present_flag = false;
    std::uint8_t aspect_ratio_idc = 0;
    // Width and height are coded only when aspect_ratio_idc is 255.
    std::uint16_t sar_width = 0;
    std::uint16_t sar_height = 0;
    bool overscan_info_present_flag = false;
    bool overscan_appropriate_flag = false;
    bool video_signal_type_present_flag = false;
    std::uint8_t video_format = 0;
    bool video_full_range_flag = false;
    bool colour_description_present_flag = false;
    std::uint8_t colour_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coefficients = 0;
    bool chroma_loc_info_present_flag = false;
    std::uint64_t chroma_sample_loc_type_top_field = 0;
    std::uint64_t chroma_sample_loc_type_bottom_field = 0;
    bool timing_info_present_flag = false;
    std::uint32_t num_units_in_tick = 0;
    std::uint32_t time_scale = 0;
    bool fixed_frame_rate_flag = false;
    bool nal_hrd_parameters_present_flag = false;
    AVCHrdParameters nal_hrd_parameters;
    bool vcl_hrd_parameters_present_flag = false;
    AVCHrdParameters vcl_hrd_parameters;
    // Coded only when at least one of the two HRD descriptions is present. For a VUI with neither,
    // the parser is expected to report true, so the default false is left for an SPS without VUI.
    bool low_delay_hrd_flag = false;
    bool pic_struct_present_flag = false;
    bool bitstream_restriction_flag = false;
    bool motion_vectors_over_pic_boundaries_flag = false;
    std::uint64_t max_bytes_per_pic_denom = 0;
    std::uint64_t max_bits_per_mb_denom = 0;
    std::uint64_t log2_max_mv_length_horizontal = 0;
    std::uint64_t log2_max_mv_length_vertical = 0;
    std::uint64_t max_num_reorder_frames = 0;
    std::uint64_t max_dec_frame_buffering = 0;
};

// Coded values use 64-bit fields, wider than their legal ranges, so that an illegal value can be
// held and checked instead of being cut short.
struct AVCSequenceParameterSet {
    std::uint8_t profile_idc = 0;
    // constraint_set0_flag in bit 80h down to constraint_set5_flag, then the reserved bits.
    std::uint8_t constraint_flags = 0;
    std::uint8_t level_idc = 0;
    std::uint64_t seq_parameter_set_id = 0;
    std::uint64_t chroma_format_idc = 0;
    bool separate_colour_plane_flag = false;
    std::uint64_t bit_depth_luma_minus8 = 0;
    std::uint64_t bit_depth_chroma_minus8 = 0;
    bool qpprime_y_zero_transform_bypass_flag = false;
    bool seq_scaling_matrix_present_flag = false;
    std::vector<bool> seq_scaling_list_present_flag;
    // Indexed by list number. A list is shorter than its 16 or 64 values when the running scale
    // reached 0 early.
    std::vector<std::vector<std::int64_t>> scaling_lists;  // delta_scale values as read
    std::uint64_t log2_max_frame_num_minus4 = 0;
    // Derived, not coded: 2 to the power log2_max_frame_num_minus4 + 4, so a coded 0 gives 16.
    std::uint64_t MaxFrameNum = 0;
    std::uint64_t pic_order_cnt_type = 0;
    std::uint64_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    // Derived in the same way from the lsb length, and meaningful for pic_order_cnt_type 0 only.
    std::uint64_t MaxPicOrderCntLsb = 0;
    bool delta_pic_order_always_zero_flag = false;
    std::int64_t offset_for_non_ref_pic = 0;
    std::int64_t offset_for_top_to_bottom_field = 0;
    // Number of entries in offset_for_ref_frame.
    std::uint64_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::vector<std::int64_t> offset_for_ref_frame;
    std::uint64_t max_num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    std::uint64_t pic_width_in_mbs_minus1 = 0;
    // A map unit is one macroblock row when frame_mbs_only_flag is set and two otherwise, so 67
    // with the flag and 33 without it both mean 68 rows.
    std::uint64_t pic_height_in_map_units_minus1 = 0;
    bool frame_mbs_only_flag = false;
    bool mb_adaptive_frame_field_flag = false;
    bool direct_8x8_inference_flag = false;
    bool frame_cropping_flag = false;
    // Crop offsets count crop units, whose size in samples depends on the chroma format and,
    // vertically, on frame_mbs_only_flag.
    std::uint64_t frame_crop_left_offset = 0;
    std::uint64_t frame_crop_right_offset = 0;
    std::uint64_t frame_crop_top_offset = 0;
    std::uint64_t frame_crop_bottom_offset = 0;
    bool vui_parameters_present_flag = false;
    AVCVuiParameters vui;

    // Flag 0 sits in bit 80h, so flag 3 is three places lower, at 10h.
    bool constraintSet3() const { return (constraint_flags & 0x10) != 0; }
};

struct AVCPictureParameterSet {
    std::uint64_t pic_parameter_set_id = 0;
    // The set named here need not be known when the PPS is parsed. It is looked up when a slice
    // uses the PPS.
    std::uint64_t seq_parameter_set_id = 0;
    bool entropy_coding_mode_flag = false;
    bool bottom_field_pic_order_in_frame_present_flag = false;
    std::uint64_t num_slice_groups_minus1 = 0;
    std::uint64_t slice_group_map_type = 0;
    bool weighted_pred_flag = false;
    std::uint64_t slice_group_change_rate_minus1 = 0;
    std::uint64_t pic_size_in_map_units_minus1 = 0;
    std::uint64_t num_ref_idx_l0_default_active_minus1 = 0;
    std::uint64_t num_ref_idx_l1_default_active_minus1 = 0;
    std::uint8_t weighted_bipred_idc = 0;
    // Stored relative to 26, so 0 means an initial QP of 26.
    std::int64_t pic_init_qp_minus26 = 0;
    std::int64_t pic_init_qs_minus26 = 0;
    std::int64_t chroma_qp_index_offset = 0;
    bool deblocking_filter_control_present_flag = false;
    bool constrained_intra_pred_flag = false;
    bool redundant_pic_cnt_present_flag = false;
};

// One access unit. sps and pps point at the sets this access unit carried (null when none) and
// are valid only while a listener's call lasts: a listener that keeps one copies it.
struct AVCAccessUnitInfo {
    const AVCSequenceParameterSet* sps = nullptr;
    const AVCPictureParameterSet* pps = nullptr;
    bool hasSps = false;
    bool idr = false;
    bool reference = false;     // nal_ref_idc of the last slice was nonzero
    std::uint8_t pictureType = 0;  // 0 none seen, 1 I, 2 P, 3 B
    // Signed, since a picture can precede the last IDR picture in output order. With 4-bit lsbs,
    // 14 following 2 gives -2.
    std::int32_t pictureOrderCount = 0;
    bool fieldPicture = false;  // field_pic_flag of the last slice
};

}  // namespace veridane
}  // namespace velk
