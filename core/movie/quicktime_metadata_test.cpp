// The metadata checks on hand-made meta atoms and on an ffmpeg movie with mdta keys.
#include "core/movie/quicktime_metadata_check.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include "core/api/message_ids.h"
#include "core/movie/colour_vocabularies.h"
#include "core/movie/quicktime/qt_test_support.h"
#include "core/sidecar/value_parsers.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace {

using namespace qttest;
using namespace velk::veridane;

// Sixty-four hex digits, so 32 bytes. The two constants differ in the last digit alone (byte 31 is
// C1 or C2), which makes them two well-formed but unequal UMIDs.
const std::string kUmid32 = "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C1";
const std::string kUmid32Other = "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C2";

// The key is written with its namespace, as in "mdta:com.apple.proapps.reel". Type goes into the
// data atom as given: the good-value cases pass with 1, and the "data type" case uses 2 to provoke
// its finding.
struct Item {
    std::string key;
    std::string value;
    uint32_t type = 1;
};

// Splits a key into a four-character namespace, a colon that is dropped, and the name. The key
// must hold at least five characters, or the size would wrap and the iterator range would be
// invalid.
Box keysAtom(const std::vector<std::string>& keys) {
    Bytes b = be32(keys.size());
    for (const auto& k : keys) {
        // An entry's size counts its own eight header bytes: "mdta:com.apple.proapps.reel" has 27
        // characters, so 27 - 5 + 8 gives 30.
        put32(b, k.size() - 5 + 8);
        putFourcc(b, k.substr(0, 4));
        putBytes(b, Bytes(k.begin() + 5, k.end()));
    }
    return fullBox("keys", 0, 0, b);
}

// An item atom carries its key's 1-based index where other atoms carry a four-character type. The
// string is built from iterators because index 1 is the bytes 0, 0, 0, 1, and a C string would end
// at the first zero.
Box itemAtom(uint32_t index, std::vector<Box> children) {
    Bytes t = be32(index);
    return box(std::string(t.begin(), t.end()), {}, std::move(children));
}

// The value follows the two header words without a terminator, so its length comes from the size
// of the atom.
Box dataAtom(uint32_t type, const std::string& value) {
    return box("data", cat({be32(type), be32(0), Bytes(value.begin(), value.end())}));
}

// With the default name no byte follows the 12 reserved ones. Passing {0} adds a single zero byte,
// an empty C string, which the check reports as an unexpected name.
Box handler(const std::string& type = "mdta", Bytes name = {}) {
    return fullBox("hdlr", 0, 0, cat({be32(0), fourcc(type), zeros(12), name}));
}

// hdlr, keys and ilst for the items, each item pointing at its own key.
std::vector<Box> metaOf(const std::vector<Item>& items) {
    std::vector<std::string> keys;
    std::vector<Box> list;
    for (const auto& i : items) {
        keys.push_back(i.key);
        // The size is taken after the push, so the first item gets index 1. A repeated key gets an
        // entry and an index of its own.
        list.push_back(itemAtom(uint32_t(keys.size()), {dataAtom(i.type, i.value)}));
    }
    return {handler(), keysAtom(keys), box("ilst", {}, list)};
}

// Searches depth first and returns the first match, or null when there is none. The metadata cast
// comes before the container cast, so a metadata atom is returned rather than searched.
std::shared_ptr<movapi::MetadataAtom> findMeta(const std::vector<movapi::AtomPtr>& atoms) {
    for (const auto& a : atoms) {
        if (auto m = std::dynamic_pointer_cast<movapi::MetadataAtom>(a)) return m;
        if (auto c = std::dynamic_pointer_cast<movapi::QTContainerAtom>(a))
            if (auto m = findMeta(c->children())) return m;
    }
    return nullptr;
}

// Holds the in-out arguments of checkMovieMetadata together with what it reported. They live as
// long as the object, so a test can seed an output before run() and see whether the check replaced
// it.
struct Checked {
    std::optional<truv::UMID> umid;
    std::optional<ActiveSize> activeSize;
    std::optional<std::string> reel;
    std::shared_ptr<truv::CameraUnitMetadata> camera;
    std::shared_ptr<truv::UserDefinedAcquisitionMetadata> user;
    RecordingReporter reporter;
    MovieAtomLocator locator;

    void run(const std::shared_ptr<movapi::MetadataAtom>& meta, bool withReporter = true) {
        // The check takes the reporter pointer by non-const reference, so it needs a named
        // variable to bind to. A null one selects the silent mode that the QuickTime pass uses.
        truv::ErrorHandler* slot = withReporter ? &reporter : nullptr;
        checkMovieMetadata(slot, meta, &locator, umid, activeSize, reel, camera, user);
    }
    // Wraps the children in moov/meta and passes them through readAll, so the check sees atoms as
    // the reader builds them.
    void run(const std::vector<Box>& metaChildren, bool withReporter = true) {
        run(findMeta(readAll({box("moov", {}, {box("meta", {}, metaChildren)})})), withReporter);
    }
    // Puts the level before the text, as in "E:inconsistent UMID value". The findings keep their
    // order, so comparing against a list also pins their number and sequence.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& f : reporter.findings) out.push_back(std::string(1, f.level) + ":" + f.text);
        return out;
    }
};

std::string cam(const char* name) { return std::string("mdta:org.smpte.rdd18.camera.") + name; }

// Each row is compared with the full list of findings, so an extra one fails as surely as a
// missing one. Texts about a bad value name the key without "mdta:", while the unsupported-item
// text keeps the whole key.
TEST(QuickTimeItemValues, FindingsOfEachValue) {
    const std::string customcolor = "mdta:com.apple.proapps.customcolor";
    const std::string clip = "mdta:com.apple.proapps.clipID";
    // Hex digit 24 is the high half of byte 12 (24 / 2), so the change turns 13 into 33. That byte
    // is a length: 13 bytes come before the rest, and 32 - 13 = 19 = 0x13, where 64 - 13 = 51 =
    // 0x33 fits the 64-byte form.
    std::string umid33 = kUmid32;
    umid33[24] = '3';  // byte 12 of the extended form in a basic UMID
    // Several rows sit just outside a limit. Dropping one digit of the UMID leaves 63, which
    // cannot pair into bytes, while dropping two leaves valid hex of 31 bytes, so the two rows
    // reach different assertions. An ISO of 70000 is above 65535, the 16-bit maximum, and "3200"
    // lacks the K that white balance needs.
    const struct {
        const char* name;
        std::vector<Item> items;
        std::vector<std::string> findings;
    } cases[] = {
        {"basic UMID", {{clip, kUmid32}}, {}},
        {"UMID label", {{clip, umid33}}, {"E:UMID metadata is invalid"}},
        {"odd hex", {{clip, kUmid32.substr(1)}},
         {"E:error parsing UMID value in com.apple.proapps.clipID: assertion failure: valid hex data"}},
        {"UMID size", {{clip, kUmid32.substr(2)}},
         {"E:error parsing UMID value in com.apple.proapps.clipID: assertion failure: valid size"}},
        {"two UMIDs", {{clip, kUmid32}, {makerUmidKey(), kUmid32Other}}, {"E:inconsistent UMID value"}},
        {"gamma twice", {{customcolor, "com.lumbra.rec709"}, {cam("capturegammaequation"), "scene-linear"}},
         {"E:inconsistent capture gamma equation"}},
        {"customcolor prefix", {{customcolor, "rec709"}}, {"E:unrecognised com.apple.proapps.customcolor value"}},
        {"active width", {{"mdta:org.smpte.mxf.picturedescriptor.activewidth", "12a"}},
         {"E:org.smpte.mxf.picturedescriptor.activewidth is not a valid integer"}},
        {"primaries", {{cam("capturecolorprimaries"), "nope"}},
         {"E:unrecognised org.smpte.rdd18.camera.capturecolorprimaries value"}},
        {"coding", {{cam("codingequations"), "rec2020"}}, {"E:unrecognised org.smpte.rdd18.camera.codingequations value"}},
        {"iso", {{cam("isosensitivity"), "70000"}}, {"E:org.smpte.rdd18.camera.isosensitivity is not a valid integer"}},
        {"white balance mode", {{cam("autowhitebalancemode"), "Auto"}},
         {"E:unrecognised org.smpte.rdd18.camera.autowhitebalancemode value"}},
        {"white balance", {{cam("whitebalance"), "3200"}}, {"E:invalid org.smpte.rdd18.camera.whitebalance value"}},
        {"cdl user curve", {{cam("gammaforcdl"), "user3"}}, {"W:unsupported org.smpte.rdd18.camera.gammaforcdl value"}},
        {"cdl other", {{cam("gammaforcdl"), "kodak5248"}}, {"E:unrecognised org.smpte.rdd18.camera.gammaforcdl value"}},
        {"marker ratio", {{"mdta:org.smpte.rdd18.monitoring.effectivemarkeraspectratio", "16x9"}},
         {"E:org.smpte.rdd18.monitoring.effectivemarkeraspectratio is not a valid ratio"}},
        {"base curve", {{"mdta:org.smpte.rdd18.monitoring.basecurve", "nope"}},
         {"E:unrecognised org.smpte.rdd18.monitoring.basecurve value"}},
        {"data type", {{"mdta:com.apple.proapps.reel", "A001", 2}}, {"E:incorrect metadata item data type"}},
        {"unsupported key", {{"mdta:com.example.other", "x"}}, {"W:Unsupported metadata item: mdta:com.example.other"}},
    };
    for (const auto& c : cases) {
        // A fresh object per row keeps the UMID or gamma of one row from clashing with that of the
        // next.
        Checked run;
        run.run(metaOf(c.items));
        EXPECT_EQ(run.texts(), c.findings) << c.name;
        // Warnings carry the same id as errors, so the level is what tells them apart.
        for (const auto& f : run.reporter.findings)
            EXPECT_EQ(f.id, E_MOVVALIDATOR_ATOM_VALUE) << c.name;
    }
}

TEST(QuickTimeItemValues, OutputsOfGoodValues) {
    Checked run;
    // The items follow the recommended order. Moving one could add an order warning and break the
    // expectation of no findings.
    run.run(metaOf({{"mdta:com.apple.proapps.clipID", kUmid32},
                    {"mdta:com.apple.proapps.reel", "A001"},
                    {"mdta:org.smpte.mxf.picturedescriptor.activeheight", "1080"},
                    {cam("capturegammaequation"), "rec709"},
                    {cam("capturecolorprimaries"), "rec2020"},
                    {cam("codingequations"), "rec709"},
                    {cam("exposureindexofphotometer"), "800"},
                    {cam("autowhitebalancemode"), "One Push White Balance Setup"},
                    {cam("whitebalance"), "5600K"},
                    {cam("gammaforcdl"), "rec709"},
                    {"mdta:org.smpte.rdd18.monitoring.effectivemarkeraspectratio", "16:9"},
                    {"mdta:org.smpte.rdd18.monitoring.basecurve", "rec709-800"},
                    {"mdta:org.smpte.rdd18.monitoring.description", "look"}}));
    // The streamed part is evaluated when the expectation fails, so at(0) is not called on an
    // empty list.
    EXPECT_TRUE(run.texts().empty()) << run.texts().at(0);
    ASSERT_TRUE(run.umid);
    EXPECT_EQ(run.umid->kind, 0u);
    EXPECT_EQ(run.umid->bytes.size(), 32u);
    EXPECT_EQ(run.reel, std::optional<std::string>("A001"));
    // Only the height was given, so the width of the newly made size is 0.
    EXPECT_EQ(run.activeSize, std::optional<ActiveSize>(ActiveSize{0, 1080}));
    ASSERT_TRUE(run.camera);
    EXPECT_EQ(run.camera->getCaptureGammaEquation(), labelOfCaptureGamma("rec709"));
    EXPECT_EQ(run.camera->getCaptureColourPrimaries(), labelOfColourPrimaries("rec2020"));
    EXPECT_EQ(run.camera->getCodingEquations(), labelOfCodingEquations("rec709"));
    EXPECT_EQ(run.camera->getExposureIndexOfPhotoMeter(), 800);
    // The mode is matched by its full text, and this one maps to 3.
    EXPECT_EQ(run.camera->getAutoWhiteBalanceMode(), 3);
    // The K suffix is required in the text but is not part of the stored number.
    EXPECT_EQ(run.camera->getWhiteBalance(), 5600);
    EXPECT_EQ(run.camera->getGammaForCDL(), 5);  // its row wins over the equal capture gamma
    ASSERT_TRUE(run.user);
    EXPECT_EQ(run.user->getUDAMSetIdentifier().bytes[0], 0x96);
    // The ratio 16:9 is stored as two four-byte big-endian integers, 16 and then 9.
    EXPECT_EQ(run.user->getUserDefinedMetadata(0xE102), (Bytes{0, 0, 0, 16, 0, 0, 0, 9}));
    const auto curve = labelOfCaptureGamma("rec709-800");
    // A base curve is stored as the bytes of its label, not as the name in the item.
    EXPECT_EQ(run.user->getUserDefinedMetadata(0xE10B), Bytes(curve.bytes.begin(), curve.bytes.end()));
    EXPECT_EQ(run.user->getUserDefinedMetadata(0xE109), (Bytes{'l', 'o', 'o', 'k'}));
}

// Pairs names with the numbers they are stored as. The last row gives a label as 32 hex digits
// instead of a name and reaches 5, the same number as "rec709".
TEST(QuickTimeItemValues, GammaForCdlRows) {
    const std::pair<const char*, int> cases[] = {
        {"undefined", 255}, {"scene-linear", 1}, {"cineon-log", 3}, {"aces-proxy", 6},
        {"smpte2084", 10},  {"rec2100-hlg", 11}, {"060e2b34040101060e06040101010603", 5}};
    for (const auto& c : cases) {
        Checked run;
        run.run(metaOf({{cam("gammaforcdl"), c.first}}));
        ASSERT_TRUE(run.camera) << c.first;
        EXPECT_EQ(run.camera->getGammaForCDL(), c.second) << c.first;
    }
    // "kodak5248" has no number of its own and is an error when it stands alone. Here it equals
    // the capture gamma equation read just before, and that is stored as 0.
    Checked same;
    same.run(metaOf({{cam("capturegammaequation"), "kodak5248"}, {cam("gammaforcdl"), "kodak5248"}}));
    EXPECT_EQ(same.camera->getGammaForCDL(), 0);
}

// A value that fails to parse must not disturb what the caller already had: the bad width leaves
// both halves of the seeded size alone.
TEST(QuickTimeItemValues, RefusedValuesLeaveOutputsAsTheyWere) {
    Checked run;
    run.activeSize = ActiveSize{1920, 1080};
    run.run(metaOf({{"mdta:org.smpte.mxf.picturedescriptor.activewidth", "x"},
                    {cam("whitebalance"), "3200"}}));
    EXPECT_EQ(run.activeSize, std::optional<ActiveSize>(ActiveSize{1920, 1080}));
    ASSERT_TRUE(run.camera);  // created before the value was read
    EXPECT_FALSE(run.camera->hasWhiteBalance());
}

// These rows build the atoms by hand, so that order, number and header fields can be wrong one at
// a time. Every row must also leave the locator empty, which shows that each push was matched by a
// pop even where a finding was made.
TEST(QuickTimeMetadataCheck, Structure) {
    const std::string reel = "mdta:com.apple.proapps.reel";
    const std::string clip = "mdta:com.apple.proapps.clipID";
    Box list = box("ilst", {}, {itemAtom(1, {dataAtom(1, "A")})});
    // Some rows also show what is not reported. A list placed before its keys still finds them, so
    // only the order is named. In "two lists" the second list holds an item with index 5 and no
    // key, yet draws no finding of its own. Without a keys atom the missing key is reported once
    // per item, and index 0 matches nothing because indices start at 1. In "order" the items run
    // clip, reel although the keys do not, so the keys alone are warned about, and once.
    const struct {
        const char* name;
        std::vector<Box> meta;
        std::vector<std::string> findings;
    } cases[] = {
        {"keys before handler", {keysAtom({reel}), handler(), list}, {"E:metadata handler atom should be before metadata keys atom"}},
        {"list before keys", {handler(), list, keysAtom({reel})}, {"E:metadata keys atom should be before metadata list atom"}},
        {"two lists", {handler(), keysAtom({reel}), list, box("ilst", {}, {itemAtom(5, {})})},
         {"E:only one metadata list atom should be present"}},
        {"handler type", {handler("mhlr"), keysAtom({reel}), list}, {"E:unexpected metadata handler atom handler type"}},
        {"handler name", {handler("mdta", {0}), keysAtom({reel}), list}, {"E:unexpected metadata handler atom name"}},
        {"handler reserved", {fullBox("hdlr", 0, 0, cat({be32(0), fourcc("mdta"), be32(1), zeros(8)})), keysAtom({reel}), list},
         {"E:unexpected metadata handler atom reserved value"}},
        {"keys flags", {handler(), fullBox("keys", 0, 1, be32(0))},
         {"E:unexpected metadata keys atom flags", "E:no metadata items atom found"}},
        {"no handler", {keysAtom({reel}), list}, {"E:no metadata handler atom found"}},
        {"no keys", {handler(), box("ilst", {}, {itemAtom(1, {}), itemAtom(2, {})})},
         {"E:no metadata keys atom found", "E:key not found for metadata item", "E:key not found for metadata item"}},
        {"item 0", {handler(), keysAtom({reel}), box("ilst", {}, {itemAtom(0, {dataAtom(1, "A")})})},
         {"E:key not found for metadata item"}},
        {"no data", {handler(), keysAtom({reel}), box("ilst", {}, {itemAtom(1, {box("name")})})},
         {"E:no metadata item data atom found"}},
        {"two data", {handler(), keysAtom({reel}), box("ilst", {}, {itemAtom(1, {dataAtom(1, "A"), dataAtom(1, "B")})})},
         {"E:only one metadata item data atom should be present"}},
        {"order", {handler(), keysAtom({reel, clip, "mdta:com.apple.proapps.customcolor", clip}),
                   box("ilst", {}, {itemAtom(2, {dataAtom(1, kUmid32)}), itemAtom(1, {dataAtom(1, "A")})})},
         {"W:metadata keys are not in the recommended order"}},
        {"item order", {handler(), keysAtom({clip, reel}),
                        box("ilst", {}, {itemAtom(2, {dataAtom(1, "A")}), itemAtom(1, {dataAtom(1, kUmid32)})})},
         {"W:metadata item atoms are not in the recommended order"}},
    };
    for (const auto& c : cases) {
        Checked run;
        run.run(c.meta);
        EXPECT_EQ(run.texts(), c.findings) << c.name;
        EXPECT_EQ(run.locator.depth(), 0u) << c.name;
    }
}

// The atoms are out of order and the handler type is wrong, yet the reel is still delivered.
// Callers without a reporter depend on this: structural faults are findings, not reasons to stop
// reading.
TEST(QuickTimeMetadataCheck, NoReporterSameOutputs) {
    Checked run;
    run.run({keysAtom({"mdta:com.apple.proapps.reel"}), handler("xxxx"),
             box("ilst", {}, {itemAtom(1, {dataAtom(1, "A001")})})},
            false);
    EXPECT_TRUE(run.reporter.findings.empty());
    EXPECT_EQ(run.reel, std::optional<std::string>("A001"));
}

// ffmpeg writes mdta keys under moov/udta/meta, with a version and flags in the meta header.
// Rewriting those 20 header bytes as a 12-byte free atom and a plain meta header leaves the meta
// atom directly under moov, as camera movies carry it.
TEST(QuickTimeMetadataCheck, FfmpegMovieWithMdtaKeys) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    // The process id keeps test processes that run side by side from writing the same file.
    const std::string path = scratchFolder() + "/qtmeta_" + std::to_string(getpid()) + ".mov";
    // The use_metadata_tags flag makes ffmpeg write the -metadata names as mdta keys. The bitexact
    // flags keep it from adding an encoder tag of its own, which could show up as an unsupported
    // item.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 0.2 -c:v prores_ks -profile:v 2 "
        "-fflags +bitexact -flags:v +bitexact -movflags use_metadata_tags "
        "-metadata com.apple.proapps.clipID=" + kUmid32 +
        " -metadata org.smpte.mxf.picturedescriptor.activewidth=1920"
        " -metadata org.smpte.mxf.picturedescriptor.activeheight=1080"
        " -metadata org.smpte.rdd18.camera.capturegammaequation=rec709"
        " -metadata org.smpte.rdd18.camera.isosensitivity=800"
        " -metadata org.smpte.rdd18.camera.whitebalance=3200K"
        " -metadata org.smpte.rdd18.monitoring.effectivemarkeraspectratio=16:9"
        " -metadata org.smpte.rdd18.monitoring.description=cam-a " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(path, std::ios::binary);
    Bytes bytes = vdntest::restOfBytes<Bytes>(f);
    std::remove(path.c_str());
    const std::string text(bytes.begin(), bytes.end());
    // The match is on the type field, so the atom starts four bytes earlier, the size of its first
    // child is at udta + 4 and that child's type at udta + 8. A chance match in the picture data
    // would be caught by the comparison with "meta".
    const size_t udta = text.find("udta");
    ASSERT_NE(udta, std::string::npos);
    ASSERT_EQ(text.compare(udta + 8, 4, "meta"), 0);
    // The top byte is widened before the shift because a value of 0x80 or more, shifted by 24,
    // would overflow an int.
    const uint64_t metaSize = (uint64_t(bytes[udta + 4]) << 24) | (bytes[udta + 5] << 16) | (bytes[udta + 6] << 8) | bytes[udta + 7];
    // The total length stays the same, so nothing after it moves. With a meta size of 500, udta
    // and its header take 508 bytes; a 12-byte free atom and a meta atom of 496 fill the same 508.
    // The meta atom loses four bytes because its version and flags go.
    const Bytes headers = cat({be32(12), fourcc("free"), zeros(4), be32(metaSize - 4), fourcc("meta")});
    std::copy(headers.begin(), headers.end(), bytes.begin() + long(udta) - 4);

    auto meta = findMeta(readAll(bytes));
    ASSERT_TRUE(meta);
    Checked run;
    run.run(meta);
    // ffmpeg ends its handler with an empty name; nothing else is amiss.
    EXPECT_EQ(run.texts(), std::vector<std::string>{"E:unexpected metadata handler atom name"});
    ASSERT_TRUE(run.umid);
    EXPECT_EQ(run.umid->bytes, lumbra::parseHexData(kUmid32, std::locale::classic()));
    EXPECT_EQ(run.activeSize, std::optional<ActiveSize>(ActiveSize{1920, 1080}));
    ASSERT_TRUE(run.camera);
    EXPECT_EQ(run.camera->getCaptureGammaEquation(), labelOfCaptureGamma("rec709"));
    EXPECT_EQ(run.camera->getISOSensitivity(), 800);
    EXPECT_EQ(run.camera->getWhiteBalance(), 3200);
    ASSERT_TRUE(run.user);
    EXPECT_EQ(run.user->getUserDefinedMetadata(0xE102), (Bytes{0, 0, 0, 16, 0, 0, 0, 9}));
    EXPECT_EQ(run.user->getUserDefinedMetadata(0xE109), (Bytes{'c', 'a', 'm', '-', 'a'}));
}

}  // namespace
