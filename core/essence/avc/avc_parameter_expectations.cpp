// The recording formats fix most SPS, VUI and PPS fields; one of four expectation sets applies,
// chosen from the header's picture description.
#include "core/essence/avc/avc_bitstream_validator.h"

#include <vector>
#include "core/mxf/mxf_helpers.h"

namespace velk {
namespace veridane {

namespace {

using Deltas = std::vector<std::int64_t>;

// The tables hold delta_scale values in transmission order, each added to the previous weight,
// starting from 8. Here 8, 6, 0, 6 therefore mean the weights 16, 22, 22, 28. The kList12 tables
// have 16 entries and serve both list 1 and list 2; the kList6 tables have 64 and serve list 6.
const Deltas kList12Class50{8, 6, 0, 6, 0, 0, 12, 0, 0, 0, 4, 0, 0, 4, 0, 12};
const Deltas kList12Hd720{8, 5, 0, 6, 0, 0, 7, 0, 0, 0, 7, 0, 0, 5, 0, 8};
const Deltas kList12Hd{8, 4, 0, 6, 0, 0, 6, 0, 0, 0, 6, 0, 0, 6, 0, 6};
const Deltas kList6Class50P{8, 2, 0, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0,
                            0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 45, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0,
                            0, 0, 3, 0, 0, 0, 3, 0, 0, 3, 0, 3};
const Deltas kList6Class50I{8, 2, 0, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 6, -3, -3, 0, 0, -3, 3,
                            0, 3, 0, 0, 3, 48, 6, -6, -3, -45, 0, -3, 0, 0, 3, 0, 0, 45, 0, 6, 3, 3,
                            -6, -3, -3, 0, -45, 45, 0, 3, 3, 6, 0, -6, -3, 0, 3, 3, 6, 0, -6, 9};
const Deltas kList6HdP720{8, 2, 0, 1, 0, 0, 2, -2, 0, 2, 1, -1, 0, 0, 1, 2, -2, 0, 0, 0, 2, 2,
                          -2, -2, 0, 0, 2, 2, 6, -6, -2, -1, 0, 1, 2, 6, 0, -6, -2, 0, 0, 2, 6, 0,
                          -6, -1, 0, 1, 6, 2, -8, 0, 0, 8, 0, 0, 0, 0, 2, 0, 0, 2, 0, 4};
const Deltas kList6HdP{8, 2, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                       0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 6, 0, 0,
                       0, 0, 17, 0, 0, 0, 4, 0, 0, 5, 0, 4};
const Deltas kList6HdI{8, 3, -1, 0, 1, 1, 3, -1, -2, -1, 1, 0, 3, 1, 0, 2, 0, -2, -1, -1, 0, 0,
                       1, 1, 2, 0, 6, 0, 10, -6, -4, 0, -6, -2, -1, -1, 1, 1, 2, 6, 4, 0, 6, 21,
                       -21, -6, -4, -6, -2, 2, 6, 4, 23, 4, 0, -4, -17, -6, 6, 17, 9, 0, -9, 13};

// A list that stopped early is compared on the values it has.
bool startsLike(const Deltas& read, const Deltas& expected) {
    // A read list longer than the table cannot match. {8, 5, 0} passes against kList12Hd720, {8,
    // 4} fails at index 1, and an empty list passes.
    if (read.size() > expected.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i] != expected[i]) return false;
    return true;
}

}  // namespace

// Compares the SPS, and the PPS when pps is not null, with the expectation set that fits m_header,
// then with the header values themselves. A failed check does not end the method, so one call can
// report several fields. Missing header facts mostly switch off the checks that need them: an
// absent width becomes 0 and equals none of the listed widths.
void AVCBitstreamValidator::checkParameterSets(const AVCSequenceParameterSet& sps, const AVCPictureParameterSet* pps) {
    const AVCHeaderFacts& h = m_header;
    auto expect = [&](bool ok, const std::string& field) { reportUnexpectedValue(ok, field, m_reported, m_errorHandler); };
    auto at = [&](std::int32_t n, std::int32_t d) { return editRateEquals({n, d}, h.editRate); };
    const bool r2398 = at(24000, 1001), r24 = at(24, 1), r25 = at(25, 1), r2997 = at(30000, 1001), r50 = at(50, 1),
               r5994 = at(60000, 1001);
    const bool cs3 = sps.constraintSet3();
    // Without the scan type the height is ambiguous, since an interlaced picture is described by
    // its field height and 540 stands for a 1080 line frame. Sets A and C need all three facts.
    const bool sizeKnown = h.displayWidth && h.displayHeight && h.progressive;
    const std::uint32_t w = h.displayWidth.value_or(0), ht = h.displayHeight.value_or(0);
    const bool progressive = h.progressive.value_or(false);
    const std::uint64_t frameHeight = progressive ? ht : 2ull * ht;
    // 0 stands for an absent class as well as for no class, and skips the checks tied to 50, 100
    // or 200.
    const std::uint8_t cls = h.intraClass.value_or(0);
    const bool hdSize = progressive ? ((w == 1920 || w == 1440) && ht == 1080) || ((w == 1280 || w == 960) && ht == 720)
                                    : ((w == 1920 || w == 1440) && ht == 540) || ((w == 1280 || w == 960) && ht == 720);
    // The order of the tests settles overlaps. A needs a size that isAvcHdPictureSize() accepts
    // and goes before the flag test; B takes the remaining streams with constraint_set3, whether
    // the size is known or not; C takes HD sizes without the flag; D is what is left, including
    // streams without the flag whose size is unknown. A 1920x1080 progressive picture that A
    // rejects is B with the flag and C without it.
    char set = 'D';
    if (sizeKnown && isAvcHdPictureSize(6, progressive, {w, ht}, cs3 ? 1 : 0)) set = 'A';
    else if (cs3) set = 'B';
    else if (sizeKnown && hdSize) set = 'C';
    const bool A = set == 'A', B = set == 'B', C = set == 'C', intra = A || B;

    if (A && cls == 50) expect(sps.profile_idc == 110, "profile");
    if (A && (cls == 100 || cls == 200)) expect(sps.profile_idc == 122, "profile");
    if (B) expect(sps.profile_idc == 122, "profile");
    // The mask covers constraint_set0 to constraint_set2. constraint_set3 stays out of it because
    // B requires that flag.
    if (intra) expect((sps.constraint_flags & 0xE0) == 0, "constraints");

    const std::uint8_t level = sps.level_idc;
    if (A && cls == 50) expect(level == 40, "level");
    if (A && (cls == 100 || cls == 200)) {
        // level_idc is ten times the level number. At 50 frames class 200 needs 50, class 100
        // needs 42 with 1080 lines but only 41 with 720. At rates outside these five the level is
        // not compared.
        if (r2398 || r25 || r2997) expect(level == 41, "level");
        else if (r50 || r5994) {
            if (cls == 200) expect(level == 50, "level");
            else if (frameHeight == 1080) expect(level == 42, "level");
            else if (frameHeight == 720) expect(level == 41, "level");
        }
    }
    if (B && h.displayHeight && h.editRate && ht == 1080) expect(level == 42 || (r5994 && level == 50), "level");
    if (B && ht == 2160 && h.displayWidth) {
        // The macroblock rate separates the two levels. At 30000/1001, 3840x2160 has 240 * 135 =
        // 32400 macroblocks per frame, about 971000 per second, which is within the 983040 of
        // level 5.1; 4096x2160 has 34560, about 1035800 per second, and needs level 5.2.
        if (r2398 || r24 || r25 || (r2997 && w == 3840)) expect(level == 51, "level");
        else if ((r2997 && w == 4096) || r50 || r5994) expect(level == 52, "level");
    }
    if (intra) expect(sps.seq_parameter_set_id == 0, "seq_parameter_set_id");

    if (A && cls == 50) expect(sps.chroma_format_idc == 1, "chroma_format_idc");
    if (A && (cls == 100 || cls == 200)) expect(sps.chroma_format_idc == 2, "chroma_format_idc");
    if (B) expect(sps.chroma_format_idc == 2, "chroma_format_idc");
    if (intra) {
        expect(sps.bit_depth_luma_minus8 == 2, "bit_depth_luma_minus8");
        expect(sps.bit_depth_chroma_minus8 == 2, "bit_depth_chroma_minus8");
    } else if (sps.profile_idc == 122 || sps.profile_idc == 100) {
        // C and D go by the profile that the stream itself declares: 122 means 4:2:2 with 10 bits,
        // 100 means 4:2:0 with 8 bits. Other profiles are not compared.
        const bool p122 = sps.profile_idc == 122;
        expect(sps.chroma_format_idc == (p122 ? 2u : 1u), "chroma_format_idc");
        expect(sps.bit_depth_luma_minus8 == (p122 ? 2u : 0u), "bit_depth_luma_minus8");
        expect(sps.bit_depth_chroma_minus8 == (p122 ? 2u : 0u), "bit_depth_chroma_minus8");
    }
    if (intra) expect(!sps.qpprime_y_zero_transform_bypass_flag, "qpprime_y_zero_transform_bypass_flag");
    if (A) {
        expect(sps.seq_scaling_matrix_present_flag, "seq_scaling_matrix_present_flag");
        if (sps.seq_scaling_matrix_present_flag) {
            // Class 50 has one 4x4 table for every size, the others split at 720 lines; the 8x8
            // table depends on the scan as well. With class 0 the choice has no effect, because
            // the loop skips the comparison.
            const Deltas* l12 = cls == 50 ? &kList12Class50 : frameHeight == 720 ? &kList12Hd720 : &kList12Hd;
            const Deltas* l6 = cls == 50 ? (progressive ? &kList6Class50P : &kList6Class50I)
                                         : !progressive ? &kList6HdI : frameHeight == 720 ? &kList6HdP720 : &kList6HdP;
            // Lists 1, 2 and 6 have to be sent and the others must not be; a deviation either way
            // is reported.
            static const bool kPresent[8] = {false, true, true, false, false, false, true, false};
            for (std::size_t i = 0; i < 8; ++i) {
                bool present = i < sps.seq_scaling_list_present_flag.size() && sps.seq_scaling_list_present_flag[i];
                expect(present == kPresent[i], "seq_scaling_list_present_flag[ " + std::to_string(i) + " ]");
                // Values are compared only for a list that is both sent and expected; a presence
                // mismatch is already covered by the check above.
                if (!present || !kPresent[i] || cls == 0) continue;
                expect(startsLike(sps.scaling_lists[i], i == 6 ? *l6 : *l12), "delta_scale");
            }
        }
    }
    if (intra) {
        expect(sps.log2_max_frame_num_minus4 == 0, "log2_max_frame_num_minus4");
        expect(sps.pic_order_cnt_type == 0, "pic_order_cnt_type");
        expect(sps.log2_max_pic_order_cnt_lsb_minus4 == 0, "log2_max_pic_order_cnt_lsb_minus4");
        expect(sps.max_num_ref_frames == 0, "max_num_ref_frames");
    }
    expect(!sps.gaps_in_frame_num_value_allowed_flag, "gaps_in_frame_num_value_allowed_flag");

    // Macroblocks are 16 samples wide and high and the fields store the count minus one, so 1920 /
    // 16 = 120 gives 119. 1080 lines round up to 68 rows, hence 67. With interlaced coding a map
    // unit spans two rows, so the same 68 rows make 34 units, hence 33.
    const std::uint64_t mbW = sps.pic_width_in_mbs_minus1, mbH = sps.pic_height_in_map_units_minus1;
    if (A || C) {
        if (w == 1280) expect(mbW == 79, "pic_width_in_mbs_minus1");
        if (w == 1440) expect(mbW == 89, "pic_width_in_mbs_minus1");
        if (w == 1920) expect(mbW == 119, "pic_width_in_mbs_minus1");
        if (progressive && ht == 720) expect(mbH == 44, "pic_height_in_map_units_minus1");
        if (progressive && ht == 1080) expect(mbH == 67, "pic_height_in_map_units_minus1");
        if (A && progressive && ht == 2160) expect(mbH == 134, "pic_height_in_map_units_minus1");
        if (!progressive && ht == 540) expect(mbH == 33, "pic_height_in_map_units_minus1");
        expect(sps.frame_mbs_only_flag == progressive, "frame_mbs_only_flag");
    } else {
        // B and D can be reached without a known size; the two dimensions are then left unchecked.
        if (h.displayWidth && w == 2048) expect(mbW == 127, "pic_width_in_mbs_minus1");
        if (h.displayWidth && w == 3840) expect(mbW == 239, "pic_width_in_mbs_minus1");
        if (h.displayWidth && w == 4096) expect(mbW == 255, "pic_width_in_mbs_minus1");
        if (h.displayHeight && ht == 1080) expect(mbH == 67, "pic_height_in_map_units_minus1");
        if (h.displayHeight && ht == 2160) expect(mbH == 134, "pic_height_in_map_units_minus1");
        expect(sps.frame_mbs_only_flag, "frame_mbs_only_flag");
    }
    if (A && !progressive) expect(sps.mb_adaptive_frame_field_flag, "mb_adaptive_frame_field_flag");
    if (intra) expect(sps.direct_8x8_inference_flag, "direct_8x8_inference_flag");

    // 720 lines are exactly 45 macroblock rows and need no cropping; 1080 lines are coded as 1088
    // and rely on it to drop the last 8. C leaves the flag open at 720 lines, but if it is set
    // there, the offsets below must be 0.
    if (A) expect(sps.frame_cropping_flag == (frameHeight != 720), "frame_cropping_flag");
    else if (C) {
        if (ht != 720) expect(sps.frame_cropping_flag, "frame_cropping_flag");
    } else if (h.displayHeight) {
        expect(sps.frame_cropping_flag == (ht == 1080), "frame_cropping_flag");
    }
    if (sps.frame_cropping_flag) {
        expect(sps.frame_crop_left_offset == 0, "frame_crop_left_offset");
        expect(sps.frame_crop_right_offset == 0, "frame_crop_right_offset");
        expect(sps.frame_crop_top_offset == 0, "frame_crop_top_offset");
        const std::uint64_t bottom = sps.frame_crop_bottom_offset;
        // The offset counts crop units, not lines. A unit is 2 lines with 4:2:0 chroma and 1 with
        // 4:2:2, and interlaced coding doubles it. Dropping 8 lines takes 4 units progressive or 2
        // interlaced in the 4:2:0 of class 50, and 8 or 4 in the 4:2:2 of classes 100 and 200.
        if (A && cls == 50) expect(bottom == (progressive ? 4u : 2u), "frame_crop_bottom_offset");
        if (A && (cls == 100 || cls == 200)) expect(bottom == (progressive ? 8u : 4u), "frame_crop_bottom_offset");
        if (B) expect(bottom == 8, "frame_crop_bottom_offset");
        if (C) {
            if (ht == 720) expect(bottom == 0, "frame_crop_bottom_offset");
            else if (sps.profile_idc == 122) expect(bottom == (progressive ? 8u : 4u), "frame_crop_bottom_offset");
            else if (sps.profile_idc == 100) expect(bottom == (progressive ? 4u : 2u), "frame_crop_bottom_offset");
        }
        if (set == 'D') expect(bottom == 4, "frame_crop_bottom_offset");
    }

    expect(sps.vui_parameters_present_flag, "vui_parameters_present_flag");
    if (sps.vui_parameters_present_flag) {
        const AVCVuiParameters& v = sps.vui;
        expect(v.aspect_ratio_info_present_flag, "aspect_ratio_info_present_flag");
        if (A && cls == 50) {
            expect(v.aspect_ratio_idc == 255, "aspect_ratio_idc");
            if (v.aspect_ratio_idc == 255) {
                // Value 255 means that the ratio is written out. Both 3:4 and 4:3 pass, but the
                // height is tied to the width that was read, so 4:4 fails.
                expect(v.sar_width == 3 || v.sar_width == 4, "sar_width");
                expect(v.sar_height == (v.sar_width == 3 ? 4 : 3), "sar_height");
            }
        } else if ((A && (cls == 100 || cls == 200)) || B || set == 'D') {
            expect(v.aspect_ratio_idc == 1, "aspect_ratio_idc");
        } else if (C && v.aspect_ratio_info_present_flag) {
            // 1440 samples widened by 4:3 cover 1920, so this width needs that ratio, written out
            // under 255 or as the predefined value 14. Other widths expect square samples, value
            // 1.
            if (w != 1440) expect(v.aspect_ratio_idc == 1, "aspect_ratio_idc");
            else if (v.aspect_ratio_idc == 255) {
                expect(v.sar_width == 4, "sar_width");
                expect(v.sar_height == 3, "sar_height");
            } else {
                expect(v.aspect_ratio_idc == 14, "aspect_ratio_idc");
            }
        }
        if (A) {
            expect(v.overscan_info_present_flag, "overscan_info_present_flag");
            if (v.overscan_info_present_flag) expect(v.overscan_appropriate_flag, "overscan_appropriate_flag");
        }
        if (B) expect(!v.overscan_info_present_flag, "overscan_info_present_flag");
        if (A) {
            expect(v.video_signal_type_present_flag, "video_signal_type_present_flag");
            expect(v.video_format == 0, "video_format");
        }
        if (!B) expect(!v.chroma_loc_info_present_flag, "chroma_loc_info_present_flag");
        expect(v.timing_info_present_flag, "timing_info_present_flag");
        if (v.timing_info_present_flag) {
            if (h.editRate) {
                // The clock ticks once per field, so time_scale / num_units_in_tick is twice the
                // frame rate. Cross multiplying avoids rounding and a division by zero: for
                // 30000/1001 with 60000 and 1001, 1001 * 60000 equals 2 * 30000 * 1001. The first
                // condition rejects a zero divisor on one side only, which the products could let
                // pass when a numerator is zero too.
                const truv::MXFRational& r = *h.editRate;
                // Both products of a 32-bit header value and a 32-bit stream value need 65 bits.
                bool ok = (v.num_units_in_tick == 0) == (r.denominator == 0) &&
                          __int128(r.denominator) * v.time_scale == __int128(2) * r.numerator * v.num_units_in_tick;
                expect(ok, "time_scale/num_units_in_tick");
            }
            expect(v.fixed_frame_rate_flag, "fixed_frame_rate_flag");
        }
        auto cbr = [&](const AVCHrdParameters& hrd) {
            for (bool f : hrd.cbr_flag) expect(!f, "cbr_flag");
        };
        // A must carry no HRD parameters and C must carry both kinds; B and D are held to neither.
        if (A) {
            expect(!v.nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
            expect(!v.vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
        }
        if (C) {
            expect(v.nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
            if (v.nal_hrd_parameters_present_flag) cbr(v.nal_hrd_parameters);
            expect(v.vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
            if (v.vcl_hrd_parameters_present_flag) cbr(v.vcl_hrd_parameters);
        }
        if (A) expect(!v.pic_struct_present_flag, "pic_struct_present_flag");
        if (intra) expect(!v.bitstream_restriction_flag, "bitstream_restriction_flag");
    }

    // For C and D, or when pps is null, nothing in the picture parameter set is compared.
    if (pps && intra) {
        expect(pps->pic_parameter_set_id == 0, "pic_parameter_set_id");
        expect(pps->seq_parameter_set_id == 0, "seq_parameter_set_id");
        expect(pps->num_slice_groups_minus1 == 0, "num_slice_groups_minus1");
        if (A) {
            // Here and in the two reference index counts the reported name differs from the member
            // name, so look for such reports under the string.
            expect(!pps->bottom_field_pic_order_in_frame_present_flag, "pic_order_present_flag");
            expect(pps->num_ref_idx_l0_default_active_minus1 == 0, "num_ref_idx_l0_active_minus1");
            expect(pps->num_ref_idx_l1_default_active_minus1 == 0, "num_ref_idx_l1_active_minus1");
            expect(!pps->weighted_pred_flag, "weighted_pred_flag");
            expect(pps->weighted_bipred_idc == 0, "weighted_bipred_idc");
            expect(pps->pic_init_qp_minus26 == 0, "pic_init_qp_minus26");
            expect(pps->pic_init_qs_minus26 == 0, "pic_init_qs_minus26");
            if (cls == 50) expect(pps->chroma_qp_index_offset == 4, "chroma_qp_index_offset");
            if (cls == 100 || cls == 200)
                expect(pps->chroma_qp_index_offset == (frameHeight == 720 ? 4 : 3), "chroma_qp_index_offset");
            expect(pps->deblocking_filter_control_present_flag, "deblocking_filter_control_present_flag");
            expect(!pps->constrained_intra_pred_flag, "constrained_intra_pred_flag");
        }
        expect(!pps->redundant_pic_cnt_present_flag, "redundant_pic_cnt_present_flag");
    }

    // Header comparisons.
    if (h.horizontalSubsampling && h.verticalSubsampling) {
        // The header gives two factors, the stream one code: code 2 is 4:2:2 and must match 2 and
        // 1. A code other than 1, 2 or 3, such as 0 for monochrome, leaves eh at 0 and skips the
        // comparison.
        std::uint32_t eh = 0, ev = 0;
        if (sps.chroma_format_idc == 1) eh = 2, ev = 2;
        else if (sps.chroma_format_idc == 2) eh = 2, ev = 1;
        else if (sps.chroma_format_idc == 3) eh = 1, ev = 1;
        if (eh)
            reportInconsistency(*h.horizontalSubsampling == eh && *h.verticalSubsampling == ev, "chroma_format_idc",
                                "CDCIPictureDescriptor.Subsampling", m_reported, m_errorHandler);
    }
    if (h.componentDepth)
        reportInconsistency(sps.bit_depth_luma_minus8 + 8 == *h.componentDepth, "bit_depth_luma_minus8",
                            "CDCIPictureDescriptor.ComnponentDepth", m_reported, m_errorHandler);
    if (sps.vui_parameters_present_flag && sps.vui.video_signal_type_present_flag) {
        // Full range is expected only for the three capture gamma labels below, compared without
        // their version. A header without a capture gamma expects the flag to be 0.
        bool fullRange = false;
        if (h.captureGamma)
            for (const char* g : {"06.0e.2b.34.04.01.01.00.0e.06.04.01.01.01.05.08",
                                  "06.0e.2b.34.04.01.01.00.0e.06.04.01.01.01.06.04",
                                  "06.0e.2b.34.04.01.01.00.0e.06.04.01.01.01.06.05"})
                fullRange = fullRange || h.captureGamma->equalsIgnoringVersion(truv::keyFromString(g));
        expect(sps.vui.video_full_range_flag == fullRange, "video_full_range_flag");
    }
    if (h.maximumBitRate && sps.vui_parameters_present_flag) {
        auto rates = [&](bool present, const AVCHrdParameters& hrd, const char* prefix) {
            if (!present) return;
            for (std::size_t i = 0; i < hrd.bit_rate_value_minus1.size(); ++i) {
                // The rate is stored as a mantissa less one and an exponent: 781249 with scale 0
                // means 781250 * 64 = 50000000 bits per second. Every entry of the list has to
                // equal the header's maximum, not just the highest.
                std::uint64_t rate = (hrd.bit_rate_value_minus1[i] + 1) << (6 + hrd.bit_rate_scale);
                reportInconsistency(static_cast<std::uint32_t>(rate) == *h.maximumBitRate,
                                    std::string(prefix) + ".bit_rate_value_minus1", "AVCSubDescriptor.MaximumBitRate",
                                    m_reported, m_errorHandler);
            }
        };
        rates(sps.vui.nal_hrd_parameters_present_flag, sps.vui.nal_hrd_parameters, "nal_hrd_parameters");
        rates(sps.vui.vcl_hrd_parameters_present_flag, sps.vui.vcl_hrd_parameters, "vcl_hrd_parameters");
    }
}

}  // namespace veridane
}  // namespace velk
