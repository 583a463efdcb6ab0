/*
 * Converts attribute texts of non-real-time metadata to numeric codes and bit-rate fields, writes
 * bit rates back as text, and words the findings for values that break a limit. Names are looked
 * up in maps built on first use, and a code is the name's place in its list plus a start number,
 * so list order carries meaning. Parsers refuse a text by throwing: util::assertion_failure in
 * general, boost::bad_lexical_cast for the number of a bit rate. The length and order checks
 * report to the error handler instead, after the locator has been moved where one is passed.
 */
#include "core/companion/nrt_vocabularies.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <typeinfo>
#include <boost/lexical_cast.hpp>
#include "core/companion/umid_text.h"
#include "core/util/assertion.h"
#include "core/util/text_affixes.h"

namespace lumbra {
namespace {

using util::endsWith;
using util::startsWith;

// Codes follow list order from first: {"HD", "SD", "SIF"} with first = 1 gives 1, 2 and 3. A
// repeated name would keep its earlier code, because emplace does not overwrite, yet it would
// still use up a number.
Vocabulary numbered(const std::vector<std::string>& names, std::uint32_t first) {
    Vocabulary vocabulary;
    for (const std::string& name : names) vocabulary.emplace(name, first++);
    return vocabulary;
}

// "2" reads as 20, "5.1" as 51: ten times the channel count. Fails "valid avgRate".
std::uint16_t channelsOf(std::string text) {
    // An empty count comes from a bare "/" or ":ch". Without this check the "0" appended below
    // would turn it into a valid zero.
    util::assert_true(!text.empty(), "valid avgRate");
    // A point counts only when exactly one digit follows it. "5.10" has none in that place,
    // becomes "5.100" and is refused by the cast.
    if (text.size() > 2 && text[text.size() - 2] == '.')
        text.erase(text.size() - 2, 1);
    else
        text += "0";
    // The cast also bounds the tenfold value to 16 bits: "6553" becomes 65530 and fits, while
    // "6554" becomes 65540 and fails.
    try {
        return boost::lexical_cast<std::uint16_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        throw util::assertion_failure("valid avgRate");
    }
}

// The suffix still has its leading separator, which picks the branch. Just the field that the
// suffix names is set; the others keep their defaults, and an empty suffix changes nothing.
void readSuffix(const std::string& suffix, int form, BitRate& rate) {
    if (suffix.empty()) return;
    if (suffix[0] == '*') {
        // More than three characters means something stands between '*' and "tr". For "*4tr" the
        // size is 4, so substr(1, 1) yields "4".
        util::assert_true(endsWith(suffix, "tr") && suffix.size() > 3, "valid avgRate");
        try {
            rate.trackCount = boost::lexical_cast<std::uint16_t>(suffix.substr(1, suffix.size() - 3));
        } catch (const boost::bad_lexical_cast&) {
            throw util::assertion_failure("valid avgRate");
        }
    } else if (suffix[0] == '/' && form == audioPortBitRateForm) {
        // The same '/' has two meanings: in an audio port rate a channel count follows it, while
        // in the branch below it must be one of two fixed words.
        rate.channels = channelsOf(suffix.substr(1));
    } else if (suffix[0] == '/') {
        util::assert_true(suffix == "/tr" || suffix == "/ch", "valid avgRate");
        (suffix == "/tr" ? rate.perTrack : rate.perChannel) = true;
    } else if (suffix == ":monaural") {
        // Stored on the tenfold scale of channelsOf, so ":monaural" and ":1ch" give the same field
        // value.
        rate.channels = 10;
    } else if (suffix == ":stereo") {
        rate.channels = 20;
    } else if (suffix == ":mixed") {
        rate.mixed = true;
    } else {
        // ':' and "ch" are three characters, so size() - 3 cannot wrap once this check has passed.
        // ":5.1ch" has size 6 and yields "5.1".
        util::assert_true(suffix[0] == ':' && endsWith(suffix, "ch"), "valid avgRate");
        rate.channels = channelsOf(suffix.substr(1, suffix.size() - 3));
    }
}

// Inverse of channelsOf: 51 splits into 5 and 1 and gives "5.1", while 20 leaves no remainder and
// gives "2".
std::string channelText(std::uint16_t channels) {
    std::string text = std::to_string(channels / 10);
    if (channels % 10 != 0) text += "." + std::to_string(channels % 10);
    return text;
}

// Keeps at most three decimals and drops trailing zeros: 1.5 prints as "1.500" and ends as "1.5".
std::string numberText(float value) {
    char buffer[64];
    // The largest finite float has 39 digits before the point, so sign, point, decimals and
    // terminator still fit in 64 bytes.
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
    std::string text = buffer;
    // The fixed decimals guarantee a separator, which stops the trimming before it reaches the
    // whole number: "50.000" becomes "50." and then "50", not "5".
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Classic conventions whatever the user's number format.
float readFloat(const std::string& text) {
    qarinlib::istringstream_classic in(text);
    float value = 0;
    in >> value;
    // fail() has to be asked before peek(): a number that runs to the end of the text sets the end
    // flag, and peek() would then set the fail flag itself. The peek refuses trailing characters,
    // such as the "m" in "50m".
    if (text.empty() || in.fail() || in.peek() != std::char_traits<char>::eof())
        throw boost::bad_lexical_cast(typeid(std::string), typeid(float));
    return value;
}

// Yields 0 or 1, so callers can shift the result straight into its place.
std::uint32_t bit7(std::uint8_t byte) { return (byte >> 7) & 1u; }

// A null handler means that the finding is dropped.
void report(truv::ErrorHandler* handler, const util::uuid& id, const std::string& text) {
    if (handler) handler->error(id, text);
}

void moveTo(InputLocator* locator, std::streampos position) {
    if (locator) locator->position = position;
}

}  // namespace

// A name's index is its video codec code, so a new entry anywhere but at the end shifts the codes
// of those behind it. Even appending after "none" changes the count that the tests pin.
const std::vector<std::string>& essenceFormatNames() {
    static const std::vector<std::string> names = {
    "DV25DATA_411", "DV25DATA_420", "DLQ30", "DLQ40", "DLQ50", "SD_10",
    "MPEG2HD25CBR_1440_1080_MP@H-14", "MPEG2HD12.5CBR_1440_540_MP@H-14",
    "MPEG2HD17.5_1440_1080_MP@HL", "MPEG2HD25_1440_1080_MP@HL", "MPEG2HD35_1440_1080_MP@HL",
    "MPEG2HD8.75_1440_540_MP@HL", "MPEG2HD12.5_1440_540_MP@HL", "MPEG2HD17.5_1440_540_MP@HL",
    "MPEG2HD35_1280_720_MP@HL", "MPEG2HD35_1920_1080_MP@HL", "MPEG2HD35_1920_1080_422P@HL",
    "MPEG2HD50_1920_1080_422P@HL", "MPEG2HD50CBR_1280_720_422P@HL",
    "MPEG2HD50CBR_1920_1080_422P@HL", "MPEG2HD18.3CBR_1280_720_MP@H-14",
    "MPEG2HD18.3CBR_1280_720_MP@HL", "AVC100CBG_1280_720_H422IP@L41", "AVC100_1280_720_H422IP@L4",
    "AVC100_1280_720_H422IP@L41", "AVC50CBG_1440_1080_H10IP@L4", "AVC100CBG_1920_1080_H422IP@L41",
    "AVC100CBG_1920_1080_H422IP@L42", "AVC100_1920_1080_H422IP@L4", "AVC100_1920_1080_H422IP@L41",
    "AVC100_1920_1080_H422IP@L42", "AVC100_1920_1080_H422IP@L5", "AVC200CBG_1920_1080_H422IP@L41",
    "AVC200CBG_1920_1080_H422IP@L5", "AVCCBG_2048_1080_H422IP@L42", "AVCCBG_2048_1080_H422IP@L5",
    "AVC_2048_1080_H422IP@L42", "AVC_2048_1080_H422IP@L5", "AVCCBG_3840_2160_H422IP@L51",
    "AVCCBG_3840_2160_H422IP@L52", "AVC_3840_2160_H422IP@L51", "AVC_3840_2160_H422IP@L52",
    "AVC480CBG_3840_2160_H422IP@L51", "AVC480CBG_3840_2160_H422IP@L52",
    "AVC480_3840_2160_H422IP@L51", "AVC480_3840_2160_H422IP@L52", "AVCCBG_4096_2160_H422IP@L51",
    "AVCCBG_4096_2160_H422IP@L52", "AVC_4096_2160_H422IP@L51", "AVC_4096_2160_H422IP@L52",
    "AVC480CBG_4096_2160_H422IP@L51", "AVC480CBG_4096_2160_H422IP@L52",
    "AVC480_4096_2160_H422IP@L51", "AVC480_4096_2160_H422IP@L52", "AVC_1280_720_MP@L4",
    "AVC_1280_720_MP@L41", "AVC_1280_720_MP@L42", "AVC_1280_720_MP@L5", "AVC_1280_720_HP@L4",
    "AVC_1280_720_HP@L41", "AVC_1280_720_HP@L42", "AVC_1280_720_HP@L5", "AVC35_1280_720_H422P@L4",
    "AVC50_1280_720_H422P@L4", "AVC_1440_1080_MP@L4", "AVC_1440_1080_MP@L41",
    "AVC_1440_1080_MP@L42", "AVC_1440_1080_MP@L5", "AVC_1440_1080_HP@L4", "AVC_1440_1080_HP@L41",
    "AVC_1440_1080_HP@L42", "AVC_1440_1080_HP@L5", "AVC_1920_1080_MP@L4", "AVC_1920_1080_MP@L41",
    "AVC_1920_1080_MP@L42", "AVC_1920_1080_MP@L5", "AVC_1920_1080_MP@L51", "AVC_1920_1080_HP@L4",
    "AVC_1920_1080_HP@L41", "AVC_1920_1080_HP@L42", "AVC_1920_1080_HP@L5", "AVC_1920_1080_HP@L51",
    "AVC_1920_1080_H422P@L41", "AVC_1920_1080_H422P@L42", "AVC25_1920_1080_H422P@L41",
    "AVC35_1920_1080_H422P@L41", "AVC35_1920_1080_H422P@L42", "AVC50_1920_1080_H422P@L41",
    "AVC50_1920_1080_H422P@L42", "AVC_3840_2160_MP@L51", "AVC_3840_2160_MP@L52",
    "AVC_3840_2160_HP@L51", "AVC_3840_2160_HP@L52", "AVC100_3840_2160_H422P@L51",
    "AVC140_3840_2160_H422P@L51", "AVC200_3840_2160_H422P@L51", "AVC140_3840_2160_H422P@L52",
    "AVC200_3840_2160_H422P@L52", "AVC_Proxy_480_270_MP@L21", "AVC_Proxy_480_270_MP@L3",
    "AVC_Proxy_480_270_HP@L21", "AVC_Proxy_480_270_HP@L3", "AVC_Proxy_640_360_MP@L3",
    "AVC_Proxy_640_360_MP@L31", "AVC_Proxy_640_360_HP@L3", "AVC_Proxy_640_360_HP@L31",
    "AVC_Proxy_1280_720_MP@L31", "AVC_Proxy_1280_720_MP@L32", "AVC_Proxy_1280_720_MP@L4",
    "AVC_Proxy_1280_720_MP@L41", "AVC_Proxy_1280_720_HP@L31", "AVC_Proxy_1280_720_HP@L32",
    "AVC_Proxy_1280_720_HP@L4", "AVC_Proxy_1280_720_HP@L41", "AVC_Proxy_1920_1080_MP@L4",
    "AVC_Proxy_1920_1080_MP@L41", "AVC_Proxy_1920_1080_MP@L42", "AVC_Proxy_1920_1080_HP@L4",
    "AVC_Proxy_1920_1080_HP@L41", "AVC_Proxy_1920_1080_HP@L42", "MPEG4QrLm_Lite_1280_720_422",
    "MPEG4QrLm_SQ_1280_720_422", "MPEG4QrLm_Lite_1920_1080_422", "MPEG4QrLm_SQ_1920_1080_422",
    "MPEG4QrLm_SQ_1920_1080_444RGB", "MPEG4QrLm_HQ_1920_1080_444RGB",
    "MPEG4QrLm_HQ_1920_1080_444RGB12", "MPEG4QrLm_SQ_2048_1080_444RGB",
    "MPEG4QrLm_HQ_2048_1080_444RGB", "MPEG4QrLm_SQ_2048_1080_444XYZ",
    "MPEG4QrLm_HQ_2048_1080_444XYZ", "MPEG4QrLm_HQ_2048_1556_444RGB", "K23RAWLite_4096_2160",
    "K23RAWSQ_4096_2160", "K23RAWHQ_4096_2160", "K23RAWHFRLite_4096_2160", "K23RAWHFRSQ_4096_2160",
    "K23RAWHFRHQ_4096_2160", "K21RAWLite_2048_1080", "K21RAWSQ_2048_1080", "K21RAWHQ_2048_1080",
    "K21RAWLite_3840_2160", "K21RAWSQ_3840_2160", "K21RAWHQ_3840_2160", "K21RAWLite_4096_2160",
    "K21RAWSQ_4096_2160", "K21RAWHQ_4096_2160", "K21_V-RAL_LT_2048_1080", "K21_V-RAL_ST_2048_1080",
    "K21_V-RAL_XT_2048_1080", "K21_V-RAL_LT_3840_2160", "K21_V-RAL_ST_3840_2160",
    "K21_V-RAL_XT_3840_2160", "K21_V-RAL_LT_4096_2160", "K21_V-RAL_ST_4096_2160",
    "K21_V-RAL_XT_4096_2160", "K21_V-RAL_LT_4K_4:3_2x", "K21_V-RAL_ST_4K_4:3_2x",
    "K21_V-RAL_XT_4K_4:3_2x", "K21_V-RAL_LT_4K_4:3", "K21_V-RAL_ST_4K_4:3", "K21_V-RAL_XT_4K_4:3",
    "K21_V-RAL_LT_4K_6:5", "K21_V-RAL_ST_4K_6:5", "K21_V-RAL_XT_4K_6:5", "K21_V-RAL_LT_4K_6:5_2x",
    "K21_V-RAL_ST_4K_6:5_2x", "K21_V-RAL_XT_4K_6:5_2x", "K21_V-RAL_LT_6K_2.39:1",
    "K21_V-RAL_ST_6K_2.39:1", "K21_V-RAL_XT_6K_2.39:1", "K21_V-RAL_LT_6K_17:9",
    "K21_V-RAL_ST_6K_17:9", "K21_V-RAL_XT_6K_17:9", "K21_V-RAL_LT_6K_16:9", "K21_V-RAL_ST_6K_16:9",
    "K21_V-RAL_XT_6K_16:9", "K21_V-RAL_LT_6K_1.85:1", "K21_V-RAL_ST_6K_1.85:1",
    "K21_V-RAL_XT_6K_1.85:1", "K21_V-RAL_LT_6K_3:2", "K21_V-RAL_ST_6K_3:2", "K21_V-RAL_XT_6K_3:2",
    "WTJ5200_MM_LT_1920_1080", "WTJ5200_MM_ST_1920_1080", "WTJ5200_MM_LT_3840_2160",
    "WTJ5200_MM_ST_3840_2160", "ProRes422_1920_1080", "ProRes422_HQ_1920_1080",
    "ProRes422_LT_1920_1080", "ProRes422_Proxy_1920_1080", "ProRes422_1280_720",
    "ProRes422_HQ_1280_720", "ProRes422_LT_1280_720", "ProRes422_Proxy_1280_720",
    "ProRes4444_1920_1080", "ProRes4444_1280_720", "ProRes4444_XQ", "VC3_HIGH_1920_1080_10",
    "VC3_MEDIUM_1920_1080_8", "VC3_HIGH_1920_1080_8", "VC3_LOW_1920_1080_8",
    "VC3_MEDIUM_1280_720_10", "VC3_HIGH_1280_720_8", "VC3_MEDIUM_1280_720_8", "LM_Proxy_Video",
    "none",
    };
    return names;
}

// parseRelationKind switches on these numbers, so a change of order here must be matched by its
// case labels.
const Vocabulary& relationKinds() {
    static const Vocabulary v = numbered({"mainStream", "subStream", "backup", "original", "source",
                                          "angle", "left", "right", "center", "keyFrame"}, 1);
    return v;
}

// Starting at 1 leaves 0 for a subStream without a suffix.
const Vocabulary& subStreamKinds() {
    static const Vocabulary v = numbered({"HD", "SD", "SIF"}, 1);
    return v;
}

// Here 0 is a real code ("left"), so it cannot double as a mark for an absent value. The same
// holds for the other vocabularies numbered from 0.
const Vocabulary& angles() {
    static const Vocabulary v = numbered({"left", "right", "center"}, 0);
    return v;
}

const Vocabulary& eyes() {
    static const Vocabulary v = numbered({"left", "right", "center", "all"}, 0);
    return v;
}

const Vocabulary& recordingModeTypes() {
    static const Vocabulary v = numbered({"normal", "intervalRec", "frameRec", "slowAndQuickMotion",
                                          "speedRamp", "continuousRec"}, 0);
    return v;
}

const Vocabulary& audioCodecs() {
    static const Vocabulary v =
        numbered({"LPCM16", "LPCM24", "NonLPCM16", "NonLPCM24", "A-Law", "AAC-LC"}, 0);
    return v;
}

// Built from the name list, so the two cannot drift apart. Iterating over the map gives
// alphabetical order, not code order.
const Vocabulary& videoCodecs() {
    static const Vocabulary v = numbered(essenceFormatNames(), 0);
    return v;
}

// The match is exact: case counts and nothing is trimmed.
std::uint32_t lookupEnumValue(const std::string& text, const Vocabulary& vocabulary) {
    const auto found = vocabulary.find(text);
    util::assert_true(found != vocabulary.end(), "valid enum value");
    return found->second;
}

std::uint32_t parseVideoCodec(const std::string& text) { return lookupEnumValue(text, videoCodecs()); }
std::uint32_t parseAudioCodec(const std::string& text) { return lookupEnumValue(text, audioCodecs()); }
std::uint32_t parseAngle(const std::string& text) { return lookupEnumValue(text, angles()); }
std::uint32_t parseEye(const std::string& text) { return lookupEnumValue(text, eyes()); }
std::uint32_t parseRecordingModeType(const std::string& text) {
    return lookupEnumValue(text, recordingModeTypes());
}

// The code is the index in this list. It is not interchangeable with a video port code: "SDTI-CP"
// is 7 here and 8 in parseVideoPort.
std::uint32_t parseAudioPort(const std::string& text) {
    static const char* const ports[] = {"ANALOG", "AES-EBU", "DIRECT", "ZELBUS", "MXF",
                                        "SDI", "SDTI", "SDTI-CP", "DIGITAL-KTX", "OTHERS"};
    for (std::uint32_t i = 0; i < std::size(ports); ++i)
        if (text == ports[i]) return i;
    throw util::assertion_failure("valid AudioPort");
}

// Works like parseAudioPort on its own list, which has no "SDI".
std::uint32_t parseVideoPort(const std::string& text) {
    static const char* const ports[] = {"ANALOG-COMPONENT", "ANALOG-COMPOSITE", "DIGITAL-COMPONENT",
                                        "DIGITAL-COMPOSITE", "DIRECT", "ZELBUS", "MXF", "SDTI",
                                        "SDTI-CP", "OTHERS"};
    for (std::uint32_t i = 0; i < std::size(ports); ++i)
        if (text == ports[i]) return i;
    throw util::assertion_failure("valid VideoPort");
}

// Each descriptor pairs a parser with a type name and the address of a message id. As these are
// all addresses and constants, the descriptors are initialized before any dynamic initialization
// runs.
const VocabularyDescriptor videoCodecVocabulary{parseVideoCodec, "videoCodec", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor audioCodecVocabulary{parseAudioCodec, "audioCodec", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor angleVocabulary{parseAngle, "angle", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor eyeVocabulary{parseEye, "eye", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor recordingModeVocabulary{parseRecordingModeType, "type", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor audioPortVocabulary{parseAudioPort, "audioPortType", &E_XMLVALIDATOR_NRT_INVALID, false};
const VocabularyDescriptor videoPortVocabulary{parseVideoPort, "videoPortType", &E_XMLVALIDATOR_NRT_INVALID, false};

// Accepts 0 to 99 and sets hasNumber, so that an explicit 0 differs from no number at all.
void parseNumberSuffix(const std::string& suffix, RelationKind& kind) {
    long long number = 0;
    try {
        // A signed, wide type lets "-1" and "100" parse and then fail the range check as "valid
        // value". Text such as "X" fails here as "valid suffix". A leading plus sign is accepted.
        number = boost::lexical_cast<long long>(suffix);
    } catch (const boost::bad_lexical_cast&) {
        throw util::assertion_failure("valid suffix");
    }
    util::assert_true(number >= 0 && number <= 99, "valid value");
    kind.number = static_cast<std::uint32_t>(number);
    kind.hasNumber = true;
}

// The whole suffix must be a known name; "SD" gives 2.
void parseSubStreamSuffix(const std::string& suffix, RelationKind& kind) {
    const auto found = subStreamKinds().find(suffix);
    util::assert_true(found != subStreamKinds().end(), "valid subStream");
    kind.subStreamKind = found->second;
}

// Splits the text into a leading kind name and a suffix, and the kind decides which suffix is
// allowed. With no matching name the result keeps code 0 and nothing is thrown, so callers must
// check the code.
RelationKind parseRelationKind(const std::string& text) {
    RelationKind kind;
    for (const auto& entry : relationKinds()) {
        // No kind name is the beginning of another, so at most one entry gets past this line and
        // the loop needs no early exit. A new name that breaks this would let a later match
        // overwrite an earlier one.
        if (!startsWith(text, entry.first)) continue;
        kind.name = entry.first;
        kind.code = entry.second;
        const std::string suffix = text.substr(entry.first.size());
        switch (kind.code) {
        // subStream: the suffix is optional and must be a sub-stream kind, as in "subStreamSD".
        case 2:
            if (!suffix.empty()) parseSubStreamSuffix(suffix, kind);
            break;
        // backup, source and keyFrame: a number may follow, as in "backup7".
        case 3: case 5: case 10:
            if (!suffix.empty()) parseNumberSuffix(suffix, kind);
            break;
        // angle: the number is required. The check comes first so that a bare "angle" fails as
        // "expected suffix" and not as a bad number.
        case 6:
            util::assert_true(!suffix.empty(), "expected suffix");
            parseNumberSuffix(suffix, kind);
            break;
        // mainStream, original, left, right and center stand alone, so "left2" is refused.
        default:
            util::assert_true(suffix.empty(), "unexpected suffix");
            break;
        }
    }
    return kind;
}

// Cuts the text into number, unit and suffix. "1536kbps/5.1" as an audio port rate gives the
// suffix "/5.1", then the unit 1000, then the value 1536 and channels 51. The value stays in its
// unit and is not multiplied out.
BitRate parseBitRate(const std::string& text, int form) {
    BitRate rate;
    const char* suffixCharacters = form == audioPortBitRateForm     ? "/"
                                   : form == mediaProfileBitRateForm ? "*/:"
                                                                     : "";
    std::string rest = text;
    // Forms without suffix characters skip the search. A suffix then stays in the text, which no
    // longer ends in a unit and is refused below.
    const std::string::size_type at = *suffixCharacters ? text.find_first_of(suffixCharacters)
                                                        : std::string::npos;
    // The suffix is read before the number, so when both are bad the suffix error is the one
    // thrown.
    if (at != std::string::npos) {
        readSuffix(text.substr(at), form, rate);
        rest = text.substr(0, at);
    }
    // "bps" has to come last because the other units end in it. Tried first, it would match
    // "64kbps" and leave "64k" as the number.
    static const struct {
        const char* text;
        std::uint32_t unit;
    } units[] = {{"kbps", 1000}, {"Mbps", 1000000}, {"Gbps", 1000000000}, {"bps", 1}};
    for (const auto& unit : units) {
        if (!endsWith(rest, unit.text)) continue;
        rate.unit = unit.unit;
        // A bad number leaves as boost::bad_lexical_cast, unlike the other failures of this
        // function.
        rate.value = readFloat(rest.substr(0, rest.size() - std::strlen(unit.text)));
        return rate;
    }
    throw util::assertion_failure("invalid avgRate");
}

// Counterpart of parseBitRate. It refuses fields that the form cannot carry, so that the text can
// be parsed again under the same form. Spellings are normalized: ":2ch" is read as 20 and written
// as ":stereo".
std::string formatBitRate(const BitRate& rate, int form) {
    const bool profile = form == mediaProfileBitRateForm;
    std::string unit;
    // Units are limited by form: plain bps is refused for video, and Gbps is allowed for video and
    // media profile rates alone.
    switch (rate.unit) {
    case 1: unit = "bps"; util::assert_true(form != videoBitRateForm, "valid avgRate"); break;
    case 1000: unit = "kbps"; break;
    case 1000000: unit = "Mbps"; break;
    case 1000000000:
        unit = "Gbps";
        util::assert_true(form == videoBitRateForm || profile, "valid avgRate");
        break;
    default: throw util::assertion_failure("invalid avgRate");
    }
    // Track, per-channel and mixed marks belong to media profiles; elsewhere they would be lost or
    // unreadable, so they fail here.
    util::assert_true(profile || (!rate.perChannel && !rate.perTrack && rate.trackCount == 0 && !rate.mixed),
                      "valid avgRate");
    util::assert_true(rate.channels == 0 || profile || form == audioPortBitRateForm, "valid avgRate");
    std::string suffix;
    // One suffix at most is written, and the first field set in this order wins. Channels come
    // before mixed, so a rate with both loses the mixed mark.
    if (rate.perChannel) suffix = "/ch";
    else if (rate.perTrack) suffix = "/tr";
    else if (rate.trackCount != 0) suffix = "*" + std::to_string(rate.trackCount) + "tr";
    else if (rate.channels != 0 && !profile) suffix = "/" + channelText(rate.channels);
    else if (rate.channels == 10) suffix = ":monaural";
    else if (rate.channels == 20) suffix = ":stereo";
    else if (rate.channels != 0) suffix = ":" + channelText(rate.channels) + "ch";
    else if (rate.mixed) suffix = ":mixed";
    return numberText(rate.value) + unit + suffix;
}

// Gathers up to five flag bits scattered over the top bits of the address bytes. Base code 1, the
// 25 family, keeps three of them in other bytes than the rest do.
std::uint32_t timecodeFlagBits(const std::uint8_t bytes[4], std::uint32_t baseCode,
                               std::uint32_t subFrames) {
    const std::uint8_t frames = bytes[0], seconds = bytes[1], minutes = bytes[2], hours = bytes[3];
    const bool family25 = baseCode == 1;
    std::uint32_t bits = 0;
    // The thresholds are cumulative: 4 sub-frames use bits 0 and 1, 16 use bits 0 to 3, and 1 uses
    // none. With every flag set, 32 gives 1 + 2 + 4 + 8 + 16 = 31.
    if (subFrames >= 2) bits |= bit7(family25 ? hours : seconds);
    if (subFrames >= 4) bits |= bit7(frames) << 1;
    if (subFrames >= 8) bits |= bit7(family25 ? seconds : minutes) << 2;
    // Bit 3 is the odd one: it comes from bit 6 of the hours byte, in both families.
    if (subFrames >= 16) bits |= ((hours >> 6) & 1u) << 3;
    if (subFrames >= 32) bits |= bit7(family25 ? minutes : hours) << 4;
    return bits;
}

// The result 1 is the base code that timecodeFlagBits treats as the 25 family. Other rates, such
// as 50, are refused.
std::uint32_t roundedTimecodeBaseCode(std::uint32_t roundedRate) {
    switch (roundedRate) {
    case 24: return 2;
    case 25: return 1;
    case 30: return 0;
    default: throw util::assertion_failure("valid rounded timecode base");
    }
}

const char* booleanText(bool value) { return value ? "TRUE" : "FALSE"; }

// Words the finding without comparing anything; the caller must already have found the value too
// long.
void reportLengthOver(truv::ErrorHandler* handler, const util::uuid& id,
                      const std::string& element, const std::string& attribute,
                      const std::string& value, std::size_t limit) {
    std::string text;
    // The explicit std::string wrappers are needed because a braced list in a range-for must have
    // a single element type.
    for (const std::string& part :
         {element, attribute, std::string("must be less than or equal to"), std::to_string(limit),
          std::string("bytes. Length:"), std::to_string(value.size()), std::string("Value:"),
          "'" + value + "'"}) {
        // An empty element or attribute name is left out together with its space. The quoted value
        // is never empty, so an empty value still shows as ''.
        if (part.empty()) continue;
        if (!text.empty()) text += " ";
        text += part;
    }
    report(handler, id, text);
}

void reportNotLessThan(truv::ErrorHandler* handler, const util::uuid& id, const std::string& name,
                       std::int64_t a, const std::string& otherName, std::int64_t b) {
    // Equal values are reported too: 250 against 250 is a finding, 249 against 250 is not.
    if (a < b) return;
    report(handler, id, name + ": '" + std::to_string(a) + "' not less than " + otherName +
                            " value: '" + std::to_string(b) + "'");
}

// Checks one device record and then its Element entries. An absent record, manufacturer or serial
// number yields no finding.
void checkDeviceLengths(truv::ErrorHandler* handler, const util::uuid& id, InputLocator* locator,
                        const std::string& element,
                        const std::optional<Positioned<struct NonRealTimeMeta::Device>>& device) {
    if (!device) return;
    const auto check = [&](const std::string& name, const std::string& attribute,
                           const std::string& value) {
        // Sizes are bytes, not characters: 31 pass and 32 are reported with the limit 31.
        if (value.size() >= 32) reportLengthOver(handler, id, name, attribute, value, 31);
    };
    moveTo(locator, device->position);
    if (device->value.manufacturer) check(element, "manufacturer", *device->value.manufacturer);
    check(element, "modelName", device->value.modelName);
    if (device->value.serialNo) check(element, "serialNo", *device->value.serialNo);
    for (const auto& entry : device->value.Element) {
        // Moved per entry so that a finding points at its own Element and not at the device.
        moveTo(locator, entry.position);
        check(element + " Element", "hardware", entry.value.hardware);
        check(element + " Element", "software", entry.value.software);
    }
}

// The two texts have different limits: 63 bytes for usAscii and 127 for the alias.
void checkTitleLengths(truv::ErrorHandler* handler, const util::uuid& id, InputLocator* locator,
                       const std::string& element, const std::optional<Positioned<Title>>& title) {
    if (!title) return;
    moveTo(locator, title->position);
    if (title->value.usAscii.size() >= 64)
        reportLengthOver(handler, id, element, "usAscii", title->value.usAscii, 63);
    if (!title->value.Alias) return;
    // The alias has its own position, so the locator must move before its finding is reported. It
    // stays there afterwards, even when the alias fits.
    moveTo(locator, title->value.Alias->position);
    if (title->value.Alias->value.text.size() >= 128)
        reportLengthOver(handler, id, element, "alias", title->value.Alias->value.text, 127);
}

}  // namespace lumbra
