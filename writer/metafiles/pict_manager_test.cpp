/*
 * Drives the clip bookkeeping of a singleton through one clip at a time and checks the picture
 * order, positions, totals and end reasons it reports. factsWith installs a scripted parser for
 * the whole process and returns the clip's facts; resetForClip then starts a clip with them. Every
 * test begins on a reset instance, and teardown sets the parser factory back to null, so no script
 * carries over. Two tests run a second thread as the writer that releases the wait at a clip's
 * end.
 */
#include "writer/metafiles/pict_manager.h"

#include <gtest/gtest.h>
#include <deque>
#include <thread>
#include "platform/win32/sync.h"
#include "testing/writeraccess/pict_manager_access.h"

namespace {

struct ParsedPicture {
    bool ok;
    std::uint8_t type;
    std::uint32_t temporalReference;
    bool first;
};

// Answers a script of parses, one a picture.
class ScriptedParser : public PicturePointerParser {
public:
    explicit ScriptedParser(std::deque<ParsedPicture> script) : m_script(std::move(script)) {}
    bool getPicturePointerData(const std::uint8_t*, std::uint64_t, std::int32_t,
                               MasterMetadata::TRUVKOBMasterMetadataEx&, std::uint8_t& type, std::uint32_t& tr,
                               bool& first) override {
        // An exhausted script fails the parse, so a test that sends more pictures than it scripted
        // sees a rejection.
        if (m_script.empty()) return false;
        const ParsedPicture p = m_script.front();
        m_script.pop_front();
        // A failed parse leaves the outputs untouched, so the other values scripted beside it
        // never reach the manager.
        if (p.ok) {
            type = p.type;
            tr = p.temporalReference;
            first = p.first;
        }
        return p.ok;
    }

private:
    std::deque<ParsedPicture> m_script;
};

MasterMetadata::TRUVKOBMasterMetadataEx factsWith(std::deque<ParsedPicture> script, std::int32_t rateCode = 2) {
    // The lambda owns a copy of the script and each parser copies it again, so a parser built
    // later starts from the first picture, not where an earlier one stopped.
    PictureManager::setParserFactory([script] { return std::make_unique<ScriptedParser>(script); });
    MasterMetadata::TRUVKOBMasterMetadataEx master;
    master.setChNum(4);
    master.setFps(static_cast<MasterMetadata::FpsType>(rateCode));
    return master;
}

class PictureManagerTest : public ::testing::Test {
protected:
    void SetUp() override { win32::setInfiniteWaitGuard(5000); }
    void TearDown() override {
        win32::setInfiniteWaitGuard(0);
        PictureManager::setParserFactory(nullptr);
    }
    static PictureManager& fresh() {
        PictureManagerTestAccess::reset();
        return PictureManager::instance();
    }
    // GoogleTest builds a new fixture for each test, so this initializer resets the singleton
    // before SetUp and the test body run.
    PictureManager& pm = fresh();
    const std::uint8_t bytes[4] = {0, 0, 1, 0};
};

TEST_F(PictureManagerTest, NonMpegFramesAreIPictures) {
    pm.resetForClip(factsWith({}, 5));
    // The script is empty, so a parse would fail; these pictures must be accepted without a
    // successful one.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(pm.setPicture(nullptr, 0));
    EXPECT_EQ(pm.getFrameCount(), 5u);
    EXPECT_EQ(pm.pictureTypes(), std::vector<std::uint8_t>(5, 0));
    EXPECT_TRUE(pm.isDoubleRate());
    EXPECT_EQ(pm.channelCount(), 4);
}

TEST_F(PictureManagerTest, PicturesLandInDisplayOrder) {
    // I(2) opening the GOP leaves the skipped places as B until later pictures fill them.
    pm.resetForClip(factsWith({{true, 0, 2, true}, {true, 3, 0, false}, {true, 3, 1, false},
                               {true, 2, 5, false}, {true, 0, 1, true}}));
    ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));
    EXPECT_EQ(pm.pictureTypes(), (std::vector<std::uint8_t>{3, 3, 0}));
    ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));
    ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));
    ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));
    EXPECT_EQ(pm.pictureTypes(), (std::vector<std::uint8_t>{3, 3, 0, 3, 3, 2}));
    ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));  // a new GOP at frame 4
    EXPECT_EQ(pm.pictureTypes(), (std::vector<std::uint8_t>{3, 3, 0, 3, 3, 0}));
    EXPECT_EQ(pm.getFrameCount(), 5u);
}

TEST_F(PictureManagerTest, RejectedPicturesAreNotCounted) {
    // The second parse succeeds but reports type 255, which must be refused just like a failed
    // one.
    pm.resetForClip(factsWith({{false, 0, 0, false}, {true, 255, 0, false}}));
    EXPECT_FALSE(pm.setPicture(bytes, sizeof bytes));  // parser fails
    EXPECT_FALSE(pm.setPicture(bytes, sizeof bytes));  // no picture header found
    EXPECT_EQ(pm.getFrameCount(), 0u);
    // factsWith installs a scripted factory itself, so it has to run before the factory is set to
    // null; calling it inside resetForClip's argument would bring a script back.
    MasterMetadata::TRUVKOBMasterMetadataEx master = factsWith({});
    PictureManager::setParserFactory(nullptr);
    pm.resetForClip(master);
    EXPECT_FALSE(pm.setPicture(bytes, sizeof bytes));
    EXPECT_TRUE(pm.pictureTypes().empty());
}

TEST_F(PictureManagerTest, ElementsPositionsAndReset) {
    pm.resetForClip(factsWith({}));
    pm.startAnnulus();
    // Each kind fills its own rows: video is already on row 1 when the first rtMeta and audio
    // positions land in row 0. Audio channel 7 is taken although the clip has 4 channels.
    pm.notifyVideoPosition(100);
    pm.notifyVideoPosition(200);
    pm.notifyRTMetaPosition(300);
    pm.notifyAudioPosition(400, 7);
    pm.notifyAudioPosition(500, 8);   // no such channel: ignored
    pm.notifyAudioPosition(500, -1);
    pm.notifyVideoElement(4096, 4000);
    pm.notifyVideoElement(2048, 2000);
    pm.notifyAudioElement(3, 1920);
    pm.notifyAudioElement(9, 1920);
    pm.notifyRTMetaElement(6144);
    auto positions = pm.annulusPositions();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].video, 100);
    EXPECT_EQ(positions[1].video, 200);
    EXPECT_EQ(positions[0].rtMeta, 300);
    EXPECT_EQ(positions[0].audio[7], 400);
    EXPECT_EQ(positions[0].audio[0], -1);
    EXPECT_EQ(positions[1].spare, -1);
    // Index 0 totals the video elements, 4096 + 2048 = 6144; index 1 is RT metadata, and audio
    // channel c sits at 2 + c.
    EXPECT_EQ(pm.byteTotal(0), 6144u);
    EXPECT_EQ(pm.videoElements()[0].sizeWithoutFill, 4000u);
    EXPECT_EQ(pm.byteTotal(2 + 3), 1920u);
    EXPECT_EQ(pm.elementCount(1), 1u);

    pm.resetForClip(factsWith({}));
    positions = pm.annulusPositions();
    // The rows run one ahead of the started annuli: one empty row at a count of 0, two after the
    // first startAnnulus.
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].video, -1);
    EXPECT_TRUE(pm.videoElements().empty());
    EXPECT_EQ(pm.byteTotal(0), 0u);
    EXPECT_EQ(pm.annulusCount(), 0);
    std::uint64_t a = 0, b = 0;
    EXPECT_FALSE(pm.getCutPositions(a, b));
    EXPECT_FALSE(pm.isCutFixed() || pm.isDurationCutPending() || pm.isAudioCutPending());
}

TEST_F(PictureManagerTest, LastAnnulusReleasesTheEndWait) {
    pm.resetForClip(factsWith({}));
    pm.startAnnulus();
    pm.startAnnulus();
    EXPECT_FALSE(pm.isStopping());
    pm.notifyEnd();
    EXPECT_TRUE(pm.isStopping());
    std::atomic<bool> released{false};
    std::thread writer([&] {
        pm.notifyAnnulusWritten(1);
        // The pause gives the main thread time to set released, had annulus 1 ended its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(released.load());  // annulus 1 is not the last one
        pm.notifyAnnulusWritten(2);
    });
    EXPECT_EQ(pm.waitTruncateReason(), 0);
    released = true;
    writer.join();
}

TEST_F(PictureManagerTest, WriterAbortReleasesTheWaitWithReasonOne) {
    pm.resetForClip(factsWith({}));
    std::thread writer([&] { pm.notifyWriterAbort(); });
    // The abort may arrive before or after this wait begins; both orders must return 1.
    EXPECT_EQ(pm.waitTruncateReason(), 1);
    writer.join();
    EXPECT_TRUE(pm.isStopping());
}

// A full volume stops the clip; it ends cut for size until the next clip starts.
TEST_F(PictureManagerTest, AFullVolumeStopsTheClipCutForSize) {
    pm.resetForClip(factsWith({}));
    pm.notifySizeLimit();
    EXPECT_TRUE(pm.isStopping());
    EXPECT_EQ(pm.waitTruncateReason(), 2);
    EXPECT_EQ(pm.getResultStatus(), 2);
    pm.resetForClip(factsWith({}));
    EXPECT_FALSE(pm.isStopping());
    EXPECT_EQ(pm.getResultStatus(), 0);
}

// The end of a clip while a duration cut is pending steps back over trailing B pictures (two at
// most) to the last I or P picture and keeps an even count. The cut is then fixed; a book it cannot
// end on, or one with no cut pending, refuses.
TEST_F(PictureManagerTest, TheEndOfAPendingDurationCutStepsBackToAnIOrPPicture) {
    constexpr std::uint8_t I = 0, P = 2, B = 3;
    // I B B P B B drops 2 of 6 and keeps 4. I P P B B drops 2, which leaves 3, so one more goes
    // and 2 remain. I B B P B B P B drops 1, then 1 more for an even 6, but now ends on B and is
    // refused.
    const struct {
        const char* what;
        std::vector<std::uint8_t> types;  // display order
        std::int32_t rate, state;
        bool accepted;
        std::int64_t drop;
    } cases[] = {
        {"two trailing B", {I, B, B, P, B, B}, 1, 2, true, 2},
        {"pending for a picture", {I, B, B, P, B}, 1, 3, true, 1},
        {"ends on P", {I, B, B, P}, 1, 2, true, 0},
        {"two trailing B at 50p", {I, B, B, P, B, B}, 4, 2, true, 2},
        {"odd kept count", {I, P, P, B, B}, 1, 2, true, 3},
        {"odd kept count at 50p", {I, P, P, B, B}, 4, 2, true, 3},
        {"odd kept count then B", {I, B, B, P, B, B, P, B}, 1, 2, false, 0},
        {"three B", {B, B, B}, 1, 2, false, 0},
        {"one I", {I}, 1, 2, false, 0},
        {"no frame", {}, 1, 2, false, 0},
        {"no cut pending", {I, P}, 1, 0, false, 0},
        {"cut fixed", {I, P}, 1, 1, false, 0},
        {"audio cut pending", {I, P}, 1, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::deque<ParsedPicture> script;
        // References equal to the index, with a GOP start on the first picture alone, make the
        // feeding order the same as the table's display order.
        for (std::size_t i = 0; i < c.types.size(); ++i)
            script.push_back({true, c.types[i], static_cast<std::uint32_t>(i), i == 0});
        pm.resetForClip(factsWith(script, c.rate));
        for (std::size_t i = 0; i < c.types.size(); ++i) ASSERT_TRUE(pm.setPicture(bytes, sizeof bytes));
        PictureManagerTestAccess::setDurationState(pm, c.state);
        // Starting from -1 shows that a refusal writes 0 and does not merely leave n alone.
        std::int64_t n = -1;
        EXPECT_EQ(pm.notifyDurEOF(n), c.accepted);
        EXPECT_EQ(n, c.drop);
        EXPECT_EQ(pm.isCutFixed(), c.accepted || c.state == 1);
        if (c.accepted) {
            EXPECT_EQ(pm.getResultStatus(), 3);
        }
    }
}

}  // namespace
