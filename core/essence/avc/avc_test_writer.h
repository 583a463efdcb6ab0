/*
 * Turns parameter-set records and slice descriptions into complete NAL units with start codes.
 * Each builder writes its syntax fields through a bit writer, closes the payload with the stop bit
 * and passes it to the NAL wrapper, which inserts the emulation-prevention bytes. A test joins the
 * resulting units into an access unit, normally delimiter, SPS, PPS, then slice. Values are not
 * checked against their legal ranges, which is what lets a test produce a malformed stream by
 * changing one record. The order of the writes is the bitstream syntax itself, so moving one
 * shifts every later field.
 */
#pragma once
// Test-only: writes AVC NAL units from the parser's own records, so a test can change one field
// and see what the parser and the validators make of it.

#include <cstdint>
#include <vector>
#include "core/essence/avc/avc_records.h"

namespace avctest {

// Collects bits with the most significant first. The last byte is padded only by trailing(), so
// bytes() yields a finished payload only after that call.
class BitWriter {
public:
    // Writes the low n bits of v, highest first, and silently drops the bits above them. With n =
    // 0 nothing is written, which ue() relies on for the value 0.
    void u(std::uint64_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
    }
    void flag(bool f) { bit(f); }
    // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 3,
    // x is 4 and len is 2, giving 00 100.
    void ue(std::uint64_t v) {
        std::uint64_t x = v + 1;
        unsigned len = 0;
        while ((x >> len) > 1) ++len;
        u(0, len);
        u(x, len + 1);
    }
    // Maps signed values onto unsigned ones in the order 0, 1, -1, 2, -2, so that 1 becomes 1, -1
    // becomes 2 and -8 becomes 16. The 64-bit arithmetic leaves room for the offsets just outside
    // the 32-bit range that the tests send.
    void se(std::int64_t v) { ue(v > 0 ? std::uint64_t(2 * v - 1) : std::uint64_t(-2 * v)); }
    // Writes a stop bit and then zeros up to the byte boundary. A payload that is already aligned
    // gains a whole byte, 80h.
    void trailing() {
        bit(1);
        while (m_bits) bit(0);
    }
    const std::vector<std::uint8_t>& bytes() const { return m_out; }

private:
    // m_bits is the next free position in the last byte, and 0 means that a new byte has to be
    // started first.
    void bit(bool b) {
        if (m_bits == 0) m_out.push_back(0);
        if (b) m_out.back() = static_cast<std::uint8_t>(m_out.back() | (0x80 >> m_bits));
        m_bits = (m_bits + 1) % 8;
    }
    std::vector<std::uint8_t> m_out;
    unsigned m_bits = 0;
};

// Start code, NAL header and the payload with emulation-prevention bytes inserted.
inline std::vector<std::uint8_t> nal(unsigned refIdc, unsigned type, const std::vector<std::uint8_t>& rbsp) {
    // The header has the forbidden bit clear, two bits of refIdc and five of type: 3 and 7 give
    // 67h.
    std::vector<std::uint8_t> out{0, 0, 0, 1, static_cast<std::uint8_t>((refIdc << 5) | type)};
    unsigned zeros = 0;
    for (auto b : rbsp) {
        // After two zeros, a byte of 0 to 3 could look like a start code or an inserted 3, so a 3
        // goes in front of it: 0 0 1 becomes 0 0 3 1. The count is reset before the byte itself is
        // counted, so four zeros become 0 0 3 0 0. Payloads here end in a nonzero byte because of
        // the stop bit, so nothing has to be added after the loop.
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The two vectors must be different objects, as inserting a vector's own range into itself is not
// allowed.
inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Three bits of picture type followed by the stop bit: type 0 gives the payload byte 10h and type
// 1 gives 30h.
inline std::vector<std::uint8_t> aud(unsigned primaryPicType = 0) {
    BitWriter w;
    w.u(primaryPicType, 3);
    w.trailing();
    return nal(0, 9, w.bytes());
}

inline void writeHrd(BitWriter& w, const velk::veridane::AVCHrdParameters& h) {
    w.ue(h.cpb_cnt_minus1);
    w.u(h.bit_rate_scale, 4);
    w.u(h.cpb_size_scale, 4);
    // Inclusive bound, because the count is coded minus one. Entries missing from the vectors are
    // written as 0 or false, so a test may set the count alone.
    for (std::uint64_t i = 0; i <= h.cpb_cnt_minus1; ++i) {
        w.ue(i < h.bit_rate_value_minus1.size() ? h.bit_rate_value_minus1[i] : 0);
        w.ue(i < h.cpb_size_value_minus1.size() ? h.cpb_size_value_minus1[i] : 0);
        w.flag(i < h.cbr_flag.size() && h.cbr_flag[i]);
    }
    w.u(h.initial_cpb_removal_delay_length_minus1, 5);
    w.u(h.cpb_removal_delay_length_minus1, 5);
    w.u(h.dpb_output_delay_length_minus1, 5);
    w.u(h.time_offset_length, 5);
}

inline void writeVui(BitWriter& w, const velk::veridane::AVCVuiParameters& v) {
    w.flag(v.aspect_ratio_info_present_flag);
    if (v.aspect_ratio_info_present_flag) {
        w.u(v.aspect_ratio_idc, 8);
        // Only the value 255 is followed by an explicit width and height.
        if (v.aspect_ratio_idc == 255) {
            w.u(v.sar_width, 16);
            w.u(v.sar_height, 16);
        }
    }
    w.flag(v.overscan_info_present_flag);
    if (v.overscan_info_present_flag) w.flag(v.overscan_appropriate_flag);
    w.flag(v.video_signal_type_present_flag);
    if (v.video_signal_type_present_flag) {
        w.u(v.video_format, 3);
        w.flag(v.video_full_range_flag);
        w.flag(v.colour_description_present_flag);
        if (v.colour_description_present_flag) {
            w.u(v.colour_primaries, 8);
            w.u(v.transfer_characteristics, 8);
            w.u(v.matrix_coefficients, 8);
        }
    }
    w.flag(v.chroma_loc_info_present_flag);
    if (v.chroma_loc_info_present_flag) {
        w.ue(v.chroma_sample_loc_type_top_field);
        w.ue(v.chroma_sample_loc_type_bottom_field);
    }
    w.flag(v.timing_info_present_flag);
    if (v.timing_info_present_flag) {
        w.u(v.num_units_in_tick, 32);
        w.u(v.time_scale, 32);
        w.flag(v.fixed_frame_rate_flag);
    }
    w.flag(v.nal_hrd_parameters_present_flag);
    if (v.nal_hrd_parameters_present_flag) writeHrd(w, v.nal_hrd_parameters);
    w.flag(v.vcl_hrd_parameters_present_flag);
    if (v.vcl_hrd_parameters_present_flag) writeHrd(w, v.vcl_hrd_parameters);
    // Written once for both HRD descriptions and left out when neither is present.
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) w.flag(v.low_delay_hrd_flag);
    w.flag(v.pic_struct_present_flag);
    w.flag(v.bitstream_restriction_flag);
    if (v.bitstream_restriction_flag) {
        w.flag(v.motion_vectors_over_pic_boundaries_flag);
        w.ue(v.max_bytes_per_pic_denom);
        w.ue(v.max_bits_per_mb_denom);
        w.ue(v.log2_max_mv_length_horizontal);
        w.ue(v.log2_max_mv_length_vertical);
        w.ue(v.max_num_reorder_frames);
        w.ue(v.max_dec_frame_buffering);
    }
}

// Writes the coded fields only. The derived MaxFrameNum and MaxPicOrderCntLsb are ignored, so a
// test that wants other field widths has to change the log2 fields.
inline std::vector<std::uint8_t> sps(const velk::veridane::AVCSequenceParameterSet& s) {
    BitWriter w;
    w.u(s.profile_idc, 8);
    w.u(s.constraint_flags, 8);
    w.u(s.level_idc, 8);
    w.ue(s.seq_parameter_set_id);
    switch (s.profile_idc) {
    // Only these profiles carry chroma format, bit depth and scaling lists. For others the
    // record's values are left out of the stream.
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: {
        w.ue(s.chroma_format_idc);
        if (s.chroma_format_idc == 3) w.flag(s.separate_colour_plane_flag);
        w.ue(s.bit_depth_luma_minus8);
        w.ue(s.bit_depth_chroma_minus8);
        w.flag(s.qpprime_y_zero_transform_bypass_flag);
        w.flag(s.seq_scaling_matrix_present_flag);
        if (s.seq_scaling_matrix_present_flag) {
            // 4:4:4 has twelve scaling lists and the other formats have eight.
            std::size_t lists = s.chroma_format_idc == 3 ? 12 : 8;
            for (std::size_t i = 0; i < lists; ++i) {
                bool present = i < s.seq_scaling_list_present_flag.size() && s.seq_scaling_list_present_flag[i];
                w.flag(present);
                if (!present) continue;
                // The deltas as given; a list ends early when the running scale reaches 0.
                for (auto d : s.scaling_lists[i]) w.se(d);
            }
        }
        break;
    }
    default: break;
    }
    w.ue(s.log2_max_frame_num_minus4);
    w.ue(s.pic_order_cnt_type);
    if (s.pic_order_cnt_type == 0) {
        w.ue(s.log2_max_pic_order_cnt_lsb_minus4);
    } else if (s.pic_order_cnt_type == 1) {
        w.flag(s.delta_pic_order_always_zero_flag);
        w.se(s.offset_for_non_ref_pic);
        w.se(s.offset_for_top_to_bottom_field);
        // The cycle length comes from the vector, so num_ref_frames_in_pic_order_cnt_cycle in the
        // record has no effect on the stream.
        w.ue(s.offset_for_ref_frame.size());
        for (auto o : s.offset_for_ref_frame) w.se(o);
    }
    w.ue(s.max_num_ref_frames);
    w.flag(s.gaps_in_frame_num_value_allowed_flag);
    w.ue(s.pic_width_in_mbs_minus1);
    w.ue(s.pic_height_in_map_units_minus1);
    w.flag(s.frame_mbs_only_flag);
    if (!s.frame_mbs_only_flag) w.flag(s.mb_adaptive_frame_field_flag);
    w.flag(s.direct_8x8_inference_flag);
    w.flag(s.frame_cropping_flag);
    if (s.frame_cropping_flag) {
        w.ue(s.frame_crop_left_offset);
        w.ue(s.frame_crop_right_offset);
        w.ue(s.frame_crop_top_offset);
        w.ue(s.frame_crop_bottom_offset);
    }
    w.flag(s.vui_parameters_present_flag);
    if (s.vui_parameters_present_flag) writeVui(w, s.vui);
    w.trailing();
    return nal(3, 7, w.bytes());
}

inline std::vector<std::uint8_t> pps(const velk::veridane::AVCPictureParameterSet& p) {
    BitWriter w;
    w.ue(p.pic_parameter_set_id);
    w.ue(p.seq_parameter_set_id);
    w.flag(p.entropy_coding_mode_flag);
    w.flag(p.bottom_field_pic_order_in_frame_present_flag);
    w.ue(p.num_slice_groups_minus1);
    // The map type is fixed at 1 and the record's slice_group_map_type is not used. Other types
    // would need further fields here.
    if (p.num_slice_groups_minus1 > 0) w.ue(1);  // dispersed map: nothing more to write
    w.ue(p.num_ref_idx_l0_default_active_minus1);
    w.ue(p.num_ref_idx_l1_default_active_minus1);
    w.flag(p.weighted_pred_flag);
    w.u(p.weighted_bipred_idc, 2);
    w.se(p.pic_init_qp_minus26);
    w.se(p.pic_init_qs_minus26);
    w.se(p.chroma_qp_index_offset);
    w.flag(p.deblocking_filter_control_present_flag);
    w.flag(p.constrained_intra_pred_flag);
    w.flag(p.redundant_pic_cnt_present_flag);
    w.trailing();
    return nal(3, 8, w.bytes());
}

// A slice header for the SPS/PPS given, followed by a few bytes standing in for slice data.
struct Slice {
    unsigned nalType = 5;
    unsigned refIdc = 3;
    unsigned sliceType = 7;  // I, all slices of the picture alike
    std::uint64_t ppsId = 0;
    std::uint64_t frameNum = 0;
    bool field = false;
    bool bottom = false;
    std::uint64_t pocLsb = 0;
    std::int64_t deltaBottom = 0;
    std::int64_t deltaPoc[2] = {0, 0};
    std::vector<std::uint64_t> mmco;  // adaptive marking operations (each with zero arguments)
};

// The sets passed in must match the ones the parser will find through ppsId, because they decide
// which fields exist and how wide they are. No prediction weight table is written, so P slices
// need a PPS with weighted_pred_flag clear.
inline std::vector<std::uint8_t> slice(const Slice& sl, const velk::veridane::AVCSequenceParameterSet& s,
                                       const velk::veridane::AVCPictureParameterSet& p) {
    BitWriter w;
    w.ue(0);
    w.ue(sl.sliceType);
    w.ue(sl.ppsId);
    // With the basic SPS this is 4 bits, so only frame numbers 0 to 15 survive and 16 would be
    // written as 0.
    w.u(sl.frameNum, static_cast<unsigned>(s.log2_max_frame_num_minus4 + 4));
    if (!s.frame_mbs_only_flag) {
        w.flag(sl.field);
        if (sl.field) w.flag(sl.bottom);
    }
    if (sl.nalType == 5) w.ue(0);
    // The bottom-field delta exists for frames only, since a single field has its own count.
    bool bottomPresent = p.bottom_field_pic_order_in_frame_present_flag && !sl.field;
    if (s.pic_order_cnt_type == 0) {
        w.u(sl.pocLsb, static_cast<unsigned>(s.log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (bottomPresent) w.se(sl.deltaBottom);
    }
    if (s.pic_order_cnt_type == 1 && !s.delta_pic_order_always_zero_flag) {
        w.se(sl.deltaPoc[0]);
        if (bottomPresent) w.se(sl.deltaPoc[1]);
    }
    if (p.redundant_pic_cnt_present_flag) w.ue(0);
    // Types 5 to 9 repeat 0 to 4 with the promise that the whole picture uses the same type. After
    // the modulo, 0 is P, 1 is B, 2 is I, 3 is SP and 4 is SI.
    unsigned t = sl.sliceType % 5;
    if (t == 1) w.flag(true);
    // Declines the override, so the reference counts come from the PPS.
    if (t == 0 || t == 1 || t == 3) w.flag(false);
    if (t != 2 && t != 4) w.flag(false);
    if (t == 1) w.flag(false);
    // Marking syntax exists in reference slices only. IDR slices have two fixed flags in its
    // place, so operations in mmco are ignored for them.
    if (sl.refIdc) {
        if (sl.nalType == 5) {
            w.flag(false);
            w.flag(false);
        } else {
            w.flag(!sl.mmco.empty());
            if (!sl.mmco.empty()) {
                for (auto op : sl.mmco) {
                    w.ue(op);
                    // Operations 1, 2, 3, 4 and 6 take an argument and 3 takes a second one.
                    // Operation 5 and undefined ones take none.
                    if (op == 1 || op == 3 || op == 2 || op == 6 || op == 4) w.ue(0);
                    if (op == 3) w.ue(0);
                }
                // Operation 0 ends the list.
                w.ue(0);
            }
        }
    }
    if (p.entropy_coding_mode_flag && t != 2 && t != 4) w.ue(0);
    w.se(0);
    // The value 1 switches the deblocking filter off and needs no offsets after it, whereas 0 or 2
    // would have to be followed by two more fields.
    if (p.deblocking_filter_control_present_flag) w.ue(1);
    w.u(0x5A5A, 16);  // stands in for slice data
    w.trailing();
    return nal(sl.refIdc, sl.nalType, w.bytes());
}

// A small progressive 4:2:2 intra SPS and its PPS that parse cleanly.
inline velk::veridane::AVCSequenceParameterSet basicSps() {
    velk::veridane::AVCSequenceParameterSet s;
    s.profile_idc = 122;
    s.constraint_flags = 0x10;
    s.level_idc = 41;
    s.chroma_format_idc = 2;
    s.bit_depth_luma_minus8 = 2;
    s.bit_depth_chroma_minus8 = 2;
    // The two derived values are set by hand to fit the log2 fields left at 0, so the record is
    // consistent when it is used without being parsed.
    s.MaxFrameNum = 16;
    s.MaxPicOrderCntLsb = 16;
    s.pic_width_in_mbs_minus1 = 119;
    s.pic_height_in_map_units_minus1 = 67;
    s.frame_mbs_only_flag = true;
    s.direct_8x8_inference_flag = true;
    return s;
}

inline velk::veridane::AVCPictureParameterSet basicPps() {
    velk::veridane::AVCPictureParameterSet p;
    // Makes each slice carry a deblocking field, which slice() writes as 1.
    p.deblocking_filter_control_present_flag = true;
    return p;
}

}  // namespace avctest
