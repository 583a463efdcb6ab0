/*
 * Checks the recordable-time calculation: annulus sizes per format, the table maxima, the frames
 * left beside existing clips and the seconds a disc still has room for. The first two groups need
 * no volume; the others run on a fixture volume and swap the clip table for a fixed list, so the
 * amount already recorded is known exactly. A calculator is given its format before it is asked
 * for sizes or remaining frames.
 */
#include "writer/volume/calc_recordable_frame.h"

#include <gtest/gtest.h>
#include "writer/volume/usb_manager.h"
#include "writer/volume/volume_test_support.h"

namespace {

using volume_test::VolumeTest;
using Info = CalcRecordableFrame::CodecSpecificInfo;

class FixedClipTable : public RecordedClipTable {
public:
    explicit FixedClipTable(std::optional<std::vector<RecordedClip>> clips) : m_clips(std::move(clips)) {}
    std::optional<std::vector<RecordedClip>> clips() override { return m_clips; }

private:
    std::optional<std::vector<RecordedClip>> m_clips;
};

// The lambda holds its own copy of the list, because the factory is stored and called after this
// function has returned.
void useClips(std::optional<std::vector<RecordedClip>> clips) {
    CalcRecordableFrame::setClipTableFactory([clips](const std::wstring&) { return std::make_unique<FixedClipTable>(clips); });
}

class CalcRecordableFrameTest : public VolumeTest {
protected:
    // The factory is static, so a list left in place would also feed calculators made by later
    // tests.
    void TearDown() override {
        CalcRecordableFrame::setClipTableFactory(nullptr);
        VolumeTest::TearDown();
    }
};

TEST(CalcRecordableFrame, AnnulusSizesOfFormats) {
    const auto op3 = Info::fromOperatingPointType(3);
    ASSERT_TRUE(op3);
    CalcRecordableFrame calc;
    CalcRecordableFrame::CalculateParameter p;
    ASSERT_EQ(calc.getCalculateParameter(&*op3, 0, false, p), 0u);
    EXPECT_EQ(p.annulusSize, 180 + 6224 + 1125 + 32);
    EXPECT_EQ(p.factor, 15);
    EXPECT_EQ(p.margin, 113415);
    // This getter takes no format: it works on the one the getCalculateParameter call left in the
    // calculator. Its unit is 7817 sectors against 7561 in p.annulusSize; the margin above is 15
    // times 7561.
    EXPECT_EQ(calc.get1AnnulusSize(), 7561 - 32 + 288);

    struct Case {
        Info info;
        std::uint32_t result;
        std::int64_t annulus;
    } cases[] = {
        {{6, 2, 16, 4}, 0, 180 + (60 * 2067 + 25000000 / 4) / 2048 + 375 + 32},  // bit rate at 59.94i
        {{3, 1, 16, 8}, 0, 150 + 151552 / 2048 * 50 + 750 + 32},                // bytes per frame
        {{26, 4, 24, 8}, 0x87000024, 0},                                         // no row at 50p
        {{26, 5, 24, 8}, 0x87000024, 0},
        {{99, 2, 16, 4}, 0x87000024, 0},
        {{6, 9, 16, 4}, 0x87000024, 0},                                          // no frame-rate type 9
        {{6, 2, 16, 1LL << 40}, 0x87000024, 0},                                  // hostile channel count
    };
    // Each case gets its own calculator, so no format carries over from the row before. The
    // divisions drop their remainder: the first row gives 180 + 3112 + 375 + 32 = 3699 sectors,
    // the second 150 + 3700 + 750 + 32 = 4632.
    for (const Case& c : cases) {
        CalcRecordableFrame f;
        CalcRecordableFrame::CalculateParameter q;
        EXPECT_EQ(f.getCalculateParameter(&c.info, 0, false, q), c.result) << c.info.videoType << "/" << c.info.FpsType;
        if (c.result == 0) {
            EXPECT_EQ(q.annulusSize, c.annulus) << c.info.videoType;
        }
    }
    EXPECT_FALSE(Info::fromOperatingPointType(5));
    EXPECT_FALSE(Info::fromOperatingPointType(-1));
    CalcRecordableFrame none;
    EXPECT_EQ(none.getCalculateParameter(nullptr, 0, false, p), 0x87000024u);
}

TEST(CalcRecordableFrame, MaximaPerFrameRateType) {
    const std::pair<std::int32_t, std::pair<std::int64_t, std::int64_t>> table[] = {
        {1, {1080000, 540000}}, {6, {1080000, 540000}}, {2, {1296000, 648000}}, {7, {1296000, 648000}},
        {3, {1036800, 518400}}, {8, {1036800, 518400}}, {4, {2160000, 1080000}}, {5, {2592000, 1296000}},
    };
    // The first value is 12 hours at the nominal rate, such as 1080000 / 25 = 43200 seconds for
    // type 1, and the second is half of it.
    for (const auto& [fps, expected] : table) EXPECT_EQ(CalcRecordableFrame::getMaxRecordableFrame(L"", fps), expected) << fps;
    EXPECT_FALSE(CalcRecordableFrame::getMaxRecordableFrame(L"", 0));
    EXPECT_FALSE(CalcRecordableFrame::getMaxRecordableFrame(L"", 9));
}

TEST_F(CalcRecordableFrameTest, RemainingFramesFromTheClipTable) {
    // 25 fps clips count twice their duration, halved again for a volume of type 1.
    useClips(std::vector<RecordedClip>{{1, 100000}, {4, 1000}, {1, -5}});
    CalcRecordableFrame calc(wroot() + L"/QARIN/");
    const Info info{6, 1, 16, 4};
    std::int32_t status = 0;
    calc.setCodecSpecificInfo(&info, &status);
    // 200000 for the first clip plus 1000 for the second; the negative duration adds nothing and
    // takes nothing away.
    EXPECT_EQ(calc.getWroteFrame(), 201000);
    EXPECT_EQ(calc.getMaxRemainRecordableFrame(), 1080000 - 100500);

    useClips(std::vector<RecordedClip>{{5, 3000000}});
    CalcRecordableFrame full(wroot() + L"/QARIN/");
    full.setCodecSpecificInfo(&info, &status);
    EXPECT_EQ(full.getMaxRemainRecordableFrame(), 0);  // never negative

    useClips(std::nullopt);  // no index: nothing written yet
    CalcRecordableFrame fresh(wroot() + L"/QARIN/");
    fresh.setCodecSpecificInfo(&info, &status);
    EXPECT_EQ(fresh.getWroteFrame(), 0);

    CalcRecordableFrame pathless;
    EXPECT_THROW(pathless.getWroteFrame(), CalcRecordableFrame::ParamErrorException);
}

TEST_F(CalcRecordableFrameTest, RecordableSeconds) {
    // Zone 1 free: 200 annuli of the clip's format beyond the margin.
    const Info info{6, 2, 16, 4};
    CalcRecordableFrame probe;
    std::int32_t status = 0;
    probe.setCodecSpecificInfo(&info, &status);
    const std::int64_t annulus = probe.getNonRubAlignedAnnulusSize();
    const std::int64_t total = annulus * 15 + probe.get1AnnulusSize() * 200;
    // The margin takes 15 unaligned annuli, which leaves 200 whole units. Rounding up to a
    // multiple of 32 adds at most 31 sectors, too few for a 201st.
    makeVolume(discfs::makeState(256, static_cast<std::uint32_t>((total + 31) / 32 * 32)));
    useClips(std::vector<RecordedClip>{});

    CalcRecordableFrame calc(wroot() + L"/QARIN/");
    std::uint32_t seconds = 77;
    ASSERT_EQ(calc.getRecordableFrame(status, seconds, 0, nullptr), 0u);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(seconds, 77u);  // untouched without information
    ASSERT_EQ(calc.getRecordableFrame(status, seconds, 0, &info), 0u);
    EXPECT_EQ(status, 0);
    // At 60 frames an annulus, 200 of them last 12000 / 30 = 400 seconds, far below the table's
    // 43200.
    EXPECT_EQ(seconds, 200u * 60 / 30);  // the disc, not the 12-hour table, is the bound

    // Write-once: the free space is unlimited, the volume table bounds the time.
    change([](discfs::State& s) { s.mount = {0, 0, 0, 0xD2, 1, 0x80}; });
    ZymaCtrlVolume control(wroot());
    ASSERT_TRUE(control.openVolumeHandle());
    CalcRecordableFrame once(wroot() + L"/QARIN/");
    ASSERT_EQ(once.getRecordableFrame(status, seconds, 0, &info), 0u);
    EXPECT_EQ(seconds, 43200u);

    CalcRecordableFrame noPath(L"");
    EXPECT_EQ(noPath.getRecordableFrame(status, seconds, 0, &info), 0x87000024u);
    CalcRecordableFrame noDisc(L"/no/such/volume/QARIN/");
    EXPECT_EQ(noDisc.getRecordableFrame(status, seconds, 0, &info), 0x87000025u);
}

}  // namespace
