/*
 * Runs the recording engine against a scripted source and an output that notes what it receives,
 * then checks codes, messages, error points and frame counts. A test fills the script, calls
 * write() and reads the Seen record; longer tests replace the script between calls to stop the
 * engine at a chosen state. The picture book and its parser factory are shared by the whole
 * process, so source() installs an accepting parser, and a test that needs another one must set it
 * afterwards and before the engine's first write().
 */
#include "writer/recording/rec_engine_driver.h"

#include <gtest/gtest.h>

#include "testing/writeraccess/engine_access.h"
#include "writer/base/error_points.h"
#include "testing/writeraccess/pict_manager_access.h"
#include "writer/metafiles/pict_manager.h"

namespace NorlWriter {
namespace {

using Buffer = TRUVSource2::Buffer;

Buffer bytes(std::uint32_t n, std::uint8_t fill = 1) {
    auto b = std::make_shared<DataSource2::ArrayBuffer>(n);
    for (std::uint32_t i = 0; i < n; ++i) b->bytes()[i] = fill;
    return b;
}

// Classifies every picture as one type (I unless told), or refuses every one.
class FixedParser : public PicturePointerParser {
public:
    FixedParser(bool accept, std::uint8_t type) : m_accept(accept), m_type(type) {}
    bool getPicturePointerData(const std::uint8_t*, std::uint64_t, std::int32_t, MasterMetadata::TRUVKOBMasterMetadataEx&,
                               std::uint8_t& type, std::uint32_t& reference, bool& first) override {
        type = m_type;
        reference = 0;
        // Each picture is reported as a first one with reference 0, so the order of pictures plays
        // no part; ListParser is the one to use where it does.
        first = true;
        return m_accept;
    }

private:
    bool m_accept;
    std::uint8_t m_type;
};
// The engine installs its own MPEG-2 parser only when no factory is set, so this one stays in use
// for the four-byte dummy pictures of ScriptSource.
void pictureParser(bool accept, std::uint8_t type = 0) {
    PictureManager::setParserFactory([accept, type] { return std::make_unique<FixedParser>(accept, type); });
}

// A source that answers a scripted series of nextEditUnit results.
class ScriptSource : public TRUVSource2 {
public:
    std::vector<std::int32_t> script;
    std::size_t at = 0;
    MasterMetadata::TRUVKOBMasterMetadata master;
    Buffer dataItem, systemItem, picture = bytes(4);
    std::int32_t dataItemLength = 0;
    // 1920 samples of two bytes, the length accepted at fps 1, which source() sets. A test that
    // changes the frame rate has to change this as well, or its units are refused as invalid
    // audio.
    std::uint32_t audioBytes = 3840;
    // Stored lowest byte first, so the engine holds this as 0x04030201.
    std::uint8_t tc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    BodyUmidRecord umid;

    // A script that has run out answers kNotYet, which makes write() return with the units still
    // queued. To continue, a test assigns a new script and sets at back to 0.
    std::int32_t nextEditUnit() override { return at < script.size() ? script[at++] : kNotYet; }
    MasterMetadata::TRUVKOBMasterMetadata& getMasterMetadata() override { return master; }
    const std::uint8_t* getTimecode() const override { return tc; }
    const BodyUmidRecord* getBodyUmid() const override { return &umid; }
    Buffer getSystemItemMetadata() const override { return systemItem; }
    Buffer getDataItem() const override { return dataItem; }
    std::int32_t getDataItemLength() const override { return dataItemLength; }
    void setBodyUmid(const BodyUmidRecord& u) override { umid = u; }
    // A source that brings its items anew with every unit keeps them; one that does not loses
    // them once the engine took them.
    bool itemsEveryUnit = true;
    void setSystemItemMetadata(const std::uint8_t*, std::uint32_t) override {
        if (!itemsEveryUnit) systemItem = nullptr;
    }
    void setDataItem(const std::uint8_t*, std::uint32_t) override {
        if (!itemsEveryUnit) dataItem = nullptr;
    }
    // A new buffer for each call, so shaping or replacing the audio of one unit leaves the others
    // alone.
    Buffer getAudio(std::uint32_t) const override { return bytes(audioBytes); }
    Buffer getPicture() const override { return picture; }
    Buffer getMpegPicture() const override { return picture; }
    Buffer getCompoundElement() const override { return picture; }
    const std::list<std::vector<std::uint8_t>>* getKlvPackets() const override { return &klv; }
    bool isWrapped() const override { return false; }
    std::list<Buffer> takeSideBuffers() override { return {}; }
    std::list<std::vector<std::uint8_t>> klv;
};

// What the output saw. The output is owned by the engine and keeps only a reference to this
// record, so a test declares it before the engine and can still read it after a failure.
struct Seen {
    int setups = 0;
    std::vector<std::int32_t> types;
    std::vector<std::uint64_t> audio;  // channel 1 bytes per frame
    std::vector<std::uint8_t> lastAudio;
    // Stays -1 until finish() is called, which tells a clip that never got that far from one that
    // finished with 0 frames.
    std::int64_t finished = -1;
    std::uint32_t failFrameAt = 0;
    std::uint32_t failFinish = 0;
    int repairs = 0;
};

class RecordingOutput : public EngineOutput {
public:
    explicit RecordingOutput(Seen& s) : m_s(s) {}
    std::uint32_t setup(const MasterMetadata::TRUVKOBMasterMetadata&, std::int32_t, std::string&) override {
        ++m_s.setups;
        return 0;
    }
    std::uint32_t frame(const EditUnitRecord& e, const std::uint8_t*, std::int32_t type, std::string& step) override {
        m_s.types.push_back(type);
        // A missing channel or buffer is noted as 0 bytes, so the vector keeps one entry per
        // frame.
        m_s.audio.push_back(e.audio.empty() || !e.audio[0] ? 0 : e.audio[0]->size());
        if (!e.audio.empty() && e.audio[0]) m_s.lastAudio.assign(e.audio[0]->data(), e.audio[0]->data() + e.audio[0]->size());
        if (m_s.failFrameAt && m_s.types.size() == m_s.failFrameAt) {
            step = "AudioAnnulusStreamWriter::soundElement() error";
            return 0x85000012;
        }
        return 0;
    }
    std::uint32_t finish(std::int64_t frames, std::string& step) override {
        // The frame count is noted even when a failure is about to be returned. The step text is
        // set either way, as the engine reads it only for a non-zero answer.
        m_s.finished = frames;
        step = "closeStreamWriter() error";
        return m_s.failFinish;
    }
    // Answers 1, rolled forward, and counts the calls so that a test can tell one repair from two.
    std::int32_t repair() override { return ++m_s.repairs, 1; }

private:
    Seen& m_s;
};

// The codec number decides the stream kind, for example 5 for D10 and 6 for HD. The parser is
// installed here, so a call to pictureParser() made before source() would be overwritten.
std::shared_ptr<ScriptSource> source(std::int32_t codec, std::uint32_t channels = 2) {
    pictureParser(true);
    auto s = std::make_shared<ScriptSource>();
    s->master.setType(static_cast<MasterMetadata::VideoCodecType>(codec));
    s->master.setChNum(channels);
    s->master.setFps(static_cast<MasterMetadata::FpsType>(1));
    return s;
}

TEST(RecordingEngine, SetsUpOnceWritesThroughAQueueOf16AndEndsTheClip) {
    auto src = source(5);
    Seen seen;
    TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
    // A source with nothing ready is enough to run the set-up, which is why one set-up is expected
    // before the first unit arrives.
    src->script = {TRUVSource2::kNotYet};
    engine.write();
    EXPECT_EQ(seen.setups, 1);
    EXPECT_EQ(engine.kind(), kKindD10);
    // Exactly the depth of the queue: all 16 units are held and nothing has reached the output
    // yet.
    src->script = std::vector<std::int32_t>(16, TRUVSource2::kReady);
    src->at = 0;
    engine.write();
    EXPECT_EQ(seen.setups, 1);
    EXPECT_EQ(engine.writtenFrames(), 0);
    src->script = {TRUVSource2::kReady, TRUVSource2::kNotYet};
    src->at = 0;
    engine.write();
    EXPECT_EQ(engine.writtenFrames(), 1);  // the 17th pushes the oldest out
    EXPECT_EQ(engine.queueLength(), 16u);
    // The end drains the 16 waiting units after the one already written, which makes 17.
    src->script = {TRUVSource2::kEnd};
    src->at = 0;
    engine.write();
    EXPECT_TRUE(engine.ended());
    EXPECT_EQ(seen.finished, 17);
    EXPECT_EQ(engine.checkRepair(), 0);  // recording finished: nothing to repair
}

// A duration the layout cannot hold: refused at set-up when the header gives it, else at the end.
TEST(RecordingEngine, FiftyFrameDurationsTheLayoutCannotHoldAreRefused) {
    // Each bad duration appears twice: unknown, where the check runs on the frames written, and
    // known, where it runs during set-up. The code and error point are the same either way.
    const struct {
        std::int64_t frames;
        bool known;
        const char* message;
        std::uint32_t code;
        util::uuid point;
    } rows[] = {
        {99, false, "FPS is 50P or 60P. But duration is odd number.", 0x8900000a, errorpoint::A(21, 5)},
        {98, false, "Duration too short", 0x8900000f, errorpoint::A(21, 6)},
        {99, true, "FPS is 50P or 60P. But duration is odd number.", 0x8900000a, errorpoint::A(21, 5)},
        {98, true, "Duration too short", 0x8900000f, errorpoint::A(21, 6)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frames);
        SCOPED_TRACE(row.known);
        takeErrorPoint(true);
        auto src = source(27);
        src->master.setFps(static_cast<MasterMetadata::FpsType>(4));
        // Left unset, the duration is not checked at set-up, and the units are recorded before the
        // refusal.
        if (row.known) src->master.setDuration(row.frames);
        // 960 two-byte samples suit the 50-frame rate, so the audio cannot be what is refused.
        src->audioBytes = 960 * 2;
        src->master.setQuantizationBits(16);
        src->script = std::vector<std::int32_t>(static_cast<std::size_t>(row.frames), TRUVSource2::kReady);
        src->script.push_back(TRUVSource2::kEnd);
        Seen seen;
        EngineRules rules;
        rules.checkDuration = checkDuration;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen), rules);
        try {
            engine.write();
            ADD_FAILURE() << "recorded";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), row.code);
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(takeErrorPoint(true), row.point);
        // A known duration is refused before the output is set up. An unknown one is refused only
        // after finish(), which has by then received all the frames.
        EXPECT_EQ(seen.setups, row.known ? 0 : 1);
        EXPECT_EQ(seen.finished, row.known ? -1 : row.frames);
    }
}

// A unit whose channels do not hold the frame's sample count is shaped and then refused as
// invalid audio, with the picture book's step; a unit of an accepted count is recorded as it is.
TEST(RecordingEngine, ChannelsOfAWrongLengthAreRefusedAsInvalidAudio) {
    // At fps 2 a frame averages 8008 / 5 = 1601.6 samples, so both 1600 and 1602 are accepted and
    // the counts just outside are not. At fps 1 it is 1920, and one sample either way is refused.
    const struct {
        std::int32_t fps;
        std::uint32_t samples;
        bool refused;
    } rows[] = {{2, 1599, true}, {2, 1603, true}, {1, 1919, true}, {1, 1921, true},
                {2, 1600, false}, {2, 1602, false}, {1, 1920, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        takeErrorPoint(true);
        auto src = source(5, 1);
        src->master.setFps(static_cast<MasterMetadata::FpsType>(row.fps));
        src->master.setQuantizationBits(16);
        src->audioBytes = row.samples * 2;
        src->script = {TRUVSource2::kReady, TRUVSource2::kEnd};
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        if (!row.refused) {
            engine.write();
            ASSERT_EQ(seen.audio.size(), 1u);
            // The buffer arrives with the length it was given, so an accepted count is not shaped.
            EXPECT_EQ(seen.audio[0], row.samples * 2);
            continue;
        }
        try {
            engine.write();
            ADD_FAILURE() << "recorded";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEnginePictureBook);
            EXPECT_STREQ(e.what(), "PictureManager::notifyInvalidAudio() error : result=0x85000004");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(19, 2));
        EXPECT_TRUE(seen.audio.empty());
        // The refusal comes before the unit would have been queued.
        EXPECT_EQ(engine.queueLength(), 0u);
    }
}

// Every unit goes to the picture book when it is queued: an MPEG-2 picture the book refuses fails
// that unit, before anything is written; other kinds count without parsing.
TEST(RecordingEngine, PicturesTheBookRefusesFailAtQueueTime) {
    const struct {
        std::int32_t codec;
        bool refused;
    } rows[] = {{6, true}, {24, true}, {5, false}, {1, false}, {26, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codec);
        takeErrorPoint(true);
        auto src = source(row.codec);
        // Has to follow source(), which installs the accepting parser.
        pictureParser(false);
        src->script = std::vector<std::int32_t>(20, TRUVSource2::kReady);
        src->script.push_back(TRUVSource2::kEnd);
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        if (!row.refused) {
            engine.write();
            // The refusing parser does no harm here: the engine passes no picture data for these
            // kinds, and the 20 units are still counted.
            EXPECT_EQ(PictureManager::instance().getFrameCount(), 20u);
            continue;
        }
        try {
            engine.write();
            ADD_FAILURE() << "recorded";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEnginePictureBook);
            EXPECT_STREQ(e.what(), "PictureManager::setPicture() error : result=0x85000004");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(18, 2));
        EXPECT_EQ(src->at, 1u);  // the first unit
        EXPECT_TRUE(seen.types.empty());
    }
}

// The recordable maximum counts the clip's body frames: frames before the clip's begin are free.
TEST(RecordingEngine, AClipBeyondTheRecordableFramesIsRefusedDiscFull) {
    // With a limit of 10 and begin 2, 12 frames leave a body of 10, which is allowed, and 13 leave
    // 11, which is refused. The rows with begin 0 show the same edge at 10 and 11.
    const struct {
        std::int64_t begin, frames;
        bool refused;
    } rows[] = {{0, 10, false}, {0, 11, true}, {2, 12, false}, {2, 13, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frames);
        takeErrorPoint(true);
        auto src = source(5);
        // The body is capped by the duration, so the duration has to cover the frames, or the
        // limit would not be reached.
        src->master.setDuration(row.frames);
        src->master.setVideoClipBegin(row.begin);
        src->script = std::vector<std::int32_t>(static_cast<std::size_t>(row.frames), TRUVSource2::kReady);
        src->script.push_back(TRUVSource2::kEnd);
        Seen seen;
        EngineRules rules;
        rules.maxRecordableFrames = [](const MasterMetadata::TRUVKOBMasterMetadata&, std::int32_t) { return 10; };
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen), rules);
        if (!row.refused) {
            engine.write();
            EXPECT_EQ(seen.finished, row.frames);
            continue;
        }
        try {
            engine.write();
            ADD_FAILURE() << "recorded";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEngineDiscFull);
            EXPECT_STREQ(e.what(), "Disc Full(Over max recordable frame) : result=0x89000007");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(21, 2));
        EXPECT_EQ(src->at, static_cast<std::size_t>(row.frames));  // refused at the unit past the maximum
    }
}

// While a cut is pending the picture book is told of every unit instead of the unit being checked:
// pending for a picture, the unit is taken and the cut is fixed, so later units are dropped; the
// clip may not end while the cut still waits for its picture; in any other state the book refuses.
TEST(RecordingEngine, UnitsWhileADurationCutIsPending) {
    PictureManager& book = PictureManager::instance();
    // The first write() runs the set-up, which resets the picture book. A state forced before that
    // would be lost, so the engine is brought past it with a script that has no unit ready.
    const auto setUp = [](std::shared_ptr<ScriptSource>& src, Seen& seen, std::unique_ptr<TRUVDriver2Impl>& engine) {
        src = source(5);
        src->script = {TRUVSource2::kNotYet};
        engine = std::make_unique<TRUVDriver2Impl>(src, std::make_unique<RecordingOutput>(seen));
        engine->write();
        src->at = 0;
    };
    {
        std::shared_ptr<ScriptSource> src;
        Seen seen;
        std::unique_ptr<TRUVDriver2Impl> engine;
        setUp(src, seen, engine);
        // State 5 is the one the end of the clip refuses as an odd duration, as the next block
        // shows. Here a unit arrives in time, fixes the cut and is the only one written.
        PictureManagerTestAccess::setDurationState(book, 5);
        src->script = {TRUVSource2::kReady, TRUVSource2::kReady, TRUVSource2::kReady, TRUVSource2::kEnd};
        engine->write();
        EXPECT_EQ(seen.finished, 1);  // the first unit fixed the cut, the others were dropped
    }
    {
        takeErrorPoint(true);
        std::shared_ptr<ScriptSource> src;
        Seen seen;
        std::unique_ptr<TRUVDriver2Impl> engine;
        setUp(src, seen, engine);
        PictureManagerTestAccess::setDurationState(book, 5);
        // The clip ends with no unit after the cut was asked for, so the engine fails before it
        // finalizes the output.
        src->script = {TRUVSource2::kEnd};
        try {
            engine->write();
            ADD_FAILURE() << "ended";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEngineDurationOdd);
            EXPECT_STREQ(e.what(), "duration odd : result=0x8900000a");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(21, 7));
    }
    {
        // Pending for an I or P picture when the last one is a B picture: refused.
        takeErrorPoint(true);
        auto src = source(6);
        // Type 3 is a B picture. It is set after source() so that it replaces the accepting
        // parser's default of I.
        pictureParser(true, 3);
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        src->script = {TRUVSource2::kNotYet};
        engine.write();
        PictureManagerTestAccess::setDurationState(book, 3);
        // The unit is classified first and then offered to the pending cut, so the book refuses
        // with this B picture as the last one.
        src->script = {TRUVSource2::kReady};
        src->at = 0;
        try {
            engine.write();
            ADD_FAILURE() << "taken";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEnginePictureBook);
            EXPECT_STREQ(e.what(), "PictureManager::notifyDurAdd() error : result=0x85000004");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(10, 1));
    }
}

// Classifies the pictures in turn by a list of display-order types, one GOP.
class ListParser : public PicturePointerParser {
public:
    // Refuses any picture past the end of the list. The reference is the position in the list, and
    // only the picture at position 0 is reported as first.
    explicit ListParser(std::vector<std::uint8_t> types) : m_types(std::move(types)) {}
    bool getPicturePointerData(const std::uint8_t*, std::uint64_t, std::int32_t, MasterMetadata::TRUVKOBMasterMetadataEx&,
                               std::uint8_t& type, std::uint32_t& reference, bool& first) override {
        if (m_at >= m_types.size()) return false;
        type = m_types[m_at];
        reference = static_cast<std::uint32_t>(m_at);
        first = m_at++ == 0;
        return true;
    }

private:
    std::vector<std::uint8_t> m_types;
    std::size_t m_at = 0;
};

// A duration cut still pending when the clip ends: the clip ends on its last I or P picture, the
// units of the trailing B pictures taken back; a book that holds none refuses the end.
TEST(RecordingEngine, ADurationCutPendingAtTheEndEndsOnTheLastIOrPPicture) {
    PictureManager& book = PictureManager::instance();
    const struct {
        std::vector<std::uint8_t> types;
        std::int64_t written;  // -1: refused
    } cases[] = {{{0, 3, 3, 2, 3, 3}, 4}, {{0, 3, 3, 2}, 4}, {{3, 3, 3}, -1}};
    for (const auto& c : cases) {
        takeErrorPoint(true);
        auto src = source(6);
        // The factory outlives this loop step, so it captures its own copy of the list.
        const std::vector<std::uint8_t> types = c.types;
        PictureManager::setParserFactory([types] { return std::make_unique<ListParser>(types); });
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        src->script = std::vector<std::int32_t>(c.types.size(), TRUVSource2::kReady);
        engine.write();
        // Set only after the units are queued, so they went through the ordinary path. With fewer
        // than 16 of them none is written yet, and all can still be taken back.
        PictureManagerTestAccess::setDurationState(book, 2);
        src->script = {TRUVSource2::kEnd};
        src->at = 0;
        if (c.written >= 0) {
            engine.write();
            EXPECT_EQ(seen.finished, c.written);
            EXPECT_EQ(engine.queuedFrames(), c.written);
            EXPECT_TRUE(book.isCutFixed());
            continue;
        }
        try {
            engine.write();
            ADD_FAILURE() << "ended";
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEnginePictureBook);
            EXPECT_STREQ(e.what(), "PictureManager::notifyDurEOF() error : result=0x85000004");
        }
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(18, 3));
    }
    // The factory is shared, so an accepting parser is put back in place of the last list.
    pictureParser(true);
}

// A unit's data item and system item metadata are taken from the source with the unit: a later
// unit that brings none has none, and its real-time metadata type follows.
TEST(RecordingEngine, ItemsOfOneUnitAreNotHandedOnWithTheNext) {
    auto src = source(26);
    src->itemsEveryUnit = false;
    src->systemItem = bytes(10);
    src->dataItem = bytes(2000);
    src->dataItemLength = 2000;
    src->script = {TRUVSource2::kReady, TRUVSource2::kReady, TRUVSource2::kEnd};
    Seen seen;
    TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
    engine.write();
    // The first unit has both items with 2000 bytes, within the 2560 limit, giving 14. The second
    // has neither and falls to 1, although the source still reports a length of 2000, because the
    // missing buffer alone ends the steady state.
    EXPECT_EQ(seen.types, (std::vector<std::int32_t>{14, 1}));
    EXPECT_EQ(src->dataItem, nullptr);
    EXPECT_EQ(src->systemItem, nullptr);
}

// At 29.97 every channel ends with the 8008-per-5-frames total, whether the clip's units were still
// queued at the end or mostly written before it.
TEST(RecordingEngine, EveryChannelEndsWithTheClipsTotalSampleCount) {
    // Ten frames need 16016 samples and 1602 per unit gives 16020. Thirty need 48048, against
    // 48060 or, with 1600 per unit, 48000, so both cutting and padding are covered. At 4010 frames
    // the surplus is 1604 samples, more than a whole unit, so trimming the newest buffer alone is
    // not enough.
    const struct {
        std::int64_t frames;
        std::uint32_t samplesPerUnit;
    } rows[] = {{10, 1602}, {30, 1602}, {30, 1600}, {4010, 1602}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frames);
        auto src = source(5, 1);
        src->master.setFps(static_cast<MasterMetadata::FpsType>(2));
        src->master.setQuantizationBits(16);
        src->audioBytes = row.samplesPerUnit * 2;
        src->script = std::vector<std::int32_t>(static_cast<std::size_t>(row.frames), TRUVSource2::kReady);
        src->script.push_back(TRUVSource2::kEnd);
        Seen seen;
        EngineRules rules;
        rules.fixClipEndAudio = fixClipEndAudio;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen), rules);
        engine.write();
        std::uint64_t total = 0;
        for (std::uint64_t n : seen.audio) total += n;
        EXPECT_EQ(total, static_cast<std::uint64_t>(getAudioSampleCount(2, row.frames)) * 2);
    }
}

TEST(RecordingEngine, VideoKindsByCodecType) {
    // 0 and 29 lie just outside the known codec numbers and check both ends of the range.
    const std::pair<std::int32_t, std::int32_t> table[] = {{1, kKindDV},  {2, kKindDV},   {3, kKindD10}, {5, kKindD10},
                                                           {6, kKindHD},  {24, kKindHD},  {25, kKindTESK},
                                                           {28, kKindTESK}, {0, kKindUnknown}, {29, kKindUnknown}};
    for (const auto& [codec, kind] : table) EXPECT_EQ(getVideoStreamKind(codec), kind) << codec;
}

TEST(RecordingEngine, RefusesAnUnknownVideoTypeBeforeSettingUpWithItsErrorPoint) {
    takeErrorPoint(true);
    auto src = source(29);
    Seen seen;
    TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
    try {
        engine.write();
        FAIL();
    } catch (const TRUVDriver2Exception& e) {
        EXPECT_EQ(e.result(), kEngineUnknownVideoType);
        EXPECT_STREQ(e.what(), "unknown MasterMetadata::video::type : result=0x89000005");
        // Recording had not begun, so no repair was run.
        EXPECT_EQ(e.repairStatus(), 0);
    }
    EXPECT_EQ(seen.setups, 0);
    EXPECT_EQ(takeErrorPoint(true), errorpoint::A(24, 7));
}

TEST(RecordingEngine, FailuresWhileRecordingCarryTheRepairStatus) {
    {
        auto src = source(5);
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        // 3 is none of the results the engine knows. The unit before it shows that the failure
        // comes while recording is in progress.
        src->script = {TRUVSource2::kReady, 3};
        try {
            engine.write();
            FAIL();
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEngineUnknownNext);
            EXPECT_STREQ(e.what(), "unknown result : TRUVSource2::nextEditUnit()  : result=0x89000008");
            EXPECT_EQ(e.repairStatus(), 1);
        }
        EXPECT_EQ(seen.repairs, 1);
        EXPECT_EQ(engine.checkRepair(), 0);  // repaired once, not again
    }
    {
        auto src = source(5);
        Seen seen;
        seen.failFinish = 0x89000015;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        src->script = {TRUVSource2::kReady, TRUVSource2::kEnd};
        EXPECT_THROW(engine.write(), TRUVDriver2Exception);
        // The failure leaves the end of the clip before it is marked as ended.
        EXPECT_FALSE(engine.ended());
    }
    {
        // A standard exception from a rule becomes the engine's own code.
        auto src = source(5);
        // Gives the set-up a duration to check, so the rule throws without any unit being
        // scripted.
        src->master.setDuration(99);
        Seen seen;
        EngineRules rules;
        rules.checkDuration = [](std::int32_t, std::int64_t) { throw std::length_error("odd"); };
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen), rules);
        try {
            engine.write();
            FAIL();
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), kEngineStdException);
            EXPECT_STREQ(e.what(), "C++ exception:odd");
        }
    }
}

TEST(RecordingEngine, RealTimeMetadataTypes) {
    // The expected types follow from the size limits 2560 and 5632: with a system item, 2000 is
    // 14, 3000 is 15 and 6000 is too large, leaving 13. Without one, 700 bytes fall in the second
    // 512-byte step, type 3. The D10 rows show that the size does not matter there.
    struct Case {
        const char* name;
        std::int32_t codec;
        bool system;
        std::uint32_t dataItem;
        std::int32_t type;
    } const table[] = {
        {"hd system+3000", 6, true, 3000, 15},  {"hd system+2000", 6, true, 2000, 14},
        {"hd system+6000", 6, true, 6000, 13},  {"hd data 700", 6, false, 700, 3},
        {"hd data 6000", 6, false, 6000, 1},    {"hd system only", 6, true, 0, 13},
        {"hd nothing", 6, false, 0, 1},         {"d10 data", 5, false, 700, 1},
        {"d10 system no data", 5, true, 0, 13}, {"d10 length no data", 5, false, 0, 1},
    };
    for (const auto& c : table) {
        auto src = source(c.codec);
        if (c.system) src->systemItem = bytes(10);
        if (c.dataItem) src->dataItem = bytes(c.dataItem);
        src->dataItemLength = static_cast<std::int32_t>(c.dataItem);
        Seen seen;
        TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
        // Three equal units, because the type is chosen on the first and must then hold for the
        // others.
        src->script = std::vector<std::int32_t>(3, TRUVSource2::kReady);
        src->script.push_back(TRUVSource2::kEnd);
        engine.write();
        ASSERT_EQ(seen.types.size(), 3u) << c.name;
        for (auto t : seen.types) EXPECT_EQ(t, c.type) << c.name;
    }
}

TEST(RecordingEngine, HdTypeIsChosenAgainWhenTheDataItemChanges) {
    RtMetaTypeState state;
    EditUnitRecord e;
    e.systemItemMetadata = bytes(4);
    e.dataItem = bytes(3000);
    e.dataItemLength = 3000;
    EXPECT_EQ(state.next(kKindHD, e), 15);
    EXPECT_EQ(state.next(kKindHD, e), 15);
    e.dataItemLength = 3001;  // no longer steady
    // The system item is still there, which leaves 13; once it goes too, the type drops to 1.
    EXPECT_EQ(state.next(kKindHD, e), 13);
    e.systemItemMetadata = nullptr;
    EXPECT_EQ(state.next(kKindHD, e), 1);
    int logged = 0;
    RtMetaTypeState big;
    e.systemItemMetadata = bytes(4);
    e.dataItem = bytes(6000);
    e.dataItemLength = 6000;
    // 6000 is over 5632, so the first call logs it and gives up the data item. The next two find
    // nothing changed and return the same type without logging.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(big.next(kKindHD, e, [&](std::uint32_t) { ++logged; }), 13);
    EXPECT_EQ(logged, 1);
}

TEST(RecordingEngine, EndOfClipHandsTheQueuedAudioToTheClipRule) {
    auto src = source(5, 1);
    Seen seen;
    std::int64_t ruleFrames = 0;
    std::uint64_t ruleWritten = 0;
    EngineRules rules;
    rules.fixClipEndAudio = [&](std::int32_t, std::uint32_t, std::int64_t frames, std::uint64_t written,
                                std::vector<Buffer>& queued) {
        ruleFrames = frames;
        ruleWritten = written;
        // The rule swaps the newest buffer for a shorter one, to show that the engine puts the
        // rule's buffers back into the queue before writing it out.
        queued.back() = bytes(2);
        return true;
    };
    TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen), rules);
    src->script = std::vector<std::int32_t>(20, TRUVSource2::kReady);
    src->script.push_back(TRUVSource2::kEnd);
    engine.write();
    EXPECT_EQ(ruleFrames, 20);
    EXPECT_EQ(ruleWritten, 4u * 3840);  // four units already handed on before the end
    ASSERT_EQ(seen.audio.size(), 20u);
    // The unit before the last keeps its length, so the replacement landed on the right unit.
    EXPECT_EQ(seen.audio[18], 3840u);
    EXPECT_EQ(seen.audio[19], 2u);
}

TEST(RecordingEngine, DroppingNewestUnitsTakesThemBack) {
    auto src = source(5);
    Seen seen;
    TRUVDriver2Impl engine(src, std::make_unique<RecordingOutput>(seen));
    src->script = std::vector<std::int32_t>(10, TRUVSource2::kReady);
    engine.write();
    EngineTestAccess::dropNewest(engine, 3);
    EXPECT_EQ(engine.queueLength(), 7u);
    // More than the 7 that are left: the queue is emptied and the frame count stops at 0 instead
    // of going negative.
    EngineTestAccess::dropNewest(engine, 100);
    EXPECT_EQ(engine.queuedFrames(), 0);
    src->script = {TRUVSource2::kEnd};
    src->at = 0;
    engine.write();
    // A clip with all its units taken back still ends in the normal way, with finish() told of 0
    // frames.
    EXPECT_EQ(seen.finished, 0);
}

}  // namespace
}  // namespace NorlWriter
