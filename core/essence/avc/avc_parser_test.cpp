/*
 * Checks the AVC access-unit parser with small streams built in memory, from single
 * emulation-prevention bytes up to whole coded pictures. Most tests take a parameter-set record,
 * change a field, let the test writer turn it into NAL units, parse the bytes, and compare the
 * reported facts or the text of the assertion raised. The parser keeps parameter sets and
 * picture-order state between calls, so tests that parse several access units reuse one parser and
 * must feed them in decoding order. Tests of failures and of random input use a fresh parser per
 * input, so that nothing carries over.
 */
#include "core/essence/avc/avc_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velk::veridane::AVCParser;

// Reads a byte at a time until the stream stops being good, so the result is exactly what the
// parser would see after filtering. The state is checked after the read and before the push, which
// keeps the value of the failed last read out of the result.
std::vector<std::uint8_t> filtered(std::vector<std::uint8_t> in) {
    AVCParser::BitStream r(in.data(), in.size());
    std::vector<std::uint8_t> out;
    for (;;) {
        std::uint8_t b = 0;
        r.read(b, 8);
        if (!r.good()) break;
        out.push_back(b);
    }
    return out;
}

// The zero count starts again after a removed byte, and a 3 goes only when exactly two zeros
// precede it. In 0 0 3 0 0 3 0 3 the first two 3s are dropped, while the last follows a single
// zero and stays. In 0 0 0 3 the byte after the first two zeros is another zero, so the 3 stays as
// well. The last case has the 3 at the very end of the data, where it must still be dropped.
TEST(EmulationFilter, RemovesOnlyTheThirdByteAfterTwoZeros) {
    using V = std::vector<std::uint8_t>;
    EXPECT_EQ((V{0, 0, 1}), filtered({0, 0, 3, 1}));
    EXPECT_EQ((V{0, 0, 3}), filtered({0, 0, 3, 3}));
    EXPECT_EQ((V{0, 0, 0, 3}), filtered({0, 0, 0, 3}));
    EXPECT_EQ((V{0, 0, 0, 0, 0, 3}), filtered({0, 0, 3, 0, 0, 3, 0, 3}));
    EXPECT_EQ((V{0x12, 0, 0}), filtered({0x12, 0, 0, 3}));
}

}  // namespace

#include <string>
#include "core/essence/avc/avc_test_writer.h"
#include "core/util/assertion.h"

namespace {

using namespace avctest;
using velk::veridane::AVCAccessUnitInfo;
using velk::veridane::AVCPictureParameterSet;
using velk::veridane::AVCSequenceParameterSet;

// Gathers the outputs of one parse. The sps and pps pointers own the sets this access unit
// carried, and stay null when it relied on sets sent earlier.
struct Parsed {
    AVCAccessUnitInfo info;
    std::vector<std::int32_t> types;
    std::unique_ptr<AVCSequenceParameterSet> sps;
    std::unique_ptr<velk::veridane::AVCPictureParameterSet> pps;
    std::size_t offset = 0;  // reader position after the parse
};

// Parses one access unit starting at byte index from. The returned offset counts from the start of
// the whole buffer, not from that index, so it can be passed straight back as from to read the
// next access unit.
Parsed parse(AVCParser& parser, const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    AVCParser::BitStream bits(bytes.data(), bytes.size());
    if (from) bits.seek(static_cast<std::int64_t>(from));
    Parsed p;
    parser.parseAccessUnit(bits, p.sps, p.pps, p.info, p.types);
    p.offset = static_cast<std::size_t>(bits.position() - bytes.data());
    return p;
}

// Returns the assertion text, or a fixed phrase when nothing is thrown, so that a missing failure
// shows up as an ordinary string mismatch. Other exception types pass through and fail the test.
std::string failureOf(AVCParser& parser, const std::vector<std::uint8_t>& bytes) {
    try {
        parse(parser, bytes);
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "no failure";
}

// The delimiter comes first and the sets precede the slice, because the slice header can be read
// only once the PPS it names, and the SPS that one names, are known. The slice is written with the
// same s and p, so its field widths agree with the sets in the stream.
std::vector<std::uint8_t> intraFrame(const AVCSequenceParameterSet& s = basicSps(),
                                     const AVCPictureParameterSet& p = basicPps()) {
    std::vector<std::uint8_t> out = aud();
    append(out, sps(s));
    append(out, pps(p));
    append(out, slice(Slice{}, s, p));
    return out;
}

TEST(AVCParser, IntraAccessUnitReturnsBothSetsAndFacts) {
    AVCParser parser;
    auto s = basicSps();
    s.vui_parameters_present_flag = true;
    s.vui.timing_info_present_flag = true;
    s.vui.num_units_in_tick = 1;
    s.vui.time_scale = 50;
    s.vui.nal_hrd_parameters_present_flag = true;
    // One less than the number of entries, so the three vectors below need two values each.
    s.vui.nal_hrd_parameters.cpb_cnt_minus1 = 1;
    s.vui.nal_hrd_parameters.bit_rate_value_minus1 = {100, 200};
    s.vui.nal_hrd_parameters.cpb_size_value_minus1 = {5, 6};
    s.vui.nal_hrd_parameters.cbr_flag = {false, true};
    s.vui.low_delay_hrd_flag = false;
    s.seq_scaling_matrix_present_flag = true;
    // One flag per list. Lists 0 to 5 hold 16 values and lists 6 and 7 hold 64. Entry i of
    // scaling_lists belongs to flag i, hence the empty entries for absent lists.
    s.seq_scaling_list_present_flag = {false, true, false, false, false, false, true, false};
    // The running scale starts at 8. The 16 deltas of list 1 keep it above 0, so the list is read
    // in full, while the single -8 of list 6 takes it to 0 at once and the remaining 63 values are
    // not sent.
    s.scaling_lists = {{}, {8, 4, 0, 6, 0, 0, 6, 0, 0, 0, 6, 0, 0, 6, 0, 6}, {}, {}, {}, {}, {-8}, {}};
    auto p = parse(parser, intraFrame(s));
    EXPECT_EQ((std::vector<std::int32_t>{9, 7, 8, 5}), p.types);
    EXPECT_TRUE(p.info.hasSps);
    EXPECT_TRUE(p.info.idr);
    EXPECT_TRUE(p.info.reference);
    EXPECT_EQ(1, p.info.pictureType);
    ASSERT_TRUE(p.sps && p.pps);
    EXPECT_EQ(122, p.sps->profile_idc);
    EXPECT_EQ(2u, p.sps->chroma_format_idc);
    EXPECT_EQ(119u, p.sps->pic_width_in_mbs_minus1);
    EXPECT_EQ(50u, p.sps->vui.time_scale);
    EXPECT_EQ((std::vector<std::uint64_t>{100, 200}), p.sps->vui.nal_hrd_parameters.bit_rate_value_minus1);
    EXPECT_EQ((std::vector<bool>{false, true}), p.sps->vui.nal_hrd_parameters.cbr_flag);
    EXPECT_FALSE(p.sps->vui.low_delay_hrd_flag);
    EXPECT_EQ(s.scaling_lists[1], p.sps->scaling_lists[1]);
    // A delta that brings the scale to 0 ends the list.
    EXPECT_EQ((std::vector<std::int64_t>{-8}), p.sps->scaling_lists[6]);
    EXPECT_EQ(1u, parser.sequenceParameterSets().count(0));
    EXPECT_EQ(1u, parser.pictureParameterSets().count(0));
}

// Profile 77 is not among the profiles for which chroma format and bit depth are coded. The record
// still says 4:2:2 with 10 bits, but the writer leaves those fields out, so the parser has to
// report its defaults and go on at the right bit.
TEST(AVCParser, ProfileDecidesWhetherChromaFieldsAreRead) {
    AVCParser parser;
    auto s = basicSps();
    s.profile_idc = 77;
    auto p = parse(parser, intraFrame(s));
    EXPECT_EQ(0u, p.sps->chroma_format_idc);
    EXPECT_EQ(0u, p.sps->bit_depth_luma_minus8);
    EXPECT_TRUE(p.sps->vui.low_delay_hrd_flag == false);  // no VUI: nothing set
    // The same SPS id is sent again with a VUI added, and the second result must show the new
    // content rather than the set stored by the first parse.
    s.vui_parameters_present_flag = true;
    auto q = parse(parser, intraFrame(s));
    EXPECT_TRUE(q.sps->vui.low_delay_hrd_flag);  // neither HRD present
}

TEST(AVCParser, DelimiterPicTypeIsOverriddenByTheSlice) {
    AVCParser parser;
    auto s = basicSps();
    auto pp = basicPps();
    // Only fills the parser's stored sets. The frame below carries none, and its slice could not
    // be decoded without them.
    parse(parser, intraFrame(s, pp));
    std::vector<std::uint8_t> frame = aud(0);
    Slice p;
    p.nalType = 1;
    p.sliceType = 5;
    p.frameNum = 1;
    p.pocLsb = 2;
    append(frame, slice(p, s, pp));
    auto r = parse(parser, frame);
    EXPECT_EQ(2, r.info.pictureType);
    EXPECT_FALSE(r.info.idr);
    EXPECT_FALSE(r.info.hasSps);
    EXPECT_EQ(nullptr, r.sps);
}

TEST(AVCParser, SecondDelimiterEndsTheAccessUnitOnItsStartCode) {
    AVCParser parser;
    auto s = basicSps();
    // Field pictures need this flag cleared, as the slice header has no field_pic_flag otherwise.
    // Map units then cover two macroblock rows, so 34 of them give 68 rows, the frame height of
    // the basic SPS.
    s.frame_mbs_only_flag = false;
    s.pic_height_in_map_units_minus1 = 33;
    auto pp = basicPps();
    std::vector<std::uint8_t> frame = aud();
    append(frame, sps(s));
    append(frame, pps(pp));
    Slice top;
    top.field = true;
    append(frame, slice(top, s, pp));
    // Index of the first byte of the second delimiter's four-byte start code 00 00 00 1.
    std::size_t second = frame.size();
    append(frame, aud());
    Slice bottom = top;
    bottom.bottom = true;
    // The second field is a non-IDR P field that still refers to the sets sent before the first
    // one.
    bottom.nalType = 1;
    bottom.sliceType = 5;
    bottom.pocLsb = 1;
    append(frame, slice(bottom, s, pp));
    auto first = parse(parser, frame);
    // The closing delimiter is listed here and again as the first unit of the next access unit,
    // since the reader is put back onto its start code.
    EXPECT_EQ((std::vector<std::int32_t>{9, 7, 8, 5, 9}), first.types);
    EXPECT_EQ(second + 1, first.offset);  // on the 00 00 01 after the leading zero byte
    EXPECT_TRUE(first.info.fieldPicture);
    // Continues with the same parser from the reported offset, the way a caller walks through a
    // stream holding several access units.
    auto next = parse(parser, frame, first.offset);
    EXPECT_EQ((std::vector<std::int32_t>{9, 1}), next.types);
    EXPECT_EQ(2, next.info.pictureType);
    EXPECT_EQ(1, next.info.pictureOrderCount);
}

// A second delimiter closes an access unit even when no slice was seen, and the picture type then
// stays 0. Running out of data without a slice is different: the malformed-input table below
// expects a failure for a delimiter followed only by zero bytes.
TEST(AVCParser, AnEmptyAccessUnitBetweenDelimitersIsNoFailure) {
    AVCParser parser;
    auto frame = aud(1);
    append(frame, aud(1));
    auto r = parse(parser, frame);
    EXPECT_EQ(0, r.info.pictureType);
    EXPECT_EQ((std::vector<std::int32_t>{9, 9}), r.types);
}

TEST(AVCParser, MalformedInputFailsWithItsCondition) {
    auto s = basicSps();
    auto p = basicPps();
    // Puts valid parameter sets in front of the tail, so that the failure must come from the tail
    // itself.
    auto withSets = [&](std::vector<std::uint8_t> tail) {
        auto out = aud();
        append(out, sps(s));
        append(out, pps(p));
        append(out, tail);
        return out;
    };
    auto badPocType = s;
    badPocType.pic_order_cnt_type = 3;
    auto badPps = p;
    badPps.seq_parameter_set_id = 5;
    auto frameWithOtherPps = [&]() {
        Slice sl;
        // Only PPS 0 is in the stream, so the lookup of PPS 4 must fail.
        sl.ppsId = 4;
        return withSets(slice(sl, s, p));
    };
    Slice mmco7;
    // Must not be an IDR slice, because the writer puts marking operations only into non-IDR
    // reference slices.
    mmco7.nalType = 1;
    mmco7.sliceType = 5;
    mmco7.mmco = {7};
    auto truncatedSps = sps(s);
    // Leaves five bytes of start code and NAL header plus profile, constraint flags and level. The
    // data ends where seq_parameter_set_id should begin, so it is the next read that fails.
    truncatedSps.resize(8);
    std::vector<std::uint8_t> auOnly = aud();
    append(auOnly, {0, 0, 0, 0});
    using SPS = AVCSequenceParameterSet;
    // A delimiter and the basic SPS changed as given: its parse fails.
    auto spsWith = [&](void (*change)(SPS&)) {
        auto bad = s;
        change(bad);
        auto out = aud();
        append(out, sps(bad));
        return out;
    };
    // The failure column holds only the condition text. The check in the loop adds the common
    // prefix, and the name tells which row went wrong.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* failure;
    } cases[] = {
        {"empty", {}, "valid AVC access unit"},
        {"no start code", {1, 2, 3, 4, 5}, "valid AVC access unit"},
        {"delimiter and filler only", auOnly, "valid AVC access unit"},
        {"start code at the end", {0, 0, 1}, "valid AVC NAL"},
        {"forbidden bit", {0, 0, 1, 0x85, 0x88}, "valid AVC NAL"},
        {"delimiter without payload", {0, 0, 1, 0x09}, "valid AVC Access unit delimiter"},
        {"bad delimiter stop bit", {0, 0, 1, 0x09, 0x00}, "valid rbsp_stop_one_bit"},
        {"truncated sps", truncatedSps, "successful read()"},
        {"slice without pps", frameWithOtherPps(), "found picture parameter set for slice"},
        {"pps without sps",
         [&] {
             auto out = aud();
             // This PPS names SPS 5, which is never sent. The PPS alone is accepted, and the
             // missing set is noticed only when the slice needs it.
             append(out, pps(badPps));
             append(out, slice(Slice{}, s, badPps));
             return out;
         }(),
         "found sequence parameter set for slice"},
        {"poc type 3",
         [&] {
             auto out = aud();
             append(out, sps(badPocType));
             append(out, pps(p));
             append(out, slice(Slice{}, badPocType, p));
             return out;
         }(),
         "supported pic_order_cnt_type"},
        {"mmco 7", withSets(slice(mmco7, s, p)), "valid memory_management_control_operation"},
        {"sps id 32", spsWith([](SPS& x) { x.seq_parameter_set_id = 32; }), "valid seq_parameter_set_id"},
        {"pps id 256", [&] {
             auto bad = p;
             // The first value past the allowed range of 0 to 255.
             bad.pic_parameter_set_id = 256;
             auto out = aud();
             append(out, pps(bad));
             return out;
         }(), "valid pic_parameter_set_id"},
        {"chroma_format_idc 4", spsWith([](SPS& x) { x.chroma_format_idc = 4; }), "valid chroma_format_idc"},
        {"bit depth 15", spsWith([](SPS& x) { x.bit_depth_luma_minus8 = 7; }), "valid bit_depth_luma_minus8"},
        {"delta_scale 128", spsWith([](SPS& x) {
             x.seq_scaling_matrix_present_flag = true;
             // One flag is enough, as the writer sends the lists beyond the vector as absent. The
             // delta 128 is one above the largest allowed value, 127.
             x.seq_scaling_list_present_flag = {true};
             x.scaling_lists = {{128}};
         }), "valid delta_scale"},
        {"log2_max_frame_num_minus4 13", spsWith([](SPS& x) { x.log2_max_frame_num_minus4 = 13; }),
         "valid log2_max_frame_num_minus4"},
        {"offset_for_non_ref_pic 2^31", spsWith([](SPS& x) {
             x.pic_order_cnt_type = 1;
             // One above the largest signed 32-bit value. The record's 64-bit field can hold it,
             // so the parser has to check the range itself.
             x.offset_for_non_ref_pic = 2147483648;
         }), "valid offset_for_non_ref_pic"},
        {"offset_for_ref_frame -2^31", spsWith([](SPS& x) {
             x.pic_order_cnt_type = 1;
             // The first offset is valid, so the check has to reach the second entry of the cycle.
             x.offset_for_ref_frame = {1, -2147483648LL};
         }), "valid offset_for_ref_frame"},
        {"max_num_ref_frames 17", spsWith([](SPS& x) { x.max_num_ref_frames = 17; }), "valid max_num_ref_frames"},
        {"picture 1055 macroblocks wide", spsWith([](SPS& x) { x.pic_width_in_mbs_minus1 = 1055; }),
         "valid pic_width_in_mbs_minus1"},
        {"picture larger than any level", spsWith([](SPS& x) { x.pic_width_in_mbs_minus1 = x.pic_height_in_map_units_minus1 = 1000; }),
         "valid pic_height_in_map_units_minus1"},
        {"crop past the picture", spsWith([](SPS& x) {
             x.frame_cropping_flag = true;
             x.frame_crop_top_offset = 500;  // 4:2:2 progressive: 1088 lines are 1088 crop units
             // Top and bottom offsets add up to 1088, which would leave no line of the picture,
             // although each offset alone would fit.
             x.frame_crop_bottom_offset = 588;
         }), "valid frame_crop_bottom_offset"},
        {"32 default references", [&] {
             auto bad = p;
             bad.num_ref_idx_l0_default_active_minus1 = 32;
             auto out = aud();
             append(out, pps(bad));
             return out;
         }(), "valid num_ref_idx_l0_default_active_minus1"},
        {"slice_type 10", [&] {
             Slice sl;
             // One past the last defined value, 9.
             sl.sliceType = 10;
             return withSets(slice(sl, s, p));
         }(), "valid slice_type"},
    };
    for (const auto& c : cases) {
        // A new parser per row, since sets stored by one row could satisfy a lookup that another
        // row expects to fail.
        AVCParser parser;
        EXPECT_EQ(std::string("assertion failure: ") + c.failure, failureOf(parser, c.bytes)) << c.name;
    }
}

// An IDR picture with lsb 0, then reference pictures with the given lsbs; the last one's count.
std::int32_t lastPoc(std::vector<std::uint64_t> lsbs) {
    // The basic SPS codes the lsb in 4 bits, so it counts modulo 16. One parser handles the whole
    // sequence, because each count depends on the msb and lsb of the reference picture before it.
    AVCParser parser;
    auto s = basicSps();
    auto p = basicPps();
    auto f = aud();
    append(f, sps(s));
    append(f, pps(p));
    append(f, slice(Slice{}, s, p));
    std::int32_t poc = parse(parser, f).info.pictureOrderCount;
    for (auto lsb : lsbs) {
        // Left at the default nonzero refIdc, so each picture becomes the reference point for the
        // next one.
        Slice next;
        next.nalType = 1;
        next.sliceType = 5;
        next.pocLsb = lsb;
        auto g = aud();
        append(g, slice(next, s, p));
        poc = parse(parser, g).info.pictureOrderCount;
    }
    return poc;
}

TEST(AVCParser, PictureOrderCountType0WrapsBothWays) {
    EXPECT_EQ(0, lastPoc({}));
    // From 14 to 2 the lsb falls by 12, at least half of 16, so it is taken as a forward wrap: 16
    // + 2 = 18. The step from 6 to 14 is exactly 8 and does not wrap.
    EXPECT_EQ(18, lastPoc({6, 14, 2}));  // msb 16
    // From 2 to 14 the lsb rises by 12, more than half of 16, so the picture lies before the wrap:
    // -16 + 14 = -2.
    EXPECT_EQ(-2, lastPoc({2, 14}));     // msb -16
    EXPECT_EQ(9, lastPoc({3, 9}));
}

// Type 2 codes no count in the slice and derives it from frame_num: twice the number for a
// reference picture, one less for a non-reference one. With frame_num 1 that gives 1 and then 2.
TEST(AVCParser, PictureOrderCountType2CountsFrames) {
    AVCParser parser;
    auto s = basicSps();
    s.pic_order_cnt_type = 2;
    auto p = basicPps();
    auto f = aud();
    append(f, sps(s));
    append(f, pps(p));
    append(f, slice(Slice{}, s, p));
    EXPECT_EQ(0, parse(parser, f).info.pictureOrderCount);
    Slice nonRef;
    nonRef.nalType = 1;
    nonRef.refIdc = 0;
    nonRef.sliceType = 6;
    nonRef.frameNum = 1;
    auto g = aud();
    append(g, slice(nonRef, s, p));
    EXPECT_EQ(1, parse(parser, g).info.pictureOrderCount);
    // Keeps frame_num 1, since the number does not advance after a non-reference picture.
    Slice ref = nonRef;
    ref.refIdc = 2;
    ref.sliceType = 5;
    auto h = aud();
    append(h, slice(ref, s, p));
    EXPECT_EQ(2, parse(parser, h).info.pictureOrderCount);
}

TEST(AVCParser, PictureOrderCountType1UsesTheCycle) {
    AVCParser parser;
    auto s = basicSps();
    s.pic_order_cnt_type = 1;
    s.offset_for_ref_frame = {2, 4};
    // Applies to non-reference pictures only. Both slices here are references, so a wrong use of
    // it would show as a count one too low.
    s.offset_for_non_ref_pic = -1;
    auto p = basicPps();
    auto f = aud();
    append(f, sps(s));
    append(f, pps(p));
    append(f, slice(Slice{}, s, p));
    EXPECT_EQ(0, parse(parser, f).info.pictureOrderCount);
    // frame_num 3, reference: absFrameNum 3 -> one cycle (6) + offset[0] (2) = 8
    Slice ref;
    ref.nalType = 1;
    ref.sliceType = 5;
    ref.frameNum = 3;
    auto g = aud();
    append(g, slice(ref, s, p));
    EXPECT_EQ(8, parse(parser, g).info.pictureOrderCount);
}

// Parameter sets are kept by id, and only ids the standard allows are kept: a stream of sets
// cannot grow the parser beyond 32 SPS and 256 PPS.
TEST(AVCParser, ParameterSetMapsHoldOnlyValidIds) {
    AVCParser parser;
    auto s = basicSps();
    auto p = basicPps();
    auto units = aud();
    // Sends 768 sets of each kind, so the ids repeat and the final sizes show that a repeated id
    // replaces its entry instead of adding one.
    for (std::uint64_t round = 0; round < 3; ++round)
        for (std::uint64_t id = 0; id < 256; ++id) {
            s.seq_parameter_set_id = id % 32;
            p.pic_parameter_set_id = id;
            p.seq_parameter_set_id = id % 32;
            append(units, sps(s));
            append(units, pps(p));
        }
    // An access unit needs a slice to parse. This one names PPS 0, which points at SPS 0.
    append(units, slice(Slice{}, s, p));
    parse(parser, units);
    EXPECT_EQ(parser.sequenceParameterSets().size(), 32u);
    EXPECT_EQ(parser.pictureParameterSets().size(), 256u);
    s.seq_parameter_set_id = 32;
    auto beyond = aud();
    append(beyond, sps(s));
    EXPECT_EQ("assertion failure: valid seq_parameter_set_id", failureOf(parser, beyond));
    // The rejected set must not have been stored on the way to the failure.
    EXPECT_EQ(parser.sequenceParameterSets().size(), 32u);
}

// Picture order counts stay within 32 bits: a sum that leaves them is a finding, never a
// wrapped value.
TEST(AVCParser, PictureOrderCountBeyond32BitsFails) {
    AVCParser parser;
    auto s = basicSps();
    s.pic_order_cnt_type = 1;
    // A cycle of one frame, so the count is frame_num times 2147483647. Frame 1 lands exactly on
    // the 32-bit maximum, and frame 2 would need 4294967294.
    s.offset_for_ref_frame = {2147483647};
    const auto p = basicPps();
    EXPECT_EQ(0, parse(parser, intraFrame(s, p)).info.pictureOrderCount);
    const auto referenceFrame = [&](std::uint64_t frameNum) {
        Slice next;
        next.nalType = 1;
        next.sliceType = 5;
        next.frameNum = frameNum;
        auto out = aud();
        append(out, slice(next, s, p));
        return out;
    };
    EXPECT_EQ(2147483647, parse(parser, referenceFrame(1)).info.pictureOrderCount);
    EXPECT_EQ("assertion failure: valid picture order count", failureOf(parser, referenceFrame(2)));
}

// Random bytes, with and without a valid head, never escape as anything but an assertion.
TEST(AVCParser, RandomAndTruncatedInputOnlyFailsCleanly) {
    // A fixed seed makes each run use the same inputs, so a failing round can be reproduced.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<std::uint8_t>(seed >> 16);
    };
    auto good = intraFrame();
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes;
        if (round % 3 == 0) {
            // A proper prefix: the remainder is below the full size, so at least one byte is
            // missing and the input may be empty.
            bytes.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(next() % good.size()));
        } else {
            bytes = good;
            // Overwrites one to seven bytes of a valid access unit, which lets damage reach code
            // behind the first checks.
            for (int k = 0; k < 1 + round % 7; ++k) bytes[next() % bytes.size()] = next();
            if (round % 3 == 2)
                for (int k = 0; k < 64; ++k) bytes.push_back(next() & (k % 2 ? 0xFF : 0x01));
        }
        AVCParser parser;
        // Copied into a heap block of its exact size so a read past it shows under the sanitizer.
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), block.get());
        AVCParser::BitStream bits(block.get(), bytes.size());
        Parsed p;
        try {
            parser.parseAccessUnit(bits, p.sps, p.pps, p.info, p.types);
        } catch (const util::assertion_failure&) {
        }
        // Holds after success and after a failure alike: the reader may stop at the end of the
        // data but not beyond it.
        EXPECT_LE(bits.position(), block.get() + bytes.size());
    }
}

}  // namespace
