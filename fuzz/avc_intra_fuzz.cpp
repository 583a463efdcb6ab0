// The AVC-Intra class rules over values a descriptor and a stream could give: the input is read
// as edit rate, bit rate, picture size, scan, profile, constraint flags and class (big-endian,
// missing bytes zero). A combination without an entry is a finding, never a fault.
#include <exception>
#include "core/essence/avc/avc_intra.h"

namespace {

struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t take(unsigned bytes) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            value = value << 8 | (size ? *data : 0);
            if (size) ++data, --size;
        }
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk::veridane;
    Cursor in{data, size};
    truv::MXFRational rate;
    rate.numerator = static_cast<std::int32_t>(in.take(4));
    rate.denominator = static_cast<std::int32_t>(in.take(4));
    const std::uint32_t bitRate = in.take(4);
    PictureSize picture;
    picture.width = in.take(4);
    picture.height = in.take(4);
    const bool progressive = in.take(1) & 1;
    const auto profile = static_cast<std::uint8_t>(in.take(1));
    const auto constraints = static_cast<std::uint8_t>(in.take(1));
    const auto avcClass = static_cast<std::uint8_t>(in.take(1));
    try {
        avcIntraClass(rate, bitRate, picture, progressive);
        expectedAvcIntraFrameSize(avcClass, progressive, picture, rate);
        rateCeiling(rate);
        expectedAvcEssenceCoding(profile, constraints, picture, progressive, rate, bitRate);
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
