// The frame parsers of the codecs the format rules refuse before a full read (DV, VC-3, ProRes,
// RAW, V-RAL, MPEG-4 studio profile), driven through their validators' per-frame check as the
// essence read drives them. Input: a byte that picks the codec (its high bits the ProRes flavour
// and field order), a 24-bit length the element is padded to with zeros (at most 4 MiB, which
// holds the largest fixed frame size; so those sizes are within reach of small inputs), then the
// element.
#include <algorithm>
#include <exception>
#include <vector>
#include "core/essence/dv/dv_stream_validator.h"
#include "core/essence/prores/prores_bitstream_validator.h"
#include "core/essence/qrlm/qrlm_bitstream_validator.h"
#include "core/essence/raw/raw_bitstream_validator.h"
#include "core/essence/vc3/vc3_bitstream_validator.h"
#include "core/essence/vral/vral_bitstream_validator.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace velk::veridane;

// The per-frame check, opened for a direct call.
template <class Validator>
class Opened : public Validator {
public:
    template <class... Args>
    explicit Opened(Args... args) : Validator(args...) {}
    using Validator::checkFrame;
};

template <class Validator>
void checkFrames(Validator& validator, truv::ErrorHandler* sink, const std::vector<std::uint8_t>& element) {
    validator.setErrorHandler(sink);
    validator.checkFrame(element.data(), element.size());
    validator.checkFrame(element.data(), element.size());  // the second frame meets what the first left
}

template <class Validator>
void checkFrames(truv::ErrorHandler* sink, const std::vector<std::uint8_t>& element) {
    Opened<Validator> validator(nullptr, nullptr, nullptr);
    checkFrames(validator, sink, element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t selector = data[0];
    const std::size_t padded =
        std::min<std::size_t>(std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | data[3], 4u << 20);
    std::vector<std::uint8_t> element(data + 4, data + size);
    if (element.size() < padded) element.resize(padded, 0);

    fuzzsupport::SilentErrorHandler sink;
    try {
        switch (selector % 6) {
        case 0: {
            DVStreamValidator validator(nullptr, nullptr, nullptr, nullptr);
            validator.setErrorHandler(&sink);
            validator.checkElement(element.data(), element.size());
            break;
        }
        case 1: checkFrames<VC3BitstreamValidator>(&sink, element); break;
        case 2: {
            Opened<ProResBitstreamValidator> validator(nullptr, nullptr, nullptr);
            const std::uint32_t flavours[] = {fourcc::apco, fourcc::apcs, fourcc::apcn,
                                              fourcc::apch, fourcc::ap4h, fourcc::ap4x};
            const std::int32_t orderings[] = {0, 1, 6, 9, 14};
            validator.setFourCC(flavours[(selector >> 3) % 6]);
            validator.setFieldOrdering(orderings[(selector >> 6) % 5]);
            validator.setPictureSize(1920, 1080);
            validator.setColourParameters(1, 1, 1);
            checkFrames(validator, &sink, element);
            break;
        }
        case 3: checkFrames<RAWBitstreamValidator>(&sink, element); break;
        case 4: checkFrames<VRALBitstreamValidator>(&sink, element); break;
        case 5: checkFrames<QrLmBitstreamValidator>(&sink, element); break;
        }
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
