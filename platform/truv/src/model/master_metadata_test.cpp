/*
 * Checks how master metadata is derived from header metadata, using small headers whose properties
 * can be changed one by one. The header tests start from avcClip(), pick a set by its id, edit it
 * in place, and then pass the builder through the default factory to get the object whose getters
 * they compare. Edits have to come before that pass. Several of them address a property by its
 * index, so they depend on the order in which avcClip() lists the properties. The label mapping
 * and the default object are tested directly, without a header.
 */
#include "truv/MasterMetadata.h"

#include <gtest/gtest.h>
#include "platform/truv/src/model/test_header_builder.h"

namespace truv {
namespace {

using namespace truv::testing;
using P = PropertyId;

// The factory is gone when this returns, but the preface it delivered shares ownership of all the
// sets. If the feed gives no Preface, the cast yields null and createTRUVMasterMetadata throws.
std::shared_ptr<TRUVMasterMetadata> masterOf(HeaderBuilder& b) {
    auto factory = createTRUVDefaultMetadataFactory();
    auto preface = std::dynamic_pointer_cast<const Preface>(b.feed(*factory));
    return createTRUVMasterMetadata(preface);
}

// Returns a reference into the builder, so changes made through it are seen by the next
// masterOf(b). An unknown id throws, which ends the test at once instead of editing nothing.
SetSpec& setWithId(HeaderBuilder& b, std::uint8_t id) {
    for (auto& s : b.sets())
        if (s.id == id) return s;
    throw std::logic_error("no such set");
}

TEST(MasterMetadata, AvcClipValues) {
    auto b = avcClip();
    auto m = masterOf(b);
    EXPECT_EQ(m->getEssenceFormat(), 0x206u);
    EXPECT_EQ(m->getVersion(), 0x0103);
    EXPECT_EQ(m->getEditRate().numerator, 25);
    EXPECT_EQ(m->getEditRate().denominator, 1);
    EXPECT_FALSE(m->isProgressive());
    EXPECT_EQ(m->getDisplaySize(), std::make_pair(1920u, 540u));
    // Heights are per field here: 540 displayed lines belong to a 1080-line picture, and 544 is
    // the next multiple of 16, the height of a macroblock.
    EXPECT_EQ(m->getStoredSize(), std::make_pair(1920u, 544u));
    EXPECT_EQ(m->getActiveSize(), std::make_pair(1920u, 540u));
    EXPECT_EQ(m->getVideoLineMap(), std::make_pair(21, 584));
    EXPECT_EQ(m->getAspectRatio().numerator, 16);
    EXPECT_EQ(m->getSubsampling(), std::make_pair(2u, 1u));
    EXPECT_EQ(m->getComponentDepth(), 10u);
    EXPECT_TRUE(m->isHalfVerticalResolution() == false);
    EXPECT_EQ(m->getBitRate(), 113664000u);
    // Profile 122 in the high byte and level 41 in the low byte, together 0x7a29.
    EXPECT_EQ(m->getProfileAndLevel(), (122 << 8) | 41);
    EXPECT_EQ(m->getProfileConstraint(), 0x10);
    EXPECT_EQ(m->getMaxGOP(), 1);
    EXPECT_EQ(m->getSequenceParameterSetFlag(), 0x30);
    EXPECT_FALSE(m->isMPEG4StudioProfile());
    EXPECT_FALSE(m->isRGBPictureEssence());
    EXPECT_EQ(m->getAudioTrackCount(), 2u);
    // Two channels in the first track and one in the second.
    EXPECT_EQ(m->getChannelCount(), 3u);
    EXPECT_EQ(m->getAudioTrackChannelCount(0), 2u);
    EXPECT_EQ(m->getAudioTrackChannelCount(1), 1u);
    // There is no track 2, yet a rate comes back: the argument counts channels across the tracks,
    // so 0 and 1 lie in the first track and 2 in the second.
    EXPECT_EQ(m->getAudioSamplingRate(2).numerator, 48000);
    EXPECT_EQ(m->getFixedChannelStatusData(1)[0], 0x85);
    EXPECT_EQ(m->getFixedChannelStatusData(2)[0], 0);
    EXPECT_EQ(m->getQuantizationBits(), 24u);
    EXPECT_EQ(m->getDuration(), 250);
    EXPECT_EQ(m->getRollOut(), 250);
    EXPECT_EQ(m->getOrigin(), 3);
    // A frame count, not a clock time: 10 hours * 3600 seconds * 25 frames is 900000.
    EXPECT_EQ(m->getStartTimecode(), 900000);
    EXPECT_FALSE(m->isDropFrame());
    EXPECT_EQ(m->getMaterialPackageUID().bytes, umid(1));
    EXPECT_EQ(m->getMaterialPackageUID().kind, 0u);
    EXPECT_EQ(m->getSourcePackageUID().bytes, umid(2));
    EXPECT_EQ(m->getSourcePackageName(), L"source");
    EXPECT_EQ(m->getIndexSID(), 2u);
    EXPECT_EQ(m->getBodySID(), 1u);
    const auto id = m->getProductIdentification();
    EXPECT_EQ(id.companyName, L"Maker");
    EXPECT_EQ(id.productVersion[4], 5);
    EXPECT_EQ(m->getCreationDate().year, 2022);
    EXPECT_EQ(m->getLastModifiedDate().year, 2024);
}

TEST(MasterMetadata, GrowingFileAndMissingParts) {
    auto b = avcClip();
    auto& sequence = setWithId(b, 8).properties;
    sequence.erase(sequence.begin() + 1);  // no Duration
    // An absent duration is told apart from an empty clip by -1, not 0.
    EXPECT_EQ(masterOf(b)->getDuration(), -1);

    auto noStorage = avcClip();
    // Both calls return the same set, so the iterator belongs to the vector it is erased from.
    // Without its fourth property the preface has no content storage, and the master metadata
    // cannot be built.
    setWithId(noStorage, 1).properties.erase(setWithId(noStorage, 1).properties.begin() + 3);
    EXPECT_THROW(masterOf(noStorage), std::runtime_error);
    EXPECT_THROW(createTRUVMasterMetadata(nullptr), std::runtime_error);
}

TEST(MasterMetadata, HostileChannelCountStaysBounded) {
    auto b = avcClip();
    // The largest 32-bit count. The track still reports it as written, but channel 1000000, though
    // below that count, gets a rate with denominator 0, so per-channel data does not grow with the
    // claimed number.
    setWithId(b, 25).properties[1].second = be(0xffffffffu, 4);
    auto m = masterOf(b);
    EXPECT_EQ(m->getAudioTrackChannelCount(1), 0xffffffffu);
    EXPECT_EQ(m->getAudioSamplingRate(1000000).denominator, 0);
}

// Without a sub-descriptor the coding label alone says whether the pictures are intra only.
TEST(MasterMetadata, IntraProfileAndClassLabelsMeanIntraOnly) {
    const struct {
        const char* label;
        std::uint16_t maxGOP;
    } cases[] = {
        {"06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.20.01", 1},  // High 10 Intra
        {"06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.01", 1},  // AVC-Intra class 50
        {"06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.30.01", 1},  // High 4:2:2 Intra
        {"06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.01", 1},  // AVC-Intra class 100
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.32.01", 1},  // AVC-Intra class 200
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.40.01", 1},  // High 4:4:4 Intra
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.50.01", 1},  // CAVLC 4:4:4 Intra
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.31.60.01", 0},  // High 4:2:2
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.60.01", 0},  // no intra label
    };
    for (const auto& c : cases) {
        // A fresh clip for each case, since the edits below change the builder.
        auto b = avcClip();
        auto& cdci = setWithId(b, 22).properties;
        // Works only while SubDescriptors is the last property of this set.
        cdci.pop_back();  // SubDescriptors
        for (auto& property : cdci)
            if (property.first == P::PictureEssenceCoding) property.second = label(c.label);
        EXPECT_EQ(masterOf(b)->getMaxGOP(), c.maxGOP) << c.label;
    }
}

TEST(MasterMetadata, PictureVariants) {
    {
        SCOPED_TRACE("AVC-Intra without a sub-descriptor");
        auto b = avcClip();
        auto& cdci = setWithId(b, 22).properties;
        cdci.pop_back();  // SubDescriptors
        auto m = masterOf(b);
        // The GOP length can still be told from the coding label, while profile, level and bit
        // rate have no other source here and stay 0.
        EXPECT_EQ(m->getMaxGOP(), 1);
        EXPECT_EQ(m->getProfileAndLevel(), 0);
        EXPECT_EQ(m->getBitRate(), 0u);
    }
    {
        SCOPED_TRACE("XYZ picture");
        auto b = avcClip();
        auto& d = setWithId(b, 22);
        d.cls = ClassId::RGBAPictureDescriptor;
        d.properties.resize(10);  // up to VideoLineMap
        // Pairs of component code and bit depth, closed by a pair of zeros. The expected depth of
        // 12 comes from these pairs.
        d.properties.push_back({P::PixelLayout, Bytes{0xd8, 12, 0xd9, 12, 0xda, 12, 0, 0}});
        auto m = masterOf(b);
        EXPECT_TRUE(m->isXYZPictureEssence());
        EXPECT_FALSE(m->isRGBPictureEssence());
        EXPECT_EQ(m->getComponentDepth(), 12u);
        EXPECT_EQ(m->getSubsampling(), std::make_pair(1u, 1u));
    }
    {
        SCOPED_TRACE("59.94 drop frame, progressive 720 lines, MPEG descriptor");
        auto b = avcClip();
        // 60000/1001 is about 59.94 frames per second.
        for (std::uint8_t id : {5, 7, 9}) setWithId(b, id).properties[1].second = rational(60000, 1001);
        setWithId(b, 11).properties[4].second = be(1, 1);
        auto& d = setWithId(b, 22);
        d.cls = ClassId::MPEGVideoDescriptor;
        d.properties[3].second = be(0, 1);
        d.properties[7].second = be(720, 4);
        // The set keeps its sub-descriptors, so bit rate and profile now have two sources each.
        // The bit rate is taken from this descriptor, but the profile from the sub-descriptor:
        // 0x7a29 is expected below, not the 0x82 added here.
        d.properties.push_back({P::BitRate, be(100000000, 4)});
        d.properties.push_back({P::ProfileAndLevel, be(0x82, 1)});
        d.properties.push_back({P::ClosedGOP, be(1, 1)});
        auto m = masterOf(b);
        EXPECT_EQ(m->getEditRate().numerator, 60000);
        EXPECT_TRUE(m->isDropFrame());
        EXPECT_TRUE(m->isProgressive());
        EXPECT_EQ(m->getDisplaySize().second, 720u);
        EXPECT_TRUE(m->isClosedGOP());
        EXPECT_EQ(m->getBitRate(), 100000000u);  // the MPEG descriptor's, before the sub-descriptor's
        EXPECT_EQ(m->getProfileAndLevel(), (122 << 8) | 41);
    }
}

TEST(MasterMetadata, EssenceFormatFromLabels) {
    struct Case {
        std::vector<const char*> containers;
        const char* coding;
        std::uint32_t expected;
    };
    const char* none = "00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00";
    // The low byte of the result follows the picture container and the high byte the container
    // listed with it: the second and third rows share their second label and the 0x02, and differ
    // in the low byte. The generic container near the end needs the coding label to give 0x006.
    // 0xffff means not recognised, which includes an empty list.
    const Case cases[] = {
        {{"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01"}, none, 0x101},
        {{"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00"}, none, 0x202},
        {{"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00"}, none, 0x203},
        {{"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00"}, none, 0x406},
        {{"06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.01.01.00"}, none, 0x005},
        {{"06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.02.01.00"}, none, 0x00a},
        {{"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.61.07", "06.0e.2b.34.04.01.01.03.0d.01.03.01.02.0a.03.00"}, none, 0x304},
        {{"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.61.01"}, none, 0x003},
        {{"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00"}, none, 0x007},
        {{"06.0e.2b.34.04.01.01.0d.0d.01.03.01.02.1c.01.00"}, none, 0x008},
        {{"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.7f.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.0a.01.00"}, none, 0x309},
        {{"06.0e.2b.34.04.01.01.03.0d.01.03.01.02.7f.01.00"}, kAvcIntra100Coding, 0x006},
        {{"06.0e.2b.34.04.01.01.03.0d.01.03.01.02.7f.01.00"}, none, 0xffff},
        {{}, none, 0xffff},
    };
    for (const auto& c : cases) {
        std::vector<KLVKey> labels;
        for (auto* t : c.containers) labels.push_back(keyFromString(t));
        EXPECT_EQ(essenceFormatOf(labels, keyFromString(c.coding)), c.expected) << c.containers.size();
    }
}

TEST(MasterMetadata, DefaultMetadataStartsEmpty) {
    TRUVDefaultMetadata m(0);
    EXPECT_EQ(m.getEssenceFormat(), 0xffffu);
    // A zero denominator marks a ratio that was never set.
    EXPECT_EQ(m.getAspectRatio().denominator, 0);
    EXPECT_EQ(m.getDisplaySize(), std::make_pair(0u, 0u));
    EXPECT_EQ(m.getChannelCount(), 0u);
    EXPECT_TRUE(m.isProgressive());
    m.editRate = {30000, 1001};
    m.progressive = true;
    m.displaySize = {1920, 540};
    // 540 lines count as half resolution only together with the progressive flag; the interlaced
    // clip above has the same display size and is not half resolution.
    EXPECT_TRUE(m.isHalfVerticalResolution());
    EXPECT_EQ(m.getEditRate().denominator, 1001);
}

}  // namespace
}  // namespace truv
