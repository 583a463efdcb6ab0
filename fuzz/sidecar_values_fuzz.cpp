// The conversions of side-file attribute and element text to values: the first byte picks the
// parser, the rest is its text. They report damage as exceptions the readers turn into findings.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include "core/companion/nrt_validator.h"
#include "core/companion/umid_text.h"
#include "fuzz/fuzz_support.h"
#include "core/sidecar/date_time.h"
#include "core/sidecar/smpte_timecode.h"
#include "core/sidecar/value_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbra;
    if (size == 0) return 0;
    const std::string text = fuzzsupport::textOf(data + 1, size - 1);
    try {
        switch (data[0] % 16) {
        case 0: parseNrtBoolean(text); break;
        case 1: parseTargetMaterialStatus(text, (data[0] & 0x10) != 0); break;
        case 2: parseChangeStatus(text); break;
        case 3: parseKlvPacketStatus(text); break;
        case 4: parseUint32(text); break;
        case 5: parseUint16(text); break;
        case 6: parseSamplingRate(text); break;
        case 7: parseHexData(text, classicNumericLocale()); break;
        case 8: parseNrtDateTime(text); break;
        case 9: smptetimecode::parseType(text); break;
        case 10: smptetimecode::parse(text); break;
        case 11: parseBasicUmid(text); break;
        case 12:
            if (isUmidUrn(text)) parseUmidUrn(text);
            break;
        case 13: {
            qarinlib::istringstream_classic in(text);
            truv::UMID umid;
            in >> umid;
            break;
        }
        case 14: {
            qarinlib::istringstream_classic in(text);
            DateTime value;
            in >> value;
            break;
        }
        case 15: {
            // An LTC word and an edit rate, as the frame checks format them.
            std::uint8_t word[4] = {};
            truv::MXFRational rate;
            std::memcpy(word, text.data(), std::min<std::size_t>(4, text.size()));
            if (text.size() >= 12) {
                std::memcpy(&rate.numerator, text.data() + 4, 4);
                std::memcpy(&rate.denominator, text.data() + 8, 4);
            }
            formatTimecodeText(word, rate);
            break;
        }
        }
    } catch (const std::exception&) {
        // A finding in a check.
    }
    return 0;
}
