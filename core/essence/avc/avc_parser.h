#pragma once
// Reads the NAL units of one AVC access unit from an element in memory: parameter sets (with VUI
// and HRD), slice headers, picture type and picture order count. Headers only, in place.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "core/essence/avc/avc_records.h"
#include "core/util/bit_stream.h"

namespace velk {
namespace veridane {

class AVCParser {
public:
    // Removes emulation-prevention bytes (00 00 03) as the bits are read.
    struct emulation_bit_stream_filter {
        std::uint64_t zeroRun = 0;
        bool enabled = true;

        std::size_t fetch(util::byte_bit_stream_base::stream_impl& source, std::uint8_t* dst, std::size_t n);
        void reset() { zeroRun = 0; }
    };
    using BitStream = util::byte_bit_stream<emulation_bit_stream_filter>;

    // Fills info (all but its two pointers, which the caller sets from the slots) and the list of
    // nal_unit_type values in order; the slots receive the last SPS and PPS of the access unit.
    // Malformed or truncated input throws util::assertion_failure.
    void parseAccessUnit(BitStream& bits, std::unique_ptr<AVCSequenceParameterSet>& sps,
                         std::unique_ptr<AVCPictureParameterSet>& pps, AVCAccessUnitInfo& info,
                         std::vector<std::int32_t>& nalTypes);

    const std::map<std::uint64_t, AVCSequenceParameterSet>& sequenceParameterSets() const { return m_sps; }
    const std::map<std::uint64_t, AVCPictureParameterSet>& pictureParameterSets() const { return m_pps; }

    struct SliceHeader {
        std::uint8_t slice_type = 0;
        std::uint64_t pic_parameter_set_id = 0;
        const AVCSequenceParameterSet* sps = nullptr;
        const AVCPictureParameterSet* pps = nullptr;
        std::uint64_t frame_num = 0;
        bool field_pic_flag = false;
        bool bottom_field_flag = false;
        std::uint64_t pic_order_cnt_lsb = 0;
        std::int64_t delta_pic_order_cnt_bottom = 0;
        std::int64_t delta_pic_order_cnt[2] = {0, 0};
        bool mmco5 = false;
    };

private:
    void parseSlice(BitStream& bits, std::uint8_t nalRefIdc, bool idr, SliceHeader& slice);
    std::int32_t pictureOrderCount(const SliceHeader& slice, bool idr, bool reference);

    std::map<std::uint64_t, AVCSequenceParameterSet> m_sps;
    std::map<std::uint64_t, AVCPictureParameterSet> m_pps;
    std::uint64_t m_prevPicOrderCntLsb = 0;
    std::int64_t m_prevPicOrderCntMsb = 0;
    std::uint64_t m_prevFrameNum = 0;
    std::int64_t m_prevFrameNumOffset = 0;
};

// The syntax structures on their own (also used by tests).
void parseSequenceParameterSet(AVCParser::BitStream& bits, AVCSequenceParameterSet& sps);
void parsePictureParameterSet(AVCParser::BitStream& bits, AVCPictureParameterSet& pps);

}  // namespace veridane
}  // namespace velk
