/*
 * Records generated frame streams into a metadata record and compares the change tables that
 * result. FrameStream describes what happens at which frame, rtgen::record feeds the frames
 * through change detection, and helpers flatten the linked entries into frame and status pairs.
 * Other tests hand the filled tables on to the clean-up, essence mark counting and limiting calls.
 * A status number means something different in timecode, essence mark and UMID tables, so expected
 * values cannot be carried from one to another.
 */
#include "writer/metalib/meta_chgpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "writer/metalib/meta_rtframe_gen_test_support.h"
#include "writer/metalib/meta_test_support.h"

namespace {
using rtgen::FrameStream;
using rtgen::UmidMode;

struct Ltc {
    std::uint32_t frame, status;
};

// Holds one metadata record per test. m_area is a member, so it outlives TearDown and the record
// is freed while the area still exists. The pool size is a constructor argument so that a derived
// fixture can ask for more.
class ChangePointTest : public ::testing::Test {
protected:
    explicit ChangePointTest(std::size_t poolBytes = 8u << 20) : m_area(poolBytes) {}

    void SetUp() override {
        nrtInitEmKindTbl();
        fresh(11000, 11000);
    }
    void TearDown() override { nrtFreeNrtMeta(m_meta); }

    // Replaces the record, so one test can run several streams without entries left from the last
    // one. The null check covers the first call from SetUp. The UMID tables are allocated before
    // reset passes on their limit; essence marks have a limit of their own.
    void fresh(std::uint32_t changes, std::uint32_t klv) {
        if (m_meta) nrtFreeNrtMeta(m_meta);
        ASSERT_EQ(nrtAllocNrtMeta(&m_meta), META_OK);
        ASSERT_EQ(nrtAllocUmidChgTables(m_meta), META_OK);
        reset(changes, klv);
    }

    void reset(std::uint32_t changes, std::uint32_t klv) {
        ASSERT_EQ(nrtResetLtcChgStatus(m_meta, changes), META_OK);
        ASSERT_EQ(nrtResetUmidChgStatus(m_meta, changes), META_OK);
        ASSERT_EQ(nrtResetKlvChgStatus(m_meta, klv), META_OK);
    }

    std::vector<Ltc> ltc() const {
        std::vector<Ltc> out;
        for (LtcChange* e = m_meta->ltcChangeTable.first; e; e = e->next) out.push_back({e->frameCount, e->status});
        return out;
    }

    // E must be the entry type the table really holds, as the cast is unchecked. A null table
    // reads as empty.
    template <class E>
    std::vector<Ltc> entries(const NrtChgTable* t) const {
        std::vector<Ltc> out;
        if (!t) return out;
        for (auto* e = static_cast<E*>(t->first); e; e = e->next) out.push_back({e->frameCount, e->status});
        return out;
    }
    std::vector<Ltc> klv() const { return entries<KlvPacket>(m_meta->klvPacketTable); }

    MetaLibArea m_area;
    NrtMeta* m_meta = nullptr;
};


// A status describes the step that follows its frame: 4 at frame 99 is the jump from 99 to 100,
// and 1 at 100 says the count runs on from there. 2 is still, 5 backwards, 3 the last frame.
// jumpAt adds to the regular count, so -1 makes a frame repeat the one before. Midnight adds no
// entry because the rules treat it as the next frame.
TEST_F(ChangePointTest, LtcChangePointsOfGeneratedStreams) {
    struct Case {
        const char* name;
        FrameStream stream;
        std::uint32_t frames;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    } cases[] = {
        {"continuous", FrameStream(25).startAt(90000), 250, {{0, 1}, {249, 3}}},
        {"ten frames forward", FrameStream(25).jumpAt(100, 10), 200, {{0, 1}, {99, 4}, {100, 1}, {199, 3}}},
        {"backwards", FrameStream(30).startAt(500).jumpAt(40, -20), 80, {{0, 1}, {39, 5}, {40, 1}, {79, 3}}},
        {"over midnight", FrameStream(25).startAt(2159990), 20, {{0, 1}, {19, 3}}},
        {"over midnight in drop frame", FrameStream(30, true).startAt(2589400), 20, {{0, 1}, {19, 3}}},
        {"still", FrameStream(24).jumpAt(10, -1).jumpAt(11, -1), 20,
         {{0, 1}, {9, 2}, {11, 1}, {19, 3}}},
        {"hours flag forces an entry", FrameStream(25).hoursFlagFrom(50, true), 100, {{0, 1}, {50, 1}, {99, 3}}},
        {"single frame", FrameStream(25), 1, {{0, 3}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(11000, 11000);
        rtgen::record(m_meta, c.stream.counterBase(1000), c.frames);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const Ltc& e : ltc()) got.emplace_back(e.frame, e.status);
        EXPECT_EQ(got, c.expected);
    }
}

using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
Entries pairs(const std::vector<Ltc>& v) {
    Entries out;
    for (const Ltc& e : v) out.emplace_back(e.frame, e.status);
    return out;
}

// A mark repeated on consecutive frames becomes a run, with 2 at its first frame and a none entry,
// 1, at the first frame without it: 5 to 7 give {5, 2} and {8, 1}. The marks at 20 and 22 have a
// gap between them, so each is a spot, 3.
TEST_F(ChangePointTest, EssenceMarkRunsAndSpots) {
    FrameStream s(25);
    s.markAt(5, "_ShotMark1").markAt(6, "_ShotMark1").markAt(7, "_ShotMark1");
    s.markAt(20, "_Flash").markAt(22, "_Flash");
    s.markAt(30, "_Cut take 2", true);
    rtgen::RecordResult r = rtgen::record(m_meta, s, 50);
    EXPECT_EQ(r.firstError, 0);
    EXPECT_EQ(pairs(klv()), (Entries{{5, 2}, {8, 1}, {20, 3}, {22, 3}, {30, 3}}));
    ASSERT_EQ(nrtSetEmKind(m_meta), META_OK);
    // Slots are the bit numbers of the kinds, and a run counts once however many frames it covers.
    EXPECT_EQ(m_meta->emCount[7], 1);    // _ShotMark1
    EXPECT_EQ(m_meta->emCount[1], 2);    // _Flash
    EXPECT_EQ(m_meta->emCount[17], 1);   // _Cut, from UTF-16BE text
    EXPECT_EQ(m_meta->emCount[18], 0);
    // The "none" entry closes a run; a lone "none" entry goes.
    ASSERT_EQ(nrtCleanKlvChgTable(m_meta), META_OK);
    EXPECT_EQ(klv().size(), 5u);
    // Turning the run's start into a spot leaves the none entry at 8 with no run to close, so this
    // time the clean-up removes it and the count goes from 5 to 4.
    static_cast<KlvPacket*>(m_meta->klvPacketTable->first)->status = 3;
    ASSERT_EQ(nrtCleanKlvChgTable(m_meta), META_OK);
    EXPECT_EQ(pairs(klv()), (Entries{{5, 3}, {20, 3}, {22, 3}, {30, 3}}));
    EXPECT_EQ(m_meta->klvPacketTable->count, 4u);
}

// Three entries fill the table, and the third gets status 4. After that the shot marks at 7 and 9
// are reported as over, while the _Flash at 8 is dropped without being counted, hence 2 and no
// error.
TEST_F(ChangePointTest, FullKlvTableRefusesShotMarksOnly) {
    fresh(11000, 3);
    FrameStream s(25);
    s.markAt(1, "_Flash").markAt(3, "_Cut").markAt(5, "_ShotMark3").markAt(7, "_ShotMark2").markAt(8, "_Flash");
    s.markAt(9, "_ShotMark1");
    rtgen::RecordResult r = rtgen::record(m_meta, s, 12);
    EXPECT_EQ(r.klvOver, 2u);
    EXPECT_EQ(r.firstError, 0);
    EXPECT_EQ(pairs(klv()), (Entries{{1, 3}, {3, 3}, {5, 4}}));
    std::vector<std::uint8_t> mark = rtgen::essenceMarkPacket("_ShotMark2");
    EXPECT_EQ(nrtTryKLVPacket(20, mark.data(), mark.size(), m_meta->klvPacketTable, 0), META_OVER);
}

TEST_F(ChangePointTest, HostileKlvPacketsAreRefusedOrIgnored) {
    // Sized once and filled: growing the key's vector trips a false -Warray-bounds of GCC 12 at -O2.
    auto packet = [](std::vector<std::uint8_t> lengthAndValue) {
        const std::vector<std::uint8_t> key = rtgen::essenceMarkKey(false);
        std::vector<std::uint8_t> p(key.size() + lengthAndValue.size());
        std::copy(lengthAndValue.begin(), lengthAndValue.end(), std::copy(key.begin(), key.end(), p.begin()));
        return p;
    };
    auto withValue = [&](std::vector<std::uint8_t> length, std::size_t n) {
        std::vector<std::uint8_t> p = packet(length);
        p.insert(p.end(), n, 'a');
        return p;
    };
    // META_INVALIDARG refuses a packet; META_OK with stored false ignores it. 233 value bytes plus
    // the two length bytes 0x81 and 233 make 235 stored bytes; one value byte more is refused.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t result;
        bool stored;
    } cases[] = {
        {"length beyond the bytes present", withValue({0x20}, 5), META_INVALIDARG, false},
        {"long form cut short", packet({0x82, 0x00}), META_INVALIDARG, false},
        {"value of 233 bytes is kept", withValue({0x81, 233}, 233), META_OK, true},
        {"value of 234 bytes would pass the state buffer", withValue({0x81, 234}, 234), META_INVALIDARG, false},
        {"235 is not a valid length", withValue({0x81, 235}, 235), META_OK, false},
        {"two length bytes with a high byte", withValue({0x82, 0x01, 0x00}, 256), META_OK, false},
        {"long form without length bytes", packet({0x80}), META_OK, false},
        {"zero length", packet({0x00}), META_OK, false},
        {"key only", rtgen::essenceMarkKey(false), META_OK, false},
        {"short key", {0x06, 0x0E}, META_OK, false},
    };
    std::uint32_t frame = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t before = m_meta->klvPacketTable->count;
        frame += 10;
        EXPECT_EQ(nrtTryKLVPacket(frame, c.bytes.data(), c.bytes.size(), m_meta->klvPacketTable, 0), c.result);
        EXPECT_EQ(m_meta->klvPacketTable->count, before + (c.stored ? 1 : 0));
        // A stored packet keeps exactly its length field and value.
        if (c.stored) {
            EXPECT_EQ(static_cast<KlvPacket*>(m_meta->klvPacketTable->last)->length, c.bytes.size() - 16);
        }
        // Close any open run with an empty frame.
        nrtTryKLVPacket(frame + 1, nullptr, 0, m_meta->klvPacketTable, 0);
    }
    std::vector<std::uint8_t> ok = rtgen::essenceMarkPacket("_Flash");
    EXPECT_EQ(nrtTryKLVPacket(1, ok.data(), ok.size(), m_meta->klvPacketTable, 60), META_INVALIDARG);
    EXPECT_EQ(nrtTryKLVPacket(1, ok.data(), ok.size(), nullptr, 0), META_NOAREAFOUND);
}

// Status 2 starts a value and 1 marks its absence. At 90 only the basic table gets an entry, since
// a basic UMID has no source pack and so no When, Where or Who. The latitude step of 10 units at
// 50 is large enough to count as a move.
TEST_F(ChangePointTest, BodyUmidChangePoints) {
    FrameStream s(25);
    s.umidAt(0, UmidMode::Extended).whereAt(0, 100, 1000, 3500000).whereAt(50, 100, 1000, 3500010);
    s.whoAt(70, 2).umidAt(80, UmidMode::None).umidAt(90, UmidMode::Basic);
    rtgen::RecordResult r = rtgen::record(m_meta, s, 100);
    EXPECT_EQ(r.firstError, 0);
    EXPECT_EQ(pairs(entries<BodyUmidBasicChange>(m_meta->bodyUmidBasicChangeTable)),
              (Entries{{0, 2}, {80, 1}, {90, 2}}));
    EXPECT_EQ(pairs(entries<BodyUmidWreWhoChange>(m_meta->bodyUmidWhereChangeTable)),
              (Entries{{0, 2}, {50, 2}, {80, 1}}));
    EXPECT_EQ(pairs(entries<BodyUmidWreWhoChange>(m_meta->bodyUmidWhoChangeTable)),
              (Entries{{0, 2}, {70, 2}, {80, 1}}));
    // When entries are written for the frame before the change.
    EXPECT_EQ(pairs(entries<BodyUmidWhenChange>(m_meta->bodyUmidWhenChangeTable)),
              (Entries{{0, 2}, {79, 5}, {80, 1}}));
    // 0xFF in the first value byte marks an entry without a value.
    auto* basicNone = static_cast<BodyUmidBasicChange*>(m_meta->bodyUmidBasicChangeTable->first)->next;
    EXPECT_EQ(basicNone->value[0], 0xFF);
    auto* whenIrregular = static_cast<BodyUmidWhenChange*>(m_meta->bodyUmidWhenChangeTable->first)->next;
    EXPECT_NE(whenIrregular->value[0], 0xFF);  // the previous frame still carried its When
    EXPECT_EQ(static_cast<BodyUmidWhenChange*>(m_meta->bodyUmidWhenChangeTable->last)->value[0], 0xFF);
}

TEST_F(ChangePointTest, BasicUmidStartsWithoutSourcePack) {
    FrameStream s(30);
    s.umidAt(0, UmidMode::Basic).umidAt(40, UmidMode::Extended);
    rtgen::record(m_meta, s, 60);
    EXPECT_EQ(pairs(entries<BodyUmidBasicChange>(m_meta->bodyUmidBasicChangeTable)), (Entries{{0, 2}, {40, 2}}));
    EXPECT_EQ(pairs(entries<BodyUmidWreWhoChange>(m_meta->bodyUmidWhoChangeTable)), (Entries{{0, 1}, {40, 2}}));
    // Irregular from the frame before the source pack appears, then the When values run on.
    EXPECT_EQ(pairs(entries<BodyUmidWhenChange>(m_meta->bodyUmidWhenChangeTable)),
              (Entries{{0, 1}, {39, 5}, {40, 2}}));
    NrtFrameRtMeta f = s.frame(0);
    EXPECT_EQ(nrtInitUmidData(&f, nullptr), META_INVALIDARG);
    // One missing table is enough for the next two calls to stop with META_NOAREAFOUND, while a
    // null record was an invalid argument.
    nrtFreeChgTable(m_meta, m_meta->bodyUmidWhoChangeTable);
    EXPECT_EQ(nrtInitUmidData(&f, m_meta), META_NOAREAFOUND);
    EXPECT_EQ(nrtTryUmidPro(&f, &f, m_meta), META_NOAREAFOUND);
    EXPECT_EQ(nrtTryUmidWherePro(&f, &f, nullptr), META_NOAREAFOUND);
}

// Only the top bit of each timecode byte is kept, so 0x81 becomes 0x80 and 0x02 becomes 0; the
// user bits follow unchanged.
TEST_F(ChangePointTest, TypicalUserBits) {
    const std::uint8_t ltc[4] = {0x81, 0x02, 0x83, 0x04}, ub[4] = {1, 2, 3, 4};
    ASSERT_EQ(nrtSetTypicalUbit(m_meta, ltc, ub), META_OK);
    const std::uint8_t expected[8] = {0x80, 0, 0x80, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(m_meta->typicalUbit, expected, 8), 0);
    EXPECT_EQ(nrtSetTypicalUbit(nullptr, ltc, ub), META_INVALIDARG);
    EXPECT_EQ(nrtSetTypicalUbit(m_meta, nullptr, ub), META_INVALIDARG);
}

// 1500 frames at 25 are 60 seconds, which allows 60 timecode entries and 60 + 3 essence marks. The
// cut keeps the end entry at frame 1499, gives the one before it status 6, and sets the last kept
// mark to 4.
TEST_F(ChangePointTest, LimitsSixtySecondsAtTwentyFive) {
    FrameStream s(25);
    for (std::uint32_t f = 10; f < 1500; f += 10) s.jumpAt(f, 5);
    for (std::uint32_t f = 3; f < 1500; f += 7) s.markAt(f, "_Flash");
    rtgen::record(m_meta, s, 1500);
    ASSERT_GT(m_meta->ltcChangeTable.count, 60u);
    ASSERT_GT(m_meta->klvPacketTable->count, 63u);
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_EM_OVER);
    std::vector<Ltc> l = ltc();
    ASSERT_EQ(l.size(), 60u);
    EXPECT_EQ(l.back().frame, 1499u);
    EXPECT_EQ(l.back().status, 3u);
    EXPECT_EQ(l[58].status, 6u);
    std::vector<Ltc> k = klv();
    ASSERT_EQ(k.size(), 63u);
    EXPECT_EQ(k.back().status, 4u);
    EXPECT_EQ(m_meta->emCount[1], 63);
    // A second pass finds nothing more to cut.
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_OK);
}

// Each bad value is put back before the next is tried, so a refusal has a single cause: no
// duration, a rate of 50, or a last timecode entry without the end status 3.
TEST_F(ChangePointTest, LimitingChecksTheRecord) {
    EXPECT_EQ(nrtDelExcessChgPoint(nullptr, 11100), META_INVALIDARG);
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_INVALIDARG);  // no duration
    rtgen::record(m_meta, FrameStream(25), 10);
    m_meta->ltcChangeTable.tcFps = 50;
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_INVALIDARG);
    m_meta->ltcChangeTable.tcFps = 25;
    m_meta->ltcChangeTable.last->status = 1;
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_FAIL);
    m_meta->ltcChangeTable.last->status = 3;
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_OK);
    EXPECT_EQ(m_meta->klvPacketTable, nullptr);  // empty, so freed
    // Essence marks past the end of the clip go.
    fresh(11000, 11000);
    rtgen::record(m_meta, FrameStream(25).markAt(5, "_Flash").markAt(15, "_Flash"), 20);
    // Cutting the clip to 10 frames puts the mark at 15 outside; the counts are redone as well.
    m_meta->duration = 10;
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_EM_OVER);
    EXPECT_EQ(pairs(klv()), (Entries{{5, 3}}));
    EXPECT_EQ(m_meta->emCount[1], 1);
}

TEST_F(ChangePointTest, EmptyTablesAreFreed) {
    rtgen::record(m_meta, FrameStream(25), 10);
    ASSERT_EQ(nrtDelEmptyChgTables(m_meta), META_OK);
    EXPECT_EQ(m_meta->klvPacketTable, nullptr);
    EXPECT_NE(m_meta->bodyUmidBasicChangeTable, nullptr);  // its "none" entry stays
    NrtMeta* bare = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&bare), META_OK);
    EXPECT_EQ(nrtDelEmptyChgTables(bare), META_FAIL);
    nrtFreeNrtMeta(bare);
}

TEST_F(ChangePointTest, DetectionStartsOnAFreshRecord) {
    EXPECT_EQ(merecAsInitDtctChgPoint(0, nullptr, 11000), META_INVALIDARG);
    NrtMeta* bare = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&bare), META_OK);
    // A negative limit is refused before the basic UMID table is allocated, and the same record
    // still serves for the valid call.
    EXPECT_EQ(merecAsInitDtctChgPoint(0, bare, -1), META_INVALIDARG);
    EXPECT_EQ(bare->bodyUmidBasicChangeTable, nullptr);
    ASSERT_EQ(merecAsInitDtctChgPoint(0, bare, 11000), META_OK);
    for (NrtChgTable* t : {bare->bodyUmidBasicChangeTable, bare->bodyUmidWhenChangeTable,
                           bare->bodyUmidWhereChangeTable, bare->bodyUmidWhoChangeTable, bare->klvPacketTable}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->maxCount, 11000u);
    }
    EXPECT_EQ(bare->ltcMaxChanges, 11000u);
    EXPECT_EQ(bare->klvPacketTable->created, 2u);
    EXPECT_NE(bare->klvPacketTable->klvChgStatus, nullptr);
    nrtFreeNrtMeta(bare);
}

class ChangePointCapsTest : public ChangePointTest {
protected:
    // Four times the usual pool, since the timecode and essence mark tables fill up with more than
    // ten thousand entries each.
    ChangePointCapsTest() : ChangePointTest(32u << 20) {}
};

TEST_F(ChangePointCapsTest, TablesHoldTheirCaps) {
    // Every other frame a jump and an essence mark: far more change points than the caps.
    const std::uint32_t frames = 30000;
    FrameStream s(30);
    for (std::uint32_t f = 2; f < frames; f += 2) s.jumpAt(f, 3).markAt(f, "_ShotMark5");
    fresh(11000, 10803);
    rtgen::record(m_meta, s, frames);
    EXPECT_EQ(m_meta->ltcChangeTable.count, 11001u);  // the end entry comes on top
    EXPECT_EQ(m_meta->klvPacketTable->count, 10803u);
    // The longer duration, 21600 seconds at 30 frames, shows that the limits stop at 10800 and
    // 10803 instead of growing with the clip. The essence marks already meet theirs, so the result
    // is META_CHANGED and not META_EM_OVER.
    m_meta->duration = 10800u * 30u * 2u;
    EXPECT_EQ(nrtDelExcessChgPoint(m_meta, 11100), META_CHANGED);
    EXPECT_EQ(m_meta->ltcChangeTable.count, 10800u);
    EXPECT_EQ(m_meta->klvPacketTable->count, 10803u);
    ASSERT_EQ(nrtSetEmKind(m_meta), META_OK);
    EXPECT_EQ(m_meta->emCount[11], 10803);
    // The index points at every 360th entry with the counts before it.
    EXPECT_EQ(m_meta->emIndex[29].counts[11], 29 * 360);
    // before is the entry ahead of the indexed one, so slot 0 has none and slot 1 links straight
    // to its entry.
    EXPECT_EQ(m_meta->emIndex[0].before, nullptr);
    EXPECT_EQ(m_meta->emIndex[1].before->next, m_meta->emIndex[1].entry);
}
}  // namespace
