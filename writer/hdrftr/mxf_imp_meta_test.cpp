/*
 * Checks the code classes, the save decision, the index reader and the metadata passes at two
 * levels. The direct tests build a work area or record by hand, set the few fields the called
 * function needs and look at what it leaves behind. The MetaPass tests mostly take a preset file
 * description, change its sets, turn it into bytes and import the whole file through run(), then
 * compare the header code or the kept record. Platform information is shared state, so the fixture
 * resets it before and after each of its tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "testing/writeraccess/metalib_access.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "testing/klvkit/klvkit/klvkit.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/metalib/mxf_platform.h"

namespace {

using namespace klvkit;
using mehftest::ClipImport;
using mxfsynth::PresetId;

// Class 0 is success, 1 a warning and 2 the rest. Neighbouring numbers can differ in class, as
// -40020 and -40021 do, so the class cannot be told from a range.
TEST(MehfCodes, Classes) {
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        {0, 0},      {-40001, 1}, {-40002, 1}, {-40003, 2}, {-40011, 1}, {-40020, 2}, {-40021, 1},
        {-40044, 1}, {-40045, 2}, {-40079, 2}, {-40097, 2}, {-40100, 1}, {-40101, 2}, {-40906, 2}};
    for (const auto& [code, cls] : rows) EXPECT_EQ(mehfCodeClass(code), cls) << code;
    // The table gives -40097 class 2, yet it is no error to mehfIsError. Code that asks one
    // function cannot be switched to the other without changing its outcome.
    EXPECT_FALSE(mehfIsError(-40097));
    EXPECT_TRUE(mehfIsError(-40101));
}

TEST(MehfCodes, WithoutCallbacksDiagnosticsArePrinted) {
    // With the callbacks removed, diagnostics go to standard output, which is captured from the
    // next line on.
    metaSetDebugCallbacks(nullptr);
    testing::internal::CaptureStdout();
    // The null argument is refused, and this refusal prints the MetaErr line looked for first
    // below.
    EXPECT_EQ(mehfAsImportParseHpp(0, nullptr), MEHF_E_NOT_READY);
    Bytes area(512, 0);
    auto imp = mehftest::importArea(area);
    // The return value does not matter here; the call is made for its entry trace. The 512 bytes
    // of the area appear there as opt1:00000200.
    mxfImpParseHpp(0, imp.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MetaErr opt0:00000000 opt1:00000000 opt2:00000000 File:src\\mehf_imp_api Line:"), std::string::npos)
        << out;
    EXPECT_NE(out.find("mxfImpParseHpp()-f hd_ft_area.adrs : hd_ft_area.size :: opt0:"), std::string::npos);
    EXPECT_NE(out.find("opt1:00000200 opt2:00000000 opt3:00000000 opt4:00000000 File:src\\mxf_imp_hdrftr Line:"),
              std::string::npos);
}

// One row of the save decision table. after changes the save words once the sets are counted and
// before the verdict, to bring in findings that set lengths alone cannot produce.
struct SaveCase {
    const char* what;
    std::int32_t codec;
    std::vector<std::pair<std::int32_t, std::uint32_t>> sets;  // role, value length
    std::function<void(MxfSaveWords&)> after;
    std::int32_t flag, lengthFinding, countFinding;
};

TEST(MxfSaveDecision, TemplateFindingsSetOrClearTheFlag) {
    mehftest::Diagnostics diag;
    auto none = [](MxfSaveWords&) {};
    // Lengths that agree with one template throughout, so nothing is found and the flag stays 0.
    // Other rows change or add a set to this pattern.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> clean2 = {{6, 178}, {10, 156}, {11, 176}, {44, 161}};
    const SaveCase cases[] = {
        {"clean family 2", 69, clean2, none, 0, 0, 0},
        {"preface 194, package 204 fixes variant 1; source package 208", 69, {{6, 194}, {10, 204}, {11, 208}}, none, 1,
         11, 0},
        {"preface 178 leaves the variant open", 69, {{6, 178}, {10, 204}}, none, 1, 10, 0},
        {"three AES3 descriptors at variant 0", 69, {{6, 178}, {10, 156}, {44, 161}, {44, 161}, {44, 161}}, none, 1, 0,
         44},
        {"a DMS-1 set", 69, {{6, 178}, {10, 156}, {65, 40}}, none, 1, 0, 0},
        {"length anomaly clears", 69, {{6, 178}, {10, 156}, {65, 40}},
         [](MxfSaveWords& s) { s.lengthAnomaly = (10 << 16) + 136; }, 0, 0, 0},
        {"UMID finding clears", 69, {{6, 178}, {10, 204}}, [](MxfSaveWords& s) { s.umidFinding = 2; }, 0, 10, 0},
        {"NRT class 2 clears", 69, {{6, 178}, {10, 156}, {65, 40}}, [](MxfSaveWords& s) { s.nrtClass = 2; }, 0, 0, 0},
        {"NRT class 1 sets", 69, clean2, [](MxfSaveWords& s) { s.nrtClass = 1; }, 1, 0, 0},
        {"clean D-10", 8, {{5, 1538}, {6, 146}, {10, 140}, {11, 160}, {41, 331}, {45, 98}}, none, 0, 0, 0},
        {"D-10 with an AES3 descriptor", 8, {{6, 146}, {10, 140}, {44, 161}}, none, 1, 44, 44},
    };
    // A length finding names the role of the set that did not fit: preface 194 and package 204
    // agree on a variant, source package 208 does not, so the finding is 11. A flag already earned
    // is cleared again by a length anomaly, a UMID finding or NRT class 2.
    for (const SaveCase& c : cases) {
        auto w = std::make_unique<MxfParseWork>();
        // The same start value as in metaPass. A zeroed work area would claim variant 0 before a
        // set was seen.
        w->save.variant = -1;
        // The value pointer is null, so these rows test lengths and counts without any set
        // content.
        for (const auto& [role, len] : c.sets) mxfImpCountSet(role, len, nullptr, c.codec, w.get());
        c.after(w->save);
        EXPECT_EQ(mxfImpResultJudgeSaveMetadata(w.get()), c.flag) << c.what;
        EXPECT_EQ(w->save.lengthFinding, c.lengthFinding) << c.what;
        EXPECT_EQ(w->save.countFinding, c.countFinding) << c.what;
    }
}

TEST(MxfSaveDecision, IdentificationLayout) {
    mehftest::Diagnostics diag;
    // The finding is read straight after counting, without asking for the verdict, because
    // mxfImpCountSet itself examines the Identification value. The real bytes are therefore passed
    // here.
    auto judge = [](const LocalSet& s) {
        auto w = std::make_unique<MxfParseWork>();
        w->save.variant = -1;
        Bytes v = s.value();
        mxfImpCountSet(7, static_cast<std::uint32_t>(v.size()), v.data(), 69, w.get());
        return w->save.identFinding;
    };
    LocalSet ok(setKey(0x30));
    // The instance UID in front does no harm, which shows that the positions are not counted from
    // the start of the value.
    ok.instanceUid(uid(1)).add(0x3C01, Bytes(8, 'a')).add(0x3C02, Bytes(8, 'b')).add(0x3C04, Bytes(8, 'c')).add(0x3C05, Bytes(16, 0));
    EXPECT_EQ(judge(ok), 0);
    LocalSet longName(setKey(0x30));
    longName.add(0x3C01, Bytes(8, 'a')).add(0x3C02, Bytes(16, 'b')).add(0x3C04, Bytes(8, 'c')).add(0x3C05, Bytes(16, 0));
    // Counted from tag 0x3C01, tag 0x3C04 is expected at 12 + 12 = 24, with 4 bytes of tag and
    // length before each 8-byte text. The 16-byte name moves it to 12 + 20 = 32. The high half of
    // the finding is role 7.
    EXPECT_EQ(judge(longName), (7 << 16) + 129);  // positions advance by the template's lengths
    LocalSet cut(setKey(0x30));
    cut.add(0x3C01, Bytes(8, 'a')).add(0x3C02, Bytes(8, 'b'));  // ends before the last two positions
    EXPECT_EQ(judge(cut), (7 << 16) + 129);
    LocalSet noCompany(setKey(0x30));
    noCompany.add(0x3C02, Bytes(8, 'b'));
    // Without tag 0x3C01 there is no place to count from, and no finding is made.
    EXPECT_EQ(judge(noCompany), 0);
}

// Index areas read directly, as the header pass hands them over.
struct IndexRun {
    // The reader's own return value: the bytes read, or a negative number on failure, with the
    // reason in code.
    std::int64_t consumed;
    std::int32_t code;
    std::int32_t eubc;
};

// The declared index size and the real size of the area are passed separately, so a test can let
// them disagree.
IndexRun parseIndex(const Bytes& area, std::size_t indexBytes) {
    auto imp = std::make_unique<MxfImpModInfo>();
    // No primer is read on this path, so the local tags used by segment() have to be known from
    // the defaults.
    mxfImpDefaultTags(&imp->work);
    imp->header.res.pack.videoCodec = 8;
    std::int64_t r = mxfImpParseIndex(area.data(), indexBytes, area.size(), &imp->header, &imp->work);
    return {r, imp->work.code, imp->header.editUnitByteCount};
}

// An index segment with a delta array of the given number of 6-byte entries. The edit unit size is
// 250000 + 512 = 250512, the value the test expects back.
Bytes segment(std::uint32_t deltas) {
    std::vector<Bytes> entries(deltas, Bytes{0, 0, 0, 0, 0, 0});
    LocalSet s(indexKey());
    s.instanceUid(uid(9)).addU32(0x3F05, 250000 + 512).addU32(0x3F06, 1).addU32(0x3F07, 1).add(0x3F09, batch(entries, 6));
    return s.bytes();
}

TEST(MxfIndexImport, SegmentsFillsAndLimits) {
    mehftest::Diagnostics diag;
    // The fill takes up what the segment leaves of 512 bytes, so the reader has to step over it to
    // reach the declared end.
    Bytes ok = cat({segment(3), fill(512 - segment(3).size())});
    IndexRun r = parseIndex(ok, 512);
    EXPECT_EQ(r.consumed, 512);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.eubc, 250512);
    // Fill is accepted behind a segment but not in front of one, since the key check looks at the
    // first KLV.
    EXPECT_EQ(parseIndex(cat({fill(100), segment(1), fill(412 - segment(1).size())}), 512).code, MEHF_E_INDEX_KEY);
    // Thirteen deltas are too many, where three were accepted. The code shows that failures other
    // than length errors leave the index reader unrenamed.
    EXPECT_EQ(parseIndex(cat({segment(13), fill(512 - segment(13).size())}), 512).code, MEHF_E_OTHER);
    Bytes shortArea(ok.begin(), ok.end() - 1);
    // The last fill now claims one byte more than the area holds.
    EXPECT_EQ(parseIndex(shortArea, 512).code, MEHF_E_INDEX_LENGTH);
    // Here the KLVs are sound, but they end at 512 while 600 bytes were declared.
    EXPECT_EQ(parseIndex(ok, 600).code, MEHF_E_INDEX_LENGTH);
}

// Fixture for tests that import through the library: it supplies the library area, the diagnostics
// capture and a stored platform.
class MetaPass : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        mehftest::Diagnostics::install();
        MetaLibTestAccess::resetPlatformInfo();
        mehftest::storeOptPlatform();
    }
    // Leaves no stored platform behind for tests that run later in the same process.
    void TearDown() override { MetaLibTestAccess::resetPlatformInfo(); }
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
};

// Returns the first set of that name, or nullptr. The pointer leads into d.headerSets and may no
// longer hold after a set is added.
mxfsynth::MetadataSet* findSet(mxfsynth::FileDescription& d, const std::string& name) {
    for (mxfsynth::MetadataSet& s : d.headerSets)
        if (s.name == name) return &s;
    return nullptr;
}

// Finds the set whose InstanceUID property (0x3C0A) equals id, which is how a reference from
// another set is followed.
mxfsynth::MetadataSet* setByUid(mxfsynth::FileDescription& d, const mxfsynth::Bytes& id) {
    for (mxfsynth::MetadataSet& s : d.headerSets)
        if (const mxfsynth::Property* p = s.find(0x3C0A); p && p->value == id) return &s;
    return nullptr;
}

// A second timecode track in the material package, a copy of the first with its own UIDs.
void secondTimecodeTrack(mxfsynth::FileDescription& d) {
    mxfsynth::MetadataSet* mp = findSet(d, "MaterialPackage");
    mxfsynth::Property* tracks = mp->find(0x4403);
    mxfsynth::MetadataSet* timecode = nullptr;
    // The track references are a batch: 8 bytes of count and element size, then 16 bytes per UID,
    // hence the start at 8. The loop ends at the first track whose sequence begins with a timecode
    // component.
    for (std::size_t i = 8; i + 16 <= tracks->value.size() && !timecode; i += 16) {
        mxfsynth::MetadataSet* t = setByUid(d, mxfsynth::Bytes(tracks->value.begin() + i, tracks->value.begin() + i + 16));
        mxfsynth::MetadataSet* seq = setByUid(d, t->find(0x4803)->value);
        mxfsynth::Bytes first(seq->find(0x1001)->value.begin() + 8, seq->find(0x1001)->value.begin() + 24);
        if (setByUid(d, first)->name == "TimecodeComponent") timecode = t;
    }
    // The three sets are copied by value, because adding them to d.headerSets later can invalidate
    // pointers into it.
    mxfsynth::MetadataSet track = *timecode;
    mxfsynth::MetadataSet seq = *setByUid(d, track.find(0x4803)->value);
    mxfsynth::Bytes tcUid(seq.find(0x1001)->value.begin() + 8, seq.find(0x1001)->value.begin() + 24);
    mxfsynth::MetadataSet tc = *setByUid(d, tcUid);
    // Changing the last byte gives each copy a UID of its own. The same change is then made to the
    // references in the track and the sequence, so the new chain points to the copies and not to
    // the originals.
    for (mxfsynth::MetadataSet* s : {&track, &seq, &tc}) s->find(0x3C0A)->value[15] ^= 0x5A;
    track.find(0x4803)->value[15] ^= 0x5A;
    // Offset 8 + 15 is the last byte of the first UID in the batch.
    seq.find(0x1001)->value[8 + 15] ^= 0x5A;
    // The copy also needs a track ID that differs from the first track's.
    track.find(0x4801)->value[3] = 99;
    const mxfsynth::Bytes newTrack = track.find(0x3C0A)->value;
    d.headerSets.push_back(track);
    d.headerSets.push_back(seq);
    d.headerSets.push_back(tc);
    // Looked up again, since the sets added above may have moved the material package.
    tracks = findSet(d, "MaterialPackage")->find(0x4403);
    tracks->value.insert(tracks->value.end(), newTrack.begin(), newTrack.end());
    // The batch count is a big-endian 32-bit number with its low byte at offset 3. It has to grow
    // with the list, or the new reference would lie outside the batch.
    tracks->value[3] = static_cast<std::uint8_t>(tracks->value[3] + 1);
}

// Builds the described file and imports it from start to end, so the code under test gets bytes
// and not the description.
ClipImport run(const mxfsynth::FileDescription& d) {
    ClipImport r;
    r.bytes = mxfsynth::build(d).bytes;
    mehftest::runImport(r);
    return r;
}

TEST_F(MetaPass, HeaderMetadataEdgeCases) {
    struct Case {
        const char* what;
        PresetId preset;
        std::function<void(mxfsynth::FileDescription&)> edit;
        std::int32_t hdr;
    };
    // Each row makes one change to a good preset and names the header code that must follow, so an
    // unexpected code points to that change.
    const Case cases[] = {
        {"MaxGOP missing from the primer", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::FileDescription& d) {
             auto& props = findSet(d, "MPEGVideoDescriptor")->properties;
             for (auto it = props.begin(); it != props.end(); ++it)
                 if (it->ul[13] == 0x08 && it->ul[12] == 0x01 && it->ul[11] == 0x02) {
                     // Once no set uses the property, the primer does not declare it either. The
                     // loop has to end here because erase invalidates the iterator.
                     props.erase(it);
                     break;
                 }
         },
         MEHF_E_DYNAMIC_ITEM},
        {"MaxGOP declared but in no picture descriptor", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::FileDescription& d) {
             auto& props = findSet(d, "MPEGVideoDescriptor")->properties;
             for (auto it = props.begin(); it != props.end(); ++it)
                 if (it->ul[13] == 0x08 && it->ul[12] == 0x01 && it->ul[11] == 0x02) {
                     // Moving the property to the Preface keeps its primer entry while the picture
                     // descriptor loses it. It is copied before the erase, which destroys the
                     // element.
                     findSet(d, "Preface")->properties.push_back(*it);
                     props.erase(it);
                     break;
                 }
         },
         MEHF_E_ITEM_VALUE},
        {"MPEG-2 aspect ratio 4/3", PresetId::Mpeg2HD_1080i25,
         [](mxfsynth::FileDescription& d) {
             for (auto& p : findSet(d, "MPEGVideoDescriptor")->properties)
                 if (p.tag == 0x320E) p.value = {0, 0, 0, 4, 0, 0, 0, 3};
         },
         MEHF_E_ITEM_VALUE},
        {"two Identification sets", PresetId::D10_50_625i25,
         [](mxfsynth::FileDescription& d) {
             // The copy gets another InstanceUID, so the surplus set is the fault being tested and
             // not a repeated UID.
             mxfsynth::MetadataSet copy = *findSet(d, "Identification");
             for (auto& p : copy.properties)
                 if (p.tag == 0x3C0A) p.value[15] ^= 0xFF;
             d.headerSets.push_back(copy);
         },
         MEHF_W_IDENTIFICATION},
        {"no Identification", PresetId::D10_50_625i25,
         [](mxfsynth::FileDescription& d) { findSet(d, "Identification")->key[14] = 0x7E; }, MEHF_E_STRUCTURE},
        {"two timecode tracks in the material package", PresetId::D10_50_625i25, secondTimecodeTrack,
         MEHF_W_TIMECODE},
        {"no duration", PresetId::D10_50_625i25,
         [](mxfsynth::FileDescription& d) {
             // Every Sequence is changed, so no other track can supply the missing duration.
             for (auto& s : d.headerSets)
                 if (s.name == "Sequence")
                     for (auto& p : s.properties)
                         if (p.tag == 0x0202) p.value = Bytes(8, 0);
         },
         MEHF_W_NO_DURATION},
    };
    for (const Case& c : cases) {
        // A fresh description per row keeps the edits from adding up.
        mxfsynth::FileDescription d = mxfsynth::makePreset(c.preset);
        c.edit(d);
        EXPECT_EQ(run(d).hdr, c.hdr) << c.what;
    }
}

TEST_F(MetaPass, NrtItemsAndTheGeneralRegion) {
    // Three NRT items are the most that are kept. With a fourth, neither the items nor the region
    // are held, while the header code stays the same.
    for (int items : {3, 4}) {
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
        for (int i = 0; i < items; ++i) {
            mxfsynth::MetadataSet nrt;
            nrt.name = "NRT";
            nrt.key = nrtItemKey();
            nrt.properties.push_back({0x0001, Key{}, Bytes{'<', 'x', '/', '>'}});
            d.headerSets.push_back(nrt);
        }
        ClipImport r = run(d);
        // The preset itself gives this warning, so it says nothing about the NRT items.
        EXPECT_EQ(r.hdr, MEHF_W_TEMPLATE_ITEM) << items;
        EXPECT_EQ(r.afterHeader.xmlCount, items == 3 ? 3 : 0);
        EXPECT_EQ(r.afterHeader.gmetaRegHeld, items == 3 ? 1 : 0);
    }
}

// The D-10 sound descriptor's values fill all eight AES3 records, its own identity none of them.
TEST_F(MetaPass, D10SoundValuesFillEveryChannelWithoutItsIdentity) {
    ClipImport r = run(mxfsynth::makePreset(PresetId::D10_50_625i25));
    ASSERT_FALSE(mehfIsError(r.hdr)) << r.hdr;
    const MxfSoundCaps& aes = r.info->imp.header.aes;
    for (int i = 0; i < kMxfChannels; ++i) {
        EXPECT_FALSE(aes.item[i][mxfSoundItemIndex(117, true)].found) << i;  // InstanceUID
        EXPECT_FALSE(aes.item[i][mxfSoundItemIndex(162, true)].found) << i;  // LinkedTrackID
        // None of these three is among the items that clearPresence withdraws from the generic
        // sound descriptor for codecs 5 to 8.
        for (std::int32_t id : {196, 199, 200})  // the rest the creation side writes itself
            EXPECT_TRUE(aes.item[i][mxfSoundItemIndex(id, true)].found) << i << " " << id;
    }
}

// The general area's channels are compared in LinkedTrackID order, the order of their bits per
// sample, also where the descriptors stand in another order in the stream.
TEST(MxfGeneralConsistency, ChannelsInLinkedTrackIdOrder) {
    mehftest::Diagnostics diag;
    auto rec = std::make_unique<MxfPartRec>();
    rec->res.pack.videoCodec = 20;
    MxfMetaResults& m = rec->res.meta;
    m.videoCodec = 20, m.fps = 2, m.aspect = 3, m.soundCount = 2;
    m.bitsPerSample[0] = m.bitsPerSample[1] = 24;
    rec->indexSid.v[3] = 1;
    rec->bodySid.v[3] = 2;
    rec->aes.index = 2;
    const std::uint8_t mode[9] = {0, 0, 0, 1, 0, 0, 0, 1, 1};
    const std::uint8_t linked[2] = {2, 1}, status[2] = {0x87, 0x85};  // stream order
    // Slot 0 of the record thus belongs to channel 2 with status 0x87, and slot 1 to channel 1
    // with status 0x85.
    for (int e = 0; e < 2; ++e) {
        rec->aes.item[e][mxfSoundItemIndex(162, true)].v[3] = linked[e];
        rec->aes.item[e][mxfSoundItemIndex(205, true)].v[0] = status[e];
        std::memcpy(rec->aes.item[e][mxfSoundItemIndex(204, true)].v, mode, 9);
    }
    MehfClipParam b{};
    b.duration = -1, b.fps = 2, b.videoCodec = 20, b.aspect = 3, b.channels = 2, b.rtMetaType = 1;
    struct Case {
        std::int32_t first, second;  // quantization codes of channels 1 and 2
        std::int32_t code;
    } cases[] = {{3, 5, 0}, {5, 3, MEHF_E_OTHER}};
    // Both rows use the same two codes. If channels were compared in slot order, the row 5, 3
    // would pass and 3, 5 would fail, so the pair shows which order is used.
    for (const Case& c : cases) {
        b.quant[0] = c.first, b.quant[1] = c.second;
        EXPECT_EQ(mxfImpGeneralConsistency(rec.get(), &b), c.code) << c.first << " " << c.second;
    }
}

// The region and the NRT items the common area names are the record's own bytes: a whole copy of
// the record reads them after the source buffer and the first record are gone.
TEST_F(MetaPass, ARecordOutlivesItsSourceBuffer) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
    mxfsynth::MetadataSet nrt;
    nrt.name = "NRT";
    nrt.key = nrtItemKey();
    nrt.properties.push_back({0x0001, Key{}, Bytes{'<', 'x', '/', '>'}});
    d.headerSets.push_back(nrt);
    // Kept on the heap so that the source buffers and the record can be destroyed in the middle of
    // the test.
    auto r = std::make_unique<ClipImport>(run(d));
    ASSERT_FALSE(mehfIsError(r->hdr)) << r->hdr;
    const std::int32_t headerBytes = r->afterHeader.headerByteCount;
    // The metadata begins behind the first 512 bytes of the file. It is copied now because
    // r->bytes is gone when the comparison is made.
    const Bytes metadata(r->bytes.begin() + 512, r->bytes.begin() + 512 + headerBytes);
    auto copy = std::make_unique<_MehfInfo>(*r->info);  // as the master metadata keeps it
    r.reset();                                           // the source buffers and the first record go
    std::int32_t size = 0;
    const std::uint8_t* region = mehfHeldRegion(copy.get(), &size);
    ASSERT_NE(region, nullptr);
    ASSERT_GT(size, 0);
    ASSERT_LE(size, headerBytes);  // without the trailing fill
    EXPECT_EQ(std::memcmp(region, metadata.data(), static_cast<std::size_t>(size)), 0);
    ASSERT_EQ(copy->common.xmlCount, 1);
    const std::uint8_t* item = mehfHeldNrtItem(copy.get(), 0);
    ASSERT_NE(item, nullptr);
    const Key key = nrtItemKey();
    // A held item begins with its key, so the whole KLV is kept and not just the value.
    EXPECT_TRUE(std::equal(key.begin(), key.end(), item));
    // The index after the last item gives nullptr.
    EXPECT_EQ(mehfHeldNrtItem(copy.get(), 1), nullptr);
    // The record must not keep the address of a buffer it does not own.
    EXPECT_EQ(copy->imp.header.input.srcAdrs, nullptr);
}

// A metadata area larger than the record can hold is not kept: no region and no NRT items, a
// "MetaErr", and the import itself goes on.
TEST_F(MetaPass, AnAreaTooLargeToHoldIsNotKept) {
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25);
    mxfsynth::MetadataSet nrt;
    nrt.name = "NRT";
    nrt.key = nrtItemKey();
    nrt.properties.push_back({0x0001, Key{}, Bytes{'<', 'x', '/', '>'}});
    d.headerSets.push_back(nrt);
    // Together they add 1,200,000 bytes. Each stays below 65,536 because a local item's length
    // field has 16 bits.
    for (int i = 0; i < 20; ++i) {  // dark sets, 60,000 bytes each
        mxfsynth::MetadataSet dark;
        dark.name = "Dark";
        dark.key = nrtItemKey();
        // The changed key byte turns the set into an unknown one, so it adds size without counting
        // as an NRT item.
        dark.key[13] = 0x7F;
        dark.properties.push_back({0x8001, Key{}, Bytes(60000, static_cast<std::uint8_t>(i))});
        d.headerSets.push_back(dark);
    }
    ClipImport r = run(d);
    ASSERT_FALSE(mehfIsError(r.hdr)) << r.hdr;
    // Guards the premise of the test: should the capacity be raised beyond this file, the test
    // fails here.
    EXPECT_GT(r.afterHeader.headerByteCount, kMehfHeldCapacity);
    EXPECT_EQ(r.afterHeader.gmetaRegHeld, 0);
    EXPECT_EQ(r.afterHeader.xmlCount, 0);
    EXPECT_EQ(mehfHeldRegion(r.info.get(), nullptr), nullptr);
    const auto& errors = mehftest::Diagnostics::errors();
    // Looks for the diagnostic by its arguments, the capacity followed by 0, as its position among
    // the messages is not fixed.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find(" " + std::to_string(kMehfHeldCapacity) + " 0 @") != std::string::npos;
    }));
}

TEST_F(MetaPass, PrimerAndFirstKlv) {
    mehftest::Diagnostics diag;
    auto imp = std::make_unique<MxfImpModInfo>();
    Bytes bad20 = primer(structuralPrimer(), 20);
    // The primer reader takes the value alone, so the 16-byte key and 4 length bytes are skipped.
    EXPECT_EQ(mxfImpPrimer(bad20.data() + 20, bad20.size() - 20, &imp->header, &imp->work), -2);
    EXPECT_EQ(imp->work.code, MEHF_E_STRUCTURE);
    // A header metadata area that starts with a Preface.
    Bytes area = cat({LocalSet(setKey(0x2F)).instanceUid(uid(1)).bytes(), fill(200)});
    auto m = std::make_unique<MxfImpModInfo>();
    m->input.srcAdrs = area.data();
    m->input.srcSize = static_cast<std::int32_t>(area.size());
    m->header.res.pack.headerByteCount = static_cast<std::int32_t>(area.size());
    // The header pass returns MEHF_E_PRIMER itself, where the footer and general passes would turn
    // it into MEHF_E_OTHER.
    EXPECT_EQ(mxfImpParseHdrMtdIdx(0, m.get()), MEHF_E_PRIMER);
    // A reference loop behind the primer.
    Bytes loop = cat({primer(structuralPrimer()), LocalSet(setKey(0x2F)).instanceUid(uid(1)).ref(0x3B03, uid(2)).bytes(),
                      LocalSet(setKey(0x18)).instanceUid(uid(2)).refs(0x1901, {uid(1)}).bytes()});
    m->input.srcAdrs = loop.data();
    m->input.srcSize = static_cast<std::int32_t>(loop.size());
    m->header.res.pack.headerByteCount = static_cast<std::int32_t>(loop.size());
    // The same object is used again after a failed pass. This works because metaPass wipes the
    // work area first, so the earlier primer error is gone.
    EXPECT_EQ(mxfImpParseHdrMtdIdx(0, m.get()), MEHF_E_LENGTH);
}

}  // namespace
