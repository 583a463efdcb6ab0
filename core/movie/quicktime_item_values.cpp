/*
 * Turns the text of one QuickTime metadata item into typed camera metadata. handleMetadataItem
 * accepts the keys listed in recommendedKeyOrder, wraps the value in a short-lived ItemHandler and
 * picks the conversion by key. The handler writes through references to the caller's outputs and
 * creates the camera-unit or user-defined set when an item first needs it, so results build up
 * over successive calls. Values that cannot be converted are reported to the optional reporter and
 * processing goes on. The gamma for CDL may depend on a capture gamma stored by an earlier item,
 * so the order of items can change the result.
 */
#include "core/movie/quicktime_item_values.h"

#include <boost/lexical_cast.hpp>
#include <locale>
#include <map>
#include <tuple>
#include "core/api/message_ids.h"
#include "core/movie/colour_vocabularies.h"
#include "core/movie/video_codec_vocabulary.h"
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

// The static is built on first call, so recommendedKeyOrder can use it whatever the order in which
// source files are initialised.
const std::string& makerUmidKey() {
    static const std::string key = std::string("mdta:") + kMakerDomain + ".mxf.umid";
    return key;
}

// Positions matter as well as content: handleMetadataItem takes entries 0 and 1 as the UMID keys,
// and the order check compares indices. A key added here without a branch of its own in
// handleMetadataItem would fall through to the last one and be stored as the description.
const std::vector<std::string>& recommendedKeyOrder() {
    static const std::vector<std::string> order = {
        "mdta:com.apple.proapps.clipID",
        makerUmidKey(),
        "mdta:com.apple.proapps.reel",
        "mdta:com.apple.proapps.customcolor",
        "mdta:org.smpte.mxf.picturedescriptor.activewidth",
        "mdta:org.smpte.mxf.picturedescriptor.activeheight",
        "mdta:org.smpte.rdd18.camera.capturegammaequation",
        "mdta:org.smpte.rdd18.camera.capturecolorprimaries",
        "mdta:org.smpte.rdd18.camera.codingequations",
        "mdta:org.smpte.rdd18.camera.exposureindexofphotometer",
        "mdta:org.smpte.rdd18.camera.isosensitivity",
        "mdta:org.smpte.rdd18.camera.autowhitebalancemode",
        "mdta:org.smpte.rdd18.camera.whitebalance",
        "mdta:org.smpte.rdd18.camera.gammaforcdl",
        "mdta:org.smpte.rdd18.monitoring.effectivemarkeraspectratio",
        "mdta:org.smpte.rdd18.monitoring.basecurve",
        "mdta:org.smpte.rdd18.monitoring.description",
    };
    return order;
}

namespace {

const char* const kCamera = "org.smpte.rdd18.camera.";
const char* const kMonitoring = "org.smpte.rdd18.monitoring.";

class ItemHandler {
public:
    // The name is the key without its namespace, so "mdta:com.apple.proapps.reel" becomes
    // "com.apple.proapps.reel". Without a colon, find gives npos, npos + 1 wraps to 0 and the
    // whole key is kept.
    ItemHandler(const std::string& key, const std::string& value, truv::ErrorHandler* reporter,
                MovieMetadataOutputs& out)
        : m_name(key.substr(key.find(':') + 1)), m_value(value), m_reporter(reporter), m_out(out) {}

    // Without a reporter the finding is dropped, but the conversion takes the same path and stores
    // the same values.
    void error(const std::string& text) const {
        if (m_reporter) m_reporter->error(E_MOVVALIDATOR_ATOM_VALUE, text);
    }
    void warning(const std::string& text) const {
        if (m_reporter) m_reporter->warning(E_MOVVALIDATOR_ATOM_VALUE, text);
    }

    // A set passed in by the caller is extended, not replaced.
    truv::CameraUnitMetadata& camera() {
        if (!m_out.cameraUnit) m_out.cameraUnit = truv::CameraUnitMetadata::create();
        return *m_out.cameraUnit;
    }

    truv::UserDefinedAcquisitionMetadata& userDefined() {
        if (!m_out.userDefined) {
            m_out.userDefined = truv::UserDefinedAcquisitionMetadata::create();
            // The identifier is set just at creation, so a set passed in keeps the one it has.
            truv::KLVKey id;
            std::copy(std::begin(kUserDefinedSetIdentifier), std::end(kUserDefinedSetIdentifier), id.bytes.begin());
            m_out.userDefined->setUDAMSetIdentifier(id);
        }
        return *m_out.userDefined;
    }

    void umid() {
        try {
            const auto bytes = lumbra::parseHexData(m_value, std::locale::classic());
            // Must come before the comparisons below, which read 10 bytes and then byte 12 without
            // checking the length.
            util::assert_true(bytes.size() == 32 || bytes.size() == 64, "valid size");
            // Kind 0 goes with 32 bytes and kind 1 with 64. The kind then selects the value
            // expected in byte 12: 0x13 for the short form and 0x33 for the long one. Bytes 10 and
            // 11 are not checked.
            truv::UMID umid{bytes.size() == 64 ? 1u : 0u, bytes};
            static const std::uint8_t prefix[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
            if (!std::equal(prefix, prefix + 10, bytes.begin()) || bytes[12] != (umid.kind ? 0x33 : 0x13))
                error("UMID metadata is invalid");
            // Two keys lead here, so this also compares the clip ID with the maker's UMID. A
            // difference or a bad prefix is reported, yet the new value is still stored and the
            // last one wins.
            if (m_out.umid && *m_out.umid != umid) error("inconsistent UMID value");
            m_out.umid = umid;
        } catch (const std::exception& e) {
            // Reached for text that does not parse or has another length. The UMID stored earlier
            // stays as it was.
            error("error parsing UMID value in " + m_name + ": " + e.what());
        }
    }

    // Shared by the custom colour and the capture gamma items, which are expected to agree. Labels
    // that differ just in version count as equal. After a mismatch the newer label still replaces
    // the older.
    void setCaptureGamma(const truv::KLVKey& label) {
        auto& unit = camera();
        if (unit.hasCaptureGammaEquation() && !unit.getCaptureGammaEquation().equalsIgnoringVersion(label))
            error("inconsistent capture gamma equation");
        unit.setCaptureGammaEquation(label);
    }

    void customColor() {
        const std::string prefix = std::string(kMakerDomain) + ".";
        try {
            // For a value shorter than the prefix, compare returns a nonzero result instead of
            // throwing, so it ends in the same error as a wrong prefix or an unknown name.
            util::assert_true(m_value.compare(0, prefix.size(), prefix) == 0, "maker prefix");
            const auto label = labelOfCaptureGamma(m_value.substr(prefix.size()));
            setCaptureGamma(label);
        } catch (const util::assertion_failure&) {
            error("unrecognised com.apple.proapps.customcolor value");
        }
    }

    void activeSize(bool width) {
        std::uint32_t number = 0;
        try {
            number = lumbra::parseUInt32(m_value);
        } catch (const util::assertion_failure&) {
            error(m_name + " is not a valid integer");
            return;
        }
        // Width and height come as separate items, so each starts from what is stored. Width 1920
        // first gives {1920, 0}, and height 1080 then gives {1920, 1080}. A dimension that never
        // arrives stays 0.
        ActiveSize size = m_out.activeSize.value_or(ActiveSize{});
        (width ? size.width : size.height) = number;
        m_out.activeSize = size;
    }

    // Lookups whose refusal reports the value as unrecognised.
    template <class Lookup, class Store>
    void label(Lookup lookup, Store store) {
        truv::KLVKey found;
        try {
            found = lookup(m_value);
        } catch (const util::assertion_failure&) {
            error("unrecognised " + m_name + " value");
            return;
        }
        // Called outside the try block, so an assertion failure inside store is not reported as an
        // unrecognised value.
        store(found);
    }

    template <class Setter>
    void number16(Setter set) {
        // Creates the set before parsing, so even an invalid number leaves a camera unit in the
        // outputs.
        camera();
        // The whole text must be a number that fits 16 bits: an empty value, "800 " and "65536"
        // are all refused.
        try {
            set(boost::lexical_cast<std::uint16_t>(m_value));
        } catch (const boost::bad_lexical_cast&) {
            error(m_name + " is not a valid integer");
        }
    }

    void autoWhiteBalance() {
        static const std::map<std::string, std::uint8_t> modes = {{"Preset White Balance Setup", 0},
                                                                  {"Automatic White Balance Setup", 1},
                                                                  {"Hold White Balance Setup", 2},
                                                                  {"One Push White Balance Setup", 3}};
        auto& unit = camera();
        // The text must match a mode name exactly, including case. Otherwise the set exists but
        // its mode is left alone.
        auto it = modes.find(m_value);
        if (it == modes.end())
            error("unrecognised " + m_name + " value");
        else
            unit.setAutoWhiteBalanceMode(it->second);
    }

    void whiteBalance() {
        auto& unit = camera();
        try {
            // The empty test must stand first, since back() on an empty string is undefined.
            // "5600K" passes "5600" on and stores 5600, while a lone "K" leaves an empty text that
            // the cast refuses.
            if (m_value.empty() || m_value.back() != 'K') throw boost::bad_lexical_cast();
            unit.setWhiteBalance(boost::lexical_cast<std::uint16_t>(m_value.substr(0, m_value.size() - 1)));
        } catch (const boost::bad_lexical_cast&) {
            error("invalid " + m_name + " value");
        }
    }

    void gammaForCdl();

    void markerAspectRatio() {
        auto& user = userDefined();
        std::uint32_t first = 0, second = 0;
        try {
            std::tie(first, second) = lumbra::parseRatio(m_value, ':');
        } catch (const util::assertion_failure&) {
            error(m_name + " is not a valid ratio");
            return;
        }
        // Two 32-bit values go out high byte first, eight bytes in all: 16 and 9 become 00 00 00
        // 10 00 00 00 09.
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t v : {first, second})
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(v >> shift));
        user.setDarkProperty(truv::AcquisitionMetadataObject::darkKeyOfTag(0xE102), std::move(bytes));
    }

    void setDark(std::uint16_t tag, std::vector<std::uint8_t> bytes) {
        userDefined().setDarkProperty(truv::AcquisitionMetadataObject::darkKeyOfTag(tag), std::move(bytes));
    }

    const std::string& name() const { return m_name; }
    const std::string& value() const { return m_value; }
    MovieMetadataOutputs& out() { return m_out; }

private:
    std::string m_name;
    std::string m_value;
    truv::ErrorHandler* m_reporter;
    MovieMetadataOutputs& m_out;
};

// Tries the cases in a fixed order: the word "undefined", the table of labels, the labels without
// a value, and last equality with the stored capture gamma. The first match decides.
void ItemHandler::gammaForCdl() {
    auto& unit = camera();
    if (m_value == "undefined") {
        unit.setGammaForCDL(255);
        return;
    }
    truv::KLVKey found;
    try {
        found = labelOfCaptureGamma(m_value);
    } catch (const util::assertion_failure&) {
        error("unrecognised " + m_name + " value");
        return;
    }
    auto is = [&](const truv::KLVKey& k) { return found.equalsIgnoringVersion(k); };
    auto smpte = [](std::uint8_t version, std::uint8_t b13) {
        return truv::KLVKey{{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version, 0x04, 0x01, 0x01, 0x01, 0x01,
                             b13, 0x00, 0x00}};
    };
    struct Row {
        std::vector<truv::KLVKey> labels;
        std::uint8_t value;
    };
    // Several labels may share a value, as the four for 5 do. These rows win over the equality
    // test below, so a listed label gives its own number even when it is also the capture gamma.
    const Row rows[] = {
        {{smpte(0x06, 0x06)}, 1},
        {{privateLabel(1, 5, 1)}, 2},
        {{privateLabel(1, 5, 6)}, 3},
        {{privateLabel(1, 5, 8)}, 4},
        {{smpte(0x01, 0x02), privateLabel(1, 5, 3), privateLabel(1, 5, 4), privateLabel(1, 6, 3)}, 5},
        {{privateLabel(1, 5, 9)}, 6},
        {{privateLabel(1, 6, 4)}, 7},
        {{privateLabel(1, 6, 5)}, 8},
        {{smpte(0x0D, 0x0A)}, 10},
        {{smpte(0x0D, 0x0B)}, 11},
    };
    for (const auto& row : rows)
        for (const auto& k : row.labels)
            if (is(k)) {
                unit.setGammaForCDL(row.value);
                return;
            }
    // These five labels are known but have no number, so they give a warning and leave the field
    // unset. Testing them here keeps them from becoming 0 when they equal the capture gamma.
    for (std::uint8_t i = 1; i <= 5; ++i)
        if (is(privateLabel(1, 4, i))) {
            warning("unsupported " + m_name + " value");
            return;
        }
    // 0 says that the gamma is the same as the capture gamma, which must already be stored. The
    // recommended order puts that item first; if it comes later, this ends in the error below.
    if (unit.hasCaptureGammaEquation() && is(unit.getCaptureGammaEquation())) {
        unit.setGammaForCDL(0);
        return;
    }
    error("unrecognised " + m_name + " value");
}

}  // namespace

bool handleMetadataItem(const std::string& keyText, const movapi::MetadataItemDataAtom& data,
                        truv::ErrorHandler* reporter, MovieMetadataOutputs& outputs) {
    const auto& known = recommendedKeyOrder();
    // False means just that the key is unknown. A known key returns true even when its value was
    // refused.
    if (std::find(known.begin(), known.end(), keyText) == known.end()) return false;
    const auto bytes = data.value();
    ItemHandler item(keyText, std::string(bytes.begin(), bytes.end()), reporter, outputs);
    // Type 1 marks UTF-8 text, the form the conversions below expect.
    if (data.typeIndicator() != 1) {
        item.error("incorrect metadata item data type");
        return true;
    }
    const std::string& name = item.name();
    if (keyText == known[0] || keyText == known[1]) {
        item.umid();
    } else if (name == "com.apple.proapps.reel") {
        // Stored as it stands, replacing an earlier reel without a consistency check.
        outputs.reel = item.value();
    } else if (name == "com.apple.proapps.customcolor") {
        item.customColor();
    } else if (name == "org.smpte.mxf.picturedescriptor.activewidth") {
        item.activeSize(true);
    } else if (name == "org.smpte.mxf.picturedescriptor.activeheight") {
        item.activeSize(false);
    } else if (name == std::string(kCamera) + "capturegammaequation") {
        item.label(labelOfCaptureGamma, [&](const truv::KLVKey& k) { item.setCaptureGamma(k); });
    } else if (name == std::string(kCamera) + "capturecolorprimaries") {
        item.label(labelOfColourPrimaries, [&](const truv::KLVKey& k) { item.camera().setCaptureColourPrimaries(k); });
    } else if (name == std::string(kCamera) + "codingequations") {
        item.label(labelOfCodingEquations, [&](const truv::KLVKey& k) { item.camera().setCodingEquations(k); });
    } else if (name == std::string(kCamera) + "exposureindexofphotometer") {
        item.number16([&](std::uint16_t v) { item.camera().setExposureIndexOfPhotoMeter(v); });
    } else if (name == std::string(kCamera) + "isosensitivity") {
        item.number16([&](std::uint16_t v) { item.camera().setISOSensitivity(v); });
    } else if (name == std::string(kCamera) + "autowhitebalancemode") {
        item.autoWhiteBalance();
    } else if (name == std::string(kCamera) + "whitebalance") {
        item.whiteBalance();
    } else if (name == std::string(kCamera) + "gammaforcdl") {
        item.gammaForCdl();
    } else if (name == std::string(kMonitoring) + "effectivemarkeraspectratio") {
        item.markerAspectRatio();
    } else if (name == std::string(kMonitoring) + "basecurve") {
        // Uses the capture gamma lookup, but stores the label's bytes in the user-defined set and
        // does not compare them with the camera's gamma.
        item.label(labelOfCaptureGamma, [&](const truv::KLVKey& k) {
            item.setDark(0xE10B, std::vector<std::uint8_t>(k.bytes.begin(), k.bytes.end()));
        });
    } else {  // description
        item.setDark(0xE109, bytes);
    }
    return true;
}

}  // namespace veridane
}  // namespace velk
