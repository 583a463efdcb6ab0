/*
 * Walks one picture element from start code to start code and turns the headers it meets into an
 * MPEG2FrameInfo. parseMPEG2Frame drives the loop: nextStartCode finds a code, the bit reader is
 * moved just behind it, and the helper for that code reads its fields strictly in bitstream order,
 * so each read sets the position for the next. The extension helpers need their header to have
 * come first, and SequenceHeaderState carries values between the two. A broken syntax rule throws
 * out of the whole call, so no partly filled result is returned.
 */
#include "core/essence/mpeg2/mpeg2_parser.h"

#include <cstring>
#include <limits>
#include "core/util/assertion.h"
#include "core/util/bit_stream.h"
#include "core/util/start_code.h"

namespace velk {
namespace veridane {

namespace {

using Bits = util::plain_bit_stream;

// A read that runs off the element is not reported here; checkRead tests the stream once, at the
// end of each header.
template <class T>
T field(Bits& in, std::uint8_t bits) {
    T value = 0;
    in.read(value, bits);
    return value;
}

bool flag(Bits& in) { return field<std::uint8_t>(in, 1) != 0; }

void checkRead(const Bits& in) { util::assert_true(in.good(), "successful read()"); }

truv::MXFRational frameRateOf(std::uint8_t code) {
    static const truv::MXFRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                              {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    util::assert_true(code != 0, "valid frame_rate_code");
    // Codes 1 to 8 index the table from zero, so 3 gives 25/1. Codes 9 to 15 give 0/0 instead of
    // throwing.
    return code <= 8 ? rates[code - 1] : truv::MXFRational{0, 0};
}

// What the sequence header leaves for the headers after it in the same element.
struct SequenceHeaderState {
    bool squarePixels = false;
    truv::MXFRational frameRateValue;  // frame_rate_code's rate, before any extension
};

void parseSequenceHeader(Bits& in, MPEG2FrameInfo& info, SequenceHeaderState& state) {
    MPEG2SequenceInfo& s = info.sequence;
    // A further sequence header in the element starts from the defaults again, which drops what an
    // earlier extension had added.
    s = MPEG2SequenceInfo{};
    s.present = true;
    s.width = field<std::uint16_t>(in, 12);
    s.height = field<std::uint16_t>(in, 12);
    const auto aspect = field<std::uint8_t>(in, 4);
    util::assert_true(aspect != 0, "valid aspect_ratio_information");
    state.squarePixels = aspect == 1;
    switch (aspect) {
    case 2: s.aspect_ratio = {4, 3}; break;
    case 3: s.aspect_ratio = {16, 9}; break;
    case 4: s.aspect_ratio = {221, 100}; break;
    default: s.aspect_ratio = {0, 0}; break;
    }
    s.frame_rate = state.frameRateValue = frameRateOf(field<std::uint8_t>(in, 4));
    // The field counts units of 400 bit/s: 125000 gives 50000000.
    s.bit_rate = std::uint64_t(field<std::uint32_t>(in, 18)) * 400;
    util::assert_true(flag(in), "valid marker_bit");
    s.vbv_buffer_size_value = field<std::uint16_t>(in, 10);
    util::assert_true(!flag(in), "valid constrained_parameters_flag");
    if (flag(in)) in.skip(512);  // intra quantiser matrix
    if (flag(in)) in.skip(512);  // non-intra quantiser matrix
    checkRead(in);
}

void parseSequenceExtension(Bits& in, MPEG2FrameInfo& info, const SequenceHeaderState& state) {
    MPEG2SequenceInfo& s = info.sequence;
    util::assert_true(s.present, "has sequence header");
    s.profile_and_level_indication = field<std::uint8_t>(in, 8);
    s.progressive_sequence = flag(in);
    const auto chroma = field<std::uint8_t>(in, 2);
    util::assert_true(chroma != 0, "valid chroma_format");
    s.chroma_subsampling = chroma == 1 ? std::make_pair(2u, 2u) : chroma == 2 ? std::make_pair(2u, 1u) : std::make_pair(1u, 1u);
    // The two extension bits sit above the header's 12, hence 4096 = 2^12: a header width of 3584
    // with an extension of 1 gives 7680. The bit rate works the same way above its 18 bits, with
    // 2^18 * 400 = 104857600.
    s.width += std::uint32_t(field<std::uint8_t>(in, 2)) * 4096;
    s.height += std::uint32_t(field<std::uint8_t>(in, 2)) * 4096;
    s.bit_rate += std::uint64_t(field<std::uint16_t>(in, 12)) * 104857600;
    util::assert_true(flag(in), "valid marker_bit");
    s.vbv_buffer_size_extension = field<std::uint8_t>(in, 8);
    s.low_delay = flag(in);
    const auto n = field<std::uint8_t>(in, 2);
    const auto d = field<std::uint8_t>(in, 5);
    // frame_rate = frame_rate_value * (n + 1) / (d + 1): a repeated extension replaces the rate
    // rather than scaling it again.
    const std::int64_t numerator = std::int64_t{state.frameRateValue.numerator} * (n + 1);
    const std::int64_t denominator = std::int64_t{state.frameRateValue.denominator} * (d + 1);
    util::assert_true(numerator <= std::numeric_limits<std::int32_t>::max() &&
                          denominator <= std::numeric_limits<std::int32_t>::max(),
                      "frame rate in range");
    // The fraction is stored unreduced: 25/1 with n = 1 and d = 1 becomes 50/2.
    s.frame_rate = {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)};
    checkRead(in);
}

void parsePictureCodingExtension(Bits& in, MPEG2FrameInfo& info) {
    MPEG2PictureInfo& p = info.picture;
    util::assert_true(p.present, "has picture header");
    in.skip(16);  // f_codes
    p.intra_dc_precision = field<std::uint8_t>(in, 2);
    p.picture_structure = field<std::uint8_t>(in, 2);
    p.top_field_first = flag(in);
    p.frame_pred_frame_dct = flag(in);
    in.skip(1);  // concealment_motion_vectors
    p.q_scale_type = flag(in);
    p.intra_vlc_format = flag(in);
    p.alternate_scan = flag(in);
    p.repeat_first_field = flag(in);
    in.skip(1);  // chroma_420_type
    p.progressive_frame = flag(in);
    checkRead(in);
}

void parsePictureHeader(Bits& in, MPEG2FrameInfo& info) {
    MPEG2PictureInfo& p = info.picture;
    // Every picture header resets the struct, so when an element holds two pictures, such as two
    // fields, the values of the last one remain.
    p = MPEG2PictureInfo{};
    p.present = true;
    p.temporal_reference = field<std::uint16_t>(in, 10);
    p.picture_coding_type = field<std::uint8_t>(in, 3);
    p.vbv_delay = field<std::uint16_t>(in, 16);
    checkRead(in);
}

void parseGopHeader(Bits& in, MPEG2FrameInfo& info) {
    in.skip(25);  // time_code
    info.gop.present = true;
    info.gop.closed_gop = flag(in);
    info.gop.broken_link = flag(in);
    checkRead(in);
}

// The offset just past the next 00 00 01 at or after `from`, or `length` when there is none.
std::uint64_t nextStartCode(const std::uint8_t* data, std::uint64_t length, std::uint64_t from) {
    if (from >= length) return length;
    const std::uint8_t* const end = data + length;
    const std::uint8_t* hit = util::findStartCodePrefix(data + from, end);
    // `hit` points at the first zero byte, so + 3 is the index of the code byte. A prefix in the
    // last three bytes also gives `length`, which the caller takes as nothing left to read.
    return hit == end ? length : static_cast<std::uint64_t>(hit - data) + 3;
}

}  // namespace

MPEG2FrameInfo parseMPEG2Frame(const std::uint8_t* data, std::uint64_t length) {
    MPEG2FrameInfo info;
    SequenceHeaderState state;
    Bits in(data, static_cast<std::size_t>(length));
    std::uint64_t at = 0;
    for (;;) {
        at = nextStartCode(data, length, at);
        if (at >= length) break;
        const std::uint8_t code = data[at];
        // seek() takes a distance from the current position, not an offset: with at = 3 and the
        // reader still at byte 0 it moves 4 bytes, to the byte after the code.
        in.seek(static_cast<std::int64_t>(at + 1) - (in.position() - data));
        switch (code) {
        case 0xB3: parseSequenceHeader(in, info, state); break;
        case 0xB5: {
            // All extensions share code 0xB5. The identifier is consumed here, so the helpers
            // start at bit 4 of the payload.
            const auto id = field<std::uint8_t>(in, 4);
            if (id == 1) parseSequenceExtension(in, info, state);
            else if (id == 8) parsePictureCodingExtension(in, info);
            break;
        }
        case 0xB8: parseGopHeader(in, info); break;
        case 0x00: parsePictureHeader(in, info); break;
        case 0xB7: info.sequenceEndCode = true; break;
        default: break;
        }
        // Scanning goes on at the byte after the last bit read.
        at = static_cast<std::uint64_t>(in.position() - data);
    }
    // This waits until the loop has ended because an extension may still enlarge width and height
    // after the header that set the flag.
    if (state.squarePixels && info.sequence.present)
        info.sequence.aspect_ratio = {static_cast<std::int32_t>(info.sequence.width), static_cast<std::int32_t>(info.sequence.height)};
    return info;
}

}  // namespace veridane
}  // namespace velk
