// The AVC validators fed by the access-unit parser: parameter-set expectations, NAL layout, GOP
// comparisons, intra frame sizes, field pairing, essence-parser errors and colour signalling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "core/api/message_ids.h"
#include "core/essence/avc/avc_bitstream_validator.h"
#include "core/essence/avc/avc_essence_parser.h"
#include "core/essence/avc/avc_hdr_validator.h"
#include "core/essence/avc/avc_test_writer.h"

namespace velk {
namespace veridane {
namespace {

using namespace avctest;
using testing::ElementsAre;

// Collects whatever the parser and validator report as plain text, in the order it arrives, so
// tests can compare whole lists. The prefix keeps the severity: a warning is stored bare, an error
// gets "E " and a fatal error "F ". The uuid and the locator are dropped, so two findings with the
// same text from different places look alike here.
struct Recorder : truv::ErrorHandler {
    std::vector<std::string> lines;
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string& t) override { lines.push_back(t); }
    void error(const util::uuid&, const std::string& t) override { lines.push_back("E " + t); }
    void fatalError(const util::uuid&, const std::string& t) override { lines.push_back("F " + t); }
};

// These are the coded delta_scale values, not the scaling factors. H.264 starts from 8 and adds
// each delta, so 8, 4, 0, 6 means factors 16, 20, 20, 26, and the sixteen deltas end at 50.
// Changing one delta shifts every later factor as well.
const std::vector<std::int64_t> kHdList12{8, 4, 0, 6, 0, 0, 6, 0, 0, 0, 6, 0, 0, 6, 0, 6};
// The 8x8 counterpart, with 64 deltas: the factors begin 16, 18, 18, 19 and end at 72.
const std::vector<std::int64_t> kHdList6P{8, 2, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1,
                                          0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 4,
                                          0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 17, 0, 0, 0, 4, 0, 0, 5, 0, 4};

// A class-100 1920x1080 progressive 25/1 SPS that meets every expectation.
AVCSequenceParameterSet class100Sps() {
    // Fields not set below keep what basicSps gives them. The caller gets a copy, so a test can
    // change one field without affecting the next case.
    AVCSequenceParameterSet s = basicSps();
    s.seq_scaling_matrix_present_flag = true;
    // Flags and lists are indexed alike: 1, 2 and 6 are sent and the other entries stay empty.
    // Keep the two lines in step when editing either.
    s.seq_scaling_list_present_flag = {false, true, true, false, false, false, true, false};
    s.scaling_lists = {{}, kHdList12, kHdList12, {}, {}, {}, kHdList6P, {}};
    s.frame_cropping_flag = true;
    // For a 4:2:2 progressive picture one crop unit is one luma row, so an offset of 8 cuts the
    // 1088 coded rows to 1080.
    s.frame_crop_bottom_offset = 8;
    s.vui_parameters_present_flag = true;
    AVCVuiParameters& v = s.vui;
    v.aspect_ratio_info_present_flag = true;
    v.aspect_ratio_idc = 1;
    v.overscan_info_present_flag = true;
    v.overscan_appropriate_flag = true;
    v.video_signal_type_present_flag = true;
    v.timing_info_present_flag = true;
    v.num_units_in_tick = 1;
    // A frame lasts two ticks in H.264, so the rate is time_scale / (2 * num_units_in_tick) = 50 /
    // 2 = 25, matching the 25/1 edit rate in class100Facts.
    v.time_scale = 50;
    v.fixed_frame_rate_flag = true;
    return s;
}

AVCPictureParameterSet class100Pps() {
    AVCPictureParameterSet p = basicPps();
    // The expected value for this class; the table below moves it to 4 to provoke a finding.
    p.chroma_qp_index_offset = 3;
    return p;
}

// Header values that agree with class100Sps: 10-bit components and 2:1 horizontal, 1:1 vertical
// subsampling, which is 4:2:2. maxGop, codingClass and the GOP facts stay at their defaults, and
// tests that need the checks tied to them set them on their own copy.
AVCHeaderFacts class100Facts() {
    AVCHeaderFacts h;
    h.pictureEssenceCoding = truv::keyFromString("06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.04");
    h.intraClass = 100;
    h.displayWidth = 1920;
    h.displayHeight = 1080;
    h.progressive = true;
    h.editRate = truv::MXFRational{25, 1};
    h.componentDepth = 10;
    h.horizontalSubsampling = 2;
    h.verticalSubsampling = 1;
    return h;
}

// Builds one complete access unit: delimiter, SPS, PPS, then a single slice, which parses as NAL
// types 9, 7, 8, 5. The parameter sets must come before the slice because its header can only be
// read with them.
std::vector<std::uint8_t> frame(const AVCSequenceParameterSet& s, const AVCPictureParameterSet& p, Slice sl = {}) {
    auto out = aud();
    append(out, sps(s));
    append(out, pps(p));
    // Follows the PPS under test, so a case that changes pic_parameter_set_id still produces a
    // slice that finds its parameter set, and the finding comes from the validator instead of a
    // parse failure.
    sl.ppsId = p.pic_parameter_set_id;
    append(out, slice(sl, s, p));
    return out;
}

// The chain's AVC path in small: essence parser -> bitstream validator.
struct Harness {
    // Declared first so that it is destroyed last: the validator and the parser are both given its
    // address.
    Recorder rec;
    std::shared_ptr<AVCBitstreamValidator> validator =
        std::make_shared<AVCBitstreamValidator>(nullptr, nullptr, nullptr, nullptr, 0);
    AVCEssenceParser parser{nullptr, nullptr};

    // Both objects report to the one recorder, so the list shows their lines in call order. The
    // header facts are in place before any access unit arrives.
    explicit Harness(const AVCHeaderFacts& facts = class100Facts()) {
        validator->setErrorHandler(&rec);
        validator->useHeaderFacts(facts);
        parser.setErrorHandler(&rec);
        parser.addHandler(validator);
    }
    // Parses one element with a local AVCParser and hands the result straight to the validator.
    // Each call starts with a new parser, so the bytes must carry their own SPS and PPS. The
    // second access unit and its type list stay empty.
    void element(const std::vector<std::uint8_t>& bytes) {
        AVCParser::BitStream bits(bytes.data(), bytes.size());
        std::unique_ptr<AVCSequenceParameterSet> s1, s2;
        std::unique_ptr<AVCPictureParameterSet> p1, p2;
        AVCAccessUnitInfo first, second;
        std::vector<std::int32_t> t1, t2;
        AVCParser au;
        try {
            au.parseAccessUnit(bits, s1, p1, first, t1);
        } catch (const std::exception& e) {
            // A parse failure becomes a line of its own and the unit never reaches the validator,
            // so an unparsable test frame shows up as an unexpected "parse: " entry.
            rec.lines.push_back(std::string("parse: ") + e.what());
            return;
        }
        // The access unit info holds plain pointers, while s1 and p1 own the parameter sets until
        // this function returns, which covers the validator call.
        first.sps = s1.get();
        first.pps = p1.get();
        // The byte count is passed as the picture size. These frames are tiny, yet without an
        // index table segment a picture below the class size gives no finding, as the "vbe
        // smaller" case further down shows.
        validator->accessUnit(first, second, false, t1, t2, bytes.size());
    }
};

TEST(AVCParameterExpectations, EachRowChangedAloneGivesItsFinding) {
    using S = AVCSequenceParameterSet;
    using P = AVCPictureParameterSet;
    // Findings are compared as exact text, spelling included, so this string has to stay identical
    // to the validator's message.
    const std::string depth = "bit_depth_luma_minus8 inconsistent with header metadata CDCIPictureDescriptor.ComnponentDepth";
    const std::string subsampling = "chroma_format_idc inconsistent with header metadata CDCIPictureDescriptor.Subsampling";
    // Each row breaks one syntax element of a passing frame. The field text is pasted into
    // "unexpected ... value", so it must be spelled as the validator prints it, brackets and
    // spaces included. The extra column lists further findings the same change causes: profile 110
    // also contradicts the header's coding label, and without aspect_ratio_info the idc of 1 is no
    // longer in the stream.
    const struct {
        const char* field;
        std::function<void(S&, P&)> change;
        std::vector<std::string> extra;
    } cases[] = {
        {"profile", [](S& s, P&) { s.profile_idc = 110; }, {"inconsistent pictureEssenceCoding and AVC profile"}},
        {"constraints", [](S& s, P&) { s.constraint_flags = 0x90; }, {}},
        {"level", [](S& s, P&) { s.level_idc = 42; }, {}},
        {"seq_parameter_set_id", [](S& s, P& p) { s.seq_parameter_set_id = p.seq_parameter_set_id = 1; }, {}},
        {"chroma_format_idc", [](S& s, P&) { s.chroma_format_idc = 3; }, {}},
        {"bit_depth_luma_minus8", [](S& s, P&) { s.bit_depth_luma_minus8 = 0; }, {depth}},
        {"bit_depth_chroma_minus8", [](S& s, P&) { s.bit_depth_chroma_minus8 = 0; }, {}},
        {"qpprime_y_zero_transform_bypass_flag", [](S& s, P&) { s.qpprime_y_zero_transform_bypass_flag = true; }, {}},
        {"seq_scaling_matrix_present_flag", [](S& s, P&) { s.seq_scaling_matrix_present_flag = false; }, {}},
        {"seq_scaling_list_present_flag[ 0 ]",
         [](S& s, P&) {
             // The list goes with the flag, because an SPS that sets the flag carries the deltas
             // right after it.
             s.seq_scaling_list_present_flag[0] = true;
             s.scaling_lists[0] = kHdList12;
         },
         {}},
        {"seq_scaling_list_present_flag[ 7 ]",
         [](S& s, P&) {
             s.seq_scaling_list_present_flag[7] = true;
             // A single delta is a complete list here: 8 - 8 = 0, and a first factor of 0 tells an
             // H.264 decoder to use the default matrix and read no more deltas.
             s.scaling_lists[7] = {-8};
         },
         {}},
        {"delta_scale", [](S& s, P&) { s.scaling_lists[6][3] = 2; }, {}},
        {"log2_max_frame_num_minus4", [](S& s, P&) { s.log2_max_frame_num_minus4 = 1; }, {}},
        {"pic_order_cnt_type", [](S& s, P&) { s.pic_order_cnt_type = 2; }, {}},
        {"log2_max_pic_order_cnt_lsb_minus4", [](S& s, P&) { s.log2_max_pic_order_cnt_lsb_minus4 = 2; }, {}},
        {"max_num_ref_frames", [](S& s, P&) { s.max_num_ref_frames = 1; }, {}},
        {"gaps_in_frame_num_value_allowed_flag", [](S& s, P&) { s.gaps_in_frame_num_value_allowed_flag = true; }, {}},
        {"pic_width_in_mbs_minus1", [](S& s, P&) { s.pic_width_in_mbs_minus1 = 118; }, {}},
        {"pic_height_in_map_units_minus1", [](S& s, P&) { s.pic_height_in_map_units_minus1 = 66; }, {}},
        {"frame_mbs_only_flag", [](S& s, P&) { s.frame_mbs_only_flag = false; }, {}},
        {"direct_8x8_inference_flag", [](S& s, P&) { s.direct_8x8_inference_flag = false; }, {}},
        {"frame_cropping_flag", [](S& s, P&) { s.frame_cropping_flag = false; }, {}},
        {"frame_crop_left_offset", [](S& s, P&) { s.frame_crop_left_offset = 1; }, {}},
        {"frame_crop_right_offset", [](S& s, P&) { s.frame_crop_right_offset = 1; }, {}},
        {"frame_crop_top_offset", [](S& s, P&) { s.frame_crop_top_offset = 1; }, {}},
        {"frame_crop_bottom_offset", [](S& s, P&) { s.frame_crop_bottom_offset = 4; }, {}},
        {"vui_parameters_present_flag", [](S& s, P&) { s.vui_parameters_present_flag = false; }, {}},
        {"aspect_ratio_info_present_flag", [](S& s, P&) { s.vui.aspect_ratio_info_present_flag = false; },
         {"unexpected aspect_ratio_idc value"}},
        {"aspect_ratio_idc", [](S& s, P&) { s.vui.aspect_ratio_idc = 2; }, {}},
        {"overscan_info_present_flag", [](S& s, P&) { s.vui.overscan_info_present_flag = false; }, {}},
        {"overscan_appropriate_flag", [](S& s, P&) { s.vui.overscan_appropriate_flag = false; }, {}},
        {"video_signal_type_present_flag", [](S& s, P&) { s.vui.video_signal_type_present_flag = false; }, {}},
        {"video_format", [](S& s, P&) { s.vui.video_format = 5; }, {}},
        {"video_full_range_flag", [](S& s, P&) { s.vui.video_full_range_flag = true; }, {}},
        {"chroma_loc_info_present_flag", [](S& s, P&) { s.vui.chroma_loc_info_present_flag = true; }, {}},
        {"timing_info_present_flag", [](S& s, P&) { s.vui.timing_info_present_flag = false; }, {}},
        {"time_scale/num_units_in_tick", [](S& s, P&) { s.vui.time_scale = 25; }, {}},
        {"fixed_frame_rate_flag", [](S& s, P&) { s.vui.fixed_frame_rate_flag = false; }, {}},
        {"nal_hrd_parameters_present_flag",
         [](S& s, P&) {
             s.vui.nal_hrd_parameters_present_flag = true;
             // The stream carries one bit rate for each coded picture buffer, so the block needs
             // an entry once its flag is set.
             s.vui.nal_hrd_parameters.bit_rate_value_minus1 = {1000};
         },
         {}},
        {"vcl_hrd_parameters_present_flag", [](S& s, P&) { s.vui.vcl_hrd_parameters_present_flag = true; }, {}},
        {"pic_struct_present_flag", [](S& s, P&) { s.vui.pic_struct_present_flag = true; }, {}},
        {"bitstream_restriction_flag", [](S& s, P&) { s.vui.bitstream_restriction_flag = true; }, {}},
        {"pic_parameter_set_id", [](S&, P& p) { p.pic_parameter_set_id = 1; }, {}},
        {"pic_order_present_flag", [](S&, P& p) { p.bottom_field_pic_order_in_frame_present_flag = true; }, {}},
        {"num_slice_groups_minus1", [](S&, P& p) { p.num_slice_groups_minus1 = 1; }, {}},
        {"num_ref_idx_l0_active_minus1", [](S&, P& p) { p.num_ref_idx_l0_default_active_minus1 = 1; }, {}},
        {"num_ref_idx_l1_active_minus1", [](S&, P& p) { p.num_ref_idx_l1_default_active_minus1 = 1; }, {}},
        {"weighted_pred_flag", [](S&, P& p) { p.weighted_pred_flag = true; }, {}},
        {"weighted_bipred_idc", [](S&, P& p) { p.weighted_bipred_idc = 1; }, {}},
        {"pic_init_qp_minus26", [](S&, P& p) { p.pic_init_qp_minus26 = -1; }, {}},
        {"pic_init_qs_minus26", [](S&, P& p) { p.pic_init_qs_minus26 = 2; }, {}},
        {"chroma_qp_index_offset", [](S&, P& p) { p.chroma_qp_index_offset = 4; }, {}},
        {"deblocking_filter_control_present_flag", [](S&, P& p) { p.deblocking_filter_control_present_flag = false; },
         {}},
        {"constrained_intra_pred_flag", [](S&, P& p) { p.constrained_intra_pred_flag = true; }, {}},
        {"redundant_pic_cnt_present_flag", [](S&, P& p) { p.redundant_pic_cnt_present_flag = true; }, {}},
    };
    {
        // Checked first, since any finding from the unchanged frame would turn up in each row
        // below and hide which change caused what.
        Harness clean;
        clean.element(frame(class100Sps(), class100Pps()));
        EXPECT_THAT(clean.rec.lines, ElementsAre()) << "the base frame";
    }
    for (const auto& c : cases) {
        auto s = class100Sps();
        auto p = class100Pps();
        c.change(s, p);
        // A new harness for each row, because the validator remembers what it has reported: some
        // findings appear once per file, and a shared one could swallow a later row's line.
        Harness h;
        h.element(frame(s, p));
        std::vector<std::string> expected{std::string("unexpected ") + c.field + " value"};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        // chroma_format_idc 3 is 4:4:4, which also disagrees with the 2:1 subsampling in the
        // header facts. This second finding is added here by field name, not through the extra
        // column.
        if (std::string(c.field) == "chroma_format_idc") expected.push_back(subsampling);
        // The match ignores order but is otherwise exact, so a missing line fails the row and so
        // does an additional one.
        EXPECT_THAT(h.rec.lines, testing::UnorderedElementsAreArray(expected)) << c.field;
    }
}

TEST(AVCParameterExpectations, RateSizeAndHeaderVariants) {
    auto at = [](AVCHeaderFacts f, truv::MXFRational r) {
        f.editRate = r;
        return f;
    };
    // Facts with no intra class, coding label, component depth or subsampling, so the long-GOP
    // expectations apply in place of the class 100 ones.
    auto longGop = [] {
        AVCHeaderFacts f;
        f.displayWidth = 1440;
        f.displayHeight = 1080;
        f.progressive = true;
        f.editRate = truv::MXFRational{25, 1};
        return f;
    }();
    // Turns the class 100 SPS into one that passes the long-GOP rules. Both HRD blocks are present
    // here without a finding, although the first table shows each of them being reported for class
    // 100.
    auto longGopSps = [] {
        auto s = class100Sps();
        s.constraint_flags = 0;
        s.seq_scaling_matrix_present_flag = false;
        // Width is (89 + 1) * 16 = 1440 luma samples.
        s.pic_width_in_mbs_minus1 = 89;
        s.vui.overscan_info_present_flag = false;
        // Code 14 is a 4:3 sample aspect ratio, which stretches 1440 samples to 1440 * 4 / 3 =
        // 1920.
        s.vui.aspect_ratio_idc = 14;
        s.vui.nal_hrd_parameters_present_flag = s.vui.vcl_hrd_parameters_present_flag = true;
        s.vui.nal_hrd_parameters.bit_rate_value_minus1 = {1000};
        s.vui.vcl_hrd_parameters.bit_rate_value_minus1 = {1000};
        return s;
    }();
    const struct {
        const char* name;
        AVCHeaderFacts facts;
        std::function<void(AVCSequenceParameterSet&)> change;
        std::vector<std::string> findings;
    } cases[] = {
        {"class 100 1080p50 needs level 42", at(class100Facts(), {50, 1}),
         [](AVCSequenceParameterSet& s) { s.vui.time_scale = 100; }, {"unexpected level value"}},
        {"long GOP 1440 with aspect 14", longGop, [](AVCSequenceParameterSet&) {}, {}},
        {"long GOP 1440 with aspect 255 and 4:3", longGop,
         [](AVCSequenceParameterSet& s) {
             // 255 means the ratio is written out in sar_width and sar_height. 4:3 equals code 14
             // and is accepted.
             s.vui.aspect_ratio_idc = 255;
             s.vui.sar_width = 4;
             s.vui.sar_height = 3;
         },
         {}},
        {"long GOP 1440 with aspect 255 and 3:4", longGop,
         [](AVCSequenceParameterSet& s) {
             // The same escape code with the ratio inverted, which is reported once for each of
             // the two numbers.
             s.vui.aspect_ratio_idc = 255;
             s.vui.sar_width = 3;
             s.vui.sar_height = 4;
         },
         {"unexpected sar_width value", "unexpected sar_height value"}},
        {"long GOP 4:2:2 with 8-bit chroma", longGop,
         [](AVCSequenceParameterSet& s) { s.bit_depth_chroma_minus8 = 0; }, {"unexpected bit_depth_chroma_minus8 value"}},
        {"long GOP CBR", longGop,
         [](AVCSequenceParameterSet& s) { s.vui.nal_hrd_parameters.cbr_flag = {true}; }, {"unexpected cbr_flag value"}},
        {"no edit rate: no level rule for 4K intra",
         [] {
             // editRate is left unset, so the level in the SPS cannot be judged against a frame
             // rate; the empty findings list proves that none is reported.
             AVCHeaderFacts f;
             f.displayWidth = 3840;
             f.displayHeight = 2160;
             f.progressive = true;
             return f;
         }(),
         [](AVCSequenceParameterSet& s) {
             // (239 + 1) * 16 = 3840 and (134 + 1) * 16 = 2160, so the macroblock grid fits the
             // raster exactly and cropping can be switched off.
             s.pic_width_in_mbs_minus1 = 239;
             s.pic_height_in_map_units_minus1 = 134;
             s.frame_cropping_flag = false;
             s.vui.overscan_info_present_flag = false;
             s.vui.video_signal_type_present_flag = false;
         },
         {}},
    };
    for (const auto& c : cases) {
        // The row's name selects the base SPS: one that begins with "long GOP" gets longGopSps,
        // any other gets class100Sps. Renaming a row can therefore change what it tests.
        auto s = std::string(c.name).find("long GOP") == 0 ? longGopSps : class100Sps();
        c.change(s);
        Harness h(c.facts);
        h.element(frame(s, class100Pps()));
        EXPECT_THAT(h.rec.lines, testing::UnorderedElementsAreArray(c.findings)) << c.name;
    }
}

TEST(AVCParameterExpectations, HrdBitRateMismatchIsReportedOncePerFile) {
    auto facts = class100Facts();
    // H.264 codes a rate as (value + 1) * 64 when the scale is 0, so this is 1001 * 64 = 64064.
    // The first buffer below matches it and the second, 2001 * 64 = 128064, does not. One
    // differing entry is enough for the finding.
    facts.maximumBitRate = (1000 + 1) << 6;
    auto s = class100Sps();
    s.vui.nal_hrd_parameters_present_flag = true;
    s.vui.nal_hrd_parameters.cpb_cnt_minus1 = 1;
    s.vui.nal_hrd_parameters.bit_rate_value_minus1 = {1000, 2000};
    Harness h(facts);
    h.element(frame(s, class100Pps()));
    // The same frame again; the expected list stays at one line of each kind.
    h.element(frame(s, class100Pps()));
    EXPECT_THAT(h.rec.lines, ElementsAre("unexpected nal_hrd_parameters_present_flag value",
                                         "nal_hrd_parameters.bit_rate_value_minus1 inconsistent with header metadata "
                                         "AVCSubDescriptor.MaximumBitRate"));
}

// Makes picture facts by hand, bypassing the bitstream parser. The tests here use type 1 for I, 2
// for P and 3 for B. No parameter sets are attached; a test that needs the SPS checks sets
// info.sps itself.
AVCAccessUnitInfo picture(std::uint8_t type, bool idr = false, bool field = false, std::int32_t poc = 0) {
    AVCAccessUnitInfo info;
    info.pictureType = type;
    info.idr = idr;
    info.fieldPicture = field;
    info.pictureOrderCount = poc;
    return info;
}

TEST(AVCBitstreamValidator, IntraNalLayoutRules) {
    auto facts = class100Facts();
    // The one change from class100Facts, under which the single-slice base frame of the first test
    // gives no finding. With a maximum GOP of 1 the layout rules tested here come into force, such
    // as the one for eight slices.
    facts.maxGop = 1;
    using V = std::vector<std::int32_t>;
    const std::string id = "E bitstream must ";
    // The lists hold H.264 NAL unit types: 1 is a non-IDR slice, 5 an IDR slice, 6 SEI, 7 SPS, 8
    // PPS, 9 the delimiter, 10 end of sequence and 11 end of stream. Only type 5 counts towards
    // the eight slices, so seven of them plus a type 1 breaks three rules at once: the count, the
    // IDR-only rule and the rule on NALs after the last slice.
    const struct {
        const char* name;
        V first, second;
        std::vector<std::string> findings;
    } cases[] = {
        {"good", {9, 7, 8, 5, 5, 5, 5, 5, 5, 5, 5}, {}, {}},
        {"sei first", {6, 9, 7, 8, 5, 5, 5, 5, 5, 5, 5, 5}, {}, {id + "start with an Access Unit Delimiter"}},
        {"seven idr and one other", {9, 7, 8, 5, 5, 5, 5, 5, 5, 5, 1}, {},
         {id + "contain 8 slices", id + "only contain IDR slices", "E NALs should not be present after the last slice NAL"}},
        {"no parameter sets", {9, 5, 5, 5, 5, 5, 5, 5, 5}, {},
         {id + "contain sequence parameter set", id + "contain picture parameter set"}},
        {"end of sequence in the second field", {9, 7, 8, 5, 5, 5, 5, 5, 5, 5, 5}, {9, 10},
         {"E bitstream should not contain end_of_seq"}},
        {"end of stream", {9, 7, 8, 5, 5, 5, 5, 5, 5, 5, 5, 11}, {},
         {"E bitstream should not contain end_of_stream", "E NALs should not be present after the last slice NAL"}},
    };
    for (const auto& c : cases) {
        Harness h(facts);
        // Each layout is sent twice while every finding is expected once, so this also checks that
        // repeats are suppressed.
        for (int i = 0; i < 2; ++i) h.validator->accessUnit(picture(1, true), {}, false, c.first, c.second, 10);
        EXPECT_THAT(h.rec.lines, testing::UnorderedElementsAreArray(c.findings)) << c.name;
    }
}

TEST(AVCBitstreamValidator, GopComparisonsAtEndOfStream) {
    // The header claims closed GOPs of at most 12 pictures, all identical. The stream below breaks
    // the first two claims and never gives the third a second GOP to be compared with.
    auto facts = class100Facts();
    facts.progressive = false;
    facts.displayHeight = 540;
    facts.maxGop = 12;
    facts.closedGop = true;
    facts.bPictureCount = 4;
    facts.identicalGop = true;
    Harness h(facts);
    // I B B P B B P ... twice, the second GOP opened by a non-IDR I.
    for (int gop = 0; gop < 2; ++gop)
        for (char c : std::string("IBBPBBPBBPBB"))
            h.validator->accessUnit(picture(c == 'I' ? 1 : c == 'P' ? 2 : 3, c == 'I' && gop == 0), {}, false, {9},
                                    {}, 10);
    h.validator->endStream();
    EXPECT_THAT(h.rec.lines,
                ElementsAre("E AVCSubDescriptor.ClosedGOP (true) inconsistent with bitstream (false)",
                            "E AVCSubDescriptor.MaxGOP (12) inconsistent with bitstream (24)"));
}

// The first GOP is the reference and the last is never compared: IdenticalGOP is judged only
// with a GOP between them.
TEST(AVCBitstreamValidator, IdenticalGopNeedsAComparedGop) {
    const struct {
        int gops;
        std::vector<std::string> findings;
    } cases[] = {
        {1, {}},
        {2, {}},
        {3, {"AVCSubDescriptor.IdenticalGOP (false) inconsistent with bitstream (true)"}},
    };
    for (const auto& c : cases) {
        auto facts = class100Facts();
        facts.identicalGop = false;
        Harness h(facts);
        for (int gop = 0; gop < c.gops; ++gop)
            for (char t : std::string("IPPP"))
                h.validator->accessUnit(picture(t == 'I' ? 1 : 2, t == 'I'), {}, false, {9}, {}, 10);
        h.validator->endStream();
        // Keeps just the lines on this property, as the same stream may bring other findings that
        // this test does not judge.
        std::vector<std::string> identical;
        for (const auto& line : h.rec.lines)
            if (line.find("IdenticalGOP") != std::string::npos) identical.push_back(line);
        EXPECT_EQ(identical, c.findings) << c.gops << " GOPs";
    }
}

// With a constant edit unit size the picture must match the class size exactly; without one that
// size is an upper limit. The sizes of a row go to the same validator one after another, and a
// repeated mismatch counts once.
TEST(AVCBitstreamValidator, IntraPictureSizeAgainstTheClass) {
    const struct {
        const char* name;
        bool cbe;
        std::vector<std::uint64_t> sizes;
        int findings;
    } cases[] = {
        {"cbe exact", true, {568832, 568832}, 0},
        {"cbe one byte over, reported once", true, {568833, 568833, 568832}, 1},
        {"vbe smaller", false, {500000, 568832}, 0},
        {"vbe larger", false, {568833}, 1},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.cbe) {
            // A non-zero EditUnitByteCount declares constant-size edit units in MXF. It has to
            // reach the validator before the first picture for the exact comparison to apply. The
            // count is 16 larger than the picture size, and the exact case still passes.
            truv::IndexTableSegment segment;
            segment.editUnitByteCount = 568832 + 16;
            h.validator->indexTableSegment(segment);
        }
        auto s = class100Sps();
        auto info = picture(1, true);
        // A plain pointer to a local: s has to stay alive for all the calls in the loop.
        info.sps = &s;
        for (auto size : c.sizes) h.validator->accessUnit(info, {}, false, {9, 7, 8, 5}, {}, size);
        int n = 0;
        // Adds 1 for each matching line. Other findings are ignored, since hand-made NAL lists
        // like this one may draw some.
        for (const auto& line : h.rec.lines) n += line == "E unexpected picture size";
        EXPECT_EQ(c.findings, n) << c.name;
    }
}

// An AVC-Intra clip's class (its coding label, with or without an AVC sub-descriptor), raster and
// scan are those of every access unit in it.
TEST(AVCBitstreamValidator, IntraPicturesOfAnotherClassRasterOrScanThanTheClip) {
    // The common middle part of the four messages. It also serves as the filter below that
    // separates these findings from the "unexpected ... value" ones.
    const std::string against = " inconsistent with header metadata PictureDescriptor.";
    const std::string kClass = "profile_idc" + against + "PictureEssenceCoding";
    const std::string kWidth = "pic_width_in_mbs_minus1" + against + "DisplayWidth";
    const std::string kHeight = "pic_height_in_map_units_minus1" + against + "DisplayHeight";
    const std::string kScan = "frame_mbs_only_flag" + against + "FrameLayout";
    // In an interlaced SPS a map unit covers two macroblock rows, so (33 + 1) * 32 = 1088 coded
    // rows, the same as in the progressive picture. The height therefore agrees and only the scan
    // can differ.
    const auto interlaced = [](AVCSequenceParameterSet& s) {
        s.frame_mbs_only_flag = false;
        s.pic_height_in_map_units_minus1 = 33;
    };
    const struct {
        const char* name;
        // An empty function leaves the clip or the picture unchanged, which is why both are tested
        // before they are called.
        std::function<void(AVCHeaderFacts&)> clip;
        std::function<void(AVCSequenceParameterSet&)> picture;
        std::vector<std::string> findings;
    } cases[] = {
        {"the clip's own", {}, {}, {}},
        {"class 50 (High 10 Intra, 1440 wide)", {},
         [](AVCSequenceParameterSet& s) {
             s.profile_idc = 110;
             // (89 + 1) * 16 = 1440 against the clip's 1920, so this row differs in both class and
             // width.
             s.pic_width_in_mbs_minus1 = 89;
         },
         {kClass, kWidth}},
        {"1080i in 1080p", {}, interlaced, {kScan}},
        {"1080i in 1080i", [](AVCHeaderFacts& h) { h.progressive = false, h.displayHeight = 540; }, interlaced, {}},
        {"1080p in 1080i", [](AVCHeaderFacts& h) { h.progressive = false, h.displayHeight = 540; }, {}, {kScan}},
        {"1080p in 720p",
         [](AVCHeaderFacts& h) {
             h.displayWidth = 1280;
             h.displayHeight = 720;
         },
         {}, {kWidth, kHeight}},
        {"a label of no class", [](AVCHeaderFacts& h) { h.codingClass = 0; },
         [](AVCSequenceParameterSet& s) { s.profile_idc = 110; }, {}},
    };
    for (const auto& c : cases) {
        AVCHeaderFacts facts = class100Facts();
        // Switches on the comparison with the clip's class, raster and scan. The last row sets it
        // to 0, and then even profile 110 yields none of these findings.
        facts.codingClass = 100;
        if (c.clip) c.clip(facts);
        Harness h(facts);
        auto s = class100Sps();
        if (c.picture) c.picture(s);
        auto info = picture(1, true);
        info.sps = &s;
        h.validator->accessUnit(info, {}, false, {9, 7, 8, 5}, {}, 568832);
        // The second, identical picture checks that each mismatch is reported once for the clip
        // and not once for each picture.
        h.validator->accessUnit(info, {}, false, {9, 7, 8, 5}, {}, 568832);
        std::vector<std::string> found;
        for (const auto& line : h.rec.lines)
            if (line.find(against) != std::string::npos) found.push_back(line);
        // Compares order too: profile, width, height, then scan.
        EXPECT_EQ(found, c.findings) << c.name;
    }
}

TEST(AVCBitstreamValidator, FieldPairing) {
    Harness h;
    // A field picture sent without its partner gives the one expected finding. The frame picture
    // after it adds none.
    h.validator->accessUnit(picture(1, true, true, 0), {}, false, {9, 5}, {}, 10);
    h.validator->accessUnit(picture(1, true, false, 0), {}, true, {9, 5, 9}, {}, 10);
    EXPECT_THAT(h.rec.lines, ElementsAre("E missing second access unit in frame"));
    Harness pair;
    pair.validator->accessUnit(picture(1, true, true, 0), picture(2, false, true, 1), true, {9, 5, 9}, {9, 1}, 10);
    pair.validator->accessUnit(picture(1, true, true, 4), picture(1, false, true, 6), true, {9, 5, 9}, {9, 1}, 10);
    EXPECT_THAT(pair.rec.lines, ElementsAre("unexpected second field picture order count value",
                                            "unexpected second field primary_pic_type value"));
    Harness odd;
    // A first field of type 0 does not end as a recorded finding: the assertion failure is thrown
    // out to the caller.
    EXPECT_THROW(odd.validator->accessUnit(picture(0, false, true), picture(2, false, true, 1), true, {9}, {9}, 10),
                 util::assertion_failure);
}

TEST(AVCEssenceParser, FailingElementIsReportedAndTheNextOneParses) {
    const truv::KLVKey key = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00");
    // Counts the access units that get through and keeps the NAL types of the latest one, so the
    // test can tell a skipped element from a parsed one.
    struct Count : AVCEssenceParserHandler {
        int calls = 0;
        std::vector<std::int32_t> types;
        void accessUnit(const AVCAccessUnitInfo&, const AVCAccessUnitInfo&, bool, std::vector<std::int32_t> t,
                        std::vector<std::int32_t>, std::uint64_t) override {
            ++calls;
            types = t;
        }
    };
    auto count = std::make_shared<Count>();
    AVCEssenceParser parser(nullptr, nullptr);
    Recorder rec;
    parser.setErrorHandler(&rec);
    parser.addHandler(count);
    // Called before the first element, so that the parser treats what it gets as AVC.
    parser.forceAvcForTest();
    auto s = class100Sps();
    auto p = class100Pps();
    auto good = frame(s, p);
    Slice other;
    other.nalType = 1;
    other.sliceType = 5;
    // Refers to a PPS id that no element has sent, so the slice header cannot be read. Slice type
    // 5 is a P slice in H.264.
    other.ppsId = 3;
    auto missing = aud();
    append(missing, slice(other, s, p));
    parser.pictureElement(key, good.data(), good.size());
    parser.pictureElement(key, missing.data(), missing.size());
    // Shows that the failure in between leaves the parser usable: three elements go in, two access
    // units come out and one error is recorded.
    parser.pictureElement(key, good.data(), good.size());
    EXPECT_EQ(2, count->calls);
    EXPECT_EQ((std::vector<std::int32_t>{9, 7, 8, 5}), count->types);
    // The assertion's own wording is part of the expected line, so rewording it in the parser
    // means changing this test too.
    EXPECT_THAT(rec.lines, ElementsAre("E error parsing AVC bitstream: assertion failure: found picture parameter set "
                                       "for slice"));
}

TEST(AVCEssenceParser, RandomElementsGiveFindingsNeverACrash) {
    const truv::KLVKey key = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00");
    AVCEssenceParser parser(nullptr, nullptr);
    Recorder rec;
    parser.setErrorHandler(&rec);
    auto validator = std::make_shared<AVCBitstreamValidator>(nullptr, nullptr, nullptr, nullptr, 0);
    validator->setErrorHandler(&rec);
    validator->useHeaderFacts(class100Facts());
    parser.addHandler(validator);
    parser.forceAvcForTest();
    // A fixed seed gives the same 2000 elements on every run, so a failing round can be repeated.
    std::uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // Results stay within 0 to 255, which also limits the cut lengths and byte positions
        // below.
        return static_cast<std::uint8_t>(seed >> 24);
    };
    auto good = frame(class100Sps(), class100Pps());
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        // Odd rounds cut the frame short, possibly to nothing. Even rounds keep its length and
        // overwrite 1 to 5 bytes: round 2 makes 1 + 2 % 5 = 3 changes.
        if (round % 2) bytes.resize(next() % good.size());
        else
            for (int k = 0; k < 1 + round % 5; ++k) bytes[next() % bytes.size()] = next();
        // Each element gets a heap block of its own, so a memory checker can notice reads that run
        // beyond it. The additional byte is not included in the size passed on, and gives an empty
        // element some storage as well.
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), block.get());
        parser.pictureElement(key, block.get(), bytes.size());
    }
    // Closing the stream runs the final checks on whatever state the damaged units have left
    // behind, which must also finish without a crash.
    validator->endStream();
    EXPECT_FALSE(rec.lines.empty());
}

TEST(AVCHDRValidator, CombinationTable) {
    // Named once so that the rows below read as combinations of labels and not as long strings.
    auto L = [](const char* t) { return truv::keyFromString(t); };
    const truv::KLVKey none{};
    const auto P709 = L("06.0e.2b.34.04.01.01.06.04.01.01.01.03.03.00.00");
    const auto P2020 = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.03.04.00.00");
    const auto PX5 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.03.01.05");
    const auto T709 = L("06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00");
    const auto TPQ = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0a.00.00");
    const auto THLG = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0b.00.00");
    const auto C709 = L("06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00");
    const auto C2020 = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.02.06.00.00");
    const auto sdrGamma = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.03.01");  // in the standard-range family
    const auto gx49 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.04.09");
    // Each row feeds nine inputs to colourSignallingResult in field order. The last three numbers
    // are H.264 VUI codes: 1 is BT.709, 2 unspecified, 9 BT.2020, 16 PQ and 18 HLG. Agreeing rows
    // give 0. Rows that disagree give 1 or 2 and the two must not be merged: BT.2020 PQ with an
    // HLG VUI gives 1, PX5 HLG with a PQ VUI gives 2.
    const struct {
        const char* name;
        truv::KLVKey mp, mt, mc, ap, ag, ac;
        std::uint8_t vp, vt, vm;
        int result;
    } cases[] = {
        {"BT.709 with camera metadata", P709, T709, C709, P709, sdrGamma, C709, 1, 1, 1, 0},
        {"BT.709 without camera metadata", P709, T709, C709, none, none, none, 1, 1, 1, 0},
        {"BT.709 with BT.2020 VUI", P709, T709, C709, P709, sdrGamma, C709, 9, 14, 9, 1},
        {"BT.709 with a non-standard-range camera gamma", P709, T709, C709, P709, gx49, C709, 1, 1, 1, 1},
        {"HLG with BT.709 primaries", P709, THLG, C709, P709, THLG, C709, 1, 18, 1, 2},
        {"PX5 HLG", PX5, THLG, C709, PX5, THLG, C709, 2, 18, 2, 0},
        {"PX5 HLG with PQ VUI", PX5, THLG, C709, PX5, THLG, C709, 2, 16, 2, 2},
        {"BT.2020 PQ", P2020, TPQ, C2020, none, none, none, 9, 16, 9, 0},
        {"BT.2020 PQ with HLG VUI", P2020, TPQ, C2020, none, none, none, 9, 18, 9, 1},
        {"BT.2020 HLG", P2020, THLG, C2020, P2020, THLG, C2020, 9, 18, 9, 0},
        {"header in no row", P2020, T709, C2020, none, none, none, 9, 1, 9, 1},
        {"no colour labels at all", none, none, none, none, none, none, 1, 1, 1, 1},
        {"transfer only", none, T709, none, none, gx49, none, 1, 1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, colourSignallingResult(c.mp, c.mt, c.mc, c.ap, c.ag, c.ac, c.vp, c.vt, c.vm)) << c.name;
    // Two labels that are not in the table, one on each side of the standard-range test that the
    // camera gamma rows depend on.
    EXPECT_FALSE(isStandardRangeGamma(L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.05.08")));
    EXPECT_TRUE(isStandardRangeGamma(L("06.0e.2b.34.04.01.01.0d.0e.06.04.01.01.01.07.02")));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
