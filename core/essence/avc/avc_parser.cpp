#include "essence/avc/avc_parser.h"

namespace velk {
namespace veridane {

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
            source.read(&b, 1);
            if (source.eof()) break;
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
#include "util/assertion.h"

namespace velk {
namespace veridane {

namespace {

using Bits = AVCParser::BitStream;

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

// A count from the stream sizes a loop or a vector: an element that ends early stops reading
// (the caller's "successful read()" then fails), so a hostile count costs no more than the data.
template <class F>
void repeat(Bits& bits, std::uint64_t count, F f) {
    for (std::uint64_t i = 0; i < count && bits.good(); ++i) f(i);
}

void parseHrd(Bits& bits, AVCHrdParameters& hrd) {
    hrd.cpb_cnt_minus1 = bits.read_ue();
    hrd.bit_rate_scale = u<std::uint8_t>(bits, 4);
    hrd.cpb_size_scale = u<std::uint8_t>(bits, 4);
    // cpb_cnt_minus1 is at most 31 in a conforming stream.
    util::assert_true(hrd.cpb_cnt_minus1 <= 31, "valid cpb_cnt_minus1");
    repeat(bits, hrd.cpb_cnt_minus1 + 1, [&](std::uint64_t) {
        hrd.bit_rate_value_minus1.push_back(bits.read_ue());
        hrd.cpb_size_value_minus1.push_back(bits.read_ue());
        hrd.cbr_flag.push_back(flag(bits));
    });
    hrd.initial_cpb_removal_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.cpb_removal_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.dpb_output_delay_length_minus1 = u<std::uint8_t>(bits, 5);
    hrd.time_offset_length = u<std::uint8_t>(bits, 5);
}

void parseVui(Bits& bits, AVCVuiParameters& vui) {
    vui.aspect_ratio_info_present_flag = flag(bits);
    if (vui.aspect_ratio_info_present_flag) {
        vui.aspect_ratio_idc = u<std::uint8_t>(bits, 8);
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
        vui.chroma_sample_loc_type_top_field = bits.read_ue();
        vui.chroma_sample_loc_type_bottom_field = bits.read_ue();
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
        vui.max_bytes_per_pic_denom = bits.read_ue();
        vui.max_bits_per_mb_denom = bits.read_ue();
        vui.log2_max_mv_length_horizontal = bits.read_ue();
        vui.log2_max_mv_length_vertical = bits.read_ue();
        vui.max_num_reorder_frames = bits.read_ue();
        vui.max_dec_frame_buffering = bits.read_ue();
    }
}

void parseScalingList(Bits& bits, std::size_t size, std::vector<std::int64_t>& deltas) {
    std::int64_t lastScale = 8, nextScale = 8;
    for (std::size_t j = 0; j < size && bits.good(); ++j) {
        if (nextScale != 0) {
            std::int64_t delta = bits.read_se();
            deltas.push_back(delta);
            nextScale = ((lastScale + delta) % 256 + 256) % 256;
        }
        if (nextScale != 0) lastScale = nextScale;
    }
}

bool hasChromaBlock(std::uint8_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: return true;
    default: return false;
    }
}

// Exponents from the stream are bounded before they shift a 64-bit value.
std::uint64_t powerOfTwo(std::uint64_t exponent, const char* what) {
    util::assert_true(exponent <= 16, what);
    return std::uint64_t(1) << exponent;
}

unsigned ceilLog2(std::uint64_t v) {
    unsigned n = 0;
    while (n < 64 && (std::uint64_t(1) << n) < v) ++n;
    return n;
}

}  // namespace

void parseSequenceParameterSet(Bits& bits, AVCSequenceParameterSet& sps) {
    sps.profile_idc = u<std::uint8_t>(bits, 8);
    sps.constraint_flags = u<std::uint8_t>(bits, 8);
    sps.level_idc = u<std::uint8_t>(bits, 8);
    sps.seq_parameter_set_id = bits.read_ue();
    if (hasChromaBlock(sps.profile_idc)) {
        sps.chroma_format_idc = bits.read_ue();
        if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = flag(bits);
        sps.bit_depth_luma_minus8 = bits.read_ue();
        sps.bit_depth_chroma_minus8 = bits.read_ue();
        sps.qpprime_y_zero_transform_bypass_flag = flag(bits);
        sps.seq_scaling_matrix_present_flag = flag(bits);
        if (sps.seq_scaling_matrix_present_flag) {
            std::size_t lists = sps.chroma_format_idc == 3 ? 12 : 8;
            for (std::size_t i = 0; i < lists && bits.good(); ++i) {
                bool present = flag(bits);
                sps.seq_scaling_list_present_flag.push_back(present);
                sps.scaling_lists.emplace_back();
                if (present) parseScalingList(bits, i < 6 ? 16 : 64, sps.scaling_lists.back());
            }
        }
    }
    sps.log2_max_frame_num_minus4 = bits.read_ue();
    sps.MaxFrameNum = powerOfTwo(sps.log2_max_frame_num_minus4 + 4, "valid log2_max_frame_num_minus4");
    sps.pic_order_cnt_type = bits.read_ue();
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = bits.read_ue();
        sps.MaxPicOrderCntLsb =
            powerOfTwo(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, "valid log2_max_pic_order_cnt_lsb_minus4");
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = flag(bits);
        sps.offset_for_non_ref_pic = bits.read_se();
        sps.offset_for_top_to_bottom_field = bits.read_se();
        sps.num_ref_frames_in_pic_order_cnt_cycle = bits.read_ue();
        util::assert_true(sps.num_ref_frames_in_pic_order_cnt_cycle <= 255,
                          "valid num_ref_frames_in_pic_order_cnt_cycle");
        repeat(bits, sps.num_ref_frames_in_pic_order_cnt_cycle,
               [&](std::uint64_t) { sps.offset_for_ref_frame.push_back(bits.read_se()); });
    }
    sps.max_num_ref_frames = bits.read_ue();
    sps.gaps_in_frame_num_value_allowed_flag = flag(bits);
    sps.pic_width_in_mbs_minus1 = bits.read_ue();
    sps.pic_height_in_map_units_minus1 = bits.read_ue();
    sps.frame_mbs_only_flag = flag(bits);
    if (!sps.frame_mbs_only_flag) sps.mb_adaptive_frame_field_flag = flag(bits);
    sps.direct_8x8_inference_flag = flag(bits);
    sps.frame_cropping_flag = flag(bits);
    if (sps.frame_cropping_flag) {
        sps.frame_crop_left_offset = bits.read_ue();
        sps.frame_crop_right_offset = bits.read_ue();
        sps.frame_crop_top_offset = bits.read_ue();
        sps.frame_crop_bottom_offset = bits.read_ue();
    }
    sps.vui_parameters_present_flag = flag(bits);
    if (sps.vui_parameters_present_flag) parseVui(bits, sps.vui);
    requireGood(bits);
}

void parsePictureParameterSet(Bits& bits, AVCPictureParameterSet& pps) {
    pps.pic_parameter_set_id = bits.read_ue();
    pps.seq_parameter_set_id = bits.read_ue();
    pps.entropy_coding_mode_flag = flag(bits);
    pps.bottom_field_pic_order_in_frame_present_flag = flag(bits);
    pps.num_slice_groups_minus1 = bits.read_ue();
    if (pps.num_slice_groups_minus1 > 0) {
        // At most 7 in any profile that has slice groups.
        util::assert_true(pps.num_slice_groups_minus1 <= 7, "valid num_slice_groups_minus1");
        pps.slice_group_map_type = bits.read_ue();
        util::assert_true(pps.slice_group_map_type <= 6, "supported slice_group_map_type");
        switch (pps.slice_group_map_type) {
        case 0:
            repeat(bits, pps.num_slice_groups_minus1 + 1, [&](std::uint64_t) { bits.read_ue(); });
            break;
        case 2:
            repeat(bits, pps.num_slice_groups_minus1, [&](std::uint64_t) {
                bits.read_ue();
                bits.read_ue();
            });
            break;
        case 3: case 4: case 5:
            util::assert_true(pps.num_slice_groups_minus1 == 1, "valid num_slice_groups_minus1");
            flag(bits);
            pps.slice_group_change_rate_minus1 = bits.read_ue();
            break;
        case 6: {
            pps.pic_size_in_map_units_minus1 = bits.read_ue();
            unsigned width = ceilLog2(pps.num_slice_groups_minus1 + 1);
            repeat(bits, pps.pic_size_in_map_units_minus1 + 1,
                   [&](std::uint64_t) { u<std::uint8_t>(bits, static_cast<std::uint8_t>(width)); });
            break;
        }
        default: break;
        }
    }
    pps.num_ref_idx_l0_default_active_minus1 = bits.read_ue();
    pps.num_ref_idx_l1_default_active_minus1 = bits.read_ue();
    pps.weighted_pred_flag = flag(bits);
    pps.weighted_bipred_idc = u<std::uint8_t>(bits, 2);
    pps.pic_init_qp_minus26 = bits.read_se();
    pps.pic_init_qs_minus26 = bits.read_se();
    pps.chroma_qp_index_offset = bits.read_se();
    pps.deblocking_filter_control_present_flag = flag(bits);
    pps.constrained_intra_pred_flag = flag(bits);
    pps.redundant_pic_cnt_present_flag = flag(bits);
    requireGood(bits);
}

void AVCParser::parseAccessUnit(BitStream& bits, std::unique_ptr<AVCSequenceParameterSet>& sps,
                                std::unique_ptr<AVCPictureParameterSet>& pps, AVCAccessUnitInfo& info,
                                std::vector<std::int32_t>& nalTypes) {
    bool delimiterSeen = false, sliceSeen = false;
    nalTypes.clear();
    for (;;) {
        if (!bits.good()) {
            util::assert_true(sliceSeen, "valid AVC access unit");
            return;
        }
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
            info.hasSps = true;
            auto set = std::make_unique<AVCSequenceParameterSet>();
            parseSequenceParameterSet(bits, *set);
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
            info.reference = refIdc != 0;
            SliceHeader slice;
            parseSlice(bits, refIdc, idr, slice);
            switch (slice.slice_type) {
            case 0: case 3: case 5: case 8: info.pictureType = 2; break;
            case 1: case 6: info.pictureType = 3; break;
            case 2: case 4: case 7: case 9: info.pictureType = 1; break;
            default: break;
            }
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

bool isB(std::uint8_t t) { return t % 5 == 1; }
bool isP(std::uint8_t t) { return t % 5 == 0; }
bool isSP(std::uint8_t t) { return t % 5 == 3; }
bool isI(std::uint8_t t) { return t % 5 == 2; }
bool isSI(std::uint8_t t) { return t % 5 == 4; }

void refPicListModification(Bits& bits) {
    if (!flag(bits)) return;
    for (;;) {
        std::uint64_t idc = bits.read_ue();
        if (idc == 3 || !bits.good()) break;
        bits.read_ue();  // abs_diff_pic_num_minus1 or long_term_pic_num
    }
}

void predWeightTable(Bits& bits, const AVCSequenceParameterSet& sps, std::uint8_t sliceType,
                     std::uint64_t l0, std::uint64_t l1) {
    bits.read_ue();  // luma_log2_weight_denom
    std::uint64_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
    if (chromaArrayType != 0) bits.read_ue();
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

}  // namespace

void AVCParser::parseSlice(BitStream& bits, std::uint8_t nalRefIdc, bool idr, SliceHeader& slice) {
    bits.read_ue();  // first_mb_in_slice
    std::uint64_t sliceType = bits.read_ue();
    slice.slice_type = static_cast<std::uint8_t>(sliceType > 255 ? 255 : sliceType);
    slice.pic_parameter_set_id = bits.read_ue();
    auto p = m_pps.find(slice.pic_parameter_set_id);
    util::assert_true(p != m_pps.end(), "found picture parameter set for slice");
    auto s = m_sps.find(p->second.seq_parameter_set_id);
    util::assert_true(s != m_sps.end(), "found sequence parameter set for slice");
    const AVCPictureParameterSet& pps = p->second;
    const AVCSequenceParameterSet& sps = s->second;
    slice.pps = &pps;
    slice.sps = &sps;
    std::uint8_t t = slice.slice_type;

    if (sps.separate_colour_plane_flag) u<std::uint8_t>(bits, 2);
    slice.frame_num = u<std::uint64_t>(bits, static_cast<std::uint8_t>(sps.log2_max_frame_num_minus4 + 4));
    if (!sps.frame_mbs_only_flag) {
        slice.field_pic_flag = flag(bits);
        if (slice.field_pic_flag) slice.bottom_field_flag = flag(bits);
    }
    if (idr) bits.read_ue();  // idr_pic_id
    bool bottomPresent = pps.bottom_field_pic_order_in_frame_present_flag && !slice.field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        slice.pic_order_cnt_lsb =
            u<std::uint64_t>(bits, static_cast<std::uint8_t>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (bottomPresent) slice.delta_pic_order_cnt_bottom = bits.read_se();
    }
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        slice.delta_pic_order_cnt[0] = bits.read_se();
        if (bottomPresent) slice.delta_pic_order_cnt[1] = bits.read_se();
    }
    if (pps.redundant_pic_cnt_present_flag) bits.read_ue();
    if (isB(t)) flag(bits);  // direct_spatial_mv_pred_flag
    std::uint64_t l0 = pps.num_ref_idx_l0_default_active_minus1, l1 = pps.num_ref_idx_l1_default_active_minus1;
    if (isP(t) || isSP(t) || isB(t)) {
        if (flag(bits)) {
            l0 = bits.read_ue();
            if (isB(t)) l1 = bits.read_ue();
        }
    }
    // At most 32 references per list in any stream.
    util::assert_true(l0 <= 31 && l1 <= 31, "valid num_ref_idx_active_minus1");
    if (!isI(t) && !isSI(t)) refPicListModification(bits);
    if (isB(t)) refPicListModification(bits);
    if ((pps.weighted_pred_flag && (isP(t) || isSP(t))) || (pps.weighted_bipred_idc == 1 && isB(t)))
        predWeightTable(bits, sps, t, l0, l1);
    if (nalRefIdc != 0) {
        if (idr) {
            flag(bits);
            flag(bits);
        } else if (flag(bits)) {
            for (;;) {
                std::uint64_t op = bits.read_ue();
                if (op == 0 || !bits.good()) break;
                util::assert_true(op < 7, "valid memory_management_control_operation");
                if (op == 1 || op == 3) bits.read_ue();
                if (op == 2) bits.read_ue();
                if (op == 3 || op == 6) bits.read_ue();
                if (op == 4) bits.read_ue();
                if (op == 5) slice.mmco5 = true;
            }
        }
    }
    if (pps.entropy_coding_mode_flag && !isI(t) && !isSI(t)) bits.read_ue();
    bits.read_se();  // slice_qp_delta
    if (isSP(t) || isSI(t)) {
        if (isSP(t)) flag(bits);
        bits.read_se();
    }
    if (pps.deblocking_filter_control_present_flag) {
        if (bits.read_ue() != 1) {
            bits.read_se();
            bits.read_se();
        }
    }
    if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        std::uint64_t mapUnits = (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1);
        std::uint64_t rate = pps.slice_group_change_rate_minus1 + 1;
        unsigned width = ceilLog2(mapUnits / rate + 1);
        std::uint64_t skipped = 0;
        bits.read(skipped, static_cast<std::uint8_t>(width > 64 ? 64 : width));
    }
    requireGood(bits);
}

std::int32_t AVCParser::pictureOrderCount(const SliceHeader& slice, bool idr, bool reference) {
    const AVCSequenceParameterSet& sps = *slice.sps;
    std::int64_t top = 0, bottom = 0;
    util::assert_true(sps.pic_order_cnt_type <= 2, "supported pic_order_cnt_type");
    if (sps.pic_order_cnt_type == 0) {
        if (idr) {
            m_prevPicOrderCntLsb = 0;
            m_prevPicOrderCntMsb = 0;
        }
        std::int64_t maxLsb = static_cast<std::int64_t>(sps.MaxPicOrderCntLsb);
        std::int64_t lsb = static_cast<std::int64_t>(slice.pic_order_cnt_lsb);
        std::int64_t prevLsb = static_cast<std::int64_t>(m_prevPicOrderCntLsb);
        std::int64_t msb = m_prevPicOrderCntMsb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) msb += maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) msb -= maxLsb;
        top = msb + lsb;
        bottom = slice.field_pic_flag ? top : top + slice.delta_pic_order_cnt_bottom;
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
        std::int64_t frameNum = static_cast<std::int64_t>(slice.frame_num);
        std::int64_t offset = 0;
        if (!idr)
            offset = m_prevFrameNumOffset +
                     (m_prevFrameNum > slice.frame_num ? static_cast<std::int64_t>(sps.MaxFrameNum) : 0);
        if (sps.pic_order_cnt_type == 1) {
            std::int64_t cycle = static_cast<std::int64_t>(sps.offset_for_ref_frame.size());
            std::int64_t absFrameNum = cycle != 0 ? offset + frameNum : 0;
            if (!reference && absFrameNum > 0) --absFrameNum;
            std::int64_t expected = 0;
            if (absFrameNum > 0) {
                std::int64_t sum = 0;
                for (auto o : sps.offset_for_ref_frame) sum += o;
                std::int64_t cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
                expected = cycles * sum;
                for (std::int64_t i = 0; i <= inCycle; ++i) expected += sps.offset_for_ref_frame[i];
            }
            if (!reference) expected += sps.offset_for_non_ref_pic;
            if (!slice.field_pic_flag) {
                top = expected + slice.delta_pic_order_cnt[0];
                bottom = top + sps.offset_for_top_to_bottom_field + slice.delta_pic_order_cnt[1];
            } else if (!slice.bottom_field_flag) {
                top = expected + slice.delta_pic_order_cnt[0];
            } else {
                bottom = expected + sps.offset_for_top_to_bottom_field + slice.delta_pic_order_cnt[0];
            }
        } else {
            std::int64_t temp = idr ? 0 : 2 * (offset + frameNum) - (reference ? 0 : 1);
            if (!slice.field_pic_flag) top = bottom = temp;
            else if (!slice.bottom_field_flag) top = temp;
            else bottom = temp;
        }
        m_prevFrameNum = slice.frame_num;
        m_prevFrameNumOffset = slice.mmco5 ? 0 : offset;
    }
    std::int64_t poc = !slice.field_pic_flag ? std::min(top, bottom) : slice.bottom_field_flag ? bottom : top;
    return static_cast<std::int32_t>(poc);
}

}  // namespace veridane
}  // namespace velk
