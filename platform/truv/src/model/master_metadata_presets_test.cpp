// Master metadata of every synthesiser preset, read through the kit's reader and factory.

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"
#include "truv/HeaderMetadata.h"
#include "truv/MasterMetadata.h"
#include "truv/TRUVReader.h"

namespace truv {
namespace {

class LastHeader : public TRUVMetadataHandler {
public:
    void headerMetadata(const std::shared_ptr<MetadataRoot>& root) override {
        if (auto p = std::dynamic_pointer_cast<const Preface>(root)) preface = p;
    }
    std::shared_ptr<const Preface> preface;
};

std::shared_ptr<TRUVMasterMetadata> masterOf(const mxfsynth::Bytes& bytes) {
    auto in = std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end()));
    auto reader = createTRUVReader(in, TRUVValidationMode::Standard);
    auto handler = std::make_shared<LastHeader>();
    reader->setMetadataFactory(createTRUVDefaultMetadataFactory());
    reader->setMetadataHandler(handler);
    reader->read();
    if (!handler->preface) return {};
    return createTRUVMasterMetadata(handler->preface);
}

std::vector<std::uint8_t> packageUID(const mxfsynth::FileDescription& d, const std::string& setName) {
    for (const auto& set : d.headerSets)
        if (set.name == setName)
            if (const auto* p = set.find(0x4401)) return p->value;
    return {};
}

std::uint16_t prefaceVersion(const mxfsynth::FileDescription& d) {
    for (const auto& set : d.headerSets)
        if (set.name == "Preface")
            if (const auto* p = set.find(0x3b05); p && p->value.size() == 2) return std::uint16_t(p->value[0] << 8 | p->value[1]);
    return 0;
}

struct Expected {
    mxfsynth::PresetId id;
    std::uint32_t essenceFormat;
    std::uint32_t bitRate;
    std::uint16_t profileAndLevel;
    std::uint16_t maxGOP;
    std::uint16_t bPictures;
    bool closedGOP;
    std::uint32_t hSub, vSub;
    bool studioProfile;
};

const Expected kExpected[] = {
    {mxfsynth::PresetId::D10_50_625i25, 0x101, 50000000, 0, 0, 0, false, 2, 1, false},
    {mxfsynth::PresetId::D10_30_625i25, 0x101, 30000000, 0, 0, 0, false, 2, 1, false},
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
    ASSERT_EQ(std::size(kExpected), mxfsynth::allPresets().size());
    for (const auto& e : kExpected) {
        const auto facts = mxfsynth::presetFacts(e.id);
        SCOPED_TRACE(facts.name);
        const auto description = mxfsynth::makePreset(e.id);
        auto m = masterOf(mxfsynth::build(description).bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getEssenceFormat(), e.essenceFormat);
        EXPECT_EQ(m->getEssenceFormat(), facts.essenceFormat);
        EXPECT_EQ(m->getEditRate().numerator, facts.frameRate.numerator);
        EXPECT_EQ(m->getEditRate().denominator, facts.frameRate.denominator);
        EXPECT_EQ(m->isProgressive(), facts.progressive);
        EXPECT_EQ(m->getDisplaySize().first, facts.width);
        if (m->getEssenceFormat() != 0x101) {  // D-10 pictures are coded with their VBI lines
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
