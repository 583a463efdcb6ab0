// Master metadata of every synthesiser preset, read through the kit's reader and factory.

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "platform/truv/src/model/test_header_builder.h"
#include "truv/HeaderMetadata.h"
#include "truv/MasterMetadata.h"
#include "truv/TRUVReader.h"

namespace truv {
namespace {

// Null when the reader finds no preface, so callers must test the result. The test on the preface
// has to stand before createTRUVMasterMetadata, which throws when it is handed a null one.
std::shared_ptr<TRUVMasterMetadata> masterOf(const mxfsynth::Bytes& bytes) {
    const auto preface =
        testing::readLastPreface(std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())));
    if (!preface) return {};
    return createTRUVMasterMetadata(preface);
}

// Reads the UID from the description, not from the built bytes, so the expected value does not
// pass through the reader under test. The first set of that name which has the property wins, and
// an empty vector means that none has it.
std::vector<std::uint8_t> packageUID(const mxfsynth::FileDescription& d, const std::string& setName) {
    for (const auto& set : d.headerSets)
        if (set.name == setName)
            if (const auto* p = set.find(0x4401)) return p->value;
    return {};
}

// The two bytes are joined high byte first, so 01 03 gives 0x0103. A property of another size is
// passed over as if it were absent, and 0 is the answer when nothing fits.
std::uint16_t prefaceVersion(const mxfsynth::FileDescription& d) {
    for (const auto& set : d.headerSets)
        if (set.name == "Preface")
            if (const auto* p = set.find(0x3b05); p && p->value.size() == 2) return std::uint16_t(p->value[0] << 8 | p->value[1]);
    return 0;
}

// Values written out by hand for one preset, next to those that presetFacts supplies. The essence
// format is in both, so that the two sources are also held against each other.
struct Expected {
    mxfsynth::PresetId id;
    std::uint32_t essenceFormat;
    std::uint32_t bitRate;
    // For the AVC rows the profile is the high byte and the level the low one: 0x7a29 is profile
    // 122 at level 41. The MPEG rows hold a single byte such as 0x82.
    std::uint16_t profileAndLevel;
    std::uint16_t maxGOP;
    std::uint16_t bPictures;
    bool closedGOP;
    // Horizontal and vertical chroma subsampling: 2, 1 halves the chroma across only, 2, 2 halves
    // it both ways, and 1, 1 leaves it whole.
    std::uint32_t hSub, vSub;
    bool studioProfile;
};

// The GOP columns go together. Intra-only rows have a maximum GOP of 1, no B pictures and a closed
// GOP; long GOP rows have 12 or 24, two B pictures and an open one. The D-10, DV, proxy and raw
// rows keep 0, 0 and false.
const Expected kExpected[] = {
    {mxfsynth::PresetId::D10_50_625i25, 0x101, 50000000, 0, 0, 0, false, 2, 1, false},
    {mxfsynth::PresetId::D10_30_625i25, 0x101, 30000000, 0, 0, 0, false, 2, 1, false},
    {mxfsynth::PresetId::D10_40_625i25, 0x101, 40000000, 0, 0, 0, false, 2, 1, false},
    {mxfsynth::PresetId::Mpeg2HD_1080i25, 0x203, 50000000, 0x82, 12, 2, false, 2, 1, false},
    {mxfsynth::PresetId::Mpeg2HD_720p50, 0x203, 50000000, 0x82, 12, 2, false, 2, 1, false},
    {mxfsynth::PresetId::Mpeg2HD420_1080i25, 0x203, 35000000, 0x44, 12, 2, false, 2, 2, false},
    {mxfsynth::PresetId::AvcIntra100_1080i25, 0x206, 111820800, 0x7a29, 1, 0, true, 2, 1, false},
    {mxfsynth::PresetId::AvcIntra50_1080i25, 0x206, 54272000, 0x6e29, 1, 0, true, 2, 1, false},
    {mxfsynth::PresetId::AvcIntra4K_2160p50, 0x206, 500121600, 0x7a33, 1, 0, true, 2, 1, false},
    {mxfsynth::PresetId::AvcLongGop4K_2160p50, 0x206, 199999488, 0x7a33, 24, 2, false, 2, 1, false},
    {mxfsynth::PresetId::Dv_625i25, 0x202, 0, 0, 0, 0, false, 2, 2, false},
    {mxfsynth::PresetId::Proxy, 0x304, 0, 0, 0, 0, false, 2, 2, false},
    {mxfsynth::PresetId::Raw, 0x205, 0, 0, 0, 0, false, 1, 1, false},
    {mxfsynth::PresetId::Mpeg4StudioProfile, 0x203, 440000000, 0x82, 1, 0, true, 2, 1, true},
};

TEST(MasterMetadataPresets, EveryPresetGivesItsValues) {
    // Makes a newly added preset fail here until the table has a row for it.
    ASSERT_EQ(std::size(kExpected), mxfsynth::allPresets().size());
    for (const auto& e : kExpected) {
        const auto facts = mxfsynth::presetFacts(e.id);
        // All presets share one test, so the name is attached to every failure in this round of
        // the loop; without it a failed comparison would not tell which preset it belongs to.
        SCOPED_TRACE(facts.name);
        const auto description = mxfsynth::makePreset(e.id);
        auto m = masterOf(mxfsynth::build(description).bytes);
        // Must be an ASSERT because the lines below dereference m. It leaves the whole test, so
        // the presets after a failing one are not tried.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getEssenceFormat(), e.essenceFormat);
        EXPECT_EQ(m->getEssenceFormat(), facts.essenceFormat);
        EXPECT_EQ(m->getEditRate().numerator, facts.frameRate.numerator);
        EXPECT_EQ(m->getEditRate().denominator, facts.frameRate.denominator);
        EXPECT_EQ(m->isProgressive(), facts.progressive);
        EXPECT_EQ(m->getDisplaySize().first, facts.width);
        if (m->getEssenceFormat() != 0x101) {  // D-10 pictures are coded with their VBI lines
            // The height of an interlaced picture is that of one field, so 540 lines are doubled
            // before they are compared with 1080. A progressive height is compared as it is.
            EXPECT_EQ(m->getDisplaySize().second * (facts.progressive ? 1 : 2), facts.height);
        }
        EXPECT_EQ(m->getSubsampling(), std::make_pair(e.hSub, e.vSub));
        EXPECT_EQ(m->getBitRate(), e.bitRate);
        EXPECT_EQ(m->getProfileAndLevel(), e.profileAndLevel);
        EXPECT_EQ(m->getMaxGOP(), e.maxGOP);
        EXPECT_EQ(m->getBPictureCount(), e.bPictures);
        EXPECT_EQ(m->isClosedGOP(), e.closedGOP);
        EXPECT_EQ(m->isMPEG4StudioProfile(), e.studioProfile);
        EXPECT_EQ(m->getAudioTrackCount(), facts.soundTracks);
        // The product is right only while all sound tracks of a preset carry the same number of
        // channels.
        EXPECT_EQ(m->getChannelCount(), facts.soundTracks * facts.channelsPerTrack);
        EXPECT_EQ(m->getQuantizationBits(), facts.quantizationBits);
        EXPECT_EQ(m->getDuration(), facts.frames);
        EXPECT_FALSE(m->isDropFrame());
        EXPECT_EQ(m->getMaterialPackageUID().bytes, packageUID(description, "MaterialPackage"));
        EXPECT_EQ(m->getSourcePackageUID().bytes, packageUID(description, "SourcePackage"));
        EXPECT_EQ(m->getVersion(), prefaceVersion(description));
    }
}

}  // namespace
}  // namespace truv

namespace truv {
namespace {

// Takes a big-endian number of any length up to eight bytes: 07 ea gives 2026, and an empty vector
// gives 0. With longer input the leading bytes are shifted out.
std::uint64_t beValue(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    for (auto x : b) v = v << 8 | x;
    return v;
}

// Each byte pair becomes one wchar_t, so surrogate pairs stay two characters and a terminating
// zero would be kept. Testing i + 1 drops an odd last byte and copes with an empty vector, where
// size() - 1 would wrap.
std::wstring wideOf(const std::vector<std::uint8_t>& utf16be) {
    std::wstring s;
    for (std::size_t i = 0; i + 1 < utf16be.size(); i += 2) s.push_back(wchar_t(utf16be[i] << 8 | utf16be[i + 1]));
    return s;
}

// The value the synthesiser gave a property of one of its sets, by table name.
std::vector<std::uint8_t> written(const mxfsynth::FileDescription& d, const std::string& set, const std::string& name) {
    const auto& def = mxfsynth::tables::property(name);
    for (const auto& s : d.headerSets)
        if (s.name == set)
            if (const auto* p = s.find(def.tag)) return p->value;
    // Adds a failure without leaving the test, so one missing property still lets the remaining
    // rows of a table be compared.
    ADD_FAILURE() << "no " << name << " in " << set;
    return {};
}

// The frameworks of the DM segments of every material package track.
template <class T>
std::vector<std::shared_ptr<T>> frameworks(const Preface& preface) {
    // Goes from the content storage through material packages, tracks and sequences down to the DM
    // segments, and keeps the frameworks that are a T. A cast that does not fit gives null, and
    // the null in the next loop condition skips that branch.
    std::vector<std::shared_ptr<T>> out;
    auto storage = preface.getContentStorage();
    for (std::size_t p = 0; storage && p < storage->getPackagesCount(); ++p) {
        auto material = std::dynamic_pointer_cast<MaterialPackage>(storage->getPackage(p));
        for (std::size_t t = 0; material && t < material->getTracksCount(); ++t) {
            auto sequence = std::dynamic_pointer_cast<Sequence>(material->getTrack(t)->getSegment());
            for (std::size_t c = 0; sequence && c < sequence->getStructuralComponentsCount(); ++c)
                if (auto segment = std::dynamic_pointer_cast<DMSegment>(sequence->getStructuralComponent(c)))
                    if (auto f = std::dynamic_pointer_cast<T>(segment->getDMFramework())) out.push_back(f);
        }
    }
    return out;
}

// Hands out the preface itself, so a test can walk packages and descriptors and, if it needs to,
// build the master metadata from the same object. It is null when nothing could be read, hence the
// assertion in the callers.
std::shared_ptr<const Preface> prefaceOf(const mxfsynth::FileDescription& d) {
    const auto bytes = mxfsynth::build(d).bytes;
    return testing::readLastPreface(std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())));
}

// The ANC data track reaches the model as an ANC data descriptor among the sub-descriptors, and
// the master metadata still counts only the sound tracks.
TEST(ModelPresets, AncDataTrackGivesAnAncDataDescriptor) {
    mxfsynth::PresetOptions options;
    options.ancData = true;
    const auto d = mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra4K_2160p50, options);
    const auto preface = prefaceOf(d);
    ASSERT_TRUE(preface);
    auto storage = preface->getContentStorage();
    ASSERT_TRUE(storage);
    // Ends up as the last ANC data descriptor found below a multiple descriptor of a source
    // package, or stays null, which the assertion after the loops catches.
    std::shared_ptr<ANCDataDescriptor> anc;
    for (std::size_t p = 0; p < storage->getPackagesCount(); ++p)
        if (auto source = std::dynamic_pointer_cast<SourcePackage>(storage->getPackage(p)))
            if (auto multiple = std::dynamic_pointer_cast<MultipleDescriptor>(source->getDescriptor()))
                for (std::size_t i = 0; i < multiple->getFileDescriptorsCount(); ++i)
                    if (auto a = std::dynamic_pointer_cast<ANCDataDescriptor>(multiple->getFileDescriptor(i))) anc = a;
    ASSERT_TRUE(anc);
    EXPECT_EQ(anc->getEssenceContainer(), keyFromString("06.0e.2b.34.04.01.01.09.0d.01.03.01.02.0e.00.00"));
    const auto master = createTRUVMasterMetadata(preface);
    EXPECT_EQ(master->getEssenceFormat(), 0x206u);
    // presetFacts takes no options, so this is the sound track count without the ANC track; the
    // extra track must not raise it.
    EXPECT_EQ(master->getAudioTrackCount(), mxfsynth::presetFacts(mxfsynth::PresetId::AvcIntra4K_2160p50).soundTracks);
}

// Embedded XML as text-based DM: the object's scheme, media type and text as written.
TEST(ModelPresets, TextBasedDMGivesTheEmbeddedXml) {
    mxfsynth::PresetOptions options;
    options.nrtXml = "<NonRealTimeMeta/>";
    const auto d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    const auto preface = prefaceOf(d);
    ASSERT_TRUE(preface);
    const auto text = frameworks<TextBasedDMFramework>(*preface);
    // Exactly one framework is expected, and the assertion also guards the text[0] that follows.
    ASSERT_EQ(text.size(), 1u);
    auto object = std::dynamic_pointer_cast<UTF8TextBasedSet>(text[0]->getTextBasedObject());
    ASSERT_TRUE(object);
    const auto scheme = mxfsynth::tables::label("NRT.PayloadScheme");
    ASSERT_TRUE(object->hasTextBasedMetadataPayloadSchemeID());
    // This form of std::equal takes its length from the label alone, so the UID must hold at least
    // as many bytes as the label.
    EXPECT_TRUE(std::equal(scheme.begin(), scheme.end(), object->getTextBasedMetadataPayloadSchemeID().bytes.begin()));
    // The media type is stored as UTF-16 and needs widening before the comparison, while the XML
    // below is UTF-8 and is compared byte for byte.
    EXPECT_EQ(object->getTextMIMEMediaType(), wideOf(written(d, "UTF8TextBasedSet", "TextBasedObject.TextMIMEMediaType")));
    EXPECT_EQ(object->getUTF8TextData(), "<NonRealTimeMeta/>");
    // The factory keeps an item as a dark property when the dictionary lacks its label, so an
    // empty list shows that no such item was in the set.
    EXPECT_TRUE(object->darkProperties().empty());
}

// The AS-11 getters give what the synthesiser wrote into its AS-11 sets.
TEST(ModelPresets, AS11FrameworksGiveTheWrittenValues) {
    mxfsynth::PresetOptions options;
    options.as11 = true;
    options.frames = 6;
    const auto d = mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options);
    const auto preface = prefaceOf(d);
    ASSERT_TRUE(preface);

    const auto cores = frameworks<AS11CoreFramework>(*preface);
    const auto dpps = frameworks<AS11UKDPPFramework>(*preface);
    const auto parts = frameworks<AS11SegmentationFramework>(*preface);
    ASSERT_EQ(cores.size(), 1u);
    ASSERT_EQ(dpps.size(), 1u);
    ASSERT_EQ(parts.size(), 1u);
    const AS11CoreFramework& core = *cores[0];
    const AS11UKDPPFramework& dpp = *dpps[0];

    // Pairs each property name with what the getter returned. The loop below uses the name twice:
    // its prefix picks the set, and the whole name finds the written bytes.
    const std::pair<const char*, std::wstring> texts[] = {
        {"AS11Core.SeriesTitle", core.getSeriesTitle()},
        {"AS11Core.ProgrammeTitle", core.getProgrammeTitle()},
        {"AS11Core.EpisodeTitleNumber", core.getEpisodeTitleNumber()},
        {"AS11Core.ShimName", core.getShimName()},
        {"AS11Core.PrimaryAudioLanguage", core.getPrimaryAudioLanguage()},
        {"UKDPP.ProductionNumber", dpp.getProductionNumber()},
        {"UKDPP.Synopsis", dpp.getSynopsis()},
        {"UKDPP.Originator", dpp.getOriginator()},
        {"UKDPP.SecondaryAudioLanguage", dpp.getSecondaryAudioLanguage()},
        {"UKDPP.TertiaryAudioLanguage", dpp.getTertiaryAudioLanguage()},
        {"UKDPP.ContactEmail", dpp.getContactEmail()},
        {"UKDPP.ContactTelephoneNumber", dpp.getContactTelephoneNumber()},
    };
    for (const auto& [name, value] : texts) {
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        // "AS11Core.ShimName" leads to AS11CoreFramework, and anything else to UKDPPFramework, so
        // a row for a third set would need a case of its own.
        const std::string set = std::string(name).rfind("AS11Core", 0) == 0 ? "AS11CoreFramework" : "UKDPPFramework";
        EXPECT_EQ(value, wideOf(written(d, set, name))) << name;
    }
    // Flags, years and durations are all widened to 64 bits so that one table and one comparison
    // serve them. beValue does the same for the written bytes, whatever their length.
    const std::pair<const char*, std::uint64_t> numbers[] = {
        {"AS11Core.ShimVersion", core.getShimVersion()},
        {"AS11Core.AudioTrackLayout", core.getAudioTrackLayout()},
        {"AS11Core.ClosedCaptionsPresent", core.getClosedCaptionsPresent()},
        {"UKDPP.CopyrightYear", dpp.getCopyrightYear()},
        {"UKDPP.ThreeD", dpp.getThreeD()},
        {"UKDPP.PSEPass", dpp.getPSEPass()},
        {"UKDPP.AudioLoudnessStandard", dpp.getAudioLoudnessStandard()},
        {"UKDPP.TotalNumberOfParts", dpp.getTotalNumberOfParts()},
        {"UKDPP.TotalProgrammeDuration", std::uint64_t(dpp.getTotalProgrammeDuration())},
        {"UKDPP.AudioDescriptionPresent", dpp.getAudioDescriptionPresent()},
        {"UKDPP.OpenCaptionsPresent", dpp.getOpenCaptionsPresent()},
        {"UKDPP.SigningPresent", dpp.getSigningPresent()},
    };
    for (const auto& [name, value] : numbers) {
        const std::string set = std::string(name).rfind("AS11Core", 0) == 0 ? "AS11CoreFramework" : "UKDPPFramework";
        EXPECT_EQ(value, beValue(written(d, set, name))) << name;
    }
    // The ratio and the date consist of several numbers and do not fit the tables above, so their
    // parts are compared with literals.
    EXPECT_EQ(dpp.getPictureRatio().numerator, 16);
    EXPECT_EQ(dpp.getPictureRatio().denominator, 9);
    EXPECT_EQ(dpp.getCompletionDate().year, 2026);
    EXPECT_EQ(dpp.getCompletionDate().second, 5);
    EXPECT_FALSE(dpp.hasOtherIdentifier());
    EXPECT_EQ(parts[0]->getPartNumber(), 1);
    EXPECT_EQ(parts[0]->getPartTotal(), 1);
    // Covers the properties of the preface itself, not those of the sets below it.
    EXPECT_TRUE(preface->darkProperties().empty());
}

}  // namespace
}  // namespace truv
