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
