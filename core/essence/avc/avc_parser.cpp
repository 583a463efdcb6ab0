/*
 * Walks the H.264 NAL units behind each start code, decodes parameter sets and slice headers bit
 * by bit, and derives the picture type and picture order count of an access unit. Parameter sets
 * go into maps by id; a slice header looks up its PPS there, then the SPS that the PPS names, to
 * learn which fields it has and how wide they are. The maps and the previous-picture counters stay
 * in the parser between calls, so the access units of one stream must go through one parser in
 * decoding order. A failed check throws, which ends the whole call.
 */
#include "core/essence/avc/avc_parser.h"

namespace velk {
namespace veridane {

// zeroRun is a member, so a 00 00 03 sequence split between two calls is still recognised. The
// return value counts delivered bytes, which can be fewer than n at the end of the source and
// fewer than the source bytes consumed.
std::size_t AVCParser::emulation_bit_stream_filter::fetch(util::byte_bit_stream_base::stream_impl& source,
                                                          std::uint8_t* dst, std::size_t n) {
    if (!enabled) return source.read(dst, n);
    std::size_t delivered = 0;
    for (; delivered < n; ++delivered) {
        if (source.eof()) break;
        std::uint8_t b = 0;
        source.read(&b, 1);
        if (source.eof()) break;
        if (zeroRun == 2 && b == 0x03) {
            // The 03 is dropped by reading its successor into the same variable, so this pass
            // still fills dst[delivered]: 00 00 03 01 comes out as 00 00 01.
            source.read(&b, 1);
            if (source.eof()) break;
            // The byte after the 03 starts a new count, and a zero is already the first of a
            // possible next run: 00 00 03 00 00 03 01 loses both 03 bytes.
            zeroRun = b == 0x00 ? 1 : 0;
        } else if (b == 0x00 && zeroRun < 2) {
            ++zeroRun;
        } else {
            zeroRun = 0;
        }
        dst[delivered] = b;
    }
    return delivered;
}

}  // namespace veridane
}  // namespace velk

#include <algorithm>
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

using Bits = AVCParser::BitStream;

// u() and flag() do not test the stream, so the parameter set and slice parsers end with this
// call, which turns a read past the end into an exception.
void requireGood(const Bits& bits) { util::assert_true(bits.good(), "successful read()"); }

bool flag(Bits& bits) {
    std::uint8_t f = 0;
    bits.read(f, 1);
    return f != 0;
}

template <class T>
T u(Bits& bits, std::uint8_t n) {
    T v = 0;
    bits.read(v, n);
    return v;
}

// A value from the stream is refused unless H.264 allows it, so nothing computed from it can
// overflow or divide by zero; a read past the end fails as the whole structure would.
std::uint64_t ue(Bits& bits, std::uint64_t max, const char* what) {
    // The stream state is tested before the range, so truncated data is reported as a failed read
    // and not as a bad value.
    const std::uint64_t v = bits.read_ue();
    requireGood(bits);
    util::assert_true(v <= max, what);
    return v;
}

std::int64_t se(Bits& bits, std::int64_t min, std::int64_t max, const char* what) {
    const std::int64_t v = bits.read_se();
    requireGood(bits);
    util::assert_true(v >= min && v <= max, what);
    return v;
}

constexpr std::uint64_t kMaxSpsId = 31;
constexpr std::uint64_t kMaxPpsId = 255;
// The largest picture any level allows: each side at most Sqrt(8 * MaxFS) macroblocks, the
// frame at most MaxFS, with MaxFS of the highest level.
constexpr std::uint64_t kMaxFrameSizeInMbs = 139264;
// The whole part of sqrt(8 * 139264) is 1055. This limit alone would still admit 1055 * 1055 =
// 1113025 macroblocks, so the SPS parser tests the product as well.
constexpr std::uint64_t kMaxSideInMbs = 1055;
// Offsets are held in 64 bits, so even 255 of them add up to less than 2^39.
constexpr std::int64_t kMaxOffset = 2147483647;  // 2^31 - 1, either sign
constexpr std::uint64_t kMaxDpbFrames = 16;

// A count from the stream sizes a loop or a vector: an element that ends early stops reading
// (the caller's "successful read()" then fails), so a hostile count costs no more than the data.
template <class F>
void repeat(Bits& bits, std::uint64_t count, F f) {
    for (std::uint64_t i = 0; i < count && bits.good(); ++i) f(i);
}

// Appends to the three vectors, so hrd must arrive with them empty; entry i of each vector
// describes the same buffer, with at most 32 entries. A cut-off in the fixed-width fields at the
// end is left to the requireGood() of the SPS parser.
void parseHrd(Bits& bits, AVCHrdParameters& hrd) {
    hrd.cpb_cnt_minus1 = ue(bits, 31, "valid cpb_cnt_minus1");
    hrd.bit_rate_scale = u<std::uint8_t>(bits, 4);
    hrd.cpb_size_scale = u<std::uint8_t>(bits, 4);
    repeat(bits, hrd.cpb_cnt_minus1 + 1, [&](std::uint64_t) {
        hrd.bit_rate_value_minus1.push_back(ue(bits, 0xFFFFFFFEu, "valid bit_rate_value_minus1"));
        hrd.cpb_size_value_minus1.push_back(ue(bits, 0xFFFFFFFEu, "valid cpb_size_value_minus1"));
        hrd.cbr_flag.push_back(flag(bits));
    });
    hrd.initial_cpb_removal_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.cpb_removal_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.dpb_output_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.time_offset_length = u<std::uint8_t>(bits, 5);
}

// Each present flag decides whether its group of bits exists, so the reads must stay in this
// order: one read too many or too few shifts all that follow. Fields of an absent optional group
// generally keep what the record came with. The two HRD groups share a layout but fill separate
// records.
void parseVui(Bits& bits, AVCVuiParameters& vui) {
    vui.aspect_ratio_info_present_flag = flag(bits);
    if (vui.aspect_ratio_info_present_flag) {
        vui.aspect_ratio_idc = u<std::uint8_t>(bits, 8);
        // 255 is Extended_SAR in H.264: the ratio is not a table entry but is sent as two 16-bit
        // numbers.
        if (vui.aspect_ratio_idc == 255) {
            vui.sar_width = u<std::uint16_t>(bits, 16);
            vui.sar_height = u<std::uint16_t>(bits, 16);
        }
    }
    vui.overscan_info_present_flag = flag(bits);
    if (vui.overscan_info_present_flag) vui.overscan_appropriate_flag = flag(bits);
    vui.video_signal_type_present_flag = flag(bits);
    if (vui.video_signal_type_present_flag) {
        vui.video_format = u<std::uint8_t>(bits, 3);
        vui.video_full_range_flag = flag(bits);
        vui.colour_description_present_flag = flag(bits);
        if (vui.colour_description_present_flag) {
            vui.colour_primaries = u<std::uint8_t>(bits, 8);
            vui.transfer_characteristics = u<std::uint8_t>(bits, 8);
            vui.matrix_coefficients = u<std::uint8_t>(bits, 8);
        }
    }
    vui.chroma_loc_info_present_flag = flag(bits);
    if (vui.chroma_loc_info_present_flag) {
        vui.chroma_sample_loc_type_top_field = ue(bits, 5, "valid chroma_sample_loc_type_top_field");
        vui.chroma_sample_loc_type_bottom_field = ue(bits, 5, "valid chroma_sample_loc_type_bottom_field");
    }
    vui.timing_info_present_flag = flag(bits);
    if (vui.timing_info_present_flag) {
        vui.num_units_in_tick = u<std::uint32_t>(bits, 32);
        vui.time_scale = u<std::uint32_t>(bits, 32);
        vui.fixed_frame_rate_flag = flag(bits);
    }
    vui.nal_hrd_parameters_present_flag = flag(bits);
    if (vui.nal_hrd_parameters_present_flag) parseHrd(bits, vui.nal_hrd_parameters);
    vui.vcl_hrd_parameters_present_flag = flag(bits);
    if (vui.vcl_hrd_parameters_present_flag) parseHrd(bits, vui.vcl_hrd_parameters);
    if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag)
        vui.low_delay_hrd_flag = flag(bits);
    else
        vui.low_delay_hrd_flag = true;
    vui.pic_struct_present_flag = flag(bits);
    vui.bitstream_restriction_flag = flag(bits);
    if (vui.bitstream_restriction_flag) {
        vui.motion_vectors_over_pic_boundaries_flag = flag(bits);
        vui.max_bytes_per_pic_denom = ue(bits, 16, "valid max_bytes_per_pic_denom");
        vui.max_bits_per_mb_denom = ue(bits, 16, "valid max_bits_per_mb_denom");
        vui.log2_max_mv_length_horizontal = ue(bits, 16, "valid log2_max_mv_length_horizontal");
        vui.log2_max_mv_length_vertical = ue(bits, 16, "valid log2_max_mv_length_vertical");
        vui.max_num_reorder_frames = ue(bits, kMaxDpbFrames, "valid max_num_reorder_frames");
        vui.max_dec_frame_buffering = ue(bits, kMaxDpbFrames, "valid max_dec_frame_buffering");
    }
}

// Records the deltas as sent, not the resulting scales; the scales are tracked only because they
// decide how many deltas follow. Once nextScale is 0, no more bits are read for this list. A first
// delta of -8 gives 8 - 8 = 0, so deltas ends with a single entry.
void parseScalingList(Bits& bits, std::size_t size, std::vector<std::int64_t>& deltas) {
    std::int64_t lastScale = 8, nextScale = 8;
    for (std::size_t j = 0; j < size && bits.good(); ++j) {
        if (nextScale != 0) {
            const std::int64_t delta = se(bits, -128, 127, "valid delta_scale");
            deltas.push_back(delta);
            // The sum can be negative and % keeps the sign in C++, hence the second step: 8 - 20 =
            // -12, -12 % 256 = -12, and -12 + 256 = 244.
            nextScale = ((lastScale + delta) % 256 + 256) % 256;
        }
        if (nextScale != 0) lastScale = nextScale;
    }
}

// No flag in the SPS announces the chroma and bit-depth fields; profile_idc alone does, so this
// answer decides how the rest of the set is read.
bool hasChromaBlock(std::uint8_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: return true;
    default: return false;
    }
}

// Smallest n with 2^n >= v, thus the bits needed to tell v values apart: 5 and 8 both give 3,
// while 0 and 1 give 0. The n < 64 test comes first because a 64-bit shift by 64 is undefined.
unsigned ceilLog2(std::uint64_t v) {
    unsigned n = 0;
    while (n < 64 && (std::uint64_t(1) << n) < v) ++n;
    return n;
}

}  // namespace

// Expects a fresh record, since lists are appended to and absent fields are left alone. On an
// exception sps stays half filled, so a caller must not use it before this returns.
void parseSequenceParameterSet(Bits& bits, AVCSequenceParameterSet& sps) {
    sps.profile_idc = u<std::uint8_t>(bits, 8);
    sps.constraint_flags = u<std::uint8_t>(bits, 8);
    sps.level_idc = u<std::uint8_t>(bits, 8);
    sps.seq_parameter_set_id = ue(bits, kMaxSpsId, "valid seq_parameter_set_id");
    // Without the block, 4:2:0 is implied (the record keeps 0).
    std::uint64_t chroma = 1;
    if (hasChromaBlock(sps.profile_idc)) {
        sps.chroma_format_idc = chroma = ue(bits, 3, "valid chroma_format_idc");
        if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = flag(bits);
        sps.bit_depth_luma_minus8 = ue(bits, 6, "valid bit_depth_luma_minus8");
        sps.bit_depth_chroma_minus8 = ue(bits, 6, "valid bit_depth_chroma_minus8");
        sps.qpprime_y_zero_transform_bypass_flag = flag(bits);
        sps.seq_scaling_matrix_present_flag = flag(bits);
        if (sps.seq_scaling_matrix_present_flag) {
            // 4:4:4 has four more 8x8 lists for the chroma planes. The first six lists hold 16
            // coefficients each, the others 64.
            std::size_t lists = sps.chroma_format_idc == 3 ? 12 : 8;
            for (std::size_t i = 0; i < lists && bits.good(); ++i) {
                bool present = flag(bits);
                sps.seq_scaling_list_present_flag.push_back(present);
                // An absent list still gets an empty vector, so that scaling_lists and the present
                // flags share one index.
                sps.scaling_lists.emplace_back();
                if (present) parseScalingList(bits, i < 6 ? 16 : 64, sps.scaling_lists.back());
            }
        }
    }
    sps.log2_max_frame_num_minus4 = ue(bits, 12, "valid log2_max_frame_num_minus4");
    // The limit of 12 keeps the shift at 16 or less: 0 gives 16 and 12 gives 65536.
    // pictureOrderCount() adds this value when frame_num wraps.
    sps.MaxFrameNum = std::uint64_t(1) << (sps.log2_max_frame_num_minus4 + 4);
    sps.pic_order_cnt_type = bits.read_ue();  // above 2 fails at the first slice that uses it
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = ue(bits, 12, "valid log2_max_pic_order_cnt_lsb_minus4");
        sps.MaxPicOrderCntLsb = std::uint64_t(1) << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = flag(bits);
        sps.offset_for_non_ref_pic = se(bits, -kMaxOffset, kMaxOffset, "valid offset_for_non_ref_pic");
        sps.offset_for_top_to_bottom_field =
            se(bits, -kMaxOffset, kMaxOffset, "valid offset_for_top_to_bottom_field");
        sps.num_ref_frames_in_pic_order_cnt_cycle = ue(bits, 255, "valid num_ref_frames_in_pic_order_cnt_cycle");
        // The size of this vector later serves as the cycle length in pictureOrderCount(). A list
        // cut short cannot get that far, because the next ue() throws.
        repeat(bits, sps.num_ref_frames_in_pic_order_cnt_cycle, [&](std::uint64_t) {
            sps.offset_for_ref_frame.push_back(se(bits, -kMaxOffset, kMaxOffset, "valid offset_for_ref_frame"));
        });
    }
    sps.max_num_ref_frames = ue(bits, kMaxDpbFrames, "valid max_num_ref_frames");
    sps.gaps_in_frame_num_value_allowed_flag = flag(bits);
    sps.pic_width_in_mbs_minus1 = ue(bits, kMaxSideInMbs - 1, "valid pic_width_in_mbs_minus1");
    sps.pic_height_in_map_units_minus1 = ue(bits, kMaxSideInMbs - 1, "valid pic_height_in_map_units_minus1");
    sps.frame_mbs_only_flag = flag(bits);
    if (!sps.frame_mbs_only_flag) sps.mb_adaptive_frame_field_flag = flag(bits);
    // When field coding is allowed, a map unit spans two macroblock rows. With
    // pic_height_in_map_units_minus1 = 33 the frame has 2 * 34 = 68 rows, or 1088 lines.
    const std::uint64_t fieldFactor = sps.frame_mbs_only_flag ? 1 : 2;
    const std::uint64_t widthInMbs = sps.pic_width_in_mbs_minus1 + 1;
    const std::uint64_t heightInMbs = fieldFactor * (sps.pic_height_in_map_units_minus1 + 1);
    // Both factors are bounded before they are multiplied. The height needs its own test here
    // because the doubling can push a permitted map-unit count past the side limit.
    util::assert_true(heightInMbs <= kMaxSideInMbs && widthInMbs * heightInMbs <= kMaxFrameSizeInMbs,
                      "valid pic_height_in_map_units_minus1");
    sps.direct_8x8_inference_flag = flag(bits);
    sps.frame_cropping_flag = flag(bits);
    if (sps.frame_cropping_flag) {
        // In crop units, which chroma subsampling and field coding make larger than a sample.
        const std::uint64_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : chroma;
        const std::uint64_t unitX = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
        const std::uint64_t unitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
        // For progressive 4:2:0 at 1920x1088 both units are 2, so width = 960 and height = 544; a
        // bottom offset of 4 then removes 8 lines and leaves 1080.
        const std::uint64_t width = 16 * widthInMbs / unitX, height = 16 * heightInMbs / unitY;
        sps.frame_crop_left_offset = ue(bits, width - 1, "valid frame_crop_left_offset");
        // The left offset is at most width - 1, so this limit cannot drop below 0, and at least
        // one crop unit remains between the edges. Top and bottom work the same way.
        sps.frame_crop_right_offset = ue(bits, width - 1 - sps.frame_crop_left_offset, "valid frame_crop_right_offset");
        sps.frame_crop_top_offset = ue(bits, height - 1, "valid frame_crop_top_offset");
        sps.frame_crop_bottom_offset =
            ue(bits, height - 1 - sps.frame_crop_top_offset, "valid frame_crop_bottom_offset");
    }
    sps.vui_parameters_present_flag = flag(bits);
    if (sps.vui_parameters_present_flag) parseVui(bits, sps.vui);
    // Covers the flags and VUI fields that were read without a test of their own.
    requireGood(bits);
}

// Names its SPS by id without looking it up, so a PPS may arrive before that SPS; parseSlice()
// makes the connection. For the same reason, limits that depend on picture size or bit depth can
// only be the widest possible ones here. Reading stops after redundant_pic_cnt_present_flag, and
// the next start-code search passes over whatever follows.
void parsePictureParameterSet(Bits& bits, AVCPictureParameterSet& pps) {
    pps.pic_parameter_set_id = ue(bits, kMaxPpsId, "valid pic_parameter_set_id");
    pps.seq_parameter_set_id = ue(bits, kMaxSpsId, "valid seq_parameter_set_id");
    pps.entropy_coding_mode_flag = flag(bits);
    pps.bottom_field_pic_order_in_frame_present_flag = flag(bits);
    // At most 7 in any profile that has slice groups.
    pps.num_slice_groups_minus1 = ue(bits, 7, "valid num_slice_groups_minus1");
    if (pps.num_slice_groups_minus1 > 0) {
        pps.slice_group_map_type = ue(bits, 6, "supported slice_group_map_type");
        // Map-unit counts and positions: below the largest picture here, below the SPS's at the slice.
        const std::uint64_t maxUnit = kMaxFrameSizeInMbs - 1;
        switch (pps.slice_group_map_type) {
        case 0:
            // The run lengths are read and checked only to move the position on; the record does
            // not keep them.
            repeat(bits, pps.num_slice_groups_minus1 + 1,
                   [&](std::uint64_t) { ue(bits, maxUnit, "valid run_length_minus1"); });
            break;
        case 2:
            // One rectangle fewer than there are groups: the last group takes whatever no
            // rectangle covers.
            repeat(bits, pps.num_slice_groups_minus1, [&](std::uint64_t) {
                ue(bits, maxUnit, "valid top_left");
                ue(bits, maxUnit, "valid bottom_right");
            });
            break;
        case 3: case 4: case 5:
            // These types split the picture between exactly two groups whose sizes change from
            // slice to slice, which is why the slice header has an extra field for them.
            util::assert_true(pps.num_slice_groups_minus1 == 1, "valid num_slice_groups_minus1");
            flag(bits);
            pps.slice_group_change_rate_minus1 = ue(bits, maxUnit, "valid slice_group_change_rate_minus1");
            break;
        case 6: {
            pps.pic_size_in_map_units_minus1 = ue(bits, maxUnit, "valid pic_size_in_map_units_minus1");
            // Bits per group id: 3 groups need 2 bits, 8 groups need 3.
            unsigned width = ceilLog2(pps.num_slice_groups_minus1 + 1);
            repeat(bits, pps.pic_size_in_map_units_minus1 + 1,
                   [&](std::uint64_t) { u<std::uint8_t>(bits, static_cast<std::uint8_t>(width)); });
            break;
        }
        // Type 1, the dispersed map, has no parameters.
        default: break;
        }
    }
    pps.num_ref_idx_l0_default_active_minus1 = ue(bits, 31, "valid num_ref_idx_l0_default_active_minus1");
    pps.num_ref_idx_l1_default_active_minus1 = ue(bits, 31, "valid num_ref_idx_l1_default_active_minus1");
    pps.weighted_pred_flag = flag(bits);
    pps.weighted_bipred_idc = u<std::uint8_t>(bits, 2);
    // Two bits can also hold 3, which H.264 does not define.
    util::assert_true(pps.weighted_bipred_idc <= 2, "valid weighted_bipred_idc");
    // The lower bound for luma depends on the bit depth; the slice checks the QP it gives.
    pps.pic_init_qp_minus26 = se(bits, -(26 + 6 * 6), 25, "valid pic_init_qp_minus26");
    pps.pic_init_qs_minus26 = se(bits, -26, 25, "valid pic_init_qs_minus26");
    pps.chroma_qp_index_offset = se(bits, -12, 12, "valid chroma_qp_index_offset");
    pps.deblocking_filter_control_present_flag = flag(bits);
    pps.constrained_intra_pred_flag = flag(bits);
    pps.redundant_pic_cnt_present_flag = flag(bits);
    requireGood(bits);
}

// Runs until the data ends or a second access unit delimiter appears. Parameter sets take effect
// as they are met, so a slice uses the sets stored before it, in this call or an earlier one. If a
// later NAL unit throws, sets already stored stay in the maps.
void AVCParser::parseAccessUnit(BitStream& bits, std::unique_ptr<AVCSequenceParameterSet>& sps,
                                std::unique_ptr<AVCPictureParameterSet>& pps, AVCAccessUnitInfo& info,
                                std::vector<std::int32_t>& nalTypes) {
    bool delimiterSeen = false, sliceSeen = false;
    nalTypes.clear();
    for (;;) {
        if (!bits.good()) {
            // Running out of data is a normal finish only after a slice; an element with nothing
            // but parameter sets is refused.
            util::assert_true(sliceSeen, "valid AVC access unit");
            return;
        }
        // A miss goes back to the good() test above, where the end of the data is judged.
        if (!bits.find_pattern(0x000001, 0xFFFFFF)) continue;
        util::assert_true(!bits.at_end(), "valid AVC NAL");
        std::uint8_t forbidden = 0, refIdc = 0, type = 0;
        bits.read(forbidden, 1);
        util::assert_true(forbidden == 0, "valid AVC NAL");
        bits.read(refIdc, 2);
        bits.read(type, 5);
        requireGood(bits);
        nalTypes.push_back(type);
        switch (type) {
        case 9: {
            if (delimiterSeen) {
                // Steps back over the three start-code bytes and the NAL header byte, so the next
                // call on this stream finds the delimiter again and begins with it.
                bits.seek(-4);
                return;
            }
            util::assert_true(!bits.at_end(), "valid AVC Access unit delimiter");
            std::uint8_t primaryPicType = u<std::uint8_t>(bits, 3);
            requireGood(bits);
            if (primaryPicType == 0) info.pictureType = 1;
            delimiterSeen = true;
            bits.rbsp_trailing_bits();
            break;
        }
        case 7: {
            // hasSps and idr are raised here but never cleared, so info must come in with both
            // false.
            info.hasSps = true;
            auto set = std::make_unique<AVCSequenceParameterSet>();
            parseSequenceParameterSet(bits, *set);
            // The map gets a copy, replacing any earlier set with this id, and the slot takes the
            // original. Storing only after the parse has returned keeps a malformed set out of the
            // map.
            m_sps[set->seq_parameter_set_id] = *set;
            sps = std::move(set);
            break;
        }
        case 8: {
            auto set = std::make_unique<AVCPictureParameterSet>();
            parsePictureParameterSet(bits, *set);
            m_pps[set->pic_parameter_set_id] = *set;
            pps = std::move(set);
            break;
        }
        case 5:
        case 1: {
            bool idr = type == 5;
            if (idr) info.idr = true;
            // Each slice overwrites these results, so info ends up with those of the last slice
            // read.
            info.reference = refIdc != 0;
            SliceHeader slice;
            parseSlice(bits, refIdc, idr, slice);
            switch (slice.slice_type) {
            case 0: case 3: case 5: case 8: info.pictureType = 2; break;
            case 1: case 6: info.pictureType = 3; break;
            case 2: case 4: case 7: case 9: info.pictureType = 1; break;
            default: break;
            }
            // Has to follow parseSlice(), which sets slice.sps and the order count fields. The
            // call also moves on the counters that later pictures are measured against.
            info.pictureOrderCount = pictureOrderCount(slice, idr, refIdc != 0);
            info.fieldPicture = slice.field_pic_flag;
            sliceSeen = true;
            break;
        }
        default: break;
        }
    }
}

namespace {

// Values 5 to 9 name the same types as 0 to 4, so the remainder decides: 6 % 5 = 1 is B, just like
// 1.
bool isB(std::uint8_t t) { return t % 5 == 1; }
bool isP(std::uint8_t t) { return t % 5 == 0; }
bool isSP(std::uint8_t t) { return t % 5 == 3; }
bool isI(std::uint8_t t) { return t % 5 == 2; }
bool isSI(std::uint8_t t) { return t % 5 == 4; }

// Nothing is kept; the entries are read to reach the fields behind them. ue() throws at the end of
// the data, so the loop stops even if the closing 3 never comes.
void refPicListModification(Bits& bits) {
    if (!flag(bits)) return;
    for (;;) {
        const std::uint64_t idc = ue(bits, 5, "valid modification_of_pic_nums_idc");
        if (idc == 3) break;
        bits.read_ue();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
    }
}

// l0 and l1 are counts minus one, so 0 still reads one entry. The weights themselves are
// discarded.
void predWeightTable(Bits& bits, const AVCSequenceParameterSet& sps, std::uint8_t sliceType,
                     std::uint64_t l0, std::uint64_t l1) {
    ue(bits, 7, "valid luma_log2_weight_denom");
    std::uint64_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
    if (chromaArrayType != 0) ue(bits, 7, "valid chroma_log2_weight_denom");
    auto list = [&](std::uint64_t count) {
        repeat(bits, count + 1, [&](std::uint64_t) {
            if (flag(bits)) {
                bits.read_se();
                bits.read_se();
            }
            if (chromaArrayType != 0 && flag(bits))
                for (int j = 0; j < 2; ++j) {
                    bits.read_se();
                    bits.read_se();
                }
        });
    };
    list(l0);
    if (isB(sliceType)) list(l1);
}

// Picture order counts are 32-bit in any conforming stream; a sum that leaves that range is a
// malformed stream, found before it can overflow.
std::int64_t pocSum(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    util::assert_true(!__builtin_add_overflow(a, b, &r), "valid picture order count");
    return r;
}

std::int64_t pocProduct(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    util::assert_true(!__builtin_mul_overflow(a, b, &r), "valid picture order count");
    return r;
}

// Applied to both field counts, so the narrowing cast at the end of pictureOrderCount() cannot
// change the value.
void requirePocRange(std::int64_t v) {
    util::assert_true(v >= INT32_MIN && v <= INT32_MAX, "valid picture order count");
}

}  // namespace

// Reads the header in bitstream order, keeping only what the picture type and order count need.
// The other fields are decoded because the position of what follows depends on them: mmco5 sits
// behind the reference list and weight syntax.
void AVCParser::parseSlice(BitStream& bits, std::uint8_t nalRefIdc, bool idr, SliceHeader& slice) {
    bits.read_ue();  // first_mb_in_slice
    slice.slice_type = static_cast<std::uint8_t>(ue(bits, 9, "valid slice_type"));
    slice.pic_parameter_set_id = ue(bits, kMaxPpsId, "valid pic_parameter_set_id");
    auto p = m_pps.find(slice.pic_parameter_set_id);
    util::assert_true(p != m_pps.end(), "found picture parameter set for slice");
    auto s = m_sps.find(p->second.seq_parameter_set_id);
    util::assert_true(s != m_sps.end(), "found sequence parameter set for slice");
    const AVCPictureParameterSet& pps = p->second;
    const AVCSequenceParameterSet& sps = s->second;
    // These point into the parser's maps, so a later set with the same id would change what they
    // refer to. parseAccessUnit() is done with the slice before it reads the next NAL unit.
    slice.pps = &pps;
    slice.sps = &sps;
    std::uint8_t t = slice.slice_type;

    if (sps.separate_colour_plane_flag) u<std::uint8_t>(bits, 2);
    slice.frame_num = u<std::uint64_t>(bits, static_cast<std::uint8_t>(sps.log2_max_frame_num_minus4 + 4));
    if (!sps.frame_mbs_only_flag) {
        slice.field_pic_flag = flag(bits);
        if (slice.field_pic_flag) slice.bottom_field_flag = flag(bits);
    }
    if (idr) ue(bits, 65535, "valid idr_pic_id");
    // A field picture has a single order count, so a separate delta for the bottom field is sent
    // only with frames.
    bool bottomPresent = pps.bottom_field_pic_order_in_frame_present_flag && !slice.field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        slice.pic_order_cnt_lsb =
            u<std::uint64_t>(bits, static_cast<std::uint8_t>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (bottomPresent)
            slice.delta_pic_order_cnt_bottom = se(bits, -kMaxOffset, kMaxOffset, "valid delta_pic_order_cnt_bottom");
    }
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        slice.delta_pic_order_cnt[0] = se(bits, -kMaxOffset, kMaxOffset, "valid delta_pic_order_cnt");
        if (bottomPresent) slice.delta_pic_order_cnt[1] = se(bits, -kMaxOffset, kMaxOffset, "valid delta_pic_order_cnt");
    }
    if (pps.redundant_pic_cnt_present_flag) ue(bits, 127, "valid redundant_pic_cnt");
    if (isB(t)) flag(bits);  // direct_spatial_mv_pred_flag
    // The PPS defaults hold unless the slice overrides them. Both stay in minus-one form, as
    // predWeightTable() expects.
    std::uint64_t l0 = pps.num_ref_idx_l0_default_active_minus1, l1 = pps.num_ref_idx_l1_default_active_minus1;
    if (isP(t) || isSP(t) || isB(t)) {
        if (flag(bits)) {
            // At most 32 references per list in any stream.
            l0 = ue(bits, 31, "valid num_ref_idx_active_minus1");
            if (isB(t)) l1 = ue(bits, 31, "valid num_ref_idx_active_minus1");
        }
    }
    if (!isI(t) && !isSI(t)) refPicListModification(bits);
    if (isB(t)) refPicListModification(bits);
    if ((pps.weighted_pred_flag && (isP(t) || isSP(t))) || (pps.weighted_bipred_idc == 1 && isB(t)))
        predWeightTable(bits, sps, t, l0, l1);
    if (nalRefIdc != 0) {
        if (idr) {
            // An IDR picture carries two flags, no_output_of_prior_pics_flag and
            // long_term_reference_flag, in place of the list of operations.
            flag(bits);
            flag(bits);
        } else if (flag(bits)) {
            for (;;) {
                std::uint64_t op = bits.read_ue();
                // The good() test ends the loop when the data runs out before a closing 0.
                if (op == 0 || !bits.good()) break;
                util::assert_true(op < 7, "valid memory_management_control_operation");
                // Operations 1, 2, 4 and 6 take one value, 3 takes two and 5 takes none; a
                // miscount here would misplace all later fields.
                if (op == 1 || op == 3) bits.read_ue();
                if (op == 2) bits.read_ue();
                if (op == 3 || op == 6) bits.read_ue();
                if (op == 4) bits.read_ue();
                if (op == 5) slice.mmco5 = true;
            }
        }
    }
    if (pps.entropy_coding_mode_flag && !isI(t) && !isSI(t)) ue(bits, 2, "valid cabac_init_idc");
    // SliceQPY lies between -QpBdOffsetY and 51.
    const std::int64_t qp = 26 + pps.pic_init_qp_minus26 + se(bits, -128, 128, "valid slice_qp_delta");
    util::assert_true(qp >= -6 * std::int64_t(sps.bit_depth_luma_minus8) && qp <= 51, "valid slice_qp_delta");
    if (isSP(t) || isSI(t)) {
        if (isSP(t)) flag(bits);
        const std::int64_t qs = 26 + pps.pic_init_qs_minus26 + se(bits, -128, 128, "valid slice_qs_delta");
        util::assert_true(qs >= 0 && qs <= 51, "valid slice_qs_delta");
    }
    if (pps.deblocking_filter_control_present_flag) {
        // A value of 1 turns the deblocking filter off for the slice, so no offsets follow.
        if (ue(bits, 2, "valid disable_deblocking_filter_idc") != 1) {
            se(bits, -6, 6, "valid slice_alpha_c0_offset_div2");
            se(bits, -6, 6, "valid slice_beta_offset_div2");
        }
    }
    if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        // Both sizes were bounded when their sets were read.
        const std::uint64_t mapUnits = (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1);
        util::assert_true(pps.slice_group_change_rate_minus1 < mapUnits, "valid slice_group_change_rate_minus1");
        const std::uint64_t rate = pps.slice_group_change_rate_minus1 + 1;
        const unsigned width = ceilLog2(mapUnits / rate + 1);
        std::uint64_t skipped = 0;
        bits.read(skipped, static_cast<std::uint8_t>(width));
    }
    requireGood(bits);
}

// Computes a top and a bottom count by the scheme the SPS selects, then reduces them to one. Type
// 0 works from the low bits sent in the slice, types 1 and 2 from frame_num. The checks come
// before any member is changed, so a refused slice leaves the counters as they were.
std::int32_t AVCParser::pictureOrderCount(const SliceHeader& slice, bool idr, bool reference) {
    const AVCSequenceParameterSet& sps = *slice.sps;
    std::int64_t top = 0, bottom = 0;
    util::assert_true(sps.pic_order_cnt_type <= 2, "supported pic_order_cnt_type");
    // Every value below was range-checked when its set or slice was read; only the running
    // counts can grow, and they are summed with a check.
    if (sps.pic_order_cnt_type == 0) {
        std::int64_t prevLsb = static_cast<std::int64_t>(m_prevPicOrderCntLsb);
        std::int64_t msb = m_prevPicOrderCntMsb;
        // An IDR picture starts a new count, so nothing from earlier pictures may enter it.
        if (idr) prevLsb = msb = 0;
        const std::int64_t maxLsb = static_cast<std::int64_t>(sps.MaxPicOrderCntLsb);
        const std::int64_t lsb = static_cast<std::int64_t>(slice.pic_order_cnt_lsb);
        // A jump of half the range or more is taken as a wrap. With maxLsb = 16, going from 14 to
        // 2 is a drop of 12 >= 8, so msb grows by 16 and the count is 18; going from 2 to 14
        // lowers msb by 16 instead.
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) msb = pocSum(msb, maxLsb);
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) msb = pocSum(msb, -maxLsb);
        top = pocSum(msb, lsb);
        bottom = slice.field_pic_flag ? top : pocSum(top, slice.delta_pic_order_cnt_bottom);
        requirePocRange(top);
        requirePocRange(bottom);
        if (idr) {
            m_prevPicOrderCntLsb = 0;
            m_prevPicOrderCntMsb = 0;
        }
        // A non-reference picture leaves these members alone, because the next low bits are
        // measured against the last reference picture.
        if (reference) {
            if (slice.mmco5) {
                m_prevPicOrderCntMsb = 0;
                m_prevPicOrderCntLsb = slice.bottom_field_flag ? 0 : static_cast<std::uint64_t>(top);
            } else {
                m_prevPicOrderCntMsb = msb;
                m_prevPicOrderCntLsb = slice.pic_order_cnt_lsb;
            }
        }
    } else {
        const std::int64_t frameNum = static_cast<std::int64_t>(slice.frame_num);
        std::int64_t offset = 0;
        // A smaller frame_num than before means it wrapped. With MaxFrameNum = 16, going from 15
        // to 0 adds 16, so offset + frameNum continues with 16.
        if (!idr)
            offset = m_prevFrameNum > slice.frame_num
                         ? pocSum(m_prevFrameNumOffset, static_cast<std::int64_t>(sps.MaxFrameNum))
                         : m_prevFrameNumOffset;
        if (sps.pic_order_cnt_type == 1) {
            const std::int64_t cycle = static_cast<std::int64_t>(sps.offset_for_ref_frame.size());
            // With an empty cycle absFrameNum stays 0, which skips the block that divides by
            // cycle.
            std::int64_t absFrameNum = cycle != 0 ? pocSum(offset, frameNum) : 0;
            if (!reference && absFrameNum > 0) --absFrameNum;
            std::int64_t expected = 0;
            if (absFrameNum > 0) {
                std::int64_t sum = 0;  // at most 255 offsets of 31 bits
                for (auto o : sps.offset_for_ref_frame) sum += o;
                // Whole cycles are multiplied and the started one is summed. Offsets {4, 6} and
                // absFrameNum = 3 give cycles = 1 and inCycle = 0, so expected = 10 + 4 = 14.
                const std::int64_t cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
                expected = pocProduct(cycles, sum);
                for (std::int64_t i = 0; i <= inCycle; ++i) expected = pocSum(expected, sps.offset_for_ref_frame[i]);
            }
            if (!reference) expected = pocSum(expected, sps.offset_for_non_ref_pic);
            if (!slice.field_pic_flag) {
                top = pocSum(expected, slice.delta_pic_order_cnt[0]);
                bottom = pocSum(pocSum(top, sps.offset_for_top_to_bottom_field), slice.delta_pic_order_cnt[1]);
            } else if (!slice.bottom_field_flag) {
                top = pocSum(expected, slice.delta_pic_order_cnt[0]);
            } else {
                // A field slice carries just one delta, so the bottom field uses index 0 as well,
                // unlike the bottom field of a frame.
                bottom = pocSum(pocSum(expected, sps.offset_for_top_to_bottom_field), slice.delta_pic_order_cnt[0]);
            }
        } else {
            // Output order equals decoding order here. offset = 16 and frame_num = 5 give 42 for a
            // reference picture and 41 for a non-reference one, just before it.
            const std::int64_t temp =
                idr ? 0 : pocSum(pocProduct(2, pocSum(offset, frameNum)), reference ? 0 : -1);
            if (!slice.field_pic_flag) top = bottom = temp;
            else if (!slice.bottom_field_flag) top = temp;
            else bottom = temp;
        }
        // For a single field, the count of the opposite field is still 0 and passes.
        requirePocRange(top);
        requirePocRange(bottom);
        m_prevFrameNum = slice.frame_num;
        m_prevFrameNumOffset = slice.mmco5 ? 0 : offset;
    }
    // A frame is ordered by the earlier of its two fields, a field picture by its own count.
    std::int64_t poc = !slice.field_pic_flag ? std::min(top, bottom) : slice.bottom_field_flag ? bottom : top;
    return static_cast<std::int32_t>(poc);
}

}  // namespace veridane
}  // namespace velk
