// The recording engine's stream writers: audio held to the layout's sample counts, duration and
// timecode rules, the video, audio and real-time metadata writers on a live write manager.
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

#include "writer/base/error_points.h"
#include "writer/component/comp_stream_writer.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/recording/annulus_stream_writer.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_engine_seam.h"
#include "writer/recording/rec_header_footer.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/recording/rtmeta_stream_writer.h"
#include "writer/recording/rec_umid_generator.h"
#include "platform/win32/sync.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"
#include <fstream>
#include <sstream>
#include "testing/writeraccess/logger_access.h"
#include "testing/writeraccess/pict_manager_access.h"
#include "platform/win32/settings_store.h"
#include "writer/base/NorlLogger.h"

using namespace NorlWriter;
using MasterMetadata::TRUVKOBMasterMetadataEx;

namespace {

// Owns its bytes, so the pointer from data() holds for as long as some AudioBufferPtr keeps the
// object alive.
struct Bytes : truv::TRUVSourceBuffer {
    explicit Bytes(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
    const std::uint8_t* data() const override { return bytes.data(); }
    std::uint32_t size() const override { return static_cast<std::uint32_t>(bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// Makes count samples of s bytes each. The last byte is 0x77 instead of the fill value, which lets
// a test see where the source ended after the buffer was padded or cut.
AudioBufferPtr samples(std::uint32_t count, std::uint32_t s, std::uint8_t value = 0x11) {
    std::vector<std::uint8_t> b(std::size_t{count} * s, value);
    // With a count of 0 the vector is empty and back() would be undefined.
    if (!b.empty()) b.back() = 0x77;
    return std::make_shared<Bytes>(std::move(b));
}

TEST(AudioShaping, FrameRuleByRate) {
    struct Case {
        std::int32_t fps;
        std::uint32_t s, inBytes, outBytes;
        bool replaced;
    };
    // At rate 2, 1600 and 1601 samples pass untouched, 1599 is raised to 1600 and 1603 is cut to
    // 1602. A partial sample rounds up: 2402 bytes at 3 bytes a sample are 800.67 samples and
    // become 801 * 3 = 2403 bytes. Rates 8 and 0 keep the length they were given, yet the buffer
    // still counts as replaced.
    const Case cases[] = {
        {1, 3, 1920 * 3, 1920 * 3, false}, {1, 3, 1919 * 3, 1920 * 3, true},  {6, 2, 2000 * 2, 1920 * 2, true},
        {2, 2, 1601 * 2, 1601 * 2, false}, {2, 2, 1600 * 2, 1600 * 2, false}, {7, 2, 1602 * 2, 1602 * 2, false},
        {2, 2, 1599 * 2, 1600 * 2, true},  {2, 2, 1603 * 2, 1602 * 2, true},  {2, 3, 1601 * 3 + 1, 1602 * 3, true},
        {2, 3, 1600 * 3 + 1, 1601 * 3, true}, {5, 3, 2402, 801 * 3, true},    {5, 3, 800 * 3, 800 * 3, false},
        {5, 3, 799 * 3, 800 * 3, true},    {3, 2, 2002 * 2, 2002 * 2, false}, {4, 3, 961 * 3, 960 * 3, true},
        {8, 2, 1920 * 2, 1920 * 2, true},  {0, 2, 10, 10, true},
    };
    for (const Case& k : cases) {
        AudioBufferPtr b = std::make_shared<Bytes>(std::vector<std::uint8_t>(k.inBytes, 0x11));
        // This second reference keeps the source buffer alive during the call. A new buffer
        // therefore cannot land on the old address, and comparing the pointers shows reliably
        // whether the buffer was exchanged.
        const AudioBufferPtr before = b;
        EXPECT_EQ(shapeFrameAudio(k.fps, k.s, b), k.replaced) << k.fps << "/" << k.inBytes;
        EXPECT_EQ(b->size(), k.outBytes) << k.fps << "/" << k.inBytes;
        EXPECT_EQ(b != before, k.replaced);
    }
}

TEST(AudioShaping, ShortChannelIsPaddedWithFillAndLongOneCut) {
    // 1599 samples of 2 bytes end at byte 3197, where the 0x77 marker sits. Padding to 1600
    // samples adds bytes 3198 and 3199, which carry the fill value.
    AudioBufferPtr b = samples(1599, 2);
    ASSERT_TRUE(shapeFrameAudio(2, 2, b));
    ASSERT_EQ(b->size(), 3200u);
    EXPECT_EQ(b->data()[3197], 0x77);  // the source's bytes stay in front
    EXPECT_EQ(b->data()[3198], 0xD5);
    EXPECT_EQ(b->data()[3199], 0xD5);
    // 1603 samples are cut to 1602, which is 3204 bytes. The marker stood at byte 3205, so the
    // last byte left is an ordinary 0x11.
    AudioBufferPtr c = samples(1603, 2);
    ASSERT_TRUE(shapeFrameAudio(2, 2, c));
    EXPECT_EQ(c->size(), 3204u);
    EXPECT_EQ(c->data()[3203], 0x11);
}

TEST(AudioShaping, TotalSampleCounts) {
    // Rate 2 has 48000 * 1001 / 30000 = 1601.6 samples a frame. Ten frames give exactly 16016, and
    // seven give 11211.2, which becomes 11211. An unknown rate or a negative frame count gives 0.
    EXPECT_EQ(getAudioSampleCount(2, 10), 16016);
    EXPECT_EQ(getAudioSampleCount(2, 7), 11211);
    EXPECT_EQ(getAudioSampleCount(7, 5), 8008);
    EXPECT_EQ(getAudioSampleCount(5, 3), 2402);
    EXPECT_EQ(getAudioSampleCount(1, 50), 96000);
    EXPECT_EQ(getAudioSampleCount(8, 50), 0);
    EXPECT_EQ(getAudioSampleCount(2, -1), 0);
    // The 29.97 cadence: 1602, 1601, 1602, 1601, 1602.
    std::vector<std::int64_t> perFrame;
    // The cadence is the difference between running totals. The totals for one to five frames are
    // 1601.6, 3203.2, 4804.8, 6406.4 and 8008 before rounding to the nearest sample, so the
    // rounding error does not build up and every fifth frame lands on a whole number.
    for (int n = 1; n <= 5; ++n) perFrame.push_back(getAudioSampleCount(2, n) - getAudioSampleCount(2, n - 1));
    EXPECT_EQ(perFrame, (std::vector<std::int64_t>{1602, 1601, 1602, 1601, 1602}));
}

TEST(AudioShaping, ClipEndCutReachesAcrossQueuedBuffers) {
    // 4 010 frames at 29.97 fed 1602 samples each: the excess is past one frame's audio.
    const std::int64_t frames = 4010;
    // 4010 * 1601.6 samples are 6422416, or 12844832 bytes at 2 bytes a sample.
    const std::uint64_t expected = static_cast<std::uint64_t>(getAudioSampleCount(2, frames)) * 2;
    std::vector<AudioBufferPtr> queued = {samples(1602, 2), samples(1602, 2), samples(1602, 2)};
    // Three frames are still queued, so 4007 frames of 3204 bytes, 12838428 in all, count as
    // written already.
    const std::uint64_t written = 1602ull * 2 * (frames - 3);
    // Guards the setup itself. Written and queued bytes come to 12848040, which is 3208 too many
    // and 4 more than one buffer holds, so the cut has to empty the last buffer and go on into the
    // one before it.
    ASSERT_GT(written + 3 * 3204 - expected, 3204u);
    ASSERT_TRUE(fixClipEndAudio(2, 2, frames, written, queued));
    std::uint64_t total = written;
    for (auto& b : queued) total += b->size();
    EXPECT_EQ(total, expected);
    EXPECT_EQ(queued.back()->size(), 0u);
    EXPECT_GT(queued.front()->size(), 0u);

    // More written than the clip holds: nothing queued can mend it, and no length goes negative.
    std::vector<AudioBufferPtr> few = {samples(10, 2)};
    // One frame at rate 1 holds 3840 bytes and 3844 are written already. The queued buffer is
    // emptied all the same, and the false result tells the caller that the length is still wrong.
    EXPECT_FALSE(fixClipEndAudio(1, 2, 1, 1920 * 2 + 4, few));
    EXPECT_EQ(few[0]->size(), 0u);
}

TEST(AudioShaping, ClipEndShortfallRepeatsTheLastSample) {
    std::vector<AudioBufferPtr> queued = {samples(1920, 3), samples(1900, 3)};
    // Two frames need 3840 samples and 3820 are queued, so the last buffer has to grow by 20
    // samples, from 1900 to 1920.
    ASSERT_TRUE(fixClipEndAudio(1, 3, 2, 0, queued));
    ASSERT_EQ(queued[1]->size(), 1920u * 3);
    // Sample 1899 is the last one from the source, with the bytes 0x11 0x11 0x77. Comparing three
    // bytes at a time shows that whole samples are repeated, not just the last byte and not the
    // fill value used when a single frame is padded.
    const std::uint8_t* last = queued[1]->data() + 1899 * 3;
    for (int i = 1; i < 20; ++i) EXPECT_EQ(std::memcmp(last, last + 3 * i, 3), 0) << i;
}

TEST(AudioShaping, DurationRules) {
    struct Case {
        std::int32_t fps;
        std::int64_t duration;
        std::uint32_t code;  // 0: passes
        const char* message;
    };
    // At rate 4 a length of 99 is reported as odd, 98 as too short, and 100 passes. At rate 1 odd
    // lengths are allowed, so 51 passes while 49 is too short. The exception text carries the
    // result code as well, which is why whole messages are compared.
    const Case cases[] = {
        {4, 99, 0x8900000a, "FPS is 50P or 60P. But duration is odd number. : result=0x8900000a"},
        {4, 98, 0x8900000f, "Duration too short : result=0x8900000f"},
        {4, 100, 0, ""},
        {5, 119, 0x8900000a, "FPS is 50P or 60P. But duration is odd number. : result=0x8900000a"},
        {1, 49, 0x8900000f, "Duration too short : result=0x8900000f"},
        {1, 51, 0, ""},
        {2, 60, 0, ""},
        {9, 500, 0x89000010, "unknown MasterMetadata::video.fps : result=0x89000010"},
    };
    for (const Case& k : cases) {
        // The error point outlives the call that recorded it, so it is taken here before each case
        // and cannot be mistaken for one left by the case before.
        takeErrorPoint(true);
        try {
            checkDuration(k.fps, k.duration);
            // Reached when nothing was thrown. A case that expects an error code fails here
            // instead of slipping through without a check.
            EXPECT_EQ(k.code, 0u) << k.fps << "/" << k.duration;
        } catch (const TRUVDriver2Exception& e) {
            EXPECT_EQ(e.result(), k.code) << k.fps << "/" << k.duration;
            EXPECT_STREQ(e.what(), k.message);
        }
    }
    takeErrorPoint(true);
    EXPECT_THROW(checkDuration(4, 99), TRUVDriver2Exception);
    EXPECT_EQ(takeErrorPoint(true), errorpoint::A(21, 5));
}

TEST(Timecode, ConverterNeedsSetupAndRoundTrips) {
    TimeCodeConverter c;
    std::uint8_t t[8];
    // Without setup() the converter has no rate to count by, so it throws instead of returning a
    // time. Rate 8 is refused by setup() itself.
    EXPECT_THROW(c.frameToTime(1, t), TRUVDriver2Exception);
    EXPECT_THROW(c.setup(8, false), TRUVDriver2Exception);
    c.setup(2, true);
    EXPECT_EQ(c.mode(), 2);
    // Drop frame skips the numbers 00 and 01 at the start of a minute, except in every tenth.
    // Frame 1799 is 00:00:59;29, so frame 1800 gets the number 02. The bytes run frames, seconds,
    // minutes, and the frames byte carries no drop-frame flag here.
    c.frameToTime(1800, t);  // 00:01:00;02 with drop frame
    EXPECT_EQ(t[0], 0x02);
    EXPECT_EQ(t[1], 0x00);
    EXPECT_EQ(t[2], 0x01);
    EXPECT_EQ(c.timeToFrame(t), 1800);
}

TEST(Timecode, RegenerationFollowsThePreviousClip) {
    TimecodeRegenerator r;
    // Starts at a value setupTimecode() would not produce, so the 1 read afterwards shows that the
    // call wrote it.
    std::uint8_t df = 9;
    EXPECT_EQ(r.setupTimecode(2, 1, &df), 0);
    EXPECT_EQ(df, 1);
    // With drop frame on, the flag is bit 6 of the frames byte in the stored timecode.
    EXPECT_EQ(r.previousClipTimecode[0] & 0x40, 0x40);

    TimecodeRegenerator next;
    const std::uint8_t prev[8] = {0x24, 0x59, 0x59, 0x00, 0, 0, 0, 0};  // 00:59:59:24 at 25
    std::memcpy(next.previousClipTimecode, prev, 8);
    // The clip carries on one frame after the previous one: 00:59:59:24 plus a frame is
    // 01:00:00:00, which is 25 * 3600 = 90000 frames.
    EXPECT_EQ(next.setupTimecode(1, 0, &df), 25 * 3600);

    // 50P: two body frames share the time and differ in bit 7 of the hours byte.
    TimecodeRegenerator half;
    std::memcpy(half.previousClipTimecode, prev, 8);
    // Counted in 50P frames, the same hour is 180000, twice the count at 25.
    EXPECT_EQ(half.setupTimecode(4, 0, &df), 2 * 25 * 3600);
    const std::uint8_t src[8] = {0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
    std::uint8_t a[8], b[8], after[8];
    // With 0 and 2 as the arguments before the output, positions 1 and 2 are the clip's body,
    // position 3 lies after it and position 0 before it. The user bits in bytes 4 to 7 come from
    // src, while the time itself is regenerated.
    half.regenerate(src, 1, 0, 2, a);
    half.regenerate(src, 2, 0, 2, b);
    EXPECT_EQ(std::memcmp(a, b, 3), 0);
    EXPECT_EQ(a[3] & 0x7F, b[3] & 0x7F);
    EXPECT_EQ(a[3] & 0x80, 0);
    EXPECT_EQ(b[3] & 0x80, 0x80);
    EXPECT_EQ(a[3] & 0x3F, 0x01);  // one hour
    EXPECT_EQ(std::memcmp(a + 4, src + 4, 4), 0);
    half.regenerate(src, 3, 0, 2, after);
    EXPECT_EQ(std::memcmp(after, b, 8), 0);  // after the body: the end timecode
    // Before the body the previous clip's timecode comes back whole. Its user bits are zero, so
    // this also shows that those of src are not mixed in.
    half.regenerate(src, 0, 0, 2, after);
    EXPECT_EQ(std::memcmp(after, prev, 8), 0);
}

// ---- writers on a live write manager

// Header and footer of one 64 KiB partition of zeros: the glue is tested apart.
struct ZeroMaker : HeaderFooterMaker {
    std::uint32_t header(std::int32_t, std::int32_t, std::uint8_t* b, std::uint64_t& size) override { return fill(b, size); }
    std::uint32_t footer(std::int32_t, std::int32_t, std::uint8_t* b, std::uint64_t& size) override { return fill(b, size); }
    // A null buffer is a size query: the size is set and nothing is written. Otherwise the buffer
    // must have room for all 65536 bytes.
    static std::uint32_t fill(std::uint8_t* b, std::uint64_t& size) {
        size = 65536;
        if (b) std::memset(b, 0, size);
        return 0;
    }
};

// Plays the recording engine's part in a cut. The video writer reports the number of whole frames,
// and the notice is passed on to each registered writer, the video writer included. The callback
// returns nothing, so the writers' answers are kept in results for the test to check. The pointers
// are not owned.
struct Engine : INotifyPictureDivideAllocation {
    std::vector<std::uint64_t> notices;
    std::vector<AnnulusStreamWriter*> writers;
    std::vector<std::uint32_t> results;
    void pictureDivideAllocation(std::uint64_t frames) override {
        notices.push_back(frames);
        for (AnnulusStreamWriter* w : writers) results.push_back(w->pictureDivideAllocation(frames));
    }
};

// The surroundings one recording needs: metadata, a started write manager, an engine and a mutex.
// The writers are built on clip.manager, so a test declares its Clip before them and the manager
// is destroyed after them.
struct Clip {
    explicit Clip(std::int32_t fps = 1, std::int32_t type = 5, std::int64_t duration = 120, std::int64_t begin = 0) {
        win32::setInfiniteWaitGuard(20000);
        // The picture manager's state and the error point are shared by the whole process, so what
        // an earlier test left has to go before the manager starts.
        PictureManagerTestAccess::reset();
        takeErrorPoint(true);
        meta.setFps(MasterMetadata::FpsType(fps));
        meta.setType(MasterMetadata::VideoCodecType(type));
        meta.setDuration(duration);
        meta.setVideoClipBegin(begin);
        meta.setQuantizationBits(16);
        meta.setChNum(2);
        meta.setDiscChNum(2);
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed start is reported here and the test body still runs.
        EXPECT_EQ(manager.start(nullptr), 0u);
    }
    TRUVKOBMasterMetadataEx meta;
    AnnulusFileIO::AnnulusWriteManager manager;
    Engine engine;
    Util::CriticalSection mutex;
};

TEST(StreamWriters, D10CutsEveryFiftyFramesOn64KiB) {
    Clip clip(1, 5, 120);
    D10VideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    AudioAnnulusStreamWriter a1(clip.manager, 1), a2(clip.manager, 2);
    for (AnnulusStreamWriter* w : std::initializer_list<AnnulusStreamWriter*>{&video, &a1, &a2})
        w->impl().setMakers(std::make_unique<ZeroMaker>());
    ASSERT_EQ(video.create(&clip.meta, &clip.mutex), 0u);
    ASSERT_EQ(a1.create(&clip.meta), 0u);
    ASSERT_EQ(a2.create(&clip.meta), 0u);
    // Registered after create(), so a notice reaches writers that are ready to take it.
    clip.engine.writers = {&video, &a1, &a2};
    std::vector<std::uint8_t> picture(250000, 0x42), sound(1920 * 2, 0x33);
    std::vector<std::uint64_t> cuts;
    for (int f = 0; f < 120; ++f) {
        const std::size_t before = clip.engine.notices.size();
        ASSERT_EQ(video.pictureElement(picture.data(), picture.size()), 0u) << f;
        // The notice comes from inside pictureElement(), so a change in the number of notices
        // marks the frame that caused a cut. The pending cut is read at once, before another frame
        // is added.
        if (clip.engine.notices.size() != before) cuts.push_back(static_cast<VideoAnnulusStreamWriterImpl&>(video.impl()).pendingCut());
        ASSERT_EQ(a1.soundElement(sound.data(), sound.size()), 0u);
        // The refused element must not count as a frame. The same frame is then delivered with
        // real sound, which keeps the second channel level with the first.
        ASSERT_EQ(a2.soundElement(nullptr, sound.size()), kStreamBadElement);  // no silent channel to fill
        ASSERT_EQ(a2.soundElement(sound.data(), sound.size()), 0u);
    }
    // A slot of 251 904 bytes per frame: frame 50 ends at 12 595 200, cut 12 582 912 inside it.
    ASSERT_EQ(cuts.size(), 2u);
    // The picture's 250000 bytes plus 20 of key and length fill up to 251904. Fifty such frames
    // end at 12595200, and rounding down to 64 KiB gives 192 * 65536 = 12582912.
    EXPECT_EQ(cuts[0], 12595200u / 65536 * 65536);
    EXPECT_EQ(cuts[1], 25190400u / 65536 * 65536);
    // The cut falls inside frame 50, so 49 whole frames lie before it. In the same way the second
    // cut, at 25165824, falls inside frame 100 and leaves 99.
    EXPECT_EQ(clip.engine.notices, (std::vector<std::uint64_t>{49, 99}));
    for (std::uint32_t r : clip.engine.results) EXPECT_EQ(r, 0u);
    // Audio rounds its cut up where video rounds down: 99 frames of 3840 bytes are 380160, and the
    // next 64 KiB limit is 393216.
    EXPECT_EQ(a1.impl().previousCut(), (99ull * 3840 + 65535) / 65536 * 65536);

    ASSERT_EQ(a1.close(), 0u);
    ASSERT_EQ(a2.close(), 0u);
    ASSERT_EQ(video.close(), 0u);
    // close() has padded the bodies by now, so the totals are whole multiples of 64 KiB, and the
    // size noted in the metadata includes that padding.
    EXPECT_EQ(video.impl().bodyTotal() % 65536, 0u);
    EXPECT_EQ(a1.impl().bodyTotal() % 65536, 0u);
    EXPECT_EQ(clip.meta.essenceSize[0], static_cast<std::int64_t>(video.impl().bodyTotal()));
    for (AnnulusStreamWriter* w : std::initializer_list<AnnulusStreamWriter*>{&a1, &a2, &video}) ASSERT_EQ(w->Footer(), 0u);
    for (AnnulusStreamWriter* w : std::initializer_list<AnnulusStreamWriter*>{&a1, &a2, &video}) ASSERT_EQ(w->Header(), 0u);
    EXPECT_EQ(clip.meta.headerSize[0], 65536);
}

TEST(StreamWriters, D10LengthLimits) {
    Clip clip(2, 4, 60);
    D10VideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    video.impl().setMakers(std::make_unique<ZeroMaker>());
    // One byte longer than the largest picture accepted here, so the refused call below still
    // points at memory that exists.
    std::vector<std::uint8_t> picture(166834, 1);
    // Before create() there is nothing to wrap the picture with, and this is answered with a code
    // of its own, not as a bad element.
    EXPECT_EQ(video.pictureElement(picture.data(), 100), kStreamNoWrapper);
    ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
    EXPECT_EQ(video.pictureElement(picture.data(), 166833), 0u);
    // 166833 bytes plus 20 of key and length are 166853, which fill up to 82 blocks of 2048.
    EXPECT_EQ(video.impl().bodyTotal(), 167936u);
    EXPECT_EQ(video.pictureElement(picture.data(), 166834), kStreamBadElement);
    EXPECT_TRUE(hasErrorPoint());
    EXPECT_EQ(video.pictureElement(nullptr, 10), kStreamBadElement);
    EXPECT_EQ(video.pictureElement(picture.data(), 0), kStreamBadElement);
    // Of the calls above one was accepted, and the refused ones leave the frame count alone.
    EXPECT_EQ(video.impl().frameCount(), 1u);
}

TEST(StreamWriters, CloseJoinsThePaddingToTheLastFiller) {
    Clip clip(1, 3, 60);
    D10VideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    video.impl().setMakers(std::make_unique<ZeroMaker>());
    ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
    // With 20 bytes of key and length this picture fills up to 74 blocks of 2048, or 151552 bytes.
    // close() then has 45056 bytes to add to reach the next 64 KiB limit.
    std::vector<std::uint8_t> picture(150000, 1);
    ASSERT_EQ(video.pictureElement(picture.data(), picture.size()), 0u);
    ASSERT_EQ(video.close(), 0u);
    EXPECT_EQ(video.impl().bodyTotal(), 196608u);  // 151 552 up to three annuli of 64 KiB
    ASSERT_EQ(video.close(), 0u);                  // a body already aligned takes no padding
    EXPECT_EQ(video.impl().bodyTotal(), 196608u);
}

TEST(StreamWriters, TeskAndHdChecks) {
    EXPECT_EQ(TESKVideoAnnulusStreamWriterImpl::fixedSize(25, 1), 281088u);
    EXPECT_EQ(TESKVideoAnnulusStreamWriterImpl::fixedSize(28, 5), 236544u);
    // A size of 0 means that the type has no fixed frame size. The writer below is of this type,
    // which is why it accepts an access unit of ten bytes.
    EXPECT_EQ(TESKVideoAnnulusStreamWriterImpl::fixedSize(27, 1), 0u);
    EXPECT_EQ(HDVideoAnnulusStreamWriterImpl::maximumPicture(13), 1222656u);
    EXPECT_EQ(HDVideoAnnulusStreamWriterImpl::maximumPicture(9), 2228224u);
    EXPECT_EQ(videoWriterKind(2), 1);
    EXPECT_EQ(videoWriterKind(5), 2);
    EXPECT_EQ(videoWriterKind(24), 3);
    EXPECT_EQ(videoWriterKind(28), 4);
    EXPECT_EQ(videoWriterKind(29), 0);

    Clip clip(1, 27, 60);
    TESKVideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    video.impl().setMakers(std::make_unique<ZeroMaker>());
    ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
    // Ten bytes that open like an access unit but have 0x11 as the sixth byte. Changing just that
    // byte to 0x10 makes the same buffer acceptable, so it was the opening that was refused and
    // not the length.
    std::vector<std::uint8_t> au = {0, 0, 0, 1, 9, 0x11, 0, 0, 0, 0};
    EXPECT_EQ(video.pictureElement(au.data(), au.size()), kStreamBadElement);
    au[5] = 0x10;
    EXPECT_EQ(video.pictureElement(au.data(), au.size()), 0u);
    // Ten bytes plus 20 of key and length fit into a single 2048 block.
    EXPECT_EQ(video.impl().bodyTotal(), 2048u);
}

// The lines of the whole writer library at every level, each as the callback receives it.
struct LogLines {
    LogLines() : settings(scratchFolder() + "/log_settings.ini") {
        // The temporary stream is closed at the end of this statement, so the settings are
        // complete on disc before the logger is reset.
        std::ofstream(settings) << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\quelm]\nLogLevel=2\n";
        ::setenv(win32::kSettingsFileVariable, settings.c_str(), 1);
        // The settings file and the variable that names it must be in place before this reset, and
        // the callback is added after it.
        NorlLogger::LoggerTestAccess::reset();
        NorlLogger::addCallbackAppender([this](std::string line) { lines.push_back(std::move(line)); });
    }
    // The callback holds a pointer to this object. Resetting the logger here, while the members
    // still exist, keeps a later line from being written into a destroyed vector.
    ~LogLines() {
        NorlLogger::LoggerTestAccess::reset();
        ::unsetenv(win32::kSettingsFileVariable);
    }
    // The line ending in text, which must name the writer's source file and function.
    bool has(const std::string& source, const std::string& text) const {
        // The name is matched together with ".cpp:", so looking for MakeHeaderFooter does not
        // accept a line from MakeHeaderFooterComponent.cpp. The length is tested before the
        // subtraction, which would wrap for a line shorter than text. The text has to end the
        // line, so a value such as size:0 cannot match the start of a longer one.
        for (const std::string& l : lines)
            if (l.find(source + ".cpp:") != std::string::npos &&
                l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }
    std::string all() const {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
    std::string settings;
    std::vector<std::string> lines;
};

// A partition the engine makes nothing of is logged with its size and answered 0x85000005, by the
// component's maker as by the clip's.
TEST(HeaderFooterGlue, AnEmptyPartitionIsLoggedWithItsSize) {
    // Built before anything else, so that lines logged during the whole test are captured.
    LogLines log;
    resetHeaderFooterLayer();
    ComponentWriteInfo info;
    ComponentHeaderFooterMaker component(info);
    std::vector<std::uint8_t> buffer(kPartitionSize);
    // Starts at 1, so the 0 checked below must have been written by the failed call.
    std::uint64_t size = 1;
    EXPECT_EQ(component.header(kHdrFtrAudio, kMxfChannels, buffer.data(), size), kHdrFtrFailed);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(log.has("MakeHeaderFooterComponent", "CMakeHeaderFooterComponent::header() size:0")) << log.all();
    EXPECT_EQ(component.footer(kHdrFtrAudio, kMxfChannels, buffer.data(), size), kHdrFtrFailed);
    EXPECT_TRUE(log.has("MakeHeaderFooterComponent", "CMakeHeaderFooterComponent::footer() size:0")) << log.all();

    TRUVKOBMasterMetadataEx meta;
    CMakeHeaderFooter clip;
    // Attached metadata that is still empty gets past the missing-metadata case, so the failure
    // comes from the partition itself.
    clip.attach(&meta);
    EXPECT_EQ(clip.footer(kHdrFtrAudio, kMxfChannels, buffer.data(), size), kHdrFtrFailed);
    EXPECT_TRUE(log.has("MakeHeaderFooter", "CMakeHeaderFooter::footer() size:0")) << log.all();
}

// A refused element says in the log which check refused it, with the values it saw.
TEST(StreamWriters, RefusalsAreLoggedWithWhatTheCheckSaw) {
    LogLines log;
    {
        // Each group has a clip and writer of its own, both gone before the log is searched. Type
        // 25 has a fixed frame size, 281088 bytes at this rate.
        Clip clip(1, 25, 60);
        TESKVideoAnnulusStreamWriter video(clip.manager, &clip.engine);
        video.impl().setMakers(std::make_unique<ZeroMaker>());
        ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
        std::vector<std::uint8_t> au(281088, 0);
        // The length is right and the sixth byte wrong, so the check of the opening bytes has to
        // refuse this one. The next call passes the same buffer with a wrong length, and the last
        // passes no buffer at all.
        au[3] = 1, au[4] = 9, au[5] = 0x11;
        EXPECT_EQ(video.pictureElement(au.data(), au.size()), kStreamBadElement);
        EXPECT_EQ(video.pictureElement(au.data(), 1000), kStreamBadElement);
        EXPECT_EQ(video.pictureElement(nullptr, 0), kStreamBadElement);
    }
    EXPECT_TRUE(log.has("TESKVideoAnnulusStreamWriterImpl",
                        "pictureElement() not start AccessUnitDelimiter(00 00 00 01 09 10) 00 00 00 01 09 11"))
        << log.all();
    // The comparison sign shows the rule: this type needs the exact size, while the D10 writer
    // below logs ">" because its size is an upper limit.
    EXPECT_TRUE(log.has("TESKVideoAnnulusStreamWriterImpl", "len:1000 != 281088"));
    EXPECT_TRUE(log.has("TESKVideoAnnulusStreamWriterImpl", "buf or len is error."));
    {
        Clip clip(1, 5, 60);
        D10VideoAnnulusStreamWriter video(clip.manager, &clip.engine);
        video.impl().setMakers(std::make_unique<ZeroMaker>());
        ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
        std::vector<std::uint8_t> picture(250001, 1);
        EXPECT_EQ(video.pictureElement(picture.data(), picture.size()), kStreamBadElement);
    }
    EXPECT_TRUE(log.has("D10VideoAnnulusStreamWriterImpl", "len:250001 > 250000"));
    {
        Clip clip(1, 5, 10, 0);
        MasterMetadata::RTMetaType t;
        // With this type the system item must be exactly 33 bytes long.
        t.type = MasterMetadata::QORVARTMetaType(13);
        clip.meta.setRTMetaType(t);
        RTMetaAnnulusStreamWriter w(clip.manager);
        ASSERT_EQ(w.create(&clip.meta), 0u);
        truv::UMID umid{1, std::vector<std::uint8_t>(64, 1)};
        std::uint8_t tc[8] = {};
        EXPECT_EQ(w.realTimeMetadata(tc, umid, 0, 34), kStreamBadElement);
        // The system item is right this time, so the refusal comes from the data item, one byte
        // over the 4900 that fit at this rate.
        EXPECT_EQ(w.realTimeMetadata(tc, umid, 4901, 33), kRtMetaBadPacket);
    }
    EXPECT_TRUE(log.has("RTMetaAnnulusStreamWriterImpl", "realTimeMetadata() bim size=34 not 33"));
    EXPECT_TRUE(log.has("RTMetaAnnulusStreamWriterImpl", "realTimeMetadata() cCap.length:4901"));
}

TEST(RTMetaWriter, SlotsWindowAndPackets) {
    // Three frames from frame 1 on: of the five frames recorded below, the first lies before the
    // window and the last after it.
    Clip clip(1, 5, 3, 1);
    RTMetaAnnulusStreamWriter rt(clip.manager);
    ASSERT_EQ(rt.create(&clip.meta), 0u);
    truv::UMID umid{1, std::vector<std::uint8_t>(64, 0x5A)};
    std::uint8_t tc[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
    // Refused before a slot is taken, since the body total below counts exactly the five good
    // frames.
    EXPECT_EQ(rt.realTimeMetadata(tc, umid, 4901, 0), kRtMetaBadPacket);
    // The long packet is one byte over kKlvValueBuffer. The good one is a 16-byte key, a length
    // byte of 3 and the value "abc".
    const KlvPacket longPacket(253, 0x06), packet = {0x06, 0x0E, 0x2B, 0x34, 1, 1, 1, 5, 3, 1, 2, 0x0A, 2, 0, 0, 0, 3, 'a', 'b', 'c'};
    for (int f = 0; f < 5; ++f) {
        ASSERT_EQ(rt.realTimeMetadata(tc, umid, 4900, 0), 0u) << f;
        ASSERT_EQ(rt.KLVPacketMetadata({packet}), 0u) << f;
    }
    EXPECT_EQ(rt.impl().bodyTotal(), 5u * 6144);
    auto& impl = static_cast<RTMetaAnnulusStreamWriterImpl&>(rt.impl());
    ASSERT_EQ(impl.records().size(), 3u);  // frames 2, 3 and 4 only
    EXPECT_EQ(impl.records()[0].frameOffset, 0);
    // Eleven slots are 67584 bytes, just over one annulus of 64 KiB, so two are needed.
    EXPECT_EQ(rt.impl().getAnnulusBytes(11), 131072u);

    // Inside the window: one packet over its buffer, or two at once, are refused.
    Clip again(1, 5, 10, 0);
    RTMetaAnnulusStreamWriter w(again.manager);
    ASSERT_EQ(w.create(&again.meta), 0u);
    takeErrorPoint(true);
    // These calls are refused without ending a frame. The ten frames recorded next match the
    // clip's duration exactly.
    EXPECT_EQ(w.KLVPacketMetadata({longPacket}), kRtMetaBadPacket);
    EXPECT_TRUE(hasErrorPoint());
    EXPECT_EQ(w.KLVPacketMetadata({packet, packet}), kRtMetaBadPacket);
    for (int f = 0; f < 10; ++f) {
        ASSERT_EQ(w.realTimeMetadata(tc, umid, 0, 0), 0u) << f;
        ASSERT_EQ(w.KLVPacketMetadata({}), 0u) << f;
    }
    ASSERT_EQ(w.close(), 0u);
    ASSERT_EQ(w.createChangeTable(), 0u);
    // No frame carried a packet, so the list gets a single "_RecStart" entry. The length of its
    // value is at byte 20 and the value itself starts at byte 21.
    ASSERT_EQ(again.meta.klvPackets.size(), 1u);
    EXPECT_EQ(again.meta.klvPackets[0][20], 9);
    EXPECT_EQ(std::memcmp(again.meta.klvPackets[0].data() + 21, "_RecStart", 9), 0);

    ASSERT_EQ(rt.close(), 0u);
    // The five slots take 30720 bytes and close() pads them to one annulus.
    EXPECT_EQ(rt.impl().bodyTotal(), 65536u);
    ASSERT_EQ(rt.createChangeTable(), 0u);
    // The same packet in each frame of the window makes one entry, and since the first frame has a
    // packet of its own no "_RecStart" is put in.
    ASSERT_EQ(clip.meta.klvPackets.size(), 1u);
    EXPECT_EQ(std::memcmp(clip.meta.klvPackets[0].data() + 21, "abc", 3), 0);
}

TEST(RTMetaWriter, HalfRateRules) {
    // At 50 frames a second records are kept per pair of frames. A clip beginning at frame 3 would
    // split a pair, so create() already refuses it.
    Clip odd(4, 9, 200, 3);
    RTMetaAnnulusStreamWriter rt(odd.manager);
    EXPECT_EQ(rt.create(&odd.meta), kStreamBadDuration);

    // An odd duration gets through create() and is refused when the change table is built. Anyone
    // changing the pair rule has to look at both places.
    Clip clip(4, 9, 101, 0);
    RTMetaAnnulusStreamWriter w(clip.manager);
    ASSERT_EQ(w.create(&clip.meta), 0u);
    EXPECT_EQ(static_cast<RTMetaAnnulusStreamWriterImpl&>(w.impl()).slotSize(), 3072u);
    truv::UMID umid{1, std::vector<std::uint8_t>(64, 1)};
    std::uint8_t tc[8] = {};
    // The data item limit shrinks with the slot: 2453 bytes are too many here, while a full slot
    // takes 4900.
    EXPECT_EQ(w.realTimeMetadata(tc, umid, 2453, 0), kRtMetaBadPacket);
    EXPECT_EQ(w.createChangeTable(), kStreamBadDuration);
}

TEST(RTMetaWriter, SystemItemOfTheStrictTypes) {
    // Types 13, 14 and 15 insist on a system item of 33 bytes, and type 3 also takes 34. The
    // second call shows that a refusal leaves the writer usable.
    for (std::int32_t type : {13, 14, 15, 3}) {
        Clip clip(1, 5, 10, 0);
        MasterMetadata::RTMetaType t;
        t.type = MasterMetadata::QORVARTMetaType(type);
        clip.meta.setRTMetaType(t);
        RTMetaAnnulusStreamWriter w(clip.manager);
        ASSERT_EQ(w.create(&clip.meta), 0u);
        truv::UMID umid{1, std::vector<std::uint8_t>(64, 1)};
        std::uint8_t tc[8] = {};
        EXPECT_EQ(w.realTimeMetadata(tc, umid, 0, 34), type == 3 ? 0u : kStreamBadElement) << type;
        EXPECT_EQ(w.realTimeMetadata(tc, umid, 0, 33), 0u) << type;
    }
}

}  // namespace

namespace {

TEST(HeaderFooterGlue, SizeQueryAndRealPartitions) {
    resetHeaderFooterLayer();
    // With no buffer and no inputs the call just reports the size of a partition.
    EXPECT_EQ(createSeparatedHdrFtr(kHdrFtrVideo, kHdrFtrHeader, nullptr, 0, nullptr, 1, false), 65536u);
    EXPECT_EQ(mxfFpFmAnalyze(1, nullptr, 0), 0);  // no header analysed yet
    TRUVKOBMasterMetadataEx meta;
    meta.setFps(MasterMetadata::FpsType(1));
    meta.setType(MasterMetadata::VideoCodecType(5));
    meta.setDuration(200);
    meta.setQuantizationBits(16);
    meta.setDiscChNum(2);
    std::uint8_t status[24] = {};
    // The status is set for channel index 1 alone. That is why the audio footer for index 1
    // succeeds further down while the one for index 0 fails and sets the size to 0.
    status[8] = 0x85;
    meta.setDiscFixedChannelStatusData(status, 1);
    getMehfWork()->common.aspect = 3;  // as the source header's analysis leaves it
    CMakeHeaderFooter maker;
    std::uint64_t size = 0;
    // Filled with 0xEE, so the partition key found later must have been written by the call.
    std::vector<std::uint8_t> buffer(65536, 0xEE);
    EXPECT_EQ(maker.header(kHdrFtrVideo, 0, buffer.data(), size), kHdrFtrFailed);  // nothing attached
    maker.attach(&meta);
    // The null buffer asks for the size and needs the metadata attached just as the real call
    // does.
    ASSERT_EQ(maker.header(kHdrFtrVideo, 0, nullptr, size), 0u);
    EXPECT_EQ(size, 65536u);
    ASSERT_EQ(maker.header(kHdrFtrVideo, 0, buffer.data(), size), 0u);
    EXPECT_EQ(size, 65536u);
    // The first twelve bytes of an MXF partition pack key are the same for header and footer, so
    // one array serves both checks.
    const std::uint8_t partitionKey[12] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(buffer.data(), partitionKey, 12), 0);
    EXPECT_EQ(maker.footer(kHdrFtrAudio, 1, buffer.data(), size), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), partitionKey, 12), 0);
    EXPECT_EQ(maker.footer(kHdrFtrAudio, 0, buffer.data(), size), kHdrFtrFailed);  // channel 1 has no format
    EXPECT_EQ(size, 0u);
    const MasterMetadata::FpsType half = MasterMetadata::FpsType(4);
    meta.setFps(half);
    meta.setStartTimecode(std::array<std::uint8_t, 8>{100, 0, 0, 0, 0, 0, 0, 0}.data());
    maker.attach(&meta);
    maker.header(kHdrFtrVideo, 0, buffer.data(), size);
    const MehfCreateInputs& x = getMehfWork()->common.create;
    // At 50 frames a second the main timecode keeps all 200 frames. The sub timecode counts pairs,
    // so its duration and its start are both halved.
    EXPECT_EQ(x.tcDuration, 200);
    EXPECT_EQ(x.subTcDuration, 100);
    EXPECT_EQ(getMehfWork()->common.halfDuration, 100);
    EXPECT_EQ(x.subStartTimecode, x.startTimecode / 2);
}

}  // namespace

namespace {

// Header, body and footer of one writer, as the file on the disc holds them.
std::vector<std::uint8_t> fileOf(AnnulusStreamWriter& w, AnnulusFileIO::AnnulusFileWriter* file) {
    const AnnulusStreamWriterImpl& impl = w.impl();
    // The body is read back from the first memory buffer of the file writer, so this works for
    // clips short enough to fit in that buffer.
    const std::uint8_t* body = file->impl()->bodyBuffer(0).memory();
    // Sized once and filled: growing the vector trips a false -Warray-bounds of GCC 12 at -O2.
    std::vector<std::uint8_t> bytes(65536 + impl.bodyTotal() + 65536);
    auto at = std::copy(impl.headerArea(), impl.headerArea() + 65536, bytes.begin());
    at = std::copy(body, body + impl.bodyTotal(), at);
    std::copy(impl.footerArea(), impl.footerArea() + 65536, at);
    return bytes;
}

TEST(WrittenFiles, D10ClipIsReadByTheKitAndFfprobe) {
    resetHeaderFooterLayer();
    Clip clip(1, 5, 10);
    getMehfWork()->common.aspect = 3;
    std::uint8_t status[24] = {};
    status[8] = 0x85;
    clip.meta.setDiscFixedChannelStatusData(status, 0);
    // Clip sets up two channels. This test records one, and the channel status above is set for
    // that one.
    clip.meta.setDiscChNum(1);
    clip.meta.setChNum(1);
    D10VideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    AudioAnnulusStreamWriter audio(clip.manager, 1);
    ASSERT_EQ(video.create(&clip.meta, &clip.mutex), 0u);
    ASSERT_EQ(audio.create(&clip.meta), 0u);
    std::vector<std::uint8_t> picture(250000), sound(1920 * 2);
    for (int f = 0; f < 10; ++f) {
        // Byte i of frame f is i * 7 + f, cut to eight bits, so a frame can be told by its opening
        // bytes: frame 3 begins with 3 and 10, which is what is looked for behind its key and
        // length.
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + f);
        ASSERT_EQ(video.pictureElement(picture.data(), picture.size()), 0u);
        ASSERT_EQ(audio.soundElement(sound.data(), sound.size()), 0u);
    }
    // The areas fileOf() reads are filled step by step: close() completes the body, Footer() and
    // Header() fill the areas around it, and then the pieces can be joined.
    ASSERT_EQ(audio.close(), 0u);
    ASSERT_EQ(video.close(), 0u);
    ASSERT_EQ(audio.Footer(), 0u);
    ASSERT_EQ(video.Footer(), 0u);
    ASSERT_EQ(audio.Header(), 0u);
    ASSERT_EQ(video.Header(), 0u);
    const std::vector<std::uint8_t> files[2] = {fileOf(video, clip.manager.getVideoFileWriter()),
                                                fileOf(audio, clip.manager.getAudioFileWriter(1))};
    // The essence of frame 3 sits behind its key and length in its slot.
    const std::uint8_t* third = files[0].data() + 65536 + 3 * 251904 + 20;
    EXPECT_EQ(third[0], 3);
    EXPECT_EQ(third[1], 10);
    for (const auto& bytes : files) EXPECT_EQ(kittest::kitFatal(std::string(bytes.begin(), bytes.end())), "");
    // Skipping leaves the test here, so the checks above still run on a machine without ffprobe.
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    TempDir dir("stream_writers");
    const char* names[2] = {"V01.MXF", "A01.MXF"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.path + "/" + names[i];
        // The temporary stream is closed at the end of the statement, so the whole file is on disc
        // before ffprobe opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(files[i].data()), static_cast<std::streamsize>(files[i].size()));
        // The shell appends ffprobe's exit status to its output, so one string shows both whether
        // it succeeded and which stream type it found.
        const std::string out = vdntest::commandOutput(
            "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "' 2>&1; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << names[i] << "\n" << out;
        EXPECT_NE(out.find(i == 0 ? "video" : "audio"), std::string::npos) << names[i] << "\n" << out;
    }
}

}  // namespace

namespace {

TEST(StreamWriters, DvFrameIsStrippedIntoTwoElements) {
    Clip clip(1, 2, 60);
    DVVideoAnnulusStreamWriter video(clip.manager, &clip.engine);
    video.impl().setMakers(std::make_unique<ZeroMaker>());
    ASSERT_EQ(video.create(&clip.meta, nullptr), 0u);
    // One byte more than a whole DV frame at this rate. The full length is refused and the first
    // 144000 bytes are accepted, so the length is what decides.
    std::vector<std::uint8_t> frame(144001, 0);
    EXPECT_EQ(video.compoundElement(frame.data(), frame.size()), kWrapBadDvFrame);
    EXPECT_EQ(video.compoundElement(nullptr, 10), kStreamBadElement);
    ASSERT_EQ(video.compoundElement(frame.data(), 144000), 0u);
    // The stripped video and auxiliary data, each with key, length and its own 2 048 filler.
    std::vector<std::uint8_t> v(kDvVideoBufferSize), a(kDvAuxBufferSize);
    std::uint32_t vn = 0, an = 0;
    // The test strips the same frame itself to learn the two sizes, then works out the body the
    // writer should have made from them.
    ASSERT_EQ(extractDvVideo(frame.data(), 144000, 1, v.data(), vn, a.data(), an), 0u);
    EXPECT_EQ(vn, 124740u);
    // Bytes one element takes in the body: 124740 bytes of video plus 20 of key and length are
    // 124760, which fill up to 124928. Both elements still count as one frame.
    const auto slot = [](std::uint64_t n) { return n + 20 + MXFWrapper::calcFillerSize(n + 20, 2048); };
    EXPECT_EQ(video.impl().bodyTotal(), slot(vn) + slot(an));
    EXPECT_EQ(video.impl().frameCount(), 1u);
}

}  // namespace

// The clip's typical user bits come from its first frame inside the clip: the flag bits of its
// timecode bytes and its four user-bit bytes.
TEST(RTMetaWriter, TypicalUserBitsAreTheFirstFramesOfTheClip) {
    Clip clip(1, 5, 3, 1);
    RTMetaAnnulusStreamWriter rt(clip.manager);
    ASSERT_EQ(rt.create(&clip.meta), 0u);
    truv::UMID umid{1, std::vector<std::uint8_t>(64, 0x5A)};
    for (std::uint8_t f = 0; f < 4; ++f) {
        // The frame number is in byte 5, among the user bits, so the result shows which frame it
        // was taken from. Bit 7 is set in the first two bytes and clear in the next two.
        std::uint8_t tc[8] = {0x80, static_cast<std::uint8_t>(0x80 | f), 0x01, 0x00, 0x11, f, 0x33, 0x44};
        ASSERT_EQ(rt.realTimeMetadata(tc, umid, 100, 0), 0u) << int(f);
        ASSERT_EQ(rt.KLVPacketMetadata({}), 0u) << int(f);  // ends the frame
    }
    const auto& records = static_cast<RTMetaAnnulusStreamWriterImpl&>(rt.impl()).records();
    ASSERT_FALSE(records.empty());
    std::uint8_t first[8];
    // realTimeMetadata() normalises the timecode in place, so the expected flags are taken from
    // the recorded bytes and not from the ones passed in.
    std::memcpy(first, records.front().timecode, 8);
    EXPECT_EQ(first[5], 1) << "frame 0 lies before the clip";
    ASSERT_EQ(rt.close(), 0u);
    ASSERT_EQ(rt.createChangeTable(), 0u);
    // Bit 7 alone is kept of each of the four time bytes and the time digits are dropped. The four
    // user-bit bytes follow whole, with 0x01 as the mark of frame 1.
    const std::array<std::uint8_t, 8> expected{static_cast<std::uint8_t>(first[0] & 0x80),
                                               static_cast<std::uint8_t>(first[1] & 0x80),
                                               static_cast<std::uint8_t>(first[2] & 0x80),
                                               static_cast<std::uint8_t>(first[3] & 0x80),
                                               0x11, 0x01, 0x33, 0x44};
    EXPECT_EQ(clip.meta.typicalUbit, expected);
}

// ---- change tables at the end of the clip

namespace {

// One entry of the timecode change table in a form that can be compared and printed.
struct Change {
    std::uint64_t frame;
    std::uint32_t value;
    std::int32_t status;
    bool operator==(const Change& o) const { return frame == o.frame && value == o.value && status == o.status; }
};

// The value prints in hexadecimal because its digits are then those of the timecode. The stream
// goes back to decimal for the status.
std::ostream& operator<<(std::ostream& os, const Change& c) {
    return os << "{" << c.frame << ", " << std::hex << c.value << std::dec << ", " << c.status << "}";
}

// Holds for 0 to 99, the range of two decimal digits: 47 becomes 0x47.
std::uint8_t bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// Timecode 10:00:00:00 plus count frames at 25: frames, seconds, minutes, hours, user bits.
std::array<std::uint8_t, 8> timecodeAt(std::uint32_t count) {
    // At 25 frames a second a minute has 1500 frames and an hour 90000. A count of 109 is 4
    // seconds and 9 frames, so it gives 10:00:04:09.
    return {bcd(count % 25), bcd(count / 25 % 60), bcd(count / 1500 % 60), bcd(10 + count / 90000), 0, 0, 0, 0};
}

// Packed change-point value of a timecode: frames byte high, hours low.
std::uint32_t packed(std::uint32_t count) {
    // For a count of 109 the bytes 09 04 00 10 become 0x09040010.
    const auto t = timecodeAt(count);
    return std::uint32_t{t[0]} << 24 | std::uint32_t{t[1]} << 16 | std::uint32_t{t[2]} << 8 | t[3];
}

// A source's basic UMID whose instance the clip's finalisation sets to none (method nibble Fh).
std::vector<std::uint8_t> basicUmid(std::uint8_t seed) {
    std::vector<std::uint8_t> u(32, 0);
    // The seed shifts each byte, so two seeds give UMIDs that differ throughout, apart from the
    // two bytes set below.
    for (int i = 0; i < 32; ++i) u[i] = static_cast<std::uint8_t>(seed + i);
    u[11] = 0x0F;
    u[12] = 0x13;
    return u;
}

template <std::size_t N>
std::uint32_t le32(const std::array<std::uint8_t, N>& e, std::size_t at) {
    std::uint32_t v;
    // Copied byte by byte because the offset need not be aligned for a 32-bit read.
    std::memcpy(&v, e.data() + at, 4);
    return v;
}

template <std::size_t N>
std::uint64_t frameOf(const std::array<std::uint8_t, N>& e) {
    std::uint64_t v;
    std::memcpy(&v, e.data(), 8);
    return v;
}

std::vector<Change> ltcList(const TRUVKOBMasterMetadataEx& m) {
    std::vector<Change> out;
    // An entry has the frame number in bytes 0 to 7, the packed timecode in 8 to 11 and the status
    // in 12 to 15.
    for (const auto& e : m.ltcChanges)
        out.push_back({frameOf(e), le32(e, 8), static_cast<std::int32_t>(le32(e, 12))});
    return out;
}

// Frame and status of each entry of a UMID change list whose value is Size bytes.
template <std::size_t N>
std::vector<std::pair<std::uint64_t, std::int32_t>> umidList(const std::vector<std::array<std::uint8_t, N>>& list,
                                                           std::size_t valueSize) {
    std::vector<std::pair<std::uint64_t, std::int32_t>> out;
    // The status comes straight after the value, so its place depends on the value's size: byte 40
    // for a basic UMID of 32 bytes, byte 20 for a Who part of 12.
    for (const auto& e : list) out.emplace_back(frameOf(e), static_cast<std::int32_t>(le32(e, 8 + valueSize)));
    return out;
}

struct RecordedClip {
    // Must agree with the rate of the Clip passed to record(), which uses this one just to decide
    // whether to check the record count.
    std::int32_t fps = 1;
    std::int64_t duration = 100;
    // Unless a case says otherwise the timecode runs on without a break, the body UMID stays the
    // same and no frame has a packet, so a case sets just what it wants to see change.
    std::function<std::uint32_t(std::uint32_t)> timecode = [](std::uint32_t f) { return f; };
    std::function<std::uint8_t(std::uint32_t)> umidSeed = [](std::uint32_t) { return std::uint8_t{1}; };
    std::function<std::vector<KlvPacket>(std::uint32_t)> packets = [](std::uint32_t) {
        return std::vector<KlvPacket>{};
    };
};

// Records a clip frame by frame and builds its change tables into clip.meta.
std::uint32_t record(Clip& clip, const RecordedClip& c, std::int64_t frames = -1) {
    // The writer lives as long as this call, while the tables it builds stay in clip.meta.
    // Failures are noted with EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    RTMetaAnnulusStreamWriter w(clip.manager);
    EXPECT_EQ(w.create(&clip.meta), 0u);
    // A negative count means the whole duration. A smaller one stops the recording early.
    for (std::int64_t f = 0; f < (frames < 0 ? c.duration : frames); ++f) {
        const auto n = static_cast<std::uint32_t>(f);
        // An annulus every 50 frames, as the video writer would cut them.
        if (n > 0 && n % 50 == 0) {
            EXPECT_EQ(w.pictureDivideAllocation(n), 0u);
        }
        // Not const, because realTimeMetadata() normalises the timecode in place.
        auto tc = timecodeAt(c.timecode(n));
        truv::UMID umid{0, basicUmid(c.umidSeed(n))};
        EXPECT_EQ(w.realTimeMetadata(tc.data(), umid, 0, 0), 0u);
        EXPECT_EQ(w.KLVPacketMetadata(c.packets(n)), 0u);
    }
    EXPECT_EQ(w.close(), 0u);
    const std::uint32_t rc = w.createChangeTable();
    // At 50 frames a second one record stands for two frames, so a duration of 100 gives 50. It is
    // checked here because the writer is gone once this function returns.
    if (c.fps == 4) {
        EXPECT_EQ(static_cast<RTMetaAnnulusStreamWriterImpl&>(w.impl()).records().size(),
                  static_cast<std::size_t>(c.duration / 2));
    }
    return rc;
}

TEST(RTMetaWriter, LtcChangeTableOfTheClip) {
    // A stretch without a break is listed by its first frame, status 1, and its last. A break
    // closes the old stretch with status 4 and opens the next with 1: at the jump, frame 39 still
    // has count 39 and frame 40 has 50. The clip's last frame gets 3, and a clip of one frame has
    // that entry alone.
    const struct {
        const char* what;
        RecordedClip clip;
        std::vector<Change> ltc;
    } cases[] = {
        {"continuous", {}, {{0, packed(0), 1}, {99, packed(99), 3}}},
        {"jump of ten frames at frame 40",
         {1, 100, [](std::uint32_t f) { return f < 40 ? f : f + 10; }},
         {{0, packed(0), 1}, {39, packed(39), 4}, {40, packed(50), 1}, {99, packed(109), 3}}},
        {"one page", {1, 1}, {{0, packed(0), 3}}},
        // 50 frames a second: two frames a timecode; the last frame is the second half of its
        // timecode, flagged on the hours.
        {"50p, thinned to one record per frame pair",
         {4, 100, [](std::uint32_t f) { return f / 2; }},
         {{0, packed(0), 1}, {99, packed(49) | 0x80, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 50P case takes type 9 as well, since rate and video type are set together.
        Clip clip(c.clip.fps, c.clip.fps == 4 ? 9 : 5, c.clip.duration, 0);
        ASSERT_EQ(record(clip, c.clip), 0u);
        EXPECT_EQ(ltcList(clip.meta), c.ltc);
        // Frames of one body UMID: its basic part once, finalised with a source pack.
        EXPECT_EQ(umidList(clip.meta.lists.basicUmidChanges, 32),
                  (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 2}}));
        EXPECT_EQ(umidList(clip.meta.lists.umidWhoChanges, 12),
                  (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 2}}));
        ASSERT_EQ(clip.meta.klvPackets.size(), 1u);
        EXPECT_EQ(std::memcmp(clip.meta.klvPackets[0].data() + 21, "_RecStart", 9), 0);
    }
}

TEST(RTMetaWriter, BodyUmidAndKlvChangeLists) {
    Clip clip(1, 5, 100, 0);
    RecordedClip c;
    // The UMID changes at frame 50, which is also where record() makes a cut. The timecode runs
    // on, so its table must show no break there.
    c.umidSeed = [](std::uint32_t f) { return static_cast<std::uint8_t>(f < 50 ? 1 : 0x40); };
    const KlvPacket mark = {0x06, 0x0E, 0x2B, 0x34, 1, 1, 1, 5, 3, 1, 2, 0x0A, 2, 0, 0, 0,
                            10, '_', 'S', 'h', 'o', 't', 'M', 'a', 'r', 'k', '1'};
    c.packets = [&](std::uint32_t f) {
        // Frames 10, 11 and 12 carry the mark. The end is exclusive, so frame 13 is the first
        // without it.
        return f >= 10 && f < 13 ? std::vector<KlvPacket>{mark} : std::vector<KlvPacket>{};
    };
    ASSERT_EQ(record(clip, c), 0u);
    const auto& lists = clip.meta.lists;
    ASSERT_EQ(lists.basicUmidChanges.size(), 2u);
    EXPECT_EQ(umidList(lists.basicUmidChanges, 32),
              (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 2}, {50, 2}}));
    // Each source UMID finalised: its label kept, extended, no instance, the clip's material.
    for (const auto& [entry, seed] : {std::pair{&lists.basicUmidChanges[0], 1}, std::pair{&lists.basicUmidChanges[1], 0x40}}) {
        SCOPED_TRACE(seed);
        const std::uint8_t* u = entry->data() + 8;
        // The first ten bytes are what the clip keeps of the source's label. The bytes after them
        // are rewritten, so they are checked one by one.
        EXPECT_EQ(std::memcmp(u, basicUmid(static_cast<std::uint8_t>(seed)).data(), 10), 0);
        EXPECT_EQ(u[11], 0x43);
        EXPECT_EQ(u[12], 0x33);
        EXPECT_EQ(u[13] | u[14] | u[15], 0);
    }
    // Byte 24 of an entry is byte 16 of its UMID, behind the 8 bytes of the frame number. The
    // sources differ there, so equal bytes show that both received the clip's own material number.
    EXPECT_EQ(std::memcmp(lists.basicUmidChanges[0].data() + 24, lists.basicUmidChanges[1].data() + 24, 16), 0);
    // Every frame carries a source pack: the When list counts from the first frame to the last.
    EXPECT_EQ(umidList(lists.umidWhenChanges, 8),
              (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 2}, {99, 4}}));
    EXPECT_EQ(umidList(lists.umidWhereChanges, 12),
              (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 2}}));
    EXPECT_EQ(ltcList(clip.meta), (std::vector<Change>{{0, packed(0), 1}, {99, packed(99), 3}}));
    // A mark held over three frames: one "start" entry, then "none" where it stops.
    ASSERT_EQ(clip.meta.klvPackets.size(), 2u);
    const auto& run = clip.meta.klvPackets[0];
    EXPECT_EQ(le32(run, 0), 10u);
    EXPECT_EQ(run[20], 10);
    EXPECT_EQ(std::memcmp(run.data() + 21, "_ShotMark1", 10), 0);
    // The status stands at byte 260, behind the value's buffer: 2 where the mark starts at frame
    // 10, and 1 in the entry for frame 13, where it stops.
    EXPECT_EQ(le32(run, 260), 2u);
    EXPECT_EQ(le32(clip.meta.klvPackets[1], 0), 13u);
    EXPECT_EQ(le32(clip.meta.klvPackets[1], 260), 1u);
}

// A packet whose length runs past its bytes is refused, with its error point.
TEST(RTMetaWriter, DamagedKlvPacketIsRefused) {
    Clip clip(1, 5, 10, 0);
    RTMetaAnnulusStreamWriter w(clip.manager);
    ASSERT_EQ(w.create(&clip.meta), 0u);
    // The length byte announces 32 bytes of value and two follow. The answer is kRtMetaKlv and not
    // kRtMetaBadPacket, which stands for a packet that is too long or one too many.
    KlvPacket cut = {0x06, 0x0E, 0x2B, 0x34, 1, 1, 1, 5, 3, 1, 2, 0x0A, 2, 0, 0, 0, 0x20, 'a', 'b'};
    truv::UMID umid{0, basicUmid(1)};
    auto tc = timecodeAt(0);
    ASSERT_EQ(w.realTimeMetadata(tc.data(), umid, 0, 0), 0u);
    takeErrorPoint(true);
    EXPECT_EQ(w.KLVPacketMetadata({cut}), kRtMetaKlv);
    EXPECT_TRUE(hasErrorPoint());
}

// Fewer frames than the clip's duration: no record is read past the last.
TEST(RTMetaWriter, FewerRecordsThanPagesFailTheClip) {
    Clip clip(1, 5, 10, 0);
    // Five of ten frames are recorded, and building the tables throws when it asks for one that is
    // not there. The empty list below shows that no half-built table reaches the metadata.
    EXPECT_THROW(record(clip, {1, 10}, 5), std::out_of_range);
    EXPECT_TRUE(clip.meta.ltcChanges.empty());
}

// The engine's generator: a basic UMID of its own per recording, and per frame an extended UMID
// whose source pack counts the frames (64 per frame, rate code 4 at 25 frames).
TEST(EngineUmidGenerator, MakesTheRecordingsUmidAndEachFramesSourcePack) {
    ASSERT_TRUE(getMetaLibInitializer());
    // A reference to the engine's own generator, not a copy, so the owner set here is the one used
    // for each UMID made below.
    UmidGenerator& g = engineUmidGenerator();
    const std::uint8_t owner[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    g.setUmidNode(owner);
    ASSERT_EQ(g.generateBasicUmid(2), 0);
    std::uint8_t basic[32] = {};
    g.copyBasicUmid(basic, sizeof basic);
    const std::uint8_t label[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
    EXPECT_EQ(std::memcmp(basic, label, 10), 0);
    EXPECT_EQ(basic[10], 0x0D);
    EXPECT_EQ(basic[11], 0x43);
    // This byte is the length of what follows it: 0x13 is 19, for a basic UMID of 32 bytes. After
    // finalizeUmid() it is 0x33, or 51, for an extended one of 64.
    EXPECT_EQ(basic[12], 0x13);

    std::uint8_t first[64] = {}, second[64] = {};
    g.finalizeUmid(first, basic, 0, 2, 1);
    g.finalizeUmid(second, basic, 1, 2, 1);
    for (const std::uint8_t* u : {first, second}) {
        EXPECT_EQ(u[12], 0x33);
        EXPECT_EQ(std::memcmp(u + 16, basic + 16, 16), 0) << "the material number stays";
        EXPECT_EQ(std::memcmp(u + 52, owner, 12), 0) << "the owner is the who part";
    }
    std::uint32_t when0 = 0, when1 = 0;
    std::memcpy(&when0, first + 32, 4);
    std::memcpy(&when1, second + 32, 4);
    // The low six bits hold the rate code and the frame count starts above them, so one frame
    // later the value is 64 higher and the code unchanged.
    EXPECT_EQ(when0 & 63, 4u);
    EXPECT_EQ(when1 - when0, 64u);

    // Bytes that are no UMID get a whole new extended UMID.
    const std::uint8_t none[64] = {};
    std::uint8_t made[64] = {};
    g.finalizeUmid(made, none, 0, 2, 1);
    EXPECT_EQ(std::memcmp(made, label, 10), 0);
    EXPECT_EQ(made[12], 0x33);
}

}  // namespace
